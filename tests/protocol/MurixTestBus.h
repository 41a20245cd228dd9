#pragma once
// In-memory CAN bus for MURIXB32 tests: several protocol contexts on one bus with a clock
// the test controls, so whole exchanges (detection, writes, read-back) run
// deterministically. Every frame a context sends is logged and queued for every other
// node (a CAN bus does not echo a frame to its sender); a node's pump step does what the
// program's I/O pump does: step the countdown, run MURIX_Server once, then feed each queued
// frame with MURIX_RcvMessage, offer it to MURIX_DETECTAnswer (requesters only) and run
// MURIX_Server.
//
// Call the library through the bus (Server, Write, InitiateDetect, ...) or from inside a
// bus call: the transmit function finds its sender through the call in progress.

#include "protocol/MURIXB32.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace murixtest {

// One frame as the transmit function handed it over (or as a test injected it).
struct TBusFrame {
    int nSender = -1;   // index of the sending node; -1 for a frame injected by the test
    uint32_t nTime = 0; // bus clock in ms when it was sent
    uint16_t wHandle = 0;
    uint32_t dwId = 0;
    uint8_t bLen = 0;
    std::array<uint8_t, 8> aData{}; // bytes from bLen on are 0

    std::vector<uint8_t> Bytes() const; // the bLen bytes on the wire
    std::string Hex() const;            // e.g. "86 01 01 00 0C"
};

// A DETECT answer picked up by a requester's pump.
struct TDetectHit {
    uint32_t nTime = 0;
    uint16_t wAddr = 0;
    MURIX_DETECT_ANSWER answer{};
};

struct TNodeSetup {
    uint16_t wAddr = 0;
    uint16_t wCode = 0;
    uint8_t bFirmwareVersion = 0;
    uint8_t bNodeInfo = 0;
    uint8_t bProtocolVersion = 0;
    bool fCollectDetect = false; // offer every received frame to MURIX_DETECTAnswer first
};

// Module address: node type x 64 + module number.
constexpr uint16_t ModuleAddress(unsigned nodeType, unsigned moduleNo) {
    return static_cast<uint16_t>(nodeType * 64 + moduleNo);
}

// "86 01 F0" -> {0x86, 0x01, 0xF0}
std::vector<uint8_t> HexBytes(const std::string& text);
std::string ToHex(const std::vector<uint8_t>& bytes);

class TMurixTestBus {
  public:
    static constexpr uint32_t kCanId = 0x7E7;

    explicit TMurixTestBus(uint32_t dwCanId = kCanId);
    ~TMurixTestBus();
    TMurixTestBus(const TMurixTestBus&) = delete;
    TMurixTestBus& operator=(const TMurixTestBus&) = delete;

    // Adds a zeroed context initialised with MURIX_Init; returns its index.
    int AddNode(const TNodeSetup& setup);
    // The program's side: address 0, code 0, collects DETECT answers.
    int AddRequester();
    // A module in the answering role.
    int AddModule(uint16_t wAddr, uint16_t wCode = 0, uint8_t bFirmwareVersion = 0x20,
                  uint8_t bNodeInfo = 0, uint8_t bProtocolVersion = 0x40);

    int NodeCount() const { return static_cast<int>(m_Nodes.size()); }
    MURIX_CONTROL& Ctl(int node);
    // Handle every frame fed to the node carries, and that the node's writes and
    // detections use: 0x0100 + index, so answers can be traced back to their request.
    static uint16_t HandleOf(int node) { return static_cast<uint16_t>(0x0100 + node); }

    // Library calls with the transmit function bound to the node.
    uint8_t Server(int node);
    uint8_t Write(int node, uint16_t wTarget, const std::vector<uint8_t>& record);
    uint32_t InitiateDetect(int node, uint16_t wCode, uint16_t wMask);
    uint16_t DetectAnswer(int node, MURIX_DETECT_ANSWER* pAnswer);
    void StepTimer(int node, uint8_t ms);
    // Puts the frame straight into the node's mailbox (MURIX_RcvMessage), no pump.
    void Feed(int node, const std::vector<uint8_t>& bytes, uint16_t wHandle);
    // Queues the frame for the node as if another node had sent it.
    void Inject(int node, const std::vector<uint8_t>& bytes, uint16_t wHandle);

    // Clock.
    uint32_t Now() const { return m_nNow; }
    // Advances the clock by ms and runs one pump step on every node, in index order.
    void Tick(uint8_t ms);
    // Ticks of `step` ms until ms have passed (the last one shorter if need be).
    void Advance(uint32_t ms, uint8_t step = 1);
    // Ticks of 0 ms until no frame waits in any queue; false if still busy after maxTicks.
    bool Settle(int maxTicks = 10000);
    // Ticks of `step` ms until done() holds or maxMs have passed; returns done().
    bool RunUntil(const std::function<bool()>& done, uint32_t maxMs, uint8_t step = 1);

    const std::vector<TBusFrame>& Log() const { return m_Log; }
    std::vector<TBusFrame> SentBy(int node) const;
    void ClearLog() { m_Log.clear(); }
    const std::vector<TDetectHit>& DetectHits(int node) const;

    // Called for every frame on its way to the other nodes; false drops it (it is still
    // logged).
    void SetWireFilter(std::function<bool(const TBusFrame&)> keep) { m_Filter = std::move(keep); }
    // Result the transmit function reports.
    void SetTransmitResult(uint32_t result) { m_nTransmitResult = result; }

  private:
    struct TNode;
    class TBind;

    static uint32_t Transmit(const MURIX_FRAME* pFrame);
    void OnTransmit(int sender, const MURIX_FRAME& frame);
    void PumpNode(int node, uint8_t ms);
    bool AnyQueued() const;

    uint32_t m_dwCanId;
    uint32_t m_nNow = 0;
    uint32_t m_nTransmitResult = 0;
    std::vector<std::unique_ptr<TNode>> m_Nodes;
    std::vector<TBusFrame> m_Log;
    std::function<bool(const TBusFrame&)> m_Filter;
};

} // namespace murixtest
