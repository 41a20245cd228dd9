// calvo-cli detect and transmit against calvo-module-sim on a private
// virtual bus, each in its own process.

#include "../support/ConfigJson.h"
#include "CliOnPrivateBus.h"

#include "config/SymbolsObject.h"
#include "records/DetectNode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>

namespace {

class ModuleCommands : public CliOnPrivateBus {
  protected:
    // The configuration as the module must hold it after a transmission.
    static void AsSentTo(TSymbolsObject& symbols, int moduleNo) {
        TDetectNode node;
        node.SetModulNO(QString::number(moduleNo));
        symbols.SetTransmission(nullptr, nullptr);
        symbols.SendConfig(&node); // sets the configuration number and the enabled flags
    }
};

TEST_F(ModuleCommands, DetectListsEveryModuleOnce) {
    StartSim({"--modules", "1,2,5", "--protocol", "1.1"});
    // The window the node type needs, and one forced longer.
    for (const QStringList& args : {QStringList{"detect"}, {"detect", "--detect-time", "600"}}) {
        const CliRun run = Cli(args);
        ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
        EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts),
                  (QStringList{"RAVIK-Riridurozovu1 CAN\t1\t0x0601\t1.3\t1.1",
                               "RAVIK-Riridurozovu1 CAN\t2\t0x0602\t1.3\t1.1",
                               "RAVIK-Riridurozovu1 CAN\t5\t0x0605\t1.3\t1.1"}))
            << qPrintable(args.join(' '));
        EXPECT_TRUE(run.err.contains("Module detection finished.")) << qPrintable(run.err);
    }
}

TEST_F(ModuleCommands, DetectWithoutModulesFails) {
    StartSim({"--modules", "3", "--code", "1234"}); // answers no request for our code
    const CliRun run = Cli({"detect"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("No Thermocouple modules found!")) << qPrintable(run.err);
}

// Detection ends once the latest of them can have answered, far sooner than
// the wizard's two seconds; module 15 (0x060F) and others answer last.
TEST_F(ModuleCommands, SixtyFourModulesAreAllDetected) {
    QStringList numbers;
    for (int i = 0; i < 64; ++i)
        numbers << QString::number(i);
    StartSim({"--modules", numbers.join(','), "--quiet"});
    const CliRun run = Cli({"detect"});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 64);
    QSet<QString> addresses;
    for (const QString& line : lines)
        addresses.insert(line.section('\t', 2, 2));
    EXPECT_EQ(addresses.size(), 64);
}

TEST_F(ModuleCommands, TransmitsTheDefaultConfigurationInBothForms) {
    for (const char* protocol : {"1.2", "2.0"}) {
        SCOPED_TRACE(protocol);
        sim.Stop();
        StartSim({"--modules", "1,2", "--protocol", protocol});
        const CliRun run = Cli({"transmit", "--module", "2"});
        ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains("Transmission finished.")) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains("All transmissions are finished."));

        TSymbolsObject sent(3, 4, 1, 8);
        AsSentTo(sent, 2);
        testsupport::ExpectModuleHolds(sent, sim.Configuration(2), QString(protocol) == "2.0");
        EXPECT_TRUE(sim.Configuration(1).isEmpty());
    }
}

TEST_F(ModuleCommands, TransmitsAConfigurationFromADbcFile) {
    TSymbolsObject edited(3, 4, 1, 8);
    edited.Variable(0, 0).dScale = 0.1;
    edited.Variable(0, 0).dOffset = -40;
    edited.Symbol(1).nCanID = 0x321;
    edited.Symbol(2).nPeriod = 1000;
    edited.Variable(1, 2).nDataFormat = 1;
    QString file = Path("edited.dbc");
    QString error;
    ASSERT_TRUE(edited.SaveToFile(file, error)) << qPrintable(error);

    StartSim({"--modules", "2"});
    const CliRun run =
        Cli({"transmit", "--module", "2", "--dbc", file, "--target-bitrate", "0x011C"});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);

    TSymbolsObject sent(3, 4, 1, 8);
    ASSERT_TRUE(sent.LoadFromFile(file, error)) << qPrintable(error);
    sent.SetTargetBitrate(0x011C);
    AsSentTo(sent, 2);
    const QJsonObject held = sim.Configuration(2);
    testsupport::ExpectModuleHolds(sent, held, true);
    EXPECT_EQ(held["symbols"].toArray()[1].toObject()["nCanID"].toInt(), 0x321);
    EXPECT_EQ(held["defaultValues"].toArray()[0].toObject()["bIONo"].toInt(), 228);
}

TEST_F(ModuleCommands, RefusedRecordsAreRetried) {
    StartSim({"--modules", "2", "--busy", "0.2", "--error", "0.1", "--seed", "5"});
    const CliRun run = Cli({"transmit", "--module", "2"});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("- Retrying ...")) << qPrintable(run.err);
    TSymbolsObject sent(3, 4, 1, 8);
    AsSentTo(sent, 2);
    testsupport::ExpectModuleHolds(sent, sim.Configuration(2), true);
}

TEST_F(ModuleCommands, ASilentModuleFailsTheTransmissionAndKeepsItsConfiguration) {
    // One detection and one transmission take about 270 answers; the second
    // transmission is cut off part of the way through.
    StartSim({"--modules", "2", "--silent-after", "320"});
    ASSERT_EQ(Cli({"transmit", "--module", "2"}).exitCode, 0);
    const QJsonObject before = sim.Configuration(2);
    ASSERT_FALSE(before.isEmpty());

    const CliRun run = Cli({"transmit", "--module", "2", "--target-bitrate", "0x031C"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("- ERROR: sending \"")) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("ERROR: No further sending to module 0x0602"));
    EXPECT_TRUE(run.err.contains("Transmission abort."));
    EXPECT_TRUE(run.err.endsWith("The module keeps its previous configuration.\n"))
        << qPrintable(run.err);
    EXPECT_FALSE(run.err.contains("User about!"));
    EXPECT_EQ(sim.Configuration(2), before);
}

TEST_F(ModuleCommands, RefusesWhatTheModuleCannotTake) {
    TSymbolsObject extended(3, 4, 1, 8);
    extended.Symbol(0).fExtended = true;
    extended.Symbol(0).nCanID = 0x18FF0000;
    QString file = Path("extended.dbc");
    QString error;
    ASSERT_TRUE(extended.SaveToFile(file, error)) << qPrintable(error);

    StartSim({"--modules", "4", "--protocol", "1.5", "--firmware", "1.2"});
    const CliRun wide = Cli({"transmit", "--module", "4", "--dbc", file});
    EXPECT_EQ(wide.exitCode, 1);
    EXPECT_TRUE(wide.err.contains("Extended CAN ID's required moduls with MURIX version >= 2.0."))
        << qPrintable(wide.err);
    const CliRun custom = Cli({"transmit", "--module", "4", "--target-bitrate", "0x7F7F"});
    EXPECT_EQ(custom.exitCode, 1);
    EXPECT_TRUE(
        custom.err.contains("Custom target bitrate requires moduls with firmware version >= 1.3."))
        << qPrintable(custom.err);
    const CliRun missing = Cli({"transmit", "--module", "9"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("module 9 did not answer")) << qPrintable(missing.err);

    EXPECT_FALSE(sim.Output().contains("clear configuration"));
    EXPECT_TRUE(sim.Configuration(4).isEmpty());
}

// Firmware 1.10 is above 1.3: versions are compared part by part.
TEST_F(ModuleCommands, FirmwareOneTenTakesACustomTargetBitRate) {
    StartSim({"--modules", "3", "--firmware", "1.10"});
    const CliRun run = Cli({"transmit", "--module", "3", "--target-bitrate", "0x7F7F"});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_FALSE(sim.Configuration(3).isEmpty());
}

TEST_F(ModuleCommands, TimingAndBadOptions) {
    StartSim({"--modules", "1"});
    const CliRun timed = Cli({"transmit", "--module", "1", "--timing"});
    ASSERT_EQ(timed.exitCode, 0) << qPrintable(timed.err);
    EXPECT_TRUE(QRegularExpression("^\\d+ ms\\n$").match(timed.out).hasMatch())
        << qPrintable(timed.out);

    struct Bad {
        QStringList args;
        int exitCode;
        const char* part;
    };
    // Every option error exits 2 before anything happens; a connection that
    // can't be made exits 1 with the driver's reason, before any detection.
    const Bad bad[] = {
        {{"transmit"}, 2, "--module"},
        {{"transmit", "--module", "1", "--target-bitrate", "0x10000"}, 2, "--target-bitrate"},
        {{"transmit", "--module", "1", "--bitrate", "0x10000"}, 2, "--bitrate"},
        {{"detect", "--bitrate", "10014"}, 2, "--bitrate"}, // no code, not 0x0014
        {{"transmit", "--module", "1", "--hardware", "0"}, 2, "--hardware"},
        {{"detect", "--hardware", "256"}, 2, "--hardware"},
        {{"detect", "--family", "nosuch"}, 2, "--family"},
        {{"transmit", "--module", "1", "--module", "2"}, 2, "--module is given more than once"},
        {{"detect", "--bitrate", "0x001C", "--bitrate", "0x011C"}, 2, "--bitrate is given more"},
        {{"records", "--module", "1", "--module", "2"}, 2, "--module is given more than once"},
        {{"transmit", "--module", "1", "--bitrate", "0x0000"}, 1, "Error: ILLPARAMVAL"},
        {{"transmit", "--module", "1", "--hardware", "3"}, 1, "Error: ILLHW"},
        {{"detect", "--hardware", "3"}, 1, "can't connect to hardware 3 of 'orvican'"},
        {{"transmit", "--module", "1", "--dbc", "/nonexistent.dbc"}, 1, "nonexistent"},
        {{"detect", "--detect-time", "0"}, 2, "--detect-time"},
        {{"transmit", "--module", "1", "--detect-time", "soon"}, 2, "--detect-time"},
    };
    for (const Bad& b : bad) {
        const CliRun run = Cli(b.args);
        EXPECT_EQ(run.exitCode, b.exitCode) << qPrintable(b.args.join(' ') + ": " + run.err);
        EXPECT_TRUE(run.err.contains(b.part)) << qPrintable(b.args.join(' ') + ": " + run.err);
        EXPECT_FALSE(run.err.contains("Detecting")) << qPrintable(b.args.join(' '));
        EXPECT_FALSE(run.err.contains("Error: OK")) << qPrintable(b.args.join(' '));
    }
}

// A value its record field can't hold is refused, naming channel and field,
// before the bus is touched: the module keeps what it had.
TEST_F(ModuleCommands, ValuesAModuleCannotHoldAreRefusedBeforeConnecting) {
    struct Case {
        const char* name;
        std::function<void(TSymbolsObject&)> spoil;
        const char* error;
    };
    const Case cases[] = {
        {"length 0", [](TSymbolsObject& s) { s.Variable(0, 1).nLength = 0; },
         "Channel 1B (\"Temperature1B\"): the length 0 is outside 1..64 bits."},
        {"start 9999", [](TSymbolsObject& s) { s.Variable(1, 0).nStart = 9999; },
         "Channel 3A (\"Temperature3A\"): the start bit 9999 is outside 0..63."},
        {"identifier 2048", [](TSymbolsObject& s) { s.Symbol(2).nCanID = 2048; },
         "the CAN identifier 0x800 does not fit a standard (11-bit) identifier (0..0x7FF)."},
    };
    StartSim({"--modules", "1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSymbolsObject spoilt(3, 4, 1, 8);
        c.spoil(spoilt);
        QString file = Path(QString(c.name).replace(' ', '_') + ".dbc");
        QString error;
        ASSERT_TRUE(spoilt.SaveToFile(file, error)) << qPrintable(error);
        const CliRun run = Cli({"transmit", "--module", "1", "--dbc", file});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(c.error)) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains("nothing was sent")) << qPrintable(run.err);
        EXPECT_FALSE(run.err.contains("Detecting")) << qPrintable(run.err);
    }
    EXPECT_FALSE(sim.Output().contains("clear configuration"));
    EXPECT_TRUE(sim.Configuration(1).isEmpty());
}

// With this seed the module's answer to the end of a record is lost: the
// record must not be stored twice, and success must mean exactly the
// configuration sent.
TEST_F(ModuleCommands, ALostAnswerNeverStoresARecordTwice) {
    StartSim({"--modules", "1", "--seed", "92", "--drop", "0.002"});
    const CliRun run = Cli({"transmit", "--module", "1"});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("Starting again with \"Clear configuration\""))
        << qPrintable(run.err);
    TSymbolsObject sent(3, 4, 1, 8);
    AsSentTo(sent, 1);
    const QJsonObject held = sim.Configuration(1);
    EXPECT_EQ(held["funcBlocks"].toArray().size(), 8);
    EXPECT_EQ(held["variables"].toArray().size(), 12);
    testsupport::ExpectModuleHolds(sent, held, true);
}

// Two programs on one machine never write into one module at once: started
// close together, both find the module, one writes, the other is refused, and the
// module holds exactly the configuration of the one that wrote.
TEST_F(ModuleCommands, ASecondWriterIsRefusedWhileTheFirstTransmits) {
    // Slow answers stretch each transmission well past the other's start.
    StartSim({"--modules", "1", "--latency", "20"});
    // Both detect the module before either writes (a module that is taking
    // records does not answer a detection): the second starts once the first
    // is detecting, and the long windows leave a loaded machine seconds for it.
    auto first = StartCli({"transmit", "--module", "1", "--detect-time", "3000"});
    QString firstErr;
    QElapsedTimer clock;
    clock.start();
    while (!firstErr.contains("Detecting") && clock.elapsed() < 30000 &&
           first->state() != QProcess::NotRunning) {
        first->waitForReadyRead(50);
        firstErr += QString::fromUtf8(first->readAllStandardError());
    }
    auto second = StartCli(
        {"transmit", "--module", "1", "--target-bitrate", "0x011C", "--detect-time", "3000"});
    ASSERT_TRUE(first->waitForFinished(60000));
    ASSERT_TRUE(second->waitForFinished(60000));
    const QString errs[2] = {firstErr + QString::fromUtf8(first->readAllStandardError()),
                             QString::fromUtf8(second->readAllStandardError())};
    const int codes[2] = {first->exitCode(), second->exitCode()};
    ASSERT_EQ(codes[0] + codes[1], 1) << qPrintable(errs[0] + "\n---\n" + errs[1]);
    const int loser = codes[0] == 1 ? 0 : 1;
    EXPECT_TRUE(
        errs[loser].contains("- ERROR: module 0x0601 is being configured by another program"))
        << qPrintable(errs[loser]);
    EXPECT_TRUE(errs[loser].contains("Nothing was sent to it."));
    TSymbolsObject sent(3, 4, 1, 8);
    if (loser == 0)
        sent.SetTargetBitrate(0x011C);
    AsSentTo(sent, 1);
    testsupport::ExpectModuleHolds(sent, sim.Configuration(1), true);

    // Once the writer has finished, the module is free again.
    const CliRun later = Cli({"transmit", "--module", "1", "--target-bitrate", "0x011C"});
    EXPECT_EQ(later.exitCode, 0) << qPrintable(later.err);
}

// SIGINT or SIGTERM in the middle of a record ends the transmission with a
// line that says what the module holds; a transmit started right after it
// finds the module once the module has dropped the unfinished record.
TEST_F(ModuleCommands, AStoppedTransmitSaysWhatTheModuleHoldsAndTheNextOneWorks) {
    // Slow answers keep every record on the bus long enough to stop inside one.
    StartSim({"--modules", "1", "--latency", "15"});
    ASSERT_EQ(Cli({"transmit", "--module", "1"}).exitCode, 0);
    const QJsonObject before = sim.Configuration(1);
    ASSERT_FALSE(before.isEmpty());

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        auto writer = StartCli({"transmit", "--module", "1", "--target-bitrate", "0x011C"});
        ASSERT_TRUE(writer->waitForStarted(10000));
        writer->setReadChannel(QProcess::StandardError);
        QString err;
        QElapsedTimer clock;
        clock.start();
        // A function block: the module is inside this record when the signal comes.
        while (clock.elapsed() < 60000 && writer->state() == QProcess::Running &&
               !err.contains("service no. 0x07, Record 2 ...")) {
            writer->waitForReadyRead(20);
            err += QString::fromUtf8(writer->readAllStandardError());
        }
        ASSERT_TRUE(err.contains("service no. 0x07, Record 2 ...")) << qPrintable(err);
        ::kill(static_cast<pid_t>(writer->processId()), signal);
        ASSERT_TRUE(writer->waitForFinished(20000));
        err += QString::fromUtf8(writer->readAllStandardError());
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer->exitCode(), 128 + signal);
        // A stop by the user, and last what the module holds (progress
        // lines left out).
        QStringList log;
        for (const QString& line : err.split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith('['))
                log << line;
        EXPECT_EQ(log.mid(log.size() - 5),
                  (QStringList{"User about!", "Transmission abort.", " ",
                               "All transmissions are finished.",
                               "The module keeps its previous configuration."}))
            << qPrintable(err);
        EXPECT_EQ(sim.Configuration(1), before);

        const CliRun next = Cli({"transmit", "--module", "1"});
        EXPECT_EQ(next.exitCode, 0) << qPrintable(next.err);
        EXPECT_EQ(sim.Configuration(1), before);
    }
}

// A module that loses power in the middle of a transfer keeps what it had
// committed when it is started again; the writer says so, and the next
// transmission writes the new configuration.
TEST_F(ModuleCommands, AModuleRestartedInTheMiddleKeepsWhatItCommitted) {
    StartSim({"--modules", "1"});
    ASSERT_EQ(Cli({"transmit", "--module", "1"}).exitCode, 0);
    const QJsonObject before = sim.Configuration(1);
    ASSERT_FALSE(before.isEmpty());
    sim.Stop();

    StartSim({"--modules", "1", "--die-at", "60"}); // inside the records
    const CliRun cut = Cli({"transmit", "--module", "1", "--target-bitrate", "0x011C"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(cut.err.contains("The module keeps its previous configuration."))
        << qPrintable(cut.err);
    sim.Process().waitForFinished(5000); // killed at the request
    EXPECT_EQ(sim.Process().exitStatus(), QProcess::CrashExit);

    StartSim({"--modules", "1"});
    EXPECT_EQ(sim.Configuration(1), before);
    const CliRun next = Cli({"transmit", "--module", "1", "--target-bitrate", "0x011C"});
    EXPECT_EQ(next.exitCode, 0) << qPrintable(next.err);
    TSymbolsObject sent(3, 4, 1, 8);
    sent.SetTargetBitrate(0x011C);
    AsSentTo(sent, 1);
    testsupport::ExpectModuleHolds(sent, sim.Configuration(1), true);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
