/*
 * Plain element records that the configuration program builds and edits. Every field starts at
 * zero, false or empty. Symbols own their variables through a vector of unique_ptr, and the other
 * element lists own their entries the same way. TLinkTemp only points into those lists. The
 * simulator reuses the default-value and function-block records as its decoded entries.
 */
#pragma once
// The element records of a module configuration: module type, header,
// messages ("symbols"), signals ("variables"), default values and function
// blocks.

#include <QString>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

// Set of bytes 0..255, bit n = element n.
using TSetOfBytes = std::bitset<256>;

struct TMURIXHardware {
    QString sName;
    int32_t nNodeType = 0;
    uint16_t wAccessMask = 0;
    uint16_t wAccessCode = 0;
    TSetOfBytes MURIXServices;
};

struct TMURIXConfigInfo {
    QString sName;
    QString sFileName;
    QString sRemark;
    uint16_t wConfigNo = 0;
    uint8_t bVersionMain = 0;
    uint8_t bVersionSub = 0;
    uint16_t wFileYear = 0;
    uint8_t bFileMonth = 0;
    uint8_t bFileDay = 0;
    uint32_t dwCheckSum = 0;
    // Eight mask bytes; the simulator's ConfigHeader keeps the same eight and fills them one field
    // at a time.
    std::array<uint8_t, 8> bConfigMask{};
};

struct TMURIXVariable {
    QString sNo;
    QString sName;
    QString sUnit;
    int32_t nStart = 0;
    int32_t nLength = 0;
    int32_t nDataType = 0;   // 0 unsigned, 1 signed
    int32_t nDataFormat = 0; // 0 Intel, 1 Motorola
    bool fEnabled = false;
    double dScale = 0.0;
    double dOffset = 0.0;
    uint8_t bIOFunc = 0;
    uint8_t bIONo = 0;
    uint16_t wId = 0;
};

using TMURIXVariables = std::vector<std::unique_ptr<TMURIXVariable>>;

struct TMURIXSymbol {
    QString sName;
    int32_t nCanID = 0;
    int32_t nDLC = 0;
    bool fEnabled = false;
    bool fExtended = false;
    bool fRTR = false;
    int32_t nPeriod = 0;
    int32_t nTimeout = 0;
    uint8_t bIsSensor = 0; // 1: nPeriod is transmitted, otherwise nTimeout
    uint16_t wId = 0;
    // The symbol owns these variables, so destroying or erasing the symbol destroys them too.
    TMURIXVariables pVars;
};

using TMURIXSymbols = std::vector<std::unique_ptr<TMURIXSymbol>>;

enum class TDefaultValueType { dvtNone, dvtBaud, dvtUserBaud };

// Used unchanged as the simulator's DefaultValueEntry. The decoder and ToJson never touch eType,
// so a received value keeps dvtNone.
struct TMURIXDefaultValue {
    uint8_t bIOFunc = 0;
    uint8_t bIONo = 0;
    int32_t nDefaultValue = 0;
    TDefaultValueType eType = TDefaultValueType::dvtNone;
};

using TMURIXDefaultValues = std::vector<std::unique_ptr<TMURIXDefaultValue>>;

// Used unchanged as the simulator's FuncBlockEntry; ToJson writes its fields under these same
// names.
struct TMURIXFuncBlockValue {
    uint16_t wFuncCode = 0;
    uint8_t bInput1IOFunc = 0;
    uint8_t bInput1IONr = 0;
    uint8_t bInput2IOFunc = 0;
    uint8_t bInput2IONr = 0;
    uint8_t bOutputIOFunc = 0;
    uint8_t bOutputIONr = 0;
    int32_t nParam1 = 0;
    int32_t nParam2 = 0;
    int32_t nParam3 = 0;
    int32_t nParam4 = 0;
    int32_t nParam5 = 0;
    int32_t nParam6 = 0;
    uint16_t wCycleTime = 0;
    uint8_t bEnable = 0;
};

using TMURIXFuncBlockValues = std::vector<std::unique_ptr<TMURIXFuncBlockValue>>;

// A grid row's reference to one channel; owns neither.
struct TLinkTemp {
    // These pointers stay valid only while the owning symbol list and the symbol's pVars still
    // hold the elements.
    TMURIXSymbol* pSym = nullptr;
    TMURIXVariable* pVar = nullptr;
};
