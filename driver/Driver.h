// The driver behind the exported entry points: driver families, hardware,
// nets and clients, receive queues and the channels opened for them.
#pragma once

#include "PortLink.h"
#include "SharedState.h"
#include "SysfsInterface.h"
#include "kelda2.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace driver {

// One hardware entry of a family: plugin and interface name the channel opened for it, and sys
// holds the system interface when there is one.
struct Hardware {
    uint8_t handle = 0;
    std::string name;
    uint32_t typeCode = 0;
    std::string plugin;    // "virtualcan", "socketcan" or "" (no channel behind it)
    std::string interface; // channel or interface name
    std::optional<SysfsInterface> sys;
    uint32_t port = 0; // legacy registrations
    uint32_t irq = 0;
    uint16_t driverNo = 0;
    bool broughtUp = false; // a Calvo program configured the interface and brought it up
};

// Process-wide driver: instance() builds it on first use and never deletes it. Construction lists
// the virtual channels on the worker, refreshes interfaces, takes down marked interfaces nobody
// uses, then arms the worker's exit handler.
class Driver {
  public:
    static Driver& instance();

    // Matches name case-insensitively against the known families and selects it only when
    // installed; a null name gives ILLPARAMVAL, an unknown or absent family NOVXD.
    uint32_t setDeviceName(const char* name);
    uint32_t getDeviceName(char* buffer);
    uint32_t registerClient(const char* name, uint32_t hwnd, uint8_t* client);
    uint32_t registerHardware(uint8_t hw, uint16_t driverNo, uint16_t busId, uint32_t port,
                              uint16_t irq);
    uint32_t registerNet(uint8_t net, const char* name, uint8_t hw, uint16_t btr);
    uint32_t removeNet(uint8_t net);
    uint32_t removeHardware(uint8_t hw);
    uint32_t removeClient(uint8_t client);
    uint32_t connectToNet(uint8_t client, const char* name, uint8_t* net);
    uint32_t disconnectFromNet(uint8_t client, uint8_t net);
    uint32_t read(uint8_t client, Kelda2Msg* msg, uint8_t* net, Kelda2Timestamp* time);
    uint32_t waitForMessage(uint8_t client, uint32_t timeoutMs);
    uint32_t readMulti(uint8_t client, Kelda2Msg* msgs, int32_t max, int32_t* count);
    uint32_t write(uint8_t client, uint8_t net, const Kelda2Msg* msg);
    uint32_t status(uint8_t hw);
    uint32_t registerMsg(uint8_t client, uint8_t net, const Kelda2Msg* from, const Kelda2Msg* to);
    uint32_t getHwParam(uint8_t hw, uint16_t param, void* buffer, uint16_t length);
    uint32_t setHwParam(uint8_t hw, uint16_t param, uint32_t value);
    uint32_t getNetParam(uint8_t net, uint16_t param, void* buffer, uint16_t length);
    uint32_t resetClient(uint8_t client);
    uint32_t resetHardware(uint8_t hw);

    // Monotonic time split up: at 2^32 + 5 ms, millis is 5 and millis_overflow 1; micros holds the
    // sub-millisecond part.
    static Kelda2Timestamp now();
    // Joins names with " | ": each of the low ten bits, bits 10 to 12 read as one value naming at
    // most one code, then three single flags; 0 gives OK.
    static std::string errorText(uint32_t code);
    // Empty for numbers outside 1 to 9.
    static std::string driverName(uint16_t number);
    std::string currentFamily();

  private:
    struct Filter {
        uint8_t net;
        uint32_t from;
        uint32_t to;
        bool extended;
    };
    struct Received {
        Kelda2Msg msg;
        uint8_t net;
        Kelda2Timestamp time;
    };
    struct LocalClient {
        std::vector<uint8_t> nets;
        std::vector<Filter> filters;
        std::deque<Received> queue;
        bool overrun = false;
        std::map<uint8_t, std::string> interfaces; // net -> SocketCAN interface it uses
    };
    // A channel link with its user count, kept in m_ports by port key.
    struct OpenPort {
        std::shared_ptr<PortLink> link;
        int users = 0;
    };
    using Key = std::pair<std::string, uint8_t>; // family, handle

    Driver();
    // Run by the worker at shutdown: deletes the worker's ports at once, then cleans up, so the
    // clean-up sees their sockets closed.
    void shutdownOnWorker();
    std::vector<Hardware> hardwareOf(const std::string& family);
    std::vector<Hardware> legacyHardwareOf(const std::string& family);
    std::optional<Hardware> findHardware(const std::string& family, uint8_t hw);
    uint32_t busEventsOf(const std::string& family, uint8_t hw, void* buffer, uint16_t length);
    bool familyInstalled(const std::string& family);
    void refreshInterfaces();
    void syncSystemNets(SharedState& state, const std::string& family,
                        const std::vector<Hardware>& hardware);
    std::string portKeyOf(const Hardware& hw) const;
    std::shared_ptr<PortLink> acquirePort(const Hardware& hw, const std::string& key);
    void releasePort(const std::string& key);
    void deliver(const std::string& portKey, const std::vector<RawFrame>& frames);
    void enqueue(LocalClient& client, const Received& r);
    uint32_t busStateOf(const LocalClient& client);
    void cleanupAtExit();
    void takeDownAbandoned();
    static void leaveAfterPortsClosed(const std::string& iface);

    // Guards the driver's maps and lists; setDeviceName and takeDownAbandoned hold it only around
    // their reads and writes, not around refreshInterfaces.
    std::mutex m_mutex;
    std::condition_variable m_received; // a frame was queued for a client
    // Selected family, read by currentFamily under m_mutex.
    std::string m_family = "orvican";
    // Virtual channel names, listed on the worker at construction.
    std::vector<std::string> m_virtualChannels;
    std::vector<SysfsInterface> m_interfaces;
    std::map<Key, LocalClient> m_clients;
    std::map<Key, std::string> m_netPorts; // nets with local clients -> channel
    std::map<std::string, OpenPort> m_ports;
    std::map<Key, uint32_t> m_listenOnly;
    std::map<Key, std::string> m_netInterfaces; // nets this process made -> interface used
    // Per-client queue limit; a positive KELDA2_RX_QUEUE_SIZE at construction replaces it.
    size_t m_rxCapacity = 8192;
    ProcessId m_self;
};

} // namespace driver
