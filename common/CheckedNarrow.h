#pragma once
// Checked arithmetic and narrowing: a value that does not fit raises instead
// of wrapping silently into a record field or counter.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace common {

class ERangeError : public std::range_error {
  public:
    ERangeError() : std::range_error("Range check error") {}
    explicit ERangeError(const std::string& message) : std::range_error(message) {}
};

class EIntOverflow : public std::overflow_error {
  public:
    EIntOverflow() : std::overflow_error("Integer overflow") {}
};

template <typename To, typename From> constexpr bool FitsIn(From value) {
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
    if constexpr (std::is_signed_v<From> == std::is_signed_v<To>) {
        return value >= std::numeric_limits<To>::min() && value <= std::numeric_limits<To>::max();
    } else if constexpr (std::is_signed_v<From>) {
        return value >= 0 &&
               static_cast<std::make_unsigned_t<From>>(value) <= std::numeric_limits<To>::max();
    } else {
        return value <= static_cast<std::make_unsigned_t<To>>(std::numeric_limits<To>::max());
    }
}

// Narrows an integer; throws ERangeError (with the given message, if any)
// when the value does not fit.
template <typename To, typename From> To CheckedNarrow(From value, const char* message = nullptr) {
    if (!FitsIn<To>(value))
        throw message ? ERangeError(message) : ERangeError();
    return static_cast<To>(value);
}

inline int32_t CheckedAdd(int32_t a, int32_t b) {
    int32_t result;
    if (__builtin_add_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

inline int32_t CheckedSub(int32_t a, int32_t b) {
    int32_t result;
    if (__builtin_sub_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

// Rounds to the nearest integer, halves to even; nothing when the result
// (or a NaN) does not fit 32 bits.
inline std::optional<int32_t> RoundToInt32(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        return std::nullopt;
    return static_cast<int32_t>(rounded);
}

} // namespace common
