#include "sim/RecordDecoder.h"

namespace sim {
namespace {

// Reads big-endian fields; running past the end marks the reader bad.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : Fail(); }
    uint16_t Word() {
        const uint16_t high = Byte();
        return static_cast<uint16_t>(high << 8 | Byte());
    }
    uint32_t DWord() {
        const uint32_t high = Word();
        return high << 16 | Word();
    }
    // A zero-padded 8-bit text field.
    QString Text(size_t fieldSize) {
        QString text;
        bool ended = false;
        for (size_t i = 0; i < fieldSize; ++i) {
            const uint8_t c = Byte();
            ended = ended || c == 0;
            if (!ended)
                text += QChar(c);
        }
        return text;
    }
    bool good() const { return !m_bad; }
    size_t position() const { return m_pos; }

  private:
    uint8_t Fail() {
        m_bad = true;
        return 0;
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_bad = false;
};

DecodedRecord Reject(RecordKind kind, const QString& why) {
    return {false, why, kind};
}
DecodedRecord Accept(RecordKind kind) {
    return {true, QString(), kind};
}

void ReadCanId(Reader& in, bool wide, uint32_t& id, bool& extended) {
    if (wide) {
        const uint32_t raw = in.DWord();
        extended = (raw & 0x80000000u) != 0;
        id = raw & 0x7FFFFFFFu;
    } else {
        id = in.Word();
        extended = false;
    }
}

DecodedRecord DecodeSymbol(const uint8_t* data, size_t size, bool longForm,
                           ModuleConfiguration& config) {
    const size_t expected = longForm ? 41 : 34;
    const bool wide = longForm || size == 36;
    if (size != expected && !(!longForm && size == 36))
        return Reject(RecordKind::Symbol, QString("symbol record of %1 bytes").arg(size));
    Reader in(data, size);
    in.Byte();
    SymbolEntry symbol;
    if (in.Byte() != 1)
        return Reject(RecordKind::Symbol, "symbol record of an unknown kind");
    ReadCanId(in, wide, symbol.nCanID, symbol.fExtended);
    if (longForm)
        symbol.nDLC = in.Byte();
    symbol.nCycleTime = in.Word();
    symbol.bIsSensor = in.Byte();
    symbol.fEnabled = in.Byte() != 0;
    symbol.fRTR = in.Byte() != 0;
    if (longForm)
        symbol.wId = static_cast<int>(in.DWord() & 0xFFFF);
    symbol.sName = in.Text(25);
    if (!in.good())
        return Reject(RecordKind::Symbol, "symbol record too short");
    config.symbols.push_back(symbol);
    return Accept(RecordKind::Symbol);
}

DecodedRecord DecodeVariable(const uint8_t* data, size_t size, bool longForm,
                             ModuleConfiguration& config) {
    const size_t expected = longForm ? 58 : 54;
    const bool wide = longForm || size == 56;
    if (size != expected && !(!longForm && size == 56))
        return Reject(RecordKind::Variable, QString("variable record of %1 bytes").arg(size));
    Reader in(data, size);
    in.Byte();
    VariableEntry variable;
    variable.bIOFunc = in.Byte();
    variable.bIONo = in.Byte();
    variable.nScaleRaw = static_cast<int32_t>(in.DWord());
    variable.nOffset = static_cast<int32_t>(in.DWord());
    variable.nLength = in.Byte();
    variable.bByteIndex = in.Byte();
    variable.bBitIndex = in.Byte();
    variable.nDataType = in.Byte();
    variable.nDataFormat = in.Byte();
    if (in.Byte() != 1)
        return Reject(RecordKind::Variable, "variable record of an unknown kind");
    ReadCanId(in, wide, variable.nCanID, variable.fExtended);
    if (longForm)
        variable.wId = in.Word();
    variable.sName = in.Text(25);
    variable.sUnit = in.Text(9);
    variable.fEnabled = in.Byte() != 0;
    if (!in.good())
        return Reject(RecordKind::Variable, "variable record too short");
    if (variable.bBitIndex > 7 || variable.nLength == 0 || variable.nLength > 64)
        return Reject(RecordKind::Variable,
                      QString("variable \"%1\" with bit index %2 and length %3")
                          .arg(variable.sName)
                          .arg(variable.bBitIndex)
                          .arg(variable.nLength));
    // The signal has to lie within the eight data bytes: Intel counts up
    // from its start bit, Motorola down from its most significant bit.
    const int first = variable.nDataFormat == 1 ? variable.bByteIndex * 8 + (7 - variable.bBitIndex)
                                                : variable.bByteIndex * 8 + variable.bBitIndex;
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
    return "record";
}

DecodedRecord DecodeRecord(const uint8_t* data, size_t size, bool longForm,
                           ModuleConfiguration& config) {
    if (size == 0 || data == nullptr)
        return Reject(RecordKind::Header, "empty record");

    switch (data[0]) {
    case 0xF0: {
        // A short command always arrives as six bytes; only two are the record.
        if (size < 2)
            return Reject(RecordKind::ClearConfiguration, "control record too short");
        if (data[1] == 1)
            return Accept(RecordKind::ClearConfiguration);
        if (data[1] == 2)
            return Accept(RecordKind::EndConfiguration);
        return Reject(RecordKind::ClearConfiguration,
                      QString("unknown control command %1").arg(data[1]));
    }
    case 127: {
        if (size != 142)
            return Reject(RecordKind::Header, QString("configuration info of %1 bytes").arg(size));
        Reader in(data, size);
        in.Byte();
        ConfigHeader header;
        header.wConfigNo = in.Byte();
        header.bVersionMain = in.Byte();
        header.bVersionSub = in.Byte();
        header.bFileYear = in.Byte();
        header.bFileMonth = in.Byte();
        header.bFileDay = in.Byte();
        header.dwCheckSum = in.DWord();
        for (uint8_t& mask : header.bConfigMask)
            mask = in.Byte();
        header.sFileName = in.Text(41);
        header.sRemark = in.Text(41);
        header.sName = in.Text(41);
        config.header = header;
        config.fHasHeader = true;
        return Accept(RecordKind::Header);
    }
    case 1:
        return DecodeSymbol(data, size, longForm, config);
    case 2:
        return DecodeVariable(data, size, longForm, config);
    case 4: {
        if (size != 7)
            return Reject(RecordKind::DefaultValue, QString("default value of %1 bytes").arg(size));
        Reader in(data, size);
        in.Byte();
        DefaultValueEntry value;
        value.bIOFunc = in.Byte();
        value.bIONo = in.Byte();
        value.nDefaultValue = static_cast<int32_t>(in.DWord());
        config.defaultValues.push_back(value);
        return Accept(RecordKind::DefaultValue);
    }
    case 7: {
        if (size != 36)
            return Reject(RecordKind::FuncBlock, QString("function block of %1 bytes").arg(size));
        Reader in(data, size);
        in.Byte();
        FuncBlockEntry block;
        block.wFuncCode = in.Word();
        block.bInput1IOFunc = in.Byte();
        block.bInput1IONr = in.Byte();
        block.bInput2IOFunc = in.Byte();
        block.bInput2IONr = in.Byte();
        block.bOutputIOFunc = in.Byte();
        block.bOutputIONr = in.Byte();
        for (int32_t* param : {&block.nParam1, &block.nParam2, &block.nParam3, &block.nParam4,
                               &block.nParam5, &block.nParam6})
            *param = static_cast<int32_t>(in.DWord());
        block.wCycleTime = in.Word();
        block.bEnable = in.Byte();
        config.funcBlocks.push_back(block);
        return Accept(RecordKind::FuncBlock);
    }
    default:
        return Reject(RecordKind::Header, QString("unknown record service %1").arg(data[0]));
    }
}

} // namespace sim
