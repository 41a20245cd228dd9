// Transmission: writing the records of a configuration to its module one by
// one, with retries, time-out, progress lines and the progress bar.

#include "moduleio/MURIXIO.h"
#include "moduleio/TransmitScope.h"
#include "records/TransmitRecords.h"

#include <QRandomGenerator>
#include <algorithm>

const char* const TMURIXIO::kTransmissionAbort = "Transmission abort.";

namespace {

// A lost answer restarts the configuration from its first record this many
// times; a refused record is written again at most this many times.
constexpr int32_t kMaxRestarts = 2;
constexpr int32_t kMaxRecordRepeats = 10;

// A transfer's tag tells its "Clear" and "End configuration" and their
// echoes from those of any other transfer, this program's earlier ones
// included.
uint32_t NewTransferTag() {
    uint32_t tag = 0;
    while (tag == 0)
        tag = QRandomGenerator::system()->generate();
    return tag;
}

} // namespace

bool TMURIXIO::SendConfig(TSendConfig* Config, int32_t ModulCount) {
    if (!Config || ModulCount <= 0 || ModulCount > NodeCount())
        return false;
    if (m_IOStatus == mxcsNone)
        Initialize(mxstOnlySend);
    if (Config->ServiceCount() == 0)
        return false;
    m_SConfig = Config;
    m_nAllRec = Config->AllRecordCounts();
    if (!BeginTransmission())
        return false;
    SetTransferState(TTransferState::Writing);
    return true;
}

TDetectNode* TMURIXIO::FindTargetNode() {
    for (const auto& node : m_lDetectNodes) {
        if (node->TargetIDInt() != m_SConfig->TargetID() ||
            node->ModulNOInt() != m_SConfig->ModulNO() || !node->Target())
            continue;
        if (node->CountOfConfig() == 1)
            node->SetTarget(false);
        node->SetCountOfConfig(node->CountOfConfig() - 1);
        return node.get();
    }
    return nullptr;
}

bool TMURIXIO::BeginTransmission() {
    m_TargetNode = FindTargetNode();
    if (!m_TargetNode)
        return false;
    m_nCurrSIdx = 0;
    m_nCurrRIdx = -1;
    m_nSendRec = 0;
    m_SConfig->SetSended(false);
    m_nTargetID = m_TargetNode->TargetIDInt();
    DoOutput("Target module type \"%s\" - Module No. \"%d (0x%s)\" ...", opsTransmit,
             qPrintable(m_TargetNode->ModulType()), m_TargetNode->ModulNOInt(),
             qPrintable(QString::asprintf("%.4X", static_cast<uint32_t>(m_nTargetID))));
    m_IOStatus = mxcsTransmit;
    m_nCurrentTime = 0;
    m_fMURIXBusy = false;
    m_nRestarts = 0;
    m_nRepeats = 0;
    m_nRetryWait = 0;
    m_nTransElapsed = 0;
    m_GiveUp = TTransferEnd::Running;
    m_fEndSent = false;
    m_dwTransferTag = NewTransferTag();
    if (m_Control.bState == MURIX_STATE_IDLE)
        m_Control.bWriteStatus = MURIX_WRITE_DONE; // nothing of this transmission yet

    // Two programs writing into one module at once would mix their records.
    ReleaseTarget();
    std::string holder;
    if (m_Port.ClaimModule(static_cast<uint16_t>(m_nTargetID), holder)) {
        m_nClaimedTarget = m_nTargetID;
    } else {
        DoOutput("- ERROR: module 0x%s is being configured by another program: %s.", opsTransmit,
                 qPrintable(QString::asprintf("%.4X", static_cast<uint32_t>(m_nTargetID))),
                 holder.c_str());
        m_GiveUp = TTransferEnd::InUse;
    }
    return true;
}

void TMURIXIO::ReleaseTarget() {
    if (m_nClaimedTarget < 0)
        return;
    m_Port.ReleaseModule(static_cast<uint16_t>(m_nClaimedTarget));
    m_nClaimedTarget = -1;
}

TSendServiceRecord* TMURIXIO::CurrentRecord() const {
    if (!m_SConfig || m_nCurrSIdx < 0 || m_nCurrSIdx >= m_SConfig->ServiceCount())
        return nullptr;
    const TSendService* service = m_SConfig->Service(m_nCurrSIdx);
    if (m_nCurrRIdx < 0 || m_nCurrRIdx >= service->RecordCount())
        return nullptr;
    return service->Record(m_nCurrRIdx);
}

bool TMURIXIO::CheckWriteStatus() {
    m_fMURIXBusy = false;
    if (m_Transfer == TTransferState::Repeating)
        return m_nRetryWait == 0; // at most one repetition per timer period
    switch (MURIX_WriteStatus(&m_Control)) {
    case MURIX_WRITE_DONE:
        return RecordDone();
    case MURIX_WRITE_BUSY:
        m_fMURIXBusy = true;
        return false;
    case MURIX_WRITE_FAILED:
    case MURIX_WRITE_REFUSED:
        return WriteNotConfirmed();
    default:
        return false;
    }
}

bool TMURIXIO::WriteNotConfirmed() {
    TSendServiceRecord* record = CurrentRecord();
    if (!record) {
        // A status left from a write before this transmission.
        m_Control.bWriteStatus = MURIX_WRITE_DONE;
        return false;
    }
    // The record has to be confirmed again before the transmission can end.
    record->SetSended(false);

    // The library checks its countdown before it looks at an answer, so a
    // write that ended at 0 ended without one. The module may then hold the
    // whole record (only the answer to its end was lost) or none of it:
    // writing the record again could store it twice.
    if (m_WriteEnd.fNoAnswer)
        return RestartTransfer(record, false);

    // The answer that ended the write came to the last frame sent.
    const bool errorAnswer = m_WriteEnd.bRxService == MURIX_SVC_ERROR;
    const bool toPiece = !m_WriteEnd.bTxCmd;
    const bool toDownloadEnd = m_WriteEnd.bTxCmd && m_WriteEnd.bTxService == MURIX_SVC_DOWNLOAD_END;
    // An error in the middle of a record says that the module dropped the
    // transfer (it may have restarted) or comes from another node; one to
    // "End configuration" that the module has no transfer to end. Either
    // way only a new transfer settles what the module holds.
    if (errorAnswer && (toPiece || IsLastRecord()))
        return RestartTransfer(record, true);
    if (errorAnswer && toDownloadEnd) {
        // The module had the whole record and turned it down: it will again.
        m_GiveUp = TTransferEnd::Refused;
        DoOutput("- ERROR: the module refused \"%s\".", opsTransmit, qPrintable(record->Info()));
        return false;
    }
    if (++m_nRepeats > kMaxRecordRepeats) {
        // A module that keeps saying "busy" is not getting anywhere; one that
        // keeps answering with an error has turned the record down.
        if (errorAnswer) {
            m_GiveUp = TTransferEnd::Refused;
            DoOutput("- ERROR: the module refused \"%s\" %d times.", opsTransmit,
                     qPrintable(record->Info()), m_nRepeats);
        } else {
            m_GiveUp = TTransferEnd::Timeout;
        }
        return false;
    }
    SetTransferState(TTransferState::Repeating);
    m_nRetryWait = m_iIntervall;
    DoOutput("- Retrying ...", opsTransmit);
    return false;
}

bool TMURIXIO::IsLastRecord() const {
    if (!m_SConfig)
        return false;
    for (int32_t s = m_SConfig->ServiceCount() - 1; s >= 0; --s) {
        const int32_t count = m_SConfig->Service(s)->RecordCount();
        if (count > 0)
            return s == m_nCurrSIdx && m_nCurrRIdx == count - 1;
    }
    return false;
}

bool TMURIXIO::RestartTransfer(const TSendServiceRecord* Unconfirmed, bool BrokenOff) {
    if (m_nRestarts >= kMaxRestarts) {
        m_GiveUp = TTransferEnd::NoAnswer;
        DoOutput("- ERROR: sending \"%s\" failed.", opsTransmit, qPrintable(Unconfirmed->Info()));
        return false;
    }
    ++m_nRestarts;
    const TSendServiceRecord* first = nullptr;
    for (int32_t s = 0; s < m_SConfig->ServiceCount() && !first; ++s)
        if (m_SConfig->Service(s)->RecordCount() > 0)
            first = m_SConfig->Service(s)->Record(0);
    if (BrokenOff)
        DoOutput("- \"%s\" was broken off. Starting again with \"%s\" (%d of %d) ...", opsTransmit,
                 qPrintable(Unconfirmed->Info()), qPrintable(first ? first->Info() : QString()),
                 m_nRestarts, kMaxRestarts);
    else
        DoOutput("- No answer to \"%s\": the module may or may not hold it. Starting again with "
                 "\"%s\" (%d of %d) ...",
                 opsTransmit, qPrintable(Unconfirmed->Info()),
                 qPrintable(first ? first->Info() : QString()), m_nRestarts, kMaxRestarts);
    // The module drops a transfer it has not committed when a new one
    // starts, so the whole configuration goes again from its first record.
    m_SConfig->SetSended(false);
    m_nCurrSIdx = 0;
    m_nCurrRIdx = -1;
    m_nSendRec = 0;
    m_nRepeats = 0;
    SetTransferState(TTransferState::Writing);
    m_nRetryWait = 0;
    m_Control.bWriteStatus = MURIX_WRITE_DONE;
    m_dwTransferTag = NewTransferTag();
    return RecordDone();
}

void TMURIXIO::ReportGiveUp() {
    if (m_GiveUp == TTransferEnd::InUse)
        DoOutput("Nothing was sent to it.", opsTransmit);
}

TModuleHolds TMURIXIO::LastModuleHolds() const {
    if (m_GiveUp == TTransferEnd::Finished)
        return TModuleHolds::New;
    // Once "End configuration" went out, the module may have committed,
    // whatever came back or failed to.
    return m_fEndSent ? TModuleHolds::Unknown : TModuleHolds::Previous;
}

QString TMURIXIO::ModuleHoldsText(TModuleHolds Holds) {
    switch (Holds) {
    case TModuleHolds::New:
        return QStringLiteral("The module holds the new configuration.");
    case TModuleHolds::Unknown:
        return QStringLiteral("The module may have taken this configuration or kept its previous "
                              "one: transmit it again.");
    case TModuleHolds::Previous:
        break;
    }
    return QStringLiteral("The module keeps its previous configuration.");
}

bool TMURIXIO::RecordDone() {
    m_nCurrentTime = 0;
    m_nRepeats = 0;
    ++m_nSendRec;
    const bool next = NextRecord();
    if (m_nAllRec > 0)
        SetProgressPos((100 / m_nAllRec) * m_nSendRec, true);
    return next;
}

bool TMURIXIO::NextRecord() {
    if (m_nCurrSIdx < 0 || m_nCurrSIdx >= m_SConfig->ServiceCount())
        return false;
    const TSendService* service = m_SConfig->Service(m_nCurrSIdx);
    // A service whose records are all accepted only counts once its last
    // record was taken, so a finished record is never skipped.
    if (service->Sended() && m_nCurrRIdx >= service->RecordCount() - 1)
        return NextService();
    ++m_nCurrRIdx;
    if (m_nCurrRIdx < service->RecordCount())
        return true;
    return NextService();
}

bool TMURIXIO::NextService() {
    while (++m_nCurrSIdx < m_SConfig->ServiceCount()) {
        if (m_SConfig->Service(m_nCurrSIdx)->RecordCount() > 0) {
            m_nCurrRIdx = 0;
            return true;
        }
    }
    return false;
}

void TMURIXIO::SendRecord() {
    if (!Sending() || m_nTargetID < 0 || m_GiveUp == TTransferEnd::InUse)
        return;
    if (!CheckWriteStatus())
        return;
    TSendServiceRecord* record = CurrentRecord();
    if (!record)
        return;
    TMURIXRec buffer = record->RecordData();
    const uint16_t size = MURIX_TagShortCommand(
        buffer.data(), static_cast<uint16_t>(std::clamp(record->RecordSize(), 0, 0xFFFF)),
        m_dwTransferTag);
    m_Control.bWriteStatus = 0;
    m_WriteEnd = TWriteEnd{};
    TTransmitScope scope(this);
    const bool accepted = MURIX_Write(&m_Control, Handle(), static_cast<uint16_t>(m_nTargetID),
                                      buffer.data(), size) != 0;
    if (accepted && IsLastRecord())
        m_fEndSent = true;
    record->SetSended(accepted);
    SetTransferState(accepted ? TTransferState::Writing : TTransferState::Repeating);
    m_nRetryWait = accepted ? 0 : m_iIntervall;
    if (accepted)
        DoOutput("- Sending configuration no. %d, service no. 0x%s, %s ...", opsTransmit,
                 m_SConfig->ConfigNo(), qPrintable(QString::asprintf("%.2X", record->ServiceNo())),
                 qPrintable(record->Info()));
}

void TMURIXIO::CheckTransmission(uint16_t Elapsed) {
    m_nTransElapsed += Elapsed;
    m_nRetryWait = m_nRetryWait > Elapsed ? m_nRetryWait - Elapsed : 0;
    SendRecord();

    // Every record has to be accepted and the last one confirmed by the
    // module: its end record is what makes the module take the configuration.
    const bool allAccepted = m_SConfig->Sended();
    const bool lastConfirmed = allAccepted && m_nCurrSIdx > m_SConfig->ServiceCount() - 1;
    const bool failed = m_GiveUp == TTransferEnd::NoAnswer || m_GiveUp == TTransferEnd::Refused ||
                        m_GiveUp == TTransferEnd::InUse;
    const bool timedOut = m_nCurrentTime > m_nTransTimeout || m_nTransElapsed > m_nTransLimit ||
                          m_GiveUp == TTransferEnd::Timeout;
    if (!timedOut && !lastConfirmed && !failed)
        return;

    SetTransferState(TTransferState::Idle);
    m_IOStatus = mxcsIdle;
    bool failure = false;
    if (!timedOut && lastConfirmed && !failed) {
        m_GiveUp = TTransferEnd::Finished;
        DoOutput("Transmission finished.", opsTransmit);
    } else if (timedOut) {
        m_GiveUp = TTransferEnd::Timeout;
        DoOutput("Transmission timeout.", opsTransmit);
        DoOutput("%s", opsTransmit, kTransmissionAbort);
        failure = true;
    } else {
        DoOutput("ERROR: No further sending to module 0x%s", opsTransmit,
                 qPrintable(QString::asprintf("%.4X", static_cast<uint32_t>(m_nTargetID))));
        ReportGiveUp();
        DoOutput("%s", opsTransmit, kTransmissionAbort);
        failure = true;
    }
    DoOutput(" ", opsTransmit);
    ReleaseTarget();

    if (!failure) {
        // The accepted end record's first frame goes out with this step.
        MURIX_StepTimer(&m_Control, static_cast<uint8_t>(std::min<uint16_t>(Elapsed, 255)));
        TTransmitScope scope(this);
        MURIX_Server(&m_Control);
    }
    FinishTransmission(failure);
}

void TMURIXIO::StopTransmission(const QString& Reason) {
    if (!Sending() || m_IOStatus != mxcsTransmit)
        return;
    SetTransferState(TTransferState::Idle);
    m_IOStatus = mxcsIdle;
    m_GiveUp = TTransferEnd::Stopped;
    DoOutput("%s", opsTransmit, qPrintable(Reason));
    DoOutput("%s", opsTransmit, kTransmissionAbort);
    DoOutput(" ", opsTransmit);
    ReleaseTarget();
    FinishTransmission(true);
}

void TMURIXIO::FinishTransmission(bool failure) {
    // A failed transfer's progress stays where it stopped, for the user to see.
    if (!failure)
        SetProgressPos(100, false);
    DoOutput("All transmissions are finished.", opsTransmit);
    // The last line of a failure says what the module holds now.
    if (failure)
        DoOutput("%s", opsTransmit, qPrintable(ModuleHoldsText(LastModuleHolds())));
    if (m_pFinishedConfig)
        m_pFinishedConfig->Clear();
    Finalize();
    // Last: the handler may start the next transmission.
    if (m_SendFinish) {
        const TSendFinished finish = m_SendFinish; // may clear itself
        finish(this, !failure);
    }
}
