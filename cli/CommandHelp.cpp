/*
 * Rewrites Qt's help text so its usage line names "calvo-cli" and the command instead of the first
 * process argument. It is replaced only when the text starts that way.
 */
#include "cli/CommandHelp.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace cli {

QString CommandHelp(const QCommandLineParser& parser, const QString& command) {
    QString text = parser.helpText();
    const QString qtUsage = "Usage: " + QCoreApplication::arguments().constFirst();
    if (text.startsWith(qtUsage))
        text.replace(0, qtUsage.size(), "Usage: calvo-cli " + command);
    return text;
}

} // namespace cli
