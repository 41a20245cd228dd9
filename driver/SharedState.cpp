// The record model of the shared state: nets, clients, hardware handles and
// the processes that hold them.
#include "SharedState.h"

#include "SharedStateProc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>

namespace driver {

// proc::startTime's result is ignored here; when /proc can't be read, start stays 0.
ProcessId ProcessId::self() {
    ProcessId id;
    id.pid = static_cast<int32_t>(::getpid());
    proc::startTime(id.pid, id.start);
    return id;
}

// A pid of 0 stands for the system and is never pruned. When /proc gives a start time, the process
// is alive only if that time matches the recorded one, so a reused pid counts as ended. Otherwise
// kill with signal 0 checks that the pid exists, and EPERM still means it exists under another
// user.
bool ProcessId::alive() const {
    if (pid == 0)
        return true;
    uint64_t now = 0;
    if (proc::startTime(pid, now))
        return now == start;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

NetRecord* SharedState::net(const std::string& family, uint8_t slot) {
    for (auto& n : nets)
        if (n.family == family && n.slot == slot)
            return &n;
    return nullptr;
}

NetRecord* SharedState::netNamed(const std::string& family, const std::string& name) {
    for (auto& n : nets)
        if (n.family == family && n.name == name)
            return &n;
    return nullptr;
}

NetRecord* SharedState::netOnHardware(const std::string& family, uint8_t hw) {
    for (auto& n : nets)
        if (n.family == family && n.hw == hw)
            return &n;
    return nullptr;
}

ClientRecord* SharedState::client(const std::string& family, uint8_t handle) {
    for (auto& c : clients)
        if (c.family == family && c.handle == handle)
            return &c;
    return nullptr;
}

// Adds kSystemClient for a net of this slot made by the system (creator pid 0), then the handle of
// each client whose nets contain the slot. An empty list means nobody holds the net, which prune
// relies on.
std::vector<uint8_t> SharedState::clientsOn(const std::string& family, uint8_t slot) const {
    std::vector<uint8_t> list;
    for (const auto& n : nets)
        if (n.family == family && n.slot == slot && n.creator.pid == 0)
            list.push_back(kSystemClient);
    for (const auto& c : clients)
        if (c.family == family && std::count(c.nets.begin(), c.nets.end(), slot))
            list.push_back(c.handle);
    return list;
}

// Also drops the slot from the nets of every client of the family, so no client keeps listing a
// net that no longer exists.
void SharedState::removeNet(const std::string& family, uint8_t slot) {
    nets.erase(
        std::remove_if(nets.begin(), nets.end(),
                       [&](const NetRecord& n) { return n.family == family && n.slot == slot; }),
        nets.end());
    for (auto& c : clients)
        if (c.family == family)
            c.nets.erase(std::remove(c.nets.begin(), c.nets.end(), slot), c.nets.end());
}

HardwareRecord* SharedState::hardwareNamed(const std::string& family, const std::string& key) {
    for (auto& h : hardware)
        if (h.family == family && h.key == key)
            return &h;
    return nullptr;
}

const HardwareRecord* SharedState::hardwareWithHandle(const std::string& family,
                                                      uint8_t handle) const {
    for (const auto& h : hardware)
        if (h.family == family && h.handle == handle)
            return &h;
    return nullptr;
}

namespace {

// "vcan2" before "vcan10": runs of digits compare by their value.
bool naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        // Two digit runs compare as numbers. Leading zeros are stripped, then the shorter run is
        // smaller and runs of equal length compare by text. For example, "can09" against "can9"
        // compares "9" with "9", which are equal, so the scan goes on past both runs.
        if (da && db) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // A run of only zeros has no non-zero digit, so npos is clamped to the run's size and
            // the run becomes empty, equal to any other zero run.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // Once one string runs out, the one with fewer characters left is smaller, so "can" comes
    // before "can0"; equal remainders give false.
    return a.size() - i < b.size() - j;
}

// The part of the key before its first ':', or the whole key when it has none; "socketcan:can0"
// gives "socketcan".
std::string pluginOf(const std::string& key) {
    return key.substr(0, key.find(':'));
}

} // namespace

std::vector<uint8_t> SharedState::hardwareHandles(const std::string& family,
                                                  const std::vector<PresentHardware>& present) {
    std::vector<uint8_t> handles(present.size(), 0);
    const auto isPresent = [&](const std::string& key) {
        return std::any_of(present.begin(), present.end(),
                           [&](const PresentHardware& p) { return p.key == key; });
    };
    std::vector<size_t> fresh;
    for (size_t i = 0; i < present.size(); ++i) {
        // A known key keeps its handle. Its interface index is refreshed only when the present one
        // is non-zero, through a second, non-const lookup.
        if (const HardwareRecord* known = hardwareNamed(family, present[i].key)) {
            handles[i] = known->handle;
            if (present[i].ifindex)
                hardwareNamed(family, present[i].key)->ifindex = present[i].ifindex;
            continue;
        }
        // Renamed: the entry of the same interface index whose name is gone.
        auto renamed = std::find_if(hardware.begin(), hardware.end(), [&](const HardwareRecord& h) {
            // Matches only on a non-zero index, the same plugin prefix and an old key that no
            // present hardware still has, so two live interfaces never swap entries.
            return h.family == family && present[i].ifindex && h.ifindex == present[i].ifindex &&
                   pluginOf(h.key) == pluginOf(present[i].key) && !isPresent(h.key);
        });
        if (renamed != hardware.end()) {
            renamed->key = present[i].key;
            handles[i] = renamed->handle;
            continue;
        }
        fresh.push_back(i);
    }
    // New ones in the order the caller groups them (virtual channels first),
    // by the natural order of their names within a group.
    std::vector<std::string> groups;
    // Groups are the plugin prefixes in the order they first appear in present.
    for (const auto& p : present)
        if (std::find(groups.begin(), groups.end(), pluginOf(p.key)) == groups.end())
            groups.push_back(pluginOf(p.key));
    const auto group = [&](size_t i) {
        return std::find(groups.begin(), groups.end(), pluginOf(present[i].key)) - groups.begin();
    };
    // Indices are sorted instead of entries, so handles[i] still lines up with present[i].
    std::stable_sort(fresh.begin(), fresh.end(), [&](size_t x, size_t y) {
        if (group(x) != group(y))
            return group(x) < group(y);
        return naturalLess(present[x].key, present[y].key);
    });
    // Starts one past the highest handle the family ever got, and at least at 1, so 0 stays free
    // to mean none. Recorded handles 1 and 3 give 4, even though 2 is not recorded.
    unsigned next = 1;
    for (const auto& h : hardware)
        if (h.family == family)
            next = std::max<unsigned>(next, h.handle + 1u);
    for (size_t i : fresh) {
        // Never a handle once given: a number typed earlier must not reach
        // another bus.
        if (next > kMaxHardwareHandle)
            break;
        handles[i] = static_cast<uint8_t>(next++);
        hardware.push_back({family, handles[i], present[i].key, present[i].ifindex});
    }
    return handles;
}

// Clients go first, so a net whose only client has ended is found empty by clientsOn and dropped
// in the same pass. Nets with a pid 0 creator are never dropped, because alive() is true for them.
void SharedState::prune() {
    clients.erase(std::remove_if(clients.begin(), clients.end(),
                                 [](const ClientRecord& c) { return !c.owner.alive(); }),
                  clients.end());
    nets.erase(std::remove_if(nets.begin(), nets.end(),
                              [&](const NetRecord& n) {
                                  return !n.creator.alive() && clientsOn(n.family, n.slot).empty();
                              }),
               nets.end());
}

} // namespace driver
