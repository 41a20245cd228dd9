// Bit timing of SocketCAN interfaces through rtnetlink.
#pragma once

#include "BusTiming.h"

#include <optional>
#include <string>

namespace driver::socketcan {

// The bit rate and sample point an interface runs at; nullopt when unknown.
std::optional<BitTiming> readBitrate(const std::string& iface);

// Sets the bit timing of an interface that is down and brings it up. False
// when the interface can't be configured (missing rights, not a CAN device).
bool configure(const std::string& iface, uint32_t bitrate, uint32_t samplePoint);

} // namespace driver::socketcan
