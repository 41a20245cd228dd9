// Nets, clients and hardware handles shared by every process of the user: a
// small text file in the runtime directory, read and written under a file
// lock. Entries of processes that have ended are dropped whenever the file is
// read. What must hold across users lives in MachineClaims.h instead.
#pragma once

#include "../can/HardwareParams.h"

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

// The handle an interface or channel got under its family: it stays with the
// name for as long as the shared state lives, also while the interface is gone,
// and is never given to another one. A renamed interface (same index) keeps it.
struct HardwareRecord {
    std::string family;
    uint8_t handle = 0;
    std::string key;      // "socketcan:can0", "virtualcan:can1"
    uint32_t ifindex = 0; // the kernel's interface index; 0 for a virtual channel
    bool operator==(const HardwareRecord& o) const {
        return family == o.family && handle == o.handle && key == o.key && ifindex == o.ifindex;
    }
    bool operator!=(const HardwareRecord& o) const { return !(*this == o); }
};

// A hardware of a family as it is now: its key and kernel interface index.
struct PresentHardware {
    std::string key;
    uint32_t ifindex = 0;
};

// Highest hardware handle: every interface of a family can have one.
constexpr uint8_t kMaxHardwareHandle = 255;

// Client handle standing for "the system" in the client list of a net on an
// interface that was already up when the driver saw it.
constexpr uint8_t kSystemClient = can::hwparam::kSystemHolder;

struct SharedState {
    std::vector<NetRecord> nets;
    std::vector<ClientRecord> clients;
    std::vector<HardwareRecord> hardware;

    NetRecord* net(const std::string& family, uint8_t slot);
    NetRecord* netNamed(const std::string& family, const std::string& name);
    NetRecord* netOnHardware(const std::string& family, uint8_t hw);
    ClientRecord* client(const std::string& family, uint8_t handle);
    std::vector<uint8_t> clientsOn(const std::string& family, uint8_t slot) const;
    void removeNet(const std::string& family, uint8_t slot);
    HardwareRecord* hardwareNamed(const std::string& family, const std::string& key);
    const HardwareRecord* hardwareWithHandle(const std::string& family, uint8_t handle) const;
    // The handles of the present hardware of family, in its order (0: none
    // left). Known keys keep theirs; a renamed interface takes its old entry
    // over; new ones get the next unused handles in the natural order of their
    // names (vcan2 before vcan10). A handle is never given twice.
    std::vector<uint8_t> hardwareHandles(const std::string& family,
                                         const std::vector<PresentHardware>& present);
    // Drops clients of ended processes, then nets that no living process holds.
    void prune();

    std::string serialize() const;
    static SharedState parse(const std::string& text);
};

// Where the runtime folder may be; the parts of the environment that choose it.
struct RuntimePlaces {
    std::string override;              // $KELDA2_RUNTIME_DIR
    std::string xdg;                   // $XDG_RUNTIME_DIR
    std::string runUser = "/run/user"; // where the login manager keeps them
    std::vector<std::string> homes;    // $HOME, then the user's home from the user database
    std::string tmp = "/tmp";
    std::string host; // a home may be shared by several machines
    unsigned uid = 0;
    static RuntimePlaces current();
};

struct RuntimeChoice {
    std::string dir;
    std::string note; // why not the usual folder; "" when it is
};

// $KELDA2_RUNTIME_DIR; else <folder>/kelda2 in $XDG_RUNTIME_DIR or
// /run/user/<uid> when that folder is this user's (a sudo may keep another
// user's $XDG_RUNTIME_DIR); else a folder below the user's home cache; else
// /tmp/kelda2-<uid>, or the first of /tmp/kelda2-<uid>.1 … .15 that no other
// user made first. Never a folder another user made.
RuntimeChoice chooseRuntimeDirectory(const RuntimePlaces& places);
// The choice for this process; says once on stderr which folder is used when
// it is not the usual one.
std::string runtimeDirectory();

// Runs fn on the current state under the lock; writes the state back when fn
// returns true (or when pruning changed it). False when the file can't be used.
// The folder is used only while it is a real folder of this user that nobody
// else may enter (created so when missing), and no file in it is opened
// through a symbolic link; otherwise nothing is touched and the reason is
// printed once on stderr and kept for sharedStateError().
bool withSharedState(const std::function<bool(SharedState&)>& fn);

// A state lock held longer than this (by a stopped program, say) fails the call
// with a message naming the holder, instead of blocking every other program.
constexpr int kStateLockWaitMs = 3000;

// Why the last withSharedState call failed; "" after a success.
std::string sharedStateError();

} // namespace driver
