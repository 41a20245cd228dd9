// calvo-cli monitor: the values a configured module sends, as they arrive,
// and whether every enabled channel keeps coming.

#include "cli/CanConnection.h"
#include "cli/CommandHelp.h"
#include "cli/Commands.h"
#include "config/SymbolsObject.h"
#include "live/ChannelWatch.h"
#include "live/ConfigChannels.h"
#include "live/CsvExport.h"
#include "live/LiveBus.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void Interrupt(int) {
    g_interrupted = 1;
}

constexpr int kPollMs = 10;
constexpr int kFramesPerPoll = 100000;

void PrintError(const QString& text) {
    std::fprintf(stderr, "calvo-cli monitor: %s\n", qPrintable(text));
}

QString SilentText(const live::ChannelWatch& watch, size_t channel, int64_t nowMs) {
    const live::WatchedChannel& c = watch.Channels()[channel];
    const int64_t age = watch.AgeMs(channel, nowMs);
    if (age < 0)
        return c.Title() + ": never received";
    return c.Title() +
           QString::asprintf(": last value %.1f s ago (every %d ms)", age / 1000.0, c.nPeriodMs);
}

} // namespace

int RunMonitorCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Prints the values a configured module sends, one line per value, until the duration is "
        "over or Ctrl+C. Exit code 0 when every enabled channel of the configuration was "
        "received and none fell silent (stayed away longer than three of its cycle times), 1 "
        "otherwise, with the silent channels listed on stderr.");
    parser.addHelpOption();
    CanConnectionOptions can;
    can.AddTo(parser);
    const QCommandLineOption dbc("dbc",
                                 "Configuration saved by Calvo as a .dbc file (default: "
                                 "the default configuration).",
                                 "FILE");
    const QCommandLineOption duration("duration", "Stop after S seconds (default: at Ctrl+C).",
                                      "S");
    const QCommandLineOption csv("csv", "Print CSV: time_s,channel,signal,value,unit.");
    parser.addOptions({dbc, duration, csv});
    if (!parser.parse(QStringList{"calvo-cli monitor"} + args)) {
        PrintError(parser.errorText());
        return 2;
    }
    if (parser.isSet("help")) {
        std::fputs(qPrintable(CommandHelp(parser, "monitor")), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        PrintError("unexpected argument '" + parser.positionalArguments().first() + "'");
        return 2;
    }
    double seconds = -1;
    if (parser.isSet(duration)) {
        bool ok = false;
        seconds = parser.value(duration).toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 1e7) {
            PrintError("--duration needs a number of seconds greater than 0");
            return 2;
        }
    }

    TSymbolsObject symbols(3, 4, 1, 8);
    if (parser.isSet(dbc)) {
        QString error;
        if (!symbols.LoadFromFile(parser.value(dbc), error)) {
            PrintError(parser.value(dbc) + ": " + error);
            return 1;
        }
    }
    live::WatchedChannels channels = live::ChannelsOf(symbols);
    if (channels.empty()) {
        PrintError("the configuration has no enabled channel to watch");
        return 2;
    }
    for (const live::WatchedChannel& c : channels)
        if (!c.layout.Valid() || c.fRemote)
            PrintError(c.Title() + (c.fRemote ? ": sent as a remote frame, carries no value"
                                              : ": does not fit into 8 data bytes"));

    auto client = ConnectCan(parser, can, "monitor");
    if (!client)
        return 1;
    live::LiveBus bus(*client);
    QString error;
    if (!bus.Listen(channels, error)) {
        PrintError(error);
        return 1;
    }

    live::ChannelWatch watch(channels, bus.NowMs(), 0);
    const bool asCsv = parser.isSet(csv);
    if (asCsv)
        std::printf("%s\n", qPrintable(live::CsvHeader()));
    watch.SetOnValue([&watch, asCsv](const live::Sample& sample) {
        if (asCsv) {
            std::printf("%s\n", qPrintable(live::CsvLine(watch, sample)));
            return;
        }
        const live::WatchedChannel& c = watch.Channels()[sample.nChannel];
        std::printf("%.3f\t%s\t%s\t%s\t%s\n", (sample.nTimeMs - watch.StartMs()) / 1000.0,
                    qPrintable(c.sNo), qPrintable(c.sName),
                    qPrintable(live::FormatValue(c, sample.dValue)), qPrintable(c.sUnit));
    });

    std::signal(SIGINT, Interrupt);
    std::signal(SIGTERM, Interrupt);
    std::fprintf(stderr, "Watching %zu channel(s)%s; Ctrl+C ends.\n", channels.size(),
                 seconds > 0 ? qPrintable(QString(" for %1 s").arg(seconds)) : "");
    bool overrunReported = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const live::PollResult result = bus.Poll(watch, kFramesPerPoll);
        std::fflush(stdout);
        if (result.fOverrun && !overrunReported) {
            overrunReported = true;
            PrintError("frames were lost: the receive queue overflowed");
        }
        const bool over = seconds > 0 && bus.NowMs() - watch.StartMs() >= seconds * 1000.0;
        if (g_interrupted || over)
            QCoreApplication::exit(0);
    });
    poll.start(kPollMs);
    QCoreApplication::exec();
    bus.Poll(watch, kFramesPerPoll);
    std::fflush(stdout);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    const int64_t now = bus.NowMs();
    const std::vector<size_t> silent = watch.SilentChannels(now);
    if (silent.empty()) {
        std::fprintf(stderr, "All %zu channel(s) received.\n", channels.size());
        return 0;
    }
    std::fprintf(stderr, "Silent channels:\n");
    for (size_t channel : silent)
        std::fprintf(stderr, "  %s\n", qPrintable(SilentText(watch, channel, now)));
    return 1;
}

} // namespace cli
