// The reader on statements and cases that real files contain.

#include "DocMeaning.h"
#include "dbc/DBCFile.h"

#include "common/CheckedNarrow.h"
#include "dbc/Convert.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace dbc;

namespace {

const char* const kHead =
    "VERSION \"\"\r\n\r\nNS_ :\r\n\tCM_\r\n\tBA_\r\n\tVAL_\r\n\r\nBS_:\r\n\r\n"
    "BU_: Vector__XXX\r\n\r\n";

// The fixture shares one TDBCFile over all reads of a test. Each load replaces what the one before
// it left, including its warnings.
class DbcReader : public ::testing::Test {
  protected:
    // Puts the head in front of the body, encodes the text as Latin-1 and loads it. An empty
    // version skips the VERSION check. Characters outside Latin-1 cannot pass through here, so the
    // encoding tests build their bytes themselves.
    const TSymObject& Read(const QString& body, const QString& version = QString()) {
        file.LoadFromData((QString::fromLatin1(kHead) + body).toLatin1(), version);
        return file.SymbolObjects();
    }
    // at() throws when fewer messages were read, so a missing message fails the test instead of
    // reading past the end.
    const TSymbol& Msg(size_t i) { return file.SymbolObjects().GlSyms.at(i); }
    TDBCFile file;
};

} // namespace

TEST_F(DbcReader, MessagesAndSignals) {
    const TSymObject& doc = Read("BO_ 256 Temp: 8 Vector__XXX\r\n"
                                 " SG_ T1 : 0|16@1- (0.1,-40) [-40|125] \"degC\" Vector__XXX\r\n"
                                 " SG_ T2 : 23|8@0+ (1,0) [0|0] \"\" Vector__XXX\r\n");
    // OpenResult tells whether the last load succeeded.
    EXPECT_TRUE(file.OpenResult());
    ASSERT_EQ(doc.GlSyms.size(), 1u);
    const TSymbol& m = Msg(0);
    EXPECT_EQ(m.nCanID, 256);
    EXPECT_FALSE(m.fExtended);
    EXPECT_EQ(m.sName, "Temp");
    EXPECT_EQ(m.nDLC, 8);
    // Messages come out unselected; selecting them is left to the caller.
    EXPECT_FALSE(m.fSelected);
    // A message without a multiplexor holds "<Empty>" as its multiplexor name.
    EXPECT_EQ(m.Mux.sName, "<Empty>");
    ASSERT_EQ(m.Mux.GlVars.size(), 2u);
    const TVariable& t1 = m.Mux.GlVars[0];
    EXPECT_TRUE(t1.fSigned);
    EXPECT_FALSE(t1.fMotorola);
    EXPECT_EQ(t1.nLength, 16);
    EXPECT_EQ(t1.dFactor, 0.1);
    EXPECT_EQ(t1.dOffset, -40);
    EXPECT_EQ(t1.dMin, -40);
    EXPECT_EQ(t1.dMax, 125);
    EXPECT_EQ(t1.sUnit, "degC");
    const TVariable& t2 = m.Mux.GlVars[1];
    EXPECT_FALSE(t2.fSigned);
    EXPECT_TRUE(t2.fMotorola);
    EXPECT_EQ(t2.nStart, 16); // 23 mirrored within its byte
}

// A length of 9 skips the message. The signal under it is dropped as well, and does not join the
// message before or after it.
TEST_F(DbcReader, DlcAboveEightSkipsTheMessageAndItsSignals) {
    Read("BO_ 1 Big: 9 Vector__XXX\r\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" Vector__XXX\r\n"
         "BO_ 2 Small: 8 Vector__XXX\r\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" Vector__XXX\r\n");
    ASSERT_EQ(file.SymbolObjects().GlSyms.size(), 1u);
    EXPECT_EQ(Msg(0).sName, "Small");
    ASSERT_EQ(Msg(0).Mux.GlVars.size(), 1u);
    EXPECT_EQ(Msg(0).Mux.GlVars[0].sName, "B");
}

// 2147483904 is 0x80000100. The top bit marks an extended identifier and leaves 0x100. Neither
// 536870912 (0x20000000) nor 3221225472 is read, nor are their signals.
TEST_F(DbcReader, IdentifierFlagBits) {
    Read("BO_ 2147483904 Ext: 8 Vector__XXX\r\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
         "BO_ 536870912 Bit29: 8 Vector__XXX\r\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
         "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\r\n"
         " SG_ C : 0|8@1+ (1,0) [0|0] \"\" X\r\n");
    ASSERT_EQ(file.SymbolObjects().GlSyms.size(), 1u);
    EXPECT_EQ(Msg(0).nCanID, 0x100);
    EXPECT_TRUE(Msg(0).fExtended);
    ASSERT_EQ(Msg(0).Mux.GlVars.size(), 1u);
    // No message is selected, so the list of selected symbols is empty.
    EXPECT_EQ(file.GetSelectedSymbols(), "");
}

// Mo (Motorola, 7|16) fills bytes 0 and 1 and is stored with start 0; Overlap (bits 15..8) and
// IntelOverlap (bits 4..5) hit it. Sel is the multiplexor at bits 32..35. A and B share bits
// 40..47 under different values. C (bits 44..51) hits B under value 1, and D (bits 20..23) hits
// NoOverlap, whose Motorola bits are 23..16.
TEST_F(DbcReader, OverlappingSignalsAreDropped) {
    Read("BO_ 1 M: 8 Vector__XXX\r\n"
         " SG_ Mo : 7|16@0+ (1,0) [0|0] \"\" X\r\n" // bits 7..0 and 15..8
         " SG_ NoOverlap : 23|8@0+ (1,0) [0|0] \"\" X\r\n"
         " SG_ Overlap : 15|8@0+ (1,0) [0|0] \"\" X\r\n"
         " SG_ IntelOverlap : 4|2@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ Sel M : 32|4@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ A m0 : 40|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ B m1 : 40|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ C m1 : 44|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ D m2 : 20|4@1+ (1,0) [0|0] \"\" X\r\n");
    const TMuxObject& mux = Msg(0).Mux;
    ASSERT_EQ(mux.GlVars.size(), 2u);
    EXPECT_EQ(mux.GlVars[0].sName, "Mo");
    EXPECT_EQ(mux.GlVars[0].nStart, 0);
    EXPECT_EQ(mux.GlVars[1].sName, "NoOverlap");
    // The multiplexer for value 2 stays even though its only signal was dropped.
    ASSERT_EQ(mux.Muxs.size(), 3u);
    EXPECT_EQ(mux.Muxs[0].Vars.size(), 1u);
    ASSERT_EQ(mux.Muxs[1].Vars.size(), 1u); // C overlaps B under the same value
    EXPECT_EQ(mux.Muxs[1].Vars[0].sName, "B");
    EXPECT_TRUE(mux.Muxs[2].Vars.empty()); // D overlaps the plain NoOverlap
}

// Which signals each message keeps, as "Name[A B|m0: C|m1: D]".
QString KeptSignals(const TSymObject& doc) {
    QString out;
    for (const TSymbol& m : doc.GlSyms) {
        out += m.sName + QLatin1Char('[');
        for (const TVariable& v : m.Mux.GlVars)
            out += v.sName + QLatin1Char(' ');
        for (const TMultiplexer& plex : m.Mux.Muxs) {
            out += QStringLiteral("|m%1:").arg(plex.nValue);
            for (const TVariable& v : plex.Vars)
                out += QLatin1Char(' ') + v.sName;
        }
        out += QStringLiteral("]");
    }
    return out;
}

// Placement near and beyond the 64 bits of a frame, and after the signals of
// a message were interrupted by another message or redefined.
TEST_F(DbcReader, SignalPlacementEdges) {
    // In the first case A covers bits 56..63, so B (63..64) is dropped at bit 63 while C (64..65)
    // stays. Bits past 63 still count, as B (64..67) against A (60..67) shows in the second case.
    // Negative starts are bits too: A at -4 covers bits -4..3. In the Motorola case A (3|12)
    // covers bits 3..0 and 15..8, so B at bit 11 falls inside it.
    struct Case {
        const char* name;
        const char* body;
        // In the multiplexed case C (12..19) hits the plain P, E hits D under value 2, and the
        // plain F and G, read after them, are dropped against multiplexed signals. A comment on a
        // message sends the SG_ lines after it to that message. "BO_ 3 4 Gap" is not read. A
        // second BO_ 1 keeps P and drops A, and the new signals are checked against what stayed.
        const char* kept;
    } const cases[] = {
        {"a signal past bit 63 overlaps at 63",
         "BO_ 1 M: 8 X\r\n SG_ A : 56|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ B : 63|2@1+ (1,0) [0|0] \"\" X\r\n SG_ C : 64|2@1+ (1,0) [0|0] \"\" X\r\n",
         "M[A C ]"},
        {"bits beyond 63 only",
         "BO_ 1 M: 8 X\r\n SG_ A : 60|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ B : 64|4@1+ (1,0) [0|0] \"\" X\r\n SG_ C : 56|4@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ D : 68|4@1+ (1,0) [0|0] \"\" X\r\n",
         "M[A C D ]"},
        {"negative start bits",
         "BO_ 1 M: 8 X\r\n SG_ A : -4|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ B : 0|2@1+ (1,0) [0|0] \"\" X\r\n SG_ C : -8|4@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ D : 4|4@1+ (1,0) [0|0] \"\" X\r\n SG_ E : 1|2@0+ (1,0) [0|0] \"\" X\r\n",
         "M[A C D ]"},
        {"Motorola across bytes",
         "BO_ 1 M: 8 X\r\n SG_ A : 3|12@0+ (1,0) [0|0] \"\" X\r\n"
         " SG_ B : 11|1@0+ (1,0) [0|0] \"\" X\r\n SG_ C : 23|1@0+ (1,0) [0|0] \"\" X\r\n"
         " SG_ D : 7|4@0+ (1,0) [0|0] \"\" X\r\n SG_ E : 63|2@0+ (1,0) [0|0] \"\" X\r\n",
         "M[A C D E ]"},
        {"a multiplexed signal against the plain ones and its own value only",
         "BO_ 1 M: 8 X\r\n SG_ S M : 0|4@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ P : 8|8@1+ (1,0) [0|0] \"\" X\r\n SG_ A m0 : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ B m1 : 16|8@1+ (1,0) [0|0] \"\" X\r\n SG_ C m1 : 12|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ D m2 : 60|8@1+ (1,0) [0|0] \"\" X\r\n SG_ E m2 : 66|2@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ F : 20|2@1+ (1,0) [0|0] \"\" X\r\n SG_ G : 62|1@1+ (1,0) [0|0] \"\" X\r\n",
         "M[P |m0: A|m1: B|m2: D]"},
        {"signals after a comment on an earlier message go to that message",
         "BO_ 1 M: 8 X\r\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
         "BO_ 2 N: 8 X\r\n SG_ B : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
         "CM_ BO_ 1 \"c\";\r\n SG_ C : 4|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ D : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
         "CM_ BO_ 2 \"c\";\r\n SG_ E : 12|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ F : 0|8@1+ (1,0) [0|0] \"\" X\r\n",
         "M[A D ]N[B F ]"},
        {"a message name that begins with digits",
         "BO_ 1 M: 8 X\r\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
         "BO_ 2 2017_5: 8 X\r\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
         "BO_ 3 4 Gap: 8 X\r\n SG_ C : 0|8@1+ (1,0) [0|0] \"\" X\r\n",
         "M[A ]2017_5[B ]"},
        {"a message read again keeps its plain signals, not its multiplexers",
         "BO_ 1 M: 8 X\r\n SG_ S M : 0|4@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ P : 8|8@1+ (1,0) [0|0] \"\" X\r\n SG_ A m0 : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
         "BO_ 1 M: 8 X\r\n SG_ B m0 : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ Q : 12|8@1+ (1,0) [0|0] \"\" X\r\n SG_ C m0 : 20|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ R : 24|8@1+ (1,0) [0|0] \"\" X\r\n",
         "M[P R |m0: B]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh load, so the kept signals are those of that body alone.
        EXPECT_EQ(KeptSignals(Read(QString::fromLatin1(c.body))), QString::fromLatin1(c.kept));
    }
}

// Neither Ext (m1M) nor Bad (M3) is read, so only values 0 and 1 get multiplexers. The multiplexor
// itself is not among the plain signals.
TEST_F(DbcReader, Multiplexing) {
    Read("BO_ 5 M: 8 Vector__XXX\r\n"
         " SG_ Mux M : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ A m0 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ B m1 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ Ext m1M : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ Bad M3 : 24|8@1+ (1,0) [0|0] \"\" X\r\n");
    const TMuxObject& mux = Msg(0).Mux;
    EXPECT_TRUE(mux.fIsMux);
    EXPECT_EQ(mux.sName, "Mux");
    EXPECT_EQ(mux.nStart, 0);
    EXPECT_EQ(mux.nLength, 8);
    ASSERT_EQ(mux.Muxs.size(), 2u);
    EXPECT_EQ(mux.Muxs[0].nValue, 0);
    EXPECT_EQ(mux.Muxs[0].Vars.at(0).sName, "A");
    EXPECT_EQ(mux.Muxs[1].nValue, 1);
    EXPECT_EQ(mux.Muxs[1].Vars.size(), 1u);
    EXPECT_TRUE(mux.GlVars.empty());
}

TEST_F(DbcReader, CommentsAreFiltered) {
    QString body = QStringLiteral("BO_ 1 M: 8 Vector__XXX\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
                                  "CM_ BO_ 1 \"a\\b\tc\u03A9 caf\u00E9\";\r\n"
                                  "CM_ SG_ 1 S \"line one\r\nline two\";\r\n");
    // The byte order mark makes the bytes read as UTF-8. The message comment loses the backslash,
    // the tab and the Ω but keeps the é. The signal comment keeps its line break as CR LF.
    file.LoadFromData(QByteArray("\xEF\xBB\xBF") + (QString::fromLatin1(kHead) + body).toUtf8(),
                      QString());
    EXPECT_EQ(Msg(0).sComment, QStringLiteral("abc caf\u00E9"));
    EXPECT_EQ(Msg(0).Mux.GlVars.at(0).sComment, QStringLiteral("line one\r\nline two"));
}

// Quotes are followed wherever they fall in the bytes taken at once: one after
// a backslash leaves the text open, and the line break after it stays in it.
TEST_F(DbcReader, EscapedQuoteKeepsACommentOfSeveralLinesOpen) {
    for (const char* eol : {"\r\n", "\n"}) {
        // Padding moves the escaped quote over 40 positions in the bytes. With a lone LF break the
        // kept break still comes back as CR LF.
        for (int pad = 0; pad < 40; ++pad) {
            const QString e = QString::fromLatin1(eol);
            const QString body = "BO_ 1 M: 8 Vector__XXX" + e +
                                 " SG_ S : 0|8@1+ (1,0) [0|0] \"\" X" + e + "CM_ SG_ 1 S \"" +
                                 QString(pad, QLatin1Char('p')) + "\\\"q" + e + "tail\";" + e;
            Read(body);
            const QString comment = Msg(0).Mux.GlVars.at(0).sComment;
            EXPECT_TRUE(comment.contains(QLatin1String("q\r\ntail")))
                << "pad " << pad << ": " << comment.toStdString();
        }
    }
}

TEST_F(DbcReader, ValueTables) {
    // Speed appears in three messages and gets three tables; the later two carry the numbers 1 and
    // 2. 4294967295 is kept as the 32-bit value -1.
    const TSymObject& doc =
        Read("BO_ 1 A: 8 Vector__XXX\r\n SG_ Speed : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
             "BO_ 2 B: 8 Vector__XXX\r\n SG_ Speed : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
             "BO_ 3 C: 8 Vector__XXX\r\n SG_ Speed : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
             " SG_ Other : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
             " SG_ Sub : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
             " SG_ Case : 24|8@1+ (1,0) [0|0] \"\" X\r\n"
             "VAL_ 1 Speed 0 \"Stop\" 1 \"Go\" ;\r\n"
             "VAL_ 2 Speed 0 \"Off\" ;\r\n"
             "VAL_ 3 Speed 4294967295 \"Invalid\" ;\r\n"
             "VAL_ 3 Other 0 \"Stop\" 1 \"Go\" ;\r\n"
             "VAL_ 3 Sub 0 \"Stop\" ;\r\n"
             "VAL_ 3 Case 1 \"go\" 0 \"STOP\" ;\r\n");
    // There are five tables: three for Speed, and one each for Sub and Case, because Other reuses
    // the first.
    ASSERT_EQ(doc.Enums.size(), 5u);
    EXPECT_EQ(Msg(0).Mux.GlVars[0].sEnumName, "VtSig_Speed");
    EXPECT_EQ(Msg(1).Mux.GlVars[0].sEnumName, "VtSig_Speed1");
    EXPECT_EQ(Msg(2).Mux.GlVars[0].sEnumName, "VtSig_Speed2");
    EXPECT_EQ(doc.Enums[2].Values.at(0).nOrdinal, -1);
    // The same pairs reuse the table ...
    EXPECT_EQ(Msg(2).Mux.GlVars[1].sEnumName, "VtSig_Speed");
    // ... a table that merely contains them does not, nor one whose texts
    // differ in case or order: the signal keeps the descriptions of its file.
    EXPECT_EQ(Msg(2).Mux.GlVars[2].sEnumName, "VtSig_Sub");
    EXPECT_EQ(dbctest::TableMeaning(doc, Msg(2).Mux.GlVars[3].sEnumName), " 1=\"go\" 0=\"STOP\"");
}

// Pairs in the usual form are read at once, others token by token: both
// must give what the tokens say, also at the edges of the usual form.
TEST_F(DbcReader, ValuePairsReadAsTheirTokensSay) {
    struct Case {
        const char* pairs;
        const char* meaning;
    };
    // -0 gives 0, 4294967295 wraps to -1 and 1Fh is 31. A text may touch its value, and a value
    // and its text may stand on two lines. A float value loses only its own pair. "dq""x" reads as
    // dq"x, which QuotedMeaning shows as dq'x, and #65#66 joins to AB.
    const Case cases[] = {
        {"0 \"a\" 1 \"b\"", " 0=\"a\" 1=\"b\""},
        {"\t0\t\"a\"  \t1 \t \"b\"\t", " 0=\"a\" 1=\"b\""},
        {"-0 \"z\" -2147483648 \"min\" 4294967295 \"max\"",
         " 0=\"z\" -2147483648=\"min\" -1=\"max\""},
        {"1Fh \"hex\" 15 \"dec\"", " 31=\"hex\" 15=\"dec\""}, // 'h' makes another integer
        {"3\"glued\" 4 \"b\"", " 3=\"glued\" 4=\"b\""},
        {"1.5 \"float\" 2 \"two\"", " 2=\"two\""}, // no integer, no pair
        {"0\r\n \"next line\" 1 \"b\"", " 0=\"next line\" 1=\"b\""},
        {"0 \"dq\"\"x\" 1 'single' 2 #65#66", " 0=\"dq'x\" 1=\"single\" 2=\"AB\""},
        {"0 \"a\\\"b\" 1 \"\"", " 0=\"a\\'b\" 1=\"\""},
        {"5 6 \"after two\" 7", ""}, // a value takes the token after it only
    };
    for (const Case& c : cases) {
        const TSymObject& doc =
            Read(QStringLiteral("BO_ 1 A: 8 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
                                "VAL_ 1 S ") +
                 QString::fromLatin1(c.pairs) + QStringLiteral(" ;\r\n"));
        // LastError is printed when a case fails to load; otherwise a refused load would show only
        // as a wrong table.
        ASSERT_TRUE(file.OpenResult()) << c.pairs << ": " << file.LastError().toStdString();
        EXPECT_EQ(dbctest::TableMeaning(doc, Msg(0).Mux.GlVars.at(0).sEnumName).toStdString(),
                  c.meaning)
            << c.pairs;
    }
}

// Table names tell tables apart whatever the case of their letters, also when
// a long signal name is cut to fit.
TEST_F(DbcReader, ValueTableNamesStayDistinct) {
    // Speed and speed differ only in letter case, so the second gets the number 1. Table names are
    // cut to 32 characters ("VtSig_" plus 26), and the second cut name that clashes comes out
    // ending in "b2". The last VAL_ for message 2 has the same pairs as Speed's table, so speed
    // moves to VtSig_Speed, while VtSig_speed1 stays in the list.
    const TSymObject& doc =
        Read("BO_ 1 A: 8 X\r\n SG_ Speed : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
             " SG_ SPEED_x : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
             " SG_ A_very_long_signal_name_beyond_32 : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
             " SG_ A_very_long_signal_name_beyond_33 : 24|8@1+ (1,0) [0|0] \"\" X\r\n"
             "BO_ 2 B: 8 X\r\n SG_ speed : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
             "VAL_ 1 Speed 0 \"a\" ;\r\nVAL_ 2 speed 0 \"b\" ;\r\nVAL_ 1 SPEED_x 0 \"c\" ;\r\n"
             "VAL_ 1 A_very_long_signal_name_beyond_32 0 \"d\" ;\r\n"
             "VAL_ 1 A_very_long_signal_name_beyond_33 0 \"e\" ;\r\n"
             "VAL_ 2 speed 0 \"a\" ;\r\n");
    QStringList names;
    for (const TEnumLink& table : doc.Enums)
        names << table.sEnumName;
    EXPECT_EQ(names.join(QLatin1Char(',')), "VtSig_Speed,VtSig_speed1,VtSig_SPEED_x,"
                                            "VtSig_A_very_long_signal_name_be,"
                                            "VtSig_A_very_long_signal_name_b2");
    EXPECT_EQ(Msg(1).Mux.GlVars.at(0).sEnumName, "VtSig_Speed");
}

// Each value in the multiplexor's table gets a multiplexer, ordered by value whatever the order in
// VAL_ and named by its text. Value 2 gets one although no signal uses it.
TEST_F(DbcReader, MultiplexorDescriptionsGoByValue) {
    Read("BO_ 1 M: 8 Vector__XXX\r\n"
         " SG_ Sel M : 0|4@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ A m0 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ B m1 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
         "VAL_ 1 Sel 2 \"Two\" 1 \"One\" 0 \"Zero\" ;\r\n");
    const TMuxObject& mux = Msg(0).Mux;
    ASSERT_EQ(mux.Muxs.size(), 3u);
    EXPECT_EQ(mux.Muxs[0].nValue, 0);
    EXPECT_EQ(mux.Muxs[0].sName, "Zero");
    EXPECT_EQ(mux.Muxs[0].Vars.at(0).sName, "A");
    EXPECT_EQ(mux.Muxs[1].sName, "One");
    EXPECT_EQ(mux.Muxs[1].Vars.at(0).sName, "B");
    EXPECT_EQ(mux.Muxs[2].nValue, 2);
    EXPECT_TRUE(mux.Muxs[2].Vars.empty());
    EXPECT_EQ(mux.sEnumName, "VtSig_Sel");
}

// "1Ah" is read as the integer 26, 2.5 as a double and a quoted text as a string. SIG_VALTYPE_ 2
// gives dtDouble, and 3 gives dtNone.
TEST_F(DbcReader, Attributes) {
    Read("BO_ 1 A: 8 Vector__XXX\r\n SG_ S1 : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ S2 : 8|8@1+ (1,0) [0|0] \"\" X\r\n SG_ S3 : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
         "BO_ 2 B: 8 Vector__XXX\r\nBO_ 3 C: 8 Vector__XXX\r\n"
         "BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 65535;\r\n"
         "BA_ \"GenMsgCycleTime\" BO_ 1 100;\r\n"
         "BA_ \"GenMsgCycleTime\" BO_ 2 -5;\r\n"
         "BA_ \"GenMsgCycleTime\" BO_ 3 \"x\";\r\n"
         "BA_ \"GenSigStartValue\" SG_ 1 S1 1Ah;\r\n"
         "BA_ \"GenSigStartValue\" SG_ 1 S2 2.5;\r\n"
         "BA_ \"GenSigStartValue\" SG_ 1 S3 \"text\";\r\n"
         "SIG_VALTYPE_ 1 S1 : 2;\r\nSIG_VALTYPE_ 1 S2 : 3;\r\n");
    EXPECT_EQ(Msg(0).Mux.nSendPeriod, 100);
    // A cycle time out of range is kept, so that it is refused before it is
    // sent rather than silently sent as 0; a text is no cycle time.
    EXPECT_EQ(Msg(1).Mux.nSendPeriod, -5);
    EXPECT_EQ(Msg(2).Mux.nSendPeriod, 0);
    const TVariables& v = Msg(0).Mux.GlVars;
    EXPECT_EQ(v[0].oDefaultValue, QVariant(26));
    EXPECT_EQ(v[1].oDefaultValue, QVariant(2.5));
    EXPECT_EQ(v[2].oDefaultValue, QVariant(QStringLiteral("text")));
    EXPECT_EQ(v[0].dDataType, dtDouble);
    EXPECT_EQ(v[1].dDataType, dtNone);
}

// A version that differs from the file's VERSION text fails the load, names both texts and the
// line in the error, and leaves no messages. An empty version reads the same bytes without
// complaint.
TEST_F(DbcReader, VersionCheck) {
    const QString body = QStringLiteral("BO_ 1 A: 8 Vector__XXX\r\n");
    file.LoadFromData("VERSION \"other\"\r\n" + body.toLatin1(), QStringLiteral("Calvo"));
    EXPECT_FALSE(file.OpenResult());
    EXPECT_EQ(file.LastError(), "CANdb Network file not supported!\nIts VERSION text is "
                                "\"other\" on line 1, where \"Calvo\" is looked for.");
    EXPECT_TRUE(file.SymbolObjects().GlSyms.empty());
    file.LoadFromData("VERSION \"other\"\r\n" + body.toLatin1(), QString());
    EXPECT_TRUE(file.OpenResult());
    EXPECT_EQ(file.SymbolObjects().GlSyms.size(), 1u);
}

// A statement cut off by the end of the data keeps what was read before the end: the factor 2 of
// the signal, and the two complete value pairs but not the lone 2.
TEST_F(DbcReader, TruncatedStatementsKeepWhatWasRead) {
    Read("BO_ 1 A: 8 Vector__XXX\r\n SG_ S : 0|8@1+ (2,0");
    EXPECT_TRUE(file.OpenResult());
    ASSERT_EQ(Msg(0).Mux.GlVars.size(), 1u);
    EXPECT_EQ(Msg(0).Mux.GlVars[0].dFactor, 2);
    Read("BO_ 1 A: 8 Vector__XXX\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
         "VAL_ 1 S 0 \"a\" 1 \"b\" 2");
    ASSERT_EQ(file.SymbolObjects().Enums.size(), 1u);
    EXPECT_EQ(file.SymbolObjects().Enums[0].Values.size(), 2u);
}

TEST_F(DbcReader, TokenizerErrorsEndReadingWithTheLineNumber) {
    Read("BO_ 1 A: 8 Vector__XXX\r\n" + QString(20000, QLatin1Char('x')) + "\r\n");
    EXPECT_FALSE(file.OpenResult());
    EXPECT_TRUE(file.Opened());
    EXPECT_EQ(file.LastError(), "Line too long on line 13");
    EXPECT_EQ(file.SymbolObjects().GlSyms.size(), 1u);
    Read("BO_ 1 A: 8 Vector__XXX\r\nCM_ BO_ 1 'no end\r\n;");
    EXPECT_EQ(file.LastError(), "Invalid string constant on line 13");
}

// Unlike tokenizer errors, these conversions throw out of LoadFromData. 15f as a length raises
// EConvertError, and 4294967296 (2^32) as a value raises ERangeError. The file then counts as not
// opened.
TEST_F(DbcReader, NumbersThatDoNotConvertRaise) {
    EXPECT_THROW(Read("BO_ 1 A: 15f Vector__XXX\r\n"), EConvertError);
    EXPECT_THROW(Read("BO_ 1 A: 8 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
                      "VAL_ 1 S 4294967296 \"x\";\r\n"),
                 common::ERangeError);
    EXPECT_FALSE(file.Opened());
}

// Ecu transmits A and receives S, so its link to A is bidirectional. Gw receives S and is named a
// transmitter by BO_TX_BU_, so its message link is bidirectional while its signal link stays
// receive.
TEST_F(DbcReader, NodesAndLinks) {
    file.LoadFromData("BU_: Ecu Gw\r\nBO_ 1 A: 8 Ecu\r\n"
                      " SG_ S : 0|8@1+ (1,0) [0|0] \"\" Gw Ecu\r\n"
                      "BO_TX_BU_ 1 : Gw;\r\n",
                      QString());
    const TNetworkNodes& nodes = file.Networks();
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(nodes[0].SymLnks.size(), 1u);
    EXPECT_EQ(nodes[0].SymLnks[0].xfDirect, xfBidirectional); // sends A, receives S
    ASSERT_EQ(nodes[1].SymLnks.size(), 1u);
    EXPECT_EQ(nodes[1].SymLnks[0].xfDirect, xfBidirectional); // receives S, transmits A too
    EXPECT_EQ(nodes[1].SymLnks[0].GlVarLnks.at(0).xfDirect, xfReceive);
}

TEST(DbcReaderEncodings, ByteOrderMarksAndCodePage) {
    const QString text = QStringLiteral("VERSION \"\"\r\nBU_:\r\nBO_ 1 M: 8 X\r\n"
                                        " SG_ S : 0|8@1+ (1,0) [0|0] \"\u03A9\u00B0\" X\r\n");
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    // UTF-8 and UTF-16LE are recognised by their byte order marks; bytes without one are read as
    // cp1252. For that case Ω becomes €, which toLatin1 turns into '?'. The '?' is then replaced
    // by the byte 0x80, which cp1252 reads as €; the text holds no other '?'. ° (0xB0) is the same
    // in both encodings.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString unit;
    } cases[] = {
        {"utf8", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), QStringLiteral("\u03A9\u00B0")},
        {"utf16le", QByteArray("\xFF\xFE") + QByteArray(utf16(text)),
         QStringLiteral("\u03A9\u00B0")},
        {"cp1252",
         QString(text).replace(QChar(0x3A9), QChar(0x20AC)).toLatin1().replace('?', '\x80'),
         QStringLiteral("\u20AC\u00B0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDBCFile file;
        file.LoadFromData(c.bytes, QString());
        ASSERT_TRUE(file.OpenResult());
        ASSERT_EQ(file.SymbolObjects().GlSyms.size(), 1u);
        EXPECT_EQ(file.SymbolObjects().GlSyms[0].Mux.GlVars.at(0).sUnit, c.unit);
    }
}

// Selection goes by "ID" plus the decimal identifier, with 2^31 added for extended ones. 256
// selects the standard 0x100, 2147483904 the extended one, and unknown IDs are ignored. A second
// call adds to the selection instead of replacing it.
TEST(DbcFileLookups, SelectedSymbols) {
    TDBCFile file;
    TSymObject doc;
    doc.GlSyms.resize(2);
    doc.GlSyms[0].nCanID = 0x100;
    doc.GlSyms[1].nCanID = 0x100;
    doc.GlSyms[1].fExtended = true;
    file.SetSymbolObjects(doc);
    file.SetSelectedSymbols(QStringLiteral("ID536870912;ID256;ID300"));
    EXPECT_EQ(file.GetSelectedSymbols(), "ID256;");
    file.SetSelectedSymbols(QStringLiteral("ID2147483904;"));
    EXPECT_EQ(file.GetSelectedSymbols(), "ID256;ID2147483904;");
    // Nothing was loaded, so progress stays at 0.
    EXPECT_EQ(file.Percent(), 0);
}

namespace {

// What a load leaves: its result, error, progress and every message written out.
QByteArray LoadOutcome(TDBCFile& file) {
    // Before writing, which has a progress of its own.
    const QByteArray read = QByteArray::number(file.OpenResult()) + ' ' +
                            file.LastError().toUtf8() + ' ' + QByteArray::number(file.Percent());
    // Every message is selected so that all of them appear in what SaveToData writes, and the
    // whole document read takes part in the comparison.
    for (TSymbol& s : file.SymbolObjects().GlSyms)
        s.fSelected = true;
    return read + '\n' + file.SaveToData(QStringLiteral("V"));
}

} // namespace

// A file is read a window at a time: line breaks, quoted texts of several
// lines and the end of the file read the same wherever the windows part them.
TEST(DbcReaderFiles, FileReadsAsItsBytesInMemory) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("w.dbc"));
    int compared = 0;
    // Each combination is written to a real file and also loaded from memory; the two outcomes
    // must match byte for byte.
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        for (const int edge : {4096, 8192}) {
            // pad runs from 72 below each window size to 8 above it. This moves the end of the
            // long comment, the quoted text of two lines and the escaped quote after it across a
            // window edge.
            for (int pad = edge - 72; pad <= edge + 8; ++pad) {
                for (const bool tooLong : {false, true}) {
                    for (const bool lastBreak : {false, true}) {
                        const QByteArray e(eol);
                        QByteArray bytes = "VERSION \"\"" + e + e + "BU_: A B" + e + "CM_ \"" +
                                           QByteArray(pad, 'p') + "\";" + e + "BO_ 1 M: 8 A" + e +
                                           " SG_ S : 0|8@1+ (1,0) [0|0] \"u\" B" + e +
                                           "CM_ SG_ 1 S \"two" + e + "lines \\\"" + e + "\";" + e +
                                           "VAL_ 1 S 0 \"a\" 1 \"b\";";
                        // 17000 characters exceed the longest allowed line of 16381, so the error,
                        // its line and the progress at the error are compared too.
                        if (tooLong)
                            bytes += e + QByteArray(17000, 'x');
                        if (lastBreak)
                            bytes += e;
                        QFile out(path);
                        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                        ASSERT_EQ(out.write(bytes), bytes.size());
                        out.close();
                        TDBCFile fromFile, fromData;
                        fromFile.LoadFromFile(path, QString());
                        fromData.LoadFromData(bytes, QString());
                        ASSERT_EQ(LoadOutcome(fromFile), LoadOutcome(fromData))
                            << "eol " << QByteArray(eol).toHex().constData() << " pad " << pad
                            << " tooLong " << tooLong << " lastBreak " << lastBreak;
                        ++compared;
                    }
                }
            }
        }
    }
    // Guards against loops that never ran: 3 break styles × 2 edges × 81 pads × 4 flag pairs give
    // 1944 comparisons.
    EXPECT_GT(compared, 0);
    // An empty file and one of a lone line break.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\r"), QByteArray("\n")}) {
        // Empty and single-break files must also give the same result from disk and from memory.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        TDBCFile fromFile, fromData;
        fromFile.LoadFromFile(path, QString());
        fromData.LoadFromData(bytes, QString());
        EXPECT_EQ(LoadOutcome(fromFile), LoadOutcome(fromData)) << bytes.toHex().constData();
    }
}

// A signal's layout in its usual form is read at once; read token by token it
// gives the same document and progress. A vertical tab, a blank to the
// scanner, makes a line take the token-by-token way.
TEST(DbcReaderFiles, SignalLayoutAtOnceAsTokenByToken) {
    // '~' becomes a space in one way and a vertical tab in the other. The layouts include
    // malformed ones (a doubled comma, two dots, start 0.5, byte order 2, '=' for ':'), a keyword
    // inside the unit and a next statement on the same line. Each must come out the same both
    // ways.
    const char* const layouts[] = {
        ": 0|8@1+~(1,0) [0|0] \"u\" X",
        " :7|16@0-~(0.1,-40) [-40|125.5] \"degC\" X Y",
        "m1 : 8|8@1+~(1,0) [0|0] \"\" X",
        "M : 8|8@1+~(1,0) [0|0] \"\"",
        ": 0|8@1+~(1e3,0) [0|0] \"\" X",
        ": 0|8@1+~(1,0) [0|0] \"SG_\" X",
        ": 0|8@1+~(1,0) [0|0] \"bo_\" X",
        ": 0|8@1~- (1,0) [0|0] \"\" X",
        ": 0|8@1+~(1.,0) [0|0] \"\" X",
        ": 0|8@1+~(+1,0) [0|0] \"\" X",
        ": 0|8@1+~(1,,0) [0|0] \"\" X",
        ": 0|8@1+~(1f,0) [0|0]\"u\"X",
        ": 0|8@1+~(1.5.5,0) [0|0] \"\" X",
        ": -3|8@1+~(1,0) [-0.5|0] \"a\\\"b\" X",
        ": 0|8@1+~(1,0) [0|0] \"u\"\"v\" X",
        ": 0|8@1+~(1,0) [0|0] \"u\"#65 X",
        ": 0.5|8@1+~(1,0) [0|0] \"\" X",
        ": 0|8@2+~(1,0) [0|0] \"\" X",
        "= 0|8@1+~(1,0) [0|0] \"\" X",
        "::0|8@1+~(1,0)[0|0]\"u\"",
        ":\t0\t|\t8\t@\t1+~\t(\t1\t,\t0\t)\t[\t0\t|\t0\t]\t\"u\"\tX",
        ": 0|8@1+~(1,0) [0|0] \"u\" BO_ 2 N: 8 X",
        ": 0|8@1+~(1,0) [0|0]",
    };
    for (const char* layout : layouts) {
        SCOPED_TRACE(layout);
        QByteArray outcome[2];
        for (int way = 0; way < 2; ++way) {
            QByteArray line(layout);
            line.replace('~', way == 0 ? " " : "\x0B");
            QByteArray bytes = "VERSION \"\"\r\n\r\nBU_: X Y\r\n\r\nBO_ 1 M: 8 X\r\n";
            // A multiplexor at bits 60..63 gives the m1 and M layouts one to refer to.
            bytes += " SG_ Sel M : 60|4@1+ (1,0) [0|0] \"\" X\r\n";
            // Many lines, so that a byte of progress lost or gained on each
            // shows in the percentage of the reading that an error stops.
            for (int i = 0; i < 100; ++i)
                bytes += " SG_ S" + QByteArray::number(i) + " " + line + "\r\n";
            // The unclosed text stops reading with an error, so the recorded percentage is the one
            // reached at that error.
            bytes += "CM_ BO_ 1 'no end\r\n";
            TDBCFile file;
            file.LoadFromData(bytes, QString());
            outcome[way] = LoadOutcome(file);
        }
        EXPECT_EQ(outcome[0], outcome[1]);
    }
}

// Numbers in every form other tools read, in the layout of a signal (read at
// once or token by token) and in a value table.
TEST_F(DbcReader, NumberFormsReadAsOtherToolsReadThem) {
    // Covers leading and trailing dots, explicit plus signs and exponents in either letter case.
    // The expected doubles are the exact values, e.g. ".25" is 0.25 and "-1e2" is -100.
    struct Case {
        const char* layout; // after "SG_ S : "
        double factor, offset, minimum, maximum;
    } const cases[] = {
        {"0|8@1+ (.25,-500) [-.5|+.5] \"\"", 0.25, -500, -0.5, 0.5},
        {"0|8@1+ (+.5,-.5) [0|5.] \"\"", 0.5, -0.5, 0, 5},
        {"0|8@1- (1e-3,1E+3) [-1e2|2.5E1] \"\"", 0.001, 1000, -100, 25},
        {"0|8@1+ (5.,0) [0|1e5] \"\"", 5, 0, 0, 1e5},
        {"0|8@1+ (0.125,+7) [-0.5|+10] \"\"", 0.125, 7, -0.5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        Read(QStringLiteral("BO_ 1 A: 8 X\r\n SG_ S : ") + QString::fromLatin1(c.layout) +
             QStringLiteral(" X\r\n"));
        ASSERT_TRUE(file.OpenResult());
        ASSERT_EQ(Msg(0).Mux.GlVars.size(), 1u);
        const TVariable& v = Msg(0).Mux.GlVars[0];
        EXPECT_EQ(v.dFactor, c.factor);
        EXPECT_EQ(v.dOffset, c.offset);
        EXPECT_EQ(v.dMin, c.minimum);
        EXPECT_EQ(v.dMax, c.maximum);
    }
}

// A statement whose ';' is missing ends where the next statement's keyword
// starts a line: what follows is read as its own statement.
TEST_F(DbcReader, StatementsWithoutSemicolonEndAtTheNextKeyword) {
    // Both signals are read before each case's statements, so each table can be checked against S
    // and T.
    const char* const message = "BO_ 1 A: 8 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
                                " SG_ T : 8|8@1+ (1,0) [0|0] \"\" X\r\n";
    struct Case {
        const char* name;
        const char* body;
        const char* kept;   // KeptSignals
        const char* tables; // value tables of S and T
    } const cases[] = {
        {"VAL_ without ';'", "VAL_ 1 S 0 \"a\" 1 \"b\"\r\nVAL_ 1 T 2 \"c\" ;\r\n", "A[S T ]",
         " 0=\"a\" 1=\"b\"| 2=\"c\""},
        {"VAL_ ending in a value", "VAL_ 1 S 0 \"a\" 1\r\nVAL_ 1 T 2 \"c\" ;\r\n", "A[S T ]",
         " 0=\"a\"| 2=\"c\""},
        {"network comment before a message",
         "CM_ \"network\"\r\nBO_ 2 B: 8 X\r\n SG_ U : 0|8@1+ (1,0) [0|0] \"\" X\r\n",
         "A[S T ]B[U ]", "|"},
        {"message comment before a message",
         "CM_ BO_ 1 \"msg\"\r\nBO_ 2 B: 8 X\r\n SG_ U : 0|8@1+ (1,0) [0|0] \"\" X\r\n",
         "A[S T ]B[U ]", "|"},
        {"transmitters before a message",
         "BO_TX_BU_ 1 : X\r\nBO_ 2 B: 8 X\r\n SG_ U : 0|8@1+ (1,0) [0|0] \"\" X\r\n",
         "A[S T ]B[U ]", "|"},
        {"value type before a table", "SIG_VALTYPE_ 1 S :\r\nVAL_ 1 T 2 \"c\" ;\r\n", "A[S T ]",
         "| 2=\"c\""},
        {"attribute definition before a table",
         "BA_DEF_ SG_ \"X\" INT 0 1\r\nVAL_ 1 T 2 \"c\" ;\r\n", "A[S T ]", "| 2=\"c\""},
    };
    // In the first case S keeps both pairs and T gets its own table, so the missing ';' does not
    // take in the next VAL_. A VAL_ ending in a lone value drops that value. The comment and
    // transmitter cases must still read message B. SIG_VALTYPE_ and BA_DEF_ left open must not
    // take the VAL_ that follows them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TSymObject& doc = Read(QString::fromLatin1(message) + QString::fromLatin1(c.body));
        ASSERT_TRUE(file.OpenResult());
        EXPECT_EQ(KeptSignals(doc), QString::fromLatin1(c.kept));
        ASSERT_FALSE(doc.GlSyms.empty());
        const TVariables& vars = Msg(0).Mux.GlVars;
        ASSERT_EQ(vars.size(), 2u);
        EXPECT_EQ(dbctest::TableMeaning(doc, vars[0].sEnumName) + QLatin1Char('|') +
                      dbctest::TableMeaning(doc, vars[1].sEnumName),
                  QString::fromLatin1(c.tables));
    }
}

// What the reader does not take, it says: line, statement and reason.
TEST_F(DbcReader, WarningsSayWhatWasNotRead) {
    // Formats each warning as "line what: why" and joins them with line breaks, so a whole case
    // compares as one string.
    const auto warnings = [this]() {
        QStringList out;
        for (const TLoadWarning& w : file.Warnings())
            out << QStringLiteral("%1 %2: %3").arg(w.nLine).arg(w.sWhat, w.sWhy);
        return out.join(QLatin1Char('\n'));
    };
    struct Case {
        const char* body; // from line 12 on
        const char* warnings;
    } const cases[] = {
        {"BO_ 1 A: 8 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n", ""},
        {"BO_ 1 Big: 9 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n",
         "12 BO_ 1 Big: its length 9 is above 8 bytes: the message and its signals are not "
         "read"},
        {"BO_ 3221225472 Free: 0 X\r\n",
         "12 BO_ 3221225472 Free: 3221225472 is no CAN identifier: the message and its signals "
         "are not read"},
        {"BO_ 1 A: 8 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ T : 4|8@1+ (1,0) [0|0] \"\" X\r\n SG_ s : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
         " SG_ U m1M : 24|8@1+ (1,0) [0|0] \"\" X\r\n",
         "14 BO_ 1 A, SG_ T: its bits overlap those of an earlier signal of the message: the "
         "signal is not read\n"
         "15 BO_ 1 A, SG_ s: the message has a signal of this name already (letter case aside): "
         "the signal is not read\n"
         "16 BO_ 1 A, SG_ U: a multiplexor inside a multiplexer (m1M) is not read"},
        {"BO_ 1 A: 8 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
         "CM_ \"net\";\r\nCM_ BU_ X \"node\";\r\nCM_ SG_ 1 Q \"none\";\r\nCM_ BO_ 2 \"none\";\r\n"
         "BA_DEF_ BO_ \"Other\" INT 0 1;\r\nBA_ \"Other\" BO_ 1 1;\r\n"
         "VAL_ 1 Q 0 \"a\";\r\nVAL_ 1 S 0 \"a\"\r\nVAL_TABLE_ T 0 \"a\";\r\n",
         "14 CM_: the comment of the network is not read\n"
         "15 CM_ BU_: comments of nodes and environment variables are not read\n"
         "16 CM_ SG_ 1 Q: the message has no signal of this name: the comment is not read\n"
         "17 CM_ BO_ 2: no message of this identifier was read: the comment is not read\n"
         "18 BA_DEF_ \"Other\": the attribute definition is not read\n"
         "19 BA_ \"Other\": the attribute is not read\n"
         "20 VAL_ 1 Q: the message has no signal of this name: the values are not read\n"
         "21 VAL_ statement: it lacks its ';': it ends where the next statement starts, on line "
         "22\n"
         "22 VAL_TABLE_: statements of this kind are not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Each load leaves only its own warnings, so every case lists just those of its body.
        Read(QString::fromLatin1(c.body));
        EXPECT_TRUE(file.OpenResult());
        EXPECT_EQ(warnings().toStdString(), c.warnings);
    }
}
