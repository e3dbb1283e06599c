// The simulator object: construction, the status word, the run commands and
// the handshake with the simulation thread, breaks, restart, in threaded
// and synchronous mode.  These tests also run under ThreadSanitizer (the
// tsan preset).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <cstring>

#include "kernel/enginecontrol.h"
#include "kernel/control/inspect.h"
#include "fixture.h"
#include "queues/waits.h"

#include <testsupport/testsupport.h>

#include <filesystem>

using namespace kpc::testing;
using namespace simstatus;

namespace {

int64_t Now() {
    int d;
    return BSimul::GetCurrentSimTime(d);
}

class Modes : public ControlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Modes, ConstructionEndsReadyWithTheSinkBegunAndEnded) {
    auto sim = Make(GetParam());
    EXPECT_EQ(BSimul::GetStatus(), Ready);
    auto lines = sink.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BeginEvents");
    EXPECT_EQ(lines[1], "End");
    auto texts = log.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Kernel process initialization done.");
    EXPECT_TRUE(LogHas("Kernel process initialization phase."));
    EXPECT_TRUE(LogHas("Using built-in processes."));
    EXPECT_EQ(GetParam(), !LogHas("Main thread initiated."));
}

TEST_P(Modes, RunBreakRestartRunAgain) {
    auto sim = Make(GetParam());
    Stimulate();
    std::string list;
    ASSERT_EQ(BSimul::TraceSignal("top/count", list), 1);
    // A bounded run.
    ASSERT_EQ(sim->RunToTime(100000), 1);
    WaitIdle();
    EXPECT_EQ(Now(), 100000);
    EXPECT_EQ(BSimul::GetStatus() & (Running | Stopped), 0);
    std::string v;
    ASSERT_EQ(BSimul::GetCurrentSignalValue("top/count", v), 1);
    EXPECT_EQ(v, "8");  // rising edges at 25, 35, ..., 95 ns
    // A run without end, broken from another thread (in synchronous mode
    // RunCont returns only once the break has stopped it).  A break asked
    // before the run is under way can be refused (SoftBreak returns 0 while
    // the simulator is neither running nor ready), and on a busy machine the
    // caller may reach RunCont after any fixed delay: the break is asked
    // once the run is under way, and again for as long as it goes on.
    {
        std::atomic<bool> ended{false};
        std::atomic<int> breaks{0};
        std::thread breaker([&] {
            while (!ended.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (BSimul::GetStatus() & Running) breaks += BSimul::SoftBreak();
            }
        });
        EXPECT_EQ(sim->RunCont(), 1);
        WaitIdle();
        ended = true;
        breaker.join();
        EXPECT_GE(breaks.load(), 1);
    }
    EXPECT_GT(Now(), 100000);
    EXPECT_NE(BSimul::GetStatus() & SoftBreak, 0);
    // Restart: time 0, initial values, stimulators gone, ready again.
    ASSERT_EQ(sim->Restart(), 1);
    EXPECT_EQ(BSimul::GetStatus(), Ready);
    EXPECT_EQ(Now(), 0);
    ASSERT_EQ(BSimul::GetCurrentSignalValue("top/count", v), 1);
    EXPECT_EQ(v, "0");
    EXPECT_TRUE(LogHas("Simulation restart has finished successfully."));
    // And the same run again gives the same values.
    Stimulate();
    ASSERT_EQ(sim->RunPeriod(100000), 1);
    WaitIdle();
    EXPECT_EQ(Now(), 100000);
    ASSERT_EQ(BSimul::GetCurrentSignalValue("top/count", v), 1);
    EXPECT_EQ(v, "8");
    ASSERT_EQ(BSimul::GetCurrentSignalValue("top/q", v), 1);
    EXPECT_EQ(v, "1000");
}

TEST_P(Modes, EveryRunIsOneBatchOfTheSink) {
    auto sim = Make(GetParam());
    Stimulate();
    sink.Clear();
    ASSERT_EQ(sim->RunToTime(30000), 1);
    WaitIdle();
    ASSERT_EQ(sim->RunToTime(40000), 1);
    WaitIdle();
    auto lines = sink.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Reopen"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "End"), 2);
    EXPECT_EQ(lines.front(), "Reopen");
    EXPECT_EQ(lines.back(), "End");
}

TEST_P(Modes, HardBreakEndsTheThreadAndTheSimulatorStaysQuiet) {
    auto sim = Make(GetParam());
    Stimulate();
    std::thread breaker([&] {
        // Break once the run is under way: on a loaded machine it may start
        // late, and a hard break before it would refuse the run itself.
        for (int i = 0; i < 10000 && !(BSimul::GetStatus() & Running); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(sim->HardBreak(), 1);
    });
    const int ran = sim->RunCont();
    breaker.join();
    ASSERT_EQ(ran, 1);
    WaitIdle();
    EXPECT_EQ(BSimul::GetStatus() & (Running | Terminating), 0);
    EXPECT_NE(BSimul::CheckForHardBreak(), 0);
    // Nothing runs after a hard break.
    EXPECT_EQ(sim->RunCont(), 0);
}

INSTANTIATE_TEST_SUITE_P(Threaded, Modes, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Synchronous, Modes, ::testing::Values(true));

TEST_F(ControlTest, RunCommandsRefuseBadTimes) {
    auto sim = Make(true);
    Stimulate();
    EXPECT_EQ(sim->RunPeriod(-1), 0);
    EXPECT_TRUE(LogHas("E8007 : Simulation time period is out of range."));
    ASSERT_EQ(sim->RunToTime(5000), 1);
    EXPECT_EQ(sim->RunToTime(4999), 0);
    EXPECT_TRUE(LogHas("E8008 : Simulation time period is negative."));
    EXPECT_EQ(sim->RunToTime(-5), 0);
    EXPECT_EQ(sim->RunToTime(5000), 1);  // now itself is accepted
    EXPECT_EQ(Now(), 5000);
}

TEST_F(ControlTest, RunPeriodSaturatesAtTheLastTime) {
    // now + INT64_MAX used to wrap round to a negative stop time, which
    // ended the run at once.
    auto sim = Make(true);
    ASSERT_EQ(BSimul::SetStimulator("top/clk", "0 0ns, 1 5ns", 0, 1), 1);
    ASSERT_EQ(sim->RunToTime(1000), 1);
    ASSERT_EQ(sim->RunPeriod(INT64_MAX), 1);
    EXPECT_NE(BSimul::GetStatus() & Finished, 0);
    EXPECT_EQ(Now(), 5000);
    std::string v;
    BSimul::GetCurrentSignalValue("top/clk", v);
    EXPECT_EQ(v, "1");
}

TEST_F(ControlTest, NullSinkFailsCleanly) {
    auto sim = std::make_unique<BSimul>("", "", "", "", "", "", 0, 0, 0, "", nullptr, BSimul::kNoThreadPriority, "",
                                        nullptr, 0, 100);
    EXPECT_EQ(BSimul::GetStatus(), Stopped);
    EXPECT_TRUE(LogHas("No results sink was given"));
    EXPECT_EQ(sim->RunCont(), 0);
}

TEST_F(ControlTest, FailedElaborationStopsTheSimulator) {
    design.FailInit(true);
    auto sim = Make(false);
    EXPECT_EQ(BSimul::GetStatus(), Stopped);
    EXPECT_TRUE(LogHas("E8005 : Kernel process initialization failed."));
    EXPECT_EQ(sim->RunCont(), 0);
}

TEST_F(ControlTest, SteppingNeedsProcessCode) {
    auto sim = Make(true);
    EXPECT_EQ(sim->StepInto(), 0);
    EXPECT_EQ(sim->StepOver(), 0);
    EXPECT_EQ(sim->StepOut(), 0);
    EXPECT_TRUE(LogHas("No process code can be stepped"));
}

TEST_F(ControlTest, RunningOutOfEventsLeavesFinished) {
    auto sim = Make(false);
    ASSERT_EQ(BSimul::SetStimulator("top/rst", "1 0ns, 0 22ns", 0, 1), 1);
    ASSERT_EQ(sim->RunCont(), 1);
    WaitIdle();
    EXPECT_NE(BSimul::GetStatus() & Finished, 0);
    EXPECT_EQ(Now(), 22000);
    EXPECT_TRUE(LogHas("Simulation has finished. There are no more test vectors to simulate."));
    EXPECT_EQ(BSimul::RefreshSimTimeAfterNothingLeftToDo(30000, 0), 1);
    EXPECT_EQ(BSimul::GetStatus() & Finished, 0);
    EXPECT_EQ(Now(), 30000);
}

TEST_F(ControlTest, DestroyingARunningSimulatorEndsItsThread) {
    auto sim = Make(false);
    Stimulate();
    ASSERT_EQ(sim->RunCont(), 1);
    sim.reset();
    EXPECT_EQ(BSimul::GetStatus(), 0);
}

TEST_F(ControlTest, PathsForTheExecutor) {
    struct PathCase {
        const char* block;
        const char* answer;
    } cases[] = {
        {"TEMP=x\nPath=c:/bin\n", "c:/bin"},
        {"CLASSPATH=c:/lib\n", "c:/lib"},
        {"PATH=c:/bin", nullptr},
        {"", nullptr},
    };
    for (const PathCase& c : cases) {
        BSimul sim("", "", "", "", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, c.block, nullptr, 0, 100);
        const char* got = BSimul::GetMSDOSPathsForExecutor();
        if (c.answer)
            EXPECT_STREQ(got, c.answer) << c.block;
        else
            EXPECT_EQ(got, nullptr) << c.block;
        EXPECT_STREQ(BSimul::GetMSDOSPaths(), c.block);
    }
}

}  // namespace

namespace {

class Batch : public ControlTest {};

TEST_F(Batch, RunsToTheEndIntoTheConfiguredStream) {
    testsupport::ScratchDir dir;
    std::string path = (dir / "batch.evs").string();
    KP_SetBatchResultsFile(path.c_str());
    // Nothing drives the counter: the run ends when nothing is left.
    EXPECT_EQ(KProbot("top", "", "project", "top", "", "sim", -1, nullptr, 0), 1);
    KP_SetBatchResultsFile(nullptr);
    EXPECT_STREQ(KP_GetBatchResultsFile(), "eventpipe.evs");
    // "1" follows the run command while the run goes on, so only its place
    // before "2" is fixed.
    auto texts = log.Texts();
    ASSERT_GE(texts.size(), 5u);
    std::vector<std::string> tail(texts.end() - 4, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"2", "3", "4", "1"}));
    EXPECT_NE(std::find(texts.begin(), texts.end() - 4, "1"), texts.end() - 4);
    EXPECT_NE(testsupport::ReadFile(path).find("$ENDWAVE"), std::string::npos);
    // The simulator's results file: created empty, never written.
    ASSERT_TRUE(std::filesystem::exists(dir / "SimHis.lst"));
    EXPECT_EQ(std::filesystem::file_size(dir / "SimHis.lst"), 0u);
}

TEST_F(Batch, FailedElaborationLeavesNoStream) {
    testsupport::ScratchDir dir;
    std::string path = (dir / "batch.evs").string();
    KP_SetBatchResultsFile(path.c_str());
    design.FailInit(true);
    EXPECT_EQ(KProbot("top", "", "project", "top", "", "sim", 1000, nullptr, 0), 0);
    KP_SetBatchResultsFile(nullptr);
    EXPECT_TRUE(LogHas("ELB initialization failed..."));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir / "SimHis.lst"));
}

TEST_F(Batch, AStreamThatCannotBeCreatedIsReportedAndNothingRuns) {
    testsupport::ScratchDir dir;
    std::string path = (dir / "no/such/folder/batch.evs").string();
    KP_SetBatchResultsFile(path.c_str());
    EXPECT_EQ(KProbot("top", "", "project", "top", "", "sim", 1000, nullptr, 0), 0);
    KP_SetBatchResultsFile(nullptr);
    EXPECT_TRUE(LogHas("Cannot create the results stream " + path));
    EXPECT_FALSE(LogHas("Kernel process initialization phase."));
}

}  // namespace

namespace {
// Two processes waiting on the clock with timeouts, logging each wake-up.
std::vector<std::string> g_wakes;

void Waiter(const char* name, int64_t timeout) {
    g_wakes.push_back(fmt::format("{} {}", name, kpe::CurrentTime()));
    kpe::ScalarRun on{kpe::BoundTables().infos + g_counter.clkS, 1};
    kpe::detail::WaitOnScalarsFor(timeout, &on, 1);
}
void FastWaiter() { Waiter("fast", 3000); }
void SlowWaiter() { Waiter("slow", 7000); }

// A restart keeps every process's wait records its own: the run after it
// wakes the processes as the first run did.
TEST_F(ControlTest, DynamicWaitsRunAsBeforeAfterARestart) {
    design.Process("top/fast", FastWaiter);
    design.Process("top/slow", SlowWaiter);
    auto sim = Make(true);
    Stimulate();
    g_wakes.clear();
    ASSERT_EQ(sim->RunToTime(100000), 1);
    WaitIdle();
    std::vector<std::string> first = g_wakes;
    ASSERT_GT(first.size(), 20u);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(sim->Restart(), 1);
        g_wakes.clear();
        Stimulate();
        ASSERT_EQ(sim->RunToTime(100000), 1);
        WaitIdle();
        EXPECT_EQ(g_wakes, first) << "after restart " << round + 1;
    }
}
}  // namespace

namespace {

class AdditionalInfo : public ControlTest {};

// q(1) and q(0) changed last (at 35 ns): the last-value buffer holds their
// previous values and the values of the others, which is q before 35 ns.
TEST_F(AdditionalInfo, SignalLastValueIsTheValueBeforeTheLatestEvent) {
    auto sim = Make(true);
    Stimulate();
    ASSERT_EQ(sim->RunToTime(37000), 1);
    std::string v;
    ASSERT_EQ(BSimul::GetCurrentSignalValue("top/q", v), 1);
    ASSERT_EQ(v, "0010");
    BSignalInfo info;
    ASSERT_TRUE(BSimul::GetAdditionalSignalInfo("top/q", 0, info));
    EXPECT_EQ(info.typeText.substr(0, 2), "a#");
    EXPECT_EQ(info.size, 16u);
    EXPECT_EQ(info.lastEventTime, 35000);
    EXPECT_EQ(info.event, 0);
    constexpr uint32_t kStdZero = 2, kStdOne = 3;
    ASSERT_EQ(info.lastValue.size(), 16u);
    std::vector<uint32_t> last(4), now(4);
    std::memcpy(last.data(), info.lastValue.data(), 16);
    std::memcpy(now.data(), info.value, 16);
    EXPECT_EQ(last, (std::vector<uint32_t>{kStdZero, kStdZero, kStdZero, kStdOne}));
    EXPECT_EQ(now, (std::vector<uint32_t>{kStdZero, kStdZero, kStdOne, kStdZero}));
    // A scalar that never changed: time 0.
    BSignalInfo quiet;
    ASSERT_TRUE(BSimul::GetAdditionalSignalInfo("top/q(3)", 0, quiet));
    EXPECT_EQ(quiet.lastEventTime, 0);
    EXPECT_EQ(quiet.size, 4u);
    EXPECT_FALSE(BSimul::GetAdditionalSignalInfo("top/nothing", 0, quiet));
}

TEST_F(AdditionalInfo, VariableTypeTextAndValue) {
    const uint32_t integer = design.Integer("integer", -100, 100);
    design.Variable("top/n", integer, {42});
    auto sim = Make(true);
    BSignalInfo info;
    ASSERT_TRUE(BSimul::GetAdditionalVariableInfo("top/n", 0, info, false));
    EXPECT_EQ(info.typeText, "i#7#integerrict-100 100 ");
    EXPECT_EQ(info.size, 4u);
    ASSERT_NE(info.value, nullptr);
    EXPECT_EQ(*static_cast<const uint32_t*>(info.value), 42u);
    EXPECT_FALSE(info.accessNull);
    EXPECT_FALSE(BSimul::GetAdditionalVariableInfo("top/nothing", 0, info, false));
}

}  // namespace
