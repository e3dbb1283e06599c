/*
 * Checks the conversions between picosecond counts and the times people type and read, and the
 * parsing and printing of VHDL index ranges. Units go by index: 0 is fs, 1 ps, 2 ns and 3 us. Most
 * checks are tables of input and expected result, with the input attached to a failure message.
 * Parsing is tested twice, first for syntax and units, then for exactness near the limits of a
 * 64-bit count.
 */
#include "tracepad/times.h"

#include <gtest/gtest.h>

#include "tracecore/typeinfo.h"

using namespace tpad;

TEST(Times, ChooseTimeUnit) {
    struct Case {
        int64_t t;
        const char* unit;
    } cases[] = {{0, "fs"},
                 {9, "fs"},
                 {-5, "fs"},
                 {5000, "ps"},
                 {9999, "ps"},
                 {10000, "ns"},
                 {50000, "ns"},
                 {600000000000000, "min"},
                 {300000000000000, "sec"},
                 {3600000000000000, "min"},
                 {36000000000000000, "hr"}};
    // The unit chosen is the largest that still leaves a count of ten or more: 9999 ps would be
    // only 9.999 ns and stays in ps, 10000 ps becomes ns. Likewise 300 s is just 5 min and stays
    // in sec.
    for (const Case& c : cases) EXPECT_STREQ(UnitName(ChooseTimeUnit(c.t)), c.unit) << c.t;
}

TEST(Times, FormatTime) {
    EXPECT_EQ(FormatTime(0, true, -1, -1), "0 ps");
    // 1.996 rounded to two places is 2.00; trailing zeros go, but one digit stays after the point.
    EXPECT_EQ(FormatTime(1996, true, 2, 2), "2.0 ns");
    EXPECT_EQ(FormatTime(3000000000000, false, 1, 3), "3000000000000");
    EXPECT_EQ(FormatTime(1500, true, 2, 3), "1.5 ns");
    EXPECT_EQ(FormatTime(1500, true, -1, 3), "1500 ps");
    EXPECT_EQ(FormatTime(5000100, true, 2, 3), "5000.1 ns");
    EXPECT_EQ(FormatTime(1000100, true, 3, 3), "1.0 us");
    EXPECT_EQ(FormatTime(5, true, 0, 3), "5000 fs");
    EXPECT_EQ(FormatTime(INT64_MAX, false, 1, 3), "9223372036854775807");
    // The femtosecond count is a thousand times the largest int64_t, so it cannot be formed in 64
    // bits.
    EXPECT_EQ(FormatTime(INT64_MAX, true, 0, 3), "9223372036854775807000 fs");
}

TEST(Times, ParseTime) {
    struct Case {
        const char* text;
        bool ok;
        int64_t time;
        int64_t factor;
        int unit;
    } cases[] = {
        {"10ns", true, 10000, 1000, 2},
        {"10 NS", true, 10000, 1000, 2},
        {"-2.5 us", true, -2500000, 1000000, 3},
        {"7", true, 7, 1, 1},
        {"1 fs", true, 0, 0, 0},
        {"+5 ns", true, 5000, 1000, 2},
        {"- 5 ns", true, -5000, 1000, 2},
        {"10 s", false, 0, 0, 0},
        {"ns", false, 0, 0, 0},
        {"10 ns x", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"3000000 hr", false, 0, 0, 0},
        // 2^63 ps exactly does not fit a time.
        {"9223372036854775808", false, 0, 0, 0},
        {"9000000000000000 ns", true, 9000000000000000000, 1000, 2},
        {"1e3 ps", true, 1000, 1, 1},
    };
    for (const Case& c : cases) {
        // Results start at values no successful row expects; after a failed parse they are not
        // compared, so the zeros in failing rows mean nothing.
        int64_t t = -1, f = -1;
        int u = -1;
        char sign = 0;
        // The last argument is the unit for text without one, here ps, which makes "7" 7 ps. An
        // unknown unit such as "s" is an error, not a reason to use it.
        bool ok = ParseTime(c.text, t, f, u, sign, 1);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && c.ok) {
            EXPECT_EQ(t, c.time) << c.text;
            EXPECT_EQ(f, c.factor) << c.text;
            EXPECT_EQ(u, c.unit) << c.text;
        }
    }
}

TEST(Times, VectorTypesAndRanges) {
    int l = 9, r = 9;
    EXPECT_FALSE(ParseIndexRange("(3 to 3)", l, r));
    EXPECT_FALSE(ParseIndexRange("(7 to 0)", l, r));
    EXPECT_TRUE(ParseIndexRange("( 7 downto 0 )", l, r));
    EXPECT_EQ(l, 7);
    EXPECT_EQ(r, 0);
    std::string name;
    EXPECT_TRUE(ParseVectorType("STD_LOGIC_VECTOR(3 DOWNTO 0)", name, l, r));
    EXPECT_EQ(name, "std_logic_vector");
    EXPECT_EQ(l, 3);
    EXPECT_FALSE(ParseVectorType("integer(3 downto 0)", name, l, r));
    // A failed parse clears the range: l held 3 from the call before.
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(IsVectorTypeName("bit_vector"));
    // The lookup is case-sensitive, so names must be in lower case first, as ParseVectorType
    // returns them.
    EXPECT_FALSE(IsVectorTypeName("Bit_Vector"));
    std::string text = "a";
    l = 0;
    r = 7;
    // The range is appended to the text, and its direction follows from the order of the bounds.
    EXPECT_EQ(FormatIndexRange(text, nullptr, l, r), "a(0 to 7)");
    text = "b";
    l = 7;
    r = 0;
    EXPECT_EQ(FormatIndexRange(text, nullptr, l, r), "b(7 downto 0)");
    EXPECT_EQ(UnitIndexFromName("US", 1), 3);
    // An unknown name gives the fallback index passed in.
    EXPECT_EQ(UnitIndexFromName("s", 1), 1);
}

// Typed times are read exactly, not through a double.
TEST(Times, ParseTimeIsExact) {
    struct Case {
        const char* text;
        bool ok;
        int64_t time;
    } cases[] = {
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775807 ps", true, INT64_MAX},
        {"9223372036854775.807 ns", true, INT64_MAX},
        {"9223372036854775.808 ns", false, 0},
        {"9007199254740993", true, 9007199254740993},
        {"0.3 ns", true, 300},
        {"0.1 ns", true, 100},
        {"1.0000001 us", true, 1000000},
        {"2.5e-1 ns", true, 250},
        {"1500 fs", true, 1},
        {"1.5 hr", true, 5400000000000000},
        {"-9223372036854775807", true, -INT64_MAX},
        {"1e400", false, 0},
        {"1e-400 ns", true, 0},
    };
    for (const Case& c : cases) {
        int64_t t = -1, f = -1;
        int u = -1;
        char sign = 0;
        bool ok = ParseTime(c.text, t, f, u, sign, 1);
        EXPECT_EQ(ok, c.ok) << c.text;
        // Fractions of a picosecond are cut off, not rounded: 1500 fs gives 1. A double could not
        // hold 9007199254740993, which is 2^53 + 1, and .808 instead of .807 ns reaches 2^63, one
        // too many.
        if (ok && c.ok) {
            EXPECT_EQ(t, c.time) << c.text;
        }
    }
}
