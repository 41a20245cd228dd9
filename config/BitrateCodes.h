#pragma once
// The module's codes for the twelve standard bus-timing values
// (SJA1000 BTR0 in the high byte, BTR1 in the low byte).

#include <cstdint>

namespace config {

// bIONo of a default value that carries a custom bus-timing value.
constexpr uint8_t kCustomBitrateCode = 216;

bool IsStandardBitrate(uint16_t Value);
uint8_t BitrateToCode(uint16_t Value); // 0 outside the table
uint16_t CodeToBitrate(uint8_t Code);  // 0 outside 219..230

} // namespace config
