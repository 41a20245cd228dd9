#pragma once
// Texts and value rules of the channel grids: identifiers shown in hex with
// an "h" suffix, cycle-time limits, integers and floats as typed by the user.

#include <QLocale>
#include <QString>
#include <cstdint>

namespace wizard {

// Upper-case hex followed by "h", at least 8 digits when Extended, else 3;
// negative values show their 32-bit two's complement (-1: FFFFFFFFh).
QString FormatCanId(int32_t Id, bool Extended);

// Each comma-separated word holding a lower-case "h" is cut before it and
// gets a "$" in front: "7FFh" -> "$7FF". Texts of more than 255 words or
// with a word longer than 255 characters raise common::ERangeError.
void HexSuffixToPrefix(QString& Text);

// A 32-bit integer as decimal, "$hex" or "0xhex" with an optional sign;
// hex takes 32 bits and wraps ("$FFFFFFFF" is -1). Surrounding blanks are
// allowed. False for anything else.
bool TryStrToInt(const QString& Text, int32_t& Value);

// The cycle time a typed or stepped value becomes: 0 or 10..60000, and
// stepping down from 10 gives 0.
int32_t NormalisePeriod(int32_t Value, int32_t OldValue);

// Float texts in the given locale: general format, up to 15 digits. Read
// back with the locale's decimal separator or ".", never a group separator.
QString FormatFloat(double Value, const QLocale& Locale);
bool TryStrToFloat(const QString& Text, const QLocale& Locale, double& Value);

// The module keeps an offset as a whole number. For an offset with a
// fraction, what the module will hold ("-273.15" gives a text naming -273);
// empty for a whole number or one beyond what a module takes.
QString OffsetRoundingHint(double Offset, const QLocale& Locale);

} // namespace wizard
