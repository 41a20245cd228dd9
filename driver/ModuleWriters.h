// One writer per module: who is configuring which module on which bus is
// kept machine-wide, so that a second program of any user is refused instead
// of mixing its records into the first one's transfer.
#pragma once

#include <cstdint>
#include <string>

namespace driver {

// Claims the module at Address on the bus of net Net for client Client of
// this process (family = the driver family the client belongs to). 0 when
// the claim is this client's now (also when it already was);
// KELDA2_ERR_HWINUSE with a description of the holder when another writer
// (of any user) has it; KELDA2_ERR_ILLCLIENT / _ILLNET for a client or net that
// isn't this process's; KELDA2_ERR_RESOURCE when the state can't be used.
uint32_t claimModule(const std::string& family, uint8_t client, uint8_t net, uint16_t address,
                     std::string& holder);

// Gives a claim of this client back; 0 also when there was none.
uint32_t releaseModule(const std::string& family, uint8_t client, uint8_t net, uint16_t address);

} // namespace driver
