// Bit rate of an SJA1000 bus-timing code (BTR0 in the high byte, BTR1 in the
// low byte, 16 MHz clock) and its text for lists and labels.
#pragma once

#include <QLocale>
#include <QString>
#include <array>
#include <cstdint>

namespace can {

struct TBusTiming {
    int32_t Samples = 1;      // 1 or 3
    double BitRate = 0;       // kBit/s
    double SamplePoint = 0;   // percent of the bit time
    double SyncJumpWidth = 0; // percent of the bit time
};

TBusTiming DecodeBusTiming(uint16_t code);

// "1 MBit/s", "95.238 kBit/s": five significant digits, the locale's decimal separator.
QString BitRateText(uint16_t code, const QLocale& locale = QLocale::system());

// The standard rates of the CAN page's bit-rate list, in list order.
constexpr std::array<uint16_t, 14> kStandardBusTimings = {0x0014, 0x0016, 0x001C, 0x011C, 0x031C,
                                                          0x432F, 0xC34E, 0x4B14, 0x472F, 0x1414,
                                                          0x1D14, 0x532F, 0x672F, 0x7F7F};

} // namespace can
