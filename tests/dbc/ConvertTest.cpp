// Number texts as DBC files hold them, against the standard conversion.

#include "dbc/Convert.h"

#include <charconv>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace dbc;

TEST(DbcConvert, FloatTextsConvertAsTheStandardConversionRoundsThem) {
    // Short decimals take a quicker way than long ones or exponents: both
    // must give the same bits.
    const char* const texts[] = {"0",
                                 "-0",
                                 "-0.0",
                                 "1",
                                 "0.1",
                                 "0.5",
                                 ".5",
                                 "5.",
                                 "-81.92",
                                 "204.7",
                                 "0.000000000000001",
                                 "123456789012345",
                                 "12345678901234.5",
                                 "0.30000000000000",
                                 "9007199254740993",
                                 "1234567890123456.7",
                                 "0.1000000000000000055511151231257827",
                                 "1e3",
                                 "2.5E-3",
                                 "+7.25"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string plain = text;
        // The reference drops a leading sign, parses with std::from_chars and negates afterwards,
        // so "-0" and "-0.0" are expected as negative zero.
        const bool negative = plain[0] == '-';
        if (plain[0] == '+' || negative)
            plain.erase(0, 1);
        if (plain[0] == '.')
            plain.insert(0, "0");
        double want = 0;
        std::from_chars(plain.data(), plain.data() + plain.size(), want);
        if (negative)
            want = -want;
        // got starts at 1, so a conversion of "0" that reports success without writing the result
        // would fail the bit comparison.
        double got = 1;
        ASSERT_TRUE(TryTextToFloat(text, '.', got));
        // memcmp compares the bit patterns, which tells 0 from −0; EXPECT_EQ on doubles would
        // treat them as equal.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " vs " << want;
    }
}

TEST(DbcConvert, FloatTextsThatAreNoNumbers) {
    for (const char* text : {"", "-", ".", "1e", "1.2.3", "1,5", "0x10", "1 "}) {
        SCOPED_TRACE(text);
        // Each failed text must leave v at 42, so a refused conversion never writes a partial
        // result.
        double v = 42;
        EXPECT_FALSE(TryTextToFloat(text, '.', v));
        EXPECT_EQ(v, 42);
    }
    double v = 0;
    // With ',' as the separator "1,5" becomes 1.5, though the same text fails with '.'.
    ASSERT_TRUE(TryTextToFloat("1,5", ',', v));
    EXPECT_EQ(v, 1.5);
}
