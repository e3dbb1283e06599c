// Signal update, resolution, conversion, implicit signals and the faults of
// the cycle that the random and ghdl checks do not pin down one by one.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "code/ondemand.h"
#include "journal/journal.h"
#include "kernel/managers.h"
#include "signals/conversion.h"
#include "kernel/stimulatorelements.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
std::vector<std::string> g_log;
uint32_t g_x, g_y;

void Log(const std::string& s) {
    g_log.push_back(s + "@" + std::to_string(engine.clock.now) + "." + std::to_string(engine.clock.delta));
}
uint32_t* State() { return static_cast<uint32_t*>(detail::CurrentDataArea()); }
KP_Info* Info(uint32_t s) { return engine.tables.infos + s; }
uint32_t Value(uint32_t s) { return engine.tables.curValues[Info(s)->valueIndex]; }
uint32_t Slot(uint32_t s) { return Info(s)->valueIndex; }

class Update : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    void TearDown() override {
        engine.neighbours.output = nullptr;
        ReleaseModel();
    }
    journal::CaptureSink sink_;
    journal::ScopedSink scoped_{&sink_};
    bool Logged(const std::string& text) const {
        for (const auto& t : sink_.Texts())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
};
}  // namespace

// ---------------------------------------------------------------------------
// The cycle
// ---------------------------------------------------------------------------
namespace {
// At 10 ps it sets its driver of x at once (KP_SetDriverNow), which wakes
// the process waiting for x while this one runs.
void SetsAtOnce() {
    uint32_t& st = *State();
    Log("setter");
    if (st++ == 0) {
        detail::WaitForDelay(10);
        return;
    }
    KP_SetDriverNow(OwnDriver(g_x), 1);
    detail::WaitForever();
}
void Woken() { Log("woken"); }
}  // namespace

// A process woken by an immediate update during another process's run is
// pushed in front of that process; it must still run (it was dropped, and
// stayed marked as listed for ever).
TEST_F(Update, ProcessWokenDuringAnotherProcessRuns) {
    ModelBuilder b;
    g_x = b.AddSignal("x", 0);
    uint32_t setter = b.AddProcess("setter", SetsAtOnce, 1);
    uint32_t woken = b.AddProcess("woken", Woken);
    b.AddDriver(g_x, int32_t(setter));
    b.Sensitive(g_x, woken);
    b.Build();
    RunTo(kNoTime);
    EXPECT_EQ(g_log, (std::vector<std::string>{"setter@0.0", "woken@0.0", "setter@10.0", "woken@10.0"}));
    EXPECT_EQ(engine.tables.processes[woken].flags & kproc::Listed, 0u);
}

namespace {
// At 0: x <= -1 through process code (high word 0), with x already -1
// (its driver's high word sign-extended).  Then a built-in inertial -1
// after 10 ps and a process-code inertial -1 after 20 ps.
void MinusOne() {
    uint32_t& st = *State();
    if (st++ == 0) {
        WaveElement same{0, 0, 0xFFFFFFFFu, 0};
        KP_ScheduleInertialWaveform(OwnDriver(g_x), 1, &same);
        KP_InertialOnDriver(OwnDriver(g_y), -1, 10);
        WaveElement later{20, 0, 0xFFFFFFFFu, 0};
        KP_ScheduleInertialWaveform(OwnDriver(g_y), 1, &later);
    }
    detail::WaitForever();
}
}  // namespace

// The value of a 4-byte scalar is its low word, whichever service left
// what in the high word: x <= -1 on x = -1 is no event, and a pending -1
// is kept by a later inertial -1 (the change stays at 10, not 20).
TEST_F(Update, FourByteValuesOfBothServicesCompareAlike) {
    ModelBuilder b;
    g_x = b.AddSignal("x", -1);
    g_y = b.AddSignal("y", 0);
    b.Trace(g_x);
    b.Trace(g_y);
    uint32_t p = b.AddProcess("p", MinusOne, 1);
    b.AddDriver(g_x, int32_t(p));
    b.AddDriver(g_y, int32_t(p));
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(kNoTime);
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"T 10", "C 10 y -1",
                                        "L Simulation has finished. There are no more test vectors to simulate."}));
}

namespace {
void Toggles() {
    uint32_t& st = *State();
    if (st++ < 2) KP_TransportOnDriver(OwnDriver(g_x), int32_t(st), 5);
    detail::WaitForDelay(5);
}
}  // namespace

// The fast path of a one-word scalar writes its last-active time
// ('LAST_ACTIVE and 'ACTIVE read it) as well as its last-event time.
TEST_F(Update, FastPathWritesTheLastActiveTime) {
    ModelBuilder b;
    g_x = b.AddSignal("x", 0);
    uint32_t p = b.AddProcess("p", Toggles, 1);
    b.AddDriver(g_x, int32_t(p));
    b.Build();
    RunTo(7);
    EXPECT_EQ(Value(g_x), 1u);
    EXPECT_EQ(engine.tables.lastEvent[Slot(g_x)], 5);
    EXPECT_EQ(engine.tables.lastActive[Slot(g_x)], 5);
}

namespace {
// Waits on x for 50 ps; woken by x at 20 ps, it waits on y, which never
// changes.
void WaitsThenWaitsOnY() {
    uint32_t& st = *State();
    if (st++ == 0) {
        ScalarRun on{Info(g_x), 1};
        detail::WaitOnScalarsFor(50, &on, 1);
        return;
    }
    ScalarRun on{Info(g_y), 1};
    detail::WaitOnScalars(&on, 1);
}
void SetsXAt20() {
    if ((*State())++ == 0) KP_TransportOnDriver(OwnDriver(g_x), 1, 20);
    detail::WaitForever();
}
}  // namespace

// A timed wait cancelled by the next wait no longer holds the next
// wake-up time: the run ends at 20 ps, not with a time advance to 50 ps.
TEST_F(Update, CancelledTimeoutLeavesNoStaleWakeUp) {
    ModelBuilder b;
    g_x = b.AddSignal("x", 0);
    g_y = b.AddSignal("y", 0);
    b.AddProcess("waiter", WaitsThenWaitsOnY, 1);
    uint32_t setter = b.AddProcess("setter", SetsXAt20, 1);
    b.AddDriver(g_x, int32_t(setter));
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(kNoTime);
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "T 20", "L Simulation has finished. There are no more test vectors to simulate."}));
    EXPECT_EQ(engine.clock.now, 20);
}

namespace {
void SetsXAt1100() {
    if ((*State())++ == 0) KP_TransportOnDriver(OwnDriver(g_x), 1, 1100);
    detail::WaitForever();
}
}  // namespace

// A stop time before the current time does not move time backwards (which
// made the wheel give a transaction due at 1100 ps at 76 ps); stopping at
// the current time reports no second time advance.
TEST_F(Update, StopTimeIsNeverBeforeNow) {
    ModelBuilder b;
    g_x = b.AddSignal("x", 0);
    b.Trace(g_x);
    uint32_t p = b.AddProcess("p", SetsXAt1100, 1);
    b.AddDriver(g_x, int32_t(p));
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(100);
    RunTo(50);
    EXPECT_EQ(engine.clock.now, 100);
    RunTo(1100);
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"T 100", "L stopped at time: 100 ps", "L stopped at time: 100 ps", "T 1100",
                                        "C 1100 x 1", "L stopped at time: 1100 ps",
                                        "L Simulation has finished. There are no more test vectors to simulate."}));
}

// The entry-stack cell through which built-in processes' transactions get
// their source position belongs to the engine's start of a model.
TEST_F(Update, StartingAModelGivesTheEntryStackCell) {
    ReleaseModel();
    engine.tables.model = ArenaNew<KP_MemoryStructure>();
    engine.run.elaborationFlag = false;
    StartModel();
    EXPECT_NE(engine.builtin.returnCell, 0u);
    EXPECT_TRUE(ModelArena().Contains(Ptr<void>(engine.builtin.returnCell)));
    engine.tables.model = nullptr;
}

// KP_AppendTransaction on a driver without a pending transaction fills the
// inline slot: the value arrives at its time, with no change reported at
// the next delta.
TEST_F(Update, AppendTransactionToADriverWithNothingPending) {
    ModelBuilder b;
    g_x = b.AddSignal("x", 0);
    b.Trace(g_x);
    b.AddDriver(g_x, -1);
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    KP_AppendTransaction(engine.tables.drivers, 5, 7, 0, 0, kNoSource);
    KP_AppendTransaction(engine.tables.drivers, 9, 8, 0, 0, kNoSource);
    RunTo(kNoTime);
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"T 5", "C 5 x 7", "T 9", "C 9 x 8",
                                        "L Simulation has finished. There are no more test vectors to simulate."}));
}

// ---------------------------------------------------------------------------
// Implicit signals
// ---------------------------------------------------------------------------
namespace {
void SetsXAt5() {
    if ((*State())++ == 0) KP_TransportOnDriver(OwnDriver(g_x), 1, 5);
    detail::WaitForever();
}
}  // namespace

// The zero-delay transactions of implicit signals wait for the general
// variant's post-cycle step: a design with implicit signals runs the
// general variant, so x'STABLE(0) comes back to TRUE.
TEST_F(Update, ImplicitSignalsRunTheGeneralVariant) {
    ModelBuilder b;
    g_x = b.AddSignal("x", 0);
    const uint32_t stable = b.AddImplicit("x_stable", g_x, implicitkind::Stable, 0);
    uint32_t p = b.AddProcess("p", SetsXAt5, 1);
    b.AddDriver(g_x, int32_t(p));
    b.Build();
    EXPECT_NE(engine.run.featureMask & feature::ImplicitSignals, 0u);
    RunTo(kNoTime);
    EXPECT_TRUE(Logged("Chosen kernel: 07ffffff"));
    EXPECT_EQ(Value(stable), 1u);
    EXPECT_EQ(engine.tables.lastEvent[Slot(stable)], 5);
}

namespace {
void EventsAt1And3() {
    uint32_t& st = *State();
    if (st < 2) {
        ++st;
        KP_TransportOnDriver(OwnDriver(g_x), int32_t(st), st == 1 ? 1000 : 2000);
    }
    detail::WaitForDelay(st == 1 ? 1000 : 2000);
}
}  // namespace

// S'STABLE(T) is FALSE at an event that comes exactly T after the one
// before, when its pending TRUE falls due in the same cycle (ghdl 2.0
// shows TRUE there, against its own S'LAST_EVENT of 0).
TEST_F(Update, StableIsFalseAtAnEventExactlyTAfterTheLast) {
    ModelBuilder b;
    g_x = b.AddSignal("x", 0);
    const uint32_t stable = b.AddImplicit("x_stable2", g_x, implicitkind::Stable, 2000);
    uint32_t p = b.AddProcess("p", EventsAt1And3, 1);
    b.AddDriver(g_x, int32_t(p));
    b.Build();
    RunTo(3000);
    EXPECT_EQ(Value(g_x), 2u);
    EXPECT_EQ(Value(stable), 0u);
    RunTo(4999);
    EXPECT_EQ(Value(stable), 0u);
    RunTo(5000);
    EXPECT_EQ(Value(stable), 1u);
}

namespace {
uint32_t g_delayed;
// x: 1 at 5 ps delta 1, 2 at delta 2.
void TwoDeltas() {
    uint32_t& st = *State();
    if (st == 0) {
        ++st;
        detail::WaitForDelay(5);
    } else if (st++ < 3) {
        KP_TransportOnDriver(OwnDriver(g_x), int32_t(st - 1), 0);
        detail::WaitForDelay(0);
    } else {
        detail::WaitForever();
    }
}
void ReadsDelayed() { Log("reader " + std::to_string(Value(g_delayed))); }
}  // namespace

// x'DELAYED(0 ns) follows x one delta later; when x has events in two
// deltas in a row, the earlier value takes effect at once as the next is
// scheduled, and the readers of x'DELAYED wake for it as for any change.
TEST_F(Update, DelayedZeroWakesItsReadersForEachValue) {
    ModelBuilder b;
    g_x = b.AddSignal("x", 0);
    g_delayed = b.AddImplicit("x_delayed", g_x, implicitkind::Delayed, 0);
    uint32_t p = b.AddProcess("p", TwoDeltas, 1);
    uint32_t r = b.AddProcess("r", ReadsDelayed);
    b.AddDriver(g_x, int32_t(p));
    b.Sensitive(g_delayed, r);
    b.Build();
    RunTo(kNoTime);
    EXPECT_EQ(g_log, (std::vector<std::string>{"reader 0@0.0", "reader 1@5.2", "reader 2@5.3"}));
}

// ---------------------------------------------------------------------------
// Apply steps, value sharing, hierarchy order
// ---------------------------------------------------------------------------
namespace {
void RepeatsAt5() {
    if ((*State())++ == 0) {
        WaveElement same{5, 0, 4, 0};
        KP_ScheduleTransportWaveform(OwnDriver(g_x), 1, &same);
    }
    detail::WaitForever();
}
}  // namespace

// A transaction that repeats the value (its driver keeps such ones, here
// for x'QUIET) makes x active only: flag word 1, last-active time set, no
// last-event time and no report.
TEST_F(Update, TransactionWithoutEventMarksActivityOnly) {
    ModelBuilder b;
    g_x = b.AddSignal("x", 4);
    b.Trace(g_x);
    const uint32_t quiet = b.AddImplicit("x_quiet", g_x, implicitkind::Quiet, 3);
    uint32_t p = b.AddProcess("p", RepeatsAt5, 1);
    b.AddDriver(g_x, int32_t(p));
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(5);
    EXPECT_EQ(engine.tables.lastActive[Slot(g_x)], 5);
    EXPECT_EQ(engine.tables.lastEvent[Slot(g_x)], kNoTime);
    EXPECT_EQ(Value(quiet), 0u);
    RunTo(8);
    EXPECT_EQ(Value(quiet), 1u);
    for (const auto& l : out.lines) EXPECT_EQ(l.find("C "), std::string::npos) << l;
    // The flag word of the cycle: 1, activity without an event.
    KP_Driver* d = engine.tables.drivers;
    d->flags |= kdrv::Quiet;
    KP_UpdateSignal(d, Info(g_x));
    EXPECT_EQ(engine.tables.eventFlags[Slot(g_x)], 1u);
    EXPECT_EQ(d->flags & kdrv::Quiet, 0u);
}

namespace {
void DrivesShared() {
    if ((*State())++ == 0) KP_TransportOnDriver(OwnDriver(g_x), 6, 4);
    detail::WaitForever();
}
}  // namespace

// Three scalars sharing one value (an unconstrained port): all take the
// driver's value with the same event, and the output is told of each.
TEST_F(Update, ScalarsSharingAValueTakeItTogether) {
    ModelBuilder b;
    g_x = b.AddSignal("a", 0, true);
    const uint32_t c = b.AddSignal("b", 0);
    const uint32_t d = b.AddSignal("c", 0);
    b.ShareValue({g_x, c, d});
    b.Trace(g_x);
    uint32_t p = b.AddProcess("p", DrivesShared, 1);
    b.AddDriver(g_x, int32_t(p));
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(4);
    for (uint32_t s : {g_x, c, d}) {
        EXPECT_EQ(Value(s), 6u);
        EXPECT_EQ(engine.tables.eventFlags[Slot(s)], 9u);
        EXPECT_EQ(engine.tables.lastEvent[Slot(s)], 4);
    }
    // One report of the list, once all three have the value.
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"T 4", "C 4 a 6", "C 4 b 6", "C 4 c 6", "L stopped at time: 4 ps",
                                        "L Simulation has finished. There are no more test vectors to simulate."}));
}

namespace {
void ReaderOne() { Log("r1"); }
void ReaderTwo() { Log("r2"); }
}  // namespace

// Scalars sharing a value each wake their static sensitivity list, and a
// list two of them share (the scalars of one net, as elaboration makes
// them) wakes its processes once, in the same order as a list of its own
// for each: r1 reads a and c, r2 reads b.
TEST_F(Update, ScalarsSharingAValueWakeTheirReadersOnce) {
    for (const bool oneList : {false, true}) {
        SCOPED_TRACE(oneList ? "a and c share r1's list" : "a and c each have a list");
        g_log.clear();
        ModelBuilder b;
        g_x = b.AddSignal("a", 0);
        const uint32_t c = b.AddSignal("b", 0);
        const uint32_t d = b.AddSignal("c", 0);
        b.ShareValue({g_x, c, d});
        const uint32_t p = b.AddProcess("p", DrivesShared, 1);
        b.AddDriver(g_x, int32_t(p));
        const uint32_t r1 = b.AddProcess("r1", ReaderOne), r2 = b.AddProcess("r2", ReaderTwo);
        b.Sensitive(g_x, r1);
        b.Sensitive(c, r2);
        b.Sensitive(d, r1);
        b.Build();
        if (oneList) Info(d)->sensList = Info(g_x)->sensList;
        RunTo(4);
        EXPECT_EQ(g_log, (std::vector<std::string>{"r1@0.0", "r2@0.0", "r2@4.0", "r1@4.0"}));
    }
}

// The driving-value pass takes the deepest hierarchy level first, the
// effective-value pass the top level first, and an entry queued by the
// pass with a deeper level than the one being drained is still taken.
TEST_F(Update, PassesFollowTheHierarchyLevels) {
    static std::vector<std::string> order;
    order.clear();
    ModelBuilder b;
    const uint32_t top = b.AddSignal("top", 0), mid = b.AddSignal("mid", 0), deep = b.AddSignal("deep", 0);
    auto recorder = [](const char* name) {
        return [name](const ResolutionCall&, uint32_t* r) {
            order.push_back(name);
            r[0] = 0;
        };
    };
    b.SetResolution(top, recorder("top"));
    b.SetResolution(mid, recorder("mid"));
    b.SetResolution(deep, recorder("deep"));
    b.SetLevel(top, 0);
    b.SetLevel(mid, 0x10000);
    b.SetLevel(deep, 0x20000);
    b.Build();
    order.clear();
    KP_QueueResolution(Info(top));
    KP_QueueResolution(Info(deep));
    KP_QueueResolution(Info(mid));
    EXPECT_EQ(KP_GetHierarchyLevel(Info(deep)), 0x20000);
    ASSERT_EQ(KP_UpdateDrivingValues(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"deep", "mid", "top"}));
    EXPECT_EQ(Info(top)->flags & kinfo::QueuedResolution, 0u);
}

// A resolved scalar that follows an active scalar is passed over by the
// driving-value pass: it keeps its value and the pass ends.
TEST_F(Update, FollowingResolvedScalarIsPassedOver) {
    static int calls;
    calls = 0;
    ModelBuilder b;
    const uint32_t lead = b.AddSignal("lead", 0);
    const uint32_t follower = b.AddSignal("follower", 3);
    b.AddDriver(lead, -1);
    b.SetResolution(follower, [](const ResolutionCall&, uint32_t* r) {
        ++calls;
        r[0] = 9;
    });
    b.Build();
    calls = 0;
    Info(follower)->flags |= kinfo::Follows;
    Info(follower)->stimOrFollow = lead;
    engine.tables.drivers[0].flags |= kdrv::InWheel;  // due now: the lead is active
    engine.tables.drivers[0].nextTime = engine.clock.now;
    KP_QueueResolution(Info(follower));
    ASSERT_EQ(KP_UpdateDrivingValues(), 1);
    EXPECT_TRUE(engine.updates.driving.empty());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Value(follower), 3u);
    engine.tables.drivers[0].flags &= ~uint32_t(kdrv::InWheel);
}

// ---------------------------------------------------------------------------
// Resolution
// ---------------------------------------------------------------------------
namespace {
std::vector<uint32_t> g_seen;
uint32_t g_seenCount;
// Records its call and answers 7 (both words).
void Seven(const ResolutionCall& call, uint32_t* r) {
    g_seen.assign(call.values, call.values + call.count * call.valueWords);
    g_seenCount = call.count;
    for (uint32_t w = 0; w < call.valueWords; ++w) r[w] = 7;
}
}  // namespace

// All drivers disconnected: a register keeps its value (both words of an
// 8-byte scalar), another signal takes the function's result for no
// contribution; a driver without a process never contributes; a scalar
// without any driver keeps its value.
TEST_F(Update, ResolutionOfDisconnectedAndMissingDrivers) {
    struct Case {
        const char* what;
        bool wide, reg;
        int drivers;
        bool ownerless;
        uint64_t want;
    } cases[] = {
        {"register, 4 bytes", false, true, 2, false, 0x55},
        {"register, 8 bytes", true, true, 2, false, 0x1234567800000055},
        {"not a register", false, false, 2, false, 7},
        {"no driver at all", false, false, 0, false, 0x55},
        {"driver without a process", false, false, 1, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelBuilder b;
        uint32_t p = b.AddProcess("p", [] { detail::WaitForever(); });
        const uint32_t s = b.AddSignal("s", c.wide ? 0x1234567800000055 : 0x55, !c.wide);
        b.SetResolution(s, Seven);
        if (c.reg) b.SetRegister(s);
        for (int k = 0; k < c.drivers; ++k) b.AddDriver(s, c.ownerless ? -1 : int32_t(p));
        b.Build();
        for (int k = 0; k < c.drivers; ++k)
            if (!c.ownerless) engine.tables.drivers[k].flags |= kdrv::CurrentNull;
        const uint32_t vi = Slot(s);
        engine.tables.curValues[vi] = 0x55;
        if (c.wide) engine.tables.curValues[vi + 1] = 0x12345678;
        g_seenCount = 99;
        EXPECT_EQ(KP_ResolveScalar(Info(s)), c.want);
        EXPECT_EQ(g_seenCount, 0u);  // called with no contribution all the same
        ReleaseModel();
    }
}

// A composite of a 4-byte and an 8-byte element: the contributions hold one
// composite value per contributing driver (and one more, first, when an
// element has a driving stimulator), and a forcing stimulator replaces its
// element's words in the result; the pass gives each element its words.
TEST_F(Update, CompositeResolution) {
    ModelBuilder b;
    uint32_t p = b.AddProcess("p", [] { detail::WaitForever(); });
    uint32_t q = b.AddProcess("q", [] { detail::WaitForever(); });
    const uint32_t first = b.AddComposite("c", {1, 2}, {false, true});
    b.SetCompositeResolution(first, 2, Seven);
    const uint32_t d0 = b.AddCompositeDriver(first, 2, int32_t(p));
    const uint32_t d1 = b.AddCompositeDriver(first, 2, int32_t(q));
    b.Build();
    const KP_ResolutionEntry& r = engine.tables.resTable[Info(first)->resIndex];
    EXPECT_EQ(r.valueWords, 3u);
    KP_Driver* d = engine.tables.drivers;
    auto set = [d](uint32_t i, uint32_t lo, uint32_t hi) {
        d[i].curLo = lo;
        d[i].curHi = hi;
    };
    set(d0, 10, 0);
    set(d0 + 1, 11, 12);
    set(d1, 20, 0);
    set(d1 + 1, 21, 22);
    // The values the start-of-simulation pass left: 7 each.
    engine.tables.curValues[Slot(first)] = 1;
    engine.tables.curValues[Slot(first + 1)] = 2;
    engine.tables.curValues[Slot(first + 1) + 1] = 0;
    KP_ResolveComposite(Info(first));
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{10, 11, 12, 20, 21, 22}));
    EXPECT_EQ(g_seenCount, 2u);
    // A driving stimulator on the first element, a forcing one on the
    // 8-byte element.
    auto* om = Ptr<KP_OMStimulator>(engine.tables.model->w[KP_MemoryStructure::OMStimulator]);
    KP_Stimulator* drive = om->NewElement();
    drive->flags = kdrv::StimDriving;
    drive->curLo = 40;
    KP_Stimulator* force = om->NewElement();
    force->flags = kdrv::StimForcing;
    force->curLo = 50;
    force->curHi = 51;
    Info(first)->flags |= kinfo::Stimulated;
    Info(first)->stimOrFollow = drive->handle;
    Info(first + 1)->flags |= kinfo::Stimulated;
    Info(first + 1)->stimOrFollow = force->handle;
    ASSERT_EQ(engine.tables.curValues[Slot(first + 1)], 2u);
    KP_ResolveComposite(Info(first));
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{40, 2, 0, 10, 11, 12, 20, 21, 22}));
    EXPECT_EQ(engine.calls.result, (std::vector<uint32_t>{7, 50, 51}));
    // Through the pass: each element takes its words, with an event.
    KP_QueueResolution(Info(first + 1));
    ASSERT_EQ(KP_UpdateDrivingValues(), 1);
    EXPECT_EQ(Value(first), 7u);
    EXPECT_EQ(engine.tables.CurrentValue(Info(first + 1)), 0x0000003300000032u);
    EXPECT_EQ(engine.tables.eventFlags[Slot(first)], 9u);
    EXPECT_EQ(engine.tables.eventFlags[Slot(first + 1)], 9u);
}

// The list of resolved scalars that stimulators mark exists whatever the
// design's features (it was missing with conversion functions).
TEST_F(Update, ActiveResolvedScalars) {
    ModelBuilder b;
    const uint32_t a = b.AddSignal("a", 0), c = b.AddSignal("c", 0);
    const uint32_t first = b.AddComposite("v", {0, 0, 0});
    b.SetResolution(a, Seven);
    b.SetResolution(c, Seven);
    b.SetCompositeResolution(first, 3, Seven);
    // A conversion gives the design a feature mode other than 0.
    const uint32_t src = b.AddSignal("src", 0), dst = b.AddSignal("dst", 0);
    b.AddUpdatingConversion(src, dst, kconv::ArgWord | kconv::ResWord,
                            [](const ConversionCall& call, ConversionResult& r) { r.words = {call.value[0]}; });
    b.Build();
    ASSERT_NE(KP_GetKernelFeatureMode(), 0u);
    KP_AddActiveResolvedScalar(a);
    KP_AddActiveResolvedScalar(a);
    KP_AddActiveResolvedScalar(first + 2);  // lists the composite's first element
    KP_AddActiveResolvedScalar(c);
    EXPECT_EQ(engine.resolved.active, (std::vector<uint32_t>{a, first, c}));
    EXPECT_NE(Info(first)->flags & kinfo::ActiveResolved, 0u);
    EXPECT_NE(engine.activity.flags & activityflag::ActiveResolved, 0);
    KP_RemoveActiveResolvedScalar(a);
    EXPECT_EQ(engine.resolved.active, (std::vector<uint32_t>{first, c}));
    KP_RemoveActiveResolvedScalar(first + 1);
    KP_RemoveActiveResolvedScalar(c);
    EXPECT_TRUE(engine.resolved.active.empty());
    EXPECT_EQ(engine.activity.flags & activityflag::ActiveResolved, 0);
}

// A resolution function with code and nothing to run it: the run stops as
// on a run-time error, with a notice, instead of going on with a wrong
// value.
TEST_F(Update, ResolutionFunctionThatCannotRunStopsTheRun) {
    ModelBuilder b;
    const uint32_t s = b.AddSignal("s", 0);
    b.SetResolved(s);
    uint32_t p = b.AddProcess("p", [] { detail::WaitForever(); });
    b.AddDriver(s, int32_t(p));
    EXPECT_FALSE(b.Build());
    EXPECT_TRUE(Logged("has code, which this kernel cannot execute yet"));
}

// ---------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------
// An unconstrained result must have the length of the target's ranges:
// 8 for 7 downto 0 is accepted, 8 for 0 to 6 refused, 0 for a null range
// accepted.
TEST_F(Update, UnconstrainedConversionResultsFitTheTarget) {
    struct Case {
        ModelBuilder::Range target;
        uint32_t length;
        int want;
    } cases[] = {{{false, 7, 0}, 8, 1}, {{true, 0, 6}, 8, 0}, {{true, 1, 0}, 0, 1}};
    for (const Case& c : cases) {
        ModelBuilder b;
        const uint32_t src = b.AddSignal("src", 5);
        const uint32_t dst = b.AddComposite("dst", std::vector<int64_t>(8, 0));
        static uint32_t length;
        length = c.length;
        b.AddUpdatingConversion(
            src, dst, kconv::ArgWord | kconv::ResUnconstrained,
            [](const ConversionCall& call, ConversionResult& r) {
                r.words.assign(length, call.value[0]);
                r.length = length;
            },
            c.length);
        b.SetConversionTypes({{true, 0, 0}}, {c.target});
        b.Build();
        engine.tables.curValues[Slot(src)] = 6;
        EXPECT_EQ(KP_ApplyUpdatingConversions(Info(src)), c.want) << c.length;
        if (c.want && c.length) {
            EXPECT_EQ(Value(dst + 7), 6u);
        }
        ReleaseModel();
    }
}

// ---------------------------------------------------------------------------
// The driving value of one resolved scalar on demand
// ---------------------------------------------------------------------------
TEST_F(Update, DrivingValueOnDemand) {
    ModelBuilder b;
    uint32_t p = b.AddProcess("p", [] { detail::WaitForever(); });
    const uint32_t a = b.AddSignal("a", 0), c = b.AddSignal("c", 0), r = b.AddSignal("r", 0x44);
    b.SetResolution(a, OrResolution);
    b.SetResolution(c, OrResolution);
    b.SetResolution(r, OrResolution);
    b.SetRegister(r);
    b.AddDriver(a, int32_t(p));
    b.AddDriver(c, int32_t(p));
    b.Build();
    engine.tables.drivers[0].curLo = 0x3;
    engine.tables.drivers[1].curLo = 0x5;
    uint32_t* lists = engine.tables.indexes;
    EXPECT_TRUE(RunScheduleProcressesFromResolutionFunctionDontUpdateImplicitsAndEvents(Info(a), lists, nullptr, 0));
    EXPECT_TRUE(RunScheduleProcressesFromResolutionFunctionDontUpdateImplicitsAndEvents(Info(c), lists, nullptr, 0));
    EXPECT_EQ(Value(a), 3u);
    EXPECT_EQ(Value(c), 5u);
    EXPECT_EQ(engine.tables.eventFlags[Slot(a)], 0u);  // no event bookkeeping
    // A scalar without drivers keeps its value.
    EXPECT_TRUE(RunScheduleProcressesFromResolutionFunctionDontUpdateImplicitsAndEvents(Info(r), lists, nullptr, 0));
    EXPECT_EQ(Value(r), 0x44u);
    // A busy queue is refused and nothing changes.
    KP_QueueResolution(Info(a));
    engine.tables.drivers[1].curLo = 0x9;
    EXPECT_FALSE(RunScheduleProcressesFromResolutionFunctionDontUpdateImplicitsAndEvents(Info(c), lists, nullptr, 0));
    EXPECT_EQ(Value(c), 5u);
    EXPECT_EQ(engine.updates.driving.size(), 1u);
}

// The active-stimulator list: an element enters once (mark 0x80) whatever
// asked for it (0x100 a driver came due, 0x200 its own value came due);
// draining it applies the values that came due, with an event only when
// the value differs (match flag 0x20000), and clears every mark.
TEST_F(Update, ActiveStimulatorList) {
    ModelBuilder b;
    const uint32_t a = b.AddSignal("a", 3), c = b.AddSignal("c", 4);
    b.Build();
    auto* om = Ptr<KP_OMStimulator>(engine.tables.model->w[KP_MemoryStructure::OMStimulator]);
    KP_Stimulator* ea = om->NewElement();
    KP_Stimulator* ec = om->NewElement();
    for (auto [e, s, v] : {std::tuple{ea, a, 3u}, std::tuple{ec, c, 9u}}) {
        e->flags = kdrv::StimRefresh | kdrv::StimTimeBound;
        e->info = s;
        e->curLo = v;
        e->curHi = 0;
        e->activeNext = 0;
        Info(s)->flags |= kinfo::Stimulated;
        Info(s)->stimOrFollow = e->handle;
    }
    engine.updates.postCycleUpdate = 0;
    KP_QueueActiveStimulator(ea);
    EXPECT_EQ(engine.updates.postCycleUpdate, 1u);
    KP_QueueActiveStimulatorRescan(ea);
    KP_QueueActiveStimulatorRescan(ec);
    EXPECT_EQ(ea->flags & 0x380u, 0x380u);
    EXPECT_EQ(ec->flags & 0x380u, 0x280u);
    EXPECT_EQ(engine.updates.activeStimulators, WordOf(ec));
    EXPECT_EQ(ec->activeNext, WordOf(ea));
    // The match flag: the value to apply against the scalar's.
    KP_UpdateStimulatorMatch(reinterpret_cast<KP_Driver*>(ea));
    EXPECT_NE(ea->flags & kdrv::Quiet, 0u);
    KP_UpdateStimulatorMatch(reinterpret_cast<KP_Driver*>(ec));
    EXPECT_EQ(ec->flags & kdrv::Quiet, 0u);
    // Deleting one takes it out of the list.
    KP_RemoveActiveStimulator(ec);
    EXPECT_EQ(ec->flags & 0x380u, 0u);
    EXPECT_EQ(engine.updates.activeStimulators, WordOf(ea));
    KP_QueueActiveStimulatorRescan(ec);
    ASSERT_TRUE(KP_HasActiveStimulators());
    KP_ProcessActiveStimulators();
    EXPECT_FALSE(KP_HasActiveStimulators());
    EXPECT_EQ(ea->flags & 0x384u, 0u);
    EXPECT_EQ(ec->flags & 0x384u, 0u);
    EXPECT_EQ(Value(a), 3u);
    EXPECT_EQ(engine.tables.eventFlags[Slot(a)], kevent::Active);  // the same value: activity only
    EXPECT_EQ(Value(c), 9u);
    EXPECT_EQ(engine.tables.eventFlags[Slot(c)], kevent::Event | kevent::Active);
}
