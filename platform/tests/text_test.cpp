#include "platform/text.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace {

TEST(Text, CompareFoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},   {"abc", "abd", -1}, {"ab", "abc", -1},  {"", "", 0},
        {"Z", "a", 1},       {"_", "a", -1},     {"\xC4", "\xE4", -1},  // Latin-1 letters are not folded
        {"\xFF", "a", 1},    // bytes compare unsigned
    };
    for (const Case& c : cases) {
        int r = plat::CompareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(plat::EqualNoCase(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
    }
}

TEST(Text, CaseConversion) {
    EXPECT_EQ(plat::ToUpperAscii("ab_Z9\xE4"), "AB_Z9\xE4");
    EXPECT_EQ(plat::ToLowerAscii("AB_z9\xC4"), "ab_z9\xC4");
}

TEST(Text, MapsAndSetsIgnoreCase) {
    std::map<std::string, int, plat::NoCaseLess> m{{"Clk", 1}};
    EXPECT_EQ(m.count(std::string_view("CLK")), 1u);
    std::unordered_set<std::string, plat::NoCaseHash, plat::NoCaseEqual> s{"Reset"};
    EXPECT_TRUE(s.count("rESET"));
    EXPECT_EQ(plat::NoCaseHash{}("MixedCase"), plat::NoCaseHash{}("mixedcase"));
}

}  // namespace
