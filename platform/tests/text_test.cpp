/*
 * Checks ASCII case folding in comparison, hashing and conversion. Comparison and hashing must
 * agree: names equal apart from case need the same hash, or the unordered set at the end would
 * miss them. Fixed cases settle the ordering rules, and a seeded random test holds CompareNoCase
 * against a plain loop over bytes.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <unordered_set>

namespace {

TEST(Text, CompareFoldsAsciiLettersOnly) {
    // sign is the expected order after folding to lower case. The underscore row depends on that
    // direction: _ is 0x5F, below a at 0x61 but above A at 0x41.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"ab", "abc", -1},    {"", "", 0},
        {"Z", "a", 1},     {"_", "a", -1},     {"\xC4", "\xE4", -1},  // Latin-1 letters are not folded
        {"\xFF", "a", 1},                                             // bytes compare unsigned
    };
    for (const Case& c : cases) {
        int r = plat::CompareNoCase(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because only its sign matters and not its size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(plat::EqualNoCase(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
    }
}

// Long names are compared and hashed several bytes at a time: every byte
// value at every position of a word must fold and order as one byte does.
TEST(Text, WordWiseCompareAndHashMatchBytewise) {
    // Gives the expected answer one byte at a time; when one name is the start of the other, the
    // shorter sorts first.
    auto reference = [](std::string_view a, std::string_view b) {
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            unsigned ca = static_cast<unsigned char>(plat::ToLowerAscii(a[i]));
            unsigned cb = static_cast<unsigned char>(plat::ToLowerAscii(b[i]));
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
    };
    std::mt19937 rng(7);
    const std::string base = "Instance_Name_0123456789";
    for (size_t at = 0; at < base.size(); ++at) {
        for (int v = 0; v < 256; ++v) {
            std::string a = base, b = base;
            a[at] = static_cast<char>(v);
            // b gets a random byte at the same place, is upper-cased about half the time and loses
            // up to two bytes, so differences in value, case and length are mixed. The fixed seed
            // makes a failure repeatable.
            b[at] = static_cast<char>(rng() % 256);
            if (rng() % 2) b = plat::ToUpperAscii(b);
            b.resize(base.size() - rng() % 3);
            int r = plat::CompareNoCase(a, b);
            ASSERT_EQ((r > 0) - (r < 0), reference(a, b)) << at << " " << v;
            std::string upper = plat::ToUpperAscii(a);
            ASSERT_EQ(plat::NoCaseHash{}(a), plat::NoCaseHash{}(upper));
            ASSERT_TRUE(plat::EqualNoCase(a, upper));
        }
    }
}

TEST(Text, CaseConversion) {
    EXPECT_EQ(plat::ToUpperAscii("ab_Z9\xE4"), "AB_Z9\xE4");
    EXPECT_EQ(plat::ToLowerAscii("AB_z9\xC4"), "ab_z9\xC4");
}

TEST(Text, MapsAndSetsIgnoreCase) {
    std::map<std::string, int, plat::NoCaseLess> m{{"Clk", 1}};
    // A lookup by string_view compiles only because NoCaseLess accepts key types other than the
    // map's own.
    EXPECT_EQ(m.count(std::string_view("CLK")), 1u);
    std::unordered_set<std::string, plat::NoCaseHash, plat::NoCaseEqual> s{"Reset"};
    EXPECT_TRUE(s.count("rESET"));
    EXPECT_EQ(plat::NoCaseHash{}("MixedCase"), plat::NoCaseHash{}("mixedcase"));
}

}  // namespace
