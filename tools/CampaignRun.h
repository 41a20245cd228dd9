#pragma once
// One run of the fault campaign: a simulated module with a mix of faults on
// a private virtual bus, one or two calvo-cli writers, and what became of it.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>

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

struct FaultMix {
    uint32_t seed = 1;
    double drop = 0, busy = 0, error = 0;
    int latencyMs = 0;
    int silentAfter = -1;
    int hostLossMs = -1;     // the bus's host process is killed this long after the start
    int secondWriterMs = -1; // a second writer starts this long after the first
    QString Describe() const;
    QStringList SimOptions() const;
};

FaultMix MixForRun(uint32_t campaignSeed, int run);

struct Programs {
    QString cli;
    QString sim;
};

// The configurations the two writers send, as the module holds them.
struct References {
    QJsonObject first;  // calvo-cli transmit --module 1
    QJsonObject second; // ... --target-bitrate 0x011C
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
