// Loading and saving the configuration as a DBC file: symbol i is message i,
// variable j of it is signal j, by position only.

#include "config/SymbolsObject.h"

#include "common/AsciiCase.h"
#include "common/CheckedNarrow.h"
#include "dbc/DBCFile.h"

#include <QFileInfo>
#include <exception>

namespace {

// Marks the files this program writes; only those are opened.
const QString kVersionText = QStringLiteral("Calvo - DO NOT EDIT MANUALLY!!!");

const QString kNotSupported = QStringLiteral("CANdb Network file not supported!");
const QString kNoFileToOpen = QStringLiteral("Please enter or select a valid CANdb Network file.");
const QString kNoFileToSave = QStringLiteral("Please enter or select a CANdb Network file.");

bool HasDbcExtension(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString ext = name.mid(dot);
    if (ext.size() != 4)
        return false;
    const char* dbc = ".dbc";
    for (int i = 0; i < 4; ++i) {
        if (common::AsciiLower(ext.at(i).unicode()) != static_cast<char16_t>(dbc[i]))
            return false;
    }
    return true;
}

QString WarningLine(const dbc::TLoadWarning& w) {
    return QStringLiteral("Line %1: %2: %3").arg(w.nLine).arg(w.sWhat, w.sWhy);
}

QString MessageText(const dbc::TSymbol& msg) {
    return QStringLiteral("\"%1\" (BO_ %2)")
        .arg(msg.sName)
        .arg(msg.nCanID | (msg.fExtended ? 0x80000000LL : 0));
}

} // namespace

bool TSymbolsObject::LoadFromFile(const QString& AFile, QString& Error) {
    m_MURIXInfo.sFileName.clear();
    m_LoadWarnings.clear();
    Error.clear();
    if (AFile.isEmpty() || !QFileInfo(AFile).isFile()) {
        Error = kNoFileToOpen;
        return false;
    }
    // Errors the reader raises (a file that cannot be opened, numbers that
    // do not fit) come back as the message, like every other failure.
    try {
        dbc::TDBCFile file;
        file.LoadFromFile(AFile, kVersionText);
        if (!file.OpenResult()) {
            Error = file.LastError();
            if (Error.isEmpty() && !file.Opened())
                Error = QStringLiteral("Cannot read file \"%1\".").arg(AFile);
            return false;
        }
        // A message or signal the reader could not take would shift the
        // others into its place: the file is no configuration then.
        QStringList lost;
        QStringList notTaken;
        for (const dbc::TLoadWarning& w : file.Warnings())
            (w.fLayoutLost ? lost : notTaken) << WarningLine(w);
        if (!lost.isEmpty()) {
            Error = kNotSupported + QLatin1Char('\n') + lost.join(QLatin1Char('\n'));
            return false;
        }
        const dbc::TSymbols& messages = file.SymbolObjects().GlSyms;
        if (messages.size() != static_cast<size_t>(m_nMaxSyms)) {
            Error = kNotSupported +
                    QStringLiteral("\nThe file has %1 messages; a module configuration has %2.")
                        .arg(messages.size())
                        .arg(m_nMaxSyms);
            return false;
        }
        for (int32_t i = 0; i < m_nMaxSyms; ++i) {
            const dbc::TSymbol& msg = messages[static_cast<size_t>(i)];
            TMURIXSymbol& sym = Symbol(i);
            sym.sName = msg.sName;
            sym.nCanID = common::CheckedNarrow<int32_t>(msg.nCanID);
            sym.nDLC = msg.nDLC;
            sym.fExtended = msg.fExtended;
            sym.nPeriod = msg.Mux.nSendPeriod;
            sym.fRTR = false;
            if (msg.Mux.GlVars.size() < static_cast<size_t>(m_nMaxVars)) {
                Error = kNotSupported + QStringLiteral("\nMessage %1 has %2 signals that are not "
                                                       "multiplexed; a module configuration has "
                                                       "%3 in each message.")
                                            .arg(MessageText(msg))
                                            .arg(msg.Mux.GlVars.size())
                                            .arg(m_nMaxVars);
                return false;
            }
            if (msg.Mux.GlVars.size() > static_cast<size_t>(m_nMaxVars) || !msg.Mux.Muxs.empty())
                notTaken << QStringLiteral("Message %1: only its first %2 signals are taken.")
                                .arg(MessageText(msg))
                                .arg(m_nMaxVars);
            sym.fEnabled = false;
            for (int32_t j = 0; j < m_nMaxVars; ++j) {
                const dbc::TVariable& sig = msg.Mux.GlVars[static_cast<size_t>(j)];
                TMURIXVariable& var = Variable(i, j);
                var.sName = sig.sName;
                var.nStart = sig.nStart;
                var.nLength = sig.nLength;
                var.nDataType = sig.fSigned ? 1 : 0;
                var.nDataFormat = sig.fMotorola ? 1 : 0;
                var.dScale = sig.dFactor;
                var.dOffset = sig.dOffset;
                var.fEnabled = sig.fEnabled;
                sym.fEnabled = sym.fEnabled || var.fEnabled;
            }
        }
        const QDate date = file.FileDate().toUTC().date();
        if (date.isValid()) {
            m_MURIXInfo.wFileYear = common::CheckedNarrow<uint16_t>(date.year());
            m_MURIXInfo.bFileMonth = static_cast<uint8_t>(date.month());
            m_MURIXInfo.bFileDay = static_cast<uint8_t>(date.day());
        }
        const QFileInfo info(AFile);
        m_MURIXInfo.sFileName = info.fileName();
        if (m_MURIXInfo.sFileName.contains(QLatin1Char('.')))
            m_MURIXInfo.sName = info.completeBaseName();
        m_LoadWarnings = notTaken;
        return true;
    } catch (const std::exception& e) {
        Error = QString::fromUtf8(e.what());
        return false;
    }
}

bool TSymbolsObject::SaveToFile(QString& AFile, QString& Error) {
    if (AFile.isEmpty()) {
        Error = kNoFileToSave;
        return false;
    }
    if (!HasDbcExtension(AFile))
        AFile += QLatin1String(".dbc");
    Error.clear();

    dbc::TSymObject doc;
    for (int32_t i = 0; i < m_nMaxSyms; ++i) {
        const TMURIXSymbol& sym = Symbol(i);
        dbc::TSymbol msg;
        msg.sName = sym.sName;
        msg.nCanID = sym.nCanID;
        msg.nDLC = sym.nDLC;
        msg.fExtended = sym.fExtended;
        msg.fSelected = true;
        msg.Mux.nSendPeriod = sym.nPeriod;
        for (int32_t j = 0; j < m_nMaxVars; ++j) {
            const TMURIXVariable& var = Variable(i, j);
            dbc::TVariable sig;
            sig.sName = var.sName;
            sig.nStart = var.nStart;
            sig.nLength = var.nLength;
            sig.fSigned = var.nDataType == 1;
            sig.fMotorola = var.nDataFormat == 1;
            sig.dFactor = var.dScale;
            sig.dOffset = var.dOffset;
            sig.fEnabled = var.fEnabled;
            msg.Mux.GlVars.push_back(std::move(sig));
        }
        doc.GlSyms.push_back(std::move(msg));
    }

    // The file is replaced only once the whole text is written; a failure
    // leaves the previous file as it was and is reported here.
    try {
        dbc::TDBCFile file;
        file.SetSymbolObjects(doc);
        file.SaveToFile(AFile, kVersionText);
    } catch (const std::exception& e) {
        Error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}
