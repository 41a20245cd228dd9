// Reading DBC text into the document: a token-driven main loop with one
// handler per keyword.

#include "dbc/CodePage.h"
#include "dbc/Convert.h"
#include "dbc/DBCFile.h"
#include "dbc/KeyIndex.h"

#include "common/AsciiCase.h"
#include "common/CheckedNarrow.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <iterator>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dbc {

namespace {

const QString kNotSupported = QStringLiteral("CANdb Network file not supported!");
const QString kPlaceholderNode = QStringLiteral("Vector__XXX");
constexpr size_t kFirstSignals = 16;

// Tables that are equal have equal signatures: the size and the first and
// last characters of each text are enough to tell most others apart.
uint64_t PairBit(int32_t value, const QString& text) {
    const qsizetype n = text.size();
    const QChar* t = text.constData();
    uint64_t h = 1469598103934665603ULL ^ static_cast<uint32_t>(value);
    h = (h ^ static_cast<uint64_t>(n)) * 1099511628211ULL;
    for (qsizetype i = 0; i < std::min<qsizetype>(n, 4); ++i)
        h = (h ^ t[i].unicode()) * 1099511628211ULL;
    for (qsizetype i = std::max<qsizetype>(4, n - 4); i < n; ++i)
        h = (h ^ t[i].unicode()) * 1099511628211ULL;
    return 1ULL << (h % 64);
}

uint64_t TableSignature(const TEnumValues& values) {
    uint64_t sig = 0;
    for (const TEnumValue& v : values)
        sig |= PairBit(v.nOrdinal, v.sValue);
    return sig;
}

// Keeps line breaks and U+0020..U+00FF except the backslash.
QString FilterCommentText(const QString& text) {
    const auto keep = [](char16_t u) {
        return u == '\n' || u == '\r' || (u >= 0x20 && u <= 0xFF && u != '\\');
    };
    // Most comments keep every character: then they are the text itself.
    const QChar* s = text.constData();
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight characters at a time: none above U+00FF, no control but CR and
    // LF, no backslash.
    const __m128i zero = _mm_setzero_si128();
    while (i + 8 <= text.size()) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i latin1 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(-256)), zero);
        const __m128i control = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(-32)), zero);
        const __m128i lineBreak = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\n')),
                                               _mm_cmpeq_epi16(v, _mm_set1_epi16('\r')));
        const __m128i backslash = _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'));
        const __m128i dropped =
            _mm_or_si128(_mm_or_si128(_mm_andnot_si128(latin1, _mm_set1_epi16(-1)), backslash),
                         _mm_andnot_si128(lineBreak, control));
        if (_mm_movemask_epi8(dropped) != 0)
            break;
        i += 8;
    }
#endif
    while (i < text.size() && keep(s[i].unicode()))
        ++i;
    if (i == text.size() && i > 0)
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n' || u == '\r' || (u >= 0x20 && u <= 0xFF && u != '\\'))
            out.append(c);
    }
    return out;
}

QVariant ParseAttributeValue(const QString& text) {
    QString prepared = text;
    if (prepared.endsWith(QLatin1Char('h'))) {
        prepared.chop(1);
        prepared.prepend(QLatin1Char('$'));
    }
    const QByteArray bytes = prepared.toUtf8();
    const std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
    int32_t i = 0;
    if (TryTextToInt32(view, i))
        return QVariant(i);
    double d = 0;
    if (TryTextToFloat(view, '.', d))
        return QVariant(d);
    return QVariant(text);
}

// SameText of a text and ASCII bytes.
bool SameAsciiBytes(const QString& text, std::string_view bytes) {
    if (text.size() != static_cast<qsizetype>(bytes.size()))
        return false;
    const QChar* t = text.constData();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!common::SameAsciiFolded(t[i].unicode(), static_cast<unsigned char>(bytes[i])))
            return false;
    }
    return true;
}

int64_t FloorDiv8(int64_t v) {
    return v >= 0 ? v / 8 : -((-v + 7) / 8);
}

// The bits a signal occupies, in DBC numbering, as up to three ranges.
struct TBitRanges {
    int64_t lo[3] = {};
    int64_t hi[3] = {};
    int n = 0;
    void Add(int64_t a, int64_t b) {
        lo[n] = a;
        hi[n] = b;
        ++n;
    }
};

TBitRanges SignalBits(int64_t start, int64_t length, bool motorola) {
    TBitRanges r;
    if (length <= 0)
        return r;
    if (!motorola) {
        r.Add(start, start + length - 1);
        return r;
    }
    // From the start bit down to bit 0 of its byte, then whole bytes, then the
    // top bits of the last byte.
    const int64_t byteStart = FloorDiv8(start) * 8;
    const int64_t first = std::min(length, start - byteStart + 1);
    r.Add(start - first + 1, start);
    const int64_t rest = length - first;
    if (rest > 0) {
        const int64_t full = rest / 8;
        const int64_t part = rest % 8;
        if (full > 0)
            r.Add(byteStart + 8, byteStart + 8 + 8 * full - 1);
        if (part > 0) {
            const int64_t last = byteStart + 8 + 8 * full;
            r.Add(last + 8 - part, last + 7);
        }
    }
    return r;
}

bool SignalBitsDisjoint(const TBitRanges& a, const TBitRanges& b) {
    for (int i = 0; i < a.n; ++i) {
        for (int j = 0; j < b.n; ++j) {
            if (a.lo[i] <= b.hi[j] && b.lo[j] <= a.hi[i])
                return false;
        }
    }
    return true;
}

int32_t ConvertMuxStart(int32_t start, bool motorola) {
    return motorola ? MirrorMotorolaStart(start) : start;
}

TBitRanges StoredSignalBits(const TVariable& v) {
    const int32_t start = v.fMotorola ? MirrorMotorolaStart(v.nStart) : v.nStart;
    return SignalBits(start, v.nLength, v.fMotorola);
}

bool DisjointFromAll(const TBitRanges& bits, const TVariables& vars) {
    for (const TVariable& v : vars) {
        if (!SignalBitsDisjoint(bits, StoredSignalBits(v)))
            return false;
    }
    return true;
}

bool CheckSignalPlacement(const TMuxObject& mux, const TBitRanges& bits) {
    if (!DisjointFromAll(bits, mux.GlVars))
        return false;
    for (const TMultiplexer& plex : mux.Muxs) {
        if (!DisjointFromAll(bits, plex.Vars))
            return false;
    }
    return true;
}

bool CheckMuxSignalPlacement(const TMuxObject& mux, const TMultiplexer& plex,
                             const TBitRanges& bits) {
    return DisjointFromAll(bits, mux.GlVars) && DisjointFromAll(bits, plex.Vars);
}

// The bits 0..63 of the ranges as a mask; Inside tells whether every bit is
// one of them.
uint64_t RangeMask(const TBitRanges& bits, bool& Inside) {
    uint64_t mask = 0;
    Inside = true;
    for (int i = 0; i < bits.n; ++i) {
        int64_t lo = bits.lo[i], hi = bits.hi[i];
        if (lo < 0 || hi > 63)
            Inside = false;
        lo = std::max<int64_t>(lo, 0);
        hi = std::min<int64_t>(hi, 63);
        if (lo > hi)
            continue;
        mask |= (~0ULL >> (63 - (hi - lo))) << lo;
    }
    return mask;
}

// A 64-bit hash of a text with ASCII letters folded to upper case: equal for
// texts that SameText finds equal. Two characters are taken per step.
uint64_t FoldedHash(const QString& text) {
    const auto fold = [](char16_t u) -> uint64_t { return common::AsciiUpper(u); };
    const QChar* t = text.constData();
    const qsizetype n = text.size();
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(n);
    qsizetype i = 0;
    for (; i + 2 <= n; i += 2)
        h = (h ^ (fold(t[i].unicode()) | fold(t[i + 1].unicode()) << 16)) * 0xFF51AFD7ED558CCDULL;
    if (i < n)
        h = (h ^ fold(t[i].unicode())) * 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 29);
}

// A hash of 1..32 bytes of printable ASCII from their size and their first
// and last eight bytes, looked at eight at a time; 0 for other bytes.
uint64_t PrintableAsciiHash(std::string_view bytes) {
    const size_t n = bytes.size();
    const char* d = bytes.data();
    const auto printable = [](uint64_t w) {
        // Every byte 0x20..0x7E: none below 0x20, none from 0x7F on.
        const uint64_t low = (w - 0x2020202020202020ULL) & ~w;
        const uint64_t high = (w + 0x0101010101010101ULL) | w;
        return ((low | high) & 0x8080808080808080ULL) == 0;
    };
    uint64_t first = 0, last = 0;
    if (n >= 8) {
        for (size_t i = 0; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, d + i, 8);
            if (!printable(w))
                return 0;
            if (i == 0)
                first = w;
        }
        std::memcpy(&last, d + n - 8, 8);
        if (!printable(last))
            return 0;
    } else {
        for (size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(d[i]);
            if (c < 0x20 || c > 0x7E)
                return 0;
            first = (first << 8) | c;
        }
    }
    uint64_t h = (first ^ (n * 0x9E3779B97F4A7C15ULL)) * 0xFF51AFD7ED558CCDULL;
    h = (h ^ (h >> 29) ^ last) * 0xC4CEB9FE1A85EC53ULL;
    return (h ^ (h >> 31)) | (1ULL << 63);
}

// Most numbers of a signal are one digit.
int32_t DecimalOrZero(std::string_view text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9')
        return text[0] - '0';
    int32_t v = 0;
    return TryDecimalToInt32(text, v) ? v : 0;
}

double FloatOrZero(std::string_view text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9')
        return text[0] - '0';
    double v = 0;
    return TryTextToFloat(text, '.', v) ? v : 0.0;
}

void ApplyDirection(TDirection& link, TDirection& messageLink) {
    if (messageLink == xfSend || messageLink == xfBidirectional) {
        link = xfBidirectional;
        messageLink = xfBidirectional;
    } else {
        link = xfReceive;
        messageLink = xfReceive;
    }
}

// Entries numbered 0, 1, 2... in the order they are added, found by a 64-bit
// key; entries that share a key come newest first. A slot holds only the
// newest entry of its key (4 bytes); the keys are kept once per entry.
class TKeyChains {
  public:
    int32_t Head(uint64_t key) const {
        if (m_Slots.empty())
            return -1;
        const size_t mask = m_Slots.size() - 1;
        for (size_t i = Spread(key) & mask;; i = (i + 1) & mask) {
            const int32_t head = m_Slots[i];
            if (head < 0)
                return -1;
            if (m_Keys[static_cast<size_t>(head)] == key)
                return head;
        }
    }
    int32_t Next(int32_t entry) const { return m_Next[static_cast<size_t>(entry)]; }
    // Adds the next entry.
    void Add(uint64_t key) {
        if (4 * (m_Used + 1) > 3 * m_Slots.size())
            Grow();
        const auto entry = static_cast<int32_t>(m_Next.size());
        ReserveOneMore(m_Keys);
        m_Keys.push_back(key);
        ReserveOneMore(m_Next);
        m_Next.push_back(Insert(key, entry));
    }

  private:
    static size_t Spread(uint64_t key) { return SpreadKey(key); }
    // Makes entry the head of key; returns the previous head.
    int32_t Insert(uint64_t key, int32_t entry) {
        const size_t mask = m_Slots.size() - 1;
        for (size_t i = Spread(key) & mask;; i = (i + 1) & mask) {
            int32_t& head = m_Slots[i];
            if (head < 0) {
                head = entry;
                ++m_Used;
                return -1;
            }
            if (m_Keys[static_cast<size_t>(head)] == key) {
                const int32_t previous = head;
                head = entry;
                return previous;
            }
        }
    }
    void Grow() {
        std::vector<int32_t> old(std::max<size_t>(8, 2 * m_Slots.size()), -1);
        old.swap(m_Slots);
        m_Used = 0;
        for (const int32_t head : old) {
            if (head >= 0)
                Insert(m_Keys[static_cast<size_t>(head)], head);
        }
    }
    std::vector<int32_t> m_Slots; // newest entry of a key, -1 when free
    std::vector<uint64_t> m_Keys; // key of each entry
    std::vector<int32_t> m_Next;  // older entry of the same key, -1 at the end
    size_t m_Used = 0;
};

} // namespace

class TDBCReader {
  public:
    explicit TDBCReader(TDBCFile& file) : F(file) {
        F.m_strLastErr.clear();
        F.m_Warnings.clear();
        F.m_SymObj.GlSyms.clear();
        F.m_SymObj.Enums.clear();
        F.m_Networks.clear();
        F.m_lActPos = 0;
    }
    // The scanner, declared after the reader, is gone by now with its
    // buffers: lists given back their room take no memory on top of them.
    ~TDBCReader() {
        for (size_t i = 0; i < F.m_SymObj.GlSyms.size(); ++i)
            ShrinkMessage(static_cast<int>(i));
    }
    TDBCReader(const TDBCReader&) = delete;
    TDBCReader& operator=(const TDBCReader&) = delete;

    bool Run(TDBCParser& parser, const QString& versionStr);

  private:
    char16_t Next() {
        const char16_t t = P->NextToken();
        F.m_lActPos += static_cast<int64_t>(P->TokenBytes().size());
        return t;
    }
    char16_t Tok() const { return P->Token(); }
    std::string_view Bytes() const { return P->TokenBytes(); }
    int FindSymbol(std::string_view idText, bool add) {
        int64_t v = -1;
        if (!TryDecimalToInt64(idText, v))
            v = -1;
        return FindSymbolId(v, add);
    }
    // TDBCFile::FindSymbolId by the index of the messages read so far.
    int FindSymbolId(int64_t v, bool add) {
        if (v < 0 || (v & 0x60000000LL) != 0)
            return -1;
        const auto key = static_cast<uint32_t>(v & 0x9FFFFFFFLL);
        const int found = m_SymIndex.Find(key);
        if (found >= 0 || !add)
            return found;
        TSymbol sym;
        sym.nCanID = v & 0x1FFFFFFFLL;
        sym.fExtended = (v & 0x80000000LL) != 0;
        TSymbols& syms = F.m_SymObj.GlSyms;
        ReserveOneMore(syms);
        syms.push_back(std::move(sym));
        const auto idx = static_cast<int32_t>(syms.size() - 1);
        m_SymIndex.Add(key, idx);
        return idx;
    }
    // The link of a node to a message, made when missing (TDBCFile::FindSymLink
    // by an index: a link is looked for once per signal a node receives).
    int FindSymLink(int node, int symIdx) {
        const uint64_t key = (static_cast<uint64_t>(node) << 32) | static_cast<uint32_t>(symIdx);
        int idx = m_LinkIndex.Find(key);
        if (idx >= 0)
            return idx;
        TSymLinks& links = F.m_Networks[static_cast<size_t>(node)].SymLnks;
        TSymLink link;
        link.nIdx = symIdx;
        ReserveOneMore(links);
        links.push_back(std::move(link));
        idx = static_cast<int>(links.size() - 1);
        m_LinkIndex.Add(key, idx);
        return idx;
    }
    TSymbol& Sym(int idx) { return F.m_SymObj.GlSyms[static_cast<size_t>(idx)]; }
    // FindNetwork(P->TokenString(), false) without making a string for the
    // usual ASCII node name: its bytes are its characters.
    int FindTokenNode() {
        const std::string_view bytes = Bytes();
        if (Tok() == tokString ||
            std::any_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; }))
            return F.FindNetwork(P->TokenString(), false);
        for (size_t i = 0; i < F.m_Networks.size(); ++i) {
            if (SameAsciiBytes(F.m_Networks[i].sName, bytes))
                return static_cast<int>(i);
        }
        return -1;
    }

    // The token is a statement's keyword at the start of a line: whatever
    // came before it has ended.
    bool AtStatement() const {
        return Tok() == tokSymbol && P->AtLineStart() && IsStatement(KeywordIndex(Bytes()));
    }
    void Warn(int32_t line, QString what, QString why, bool layoutLost = false) {
        ReserveOneMore(F.m_Warnings);
        F.m_Warnings.push_back({line, std::move(what), std::move(why), layoutLost});
    }
    // "BO_ 256 Temp" for the message being read.
    QString MessageWhat(std::string_view idText, const QString& name) const {
        return QStringLiteral("BO_ %1 %2")
            .arg(QLatin1String(idText.data(), static_cast<qsizetype>(idText.size())), name);
    }
    QString SignalWhat(std::string_view idText, const QString& name) const {
        return QStringLiteral("SG_ %1 %2")
            .arg(QLatin1String(idText.data(), static_cast<qsizetype>(idText.size())), name);
    }
    // The comment text the document takes, and a warning when it is not the
    // text as written.
    QString CommentText(int32_t line, const QString& what) {
        const QString text = P->TokenString();
        QString kept = FilterCommentText(text);
        if (kept.size() != text.size())
            Warn(line, what,
                 QStringLiteral("%1 characters of the comment (backslashes, control characters "
                                "or characters beyond U+00FF) are left out")
                     .arg(text.size() - kept.size()));
        return kept;
    }
    void WarnOverlap(int32_t line, const QString& name) {
        Warn(line, m_CurSymWhat + QStringLiteral(", SG_ ") + name,
             QStringLiteral("its bits overlap those of an earlier signal of the message: the "
                            "signal is not read"),
             true);
    }
    // A statement that must end with ';' begins at the keyword just read.
    void StatementBegins(int keyword);
    bool DoVersion(const QString& versionStr);
    bool DoNewSymbols();
    bool DoNodes();
    void ShrinkMessage(int idx);
    void DoMessage();
    bool DoSignal();
    void DoTransmitters();
    void DoComment();
    void DoAttribute();
    void DoAttributeDef(int statement);
    void DoValues();
    void DoValueType();
    // The name of a new table for a signal given by its text, or (Signal
    // null) by the ASCII bytes of its name.
    QString MakeEnumName(const QString* signal, std::string_view ascii);
    // The token is a name of ASCII characters: its bytes are its text.
    bool AsciiSymbolToken() const {
        const std::string_view bytes = Bytes();
        return Tok() == tokSymbol &&
               std::none_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; });
    }
    // F.FindVariable for a name given by its ASCII bytes, without making a
    // text of them.
    int FindVariableBytes(int symIdx, std::string_view name, int& muxIdx) const {
        return F.FindVariableWhere(
            symIdx, [name](const QString& text) { return SameAsciiBytes(text, name); }, muxIdx);
    }
    // Keeps the hash of name in m_LastNameHash for the table that may take it.
    bool EnumNameTaken(const QString& name) {
        m_LastNameHash = FoldedHash(name);
        for (int32_t k = m_EnumNames.Head(m_LastNameHash); k >= 0; k = m_EnumNames.Next(k)) {
            if (SameText(F.m_SymObj.Enums[static_cast<size_t>(k)].sEnumName, name))
                return true;
        }
        return false;
    }
    // TokenString, shared with the earlier equal texts for short ones of
    // printable ASCII: units and value descriptions repeat.
    QString SharedTokenString() {
        const std::string_view bytes = Bytes();
        if (Tok() != tokString || bytes.size() > kMaxSharedLength)
            return P->TokenString();
        // Most units are "": the empty text, made once.
        if (bytes.empty()) {
            if (!m_fEmptyText) {
                m_EmptyText = P->TokenString();
                m_fEmptyText = true;
            }
            return m_EmptyText;
        }
        const uint64_t h = PrintableAsciiHash(bytes);
        if (h == 0)
            return P->TokenString();
        if (m_Shared.empty())
            m_Shared.resize(kSharedSlots);
        QString& slot = m_Shared[static_cast<size_t>(h ^ (h >> 32)) & (kSharedSlots - 1)];
        if (slot.size() == static_cast<qsizetype>(bytes.size())) {
            const QChar* t = slot.constData();
            size_t i = 0;
            while (i < bytes.size() && t[i].unicode() == static_cast<unsigned char>(bytes[i]))
                ++i;
            if (i == bytes.size())
                return P->TextPool().Share(slot);
        }
        QString text = P->TokenString();
        P->TextPool().Drop(slot);
        slot = P->TextPool().Share(text);
        return text;
    }
    // Bits 0..63 that the signals of message m_MaskSym take, so that a new
    // signal inside them is checked at once (CheckSignalPlacement).
    void UpdateMasks(int symIdx);
    static constexpr size_t kMaxSharedLength = 32;
    static constexpr size_t kSharedSlots = 32;

    TDBCFile& F;
    TDBCParser* P = nullptr;
    int m_nCurSym = -1;
    QString m_CurSymWhat;          // "BO_ id name" of the message signals go to
    int m_nOpenStatement = kwNone; // a statement whose ';' has not come yet
    int32_t m_nStatementLine = 0;
    int m_nOpenSym = -1; // the message whose signal lists may still grow
    bool m_fNodeList = true;
    bool m_fSections = false;
    bool m_fSkipSignals = false;
    int64_t m_nNameCounter = 1;
    TKeyIndex<uint32_t> m_SymIndex;  // message by identifier, bit 31 for extended
    TKeyIndex<uint64_t> m_LinkIndex; // link by node and message
    TKeyChains m_EnumNames;          // tables of Enums by FoldedHash of their name
    uint64_t m_LastNameHash = 0;     // see EnumNameTaken
    TKeyChains m_EnumsBySig;         // tables of Enums by the signature of their pairs
    std::vector<int> m_Receivers;    // nodes of the signal being read
    TSignalLayout m_Layout;          // of the signal being read, filled whole when found
    TEnumValues m_Values;            // pairs of the value table being read
    std::vector<QString> m_Shared;   // see SharedTokenString
    QString m_EmptyText;             // an empty string token's text
    bool m_fEmptyText = false;
    int m_MaskSym = -1;
    size_t m_GlMaskCount = 0; // GlVars in m_GlMask
    uint64_t m_GlMask = 0;
    struct TMuxMask {
        size_t count = 0; // Vars in mask
        uint64_t mask = 0;
    };
    std::vector<TMuxMask> m_MuxMasks;
};

bool TDBCReader::Run(TDBCParser& parser, const QString& versionStr) {
    P = &parser;
    F.m_lCount = parser.Size();
    try {
        while (Tok() != tokEnd && !F.m_fUserTerminate) {
            if (Tok() != tokSymbol) {
                if (Tok() == tokSemicolon)
                    m_nOpenStatement = kwNone;
                Next();
                continue;
            }
            const int keyword = KeywordIndex(Bytes());
            if (keyword == kwNone) {
                Next();
                continue;
            }
            StatementBegins(keyword);
            Next();
            // Signals follow their message: once something else comes, the
            // last message's lists give back the room kept for more.
            if (m_nOpenSym >= 0 && keyword != kwSignal && keyword != kwMessage) {
                ShrinkMessage(m_nOpenSym);
                m_nOpenSym = -1;
            }
            bool examineAgain = false;
            switch (keyword) {
            case kwVersion:
                if (!DoVersion(versionStr))
                    return false;
                break;
            case kwNodes:
                examineAgain = DoNodes();
                break;
            case kwMessage:
                DoMessage();
                m_nOpenSym = m_nCurSym;
                break;
            case kwSignal:
                examineAgain = DoSignal();
                break;
            case kwTransmitters:
                DoTransmitters();
                break;
            case kwValues:
                DoValues();
                break;
            case kwComment:
                DoComment();
                break;
            case kwAttribute:
                DoAttribute();
                break;
            case kwValueType:
                DoValueType();
                break;
            case kwNewSymbols:
                examineAgain = DoNewSymbols();
                break;
            case kwAttributeDef:
            case kwAttributeDefault:
                if (m_fSections)
                    DoAttributeDef(keyword);
                break;
            default:
                break;
            }
            // A statement that stopped at the next one's keyword (its ';'
            // missing) leaves that keyword to be read.
            if (Tok() == tokSemicolon)
                m_nOpenStatement = kwNone;
            if (!examineAgain && !AtStatement())
                Next();
        }
        StatementBegins(kwNone);
        F.m_lActPos = F.m_lCount;
    } catch (const EParserError& e) {
        F.m_strLastErr = QString::fromUtf8(e.what());
    }
    return F.m_strLastErr.isEmpty() && !F.m_fUserTerminate;
}

void TDBCReader::StatementBegins(int keyword) {
    if (keyword != kwNone && !(P->AtLineStart() && IsStatement(keyword)))
        return;
    if (m_nOpenStatement != kwNone) {
        const auto& name = kKeywordNames[m_nOpenStatement - 1].name;
        Warn(m_nStatementLine,
             QLatin1String(name.data(), static_cast<qsizetype>(name.size())) +
                 QStringLiteral(" statement"),
             keyword == kwNone ? QStringLiteral("it lacks its ';': it ends with the file")
                               : QStringLiteral("it lacks its ';': it ends where the next "
                                                "statement starts, on line %1")
                                     .arg(P->SourceLine()));
    }
    m_nOpenStatement = kwNone;
    if (!m_fSections)
        return;
    switch (keyword) {
    case kwVersion:
    case kwNodes:
    case kwMessage:
    case kwSignal:
    case kwNone:
    case kwNewSymbols:
    case kwBitTiming:
    case kwCycleTime:
    case kwStartValue:
    case kwChannelEnabled:
        // Statements of one line, without ';'.
        break;
    default:
        m_nOpenStatement = keyword;
        m_nStatementLine = P->SourceLine();
        break;
    }
    switch (keyword) {
    case kwNone:
    case kwVersion:
    case kwNodes:
    case kwMessage:
    case kwSignal:
    case kwTransmitters:
    case kwValues:
    case kwComment:
    case kwAttribute:
    case kwValueType:
    case kwNewSymbols:
    case kwBitTiming:
    case kwCycleTime:
    case kwStartValue:
    case kwChannelEnabled:
    case kwAttributeDef:
    case kwAttributeDefault:
        break;
    default: {
        const auto& name = kKeywordNames[keyword - 1].name;
        Warn(P->SourceLine(), QLatin1String(name.data(), static_cast<qsizetype>(name.size())),
             QStringLiteral("statements of this kind are not read"));
        break;
    }
    }
}

bool TDBCReader::DoVersion(const QString& versionStr) {
    if (!versionStr.isEmpty() && !P->TokenString().contains(versionStr)) {
        F.m_strLastErr =
            kNotSupported + QStringLiteral("\nIts VERSION text is \"%1\" on line %2, where \"%3\" "
                                           "is looked for.")
                                .arg(P->TokenString())
                                .arg(P->SourceLine())
                                .arg(versionStr);
        return false;
    }
    return true;
}

// The list of the statements a file may use: its names are no statements.
bool TDBCReader::DoNewSymbols() {
    for (char16_t t = Tok(); t != tokEnd; t = Next()) {
        if (t != tokSymbol)
            continue;
        const int keyword = KeywordIndex(Bytes());
        if (keyword == kwBitTiming || keyword == kwNodes || keyword == kwValueTable ||
            keyword == kwMessage)
            break;
    }
    return true;
}

bool TDBCReader::DoNodes() {
    if (!m_fNodeList)
        return false;
    m_fSections = true;
    for (;;) {
        if (Next() != tokSymbol || AtStatement())
            break;
        const int keyword = KeywordIndex(Bytes());
        if (keyword == kwValueTable || keyword == kwMessage)
            break;
        if (keyword != kwNone && keyword <= kwValueType)
            continue;
        const QString name = P->TokenString();
        if (SameText(name, kPlaceholderNode))
            continue;
        TNetwork node;
        node.sName = name;
        F.m_Networks.push_back(std::move(node));
    }
    m_fNodeList = false;
    return true;
}

// The signals of a message normally follow it directly: once the next message
// begins, the room its lists kept for more signals is given back.
void TDBCReader::ShrinkMessage(int idx) {
    if (idx < 0)
        return;
    TMuxObject& mux = Sym(idx).Mux;
    mux.GlVars.shrink_to_fit();
    mux.Muxs.shrink_to_fit();
    for (TMultiplexer& plex : mux.Muxs)
        plex.Vars.shrink_to_fit();
}

void TDBCReader::UpdateMasks(int symIdx) {
    const TMuxObject& mux = Sym(symIdx).Mux;
    if (m_MaskSym != symIdx || m_GlMaskCount > mux.GlVars.size()) {
        m_MaskSym = symIdx;
        m_GlMaskCount = 0;
        m_GlMask = 0;
        m_MuxMasks.clear();
    }
    bool inside = false;
    for (; m_GlMaskCount < mux.GlVars.size(); ++m_GlMaskCount)
        m_GlMask |= RangeMask(StoredSignalBits(mux.GlVars[m_GlMaskCount]), inside);
    m_MuxMasks.resize(mux.Muxs.size());
    for (size_t m = 0; m < mux.Muxs.size(); ++m) {
        const TVariables& vars = mux.Muxs[m].Vars;
        TMuxMask& mm = m_MuxMasks[m];
        if (mm.count > vars.size())
            mm = TMuxMask();
        for (; mm.count < vars.size(); ++mm.count)
            mm.mask |= RangeMask(StoredSignalBits(vars[mm.count]), inside);
    }
}

void TDBCReader::DoMessage() {
    ShrinkMessage(m_nCurSym);
    m_MaskSym = -1;
    m_fSections = true;
    const int32_t line = P->SourceLine();
    // Signals after a message that is not read are not read either.
    m_fSkipSignals = true;
    m_CurSymWhat = QStringLiteral("BO_");
    if (Tok() != tokInteger) {
        Warn(line, m_CurSymWhat, QStringLiteral("no identifier: the message is not read"), true);
        return;
    }
    const std::string idText(Bytes());
    m_CurSymWhat = MessageWhat(idText, QString());
    QString name;
    if (Next() == tokInteger) {
        // A name may begin with digits ("2017_5"): two tokens without a gap.
        const int64_t end = P->SourcePos() + static_cast<int64_t>(Bytes().size());
        name = P->TokenString();
        if (Next() == tokSymbol && P->SourcePos() == end)
            name += P->TokenString();
        else
            name.clear();
    } else if (Tok() == tokSymbol) {
        name = P->TokenString();
    }
    if (name.isEmpty()) {
        Warn(line, m_CurSymWhat, QStringLiteral("no name: the message is not read"), true);
        return;
    }
    m_CurSymWhat = MessageWhat(idText, name);
    while (Next() != tokInteger && Tok() != tokEnd) {
    }
    if (Tok() != tokInteger) {
        Warn(line, m_CurSymWhat, QStringLiteral("no length: the message is not read"), true);
        return;
    }
    const int32_t dlc = TextToInt32(Bytes());
    if (dlc > 8) {
        Warn(line, m_CurSymWhat,
             QStringLiteral("its length %1 is above 8 bytes: the message and its signals are "
                            "not read")
                 .arg(dlc),
             true);
        return;
    }
    m_nCurSym = FindSymbol(idText, true);
    if (m_nCurSym < 0) {
        Warn(line, m_CurSymWhat,
             QStringLiteral("%1 is no CAN identifier: the message and its signals are not read")
                 .arg(QLatin1String(idText.data(), static_cast<qsizetype>(idText.size()))),
             true);
        return;
    }
    m_fSkipSignals = false;
    TSymbol& sym = Sym(m_nCurSym);
    sym.sName = name;
    sym.nDLC = dlc;
    sym.Mux.sName = QStringLiteral("<Empty>");
    sym.Mux.nStart = -1;
    sym.Mux.nLength = -1;
    sym.Mux.fMotorola = false;
    sym.Mux.fIsMux = false;
    sym.Mux.Muxs.clear();

    if (Next() == tokSymbol && !F.m_Networks.empty()) {
        const int node = FindTokenNode();
        if (node >= 0) {
            TSymLink& link = F.m_Networks[static_cast<size_t>(node)]
                                 .SymLnks[static_cast<size_t>(FindSymLink(node, m_nCurSym))];
            link.xfDirect = link.xfDirect == xfNone ? xfSend : xfBidirectional;
        }
    }
}

bool TDBCReader::DoSignal() {
    if (m_fSkipSignals || Tok() != tokSymbol)
        return false;
    const int32_t line = P->SourceLine();
    QString name = P->TokenString();

    bool isMultiplexor = false, isMultiplexed = false;
    QString indicator;
    if (Next() == tokSymbol) {
        indicator = P->TokenString();
        isMultiplexor = indicator == QLatin1String("M");
        isMultiplexed = !isMultiplexor;
    }

    int32_t start = -1, length = -1;
    bool isSigned = true, motorola = false;
    double factor = 1.0, offset = 0.0, minimum = 0.0, maximum = 0.0;
    QString unit;
    int field = 0;
    // A lone sign only counts right after a byte-order digit that carries none
    // ("@1 -"); anywhere else a '+' or '-' belongs to the number after it.
    bool signMayFollow = false;
    TSignalLayout& layout = m_Layout;
    if (P->ScanSignalLayout(layout)) {
        // The usual form, read at once: the same fields as token by token.
        F.m_lActPos += layout.consumed;
        start = DecimalOrZero(layout.start);
        length = DecimalOrZero(layout.length);
        motorola = layout.order[0] == '0';
        isSigned = layout.order[1] == '-';
        factor = FloatOrZero(layout.factor);
        offset = FloatOrZero(layout.offset);
        minimum = FloatOrZero(layout.minimum);
        maximum = FloatOrZero(layout.maximum);
        unit = SharedTokenString();
        field = 8;
    }
    while (field < 8) {
        const char16_t t = Next();
        if (t == tokEnd)
            break;
        const std::string_view bytes = Bytes();
        // Numbers, punctuation and wide strings are never keywords.
        if (t == tokSymbol || t == tokString || t == tokComment) {
            const int keyword = KeywordIndex(bytes);
            if (keyword == kwSignal || keyword == kwMessage)
                continue;
        }
        bool counts = true;
        switch (t) {
        case tokInteger:
            if (field == 0)
                start = DecimalOrZero(bytes);
            else if (field == 1)
                length = DecimalOrZero(bytes);
            [[fallthrough]];
        case tokFloat:
            if (t == tokFloat && field == 2 && !bytes.empty()) {
                motorola = bytes[0] == '0';
                isSigned = bytes.size() > 1 && bytes[1] == '-';
            }
            if (field == 3)
                factor = FloatOrZero(bytes);
            else if (field == 4)
                offset = FloatOrZero(bytes);
            else if (field == 5)
                minimum = FloatOrZero(bytes);
            else if (field == 6)
                maximum = FloatOrZero(bytes);
            break;
        case tokString:
            unit = SharedTokenString();
            break;
        case '+':
        case '-':
            counts = false;
            if (signMayFollow)
                isSigned = t == '-';
            break;
        default:
            counts = false;
            break;
        }
        signMayFollow = t == tokInteger && field == 2;
        if (counts)
            ++field;
    }

    // Kept between signals so that reading one allocates nothing here.
    std::vector<int>& receivers = m_Receivers;
    receivers.clear();
    while (Next() == tokSymbol && !F.m_Networks.empty()) {
        const int node = FindTokenNode();
        if (node < 0)
            break;
        receivers.push_back(node);
    }

    if (m_nCurSym < 0) {
        Warn(line, QStringLiteral("SG_ ") + name,
             QStringLiteral("no message before it: the signal is not read"), true);
        return true;
    }
    const int symIdx = m_nCurSym;
    Sym(symIdx).Mux.fIsMux = Sym(symIdx).Mux.fIsMux || isMultiplexor || isMultiplexed;
    // Of a multiplexed signal, the value it goes with.
    int32_t value = -1;
    if (isMultiplexed) {
        const QByteArray rest = indicator.mid(1).toLatin1();
        if (!indicator.startsWith(QLatin1Char('m')) ||
            !TryDecimalToInt32(std::string_view(rest.constData(), static_cast<size_t>(rest.size())),
                               value) ||
            value < 0) {
            Warn(line, m_CurSymWhat + QStringLiteral(", SG_ ") + name,
                 indicator.endsWith(QLatin1Char('M')) && indicator.startsWith(QLatin1Char('m'))
                     ? QStringLiteral("a multiplexor inside a multiplexer (%1) is not read")
                           .arg(indicator)
                     : QStringLiteral("the multiplexing %1 is not understood: the signal is "
                                      "not read")
                           .arg(indicator),
                 true);
            return true;
        }
    }
    TMuxObject& mux = Sym(symIdx).Mux;

    // Comments, attributes and value tables name their signal: a second
    // signal of the same name would take over what belongs to the first.
    int sameNameMux = -1;
    if (F.FindVariable(symIdx, name, sameNameMux) >= 0 || (!isMultiplexor && sameNameMux == 0)) {
        Warn(line, m_CurSymWhat + QStringLiteral(", SG_ ") + name,
             QStringLiteral("the message has a signal of this name already (letter case "
                            "aside): the signal is not read"),
             true);
        return true;
    }

    if (isMultiplexor) {
        if (mux.sName != QLatin1String("<Empty>") && !mux.sName.isEmpty())
            Warn(line, m_CurSymWhat + QStringLiteral(", SG_ ") + name,
                 QStringLiteral("a second multiplexor: it is read in place of %1").arg(mux.sName));
        mux.sName = name;
        mux.nStart = ConvertMuxStart(start, motorola);
        mux.nLength = length;
        mux.fMotorola = motorola;
        return true;
    }

    // The signal is made in its list once its place is checked: no copy of
    // it, and its texts are moved there.
    const auto fill = [&](TVariable& var) {
        var.sName = std::move(name);
        var.fSigned = isSigned;
        var.fMotorola = motorola;
        var.nStart = ConvertMuxStart(start, motorola);
        var.nLength = length;
        var.dFactor = factor;
        var.dOffset = offset;
        if (minimum != 0.0 || maximum != 0.0) {
            var.dMin = minimum;
            var.dMax = maximum;
        }
        var.sUnit = std::move(unit);
    };
    const TBitRanges bits = SignalBits(start, length, motorola);
    bool inside = false;
    const uint64_t bitMask = RangeMask(bits, inside);
    if (inside)
        UpdateMasks(symIdx);

    if (!isMultiplexed) {
        if (inside) {
            uint64_t taken = m_GlMask;
            for (const TMuxMask& mm : m_MuxMasks)
                taken |= mm.mask;
            if (taken & bitMask) {
                WarnOverlap(line, name);
                return true;
            }
        } else if (!CheckSignalPlacement(mux, bits)) {
            WarnOverlap(line, name);
            return true;
        }
        // Room for the usual number of signals at once; ShrinkMessage gives
        // back what is left over.
        if (mux.GlVars.capacity() == 0)
            mux.GlVars.reserve(kFirstSignals);
        ReserveOneMore(mux.GlVars);
        fill(mux.GlVars.emplace_back());
        const int varIdx = static_cast<int>(mux.GlVars.size() - 1);
        for (const int node : receivers) {
            const int linkIdx = FindSymLink(node, symIdx);
            TSymLink& link =
                F.m_Networks[static_cast<size_t>(node)].SymLnks[static_cast<size_t>(linkIdx)];
            TVarLink varLink;
            varLink.nIdx = varIdx;
            ApplyDirection(varLink.xfDirect, link.xfDirect);
            // A few links at once: most nodes take several signals of a message.
            ReserveOneMore(link.GlVarLnks);
            link.GlVarLnks.push_back(varLink);
        }
        return true;
    }

    int muxIdx = -1;
    for (size_t i = 0; i < mux.Muxs.size(); ++i) {
        if (mux.Muxs[i].nValue == value) {
            muxIdx = static_cast<int>(i);
            break;
        }
    }
    if (muxIdx < 0) {
        TMultiplexer plex;
        plex.nValue = value;
        mux.Muxs.push_back(std::move(plex));
        muxIdx = static_cast<int>(mux.Muxs.size() - 1);
        for (const int node : receivers) {
            const int linkIdx = FindSymLink(node, symIdx);
            TSymLink& link =
                F.m_Networks[static_cast<size_t>(node)].SymLnks[static_cast<size_t>(linkIdx)];
            TMuxLink muxLink;
            muxLink.nIdx = muxIdx;
            ApplyDirection(muxLink.xfDirect, link.xfDirect);
            link.MuxLnks.push_back(std::move(muxLink));
        }
    }
    TMultiplexer& plex = mux.Muxs[static_cast<size_t>(muxIdx)];
    if (inside) {
        UpdateMasks(symIdx);
        if ((m_GlMask | m_MuxMasks[static_cast<size_t>(muxIdx)].mask) & bitMask) {
            WarnOverlap(line, name);
            return true;
        }
    } else if (!CheckMuxSignalPlacement(mux, plex, bits)) {
        WarnOverlap(line, name);
        return true;
    }
    if (plex.Vars.capacity() == 0)
        plex.Vars.reserve(kFirstSignals);
    ReserveOneMore(plex.Vars);
    fill(plex.Vars.emplace_back());
    const int varIdx = static_cast<int>(plex.Vars.size() - 1);
    for (const int node : receivers) {
        const int linkIdx = FindSymLink(node, symIdx);
        const int muxLinkIdx = F.FindMuxLink(node, linkIdx, true, muxIdx);
        TSymLink& link =
            F.m_Networks[static_cast<size_t>(node)].SymLnks[static_cast<size_t>(linkIdx)];
        TVarLink varLink;
        varLink.nIdx = varIdx;
        ApplyDirection(varLink.xfDirect, link.xfDirect);
        TVarLinks& varLinks = link.MuxLnks[static_cast<size_t>(muxLinkIdx)].VarLnks;
        ReserveOneMore(varLinks);
        varLinks.push_back(varLink);
    }
    return true;
}

void TDBCReader::DoTransmitters() {
    if (!m_fSections || Tok() != tokInteger)
        return;
    const int32_t line = P->SourceLine();
    const std::string idText(Bytes());
    for (;;) {
        const char16_t t = Next();
        if (t == tokSemicolon || t == tokEnd || AtStatement())
            break;
        if (t != tokSymbol)
            continue;
        const int symIdx = FindSymbol(idText, false);
        const int node = FindTokenNode();
        if (symIdx < 0 || node < 0) {
            Warn(line,
                 QStringLiteral("BO_TX_BU_ %1 %2")
                     .arg(QLatin1String(idText.data(), static_cast<qsizetype>(idText.size())),
                          P->TokenString()),
                 symIdx < 0 ? QStringLiteral("no message of this identifier was read")
                            : QStringLiteral("no node of this name is in BU_"));
            continue;
        }
        const int linkIdx = FindSymLink(node, symIdx);
        TSymLink& link =
            F.m_Networks[static_cast<size_t>(node)].SymLnks[static_cast<size_t>(linkIdx)];
        link.xfDirect =
            (!link.MuxLnks.empty() || !link.GlVarLnks.empty()) ? xfBidirectional : xfSend;
    }
}

void TDBCReader::DoComment() {
    if (!m_fSections)
        return;
    const int32_t line = P->SourceLine();
    // A comment of the network itself is a text alone.
    if (Tok() != tokSymbol) {
        Warn(line, QStringLiteral("CM_"), QStringLiteral("the comment of the network is not read"));
        return;
    }
    const int keyword = KeywordIndex(Bytes());
    Next();
    if (keyword == kwMessage) {
        if (Tok() != tokInteger) {
            Warn(line, QStringLiteral("CM_ BO_"), QStringLiteral("no message identifier"));
            return;
        }
        const std::string idText(Bytes());
        Next();
        m_nCurSym = FindSymbol(idText, false);
        if (m_nCurSym < 0) {
            Warn(line, QStringLiteral("CM_ ") + MessageWhat(idText, QString()).trimmed(),
                 QStringLiteral("no message of this identifier was read: the comment is not "
                                "read"));
            return;
        }
        if (Tok() != tokString)
            return;
        Sym(m_nCurSym).sComment =
            CommentText(line, QStringLiteral("CM_ ") + MessageWhat(idText, Sym(m_nCurSym).sName));
    } else if (keyword == kwSignal) {
        if (Tok() != tokInteger) {
            Warn(line, QStringLiteral("CM_ SG_"), QStringLiteral("no message identifier"));
            return;
        }
        const std::string idText(Bytes());
        Next();
        // A name of ASCII characters is looked for by its bytes, while they
        // are the token: the lookups change nothing.
        const bool ascii = AsciiSymbolToken();
        const int symIdx = FindSymbol(idText, false);
        int muxIdx = -1;
        int varIdx = -1;
        QString signal;
        if (ascii)
            varIdx = FindVariableBytes(symIdx, Bytes(), muxIdx);
        else
            signal = P->TokenString();
        if (ascii)
            signal = P->TokenString();
        const QString what = QStringLiteral("CM_ ") + SignalWhat(idText, signal);
        if (Next() != tokString)
            return;
        m_nCurSym = symIdx;
        if (m_nCurSym < 0) {
            Warn(line, what,
                 QStringLiteral("no message of this identifier was read: the comment is not "
                                "read"));
            return;
        }
        if (!ascii)
            varIdx = F.FindVariable(m_nCurSym, signal, muxIdx);
        TMuxObject& mux = Sym(m_nCurSym).Mux;
        if (varIdx >= 0 && muxIdx < 0)
            mux.GlVars[static_cast<size_t>(varIdx)].sComment = CommentText(line, what);
        else if (varIdx >= 0)
            mux.Muxs[static_cast<size_t>(muxIdx)].Vars[static_cast<size_t>(varIdx)].sComment =
                CommentText(line, what);
        else if (muxIdx == 0)
            mux.sComment = CommentText(line, what);
        else
            Warn(line, what,
                 QStringLiteral("the message has no signal of this name: the comment is not "
                                "read"));
    } else {
        const auto& name = kKeywordNames[std::max(keyword, 1) - 1].name;
        Warn(line,
             QStringLiteral("CM_ ") +
                 (keyword == kwNone
                      ? QString()
                      : QLatin1String(name.data(), static_cast<qsizetype>(name.size()))),
             QStringLiteral("comments of nodes and environment variables are not read"));
    }
}

void TDBCReader::DoAttribute() {
    if (!m_fSections)
        return;
    const int32_t line = P->SourceLine();
    const int keyword = KeywordIndex(Bytes());
    const QString what = QStringLiteral("BA_ \"%1\"").arg(P->TokenString());
    Next();
    if (!IsAttributeName(keyword)) {
        Warn(line, what, QStringLiteral("the attribute is not read"));
        return;
    }
    const auto notRead = [&](const QString& why) { Warn(line, what, why); };
    if (keyword == kwCycleTime) {
        if (Tok() != tokSymbol || KeywordIndex(Bytes()) != kwMessage)
            return notRead(QStringLiteral("it is read for messages only"));
        if (Next() != tokInteger)
            return notRead(QStringLiteral("no message identifier"));
        const std::string idText(Bytes());
        Next();
        m_nCurSym = FindSymbol(idText, false);
        if (m_nCurSym < 0)
            return notRead(
                QStringLiteral("no message %1 was read: the value is not read")
                    .arg(QLatin1String(idText.data(), static_cast<qsizetype>(idText.size()))));
        // A cycle time out of range is kept (as near as 32 bits go), so that it
        // is refused before it reaches a module instead of silently becoming 0.
        int64_t period = 0;
        if (TryDecimalToInt64(Bytes(), period))
            Sym(m_nCurSym).Mux.nSendPeriod =
                static_cast<int32_t>(std::clamp<int64_t>(period, INT32_MIN, INT32_MAX));
    } else {
        if (Tok() != tokSymbol || KeywordIndex(Bytes()) != kwSignal)
            return notRead(QStringLiteral("it is read for signals only"));
        if (Next() != tokInteger)
            return notRead(QStringLiteral("no message identifier"));
        const std::string idText(Bytes());
        Next();
        const QString signal = P->TokenString();
        m_nCurSym = FindSymbol(idText, false);
        if (m_nCurSym < 0)
            return notRead(
                QStringLiteral("no message %1 was read: the value is not read")
                    .arg(QLatin1String(idText.data(), static_cast<qsizetype>(idText.size()))));
        Next();
        int muxIdx = -1;
        const int varIdx = F.FindVariable(m_nCurSym, signal, muxIdx);
        if (varIdx < 0)
            return notRead(
                muxIdx == 0
                    ? QStringLiteral("the start value of a multiplexor is not read")
                    : QStringLiteral("message %1 has no signal %2: the value is not "
                                     "read")
                          .arg(QLatin1String(idText.data(), static_cast<qsizetype>(idText.size())),
                               signal));
        TMuxObject& mux = Sym(m_nCurSym).Mux;
        TVariable& var =
            muxIdx < 0 ? mux.GlVars[static_cast<size_t>(varIdx)]
                       : mux.Muxs[static_cast<size_t>(muxIdx)].Vars[static_cast<size_t>(varIdx)];
        if (keyword == kwStartValue) {
            var.oDefaultValue = ParseAttributeValue(P->TokenString());
        } else if (Tok() == tokInteger && (Bytes() == "0" || Bytes() == "1")) {
            var.fEnabled = Bytes() == "1";
        } else {
            notRead(QStringLiteral("the value %1 is neither 0 nor 1: the channel stays switched on")
                        .arg(P->TokenString()));
        }
    }
}

// The definitions of the attributes the reader takes say nothing it needs.
void TDBCReader::DoAttributeDef(int statement) {
    const int32_t line = P->SourceLine();
    if (statement == kwAttributeDef && Tok() == tokSymbol && IsStatement(KeywordIndex(Bytes())))
        Next(); // the kind of object: BO_, SG_, BU_, EV_
    if (Tok() == tokString && IsAttributeName(KeywordIndex(Bytes())))
        return;
    const auto& name = kKeywordNames[statement - 1].name;
    Warn(
        line,
        QStringLiteral("%1 \"%2\"")
            .arg(QLatin1String(name.data(), static_cast<qsizetype>(name.size())), P->TokenString()),
        QStringLiteral("the attribute definition is not read"));
}

QString TDBCReader::MakeEnumName(const QString* signal, std::string_view ascii) {
    // The first 32 characters of "VtSig_" and the signal name, built in a
    // text of exactly their size.
    static constexpr char16_t kPrefix[] = u"VtSig_";
    constexpr qsizetype kPrefixSize = 6;
    const qsizetype size = signal ? signal->size() : static_cast<qsizetype>(ascii.size());
    char16_t* d = nullptr;
    QString candidate = P->TextPool().Make(std::min<qsizetype>(32, kPrefixSize + size), d);
    const qsizetype n = candidate.size();
    for (qsizetype i = 0; i < kPrefixSize; ++i)
        d[i] = kPrefix[i];
    if (signal) {
        const QChar* t = signal->constData();
        for (qsizetype i = kPrefixSize; i < n; ++i)
            d[i] = t[i - kPrefixSize].unicode();
    } else {
        for (qsizetype i = kPrefixSize; i < n; ++i)
            d[i] = static_cast<unsigned char>(ascii[static_cast<size_t>(i - kPrefixSize)]);
    }
    if (!EnumNameTaken(candidate))
        return candidate;
    const QString full =
        QStringLiteral("VtSig_") +
        (signal ? *signal
                : QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size())));
    // The name only tells tables apart inside the document; a short signal
    // name may take a counter longer than itself rather than lose its table.
    while (EnumNameTaken(candidate)) {
        const QString counter = QString::number(m_nNameCounter);
        candidate = full.left(32 - counter.size()) + counter;
        ++m_nNameCounter;
    }
    return candidate;
}

void TDBCReader::DoValues() {
    if (!m_fSections)
        return;
    const int32_t line = P->SourceLine();
    if (Tok() != tokInteger) {
        Warn(line, QStringLiteral("VAL_ ") + P->TokenString(),
             QStringLiteral("value descriptions of environment variables are not read"));
        return;
    }
    const std::string idText(Bytes());
    if (Next() != tokSymbol) {
        Warn(line, QStringLiteral("VAL_"), QStringLiteral("no signal name"));
        return;
    }
    // A name of ASCII characters is looked at as its bytes: no text is made
    // for it unless a table takes it.
    const bool ascii = AsciiSymbolToken();
    const QString signal = ascii ? QString() : P->TokenString();
    QString tableName = MakeEnumName(ascii ? nullptr : &signal, Bytes());
    if (tableName.isEmpty())
        return;
    m_nCurSym = FindSymbol(idText, false);
    if (m_nCurSym < 0) {
        Warn(line, QStringLiteral("VAL_ ") + SignalWhat(idText, P->TokenString()).mid(4),
             QStringLiteral("no message of this identifier was read: the values are not read"));
        return;
    }
    int muxIdx = -1;
    const int varIdx = ascii ? FindVariableBytes(m_nCurSym, Bytes(), muxIdx)
                             : F.FindVariable(m_nCurSym, signal, muxIdx);
    if (varIdx < 0 && muxIdx < 0) {
        Warn(line, QStringLiteral("VAL_ ") + SignalWhat(idText, P->TokenString()).mid(4),
             QStringLiteral("the message has no signal of this name: the values are not read"));
        return;
    }

    TEnumValues& values = m_Values;
    values.clear();
    const auto checkedValue = [](int64_t value) {
        if (value < INT32_MIN || value > 0xFFFFFFFFLL)
            throw common::ERangeError();
        return static_cast<int32_t>(value > INT32_MAX ? value - 0x100000000LL : value);
    };
    for (;;) {
        // The usual pair, read at once: the same tokens as one by one.
        std::string_view number;
        if (P->ScanValuePair(number)) {
            F.m_lActPos += static_cast<int64_t>(number.size() + Bytes().size());
            const int32_t value = checkedValue(TextToInt64(number));
            values.push_back({value, SharedTokenString()});
            continue;
        }
        char16_t t = Next();
        if (t == tokSemicolon || t == tokEnd || AtStatement())
            break;
        if (t != tokInteger)
            continue;
        const int32_t value = checkedValue(P->TokenInt());
        t = Next();
        if (t == tokString)
            values.push_back({value, SharedTokenString()});
        else if (t == tokSemicolon || t == tokEnd || AtStatement())
            break;
    }

    // Reuse the latest table with exactly these pairs, in this order and
    // letter case. A table that merely contains them would hand the signal
    // descriptions it never had; one that differs in order or case would
    // change the texts the file gives.
    QString name;
    const uint64_t sig = TableSignature(values);
    TEnumLinks& enums = F.m_SymObj.Enums;
    for (int32_t k = m_EnumsBySig.Head(sig); k >= 0 && name.isEmpty(); k = m_EnumsBySig.Next(k)) {
        const TEnumValues& have = enums[static_cast<size_t>(k)].Values;
        const bool same = std::equal(have.begin(), have.end(), values.begin(), values.end(),
                                     [](const TEnumValue& h, const TEnumValue& v) {
                                         return h.nOrdinal == v.nOrdinal && h.sValue == v.sValue;
                                     });
        if (same)
            name = enums[static_cast<size_t>(k)].sEnumName;
    }
    if (name.isEmpty()) {
        // The texts move into a list of exactly their number: no count of
        // references is touched for them.
        TEnumLink table;
        name = tableName;
        table.sEnumName = std::move(tableName);
        table.Values.reserve(values.size());
        std::move(values.begin(), values.end(), std::back_inserter(table.Values));
        // MakeEnumName has just hashed the name, found free.
        m_EnumNames.Add(m_LastNameHash);
        m_EnumsBySig.Add(sig);
        ReserveOneMore(enums);
        enums.push_back(std::move(table));
    }
    values.clear();

    TMuxObject& mux = Sym(m_nCurSym).Mux;
    if (varIdx >= 0 && muxIdx < 0) {
        mux.GlVars[static_cast<size_t>(varIdx)].sEnumName = std::move(name);
    } else if (varIdx >= 0) {
        mux.Muxs[static_cast<size_t>(muxIdx)].Vars[static_cast<size_t>(varIdx)].sEnumName =
            std::move(name);
    } else {
        // The multiplexor: describe each multiplexer by its value, adding
        // the values that have no signals yet.
        TEnumLink found;
        F.FindEnumByName(name, found);
        for (const TEnumValue& pair : found.Values) {
            auto it = std::find_if(mux.Muxs.begin(), mux.Muxs.end(), [&](const TMultiplexer& m) {
                return m.nValue == pair.nOrdinal;
            });
            if (it == mux.Muxs.end()) {
                TMultiplexer plex;
                plex.nValue = pair.nOrdinal;
                plex.sName = pair.sValue;
                mux.Muxs.push_back(std::move(plex));
            } else {
                it->sName = pair.sValue;
            }
        }
        mux.sEnumName = name;
    }
}

void TDBCReader::DoValueType() {
    if (!m_fSections || Tok() != tokInteger)
        return;
    const int32_t line = P->SourceLine();
    const std::string idText(Bytes());
    Next();
    const QString signal = P->TokenString();
    int64_t type = 0;
    for (char16_t t = Next(); t != tokSemicolon && t != tokEnd && !AtStatement(); t = Next()) {
        if (t == tokInteger) {
            type = P->TokenInt();
            break;
        }
    }
    common::CheckedNarrow<int32_t>(type);
    const QString what = QStringLiteral("SIG_VALTYPE_ ") + SignalWhat(idText, signal).mid(4);
    m_nCurSym = FindSymbol(idText, false);
    if (m_nCurSym < 0) {
        Warn(line, what,
             QStringLiteral("no message of this identifier was read: the type is not read"));
        return;
    }
    int muxIdx = -1;
    const int varIdx = F.FindVariable(m_nCurSym, signal, muxIdx);
    if (varIdx < 0) {
        Warn(line, what,
             muxIdx == 0
                 ? QStringLiteral("the value type of a multiplexor is not read")
                 : QStringLiteral("the message has no signal of this name: the type is not read"));
        return;
    }
    TMuxObject& mux = Sym(m_nCurSym).Mux;
    TVariable& var = muxIdx < 0
                         ? mux.GlVars[static_cast<size_t>(varIdx)]
                         : mux.Muxs[static_cast<size_t>(muxIdx)].Vars[static_cast<size_t>(varIdx)];
    if (type == 1)
        var.dDataType = dtFloat;
    else if (type == 2)
        var.dDataType = dtDouble;
}

namespace {
TFormatSettings ReaderFormat() {
    TFormatSettings settings = TFormatSettings::Default();
    settings.DecimalSeparator = '.';
    return settings;
}
} // namespace

bool TDBCFile::ParseText(const QString& Text, TUnicodeType Type, const QString& VersionStr) {
    return ParseEncoded(Type == btNoUnicode ? EncodeWindows1252(Text) : Text.toUtf8(), Type,
                        VersionStr);
}

bool TDBCFile::ParseEncoded(QByteArray Encoded, TUnicodeType Type, const QString& VersionStr) {
    TDBCReader reader(*this);
    TDBCParser parser = TDBCParser::FromEncoded(std::move(Encoded), Type, ReaderFormat(), true);
    return reader.Run(parser, VersionStr);
}

bool TDBCFile::ParseDevice(QIODevice& Device, int64_t SizeHint, const QString& VersionStr) {
    TDBCReader reader(*this);
    TDBCParser parser = TDBCParser::FromDevice(Device, SizeHint, ReaderFormat());
    return reader.Run(parser, VersionStr);
}

} // namespace dbc
