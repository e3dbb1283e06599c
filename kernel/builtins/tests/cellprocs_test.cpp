// The built-in cells' processes in the engine: registration and binding,
// the binding-time check of instances, 'LAST_EVENT, the gate, buffer,
// inverter and tri-state tables, wire and path delays, glitches on cell
// outputs and the negative wire delay.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "cell_helpers.h"
#include "code/builtin.h"
#include "kernel/builtins/cell_layout.h"
#include "kernel/builtins/cellprocs.h"
#include "kernel/builtins/std_logic.h"
#include "kernel/builtins/vital.h"
#include "run.h"

namespace {

using namespace ct;
using builtins::cellproc::CellShapes;
using kpe::standin::RunTo;
namespace sl = builtins::sl;
namespace ieee = builtins::ieee;

class Cells : public ::testing::Test {
protected:
    void SetUp() override { Stimuli::Clear(); }
    void TearDown() override { builtins::vital::SetVitalGlitchMessages(true); }
    Journal journal;
    ModelBuilder b;
    CellBuilder cb{b};
    Stimuli stim;
    // The journal lines that are not the cycle variant's.
    std::vector<std::string> Problems() const {
        std::vector<std::string> out;
        for (auto& t : journal.Texts())
            if (t.rfind("Chosen kernel", 0) != 0) out.push_back(t);
        return out;
    }
};

// ---- registration and binding ----------------------------------------------

TEST(CellTable, RegistrationFillsTheCellEntries) {
    builtins::cellproc::RegisterBuiltinProcesses();
    uint32_t filled = 0, wire = 0;
    for (uint32_t e = 0; e < 5000; ++e)
        if (kpe::BuiltinProcessTable[e]) {
            ++filled;
            const auto& c = CellShapes().at(e / 100);
            ASSERT_LE(e % 100, c.Inputs()) << e;
            wire += e % 100 < c.Inputs();
            EXPECT_EQ(kpe::BuiltinProcessTable[e], builtins::cellproc::CellRoutine(e));
        }
    EXPECT_EQ(filled, 296u);
    EXPECT_EQ(wire, 263u);
    auto* t = kpe::BuiltinProcessTable;
    // Entries 900 and 1000 (X_BUF, X_BUF_ALT) name the same routines, and one
    // wire-delay routine serves every cell of the same width.
    EXPECT_EQ(t[900], t[1000]);
    EXPECT_EQ(t[901], t[1001]);
    EXPECT_EQ(t[900], t[1200]);
    for (uint32_t c : {15u, 23u, 25u}) {
        EXPECT_EQ(t[100], t[100 * c]);
        EXPECT_EQ(t[101], t[100 * c + 1]);
    }
    EXPECT_NE(t[100], t[101]);
    // The flip-flop has five inputs: 1100..1104 are its wire delays, 1105 its
    // behaviour; the latch's wire delays are its own.
    EXPECT_NE(t[1105], nullptr);
    EXPECT_EQ(t[1106], nullptr);
    EXPECT_NE(t[1104], t[504]);
    EXPECT_NE(t[1300], t[400]);
    EXPECT_EQ(CellShapes().size(), 33u);
    EXPECT_EQ(builtins::cellproc::CellRoutine(3300), nullptr);
    // A second registration changes nothing.
    auto before = t[2502];
    t[2502] = nullptr;
    builtins::cellproc::RegisterBuiltinProcesses();
    EXPECT_EQ(t[2502], nullptr);
    t[2502] = before;
}

TEST(CellTable, PositionsTheRoutinesRead) {
    // Every type of the cells' units has a known size.
    for (const auto& c : CellShapes())
        for (const auto& v : c.variables) EXPECT_NE(v.words, 0u) << c.name << " " << v.name << " " << v.type;
    // Gates and buffers: path delays from 4, wire delays after them, the
    // output value at 5 + 2n and the glitch record at 6 + 2n.
    for (const auto& c : CellShapes()) {
        const uint32_t n = c.Inputs();
        if (c.behaviour == builtins::cellproc::Behaviour::FlipFlop ||
            c.behaviour == builtins::cellproc::Behaviour::Latch)
            continue;
        ASSERT_EQ(c.variables.size(), 7 + 2 * n) << c.name;
        for (uint32_t j = 0; j < n; ++j) {
            EXPECT_EQ(c.variables[4 + j].name, "tpd_" + c.inputs[j] + "_O");
            EXPECT_EQ(c.WireDelayPosition(j), 4 + n + j);
        }
        EXPECT_EQ(c.variables[5 + 2 * n].words, 1u);
        EXPECT_EQ(c.variables[6 + 2 * n].words, 6u);
        EXPECT_EQ(c.variables[4 + 1].words, c.behaviour == builtins::cellproc::Behaviour::TriState ? 12u : 4u);
    }
    // X_FF: the word offsets of positions 2..48 in its one block.
    const auto& ff = *builtins::cellproc::CellShapeNamed("X_FF");
    const uint32_t offsets[] = {0,   1,   2,   6,   10,  14,  16,  18,  20,  22,  24,  26,  28,  30,  32,  34,
                                36,  38,  40,  42,  44,  46,  50,  54,  58,  62,  66,  67,  84,  85,  102, 103,
                                120, 121, 138, 139, 145, 146, 152, 153, 159, 160, 167, 168, 169, 170, 171};
    ASSERT_EQ(ff.variables.size(), 49u);
    uint32_t at = 0;
    for (uint32_t p = 2; p < 49; ++p) {
        EXPECT_EQ(at, offsets[p - 2]) << "X_FF position " << p;
        at += ff.variables[p].words;
    }
    EXPECT_EQ(ff.WireDelayPosition(0), 23u);
    // X_LATCH: wire delays from 20, PreviousDataIn at 37, the state at 39,
    // the glitch record at 40.
    const auto& latch = *builtins::cellproc::CellShapeNamed("X_LATCH");
    ASSERT_EQ(latch.variables.size(), 41u);
    EXPECT_EQ(latch.WireDelayPosition(0), 20u);
    EXPECT_EQ(latch.variables[37].words, 4u);
    EXPECT_EQ(latch.variables[39].words, 1u);
    EXPECT_EQ(latch.variables[40].words, 6u);
}

int gRegistrations = 0;
void CountRegistration() { ++gRegistrations; }
void Idle() {}

TEST(CellTable, OnlyBuiltinRecordsTriggerRegistration) {
    auto saved = kpe::BuiltinHooks;
    kpe::BuiltinHooks.registerAll = &CountRegistration;
    kpe::BuiltinHooks.check = nullptr;
    gRegistrations = 0;
    {
        ModelBuilder b;
        b.AddCodeProcess("compiled");
        b.Build();
    }
    EXPECT_EQ(gRegistrations, 0);
    {
        ModelBuilder b;
        b.AddProcess("builtin", Idle);
        b.Build();
    }
    EXPECT_EQ(gRegistrations, 1);
    kpe::standin::ReleaseModel();
    kpe::BuiltinHooks = saved;
}

TEST_F(Cells, TestBodiesAndCellsShareTheTable) {
    // The builder numbers its own bodies from 5000 on, where no cell is.
    uint32_t a = cb.Net("a"), o = cb.Net("o");
    cb.Add("X_AND16", o, std::vector<uint32_t>(16, a));
    stim.Drive(b, a, {{0, logic::H1}});
    cb.Build();
    RunTo(1 * ns);
    EXPECT_EQ(Char(o), '1');
    EXPECT_NE(kpe::BuiltinProcessTable[kpe::standin::kStandinFirstEntry], nullptr);
    EXPECT_NE(kpe::BuiltinProcessTable[16], nullptr);
    EXPECT_TRUE(Problems().empty());
}

// A well-formed flip-flop, broken in one way before its processes are bound.
class Refused : public Cells {
protected:
    uint32_t ff = 0, q = 0, d = 0, clk = 0;
    void Design() {
        q = cb.Net("q", logic::L0);
        d = cb.Net("d");
        clk = cb.Net("clk");
        uint32_t one = cb.Net("one"), zero = cb.Net("zero");
        ff = cb.Add("X_FF", q, {d, clk, one, zero, zero});
        stim.Drive(b, d, {{0, logic::H1}});
        stim.Drive(b, clk, {{0, logic::L0}, {5 * ns, logic::H1}});
        stim.Drive(b, one, {{0, logic::H1}});
        stim.Drive(b, zero, {{0, logic::L0}});
    }
    // Builds, runs past the clock edge and returns the notices of refusal.
    std::vector<std::string> Run() {
        cb.Build();
        RunTo(10 * ns);
        return journal.With("is not run");
    }
};

TEST_F(Refused, AWellFormedInstanceRuns) {
    Design();
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(Char(q), '1');
    EXPECT_EQ(builtins::cellproc::CellProcessProblem(cb.Process(ff, 5), 1105), "");
}

TEST_F(Refused, AVariableOfAnotherWidth) {
    Design();
    b.BeforeBinding([&] { cb.Instances().Type(ff, 43)[stype::ValueWords] = 6; });
    auto n = Run();
    // Every process of the instance is refused; the flip-flop never runs.
    ASSERT_EQ(n.size(), 6u);
    EXPECT_EQ(n.back(), "Built-in process " + std::to_string(cb.Process(ff, 5)) +
                            " (entry 1105 of X_FF) is not run: variable 43 (PrevData_O) of its instance has 6 value "
                            "words where X_FF has 7.");
    EXPECT_EQ(Char(q), '0');
}

TEST_F(Refused, NoScopeFrame) {
    Design();
    b.BeforeBinding([&] { kpe::engine.tables.machStates[cb.Process(ff, 5)].w[0] = 0; });
    auto n = Run();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_NE(n[0].find("its machine state has no scope frame"), std::string::npos);
    EXPECT_EQ(Char(q), '0');
}

TEST_F(Refused, TooFewVariables) {
    Design();
    b.BeforeBinding([&] {
        // The variables of the instance would run past the table.
        auto& base = *cb.Instances().Where(ff).base;
        base.variablesBase += 8 * 10;
    });
    auto n = Run();
    ASSERT_FALSE(n.empty());
    EXPECT_NE(n.back().find("its instance does not have the 49 variables of X_FF"), std::string::npos);
}

TEST_F(Refused, ASignalOfTwoWords) {
    Design();
    b.BeforeBinding([&] { kpe::engine.tables.infos[d].flags &= ~uint32_t(kinfo::OneWord); });
    auto n = Run();
    ASSERT_FALSE(n.empty());
    EXPECT_NE(n.back().find("signal 1 of its instance is not one std_ulogic value"), std::string::npos);
}

TEST_F(Refused, FlipFlopValuesNotConsecutive) {
    Design();
    b.BeforeBinding([&] { cb.Instances().VariableEntry(ff, 30)->valueIndex += 1; });
    auto n = Run();
    ASSERT_FALSE(n.empty());
    EXPECT_NE(n.back().find("the value words of variable 30 of its instance do not follow those of variable 29"),
              std::string::npos);
}

TEST_F(Refused, AnEntryNoCellOwns) {
    Design();
    uint32_t p = b.AddBuiltinProcess("stray", 1106);
    b.AddBuiltinProcess("beyond", 12345);
    auto n = Run();
    EXPECT_TRUE(n.empty());
    // The engine refuses an empty slot, and a number past the table, itself;
    // the flip-flop still runs.
    EXPECT_FALSE(journal.With("names the unknown implementation 1106").empty());
    EXPECT_FALSE(journal.With("names the unknown implementation 12345").empty());
    EXPECT_EQ(Char(q), '1');
    EXPECT_EQ(builtins::cellproc::CellProcessProblem(p, 1106), "entry 1106 belongs to no built-in cell");
    EXPECT_EQ(builtins::cellproc::CellProcessProblem(p, 3300), "entry 3300 belongs to no built-in cell");
}

// The processes of one instance name it through one scope frame, and the
// check reads an instance once for all of its processes in a binding.  Two
// ways in which that must not stand for the check itself: a process naming
// the frame of the instance checked just before, for another cell, is
// checked against its own cell; and a binding after the instance's records
// changed reads them again.
TEST_F(Refused, AProcessNamingTheFrameCheckedLastIsCheckedForItsOwnCell) {
    const uint32_t a = cb.Net("a"), o = cb.Net("o");
    q = cb.Net("q");
    const uint32_t gate = cb.Add("X_AND2", o, {a, a});
    ff = cb.Add("X_FF", q, {a, a, a, a, a});
    const uint32_t stray = cb.Process(ff, 0);
    ASSERT_EQ(stray, cb.Process(gate, 2) + 1);
    b.BeforeBinding([&] {
        MachineState* ms = kpe::engine.tables.machStates;
        ms[stray].w[mstate::Frame] = ms[cb.Process(gate, 2)].w[mstate::Frame];
    });
    auto n = Run();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].rfind(fmt::format("Built-in process {} (entry 1100 of X_FF) is not run: ", stray), 0), 0u) << n[0];
}

TEST_F(Refused, ABindingAfterTheRecordsChangedReadsThemAgain) {
    Design();
    EXPECT_TRUE(Run().empty());
    cb.Instances().Type(ff, 43)[stype::ValueWords] = 6;
    for (uint32_t k = 0; k <= 5; ++k) kpe::KP_BindBuiltinProcess(cb.Process(ff, k));
    const auto n = journal.With("is not run");
    ASSERT_EQ(n.size(), 6u);
    for (uint32_t k = 0; k <= 5; ++k)
        EXPECT_NE(n[k].find(fmt::format("Built-in process {} (entry {} of X_FF) is not run: variable 43 (PrevData_O)",
                                        cb.Process(ff, k), 1100 + k)),
                  std::string::npos)
            << n[k];
}

TEST_F(Cells, FoldedWireDelaysAreRebound) {
    // Instances whose delayed inputs elaboration folded onto their ports
    // (made here by pointing a delayed input's signal at its port's
    // scalar before binding): once the model is bound, exactly their wire
    // delays share one routine, the one with nothing to copy; every other
    // process keeps the routine its entry names.
    struct Case {
        const char* cell;
        std::vector<bool> folded;  // by input
    };
    const Case cases[] = {
        {"X_AND2", {true, false}},  {"X_OR3", {false, true, true}}, {"X_BUF", {true}},
        {"X_INV", {false}},         {"X_XOR2", {true, true}},       {"X_FF", {true, false, true, false, true}},
        {"X_AND2", {false, true}},  {"X_BUF", {false}},             {"X_AND4", {true, true, true, true}},
    };
    const Delay01 path{1 * ns, 1 * ns};
    std::vector<uint32_t> cells;
    // Enough rounds for several hundred folded wire delays (14 a round),
    // their processes spread over many words of the folded ones' bits.
    for (int round = 0; round < 40; ++round)
        for (const Case& c : cases) {
            std::vector<uint32_t> in;
            for (size_t k = 0; k < c.folded.size(); ++k) in.push_back(cb.Net(fmt::format("i{}", in.size())));
            cells.push_back(cb.Add(c.cell, cb.Net("o"), in, CellGenerics::AllDelays(c.cell, path, {})));
        }
    b.BeforeBinding([&] {
        auto& in = cb.Instances();
        for (size_t i = 0; i < cells.size(); ++i) {
            const Case& c = cases[i % std::size(cases)];
            const uint32_t n = uint32_t(c.folded.size()), s0 = in.Where(cells[i]).firstSignal;
            for (uint32_t k = 0; k < n; ++k)
                if (c.folded[k])
                    kpe::engine.tables.signals[s0 + n + 1 + k].firstInfo = kpe::engine.tables.signals[s0 + 1 + k].firstInfo;
        }
    });
    cb.Build();
    std::string note;
    kpe::NotifyBuiltinsModelBound(note);
    EXPECT_TRUE(journal.With("is not run").empty());
    const auto cellOf = [](uint32_t p) { return kpe::engine.tables.processes[p].resume.resumeAddress; };
    std::vector<uint32_t> foldedCells, otherCells;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Case& c = cases[i % std::size(cases)];
        const uint32_t n = uint32_t(c.folded.size());
        for (uint32_t k = 0; k <= n; ++k) (k < n && c.folded[k] ? foldedCells : otherCells).push_back(cellOf(cb.Process(cells[i], k)));
    }
    ASSERT_FALSE(foldedCells.empty());
    for (uint32_t f : foldedCells) EXPECT_EQ(f, foldedCells[0]);
    for (uint32_t o : otherCells) EXPECT_NE(o, foldedCells[0]);
    // The wire delays not folded of one cell and input share their entry's
    // routine in every round.
    for (size_t i = std::size(cases); i < cells.size(); ++i) {
        const Case& c = cases[i % std::size(cases)];
        for (uint32_t k = 0; k <= c.folded.size(); ++k) {
            if (k < c.folded.size() && c.folded[k]) continue;
            EXPECT_EQ(cellOf(cb.Process(cells[i], k)), cellOf(cb.Process(cells[i % std::size(cases)], k)))
                << c.cell << " input " << k;
        }
    }
}

// A chain of gates for the network's tests: an AND2 of "in" and "side",
// then `links` gates each reading the one before through its first input
// (an OR2 with "side", then an INV, in turn).  Gives the gates in order.
std::vector<uint32_t> GateChain(CellBuilder& cb, size_t links) {
    const uint32_t in = cb.Net("in"), side = cb.Net("side");
    uint32_t last = cb.Net("o0");
    std::vector<uint32_t> gates{cb.Add("X_AND2", last, {in, side})};
    for (size_t k = 0; k < links; ++k) {
        const uint32_t out = cb.Net(fmt::format("o{}", k + 1));
        gates.push_back(k % 2 ? cb.Add("X_INV", out, {last}) : cb.Add("X_OR2", out, {last, side}));
        last = out;
    }
    return gates;
}

// Folds the wire delay of a chain's link k before binding, as elaboration
// folds it: the gate's input reads the port's scalar, and the port wakes the
// gate's main routine in the wire delay's place.
void FoldChainLink(CellBuilder& cb, const std::vector<uint32_t>& gates, size_t k) {
    auto& inst = cb.Instances();
    auto& t = kpe::engine.tables;
    const uint32_t g = gates[k + 1], n = k % 2 ? 1 : 2, s0 = inst.Where(g).firstSignal;
    t.signals[s0 + n + 1].firstInfo = t.signals[s0 + 1].firstInfo;
    const KP_Info& port = t.infos[t.signals[s0 + 1].firstInfo];
    ASSERT_TRUE(port.flags & kinfo::StaticSens);
    uint32_t* list = t.indexes + port.sensList;
    for (uint32_t j = 1; j <= list[0]; ++j)
        if (list[j] == cb.Process(g, 0)) list[j] = cb.Process(g, n);
}

TEST(GateNetworkOfAModel, GateOutputsReadOnlyThroughFoldedWireDelaysStayInTheNetwork) {
    // A chain of gates, each reading the one before through its first
    // input, with the wire delays of chosen links folded (as elaboration
    // folds them) before binding.  A wire delay not folded reads its port,
    // the gate output before it, outside the network: that output is not
    // the network's alone; a folded one reads nothing, and its port wakes
    // the gate's main routine instead.
    struct Case {
        std::vector<bool> folded;  // by link: the first input of gate 1, 2, ...
        uint32_t local;           // outputs the network keeps to itself (the last one's, read by none, too)
    };
    const Case cases[] = {
        {{false, false, false}, 1},
        {{true, true, true}, 4},
        {{true, false, true}, 3},
        {{false, true, false}, 2},
    };
    for (const Case& c : cases) {
        Stimuli::Clear();
        Journal journal;
        ModelBuilder b;
        CellBuilder cb{b};
        const std::vector<uint32_t> gates = GateChain(cb, c.folded.size());
        b.BeforeBinding([&] {
            for (size_t k = 0; k < c.folded.size(); ++k)
                if (c.folded[k]) FoldChainLink(cb, gates, k);
        });
        cb.Build();
        std::string note;
        kpe::NotifyBuiltinsModelBound(note);
        const builtins::cellproc::GateNetworkSummary net = builtins::cellproc::GateNetworkOfModel();
        EXPECT_EQ(net.gates, c.folded.size() + 1) << note;
        EXPECT_EQ(net.localOutputs, c.local) << ::testing::PrintToString(c.folded);
    }
}

TEST(GateNetworkOfAModel, NoOutputStaysInTheNetworkWhenAnyScalarIsReadWithoutWaiting) {
    // Every link of a chain of gates folded: each output but the first is
    // read by the next gate alone.  A scalar anywhere in the model that a
    // co-simulated component reads (its flag or its link list), or that
    // follows another, may be read by something the network does not see:
    // then no output is kept to the network, though it takes every gate.
    struct Case {
        const char* what;
        bool last;  // the model's last scalar, else its first
        uint32_t flags;
        uint32_t cosim;
        uint32_t local;
    };
    const Case cases[] = {
        {"none", false, 0, 0, 4},
        {"a co-simulated reader's flag on the first scalar", false, kinfo::CosimInput, 0, 0},
        {"a co-simulated reader's flag on the last scalar", true, kinfo::CosimInput, 0, 0},
        {"a co-simulation link on the first scalar", false, 0, 1, 0},
        {"a co-simulation link on the last scalar", true, 0, 1, 0},
        {"a follower as the last scalar", true, kinfo::Follows, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stimuli::Clear();
        Journal journal;
        ModelBuilder b;
        CellBuilder cb{b};
        const std::vector<uint32_t> gates = GateChain(cb, 3);
        b.BeforeBinding([&] {
            for (size_t k = 0; k < 3; ++k) FoldChainLink(cb, gates, k);
            auto& t = kpe::engine.tables;
            KP_Info& marked = t.infos[c.last ? t.Count(KP_ObjectTotal::Scalars) - 1 : 0];
            marked.flags |= c.flags;
            marked.cosim = c.cosim;
        });
        cb.Build();
        std::string note;
        kpe::NotifyBuiltinsModelBound(note);
        const builtins::cellproc::GateNetworkSummary net = builtins::cellproc::GateNetworkOfModel();
        EXPECT_EQ(net.gates, 4u) << note;
        EXPECT_EQ(net.localOutputs, c.local);
    }
}

TEST(GateNetworkOfAModel, NoOutputStaysInTheNetworkBesideAProcessNotFoundSound) {
    // Chains of several lengths (the model's processes a different number,
    // so that the odd one lands at other places among them), every link
    // folded: each output is the network's alone while every process is a
    // cell routine the binding found sound.  A process of the test's own,
    // added as the model's first or last, reads what it likes: then no
    // output is kept to the network, though it takes every gate.
    struct Case {
        size_t links;
        int own;  // -1: none; 0: the model's first process; 1: its last
    };
    std::vector<Case> cases;
    for (size_t links = 3; links <= 8; ++links)
        for (int own : {-1, 0, 1}) cases.push_back({links, own});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.links << " links, own process " << c.own);
        Stimuli::Clear();
        Journal journal;
        ModelBuilder b;
        CellBuilder cb{b};
        if (c.own == 0) b.AddProcess("own", Idle);
        const std::vector<uint32_t> gates = GateChain(cb, c.links);
        if (c.own == 1) b.AddProcess("own", Idle);
        b.BeforeBinding([&] {
            for (size_t k = 0; k < c.links; ++k) FoldChainLink(cb, gates, k);
        });
        cb.Build();
        std::string note;
        kpe::NotifyBuiltinsModelBound(note);
        const builtins::cellproc::GateNetworkSummary net = builtins::cellproc::GateNetworkOfModel();
        EXPECT_EQ(net.gates, c.links + 1) << note;
        EXPECT_EQ(net.localOutputs, c.own < 0 ? c.links + 1 : 0u);
    }
}

TEST(RefusedAtRandom, CorruptInstancesAreRefusedOrRunWithinTheirTables) {
    // One cell of each kind of routine; before binding, one of them gets a
    // random fault in its instance records.  The run must end normally
    // (under the sanitizers: nothing is read outside the tables); a fault
    // that no table can hold is refused and the other cells run.
    std::mt19937 rng(3116);
    for (int round = 0; round < 150; ++round) {
        Journal journal;
        Stimuli::Clear();
        Stimuli stim;
        ModelBuilder b;
        CellBuilder cb{b};
        uint32_t one = cb.Net("one"), zero = cb.Net("zero"), clk = cb.Net("clk");
        stim.Drive(b, one, {{0, logic::H1}});
        stim.Drive(b, zero, {{0, logic::L0}});
        stim.Drive(b, clk, {{0, logic::L0}, {10 * ns, logic::H1}, {20 * ns, logic::L0}, {30 * ns, logic::H1}});
        std::vector<uint32_t> outs, cells;
        auto add = [&](const char* cell, std::vector<uint32_t> in) {
            outs.push_back(cb.Net(std::string(cell) + ".O"));
            cells.push_back(cb.Add(cell, outs.back(), in));
        };
        add("X_FF", {one, clk, one, zero, zero});
        add("X_LATCH", {one, clk, zero, zero});
        add("X_TRI", {one, clk});
        add("X_AND2", {one, clk});
        add("X_BUF", {clk});
        const uint32_t victim = uint32_t(rng() % cells.size());
        const uint32_t kind = rng() % 7;
        const auto& shape = cb.Shape(cells[victim]);
        const uint32_t position = uint32_t(rng() % shape.variables.size());
        const uint32_t signal = uint32_t(rng() % shape.Signals());
        const bool far = rng() % 2;  // a fault past every table
        const uint32_t random = uint32_t(rng());
        b.BeforeBinding([&] {
            auto& in = cb.Instances();
            const auto& where = in.Where(cells[victim]);
            switch (kind) {
            case 0: in.Type(cells[victim], position)[stype::ValueWords] = far ? 0x40000000u : random % 20; break;
            case 1: in.VariableEntry(cells[victim], position)->valueIndex += far ? 0x10000000u : 1 + random % 3; break;
            case 2: in.VariableEntry(cells[victim], position)->typeIndex = far ? 0x7FFFFFFFu : random % 64; break;
            case 3: where.base->signalsBase += far ? 0x40000000u : 12 * (1 + random % 4); break;
            case 4: where.base->variablesBase += far ? 0x40000000u : 8 * (1 + random % 4); break;
            case 5: where.frame[kFrameInstanceWord] = far ? 8u : random; break;
            default:
                kpe::engine.tables.signals[where.firstSignal + signal].firstInfo = far ? 0x7FFFFFFFu : random % 64;
                break;
            }
        });
        cb.Build();
        RunTo(40 * ns);
        const std::string what = fmt::format("round {}: fault {} ({}) in {} at position {}, signal {}", round, kind,
                                             far ? "far" : "near", shape.name, position, signal);
        const auto refused = journal.With("is not run");
        if (far) {
            EXPECT_FALSE(refused.empty()) << what;
        }
        for (const std::string& r : refused) EXPECT_NE(r.find(shape.name), std::string::npos) << what << ": " << r;
        // With the faulty cell refused, the others compute what they should
        // (a near fault may make a cell drive the signals of another).
        const char want[] = {'1', '1', '1', '1', '1'};
        for (uint32_t c = 0; c < cells.size(); ++c)
            if (far && c != victim) {
                EXPECT_EQ(Char(outs[c]), want[c]) << what << ": " << cb.Shape(cells[c]).name;
            }
    }
}

// ---- 'LAST_EVENT ---------------------------------------------------------

TEST_F(Cells, LastEvent) {
    uint32_t a = cb.Net("a"), never = cb.Net("never");
    stim.Drive(b, a, {{5 * ns, logic::H1}});
    cb.Build();
    RunTo(12 * ns);
    EXPECT_EQ(builtins::cellproc::LastEvent(never), builtins::vital::kTimeHigh);
    EXPECT_EQ(builtins::cellproc::LastEvent(a), 7 * ns);
}

// ---- combinational cells ---------------------------------------------------

Word Fold(const ieee::Table2& t, const std::vector<Word>& in) {
    Word v = in[0];
    for (size_t i = 1; i < in.size(); ++i) v = t[v][in[i]];
    return v;
}

TEST_F(Cells, EveryCombinationalCellAgainstItsTable) {
    // Every combinational cell on its own inputs, driven with random values
    // (all nine), zero delays; outputs sampled between the changes.
    struct Dut {
        uint32_t number;
        uint32_t out;
        std::vector<uint32_t> in;
    };
    std::vector<Dut> duts;
    std::mt19937 rng(1164);
    const int vectors = 40;
    for (const auto& c : CellShapes()) {
        if (c.behaviour == builtins::cellproc::Behaviour::FlipFlop ||
            c.behaviour == builtins::cellproc::Behaviour::Latch)
            continue;
        Dut dut{c.number, cb.Net(c.name + ".O"), {}};
        for (uint32_t k = 0; k < c.Inputs(); ++k) {
            uint32_t net = cb.Net(c.name + "." + c.inputs[k]);
            Wave w;
            for (int v = 0; v < vectors; ++v) w.push_back({v * 10 * ns, Word(rng() % 9)});
            stim.Drive(b, net, w);
            dut.in.push_back(net);
        }
        cb.Add(c.name, dut.out, dut.in);
        duts.push_back(dut);
    }
    cb.Build();
    for (int v = 0; v < vectors; ++v) {
        RunTo(v * 10 * ns + 5 * ns);
        for (const Dut& d : duts) {
            const auto& c = CellShapes()[d.number];
            std::vector<Word> in;
            for (uint32_t n : d.in) in.push_back(Value(n));
            Word want = 0;
            switch (c.behaviour) {
            case builtins::cellproc::Behaviour::And: want = Fold(ieee::and_table, in); break;
            case builtins::cellproc::Behaviour::Or: want = Fold(ieee::or_table, in); break;
            case builtins::cellproc::Behaviour::Xor: want = Fold(ieee::xor_table, in); break;
            case builtins::cellproc::Behaviour::Buffer: want = ieee::cvt_to_x01[in[0]]; break;
            case builtins::cellproc::Behaviour::Inverter: want = ieee::not_table[in[0]]; break;
            case builtins::cellproc::Behaviour::TriState: {
                Word e = in[1];
                want = e == sl::I || e == sl::H   ? ieee::cvt_to_ux01[in[0]]
                       : e == sl::O || e == sl::L ? sl::Z
                       : e == sl::U               ? sl::U
                                                  : sl::X;
                break;
            }
            default: break;
            }
            ASSERT_EQ(Value(d.out), want) << c.name << " vector " << v;
        }
    }
    EXPECT_TRUE(Problems().empty());
}

TEST_F(Cells, EdgeCasesOfTheTables) {
    struct Case {
        const char* cell;
        std::string in;
        char out;
    } cases[] = {
        {"X_AND3", "U01", '0'}, {"X_OR2", "UH", '1'}, {"X_XOR2", "U0", 'U'}, {"X_BUF", "U", 'X'},
        {"X_INV", "U", 'U'},    {"X_INV", "L", '1'},  {"X_TRI", "1L", 'Z'},  {"X_TRI", "LH", '0'},
        {"X_TRI", "1U", 'U'},   {"X_TRI", "1Z", 'X'}, {"X_TRI", "U1", 'U'},
    };
    std::vector<std::pair<uint32_t, char>> outs;
    for (const Case& c : cases) {
        std::vector<uint32_t> in;
        for (char v : c.in) {
            uint32_t n = cb.Net("in");
            stim.Drive(b, n, {{0, sl::FromChar(v)}});
            in.push_back(n);
        }
        uint32_t o = cb.Net(std::string(c.cell) + ".O");
        cb.Add(c.cell, o, in);
        outs.push_back({o, c.out});
    }
    cb.Build();
    RunTo(1 * ns);
    for (size_t i = 0; i < outs.size(); ++i)
        EXPECT_EQ(Char(outs[i].first), outs[i].second) << cases[i].cell << " " << cases[i].in;
}

std::string Timeline(const Wave& w) {
    std::string s;
    for (auto [t, v] : w) s += (s.empty() ? "" : " ") + std::to_string(t / 100) + ":" + sl::ToChar(v);
    return s;
}

TEST_F(Cells, WireAndPathDelays) {
    // X_BUF: wire delay rise 2 ns, fall 3 ns; path delay rise 5 ns, fall 7 ns.
    uint32_t a = cb.Net("a"), o = cb.Net("o");
    CellGenerics g;
    g.delays01["tipd_I"] = {2 * ns, 3 * ns};
    g.delays01["tpd_I_O"] = {5 * ns, 7 * ns};
    uint32_t buf = cb.Add("X_BUF", o, {a}, g);
    b.Trace(o);
    b.Trace(cb.Delayed(buf, 0));
    stim.Drive(b, a, {{10 * ns, logic::H1}, {30 * ns, logic::L0}});
    Recorder rec;
    cb.Build();
    RunTo(60 * ns);
    // Times in units of 100 ps.  The delayed input takes the first value at
    // the start with the larger delay ('U' after 'U').
    EXPECT_EQ(Timeline(rec.changes[cb.Delayed(buf, 0)]), "120:1 330:0");
    // At the start the buffer turns 'U' into 'X'; every input is "never
    // changed" then, so the zero default delay applies.
    EXPECT_EQ(Timeline(rec.changes[o]), "0:X 170:1 400:0");
    EXPECT_TRUE(Problems().empty());
}

TEST_F(Cells, WireDelaysCarryTheInitialValues) {
    // In the initialisation phase each wire-delay process schedules its
    // input's initial value with the delay of that value: rise for '1',
    // fall for '0'.
    uint32_t hi = cb.Net("hi", logic::H1), lo = cb.Net("lo", logic::L0), o1 = cb.Net("o1"), o2 = cb.Net("o2");
    CellGenerics g;
    g.delays01["tipd_I"] = {2 * ns, 3 * ns};
    uint32_t b1 = cb.Add("X_BUF", o1, {hi}, g), b2 = cb.Add("X_BUF", o2, {lo}, g);
    b.Trace(cb.Delayed(b1, 0));
    b.Trace(cb.Delayed(b2, 0));
    Recorder rec;
    cb.Build();
    RunTo(10 * ns);
    EXPECT_EQ(Timeline(rec.changes[cb.Delayed(b1, 0)]), "20:1");
    EXPECT_EQ(Timeline(rec.changes[cb.Delayed(b2, 0)]), "30:0");
    EXPECT_EQ(Char(o1), '1');
    EXPECT_EQ(Char(o2), '0');
}

TEST_F(Cells, InputsChangingTogetherTakeTheSmallerDelay) {
    uint32_t a = cb.Net("a"), c = cb.Net("c"), o = cb.Net("o");
    CellGenerics g;
    g.delays01["tpd_I0_O"] = {5 * ns, 7 * ns};
    g.delays01["tpd_I1_O"] = {3 * ns, 4 * ns};
    cb.Add("X_AND2", o, {a, c}, g);
    b.Trace(o);
    stim.Drive(b, a, {{0, logic::L0}, {10 * ns, logic::H1}, {30 * ns, logic::L0}});
    stim.Drive(b, c, {{0, logic::L0}, {10 * ns, logic::H1}, {40 * ns, logic::L0}});
    Recorder rec;
    cb.Build();
    RunTo(60 * ns);
    // Both inputs go to '0' at 0 ns: the smaller fall delay (4 ns); both
    // rise at 10 ns: the smaller rise delay (3 ns); the fall at 30 ns comes
    // through I0 alone (7 ns).
    EXPECT_EQ(Timeline(rec.changes[o]), "40:0 130:1 370:0");
}

// A gate keeps its first loads per process under the tables' binding
// number: a second model whose gate has the same process number but whose
// nets lie elsewhere (an undriven net first) reads its own inputs and drives
// its own output, not the first model's.
TEST(KeptLines, EachModelFindsItsOwn) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Stimuli::Clear();
        ModelBuilder b;
        CellBuilder cb{b};
        Stimuli stim;
        if (round == 1) static_cast<void>(cb.Net("undriven"));
        uint32_t a = cb.Net("a"), c = cb.Net("c"), o = cb.Net("o");
        cb.Add("X_AND2", o, {a, c});
        stim.Drive(b, a, {{0, logic::H1}});
        stim.Drive(b, c, {{0, logic::H1}, {10 * ns, logic::L0}});
        cb.Build();
        RunTo(5 * ns);
        EXPECT_EQ(Char(o), '1');
        RunTo(15 * ns);
        EXPECT_EQ(Char(o), '0');
    }
}

// The gate network belongs to the model it was built for: the engine's
// reset forgets it with its summary, so the same design built again (its
// tables where the first's were) and run by the gates' own processes runs as
// in a fresh process, and before any network of its own none is reported.
TEST(GateNetworkOfAModel, GoesWithTheEngineReset) {
    auto run = [](bool network) {
        Stimuli::Clear();
        ModelBuilder b;
        CellBuilder cb{b};
        Stimuli stim;
        EXPECT_EQ(builtins::cellproc::GateNetworkOfModel().gates, 0u) << "a network outlived its model";
        uint32_t a = cb.Net("a"), c = cb.Net("c"), p = cb.Net("p"), o = cb.Net("o");
        const uint32_t and2 = cb.Add("X_AND2", p, {a, c});
        cb.Add("X_INV", o, {p});
        stim.Drive(b, a, {{0, logic::H1}, {20 * ns, logic::L0}, {30 * ns, logic::H1}});
        stim.Drive(b, c, {{0, logic::L0}, {10 * ns, logic::H1}});
        cb.Build();
        if (network) {
            // As simulator control does once the model is bound.
            std::string note;
            builtins::cellproc::PrepareGateNetwork(note);
            EXPECT_EQ(builtins::cellproc::GateNetworkOfModel().gates, 2u) << note;
        }
        std::vector<std::string> seen;
        for (int64_t t : {5 * ns, 15 * ns, 25 * ns, 35 * ns}) {
            RunTo(t);
            seen.push_back(Chars({a, c, p, o}) + " " + std::to_string(*cb.Var(and2, "O_zd")));
        }
        return seen;
    };
    const std::vector<std::string> fresh = run(false);
    EXPECT_EQ(fresh, (std::vector<std::string>{"1001 2", "1110 3", "0101 2", "1110 3"}));
    EXPECT_EQ(run(true), fresh);
    EXPECT_EQ(run(false), fresh);
}

// At the end of every run each gate the network took holds in its
// variables what its own process would have left there: O_zd and the
// glitch record (whose places in the instance follow from its number of
// inputs, one to four here), and its output's value.  The network keeps a
// gate's output driver alone and finds the variables from it, a batch of
// gates at a time (32): one copy of the gates, and enough copies for two
// whole batches and part of a third.
TEST(GateNetworkOfAModel, EveryGatesVariablesAfterEachRunAreItsProcesss) {
    for (const uint32_t copies : {1u, 9u}) {
        SCOPED_TRACE(copies);
        auto run = [copies](bool network) {
            Stimuli::Clear();
            ModelBuilder b;
            CellBuilder cb{b};
            Stimuli stim;
            const uint32_t a = cb.Net("a"), c = cb.Net("c"), d = cb.Net("d");
            struct Gate {
                const char* cell;
                const char* out;
                std::vector<uint32_t> in;  // nets by the order made (a, c, d, then the outputs)
            };
            const std::vector<Gate> gates{{"X_BUF", "p", {0}},           {"X_AND2", "q", {3, 1}},
                                          {"X_OR3", "r", {4, 1, 2}},     {"X_XOR2", "s", {5, 0}},
                                          {"X_AND4", "u", {0, 1, 2, 6}}, {"X_INV", "v", {7}},
                                          {"X_XOR3", "w", {8, 3, 2}},    {"X_OR4", "x", {9, 6, 5, 4}}};
            std::vector<uint32_t> nets{a, c, d};
            for (uint32_t copy = 0; copy < copies; ++copy)
                for (const Gate& g : gates) nets.push_back(cb.Net(fmt::format("{}{}", g.out, copy)));
            std::vector<uint32_t> instances;
            for (uint32_t copy = 0; copy < copies; ++copy) {
                // A copy's gates read a, c, d and the outputs of its own copy.
                const uint32_t first = 3 + copy * uint32_t(gates.size());
                for (size_t i = 0; i < gates.size(); ++i) {
                    std::vector<uint32_t> in;
                    for (uint32_t k : gates[i].in) in.push_back(nets[k < 3 ? k : first + k - 3]);
                    instances.push_back(cb.Add(gates[i].cell, nets[first + i], in));
                }
            }
            stim.Drive(b, a, {{0, logic::H1}, {10 * ns, logic::L0}, {20 * ns, logic::H1}, {35 * ns, logic::L0}});
            stim.Drive(b, c, {{0, logic::L0}, {15 * ns, logic::H1}, {30 * ns, logic::L0}});
            stim.Drive(b, d, {{0, logic::H1}, {25 * ns, logic::L0}, {35 * ns, logic::H1}});
            cb.Build();
            if (network) {
                std::string note;
                builtins::cellproc::PrepareGateNetwork(note);
                EXPECT_EQ(builtins::cellproc::GateNetworkOfModel().gates, copies * gates.size()) << note;
            }
            std::vector<std::string> seen;
            for (int64_t t : {5 * ns, 12 * ns, 22 * ns, 27 * ns, 33 * ns, 40 * ns}) {
                RunTo(t);
                std::string at = Chars(nets);
                for (uint32_t instance : instances) {
                    const uint32_t* glitch = cb.Var(instance, "O_GlitchData");
                    at += fmt::format(" {}:{}", *cb.Var(instance, "O_zd"), fmt::join(glitch, glitch + 6, ","));
                }
                seen.push_back(at);
            }
            return seen;
        };
        const std::vector<std::string> own = run(false);
        EXPECT_EQ(run(true), own);
    }
}

// A process that reads a net between the network's gates without waiting
// on it (here on every clock edge) is a reader the model does not list: the
// network then keeps no output to itself, and the process reads every value
// the gates' own processes give.
std::vector<std::string> gSampledNets;
uint32_t gSampledNet = 0;
void SampleANetBody() { gSampledNets.push_back(std::string(1, Char(gSampledNet))); }

TEST(GateNetworkOfAModel, AProcessReadingAnInnerNetSeesItsValues) {
    auto run = [](bool network) {
        Stimuli::Clear();
        gSampledNets.clear();
        ModelBuilder b;
        CellBuilder cb{b};
        Stimuli stim;
        uint32_t a = cb.Net("a"), c = cb.Net("c"), p = cb.Net("p"), o = cb.Net("o"), clk = cb.Net("clk");
        cb.Add("X_AND2", p, {a, c});
        cb.Add("X_INV", o, {p});
        stim.Drive(b, a, {{0, logic::H1}, {20 * ns, logic::L0}, {30 * ns, logic::H1}});
        stim.Drive(b, c, {{0, logic::L0}, {10 * ns, logic::H1}});
        kpe::standin::ClockNet(b, clk, 5 * ns);
        gSampledNet = p;
        const uint32_t sampler = b.AddProcess("sampler", &SampleANetBody);
        b.Sensitive(clk, sampler);
        cb.Build();
        if (network) {
            std::string note;
            builtins::cellproc::PrepareGateNetwork(note);
            EXPECT_EQ(builtins::cellproc::GateNetworkOfModel().gates, 2u) << note;
            EXPECT_EQ(builtins::cellproc::GateNetworkOfModel().localOutputs, 0u);
        }
        RunTo(40 * ns);
        std::vector<std::string> seen = gSampledNets;
        seen.push_back(Chars({a, c, p, o}));
        return seen;
    };
    const std::vector<std::string> own = run(false);
    ASSERT_GT(own.size(), 6u);
    EXPECT_EQ(run(true), own);
}

// The network takes every zero-delay gate of every gate shape (two, three
// and four inputs, buffer, inverter) among the processes of other cells (a
// flip-flop, a tri-state buffer, every cell's wire delays), and leaves the
// gates with a path delay that is not zero to their own processes: on the
// first path, on the second in its fall alone, and on the last of three in
// a fall whose lower word is zero (2^32 ps).
TEST_F(Cells, GateNetworkTakesEveryZeroDelayGateAmongOtherCells) {
    uint32_t a = cb.Net("a"), c = cb.Net("c"), d = cb.Net("d"), clk = cb.Net("clk"), one = cb.Net("one"),
             zero = cb.Net("zero");
    uint32_t p = cb.Net("p"), q = cb.Net("q"), r = cb.Net("r"), s = cb.Net("s"), u = cb.Net("u"), v = cb.Net("v"),
             w = cb.Net("w"), ff = cb.Net("ff", logic::L0), nff = cb.Net("nff"), z = cb.Net("z"), slow = cb.Net("slow");
    cb.Add("X_FF", ff, {w, clk, one, zero, zero});
    cb.Add("X_TRI", z, {a, c});
    struct Gate {
        const char* cell;
        uint32_t out;
        std::vector<uint32_t> in;
    };
    for (const Gate& g : std::vector<Gate>{{"X_AND2", p, {a, c}},
                                           {"X_AND3", q, {a, c, d}},
                                           {"X_OR2", r, {p, q}},
                                           {"X_XOR2", s, {r, d}},
                                           {"X_INV", u, {s}},
                                           {"X_BUF", v, {u}},
                                           {"X_AND4", w, {a, c, d, v}},
                                           {"X_INV", nff, {ff}}})
        cb.Add(g.cell, g.out, g.in);
    struct Delayed {
        const char* cell;
        uint32_t out;
        std::vector<uint32_t> in;
        const char* path;
        Delay01 delay;
    };
    const std::vector<Delayed> slowGates{{"X_OR2", slow, {a, p}, "tpd_I0_O", {1 * ns, 1 * ns}},
                                         {"X_OR2", cb.Net("slow2"), {a, p}, "tpd_I1_O", {0, 1 * ns}},
                                         {"X_AND3", cb.Net("slow3"), {a, c, d}, "tpd_I2_O", {0, int64_t(1) << 32}}};
    for (const Delayed& g : slowGates) {
        CellGenerics delayed;
        delayed.delays01[g.path] = g.delay;
        cb.Add(g.cell, g.out, g.in, delayed);
    }
    stim.Drive(b, a, {{0, logic::H1}});
    stim.Drive(b, c, {{0, logic::L0}, {10 * ns, logic::H1}});
    stim.Drive(b, d, {{0, logic::H1}});
    stim.Drive(b, clk, {{0, logic::L0}, {5 * ns, logic::H1}, {15 * ns, logic::L0}, {25 * ns, logic::H1}});
    stim.Drive(b, one, {{0, logic::H1}});
    stim.Drive(b, zero, {{0, logic::L0}});
    cb.Build();
    std::string note;
    builtins::cellproc::PrepareGateNetwork(note);
    const builtins::cellproc::GateNetworkSummary net = builtins::cellproc::GateNetworkOfModel();
    EXPECT_EQ(net.gates, 8u) << note;
    EXPECT_EQ(net.candidates, 8u) << note;
    RunTo(30 * ns);
    // c rises at 10 ns: w rises, and the flip-flop takes it at 25 ns.
    EXPECT_EQ(Chars({p, q, r, s, u, v, w, ff, nff, slow}), "1110111101");
}

TEST_F(Cells, NoScheduleWhenTheValueStands) {
    // The output already is the new value: the path-delay procedure returns
    // at once and the glitch record stays.
    uint32_t a = cb.Net("a"), c = cb.Net("c"), o = cb.Net("o");
    uint32_t and2 = cb.Add("X_OR2", o, {a, c});
    stim.Drive(b, a, {{0, logic::H1}});
    stim.Drive(b, c, {{0, logic::L0}, {10 * ns, logic::H1}});
    cb.Build();
    RunTo(5 * ns);
    const uint32_t* glitch = cb.Var(and2, "O_GlitchData");
    std::vector<uint32_t> before(glitch, glitch + 6);
    RunTo(20 * ns);
    EXPECT_EQ(std::vector<uint32_t>(glitch, glitch + 6), before);
    EXPECT_EQ(Char(o), '1');
}

class Glitch : public Cells {
protected:
    uint32_t o = 0;
    // X_BUF with a 10 ns path delay, a 3 ns pulse on its input.
    std::string Pulse(bool xOn) {
        uint32_t a = cb.Net("a");
        o = cb.Net("o");
        CellGenerics g;
        g.xOn = xOn;
        g.delays01["tpd_I_O"] = {10 * ns, 10 * ns};
        cb.Add("X_BUF", o, {a}, g);
        b.Trace(o);
        stim.Drive(b, a, {{0, logic::L0}, {20 * ns, logic::H1}, {23 * ns, logic::L0}});
        Recorder rec;
        cb.Build();
        RunTo(60 * ns);
        return Timeline(rec.changes[o]);
    }
};

TEST_F(Glitch, OnTheOutputOfACellWithXOn) {
    // 'X' from the 'U' at the start, '0' 10 ns after the input's first value;
    // the pulse: 'X' where the '1' would have come, then the '0'.
    EXPECT_EQ(Pulse(true), "0:X 100:0 300:X 330:0");
    auto g = journal.With("GLITCH");
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0],
              "WARNING: VitalGlitch: GLITCH Detected on port O ; Preempted Future Value := 1 @ 30 ns; "
              "Newly Scheduled Value := 0 @ 33 ns;");
}

TEST_F(Glitch, WithoutXOnTheNewValueWinsInertially) {
    EXPECT_EQ(Pulse(false), "0:X 100:0");
    EXPECT_EQ(journal.With("GLITCH").size(), 1u);
}

TEST_F(Glitch, TheSwitchTurnsDetectionOff) {
    builtins::vital::SetVitalGlitchMessages(false);
    EXPECT_EQ(Pulse(true), "0:X 100:0");
    EXPECT_TRUE(journal.With("GLITCH").empty());
}

TEST_F(Cells, NegativeWireDelayIsTheEnginesRuntimeError) {
    uint32_t a = cb.Net("a"), o = cb.Net("o");
    CellGenerics g;
    g.delays01["tipd_I"] = {-1 * ns, 2 * ns};
    uint32_t buf = cb.Add("X_BUF", o, {a}, g);
    stim.Drive(b, a, {{0, logic::L0}, {5 * ns, logic::H1}});
    cb.Build();
    RunTo(20 * ns);
    // The rising input asks for -1 ns: the run stops at 5 ns with the
    // negative-delay error, and nothing lies in the queue before now.
    EXPECT_TRUE(kpe::engine.run.runStatus & kpe::status::Stopped);
    EXPECT_EQ(kpe::engine.clock.now, 5 * ns);
    bool reported = false;
    for (const auto& e : journal.capture.Entries())
        if (e.identifier == "KERNEL_0033") reported = e.text == "Negative waveform time expression.";
    EXPECT_TRUE(reported);
    const uint32_t delayed = cb.Delayed(buf, 0);
    const kpe::ModelTables& t = kpe::engine.tables;
    const uint32_t* list = t.DriverList(t.infos + delayed);
    const KP_Driver& drv = t.drivers[list[1]];
    EXPECT_TRUE(!(drv.flags & kdrv::HasNext) || drv.nextTime >= kpe::engine.clock.now);
    EXPECT_EQ(Char(delayed), '0');
}

TEST_F(Cells, TriStatesOnOneBus) {
    // Two tri-state buffers on one resolved net, enabled in turn.
    uint32_t d0 = cb.Net("d0"), d1 = cb.Net("d1"), e0 = cb.Net("e0"), e1 = cb.Net("e1"), bus = cb.Net("bus");
    cb.Add("X_TRI", bus, {d0, e0});
    cb.Add("X_TRI", bus, {d1, e1});
    stim.Drive(b, d0, {{0, logic::L0}});
    stim.Drive(b, d1, {{0, logic::H1}});
    stim.Drive(b, e0, {{0, logic::H1}, {10 * ns, logic::L0}, {30 * ns, logic::H1}});
    stim.Drive(b, e1, {{0, logic::L0}, {20 * ns, logic::H1}});
    cb.Build();
    RunTo(5 * ns);
    EXPECT_EQ(Char(bus), '0');
    RunTo(15 * ns);
    EXPECT_EQ(Char(bus), 'Z');
    RunTo(25 * ns);
    EXPECT_EQ(Char(bus), '1');
    RunTo(35 * ns);
    EXPECT_EQ(Char(bus), 'X');
}

}  // namespace
