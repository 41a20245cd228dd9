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
    bool quiet = false;
};

// Parses arguments (without the program name). On failure returns false and
// puts the message in error; --help puts the help text in error and sets
// helpRequested.
bool ParseSimulatorOptions(const QStringList& arguments, SimulatorOptions& options,
                           QString& error, bool& helpRequested);

// "X.Y" to a version byte (major bits 7..5, minor 4..0).
bool ParseVersion(const QString& text, uint8_t& version);

} // namespace sim
