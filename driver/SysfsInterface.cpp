/*
 * Builds a SysfsInterface from the files of a net class directory. readSysfsInterface keeps only
 * entries whose type file names CAN and reads their flags and numbers. It takes the link kind from
 * kindOf when one is given, else from netlink. It then walks up from the resolved device link, and
 * the first bus subsystem it finds decides the family and type code. listSysfsInterfaces runs it
 * over every entry and sorts the results by name. Missing or unreadable files give 0 or unset
 * values, not errors.
 */
#include "SysfsInterface.h"

#include "SocketCanLink.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace driver {

namespace {

// Linux's ARPHRD_CAN, as written in the type file.
constexpr uint32_t kArphrdCan = 280;
constexpr uint32_t kOtherBusTypeCode = 0x5FF;

std::optional<std::string> readLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    // getline has already removed the newline; trailing CRs and spaces go too.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Base 0 lets strtoul take 0x prefixes; callers pass 16 for hex files such as flags.
std::optional<uint32_t> readNumber(const fs::path& file, int base = 0) {
    const auto text = readLine(file);
    if (!text || text->empty())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text->c_str(), &end, base);
    // A line with no leading digits gives nullopt; text after the number is ignored.
    if (end == text->c_str())
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

std::string subsystemOf(const fs::path& dir) {
    std::error_code ec;
    // The last component of the subsystem link names the bus, such as "pci" or "usb"; "" when
    // there is no link.
    const fs::path link = fs::read_symlink(dir / "subsystem", ec);
    return ec ? std::string() : link.filename().string();
}

// "0000:03:00.1" -> bus 3, device 0
void parsePciAddress(const std::string& addr, SysfsInterface& info) {
    const auto colon = addr.find(':');
    if (colon == std::string::npos)
        return;
    // For "0000:03:00.1" the text after the first colon reads as 0x03. After the second colon,
    // strtoul stops at '.', which gives device 0.
    info.pciBus = static_cast<uint32_t>(std::strtoul(addr.c_str() + colon + 1, nullptr, 16));
    const auto colon2 = addr.find(':', colon + 1);
    if (colon2 != std::string::npos)
        info.pciDevice =
            static_cast<uint32_t>(std::strtoul(addr.c_str() + colon2 + 1, nullptr, 16));
}

} // namespace

std::optional<SysfsInterface> readSysfsInterface(const std::string& netRoot,
                                                 const std::string& name,
                                                 const LinkKindReader& kindOf) {
    const fs::path dir = fs::path(netRoot) / name;
    // A missing type file gives nullopt, which never equals the constant, so vanished entries are
    // dropped along with non-CAN ones.
    if (readNumber(dir / "type") != kArphrdCan)
        return std::nullopt;

    SysfsInterface info;
    info.name = name;
    // Bit 0 of flags is IFF_UP.
    info.up = (readNumber(dir / "flags", 16).value_or(0) & 1u) != 0;
    info.channel = readNumber(dir / "dev_port").value_or(0);
    // When dev_port is 0 or missing, dev_id, read as hex, is used instead.
    if (info.channel == 0)
        info.channel = readNumber(dir / "dev_id", 16).value_or(0);
    info.baseAddress = readNumber(dir / "base_addr", 16).value_or(0);
    info.irq = readNumber(dir / "irq").value_or(0);

    info.kind = kindOf ? kindOf(name) : socketcan::linkKind(name);

    std::error_code ec;
    // canonical fails when the interface has no device link, as with virtual or serial-line
    // interfaces.
    const fs::path device = fs::canonical(dir / "device", ec);
    if (ec) {
        // The kernel says which links are virtual buses, whatever their name.
        const bool vcan = info.kind == "vcan" || info.kind == "vxcan";
        // Device-less interfaces other than vcan are serial-line adapters,
        // which in practice hang off USB.
        info.family = vcan ? "orvican" : "tarvo_usb";
        info.typeCode = vcan ? 0x602 : 0x201;
        info.virtualBus = vcan;
        return info;
    }

    // The nearest bus the device sits on decides the family; anything that is
    // neither USB nor PC card is listed with the PCI cards, and a controller
    // on another bus says which (a type code the hardware list shows by name).
    info.family = "tarvo_pci";
    info.typeCode = 0x1FF;
    // Ancestors without a subsystem link are passed over; the first one that has a link decides,
    // and the loop ends there.
    for (fs::path p = device; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        const std::string sub = subsystemOf(p);
        // For example, a spi subsystem gives "SPI device spi0.0", and the family stays tarvo_pci.
        if (!sub.empty() && sub != "usb" && sub != "pcmcia" && sub != "pci") {
            info.typeCode = kOtherBusTypeCode;
            const std::string bus = sub == "spi" ? "SPI" : sub;
            info.busName = bus + " device " + p.filename().string();
            break;
        }
        if (sub == "usb") {
            info.family = "tarvo_usb";
            info.typeCode = 0x202;
            fs::path usbDevice = p;
            // Climbs from the USB interface directory to the USB device directory that holds
            // devnum.
            while (!fs::exists(usbDevice / "devnum") && usbDevice.has_parent_path() &&
                   usbDevice != usbDevice.root_path())
                usbDevice = usbDevice.parent_path();
            info.deviceNumber = readNumber(usbDevice / "devnum").value_or(0);
            if (const auto bcd = readNumber(usbDevice / "bcdDevice", 16)) {
                // A bcdDevice of 0x0123 gives major 1 and minor 0x23 (35).
                info.firmwareMajor = *bcd >> 8;
                info.firmwareMinor = *bcd & 0xFF;
            }
            break;
        }
        if (sub == "pcmcia") {
            info.family = "tarvo_pccard";
            info.typeCode = 0x401;
            // "0.0" -> socket 0
            info.deviceNumber =
                static_cast<uint32_t>(std::strtoul(p.filename().c_str(), nullptr, 10));
            break;
        }
        if (sub == "pci") {
            info.typeCode = 0x101;
            parsePciAddress(p.filename().string(), info);
            info.deviceNumber = info.pciDevice;
            break;
        }
    }
    return info;
}

std::vector<SysfsInterface> listSysfsInterfaces(const std::string& netRoot,
                                                const LinkKindReader& kindOf) {
    std::vector<SysfsInterface> found;
    std::error_code ec;
    // The error code absorbs a missing netRoot, which then gives an empty list.
    for (const auto& entry : fs::directory_iterator(netRoot, ec))
        if (auto info = readSysfsInterface(netRoot, entry.path().filename().string(), kindOf))
            found.push_back(*info);
    std::sort(found.begin(), found.end(),
              [](const SysfsInterface& a, const SysfsInterface& b) { return a.name < b.name; });
    return found;
}

} // namespace driver
