// Turning the configuration into the records of a transmission.

#include "common/CheckedNarrow.h"
#include "common/MotorolaBits.h"
#include "config/RecordWriter.h"
#include "config/SymbolsObject.h"
#include "config/ValueCheck.h"
#include "records/DetectNode.h"
#include "records/TransmitRecords.h"

#include <algorithm>

using common::CheckedAdd;
using common::ERangeError;

namespace {

// Range failures raised in this file go through here as common::ERangeError carrying the message
// text.
[[noreturn]] void Fail(const QString& message) {
    throw ERangeError(message.toStdString());
}

// Clamps a count to both the configured maximum and the elements actually present, and never below
// zero. For example, maxCount 4 with 3 elements gives 3, maxCount 8 with 10 elements gives 8, and
// a negative maxCount gives 0, so loops bounded by it never index past the array.
int32_t Limit(int32_t maxCount, size_t size) {
    return std::max<int32_t>(0, std::min<int64_t>(maxCount, static_cast<int64_t>(size)));
}

// Symbol and variable records carry the CAN id in two bytes only in the short
// form and for an 11-bit id.
MURIX_RECORD_FORM ElementForm(const TMURIXSymbol& symbol, bool longForm) {
    // The long form, set by m_fMustSendAsExt, wins over the id width; otherwise an extended id
    // needs the short form with the wide id field.
    if (longForm)
        return MURIX_FORM_LONG;
    return symbol.fExtended ? MURIX_FORM_SHORT_WIDE_ID : MURIX_FORM_SHORT;
}

// For an extended message the id is sent with MURIX_CAN_ID_EXTENDED or-ed in, while a standard id
// such as 0x100 goes out as 0x100. A negative id is refused because the cast to uint32_t would
// turn it into a large value.
uint32_t CanIdField(const TMURIXSymbol& symbol) {
    if (symbol.nCanID < 0)
        Fail(QString("Message \"%1\" has a negative CAN identifier (%2) that can't be transmitted.")
                 .arg(symbol.sName)
                 .arg(symbol.nCanID));
    const uint32_t id = static_cast<uint32_t>(symbol.nCanID);
    return symbol.fExtended ? id | MURIX_CAN_ID_EXTENDED : id;
}

// raw is what goes into the record after rounding; value is only the user's number for the
// message. So a scale of 0.5 is checked as raw 32768 but reported as 0.5. An empty result from
// RoundToInt32 means the rounded value is refused.
int32_t Transmittable(double raw, const char* what, double value, const QString& signal) {
    const auto rounded = common::RoundToInt32(raw);
    if (!rounded)
        Fail(QString("The %1 %2 of signal \"%3\" is outside the range a module can take.")
                 .arg(what)
                 .arg(value)
                 .arg(signal));
    return *rounded;
}

// Stores the written length in the record and returns the same number, so the byte totals the
// callers add up match the record sizes.
int32_t Finish(TSendServiceRecord& record, const config::RecordWriter& writer) {
    record.SetRecordSize(writer.Size());
    return writer.Size();
}

// The year within the century: third and fourth digit of the year's text.
uint8_t YearInCentury(uint16_t year) {
    // The year is read from its decimal text. A year with fewer than four digits gives 0, a
    // four-digit year gives its last two digits, and a five-digit year gives its middle pair.
    const QString text = QString::number(year);
    if (text.size() < 4 || !text.at(2).isDigit() || !text.at(3).isDigit())
        return 0;
    return static_cast<uint8_t>(text.mid(2, 2).toInt());
}

} // namespace

// Both are only stored here. With a null SendConfig pointer, SendConfig stops after its checks,
// because BuildSendConfig then returns 0.
void TSymbolsObject::SetTransmission(TSendConfig* SendConfig, TConfigSender Sender) {
    m_pSendConfig = SendConfig;
    m_SendHandler = std::move(Sender);
}

// A symbol counts as enabled exactly when at least one of its variables is, and a symbol without
// variables becomes disabled. SendConfig runs this first so the symbol records carry flags that
// match their variables.
void TSymbolsObject::UpdateSymbolEnabled() {
    for (auto& symbol : m_pSyms)
        symbol->fEnabled = std::any_of(symbol->pVars.begin(), symbol->pVars.end(),
                                       [](const auto& v) { return v->fEnabled; });
}

void TSymbolsObject::SendConfig(TDetectNode* DetectNode) {
    UpdateSymbolEnabled();
    // The previous records are cleared before DetectNode is checked, so a call without a node
    // leaves an empty configuration behind.
    if (m_pSendConfig)
        m_pSendConfig->Clear();
    if (!DetectNode)
        return;
    // A value its record field can't hold is refused before anything is sent.
    const QStringList problems = config::CheckConfigurationValues(*this);
    // Only the first problem found is reported, and no record has been built yet.
    if (!problems.isEmpty())
        Fail(problems.first());

    // The module number becomes the configuration number written into the header record.
    // CheckedNarrow refuses numbers outside uint16_t here, and BuildSendConfig narrows it further
    // to 0..255.
    m_MURIXInfo.wConfigNo = common::CheckedNarrow<uint16_t>(
        DetectNode->ModulNOInt(), "The module number is not a valid configuration number.");
    // When no bytes were built, for example with a null send configuration, nothing is sent and
    // the node is left unchanged.
    if (BuildSendConfig(m_pSendConfig) <= 0)
        return;

    m_pSendConfig->SetTargetID(DetectNode->TargetIDInt());
    m_pSendConfig->SetModulNO(DetectNode->ModulNOInt());
    DetectNode->SetTarget(true);
    DetectNode->SetCountOfConfig(1);
    if (m_SendHandler)
        m_SendHandler(*m_pSendConfig, 1);
}

// Services are appended in a fixed order: a clear command, the configuration header, each service
// whose bit is set in MURIXServices in ascending number, then an end command. The return is the
// sum of their record bytes, added with CheckedAdd.
int32_t TSymbolsObject::BuildSendConfig(TSendConfig* Config) {
    if (!Config)
        return 0;

    TSendService* clear = Config->AddSendService(m_MURIXHw.nNodeType);
    // This check runs after the clear service was appended, so a number above 255 throws with that
    // service already in Config.
    if (m_MURIXInfo.wConfigNo > 255)
        Fail(QString("Configuration number %1 is out of range (0..255).")
                 .arg(m_MURIXInfo.wConfigNo));
    int32_t total = AddControlRecord(clear, MURIX_CONTROL_CLEAR, "Clear configuration");

    TSendService* info = Config->AddSendService(m_MURIXHw.nNodeType);
    total = CheckedAdd(total, AddServiceRecords(info, MURIX_REC_CONFIG_INFO));

    // Every bit number from 0 to 255 is tried. A service that yields no bytes, including a number
    // AddServiceRecords has no case for, is removed again, and the removed one is always the last
    // because it was just appended.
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
    total = CheckedAdd(total, AddControlRecord(end, MURIX_CONTROL_END, "End configuration"));

    Config->SetConfigNo(m_MURIXInfo.wConfigNo);
    return total;
}

// A control record is always short form and holds only the command. Value becomes its info text,
// and a null service adds nothing and counts 0 bytes.
int32_t TSymbolsObject::AddControlRecord(TSendService* Service, uint8_t Command,
                                         const QString& Value) {
    if (!Service)
        return 0;
    TSendServiceRecord* record = Service->AddRecord(MURIX_REC_CONTROL);
    config::RecordWriter writer(record->RecordData(), MURIX_REC_CONTROL, MURIX_FORM_SHORT);
    writer.Number(MURIX_CTL_COMMAND, Command);
    record->SetInfo(Value);
    record->SetRecordSize(writer.Size());
    return writer.Size();
}

// Each element of the service becomes one record in Service, labelled for display, and the return
// is the byte total of those records. An unknown service number or empty arrays give 0, and
// BuildSendConfig then drops the service.
int32_t TSymbolsObject::AddServiceRecords(TSendService* Service, int32_t ServiceNumber) {
    if (!Service)
        return 0;
    int32_t bytes = 0;
    // The key picks the builder: the config-info service is built from the header, and every other
    // key names one element.
    auto add = [&](const TElementKey& key, const QString& info) {
        TSendServiceRecord* record = Service->AddRecord(ServiceNumber);
        bytes = CheckedAdd(bytes, key.nService == MURIX_REC_CONFIG_INFO
                                      ? BuildConfigInfoRecord(*record, ServiceNumber)
                                      : BuildElementRecord(*record, key));
        record->SetInfo(info);
    };
    auto recordInfo = [](int32_t number) { return QString::asprintf("Record %d", number); };

    switch (ServiceNumber) {
    case MURIX_REC_SYMBOL:
        for (int32_t i = 0; i < Limit(m_nMaxSyms, m_pSyms.size()); ++i)
            add({MURIX_REC_SYMBOL, i, 0}, recordInfo(i + 1));
        break;
    case MURIX_REC_VARIABLE: {
        // Labels count on across symbols. With 4 variables per symbol, the first variable of the
        // second symbol is labelled "Record 5".
        int32_t number = 0;
        for (int32_t i = 0; i < Limit(m_nMaxSyms, m_pSyms.size()); ++i) {
            const TMURIXSymbol& symbol = Symbol(i);
            for (int32_t j = 0; j < Limit(m_nMaxVars, symbol.pVars.size()); ++j) {
                number = CheckedAdd(number, 1);
                add({MURIX_REC_VARIABLE, i, j}, recordInfo(number));
            }
        }
        break;
    }
    case MURIX_REC_DEFAULT_VALUE:
        for (int32_t i = 0; i < Limit(m_nMaxDefValues, m_pDefValues.size()); ++i)
            add({MURIX_REC_DEFAULT_VALUE, i, 0}, recordInfo(i + 1));
        break;
    case MURIX_REC_FUNC_BLOCK:
        for (int32_t i = 0; i < Limit(m_nMaxFuncValues, m_pFuncValues.size()); ++i)
            add({MURIX_REC_FUNC_BLOCK, i, 0}, recordInfo(i + 1));
        break;
    case MURIX_REC_CONFIG_INFO:
        // The checksum is reset before the header is built, so the record always carries 0 in its
        // checksum field.
        m_MURIXInfo.dwCheckSum = 0;
        add({MURIX_REC_CONFIG_INFO, 0, 0}, "Configuration info");
        break;
    default:
        break;
    }
    return bytes;
}

int32_t TSymbolsObject::BuildConfigInfoRecord(TSendServiceRecord& Record, int32_t ServiceNumber) {
    // This is the same 0..255 bound that BuildSendConfig checks.
    if (m_MURIXInfo.wConfigNo > 255)
        Fail(QString("Configuration number %1 is out of range (0..255).")
                 .arg(m_MURIXInfo.wConfigNo));
    config::RecordWriter writer(Record.RecordData(), static_cast<uint8_t>(ServiceNumber),
                                MURIX_FORM_SHORT);
    writer.Number(MURIX_INFO_CONFIG_NO, m_MURIXInfo.wConfigNo);
    writer.Number(MURIX_INFO_VERSION_MAIN, m_MURIXInfo.bVersionMain);
    writer.Number(MURIX_INFO_VERSION_SUB, m_MURIXInfo.bVersionSub);
    writer.Number(MURIX_INFO_YEAR, YearInCentury(m_MURIXInfo.wFileYear));
    writer.Number(MURIX_INFO_MONTH, m_MURIXInfo.bFileMonth);
    writer.Number(MURIX_INFO_DAY, m_MURIXInfo.bFileDay);
    writer.Number(MURIX_INFO_CHECKSUM, m_MURIXInfo.dwCheckSum);
    // The mask bytes go to consecutive field ids starting at MURIX_INFO_CONFIG_MASK0, one per
    // entry of bConfigMask, in order.
    unsigned mask = MURIX_INFO_CONFIG_MASK0;
    for (uint8_t value : m_MURIXInfo.bConfigMask)
        writer.Number(mask++, value);
    writer.Text(MURIX_INFO_FILE_NAME, m_MURIXInfo.sFileName);
    writer.Text(MURIX_INFO_REMARK, m_MURIXInfo.sRemark);
    writer.Text(MURIX_INFO_NAME, m_MURIXInfo.sName);
    Record.SetRecordSize(writer.Size());
    return writer.Size();
}

int32_t TSymbolsObject::BuildElementRecord(TSendServiceRecord& Record, const TElementKey& Key) {
    const bool longForm = m_fMustSendAsExt;
    const auto service = static_cast<uint8_t>(Key.nService);
    // Default values and function blocks carry no CAN id, so they pick only between the long and
    // the short form, while symbols and variables go through ElementForm.
    const MURIX_RECORD_FORM plainForm = longForm ? MURIX_FORM_LONG : MURIX_FORM_SHORT;

    switch (Key.nService) {
    case MURIX_REC_SYMBOL: {
        const TMURIXSymbol& symbol = Symbol(Key.nIndex);
        // A sensor message (bIsSensor == 1) sends its period and any other sends its time-out; the
        // default sensor messages from New send 300.
        const int32_t cycle = symbol.bIsSensor == 1 ? symbol.nPeriod : symbol.nTimeout;
        if (cycle < 0 || cycle > 65535)
            Fail(QString("The %1 of message \"%2\" (%3 ms) is out of range (0..65535).")
                     .arg(symbol.bIsSensor == 1 ? "cycle time" : "time-out")
                     .arg(symbol.sName)
                     .arg(cycle));
        const uint32_t id = CanIdField(symbol);
        config::RecordWriter writer(Record.RecordData(), service, ElementForm(symbol, longForm));
        writer.Number(MURIX_SYM_KIND, MURIX_ELEMENT_KIND);
        writer.Number(MURIX_SYM_CAN_ID, id);
        writer.Number(MURIX_SYM_DLC, static_cast<uint8_t>(symbol.nDLC));
        writer.Number(MURIX_SYM_CYCLE_TIME, static_cast<uint32_t>(cycle));
        writer.Number(MURIX_SYM_SENSOR, symbol.bIsSensor);
        writer.Number(MURIX_SYM_ENABLED, symbol.fEnabled ? 1 : 0);
        writer.Number(MURIX_SYM_RTR, symbol.fRTR ? 1 : 0);
        writer.Number(MURIX_SYM_ELEMENT_ID, symbol.wId);
        writer.Text(MURIX_SYM_NAME, symbol.sName);
        return Finish(Record, writer);
    }
    case MURIX_REC_VARIABLE: {
        const TMURIXSymbol& symbol = Symbol(Key.nIndex);
        const TMURIXVariable& variable = Variable(Key.nIndex, Key.nSubIndex);
        // Scale goes out as a fixed-point number with 16 fractional bits, so 1.0 becomes 65536 and
        // 0.5 becomes 32768. The offset is only rounded to a whole number.
        const int32_t scale =
            Transmittable(variable.dScale * 65536.0, "scale", variable.dScale, variable.sName);
        const int32_t offset =
            Transmittable(variable.dOffset, "offset", variable.dOffset, variable.sName);
        // C++ division and remainder truncate toward zero, as the module expects.
        const int32_t byteIndex = variable.nStart / 8;
        // For example, nStart 21 gives byte 2 and remainder 5; only the remainder is mirrored for
        // Motorola signals.
        const int32_t bitRemainder = variable.nStart % 8;
        // The record carries a Motorola start in DBC numbering.
        const int32_t bitIndex = variable.nDataFormat == MURIX_FORMAT_MOTOROLA
                                     ? common::MirrorMotorolaStart(bitRemainder)
                                     : bitRemainder;
        const uint32_t id = CanIdField(symbol);

        config::RecordWriter writer(Record.RecordData(), service, ElementForm(symbol, longForm));
        writer.Number(MURIX_VAR_IO_FUNC, variable.bIOFunc);
        writer.Number(MURIX_VAR_IO_NO, variable.bIONo);
        // Signed scale and offset are written as their uint32_t two's-complement bit patterns, so
        // -1 goes out as 0xFFFFFFFF.
        writer.Number(MURIX_VAR_SCALE, static_cast<uint32_t>(scale));
        writer.Number(MURIX_VAR_OFFSET, static_cast<uint32_t>(offset));
        writer.Number(MURIX_VAR_LENGTH, static_cast<uint8_t>(variable.nLength));
        writer.Number(MURIX_VAR_BYTE_INDEX, static_cast<uint8_t>(byteIndex));
        writer.Number(MURIX_VAR_BIT_INDEX, static_cast<uint8_t>(bitIndex));
        writer.Number(MURIX_VAR_DATA_TYPE, static_cast<uint8_t>(variable.nDataType));
        writer.Number(MURIX_VAR_DATA_FORMAT, static_cast<uint8_t>(variable.nDataFormat));
        writer.Number(MURIX_VAR_KIND, MURIX_ELEMENT_KIND);
        writer.Number(MURIX_VAR_CAN_ID, id);
        writer.Number(MURIX_VAR_ELEMENT_ID, variable.wId);
        writer.Text(MURIX_VAR_NAME, variable.sName);
        writer.Text(MURIX_VAR_UNIT, variable.sUnit);
        writer.Number(MURIX_VAR_ENABLED, variable.fEnabled ? 1 : 0);
        return Finish(Record, writer);
    }
    case MURIX_REC_DEFAULT_VALUE: {
        const TMURIXDefaultValue& value = DefaultValue(Key.nIndex);
        config::RecordWriter writer(Record.RecordData(), service, plainForm);
        writer.Number(MURIX_DEF_IO_FUNC, value.bIOFunc);
        writer.Number(MURIX_DEF_IO_NO, value.bIONo);
        // A negative default value goes out as its two's-complement bit pattern.
        writer.Number(MURIX_DEF_VALUE, static_cast<uint32_t>(value.nDefaultValue));
        return Finish(Record, writer);
    }
    case MURIX_REC_FUNC_BLOCK: {
        const TMURIXFuncBlockValue& block = FuncBlockValue(Key.nIndex);
        config::RecordWriter writer(Record.RecordData(), service, plainForm);
        writer.Number(MURIX_FB_FUNC_CODE, block.wFuncCode);
        writer.Number(MURIX_FB_INPUT1_IO_FUNC, block.bInput1IOFunc);
        writer.Number(MURIX_FB_INPUT1_IO_NR, block.bInput1IONr);
        writer.Number(MURIX_FB_INPUT2_IO_FUNC, block.bInput2IOFunc);
        writer.Number(MURIX_FB_INPUT2_IO_NR, block.bInput2IONr);
        writer.Number(MURIX_FB_OUTPUT_IO_FUNC, block.bOutputIOFunc);
        writer.Number(MURIX_FB_OUTPUT_IO_NR, block.bOutputIONr);
        // The six parameters go to consecutive field ids starting at MURIX_FB_PARAM1 as uint32_t
        // bit patterns. The nParam2 default set by New therefore goes out as 0x80010000.
        unsigned param = MURIX_FB_PARAM1;
        for (int32_t value : {block.nParam1, block.nParam2, block.nParam3, block.nParam4,
                              block.nParam5, block.nParam6})
            writer.Number(param++, static_cast<uint32_t>(value));
        writer.Number(MURIX_FB_CYCLE_TIME, block.wCycleTime);
        writer.Number(MURIX_FB_ENABLE, block.bEnable);
        return Finish(Record, writer);
    }
    default:
        // A service without elements: only its number.
        Record.RecordData().fill(0);
        Record.RecordData()[0] = service;
        Record.SetRecordSize(1);
        return 1;
    }
}
