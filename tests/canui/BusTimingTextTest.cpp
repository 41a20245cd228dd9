/*
 * Checks the decoding of 16-bit bus timing codes into samples, bit rate, sample point and jump
 * width, and the bit rate text in two locales. The expected values agree with bit rate = 8000 /
 * ((BRP+1)·nq) kBit/s. For example, 0xC34E gives 8000 / (4·21) and 0x7F7F gives 8000 / (64·25) =
 * 5.
 */
#include "BusTimingText.h"

#include <gtest/gtest.h>

namespace {

TEST(BusTiming, DecodesRegisterFields) {
    struct Case {
        uint16_t code;
        int samples;
        double bitRate, samplePoint, sjw;
    };
    // Sample point and SJW are percentages of nq. In 0x0014, 6 of 8 quanta give 75 % and 1 of 8
    // gives 12.5 %. In 0xC34E, 16 of 21 give 1600/21 and 4 of 21 give 400/21.
    const Case cases[] = {
        {0x0014, 1, 1000, 75, 12.5},                       // nq 8, BRP 0
        {0x001C, 1, 500, 87.5, 6.25},                      // nq 16
        {0xC34E, 1, 8000.0 / 84, 1600.0 / 21, 400.0 / 21}, // BRP 3, SJW 3, nq 21
        {0x7F7F, 1, 5, 68.0, 8.0},                         // slowest: nq 25, BRP 63, SJW 1
        {0x00A3, 3, 8000.0 / 8, 62.5, 12.5},               // bit 7 of BTR1: three samples
        {0x0000, 1, 8000.0 / 3, 200.0 / 3, 100.0 / 3},     // all fields zero: nq 3
    };
    for (const Case& c : cases) {
        const can::TBusTiming t = can::DecodeBusTiming(c.code);
        EXPECT_EQ(t.Samples, c.samples) << std::hex << c.code;
        EXPECT_DOUBLE_EQ(t.BitRate, c.bitRate) << std::hex << c.code;
        EXPECT_DOUBLE_EQ(t.SamplePoint, c.samplePoint) << std::hex << c.code;
        EXPECT_DOUBLE_EQ(t.SyncJumpWidth, c.sjw) << std::hex << c.code;
    }
}

TEST(BusTiming, BitRateTexts) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        uint16_t code;
        const char* english;
        const char* german;
    };
    // Rates of 1000 kBit/s and more are shown in MBit/s. Up to five significant digits are kept,
    // with trailing zeros dropped, and the locale supplies the decimal separator. For example,
    // 8000/3 kBit/s becomes "2.6667 MBit/s" or "2,6667 MBit/s", and 0x0123 gives 8000/(2·8) = 500.
    const Case cases[] = {
        {0x0014, "1 MBit/s", "1 MBit/s"},           {0x0016, "800 kBit/s", "800 kBit/s"},
        {0x001C, "500 kBit/s", "500 kBit/s"},       {0xC34E, "95.238 kBit/s", "95,238 kBit/s"},
        {0x4B14, "83.333 kBit/s", "83,333 kBit/s"}, {0x1414, "47.619 kBit/s", "47,619 kBit/s"},
        {0x7F7F, "5 kBit/s", "5 kBit/s"},           {0x0000, "2.6667 MBit/s", "2,6667 MBit/s"},
        {0x0123, "500 kBit/s", "500 kBit/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(can::BitRateText(c.code, english), QString::fromLatin1(c.english))
            << std::hex << c.code;
        EXPECT_EQ(can::BitRateText(c.code, german), QString::fromLatin1(c.german))
            << std::hex << c.code;
    }
}

} // namespace
