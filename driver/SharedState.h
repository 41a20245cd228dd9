// Nets and clients shared by every process of the user: a small text file in
// the runtime directory, read and written under a file lock. Entries of
// processes that have ended are dropped whenever the file is read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace driver {

struct ProcessId {
    int32_t pid = 0;    // 0: held by the system (an interface already up), never dropped
    uint64_t start = 0; // start time of the process, against reused pids
    static ProcessId self();
    bool alive() const;
    bool operator==(const ProcessId& o) const { return pid == o.pid && start == o.start; }
};

struct NetRecord {
    std::string family;
    uint8_t slot = 0;
    uint8_t hw = 0;
    uint16_t btr = 0;
    ProcessId creator;
    std::string name;
};

struct ClientRecord {
    std::string family;
    uint8_t handle = 0;
    uint32_t hwnd = 0;
    ProcessId owner;
    std::vector<uint8_t> nets;
    std::string name;
};

// A module being configured: one writer per module on a bus at a time.
struct WriterRecord {
    std::string family;
    uint8_t hw = 0;       // the bus (hardware) of the net the writer is on
    uint16_t address = 0; // the module's protocol address
    uint8_t client = 0;   // the writer's client handle
    ProcessId owner;
    std::string name; // the writer's client name, for the refusal text
};

// Client handle standing for "the system" in the client list of a net on an
// interface that was already up when the driver saw it.
constexpr uint8_t kSystemClient = 0xFF;

struct SharedState {
    std::vector<NetRecord> nets;
    std::vector<ClientRecord> clients;
    std::vector<WriterRecord> writers;

    NetRecord* net(const std::string& family, uint8_t slot);
    NetRecord* netNamed(const std::string& family, const std::string& name);
    NetRecord* netOnHardware(const std::string& family, uint8_t hw);
    ClientRecord* client(const std::string& family, uint8_t handle);
    std::vector<uint8_t> clientsOn(const std::string& family, uint8_t slot) const;
    void removeNet(const std::string& family, uint8_t slot);
    // Drops clients of ended processes, then nets that no living process holds.
    void prune();

    std::string serialize() const;
    static SharedState parse(const std::string& text);
};

// $KELDA2_RUNTIME_DIR, else $XDG_RUNTIME_DIR/kelda2, else /tmp/kelda2-<uid>.
std::string runtimeDirectory();

// Runs fn on the current state under the lock; writes the state back when fn
// returns true (or when pruning changed it). False when the file can't be used.
bool withSharedState(const std::function<bool(SharedState&)>& fn);

} // namespace driver
