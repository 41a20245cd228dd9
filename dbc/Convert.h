#pragma once
// Locale-independent conversion of number texts as DBC files hold them.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dbc {

// A number text that does not convert.
class EConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Integer text: optional sign, then decimal digits or '$'/"0x" and hexadecimal
// digits. Hexadecimal values may use the full unsigned width and wrap.
bool TryTextToInt64(std::string_view text, int64_t& value);
bool TryTextToInt32(std::string_view text, int32_t& value);
// Decimal digits with an optional sign only.
bool TryDecimalToInt64(std::string_view text, int64_t& value);
bool TryDecimalToInt32(std::string_view text, int32_t& value);
// [sign] digits [separator digits] [e|E [sign] digits], at least one mantissa digit.
bool TryTextToFloat(std::string_view text, char decimalSeparator, double& value);

// As above, raising EConvertError with the usual messages.
int64_t TextToInt64(std::string_view text);
int32_t TextToInt32(std::string_view text);

} // namespace dbc
