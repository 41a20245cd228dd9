// calvo-cli hardware, and --hardware given as a name, against calvo-module-sim
// on a private virtual bus.

#include "CliOnPrivateBus.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using HardwareCommand = CliOnPrivateBus;

TEST_F(HardwareCommand, ListsTheHardwareOfEveryFamilyInHandleOrder) {
    const CliRun run = Cli({"hardware"});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    const QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 3) << qPrintable(run.out);
    EXPECT_EQ(rows[0], "FAMILY\tHANDLE\tINTERFACE\tBUS\tBIT RATE\tSTATE\tIN USE\tNAME");
    // The two virtual channels; kernel interfaces of the machine may follow.
    EXPECT_EQ(rows[1], "orvican\t1\t-\tvirtual (TCP on 127.0.0.1)\t-\t-\tno\tVirtual CAN can0");
    EXPECT_EQ(rows[2], "orvican\t2\t-\tvirtual (TCP on 127.0.0.1)\t-\t-\tno\tVirtual CAN can1");

    // A family with no hardware still exits 0 and prints the header alone; the empty result is
    // only noted on stderr.
    const CliRun pci = Cli({"hardware", "--family", "tarvo_isa"});
    EXPECT_EQ(pci.exitCode, 0) << qPrintable(pci.err);
    EXPECT_EQ(pci.out, "FAMILY\tHANDLE\tINTERFACE\tBUS\tBIT RATE\tSTATE\tIN USE\tNAME\n");
    EXPECT_TRUE(pci.err.contains("No CAN hardware found.")) << qPrintable(pci.err);

    // An unknown family or an extra argument is an option error, exit 2, apart from the 1 of a
    // failed run.
    EXPECT_EQ(Cli({"hardware", "--family", "nosuch"}).exitCode, 2);
    EXPECT_EQ(Cli({"hardware", "extra"}).exitCode, 2);
}

TEST_F(HardwareCommand, ARefusedRuntimeFolderIsNamedWithWhatToDo) {
    // The driver's folder open to others: the listing fails and says why.
    ASSERT_TRUE(QDir().mkpath(Path("run")));
    // Owner read, write and execute plus read and execute for group and others is mode 0755, which
    // the error must quote along with the variable to set.
    QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    const CliRun run = Cli({"hardware"});
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.out);
    EXPECT_TRUE(run.err.contains(Path("run") + " has mode 0755")) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("KELDA2_RUNTIME_DIR")) << qPrintable(run.err);
}

TEST_F(HardwareCommand, HardwareIsFoundByName) {
    // One module answers at number 1, so detection through the interface name can find it; its
    // number shows as a tab-enclosed column.
    StartSim({"--modules", "1"});
    const CliRun byName = Cli({"detect", "--hardware", "can0"});
    EXPECT_EQ(byName.exitCode, 0) << qPrintable(byName.err);
    EXPECT_TRUE(byName.out.contains("\t1\t")) << qPrintable(byName.out);

    struct Bad {
        QStringList args;
        int exitCode;
        const char* part;
    };
    // Unknown names fail the run with exit 1; a name with a slash, and 256 and 0 as handles, are
    // refused as option errors with exit 2.
    const Bad bad[] = {
        {{"detect", "--hardware", "nosuch0"}, 1, "no CAN interface 'nosuch0'"},
        {{"detect", "--family", "tarvo_pci", "--hardware", "can0"},
         1,
         "no CAN interface 'can0' in the driver family 'tarvo_pci'"},
        {{"detect", "--hardware", "a/b"}, 2, "--hardware"},
        {{"detect", "--hardware", "256"}, 2, "--hardware"},
        {{"detect", "--hardware", "0"}, 2, "--hardware"},
    };
    for (const Bad& b : bad) {
        const CliRun run = Cli(b.args);
        EXPECT_EQ(run.exitCode, b.exitCode) << qPrintable(b.args.join(' ') + ": " + run.err);
        EXPECT_TRUE(run.err.contains(b.part)) << qPrintable(b.args.join(' ') + ": " + run.err);
        // None of these reaches module detection.
        EXPECT_FALSE(run.err.contains("Detecting")) << qPrintable(b.args.join(' '));
    }
}

} // namespace

int main(int argc, char** argv) {
    // Qt gets its application object before Google Test parses the remaining arguments.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
