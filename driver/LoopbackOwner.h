// Who owns a TCP socket on this machine's loopback, as the kernel lists it
// in /proc/net/tcp: the user behind a peer of the virtual bus, or behind
// its host.
#pragma once

#include <cstdint>

namespace driver {

// The uid of the loopback socket bound to localPort and connected to
// remotePort, or of the one listening on localPort when remotePort is 0;
// -1 when there is none.
long loopbackSocketUid(uint16_t localPort, uint16_t remotePort);

} // namespace driver
