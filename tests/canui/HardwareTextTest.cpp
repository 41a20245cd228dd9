/*
 * Checks the text of a hardware list entry by type range. A reader built from a map answers each
 * parameter request, and params that are absent read as missing. The expected texts show which
 * parameter fills which field; for example, type 3 with 4 = 0x378 and 5 = 7 gives "HW at address
 * 0378h, IRQ 7". Missing firmware parts give "n.a." and missing device data gives the bare name.
 */
#include "HardwareText.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using Params = std::map<uint16_t, uint32_t>;

can::HwParamReader reader(const Params& params) {
    // The map is captured by value, so the reader stays valid after the temporary Params is gone.
    // An absent key gives std::nullopt.
    return [params](uint16_t wParam) -> std::optional<uint32_t> {
        auto it = params.find(wParam);
        if (it == params.end())
            return std::nullopt;
        return it->second;
    };
}

TEST(HardwareText, EntryPerTypeRange) {
    struct Case {
        uint32_t type;
        Params params;
        const char* text;
    };
    // Firmware parts are joined with dots: 59 = 2, 60 = 7, 100 = 3 give "2.7.3". Without 59, the
    // firmware is "n.a." even when 60 and 100 are present.
    const Case cases[] = {
        {3, {{4, 0x378}, {5, 7}}, "HW at address 0378h, IRQ 7"},
        {0x100, {{4, 0x100}, {5, 10}}, "HW at address 0100h, IRQ 10"},
        {0x101, {{32, 2}, {33, 5}, {35, 0}}, "HW at PCI Bus 2, Device 5, Channel 1"},
        {0x200, {{32, 0}, {33, 1}, {35, 1}}, "HW at PCI Bus 0, Device 1, Channel 2"},
        // USB: two-channel types show the channel; 0 is shown as 1, 1 as 2, others as read.
        {0x202,
         {{50, 0x2A}, {35, 0}, {59, 2}, {60, 7}, {100, 3}},
         "HW: Device 2Ah, Channel 1, Firmware 2.7.3"},
        {0x205, {{50, 1}, {35, 1}, {59, 2}, {60, 7}}, "HW: Device 1h, Channel 2, Firmware 2.7"},
        {0x205, {{50, 1}, {35, 5}}, "HW: Device 1h, Channel 5, Firmware n.a."},
        {0x201, {{50, 0xFF}, {59, 1}, {60, 12}}, "HW: Device FFh, Firmware 1.12"},
        {0x300, {{50, 3}, {60, 1}, {100, 1}}, "HW: Device 3h, Firmware n.a."},
        {0x301, {{50, 12}}, "HW: Device 12"},
        // PC card: the third firmware part is never asked for.
        {0x401,
         {{50, 4}, {35, 0}, {59, 3}, {60, 1}, {100, 9}},
         "HW: Device 4, Channel 1, Firmware 3.1"},
        {0x500, {{50, 4}, {35, 1}}, "HW: Device 4, Channel 2, Firmware n.a."},
        {0x501, {{50, 4}}, "HW"},
        {0x601, {}, "HW"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(can::HardwareItemText("HW", c.type, reader(c.params)), c.text)
            << std::hex << c.type;
}

} // namespace
