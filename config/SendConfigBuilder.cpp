// Turning the configuration into the records of a transmission.

#include "common/CheckedNarrow.h"
#include "config/RecordWriter.h"
#include "config/SymbolsObject.h"
#include "config/ValueCheck.h"
#include "records/DetectNode.h"
#include "records/TransmitRecords.h"

#include <algorithm>

using common::CheckedAdd;
using common::ERangeError;

namespace {

constexpr uint8_t kControlService = 0xF0;
constexpr uint8_t kClearConfiguration = 1;
constexpr uint8_t kEndConfiguration = 2;
constexpr int32_t kConfigInfoService = 127;
constexpr int kNameChars = 24;
constexpr int kUnitChars = 8;
constexpr int kHeaderTextChars = 41;

[[noreturn]] void Fail(const QString& message) {
    throw ERangeError(message.toStdString());
}

int32_t Limit(int32_t maxCount, size_t size) {
    return std::max<int32_t>(0, std::min<int64_t>(maxCount, static_cast<int64_t>(size)));
}

// The CAN identifier field: 4 bytes (bit 31 marks 29-bit ids) in the long
// form or for a 29-bit id, else the low 16 bits.
void WriteCanId(config::RecordWriter& writer, const TMURIXSymbol& symbol, bool longForm) {
    if (symbol.nCanID < 0)
        Fail(QString("Message \"%1\" has a negative CAN identifier (%2) that can't be transmitted.")
                 .arg(symbol.sName)
                 .arg(symbol.nCanID));
    if (symbol.fExtended || longForm) {
        uint32_t id = static_cast<uint32_t>(symbol.nCanID);
        if (symbol.fExtended)
            id |= 0x80000000u;
        writer.DWord(id);
    } else {
        writer.Word(static_cast<uint16_t>(symbol.nCanID));
    }
}

int32_t Transmittable(double raw, const char* what, double value, const QString& signal) {
    const auto rounded = common::RoundToInt32(raw);
    if (!rounded)
        Fail(QString("The %1 %2 of signal \"%3\" is outside the range a module can take.")
                 .arg(what)
                 .arg(value)
                 .arg(signal));
    return *rounded;
}

// The year within the century: third and fourth digit of the year's text.
uint8_t YearInCentury(uint16_t year) {
    const QString text = QString::number(year);
    if (text.size() < 4 || !text.at(2).isDigit() || !text.at(3).isDigit())
        return 0;
    return static_cast<uint8_t>(text.mid(2, 2).toInt());
}

} // namespace

void TSymbolsObject::SetTransmission(TSendConfig* SendConfig, TConfigSender Sender) {
    m_pSendConfig = SendConfig;
    m_SendHandler = std::move(Sender);
}

void TSymbolsObject::UpdateSymbolEnabled() {
    for (auto& symbol : m_pSyms)
        symbol->fEnabled = std::any_of(symbol->pVars.begin(), symbol->pVars.end(),
                                       [](const auto& v) { return v->fEnabled; });
}

void TSymbolsObject::SendConfig(TDetectNode* DetectNode) {
    UpdateSymbolEnabled();
    if (m_pSendConfig)
        m_pSendConfig->Clear();
    if (!DetectNode)
        return;
    // A value its record field can't hold is refused before anything is sent.
    const QStringList problems = config::CheckConfigurationValues(*this);
    if (!problems.isEmpty())
        Fail(problems.first());

    m_MURIXInfo.wConfigNo = common::CheckedNarrow<uint16_t>(
        DetectNode->ModulNOInt(), "The module number is not a valid configuration number.");
    if (BuildSendConfig(m_pSendConfig) <= 0)
        return;

    m_pSendConfig->SetTargetID(DetectNode->TargetIDInt());
    m_pSendConfig->SetModulNO(DetectNode->ModulNOInt());
    DetectNode->SetTarget(true);
    DetectNode->SetCountOfConfig(1);
    if (m_SendHandler)
        m_SendHandler(*m_pSendConfig, 1);
}

int32_t TSymbolsObject::BuildSendConfig(TSendConfig* Config) {
    if (!Config)
        return 0;

    TSendService* clear = Config->AddSendService(m_MURIXHw.nNodeType);
    if (m_MURIXInfo.wConfigNo > 255)
        Fail(QString("Configuration number %1 is out of range (0..255).")
                 .arg(m_MURIXInfo.wConfigNo));
    int32_t total = AddControlRecord(clear, kClearConfiguration, "Clear configuration");

    TSendService* info = Config->AddSendService(m_MURIXHw.nNodeType);
    total = CheckedAdd(total, AddServiceRecords(info, kConfigInfoService));

    for (int32_t s = 0; s <= 255; ++s) {
        if (!m_MURIXHw.MURIXServices.test(static_cast<size_t>(s)))
            continue;
        TSendService* service = Config->AddSendService(m_MURIXHw.nNodeType);
        if (AddServiceRecords(service, s) == 0) {
            Config->DeleteSendService(Config->ServiceCount() - 1);
            continue;
        }
        total = CheckedAdd(total, service->BytesOfRecords());
    }

    TSendService* end = Config->AddSendService(m_MURIXHw.nNodeType);
    total = CheckedAdd(total, AddControlRecord(end, kEndConfiguration, "End configuration"));

    Config->SetConfigNo(m_MURIXInfo.wConfigNo);
    return total;
}

int32_t TSymbolsObject::AddControlRecord(TSendService* Service, uint8_t Command,
                                         const QString& Value) {
    if (!Service)
        return 0;
    TSendServiceRecord* record = Service->AddRecord(kControlService);
    config::RecordWriter writer(record->RecordData());
    writer.Byte(kControlService);
    writer.Byte(Command);
    record->SetInfo(Value);
    record->SetRecordSize(writer.Size());
    return writer.Size();
}

int32_t TSymbolsObject::AddServiceRecords(TSendService* Service, int32_t ServiceNumber) {
    if (!Service)
        return 0;
    int32_t bytes = 0;
    auto add = [&](const TElementKey& key, const QString& info) {
        TSendServiceRecord* record = Service->AddRecord(ServiceNumber);
        bytes = CheckedAdd(bytes, key.nService == kConfigInfoService
                                      ? BuildConfigInfoRecord(*record, ServiceNumber)
                                      : BuildElementRecord(*record, key));
        record->SetInfo(info);
    };
    auto recordInfo = [](int32_t number) { return QString::asprintf("Record %d", number); };

    switch (ServiceNumber) {
    case 1:
        for (int32_t i = 0; i < Limit(m_nMaxSyms, m_pSyms.size()); ++i)
            add({1, i, 0}, recordInfo(i + 1));
        break;
    case 2: {
        int32_t number = 0;
        for (int32_t i = 0; i < Limit(m_nMaxSyms, m_pSyms.size()); ++i) {
            const TMURIXSymbol& symbol = Symbol(i);
            for (int32_t j = 0; j < Limit(m_nMaxVars, symbol.pVars.size()); ++j) {
                number = CheckedAdd(number, 1);
                add({2, i, j}, recordInfo(number));
            }
        }
        break;
    }
    case 4:
        for (int32_t i = 0; i < Limit(m_nMaxDefValues, m_pDefValues.size()); ++i)
            add({4, i, 0}, recordInfo(i + 1));
        break;
    case 7:
        for (int32_t i = 0; i < Limit(m_nMaxFuncValues, m_pFuncValues.size()); ++i)
            add({7, i, 0}, recordInfo(i + 1));
        break;
    case kConfigInfoService:
        m_MURIXInfo.dwCheckSum = 0;
        add({kConfigInfoService, 0, 0}, "Configuration info");
        break;
    default:
        break;
    }
    return bytes;
}

int32_t TSymbolsObject::BuildConfigInfoRecord(TSendServiceRecord& Record, int32_t ServiceNumber) {
    if (m_MURIXInfo.wConfigNo > 255)
        Fail(QString("Configuration number %1 is out of range (0..255).")
                 .arg(m_MURIXInfo.wConfigNo));
    config::RecordWriter writer(Record.RecordData());
    writer.Byte(static_cast<uint8_t>(ServiceNumber));
    writer.Byte(static_cast<uint8_t>(m_MURIXInfo.wConfigNo));
    writer.Byte(m_MURIXInfo.bVersionMain);
    writer.Byte(m_MURIXInfo.bVersionSub);
    writer.Byte(YearInCentury(m_MURIXInfo.wFileYear));
    writer.Byte(m_MURIXInfo.bFileMonth);
    writer.Byte(m_MURIXInfo.bFileDay);
    writer.DWord(m_MURIXInfo.dwCheckSum);
    for (uint8_t mask : m_MURIXInfo.bConfigMask)
        writer.Byte(mask);
    writer.Text(m_MURIXInfo.sFileName, kHeaderTextChars, kHeaderTextChars);
    writer.Text(m_MURIXInfo.sRemark, kHeaderTextChars, kHeaderTextChars);
    writer.Text(m_MURIXInfo.sName, kHeaderTextChars, kHeaderTextChars);
    Record.SetRecordSize(writer.Size());
    return writer.Size();
}

int32_t TSymbolsObject::BuildElementRecord(TSendServiceRecord& Record, const TElementKey& Key) {
    const bool longForm = m_fMustSendAsExt;
    config::RecordWriter writer(Record.RecordData());
    writer.Byte(static_cast<uint8_t>(Key.nService));

    switch (Key.nService) {
    case 1: {
        const TMURIXSymbol& symbol = Symbol(Key.nIndex);
        const int32_t cycle = symbol.bIsSensor == 1 ? symbol.nPeriod : symbol.nTimeout;
        if (cycle < 0 || cycle > 65535)
            Fail(QString("The %1 of message \"%2\" (%3 ms) is out of range (0..65535).")
                     .arg(symbol.bIsSensor == 1 ? "cycle time" : "time-out")
                     .arg(symbol.sName)
                     .arg(cycle));
        writer.Byte(1);
        WriteCanId(writer, symbol, longForm);
        if (longForm)
            writer.Byte(static_cast<uint8_t>(symbol.nDLC));
        writer.Word(static_cast<uint16_t>(cycle));
        writer.Byte(symbol.bIsSensor);
        writer.Byte(symbol.fEnabled ? 1 : 0);
        writer.Byte(symbol.fRTR ? 1 : 0);
        if (longForm)
            writer.DWord(symbol.wId);
        writer.Text(symbol.sName, kNameChars + 1, kNameChars);
        break;
    }
    case 2: {
        const TMURIXSymbol& symbol = Symbol(Key.nIndex);
        const TMURIXVariable& variable = Variable(Key.nIndex, Key.nSubIndex);
        const int32_t scale =
            Transmittable(variable.dScale * 65536.0, "scale", variable.dScale, variable.sName);
        const int32_t offset =
            Transmittable(variable.dOffset, "offset", variable.dOffset, variable.sName);
        // C++ division and remainder truncate toward zero, as the module expects.
        const int32_t byteIndex = variable.nStart / 8;
        const int32_t bitRemainder = variable.nStart % 8;
        const int32_t bitIndex = variable.nDataFormat == 1 ? 7 - bitRemainder : bitRemainder;

        writer.Byte(variable.bIOFunc);
        writer.Byte(variable.bIONo);
        writer.DWord(static_cast<uint32_t>(scale));
        writer.DWord(static_cast<uint32_t>(offset));
        writer.Byte(static_cast<uint8_t>(variable.nLength));
        writer.Byte(static_cast<uint8_t>(byteIndex));
        writer.Byte(static_cast<uint8_t>(bitIndex));
        writer.Byte(static_cast<uint8_t>(variable.nDataType));
        writer.Byte(static_cast<uint8_t>(variable.nDataFormat));
        writer.Byte(1);
        WriteCanId(writer, symbol, longForm);
        if (longForm)
            writer.Word(variable.wId);
        writer.Text(variable.sName, kNameChars + 1, kNameChars);
        writer.Text(variable.sUnit, kUnitChars + 1, kUnitChars);
        writer.Byte(variable.fEnabled ? 1 : 0);
        break;
    }
    case 4: {
        const TMURIXDefaultValue& value = DefaultValue(Key.nIndex);
        writer.Byte(value.bIOFunc);
        writer.Byte(value.bIONo);
        writer.DWord(static_cast<uint32_t>(value.nDefaultValue));
        break;
    }
    case 7: {
        const TMURIXFuncBlockValue& block = FuncBlockValue(Key.nIndex);
        writer.Word(block.wFuncCode);
        writer.Byte(block.bInput1IOFunc);
        writer.Byte(block.bInput1IONr);
        writer.Byte(block.bInput2IOFunc);
        writer.Byte(block.bInput2IONr);
        writer.Byte(block.bOutputIOFunc);
        writer.Byte(block.bOutputIONr);
        for (int32_t param : {block.nParam1, block.nParam2, block.nParam3, block.nParam4,
                              block.nParam5, block.nParam6})
            writer.DWord(static_cast<uint32_t>(param));
        writer.Word(block.wCycleTime);
        writer.Byte(block.bEnable);
        break;
    }
    default:
        break;
    }
    Record.SetRecordSize(writer.Size());
    return writer.Size();
}
