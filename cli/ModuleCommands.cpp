// calvo-cli detect and transmit: the modules on the bus and writing a
// configuration into one of them.

#include "can/BusStateWatch.h"
#include "cli/CanConnection.h"
#include "cli/CommandHelp.h"
#include "cli/Commands.h"
#include "common/HexCode.h"
#include "config/BitrateCodes.h"
#include "config/SymbolsObject.h"
#include "moduleio/CanClientPort.h"
#include "moduleio/MURIXIO.h"
#include "moduleio/TransmitWorkflow.h"
#include "records/TransmitRecords.h"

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
    TCanClientPort port; // reaches the client once connected
    TSymbolsObject symbols{3, 4, 1, 8};
    TSendConfig sendConfig;
    std::unique_ptr<TMURIXIO> io;
    // Bus-state changes go to stderr while a detection talks to the bus.
    std::unique_ptr<can::TBusStateWatch> busWatch;
    std::function<void(uint32_t)> onBusState;

    Session() {
        io = std::make_unique<TMURIXIO>(symbols.Hardware(), port);
        io->SetFinishedConfig(&sendConfig);
        symbols.SetTransmission(&sendConfig, [this](TSendConfig& config, int32_t count) {
            return io->SendConfig(&config, count);
        });
    }

    void Attach(std::unique_ptr<TTARVOClient> connected) {
        client = std::move(connected);
        port.SetClient(client.get());
    }

    void WatchBus() {
        busWatch = std::make_unique<can::TBusStateWatch>(
            *client, [this](const QString& line, uint32_t state) {
                std::fprintf(stderr, "%s\n", qPrintable(line));
                if (onBusState)
                    onBusState(state);
            });
        busWatch->Start();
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

// Default: the text that says how long detection waits without the option.
QCommandLineOption DetectTimeOption(const QString& Default) {
    return QCommandLineOption(
        "detect-time",
        QString("How long detection waits for answers, in ms (default: %1).").arg(Default), "MS");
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
    const QCommandLineOption detectTime =
        DetectTimeOption("until every module of the node type can have answered");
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
    session.Attach(std::move(client));
    session.WatchBus();
    std::fprintf(stderr, "%s\n", moduleio::kDetecting);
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
        std::fprintf(stderr, "%s\n%s\n", moduleio::kDetectFailed, moduleio::kNoModules);
        return 1;
    }
    std::fprintf(stderr, "%s\n", moduleio::kDetectFinished);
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
    const QCommandLineOption detectTime =
        DetectTimeOption(QString("until the module has answered, at most %1 ms")
                             .arg(TMURIXIO::kDefaultDetectTimeout));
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
    uint16_t targetCode = 0;
    if (parser.isSet(target)) {
        if (common::ParseHexCode16(parser.value(target), targetCode) !=
            common::HexCodeError::None) {
            PrintError("transmit", "--target-bitrate needs a bus-timing code 0..0xFFFF");
            return 2;
        }
        targetBitrate = targetCode;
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

    CatchStopSignals(); // a signal that came before is kept
    moduleio::TTransmitWorkflow workflow(*session.io, session.symbols);
    workflow.SetConnect([&](QString&) {
        auto client = ConnectCan(canSettings, "transmit"); // says why it can't
        if (!client)
            return false;
        session.Attach(std::move(client));
        workflow.SetBusClient(session.client.get());
        return true;
    });
    workflow.SetOnLine([](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    // The transmission's wall time runs from the send step to the report.
    QElapsedTimer clock;
    qint64 elapsed = 0;
    workflow.SetOnStep([&](moduleio::TWorkflowStep step) {
        if (step == moduleio::wsSend)
            clock.start();
        else if (step == moduleio::wsReport && clock.isValid())
            elapsed = clock.elapsed();
    });
    workflow.SetOnFinished([](const moduleio::TTransmitOutcome&) { QCoreApplication::exit(0); });
    session.io->SetProgressHandler([](int32_t pos, bool visible) {
        // The bar is hidden at 100 once everything is through.
        if (visible || pos >= 100)
            ShowProgress(pos);
    });
    // A stop signal ends the run; a transmission with the lines that say
    // what the module holds.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [&] {
        if (StopSignals::Requested())
            workflow.Stop();
    });
    stopWatch.start(20);
    moduleio::TTransmitRequest request;
    request.nModulNO = static_cast<int32_t>(moduleNo);
    request.nDetectTimeMs = detectTimeMs;
    if (!StopSignals::Requested() && workflow.Start(request))
        QCoreApplication::exec();
    stopWatch.stop();

    const moduleio::TTransmitOutcome& outcome = workflow.Outcome();
    if (StopSignals::Requested() && !outcome.fSucceeded) {
        if (!outcome.fBegun)
            PrintError("transmit", "stopped before anything was sent");
        return StopSignals::ExitCode();
    }
    if (!outcome.fSucceeded && !outcome.fBegun) {
        // A lost bus was said in the log already.
        const bool busLost = outcome.eEnd == moduleio::TWorkflowEnd::BusOff ||
                             outcome.eEnd == moduleio::TWorkflowEnd::InterfaceLost;
        for (const QString& line : outcome.sReason.split('\n', Qt::SkipEmptyParts))
            if (!busLost)
                PrintError("transmit", line);
        if (outcome.eEnd == moduleio::TWorkflowEnd::InvalidConfiguration)
            PrintError("transmit", "nothing was sent");
        // Last, as after a transmission that failed: what the module holds.
        if (outcome.nTargetID >= 0)
            std::fprintf(stderr, "%s\n", qPrintable(outcome.sHolds));
    }
    if (parser.isSet(timing))
        std::printf("%lld ms\n", static_cast<long long>(elapsed));
    return outcome.fSucceeded ? 0 : 1;
}

} // namespace cli
