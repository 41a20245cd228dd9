// The writer's exact output, its encodings, and documents written and read back.

#include "DocCompare.h"

#include "dbc/DBCFile.h"
#include "dbc/NumberFormat.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>

using namespace dbc;

namespace {

// Fills only the fields a test varies; every other TVariable field keeps its default-constructed
// value, so fEnabled, oDefaultValue, sEnumName and dDataType change only when a caller sets them
// afterwards.
TVariable Signal(const char* name, bool isSigned, bool motorola, int start, int length,
                 double factor, double offset, double min, double max, const QString& unit) {
    TVariable v;
    v.sName = QString::fromLatin1(name);
    v.fSigned = isSigned;
    v.fMotorola = motorola;
    v.nStart = start;
    v.nLength = length;
    v.dFactor = factor;
    v.dOffset = offset;
    v.dMin = min;
    v.dMax = max;
    v.sUnit = unit;
    return v;
}

// The two messages of the writer's reference example.
TSymObject ExampleDocument() {
    // Temp is a plain message with one Intel signed signal; its period of 100 and its start value
    // 0 produce the GenMsgCycleTime and GenSigStartValue lines of the reference output.
    TSymObject doc;
    TSymbol temp;
    temp.nCanID = 256;
    temp.sName = "Temp";
    temp.nDLC = 8;
    temp.sComment = "Main \"sensor\"";
    temp.fSelected = true;
    temp.Mux.nSendPeriod = 100;
    TVariable t1 = Signal("T1", true, false, 0, 16, 0.1, -40, -40, 125, "degC");
    t1.oDefaultValue = QVariant(0);
    temp.Mux.GlVars.push_back(t1);
    doc.GlSyms.push_back(temp);

    // Mode reuses ID 256 but is extended, so it is written as 2147483904, which is 256 plus 2^31;
    // its multiplexer Sel switches A (m0) and B (m1), and B's dtFloat yields the SIG_VALTYPE_
    // line.
    TSymbol mode;
    mode.nCanID = 256;
    mode.fExtended = true;
    mode.sName = "Mode";
    mode.nDLC = 2;
    mode.fSelected = true;
    mode.XferDirection = xfReceive;
    mode.Mux.fIsMux = true;
    mode.Mux.sName = "Sel";
    mode.Mux.nStart = 0;
    mode.Mux.nLength = 4;
    TMultiplexer off{0, "Off", {Signal("A", false, false, 8, 8, 1, 0, 0, 0, "")}};
    TVariable b = Signal("B", true, true, 8, 8, 0.5, 0, 0, 0, "%");
    b.sEnumName = "VtSig_B";
    b.dDataType = dtFloat;
    TMultiplexer on{1, "On", {b}};
    mode.Mux.Muxs = {off, on};
    doc.GlSyms.push_back(mode);
    // The value table reaches B through sEnumName "VtSig_B" and becomes the second VAL_ line; the
    // first VAL_ line lists the multiplexer names Off and On.
    doc.Enums.push_back({"VtSig_B", {{0, "Low"}, {1, "High"}}});
    return doc;
}

// Copies the document into a fresh TDBCFile and returns the bytes SaveToData produces; the
// SaveToFile test checks that the saved file equals exactly these bytes.
QByteArray Write(const TSymObject& doc, const QString& version = QStringLiteral("V1")) {
    TDBCFile file;
    file.SetSymbolObjects(doc);
    return file.SaveToData(version);
}

// Puts CRLF after each line, the last one included, matching the writer's line ends; an empty
// string yields a bare CRLF.
QByteArray Lines(std::initializer_list<const char*> lines) {
    QByteArray out;
    for (const char* l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

} // namespace

TEST(DbcWriter, ReferenceExampleByteExact) {
    // Temp is Intel signed ("@1-") and B Motorola signed ("@0-") with start 8 written as 15; the
    // double quotes of the comment became single quotes, and Mode, being xfReceive, gets no cycle
    // time.
    const QByteArray expected = Lines({
        "VERSION \"V1\"",
        "",
        "",
        "NS_ :",
        "",
        "BS_:",
        "",
        "BU_: Vector__XXX",
        "",
        "BO_ 256 Temp: 8 Vector__XXX",
        "SG_ T1 : 0|16@1- (0.1,-40) [-40|125] \"degC\" Vector__XXX",
        "",
        "",
        "BO_ 2147483904 Mode: 2 Vector__XXX",
        "SG_ Sel M : 0|4@1+ (1,0) [0|0] \"\" Vector__XXX",
        "SG_ A m0 : 8|8@1+ (1,0) [0|0] \"\" Vector__XXX",
        "SG_ B m1 : 15|8@0- (0.5,0) [0|0] \"%\" Vector__XXX",
        "",
        "",
        "CM_ BO_ 256 \"Main 'sensor'\";",
        "",
        "BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 65535;",
        "BA_DEF_ SG_  \"GenSigStartValue\" FLOAT -3.4E+038 3.4E+038;",
        "",
        "BA_DEF_DEF_  \"GenMsgCycleTime\" 0;",
        "BA_DEF_DEF_  \"GenSigStartValue\" 0;",
        "",
        "BA_ \"GenMsgCycleTime\" BO_ 256 100;",
        "",
        "BA_ \"GenSigStartValue\" SG_ 256 T1 0;",
        "",
        "VAL_ 2147483904 Sel 0 \"Off\" 1 \"On\" ;",
        "VAL_ 2147483904 B 0 \"Low\" 1 \"High\" ;",
        "",
        "SIG_VALTYPE_ 2147483904 B : 1;",
        "",
    });
    EXPECT_EQ(Write(ExampleDocument()), expected);
}

TEST(DbcWriter, NothingSelectedWritesTheSkeleton) {
    // With no message selected the header, the node list and the empty separators remain, but no
    // BO_, CM_, BA_ or VAL_ line.
    TSymObject doc = ExampleDocument();
    for (TSymbol& s : doc.GlSyms)
        s.fSelected = false;
    EXPECT_EQ(Write(doc), Lines({"VERSION \"V1\"", "", "", "NS_ :", "", "BS_:", "",
                                 "BU_: Vector__XXX", "", "", "", "", "", "", ""}));
}

TEST(DbcWriter, CodePageOrUtf8) {
    TSymObject doc = ExampleDocument();
    // A degree sign has a single-byte form in the writer's code page, so the file is written in it
    // without a BOM and the unit is the byte 0xB0.
    doc.GlSyms[0].Mux.GlVars[0].sUnit = QStringLiteral("\u00B0C");
    const QByteArray latin = Write(doc);
    EXPECT_FALSE(latin.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(latin.contains("\"\xB0"
                               "C\""));

    // An Omega has no such form, so the whole file switches to UTF-8 and starts with the BOM EF BB
    // BF.
    doc.GlSyms[0].Mux.GlVars[0].sUnit = QStringLiteral("\u03A9");
    const QByteArray utf8 = Write(doc);
    EXPECT_TRUE(utf8.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(utf8.contains("\"\xCE\xA9\""));
}

TEST(DbcWriter, DoubleQuotesInTextsBecomeSingleQuotes) {
    TSymObject doc = ExampleDocument();
    // Both the signal comment and the unit contain double quotes, which would end the quoted DBC
    // string early.
    doc.GlSyms[0].Mux.GlVars[0].sComment = "say \"hi\"";
    doc.GlSyms[0].Mux.GlVars[0].sUnit = "\"u\"";
    const QByteArray text = Write(doc);
    EXPECT_TRUE(text.contains("CM_ SG_ 256 T1 \"say 'hi'\";\r\n"));
    EXPECT_TRUE(text.contains("[-40|125] \"'u'\" Vector__XXX"));
}

TEST(DbcWriter, CycleTimesAndStartValuesOnlyWhenPresent) {
    TSymObject doc = ExampleDocument();
    // A receive-only message gets no cycle time and a text start value is no number, so neither
    // attribute nor its BA_DEF_ definition is written at all.
    doc.GlSyms[0].XferDirection = xfReceive;
    doc.GlSyms[0].Mux.GlVars[0].oDefaultValue = QVariant(QStringLiteral("text"));
    const QByteArray text = Write(doc);
    EXPECT_FALSE(text.contains("GenMsgCycleTime"));
    EXPECT_FALSE(text.contains("GenSigStartValue"));

    // Start values go through FormatStartValue: 1e20 comes out as "1E20", not the padded "1E020"
    // of FormatG.
    doc.GlSyms[0].Mux.GlVars[0].oDefaultValue = QVariant(1e20);
    EXPECT_TRUE(Write(doc).contains("SG_ 256 T1 1E20;"));
    doc.GlSyms[0].Mux.GlVars[0].oDefaultValue = QVariant(1.5);
    EXPECT_TRUE(Write(doc).contains("SG_ 256 T1 1.5;"));
}

// A channel switched off is a signal attribute with its definition; a file
// without one is written as before and reads as switched on.
TEST(DbcWriter, ChannelSwitchedOffIsAnAttribute) {
    TSymObject doc = ExampleDocument();
    const QByteArray before = Write(doc);
    EXPECT_FALSE(before.contains("ChannelEnabled"));
    // Only T1 is switched off; the count below must find exactly that one disabled signal among
    // all plain and multiplexed ones, so the attribute's default of 1 keeps the others enabled.
    doc.GlSyms[0].Mux.GlVars[0].fEnabled = false;
    const QByteArray text = Write(doc);
    EXPECT_TRUE(text.contains("BA_DEF_ SG_  \"ChannelEnabled\" INT 0 1;\r\n"));
    EXPECT_TRUE(text.contains("BA_DEF_DEF_  \"ChannelEnabled\" 1;\r\n"));
    EXPECT_TRUE(text.contains("BA_ \"ChannelEnabled\" SG_ 256 T1 0;\r\n"));
    TDBCFile file;
    file.LoadFromData(text, QString());
    ASSERT_TRUE(file.OpenResult());
    EXPECT_TRUE(file.Warnings().empty());
    int off = 0, on = 0;
    for (const TSymbol& m : file.SymbolObjects().GlSyms) {
        for (const TVariable& v : m.Mux.GlVars)
            ++(v.fEnabled ? on : off);
        for (const TMultiplexer& plex : m.Mux.Muxs)
            for (const TVariable& v : plex.Vars)
                ++(v.fEnabled ? on : off);
    }
    EXPECT_FALSE(file.SymbolObjects().GlSyms.at(0).Mux.GlVars.at(0).fEnabled);
    EXPECT_EQ(off, 1);
    EXPECT_GT(on, 0);
    // Reading the file written before the change, which has no ChannelEnabled attribute, must
    // leave T1 enabled.
    file.LoadFromData(before, QString());
    EXPECT_TRUE(file.SymbolObjects().GlSyms.at(0).Mux.GlVars.at(0).fEnabled);
}

// The start value is packed into a few bytes: every kind of value it is given
// comes back as the same QVariant, through copies and moves too.
TEST(DbcDocument, StartValueGivesBackTheVariantItWasGiven) {
    // Covers each kind of payload: no value, signed and unsigned integers of several widths, the
    // largest unsigned 64-bit value, a float, a large double, negative zero and two non-numeric
    // types.
    const QVariant cases[] = {
        QVariant(),
        QVariant(-3),
        QVariant(4000000000u),
        QVariant(qlonglong(-1000000000000)),
        QVariant(std::numeric_limits<qulonglong>::max()),
        QVariant::fromValue(short(-7)),
        QVariant::fromValue(static_cast<unsigned char>(200)),
        QVariant::fromValue(static_cast<signed char>(-100)),
        QVariant::fromValue(0.1f),
        QVariant(1e20),
        QVariant(-0.0),
        QVariant(QStringLiteral("text")),
        QVariant(QByteArray("bytes")),
    };
    for (const QVariant& v : cases) {
        SCOPED_TRACE(v.typeName() ? v.typeName() : "invalid");
        const TStartValue start(v);
        EXPECT_EQ(start.isValid(), v.isValid());
        EXPECT_EQ(start.typeId(), v.typeId());
        EXPECT_EQ(start.ToVariant(), v);
        // signbit tells -0.0 from 0.0, which compare equal; a packing that lost the sign would
        // still pass the comparison above.
        EXPECT_EQ(std::signbit(start.toDouble()), std::signbit(v.toDouble()));

        TStartValue copy(start);
        EXPECT_EQ(copy.ToVariant(), v);
        TStartValue moved(std::move(copy));
        EXPECT_EQ(moved.ToVariant(), v);
        // A moved-from start value must end up invalid rather than keep the packed data.
        EXPECT_FALSE(copy.isValid());
        TStartValue assigned(QVariant(QStringLiteral("before")));
        assigned = moved;
        EXPECT_EQ(assigned.ToVariant(), v);
        // Assigning a temporary over an existing value must replace it, a text payload included.
        assigned = TStartValue(QVariant(QStringLiteral("after")));
        EXPECT_EQ(assigned.ToVariant(), QVariant(QStringLiteral("after")));
    }
}

TEST(DbcWriter, LongValueListsWrap) {
    TSymObject doc = ExampleDocument();
    TEnumValues& values = doc.Enums[0].Values;
    values.clear();
    // 200 entries make the VAL_ line far too long for one line, so the writer has to break it.
    for (int i = 0; i < 200; ++i)
        values.push_back({i, QStringLiteral("value%1").arg(i)});
    const QByteArray text = Write(doc);
    const qsizetype at = text.indexOf("VAL_ 2147483904 B ");
    // rest spans from the VAL_ keyword to its closing semicolon; two or more line breaks in it
    // show the list was wrapped.
    const QByteArray rest = text.mid(at, text.indexOf(';', at) - at);
    EXPECT_GE(rest.count('\n'), 2);
    TDBCFile back;
    back.LoadFromData(text, QString());
    // The reader yields two value tables, and the second must hold all 200 entries despite the
    // line breaks.
    ASSERT_EQ(back.SymbolObjects().Enums.size(), 2u);
    EXPECT_EQ(back.SymbolObjects().Enums[1].Values.size(), 200u);
}

TEST(DbcNumberFormat, GeneralFormat) {
    struct Case {
        double value;
        const char* g;
        const char* start;
    } cases[] = {
        {0.1, "0.1", "0.1"},
        {-40, "-40", "-40"},
        {125, "125", "125"},
        {0, "0", "0"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1E-005", "1E-5"},
        {1e20, "1E020", "1E20"},
        {1.5e-7, "1.5E-007", "1.5E-7"},
        {-2.5e15, "-2.5E015", "-2.5E15"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {1e15, "1E015", "1E15"},
        {1.0 / 3, "0.333333333333333", "0.333333333333333"},
        {3.4e38, "3.4E038", "3.4E38"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatG(c.value), QLatin1String(c.g));
        EXPECT_EQ(FormatStartValue(c.value), QLatin1String(c.start));
    }
}

TEST(DbcWriter, NumbersUseAPointInAGermanLocale) {
    // Both the C library locale and Qt's default locale become German, whose decimal separator is
    // a comma; a writer using either would print (0,1,-40).
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray text = Write(ExampleDocument());
    TDBCFile back;
    back.LoadFromData(text, QString());
    // Both locales are restored before the first assertion, so a failing ASSERT cannot leave later
    // tests in the German locale.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(text.contains("(0.1,-40)"));
    ASSERT_TRUE(back.OpenResult());
    EXPECT_EQ(back.SymbolObjects().GlSyms.at(0).Mux.GlVars.at(0).dFactor, 0.1);
}

TEST(DbcWriter, WrittenDocumentReadsBack) {
    TSymObject doc = ExampleDocument();
    // Adds what the reference example lacks: a message with no direction and a period, a Motorola
    // multiplexer, a CRLF inside a comment, integer and double start values, and an unselected
    // message placed between the selected ones.
    doc.GlSyms[1].XferDirection = xfNone;
    doc.GlSyms[1].Mux.nSendPeriod = 20;
    doc.GlSyms[1].Mux.sComment = "selector";
    doc.GlSyms[1].Mux.fMotorola = true;
    doc.GlSyms[1].Mux.nStart = 4; // DBC start 3
    doc.GlSyms[1].Mux.Muxs[0].Vars[0].sComment = "first\r\nsecond";
    doc.GlSyms[1].Mux.Muxs[0].Vars[0].oDefaultValue = QVariant(-3);
    doc.GlSyms[1].Mux.Muxs[1].Vars[0].oDefaultValue = QVariant(0.25);
    doc.GlSyms[1].Mux.Muxs[1].Vars[0].dDataType = dtDouble;
    TSymbol unselected;
    unselected.nCanID = 7;
    unselected.sName = "Hidden";
    doc.GlSyms.insert(doc.GlSyms.begin() + 1, unselected);

    TDBCFile back;
    back.LoadFromData(Write(doc), QString());
    ASSERT_TRUE(back.OpenResult());
    dbctest::ExpectSameDocument(doc, back.SymbolObjects());
    EXPECT_TRUE(back.Networks().empty());
    EXPECT_EQ(back.GetSelectedSymbols(), "");
}

TEST(DbcWriter, SaveToFileAndEmptyName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDBCFile file;
    file.SetSymbolObjects(ExampleDocument());
    // An empty name writes nothing and reports failure through OpenResult without throwing, while
    // the file stays Opened.
    file.SaveToFile(QString(), "V1");
    EXPECT_FALSE(file.OpenResult());
    EXPECT_TRUE(file.Opened());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    const QString path = dir.filePath("out.dbc");
    file.SaveToFile(path, "V1");
    EXPECT_TRUE(file.OpenResult());
    EXPECT_EQ(file.FileName(), path);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), Write(ExampleDocument()));

    // A directory in the way: the error is raised and nothing is left behind.
    const QString blocked = dir.filePath("blocked.dbc");
    // blocked.dbc is a non-empty directory, so the save cannot replace it; besides the exception,
    // Opened must be cleared.
    ASSERT_TRUE(QDir().mkpath(blocked + "/inner"));
    EXPECT_THROW(file.SaveToFile(blocked, "V1"), EFileError);
    EXPECT_FALSE(file.Opened());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.dbc"});
}

// A disk that fills up during a save (here a limit on the size of files):
// the error is raised and the file saved before keeps its content.
TEST(DbcWriter, SaveThatRunsOutOfRoomKeepsThePreviousFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("out.dbc");
    TDBCFile small;
    // An empty TDBCFile writes just the skeleton, which becomes the previous content.
    small.SaveToFile(path, "V1");
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray previous = saved.readAll();
    saved.close();

    TDBCFile large;
    large.SetSymbolObjects(ExampleDocument());
    // The limit below is the old size plus 64 bytes, so this check makes sure the new content
    // cannot fit under it.
    ASSERT_GT(Write(ExampleDocument()).size(), previous.size() + 64);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // RLIMIT_FSIZE caps the size of any file this process writes; writing past it raises SIGXFSZ,
    // which by default ends the process, so the signal is ignored and the write fails instead.
    limited.rlim_cur = static_cast<rlim_t>(previous.size() + 64);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    try {
        large.SaveToFile(path, "V1");
    } catch (const EFileError& e) {
        error = e.what();
    }
    // Limit and handler are restored before any assertion could return early and leave them in
    // place for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error.find("Cannot write file"), std::string::npos) << error;
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The previous content must remain byte for byte, and no second file may be left in the
    // folder.
    EXPECT_EQ(saved.readAll(), previous);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.dbc"});
}
