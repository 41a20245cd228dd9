#pragma once
// The I/O object: pumps the protocol library over the CAN connection from a
// timer on the owner's thread, finds modules (detection) and writes a
// configuration into one of them (transmission). While a transmission runs,
// its own thread sleeps until a frame arrives and then asks the owner's
// thread for a pump step, which goes on waiting there for the answers to
// what it sends, for a few milliseconds at a time.

#include "moduleio/CanPort.h"
#include "protocol/MURIXB32.h"
#include "records/DetectNode.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class TSendConfig;
class TSendServiceRecord;
struct TMURIXHardware;

enum TMURIXStatus : uint8_t { mxcsDetect, mxcsTransmit, mxcsIdle, mxcsNone };
enum TMURIXStyle : uint8_t { mxstDetectAndSend, mxstOnlyDetect, mxstOnlySend };
enum TOutputStyle : uint8_t { opsMessage, opsTransmit, opsDebug };

// How the last transmission ended.
enum class TTransferEnd : uint8_t {
    Running,  // or none started yet
    Finished, // every record taken, the last one confirmed
    NoAnswer, // the module stopped answering
    Refused,  // the module turned a record down
    Timeout,  // no progress within the time-out or the limit
    InUse,    // another program configures the module: nothing was sent
    Stopped   // ended from outside: the user, the bus
};
// What the module holds after a transmission.
enum class TModuleHolds : uint8_t {
    Previous, // its previous configuration: the new one was not committed
    Unknown,  // the end record went out: it may have taken the new one
    New       // the new configuration, confirmed
};

struct TAccessKey {
    uint16_t wCode = 0;
    uint16_t wMask = 0;
};

using TDetectFinished = std::function<void(QObject* Sender, TMURIXStyle DetectStyle)>;
using TProgressingOutput =
    std::function<void(QObject* Sender, const QString& AOutput, TOutputStyle Style)>;
using TSendFinished = std::function<void(QObject* Sender, bool FinishedSucceeded)>;
// A node was added to the detected list (index); runs before the pump goes on.
using TNodeDetected = std::function<void(int32_t Index)>;
// The transmission's progress bar: position 0..100 and visibility.
using TSetProgressPos = std::function<void(int32_t Pos, bool AVisible)>;

class TMURIXIO : public QObject, public TDetectNodeOwner {
    Q_OBJECT
  public:
    // Hardware gives the module kind to accept and the access key; it must
    // outlive the object. Without a thread, tests drive the pump themselves.
    TMURIXIO(const TMURIXHardware& Hardware, ICanPort& Port, bool StartThread = true,
             QObject* Parent = nullptr);
    ~TMURIXIO() override;

    // Stops the thread; the object frees itself once the thread has ended.
    void Terminate();
    bool Terminated() const;

    void Initialize(TMURIXStyle Kind);
    // Stops the timer and drops what runs, without a word: whoever stops a
    // running detection or transmission says why.
    void Finalize();

    // One timer tick; the timer calls it every Intervall() ms.
    void IOTimerProc();
    // One pump step: step the library by Elapsed ms, feed it every waiting
    // frame, drive a running transmission.
    void MURIXIO_Server(uint16_t Elapsed);
    void SyncPump() { MURIXIO_Server(0); }
    void StartTimer(uint32_t Elapse);
    void StopTimer();
    bool TimerRunning() const { return m_idMultiTimer != 0; }

    static uint8_t MakeVersion(uint8_t Major, uint8_t Minor);

    // The line that says a transmission ends unfinished.
    static const char* const kTransmissionAbort;

    // Detection time of the wizard, in ms: the longest a module may take to
    // answer a DETECT, its delay and a module busy for a while included.
    static constexpr uint32_t kDefaultDetectTimeout = 2000;

    // Detection.
    // A module answers a DETECT after a delay computed from its address; the
    // longest of these among the modules of a node type, in ms.
    static uint32_t LatestAnswerDelay(int32_t NodeType);
    // A detection time after which every module of the configured node type
    // has answered: the latest delay and a margin. Shorter than the default
    // window, which is kept for the wizard.
    uint32_t SufficientDetectTimeout() const;
    void DetectNodes();
    // Ends a running detection now, as its time-out would.
    void EndDetection();
    int32_t AddNode(const QString& AData);
    int32_t NodeCount() const { return static_cast<int32_t>(m_lDetectNodes.size()); }
    TDetectNode* GetNode(int32_t Index) const;
    void DeleteNode(int32_t Index);
    void ClearDetectedNodes();
    bool IsNodeInList(int32_t ModulNO, int32_t TargetID) const;
    int32_t NodeIndex(const TDetectNode* Node) const override;

    // Transmission.
    // True when the transmission began: OnSendFinished will tell its end.
    bool SendConfig(TSendConfig* Config, int32_t ModulCount);
    // Ends a running transmission at once (the user stopped it, the bus was
    // lost) with Reason and the lines of a give-up, saying what the module
    // holds.
    void StopTransmission(const QString& Reason);
    // How the last transmission ended, and what the module holds since.
    TTransferEnd LastTransferEnd() const { return m_GiveUp; }
    TModuleHolds LastModuleHolds() const;
    static QString ModuleHoldsText(TModuleHolds Holds);

    uint32_t Intervall() const { return m_iIntervall; }
    // The timer's period; a running timer goes on with it.
    void SetIntervall(uint32_t Value);
    uint32_t DetectTimeout() const { return m_nDetectTimeout; }
    void SetDetectTimeout(uint32_t Value);
    uint32_t TransmitTimeout() const { return m_nTransTimeout; }
    void SetTransmitTimeout(uint32_t Value);
    uint32_t CurrentTime() const { return m_nCurrentTime; }
    // Upper bound of one transmission in ms, however the module answers.
    uint32_t TransmissionLimit() const { return m_nTransLimit; }
    void SetTransmissionLimit(uint32_t Value) {
        if (Value != 0 && m_IOStatus != mxcsTransmit)
            m_nTransLimit = Value;
    }
    TMURIXStatus Status() const { return m_IOStatus; }
    TMURIXStyle Style() const { return m_IOStyle; }
    const TAccessKey& AccessKey() const { return m_AccessKey; }
    bool Sending() const { return m_Transfer.load() != TTransferState::Idle; }
    const MURIX_CONTROL& ControlVar() const { return m_Control; }

    void SetOnDetectFinished(TDetectFinished Event) { m_DetectFinish = std::move(Event); }
    void SetOnProgressingOutput(TProgressingOutput Event) { m_ProgOutput = std::move(Event); }
    void SetOnSendFinished(TSendFinished Event) { m_SendFinish = std::move(Event); }
    void SetOnNodeDetected(TNodeDetected Event) { m_NodeDetected = std::move(Event); }
    void SetProgressHandler(TSetProgressPos Handler) { m_SetProgressPos = std::move(Handler); }
    // gSendConfig, emptied once every transmission has finished.
    void SetFinishedConfig(TSendConfig* Config) { m_pFinishedConfig = Config; }

  private:
    static uint32_t TransmitFrame(const MURIX_FRAME* pFrame);
    // Runs on the owner's thread at the I/O thread's request.
    Q_INVOKABLE void ThreadPump();
    uint16_t Handle() const;

    template <typename... Args> void DoOutput(const char* Fmt, TOutputStyle Style, Args... args) {
        if (!m_ProgOutput)
            return;
        // A copy: the handler may replace or clear itself.
        const TProgressingOutput output = m_ProgOutput;
        output(this, QString::asprintf(Fmt, args...), Style);
    }
    void SetStatus(TMURIXStatus Value);
    void SetProgressPos(int32_t Pos, bool Visible);
    void Execute();
    // Where a transmission is with its current record. Read by the I/O
    // thread: anything but Idle keeps it pumping.
    enum class TTransferState : uint8_t {
        Idle,     // no transmission
        Writing,  // the current record is being written, or the next one is due
        Repeating // the current record goes again once the pause is over
    };
    // A start wakes the idle I/O thread.
    void SetTransferState(TTransferState Value);
    void WakeThread();
    // Asks the owner's thread for one pump step and waits for it; false when
    // the thread is asked to stop meanwhile. Moved: frames went in or out.
    bool RequestPump(bool& Moved);
    // Sends the frame a write begun or an answer accepted in this step has
    // made due, instead of a step later.
    void SendDueFrame();
    // One library step; notes what ended a write that failed or was refused.
    void ServeStep();

    // Detection.
    void EvaluateDetectAnswer(uint16_t Address, const MURIX_DETECT_ANSWER& Answer);

    // Transmission.
    TDetectNode* FindTargetNode();
    bool BeginTransmission();
    void SendRecord();
    bool CheckWriteStatus();
    bool WriteNotConfirmed();
    // BrokenOff: the module answered with an error; else no answer came.
    bool RestartTransfer(const TSendServiceRecord* Unconfirmed, bool BrokenOff);
    bool IsLastRecord() const;
    void ReportGiveUp();
    // One writer per module: claimed for the length of a configuration.
    void ReleaseTarget();
    bool RecordDone();
    bool NextRecord();
    bool NextService();
    void CheckTransmission(uint16_t Elapsed);
    // The last lines, the finish event, and the timer stopped.
    void FinishTransmission(bool failure);
    TSendServiceRecord* CurrentRecord() const;

    const TMURIXHardware& m_Hardware;
    ICanPort& m_Port;
    MURIX_CONTROL m_Control{};

    uint32_t m_idMultiTimer = 0;
    QTimer m_Timer;
    uint32_t m_iIntervall = 20;
    uint32_t m_nDetectTimeout = kDefaultDetectTimeout;
    uint32_t m_nCurrentTime = 0;
    uint32_t m_nTransTimeout = 200;
    std::vector<std::unique_ptr<TDetectNode>> m_lDetectNodes;
    bool m_fIsInside = false;
    std::atomic<TTransferState> m_Transfer{TTransferState::Idle};
    bool m_fMURIXBusy = false;
    // Restarts from "Clear configuration" after a lost answer, repetitions
    // of the current refused record, and the pacing of those repetitions.
    int32_t m_nRestarts = 0;
    int32_t m_nRepeats = 0;
    uint32_t m_nRetryWait = 0;
    uint32_t m_nTransElapsed = 0;
    uint32_t m_nTransLimit = 30000;
    // Why the transmission ended, and whether the end record went out, so
    // that the module may have taken the configuration.
    TTransferEnd m_GiveUp = TTransferEnd::Running;
    bool m_fEndSent = false;
    // How the last unconfirmed write ended: without an answer, or by an
    // answer (its service) to the frame last sent (command bit, service).
    // Unknown counts as no answer, the case that settles most.
    struct TWriteEnd {
        bool fNoAnswer = true;
        uint8_t bRxService = 0;
        uint8_t bTxCmd = 0;
        uint8_t bTxService = 0;
    } m_WriteEnd;
    // Carried by "Clear" and "End configuration" of the current transfer.
    uint32_t m_dwTransferTag = 0;
    int32_t m_nClaimedTarget = -1;
    TMURIXStatus m_IOStatus = mxcsNone;
    TMURIXStyle m_IOStyle = mxstOnlyDetect;
    TSendConfig* m_SConfig = nullptr;
    int32_t m_nCurrSIdx = -1;
    int32_t m_nCurrRIdx = -1;
    int32_t m_nAllRec = 0;
    int32_t m_nSendRec = 0;
    int32_t m_nTargetID = -1;
    TDetectNode* m_TargetNode = nullptr;
    TAccessKey m_AccessKey;

    TDetectFinished m_DetectFinish;
    TProgressingOutput m_ProgOutput;
    TSendFinished m_SendFinish;
    TNodeDetected m_NodeDetected;
    TSetProgressPos m_SetProgressPos;
    TSendConfig* m_pFinishedConfig = nullptr;

    QThread* m_pThread = nullptr;
    // Hand-over of the I/O thread's pump requests.
    std::mutex m_PumpMutex;
    std::condition_variable m_PumpDoneCond;
    std::condition_variable m_IdleCond; // the I/O thread waits here while idle
    uint64_t m_nPumpsDone = 0;
    bool m_fLastPumpMoved = false;
    uint64_t m_nFramesMoved = 0; // owner's thread only
    uint64_t m_nFramesSent = 0;  // owner's thread only
    // What the I/O thread waits with for the next frame, as the last pump
    // step found it (the client handle may change between connections).
    std::atomic<ICanPort::TFrameWait> m_FrameWait{nullptr};
    std::atomic<uint8_t> m_hWaitClient{0};
};
