// The receivers that sockets of every program registered on CAN interfaces,
// as the kernel lists them in /proc/net/can/rcvlist_*.
#pragma once

#include <map>
#include <string>

namespace driver {

// Receivers per interface name, read from the rcvlist_* files below
// procRoot (normally /proc/net/can); empty when they can't be read.
std::map<std::string, unsigned> canReceivers(const std::string& procRoot = "/proc/net/can");

} // namespace driver
