// Detection: the DETECT broadcast, evaluating the answers and the list of
// detected modules.

#include "common/WordUtils.h"
#include "moduleio/MURIXIO.h"
#include "moduleio/TransmitScope.h"
#include "records/SymbolRecords.h"

#include <algorithm>

namespace {

QString VersionText(uint8_t version) {
    // The top three bits are the major part and the low five the minor: 0x43 gives "2.3".
    return QString::asprintf("%d.%d", version >> 5, version & 31);
}

// Bus transfer, the modules' and this program's processing, and the timer
// steps of both sides on top of the latest answer delay.
constexpr uint32_t kDetectMarginMs = 60;

} // namespace

uint32_t TMURIXIO::LatestAnswerDelay(int32_t NodeType) {
    if (NodeType < 0 || NodeType > 0xFF)
        return 0; // no address has this node type: nobody is accepted
    uint32_t latest = 0;
    // Every module number 0..63 of the node type is tried, and each delay is the low nibble XOR
    // the rest of the address. For node type 1 and module 15, the address is 79 (0x4F), giving 15
    // ^ 4 = 11.
    for (uint32_t moduleNo = 0; moduleNo < 64; ++moduleNo) {
        const uint32_t address = static_cast<uint32_t>(NodeType) * 64 + moduleNo;
        latest = std::max(latest, (address & 0x0F) ^ (address >> 4));
    }
    return latest;
}

uint32_t TMURIXIO::SufficientDetectTimeout() const {
    // A latest delay of 11 ms gives 71 ms.
    return LatestAnswerDelay(m_Hardware.nNodeType) + kDetectMarginMs;
}

void TMURIXIO::DetectNodes() {
    // The clock restarts and the list is emptied before the broadcast, so only this detection's
    // answers are collected.
    m_nCurrentTime = 0;
    ClearDetectedNodes();
    // The scope lets the library's context-free transmit function reach this object while the
    // DETECT goes out.
    TTransmitScope scope(this);
    MURIX_InitiateDETECT(&m_Control, Handle(), m_AccessKey.wCode, m_AccessKey.wMask);
    m_IOStatus = mxcsDetect;
}

void TMURIXIO::EndDetection() {
    // Outside a running detection the call does nothing.
    if (m_IOStatus == mxcsDetect)
        SetStatus(mxcsIdle);
}

void TMURIXIO::EvaluateDetectAnswer(uint16_t Address, const MURIX_DETECT_ANSWER& Answer) {
    DoOutput("[TMURIXIO.MURIXIO_Server] *** Modul answered: %sh", opsDebug,
             qPrintable(QString::asprintf("%.4X", Address)));
    // The bits above the low six are the node type, and the low six are the module number: 0x0047
    // gives node type 1, module 7.
    const int32_t nodeType = Address >> 6;
    QString text;
    if (nodeType == m_Hardware.nNodeType)
        text = m_Hardware.sName + QString::asprintf(",$%.2X", static_cast<uint32_t>(nodeType));
    DoOutput("[TMURIXIO.MURIXIO_Server] *** Modul checking: %d (NodeType)", opsDebug, nodeType);
    // Answers from other node types leave the text empty and are dropped here, after their debug
    // lines.
    if (text.isEmpty())
        return;

    // The text is built in AddNode's field order: name, node type, module number, target ID,
    // firmware version, a blank date and the protocol version.
    if (nodeType == 0)
        text += ",<None>,<None>";
    else
        text += QString::asprintf(",%d,0x%.4X", Address & 0x3F, Address);
    text +=
        "," + VersionText(Answer.bFirmwareVersion) + ", ," + VersionText(Answer.bProtocolVersion);
    DoOutput("[TMURIXIO.MURIXIO_Server] *** Modul checking: \"%s\" (DETECTAnswer Data)", opsDebug,
             qPrintable(text));

    bool accepted = true;
    // Only protocol 2.0 and later is checked against the access key, and older modules are
    // accepted as they are. Only masked bits count: with mask 0x00FF and code 0x1234, module code
    // 0xAB34 is accepted.
    if ((Answer.bProtocolVersion >> 5) >= 2) {
        const uint16_t mask = m_AccessKey.wMask;
        accepted = (mask & Answer.wCode) == (mask & m_AccessKey.wCode);
        auto hex4 = [](uint32_t value) { return QString::asprintf("%.4X", value); };
        DoOutput("[TMURIXIO.MURIXIO_Server] *** Modul checking: %sh (ModuleCode)", opsDebug,
                 qPrintable(hex4(Answer.wCode)));
        DoOutput("[TMURIXIO.MURIXIO_Server] *** Modul checking: %sh (ApplicationCode)", opsDebug,
                 qPrintable(hex4(m_AccessKey.wCode)));
        DoOutput("[TMURIXIO.MURIXIO_Server] *** Modul checking: %sh (ApplicationMask)", opsDebug,
                 qPrintable(hex4(mask)));
        DoOutput("[TMURIXIO.MURIXIO_Server] *** Modul checking: %sh = %sh (Application = Modul)",
                 opsDebug, qPrintable(hex4(mask & m_AccessKey.wCode)),
                 qPrintable(hex4(mask & Answer.wCode)));
        DoOutput("[TMURIXIO.MURIXIO_Server] *** Modul checking: %s ", opsDebug,
                 accepted ? "True" : "False");
    }
    if (!accepted)
        return;
    const int32_t index = AddNode(text);
    // A duplicate or empty node gives -1, so neither the event nor the extra library step runs.
    if (index < 0)
        return;
    if (m_NodeDetected)
        m_NodeDetected(index);
    // A further library step runs after the handler, before the evaluation returns.
    ServeStep();
}

int32_t TMURIXIO::AddNode(const QString& AData) {
    if (AData.isEmpty())
        return -1;
    // Fields are split at commas. Those past the seventh are ignored, and missing ones leave their
    // setters uncalled.
    const common::TCharSet comma = common::MakeCharSet(",");
    const int fields = common::WordCount(AData, comma);
    if (fields == 0)
        return -1;
    auto node = std::make_unique<TDetectNode>(this);
    for (int i = 1; i <= std::min(fields, 7); ++i) {
        const QString field = common::ExtractWord(i, AData, comma);
        switch (i) {
        case 1:
            node->SetModulType(field);
            break;
        case 2:
            node->SetNodeTyp(field);
            break;
        case 3:
            node->SetModulNO(field);
            break;
        case 4:
            node->SetTargetID(field);
            break;
        case 5:
            node->SetVersion(field);
            break;
        case 6:
            node->SetDate(field);
            break;
        case 7:
            node->SetMURIXVersion(field);
            break;
        }
    }
    // A node with the same module number and target ID is listed only once. A negative number
    // never matches, so such a node is always added.
    if (IsNodeInList(node->ModulNOInt(), node->TargetIDInt()))
        return -1;
    m_lDetectNodes.push_back(std::move(node));
    return NodeCount() - 1;
}

TDetectNode* TMURIXIO::GetNode(int32_t Index) const {
    if (Index < 0 || Index >= NodeCount())
        return nullptr;
    return m_lDetectNodes[static_cast<size_t>(Index)].get();
}

void TMURIXIO::DeleteNode(int32_t Index) {
    if (Index < 0 || Index >= NodeCount())
        return;
    // The target pointer is cleared before its node is freed, so it cannot point at a deleted
    // node.
    if (m_TargetNode == m_lDetectNodes[static_cast<size_t>(Index)].get())
        m_TargetNode = nullptr;
    m_lDetectNodes.erase(m_lDetectNodes.begin() + Index);
}

void TMURIXIO::ClearDetectedNodes() {
    // Deleting from the end keeps the remaining indices valid, and each delete goes through
    // DeleteNode's target check.
    for (int32_t i = NodeCount() - 1; i >= 0; --i)
        DeleteNode(i);
}

bool TMURIXIO::IsNodeInList(int32_t ModulNO, int32_t TargetID) const {
    if (ModulNO < 0 || TargetID < 0)
        return false;
    return std::any_of(m_lDetectNodes.begin(), m_lDetectNodes.end(), [&](const auto& node) {
        return node->ModulNOInt() == ModulNO && node->TargetIDInt() == TargetID;
    });
}

int32_t TMURIXIO::NodeIndex(const TDetectNode* Node) const {
    for (int32_t i = 0; i < NodeCount(); ++i)
        if (m_lDetectNodes[static_cast<size_t>(i)].get() == Node)
            return i;
    return -1;
}
