#include "moduleio/MURIXIO.h"

#include "moduleio/TransmitScope.h"
#include "records/SymbolRecords.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kProtocolCanId = 0x7E7;
constexpr uint32_t kQueueEmpty = 0x0020;
// Longest sleep of the I/O thread in one wait for a frame.
constexpr uint32_t kFrameWaitMs = 20;
// A pump step requested by the I/O thread waits this long on the owner's
// thread for the answer to what it sent, and goes on so for at most a slice.
constexpr uint32_t kAnswerWaitMs = 2;
constexpr int64_t kPumpSliceMs = 8;
// Longest sleep of the idle I/O thread between two looks at its flags; a
// start of a transmission wakes it at once.
constexpr uint32_t kIdleWaitMs = 20;

thread_local TMURIXIO* t_transmitting = nullptr;

} // namespace

TTransmitScope::TTransmitScope(TMURIXIO* io) : m_previous(t_transmitting) {
    t_transmitting = io;
}
TTransmitScope::~TTransmitScope() {
    t_transmitting = m_previous;
}
TMURIXIO* TTransmitScope::Current() {
    return t_transmitting;
}

TMURIXIO::TMURIXIO(const TMURIXHardware& Hardware, ICanPort& Port, bool StartThread,
                   QObject* Parent)
    : QObject(Parent), m_Hardware(Hardware), m_Port(Port) {
    m_AccessKey.wMask = Hardware.wAccessMask;
    m_AccessKey.wCode = Hardware.wAccessCode;
    m_Timer.setTimerType(Qt::PreciseTimer);
    connect(&m_Timer, &QTimer::timeout, this, &TMURIXIO::IOTimerProc);
    if (StartThread) {
        m_pThread = QThread::create([this] { Execute(); });
        m_pThread->start(QThread::LowPriority);
    }
}

TMURIXIO::~TMURIXIO() {
    StopTimer();
    if (m_pThread) {
        // Not woken: the thread notices within one idle wait, by when this
        // thread waits for it, which tells the thread checker that the
        // thread has ended before it is deleted.
        m_pThread->requestInterruption();
        m_pThread->wait();
        delete m_pThread;
    }
    m_lDetectNodes.clear();
    m_SConfig = nullptr;
    m_DetectFinish = nullptr;
    m_ProgOutput = nullptr;
}

void TMURIXIO::Terminate() {
    StopTimer();
    if (!m_pThread) {
        deleteLater();
        return;
    }
    connect(m_pThread, &QThread::finished, this, &QObject::deleteLater);
    m_pThread->requestInterruption();
    WakeThread();
}

bool TMURIXIO::Terminated() const {
    return m_pThread && m_pThread->isInterruptionRequested();
}

void TMURIXIO::Execute() {
    QThread* self = QThread::currentThread();
    int idleSteps = 0;
    while (!self->isInterruptionRequested()) {
        if (!Sending()) {
            // Asleep until a transmission starts or the time-out lets it
            // look for a request to stop.
            std::unique_lock<std::mutex> lock(m_PumpMutex);
            m_IdleCond.wait_for(lock, std::chrono::milliseconds(kIdleWaitMs),
                                [&] { return Sending() || self->isInterruptionRequested(); });
            continue;
        }
        bool moved = false;
        if (!RequestPump(moved))
            return;
        // A pump step sends everything that is due, so nothing more happens
        // before the next frame arrives: sleep until it does. The timer's
        // own steps keep time-outs and repeated writes going meanwhile.
        if (ICanPort::TFrameWait wait = m_FrameWait.load()) {
            const uint32_t code = wait(m_hWaitClient.load(), kFrameWaitMs);
            if (code == 0 || code == kQueueEmpty)
                continue;
        }
        // The port can't wait: poll, but leave the processor to the other
        // side of the bus while nothing moves.
        idleSteps = moved ? 0 : idleSteps + 1;
        if (idleSteps > 1)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        else if (idleSteps > 0)
            std::this_thread::yield();
    }
}

void TMURIXIO::SetTransferState(TTransferState Value) {
    const bool starting =
        m_Transfer.load() == TTransferState::Idle && Value != TTransferState::Idle;
    m_Transfer = Value;
    if (starting)
        WakeThread();
}

void TMURIXIO::WakeThread() {
    {
        // Taken so that the thread can't miss the change between its check
        // and its wait.
        std::lock_guard<std::mutex> lock(m_PumpMutex);
    }
    m_IdleCond.notify_all();
}

bool TMURIXIO::RequestPump(bool& Moved) {
    QThread* self = QThread::currentThread();
    // Wait for the step, but never so long that a request to stop goes
    // unnoticed.
    std::unique_lock<std::mutex> lock(m_PumpMutex);
    const uint64_t target = m_nPumpsDone + 1;
    QMetaObject::invokeMethod(this, "ThreadPump", Qt::QueuedConnection);
    while (m_nPumpsDone < target)
        if (!m_PumpDoneCond.wait_for(lock, std::chrono::milliseconds(20),
                                     [&] { return m_nPumpsDone >= target; }) &&
            self->isInterruptionRequested())
            return false;
    Moved = m_fLastPumpMoved;
    return true;
}

void TMURIXIO::ThreadPump() {
    const uint64_t before = m_nFramesMoved;
    const uint64_t sentBefore = m_nFramesSent;
    SyncPump();
    // A module answers within a fraction of a millisecond: waiting for the
    // answer here and pumping again spares the two thread hand-overs per
    // frame that the I/O thread's wake-up costs. The wait blocks; the slice
    // keeps the owner's thread from going without events for long.
    QElapsedTimer slice;
    slice.start();
    for (uint64_t sent = sentBefore; Sending() && m_nFramesSent != sent;) {
        const ICanPort::TFrameWait wait = m_Port.FrameWait();
        if (!wait || slice.elapsed() >= kPumpSliceMs ||
            wait(m_Port.ClientHandle(), kAnswerWaitMs) != 0)
            break;
        sent = m_nFramesSent;
        SyncPump();
    }
    {
        std::lock_guard<std::mutex> lock(m_PumpMutex);
        ++m_nPumpsDone;
        m_fLastPumpMoved = m_nFramesMoved != before;
    }
    m_PumpDoneCond.notify_all();
}

uint8_t TMURIXIO::MakeVersion(uint8_t Major, uint8_t Minor) {
    return static_cast<uint8_t>((Major & 7) * 32 + (Minor & 31));
}

uint16_t TMURIXIO::Handle() const {
    return static_cast<uint16_t>(m_Port.ClientHandle() * 256 + m_Port.NetHandle());
}

uint32_t TMURIXIO::TransmitFrame(const MURIX_FRAME* pFrame) {
    if (!t_transmitting || !pFrame)
        return 0;
    TCANMsg msg;
    msg.dwID = pFrame->dwId;
    msg.bMsgType = 0;
    msg.bDLC = pFrame->bLen;
    std::copy(pFrame->pData, pFrame->pData + 8, msg.Data.Data8);
    TCANTimestamp time;
    ++t_transmitting->m_nFramesMoved;
    ++t_transmitting->m_nFramesSent;
    return t_transmitting->m_Port.Write(msg, time);
}

void TMURIXIO::Initialize(TMURIXStyle Kind) {
    MURIX_Init(&m_Control, 0, kProtocolCanId, &TMURIXIO::TransmitFrame, MakeVersion(1, 0), 0,
               MakeVersion(2, 0), 0);
    m_IOStatus = mxcsIdle;
    m_IOStyle = Kind;
    m_fMURIXBusy = false;
    if (Kind == mxstOnlySend) {
        StartTimer(m_iIntervall);
        return;
    }
    ClearDetectedNodes();
    StartTimer(m_iIntervall);
    DetectNodes();
}

void TMURIXIO::Finalize() {
    StopTimer();
    ReleaseTarget();
    SetTransferState(TTransferState::Idle);
    m_IOStatus = mxcsNone;
}

void TMURIXIO::StartTimer(uint32_t Elapse) {
    if (m_idMultiTimer != 0)
        return;
    m_Timer.start(static_cast<int>(Elapse));
    m_idMultiTimer = static_cast<uint32_t>(m_Timer.timerId());
    if (m_idMultiTimer == 0) // no event dispatcher yet: the tick is driven by hand
        m_idMultiTimer = 1;
}

void TMURIXIO::StopTimer() {
    if (m_idMultiTimer == 0)
        return;
    m_Timer.stop();
    m_idMultiTimer = 0;
}

void TMURIXIO::IOTimerProc() {
    if (m_nCurrentTime >= m_nDetectTimeout && m_IOStatus == mxcsDetect)
        SetStatus(mxcsIdle);
    MURIXIO_Server(static_cast<uint16_t>(std::min<uint32_t>(m_iIntervall, 0xFFFF)));
    if (!m_fMURIXBusy)
        m_nCurrentTime += m_iIntervall;
}

void TMURIXIO::MURIXIO_Server(uint16_t Elapsed) {
    if (m_fIsInside)
        return;
    m_fIsInside = true;
    TTransmitScope scope(this);

    MURIX_StepTimer(&m_Control, static_cast<uint8_t>(std::min<uint16_t>(Elapsed, 255)));
    ServeStep();

    TCANMsg msg;
    TCANTimestamp time;
    // Bounded so that a flooded bus can't keep the owner's thread here forever.
    for (int frames = 0; frames < 4096; ++frames) {
        uint8_t hNet = m_Port.NetHandle();
        if (m_Port.Read(msg, hNet, time) != 0)
            break;
        ++m_nFramesMoved;
        MURIX_RcvMessage(&m_Control, Handle(), msg.dwID, msg.bDLC, msg.Data.Data8);
        MURIX_DETECT_ANSWER answer{};
        const uint16_t address = MURIX_DETECTAnswer(&m_Control, &answer);
        if (address != MURIX_NO_DETECT_ANSWER)
            EvaluateDetectAnswer(address, answer);
        else
            ServeStep();
    }

    if (Sending()) {
        CheckTransmission(Elapsed);
        SendDueFrame();
    }
    m_FrameWait.store(m_Port.FrameWait());
    m_hWaitClient.store(m_Port.ClientHandle());
    m_fIsInside = false;
}

void TMURIXIO::SendDueFrame() {
    const uint8_t state = m_Control.bState;
    if (Sending() && m_Control.bPhase == 0 &&
        (state == MURIX_STATE_WRITE_FIRST || state == MURIX_STATE_WRITE_DATA ||
         state == MURIX_STATE_WRITE_END))
        ServeStep();
}

void TMURIXIO::ServeStep() {
    const bool writing = m_Control.bWriteStatus == MURIX_WRITE_BUSY;
    MURIX_Server(&m_Control);
    // Frames read later in the same pump step overwrite the mailbox: keep
    // what ended the write, and to which frame.
    if (writing && (m_Control.bWriteStatus == MURIX_WRITE_FAILED ||
                    m_Control.bWriteStatus == MURIX_WRITE_REFUSED)) {
        m_WriteEnd.fNoAnswer = m_Control.wTimer == 0;
        m_WriteEnd.bRxService = m_Control.bRxService;
        m_WriteEnd.bTxCmd = m_Control.bTxCmd;
        m_WriteEnd.bTxService = m_Control.bTxService;
    }
}

void TMURIXIO::SetStatus(TMURIXStatus Value) {
    const TMURIXStatus old = m_IOStatus;
    m_IOStatus = Value;
    if (old == mxcsDetect && Value == mxcsIdle && m_DetectFinish) {
        const TDetectFinished finish = m_DetectFinish; // may clear itself
        finish(this, m_IOStyle);
    }
}

void TMURIXIO::SetProgressPos(int32_t Pos, bool Visible) {
    if (m_SetProgressPos)
        m_SetProgressPos(std::clamp(Pos, 0, 100), Visible);
}

void TMURIXIO::SetIntervall(uint32_t Value) {
    if (Value == 0 || Value == m_iIntervall)
        return;
    m_iIntervall = Value;
    if (m_idMultiTimer == 0)
        return;
    StopTimer();
    StartTimer(m_iIntervall);
}

void TMURIXIO::SetDetectTimeout(uint32_t Value) {
    if (Value == 0 || Value == m_nDetectTimeout || m_IOStatus == mxcsDetect)
        return;
    m_nDetectTimeout = Value;
}

void TMURIXIO::SetTransmitTimeout(uint32_t Value) {
    if (Value == 0 || Value == m_nTransTimeout || m_IOStatus == mxcsTransmit)
        return;
    m_nTransTimeout = Value;
}
