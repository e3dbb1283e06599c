/*
 * Checks conversion between time and frequency units, unit names, the parsing of texts such as "10
 * ns", and the scaling of a value to a larger unit. Time units are numbered 0 for fs to 7 for hr,
 * and frequency units separately from 0 for Hz to 3 for GHz. Results are compared with EXPECT_EQ
 * where the last bit matters and with EXPECT_DOUBLE_EQ where a tiny rounding difference is
 * accepted.
 */
#include <ukit40/timeunits.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace ukit;

TEST(ChangeTime, ExactResults) {
    struct Case {
        double value;
        unsigned from, to;
        double expected;
    } cases[] = {
        {1500, 2, 3, 1.5}, {2, 7, 5, 7200}, {3, 4, 4, 3}, {1, 5, 0, 1e15}, {1, 7, 1, 3600.0 * 1e12}, {90, 5, 6, 1.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeTime(c.value, c.from, c.to), c.expected) << c.value << " " << c.from << "->" << c.to;
}

TEST(ChangeTime, TowardsLargerUnitMultipliesByReciprocal) {
    // 5 fs in ns is 5 times the double nearest to 1e-06, not 5 / 1e6.
    const double r = ChangeTime(5, 0, 2);
    // Both the reciprocal and the product are rounded, which puts the result just below 5e-06. A
    // plain division would change the last bit and fail here.
    EXPECT_EQ(r, 5 * (1.0 / 1e6));
    EXPECT_EQ(r, 4.9999999999999996e-06);
    EXPECT_NE(r, 5.0 / 1e6);
    EXPECT_LT(r, 5e-06);
}

TEST(Frequency, ConversionsAndPeriods) {
    EXPECT_EQ(ChangeFrequency(100, 2, 0), 1e8);
    EXPECT_EQ(ChangeFrequency(1500, 0, 1), 1500 * (1.0 / 1000));
    // 100 MHz is 1e8 per second, so one period lasts 1e-8 seconds, or 10 ns.
    EXPECT_DOUBLE_EQ(PeriodFromFreq(100, 2, 2), 10.0);
    EXPECT_DOUBLE_EQ(FreqFromPeriod(10, 2, 2), 100.0);
    // A frequency of zero gives infinity, not an error.
    EXPECT_TRUE(std::isinf(PeriodFromFreq(0, 0, 1)));
}

TEST(UnitNames, NamesAndIds) {
    const char* names[] = {"fs", "ps", "ns", "us", "ms", "sec", "min", "hr"};
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_STREQ(UnitNameFromID(i), names[i]);
        EXPECT_EQ(UnitIDFromName(names[i]), static_cast<int>(i));
    }
    // An unknown time unit gives null but an unknown frequency unit an empty string, so callers
    // must test for them differently.
    EXPECT_EQ(UnitNameFromID(8), nullptr);
    EXPECT_STREQ(GetFreqUnitName(0), "Hz");
    EXPECT_STREQ(GetFreqUnitName(3), "GHz");
    EXPECT_STREQ(GetFreqUnitName(4), "");
    EXPECT_EQ(UnitIDFromName("NS"), 2);
    EXPECT_EQ(UnitIDFromName("Sec"), 5);
    // The name must match as a whole, though in any case: no short forms and no blanks around it.
    EXPECT_EQ(UnitIDFromName("s"), -1);
    EXPECT_EQ(UnitIDFromName("MHz"), -1);
    EXPECT_EQ(UnitIDFromName(" ns"), -1);
    EXPECT_EQ(UnitIDFromName(nullptr), -1);
}

TEST(TextToTime, Quirks) {
    // Leading blanks are skipped, then digits, dots and minus signs form the number, and the whole
    // rest must be a unit name. In "1e3 ns" the number is 1 and the rest "e3 ns", which is no
    // unit, so the call succeeds with unit -1.
    struct Case {
        const char* text;
        bool ok;
        double value;
        int unit;
    } cases[] = {
        {"  10 ns", true, 10, 2},   {"10ns", true, 10, 2},
        {"1e3 ns", true, 1, -1},     // the exponent letter ends the number
        {"abc", true, 0, -1},        // readable, no number, no unit
        {"10 ns ", true, 10, -1},    // trailing blank spoils the unit
        {"1.2.3 us", true, 1.2, 3},  // atof stops at the second dot
        {"--5 ps", true, 0, 1},      // two minus signs read as 0
        {"+5 ps", true, 0, -1},      // '+' ends the (empty) number
        {"-2.5hr", true, -2.5, 7},  {"7", true, 7, -1},
        {"\t3 SEC", true, 3, 5},
    };
    for (const auto& c : cases) {
        // No case expects -99, so an output left unwritten shows up.
        double v = -99;
        int u = -99;
        EXPECT_EQ(TextToTime(c.text, &v, &u), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(u, c.unit) << c.text;
    }
}

TEST(TextToTime, FailuresLeaveOutputs) {
    double v = 42;
    int u = 4;
    EXPECT_FALSE(TextToTime(nullptr, &v, &u));
    EXPECT_FALSE(TextToTime("", &v, &u));
    EXPECT_FALSE(TextToTime("   ", &v, &u));
    EXPECT_EQ(v, 42);
    EXPECT_EQ(u, 4);
    // 127 characters after the blanks are fine, 128 are not.
    const std::string ok = "  1" + std::string(126, ' ');
    // One digit and 126 letters make 127 characters. The two leading blanks do not count.
    std::string okText = std::string("  ") + "5" + std::string(126, 'x');
    EXPECT_TRUE(TextToTime(okText.c_str(), &v, &u));
    EXPECT_EQ(v, 5);
    std::string tooLong = "5" + std::string(127, 'x');
    // Set back because the successful call above stored 5.
    v = 42;
    EXPECT_FALSE(TextToTime(tooLong.c_str(), &v, &u));
    EXPECT_EQ(v, 42);
    // Null outputs are allowed.
    EXPECT_TRUE(TextToTime("3 ns", nullptr, nullptr));
}

TEST(Scale, ThreeForms) {
    // ScaleNumber climbs while the value fills the next unit: 5400 sec become 90 min, then 1.5 hr.
    // Negative values and hours stay. NoFloat climbs just when the result is whole, so 1500 ns
    // stays but 3000 ns becomes 3 us. MaxFloat allows the given number of decimals: 1250 ns needs
    // two for 1.25 us and stays when one is allowed.
    struct Case {
        int form;  // 0 ScaleNumber, 1 NoFloat, 2 MaxFloat
        int digits;
        double value;
        int unit;
        double outValue;
        int outUnit;
    } cases[] = {
        {0, 0, 1500, 2, 1.5, 3},  {0, 0, 5400, 5, 1.5, 7}, {0, 0, 0.5, 2, 0.5, 2},   {0, 0, -2000, 2, -2000, 2},
        {0, 0, 2, 7, 2, 7},       {0, 0, 3e9, 1, 3, 4},    {1, 0, 1500, 2, 1500, 2}, {1, 0, 3000, 2, 3, 3},
        {1, 0, 7200, 5, 2, 7},    {1, 0, 2, 7, 2, 7},      {2, 1, 1500, 2, 1.5, 3},  {2, 1, 1250, 2, 1250, 2},
        {2, 2, 1250, 2, 1.25, 3}, {2, 1, 2, 7, 2, 7},      {2, 0, 120, 5, 2, 6},
    };
    for (const auto& c : cases) {
        double v = c.value;
        int u = c.unit;
        if (c.form == 0)
            ScaleNumber(&v, &u);
        else if (c.form == 1)
            ScaleNumberNoFloat(&v, &u);
        else
            ScaleNumberMaxFloat(&v, &u, c.digits);
        EXPECT_DOUBLE_EQ(v, c.outValue) << c.form << " " << c.value << " " << c.unit;
        EXPECT_EQ(u, c.outUnit) << c.form << " " << c.value << " " << c.unit;
    }
}

TEST(Scale, OutOfRangeAndNullDoNothing) {
    double v = 5000;
    // Ids 8 and -1 lie just outside 0 to 7. With a valid small unit, 5000 would have been scaled.
    int u = 8;
    ScaleNumber(&v, &u);
    EXPECT_EQ(v, 5000);
    EXPECT_EQ(u, 8);
    u = -1;
    ScaleNumberNoFloat(&v, &u);
    EXPECT_EQ(u, -1);
    ScaleNumber(nullptr, &u);
    ScaleNumberMaxFloat(&v, nullptr, 2);
    EXPECT_EQ(v, 5000);
}
