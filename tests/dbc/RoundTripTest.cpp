// Files that used to lose or corrupt data on the way through Calvo: each is
// read, written, read again and written again. The copy must read without
// error into a document of the same meaning, the second copy must equal the
// first, and what the case is about must have survived.

#include "DocMeaning.h"

#include "dbc/DBCFile.h"

#include <functional>
#include <gtest/gtest.h>

using namespace dbc;

namespace {

// Searches the message's plain signals first and then each multiplexer group's signals in stored
// order, returning the first exact, case-sensitive name match or nullptr. The name goes through
// QLatin1String, so each byte of the literal becomes one character.
const TVariable* FindSignal(const TSymbol& msg, const char* name) {
    for (const TVariable& v : msg.Mux.GlVars) {
        if (v.sName == QLatin1String(name))
            return &v;
    }
    for (const TMultiplexer& m : msg.Mux.Muxs) {
        for (const TVariable& v : m.Vars) {
            if (v.sName == QLatin1String(name))
                return &v;
        }
    }
    return nullptr;
}

// The name labels failures through SCOPED_TRACE. The text is a DBC body without its header,
// because the test adds the header itself.
struct TRoundTripCase {
    const char* name;
    const char* text;
    // Checks the document read back from the copy and the copy itself.
    std::function<void(const TSymObject& doc, const QByteArray& copy)> check;
};

// Every entry runs through the same read, write, read, write loop in array order, then through its
// own check.
const TRoundTripCase kCases[] = {
    {"plus sign inside the range",
     "BO_ 1 A: 8 X\r\n"
     " SG_ S : 0|8@1- (1,0) [-128|+127] \"\" X\r\n"
     " SG_ T : 8|8@1 - (2,+3) [0|+9] \"\" X\r\n",
     [](const TSymObject& doc, const QByteArray&) {
         const TVariable* s = FindSignal(doc.GlSyms.at(0), "S");
         ASSERT_NE(s, nullptr);
         // The '-' after the byte-order digit makes S signed, and the range bound "+127" must
         // still read as 127.
         EXPECT_TRUE(s->fSigned);
         EXPECT_EQ(s->dMin, -128);
         EXPECT_EQ(s->dMax, 127);
         // A sign apart from its byte-order digit still is the sign.
         const TVariable* t = FindSignal(doc.GlSyms.at(0), "T");
         ASSERT_NE(t, nullptr);
         EXPECT_TRUE(t->fSigned);
         // "(2,+3)" must give factor 2 and offset 3, and "[0|+9]" a maximum of 9.
         EXPECT_EQ(t->dFactor, 2);
         EXPECT_EQ(t->dOffset, 3);
         EXPECT_EQ(t->dMax, 9);
     }},
    {"multiplexed signals without a multiplexor",
     "BO_ 5 M: 8 X\r\n"
     " SG_ Code m : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ A m0 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ B m1 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
     "BO_ 6 N: 8 X\r\n"
     " SG_ Only m : 0|8@1+ (1,0) [0|0] \"\" X\r\n",
     [](const TSymObject& doc, const QByteArray& copy) {
         // The copy must not carry the "<Empty>" text for these signals.
         EXPECT_FALSE(copy.contains("<Empty>"));
         // Message N keeps its place even though its only signal has the "m" marker and no signal
         // names a group value.
         ASSERT_EQ(doc.GlSyms.size(), 2u);
         const TMuxObject& mux = doc.GlSyms[0].Mux;
         // A and B form two groups in the order of their m0 and m1 markers.
         ASSERT_EQ(mux.Muxs.size(), 2u);
         EXPECT_EQ(mux.Muxs[0].Vars.at(0).sName, "A");
         EXPECT_EQ(mux.Muxs[1].Vars.at(0).sName, "B");
     }},
    {"double quotes in units and value descriptions",
     "BO_ 1 A: 8 X\r\n"
     " SG_ S : 0|8@1+ (1,0) [0|0] \"in\"\"ch\" X\r\n"
     " SG_ T : 8|8@1+ (1,0) [0|0] 'back'#92 X\r\n"
     "CM_ SG_ 1 S \"say \"\"hi\"\"\";\r\n"
     "VAL_ 1 S 1 \"12\"\"\" 2 'slash'#92 ;\r\n",
     [](const TSymObject& doc, const QByteArray&) {
         const TVariable* s = FindSignal(doc.GlSyms.at(0), "S");
         ASSERT_NE(s, nullptr);
         // The doubled quote inside the unit must come back as a single apostrophe in both unit
         // and comment.
         EXPECT_EQ(s->sUnit, "in'ch");
         EXPECT_EQ(s->sComment, "say 'hi'");
         // TableMeaning renders each entry as a space, the value, '=' and the quoted text, in
         // stored order.
         EXPECT_EQ(dbctest::TableMeaning(doc, s->sEnumName), " 1=\"12'\" 2=\"slash\"");
         const TVariable* t = FindSignal(doc.GlSyms.at(0), "T");
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->sUnit, "back");
     }},
    {"multiplexer values stay in place when a signal overlaps",
     "BO_ 1 A: 8 X\r\n"
     " SG_ Sel M : 0|4@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ A m0 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ P : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ B m1 : 16|8@1+ (1,0) [0|0] \"\" X\r\n" // overlaps P: dropped
     " SG_ C m2 : 24|8@1+ (1,0) [0|0] \"\" X\r\n"
     "VAL_ 1 Sel 0 \"zero\" 1 \"one\" 2 \"two\" 3 \"three\" ;\r\n",
     [](const TSymObject& doc, const QByteArray&) {
         // The four groups match the four described selector values 0 to 3. Dropping B for
         // overlapping P must not shift C out of group m2.
         const TMuxObject& mux = doc.GlSyms.at(0).Mux;
         ASSERT_EQ(mux.Muxs.size(), 4u);
         EXPECT_EQ(FindSignal(doc.GlSyms[0], "B"), nullptr);
         EXPECT_NE(FindSignal(doc.GlSyms[0], "C"), nullptr);
     }},
    {"NUL characters from string escapes",
     "BO_ 1 A: 8 X\r\n"
     " SG_ S : 0|8@1+ (1,0) [0|0] \"a\"#0\"b\" X\r\n"
     "VAL_ 1 S 1 #0 2 \"x\"#0 ;\r\n",
     [](const TSymObject& doc, const QByteArray& copy) {
         // The #0 escapes must read as nothing, so "a"#0"b" becomes "ab" and value 1 gets empty
         // text.
         EXPECT_FALSE(copy.contains('\0'));
         const TVariable* s = FindSignal(doc.GlSyms.at(0), "S");
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->sUnit, "ab");
         EXPECT_EQ(dbctest::TableMeaning(doc, s->sEnumName), " 1=\"\" 2=\"x\"");
     }},
    // Found by the round-trip fuzz target.
    {"value descriptions keep their order and letter case",
     "BO_ 1 A: 8 X\r\n"
     " SG_ Sel M : 0|4@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ B m1 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ C : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
     "VAL_ 1 Sel 0 \"Low\" 1 \"High\" ;\r\n"
     "VAL_ 1 B 0 \"Low\" 1 \"High\" ;\r\n"
     "VAL_ 1 C 1 \"high\" 0 \"low\" ;\r\n",
     [](const TSymObject& doc, const QByteArray&) {
         // Sel and B use capitalised words while C uses lowercase in reverse order, and none of
         // the tables may borrow another's order or case.
         const TSymbol& msg = doc.GlSyms.at(0);
         EXPECT_EQ(dbctest::TableMeaning(doc, FindSignal(msg, "B")->sEnumName),
                   " 0=\"Low\" 1=\"High\"");
         EXPECT_EQ(dbctest::TableMeaning(doc, FindSignal(msg, "C")->sEnumName),
                   " 1=\"high\" 0=\"low\"");
     }},
    {"short names whose value-table names collide",
     "BO_ 1 A: 8 X\r\n"
     " SG_ A M : 0|4@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ S m0 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
     "BO_ 2 B: 8 X\r\n"
     " SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
     "VAL_ 2 A 1 \"one\" ;\r\n",
     [](const TSymObject& doc, const QByteArray&) {
         // Message 1's multiplexer is also named A, yet message 2's signal A must keep its own
         // table.
         EXPECT_EQ(dbctest::TableMeaning(doc, FindSignal(doc.GlSyms.at(1), "A")->sEnumName),
                   " 1=\"one\"");
     }},
    {"a signal named like a multiplexer's description",
     "BO_ 1 A: 8 X\r\n"
     " SG_ Sel M : 0|4@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ Off m0 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ On m1 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
     "VAL_ 1 Sel 0 \"Off\" 1 \"On\" ;\r\n"
     "CM_ SG_ 1 On \"signal\";\r\n"
     "VAL_ 1 On 7 \"seven\" ;\r\n",
     [](const TSymObject& doc, const QByteArray&) {
         // Sel's description "On" names group 1, but the CM_ and VAL_ for On belong to the signal
         // and must not land on the multiplexer.
         const TMuxObject& mux = doc.GlSyms.at(0).Mux;
         EXPECT_EQ(mux.sComment, "");
         ASSERT_EQ(mux.Muxs.size(), 2u);
         EXPECT_EQ(mux.Muxs[1].sName, "On");
         const TVariable* on = FindSignal(doc.GlSyms[0], "On");
         EXPECT_EQ(on->sComment, "signal");
         EXPECT_EQ(dbctest::TableMeaning(doc, on->sEnumName), " 7=\"seven\"");
     }},
    {"two signals of one name",
     "BO_ 1 A: 8 X\r\n"
     " SG_ Sel M : 0|4@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ S m0 : 8|8@1+ (1,0) [0|0] \"\" X\r\n"
     "CM_ SG_ 1 S \"first\";\r\n"
     " SG_ s : 16|8@1+ (1,0) [0|0] \"\" X\r\n"
     " SG_ Sel : 24|8@1+ (1,0) [0|0] \"\" X\r\n",
     [](const TSymObject& doc, const QByteArray&) {
         // Neither the later "s" nor the second "Sel" may stay as a plain signal, and the first S
         // keeps the comment written right after it.
         const TMuxObject& mux = doc.GlSyms.at(0).Mux;
         EXPECT_TRUE(mux.GlVars.empty());
         EXPECT_EQ(FindSignal(doc.GlSyms[0], "S")->sComment, "first");
     }},
    {"Motorola signals before bit 0",
     "BO_ 1 A: 8 X\r\n"
     " SG_ Neg : -1|8@0+ (1,0) [0|0] \"\" X\r\n"
     " SG_ P : 8|8@1+ (1,0) [0|0] \"\" X\r\n",
     [](const TSymObject& doc, const QByteArray& copy) {
         // A Motorola start bit of -1 is written back unchanged, and both signals stay plain.
         EXPECT_TRUE(copy.contains("SG_ Neg : -1|8@0+"));
         EXPECT_EQ(doc.GlSyms.at(0).Mux.GlVars.size(), 2u);
     }},
    {"cycle times out of range are kept",
     "BO_ 1 A: 8 X\r\n"
     " SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
     "BO_ 2 B: 8 X\r\n"
     " SG_ T : 0|8@1+ (1,0) [0|0] \"\" X\r\n"
     "BA_ \"GenMsgCycleTime\" BO_ 1 -14;\r\n"
     "BA_ \"GenMsgCycleTime\" BO_ 2 70000;\r\n",
     [](const TSymObject& doc, const QByteArray&) {
         // Refused when they would reach a module, never silently 0.
         EXPECT_EQ(doc.GlSyms.at(0).Mux.nSendPeriod, -14);
         // The value above 65535 is kept as well.
         EXPECT_EQ(doc.GlSyms.at(1).Mux.nSendPeriod, 70000);
     }},
    {"names outside ASCII in an 8-bit file",
     "BO_ 1 A\xDD\x92: 8 X\r\n"
     " SG_ \xC3\xA9t\xE9 : 0|8@1+ (1,0) [0|0] \"\xB0\x80\" X\r\n",
     [](const TSymObject& doc, const QByteArray& copy) {
         // A file that started without a byte order mark must not gain one in the copy.
         EXPECT_FALSE(copy.startsWith("\xEF\xBB\xBF"));
         EXPECT_EQ(doc.GlSyms.at(0).sName, QStringLiteral("A\u00DD\u2019"));
         // The lookup literal becomes one character per byte, so it matches the name as read from
         // the 8-bit file.
         EXPECT_NE(FindSignal(doc.GlSyms[0], "\xC3\xA9t"), nullptr);
         EXPECT_EQ(doc.GlSyms[0].Mux.GlVars.at(0).sUnit, QStringLiteral("\u00B0\u20AC"));
     }},
    {"names outside ASCII in a UTF-8 file",
     "\xEF\xBB\xBF"
     "BO_ 1 Caf\xC3\xA9: 8 X\r\n"
     " SG_ \xC4\x80x : 0|8@1+ (1,0) [0|0] \"\xC2\x80\" X\r\n",
     [](const TSymObject& doc, const QByteArray& copy) {
         // A file that started with the UTF-8 byte order mark keeps it as the copy's first three
         // bytes.
         EXPECT_TRUE(copy.startsWith("\xEF\xBB\xBF"));
         EXPECT_EQ(doc.GlSyms.at(0).sName, QStringLiteral("Caf\u00E9"));
         EXPECT_EQ(doc.GlSyms[0].Mux.GlVars.at(0).sUnit, QStringLiteral("\u0080"));
     }},
};

// Both passes save through here with every message selected and the same "V1" argument. Identical
// settings are what make the byte-for-byte comparison of the two copies meaningful.
QByteArray WriteAll(TDBCFile& file) {
    for (TSymbol& s : file.SymbolObjects().GlSyms)
        s.fSelected = true;
    return file.SaveToData(QStringLiteral("V1"));
}

} // namespace

// A failing ASSERT inside the loop returns from the whole test, so the cases after it are not run.
TEST(DbcRoundTrip, FilesThatUsedToChangeOnTheWayThrough) {
    for (const TRoundTripCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TDBCFile first;
        QByteArray text(c.text);
        // The header goes after a byte order mark if there is one, so the mark stays first. It
        // declares node X, the sender every case uses.
        const bool bom = text.startsWith("\xEF\xBB\xBF");
        text.insert(bom ? 3 : 0, "VERSION \"\"\r\nBU_: X\r\n");
        first.LoadFromData(text, QString());
        // A case whose text fails to read is reported with the reader's last error.
        ASSERT_TRUE(first.OpenResult()) << first.LastError().toStdString();
        const QByteArray copy = WriteAll(first);

        TDBCFile second;
        // The copy must read without error, which the check later relies on.
        second.LoadFromData(copy, QString());
        ASSERT_TRUE(second.OpenResult()) << second.LastError().toStdString();
        const QByteArray secondCopy = WriteAll(second);

        // Comparing the described meaning catches values that changed between the first and second
        // read, even when the second copy still matches the first.
        EXPECT_EQ(dbctest::DocumentMeaning(first.SymbolObjects()).toStdString(),
                  dbctest::DocumentMeaning(second.SymbolObjects()).toStdString());
        // An equal second copy shows that writing has reached a fixed point after one pass.
        EXPECT_EQ(copy.toStdString(), secondCopy.toStdString());
        // The check sees the document read back from the copy, not the original, so it tests what
        // survived the trip.
        c.check(second.SymbolObjects(), copy);
    }
}
