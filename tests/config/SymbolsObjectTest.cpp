/*
 * Tests TSymbolsObject apart from sending: the ids it gives out, what its constructor and New copy
 * from built-in defaults, index checking, and how the target bitrate is kept in a default value
 * through the BitrateCodes table. Most tests build the object with counts 3, 4, 1, 8, meaning
 * symbols, variables per symbol, default values and function-block values, as the index test
 * shows.
 */
#include "config/SymbolsObject.h"
#include "common/ListIndex.h"
#include "config/BitrateCodes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(SymbolsObject, IdentifiersAreHandedOutInOrder) {
    TSymbolsObject symbols(3, 4, 1, 8);
    // Symbol ids step by 64, while each variable id is 0xFFC0 plus its index within its symbol, so
    // variable ids repeat from symbol to symbol.
    const uint16_t expectedSymbolIds[] = {0, 64, 128};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(symbols.Symbol(i).wId, expectedSymbolIds[i]);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(symbols.Variable(i, j).wId, 0xFFC0 + j);
    }
}

TEST(SymbolsObject, FreshObjectUsesStandardBitrateAndStandardIds) {
    TSymbolsObject symbols(3, 4, 1, 8);
    EXPECT_EQ(symbols.TargetBitrate(), 0x001C);
    EXPECT_FALSE(symbols.UseCustomBitrate());
    EXPECT_FALSE(symbols.UseExtendedSymbols());
    // Setting a single symbol to extended is enough to turn UseExtendedSymbols true.
    symbols.Symbol(2).fExtended = true;
    EXPECT_TRUE(symbols.UseExtendedSymbols());
}

TEST(SymbolsObject, NegativeCountsAndBadIndexesRaise) {
    // Negative counts are refused when the object is built, and indexes outside the arrays are
    // refused at either end.
    EXPECT_THROW(TSymbolsObject(-1, 4, 1, 8), std::invalid_argument);
    EXPECT_THROW(TSymbolsObject(3, 4, 1, -8), std::invalid_argument);
    TSymbolsObject symbols(3, 4, 1, 8);
    EXPECT_THROW(symbols.Symbol(3), common::EListError);
    EXPECT_THROW(symbols.Symbol(-1), common::EListError);
    EXPECT_THROW(symbols.Variable(0, 4), common::EListError);
    EXPECT_THROW(symbols.DefaultValue(1), common::EListError);
    EXPECT_THROW(symbols.FuncBlockValue(8), common::EListError);
}

TEST(SymbolsObject, SmallerArraysGetAsMuchOfTheDefaultsAsFits) {
    // A smaller object copies the leading defaults. With no default-value slot there is nowhere to
    // keep a bitrate, so TargetBitrate reads 0.
    TSymbolsObject symbols(2, 2, 0, 3);
    EXPECT_EQ(symbols.Symbols().size(), 2u);
    EXPECT_EQ(symbols.Symbol(1).sName, "Temperature2");
    EXPECT_EQ(symbols.Variable(1, 1).sName, "Temperature3B");
    EXPECT_EQ(symbols.TargetBitrate(), 0);
    EXPECT_EQ(symbols.FuncBlockValue(2).bOutputIONr, 62);
}

TEST(SymbolsObject, NewRestoresValuesButKeepsHeaderAndIds) {
    TSymbolsObject symbols(3, 4, 1, 8);
    symbols.ConfigInfo().sName = "Loaded";
    symbols.ConfigInfo().sFileName = "loaded.dbc";
    symbols.ConfigInfo().wFileYear = 2014;
    symbols.SetMustSendAsExtended(true);
    symbols.Symbol(1).nCanID = 0x555;
    symbols.Symbol(1).fExtended = true;
    symbols.Variable(2, 3).dScale = 0.5;
    symbols.Variable(2, 3).fEnabled = false;
    symbols.SetTargetBitrate(0x7F7F);
    symbols.FuncBlockValue(5).nParam3 = 42;

    // New restores symbol, variable, default and function-block values, but leaves the header
    // texts and date, the long-form flag and the ids as they were.
    symbols.New();

    EXPECT_EQ(symbols.Symbol(1).nCanID, 0x101);
    EXPECT_FALSE(symbols.Symbol(1).fExtended);
    EXPECT_EQ(symbols.Variable(2, 3).dScale, 1.0);
    EXPECT_TRUE(symbols.Variable(2, 3).fEnabled);
    EXPECT_EQ(symbols.TargetBitrate(), 0x001C);
    EXPECT_EQ(symbols.FuncBlockValue(5).nParam3, 0);
    EXPECT_EQ(symbols.ConfigInfo().sName, "Loaded");
    EXPECT_EQ(symbols.ConfigInfo().sFileName, "loaded.dbc");
    EXPECT_EQ(symbols.ConfigInfo().wFileYear, 2014);
    EXPECT_TRUE(symbols.MustSendAsExtended());
    EXPECT_EQ(symbols.Symbol(1).wId, 64);
}

TEST(SymbolsObject, TargetBitrateStoresStandardAndCustomValues) {
    struct Case {
        uint16_t value;
        uint8_t code;
        int32_t stored;
        TDefaultValueType type;
    };
    // A standard value is stored as its table code with 1 and dvtBaud, while any other value,
    // including 0 and 0xFFFF, is stored as code 216 with the raw value and dvtUserBaud.
    const Case cases[] = {
        {0x7F7F, 216, 0x7F7F, TDefaultValueType::dvtUserBaud},
        {0x0014, 230, 1, TDefaultValueType::dvtBaud},
        {0x0000, 216, 0, TDefaultValueType::dvtUserBaud},
        {0x672F, 219, 1, TDefaultValueType::dvtBaud},
        {0xFFFF, 216, 0xFFFF, TDefaultValueType::dvtUserBaud},
    };
    TSymbolsObject symbols(3, 4, 1, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        symbols.SetTargetBitrate(c.value);
        const TMURIXDefaultValue& value = symbols.DefaultValue(0);
        EXPECT_EQ(value.bIOFunc, 112);
        EXPECT_EQ(value.bIONo, c.code);
        EXPECT_EQ(value.nDefaultValue, c.stored);
        EXPECT_EQ(value.eType, c.type);
        EXPECT_EQ(symbols.TargetBitrate(), c.value);
        EXPECT_EQ(symbols.UseCustomBitrate(), c.type == TDefaultValueType::dvtUserBaud);
    }
}

TEST(SymbolsObject, TargetBitrateSkipsEntriesWithoutAType) {
    // Two default values let the test move the bitrate slot away from index 0.
    TSymbolsObject symbols(3, 4, 2, 8);
    symbols.DefaultValue(0).eType = TDefaultValueType::dvtNone;
    symbols.DefaultValue(1) = {112, 216, 0x1234, TDefaultValueType::dvtUserBaud};
    EXPECT_EQ(symbols.TargetBitrate(), 0x1234);

    // The setter writes into the first entry that has a type, so slot 0 keeps dvtNone and slot 1
    // gets 227, the code of 0x031C (230, 229, 228, 227 for the first four values).
    symbols.SetTargetBitrate(0x031C);
    EXPECT_EQ(symbols.DefaultValue(0).eType, TDefaultValueType::dvtNone);
    EXPECT_EQ(symbols.DefaultValue(1).bIONo, 227);
    EXPECT_EQ(symbols.TargetBitrate(), 0x031C);

    symbols.DefaultValue(1).eType = TDefaultValueType::dvtNone;
    symbols.SetTargetBitrate(0x0014); // nowhere to store it
    EXPECT_EQ(symbols.TargetBitrate(), 0);
}

TEST(BitrateCodes, TableRoundTripsAndRejectsOtherValues) {
    const uint16_t standard[] = {0x0014, 0x001C, 0x011C, 0x031C, 0x432F, 0xC34E,
                                 0x4B14, 0x472F, 0x1414, 0x1D14, 0x532F, 0x672F};
    // Codes count down from 230 in table order, so 0x672F, the twelfth value, gets 219. A value
    // outside the table gives code 0, and a code outside 219..230 gives 0.
    uint8_t code = 230;
    for (uint16_t value : standard) {
        EXPECT_TRUE(config::IsStandardBitrate(value));
        EXPECT_EQ(config::BitrateToCode(value), code);
        EXPECT_EQ(config::CodeToBitrate(code), value);
        --code;
    }
    EXPECT_FALSE(config::IsStandardBitrate(0x7F7F));
    EXPECT_EQ(config::BitrateToCode(0x7F7F), 0);
    EXPECT_EQ(config::CodeToBitrate(218), 0);
    EXPECT_EQ(config::CodeToBitrate(231), 0);
    EXPECT_EQ(config::CodeToBitrate(216), 0);
}

} // namespace
