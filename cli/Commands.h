#pragma once
// The sub-commands of calvo-cli. Each takes the arguments after its own name
// and returns the process exit code.

#include <QStringList>

namespace cli {

int RunRecordsCommand(const QStringList& args);
int RunDbcCommand(const QStringList& args);
int RunDetectCommand(const QStringList& args);
int RunTransmitCommand(const QStringList& args);
int RunMonitorCommand(const QStringList& args);

} // namespace cli
