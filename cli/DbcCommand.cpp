// calvo-cli dbc: show what the reader takes from a .dbc file, or read one and
// write it back.

#include "cli/Commands.h"

#include "dbc/DBCFile.h"
#include "dbc/NumberFormat.h"

#include <cstdio>
#include <exception>

namespace cli {

namespace {

// This text goes to stdout for --help with exit code 0, and to stderr with exit code 2 when the
// arguments fit neither form.
const char* const kDbcUsage =
    "Usage: calvo-cli dbc show [--strict] FILE\n"
    "       calvo-cli dbc copy [--strict] [--version TEXT] IN OUT\n"
    "\n"
    "  show   print the messages, signals, multiplexing, value tables\n"
    "         and comments that the reader takes from FILE\n"
    "  copy   read IN and write every message of it to OUT with the\n"
    "         VERSION text TEXT (empty by default)\n"
    "\n"
    "What the reader does not take is listed on stderr, one line each\n"
    "(FILE:LINE: statement: reason), with their count. --strict makes any\n"
    "of them an error (exit code 1; copy then writes nothing).\n";

// The text is written as UTF-8 bytes, unlike qPrintable, which converts to the local 8-bit
// encoding. Names with non-ASCII characters therefore come out the same on every locale.
void Print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// Backslashes are doubled first, so the backslashes added for quotes and line breaks are not
// doubled again. For example, a"b becomes "a\"b", and a line break becomes the two characters \n.
QString Quote(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    quoted.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    quoted.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The start bit as the file gives it.
int32_t FileStart(int32_t stored, bool motorola) {
    return motorola ? dbc::MirrorMotorolaStart(stored) : stored;
}

// An invalid value gives empty text. Double and float values use FormatStartValue, strings are
// quoted, and any other type goes through QVariant::toString, so an int 5 prints as 5.
QString StartValueText(const QVariant& v) {
    if (!v.isValid())
        return QString();
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return dbc::FormatStartValue(v.toDouble());
    if (v.typeId() == QMetaType::QString)
        return Quote(v.toString());
    return v.toString();
}

void PrintSignal(const dbc::TVariable& v, const char* indent) {
    // Each .arg call fills the lowest-numbered placeholder still left. The calls therefore fill %1
    // to %11 in the order written, and the numbers get their own .arg calls because the
    // multi-argument form takes only strings.
    QString line = QStringLiteral("%1SG_ %2 start %3 length %4 %5 %6 factor %7 offset %8 "
                                  "min %9 max %10 unit %11")
                       .arg(QLatin1String(indent), v.sName)
                       .arg(FileStart(v.nStart, v.fMotorola))
                       .arg(v.nLength)
                       .arg(v.fMotorola ? QLatin1String("motorola") : QLatin1String("intel"),
                            v.fSigned ? QLatin1String("signed") : QLatin1String("unsigned"),
                            dbc::FormatG(v.dFactor), dbc::FormatG(v.dOffset), dbc::FormatG(v.dMin),
                            dbc::FormatG(v.dMax), Quote(v.sUnit));
    // The optional parts are added only when present, always in the order values, start-value,
    // float or double.
    if (!v.sEnumName.isEmpty())
        line += QStringLiteral(" values %1").arg(v.sEnumName);
    if (v.oDefaultValue.isValid())
        line += QStringLiteral(" start-value %1").arg(StartValueText(v.oDefaultValue));
    if (v.dDataType == dbc::dtFloat)
        line += QLatin1String(" float");
    else if (v.dDataType == dbc::dtDouble)
        line += QLatin1String(" double");
    Print(line + QLatin1Char('\n'));
    // The comment goes on its own line, indented two spaces deeper than the signal.
    if (!v.sComment.isEmpty())
        Print(QStringLiteral("%1  comment %2\n").arg(QLatin1String(indent), Quote(v.sComment)));
}

// Reads the file; false (after saying why) when it cannot be read, or when
// strict and the reader left something out.
bool Load(dbc::TDBCFile& file, const QString& fileName, bool strict) {
    file.LoadFromFile(fileName, QString());
    // The read counts as failed when OpenResult is false, and an empty LastError gets a fallback
    // text.
    if (!file.OpenResult()) {
        const QString error =
            file.LastError().isEmpty() ? QStringLiteral("cannot read the file") : file.LastError();
        std::fprintf(stderr, "calvo-cli dbc: %s: %s\n", qPrintable(fileName), qPrintable(error));
        return false;
    }
    const dbc::TLoadWarnings& warnings = file.Warnings();
    // Every warning is printed, with or without --strict, as FILE:LINE: statement: reason,
    // followed by one count line.
    for (const dbc::TLoadWarning& w : warnings)
        std::fprintf(stderr, "calvo-cli dbc: %s:%d: %s: %s\n", qPrintable(fileName), w.nLine,
                     qPrintable(w.sWhat), qPrintable(w.sWhy));
    if (!warnings.empty())
        std::fprintf(stderr,
                     "calvo-cli dbc: %s: %zu warning%s: not everything in the file was read%s\n",
                     qPrintable(fileName), warnings.size(), warnings.size() == 1 ? "" : "s",
                     strict ? " (--strict)" : "");
    // Only strict mode with at least one warning fails. Without --strict, warnings never fail the
    // read.
    return !(strict && !warnings.empty());
}

// Prints a summary line, then the nodes, the messages with their signals, and finally the value
// tables. Returns 1 only when Load failed.
int Show(const QString& fileName, bool strict) {
    dbc::TDBCFile file;
    if (!Load(file, fileName, strict))
        return 1;
    const dbc::TSymObject& doc = file.SymbolObjects();
    // The count covers plain signals plus the signals of each multiplexer branch. The multiplexor
    // itself is not counted.
    size_t signalCount = 0;
    for (const dbc::TSymbol& sym : doc.GlSyms) {
        signalCount += sym.Mux.GlVars.size();
        for (const dbc::TMultiplexer& plex : sym.Mux.Muxs)
            signalCount += plex.Vars.size();
    }
    Print(QStringLiteral("messages %1 signals %2 value-tables %3 nodes %4\n")
              .arg(doc.GlSyms.size())
              .arg(signalCount)
              .arg(doc.Enums.size())
              .arg(file.Networks().size()));
    for (const dbc::TNetwork& node : file.Networks())
        Print(QStringLiteral("BU_ %1\n").arg(node.sName));
    for (const dbc::TSymbol& sym : doc.GlSyms) {
        // The ID is printed in decimal and in uppercase hex, so 291 prints as "291 (0x123)".
        Print(QStringLiteral("BO_ %1 (0x%2) %3 %4 dlc %5 cycle %6\n")
                  .arg(sym.nCanID)
                  .arg(QString::number(sym.nCanID, 16).toUpper())
                  .arg(sym.fExtended ? QLatin1String("extended") : QLatin1String("standard"),
                       sym.sName)
                  .arg(sym.nDLC)
                  .arg(sym.Mux.nSendPeriod));
        if (!sym.sComment.isEmpty())
            Print(QStringLiteral("  comment %1\n").arg(Quote(sym.sComment)));
        const dbc::TMuxObject& mux = sym.Mux;
        // The multiplexor line appears only for multiplexed messages. Its start bit is mirrored
        // for Motorola the same way a signal's is.
        if (mux.fIsMux) {
            Print(QStringLiteral("  multiplexor %1 start %2 length %3 %4%5\n")
                      .arg(mux.sName)
                      .arg(FileStart(mux.nStart, mux.fMotorola))
                      .arg(mux.nLength)
                      .arg(mux.fMotorola ? QLatin1String("motorola") : QLatin1String("intel"),
                           mux.sEnumName.isEmpty() ? QString()
                                                   : QStringLiteral(" values ") + mux.sEnumName));
            if (!mux.sComment.isEmpty())
                Print(QStringLiteral("    comment %1\n").arg(Quote(mux.sComment)));
        }
        for (const dbc::TVariable& v : mux.GlVars)
            PrintSignal(v, "  ");
        for (const dbc::TMultiplexer& plex : mux.Muxs) {
            // Each branch prints "m" plus its value and its quoted name, then its signals indented
            // four spaces.
            Print(QStringLiteral("  multiplexer m%1 %2\n").arg(plex.nValue).arg(Quote(plex.sName)));
            for (const dbc::TVariable& v : plex.Vars)
                PrintSignal(v, "    ");
        }
    }
    // The value tables come after all messages, one VAL_ line each, with ordinal and quoted text
    // pairs.
    for (const dbc::TEnumLink& table : doc.Enums) {
        QString line = QStringLiteral("VAL_ %1").arg(table.sEnumName);
        for (const dbc::TEnumValue& value : table.Values)
            line += QStringLiteral(" %1 %2").arg(value.nOrdinal).arg(Quote(value.sValue));
        Print(line + QLatin1Char('\n'));
    }
    return 0;
}

int Copy(const QString& in, const QString& out, const QString& version, bool strict) {
    dbc::TDBCFile file;
    if (!Load(file, in, strict))
        return 1;
    // Every message is marked selected before saving, so the saved file carries all of them.
    for (dbc::TSymbol& sym : file.SymbolObjects().GlSyms)
        sym.fSelected = true;
    file.SaveToFile(out, version);
    const size_t count = file.SymbolObjects().GlSyms.size();
    // The count goes to stderr, so stdout stays empty for copy.
    std::fprintf(stderr, "calvo-cli dbc: wrote %zu message%s to %s\n", count, count == 1 ? "" : "s",
                 qPrintable(out));
    return 0;
}

} // namespace

int RunDbcCommand(const QStringList& args) {
    // --help or -h anywhere in the arguments wins over everything else.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(kDbcUsage, stdout);
        return 0;
    }
    try {
        // args[0] is the sub-command. Every --strict in the rest is removed, wherever it stands.
        QStringList rest = args.mid(1);
        const bool strict = rest.removeAll(QStringLiteral("--strict")) > 0;
        if (rest.size() == 1 && !args.isEmpty() && args[0] == QLatin1String("show"))
            return Show(rest[0], strict);
        if (!args.isEmpty() && args[0] == QLatin1String("copy")) {
            QString version;
            // --version is recognized only as the first argument left after --strict is removed.
            // For "copy --strict --version 1.0 a b", rest becomes [--version, 1.0, a, b], then
            // version is "1.0" and rest is [a, b].
            if (rest.size() >= 2 && rest[0] == QLatin1String("--version")) {
                version = rest[1];
                rest = rest.mid(2);
            } else if (!rest.isEmpty() && rest[0].startsWith(QLatin1String("--version="))) {
                // "--version=" has ten characters, so "--version=X" gives the text "X".
                version = rest[0].mid(10);
                rest = rest.mid(1);
            }
            if (rest.size() == 2)
                return Copy(rest[0], rest[1], version, strict);
        }
    } catch (const std::exception& e) {
        // An exception thrown while loading or saving becomes one error line and exit code 1.
        std::fprintf(stderr, "calvo-cli dbc: %s\n", e.what());
        return 1;
    }
    // Any other shape, including an empty argument list, reaches this point.
    std::fputs(kDbcUsage, stderr);
    return 2;
}

} // namespace cli
