// The record table that the record builder writes with and the module
// simulator reads with: every field of every record, in every form.

#include "protocol/MURIXRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr MURIX_RECORD_FORM kForms[] = {MURIX_FORM_SHORT, MURIX_FORM_SHORT_WIDE_ID,
                                        MURIX_FORM_LONG};

// A value that fills a field of the width with bytes no other field gets.
uint32_t Pattern(unsigned field, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value = value << 8 | static_cast<uint32_t>((field * 16 + i + 1) & 0xFF);
    return value;
}

TEST(RecordTable, SizesOfEveryRecordInEveryForm) {
    // service -> short, short with a 29-bit id, long
    const std::map<int, std::array<size_t, 3>> sizes = {
        {MURIX_REC_CONTROL, {2, 2, 2}},       {MURIX_REC_CONFIG_INFO, {142, 142, 142}},
        {MURIX_REC_SYMBOL, {34, 36, 41}},     {MURIX_REC_VARIABLE, {54, 56, 58}},
        {MURIX_REC_DEFAULT_VALUE, {7, 7, 7}}, {MURIX_REC_FUNC_BLOCK, {36, 36, 36}},
    };
    size_t count = 0;
    const MURIX_RECORD_LAYOUT* layouts = MURIX_RecordLayouts(&count);
    ASSERT_EQ(count, sizes.size());
    for (size_t i = 0; i < count; ++i) {
        const MURIX_RECORD_LAYOUT& layout = layouts[i];
        SCOPED_TRACE(layout.sName);
        ASSERT_EQ(sizes.count(layout.bService), 1u);
        EXPECT_EQ(MURIX_RecordLayout(layout.bService), &layout);
        for (MURIX_RECORD_FORM form : kForms)
            EXPECT_EQ(MURIX_RecordSize(&layout, form), sizes.at(layout.bService)[form])
                << "form " << form;
    }
    EXPECT_EQ(MURIX_RecordLayout(3), nullptr);
}

// Encode every field with its own pattern, then decode every field: each
// reads back what was written, so no two fields share a byte and none is
// missed; together they cover the record exactly.
TEST(RecordTable, EveryFieldReadsBackWhatWasWritten) {
    size_t count = 0;
    const MURIX_RECORD_LAYOUT* layouts = MURIX_RecordLayouts(&count);
    for (size_t l = 0; l < count; ++l) {
        const MURIX_RECORD_LAYOUT* layout = &layouts[l];
        for (MURIX_RECORD_FORM form : kForms) {
            SCOPED_TRACE(std::string(layout->sName) + ", form " + std::to_string(form));
            std::array<uint8_t, 256> record;
            record.fill(0xEE);
            const size_t size = MURIX_RecordSize(layout, form);
            std::vector<bool> covered(size, false);
            for (unsigned f = 0; f < layout->bFieldCount; ++f) {
                const MURIX_FIELD& field = layout->pFields[f];
                size_t offset = 0, width = 0;
                if (!MURIX_FieldPlace(layout, form, f, &offset, &width)) {
                    EXPECT_EQ(field.aWidth[form], 0) << field.sName;
                    continue;
                }
                ASSERT_LE(offset + width, size) << field.sName;
                for (size_t b = offset; b < offset + width; ++b) {
                    EXPECT_FALSE(covered[b]) << field.sName << " overlaps at byte " << b;
                    covered[b] = true;
                }
                if (field.bType == MURIX_FIELD_NUMBER) {
                    ASSERT_LE(width, 4u) << field.sName;
                    EXPECT_TRUE(MURIX_PutNumber(record.data(), record.size(), layout, form, f,
                                                Pattern(f, width)));
                } else {
                    ASSERT_LE(field.bChars, width) << field.sName;
                    std::vector<uint8_t> text(width + 5);
                    for (size_t c = 0; c < text.size(); ++c)
                        text[c] = static_cast<uint8_t>('A' + (f + c) % 26);
                    EXPECT_TRUE(MURIX_PutText(record.data(), record.size(), layout, form, f,
                                              text.data(), text.size()));
                }
            }
            EXPECT_EQ(std::count(covered.begin(), covered.end(), false), 0);
            for (unsigned f = 0; f < layout->bFieldCount; ++f) {
                const MURIX_FIELD& field = layout->pFields[f];
                size_t offset = 0, width = 0;
                if (!MURIX_FieldPlace(layout, form, f, &offset, &width))
                    continue;
                if (field.bType == MURIX_FIELD_NUMBER) {
                    EXPECT_EQ(MURIX_GetNumber(record.data(), size, layout, form, f),
                              Pattern(f, width))
                        << field.sName;
                } else {
                    size_t length = 0;
                    const uint8_t* text =
                        MURIX_GetText(record.data(), size, layout, form, f, &length);
                    ASSERT_NE(text, nullptr) << field.sName;
                    ASSERT_EQ(length, field.bChars) << field.sName;
                    for (size_t c = 0; c < length; ++c)
                        EXPECT_EQ(text[c], 'A' + (f + c) % 26) << field.sName;
                }
            }
            // The table's size is the form a module picks for a record of that size.
            const int longPick = MURIX_RecordFormOfSize(layout, size, 1);
            const int shortPick = MURIX_RecordFormOfSize(layout, size, 0);
            if (form == MURIX_FORM_LONG)
                EXPECT_EQ(MURIX_RecordSize(layout, static_cast<MURIX_RECORD_FORM>(longPick)), size);
            else
                EXPECT_EQ(MURIX_RecordSize(layout, static_cast<MURIX_RECORD_FORM>(shortPick)),
                          size);
        }
    }
}

TEST(RecordTable, TextsAreCutToTheirFieldAndNumbersToTheirWidth) {
    const MURIX_RECORD_LAYOUT* symbol = MURIX_RecordLayout(MURIX_REC_SYMBOL);
    std::array<uint8_t, 256> record;
    record.fill(0xEE);
    const std::string name(30, 'N');
    ASSERT_TRUE(MURIX_PutText(record.data(), record.size(), symbol, MURIX_FORM_SHORT,
                              MURIX_SYM_NAME, reinterpret_cast<const uint8_t*>(name.data()),
                              name.size()));
    // Name at 9..33 in the short form: 24 characters and a zero.
    EXPECT_EQ(record[8], 0xEE);
    EXPECT_EQ(record[9 + 23], 'N');
    EXPECT_EQ(record[9 + 24], 0);
    EXPECT_EQ(record[9 + 25], 0xEE);

    ASSERT_TRUE(MURIX_PutNumber(record.data(), record.size(), symbol, MURIX_FORM_SHORT,
                                MURIX_SYM_CAN_ID, 0x12345678u));
    EXPECT_EQ(record[2], 0x56);
    EXPECT_EQ(record[3], 0x78);
    EXPECT_EQ(record[4], 0xEE);
    // The long form's DLC is left out of the short form, and a text is no number.
    EXPECT_TRUE(
        MURIX_PutNumber(record.data(), record.size(), symbol, MURIX_FORM_SHORT, MURIX_SYM_DLC, 8));
    EXPECT_FALSE(
        MURIX_PutNumber(record.data(), record.size(), symbol, MURIX_FORM_SHORT, MURIX_SYM_NAME, 1));
    // Nothing is written or read past the record.
    EXPECT_FALSE(MURIX_PutNumber(record.data(), 8, symbol, MURIX_FORM_SHORT, MURIX_SYM_RTR, 1));
    EXPECT_EQ(MURIX_GetNumber(record.data(), 3, symbol, MURIX_FORM_SHORT, MURIX_SYM_CAN_ID), 0u);
    size_t length = 0;
    EXPECT_EQ(MURIX_GetText(record.data(), 20, symbol, MURIX_FORM_SHORT, MURIX_SYM_NAME, &length),
              nullptr);
}

} // namespace
