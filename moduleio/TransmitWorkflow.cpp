/*
 * Runs one configuration upload on the owner's thread as a chain of steps: check values, connect,
 * detect or take a given node, find the module, check its versions, choose the record form, send
 * and report. Each step is announced through SetStep, and the run ends in Finish, which fills the
 * outcome, removes the handlers installed on the I/O object and reports. Detection and send events
 * from the I/O object are queued back, so the next steps never start inside a pump step. A bus
 * watch, started before detecting and before sending, can end the run at any step through
 * StopWith.
 */
#include "moduleio/TransmitWorkflow.h"

#include "can/BusStateWatch.h"
#include "can/CanTypes.h"
#include "config/SymbolsObject.h"
#include "config/ValueCheck.h"
#include "moduleio/ModuleChecks.h"
#include "records/DetectNode.h"

#include <QMetaObject>
#include <algorithm>
#include <exception>

namespace moduleio {

const char* const kDetecting = "Detecting Thermocouple modules...";
const char* const kDetectFailed = "Detecting of Thermocouple modules failed!";
const char* const kNoModules = "No Thermocouple modules found!";
const char* const kDetectFinished = "Module detection finished.";
const char* const kTransmissionStarted = "Transmission started ...";
const char* const kUserAbort = "User about!";

namespace {

// A module that was left inside a record (its writer was stopped) ignores a
// detection until its own receive time-out has passed; a little more for the
// answer to get through.
constexpr int64_t kModuleReceiveTimeoutMs = MURIX_ANSWER_TIMEOUT + 200;

// Running, NoAnswer and any unlisted value all become NoAnswer.
TWorkflowEnd EndOfTransfer(TTransferEnd End) {
    switch (End) {
    case TTransferEnd::Finished:
        return TWorkflowEnd::Succeeded;
    case TTransferEnd::Refused:
        return TWorkflowEnd::Refused;
    case TTransferEnd::Timeout:
        return TWorkflowEnd::Timeout;
    case TTransferEnd::InUse:
        return TWorkflowEnd::ModuleInUse;
    case TTransferEnd::Stopped:
        return TWorkflowEnd::UserStopped;
    case TTransferEnd::Running:
    case TTransferEnd::NoAnswer:
        break;
    }
    return TWorkflowEnd::NoAnswer;
}

// Succeeded and None give an empty reason, and Finish drops the reason on success anyway.
QString ReasonText(TWorkflowEnd End) {
    switch (End) {
    case TWorkflowEnd::NoAnswer:
        return QStringLiteral("The module stopped answering.");
    case TWorkflowEnd::Refused:
        return QStringLiteral("The module refused a record of the configuration.");
    case TWorkflowEnd::Timeout:
        return QStringLiteral("Transmission timeout.");
    case TWorkflowEnd::ModuleInUse:
        return QStringLiteral("The module is being configured by another program.");
    case TWorkflowEnd::UserStopped:
        return QString::fromLatin1(kUserAbort);
    default:
        return QString();
    }
}

} // namespace

TTransmitWorkflow::TTransmitWorkflow(TMURIXIO& IO, TSymbolsObject& Config, QObject* Parent)
    : QObject(Parent), m_IO(IO), m_Config(Config) {
    // Single-shot: the second detection runs once, after the wait computed in DetectionEnded.
    m_DetectAgain.setSingleShot(true);
    connect(&m_DetectAgain, &QTimer::timeout, this, [this] { StartDetection(); });
}

TTransmitWorkflow::~TTransmitWorkflow() {
    // The handlers that call into this object are removed before it is freed.
    if (Running())
        ReleaseIO();
    if (m_pWatch)
        m_pWatch->Stop();
}

void TTransmitWorkflow::SetStep(TWorkflowStep Step) {
    m_Step = Step;
    if (m_OnStep) {
        const TOnStep onStep = m_OnStep; // the handler may replace itself
        onStep(Step);
    }
}

void TTransmitWorkflow::Line(const QString& Text) {
    if (m_OnLine) {
        const TOnLine onLine = m_OnLine;
        onLine(Text);
    }
}

bool TTransmitWorkflow::Start(const TTransmitRequest& Request) {
    // A second Start during a run is refused and leaves the running one untouched.
    if (Running())
        return false;
    m_Request = Request;
    m_Outcome = TTransmitOutcome{};
    m_pNode = nullptr;
    m_fDetectedAgain = false;
    m_eStopReason = TWorkflowEnd::None;
    // The module number is noted before detection, so even an early failure reports which module
    // was meant.
    m_Outcome.nModulNO = Request.pNode ? Request.pNode->ModulNOInt() : Request.nModulNO;
    // The first baud default found marks the outcome as setting the target bit rate.
    for (const auto& value : m_Config.DefaultValues())
        if (value->eType == TDefaultValueType::dvtBaud ||
            value->eType == TDefaultValueType::dvtUserBaud) {
            m_Outcome.fTargetBitrate = true;
            m_Outcome.wTargetBitrate = m_Config.TargetBitrate();
            break;
        }

    // Values a module's record fields can't hold are refused before the bus
    // is even touched.
    SetStep(wsCheckConfiguration);
    const QStringList problems = config::CheckConfigurationValues(m_Config);
    if (!problems.isEmpty()) {
        Finish(TWorkflowEnd::InvalidConfiguration, problems.join('\n'));
        return false;
    }
    SetStep(wsConnect);
    QString error;
    // Without a connect handler the connection is taken as given.
    if (m_Connect && !m_Connect(error)) {
        Finish(TWorkflowEnd::NotConnected, error);
        return false;
    }
    // A given node skips detection, which is why DetectionEnded also accepts wsConnect.
    if (m_Request.pNode)
        DetectionEnded();
    else
        StartDetection();
    return Running();
}

void TTransmitWorkflow::StartDetection() {
    SetStep(wsDetect);
    Line(QString::fromLatin1(kDetecting));
    StartBusWatch();
    // StartBusWatch may already have called StopWith, whose Finish moves the step to wsReport.
    if (m_Step != wsDetect)
        return; // the bus was lost already
    // Without a fixed time the detection ends as soon as the module has
    // answered, and waits as long as the wizard's for it otherwise.
    m_IO.SetDetectTimeout(m_Request.nDetectTimeMs > 0 ? m_Request.nDetectTimeMs
                                                      : TMURIXIO::kDefaultDetectTimeout);
    // With no fixed time, the detection is ended early once a node with the wanted module number
    // is listed.
    m_IO.SetOnNodeDetected([this](int32_t Index) {
        const TDetectNode* node = m_IO.GetNode(Index);
        if (!node || m_Request.nDetectTimeMs > 0 || node->ModulNOInt() != m_Request.nModulNO)
            return;
        // Not inside the pump step that listed it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again when the queued call runs, since the run may have moved on or
                // stopped meanwhile.
                if (m_Step == wsDetect)
                    m_IO.EndDetection();
            },
            Qt::QueuedConnection);
    });
    m_IO.SetOnDetectFinished([this](QObject*, TMURIXStyle) {
        // Queued so that finding the module and sending do not start inside the pump step that
        // ended the detection.
        QMetaObject::invokeMethod(
            this, [this] { DetectionEnded(); }, Qt::QueuedConnection);
    });
    m_IO.SetOnProgressingOutput([this](QObject*, const QString& Text, TOutputStyle Style) {
        if (Style == opsTransmit)
            Line(Text);
    });
    // The clock runs from the first detection only, so the retry's wait counts from it.
    if (!m_fDetectedAgain)
        m_SinceDetect.start();
    // An I/O object that was never initialized is initialized for detection only, while an
    // initialized one gets a fresh DETECT.
    if (m_IO.Status() == mxcsNone)
        m_IO.Initialize(mxstOnlyDetect);
    else
        m_IO.DetectNodes();
}

void TTransmitWorkflow::DetectionEnded() {
    // Ignores a late queued call after the run has moved past detection or ended.
    if (m_Step != wsDetect && m_Step != wsConnect)
        return;
    m_IO.SetOnDetectFinished(nullptr);
    if (!m_Request.pNode)
        m_IO.SetOnNodeDetected(nullptr);
    SetStep(wsFindModule);
    if (!FindModule()) {
        // A single retry is made, and only when the module is searched by number.
        if (!m_Request.pNode && !m_fDetectedAgain) {
            // A module still inside a record from a writer that was stopped
            // answers once its receive time-out has passed.
            m_fDetectedAgain = true;
            SetStep(wsDetect);
            Line(QStringLiteral("Module %1 did not answer; waiting for it to drop an unfinished "
                                "transfer ...")
                     .arg(m_Request.nModulNO));
            // For example, with a receive time-out plus margin of 700 ms and 300 ms gone since the
            // first detection, the retry waits 400 ms. Past that it starts at once.
            m_DetectAgain.start(static_cast<int>(
                std::max<int64_t>(0, kModuleReceiveTimeoutMs - m_SinceDetect.elapsed())));
            return;
        }
        Finish(
            TWorkflowEnd::NoModule,
            m_Request.pNode
                ? QStringLiteral("the selected module is no longer in the list")
                : QStringLiteral("module %1 did not answer the detection").arg(m_Request.nModulNO));
        return;
    }
    NoteModule(*m_pNode);

    SetStep(wsCheckVersions);
    const QString refusal = CheckModuleVersions(m_Config, *m_pNode);
    if (!refusal.isEmpty()) {
        Finish(TWorkflowEnd::ModuleTooOld, refusal);
        return;
    }
    SetStep(wsChooseRecords);
    // Protocol 2.0 and later take the long record form, and the configuration learns this before
    // it builds its records.
    m_Config.SetMustSendAsExtended(TakesLongRecords(*m_pNode));
    Send();
}

bool TTransmitWorkflow::FindModule() {
    if (m_Request.pNode) {
        // A given node must still be in the I/O object's list, because a later detection may have
        // deleted it.
        if (m_IO.NodeIndex(m_Request.pNode) < 0)
            return false;
        m_pNode = m_Request.pNode;
        return true;
    }
    // The first listed node with the wanted module number is taken.
    for (int32_t i = 0; i < m_IO.NodeCount(); ++i)
        if (m_IO.GetNode(i)->ModulNOInt() == m_Request.nModulNO) {
            m_pNode = m_IO.GetNode(i);
            return true;
        }
    return false;
}

void TTransmitWorkflow::NoteModule(const TDetectNode& Node) {
    m_Outcome.nModulNO = Node.ModulNOInt();
    m_Outcome.nTargetID = Node.TargetIDInt();
    m_Outcome.sModulType = Node.ModulType();
}

void TTransmitWorkflow::Send() {
    SetStep(wsSend);
    Line(QString::fromLatin1(kTransmissionStarted));
    StartBusWatch();
    // The bus watch may have ended the run already.
    if (m_Step != wsSend)
        return;
    m_IO.SetOnProgressingOutput([this](QObject*, const QString& Text, TOutputStyle Style) {
        if (Style == opsTransmit)
            Line(Text);
    });
    m_IO.SetOnSendFinished([this](QObject*, bool Succeeded) { SendFinished(Succeeded); });
    try {
        m_Config.SendConfig(m_pNode);
    } catch (const std::exception& e) {
        // Nothing was sent: the records are built before the first goes out.
        Line(QString::fromLatin1(TMURIXIO::kTransmissionAbort));
        Finish(TWorkflowEnd::InvalidConfiguration, QString::fromUtf8(e.what()));
        return;
    }
    // SendConfig may already have ended the run through a finish event or a stop, so the step is
    // checked before Sending.
    if (m_Step != wsSend)
        return;
    // With no transfer running and no finish event, the transmission never began.
    if (!m_IO.Sending()) {
        Finish(TWorkflowEnd::NotConnected, QStringLiteral("the transmission did not start"));
        return;
    }
    m_Outcome.fBegun = true;
}

void TTransmitWorkflow::SendFinished(bool Succeeded) {
    // Only a run still in the send step takes the event, so a late one after a stop is ignored.
    if (m_Step != wsSend)
        return;
    m_Outcome.fBegun = true;
    TWorkflowEnd end = Succeeded ? TWorkflowEnd::Succeeded : EndOfTransfer(m_IO.LastTransferEnd());
    QString reason = ReasonText(end);
    // A stop from outside takes precedence: its own end and line replace what the I/O object
    // reports.
    if (!Succeeded && m_eStopReason != TWorkflowEnd::None) {
        end = m_eStopReason;
        reason = m_sStopLine;
    }
    Finish(end, reason);
}

void TTransmitWorkflow::Stop() {
    StopWith(TWorkflowEnd::UserStopped, QString::fromLatin1(kUserAbort));
}

void TTransmitWorkflow::StopWith(TWorkflowEnd End, const QString& Reason) {
    if (!Running())
        return;
    // During a running transfer the I/O object ends it and reports. The stored reason makes
    // SendFinished report the stop rather than the I/O object's end.
    if (m_Step == wsSend && m_IO.Sending()) {
        m_eStopReason = End;
        m_sStopLine = Reason;
        // The reason, what the module holds, and the finish event.
        m_IO.StopTransmission(Reason);
        // If the finish event already ran SendFinished, Finish has run and the step is wsReport.
        if (m_Step != wsSend)
            return;
        m_IO.Finalize();
    } else {
        Line(Reason);
        // A detection in progress is dropped, and Finalize reports nothing, so the reason line
        // above is the only one.
        if (m_Step == wsDetect)
            m_IO.Finalize();
    }
    Finish(End, Reason);
}

void TTransmitWorkflow::BusStateChanged(uint32_t State, const QString& StateLine,
                                        const QString& AbortLine) {
    if (!Running())
        return;
    Line(StateLine);
    // Fatal states seen while the watch starts are left to the check after Start, so the run is
    // not stopped twice.
    if (!m_fWatchStarting && can::TBusStateWatch::Fatal(State))
        StopWith(State == can::kErrIllHw ? TWorkflowEnd::InterfaceLost : TWorkflowEnd::BusOff,
                 AbortLine);
}

void TTransmitWorkflow::StartBusWatch() {
    if (!m_pBusClient || m_pWatch)
        return;
    m_pWatch = new can::TBusStateWatch(
        *m_pBusClient,
        [this](const QString& StateLine, uint32_t State) {
            BusStateChanged(State, StateLine, m_pWatch ? m_pWatch->AbortLine() : QString());
        },
        this);
    // A state that is fatal already when the step starts ends it too.
    m_fWatchStarting = true;
    m_pWatch->Start();
    m_fWatchStarting = false;
    // FatalNow also sees a bus-off the controller has recovered from since.
    if (m_pWatch->FatalNow())
        StopWith(
            m_pWatch->Loss() == can::TBusLoss::BusOff ||
                    (m_pWatch->Loss() == can::TBusLoss::None && m_pWatch->State() != can::kErrIllHw)
                ? TWorkflowEnd::BusOff
                : TWorkflowEnd::InterfaceLost,
            m_pWatch->AbortLine());
}

void TTransmitWorkflow::StopBusWatch() {
    if (!m_pWatch)
        return;
    // Maybe inside its own poll: deleted once that has returned.
    m_pWatch->Stop();
    m_pWatch->deleteLater();
    m_pWatch = nullptr;
}

void TTransmitWorkflow::ReleaseIO() {
    m_IO.SetOnProgressingOutput(nullptr);
    m_IO.SetOnSendFinished(nullptr);
    m_IO.SetOnDetectFinished(nullptr);
    if (!m_Request.pNode)
        m_IO.SetOnNodeDetected(nullptr);
}

void TTransmitWorkflow::Finish(TWorkflowEnd End, const QString& Reason) {
    // Stopping the retry timer keeps a pending second detection from restarting a finished run.
    m_DetectAgain.stop();
    StopBusWatch();
    ReleaseIO();
    m_Outcome.eEnd = End;
    m_Outcome.fSucceeded = End == TWorkflowEnd::Succeeded;
    m_Outcome.eEndedIn = m_Step;
    // A success carries no reason. The module holds New on success, the I/O object's view once
    // sending began, and Previous when nothing was sent.
    m_Outcome.sReason = m_Outcome.fSucceeded ? QString() : Reason;
    m_Outcome.eHolds = m_Outcome.fSucceeded ? TModuleHolds::New
                       : m_Outcome.fBegun   ? m_IO.LastModuleHolds()
                                            : TModuleHolds::Previous;
    m_Outcome.sHolds = TMURIXIO::ModuleHoldsText(m_Outcome.eHolds);
    SetStep(wsReport);
    if (m_OnFinished) {
        const TOnFinished onFinished = m_OnFinished;
        onFinished(m_Outcome);
    }
}

} // namespace moduleio
