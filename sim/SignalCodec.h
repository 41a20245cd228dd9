#pragma once
// Placing a signal's raw value into the 8 data bytes of a message, Intel
// (least significant bit first from the start bit upwards) or Motorola (most
// significant bit at the start bit, then downwards within a byte and on to
// the next byte's top bit).

#include "sim/ModuleConfiguration.h"

#include <array>
#include <cstdint>

namespace sim {

using MessageData = std::array<uint8_t, 8>;

// Physical value → raw (scale and offset, rounded, clamped to the signal's
// range) → bits.
void EncodeSignal(MessageData& data, const VariableEntry& signal, double physical);
// Bits → raw (sign-extended for signed signals) → physical value.
double DecodeSignal(const MessageData& data, const VariableEntry& signal);

// The temperature a channel reads at a given time, in degrees Celsius.
double SimulatedTemperature(uint8_t ioNo, int64_t ms);

} // namespace sim
