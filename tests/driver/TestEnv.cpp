/*
 * Gives each test private temporary runtime and registry directories and a loopback port for the
 * virtual bus, all through environment variables that spawned processes inherit. It also starts
 * the kelda2_peer helper next to the test binary, with pipes on its stdin and stdout. isolate()
 * must run before registryRoot() or createKey(), which read the variable it sets. A Peer is read
 * line by line and is waited for, then killed if needed, when it is destroyed.
 */
#include "TestEnv.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testenv {

namespace {

// mkdtemp replaces the trailing XXXXXX in place and creates the directory; an empty string comes
// back when that fails.
std::string makeTemp(const char* what) {
    std::string templ =
        std::filesystem::temp_directory_path().string() + "/kelda2-" + what + "-XXXXXX";
    char* dir = ::mkdtemp(templ.data());
    return dir ? std::string(dir) : std::string();
}

// A free port below the kernel's ephemeral range, so that no outgoing
// connection of a parallel test can take it between this check and its use.
int freeLoopbackPort() {
    const int first = 20000, span = 12000;
    // The start depends on the pid so that parallel test processes probe different ports first;
    // e.g. pid 1000 gives 7919000 % 12000 = 11000, so port 31000.
    int candidate = first + static_cast<int>((::getpid() * 7919L) % span);
    // Walks the range 20000..31999 once, wrapping from 31999 back to 20000.
    for (int tries = 0; tries < span; ++tries, candidate = first + (candidate - first + 1) % span) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(candidate));
        // The socket is closed right after binding, so the port is only known to have been free at
        // this moment.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (free)
            return candidate;
    }
    // Zero when no port in the range could be bound.
    return 0;
}

} // namespace

void isolate() {
    ::setenv("KELDA2_RUNTIME_DIR", makeTemp("run").c_str(), 1);
    ::setenv("KELDA2_REGISTRY_ROOT", makeTemp("reg").c_str(), 1);
    // An existing value is kept, so the port stays the same for every test in the process.
    if (!std::getenv("KELDA2_VIRTUALCAN_PORT"))
        ::setenv("KELDA2_VIRTUALCAN_PORT", std::to_string(freeLoopbackPort()).c_str(), 1);
}

std::string registryRoot() {
    // Needs isolate() to have run first.
    return std::getenv("KELDA2_REGISTRY_ROOT");
}

void createKey(const std::string& key) {
    std::filesystem::create_directories(registryRoot() + "/" + key);
}

std::string peerPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminator, so one is written at the returned length.
    path[n > 0 ? n : 0] = '\0';
    return std::filesystem::path(path).parent_path().string() + "/kelda2_peer";
}

Peer::Peer(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
    int in[2], out[2];
    // O_CLOEXEC keeps the parent's ends out of the child, so only the dup2 copies on fd 0 and 1
    // stay open there.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all = prefix;
    // posix_spawnp looks up argv[0] on PATH, so a prefix command such as setpriv runs the peer.
    all.push_back(peerPath());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
}

Peer::~Peer() {
    // Closing stdin first lets a peer that reads to end of input exit by itself within the 3 s
    // wait.
    closeInput();
    if (m_pid > 0 && !waitExit(3000))
        kill();
    if (m_out >= 0)
        ::close(m_out);
}

std::string Peer::readLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || m_out < 0)
            return "";
        pollfd p{m_out, POLLIN, 0};
        // On timeout or interruption the loop recomputes the time left and ends once it reaches
        // zero.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        // End of file returns "" and leaves any unfinished line in m_buffer.
        if (n <= 0)
            return "";
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

void Peer::closeInput() {
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
}

void Peer::kill() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

bool Peer::waitExit(int timeoutMs) {
    // Polls every 10 ms, so a timeout of 3000 checks at most 301 times.
    for (int waited = 0; m_pid > 0 && waited <= timeoutMs; waited += 10) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        ::usleep(10000);
    }
    return m_pid <= 0;
}

} // namespace testenv
