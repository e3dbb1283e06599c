#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/journal.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
std::vector<std::string> g_cycleLog;
// Scalar indexes returned by AddSignal. A test must set the ones its bodies use before it runs the
// model.
uint32_t g_sA, g_sB, g_cycleX;

void CycleLog(const std::string& s) {
    g_cycleLog.push_back(s + "@" + std::to_string(engine.clock.now) + "." + std::to_string(engine.clock.delta));
}

// Named bodies that log their runs.
void Body0() { CycleLog("p0"); }
void Body1() { CycleLog("p1"); }
void Body2() { CycleLog("p2"); }

class Cycle : public ::testing::Test {
protected:
    void SetUp() override { g_cycleLog.clear(); }
    void TearDown() override {
        // The CaptureOutput is a local of the test body and is already destroyed here, so the
        // engine must drop its pointer before anything else happens.
        engine.neighbours.output = nullptr;
        ReleaseModel();
    }
};
}  // namespace

// Row 0 is the fallback: adding bit 0x1, 0x4, 0x8, 0x10 or 0x200000 to 0x172200 moves the choice
// from row 1 to row 0. Other added bits lead to a different specialised row, as 0x40 does with row
// 5.
TEST(VariantChoice, RowsByMask) {
    struct Case {
        uint32_t mask;
        int row;
    } cases[] = {
        {0x172200, 1}, {0x172202, 9}, {0x972240, 6}, {0x972640, 8}, {0x172201, 0}, {0x172204, 0},
        {0x172208, 0}, {0x172210, 0}, {0x372200, 0}, {0x176A00, 1}, {0x172240, 5}, {0x172600, 3},
    };
    for (auto c : cases) EXPECT_EQ(detail::ChosenVariantRow(c.mask), c.row) << std::hex << c.mask;
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    KP_ChooseCycleVariant(0x172200);
    auto e = sink.Entries();
    ASSERT_EQ(e.size(), 1u);
    // The journal shows the mask of the chosen row, not the requested one. 0x172200 picks row 1,
    // whose mask 0x176A00 contains the requested bits and more.
    EXPECT_EQ(e[0].text, "Chosen kernel: 00176a00");
    EXPECT_EQ(e[0].level, 7);
    EXPECT_EQ(e[0].source, "KERNEL");
}

// The initialisation pass runs every process once before time advances,
// the postponed ones after all others (VHDL's initialisation), each group
// in index order.
TEST_F(Cycle, FirstRunRunsEveryProcessPostponedOnesLast) {
    ModelBuilder b;
    b.AddProcess("p0", Body0);
    b.AddProcess("p1", Body1, 0, /*postponed=*/true);
    b.AddProcess("p2", Body2);
    b.Build();
    CaptureOutput out;
    engine.neighbours.output = &out;
    RunTo(kNoTime);
    EXPECT_EQ(g_cycleLog, (std::vector<std::string>{"p0@0.0", "p2@0.0", "p1@0.0"}));
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"L Simulation has finished. There are no more test vectors to simulate."}));
    // Compared for equality, not masked: a run that ends for lack of work must not carry the
    // Stopped bit as well.
    EXPECT_EQ(engine.run.runStatus, uint32_t(status::Finished));
}

TEST_F(Cycle, StepDuringInitialisationRunsOneProcessPerRun) {
    ModelBuilder b;
    b.AddProcess("p0", Body0);
    b.AddProcess("p1", Body1);
    b.Build();
    // With this command word a call of KP_RunSimulation returns after one process, so the
    // two-process initialisation takes two calls.
    engine.run.commandWord = 0x45;
    KP_RunSimulation();
    EXPECT_EQ(g_cycleLog.size(), 1u);
    EXPECT_TRUE(engine.run.firstRun);
    // The current process is the one to run next: after p0 has run, index 1 waits at the head and
    // the initialisation is still open.
    EXPECT_EQ(KP_GetCurrentProcessIndex(), 1);
    KP_RunSimulation();
    EXPECT_EQ(g_cycleLog.size(), 2u);
    EXPECT_FALSE(KP_IsAnyProcessReady());
    EXPECT_EQ(KP_GetCurrentProcessList(), nullptr);
}

// With no work at all, time still advances to the stop time. 100000 ps is shown as 100 ns, and the
// stop message comes before the finished message.
TEST_F(Cycle, NothingLeftWithStopTime) {
    ModelBuilder b;
    b.Build();
    CaptureOutput out;
    engine.neighbours.output = &out;
    RunTo(100000);
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"T 100000", "L stopped at time: 100 ns",
                                        "L Simulation has finished. There are no more test vectors to simulate."}));
    EXPECT_EQ(engine.clock.now, 100000);
}

namespace {
// At 0: sB <= 1 after 2000 (heap), wait for 1500.  At 1500: sA <= 1 after
// 500 (wheel, due at 2000 too), wait for 500.  At 2000: wheel, heap, then
// the timed wait.
void OrderBody() {
    // The body starts from its top at every activation, so this word tells it which step is due.
    // The process must be added with a data area of at least one word.
    uint32_t* st = static_cast<uint32_t*>(detail::CurrentDataArea());
    CycleLog("order");
    if (st[0] == 0) {
        KP_TransportByProcess(engine.tables.infos + g_sB, 1, 2000);
        detail::WaitForDelay(1500);
    } else if (st[0] == 1) {
        KP_TransportByProcess(engine.tables.infos + g_sA, 1, 500);
        detail::WaitForDelay(500);
    } else {
        detail::WaitForever();
    }
    // The wait calls return to the body after registering the wait, so this line is reached in
    // every step and the next activation takes the next branch.
    ++st[0];
}
}  // namespace

TEST_F(Cycle, WheelThenHeapThenTimedWaitsAndOneRunPerCycle) {
    ModelBuilder b;
    g_sA = b.AddSignal("sA", 0);
    g_sB = b.AddSignal("sB", 0);
    b.Trace(g_sA);
    b.Trace(g_sB);
    uint32_t p = b.AddProcess("order", OrderBody, 1);
    uint32_t q = b.AddProcess("p1", Body1);
    // The body names only the signal when it assigns, so a driver owned by this process must exist
    // for each signal it drives.
    b.AddDriver(g_sA, int32_t(p));
    b.AddDriver(g_sB, int32_t(p));
    b.Sensitive(g_sA, q);
    b.Sensitive(g_sB, q);
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(kNoTime);
    // Both changes fall due at 2000: sB from 0 + 2000 and sA from 1500 + 500. sB was queued first,
    // yet sA is reported first because the wheel is emptied before the heap.
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"T 1500", "T 2000", "C 2000 sA 1", "C 2000 sB 1",
                                        "L Simulation has finished. There are no more test vectors to simulate."}));
    // p1 was woken by both signals and ran once, after the timed-out process.
    EXPECT_EQ(g_cycleLog, (std::vector<std::string>{"order@0.0", "p1@0.0", "order@1500.0", "order@2000.0", "p1@2000.0"}));
}

namespace {
// Inverts x with zero delay. As the process is also sensitive to x, each change wakes it again and
// time would never advance.
void Oscillator() {
    KP_InertialByProcess(engine.tables.infos + g_cycleX,
                         int32_t(engine.tables.curValues[engine.tables.infos[g_cycleX].valueIndex] ^ 1), 0);
}
}  // namespace

TEST_F(Cycle, DeltaLimitStopsTheRun) {
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    ModelBuilder b;
    g_cycleX = b.AddSignal("x", 0);
    uint32_t p = b.AddProcess("osc", Oscillator);
    b.AddDriver(g_cycleX, int32_t(p));
    b.Sensitive(g_cycleX, p);
    b.Build(/*deltaLimit=*/5);
    CaptureOutput out;
    engine.neighbours.output = &out;
    RunTo(kNoTime);
    EXPECT_EQ(engine.clock.delta, 5u);
    // The limit of 5 ends the run when the delta count reaches 5, before that delta is reported,
    // so the last delta line is D 4.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"D 1", "D 2", "D 3", "D 4", "L stopped at time: 0 ps"}));
    EXPECT_EQ(engine.run.runStatus & status::Stopped, uint32_t(status::Stopped));
    bool overflow = false;
    // Other messages may be in the journal too, so the test searches for this one instead of
    // expecting a fixed number of entries.
    for (auto& e : sink.Entries())
        overflow |= e.level == 9 && e.text ==
                                        "Delta count overflow - stopped. Try to increase the iterations limit in "
                                        "simulator preferences.";
    EXPECT_TRUE(overflow);
}

namespace {
// A postponed process that, when run at a time step's end, schedules a
// zero-delay transaction: one more delta follows at the same time.
void Trigger() {
    uint32_t* st = static_cast<uint32_t*>(detail::CurrentDataArea());
    // Only the first run schedules sA := 1, due at time 10; that event is what wakes the postponed
    // process.
    if (st[0]++ == 0) {
        KP_TransportByProcess(engine.tables.infos + g_sA, 1, 10);
        detail::WaitForever();
        return;
    }
}
void Postponed() {
    CycleLog("post");
    // The time test keeps the initialisation run at 0 from assigning, and the value test allows
    // the assignment only while sB is still 0.
    if (engine.clock.now == 10 && engine.tables.curValues[engine.tables.infos[g_sB].valueIndex] == 0)
        KP_TransportByProcess(engine.tables.infos + g_sB, 1, 0);
}
}  // namespace

TEST_F(Cycle, PostponedRunsAtTheEndOfTheTimeStep) {
    ModelBuilder b;
    g_sA = b.AddSignal("sA", 0);
    g_sB = b.AddSignal("sB", 0);
    b.Trace(g_sB);
    uint32_t t = b.AddProcess("trigger", Trigger, 1);
    uint32_t pp = b.AddProcess("post", Postponed, 0, /*postponed=*/true);
    b.AddDriver(g_sA, int32_t(t));
    b.AddDriver(g_sB, int32_t(pp));
    // Sensitive to sA but not to sB, so the extra delta that its own assignment causes does not
    // run it again.
    b.Sensitive(g_sA, pp);
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(kNoTime);
    // Initialisation runs it once; at 10 it runs after the delta, then its
    // transaction at 10 makes a further delta.
    EXPECT_EQ(g_cycleLog, (std::vector<std::string>{"post@0.0", "post@10.0"}));
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"T 10", "D 1", "C 10 sB 1",
                                        "L Simulation has finished. There are no more test vectors to simulate."}));
}

namespace {
// Inverts x after 5000 ps. Woken by its own change, it gives changes at 5000, 10000, 15000 and so
// on, with one transaction pending at a time.
void Ticker() {
    KP_TransportByProcess(engine.tables.infos + g_cycleX,
                          int32_t(engine.tables.curValues[engine.tables.infos[g_cycleX].valueIndex] ^ 1), 5000);
}
}  // namespace

TEST_F(Cycle, StopTimeHandlesItsDeltasAndLeavesLaterWork) {
    ModelBuilder b;
    g_cycleX = b.AddSignal("x", 0);
    b.Trace(g_cycleX);
    uint32_t p = b.AddProcess("tick", Ticker);
    b.AddDriver(g_cycleX, int32_t(p));
    b.Sensitive(g_cycleX, p);
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    // The change due exactly at the stop time still takes effect, and the process it wakes runs
    // and queues the next one before the run stops.
    RunTo(10000);
    // Stopping at the stop time the run is already at reports no second
    // time advance.
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"T 5000", "C 5000 x 1", "T 10000", "C 10000 x 0", "L stopped at time: 10 ns"}));
    EXPECT_EQ(engine.queues.heapCount, 1);  // the change at 15 ns waits
    out.lines.clear();
    // Continues the same model from 10000. Nothing is due up to 12000, so only the time advance
    // and the stop are reported.
    RunTo(12000);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"T 12000", "L stopped at time: 12 ns"}));
    EXPECT_EQ(engine.clock.now, 12000);
}

namespace {
void Guarded() { CycleLog("guard"); }
void Plain() { CycleLog("plain"); }
void Kick() {
    uint32_t* st = static_cast<uint32_t*>(detail::CurrentDataArea());
    if (st[0]++ == 0) KP_TransportByProcess(engine.tables.infos + g_cycleX, 1, 3);
    detail::WaitForever();
}
}  // namespace

TEST_F(Cycle, GuardProcessRunsBeforeTheRunList) {
    ModelBuilder b;
    g_cycleX = b.AddSignal("x", 0);
    uint32_t plain = b.AddProcess("plain", Plain);
    uint32_t guard = b.AddProcess("guard", Guarded, 0, false, /*guard=*/true);
    uint32_t kick = b.AddProcess("kick", Kick, 1);
    b.AddDriver(g_cycleX, int32_t(kick));
    b.Sensitive(g_cycleX, plain);
    b.Sensitive(g_cycleX, guard);
    b.Build();
    RunTo(kNoTime);
    // At time 0 the guard process has no precedence and runs in index order, after plain. When x
    // changes at 3 it comes first. The kick process does not log, so it is absent here.
    EXPECT_EQ(g_cycleLog, (std::vector<std::string>{"plain@0.0", "guard@0.0", "guard@3.0", "plain@3.0"}));
}

namespace {
// Reports failure through the process status; the engine acts on it once the body has returned.
void Failing() {
    CycleLog("fail");
    engine.process.status = pstatus::ErrorStop;
}
}  // namespace

TEST_F(Cycle, ErrorStopKeepsTheProcessAtTheHead) {
    ModelBuilder b;
    b.AddProcess("p0", Body0);
    b.AddProcess("bad", Failing);
    b.Build();
    CaptureOutput out;
    engine.neighbours.output = &out;
    RunTo(kNoTime);
    EXPECT_EQ(engine.run.runStatus & status::Stopped, uint32_t(status::Stopped));
    // The failing process stays current instead of being taken off the list, and firstRun stays
    // set because the initialisation did not complete.
    EXPECT_EQ(KP_GetCurrentProcessIndex(), 1);
    EXPECT_TRUE(engine.run.firstRun);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"L stopped at time: 0 ps"}));
}

TEST_F(Cycle, CompiledCodeProcessStopsWithAnError) {
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    ModelBuilder b;
    // This process has no C++ body to call, so the run stops when the initialisation reaches it.
    b.AddCodeProcess("code");
    b.Build();
    RunTo(kNoTime);
    EXPECT_EQ(engine.run.runStatus & status::Stopped, uint32_t(status::Stopped));
}

TEST_F(Cycle, StepCommandReportsTheNextStepTime) {
    ModelBuilder b;
    g_cycleX = b.AddSignal("x", 0);
    uint32_t p = b.AddProcess("tick", Ticker);
    b.AddDriver(g_cycleX, int32_t(p));
    b.Sensitive(g_cycleX, p);
    b.Build();
    CaptureOutput out;
    engine.neighbours.output = &out;
    engine.run.commandWord = 0x45;
    engine.clock.stopTime = kNoTime;
    KP_RunSimulation();  // the initial run of the one process
    // The initial run queues a change of x at 5000 ps, which is the next time with work and is
    // shown as 5 ns.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"L Next step will advance time to 5 ns"}));
}

// Times are in picoseconds, and the largest unit that divides the time evenly is used. 120 s
// becomes "2 min", but 90 s stays "90 sec" since it is not a whole number of minutes.
TEST(Messages, FormatTimeExact) {
    struct Case {
        int64_t t;
        const char* text;
    } cases[] = {{0, "0 ps"},
                 {1500, "1500 ps"},
                 {2000, "2 ns"},
                 {3000000, "3 us"},
                 {1000000000, "1 ms"},
                 {5000000000000, "5 sec"},
                 {120000000000000, "2 min"},
                 {7200000000000000, "2 hr"},
                 {90000000000000, "90 sec"}};
    for (auto c : cases) EXPECT_EQ(KP_FormatTimeExact(c.t), c.text);
}

namespace {
void Kick2() {
    uint32_t* st = static_cast<uint32_t*>(detail::CurrentDataArea());
    if (st[0]++ == 0) KP_TransportByProcess(engine.tables.infos + g_cycleX, 1, 3);
    detail::WaitForever();
}
void RingWaiter0() {
    uint32_t* st = static_cast<uint32_t*>(detail::CurrentDataArea());
    // The first run, during initialisation, only enters the wait and is not logged, so a "w0"
    // entry means a wake-up by x.
    if (st[0]++) CycleLog("w0");
    ScalarRun on{engine.tables.infos + g_cycleX, 1};
    detail::WaitOnScalars(&on, 1);
}
void RingWaiter1() {
    uint32_t* st = static_cast<uint32_t*>(detail::CurrentDataArea());
    if (st[0]++) CycleLog("w1");
    ScalarRun on{engine.tables.infos + g_cycleX, 1};
    detail::WaitOnScalars(&on, 1);
}
}  // namespace

// Activation pushes at the head of RunList: processes of a static
// sensitivity list, then those of the wait ring, run in reverse order.
TEST_F(Cycle, ActivatedProcessesRunInReverseOfTheirListOrder) {
    ModelBuilder b;
    g_cycleX = b.AddSignal("x", 0);
    uint32_t p0 = b.AddProcess("p0", Body0);
    uint32_t p1 = b.AddProcess("p1", Body1);
    uint32_t p2 = b.AddProcess("p2", Body2);
    b.AddProcess("w0", RingWaiter0, 1);
    b.AddProcess("w1", RingWaiter1, 1);
    uint32_t kick = b.AddProcess("kick", Kick2, 1);
    b.AddDriver(g_cycleX, int32_t(kick));
    b.Sensitive(g_cycleX, p0);
    b.Sensitive(g_cycleX, p1);
    b.Sensitive(g_cycleX, p2);
    b.Build();
    RunTo(kNoTime);
    // The static list p0, p1, p2 is pushed first and leaves p2, p1, p0. The waiters w0 and w1 then
    // go in front of it, which gives w1, w0, p2, p1, p0.
    EXPECT_EQ(g_cycleLog, (std::vector<std::string>{"p0@0.0", "p1@0.0", "p2@0.0", "w1@3.0", "w0@3.0", "p2@3.0", "p1@3.0",
                                               "p0@3.0"}));
}

#if defined(__x86_64__) || defined(__i386__)
TEST_F(Cycle, RunStartsWithTheFloatingPointControlWord) {
    uint16_t other = 0x0F7F;  // round toward zero
    // Loads a different control word first, so the check below passes only if the run itself sets
    // the word.
    __asm__ volatile("fldcw %0" : : "m"(other));
    ModelBuilder b;
    b.Build();
    RunTo(kNoTime);
    uint16_t cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    EXPECT_EQ(cw & ~0x0040, 0x033F);  // bit 6 is reserved and reads as 1
    uint16_t normal = 0x037F;
    // Puts back the usual x87 default, so later tests in this process do not depend on the word
    // left here.
    __asm__ volatile("fldcw %0" : : "m"(normal));
}
#endif

namespace {
// Waits 5 ps, then for the longest time there is (TIME'HIGH).
void WaitsTimeHigh() {
    uint32_t* st = static_cast<uint32_t*>(detail::CurrentDataArea());
    CycleLog("h");
    if (st[0]++ == 0)
        detail::WaitForDelay(5);
    else
        detail::WaitForDelay(INT64_MAX);
}
// Started at time 7, the timeout would be 7 + INT64_MAX - 2, which is 5 past the largest int64_t.
// Started at 0 it would still fit.
void WaitsOnXForTimeHigh() {
    CycleLog("hx");
    ScalarRun on{engine.tables.infos + g_cycleX, 1};
    detail::WaitOnScalarsFor(INT64_MAX - 2, &on, 1);
}
}  // namespace

// A timeout beyond the last representable time never comes: time does not
// wrap round to a negative value and the run finishes.
TEST_F(Cycle, TimeoutBeyondTheLastTimeNeverComes) {
    for (int form = 0; form < 2; ++form) {
        g_cycleLog.clear();
        ModelBuilder b;
        g_cycleX = b.AddSignal("x", 0);
        b.AddProcess("p", form == 0 ? WaitsTimeHigh : Body0, 1);
        if (form == 1) b.AddProcess("q", WaitsOnXForTimeHigh);
        b.Build();
        CaptureOutput out;
        engine.neighbours.output = &out;
        if (form == 1) engine.clock.now = 7;  // the wait starts after time 0
        RunTo(kNoTime);
        EXPECT_GE(engine.clock.now, form == 0 ? 5 : 7) << form;
        EXPECT_NE(engine.run.runStatus & status::Finished, 0u) << form;
        // Two entries in either form: the body's runs at 0 and 5 in the first, and one initial run
        // of each of the two processes in the second. A wrapped timeout would add a further entry.
        EXPECT_EQ(g_cycleLog.size(), 2u) << form;
        engine.neighbours.output = nullptr;
        // Each pass builds its own model, so it is released here, after the output that lives only
        // for this pass is detached.
        ReleaseModel();
    }
}

namespace {
// Assigns sA := 1 once, through a delta commit or as an inertial assignment
// after 0 fs: the same run either way.
bool g_byCommit = false;
// Runs between process activations, so it names the driver's owner itself. The fixed 0 requires
// the assigning process to be the first one added.
void CommitOne() {
    const ModelTables& t = engine.tables;
    KP_CommitDriverValue(t.drivers + KP_GetProcessDriver(t.infos + g_sA, 0), 1);
}
void AssignOnce() {
    uint32_t* st = static_cast<uint32_t*>(detail::CurrentDataArea());
    CycleLog("assign");
    if (st[0]++ == 0) {
        if (g_byCommit)
            KP_RequestDeltaCommit(&CommitOne);
        else
            KP_InertialByProcess(engine.tables.infos + g_sA, 1, 0);
    }
    detail::WaitForever();
}
}  // namespace

// A delta commit is due in the next delta even with nothing queued, and
// what it applies is a due transaction's update: the trace, the event, the
// readers woken in that delta.
TEST_F(Cycle, DeltaCommitIsTheNextDeltasUpdate) {
    std::vector<std::string> lines[2], logs[2];
    // Pass 0 uses the inertial assignment and serves as the reference; pass 1 uses the commit and
    // must give the same lines and log.
    for (int commit = 0; commit < 2; ++commit) {
        g_cycleLog.clear();
        g_byCommit = commit == 1;
        ModelBuilder b;
        g_sA = b.AddSignal("sA", 0);
        b.Trace(g_sA);
        const uint32_t p = b.AddProcess("assign", AssignOnce, 1);
        const uint32_t q = b.AddProcess("p1", Body1);
        b.AddDriver(g_sA, int32_t(p));
        b.Sensitive(g_sA, q);
        b.Build();
        CaptureOutput out(&b);
        engine.neighbours.output = &out;
        RunTo(kNoTime);
        lines[commit] = out.lines;
        logs[commit] = g_cycleLog;
        const ModelTables& t = engine.tables;
        EXPECT_EQ(t.curValues[t.infos[g_sA].valueIndex], 1u);
        EXPECT_EQ(t.lastEvent[t.infos[g_sA].valueIndex], 0);
        EXPECT_EQ(t.drivers[KP_GetProcessDriver(t.infos + g_sA, p)].curLo, 1u);
        // The request is used up when it is applied; if it stayed set, it would be due again in
        // the following delta.
        EXPECT_EQ(engine.updates.commit, nullptr);
        engine.neighbours.output = nullptr;
        ReleaseModel();
    }
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(logs[1], (std::vector<std::string>{"assign@0.0", "p1@0.0", "p1@0.1"}));
}

TEST_F(Cycle, ResettingTheQueuesDropsAPendingDeltaCommit) {
    ModelBuilder b;
    b.Build();
    // The function serves only as a non-null pointer here. It must not be run, because this empty
    // model has no signal or driver for it to use.
    KP_RequestDeltaCommit(&CommitOne);
    KP_ResetSimulationQueues();
    EXPECT_EQ(engine.updates.commit, nullptr);
}
