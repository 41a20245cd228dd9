/*
 * Splits text into words at a set of delimiter characters and checks how words are counted, found,
 * extracted and replaced. WordCount, WordPosition, ExtractWord and ReplaceWord share one view of
 * where words start and end. That view includes empty words between delimiters, one-based
 * positions, zero or an empty text for a missing word, and ERangeError at the word and length
 * limits.
 */
#include "common/WordUtils.h"
#include "common/CheckedNarrow.h"

#include <gtest/gtest.h>

namespace {

using namespace common;

const TCharSet kComma = MakeCharSet(",");

TEST(WordUtils, CountsEmptyWordsBetweenDelimiters) {
    // Delimiters between words make empty words, as in "a,,b" giving 3. A single delimiter at
    // either end adds none (",a" and "a," give 1), but each extra one at an end does (",,a" gives
    // 2).
    const std::pair<const char*, int> cases[] = {
        {"", 0},   {"a", 1},   {"a,b", 2}, {"a,,b", 3}, {",a", 1},         {",,a", 2},
        {"a,", 1}, {"a,,", 2}, {",", 0},   {",,", 1},   {"ab,cd,,,ef", 5},
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(WordCount(text, kComma), count) << '"' << text << '"';
}

TEST(WordUtils, PositionsAndWords) {
    struct Case {
        const char* text;
        int n;
        int position;
        const char* word;
    };
    // Positions are one-based: in "a,,b" the third word "b" starts at 4. An empty word, word 0 and
    // a word past the end all give position 0 and an empty text. Only the comma delimits, so
    // "x;y,z" has "x;y" and "z".
    const Case cases[] = {
        {"", 1, 0, ""},      {"a,,b", 1, 1, "a"},   {"a,,b", 2, 0, ""},   {"a,,b", 3, 4, "b"},
        {"a,,b", 4, 0, ""},  {",,a", 1, 0, ""},     {",,a", 2, 3, "a"},   {"ab,cd", 2, 4, "cd"},
        {"ab,cd", 0, 0, ""}, {"ab,cd", 256, 0, ""}, {"x;y,z", 2, 5, "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" word " << c.n);
        EXPECT_EQ(WordPosition(c.n, c.text, kComma), c.position);
        EXPECT_EQ(ExtractWord(c.n, c.text, kComma), c.word);
    }
}

TEST(WordUtils, SplitsADetectionAnswer) {
    const QString answer = "RAVIK-Riridurozovu1 CAN,$18,1,0x0601,1.3, ,2.0";
    ASSERT_EQ(WordCount(answer, kComma), 7);
    EXPECT_EQ(ExtractWord(1, answer, kComma), "RAVIK-Riridurozovu1 CAN");
    EXPECT_EQ(ExtractWord(4, answer, kComma), "0x0601");
    EXPECT_EQ(ExtractWord(6, answer, kComma), " ");
    EXPECT_EQ(ExtractWord(7, answer, kComma), "2.0");
}

TEST(WordUtils, CharactersAbove255NeverDelimit) {
    TCharSet set = MakeCharSet(",");
    set.set(0x2C);
    // Only characters up to 255 can be looked up in the set, so U+012C stays inside the first word
    // although its low byte equals the comma's code.
    const QString text = QString::fromUtf8("a\u012Cb,c"); // U+012C has 0x2C as low byte
    EXPECT_EQ(WordCount(text, set), 2);
    EXPECT_EQ(ExtractWord(1, text, set), QString::fromUtf8("a\u012Cb"));
}

TEST(WordUtils, ReplacesOneWord) {
    EXPECT_EQ(ReplaceWord(1, "7FFh,1", "$7FF", kComma), "$7FF,1");
    EXPECT_EQ(ReplaceWord(2, "a,bb,c", "x", kComma), "a,x,c");
    EXPECT_EQ(ReplaceWord(3, "a,,b", "long", kComma), "a,,long");
    // An empty word and a missing word are both left as they are, so ReplaceWord cannot fill a
    // gap.
    EXPECT_EQ(ReplaceWord(2, "a,,b", "x", kComma), "a,,b"); // empty word: unchanged
    EXPECT_EQ(ReplaceWord(9, "a,b", "x", kComma), "a,b");
}

TEST(WordUtils, LimitsRaise) {
    QString many;
    for (int i = 0; i < 256; ++i)
        many += "w,";
    EXPECT_THROW(WordCount(many, kComma), common::ERangeError);
    EXPECT_EQ(ExtractWord(2, many, kComma), "w"); // words before the limit are still reachable
    EXPECT_NO_THROW(WordCount(many.left(255 * 2), kComma));

    const QString longWord = QString(256, 'x') + ",y";
    EXPECT_THROW(ExtractWord(1, longWord, kComma), common::ERangeError);
    EXPECT_EQ(ExtractWord(2, longWord, kComma), "y");
    EXPECT_EQ(ExtractWord(1, QString(255, 'x'), kComma), QString(255, 'x'));
}

} // namespace
