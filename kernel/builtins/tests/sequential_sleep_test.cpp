// Flip-flops and latches asleep to their data input: the same designs run
// with every cell woken by each change of I and with those whose state such
// a change could not alter left asleep, compared change by change (in the
// order the results interface hears them), with every variable of every
// cell and every report compared at each stop between runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cell_helpers.h"
#include "kernel/builtins/cellprocs.h"
#include "kernel/enginecontrol.h"

namespace {

using namespace ct;
using kpe::standin::RunTo;
namespace cp = builtins::cellproc;

// A design: nets, cells and stimuli made on the builder; it names the
// flip-flop and latch instances and the nets to look at, and may act between
// runs.
struct Design {
    std::vector<uint32_t> cells;  // flip-flops and latches
    std::vector<uint32_t> nets;
    // Called after the run to stop time i (before the next run).
    std::function<void(CellBuilder&, size_t)> between;
};
using Maker = std::function<Design(ModelBuilder&, CellBuilder&, Stimuli&)>;

// What one run of a design showed.
struct Seen {
    std::vector<std::string> stops;  // at each stop: net values, then each flip-flop's variables
    std::vector<std::string> changes;
    std::vector<std::string> journal;
    cp::SequentialSleepSummary sleep;
};

// Every variable of a cell instance with value words of a fixed number.
std::string Variables(CellBuilder& cb, uint32_t cell) {
    std::string text;
    const cp::CellShape& shape = cb.Shape(cell);
    for (uint32_t p = 0; p < shape.variables.size(); ++p) {
        const uint32_t words = shape.variables[p].words;
        if (words == cp::kAnyWidth) continue;
        const uint32_t* v = cb.Var(cell, p);
        text += ' ' + shape.variables[p].name + '=';
        for (uint32_t w = 0; w < words; ++w) text += std::to_string(v[w]) + (w + 1 < words ? "," : "");
    }
    return text;
}

// Every change the results interface hears, in the order it hears them.
class InOrder : public kpe::RunOutput {
public:
    InOrder() { kpe::engine.neighbours.output = this; }
    ~InOrder() override { kpe::engine.neighbours.output = nullptr; }
    void TimeAdvance(const int64_t*) override {}
    void Delta(uint32_t) override {}
    void SignalChange(uint32_t scalar, int64_t time, const uint32_t*) override {
        changes.push_back(std::to_string(scalar) + "@" + std::to_string(time) + "=" + Char(scalar));
    }
    void Log(const std::string&) override {}
    std::vector<std::string> changes;
};

Seen RunDesign(const Maker& make, bool sleep, const std::vector<int64_t>& stops) {
    Stimuli::Clear();
    Journal journal;
    ModelBuilder b;
    CellBuilder cb{b};
    Stimuli stim;
    Design d = make(b, cb, stim);
    for (uint32_t net : d.nets) b.Trace(net);
    InOrder rec;
    cb.Build();
    // As simulator control does once the model is bound.
    std::string note;
    cp::PrepareGateNetwork(note);
    cp::SetSequentialSleep(sleep);
    cp::PrepareSequentialSleep();
    cp::SetSequentialSleep(true);
    Seen seen;
    for (size_t i = 0; i < stops.size(); ++i) {
        RunTo(stops[i]);
        std::string s = std::to_string(stops[i]) + " " + Chars(d.nets);
        for (uint32_t ff : d.cells) s += " |" + Variables(cb, ff);
        seen.stops.push_back(s);
        if (d.between) d.between(cb, i);
    }
    seen.changes = rec.changes;
    seen.journal = journal.Texts();
    seen.sleep = cp::SequentialSleepOfModel();
    return seen;
}

Wave WaveOf(const std::vector<std::pair<int, char>>& steps) {
    Wave w;
    for (auto [t, c] : steps) w.push_back({t * ns, builtins::sl::FromChar(c)});
    return w;
}

struct SleepCase {
    const char* name;
    Maker make;
    std::vector<int64_t> stops;
    bool sleeps;  // some cell falls asleep
};

// Data through gates that make delta glitches after each clock edge and
// each change of the inputs: d = a xor (a through two buffers), e = d and b.
// Two flip-flops read d (d's list also wakes the gate network), one reads e.
Design GlitchyData(ModelBuilder& b, CellBuilder& cb, Stimuli& stim, const CellGenerics& g) {
    const uint32_t a = cb.Net("a"), bb = cb.Net("b"), a1 = cb.Net("a1"), a2 = cb.Net("a2"), d = cb.Net("d"),
                   e = cb.Net("e"), clk = cb.Net("clk"), ce = cb.Net("ce"), rst = cb.Net("rst"), set = cb.Net("set"),
                   q1 = cb.Net("q1"), q2 = cb.Net("q2"), q3 = cb.Net("q3"), f = cb.Net("f");
    cb.Add("X_BUF", a1, {a});
    cb.Add("X_BUF", a2, {a1});
    cb.Add("X_XOR2", d, {a, a2});
    cb.Add("X_AND2", e, {d, bb});
    cb.Add("X_OR2", f, {d, q3});
    Design des;
    des.cells.push_back(cb.Add("X_FF", q1, {d, clk, ce, rst, set}, g));
    des.cells.push_back(cb.Add("X_FF", q2, {d, clk, ce, rst, set}, g));
    des.cells.push_back(cb.Add("X_FF", q3, {e, clk, ce, rst, set}, g));
    stim.Drive(b, a, WaveOf({{0, '0'}, {2, '1'}, {12, '0'}, {15, '1'}, {22, '0'}, {32, '1'}, {45, '0'}, {55, '1'},
                             {62, '0'}, {75, '1'}, {82, 'X'}, {92, '0'}, {105, '1'}}));
    stim.Drive(b, bb, WaveOf({{0, '1'}, {35, '0'}, {52, '1'}, {85, 'H'}}));
    stim.Drive(b, clk, WaveOf({{0, '0'}, {5, '1'}, {10, '0'}, {15, '1'}, {20, '0'}, {25, '1'}, {30, '0'}, {35, '1'},
                               {40, '0'}, {45, '1'}, {50, '0'}, {55, '1'}, {60, '0'}, {65, '1'}, {70, '0'},
                               {75, '1'}, {80, '0'}, {85, '1'}, {90, '0'}, {95, '1'}, {100, '0'}, {105, '1'},
                               {110, '0'}}));
    stim.Drive(b, ce, WaveOf({{0, '1'}, {40, '0'}, {50, '1'}}));
    stim.Drive(b, rst, WaveOf({{0, '1'}, {8, '0'}, {57, 'X'}, {68, '0'}, {88, '1'}, {91, '0'}}));
    stim.Drive(b, set, WaveOf({{0, '0'}, {27, '1'}, {29, '0'}, {77, 'U'}, {79, '0'}}));
    des.nets = {a, bb, d, e, clk, q1, q2, q3, f};
    return des;
}

// Latches behind the same gates: two on d, one on e; the clock high for
// longer and shorter spells, RST and SET pulses and 'X'.
Design LatchedData(ModelBuilder& b, CellBuilder& cb, Stimuli& stim, const CellGenerics& g) {
    const uint32_t a = cb.Net("a"), a1 = cb.Net("a1"), a2 = cb.Net("a2"), d = cb.Net("d"), e = cb.Net("e"),
                   bb = cb.Net("b"), clk = cb.Net("clk"), rst = cb.Net("rst"), set = cb.Net("set"), q1 = cb.Net("q1"),
                   q2 = cb.Net("q2"), q3 = cb.Net("q3");
    cb.Add("X_BUF", a1, {a});
    cb.Add("X_BUF", a2, {a1});
    cb.Add("X_XOR2", d, {a, a2});
    cb.Add("X_OR2", e, {a1, bb});
    Design des;
    des.cells.push_back(cb.Add("X_LATCH", q1, {d, clk, rst, set}, g));
    des.cells.push_back(cb.Add("X_LATCH", q2, {d, clk, rst, set}, g));
    des.cells.push_back(cb.Add("X_LATCH", q3, {e, clk, rst, set}, g));
    stim.Drive(b, a, WaveOf({{0, '0'}, {3, '1'}, {7, '0'}, {12, '1'}, {16, '0'}, {22, '1'}, {27, 'X'}, {33, '0'},
                             {38, '1'}, {44, '0'}, {52, '1'}, {58, '0'}, {63, 'U'}, {68, '1'}, {74, '0'}}));
    // b 'X' while the latches are open (82 ns) gives q3 an 'X' state that a
    // '0' on e changes again.
    stim.Drive(b, bb, WaveOf({{0, '0'}, {21, '1'}, {30, '0'}, {48, 'L'}, {66, '1'}, {78, '0'}, {82, 'X'}, {84, '0'}}));
    stim.Drive(b, clk, WaveOf({{0, '0'}, {5, '1'}, {9, '0'}, {20, '1'}, {25, '0'}, {30, 'X'}, {35, '0'}, {40, '1'},
                               {42, '0'}, {55, '1'}, {60, '0'}, {70, 'H'}, {76, '0'}, {80, '1'}, {88, '0'}}));
    stim.Drive(b, rst, WaveOf({{0, '1'}, {2, '0'}, {45, '1'}, {47, 'X'}, {50, '0'}}));
    stim.Drive(b, set, WaveOf({{0, '0'}, {14, '1'}, {18, '0'}, {61, 'X'}, {64, '0'}}));
    des.nets = {a, d, e, clk, rst, set, q1, q2, q3};
    return des;
}

const std::vector<int64_t> kLatchStops = {4 * ns,  13 * ns, 24 * ns, 39 * ns,
                                          46 * ns, 62 * ns, 81 * ns, 95 * ns};

CellGenerics LatchDelays() {
    CellGenerics g;
    g.delays01["tpd_I_O"] = {1 * ns, 2 * ns};
    g.delays01["tpd_CLK_O"] = {2 * ns, 1 * ns};
    g.delays01["tpd_RST_O"] = {3 * ns, 3 * ns};
    g.delays01["tpd_SET_O"] = {1 * ns, 1 * ns};
    return g;
}

const std::vector<int64_t> kStops = {3 * ns, 15 * ns, 33 * ns, 47 * ns, 61 * ns, 75 * ns, 99 * ns, 120 * ns};

CellGenerics PathDelays() {
    CellGenerics g;
    g.delays01["tpd_CLK_O"] = {3 * ns, 2 * ns};
    g.delays01["tpd_RST_O"] = {1 * ns, 1 * ns};
    g.delays01["tpd_SET_O"] = {2 * ns, 2 * ns};
    return g;
}

CellGenerics SetupChecks() {
    CellGenerics g;
    g.timingChecksOn = true;
    g.instancePath = "top/ff";
    g.times["tsetup_I_CLK_posedge_posedge"] = 2 * ns;
    g.times["tsetup_I_CLK_negedge_posedge"] = 2 * ns;
    g.times["thold_I_CLK_posedge_posedge"] = 1 * ns;
    g.times["thold_I_CLK_negedge_posedge"] = 1 * ns;
    return g;
}

const SleepCase kSleepCases[] = {
    {"GlitchyDataZeroDelays", [](ModelBuilder& b, CellBuilder& cb, Stimuli& s) { return GlitchyData(b, cb, s, {}); },
     kStops, true},
    {"GlitchyDataPathDelays",
     [](ModelBuilder& b, CellBuilder& cb, Stimuli& s) { return GlitchyData(b, cb, s, PathDelays()); }, kStops, true},
    {"GlitchyDataChecksOn",
     [](ModelBuilder& b, CellBuilder& cb, Stimuli& s) { return GlitchyData(b, cb, s, SetupChecks()); }, kStops,
     false},
    {"ChecksSwitchedBetweenRuns",
     [](ModelBuilder& b, CellBuilder& cb, Stimuli& s) {
         CellGenerics g = SetupChecks();
         g.timingChecksOn = false;
         Design d = GlitchyData(b, cb, s, g);
         const std::vector<uint32_t> ffs = d.cells;
         d.between = [ffs](CellBuilder& c, size_t stop) {
             for (uint32_t ff : ffs) *c.Var(ff, "TimingChecksOn") = stop % 2 == 0 ? 1 : 0;
         };
         return d;
     },
     kStops, true},
    // Clocks of 'X', 'U', 'H' and 'L'; I changing with the edge (same
    // delta) and just before it in the same time step (the clock through two
    // buffers).
    {"ClocksOfEveryValue",
     [](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
         const uint32_t i = cb.Net("i"), clk0 = cb.Net("clk0"), clk1 = cb.Net("clk1"), clk = cb.Net("clk"),
                        ce = cb.Net("ce"), rst = cb.Net("rst"), set = cb.Net("set"), q1 = cb.Net("q1"),
                        q2 = cb.Net("q2");
         cb.Add("X_BUF", clk1, {clk0});
         cb.Add("X_BUF", clk, {clk1});
         Design d;
         d.cells.push_back(cb.Add("X_FF", q1, {i, clk, ce, rst, set}));
         d.cells.push_back(cb.Add("X_FF", q2, {i, clk0, ce, rst, set}));
         stim.Drive(b, i, WaveOf({{0, '0'}, {5, '1'}, {12, '0'}, {15, '1'}, {25, '0'}, {33, 'X'}, {35, '1'},
                                  {45, '0'}, {52, 'U'}, {55, '1'}, {65, 'L'}, {72, 'H'}, {75, '0'}, {85, '1'}}));
         stim.Drive(b, clk0, WaveOf({{0, 'U'}, {5, '1'}, {10, '0'}, {15, '1'}, {20, 'X'}, {25, '1'}, {30, '0'},
                                     {35, 'U'}, {40, '0'}, {45, 'H'}, {50, 'L'}, {55, '1'}, {60, 'W'}, {65, '1'},
                                     {70, '0'}, {75, '1'}, {80, 'Z'}, {85, '1'}, {90, '0'}}));
         stim.Drive(b, ce, WaveOf({{0, '1'}, {62, 'X'}, {67, '1'}}));
         stim.Drive(b, rst, WaveOf({{0, '0'}}));
         stim.Drive(b, set, WaveOf({{0, '0'}, {87, '1'}, {89, '0'}}));
         d.nets = {i, clk0, clk, q1, q2};
         return d;
     },
     {4 * ns, 15 * ns, 35 * ns, 58 * ns, 75 * ns, 100 * ns}, true},
    // A set state, then RST 'X': a change of I turns the state into 'X', so
    // the flip-flop must not sleep through it.
    {"ResetUnknownAfterASet",
     [](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
         const uint32_t i = cb.Net("i"), clk = cb.Net("clk"), ce = cb.Net("ce"), rst = cb.Net("rst"),
                        set = cb.Net("set"), q = cb.Net("q");
         Design d;
         d.cells.push_back(cb.Add("X_FF", q, {i, clk, ce, rst, set}));
         // At 45 the edge under RST 'X' keeps the '0' (I '0' before it),
         // which I rising at 52 turns into 'X'; at 70 the edge under SET
         // 'X' keeps the '1', which I falling at 74 turns into 'X'.
         stim.Drive(b, i, WaveOf({{0, '0'}, {12, '1'}, {22, '0'}, {32, '1'}, {42, '0'}, {52, '1'}, {74, '0'}}));
         stim.Drive(b, clk, WaveOf({{0, '0'}, {5, '1'}, {10, '0'}, {15, '1'}, {20, '0'}, {45, '1'}, {60, '0'},
                                    {70, '1'}, {80, '0'}}));
         stim.Drive(b, ce, WaveOf({{0, '1'}}));
         stim.Drive(b, rst, WaveOf({{0, '0'}, {17, 'X'}, {27, '0'}, {37, '1'}, {39, 'X'}, {57, '0'}}));
         stim.Drive(b, set, WaveOf({{0, '0'}, {14, '1'}, {16, '0'}, {30, 'X'}, {34, '0'}, {62, '1'}, {64, '0'},
                                    {66, 'X'}, {85, '0'}}));
         d.nets = {i, clk, rst, set, q};
         return d;
     },
     {13 * ns, 18 * ns, 25 * ns, 31 * ns, 40 * ns, 53 * ns, 61 * ns, 75 * ns, 90 * ns}, true},
    // One clock's list wakes flip-flops, latches and a gate in turn, and a
    // second clock's flip-flops between them in the ready list; RST drops
    // after the first edges, so some flip-flops run their first activation
    // while others on the list already have theirs behind them.
    {"FlipFlopsAmongOtherCellsOfAClock",
     [](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
         const uint32_t i = cb.Net("i"), j = cb.Net("j"), clk = cb.Net("clk"), clk2 = cb.Net("clk2"),
                        nclk = cb.Net("nclk"), ce = cb.Net("ce"), rst = cb.Net("rst"), set = cb.Net("set");
         Design d;
         for (int k = 0; k < 4; ++k) {
             const std::string n = std::to_string(k);
             const uint32_t q = cb.Net("q" + n), l = cb.Net("l" + n), r = cb.Net("r" + n);
             d.cells.push_back(cb.Add("X_FF", q, {k % 2 ? j : i, clk, ce, rst, set}, PathDelays()));
             d.cells.push_back(cb.Add("X_LATCH", l, {q, clk, rst, set}, LatchDelays()));
             d.cells.push_back(cb.Add("X_FF", r, {q, k % 2 ? clk2 : clk, ce, rst, set}));
             d.nets.push_back(q);
             d.nets.push_back(l);
             d.nets.push_back(r);
         }
         cb.Add("X_INV", nclk, {clk});
         d.cells.push_back(cb.Add("X_FF", cb.Net("s"), {i, nclk, ce, rst, set}));
         stim.Drive(b, i, WaveOf({{0, '0'}, {7, '1'}, {18, '0'}, {26, 'X'}, {29, '1'}, {41, '0'}, {52, '1'}}));
         stim.Drive(b, j, WaveOf({{0, '1'}, {12, '0'}, {33, '1'}, {47, '0'}}));
         stim.Drive(b, clk, WaveOf({{0, '0'}, {5, '1'}, {10, '0'}, {15, '1'}, {20, '0'}, {25, '1'}, {30, '0'},
                                    {35, '1'}, {40, '0'}, {45, '1'}, {50, '0'}, {55, '1'}, {60, '0'}}));
         stim.Drive(b, clk2, WaveOf({{0, '0'}, {5, '1'}, {10, '0'}, {25, '1'}, {30, '0'}, {45, '1'}, {50, '0'}}));
         stim.Drive(b, ce, WaveOf({{0, '1'}, {36, '0'}, {44, '1'}}));
         stim.Drive(b, rst, WaveOf({{0, '1'}, {12, '0'}}));
         stim.Drive(b, set, WaveOf({{0, '0'}, {38, '1'}, {39, '0'}}));
         d.nets.insert(d.nets.end(), {i, j, clk, clk2});
         return d;
     },
     {6 * ns, 16 * ns, 27 * ns, 37 * ns, 46 * ns, 62 * ns}, true},
    {"LatchesZeroDelays", [](ModelBuilder& b, CellBuilder& cb, Stimuli& s) { return LatchedData(b, cb, s, {}); },
     kLatchStops, true},
    {"LatchesPathDelays",
     [](ModelBuilder& b, CellBuilder& cb, Stimuli& s) { return LatchedData(b, cb, s, LatchDelays()); }, kLatchStops,
     true},
    {"LatchesChecksSwitchedBetweenRuns",
     [](ModelBuilder& b, CellBuilder& cb, Stimuli& s) {
         CellGenerics g = LatchDelays();
         g.instancePath = "top/l";
         g.times["tsetup_I_CLK_posedge_negedge"] = 2 * ns;
         g.times["tsetup_I_CLK_negedge_negedge"] = 2 * ns;
         Design d = LatchedData(b, cb, s, g);
         const std::vector<uint32_t> latches = d.cells;
         d.between = [latches](CellBuilder& c, size_t stop) {
             for (uint32_t l : latches) *c.Var(l, "TimingChecksOn") = stop % 2 == 1 ? 1 : 0;
         };
         return d;
     },
     kLatchStops, true},
};

class SequentialSleep : public ::testing::TestWithParam<SleepCase> {};

TEST_P(SequentialSleep, ChangesVariablesAndReportsAsAwake) {
    const SleepCase& c = GetParam();
    const Seen awake = RunDesign(c.make, false, c.stops);
    const Seen sleeping = RunDesign(c.make, true, c.stops);
    EXPECT_EQ(awake.sleep.cells, 0u);
    EXPECT_GT(sleeping.sleep.cells, 0u);
    EXPECT_EQ(sleeping.sleep.asleep, 0u) << "every flip-flop is awake between runs";
    EXPECT_EQ(sleeping.sleep.fellAsleep > 0, c.sleeps);
    ASSERT_FALSE(awake.changes.empty());
    EXPECT_EQ(sleeping.stops, awake.stops);
    EXPECT_EQ(sleeping.changes, awake.changes);
    EXPECT_EQ(sleeping.journal, awake.journal);
}

INSTANTIATE_TEST_SUITE_P(Designs, SequentialSleep, ::testing::ValuesIn(kSleepCases),
                         [](const ::testing::TestParamInfo<SleepCase>& c) { return std::string(c.param.name); });

// The set is made when the model is bound with the sleep switched on, and
// holds every flip-flop then.
TEST(SequentialSleepOfAModel, MadeOnlyWhenSwitchedOn) {
    Stimuli::Clear();
    ModelBuilder b;
    CellBuilder cb{b};
    Stimuli stim;
    const uint32_t i = cb.Net("i"), clk = cb.Net("clk"), q = cb.Net("q"), one = cb.Net("one"), zero = cb.Net("zero");
    cb.Add("X_FF", q, {i, clk, one, zero, zero});
    stim.Drive(b, i, WaveOf({{0, '0'}}));
    stim.Drive(b, one, WaveOf({{0, '1'}}));
    stim.Drive(b, zero, WaveOf({{0, '0'}}));
    kpe::standin::ClockNet(b, clk, 5 * ns);
    cb.Build();
    cp::PrepareSequentialSleep();
    EXPECT_EQ(cp::SequentialSleepOfModel().cells, 1u);
    cp::SetSequentialSleep(false);
    cp::PrepareSequentialSleep();
    EXPECT_EQ(cp::SequentialSleepOfModel().cells, 0u);
    cp::SetSequentialSleep(true);
}

// The binding's entries find the flip-flops and latches wherever their
// processes fall: 0 to 7 buffers (two processes each) before a flip-flop,
// a latch and another flip-flop put their main routines at every place
// within a word of four entries and in the entries after the last word.
// Every process is a cell's (no stimulus), so that the entries alone are
// read.
TEST(SequentialSleepOfAModel, HoldsEveryFlipFlopAndLatchWhateverCellsComeFirst) {
    for (uint32_t buffers = 0; buffers < 8; ++buffers) {
        Stimuli::Clear();
        ModelBuilder b;
        CellBuilder cb{b};
        const uint32_t clk = cb.Net("clk"), one = cb.Net("one"), zero = cb.Net("zero");
        for (uint32_t k = 0; k < buffers; ++k)
            cb.Add("X_BUF", cb.Net("o" + std::to_string(k)), {cb.Net("b" + std::to_string(k))});
        const uint32_t i0 = cb.Net("i0"), q0 = cb.Net("q0"), i1 = cb.Net("i1"), q1 = cb.Net("q1"), i2 = cb.Net("i2"),
                       q2 = cb.Net("q2");
        cb.Add("X_FF", q0, {i0, clk, one, zero, zero});
        cb.Add("X_LATCH", q1, {i1, clk, zero, zero});
        cb.Add("X_FF", q2, {i2, clk, one, zero, zero});
        cb.Build();
        std::string note;
        kpe::NotifyBuiltinsModelBound(note);
        EXPECT_EQ(cp::SequentialSleepOfModel().cells, 3u) << buffers << " buffers";
    }
}

}  // namespace
