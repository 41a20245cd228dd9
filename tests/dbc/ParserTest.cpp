// The tokenizer on the token forms that DBC files use.

#include "dbc/Parser.h"

#include "dbc/CodePage.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace dbc;

namespace {

// A token reduced to its kind and its text, so whole token sequences can be compared with
// EXPECT_EQ; two tokens are equal only when both kind and text match.
struct TTok {
    char16_t kind;
    QString text;
    bool operator==(const TTok& o) const { return kind == o.kind && text == o.text; }
};

// gtest finds this through argument-dependent lookup, so a failed comparison prints each token as
// its kind number and its text.
void PrintTo(const TTok& t, std::ostream* os) {
    *os << "(" << int(t.kind) << ", \"" << t.text.toStdString() << "\")";
}

// Collects every token of the text up to tokEnd. Default format settings make the dot the decimal
// separator whatever the process locale is.
std::vector<TTok> Tokens(const QString& text, TUnicodeType type = btNoUnicode) {
    TDBCParser p(text, type, TFormatSettings{});
    std::vector<TTok> out;
    // A parser already stands on its first token once it is built, so Token() is read before the
    // first NextToken. The cap of 1000 ends the loop if tokEnd never comes.
    for (int i = 0; i < 1000 && p.Token() != tokEnd; ++i) {
        // A wide-string token keeps its text apart from the narrow one, so its text is fetched
        // with TokenWideString.
        out.push_back(
            {p.Token(), p.Token() == tokWideString ? p.TokenWideString() : p.TokenString()});
        p.NextToken();
    }
    return out;
}

TTok Sym(const char* t) {
    return {tokSymbol, QString::fromUtf8(t)};
}
TTok Int(const char* t) {
    return {tokInteger, QString::fromUtf8(t)};
}
TTok Flt(const char* t) {
    return {tokFloat, QString::fromUtf8(t)};
}
TTok Str(const char* t) {
    return {tokString, QString::fromUtf8(t)};
}
// Single-character tokens use the character itself as their kind, so '|' has kind 0x7C and the
// text "|".
TTok Ch(char c) {
    return {static_cast<char16_t>(c), QString(QLatin1Char(c))};
}

// Runs the tokenizer to the end. It returns the message of the first EParserError, or an empty
// string when the text tokenizes without one.
std::string ErrorOf(const QString& text) {
    try {
        TDBCParser p(text, btNoUnicode, TFormatSettings{});
        for (int i = 0; i < 100000 && p.Token() != tokEnd; ++i)
            p.NextToken();
    } catch (const EParserError& e) {
        return e.what();
    }
    return "";
}

} // namespace

// The layout a signal line is written in. "1-" comes back as one float token with the sign glued
// to the digit; the colon carries no text while the comma carries ",".
TEST(DbcParser, SignalLineAsTheWriterWritesIt) {
    const std::vector<TTok> expected = {
        Sym("SG_"), Sym("x"), {tokColon, ""}, Int("0"),        Ch('|'),     Int("16"),  Ch('@'),
        Flt("1-"),  Ch('('),  Flt("0.1"),     {tokComma, ","}, Int("-40"),  Ch(')'),    Ch('['),
        Int("-40"), Ch('|'),  Int("125"),     Ch(']'),         Str("degC"), Sym("Node")};
    EXPECT_EQ(Tokens(R"(SG_ x : 0|16@1- (0.1,-40) [-40|125] "degC" Node)"), expected);
}

// A sign right after a digit ends a float token ("1+"). A trailing 'h' gives a hex integer only
// after hex digits ("FFh", but not "h" or "Gh"). A '-' stays a token of its own before a hex
// number or a blank. "15f" stays an integer token, and "$1A" is one too.
TEST(DbcParser, NumberForms) {
    struct Case {
        const char* text;
        std::vector<TTok> tokens;
    } cases[] = {
        {"1+ 0-", {Flt("1+"), Flt("0-")}},
        {"-40", {Int("-40")}},
        {"15f 3E8", {Int("15f"), Flt("3E8")}},
        {".25 -.5 +.5 5.", {Flt(".25"), Flt("-.5"), Flt("+.5"), Flt("5.")}},
        {"+5 (+0)", {Int("+5"), Ch('('), Int("+0"), Ch(')')}},
        {"1e-3 1E+3 -.5e1", {Flt("1e-3"), Flt("1E+3"), Flt("-.5e1")}},
        {"+ . -. +x", {Ch('+'), Ch('.'), Ch('-'), Ch('.'), Ch('+'), Sym("x")}},
        {"0.1 1E-5 1.5E+038", {Flt("0.1"), Flt("1E-5"), Flt("1.5E+038")}},
        {"FFh 0FFh", {Int("FFh"), Int("0FFh")}},
        {"h Gh", {Sym("h"), Sym("Gh")}},
        {"-1Fh", {Ch('-'), Int("1Fh")}},
        {"- 5", {Ch('-'), Int("5")}},
        {"$1A", {Int("$1A")}},
    };
    // SCOPED_TRACE adds the case text to any failure, which the loop would otherwise hide.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(QString::fromUtf8(c.text)), c.tokens);
    }
}

// Both hex spellings give 255. "12s" is a float token whose trailing letter is kept as FloatType,
// while TokenFloat gives 12.
TEST(DbcParser, IntegerAndFloatValues) {
    TDBCParser p(QStringLiteral("FFh 0FFh 12s -7"), btNoUnicode, TFormatSettings{});
    EXPECT_EQ(p.TokenInt(), 255);
    p.NextToken();
    EXPECT_EQ(p.TokenInt(), 255);
    p.NextToken();
    EXPECT_EQ(p.Token(), tokFloat);
    EXPECT_EQ(p.FloatType(), u's');
    EXPECT_EQ(p.TokenFloat(), 12.0);
    p.NextToken();
    // SafeTokenInt reports success through its result and writes the value through the reference;
    // n starts at 0 so the write shows.
    int32_t n = 0;
    EXPECT_TRUE(p.SafeTokenInt(n));
    EXPECT_EQ(n, -7);
}

// A doubled quote stands for one quote, #nn appends the character of that code, and parts with
// different quoting join into one token.
TEST(DbcParser, StringParts) {
    EXPECT_EQ(Tokens(R"("a""b")"), std::vector<TTok>{Str("a\"b")});
    EXPECT_EQ(Tokens(R"('it''s')"), std::vector<TTok>{Str("it's")});
    EXPECT_EQ(Tokens(R"('A'#66"C")"), std::vector<TTok>{Str("ABC")});
    // A backslash neither ends the text nor escapes the quote: both the backslash and the quote
    // after it stay in the text.
    EXPECT_EQ(Tokens(R"("a\"b")"), std::vector<TTok>{Str("a\\\"b")});
    // A plain text next to one that goes on, or to the next token.
    EXPECT_EQ(Tokens(R"("ab"#67)"), std::vector<TTok>{Str("abC")});
    EXPECT_EQ(Tokens(R"("ab"'c')"), std::vector<TTok>{Str("abc")});
    EXPECT_EQ(Tokens(R"("" x)"), (std::vector<TTok>{Str(""), Sym("x")}));
    EXPECT_EQ(Tokens(R"("a b";)"), (std::vector<TTok>{Str("a b"), {tokSemicolon, ""}}));
    const std::vector<TTok> high{{tokString, QStringLiteral("\u20AC \u00E9")}};
    EXPECT_EQ(Tokens(QStringLiteral("\"\u20AC \u00E9\"")), high);
    // A #code standing alone with the code 200 (0xC8) yields a tokWideString rather than a
    // tokString.
    const std::vector<TTok> wide = Tokens(QStringLiteral("#200"));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].kind, tokWideString);
    EXPECT_EQ(wide[0].text, QString(QChar(0xC8)));
}

TEST(DbcParser, QuotedTextOverSeveralLinesIsOneToken) {
    TDBCParser p(QStringLiteral("CM_ \"first\r\nsecond\r\nthird\" x\r\ny"), btNoUnicode,
                 TFormatSettings{});
    p.NextToken();
    EXPECT_EQ(p.Token(), tokString);
    EXPECT_EQ(p.TokenString(), QStringLiteral("first\r\nsecond\r\nthird"));
    // Its lines count: what follows is told by the line it stands on.
    EXPECT_EQ(p.SourceLine(), 3);
    p.NextToken();
    EXPECT_EQ(p.TokenString(), QStringLiteral("x"));
    EXPECT_EQ(p.SourceLine(), 3);
    p.NextToken();
    EXPECT_EQ(p.TokenString(), QStringLiteral("y"));
    EXPECT_EQ(p.SourceLine(), 4);
}

TEST(DbcParser, Comments) {
    TDBCParser p(QStringLiteral("a // note\r\nb /* one\r\ntwo */ c"), btNoUnicode,
                 TFormatSettings{});
    p.NextToken();
    EXPECT_EQ(p.Token(), tokComment);
    EXPECT_EQ(p.TokenComment(), QStringLiteral("note"));
    p.NextToken();
    EXPECT_EQ(p.TokenString(), QStringLiteral("b"));
    EXPECT_EQ(p.LastToken(), tokSymbol);
    p.NextToken();
    EXPECT_EQ(p.Token(), tokComment);
    p.NextToken();
    EXPECT_EQ(p.TokenString(), QStringLiteral("c"));
    EXPECT_EQ(p.SourceLine(), 3);
}

// A run of commas folds into one tokComma that keeps all of them as its text, and '=' is taken as
// a tokColon.
TEST(DbcParser, PunctuationRuns) {
    EXPECT_EQ(Tokens(QStringLiteral("BU_: A ;  B,, {x} =y")),
              (std::vector<TTok>{Sym("BU_"),
                                 {tokColon, ""},
                                 Sym("A"),
                                 {tokSemicolon, ""},
                                 Sym("B"),
                                 {tokComma, ",,"},
                                 {tokOpenBrace, ""},
                                 Sym("x"),
                                 {tokCloseBrace, ""},
                                 {tokColon, ""},
                                 Sym("y")}));
}

// This parser is built without format settings. On an empty text it stands on tokEnd at once, and
// further NextToken calls keep returning tokEnd.
TEST(DbcParser, EmptyTextEndsAtOnce) {
    TDBCParser p(QString(), btNoUnicode);
    EXPECT_EQ(p.Token(), tokEnd);
    EXPECT_EQ(p.NextToken(), tokEnd);
    EXPECT_EQ(p.NextToken(), tokEnd);
}

// Non-ASCII letters belong to an identifier only with btUTF8.
TEST(DbcParser, UnicodeIdentifiersInUtf8) {
    EXPECT_EQ(Tokens(QStringLiteral("Größe_1 x"), btUTF8),
              (std::vector<TTok>{Sym("Größe_1"), Sym("x")}));
    // Text that is not UTF-8 ends an identifier.
    EXPECT_EQ(Tokens(QStringLiteral("abé"), btNoUnicode).front(), Sym("ab"));
}

TEST(DbcParser, ErrorsCarryTheLineNumber) {
    EXPECT_EQ(ErrorOf(QStringLiteral("a\r\nb\r\n\"never closed\r\nmore\r\n")),
              "Invalid string constant on line 3");
    EXPECT_EQ(ErrorOf(QStringLiteral("a\r\n'broken\r\n'")), "Invalid string constant on line 2");
    const QString longLine(20000, QLatin1Char('x'));
    EXPECT_EQ(ErrorOf(QStringLiteral("a\r\nb\r\nc\r\n") + longLine + QStringLiteral("\r\n")),
              "Line too long on line 4");
}

// The buffer grows for long lines; the longest line allowed stays the same.
TEST(DbcParser, LinesUpToTheLongestAllowedRead) {
    // Lines of up to 16381 characters read as one symbol token, while 16382 is refused. 4093 and
    // 4094 sit just below 4096, and the larger lengths run well past it.
    for (int length : {4093, 4094, 5000, 12000, 16381}) {
        SCOPED_TRACE(length);
        const QString line(length, QLatin1Char('x'));
        const QString text = QStringLiteral("a b\r\n") + line + QStringLiteral("\r\nz\r\n");
        EXPECT_EQ(ErrorOf(text), "");
        EXPECT_EQ(Tokens(text),
                  (std::vector<TTok>{Sym("a"), Sym("b"), {tokSymbol, line}, Sym("z")}));
    }
    EXPECT_EQ(ErrorOf(QStringLiteral("a b\r\n") + QString(16382, QLatin1Char('x')) +
                      QStringLiteral("\r\nz\r\n")),
              "Line too long on line 2");
}

TEST(DbcParser, ChecksRaiseTheirTexts) {
    TDBCParser p(QStringLiteral("42"), btNoUnicode, TFormatSettings{});
    // Returns the text of the EParserError a check throws, or an empty string when the check
    // passes, as CheckToken(tokInteger) does on "42".
    auto message = [&](auto check) {
        try {
            check();
        } catch (const EParserError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([&] { p.CheckToken(tokSymbol); }), "Identifier expected on line 1");
    EXPECT_EQ(message([&] { p.CheckToken(tokString); }), "String expected on line 1");
    EXPECT_EQ(message([&] { p.CheckToken(u';'); }), "'';'' expected on line 1");
    EXPECT_EQ(message([&] { p.CheckTokenSymbol(QStringLiteral("BO_")); }),
              "BO_ expected on line 1");
    EXPECT_EQ(message([&] { p.CheckToken(tokInteger); }), "");
}

// Without TFormatSettings the parser follows the default QLocale. Under German defaults "1,5" is
// one float, 1.5, and not 1, a comma and 5.
TEST(DbcParser, DecimalSeparatorFollowsTheSettings) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TDBCParser german(QStringLiteral("1,5"), btNoUnicode);
    EXPECT_EQ(german.Token(), tokFloat);
    EXPECT_EQ(german.TokenFloat(), 1.5);
    // QLocale::setDefault acts on the whole process, so it is set back to C before any later test
    // tokenizes.
    QLocale::setDefault(QLocale::c());
    TDBCParser dotted(QStringLiteral("1.5"), btNoUnicode, TFormatSettings{});
    EXPECT_EQ(dotted.TokenFloat(), 1.5);
}

// The size of a source with uniform line ends, counted over parts split
// anywhere, in particular between the CR and LF of a line break.
TEST(DbcParser, PreparedSizeOverParts) {
    // Covers single and doubled CR and LF breaks in mixed order, and a CR LF inside quotes.
    const QByteArray texts[] = {"",     "\r",     "\n",           "\r\n",      "a",
                                "a\r",  "a\n",    "a\r\n",        "\r\r",      "\n\n",
                                "\n\r", "\r\n\r", "a\rb\nc\r\nd", "ab\r\r\nc", "\"q\r\nq\"\r"};
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toHex().constData());
        // Whatever the split, TPreparedSize must end at the size of the text with normalised line
        // breaks, plus one.
        const int64_t expected = dbc::NormaliseLineEnds(text).size() + 1;
        // Every pair a <= b splits the text into three parts, empty parts included. For "\r\n"
        // that gives six splits, one of them between the CR and the LF.
        for (qsizetype a = 0; a <= text.size(); ++a) {
            for (qsizetype b = a; b <= text.size(); ++b) {
                dbc::TPreparedSize size;
                size.Add(text.constData(), a);
                size.Add(text.constData() + a, b - a);
                size.Add(text.constData() + b, text.size() - b);
                EXPECT_EQ(size.Result(), expected) << "parts end at " << a << " and " << b;
            }
        }
    }
}

// One entry per keyword, each found by its name in any letter case; names
// that only resemble one are none.
TEST(DbcParser, KeywordTable) {
    // Counts how often each keyword index appears in the table, so that exactly one entry per
    // keyword can be checked below.
    std::vector<int> seen(kwKeywordCount, 0);
    for (const TKeywordName& entry : kKeywordNames) {
        SCOPED_TRACE(std::string(entry.name));
        ++seen[entry.keyword];
        EXPECT_EQ(KeywordIndex(entry.name), entry.keyword);
        const QString lower =
            QString::fromLatin1(entry.name.data(), static_cast<qsizetype>(entry.name.size()))
                .toLower();
        EXPECT_EQ(KeywordIndex(lower), entry.keyword);
        // Appending '_' or dropping the first letter must give no keyword, so a name matches only
        // as a whole.
        EXPECT_EQ(KeywordIndex(std::string(entry.name) + "_"), kwNone);
        EXPECT_EQ(KeywordIndex(entry.name.substr(1)), kwNone);
    }
    // kwNone has no entry of its own; every index above it and below kwKeywordCount must appear
    // exactly once.
    for (int k = kwNone + 1; k < kwKeywordCount; ++k)
        EXPECT_EQ(seen[k], 1) << "keyword " << k;
    EXPECT_EQ(KeywordIndex(std::string_view("BO")), kwNone);
    EXPECT_EQ(KeywordIndex(std::string_view("Vector__XXX")), kwNone);
}
