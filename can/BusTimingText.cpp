/*
 * Decodes the SJA1000 timing registers into bit rate, sample point and jump width, and prints the
 * rate with five significant digits in the locale's format.
 */
#include "BusTimingText.h"

#include <cstdio>

namespace can {

TBusTiming DecodeBusTiming(uint16_t code) {
    const unsigned btr0 = code >> 8;
    const unsigned btr1 = code & 0xFF;
    const unsigned tseg1 = btr1 & 0x0F;
    const unsigned tseg2 = (btr1 >> 4) & 7;
    const unsigned nq = tseg1 + tseg2 + 3;
    const unsigned brp = btr0 & 0x3F;
    const unsigned sjw = btr0 >> 6;
    TBusTiming t;
    t.Samples = (btr1 & 0x80) ? 3 : 1;
    // 8000 is half the 16 MHz clock in kHz. For 0x0014: tseg1 4, tseg2 1, nq 8, brp 0, giving 8000
    // / 8 = 1000 kBit/s and a sample point of (4 + 2) / 8 = 75 %.
    t.BitRate = 8000.0 / (static_cast<double>(nq) * (brp + 1));
    t.SamplePoint = (tseg1 + 2) / static_cast<double>(nq) * 100.0;
    t.SyncJumpWidth = (sjw + 1) / static_cast<double>(nq) * 100.0;
    return t;
}

QString BitRateText(uint16_t code, const QLocale& locale) {
    const double rate = DecodeBusTiming(code).BitRate;
    char text[32];
    // The rate lies between 5 kBit/s and 2.7 MBit/s, so %.5g never switches to an exponent.
    if (rate >= 1000)
        std::snprintf(text, sizeof text, "%.5g MBit/s", rate / 1000);
    else
        std::snprintf(text, sizeof text, "%.5g kBit/s", rate);
    // The dot that snprintf writes is swapped for the locale's separator.
    return QString::fromLatin1(text).replace(QLatin1Char('.'), locale.decimalPoint());
}

} // namespace can
