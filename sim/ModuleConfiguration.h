#pragma once
// What a simulated module holds after a configuration transfer: the decoded
// contents of every record, in the order they arrived.

#include "common/MotorolaBits.h"
#include "protocol/MURIXRecords.h"
#include "records/SymbolRecords.h"

#include <QJsonObject>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace sim {

struct ConfigHeader {
    uint8_t wConfigNo = 0;
    uint8_t bVersionMain = 0;
    uint8_t bVersionSub = 0;
    uint8_t bFileYear = 0; // within the century
    uint8_t bFileMonth = 0;
    uint8_t bFileDay = 0;
    uint32_t dwCheckSum = 0;
    std::array<uint8_t, 8> bConfigMask{};
    QString sFileName;
    QString sRemark;
    QString sName;
};

struct SymbolEntry {
    uint32_t nCanID = 0; // without the 29-bit flag
    bool fExtended = false;
    int nDLC = -1; // -1: not carried (short form)
    uint16_t nCycleTime = 0;
    uint8_t bIsSensor = 0;
    bool fEnabled = false;
    bool fRTR = false;
    int wId = -1; // -1: not carried
    QString sName;
};

struct VariableEntry {
    uint8_t bIOFunc = 0;
    uint8_t bIONo = 0;
    int32_t nScaleRaw = 0; // scale × 65536
    int32_t nOffset = 0;
    uint8_t nLength = 0;
    uint8_t bByteIndex = 0;
    uint8_t bBitIndex = 0;
    uint8_t nDataType = 0;
    uint8_t nDataFormat = 0;
    uint32_t nCanID = 0;
    bool fExtended = false;
    int wId = -1;
    QString sName;
    QString sUnit;
    bool fEnabled = false;

    double Scale() const { return nScaleRaw / 65536.0; }
    // Start bit as the configuration keeps it: the record carries a Motorola
    // start in DBC numbering.
    int Start() const {
        const int start = bByteIndex * 8 + bBitIndex;
        return nDataFormat == MURIX_FORMAT_MOTOROLA ? common::MirrorMotorolaStart(start) : start;
    }
};

// Default values and function blocks arrive as the program holds them.
using DefaultValueEntry = TMURIXDefaultValue;
using FuncBlockEntry = TMURIXFuncBlockValue;

struct ModuleConfiguration {
    bool fHasHeader = false;
    ConfigHeader header;
    std::vector<SymbolEntry> symbols;
    std::vector<VariableEntry> variables;
    std::vector<DefaultValueEntry> defaultValues;
    std::vector<FuncBlockEntry> funcBlocks;

    QJsonObject ToJson() const;
    QString ToText() const;
};

} // namespace sim
