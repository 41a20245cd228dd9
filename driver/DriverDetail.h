// Constants and small helpers shared by the driver's parts.
#pragma once

#include "kelda2.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace driver {

class BusPort;

namespace detail {

inline const char* const kFamilies[] = {"orvican",   "tarvo_isa",  "tarvo_dng",    "tarvo_pci",
                                        "tarvo_usb", "tarvo_usb2", "tarvo_pccard", "tarvo_1394"};

inline const char* const kErrorNames[] = {"XMTFULL",   "OVERRUN",  "BUSLIGHT", "BUSHEAVY", "BUSOFF",
                                          "QRCVEMPTY", "QOVERRUN", "QXMTFULL", "REGTEST",  "NOVXD"};

// Indexed by driver number: entry 0 is empty, so numbers 1 to 9 map straight onto their names.
inline const char* const kDriverNames[] = {"",
                                           "TARVO-ISA",
                                           "TARVO Dongle SPP",
                                           "TARVO Dongle EPP",
                                           "Third-party ISA card",
                                           "TARVO Dongle SJA1000 SPP",
                                           "TARVO Dongle SJA1000 EPP",
                                           "TARVO Dongle PRO SPP",
                                           "TARVO Dongle PRO EPP",
                                           "TARVO-ISA SJA1000"};

inline constexpr uint32_t kVirtualTypeCode = 0x601;
inline constexpr uint16_t kDefaultBtr = 0x001C;
// A down interface that this process may not configure; the client learns
// which from the interface's hardware parameters.
inline constexpr uint32_t kErrInterfaceDown = KELDA2_ERR_RESOURCE;
inline constexpr size_t kMaxNetName = 40;
inline constexpr size_t kMaxClientName = 32;
// Also the length of the client list that getNetParam copies out.
inline constexpr size_t kMaxClientsPerNet = KELDA2_CLIENT_LIST;
// How long connectToNet waits for a new port's first connection before it returns anyway.
inline constexpr auto kFirstConnectWait = std::chrono::milliseconds(1500);

inline bool isLegacy(const std::string& family) {
    return family == "tarvo_isa" || family == "tarvo_dng";
}

// Driver numbers 1, 4 and 9 are ISA cards and fit only tarvo_isa; 2 to 8 other than 4 fit
// tarvo_dng. Any other family, and 0 or numbers above 9, fit nothing. Example: driver 5 fits
// tarvo_dng but not tarvo_isa.
inline bool driverFitsFamily(uint16_t driverNo, const std::string& family) {
    const bool isaCard = driverNo == 1 || driverNo == 4 || driverNo == 9;
    if (family == "tarvo_isa")
        return isaCard;
    if (family == "tarvo_dng")
        return driverNo >= 2 && driverNo <= 8 && !isaCard;
    return false;
}

// Accepts 1 to maxLen characters, none below 0x20. strnlen stops at maxLen + 1, so an overlong or
// unterminated string fails without being read past that bound. Example: with maxLen 32, a
// 33-character name gives len 33 and is refused.
inline bool validText(const char* text, size_t maxLen) {
    if (!text)
        return false;
    const size_t len = ::strnlen(text, maxLen + 1);
    if (len == 0 || len > maxLen)
        return false;
    for (size_t i = 0; i < len; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20)
            return false;
    return true;
}

// Truncates to size - 1 bytes and always terminates, so a buffer of 8 holds at most 7 characters.
inline void copyText(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Length 0 means no size was given, and the 4 bytes are written anyway; lengths 1 to 3 are
// refused. The value is copied in host byte order.
inline uint32_t putNumber(uint32_t value, void* buffer, uint16_t length) {
    if (!buffer || (length != 0 && length < 4))
        return KELDA2_ERR_ILLPARAMVAL;
    std::memcpy(buffer, &value, 4);
    return 0;
}

// Unlike putNumber, length 0 is refused, because copyText needs room for the terminator.
inline uint32_t putText(const std::string& text, void* buffer, uint16_t length) {
    if (!buffer || length == 0)
        return KELDA2_ERR_ILLPARAMVAL;
    copyText(text, static_cast<char*>(buffer), length);
    return 0;
}

// BusPort objects by channel key; touched on the worker thread only.
inline std::map<std::string, BusPort*>& workerPorts() {
    static std::map<std::string, BusPort*> ports;
    return ports;
}

inline QString virtualInterface(const std::string& channel) {
    // A private port keeps separate test runs on separate virtual buses.
    if (const char* port = std::getenv("KELDA2_VIRTUALCAN_PORT"); port && *port)
        return QStringLiteral("tcp://127.0.0.1:%1/%2")
            .arg(QString::fromLatin1(port), QString::fromStdString(channel));
    return QString::fromStdString(channel);
}

} // namespace detail
} // namespace driver
