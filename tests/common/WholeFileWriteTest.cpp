// Whole-file writes: regular files replaced only when complete, devices and
// pipes written, never replaced, and failures reported.

#include "common/WholeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

using common::WriteOutcome;
using common::WriteWholeFile;

namespace {

QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t FileType(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

} // namespace

TEST(WholeFileWrite, RegularFilesAreReplacedOnlyWhenComplete) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a.txt");
    QString error;
    EXPECT_EQ(WriteWholeFile(path, QByteArray("first"), error), WriteOutcome::Written);
    EXPECT_EQ(WriteWholeFile(path, QByteArray("second"), error), WriteOutcome::Written);
    EXPECT_EQ(Content(path), "second");

    // A write that fails half-way leaves the previous content.
    const auto fails = [](QIODevice& device) {
        device.write("half");
        return false;
    };
    EXPECT_EQ(WriteWholeFile(path, fails, error), WriteOutcome::NotWritten);
    EXPECT_EQ(Content(path), "second");

    // A link is written through and stays a link.
    const QString link = dir.filePath("link.txt");
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(WriteWholeFile(link, QByteArray("third"), error), WriteOutcome::Written);
    EXPECT_EQ(FileType(link), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(Content(path), "third");

    EXPECT_EQ(WriteWholeFile(dir.filePath("missing/a.txt"), QByteArray("x"), error),
              WriteOutcome::NotCreated);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System),
              (QStringList{"a.txt", "link.txt"}));
}

// A rename over a device or a pipe would destroy it (and, run as root, a
// device of the whole machine): they are written straight.
TEST(WholeFileWrite, DevicesAndPipesAreWrittenNotReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opened for reading first, so that opening it for writing does not wait.
    const int reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QString error;
    const WriteOutcome outcome = WriteWholeFile(fifo, QByteArray("through the pipe"), error);
    QByteArray received;
    for (int i = 0; i < 20 && received.size() < 16; ++i) {
        pollfd p{reader, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[64];
            const ssize_t n = read(reader, buf, sizeof buf);
            if (n > 0)
                received.append(buf, static_cast<qsizetype>(n));
        }
    }
    close(reader);
    ASSERT_EQ(FileType(fifo), static_cast<mode_t>(S_IFIFO)) << "the pipe was replaced";
    EXPECT_EQ(outcome, WriteOutcome::Written) << error.toStdString();
    EXPECT_EQ(received, "through the pipe");

    // A device that refuses the bytes: the failure is reported, the device stays.
    const QString full = QStringLiteral("/dev/full");
    if (FileType(full) != S_IFCHR)
        GTEST_SKIP() << "no /dev/full here";
    EXPECT_EQ(WriteWholeFile(full, QByteArray(4096, 'x'), error), WriteOutcome::NotWritten);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(FileType(full), static_cast<mode_t>(S_IFCHR));
}
