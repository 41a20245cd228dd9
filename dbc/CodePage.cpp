/*
 * Converts between Windows-1252 bytes and QString text, tests whether text survives that round
 * trip, and rewrites line ends to CR LF. Decoding goes through a 256-entry table built at compile
 * time, with an SSE2 path that widens pure-ASCII blocks of sixteen bytes directly. Encoding and
 * the fit test share the 32-entry table for bytes 0x80..0x9F. Line-end handling exists once as a
 * template over QString and once over QByteArray, built on memchr.
 */
#include "dbc/CodePage.h"

#include "dbc/TextPool.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dbc {

namespace {

// 0x80..0x9F; the five undefined bytes map to the C1 control of the same value.
constexpr char16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Copies each run up to a CR or LF, then writes CR LF in place of the break. Example: "a\rb\n\nc"
// becomes "a\r\nb\r\n\r\nc\r\n". The reserve leaves room for some added CRs without regrowing.
template <typename Text, typename Char> Text Normalise(const Text& in) {
    const qsizetype n = in.size();
    const Char* s = in.constData();
    Text out;
    out.reserve(n + n / 32 + 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const Char c = s[i];
        if (c != Char('\r') && c != Char('\n'))
            continue;
        out.append(s + lineStart, i - lineStart);
        out.append(Char('\r'));
        out.append(Char('\n'));
        // A CR followed by LF is one break, so the LF is skipped rather than giving an empty line.
        if (c == Char('\r') && i + 1 < n && s[i + 1] == Char('\n'))
            ++i;
        lineStart = i + 1;
    }
    // A last line without a break still gets CR LF; a text that already ends in a break gets
    // nothing more, and an empty text stays empty.
    if (lineStart < n) {
        out.append(s + lineStart, n - lineStart);
        out.append(Char('\r'));
        out.append(Char('\n'));
    }
    return out;
}

} // namespace

namespace {
// The character of every byte, so that decoding is one look-up per byte.
struct TDecodeTable {
    // Every byte value has an entry, so indexing with an unsigned char is always in range.
    char16_t c[256] = {};
    constexpr TDecodeTable() {
        for (int b = 0; b < 256; ++b)
            c[b] = (b >= 0x80 && b < 0xA0) ? kHigh1252[b - 0x80] : static_cast<char16_t>(b);
    }
};
constexpr TDecodeTable kDecode;
} // namespace

// With a pool, the string and its writable buffer d come from TTextPool::Make; otherwise the
// string owns an uninitialised buffer of size characters. The result always has exactly one
// character per input byte.
QString DecodeWindows1252(const char* data, qsizetype size, TTextPool* pool) {
    char16_t* d = nullptr;
    QString out;
    if (pool) {
        out = pool->Make(size, d);
    } else {
        out = QString(size, Qt::Uninitialized);
        d = reinterpret_cast<char16_t*>(out.data());
    }
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
#ifdef __SSE2__
    // ASCII, nearly all of a file, sixteen bytes at a time; other blocks of
    // sixteen by the table.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // The mask collects each byte's high bit, so it is non-zero when any of the sixteen bytes
        // is 0x80 or above; such a block goes through the table.
        if (_mm_movemask_epi8(w) != 0) {
            for (qsizetype j = i; j < i + 16; ++j)
                d[j] = kDecode.c[s[j]];
            continue;
        }
        // Interleaving with zero widens each byte into a 16-bit character: the low eight bytes
        // fill d[i..i+7], the high eight d[i+8..i+15].
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(w, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(w, zero));
    }
#endif
    // Handles the last bytes short of sixteen, or every byte when SSE2 is not available.
    for (; i < size; ++i)
        d[i] = kDecode.c[s[i]];
    return out;
}

// The output has one byte per UTF-16 unit; characters above U+00FF that are not in the table stay
// '?'.
QByteArray EncodeWindows1252(const QString& text) {
    QByteArray out(text.size(), Qt::Uninitialized);
    char* d = out.data();
    const QChar* s = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = s[i].unicode();
        char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = static_cast<char>(c);
        } else {
            bool found = false;
            // A character between U+0080 and U+009F, or above U+00FF, is searched among the 32
            // table entries; the found position gives byte 0x80 + k.
            for (int k = 0; k < 32; ++k) {
                if (kHigh1252[k] == c) {
                    b = static_cast<char>(0x80 + k);
                    found = true;
                    break;
                }
            }
            if (!found && c <= 0xFF)
                b = static_cast<char>(c);
        }
        d[i] = b;
    }
    return out;
}

// Example: U+0100 is neither ASCII, nor U+00A0..U+00FF, nor in the table, so the text does not
// fit.
bool FitsWindows1252(const QString& text) {
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
            continue;
        if (std::find(std::begin(kHigh1252), std::end(kHigh1252), c) == std::end(kHigh1252))
            return false;
    }
    return true;
}

bool HasCharAboveLatin1(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return true;
    }
    return false;
}

QString NormaliseLineEnds(const QString& text) {
    return Normalise<QString, QChar>(text);
}

QByteArray NormaliseLineEnds(const QByteArray& bytes) {
    const char* s = bytes.constData();
    const qsizetype n = bytes.size();
    QByteArray out;
    out.reserve(n + n / 16 + 3);
    qsizetype pos = 0;
    while (pos < n) {
        // Each pass handles one segment ending at the next LF, or at the end of the data when
        // there is none.
        const void* lf = std::memchr(s + pos, '\n', static_cast<size_t>(n - pos));
        const qsizetype end = lf ? static_cast<const char*>(lf) - s : n;
        // Lone carriage returns inside the segment end lines of their own.
        qsizetype segStart = pos;
        for (;;) {
            // The search is bounded by the segment end, so it never finds a CR beyond this LF.
            const void* cr = std::memchr(s + segStart, '\r', static_cast<size_t>(end - segStart));
            if (!cr)
                break;
            const qsizetype at = static_cast<const char*>(cr) - s;
            out.append(s + segStart, at - segStart);
            out.append("\r\n", 2);
            segStart = at + 1;
            // A CR directly before the LF is a CR LF pair: the LF is passed over so that it adds
            // no second line end.
            if (at + 1 == end && lf) {
                segStart = end + 1; // CR LF
                break;
            }
        }
        // The rest of the segment after its last CR. Example "a\r\nb": the first segment gives
        // "a\r\n" and leaves segStart past the LF, so nothing more is added; the second gives "b"
        // plus CR LF, as it is not empty.
        if (segStart <= end) {
            out.append(s + segStart, end - segStart);
            // A segment ending at an LF always closes its line; at the data's end, CR LF is added
            // only when text is left, so a trailing break adds no empty line.
            if (lf || segStart < end)
                out.append("\r\n", 2);
        }
        pos = end + 1;
    }
    return out;
}

} // namespace dbc
