// VITAL delays: the transition-delay rules over every pair of values, delay
// extension, path selection, the time image, and glitch handling scenarios
// with the exact report texts.
#include <gtest/gtest.h>

#include "kernel/builtins/vital_delay.h"
#include "vital_helpers.h"

namespace {

using namespace vt;
using namespace builtins::vital;
namespace sl = builtins::sl;

// Classes of values in the rule tables: low ('0','L'), high ('1','H'), 'Z',
// other ('U','X','W','-').
char Class(Word v) { return v == sl::O || v == sl::L ? 'l' : v == sl::I || v == sl::H ? 'h' : v == sl::Z ? 'z' : 'o'; }

TEST(VitalDelay, Rule01OverEveryPair) {
    const Time tr01 = 3, tr10 = 5;
    const auto d = D01(tr01, tr10);
    // The 01 rule, by (new, old) class: min or max where the rule says.
    auto want = [&](char n, char o) -> Time {
        if (n == 'l') return tr10;
        if (n == 'h') return tr01;
        if (n == 'z') return o == 'l' ? tr01 : o == 'h' ? tr10 : std::max(tr01, tr10);
        return o == 'l' ? tr01 : o == 'h' ? tr10 : o == 'z' ? std::min(tr01, tr10) : std::max(tr01, tr10);
    };
    for (Word n = 0; n < 9; ++n)
        for (Word o = 0; o < 9; ++o)
            EXPECT_EQ(CalcDelay01(n, o, d.data()), want(Class(n), Class(o))) << sl::ToChar(o) << "->" << sl::ToChar(n);
    EXPECT_EQ(CalcDelay01(sl::X, sl::Z, d.data()), 3);  // the smaller
    EXPECT_EQ(CalcDelay01(sl::Z, sl::X, d.data()), 5);  // the larger
}

TEST(VitalDelay, Rule01ZOverEveryPair) {
    // tr01, tr10, tr0z, trz1, tr1z, trz0: distinct, so each cell names one.
    const Time t01 = 11, t10 = 13, t0z = 17, tz1 = 19, t1z = 23, tz0 = 29;
    const auto d = D01Z({t01, t10, t0z, tz1, t1z, tz0});
    // Rows: old low, high, Z, other; columns: new low, high, Z, other.
    const Time table[4][4] = {
        {t10, t01, t0z, std::min(t01, t0z)},
        {t10, t01, t1z, std::min(t10, t1z)},
        {tz0, tz1, std::max(t0z, t1z), std::min(tz1, tz0)},
        {std::max(t10, tz0), std::max(t01, tz1), std::max(t1z, t0z), std::max(t10, t01)},
    };
    auto index = [](char c) { return c == 'l' ? 0 : c == 'h' ? 1 : c == 'z' ? 2 : 3; };
    for (Word n = 0; n < 9; ++n)
        for (Word o = 0; o < 9; ++o)
            EXPECT_EQ(CalcDelay01Z(n, o, d.data()), table[index(Class(o))][index(Class(n))])
                << sl::ToChar(o) << "->" << sl::ToChar(n);
}

TEST(VitalDelay, Extension) {
    std::vector<Word> out(12);
    ExtendSimple(7 * ns, out.data());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(LoadTime(out.data() + 2 * i), 7 * ns);
    Fill01ToZ(D01(1, 2).data(), out.data());
    const Time want[6] = {1, 2, 1, 1, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(LoadTime(out.data() + 2 * i), want[i]);
    auto z = D01Z({1, 2, 3, 4, 5, 6});
    Copy01Z(z.data(), out.data());
    EXPECT_EQ(out, z);
}

TEST(VitalDelay, TimeImages) {
    const std::pair<Time, const char*> cases[] = {
        {12345, "12.345 ns"},
        {12000, "12 ns"},
        {5, "0.005 ns"},
        {0, "0 ns"},
        {-1500, "-1.5 ns"},
        {1, "0.001 ns"},
        {1000000, "1000 ns"},
        {120, "0.12 ns"},
        {1010, "1.01 ns"},
        {-999, "-0.999 ns"},
        {INT64_MIN, "-9223372036854775.808 ns"},
    };
    for (auto [t, s] : cases) EXPECT_EQ(TimeImage(t), s) << t;
}

// Paths of the 01 form: {changed, tr01, tr10, condition}.
std::vector<Word> Paths01(std::vector<std::tuple<Time, Time, Time, bool>> p) {
    std::vector<Word> w;
    for (auto [changed, r, f, c] : p) {
        Word rec[7];
        StoreTime(rec, changed);
        StoreTime(rec + 2, r);
        StoreTime(rec + 4, f);
        rec[6] = c;
        w.insert(w.end(), rec, rec + 7);
    }
    return w;
}

TEST(VitalDelay, PathSelection) {
    const auto dflt = D01(1 * ns, 1 * ns);
    auto select = [&](const std::vector<Word>& p, Word newVal = sl::I, Word oldVal = sl::O) {
        return SelectPathDelay(DelayForm::D01, p.data(), uint32_t(p.size() / 7), dflt.data(), newVal, oldVal);
    };
    // Two enabled inputs changed together: the smaller delay.
    EXPECT_EQ(select(Paths01({{0, 3 * ns, 3 * ns, true}, {0, 2 * ns, 2 * ns, true}})), 2 * ns);
    // The input changed 10 ns ago with a 4 ns delay: the default.
    EXPECT_EQ(select(Paths01({{10 * ns, 4 * ns, 4 * ns, true}})), 1 * ns);
    // No enabled path: the default by the rule (falling here).
    EXPECT_EQ(select(Paths01({{0, 4 * ns, 4 * ns, false}}), sl::O, sl::I), 1 * ns);
    // The most recently changed enabled input wins, what is left of its delay.
    EXPECT_EQ(select(Paths01({{1 * ns, 9 * ns, 9 * ns, true}, {3 * ns, 5 * ns, 5 * ns, true}})), 8 * ns);
    // Rise and fall by the transition.
    EXPECT_EQ(select(Paths01({{0, 4 * ns, 6 * ns, true}}), sl::O, sl::I), 6 * ns);
    // Never changed (TIME'HIGH): the default.
    EXPECT_EQ(select(Paths01({{kTimeHigh, 4 * ns, 6 * ns, true}})), 1 * ns);
    // The simple form: records of five words.
    std::vector<Word> simple(5);
    StoreTime(simple.data(), 0);
    StoreTime(simple.data() + 2, 7 * ns);
    simple[4] = 1;
    Word sd[2];
    StoreTime(sd, 0);
    EXPECT_EQ(SelectPathDelay(DelayForm::Simple, simple.data(), 1, sd, sl::I, sl::O), 7 * ns);
}

// The transactions a glitch scheduler asks for.
class Calls : public Output {
public:
    void Inertial(Word v, Time d) override {
        log.push_back("I " + std::string(1, sl::ToChar(v)) + " " + std::to_string(d));
    }
    void Transport(Word v, Time d) override {
        log.push_back("T " + std::string(1, sl::ToChar(v)) + " " + std::to_string(d));
    }
    void TwoStep(Word v1, Time d1, Word v2, Time d2) override {
        log.push_back("W " + std::string(1, sl::ToChar(v1)) + " " + std::to_string(d1) + " " +
                      std::string(1, sl::ToChar(v2)) + " " + std::to_string(d2));
    }
    std::vector<std::string> log;
};

class Glitches : public ::testing::Test {
protected:
    void TearDown() override { SetVitalGlitchMessages(true); }
    Calls out;
    Reports reports;
    std::vector<Word> name = Chars("O");
    GlitchReport how{{name.data(), 1}, true, true, 1};
    Word rec[6] = {};
    void Record(Time sched, Time glitch, Word value, Word last = sl::U) {
        StoreTime(rec, sched);
        StoreTime(rec + 2, glitch);
        rec[4] = value;
        rec[5] = last;
    }
    Time Sched() const { return LoadTime(rec); }
    Time GlitchAt() const { return LoadTime(rec + 2); }
};

TEST_F(Glitches, OnEventWithXOn) {
    // At 100 ns: '1' pending at 108 ns (glitch time the same), a '0' with 12 ns.
    Record(108 * ns, 108 * ns, sl::I);
    Glitch(out, &reports, rec, sl::O, 12 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_EQ(out.log, std::vector<std::string>{"W X 8000 0 12000"});
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].first, 1);
    EXPECT_EQ(reports.got[0].second,
              "VitalGlitch: GLITCH Detected on port O ; Preempted Future Value := 1 @ 108 ns; "
              "Newly Scheduled Value := 0 @ 112 ns;");
    EXPECT_EQ(Sched(), 112 * ns);
    EXPECT_EQ(rec[4], sl::O);
    EXPECT_EQ(GlitchAt(), 108 * ns);
}

TEST_F(Glitches, OnEventWithoutXOnAndWithTheSwitchOff) {
    Record(108 * ns, 108 * ns, sl::I);
    how.xOn = false;
    Glitch(out, &reports, rec, sl::O, 12 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_EQ(out.log, std::vector<std::string>{"I 0 12000"});
    EXPECT_EQ(reports.got.size(), 1u);
    // Switched off: only the new value, inertially, and no report.
    out.log.clear();
    reports.got.clear();
    how.xOn = true;
    Record(108 * ns, 108 * ns, sl::I);
    EXPECT_TRUE(SetVitalGlitchMessages(false));
    Glitch(out, &reports, rec, sl::O, 12 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_EQ(out.log, std::vector<std::string>{"I 0 12000"});
    EXPECT_TRUE(reports.got.empty());
    EXPECT_FALSE(SetVitalGlitchMessages(true));
}

TEST_F(Glitches, OnDetectGoesToXAtOnce) {
    Record(108 * ns, 108 * ns, sl::I);
    Glitch(out, &reports, rec, sl::O, 12 * ns, gmode::OnDetect, how, 100 * ns);
    EXPECT_EQ(out.log, std::vector<std::string>{"W X 0 0 12000"});
    EXPECT_EQ(GlitchAt(), 100 * ns);
    ASSERT_EQ(reports.got.size(), 1u);  // reported with the glitch time before the change
    EXPECT_NE(reports.got[0].second.find("Preempted Future Value := 1 @ 108 ns"), std::string::npos);
    // A zero delay is sooner than anything pending: no glitch.
    out.log.clear();
    Record(108 * ns, 108 * ns, sl::I);
    Glitch(out, &reports, rec, sl::O, 0, gmode::OnDetect, how, 100 * ns);
    EXPECT_EQ(out.log, std::vector<std::string>{"I 0 0"});
    EXPECT_EQ(GlitchAt(), 100 * ns);
}

TEST_F(Glitches, PlainCasesScheduleWithoutGlitch) {
    // Nothing pending, the same value: nothing at all.
    Record(50 * ns, 50 * ns, sl::I, sl::I);
    Glitch(out, &reports, rec, sl::I, 5 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_TRUE(out.log.empty());
    EXPECT_EQ(Sched(), 50 * ns);
    // Nothing pending, a new value: scheduled, the glitch time moves with it.
    Glitch(out, &reports, rec, sl::O, 5 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_EQ(out.log.back(), "I 0 5000");
    EXPECT_EQ(Sched(), 105 * ns);
    EXPECT_EQ(GlitchAt(), 105 * ns);
    // A new value sooner than the pending one: no glitch.
    Glitch(out, &reports, rec, sl::I, 2 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_EQ(out.log.back(), "I 1 2000");
    EXPECT_EQ(GlitchAt(), 102 * ns);
    // The same value pending sooner than the new delay, glitch already past:
    // the pending time is kept.
    Record(104 * ns, 90 * ns, sl::I);
    Glitch(out, &reports, rec, sl::I, 9 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_EQ(out.log.back(), "I 1 4000");
    EXPECT_EQ(Sched(), 104 * ns);
    // The same value pending with glitch time = scheduled time.
    Record(104 * ns, 104 * ns, sl::I);
    Glitch(out, &reports, rec, sl::I, 9 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_EQ(out.log.back(), "I 1 4000");
    EXPECT_EQ(GlitchAt(), 104 * ns);
    Record(110 * ns, 110 * ns, sl::I);
    Glitch(out, &reports, rec, sl::I, 3 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_EQ(out.log.back(), "I 1 3000");
    EXPECT_EQ(GlitchAt(), 103 * ns);
    EXPECT_TRUE(reports.got.empty());
}

TEST_F(Glitches, ReportOnlyWhenThePreemptedValueLiesBeforeTheNewOne) {
    // A record whose glitch time lies after its scheduled time and after
    // the new value's time: the 'X' goes to the glitch time and the new
    // value by transport before it, and nothing is reported.
    Record(105 * ns, 115 * ns, sl::I);
    Glitch(out, &reports, rec, sl::O, 10 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_TRUE(reports.got.empty());
    EXPECT_EQ(out.log, (std::vector<std::string>{"I X 15000", "T 0 10000"}));
}

TEST_F(Glitches, InertialAndTransportModes) {
    Record(108 * ns, 108 * ns, sl::I);
    Glitch(out, &reports, rec, sl::O, 12 * ns, gmode::Inertial, how, 100 * ns);
    Glitch(out, &reports, rec, sl::I, 3 * ns, gmode::Transport, how, 100 * ns);
    EXPECT_EQ(out.log, (std::vector<std::string>{"I 0 12000", "T 1 3000"}));
    EXPECT_EQ(Sched(), 103 * ns);
    EXPECT_EQ(rec[4], sl::I);
    EXPECT_EQ(GlitchAt(), 108 * ns);  // not touched by these modes
    EXPECT_TRUE(reports.got.empty());
}

TEST_F(Glitches, NegativeDelay) {
    Record(50 * ns, 50 * ns, sl::I);
    Glitch(out, &reports, rec, sl::O, -1, gmode::OnEvent, how, 100 * ns);
    EXPECT_TRUE(out.log.empty());
    EXPECT_EQ(Sched(), 50 * ns);
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].first, 1);
    EXPECT_EQ(reports.got[0].second,
              "VitalGlitch: Negative delay. New output value not scheduled. Output signal is: O");
    // The value already scheduled: no report.
    Glitch(out, &reports, rec, sl::I, -1, gmode::OnEvent, how, 100 * ns);
    EXPECT_EQ(reports.got.size(), 1u);
}

TEST_F(Glitches, SuppressedReportBuildsNoText) {
    reports.printFrom = 2;  // warnings not printed
    Record(108 * ns, 108 * ns, sl::I);
    Glitch(out, &reports, rec, sl::O, 12 * ns, gmode::OnEvent, how, 100 * ns);
    EXPECT_TRUE(reports.got.empty());
    EXPECT_EQ(reports.suppressed, std::vector<int32_t>{1});
}

TEST_F(Glitches, PathDelayProcedure) {
    const auto dflt = D01(0, 0);
    auto paths = Paths01({{0, 3 * ns, 4 * ns, true}});
    // The value in effect is the new one: nothing, LastValue untouched.
    Record(50 * ns, 50 * ns, sl::I, sl::H);
    PathDelay(out, &reports, rec, sl::I, sl::I, DelayForm::D01, paths.data(), 1, dflt.data(), gmode::OnEvent, how,
              100 * ns);
    EXPECT_TRUE(out.log.empty());
    EXPECT_EQ(rec[5], sl::H);
    // A falling output: the fall delay, LastValue := OutTemp.
    PathDelay(out, &reports, rec, sl::O, sl::O, DelayForm::D01, paths.data(), 1, dflt.data(), gmode::OnEvent, how,
              100 * ns);
    EXPECT_EQ(out.log, std::vector<std::string>{"I 0 4000"});
    EXPECT_EQ(rec[5], sl::O);
    // The 01Z form schedules the mapped value, selects by the unmapped one.
    out.log.clear();
    Record(50 * ns, 50 * ns, sl::O, sl::O);
    std::vector<Word> z(15);
    StoreTime(z.data(), 0);
    auto d = D01Z({1 * ns, 2 * ns, 3 * ns, 4 * ns, 5 * ns, 6 * ns});
    std::copy(d.begin(), d.end(), z.begin() + 2);
    z[14] = 1;
    const auto dz = D01Z({0, 0, 0, 0, 0, 0});
    PathDelay(out, &reports, rec, sl::Z, sl::W, DelayForm::D01Z, z.data(), 1, dz.data(), gmode::OnEvent, how, 100 * ns);
    EXPECT_EQ(out.log, std::vector<std::string>{"I W 3000"});  // tr0z
    EXPECT_EQ(rec[5], sl::Z);
    EXPECT_EQ(rec[4], sl::W);
}

}  // namespace
