#pragma once
// The sub-commands of calvo-cli. Each takes the arguments after its own name
// and returns the process exit code.

#include <QStringList>

namespace cli {

int RunRecordsCommand(const QStringList& args);
int RunDbcCommand(const QStringList& args);
int RunDetectCommand(const QStringList& args);
int RunTransmitCommand(const QStringList& args);
// From now on SIGINT and SIGTERM ask a running transmit to stop cleanly.
void CatchStopSignals();
int RunMonitorCommand(const QStringList& args);
int RunHardwareCommand(const QStringList& args);

} // namespace cli
