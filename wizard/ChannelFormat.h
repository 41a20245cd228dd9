#pragma once
// Texts and value rules of the channel grids: identifiers shown and read in
// hex, cycle-time limits, integers and floats as typed by the user.

#include <QLocale>
#include <QString>
#include <cstdint>

namespace wizard {

// Upper-case hex followed by "h", at least 8 digits when Extended, else 3;
// negative values show their 32-bit two's complement (-1: FFFFFFFFh).
QString FormatCanId(int32_t Id, bool Extended);

// An identifier as the CAN-ID column shows it: hex digits, with or without
// a "$" or "0x" in front or an "h" behind (either case), surrounding blanks
// allowed. False for anything else (a sign, a decimal point, a 9th digit).
bool TryReadCanId(const QString& Text, uint32_t& Value);

// A 32-bit integer as decimal, "$hex" or "0xhex" with an optional sign;
// hex takes 32 bits and wraps ("$FFFFFFFF" is -1). Surrounding blanks are
// allowed. False for anything else.
bool TryStrToInt(const QString& Text, int32_t& Value);

// Cycle times a message can have: 0 (the message is not sent) or 10..60000 ms.
constexpr int32_t kMinPeriod = 10;
constexpr int32_t kMaxPeriod = 60000;
bool IsValidPeriod(int32_t Value);
// Where the spin buttons go from Value by Steps: they jump between 0 and 10
// and stop at 0 and 60000.
int32_t SteppedPeriod(int32_t Value, int32_t Steps);

// Float texts in the given locale: general format, up to 15 digits. Read
// back with the locale's decimal separator or ".", never a group separator.
QString FormatFloat(double Value, const QLocale& Locale);
bool TryStrToFloat(const QString& Text, const QLocale& Locale, double& Value);

// The module keeps an offset as a whole number. For an offset with a
// fraction, what the module will hold ("-273.15" gives a text naming -273);
// empty for a whole number or one beyond what a module takes.
QString OffsetRoundingHint(double Offset, const QLocale& Locale);

} // namespace wizard
