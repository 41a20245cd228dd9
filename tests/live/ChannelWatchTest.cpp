// The channels of a configuration as the module holds them, and what the
// watch makes of the frames that come (and stop coming).

#include "live/ChannelWatch.h"
#include "config/SymbolsObject.h"
#include "live/ConfigChannels.h"
#include "live/CsvExport.h"
#include "live/ValueText.h"
#include "live/WatchReport.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The local time ISO 8601 gives the value's moment, with its offset.
QString Iso(const QDateTime& wallAtStart, int64_t sinceStartMs) {
    // The moment is the start's wall time plus the milliseconds since the start, moved into the
    // machine's local zone, so the expected text matches whatever zone the test runs in.
    const QDateTime local = wallAtStart.addMSecs(sinceStartMs).toLocalTime();
    const int offset = local.offsetFromUtc();
    // The offset in seconds becomes ±HH:MM, or Z when it is zero: 7200 gives "+02:00", and -16200
    // gives "-04:30" because 16200 / 3600 = 4 and 16200 % 3600 / 60 = 30.
    return local.toString("yyyy-MM-ddTHH:mm:ss.zzz") +
           (offset == 0 ? QString("Z")
                        : QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+',
                                            std::abs(offset) / 3600, std::abs(offset) % 3600 / 60));
}

// With 1B disabled, eleven of the twelve channels remain, and every later index sits one below the
// variable's place: channels[1] is variable (0,2), channels[2] is (0,3), channels[3] is (1,0), and
// channels[10] is the last variable of symbol 2.
TEST(ConfigChannels, TakesEnabledChannelsAsTheModuleApplysThem) {
    TSymbolsObject symbols(3, 4, 1, 8);
    symbols.Variable(0, 1).fEnabled = false;
    symbols.Variable(0, 2).nDataFormat = 1;
    symbols.Variable(0, 2).nStart = 8; // stored form of DBC start bit 15
    symbols.Variable(0, 3).dScale = 0.1;
    symbols.Variable(0, 3).dOffset = 2.5;
    symbols.Variable(1, 0).nDataType = 0;
    symbols.Symbol(2).fExtended = true;
    symbols.Symbol(2).nCanID = 0x18FF0102;
    symbols.Symbol(2).nPeriod = 50;

    const live::WatchedChannels channels = live::ChannelsOf(symbols);
    ASSERT_EQ(channels.size(), 11u);
    EXPECT_EQ(channels[0].Title(), "1A (Temperature1A)");
    EXPECT_EQ(channels[1].sNo, "2A");
    EXPECT_TRUE(channels[1].layout.fMotorola);
    EXPECT_EQ(channels[1].layout.nBitPos, 15);
    // The records carry scale × 65536 and the offset as integers.
    EXPECT_EQ(channels[2].layout.dScale, 6554 / 65536.0);
    EXPECT_EQ(channels[2].layout.dOffset, 2.0);
    EXPECT_FALSE(channels[3].layout.fSigned);
    EXPECT_EQ(channels[10].nCanID, 0x18FF0102u);
    EXPECT_TRUE(channels[10].fExtended);
    EXPECT_EQ(channels[10].nPeriodMs, 50);
    // A symbol whose period was left alone keeps 300 ms.
    EXPECT_EQ(channels[0].nPeriodMs, 300);
}

TEST(ConfigChannels, DecimalsFollowTheScale) {
    // The decimals follow the scale's magnitude: 0.1000061 gives one, 0.05 gives two, and -0.5
    // gives one just as 0.5 would. A zero scale gives none.
    EXPECT_EQ(live::DecimalsFor(1.0), 0);
    EXPECT_EQ(live::DecimalsFor(6554 / 65536.0), 1);
    EXPECT_EQ(live::DecimalsFor(0.05), 2);
    EXPECT_EQ(live::DecimalsFor(-0.5), 1);
    EXPECT_EQ(live::DecimalsFor(0.0), 0);
}

class Watch : public ::testing::Test {
  protected:
    // The initializer builds the watch from symbols, which works only because symbols is declared
    // above watch and so is constructed first. 1000 is the start that the silence checks count
    // from.
    Watch() : watch(live::ChannelsOf(symbols), 1000) {}
    void Send(uint32_t id, int64_t ms, int16_t first = 0, bool extended = false, int dlc = 8) {
        // The value goes little-endian into bytes 0 and 1, where 1A is read; the other six bytes
        // stay zero.
        const uint8_t data[8] = {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8)};
        watch.Feed(id, extended, false, dlc, data, ms);
    }
    TSymbolsObject symbols{3, 4, 1, 8};
    live::ChannelWatch watch;
};

TEST_F(Watch, AChannelFallsSilentAfterThreeMissedPeriods) {
    // Nothing yet: silent once three periods (300 ms each) have passed.
    EXPECT_TRUE(watch.SilentChannels(1900).empty());
    // The start at 1000 plus three periods of 300 ms gives 1900, and a channel is silent only
    // after that moment. So 1900 gives no silent channel and 1901 gives all twelve.
    EXPECT_EQ(watch.SilentChannels(1901).size(), 12u);

    Send(0x100, 2000, -5);
    Send(0x101, 2000);
    Send(0x102, 2000);
    // 2900 is exactly 2000 + 900, so the channels are not yet silent.
    EXPECT_TRUE(watch.SilentChannels(2900).empty());
    EXPECT_EQ(watch.State(0).dValue, -5);
    EXPECT_EQ(watch.AgeMs(0, 2250), 250);

    Send(0x100, 2300, 7);
    Send(0x102, 2300);
    // 0x101 feeds channels 4..7 and was last seen at 2000; 3000 − 2000 = 1000 exceeds 900.
    // Channels 0..3 and 8..11 were fed again at 2300.
    EXPECT_EQ(watch.SilentChannels(3000), (std::vector<size_t>{4, 5, 6, 7})); // 3A..4B
    EXPECT_EQ(watch.State(0).dValue, 7);
    EXPECT_EQ(watch.State(0).nCount, 2u);
}

TEST_F(Watch, OnlyItsOwnMessagesFeedAChannel) {
    // The watch must ignore each of these three frames: an identifier matches only with the same
    // frame kind, 0x7E7 belongs to no channel, and one byte cannot hold a 16-bit signal.
    Send(0x100, 1100, 1, true); // 29-bit frame with the same number
    Send(0x7E7, 1100, 1);
    Send(0x100, 1100, 1, false, 1); // too short for any of its signals
    EXPECT_FALSE(watch.State(0).fSeen);
    EXPECT_TRUE(watch.History().empty());

    // Two bytes carry 1A, not 1B.
    Send(0x100, 1200, 3, false, 2);
    // With two data bytes, only the signal in bytes 0..1 is fed, and only that one value reaches
    // the history.
    EXPECT_TRUE(watch.State(0).fSeen);
    EXPECT_FALSE(watch.State(1).fSeen);
    ASSERT_EQ(watch.History().size(), 1u);
}

TEST_F(Watch, TraceKeepsOnePointPer100MsForTenMinutesAndOnePerSecondForAll) {
    for (int64_t ms = 1000; ms <= 661000; ms += 10)
        Send(0x100, ms, static_cast<int16_t>(ms / 10));
    // Trimming at 661000 keeps the last 600000 ms of the fine trace, so the trace starts at or
    // after 61000.
    watch.Trim(661000);
    const auto& trace = watch.Trace(0);
    ASSERT_FALSE(trace.empty());
    EXPECT_GE(trace.front().nTimeMs, 61000);
    EXPECT_EQ(trace.back().nTimeMs, 661000);
    // 600000 ms at one point per 100 ms is about 6000 points; the bounds allow one either way for
    // where the step edges fall.
    EXPECT_LE(trace.size(), 6001u);
    EXPECT_GE(trace.size(), 5999u);
    // The newest value of a step stands for it.
    EXPECT_EQ(trace[trace.size() - 2].dValue, static_cast<int16_t>(66099));
    const auto& coarse = watch.CoarseTrace(0);
    // The coarse trace keeps the newest value of each second. The first second, 1000..1990, is
    // stood for by 1990, and 1000..661000 covers 661 such seconds.
    EXPECT_EQ(coarse.front().nTimeMs, 1990);
    EXPECT_EQ(coarse.size(), 661u);
}

TEST(WatchHistory, KeepsTheNewestValuesWhenFull) {
    TSymbolsObject symbols(3, 4, 1, 8);
    // The third argument bounds the history to six values.
    live::ChannelWatch watch(live::ChannelsOf(symbols), 0, 6);
    const uint8_t data[8] = {};
    watch.Feed(0x100, false, false, 8, data, 10);
    watch.Feed(0x101, false, false, 8, data, 20);
    EXPECT_EQ(watch.History().size(), 6u);
    // Each frame of 0x100 and 0x101 adds four values, eight in all. The two oldest, channels 0 and
    // 1 at 10 ms, are dropped, so the front is channel 2.
    EXPECT_EQ(watch.DroppedFromHistory(), 2u);
    EXPECT_EQ(watch.History().front().nChannel, 2u);
    EXPECT_EQ(watch.History().back().nTimeMs, 20);
}

struct ExactCase {
    double scale;
    int16_t raw;
    const char* text;
};

// What the module sends at scales whose steps are finer than the decimals a
// rounded display would give.
TEST(ValueText, ShowsAndExportsEveryValueExactlyAsDecoded) {
    // Every scale here is a binary fraction, so raw × scale is exact in a double and has a finite
    // decimal form: 13 × 1.5 = 19.5, and 1 × 1/65536 = 0.0000152587890625.
    const ExactCase cases[] = {
        {1.5, 13, "19.5"},
        {1.5, 119, "178.5"},
        {1.5, -7, "-10.5"},
        {0.25, 673, "168.25"},
        {0.25, -1, "-0.25"},
        {1 / 65536.0, 1, "0.0000152587890625"},
        {1 / 65536.0, -3, "-0.0000457763671875"},
        {1 / 65536.0, 12345, "0.1883697509765625"},
    };
    for (const ExactCase& c : cases) {
        TSymbolsObject symbols(3, 4, 1, 8);
        symbols.Variable(0, 0).dScale = c.scale;
        live::ChannelWatch watch(live::ChannelsOf(symbols), 0);
        const uint8_t data[8] = {static_cast<uint8_t>(c.raw), static_cast<uint8_t>(c.raw >> 8)};
        watch.Feed(0x100, false, false, 8, data, 10);
        const double value = watch.State(0).dValue;
        // Channel 0 decodes bytes 0..1 as a signed 16-bit value times the scale; with the default
        // offset the result equals raw × scale exactly.
        ASSERT_EQ(value, c.raw * c.scale) << c.text;
        EXPECT_EQ(live::ValueText(value), c.text);
        // The text must read back to the same double, so rounding may drop no digit.
        EXPECT_EQ(live::ValueText(value).toDouble(), value) << c.text;
        // In the window: the user's decimal separator, still every digit.
        const QLocale german(QLocale::German, QLocale::Germany);
        // With the German locale a comma replaces the point, and the text must still parse back to
        // the very same value.
        EXPECT_EQ(live::ValueText(value, german), QString(c.text).replace('.', ','));
        EXPECT_EQ(german.toDouble(live::ValueText(value, german)), value) << c.text;

        // And in both forms of the CSV file.
        for (live::CsvForm form : {live::CsvForm::Long, live::CsvForm::Wide}) {
            // The format gets start 0 and the current time, because only the value field is
            // checked here.
            live::CsvFormat format(watch.Channels(), form, 0, QDateTime::currentDateTime());
            QByteArray lines;
            format.Add(watch.History().front(), lines);
            format.Finish(lines);
            const QList<QByteArray> fields = lines.trimmed().split(',');
            ASSERT_GE(fields.size(), 4) << lines.constData();
            // In the long form the value is the fourth field (time_s, channel, signal, value); in
            // the wide form it is the third (time_s, time, then the first channel).
            EXPECT_EQ(fields[form == live::CsvForm::Long ? 3 : 2], c.text) << lines.constData();
        }
    }
    // Large values are not cut short or written with an exponent.
    EXPECT_EQ(live::ValueText(123456789.125), "123456789.125");
    // The English locale parses 1e20, so the literal means the same on every machine; the output
    // must spell out all 21 digits.
    EXPECT_EQ(live::ValueText(QLocale(QLocale::English).toDouble("1e20")), "100000000000000000000");
}

class Silences : public ::testing::Test {
  protected:
    // 1A..2B (0x100) every 300 ms from 1000 ms, with a gap from 2200 to
    // 5200; 3A..4B (0x101) never; 1..4 (0x102) every 300 ms until 2800.
    void SetUp() override {
        // The loop visits 1000, 1300, … 7000. 0x100 goes out at 1000..2200 and 5200..7000, twelve
        // frames carrying 10, 13, … 22, 52, … 70. 0x102 goes out at 1000..2800, seven frames.
        for (int64_t ms = 1000; ms <= 7000; ms += 300) {
            if (ms <= 2200 || ms >= 5200)
                Send(0x100, ms, static_cast<int16_t>(ms / 100));
            if (ms <= 2800)
                Send(0x102, ms, 1);
        }
    }
    void Send(uint32_t id, int64_t ms, int16_t value) {
        const uint8_t data[8] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        watch.Feed(id, false, false, 8, data, ms);
    }
    TSymbolsObject symbols{3, 4, 1, 8};
    live::ChannelWatch watch{live::ChannelsOf(symbols), 1000};
};

TEST_F(Silences, AreToldWithWhenAndHowLongWhereverTheyFall) {
    // 0x101 is never sent, so channels 4..7 never get a value.
    EXPECT_EQ(watch.NeverReceived(), (std::vector<size_t>{4, 5, 6, 7}));
    // At 7000 the reference temperatures have been away since 2800.
    const std::vector<live::Silence> silences = watch.Silences(7000);
    // There are eight silences: one ended gap for each of channels 0..3 and one still running for
    // each of channels 8..11. The never-received channels 4..7 are not among them.
    ASSERT_EQ(silences.size(), 8u);
    for (uint32_t channel = 0; channel < 4; ++channel) {
        const live::Silence& s = silences[channel];
        EXPECT_EQ(s.nChannel, channel);
        EXPECT_EQ(s.nFromMs, 2200);
        EXPECT_EQ(s.nToMs, 5200);
        EXPECT_TRUE(s.fEnded);
        EXPECT_EQ(watch.SilenceCount(channel), 1u);
    }
    for (uint32_t i = 4; i < 8; ++i) {
        // Silences come ordered by channel, so index 4 is channel 8.
        EXPECT_EQ(silences[i].nChannel, i + 4);
        EXPECT_EQ(silences[i].nFromMs, 2800);
        EXPECT_EQ(silences[i].nToMs, 7000);
        EXPECT_FALSE(silences[i].fEnded);
    }
    // Three cycle times are not yet a silence.
    live::Silence current{};
    EXPECT_FALSE(watch.CurrentSilence(8, 3700, current));
    // Channel 8's last value came at 2800. 2800 + 3 × 300 = 3700 is not yet past three periods,
    // but 3701 is.
    EXPECT_TRUE(watch.CurrentSilence(8, 3701, current));

    const QDateTime wall(QDate(2026, 5, 4), QTime(10, 0));
    // Times count from the watch's start at 1000, so 2200 becomes 1.200 s and 5200 becomes 4.200
    // s; the wall clock adds them to 10:00.
    EXPECT_EQ(live::SilenceText(watch, silences[0], wall),
              "1A (Temperature1A): no value for 3.000 s, from 1.200 s (10:00:01.200) to 4.200 s "
              "(10:00:04.200); cycle time 300 ms");
    // A silence still running gives only its start and its length so far, 7000 − 2800 = 4200 ms.
    EXPECT_EQ(live::SilenceText(watch, silences[4], wall),
              "1 (RefTemperature1): no value for 4.200 s, since 1.800 s (10:00:01.800); cycle time "
              "300 ms");
    EXPECT_EQ(live::NeverReceivedText(watch, 4),
              "3A (Temperature3A): never received (cycle time 300 ms)");
}

TEST_F(Silences, AGapIsAGapInThePlot) {
    for (const auto* trace : {&watch.Trace(0), &watch.CoarseTrace(0)}) {
        int gaps = 0;
        for (const live::TracePoint& p : *trace) {
            // No point of the fine or the coarse trace may fall inside the gap.
            EXPECT_FALSE(p.nTimeMs > 2200 && p.nTimeMs < 5200) << p.nTimeMs;
            if (p.fAfterGap) {
                ++gaps;
                // The coarse point's time is the newest in its second, so the check compares whole
                // seconds.
                EXPECT_EQ(p.nTimeMs / 1000, 5200 / 1000);
            }
        }
        EXPECT_EQ(gaps, 1);
    }
    // Channel 8 stopped and never came back, so no point of its trace follows a gap.
    for (const live::TracePoint& p : watch.Trace(8))
        EXPECT_FALSE(p.fAfterGap) << p.nTimeMs;
}

TEST_F(Silences, StatisticsAndTheMeasuredCycleTimeLeaveTheGapOut) {
    const live::ChannelState& state = watch.State(0);
    // The twelve values before and after the gap are counted. The 3000 ms interval across the gap
    // is not taken as a cycle, so the measured cycle stays 300.
    EXPECT_EQ(state.stats.nValues, 12u);
    EXPECT_EQ(state.stats.dMin, 10);
    EXPECT_EQ(state.stats.dMax, 70);
    EXPECT_DOUBLE_EQ(state.stats.Mean(),
                     (10 + 13 + 16 + 19 + 22 + 52 + 55 + 58 + 61 + 64 + 67 + 70) / 12.0);
    EXPECT_EQ(state.stats.CycleMs(), 300.0);
    EXPECT_FALSE(watch.CycleOff(0));
    // A channel without values has no measured cycle, reported as -1, and is never called off.
    EXPECT_EQ(watch.State(4).stats.CycleMs(), -1.0);
    EXPECT_FALSE(watch.CycleOff(4));

    // Sent every 200 ms from now on: a third off once the old ones are reset.
    watch.ResetStatistics();
    EXPECT_EQ(watch.State(0).stats.nValues, 0u);
    // Resetting clears the statistics but not the frame count.
    EXPECT_EQ(watch.State(0).nCount, 12u);
    for (int64_t ms = 7200; ms <= 9000; ms += 200)
        Send(0x100, ms, 5);
    // 7200..9000 in steps of 200 gives ten frames. The cycle measured from them is 200 ms, a third
    // below the configured 300, and CycleOff reports that.
    EXPECT_EQ(watch.State(0).stats.CycleMs(), 200.0);
    EXPECT_EQ(watch.State(0).stats.dMin, 5);
    EXPECT_TRUE(watch.CycleOff(0));
}

TEST(WatchCsv, WritesEveryValueWithTheChannelsResolution) {
    TSymbolsObject symbols(3, 4, 1, 8);
    // A scale of 0.1 is carried as 6554/65536, so raw 0x00EB = 235 gives 235 × 6554 / 65536 =
    // 23.501434326171875.
    symbols.Variable(0, 0).dScale = 0.1;
    symbols.Variable(0, 0).sUnit = "degC";
    symbols.Variable(0, 1).sName = "Oven, top";
    live::ChannelWatch watch(live::ChannelsOf(symbols), 5000);
    // Bytes 2..3 are 0xFFFF, read as -1 for 1B; bytes 4..7 are zero, so 2A and 2B read 0.
    const uint8_t data[8] = {0xEB, 0x00, 0xFF, 0xFF};
    watch.Feed(0x100, false, false, 8, data, 6250);

    QTemporaryDir dir;
    const QString path = dir.filePath("values.csv");
    QString error;
    // The wall time carries a +2 h offset; Iso turns the expected time into the local zone.
    const QDateTime wall(QDate(2026, 5, 4), QTime(10, 0), Qt::OffsetFromUTC, 7200);
    ASSERT_TRUE(live::WriteCsv(path, watch, live::CsvForm::Long, wall, error)) << qPrintable(error);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    file.close();
    // The file holds a header and one line for each of the four channels of 0x100.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "time_s,channel,signal,value,unit,time");
    // 235 steps of 6554/65536, exactly.
    EXPECT_EQ(lines[1], "1.250,1A,Temperature1A,23.501434326171875,degC," + Iso(wall, 1250));
    // 1.250 is 6250 less the watch's start at 5000. A name with a comma is quoted, and a channel
    // without a unit leaves that field empty.
    EXPECT_EQ(lines[2], "1.250,1B,\"Oven, top\",-1,," + Iso(wall, 1250));

    ASSERT_TRUE(live::WriteCsv(path, watch, live::CsvForm::Wide, wall, error)) << qPrintable(error);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList wide = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    file.close();
    ASSERT_EQ(wide.size(), 2);
    // Each channel is named by its title, with its unit in brackets, and titles containing commas
    // are quoted.
    EXPECT_EQ(wide[0],
              "time_s,time,1A (Temperature1A) [degC],\"1B (Oven, top)\",2A "
              "(Temperature2A),2B (Temperature2B),3A (Temperature3A),3B (Temperature3B),4A "
              "(Temperature4A),4B (Temperature4B),1 (RefTemperature1),2 "
              "(RefTemperature2),3 (RefTemperature3),4 (RefTemperature4)");
    // The row lists all twelve channels; those never received, 3A onward, are empty.
    EXPECT_EQ(wide[1], "1.250," + Iso(wall, 1250) + ",23.501434326171875,-1,0,0,,,,,,,,");

    // A file in a directory that does not exist cannot be written, and the reason comes back in
    // error.
    EXPECT_FALSE(live::WriteCsv(dir.filePath("missing/values.csv"), watch, live::CsvForm::Long,
                                wall, error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
