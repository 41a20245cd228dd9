/*
 * Scans the kernel's IPv4 TCP table for a socket on the given local port: the listening one when
 * remotePort is 0, otherwise a non-listening one connected to remotePort. Returns its owner uid,
 * or -1.
 */
#include "LoopbackOwner.h"

#include <cstdio>
#include <cstring>

namespace driver {

long loopbackSocketUid(uint16_t localPort, uint16_t remotePort) {
    std::FILE* table = std::fopen("/proc/net/tcp", "re");
    if (!table)
        return -1;
    char line[512];
    long uid = -1;
    if (!std::fgets(line, sizeof line, table)) { // the heading
        std::fclose(table);
        return -1;
    }
    constexpr unsigned kListening = 0x0A;
    while (uid < 0 && std::fgets(line, sizeof line, table)) {
        unsigned localIp = 0, local = 0, remoteIp = 0, remote = 0, state = 0;
        unsigned long owner = 0;
        // Ports are hex. The pattern reads local and remote address:port and the state, skips the
        // queue, timer and retransmit fields, then reads the uid. Lines that yield fewer than six
        // values are skipped.
        if (std::sscanf(line, " %*u: %8x:%4x %8x:%4x %2x %*x:%*x %*x:%*x %*x %lu", &localIp, &local,
                        &remoteIp, &remote, &state, &owner) != 6)
            continue;
        if (local != localPort)
            continue;
        if (remotePort == 0 ? state == kListening : (remote == remotePort && state != kListening))
            uid = static_cast<long>(owner);
    }
    std::fclose(table);
    return uid;
}

} // namespace driver
