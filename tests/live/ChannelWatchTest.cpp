// The channels of a configuration as the module holds them, and what the
// watch makes of the frames that come (and stop coming).

#include "live/ChannelWatch.h"
#include "config/SymbolsObject.h"
#include "live/ConfigChannels.h"
#include "live/CsvExport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(channels[0].nPeriodMs, 300);
}

TEST(ConfigChannels, DecimalsFollowTheScale) {
    EXPECT_EQ(live::DecimalsFor(1.0), 0);
    EXPECT_EQ(live::DecimalsFor(6554 / 65536.0), 1);
    EXPECT_EQ(live::DecimalsFor(0.05), 2);
    EXPECT_EQ(live::DecimalsFor(-0.5), 1);
    EXPECT_EQ(live::DecimalsFor(0.0), 0);
}

class Watch : public ::testing::Test {
  protected:
    Watch() : watch(live::ChannelsOf(symbols), 1000) {}
    void Send(uint32_t id, int64_t ms, int16_t first = 0, bool extended = false, int dlc = 8) {
        const uint8_t data[8] = {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8)};
        watch.Feed(id, extended, false, dlc, data, ms);
    }
    TSymbolsObject symbols{3, 4, 1, 8};
    live::ChannelWatch watch;
};

TEST_F(Watch, AChannelFallsSilentAfterThreeMissedPeriods) {
    // Nothing yet: silent once three periods (300 ms each) have passed.
    EXPECT_TRUE(watch.SilentChannels(1900).empty());
    EXPECT_EQ(watch.SilentChannels(1901).size(), 12u);

    Send(0x100, 2000, -5);
    Send(0x101, 2000);
    Send(0x102, 2000);
    EXPECT_TRUE(watch.SilentChannels(2900).empty());
    EXPECT_EQ(watch.State(0).dValue, -5);
    EXPECT_EQ(watch.AgeMs(0, 2250), 250);

    Send(0x100, 2300, 7);
    Send(0x102, 2300);
    EXPECT_EQ(watch.SilentChannels(3000), (std::vector<size_t>{4, 5, 6, 7})); // 3A..4B
    EXPECT_EQ(watch.State(0).dValue, 7);
    EXPECT_EQ(watch.State(0).nCount, 2u);
}

TEST_F(Watch, OnlyItsOwnMessagesFeedAChannel) {
    Send(0x100, 1100, 1, true); // 29-bit frame with the same number
    Send(0x7E7, 1100, 1);
    Send(0x100, 1100, 1, false, 1); // too short for any of its signals
    EXPECT_FALSE(watch.State(0).fSeen);
    EXPECT_TRUE(watch.History().empty());

    // Two bytes carry 1A, not 1B.
    Send(0x100, 1200, 3, false, 2);
    EXPECT_TRUE(watch.State(0).fSeen);
    EXPECT_FALSE(watch.State(1).fSeen);
    ASSERT_EQ(watch.History().size(), 1u);
}

TEST_F(Watch, TraceKeepsOnePointPer100MsForAMinute) {
    for (int64_t ms = 1000; ms <= 71000; ms += 10)
        Send(0x100, ms, static_cast<int16_t>(ms / 10));
    watch.Trim(71000);
    const auto& trace = watch.Trace(0);
    ASSERT_FALSE(trace.empty());
    EXPECT_GE(trace.front().nTimeMs, 11000);
    EXPECT_EQ(trace.back().nTimeMs, 71000);
    EXPECT_LE(trace.size(), 601u);
    EXPECT_GE(trace.size(), 599u);
    // The newest value of a step stands for it.
    EXPECT_EQ(trace[trace.size() - 2].dValue, 7099);
}

TEST(WatchHistory, KeepsTheNewestValuesWhenFull) {
    TSymbolsObject symbols(3, 4, 1, 8);
    live::ChannelWatch watch(live::ChannelsOf(symbols), 0, 6);
    const uint8_t data[8] = {};
    watch.Feed(0x100, false, false, 8, data, 10);
    watch.Feed(0x101, false, false, 8, data, 20);
    EXPECT_EQ(watch.History().size(), 6u);
    EXPECT_EQ(watch.DroppedFromHistory(), 2u);
    EXPECT_EQ(watch.History().front().nChannel, 2u);
    EXPECT_EQ(watch.History().back().nTimeMs, 20);
}

TEST(WatchCsv, WritesEveryValueWithTheChannelsResolution) {
    TSymbolsObject symbols(3, 4, 1, 8);
    symbols.Variable(0, 0).dScale = 0.1;
    symbols.Variable(0, 0).sUnit = "degC";
    symbols.Variable(0, 1).sName = "Oven, top";
    live::ChannelWatch watch(live::ChannelsOf(symbols), 5000);
    const uint8_t data[8] = {0xEB, 0x00, 0xFF, 0xFF};
    watch.Feed(0x100, false, false, 8, data, 6250);

    QTemporaryDir dir;
    const QString path = dir.filePath("values.csv");
    QString error;
    ASSERT_TRUE(live::WriteCsv(path, watch, error)) << qPrintable(error);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "time_s,channel,signal,value,unit");
    EXPECT_EQ(lines[1], "1.250,1A,Temperature1A,23.5,degC");
    EXPECT_EQ(lines[2], "1.250,1B,\"Oven, top\",-1,");

    EXPECT_FALSE(live::WriteCsv(dir.filePath("missing/values.csv"), watch, error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
