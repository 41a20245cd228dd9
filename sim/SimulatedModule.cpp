/*
 * Runs one simulated module around a MURIX controller in m_ctl. Receive filters bus frames and may
 * refuse one with an injected busy or error, a record that does not decode, or an End
 * configuration that can't be committed. Any frame it does not refuse goes through Feed to the
 * library, whose answers arrive through the static Transmit and are held until FetchRecord and
 * HandleRecord have dealt with any finished record. Output then applies silence, drops and latency
 * before Emit sends. Step advances the library's timers, releases delayed frames and sends the
 * committed configuration's cyclic messages, either on each symbol's cycle time or in turn at a
 * flood rate.
 */
#include "sim/SimulatedModule.h"

#include "protocol/MURIXRecords.h"
#include "sim/RecordDecoder.h"
#include "sim/SignalCodec.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint32_t kProtocolCanId = 0x7E7;

// The library's transmit function carries no context, so the module whose
// library call is running is kept here for the length of that call.
thread_local SimulatedModule* t_transmitting = nullptr;

// The major version sits in the top three bits and the minor in the low five; e.g. 0x23 gives
// "1.3" and 0x40 gives "2.0".
QString VersionText(uint8_t version) {
    return QString("%1.%2").arg(version >> 5).arg(version & 0x1F);
}

} // namespace

// Sets t_transmitting for its lifetime and restores the previous value when it ends, so a scope
// opened inside another hands back the outer module.
struct TransmitScope {
    explicit TransmitScope(SimulatedModule* module) : m_previous(t_transmitting) {
        t_transmitting = module;
    }
    ~TransmitScope() { t_transmitting = m_previous; }
    SimulatedModule* m_previous;
};

SimulatedModule::SimulatedModule(const ModuleIdentity& identity, const FaultOptions& faults,
                                 SendFrame send)
    : m_identity(identity), m_faults(faults), m_send(std::move(send)),
      m_random(faults.seed * 65u + identity.moduleNo) {
    // The static Transmit finds its module only through t_transmitting, so every library call that
    // may send has to run inside a TransmitScope.
    MURIX_Init(&m_ctl, identity.Address(), kProtocolCanId, &SimulatedModule::Transmit,
               identity.firmwareVersion, 0, identity.protocolVersion, identity.code);
}

uint32_t SimulatedModule::Transmit(const MURIX_FRAME* frame) {
    // A frame the library sends outside a TransmitScope is dropped.
    if (!t_transmitting || !frame)
        return 0;
    CanFrame out;
    out.id = frame->dwId;
    // Lengths above 8 are cut to 8, so the copy stays inside the eight-byte data array.
    out.length = std::min<uint8_t>(frame->bLen, 8);
    std::copy(frame->pData, frame->pData + out.length, out.data.begin());
    t_transmitting->Output(out);
    return 0;
}

bool SimulatedModule::Silent() const {
    // A negative silentAfter turns this fault off, and zero silences the module from the start;
    // dropped frames count as well (see Output).
    return m_faults.silentAfter >= 0 && m_framesSent >= m_faults.silentAfter;
}

bool SimulatedModule::Chance(double rate) {
    if (rate <= 0.0)
        return false;
    // Draws only for positive rates, so unused fault options leave the sequence alone.
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < rate;
}

void SimulatedModule::Say(const QString& text) const {
    if (m_log)
        m_log(QString("Module %1 (0x%2): %3")
                  .arg(m_identity.moduleNo)
                  .arg(QString::asprintf("%.4X", m_identity.Address()))
                  .arg(text));
}

void SimulatedModule::Output(const CanFrame& frame) {
    if (Silent())
        return;
    // Held answers get no fault yet; Feed passes them back through Output once the record is dealt
    // with, and the drop and latency apply then.
    if (m_holdAnswers) {
        m_heldAnswers.push_back(frame);
        return;
    }
    if (Chance(m_faults.dropRate)) {
        // A lost frame still counts toward silentAfter.
        ++m_framesSent; // lost on the way, but the module did send it
        Say("answer lost");
        return;
    }
    if (m_faults.latencyMs > 0) {
        // Latency is fixed and m_nowMs never goes back, so the deque stays in due order; Step
        // relies on this when it releases from the front only.
        m_delayed.push_back({m_nowMs + m_faults.latencyMs, frame});
        return;
    }
    Emit(frame);
}

void SimulatedModule::Emit(const CanFrame& frame) {
    ++m_framesSent;
    if (m_send)
        m_send(frame);
    // Checked after counting, so the frame that reaches the limit still goes out.
    if (Silent())
        Say(QString("falls silent after %1 frames").arg(m_framesSent));
}

void SimulatedModule::Receive(const CanFrame& frame) {
    if (Silent() || frame.id != kProtocolCanId || frame.extended || frame.remote)
        return;

    const uint8_t* d = frame.data.data();
    // Bit 0x80 marks a command and bit 0x40 an answer; only requests, where 0x40 is clear,
    // addressed to this module can be refused below.
    const bool command = frame.length >= 3 && (d[0] & 0x80);
    const bool request = frame.length >= 2 && !(d[0] & 0x40);
    const uint16_t address =
        frame.length >= 2 ? static_cast<uint16_t>((d[0] & 0x3F) << 8 | d[1]) : 0;
    // A record starts with a download start or with a command coded 0x80 or above while the
    // library is idle; only such frames draw busy or error, so a refusal never cuts into a record
    // under way.
    const bool firstFrameOfRecord = command && request && address == m_identity.Address() &&
                                    (d[2] == MURIX_SVC_DOWNLOAD_START || d[2] >= 0x80) &&
                                    m_ctl.bState == MURIX_STATE_IDLE;
    if (firstFrameOfRecord && Chance(m_faults.busyRate)) {
        Say("answers busy");
        AnswerRefusal(frame, MURIX_SVC_BUSY);
        return;
    }
    if (firstFrameOfRecord && Chance(m_faults.errorRate)) {
        Say("answers with an error");
        AnswerRefusal(frame, MURIX_SVC_ERROR);
        return;
    }
    const bool downloadEnd = command && request && address == m_identity.Address() &&
                             d[2] == MURIX_SVC_DOWNLOAD_END && m_ctl.bState == MURIX_STATE_WAIT_END;
    // At the download end, the buffered record is decoded before the library can confirm it.
    if (downloadEnd && RefuseRecordInHand(frame))
        return;
    // End configuration is an eight-byte control command received while idle; RefuseEnd checks it
    // against the open transfer before the library sees it.
    const bool endConfiguration = command && request && address == m_identity.Address() &&
                                  frame.length == 8 && d[2] == MURIX_REC_CONTROL &&
                                  d[3] == MURIX_CONTROL_END && m_ctl.bState == MURIX_STATE_IDLE;
    if (endConfiguration && RefuseEnd(frame))
        return;
    // Every frame not refused above reaches the library, including answers and frames for other
    // addresses.
    Feed(frame);
}

void SimulatedModule::Feed(const CanFrame& frame) {
    uint8_t data[8];
    // The library gets its own eight-byte copy of the frame's data.
    std::copy(frame.data.begin(), frame.data.end(), data);
    // The record is dealt with (and a configuration committed) before its
    // answer goes out.
    m_holdAnswers = true;
    {
        // One scope covers receiving, serving and FetchRecord, so a finished record is decoded,
        // and perhaps committed, before its answer leaves.
        TransmitScope scope(this);
        MURIX_RcvMessage(&m_ctl, 0, frame.id, frame.length, data);
        MURIX_Server(&m_ctl);
        FetchRecord();
    }
    m_holdAnswers = false;
    std::vector<CanFrame> answers;
    // Swapping empties m_heldAnswers before Output runs, so each held answer is released exactly
    // once.
    answers.swap(m_heldAnswers);
    for (const CanFrame& answer : answers)
        Output(answer);
}

bool SimulatedModule::RefuseEnd(const CanFrame& end) {
    const uint32_t tag = MURIX_ShortCommandTag(end.data.data() + 2);
    // The checks run in order, so the reason logged is the first that applies: no open transfer,
    // then a foreign tag, then rejected records.
    QString why;
    if (!m_inTransfer)
        why = "without a clear";
    else if (tag != m_transferTag)
        why = "of another transfer";
    else if (m_rejected > 0)
        why = QString("after %1 rejected record(s)").arg(m_rejected);
    if (why.isEmpty())
        return false;
    Say(QString("refuses end configuration %1: not committed").arg(why));
    AnswerRefusal(end, MURIX_SVC_ERROR);
    return true;
}

bool SimulatedModule::RefuseRecordInHand(const CanFrame& end) {
    // Check the record before its end is confirmed, so that the writer learns
    // that it was turned down.
    ModuleConfiguration scratch;
    // The record is decoded into a throwaway configuration only to test it, and at most 256 bytes
    // of the buffer are read.
    const DecodedRecord decoded = DecodeRecord(
        m_ctl.aBuffer, std::min<uint16_t>(m_ctl.wLength, 256), m_identity.TakesLongForm(), scratch);
    if (decoded.ok)
        return false;
    Say(QString("refuses a record: %1").arg(decoded.error));
    // Counted only inside a transfer, where it later makes RefuseEnd turn down the End
    // configuration.
    if (m_inTransfer)
        ++m_rejected;
    // Drop the record in hand, as after a time-out.
    MURIX_Init(&m_ctl, m_identity.Address(), kProtocolCanId, &SimulatedModule::Transmit,
               m_identity.firmwareVersion, 0, m_identity.protocolVersion, m_identity.code);
    // The refusal goes through Output, so drop, latency and silence apply to it too.
    AnswerRefusal(end, MURIX_SVC_ERROR);
    return true;
}

void SimulatedModule::AnswerRefusal(const CanFrame& request, uint8_t service) {
    CanFrame answer;
    answer.id = kProtocolCanId;
    answer.length = 3;
    // The answer goes to the request's address; e.g. a request starting 0x86 0x01 is answered 0xC6
    // 0x01.
    answer.data[0] = static_cast<uint8_t>(0xC0 | (request.data[0] & 0x3F));
    answer.data[1] = request.data[1];
    answer.data[2] = service;
    Output(answer);
}

void SimulatedModule::Step(int elapsedMs) {
    // Negative steps are ignored, so the clock never goes back.
    if (elapsedMs < 0)
        return;
    m_nowMs += elapsedMs;
    if (!Silent()) {
        TransmitScope scope(this);
        // The timer step is a uint8_t, so longer steps are split; e.g. 600 ms becomes 255, 255 and
        // 90.
        for (int left = elapsedMs; left > 0; left -= 255)
            MURIX_StepTimer(&m_ctl, static_cast<uint8_t>(std::min(left, 255)));
        // The library runs after its timers have moved on, and any record it finished is picked
        // up.
        MURIX_Server(&m_ctl);
        FetchRecord();
    }
    // Emit is called directly, because Output already made the drop draw when the frame was
    // queued.
    while (!m_delayed.empty() && m_delayed.front().dueMs <= m_nowMs) {
        const CanFrame frame = m_delayed.front().frame;
        m_delayed.pop_front();
        Emit(frame);
    }
    SendCyclicMessages();
}

void SimulatedModule::FetchRecord() {
    // Only in the holding state does the library have a complete record to read.
    if (m_ctl.bState != MURIX_STATE_HOLDING)
        return;
    uint8_t record[MURIX_BUFFER_SIZE];
    uint16_t size = 0;
    if (MURIX_Read(&m_ctl, record, &size))
        HandleRecord(record, size);
}

void SimulatedModule::HandleRecord(const uint8_t* data, uint16_t size) {
    ModuleConfiguration scratch;
    // Outside a transfer, records decode into scratch, so they are checked and logged but change
    // nothing that is kept.
    ModuleConfiguration& target = m_inTransfer ? m_pending : scratch;
    const DecodedRecord decoded = DecodeRecord(data, size, m_identity.TakesLongForm(), target);
    if (!decoded.ok) {
        Say(QString("rejected a record: %1").arg(decoded.error));
        if (m_inTransfer)
            ++m_rejected;
        return;
    }
    switch (decoded.kind) {
    case RecordKind::ClearConfiguration:
        // Clear starts a fresh transfer even while one is open, emptying the pending configuration
        // and records and resetting the rejection count.
        m_pending = ModuleConfiguration{};
        m_pendingRecords.clear();
        m_inTransfer = true;
        // A record shorter than MURIX_SHORT_COMMAND_SIZE leaves tag 0.
        m_transferTag = size >= MURIX_SHORT_COMMAND_SIZE ? MURIX_ShortCommandTag(data) : 0;
        m_rejected = 0;
        Say("clear configuration");
        break;
    case RecordKind::EndConfiguration:
        // Receive() refused every end that can't be committed.
        if (m_inTransfer && m_rejected == 0)
            Commit();
        // The transfer closes whether it was committed or not, so a further End needs a new Clear.
        m_inTransfer = false;
        break;
    default:
        // Records are kept as received bytes, which CommittedRecords hands out and
        // RestoreConfiguration decodes again.
        if (m_inTransfer)
            m_pendingRecords.emplace_back(reinterpret_cast<const char*>(data), size);
        else
            Say(QString("%1 record outside a configuration transfer: ignored")
                    .arg(RecordKindName(decoded.kind)));
        break;
    }
}

void SimulatedModule::Commit() {
    // Copies are taken, so the next Clear leaves the committed configuration alone.
    m_committed = m_pending;
    m_committedRecords = m_pendingRecords;
    m_hasCommitted = true;
    // -1 marks each symbol's next send time as unset; SendCyclicMessages sets it one cycle after
    // the Step that first sees it.
    m_nextCyclicMs.assign(m_committed.symbols.size(), -1);
    // Flood counting and stop times are measured from this moment.
    m_committedAtMs = m_nowMs;
    m_floodSent = 0;
    Say("configuration committed");
    if (m_onCommitted)
        m_onCommitted(*this);
}

// All records are decoded into a local configuration first, and nothing is taken unless every one
// decodes; unlike Commit, this neither logs nor calls the committed callback.
bool SimulatedModule::RestoreConfiguration(const std::vector<QByteArray>& records) {
    ModuleConfiguration restored;
    for (const QByteArray& record : records) {
        const DecodedRecord decoded =
            DecodeRecord(reinterpret_cast<const uint8_t*>(record.constData()),
                         static_cast<size_t>(record.size()), m_identity.TakesLongForm(), restored);
        if (!decoded.ok)
            return false;
    }
    m_committed = restored;
    m_committedRecords = records;
    m_hasCommitted = true;
    m_nextCyclicMs.assign(m_committed.symbols.size(), -1);
    m_committedAtMs = m_nowMs;
    m_floodSent = 0;
    return true;
}

void SimulatedModule::SendCyclicMessages() {
    if (!m_hasCommitted || Silent())
        return;
    if (m_cyclic.floodRate > 0) {
        FloodCyclicMessages();
        return;
    }
    for (size_t i = 0; i < m_committed.symbols.size(); ++i) {
        const SymbolEntry& symbol = m_committed.symbols[i];
        // Disabled symbols, symbols with a cycle time of 0 and stopped messages send nothing here.
        if (!symbol.fEnabled || symbol.nCycleTime == 0 || Stopped(symbol))
            continue;
        int64_t& next = m_nextCyclicMs[i];
        if (next < 0)
            next = m_nowMs + symbol.nCycleTime;
        if (m_nowMs < next)
            continue;
        // The next time moves on by one cycle but never to now or earlier, so after a long step a
        // symbol sends once rather than catching up; e.g. cycle 100, next 100 and now 350 give
        // next 351.
        next = std::max(next + symbol.nCycleTime, m_nowMs + 1);
        SendCyclicMessage(symbol);
    }
}

void SimulatedModule::FloodCyclicMessages() {
    std::vector<const SymbolEntry*> sending;
    for (const SymbolEntry& symbol : m_committed.symbols)
        if (symbol.fEnabled && !Stopped(symbol))
            sending.push_back(&symbol);
    if (sending.empty())
        return;
    // Frames due since the commit; e.g. 2000 frames/s after 250 ms gives 500.
    const int64_t due = (m_nowMs - m_committedAtMs) * m_cyclic.floodRate / 1000;
    // After a stall the module does not make up more than 100 ms of frames.
    m_floodSent = std::max(m_floodSent, due - m_cyclic.floodRate / 10);
    for (; m_floodSent < due; ++m_floodSent)
        SendCyclicMessage(*sending[m_floodNext++ % sending.size()]);
}

bool SimulatedModule::Stopped(const SymbolEntry& symbol) const {
    for (const CyclicOptions::Stop& stop : m_cyclic.stops)
        if (stop.nCanID == symbol.nCanID && m_nowMs - m_committedAtMs >= stop.afterMs)
            return true;
    return false;
}

void SimulatedModule::SendCyclicMessage(const SymbolEntry& symbol) {
    CanFrame frame;
    frame.id = symbol.nCanID;
    frame.extended = symbol.fExtended;
    frame.remote = symbol.fRTR;
    // A negative DLC means 8 bytes, and larger values are capped at 8.
    frame.length = static_cast<uint8_t>(symbol.nDLC >= 0 ? std::min(symbol.nDLC, 8) : 8);
    std::vector<SentValue> sent;
    // Remote frames carry no data; otherwise each enabled variable with this identifier and the
    // same 29-bit flag gets its channel's simulated temperature.
    if (!frame.remote)
        for (size_t v = 0; v < m_committed.variables.size(); ++v) {
            const VariableEntry& variable = m_committed.variables[v];
            if (variable.fEnabled && variable.nCanID == symbol.nCanID &&
                variable.fExtended == symbol.fExtended)
                sent.push_back({v, EncodeSignal(frame.data, variable,
                                                SimulatedTemperature(variable.bIONo, m_nowMs,
                                                                     m_faults.seed))});
        }
    // Cyclic frames go straight to the send callback rather than through Output, so they draw no
    // drop or latency and do not count toward FramesSent.
    if (m_send)
        m_send(frame);
    if (m_onCyclicSent)
        m_onCyclicSent(frame, sent);
}

QString DescribeIdentity(const ModuleIdentity& identity) {
    // The address and code are shown as four hex digits, and the versions as major.minor.
    return QString("module %1 at 0x%2, code 0x%3, firmware %4, protocol %5")
        .arg(identity.moduleNo)
        .arg(QString::asprintf("%.4X", identity.Address()))
        .arg(QString::asprintf("%.4X", identity.code))
        .arg(VersionText(identity.firmwareVersion))
        .arg(VersionText(identity.protocolVersion));
}

} // namespace sim
