// The raw view's record of the bus: the newest frame per identifier, its
// count and the time since the one before.

#include "live/FrameLog.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameLog, KeepsTheNewestFramePerIdentifierAndFormat) {
    live::FrameLog log;
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t b[3] = {9, 9, 9};
    log.Add(0x100, false, false, 8, a, 1000);
    log.Add(0x100, true, false, 3, b, 1100); // 29-bit, same number
    log.Add(0x100, false, false, 3, b, 1300);
    log.Add(0x7FF, false, true, 2, a, 1400); // remote: no data
    ASSERT_EQ(log.Frames().size(), 3u);
    const live::LoggedFrame& first = log.Frames()[0];
    EXPECT_EQ(first.nId, 0x100u);
    EXPECT_FALSE(first.fExtended);
    EXPECT_EQ(first.nDlc, 3);
    EXPECT_EQ(first.data[0], 9);
    EXPECT_EQ(first.data[3], 0); // nothing left over from the longer frame
    EXPECT_EQ(first.nCount, 2u);
    EXPECT_EQ(first.nIntervalMs, 300);
    EXPECT_TRUE(log.Frames()[1].fExtended);
    EXPECT_EQ(log.Frames()[1].nIntervalMs, -1);
    EXPECT_TRUE(log.Frames()[2].fRemote);
    EXPECT_EQ(log.Frames()[2].data[0], 0);
}

TEST(FrameLog, CountsButDoesNotKeepIdentifiersBeyondItsLimit) {
    live::FrameLog log;
    const uint8_t data[8] = {};
    for (uint32_t id = 0; id < live::FrameLog::kMaxIdentifiers + 10; ++id)
        log.Add(id, true, false, 8, data, id);
    EXPECT_EQ(log.Frames().size(), live::FrameLog::kMaxIdentifiers);
    EXPECT_EQ(log.NotKept(), 10u);
}

} // namespace
