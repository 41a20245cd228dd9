// Whole-file writes: regular files replaced only when complete, devices and
// pipes written, never replaced, and failures reported.

#include "common/WholeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr uid_t kOtherUser = 65534;

// A link made by another user, as that user's own program would make it.
bool PlantLink(const QString& target, const QString& link, uid_t uid) {
    return QProcess::execute("setpriv",
                             {"--reuid", QString::number(uid), "--regid", QString::number(uid),
                              "--clear-groups", "ln", "-s", target, link}) == 0;
}

} // namespace

// In a shared sticky folder a link is followed only where the kernel's
// protection would follow it: a link of this user or of the folder's owner.
// Elsewhere another user's link is followed as before.
TEST(WholeFileWrite, LinksInSharedFoldersAreFollowedOnlyWhereTheKernelWould) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString victim = dir.filePath("victim.txt");
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        bool followed;
    };
    const Case cases[] = {
        {"sticky shared folder of root", 01777, 0, false},
        {"sticky shared folder of the link's owner", 01777, kOtherUser, true},
        {"folder not writable by all", 0755, kOtherUser, true},
        {"world-writable folder without the sticky bit", 0777, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::remove(victim) || !QFile::exists(victim));
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("precious");
        }
        const QString folder = dir.filePath(QString("shared-%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QByteArray folderName = QFile::encodeName(folder);
        ASSERT_EQ(chmod(folderName.constData(), 01777), 0);
        const QString link = folder + "/save.dbc";
        ASSERT_TRUE(PlantLink(victim, link, kOtherUser));
        ASSERT_EQ(chown(folderName.constData(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(folderName.constData(), c.folderMode), 0);

        QString error;
        const WriteOutcome outcome = WriteWholeFile(link, QByteArray("saved"), error);
        EXPECT_EQ(FileType(link), static_cast<mode_t>(S_IFLNK));
        if (c.followed) {
            EXPECT_EQ(outcome, WriteOutcome::Written) << error.toStdString();
            EXPECT_EQ(Content(victim), "saved");
        } else {
            EXPECT_EQ(outcome, WriteOutcome::NotCreated);
            EXPECT_EQ(Content(victim), "precious");
            EXPECT_TRUE(error.contains(link)) << error.toStdString();
        }
    }

    // So is a link that stands for a folder on the way.
    const QString folders = dir.filePath("shared-folders");
    const QString victims = dir.filePath("victims");
    ASSERT_TRUE(QDir().mkdir(folders) && QDir().mkdir(victims));
    ASSERT_EQ(chmod(QFile::encodeName(folders).constData(), 01777), 0);
    ASSERT_TRUE(PlantLink(victims, folders + "/folder", kOtherUser));
    QString refused;
    EXPECT_EQ(WriteWholeFile(folders + "/folder/new.dbc", QByteArray("x"), refused),
              WriteOutcome::NotCreated);
    EXPECT_TRUE(refused.contains(folders + "/folder")) << refused.toStdString();
    EXPECT_FALSE(QFile::exists(victims + "/new.dbc"));

    // This user's own link there is followed.
    const QString shared = dir.filePath("own");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_TRUE(QFile::link(victim, shared + "/mine.dbc"));
    QString error;
    EXPECT_EQ(WriteWholeFile(shared + "/mine.dbc", QByteArray("mine"), error),
              WriteOutcome::Written)
        << error.toStdString();
    EXPECT_EQ(Content(victim), "mine");
}

// A link to nothing would make the save create a file wherever it points.
TEST(WholeFileWrite, ALinkToNothingCreatesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString elsewhere = dir.filePath("elsewhere.txt");
    const QString link = dir.filePath("save.csv");
    ASSERT_TRUE(QFile::link(elsewhere, link));
    QString error;
    EXPECT_EQ(WriteWholeFile(link, QByteArray("x"), error), WriteOutcome::NotCreated);
    EXPECT_TRUE(error.contains(link)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(elsewhere));
    EXPECT_EQ(FileType(link), static_cast<mode_t>(S_IFLNK));
}

// A named pipe that no program reads fails the write instead of hanging it.
TEST(WholeFileWrite, APipeWithoutReaderFailsAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString error;
    auto write = std::async(std::launch::async, [&] {
        return WriteWholeFile(fifo, QByteArray("nobody listens"), error);
    });
    if (write.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the hanging write end before failing.
        const int reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        write.wait();
        close(reader);
        FAIL() << "the write waited for a reader";
    }
    EXPECT_EQ(write.get(), WriteOutcome::NotCreated);
    EXPECT_TRUE(error.contains(fifo)) << error.toStdString();
    EXPECT_EQ(FileType(fifo), static_cast<mode_t>(S_IFIFO));
}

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
