// What sysfs tells about a SocketCAN interface: the driver family it belongs
// to and the numbers the hardware parameters report.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace driver {

struct SysfsInterface {
    std::string name;
    std::string family; // "orvican", "tarvo_usb", "tarvo_pci" or "tarvo_pccard"
    std::string kind;   // the kernel's link kind: "can", "vcan", "vxcan", "" when none
    uint32_t typeCode = 0;
    bool virtualBus = false; // vcan/vxcan: no bit rate of its own
    bool up = false;
    uint32_t channel = 0; // dev_port, else dev_id
    uint32_t pciBus = 0;
    uint32_t pciDevice = 0;
    uint32_t deviceNumber = 0;
    std::optional<uint32_t> firmwareMajor;
    std::optional<uint32_t> firmwareMinor;
    uint32_t baseAddress = 0;
    uint32_t irq = 0;
    // The bus and device of a controller that is on neither PCI, USB nor PC
    // card ("platform device fe000000.can", "SPI device spi0.0"); "" otherwise.
    std::string busName;
};

// The kernel's link kind of an interface (netlink IFLA_INFO_KIND).
using LinkKindReader = std::function<std::string(const std::string& name)>;

// Reads <netRoot>/<name> (normally /sys/class/net/<name>); nullopt when the
// interface is missing or not a CAN interface. kindOf defaults to asking
// the kernel.
std::optional<SysfsInterface> readSysfsInterface(const std::string& netRoot,
                                                 const std::string& name,
                                                 const LinkKindReader& kindOf = {});

// Every CAN interface below netRoot, up or down, sorted by name.
std::vector<SysfsInterface> listSysfsInterfaces(const std::string& netRoot,
                                                const LinkKindReader& kindOf = {});

} // namespace driver
