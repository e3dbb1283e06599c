/*
 * Exercises UkitFormatString, a printf-like formatter that returns a std::string, by comparing its
 * output with fixed text and, for plain formats, with std::snprintf. The fixed texts pin the
 * points where it differs from a typical C library: I64 sizes, 32-bit %ld, three-digit exponents
 * and a length cap. No state passes between the tests.
 */
#include <ukit40/strutil.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

using namespace ukit;

TEST(UkitFormatString, OriginalRunTimeConventions) {
    EXPECT_EQ(UkitFormatString("%I64d", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(UkitFormatString("%I64u|%I64x", UINT64_MAX, uint64_t(0xABCDEF0123)), "18446744073709551615|abcdef0123");
    // The l prefix reads 32 bits here, so callers pass int32_t or uint32_t rather than a 64-bit
    // long.
    EXPECT_EQ(UkitFormatString("%ld %lu", int32_t(-5), uint32_t(4000000000u)), "-5 4000000000");
    EXPECT_EQ(UkitFormatString("%e", 1234.5), "1.234500e+003");
    EXPECT_EQ(UkitFormatString("%E", 1e-300), "1.000000E-300");
    // Exponent 10 is not below precision 5, so G picks scientific form, and # keeps the trailing
    // zeros.
    EXPECT_EQ(UkitFormatString("%#.5G", 1e10), "1.0000E+010");
    EXPECT_EQ(UkitFormatString("%#.5G", 2.5), "2.5000");
    EXPECT_EQ(UkitFormatString("%g", 0.0001), "0.0001");
    EXPECT_EQ(UkitFormatString("%g", 0.00001), "1e-005");
    EXPECT_EQ(UkitFormatString("[%12.2e]", 1.0), "[   1.00e+000]");
    EXPECT_EQ(UkitFormatString("[%-12.2e]", 1.0), "[1.00e+000   ]");
    // The text has 10 characters, so width 12 adds two zeros, placed after the sign.
    EXPECT_EQ(UkitFormatString("[%012.2e]", -1.0), "[-001.00e+000]");
    EXPECT_EQ(UkitFormatString("[%8.2e]", 1.0), "[1.00e+000]");
}

TEST(UkitFormatString, PlainConversions) {
    EXPECT_EQ(UkitFormatString("%d|%5s|%-3c|%%|%x", 42, "ab", 'z', 255), "42|   ab|z  |%|ff");
    EXPECT_EQ(UkitFormatString("%*d|%.*f", 5, 7, 2, 3.14159), "    7|3.14");
    EXPECT_EQ(UkitFormatString("(%s)", "idx"), "(idx)");
    EXPECT_EQ(UkitFormatString("%s", static_cast<const char*>(nullptr)), "(null)");
    // The h prefix keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(UkitFormatString("%hd", 70000), "4464");
    EXPECT_EQ(UkitFormatString("%.3f", 2.0), "2.000");
    EXPECT_EQ(UkitFormatString("%lld", 123456789012LL), "123456789012");
    EXPECT_EQ(UkitFormatString("end%"), "end%");
    // Wide arguments are char16_t text; U+20AC comes out as the single byte 0x80.
    EXPECT_EQ(UkitFormatString("%S|%ls", u"wide\u20ac", u"x"), "wide\x80|x");
    EXPECT_EQ(UkitFormatString(nullptr), "");
}

TEST(UkitFormatString, CutAt2047) {
    const std::string big(3000, 'x');
    const std::string r = UkitFormatString("%s", big.c_str());
    EXPECT_EQ(r.size(), 2047u);
    EXPECT_EQ(r, big.substr(0, 2047));
    // The cap covers the whole result: two literal characters leave room for 2045 of the x's.
    const std::string r2 = UkitFormatString("ab%s", big.c_str());
    EXPECT_EQ(r2.size(), 2047u);
    EXPECT_EQ(r2.substr(0, 3), "abx");
}

TEST(UkitFormatString, MatchesCLibraryOnCommonFormats) {
    // Where the conventions agree the text is the C library's own.
    const char* fmts[] = {"%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%x", "%#x", "%o", "%X"};
    for (int v : {0, 1, -1, 255, 65536, -123456}) {
        for (const char* f : fmts) {
            char ref[64];
            std::snprintf(ref, sizeof ref, f, v);
            EXPECT_EQ(UkitFormatString(f, v), ref) << f << " " << v;
        }
    }
    // These values keep %g out of exponent form, where the two outputs would differ in digit
    // count.
    for (double d : {0.0, 1.5, -2.25, 12345.0, 123.456}) {
        for (const char* f : {"%f", "%.2f", "%10.3f", "%g", "%.10g"}) {
            char ref[64];
            std::snprintf(ref, sizeof ref, f, d);
            EXPECT_EQ(UkitFormatString(f, d), ref) << f << " " << d;
        }
    }
}
