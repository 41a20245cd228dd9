// Loading and saving the configuration as a DBC file.

#include "config/SymbolsObject.h"

#include "dbc/DBCFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kVersion = QStringLiteral("Calvo - DO NOT EDIT MANUALLY!!!");
const QString kNotSupported = QStringLiteral("CANdb Network file not supported!");

class ConfigFile : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QByteArray Bytes(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteFile(const QString& path, const QByteArray& bytes) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A DBC file with the given number of messages of the given signal count.
    QString WriteDoc(const QString& name, int messages, int signalCount,
                     const QString& version = kVersion) const {
        dbc::TSymObject doc;
        for (int i = 0; i < messages; ++i) {
            dbc::TSymbol m;
            m.sName = QStringLiteral("Msg%1").arg(i);
            m.nCanID = 0x200 + i;
            m.nDLC = 8;
            m.fSelected = true;
            for (int j = 0; j < signalCount; ++j) {
                dbc::TVariable v;
                v.sName = QStringLiteral("S%1_%2").arg(i).arg(j);
                v.nStart = 8 * j;
                v.nLength = 8;
                v.dFactor = 1;
                m.Mux.GlVars.push_back(v);
            }
            doc.GlSyms.push_back(m);
        }
        dbc::TDBCFile file;
        file.SetSymbolObjects(doc);
        file.SaveToFile(Path(name), version);
        return Path(name);
    }

    QTemporaryDir dir;
    TSymbolsObject config{3, 4, 1, 8};
};

TEST_F(ConfigFile, SavedConfigurationLoadsBackEveryMappedField) {
    for (int i = 0; i < 3; ++i) {
        TMURIXSymbol& s = config.Symbol(i);
        s.sName = QStringLiteral("Out%1").arg(i);
        s.nCanID = 0x1ABCDE00 + i;
        s.fExtended = i == 1;
        s.nPeriod = 50 * (i + 1);
        s.fRTR = true;
        for (int j = 0; j < 4; ++j) {
            TMURIXVariable& v = config.Variable(i, j);
            v.sName = QStringLiteral("Ch%1%2").arg(i).arg(j);
            v.nStart = j == 3 ? 56 : 16 * j; // Motorola, stored form
            v.nLength = j == 3 ? 8 : 12;
            v.nDataType = j % 2;
            v.nDataFormat = j == 3 ? 1 : 0;
            v.dScale = 0.03125 * (j + 1);
            v.dOffset = -273.15 + i;
            v.fEnabled = j != 2;
        }
    }
    QString file = Path("oven");
    QString error;
    ASSERT_TRUE(config.SaveToFile(file, error)) << error.toStdString();
    EXPECT_EQ(file, Path("oven.dbc"));
    EXPECT_TRUE(Bytes(file).startsWith("VERSION \"Calvo - DO NOT EDIT MANUALLY!!!\"\r\n"));

    TSymbolsObject loaded(3, 4, 1, 8);
    ASSERT_TRUE(loaded.LoadFromFile(file, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    for (int i = 0; i < 3; ++i) {
        const TMURIXSymbol& a = config.Symbol(i);
        const TMURIXSymbol& b = loaded.Symbol(i);
        EXPECT_EQ(a.sName, b.sName);
        EXPECT_EQ(a.nCanID, b.nCanID);
        EXPECT_EQ(a.fExtended, b.fExtended);
        EXPECT_EQ(a.nPeriod, b.nPeriod);
        EXPECT_EQ(a.nDLC, b.nDLC);
        EXPECT_TRUE(b.fEnabled); // two of its channels are on
        EXPECT_FALSE(b.fRTR);
        for (int j = 0; j < 4; ++j) {
            const TMURIXVariable& x = config.Variable(i, j);
            const TMURIXVariable& y = loaded.Variable(i, j);
            EXPECT_EQ(x.sName, y.sName);
            EXPECT_EQ(x.nStart, y.nStart);
            EXPECT_EQ(x.nLength, y.nLength);
            EXPECT_EQ(x.nDataType, y.nDataType);
            EXPECT_EQ(x.nDataFormat, y.nDataFormat);
            EXPECT_EQ(x.dScale, y.dScale);
            EXPECT_EQ(x.dOffset, y.dOffset);
            EXPECT_EQ(x.fEnabled, y.fEnabled);
        }
    }
    EXPECT_EQ(loaded.ConfigInfo().sFileName, "oven.dbc");
    EXPECT_EQ(loaded.ConfigInfo().sName, "oven");
    EXPECT_TRUE(loaded.LoadWarnings().isEmpty()) << loaded.LoadWarnings().join('\n').toStdString();
}

// Only a channel switched off adds to the file; a message all of whose
// channels are off is off too.
TEST_F(ConfigFile, ChannelsSwitchedOffSurviveSaveAndReopen) {
    QString file = Path("all-on.dbc");
    QString error;
    ASSERT_TRUE(config.SaveToFile(file, error));
    EXPECT_FALSE(Bytes(file).contains("ChannelEnabled"));
    for (int j = 0; j < 4; ++j)
        config.Variable(1, j).fEnabled = false;
    config.Variable(2, 3).fEnabled = false;
    file = Path("some-off.dbc");
    ASSERT_TRUE(config.SaveToFile(file, error));
    TSymbolsObject loaded(3, 4, 1, 8);
    ASSERT_TRUE(loaded.LoadFromFile(file, error)) << error.toStdString();
    EXPECT_TRUE(loaded.LoadWarnings().isEmpty()) << loaded.LoadWarnings().join('\n').toStdString();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(loaded.Variable(i, j).fEnabled, config.Variable(i, j).fEnabled) << i << j;
    }
    EXPECT_TRUE(loaded.Symbol(0).fEnabled);
    EXPECT_FALSE(loaded.Symbol(1).fEnabled);
    EXPECT_TRUE(loaded.Symbol(2).fEnabled);
}

// Signals that overlap inside the module's messages are no configuration: the
// file is refused with the signal named, nothing shifted into its place.
TEST_F(ConfigFile, OverlapInsideTheModuleMessagesIsAnError) {
    dbc::TDBCFile file;
    file.LoadFromFile(WriteDoc("base.dbc", 3, 5), QString());
    dbc::TSymObject doc = file.SymbolObjects();
    for (dbc::TSymbol& m : doc.GlSyms)
        m.fSelected = true;
    doc.GlSyms[2].Mux.GlVars[1].nStart = 4; // bits 4..11, into S2_0
    file.SetSymbolObjects(doc);
    file.SaveToFile(Path("overlap.dbc"), kVersion);
    QString error;
    EXPECT_FALSE(config.LoadFromFile(Path("overlap.dbc"), error));
    EXPECT_EQ(error.toStdString(),
              (kNotSupported + "\nLine 28: BO_ 514 Msg2, SG_ S2_1: its bits overlap those "
                               "of an earlier signal of the message: the signal is not read")
                  .toStdString());
}

TEST_F(ConfigFile, HeaderTakesTheFileNameAndItsUtcDate) {
    QString file = Path("plant.v2.dbc");
    QString error;
    ASSERT_TRUE(config.SaveToFile(file, error));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(23, 30), QTimeZone::utc()),
                              QFileDevice::FileModificationTime));
    f.close();
    config.ConfigInfo().sRemark = "kept";
    ASSERT_TRUE(config.LoadFromFile(file, error));
    const TMURIXConfigInfo& info = config.ConfigInfo();
    EXPECT_EQ(info.sFileName, "plant.v2.dbc");
    EXPECT_EQ(info.sName, "plant.v2");
    EXPECT_EQ(info.sRemark, "kept");
    EXPECT_EQ(info.wFileYear, 2021);
    EXPECT_EQ(info.bFileMonth, 3);
    EXPECT_EQ(info.bFileDay, 4);
}

TEST_F(ConfigFile, ExtensionRule) {
    struct Case {
        const char* given;
        const char* saved;
    } cases[] = {{"config", "config.dbc"},
                 {"Config.DBC", "Config.DBC"},
                 {"a.txt", "a.txt.dbc"},
                 {"b.dbcx", "b.dbcx.dbc"}};
    for (const Case& c : cases) {
        QString file = Path(c.given);
        QString error;
        EXPECT_TRUE(config.SaveToFile(file, error));
        EXPECT_EQ(file, Path(c.saved));
        EXPECT_TRUE(QFile::exists(Path(c.saved)));
    }
    QString empty;
    QString error;
    EXPECT_FALSE(config.SaveToFile(empty, error));
    EXPECT_EQ(error, "Please enter or select a CANdb Network file.");
}

TEST_F(ConfigFile, LoadFailures) {
    WriteFile(Path("syntax.dbc"), "VERSION \"" + kVersion.toLatin1() +
                                      "\"\r\nBO_ 1 A: 8 X\r\n"
                                      "CM_ BO_ 1 'unclosed\r\n");
    struct Case {
        QString file;
        QString error;
    } cases[] = {
        {QString(), "Please enter or select a valid CANdb Network file."},
        {Path("missing.dbc"), "Please enter or select a valid CANdb Network file."},
        {dir.path(), "Please enter or select a valid CANdb Network file."},
        {WriteDoc("foreign.dbc", 3, 4, "other tool"),
         kNotSupported + "\nIts VERSION text is \"other tool\" on line 1, where \"" + kVersion +
             "\" is looked for."},
        {WriteDoc("two.dbc", 2, 4),
         kNotSupported + "\nThe file has 2 messages; a module configuration has 3."},
        {WriteDoc("four.dbc", 4, 4),
         kNotSupported + "\nThe file has 4 messages; a module configuration has 3."},
        {Path("syntax.dbc"), "Invalid string constant on line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TSymbolsObject fresh(3, 4, 1, 8);
        fresh.ConfigInfo().sFileName = "before.dbc";
        QString error;
        EXPECT_FALSE(fresh.LoadFromFile(c.file, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fresh.ConfigInfo().sFileName, "");
        EXPECT_EQ(fresh.Symbol(0).sName, "Temperature1");
    }
}

TEST_F(ConfigFile, TooFewSignalsStopsAfterEarlierMessages) {
    dbc::TDBCFile file;
    file.LoadFromFile(WriteDoc("base.dbc", 3, 4), QString());
    dbc::TSymObject doc = file.SymbolObjects();
    for (dbc::TSymbol& m : doc.GlSyms)
        m.fSelected = true;
    doc.GlSyms[1].Mux.GlVars.resize(3);
    // More signals than needed are fine: only the first four are used.
    doc.GlSyms[0].Mux.GlVars.push_back(doc.GlSyms[0].Mux.GlVars[0]);
    doc.GlSyms[0].Mux.GlVars.back().sName = "Extra";
    doc.GlSyms[0].Mux.GlVars.back().nStart = 40;
    file.SetSymbolObjects(doc);
    file.SaveToFile(Path("short.dbc"), kVersion);

    QString error;
    EXPECT_FALSE(config.LoadFromFile(Path("short.dbc"), error));
    EXPECT_EQ(error, kNotSupported + "\nMessage \"Msg1\" (BO_ 513) has 3 signals that are not "
                                     "multiplexed; a module configuration has 4 in each message.");
    EXPECT_EQ(config.Symbol(0).sName, "Msg0");
    EXPECT_EQ(config.Variable(0, 3).sName, "S0_3");
    EXPECT_EQ(config.Symbol(1).sName, "Msg1"); // fields before the signal check
    EXPECT_EQ(config.Variable(1, 0).sName, "Temperature3A");
    EXPECT_EQ(config.Symbol(2).sName, "RefTemperature");
}

TEST_F(ConfigFile, MessagesLoadInFileOrder) {
    QString file = Path("order.dbc");
    QString error;
    ASSERT_TRUE(config.SaveToFile(file, error));
    dbc::TDBCFile dbcFile;
    dbcFile.LoadFromFile(file, QString());
    dbc::TSymObject doc = dbcFile.SymbolObjects();
    std::swap(doc.GlSyms[0], doc.GlSyms[2]);
    for (dbc::TSymbol& m : doc.GlSyms)
        m.fSelected = true;
    dbcFile.SetSymbolObjects(doc);
    dbcFile.SaveToFile(file, kVersion);

    TSymbolsObject loaded(3, 4, 1, 8);
    ASSERT_TRUE(loaded.LoadFromFile(file, error)) << error.toStdString();
    EXPECT_EQ(loaded.Symbol(0).sName, "RefTemperature");
    EXPECT_EQ(loaded.Symbol(0).nCanID, 0x102);
    EXPECT_EQ(loaded.Variable(0, 0).sName, "RefTemperature1");
    EXPECT_EQ(loaded.Symbol(2).sName, "Temperature1");
}

// A save that fails must leave the previous file byte for byte and say why.
class ConfigFileSaveFailure : public ConfigFile {
  protected:
    void SetUp() override {
        ConfigFile::SetUp();
        target = Path("kept.dbc");
        WriteFile(target, "previous contents\r\n");
    }
    void ExpectFailedSaveKeepsFile() {
        QString file = target;
        QString error;
        EXPECT_FALSE(config.SaveToFile(file, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Bytes(target), "previous contents\r\n");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.dbc"});
    }
    QString target;
};

TEST_F(ConfigFileSaveFailure, ReadOnlyFolder) {
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Privileged processes write anyway; then this case proves nothing.
    const bool writable = ::access(dir.path().toLocal8Bit().constData(), W_OK) == 0;
    if (!writable)
        ExpectFailedSaveKeepsFile();
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (writable)
        GTEST_SKIP() << "running with privileges that ignore the folder's permission bits; "
                        "the full-disk case covers failed writes";
}

TEST_F(ConfigFileSaveFailure, DiskFull) {
    // A file-size limit makes writing fail the way a full disk does, also for root.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ExpectFailedSaveKeepsFile();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

TEST_F(ConfigFileSaveFailure, TargetCannotBeReplaced) {
    const QString blocked = Path("folder.dbc");
    ASSERT_TRUE(QDir().mkpath(blocked + "/inside"));
    QString file = blocked;
    QString error;
    EXPECT_FALSE(config.SaveToFile(file, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(blocked + "/inside").isDir());
}

} // namespace
