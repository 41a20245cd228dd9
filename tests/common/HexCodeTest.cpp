// Bus-timing codes as the CAN page, the bit-rate page and calvo-cli read them.

#include "common/HexCode.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

using common::HexCodeError;

// Leading zeros are allowed as long as the value fits, so "0000014" reads as 0x0014. A value above
// 0xFFFF is OutOfRange, while an empty text, a bare mark, a sign, an inner space or a non-ASCII
// digit is NotHex.
TEST(HexCode, ReadsHexWithOrWithoutMarksAndRefusesWhatIsNoCode) {
    const struct {
        const char* text;
        HexCodeError error;
        uint16_t code;
    } cases[] = {
        {"001C", HexCodeError::None, 0x001C},
        {"1C", HexCodeError::None, 0x001C},
        {"0x001C", HexCodeError::None, 0x001C},
        {"0X1c", HexCodeError::None, 0x001C},
        {"$011C", HexCodeError::None, 0x011C},
        {" 7f7f ", HexCodeError::None, 0x7F7F},
        {"FFFF", HexCodeError::None, 0xFFFF},
        {"0", HexCodeError::None, 0},
        {"0000014", HexCodeError::None, 0x0014},
        // Five digits are no 16-bit code, not its low 16 bits.
        {"10014", HexCodeError::OutOfRange, 0},
        {"0x10000", HexCodeError::OutOfRange, 0},
        {"FFFFFFFF0014", HexCodeError::OutOfRange, 0},
        {"", HexCodeError::NotHex, 0},
        {"0x", HexCodeError::NotHex, 0},
        {"$", HexCodeError::NotHex, 0},
        {"12G4", HexCodeError::NotHex, 0},
        {"-1C", HexCodeError::NotHex, 0},
        {"1C h", HexCodeError::NotHex, 0},
        {"\xef\xbc\x91", HexCodeError::NotHex, 0}, // a full-width digit one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint16_t code = 0xABCD;
        EXPECT_EQ(common::ParseHexCode16(QString::fromUtf8(c.text), code), c.error);
        EXPECT_EQ(code, c.error == HexCodeError::None ? c.code : 0xABCD);
    }
}

} // namespace
