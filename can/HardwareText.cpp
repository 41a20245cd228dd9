#include "HardwareText.h"

#include "TTARVOComm.h"

#include <cstdio>

namespace can {

namespace {

// Hardware parameter numbers of the driver API.
enum : uint16_t {
    kParamType = 2,
    kParamName = 3,
    kParamPort = 4,
    kParamInterrupt = 5,
    kParamPciBus = 32,
    kParamPciDevice = 33,
    kParamChannel = 35,
    kParamDeviceNumber = 50,
    kParamFirmwareMajor = 59,
    kParamFirmwareMinor = 60,
    kParamFirmwareBuild = 100,
};

template <typename... Args> std::string format(const char* fmt, Args... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n <= 0)
        return {};
    std::string text(static_cast<size_t>(n), '\0');
    std::snprintf(text.data(), text.size() + 1, fmt, args...);
    return text;
}

std::string firmwareText(const HwParamReader& param, bool withBuild) {
    const auto major = param(kParamFirmwareMajor);
    const auto minor = param(kParamFirmwareMinor);
    if (!major || !minor)
        return "n.a.";
    if (withBuild)
        if (const auto build = param(kParamFirmwareBuild))
            return format("%u.%u.%u", *major, *minor, *build);
    return format("%u.%u", *major, *minor);
}

// Channels of USB and PC card hardware: 0 is shown as 1 and 1 as 2, any other as read.
uint32_t shownChannel(uint32_t channel) {
    return channel <= 1 ? channel + 1 : channel;
}

} // namespace

std::string LegacyHardwareText(const std::string& name, uint32_t port, uint32_t irq) {
    return format("%s at address %.4Xh, IRQ %d", name.c_str(), port, static_cast<int>(irq));
}

std::string HardwareItemText(const std::string& name, uint32_t typeCode,
                             const HwParamReader& param) {
    auto value = [&](uint16_t wParam) { return param(wParam).value_or(0); };
    const char* n = name.c_str();
    if (typeCode <= 0x100)
        return LegacyHardwareText(name, value(kParamPort), value(kParamInterrupt));
    if (typeCode <= 0x200)
        return format(
            "%s at PCI Bus %d, Device %d, Channel %d", n, static_cast<int>(value(kParamPciBus)),
            static_cast<int>(value(kParamPciDevice)), static_cast<int>(value(kParamChannel)) + 1);
    if (typeCode <= 0x300) {
        const uint32_t device = value(kParamDeviceNumber);
        const std::string firmware = firmwareText(param, true);
        if (typeCode == 0x202 || typeCode == 0x205)
            return format("%s: Device %Xh, Channel %d, Firmware %s", n, device,
                          static_cast<int>(shownChannel(value(kParamChannel))), firmware.c_str());
        return format("%s: Device %Xh, Firmware %s", n, device, firmware.c_str());
    }
    if (typeCode <= 0x400)
        return format("%s: Device %d", n, static_cast<int>(value(kParamDeviceNumber)));
    if (typeCode <= 0x500)
        return format("%s: Device %d, Channel %d, Firmware %s", n,
                      static_cast<int>(value(kParamDeviceNumber)),
                      static_cast<int>(shownChannel(value(kParamChannel))),
                      firmwareText(param, false).c_str());
    return name;
}

std::optional<std::string> HardwareName(TTARVOComm& comm, uint8_t hHw) {
    char name[33] = {};
    if (comm.GetHardwareParam(hHw, kParamName, name, sizeof name) != 0)
        return std::nullopt;
    name[sizeof name - 1] = '\0';
    return std::string(name);
}

std::optional<uint32_t> HardwareParam(TTARVOComm& comm, uint8_t hHw, uint16_t wParam) {
    uint32_t value = 0;
    if (comm.GetHardwareParam(hHw, wParam, &value, 0) != 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> HardwareItemText(TTARVOComm& comm, uint8_t hHw) {
    const auto name = HardwareName(comm, hHw);
    if (!name)
        return std::nullopt;
    const auto type = HardwareParam(comm, hHw, kParamType);
    // A type that does not read tells nothing about the other parameters: the name alone.
    if (!type)
        return name;
    return HardwareItemText(*name, *type,
                            [&](uint16_t wParam) { return HardwareParam(comm, hHw, wParam); });
}

} // namespace can
