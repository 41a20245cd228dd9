#include "ModuleWriters.h"

#include "SharedState.h"
#include "kelda2.h"

#include <algorithm>

namespace driver {
namespace {

// Claims of ended processes or of clients that have gone are void.
bool dropStaleWriters(SharedState& state) {
    const size_t before = state.writers.size();
    state.writers.erase(std::remove_if(state.writers.begin(), state.writers.end(),
                                       [&](const WriterRecord& w) {
                                           const ClientRecord* c = state.client(w.family, w.client);
                                           return !w.owner.alive() || !c || !(c->owner == w.owner);
                                       }),
                        state.writers.end());
    return state.writers.size() != before;
}

// The hardware of this process's client's net, or 0 with the error code.
uint8_t busOf(SharedState& state, const std::string& family, uint8_t client, uint8_t net,
              uint32_t& code) {
    const ClientRecord* c = state.client(family, client);
    if (!c || !(c->owner == ProcessId::self())) {
        code = KELDA2_ERR_ILLCLIENT;
        return 0;
    }
    const NetRecord* n = state.net(family, net);
    if (!n || std::find(c->nets.begin(), c->nets.end(), net) == c->nets.end()) {
        code = KELDA2_ERR_ILLNET;
        return 0;
    }
    code = 0;
    return n->hw;
}

} // namespace

uint32_t claimModule(const std::string& family, uint8_t client, uint8_t net, uint16_t address,
                     std::string& holder) {
    uint32_t code = KELDA2_ERR_RESOURCE;
    holder.clear();
    const bool usable = withSharedState([&](SharedState& state) {
        bool changed = dropStaleWriters(state);
        const uint8_t hw = busOf(state, family, client, net, code);
        if (hw == 0)
            return changed;
        const ProcessId self = ProcessId::self();
        for (const WriterRecord& w : state.writers) {
            if (w.family != family || w.hw != hw || w.address != address)
                continue;
            if (w.owner == self && w.client == client)
                return changed; // ours already
            holder = w.name + " (process " + std::to_string(w.owner.pid) + ")";
            code = KELDA2_ERR_HWINUSE;
            return changed;
        }
        WriterRecord w;
        w.family = family;
        w.hw = hw;
        w.address = address;
        w.client = client;
        w.owner = self;
        if (const ClientRecord* c = state.client(family, client))
            w.name = c->name;
        state.writers.push_back(w);
        return true;
    });
    return usable ? code : static_cast<uint32_t>(KELDA2_ERR_RESOURCE);
}

uint32_t releaseModule(const std::string& family, uint8_t client, uint8_t net, uint16_t address) {
    uint32_t code = 0;
    const bool usable = withSharedState([&](SharedState& state) {
        bool changed = dropStaleWriters(state);
        const ProcessId self = ProcessId::self();
        const size_t before = state.writers.size();
        const NetRecord* n = state.net(family, net);
        state.writers.erase(std::remove_if(state.writers.begin(), state.writers.end(),
                                           [&](const WriterRecord& w) {
                                               return w.family == family && w.client == client &&
                                                      w.owner == self && w.address == address &&
                                                      (!n || w.hw == n->hw);
                                           }),
                            state.writers.end());
        return changed || state.writers.size() != before;
    });
    return usable ? code : static_cast<uint32_t>(KELDA2_ERR_RESOURCE);
}

} // namespace driver
