/*
 * Tests c_decConverter in both directions: text to a 64-bit integer, from a literal such as 16#ff
 * or from digits with a separate base, and an integer to binary text. The tables pair each input
 * with the expected return code and result, and conversions that must be refused return 0.
 */
#include <ukit40/decconv.h>

#include <gtest/gtest.h>

using namespace ukit;

TEST(DecConverter, BasedLiterals) {
    struct Case {
        const char* text;
        int ok;
        int64_t value;
    } cases[] = {
        {"16#ff", 1, 255},
        {"16#FF", 1, 255},
        {"  2#1010 ", 1, 10},
        {"8#777", 1, 511},
        {"10#42", 1, 42},
        {"10#abc", 1, 0},
        {"16#FFFFFFFFFFFFFFFF", 1, -1},
        {"16#1FFFFFFFFFFFFFFFF", 1, -1},  // 17 digits: the leftmost is ignored
        {"16#10000000000000000", 1, 0},
        {"8#7777777777777777777777", 1, INT64_MAX},  // 22 octal digits: leftmost ignored
        {"8#777777777777777777777", 1, INT64_MAX},   // 21 digits: 63 bits
        {"16#FG", 0, 0},
        {"3#12", 0, 0},
        {"16#", 0, 0},
        {"16#FF#", 0, 0},  // a closing '#' spoils the digits
        {"FF", 0, 0},
        {"", 0, 0},
        {"2#12", 0, 0},
    };
    for (const auto& c : cases) {
        c_decConverter conv;
        int64_t v = 0;
        EXPECT_EQ(conv.Convert(c.text, &v), c.ok) << c.text;
        // After a failed conversion the output is left unchecked.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    c_decConverter conv;
    int64_t v;
    EXPECT_EQ(conv.Convert(static_cast<const char*>(nullptr), &v), 0);
}

TEST(DecConverter, DigitsInBase) {
    c_decConverter conv;
    // Starts at neither 0 nor the expected result, so a conversion that writes nothing is noticed.
    int64_t v = 7;
    EXPECT_EQ(conv.Convert("ff", 16, &v), 1);
    EXPECT_EQ(v, 255);
    // Digits gives the digit set of the base used in the last conversion.
    EXPECT_STREQ(conv.Digits(), "0123456789ABCDEF");
    EXPECT_EQ(conv.Convert("101", 2, &v), 1);
    EXPECT_EQ(v, 5);
    EXPECT_STREQ(conv.Digits(), "01");
    EXPECT_EQ(conv.Convert("-12", 10, &v), 1);
    EXPECT_EQ(v, -12);
    EXPECT_EQ(conv.Convert("4294967295", 10, &v), 1);  // a 32-bit conversion
    EXPECT_EQ(v, INT32_MAX);
    EXPECT_EQ(conv.Convert("12", 7, &v), 0);
    EXPECT_EQ(conv.Convert("   ", 16, &v), 0);
    EXPECT_EQ(conv.Convert("12", 16, nullptr), 0);
}

// Width -1 means as many digits as the value needs, which is none for 0. Another width pads with
// zeros or cuts: 0x1F is 11111, and width 3 gives 111.
TEST(DecConverter, MakeBin) {
    struct Case {
        uint64_t value;
        int width;
        const char* text;
    } cases[] = {
        {5, -1, "101"},   {5, 8, "00000101"},
        {0, -1, ""},      {0, 4, "0000"},
        {0x1F, 3, "111"}, {~uint64_t(0), -1, "1111111111111111111111111111111111111111111111111111111111111111"},
    };
    for (const auto& c : cases) {
        c_decConverter conv;
        // Filled beforehand to show that MakeBin replaces the string and does not append to it.
        std::string out = "junk";
        EXPECT_EQ(conv.MakeBin(c.value, c.width, out), 1);
        EXPECT_EQ(out, c.text) << c.value << " " << c.width;
    }
}
