/*
 * Checks that times written as text become whole numbers of a chosen unit, picoseconds unless told
 * otherwise, and that formatting them loses nothing. Parsing must be exact: a value too fine or
 * too large for the result is refused with its own error instead of being rounded. The unit table
 * is checked against written-out factors, and each formatted text is parsed back to its number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/timeunits.h"

namespace {

using plat::TimeError;

// Rows without a syntax use the defaults: picosecond resolution, picoseconds for a bare number,
// unit names in any case and no negative times.
struct ParseCase {
    const char* text;
    TimeError error;
    int64_t value;  // in the resolution's unit, when no error
    plat::TimeSyntax syntax = {};
};

TEST(TimeUnits, ParseReadsExactlyOrRefuses) {
    plat::TimeSyntax ns;
    ns.defaultUnit = plat::kNs;
    plat::TimeSyntax unitRequired;
    // -1 means that there is no default unit, so a bare 10 gives NoUnit.
    unitRequired.defaultUnit = -1;
    plat::TimeSyntax exact;
    exact.exactCase = true;
    plat::TimeSyntax signedTime;
    signedTime.allowNegative = true;
    plat::TimeSyntax fs;
    fs.resolution = plat::kFs;
    // Fractions are judged by the final value: 2.5ns is 2500 ps and fits, while 1.5ps is not whole
    // and is TooFine. Trailing zeros after the point do no harm, however many there are. The upper
    // limit is INT64_MAX, so 3000000 hr, which is 1.08e22 ps, is TooLarge.
    const ParseCase cases[] = {
        {"100ns", TimeError::None, 100000},
        {" 2 us ", TimeError::None, 2000000},
        {"15000", TimeError::None, 15000},
        {"15000", TimeError::None, 15000000, ns},
        {"2.5ns", TimeError::None, 2500},
        {"1.5ns", TimeError::None, 1500},
        {"0.001ns", TimeError::None, 1},
        {"2min", TimeError::None, 120000000000000},
        {"1 hr", TimeError::None, 3600000000000000},
        {"1 SEC", TimeError::None, 1000000000000},
        {"1 SEC", TimeError::UnknownUnit, 0, exact},
        {"5.000000000000000000000000ns", TimeError::None, 5000},
        {"1.5ps", TimeError::TooFine, 0},
        {"0.0001ns", TimeError::TooFine, 0},
        {"2.5", TimeError::TooFine, 0},
        {"1.5fs", TimeError::TooFine, 0, fs},
        {"1000fs", TimeError::None, 1},
        {"999fs", TimeError::TooFine, 0},
        {"7 fs", TimeError::None, 7, fs},
        {"9223372036854775807", TimeError::None, INT64_MAX},
        {"9223372036854775808", TimeError::TooLarge, 0},
        {"3000000 hr", TimeError::TooLarge, 0},
        {"123456789012345678901234567890ns", TimeError::TooLarge, 0},
        {"1.00000000000000000000001ns", TimeError::TooFine, 0},
        {"-5ns", TimeError::Negative, 0},
        {"-5ns", TimeError::None, -5000, signedTime},
        {"10", TimeError::NoUnit, 0, unitRequired},
        {"10 s", TimeError::UnknownUnit, 0},
        {"10 ns x", TimeError::NotATime, 0},
        {"ns", TimeError::NotATime, 0},
        {"", TimeError::NotATime, 0},
        {".", TimeError::NotATime, 0},
        {"1e3ns", TimeError::NotATime, 0},
        {"1,5ns", TimeError::NotATime, 0},
    };
    for (const ParseCase& c : cases) {
        // A marker that no row expects, so a failed parse that writes to the output shows up.
        int64_t v = -42;
        EXPECT_EQ(plat::ParseTime(c.text, v, c.syntax), c.error) << c.text;
        if (c.error == TimeError::None) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        else EXPECT_EQ(v, -42) << c.text << ": the output changed on an error";
    }
}

TEST(TimeUnits, TableAgreesWithItsDerivedFactors) {
    // Each step is how many of one unit make the next: 1000 from fs up to sec, then 60 for min and
    // for hr. The last unit has no next one, so its step is 0.
    const int64_t steps[] = {1000, 1000, 1000, 1000, 1000, 60, 60};
    for (int u = 0; u < 7; ++u) EXPECT_EQ(plat::TimeUnitStep(u), steps[u]) << u;
    EXPECT_EQ(plat::TimeUnitStep(7), 0);
    const double ps[] = {1e-3, 1, 1e3, 1e6, 1e9, 1e12, 6e13, 3.6e15};
    for (int u = 0; u < 8; ++u) {
        EXPECT_EQ(plat::TimeUnitPsReal(u), ps[u]) << u;
        EXPECT_EQ(plat::TimeUnitFromName(plat::TimeUnitName(u)), u);
        // Codes 240 to 247 map in order to units 0 to 7; the neighbours 239 and 248 must give -1.
        EXPECT_EQ(plat::TimeUnitFromElbCode(240 + uint32_t(u)), u);
    }
    // A femtosecond is less than one picosecond, so its integer factor is 0; the real-valued one
    // above is 1e-3.
    EXPECT_EQ(plat::TimeUnitPs(plat::kFs), 0);
    EXPECT_EQ(plat::TimeUnitPs(plat::kHr), 3600000000000000);
    EXPECT_EQ(plat::TimeUnitFromElbCode(239), -1);
    EXPECT_EQ(plat::TimeUnitFromElbCode(248), -1);
    EXPECT_EQ(plat::TimeUnitName(8), nullptr);
    EXPECT_EQ(plat::TimeUnitName(-1), nullptr);
}

TEST(TimeUnits, FormattersPickTheLargestExactUnit) {
    // The unit chosen is the largest that divides the value with nothing left: 5000 ps is 5 ns,
    // 1500 ps stays in ps, and 90 sec is not a whole number of minutes. Zero, which every unit
    // divides, is written in ps.
    const struct {
        int64_t ps;
        const char* compact;
        const char* spaced;
    } cases[] = {
        {0, "0ps", "0 ps"},
        {1500, "1500ps", "1500 ps"},
        {5000, "5ns", "5 ns"},
        {2000000, "2us", "2 us"},
        {60000000000000, "1min", "1 min"},
        {90000000000000, "90sec", "90 sec"},
        {7200000000000000, "2hr", "2 hr"},
        {-3000, "-3ns", "-3 ns"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::FormatTimeCompact(c.ps), c.compact);
        EXPECT_EQ(plat::FormatTimeSpaced(c.ps), c.spaced);
        int64_t back = 0;
        plat::TimeSyntax s;
        s.allowNegative = true;
        EXPECT_EQ(plat::ParseTime(c.compact, back, s), TimeError::None) << c.compact;
        EXPECT_EQ(back, c.ps) << c.compact;
        EXPECT_EQ(plat::ParseTime(c.spaced, back, s), TimeError::None) << c.spaced;
        EXPECT_EQ(back, c.ps) << c.spaced;
    }
}

}  // namespace
