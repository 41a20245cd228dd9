// Ports: the channels opened for nets with local clients, what is written to
// them and what they deliver.
#include "Driver.h"

#include "BusPort.h"
#include "DriverDetail.h"
#include "Worker.h"

#include <algorithm>
#include <cstring>

namespace driver {

using namespace detail;

// Manages the channels behind nets and the frames passing through them. acquirePort and
// releasePort count users per key (the plugin, or "none", a colon, then the interface) in m_ports
// under m_mutex. The BusPort objects live only in the worker thread's workerPorts map and are
// created, flushed, restarted or deleted by tasks posted to that worker. Incoming frames arrive
// through each PortLink's deliver callback and are fanned out to matching local clients. write
// queues outgoing frames on the link and echoes them to other local clients. Each link's own mutex
// is always taken inside m_mutex.
std::string Driver::portKeyOf(const Hardware& hw) const {
    return (hw.plugin.empty() ? std::string("none") : hw.plugin) + ":" + hw.interface;
}

// Counts one more user of key and returns the shared link, which only the first acquisition
// creates; e.g. a second net on "socketcan:can0" raises users to 2 and gets the same link back.
std::shared_ptr<PortLink> Driver::acquirePort(const Hardware& hw, const std::string& key) {
    // Caller holds m_mutex.
    auto& entry = m_ports[key];
    ++entry.users;
    if (entry.link)
        return entry.link;
    entry.link = std::make_shared<PortLink>();
    // Routes by key rather than by port pointer, because the BusPort exists only on the worker
    // thread.
    entry.link->deliver = [this, key](const std::vector<RawFrame>& frames) {
        deliver(key, frames);
    };
    if (hw.plugin.empty()) {
        // No channel behind this hardware: frames stay between local clients.
        entry.link->connected = true;
        return entry.link;
    }
    const QString plugin = QString::fromStdString(hw.plugin);
    // Interfaces of the virtualcan plugin are translated by virtualInterface before reaching the
    // port; other plugins get the interface text unchanged.
    const QString iface = hw.plugin == "virtualcan" ? virtualInterface(hw.interface)
                                                    : QString::fromStdString(hw.interface);
    auto link = entry.link;
    // The worker skips creation when it already holds a port under this key, so one key never gets
    // two BusPorts.
    Worker::instance().post([key, plugin, iface, link] {
        auto& ports = workerPorts();
        if (ports.count(key))
            return;
        auto* port = new BusPort(plugin, iface, link);
        ports[key] = port;
        port->start();
    });
    return entry.link;
}

// Drops one user; only when the count reaches zero is the entry erased and the port's deletion
// posted. Unknown keys are ignored.
void Driver::releasePort(const std::string& key) {
    // Caller holds m_mutex.
    auto it = m_ports.find(key);
    if (it == m_ports.end() || --it->second.users > 0)
        return;
    m_ports.erase(it);
    // A key with no port on the worker is left alone.
    Worker::instance().post([key] {
        auto& ports = workerPorts();
        auto p = ports.find(key);
        if (p == ports.end())
            return;
        // Not from inside one of the port's own signals: safe to delete now,
        // before the event loop polls the closed socket.
        delete p->second;
        ports.erase(p);
    });
}

// Called with m_mutex held. The per-client queue is bounded: once it holds m_rxCapacity entries,
// new frames are dropped and overrun is set instead; with a capacity of 4, a fifth unread frame is
// lost.
void Driver::enqueue(LocalClient& client, const Received& r) {
    if (client.queue.size() >= m_rxCapacity) {
        client.overrun = true;
        return;
    }
    client.queue.push_back(r);
}

// Runs on whichever thread calls the link's deliver callback. All frames of one batch share one
// timestamp, taken before the lock. A client gets a frame once for each of its nets that maps to
// portKey and whose filters admit it.
void Driver::deliver(const std::string& portKey, const std::vector<RawFrame>& frames) {
    const Kelda2Timestamp time = now();
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [key, client] : m_clients) {
            for (uint8_t net : client.nets) {
                // m_netPorts is keyed by family and net, so only nets of the client's own family
                // are matched.
                auto np = m_netPorts.find({key.first, net});
                if (np == m_netPorts.end() || np->second != portKey)
                    continue;
                for (const auto& f : frames) {
                    // A frame passes when any filter for this net has the same id kind and an
                    // inclusive range holding the id; a client with no filters receives nothing.
                    // For example, filter {net 1, standard, 0x100..0x1FF} admits standard id 0x100
                    // but not extended id 0x100.
                    const bool admitted = std::any_of(
                        client.filters.begin(), client.filters.end(), [&](const Filter& flt) {
                            return flt.net == net && flt.extended == f.extended &&
                                   f.id >= flt.from && f.id <= flt.to;
                        });
                    if (!admitted)
                        continue;
                    Received r{};
                    r.msg.dwID = f.id;
                    r.msg.bMsgType =
                        static_cast<uint8_t>((f.extended ? KELDA2_MSGTYPE_EXTENDED : 0) |
                                             (f.rtr ? KELDA2_MSGTYPE_RTR : 0));
                    r.msg.bDLC = f.dlc;
                    // All 8 data bytes are copied whatever the dlc.
                    std::memcpy(r.msg.Data, f.data, 8);
                    r.net = net;
                    r.time = time;
                    enqueue(client, r);
                    queued = true;
                }
            }
        }
    }
    // Frames no client takes wake nobody; the others wake the waiters once
    // the lock is free, so that none wakes only to block on it again.
    if (queued)
        m_received.notify_all();
}

// Validates the message, queues the frame on the net's link, echoes it to other local clients,
// then has the worker flush. Every error is returned before the frame reaches any queue.
uint32_t Driver::write(uint8_t client, uint8_t net, const Kelda2Msg* msg) {
    if (!msg || msg->bDLC > 8)
        return KELDA2_ERR_ILLPARAMVAL;
    const bool extended = msg->bMsgType & KELDA2_MSGTYPE_EXTENDED;
    // Standard ids fit 11 bits and extended ids 29 bits; e.g. id 0x800 without the extended flag
    // is rejected.
    if (msg->dwID > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return KELDA2_ERR_ILLPARAMVAL;
    std::shared_ptr<PortLink> link;
    std::string portKey;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_clients.find({m_family, client});
        if (it == m_clients.end())
            return KELDA2_ERR_ILLCLIENT;
        if (!std::count(it->second.nets.begin(), it->second.nets.end(), net))
            return KELDA2_ERR_ILLNET;
        // A net without a port entry still succeeds; its frame only reaches other local clients.
        auto np = m_netPorts.find({m_family, net});
        if (np != m_netPorts.end()) {
            portKey = np->second;
            auto port = m_ports.find(portKey);
            if (port != m_ports.end())
                link = port->second.link;
        }
        RawFrame f;
        f.id = msg->dwID;
        f.extended = extended;
        f.rtr = msg->bMsgType & KELDA2_MSGTYPE_RTR;
        f.dlc = msg->bDLC;
        std::memcpy(f.data, msg->Data, 8);
        if (link) {
            std::lock_guard<std::mutex> txLock(link->mutex);
            if (link->down)
                return KELDA2_ERR_ILLHW;
            // A full transmit queue rejects the frame before any local client sees it.
            if (link->tx.size() >= PortLink::kTxCapacity)
                return KELDA2_ERR_QXMTFULL;
            link->tx.push_back(f);
        }
        // Other clients of this process on the same net hear the frame too.
        const Kelda2Timestamp time = now();
        // Only clients of the current family other than the sender, on this net and with an
        // admitting filter, receive the original message; each one wakes the waiters.
        for (auto& [key, other] : m_clients) {
            if (key.first != m_family || key.second == client ||
                !std::count(other.nets.begin(), other.nets.end(), net))
                continue;
            const bool admitted =
                std::any_of(other.filters.begin(), other.filters.end(), [&](const Filter& flt) {
                    return flt.net == net && flt.extended == extended && f.id >= flt.from &&
                           f.id <= flt.to;
                });
            if (admitted) {
                Received r{*msg, net, time};
                enqueue(other, r);
                m_received.notify_all();
            }
        }
    }
    // For a real channel, only the first write while flushPending is clear posts a flush, so a
    // burst of writes posts one task. A "none:" link has no port to drain it, so its transmit
    // queue is emptied at once.
    if (link && portKey.rfind("none:", 0) != 0) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> txLock(link->mutex);
            wake = !link->flushPending;
            link->flushPending = true;
        }
        if (wake)
            Worker::instance().post([portKey] {
                auto& ports = workerPorts();
                auto p = ports.find(portKey);
                if (p != ports.end())
                    p->second->flush();
            });
    } else if (link) {
        std::lock_guard<std::mutex> txLock(link->mutex);
        link->tx.clear();
    }
    return 0;
}

// Reports the state of the port behind a hardware entry of the current family.
uint32_t Driver::status(uint8_t hw) {
    const std::string family = currentFamily();
    const auto h = findHardware(family, hw);
    if (!h)
        return KELDA2_ERR_ILLHW;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto port = m_ports.find(portKeyOf(*h));
    // With no port open, a non-virtual interface that is down reports ILLHW and anything else
    // reports 0.
    if (port == m_ports.end())
        return h->sys && !h->sys->virtualBus && !h->sys->up
                   ? static_cast<uint32_t>(KELDA2_ERR_ILLHW)
                   : 0u;
    std::lock_guard<std::mutex> linkLock(port->second.link->mutex);
    const PortLink& link = *port->second.link;
    if (link.down)
        return KELDA2_ERR_ILLHW;
    if (h->sys)
        return link.busState; // a socket that is still opening has no state yet
    // A virtual channel that lost its bus counts as bus-off until it is back.
    return link.connected ? 0u : static_cast<uint32_t>(KELDA2_ERR_BUSOFF);
}

// Clears pending transmits under the link lock and posts a restart of the worker's port. Hardware
// with no open port is a no-op that returns 0.
uint32_t Driver::resetHardware(uint8_t hw) {
    const std::string family = currentFamily();
    const auto h = findHardware(family, hw);
    if (!h)
        return KELDA2_ERR_ILLHW;
    const std::string key = portKeyOf(*h);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto port = m_ports.find(key);
    if (port == m_ports.end())
        return 0;
    {
        std::lock_guard<std::mutex> linkLock(port->second.link->mutex);
        port->second.link->tx.clear();
    }
    Worker::instance().post([key] {
        auto& ports = workerPorts();
        auto p = ports.find(key);
        if (p != ports.end())
            p->second->restart();
    });
    return 0;
}

} // namespace driver
