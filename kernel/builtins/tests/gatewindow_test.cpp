// The exact gate network's windows (the deltas of a time step 64 at a time,
// each net's values the bits of a word) against its sweeps of one delta at
// a time: every traced change in the same delta and order, the same deltas,
// and at the end of every run the same values, last values and last events
// of every net and the same variables of every gate; and the values against
// every gate a process of its own.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cell_helpers.h"
#include "kernel/builtins/cellprocs.h"
#include "run.h"

namespace gatewindow {
namespace {

using namespace ct;
using kpe::standin::CaptureOutput;
using kpe::standin::RunTo;

enum class Way { Processes, Sweeps, Windows };
using builtins::cellproc::GateNetworkPass;
using builtins::cellproc::GateNetworkRecords;
using builtins::cellproc::GateNetworkNotes;

struct Design {
    std::vector<uint32_t> nets;
    // The gates, whose variables are compared; their wire delays are
    // folded before binding (as elaboration folds a netlist's zero wire
    // delays): a gate reads the gate before it in the delta after its
    // change.
    std::vector<uint32_t> gates;
    // Called before the run to each stop (its index), if set.
    std::function<void(size_t)> beforeStop;
};

// Folds the wire delay of input j of gate g (n inputs): the gate reads the
// port's scalar, and the port wakes the gate's main routine in the wire
// delay's place.
void FoldInput(CellBuilder& cb, uint32_t g, uint32_t n, uint32_t j) {
    auto& t = kpe::engine.tables;
    const uint32_t s0 = cb.Instances().Where(g).firstSignal;
    t.signals[s0 + n + 1 + j].firstInfo = t.signals[s0 + 1 + j].firstInfo;
    const KP_Info& port = t.infos[t.signals[s0 + 1 + j].firstInfo];
    ASSERT_TRUE(port.flags & kinfo::StaticSens);
    uint32_t* list = t.indexes + port.sensList;
    for (uint32_t k = 1; k <= list[0]; ++k)
        if (list[k] == cb.Process(g, j)) list[k] = cb.Process(g, n);
}

// What a run leaves at each of its stops, and its results output's record.
struct Seen {
    std::vector<std::string> values;  // the nets' values at each stop
    std::vector<std::string> state;   // the tables' last values and events, the gates' variables
    std::vector<std::string> trace;
    std::vector<int> ends;  // what each run returned
    uint64_t windows = 0;
    uint32_t local = 0;  // outputs only the network's gates read
};

// An output that traces as the results output does: it takes a one-word
// change's value as handed to it (so the network keeps a traced output that
// only its gates read to itself during a run), and once installed, a trace
// batch of `records` records takes the one-word changes, read before
// anything else it is told and at the end.
class HandedOutput : public CaptureOutput {
public:
    HandedOutput(ModelBuilder* b, size_t records) : CaptureOutput(b), records_(records) {}
    ~HandedOutput() override { kpe::traceBatch = kpe::TraceBatch{}; }
    void Install() {
        kpe::traceBatch = kpe::TraceBatch{Begin(), Begin() + records_.size() * sizeof(uint64_t), oneWord_.data()};
    }
    bool TakesHandedValues() const override { return true; }
    void TimeAdvance(const int64_t* now) override {
        Drain();
        CaptureOutput::TimeAdvance(now);
    }
    void Delta(uint32_t delta) override {
        Drain();
        CaptureOutput::Delta(delta);
    }
    void SignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list) override {
        Drain();
        CaptureOutput::SignalChange(scalarIndex, time, list);
    }
    void OneWordChange(uint32_t scalarIndex, int64_t time, uint32_t value) override {
        Drain();
        Line(scalarIndex, time, value);
    }
    void Log(const std::string& line) override {
        Drain();
        CaptureOutput::Log(line);
    }
    // The batch's records as lines of their own, in their order.
    void Drain() {
        if (!kpe::traceBatch.next) return;
        for (const unsigned char* at = Begin(); at != kpe::traceBatch.next; at += 8) {
            uint32_t scalar, value;
            std::memcpy(&scalar, at, 4);
            std::memcpy(&value, at + 4, 4);
            Line(scalar, kpe::engine.clock.now, value);
        }
        kpe::traceBatch.next = Begin();
    }

private:
    unsigned char* Begin() { return reinterpret_cast<unsigned char*>(records_.data()); }
    void Line(uint32_t scalar, int64_t time, uint32_t value) {
        lines.push_back(fmt::format("C {} {} {}", time, scalar, int32_t(value)));
    }
    std::vector<uint64_t> records_;
    // Every scalar of the designs here taken as one word.
    std::vector<uint64_t> oneWord_ = std::vector<uint64_t>(1024, ~uint64_t(0));
};
// The runs below trace through a HandedOutput of a batch of gBatch records
// (Handed, for a test's span): five unless said.
bool gHanded = false;
size_t gBatch = 5;
struct Handed {
    explicit Handed(size_t records = 5) {
        gHanded = true;
        gBatch = records;
    }
    ~Handed() { gHanded = false; }
};

// The first line at which two traces differ, as a failure (their common
// part; the callers check their lengths).
void ExpectTheSameLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "line " << i << ": " << got[i] << " against " << want[i];
            break;
        }
}

// Runs the design `make` builds (in ModelBuilder, CellBuilder, Stimuli)
// to each stop in turn, the way `way`.
template <class Make>
Seen RunWay(Way way, Make make, const std::vector<int64_t>& stops, uint32_t deltaLimit = 10000,
            GateNetworkPass pass = builtins::cellproc::GateNetworkPassNow()) {
    const bool windowsBefore = builtins::cellproc::GateNetworkWindowsEnabled();
    EXPECT_TRUE(builtins::cellproc::SetGateNetworkPass(pass));
    Stimuli::Clear();
    ModelBuilder b;
    CellBuilder cb{b};
    Stimuli stim;
    const Design d = make(b, cb, stim);
    b.BeforeBinding([&] {
        for (const uint32_t g : d.gates)
            for (uint32_t j = 0; j < cb.Shape(g).Inputs(); ++j) FoldInput(cb, g, cb.Shape(g).Inputs(), j);
    });
    cb.Build(deltaLimit);
    builtins::cellproc::SetGateNetworkWindows(way == Way::Windows);
    Seen seen;
    if (way != Way::Processes) {
        // As simulator control does once the model is bound.
        std::string note;
        kpe::NotifyBuiltinsModelBound(note);
        EXPECT_GT(builtins::cellproc::GateNetworkOfModel().gates, 0u) << note;
        seen.local = builtins::cellproc::GateNetworkOfModel().localOutputs;
    }
    const uint64_t windowsFirst = builtins::cellproc::GateNetworkWindowsOpened();
    CaptureOutput plain(&b);
    HandedOutput handed(&b, gBatch);
    CaptureOutput& out = gHanded ? handed : plain;
    if (gHanded) handed.Install();
    kpe::engine.neighbours.output = &out;
    const kpe::ModelTables& t = kpe::engine.tables;
    for (size_t i = 0; i < stops.size(); ++i) {
        if (d.beforeStop) d.beforeStop(i);
        seen.ends.push_back(RunTo(stops[i]));
        seen.values.push_back(Chars(d.nets));
        std::string state;
        for (const uint32_t net : d.nets) {
            const uint32_t slot = t.infos[net].valueIndex;
            state += fmt::format("{}:{}@{} ", b.SignalName(net), builtins::sl::ToChar(t.lastValues[slot]),
                                 t.lastEvent[slot]);
        }
        for (const uint32_t g : d.gates) {
            const uint32_t* glitch = cb.Var(g, "O_GlitchData");
            state += fmt::format("{}:{} ", *cb.Var(g, "O_zd"), fmt::join(glitch, glitch + 6, ","));
        }
        seen.state.push_back(state);
    }
    handed.Drain();
    kpe::engine.neighbours.output = nullptr;
    seen.trace = out.lines;
    seen.windows = builtins::cellproc::GateNetworkWindowsOpened() - windowsFirst;
    builtins::cellproc::SetGateNetworkWindows(windowsBefore);
    builtins::cellproc::SetGateNetworkPass(builtins::cellproc::GateNetworkPassNow());
    return seen;
}

// The windows against the sweeps (everything), and against every gate a
// process of its own (the values at each stop); the windows opened at all.
template <class Make>
Seen ExpectTheSame(Make make, const std::vector<int64_t>& stops, uint32_t deltaLimit = 10000) {
    const Seen sweeps = RunWay(Way::Sweeps, make, stops, deltaLimit);
    Seen windows = RunWay(Way::Windows, make, stops, deltaLimit);
    EXPECT_EQ(sweeps.windows, 0u);
    EXPECT_GT(windows.windows, 0u) << "no window opened";
    EXPECT_EQ(windows.ends, sweeps.ends);
    EXPECT_EQ(windows.values, sweeps.values);
    EXPECT_EQ(windows.state, sweeps.state);
    EXPECT_EQ(windows.trace.size(), sweeps.trace.size());
    ExpectTheSameLines(windows.trace, sweeps.trace);
    // A run of the windows another way against the default way's.
    const auto expectTheSameRun = [&windows](const Seen& other) {
        EXPECT_EQ(other.windows, windows.windows);
        EXPECT_EQ(other.ends, windows.ends);
        EXPECT_EQ(other.values, windows.values);
        EXPECT_EQ(other.state, windows.state);
        EXPECT_EQ(other.trace, windows.trace);
    };
    // The window's pass the other ways this processor has: the same run.
    for (const GateNetworkPass pass : {GateNetworkPass::Plain, GateNetworkPass::Avx512, GateNetworkPass::Avx2}) {
        if (pass == builtins::cellproc::GateNetworkPassNow() || !builtins::cellproc::GateNetworkPassAvailable(pass))
            continue;
        SCOPED_TRACE(fmt::format("pass {}", int(pass)));
        const Seen other = RunWay(Way::Windows, make, stops, deltaLimit, pass);
        expectTheSameRun(other);
    }
    // The lazy notes' other ways: the same records.
    for (const GateNetworkNotes way : {GateNetworkNotes::List, GateNetworkNotes::Words}) {
        if (way == builtins::cellproc::GateNetworkNotesNow() || !builtins::cellproc::SetGateNetworkNotes(way))
            continue;
        SCOPED_TRACE(fmt::format("notes {}", int(way)));
        const Seen other = RunWay(Way::Windows, make, stops, deltaLimit);
        builtins::cellproc::SetGateNetworkNotes(builtins::cellproc::GateNetworkNotesNow());
        expectTheSameRun(other);
    }
    // The records' other ways: the same records in the same order.
    for (const GateNetworkRecords way : {GateNetworkRecords::Plain, GateNetworkRecords::Avx2, GateNetworkRecords::Avx512}) {
        if (way == builtins::cellproc::GateNetworkRecordsNow() || !builtins::cellproc::SetGateNetworkRecords(way))
            continue;
        SCOPED_TRACE(fmt::format("records {}", int(way)));
        const Seen other = RunWay(Way::Windows, make, stops, deltaLimit);
        builtins::cellproc::SetGateNetworkRecords(builtins::cellproc::GateNetworkRecordsNow());
        expectTheSameRun(other);
    }
    if (deltaLimit == 10000) {
        const Seen processes = RunWay(Way::Processes, make, stops, deltaLimit);
        EXPECT_EQ(windows.values, processes.values);
    }
    return windows;
}

// A chain of `length` inverters and buffers from `from` (whose value starts
// as `fromValue`), each output a net of its own starting as its gate makes
// it.
std::vector<uint32_t> Inverters(CellBuilder& cb, uint32_t from, uint32_t fromValue, uint32_t length, Design& d) {
    std::vector<uint32_t> chain;
    uint32_t in = from, value = fromValue;
    for (uint32_t i = 0; i < length; ++i) {
        const bool buffer = i % 3 == 2;
        if (!buffer) value = value == logic::L0 ? logic::H1 : logic::L0;
        const uint32_t out = cb.Net(fmt::format("c{}", i), value);
        d.gates.push_back(cb.Add(buffer ? "X_BUF" : "X_INV", out, {in}));
        d.nets.push_back(out);
        chain.push_back(out);
        in = out;
    }
    return chain;
}

// Which nets a design below traces: g alone; the chain's middle and end and
// g; every net.
enum class Traced { G, ThreeNets, Every };

// From `a`, 70 inverters and buffers, the AND of `a` and the chain's end, the
// exclusive or of two neighbours in the chain and its inverse, traced as
// `traced` says.
void ChainAndGates(ModelBuilder& b, CellBuilder& cb, uint32_t a, Traced traced, Design& d) {
    d.nets.push_back(a);
    const std::vector<uint32_t> c = Inverters(cb, a, logic::L0, 70, d);
    const uint32_t g = cb.Net("g"), x = cb.Net("x"), nx = cb.Net("nx");
    d.gates.push_back(cb.Add("X_AND2", g, {a, c[69]}));
    d.gates.push_back(cb.Add("X_XOR2", x, {c[30], c[31]}));
    d.gates.push_back(cb.Add("X_INV", nx, {x}));
    d.nets.push_back(g);
    d.nets.push_back(x);
    d.nets.push_back(nx);
    if (traced == Traced::Every) {
        for (const uint32_t net : d.nets) b.Trace(net);
        return;
    }
    if (traced == Traced::ThreeNets) {
        b.Trace(c[35]);
        b.Trace(c[69]);
    }
    b.Trace(g);
}

// A change that runs through 70 inverters takes 70 deltas: more than one
// window, the second from the first's last delta.  The AND of the input and
// the chain's end makes a pulse of 70 deltas at each change of the input,
// the exclusive or of two neighbours in the chain one of one delta (a net
// only the gates read that changes twice in a window); a traced net in the
// middle, and the nets no one traces, change in their deltas all the same.
auto LongChain(bool traceEvery) {
    return [traceEvery](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        Design d;
        const uint32_t a = cb.Net("a", logic::L0);
        ChainAndGates(b, cb, a, traceEvery ? Traced::Every : Traced::ThreeNets, d);
        stim.Drive(b, a, {{0, logic::L0}, {10 * ns, logic::H1}, {20 * ns, logic::L0}, {30 * ns, logic::H1}});
        return d;
    };
}

TEST(GateNetworkWindows, AChangeThroughMoreThanSixtyFourDeltas) {
    ExpectTheSame(LongChain(false), {5 * ns, 15 * ns, 25 * ns, 35 * ns});
    // Runs of two changes each: a net only the gates read changes twice in
    // a run, and its last value is the one before its last change.
    ExpectTheSame(LongChain(false), {5 * ns, 25 * ns, 40 * ns});
}

// With cells alone (the input an inverter of 10 ns fed back, a process the
// network leaves as it is), the nets nothing traces are the network's own:
// their records follow each window's changes, a net that changes twice in
// one window (the pulse) among them.
auto LocalNets(Traced traced = Traced::G) {
    return [traced](ModelBuilder& b, CellBuilder& cb, Stimuli&) {
        Design d;
        const uint32_t a = cb.Net("a", logic::L0);
        CellGenerics slow;
        slow.delays01["tpd_I_O"] = {10 * ns, 10 * ns};
        cb.Add("X_INV", a, {a}, slow);
        ChainAndGates(b, cb, a, traced, d);
        return d;
    };
}

TEST(GateNetworkWindows, NetsOnlyTheGatesRead) {
    EXPECT_GT(ExpectTheSame(LocalNets(), {5 * ns, 15 * ns, 25 * ns, 35 * ns}).local, 60u);
    EXPECT_GT(ExpectTheSame(LocalNets(), {5 * ns, 25 * ns, 45 * ns}).local, 60u);
    // Three of them traced, in the chain's middle and end: each change of
    // the input runs through two windows, the second from the first's last
    // delta (the long chain's windows above leave the rest of a run to the
    // sweeps, most of their changes being seen).
    EXPECT_GE(ExpectTheSame(LocalNets(Traced::ThreeNets), {45 * ns}).windows, 8u);
}

// A chain of 70 inverters and buffers only the gates read, beside 80 traced
// buffers of its input: the first window's changes are mostly seen, so the
// sweeps take the rest of the run, and the window's last bit (a chain's net
// changing in it, the window closed with others to follow) hands the
// chain on to them: the changes of that bit, the local one among them,
// mark their readers for the sweep.
TEST(GateNetworkWindows, ALocalChangeInTheLastBitHandedToTheSweeps) {
    auto make = [](ModelBuilder& b, CellBuilder& cb, Stimuli&) {
        Design d;
        const uint32_t a = cb.Net("a", logic::L0);
        CellGenerics slow;
        slow.delays01["tpd_I_O"] = {10 * ns, 10 * ns};
        cb.Add("X_INV", a, {a}, slow);
        d.nets.push_back(a);
        Inverters(cb, a, logic::L0, 70, d);
        for (uint32_t i = 0; i < 80; ++i) {
            const uint32_t out = cb.Net(fmt::format("t{}", i), logic::L0);
            d.gates.push_back(cb.Add("X_BUF", out, {a}));
            d.nets.push_back(out);
            b.Trace(out);
        }
        return d;
    };
    // A window in each run that changes the input (each run a period).
    EXPECT_EQ(ExpectTheSame(make, {35 * ns}).windows, 1u);
    EXPECT_EQ(ExpectTheSame(make, {5 * ns, 15 * ns, 25 * ns}).windows, 2u);
}

// Each run is a period of its own, and the periods' numbers come round
// again after 16,383 of them.  A window of the first run finds the chain's
// nets only the gates', untraced; runs to the same time follow (no change,
// no window) until the first run's number comes round, and a chain's net is
// traced before the run that has it: its changes are seen, as the sweeps see
// them.
TEST(GateNetworkWindows, ATraceAddedWhenThePeriodsNumbersComeRound) {
    // The first run and these end 16,383 periods: the next run has its number.
    constexpr size_t kQuiet = 16382;
    auto make = [](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        Design d = LocalNets()(b, cb, stim);
        const uint32_t c10 = d.nets[11];
        d.beforeStop = [c10](size_t i) {
            if (i == kQuiet + 1) kpe::engine.tables.infos[c10].flags |= kinfo::Traced;
        };
        return d;
    };
    std::vector<int64_t> stops{15 * ns};
    stops.insert(stops.end(), kQuiet, 15 * ns);
    stops.push_back(45 * ns);
    const Seen seen = ExpectTheSame(make, stops);
    EXPECT_GT(seen.local, 60u);
    EXPECT_GE(seen.windows, 4u);
}

// A chain of five inverters and buffers whose input changes once, at 5 ns,
// and apart from it the input of LocalNets changing every 10 ns through three
// inverters to a traced net: over a thousand change times in a run (their
// times numbered again once a thousand are held) while the chain's records,
// only the gates reading its nets, still wait for the change of 5 ns.
auto ARecordWaitingLong() {
    return [](ModelBuilder& b, CellBuilder& cb, Stimuli&) {
        Design d;
        // s: an inverter of 5 ns from a net nothing drives.
        const uint32_t k = cb.Net("k", logic::L0), s = cb.Net("s", logic::L0);
        CellGenerics once;
        once.delays01["tpd_I_O"] = {5 * ns, 5 * ns};
        cb.Add("X_INV", s, {k}, once);
        d.nets.push_back(s);
        Inverters(cb, s, logic::L0, 5, d);
        const uint32_t a = cb.Net("a", logic::L0);
        CellGenerics slow;
        slow.delays01["tpd_I_O"] = {10 * ns, 10 * ns};
        cb.Add("X_INV", a, {a}, slow);
        d.nets.push_back(a);
        uint32_t in = a, value = logic::L0;
        for (uint32_t i = 0; i < 4; ++i) {
            value = value == logic::L0 ? logic::H1 : logic::L0;
            const uint32_t out = cb.Net(fmt::format("p{}", i), value);
            d.gates.push_back(cb.Add("X_INV", out, {in}));
            d.nets.push_back(out);
            in = out;
        }
        b.Trace(in);
        return d;
    };
}

TEST(GateNetworkWindows, ARecordWaitingWhileTheChangeTimesAreNumberedAgain) {
    EXPECT_GT(ExpectTheSame(ARecordWaitingLong(), {10500 * ns}).local, 5u);
    EXPECT_GT(ExpectTheSame(ARecordWaitingLong(), {6000 * ns, 10500 * ns, 21000 * ns}).local, 5u);
}

TEST(GateNetworkWindows, EveryNetTraced) { ExpectTheSame(LongChain(true), {5 * ns, 15 * ns, 25 * ns, 35 * ns}); }

// Every net traced, each change of the window is one others see and goes
// through the commit anyway: after the first window of a run the sweeps
// take its deltas (the same changes), where with the nets only the gates
// read untraced the windows go on.  A window of the long chain that would
// go on in the next (its last bit changes) leaves the rest to the sweeps
// too.
TEST(GateNetworkWindows, MostlyVisibleChangesLeaveTheRestOfTheRunToTheSweeps) {
    EXPECT_EQ(ExpectTheSame(LocalNets(Traced::Every), {45 * ns}).windows, 1u);
    EXPECT_GE(ExpectTheSame(LocalNets(Traced::G), {45 * ns}).windows, 4u);
    EXPECT_EQ(ExpectTheSame(LongChain(true), {35 * ns}).windows, 1u);
}

// LocalNets with a traced buffer beside it whose input, an inverter of 25 ns
// fed back, changes at 25 ns, between the chain's changes: the buffer's
// window has one change, others see it, and none only the gates read.
// Judged with the chain's windows of the run, the changes are mostly the
// network's own: the windows go on after it.
TEST(GateNetworkWindows, AWindowOfOneVisibleChangeLeavesTheOthersOpen) {
    auto make = [](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        Design d = LocalNets()(b, cb, stim);
        const uint32_t e = cb.Net("e", logic::L0), f = cb.Net("f", logic::L0);
        CellGenerics slower;
        slower.delays01["tpd_I_O"] = {25 * ns, 25 * ns};
        cb.Add("X_INV", e, {e}, slower);
        d.gates.push_back(cb.Add("X_BUF", f, {e}));
        d.nets.push_back(e);
        d.nets.push_back(f);
        b.Trace(f);
        return d;
    };
    const Seen seen = ExpectTheSame(make, {45 * ns});
    EXPECT_GT(seen.local, 60u);
    // The chain's windows at 10, 20, 30 and 40 ns (two each: 70 deltas) and
    // the buffer's at 25 ns.
    EXPECT_GE(seen.windows, 9u);
}

// A flip-flop clocked by a gate's output in the middle of a chain changes
// its output inside the window the chain's change opened, and the gates it
// drives take the new value from that delta on; a second flip-flop is
// clocked by a pulse of one delta (the exclusive or of two neighbours in the
// chain) and takes a value the first one makes.
// (Every net traced with `traceEvery`.)
auto FlipFlopsInAWindow(bool traceEvery) {
    return [traceEvery](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        Design d;
        const uint32_t a = cb.Net("a", logic::L0), e = cb.Net("e"), one = cb.Net("one"), zero = cb.Net("zero");
        d.nets.push_back(a);
        d.nets.push_back(e);
        const std::vector<uint32_t> c = Inverters(cb, a, logic::L0, 12, d);
        const uint32_t q = cb.Net("q", logic::L0), nq = cb.Net("nq"), o = cb.Net("o"), p = cb.Net("p");
        const uint32_t pulse = cb.Net("pulse"), r = cb.Net("r", logic::L0), nr = cb.Net("nr"), s = cb.Net("s");
        cb.Add("X_FF", q, {e, c[5], one, zero, zero});
        d.gates.push_back(cb.Add("X_INV", nq, {q}));
        d.gates.push_back(cb.Add("X_AND2", o, {q, c[11]}));
        d.gates.push_back(cb.Add("X_OR2", p, {q, c[3]}));
        d.gates.push_back(cb.Add("X_XOR2", pulse, {c[4], c[5]}));
        cb.Add("X_FF", r, {nr, pulse, one, zero, zero});
        d.gates.push_back(cb.Add("X_INV", nr, {o}));
        d.gates.push_back(cb.Add("X_XOR2", s, {r, o}));
        for (const uint32_t net : {q, nq, o, p, pulse, r, nr, s}) d.nets.push_back(net);
        stim.Drive(b, one, {{0, logic::H1}});
        stim.Drive(b, zero, {{0, logic::L0}});
        stim.Drive(b, e, {{0, logic::H1}, {15 * ns, logic::L0}, {35 * ns, logic::H1}});
        stim.Drive(
            b, a,
            {{0, logic::L0}, {10 * ns, logic::H1}, {20 * ns, logic::L0}, {30 * ns, logic::H1}, {40 * ns, logic::L0}});
        b.Trace(o);
        b.Trace(q);
        b.Trace(pulse);
        b.Trace(s);
        if (traceEvery)
            for (const uint32_t net : d.nets) b.Trace(net);
        return d;
    };
}

TEST(GateNetworkWindows, AFlipFlopChangingInsideAWindow) {
    ExpectTheSame(FlipFlopsInAWindow(false), {5 * ns, 15 * ns, 25 * ns, 35 * ns, 45 * ns});
}

// Flip-flops on a clock of their own whose data inputs are gates' outputs
// that change inside the chain's windows, several times in one time step:
// pulses of one, three and nine deltas (the AND of two neighbours, the
// exclusive or of nets three and nine places apart) and the chain's end.
// Between their clock's edges the flip-flops sleep, and only the windows'
// commits write their inputs; some edges fall in a time step of the chain's
// change (the flip-flops run in its first delta, the pulses come later), some
// between.  Each input's last value and last event, and each flip-flop's
// output, as the sweeps leave them.
auto SleepersFedFromWindows(bool traceInputs) {
    return [traceInputs](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        Design d;
        const uint32_t a = cb.Net("a", logic::L0), clk = cb.Net("clk", logic::L0), one = cb.Net("one"),
                       zero = cb.Net("zero");
        d.nets.push_back(a);
        d.nets.push_back(clk);
        const std::vector<uint32_t> c = Inverters(cb, a, logic::L0, 40, d);
        const uint32_t p1 = cb.Net("p1", logic::L0), p3 = cb.Net("p3", logic::L0), p9 = cb.Net("p9", logic::L0);
        d.gates.push_back(cb.Add("X_AND2", p1, {c[3], c[4]}));
        d.gates.push_back(cb.Add("X_XOR2", p3, {c[2], c[5]}));
        d.gates.push_back(cb.Add("X_XOR2", p9, {c[1], c[10]}));
        const uint32_t inputs[4] = {p1, p3, p9, c[39]};
        std::vector<uint32_t> flipFlops;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t q = cb.Net(fmt::format("q{}", i), logic::L0), nq = cb.Net(fmt::format("nq{}", i));
            flipFlops.push_back(cb.Add("X_FF", q, {inputs[i], clk, one, zero, zero}));
            d.gates.push_back(cb.Add("X_INV", nq, {q}));
            d.nets.push_back(inputs[i]);
            d.nets.push_back(q);
            d.nets.push_back(nq);
            b.Trace(q);
            if (traceInputs) b.Trace(inputs[i]);
        }
        // The flip-flops' wire delays folded too (as elaboration folds a
        // netlist's), so that an input's readers are its flip-flop alone.
        b.BeforeBinding([&cb, flipFlops] {
            for (const uint32_t ff : flipFlops)
                for (uint32_t j = 0; j < 5; ++j) FoldInput(cb, ff, 5, j);
        });
        // The flip-flops' set, made once the model is bound.
        d.beforeStop = [](size_t i) {
            if (i == 0) builtins::cellproc::PrepareSequentialSleep();
        };
        stim.Drive(b, one, {{0, logic::H1}});
        stim.Drive(b, zero, {{0, logic::L0}});
        stim.Drive(b, a,
                   {{0, logic::L0},
                    {10 * ns, logic::H1},
                    {20 * ns, logic::L0},
                    {30 * ns, logic::H1},
                    {40 * ns, logic::L0},
                    {50 * ns, logic::H1}});
        stim.Drive(b, clk,
                   {{0, logic::L0},
                    {5 * ns, logic::H1},
                    {12 * ns, logic::L0},
                    {20 * ns, logic::H1},
                    {25 * ns, logic::L0},
                    {33 * ns, logic::H1},
                    {40 * ns, logic::L0},
                    {50 * ns, logic::H1}});
        return d;
    };
}

TEST(GateNetworkWindows, SleepingFlipFlopsWhoseInputsChangeInsideWindows) {
    for (const bool traceInputs : {false, true}) {
        SCOPED_TRACE(traceInputs ? "inputs traced" : "inputs untraced");
        // Each run a period of its own, with a window at each change of `a`.
        const Seen seen =
            ExpectTheSame(SleepersFedFromWindows(traceInputs), {15 * ns, 25 * ns, 35 * ns, 45 * ns, 55 * ns});
        EXPECT_GE(seen.windows, 5u);
        EXPECT_GT(builtins::cellproc::SequentialSleepOfModel().fellAsleep, 0u);
        ExpectTheSame(SleepersFedFromWindows(traceInputs), {12 * ns, 22 * ns, 33 * ns, 41 * ns, 55 * ns});
    }
}

// Every net traced through an output that takes the values handed to it
// and a trace batch of five records: the traced outputs only the gates
// read are the windows' own, their records made at each window's opening
// (the batch often full), those of the traced outputs others see (the
// flip-flops' clocks and data) left out of the commit meanwhile;
// every record in the sweeps' order, and the windows go on through the run.
TEST(GateNetworkWindows, TracedOutputsTheOutputTakesHanded) {
    const Handed handed;
    // LocalNets, every net traced, with a buffer of 3 ns (a process of its
    // own) reading the chain's 41st net: a traced output others see.
    auto seen = [](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        Design d = LocalNets(Traced::Every)(b, cb, stim);
        const uint32_t z = cb.Net("z", logic::L0);
        CellGenerics later;
        later.delays01["tpd_I_O"] = {3 * ns, 3 * ns};
        cb.Add("X_BUF", z, {d.nets[41]}, later);
        d.nets.push_back(z);
        b.Trace(z);
        return d;
    };
    EXPECT_GE(ExpectTheSame(seen, {45 * ns}).windows, 4u);
    ExpectTheSame(seen, {5 * ns, 15 * ns, 25 * ns, 35 * ns});
    EXPECT_GE(ExpectTheSame(LocalNets(Traced::Every), {45 * ns}).windows, 4u);
    ExpectTheSame(LocalNets(Traced::Every), {5 * ns, 15 * ns, 25 * ns, 35 * ns});
    ExpectTheSame(LongChain(true), {5 * ns, 15 * ns, 25 * ns, 35 * ns});
    ExpectTheSame(LocalNets(Traced::ThreeNets), {45 * ns});
    ExpectTheSame(FlipFlopsInAWindow(true), {5 * ns, 15 * ns, 25 * ns, 35 * ns, 45 * ns});
    ExpectTheSame(FlipFlopsInAWindow(false), {5 * ns, 15 * ns, 25 * ns, 35 * ns, 45 * ns});
    // A run ending at the delta limit inside a window.
    for (const uint32_t limit : {40u, 64u, 65u, 100u}) {
        SCOPED_TRACE(limit);
        ExpectTheSame(LocalNets(Traced::Every), {5 * ns, 15 * ns, 25 * ns}, limit);
    }
}

// Values other than '0' and '1' ('X', 'U', 'H', 'Z') in the network: the
// sweeps take over while one is there, the windows again once they are
// gone.
TEST(GateNetworkWindows, ValuesOtherThanZeroAndOne) {
    auto make = [](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        Design d;
        const uint32_t a = cb.Net("a"), e = cb.Net("e");
        d.nets.push_back(a);
        d.nets.push_back(e);
        const std::vector<uint32_t> c = Inverters(cb, a, logic::U, 9, d);
        const uint32_t o = cb.Net("o"), y = cb.Net("y");
        d.gates.push_back(cb.Add("X_OR2", o, {c[8], e}));
        d.gates.push_back(cb.Add("X_XOR2", y, {o, c[2]}));
        d.nets.push_back(o);
        d.nets.push_back(y);
        stim.Drive(b, a,
                   {{0, logic::L0},
                    {10 * ns, logic::H1},
                    {20 * ns, logic::X},
                    {30 * ns, logic::H1},
                    {40 * ns, logic::H},
                    {50 * ns, logic::L0},
                    {60 * ns, logic::H1}});
        stim.Drive(b, e, {{5 * ns, logic::L0}, {35 * ns, logic::Z}, {45 * ns, logic::L0}});
        b.Trace(y);
        b.Trace(c[4]);
        return d;
    };
    ExpectTheSame(make, {3 * ns, 15 * ns, 25 * ns, 33 * ns, 42 * ns, 55 * ns, 65 * ns});
}

// Layers of 40 gates each, every gate of a layer reading the layer before
// (the first, two inputs and the long chain's nets), so that a level holds
// many gates that read none of each other: two-input gates of every kind
// and, last in each layer, gates of three and four inputs; some of the
// gates read the chain too, so that the levels interleave.  Each input's
// change runs through the layers at several depths in one window.
TEST(GateNetworkWindows, WideLevels) {
    auto make = [](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        Design d;
        const uint32_t a = cb.Net("a", logic::L0), e = cb.Net("e", logic::L0);
        d.nets.push_back(a);
        d.nets.push_back(e);
        const std::vector<uint32_t> c = Inverters(cb, a, logic::L0, 20, d);
        std::vector<uint32_t> before = {a, e, a, e, e, a, a, e};
        const char* const two[] = {"X_AND2", "X_OR2", "X_XOR2", "X_INV", "X_BUF"};
        for (uint32_t layer = 0; layer < 4; ++layer) {
            std::vector<uint32_t> nets;
            for (uint32_t i = 0; i < 40; ++i) {
                const uint32_t out = cb.Net(fmt::format("w{}_{}", layer, i));
                const uint32_t x = before[i % before.size()], y = before[(i * 7 + 3) % before.size()];
                const uint32_t z = i % 5 == 4 ? c[(i + layer * 3) % c.size()] : before[(i + 1) % before.size()];
                if (i < 32) {
                    const char* kind = two[i % 5];
                    d.gates.push_back(i % 5 >= 3 ? cb.Add(kind, out, {x}) : cb.Add(kind, out, {x, z == x ? y : z}));
                } else if (i % 4 == 3) {
                    d.gates.push_back(cb.Add("X_OR4", out, {x, y, z, before[(i + 5) % before.size()]}));
                } else {
                    const char* kind = i % 4 == 0 ? "X_AND3" : i % 4 == 1 ? "X_OR3" : "X_XOR3";
                    d.gates.push_back(cb.Add(kind, out, {x, y, z}));
                }
                nets.push_back(out);
                d.nets.push_back(out);
            }
            before = nets;
        }
        for (uint32_t i = 0; i < 40; i += 9) b.Trace(before[i]);
        b.Trace(c[19]);
        stim.Drive(b, a, {{0, logic::L0}, {10 * ns, logic::H1}, {20 * ns, logic::L0}, {30 * ns, logic::H1}});
        stim.Drive(b, e, {{0, logic::L0}, {15 * ns, logic::H1}, {20 * ns, logic::H1}, {25 * ns, logic::L0}});
        return d;
    };
    EXPECT_GE(ExpectTheSame(make, {5 * ns, 12 * ns, 22 * ns, 35 * ns}).windows, 3u);
}

// Layers of `width` gates over the nets `before`, `layers` of them, named
// prefix<layer>_<i>: gate i of layer l of the l + i'th of five kinds, on the
// nets pick(l, i, before) of the layer before (an inverter or a buffer on
// the first of them); the last layer.
template <typename Pick>
std::vector<uint32_t> GateLayers(CellBuilder& cb, Design& d, std::vector<uint32_t> before, uint32_t layers,
                                 uint32_t width, const char* prefix, Pick pick) {
    const char* const kinds[] = {"X_AND2", "X_OR2", "X_XOR2", "X_INV", "X_BUF"};
    for (uint32_t layer = 0; layer < layers; ++layer) {
        std::vector<uint32_t> nets;
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t out = cb.Net(fmt::format("{}{}_{}", prefix, layer, i));
            const auto [x, y] = pick(layer, i, before);
            const char* kind = kinds[(i + layer) % 5];
            d.gates.push_back(std::string(kind) == "X_INV" || std::string(kind) == "X_BUF" ? cb.Add(kind, out, {x})
                                                                                            : cb.Add(kind, out, {x, y}));
            nets.push_back(out);
            d.nets.push_back(out);
        }
        before = nets;
    }
    return before;
}

// The two inputs of the layers' tests, and their changes.
void DriveTwoInputs(ModelBuilder& b, Stimuli& stim, uint32_t a, uint32_t e) {
    stim.Drive(b, a,
               {{0, logic::L0}, {10 * ns, logic::H1}, {20 * ns, logic::L0}, {30 * ns, logic::H1}, {40 * ns, logic::L0}});
    stim.Drive(b, e, {{0, logic::L0}, {15 * ns, logic::H1}, {25 * ns, logic::L0}, {35 * ns, logic::H1}});
}

// Three layers of sixteen gates over two inputs, each layer's gates
// reading the last eight of the layer before (in level order, the eight
// places just before a layer's first eight): the wide pass must give
// those eights their inputs' histories of this window, not of the last.
TEST(GateNetworkWindows, EightsReadingTheEightBefore) {
    auto make = [](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        Design d;
        const uint32_t a = cb.Net("a", logic::L0), e = cb.Net("e", logic::L0);
        d.nets.push_back(a);
        d.nets.push_back(e);
        const std::vector<uint32_t> last =
            GateLayers(cb, d, {a, e}, 3, 16, "v", [](uint32_t layer, uint32_t i, const std::vector<uint32_t>& before) {
                return layer == 0 ? std::pair{before[i % 2], before[(i + 1) % 2]}
                                  : std::pair{before[15 - i % 8], before[8 + (i * 3 + 1) % 8]};
            });
        for (uint32_t i = 0; i < 16; i += 3) b.Trace(last[i]);
        DriveTwoInputs(b, stim, a, e);
        return d;
    };
    EXPECT_GE(ExpectTheSame(make, {5 * ns, 12 * ns, 22 * ns, 33 * ns, 45 * ns}).windows, 4u);
}

// Layers of four gates over two inputs, each gate reading two of the layer
// before and none of its own (in level order, a layer's four places just
// after the four it reads): the pass that loads a step of four ahead of
// the step before it must give each four their inputs' histories of this
// window, written by that step after the loads were made.
TEST(GateNetworkWindows, FoursReadingTheFourBefore) {
    auto make = [](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        Design d;
        const uint32_t a = cb.Net("a", logic::L0), e = cb.Net("e", logic::L0);
        d.nets.push_back(a);
        d.nets.push_back(e);
        const std::vector<uint32_t> last =
            GateLayers(cb, d, {a, e, e, a}, 9, 4, "f", [](uint32_t layer, uint32_t i, const std::vector<uint32_t>& before) {
                return std::pair{before[(i + layer) % 4], before[(i + 1 + layer) % 4]};
            });
        b.Trace(last[0]);
        b.Trace(last[3]);
        DriveTwoInputs(b, stim, a, e);
        return d;
    };
    EXPECT_GE(ExpectTheSame(make, {5 * ns, 12 * ns, 22 * ns, 33 * ns, 45 * ns}).windows, 4u);
}

// Twenty-four chains of fifty inverters and buffers from one input (an
// inverter of 10 ns fed back, as above), their levels interleaved, so that
// some 1,200 outputs only the gates read change in each window, window
// after window of a run.  One chain's end is traced, or every net.
auto ManyChains(Traced traced, uint32_t chains = 24, uint32_t length = 50) {
    return [traced, chains, length](ModelBuilder& b, CellBuilder& cb, Stimuli&) {
        Design d;
        const uint32_t a = cb.Net("a", logic::L0);
        CellGenerics slow;
        slow.delays01["tpd_I_O"] = {10 * ns, 10 * ns};
        cb.Add("X_INV", a, {a}, slow);
        d.nets.push_back(a);
        std::vector<uint32_t> in(chains, a), value(chains, logic::L0);
        for (uint32_t i = 0; i < length; ++i)
            for (uint32_t c = 0; c < chains; ++c) {
                const bool buffer = (i + c) % 3 == 2;
                if (!buffer) value[c] = value[c] == logic::L0 ? logic::H1 : logic::L0;
                const uint32_t out = cb.Net(fmt::format("m{}_{}", c, i), value[c]);
                d.gates.push_back(cb.Add(buffer ? "X_BUF" : "X_INV", out, {in[c]}));
                d.nets.push_back(out);
                in[c] = out;
            }
        if (traced == Traced::Every)
            for (const uint32_t net : d.nets) b.Trace(net);
        else
            b.Trace(in[chains / 2]);
        return d;
    };
}

// ManyChains: the pass lists the changed outputs in many groups of places,
// and every one's record must show its changes at each stop.
TEST(GateNetworkWindows, ManyLocalOutputsOverManyWindows) {
    // Each run is a period: several windows in each, the later ones finding
    // the outputs local already.
    const Seen seen = ExpectTheSame(ManyChains(Traced::G), {55 * ns, 125 * ns, 200 * ns});
    EXPECT_GT(seen.local, 1100u);
    EXPECT_GE(seen.windows, 19u);
}

// ManyChains with every net traced, through an output that takes the values
// handed to it: some 1,200 traced outputs only the gates read change in
// each window, 24 in each of its bits, next to each other in rank (one
// chain's net after another's), so that a bit's records fall in one or two
// matrices of 64 changes, more than sixteen in some.  Batches of five
// records (every matrix a record at a time), of a hundred (a bit's records
// written sixteen at a time, and a record at a time where the batch has
// room for less than 64) and of 4,096 (the batch seldom full): every record
// in the sweeps' order, and the windows go on through the run.
TEST(GateNetworkWindows, ManyTracedOutputsOverManyWindows) {
    for (const size_t records : {5u, 100u, 4096u}) {
        SCOPED_TRACE(records);
        const Handed handed(records);
        const Seen seen = ExpectTheSame(ManyChains(Traced::Every), {55 * ns, 125 * ns, 200 * ns});
        EXPECT_GE(seen.windows, 19u);
        EXPECT_GT(seen.trace.size(), 20000u);
    }
}

// ManyChains of other sizes with every net traced: the window's traced
// changes make fewer matrices of 64 than a group of eight, a group and the
// first matrix of the next (the net the chains start from changing in the
// same window or not), and several groups and a part of one; every record in
// the sweeps' order, by each way of the records.  Batches of 4,096 records
// (the batch seldom full, matrices of more than sixteen changes next to
// others) and of forty (the batch's room often ending between two matrices of
// one bit, with room for the first).
TEST(GateNetworkWindows, TracedOutputsInGroupsOfEightMatrices) {
    struct Case {
        uint32_t chains, length;
    };
    for (const size_t records : {4096u, 40u})
        for (const Case c : {Case{5, 40}, Case{16, 32}, Case{17, 32}, Case{40, 45}}) {
            SCOPED_TRACE(fmt::format("{} chains of {}, batches of {}", c.chains, c.length, records));
            const Handed handed(records);
            const Seen seen =
                ExpectTheSame(ManyChains(Traced::Every, c.chains, c.length), {55 * ns, 125 * ns, 200 * ns});
            EXPECT_GE(seen.windows, 19u);
            EXPECT_GT(seen.trace.size(), size_t(c.chains) * c.length * 10);
        }
}

// A run that ends at the delta limit in the middle of a window leaves the
// gates' variables, the drivers and the value tables as the sweeps leave
// them (the changes due then made at that time), and the next run goes on
// from there alike.
TEST(GateNetworkWindows, ARunEndingInsideAWindow) {
    for (const uint32_t limit : {40u, 64u, 65u, 100u}) {
        SCOPED_TRACE(limit);
        ExpectTheSame(LongChain(false), {5 * ns, 15 * ns, 25 * ns}, limit);
        EXPECT_GT(ExpectTheSame(LocalNets(), {5 * ns, 15 * ns, 25 * ns}, limit).local, 60u);
    }
}

// Layers of 53 gates of two inputs at most, each reading the layer before,
// every net traced: each input's change marks tens of gates a delta.  The
// gates' outputs are made layer by layer, or (scattered) all of them first
// in an order of their own, so that their scalars do not follow the gates'
// order; `watched`, each output is also read by a buffer of 3 ns (a process
// of its own), so that every change is one others see.
auto Layers(bool scattered, bool watched = false) {
    return [scattered, watched](ModelBuilder& b, CellBuilder& cb, Stimuli& stim) {
        constexpr uint32_t kLayers = 6, kWide = 53, kOutputs = kLayers * kWide;
        Design d;
        const uint32_t in[] = {cb.Net("a", logic::L0), cb.Net("e", logic::L0), cb.Net("f", logic::H1)};
        std::vector<uint32_t> outs(kOutputs);
        auto make = [&](uint32_t k) { outs[k] = cb.Net(fmt::format("s{}_{}", k / kWide, k % kWide)); };
        // 97 is prime to 318: every output once, neighbours far apart.
        for (uint32_t k = 0; k < kOutputs; ++k) make(scattered ? k * 97 % kOutputs : k);
        std::vector<uint32_t> before(std::begin(in), std::end(in));
        d.nets = before;
        const char* const kinds[] = {"X_AND2", "X_OR2", "X_XOR2", "X_INV", "X_BUF", "X_XOR2", "X_AND2"};
        for (uint32_t layer = 0; layer < kLayers; ++layer) {
            std::vector<uint32_t> nets;
            for (uint32_t i = 0; i < kWide; ++i) {
                const uint32_t out = outs[layer * kWide + i];
                const uint32_t x = before[(i * 5 + layer) % before.size()];
                const uint32_t y = before[(i * 11 + 3) % before.size()];
                const char* kind = kinds[(i + layer) % std::size(kinds)];
                const bool unary = kind[2] == 'I' || kind[2] == 'B';
                d.gates.push_back(unary || x == y ? cb.Add(unary ? kind : "X_INV", out, {x}) : cb.Add(kind, out, {x, y}));
                nets.push_back(out);
                d.nets.push_back(out);
            }
            before = nets;
        }
        if (watched) {
            CellGenerics later;
            later.delays01["tpd_I_O"] = {3 * ns, 3 * ns};
            for (uint32_t k = 0; k < kOutputs; ++k) {
                const uint32_t z = cb.Net(fmt::format("z{}", k), logic::L0);
                cb.Add("X_BUF", z, {outs[k]}, later);
                d.nets.push_back(z);
            }
        }
        for (const uint32_t net : d.nets) b.Trace(net);
        stim.Drive(b, in[0], {{0, logic::L0}, {10 * ns, logic::H1}, {20 * ns, logic::L0}, {30 * ns, logic::H1}});
        stim.Drive(b, in[1], {{0, logic::L0}, {15 * ns, logic::H1}, {20 * ns, logic::H1}, {25 * ns, logic::L0}});
        stim.Drive(b, in[2], {{0, logic::H1}, {20 * ns, logic::L0}, {35 * ns, logic::H1}});
        return d;
    };
}

// Each way of the records transposes the histories' 64 x 64 bit matrices
// as a bit-by-bit transpose does: every single bit on its own (each block
// swap's both halves), and random matrices dense and sparse.
TEST(GateNetworkRecords, EachWayTransposesAsBitByBit) {
    std::vector<std::array<uint64_t, 64>> matrices;
    for (uint32_t i = 0; i < 64; ++i)
        for (uint32_t j = 0; j < 64; ++j) {
            std::array<uint64_t, 64> m{};
            m[i] = uint64_t(1) << j;
            matrices.push_back(m);
        }
    std::mt19937_64 random(38);
    for (uint32_t k = 0; k < 200; ++k) {
        std::array<uint64_t, 64> m{};
        for (uint64_t& row : m) row = k % 2 ? random() : random() & random() & random();
        matrices.push_back(m);
    }
    for (const GateNetworkRecords way : {GateNetworkRecords::Plain, GateNetworkRecords::Avx2, GateNetworkRecords::Avx512}) {
        if (!builtins::cellproc::SetGateNetworkRecords(way)) continue;
        SCOPED_TRACE(fmt::format("records {}", int(way)));
        for (size_t k = 0; k < matrices.size(); ++k) {
            const std::array<uint64_t, 64>& m = matrices[k];
            std::array<uint64_t, 64> got{}, want{};
            for (uint32_t i = 0; i < 64; ++i)
                for (uint32_t j = 0; j < 64; ++j) want[j] |= ((m[i] >> j) & 1) << i;
            builtins::cellproc::TransposeGateNetworkBits(m.data(), got.data());
            if (got != want) {
                ADD_FAILURE() << "matrix " << k;
                break;
            }
        }
    }
    builtins::cellproc::SetGateNetworkRecords(builtins::cellproc::GateNetworkRecordsNow());
}

// The layers, the windows off: each way of the sweep this processor has
// gives the same run (its trace line by line), and the nets' values are
// those of the gates' own processes.
TEST(GateNetworkSweeps, EachWayListsTheSameChanges) {
    using builtins::cellproc::GateNetworkSweep;
    const auto make = Layers(false);
    const std::vector<int64_t> stops = {5 * ns, 12 * ns, 22 * ns, 40 * ns};
    const Seen processes = RunWay(Way::Processes, make, stops);
    std::optional<Seen> first;
    for (const GateNetworkSweep sweep : {GateNetworkSweep::Plain, GateNetworkSweep::Avx512}) {
        if (!builtins::cellproc::SetGateNetworkSweep(sweep)) continue;
        SCOPED_TRACE(fmt::format("sweep {}", int(sweep)));
        const Seen seen = RunWay(Way::Sweeps, make, stops);
        EXPECT_EQ(seen.values, processes.values);
        EXPECT_EQ(seen.windows, 0u);
        if (!first) {
            first = seen;
            EXPECT_GT(seen.trace.size(), 1000u);
            continue;
        }
        EXPECT_EQ(seen.ends, first->ends);
        EXPECT_EQ(seen.values, first->values);
        EXPECT_EQ(seen.state, first->state);
        ASSERT_EQ(seen.trace.size(), first->trace.size());
        ExpectTheSameLines(seen.trace, first->trace);
    }
    builtins::cellproc::SetGateNetworkSweep(builtins::cellproc::GateNetworkSweepNow());
}

// A trace's records delta by delta, each delta's in scalar order: the
// gates' own processes record a delta's changes in the order they run.
std::vector<std::string> ByDelta(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    size_t from = 0;
    auto close = [&](size_t to) {
        std::sort(out.begin() + std::ptrdiff_t(from), out.begin() + std::ptrdiff_t(to));
    };
    for (const std::string& line : trace) {
        if (line[0] != 'C') {
            close(out.size());
            out.push_back(line);
            from = out.size();
            continue;
        }
        out.push_back(line);
    }
    close(out.size());
    return out;
}

// Outputs whose scalars lie scattered against the gates' order, every one
// read by a process of its own besides the gates, every scalar taken by the
// trace batch: the network's sweeps and commit (each way of the commit this
// processor has) and its windows (whose records take their scalars sixteen
// at a time out of each matrix's 64) write each change's record with its
// own scalar, delta by delta as the gates' own processes do, and leave the
// same values.
TEST(GateNetworkCommits, ScatteredScalarsKeepTheirRecords) {
    using builtins::cellproc::GateNetworkCommit;
    const std::vector<int64_t> stops = {5 * ns, 12 * ns, 22 * ns, 40 * ns};
    const Handed handed(4096);
    const Seen processes = RunWay(Way::Processes, Layers(true, true), stops);
    const std::vector<std::string> want = ByDelta(processes.trace);
    EXPECT_GT(want.size(), 1000u);
    for (const GateNetworkCommit commit : {GateNetworkCommit::Plain, GateNetworkCommit::ShiftInRegister}) {
        if (!builtins::cellproc::SetGateNetworkCommit(commit)) continue;
        for (const Way way : {Way::Sweeps, Way::Windows}) {
            SCOPED_TRACE(fmt::format("commit {}, way {}", int(commit), int(way)));
            const Seen seen = RunWay(way, Layers(true, true), stops);
            EXPECT_EQ(seen.values, processes.values);
            if (way == Way::Windows) {
                EXPECT_GT(seen.windows, 0u);
            }
            const std::vector<std::string> got = ByDelta(seen.trace);
            ASSERT_EQ(got.size(), want.size());
            ExpectTheSameLines(got, want);
        }
    }
    builtins::cellproc::SetGateNetworkCommit(builtins::cellproc::GateNetworkCommitNow());
}

}  // namespace
}  // namespace gatewindow
