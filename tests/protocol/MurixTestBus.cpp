/*
 * Implements the in-memory test bus: each node pairs a MURIX_CONTROL with a queue of inbound
 * frames and a list of collected DETECT hits. Calls that may transmit go through the bus, where
 * TBind sets a thread-local (bus, node) pair for the length of the call. That lets the static
 * Transmit callback, which only receives the frame, pass it to OnTransmit with its sender.
 * OnTransmit logs the frame and, unless the wire filter drops it, queues it for every other node.
 * Tick advances the shared clock and pumps each node in index order, and Advance, Settle and
 * RunUntil are loops over Tick.
 */
#include "tests/protocol/MurixTestBus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>

namespace murixtest {

namespace {

// The transmit function gets nothing but the frame: the bus call in progress tells it
// which bus and which node is sending.
struct TBinding {
    // A null pBus means no bus call is in progress, and Transmit aborts on it.
    TMurixTestBus* pBus = nullptr;
    int nNode = -1;
};
// Being thread_local, the binding stays separate for buses driven from different threads.
thread_local TBinding tCurrent;

} // namespace

struct TMurixTestBus::TNode {
    MURIX_CONTROL ctl{};
    TNodeSetup setup;
    std::deque<TBusFrame> queue;
    std::vector<TDetectHit> hits;
};

class TMurixTestBus::TBind {
  public:
    // Saves the binding that was active before, so a bus call made while another is in progress
    // puts the outer node back when it returns.
    TBind(TMurixTestBus* bus, int node) : m_Saved(tCurrent) { tCurrent = {bus, node}; }
    ~TBind() { tCurrent = m_Saved; }
    // Copying is deleted so the saved binding is restored exactly once.
    TBind(const TBind&) = delete;
    TBind& operator=(const TBind&) = delete;

  private:
    TBinding m_Saved;
};

std::vector<uint8_t> TBusFrame::Bytes() const {
    // Capping at 8 keeps a bLen above 8 from reaching past aData.
    return std::vector<uint8_t>(aData.begin(), aData.begin() + std::min<int>(bLen, 8));
}

std::string TBusFrame::Hex() const {
    return ToHex(Bytes());
}

// Each whitespace-separated word is parsed in base 16, and std::stoul throws on a word that is not
// hex. The cast keeps the low byte, so "1FF" becomes 0xFF.
std::vector<uint8_t> HexBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return bytes;
}

// part has room for two uppercase digits and the terminating zero. Bytes are joined by single
// spaces, and an empty vector gives "".
std::string ToHex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char part[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(part, sizeof part, "%02X", bytes[i]);
        if (i)
            text += ' ';
        text += part;
    }
    return text;
}

TMurixTestBus::TMurixTestBus(uint32_t dwCanId) : m_dwCanId(dwCanId) {}
TMurixTestBus::~TMurixTestBus() = default;

int TMurixTestBus::AddNode(const TNodeSetup& setup) {
    // Nodes are held through unique_ptr, so references returned by Ctl stay valid when m_Nodes
    // grows.
    auto node = std::make_unique<TNode>();
    node->setup = setup;
    MURIX_Init(&node->ctl, setup.wAddr, m_dwCanId, &TMurixTestBus::Transmit, setup.bFirmwareVersion,
               setup.bNodeInfo, setup.bProtocolVersion, setup.wCode);
    m_Nodes.push_back(std::move(node));
    // The returned index is the node's position in m_Nodes, and HandleOf and every other per-node
    // call take that index.
    return NodeCount() - 1;
}

int TMurixTestBus::AddRequester() {
    // Address and code keep their default 0 from TNodeSetup.
    TNodeSetup setup;
    setup.bFirmwareVersion = 0x20;
    setup.bProtocolVersion = 0x40;
    setup.fCollectDetect = true;
    return AddNode(setup);
}

int TMurixTestBus::AddModule(uint16_t wAddr, uint16_t wCode, uint8_t bFirmwareVersion,
                             uint8_t bNodeInfo, uint8_t bProtocolVersion) {
    TNodeSetup setup;
    setup.wAddr = wAddr;
    setup.wCode = wCode;
    setup.bFirmwareVersion = bFirmwareVersion;
    setup.bNodeInfo = bNodeInfo;
    setup.bProtocolVersion = bProtocolVersion;
    return AddNode(setup);
}

MURIX_CONTROL& TMurixTestBus::Ctl(int node) {
    // at() throws std::out_of_range for an index that names no node.
    return m_Nodes.at(node)->ctl;
}

uint8_t TMurixTestBus::Server(int node) {
    TBind bind(this, node);
    return MURIX_Server(&Ctl(node));
}

uint8_t TMurixTestBus::Write(int node, uint16_t wTarget, const std::vector<uint8_t>& record) {
    TBind bind(this, node);
    return MURIX_Write(&Ctl(node), HandleOf(node), wTarget, record.data(),
                       static_cast<uint16_t>(record.size()));
}

uint32_t TMurixTestBus::InitiateDetect(int node, uint16_t wCode, uint16_t wMask) {
    TBind bind(this, node);
    return MURIX_InitiateDETECT(&Ctl(node), HandleOf(node), wCode, wMask);
}

uint16_t TMurixTestBus::DetectAnswer(int node, MURIX_DETECT_ANSWER* pAnswer) {
    TBind bind(this, node);
    return MURIX_DETECTAnswer(&Ctl(node), pAnswer);
}

// No binding is set here, so only the countdown is stepped.
void TMurixTestBus::StepTimer(int node, uint8_t ms) {
    MURIX_StepTimer(&Ctl(node), ms);
}

void TMurixTestBus::Feed(int node, const std::vector<uint8_t>& bytes, uint16_t wHandle) {
    // The data is padded with zeros to 8 bytes and carries the bus's own CAN id.
    uint8_t data[8] = {};
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 8), data);
    MURIX_RcvMessage(&Ctl(node), wHandle, m_dwCanId, static_cast<uint8_t>(bytes.size()), data);
}

// The frame keeps nSender -1 and is neither logged nor filtered. The node only sees it on its next
// pump.
void TMurixTestBus::Inject(int node, const std::vector<uint8_t>& bytes, uint16_t wHandle) {
    TBusFrame frame;
    frame.nTime = m_nNow;
    frame.wHandle = wHandle;
    frame.dwId = m_dwCanId;
    frame.bLen = static_cast<uint8_t>(std::min<size_t>(bytes.size(), 8));
    std::copy_n(bytes.begin(), frame.bLen, frame.aData.begin());
    m_Nodes.at(node)->queue.push_back(frame);
}

uint32_t TMurixTestBus::Transmit(const MURIX_FRAME* pFrame) {
    // MURIX_Transmit calls that arrive without a bus call in progress cannot be attributed to any
    // node, so the process stops.
    if (!tCurrent.pBus) {
        std::fprintf(stderr, "MURIXB32 sent a frame outside a bus call\n");
        std::abort();
    }
    tCurrent.pBus->OnTransmit(tCurrent.nNode, *pFrame);
    // Reports the value set with SetTransmitResult, which is 0 until a test sets it.
    return tCurrent.pBus->m_nTransmitResult;
}

void TMurixTestBus::OnTransmit(int sender, const MURIX_FRAME& in) {
    TBusFrame frame;
    frame.nSender = sender;
    frame.nTime = m_nNow;
    frame.wHandle = in.wHandle;
    frame.dwId = in.dwId;
    frame.bLen = in.bLen;
    std::copy_n(in.pData, std::min<int>(in.bLen, 8), frame.aData.begin());
    // The frame is logged before the filter runs, so dropped frames still appear in Log and
    // SentBy.
    m_Log.push_back(frame);
    if (m_Filter && !m_Filter(frame))
        return;
    for (int i = 0; i < NodeCount(); ++i)
        if (i != sender)
            m_Nodes[i]->queue.push_back(frame);
}

// With index-order pumping, a frame node 0 sends reaches node 1 within the same tick. A frame node
// 2 sends reaches node 0 only on the next tick, because node 0 has already been pumped.
void TMurixTestBus::PumpNode(int node, uint8_t ms) {
    TBind bind(this, node);
    TNode& n = *m_Nodes[node];
    MURIX_StepTimer(&n.ctl, ms);
    MURIX_Server(&n.ctl);
    // Frames this node sends meanwhile go to the other nodes' queues only.
    while (!n.queue.empty()) {
        // The frame is copied before pop_front, because popping invalidates the reference returned
        // by front.
        TBusFrame frame = n.queue.front();
        n.queue.pop_front();
        MURIX_RcvMessage(&n.ctl, HandleOf(node), frame.dwId, frame.bLen, frame.aData.data());
        if (n.setup.fCollectDetect) {
            TDetectHit hit;
            hit.nTime = m_nNow;
            hit.wAddr = MURIX_DETECTAnswer(&n.ctl, &hit.answer);
            // Only real answers are kept, and frames that are no DETECT answer leave hits
            // unchanged.
            if (hit.wAddr != MURIX_NO_DETECT_ANSWER)
                n.hits.push_back(hit);
        }
        MURIX_Server(&n.ctl);
    }
}

void TMurixTestBus::Tick(uint8_t ms) {
    m_nNow += ms;
    for (int i = 0; i < NodeCount(); ++i)
        PumpNode(i, ms);
}

void TMurixTestBus::Advance(uint32_t ms, uint8_t step) {
    // A step of 0 is treated as 1 so the loop always ends. For example, Advance(7, 3) ticks 3, 3
    // and then 1 ms.
    const uint8_t stride = step ? step : 1;
    while (ms > 0) {
        const uint8_t now = static_cast<uint8_t>(std::min<uint32_t>(ms, stride));
        Tick(now);
        ms -= now;
    }
}

bool TMurixTestBus::AnyQueued() const {
    return std::any_of(m_Nodes.begin(), m_Nodes.end(),
                       [](const auto& node) { return !node->queue.empty(); });
}

bool TMurixTestBus::Settle(int maxTicks) {
    // Tick(0) runs the pumps without moving the clock. A maxTicks of 0 or less only checks the
    // queues.
    for (int i = 0; i < maxTicks && AnyQueued(); ++i)
        Tick(0);
    return !AnyQueued();
}

bool TMurixTestBus::RunUntil(const std::function<bool()>& done, uint32_t maxMs, uint8_t step) {
    // Computing m_nNow - start with unsigned values stays correct even if the clock wraps past the
    // uint32_t maximum.
    const uint32_t start = m_nNow;
    // Bounded by time and, for a step of 0, by count.
    for (int ticks = 0; !done() && m_nNow - start < maxMs && ticks < 1000000; ++ticks)
        Tick(step);
    // done() is evaluated once more for the result, so a condition met on the last allowed tick
    // still counts.
    return done();
}

std::vector<TBusFrame> TMurixTestBus::SentBy(int node) const {
    // Injected frames are not logged, so they never appear here.
    std::vector<TBusFrame> frames;
    for (const auto& frame : m_Log)
        if (frame.nSender == node)
            frames.push_back(frame);
    return frames;
}

const std::vector<TDetectHit>& TMurixTestBus::DetectHits(int node) const {
    // The reference points into the node and stays valid while the bus exists, because nodes are
    // held through unique_ptr.
    return m_Nodes.at(node)->hits;
}

} // namespace murixtest
