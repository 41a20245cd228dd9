#pragma once
// The in-memory form of a DBC file: messages, signals, multiplexing, value
// tables, and the nodes with their links.

#include "common/MotorolaBits.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <cstring>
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

// Motorola start bits are stored mirrored within their byte.
using common::MirrorMotorolaStart;

// A signal's start value as a QVariant holds it, in nine bytes of alignment
// one (a QVariant takes 32): numbers of the built-in types are kept as their
// bits, anything else (a text) in a QVariant of its own.
class TStartValue {
  public:
    TStartValue() = default;
    TStartValue(const QVariant& v) { Assign(v); }
    TStartValue(const TStartValue& other) { Assign(other.ToVariant()); }
    TStartValue(TStartValue&& other) noexcept {
        std::memcpy(m_Bits, other.m_Bits, sizeof m_Bits);
        m_Type = other.m_Type;
        other.m_Type = kNone;
    }
    TStartValue& operator=(const TStartValue& other) {
        if (this != &other) {
            Release();
            Assign(other.ToVariant());
        }
        return *this;
    }
    TStartValue& operator=(TStartValue&& other) noexcept {
        if (this != &other) {
            Release();
            std::memcpy(m_Bits, other.m_Bits, sizeof m_Bits);
            m_Type = other.m_Type;
            other.m_Type = kNone;
        }
        return *this;
    }
    ~TStartValue() { Release(); }

    operator QVariant() const { return ToVariant(); }
    QVariant ToVariant() const;
    bool isValid() const { return m_Type != kNone; }
    int typeId() const { return m_Type == kBoxed ? Boxed()->typeId() : m_Type; }
    double toDouble() const { return ToVariant().toDouble(); }

  private:
    static constexpr uint8_t kNone = 0; // QMetaType::UnknownType
    static constexpr uint8_t kBoxed = 255;
    void Assign(const QVariant& v);
    void Release() {
        if (m_Type == kBoxed)
            delete Boxed();
        m_Type = kNone;
    }
    QVariant* Boxed() const {
        QVariant* p;
        std::memcpy(&p, m_Bits, sizeof p);
        return p;
    }
    unsigned char m_Bits[8] = {};
    uint8_t m_Type = kNone; // the QMetaType id of a number, kNone or kBoxed
};

// The small members come last, so that a document of many signals takes
// no padding between them.
struct TVariable {
    // Provided, so that a new one in a list (emplace_back()) is not cleared
    // whole before its members are set.
    TVariable() noexcept {}

    QString sName;
    QString sUnit;
    QString sComment;
    QString sEnumName;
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
    // A channel switched off: written as the signal attribute
    // "ChannelEnabled" 0, which a file without it does not have.
    bool fEnabled = true;
    TDataType dDataType = dtNone;
    TStartValue oDefaultValue; // start value; empty when none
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
