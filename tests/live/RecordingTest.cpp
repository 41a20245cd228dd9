// Values recorded into a CSV file while they come, what a full disk leaves
// behind, and the runs a silence cuts a curve into.

#include "config/SymbolsObject.h"
#include "live/ChannelWatch.h"
#include "live/ConfigChannels.h"
#include "live/CsvRecording.h"
#include "live/PlotSegments.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

struct Fed {
    TSymbolsObject symbols{3, 4, 1, 8};
    live::ChannelWatch watch{live::ChannelsOf(symbols), 0, 0};
    void Send(uint32_t id, int64_t ms, int16_t value) {
        const uint8_t data[8] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        watch.Feed(id, false, false, 8, data, ms);
    }
};

QStringList Lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

TEST(CsvRecording, WritesEveryValueWhileTheyComeInEitherForm) {
    QTemporaryDir dir;
    for (live::CsvForm form : {live::CsvForm::Long, live::CsvForm::Wide}) {
        Fed fed;
        const QString path = dir.filePath(form == live::CsvForm::Long ? "long.csv" : "wide.csv");
        live::CsvRecording recording(fed.watch.Channels(), form, 0, QDateTime::currentDateTime());
        QString error;
        ASSERT_TRUE(recording.Open(path, error)) << qPrintable(error);
        fed.watch.SetOnValue([&recording](const live::Sample& s) { recording.Add(s); });
        // Far more than a buffer holds: the file grows while the recording runs.
        const int frames = 30000;
        for (int i = 0; i < frames; ++i)
            fed.Send(0x100 + static_cast<uint32_t>(i % 3), i, static_cast<int16_t>(i));
        ASSERT_TRUE(recording.Flush());
        EXPECT_GT(QFile(path).size(), 0);
        EXPECT_EQ(QFile(path).size(), static_cast<qint64>(recording.BytesWritten()));
        ASSERT_TRUE(recording.Stop()) << qPrintable(recording.Error());
        EXPECT_EQ(recording.Values(), 4u * frames);
        const QStringList lines = Lines(path);
        // Long: a line per value; wide: a line per time (each frame its own ms).
        ASSERT_EQ(lines.size(), 1 + (form == live::CsvForm::Long ? 4 * frames : frames));
        EXPECT_EQ(lines.last().section(',', 0, 0), "29.999");
    }
}

// A disk that fills up: writes beyond a file size limit fail as on a full
// disk. The recording stops with the reason and the file keeps whole lines.
TEST(CsvRecording, AFullDiskEndsItWithTheReasonAndTheFileSoFarIntact) {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.csv");
    Fed fed;
    live::CsvRecording recording(fed.watch.Channels(), live::CsvForm::Long, 0,
                                 QDateTime::currentDateTime());
    QString error;
    ASSERT_TRUE(recording.Open(path, error)) << qPrintable(error);
    fed.watch.SetOnValue([&recording](const live::Sample& s) { recording.Add(s); });

    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 600 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool stopped = false;
    for (int i = 0; i < 100000 && !stopped; ++i) {
        fed.Send(0x100, i, static_cast<int16_t>(i));
        if (i % 20 == 0)
            stopped = !recording.Flush();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    ASSERT_TRUE(stopped);
    EXPECT_TRUE(recording.Failed());
    EXPECT_FALSE(recording.Active());
    EXPECT_FALSE(recording.Error().isEmpty());
    EXPECT_FALSE(recording.Stop());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_GT(content.size(), 400 * 1024);
    ASSERT_TRUE(content.endsWith('\n'));
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 1; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i].count(','), 5) << i << ": " << lines[i].constData();
}

TEST(CsvRecording, RefusesAFileItCannotCreate) {
    QTemporaryDir dir;
    Fed fed;
    live::CsvRecording recording(fed.watch.Channels(), live::CsvForm::Long, 0,
                                 QDateTime::currentDateTime());
    QString error;
    EXPECT_FALSE(recording.Open(dir.filePath("missing/values.csv"), error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(PlotSegments, ASilenceSplitsTheCurveAndThinningKeepsItsEdges) {
    Fed fed;
    // Every 300 ms, with the message away from 3000 to 9000.
    for (int64_t ms = 0; ms <= 15000; ms += 300)
        if (ms <= 3000 || ms >= 9000)
            fed.Send(0x100, ms, static_cast<int16_t>(ms / 100));
    const std::vector<QList<QPointF>> runs =
        live::PlotSegments(fed.watch.Trace(0), 0, 0, 15000, 1000);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].last(), QPointF(3.0, 30));
    EXPECT_EQ(runs[1].first(), QPointF(9.0, 90));
    EXPECT_EQ(runs[1].last(), QPointF(15.0, 150));

    // A span inside one run: one run, reaching just beyond both ends.
    const auto inside = live::PlotSegments(fed.watch.Trace(0), 0, 10000, 12000, 1000);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_LT(inside[0].first().x(), 10.0);
    EXPECT_GT(inside[0].last().x(), 12.0);

    // Thinned to a few points, still two runs with their ends.
    const auto thin = live::PlotSegments(fed.watch.Trace(0), 0, 0, 15000, 5);
    ASSERT_EQ(thin.size(), 2u);
    EXPECT_LE(thin[0].size() + thin[1].size(), 16);
    EXPECT_EQ(thin[0].last(), QPointF(3.0, 30));
    EXPECT_EQ(thin[1].first(), QPointF(9.0, 90));
    EXPECT_EQ(thin[1].last(), QPointF(15.0, 150));
}

} // namespace
