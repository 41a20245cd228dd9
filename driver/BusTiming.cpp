/*
 * Converts between 16-bit bus-timing codes and the bit rate and sample point they give. exactRate
 * yields the unrounded rate, timingOfCode rounds it and adds the sample point, and nearestCode
 * takes a table code within 0.1 % before searching every prescaler and segment combination.
 */
#include "BusTiming.h"

#include <cmath>
#include <cstdlib>

namespace driver {

namespace {

constexpr uint16_t kStandardCodes[] = {0x0014, 0x0016, 0x001C, 0x011C, 0x031C, 0x432F, 0xC34E,
                                       0x4B14, 0x472F, 0x1414, 0x1D14, 0x532F, 0x672F, 0x7F7F};

// Rate is 8 MHz over quanta per bit times prescaler: 0x0123 has tseg1 3 and tseg2 2, so 8 quanta,
// and prescaler 2, giving 500000 bit/s.
double exactRate(uint16_t code) {
    const unsigned btr0 = code >> 8;
    const unsigned btr1 = code & 0xFF;
    const unsigned nq = (btr1 & 0x0F) + ((btr1 >> 4) & 7) + 3;
    const unsigned brp = btr0 & 0x3F;
    return 8000000.0 / (nq * (brp + 1));
}

} // namespace

BitTiming timingOfCode(uint16_t code) {
    const unsigned btr1 = code & 0xFF;
    const unsigned tseg1 = btr1 & 0x0F;
    const unsigned nq = tseg1 + ((btr1 >> 4) & 7) + 3;
    BitTiming t;
    t.bitrate = static_cast<uint32_t>(std::lround(exactRate(code)));
    // For 0x0123, (3 + 2) * 1000 / 8 gives 625.
    t.samplePoint = static_cast<uint32_t>(std::lround((tseg1 + 2) * 1000.0 / nq));
    return t;
}

uint16_t nearestCode(uint32_t bitrate, uint32_t samplePoint) {
    if (bitrate == 0)
        return 0;
    for (uint16_t code : kStandardCodes) {
        if (std::fabs(exactRate(code) - bitrate) <= bitrate * 0.001)
            return code;
    }
    uint16_t best = 0;
    double bestRate = -1;
    long bestSp = 0;
    // The two top bits of each byte stay zero here; an equal rate error keeps the earlier code
    // unless the new one's sample point is nearer.
    for (unsigned brp = 0; brp < 64; ++brp) {
        for (unsigned tseg2 = 0; tseg2 < 8; ++tseg2) {
            for (unsigned tseg1 = 0; tseg1 < 16; ++tseg1) {
                const uint16_t code = static_cast<uint16_t>((brp << 8) | (tseg2 << 4) | tseg1);
                const double err = std::fabs(exactRate(code) - bitrate);
                const long spErr =
                    std::labs(static_cast<long>(timingOfCode(code).samplePoint) - samplePoint);
                if (bestRate < 0 || err < bestRate - 1e-9 ||
                    (std::fabs(err - bestRate) <= 1e-9 && spErr < bestSp)) {
                    best = code;
                    bestRate = err;
                    bestSp = spErr;
                }
            }
        }
    }
    return best;
}

} // namespace driver
