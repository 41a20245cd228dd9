#pragma once
// A text as words between delimiter characters. Every delimiter that directly
// follows another delimiter counts as one empty word, so "a,,b" has three
// words and its second one is empty. Word numbers run from 1 to 255.

#include <QString>
#include <bitset>

namespace common {

// Set of 8-bit delimiter characters; characters above 255 never delimit.
using TCharSet = std::bitset<256>;

TCharSet MakeCharSet(const char* chars);

// Raises common::ERangeError for a text of more than 255 words.
int WordCount(const QString& Text, const TCharSet& Delimiters);
// 1-based position of the N-th word; 0 when it is empty or missing.
int WordPosition(int N, const QString& Text, const TCharSet& Delimiters);
// The N-th word; empty when it is empty or missing. Raises
// common::ERangeError for a word longer than 255 characters.
QString ExtractWord(int N, const QString& Text, const TCharSet& Delimiters);
// Text with the N-th word replaced by NewWord; unchanged when that word is
// empty or missing.
QString ReplaceWord(int N, const QString& Text, const QString& NewWord, const TCharSet& Delimiters);

} // namespace common
