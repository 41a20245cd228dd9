// SJA1000 bus-timing codes (BTR0 high byte, BTR1 low byte, 16 MHz clock) and
// the bit rate and sample point they stand for.
#pragma once

#include <cstdint>

namespace driver {

struct BitTiming {
    uint32_t bitrate = 0;     // bit/s, rounded
    uint32_t samplePoint = 0; // tenths of a percent of the bit time (875 = 87.5 %)
};

BitTiming timingOfCode(uint16_t code);

// The code whose bit rate is nearest to bitrate (a standard code when one
// matches within 0.1 %), ties broken by the sample point nearest to samplePoint.
uint16_t nearestCode(uint32_t bitrate, uint32_t samplePoint = 875);

} // namespace driver
