// Signal breakpoints of every kind on an unresolved integer and a resolved
// std_logic signal, traced and untraced, with transactions that change the
// value and transactions that keep it: the engine tells control of every
// transaction on a scalar with breakpoints.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/enginecontrol.h"
#include "design.h"
#include "fixture.h"
#include "journal/journal.h"
#include "kernel/control/inspect.h"
#include "kernel/control/simulator.h"
#include "queues/assign.h"

using namespace kpc::testing;
using namespace simstatus;

namespace {

constexpr uint32_t kZero = 2, kOne = 3, kZ = 4;  // std_logic positions

// top/p assigns the next value of a fixed sequence to u and r at every
// event of clk (every 5 ns): u 1 1 2 2 2 3 3 ..., r '1' '1' '0' '0' '0'
// '1' '1' ...  top/q drives r with 'Z' and never assigns.
struct Sequencer {
    uint32_t clkS = 0, uS = 0, rS = 0, bS = 0, p = 0, q = 0;
    int step = 0;
};
Sequencer g_seq;

void SequencerBody() {
    const kpe::ModelTables& t = kpe::BoundTables();
    // Not in the initialisation pass (where every process runs once).
    if (kpe::CurrentTime() == 0 || !(t.eventFlags[t.infos[g_seq.clkS].valueIndex] & kevent::Event)) return;
    static const int32_t u[] = {1, 1, 2, 2, 2, 3};
    static const int32_t r[] = {kOne, kOne, kZero, kZero, kZero, kOne};
    const int k = std::min(g_seq.step++, 5);
    kpe::KP_InertialByProcess(t.infos + g_seq.uS, u[k], 0);
    kpe::KP_InertialByProcess(t.infos + g_seq.rS, r[k], 0);
    kpe::KP_InertialByProcess(t.infos + g_seq.bS, u[k] == 2, 0);
}
void IdleBody() {}

class SignalBreakpoints : public ::testing::Test {
protected:
    SignalBreakpoints() {
        g_seq = Sequencer{};
        const uint32_t sl = design.StdLogic();
        const uint32_t clk = design.Signal("top/clk", sl, kZero);
        const uint32_t u = design.Signal("top/u", design.Integer("integer", -1000, 1000), 0);
        const uint32_t r = design.Signal("top/r", sl, kZ);
        g_seq.clkS = design.FirstScalar(clk);
        g_seq.uS = design.FirstScalar(u);
        g_seq.rS = design.FirstScalar(r);
        g_seq.bS = design.FirstScalar(design.Signal("top/b", design.Boolean(), 0));
        g_seq.p = design.Process("top/p", SequencerBody);
        g_seq.q = design.Process("top/q", IdleBody);
        design.Driver(g_seq.uS, int32_t(g_seq.p));
        design.Driver(g_seq.rS, int32_t(g_seq.p));
        design.Driver(g_seq.rS, int32_t(g_seq.q));
        design.Driver(g_seq.bS, int32_t(g_seq.p));
        design.Resolved(g_seq.rS);
        design.Sensitive(g_seq.clkS, g_seq.p);
        kpc::SetElaboration(&design);
        sim = std::make_unique<BSimul>("top", "", "lib", "top", "", "sim", 0, 0, 0, "", &sink,
                                       BSimul::kNoThreadPriority, "PATH=.\n", nullptr, 0, 10000);
        EXPECT_EQ(BSimul::GetStatus(), Ready);
        EXPECT_EQ(BSimul::SetStimulator("top/clk", "0 0ns, 1 5ns -r 10ns", 0, 1), 1);
    }
    ~SignalBreakpoints() override {
        sim.reset();
        kpc::SetElaboration(nullptr);
    }

    static int64_t Now() {
        int d;
        return BSimul::GetCurrentSimTime(d);
    }

    // Runs to `end` ps; the times (ns) at which a signal breakpoint stopped
    // the run, and the processes the matches named.
    std::vector<int64_t> StopsUntil(int64_t end, std::vector<std::string>* causes = nullptr) {
        std::vector<int64_t> stops;
        for (int guard = 0; guard < 40 && Now() < end; ++guard) {
            EXPECT_EQ(sim->RunToTime(end), 1);
            if (!(BSimul::GetStatus() & SignalBreakpoint)) break;
            stops.push_back(Now() / 1000);
            BMatchedSignalBreakpointIterator it;
            while (const BMatchedSignalBreakpointInfo* i = it.Next())
                if (causes) causes->push_back(std::to_string(i->number) + " " + i->processPath);
        }
        return stops;
    }

    journal::CaptureSink log;
    journal::ScopedSink scoped{&log};
    DesignBuilder design;
    RecordingSink sink;
    std::unique_ptr<BSimul> sim;
};

struct Case {
    const char* name;
    int condition;
    const char* uValue;  // for value breakpoints
    const char* rValue;
    std::vector<int64_t> stops;  // ns, the same for u and r
};

const std::vector<int64_t> kEvery5 = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50};

const Case kCases[] = {
    {"Event", 0, nullptr, nullptr, {5, 15, 30}},
    {"EveryTransaction", 3, nullptr, nullptr, kEvery5},
    {"TransactionKind1", 1, nullptr, nullptr, kEvery5},
    {"EventKind2", 2, nullptr, nullptr, {5, 15, 30}},
    {"ValueAfterEvents", 4, "2", "0", {15}},
    {"ValueAfterEventsKind6", 6, "2", "0", {15}},
    {"ValueAfterTransactions", 7, "2", "0", {15, 20, 25}},
    {"ValueAfterTransactionsKind5", 5, "3", "1", {30, 35, 40, 45, 50}},
};

class EveryKind : public SignalBreakpoints, public ::testing::WithParamInterface<std::tuple<Case, bool, bool>> {};

TEST_P(EveryKind, StopsWhereTheKindSays) {
    const auto& [c, resolved, traced] = GetParam();
    const char* path = resolved ? "top/r" : "top/u";
    if (traced) {
        std::string list;
        ASSERT_EQ(BSimul::TraceSignal(path, list), 1);
    }
    const char* value = resolved ? c.rValue : c.uValue;
    const int n = BSimul::SetSignalBreakpoint(path, c.condition, value);
    ASSERT_EQ(n, 0);
    std::vector<std::string> causes;
    std::vector<int64_t> expected = c.stops;
    // r's sequence starts from 'Z': its first '1' is a value of its own.
    if (resolved && c.condition == 5) expected = {5, 10, 30, 35, 40, 45, 50};
    EXPECT_EQ(StopsUntil(50000, &causes), expected);
    // Every match names the process whose transaction caused it.
    ASSERT_FALSE(causes.empty());
    for (const std::string& cause : causes) EXPECT_EQ(cause, "0 top/p");
    // Cleared, the breakpoint stops nothing more.
    EXPECT_EQ(BSimul::ClearSignalBreakpoint(n), 1);
    EXPECT_EQ(StopsUntil(80000), std::vector<int64_t>{});
    EXPECT_EQ(Now(), 80000);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool(), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_Resolved" : "_Unresolved") +
                                    (std::get<2>(p.param) ? "_Traced" : "_Untraced");
                         });

TEST_F(SignalBreakpoints, NumbersAreReusedAndRefusalsAnswerMinusOne) {
    EXPECT_EQ(BSimul::SetSignalBreakpoint("top/u", 0, nullptr), 0);
    EXPECT_EQ(BSimul::SetSignalBreakpoint("top/r", 3, nullptr), 1);
    EXPECT_EQ(BSimul::ClearSignalBreakpoint(0), 1);
    EXPECT_EQ(BSimul::ClearSignalBreakpoint(0), 0);
    EXPECT_EQ(BSimul::ClearSignalBreakpoint(7), 0);
    EXPECT_EQ(BSimul::SetSignalBreakpoint("top/u", 4, "2"), 0);  // the freed number
    EXPECT_EQ(BSimul::SetSignalBreakpoint("top/nothing", 0, nullptr), -1);
    EXPECT_EQ(BSimul::SetSignalBreakpoint("top/u", 4, "not a number"), -1);
    EXPECT_EQ(BSimul::SetSignalBreakpoint("top/u", 4, nullptr), -1);
    EXPECT_EQ(BSimul::SetSignalBreakpoint("top/u", 0, nullptr), 2);
    bool named = false;
    for (const std::string& t : log.Texts()) named |= t == "Cannot find signal top/nothing";
    EXPECT_TRUE(named);
}

// A value breakpoint compares without regard to letter case.
TEST_F(SignalBreakpoints, ValueTextsCompareWithoutCase) {
    std::string v;
    ASSERT_EQ(BSimul::GetCurrentSignalValue("top/b", v), 1);
    ASSERT_EQ(v, "FALSE");
    EXPECT_EQ(BSimul::SetSignalBreakpoint("top/b", 4, "true"), 0);
    EXPECT_EQ(StopsUntil(50000), std::vector<int64_t>{15});
    EXPECT_EQ(BSimul::ClearSignalBreakpoint(0), 1);
    EXPECT_EQ(BSimul::SetSignalBreakpoint("top/b", 7, "False"), 0);
    EXPECT_EQ(StopsUntil(60000), (std::vector<int64_t>{55, 60}));
}

// Breakpoints and the marks they give drivers survive a restart.
TEST_F(SignalBreakpoints, SurviveARestart) {
    ASSERT_EQ(BSimul::SetSignalBreakpoint("top/u", 3, nullptr), 0);
    EXPECT_EQ(StopsUntil(12000), (std::vector<int64_t>{5, 10}));
    ASSERT_EQ(sim->Restart(), 1);
    g_seq.step = 0;
    ASSERT_EQ(BSimul::SetStimulator("top/clk", "0 0ns, 1 5ns -r 10ns", 0, 1), 1);
    EXPECT_EQ(StopsUntil(12000), (std::vector<int64_t>{5, 10}));
}

// A stimulator's transactions belong to no process.
TEST_F(SignalBreakpoints, AStimulatedSignalStopsWithoutAProcess) {
    ASSERT_EQ(BSimul::SetSignalBreakpoint("top/clk", 3, nullptr), 0);
    std::vector<std::string> causes;
    const std::vector<int64_t> stops = StopsUntil(12000, &causes);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back(), 10);
    for (const std::string& cause : causes) EXPECT_EQ(cause, "0 ");
}

// The processes that drive r, and the sensitivity of p to clk.
TEST_F(SignalBreakpoints, SensitiveProcessesOfASignal) {
    auto collect = [](const char* path) {
        std::vector<std::string> out;
        BSignalSensitiveProcessesIterator it(path);
        while (const BProcessInfo* i = it.Next()) out.push_back(i->path + " " + std::to_string(i->flags));
        return out;
    };
    EXPECT_EQ(collect("top/r"), (std::vector<std::string>{"top/p 128", "top/q 128"}));
    EXPECT_EQ(collect("top/clk"), (std::vector<std::string>{"top/p 32"}));
    EXPECT_EQ(collect("top/nothing"), std::vector<std::string>{});
    // A copy goes on from where the original stands, on its own elements
    // (it used to keep a position inside the original's).
    auto it = std::make_unique<BSignalSensitiveProcessesIterator>("top/r");
    ASSERT_NE(it->Next(), nullptr);
    BSignalSensitiveProcessesIterator copy = *it;
    it.reset();
    const BProcessInfo* next = copy.Next();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->path, "top/q");
    EXPECT_EQ(copy.Next(), nullptr);
}

}  // namespace

namespace {

std::vector<std::string> Since(const journal::CaptureSink& log, size_t from) {
    std::vector<std::string> t = log.Texts();
    return std::vector<std::string>(t.begin() + std::min(from, t.size()), t.end());
}

// The drivers report names each driver's process and its value, and a
// signal that does not exist.
TEST_F(SignalBreakpoints, DisplayDriversNamesEachDriversProcessAndValue) {
    ASSERT_EQ(sim->RunToTime(7000), 1);
    size_t before = log.Texts().size();
    EXPECT_TRUE(BSimul::DisplayDrivers("top/r"));
    EXPECT_EQ(Since(log, before),
              (std::vector<std::string>{"Signal top/r = 1", " Process top/p\t = 1", " Process top/q\t = Z"}));
    before = log.Texts().size();
    EXPECT_TRUE(BSimul::DisplayDrivers("top/u"));
    EXPECT_EQ(Since(log, before), (std::vector<std::string>{"Signal top/u = 1", " Process top/p\t = 1"}));
    before = log.Texts().size();
    EXPECT_FALSE(BSimul::DisplayDrivers("top/nothing"));
}

}  // namespace
