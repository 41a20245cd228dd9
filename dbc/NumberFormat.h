#pragma once
// Number texts as the writer puts them into a DBC file, always with '.'.

#include <QString>

namespace dbc {

// General format with 15 significant digits: plain decimal notation for
// 0.0001 <= |v| < 1E15 (and 0), otherwise d.dddE[-]xxx with at least
// minExponentDigits exponent digits.
QString FormatFloat(double value, int minExponentDigits);

// The writer's "%g": exponent with at least three digits (1E020, 1.5E-007).
inline QString FormatG(double value) {
    return FormatFloat(value, 3);
}

// Start values: exponent without leading zeros (1E20).
inline QString FormatStartValue(double value) {
    return FormatFloat(value, 1);
}

} // namespace dbc
