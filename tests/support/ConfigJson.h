/*
 * Checks, with gtest assertions, that the configuration JSON a module committed matches the
 * symbols object that was sent. It walks the header, then each symbol with its variables, then the
 * default values and function blocks, all matched by position. Strings are compared against the
 * sent text cut to a fixed length, and longForm decides whether the nDLC and wId keys must be
 * present.
 */
#pragma once
// Compares what a simulated module committed (its state-file JSON) with the
// configuration that was sent, field by field.

#include "config/SymbolsObject.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>

namespace testsupport {

inline void ExpectModuleHolds(const TSymbolsObject& sent, const QJsonObject& got, bool longForm) {
    // An ASSERT failure returns only from this helper, so the calling test goes on unless it
    // checks for fatal failures itself.
    ASSERT_FALSE(got.isEmpty()) << "the module holds no configuration";
    const TMURIXConfigInfo& info = sent.ConfigInfo();
    const QJsonObject header = got["header"].toObject();
    EXPECT_EQ(header["wConfigNo"].toInt(), info.wConfigNo);
    EXPECT_EQ(header["bVersionMain"].toInt(), info.bVersionMain);
    EXPECT_EQ(header["bVersionSub"].toInt(), info.bVersionSub);
    // Only the last two digits of the year are stored, so a wFileYear of 2107 is expected as 7.
    EXPECT_EQ(header["bFileYear"].toInt(), info.wFileYear % 100);
    EXPECT_EQ(header["bFileMonth"].toInt(), info.bFileMonth);
    EXPECT_EQ(header["bFileDay"].toInt(), info.bFileDay);
    // The stored text is expected to be the first 41 characters of the sent text.
    EXPECT_EQ(header["sName"].toString(), info.sName.left(41));
    EXPECT_EQ(header["sFileName"].toString(), info.sFileName.left(41));
    EXPECT_EQ(header["sRemark"].toString(), info.sRemark.left(41));

    const QJsonArray symbols = got["symbols"].toArray();
    const QJsonArray variables = got["variables"].toArray();
    // This must be fatal, because the loop below indexes the symbols array by the sent symbol
    // count.
    ASSERT_EQ(symbols.size(), static_cast<qsizetype>(sent.Symbols().size()));
    // Variables sit in one flat array across all symbols, so this single index moves on through
    // them in symbol order.
    qsizetype v = 0;
    for (size_t i = 0; i < sent.Symbols().size(); ++i) {
        SCOPED_TRACE(testing::Message() << "symbol " << i);
        const TMURIXSymbol& s = *sent.Symbols()[i];
        const QJsonObject g = symbols[static_cast<qsizetype>(i)].toObject();
        EXPECT_EQ(g["nCanID"].toInteger(), s.nCanID);
        EXPECT_EQ(g["fExtended"].toBool(), s.fExtended);
        EXPECT_EQ(g["nCycleTime"].toInt(), s.nPeriod);
        EXPECT_EQ(g["bIsSensor"].toInt(), s.bIsSensor);
        EXPECT_EQ(g["fEnabled"].toBool(), s.fEnabled);
        EXPECT_EQ(g["fRTR"].toBool(), s.fRTR);
        EXPECT_EQ(g["sName"].toString(), s.sName.left(24));
        // Each key must be present in long form and absent in short form.
        EXPECT_EQ(g.contains("nDLC"), longForm);
        EXPECT_EQ(g.contains("wId"), longForm);
        if (longForm) {
            EXPECT_EQ(g["nDLC"].toInt(), s.nDLC);
            EXPECT_EQ(g["wId"].toInt(), s.wId);
        }
        for (const auto& var : s.pVars) {
            SCOPED_TRACE(testing::Message() << "variable " << v);
            // This guards variables[v] before it is read, so a module that stored too few
            // variables stops the check here.
            ASSERT_LT(v, variables.size());
            const QJsonObject gv = variables[v++].toObject();
            EXPECT_EQ(gv["bIOFunc"].toInt(), var->bIOFunc);
            EXPECT_EQ(gv["bIONo"].toInt(), var->bIONo);
            // Scale is stored as fixed point with 16 fractional bits, so a dScale of 0.5 is
            // expected as 32768.
            EXPECT_EQ(gv["nScaleRaw"].toInteger(), std::llround(var->dScale * 65536.0));
            // The offset is rounded half away from zero, so -2.5 is expected as -3.
            EXPECT_EQ(gv["nOffset"].toInteger(), std::llround(var->dOffset));
            EXPECT_EQ(gv["nLength"].toInt(), var->nLength);
            EXPECT_EQ(gv["nStart"].toInt(), var->nStart);
            EXPECT_EQ(gv["nDataType"].toInt(), var->nDataType);
            EXPECT_EQ(gv["nDataFormat"].toInt(), var->nDataFormat);
            // Every variable repeats the CAN ID and extended flag of the symbol that owns it.
            EXPECT_EQ(gv["nCanID"].toInteger(), s.nCanID);
            EXPECT_EQ(gv["fExtended"].toBool(), s.fExtended);
            EXPECT_EQ(gv["sName"].toString(), var->sName.left(24));
            EXPECT_EQ(gv["sUnit"].toString(), var->sUnit.left(8));
            EXPECT_EQ(gv["fEnabled"].toBool(), var->fEnabled);
            if (longForm) {
                EXPECT_EQ(gv["wId"].toInt(), var->wId);
            }
        }
    }
    // After all symbols are walked, no stored variables may be left over.
    EXPECT_EQ(v, variables.size());

    const QJsonArray defaults = got["defaultValues"].toArray();
    ASSERT_EQ(defaults.size(), static_cast<qsizetype>(sent.DefaultValues().size()));
    for (qsizetype i = 0; i < defaults.size(); ++i) {
        const TMURIXDefaultValue& d = *sent.DefaultValues()[static_cast<size_t>(i)];
        EXPECT_EQ(defaults[i]["bIOFunc"].toInt(), d.bIOFunc);
        EXPECT_EQ(defaults[i]["bIONo"].toInt(), d.bIONo);
        EXPECT_EQ(defaults[i]["nDefaultValue"].toInteger(), d.nDefaultValue);
    }
    const QJsonArray blocks = got["funcBlocks"].toArray();
    ASSERT_EQ(blocks.size(), static_cast<qsizetype>(sent.FuncBlockValues().size()));
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const TMURIXFuncBlockValue& f = *sent.FuncBlockValues()[static_cast<size_t>(i)];
        const QJsonObject g = blocks[i].toObject();
        EXPECT_EQ(g["wFuncCode"].toInt(), f.wFuncCode);
        EXPECT_EQ(g["bInput1IONr"].toInt(), f.bInput1IONr);
        EXPECT_EQ(g["bOutputIONr"].toInt(), f.bOutputIONr);
        EXPECT_EQ(g["nParam1"].toInteger(), f.nParam1);
        EXPECT_EQ(g["nParam2"].toInteger(), f.nParam2);
        EXPECT_EQ(g["wCycleTime"].toInt(), f.wCycleTime);
        EXPECT_EQ(g["bEnable"].toInt(), f.bEnable);
    }
}

} // namespace testsupport
