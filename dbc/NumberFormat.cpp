/*
 * Turns a double into the number text of a DBC file. NAN, infinities and zero get fixed texts. Any
 * other value is rounded to 15 significant digits by std::to_chars and loses its trailing zeros.
 * It is then laid out in plain decimal, or as d.ddd with E and an exponent zero-padded to
 * minExponentDigits.
 */
#include "dbc/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace dbc {

QString FormatFloat(double value, int minExponentDigits) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0.0)
        return QStringLiteral("0");

    // d.dddddddddddddde+XX: 15 significant digits, correctly rounded.
    char sci[48];
    // The last byte is kept free for the terminator written at r.ptr, which the scan for 'e'
    // relies on.
    const auto r = std::to_chars(sci, sci + sizeof sci - 1, std::fabs(value),
                                 std::chars_format::scientific, 14);
    *r.ptr = '\0';
    const char* ePos = sci;
    while (ePos < r.ptr && *ePos != 'e')
        ++ePos;
    char digits[16];
    int nDigits = 0;
    for (const char* p = sci; p < ePos; ++p) {
        if (*p != '.')
            digits[nDigits++] = *p;
    }
    while (nDigits > 1 && digits[nDigits - 1] == '0')
        --nDigits;
    // atoi reads the exponent's sign too: "e-04" gives -4.
    const int exp10 = std::atoi(ePos + 1); // value = d.ddd * 10^exp10
    const int e = exp10 + 1;               // value = 0.dddd * 10^e

    char out[64];
    int n = 0;
    if (value < 0)
        out[n++] = '-';
    // For example, 0.000123 gives digits 123, exp10 -4 and e -3, so 0.000123; 1e15 gives e 16 and
    // so 1E015.
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            out[n++] = '0';
            out[n++] = '.';
            for (int i = 0; i < -e; ++i)
                out[n++] = '0';
            for (int i = 0; i < nDigits; ++i)
                out[n++] = digits[i];
        } else {
            // Missing digits become zeros: 1500 has digits 15 and e 4, so 1500 with no point.
            for (int i = 0; i < e; ++i)
                out[n++] = i < nDigits ? digits[i] : '0';
            if (nDigits > e) {
                out[n++] = '.';
                for (int i = e; i < nDigits; ++i)
                    out[n++] = digits[i];
            }
        }
    } else {
        out[n++] = digits[0];
        if (nDigits > 1) {
            out[n++] = '.';
            for (int i = 1; i < nDigits; ++i)
                out[n++] = digits[i];
        }
        out[n++] = 'E';
        if (exp10 < 0)
            out[n++] = '-';
        char expText[8];
        const auto er = std::to_chars(expText, expText + sizeof expText, std::abs(exp10));
        const int expLen = static_cast<int>(er.ptr - expText);
        for (int i = expLen; i < minExponentDigits; ++i)
            out[n++] = '0';
        for (int i = 0; i < expLen; ++i)
            out[n++] = expText[i];
    }
    return QString::fromLatin1(out, n);
}

} // namespace dbc
