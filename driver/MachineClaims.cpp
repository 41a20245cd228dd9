/*
 * Keeps machine-wide facts in names the kernel holds. Each AbstractName binds an abstract Unix
 * socket name that stays taken while its descriptor lives, so other processes see it through
 * proc::abstractNames or fail to bind it. A per-process Registry counts this process's uses of
 * each interface, stores the settings found at bring-up and holds its module claims. bringUp,
 * useInterface and takeDownIfAbandoned decide under an InterfaceLock on the interface. The
 * interface alias carries a parseable mark of the settings to restore.
 */
#include "MachineClaims.h"

#include "SharedStateProc.h"
#include "SocketCanLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace driver::machine {

namespace {

// Every name starts with this prefix, followed by lock/, uses/, module/ or holder/ and the object
// it concerns.
const std::string kPrefix = "kelda2/";
// markText prints this format and parseMark reads it back, so it must suit both; changing it makes
// marks already on interfaces unreadable.
const char* const kMarkFormat = "kelda2: brought up by Calvo; found bitrate %u sample-point %u "
                                "restart-ms %u";
constexpr int kInterfaceLockWaitMs = 3000;
constexpr uint32_t kRestartMs = 100; // a bus-off recovers by itself

std::string self() {
    return std::to_string(::getpid());
}

// Signal 0 only tests existence. EPERM means the process exists under another user, so it counts
// as alive. A pid of 0 or less never does.
bool alive(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string aliasOf(const std::string& iface) {
    return trimmed(proc::readText("/sys/class/net/" + iface + "/ifalias"));
}

// The flags file is hex and bit 0 is the up flag; an unreadable file counts as down.
bool isUp(const std::string& iface) {
    const std::string flags = proc::readText("/sys/class/net/" + iface + "/flags");
    return !flags.empty() && (std::strtoul(flags.c_str(), nullptr, 16) & 1u) != 0;
}

// Serialises the bring-up and take-down decisions on one interface across
// the machine; a holder that stopped delays them by at most the wait.
class InterfaceLock {
  public:
    // Retries the bind with pauses of 1, 2, 4 and so on, capped at 20 ms, until the bind succeeds
    // or 3 s pass. On timeout the object exists but held() is false.
    explicit InterfaceLock(const std::string& iface) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kInterfaceLockWaitMs);
        int pauseMs = 1;
        for (;;) {
            m_name = AbstractName(kPrefix + "lock/" + iface);
            if (m_name.held() || std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            pauseMs = std::min(pauseMs * 2, 20);
        }
    }
    bool held() const { return m_name.held(); }

  private:
    AbstractName m_name;
};

// This process's use count for an interface, plus the uses/ name that shows the use to others;
// only the first use binds it.
struct Use {
    int count = 0;
    AbstractName name;
};

// lock is the exclusive module/ name; holder announces pid and client name for other processes'
// error text.
struct Claim {
    AbstractName lock;
    AbstractName holder;
};
using ClaimKey = std::tuple<std::string, uint16_t, std::string, uint8_t>;

struct Registry {
    std::mutex mutex;
    std::map<std::string, Use> uses;
    std::map<std::string, FoundSettings> broughtUp; // also when the alias could not take the mark
    std::map<ClaimKey, Claim> claims;
};

Registry& registry() {
    static Registry* r = new Registry; // used from the exit handler too
    return *r;
}

// Prefers the alias mark, then falls back to this process's own record, which covers interfaces
// whose alias held someone else's text.
std::optional<FoundSettings> markOf(const std::string& iface) {
    if (auto mark = broughtUpMark(iface))
        return mark;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.broughtUp.find(iface);
    if (it == r.broughtUp.end())
        return std::nullopt;
    return it->second;
}

void forgetMark(const std::string& iface) {
    // Clears the alias only when it holds a mark, leaving a foreign alias untouched.
    if (parseMark(aliasOf(iface)))
        socketcan::setAlias(iface, "");
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.broughtUp.erase(iface);
}

// Reads pids from uses/<iface>/<pid> names, skipping this process and dead pids.
std::vector<long> otherUsers(const std::string& iface) {
    std::vector<long> pids;
    const std::string prefix = kPrefix + "uses/" + iface + "/";
    for (const std::string& name : proc::abstractNames(prefix)) {
        const long pid = std::atol(name.c_str() + prefix.size());
        if (pid != ::getpid() && alive(pid))
            pids.push_back(pid);
    }
    return pids;
}

int ownUses(const std::string& iface) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.uses.find(iface);
    return it == r.uses.end() ? 0 : it->second.count;
}

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string userName(long uid) {
    if (const passwd* user = ::getpwuid(static_cast<uid_t>(uid)); user && user->pw_name)
        return user->pw_name;
    return std::to_string(uid);
}

// Names have the form holder/<bus>/<addr>/<pid>/<client>. The first one with a live pid and a
// client part becomes "<client> (process N)", plus ", user U" when another uid owns it; the result
// is "" when there is none.
std::string holderOf(const std::string& bus, uint16_t address) {
    const std::string prefix = kPrefix + "holder/" + bus + "/" + hex4(address) + "/";
    for (const std::string& name : proc::abstractNames(prefix)) {
        const std::string rest = name.substr(prefix.size());
        const long pid = std::atol(rest.c_str());
        const auto slash = rest.find('/');
        if (!alive(pid) || slash == std::string::npos)
            continue;
        std::string text = rest.substr(slash + 1) + " (process " + std::to_string(pid);
        const long uid = proc::processUid(pid);
        if (uid >= 0 && uid != static_cast<long>(::geteuid()))
            text += ", user " + userName(uid);
        return text + ")";
    }
    return "";
}

} // namespace

// The leading NUL in sun_path selects the abstract namespace, and the length covers only that NUL
// and the name. If the name is taken, bind fails and m_fd stays empty.
AbstractName::AbstractName(const std::string& name) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t len = std::min(name.size(), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, name.data(), len); // sun_path[0] = 0: abstract
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), size) == 0)
        m_fd = std::move(fd);
}

std::string markText(const FoundSettings& found) {
    char text[160];
    std::snprintf(text, sizeof text, kMarkFormat, found.bitrate, found.samplePoint,
                  found.restartMs);
    return text;
}

// %n records how far the match got, so trailing text after the restart value rejects the alias;
// any difference in the literal text stops sscanf short of three values.
std::optional<FoundSettings> parseMark(const std::string& alias) {
    FoundSettings found;
    int used = 0;
    const std::string format = std::string(kMarkFormat) + "%n";
    if (std::sscanf(alias.c_str(), format.c_str(), &found.bitrate, &found.samplePoint,
                    &found.restartMs, &used) != 3 ||
        static_cast<size_t>(used) != alias.size())
        return std::nullopt;
    return found;
}

std::optional<FoundSettings> broughtUpMark(const std::string& iface) {
    return parseMark(aliasOf(iface));
}

// Records the current bit timing and restart before configure overwrites them, so a later
// take-down can restore them; timing that cannot be read stays 0.
BringUpResult bringUp(const std::string& iface, uint32_t bitrate, uint32_t samplePoint) {
    // Without the lock after the wait (anyone may squat its name): the worst
    // then is an interface left up, never one taken down under a user.
    const InterfaceLock lock(iface);
    FoundSettings found;
    if (const auto timing = socketcan::readBitrate(iface)) {
        found.bitrate = timing->bitrate;
        found.samplePoint = timing->samplePoint;
    }
    found.restartMs = socketcan::readRestartMs(iface).value_or(0);
    switch (socketcan::configure(iface, bitrate, samplePoint, kRestartMs)) {
    case socketcan::ConfigureResult::Done:
        break;
    case socketcan::ConfigureResult::NoRight:
        return BringUpResult::NoRight;
    case socketcan::ConfigureResult::Failed:
        return BringUpResult::Failed;
    }
    // An alias of someone else's is kept; the mark then lives in this process only.
    const std::string alias = aliasOf(iface);
    if (alias.empty() || parseMark(alias))
        socketcan::setAlias(iface, markText(found));
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.broughtUp[iface] = found;
    return BringUpResult::Done;
}

void useInterface(const std::string& iface) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Only the use that raises the count from 0 to 1 binds the name; later uses only count.
        // The registry mutex is released before the interface lock, which can take up to 3 s.
        if (r.uses[iface].count++ > 0)
            return;
    }
    // Under the interface lock: a take-down decided before this use is done
    // before the caller looks whether the interface is up.
    const InterfaceLock lock(iface);
    AbstractName name(kPrefix + "uses/" + iface + "/" + self());
    std::lock_guard<std::mutex> guard(r.mutex);
    r.uses[iface].name = std::move(name);
}

bool interfaceUp(const std::string& iface) {
    return isUp(iface);
}

// Unknown interfaces are ignored. The take-down check runs outside the registry mutex because
// markOf and ownUses take it again.
void leaveInterface(const std::string& iface) {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.uses.find(iface);
        if (it == r.uses.end())
            return;
        if (--it->second.count > 0)
            return;
        r.uses.erase(it);
    }
    takeDownIfAbandoned(iface);
}

// Clears every count at once, then checks each interface in turn.
void leaveAllInterfaces() {
    std::vector<std::string> list;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto& [iface, use] : r.uses)
            list.push_back(iface);
        r.uses.clear();
    }
    for (const auto& iface : list)
        takeDownIfAbandoned(iface);
}

// Checks in order: the lock is held, a mark exists, the interface is still up, and there are no
// own uses, no live other users and no receivers. Any failing check leaves the interface as it is
// and returns false. The found settings are put back only after it is down.
bool takeDownIfAbandoned(const std::string& iface) {
    const InterfaceLock lock(iface);
    if (!lock.held())
        return false;
    const auto found = markOf(iface);
    if (!found)
        return false;
    if (!isUp(iface)) {
        forgetMark(iface); // someone else took it down: nothing left to do
        return false;
    }
    if (ownUses(iface) > 0 || !otherUsers(iface).empty() || proc::canReceivers(iface) > 0)
        return false;
    if (socketcan::setUp(iface, false) != socketcan::ConfigureResult::Done)
        return false; // no right here; a program that has it does it later
    socketcan::setTiming(iface, found->bitrate, found->samplePoint, found->restartMs);
    forgetMark(iface);
    return true;
}

InterfaceUsers interfaceUsers(const std::string& iface) {
    InterfaceUsers users;
    users.sockets = proc::canReceivers(iface);
    users.calvoProcesses = otherUsers(iface);
    users.broughtUpByCalvo = markOf(iface).has_value();
    return users;
}

bool usedByAnotherProgram(const std::string& iface) {
    const InterfaceUsers users = interfaceUsers(iface);
    return users.sockets > 0 || !users.calvoProcesses.empty();
}

// Repeating the same family and client returns true at once. A bound module/ name wins the claim,
// and the holder name is bound beside it; both stay in claims until released. On failure, holderOf
// is polled up to 20 times 5 ms apart (about 100 ms) before falling back to a generic text.
bool claimModule(const std::string& bus, uint16_t address, const std::string& family,
                 uint8_t client, const std::string& clientName, std::string& holder) {
    holder.clear();
    Registry& r = registry();
    const ClaimKey key{bus, address, family, client};
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.claims.count(key))
            return true;
        Claim claim;
        claim.lock = AbstractName(kPrefix + "module/" + bus + "/" + hex4(address));
        if (claim.lock.held()) {
            claim.holder = AbstractName(kPrefix + "holder/" + bus + "/" + hex4(address) + "/" +
                                        self() + "/" + clientName);
            r.claims.emplace(key, std::move(claim));
            return true;
        }
    }
    // The holder names itself right after taking the claim: give it a moment.
    for (int tries = 0; tries < 20 && holder.empty(); ++tries) {
        holder = holderOf(bus, address);
        if (holder.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (holder.empty())
        holder = "another program";
    return false;
}

void releaseModule(const std::string& bus, uint16_t address, const std::string& family,
                   uint8_t client) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.claims.erase(ClaimKey{bus, address, family, client});
}

// Erases every claim of this family and client; destroying a Claim destroys its names and frees
// the module.
void releaseClaimsOf(const std::string& family, uint8_t client) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.claims.begin(); it != r.claims.end();)
        it = std::get<2>(it->first) == family && std::get<3>(it->first) == client
                 ? r.claims.erase(it)
                 : std::next(it);
}

} // namespace driver::machine
