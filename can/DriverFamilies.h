#pragma once

// The driver families the wizard offers, in the order its CAN page shows
// them: the device name the client loads, the caption of its tab and the
// image of that tab. The live-values window names them the same way.

namespace can {

struct TDriverFamily {
    const char* Device;
    const char* Caption;
    int ImageIndex;
};

inline constexpr TDriverFamily kDriverFamilies[] = {
    {"orvican", "Orvican", 1},      {"tarvo_isa", "ISA", 2},       {"tarvo_dng", "Dongle", 1},
    {"tarvo_pci", "PCI", 2},        {"tarvo_usb", "USB", 3},       {"tarvo_usb2", "USB2", 3},
    {"tarvo_pccard", "PC Card", 5}, {"tarvo_1394", "FireWire", 4},
};

} // namespace can
