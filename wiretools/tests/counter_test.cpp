/*
 * Exercises stimulus formulas from text to signal values: counters, the splitting of one formula
 * among the elements of a composite signal, and the information strings that carry a stimulus with
 * its settings. A formula normally goes through CFormulaParser, which yields one formula per wire
 * or element, and each of those creates a CStimulus that is asked for values and next event times.
 * Counter wires refer to a shared registered counter by handle, so they depend on state outside
 * the stimulus object. Times in formulas carry units, while the calls take picoseconds, so 10ns
 * appears as 10000.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "counter_internal.h"
#include "wiretools/stimulus.h"

using namespace wtools;

namespace {

// Writes the fields in the fixed order that the round-trip test later compares character by
// character, so a change of order or spelling here breaks that test as well.
std::string CounterFormula(int type, int dir, const char* start, const char* inc = "1", int rev = 0, int radix = 10,
                           const char* period = "10ns") {
    char buf[256];
    std::snprintf(buf, sizeof buf, "\\counter\\TYPE\\%d\\DIR\\%d\\RADIX\\%d\\START\\%s\\INC\\%s\\PERIOD\\%s\\REV\\%d",
                  type, dir, radix, start, inc, period, rev);
    return buf;
}

// The vector values that the wires of a counter show at each period.
std::vector<std::string> Sequence(const std::string& formula, int width, int steps) {
    // Each wire gets its own stimulus, and all of them are sampled at multiples of 10000. That
    // matches the default period of 10ns only; a formula with another period would be sampled at
    // the wrong places.
    std::vector<std::string> parts;
    CFormulaParser parser;
    EXPECT_EQ(parser.Run(formula.c_str(), parts, width, 1), 1) << formula;
    std::vector<std::unique_ptr<CStimulus>> wires;
    for (const auto& p : parts) {
        wires.push_back(std::make_unique<CStimulus>(1, 1));
        EXPECT_EQ(wires.back()->Create(p.c_str(), 0), 1) << p;
    }
    std::vector<std::string> values;
    for (int k = 0; k < steps; ++k) {
        std::string v;
        for (auto& w : wires) {
            std::string bit;
            // A wire without a value leaves a visible placeholder, so the string keeps its width
            // and a mismatch shows which wire failed.
            if (!w->GetValue(int64_t{k} * 10000, bit)) bit = "?";
            // Wires are joined in parser order, which makes wire 0 the leftmost character.
            v += bit;
        }
        values.push_back(v);
    }
    return values;
}

// Most significant bit first, to match the wire order: 6 at width 4 gives "0110".
std::string Bits(uint64_t v, int width) {
    std::string s;
    for (int i = width - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
    return s;
}

// Follows one wire through a counter that computes its values in windows of two periods, and
// checks both the window text and the moment the wire changes.
TEST(Counter, BinaryWindowsAndLeftmostWire) {
    int handle = RegisterCounter(CounterFormula(1, 1, "0"), 4, 1);
    ASSERT_GE(handle, 0);
    CStimulus wire0(1, 1);
    ASSERT_EQ(wire0.Create(("\\counter\\wire\\0\\handle\\" + std::to_string(handle)).c_str(), 0), 1);
    std::string v;
    ASSERT_EQ(wire0.GetValue(0, v), 1);
    EXPECT_EQ(FindCounter(handle)->lastWindowFormula, "10#0 @0,10#1 @10000");
    EXPECT_EQ(v, "0");
    std::string last = v;
    // Starts before time 0 so that an event at 0 itself can be found.
    int64_t t = -1;
    int64_t change = -1;
    for (int i = 0; i < 12; ++i) {
        t = wire0.GetNextEventTime(t);
        ASSERT_EQ(wire0.GetValue(t, v), 1);
        if (i == 2) {
            EXPECT_EQ(FindCounter(handle)->lastWindowFormula, "10#1 @10000,10#2 @20000");
        }
        // The guard on change keeps the first transition only; later ones must not overwrite it.
        if (v != last && change < 0) change = t;
        last = v;
    }
    // Wire 0 carries the bit worth 8, so it first turns to 1 at count 8, which is 8 * 10000. The
    // twelve steps are enough to get past that point.
    EXPECT_EQ(change, 80000);
}

// Compares each kind with a formula computed independently. Twenty steps take the four-bit binary
// and Gray counters past their wrap at 16 and the Johnson counter through two full cycles of 8.
TEST(Counter, SequencesAgainstClosedForms) {
    const int n = 4;
    auto binary = Sequence(CounterFormula(1, 1, "0"), n, 20);
    auto gray = Sequence(CounterFormula(2, 1, "0"), n, 20);
    auto johnson = Sequence(CounterFormula(3, 1, "0"), n, 20);
    auto down = Sequence(CounterFormula(1, 2, "0"), n, 3);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(binary[k], Bits(static_cast<uint64_t>(k) & 15, n)) << k;
        uint64_t g = static_cast<uint64_t>(k) & 15;
        // Gray code of g: 6 is 0110, shifted 0011, and their exclusive or is 0101.
        EXPECT_EQ(gray[k], Bits(g ^ (g >> 1), n)) << k;
        // A Johnson counter of n bits repeats after 2n steps: it fills with ones from the right,
        // then clears from the right. At m = 2 the value is 0011, at m = 4 it is 1111, and at m =
        // 6 it is 15 ^ 3, or 1100.
        int m = k % (2 * n);
        uint64_t j = m < n ? ((1u << m) - 1) : (15u ^ ((1u << (m - n)) - 1));
        EXPECT_EQ(johnson[k], Bits(j, n)) << k;
    }
    // Counting down from 0 wraps to the highest four-bit value.
    EXPECT_EQ(down[0], "0000");
    EXPECT_EQ(down[1], "1111");
    EXPECT_EQ(down[2], "1110");
}

TEST(Counter, OtherKinds) {
    // Type 4 moves a single one to the left, or to the right when counting down, and wraps at the
    // edge; type 5 moves a single zero. In the last case START is hexadecimal: F plus 2 is 17,
    // which leaves 0001 in four bits.
    struct {
        std::string formula;
        std::vector<std::string> expect;
    } cases[] = {
        {CounterFormula(2, 1, "3"), {"0011", "0010", "0110"}},  // START written in Gray code
        {CounterFormula(4, 1, "0"), {"0001", "0010", "0100", "1000", "0001"}},
        {CounterFormula(4, 2, "1"), {"0001", "1000", "0100"}},
        {CounterFormula(5, 1, "0"), {"1110", "1101", "1011"}},
        {CounterFormula(1, 1, "1", "1", 1), {"1000", "0100", "1100"}},  // reversed bit order
        {CounterFormula(1, 1, "F", "2", 0, 16), {"1111", "0001", "0011"}},
    };
    for (const auto& c : cases) {
        auto seq = Sequence(c.formula, 4, static_cast<int>(c.expect.size()));
        EXPECT_EQ(seq, c.expect) << c.formula;
    }
}

// Without splitting, a counter stimulus delivers the whole count as one decimal text with its
// radix prefix, and only some settings are accepted.
TEST(Counter, WholeValue) {
    CStimulus s(1, 1);
    ASSERT_EQ(s.Create(CounterFormula(1, 1, "5").c_str(), 0), 1);
    std::string v;
    ASSERT_EQ(s.GetValue(0, v), 1);
    EXPECT_EQ(v, "10#5");
    EXPECT_EQ(s.GetNextEventTime(0), 10000);
    ASSERT_EQ(s.GetValue(10000, v), 1);
    EXPECT_EQ(v, "10#6");
    ASSERT_EQ(s.GetValue(20000, v), 1);
    EXPECT_EQ(v, "10#7");
    // More than 31 bits survive the window formulas.
    CStimulus wide(1, 1);
    // The start value is 2 to the power of 32, which a 32-bit integer would cut to 0.
    ASSERT_EQ(wide.Create(CounterFormula(1, 1, "4294967296").c_str(), 0), 1);
    ASSERT_EQ(wide.GetValue(0, v), 1);
    EXPECT_EQ(v, "10#4294967296");
    std::string f;
    wide.GenerateFormula(f);
    EXPECT_EQ(f, "");
    // A counter has no fixed event list to walk, so the iterator ends at once.
    CStimIterator it(&wide);
    EXPECT_EQ(it.Next(), nullptr);

    CStimulus gray(1, 1);
    // Four refusals at creation: Gray code as a whole value, a period of zero, the digit 2 under
    // radix 2, and a handle under which no counter is registered.
    EXPECT_EQ(gray.Create(CounterFormula(2, 1, "0").c_str(), 0), 0);
    CStimulus badPeriod(1, 1);
    EXPECT_EQ(badPeriod.Create(CounterFormula(1, 1, "0", "1", 0, 10, "0ns").c_str(), 0), 0);
    CStimulus badDigits(1, 1);
    EXPECT_EQ(badDigits.Create(CounterFormula(1, 1, "12", "1", 0, 2).c_str(), 0), 0);
    CStimulus unknown(1, 1);
    EXPECT_EQ(unknown.Create("\\counter\\wire\\0\\handle\\99999", 0), 0);
}

TEST(Counter, InfoFormulaRoundTrip) {
    CCounterStimulusInfo info;
    char buf[200];
    EXPECT_FALSE(info.GenerateFormula(buf, sizeof buf));
    // The period is written with a blank on purpose: it has to be kept as text and come back
    // unchanged, not normalised.
    std::string f = CounterFormula(3, 2, "7", "1", 1, 8, "5 ns");
    ASSERT_TRUE(info.FromFormula(f.c_str()));
    EXPECT_EQ(info.GetType(), CCounterStimulusInfo::typeJohnson);
    EXPECT_EQ(info.GetDir(), CCounterStimulusInfo::dirDown);
    EXPECT_EQ(info.GetDisplayRadix(), 8);
    EXPECT_TRUE(info.GetReverseBitOrder());
    ASSERT_TRUE(info.GetCountPeriod(buf, sizeof buf));
    EXPECT_STREQ(buf, "5 ns");
    ASSERT_TRUE(info.GenerateFormula(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), f);
    // A buffer as long as the text has no room for the terminator and is refused; one more byte is
    // exactly enough.
    EXPECT_FALSE(info.GenerateFormula(buf, static_cast<unsigned>(f.size())));
    EXPECT_TRUE(info.GenerateFormula(buf, static_cast<unsigned>(f.size() + 1)));
    char tiny[3];
    EXPECT_FALSE(info.GetCountPeriod(tiny, sizeof tiny));  // does not fit: refused, not overrun
    // Changing the copy must not reach the original, so the two may not share their text storage.
    CCounterStimulusInfo copy = info;
    copy.SetStartingValue("1");
    ASSERT_TRUE(info.GetStartingValue(buf, sizeof buf));
    EXPECT_STREQ(buf, "7");
    // The formula stops after DIR without a value. Parsing fails, but the fields read up to then
    // have already replaced the old ones, so after a failure the object is neither unchanged nor
    // complete.
    EXPECT_FALSE(info.FromFormula("\\counter\\TYPE\\1\\DIR"));
    EXPECT_EQ(info.GetType(), CCounterStimulusInfo::typeBinary);  // read before the failure
}

// ---- formula splitting ----

TEST(FormulaParser, SplitsPerElement) {
    // Quoted literals give quoted elements, and based numbers give bare digits: 16#A splits into
    // 1, 0, 1, 0. Times are rewritten in picoseconds, while the repeat part is copied as it
    // stands. Too few bits are filled with zeros on the left, so "011" becomes 0, 0, 1, 1, but a
    // short literal starting with X is refused. Of too many bits the low ones stay: 16#F0 leaves
    // four zeros. With flag 0 the cases use aggregates, split at the top level only, so (1,0)
    // inside another aggregate stays whole.
    struct Case {
        const char* formula;
        int n;
        int flag;
        std::vector<std::string> out;  // empty: refused
    } cases[] = {
        {"\"0101\" 0ns, 16#A 20ns -r 40ns",
         4,
         1,
         {"'0' 0,1 20000 -r 40ns", "'1' 0,0 20000 -r 40ns", "'0' 0,1 20000 -r 40ns", "'1' 0,0 20000 -r 40ns"}},
        {"\"01\" 0, \"10\" 10ns -r 20ns", 2, 1, {"'0' 0,'1' 10000 -r 20ns", "'1' 0,'0' 10000 -r 20ns"}},
        {"\"X01\" 0", 4, 1, {}},
        {"\"011\" 0", 4, 1, {"'0' 0", "'0' 0", "'1' 0", "'1' 0"}},
        {"16#F0 0", 4, 1, {"0 0", "0 0", "0 0", "0 0"}},
        {"\"XZ01\" 5ns", 4, 1, {"'X' 5000", "'Z' 5000", "'0' 5000", "'1' 5000"}},
        {"(1,2,3) 0, (4,5,6) 5ns", 3, 0, {"1 0,4 5000", "2 0,5 5000", "3 0,6 5000"}},
        {"((1,0),7) 0", 2, 0, {"(1,0) 0", "7 0"}},
        // A record of a bit and a character: aggregates listing the field values.
        {"(1, 'a') 0, (0, 'b') 5ns -r 10ns", 2, 0, {"1 0,0 5000 -r 10ns", "'a' 0,'b' 5000 -r 10ns"}},
        {"\"10\"", 2, 1, {"'1'", "'0'"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        CFormulaParser p;
        int r = p.Run(c.formula, out, c.n, c.flag);
        if (c.out.empty()) {
            EXPECT_EQ(r, 0) << c.formula;
        } else {
            EXPECT_EQ(r, 1) << c.formula;
            EXPECT_EQ(out, c.out) << c.formula;
        }
    }
    std::vector<std::string> out;
    CFormulaParser p;
    EXPECT_EQ(p.Run("", out, 2, 1), 0);
    EXPECT_EQ(p.Run(nullptr, out, 2, 1), 0);
}

// Runs the split formulas to show that the elements together still give the original values. 25ns
// lies in the second step, 16#A or 1010; 45ns is 5ns into the repeat after 40ns and shows 0101
// again.
TEST(FormulaParser, SplitFormulasDriveTheElements) {
    std::vector<std::string> out;
    CFormulaParser p;
    ASSERT_EQ(p.Run("\"0101\" 0ns, 16#A 20ns -r 40ns", out, 4, 1), 1);
    const char* expectAt25ns = "1010";
    const char* expectAt45ns = "0101";
    std::string a, b;
    for (const auto& f : out) {
        CStimulus s(1, 1);
        ASSERT_EQ(s.Create(f.c_str(), 0), 1);
        std::string v;
        ASSERT_EQ(s.GetValue(25000, v), 1);
        // A value may come back with quotes, as three characters, or bare as one; the digit is in
        // the middle or at the front.
        a += v.size() == 3 ? v[1] : v[0];
        ASSERT_EQ(s.GetValue(45000, v), 1);
        b += v.size() == 3 ? v[1] : v[0];
        // After the step at 20000 the next event is the restart of the cycle, not the end of the
        // formula.
        EXPECT_EQ(s.GetNextEventTime(20000), 40000);
    }
    EXPECT_EQ(a, expectAt25ns);
    EXPECT_EQ(b, expectAt45ns);
}

// Splitting a counter registers it once: the wires are numbered from 0 and share a single handle,
// which keeps them in step. An incomplete counter formula is refused.
TEST(FormulaParser, CounterWires) {
    std::vector<std::string> out;
    CFormulaParser p;
    ASSERT_EQ(p.Run("\\counter\\TYPE\\1\\DIR\\1\\RADIX\\10\\START\\0\\INC\\1\\PERIOD\\10ns\\REV\\0", out, 3, 1), 1);
    ASSERT_EQ(out.size(), 3u);
    int handle = -1;
    for (int i = 0; i < 3; ++i) {
        int wire = -1, h = -2;
        ASSERT_EQ(std::sscanf(out[i].c_str(), "\\counter\\wire\\%d\\handle\\%d", &wire, &h), 2) << out[i];
        EXPECT_EQ(wire, i);
        if (i == 0) handle = h;
        EXPECT_EQ(h, handle);
    }
    EXPECT_EQ(p.Run("\\counter\\TYPE\\1", out, 3, 1), 0);
}

// ---- information strings ----

TEST(StiParser, ReadAndMerge) {
    // At least three fields are needed, and an empty one does not hold its place, so later fields
    // move up. Default and an unknown strength both come out as Override, while a known one keeps
    // its spelling. A missing active field becomes 0, and anything after the seventh field is
    // dropped, as with "tail".
    struct {
        const char* in;
        const char* merged;  // nullptr: refused
    } cases[] = {
        {"FRM:FRM:Drive:0 0, 1 10ns:info:1:", "FRM:FRM:Drive:0 0, 1 10ns:info:1:"},
        {"CLK:FRM:Default", "CLK:FRM:Override:::0:"},
        {"A::B:Drive", "A:B:Drive:::0:"},
        {"A:B:weird:d:i:1:10ns;20ns:tail", "A:B:Override:d:i:1:10ns;20ns"},
        {"KEY:KEY:deposit:65/x::0:", "KEY:KEY:deposit:65/x:0:0:"},  // empty fields are skipped
        {"only:two", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        CStiParser p;
        bool ok = p.Init(c.in);
        if (!c.merged) {
            EXPECT_FALSE(ok) << c.in;
            std::string m;
            // A parser whose Init failed has nothing to merge and must say so.
            EXPECT_FALSE(p.MergeStimInfo(m));
            continue;
        }
        ASSERT_TRUE(ok) << c.in;
        std::string m;
        ASSERT_TRUE(p.MergeStimInfo(m));
        EXPECT_EQ(m, c.merged) << c.in;
    }
    CStiParser p;
    ASSERT_TRUE(p.Init("FRM:FRM:Drive:0 0, 1 10ns:info:1:"));
    // Starts at 5 so that the 0 expected for FRM proves the output was really written.
    int index = 5, value = 0;
    bool active = false;
    EXPECT_STREQ(p.GetStimType(&index), "FRM");
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(p.GetStrength(&value), "Drive");
    EXPECT_EQ(value, 16);
    EXPECT_STREQ(p.GetActive(&active), "1");
    EXPECT_TRUE(active);
    EXPECT_STREQ(p.GetDialogData(), "0 0, 1 10ns");
    // Type names are matched without regard to case, so frm gets the same index as FRM.
    CStiParser lower;
    ASSERT_TRUE(lower.Init("x:frm:drive"));
    lower.GetStimType(&index);
    EXPECT_EQ(index, 0);
    CStiParser clk;
    // CLK is accepted in the first field but is no known type in the second, which gives index -1
    // although Init succeeds.
    ASSERT_TRUE(clk.Init("x:CLK:drive"));
    clk.GetStimType(&index);
    EXPECT_EQ(index, -1);
}

// The typed form takes numbers for type and strength and refuses those it has no name for, here
// type 2 and strength 3.
TEST(StiParser, TypedInitCopyAndCompare) {
    CStiParser p;
    EXPECT_FALSE(p.Init("FRM", 2, 16, "", "", true, nullptr));
    EXPECT_FALSE(p.Init("FRM", 0, 3, "", "", true, nullptr));
    ASSERT_TRUE(p.Init("CLK", 0, 8, "10.000000;1;0;0;50;0", "clock", true, nullptr));
    std::string m;
    ASSERT_TRUE(p.MergeStimInfo(m));
    EXPECT_EQ(m, "CLK:FRM:Deposit:10.000000;1;0;0;50;0:clock:1:");
    CStiParser copy(p);
    EXPECT_TRUE(copy == p);
    CStiParser other;
    // Equality ignores case in every field, including the free text: clock and CLOCK match.
    ASSERT_TRUE(other.Init("clk:frm:deposit:10.000000;1;0;0;50;0:CLOCK:1:"));
    EXPECT_TRUE(other == p);
    CStiParser keep;
    ASSERT_TRUE(keep.Init("A:B:Drive:d"));
    CStiParser bad;
    ASSERT_TRUE(bad.Init("A:CLK:Drive:d"));
    keep = bad;  // type CLK cannot be copied through the typed form: keep stays
    EXPECT_STREQ(keep.GetStimType(nullptr), "B");
    EXPECT_EQ(CStiParser::StrengthValue("deposit"), 8);
    EXPECT_EQ(CStiParser::StrengthName(2), nullptr);
    EXPECT_STREQ(CStiParser::StrengthName(512), "Default");
    EXPECT_STREQ(CStiParser::DialogName("prd"), "Predefined");
    EXPECT_EQ(CStiParser::DialogName("zzz"), nullptr);
}

// A state list stores times only; levels alternate, starting with true, so 10, 20 and 35ns are on,
// off, on.
TEST(StimState, CreateStoreAndAdd) {
    CStimState s;
    ASSERT_TRUE(s.Create("10ns;20ns;35ns"));
    ASSERT_EQ(s.Count(), 3u);
    EXPECT_EQ(s.TimeAt(0), 10000);
    EXPECT_TRUE(s.LevelAt(0));
    EXPECT_FALSE(s.LevelAt(1));
    EXPECT_TRUE(s.LevelAt(2));
    // The size counts the terminator: 14 characters plus 1. One byte less returns 0 and leaves an
    // empty string instead of a cut one.
    EXPECT_EQ(s.Store(nullptr, 0), 15u);
    char buf[15];
    EXPECT_EQ(s.Store(buf, 14), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(s.Store(buf, 15), 15u);
    EXPECT_STREQ(buf, "10ns;20ns;35ns");
    // FirstState sets the cursor to the start and NextState moves it on; -1 marks the end.
    EXPECT_EQ(s.FirstState(), 10000);
    EXPECT_EQ(s.NextState(), 20000);
    EXPECT_EQ(s.NextState(), 35000);
    EXPECT_EQ(s.NextState(), -1);
    CStimState again;
    ASSERT_TRUE(again.Create(buf));
    EXPECT_EQ(again.Count(), 3u);

    CStimState t;
    // Levels have to alternate from true, so a leading false is dropped, and so is a second true
    // at 7, which would change nothing.
    t.Add(5, false);
    EXPECT_EQ(t.Count(), 0u);
    t.Add(5, true);
    t.Add(7, true);
    EXPECT_EQ(t.Count(), 1u);
    CStimState u;
    ASSERT_TRUE(u.Create("1500ps;3000000ps"));
    char b2[32];
    u.Store(b2, sizeof b2);
    // Output uses the largest unit that divides evenly: 1500ps is no whole number of ns and stays,
    // while 3000000ps becomes 3us.
    EXPECT_STREQ(b2, "1500ps;3us");
    EXPECT_FALSE(u.Create(nullptr));
    EXPECT_EQ(CStimState().Store(nullptr, 0), 0u);

    // Times beyond the 64-bit range keep their place at the end (read as 0
    // they would come first and turn the levels round).
    CStimState huge;
    ASSERT_TRUE(huge.Create("10ns;99999999999999999999ns"));
    ASSERT_EQ(huge.Count(), 2u);
    EXPECT_EQ(huge.TimeAt(0), 10000);
    EXPECT_TRUE(huge.LevelAt(0));
    // The time is clamped to the largest 64-bit value. That is not a multiple of 1000, so it is
    // stored again in ps.
    EXPECT_EQ(huge.TimeAt(1), INT64_MAX);
    huge.Store(b2, sizeof b2);
    EXPECT_STREQ(b2, "10ns;9223372036854775807ps");
}

// The number before the first slash is the key and the text runs to the next slash, so "66/a/b"
// yields only "a". A key without text is refused. Merging joins the two parts again.
TEST(HotKey, ParseAndMerge) {
    uint32_t key = 0;
    std::string text;
    EXPECT_TRUE(ParseHotKeyData("65/0 1ns", &key, text));
    EXPECT_EQ(key, 65u);
    EXPECT_EQ(text, "0 1ns");
    EXPECT_FALSE(ParseHotKeyData("65/", &key, text));
    EXPECT_TRUE(ParseHotKeyData("66/a/b", &key, text));
    EXPECT_EQ(text, "a");
    std::string out;
    MergeHotKeyData(65, "x", out);
    EXPECT_EQ(out, "65/x");
}

}  // namespace
