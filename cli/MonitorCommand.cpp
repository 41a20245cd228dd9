// calvo-cli monitor: the values a configured module sends, as they arrive,
// and whether every enabled channel keeps coming.

#include "can/BusStateWatch.h"
#include "cli/CanConnection.h"
#include "cli/CommandHelp.h"
#include "cli/Commands.h"
#include "config/SymbolsObject.h"
#include "live/ChannelWatch.h"
#include "live/ConfigChannels.h"
#include "live/CsvRecording.h"
#include "live/LiveBus.h"
#include "live/ValueText.h"
#include "live/WatchReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace cli {
namespace {

// Written only by the signal handler and read by the poll timer. The volatile sig_atomic_t type is
// the one a handler may safely write.
volatile std::sig_atomic_t g_interrupted = 0;

// Installed for SIGINT and SIGTERM. It only records the request. The poll timer then ends the
// event loop, so the final drain, the CSV stop and the verdict still run.
void Interrupt(int) {
    g_interrupted = 1;
}

// Timer period in milliseconds. kFramesPerPoll is the frame count handed to each bus.Poll call.
constexpr int kPollMs = 10;
constexpr int kFramesPerPoll = 100000;

void PrintError(const QString& text) {
    std::fprintf(stderr, "calvo-cli monitor: %s\n", qPrintable(text));
}

// Tells on stderr each silence as it begins and once more when it ends.
class SilenceTeller {
  public:
    // Both flag vectors are sized to the channel count at construction. The watch's channel list
    // must therefore keep its size for as long as the teller is used.
    SilenceTeller(const live::ChannelWatch& watch, const QDateTime& wallAtStart)
        : m_watch(watch), m_wallAtStart(wallAtStart), m_toldLasting(watch.Channels().size(), 0),
          m_toldEnded(watch.Channels().size(), 0) {}

    // For each channel, a newly ended silence is printed first and the lasting flag is cleared. A
    // silence still running at nowMs is then printed once. For example, a channel that goes quiet
    // prints once, and later ticks print nothing. When it comes back, SilenceCount rises from 0 to
    // 1, which exceeds m_toldEnded, so the ended silence is printed and the flag resets for the
    // next one.
    void Tell(int64_t nowMs) {
        for (size_t i = 0; i < m_watch.Channels().size(); ++i) {
            live::Silence silence{};
            // Ended silences are handled before lasting ones. A channel whose silence ended and
            // whose next silence began within one tick therefore gets both told, in that order.
            if (m_watch.SilenceCount(i) > m_toldEnded[i] && m_watch.LastSilence(i, silence)) {
                m_toldEnded[i] = m_watch.SilenceCount(i);
                m_toldLasting[i] = 0;
                std::fprintf(stderr, "%s\n",
                             qPrintable(live::SilenceText(m_watch, silence, m_wallAtStart)));
            }
            if (!m_toldLasting[i] && m_watch.CurrentSilence(i, nowMs, silence)) {
                m_toldLasting[i] = 1;
                std::fprintf(stderr, "%s\n",
                             qPrintable(live::SilenceText(m_watch, silence, m_wallAtStart)));
            }
        }
    }

  private:
    // This is a reference, so the teller must not outlive the watch it reads.
    const live::ChannelWatch& m_watch;
    QDateTime m_wallAtStart;
    // Per channel, 1 once the silence now running has been printed, 0 otherwise.
    std::vector<char> m_toldLasting;
    // Per channel, the SilenceCount value at the last printed end. A count above it means an
    // unprinted ended silence.
    std::vector<uint64_t> m_toldEnded;
};

// The summary on stderr; true when every channel came and none fell silent.
bool Verdict(const live::ChannelWatch& watch, int64_t nowMs, const QDateTime& wallAtStart,
             bool busLost) {
    // Channels that never sent anything are reported apart from silences. The silences are split
    // by fEnded into those still running at nowMs and those over.
    const std::vector<size_t> never = watch.NeverReceived();
    std::vector<live::Silence> lasting;
    std::vector<live::Silence> ended;
    for (const live::Silence& silence : watch.Silences(nowMs))
        (silence.fEnded ? ended : lasting).push_back(silence);
    const size_t count = watch.Channels().size();
    // Success needs all three lists empty and the bus never off or gone.
    if (never.empty() && lasting.empty() && ended.empty() && !busLost) {
        std::fprintf(stderr, "All %zu channel(s) received.\n", count);
        return true;
    }
    if (!never.empty() || !lasting.empty()) {
        std::fprintf(stderr, "Silent channels:\n");
        for (size_t channel : never)
            std::fprintf(stderr, "  %s\n", qPrintable(live::NeverReceivedText(watch, channel)));
        for (const live::Silence& silence : lasting)
            std::fprintf(stderr, "  %s\n",
                         qPrintable(live::SilenceText(watch, silence, wallAtStart)));
    }
    if (!ended.empty()) {
        std::fprintf(stderr, "Silences during the run:\n");
        for (const live::Silence& silence : ended)
            std::fprintf(stderr, "  %s\n",
                         qPrintable(live::SilenceText(watch, silence, wallAtStart)));
        // The ended list may be shorter than SilencesTotal. Only the difference is reported as a
        // count. For example, a total of 12 with 10 listed prints "... and 2 more".
        if (watch.SilencesTotal() > ended.size())
            std::fprintf(stderr, "  ... and %llu more\n",
                         static_cast<unsigned long long>(watch.SilencesTotal() - ended.size()));
    }
    if (busLost)
        std::fprintf(stderr, "The CAN bus was off or its interface gone during the run.\n");
    // A set counts each failed channel once, even when it has several silences or was never
    // received. Example: with 5 channels, never = {2} and silences on 2 and 4, the set is {2, 4},
    // which prints "3 of 5".
    std::set<size_t> failed(never.begin(), never.end());
    for (const auto* list : {&lasting, &ended})
        for (const live::Silence& silence : *list)
            failed.insert(silence.nChannel);
    std::fprintf(stderr, "%zu of %zu channel(s) received without a silence.\n",
                 count - failed.size(), count);
    return false;
}

} // namespace

// Exit code 2 means bad options or no enabled channel. Code 1 means a failed load, connection,
// listen or write, or a failed verdict. Code 0 is returned only when the verdict passes and output
// never failed.
int RunMonitorCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Prints the values a configured module sends, one line per value, until the duration is "
        "over or Ctrl+C. A channel that stays away longer than three of its cycle times is "
        "reported on stderr when it happens (when, and for how long once it is back), as are "
        "changes of the bus state. Exit code 0 when every enabled channel of the configuration "
        "was received and none fell silent at any time, 1 otherwise, with the channels never "
        "received and every silence listed on stderr.");
    parser.addHelpOption();
    CanConnectionOptions can;
    can.AddTo(parser);
    const QCommandLineOption dbc("dbc",
                                 "Configuration saved by Calvo as a .dbc file (default: "
                                 "the default configuration).",
                                 "FILE");
    const QCommandLineOption duration("duration", "Stop after S seconds (default: at Ctrl+C).",
                                      "S");
    const QCommandLineOption csv("csv", "Print CSV, one line per value: "
                                        "time_s,channel,signal,value,unit,time (ISO 8601).");
    const QCommandLineOption csvForm(
        "csv-form",
        "Print CSV in this form: long (as --csv) or wide (time_s,time and one column per "
        "channel, one line per time).",
        "FORM");
    parser.addOptions({dbc, duration, csv, csvForm});
    // QCommandLineParser takes the first element as the program name, so one is put in front of
    // the command's own arguments.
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
    // QCommandLineParser would keep just one of the repeated values, so a repeat is rejected
    // outright.
    if (const QString repeated = RepeatedOption(parser); !repeated.isEmpty()) {
        PrintError("--" + repeated + " is given more than once");
        return 2;
    }
    CanSettings canSettings;
    if (!ParseCanOptions(parser, can, "monitor", canSettings))
        return 2;
    double seconds = -1;
    if (parser.isSet(duration)) {
        bool ok = false;
        seconds = parser.value(duration).toDouble(&ok);
        // !(seconds > 0) also rejects NaN, and values above 1e7 s are refused.
        if (!ok || !(seconds > 0) || seconds > 1e7) {
            PrintError("--duration needs a number of seconds greater than 0");
            return 2;
        }
    }
    // --csv-form alone also turns on CSV output.
    const bool asCsv = parser.isSet(csv) || parser.isSet(csvForm);
    live::CsvForm form = live::CsvForm::Long;
    if (parser.isSet(csvForm)) {
        const QString name = parser.value(csvForm);
        if (name == "wide") {
            form = live::CsvForm::Wide;
        } else if (name != "long") {
            PrintError("--csv-form needs long or wide");
            return 2;
        }
    }

    // Without --dbc, this object as constructed is the configuration that is watched.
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
    // Channels that cannot carry a value are only warned about. They stay in the list and still
    // take part in the verdict.
    for (const live::WatchedChannel& c : channels)
        if (!c.layout.Valid() || c.fRemote)
            PrintError(c.Title() + (c.fRemote ? ": sent as a remote frame, carries no value"
                                              : ": does not fit into 8 data bytes"));

    // On a null client the command ends with code 1, and nothing more is printed here.
    auto client = ConnectCan(canSettings, "monitor");
    if (!client)
        return 1;
    live::LiveBus bus(*client);
    QString error;
    if (!bus.Listen(channels, error)) {
        PrintError(error);
        return 1;
    }

    // Bus time at listen start is the zero point for printed times, CSV times and silence checks.
    live::ChannelWatch watch(channels, bus.NowMs(), 0);
    // The wall clock is taken right after the bus start time, so bus offsets can be shown as wall
    // times.
    const QDateTime wallAtStart = QDateTime::currentDateTime();
    std::unique_ptr<live::CsvRecording> recording;
    if (asCsv) {
        // CSV is written to the stdout descriptor. Flushing stdio first keeps anything already
        // buffered ahead of the CSV.
        std::fflush(stdout);
        recording = std::make_unique<live::CsvRecording>(watch.Channels(), form, watch.StartMs(),
                                                         wallAtStart);
        if (!recording->OpenDescriptor(fileno(stdout), error)) {
            PrintError("can't write to standard output: " + error);
            return 1;
        }
    }
    // This runs for each decoded sample. With CSV on, the sample goes only to the recording.
    // Otherwise one tab-separated line holds the seconds since start, the number, the name, the
    // value text and the unit. Example: a sample at StartMs + 1234 prints 1.234.
    watch.SetOnValue([&watch, &recording](const live::Sample& sample) {
        if (recording) {
            recording->Add(sample);
            return;
        }
        const live::WatchedChannel& c = watch.Channels()[sample.nChannel];
        std::printf("%.3f\t%s\t%s\t%s\t%s\n", (sample.nTimeMs - watch.StartMs()) / 1000.0,
                    qPrintable(c.sNo), qPrintable(c.sName),
                    qPrintable(live::ValueText(sample.dValue)), qPrintable(c.sUnit));
    });

    // Bus states and a lost interface, as a transmission prints them.
    bool busTrouble = false;
    // busTrouble stays true once any reported state counts as fatal. Every state line is printed
    // either way.
    can::TBusStateWatch busState(*client, [&busTrouble](const QString& line, uint32_t state) {
        std::fprintf(stderr, "%s\n", qPrintable(line));
        busTrouble = busTrouble || can::TBusStateWatch::Fatal(state);
    });

    // Handlers are installed only after setup, so a Ctrl+C before this point ends the process the
    // default way.
    std::signal(SIGINT, Interrupt);
    std::signal(SIGTERM, Interrupt);
    std::fprintf(stderr, "Watching %zu channel(s)%s; Ctrl+C ends.\n", channels.size(),
                 seconds > 0 ? qPrintable(QString(" for %1 s").arg(seconds)) : "");
    busState.Start();
    bool overrunReported = false;
    bool outputFailed = false;
    // Silences are told when they begin and again when they end.
    SilenceTeller teller(watch, wallAtStart);
    QTimer poll;
    // Each tick polls frames into the watch, which fires the value callback. It then flushes the
    // CSV and stdout, reports the first overrun once and tells silences. Finally it leaves the
    // loop on a signal or when the duration is reached. With --duration 5 that is the first tick
    // where bus time is at least 5000 ms past the start.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const live::PollResult result = bus.Poll(watch, kFramesPerPoll);
        if (recording && !recording->Flush() && !outputFailed) {
            outputFailed = true;
            PrintError("can't write to standard output: " + recording->Error());
            // exit(0) only ends the event loop. The exit code is decided after exec returns, and
            // outputFailed keeps the message from repeating.
            QCoreApplication::exit(0);
        }
        std::fflush(stdout);
        if (result.fOverrun && !overrunReported) {
            overrunReported = true;
            PrintError("frames were lost: the receive queue overflowed");
        }
        const int64_t now = bus.NowMs();
        teller.Tell(now);
        const bool over = seconds > 0 && now - watch.StartMs() >= seconds * 1000.0;
        if (g_interrupted || over)
            QCoreApplication::exit(0);
    });
    poll.start(kPollMs);
    QCoreApplication::exec();
    // After the loop, bus-state watching stops and one last poll takes frames that arrived since
    // the final tick. Then the CSV recording is closed and default signal handling comes back.
    busState.Stop();
    bus.Poll(watch, kFramesPerPoll);
    if (recording && !recording->Stop() && !outputFailed) {
        outputFailed = true;
        PrintError("can't write to standard output: " + recording->Error());
    }
    std::fflush(stdout);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    const int64_t now = bus.NowMs();
    // A last Tell prints silences ended by the final poll before the summary.
    teller.Tell(now);
    // Verdict is called whether or not output failed, so its summary is always printed. The code
    // is 0 only when the verdict passes and output never failed.
    return Verdict(watch, now, wallAtStart, busTrouble) && !outputFailed ? 0 : 1;
}

} // namespace cli
