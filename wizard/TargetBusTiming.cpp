/*
 * Splits a 16-bit bus-timing code into its two register bytes and checks the bit rate and segment
 * lengths, reporting only the first problem it finds.
 */
#include "wizard/TargetBusTiming.h"

#include "BusTimingText.h"

namespace wizard {

namespace {

constexpr double kMaxBitRate = 1000.0; // kBit/s
constexpr unsigned kMinPhaseSeg2 = 2;  // time quanta

} // namespace

QString TargetBusTimingProblem(uint16_t Code) {
    const unsigned btr0 = Code >> 8;
    const unsigned btr1 = Code & 0xFF;
    // Each register field holds its length minus one: Code 0xC014 gives btr1 0x14, so tseg1 5 and
    // tseg2 2, and btr0 0xC0, so sjw 4, which fails the last check.
    const unsigned tseg1 = (btr1 & 0x0F) + 1;
    const unsigned tseg2 = ((btr1 >> 4) & 7) + 1;
    const unsigned sjw = (btr0 >> 6) + 1;
    // The code is shown as four upper-case hex digits, so 0x14 appears as "0014".
    const QString prefix =
        QStringLiteral("The module can't run at bus timing %1 (%2): ")
            .arg(QStringLiteral("%1").arg(Code, 4, 16, QLatin1Char('0')).toUpper())
            .arg(can::BitRateText(Code));
    if (can::DecodeBusTiming(Code).BitRate > kMaxBitRate)
        return prefix + QStringLiteral("a CAN bus runs at 1 MBit/s at most.");
    if (tseg2 < kMinPhaseSeg2)
        return prefix + QStringLiteral("time segment 2 must be at least 2 time quanta long.");
    if (sjw > tseg1 || sjw > tseg2)
        return prefix + QStringLiteral("the synchronisation jump width (%1 time quanta) must not "
                                       "be longer than time segment 1 (%2) or 2 (%3).")
                            .arg(sjw)
                            .arg(tseg1)
                            .arg(tseg2);
    return QString();
}

} // namespace wizard
