/*
 * Runs the command-line program through RunCli and checks what it prints and how it exits. The
 * records command prints one line per record as a hex code, a label, a colon and the record's
 * bytes in hex. Options change the module number and the record length, bad options fail with an
 * error on stderr only, and every help text starts with a usage line.
 */
#include "CliRunner.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Counts the bytes on a record line: section takes the part after the first ": ", and split drops
// empty pieces, so "01 Record 1: 01 2C 00" gives 3.
int ByteCount(const QString& line) {
    return static_cast<int>(line.section(": ", 1).split(' ', Qt::SkipEmptyParts).size());
}

TEST(RecordsCommand, PrintsEveryRecordOfTheDefaultConfiguration) {
    const CliResult result = RunCli({"records"});
    ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
    const QStringList lines = result.lines();
    ASSERT_EQ(lines.size(), 27);
    EXPECT_EQ(lines.first(), "F0 Clear configuration: F0 01");
    EXPECT_EQ(lines.last(), "F0 End configuration: F0 02");
    // In the default form, the byte after 7F 01 in the configuration info is 01, the module
    // number; the next test expects 07 there for --module 7.
    EXPECT_TRUE(lines[1].startsWith("7F Configuration info: 7F 01 01 00 ")) << qPrintable(lines[1]);
    EXPECT_EQ(lines[2], "01 Record 1: 01 01 01 00 01 2C 01 01 00 54 65 6D 70 65 72 61 74 75 72 "
                        "65 31 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[17], "04 Record 1: 04 70 E5 00 00 00 01");
    // Every line must be two upper-case hex digits, a space, a label without a colon, then at
    // least one " XX" byte, so an empty record or lower-case hex would fail here.
    const QRegularExpression form("^[0-9A-F]{2} [^:]+:( [0-9A-F]{2})+$");
    for (const QString& line : lines)
        EXPECT_TRUE(form.match(line).hasMatch()) << qPrintable(line);
}

TEST(RecordsCommand, LongFormAndModuleNumber) {
    const CliResult result = RunCli({"records", "--long", "--module", "7"});
    ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
    const QStringList lines = result.lines();
    // The long form changes record lengths, not the number of lines, which stays at 27.
    ASSERT_EQ(lines.size(), 27);
    EXPECT_TRUE(lines[1].startsWith("7F Configuration info: 7F 07 ")) << qPrintable(lines[1]);
    EXPECT_EQ(ByteCount(lines[2]), 41);
    EXPECT_EQ(ByteCount(lines[5]), 58);
}

TEST(RecordsCommand, RefusesWhatItCannotBuild) {
    struct Case {
        QStringList args;
        const char* errorPart;
    };
    // The --module value is refused when it is above 255, negative or not a number, and the error
    // names the value or the option; an unknown option is named in the error too.
    const Case cases[] = {
        {{"records", "--module", "256"}, "Configuration number 256"},
        {{"records", "--module", "-1"}, "configuration number"},
        {{"records", "--module", "x"}, "--module"},
        {{"records", "--bogus"}, "bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const CliResult result = RunCli(c.args);
        EXPECT_NE(result.exitCode, 0);
        // A refused run prints nothing on stdout, so no partial output of records is left.
        EXPECT_TRUE(result.out.isEmpty()) << qPrintable(result.out);
        EXPECT_TRUE(result.err.contains(c.errorPart)) << qPrintable(result.err);
    }
}

TEST(Cli, UnknownCommandAndHelp) {
    const CliResult unknown = RunCli({"frobnicate"});
    // An unknown command must exit with exactly 2, while refused options above only need a nonzero
    // code.
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("unknown command")) << qPrintable(unknown.err);
    const CliResult help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("records")) << qPrintable(help.out);
    // The manual page is made from these texts: each names its command, not
    // the program's path.
    for (const QString command : {"records", "detect", "transmit"}) {
        const CliResult commandHelp = RunCli({command, "--help"});
        EXPECT_EQ(commandHelp.exitCode, 0) << qPrintable(command);
        EXPECT_TRUE(commandHelp.out.startsWith("Usage: calvo-cli " + command + " [options]"))
            << qPrintable(commandHelp.out);
    }
}

} // namespace
