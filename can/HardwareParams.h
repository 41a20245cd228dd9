// The hardware parameter numbers of the CAN driver API (CAN_GetHwParam,
// CAN_SetHwParam), shared by the driver package and its client, and the
// records the newer ones return.
#pragma once

#include <cstdint>

namespace can::hwparam {

enum : uint16_t {
    kType = 2,          // 32-bit: the hardware's type code
    kName = 3,          // text: the hardware's name (KELDA2_NAME_BUFFER bytes)
    kPort = 4,          // 32-bit: I/O base address
    kInterrupt = 5,     // 32-bit: interrupt
    kNet = 6,           // 32-bit: the net on the hardware, 0 when none
    kBusTiming = 7,     // 32-bit: that net's bus-timing code
    kPciBus = 32,       // 32-bit
    kPciDevice = 33,    // 32-bit
    kChannel = 35,      // 32-bit: channel of a card with several (0 = first)
    kListenOnly = 49,   // 32-bit, also written
    kDeviceNumber = 50, // 32-bit
    kFirmwareMajor = 59,
    kFirmwareMinor = 60,
    kFirmwareBuild = 100,
    // SocketCAN interfaces.
    kInterface = 200, // text: the kernel's interface name
    kLinkUp = 201,    // 32-bit: 1 while the interface is up, 0 while down
    kBitrate = 202,   // 32-bit: bit/s the interface is set to
    // 32-bit: receivers that sockets registered on the interface
    // (/proc/net/can/rcvlist_*), this process's own included.
    kReceivers = 203,
    // text (kLongText bytes): the bus and device of a controller on neither
    // PCI, USB nor PC card ("platform device fe000000.can").
    kBusName = 204,
    // text (kLongText bytes): what the kernel answered when this process last
    // failed to configure the interface for another reason than missing rights.
    kConfigError = 205,
    // TBusEvents: the bus events this process has seen on the hardware's
    // interface or channel since it opened it.
    kBusEvents = 206,
    // Read on hardware handle 0: the handles of the selected family in use,
    // one byte each, ascending, ended by a 0 byte (kLongText bytes).
    kHandles = 207,
    // Read on hardware handle 0: why the driver could not use its shared
    // state (a runtime folder it refuses) at the last look (kLongText bytes);
    // the parameter does not read while nothing is wrong.
    kDriverProblem = 208,
};

inline constexpr uint16_t kLongText = 160;

// In a net's client list (net parameter 20): not a client but the system,
// which holds the net of an interface that something else brought up.
inline constexpr uint8_t kSystemHolder = 0xFF;

// What became of the link to the bus.
enum TLinkState : uint32_t {
    lsUp = 0,
    lsDown = 1,     // the interface is down
    lsGone = 2,     // the interface is gone: driver removed or adapter unplugged
    lsHostGone = 3, // the host of the virtual bus is gone
};

#pragma pack(push, 1)
struct TBusEvents {
    uint32_t State = 0; // 0 (error active), BUSLIGHT, BUSHEAVY or BUSOFF bits
    uint32_t Link = lsUp;
    // Counts since the channel was opened, from the kernel's error frames.
    uint32_t BusOffs = 0;
    uint32_t Restarts = 0;
    uint32_t Passives = 0;
    uint32_t Warnings = 0;
};
#pragma pack(pop)
static_assert(sizeof(TBusEvents) == 24, "TBusEvents is 24 bytes");

} // namespace can::hwparam
