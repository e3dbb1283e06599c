// The Verilog formatter: the rules one by one, and conversions of many
// widths and values against iverilog's $display of the same format.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <random>
#include <sstream>
#include <vector>

#include "verilog/format.h"

namespace {

using kpe::verilog::FormatArguments;
using kpe::verilog::VerilogFormat;

// The text is written most significant bit first and element 0 is its first character, so "10"
// becomes 1, 0. Whatever is not 0, 1 or x turns into 3, the code of z.
std::vector<uint32_t> Codes(const std::string& bits) {
    std::vector<uint32_t> v;
    for (char c : bits) v.push_back(c == '0' ? 0 : c == '1' ? 1 : c == 'x' ? 2 : 3);
    return v;
}

// Arguments from a list of words; vectors are registered and named by index.
class Args : public FormatArguments {
public:
    // Read front to back by Next; a vector takes two words, a scalar one.
    std::vector<uint32_t> words;
    std::vector<std::vector<uint32_t>> vectors;
    const char* hierarchy = nullptr;
    // Read position in words. Format takes its Args by value, so a call advances only its own
    // copy.
    size_t next = 0;
    // The width goes in before the index, the order in which a vector conversion reads them:
    // Vec("10") on empty Args adds the words 2 and 0.
    Args& Vec(const std::string& bits) {
        vectors.push_back(Codes(bits));
        words.push_back(uint32_t(bits.size()));
        words.push_back(uint32_t(vectors.size() - 1));
        return *this;
    }
    Args& Word(uint32_t w) {
        words.push_back(w);
        return *this;
    }
    // Reading past the last word gives 0 instead of failing.
    uint32_t Next() override { return next < words.size() ? words[next++] : 0; }
    // The address is the index Vec stored; at() throws on one that was never registered.
    const uint32_t* Vector(uint32_t address, int32_t) override { return vectors.at(address).data(); }
    // The address itself is the code, so a test passes the value it wants to see.
    uint32_t ScalarCode(uint32_t address) override { return address; }
    const char* Hierarchy() override { return hierarchy; }
};

// The result is copied into a string of its own, so a later call that reuses the formatter's
// buffer cannot change it.
std::string Format(const std::string& f, Args a) {
    return std::string(VerilogFormat(reinterpret_cast<const uint8_t*>(f.data()), uint32_t(f.size()), a));
}
std::string Format(const std::string& f) { return Format(f, Args{}); }

TEST(VerilogFormat, Conversions) {
    EXPECT_EQ(Format("%Lb", Args{}.Word(2)), "x");
    EXPECT_EQ(Format("%Tb", Args{}.Vec("001z")), "001z");
    // The 0 flag drops leading zeros, but the last digit stays, as the all-zero value on the next
    // line shows.
    EXPECT_EQ(Format("%T0b", Args{}.Vec("001z")), "1z");
    EXPECT_EQ(Format("%T0b", Args{}.Vec("0000")), "0");
    // Digits are grouped from the least significant end: 1111 gives f and the remaining 10 gives
    // 2.
    EXPECT_EQ(Format("%Th", Args{}.Vec("101111")), "2f");
    // A digit whose bits are only partly x prints a capital X; one made of x alone, here the two
    // top bits of the next case, a small x.
    EXPECT_EQ(Format("%Th", Args{}.Vec("1x1111")), "Xf");
    EXPECT_EQ(Format("%Th", Args{}.Vec("xx1111")), "xf");
    // Padded to the width of the largest value: 8 bits reach 255, so three columns. 32 bits reach
    // 4294967295, hence the ten below.
    EXPECT_EQ(Format("%Td", Args{}.Vec("00000101")), "  5");
    EXPECT_EQ(Format("%T0d", Args{}.Vec("00000101")), "5");
    EXPECT_EQ(Format("%Td", Args{}.Vec("zzzzzzzz")), "  z");
    EXPECT_EQ(Format("%Td", Args{}.Vec(std::string(32, '0'))).size(), 10u);
    EXPECT_EQ(Format("%Td", Args{}.Vec(std::string(64, '1'))), "18446744073709551615");
    // Only the low 8 bits count for c: 01000010 is 0x42, B.
    EXPECT_EQ(Format("%Tc", Args{}.Vec("0100000101000010")), "B");
    EXPECT_EQ(Format("%Ts", Args{}.Vec("0100000101000010")), "AB");
    // A leading zero byte is kept as a NUL, so the expected string needs its explicit length; the
    // 0 flag drops it.
    EXPECT_EQ(Format("%Ts", Args{}.Vec("000000000100000101000010")), std::string("\0AB", 3));
    EXPECT_EQ(Format("%T0s", Args{}.Vec("000000000100000101000010")), "AB");
    EXPECT_EQ(Format("100%% %Lq"), "100% %q");
    // This conversion prints a question mark and ends the output: the text after it is lost.
    EXPECT_EQ(Format("abc%Lt more", Args{}.Word(1)), "abc?");
    EXPECT_EQ(Format("at %Lm."), "at /.");
    Args named;
    named.hierarchy = ":top:u1";
    EXPECT_EQ(Format("at %Lm.", named), "at :top:u1.");
    EXPECT_EQ(Format("%Av", Args{}.Word(3)), "??z");
    EXPECT_EQ(Format("%T8.3b|%Lb", Args{}.Vec("10").Word(1)), "10|1");  // width and precision ignored
}

TEST(VerilogFormat, TheBufferIsReusedAndGrows) {
    // The long text comes first, so the short one would show anything left over from it.
    const std::string big(5000, 'a');
    EXPECT_EQ(Format(big), big);
    EXPECT_EQ(Format("short"), "short");
}

// Each case: a Verilog conversion and a value as a sized literal.
TEST(VerilogFormat, MatchesIverilogDisplay) {
    HDL_REQUIRE_TOOL("iverilog");
    std::vector<std::pair<std::string, std::string>> cases;
    const char* convs[] = {"b", "0b", "o", "0o", "h", "0h", "d", "0d"};
    // A fixed seed gives the same cases on each run.
    std::mt19937 rng(1168);
    std::vector<std::string> values = {"0", "1", "x", "z", "0000", "0101", "xxxx", "zzzz", "x010", "0z0z",
                                       "00000000", "11111111", "0000x000", "10101010101", "zzzzzzzzzzzz"};
    // Widths run from 1 to 70 and so pass both 32 and 64 bits.
    for (int n = 0; n < 60; ++n) {
        const int w = 1 + int(rng() % 70);
        std::string s;
        const int kind = n % 3;  // known, a few unknown bits, all one unknown
        // In the mixed kind about 8 of 10 bits are known.
        for (int k = 0; k < w; ++k) s += kind == 0 ? "01"[rng() % 2] : kind == 1 ? "01xz"[rng() % 10 < 8 ? rng() % 2 : 2 + rng() % 2] : 'z';
        // Of the all-unknown values those with odd n become x: n = 2 is all z, n = 5 all x.
        if (kind == 2 && n % 2) s = std::string(size_t(w), 'x');
        values.push_back(s);
    }
    for (const auto& v : values)
        for (const char* c : convs) cases.emplace_back(c, v);
    // Characters and strings of printable bytes.
    for (const char* v : {"0100000101000010", "010000010100001001000011", "0110000101100010"}) {
        cases.emplace_back("c", v);
        cases.emplace_back("s", v);
        cases.emplace_back("0s", v);
    }
    testsupport::ScratchDir dir;
    std::string tb = "module tb;\n  initial begin\n";
    // Each case prints one line, in order, so output line i belongs to case i. The brackets make
    // padding blanks visible.
    for (const auto& [c, v] : cases) tb += fmt::format("    $display(\"[%{}]\", {}'b{});\n", c, v.size(), v);
    tb += "  end\nendmodule\n";
    testsupport::WriteFile(dir / "tb.v", tb);
    auto comp = testsupport::Run({"iverilog", "-o", (dir / "tb.vvp").string(), (dir / "tb.v").string()});
    ASSERT_EQ(comp.exitCode, 0) << comp.err;
    auto run = testsupport::Run({"vvp", "-n", (dir / "tb.vvp").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream out(run.out);
    std::string line;
    size_t i = 0;
    int differences = 0;
    while (std::getline(out, line) && i < cases.size()) {
        const auto& [c, v] = cases[i++];
        const std::string ours = "[" + Format("%T" + c, Args{}.Vec(v)) + "]";
        // At most ten differences are printed, but all are counted.
        if (ours != line && ++differences <= 10)
            ADD_FAILURE() << "%" << c << " of " << v.size() << "'b" << v << ": iverilog " << line << ", ours " << ours;
    }
    // Catches output that ends early, which the loop alone would accept.
    EXPECT_EQ(i, cases.size());
    EXPECT_EQ(differences, 0);
}

}  // namespace
