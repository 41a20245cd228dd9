// Case folding of names: ASCII letters only, the same in every locale.

#include "common/AsciiCase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AsciiCase, FoldsLettersOnly) {
    EXPECT_EQ(common::AsciiLower(std::string("TARVO_Usb2 @[`{")), "tarvo_usb2 @[`{");
    // Bytes of other characters stay as they are (UTF-8 of "Ä").
    EXPECT_EQ(common::AsciiLower(std::string("\xC3\x84")), "\xC3\x84");
    EXPECT_TRUE(common::SameAsciiFolded(u'i', u'I'));
    EXPECT_TRUE(common::SameAsciiFolded(u'z', u'Z'));
    // Neighbours of the letters differ by the same bit but are no case pair.
    EXPECT_FALSE(common::SameAsciiFolded(u'@', u'`'));
    EXPECT_FALSE(common::SameAsciiFolded(u'[', u'{'));
    EXPECT_FALSE(common::SameAsciiFolded(u'\u00E4', u'\u00C4'));
    EXPECT_FALSE(common::SameAsciiFolded(u'\u0131', u'I')); // dotless i
}

} // namespace
