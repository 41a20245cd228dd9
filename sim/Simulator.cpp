/*
 * Connects the simulated modules and a replaying node to one bus link, either a virtual channel or
 * a SocketCAN interface. Each frame from the bus first brings the modules' clocks up to date, then
 * waits its wire time and counts toward the stop or kill hooks. It may then draw a replayed or
 * stray answer before it reaches every module. Each frame the simulator sends passes the same wire
 * delay and is shown to the replaying node before it is written. A one-millisecond timer steps all
 * modules, and committed configurations are kept in a JSON state file that is read at construction
 * and rewritten at start and on each commit.
 */
#include "sim/Simulator.h"

#include "common/WholeFileWrite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace sim {

namespace {
// How long Start waits for a first connection before reporting the bus unavailable.
constexpr int kOpenTimeoutMs = 3000;
} // namespace

Simulator::Simulator(const SimulatorOptions& options, QObject* parent)
    : QObject(parent), m_options(options),
      m_replayer(options.faults.seed, options.replayRate, options.strayRate) {
    // An empty SocketCAN name selects the virtual bus on the configured channel.
    const bool virtualBus = options.socketcan.isEmpty();
    m_bus = new BusLink(
        virtualBus ? "virtualcan" : "socketcan", virtualBus ? options.channel : options.socketcan,
        [this](const CanFrame& frame) { FromBus(frame); }, this);
    // Every module gets the same fault and cyclic options; its frames go to ToBus and its log
    // lines to Print.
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
            // A failed write is reported on standard error, and the simulator carries on.
            if (!WriteState(error))
                std::fprintf(stderr, "calvo-module-sim: %s\n", qPrintable(error));
        });
        m_modules.push_back(std::move(module));
    }
    // Restoring runs after all modules exist, because saved entries are matched to modules by
    // number.
    RestoreState();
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
    // Tick measures real elapsed time, so a late tick only makes one step longer.
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &Simulator::Tick);
}

void Simulator::Start() {
    QString error;
    // Written at once, so the file reflects the configurations restored at construction.
    if (!WriteState(error))
        std::fprintf(stderr, "calvo-module-sim: %s\n", qPrintable(error));
    m_clock.start();
    m_ticker.start(1);
    m_bus->Start();
    // A bus that never comes up at all is an error, not something to wait for.
    QTimer::singleShot(kOpenTimeoutMs, this, [this] {
        // Only a bus that never connected raises busUnavailable; a link that drops later does not.
        if (!m_everConnected)
            emit busUnavailable(m_lastFailure.isEmpty() ? QString("no connection") : m_lastFailure);
    });
}

void Simulator::Tick() {
    // Time comes from the clock rather than from counting ticks, so late or merged timer events
    // still step the modules by the real time, and a zero step is skipped.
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
    CountRequest(frame);
    // The replayed or stray answer is written before the modules see the request, so it reaches
    // the bus ahead of their answers.
    if (const auto answer = m_replayer.Seen(frame))
        ToBus(*answer);
    for (auto& module : m_modules)
        module->Receive(frame);
}

void Simulator::ToBus(const CanFrame& frame) {
    WireDelay(frame);
    // This lets the replaying node learn the simulator's own answers; any answer it returns here
    // is discarded.
    m_replayer.Seen(frame);
    m_bus->Write(frame);
}

void Simulator::CountRequest(const CanFrame& frame) {
    // With both hooks off, nothing is counted.
    if (m_options.stopAtRequest < 0 && m_options.dieAtRequest < 0)
        return;
    // A counted request is a protocol frame with the answer bit clear, at least three bytes long,
    // and not a DETECT command.
    const bool request = frame.id == 0x7E7 && !frame.extended && frame.length >= 3 &&
                         !(frame.data[0] & 0x40) &&
                         !((frame.data[0] & 0x80) && frame.data[2] == MURIX_SVC_DETECT);
    if (!request)
        return;
    const uint16_t address = static_cast<uint16_t>((frame.data[0] & 0x3F) << 8 | frame.data[1]);
    bool ours = false;
    for (const auto& module : m_modules)
        ours = ours || module->Identity().Address() == address;
    if (!ours)
        return;
    ++m_requests;
    if (m_requests == m_options.dieAtRequest)
        std::raise(SIGKILL);
    // SIGSTOP suspends the process until it receives SIGCONT.
    if (m_requests == m_options.stopAtRequest)
        std::raise(SIGSTOP);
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

void Simulator::RestoreState() {
    if (m_options.stateFile.isEmpty())
        return;
    QFile file(m_options.stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return; // a first start
    // A file that is not valid JSON, or has no modules array, gives an empty list, so every module
    // starts unconfigured.
    const QJsonArray entries =
        QJsonDocument::fromJson(file.readAll()).object()["modules"].toArray();
    for (const auto& value : entries) {
        const QJsonObject entry = value.toObject();
        // Only entries marked configured that have saved records are restored, and from the hex
        // records alone; the JSON configuration field is not read back.
        if (!entry["configured"].toBool() || !entry.contains("records"))
            continue;
        std::vector<QByteArray> records;
        for (const auto& hex : entry["records"].toArray())
            records.push_back(QByteArray::fromHex(hex.toString().toLatin1()));
        // An entry goes to every module with its number; a module whose records do not decode
        // takes nothing and is reported.
        for (auto& module : m_modules)
            if (module->Identity().moduleNo == entry["moduleNo"].toInt() &&
                !module->RestoreConfiguration(records))
                std::fprintf(stderr,
                             "calvo-module-sim: module %d: the configuration in %s "
                             "does not decode; it starts unconfigured\n",
                             module->Identity().moduleNo, qPrintable(m_options.stateFile));
    }
}

bool Simulator::WriteState(QString& error) const {
    if (m_options.stateFile.isEmpty())
        return true;
    QJsonArray modules;
    for (const auto& module : m_modules) {
        const ModuleIdentity& id = module->Identity();
        // The identity is written for every module, configured or not.
        QJsonObject entry{{"moduleNo", id.moduleNo},
                          {"nodeType", id.nodeType},
                          {"address", id.Address()},
                          {"code", id.code},
                          {"firmwareVersion", id.firmwareVersion},
                          {"protocolVersion", id.protocolVersion},
                          {"configured", module->HasConfiguration()}};
        if (module->HasConfiguration()) {
            // The decoded configuration is written for readers only; a restore uses just the
            // records.
            entry["configuration"] = module->CommittedConfiguration().ToJson();
            QJsonArray records;
            for (const QByteArray& record : module->CommittedRecords())
                records.append(QString::fromLatin1(record.toHex()));
            entry["records"] = records;
        }
        modules.append(entry);
    }
    QString reason;
    // Any outcome other than Written counts as a failure, with the cause left in reason.
    if (common::WriteWholeFile(m_options.stateFile,
                               QJsonDocument(QJsonObject{{"modules", modules}}).toJson(),
                               reason) != common::WriteOutcome::Written) {
        error = QString("can't write the state file %1: %2").arg(m_options.stateFile, reason);
        return false;
    }
    return true;
}

} // namespace sim
