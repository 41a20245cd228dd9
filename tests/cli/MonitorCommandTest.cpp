// calvo-cli monitor against calvo-module-sim on a private virtual bus, each
// in its own process: values of every channel, silent channels, 29-bit
// identifiers.

#include "CliOnPrivateBus.h"

#include "config/SymbolsObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class MonitorCommand : public CliOnPrivateBus {
  protected:
    // The channel column of every value line.
    static QSet<QString> Channels(const QString& out, QChar separator, int column) {
        QSet<QString> channels;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
            channels.insert(line.section(separator, column, column));
        return channels;
    }
};

const QSet<QString> kAllChannels = {"1A", "1B", "2A", "2B", "3A", "3B",
                                    "4A", "4B", "1",  "2",  "3",  "4"};

TEST_F(MonitorCommand, EveryChannelOfTheTransmittedConfigurationArrives) {
    StartSim({"--modules", "1", "--seed", "5"});
    const CliRun transmit = Cli({"transmit", "--module", "1"});
    ASSERT_EQ(transmit.exitCode, 0) << qPrintable(transmit.err);

    const CliRun run = Cli({"monitor", "--duration", "1.5"});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("All 12 channel(s) received.")) << qPrintable(run.err);
    EXPECT_EQ(Channels(run.out, '\t', 1), kAllChannels);
    const QStringList first = run.out.section('\n', 0, 0).split('\t');
    ASSERT_EQ(first.size(), 5) << qPrintable(run.out.left(200));
    bool isNumber = false;
    first[3].toDouble(&isNumber);
    EXPECT_TRUE(isNumber) << qPrintable(first[3]);

    const CliRun csv = Cli({"monitor", "--duration", "1", "--csv"});
    EXPECT_EQ(csv.exitCode, 0) << qPrintable(csv.err);
    ASSERT_TRUE(csv.out.startsWith("time_s,channel,signal,value,unit\n"))
        << qPrintable(csv.out.left(200));
    EXPECT_EQ(Channels(csv.out.section('\n', 1), ',', 1), kAllChannels);
}

TEST_F(MonitorCommand, ChannelsWhoseMessageStopsAreReportedSilent) {
    StartSim({"--modules", "1", "--stop-message", "0x101:1500"});
    ASSERT_EQ(Cli({"transmit", "--module", "1"}).exitCode, 0);
    const CliRun run = Cli({"monitor", "--duration", "4"});
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
    const QString silent = run.err.section("Silent channels:", 1);
    for (const char* channel :
         {"3A (Temperature3A)", "3B (Temperature3B)", "4A (Temperature4A)", "4B (Temperature4B)"})
        EXPECT_TRUE(silent.contains(channel)) << channel << "\n" << qPrintable(run.err);
    for (const char* channel : {"1A (", "2B (", "1 (", "4 ("})
        EXPECT_FALSE(silent.contains(channel)) << channel << "\n" << qPrintable(run.err);
    EXPECT_TRUE(Channels(run.out, '\t', 1).contains("1A"));
}

TEST_F(MonitorCommand, TwentyNineBitMessagesFromASavedConfiguration) {
    TSymbolsObject symbols(3, 4, 1, 8);
    for (int i = 0; i < 3; ++i) {
        symbols.Symbol(i).fExtended = true;
        symbols.Symbol(i).nCanID = 0x18FF0100 + i;
    }
    symbols.Symbol(2).nCanID = 0x100; // 29-bit, same number as the default 11-bit message
    for (int j = 0; j < 4; ++j)
        symbols.Variable(1, j).fEnabled = false;
    QString file = Path("extended.dbc");
    QString error;
    ASSERT_TRUE(symbols.SaveToFile(file, error)) << qPrintable(error);

    StartSim({"--modules", "1"});
    const CliRun transmit = Cli({"transmit", "--module", "1", "--dbc", file});
    ASSERT_EQ(transmit.exitCode, 0) << qPrintable(transmit.err);
    // The file reopens with every channel enabled, as saved files do: the module
    // holds them all.
    const CliRun run = Cli({"monitor", "--duration", "1.5", "--dbc", file});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_EQ(Channels(run.out, '\t', 1), kAllChannels);
}

TEST_F(MonitorCommand, RefusesBadOptions) {
    for (const QStringList& args :
         {QStringList{"monitor", "--duration", "0"}, QStringList{"monitor", "--duration", "soon"},
          QStringList{"monitor", "extra"}}) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << qPrintable(args.join(' '));
        EXPECT_TRUE(run.err.startsWith("calvo-cli monitor: ")) << qPrintable(run.err);
    }
    const CliRun missing = Cli({"monitor", "--dbc", Path("none.dbc")});
    EXPECT_EQ(missing.exitCode, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
