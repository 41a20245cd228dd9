#pragma once
// A module's signals in the shared signal codec, and the temperatures the
// simulated module measures.

#include "live/SignalCodec.h"
#include "sim/ModuleConfiguration.h"

#include <array>
#include <cstdint>

namespace sim {

using MessageData = std::array<uint8_t, 8>;

// The signal as the module holds it: byte and bit index give the position
// of the least (Intel) or most (Motorola) significant bit.
live::SignalLayout LayoutOf(const VariableEntry& signal);

// Physical value → raw (scale and offset, rounded, clamped to the signal's
// range) → bits. Returns the value a receiver decodes.
double EncodeSignal(MessageData& data, const VariableEntry& signal, double physical);
// Bits → raw (sign-extended for signed signals) → physical value.
double DecodeSignal(const MessageData& data, const VariableEntry& signal);

// The temperature a channel reads at a given time, in degrees Celsius: a
// slow swing around a level, both drawn per channel from the seed, so the
// same seed gives the same curve on every run and machine.
double SimulatedTemperature(uint8_t ioNo, int64_t ms, uint32_t seed = 1);

} // namespace sim
