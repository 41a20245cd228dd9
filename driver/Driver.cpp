// The driver's lifetime, the selected family and the texts it gives.
#include "Driver.h"

#include "BusPort.h"
#include "DriverDetail.h"
#include "MachineClaims.h"
#include "Worker.h"

#include <QCanBus>
#include <cstdlib>
#include <ctime>
#include <strings.h>

namespace driver {

using namespace detail;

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
        for (const auto& info :
             QCanBus::instance()->availableDevices(QStringLiteral("virtualcan"), &error))
            m_virtualChannels.push_back(info.name().toStdString());
    });
    refreshInterfaces();
    takeDownAbandoned();
    worker.armExitHandler();
}

// What a program that ended (or crashed) brought up and nobody uses any more
// is taken down now, as that program would have done.
void Driver::takeDownAbandoned() {
    std::vector<std::string> marked;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& sys : m_interfaces)
            if (!sys.virtualBus && sys.up && machine::broughtUpMark(sys.name))
                marked.push_back(sys.name);
    }
    bool changed = false;
    for (const auto& iface : marked)
        changed = machine::takeDownIfAbandoned(iface) || changed;
    if (changed)
        refreshInterfaces();
}

void Driver::shutdownOnWorker() {
    // Deleted at once: a device left for a later deletion keeps a notifier on
    // its closed socket, which the event loop warns about. Closed before the
    // clean-up, which takes down what nobody else has a socket on.
    for (auto& [key, port] : workerPorts())
        delete port;
    workerPorts().clear();
    cleanupAtExit();
}

std::string Driver::currentFamily() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_family;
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
    case 0x0400:
        add("HWINUSE");
        break;
    case 0x0800:
        add("NETINUSE");
        break;
    case 0x1400:
        add("ILLHW");
        break;
    case 0x1800:
        add("ILLNET");
        break;
    case 0x1C00:
        add("ILLCLIENT");
        break;
    default:
        break;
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

} // namespace driver
