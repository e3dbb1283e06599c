// The arithmetic packages' edge cases with their exact warning texts.
// (Randomised results are checked against ghdl in arith_ghdl_test.cpp.)
#include "kernel/builtins/arith.h"

#include <cstring>

#include "helpers.h"
#include "kernel/builtins/registry.h"

namespace {

using namespace builtins;
using namespace builtins::arith;
using bt::V;

// Texts() yields each entry with its severity in front, so the expected strings are the severity,
// a colon, a space and the package's message. The tests compare whole strings, so wording and
// severity both count.
const std::string kWarn = std::string("WARNING: ") + kMetavalueWarning;
const std::string kConvWarn = std::string("WARNING: ") + kConvIntegerWarning;
const std::string kTooLarge = std::string("FAILURE: ") + kConvIntegerTooLarge;

// Routines are reached by number through FindBuiltin, so a test row exercises the registered
// entry, its operand shape and the routine together. The log and the result range persist after
// Call returns, which is why tests clear the former and can inspect the latter.
class Arith : public bt::BuiltinsTest {
protected:
    // Runs a registered routine over operands given as strings (vectors) or
    // numbers (scalars) and returns its result as text: a vector, or the
    // returned word in decimal.
    std::string Call(int32_t number, std::initializer_list<std::string> args) {
        const BuiltinEntry* e = FindBuiltin(number).entry;
        EXPECT_NE(e, nullptr);
        // EXPECT_NE records a failure but carries on, so this return is what prevents a null
        // dereference. No row expects "?", so the caller's comparison fails as well.
        if (!e) return "?";
        std::vector<V> vecs;
        // Capacity for eight is set aside so that emplace_back does not move vectors already
        // built, to which an earlier a[i].vec may refer.
        vecs.reserve(8);
        Arg a[kMaxBuiltinArgs];
        size_t i = 0;
        for (const std::string& s : args) {
            // The operand's position in the shape string decides how its text is read: "1" is a
            // one-element vector where the shape has 'v', and the integer 1 elsewhere.
            if (e->shape[i] == 'v') {
                vecs.emplace_back(s);
                a[i].vec = vecs.back();
            } else if (s.size() == 3 && s[0] == '\'') {
                // A quoted operand such as "'H'" passes the encoded element. Without the quotes,
                // "1" would go in as the integer 1 instead of the STD_ULOGIC value.
                a[i].word = sl::FromChar(s[1]);
            } else {
                a[i].word = static_cast<Word>(std::stoll(s));
            }
            ++i;
        }
        EXPECT_EQ(i, std::strlen(e->shape)) << e->name;
        // This marker tells the two kinds of result apart: a routine returning a vector overwrites
        // the length, even with 0 for a null result, while one returning a scalar leaves it alone.
        // It works as long as no vector result has 0xDEAD elements.
        ctx.constraint->length = 0xDEAD;
        Word w = e->routine(ctx, a);
        // The cast reads the low 32 bits as a signed number, so a word whose low half is all ones
        // prints as "-1".
        if (ctx.constraint->length == 0xDEAD) return std::to_string(static_cast<int32_t>(w));
        return Result();
    }
    // With n = 0 the list is empty, so comparing it with Texts() also proves that nothing was
    // logged.
    std::vector<std::string> Warnings(size_t n) { return std::vector<std::string>(n, kWarn); }
};

// The other tests build their expectations from these same constants and would follow any change
// to them. The literals here pin the wording itself.
TEST_F(Arith, MetavalueWarningText) {
    EXPECT_STREQ(kMetavalueWarning,
                 "There is an 'U'|'X'|'W'|'Z'|'-' in an arithmetic operand, the result will be 'X'(es).");
    EXPECT_STREQ(kConvIntegerWarning,
                 "CONV_INTEGER: There is an 'U'|'X'|'W'|'Z'|'-' in an arithmetic operand, and it has been "
                 "converted to 0.");
}

struct Case {
    int32_t number;
    std::vector<std::string> args;
    // In the form Call returns: elements from left to right for a vector, or a decimal number for
    // a scalar.
    std::string result;
    int warnings;
};

TEST_F(Arith, AddersAndSubtractors) {
    // Operands are widened to a common length n before the operation. When UNSIGNED meets SIGNED,
    // the unsigned side needs one more element to stay non-negative: "11" + "1" uses n = 3, giving
    // 011 + 111 = 010. With two SIGNED operands the longer length suffices: "11" + "001" is 111 +
    // 001 = 000.
    const Case cases[] = {
        {2048, {"11", "01"}, "00", 0},  // carry dropped
        {2048, {"1", "111"}, "000", 0},
        {2049, {"11", "001"}, "000", 0},  // -1 + 1, sign widening
        {2050, {"11", "1"}, "010", 0},    // n = 3: 3 + (-1)
        {2078, {"H1", "1"}, "10", 0},     // SIGNED - 1
        {2049, {"L1", "111"}, "000", 0},
        {2072, {"01", "10"}, "11", 0},
        {2052, {"101", "7"}, "100", 0},  // 5 + 7 mod 8
        {2052, {"101", "-1"}, "100", 0},
        {2052, {"101", "-2147483648"}, "101", 0},  // INTEGER'LOW cut to 3 bits is 0
        {2054, {"1" + std::string(33, '0'), "-2147483648"}, "011" + std::string(31, '0'), 0},  // -2^33 - 2^31 wraps
        {2048, {"1U", "011"}, "XXX", 1},
        {2048, {"1U", "0W1"}, "XXX", 2},     // one warning per operand
        {2056, {"0111", "'1'"}, "1000", 0},  // UNSIGNED + STD_ULOGIC
        {2058, {"0111", "'H'"}, "1000", 0},
        {2057, {"'1'", "1111"}, "0000", 0},
        {2081, {"'0'", "0001"}, "1111", 0},  // STD_ULOGIC - UNSIGNED
        {2056, {"01", "'Z'"}, "XX", 1},
        {2077, {"-3", "0001"}, "1100", 0},  // INTEGER - UNSIGNED: 13 - 1 mod 16
        {2055, {"-1", "0111"}, "0110", 0},  // INTEGER + SIGNED
        {2051, {"10", "11"}, "001", 0},     // SIGNED + UNSIGNED: -2 + 3, n = 3
        {2075, {"0", "1"}, "11", 0},        // SIGNED - UNSIGNED: 0 - 1, n = 2
        {2304, {"1", "1"}, "0", 0},         // STD_LOGIC_SIGNED "+"
        {2565, {"000", "1"}, "111", 0},     // STD_LOGIC_UNSIGNED "-"
        {2566, {"1000", "-8"}, "0000", 0},
    };
    for (const Case& c : cases) {
        // The log accumulates across calls, so without this the warnings of earlier rows would be
        // counted again.
        ClearLog();
        std::string r = Call(c.number, {c.args[0], c.args[1]});
        EXPECT_EQ(r, c.result) << FindBuiltin(c.number).entry->name << " " << c.args[0] << ", " << c.args[1];
        EXPECT_EQ(Texts(), Warnings(c.warnings)) << c.number;
        // The size is cast before subtracting, so the arithmetic is signed. A two-element result
        // must have the range 1 downto 0.
        EXPECT_EQ(Range().left, static_cast<int32_t>(r.size()) - 1);
        EXPECT_EQ(Range().direction, kDescending);
    }
}

TEST_F(Arith, NullOperandsGiveANullResult) {
    // An empty result text says nothing about bounds, so the range is checked directly: a null
    // result is -1 downto 0.
    Call(2048, {"", ""});
    EXPECT_EQ(Range().length, 0u);
    EXPECT_EQ(Range().left, -1);
    EXPECT_EQ(Range().direction, kDescending);
    Call(2072, {"", ""});
    EXPECT_EQ(Range().length, 0u);
}

TEST_F(Arith, Multipliers) {
    // The product is as long as both operands together, plus one element when the signs are mixed:
    // 2 + 2 + 1 = 5 for "11101". A null operand adds no length but still gives zeros, so "" times
    // "11" is "00", while a metavalue turns the full length into 'X'.
    const Case cases[] = {
        {2104, {"11", "111"}, "10101", 0},  // 3 * 7
        {2105, {"11", "11"}, "0001", 0},    // -1 * -1
        {2107, {"11", "11"}, "11101", 0},   // UNSIGNED 3 * SIGNED -1 = -3, 5 elements
        {2106, {"11", "11"}, "11101", 0},   // SIGNED -1 * UNSIGNED 3
        {2105, {"10", "10"}, "0100", 0},    // -2 * -2
        {2104, {"1X", "11"}, "XXXX", 1},   {2104, {"", "11"}, "00", 0},
        {2317, {"1", "1"}, "01", 0},       {2571, {"1", "1"}, "01", 0},
    };
    for (const Case& c : cases) {
        ClearLog();
        EXPECT_EQ(Call(c.number, {c.args[0], c.args[1]}), c.result) << c.number << " " << c.args[0];
        EXPECT_EQ(Texts(), Warnings(c.warnings));
    }
}

// The exact product of two long unsigned values, by schoolbook on decimal-free bits.
std::string BitsOf(unsigned __int128 v, int n) {
    std::string s(n, '0');
    // Bit i goes to position n - 1 - i, putting the most significant bit on the left: BitsOf(5, 4)
    // is "0101". Bits from n upwards are dropped, which makes a converted negative value come out
    // as its n-bit two's complement.
    for (int i = 0; i < n; ++i) s[n - 1 - i] = (v >> i & 1) ? '1' : '0';
    return s;
}

TEST_F(Arith, WideProductsAreExact) {
    // Both values have bit 39 set, so the operands span more than 32 bits and the product needs
    // more than 64.
    const uint64_t a = 0xFEDCBA9876ull & ((1ull << 40) - 1), b = 0xF123456789ull & ((1ull << 40) - 1);
    // One factor is widened before the multiplication; otherwise it would be done in 64 bits and
    // lose the upper part.
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    EXPECT_EQ(Call(2104, {BitsOf(a, 40), BitsOf(b, 40)}), BitsOf(p, 80));
    // Signed 40 x 40: (-a') * b'.
    const int64_t sa = -static_cast<int64_t>(0x123456789ull), sb = 0x7123456789ll;
    const __int128 sp = static_cast<__int128>(sa) * sb;
    // Converting the negative sa to the unsigned 128-bit type extends its sign, so its low 40 bits
    // are the SIGNED operand. The product's low 80 bits are the expected text in the same way.
    EXPECT_EQ(Call(2105, {BitsOf(static_cast<unsigned __int128>(sa), 40), BitsOf(sb, 40)}),
              BitsOf(static_cast<unsigned __int128>(sp), 80));
}

TEST_F(Arith, SignOperators) {
    // Negating "100" gives 011 + 1 = "100" again, since +4 does not fit three elements; ABS
    // behaves alike. One metavalue anywhere spoils the whole result, even when the sign element is
    // a plain '0'.
    const Case cases[] = {
        {2098, {"100"}, "100", 0}, {2098, {"001"}, "111", 0}, {2098, {"0U1"}, "XXX", 1},
        {2099, {"L1"}, "01", 0},   {2099, {"11"}, "01", 0},   {2099, {"0X"}, "XX", 1},
        {2099, {"X0"}, "XX", 1},   {2099, {"100"}, "100", 0},  // the most negative value stays itself
        {2316, {"H0"}, "10", 0},                               // ABS of -2 in two elements
    };
    for (const Case& c : cases) {
        ClearLog();
        EXPECT_EQ(Call(c.number, {c.args[0]}), c.result) << c.number << " " << c.args[0];
        EXPECT_EQ(Texts(), Warnings(c.warnings));
    }
    // Unary "+" keeps the argument, its elements and its range.
    ClearLog();
    // UnaryPlus is called directly because Call builds vectors from text alone and cannot set
    // bounds. Starting at 3 and ascending differs from the n - 1 downto 0 that computed results
    // have, so a rebuilt range would show up.
    V a("HZ0", 3, kAscending);
    UnaryPlus(ctx, a);
    EXPECT_EQ(Result(), "HZ0");
    EXPECT_EQ(Range().left, 3);
    EXPECT_EQ(Range().direction, kAscending);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(Arith, Comparisons) {
    // An integer operand is cut to the common length too. In the 2116 row, UNSIGNED "11" gets n =
    // 3 and 100 (binary 1100100) keeps 100, so 3 < -4 is false. Metavalues do not make equality
    // false by themselves: both sides turn into XX and compare equal, with one warning each.
    const Case cases[] = {
        {2112, {"011", "100"}, "1", 0},  {2128, {"011", "100"}, "0", 0}, {2120, {"", ""}, "1", 0},
        {2112, {"", ""}, "0", 0},        {2113, {"11", "0001"}, "1", 0},  // -1 < 1
        {2113, {"H01", "1111"}, "1", 0},                                  // -3 < -1
        {2116, {"11", "100"}, "0", 0},                                    // 100 cut to 3 bits is -4
        {2148, {"11", "3"}, "1", 0},     {2148, {"11", "-1"}, "0", 0},   {2126, {"10", "-2"}, "1", 0},
        {2118, {"1", "0"}, "1", 0},      {2126, {"1", "-1"}, "1", 0},    {2112, {"X1", "11"}, "0", 1},
        {2144, {"X1", "0X"}, "1", 2},                                    // both become XX
        {2152, {"X1", "0X"}, "0", 2},    {2114, {"11", "011"}, "0", 0},  // UNSIGNED 3 < SIGNED 3
        {2115, {"1", "0"}, "1", 0},                                      // SIGNED -1 < UNSIGNED 0
        {2119, {"-1", "0"}, "1", 0},                                     // INTEGER -1 < SIGNED 0
        {2117, {"2", "10"}, "0", 0},                                     // INTEGER 2 < UNSIGNED 2
        {2141, {"2", "10"}, "1", 0},     {2318, {"1", "0"}, "1", 0},     // STD_LOGIC_SIGNED: -1 < 0
        {2572, {"1", "0"}, "0", 0},                                      // STD_LOGIC_UNSIGNED: 1 < 0
        {2584, {"0011", "11"}, "1", 0},
    };
    for (const Case& c : cases) {
        ClearLog();
        EXPECT_EQ(Call(c.number, {c.args[0], c.args[1]}), c.result)
            << FindBuiltin(c.number).entry->name << " " << c.args[0] << ", " << c.args[1];
        EXPECT_EQ(Texts(), Warnings(c.warnings)) << c.number;
    }
}

TEST_F(Arith, Shifts) {
    // The count "1" followed by 39 zeros is 2**39, whose low 32 bits are all zero; a routine
    // looking at those alone would not shift at all. Right shifts differ in the fill: 2163 repeats
    // the leftmost element as it stands, so "H01" becomes "HH0", while 2162 brings in '0'.
    const Case cases[] = {
        {2160, {"1011", "10"}, "1100", 0},
        {2163, {"H01", "1"}, "HH0", 0},
        {2162, {"H01", "1"}, "0H0", 0},
        {2162, {"1111", std::string("1") + std::string(39, '0')}, "0000", 0},
        {2163, {"1111", std::string("1") + std::string(39, '0')}, "1111", 0},
        {2160, {"1011", "0X"}, "XXXX", 1},
        {2160, {"1X11", "000"}, "1X11", 0},  // ARG is copied, not converted
        {2160, {"1011", "100"}, "0000", 0},
        {2160, {"1011", ""}, "1011", 0},  // null COUNT: no shift
    };
    for (const Case& c : cases) {
        ClearLog();
        EXPECT_EQ(Call(c.number, {c.args[0], c.args[1]}), c.result) << c.number << " " << c.args[1];
        EXPECT_EQ(Texts(), Warnings(c.warnings));
    }
}

TEST_F(Arith, ConvInteger) {
    struct CI {
        int32_t number;
        std::string arg;
        int32_t value;
        // Whole texts are listed instead of a count, because a row may expect either the
        // conversion warning or the too-large failure.
        std::vector<std::string> log;
    };
    const std::string w32(32, '1');
    // Here each metavalue element of "XX" warns separately, unlike the adders' one warning per
    // operand. The value is still returned after a too-large failure, as the low 32 bits: 32 ones
    // give -1, and the 34-element row, worth 2**32, gives 0.
    const CI cases[] = {
        {2165, "0U1", 1, {kConvWarn}},
        {2165, "XX", 0, {kConvWarn, kConvWarn}},
        {2166, "1", -1, {}},
        {2166, "10", -2, {}},
        {2166, "U1", 1, {}},
        {2166, "", 0, {}},
        {2165, "", 0, {}},
        {2165, w32, -1, {kTooLarge}},
        {2165, "1" + std::string(31, '0'), INT32_MIN, {kTooLarge}},
        {2166, w32, -1, {}},
        {2166, "1" + std::string(31, '0'), INT32_MIN, {}},
        {2166, "01" + std::string(32, '0'), 0, {kTooLarge}},
        {2336, "110", -2, {}},
        {2590, "110", 6, {}},
    };
    for (const CI& c : cases) {
        ClearLog();
        EXPECT_EQ(Call(c.number, {c.arg}), std::to_string(c.value)) << c.number << " " << c.arg;
        EXPECT_EQ(Texts(), c.log) << c.arg;
    }
    // The log is cleared once for the three STD_ULOGIC calls, so the check after them shows that
    // '-' warned and that 'H' and 'L' did not.
    ClearLog();
    EXPECT_EQ(Call(2167, {"'H'"}), "1");
    EXPECT_EQ(Call(2167, {"'L'"}), "0");
    EXPECT_EQ(Call(2167, {"'-'"}), "0");
    EXPECT_EQ(Texts(), std::vector<std::string>{kConvWarn});
    EXPECT_EQ(Call(2164, {"-7"}), "-7");
}

TEST_F(Arith, SizeConversions) {
    // The second operand is the wanted size. Shortening keeps the rightmost elements, so 5 (101)
    // at size 2 is "01" and "1001" becomes "01". Widening "1H" to four gives "0011" in 2180 but
    // "1111" in 2181, which repeats the sign.
    const Case cases[] = {
        {2176, {"-1", "4"}, "1111", 0},
        {2168, {"5", "2"}, "01", 0},
        {2172, {"-2147483648", "34"}, "11" + std::string("1") + std::string(31, '0'), 0},
        {2180, {"1H", "4"}, "0011", 0},
        {2181, {"1H", "4"}, "1111", 0},
        {2181, {"L1", "4"}, "0001", 0},
        {2180, {"1010", "2"}, "10", 0},
        {2169, {"10X", "5"}, "XXXXX", 1},
        {2175, {"'H'", "3"}, "001", 0},
        {2175, {"'Z'", "3"}, "XXX", 1},
        {2179, {"'1'", "0"}, "", 0},
        {2174, {"1001", "2"}, "01", 0},
        {2177, {"", "3"}, "000", 0},  // a null argument widens with '0'
        {2168, {"5", "-3"}, "", 0},   // a negative SIZE gives a null result
    };
    for (const Case& c : cases) {
        ClearLog();
        EXPECT_EQ(Call(c.number, {c.args[0], c.args[1]}), c.result) << c.number << " " << c.args[0];
        EXPECT_EQ(Texts(), Warnings(c.warnings));
        EXPECT_EQ(Range().direction, kDescending);
        // For a null result the cast makes this 0 - 1 = -1; in size_t the subtraction would wrap
        // around.
        EXPECT_EQ(Range().left, static_cast<int32_t>(c.result.size()) - 1);
    }
}

}  // namespace
