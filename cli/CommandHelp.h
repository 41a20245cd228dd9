#pragma once
// The --help text of one calvo-cli command.

#include <QString>

class QCommandLineParser;

namespace cli {

// Qt's help text, with the usage line naming the command ("calvo-cli detect")
// instead of the program's path.
QString CommandHelp(const QCommandLineParser& parser, const QString& command);

} // namespace cli
