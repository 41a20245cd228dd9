/*
 * Maps a client's net to a bus name that every process on the machine derives alike, then claims
 * or releases a module address on that bus through the machine-wide claims. busOf reads the shared
 * state once. It reports an error code when the client does not belong to this process, or when
 * the client or net is unknown or the client lacks the net.
 */
#include "ModuleWriters.h"

#include "DriverDetail.h"
#include "MachineClaims.h"
#include "SharedState.h"
#include "kelda2.h"

#include <algorithm>

namespace driver {
namespace {

// The bus of this process's client's net, named alike for every user, or ""
// with the error code.
std::string busOf(const std::string& family, uint8_t client, uint8_t net, uint32_t& code,
                  std::string& clientName) {
    std::string bus;
    code = KELDA2_ERR_RESOURCE;
    // code starts as the resource error and keeps it only if the lambda never reaches one of its
    // decisions.
    withSharedState([&](SharedState& state) {
        const ClientRecord* c = state.client(family, client);
        if (!c || !(c->owner == ProcessId::self())) {
            code = KELDA2_ERR_ILLCLIENT;
            return false;
        }
        const NetRecord* n = state.net(family, net);
        if (!n || std::find(c->nets.begin(), c->nets.end(), net) == c->nets.end()) {
            code = KELDA2_ERR_ILLNET;
            return false;
        }
        clientName = c->name;
        const HardwareRecord* hw = state.hardwareWithHandle(family, n->hw);
        if (!hw) {
            // Legacy hardware without a channel: its bus is the family's slot.
            bus = "none:" + family + std::to_string(n->hw);
        } else if (hw->key.rfind("virtualcan:", 0) == 0) {
            // Virtual buses on different ports are different buses.
            bus = "virtualcan:" +
                  detail::virtualInterface(hw->key.substr(sizeof "virtualcan:" - 1)).toStdString();
        } else {
            bus = hw->key;
        }
        code = 0;
        return false;
    });
    return bus;
}

} // namespace

uint32_t claimModule(const std::string& family, uint8_t client, uint8_t net, uint16_t address,
                     std::string& holder) {
    holder.clear();
    uint32_t code = 0;
    std::string name;
    const std::string bus = busOf(family, client, net, code, name);
    if (code)
        return code;
    return machine::claimModule(bus, address, family, client, name, holder)
               ? 0u
               : static_cast<uint32_t>(KELDA2_ERR_HWINUSE);
}

// Only the resource error is returned. A client or net error returns 0 with nothing released,
// because its bus stays empty.
uint32_t releaseModule(const std::string& family, uint8_t client, uint8_t net, uint16_t address) {
    uint32_t code = 0;
    std::string name;
    const std::string bus = busOf(family, client, net, code, name);
    if (code == KELDA2_ERR_RESOURCE)
        return code;
    if (!bus.empty())
        machine::releaseModule(bus, address, family, client);
    return 0;
}

} // namespace driver
