#include "tools/CampaignRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <random>

namespace campaign {
namespace {

constexpr int kModule = 1;
constexpr int kSimReadyMs = 10000;

quint16 FreePort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(12000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

QString Channel(quint16 port) {
    return QString("tcp://127.0.0.1:%1/can0").arg(port);
}

// A private bus: its own port and its own driver runtime directory.
struct Bus {
    QTemporaryDir dir;
    quint16 port = FreePort();
    QString runtime = dir.filePath("run");

    Bus() {
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELDA2_VIRTUALCAN_PORT", QString::number(port));
        env.insert("KELDA2_RUNTIME_DIR", runtime);
        env.insert("KELDA2_REGISTRY_ROOT", dir.filePath("registry"));
        return env;
    }
};

std::unique_ptr<QProcess> StartSim(const Programs& programs, const Bus& bus,
                                   const QStringList& args) {
    auto sim = std::make_unique<QProcess>();
    sim->setProcessEnvironment(bus.Environment());
    sim->start(programs.sim, QStringList{"--channel", Channel(bus.port)} + args);
    if (!sim->waitForStarted(kSimReadyMs))
        return nullptr;
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    while (clock.elapsed() < kSimReadyMs && sim->state() == QProcess::Running) {
        sim->waitForReadyRead(50);
        out += sim->readAllStandardOutput();
        if (out.contains("ready on the"))
            return sim;
    }
    return nullptr;
}

void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

QJsonObject Held(const QString& statePath) {
    QFile file(statePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    for (const auto& entry : state["modules"].toArray()) {
        const QJsonObject module = entry.toObject();
        if (module["moduleNo"].toInt() == kModule)
            return module["configuration"].toObject();
    }
    return {};
}

bool Crashed(const QProcess& process, const QString& err) {
    return process.exitStatus() == QProcess::CrashExit || err.contains("AddressSanitizer") ||
           err.contains("runtime error:") || err.contains("ThreadSanitizer");
}

QStringList WriterArgs(int writer) {
    QStringList args{"transmit", "--module", QString::number(kModule)};
    if (writer == 1)
        args << "--target-bitrate"
             << "0x011C";
    return args;
}

struct Writer {
    std::unique_ptr<QProcess> process;
    qint64 finishedAt = -1;
    QString err;
    bool done() const { return finishedAt >= 0; }
};

} // namespace

const char* OutcomeName(Outcome o) {
    switch (o) {
    case Outcome::TrueSuccess:
        return "true success";
    case Outcome::HonestFailure:
        return "honest failure, old configuration kept";
    case Outcome::FailureNewTaken:
        return "failure reported as uncertain, new configuration taken";
    case Outcome::FalseSuccess:
        return "false success";
    case Outcome::MixedState:
        return "mixed state";
    case Outcome::WrongClaim:
        return "failure claiming the old configuration, which is gone";
    case Outcome::Hang:
        return "hang";
    case Outcome::Crash:
        return "crash";
    }
    return "?";
}

bool IsBad(Outcome o) {
    return o == Outcome::FalseSuccess || o == Outcome::MixedState || o == Outcome::WrongClaim ||
           o == Outcome::Hang || o == Outcome::Crash;
}

QString FaultMix::Describe() const {
    QStringList parts;
    if (drop > 0)
        parts << QString("drop %1").arg(drop);
    if (busy > 0)
        parts << QString("busy %1").arg(busy);
    if (error > 0)
        parts << QString("error %1").arg(error);
    if (latencyMs > 0)
        parts << QString("latency %1 ms").arg(latencyMs);
    if (silentAfter >= 0)
        parts << QString("silent after %1").arg(silentAfter);
    if (hostLossMs >= 0)
        parts << QString("host loss at %1 ms").arg(hostLossMs);
    if (secondWriterMs >= 0)
        parts << QString("second writer at %1 ms").arg(secondWriterMs);
    return parts.isEmpty() ? "no faults" : parts.join(", ");
}

QStringList FaultMix::SimOptions() const {
    QStringList args{"--modules", QString::number(kModule), "--seed", QString::number(seed)};
    if (drop > 0)
        args << "--drop" << QString::number(drop);
    if (busy > 0)
        args << "--busy" << QString::number(busy);
    if (error > 0)
        args << "--error" << QString::number(error);
    if (latencyMs > 0)
        args << "--latency" << QString::number(latencyMs);
    if (silentAfter >= 0)
        args << "--silent-after" << QString::number(silentAfter);
    return args;
}

FaultMix MixForRun(uint32_t campaignSeed, int run) {
    std::mt19937 random(campaignSeed * 1000003u + static_cast<uint32_t>(run));
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    FaultMix mix;
    mix.seed = random() % 100000u + 1;
    // Each run takes one or two faults; answer loss is the one that matters most.
    // Host loss and the second writer fall into the first half second: detection
    // and transfer of a healthy run are over after about 0.3 s.
    const int faults = 1 + pick(2);
    for (int i = 0; i < faults; ++i) {
        switch (pick(8)) {
        case 0:
        case 1:
            mix.drop = std::vector<double>{0.002, 0.01, 0.03}[pick(3)];
            break;
        case 2:
            mix.busy = std::vector<double>{0.1, 0.3, 0.6}[pick(3)];
            break;
        case 3:
            mix.error = std::vector<double>{0.05, 0.2}[pick(2)];
            break;
        case 4:
            mix.latencyMs = 1 + pick(20);
            break;
        case 5:
            mix.silentAfter = 1 + pick(300);
            break;
        case 6:
            mix.hostLossMs = 100 + pick(500);
            break;
        case 7:
            mix.secondWriterMs = pick(500);
            break;
        }
    }
    return mix;
}

bool CaptureReferences(const Programs& programs, int timeoutMs, References& refs, QString& error) {
    for (int writer = 0; writer < 2; ++writer) {
        Bus bus;
        const QString state = bus.dir.filePath("state.json");
        auto sim = StartSim(programs, bus, {"--modules", "1", "--state", state, "--quiet"});
        if (!sim) {
            error = "calvo-module-sim did not start";
            return false;
        }
        QProcess cli;
        cli.setProcessEnvironment(bus.Environment());
        cli.start(programs.cli, WriterArgs(writer));
        const bool finished = cli.waitForFinished(timeoutMs);
        Stop(*sim);
        if (!finished || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
            error = "a fault-free transmission failed: " +
                    QString::fromUtf8(cli.readAllStandardError());
            return false;
        }
        (writer == 0 ? refs.first : refs.second) = Held(state);
    }
    return !refs.first.isEmpty() && !refs.second.isEmpty() && refs.first != refs.second;
}

RunResult Run(const Programs& programs, const References& refs, const FaultMix& mix,
              int timeoutMs) {
    RunResult result;
    Bus bus;
    const QString state = bus.dir.filePath("state.json");
    std::unique_ptr<QProcess> host;
    if (mix.hostLossMs >= 0) // the bus lives in the first process on it
        host = StartSim(programs, bus, {"--modules", "63", "--quiet"});
    auto sim = StartSim(programs, bus, mix.SimOptions() + QStringList{"--state", state, "--quiet"});

    QStringList repro{
        QString("export KELDA2_VIRTUALCAN_PORT=%1 KELDA2_RUNTIME_DIR=$(mktemp -d)").arg(bus.port)};
    const QString simLine = QString("%1 --channel %2 %3 --state s.json")
                                .arg(programs.sim, Channel(bus.port), mix.SimOptions().join(' '));
    if (host)
        repro << QString("%1 --channel %2 --modules 63 & HOST=$!; sleep 1")
                     .arg(programs.sim, Channel(bus.port));
    repro << simLine + " & sleep 1";
    repro << QString("%1 %2 &").arg(programs.cli, WriterArgs(0).join(' '));
    if (mix.secondWriterMs >= 0)
        repro << QString("sleep %1; %2 %3")
                     .arg(mix.secondWriterMs / 1000.0)
                     .arg(programs.cli, WriterArgs(1).join(' '));
    if (host)
        repro << QString("sleep %1; kill $HOST").arg(mix.hostLossMs / 1000.0);
    result.reproduce = repro.join("\n    ");
    if (!sim) {
        result.outcome = Outcome::Crash;
        result.detail = "calvo-module-sim did not start";
        return result;
    }

    Writer writers[2];
    auto start = [&](int i) {
        writers[i].process = std::make_unique<QProcess>();
        writers[i].process->setProcessEnvironment(bus.Environment());
        writers[i].process->start(programs.cli, WriterArgs(i));
    };
    QElapsedTimer clock;
    clock.start();
    start(0);
    const int count = mix.secondWriterMs >= 0 ? 2 : 1;
    bool hung = false;
    for (;;) {
        const qint64 now = clock.elapsed();
        if (count == 2 && !writers[1].process && now >= mix.secondWriterMs)
            start(1);
        if (host && host->state() == QProcess::Running && now >= mix.hostLossMs)
            host->kill();
        bool running = false;
        for (int i = 0; i < count; ++i) {
            Writer& w = writers[i];
            if (!w.process || w.done())
                continue;
            if (w.process->waitForFinished(5))
                w.finishedAt = clock.elapsed();
            else
                running = true;
        }
        if (!running && (count == 1 || writers[1].process))
            break;
        if (now > timeoutMs) {
            hung = true;
            break;
        }
    }
    result.elapsedMs = clock.elapsed();
    for (int i = 0; i < count; ++i)
        if (writers[i].process) {
            if (!writers[i].done())
                Stop(*writers[i].process);
            writers[i].err = QString::fromUtf8(writers[i].process->readAllStandardError());
        }
    Stop(*sim);
    const QString simErr = QString::fromUtf8(sim->readAllStandardError());
    if (host)
        Stop(*host);
    const QJsonObject held = Held(state);

    for (int i = 0; i < count; ++i)
        if (writers[i].done() && Crashed(*writers[i].process, writers[i].err)) {
            result.outcome = Outcome::Crash;
            result.detail = QString("writer %1: %2").arg(i + 1).arg(writers[i].err.right(400));
            return result;
        }
    if (sim->exitStatus() == QProcess::CrashExit || Crashed(*sim, simErr)) {
        result.outcome = Outcome::Crash;
        result.detail = "calvo-module-sim: " + simErr.right(400);
        return result;
    }
    if (hung) {
        result.outcome = Outcome::Hang;
        result.detail = QString("a writer was still running after %1 ms").arg(timeoutMs);
        return result;
    }

    // What each writer sent, and which successful writer finished last.
    const QJsonObject* sent[2] = {&refs.first, &refs.second};
    int lastSuccess = -1;
    for (int i = 0; i < count; ++i)
        if (writers[i].process->exitCode() == 0 &&
            (lastSuccess < 0 || writers[i].finishedAt > writers[lastSuccess].finishedAt))
            lastSuccess = i;
    const bool heldSent = held == refs.first || (count == 2 && held == refs.second);
    if (!held.isEmpty() && !heldSent) {
        result.outcome = Outcome::MixedState;
        result.detail = "the module holds a configuration nobody sent";
        return result;
    }
    if (lastSuccess >= 0) {
        if (held != *sent[lastSuccess]) {
            result.outcome = Outcome::FalseSuccess;
            result.detail =
                QString("writer %1 reported success, the module holds %2")
                    .arg(lastSuccess + 1)
                    .arg(held.isEmpty() ? "nothing" : "the other writer's configuration");
            return result;
        }
        result.outcome = Outcome::TrueSuccess;
        return result;
    }
    if (held.isEmpty()) {
        result.outcome = Outcome::HonestFailure;
        return result;
    }
    // Every writer failed, yet the module took a configuration: only honest
    // when that writer said it could not tell.
    for (int i = 0; i < count; ++i)
        if (held == *sent[i] &&
            writers[i].err.contains("The module keeps its previous configuration.")) {
            result.outcome = Outcome::WrongClaim;
            result.detail = QString("writer %1 said the old configuration stays").arg(i + 1);
            return result;
        }
    result.outcome = Outcome::FailureNewTaken;
    return result;
}

} // namespace campaign
