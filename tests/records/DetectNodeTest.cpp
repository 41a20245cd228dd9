/*
 * Checks how TDetectNode turns text into its integer target id, module number and node type, and
 * how it formats them back. Unset fields read as -1, writes accept decimal, "$" hex and "0x" hex,
 * and an empty write keeps the old value.
 */
#include "records/DetectNode.h"

#include <gtest/gtest.h>

namespace {

TEST(DetectNode, UnsetNodeReadsAsMinusOne) {
    TDetectNode node;
    EXPECT_EQ(node.ModulNOInt(), -1);
    EXPECT_EQ(node.TargetIDInt(), -1);
    // An unset target id of -1 reads in its 32-bit hex form, while the module number reads as
    // plain decimal.
    EXPECT_EQ(node.TargetID(), "0xFFFFFFFF");
    EXPECT_EQ(node.ModulNO(), "-1");
    EXPECT_EQ(node.NodeTyp(), "$00");
    EXPECT_FALSE(node.Target());
    EXPECT_EQ(node.CountOfConfig(), 0);
}

TEST(DetectNode, TextWritesConvertDecimalAndHex) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Text that does not parse whole, such as "12abc", "$", "--1" or a value past 32 bits, gives
    // 0. "0xFFFFFFFF" wraps to -1, and a leading space is accepted.
    const Case cases[] = {
        {"1", 1},           {"$18", 24},        {"0x0601", 0x601}, {"0X1f", 31},
        {"<None>", 0},      {"-7", -7},         {"12abc", 0},      {"$", 0},
        {"99999999999", 0}, {"0xFFFFFFFF", -1}, {" 5", 5},         {"--1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDetectNode node;
        node.SetTargetID(c.text);
        EXPECT_EQ(node.TargetIDInt(), c.value);
        node.SetModulNO(c.text);
        EXPECT_EQ(node.ModulNOInt(), c.value);
        node.SetNodeTyp(c.text);
        EXPECT_EQ(node.NodeTypAsInt(), c.value);
    }
}

TEST(DetectNode, EmptyTextChangesNothingAndReadsAreFormatted) {
    TDetectNode node;
    node.SetTargetID("0x0601");
    node.SetNodeTyp("$18");
    node.SetModulNO("1");
    node.SetTargetID("");
    node.SetNodeTyp("");
    node.SetModulNO("");
    EXPECT_EQ(node.TargetID(), "0x0601");
    EXPECT_EQ(node.NodeTyp(), "$18");
    EXPECT_EQ(node.ModulNO(), "1");
    node.SetTargetID("0x12345");
    EXPECT_EQ(node.TargetID(), "0x12345");
}

} // namespace
