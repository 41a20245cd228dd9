/*
 * Converts DBC number texts into integers and doubles without regard to the locale. ParseInteger
 * reads the sign, an optional hexadecimal prefix and the digits into an unsigned magnitude with
 * overflow checks; TryInt sets its limits from the target type and applies the sign in unsigned
 * arithmetic. TryTextToFloat checks the grammar while copying into a buffer with '.' as separator,
 * uses one exact division for short plain decimals, and std::from_chars otherwise. The throwing
 * variants wrap the Try functions in EConvertError.
 */
#include "dbc/Convert.h"

#include <charconv>
#include <limits>

namespace dbc {

namespace {

// Gives the digit value for 0-9, A-F and a-f, or -1 for any other character.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Magnitude of an integer text with its sign; maxMagnitude bounds decimal
// values, hexadecimal ones may use hexMax.
bool ParseInteger(std::string_view s, bool allowHex, uint64_t decimalMaxPos, uint64_t decimalMaxNeg,
                  uint64_t hexMax, bool& negative, uint64_t& magnitude, bool& hex) {
    // The outputs are reset first, so they are defined even when the text is refused.
    negative = false;
    hex = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // A hexadecimal prefix is recognised only after the sign, so "-$10" and "-0x10" are both
    // allowed.
    if (allowHex && i < s.size()) {
        if (s[i] == '$') {
            hex = true;
            ++i;
        } else if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            hex = true;
            i += 2;
        }
    }
    // A text that is empty, only a sign, or only a prefix has no digits and is refused.
    if (i >= s.size())
        return false;
    uint64_t v = 0;
    if (hex) {
        for (; i < s.size(); ++i) {
            const int d = HexValue(s[i]);
            // Checked before the shift: once v has a set bit in the top nibble of hexMax, one more
            // digit would overflow. Leading zeros never trip it.
            if (d < 0 || v > (hexMax >> 4))
                return false;
            v = (v << 4) | static_cast<uint64_t>(d);
        }
    } else {
        const uint64_t limit = negative ? decimalMaxNeg : decimalMaxPos;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            const uint64_t d = static_cast<uint64_t>(s[i] - '0');
            // Keeps v × 10 + d within the limit. For int32: after "214748364", digit 8 gives
            // (2147483647 − 8) / 10 = 214748363, so "2147483648" is refused, while the negative
            // limit gives 214748364 and "-2147483648" passes.
            if (v > (limit - d) / 10)
                return false;
            v = v * 10 + d;
        }
    }
    magnitude = v;
    return true;
}

template <typename T> bool TryInt(std::string_view s, bool allowHex, T& value) {
    using U = std::make_unsigned_t<T>;
    bool negative = false, hex = false;
    uint64_t m = 0;
    const uint64_t maxPos = static_cast<uint64_t>(std::numeric_limits<T>::max());
    // A negative decimal may reach one more than the positive maximum; hexadecimal may use the
    // full unsigned width.
    if (!ParseInteger(s, allowHex, maxPos, maxPos + 1, std::numeric_limits<U>::max(), negative, m,
                      hex))
        return false;
    const U bits = static_cast<U>(m);
    // The sign is applied in unsigned arithmetic, then the bits are taken as signed: for int32,
    // "$FFFFFFFF" gives -1 and "-$1" also gives -1.
    value = static_cast<T>(negative ? static_cast<U>(U(0) - bits) : bits);
    return true;
}

std::string Quoted(std::string_view text, const char* before, const char* after) {
    std::string message(before);
    message.append(text);
    message.append(after);
    return message;
}

} // namespace

bool TryTextToInt64(std::string_view text, int64_t& value) {
    return TryInt(text, true, value);
}

bool TryTextToInt32(std::string_view text, int32_t& value) {
    return TryInt(text, true, value);
}

bool TryDecimalToInt64(std::string_view text, int64_t& value) {
    return TryInt(text, false, value);
}

bool TryDecimalToInt32(std::string_view text, int32_t& value) {
    return TryInt(text, false, value);
}

bool TryTextToFloat(std::string_view s, char sep, double& value) {
    char buf[128];
    // The buffer never gets more characters than the text has, since each output character stands
    // for one input character and '+' is dropped; so any text shorter than the buffer fits.
    if (s.empty() || s.size() >= sizeof buf)
        return false;
    size_t i = 0, n = 0;
    if (s[i] == '+' || s[i] == '-') {
        if (s[i] == '-')
            buf[n++] = '-';
        ++i;
    }
    int mantissaDigits = 0, fractionDigits = 0;
    uint64_t mantissa = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++mantissaDigits) {
        buf[n++] = s[i];
        mantissa = mantissa * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    // Only the given separator starts the fraction; it is copied as '.', which from_chars expects.
    if (i < s.size() && s[i] == sep) {
        buf[n++] = '.';
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9';
             ++i, ++mantissaDigits, ++fractionDigits) {
            buf[n++] = s[i];
            mantissa = mantissa * 10 + static_cast<uint64_t>(s[i] - '0');
        }
    }
    if (mantissaDigits == 0)
        return false;
    // Fast path for a whole text of plain digits: at most 15 digits keep the mantissa below 2^53,
    // and fractionDigits is at most 15, so kPow10 is always in range. Example "12,5" with ','
    // gives 125 / 10 = 12.5.
    if (i == s.size() && mantissaDigits <= 15) {
        // Both the digits and the power of ten are exact doubles, so one
        // division rounds as the full conversion does.
        static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double v = static_cast<double>(mantissa) / kPow10[fractionDigits];
        // The sign comes from buf[0], so "-0" gives -0.0.
        value = buf[0] == '-' ? -v : v;
        return true;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        buf[n++] = 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            buf[n++] = s[i++];
        int expDigits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++expDigits)
            buf[n++] = s[i];
        // An exponent marker without digits, such as "1e" or "1e+", is refused.
        if (expDigits == 0)
            return false;
    }
    // Any character left over, such as a second separator or trailing space, refuses the text.
    if (i != s.size())
        return false;
    double v = 0;
    const auto r = std::from_chars(buf, buf + n, v);
    // from_chars also fails on a value out of the double range, which is refused as well.
    if (r.ec != std::errc() || r.ptr != buf + n)
        return false;
    value = v;
    return true;
}

// Same rules as TryTextToInt64, but failure raises EConvertError with the text quoted in the
// message.
int64_t TextToInt64(std::string_view text) {
    int64_t v = 0;
    if (!TryTextToInt64(text, v))
        throw EConvertError(Quoted(text, "''", "'' is not a valid integer value"));
    return v;
}

int32_t TextToInt32(std::string_view text) {
    int32_t v = 0;
    if (!TryTextToInt32(text, v))
        throw EConvertError(Quoted(text, "''", "'' is not a valid integer value"));
    return v;
}

} // namespace dbc
