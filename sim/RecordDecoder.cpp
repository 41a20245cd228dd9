/*
 * Turns one received configuration record into entries of a ModuleConfiguration. DecodeRecord
 * finds the layout from the first (service) byte and reads control records in short form. For
 * other records it picks the form from the size and dispatches to a per-kind decoder. Each decoder
 * reads fields through Reader, which hands every lookup to the MURIX table functions. Every path
 * returns a DecodedRecord holding an accepted flag, a reason and a kind. Only accepted element
 * records change the configuration: they are appended, or, for the header, replace it. Control
 * records only report their kind.
 */
#include "sim/RecordDecoder.h"

#include "protocol/MURIXRecords.h"

namespace sim {
namespace {

// Reads the fields of one record at the places the record table gives them.
class Reader {
  public:
    // Holds the caller's buffer and layout without copying, so it must not outlive DecodeRecord's
    // arguments.
    Reader(const uint8_t* data, size_t size, const MURIX_RECORD_LAYOUT* layout,
           MURIX_RECORD_FORM form)
        : m_data(data), m_size(size), m_layout(layout), m_form(form) {}

    uint32_t Number(unsigned field) const {
        return MURIX_GetNumber(m_data, m_size, m_layout, m_form, field);
    }
    // Present in this form?
    bool Has(unsigned field) const {
        size_t offset = 0, width = 0;
        // Offset and width are discarded; only whether the table places the field in this form
        // matters.
        return MURIX_FieldPlace(m_layout, m_form, field, &offset, &width) != 0;
    }
    // A zero-padded 8-bit text field.
    QString Text(unsigned field) const {
        size_t length = 0;
        const uint8_t* text = MURIX_GetText(m_data, m_size, m_layout, m_form, field, &length);
        // Each byte becomes one Latin-1 character; a null result from the table gives an empty
        // string.
        return text ? QString::fromLatin1(reinterpret_cast<const char*>(text),
                                          static_cast<qsizetype>(length))
                    : QString();
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    const MURIX_RECORD_LAYOUT* m_layout;
    MURIX_RECORD_FORM m_form;
};

DecodedRecord Reject(RecordKind kind, const QString& why) {
    // Aggregate order: accepted flag, reason, kind.
    return {false, why, kind};
}
DecodedRecord Accept(RecordKind kind) {
    return {true, QString(), kind};
}

void ReadCanId(const Reader& in, unsigned field, bool wide, uint32_t& id, bool& extended) {
    const uint32_t raw = in.Number(field);
    // In short form the whole raw value is the ID and extended stays false; in other forms the
    // flag bit is split off.
    extended = wide && (raw & MURIX_CAN_ID_EXTENDED) != 0;
    id = wide ? raw & ~MURIX_CAN_ID_EXTENDED : raw;
}

DecodedRecord DecodeSymbol(const Reader& in, MURIX_RECORD_FORM form, ModuleConfiguration& config) {
    // Checked first, so a symbol of an unknown kind adds nothing.
    if (in.Number(MURIX_SYM_KIND) != MURIX_ELEMENT_KIND)
        return Reject(RecordKind::Symbol, "symbol record of an unknown kind");
    SymbolEntry symbol;
    ReadCanId(in, MURIX_SYM_CAN_ID, form != MURIX_FORM_SHORT, symbol.nCanID, symbol.fExtended);
    // Without a DLC field, nDLC keeps -1, which ToJson then omits.
    if (in.Has(MURIX_SYM_DLC))
        symbol.nDLC = static_cast<int>(in.Number(MURIX_SYM_DLC));
    symbol.nCycleTime = static_cast<uint16_t>(in.Number(MURIX_SYM_CYCLE_TIME));
    symbol.bIsSensor = static_cast<uint8_t>(in.Number(MURIX_SYM_SENSOR));
    symbol.fEnabled = in.Number(MURIX_SYM_ENABLED) != 0;
    symbol.fRTR = in.Number(MURIX_SYM_RTR) != 0;
    if (in.Has(MURIX_SYM_ELEMENT_ID))
        symbol.wId = static_cast<int>(in.Number(MURIX_SYM_ELEMENT_ID) & 0xFFFF);
    symbol.sName = in.Text(MURIX_SYM_NAME);
    config.symbols.push_back(symbol);
    return Accept(RecordKind::Symbol);
}

DecodedRecord DecodeVariable(const Reader& in, MURIX_RECORD_FORM form,
                             ModuleConfiguration& config) {
    VariableEntry variable;
    variable.bIOFunc = static_cast<uint8_t>(in.Number(MURIX_VAR_IO_FUNC));
    variable.bIONo = static_cast<uint8_t>(in.Number(MURIX_VAR_IO_NO));
    variable.nScaleRaw = static_cast<int32_t>(in.Number(MURIX_VAR_SCALE));
    variable.nOffset = static_cast<int32_t>(in.Number(MURIX_VAR_OFFSET));
    variable.nLength = static_cast<uint8_t>(in.Number(MURIX_VAR_LENGTH));
    variable.bByteIndex = static_cast<uint8_t>(in.Number(MURIX_VAR_BYTE_INDEX));
    variable.bBitIndex = static_cast<uint8_t>(in.Number(MURIX_VAR_BIT_INDEX));
    variable.nDataType = static_cast<uint8_t>(in.Number(MURIX_VAR_DATA_TYPE));
    variable.nDataFormat = static_cast<uint8_t>(in.Number(MURIX_VAR_DATA_FORMAT));
    // Checked after the numbers are read but before the push, so a rejected variable still leaves
    // the configuration unchanged.
    if (in.Number(MURIX_VAR_KIND) != MURIX_ELEMENT_KIND)
        return Reject(RecordKind::Variable, "variable record of an unknown kind");
    ReadCanId(in, MURIX_VAR_CAN_ID, form != MURIX_FORM_SHORT, variable.nCanID, variable.fExtended);
    if (in.Has(MURIX_VAR_ELEMENT_ID))
        variable.wId = static_cast<int>(in.Number(MURIX_VAR_ELEMENT_ID));
    variable.sName = in.Text(MURIX_VAR_NAME);
    variable.sUnit = in.Text(MURIX_VAR_UNIT);
    variable.fEnabled = in.Number(MURIX_VAR_ENABLED) != 0;
    // The bit index must be 0 to 7 and the length 1 to 64.
    if (variable.bBitIndex > 7 || variable.nLength == 0 || variable.nLength > 64)
        return Reject(RecordKind::Variable,
                      QString("variable \"%1\" with bit index %2 and length %3")
                          .arg(variable.sName)
                          .arg(variable.bBitIndex)
                          .arg(variable.nLength));
    // The signal has to lie within the eight data bytes: Intel counts up
    // from its start bit, Motorola down from its most significant bit.
    const int first = variable.Start();
    // Intel at byte 7, bit 0 with length 16 gives start 56, and 56 + 16 = 72 > 64, so it is
    // rejected. Motorola is tested with its mirrored start.
    if (first + variable.nLength > 64)
        return Reject(RecordKind::Variable,
                      QString("variable \"%1\" does not fit the 64 data bits (byte %2, bit %3, "
                              "length %4)")
                          .arg(variable.sName)
                          .arg(variable.bByteIndex)
                          .arg(variable.bBitIndex)
                          .arg(variable.nLength));
    config.variables.push_back(variable);
    return Accept(RecordKind::Variable);
}

DecodedRecord DecodeConfigInfo(const Reader& in, ModuleConfiguration& config) {
    ConfigHeader header;
    // Stored in a single byte, so higher bits of the field are dropped.
    header.wConfigNo = static_cast<uint8_t>(in.Number(MURIX_INFO_CONFIG_NO));
    header.bVersionMain = static_cast<uint8_t>(in.Number(MURIX_INFO_VERSION_MAIN));
    header.bVersionSub = static_cast<uint8_t>(in.Number(MURIX_INFO_VERSION_SUB));
    header.bFileYear = static_cast<uint8_t>(in.Number(MURIX_INFO_YEAR));
    header.bFileMonth = static_cast<uint8_t>(in.Number(MURIX_INFO_MONTH));
    header.bFileDay = static_cast<uint8_t>(in.Number(MURIX_INFO_DAY));
    header.dwCheckSum = in.Number(MURIX_INFO_CHECKSUM);
    // The eight mask bytes are read from consecutive field numbers starting at MASK0.
    unsigned field = MURIX_INFO_CONFIG_MASK0;
    for (uint8_t& mask : header.bConfigMask)
        mask = static_cast<uint8_t>(in.Number(field++));
    header.sFileName = in.Text(MURIX_INFO_FILE_NAME);
    header.sRemark = in.Text(MURIX_INFO_REMARK);
    header.sName = in.Text(MURIX_INFO_NAME);
    // A later info record replaces the earlier header without any check.
    config.header = header;
    config.fHasHeader = true;
    return Accept(RecordKind::Header);
}

DecodedRecord DecodeDefaultValue(const Reader& in, ModuleConfiguration& config) {
    DefaultValueEntry value;
    value.bIOFunc = static_cast<uint8_t>(in.Number(MURIX_DEF_IO_FUNC));
    value.bIONo = static_cast<uint8_t>(in.Number(MURIX_DEF_IO_NO));
    value.nDefaultValue = static_cast<int32_t>(in.Number(MURIX_DEF_VALUE));
    config.defaultValues.push_back(value);
    return Accept(RecordKind::DefaultValue);
}

DecodedRecord DecodeFuncBlock(const Reader& in, ModuleConfiguration& config) {
    FuncBlockEntry block;
    block.wFuncCode = static_cast<uint16_t>(in.Number(MURIX_FB_FUNC_CODE));
    block.bInput1IOFunc = static_cast<uint8_t>(in.Number(MURIX_FB_INPUT1_IO_FUNC));
    block.bInput1IONr = static_cast<uint8_t>(in.Number(MURIX_FB_INPUT1_IO_NR));
    block.bInput2IOFunc = static_cast<uint8_t>(in.Number(MURIX_FB_INPUT2_IO_FUNC));
    block.bInput2IONr = static_cast<uint8_t>(in.Number(MURIX_FB_INPUT2_IO_NR));
    block.bOutputIOFunc = static_cast<uint8_t>(in.Number(MURIX_FB_OUTPUT_IO_FUNC));
    block.bOutputIONr = static_cast<uint8_t>(in.Number(MURIX_FB_OUTPUT_IO_NR));
    unsigned field = MURIX_FB_PARAM1;
    // The six parameters are read from consecutive field numbers starting at PARAM1.
    for (int32_t* param : {&block.nParam1, &block.nParam2, &block.nParam3, &block.nParam4,
                           &block.nParam5, &block.nParam6})
        *param = static_cast<int32_t>(in.Number(field++));
    block.wCycleTime = static_cast<uint16_t>(in.Number(MURIX_FB_CYCLE_TIME));
    block.bEnable = static_cast<uint8_t>(in.Number(MURIX_FB_ENABLE));
    config.funcBlocks.push_back(block);
    return Accept(RecordKind::FuncBlock);
}

// Any service not listed, configuration info among them, maps to Header. The result only labels
// rejections; each accepted record names its own kind.
RecordKind KindOf(uint8_t service) {
    switch (service) {
    case MURIX_REC_SYMBOL:
        return RecordKind::Symbol;
    case MURIX_REC_VARIABLE:
        return RecordKind::Variable;
    case MURIX_REC_DEFAULT_VALUE:
        return RecordKind::DefaultValue;
    case MURIX_REC_FUNC_BLOCK:
        return RecordKind::FuncBlock;
    case MURIX_REC_CONTROL:
        return RecordKind::ClearConfiguration;
    default:
        return RecordKind::Header;
    }
}

} // namespace

QString RecordKindName(RecordKind kind) {
    switch (kind) {
    case RecordKind::ClearConfiguration:
        return "clear configuration";
    case RecordKind::EndConfiguration:
        return "end configuration";
    case RecordKind::Header:
        return "configuration info";
    case RecordKind::Symbol:
        return "symbol";
    case RecordKind::Variable:
        return "variable";
    case RecordKind::DefaultValue:
        return "default value";
    case RecordKind::FuncBlock:
        return "function block";
    }
    // Reached only for a value outside the listed enumerators.
    return "record";
}

DecodedRecord DecodeRecord(const uint8_t* data, size_t size, bool longForm,
                           ModuleConfiguration& config) {
    // Checked before data[0] is read.
    if (size == 0 || data == nullptr)
        return Reject(RecordKind::Header, "empty record");
    const MURIX_RECORD_LAYOUT* layout = MURIX_RecordLayout(data[0]);
    // Services without a table layout are rejected here, before any field is read.
    if (!layout)
        return Reject(RecordKind::Header, QString("unknown record service %1").arg(data[0]));
    const RecordKind kind = KindOf(data[0]);

    if (data[0] == MURIX_REC_CONTROL) {
        // A short command always arrives as six bytes; only two are the record.
        if (size < MURIX_RecordSize(layout, MURIX_FORM_SHORT))
            return Reject(kind, "control record too short");
        const Reader in(data, size, layout, MURIX_FORM_SHORT);
        const uint32_t command = in.Number(MURIX_CTL_COMMAND);
        if (command == MURIX_CONTROL_CLEAR)
            return Accept(RecordKind::ClearConfiguration);
        if (command == MURIX_CONTROL_END)
            return Accept(RecordKind::EndConfiguration);
        return Reject(kind, QString("unknown control command %1").arg(command));
    }

    // The size chooses the form, with longForm passed along. A negative result means no form has
    // this size, giving for example "symbol record of 7 bytes".
    const int form = MURIX_RecordFormOfSize(layout, size, longForm ? 1 : 0);
    if (form < 0)
        return Reject(kind, QString("%1 record of %2 bytes").arg(RecordKindName(kind)).arg(size));
    const auto recordForm = static_cast<MURIX_RECORD_FORM>(form);
    const Reader in(data, size, layout, recordForm);
    switch (data[0]) {
    case MURIX_REC_CONFIG_INFO:
        return DecodeConfigInfo(in, config);
    case MURIX_REC_SYMBOL:
        return DecodeSymbol(in, recordForm, config);
    case MURIX_REC_VARIABLE:
        return DecodeVariable(in, recordForm, config);
    case MURIX_REC_DEFAULT_VALUE:
        return DecodeDefaultValue(in, config);
    case MURIX_REC_FUNC_BLOCK:
        return DecodeFuncBlock(in, config);
    default:
        // A service that has a layout but no decoder here is rejected.
        return Reject(kind, QString("record service %1 without a decoder").arg(data[0]));
    }
}

} // namespace sim
