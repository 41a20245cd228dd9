#pragma once
// The command line of calvo-module-sim.

#include "sim/SimulatedModule.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace sim {

struct SimulatorOptions {
    std::vector<ModuleIdentity> modules;
    FaultOptions faults;
    CyclicOptions cyclic;
    QString channel = "can0";
    QString socketcan; // empty: the Qt virtual bus
    QString stateFile;
    int wireBitrate = 0; // 0: no wire-time model
    // The process stops itself (SIGSTOP) or dies (SIGKILL, as at a power
    // loss) when its modules get their N-th request; -1: never.
    int stopAtRequest = -1;
    int dieAtRequest = -1;
    // A replaying node on the bus besides the modules.
    double replayRate = 0.0;
    double strayRate = 0.0;
    bool quiet = false;
};

// Parses arguments (without the program name). On failure returns false and
// puts the message in error; --help puts the help text in error and sets
// helpRequested.
bool ParseSimulatorOptions(const QStringList& arguments, SimulatorOptions& options, QString& error,
                           bool& helpRequested);

// "X.Y" to a version byte (major bits 7..5, minor 4..0).
bool ParseVersion(const QString& text, uint8_t& version);

} // namespace sim
