/*
 * Checks a message's and its signals' values against the ranges of the record fields that carry
 * them to a module, and returns a readable refusal text or an empty string. CheckSymbolValues and
 * CheckVariableValues each stop at their first failing field, so each gives at most one text.
 * CheckConfigurationValues runs the message check over the configuration's messages, then the
 * signal check over their signals, and gathers every non-empty text in that order.
 */
#include "config/ValueCheck.h"

#include "common/CheckedNarrow.h"
#include "config/SymbolsObject.h"

#include <algorithm>

namespace config {
namespace {

// An 11-bit standard identifier tops out at 0x7FF and a 29-bit extended one at 0x1FFFFFFF; a
// signal must lie within the 64 data bits of one message.
constexpr int32_t kMaxStandardId = 0x7FF;
constexpr int32_t kMaxExtendedId = 0x1FFFFFFF;
constexpr int32_t kDataBits = 64;

// The number and the quoted name are used only when both are set; otherwise the signal is named by
// its name alone, even when that name is empty.
QString ChannelName(const TMURIXVariable& Variable) {
    if (!Variable.sNo.isEmpty() && !Variable.sName.isEmpty())
        return QString("Channel %1 (\"%2\")").arg(Variable.sNo, Variable.sName);
    return QString("Signal \"%1\"").arg(Variable.sName);
}

// Negative values stay decimal; others print as upper-case hexadecimal with 0x, e.g. 2047 as
// "0x7FF".
QString Hex(int64_t value) {
    return value < 0 ? QString::number(value) : "0x" + QString::number(value, 16).toUpper();
}

} // namespace

QString CheckSymbolValues(const TMURIXSymbol& Symbol, const TMURIXVariable* Channel) {
    const QString who = Channel
                            ? QString("%1, message \"%2\"").arg(ChannelName(*Channel), Symbol.sName)
                            : QString("Message \"%1\"").arg(Symbol.sName);
    // Example: a standard message with identifier 2048 gives 0x800 > 0x7FF and is refused; the
    // same identifier with fExtended set passes.
    const int32_t maxId = Symbol.fExtended ? kMaxExtendedId : kMaxStandardId;
    if (Symbol.nCanID < 0 || Symbol.nCanID > maxId)
        return QString("%1: the CAN identifier %2 does not fit a %3 identifier (0..%4).")
            .arg(who, Hex(Symbol.nCanID), Symbol.fExtended ? "29-bit" : "standard (11-bit)",
                 Hex(maxId));
    // Only one of the two times is checked: bIsSensor equal to 1 picks the cycle time, any other
    // value the time-out.
    const bool period = Symbol.bIsSensor == 1;
    const int32_t cycle = period ? Symbol.nPeriod : Symbol.nTimeout;
    if (cycle < 0 || cycle > 65535)
        return QString("%1: the %2 %3 ms is outside 0..65535 ms.")
            .arg(who, period ? "cycle time" : "time-out")
            .arg(cycle);
    if (Symbol.nDLC < 0 || Symbol.nDLC > 8)
        return QString("%1: the data length %2 is outside 0..8 bytes.").arg(who).arg(Symbol.nDLC);
    return QString();
}

QString CheckVariableValues(const TMURIXVariable& Variable) {
    const QString who = ChannelName(Variable);
    // Length and start are checked alone first, so the sum below is of two small values. Example:
    // start 60 with length 8 passes both, but 60 + 8 = 68 > 64 is refused.
    if (Variable.nLength < 1 || Variable.nLength > kDataBits)
        return QString("%1: the length %2 is outside 1..64 bits.").arg(who).arg(Variable.nLength);
    if (Variable.nStart < 0 || Variable.nStart >= kDataBits)
        return QString("%1: the start bit %2 is outside 0..63.").arg(who).arg(Variable.nStart);
    const bool motorola = Variable.nDataFormat == 1;
    // A Motorola start is kept mirrored (common/MotorolaBits.h): like an Intel
    // one, it is where the signal's bits begin in its byte order.
    if (Variable.nStart + Variable.nLength > kDataBits)
        return QString("%1: %2 bits from start bit %3 (%4) do not fit the 64 data bits.")
            .arg(who)
            .arg(Variable.nLength)
            .arg(Variable.nStart)
            .arg(motorola ? "Motorola" : "Intel");
    if (Variable.nDataType < 0 || Variable.nDataType > 1)
        return QString("%1: the data type %2 is neither unsigned (0) nor signed (1).")
            .arg(who)
            .arg(Variable.nDataType);
    if (Variable.nDataFormat < 0 || Variable.nDataFormat > 1)
        return QString("%1: the byte order %2 is neither Intel (0) nor Motorola (1).")
            .arg(who)
            .arg(Variable.nDataFormat);
    // The scale goes as a 16.16 fixed-point value, so scale × 65536 must round into int32: 0.5
    // gives 32768 and passes; 40000 gives about 2.6e9 and is refused.
    if (!common::RoundToInt32(Variable.dScale * 65536.0))
        return QString("%1: the scale %2 is outside what a module takes (about ±32768).")
            .arg(who)
            .arg(Variable.dScale);
    if (!common::RoundToInt32(Variable.dOffset))
        return QString("%1: the offset %2 is outside the signed 32-bit range.")
            .arg(who)
            .arg(Variable.dOffset);
    return QString();
}

QStringList CheckConfigurationValues(const TSymbolsObject& Config) {
    QStringList problems;
    // Only records below both the symbol limit and the list size are checked.
    const int32_t symbols = std::min<int32_t>(Config.MaxSyms(), Config.Symbols().size());
    for (int32_t i = 0; i < symbols; ++i) {
        const TMURIXSymbol& symbol = Config.Symbol(i);
        // The message's first signal, when it has one, names the grid row in the text.
        const TMURIXVariable* first = symbol.pVars.empty() ? nullptr : symbol.pVars.front().get();
        const QString text = CheckSymbolValues(symbol, first);
        if (!text.isEmpty())
            problems << text;
    }
    // A second pass, so that every message text comes before any signal text.
    for (int32_t i = 0; i < symbols; ++i) {
        const TMURIXSymbol& symbol = Config.Symbol(i);
        // Signals beyond MaxVars are not checked, like messages beyond MaxSyms.
        const int32_t variables = std::min<int32_t>(Config.MaxVars(), symbol.pVars.size());
        for (int32_t j = 0; j < variables; ++j) {
            const QString text = CheckVariableValues(Config.Variable(i, j));
            if (!text.isEmpty())
                problems << text;
        }
    }
    return problems;
}

} // namespace config
