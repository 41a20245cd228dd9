#pragma once
// TDBCParser: the buffered, byte-oriented scanner of DBC text.

#include "dbc/TextPool.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace dbc {

// Declared encoding of a source text. The scanner only tells btNoUnicode
// (Windows-1252 bytes) from the rest (UTF-8 bytes).
enum TUnicodeType {
    btUTF8,
    btUTF16BigEndian,
    btUTF16LittleEndian,
    btUTF32BigEndian,
    btUTF32LittleEndian,
    btNoUnicode
};

// Token kinds; any other value is the single character itself.
constexpr char16_t tokEnd = 0;
constexpr char16_t tokSymbol = 1;
constexpr char16_t tokString = 2;
constexpr char16_t tokInteger = 3;
constexpr char16_t tokFloat = 4;
constexpr char16_t tokWideString = 5;
constexpr char16_t tokComment = 6;
constexpr char16_t tokSemicolon = 7;
constexpr char16_t tokOpenBrace = 8;
constexpr char16_t tokCloseBrace = 9;
constexpr char16_t tokColon = 10;
constexpr char16_t tokComma = 11;

// A scanner error; the message is "<text> on line <n>".
class EParserError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Number-format settings: only the decimal separator matters here.
struct TFormatSettings {
    char DecimalSeparator = '.';
    // The separator of the process's default locale.
    static TFormatSettings Default();
};

// Size of a source once its line ends are made uniform (see FromEncoded),
// its terminating zero byte included; given the bytes a part at a time.
class TPreparedSize {
  public:
    void Add(const char* Data, int64_t Size);
    int64_t Result() const;

  private:
    int64_t FCount = 0;
    int64_t FAdded = 0;
    char FLast = 0;
};

// The words the reader knows: the statements of a DBC file and the
// attributes it takes.
enum TKeyword {
    kwNone,
    kwVersion,
    kwNodes,
    kwValueTable,
    kwMessage,
    kwSignal,
    kwTransmitters,
    kwValues,
    kwComment,
    kwAttribute,
    kwCycleTime,
    kwStartValue,
    kwValueType,
    kwNewSymbols,
    kwNewSymbolsDesc,
    kwBitTiming,
    kwAttributeDef,
    kwAttributeDefault,
    kwAttributeDefRel,
    kwAttributeRel,
    kwAttributeDefaultRel,
    kwEnvVar,
    kwEnvVarData,
    kwEnvVarValue,
    kwSignalGroup,
    kwMuxValues,
    kwSignalType,
    kwSignalTypeRef,
    kwSignalTypeValues,
    kwSignalTypeValueType,
    kwAttributeDefSignalType,
    kwAttributeSignalType,
    kwCategoryDef,
    kwCategory,
    kwFilter,
    kwNodeSignalRel,
    kwNodeEnvVarRel,
    kwNodeMessageRel,
    kwChannelEnabled,
    kwKeywordCount
};

struct TKeywordName {
    std::string_view name;
    TKeyword keyword;
};
// Every keyword with its name, one entry each.
extern const TKeywordName kKeywordNames[kwKeywordCount - 1];

// Whether a keyword is the name of an attribute the reader takes.
inline bool IsAttributeName(int keyword) {
    return keyword == kwCycleTime || keyword == kwStartValue || keyword == kwChannelEnabled;
}
// Whether a keyword begins a statement.
inline bool IsStatement(int keyword) {
    return keyword != kwNone && !IsAttributeName(keyword);
}

// The keyword equal to text (ASCII case ignored), or kwNone.
int KeywordIndex(std::string_view text);
int KeywordIndex(const QString& text);

// The layout of a signal as its numbers are written ("0|8@1+ (1,0) [0|0]"),
// as the bytes of each number.
struct TSignalLayout {
    std::string_view start, length, order, factor, offset, minimum, maximum;
    int64_t consumed = 0; // token bytes read, the unit's included
};

class TDBCParser {
  public:
    TDBCParser(const QString& Text, TUnicodeType Type);
    TDBCParser(const QString& Text, TUnicodeType Type, const TFormatSettings& FormatSettings);
    // Source already encoded (Windows-1252 bytes for btNoUnicode, else UTF-8);
    // saves the decode/encode round trip for large files. With
    // NormaliseLineEnds every line break (CR LF, lone CR, lone LF) is read as
    // CR LF and the last line ends with one too, as a file's text is read.
    // The bytes are shared, not copied: they are prepared while the buffer
    // is filled.
    static TDBCParser FromEncoded(QByteArray Encoded, TUnicodeType Type,
                                  const TFormatSettings& FormatSettings,
                                  bool NormaliseLineEnds = false);

    // The same for the bytes that Device reads from its current position on
    // (Windows-1252, line ends made uniform), a window of them at a time.
    // SizeHint, their number as far as known, is what progress is measured
    // against; the windows are an eighth of it, 4 KB to 64 KB: few reads,
    // and little memory beside what the file becomes.
    static TDBCParser FromDevice(QIODevice& Device, int64_t SizeHint,
                                 const TFormatSettings& FormatSettings);

    TDBCParser(TDBCParser&&) = default;
    TDBCParser& operator=(TDBCParser&&) = default;
    TDBCParser(const TDBCParser&) = delete;
    TDBCParser& operator=(const TDBCParser&) = delete;

    char16_t NextToken();
    // Reads the tokens of a signal's layout and unit at once when they are in
    // their usual form (an optional ':' first, blanks between them, decimal
    // numbers, a simple quoted unit that is no keyword): afterwards the
    // scanner stands on the unit as if it had read them one by one. Otherwise
    // false, and nothing is read.
    bool ScanSignalLayout(TSignalLayout& Layout);
    // The same for a value and its description ("3 \"Off\"": blanks before
    // and between them, a decimal integer, a simple quoted text): afterwards
    // the scanner stands on the text, and Number holds the integer's bytes.
    bool ScanValuePair(std::string_view& Number);

    QString TokenString() const;
    // Where the short texts of the document take their room.
    TTextPool& TextPool() const { return FTextPool; }
    QString TokenWideString() const;
    QString TokenComment() const;
    // The raw bytes of TokenString (for a string: its value), without decoding.
    std::string_view TokenBytes() const {
        const int32_t end = FToken == tokString ? FStringPtr : FSourcePtr;
        const int32_t len = end > FTokenPtr ? end - FTokenPtr : 0;
        return std::string_view(FBuffer.data() + FTokenPtr, static_cast<size_t>(len));
    }
    int64_t TokenInt() const;
    bool SafeTokenInt(int32_t& n) const;
    bool SafeTokenInt64(int64_t& ll) const;
    double TokenFloat();
    bool TokenSymbolIs(const QString& S) const;

    void CheckToken(char16_t T) const;
    void CheckTokenSymbol(const QString& S) const;
    [[noreturn]] void Error(const QString& Ident) const;
    [[noreturn]] void ErrorFmt(const QString& Message, const QString& Arg) const;
    [[noreturn]] void ErrorStr(const QString& Message) const;

    char16_t Token() const { return FToken; }
    // The token is the first of its line: a statement's keyword there ends
    // the statement before it, its ';' or not.
    bool AtLineStart() const { return FAtLineStart; }
    char16_t LastToken() const { return FLastToken; }
    char16_t FloatType() const { return FFloatType; }
    int32_t SourceLine() const { return FSourceLine; }
    int32_t SourcePtr() const { return FSourcePtr; }
    int32_t TokenPtr() const { return FTokenPtr; }
    int32_t SourcePos() const { return FOrigin + FTokenPtr; }
    // Size of the prepared source, its terminating zero byte included.
    int64_t Size() const { return FStreamSize; }

  private:
    struct TEncodedTag {};
    TDBCParser(QByteArray Encoded, TUnicodeType Type, const TFormatSettings& FormatSettings,
               bool NormaliseLineEnds, TEncodedTag, QIODevice* Device = nullptr,
               int64_t SizeHint = 0);

    void CreateSourceStream(QByteArray Encoded, bool NormaliseLineEnds);
    // Makes the next byte of the source available in FStream; false at its end.
    bool SourceAhead() { return FStreamPos < FStream.size() || (FDevice && ReadWindow()); }
    bool ReadWindow();
    // Copies up to Max bytes of the prepared source to Dest; returns the count.
    int32_t ReadSource(char* Dest, int32_t Max);
    void Start();
    void FillBuffer();
    void SkipWhitespace();
    int ClassifyChar(int32_t& P) const;
    bool ScanString(int32_t& P); // true for a wide string
    // The closing quote of the double-quoted text at P when it is of the
    // simple form (no backslash, doubled quote or continuation), else -1.
    int32_t SimpleStringEnd(int32_t P) const;
    // Makes the simple string from Quote to End the token, as NextToken
    // would after a token Before.
    void StandOnSimpleString(int32_t Quote, int32_t End, char16_t Before);
    QString DecodeBytes(const char* Data, qsizetype Size) const;
    std::string IntegerText() const;

    // The encoded source as given, or the window of it last read from
    // FDevice. It is prepared on the way into the buffer:
    // line ends made uniform (when asked), line breaks inside double-quoted
    // texts hidden, and a zero byte at the end.
    QByteArray FStream;
    qsizetype FStreamPos = 0;
    int64_t FStreamSize = 0; // of the prepared source
    bool FNormalise = false;
    bool FInQuote = false;
    bool FPendingLF = false;  // the LF of a line break whose CR is in the buffer
    bool FEndWritten = false; // final line break (when needed) and zero byte
    bool FLastWasBackslash = false;
    bool FFinalBreak = false; // the line break added after the last line
    bool FAnyByte = false;    // the source has bytes (so far)
    char FLastByte = 0;       // its last byte (so far)
    static constexpr qint64 kMinWindow = 4 * 1024;
    static constexpr qint64 kMaxWindow = 64 * 1024;
    QIODevice* FDevice = nullptr; // source read a window at a time
    qint64 FWindowSize = 0;       // of FDevice
    int32_t FOrigin = 0;
    std::vector<char> FBuffer;
    int32_t FBufPtr = 0;
    int32_t FBufEnd = 0;
    int32_t FSourcePtr = 0;
    int32_t FSourceEnd = 0;
    int32_t FTokenPtr = 0;
    int32_t FStringPtr = 0;
    int32_t FSourceLine = 1;
    char FSaveChar = 0;
    char16_t FLastToken = tokEnd;
    char16_t FToken = tokEnd;
    char16_t FFloatType = 0;
    bool FAtLineStart = true;
    QString FWideStr;
    mutable TTextPool FTextPool; // room of the short texts handed out
    TUnicodeType FType = btNoUnicode;
    TFormatSettings FFormatSettings;
};

} // namespace dbc
