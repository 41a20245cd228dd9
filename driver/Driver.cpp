#include "Driver.h"

#include "BusPort.h"
#include "BusTiming.h"
#include "SocketCanLink.h"
#include "Worker.h"
#include "../can/KeyStore.h"

#include <QCanBus>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace driver {

namespace {

const char* const kFamilies[] = {"orvican",   "tarvo_isa", "tarvo_dng",    "tarvo_pci",
                                 "tarvo_usb", "tarvo_usb2", "tarvo_pccard", "tarvo_1394"};

const char* const kErrorNames[] = {"XMTFULL", "OVERRUN",  "BUSLIGHT", "BUSHEAVY", "BUSOFF",
                                   "QRCVEMPTY", "QOVERRUN", "QXMTFULL", "REGTEST", "NOVXD"};

const char* const kDriverNames[] = {"",
                                    "TARVO-ISA",
                                    "TARVO Dongle SPP",
                                    "TARVO Dongle EPP",
                                    "Third-party ISA card",
                                    "TARVO Dongle SJA1000 SPP",
                                    "TARVO Dongle SJA1000 EPP",
                                    "TARVO Dongle PRO SPP",
                                    "TARVO Dongle PRO EPP",
                                    "TARVO-ISA SJA1000"};

constexpr uint32_t kVirtualTypeCode = 0x601;
constexpr uint16_t kDefaultBtr = 0x001C;
constexpr size_t kMaxNetName = 40;
constexpr size_t kMaxClientName = 32;
constexpr size_t kMaxClientsPerNet = KELDA2_CLIENT_LIST;
constexpr auto kFirstConnectWait = std::chrono::milliseconds(1500);

bool isLegacy(const std::string& family) {
    return family == "tarvo_isa" || family == "tarvo_dng";
}

bool driverFitsFamily(uint16_t driverNo, const std::string& family) {
    const bool isaCard = driverNo == 1 || driverNo == 4 || driverNo == 9;
    if (family == "tarvo_isa")
        return isaCard;
    if (family == "tarvo_dng")
        return driverNo >= 2 && driverNo <= 8 && !isaCard;
    return false;
}

bool validText(const char* text, size_t maxLen) {
    if (!text)
        return false;
    const size_t len = ::strnlen(text, maxLen + 1);
    if (len == 0 || len > maxLen)
        return false;
    for (size_t i = 0; i < len; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20)
            return false;
    return true;
}

void copyText(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

uint32_t putNumber(uint32_t value, void* buffer, uint16_t length) {
    if (!buffer || (length != 0 && length < 4))
        return KELDA2_ERR_ILLPARAMVAL;
    std::memcpy(buffer, &value, 4);
    return 0;
}

uint32_t putText(const std::string& text, void* buffer, uint16_t length) {
    if (!buffer || length == 0)
        return KELDA2_ERR_ILLPARAMVAL;
    copyText(text, static_cast<char*>(buffer), length);
    return 0;
}


// BusPort objects by channel key; touched on the worker thread only.
std::map<std::string, BusPort*>& workerPorts() {
    static std::map<std::string, BusPort*> ports;
    return ports;
}

QString virtualInterface(const std::string& channel) {
    // A private port keeps separate test runs on separate virtual buses.
    if (const char* port = std::getenv("KELDA2_VIRTUALCAN_PORT"); port && *port)
        return QStringLiteral("tcp://127.0.0.1:%1/%2")
            .arg(QString::fromLatin1(port), QString::fromStdString(channel));
    return QString::fromStdString(channel);
}

} // namespace

Driver& Driver::instance() {
    static Driver* driver = new Driver; // lives until the process ends
    return *driver;
}

Driver::Driver() : m_self(ProcessId::self()) {
    if (const char* cap = std::getenv("KELDA2_RX_QUEUE_SIZE"); cap && std::atoi(cap) > 0)
        m_rxCapacity = static_cast<size_t>(std::atoi(cap));
    Worker& worker = Worker::instance();
    worker.setShutdownHook([this] { shutdownOnWorker(); });
    worker.call([this] {
        QString error;
        for (const auto& info : QCanBus::instance()->availableDevices(QStringLiteral("virtualcan"),
                                                                       &error))
            m_virtualChannels.push_back(info.name().toStdString());
    });
    refreshInterfaces();
    worker.armExitHandler();
}

void Driver::refreshInterfaces() {
    std::vector<std::string> names;
    Worker::instance().call([&] {
        QString error;
        for (const auto& info :
             QCanBus::instance()->availableDevices(QStringLiteral("socketcan"), &error))
            names.push_back(info.name().toStdString());
    });
    std::vector<SysfsInterface> found;
    for (const auto& name : names)
        if (auto info = readSysfsInterface("/sys/class/net", name))
            found.push_back(*info);
    std::sort(found.begin(), found.end(),
              [](const SysfsInterface& a, const SysfsInterface& b) { return a.name < b.name; });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interfaces = found;
}

void Driver::shutdownOnWorker() {
    cleanupAtExit();
    for (auto& [key, port] : workerPorts()) {
        port->stop();
        delete port;
    }
    workerPorts().clear();
}

void Driver::cleanupAtExit() {
    std::vector<Key> mine;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [key, client] : m_clients)
            mine.push_back(key);
        m_clients.clear();
    }
    if (mine.empty())
        return;
    withSharedState([&](SharedState& s) {
        for (const auto& key : mine)
            s.clients.erase(std::remove_if(s.clients.begin(), s.clients.end(),
                                           [&](const ClientRecord& c) {
                                               return c.family == key.first &&
                                                      c.handle == key.second &&
                                                      c.owner == m_self;
                                           }),
                            s.clients.end());
        return true;
    });
}

std::string Driver::currentFamily() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_family;
}

bool Driver::familyInstalled(const std::string& family) {
    if (family == "orvican")
        return true;
    if (can::keyExists(can::serviceKey(family)))
        return true;
    if (isLegacy(family))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_interfaces.begin(), m_interfaces.end(),
                       [&](const SysfsInterface& i) { return i.family == family; });
}

std::vector<Hardware> Driver::hardwareOf(const std::string& family) {
    std::vector<Hardware> list;
    std::vector<SysfsInterface> interfaces;
    std::vector<std::string> channels;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        interfaces = m_interfaces;
        channels = m_virtualChannels;
    }
    auto add = [&](Hardware hw) {
        if (list.size() < 16) {
            hw.handle = static_cast<uint8_t>(list.size() + 1);
            list.push_back(std::move(hw));
        }
    };
    if (family == "orvican") {
        for (const auto& channel : channels) {
            Hardware hw;
            hw.name = "Virtual CAN " + channel;
            hw.typeCode = kVirtualTypeCode;
            hw.plugin = "virtualcan";
            hw.interface = channel;
            add(hw);
        }
    }
    if (!isLegacy(family)) {
        for (const auto& sys : interfaces) {
            if (sys.family != family)
                continue;
            Hardware hw;
            hw.name = sys.virtualBus ? "Virtual CAN " + sys.name : "SocketCAN " + sys.name;
            hw.typeCode = sys.typeCode;
            hw.plugin = "socketcan";
            hw.interface = sys.name;
            hw.sys = sys;
            add(hw);
        }
        return list;
    }
    // Legacy hardware: the registrations kept in the family's service key.
    const std::string key = can::serviceKey(family);
    for (int handle = 1; handle <= 16; ++handle) {
        const auto value = can::readValue(key, "Hardware" + std::to_string(handle));
        if (!value)
            continue;
        unsigned driverNo = 0, port = 0, irq = 0;
        if (std::sscanf(value->c_str(), "%u,%x,%u", &driverNo, &port, &irq) != 3 ||
            !driverFitsFamily(static_cast<uint16_t>(driverNo), family))
            continue;
        Hardware hw;
        hw.handle = static_cast<uint8_t>(handle);
        hw.driverNo = static_cast<uint16_t>(driverNo);
        hw.typeCode = driverNo;
        hw.name = driverName(hw.driverNo);
        hw.port = port;
        hw.irq = irq;
        for (const auto& sys : interfaces) {
            if (sys.baseAddress == port && sys.irq == irq && !sys.virtualBus) {
                hw.plugin = "socketcan";
                hw.interface = sys.name;
                hw.sys = sys;
                break;
            }
        }
        if (hw.plugin.empty())
            hw.interface = family + std::to_string(handle);
        list.push_back(hw);
    }
    return list;
}

std::optional<Hardware> Driver::findHardware(const std::string& family, uint8_t hw) {
    for (auto& h : hardwareOf(family))
        if (h.handle == hw)
            return h;
    return std::nullopt;
}

// An interface that is up and runs without a net of ours belongs to someone
// else: it gets a net of its own, held by the system, at its own bit rate.
void Driver::syncSystemNets(SharedState& state, const std::string& family,
                            const std::vector<Hardware>& hardware) {
    for (const auto& hw : hardware) {
        if (!hw.sys || hw.sys->virtualBus)
            continue;
        NetRecord* net = state.netOnHardware(family, hw.handle);
        if (hw.sys->up && !net) {
            for (uint8_t slot = 1; slot <= 32; ++slot) {
                if (state.net(family, slot) || state.netNamed(family, hw.interface))
                    continue;
                NetRecord rec;
                rec.family = family;
                rec.slot = slot;
                rec.hw = hw.handle;
                const auto bitrate = socketcan::readBitrate(hw.interface);
                rec.btr = bitrate ? nearestCode(bitrate->bitrate, bitrate->samplePoint)
                                  : kDefaultBtr;
                rec.name = hw.interface;
                state.nets.push_back(rec);
                break;
            }
        } else if (!hw.sys->up && net && net->creator.pid == 0) {
            state.removeNet(family, net->slot);
        }
    }
}

std::string Driver::portKeyOf(const Hardware& hw) const {
    return (hw.plugin.empty() ? std::string("none") : hw.plugin) + ":" + hw.interface;
}

std::shared_ptr<PortLink> Driver::acquirePort(const Hardware& hw, const std::string& key) {
    // Caller holds m_mutex.
    auto& entry = m_ports[key];
    ++entry.users;
    if (entry.link)
        return entry.link;
    entry.link = std::make_shared<PortLink>();
    entry.link->deliver = [this, key](const std::vector<RawFrame>& frames) {
        deliver(key, frames);
    };
    if (hw.plugin.empty()) {
        // No channel behind this hardware: frames stay between local clients.
        entry.link->connected = true;
        return entry.link;
    }
    const QString plugin = QString::fromStdString(hw.plugin);
    const QString iface = hw.plugin == "virtualcan" ? virtualInterface(hw.interface)
                                                    : QString::fromStdString(hw.interface);
    auto link = entry.link;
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

void Driver::releasePort(const std::string& key) {
    // Caller holds m_mutex.
    auto it = m_ports.find(key);
    if (it == m_ports.end() || --it->second.users > 0)
        return;
    m_ports.erase(it);
    Worker::instance().post([key] {
        auto& ports = workerPorts();
        auto p = ports.find(key);
        if (p == ports.end())
            return;
        p->second->stop();
        p->second->deleteLater();
        ports.erase(p);
    });
}

void Driver::enqueue(LocalClient& client, const Received& r) {
    if (client.queue.size() >= m_rxCapacity) {
        client.overrun = true;
        return;
    }
    client.queue.push_back(r);
}

void Driver::deliver(const std::string& portKey, const std::vector<RawFrame>& frames) {
    const Kelda2Timestamp time = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.notify_all();
    for (auto& [key, client] : m_clients) {
        for (uint8_t net : client.nets) {
            auto np = m_netPorts.find({key.first, net});
            if (np == m_netPorts.end() || np->second != portKey)
                continue;
            for (const auto& f : frames) {
                const bool admitted = std::any_of(
                    client.filters.begin(), client.filters.end(), [&](const Filter& flt) {
                        return flt.net == net && flt.extended == f.extended && f.id >= flt.from &&
                               f.id <= flt.to;
                    });
                if (!admitted)
                    continue;
                Received r{};
                r.msg.dwID = f.id;
                r.msg.bMsgType = static_cast<uint8_t>((f.extended ? KELDA2_MSGTYPE_EXTENDED : 0) |
                                                      (f.rtr ? KELDA2_MSGTYPE_RTR : 0));
                r.msg.bDLC = f.dlc;
                std::memcpy(r.msg.Data, f.data, 8);
                r.net = net;
                r.time = time;
                enqueue(client, r);
            }
        }
    }
}

Kelda2Timestamp Driver::now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t us = static_cast<uint64_t>(ts.tv_sec) * 1000000u + ts.tv_nsec / 1000;
    const uint64_t ms = us / 1000;
    Kelda2Timestamp t;
    t.millis = static_cast<uint32_t>(ms);
    t.millis_overflow = static_cast<uint16_t>(ms >> 32);
    t.micros = static_cast<uint16_t>(us % 1000);
    return t;
}

std::string Driver::errorText(uint32_t code) {
    if (code == 0)
        return "OK";
    std::string text;
    auto add = [&](const char* name) {
        if (!text.empty())
            text += " | ";
        text += name;
    };
    for (int bit = 0; bit < 10; ++bit)
        if (code & (1u << bit))
            add(kErrorNames[bit]);
    switch (code & 0x1C00) {
    case 0x0400: add("HWINUSE"); break;
    case 0x0800: add("NETINUSE"); break;
    case 0x1400: add("ILLHW"); break;
    case 0x1800: add("ILLNET"); break;
    case 0x1C00: add("ILLCLIENT"); break;
    default: break;
    }
    if (code & 0x2000)
        add("RESOURCE");
    if (code & 0x4000)
        add("ILLPARAMTYPE");
    if (code & 0x8000)
        add("ILLPARAMVAL");
    return text;
}

std::string Driver::driverName(uint16_t number) {
    return number >= 1 && number <= 9 ? kDriverNames[number] : "";
}

// ---- entry points ---------------------------------------------------------

uint32_t Driver::setDeviceName(const char* name) {
    if (!name)
        return KELDA2_ERR_ILLPARAMVAL;
    for (const char* family : kFamilies) {
        if (::strcasecmp(name, family) != 0)
            continue;
        refreshInterfaces();
        if (!familyInstalled(family))
            return KELDA2_ERR_NOVXD;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_family = family;
        return 0;
    }
    return KELDA2_ERR_NOVXD;
}

uint32_t Driver::getDeviceName(char* buffer) {
    if (!buffer)
        return KELDA2_ERR_ILLPARAMVAL;
    copyText(currentFamily(), buffer, KELDA2_NAME_BUFFER);
    return 0;
}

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

uint32_t Driver::registerHardware(uint8_t hw, uint16_t driverNo, uint16_t, uint32_t port,
                                  uint16_t irq) {
    const std::string family = currentFamily();
    if (!isLegacy(family) || hw < 1 || hw > 16)
        return KELDA2_ERR_ILLHW;
    if (!driverFitsFamily(driverNo, family) || port == 0)
        return KELDA2_ERR_ILLPARAMVAL;
    if (findHardware(family, hw))
        return KELDA2_ERR_HWINUSE;
    char data[48];
    std::snprintf(data, sizeof data, "%u,0x%.3X,%u", driverNo, port, irq);
    if (!can::writeValue(can::serviceKey(family), "Hardware" + std::to_string(hw), data))
        return KELDA2_ERR_RESOURCE;
    return 0;
}

uint32_t Driver::removeHardware(uint8_t hw) {
    const std::string family = currentFamily();
    if (!isLegacy(family) || !findHardware(family, hw))
        return KELDA2_ERR_ILLHW;
    bool inUse = false;
    withSharedState([&](SharedState& s) {
        inUse = s.netOnHardware(family, hw) != nullptr;
        return false;
    });
    if (inUse)
        return KELDA2_ERR_HWINUSE;
    if (!can::keyWritable(can::serviceKey(family)) ||
        !can::deleteValue(can::serviceKey(family), "Hardware" + std::to_string(hw)))
        return KELDA2_ERR_RESOURCE;
    return 0;
}

uint32_t Driver::registerNet(uint8_t net, const char* name, uint8_t hw, uint16_t btr) {
    if (net < 1 || net > 32)
        return KELDA2_ERR_ILLNET;
    if (!validText(name, kMaxNetName) || btr == 0)
        return KELDA2_ERR_ILLPARAMVAL;
    const std::string family = currentFamily();
    const auto hardware = hardwareOf(family);
    const auto it = std::find_if(hardware.begin(), hardware.end(),
                                 [&](const Hardware& h) { return h.handle == hw; });
    if (it == hardware.end())
        return KELDA2_ERR_ILLHW;
    uint32_t code = 0;
    withSharedState([&](SharedState& s) {
        syncSystemNets(s, family, hardware);
        if (s.net(family, net) || s.netNamed(family, name)) {
            code = KELDA2_ERR_NETINUSE;
            return true;
        }
        if (s.netOnHardware(family, hw)) {
            code = KELDA2_ERR_HWINUSE;
            return true;
        }
        if (it->sys && !it->sys->virtualBus && !it->sys->up) {
            const BitTiming timing = timingOfCode(btr);
            if (!socketcan::configure(it->interface, timing.bitrate, timing.samplePoint)) {
                code = KELDA2_ERR_RESOURCE;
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
    return code;
}

uint32_t Driver::removeNet(uint8_t net) {
    const std::string family = currentFamily();
    uint32_t code = 0;
    withSharedState([&](SharedState& s) {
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
    return code;
}

uint32_t Driver::removeClient(uint8_t client) {
    const std::string family = currentFamily();
    std::vector<uint8_t> nets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_clients.find({family, client});
        if (it == m_clients.end())
            return KELDA2_ERR_ILLCLIENT;
        nets = it->second.nets;
    }
    for (uint8_t net : nets)
        disconnectFromNet(client, net);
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
    withSharedState([&](SharedState& s) {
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
        if (s.clientsOn(family, rec->slot).size() >= kMaxClientsPerNet) {
            code = KELDA2_ERR_RESOURCE;
            return true;
        }
        me->nets.push_back(rec->slot);
        return true;
    });
    if (code)
        return code;
    *net = found.slot;
    if (already)
        return 0;
    const auto hw = std::find_if(hardware.begin(), hardware.end(),
                                 [&](const Hardware& h) { return h.handle == found.hw; });
    std::shared_ptr<PortLink> link;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& local = m_clients[{family, client}];
        local.nets.push_back(found.slot);
        if (hw != hardware.end()) {
            const std::string key = portKeyOf(*hw);
            m_netPorts[{family, found.slot}] = key;
            link = acquirePort(*hw, key);
        }
    }
    if (link) {
        // Wait for the first connection, so that frames sent to the net from
        // now on reach this client.
        std::unique_lock<std::mutex> lock(link->mutex);
        link->changed.wait_for(lock, kFirstConnectWait, [&] { return link->connected; });
    }
    return 0;
}

uint32_t Driver::disconnectFromNet(uint8_t client, uint8_t net) {
    const std::string family = currentFamily();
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
        auto& filters = it->second.filters;
        filters.erase(std::remove_if(filters.begin(), filters.end(),
                                     [&](const Filter& f) { return f.net == net; }),
                      filters.end());
        const Key netKey{family, net};
        auto np = m_netPorts.find(netKey);
        if (np != m_netPorts.end()) {
            const std::string key = np->second;
            const bool stillUsed = std::any_of(m_clients.begin(), m_clients.end(), [&](auto& c) {
                return c.first.first == family &&
                       std::count(c.second.nets.begin(), c.second.nets.end(), net);
            });
            if (!stillUsed)
                m_netPorts.erase(np);
            releasePort(key);
        }
    }
    withSharedState([&](SharedState& s) {
        if (ClientRecord* me = s.client(family, client))
            me->nets.erase(std::remove(me->nets.begin(), me->nets.end(), net), me->nets.end());
        return true;
    });
    return 0;
}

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
        return KELDA2_ERR_QRCVEMPTY;
    const Received r = c.queue.front();
    c.queue.pop_front();
    *msg = r.msg;
    if (net)
        *net = r.net;
    if (time)
        *time = r.time;
    return 0;
}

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

uint32_t Driver::write(uint8_t client, uint8_t net, const Kelda2Msg* msg) {
    if (!msg || msg->bDLC > 8)
        return KELDA2_ERR_ILLPARAMVAL;
    const bool extended = msg->bMsgType & KELDA2_MSGTYPE_EXTENDED;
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
            if (link->tx.size() >= PortLink::kTxCapacity)
                return KELDA2_ERR_QXMTFULL;
            link->tx.push_back(f);
        }
        // Other clients of this process on the same net hear the frame too.
        const Kelda2Timestamp time = now();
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

uint32_t Driver::status(uint8_t hw) {
    const std::string family = currentFamily();
    const auto h = findHardware(family, hw);
    if (!h)
        return KELDA2_ERR_ILLHW;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto port = m_ports.find(portKeyOf(*h));
    if (port == m_ports.end())
        return 0;
    std::lock_guard<std::mutex> linkLock(port->second.link->mutex);
    return port->second.link->connected ? 0 : KELDA2_ERR_BUSOFF;
}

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

uint32_t Driver::getHwParam(uint8_t hw, uint16_t param, void* buffer, uint16_t length) {
    const std::string family = currentFamily();
    const auto hardware = hardwareOf(family);
    const auto it = std::find_if(hardware.begin(), hardware.end(),
                                 [&](const Hardware& h) { return h.handle == hw; });
    if (it == hardware.end())
        return KELDA2_ERR_ILLHW;
    const Hardware& h = *it;
    switch (param) {
    case 2: return putNumber(h.typeCode, buffer, length);
    case 3: return putText(h.name, buffer, length);
    case 4: return putNumber(h.sys && !h.driverNo ? h.sys->baseAddress : h.port, buffer, length);
    case 5: return putNumber(h.sys && !h.driverNo ? h.sys->irq : h.irq, buffer, length);
    case 6:
    case 7: {
        NetRecord net;
        bool has = false;
        withSharedState([&](SharedState& s) {
            syncSystemNets(s, family, hardware);
            if (const NetRecord* rec = s.netOnHardware(family, hw)) {
                net = *rec;
                has = true;
            }
            return true;
        });
        if (param == 6)
            return putNumber(has ? net.slot : 0, buffer, length);
        return putNumber(has ? net.btr : kDefaultBtr, buffer, length);
    }
    case 32: return putNumber(h.sys ? h.sys->pciBus : 0, buffer, length);
    case 33: return putNumber(h.sys ? h.sys->pciDevice : 0, buffer, length);
    case 35: return putNumber(h.sys ? h.sys->channel : 0, buffer, length);
    case 49: {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto lo = m_listenOnly.find({family, hw});
        return putNumber(lo == m_listenOnly.end() ? 0 : lo->second, buffer, length);
    }
    case 50: return putNumber(h.sys ? h.sys->deviceNumber : h.handle, buffer, length);
    case 59:
    case 60:
        if (h.sys && h.sys->firmwareMajor)
            return putNumber(param == 59 ? *h.sys->firmwareMajor : *h.sys->firmwareMinor, buffer,
                             length);
        if (!h.sys)
            return putNumber(param == 59 ? 1 : 0, buffer, length);
        return KELDA2_ERR_ILLPARAMTYPE;
    case 100:
        if (!h.sys)
            return putNumber(0, buffer, length);
        return KELDA2_ERR_ILLPARAMTYPE;
    default: return KELDA2_ERR_ILLPARAMTYPE;
    }
}

uint32_t Driver::setHwParam(uint8_t hw, uint16_t param, uint32_t value) {
    const std::string family = currentFamily();
    if (!findHardware(family, hw))
        return KELDA2_ERR_ILLHW;
    if (param != 49)
        return KELDA2_ERR_ILLPARAMTYPE;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listenOnly[{family, hw}] = value;
    return 0;
}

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
    case 3: return putText(rec.name, buffer, length);
    case 7: return putNumber(rec.btr, buffer, length);
    case 19: return putNumber(rec.hw, buffer, length);
    case 20: {
        if (!buffer || length == 0)
            return KELDA2_ERR_ILLPARAMVAL;
        uint8_t list[KELDA2_CLIENT_LIST] = {};
        for (size_t i = 0; i < clients.size() && i < sizeof list; ++i)
            list[i] = clients[i];
        std::memcpy(buffer, list, std::min<size_t>(length, sizeof list));
        return 0;
    }
    default: return KELDA2_ERR_ILLPARAMTYPE;
    }
}

uint32_t Driver::resetClient(uint8_t client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_clients.find({m_family, client});
    if (it == m_clients.end())
        return KELDA2_ERR_ILLCLIENT;
    it->second.queue.clear();
    it->second.overrun = false;
    return 0;
}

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
