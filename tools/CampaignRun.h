#pragma once
// One run of the fault campaign: a simulated module that first takes a
// previous configuration without faults, then a mix of faults on a private
// virtual bus while one or two calvo-cli writers send a new one, and what
// became of it.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace campaign {

enum class Outcome {
    TrueSuccess,     // a writer reported success and the module holds its configuration
    HonestFailure,   // every writer reported failure and the module holds what it had
    FailureNewTaken, // failure reported as uncertain; the module took the new configuration
    FalseSuccess,    // success reported, the module holds something else
    MixedState,      // the module holds neither its old nor a sent configuration
    WrongClaim,      // failure said the old configuration stays, but it does not
    Hang,            // a writer did not end in time
    Crash,           // a process died of a signal or a sanitizer report
};
constexpr int kOutcomeCount = 8;
const char* OutcomeName(Outcome o);
bool IsBad(Outcome o);

// The kinds of fault a run can take; a run takes one or two.
enum class FaultKind {
    AnswerLoss,
    Busy,
    Error,
    Latency,
    SilentModule,
    HostLoss,
    SecondWriter,
    ReplayingNode,  // a node repeats answers it saw earlier
    StrayAnswers,   // error and busy answers in the module's name from another node
    ModuleStopped,  // SIGSTOP of the module at a chosen request, SIGCONT later
    ModuleRestart,  // kill -9 of the module at a chosen request, started again
    WriterStopped,  // SIGINT or SIGTERM to the writer, which is started again at once
    LatencyToLimit, // answers so slow that the transmission meets its time limit
};
constexpr int kFaultKindCount = 13;
const char* FaultKindName(FaultKind kind);

struct FaultMix {
    uint32_t seed = 1;
    double drop = 0, busy = 0, error = 0;
    int latencyMs = 0;
    int silentAfter = -1;
    int hostLossMs = -1;     // the bus's host process is killed this long after the start
    int secondWriterMs = -1; // a second writer starts this long after the first
    double replay = 0, stray = 0;
    int stopAtRequest = -1, stoppedMs = 0;
    int dieAtRequest = -1, restartAfterMs = 0;
    int writerStopMs = -1, writerStopSignal = 0;
    std::vector<FaultKind> kinds;
    QString Describe() const;
    QStringList SimOptions() const;
};

// The first kFaultKindCount runs of a campaign take one kind each, in turn,
// so that even a short campaign has every kind; later runs mix at random.
FaultMix MixForRun(uint32_t campaignSeed, int run);

struct Programs {
    QString cli;
    QString sim;
};

// The configurations the writers send, as the module holds them.
struct References {
    QJsonObject previous; // calvo-cli transmit --module 1 --target-bitrate 0x031C
    QJsonObject first;    // calvo-cli transmit --module 1
    QJsonObject second;   // ... --target-bitrate 0x011C
};

struct RunResult {
    Outcome outcome = Outcome::HonestFailure;
    QString detail;
    QString reproduce;
    qint64 elapsedMs = 0;
};

// Sends each writer's configuration to a fault-free module once.
bool CaptureReferences(const Programs& programs, int timeoutMs, References& refs, QString& error);
RunResult Run(const Programs& programs, const References& refs, const FaultMix& mix, int timeoutMs);

} // namespace campaign
