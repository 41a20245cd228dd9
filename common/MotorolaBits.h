#pragma once
// Bit numbering of Motorola (big-endian) signals. A DBC file names the bit of
// the signal's most significant bit, numbered from the least significant bit
// of byte 0 (bit 7 of byte 0 is 7, bit 0 of byte 1 is 8). The configuration
// keeps that number mirrored within its byte: the position of the most
// significant bit counted from the top bit of byte 0, from where the signal's
// bits follow without gaps. So a stored start s and length n fit the eight
// data bytes when s + n <= 64, as an Intel start does; a configuration record
// carries the DBC number split into byte and bit.

#include <cstdint>

namespace common {

// From one numbering to the other; the mapping is its own inverse. Floor
// division keeps it so for negative bits too, so a copy reads back the same.
constexpr int32_t MirrorMotorolaStart(int32_t s) {
    const int64_t byte = s >= 0 ? s / 8 : -((-static_cast<int64_t>(s) + 7) / 8);
    const int64_t bit = s - 8 * byte;
    return static_cast<int32_t>(8 * byte + 7 - bit);
}

static_assert(MirrorMotorolaStart(7) == 0 && MirrorMotorolaStart(15) == 8 &&
                  MirrorMotorolaStart(56) == 63 && MirrorMotorolaStart(-1) == -8,
              "mirrored within the byte");

} // namespace common
