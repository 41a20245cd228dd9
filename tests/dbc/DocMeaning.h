#pragma once
// What a DBC file written from a document says, as text: the selected messages
// with everything the writer carries into the file, in the form the reader
// takes it back (texts as written between double quotes, numbers to 15
// significant digits, multiplexers by value). Two documents with the same
// meaning give the same text. Needs Qt Core only, so the fuzz targets use it too.

#include "dbc/GlobalDekl.h"
#include "dbc/NumberFormat.h"

#include <QString>
#include <QStringList>
#include <algorithm>

namespace dbctest {

// A text as it comes back from between double quotes: a double quote turns
// into a single quote, NUL characters and backslashes before the closing quote
// go, and every line break is CR LF.
inline QString QuotedMeaning(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('"'), QLatin1Char('\''));
    t.remove(QChar(0));
    while (t.endsWith(QLatin1Char('\\')))
        t.chop(1);
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
            if (c == QLatin1Char('\r') && i + 1 < t.size() && t.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

inline QString StartValueMeaning(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double:
        return dbc::FormatStartValue(v.toDouble());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return QString::number(v.toULongLong());
    default:
        return QStringLiteral("-"); // strings and empty values are not written
    }
}

inline QString TableMeaning(const dbc::TSymObject& doc, const QString& name) {
    if (name.isEmpty())
        return QString();
    for (const dbc::TEnumLink& t : doc.Enums) {
        if (t.sEnumName.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QString text;
        for (const dbc::TEnumValue& v : t.Values)
            text += QStringLiteral(" %1=\"%2\"").arg(v.nOrdinal).arg(QuotedMeaning(v.sValue));
        return text;
    }
    return QString();
}

inline QString SignalMeaning(const dbc::TSymObject& doc, const dbc::TVariable& v) {
    return QStringLiteral("  SG %1 %2 %3 %4|%5 (%6,%7) [%8|%9] unit \"%10\" comment \"%11\" "
                          "start %12 type %13%14 values%15\n")
        .arg(v.sName, v.fSigned ? QLatin1String("signed") : QLatin1String("unsigned"),
             v.fMotorola ? QLatin1String("motorola") : QLatin1String("intel"))
        .arg(v.nStart)
        .arg(v.nLength)
        .arg(dbc::FormatG(v.dFactor), dbc::FormatG(v.dOffset), dbc::FormatG(v.dMin),
             dbc::FormatG(v.dMax), QuotedMeaning(v.sUnit), QuotedMeaning(v.sComment),
             StartValueMeaning(v.oDefaultValue))
        .arg(static_cast<int>(v.dDataType))
        .arg(v.fEnabled ? QString() : QStringLiteral(" off"), TableMeaning(doc, v.sEnumName));
}

inline QString DocumentMeaning(const dbc::TSymObject& doc) {
    QString text;
    for (const dbc::TSymbol& s : doc.GlSyms) {
        if (!s.fSelected)
            continue;
        const dbc::TMuxObject& mux = s.Mux;
        const bool multiplexor =
            mux.fIsMux && !mux.sName.isEmpty() && mux.sName != QLatin1String("<Empty>");
        const bool multiplexedSignals =
            mux.fIsMux && std::any_of(mux.Muxs.begin(), mux.Muxs.end(),
                                      [](const dbc::TMultiplexer& m) { return !m.Vars.empty(); });
        text += QStringLiteral("BO %1%2 %3 dlc %4 cycle %5 comment \"%6\"%7\n")
                    .arg(s.nCanID)
                    .arg(s.fExtended ? QLatin1String("x") : QLatin1String(""), s.sName)
                    .arg(s.nDLC)
                    .arg(s.XferDirection == dbc::xfReceive ? 0 : mux.nSendPeriod)
                    .arg(QuotedMeaning(s.sComment),
                         multiplexedSignals ? QLatin1String(" multiplexed") : QLatin1String(""));
        if (multiplexor)
            text += QStringLiteral("  M %1 %2|%3 %4 comment \"%5\"\n")
                        .arg(mux.sName)
                        .arg(mux.nStart)
                        .arg(mux.nLength)
                        .arg(mux.fMotorola ? QLatin1String("motorola") : QLatin1String("intel"),
                             QuotedMeaning(mux.sComment));
        for (const dbc::TVariable& v : mux.GlVars)
            text += SignalMeaning(doc, v);
        // Without multiplexing the signals of the multiplexers are plain ones.
        std::vector<const dbc::TMultiplexer*> plexes;
        for (const dbc::TMultiplexer& m : mux.Muxs)
            plexes.push_back(&m);
        std::stable_sort(plexes.begin(), plexes.end(),
                         [](const dbc::TMultiplexer* a, const dbc::TMultiplexer* b) {
                             return a->nValue < b->nValue;
                         });
        if (!mux.fIsMux) {
            for (const dbc::TMultiplexer& m : mux.Muxs) {
                for (const dbc::TVariable& v : m.Vars)
                    text += SignalMeaning(doc, v);
            }
            continue;
        }
        for (const dbc::TMultiplexer* m : plexes) {
            if (m->Vars.empty() && !multiplexor)
                continue;
            text += QStringLiteral(" m%1 \"%2\"\n")
                        .arg(m->nValue)
                        .arg(multiplexor ? QuotedMeaning(m->sName) : QString());
            for (const dbc::TVariable& v : m->Vars)
                text += SignalMeaning(doc, v);
        }
    }
    return text;
}

} // namespace dbctest
