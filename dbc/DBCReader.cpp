// Reading DBC text into the document: a token-driven main loop with one
// handler per keyword.

#include "dbc/CodePage.h"
#include "dbc/Convert.h"
#include "dbc/DBCFile.h"

#include "common/CheckedNarrow.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <unordered_map>

namespace dbc {

namespace {

const QString kNotSupported = QStringLiteral("CANdb Network file not supported!");
const QString kPlaceholderNode = QStringLiteral("Vector__XXX");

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
    kwValueType
};

QString FoldAscii(const QString& text) {
    QString folded = text;
    for (QChar& c : folded) {
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z')
            c = QChar(static_cast<char16_t>(u - 32));
    }
    return folded;
}

uint64_t PairBit(int32_t value, const QString& text) {
    uint64_t h = 1469598103934665603ULL ^ static_cast<uint32_t>(value);
    for (const QChar c : text) {
        char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z')
            u -= 32;
        h = (h ^ u) * 1099511628211ULL;
    }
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
        char16_t x = t[i].unicode(), y = static_cast<unsigned char>(bytes[i]);
        if (x == y)
            continue;
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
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

// Stored form of a Motorola start bit; the mapping is its own inverse.
int32_t MirrorStart(int32_t s) {
    return MirrorMotorolaStart(s);
}

int32_t ConvertMuxStart(int32_t start, bool motorola) {
    return motorola ? MirrorStart(start) : start;
}

TBitRanges StoredSignalBits(const TVariable& v) {
    const int32_t start = v.fMotorola ? MirrorStart(v.nStart) : v.nStart;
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

int32_t DecimalOrZero(std::string_view text) {
    int32_t v = 0;
    return TryDecimalToInt32(text, v) ? v : 0;
}

double FloatOrZero(std::string_view text) {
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

} // namespace

class TDBCReader {
  public:
    explicit TDBCReader(TDBCFile& file) : F(file) {
        F.m_strLastErr.clear();
        F.m_SymObj.GlSyms.clear();
        F.m_SymObj.Enums.clear();
        F.m_Networks.clear();
        F.m_lActPos = 0;
        F.m_SymIndex.clear();
        F.m_fSymIndexActive = true;
    }
    ~TDBCReader() {
        F.m_fSymIndexActive = false;
        F.m_SymIndex.clear();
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
        return F.FindSymbolId(v, add);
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

    bool DoVersion(const QString& versionStr);
    bool DoNodes();
    void ShrinkMessage(int idx);
    void DoMessage();
    bool DoSignal();
    void DoTransmitters();
    void DoComment();
    void DoAttribute();
    void DoValues();
    void DoValueType();
    QString MakeEnumName(const QString& signal);
    bool EnumNameTaken(const QString& name) const { return m_EnumNames.contains(FoldAscii(name)); }

    TDBCFile& F;
    TDBCParser* P = nullptr;
    int m_nCurSym = -1;
    bool m_fNodeList = true;
    bool m_fSections = false;
    bool m_fSkipSignals = false;
    int64_t m_nNameCounter = 1;
    QSet<QString> m_EnumNames; // folded names of the tables in Enums
    // Tables of Enums by the signature of their pairs, in order of creation.
    std::unordered_map<uint64_t, std::vector<size_t>> m_EnumsBySig;
    std::vector<int> m_Receivers; // nodes of the signal being read
};

bool TDBCReader::Run(TDBCParser& parser, const QString& versionStr) {
    P = &parser;
    F.m_lCount = parser.Size();
    try {
        while (Tok() != tokEnd && !F.m_fUserTerminate) {
            if (Tok() != tokSymbol) {
                Next();
                continue;
            }
            const int keyword = KeywordIndex(Bytes());
            if (keyword == kwNone) {
                Next();
                continue;
            }
            Next();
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
            default:
                break;
            }
            if (!examineAgain)
                Next();
        }
        F.m_lActPos = F.m_lCount;
    } catch (const EParserError& e) {
        F.m_strLastErr = QString::fromUtf8(e.what());
    }
    return F.m_strLastErr.isEmpty() && !F.m_fUserTerminate;
}

bool TDBCReader::DoVersion(const QString& versionStr) {
    if (!versionStr.isEmpty() && !P->TokenString().contains(versionStr)) {
        F.m_strLastErr = kNotSupported;
        return false;
    }
    return true;
}

bool TDBCReader::DoNodes() {
    if (!m_fNodeList)
        return false;
    m_fSections = true;
    for (;;) {
        if (Next() != tokSymbol)
            break;
        const int keyword = KeywordIndex(Bytes());
        if (keyword == kwValueTable || keyword == kwMessage)
            break;
        if (keyword != kwNone)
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

void TDBCReader::DoMessage() {
    ShrinkMessage(m_nCurSym);
    m_fSections = true;
    if (Tok() != tokInteger)
        return;
    const std::string idText(Bytes());
    if (Next() != tokSymbol)
        return;
    const QString name = P->TokenString();
    while (Next() != tokInteger && Tok() != tokEnd) {
    }
    if (Tok() != tokInteger)
        return;
    const int32_t dlc = TextToInt32(Bytes());
    m_fSkipSignals = dlc > 8;
    if (m_fSkipSignals)
        return;
    m_nCurSym = FindSymbol(idText, true);
    if (m_nCurSym < 0)
        return;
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
            TSymLink link;
            link.nIdx = m_nCurSym;
            link.xfDirect = xfSend;
            F.m_Networks[static_cast<size_t>(node)].SymLnks.push_back(std::move(link));
        }
    }
}

bool TDBCReader::DoSignal() {
    if (m_fSkipSignals || Tok() != tokSymbol)
        return false;
    const QString name = P->TokenString();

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
    while (field < 8) {
        const char16_t t = Next();
        if (t == tokEnd)
            break;
        const std::string_view bytes = Bytes();
        const int keyword = KeywordIndex(bytes);
        if (keyword == kwSignal || keyword == kwMessage)
            continue;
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
            unit = P->TokenString();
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

    if (m_nCurSym < 0)
        return true;
    const int symIdx = m_nCurSym;
    TMuxObject& mux = Sym(symIdx).Mux;
    mux.fIsMux = mux.fIsMux || isMultiplexor || isMultiplexed;

    // Comments, attributes and value tables name their signal: a second
    // signal of the same name would take over what belongs to the first.
    int sameNameMux = -1;
    if (F.FindVariable(symIdx, name, sameNameMux) >= 0 || (!isMultiplexor && sameNameMux == 0))
        return true;

    if (isMultiplexor) {
        mux.sName = name;
        mux.nStart = ConvertMuxStart(start, motorola);
        mux.nLength = length;
        mux.fMotorola = motorola;
        return true;
    }

    TVariable var;
    var.sName = name;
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
    var.sUnit = unit;
    const TBitRanges bits = SignalBits(start, length, motorola);

    if (!isMultiplexed) {
        if (!CheckSignalPlacement(mux, bits))
            return true;
        mux.GlVars.push_back(std::move(var));
        const int varIdx = static_cast<int>(mux.GlVars.size() - 1);
        for (const int node : receivers) {
            const int linkIdx = F.FindSymLink(node, symIdx, true);
            TSymLink& link =
                F.m_Networks[static_cast<size_t>(node)].SymLnks[static_cast<size_t>(linkIdx)];
            TVarLink varLink;
            varLink.nIdx = varIdx;
            ApplyDirection(varLink.xfDirect, link.xfDirect);
            link.GlVarLnks.push_back(varLink);
        }
        return true;
    }

    int32_t value = -1;
    if (!indicator.startsWith(QLatin1Char('m')))
        return true;
    const QByteArray rest = indicator.mid(1).toLatin1();
    if (!TryDecimalToInt32(std::string_view(rest.constData(), static_cast<size_t>(rest.size())),
                           value) ||
        value < 0)
        return true;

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
            const int linkIdx = F.FindSymLink(node, symIdx, true);
            TSymLink& link =
                F.m_Networks[static_cast<size_t>(node)].SymLnks[static_cast<size_t>(linkIdx)];
            TMuxLink muxLink;
            muxLink.nIdx = muxIdx;
            ApplyDirection(muxLink.xfDirect, link.xfDirect);
            link.MuxLnks.push_back(std::move(muxLink));
        }
    }
    TMultiplexer& plex = mux.Muxs[static_cast<size_t>(muxIdx)];
    if (!CheckMuxSignalPlacement(mux, plex, bits))
        return true;
    plex.Vars.push_back(std::move(var));
    const int varIdx = static_cast<int>(plex.Vars.size() - 1);
    for (const int node : receivers) {
        const int linkIdx = F.FindSymLink(node, symIdx, true);
        const int muxLinkIdx = F.FindMuxLink(node, linkIdx, true, muxIdx);
        TSymLink& link =
            F.m_Networks[static_cast<size_t>(node)].SymLnks[static_cast<size_t>(linkIdx)];
        TVarLink varLink;
        varLink.nIdx = varIdx;
        ApplyDirection(varLink.xfDirect, link.xfDirect);
        link.MuxLnks[static_cast<size_t>(muxLinkIdx)].VarLnks.push_back(varLink);
    }
    return true;
}

void TDBCReader::DoTransmitters() {
    if (!m_fSections || Tok() != tokInteger)
        return;
    const std::string idText(Bytes());
    for (;;) {
        const char16_t t = Next();
        if (t == tokSemicolon || t == tokEnd)
            break;
        if (t != tokSymbol)
            continue;
        const int symIdx = FindSymbol(idText, false);
        const int node = FindTokenNode();
        if (symIdx < 0 || node < 0)
            continue;
        const int linkIdx = F.FindSymLink(node, symIdx, true);
        TSymLink& link =
            F.m_Networks[static_cast<size_t>(node)].SymLnks[static_cast<size_t>(linkIdx)];
        link.xfDirect =
            (!link.MuxLnks.empty() || !link.GlVarLnks.empty()) ? xfBidirectional : xfSend;
    }
}

void TDBCReader::DoComment() {
    if (!m_fSections)
        return;
    const int keyword = KeywordIndex(Bytes());
    Next();
    if (keyword == kwMessage) {
        if (Tok() != tokInteger)
            return;
        const std::string idText(Bytes());
        Next();
        m_nCurSym = FindSymbol(idText, false);
        if (m_nCurSym < 0 || Tok() != tokString)
            return;
        Sym(m_nCurSym).sComment = FilterCommentText(P->TokenString());
    } else if (keyword == kwSignal) {
        if (Tok() != tokInteger)
            return;
        const std::string idText(Bytes());
        Next();
        const QString signal = P->TokenString();
        if (Next() != tokString)
            return;
        m_nCurSym = FindSymbol(idText, false);
        if (m_nCurSym < 0)
            return;
        int muxIdx = -1;
        const int varIdx = F.FindVariable(m_nCurSym, signal, muxIdx);
        TMuxObject& mux = Sym(m_nCurSym).Mux;
        if (varIdx >= 0 && muxIdx < 0)
            mux.GlVars[static_cast<size_t>(varIdx)].sComment = FilterCommentText(P->TokenString());
        else if (varIdx >= 0)
            mux.Muxs[static_cast<size_t>(muxIdx)].Vars[static_cast<size_t>(varIdx)].sComment =
                FilterCommentText(P->TokenString());
        else if (muxIdx == 0)
            mux.sComment = FilterCommentText(P->TokenString());
    }
}

void TDBCReader::DoAttribute() {
    if (!m_fSections)
        return;
    const int keyword = KeywordIndex(Bytes());
    Next();
    if (keyword == kwCycleTime) {
        if (Tok() != tokSymbol || KeywordIndex(Bytes()) != kwMessage)
            return;
        if (Next() != tokInteger)
            return;
        const std::string idText(Bytes());
        Next();
        m_nCurSym = FindSymbol(idText, false);
        if (m_nCurSym < 0)
            return;
        // A cycle time out of range is kept (as near as 32 bits go), so that it
        // is refused before it reaches a module instead of silently becoming 0.
        int64_t period = 0;
        if (TryDecimalToInt64(Bytes(), period))
            Sym(m_nCurSym).Mux.nSendPeriod =
                static_cast<int32_t>(std::clamp<int64_t>(period, INT32_MIN, INT32_MAX));
    } else if (keyword == kwStartValue) {
        if (Tok() != tokSymbol || KeywordIndex(Bytes()) != kwSignal)
            return;
        if (Next() != tokInteger)
            return;
        const std::string idText(Bytes());
        Next();
        const QString signal = P->TokenString();
        m_nCurSym = FindSymbol(idText, false);
        if (m_nCurSym < 0)
            return;
        Next();
        int muxIdx = -1;
        const int varIdx = F.FindVariable(m_nCurSym, signal, muxIdx);
        if (varIdx < 0)
            return;
        TMuxObject& mux = Sym(m_nCurSym).Mux;
        TVariable& var =
            muxIdx < 0 ? mux.GlVars[static_cast<size_t>(varIdx)]
                       : mux.Muxs[static_cast<size_t>(muxIdx)].Vars[static_cast<size_t>(varIdx)];
        var.oDefaultValue = ParseAttributeValue(P->TokenString());
    }
}

QString TDBCReader::MakeEnumName(const QString& signal) {
    const QString full = QStringLiteral("VtSig_") + signal;
    QString candidate = full.left(32);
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
    if (!m_fSections || Tok() != tokInteger)
        return;
    const std::string idText(Bytes());
    if (Next() != tokSymbol)
        return;
    const QString signal = P->TokenString();
    const QString tableName = MakeEnumName(signal);
    if (tableName.isEmpty())
        return;
    m_nCurSym = FindSymbol(idText, false);
    if (m_nCurSym < 0)
        return;
    int muxIdx = -1;
    const int varIdx = F.FindVariable(m_nCurSym, signal, muxIdx);
    if (varIdx < 0 && muxIdx < 0)
        return;

    TEnumLink table;
    table.sEnumName = tableName;
    for (char16_t t = Next(); t != tokSemicolon && t != tokEnd; t = Next()) {
        if (t != tokInteger)
            continue;
        int64_t value = P->TokenInt();
        if (value < INT32_MIN || value > 0xFFFFFFFFLL)
            throw common::ERangeError();
        if (value > INT32_MAX)
            value -= 0x100000000LL;
        t = Next();
        if (t == tokString)
            table.Values.push_back({static_cast<int32_t>(value), P->TokenString()});
        else if (t == tokSemicolon || t == tokEnd)
            break;
    }

    // Reuse the latest table with exactly these pairs, in this order and
    // letter case. A table that merely contains them would hand the signal
    // descriptions it never had; one that differs in order or case would
    // change the texts the file gives.
    QString name;
    const uint64_t sig = TableSignature(table.Values);
    TEnumLinks& enums = F.m_SymObj.Enums;
    std::vector<size_t>& candidates = m_EnumsBySig[sig];
    for (size_t c = candidates.size(); c-- > 0 && name.isEmpty();) {
        const size_t k = candidates[c];
        const TEnumValues& have = enums[k].Values;
        const bool same =
            std::equal(have.begin(), have.end(), table.Values.begin(), table.Values.end(),
                       [](const TEnumValue& h, const TEnumValue& v) {
                           return h.nOrdinal == v.nOrdinal && h.sValue == v.sValue;
                       });
        if (same)
            name = enums[k].sEnumName;
    }
    if (name.isEmpty()) {
        table.Values.shrink_to_fit();
        name = tableName;
        m_EnumNames.insert(FoldAscii(name));
        candidates.push_back(enums.size());
        enums.push_back(std::move(table));
    }

    TMuxObject& mux = Sym(m_nCurSym).Mux;
    if (varIdx >= 0 && muxIdx < 0) {
        mux.GlVars[static_cast<size_t>(varIdx)].sEnumName = name;
    } else if (varIdx >= 0) {
        mux.Muxs[static_cast<size_t>(muxIdx)].Vars[static_cast<size_t>(varIdx)].sEnumName = name;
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
    const std::string idText(Bytes());
    Next();
    const QString signal = P->TokenString();
    int64_t type = 0;
    for (char16_t t = Next(); t != tokSemicolon && t != tokEnd; t = Next()) {
        if (t == tokInteger) {
            type = P->TokenInt();
            break;
        }
    }
    common::CheckedNarrow<int32_t>(type);
    m_nCurSym = FindSymbol(idText, false);
    if (m_nCurSym < 0)
        return;
    int muxIdx = -1;
    const int varIdx = F.FindVariable(m_nCurSym, signal, muxIdx);
    if (varIdx < 0)
        return;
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

} // namespace dbc
