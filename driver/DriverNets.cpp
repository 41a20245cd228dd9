// Nets and clients: registrations in the shared state, connections and the
// receive queues of this process's clients.
#include "Driver.h"

#include "BusTiming.h"
#include "DriverDetail.h"
#include "MachineClaims.h"
#include "Worker.h"

#include <algorithm>
#include <cstring>

namespace driver {

using namespace detail;

// At the end of the process, once its ports are closed: its clients and nets
// go, and so does what it brought up when nothing else uses it.
void Driver::cleanupAtExit() {
    std::vector<Key> mine;
    bool nets = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [key, client] : m_clients)
            mine.push_back(key);
        m_clients.clear();
        nets = !m_netInterfaces.empty();
        m_netInterfaces.clear();
    }
    // The shared state is touched only if this process had clients or nets. Its clients are
    // removed first, so each of its nets goes only when no client of any process is left on it.
    if (!mine.empty() || nets)
        withSharedState([&](SharedState& s) {
            s.clients.erase(
                std::remove_if(s.clients.begin(), s.clients.end(),
                               [&](const ClientRecord& c) { return c.owner == m_self; }),
                s.clients.end());
            s.nets.erase(std::remove_if(s.nets.begin(), s.nets.end(),
                                        [&](const NetRecord& n) {
                                            return n.creator == m_self &&
                                                   s.clientsOn(n.family, n.slot).empty();
                                        }),
                         s.nets.end());
            return true;
        });
    machine::leaveAllInterfaces();
}

// A use ends once this process's socket on the interface is closed: the port
// goes on the worker thread, in the order of the work handed to it.
void Driver::leaveAfterPortsClosed(const std::string& iface) {
    // The empty call is queued behind the port closings handed to the worker earlier, so the
    // interface is left only after them.
    Worker::instance().call([] {});
    machine::leaveInterface(iface);
}

// Takes the lowest handle from 1 to 254 that no process uses in the family. The shared record is
// written first, then the local entry that holds queues and filters.
uint32_t Driver::registerClient(const char* name, uint32_t hwnd, uint8_t* client) {
    if (!client || !validText(name, kMaxClientName))
        return KELDA2_ERR_ILLPARAMVAL;
    const std::string family = currentFamily();
    uint8_t handle = 0;
    const bool ok = withSharedState([&](SharedState& s) {
        for (int h = 1; h <= 254; ++h) {
            if (s.client(family, static_cast<uint8_t>(h)))
                continue;
            ClientRecord rec;
            rec.family = family;
            rec.handle = static_cast<uint8_t>(h);
            rec.hwnd = hwnd;
            rec.owner = m_self;
            rec.name = name;
            s.clients.push_back(rec);
            handle = rec.handle;
            return true;
        }
        return false;
    });
    if (!ok)
        return KELDA2_ERR_RESOURCE;
    if (handle == 0)
        return KELDA2_ERR_RESOURCE;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clients[{family, handle}] = LocalClient{};
    *client = handle;
    return 0;
}

// Checks the slot range, the name and the hardware first. Inside the shared state it then checks
// slot or name in use, hardware in use, and bringing up a down interface. The net record is
// written only if every check passes.
uint32_t Driver::registerNet(uint8_t net, const char* name, uint8_t hw, uint16_t btr) {
    if (net < 1 || net > 32)
        return KELDA2_ERR_ILLNET;
    if (!validText(name, kMaxNetName) || btr == 0)
        return KELDA2_ERR_ILLPARAMVAL;
    const std::string family = currentFamily();
    auto hardware = hardwareOf(family);
    const auto it = std::find_if(hardware.begin(), hardware.end(),
                                 [&](const Hardware& h) { return h.handle == hw; });
    if (it == hardware.end())
        return KELDA2_ERR_ILLHW;
    uint32_t code = 0;
    // Used from before it may be brought up, so that no other program takes
    // it down in between; whether it is up is seen after that.
    const bool onInterface = it->sys && !it->sys->virtualBus;
    // The useInterface here is always matched: on success it is kept in m_netInterfaces, and on
    // any failure below it is left again.
    if (onInterface) {
        machine::useInterface(it->interface);
        it->sys->up = machine::interfaceUp(it->interface);
    }
    const bool ok = withSharedState([&](SharedState& s) {
        syncSystemNets(s, family, hardware);
        // syncSystemNets has just given each foreign up interface a system net, so a net on such
        // an interface reports hardware in use here.
        if (s.net(family, net) || s.netNamed(family, name)) {
            code = KELDA2_ERR_NETINUSE;
            return true;
        }
        if (s.netOnHardware(family, hw)) {
            code = KELDA2_ERR_HWINUSE;
            return true;
        }
        if (onInterface && !it->sys->up) {
            // A down interface: set its bit timing (a bus-off recovers by
            // itself) and bring it up; the last user takes it down again.
            const BitTiming timing = timingOfCode(btr);
            const auto result = machine::bringUp(it->interface, timing.bitrate, timing.samplePoint);
            if (result != machine::BringUpResult::Done) {
                // NoRight becomes kErrInterfaceDown; any other failure becomes a resource error.
                code = result == machine::BringUpResult::NoRight
                           ? kErrInterfaceDown
                           : static_cast<uint32_t>(KELDA2_ERR_RESOURCE);
                return true;
            }
        }
        NetRecord rec;
        rec.family = family;
        rec.slot = net;
        rec.hw = hw;
        rec.btr = btr;
        rec.creator = m_self;
        rec.name = name;
        s.nets.push_back(rec);
        return true;
    });
    if (onInterface) {
        if (ok && code == 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_netInterfaces[{family, net}] = it->interface;
        } else {
            machine::leaveInterface(it->interface);
        }
    }
    // If the shared state could not be used, the result is a resource error whatever code holds.
    return ok ? code : static_cast<uint32_t>(KELDA2_ERR_RESOURCE);
}

// System nets (creator pid 0) and nets with a client of any process cannot be removed. The creator
// is not otherwise compared with this process.
uint32_t Driver::removeNet(uint8_t net) {
    const std::string family = currentFamily();
    uint32_t code = 0;
    const bool ok = withSharedState([&](SharedState& s) {
        const NetRecord* rec = s.net(family, net);
        if (!rec) {
            code = KELDA2_ERR_ILLNET;
            return false;
        }
        if (rec->creator.pid == 0 || !s.clientsOn(family, net).empty()) {
            code = KELDA2_ERR_NETINUSE;
            return false;
        }
        s.removeNet(family, net);
        return true;
    });
    if (!ok || code)
        return ok ? code : static_cast<uint32_t>(KELDA2_ERR_RESOURCE);
    // The last user of an interface a Calvo program brought up takes it down.
    std::string iface;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto made = m_netInterfaces.find({family, net});
        if (made != m_netInterfaces.end()) {
            iface = made->second;
            m_netInterfaces.erase(made);
        }
    }
    // Only a net this process registered on an interface appears in m_netInterfaces, so only then
    // is the use of that interface given back.
    if (!iface.empty())
        leaveAfterPortsClosed(iface);
    return 0;
}

// Each net is disconnected first, which releases ports and interface uses. Then come the claims,
// the shared record and finally the local entry. The notify_all lets waitForMessage see the client
// gone and return ILLCLIENT.
uint32_t Driver::removeClient(uint8_t client) {
    const std::string family = currentFamily();
    std::vector<uint8_t> nets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_clients.find({family, client});
        if (it == m_clients.end())
            return KELDA2_ERR_ILLCLIENT;
        // A copy, because disconnectFromNet erases from the live list while this loop runs.
        nets = it->second.nets;
    }
    for (uint8_t net : nets)
        disconnectFromNet(client, net);
    machine::releaseClaimsOf(family, client);
    withSharedState([&](SharedState& s) {
        s.clients.erase(std::remove_if(s.clients.begin(), s.clients.end(),
                                       [&](const ClientRecord& c) {
                                           return c.family == family && c.handle == client;
                                       }),
                        s.clients.end());
        return true;
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clients.erase({family, client});
    m_received.notify_all(); // a wait for this client ends
    return 0;
}

// The shared record is updated first. The local net, the interface use and the port follow under
// m_mutex. Connecting again to a net the client is already on returns its slot and changes nothing
// else.
uint32_t Driver::connectToNet(uint8_t client, const char* name, uint8_t* net) {
    if (!net || !name)
        return KELDA2_ERR_ILLPARAMVAL;
    const std::string family = currentFamily();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_clients.count({family, client}))
            return KELDA2_ERR_ILLCLIENT;
    }
    const auto hardware = hardwareOf(family);
    uint32_t code = 0;
    NetRecord found;
    bool already = false;
    const bool ok = withSharedState([&](SharedState& s) {
        syncSystemNets(s, family, hardware);
        NetRecord* rec = s.netNamed(family, name);
        ClientRecord* me = s.client(family, client);
        if (!rec) {
            code = KELDA2_ERR_ILLNET;
            return true;
        }
        if (!me) {
            code = KELDA2_ERR_ILLCLIENT;
            return true;
        }
        found = *rec;
        if (std::count(me->nets.begin(), me->nets.end(), rec->slot)) {
            already = true;
            return true;
        }
        // A net can hold kMaxClientsPerNet clients across all processes; one more is refused.
        if (s.clientsOn(family, rec->slot).size() >= kMaxClientsPerNet) {
            code = KELDA2_ERR_RESOURCE;
            return true;
        }
        me->nets.push_back(rec->slot);
        return true;
    });
    if (!ok)
        return KELDA2_ERR_RESOURCE;
    if (code)
        return code;
    *net = found.slot;
    if (already)
        return 0;
    // If the net's hardware is not in the list, the client is connected without a port or an
    // interface use.
    const auto hw = std::find_if(hardware.begin(), hardware.end(),
                                 [&](const Hardware& h) { return h.handle == found.hw; });
    std::shared_ptr<PortLink> link;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& local = m_clients[{family, client}];
        local.nets.push_back(found.slot);
        if (hw != hardware.end()) {
            // Virtual buses and orvican channels take no interface use.
            if (hw->sys && !hw->sys->virtualBus) {
                machine::useInterface(hw->interface);
                local.interfaces[found.slot] = hw->interface;
            }
            const std::string key = portKeyOf(*hw);
            m_netPorts[{family, found.slot}] = key;
            link = acquirePort(*hw, key);
        }
    }
    // The wait runs after m_mutex is released. On time-out the connection still succeeds.
    if (link) {
        // Wait for the first connection, so that frames sent to the net from
        // now on reach this client.
        std::unique_lock<std::mutex> lock(link->mutex);
        link->changed.wait_for(lock, kFirstConnectWait, [&] { return link->connected; });
    }
    return 0;
}

// Undoes connectToNet for one net: the local net, its interface use and its filters go, and the
// port is released. The net-to-port entry is dropped once no client of this process in the family
// uses the net.
uint32_t Driver::disconnectFromNet(uint8_t client, uint8_t net) {
    const std::string family = currentFamily();
    std::string iface;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_clients.find({family, client});
        if (it == m_clients.end())
            return KELDA2_ERR_ILLCLIENT;
        auto& nets = it->second.nets;
        auto pos = std::find(nets.begin(), nets.end(), net);
        if (pos == nets.end())
            return KELDA2_ERR_ILLNET;
        nets.erase(pos);
        if (const auto used = it->second.interfaces.find(net);
            used != it->second.interfaces.end()) {
            iface = used->second;
            it->second.interfaces.erase(used);
        }
        auto& filters = it->second.filters;
        filters.erase(std::remove_if(filters.begin(), filters.end(),
                                     [&](const Filter& f) { return f.net == net; }),
                      filters.end());
        const Key netKey{family, net};
        auto np = m_netPorts.find(netKey);
        if (np != m_netPorts.end()) {
            const std::string key = np->second;
            // The client's own net was erased above, so it does not count itself.
            const bool stillUsed = std::any_of(m_clients.begin(), m_clients.end(), [&](auto& c) {
                return c.first.first == family &&
                       std::count(c.second.nets.begin(), c.second.nets.end(), net);
            });
            if (!stillUsed)
                m_netPorts.erase(np);
            releasePort(key);
        }
    }
    // The shared record is updated after m_mutex is released.
    withSharedState([&](SharedState& s) {
        if (ClientRecord* me = s.client(family, client))
            me->nets.erase(std::remove(me->nets.begin(), me->nets.end(), net), me->nets.end());
        return true;
    });
    if (!iface.empty())
        leaveAfterPortsClosed(iface);
    return 0;
}

// An overrun is reported once, before any queued frame, and then cleared. An empty queue returns
// QRCVEMPTY ORed with the bus states of the client's ports. The family is taken from m_family, not
// currentFamily.
uint32_t Driver::read(uint8_t client, Kelda2Msg* msg, uint8_t* net, Kelda2Timestamp* time) {
    if (!msg)
        return KELDA2_ERR_ILLPARAMVAL;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_clients.find({m_family, client});
    if (it == m_clients.end())
        return KELDA2_ERR_ILLCLIENT;
    LocalClient& c = it->second;
    if (c.overrun) {
        c.overrun = false;
        return KELDA2_ERR_QOVERRUN;
    }
    if (c.queue.empty())
        return KELDA2_ERR_QRCVEMPTY | busStateOf(c);
    const Received r = c.queue.front();
    c.queue.pop_front();
    *msg = r.msg;
    if (net)
        *net = r.net;
    if (time)
        *time = r.time;
    return 0;
}

// Returns 0 as soon as the client has a frame or an overrun, ILLCLIENT if the client is removed
// meanwhile, and QRCVEMPTY on time-out. A timeout of 0 checks only once.
uint32_t Driver::waitForMessage(uint8_t client, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::string family = m_family;
    uint32_t code = KELDA2_ERR_QRCVEMPTY;
    m_received.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = m_clients.find({family, client});
        if (it == m_clients.end())
            code = KELDA2_ERR_ILLCLIENT;
        else if (!it->second.queue.empty() || it->second.overrun)
            code = 0;
        else
            return false;
        return true;
    });
    return code;
}

// Only nets whose port this process holds contribute, and their states are ORed together.
uint32_t Driver::busStateOf(const LocalClient& client) {
    // Caller holds m_mutex.
    uint32_t state = 0;
    for (uint8_t net : client.nets) {
        auto np = m_netPorts.find({m_family, net});
        auto port = np == m_netPorts.end() ? m_ports.end() : m_ports.find(np->second);
        if (port == m_ports.end())
            continue;
        std::lock_guard<std::mutex> linkLock(port->second.link->mutex);
        state |= port->second.link->busState;
    }
    return state;
}

// Stops at max, at the first error or at an empty queue. Once any frame has been read, the call
// succeeds. A max of 0 returns 0 with count 0.
uint32_t Driver::readMulti(uint8_t client, Kelda2Msg* msgs, int32_t max, int32_t* count) {
    if (!msgs || !count || max < 0)
        return KELDA2_ERR_ILLPARAMVAL;
    *count = 0;
    uint32_t code = 0;
    while (*count < max) {
        code = read(client, &msgs[*count], nullptr, nullptr);
        if (code)
            break;
        ++*count;
    }
    return *count > 0 ? 0 : code;
}

// One filter per call, for a net the client is connected to. The extended flag comes from from
// alone. Filters accumulate until disconnectFromNet drops those of their net.
uint32_t Driver::registerMsg(uint8_t client, uint8_t net, const Kelda2Msg* from,
                             const Kelda2Msg* to) {
    if (!from || !to || from->dwID > to->dwID)
        return KELDA2_ERR_ILLPARAMVAL;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_clients.find({m_family, client});
    if (it == m_clients.end())
        return KELDA2_ERR_ILLCLIENT;
    if (!std::count(it->second.nets.begin(), it->second.nets.end(), net))
        return KELDA2_ERR_ILLNET;
    it->second.filters.push_back(
        {net, from->dwID, to->dwID, (from->bMsgType & KELDA2_MSGTYPE_EXTENDED) != 0});
    return 0;
}

// The lambda only reads. Parameter 3 gives the name, 7 the timing code and 19 the hardware handle.
// Parameter 20 gives the connected client handles, padded with zeros to the list size and cut to
// length.
uint32_t Driver::getNetParam(uint8_t net, uint16_t param, void* buffer, uint16_t length) {
    const std::string family = currentFamily();
    NetRecord rec;
    std::vector<uint8_t> clients;
    bool has = false;
    withSharedState([&](SharedState& s) {
        if (const NetRecord* r = s.net(family, net)) {
            rec = *r;
            clients = s.clientsOn(family, net);
            has = true;
        }
        return false;
    });
    if (!has)
        return KELDA2_ERR_ILLNET;
    switch (param) {
    case 3:
        return putText(rec.name, buffer, length);
    case 7:
        return putNumber(rec.btr, buffer, length);
    case 19:
        return putNumber(rec.hw, buffer, length);
    case 20: {
        if (!buffer || length == 0)
            return KELDA2_ERR_ILLPARAMVAL;
        uint8_t list[KELDA2_CLIENT_LIST] = {};
        for (size_t i = 0; i < clients.size() && i < sizeof list; ++i)
            list[i] = clients[i];
        std::memcpy(buffer, list, std::min<size_t>(length, sizeof list));
        return 0;
    }
    default:
        return KELDA2_ERR_ILLPARAMTYPE;
    }
}

// Drops queued frames and a pending overrun; nets, filters and ports stay.
uint32_t Driver::resetClient(uint8_t client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_clients.find({m_family, client});
    if (it == m_clients.end())
        return KELDA2_ERR_ILLCLIENT;
    it->second.queue.clear();
    it->second.overrun = false;
    return 0;
}

} // namespace driver
