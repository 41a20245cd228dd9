// What the kernel tells about processes, locks and sockets under /proc.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace driver::proc {

// The start time of process pid (field 22 of /proc/<pid>/stat), which tells a
// reused pid from the process that had it.
bool startTime(int32_t pid, uint64_t& start);

// The name of process pid from /proc/<pid>/comm; "" when unknown.
std::string commandName(long pid);

// The owner of process pid; -1 when unknown.
long processUid(long pid);

// The pid holding a flock on the file with this device and inode, in the text
// of /proc/locks; 0 when none is listed.
long flockHolder(const std::string& locksText, dev_t device, ino_t inode);

// The receivers registered on a CAN interface, in the text of the
// /proc/net/can/rcvlist_* files: one per socket filter (raw, bcm, isotp ...).
// Receivers on "any" interface are not counted: taking one interface down
// doesn't disturb them.
int canReceivers(const std::string& rcvlistText, const std::string& iface);

// The same, read from all of this machine's /proc/net/can/rcvlist_* files;
// -1 when none can be read (no CAN support in the kernel).
int canReceivers(const std::string& iface);

// The bound abstract Unix socket names (without the leading '@') in the text
// of /proc/net/unix that start with prefix.
std::vector<std::string> abstractNames(const std::string& unixText, const std::string& prefix);
std::vector<std::string> abstractNames(const std::string& prefix);

// The whole text of a small file (a /proc or /sys file); "" when unreadable.
std::string readText(const std::string& path);

} // namespace driver::proc
