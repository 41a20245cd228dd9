// What must hold across every user and program of the machine: which CAN
// interfaces a Calvo program brought up (and what it found on them), which
// programs use them, and who configures which module. Kept where the kernel
// keeps it for everyone and drops it with the process: names in the abstract
// Unix socket namespace (/proc/net/unix), receivers on the interfaces
// (/proc/net/can/rcvlist_*), and the interface's own alias for the "brought
// up" mark, which outlives a crash and only those who may configure the
// interface can set.
#pragma once

#include "SharedStateFiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace driver::machine {

// A name in the abstract Unix socket namespace, held until destroyed or the
// process ends (the kernel frees it then).
class AbstractName {
  public:
    AbstractName() = default;
    // Binds name (cut at 107 bytes); not held() when another socket has it.
    explicit AbstractName(const std::string& name);
    bool held() const { return m_fd.valid(); }

  private:
    UniqueFd m_fd;
};

// What an interface had before a Calvo program configured and brought it up.
struct FoundSettings {
    uint32_t bitrate = 0; // 0: no bit timing was set
    uint32_t samplePoint = 0;
    uint32_t restartMs = 0;
    bool operator==(const FoundSettings& o) const {
        return bitrate == o.bitrate && samplePoint == o.samplePoint && restartMs == o.restartMs;
    }
};

// The alias text that marks an interface as brought up by Calvo, and back.
std::string markText(const FoundSettings& found);
std::optional<FoundSettings> parseMark(const std::string& alias);

// The mark on iface; nullopt when no Calvo program brought it up.
std::optional<FoundSettings> broughtUpMark(const std::string& iface);

enum class BringUpResult { Done, NoRight, Failed };

// Configures a down interface (bit rate, sample point, restart after bus-off)
// and brings it up, remembering machine-wide what it found.
BringUpResult bringUp(const std::string& iface, uint32_t bitrate, uint32_t samplePoint);

// This process uses iface (a net or a connection on it): no Calvo program
// takes it down meanwhile. Counted; useInterface before bringUp.
void useInterface(const std::string& iface);
// Whether iface is up now (ask after useInterface).
bool interfaceUp(const std::string& iface);
// Ends one use; after the last one the interface is taken down when a Calvo
// program brought it up and nothing else uses it. Call once this process's
// sockets on it are closed.
void leaveInterface(const std::string& iface);
// Ends every use of this process (at its end), each as leaveInterface.
void leaveAllInterfaces();

// Takes iface down and puts back the bit rate and restart it had, when a
// Calvo program brought it up and no program (of any user) has a socket on it
// or uses it: a crashed program's interface, or the last user's. True when it
// was taken down.
bool takeDownIfAbandoned(const std::string& iface);

struct InterfaceUsers {
    int sockets = -1;                 // receivers on it (any program); -1: unknown
    std::vector<long> calvoProcesses; // other Calvo processes using it
    bool broughtUpByCalvo = false;
};
InterfaceUsers interfaceUsers(const std::string& iface);

// Whether another program or user uses iface now: a socket of any program on
// it, or another Calvo process with a net or connection on it. Sockets of
// this process count too: ask while it has none open on iface.
bool usedByAnotherProgram(const std::string& iface);

// One writer per module on a bus, machine-wide. bus names the bus for every
// user alike ("socketcan:can0", the virtual bus with its port).
// True when this process holds it now (a second claim of the same client
// holds too); false with who holds it: "<client> (process N[, user U])".
bool claimModule(const std::string& bus, uint16_t address, const std::string& family,
                 uint8_t client, const std::string& clientName, std::string& holder);
void releaseModule(const std::string& bus, uint16_t address, const std::string& family,
                   uint8_t client);
// Every claim of a client that goes.
void releaseClaimsOf(const std::string& family, uint8_t client);

} // namespace driver::machine
