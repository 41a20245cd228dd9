// calvo-cli dbc: what the reader leaves out is said on stderr with its count,
// and --strict makes it an error.

#include "CliRunner.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The path is returned even if the file can't be opened, so a failed write shows up later as a
// calvo-cli error.
QString Write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

} // namespace

TEST(DbcCommand, WarningsOnStderrWithTheirCountAndStrict) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clean =
        Write(dir, "clean.dbc", "BU_: X\nBO_ 1 A: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n");
    const QString lossy = Write(dir, "lossy.dbc",
                                "BU_: X\nBO_ 1 A: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                "BO_ 2 Big: 12 X\nBA_ \"Other\" BO_ 1 1;\n");
    const QString out = dir.filePath(QStringLiteral("out.dbc"));
    struct Case {
        QStringList args;
        int exitCode;
        int warnings;
    } const cases[] = {
        {{"dbc", "show", clean}, 0, 0},
        {{"dbc", "show", "--strict", clean}, 0, 0},
        {{"dbc", "show", lossy}, 0, 2},
        {{"dbc", "copy", lossy, out}, 0, 2},
        {{"dbc", "show", "--strict", lossy}, 1, 2},
        {{"dbc", "copy", "--strict", lossy, out}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        // The file on the command line decides which path prefix is counted.
        const QString file = c.args.contains(lossy) ? lossy : clean;
        // Each warning starts with the path and a colon, and one more such mention comes when
        // there are any: two warnings give three, a clean file none.
        EXPECT_EQ(r.err.count(file + QStringLiteral(":")), c.warnings + (c.warnings ? 1 : 0))
            << r.err.toStdString();
        if (c.warnings) {
            EXPECT_TRUE(r.err.contains(lossy + QStringLiteral(":4: BO_ 2 Big: its length 12")))
                << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("%1 warnings").arg(c.warnings)));
        }
    }
}

TEST(DbcCommand, WhatIsNoRegularFileIsRefused) {
    // /dev/zero is a device that never ends; the 10 s timeout bounds the run.
    const CliResult r = RunCli({"dbc", "show", "/dev/zero"}, 10000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("It is not a regular file."))) << r.err.toStdString();
}
