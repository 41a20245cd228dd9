#include "common/TimeZoneOnce.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

struct ZoneCase {
    const char* tz; // nullptr: unset
    const char* expectedTz;
};

class TimeZoneOnceTest : public testing::TestWithParam<ZoneCase> {};

// The program must show the same local time as before: the setting only
// changes how often the zone is read, never which zone it is.
TEST_P(TimeZoneOnceTest, KeepsTheZoneTheUserHas) {
    const ZoneCase& c = GetParam();
    if (c.tz)
        qputenv("TZ", c.tz);
    else
        qunsetenv("TZ");
    const QByteArray zoneBefore = QTimeZone::systemTimeZoneId();
    const QDateTime probe = QDateTime::fromSecsSinceEpoch(1781000000, Qt::UTC);
    const int offsetBefore = probe.toLocalTime().offsetFromUtc();

    common::ReadTimeZoneOnce();

    EXPECT_EQ(qgetenv("TZ"), QByteArray(c.expectedTz));
    EXPECT_EQ(QTimeZone::systemTimeZoneId(), zoneBefore);
    EXPECT_EQ(probe.toLocalTime().offsetFromUtc(), offsetBefore);
}

INSTANTIATE_TEST_SUITE_P(Settings, TimeZoneOnceTest,
                         testing::Values(ZoneCase{nullptr, ":/etc/localtime"},
                                         ZoneCase{"Asia/Tokyo", "Asia/Tokyo"},
                                         ZoneCase{"UTC", "UTC"}));

} // namespace
