/*
 * Runs fault-injection trials of a configuration transmission and classifies each by what the
 * simulated module ends up holding. CaptureReferences first records, on fault-free private buses,
 * the configurations three writers leave behind; Run needs them and needs them to differ.
 * MixForRun derives a fault mix from a campaign seed and run number, and Describe and SimOptions
 * render it. Run builds a private bus, writes the previous configuration, then runs one or two CLI
 * writers while faults are applied. Its verdict compares the module's state file with the
 * references and the writers' exit codes and messages.
 */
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
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <random>
#include <sys/types.h>

namespace campaign {
namespace {

// The module number that every simulated module uses and that Held looks up in the state file.
constexpr int kModule = 1;
// Limit, in milliseconds, for a simulator to start and to report that it is ready.
constexpr int kSimReadyMs = 10000;

// Tries up to 200 random localhost ports from 20000 to 31999 and returns the first one a listen
// succeeds on, or 0. The probe closes on return, so the port is only known to be free at that
// moment.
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
    // The temporary directory holds the runtime directory, the registry and any state file, and is
    // removed with the Bus.
    QTemporaryDir dir;
    // Members initialize in declaration order, so `dir` exists before `runtime` is derived from
    // it.
    quint16 port = FreePort();
    QString runtime = dir.filePath("run");

    // The runtime directory is created with owner-only access.
    Bus() {
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    }
    // Every child process on this bus gets the system environment plus this bus's port, runtime
    // directory and registry root, which keeps it apart from other buses.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELDA2_VIRTUALCAN_PORT", QString::number(port));
        env.insert("KELDA2_RUNTIME_DIR", runtime);
        env.insert("KELDA2_REGISTRY_ROOT", dir.filePath("registry"));
        return env;
    }
};

// Starts the simulator with the channel first and then `args`. Returns null if it does not start,
// ends early, or does not print "ready on the" within kSimReadyMs.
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
    // Output is collected across reads, because the ready line may arrive split over several
    // chunks.
    while (clock.elapsed() < kSimReadyMs && sim->state() == QProcess::Running) {
        sim->waitForReadyRead(50);
        out += sim->readAllStandardOutput();
        if (out.contains("ready on the"))
            return sim;
    }
    return nullptr;
}

// Asks the process to end and kills it if it has not ended within 3 s.
void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

// Returns the configuration of module kModule from the simulator's state JSON. It gives an empty
// object when the file can't be opened, isn't a JSON object, or lacks the module. An empty result
// therefore means nothing is held.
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

// A crash is a crash exit, or a sanitizer or runtime-error report in the process's stderr.
bool Crashed(const QProcess& process, const QString& err) {
    return process.exitStatus() == QProcess::CrashExit || err.contains("AddressSanitizer") ||
           err.contains("runtime error:") || err.contains("ThreadSanitizer");
}

// Writer 0 sends the new configuration, writer 1 a second writer's, and
// kPrevious what the module holds before.
constexpr int kPrevious = 2;

// Slow answers need a longer detection than the default, which waits for
// the answer delays only.
QStringList WriterArgs(int writer, int latencyMs = 0) {
    // Writers 1 and kPrevious each ask for a different target bit rate, so the three writers send
    // different configurations; CaptureReferences insists on that.
    QStringList args{"transmit", "--module", QString::number(kModule)};
    // Only latencies above 20 ms lengthen detection. For example, 140 ms gives --detect-time 500 +
    // 280 = 780.
    if (latencyMs > 20)
        args << "--detect-time" << QString::number(500 + 2 * latencyMs);
    if (writer == 1)
        args << "--target-bitrate"
             << "0x011C";
    if (writer == kPrevious)
        args << "--target-bitrate"
             << "0x031C";
    return args;
}

// One writer process. `finishedAt` is the elapsed time when it was seen ended, and -1 until then.
struct Writer {
    std::unique_ptr<QProcess> process;
    qint64 finishedAt = -1;
    QString err;
    bool done() const { return finishedAt >= 0; }
};

// True when the writer claimed that the module keeps its previous configuration.
bool SaysKept(const QString& err) {
    return err.contains("The module keeps its previous configuration.");
}

// A process that stopped itself (SIGSTOP) shows "T" in its state.
bool IsStopped(qint64 pid) {
    // The state letter follows the last ')' of the name field and a space. Searching from the end
    // keeps a ')' inside the name from misleading the search. An unreadable file, such as a gone
    // process, counts as not stopped.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text[close + 2] == 'T';
}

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

// Success, an honest failure and a failure with the new configuration taken are acceptable; every
// other outcome is bad.
bool IsBad(Outcome o) {
    return o == Outcome::FalseSuccess || o == Outcome::MixedState || o == Outcome::WrongClaim ||
           o == Outcome::Hang || o == Outcome::Crash;
}

const char* FaultKindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::AnswerLoss:
        return "answer loss";
    case FaultKind::Busy:
        return "busy answers";
    case FaultKind::Error:
        return "error answers";
    case FaultKind::Latency:
        return "latency";
    case FaultKind::SilentModule:
        return "module falls silent";
    case FaultKind::HostLoss:
        return "bus host lost";
    case FaultKind::SecondWriter:
        return "second writer";
    case FaultKind::ReplayingNode:
        return "replaying node";
    case FaultKind::StrayAnswers:
        return "stray answers";
    case FaultKind::ModuleStopped:
        return "module SIGSTOP";
    case FaultKind::ModuleRestart:
        return "module kill -9 + restart";
    case FaultKind::WriterStopped:
        return "writer interrupted, retried";
    case FaultKind::LatencyToLimit:
        return "latency to the limit";
    }
    return "?";
}

// Lists only the faults that are on. Rates and request numbers are off at 0 or below, and times
// are off below 0.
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
    if (replay > 0)
        parts << QString("replay %1").arg(replay);
    if (stray > 0)
        parts << QString("stray %1").arg(stray);
    if (stopAtRequest > 0)
        parts << QString("SIGSTOP at request %1 for %2 ms").arg(stopAtRequest).arg(stoppedMs);
    if (dieAtRequest > 0)
        parts << QString("kill -9 at request %1, restart after %2 ms")
                     .arg(dieAtRequest)
                     .arg(restartAfterMs);
    if (writerStopMs >= 0)
        parts << QString("writer %1 at %2 ms, retried")
                     .arg(writerStopSignal == SIGINT ? "SIGINT" : "SIGTERM")
                     .arg(writerStopMs);
    return parts.isEmpty() ? "no faults" : parts.join(", ");
}

// Passes only the faults the simulator applies itself. Run carries out host loss, the second
// writer, replay, stray answers, writer stops, resuming and restarting.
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
    if (stopAtRequest > 0)
        args << "--stop-at" << QString::number(stopAtRequest);
    if (dieAtRequest > 0)
        args << "--die-at" << QString::number(dieAtRequest);
    return args;
}

namespace {

// A transfer of the default configuration makes about 170 requests; a chosen
// request falls anywhere in it, its end included.
constexpr int kRequestsOfATransfer = 180;

// Records the kind and draws its parameters with pick(n), which yields 0 to n-1. Each kind draws a
// fixed number of picks, so later draws depend on the kinds chosen before.
void AddKind(FaultMix& mix, FaultKind kind, const std::function<int(int)>& pick) {
    mix.kinds.push_back(kind);
    switch (kind) {
    case FaultKind::AnswerLoss:
        mix.drop = std::vector<double>{0.002, 0.01, 0.03}[pick(3)];
        break;
    case FaultKind::Busy:
        mix.busy = std::vector<double>{0.1, 0.3, 0.6}[pick(3)];
        break;
    case FaultKind::Error:
        mix.error = std::vector<double>{0.05, 0.2}[pick(2)];
        break;
    case FaultKind::Latency:
        // std::max keeps a higher latency that an earlier kind already set.
        mix.latencyMs = std::max(mix.latencyMs, 1 + pick(20));
        break;
    case FaultKind::SilentModule:
        mix.silentAfter = 1 + pick(300);
        break;
    case FaultKind::HostLoss:
        mix.hostLossMs = 100 + pick(500);
        break;
    case FaultKind::SecondWriter:
        mix.secondWriterMs = pick(500);
        break;
    case FaultKind::ReplayingNode:
        mix.replay = std::vector<double>{0.1, 0.5, 1.0}[pick(3)];
        // Slow answers let the repeated ones come first.
        if (pick(2) == 0)
            mix.latencyMs = std::max(mix.latencyMs, 5);
        break;
    case FaultKind::StrayAnswers:
        mix.stray = std::vector<double>{0.005, 0.02, 0.05}[pick(3)];
        break;
    case FaultKind::ModuleStopped:
        mix.stopAtRequest = 1 + pick(kRequestsOfATransfer);
        mix.stoppedMs = std::vector<int>{300, 1500, 4000, 10000}[pick(4)];
        break;
    case FaultKind::ModuleRestart:
        mix.dieAtRequest = 1 + pick(kRequestsOfATransfer);
        mix.restartAfterMs = std::vector<int>{0, 300, 1500, 5000}[pick(4)];
        break;
    case FaultKind::WriterStopped:
        // Detection and transfer of a healthy run take about half a second.
        mix.writerStopMs = 100 + pick(500);
        mix.writerStopSignal = pick(2) == 0 ? SIGINT : SIGTERM;
        break;
    case FaultKind::LatencyToLimit:
        // Unlike Latency, this overwrites any latency set before it.
        mix.latencyMs = std::vector<int>{112, 140, 160}[pick(3)];
        break;
    }
}

} // namespace

// Deterministic for a given seed and run, because the generator seed is campaignSeed * 1000003 +
// run in 32-bit arithmetic.
FaultMix MixForRun(uint32_t campaignSeed, int run) {
    std::mt19937 random(campaignSeed * 1000003u + static_cast<uint32_t>(run));
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    FaultMix mix;
    // The simulator's own seed, from 1 to 100000.
    mix.seed = random() % 100000u + 1;
    // The first kFaultKindCount runs each test exactly one kind, the one numbered after the run.
    if (run < kFaultKindCount) {
        AddKind(mix, static_cast<FaultKind>(run), pick);
        return mix;
    }
    // One or two faults; answer loss, the one that matters most, twice as often.
    const int faults = 1 + pick(2);
    for (int i = 0; i < faults; ++i) {
        // The one extra value maps to kind 0, which therefore gets two chances in kFaultKindCount
        // + 1. A kind already chosen is skipped, so two draws can still leave one kind.
        const int k = pick(kFaultKindCount + 1);
        const auto kind = static_cast<FaultKind>(k == kFaultKindCount ? 0 : k);
        if (std::find(mix.kinds.begin(), mix.kinds.end(), kind) == mix.kinds.end())
            AddKind(mix, kind, pick);
    }
    return mix;
}

// Runs writers 0, 1 and kPrevious once each, each with a fresh bus and simulator and no faults,
// and stores what the module holds after each. It fails with `error` set if the simulator won't
// start or the CLI times out or fails. It returns false without setting `error` if any result is
// empty or two results are equal.
bool CaptureReferences(const Programs& programs, int timeoutMs, References& refs, QString& error) {
    QJsonObject* held[3] = {&refs.first, &refs.second, &refs.previous};
    for (int writer = 0; writer < 3; ++writer) {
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
        *held[writer] = Held(state);
    }
    return !refs.first.isEmpty() && !refs.second.isEmpty() && !refs.previous.isEmpty() &&
           refs.first != refs.second && refs.previous != refs.first && refs.previous != refs.second;
}

RunResult Run(const Programs& programs, const References& refs, const FaultMix& mix,
              int timeoutMs) {
    RunResult result;
    Bus bus;
    const QString state = bus.dir.filePath("state.json");
    // The bus lives in the first process on it; the module is started twice.
    auto host = StartSim(programs, bus, {"--modules", "63", "--quiet"});
    std::unique_ptr<QProcess> replayer;
    // A second simulator, module 62, runs only when replayed or stray answers are wanted.
    if (mix.replay > 0 || mix.stray > 0)
        replayer = StartSim(programs, bus,
                            {"--modules", "62", "--seed", QString::number(mix.seed), "--replay",
                             QString::number(mix.replay), "--stray", QString::number(mix.stray),
                             "--quiet"});

    const QString channel = Channel(bus.port);
    // A shell script that replays this run. Steps that must wait on the simulator's own stop or
    // death appear as comments for a person to carry out.
    QStringList repro{
        QString("export KELDA2_VIRTUALCAN_PORT=%1 KELDA2_RUNTIME_DIR=$(mktemp -d)").arg(bus.port)};
    repro << QString("%1 --channel %2 --modules 63 & HOST=$!; sleep 1").arg(programs.sim, channel);
    if (replayer)
        repro << QString("%1 --channel %2 --modules 62 --seed %3 --replay %4 --stray %5 &")
                     .arg(programs.sim, channel)
                     .arg(mix.seed)
                     .arg(mix.replay)
                     .arg(mix.stray);
    repro << QString("%1 --channel %2 --modules 1 --state s.json & SIM=$!; sleep 1; %3 %4; kill "
                     "$SIM; wait $SIM")
                 .arg(programs.sim, channel, programs.cli, WriterArgs(kPrevious).join(' '));
    repro << QString("%1 --channel %2 %3 --state s.json & sleep 1")
                 .arg(programs.sim, channel, mix.SimOptions().join(' '));
    repro << QString("%1 %2 &").arg(programs.cli, WriterArgs(0, mix.latencyMs).join(' '));
    if (mix.secondWriterMs >= 0)
        repro << QString("sleep %1; %2 %3")
                     .arg(mix.secondWriterMs / 1000.0)
                     .arg(programs.cli, WriterArgs(1, mix.latencyMs).join(' '));
    if (mix.hostLossMs >= 0)
        repro << QString("sleep %1; kill $HOST").arg(mix.hostLossMs / 1000.0);
    if (mix.stopAtRequest > 0)
        repro << QString("# when the simulator has stopped itself: sleep %1; kill -CONT <its pid>")
                     .arg(mix.stoppedMs / 1000.0);
    if (mix.dieAtRequest > 0)
        repro << QString("# when the simulator has died: sleep %1; start it again without --die-at")
                     .arg(mix.restartAfterMs / 1000.0);
    if (mix.writerStopMs >= 0)
        repro << QString("sleep %1; kill -%2 <the writer>; %3 %4")
                     .arg(mix.writerStopMs / 1000.0)
                     .arg(mix.writerStopSignal == SIGINT ? "INT" : "TERM")
                     .arg(programs.cli, WriterArgs(0, mix.latencyMs).join(' '));
    // The script is finished before any start check, so even a failed start reports how to
    // reproduce it.
    result.reproduce = repro.join("\n    ");
    // This condition matches the one under which the replayer was started.
    if (!host || (mix.replay + mix.stray > 0 && !replayer)) {
        result.outcome = Outcome::Crash;
        result.detail = "calvo-module-sim did not start";
        return result;
    }

    // The previous configuration, written with no fault but the replaying
    // node, which sees its answers.
    QJsonObject previous;
    {
        // The previous configuration goes through a fresh simulator with no mix faults. The host
        // and any replayer are already on the bus.
        auto sim = StartSim(programs, bus, {"--modules", "1", "--state", state, "--quiet"});
        if (!sim) {
            result.outcome = Outcome::Crash;
            result.detail = "calvo-module-sim did not start";
            return result;
        }
        QProcess writer;
        writer.setProcessEnvironment(bus.Environment());
        writer.start(programs.cli, WriterArgs(kPrevious));
        // A writer that times out is stopped, yet its stderr and the held state are still read
        // before the Hang verdict.
        const bool finished = writer.waitForFinished(timeoutMs);
        if (!finished)
            Stop(writer);
        const QString err = QString::fromUtf8(writer.readAllStandardError());
        Stop(*sim);
        previous = Held(state);
        if (!finished) {
            result.outcome = Outcome::Hang;
            result.detail = "the writer of the previous configuration did not end";
            return result;
        }
        if (Crashed(writer, err)) {
            result.outcome = Outcome::Crash;
            result.detail = "previous writer: " + err.right(400);
            return result;
        }
        // Exit code 0 is a claim of success, so the held configuration must be the reference one.
        if (writer.exitCode() == 0 && previous != refs.previous) {
            result.outcome = Outcome::FalseSuccess;
            result.detail = "the previous configuration was reported written, but is not held";
            return result;
        }
        // A failed previous writer is tolerated when the module holds nothing; the run then goes
        // on with an empty `previous`.
        if (!previous.isEmpty() && previous != refs.previous) {
            result.outcome = Outcome::MixedState;
            result.detail =
                "after the previous writer the module holds a configuration nobody sent";
            return result;
        }
    }

    // The faulted module, using the same state file as the previous writer's module.
    auto sim = StartSim(programs, bus, mix.SimOptions() + QStringList{"--state", state, "--quiet"});
    if (!sim) {
        result.outcome = Outcome::Crash;
        result.detail = "calvo-module-sim did not start";
        return result;
    }

    Writer writers[2];
    // Starts writer i with the mix's latency so its detection time matches; it waits at most 5 s
    // for the start.
    auto start = [&](int i) {
        writers[i].process = std::make_unique<QProcess>();
        writers[i].process->setProcessEnvironment(bus.Environment());
        writers[i].process->start(programs.cli, WriterArgs(i, mix.latencyMs));
        writers[i].process->waitForStarted(5000);
    };
    QElapsedTimer clock;
    clock.start();
    start(0);
    // The second writer takes part only when the mix schedules it.
    const int count = mix.secondWriterMs >= 0 ? 2 : 1;
    bool hung = false;
    qint64 stoppedSince = -1;
    bool continued = false;
    qint64 diedAt = -1;
    bool restarted = false;
    bool writerStopped = false;
    bool retried = false;
    bool decided = false; // a bad outcome found while the writers run
    // Each pass checks every timed fault against the elapsed time, then polls the writers with 5
    // ms waits.
    for (;;) {
        const qint64 now = clock.elapsed();
        // The second writer starts on the first pass at or after secondWriterMs.
        if (count == 2 && !writers[1].process && now >= mix.secondWriterMs)
            start(1);
        // The host is killed once, on the first pass at or after hostLossMs.
        if (mix.hostLossMs >= 0 && host->state() == QProcess::Running && now >= mix.hostLossMs)
            host->kill();
        // The simulator stops itself at its chosen request. The loop notes when /proc first shows
        // it stopped and, stoppedMs later, sends one SIGCONT.
        if (mix.stopAtRequest > 0 && !continued && sim->state() == QProcess::Running) {
            if (stoppedSince < 0 && IsStopped(sim->processId()))
                stoppedSince = now;
            if (stoppedSince >= 0 && now - stoppedSince >= mix.stoppedMs) {
                ::kill(static_cast<pid_t>(sim->processId()), SIGCONT);
                continued = true;
            }
        }
        if (mix.dieAtRequest > 0 && !restarted) {
            // Without an event loop in this thread only a wait notices the death.
            if (diedAt < 0 && (sim->state() == QProcess::NotRunning || sim->waitForFinished(1)))
                diedAt = now;
            // The replacement gets neither die-at nor stop-at, so it neither dies nor stops again.
            // `restarted` is set even when the start fails.
            if (diedAt >= 0 && now - diedAt >= mix.restartAfterMs) {
                FaultMix after = mix;
                after.dieAtRequest = -1;
                after.stopAtRequest = -1;
                sim = StartSim(programs, bus,
                               after.SimOptions() + QStringList{"--state", state, "--quiet"});
                restarted = true;
                if (!sim) {
                    result.outcome = Outcome::Crash;
                    result.detail = "calvo-module-sim did not start again";
                    decided = true;
                    break;
                }
            }
        }
        // The signal is sent once, and only if writer 0 is still running at that moment.
        if (mix.writerStopMs >= 0 && !writerStopped && now >= mix.writerStopMs) {
            writerStopped = true;
            if (!writers[0].done() && writers[0].process->state() == QProcess::Running)
                ::kill(static_cast<pid_t>(writers[0].process->processId()), mix.writerStopSignal);
        }
        bool running = false;
        for (int i = 0; i < count; ++i) {
            Writer& w = writers[i];
            if (!w.process || w.done())
                continue;
            // The end time is taken right after the wait, for ordering writers that succeeded.
            if (w.process->waitForFinished(5))
                w.finishedAt = clock.elapsed();
            else
                running = true;
        }
        // The stopped writer's word is checked against what the module holds
        // as it ends; then it is started again at once.
        if (writerStopped && !retried && writers[0].done()) {
            // Only the first end of the stopped writer is judged here; the retried writer is
            // judged with the others after the loop.
            retried = true;
            const QString err = QString::fromUtf8(writers[0].process->readAllStandardError());
            const int code = writers[0].process->exitCode();
            const QJsonObject held = Held(state);
            // A writer that got the signal before it could catch it (while
            // starting) ends by it, having said nothing: no crash.
            const bool endedBySignal = writers[0].process->exitStatus() == QProcess::CrashExit &&
                                       code == mix.writerStopSignal &&
                                       !err.contains("Transmission started");
            // Such an end is a crash only if a sanitizer or runtime-error report shows up as well.
            if (Crashed(*writers[0].process, err) &&
                !(endedBySignal && !err.contains("Sanitizer") && !err.contains("runtime error:"))) {
                result.outcome = Outcome::Crash;
                result.detail = "stopped writer: " + err.right(400);
                decided = true;
                break;
            }
            // Exit code 0 claims success, so the module must hold writer 0's reference
            // configuration.
            if (code == 0 && held != refs.first) {
                result.outcome = Outcome::FalseSuccess;
                result.detail = "the stopped writer reported success, the module holds another "
                                "configuration";
                decided = true;
                break;
            }
            // A claim that the old configuration stays must match the held state.
            if (SaysKept(err) && held != previous) {
                result.outcome = Outcome::WrongClaim;
                result.detail = "the stopped writer said the old configuration stays";
                decided = true;
                break;
            }
            // A failed stopped writer is replaced by a fresh one. Setting `running` keeps the loop
            // from ending on this pass.
            if (code != 0) {
                writers[0] = Writer{};
                start(0);
                running = true;
            }
        }
        // The loop ends once no writer runs. With two writers it also waits until the second has
        // been started.
        if (!running && (count == 1 || writers[1].process))
            break;
        // The timeout counts from the start of writer 0, including any retry.
        if (now > timeoutMs) {
            hung = true;
            break;
        }
    }
    result.elapsedMs = clock.elapsed();
    if (sim && mix.stopAtRequest > 0 && !continued && sim->state() == QProcess::Running)
        ::kill(static_cast<pid_t>(sim->processId()), SIGCONT); // so that it can end
    // A verdict found in the loop ends everything here, without the checks below.
    if (decided) {
        for (auto& w : writers)
            if (w.process)
                Stop(*w.process);
        for (QProcess* process : {sim.get(), host.get(), replayer.get()})
            if (process)
                Stop(*process);
        return result;
    }
    // Only a timed-out writer can still be running here; its stderr is read after it is stopped.
    for (int i = 0; i < count; ++i)
        if (writers[i].process) {
            if (!writers[i].done())
                Stop(*writers[i].process);
            writers[i].err = QString::fromUtf8(writers[i].process->readAllStandardError());
        }
    // A killed module that was never started again holds what it committed.
    const bool simDied = mix.dieAtRequest > 0 && !restarted;
    // `sim` is not null here, because a failed restart always leaves through the decided branch.
    Stop(*sim);
    const QString simErr = QString::fromUtf8(sim->readAllStandardError());
    Stop(*host);
    if (replayer)
        Stop(*replayer);
    const QJsonObject held = Held(state);

    // Crashes are judged first, then a hang, and only then the held configuration.
    for (int i = 0; i < count; ++i)
        if (writers[i].done() && Crashed(*writers[i].process, writers[i].err)) {
            result.outcome = Outcome::Crash;
            result.detail = QString("writer %1: %2").arg(i + 1).arg(writers[i].err.right(400));
            return result;
        }
    // A module killed by die-at ends by a crash on purpose, so its exit is not counted unless it
    // was restarted.
    if (!simDied && (sim->exitStatus() == QProcess::CrashExit || Crashed(*sim, simErr))) {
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
    // Picks the successful writer that finished last. For example, if writer 1 succeeded at 700 ms
    // and writer 2 at 900 ms, the module must hold writer 2's configuration.
    for (int i = 0; i < count; ++i)
        if (writers[i].process->exitCode() == 0 &&
            (lastSuccess < 0 || writers[i].finishedAt > writers[lastSuccess].finishedAt))
            lastSuccess = i;
    // refs.second counts only when a second writer ran.
    const bool heldSent = held == refs.first || (count == 2 && held == refs.second);
    // Anything that is neither the previous configuration nor a sent one is a mixed state,
    // whatever the writers said.
    if (held != previous && !heldSent) {
        result.outcome = Outcome::MixedState;
        result.detail = "the module holds a configuration nobody sent";
        return result;
    }
    if (lastSuccess >= 0) {
        if (held != *sent[lastSuccess]) {
            result.outcome = Outcome::FalseSuccess;
            result.detail = QString("writer %1 reported success, the module holds %2")
                                .arg(lastSuccess + 1)
                                .arg(held == previous ? "the previous configuration"
                                                      : "the other writer's configuration");
            return result;
        }
        result.outcome = Outcome::TrueSuccess;
        return result;
    }
    // Every writer failed and the old configuration is still held, so the failures were honest.
    if (held == previous) {
        result.outcome = Outcome::HonestFailure;
        return result;
    }
    // Every writer failed, yet the module took a configuration: only honest
    // when that writer said it could not tell.
    for (int i = 0; i < count; ++i)
        if (held == *sent[i] && SaysKept(writers[i].err)) {
            result.outcome = Outcome::WrongClaim;
            result.detail = QString("writer %1 said the old configuration stays").arg(i + 1);
            return result;
        }
    // Every writer failed and the module took a sent configuration, but no writer of it claimed
    // the old one stays.
    result.outcome = Outcome::FailureNewTaken;
    return result;
}

} // namespace campaign
