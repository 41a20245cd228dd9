/*
 * Builds and resets the in-memory module configuration. The constructor checks the four element
 * counts, fills the hardware and header fields, creates that many symbols, variables, default
 * values and function blocks with fresh ids, and then calls New to load default contents. Elements
 * are owned through unique_ptr lists whose sizes the constructor fixes; New and the accessors only
 * index into them, with range checks. The module bit rate lives in the default-value list, where
 * TargetBitrate and SetTargetBitrate find it by entry type rather than by position.
 */
#include "config/SymbolsObject.h"

#include "common/ListIndex.h"
#include "config/BitrateCodes.h"

#include <QDate>
#include <algorithm>
#include <stdexcept>

namespace {

struct DefaultSymbol {
    const char* name;
    int32_t canId;
};

constexpr DefaultSymbol kDefaultSymbols[] = {
    {"Temperature1", 0x100},
    {"Temperature2", 0x101},
    {"RefTemperature", 0x102},
};

struct DefaultVariable {
    const char* no;
    const char* name;
    int32_t start;
    uint8_t ioNo;
};

// The table is indexed [symbol][variable], and New reads at most 3 symbols and 4 variables of it.
// Starts 0, 16, 32 and 48, with the 16-bit length New sets, fill the 8 data bytes New gives each
// message.
constexpr DefaultVariable kDefaultVariables[3][4] = {
    {{"1A", "Temperature1A", 0, 0},
     {"1B", "Temperature1B", 16, 1},
     {"2A", "Temperature2A", 32, 2},
     {"2B", "Temperature2B", 48, 3}},
    {{"3A", "Temperature3A", 0, 4},
     {"3B", "Temperature3B", 16, 5},
     {"4A", "Temperature4A", 32, 6},
     {"4B", "Temperature4B", 48, 7}},
    {{"1", "RefTemperature1", 0, 16},
     {"2", "RefTemperature2", 16, 17},
     {"3", "RefTemperature3", 32, 18},
     {"4", "RefTemperature4", 48, 19}},
};

constexpr uint8_t kTemperatureIOFunc = 145;
constexpr uint8_t kBitrateIOFunc = 112;
// Holds one output number per function block; New fills at most 8 blocks, matching this table.
constexpr uint8_t kOutputIONr[8] = {30, 31, 62, 63, 94, 95, 126, 127};

// Replaces the list with count fresh default-constructed elements; a count of 0 or less leaves it
// empty.
template <typename T> void MakeElements(std::vector<std::unique_ptr<T>>& list, int32_t count) {
    list.clear();
    for (int32_t i = 0; i < count; ++i)
        list.push_back(std::make_unique<T>());
}

void CheckCount(int32_t count) {
    if (count < 0)
        throw std::invalid_argument("Negative element count: " + std::to_string(count));
}

} // namespace

TSymbolsObject::TSymbolsObject(int32_t MaxSymbols, int32_t MaxVariable, int32_t MaxDefaultValues,
                               int32_t MaxFuncBlockValues) {
    // All four counts are checked before any member is filled, so a negative count throws with
    // nothing built.
    for (int32_t count : {MaxSymbols, MaxVariable, MaxDefaultValues, MaxFuncBlockValues})
        CheckCount(count);

    m_MURIXHw.sName = "RAVIK-Riridurozovu1 CAN";
    m_MURIXHw.nNodeType = 24;
    m_MURIXHw.wAccessMask = 0xFFFF;
    m_MURIXHw.wAccessCode = 0xD9F2;
    for (int service : {1, 2, 4, 7})
        m_MURIXHw.MURIXServices.set(static_cast<size_t>(service));

    m_MURIXInfo.wConfigNo = 0;
    m_MURIXInfo.bVersionMain = 1;
    m_MURIXInfo.bVersionSub = 0;
    m_MURIXInfo.sName = "Config1";
    m_MURIXInfo.sRemark = "Configured with TARVO-RAVIK TC";
    const QDate today = QDate::currentDate();
    m_MURIXInfo.wFileYear = static_cast<uint16_t>(today.year());
    m_MURIXInfo.bFileMonth = static_cast<uint8_t>(today.month());
    m_MURIXInfo.bFileDay = static_cast<uint8_t>(today.day());

    // Ids are handed out one by one over what exists so far, so every element
    // gets the smallest free one.
    for (int32_t i = 0; i < MaxSymbols; ++i) {
        // The id is taken before the new symbol is appended, so the search sees only earlier
        // symbols, and symbols get 0, 64, 128 and so on.
        const uint16_t symbolId = NextSymbolId();
        m_pSyms.push_back(std::make_unique<TMURIXSymbol>());
        TMURIXSymbol& symbol = *m_pSyms.back();
        symbol.wId = symbolId;
        for (int32_t j = 0; j < MaxVariable; ++j) {
            // Each symbol's own list is searched, so the variables of every symbol get 0xFFC0,
            // 0xFFC1 and onward again.
            const uint16_t variableId = NextVariableId(symbol);
            symbol.pVars.push_back(std::make_unique<TMURIXVariable>());
            symbol.pVars.back()->wId = variableId;
        }
    }
    // The limits must be stored before New runs, since New reads them to know how many elements to
    // fill.
    m_nMaxSyms = MaxSymbols;
    m_nMaxVars = MaxVariable;
    m_fMustSendAsExt = false;

    MakeElements(m_pDefValues, MaxDefaultValues);
    m_nMaxDefValues = MaxDefaultValues;
    MakeElements(m_pFuncValues, MaxFuncBlockValues);
    m_nMaxFuncValues = MaxFuncBlockValues;

    New();
}

TSymbolsObject::~TSymbolsObject() = default;

// Tries the multiples of 64 from 0 to 65472 and returns the first one no symbol uses. When all
// 1024 are taken it returns 0.
uint16_t TSymbolsObject::NextSymbolId() const {
    for (uint32_t i = 0; i < 1024; ++i) {
        const uint16_t id = static_cast<uint16_t>(64 * i);
        const bool taken = std::any_of(m_pSyms.begin(), m_pSyms.end(),
                                       [id](const auto& s) { return s && s->wId == id; });
        if (!taken)
            return id;
    }
    return 0;
}

// Only the low six bits of existing ids are compared, so the result is 0xFFC0 plus the smallest
// unused low value. With all 64 taken it returns 0.
uint16_t TSymbolsObject::NextVariableId(const TMURIXSymbol& Symbol) {
    for (uint16_t k = 0; k < 64; ++k) {
        const bool taken = std::any_of(Symbol.pVars.begin(), Symbol.pVars.end(),
                                       [k](const auto& v) { return v && (v->wId & 0x3F) == k; });
        if (!taken)
            return static_cast<uint16_t>(0xFFC0 + k);
    }
    return 0;
}

void TSymbolsObject::New() {
    // Only the first three symbols with four variables each, the first default value and up to
    // eight function blocks are set; any further elements keep what they held.
    const int32_t symbolCount = std::min<int32_t>(m_nMaxSyms, 3);
    for (int32_t i = 0; i < symbolCount; ++i) {
        TMURIXSymbol& symbol = Symbol(i);
        symbol.sName = kDefaultSymbols[i].name;
        symbol.nCanID = kDefaultSymbols[i].canId;
        symbol.nDLC = 8;
        symbol.fEnabled = true;
        symbol.fExtended = false;
        symbol.fRTR = false;
        symbol.nPeriod = 300;
        symbol.bIsSensor = 1;
        symbol.nTimeout = 0;

        const int32_t variableCount = std::min<int32_t>(m_nMaxVars, 4);
        for (int32_t j = 0; j < variableCount; ++j) {
            TMURIXVariable& variable = Variable(i, j);
            const DefaultVariable& def = kDefaultVariables[i][j];
            variable.sNo = def.no;
            variable.sName = def.name;
            variable.sUnit.clear();
            variable.nStart = def.start;
            variable.nLength = 16;
            variable.nDataType = 1;
            variable.nDataFormat = 0;
            variable.fEnabled = true;
            variable.dScale = 1.0;
            variable.dOffset = 0.0;
            variable.bIOFunc = kTemperatureIOFunc;
            variable.bIONo = def.ioNo;
        }
    }

    if (m_nMaxDefValues > 0) {
        TMURIXDefaultValue& bitrate = DefaultValue(0);
        bitrate.bIOFunc = kBitrateIOFunc;
        // The bit rate is stored as a standard code with nDefaultValue 1, the same form
        // SetTargetBitrate uses for standard rates.
        bitrate.bIONo = config::BitrateToCode(0x001C);
        bitrate.nDefaultValue = 1;
        bitrate.eType = TDefaultValueType::dvtBaud;
    }

    const int32_t blockCount = std::min<int32_t>(m_nMaxFuncValues, 8);
    for (int32_t i = 0; i < blockCount; ++i) {
        TMURIXFuncBlockValue& block = FuncBlockValue(i);
        // Assigning TMURIXFuncBlockValue{} first gives the fields not set below, such as nParam3
        // to nParam6, that object's values.
        block = TMURIXFuncBlockValue{};
        block.wFuncCode = 0x0060;
        block.bEnable = 1;
        block.bInput1IOFunc = kTemperatureIOFunc;
        block.bInput1IONr = static_cast<uint8_t>(i);
        block.bInput2IOFunc = 240;
        block.bInput2IONr = 0;
        block.bOutputIOFunc = 0;
        block.bOutputIONr = kOutputIONr[i];
        block.nParam1 = 0x00640000;
        // The unsigned literal is cast so its bit pattern lands in the int32_t field;
        // BuildElementRecord sends the same pattern back out as uint32_t.
        block.nParam2 = static_cast<int32_t>(0x80010000u);
        block.wCycleTime = 500;
    }
}

TMURIXSymbol& TSymbolsObject::Symbol(int32_t Index) const {
    return *common::CheckedAt(m_pSyms, Index);
}

// The symbol index is checked before the variable index.
TMURIXVariable& TSymbolsObject::Variable(int32_t SymbolIndex, int32_t VariableIndex) const {
    return *common::CheckedAt(Symbol(SymbolIndex).pVars, VariableIndex);
}

TMURIXDefaultValue& TSymbolsObject::DefaultValue(int32_t Index) const {
    return *common::CheckedAt(m_pDefValues, Index);
}

TMURIXFuncBlockValue& TSymbolsObject::FuncBlockValue(int32_t Index) const {
    return *common::CheckedAt(m_pFuncValues, Index);
}

// The first entry of type dvtBaud or dvtUserBaud decides. A standard code is turned back into its
// bus-timing value, and a user rate is the low 16 bits of nDefaultValue. Without such an entry the
// result is 0.
uint16_t TSymbolsObject::TargetBitrate() const {
    for (const auto& value : m_pDefValues) {
        if (value->eType == TDefaultValueType::dvtBaud)
            return config::CodeToBitrate(value->bIONo);
        if (value->eType == TDefaultValueType::dvtUserBaud)
            return static_cast<uint16_t>(value->nDefaultValue & 0xFFFF);
    }
    return 0;
}

// Rewrites the first entry not of type dvtNone, whatever its type, and stops; if every entry is
// dvtNone nothing changes. A nonstandard rate is stored as kCustomBitrateCode with the raw value
// in nDefaultValue, which TargetBitrate reads back.
void TSymbolsObject::SetTargetBitrate(uint16_t Value) {
    for (auto& value : m_pDefValues) {
        if (value->eType == TDefaultValueType::dvtNone)
            continue;
        if (config::IsStandardBitrate(Value)) {
            value->bIONo = config::BitrateToCode(Value);
            value->nDefaultValue = 1;
            value->eType = TDefaultValueType::dvtBaud;
        } else {
            value->bIONo = config::kCustomBitrateCode;
            value->nDefaultValue = Value;
            value->eType = TDefaultValueType::dvtUserBaud;
        }
        return;
    }
}

bool TSymbolsObject::UseExtendedSymbols() const {
    // Only symbols within m_nMaxSyms count, even if the list holds more.
    const size_t count = std::min<size_t>(m_pSyms.size(), static_cast<size_t>(m_nMaxSyms));
    return std::any_of(m_pSyms.begin(), m_pSyms.begin() + static_cast<ptrdiff_t>(count),
                       [](const auto& s) { return s->fExtended; });
}

bool TSymbolsObject::UseCustomBitrate() const {
    return !config::IsStandardBitrate(TargetBitrate());
}
