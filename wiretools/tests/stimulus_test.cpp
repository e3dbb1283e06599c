/*
 * Follows stimulators from their formula text to the values and event times they answer. Create
 * parses items of a value and a time, plus an optional repeat period, and returns 1 or 0; GetValue
 * then gives the value in effect at a time and GetNextEventTime the time of the next event, both
 * in picoseconds. The clock and the schematic text parser sit in front of this: they turn settings
 * or a short text into such a formula, which Create takes like any other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wiretools/stimulus.h"

using namespace wtools;

namespace {

struct ValueAt {
    int64_t t;
    const char* value;  // nullptr: no value in effect
};

// start is the simulation time handed to Create. Relative items are moved by it, items with @ are
// not: with start 500 the formula 1 takes effect at 500, while with start 700 the item 0 @30ns
// still takes effect at 30000.
struct FormulaCase {
    const char* formula;
    int64_t start;
    std::vector<ValueAt> values;
    std::vector<std::pair<int64_t, int64_t>> next;  // t -> next event time
};

class FormulaStimulus : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(FormulaStimulus, ValuesAndNextEvents) {
    const FormulaCase& c = GetParam();
    CStimulus s(1, 1);
    ASSERT_EQ(s.Create(c.formula, c.start), 1) << c.formula;
    for (const auto& v : c.values) {
        // The marker text shows that GetValue leaves the string alone when no value is in effect.
        std::string out = "untouched";
        int got = s.GetValue(v.t, out);
        if (v.value) {
            EXPECT_EQ(got, 1) << c.formula << " at " << v.t;
            EXPECT_EQ(out, v.value) << c.formula << " at " << v.t;
        } else {
            EXPECT_EQ(got, 0) << c.formula << " at " << v.t;
            EXPECT_EQ(out, "untouched");
        }
    }
    // The answer lies strictly after t: asked at 10000, the first formula gives 20000. Asking at
    // -1 is how an event at 0 is found, and an answer of -1 means that no event follows.
    for (const auto& [t, expected] : c.next) EXPECT_EQ(s.GetNextEventTime(t), expected) << c.formula << " after " << t;
}

// A repeat period counts from the first item, not from 0. In 0 10ns, 1 20ns -r 40ns the item 0
// comes back at 10000 + 40000 = 50000 and 1 at 60000, so 49999 still reads 1. A repeat is an event
// even where the value stays the same: 0 0ns, 1 10ns, 0 20ns -r 40ns reports 40000 after 20000
// although the value is 0 on both sides.
INSTANTIATE_TEST_SUITE_P(
    Table, FormulaStimulus,
    ::testing::Values(FormulaCase{"0 0ns, 1 10ns, 0 20ns",
                                  0,
                                  {{0, "0"}, {9999, "0"}, {10000, "1"}, {19999, "1"}, {20000, "0"}, {1000000, "0"}},
                                  {{-1, 0}, {0, 10000}, {10000, 20000}, {20000, -1}}},
                      FormulaCase{"0 0ns, 1 10ns, 0 20ns -r 40ns",
                                  0,
                                  {{45000, "0"}, {50000, "1"}, {85000, "0"}, {95000, "1"}},
                                  {{20000, 40000}, {40000, 50000}, {50000, 60000}, {60000, 80000}}},
                      FormulaCase{
                          "0 10ns, 1 20ns -r 40ns",
                          0,
                          {{5000, nullptr}, {10000, "0"}, {20000, "1"}, {49999, "1"}, {50000, "0"}, {60000, "1"}},
                          {{-1, 10000}, {10000, 20000}, {20000, 50000}, {50000, 60000}, {60000, 90000}}},
                      FormulaCase{"1", 0, {{0, "1"}, {123456789, "1"}}, {{-1, 0}, {0, -1}}},
                      FormulaCase{"1", 500, {{499, nullptr}, {500, "1"}}, {{-1, 500}, {500, -1}}},
                      FormulaCase{"0 10 ns", 0, {{9999, nullptr}, {10000, "0"}}, {{-1, 10000}}},
                      // A fraction of a unit is kept exactly in ps, never cut.
                      FormulaCase{"0 1.5ns", 0, {{1499, nullptr}, {1500, "0"}}, {{-1, 1500}}},
                      FormulaCase{"0 2000fs, 1 0.25us", 0, {{1, nullptr}, {2, "0"}, {250000, "1"}}, {{-1, 2}}},
                      FormulaCase{"\"0 1\" 5ns", 0, {{5000, "\"0 1\""}}, {{-1, 5000}}},
                      FormulaCase{"(1,0) 0, (0,1) 3ns", 0, {{0, "(1,0)"}, {3000, "(0,1)"}}, {{0, 3000}}},
                      FormulaCase{"0 @30ns", 700, {{29999, nullptr}, {30000, "0"}}, {{-1, 30000}, {30000, -1}}},
                      // Absolute items against relative ones: the later on the simulation
                      // time scale wins, the absolute one at equal times.
                      FormulaCase{"0 0, 1 @25ns",
                                  0,
                                  {{0, "0"}, {24999, "0"}, {25000, "1"}, {90000, "1"}},
                                  {{-1, 0}, {0, 25000}, {25000, -1}}},
                      FormulaCase{"0 0, 1 10ns, X @25ns -r 20ns",
                                  0,
                                  {{25000, "X"}, {29999, "X"}, {30000, "1"}, {40000, "0"}},
                                  {{20000, 25000}, {25000, 30000}}},
                      FormulaCase{"a 0, b @0", 0, {{0, "b"}}, {{-1, 0}}},
                      // Items of the same time: the first in formula order is in effect.
                      FormulaCase{"a 5ns, b 5ns, c 9ns", 0, {{5000, "a"}, {9000, "c"}}, {{-1, 5000}, {5000, 9000}}},
                      FormulaCase{"x 0, a @7ns, b @7ns", 0, {{6999, "x"}, {7000, "a"}}, {{0, 7000}, {7000, -1}}},
                      FormulaCase{"1 0 -repeat 10 ns", 0, {{15000, "1"}}, {{0, 10000}, {10000, 20000}}}));

// A text without a single item is refused, and so is a time that is not a whole number of
// picoseconds: 1500fs would be 1.5 ps, while the 2000fs in the table above is exactly 2. A number
// without a unit counts as ps, which is why 2.5 fails as well.
TEST(Stimulus, RefusedFormulas) {
    // Times ps cannot hold, and units nobody knows, are refused, not rounded.
    for (const char* f : {"", "0 -5ns", "-r 10ns", "   ", ",", "0 1.5ps", "0 2.5", "0 1500fs", "0 0 -r 2.0005ns",
                          "0 5xs", "0 0, 1 2.5"}) {
        CStimulus s(1, 1);
        EXPECT_EQ(s.Create(f, 0), 0) << "'" << f << "'";
    }
    CStimulus s(1, 1);
    EXPECT_EQ(s.Create(nullptr, 0), 0);
    // Times far beyond any simulation, and negative periods, are refused.
    // Numbers beyond the 64-bit range are as far beyond as any other, not 0;
    // a first relative item beyond the limit is refused although the shift
    // by the offset brings it to 0.
    for (const char* f : {"0 0, 1 9000000000000hr", "0 0 -r 9000000000000hr", "0 0 -r -5ns", "0 9000000000000hr",
                          "0 0, 1 99999999999999999999", "0 0, 1 10000000000000000000hr", "0 0 -r 99999999999999999999",
                          "0 -99999999999999999999"}) {
        CStimulus big(1, 1);
        EXPECT_EQ(big.Create(f, 5), 0) << f;
        // Asked anyway, a stimulator refused for its range answers nothing.
        std::string v;
        // At the latest possible time an item accepted by mistake would be in effect, so 0 here
        // shows that none is used.
        EXPECT_EQ(big.GetValue(INT64_MAX, v), 0) << f;
        EXPECT_EQ(big.GetNextEventTime(0), -1) << f;
    }
    CStimulus late(1, 1);
    // The formula itself is fine; the start time at the end of the range is what gets it refused.
    // The next case does the same at the lower end.
    EXPECT_EQ(late.Create("1", INT64_MAX), 0);
    CStimulus early(1, 1);
    EXPECT_EQ(early.Create("1 -r 10", INT64_MIN), 0);
    EXPECT_EQ(early.GetNextEventTime(0), -1);
}

TEST(Stimulus, QuestionsNearTheEndOfTime) {
    CStimulus s(1, 1);
    ASSERT_EQ(s.Create("0 0, 1 5ns -r 10ns", -1000000), 1);
    std::string v;
    EXPECT_EQ(s.GetValue(INT64_MAX, v), 1);
    // The events lie at multiples of 5000, and INT64_MAX is not one, so the next event would fall
    // outside the 64-bit range. The answer must be -1, not a sum that wrapped round.
    EXPECT_EQ(s.GetNextEventTime(INT64_MAX - 1), -1);
    EXPECT_EQ(s.GetNextEventTime(INT64_MAX), -1);
    // The first event may have a negative time, and a question from the very start of the range
    // leads to it.
    EXPECT_EQ(s.GetNextEventTime(INT64_MIN), -1000000);
}

// Item times are written back in ps without a unit, while the repeat keeps its value and unit as
// typed: 20ns becomes 20000, but -r 40ns stays. An item typed without a time gets none.
TEST(Stimulus, GenerateFormulaNormalises) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"0 10ns, 1 20ns -r 40ns", "0 10000, 1 20000 -r 40ns"},
        {"'1' 5ns", "'1' 5000"},
        {"1, 0 @3ns", "1, 0 @3000"},
        {"1 2 -r 7", "1 2 -r 7"},
        {"\"0101\" 0ns, 16#A 20ns -r 40ns", "\"0101\" 0, 16#A 20000 -r 40ns"},
    };
    for (const auto& c : cases) {
        CStimulus s(1, 1);
        ASSERT_EQ(s.Create(c.in, 0), 1) << c.in;
        std::string a, b;
        s.GenerateFormula(a);
        // Written twice to show that producing the text does not change the stimulator.
        s.GenerateFormula(b);
        EXPECT_EQ(a, c.out) << c.in;
        EXPECT_EQ(a, b);
    }
}

TEST(Stimulus, RepeatAndRebuild) {
    CStimulus s(1, 1);
    ASSERT_EQ(s.Create("0 0, 1 5ns -r 10ns", 0), 1);
    // GetRepeatRate is the period in ps, whereas GetRepeat returns the number and unit as typed,
    // 10 and the code for ns.
    EXPECT_EQ(s.GetRepeatRate(), 10000);
    EXPECT_EQ(s.GetRepeat().value, 10);
    EXPECT_EQ(s.GetRepeat().unit, 2u);
    s.NoRepeat();
    // The items stay but the repetition is gone: with it, the event after 5000 would have been at
    // 10000.
    EXPECT_EQ(s.GetNextEventTime(5000), -1);
    ASSERT_EQ(s.Create("Z 1ns", 0), 1);  // the same object rebuilt
    // One item instead of three: Create drops the items of the earlier formula.
    EXPECT_EQ(s.GetItemCount(), 1u);
    EXPECT_EQ(s.GetRepeatRate(), 0);
}

TEST(Stimulus, IteratorWalksItemsInFormulaOrder) {
    CStimulus s(1, 1);
    ASSERT_EQ(s.Create("0 10ns, 1 20ns, 0 @5ns", 0), 1);
    CStimIterator it(&s);
    std::vector<std::pair<std::string, int64_t>> seen;
    while (const CSimpleStimulus* item = it.Next()) seen.push_back({item->Value(), item->GetTime()});
    // The order is that of the text, not of time: the item at 5000 comes last. The first relative
    // time, 10000, is taken off the relative items, so 20000 is held as 10000.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::pair<std::string, int64_t>{"0", 0}));  // shifted by the offset
    EXPECT_EQ(seen[1], (std::pair<std::string, int64_t>{"1", 10000}));
    EXPECT_EQ(seen[2], (std::pair<std::string, int64_t>{"0", 5000}));  // absolute: kept
    // A copy carries its own position, so resetting it leaves the original at its end.
    CStimIterator copy = it;
    copy.Reset();
    EXPECT_NE(copy.Next(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
}

// Every kind of formula, from its text to its events over a window.
TEST(StimulatorKinds, EventsOverAWindow) {
    using WindowEvents = std::vector<std::pair<int64_t, std::string>>;
    // In the counter case START A in RADIX 16 is 10, and each PERIOD of 1ns takes INC 3 off, which
    // gives 10, 7, 4 and 1, written in base 10.
    struct {
        const char* formula;
        int64_t until;
        WindowEvents events;
    } cases[] = {
        {"1 0, 0 50000000 -r 100000000",
         250000000,  // the default clock
         {{0, "1"}, {50000000, "0"}, {100000000, "1"}, {150000000, "0"}, {200000000, "1"}, {250000000, "0"}}},
        {"/ostr H10L10/CLK", 40000, {{0, "1"}, {10000, "0"}, {20000, "1"}, {30000, "0"}, {40000, "1"}}},
        {"0 0ns, 1 10ns, 0 20ns", 100000, {{0, "0"}, {10000, "1"}, {20000, "0"}}},
        {"X 3ns, 1 @10ns", 20000, {{3000, "X"}, {10000, "1"}}},
        {"\\counter\\TYPE\\1\\DIR\\2\\RADIX\\16\\START\\A\\INC\\3\\PERIOD\\1ns\\REV\\0",
         3000,
         {{0, "10#10"}, {1000, "10#7"}, {2000, "10#4"}, {3000, "10#1"}}},
    };
    for (const auto& c : cases) {
        CStimulus s(1, 1);
        ASSERT_EQ(s.Create(c.formula, 0), 1) << c.formula;
        WindowEvents got;
        // Starting at -1 catches an event at 0. The limit is needed because a repeating formula
        // keeps giving new events.
        for (int64_t t = s.GetNextEventTime(-1); t != -1 && t <= c.until; t = s.GetNextEventTime(t)) {
            std::string v;
            ASSERT_EQ(s.GetValue(t, v), 1) << c.formula << " at " << t;
            // Record changes of value, not events: a repeat that brings the same value again adds
            // nothing.
            if (got.empty() || got.back().second != v) got.push_back({t, v});
        }
        EXPECT_EQ(got, c.events) << c.formula;
    }
}

// ---- clocks ----

TEST(Clock, DefaultsAndPeriods) {
    // A new clock has a period of 100000000 ps, which is 10 kHz, and spends the first half of it
    // high.
    CClock c;
    std::string f;
    ASSERT_TRUE(c.GenerateFormula(f, 1, nullptr));
    EXPECT_EQ(f, "1 0, 0 50000000 -r 100000000");
    CStimulus s(1, 1);
    ASSERT_EQ(s.Create(f.c_str(), 0), 1);
    std::string v;
    ASSERT_EQ(s.GetValue(50000000, v), 1);
    EXPECT_EQ(v, "0");
    ASSERT_EQ(s.GetValue(100000000, v), 1);
    EXPECT_EQ(v, "1");
    EXPECT_EQ(s.GetNextEventTime(50000000), 100000000);

    // Now the rate value is a period instead of a frequency: 10 ns is 10000 ps. 30 percent of it
    // is 3000, so the second edge is at 5000 + 3000 = 8000.
    c.SetRateType(true);
    c.SetRateValue(10);
    c.SetRateUnit(2);
    c.SetRateCycle(30);
    c.SetRateOffset(5000);
    ASSERT_TRUE(c.GenerateFormula(f, 1, nullptr));
    EXPECT_EQ(f, "1 5000, 0 8000 -r 10000");
    // Given a place for the offset, GenerateFormula returns it there and leaves it out of the edge
    // times, so 8000 becomes 3000.
    int64_t offset = 0;
    ASSERT_TRUE(c.GenerateFormula(f, 1, &offset));
    EXPECT_EQ(f, "1 0, 0 3000 -r 10000");
    EXPECT_EQ(offset, 5000);
    // Starting low swaps the values but not the times, so the 30 percent belong to the first
    // phase, whichever level it has.
    c.SetStartLow(true);
    ASSERT_TRUE(c.GenerateFormula(f, 1, &offset));
    EXPECT_EQ(f, "0 0, 1 3000 -r 10000");

    // An offset at the end of the range: the edge times saturate (the
    // stimulator then refuses them) instead of wrapping round.
    c.SetRateOffset(INT64_MAX);
    ASSERT_TRUE(c.GenerateFormula(f, 1, nullptr));
    EXPECT_EQ(f, "0 9223372036854775807, 1 9223372036854775807 -r 10000");
    CStimulus late(1, 1);
    EXPECT_EQ(late.Create(f.c_str(), 0), 0);
}

TEST(Clock, ZeroFrequencyIsRefused) {
    CClock c;
    c.SetRateValue(0);
    // A refusal empties the string, unlike GetValue above, which leaves it as it was.
    std::string f = "old";
    EXPECT_FALSE(c.GenerateFormula(f, 1, nullptr));
    EXPECT_EQ(f, "");
}

TEST(Clock, StreamRoundTrip) {
    CClock c;
    std::string text;
    c.StreamOut(text);
    EXPECT_EQ(text, "10.000000;1;0;0;50;0");
    CClock d;
    // A value other than the default, so that a StreamIn that changed nothing would show.
    d.SetRateValue(3);
    ASSERT_TRUE(d.StreamIn(text.c_str()));
    std::string again;
    d.StreamOut(again);
    EXPECT_EQ(again, text);

    // This offset does not fit in 32 bits, so the round trip shows that it keeps its full width.
    c.SetRateOffset(5000000000LL);
    c.StreamOut(text);
    ASSERT_TRUE(d.StreamIn(text.c_str()));
    EXPECT_EQ(d.GetRateOffset(), 5000000000LL);

    CClock e;
    // A text with too few fields is reported as false, but the fields read up to that point stay
    // set: value 25, unit 2 and the rate type.
    EXPECT_FALSE(e.StreamIn("25;2;1"));
    EXPECT_EQ(e.GetRateValue(), 25.0);
    EXPECT_EQ(e.GetRateUnit(), 2);
    EXPECT_TRUE(e.GetRateType());
    EXPECT_FALSE(e.StreamIn(nullptr));
}

// ---- schematic product text ----

TEST(Schematic, TextToFormula) {
    // A value is one character, or hex digits in brackets, followed by how long it lasts; the
    // formula lists the start times, which are the sums of the durations before. In (110ns010ns)3
    // a 1 lasts 10ns and a 0 lasts 10ns, three times over, so the last 0 starts at 50ns. A part of
    // a picosecond is cut here, not refused as in Create: 1.0005ns counts as 1ns.
    struct {
        const char* text;
        const char* formula;  // nullptr: refused
    } cases[] = {
        {"H10L10/CLK", "1 0ps,0 10ns -r 20ns"},
        {"h10l10/clk anything", "1 0ps,0 10ns -r 20ns"},
        {"(110ns010ns)3", "1 0ps,0 10ns,1 20ns,0 30ns,1 40ns,0 50ns"},
        {"[1F]5ns", "16#1F 0ps"},
        {"[1G]5ns", nullptr},
        {"[1F5ns", nullptr},
        {"11.5ns01", "1 0ps,0 1500ps"},
        {"11.0005ns01", "1 0ps,0 1ns"},
        {"1.5ns01", "1 0ps,0 500ps"},
        {"1 10ns", "1 0ps"},
        {"(110ns) 110ns", "1 0ps"},
        {"1", nullptr},
        {"10ns1", nullptr},
        {"(110ns)", nullptr},
        {"((110ns))3", nullptr},
        {"", nullptr},
        {"Z2us X1hr", "Z 0ps,X 2us"},
        {"(1 1ns)999999999", nullptr},
    };
    for (const auto& c : cases) {
        std::string f;
        bool ok = SchematicTextToFormula(c.text, f);
        if (c.formula) {
            EXPECT_TRUE(ok) << c.text;
            EXPECT_EQ(f, c.formula) << c.text;
        } else {
            // A group without a count yields nothing: (110ns) is refused because no item is left,
            // while (110ns) 110ns gives the single 1 that stands outside.
            EXPECT_FALSE(ok) << c.text << " gave " << f;
        }
    }
}

TEST(Schematic, StimulusFromOstrKeyword) {
    CStimulus s(1, 1);
    ASSERT_EQ(s.Create("/ostr   H10L10/CLK", 0), 1);
    std::string f;
    s.GenerateFormula(f);
    // The parser's 0 10ns passes through Create, so it comes back in ps, with the repeat kept as
    // 20ns.
    EXPECT_EQ(f, "1 0, 0 10000 -r 20ns");
    EXPECT_EQ(s.GetNextEventTime(10000), 20000);
    CStimulus bad(1, 1);
    EXPECT_EQ(bad.Create("/OSTR 1", 0), 0);
    // A duration beyond the 64-bit range is not dropped (which would move
    // the next value to the start): the text is refused.
    for (const char* text : {"/ostr 1199999999999999999999ns01",
                             "/ostr 11"
                             "000000000000000000000000hr/CLK"}) {
        CStimulus huge(1, 1);
        EXPECT_EQ(huge.Create(text, 0), 0) << text;
    }
}

// Groups that unroll to nothing cost nothing, however often they repeat
// and however deep they nest: the work is bounded by what the text produces.
// These texts (fuzz findings, kept in the fuzz corpus too) used to loop for
// seconds, or for ever.
TEST(Schematic, EmptyRepeatGroupsAreNotLooped) {
    // Dropping an empty group must not disturb its surroundings: in the second text the outer
    // group still gives its 1 three times, 1ns apart. A count too large for 64 bits does no harm
    // when it repeats nothing.
    struct {
        const char* text;
        const char* formula;
    } cases[] = {
        {"()2000000000)0", ") 0ps"},
        {"(11ns(()2000000000)2000000000)3", "1 0ps,1 1ns,1 2ns"},
        {"((((()2147483647)2147483647)2147483647)2147483647)2147483647 11ns", "1 0ps"},
        {"(11ns)0 (()99999999999999999999)5 01ns", "0 0ps"},
    };
    for (const auto& c : cases) {
        std::string f;
        EXPECT_TRUE(SchematicTextToFormula(c.text, f)) << c.text;
        EXPECT_EQ(f, c.formula) << c.text;
    }
    CStimulus s(1, 1);
    ASSERT_EQ(s.Create("/ostr 0 1ns ((()2000000000)2000000000)2000000000", 0), 1);
    std::string f;
    s.GenerateFormula(f);
    EXPECT_EQ(f, "1 0");
    // The counts of the dropped groups are still checked.
    EXPECT_FALSE(CheckOstrMaxRepeatCount("11ns ()5", 3));
    // The innermost count decides here, and a count equal to the limit is still allowed.
    EXPECT_TRUE(CheckOstrMaxRepeatCount("11ns ((()5)1)1", 5));
    EXPECT_FALSE(CheckOstrMaxRepeatCount("11ns ((()5)1)1", 4));
}

TEST(Schematic, MaxRepeatCountAndGateLetters) {
    EXPECT_FALSE(CheckOstrMaxRepeatCount("(110ns010ns)3", 2));
    EXPECT_TRUE(CheckOstrMaxRepeatCount("(110ns010ns)3", 3));
    // A text without any group counts as one pass, so a limit of 0 refuses it.
    EXPECT_FALSE(CheckOstrMaxRepeatCount("110ns", 0));
    // The check reports exceeded counts, so true does not mean that the text is valid.
    EXPECT_TRUE(CheckOstrMaxRepeatCount("(110ns)", 0));  // cannot be parsed
    // Case does not matter here, and a letter names a gate level, not the std_logic value of that
    // name: U gives 1. Unknown letters give 0, or -1 from the index function.
    EXPECT_EQ(GateLevel2StdLogic('x'), 'W');
    EXPECT_EQ(GateLevel2StdLogic('Q'), 0);
    EXPECT_EQ(GateLevel2StdLogic('U'), '1');
    EXPECT_EQ(GateLevel2StdLogicIndex('h'), 7);
    EXPECT_EQ(GateLevel2StdLogicIndex('?'), -1);
}

}  // namespace
