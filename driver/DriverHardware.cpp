// Interface discovery: the hardware of each family, the nets of interfaces
// that others brought up, and the hardware parameters.
#include "Driver.h"

#include "../can/HardwareParams.h"
#include "../can/KeyStore.h"
#include "BusTiming.h"
#include "DriverDetail.h"
#include "MachineClaims.h"
#include "SharedStateProc.h"
#include "SocketCanLink.h"
#include "Worker.h"

#include <QCanBus>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <net/if.h>

namespace driver {

using namespace detail;
namespace hwparam = can::hwparam;

namespace {

// The channel of each hardware handle this process has listed, kept after
// its interface is gone, so that what became of it can still be told.
std::mutex gPortKeysMutex;
// Keyed by family and handle. hardwareOf writes it and busEventsOf reads it, always under
// gPortKeysMutex. Nothing in this file removes an entry, so a handle still resolves after its
// interface has left the list.
std::map<std::pair<std::string, uint8_t>, std::string>& knownPortKeys() {
    static std::map<std::pair<std::string, uint8_t>, std::string> keys;
    return keys;
}

} // namespace

// Scans sysfs without the lock and only swaps the result in under m_mutex, so readers never see a
// half-built list.
void Driver::refreshInterfaces() {
    // Every CAN interface, up or down: sysfs lists them all.
    std::vector<SysfsInterface> found = listSysfsInterfaces("/sys/class/net");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interfaces = found;
}

// orvican always counts as installed, and so does any family with a service key. A legacy family
// without a key does not count, even if interfaces exist. Any other family counts when the
// interfaces last seen by refreshInterfaces include one of its own.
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

// Lists orvican's virtual channels first, then each sysfs interface of the family. Handles then
// come from the shared state. Entries without a handle are dropped and the rest are sorted by
// handle. If the shared state cannot be used, the list is empty.
std::vector<Hardware> Driver::hardwareOf(const std::string& family) {
    if (isLegacy(family))
        return legacyHardwareOf(family);
    refreshInterfaces();
    std::vector<Hardware> list;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (family == "orvican") {
            for (const auto& channel : m_virtualChannels) {
                Hardware hw;
                hw.name = "Virtual CAN " + channel;
                hw.typeCode = kVirtualTypeCode;
                hw.plugin = "virtualcan";
                hw.interface = channel;
                list.push_back(hw);
            }
        }
        for (const auto& sys : m_interfaces) {
            if (sys.family != family)
                continue;
            Hardware hw;
            // The bus of other controllers has a parameter of its own: the
            // name stays within the name buffer.
            hw.name = sys.virtualBus ? "Virtual CAN " + sys.name : "SocketCAN " + sys.name;
            hw.typeCode = sys.typeCode;
            hw.plugin = "socketcan";
            hw.interface = sys.name;
            hw.sys = sys;
            list.push_back(hw);
        }
    }
    // Handles come from the shared table, so that an interface keeps its
    // handle while others come and go.
    std::vector<PresentHardware> present;
    // Each entry is identified by plugin:interface plus its kernel index. Virtual channels pass
    // index 0, which is also what if_nametoindex gives for a name it cannot find.
    for (const auto& hw : list)
        present.push_back(
            {hw.plugin + ":" + hw.interface, hw.sys ? ::if_nametoindex(hw.interface.c_str()) : 0u});
    // handles is read index by index alongside list, in the order in which present was built. The
    // lambda reports whether the hardware table differs from its copy taken beforehand.
    const bool ok = withSharedState([&](SharedState& s) {
        const std::vector<HardwareRecord> before = s.hardware;
        const std::vector<uint8_t> handles = s.hardwareHandles(family, present);
        for (size_t i = 0; i < list.size(); ++i)
            list[i].handle = handles[i];
        return s.hardware != before;
    });
    if (!ok)
        return {};
    for (auto& hw : list)
        hw.broughtUp = hw.sys && machine::broughtUpMark(hw.interface).has_value();
    list.erase(
        std::remove_if(list.begin(), list.end(), [](const Hardware& h) { return !h.handle; }),
        list.end());
    std::sort(list.begin(), list.end(),
              [](const Hardware& a, const Hardware& b) { return a.handle < b.handle; });
    {
        // These are kept under their own mutex rather than m_mutex. That way busEventsOf can still
        // find the channel of a handle whose interface has since gone from the list.
        std::lock_guard<std::mutex> lock(gPortKeysMutex);
        for (const auto& hw : list)
            knownPortKeys()[{family, hw.handle}] = portKeyOf(hw);
    }
    return list;
}

// The channel comes from knownPortKeys and the port from this process's m_ports. The link is
// chosen in this order: gone, down, then host gone for a virtual channel that connected before but
// is not connected now. Otherwise Link keeps the value it was constructed with.
uint32_t Driver::busEventsOf(const std::string& family, uint8_t hw, void* buffer, uint16_t length) {
    if (!buffer || length < sizeof(hwparam::TBusEvents))
        return KELDA2_ERR_ILLPARAMVAL;
    std::string key;
    {
        std::lock_guard<std::mutex> lock(gPortKeysMutex);
        const auto it = knownPortKeys().find({family, hw});
        if (it == knownPortKeys().end())
            return KELDA2_ERR_ILLHW;
        key = it->second;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto port = m_ports.find(key);
    if (port == m_ports.end())
        return KELDA2_ERR_ILLHW; // not opened by this process
    const PortLink& link = *port->second.link;
    // m_mutex is taken before the link's mutex, the same order that busStateOf relies on.
    std::lock_guard<std::mutex> linkLock(port->second.link->mutex);
    hwparam::TBusEvents events;
    events.State = link.busState;
    if (link.gone)
        events.Link = hwparam::lsGone;
    else if (link.down)
        events.Link = hwparam::lsDown;
    else if (key.rfind("virtualcan:", 0) == 0 && !link.connected && link.connects > 0)
        events.Link = hwparam::lsHostGone;
    events.BusOffs = link.busOffs;
    events.Restarts = link.restarts;
    events.Passives = link.passives;
    events.Warnings = link.warnings;
    std::memcpy(buffer, &events, sizeof events);
    return 0;
}

// Legacy hardware: the registrations kept in the family's service key.
std::vector<Hardware> Driver::legacyHardwareOf(const std::string& family) {
    refreshInterfaces();
    std::vector<SysfsInterface> interfaces;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        interfaces = m_interfaces;
    }
    std::vector<Hardware> list;
    const std::string key = can::serviceKey(family);
    // Reads the values Hardware1 to Hardware16. Each must parse as driver number, hex port and
    // irq, e.g. "5,0x2A0,7", and must fit the family; otherwise that slot is skipped.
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
        // A sysfs interface with the same base address and irq, and not on a virtual bus, makes
        // the registration usable through socketcan. Otherwise the entry has no plugin and gets a
        // name such as tarvo_isa3.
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

// Lists the family afresh on each call, so it also rescans sysfs and may update the shared handle
// table.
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
            // Takes the lowest free slot from 1 to 32. It takes none at all if a net already
            // carries the interface's name, because every slot is then skipped. The interface's
            // bit rate becomes the nearest code, or kDefaultBtr when it cannot be read.
            for (uint8_t slot = 1; slot <= 32; ++slot) {
                if (state.net(family, slot) || state.netNamed(family, hw.interface))
                    continue;
                NetRecord rec;
                rec.family = family;
                rec.slot = slot;
                rec.hw = hw.handle;
                const auto bitrate = socketcan::readBitrate(hw.interface);
                rec.btr =
                    bitrate ? nearestCode(bitrate->bitrate, bitrate->samplePoint) : kDefaultBtr;
                rec.name = hw.interface;
                state.nets.push_back(rec);
                break;
            }
        } else if (!hw.sys->up && net && net->creator.pid == 0) {
            state.removeNet(family, net->slot);
        }
    }
}

// Only legacy families take registrations, in handles 1 to 16; the third argument is ignored. A
// handle already listed is refused, so a registration is never overwritten. Example: driver 1,
// port 0x2A0 and irq 5 are stored as "1,0x2A0,5", with at least three hex digits.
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

// Refused while any net in the shared state, of any process, sits on the handle. The lambda only
// reads.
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

uint32_t Driver::getHwParam(uint8_t hw, uint16_t param, void* buffer, uint16_t length) {
    const std::string family = currentFamily();
    // What happened to the bus is told also of an interface that is gone.
    if (param == hwparam::kBusEvents)
        return busEventsOf(family, hw, buffer, length);
    const auto hardware = hardwareOf(family);
    // Handle 0 asks about the whole family. As many handles as fit before a closing 0 are written
    // as bytes: length 3 with handles 1, 2 and 5 gives 1, 2, 0.
    if (hw == 0 && param == hwparam::kHandles) {
        if (!buffer || length == 0)
            return KELDA2_ERR_ILLPARAMVAL;
        auto* out = static_cast<uint8_t*>(buffer);
        size_t n = 0;
        for (const auto& h : hardware)
            if (n + 1 < length)
                out[n++] = h.handle;
        out[n] = 0;
        return 0;
    }
    // Reported only when the shared state has an error to tell; otherwise the parameter counts as
    // unknown.
    if (hw == 0 && param == hwparam::kDriverProblem) {
        const std::string problem = sharedStateError();
        if (problem.empty())
            return KELDA2_ERR_ILLPARAMTYPE;
        return putText(problem, buffer, length);
    }
    const auto it = std::find_if(hardware.begin(), hardware.end(),
                                 [&](const Hardware& h) { return h.handle == hw; });
    if (it == hardware.end())
        return KELDA2_ERR_ILLHW;
    const Hardware& h = *it;
    switch (param) {
    case hwparam::kType:
        return putNumber(h.typeCode, buffer, length);
    case hwparam::kName:
        return putText(h.name, buffer, length);
    case hwparam::kPort:
        // Sysfs values are used only for hardware without a driver number. A legacy registration
        // matched to sysfs still reports its registered port and irq.
        return putNumber(h.sys && !h.driverNo ? h.sys->baseAddress : h.port, buffer, length);
    case hwparam::kInterrupt:
        return putNumber(h.sys && !h.driverNo ? h.sys->irq : h.irq, buffer, length);
    case hwparam::kNet:
    // syncSystemNets runs first, so an interface that someone else brought up already shows its
    // system net and bit rate. With no net, the answer is slot 0 or kDefaultBtr.
    case hwparam::kBusTiming: {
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
        if (param == hwparam::kNet)
            return putNumber(has ? net.slot : 0, buffer, length);
        return putNumber(has ? net.btr : kDefaultBtr, buffer, length);
    }
    case hwparam::kPciBus:
        return putNumber(h.sys ? h.sys->pciBus : 0, buffer, length);
    case hwparam::kPciDevice:
        return putNumber(h.sys ? h.sys->pciDevice : 0, buffer, length);
    case hwparam::kChannel:
        return putNumber(h.sys ? h.sys->channel : 0, buffer, length);
    case hwparam::kListenOnly: {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto lo = m_listenOnly.find({family, hw});
        return putNumber(lo == m_listenOnly.end() ? 0 : lo->second, buffer, length);
    }
    case hwparam::kDeviceNumber:
        return putNumber(h.sys ? h.sys->deviceNumber : h.handle, buffer, length);
    case hwparam::kFirmwareMajor:
    case hwparam::kFirmwareMinor:
        // Firmware from sysfs is reported when known. Hardware without sysfs reports version 1.0,
        // and a sysfs interface without firmware data reports the parameter as unknown.
        if (h.sys && h.sys->firmwareMajor)
            return putNumber(param == hwparam::kFirmwareMajor ? *h.sys->firmwareMajor
                                                              : *h.sys->firmwareMinor,
                             buffer, length);
        if (!h.sys)
            return putNumber(param == hwparam::kFirmwareMajor ? 1 : 0, buffer, length);
        return KELDA2_ERR_ILLPARAMTYPE;
    case hwparam::kFirmwareBuild:
        if (!h.sys)
            return putNumber(0, buffer, length);
        return KELDA2_ERR_ILLPARAMTYPE;
    case hwparam::kInterface:
        if (!h.sys)
            return KELDA2_ERR_ILLPARAMTYPE;
        return putText(h.interface, buffer, length);
    case hwparam::kLinkUp:
        if (!h.sys)
            return KELDA2_ERR_ILLPARAMTYPE;
        return putNumber(h.sys->up ? 1 : 0, buffer, length);
    case hwparam::kBitrate: {
        const auto timing = h.sys ? socketcan::readBitrate(h.interface) : std::nullopt;
        if (!timing)
            return KELDA2_ERR_ILLPARAMTYPE;
        return putNumber(timing->bitrate, buffer, length);
    }
    case hwparam::kReceivers: {
        if (!h.sys)
            return KELDA2_ERR_ILLPARAMTYPE;
        // A negative count is reported as 0.
        return putNumber(std::max(0, proc::canReceivers(h.interface)), buffer, length);
    }
    case hwparam::kBusName:
        if (!h.sys || h.sys->busName.empty())
            return KELDA2_ERR_ILLPARAMTYPE;
        return putText(h.sys->busName, buffer, length);
    case hwparam::kConfigError: {
        const std::string failure = h.sys ? socketcan::lastFailure(h.interface) : std::string();
        if (failure.empty())
            return KELDA2_ERR_ILLPARAMTYPE;
        return putText(failure, buffer, length);
    }
    default:
        return KELDA2_ERR_ILLPARAMTYPE;
    }
}

// Only listen-only can be set. The value is not checked; it is kept per family and handle in this
// process and is read back by getHwParam.
uint32_t Driver::setHwParam(uint8_t hw, uint16_t param, uint32_t value) {
    const std::string family = currentFamily();
    if (!findHardware(family, hw))
        return KELDA2_ERR_ILLHW;
    if (param != hwparam::kListenOnly)
        return KELDA2_ERR_ILLPARAMTYPE;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listenOnly[{family, hw}] = value;
    return 0;
}

} // namespace driver
