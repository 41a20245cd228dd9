// calvo-cli detect and transmit: the modules on the bus and writing a
// configuration into one of them.

#include "can/BusStateWatch.h"
#include "cli/CanConnection.h"
#include "cli/CommandHelp.h"
#include "cli/Commands.h"
#include "config/BitrateCodes.h"
#include "config/SymbolsObject.h"
#include "config/ValueCheck.h"
#include "moduleio/CanClientPort.h"
#include "moduleio/MURIXIO.h"
#include "records/TransmitRecords.h"
#include "wizard/ModuleChecks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace cli {
namespace {

constexpr long kMaxDetectTimeMs = 600000;
// A module that was left inside a record (its writer was stopped) ignores a
// detection until its own receive time-out has passed; a little more for the
// answer to get through.
constexpr qint64 kModuleReceiveTimeoutMs = MURIX_ANSWER_TIMEOUT + 200;

volatile std::sig_atomic_t g_stopSignal = 0;

void RequestStop(int signal) {
    g_stopSignal = signal;
}

// SIGINT and SIGTERM end a transmit cleanly instead of killing it mid-record
// (CatchStopSignals puts the handlers in place).
struct StopSignals {
    static bool Requested() { return g_stopSignal != 0; }
    // The usual exit code of a program ended by that signal.
    static int ExitCode() { return 128 + static_cast<int>(g_stopSignal); }
};

// The row the wizard's list shows for a module (its hidden date column left out).
QString NodeRow(const TDetectNode& node) {
    return QStringList{node.ModulType(), node.ModulNO(), node.TargetID(), node.Version(),
                       node.MURIXVersion()}
        .join('\t');
}

void PrintError(const char* command, const QString& text) {
    // The wizard's texts carry Windows line breaks.
    QString message = text;
    message.replace("\r\n", " ");
    std::fprintf(stderr, "calvo-cli %s: %s\n", command, qPrintable(message));
}

void ShowProgress(int pos) {
    if (isatty(fileno(stderr))) {
        const int filled = pos / 5;
        std::fprintf(stderr, "\r[%s%s] %3d%%", QByteArray(filled, '#').constData(),
                     QByteArray(20 - filled, ' ').constData(), pos);
        if (pos >= 100)
            std::fputc('\n', stderr);
    } else {
        std::fprintf(stderr, "[%3d%%]\n", pos);
    }
}

struct Session {
    std::unique_ptr<TTARVOClient> client;
    std::unique_ptr<TCanClientPort> port;
    TSymbolsObject symbols{3, 4, 1, 8};
    TSendConfig sendConfig;
    std::unique_ptr<TMURIXIO> io;
    // Bus-state changes go to stderr while the session talks to the bus.
    std::unique_ptr<can::TBusStateWatch> busWatch;
    std::function<void(uint32_t)> onBusState;

    void Open(std::unique_ptr<TTARVOClient> connected) {
        client = std::move(connected);
        busWatch = std::make_unique<can::TBusStateWatch>(
            *client, [this](const QString& line, uint32_t state) {
                std::fprintf(stderr, "%s\n", qPrintable(line));
                if (onBusState)
                    onBusState(state);
            });
        busWatch->Start();
        port = std::make_unique<TCanClientPort>(*client);
        io = std::make_unique<TMURIXIO>(symbols.Hardware(), *port);
        io->SetFinishedConfig(&sendConfig);
        symbols.SetTransmission(&sendConfig, [this](TSendConfig& config, int32_t count) {
            return io->SendConfig(&config, count);
        });
    }

    // Runs a detection to its end; the handler sees each new module. Unless
    // a time is given it ends once every module of the node type can have
    // answered, not after the wizard's fixed window. A stop signal ends it
    // early.
    // False when the bus was lost (off, or its interface down or gone) before
    // or while it ran: what it found is then not the bus's word.
    bool Detect(uint32_t detectTimeMs, const std::function<void(const TDetectNode&)>& onNode) {
        if (busWatch->FatalNow())
            return false;
        const auto before = onBusState;
        onBusState = [](uint32_t state) {
            if (can::TBusStateWatch::Fatal(state))
                QCoreApplication::exit(0);
        };
        io->SetDetectTimeout(detectTimeMs > 0 ? detectTimeMs : io->SufficientDetectTimeout());
        bool finished = false;
        io->SetOnNodeDetected([this, onNode](int32_t index) {
            if (const TDetectNode* node = io->GetNode(index))
                onNode(*node);
        });
        io->SetOnDetectFinished([&finished](QObject*, TMURIXStyle) {
            finished = true;
            QCoreApplication::exit(0);
        });
        io->Initialize(mxstOnlyDetect);
        if (!finished)
            RunUntilStopSignal();
        io->SetOnDetectFinished(nullptr);
        io->SetOnNodeDetected(nullptr);
        onBusState = before;
        return !busWatch->FatalNow();
    }

    // Waits ms (or until a stop signal) with the bus still pumped.
    void Wait(qint64 ms) {
        if (ms <= 0)
            return;
        QTimer::singleShot(static_cast<int>(ms), [] { QCoreApplication::exit(0); });
        RunUntilStopSignal();
    }

    // The event loop until something calls exit() or a stop signal comes.
    static void RunUntilStopSignal() {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [] {
            if (StopSignals::Requested())
                QCoreApplication::exit(0);
        });
        watch.start(20);
        QCoreApplication::exec();
    }
};

QCommandLineOption DetectTimeOption() {
    return QCommandLineOption(
        "detect-time",
        "How long detection waits for answers, in ms (default: until every module of the "
        "node type can have answered).",
        "MS");
}

// The --detect-time value, 0 for the default; false after an error message.
bool ParseDetectTime(const QCommandLineParser& parser, const QCommandLineOption& option,
                     const char* command, uint32_t& detectTimeMs) {
    detectTimeMs = 0;
    if (!parser.isSet(option))
        return true;
    long value = 0;
    if (!ParseNumber(parser.value(option), 1, kMaxDetectTimeMs, value)) {
        PrintError(command,
                   QString("--detect-time needs a time of 1..%1 ms").arg(kMaxDetectTimeMs));
        return false;
    }
    detectTimeMs = static_cast<uint32_t>(value);
    return true;
}

bool ParseCommand(QCommandLineParser& parser, const QStringList& args, const char* command,
                  int& exitCode) {
    if (!parser.parse(QStringList{QString("calvo-cli ") + command} + args)) {
        PrintError(command, parser.errorText());
        exitCode = 2;
        return false;
    }
    if (parser.isSet("help")) {
        std::fputs(qPrintable(CommandHelp(parser, command)), stdout);
        exitCode = 0;
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        PrintError(command, "unexpected argument '" + parser.positionalArguments().first() + "'");
        exitCode = 2;
        return false;
    }
    if (const QString repeated = RepeatedOption(parser); !repeated.isEmpty()) {
        PrintError(command, "--" + repeated + " is given more than once");
        exitCode = 2;
        return false;
    }
    return true;
}

} // namespace

void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int RunDetectCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Lists the thermocouple modules on the bus.");
    parser.addHelpOption();
    CanConnectionOptions can;
    can.AddTo(parser);
    const QCommandLineOption detectTime = DetectTimeOption();
    parser.addOption(detectTime);
    int exitCode = 0;
    if (!ParseCommand(parser, args, "detect", exitCode))
        return exitCode;
    uint32_t detectTimeMs = 0;
    if (!ParseDetectTime(parser, detectTime, "detect", detectTimeMs))
        return 2;
    CanSettings canSettings;
    if (!ParseCanOptions(parser, can, "detect", canSettings))
        return 2;

    Session session;
    auto client = ConnectCan(canSettings, "detect");
    if (!client)
        return 1;
    session.Open(std::move(client));
    std::fputs("Detecting Thermocouple modules...\n", stderr);
    const bool busKept = session.Detect(detectTimeMs, [](const TDetectNode& node) {
        std::printf("%s\n", qPrintable(NodeRow(node)));
        std::fflush(stdout);
    });
    if (!busKept) {
        std::fprintf(stderr, "Detecting of Thermocouple modules failed: %s.\n",
                     qPrintable(session.busWatch->LossText()));
        return 1;
    }
    if (session.io->NodeCount() == 0) {
        std::fputs("Detecting of Thermocouple modules failed!\nNo Thermocouple modules found!\n",
                   stderr);
        return 1;
    }
    std::fputs("Module detection finished.\n", stderr);
    return 0;
}

int RunTransmitCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Writes a configuration (the default one or one from a .dbc file) into a module.");
    parser.addHelpOption();
    CanConnectionOptions can;
    can.AddTo(parser);
    const QCommandLineOption module("module", "Number of the module to configure.", "N");
    const QCommandLineOption dbc("dbc", "Configuration saved by Calvo as a .dbc file.", "FILE");
    const QCommandLineOption target("target-bitrate",
                                    "The module's own bit rate as bus-timing code.", "CODE");
    const QCommandLineOption timing("timing", "Print the transmission's wall time.");
    const QCommandLineOption detectTime = DetectTimeOption();
    parser.addOptions({module, dbc, target, timing, detectTime});
    int exitCode = 0;
    if (!ParseCommand(parser, args, "transmit", exitCode))
        return exitCode;
    uint32_t detectTimeMs = 0;
    if (!ParseDetectTime(parser, detectTime, "transmit", detectTimeMs))
        return 2;
    long moduleNo = 0;
    if (!parser.isSet(module) || !ParseNumber(parser.value(module), 0, 63, moduleNo)) {
        PrintError("transmit", "--module needs the number 0..63 of the module to configure");
        return 2;
    }
    long targetBitrate = -1;
    if (parser.isSet(target) && !ParseNumber(parser.value(target), 0, 0xFFFF, targetBitrate)) {
        PrintError("transmit", "--target-bitrate needs a bus-timing code 0..0xFFFF");
        return 2;
    }
    CanSettings canSettings;
    if (!ParseCanOptions(parser, can, "transmit", canSettings))
        return 2;

    Session session;
    if (parser.isSet(dbc)) {
        QString error;
        if (!session.symbols.LoadFromFile(parser.value(dbc), error)) {
            PrintError("transmit", parser.value(dbc) + ": " + error);
            return 1;
        }
    }
    if (targetBitrate >= 0)
        session.symbols.SetTargetBitrate(static_cast<uint16_t>(targetBitrate));
    // Values a module's record fields can't hold are refused before the bus
    // is even touched.
    if (const QStringList problems = config::CheckConfigurationValues(session.symbols);
        !problems.isEmpty()) {
        for (const QString& problem : problems)
            PrintError("transmit", problem);
        PrintError("transmit", "nothing was sent");
        return 1;
    }

    CatchStopSignals(); // a signal that came before is kept
    auto client = ConnectCan(canSettings, "transmit");
    if (!client)
        return 1;
    session.Open(std::move(client));
    std::fputs("Detecting Thermocouple modules...\n", stderr);
    QElapsedTimer sinceDetect;
    sinceDetect.start();
    bool busKept = session.Detect(detectTimeMs, [](const TDetectNode&) {});
    auto findNode = [&session, moduleNo]() -> TDetectNode* {
        for (int32_t i = 0; i < session.io->NodeCount(); ++i)
            if (session.io->GetNode(i)->ModulNOInt() == moduleNo)
                return session.io->GetNode(i);
        return nullptr;
    };
    TDetectNode* node = findNode();
    if (busKept && !node && !StopSignals::Requested()) {
        // A module still inside a record from a writer that was stopped
        // answers once its receive time-out has passed.
        std::fprintf(stderr,
                     "Module %ld did not answer; waiting for it to drop an unfinished transfer "
                     "...\n",
                     moduleNo);
        session.Wait(kModuleReceiveTimeoutMs - sinceDetect.elapsed());
        if (!StopSignals::Requested()) {
            std::fputs("Detecting Thermocouple modules...\n", stderr);
            busKept = session.Detect(detectTimeMs, [](const TDetectNode&) {});
            node = findNode();
        }
    }
    if (StopSignals::Requested()) {
        PrintError("transmit", "stopped before anything was sent");
        return StopSignals::ExitCode();
    }
    // A bus lost during the detection ends the run before anything is sent.
    if (!busKept) {
        PrintError("transmit", session.busWatch->LossText() +
                                   "; nothing was sent, the module keeps its configuration");
        return 1;
    }
    if (!node) {
        PrintError("transmit", QString("module %1 did not answer the detection").arg(moduleNo));
        return 1;
    }
    const QString refusal = wizard::CheckModuleVersions(session.symbols, *node);
    if (!refusal.isEmpty()) {
        PrintError("transmit", refusal);
        return 1;
    }
    session.symbols.SetMustSendAsExtended(wizard::TakesLongRecords(*node));

    QElapsedTimer clock;
    bool succeeded = false;
    bool finished = false;
    session.io->SetOnProgressingOutput([&clock](QObject*, const QString& line, TOutputStyle style) {
        if (style != opsTransmit)
            return;
        if (!clock.isValid() && line.startsWith("- Sending"))
            clock.start();
        std::fprintf(stderr, "%s\n", qPrintable(line));
    });
    session.io->SetProgressHandler([](int32_t pos, bool visible) {
        // The bar is hidden at 100 once everything is through.
        if (visible || pos >= 100)
            ShowProgress(pos);
    });
    session.io->SetOnSendFinished([&](QObject*, bool ok) {
        succeeded = ok;
        finished = true;
        QCoreApplication::exit(0);
    });
    // A state that is already fatal when sending starts is acted on, not
    // only a change during it.
    if (session.busWatch->FatalNow()) {
        PrintError("transmit", session.busWatch->LossText() +
                                   "; nothing was sent, the module keeps its configuration");
        return 1;
    }
    std::fputs("Transmission started ...\n", stderr);
    try {
        session.symbols.SendConfig(node);
    } catch (const std::exception& error) {
        PrintError("transmit", error.what());
        return 1;
    }
    if (!session.io->Sending() && !finished) {
        PrintError("transmit", "the transmission did not start");
        return 1;
    }
    // A bus that is off or an interface that went away ends the transmission.
    bool busLost = false;
    session.onBusState = [&](uint32_t state) {
        if (finished || !can::TBusStateWatch::Fatal(state))
            return;
        busLost = true;
        // Says what the module holds and ends the transmission.
        session.io->StopTransmission(session.busWatch->AbortLine());
        if (!finished) {
            finished = true;
            session.io->Finalize();
            QCoreApplication::exit(0);
        }
    };
    // A stop signal ends the transmission with the lines that say what the
    // module holds.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [&] {
        if (StopSignals::Requested() && !finished)
            session.io->StopTransmission();
    });
    stopWatch.start(20);
    if (!finished)
        QCoreApplication::exec();
    stopWatch.stop();
    session.onBusState = nullptr;
    if (busLost)
        return 1;
    if (StopSignals::Requested() && !succeeded)
        return StopSignals::ExitCode();
    const qint64 elapsed = clock.isValid() ? clock.elapsed() : 0;
    if (parser.isSet(timing))
        std::printf("%lld ms\n", static_cast<long long>(elapsed));
    return succeeded ? 0 : 1;
}

} // namespace cli
