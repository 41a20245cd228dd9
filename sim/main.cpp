// calvo-module-sim: simulated thermocouple modules on a CAN bus.

#include "common/TimeZoneOnce.h"
#include "sim/Simulator.h"
#include "sim/SimulatorOptions.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {

// Written by the signal handler and read by the timer below. A volatile sig_atomic_t is the type a
// handler can assign portably.
volatile std::sig_atomic_t g_stop = 0;

// The handler only sets the flag; the actual quit happens later on the event loop.
void RequestStop(int) {
    g_stop = 1;
}

} // namespace

int main(int argc, char* argv[]) {
    common::ReadTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("calvo-module-sim");
    // The virtual bus plugin chats about every connection; keep it quiet
    // unless asked.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules("qt.canbus.plugins.virtualcan.info=false");

    QStringList arguments = QCoreApplication::arguments();
    // Drops the program name, since ParseSimulatorOptions expects the arguments without it.
    arguments.removeFirst();
    sim::SimulatorOptions options;
    QString error;
    bool help = false;
    if (!sim::ParseSimulatorOptions(arguments, options, error, help)) {
        // Help goes to stdout with exit code 0; any other parse error goes to stderr with code 2.
        std::fprintf(help ? stdout : stderr, help ? "%s" : "calvo-module-sim: %s\n",
                     qPrintable(error));
        return help ? 0 : 2;
    }

    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    // Polls the flag every 20 ms, so SIGINT or SIGTERM ends app.exec() within about that time
    // through a normal quit.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (g_stop)
            QCoreApplication::quit();
    });
    stopWatch.start(20);

    sim::Simulator simulator(options);
    // Leaves the event loop with code 1. The message names the SocketCAN interface when one was
    // given, otherwise the virtual channel.
    QObject::connect(&simulator, &sim::Simulator::busUnavailable, &app, [&](const QString& why) {
        std::fprintf(stderr, "calvo-module-sim: can't open the %s: %s\n",
                     qPrintable(options.socketcan.isEmpty()
                                    ? "virtual CAN channel " + options.channel
                                    : "SocketCAN interface " + options.socketcan),
                     qPrintable(why));
        QCoreApplication::exit(1);
    });
    simulator.Start();
    const int result = app.exec();
    if (!options.quiet)
        std::printf("calvo-module-sim: stopped\n");
    return result;
}
