/*
 * Loads a DBC file or buffer into one TDBCFile and gives lookups over its networks, messages,
 * links, signals and value tables. LoadFromFile resets the load state, accepts only a regular
 * file, and parses a file without byte-order mark straight from the device; otherwise the whole
 * file goes through LoadBytes, which also serves LoadFromData and picks the decoding by the
 * leading bytes. After either path m_fOpenResult holds the parse result, m_fModified is its
 * inverse, and m_fOpened marks a finished attempt; a read failure leaves m_fOpened false with
 * m_strLastErr set. The Find functions return indices into m_Networks, GlSyms and their link
 * lists, optionally appending a new entry.
 */
#include "dbc/DBCFile.h"

#include "common/AsciiCase.h"
#include "dbc/CodePage.h"
#include "dbc/Convert.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <limits>

#include <sys/stat.h>

namespace dbc {

namespace {

// Bit 31 marks an extended identifier in selection texts and in the values FindSymbolId takes.
constexpr int64_t kExtendedFlag = 0x80000000LL;

// Gives "what "path". reason", with the path in the platform's separators.
QString FileErrorText(const char* what, const QString& fileName, const QString& reason) {
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(what), QDir::toNativeSeparators(fileName), reason);
}

// readAll, without the room for growth that it allocates on top of a file's
// size: a regular file is read into exactly as many bytes as it has.
QByteArray ReadWholeFile(QFile& file) {
    // The size counts from the current position; a sequential device, an empty or unknown size, or
    // one too large for a byte array falls back to readAll.
    const qint64 size = file.isSequential() ? 0 : file.size() - file.pos();
    if (size <= 0 || size >= std::numeric_limits<qsizetype>::max() / 2)
        return file.readAll();
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(data.data() + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    // A short read ends the loop; the bytes read so far are returned, and the caller tells failure
    // by the file's error state.
    if (got < size) {
        data.truncate(static_cast<qsizetype>(got));
        return data;
    }
    // The file may have grown since its size was taken.
    const QByteArray rest = file.readAll();
    if (!rest.isEmpty())
        data.append(rest);
    return data;
}

} // namespace

// Only A's length is walked, so B is read at the same indices as A; characters are compared with
// ASCII case folded.
bool SameTextChars(const QString& A, const QString& B) {
    const QChar* a = A.constData();
    const QChar* b = B.constData();
    // From the end: names of one message or table mostly share their start.
    for (qsizetype i = A.size(); i-- > 0;) {
        if (!common::SameAsciiFolded(a[i].unicode(), b[i].unicode()))
            return false;
    }
    return true;
}

namespace {
// The numbers a start value keeps as their bits: integers as 64 bits, the
// others as a double.
bool IsIntegerType(int type) {
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}
bool IsFloatType(int type) {
    return type == QMetaType::Double || type == QMetaType::Float;
}
} // namespace

// Integers keep their 64 bits and floating values a double in m_Bits, with the QMetaType id as
// tag; any other type is copied to a heap QVariant whose pointer is stored in m_Bits under kBoxed.
// An invalid variant gives kNone.
void TStartValue::Assign(const QVariant& v) {
    const int type = v.typeId();
    if (!v.isValid()) {
        m_Type = kNone;
    } else if (IsIntegerType(type)) {
        const bool isUnsigned = type == QMetaType::UInt || type == QMetaType::ULongLong ||
                                type == QMetaType::ULong || type == QMetaType::UShort ||
                                type == QMetaType::UChar;
        // Unsigned types go through toULongLong so that values above the signed 64-bit maximum
        // keep their bits.
        const uint64_t bits = isUnsigned ? v.toULongLong() : static_cast<uint64_t>(v.toLongLong());
        std::memcpy(m_Bits, &bits, sizeof bits);
        m_Type = static_cast<uint8_t>(type);
    } else if (IsFloatType(type)) {
        const double d = v.toDouble();
        std::memcpy(m_Bits, &d, sizeof d);
        m_Type = static_cast<uint8_t>(type);
    } else {
        QVariant* boxed = new QVariant(v);
        std::memcpy(m_Bits, &boxed, sizeof boxed);
        m_Type = kBoxed;
    }
}

// Rebuilds a variant of the stored type: integer types narrow the 64 bits back to their own width,
// Float narrows the double, and Double comes out of the default case.
QVariant TStartValue::ToVariant() const {
    if (m_Type == kNone)
        return QVariant();
    if (m_Type == kBoxed)
        return *Boxed();
    // Both readings come from the same storage; only the one that matches m_Type is used.
    uint64_t bits = 0;
    std::memcpy(&bits, m_Bits, sizeof bits);
    double d = 0;
    std::memcpy(&d, m_Bits, sizeof d);
    const auto i = static_cast<int64_t>(bits);
    switch (m_Type) {
    case QMetaType::Int:
        return QVariant::fromValue(static_cast<int>(i));
    case QMetaType::UInt:
        return QVariant::fromValue(static_cast<unsigned>(bits));
    case QMetaType::LongLong:
        return QVariant::fromValue(static_cast<qlonglong>(i));
    case QMetaType::ULongLong:
        return QVariant::fromValue(static_cast<qulonglong>(bits));
    case QMetaType::Long:
        return QVariant::fromValue(static_cast<long>(i));
    case QMetaType::ULong:
        return QVariant::fromValue(static_cast<unsigned long>(bits));
    case QMetaType::Short:
        return QVariant::fromValue(static_cast<short>(i));
    case QMetaType::UShort:
        return QVariant::fromValue(static_cast<unsigned short>(bits));
    case QMetaType::Char:
        return QVariant::fromValue(static_cast<char>(i));
    case QMetaType::SChar:
        return QVariant::fromValue(static_cast<signed char>(i));
    case QMetaType::UChar:
        return QVariant::fromValue(static_cast<unsigned char>(bits));
    case QMetaType::Float:
        return QVariant::fromValue(static_cast<float>(d));
    default:
        return QVariant::fromValue(d);
    }
}

TDBCFile::TDBCFile() = default;

int TDBCFile::Percent() const {
    // No count yet gives 0 rather than a division by zero.
    if (m_lCount <= 0)
        return 0;
    return static_cast<int>(m_lActPos * 100 / m_lCount);
}

TUnicodeType TDBCFile::DetectUnicodeType(const QByteArray& Head) {
    // Padding with spaces keeps a head shorter than four bytes from matching any mark.
    unsigned char b[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && i < Head.size(); ++i)
        b[i] = static_cast<unsigned char>(Head[i]);
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return btUTF8;
    if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF)
        return btUTF32BigEndian;
    // UTF-32 LE is tested before UTF-16 LE, as both start with FF FE.
    if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00)
        return btUTF32LittleEndian;
    if (b[0] == 0xFE && b[1] == 0xFF)
        return btUTF16BigEndian;
    if (b[0] == 0xFF && b[1] == 0xFE)
        return btUTF16LittleEndian;
    return btNoUnicode;
}

void TDBCFile::TakeFileDate(const QFile& File) {
    // Of the file that was opened, whatever its name stands for by now.
    const QDateTime modified = File.fileTime(QFileDevice::FileModificationTime);
    // Kept in UTC; a time that cannot be read gives a null date.
    m_tmFileDate = modified.isValid() ? modified.toUTC() : QDateTime();
}

void TDBCFile::LoadFromFile(const QString& FileName, const QString& VersionStr) {
    // Each load starts by clearing the results and texts of any earlier one.
    m_fUserTerminate = false;
    m_fOpenResult = false;
    m_fOpened = false;
    m_strLastErr.clear();
    m_Warnings.clear();

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EFileError(
            FileErrorText("Cannot open file", FileName, file.errorString()).toStdString());
    // A device or a pipe may never end: only a regular file is read, the
    // one that was opened.
    struct stat st {};
    // Checked on the open handle, so it is the opened file that must be regular.
    if (fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode))
        throw EFileError(
            FileErrorText("Cannot open file", FileName, QStringLiteral("It is not a regular file."))
                .toStdString());
    // A read that fails leaves its reason.
    const auto readFailed = [&]() {
        // Sets the reason only; callers return right after, leaving m_fOpened and m_fOpenResult
        // false.
        m_strLastErr = FileErrorText("Cannot read file", FileName, file.errorString());
    };

    // A file of the code page is read a window at a time as it is parsed,
    // not held whole; its first bytes tell whether it is one.
    if (!file.isSequential()) {
        char head[4];
        // Four bytes are enough to tell every mark DetectUnicodeType knows.
        const qint64 headSize = file.read(head, sizeof head);
        if (headSize < 0 || file.error() != QFileDevice::NoError)
            return readFailed();
        // Only a non-empty head without a mark, and a successful rewind, take the streaming path;
        // an empty file or one with a mark is read whole below.
        if (headSize > 0 &&
            DetectUnicodeType(QByteArray::fromRawData(head, static_cast<qsizetype>(headSize))) ==
                btNoUnicode &&
            file.seek(0)) {
            TakeFileDate(file);
            // The file's size stands for the scanner's (its line breaks made
            // CR LF, a zero byte at the end).
            m_fOpenResult = ParseDevice(file, file.size() + 1, VersionStr);
            // A read that failed half-way is no end of the file: nothing was read.
            if (file.error() != QFileDevice::NoError) {
                m_fOpenResult = false;
                return readFailed();
            }
            // A failed parse marks the data as modified, as in LoadBytes.
            m_fModified = !m_fOpenResult;
            m_fOpened = true;
            m_strFileName = FileName;
            return;
        }
        // The head was consumed, so the whole-file path must start again at the beginning.
        if (!file.seek(0))
            return readFailed();
    }
    const QByteArray data = ReadWholeFile(file);
    if (file.error() != QFileDevice::NoError)
        return readFailed();
    TakeFileDate(file);
    file.close();

    // The name is stored only after a load that read the file without error.
    LoadBytes(data, VersionStr);
    m_strFileName = FileName;
}

// Unlike LoadFromFile, the last error text and warnings are not cleared here.
void TDBCFile::LoadFromData(const QByteArray& Data, const QString& VersionStr) {
    m_fUserTerminate = false;
    m_fOpenResult = false;
    m_fOpened = false;
    LoadBytes(Data, VersionStr);
}

void TDBCFile::LoadBytes(const QByteArray& Data, const QString& VersionStr) {
    const TUnicodeType type = DetectUnicodeType(Data.left(4));
    const auto* b = reinterpret_cast<const unsigned char*>(Data.constData());
    const qsizetype n = Data.size();

    QString text;
    bool haveText = true;
    // UTF-8 and UTF-16 texts drop their mark before decoding; the stateless decoders treat each
    // buffer as complete.
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        text = QString::fromUtf8(Data.constData() + 3, n - 3);
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        text = decoder(QByteArrayView(Data.constData() + 2, n - 2));
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        QStringDecoder decoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        text = decoder(QByteArrayView(Data.constData() + 2, n - 2));
    } else if (type == btNoUnicode) {
        // Windows-1252 decoded and encoded again gives the same bytes.
        haveText = false;
    } else {
        // Any other detected type is decoded byte by byte through the code page.
        text = DecodeWindows1252(Data.constData(), n);
    }

    // The scanner makes the line ends uniform while it reads.
    if (haveText)
        m_fOpenResult = ParseText(text, type, VersionStr);
    else
        m_fOpenResult = ParseEncoded(Data, type, VersionStr);
    // As on the file path, a failed parse leaves the data marked modified.
    m_fModified = !m_fOpenResult;
    m_fOpened = true;
}

QString TDBCFile::GetSelectedSymbols() const {
    QString result;
    for (const TSymbol& sym : m_SymObj.GlSyms) {
        if (!sym.fSelected)
            continue;
        // Example: an extended message 0x100 gives 0x100 | 0x80000000 = 2147483904, written as
        // "ID2147483904;".
        const int64_t id = sym.fExtended ? (sym.nCanID | kExtendedFlag) : sym.nCanID;
        result += QStringLiteral("ID%1;").arg(id);
    }
    return result;
}

// Only sets selections; messages already selected stay so, and an id that is not found is ignored.
void TDBCFile::SetSelectedSymbols(const QString& sSelected) {
    if (sSelected.isEmpty())
        return;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = sSelected.indexOf(QLatin1Char(';'), start);
        // Text after the last ';' is ignored, so every entry must end with ';'.
        if (end < 0)
            break;
        const QString piece = sSelected.mid(start, end - start);
        // The first two characters are dropped unchecked, as GetSelectedSymbols writes them as
        // "ID".
        const int idx = FindSymbol(piece.mid(2), false);
        if (idx >= 0)
            m_SymObj.GlSyms[static_cast<size_t>(idx)].fSelected = true;
        start = end + 1;
    }
}

// Names are compared with SameText; with AddIfMissing, an unknown name is appended and its new
// index returned.
int TDBCFile::FindNetwork(const QString& Name, bool AddIfMissing) {
    for (size_t i = 0; i < m_Networks.size(); ++i) {
        if (SameText(m_Networks[i].sName, Name))
            return static_cast<int>(i);
    }
    if (!AddIfMissing)
        return -1;
    TNetwork node;
    node.sName = Name;
    m_Networks.push_back(std::move(node));
    return static_cast<int>(m_Networks.size() - 1);
}

int TDBCFile::FindSymbol(const QString& IdText, bool AddIfMissing) {
    int64_t v = -1;
    const QByteArray latin = IdText.toLatin1();
    // Decimal digits only; any other text becomes -1, which FindSymbolId refuses.
    if (!TryDecimalToInt64(std::string_view(latin.constData(), static_cast<size_t>(latin.size())),
                           v))
        v = -1;
    return FindSymbolId(v, AddIfMissing);
}

int TDBCFile::FindSymbolId(int64_t v, bool AddIfMissing) {
    // Bits 29 and 30 must be clear: only the 29 identifier bits and the bit-31 flag may be set.
    if (v < 0 || (v & 0x60000000LL) != 0)
        return -1;
    const int64_t id = v & 0x1FFFFFFFLL;
    const bool extended = (v & kExtendedFlag) != 0;
    for (size_t i = 0; i < m_SymObj.GlSyms.size(); ++i) {
        const TSymbol& sym = m_SymObj.GlSyms[i];
        // Identifier and kind must both match, so standard 0x100 and extended 0x100 are two
        // messages.
        if (sym.nCanID == id && sym.fExtended == extended)
            return static_cast<int>(i);
    }
    if (!AddIfMissing)
        return -1;
    TSymbol sym;
    sym.nCanID = id;
    sym.fExtended = extended;
    ReserveOneMore(m_SymObj.GlSyms);
    m_SymObj.GlSyms.push_back(std::move(sym));
    return static_cast<int>(m_SymObj.GlSyms.size() - 1);
}

// Returns an index into the node's SymLnks list, or -1 when the node index is out of range or the
// message has no link and AddIfMissing is false.
int TDBCFile::FindSymLink(int NetIdx, int SymIdx, bool AddIfMissing) {
    if (NetIdx < 0 || static_cast<size_t>(NetIdx) >= m_Networks.size())
        return -1;
    TSymLinks& links = m_Networks[static_cast<size_t>(NetIdx)].SymLnks;
    // A message has at most one link per node, and while reading it is
    // mostly the latest one: search from the end.
    for (size_t i = links.size(); i-- > 0;) {
        if (links[i].nIdx == SymIdx)
            return static_cast<int>(i);
    }
    if (!AddIfMissing)
        return -1;
    TSymLink link;
    link.nIdx = SymIdx;
    ReserveOneMore(links);
    links.push_back(std::move(link));
    return static_cast<int>(links.size() - 1);
}

// Both the node and the link index are bounds-checked before the link's mux list is searched or
// appended to.
int TDBCFile::FindMuxLink(int NetIdx, int SymLinkIdx, bool AddIfMissing, int MuxIdx) {
    if (NetIdx < 0 || static_cast<size_t>(NetIdx) >= m_Networks.size())
        return -1;
    TSymLinks& symLinks = m_Networks[static_cast<size_t>(NetIdx)].SymLnks;
    if (SymLinkIdx < 0 || static_cast<size_t>(SymLinkIdx) >= symLinks.size())
        return -1;
    TMuxLinks& links = symLinks[static_cast<size_t>(SymLinkIdx)].MuxLnks;
    for (size_t i = 0; i < links.size(); ++i) {
        if (links[i].nIdx == MuxIdx)
            return static_cast<int>(i);
    }
    if (!AddIfMissing)
        return -1;
    TMuxLink link;
    link.nIdx = MuxIdx;
    links.push_back(std::move(link));
    return static_cast<int>(links.size() - 1);
}

// Compares signal names with SameText; the search itself is in FindVariableWhere, which also sets
// MuxIdx.
int TDBCFile::FindVariable(int SymIdx, const QString& Name, int& MuxIdx) const {
    return FindVariableWhere(
        SymIdx, [&Name](const QString& text) { return SameText(text, Name); }, MuxIdx);
}

// The first table with a matching name is copied into EnumLink; an empty name or no match leaves
// EnumLink as it was.
void TDBCFile::FindEnumByName(const QString& Name, TEnumLink& EnumLink) const {
    if (Name.isEmpty())
        return;
    for (const TEnumLink& table : m_SymObj.Enums) {
        if (SameText(table.sEnumName, Name)) {
            EnumLink = table;
            return;
        }
    }
}

} // namespace dbc
