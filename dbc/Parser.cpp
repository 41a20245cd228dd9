/*
 * Turns DBC text into a stream of tokens. The text comes from a string, from encoded bytes, or
 * from a device read window by window. ReadSource copies source bytes into FBuffer. It hides line
 * breaks inside double quotes as bytes 1 and 2 and can turn every line end into CR LF. FillBuffer
 * keeps whole lines in FBuffer, ending at a zero sentinel. NextToken reads one token from there:
 * its kind goes to FToken, its bytes run from FTokenPtr, and FSourcePtr is where scanning resumes.
 * The Token* accessors decode the current token. ScanSignalLayout and ScanValuePair read
 * fixed-shape stretches of a line directly and leave the parser standing on a string token, as
 * NextToken would. Every error throws EParserError naming FSourceLine.
 */
#include "dbc/Parser.h"

#include "common/AsciiCase.h"
#include "dbc/CodePage.h"
#include "dbc/Convert.h"

#include <QLocale>
#include <algorithm>
#include <cstring>
#include <iterator>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dbc {

namespace {

// The longest line a file may have, line end included; the buffer starts
// smaller and grows only for a line that does not fit.
constexpr int32_t kBufferSize = 16384;
// Start sets the buffer to this size; FillBuffer doubles it only while a full buffer holds no line
// feed, so it goes 4096, 8192, 16384 at most.
constexpr int32_t kFirstBufferSize = 4096;

// Character classes of ASCII bytes (see ClassifyChar).
struct TClassTable {
    // One class per ASCII byte, with 0 for every byte not listed, which NextToken reads as a
    // one-character token or the end. Class 2 is never set here: only ClassifyChar returns it, for
    // non-ASCII marks and digits.
    uint8_t c[128] = {};
    constexpr TClassTable() {
        for (int i = 'A'; i <= 'Z'; ++i)
            c[i] = 1;
        for (int i = 'a'; i <= 'z'; ++i)
            c[i] = 1;
        c['_'] = 1;
        for (int i = '0'; i <= '9'; ++i)
            c[i] = 3;
        c['#'] = 4;
        c['\''] = 5;
        c['"'] = 6;
        c['$'] = 7;
        c['-'] = 8;
        c['/'] = 9;
        c[';'] = 10;
        c[','] = 11;
        c['='] = 12;
        c[':'] = 13;
        c['{'] = 14;
        c['}'] = 15;
    }
};
// Built at compile time, so TByteSets can derive its flags from it.
constexpr TClassTable kClass;

// Byte sets of the scanner's inner loops, one look-up per byte.
struct TByteSets {
    // One bit per set, so that a byte can belong to several sets: '-' is in FloatPart, and 'E' is
    // in Hex and FloatPart.
    enum : uint8_t { Ident = 1, Hex = 2, FloatPart = 4, StringStop = 8, Suffix = 16 };
    uint8_t c[256] = {};
    constexpr TByteSets() {
        for (int i = 0; i < 128; ++i) {
            // Letters, underscore and digits, ASCII only, so that the identifier loop hands every
            // byte from 0x80 to ClassifyChar.
            if (kClass.c[i] == 1 || kClass.c[i] == 3)
                c[i] |= Ident;
        }
        for (int i = '0'; i <= '9'; ++i)
            c[i] |= Hex | FloatPart;
        for (int i = 'A'; i <= 'F'; ++i)
            c[i] |= Hex;
        for (int i = 'a'; i <= 'f'; ++i)
            c[i] |= Hex;
        c['+'] |= FloatPart;
        c['-'] |= FloatPart;
        c['E'] |= FloatPart;
        c['e'] |= FloatPart;
        c['"'] |= StringStop;
        c['\\'] |= StringStop;
        c['\n'] |= StringStop;
        c['\r'] |= StringStop;
        // The zero sentinel that FillBuffer puts after the buffered text stops a string scan at
        // the buffer's end.
        c[0] |= StringStop;
        // Letters that NextToken takes as a type suffix after a number and stores in FFloatType.
        for (const char x : {'C', 'D', 'F', 'S', 'c', 'd', 'f', 's'})
            c[static_cast<unsigned char>(x)] |= Suffix;
    }
};
constexpr TByteSets kSets;

// The first byte from P on that is no ASCII letter, digit or underscore,
// sixteen bytes at a time while they lie below Limit; from there on (or
// without SSE2) P itself, for the byte loop to go on.
inline int32_t SkipIdentBytes(const unsigned char* b, int32_t P, int32_t Limit) {
#ifdef __SSE2__
    // Limit must leave sixteen readable bytes from P on; NextToken passes FBuffer.size() - 16.
    while (P <= Limit) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + P));
        // Bytes from 0x80 are negative here and fall outside every range.
        const __m128i lower = _mm_or_si128(w, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(w, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(w, _mm_set1_epi8('9' + 1)));
        const __m128i under = _mm_cmpeq_epi8(w, _mm_set1_epi8('_'));
        // The mask has one bit per identifier byte. Inverting it, cut to sixteen bits, leaves the
        // other bytes, and the lowest of them ends the run: with five identifier bytes and then a
        // blank, other is 0x..20 and the result is P + 5.
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(
                                   _mm_or_si128(_mm_or_si128(letter, digit), under))) &
                               0xFFFFu;
        if (other != 0)
            return P + __builtin_ctz(other);
        P += 16;
    }
#else
    (void)b;
    (void)Limit;
#endif
    return P;
}

inline bool IsHexDigit(unsigned char c) {
    return kSets.c[c] & TByteSets::Hex;
}

inline bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Where a decimal integer with an optional '-' that starts at P ends, or -1.
inline int32_t IntegerEnd(const unsigned char* b, int32_t P) {
    if (b[P] == '-')
        ++P;
    if (!IsDigit(b[P]))
        return -1;
    while (IsDigit(b[P]))
        ++P;
    return P;
}

// Where a decimal number that starts at P ends ([sign] digits [Sep digits]
// [e|E [sign] digits], a digit in its mantissa), or -1; Float tells whether
// it has a fraction or an exponent. Other tools read ".25", "-.5", "+.5",
// "5." and "1e-3" so.
int32_t DecimalNumberEnd(const unsigned char* b, int32_t P, unsigned char Sep, bool& Float) {
    Float = false;
    if (b[P] == '+' || b[P] == '-')
        ++P;
    int digits = 0;
    while (IsDigit(b[P])) {
        ++P;
        ++digits;
    }
    if (b[P] == Sep) {
        ++P;
        Float = true;
        while (IsDigit(b[P])) {
            ++P;
            ++digits;
        }
    }
    // The digits on both sides of the separator count, so ".25" passes with two, while "." or "-"
    // alone give -1.
    if (digits == 0)
        return -1;
    // An exponent is taken only when a digit follows its sign, so for "5e" the number ends before
    // the 'e'. For "1e-3" P moves past the 3 and Float becomes true.
    if (b[P] == 'e' || b[P] == 'E') {
        int32_t e = P + 1;
        if (b[e] == '+' || b[e] == '-')
            ++e;
        if (IsDigit(b[e])) {
            while (IsDigit(b[e]))
                ++e;
            P = e;
            Float = true;
        }
    }
    return P;
}

// The line breaks hidden inside a quoted text from From to To (see
// ReadSource): they count as lines all the same.
int32_t HiddenBreaks(const unsigned char* b, int32_t From, int32_t To) {
    int32_t n = 0;
    const unsigned char* p = b + From;
    const unsigned char* const end = b + To;
    while (p < end && (p = static_cast<const unsigned char*>(
                           std::memchr(p, 1, static_cast<size_t>(end - p))))) {
        ++n;
        ++p;
    }
    return n;
}

// Compares without regard to the case of ASCII letters; texts of different lengths never match.
bool SameAsciiText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (common::AsciiUpper(a[i]) != common::AsciiUpper(b[i]))
            return false;
    }
    return true;
}

// Decodes one UTF-8 sequence; returns its length, or 0 when the bytes are not one.
int DecodeUtf8(const unsigned char* p, char32_t& cp) {
    const unsigned char b = p[0];
    int n;
    // Lead bytes 0xC0 and 0xC1 are refused here. 0xF5 to 0xF7 pass and may yield values above
    // 0x10FFFF, which ClassifyChar then rejects.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF7) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        // Every following byte must be of the form 10xxxxxx. A zero sentinel fails this test, so
        // decoding never reads past the end of the buffered text.
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return n;
}

} // namespace

// Takes the decimal point of the current Qt locale, but only a single ASCII character; any other
// point keeps the separator TFormatSettings starts with.
TFormatSettings TFormatSettings::Default() {
    TFormatSettings settings;
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 0x80)
        settings.DecimalSeparator = static_cast<char>(point.at(0).unicode());
    return settings;
}

// KeywordIndex matches these names without regard to case. The longest names, "GenSigStartValue"
// and "SIGTYPE_VALTYPE_", have sixteen bytes, the value of kMaxKeywordSize.
const TKeywordName kKeywordNames[kwKeywordCount - 1] = {
    {"VERSION", kwVersion},
    {"BU_", kwNodes},
    {"VAL_TABLE_", kwValueTable},
    {"BO_", kwMessage},
    {"SG_", kwSignal},
    {"BO_TX_BU_", kwTransmitters},
    {"VAL_", kwValues},
    {"CM_", kwComment},
    {"BA_", kwAttribute},
    {"GenMsgCycleTime", kwCycleTime},
    {"GenSigStartValue", kwStartValue},
    {"SIG_VALTYPE_", kwValueType},
    {"NS_", kwNewSymbols},
    {"NS_DESC_", kwNewSymbolsDesc},
    {"BS_", kwBitTiming},
    {"BA_DEF_", kwAttributeDef},
    {"BA_DEF_DEF_", kwAttributeDefault},
    {"BA_DEF_REL_", kwAttributeDefRel},
    {"BA_REL_", kwAttributeRel},
    {"BA_DEF_DEF_REL_", kwAttributeDefaultRel},
    {"EV_", kwEnvVar},
    {"ENVVAR_DATA_", kwEnvVarData},
    {"EV_DATA_", kwEnvVarValue},
    {"SIG_GROUP_", kwSignalGroup},
    {"SG_MUL_VAL_", kwMuxValues},
    {"SGTYPE_", kwSignalType},
    {"SIG_TYPE_REF_", kwSignalTypeRef},
    {"SGTYPE_VAL_", kwSignalTypeValues},
    {"SIGTYPE_VALTYPE_", kwSignalTypeValueType},
    {"BA_DEF_SGTYPE_", kwAttributeDefSignalType},
    {"BA_SGTYPE_", kwAttributeSignalType},
    {"CAT_DEF_", kwCategoryDef},
    {"CAT_", kwCategory},
    {"FILTER", kwFilter},
    {"BU_SG_REL_", kwNodeSignalRel},
    {"BU_EV_REL_", kwNodeEnvVarRel},
    {"BU_BO_REL_", kwNodeMessageRel},
    {"ChannelEnabled", kwChannelEnabled},
};

namespace {

// The length of the longest name in kKeywordNames; TKeywordsBySize sorts in no name that is
// longer.
constexpr size_t kMaxKeywordSize = 16;

// The entries of each name length, so that a look-up compares a few names at
// most: symbol tokens of every statement are looked up.
struct TKeywordsBySize {
    // The entries of length len lie at order[first[len]] up to order[first[len + 1]] exclusive;
    // the extra slot holds the end of the longest length.
    uint8_t first[kMaxKeywordSize + 2] = {};
    uint8_t order[kwKeywordCount - 1] = {};
    TKeywordsBySize() {
        size_t n = 0;
        // A counting sort by length that keeps table order within each length. The eight
        // three-byte names BU_, BO_, SG_, CM_, BA_, NS_, BS_ and EV_ fill order[0..7], so first[3]
        // is 0 and first[4] is 8.
        for (size_t len = 0; len <= kMaxKeywordSize; ++len) {
            first[len] = static_cast<uint8_t>(n);
            for (size_t i = 0; i < std::size(kKeywordNames); ++i) {
                if (kKeywordNames[i].name.size() == len)
                    order[n++] = static_cast<uint8_t>(i);
            }
        }
        first[kMaxKeywordSize + 1] = static_cast<uint8_t>(n);
    }
};
const TKeywordsBySize kKeywordsBySize;

} // namespace

int KeywordIndex(std::string_view text) {
    // Nothing shorter than three bytes or longer than sixteen can be a keyword.
    if (text.size() < 3 || text.size() > kMaxKeywordSize)
        return kwNone;
    // Every keyword but the attribute names ends in a capital or '_'.
    const char last = text.back();
    // Lower-case endings pass too, because names match whatever their case, and so do attribute
    // names such as "GenMsgCycleTime". A digit or any other byte at the end is refused without a
    // look-up.
    if (!(last == '_' || (last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z')))
        return kwNone;
    // Only the names of the same length are compared.
    for (size_t k = kKeywordsBySize.first[text.size()]; k < kKeywordsBySize.first[text.size() + 1];
         ++k) {
        const TKeywordName& entry = kKeywordNames[kKeywordsBySize.order[k]];
        if (SameAsciiText(text, entry.name))
            return entry.keyword;
    }
    return kwNone;
}

int KeywordIndex(const QString& text) {
    // This overload returns 0, not kwNone, for a text of the wrong length.
    if (text.size() < 3 || text.size() > static_cast<qsizetype>(kMaxKeywordSize))
        return 0;
    // Each UTF-16 unit becomes one Latin-1 byte, so the byte length is the length checked above.
    const QByteArray latin = text.toLatin1();
    return KeywordIndex(std::string_view(latin.constData(), static_cast<size_t>(latin.size())));
}

// Uses the decimal separator of the current locale.
TDBCParser::TDBCParser(const QString& Text, TUnicodeType Type)
    : TDBCParser(Text, Type, TFormatSettings::Default()) {}

TDBCParser::TDBCParser(const QString& Text, TUnicodeType Type,
                       const TFormatSettings& FormatSettings)
    : TDBCParser(Type == btNoUnicode ? EncodeWindows1252(Text) : Text.toUtf8(), Type,
                 FormatSettings, false, TEncodedTag{}) {}

TDBCParser::TDBCParser(QByteArray Encoded, TUnicodeType Type, const TFormatSettings& FormatSettings,
                       bool NormaliseLineEnds, TEncodedTag, QIODevice* Device, int64_t SizeHint)
    : FType(Type), FFormatSettings(FormatSettings) {
    // From FromDevice, Encoded is empty and the device supplies every byte through ReadWindow.
    CreateSourceStream(std::move(Encoded), NormaliseLineEnds);
    if (Device) {
        FDevice = Device;
        FStreamSize = SizeHint;
        // A window is an eighth of the expected size, kept between kMinWindow and kMaxWindow.
        FWindowSize = std::clamp<qint64>(SizeHint / 8, kMinWindow, kMaxWindow);
    }
    // Start fills the buffer and reads the first token, so a new parser already stands on the
    // first token.
    Start();
}

TDBCParser TDBCParser::FromEncoded(QByteArray Encoded, TUnicodeType Type,
                                   const TFormatSettings& FormatSettings, bool NormaliseLineEnds) {
    // Tags the call with TEncodedTag so that it reaches the constructor that takes bytes; the
    // bytes are not encoded again.
    return TDBCParser(std::move(Encoded), Type, FormatSettings, NormaliseLineEnds, TEncodedTag{});
}

// Adds one part of the source to the size that normalising will produce. FCount counts the lone
// CRs and lone LFs, each of which grows by one byte.
void TPreparedSize::Add(const char* d, int64_t n) {
    if (n <= 0)
        return;
    // Every line break becomes two bytes, and a last line without one gets one.
    if (FAdded > 0 && FLast == '\r' && d[0] != '\n')
        ++FCount; // a lone CR at the end of the previous part
    // An LF is lone unless a CR comes before it. For the first byte of a part, that CR is the last
    // byte of the previous part.
    for (const char* p = d; (p = static_cast<const char*>(std::memchr(p, '\n', d + n - p))); ++p) {
        if (p == d ? (FAdded == 0 || FLast != '\r') : p[-1] != '\r')
            ++FCount;
    }
    // A CR is lone when the byte after it is no LF. A CR at the end of the part is settled by the
    // next Add or by Result.
    for (const char* p = d; (p = static_cast<const char*>(std::memchr(p, '\r', d + n - p))); ++p) {
        if (p + 1 != d + n && p[1] != '\n')
            ++FCount;
    }
    FAdded += n;
    FLast = d[n - 1];
}

// Counts the zero that ReadSource writes at the end. For "a\nb\r\nc" Add finds one lone LF, and
// the result is 6 + 1 + 1 + 2 = 10: the nine bytes of "a\r\nb\r\nc\r\n" plus the zero.
int64_t TPreparedSize::Result() const {
    if (FAdded == 0)
        return 1;
    int64_t size = FAdded + 1 + FCount;
    if (FLast == '\r')
        ++size; // a lone CR at the very end
    else if (FLast != '\n')
        size += 2;
    return size;
}

void TDBCParser::CreateSourceStream(QByteArray Encoded, bool NormaliseLineEnds) {
    FStream = std::move(Encoded);
    FStreamPos = 0;
    FNormalise = NormaliseLineEnds;
    FInQuote = false;
    FPendingLF = false;
    FEndWritten = false;
    FLastWasBackslash = false;
    FFinalBreak = false;
    const char* d = FStream.constData();
    const qsizetype n = FStream.size();
    // ReadSource uses these two to decide whether the last line needs a line break added.
    FAnyByte = n > 0;
    FLastByte = n > 0 ? d[n - 1] : 0;
    // The bytes plus the final zero; without normalising this is the whole size.
    FStreamSize = n + 1;
    if (!FNormalise || n == 0)
        return;
    TPreparedSize size;
    size.Add(d, n);
    FStreamSize = size.Result();
}

TDBCParser TDBCParser::FromDevice(QIODevice& Device, int64_t SizeHint,
                                  const TFormatSettings& FormatSettings) {
    // The source is windows of Device read with line ends normalised. FDevice keeps a pointer to
    // Device, so Device must stay alive while the parser reads.
    TDBCParser parser(QByteArray(), btNoUnicode, FormatSettings, true, TEncodedTag{}, &Device,
                      SizeHint);
    return parser;
}

bool TDBCParser::ReadWindow() {
    // The first window takes exactly its size (resize would keep room to grow).
    if (FStream.size() != FWindowSize) {
        FStream.reserve(FWindowSize);
        FStream.resize(FWindowSize);
    }
    // The read fills the whole window at most; FStreamPos starts again at the window's first byte.
    const qint64 got = FDevice->read(FStream.data(), FWindowSize);
    FStreamPos = 0;
    if (got <= 0) {
        // The end, or a read error: what was read is the source.
        FStream.clear();
        FDevice = nullptr;
        return false;
    }
    // Shrinks to the bytes read, so the window's size is where its data ends.
    FStream.resize(static_cast<qsizetype>(got));
    FAnyByte = true;
    // Tracks the last byte of each window, so the final-break decision in ReadSource sees the last
    // byte of the device.
    FLastByte = FStream.constData()[got - 1];
    return true;
}

namespace {
// Copies the bytes before the first line break (at most limit) to d and
// returns their count; bytes after them may be written too (within limit).
// On the way it follows the double quotes: one after a backslash does not
// count. Texts of DBC files have a quote every dozen bytes or so but a line
// break only every forty or more: sixteen bytes are checked and stored at
// once, and their quotes counted without a loop.
int32_t CopyUntilLineBreak(const unsigned char* s, char* d, int32_t limit, bool& inQuote,
                           bool& lastBackslash) {
    int32_t k = 0;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // The sixteen-byte steps run only while a whole block fits within limit, so neither the load
    // nor the store passes limit.
    while (k + 16 <= limit) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        // All sixteen bytes are stored, even those after a line break; the count returned covers
        // only the bytes before it.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), w);
        const auto breaks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, cr), _mm_cmpeq_epi8(w, lf))));
        // n is the position of the first CR or LF in the block, or 16 when there is none.
        const unsigned n = breaks ? static_cast<unsigned>(__builtin_ctz(breaks)) : 16;
        const unsigned before = (1u << n) - 1; // the bytes before the break
        const unsigned quotes =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, quote))) & before;
        const unsigned backslashes =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, backslash))) & before;
        // Shifting the backslash mask by one marks each byte that follows a backslash; bit 0
        // carries a backslash that ended the previous block. With a backslash at byte 3 and a
        // quote at byte 4, that quote is dropped from the count.
        const unsigned escaped = (backslashes << 1) | (lastBackslash ? 1u : 0u);
        // Only the parity of the quotes that count matters: an odd number flips inQuote.
        inQuote ^= (__builtin_popcount(quotes & ~escaped) & 1) != 0;
        // With a break at the first byte there is nothing before it, so lastBackslash keeps its
        // value.
        if (n > 0)
            lastBackslash = ((backslashes >> (n - 1)) & 1) != 0;
        k += static_cast<int32_t>(n);
        if (n < 16)
            return k;
    }
#endif
    // The bytes that are left, fewer than sixteen, or every byte without SSE2.
    for (; k < limit; ++k) {
        const unsigned char c = s[k];
        if (c == '\r' || c == '\n')
            break;
        d[k] = static_cast<char>(c);
        if (c == '"' && !lastBackslash)
            inQuote = !inQuote;
        lastBackslash = c == '\\';
    }
    return k;
}
} // namespace

int32_t TDBCParser::ReadSource(char* Dest, int32_t Max) {
    // Hides line breaks inside double-quoted texts (a double quote after a
    // backslash does not count) so that a quoted text of several lines stays
    // one line for the buffer and one token for the scanner.
    int32_t out = 0;
    // Inside a quote, LF is written as 1 and CR as 2. HiddenBreaks counts the 1s, and TokenString
    // turns the pair 2, 1 back into CR LF.
    const auto put = [&](char c) {
        if (FInQuote && (c == '\n' || c == '\r'))
            c = c == '\n' ? 1 : 2;
        Dest[out++] = c;
    };
    while (out < Max) {
        // The LF of a CR LF whose CR took the last free byte of Dest is written first on the next
        // call.
        if (FPendingLF) {
            put('\n');
            FPendingLF = false;
            FLastWasBackslash = false;
            continue;
        }
        if (!SourceAhead()) {
            if (FEndWritten)
                break;
            // Only when normalising, only for a source with bytes, and only once (FFinalBreak).
            if (FNormalise && FAnyByte && FLastByte != '\n' && FLastByte != '\r' && !FFinalBreak) {
                // The last line ends with a line break too.
                put('\r');
                FPendingLF = true;
                FFinalBreak = true;
                continue;
            }
            // The zero marks the end of the source for the scanner. It is written once: after it
            // every call returns 0.
            Dest[out++] = 0;
            FEndWritten = true;
            break;
        }
        const char* src = FStream.constData();
        const qsizetype n = FStream.size();
        // Bounded both by the room left in Dest and by the bytes left in the current stream.
        const int32_t limit = static_cast<int32_t>(std::min<qsizetype>(Max - out, n - FStreamPos));
        const auto* s = reinterpret_cast<const unsigned char*>(src + FStreamPos);
        bool inQuote = FInQuote;
        bool lastBackslash = FLastWasBackslash;
        const int32_t k = CopyUntilLineBreak(s, Dest + out, limit, inQuote, lastBackslash);
        FInQuote = inQuote;
        FLastWasBackslash = lastBackslash;
        out += k;
        FStreamPos += k;
        // No break within limit: either Dest is full or the current stream has no bytes left, and
        // the loop decides which.
        if (k == limit)
            continue;
        // A line break follows, with room for it.
        const char c = src[FStreamPos++];
        FLastWasBackslash = false;
        // Without normalising, the break byte is copied as it is and a CR LF takes two rounds of
        // the loop.
        if (!FNormalise) {
            put(c);
            continue;
        }
        // CR LF, lone CR and lone LF all become CR LF.
        if (c == '\r' && SourceAhead() && FStream.constData()[FStreamPos] == '\n')
            ++FStreamPos;
        put('\r');
        if (out < Max)
            put('\n');
        else
            FPendingLF = true;
    }
    return out;
}

void TDBCParser::Start() {
    // The buffer is one byte longer than FBufEnd, so FillBuffer always has room for the sentinel
    // zero after a full read.
    FBuffer.assign(kFirstBufferSize, 0);
    FBufPtr = 0;
    FBufEnd = kFirstBufferSize - 1;
    FSourcePtr = 0;
    FSourceEnd = 0;
    FTokenPtr = 0;
    FSourceLine = 1;
    FillBuffer();
    const char* b = FBuffer.data();
    // Skips a UTF-8 byte order mark at the very start.
    if (FBufPtr >= 3 && static_cast<unsigned char>(b[0]) == 0xEF &&
        static_cast<unsigned char>(b[1]) == 0xBB && static_cast<unsigned char>(b[2]) == 0xBF)
        FSourcePtr = 3;
    NextToken();
    // The first token counts as starting a line even when NextToken found no line break before it.
    FAtLineStart = true;
}

void TDBCParser::FillBuffer() {
    char* b = FBuffer.data();
    // FOrigin grows by the bytes that the move below drops from the buffer's front.
    FOrigin += FSourcePtr;
    // Puts back the byte that the previous fill replaced with the sentinel zero.
    b[FSourceEnd] = FSaveChar;
    // The bytes read but not yet handed to the scanner: the unscanned rest of the previous fill
    // and any incomplete last line it kept.
    const int32_t rest = FBufPtr - FSourcePtr;
    if (rest > 0)
        std::memmove(b, b + FSourcePtr, static_cast<size_t>(rest));
    FBufPtr = rest > 0 ? rest : 0;
    FBufPtr += ReadSource(b + FBufPtr, FBufEnd - FBufPtr);
    FSourcePtr = 0;
    FSourceEnd = FBufPtr;
    // A full buffer without any LF is doubled, up to kBufferSize, and read on into, until a line
    // fits or the size is reached.
    while (FSourceEnd == FBufEnd && FBufEnd + 1 < kBufferSize &&
           !memrchr(b, '\n', static_cast<size_t>(FSourceEnd))) {
        FBuffer.resize(std::min<size_t>(FBuffer.size() * 2, kBufferSize));
        b = FBuffer.data();
        FBufEnd = static_cast<int32_t>(FBuffer.size()) - 1;
        FBufPtr += ReadSource(b + FBufPtr, FBufEnd - FBufPtr);
        FSourceEnd = FBufPtr;
    }
    // Only whole lines go to the scanner. With FBufEnd 4095 and the last LF at 4000, FSourceEnd
    // becomes 4001, and bytes 4001 to 4094 stay in the buffer for the next fill, since FBufPtr
    // still counts them.
    if (FSourceEnd == FBufEnd) {
        // Keep the incomplete last line for the next fill.
        const void* lf = memrchr(b, '\n', static_cast<size_t>(FSourceEnd));
        // A full buffer of kBufferSize bytes with no line feed in it fails.
        if (!lf)
            ErrorStr(QStringLiteral("Line too long"));
        FSourceEnd = static_cast<int32_t>(static_cast<const char*>(lf) - b) + 1;
    }
    // The sentinel zero stops every scanning loop at FSourceEnd; the byte it replaces is saved and
    // put back by the next fill.
    FSaveChar = b[FSourceEnd];
    b[FSourceEnd] = 0;
}

void TDBCParser::SkipWhitespace() {
    for (;;) {
        const auto c = static_cast<unsigned char>(FBuffer[FSourcePtr]);
        if (c == 0) {
            FillBuffer();
            // A zero right after a fill is the end of the source: the token starts there and
            // NextToken reads tokEnd.
            if (FBuffer[FSourcePtr] == 0) {
                FTokenPtr = FSourcePtr;
                return;
            }
            continue;
        }
        // Every byte up to 32 is a blank, control bytes included.
        if (c > 32)
            return;
        // Only LF adds a line, so a CR LF counts once.
        if (c == '\n')
            ++FSourceLine;
        ++FSourcePtr;
    }
}

// Reads one character at P, moves P past it, and returns its class: the table class for ASCII, 1
// for a non-ASCII letter and 2 for a mark, digit, format character or connector.
int TDBCParser::ClassifyChar(int32_t& P) const {
    const auto* b = reinterpret_cast<const unsigned char*>(FBuffer.data());
    const unsigned char c = b[P];
    if (c < 0x80) {
        ++P;
        return kClass.c[c];
    }
    char32_t cp = 0;
    const int n = DecodeUtf8(b + P, cp);
    // Bytes that are no UTF-8 sequence give class 0 and leave P where it was.
    if (n == 0)
        return 0;
    P += n;
    if (cp > 0x10FFFF)
        return 0;
    switch (QChar::category(cp)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
        return 1;
    case QChar::Other_Format:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_NonSpacing:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return 2;
    default:
        return 0;
    }
}

// The position of the closing quote of a double-quoted text at P without escapes, or -1.
int32_t TDBCParser::SimpleStringEnd(int32_t P) const {
    const auto* b = reinterpret_cast<const unsigned char*>(FBuffer.data());
    int32_t e = P + 1;
#ifdef __SSE2__
    // Sixteen bytes at a time while they are inside the buffer.
    const auto bufSize = static_cast<int32_t>(FBuffer.size());
    // Whole blocks are loaded only while they lie inside FBuffer; the sentinel zero ends the text
    // before the buffer does.
    while (e + 16 <= bufSize) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + e));
        const __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('"')),
                                      _mm_cmpeq_epi8(w, _mm_set1_epi8('\\'))),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('\n')),
                                                   _mm_cmpeq_epi8(w, _mm_set1_epi8('\r'))),
                                      _mm_cmpeq_epi8(w, _mm_setzero_si128())));
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0) {
            e += __builtin_ctz(static_cast<unsigned>(mask));
            break;
        }
        e += 16;
    }
#endif
    while (!(kSets.c[b[e]] & TByteSets::StringStop))
        ++e;
    // Gives -1 at a backslash, raw line break or zero, and also when the closing quote is doubled
    // or followed by '#' or '\'', which continue the constant; ScanString handles all of these.
    if (b[e] != '"' || b[e + 1] == '"' || b[e + 1] == '#' || b[e + 1] == '\'')
        return -1;
    return e;
}

// Scans a string constant at P and moves P past it. Returns true when the value is wide and kept
// in FWideStr; otherwise the value's bytes lie in the buffer from FTokenPtr to FStringPtr.
bool TDBCParser::ScanString(int32_t& P) {
    auto* b = reinterpret_cast<unsigned char*>(FBuffer.data());
    // Most strings are one double-quoted text without backslash, doubled
    // quote or continuation: their value is the bytes between the quotes.
    if (b[P] == '"') {
        const int32_t e = SimpleStringEnd(P);
        if (e >= 0) {
            const int32_t count = e - (P + 1);
            FSourceLine += HiddenBreaks(b, P + 1, e);
            // The value is moved back over the opening quote, to FTokenPtr, which NextToken set to
            // P. Source bytes before P are already scanned, so they can be overwritten.
            std::memmove(b + FTokenPtr, b + P + 1, static_cast<size_t>(count));
            FStringPtr = FTokenPtr + count;
            P = e + 1;
            return false;
        }
    }
    const QString invalid = QStringLiteral("Invalid string constant");

    // First pass: validate, count the characters, find out whether it is wide.
    int32_t s = P;
    int32_t count = 0;
    bool wide = false;
    for (;;) {
        const unsigned char c = b[s];
        if (c == '#') {
            ++s;
            uint32_t code = 0;
            while (IsDigit(b[s])) {
                // Clamped so that a long run of digits cannot overflow; a '#' without digits gives
                // code 0.
                code = std::min<uint32_t>(code * 10 + (b[s] - '0'), 0x7FFFFFF);
                ++s;
            }
            // A single code above 127 makes the whole value wide.
            wide = wide || code > 127;
            ++count;
        } else if (c == '\'') {
            ++s;
            for (;;) {
                const unsigned char q = b[s];
                // A zero (the end of the buffered text) or a raw line break inside the quotes is
                // an error.
                if (q == 0 || q == '\n' || q == '\r')
                    ErrorStr(invalid);
                ++s;
                if (q == '\'') {
                    if (b[s] != '\'')
                        break;
                    ++s;
                }
                ++count;
            }
        } else if (c == '"') {
            ++s;
            bool afterBackslash = false;
            for (;;) {
                const unsigned char q = b[s];
                if (q == 0 || q == '\n' || q == '\r')
                    ErrorStr(invalid);
                ++s;
                // A quote after a backslash neither ends the text nor is dropped: both characters
                // are kept.
                if (q == '"' && !afterBackslash) {
                    if (b[s] != '"')
                        break;
                    ++s;
                }
                afterBackslash = q == '\\';
                ++count;
            }
        } else {
            break;
        }
    }

    FSourceLine += HiddenBreaks(b, P, s);
    // Second pass: produce the value.
    if (wide)
        FWideStr.resize(count);
    QChar* w = wide ? FWideStr.data() : nullptr;
    int32_t out = FTokenPtr;
    // Narrow values are written over the constant itself, starting at FTokenPtr; no part yields
    // more bytes than it takes (#65 takes three), so writing never overtakes reading. Wide values
    // keep the low sixteen bits of a code: #65601 (0x10041) becomes 0x0041. Bytes of quoted parts
    // are stored as single units.
    auto put = [&](uint32_t unit) {
        if (wide)
            *w++ = QChar(static_cast<char16_t>(unit & 0xFFFF));
        else
            b[out++] = static_cast<unsigned char>(unit);
    };
    int32_t r = P;
    while (r < s) {
        const unsigned char c = b[r];
        if (c == '#') {
            ++r;
            uint32_t code = 0;
            // The first pass already checked every part, so only r < s bounds this pass.
            while (r < s && IsDigit(b[r])) {
                code = std::min<uint32_t>(code * 10 + (b[r] - '0'), 0x7FFFFFF);
                ++r;
            }
            put(code);
        } else {
            const unsigned char quote = c;
            ++r;
            bool afterBackslash = false;
            for (;;) {
                const unsigned char q = b[r++];
                if (q == quote && !(quote == '"' && afterBackslash)) {
                    if (b[r] != quote)
                        break;
                    ++r;
                }
                afterBackslash = q == '\\';
                put(q);
            }
        }
    }
    FStringPtr = wide ? FTokenPtr : out;
    P = s;
    return wide;
}

char16_t TDBCParser::NextToken() {
    auto* b = reinterpret_cast<unsigned char*>(FBuffer.data());
    // Blanks within the buffered text here; SkipWhitespace refills.
    int32_t P = FSourcePtr;
    const int32_t lineBefore = FSourceLine;
    for (;;) {
        const unsigned char c = b[P];
        if (c > 32)
            break;
        if (c == 0) {
            FSourcePtr = P;
            SkipWhitespace();
            P = FSourcePtr;
            b = reinterpret_cast<unsigned char*>(FBuffer.data()); // may have grown
            break;
        }
        FSourceLine += c == '\n';
        ++P;
    }
    FSourcePtr = P;
    FTokenPtr = P;
    // True when a line feed lay between the previous token and this one.
    FAtLineStart = FSourceLine != lineBefore;
    const unsigned char first = b[P];
    int32_t Q = P;
    int cls;
    if (first < 0x80) {
        cls = kClass.c[first];
        Q = P + 1;
    } else {
        cls = ClassifyChar(Q);
    }
    char16_t result;
    switch (cls) {
    case 1: {
        P = Q;
        // Keeps every sixteen-byte load of SkipIdentBytes inside FBuffer.
        const auto limit = static_cast<int32_t>(FBuffer.size()) - 16;
        for (;;) {
            // Bytes from 0x80 have no flag: they are looked at below.
            P = SkipIdentBytes(b, P, limit);
            while (kSets.c[b[P]] & TByteSets::Ident)
                ++P;
            if (b[P] < 0x80)
                break;
            int32_t R = P;
            const int k = ClassifyChar(R);
            // Non-ASCII letters and marks continue the symbol; anything else ends it, and R is
            // dropped.
            if (k < 1 || k > 3)
                break;
            P = R;
        }
        result = tokSymbol;
        const int32_t len = P - FTokenPtr;
        // A symbol of hexadecimal digits ending in 'h' is an integer: "FFh" and "ABCh" are, while
        // "h" alone or "FGh" stay symbols.
        if (len >= 2 && b[P - 1] == 'h') {
            bool hex = true;
            for (int32_t i = FTokenPtr; i < P - 1 && hex; ++i)
                hex = IsHexDigit(b[i]);
            if (hex)
                result = tokInteger;
        }
        break;
    }
    case 3:
    case 8: {
        const auto sep = static_cast<unsigned char>(FFormatSettings.DecimalSeparator);
        // A '-' without a digit after it is either a number such as "-.5" or the '-' character
        // alone.
        if (first == '-' && !IsDigit(b[P + 1])) {
            bool isFloat = false;
            const int32_t end = DecimalNumberEnd(b, P, sep, isFloat);
            if (end > P) {
                // "-.5"
                result = tokFloat;
                FFloatType = 0;
                P = end;
                break;
            }
            result = '-';
            P = P + 1;
            break;
        }
        // Hexadecimal digits are taken first because a hexadecimal integer with 'h' may start with
        // a digit, as in "0FFh".
        ++P;
        while (IsHexDigit(b[P]))
            ++P;
        if (b[P] == 'h') {
            // A negative hexadecimal integer is refused: for "-1Fh" only the '-' is returned, and
            // the next token starts at the digits.
            if (first == '-') {
                result = '-';
                P = FTokenPtr + 1;
                break;
            }
            ++P;
            result = tokInteger;
        } else {
            result = tokInteger;
            // "1e5": the hexadecimal digits took its exponent.
            bool isFloat = false;
            // When the decimal reading is a float and reaches at least as far as the hexadecimal
            // scan, it wins. For "12.5" the hexadecimal scan stops at 2 but the decimal reading
            // ends at 4.
            const int32_t end = DecimalNumberEnd(b, FTokenPtr, sep, isFloat);
            if (isFloat && end >= P) {
                P = end;
                result = tokFloat;
            }
            // Any digits, signs, 'E', 'e' or separators left stay in the token, making it a float:
            // "1.5e+" is one token, which TokenFloat converts.
            for (;;) {
                const unsigned char c = b[P];
                if ((kSets.c[c] & TByteSets::FloatPart) || c == sep) {
                    ++P;
                    result = tokFloat;
                } else {
                    break;
                }
            }
        }
        const unsigned char suffix = b[P];
        // A trailing C, D, F or S in either case marks a float, as in "2.5f"; FFloatType keeps the
        // letter, and TokenFloat drops it.
        if (kSets.c[suffix] & TByteSets::Suffix) {
            ++P;
            result = tokFloat;
            FFloatType = suffix;
        } else {
            FFloatType = 0;
        }
        break;
    }
    case 7:
        // "$1F" is a hexadecimal integer; IntegerText keeps the '$'.
        P = Q;
        while (IsHexDigit(b[P]))
            ++P;
        result = tokInteger;
        break;
    case 4:
    case 5:
    case 6:
        // '#', '\'' and '"' start a string constant.
        result = ScanString(P) ? tokWideString : tokString;
        break;
    case 9:
        // A line comment's text runs from its first non-blank byte to the line end; TokenComment
        // returns it.
        if (b[P + 1] == '/') {
            result = tokComment;
            P += 2;
            while (b[P] == ' ' || b[P] == '\t')
                ++P;
            FTokenPtr = P;
            while (b[P] >= 32 || b[P] == '\t')
                ++P;
        } else if (b[P + 1] == '*') {
            // A block comment keeps FTokenPtr at its '/', so its text includes the delimiters.
            result = tokComment;
            P += 2;
            // Stops at the end of the buffered text when the comment is not closed.
            while (b[P] != 0) {
                if (b[P] == '*' && b[P + 1] == '/') {
                    P += 2;
                    break;
                }
                if (b[P] == '\n')
                    ++FSourceLine;
                ++P;
            }
        } else {
            result = '/';
            ++P;
        }
        break;
    case 10:
        // The blanks after a semicolon belong to it, and the token is left with no bytes.
        ++P;
        while (b[P] == ' ' || b[P] == '\t')
            ++P;
        FTokenPtr = P;
        result = tokSemicolon;
        break;
    case 11:
        // A run of commas is one token.
        while (b[P] == ',')
            ++P;
        result = tokComma;
        break;
    case 12:
    case 13:
        // Any run of ':', '=' and blanks is one colon token with no bytes.
        while (b[P] == ' ' || b[P] == ':' || b[P] == '=')
            ++P;
        FTokenPtr = P;
        result = tokColon;
        break;
    case 14:
    case 15:
        // A run of braces is one token whose kind comes from the first. The lines skipped after it
        // are counted before the next call takes lineBefore, so the next token's FAtLineStart
        // stays false.
        result = first == '{' ? tokOpenBrace : tokCloseBrace;
        while (b[P] == '{' || b[P] == '}')
            ++P;
        FSourcePtr = P;
        SkipWhitespace();
        P = FSourcePtr;
        FTokenPtr = P;
        break;
    default:
        // At the end P does not move, so every later call returns tokEnd again.
        if (first == 0) {
            result = tokEnd;
        } else if (first == '+' ||
                   first == static_cast<unsigned char>(FFormatSettings.DecimalSeparator)) {
            // "+5", ".25", "+.5"
            bool isFloat = false;
            const int32_t end = DecimalNumberEnd(
                b, P, static_cast<unsigned char>(FFormatSettings.DecimalSeparator), isFloat);
            if (end > P) {
                result = isFloat ? tokFloat : tokInteger;
                FFloatType = 0;
                P = end;
            } else {
                result = first;
                P = P + 1;
            }
        } else {
            result = first;
            // Other bytes are one-character tokens. A non-ASCII character is skipped whole when it
            // decodes, and a byte that does not decode is skipped alone.
            P = Q > P ? Q : P + 1;
        }
        break;
    }
    FSourcePtr = P;
    // FLastToken never holds a comment: it is the token before the current one, comments left out.
    if (FToken != tokComment)
        FLastToken = FToken;
    FToken = result;
    return result;
}

// Reads a signal's layout, such as "0|8@1+ (1,0) [0|255] "unit"", without NextToken. On false no
// parser state has changed. On true the parser stands on the unit string, and L.consumed holds the
// bytes of the numbers, the punctuation and the unit's text, blanks and colon left out.
bool TDBCParser::ScanSignalLayout(TSignalLayout& L) {
    auto* b = reinterpret_cast<unsigned char*>(FBuffer.data());
    int32_t P = FSourcePtr;
    int64_t consumed = 0;
    // Inlined: they are called a dozen times for every signal.
    const auto blanks = [&]() __attribute__((always_inline)) {
        while (b[P] == ' ' || b[P] == '\t')
            ++P;
    };
    // What NextToken reads as one punctuation character.
    const auto punct = [&](char c) __attribute__((always_inline)) {
        blanks();
        if (b[P] != static_cast<unsigned char>(c))
            return false;
        ++P;
        ++consumed;
        return true;
    };
    // An integer or decimal number token that the next byte ends: one of the
    // punctuation after it, or a blank.
    const auto number = [&](std::string_view & out, bool integer) __attribute__((always_inline)) {
        blanks();
        const int32_t s = P;
        P = IntegerEnd(b, P);
        if (P < 0)
            return false;
        // Only '.' serves as separator, whatever the settings say, and there is no exponent. For
        // "1e-3" the number is "1", and the punctuation after it fails.
        if (!integer && b[P] == '.') {
            ++P;
            if (!IsDigit(b[P]))
                return false;
            while (IsDigit(b[P]))
                ++P;
        }
        out = std::string_view(reinterpret_cast<const char*>(b + s), static_cast<size_t>(P - s));
        consumed += P - s;
        return true;
    };
    blanks();
    // A ':' or '=' that NextToken would read as the colon token; its bytes are not counted in
    // consumed.
    if (b[P] == ':' || b[P] == '=') {
        // The colon token takes the blanks after it and has no bytes.
        while (b[P] == ' ' || b[P] == ':' || b[P] == '=')
            ++P;
    }
    if (!number(L.start, true) || !punct('|') || !number(L.length, true) || !punct('@'))
        return false;
    blanks();
    // The byte order and sign, one number token such as "1+".
    const int32_t order = P;
    // The byte order is '0' or '1', directly followed by '+' or '-'.
    if ((b[P] != '0' && b[P] != '1') || (b[P + 1] != '+' && b[P + 1] != '-'))
        return false;
    P += 2;
    // Any other byte after the sign could make it part of a longer token, so the fast path gives
    // up.
    if (b[P] != ' ' && b[P] != '\t' && b[P] != '(')
        return false;
    L.order = std::string_view(reinterpret_cast<const char*>(b + order), 2);
    consumed += 2;
    if (!punct('(') || !number(L.factor, false) || !punct(',') || !number(L.offset, false) ||
        !punct(')') || !punct('[') || !number(L.minimum, false) || !punct('|') ||
        !number(L.maximum, false) || !punct(']'))
        return false;
    // The unit: a quoted text of the simple form (see ScanString).
    blanks();
    if (b[P] != '"')
        return false;
    const int32_t e = SimpleStringEnd(P);
    if (e < 0)
        return false;
    const int32_t count = e - (P + 1);
    const int keyword =
        KeywordIndex(std::string_view(reinterpret_cast<const char*>(b + P + 1), count));
    // A unit text equal to BO_ or SG_ makes the fast path give up.
    if (keyword == kwMessage || keyword == kwSignal) // a signal's fields skip them
        return false;
    // Stands on the unit as NextToken would, with ']' as the previous token.
    StandOnSimpleString(P, e, ']');
    L.consumed = consumed + count;
    return true;
}

// Makes the simple string from Quote to End the current token, as NextToken would. Its value is
// moved one byte left over the opening quote, and Before becomes FLastToken.
void TDBCParser::StandOnSimpleString(int32_t Quote, int32_t End, char16_t Before) {
    auto* b = reinterpret_cast<unsigned char*>(FBuffer.data());
    // A string token's value is kept where the token starts.
    const int32_t count = End - (Quote + 1);
    FSourceLine += HiddenBreaks(b, Quote + 1, End);
    std::memmove(b + Quote, b + Quote + 1, static_cast<size_t>(count));
    FTokenPtr = Quote;
    FStringPtr = Quote + count;
    FSourcePtr = End + 1;
    FLastToken = Before;
    FToken = tokString;
    FFloatType = 0;
}

// Reads an integer, blanks and a simple string, as in a list of values and texts, and stands on
// the string. Number points into the buffer and holds only until FillBuffer moves the buffer's
// bytes.
bool TDBCParser::ScanValuePair(std::string_view& Number) {
    auto* b = reinterpret_cast<unsigned char*>(FBuffer.data());
    int32_t P = FSourcePtr;
    while (b[P] == ' ' || b[P] == '\t')
        ++P;
    const int32_t start = P;
    const int32_t numberEnd = IntegerEnd(b, P);
    // A blank ends the integer token; anything else may make it another.
    if (numberEnd < 0 || (b[numberEnd] != ' ' && b[numberEnd] != '\t'))
        return false;
    P = numberEnd;
    while (b[P] == ' ' || b[P] == '\t')
        ++P;
    if (b[P] != '"')
        return false;
    const int32_t e = SimpleStringEnd(P);
    if (e < 0)
        return false;
    Number = std::string_view(reinterpret_cast<const char*>(b + start),
                              static_cast<size_t>(numberEnd - start));
    StandOnSimpleString(P, e, tokInteger);
    return true;
}

// Windows-1252 for btNoUnicode, and also for pooled ASCII texts, which read alike in UTF-8; any
// other text is decoded as UTF-8.
QString TDBCParser::DecodeBytes(const char* Data, qsizetype Size) const {
    if (FType == btNoUnicode)
        return DecodeWindows1252(Data, Size, &FTextPool);
    // ASCII reads alike in both.
    if (Size <= TTextPool::kMaxPooled &&
        std::all_of(Data, Data + Size, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return DecodeWindows1252(Data, Size, &FTextPool);
    return QString::fromUtf8(Data, Size);
}

QString TDBCParser::TokenString() const {
    const std::string_view bytes = TokenBytes();
    QString text = DecodeBytes(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Hidden CR LF pairs (bytes 2 then 1) become CR LF again, and only in narrow string tokens.
    if (FToken == tokString && std::memchr(bytes.data(), 2, bytes.size()))
        text.replace(QStringLiteral("\x02\x01"), QStringLiteral("\r\n"));
    return text;
}

QString TDBCParser::TokenWideString() const {
    // A narrow string is decoded from the buffer; a wide one is the FWideStr that ScanString
    // built.
    if (FToken == tokString)
        return TokenString();
    return FWideStr;
}

QString TDBCParser::TokenComment() const {
    // The comment's bytes from FTokenPtr to FSourcePtr, decoded as UTF-8; empty when FSourcePtr
    // does not lie beyond FTokenPtr.
    const int32_t len = FSourcePtr > FTokenPtr ? FSourcePtr - FTokenPtr : 0;
    return QString::fromUtf8(FBuffer.data() + FTokenPtr, len);
}

// The token's text in the '$' form for hexadecimal: "1Fh" becomes "$1F". A token that is not an
// integer, such as a quoted number, is decoded first.
std::string TDBCParser::IntegerText() const {
    std::string s;
    if (FToken == tokInteger) {
        // Integer tokens are ASCII: their bytes are their text.
        s.assign(TokenBytes());
    } else {
        const QByteArray text = TokenString().toUtf8();
        s.assign(text.constData(), static_cast<size_t>(text.size()));
    }
    if (!s.empty() && s.back() == 'h') {
        s.pop_back();
        s.insert(s.begin(), '$');
    }
    return s;
}

int64_t TDBCParser::TokenInt() const {
    const std::string_view bytes = TokenBytes();
    // Decimal and '$' integer tokens are converted from the buffer bytes as they are; the 'h' form
    // goes through IntegerText.
    if (FToken == tokInteger && !bytes.empty() && bytes.back() != 'h')
        return TextToInt64(bytes);
    return TextToInt64(IntegerText());
}

namespace {
// The text must start with '$', '-' or a hexadecimal digit, so " 5" and "+5" are refused before
// any conversion; an empty text is refused too.
bool SafeStart(const std::string& s) {
    if (s.empty())
        return false;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    return c == '$' || c == '-' || IsHexDigit(c);
}
} // namespace

bool TDBCParser::SafeTokenInt(int32_t& n) const {
    const std::string s = IntegerText();
    return SafeStart(s) && TryTextToInt32(s, n);
}

bool TDBCParser::SafeTokenInt64(int64_t& ll) const {
    const std::string s = IntegerText();
    return SafeStart(s) && TryTextToInt64(s, ll);
}

// Drops the type suffix kept in FFloatType and converts with the separator from the settings. A
// text that does not convert throws EConvertError naming it.
double TDBCParser::TokenFloat() {
    std::string_view bytes = TokenBytes();
    if (FFloatType != 0 && !bytes.empty())
        bytes.remove_suffix(1);
    double value = 0;
    if (!TryTextToFloat(bytes, FFormatSettings.DecimalSeparator, value)) {
        std::string message("'");
        message.append(bytes);
        message.append("' is not a valid floating point value");
        throw EConvertError(message);
    }
    return value;
}

// Only symbol tokens match, compared unit by unit with ASCII case folding.
bool TDBCParser::TokenSymbolIs(const QString& S) const {
    if (FToken != tokSymbol)
        return false;
    const QString text = TokenString();
    if (text.size() != S.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!common::SameAsciiFolded(text.at(i).unicode(), S.at(i).unicode()))
            return false;
    }
    return true;
}

void TDBCParser::CheckToken(char16_t T) const {
    if (FToken == T)
        return;
    // Each case throws through ErrorStr, so no case falls through into the next.
    switch (T) {
    case tokSymbol:
        Error(QStringLiteral("Identifier expected"));
    case tokString:
    case tokWideString:
        Error(QStringLiteral("String expected"));
    case tokInteger:
    case tokFloat:
        Error(QStringLiteral("Number expected"));
    default:
        // For ';' the message reads '';'' expected.
        ErrorFmt(QStringLiteral("''%s'' expected"), QString(QChar(T)));
    }
}

void TDBCParser::CheckTokenSymbol(const QString& S) const {
    if (!TokenSymbolIs(S))
        ErrorFmt(QStringLiteral("%s expected"), S);
}

void TDBCParser::Error(const QString& Ident) const {
    ErrorStr(Ident);
}

void TDBCParser::ErrorFmt(const QString& Message, const QString& Arg) const {
    QString text = Message;
    // Only the first "%s" is replaced.
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, Arg);
    ErrorStr(text);
}

void TDBCParser::ErrorStr(const QString& Message) const {
    throw EParserError(
        QStringLiteral("%1 on line %2").arg(Message).arg(FSourceLine).toUtf8().toStdString());
}

} // namespace dbc
