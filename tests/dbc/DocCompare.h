/*
 * Compares a DBC document with the one read back after the writer stored its selected messages.
 * ExpectSameDocument pairs each selected message of the first with the message at the same
 * position in the second, then walks the multiplexer data and hands each signal pair to
 * ExpectSameSignal. Value tables are compared through their pairs rather than their names.
 * Floating values are compared as FormatG text, and comments are expected back with double quotes
 * turned into single ones.
 */
#pragma once
// Compares two DBC documents field by field, as far as the writer carries
// them into a file.

#include "dbc/DBCFile.h"
#include "dbc/NumberFormat.h"

#include <gtest/gtest.h>

namespace dbctest {

inline const dbc::TEnumLink* FindTable(const dbc::TSymObject& doc, const QString& name) {
    for (const dbc::TEnumLink& t : doc.Enums) {
        // The first table whose name matches by SameText wins, and null is returned when none
        // does.
        if (dbc::SameText(t.sEnumName, name))
            return &t;
    }
    return nullptr;
}

// The pairs a signal's table name leads to, "" when none.
inline QString TablePairs(const dbc::TSymObject& doc, const QString& name) {
    QString text;
    // An empty name skips the lookup; a name with no table also gives "", so a missing table and
    // no table compare equal.
    if (const dbc::TEnumLink* t = name.isEmpty() ? nullptr : FindTable(doc, name)) {
        for (const dbc::TEnumValue& v : t->Values)
            text += QStringLiteral("%1=%2;").arg(v.nOrdinal).arg(v.sValue);
    }
    return text;
}

inline QString WrittenComment(const QString& c) {
    QString out = c;
    out.replace(QLatin1Char('"'), QLatin1Char('\''));
    return out;
}

// Only these four variant types count as numbers, and a default of any other type is expected not
// to come back at all.
inline bool IsNumber(const QVariant& v) {
    return v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double ||
           v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Float;
}

inline void ExpectSameSignal(const dbc::TSymObject& da, const dbc::TVariable& a,
                             const dbc::TSymObject& db, const dbc::TVariable& b) {
    SCOPED_TRACE(a.sName.toStdString());
    EXPECT_EQ(a.sName, b.sName);
    EXPECT_EQ(a.fSigned, b.fSigned);
    EXPECT_EQ(a.fMotorola, b.fMotorola);
    EXPECT_EQ(a.nStart, b.nStart);
    EXPECT_EQ(a.nLength, b.nLength);
    EXPECT_EQ(dbc::FormatG(a.dFactor), dbc::FormatG(b.dFactor)); // 15 significant digits
    EXPECT_EQ(dbc::FormatG(a.dOffset), dbc::FormatG(b.dOffset)); // 15 significant digits
    EXPECT_EQ(dbc::FormatG(a.dMin), dbc::FormatG(b.dMin));       // 15 significant digits
    EXPECT_EQ(dbc::FormatG(a.dMax), dbc::FormatG(b.dMax));       // 15 significant digits
    EXPECT_EQ(a.sUnit, b.sUnit);
    EXPECT_EQ(WrittenComment(a.sComment), b.sComment);
    EXPECT_EQ(a.dDataType, b.dDataType);
    // Tables are looked up in each signal's own document, so a renamed table with the same pairs
    // still passes.
    EXPECT_EQ(TablePairs(da, a.sEnumName), TablePairs(db, b.sEnumName));
    if (IsNumber(a.oDefaultValue))
        EXPECT_EQ(a.oDefaultValue.toDouble(), b.oDefaultValue.toDouble());
    else
        EXPECT_FALSE(b.oDefaultValue.isValid());
}

// b was read from what the writer made of the selected messages of a.
inline void ExpectSameDocument(const dbc::TSymObject& a, const dbc::TSymObject& b) {
    std::vector<const dbc::TSymbol*> written;
    for (const dbc::TSymbol& s : a.GlSyms) {
        if (s.fSelected)
            written.push_back(&s);
    }
    // ASSERT stops the test when the counts differ, so b.GlSyms is never indexed past its end
    // below.
    ASSERT_EQ(written.size(), b.GlSyms.size());
    for (size_t i = 0; i < written.size(); ++i) {
        const dbc::TSymbol& x = *written[i];
        const dbc::TSymbol& y = b.GlSyms[i];
        SCOPED_TRACE(x.sName.toStdString());
        EXPECT_EQ(x.sName, y.sName);
        EXPECT_EQ(x.nCanID, y.nCanID);
        EXPECT_EQ(x.fExtended, y.fExtended);
        EXPECT_EQ(x.nDLC, y.nDLC);
        EXPECT_EQ(WrittenComment(x.sComment), y.sComment);
        // A message whose direction is xfReceive is expected back with a send period of 0.
        EXPECT_EQ(x.XferDirection == dbc::xfReceive ? 0 : x.Mux.nSendPeriod, y.Mux.nSendPeriod);
        EXPECT_EQ(x.Mux.fIsMux, y.Mux.fIsMux);
        // The multiplexer's own fields are compared only when the message is multiplexed.
        if (x.Mux.fIsMux) {
            EXPECT_EQ(x.Mux.sName, y.Mux.sName);
            EXPECT_EQ(x.Mux.nStart, y.Mux.nStart);
            EXPECT_EQ(x.Mux.nLength, y.Mux.nLength);
            EXPECT_EQ(x.Mux.fMotorola, y.Mux.fMotorola);
            EXPECT_EQ(WrittenComment(x.Mux.sComment), y.Mux.sComment);
        }
        // Both signal counts must match before the loop indexes into both lists.
        ASSERT_EQ(x.Mux.GlVars.size(), y.Mux.GlVars.size());
        for (size_t k = 0; k < x.Mux.GlVars.size(); ++k)
            ExpectSameSignal(a, x.Mux.GlVars[k], b, y.Mux.GlVars[k]);
        // Multiplexer groups are paired by position, and within each group the signal lists must
        // match in size before their signals are compared one by one.
        ASSERT_EQ(x.Mux.Muxs.size(), y.Mux.Muxs.size());
        for (size_t m = 0; m < x.Mux.Muxs.size(); ++m) {
            const dbc::TMultiplexer& p = x.Mux.Muxs[m];
            const dbc::TMultiplexer& q = y.Mux.Muxs[m];
            EXPECT_EQ(p.nValue, q.nValue);
            EXPECT_EQ(p.sName, q.sName);
            ASSERT_EQ(p.Vars.size(), q.Vars.size());
            for (size_t k = 0; k < p.Vars.size(); ++k)
                ExpectSameSignal(a, p.Vars[k], b, q.Vars[k]);
        }
    }
}

} // namespace dbctest
