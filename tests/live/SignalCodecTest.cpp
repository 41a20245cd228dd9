// The shared signal codec: bits of each byte order and sign, scale and
// offset, and frames or layouts that can't carry a signal.

#include "live/SignalCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Bytes = std::array<uint8_t, 8>;

live::SignalLayout Layout(int bitPos, int length, bool isSigned, bool motorola) {
    live::SignalLayout layout;
    layout.nBitPos = bitPos;
    layout.nLength = length;
    layout.fSigned = isSigned;
    layout.fMotorola = motorola;
    return layout;
}

struct BitsCase {
    const char* name;
    live::SignalLayout layout;
    int64_t raw;
    Bytes bytes; // the signal's bits alone
};

class SignalBits : public ::testing::TestWithParam<BitsCase> {};

TEST_P(SignalBits, RawValueSitsWhereTheLayoutSays) {
    const BitsCase& c = GetParam();
    Bytes data{};
    live::InsertRaw(data.data(), c.layout, c.raw);
    EXPECT_EQ(data, c.bytes);
    EXPECT_EQ(live::ExtractRaw(c.bytes.data(), c.layout), c.raw);

    // Bits around the signal stay as they were.
    Bytes full;
    full.fill(0xFF);
    live::InsertRaw(full.data(), c.layout, c.raw);
    Bytes around;
    around.fill(0xFF);
    live::InsertRaw(around.data(), c.layout, 0);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(full[i], static_cast<uint8_t>(around[i] | c.bytes[i])) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SignalBits,
    ::testing::Values(
        BitsCase{"IntelSigned16", Layout(16, 16, true, false), -2, {0, 0, 0xFE, 0xFF, 0, 0, 0, 0}},
        BitsCase{"IntelUnsigned12AcrossBytes",
                 Layout(4, 12, false, false),
                 0xABC,
                 {0xC0, 0xAB, 0, 0, 0, 0, 0, 0}},
        // Motorola: most significant bit at bit 7 of byte 0, on into byte 1.
        BitsCase{"MotorolaUnsigned16",
                 Layout(7, 16, false, true),
                 0x1234,
                 {0x12, 0x34, 0, 0, 0, 0, 0, 0}},
        BitsCase{"MotorolaSigned16FromByte6",
                 Layout(55, 16, true, true),
                 -300,
                 {0, 0, 0, 0, 0, 0, 0xFE, 0xD4}},
        // Starting mid-byte: bits 3..0 of byte 1, then bits 7..0 of byte 2.
        BitsCase{"MotorolaSigned12MidByte",
                 Layout(11, 12, true, true),
                 -1,
                 {0, 0x0F, 0xFF, 0, 0, 0, 0, 0}},
        BitsCase{"IntelUnsigned64",
                 Layout(0, 64, false, false),
                 -1,
                 {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        BitsCase{"IntelOneBit", Layout(63, 1, false, false), 1, {0, 0, 0, 0, 0, 0, 0, 0x80}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignalCodec, ScaleOffsetRoundingAndClamping) {
    live::SignalLayout layout = Layout(0, 16, true, false);
    layout.dScale = 0.1;
    layout.dOffset = -40;
    uint8_t data[8] = {};
    EXPECT_NEAR(live::EncodeSignal(data, layout, 21.34), 21.3, 1e-9);
    EXPECT_EQ(live::ExtractRaw(data, layout), 613);
    double value = 0;
    ASSERT_TRUE(live::DecodeSignal(data, 8, layout, value));
    EXPECT_NEAR(value, 21.3, 1e-9);

    // Outside what 16 signed bits carry: the nearest end.
    EXPECT_NEAR(live::EncodeSignal(data, layout, 1e6), 32767 * 0.1 - 40, 1e-9);
    EXPECT_NEAR(live::EncodeSignal(data, layout, -1e6), -32768 * 0.1 - 40, 1e-9);
    layout.fSigned = false;
    EXPECT_EQ(live::EncodeSignal(data, layout, -100), -40);
    // A negative scale turns the raw value around.
    layout.fSigned = true;
    layout.dScale = -0.5;
    layout.dOffset = 0;
    EXPECT_EQ(live::EncodeSignal(data, layout, 10), 10);
    EXPECT_EQ(live::ExtractRaw(data, layout), -20);
}

TEST(SignalCodec, RefusesWhatAFrameOrLayoutCannotCarry) {
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double value = 0;
    // The signal ends in byte 3: a frame of 3 bytes lacks it, 4 bytes carry it.
    EXPECT_FALSE(live::DecodeSignal(data, 3, Layout(16, 16, true, false), value));
    EXPECT_TRUE(live::DecodeSignal(data, 4, Layout(16, 16, true, false), value));
    EXPECT_FALSE(live::DecodeSignal(data, 1, Layout(7, 16, true, true), value));
    EXPECT_TRUE(live::DecodeSignal(data, 2, Layout(7, 16, true, true), value));

    EXPECT_FALSE(Layout(56, 16, true, false).Valid()); // runs past byte 7
    EXPECT_FALSE(Layout(63, 16, true, true).Valid());  // runs past byte 7 the other way
    EXPECT_FALSE(Layout(-1, 16, true, false).Valid());
    EXPECT_FALSE(Layout(0, 0, true, false).Valid());
    EXPECT_FALSE(Layout(0, 65, true, false).Valid());
    EXPECT_FALSE(live::DecodeSignal(data, 8, Layout(56, 16, true, false), value));
}

} // namespace
