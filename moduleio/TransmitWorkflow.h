#pragma once
// One transmission from its first step to its report, without widgets: the
// wizard's transmission page and calvo-cli transmit both run it. Steps in
// order: check the configuration's values, connect, detect, find the module,
// check its versions, choose short or long records, send, report; the bus
// state is watched while detecting and sending. The caller shows the lines
// and the outcome.

#include "moduleio/MURIXIO.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

class TDetectNode;
class TSymbolsObject;
class TTARVOClient;
namespace can {
class TBusStateWatch;
}

namespace moduleio {

// Lines of a detection, wherever one runs.
extern const char* const kDetecting;
extern const char* const kDetectFailed;
extern const char* const kNoModules;
extern const char* const kDetectFinished;
// First line of a transmission.
extern const char* const kTransmissionStarted;
// Said when, and only when, the user stopped a run.
extern const char* const kUserAbort;

enum TWorkflowStep : uint8_t {
    wsIdle,
    wsCheckConfiguration,
    wsConnect,
    wsDetect,
    wsFindModule,
    wsCheckVersions,
    wsChooseRecords,
    wsSend,
    wsReport
};

enum class TWorkflowEnd : uint8_t {
    None,                 // not ended yet
    Succeeded,            // the module confirmed the whole configuration
    UserStopped,          // the user stopped it
    BusOff,               // the CAN bus went off
    InterfaceLost,        // the CAN interface went down or away
    InvalidConfiguration, // a value no record field can hold
    NotConnected,         // no connection to the CAN interface
    NoModule,             // the module did not answer the detection
    ModuleTooOld,         // the module's versions can't take the configuration
    ModuleInUse,          // another program configures the module
    NoAnswer,             // the module stopped answering
    Refused,              // the module turned a record down
    Timeout               // no progress in time
};

// What a run came to: shown by the finish page and calvo-cli.
struct TTransmitOutcome {
    bool fSucceeded = false;
    TWorkflowEnd eEnd = TWorkflowEnd::None;
    // The step the run ended in, and whether the transmission began (records
    // may have reached the module).
    TWorkflowStep eEndedIn = wsIdle;
    bool fBegun = false;
    // Why it failed (lines joined by "\n"); empty on success.
    QString sReason;
    // What the module holds now, and the sentence that says so.
    TModuleHolds eHolds = TModuleHolds::Previous;
    QString sHolds;
    // The module configured (or meant): number, address, type; -1 when none.
    int32_t nModulNO = -1;
    int32_t nTargetID = -1;
    QString sModulType;
    // The module's own bit rate that the configuration carries.
    bool fTargetBitrate = false;
    uint16_t wTargetBitrate = 0;
};

struct TTransmitRequest {
    // The module to find by detection (0..63), or the node a detection of the
    // caller's already listed (no detection then).
    int32_t nModulNO = -1;
    TDetectNode* pNode = nullptr;
    // A fixed detection time in ms; 0: until the module has answered, at
    // most the wizard's detection time.
    uint32_t nDetectTimeMs = 0;
};

class TTransmitWorkflow : public QObject {
  public:
    // Makes or checks the connection; false with the reason in Error (empty
    // when the step has said it itself).
    using TConnect = std::function<bool(QString& Error)>;
    using TOnStep = std::function<void(TWorkflowStep Step)>;
    using TOnLine = std::function<void(const QString& Line)>;
    using TOnFinished = std::function<void(const TTransmitOutcome& Outcome)>;

    // Config must have its transmission set up to reach IO
    // (TSymbolsObject::SetTransmission); both must outlive the workflow.
    TTransmitWorkflow(TMURIXIO& IO, TSymbolsObject& Config, QObject* Parent = nullptr);
    ~TTransmitWorkflow() override;
    TTransmitWorkflow(const TTransmitWorkflow&) = delete;
    TTransmitWorkflow& operator=(const TTransmitWorkflow&) = delete;

    void SetConnect(TConnect Connect) { m_Connect = std::move(Connect); }
    // The client whose bus state is watched; none: not watched.
    void SetBusClient(TTARVOClient* Client) { m_pBusClient = Client; }
    void SetOnStep(TOnStep Event) { m_OnStep = std::move(Event); }
    // Every line for the user's log, in order.
    void SetOnLine(TOnLine Event) { m_OnLine = std::move(Event); }
    // Once per run, after its last line.
    void SetOnFinished(TOnFinished Event) { m_OnFinished = std::move(Event); }

    // Runs the steps that need no waiting at once; true while the run goes
    // on (detecting or sending), false once it has ended (see Outcome) or
    // when one is running already.
    bool Start(const TTransmitRequest& Request);
    // The user stops the run.
    void Stop();
    // A new bus state (from the watch, or a test) with its line for the user
    // and the line that ends a run when the state is fatal.
    void BusStateChanged(uint32_t State, const QString& StateLine, const QString& AbortLine);

    TWorkflowStep Step() const { return m_Step; }
    bool Running() const { return m_Step != wsIdle && m_Step != wsReport; }
    // The last run's outcome (also while one runs: what is known so far).
    const TTransmitOutcome& Outcome() const { return m_Outcome; }

  private:
    void SetStep(TWorkflowStep Step);
    void Line(const QString& Text);
    void StartDetection();
    // The detection has ended (or there was none to run): on to the module.
    void DetectionEnded();
    bool FindModule();
    void Send();
    void SendFinished(bool Succeeded);
    // Ends a running step from outside with Reason as its line.
    void StopWith(TWorkflowEnd End, const QString& Reason);
    void Finish(TWorkflowEnd End, const QString& Reason);
    void StartBusWatch();
    void StopBusWatch();
    void ReleaseIO();
    void NoteModule(const TDetectNode& Node);

    TMURIXIO& m_IO;
    TSymbolsObject& m_Config;
    TConnect m_Connect;
    TTARVOClient* m_pBusClient = nullptr;
    TOnStep m_OnStep;
    TOnLine m_OnLine;
    TOnFinished m_OnFinished;

    TWorkflowStep m_Step = wsIdle;
    TTransmitRequest m_Request;
    TTransmitOutcome m_Outcome;
    TDetectNode* m_pNode = nullptr;
    can::TBusStateWatch* m_pWatch = nullptr;
    bool m_fWatchStarting = false;
    // A second detection after the module's own receive time-out.
    bool m_fDetectedAgain = false;
    QElapsedTimer m_SinceDetect;
    QTimer m_DetectAgain;
    // Why the transmission was stopped from outside.
    TWorkflowEnd m_eStopReason = TWorkflowEnd::None;
    QString m_sStopLine;
};

} // namespace moduleio
