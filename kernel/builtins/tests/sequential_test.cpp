// X_FF and X_LATCH stepped through their state tables (set and reset
// priority, clock enable, 'X' and 'U' inputs, which path delays the output
// takes), and their timing checks with the exact report texts.
#include <gtest/gtest.h>

#include <map>

#include "cell_helpers.h"
#include "kernel/builtins/cellprocs.h"

namespace {

using namespace ct;
using kpe::standin::RunTo;
namespace sl = builtins::sl;

// One step: at `at` ns the inputs take these values (port order, one
// character each); after it the output is `out`, changed at `changed` ns
// (-1: not changed by this step).
struct Step {
    int at;
    const char* inputs;
    char out;
    int changed;
};

class Sequential : public ::testing::Test {
protected:
    void SetUp() override { Stimuli::Clear(); }
    Journal journal;
    ModelBuilder b;
    CellBuilder cb{b};
    Stimuli stim;
    uint32_t o = 0, cell = 0;
    std::vector<uint32_t> in;

    void Make(const std::string& name, const std::vector<Step>& steps, const CellGenerics& g) {
        const auto* shape = builtins::cellproc::CellShapeNamed(name);
        o = cb.Net("O");
        for (uint32_t k = 0; k < shape->Inputs(); ++k) {
            in.push_back(cb.Net(shape->inputs[k]));
            Wave w;
            for (const Step& s : steps) w.push_back({s.at * ns, sl::FromChar(s.inputs[k])});
            stim.Drive(b, in.back(), w);
        }
        cell = cb.Add(name, o, in, g);
        b.Trace(o);
    }
    void Check(const std::vector<Step>& steps) {
        Recorder rec;
        cb.Build();
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const int64_t until = i + 1 < steps.size() ? steps[i + 1].at * ns - 1 : s.at * ns + 9 * ns;
            RunTo(until);
            EXPECT_EQ(Char(o), s.out) << "after the step at " << s.at << " ns";
            if (s.changed >= 0) {
                bool seen = false;
                for (auto [t, v] : rec.changes[o]) seen |= t == s.changed * ns && sl::ToChar(v) == s.out;
                EXPECT_TRUE(seen) << "no change to " << s.out << " at " << s.changed << " ns";
            }
        }
    }
};

CellGenerics FlipFlopDelays() {
    CellGenerics g;
    g.delays01["tpd_SET_O"] = {1 * ns, 1 * ns};
    g.delays01["tpd_RST_O"] = {2 * ns, 2 * ns};
    g.delays01["tpd_CLK_O"] = {3 * ns, 3 * ns};
    return g;
}

TEST_F(Sequential, FlipFlopStateTable) {
    // Inputs: I CLK CE RST SET.
    const std::vector<Step> steps = {
        {0, "00100", 'X', 0},      // 'U' state kept by S: 'X'
        {10, "00110", '0', 12},    // reset (RST -> O)
        {20, "10100", '0', -1},    // S
        {30, "11100", '1', 33},    // rising edge, I and CE '1' before it (CLK -> O)
        {40, "01100", '1', -1},    // data changing while CLK stays high
        {50, "00100", '1', -1},    // falling edge
        {60, "01100", '0', 63},    // rising edge with I '0'
        {70, "10000", '0', -1},    // CE off
        {80, "11000", '0', -1},    // rising edge with CE '0' before it: kept
        {90, "10001", '1', 91},    // set (SET -> O)
        {100, "10011", '0', 102},  // reset wins over set
        {110, "00000", '0', -1},
        {120, "1X100", 'X', 123},  // the clock goes from '0' to 'X': no row matches
        {130, "10100", 'X', -1},   // 'X' kept by S
        {140, "11100", '1', 143},  // a clean edge recovers
        {150, "00H00", '1', -1},
        // CE 'H' is '1' to the table but not to the CLK path's condition:
        // the other paths are enabled but old, so the zero default delay.
        {160, "01H00", '0', 160},
        {170, "U0100", '0', -1},
        {180, "U1100", 'X', 183},  // an edge with I 'U' before it: no row
    };
    Make("X_FF", steps, FlipFlopDelays());
    Check(steps);
    EXPECT_TRUE(journal.With("VIOLATION").empty());
}

TEST_F(Sequential, LatchStateTable) {
    // Inputs: I CLK RST SET; path delays I 1, CLK 2, RST 3, SET 4 ns.
    CellGenerics g;
    g.delays01["tpd_I_O"] = {1 * ns, 1 * ns};
    g.delays01["tpd_CLK_O"] = {2 * ns, 2 * ns};
    g.delays01["tpd_RST_O"] = {3 * ns, 3 * ns};
    g.delays01["tpd_SET_O"] = {4 * ns, 4 * ns};
    const std::vector<Step> steps = {
        {0, "0000", 'X', 0},                             // S on a 'U' state
        {10, "0100", '0', 12},                           // transparent: follows I (CLK -> O)
        {20, "1100", '1', 21},                           // I -> O
        {30, "1000", '1', -1},                           // closed: S
        {40, "0000", '1', -1},   {50, "0010", '0', 53},  // reset
        {60, "0011", '0', -1},                           // reset wins over set
        {70, "0001", '1', 73},                           // set, through the most recent change (RST)
        {80, "0101", '1', -1},                           // set while transparent
        {90, "0100", '0', 94},                           // SET released: follows I again (SET -> O)
        {100, "0X00", 'X', 102},                         // clock 'X': no row
        {110, "1000", 'X', -1},                          // S keeps the 'X'
        {120, "1100", '1', 122},
    };
    Make("X_LATCH", steps, g);
    Check(steps);
}

TEST_F(Sequential, FlipFlopInputsChangingWithTheEdge) {
    // Inputs: I CLK CE RST SET.  The table reads I and CE as they were at the
    // activation before the edge, the clock and the asynchronous inputs as
    // they are.
    const std::vector<Step> steps = {
        {0, "10110", '0', 2},
        {10, "10100", '0', -1},
        {20, "01100", '1', 23},    // I falls with the edge: the '1' before it is taken
        {30, "10100", '1', -1},    // I rises with the falling edge
        {40, "01000", '1', -1},    // CE falls with the edge: the '1' before it lets '1' in
        {50, "10000", '1', -1},
        {60, "01100", '1', -1},    // CE rises with the edge: the '0' before it keeps the state
        {70, "00100", '1', -1},
        {80, "01110", '0', 82},    // RST rises with the edge: reset (RST -> O)
        {90, "10100", '0', -1},
        {100, "01101", '1', 101},  // SET rises with the edge and I falls: set (SET -> O)
        {110, "00100", '1', -1},   // SET falls with the clock
        {120, "01100", '0', 123},  // a clean edge
        {130, "0X100", '0', -1},   // '1' to 'X' is no edge to the table: S...
        {140, "11100", 'X', 143},  // ...and neither is 'X' to '1'
        {150, "1H100", 'X', -1},   // 'H' is '1' to the table: no edge from '1'
        {160, "1L100", 'X', -1},
        {170, "1H100", '1', 173},  // 'L' to 'H' is one
    };
    Make("X_FF", steps, FlipFlopDelays());
    Check(steps);
    EXPECT_TRUE(journal.With("VIOLATION").empty());
}

// Violation is the Or of the violation flags whether or not the checks ran
// in an activation: flags left by a check keep spoiling the state after the
// checks are switched off, and checks switched on late report as at once.
TEST_F(Sequential, FlipFlopChecksSwitchedDuringTheRun) {
    CellGenerics g = FlipFlopDelays();
    g.timingChecksOn = true;
    g.instancePath = "top/ff1";
    g.times["tsetup_I_CLK_posedge_posedge"] = 2 * ns;  // SetupHigh
    g.times["tsetup_I_CLK_negedge_posedge"] = 2 * ns;  // SetupLow
    // Inputs: I CLK CE RST SET; `checks` switches TimingChecksOn after the
    // step's activations.
    struct Case {
        int at;
        const char* inputs;
        char out;
        int checks;  // 1 on, 0 off, -1 as it is
    };
    const std::vector<Case> steps = {
        {0, "00110", '0', -1},
        {10, "00100", '0', -1},
        {29, "10100", '0', -1},
        {30, "11100", 'X', 0},  // a setup violation; then the checks are off
        {40, "10100", 'X', -1},
        {50, "11100", 'X', -1},  // a clean edge: the flag left set still spoils the state
        {60, "00110", 'X', -1},  // and a reset
        {70, "00100", 'X', 1},   // on again...
        {80, "00110", '0', -1},  // ...the next activation's checks clear the flag
        {90, "00100", '0', 0},
        {99, "10100", '0', -1},  // I rises 1 ns before the edge, the checks off
        {100, "11100", '1', 1},
        {110, "10100", '1', -1},
        {119, "00100", '1', -1},
        {120, "01100", 'X', -1},  // I fell 1 ns before the edge: checked again
    };
    std::vector<Step> plain;
    for (const Case& c : steps) plain.push_back({c.at, c.inputs, c.out, -1});
    Make("X_FF", plain, g);
    cb.Build();
    Word* on = cb.Var(cell, "TimingChecksOn");
    for (size_t i = 0; i < steps.size(); ++i) {
        const Case& c = steps[i];
        const int64_t until = i + 1 < steps.size() ? steps[i + 1].at * ns - 1 : c.at * ns + 9 * ns;
        RunTo(until);
        EXPECT_EQ(Char(o), c.out) << "after the step at " << c.at << " ns";
        if (c.checks >= 0) *on = Word(c.checks);
    }
    auto v = journal.With("VIOLATION");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0],
              "WARNING: top/ff1/X_FF SETUP High VIOLATION ON I WITH RESPECT TO CLK;\n"
              "  Expected := 2 ns; Observed := 1 ns; At : 30 ns");
    EXPECT_EQ(v[1],
              "WARNING: top/ff1/X_FF SETUP Low VIOLATION ON I WITH RESPECT TO CLK;\n"
              "  Expected := 2 ns; Observed := 1 ns; At : 120 ns");
}

TEST_F(Sequential, FlipFlopSetupViolation) {
    CellGenerics g = FlipFlopDelays();
    g.timingChecksOn = true;
    g.instancePath = "top/ff1";
    g.times["tsetup_I_CLK_posedge_posedge"] = 2 * ns;  // SetupHigh
    const std::vector<Step> steps = {
        {0, "00110", '0', -1},  {10, "00100", '0', -1}, {29, "10100", '0', -1},  // I rises 1 ns before the edge
        {30, "11100", 'X', 33},  // the violation turns the state into 'X'
        {35, "10100", 'X', -1},  // S keeps it
        {40, "11100", '1', 43},  // a clean edge
    };
    Make("X_FF", steps, g);
    Check(steps);
    auto v = journal.With("VIOLATION");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0],
              "WARNING: top/ff1/X_FF SETUP High VIOLATION ON I WITH RESPECT TO CLK;\n"
              "  Expected := 2 ns; Observed := 1 ns; At : 30 ns");
    EXPECT_EQ(*cb.Var(cell, "Violation"), uint32_t(logic::L0));
}

TEST_F(Sequential, FlipFlopRecoveryAndPulseWidth) {
    CellGenerics g = FlipFlopDelays();
    g.timingChecksOn = true;
    g.instancePath = "";  // the header is then "/X_FF"
    g.xOn = false;
    g.times["trecovery_RST_CLK_negedge_posedge"] = 2 * ns;
    g.times["tpw_CLK_posedge"] = 4 * ns;
    const std::vector<Step> steps = {
        {0, "10110", '0', 2},
        {19, "10100", '0', -1},  // reset released 1 ns before the edge
        {20, "11100", '0', -1},  // XOn FALSE: the state is not spoilt...
        {23, "10100", '1', 23},  // ...and O rises 3 ns on; the clock high for 3 ns only
    };
    Make("X_FF", steps, g);
    Check(steps);
    auto v = journal.With("VIOLATION");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0],
              "WARNING: /X_FF RECOVERY Low VIOLATION ON RST WITH RESPECT TO CLK;\n"
              "  Expected := 2 ns; Observed := 1 ns; At : 20 ns");
    EXPECT_EQ(v[1],
              "WARNING: /X_FF PULSE WIDTH High VIOLATION ON CLK;\n"
              "  Expected := 4 ns; Observed := 3 ns; At : 23 ns");
}

TEST_F(Sequential, ChecksOffWriteNothing) {
    CellGenerics g = FlipFlopDelays();
    g.times["tsetup_I_CLK_posedge_posedge"] = 2 * ns;
    const std::vector<Step> steps = {
        {0, "00110", '0', -1}, {10, "00100", '0', -1}, {29, "10100", '0', -1}, {30, "11100", '1', 33}};
    Make("X_FF", steps, g);
    Check(steps);
    EXPECT_TRUE(journal.With("VIOLATION").empty());
    EXPECT_EQ(*cb.Var(cell, "Tviol_I_CLK_posedge"), uint32_t(logic::L0));
    EXPECT_EQ(cb.Var(cell, "Tmkr_I_CLK_posedge")[0], 0u);  // the record never started
}

// A latch at top/l1 with its checks on: I's setup before CLK falls is 2 ns.
CellGenerics LatchWithSetupHigh() {
    CellGenerics g;
    g.timingChecksOn = true;
    g.instancePath = "top/l1";
    g.times["tsetup_I_CLK_posedge_negedge"] = 2 * ns;  // SetupHigh
    return g;
}

TEST_F(Sequential, LatchSetupAgainstTheFallingClock) {
    const CellGenerics g = LatchWithSetupHigh();
    const std::vector<Step> steps = {
        {0, "0100", '0', 0},
        {19, "1100", '1', 19},
        {20, "1000", 'X', 20},  // closed 1 ns after I rose: 'X'
        {30, "0100", '0', 30},  // transparent again
    };
    Make("X_LATCH", steps, g);
    Check(steps);
    auto v = journal.With("VIOLATION");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0],
              "WARNING: top/l1/X_LATCH SETUP High VIOLATION ON I WITH RESPECT TO CLK;\n"
              "  Expected := 2 ns; Observed := 1 ns; At : 20 ns");
}

TEST_F(Sequential, LatchChecksSwitchedDuringTheRun) {
    const CellGenerics g = LatchWithSetupHigh();
    // Inputs: I CLK RST SET; the checks are switched off after the step at
    // 20 ns and on after the one at 40 ns.
    const std::vector<Step> steps = {
        {0, "0100", '0', 0},
        {19, "1100", '1', 19},
        {20, "1000", 'X', 20},  // closed 1 ns after I rose: 'X'
        {30, "0100", 'X', -1},  // transparent: the flag left set spoils the state
        {40, "1100", 'X', -1},
        {50, "0100", '0', 50},  // checked again: the flag is cleared
    };
    Make("X_LATCH", steps, g);
    cb.Build();
    Word* on = cb.Var(cell, "TimingChecksOn");
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        RunTo(i + 1 < steps.size() ? steps[i + 1].at * ns - 1 : s.at * ns + 9 * ns);
        EXPECT_EQ(Char(o), s.out) << "after the step at " << s.at << " ns";
        if (s.at == 20) *on = 0;
        if (s.at == 40) *on = 1;
    }
    EXPECT_EQ(journal.With("VIOLATION").size(), 1u);
}

// The timing checks of the sequential cells one by one: which generic is
// which limit, when a check is enabled, and the report each writes.
struct CheckCase {
    const char* name;
    const char* cell;
    std::map<std::string, int64_t> times;  // ns
    std::vector<Step> steps;
    std::vector<std::string> reports;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class SequentialChecks : public Sequential, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SequentialChecks, ReportsAndState) {
    const CheckCase& c = GetParam();
    CellGenerics g = std::string(c.cell) == "X_FF" ? FlipFlopDelays() : CellGenerics{};
    g.timingChecksOn = true;
    g.instancePath = "top/u";
    for (const auto& [name, t] : c.times) g.times[name] = t * ns;
    Make(c.cell, c.steps, g);
    Check(c.steps);
    EXPECT_EQ(journal.With("VIOLATION"), c.reports);
}

// X_FF inputs: I CLK CE RST SET (path delays SET 1, RST 2, CLK 3 ns).
// X_LATCH inputs: I CLK RST SET (no delays).
const CheckCase kCheckCases[] = {
    {"FlipFlopHoldLimits",
     "X_FF",
     // A rising I is held against the negedge generic, a falling one
     // against the posedge generic.
     {{"thold_I_CLK_negedge_posedge", 2}, {"thold_I_CLK_posedge_posedge", 5}},
     {
         {0, "00110", '0', -1},
         {10, "00100", '0', -1},
         {30, "01100", '0', -1},
         {31, "11100", 'X', 33},  // I rises 1 ns after the edge
         {40, "10100", 'X', -1},
         {50, "11100", '1', 53},
         {54, "01100", 'X', 54},  // I falls 4 ns after the edge; the CLK path is older than its delay
     },
     {"WARNING: top/u/X_FF HOLD High VIOLATION ON I WITH RESPECT TO CLK;\n"
      "  Expected := 2 ns; Observed := 1 ns; At : 31 ns",
      "WARNING: top/u/X_FF HOLD Low VIOLATION ON I WITH RESPECT TO CLK;\n"
      "  Expected := 5 ns; Observed := 4 ns; At : 54 ns"}},
    {"FlipFlopEnableSetupOnlyWhenDataDiffers",
     "X_FF",
     {{"tsetup_CE_CLK_posedge_posedge", 2}},
     {
         {0, "00010", '0', -1},
         {10, "00000", '0', -1},
         {29, "00100", '0', -1},  // CE rises 1 ns before the edge, I equals the state: not checked
         {30, "01100", '0', -1},
         {40, "00000", '0', -1},
         {49, "10100", '0', -1},  // the same with I '1'
         {50, "11100", 'X', 53},
     },
     {"WARNING: top/u/X_FF SETUP High VIOLATION ON CE WITH RESPECT TO CLK;\n"
      "  Expected := 2 ns; Observed := 1 ns; At : 50 ns"}},
    {"FlipFlopSetRecovery",
     "X_FF",
     {{"trecovery_SET_CLK_negedge_posedge", 2}},
     {
         {0, "00101", '1', -1},
         {19, "00100", '1', -1},  // SET released 1 ns before the edge
         {20, "01100", 'X', 23},
     },
     {"WARNING: top/u/X_FF RECOVERY Low VIOLATION ON SET WITH RESPECT TO CLK;\n"
      "  Expected := 2 ns; Observed := 1 ns; At : 20 ns"}},
    {"FlipFlopResetPulseWidth",
     "X_FF",
     {{"tpw_RST_posedge", 5}},
     {
         {0, "00100", 'X', -1}, {10, "00110", '0', 12}, {13, "00100", 'X', 15},  // RST high for 3 ns
     },
     {"WARNING: top/u/X_FF PULSE WIDTH High VIOLATION ON RST;\n"
      "  Expected := 5 ns; Observed := 3 ns; At : 13 ns"}},
    {"LatchHoldLimits",
     "X_LATCH",
     {{"thold_I_CLK_negedge_negedge", 2}, {"thold_I_CLK_posedge_negedge", 5}},
     {
         {0, "0100", '0', 0},
         {20, "0000", '0', -1},  // closed
         {21, "1000", 'X', 21},  // I rises 1 ns later
         {30, "1100", '1', 30},  // transparent again: follows I
         {40, "1000", '1', -1},
         {44, "0000", 'X', 44},  // I falls 4 ns after closing
     },
     {"WARNING: top/u/X_LATCH HOLD High VIOLATION ON I WITH RESPECT TO CLK;\n"
      "  Expected := 2 ns; Observed := 1 ns; At : 21 ns",
      "WARNING: top/u/X_LATCH HOLD Low VIOLATION ON I WITH RESPECT TO CLK;\n"
      "  Expected := 5 ns; Observed := 4 ns; At : 44 ns"}},
    {"LatchSetRecoveryNotWhileReset",
     "X_LATCH",
     {{"trecovery_SET_CLK_negedge_negedge", 2}},
     {
         {0, "0111", '0', 0},    // reset wins over set
         {19, "0110", '0', -1},  // SET released 1 ns before closing, RST still '1': not checked
         {20, "0010", '0', -1},
         {30, "0101", '1', 30},
         {39, "0100", '0', 39},  // released 1 ns before closing, RST '0'
         {40, "0000", 'X', 40},
     },
     {"WARNING: top/u/X_LATCH RECOVERY Low VIOLATION ON SET WITH RESPECT TO CLK;\n"
      "  Expected := 2 ns; Observed := 1 ns; At : 40 ns"}},
};

INSTANTIATE_TEST_SUITE_P(Cells, SequentialChecks, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

}  // namespace
