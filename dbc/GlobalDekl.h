#pragma once
// The in-memory form of a DBC file: messages, signals, multiplexing, value
// tables, and the nodes with their links.

#include <QString>
#include <QVariant>
#include <cstdint>
#include <vector>

namespace dbc {

enum TDirection : uint8_t { xfNone, xfSend, xfReceive, xfBidirectional };

// DBC value types 1 and 2 map to dtFloat and dtDouble.
enum TDataType : uint8_t { dtNone, dtFloat, dtDouble };

// Makes room for one more item, growing by half rather than doubling: the
// long lists of a document stay near their size while it is read.
template <typename T> void ReserveOneMore(std::vector<T>& list) {
    if (list.size() == list.capacity())
        list.reserve(list.size() + list.size() / 2 + 4);
}

struct TEnumValue {
    int32_t nOrdinal = 0;
    QString sValue;
};
using TEnumValues = std::vector<TEnumValue>;

struct TEnumLink {
    QString sEnumName;
    TEnumValues Values;
};
using TEnumLinks = std::vector<TEnumLink>;

// Motorola start bits are stored mirrored within their byte (counted from the
// most significant bit of byte 0); the mapping is its own inverse. Floor
// division keeps it so for negative bits too, so a copy reads back the same.
inline int32_t MirrorMotorolaStart(int32_t s) {
    const int64_t byte = s >= 0 ? s / 8 : -((-static_cast<int64_t>(s) + 7) / 8);
    const int64_t bit = s - 8 * byte;
    return static_cast<int32_t>(8 * byte + 7 - bit);
}

// The small members come last, so that a document of many signals takes
// no padding between them.
struct TVariable {
    QString sName;
    QString sUnit;
    QString sComment;
    QString sEnumName;
    QVariant oDefaultValue; // start value; empty when none
    double dFactor = 0.0;
    double dOffset = 0.0;
    double dMin = 0.0;
    double dMax = 0.0;
    // Intel: the DBC start bit. Motorola: the DBC start bit mirrored within
    // its byte (counted from the most significant bit of byte 0).
    int32_t nStart = 0;
    int32_t nLength = 0;
    bool fSigned = false;
    bool fMotorola = false;
    TDataType dDataType = dtNone;
};
using TVariables = std::vector<TVariable>;

struct TMultiplexer {
    int32_t nValue = 0;
    QString sName;
    TVariables Vars;
};
using TMultiplexers = std::vector<TMultiplexer>;

struct TMuxObject {
    QString sName; // "<Empty>" when the message has no multiplexor
    QString sComment;
    int32_t nSendPeriod = 0;
    int32_t nStart = 0;  // stored form, -1 when none
    int32_t nLength = 0; // -1 when none
    bool fMotorola = false;
    bool fIsMux = false;
    TMultiplexers Muxs;
    TVariables GlVars;
    QString sEnumName;
};

struct TSymbol {
    QString sName;
    QString sComment;
    int64_t nCanID = 0; // without any flag bit
    int32_t nDLC = 0;
    TDirection XferDirection = xfNone;
    bool fExtended = false;
    bool fSelected = false;
    TMuxObject Mux;
};
using TSymbols = std::vector<TSymbol>;

struct TSymObject {
    TSymbols GlSyms;
    TEnumLinks Enums;
    QString sTitle;
};

struct TVarLink {
    int32_t nIdx = 0;
    TDirection xfDirect = xfNone;
};
using TVarLinks = std::vector<TVarLink>;

struct TMuxLink {
    int32_t nIdx = 0;
    TDirection xfDirect = xfNone;
    TVarLinks VarLnks;
};
using TMuxLinks = std::vector<TMuxLink>;

struct TSymLink {
    TMuxLinks MuxLnks;
    TVarLinks GlVarLnks;
    int32_t nIdx = 0;
    TDirection xfDirect = xfNone;
    bool fSelected = false;
};
using TSymLinks = std::vector<TSymLink>;

struct TNetwork {
    QString sName;
    TSymLinks SymLnks;
    bool fSelected = false;
};
using TNetworkNodes = std::vector<TNetwork>;

} // namespace dbc
