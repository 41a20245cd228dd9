/*
 * Tests how TSymbolsObject turns its symbols, variables, function-block values and header into a
 * TSendConfig of service records, and how it hands that configuration to a transmission callback.
 * The fixture wires one symbols object to one sendConfig and records each hand-off. Send puts a
 * module number and target id on a TDetectNode and calls SendConfig. Most tests then read the
 * built records back through Records and RecordOf and compare raw bytes. Other tests spoil one
 * value and expect common::ERangeError with nothing handed off, or call
 * config::CheckConfigurationValues directly to see which values fit and how a refusal is worded.
 */
#include "common/CheckedNarrow.h"
#include "config/SymbolsObject.h"
#include "config/ValueCheck.h"
#include "records/DetectNode.h"
#include "records/TransmitRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies only the first RecordSize bytes of the record's data, so the expected byte lists give
// each record's exact length and nothing beyond it.
Bytes RecordBytes(const TSendServiceRecord& record) {
    return Bytes(record.RecordData().begin(), record.RecordData().begin() + record.RecordSize());
}

// Takes head by value so it can append to that copy and return it; nested calls build an expected
// record from fixed bytes and padded text fields.
Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A text field: the characters, then zeros up to size bytes.
Bytes Field(const char* text, size_t size) {
    Bytes field(size, 0);
    // The loop stops at the text's terminating zero or at size, whichever comes first.
    // Field("abc", 5) gives a, b, c, 0, 0, and a text longer than size fills every byte with no
    // zero left.
    for (size_t i = 0; text[i] && i < size; ++i)
        field[i] = static_cast<uint8_t>(text[i]);
    return field;
}

// A configuration object wired to a sendConfig whose hand-off is recorded.
class SendConfigTest : public ::testing::Test {
  protected:
    // Installs the callback once per test, so every SendConfig on this object reaches it. The
    // callback keeps the handed pointer and the last count, and returns true each time.
    SendConfigTest() {
        symbols.SetTransmission(&sendConfig, [this](TSendConfig& config, int32_t count) {
            handedOff.push_back(&config);
            handedOffCount = count;
            return true;
        });
    }

    // The same node is reused by every call in a test. The target id is 24 * 64 plus the module
    // number, so module 5 gives 1536 + 5 = 1541, which the hand-off test reads back from
    // sendConfig.
    void Send(int moduleNo = 1) {
        node.SetModulNO(QString::number(moduleNo));
        node.SetTargetID(QString::number(24 * 64 + moduleNo));
        symbols.SendConfig(&node);
    }

    // Flattens all services in order into one list, so an index counts records across service
    // boundaries; the layout test relies on this when it walks its expected entries.
    std::vector<const TSendServiceRecord*> Records() const {
        std::vector<const TSendServiceRecord*> records;
        for (int32_t s = 0; s < sendConfig.ServiceCount(); ++s)
            for (int32_t r = 0; r < sendConfig.Service(s)->RecordCount(); ++r)
                records.push_back(sendConfig.Service(s)->Record(r));
        return records;
    }

    // The first record of the given service number and index among them.
    const TSendServiceRecord& RecordOf(uint8_t service, size_t index = 0) const {
        // seen++ == index compares before incrementing, and only records of the wanted service
        // reach it, so index 0 is the first such record. When fewer exist, out_of_range is thrown
        // and gtest reports it as a failure of the test.
        size_t seen = 0;
        for (const auto* record : Records())
            if (record->ServiceNo() == service && seen++ == index)
                return *record;
        throw std::out_of_range("no such record");
    }

    // Three symbols with four variables each, one default value and eight function-block values,
    // as the index checks in the other test file confirm for these counts.
    TSymbolsObject symbols{3, 4, 1, 8};
    TSendConfig sendConfig;
    TDetectNode node;
    // One entry is pushed per hand-off, so its size tells how many times the object sent;
    // handedOffCount keeps only the last count passed.
    std::vector<TSendConfig*> handedOff;
    int32_t handedOffCount = 0;
};

TEST_F(SendConfigTest, DefaultConfigurationGivesSevenServicesInTransmissionOrder) {
    Send(2);

    ASSERT_EQ(sendConfig.ServiceCount(), 7);
    // Three symbols give three records of the third service, 3 × 4 variables give twelve of the
    // fourth, and eight function-block values give eight of the sixth, for 1 + 1 + 3 + 12 + 1 + 8
    // + 1 = 27 in all.
    const int32_t recordsPerService[] = {1, 1, 3, 12, 1, 8, 1};
    for (int32_t s = 0; s < 7; ++s) {
        EXPECT_EQ(sendConfig.Service(s)->RecordCount(), recordsPerService[s]) << "service " << s;
        EXPECT_EQ(sendConfig.Service(s)->NodeType(), 24);
    }
    EXPECT_EQ(sendConfig.AllRecordCounts(), 27);

    struct Expected {
        uint8_t service;
        int32_t size;
        int count;
    };
    // Each entry stands for count consecutive records with one service number and size. The counts
    // repeat recordsPerService, and 0xF0 records open and close the list.
    const Expected layout[] = {{0xF0, 2, 1}, {127, 142, 1}, {1, 34, 3},  {2, 54, 12},
                               {4, 7, 1},    {7, 36, 8},    {0xF0, 2, 1}};
    const auto records = Records();
    size_t at = 0;
    for (const Expected& e : layout)
        for (int i = 0; i < e.count; ++i, ++at) {
            EXPECT_EQ(records[at]->ServiceNo(), e.service) << "record " << at;
            EXPECT_EQ(records[at]->RecordSize(), e.size) << "record " << at;
            // The records are not marked sent even though the callback already ran, because this
            // callback never touches them.
            EXPECT_FALSE(records[at]->Sended());
        }

    EXPECT_EQ(records.front()->Info(), "Clear configuration");
    EXPECT_EQ(records[1]->Info(), "Configuration info");
    EXPECT_EQ(records[2]->Info(), "Record 1");
    EXPECT_EQ(records[4]->Info(), "Record 3");
    EXPECT_EQ(records[5]->Info(), "Record 1"); // variables count through all symbols
    EXPECT_EQ(records[16]->Info(), "Record 12");
    EXPECT_EQ(records[25]->Info(), "Record 8");
    EXPECT_EQ(records.back()->Info(), "End configuration");
    // The opening and closing records share service 0xF0 and differ only in their second byte.
    EXPECT_EQ(RecordBytes(*records.front()), (Bytes{0xF0, 0x01}));
    EXPECT_EQ(RecordBytes(*records.back()), (Bytes{0xF0, 0x02}));
}

TEST_F(SendConfigTest, HandsTheBuiltConfigurationToTheSenderAndMarksTheTarget) {
    Send(5);
    ASSERT_EQ(handedOff.size(), 1u);
    EXPECT_EQ(handedOff[0], &sendConfig);
    // Each hand-off is expected to pass a count of 1, no matter which module is the target.
    EXPECT_EQ(handedOffCount, 1);
    EXPECT_EQ(sendConfig.TargetID(), 24 * 64 + 5);
    EXPECT_EQ(sendConfig.ModulNO(), 5);
    // The module number doubles as the configuration number, both on the sent configuration and in
    // the symbols object's own header.
    EXPECT_EQ(sendConfig.ConfigNo(), 5);
    EXPECT_EQ(symbols.ConfigInfo().wConfigNo, 5);
    // A successful send marks the node as the target and raises its configuration count.
    EXPECT_TRUE(node.Target());
    EXPECT_EQ(node.CountOfConfig(), 1);
}

TEST_F(SendConfigTest, WithoutATargetNothingIsBuiltOrSent) {
    Send(1);
    // A null target after a good send is expected to empty sendConfig without a second hand-off,
    // so the earlier configuration does not survive the refused call.
    symbols.SendConfig(nullptr);
    EXPECT_EQ(sendConfig.ServiceCount(), 0);
    EXPECT_EQ(handedOff.size(), 1u);
}

TEST_F(SendConfigTest, ShortFormRecordsAreByteExact) {
    // Fixed header values make the info record's bytes predictable for the slices checked below.
    symbols.ConfigInfo().wFileYear = 2014;
    symbols.ConfigInfo().bFileMonth = 7;
    symbols.ConfigInfo().bFileDay = 31;
    symbols.ConfigInfo().sFileName = "a.dbc";
    Send(3);

    EXPECT_EQ(
        RecordBytes(RecordOf(1)),
        Concat({0x01, 0x01, 0x01, 0x00, 0x01, 0x2C, 0x01, 0x01, 0x00}, Field("Temperature1", 25)));
    EXPECT_EQ(RecordBytes(RecordOf(4)), (Bytes{0x04, 0x70, 0xE5, 0x00, 0x00, 0x00, 0x01}));

    // Variable 2B: I/O 0x91/3, scale 1.0, offset 0, 16 bits at byte 6 bit 0,
    // signed Intel, message 0x100.
    EXPECT_EQ(RecordBytes(RecordOf(2, 3)),
              Concat(Concat({0x02, 0x91, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
                             0x06, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00},
                            Concat(Field("Temperature2B", 25), Field("", 9))),
                     {0x01}));

    EXPECT_EQ(RecordBytes(RecordOf(7, 2)),
              (Bytes{0x07, 0x00, 0x60, 0x91, 0x02, 0xF0, 0x00, 0x00, 0x3E, 0x00, 0x64, 0x00,
                     0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xF4, 0x01}));

    // The info record is compared in slices: a 19-byte head, then 41-byte zero-padded text fields
    // at offsets 19, 60 and 101.
    const Bytes info = RecordBytes(RecordOf(127));
    // Byte 4 holds the year within its century, so 2014 is sent as 14, as the year test also
    // shows.
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 19),
              (Bytes{127, 3, 1, 0, 14, 7, 31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(info.begin() + 19, info.begin() + 60), Field("a.dbc", 41));
    EXPECT_EQ(Bytes(info.begin() + 60, info.begin() + 101),
              Field("Configured with TARVO-RAVIK TC", 41));
    EXPECT_EQ(Bytes(info.begin() + 101, info.end()), Field("Config1", 41));
}

TEST_F(SendConfigTest, LongFormAddsElementIdsAndDlc) {
    symbols.SetMustSendAsExtended(true);
    Send(1);

    // In short form the same records measure 34 and 54 bytes, so the long form adds 7 bytes per
    // symbol and 4 per variable.
    EXPECT_EQ(RecordOf(1).RecordSize(), 41);
    EXPECT_EQ(RecordOf(2).RecordSize(), 58);
    EXPECT_EQ(RecordBytes(RecordOf(1, 1)), Concat({0x01, 0x01, 0x00, 0x00, 0x01, 0x01, 0x08, 0x01,
                                                   0x2C, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x40},
                                                  Field("Temperature2", 25)));
    // Index 5 in service 2 is symbol 1 × 4 variables + variable 1.
    const Bytes variable = RecordBytes(RecordOf(2, 5)); // symbol 1, variable 1
    EXPECT_EQ(Bytes(variable.begin() + 17, variable.begin() + 23),
              (Bytes{0x00, 0x00, 0x01, 0x01, 0xFF, 0xC1}));
    EXPECT_EQ(Bytes(variable.begin() + 23, variable.begin() + 48), Field("Temperature3B", 25));
}

TEST_F(SendConfigTest, CanIdentifierFieldFollowsFormAndExtendedFlag) {
    struct Case {
        bool longForm;
        bool extended;
        int32_t id;
        Bytes field;
    };
    const Case cases[] = {
        {true, true, 0x100, {0x80, 0x00, 0x01, 0x00}},
        {true, false, 0x100, {0x00, 0x00, 0x01, 0x00}},
        {false, false, 0x100, {0x01, 0x00}},
        {false, true, 0x1FFFFFFF, {0x9F, 0xFF, 0xFF, 0xFF}},
        {false, false, 0x7FF, {0x07, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "long " << c.longForm << " ext " << c.extended);
        symbols.SetMustSendAsExtended(c.longForm);
        symbols.Symbol(0).fExtended = c.extended;
        symbols.Symbol(0).nCanID = c.id;
        Send(1);
        const Bytes symbol = RecordBytes(RecordOf(1));
        EXPECT_EQ(Bytes(symbol.begin() + 2, symbol.begin() + 2 + c.field.size()), c.field);
        // Symbol size is a fixed part plus the identifier field, e.g. short standard 32 + 2 = 34
        // and long 37 + 4 = 41, matching the sizes the other tests expect.
        EXPECT_EQ(symbol.size(), (c.longForm ? 37u : 32u) + c.field.size());
        const Bytes variable = RecordBytes(RecordOf(2));
        // Each variable record repeats its symbol's identifier field, starting at offset 17.
        EXPECT_EQ(Bytes(variable.begin() + 17, variable.begin() + 17 + c.field.size()), c.field);
    }
}

TEST_F(SendConfigTest, ScaleAndOffsetRoundHalvesToEven) {
    struct Case {
        double scale;
        double offset;
        Bytes scaleBytes;
        Bytes offsetBytes;
    };
    // Scale is sent as value × 65536 in four bytes, and offset as a whole number, both with ties
    // rounded to the even neighbour. For example 0.1 × 65536 = 6553.6 gives 6554 = 0x199A, 1.5 /
    // 65536 gives 2, 2.5 gives 2, 3.5 gives 4 and −2.5 gives −2.
    const Case cases[] = {
        {0.1, 2.5, {0x00, 0x00, 0x19, 0x9A}, {0x00, 0x00, 0x00, 0x02}},
        {-1.0, 3.5, {0xFF, 0xFF, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x04}},
        {0.5 / 65536.0, -2.5, {0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFE}},
        {1.5 / 65536.0, -273.15, {0x00, 0x00, 0x00, 0x02}, {0xFF, 0xFF, 0xFE, 0xEF}},
        {-0.03125, 2147483647.0, {0xFF, 0xFF, 0xF8, 0x00}, {0x7F, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.offset);
        symbols.Variable(0, 0).dScale = c.scale;
        symbols.Variable(0, 0).dOffset = c.offset;
        Send(1);
        const Bytes variable = RecordBytes(RecordOf(2));
        EXPECT_EQ(Bytes(variable.begin() + 3, variable.begin() + 7), c.scaleBytes);
        EXPECT_EQ(Bytes(variable.begin() + 7, variable.begin() + 11), c.offsetBytes);
    }
}

TEST_F(SendConfigTest, BitIndexDependsOnByteOrder) {
    struct Case {
        int32_t start;
        int32_t format;
        uint8_t byteIndex;
        uint8_t bitIndex;
    };
    // Byte index is start / 8. Format 0 (Intel) keeps bit start % 8, while format 1, the Motorola
    // form used below, sends 7 − start % 8. So start 15 gives bit 7 or bit 0, and start 56 in
    // format 1 gives byte 7 bit 7.
    const Case cases[] = {
        {15, 1, 1, 0}, {15, 0, 1, 7}, {0, 1, 0, 7}, {63, 0, 7, 7}, {56, 1, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " format " << c.format);
        symbols.Variable(0, 0).nStart = c.start;
        symbols.Variable(0, 0).nLength = 1; // fits wherever it starts
        symbols.Variable(0, 0).nDataFormat = c.format;
        Send(1);
        const Bytes variable = RecordBytes(RecordOf(2));
        EXPECT_EQ(variable[12], c.byteIndex);
        EXPECT_EQ(variable[13], c.bitIndex);
        EXPECT_EQ(variable[15], c.format);
    }
}

TEST_F(SendConfigTest, LongTextsAreCutToTheirFields) {
    symbols.Symbol(0).sName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"; // 30 characters
    symbols.Variable(0, 0).sName = "abcdefghijklmnopqrstuvwxyz";
    symbols.Variable(0, 0).sUnit = QString::fromUtf8("degC\u00B0 and more");
    symbols.ConfigInfo().sRemark = QString(50, 'r');
    Send(1);

    const Bytes symbol = RecordBytes(RecordOf(1));
    // The 30-character name keeps 24 characters and a closing zero in its 25-byte field.
    EXPECT_EQ(Bytes(symbol.begin() + 9, symbol.end()), Field("ABCDEFGHIJKLMNOPQRSTUVWX", 25));
    const Bytes variable = RecordBytes(RecordOf(2));
    EXPECT_EQ(Bytes(variable.begin() + 19, variable.begin() + 44),
              Field("abcdefghijklmnopqrstuvwx", 25));
    // The degree sign takes a single byte here, and the unit keeps eight bytes plus a zero in its
    // 9-byte field.
    EXPECT_EQ(Bytes(variable.begin() + 44, variable.begin() + 53),
              (Bytes{'d', 'e', 'g', 'C', 0xB0, ' ', 'a', 'n', 0}));
    const Bytes info = RecordBytes(RecordOf(127));
    EXPECT_EQ(Bytes(info.begin() + 60, info.begin() + 101), Bytes(41, 'r')); // no zero left
    // The next field starts right after the remark with the 'C' of the configuration name, so the
    // remark's 41 bytes did not run into it.
    EXPECT_EQ(info[101], 'C');
}

TEST_F(SendConfigTest, YearIsSentWithinItsCentury) {
    // Four-digit years give their last two digits, while the other rows fix what shorter and
    // longer years are expected to give.
    const std::pair<uint16_t, uint8_t> cases[] = {{2014, 14}, {2009, 9}, {1999, 99},
                                                  {2100, 0},  {999, 0},  {12345, 34}};
    for (const auto& [year, expected] : cases) {
        symbols.ConfigInfo().wFileYear = year;
        Send(1);
        EXPECT_EQ(RecordBytes(RecordOf(127))[4], expected) << year;
    }
}

TEST_F(SendConfigTest, SymbolIsSentDisabledWhenAllItsChannelsAreOff) {
    for (int j = 0; j < 4; ++j)
        symbols.Variable(1, j).fEnabled = false;
    symbols.Variable(0, 2).fEnabled = false;
    symbols.Symbol(2).fEnabled = false; // derived again from its channels
    Send(1);

    // Byte 7 of a symbol record is its enabled flag. Symbol 1, with all four channels off, sends
    // 0, while symbol 2, switched off by hand with its channels on, sends 1 again.
    EXPECT_EQ(RecordBytes(RecordOf(1, 0))[7], 1);
    EXPECT_EQ(RecordBytes(RecordOf(1, 1))[7], 0);
    EXPECT_EQ(RecordBytes(RecordOf(1, 2))[7], 1);
    // The object also writes the derived flag back into the symbol, not only into the record.
    EXPECT_FALSE(symbols.Symbol(1).fEnabled);
    // The last byte of a variable record is its enabled flag. Index 2 is symbol 0 variable 2,
    // index 4 is symbol 1 variable 0 and index 8 is symbol 2 variable 0.
    EXPECT_EQ(RecordBytes(RecordOf(2, 2)).back(), 0);
    EXPECT_EQ(RecordBytes(RecordOf(2, 4)).back(), 0);
    EXPECT_EQ(RecordBytes(RecordOf(2, 8)).back(), 1);
}

TEST_F(SendConfigTest, TimeoutReplacesCycleTimeForNonSensors) {
    symbols.Symbol(0).bIsSensor = 0;
    symbols.Symbol(0).nTimeout = 1000;
    symbols.Symbol(0).nPeriod = 70000; // not transmitted, so not checked
    Send(1);
    const Bytes symbol = RecordBytes(RecordOf(1));
    // For a symbol that is not a sensor, offsets 4 and 5 hold the time-out of 1000 (0x03E8), most
    // significant byte first.
    EXPECT_EQ(symbol[4], 0x03);
    EXPECT_EQ(symbol[5], 0xE8);
    EXPECT_EQ(symbol[6], 0);
}

TEST_F(SendConfigTest, FunctionBlocksAndServicesFollowTheModuleDescription) {
    TSymbolsObject noBlocks(3, 4, 1, 0);
    TSendConfig config;
    // Even with a null callback the configuration is still built into config, which the assertions
    // read.
    noBlocks.SetTransmission(&config, nullptr);
    TDetectNode target;
    target.SetModulNO("1");
    noBlocks.SendConfig(&target);
    // The empty function-block service is dropped again.
    ASSERT_EQ(config.ServiceCount(), 6);
    EXPECT_EQ(config.Service(4)->Record(0)->ServiceNo(), 4);
    EXPECT_EQ(config.Service(5)->Record(0)->ServiceNo(), 0xF0);
}

TEST_F(SendConfigTest, UntransmittableValuesRaiseAndNothingIsSent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<const char*, std::function<void(TSymbolsObject&)>>> cases = {
        {"negative identifier", [](TSymbolsObject& s) { s.Symbol(1).nCanID = -1; }},
        {"standard identifier 2048", [](TSymbolsObject& s) { s.Symbol(1).nCanID = 2048; }},
        {"29-bit identifier above 0x1FFFFFFF",
         [](TSymbolsObject& s) {
             // Setting the extended flag first shows that the 29-bit limit is checked too, not
             // only the 11-bit one.
             s.Symbol(1).fExtended = true;
             s.Symbol(1).nCanID = 0x20000000;
         }},
        {"data length 9", [](TSymbolsObject& s) { s.Symbol(0).nDLC = 9; }},
        {"length 0", [](TSymbolsObject& s) { s.Variable(0, 2).nLength = 0; }},
        {"length 65", [](TSymbolsObject& s) { s.Variable(0, 2).nLength = 65; }},
        {"start bit 9999", [](TSymbolsObject& s) { s.Variable(1, 1).nStart = 9999; }},
        {"start bit -1", [](TSymbolsObject& s) { s.Variable(1, 1).nStart = -1; }},
        {"Intel signal past bit 63", [](TSymbolsObject& s) { s.Variable(2, 3).nStart = 49; }},
        {"Motorola signal past the last byte",
         [](TSymbolsObject& s) {
             s.Variable(2, 3).nDataFormat = 1;
             s.Variable(2, 3).nStart = 56; // 16 bits from the top bit of byte 7
         }},
        {"data type 2", [](TSymbolsObject& s) { s.Variable(0, 0).nDataType = 2; }},
        {"cycle time below 0", [](TSymbolsObject& s) { s.Symbol(0).nPeriod = -1; }},
        {"cycle time above 65535", [](TSymbolsObject& s) { s.Symbol(2).nPeriod = 65536; }},
        {"time-out above 65535",
         [](TSymbolsObject& s) {
             s.Symbol(2).bIsSensor = 2;
             s.Symbol(2).nTimeout = 70000;
         }},
        {"scale too large", [](TSymbolsObject& s) { s.Variable(0, 1).dScale = 32768.0; }},
        {"scale too small", [](TSymbolsObject& s) { s.Variable(0, 1).dScale = -32768.00001; }},
        {"scale not a number", [nan](TSymbolsObject& s) { s.Variable(2, 3).dScale = nan; }},
        {"offset too large", [](TSymbolsObject& s) { s.Variable(1, 0).dOffset = 2147483647.5; }},
        {"offset too small", [](TSymbolsObject& s) { s.Variable(1, 0).dOffset = -3e9; }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        // A fresh object, config and target for each case keeps one spoiled value from affecting
        // the next case.
        TSymbolsObject bad(3, 4, 1, 8);
        TSendConfig config;
        int sent = 0;
        // The callback only counts calls; the comparison is always true.
        bad.SetTransmission(&config, [&sent](TSendConfig&, int32_t) { return ++sent > 0; });
        spoil(bad);
        TDetectNode target;
        target.SetModulNO("1");
        // The checks run before any hand-off and before the target is marked, so a refused
        // configuration leaves both the counter and the node untouched.
        EXPECT_THROW(bad.SendConfig(&target), common::ERangeError);
        EXPECT_EQ(sent, 0);
        EXPECT_FALSE(target.Target());
    }
}

// A Motorola start is kept mirrored (position of the most significant bit
// counted from the top bit of byte 0): it fits as far as that position runs.
TEST_F(SendConfigTest, MotorolaSignalsFitTheDataByTheirStoredStart) {
    const struct {
        int32_t start;
        // Every row fits exactly when start + length ≤ 64. For example 56 + 8 = 64 fits, while 63
        // + 2 = 65 and 7 + 64 = 71 do not.
        int32_t length;
        bool fits;
    } cases[] = {
        {56, 8, true},   // byte 7 whole
        {0, 64, true},   // all eight bytes
        {48, 16, true},  // bytes 6 and 7
        {63, 1, true},   // bit 0 of byte 7
        {63, 2, false},  // from bit 0 of byte 7 on into a ninth byte
        {7, 64, false},  // from bit 0 of byte 0: seven bits too many
        {56, 16, false}, // byte 7 and a ninth
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
        TSymbolsObject s(3, 4, 1, 8);
        s.Variable(2, 3).nDataFormat = 1;
        s.Variable(2, 3).nStart = c.start;
        s.Variable(2, 3).nLength = c.length;
        // CheckConfigurationValues only reports: it returns one text per refused value and an
        // empty list when all fit, and it raises nothing. The second call runs only to print the
        // texts when a case fails.
        EXPECT_EQ(config::CheckConfigurationValues(s).isEmpty(), c.fits)
            << config::CheckConfigurationValues(s).join("; ").toStdString();
    }
}

// The refusal names where the value is and which field it is.
TEST_F(SendConfigTest, ARefusedValueNamesItsChannelAndField) {
    // A value of a single channel names that channel alone, while a message-level value such as
    // the identifier or cycle time also names the message.
    const std::vector<std::tuple<const char*, std::function<void(TSymbolsObject&)>, const char*>>
        cases = {
            {"start", [](TSymbolsObject& s) { s.Variable(0, 1).nStart = 9999; },
             "Channel 1B (\"Temperature1B\"): the start bit 9999 is outside 0..63."},
            {"length", [](TSymbolsObject& s) { s.Variable(2, 0).nLength = 0; },
             "Channel 1 (\"RefTemperature1\"): the length 0 is outside 1..64 bits."},
            {"identifier", [](TSymbolsObject& s) { s.Symbol(1).nCanID = 2048; },
             "Channel 3A (\"Temperature3A\"), message \"Temperature2\": the CAN identifier 0x800 "
             "does not fit a standard (11-bit) identifier (0..0x7FF)."},
            {"cycle time", [](TSymbolsObject& s) { s.Symbol(0).nPeriod = 2147483647; },
             "Channel 1A (\"Temperature1A\"), message \"Temperature1\": the cycle time 2147483647 "
             "ms is outside 0..65535 ms."},
        };
    for (const auto& [name, spoil, text] : cases) {
        SCOPED_TRACE(name);
        TSymbolsObject bad(3, 4, 1, 8);
        spoil(bad);
        // Each spoiled object yields exactly one text, so nothing else in the defaults is refused.
        EXPECT_EQ(config::CheckConfigurationValues(bad), QStringList{text});
    }
    // The untouched fixture object gives no text, so every refusal above comes from its spoiled
    // value.
    EXPECT_TRUE(config::CheckConfigurationValues(symbols).isEmpty());
}

TEST_F(SendConfigTest, ConfigurationNumberAbove255RaisesBeforeAnyRecord) {
    // The configuration number is checked before any record is built, so 256 leaves no records and
    // no hand-off, while 255 still goes through.
    EXPECT_THROW(Send(256), common::ERangeError);
    EXPECT_TRUE(handedOff.empty());
    EXPECT_EQ(sendConfig.AllRecordCounts(), 0);
    EXPECT_NO_THROW(Send(255));
    EXPECT_EQ(handedOff.size(), 1u);
}

} // namespace
