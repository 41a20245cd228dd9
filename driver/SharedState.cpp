#include "SharedState.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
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
    if (!dir.empty() && dir[0] == '/')
        sofar = "";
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
        }
    }
    return s;
}

std::string runtimeDirectory() {
    if (const char* env = std::getenv("KELDA2_RUNTIME_DIR"); env && *env)
        return env;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        return std::string(xdg) + "/kelda2";
    return "/tmp/kelda2-" + std::to_string(::getuid());
}

bool withSharedState(const std::function<bool(SharedState&)>& fn) {
    std::lock_guard<std::mutex> guard(processLock());
    const std::string dir = runtimeDirectory();
    if (!mkdirs(dir))
        return false;
    const std::string lockPath = dir + "/state.lock";
    const std::string statePath = dir + "/state";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    std::string text;
    {
        std::ifstream in(statePath, std::ios::binary);
        std::ostringstream buf;
        buf << in.rdbuf();
        text = buf.str();
    }
    SharedState state = SharedState::parse(text);
    const size_t before = state.nets.size() + state.clients.size();
    state.prune();
    bool changed = state.nets.size() + state.clients.size() != before;
    changed = fn(state) || changed;
    bool ok = true;
    if (changed) {
        const std::string tmp = statePath + ".tmp";
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << state.serialize();
        out.close();
        ok = out.good() && std::rename(tmp.c_str(), statePath.c_str()) == 0;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

} // namespace driver
