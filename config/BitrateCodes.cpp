/*
 * Maps between the twelve standard bus-timing values and the module's codes by a linear search of
 * one fixed table. Both directions return 0 for a value not in the table. IsStandardBitrate is
 * defined as a forward lookup that finds a non-zero code.
 */
#include "config/BitrateCodes.h"

#include <array>

namespace config {
namespace {

struct BitrateCode {
    uint16_t busTiming;
    uint8_t code;
};

// The codes run from 230 down to 219 with no gaps, and each bus-timing value appears once, so the
// two lookups are inverses on the table.
constexpr std::array<BitrateCode, 12> kTable = {{
    {0x0014, 230}, // 1 MBit/s
    {0x001C, 229}, // 500 kBit/s
    {0x011C, 228}, // 250 kBit/s
    {0x031C, 227}, // 125 kBit/s
    {0x432F, 226}, // 100 kBit/s
    {0xC34E, 225}, // 95.238 kBit/s
    {0x4B14, 224}, // 83.333 kBit/s
    {0x472F, 223}, // 50 kBit/s
    {0x1414, 222}, // 47.619 kBit/s
    {0x1D14, 221}, // 33.333 kBit/s
    {0x532F, 220}, // 20 kBit/s
    {0x672F, 219}, // 10 kBit/s
}};

} // namespace

bool IsStandardBitrate(uint16_t Value) {
    return BitrateToCode(Value) != 0;
}

// For example, 0x001C returns 229, and a value missing from the table, such as 0x0000, returns 0.
uint8_t BitrateToCode(uint16_t Value) {
    for (const auto& entry : kTable)
        if (entry.busTiming == Value)
            return entry.code;
    return 0;
}

// kCustomBitrateCode (216) is not in the table, so it gives 0 here.
uint16_t CodeToBitrate(uint8_t Code) {
    for (const auto& entry : kTable)
        if (entry.code == Code)
            return entry.busTiming;
    return 0;
}

} // namespace config
