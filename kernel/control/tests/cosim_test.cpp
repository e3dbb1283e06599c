// Co-simulation in the kernel: a region of a hand-built design (an inverter
// process) handed to cosimpeer, which inverts as the process would; the
// region's process never runs again, its outputs follow the peer.  CBS
// components connect once their watched signals are stable.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "cosim.h"
#include "fixture.h"
#include "queues/assign.h"

namespace kpc::testing {
namespace {

constexpr uint32_t kU = 0, kZero = 2, kOne = 3, kL = 6, kH = 7;

struct Region {
    uint32_t a = 0, d = 0, y = 0, e = 0, en = 0, inv = 0;
};
Region g_region;
int g_invRuns = 0;

const kpe::ModelTables& T() { return kpe::BoundTables(); }
uint32_t Cur(uint32_t scalar) { return T().curValues[T().infos[scalar].valueIndex]; }
uint32_t Not(uint32_t v) { return v == kZero ? kOne : v == kOne ? kZero : 1; }

void InverterBody() {
    ++g_invRuns;
    const Region& r = g_region;
    kpe::KP_InertialByProcess(T().infos + r.y, int32_t(Not(Cur(r.a))), 0);
    for (uint32_t i = 0; i < 2; ++i) kpe::KP_InertialByProcess(T().infos + r.e + i, int32_t(Not(Cur(r.d + i))), 0);
}

class CosimTest : public ControlTest {
protected:
    CosimTest() {
        const uint32_t sl = design.StdLogic();
        const uint32_t vec = design.Array("std_logic_vector", sl, {{1, 0, false}});
        Region& r = g_region;
        r.a = design.FirstScalar(design.Signal("top/u1/a", sl, kZero));
        r.d = design.FirstScalar(design.Signal("top/u1/d", vec, std::vector<int64_t>{kL, kH}));
        r.y = design.FirstScalar(design.Signal("top/u1/y", sl, kU));
        r.e = design.FirstScalar(design.Signal("top/u1/e", vec, kU));
        r.en = design.FirstScalar(design.Signal("top/u1/en", sl, kU));
        r.inv = design.Process("top/u1/inv", InverterBody);
        design.Driver(r.y, int32_t(r.inv));
        for (uint32_t i = 0; i < 2; ++i) design.Driver(r.e + i, int32_t(r.inv));
        for (uint32_t s : {r.a, r.d, r.d + 1}) design.Sensitive(s, r.inv);
        for (auto [name, mode] : {std::pair{"a", "in"}, {"d", "in"}, {"y", "out"}, {"e", "out"}})
            design.Port("top/u1", name, mode);
        g_invRuns = 0;
    }
    std::string Peer(const std::string& options) {
        return fmt::format("{} --log {} {}", COSIMPEER_EXE, (dir / "peer.log").string(), options);
    }
    bool Connect(const std::string& options, bool trace = false) {
        const std::string line = fmt::format("-f connectExternalSimulator -r top/u1 -s \"{}\"{}", Peer(options),
                                             trace ? " -m" : "");
        return BSimul::TestFunction(const_cast<char*>(line.c_str()));
    }
    void StimulateRegion() {
        ASSERT_EQ(BSimul::SetStimulator("top/u1/a", "0 0ns, 1 7ns -r 13ns", 0, 1), 1);
        ASSERT_EQ(BSimul::SetStimulator("top/u1/d", "00 0ns, 01 5ns, 10 11ns, 11 17ns -r 23ns", 0, 1), 1);
    }
    // Runs to 60 ns a nanosecond at a time; the outputs are the inverse of
    // the inputs at the end of every step.
    void ExpectInverted(BSimul& sim) {
        const Region& r = g_region;
        for (int64_t t = 1000; t <= 60000; t += 1000) {
            ASSERT_EQ(sim.RunToTime(t), 1);
            ASSERT_FALSE(BSimul::GetStatus() & simstatus::Stopped) << t;
            ASSERT_EQ(Cur(r.y), Not(Cur(r.a))) << t;
            ASSERT_EQ(Cur(r.e), Not(Cur(r.d))) << t;
            ASSERT_EQ(Cur(r.e + 1), Not(Cur(r.d + 1))) << t;
        }
    }
    std::string PeerLog() { return testsupport::ReadFile(dir / "peer.log"); }

    testsupport::ScratchDir dir;
};

// The same checks with the region simulated by its process and by the peer
// (a design builder elaborates once per process: one simulator per test).
class CosimRun : public CosimTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CosimRun, RegionRunsInThePeerInsteadOfItsProcess) {
    const bool cosim = GetParam();
    auto sim = Make(true);
    StimulateRegion();
    if (cosim) {
        ASSERT_TRUE(Connect("--model invert"));
        EXPECT_TRUE(LogHas("Connection to external simulator succeeded"));
        EXPECT_TRUE(kpe::KP_GetKernelFeatures() & 0x2);
    }
    ExpectInverted(*sim);
    // After a restart the region stays with the peer.
    ASSERT_EQ(sim->Restart(), 1);
    StimulateRegion();
    ExpectInverted(*sim);
    if (!cosim) {
        EXPECT_GT(g_invRuns, 10);
        return;
    }
    EXPECT_EQ(g_invRuns, 0);
    const std::string peer = PeerLog();
    // Ports in order, a vector element by element from the left; the first
    // exchange carries the inputs as they stood ('L' and 'H' as X).
    EXPECT_NE(peer.find("port a in std_logic\nport d(1) in std_logic\nport d(0) in std_logic\n"
                        "port y out std_logic\nport e(1) out std_logic\nport e(0) out std_logic\n"
                        "simulate 0 3 3 -> 1 3 3\n"),
              std::string::npos)
        << peer;
    sim.reset();
    EXPECT_EQ(PeerLog().substr(PeerLog().size() - 10), "terminate\n");
}
INSTANTIATE_TEST_SUITE_P(WholeAndCosimulated, CosimRun, ::testing::Bool());

TEST_F(CosimTest, SecondRequestForARegionIsRefusedAndNoTraceWithoutM) {
    auto sim = Make(true);
    // "--model" inside the quoted command line is no -m.
    ASSERT_TRUE(Connect("--model invert"));
    EXPECT_FALSE(Connect("--model invert"));
    EXPECT_TRUE(LogHas("The component top/u1 is already being simulated by external simulator"));
    ASSERT_EQ(sim->RunToTime(10000), 1);
    EXPECT_FALSE(LogHas("INITIALIZATION STRING"));
    EXPECT_FALSE(LogHas("SIMULATE COMMAND:  pin values:"));
}

TEST_F(CosimTest, TraceWithM) {
    auto sim = Make(true);
    ASSERT_TRUE(Connect("--model invert", true));
    ASSERT_EQ(sim->RunToTime(1000), 1);
    EXPECT_TRUE(LogHas("INITIALIZATION STRING"));
    EXPECT_TRUE(LogHas("SIMULATE COMMAND:  pin values:"));
}

TEST_F(CosimTest, WrongAnswerStopsTheRun) {
    auto sim = Make(true);
    StimulateRegion();
    ASSERT_TRUE(Connect("--model invert --bad-code-at 3"));
    ASSERT_EQ(sim->RunToTime(30000), 1);
    EXPECT_TRUE(BSimul::GetStatus() & simstatus::Stopped);
    EXPECT_TRUE(LogHas("Cannot interpret value 7 of port 4. y, out, std_logic as std_logic"));
}

TEST_F(CosimTest, PortsThatCannotCross) {
    const uint32_t integer = design.Integer("integer", 0, 9);
    design.Signal("top/u2/n", integer, 0);
    design.Port("top/u2", "n", "in");
    design.Port("top/u1", "nothere", "in");
    auto sim = Make(true);
    std::string line = fmt::format("-f connectExternalSimulator -r top/u2 -s \"{}\"", Peer(""));
    EXPECT_FALSE(BSimul::TestFunction(line.data()));
    EXPECT_TRUE(LogHas("Incorrect port type:integerOnly std_logic, std_logic_vector, bit and bit_vector type allowed"));
    EXPECT_TRUE(LogHas("Connection to external simulator failed"));
    EXPECT_FALSE(Connect(""));
    EXPECT_TRUE(LogHas("Internal error:No port nothere in component top/u1"));
    // The refused region's process still runs.
    StimulateRegion();
    ASSERT_EQ(sim->RunToTime(20000), 1);
    EXPECT_GT(g_invRuns, 0);
}

TEST_F(CosimTest, CbsComponentConnectsOnceItsInputsAreStable) {
    design.CosimComponents({{"top/u1", "model.v", {"en", "nosuch"}}}, Peer("--model invert --top "));
    auto sim = Make(true);
    EXPECT_TRUE(LogHas("Elbfetch reports 1 components to be simulated with CBS"));
    EXPECT_TRUE(LogHas("Elbfetch returned component top/u1 to be simulated with(model.v)CBS. The following 2 signals "
                       "must be stabilized before CBS initializes:"));
    EXPECT_TRUE(kpe::KP_GetKernelFeatures() & 0x2);
    EXPECT_EQ(CBS_UnstableInputCount(), 1u);
    EXPECT_EQ(CBS_IsInsideComponent("top/U1/inner"), 1);
    EXPECT_EQ(CBS_IsInsideComponent("/top/u1"), 1);
    EXPECT_EQ(CBS_IsInsideComponent("top/u2"), 0);
    StimulateRegion();
    // 'X' then '1' at 25 ns, 'X' again later: one attempt, once stable.
    ASSERT_EQ(BSimul::SetStimulator("top/u1/en", "X 0ns, 1 25ns, X 40ns", 0, 1), 1);
    ASSERT_EQ(sim->RunToTime(20000), 1);
    EXPECT_FALSE(LogHas("Connection to external simulator succeeded"));
    EXPECT_GT(g_invRuns, 0);
    ASSERT_EQ(sim->RunToTime(30000), 1);
    EXPECT_TRUE(LogHas("Connection to external simulator succeeded"));
    EXPECT_FALSE(CBS_ConnectPending());
    const int runs = g_invRuns;
    ASSERT_EQ(sim->RunToTime(60000), 1);
    EXPECT_EQ(CBS_UnstableInputCount(), 1u);
    EXPECT_EQ(g_invRuns, runs);
    EXPECT_EQ(Cur(g_region.y), Not(Cur(g_region.a)));
    EXPECT_NE(PeerLog().find("top model.v\n"), std::string::npos) << PeerLog();
}

}  // namespace
}  // namespace kpc::testing
