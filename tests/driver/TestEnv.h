// Per-test isolation for the driver: private runtime and registry directories
// and a private TCP port for the virtual bus; helper processes with pipes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testenv {

// Sets KELDA2_RUNTIME_DIR, KELDA2_REGISTRY_ROOT (fresh temporary directories)
// and, once per process, KELDA2_VIRTUALCAN_PORT (a free loopback port).
void isolate();
std::string registryRoot();
// Creates a key directory below the registry root.
void createKey(const std::string& key);

class Peer {
  public:
    // prefix: a command the peer runs under, e.g. setpriv to be another user.
    explicit Peer(const std::vector<std::string>& args,
                  const std::vector<std::string>& prefix = {});
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    // Next line of the peer's output without the newline; "" on timeout or end.
    std::string readLine(int timeoutMs);
    void closeInput();
    void kill();
    bool waitExit(int timeoutMs);
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

std::string peerPath();

} // namespace testenv
