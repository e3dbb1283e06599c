// VITAL timing checks as scenarios: a test signal and a reference signal
// change over time, the check runs at every change, and its violations and
// exact report texts are compared.
#include <gtest/gtest.h>

#include "kernel/builtins/vital_timing.h"
#include "vital_helpers.h"

namespace {

using namespace vt;
using namespace builtins::vital;
using builtins::kWarning;
namespace sl = builtins::sl;

constexpr Word kRising = sym::R, kFalling = sym::F;

// The check's surroundings: names, the record, the present values.
class Check : public ::testing::Test {
protected:
    Reports reports;
    std::vector<Word> header = Chars("top/u1"), testName = Chars("D"), refName = Chars("CLK");
    CheckNames names{{testName.data(), 1}, {refName.data(), 3}, {header.data(), 6}};
    Word record[timing::kWords];
    Word violation = sl::U;
    Word test = sl::O, ref = sl::O;
    CheckSignals s;
    SetupHoldLimits limits;
    CheckMessages m{true, true, kWarning};
    void SetUp() override { TimingDataInit(record); }
    // Runs the setup/hold check at `now` after the given changes.
    Word At(Time now, Word newTest, Word newRef) {
        test = newTest;
        ref = newRef;
        s.testValue = test;
        s.refValue = ref;
        SetupHoldCheck(&reports, &violation, record, names, s, limits, m, now);
        return violation;
    }
    std::string Last() const { return reports.got.empty() ? std::string() : reports.got.back().second; }
};

TEST_F(Check, TimingDataInit) {
    const Word want[13] = {0, sl::X, 0, 0, 0, sl::X, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(record[i], want[i]) << i;
}

TEST_F(Check, SetupViolation) {
    limits = {2 * ns, 0, 0, 0};
    s.refTransition = kRising;
    EXPECT_EQ(At(0, sl::O, sl::O), sl::O);  // first call: starting values only
    EXPECT_EQ(At(9 * ns, sl::I, sl::O), sl::O);
    EXPECT_EQ(At(10 * ns, sl::I, sl::I), sl::X);
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].first, kWarning);
    EXPECT_EQ(Last(),
              "top/u1 SETUP High VIOLATION ON D WITH RESPECT TO CLK;\n"
              "  Expected := 2 ns; Observed := 1 ns; At : 10 ns");
    // The next call clears the flag; the setup side is disarmed.
    EXPECT_EQ(At(11 * ns, sl::I, sl::I), sl::O);
    EXPECT_EQ(reports.got.size(), 1u);
    // Data long enough before the next edge: no violation.
    At(12 * ns, sl::I, sl::O);
    At(13 * ns, sl::O, sl::O);
    EXPECT_EQ(At(16 * ns, sl::O, sl::I), sl::O);
    EXPECT_EQ(reports.got.size(), 1u);
    // SetupLow decides for a '0'.
    limits.setupLow = 5 * ns;
    At(17 * ns, sl::O, sl::O);
    At(18 * ns, sl::I, sl::O);
    At(19 * ns, sl::O, sl::O);
    EXPECT_EQ(At(20 * ns, sl::O, sl::I), sl::X);
    EXPECT_EQ(Last(),
              "top/u1 SETUP Low VIOLATION ON D WITH RESPECT TO CLK;\n"
              "  Expected := 5 ns; Observed := 1 ns; At : 20 ns");
}

TEST_F(Check, HoldViolationOncePerEdge) {
    limits = {0, 0, 0, 1 * ns};
    s.refTransition = kRising;
    At(0, sl::O, sl::O);
    At(10 * ns, sl::O, sl::I);
    EXPECT_EQ(At(10500, sl::I, sl::I), sl::X);
    EXPECT_EQ(Last(),
              "top/u1 HOLD High VIOLATION ON D WITH RESPECT TO CLK;\n"
              "  Expected := 1 ns; Observed := 0.5 ns; At : 10.5 ns");
    // HoldEn stays FALSE until the next edge: a second change is not
    // reported.
    EXPECT_EQ(At(10700, sl::O, sl::I), sl::O);
    EXPECT_EQ(reports.got.size(), 1u);
    // 'H' after '1' is no test event.
    At(15 * ns, sl::I, sl::O);
    At(20 * ns, sl::I, sl::I);
    EXPECT_EQ(At(20200, sl::H, sl::I), sl::O);
    EXPECT_EQ(reports.got.size(), 1u);
    // HoldHigh decides for a '0' (the value before was high).
    limits.holdHigh = 3 * ns;
    EXPECT_EQ(At(21 * ns, sl::L, sl::I), sl::X);
    EXPECT_EQ(Last(),
              "top/u1 HOLD Low VIOLATION ON D WITH RESPECT TO CLK;\n"
              "  Expected := 3 ns; Observed := 1 ns; At : 21 ns");
}

TEST_F(Check, DelaysMoveTheTimesToThePorts) {
    limits = {2 * ns, 2 * ns, 0, 0};
    s.refTransition = kRising;
    // TestDelay 2 ns: a setup violation reported 2 ns larger.
    s.testDelay = 2 * ns;
    At(0, sl::O, sl::O);
    At(9 * ns, sl::I, sl::O);
    At(10 * ns, sl::I, sl::I);
    EXPECT_EQ(Last(),
              "top/u1 SETUP High VIOLATION ON D WITH RESPECT TO CLK;\n"
              "  Expected := 4 ns; Observed := 3 ns; At : 10 ns");
    // TestDelay 0, RefDelay 2 ns: data 1 ns before the edge counts as hold,
    // 2 ns larger, at the data change.
    s.testDelay = 0;
    s.refDelay = 2 * ns;
    At(19 * ns, sl::O, sl::O);
    At(20 * ns, sl::O, sl::I);
    EXPECT_EQ(Last(),
              "top/u1 HOLD Low VIOLATION ON D WITH RESPECT TO CLK;\n"
              "  Expected := 4 ns; Observed := 3 ns; At : 19 ns");
    // Data changed 3 ns before (still under a 5 ns setup): setup, 2 ns
    // smaller, at the edge less RefDelay.
    limits = {5 * ns, 5 * ns, 0, 0};
    At(25 * ns, sl::O, sl::O);
    At(27 * ns, sl::I, sl::O);
    At(30 * ns, sl::I, sl::I);
    EXPECT_EQ(Last(),
              "top/u1 SETUP High VIOLATION ON D WITH RESPECT TO CLK;\n"
              "  Expected := 3 ns; Observed := 1 ns; At : 28 ns");
    // Negative delays count as 0.
    s.refDelay = -5 * ns;
    s.testDelay = -5 * ns;
    At(35 * ns, sl::I, sl::O);
    At(38 * ns, sl::O, sl::O);
    At(40 * ns, sl::O, sl::I);
    EXPECT_EQ(Last(),
              "top/u1 SETUP Low VIOLATION ON D WITH RESPECT TO CLK;\n"
              "  Expected := 5 ns; Observed := 2 ns; At : 40 ns");
}

TEST_F(Check, MessagesAndXOnApart) {
    limits = {2 * ns, 2 * ns, 0, 0};
    s.refTransition = kRising;
    m.msgOn = false;
    At(0, sl::O, sl::O);
    At(9 * ns, sl::I, sl::O);
    EXPECT_EQ(At(10 * ns, sl::I, sl::I), sl::X);
    EXPECT_TRUE(reports.got.empty());
    m.msgOn = true;
    m.xOn = false;
    At(11 * ns, sl::I, sl::O);
    At(19 * ns, sl::O, sl::O);
    EXPECT_EQ(At(20 * ns, sl::O, sl::I), sl::O);
    EXPECT_EQ(reports.got.size(), 1u);
    // A report not printed is handed on as suppressed.
    reports.printFrom = 2;
    At(21 * ns, sl::O, sl::O);
    At(29 * ns, sl::I, sl::O);
    At(30 * ns, sl::I, sl::I);
    EXPECT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.suppressed, std::vector<int32_t>{kWarning});
}

TEST_F(Check, DisabledCheckFollowsTheSignals) {
    limits = {2 * ns, 2 * ns, 0, 0};
    s.refTransition = kRising;
    s.enabled = false;
    At(0, sl::O, sl::O);
    At(9 * ns, sl::I, sl::O);
    EXPECT_EQ(At(10 * ns, sl::I, sl::I), sl::O);
    EXPECT_TRUE(reports.got.empty());
    EXPECT_EQ(LoadTime(record + timing::RefTime), 10 * ns);
    EXPECT_EQ(LoadTime(record + timing::TestTime), 9 * ns);
    EXPECT_EQ(record[timing::SetupEn], 1u);  // nobody used it up
}

TEST_F(Check, RecoveryAndRemoval) {
    testName = Chars("RST");
    names.test = {testName.data(), 3};
    s.refTransition = kRising;
    auto run = [&](Time now, Word t, Word r, bool activeLow) {
        s.testValue = t;
        s.refValue = r;
        RecoveryRemovalCheck(&reports, &violation, record, names, s, 2 * ns, 1 * ns, activeLow, m, now);
        return violation;
    };
    // Active low: released to '1' 1 ns before the edge.
    run(0, sl::O, sl::O, true);
    run(9 * ns, sl::I, sl::O, true);
    EXPECT_EQ(run(10 * ns, sl::I, sl::I, true), sl::X);
    EXPECT_EQ(Last(),
              "top/u1 RECOVERY High VIOLATION ON RST WITH RESPECT TO CLK;\n"
              "  Expected := 2 ns; Observed := 1 ns; At : 10 ns");
    // Asserted again 0.5 ns after the next edge: active low, HoldHigh 0 for
    // a '0', so no removal violation; active high asserts with '1'.
    run(15 * ns, sl::I, sl::O, true);
    run(20 * ns, sl::I, sl::I, true);
    EXPECT_EQ(run(20500, sl::O, sl::I, true), sl::O);
    TimingDataInit(record);
    run(0, sl::O, sl::O, false);
    run(10 * ns, sl::O, sl::I, false);
    EXPECT_EQ(run(10500, sl::I, sl::I, false), sl::O);  // HoldLow 0 for '1'
    run(15 * ns, sl::I, sl::O, false);
    run(20 * ns, sl::I, sl::I, false);
    EXPECT_EQ(run(20500, sl::O, sl::I, false), sl::X);
    EXPECT_EQ(Last(),
              "top/u1 REMOVAL Low VIOLATION ON RST WITH RESPECT TO CLK;\n"
              "  Expected := 1 ns; Observed := 0.5 ns; At : 20.5 ns");
}

TEST_F(Check, FallingReferenceEdges) {
    limits = {3 * ns, 3 * ns, 0, 0};
    s.refTransition = kFalling;
    At(0, sl::O, sl::I);
    At(8 * ns, sl::I, sl::I);
    EXPECT_EQ(At(10 * ns, sl::I, sl::O), sl::X);
    EXPECT_EQ(reports.got.size(), 1u);
    At(12 * ns, sl::O, sl::I);  // a rising edge is no reference edge
    EXPECT_EQ(At(13 * ns, sl::O, sl::I), sl::O);
    EXPECT_EQ(reports.got.size(), 1u);
}

TEST_F(Check, Vector) {
    limits = {2 * ns, 2 * ns, 0, 0};
    s.refTransition = kRising;
    std::vector<Word> lastA(3), timeA(6), holdA(3), setupA(3);
    VectorState st{lastA.data(), timeA.data(), holdA.data(), setupA.data()};
    std::vector<Word> values = L("000");
    auto run = [&](Time now, const std::string& v, Word r) {
        values = L(v);
        s.refValue = r;
        SetupHoldCheckVector(&reports, &violation, record, st, values, names, s, limits, m, now);
        return violation;
    };
    run(0, "000", sl::O);
    // All bits change at once: one report, for element 0, with "(...)".
    run(9 * ns, "111", sl::O);
    EXPECT_EQ(run(10 * ns, "111", sl::I), sl::X);
    EXPECT_EQ(reports.Texts(), std::vector<std::string>{"top/u1 SETUP High VIOLATION ON D(...) WITH RESPECT TO CLK;\n"
                                                        "  Expected := 2 ns; Observed := 1 ns; At : 10 ns"});
    // Bits change at different times: one report per violating element.
    reports.got.clear();
    run(12 * ns, "111", sl::O);
    run(17 * ns, "101", sl::O);
    run(19 * ns, "100", sl::O);
    EXPECT_EQ(run(20 * ns, "100", sl::I), sl::X);
    EXPECT_EQ(reports.Texts(), (std::vector<std::string>{
                                   "top/u1 SETUP Low VIOLATION ON D(2) WITH RESPECT TO CLK;\n"
                                   "  Expected := 2 ns; Observed := 1 ns; At : 20 ns",
                               }));
}

class Period : public ::testing::Test {
protected:
    Reports reports;
    std::vector<Word> header = Chars("top/u1"), testName = Chars("CLK");
    Word record[period::kWords] = {sl::X, 0, 0, 0, 0, 0};
    Word violation = sl::U;
    PeriodLimits limits{10 * ns, 0, 0};
    CheckMessages m;
    Word At(Time now, Word v, bool enabled = true) {
        PeriodPulseCheck(&reports, &violation, record, {testName.data(), 3}, {header.data(), 6}, v, 0, limits, enabled,
                         m, now);
        return violation;
    }
};

TEST_F(Period, PeriodViolation) {
    At(0, sl::O);
    EXPECT_EQ(At(3 * ns, sl::I), sl::O);  // the first rising edge never reports
    At(7 * ns, sl::O);
    EXPECT_EQ(At(11 * ns, sl::I), sl::X);
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].second,
              "top/u1 PERIOD High VIOLATION ON CLK;\n"
              "  Expected := 10 ns; Observed := 8 ns; At : 11 ns");
    // Falling edges 8 ns apart as well.
    EXPECT_EQ(At(15 * ns, sl::O), sl::X);
    EXPECT_EQ(reports.got.back().second,
              "top/u1 PERIOD Low VIOLATION ON CLK;\n"
              "  Expected := 10 ns; Observed := 8 ns; At : 15 ns");
    // Disabled: no violation, but the record follows.
    EXPECT_EQ(At(17 * ns, sl::I, false), sl::O);
    EXPECT_EQ(LoadTime(record + period::Rise), 17 * ns);
}

TEST_F(Period, PulseWidths) {
    limits = {0, 5 * ns, 4 * ns};
    At(0, sl::O);
    At(10 * ns, sl::I);
    EXPECT_EQ(At(13 * ns, sl::O), sl::X);  // high for 3 ns
    EXPECT_EQ(reports.got.back().second,
              "top/u1 PULSE WIDTH High VIOLATION ON CLK;\n"
              "  Expected := 5 ns; Observed := 3 ns; At : 13 ns");
    EXPECT_EQ(At(15 * ns, sl::I), sl::X);  // low for 2 ns
    EXPECT_EQ(reports.got.back().second,
              "top/u1 PULSE WIDTH Low VIOLATION ON CLK;\n"
              "  Expected := 4 ns; Observed := 2 ns; At : 15 ns");
    EXPECT_EQ(At(25 * ns, sl::O), sl::O);
    EXPECT_EQ(reports.got.size(), 2u);
    // An 'X' pulse: 1 -> X is 'n', the pulse test runs; X -> 0 is neither.
    At(30 * ns, sl::I);
    EXPECT_EQ(At(31 * ns, sl::X), sl::X);
    EXPECT_EQ(reports.got.back().second,
              "top/u1 PULSE WIDTH High VIOLATION ON CLK;\n"
              "  Expected := 5 ns; Observed := 1 ns; At : 31 ns");
    EXPECT_EQ(At(32 * ns, sl::O), sl::O);
    // Both a pulse and a period report from one change: pulse first.
    limits = {20 * ns, 5 * ns, 4 * ns};
    At(40 * ns, sl::I);  // a short period (rising edges 10 ns apart)
    EXPECT_NE(reports.got.back().second.find(" PERIOD High"), std::string::npos);
    reports.got.clear();
    At(41 * ns, sl::O);
    EXPECT_EQ(reports.got.size(), 2u);
    EXPECT_NE(reports.got[0].second.find(" PULSE WIDTH High"), std::string::npos);
    EXPECT_NE(reports.got[1].second.find(" PERIOD Low"), std::string::npos);
}

TEST(ViolationText, KindsAndStates) {
    EXPECT_STREQ(CheckKindText(kSetup), " SETUP ");
    EXPECT_STREQ(CheckKindText(kHold), " HOLD ");
    EXPECT_STREQ(CheckKindText(kRecovery), " RECOVERY ");
    EXPECT_STREQ(CheckKindText(kRemoval), " REMOVAL ");
    EXPECT_STREQ(CheckKindText(kPulseWidth), " PULSE WIDTH ");
    EXPECT_STREQ(CheckKindText(kPeriod), " PERIOD ");
    EXPECT_STREQ(StateText(sl::X), "X");
    EXPECT_STREQ(StateText(sl::O), "Low");
    EXPECT_STREQ(StateText(sl::I), "High");
    EXPECT_STREQ(StateText(sl::U), "");
    CheckInfo c{true, kSetup, 1, 2, 3, sl::X};
    auto h = Chars("H"), t = Chars("T");
    EXPECT_EQ(ViolationText({h.data(), 1}, c, {t.data(), 1}, "(3)", {}),
              "H SETUP X VIOLATION ON T(3);\n  Expected := 0.002 ns; Observed := 0.001 ns; At : 0.003 ns");
}

}  // namespace
