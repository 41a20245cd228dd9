#pragma once
// One thermocouple module on the bus: a MURIX node in the answering role that
// takes configuration records, commits them on "End configuration" of the
// transfer that "Clear configuration" opened, and then sends its cyclic
// temperature messages. It answers a record only after it has dealt with it,
// so an answered "End configuration" is a committed configuration. Faults
// can be injected.

#include "protocol/MURIXB32.h"
#include "sim/CanFrame.h"
#include "sim/ModuleConfiguration.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>

namespace sim {

struct ModuleIdentity {
    uint8_t nodeType = 24;
    uint8_t moduleNo = 1;
    uint16_t code = 0xD9F2;
    uint8_t firmwareVersion = 0x23; // 1.3
    uint8_t protocolVersion = 0x40; // 2.0

    uint16_t Address() const { return static_cast<uint16_t>(nodeType * 64 + moduleNo); }
    bool TakesLongForm() const { return (protocolVersion >> 5) >= 2; }
};

struct FaultOptions {
    uint32_t seed = 1;
    double dropRate = 0.0;  // frames to this module lost
    double busyRate = 0.0;  // first frames of a record answered busy
    double errorRate = 0.0; // first frames of a record answered with an error
    int latencyMs = 0;      // extra delay of every frame the module sends
    int silentAfter = -1;   // the module stops answering after sending this many frames
};

// How a configured module sends its cyclic messages besides what the
// configuration says.
struct CyclicOptions {
    // Frames per second of all cyclic messages together, sent in turn
    // regardless of their cycle times; 0 keeps the cycle times.
    int floodRate = 0;
    // Messages (identifier without the 29-bit flag) that stop this many
    // milliseconds after the configuration was committed.
    struct Stop {
        uint32_t nCanID;
        int afterMs;
    };
    std::vector<Stop> stops;
};

// A value the module put into a cyclic message: the index of its variable in
// the committed configuration and the physical value a receiver decodes.
struct SentValue {
    size_t variable;
    double value;
};

class SimulatedModule {
  public:
    using SendFrame = std::function<void(const CanFrame&)>;
    using Log = std::function<void(const QString&)>;
    using Committed = std::function<void(const SimulatedModule&)>;
    using CyclicSent = std::function<void(const CanFrame&, const std::vector<SentValue>&)>;

    SimulatedModule(const ModuleIdentity& identity, const FaultOptions& faults, SendFrame send);

    // A frame seen on the bus.
    void Receive(const CanFrame& frame);
    // Advances the module's clock: protocol time-outs, DETECT answer delays,
    // delayed frames and cyclic messages.
    void Step(int elapsedMs);

    void SetLog(Log log) { m_log = std::move(log); }
    void SetOnCommitted(Committed onCommitted) { m_onCommitted = std::move(onCommitted); }
    void SetCyclicOptions(const CyclicOptions& options) { m_cyclic = options; }
    void SetOnCyclicSent(CyclicSent onSent) { m_onCyclicSent = std::move(onSent); }

    const ModuleIdentity& Identity() const { return m_identity; }
    const ModuleConfiguration& CommittedConfiguration() const { return m_committed; }
    bool HasConfiguration() const { return m_hasCommitted; }
    // The records of the committed configuration as they arrived: what the
    // module keeps across a restart.
    const std::vector<QByteArray>& CommittedRecords() const { return m_committedRecords; }
    // Takes a configuration kept from before a restart; false (and nothing
    // taken) when a record does not decode.
    bool RestoreConfiguration(const std::vector<QByteArray>& records);
    int FramesSent() const { return m_framesSent; }
    // The module's clock: milliseconds stepped since it started.
    int64_t NowMs() const { return m_nowMs; }
    bool Silent() const;

  private:
    friend struct TransmitScope;
    static uint32_t Transmit(const MURIX_FRAME* frame);

    void Output(const CanFrame& frame);
    void Emit(const CanFrame& frame);
    void Feed(const CanFrame& frame);
    void FetchRecord();
    // Refuses an "End configuration" it can't commit; true when refused.
    bool RefuseEnd(const CanFrame& end);
    void HandleRecord(const uint8_t* data, uint16_t size);
    void Commit();
    void AnswerRefusal(const CanFrame& request, uint8_t service);
    // Answers a download end with an error when the record can't be taken.
    bool RefuseRecordInHand(const CanFrame& end);
    bool Chance(double rate);
    void SendCyclicMessages();
    void FloodCyclicMessages();
    bool Stopped(const SymbolEntry& symbol) const;
    void SendCyclicMessage(const SymbolEntry& symbol);
    void Say(const QString& text) const;

    ModuleIdentity m_identity;
    FaultOptions m_faults;
    SendFrame m_send;
    Log m_log;
    Committed m_onCommitted;
    MURIX_CONTROL m_ctl{};
    std::mt19937 m_random;

    int64_t m_nowMs = 0;
    struct Delayed {
        int64_t dueMs;
        CanFrame frame;
    };
    std::deque<Delayed> m_delayed;
    int m_framesSent = 0;
    // While a received frame is dealt with, its answer waits here.
    bool m_holdAnswers = false;
    std::vector<CanFrame> m_heldAnswers;

    ModuleConfiguration m_pending;
    std::vector<QByteArray> m_pendingRecords;
    bool m_inTransfer = false;
    uint32_t m_transferTag = 0;
    int m_rejected = 0;
    ModuleConfiguration m_committed;
    std::vector<QByteArray> m_committedRecords;
    bool m_hasCommitted = false;
    std::vector<int64_t> m_nextCyclicMs;
    CyclicOptions m_cyclic;
    CyclicSent m_onCyclicSent;
    int64_t m_committedAtMs = 0;
    int64_t m_floodSent = 0;
    size_t m_floodNext = 0;
};

QString DescribeIdentity(const ModuleIdentity& identity);

} // namespace sim
