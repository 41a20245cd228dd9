// Transmission: writing the records of a configuration to its module one by
// one, with retries, time-out, progress lines and the progress bar.

#include "moduleio/MURIXIO.h"
#include "moduleio/TransmitScope.h"
#include "records/TransmitRecords.h"

#include <algorithm>

bool TMURIXIO::SendConfig(TSendConfig* Config, int32_t ModulCount) {
    if (!Config || ModulCount <= 0 || ModulCount > NodeCount())
        return false;
    ClearConfigList();
    if (m_IOStatus == mxcsNone)
        Initialize(mxstOnlySend);
    if (Config->ServiceCount() == 0)
        return false;
    m_SConfig = Config;
    m_nAllRec = Config->AllRecordCounts();
    if (BeginTransmission())
        m_fSending = true;
    return false;
}

bool TMURIXIO::StartSending() {
    const bool started = SendNextConfig();
    if (started)
        m_fSending = true;
    return started;
}

void TMURIXIO::ClearConfigList() {
    m_lConfigs.clear();
}

void TMURIXIO::DeleteConfig(int32_t Index) {
    if (Index >= 0 && Index < ConfigCount())
        m_lConfigs.erase(m_lConfigs.begin() + Index);
}

TSendConfig* TMURIXIO::GetNextConfig() const {
    for (TSendConfig* config : m_lConfigs)
        if (!config->Sended())
            return config;
    return nullptr;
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
    m_fMURIXError = false;
    m_fRetrySend = false;
    return true;
}

bool TMURIXIO::SendNextConfig() {
    m_SConfig = GetNextConfig();
    if (!m_SConfig || m_SConfig->ServiceCount() == 0)
        return false;
    m_nAllRec = m_SConfig->AllRecordCounts();
    DoOutput(m_IOStyle == mxstRead ? "Configuration from Module \"%s\" with configuration no. %d:"
                                   : "Configuration \"%s\" with configuration no. %d:",
             opsTransmit, qPrintable(m_SConfig->Name()), m_SConfig->ConfigNo());
    DoOutput("", opsTransmit);
    return BeginTransmission();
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
    if (m_fRetrySend)
        return true;
    switch (MURIX_WriteStatus(&m_Control)) {
    case MURIX_WRITE_DONE:
        return RecordDone();
    case MURIX_WRITE_BUSY:
        m_fMURIXBusy = true;
        return false;
    case MURIX_WRITE_FAILED:
        m_fMURIXError = true;
        if (const TSendServiceRecord* record = CurrentRecord())
            DoOutput("- ERROR: sending \"%s\" failed.", opsTransmit, qPrintable(record->Info()));
        return false;
    case MURIX_WRITE_REFUSED:
        m_fRetrySend = true;
        // The record has to be confirmed again before the transmission can end.
        if (TSendServiceRecord* record = CurrentRecord())
            record->SetSended(false);
        DoOutput("- Retrying ...", opsTransmit);
        return true;
    default:
        return false;
    }
}

bool TMURIXIO::RecordDone() {
    m_nCurrentTime = 0;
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
    if (!m_fSending || m_nTargetID < 0)
        return;
    if (!CheckWriteStatus())
        return;
    TSendServiceRecord* record = CurrentRecord();
    if (!record)
        return;
    TMURIXRec buffer = record->RecordData();
    m_Control.bWriteStatus = 0;
    TTransmitScope scope(this);
    const bool accepted =
        MURIX_Write(&m_Control, Handle(), static_cast<uint16_t>(m_nTargetID), buffer.data(),
                    static_cast<uint16_t>(std::clamp(record->RecordSize(), 0, 0xFFFF))) != 0;
    record->SetSended(accepted);
    m_fRetrySend = !accepted;
    if (accepted)
        DoOutput("- Sending configuration no. %d, service no. 0x%s, %s ...", opsTransmit,
                 m_SConfig->ConfigNo(), qPrintable(QString::asprintf("%.2X", record->ServiceNo())),
                 qPrintable(record->Info()));
}

void TMURIXIO::CheckTransmission(uint16_t Elapsed) {
    SendRecord();

    // Every record has to be accepted and the last one confirmed by the
    // module: its end record is what makes the module take the configuration.
    const bool allAccepted = m_SConfig->Sended();
    const bool lastConfirmed = allAccepted && m_nCurrSIdx > m_SConfig->ServiceCount() - 1;
    if (m_nCurrentTime <= m_nTransTimeout && !lastConfirmed && !m_fMURIXError)
        return;

    m_fSending = false;
    m_IOStatus = mxcsIdle;
    bool failure = false;
    if (m_nCurrentTime <= m_nTransTimeout && lastConfirmed && !m_fMURIXError) {
        DoOutput("Transmission finished.", opsTransmit);
    } else if (m_nCurrentTime > m_nTransTimeout) {
        DoOutput("Transmission timeout.", opsTransmit);
        DoOutput("Transmission abort.", opsTransmit);
        failure = true;
    } else {
        DoOutput("ERROR: No further sending to module 0x%s", opsTransmit,
                 qPrintable(QString::asprintf("%.4X", static_cast<uint32_t>(m_nTargetID))));
        DoOutput("Transmission abort.", opsTransmit);
        failure = true;
    }
    DoOutput(" ", opsTransmit);
    m_fSending = !failure;

    if (!failure) {
        MURIX_StepTimer(&m_Control, static_cast<uint8_t>(std::min<uint16_t>(Elapsed, 255)));
        TTransmitScope scope(this);
        MURIX_Server(&m_Control);
        m_fSending = SendNextConfig();
        SetProgressPos(100, false);
    }
    if (!m_fSending && m_IOStyle != mxstRead) {
        DoOutput("All transmissions are finished.", opsTransmit);
        if (m_pFinishedConfig)
            m_pFinishedConfig->Clear();
        if (m_SendFinish)
            m_SendFinish(this, !failure);
        Finalize();
        SetProgressPos(100, false);
    }
}
