// Writing the document as DBC text.

#include "dbc/CodePage.h"
#include "dbc/DBCFile.h"
#include "dbc/NumberFormat.h"

#include "common/WholeFileWrite.h"

#include <QDir>
#include <algorithm>
#include <exception>

namespace dbc {

namespace {

// The single node name: it is written after BU_:, as the sender of each BO_ line and as the
// receiver at the end of each SG_ line.
const QString kNode = QStringLiteral("Vector__XXX");

// Picks the CM_ form: ctBotschaft writes BO_ with the identifier only, ctSignal writes SG_ with
// the identifier and the signal name.
enum TCommentType { ctBotschaft, ctSignal };

// Comments are gathered while the messages are written and emitted later, because CM_ lines follow
// all BO_ blocks; nCanId already includes the extended flag bit.
struct TCommentLink {
    TCommentType Type_ = ctBotschaft;
    int64_t nCanId = 0;
    QString sVarName;
    QString sComment;
};

// One entry per non-receiving message with a nonzero send period, written later as a
// GenMsgCycleTime attribute.
struct TCycleLink {
    int64_t nCanId = 0;
    int32_t nCycle = 0;
};

// Also used for ChannelEnabled entries; there oStart stays an empty QVariant and the written value
// is always 0.
struct TStartLink {
    QString sVarName;
    int64_t nCanId = 0;
    QVariant oStart;
};

// A value list to write after a signal or multiplexor of a message: its pairs
// (multiplexors), or the name of the document's table (signals).
struct TTableLink {
    QString sEnumName;
    QString sVarName;
    int64_t nCanId = 0;
    TEnumValues Values;
};

// ExtType is written as its enum number, so dtFloat becomes 1 and dtDouble 2 in SIG_VALTYPE_.
struct TExtTypeLink {
    QString sVarName;
    int64_t nCanId = 0;
    TDataType ExtType = dtNone;
};

// A text between double quotes as the reader and other DBC tools take it
// back: a double quote would end the text early, so it becomes a single quote
// (as in comments); a backslash before the closing quote would escape it; a
// NUL is no text at all.
QString QuotedText(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1Char('\''));
    out.remove(QChar(0));
    // All trailing backslashes go together: a text ending in two backslashes loses both, while
    // backslashes elsewhere in the text stay.
    qsizetype end = out.size();
    while (end > 0 && out.at(end - 1) == QLatin1Char('\\'))
        --end;
    out.truncate(end);
    return out;
}

// Compared as exact text, so only this spelling counts as no multiplexor.
const QString kNoMultiplexor = QStringLiteral("<Empty>");

// A message may carry multiplexed signals without a multiplexor signal; the
// file then has none either (a placeholder line would not read back).
bool HasMultiplexor(const TMuxObject& mux) {
    return mux.fIsMux && !mux.sName.isEmpty() && mux.sName != kNoMultiplexor;
}

// Only start values of these types become GenSigStartValue entries; an empty value, a text or any
// other type is left out of the file.
bool IsNumericStart(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Float and Double use the start-value format without exponent padding (1E20). The unsigned types
// print via toULongLong; all others, char types included, print as signed 64-bit numbers.
QString StartValueText(const QVariant& v) {
    if (v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Double)
        return FormatStartValue(v.toDouble());
    if (v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::UShort ||
        v.typeId() == QMetaType::UChar)
        return QString::number(v.toULongLong());
    return QString::number(v.toLongLong());
}

} // namespace

// Build writes the message section straight into T and fills the link lists for the sections after
// it. The lists are only appended to; BuildText makes a fresh writer for each call, so they start
// empty.
class TDBCWriter {
  public:
    explicit TDBCWriter(TDBCFile& file) : F(file) {}
    bool Build(QString& text, bool& utf8, const QString& versionStr);

  private:
    void WriteText(QStringView s) { T.append(s); }
    void WriteText(QLatin1String s) { T.append(s); }
    void WriteNumber(int64_t v) { T.append(QString::number(v)); }
    void WriteG(double v) { T.append(FormatG(v)); }
    void WriteLF() { T.append(QLatin1Char('\n')); }
    // Writes LF then CR, the order used after the header lines and after each message block.
    void WriteLFCR() { T.append(QLatin1String("\n\r")); }
    void WriteSignalLine(const QString& name, const QString& indicator, int32_t start,
                         int32_t length, bool motorola, bool isSigned, double factor, double offset,
                         double minimum, double maximum, const QString& unit);
    void WriteVariable(const TVariable& v, const QString& indicator, int64_t id);
    QString PairsText(const TEnumValues& values) const;
    bool ChooseUtf8(const QString& text);
    bool NamesReadBack(bool utf8);
    static bool NameReadsBack(const QString& name, bool utf8);

    // The document being written; its m_lCount and m_lActPos progress counters are reset and
    // advanced section by section as Build goes.
    TDBCFile& F;
    QString T;
    std::vector<TCommentLink> m_Comments;
    std::vector<TCycleLink> m_Cycles;
    std::vector<TStartLink> m_Starts;
    std::vector<TStartLink> m_Disabled; // channels switched off
    std::vector<TExtTypeLink> m_ExtTypes;
    std::vector<TTableLink> m_MuxTables;
    std::vector<TTableLink> m_SigTables;
};

void TDBCWriter::WriteSignalLine(const QString& name, const QString& indicator, int32_t start,
                                 int32_t length, bool motorola, bool isSigned, double factor,
                                 double offset, double minimum, double maximum,
                                 const QString& unit) {
    WriteText(QLatin1String("SG_ "));
    WriteText(name);
    WriteText(QLatin1String(" "));
    if (!indicator.isEmpty()) {
        WriteText(indicator);
        WriteText(QLatin1String(" "));
    }
    WriteText(QLatin1String(": "));
    // Motorola starts are stored mirrored within their byte, so they are mirrored back to the DBC
    // start bit here; Intel starts go out as stored.
    WriteNumber(motorola ? MirrorMotorolaStart(start) : start);
    WriteText(QLatin1String("|"));
    WriteNumber(length);
    // @0 marks Motorola and @1 Intel byte order; the following + or - marks unsigned or signed.
    WriteText(motorola ? QLatin1String("@0") : QLatin1String("@1"));
    WriteText(isSigned ? QLatin1String("- (") : QLatin1String("+ ("));
    WriteG(factor);
    WriteText(QLatin1String(","));
    WriteG(offset);
    WriteText(QLatin1String(") ["));
    WriteG(minimum);
    WriteText(QLatin1String("|"));
    WriteG(maximum);
    WriteText(QLatin1String("] \""));
    WriteText(QuotedText(unit));
    WriteText(QLatin1String("\" "));
    WriteText(kNode);
    WriteLF();
}

// Writes the SG_ line at once and queues the signal's comment, start value, table name, value type
// and disabled state for later sections, each keyed by the written identifier and the signal name.
void TDBCWriter::WriteVariable(const TVariable& v, const QString& indicator, int64_t id) {
    WriteSignalLine(v.sName, indicator, v.nStart, v.nLength, v.fMotorola, v.fSigned, v.dFactor,
                    v.dOffset, v.dMin, v.dMax, v.sUnit);
    if (!v.sComment.isEmpty())
        m_Comments.push_back({ctSignal, id, v.sName, v.sComment});
    if (IsNumericStart(v.oDefaultValue))
        m_Starts.push_back({v.sName, id, v.oDefaultValue});
    if (!v.sEnumName.isEmpty()) {
        TTableLink link;
        link.sEnumName = v.sEnumName;
        link.sVarName = v.sName;
        link.nCanId = id;
        m_SigTables.push_back(std::move(link));
    }
    if (v.dDataType != dtNone)
        m_ExtTypes.push_back({v.sName, id, v.dDataType});
    if (!v.fEnabled)
        m_Disabled.push_back({v.sName, id, QVariant()});
}

// Builds ordinal "text" pairs in list order, each followed by a space; an empty list gives an
// empty text, so the line becomes VAL_ id name ;.
QString TDBCWriter::PairsText(const TEnumValues& values) const {
    QString text;
    qsizetype lineFeeds = 0;
    for (const TEnumValue& v : values) {
        text += QString::number(v.nOrdinal);
        text += QLatin1String(" \"");
        text += QuotedText(v.sValue);
        text += QLatin1String("\" ");
        // Long lists continue on a new line about every 1024 characters.
        if (text.size() / 1024 > lineFeeds) {
            // For example, a pair that takes the text from 1000 to 1030 characters gives 1030/1024
            // = 1, which exceeds 0, so a newline follows; the next one comes only after 2048.
            text += QLatin1Char('\n');
            ++lineFeeds;
        }
    }
    return text;
}

bool TDBCWriter::Build(QString& text, bool& utf8, const QString& versionStr) {
    const TSymbols& syms = F.m_SymObj.GlSyms;
    T.clear();
    // Reserves about 512 characters per message plus 4096 for the header and the attribute
    // definitions.
    T.reserve(4096 + static_cast<qsizetype>(syms.size()) * 512);

    WriteText(QLatin1String("VERSION \""));
    WriteText(QuotedText(versionStr));
    WriteText(QLatin1String("\"\n\r\n\r"));
    WriteText(QLatin1String("NS_ :\n\r"));
    WriteText(QLatin1String("BS_:\n\r"));
    WriteText(QLatin1String("BU_: "));
    WriteText(kNode);
    WriteText(QLatin1String("\n\r"));

    // The count covers all messages but the position advances only for selected ones, so this pass
    // can end below its count.
    F.m_lCount = static_cast<int64_t>(syms.size());
    F.m_lActPos = 0;
    for (const TSymbol& sym : syms) {
        // An unselected message is left out entirely, with its signals, comments and attributes.
        if (!sym.fSelected)
            continue;
        // An extended frame gets bit 31 set in the written identifier: extended 256 is written as
        // 2147483904, standard 256 as 256.
        const int64_t id = sym.fExtended ? (sym.nCanID | 0x80000000LL) : sym.nCanID;
        WriteText(QLatin1String("BO_ "));
        WriteNumber(id);
        WriteText(QLatin1String(" "));
        WriteText(sym.sName);
        WriteText(QLatin1String(": "));
        WriteNumber(sym.nDLC);
        WriteText(QLatin1String(" "));
        WriteText(kNode);
        WriteLF();
        if (!sym.sComment.isEmpty())
            m_Comments.push_back({ctBotschaft, id, QString(), sym.sComment});

        const TMuxObject& mux = sym.Mux;
        // Without a real multiplexor no M line is written, but when fIsMux is set, multiplexed
        // signals still get their m<value> indicators.
        const bool multiplexor = HasMultiplexor(mux);
        if (multiplexor) {
            // The multiplexor line always has factor 1, offset 0, range [0|0], unsigned and no
            // unit.
            WriteSignalLine(mux.sName, QStringLiteral("M"), mux.nStart, mux.nLength, mux.fMotorola,
                            false, 1, 0, 0, 0, QString());
            if (!mux.sComment.isEmpty())
                m_Comments.push_back({ctSignal, id, mux.sName, mux.sComment});
        }
        // Plain signals follow the multiplexor line and come before any multiplexed signal.
        for (const TVariable& v : mux.GlVars)
            WriteVariable(v, QString(), id);
        // A cycle time out of range goes out as it was read, so that a copy
        // keeps it for the checks before a transmission to refuse.
        if (sym.XferDirection != xfReceive && mux.nSendPeriod != 0)
            m_Cycles.push_back({id, mux.nSendPeriod});
        if (multiplexor && !mux.Muxs.empty()) {
            // One value list per message, even where several messages name
            // their multiplexor alike. Values without signals come last: the
            // reader meets them only in this list, after the signals, so this
            // is the order in which a copy of the file reads back.
            TTableLink entry;
            entry.sVarName = mux.sName;
            entry.nCanId = id;
            // The first pass takes values that have signals, the second those without. For
            // example, values 0 (signals), 1 (none) and 2 (signals) give the order 0, 2, 1.
            for (const bool withSignals : {true, false}) {
                for (const TMultiplexer& plex : mux.Muxs) {
                    if (plex.Vars.empty() != withSignals)
                        entry.Values.push_back({plex.nValue, plex.sName});
                }
            }
            m_MuxTables.push_back(std::move(entry));
        }
        for (const TMultiplexer& plex : mux.Muxs) {
            // Each signal under a value gets that value as its indicator, e.g. m3 for value 3.
            const QString indicator =
                mux.fIsMux ? QStringLiteral("m%1").arg(plex.nValue) : QString();
            for (const TVariable& v : plex.Vars)
                WriteVariable(v, indicator, id);
        }
        WriteLFCR();
        ++F.m_lActPos;
    }

    // Comments come out in gathering order: the message's own comment, then its multiplexor's,
    // then its plain signals', then its multiplexed signals'.
    F.m_lCount = static_cast<int64_t>(m_Comments.size());
    F.m_lActPos = 0;
    for (const TCommentLink& c : m_Comments) {
        const QString comment = QuotedText(c.sComment);
        if (c.Type_ == ctSignal) {
            WriteText(QLatin1String("CM_ SG_ "));
            WriteNumber(c.nCanId);
            WriteText(QLatin1String(" "));
            WriteText(c.sVarName);
        } else {
            WriteText(QLatin1String("CM_ BO_ "));
            WriteNumber(c.nCanId);
        }
        WriteText(QLatin1String(" \""));
        WriteText(comment);
        WriteText(QLatin1String("\";\n"));
        ++F.m_lActPos;
    }

    // A definition and its default appear only for an attribute that has at least one entry, so
    // these blocks can be bare empty lines.
    WriteLF();
    if (!m_Cycles.empty())
        WriteText(QLatin1String("BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 65535;\n"));
    if (!m_Starts.empty())
        WriteText(QLatin1String("BA_DEF_ SG_  \"GenSigStartValue\" FLOAT -3.4E+038 3.4E+038;\n"));
    // Only a file with a channel switched off has it: other files keep their bytes.
    if (!m_Disabled.empty())
        WriteText(QLatin1String("BA_DEF_ SG_  \"ChannelEnabled\" INT 0 1;\n"));
    WriteLF();
    if (!m_Cycles.empty())
        WriteText(QLatin1String("BA_DEF_DEF_  \"GenMsgCycleTime\" 0;\n"));
    if (!m_Starts.empty())
        WriteText(QLatin1String("BA_DEF_DEF_  \"GenSigStartValue\" 0;\n"));
    if (!m_Disabled.empty())
        WriteText(QLatin1String("BA_DEF_DEF_  \"ChannelEnabled\" 1;\n"));

    WriteLF();
    if (!m_Cycles.empty()) {
        F.m_lCount = static_cast<int64_t>(m_Cycles.size());
        F.m_lActPos = 0;
        for (const TCycleLink& c : m_Cycles) {
            WriteText(QLatin1String("BA_ \"GenMsgCycleTime\" BO_ "));
            WriteNumber(c.nCanId);
            WriteText(QLatin1String(" "));
            WriteNumber(c.nCycle);
            WriteText(QLatin1String(";\n"));
            ++F.m_lActPos;
        }
    }

    WriteLF();
    if (!m_Starts.empty()) {
        F.m_lCount = static_cast<int64_t>(m_Starts.size());
        F.m_lActPos = 0;
        for (const TStartLink& s : m_Starts) {
            WriteText(QLatin1String("BA_ \"GenSigStartValue\" SG_ "));
            WriteNumber(s.nCanId);
            WriteText(QLatin1String(" "));
            WriteText(s.sVarName);
            WriteText(QLatin1String(" "));
            WriteText(StartValueText(s.oStart));
            WriteText(QLatin1String(";\n"));
            ++F.m_lActPos;
        }
    }
    // Disabled channels do not touch the progress counters, which still describe the start-value
    // pass.
    for (const TStartLink& s : m_Disabled) {
        WriteText(QLatin1String("BA_ \"ChannelEnabled\" SG_ "));
        WriteNumber(s.nCanId);
        WriteText(QLatin1String(" "));
        WriteText(s.sVarName);
        WriteText(QLatin1String(" 0;\n"));
    }

    WriteLF();
    // All multiplexor value lists come before the signals' value lists.
    F.m_lCount = static_cast<int64_t>(m_MuxTables.size());
    F.m_lActPos = 0;
    for (const TTableLink& table : m_MuxTables) {
        WriteText(QLatin1String("VAL_ "));
        WriteNumber(table.nCanId);
        WriteText(QLatin1String(" "));
        WriteText(table.sVarName);
        WriteText(QLatin1String(" "));
        WriteText(PairsText(table.Values));
        WriteText(QLatin1String(";\n"));
        ++F.m_lActPos;
    }
    F.m_lCount = static_cast<int64_t>(m_SigTables.size());
    F.m_lActPos = 0;
    for (const TTableLink& entry : m_SigTables) {
        const TEnumLinks& enums = F.m_SymObj.Enums;
        // Table names are matched by SameText and the first match wins; a name with no match
        // writes no VAL_ line but still advances the progress.
        const auto it = std::find_if(enums.begin(), enums.end(), [&](const TEnumLink& e) {
            return SameText(e.sEnumName, entry.sEnumName);
        });
        if (it != enums.end()) {
            WriteText(QLatin1String("VAL_ "));
            WriteNumber(entry.nCanId);
            WriteText(QLatin1String(" "));
            WriteText(entry.sVarName);
            WriteText(QLatin1String(" "));
            WriteText(PairsText(it->Values));
            WriteText(QLatin1String(";\n"));
        }
        ++F.m_lActPos;
    }

    WriteLF();
    if (!m_ExtTypes.empty()) {
        F.m_lCount = static_cast<int64_t>(m_ExtTypes.size());
        F.m_lActPos = 0;
        for (const TExtTypeLink& e : m_ExtTypes) {
            WriteText(QLatin1String("SIG_VALTYPE_ "));
            WriteNumber(e.nCanId);
            WriteText(QLatin1String(" "));
            WriteText(e.sVarName);
            WriteText(QLatin1String(" : "));
            WriteNumber(static_cast<int>(e.ExtType));
            WriteText(QLatin1String(";\n"));
            ++F.m_lActPos;
        }
    }
    WriteLF();

    // T is moved out and reset, so the writer keeps no copy of the text. The encoding is chosen
    // from the finished text.
    text = std::move(T);
    T = QString();
    utf8 = ChooseUtf8(text);
    // Every path that reaches here returns true.
    return true;
}

// A name is one identifier token of the file; outside ASCII, whether its
// characters count as letters depends on the bytes of the encoding (an 8-bit
// file is classified as UTF-8 too). A name that would split into several
// tokens does not read back.
bool TDBCWriter::NameReadsBack(const QString& name, bool utf8) {
    // The name is encoded as the file would hold it and parsed by the file's own tokenizer; any
    // exception counts as not reading back.
    const QByteArray bytes = utf8 ? name.toUtf8() : EncodeWindows1252(name);
    try {
        TDBCParser p =
            TDBCParser::FromEncoded(bytes, utf8 ? btUTF8 : btNoUnicode, TFormatSettings{});
        // The name reads back only if the bytes give exactly one symbol token, equal to the name,
        // followed by the end of input.
        return p.Token() == tokSymbol && p.TokenString() == name && p.NextToken() == tokEnd;
    } catch (const std::exception&) {
        return false;
    }
}

bool TDBCWriter::NamesReadBack(bool utf8) {
    // Names with only ASCII characters pass without parsing. Only names with other characters go
    // through NameReadsBack.
    const auto ok = [&](const QString& name) {
        return std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; }) ||
               NameReadsBack(name, utf8);
    };
    // Checks the names of selected messages only: the message name, the multiplexor name when it
    // is written, and every signal name; it stops at the first failure. Comments and value texts
    // are not checked.
    for (const TSymbol& sym : F.m_SymObj.GlSyms) {
        if (!sym.fSelected)
            continue;
        if (!ok(sym.sName) || (HasMultiplexor(sym.Mux) && !ok(sym.Mux.sName)))
            return false;
        for (const TVariable& v : sym.Mux.GlVars) {
            if (!ok(v.sName))
                return false;
        }
        for (const TMultiplexer& plex : sym.Mux.Muxs) {
            for (const TVariable& v : plex.Vars) {
                if (!ok(v.sName))
                    return false;
            }
        }
    }
    return true;
}

// UTF-8 when a character is above U+00FF, else the 8-bit code page; but the
// other one where only that one carries every character and name back.
bool TDBCWriter::ChooseUtf8(const QString& text) {
    const bool preferUtf8 = HasCharAboveLatin1(text);
    const bool ansiFits = FitsWindows1252(text);
    // For example, Latin-1 text that fits Windows-1252 and whose names read back as 8-bit gives
    // the code page. Text with a character above U+00FF goes to UTF-8 whenever its names read back
    // that way.
    if (!preferUtf8 && ansiFits && NamesReadBack(false))
        return false;
    if (NamesReadBack(true))
        return true;
    // Reached only when the names fail as UTF-8: the code page is taken if the text fits it and
    // the names read back as 8-bit, otherwise UTF-8 is kept.
    return !(ansiFits && NamesReadBack(false));
}

bool TDBCFile::BuildText(QString& Text, bool& Utf8, const QString& VersionStr) {
    TDBCWriter writer(*this);
    return writer.Build(Text, Utf8, VersionStr);
}

namespace {
QByteArray EncodeFileText(const QString& text, bool utf8) {
    // Line ends are normalised before encoding. The 8-bit form gets no prefix; the UTF-8 form
    // starts with three fixed bytes.
    const QString lines = NormaliseLineEnds(text);
    if (!utf8)
        return EncodeWindows1252(lines);
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += lines.toUtf8();
    return bytes;
}
} // namespace

// Ignores BuildText's result and leaves the document's opened and modified flags as they are; it
// only returns the bytes.
QByteArray TDBCFile::SaveToData(const QString& VersionStr) {
    QString text;
    bool utf8 = false;
    BuildText(text, utf8, VersionStr);
    return EncodeFileText(text, utf8);
}

void TDBCFile::SaveToFile(const QString& FileName, const QString& VersionStr) {
    m_fOpenResult = false;
    m_fOpened = false;
    // An empty name writes nothing, leaving m_fOpened true and m_fOpenResult false.
    if (FileName.isEmpty()) {
        m_fOpened = true;
        return;
    }
    QString text;
    bool utf8 = false;
    m_fOpenResult = BuildText(text, utf8, VersionStr);
    const QByteArray bytes = EncodeFileText(text, utf8);
    // The text is dropped once encoded, so only the bytes are held while the file is written.
    text.clear();

    QString reason;
    const common::WriteOutcome outcome = common::WriteWholeFile(FileName, bytes, reason);
    // Any outcome but Written throws EFileError with "create" for NotCreated and "write"
    // otherwise, leaving m_fOpened false and m_strFileName unchanged.
    if (outcome != common::WriteOutcome::Written)
        throw EFileError(QStringLiteral("Cannot %1 file \"%2\". %3")
                             .arg(outcome == common::WriteOutcome::NotCreated
                                      ? QStringLiteral("create")
                                      : QStringLiteral("write"),
                                  QDir::toNativeSeparators(FileName), reason)
                             .toStdString());
    // A successful build marks the document unmodified and makes FileName its current name.
    m_fModified = !m_fOpenResult;
    m_strFileName = FileName;
    m_fOpened = true;
}

} // namespace dbc
