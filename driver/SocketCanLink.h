// Bit timing of SocketCAN interfaces through rtnetlink.
#pragma once

#include "BusTiming.h"

#include <cstdint>
#include <optional>
#include <string>

namespace driver::socketcan {

// The bit rate and sample point an interface runs at; nullopt when unknown.
std::optional<BitTiming> readBitrate(const std::string& iface);

enum class ConfigureResult { Done, NoRight, Failed };

// Sets the bit timing of an interface that is down, with an automatic restart
// restartMs after a bus-off, and brings it up. NoRight without CAP_NET_ADMIN.
ConfigureResult configure(const std::string& iface, uint32_t bitrate, uint32_t samplePoint,
                          uint32_t restartMs = 100);

// Brings an interface up or down.
ConfigureResult setUp(const std::string& iface, bool up);

// What the kernel answered when configure last failed on this interface in
// this process for another reason than missing rights ("Numerical argument
// out of domain", or the kernel's own message); "" when it did not fail so.
std::string lastFailure(const std::string& iface);

// The kernel's kind of a link ("can", "vcan", "vxcan"; netlink
// IFLA_INFO_KIND); "" when the link has none or is missing.
std::string linkKind(const std::string& iface);

} // namespace driver::socketcan

namespace driver::socketcan {

// The automatic restart after a bus-off of an interface, in ms (0: none);
// nullopt when unknown.
std::optional<uint32_t> readRestartMs(const std::string& iface);

// Sets the bit timing (when bitrate isn't 0) and the restart of an interface
// that is down, leaving it down.
ConfigureResult setTiming(const std::string& iface, uint32_t bitrate, uint32_t samplePoint,
                          uint32_t restartMs);

// Sets the interface's alias ("" clears it).
ConfigureResult setAlias(const std::string& iface, const std::string& alias);

} // namespace driver::socketcan
