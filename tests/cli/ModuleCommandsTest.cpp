// calvo-cli detect and transmit against calvo-module-sim on a private
// virtual bus, each in its own process.

#include "../support/ConfigJson.h"
#include "../support/SimProcess.h"

#include "config/SymbolsObject.h"
#include "records/DetectNode.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class ModuleCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_port = testsupport::FreeVirtualBusPort();
        ASSERT_NE(m_port, 0);
        QDir(m_dir.path()).mkpath("registry");
    }

    void StartSim(const QStringList& options) {
        ASSERT_TRUE(sim.Start(testsupport::VirtualChannel(m_port), options))
            << qPrintable(sim.Output()) << qPrintable(sim.Errors());
    }

    CliRun Cli(const QStringList& args, int timeoutMs = 60000) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELDA2_RUNTIME_DIR", m_dir.filePath("run"));
        env.insert("KELDA2_REGISTRY_ROOT", m_dir.filePath("registry"));
        env.insert("KELDA2_VIRTUALCAN_PORT", QString::number(m_port));
        process.setProcessEnvironment(env);
        process.start(CALVO_CLI, args);
        CliRun run;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(1000);
            run.err = "calvo-cli did not finish in time";
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The configuration as the module must hold it after a transmission.
    static void AsSentTo(TSymbolsObject& symbols, int moduleNo) {
        TDetectNode node;
        node.SetModulNO(QString::number(moduleNo));
        symbols.SetTransmission(nullptr, nullptr);
        symbols.SendConfig(&node); // sets the configuration number and the enabled flags
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    testsupport::SimProcess sim{CALVO_MODULE_SIM};

  private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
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

TEST_F(ModuleCommands, TimingAndBadOptions) {
    StartSim({"--modules", "1"});
    const CliRun timed = Cli({"transmit", "--module", "1", "--timing"});
    ASSERT_EQ(timed.exitCode, 0) << qPrintable(timed.err);
    EXPECT_TRUE(QRegularExpression("^\\d+ ms\\n$").match(timed.out).hasMatch())
        << qPrintable(timed.out);

    const std::pair<QStringList, const char*> bad[] = {
        {{"transmit"}, "--module"},
        {{"transmit", "--module", "1", "--target-bitrate", "0x10000"}, "--target-bitrate"},
        {{"detect", "--hardware", "17"}, "--hardware"},
        {{"detect", "--family", "nosuch"}, "not installed"},
        {{"transmit", "--module", "1", "--dbc", "/nonexistent.dbc"}, "nonexistent"},
        {{"detect", "--detect-time", "0"}, "--detect-time"},
        {{"transmit", "--module", "1", "--detect-time", "soon"}, "--detect-time"},
    };
    for (const auto& [args, part] : bad) {
        const CliRun run = Cli(args);
        EXPECT_NE(run.exitCode, 0) << qPrintable(args.join(' '));
        EXPECT_TRUE(run.err.contains(part)) << qPrintable(args.join(' ') + ": " + run.err);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
