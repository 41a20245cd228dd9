#pragma once
// TDBCFile: one DBC document with its reader and writer.

#include "dbc/GlobalDekl.h"
#include "dbc/Parser.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

class QFile;

namespace dbc {

// A file that cannot be opened, created or written.
class EFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Something of a file that the reader did not take, or did not take as it
// stands: where, what and why.
struct TLoadWarning {
    int32_t nLine = 0;
    QString sWhat; // the statement, as "BO_ 256 Temp"
    QString sWhy;
    // A message, or a signal of one, is missing from the document.
    bool fLayoutLost = false;
};
using TLoadWarnings = std::vector<TLoadWarning>;

class TDBCFile {
  public:
    TDBCFile();

    // Reads the file into the document. VersionStr "" disables the version
    // check. Raises EFileError when the file cannot be opened, EParserError
    // when the first buffer of text is already bad, EConvertError or
    // common::ERangeError for numbers that do not fit; anything else ends up
    // in OpenResult and LastError.
    void LoadFromFile(const QString& FileName, const QString& VersionStr);
    // The same for the bytes of a file held in memory (FileName and the file
    // date are left as they are).
    void LoadFromData(const QByteArray& Data, const QString& VersionStr);

    // Writes the selected messages. "" writes nothing. Raises EFileError when
    // the file cannot be written; the previous file is then left intact.
    void SaveToFile(const QString& FileName, const QString& VersionStr);
    // The bytes that SaveToFile writes.
    QByteArray SaveToData(const QString& VersionStr);

    QString GetSelectedSymbols() const;
    void SetSelectedSymbols(const QString& sSelected);

    bool Opened() const { return m_fOpened; }
    void SetOpened(bool Value) { m_fOpened = Value; }
    bool OpenResult() const { return m_fOpenResult; }
    bool Modified() const { return m_fModified; }
    const TSymObject& SymbolObjects() const { return m_SymObj; }
    TSymObject& SymbolObjects() { return m_SymObj; }
    void SetSymbolObjects(const TSymObject& Value) { m_SymObj = Value; }
    const TNetworkNodes& Networks() const { return m_Networks; }
    void SetNetworks(const TNetworkNodes& Value) { m_Networks = Value; }
    QString FileName() const { return m_strFileName; }
    int Percent() const;
    QString LastError() const { return m_strLastErr; }
    // What the last load did not take, in the order of the file.
    const TLoadWarnings& Warnings() const { return m_Warnings; }
    bool UserTerminate() const { return m_fUserTerminate; }
    void SetUserTerminate(bool Value) { m_fUserTerminate = Value; }
    // Last modification of the loaded file in UTC; invalid when unknown.
    QDateTime FileDate() const { return m_tmFileDate; }

    // Encoding declared by the byte-order mark of a file's first bytes.
    static TUnicodeType DetectUnicodeType(const QByteArray& Head);

  private:
    friend class TDBCReader;
    friend class TDBCWriter;

    void LoadBytes(const QByteArray& Data, const QString& VersionStr);
    // Text: its line ends are made uniform while it is read.
    bool ParseText(const QString& Text, TUnicodeType Type, const QString& VersionStr);
    // The same for text already encoded as the scanner keeps it.
    bool ParseEncoded(QByteArray Encoded, TUnicodeType Type, const QString& VersionStr);
    // The same for the Windows-1252 bytes that Device reads from here on.
    bool ParseDevice(QIODevice& Device, int64_t SizeHint, const QString& VersionStr);
    // The date of the file being read, as the document's file date.
    void TakeFileDate(const QFile& File);
    // Builds the file text; Utf8 tells whether it needs UTF-8.
    bool BuildText(QString& Text, bool& Utf8, const QString& VersionStr);

    int FindNetwork(const QString& Name, bool AddIfMissing);
    int FindSymbol(const QString& IdText, bool AddIfMissing);
    int FindSymbolId(int64_t Id, bool AddIfMissing);
    int FindSymLink(int NetIdx, int SymIdx, bool AddIfMissing);
    int FindMuxLink(int NetIdx, int SymLinkIdx, bool AddIfMissing, int MuxIdx);
    int FindVariable(int SymIdx, const QString& Name, int& MuxIdx) const;
    // FindVariable with the name given as a test of a signal's name.
    template <typename Named> int FindVariableWhere(int SymIdx, Named IsName, int& MuxIdx) const {
        MuxIdx = -1;
        if (SymIdx < 0 || static_cast<size_t>(SymIdx) >= m_SymObj.GlSyms.size())
            return -1;
        const TMuxObject& mux = m_SymObj.GlSyms[static_cast<size_t>(SymIdx)].Mux;
        for (size_t i = 0; i < mux.GlVars.size(); ++i) {
            if (IsName(mux.GlVars[i].sName))
                return static_cast<int>(i);
        }
        if (IsName(mux.sName)) {
            MuxIdx = 0;
            return -1;
        }
        for (size_t m = 0; m < mux.Muxs.size(); ++m) {
            // A multiplexer's name is the description of its value, not a signal.
            const TVariables& vars = mux.Muxs[m].Vars;
            for (size_t i = 0; i < vars.size(); ++i) {
                if (IsName(vars[i].sName)) {
                    MuxIdx = static_cast<int>(m);
                    return static_cast<int>(i);
                }
            }
        }
        return -1;
    }
    void FindEnumByName(const QString& Name, TEnumLink& EnumLink) const;

    QString m_strFileName;
    QString m_strLastErr;
    TLoadWarnings m_Warnings;
    QDateTime m_tmFileDate;
    bool m_fModified = false;
    bool m_fOpened = false;
    bool m_fOpenResult = false;
    TSymObject m_SymObj;
    TNetworkNodes m_Networks;
    int64_t m_lActPos = 0;
    int64_t m_lCount = 0;
    std::atomic<bool> m_fUserTerminate{false};
};

// SameText of two texts of the same size.
bool SameTextChars(const QString& A, const QString& B);

// ASCII-only case-insensitive comparison, as DBC names are compared. Most
// names that a lookup passes differ in size, which is told here.
inline bool SameText(const QString& A, const QString& B) {
    return A.size() == B.size() && SameTextChars(A, B);
}

} // namespace dbc
