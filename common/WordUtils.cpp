/*
 * Splits a text at delimiter characters into numbered words. ForEachWord is the one scanner;
 * FindWord stops it at the wanted number, so WordPosition, ExtractWord and ReplaceWord share its
 * numbering, and WordCount runs it to the end. A missing or empty word comes back as position -1,
 * which the callers turn into 0, an empty string or the unchanged text.
 */
#include "common/WordUtils.h"

#include "common/CheckedNarrow.h"

namespace common {
namespace {

constexpr int kMaxWords = 255;
constexpr int kMaxWordLength = 255;

struct Word {
    int position = 0; // 0-based index of its first character; -1 for an empty word
    int length = 0;
};

bool IsDelimiter(QChar c, const TCharSet& delimiters) {
    // The range check comes first because std::bitset::test throws std::out_of_range for a
    // position of 256 or more.
    return c.unicode() < 256 && delimiters.test(c.unicode());
}

// Walks the words left to right and calls visit(number, word) for each until
// visit returns false. Returns the number of words visited.
template <typename Visit>
int ForEachWord(const QString& text, const TCharSet& delimiters, Visit visit) {
    int count = 0;
    bool afterDelimiter = false;
    int i = 0;
    const int size = static_cast<int>(text.size());
    while (i < size) {
        if (IsDelimiter(text.at(i), delimiters)) {
            // A delimiter counts as an empty word only right after another delimiter: in ",,a" the
            // first comma adds nothing, the second is word 1 (empty) and "a" is word 2, while a
            // trailing delimiter adds no word.
            if (afterDelimiter && !visit(++count, Word{-1, 0}))
                return count;
            afterDelimiter = true;
            ++i;
            continue;
        }
        const int start = i;
        while (i < size && !IsDelimiter(text.at(i), delimiters))
            ++i;
        afterDelimiter = false;
        if (!visit(++count, Word{start, i - start}))
            return count;
    }
    return count;
}

Word FindWord(int n, const QString& text, const TCharSet& delimiters) {
    Word found{-1, 0};
    if (n < 1 || n > kMaxWords)
        return found;
    ForEachWord(text, delimiters, [&](int number, const Word& word) {
        if (number != n)
            return true;
        found = word;
        return false;
    });
    return found;
}

} // namespace

TCharSet MakeCharSet(const char* chars) {
    TCharSet set;
    for (const char* c = chars; *c; ++c)
        set.set(static_cast<unsigned char>(*c));
    return set;
}

int WordCount(const QString& Text, const TCharSet& Delimiters) {
    return ForEachWord(Text, Delimiters, [](int number, const Word&) {
        if (number > kMaxWords)
            throw common::ERangeError("The text has more than 255 words.");
        return true;
    });
}

int WordPosition(int N, const QString& Text, const TCharSet& Delimiters) {
    return FindWord(N, Text, Delimiters).position + 1;
}

QString ExtractWord(int N, const QString& Text, const TCharSet& Delimiters) {
    const Word word = FindWord(N, Text, Delimiters);
    if (word.length > kMaxWordLength)
        throw common::ERangeError("A word of the text is longer than 255 characters.");
    return word.position < 0 ? QString() : Text.mid(word.position, word.length);
}

QString ReplaceWord(int N, const QString& Text, const QString& NewWord,
                    const TCharSet& Delimiters) {
    const Word word = FindWord(N, Text, Delimiters);
    if (word.position < 0)
        return Text;
    QString result = Text;
    result.replace(word.position, word.length, NewWord);
    return result;
}

} // namespace common
