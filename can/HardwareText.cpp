/*
 * Builds the hardware list's entry texts from the parameters a driver reports. The reading
 * functions wrap TTARVOComm::GetHardwareParam and map a nonzero answer to nullopt.
 * HardwareItemText(comm, hHw) reads the name and type, then hands a reader lambda to the
 * text-building overload, which chooses a layout by type code range. HardwareHandles asks the
 * driver for its handle list and, when that does not read, probes handles 1 to 16 by name.
 */
#include "HardwareText.h"

#include "HardwareParams.h"
#include "TTARVOComm.h"

#include <cstdio>

namespace can {

namespace {

// The first call only measures; the second writes n characters plus the terminator into the
// string's own buffer. A format error or empty output gives an empty string.
template <typename... Args> std::string format(const char* fmt, Args... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n <= 0)
        return {};
    std::string text(static_cast<size_t>(n), '\0');
    std::snprintf(text.data(), text.size() + 1, fmt, args...);
    return text;
}

// Gives "n.a." when the major or minor number does not read. The build number is added only when
// asked for and readable: 2, 1, 7 gives "2.1.7", and without it "2.1".
std::string firmwareText(const HwParamReader& param, bool withBuild) {
    const auto major = param(hwparam::kFirmwareMajor);
    const auto minor = param(hwparam::kFirmwareMinor);
    if (!major || !minor)
        return "n.a.";
    if (withBuild)
        if (const auto build = param(hwparam::kFirmwareBuild))
            return format("%u.%u.%u", *major, *minor, *build);
    return format("%u.%u", *major, *minor);
}

// Channels of USB and PC card hardware: 0 is shown as 1 and 1 as 2, any other as read.
uint32_t shownChannel(uint32_t channel) {
    return channel <= 1 ? channel + 1 : channel;
}

} // namespace

std::string LegacyHardwareText(const std::string& name, uint32_t port, uint32_t irq) {
    // %.4X pads the port to four hex digits, so 0x378 shows as "0378".
    return format("%s at address %.4Xh, IRQ %d", name.c_str(), port, static_cast<int>(irq));
}

std::string HardwareItemText(const std::string& name, uint32_t typeCode,
                             const HwParamReader& param) {
    // A parameter that does not read shows as 0.
    auto value = [&](uint16_t wParam) { return param(wParam).value_or(0); };
    const char* n = name.c_str();
    // Each layout covers a range of type codes, tested upward, so the first bound at or above the
    // code wins.
    if (typeCode <= 0x100)
        return LegacyHardwareText(name, value(hwparam::kPort), value(hwparam::kInterrupt));
    // The PCI channel is counted from 0 and shown from 1.
    if (typeCode <= 0x200)
        return format("%s at PCI Bus %d, Device %d, Channel %d", n,
                      static_cast<int>(value(hwparam::kPciBus)),
                      static_cast<int>(value(hwparam::kPciDevice)),
                      static_cast<int>(value(hwparam::kChannel)) + 1);
    if (typeCode <= 0x300) {
        const uint32_t device = value(hwparam::kDeviceNumber);
        const std::string firmware = firmwareText(param, true);
        // Only these two codes of the range list a channel.
        if (typeCode == 0x202 || typeCode == 0x205)
            return format("%s: Device %Xh, Channel %d, Firmware %s", n, device,
                          static_cast<int>(shownChannel(value(hwparam::kChannel))),
                          firmware.c_str());
        return format("%s: Device %Xh, Firmware %s", n, device, firmware.c_str());
    }
    if (typeCode <= 0x400)
        return format("%s: Device %d", n, static_cast<int>(value(hwparam::kDeviceNumber)));
    if (typeCode <= 0x500)
        return format("%s: Device %d, Channel %d, Firmware %s", n,
                      static_cast<int>(value(hwparam::kDeviceNumber)),
                      static_cast<int>(shownChannel(value(hwparam::kChannel))),
                      firmwareText(param, false).c_str());
    // Codes above 0x500 show the name alone.
    return name;
}

std::optional<std::string> HardwareName(TTARVOComm& comm, uint8_t hHw) {
    char name[33] = {};
    if (comm.GetHardwareParam(hHw, hwparam::kName, name, sizeof name) != 0)
        return std::nullopt;
    // A full 33-byte answer is cut to 32 characters.
    name[sizeof name - 1] = '\0';
    return std::string(name);
}

std::optional<uint32_t> HardwareParam(TTARVOComm& comm, uint8_t hHw, uint16_t wParam) {
    uint32_t value = 0;
    if (comm.GetHardwareParam(hHw, wParam, &value, 0) != 0)
        return std::nullopt;
    return value;
}

std::vector<uint8_t> HardwareHandles(TTARVOComm& comm) {
    std::vector<uint8_t> handles;
    uint8_t list[hwparam::kLongText] = {};
    // Once the list reads, even an empty one is final. Reading stops at the first 0 byte or at
    // byte 158, so the last byte always stays a terminator and at most 159 handles are taken.
    if (comm.GetHardwareParam(0, hwparam::kHandles, list, sizeof list) == 0) {
        for (size_t i = 0; i + 1 < sizeof list && list[i] != 0; ++i)
            handles.push_back(list[i]);
        return handles;
    }
    // A driver that does not list them: the classic sixteen.
    for (int hHw = 1; hHw <= 16; ++hHw)
        if (HardwareName(comm, static_cast<uint8_t>(hHw)))
            handles.push_back(static_cast<uint8_t>(hHw));
    return handles;
}

std::optional<std::string> HardwareTextParam(TTARVOComm& comm, uint8_t hHw, uint16_t wParam) {
    char text[hwparam::kLongText] = {};
    if (comm.GetHardwareParam(hHw, wParam, text, sizeof text) != 0)
        return std::nullopt;
    // Like the name, a text that fills the whole buffer loses its last byte.
    text[sizeof text - 1] = '\0';
    return std::string(text);
}

std::optional<std::string> HardwareItemText(TTARVOComm& comm, uint8_t hHw) {
    const auto name = HardwareName(comm, hHw);
    if (!name)
        return std::nullopt;
    const auto type = HardwareParam(comm, hHw, hwparam::kType);
    // A type that does not read tells nothing about the other parameters: the name alone.
    if (!type)
        return name;
    // The lambda reads each parameter from the driver only when a layout asks for it.
    std::string text = HardwareItemText(
        *name, *type, [&](uint16_t wParam) { return HardwareParam(comm, hHw, wParam); });
    // A controller on another bus says which, in a parameter of its own: the
    // name buffer would cut it.
    if (const auto bus = HardwareTextParam(comm, hHw, hwparam::kBusName); bus && !bus->empty())
        text += " (" + *bus + ")";
    return text;
}

} // namespace can
