#include "SharedState.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace driver {

namespace {

bool readStartTime(int32_t pid, uint64_t& start) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text))
        return false;
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // Fields after the command: state is field 3, starttime field 22.
    for (int i = 3; i <= 22; ++i) {
        if (!(rest >> field))
            return false;
    }
    start = std::strtoull(field.c_str(), nullptr, 10);
    return true;
}

bool mkdirs(const std::string& dir) {
    std::string sofar;
    std::stringstream parts(dir);
    std::string part;
    if (!dir.empty() && dir[0] != '/')
        sofar = ".";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        sofar += "/" + part;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::mutex& processLock() {
    static std::mutex m;
    return m;
}

std::string& lastError() {
    static std::string text; // guarded by processLock()
    return text;
}

std::string octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// Opens the runtime folder, creating it when missing; -1 with why otherwise.
int openPrivateFolder(const std::string& dir, std::string& why) {
    if (!mkdirs(dir)) {
        why = "can't create " + dir + ": " + std::strerror(errno);
        return -1;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = dir + " is not a folder (" + std::strerror(errno) + ")";
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        why = dir + " is not a folder";
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        why = dir + " belongs to user " + std::to_string(st.st_uid) + ", not to this user";
        return -1;
    }
    if (st.st_mode & 077) {
        ::close(fd);
        why = dir + " has mode " + octal(st.st_mode) + "; others may change it (needs 0700)";
        return -1;
    }
    return fd;
}

// Opens a file of the folder without following a symbolic link and only when
// it is a regular file (a FIFO planted there would block).
int openInFolder(int dirFd, const char* name, int flags, std::string& why) {
    const int fd = ::openat(dirFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno != ENOENT)
            why = std::string(name) + ": " +
                  (errno == ELOOP ? "a symbolic link" : std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        why = std::string(name) + " is not a regular file of this user";
        return -1;
    }
    return fd;
}

bool readAll(int fd, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// Who holds the lock on the file open as fd: "name (pid N)", from /proc/locks.
std::string lockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return "";
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos)
            continue; // a waiter, not the holder
        std::istringstream f(line);
        std::string number, kind, advisory, mode, file;
        long pid = 0;
        if (!(f >> number >> kind >> advisory >> mode >> pid >> file) || kind != "FLOCK")
            continue;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3 ||
            inode != st.st_ino || major != ::major(st.st_dev) || minor != ::minor(st.st_dev))
            continue;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        return (name.empty() ? "process" : name) + " (pid " + std::to_string(pid) + ")";
    }
    return "";
}

// Takes the state lock, waiting at most kStateLockWaitMs: the lock is held
// only for a read and a write of a small file, so a longer hold means a
// stopped or hanging holder.
bool lockBounded(int fd, std::string& why) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateLockWaitMs);
    int pauseMs = 1;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why = std::string("state.lock: ") + std::strerror(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 50);
    }
    const std::string holder = lockHolder(fd);
    why = "the shared state of the CAN driver is locked by " +
          (holder.empty() ? std::string("another program") : holder) + " for more than " +
          std::to_string(kStateLockWaitMs / 1000) + " s; is it stopped?";
    return false;
}

} // namespace

ProcessId ProcessId::self() {
    ProcessId id;
    id.pid = static_cast<int32_t>(::getpid());
    readStartTime(id.pid, id.start);
    return id;
}

bool ProcessId::alive() const {
    if (pid == 0)
        return true;
    uint64_t now = 0;
    if (readStartTime(pid, now))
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

uint8_t SharedState::hardwareHandle(const std::string& family, const std::string& key,
                                    const std::vector<std::string>& present) {
    if (const HardwareRecord* known = hardwareNamed(family, key))
        return known->handle;
    bool taken[17] = {};
    for (const auto& h : hardware)
        if (h.family == family && h.handle >= 1 && h.handle <= 16)
            taken[h.handle] = true;
    uint8_t handle = 0;
    for (uint8_t h = 1; h <= 16 && !handle; ++h)
        if (!taken[h])
            handle = h;
    if (!handle) {
        // All handles given out: take back the one of an interface that is gone.
        for (auto it = hardware.begin(); it != hardware.end(); ++it) {
            if (it->family == family &&
                std::find(present.begin(), present.end(), it->key) == present.end()) {
                handle = it->handle;
                hardware.erase(it);
                break;
            }
        }
    }
    if (handle)
        hardware.push_back({family, handle, false, key});
    return handle;
}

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

std::string SharedState::serialize() const {
    std::ostringstream out;
    out << "kelda2-state 1\n";
    for (const auto& n : nets)
        out << "net " << n.family << ' ' << int(n.slot) << ' ' << int(n.hw) << ' ' << n.btr << ' '
            << n.creator.pid << ' ' << n.creator.start << ' ' << n.name << '\n';
    for (const auto& c : clients) {
        out << "client " << c.family << ' ' << int(c.handle) << ' ' << c.hwnd << ' ' << c.owner.pid
            << ' ' << c.owner.start << ' ';
        if (c.nets.empty())
            out << '-';
        for (size_t i = 0; i < c.nets.size(); ++i)
            out << (i ? "," : "") << int(c.nets[i]);
        out << ' ' << c.name << '\n';
    }
    for (const auto& w : writers)
        out << "writer " << w.family << ' ' << int(w.hw) << ' ' << w.address << ' ' << int(w.client)
            << ' ' << w.owner.pid << ' ' << w.owner.start << ' ' << w.name << '\n';
    for (const auto& h : hardware)
        out << "hw " << h.family << ' ' << int(h.handle) << ' ' << int(h.broughtUp) << ' ' << h.key
            << '\n';
    return out.str();
}

SharedState SharedState::parse(const std::string& text) {
    SharedState s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "net") {
            NetRecord n;
            int slot = 0, hw = 0;
            unsigned btr = 0;
            if (!(f >> n.family >> slot >> hw >> btr >> n.creator.pid >> n.creator.start))
                continue;
            f.get();
            std::getline(f, n.name);
            if (slot < 1 || slot > 32 || hw < 1 || hw > 16)
                continue;
            n.slot = static_cast<uint8_t>(slot);
            n.hw = static_cast<uint8_t>(hw);
            n.btr = static_cast<uint16_t>(btr);
            s.nets.push_back(n);
        } else if (kind == "client") {
            ClientRecord c;
            int handle = 0;
            std::string netList;
            if (!(f >> c.family >> handle >> c.hwnd >> c.owner.pid >> c.owner.start >> netList))
                continue;
            f.get();
            std::getline(f, c.name);
            if (handle < 1 || handle > 254)
                continue;
            c.handle = static_cast<uint8_t>(handle);
            std::istringstream nl(netList);
            std::string item;
            while (std::getline(nl, item, ',')) {
                const int slot = std::atoi(item.c_str());
                if (slot >= 1 && slot <= 32)
                    c.nets.push_back(static_cast<uint8_t>(slot));
            }
            s.clients.push_back(c);
        } else if (kind == "writer") {
            WriterRecord w;
            int hw = 0, client = 0;
            unsigned address = 0;
            if (!(f >> w.family >> hw >> address >> client >> w.owner.pid >> w.owner.start))
                continue;
            f.get();
            std::getline(f, w.name);
            if (hw < 1 || hw > 16 || client < 1 || client > 254 || address > 0x3FFF)
                continue;
            w.hw = static_cast<uint8_t>(hw);
            w.address = static_cast<uint16_t>(address);
            w.client = static_cast<uint8_t>(client);
            s.writers.push_back(w);
        } else if (kind == "hw") {
            HardwareRecord h;
            int handle = 0, up = 0;
            if (!(f >> h.family >> handle >> up >> h.key) || handle < 1 || handle > 16 ||
                s.hardwareNamed(h.family, h.key) ||
                std::any_of(s.hardware.begin(), s.hardware.end(), [&](const HardwareRecord& o) {
                    return o.family == h.family && o.handle == handle;
                }))
                continue;
            h.handle = static_cast<uint8_t>(handle);
            h.broughtUp = up != 0;
            s.hardware.push_back(h);
        }
    }
    return s;
}

namespace {

// A folder that is there and belongs to uid (not a link to one).
bool ownFolder(const std::string& path, unsigned uid) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == uid;
}

bool missing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace

RuntimePlaces RuntimePlaces::current() {
    RuntimePlaces places;
    if (const char* env = std::getenv("KELDA2_RUNTIME_DIR"))
        places.override = env;
    if (const char* env = std::getenv("XDG_RUNTIME_DIR"))
        places.xdg = env;
    places.uid = ::geteuid();
    if (const char* env = std::getenv("HOME"); env && *env)
        places.homes.push_back(env);
    if (const passwd* user = ::getpwuid(places.uid); user && user->pw_dir)
        places.homes.push_back(user->pw_dir);
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        places.host = host;
    return places;
}

RuntimeChoice chooseRuntimeDirectory(const RuntimePlaces& places) {
    if (!places.override.empty())
        return {places.override, ""};
    if (!places.xdg.empty() && ownFolder(places.xdg, places.uid))
        return {places.xdg + "/kelda2", ""};
    const std::string uid = std::to_string(places.uid);
    const std::string runUser = places.runUser + "/" + uid;
    if (ownFolder(runUser, places.uid))
        return {runUser + "/kelda2", ""};
    const std::string why =
        places.xdg.empty() ? "no " + runUser : places.xdg + " is not this user's";
    for (const std::string& home : places.homes)
        if (home != "/" && ownFolder(home, places.uid))
            return {home + "/.cache/kelda2/runtime-" + (places.host.empty() ? "host" : places.host),
                    why};
    // /tmp is shared: a name another user took first is passed over.
    const std::string first = places.tmp + "/kelda2-" + uid;
    for (int n = 0; n < 16; ++n) {
        const std::string dir = n == 0 ? first : first + "." + std::to_string(n);
        if (ownFolder(dir, places.uid) || missing(dir))
            return {dir, n == 0 ? why + " and no home folder of this user"
                                : why + "; " + first + " belongs to another user"};
    }
    return {first, ""};
}

std::string runtimeDirectory() {
    const RuntimeChoice choice = chooseRuntimeDirectory(RuntimePlaces::current());
    static std::mutex noted;
    static std::string told;
    std::lock_guard<std::mutex> lock(noted);
    if (!choice.note.empty() && told != choice.dir) {
        told = choice.dir;
        std::fprintf(stderr, "libkelda2: runtime folder %s (%s)\n", choice.dir.c_str(),
                     choice.note.c_str());
    }
    return choice.dir;
}

bool withSharedState(const std::function<bool(SharedState&)>& fn) {
    std::lock_guard<std::mutex> guard(processLock());
    std::string why;
    bool refused = true; // the folder or its files, not the lock
    const auto fail = [&](int dirFd, int lockFd) {
        if (lockFd >= 0)
            ::close(lockFd);
        if (dirFd >= 0)
            ::close(dirFd);
        const std::string text =
            std::string("libkelda2: ") + (refused ? "runtime folder refused: " : "") + why;
        if (text != lastError())
            std::fprintf(stderr, "%s\n", text.c_str());
        lastError() = text;
        return false;
    };
    const int dirFd = openPrivateFolder(runtimeDirectory(), why);
    if (dirFd < 0)
        return fail(-1, -1);
    const int lockFd = openInFolder(dirFd, "state.lock", O_RDWR | O_CREAT, why);
    if (lockFd < 0) {
        if (why.empty())
            why = "state.lock can't be created";
        return fail(dirFd, -1);
    }
    if (!lockBounded(lockFd, why)) {
        refused = false;
        return fail(dirFd, lockFd);
    }
    std::string text;
    const int stateFd = openInFolder(dirFd, "state", O_RDONLY, why);
    if (stateFd < 0 && !why.empty())
        return fail(dirFd, lockFd);
    if (stateFd >= 0) {
        const bool ok = readAll(stateFd, text);
        ::close(stateFd);
        if (!ok) {
            why = "state can't be read";
            return fail(dirFd, lockFd);
        }
    }
    SharedState state = SharedState::parse(text);
    const size_t before = state.nets.size() + state.clients.size();
    state.prune();
    bool changed = state.nets.size() + state.clients.size() != before;
    changed = fn(state) || changed;
    if (changed) {
        const int tmpFd = openInFolder(dirFd, "state.tmp", O_WRONLY | O_CREAT | O_TRUNC, why);
        if (tmpFd < 0) {
            if (why.empty())
                why = "state.tmp can't be created";
            return fail(dirFd, lockFd);
        }
        const bool ok = writeAll(tmpFd, state.serialize());
        ::close(tmpFd);
        if (!ok || ::renameat(dirFd, "state.tmp", dirFd, "state") != 0) {
            why = std::string("state can't be written: ") + std::strerror(errno);
            return fail(dirFd, lockFd);
        }
    }
    ::close(lockFd); // releases the lock
    ::close(dirFd);
    lastError().clear();
    return true;
}

std::string sharedStateError() {
    std::lock_guard<std::mutex> guard(processLock());
    return lastError();
}

} // namespace driver
