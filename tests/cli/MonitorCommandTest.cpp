// calvo-cli monitor against calvo-module-sim on a private virtual bus, each
// in its own process: values of every channel, silent channels, 29-bit
// identifiers.

#include "CliOnPrivateBus.h"

#include "config/SymbolsObject.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

class MonitorCommand : public CliOnPrivateBus {
  protected:
    // The channel column of every value line.
    static QSet<QString> Channels(const QString& out, QChar separator, int column) {
        // Empty lines are dropped and a set keeps each channel once, so tests compare which
        // channels appeared, not how often or in what order.
        QSet<QString> channels;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
            channels.insert(line.section(separator, column, column));
        return channels;
    }
};

// The twelve channels the default configuration sends: eight named with a letter and four with a
// number alone.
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
    // The first value line has five tab fields, the channel in field 1 and a number in field 3.
    const QStringList first = run.out.section('\n', 0, 0).split('\t');
    ASSERT_EQ(first.size(), 5) << qPrintable(run.out.left(200));
    bool isNumber = false;
    first[3].toDouble(&isNumber);
    EXPECT_TRUE(isNumber) << qPrintable(first[3]);

    const CliRun csv = Cli({"monitor", "--duration", "1", "--csv"});
    EXPECT_EQ(csv.exitCode, 0) << qPrintable(csv.err);
    ASSERT_TRUE(csv.out.startsWith("time_s,channel,signal,value,unit,time\n"))
        << qPrintable(csv.out.left(200));
    // section('\n', 1) skips the header row, which would otherwise add "channel" to the set.
    EXPECT_EQ(Channels(csv.out.section('\n', 1), ',', 1), kAllChannels);
    // The absolute time of each value, ISO 8601.
    const QString iso = csv.out.section('\n', 1, 1).section(',', 5);
    EXPECT_TRUE(QDateTime::fromString(iso, Qt::ISODateWithMs).isValid()) << qPrintable(iso);

    const CliRun wide = Cli({"monitor", "--duration", "1", "--csv-form", "wide"});
    EXPECT_EQ(wide.exitCode, 0) << qPrintable(wide.err);
    const QStringList rows = wide.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 2) << qPrintable(wide.out);
    EXPECT_TRUE(rows[0].startsWith("time_s,time,1A (Temperature1A),1B (Temperature1B),"))
        << qPrintable(rows[0]);
    // Wide form has time_s, time and one column per channel: 2 + 12 = 14 columns, so 13 commas in
    // the header and in every row.
    EXPECT_EQ(rows[0].count(','), 13);
    for (const QString& row : rows.mid(1)) {
        EXPECT_EQ(row.count(','), 13) << qPrintable(row);
        EXPECT_TRUE(QDateTime::fromString(row.section(',', 1, 1), Qt::ISODateWithMs).isValid())
            << qPrintable(row);
    }
}

// With nothing on the bus, no duration is short enough to pass.
TEST_F(MonitorCommand, NoModuleFailsWhateverTheDuration) {
    // Even 0.05 s fails: no simulator runs here, so every channel is reported never received.
    for (const char* duration : {"0.05", "0.5", "0.8"}) {
        const CliRun run = Cli({"monitor", "--duration", duration});
        EXPECT_EQ(run.exitCode, 1) << duration << "\n" << qPrintable(run.err);
        EXPECT_FALSE(run.err.contains("All 12 channel(s) received.")) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains("1A (Temperature1A): never received")) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains("0 of 12 channel(s) received")) << qPrintable(run.err);
    }
}

// The module stops for 2.5 s in the middle of the run and comes back: the
// run fails and tells when the values stayed away and for how long.
TEST_F(MonitorCommand, AnOutageInTheMiddleFailsAndIsReportedWithItsTime) {
    StartSim({"--modules", "1"});
    ASSERT_EQ(Cli({"transmit", "--module", "1"}).exitCode, 0);
    // Monitor runs 7 s in the background while the simulator is paused under it.
    const std::unique_ptr<QProcess> monitor = StartCli({"monitor", "--duration", "7"});
    ASSERT_TRUE(monitor->waitForStarted(10000));
    // Values flow before the outage.
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    // Wait for 24 lines, twice the channel count, before the pause, bounded by 20 s and by monitor
    // exiting early.
    while (clock.elapsed() < 20000 && out.count('\n') < 24 &&
           monitor->state() == QProcess::Running) {
        monitor->waitForReadyRead(100);
        out += monitor->readAllStandardOutput();
    }
    ASSERT_GE(out.count('\n'), 24) << out.constData();
    const qint64 pid = sim.Process().processId();
    // SIGSTOP freezes the simulator without ending it, so values stop for the 2.5 s and resume at
    // SIGCONT with the module's state unchanged.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    QThread::msleep(2500);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
    ASSERT_TRUE(monitor->waitForFinished(30000));
    out += monitor->readAllStandardOutput();
    const QString err = QString::fromUtf8(monitor->readAllStandardError());
    EXPECT_EQ(monitor->exitCode(), 1) << qPrintable(err);
    EXPECT_FALSE(err.contains("All 12 channel(s) received.")) << qPrintable(err);
    // Only the part after the summary heading is searched here; the part before it is checked at
    // the end.
    const QString ended = err.section("Silences during the run:", 1);
    ASSERT_FALSE(ended.isEmpty()) << qPrintable(err);
    // "  1A (Temperature1A): no value for 2.7 s, from 1.6 s (...) to 4.3 s (...)"
    const QRegularExpression line(
        "1A \\(Temperature1A\\): no value for ([0-9.]+) s, from ([0-9.]+) s \\([0-9:.]+\\) to "
        "([0-9.]+) s");
    // The stop is the long one (a busy machine may add short ones).
    QRegularExpressionMatch match;
    // Capture 1 is the length; a later match replaces the kept one only when it is longer.
    for (auto it = line.globalMatch(ended); it.hasNext();) {
        const QRegularExpressionMatch next = it.next();
        if (!match.hasMatch() || next.captured(1).toDouble() > match.captured(1).toDouble())
            match = next;
    }
    ASSERT_TRUE(match.hasMatch()) << qPrintable(err);
    const double length = match.captured(1).toDouble();
    const double from = match.captured(2).toDouble();
    // The gap runs from 1A's last value before the pause to its first after, so it can exceed the
    // 2.5 s but must stay below the 7 s run.
    EXPECT_GE(length, 2.0);
    EXPECT_LT(length, 7.0);
    EXPECT_GT(from, 0.0);
    // The end minus the start must equal the length within 2 ms of rounding, as 4.3 - 1.6 = 2.7 in
    // the sample line.
    EXPECT_NEAR(match.captured(3).toDouble() - from, length, 0.002);
    // Values came again after it.
    const double lastValueAt = out.trimmed().split('\n').last().split('\t').first().toDouble();
    EXPECT_GE(lastValueAt, match.captured(3).toDouble()) << out.right(200).constData();
    // It was told when it began, too.
    EXPECT_TRUE(err.section("Silences during the run:", 0, 0)
                    .contains(QRegularExpression("1A \\(Temperature1A\\): no value for [0-9.]+ s, "
                                                 "since ")))
        << qPrintable(err);
}

TEST_F(MonitorCommand, ChannelsWhoseMessageStopsAreReportedSilent) {
    // The simulator's message 0x101 stops partway; its four channels 3A to 4B must be listed
    // silent and the others must not.
    StartSim({"--modules", "1", "--stop-message", "0x101:1500"});
    ASSERT_EQ(Cli({"transmit", "--module", "1"}).exitCode, 0);
    const CliRun run = Cli({"monitor", "--duration", "4"});
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
    const QString silent = run.err.section("Silent channels:", 1);
    for (const char* channel :
         {"3A (Temperature3A)", "3B (Temperature3B)", "4A (Temperature4A)", "4B (Temperature4B)"})
        EXPECT_TRUE(silent.contains(channel)) << channel << "\n" << qPrintable(run.err);
    // The " (" after each name keeps "1" from matching inside "1A".
    for (const char* channel : {"1A (", "2B (", "1 (", "4 ("})
        EXPECT_FALSE(silent.contains(channel)) << channel << "\n" << qPrintable(run.err);
    // Channels that were not stopped still reach stdout.
    EXPECT_TRUE(Channels(run.out, '\t', 1).contains("1A"));
}

TEST_F(MonitorCommand, TwentyNineBitMessagesFromASavedConfiguration) {
    TSymbolsObject symbols(3, 4, 1, 8);
    for (int i = 0; i < 3; ++i) {
        symbols.Symbol(i).fExtended = true;
        // All three messages get 29-bit identifiers, 0x18FF0100 to 0x18FF0102, before message 2 is
        // set to 0x100 below.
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
    // The file keeps the second message's channels switched off: the module
    // doesn't send them and monitor doesn't wait for them.
    const CliRun run = Cli({"monitor", "--duration", "1.5", "--dbc", file});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    QSet<QString> enabled = kAllChannels;
    for (const char* channel : {"3A", "3B", "4A", "4B"})
        enabled.remove(channel);
    // Exactly the eight enabled channels appear, none of the disabled ones.
    EXPECT_EQ(Channels(run.out, '\t', 1), enabled);
}

TEST_F(MonitorCommand, RefusesBadOptions) {
    // Each of these is an option error: exit 2 and a message that starts with the command's
    // prefix.
    for (const QStringList& args :
         {QStringList{"monitor", "--duration", "0"}, QStringList{"monitor", "--duration", "soon"},
          QStringList{"monitor", "extra"}, QStringList{"monitor", "--csv-form", "tall"}}) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << qPrintable(args.join(' '));
        EXPECT_TRUE(run.err.startsWith("calvo-cli monitor: ")) << qPrintable(run.err);
    }
    // A missing DBC file passes the option check and fails the run, exit 1.
    const CliRun missing = Cli({"monitor", "--dbc", Path("none.dbc")});
    EXPECT_EQ(missing.exitCode, 1);
}

} // namespace

int main(int argc, char** argv) {
    // Qt gets its application object before Google Test parses the remaining arguments.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
