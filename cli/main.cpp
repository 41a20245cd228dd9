// calvo-cli: headless use of Calvo's core.

#include "cli/Commands.h"
#include "common/TimeZoneOnce.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

namespace {

// Printed on stderr when no command is given, on stdout for --help or -h, and after the error for
// an unknown command.
const char* const kUsage =
    "Usage: calvo-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  hardware [--family NAME]\n"
    "                        list the CAN hardware: family, handle, interface, bus, bit rate,\n"
    "                        state and whether another program uses it\n"
    "  records [--long] [--module N] [--dbc FILE]\n"
    "                        print the protocol records of a configuration in hex\n"
    "  detect [--family NAME] [--hardware N|NAME] [--bitrate CODE]\n"
    "                        list the thermocouple modules on the bus\n"
    "  transmit --module N [--dbc FILE] [--target-bitrate CODE] [--timing]\n"
    "                        write a configuration into a module\n"
    "  monitor [--dbc FILE] [--duration S] [--csv]\n"
    "                        print the values the module sends; fails when a channel is silent\n"
    "  dbc show FILE         print what the reader takes from a .dbc file\n"
    "  dbc copy [--version TEXT] IN OUT\n"
    "                        read a .dbc file and write it back\n"
    "\n"
    "Run 'calvo-cli COMMAND --help' for the options of a command.\n"
    "\n"
    "Examples:\n"
    "  calvo-cli hardware\n"
    "                        every CAN interface, its bit rate and whether another program uses "
    "it\n"
    "  calvo-cli records --long --module 2\n"
    "                        records of the default configuration for module 2\n"
    "  calvo-cli detect --family orvican --hardware 1\n"
    "                        modules on the first virtual CAN channel\n"
    "  calvo-cli detect --hardware can0\n"
    "                        modules on the bus of interface can0, at the rate it runs at\n"
    "  calvo-cli transmit --module 2 --dbc bench.dbc --target-bitrate 0x011C\n"
    "                        write bench.dbc into module 2, which then runs at 250 kBit/s\n"
    "  calvo-cli monitor --dbc bench.dbc --duration 5\n"
    "                        its values for 5 s; fails when a channel stays away\n"
    "  calvo-cli dbc show bench.dbc\n"
    "                        what the reader takes from bench.dbc\n"
    "  calvo-cli dbc copy --version 1.1 bench.dbc copy.dbc\n"
    "                        read bench.dbc and write it to copy.dbc\n";

} // namespace

// The first argument picks the command, and the rest go to that command's handler. Its return
// value becomes the process exit code.
int main(int argc, char* argv[]) {
    // A transmit stopped at any time says what the module holds, so its
    // signals are caught from the start.
    if (argc > 1 && std::strcmp(argv[1], "transmit") == 0)
        cli::CatchStopSignals();
    // This runs before QCoreApplication is created.
    common::ReadTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("calvo-cli");

    // arguments() starts with the program path, which is removed so args begins at the command
    // name.
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // With no arguments, usage goes to stderr with code 2. An explicit --help or -h prints it on
    // stdout with code 0.
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h") {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }

    // The lookup is an exact, case-sensitive match on the command name. Each handler parses its
    // remaining arguments itself.
    const std::map<QString, std::function<int(const QStringList&)>> commands = {
        {"records", cli::RunRecordsCommand}, {"dbc", cli::RunDbcCommand},
        {"detect", cli::RunDetectCommand},   {"transmit", cli::RunTransmitCommand},
        {"monitor", cli::RunMonitorCommand}, {"hardware", cli::RunHardwareCommand},
    };
    // takeFirst removes the command name, so the handler receives only its own options and
    // arguments.
    const QString name = args.takeFirst();
    const auto it = commands.find(name);
    if (it == commands.end()) {
        // An unknown name prints the error and the full usage, and ends with code 2.
        std::fprintf(stderr, "calvo-cli: unknown command '%s'\n\n%s", qPrintable(name), kUsage);
        return 2;
    }
    return it->second(args);
}
