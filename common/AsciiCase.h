#pragma once
// ASCII case folding: only a-z and A-Z change, whatever the locale, so names
// compare as the DBC format and the driver's device names expect.

#include <string>

namespace common {

constexpr char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}
constexpr char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}
constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Equal but for the case of ASCII letters.
constexpr bool SameAsciiFolded(char16_t a, char16_t b) {
    return a == b || AsciiUpper(a) == AsciiUpper(b);
}

inline std::string AsciiLower(std::string s) {
    for (char& c : s)
        c = AsciiLower(c);
    return s;
}

} // namespace common
