#include "sim/Simulator.h"

#include "common/WholeFileWrite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdio>

namespace sim {

namespace {
constexpr int kOpenTimeoutMs = 3000;
} // namespace

Simulator::Simulator(const SimulatorOptions& options, QObject* parent)
    : QObject(parent), m_options(options) {
    const bool virtualBus = options.socketcan.isEmpty();
    m_bus = new BusLink(virtualBus ? "virtualcan" : "socketcan",
                        virtualBus ? options.channel : options.socketcan,
                        [this](const CanFrame& frame) { FromBus(frame); }, this);
    for (const ModuleIdentity& identity : options.modules) {
        auto module = std::make_unique<SimulatedModule>(
            identity, options.faults, [this](const CanFrame& frame) { ToBus(frame); });
        module->SetLog([this](const QString& line) { Print(line); });
        module->SetCyclicOptions(options.cyclic);
        module->SetOnCommitted([this](const SimulatedModule& m) {
            Print(QString("Module %1 committed its configuration:\n%2")
                      .arg(m.Identity().moduleNo)
                      .arg(m.CommittedConfiguration().ToText()));
            QString error;
            if (!WriteState(error))
                std::fprintf(stderr, "calvo-module-sim: %s\n", qPrintable(error));
        });
        m_modules.push_back(std::move(module));
    }
    connect(m_bus, &BusLink::attemptFailed, this,
            [this](const QString& why) { m_lastFailure = why; });
    connect(m_bus, &BusLink::connectedChanged, this, [this](bool connected) {
        if (!connected)
            return;
        m_everConnected = true;
        QStringList list;
        for (const auto& module : m_modules)
            list << DescribeIdentity(module->Identity());
        // Tests wait for this line before they talk to the modules.
        std::printf("calvo-module-sim: ready on the %s with %s\n", qPrintable(m_bus->Description()),
                    qPrintable(list.join("; ")));
        std::fflush(stdout);
    });
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &Simulator::Tick);
}

void Simulator::Start() {
    QString error;
    if (!WriteState(error))
        std::fprintf(stderr, "calvo-module-sim: %s\n", qPrintable(error));
    m_clock.start();
    m_ticker.start(1);
    m_bus->Start();
    // A bus that never comes up at all is an error, not something to wait for.
    QTimer::singleShot(kOpenTimeoutMs, this, [this] {
        if (!m_everConnected)
            emit busUnavailable(m_lastFailure.isEmpty() ? QString("no connection") : m_lastFailure);
    });
}

void Simulator::Tick() {
    const int64_t now = m_clock.elapsed();
    const int elapsed = static_cast<int>(now - m_lastMs);
    if (elapsed <= 0)
        return;
    m_lastMs = now;
    for (auto& module : m_modules)
        module->Step(elapsed);
}

void Simulator::FromBus(const CanFrame& frame) {
    // Bring the modules' clocks up to date first, so a time-out that has run
    // out is not mistaken for an answer in time.
    Tick();
    WireDelay(frame);
    for (auto& module : m_modules)
        module->Receive(frame);
}

void Simulator::ToBus(const CanFrame& frame) {
    WireDelay(frame);
    m_bus->Write(frame);
}

void Simulator::WireDelay(const CanFrame& frame) const {
    if (m_options.wireBitrate <= 0)
        return;
    // A frame occupies the bus for well under a millisecond, far below what a
    // sleep can time, so the wait spins.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::nanoseconds(static_cast<int64_t>(FrameBits(frame)) *
                                                1000000000 / m_options.wireBitrate);
    while (std::chrono::steady_clock::now() < until) {
    }
}

void Simulator::Print(const QString& text) const {
    if (m_options.quiet)
        return;
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

bool Simulator::WriteState(QString& error) const {
    if (m_options.stateFile.isEmpty())
        return true;
    QJsonArray modules;
    for (const auto& module : m_modules) {
        const ModuleIdentity& id = module->Identity();
        QJsonObject entry{{"moduleNo", id.moduleNo},
                          {"nodeType", id.nodeType},
                          {"address", id.Address()},
                          {"code", id.code},
                          {"firmwareVersion", id.firmwareVersion},
                          {"protocolVersion", id.protocolVersion},
                          {"configured", module->HasConfiguration()}};
        if (module->HasConfiguration())
            entry["configuration"] = module->CommittedConfiguration().ToJson();
        modules.append(entry);
    }
    QString reason;
    if (common::WriteWholeFile(m_options.stateFile,
                               QJsonDocument(QJsonObject{{"modules", modules}}).toJson(),
                               reason) != common::WriteOutcome::Written) {
        error = QString("can't write the state file %1: %2").arg(m_options.stateFile, reason);
        return false;
    }
    return true;
}

} // namespace sim
