// Signal attributes over the engine's value tables: a table of element
// states (events and transactions at equal and different times), a run in
// which processes make the events and read the attributes, and the driving
// attributes with their errors.
#include <gtest/gtest.h>

#include "context.h"
#include "queues/assign.h"
#include "helpers.h"
#include "runtime/attributes.h"
#include "runtime/heap.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;
using rtt::TrapOf;

namespace {
// The buffer map is emptied before the model is released, so that no test starts with value
// buffers that an earlier one made.
class Attributes : public ::testing::Test {
protected:
    void TearDown() override {
        engine.neighbours.output = nullptr;
        KP_ClearProcessBufferMap();
        ReleaseModel();
    }
};

// Builds the reference the attribute functions take: the address of the scalar's info entry, with
// bit 0 set for a composite. The entries are word aligned, which leaves that bit free.
uint32_t Ref(uint32_t scalar, bool composite) { return WordOf(engine.tables.infos + scalar) | (composite ? 1u : 0u); }

// The state of one scalar, copied into the engine's tables before the attributes are asked.
struct Element {
    uint32_t flags;  // event-flag word
    int64_t lastEvent, lastActive;
    uint32_t current, previous;
};
}  // namespace

TEST_F(Attributes, TableOfElementStates) {
    constexpr int64_t kNever = kNoTime;
    struct Case {
        const char* name;
        int64_t now;
        std::vector<Element> elements;
        bool event, active;
        int64_t lastEvent, lastActive;
        // An element whose last event is the latest of all gives its previous value, the others
        // their current one. In the last case the events are at 10 and 30, so the result is 9
        // (current) and 1 (previous). The ages are 40 - 30 = 10 for the event and 40 - 35 = 5 for
        // the activity, each taken from its own latest time.
        std::vector<uint32_t> lastValue;
    } cases[] = {
        {"never touched",
         30,
         {{0, kNever, kNever, 5, 5}, {0, kNever, kNever, 6, 6}},
         false,
         false,
         kNever,
         kNever,
         {5, 6}},
        {"events at different times", 25, {{0, 10, 10, 1, 0}, {0, 20, 20, 1, 0}}, false, false, 5, 5, {1, 0}},
        {"events at the same time", 25, {{0, 20, 20, 1, 0}, {0, 20, 20, 3, 2}}, false, false, 5, 5, {0, 2}},
        {"event now",
         20,
         {{kevent::Event | kevent::Active, 20, 20, 1, 0}, {0, 10, 10, 7, 6}},
         true,
         true,
         0,
         0,
         {0, 7}},
        {"transaction without event",
         20,
         {{kevent::Active, 10, 20, 1, 0}, {0, kNever, kNever, 4, 4}},
         false,
         true,
         10,
         0,
         {0, 4}},
        {"active later than the last event", 40, {{0, 10, 35, 9, 8}, {0, 30, 30, 2, 1}}, false, false, 10, 5, {9, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelBuilder b;
        uint32_t first = b.AddSignal("a", 0);
        // The elements are added one after another, so that their info entries follow the first
        // and one reference with a count reaches them all.
        for (size_t i = 1; i < c.elements.size(); ++i) b.AddSignal("s" + std::to_string(i), 0);
        b.Build();
        engine.run.elaborationFlag = false;
        engine.clock.now = c.now;
        for (size_t i = 0; i < c.elements.size(); ++i) {
            // The value tables are indexed by valueIndex, not by the scalar's number; the two can
            // differ once a signal takes two words.
            uint32_t vi = engine.tables.infos[first + i].valueIndex;
            const Element& e = c.elements[i];
            engine.tables.eventFlags[vi] = e.flags;
            engine.tables.lastEvent[vi] = e.lastEvent;
            engine.tables.lastActive[vi] = e.lastActive;
            engine.tables.curValues[vi] = e.current;
            engine.tables.lastValues[vi] = e.previous;
        }
        uint32_t n = uint32_t(c.elements.size());
        uint32_t r = Ref(first, true);
        EXPECT_EQ(KP_AnyScalarHasEvent(r, n), c.event);
        EXPECT_EQ(KP_AnyScalarIsActive(r, n), c.active);
        EXPECT_EQ(KP_GetLastEventAge(r, n), c.lastEvent);
        EXPECT_EQ(KP_GetLastActiveAge(r, n), c.lastActive);
        EXPECT_EQ(KP_CollectLastValues(r, n), 0u);  // n above 1 returns no value
        const uint32_t* got = Ptr<uint32_t>(Cells().resultBuffer);
        EXPECT_EQ(std::vector<uint32_t>(got, got + n), c.lastValue);
        // A count of 0 looks at no element, so the answer is false even in the cases where an
        // event is happening now.
        EXPECT_FALSE(KP_AnyScalarHasEvent(r, 0));
        ReleaseModel();
    }
}

TEST_F(Attributes, TwoWordValuesAndASingleScalar) {
    ModelBuilder b;
    // A two-word value takes valueIndex and the entry after it, low word first, while its event
    // time is kept at the first index only.
    uint32_t t = b.AddSignal("t", 0, /*oneWord=*/false);
    uint32_t x = b.AddSignal("x", 0);
    b.Build();
    engine.run.elaborationFlag = false;
    engine.clock.now = 50;
    uint32_t vt = engine.tables.infos[t].valueIndex, vx = engine.tables.infos[x].valueIndex;
    engine.tables.curValues[vt] = 0x11111111;
    engine.tables.curValues[vt + 1] = 0x22222222;
    engine.tables.lastValues[vt] = 0x33333333;
    engine.tables.lastValues[vt + 1] = 0x44444444;
    engine.tables.lastEvent[vt] = 40;
    engine.tables.curValues[vx] = 9;
    engine.tables.lastEvent[vx] = 40;
    engine.tables.lastValues[vx] = 8;
    EXPECT_EQ(KP_CollectLastValues(Ref(t, false), 1), 0x4444444433333333ull);
    // Both signals last changed at 40, so both give old values. The buffer is packed by words: t
    // fills 0 and 1, and x follows at 2.
    KP_CollectLastValues(Ref(t, true), 2);
    const uint32_t* r = Ptr<uint32_t>(Cells().resultBuffer);
    EXPECT_EQ(r[0], 0x33333333u);
    EXPECT_EQ(r[1], 0x44444444u);
    EXPECT_EQ(r[2], 8u);
    EXPECT_EQ(KP_CollectCurrentValues(Ref(t, false), 1), 0x2222222211111111ull);
    EXPECT_EQ(KP_GetSignalValueSlot(Ref(x, false)), WordOf(engine.tables.curValues + vx));
    // A composite has no single slot to point to, so the answer is 0.
    EXPECT_EQ(KP_GetSignalValueSlot(Ref(t, true)), 0u);
}

namespace {
// The process bodies are plain functions without arguments, so the test hands them the scalar
// numbers through these globals.
uint32_t g_a, g_b, g_c, g_d, g_monitor;
struct Seen {
    int64_t at;
    bool bEvent, cEvent, cActive;
    int64_t abLastEvent;
    uint32_t lastA, lastB;
    bool driving;
    uint64_t drivingValue;
};
std::vector<Seen> g_seen;

// Makes all its transactions in the first activation and then sleeps. The step word in the data
// area starts at 0 and keeps a later activation from scheduling them again.
void Stimulus() {
    uint32_t* step = static_cast<uint32_t*>(detail::CurrentDataArea());
    if (*step == 0) {
        KP_TransportByProcessIndex(g_a, 1, 10);
        KP_TransportByProcessIndex(g_b, 1, 20);
        KP_TransportByProcessIndex(g_c, 2, 20);  // at the same time as b's
        *step = 1;
    }
    detail::WaitForever();
}

// Runs from the top at each activation and uses the step word to know where it is: step 0 drives d
// and waits 20, step 1 samples at 20 and waits 5, step 2 samples at 25 and waits for good.
void Monitor() {
    uint32_t* step = static_cast<uint32_t*>(detail::CurrentDataArea());
    if (*step == 0) {
        KP_TransportByProcessIndex(g_d, 5, 0);
        *step = 1;
        detail::WaitForDelay(20);
        // The wait only arranges the next activation; without this return the body would go on and
        // take a sample at time 0.
        return;
    }
    // Covers a and b together, which works because the test adds b directly after a.
    uint32_t ab = Ref(g_a, true);
    Seen s{};
    s.at = engine.clock.now;
    s.bEvent = KP_AnyScalarHasEvent(Ref(g_b, false), 1);
    s.cEvent = KP_AnyScalarHasEvent(Ref(g_c, false), 1);
    s.cActive = KP_AnyScalarIsActive(Ref(g_c, false), 1);
    s.abLastEvent = KP_GetLastEventAge(ab, 2);
    KP_CollectLastValues(ab, 2);
    s.lastA = Ptr<uint32_t>(Cells().resultBuffer)[0];
    s.lastB = Ptr<uint32_t>(Cells().resultBuffer)[1];
    s.driving = KP_IsDrivingActive(Ref(g_d, false), 1);
    s.drivingValue = KP_GetDrivingValues(Ref(g_d, false), 1);
    g_seen.push_back(s);
    if (*step == 1) {
        *step = 2;
        detail::WaitForDelay(5);
    } else {
        detail::WaitForever();
    }
}
}  // namespace

TEST_F(Attributes, ReadByAProcessWhileTheEngineRuns) {
    // The samples are global, so those of an earlier repetition have to go first.
    g_seen.clear();
    ModelBuilder b;
    uint32_t stim = b.AddProcess("stim", Stimulus, 1);
    g_monitor = b.AddProcess("monitor", Monitor, 1);
    g_a = b.AddSignal("a", 0);
    g_b = b.AddSignal("b", 0);
    g_c = b.AddSignal("c", 0);
    g_d = b.AddSignal("d", 0);
    for (uint32_t s : {g_a, g_b, g_c}) b.AddDriver(s, int32_t(stim));
    // The monitor needs its own driver on d, since asking for the driving attributes of a signal
    // that another process drives is error 64.
    b.AddDriver(g_d, int32_t(g_monitor));
    b.Build();
    RunTo(100);
    ASSERT_EQ(g_seen.size(), 2u);
    // At 20: b's and c's events happen in the cycle the monitor wakes in; a
    // changed at 10.
    const Seen& at20 = g_seen[0];
    EXPECT_EQ(at20.at, 20);
    EXPECT_TRUE(at20.bEvent);
    EXPECT_TRUE(at20.cEvent);
    EXPECT_TRUE(at20.cActive);
    // The latest event counts: b's at 20 gives 20 - 20 = 0, not a's age of 10.
    EXPECT_EQ(at20.abLastEvent, 0);
    EXPECT_EQ(at20.lastA, 1u);  // a's last event is older: its current value
    EXPECT_EQ(at20.lastB, 0u);  // b's last event is the latest: its old value
    EXPECT_TRUE(at20.driving);
    EXPECT_EQ(at20.drivingValue & 0xFFFFFFFF, 5u);
    const Seen& at25 = g_seen[1];
    EXPECT_EQ(at25.at, 25);
    // Event and activity flags hold for their own cycle only, while the last values below stay as
    // they were until another event.
    EXPECT_FALSE(at25.bEvent);
    EXPECT_FALSE(at25.cActive);
    EXPECT_EQ(at25.abLastEvent, 5);
    EXPECT_EQ(at25.lastA, 1u);
    EXPECT_EQ(at25.lastB, 0u);
}

TEST_F(Attributes, DrivingAttributesAndTheirErrors) {
    ModelBuilder b;
    uint32_t p = b.AddProcess("p", [] {});
    uint32_t q = b.AddProcess("q", [] {});
    uint32_t s = b.AddSignal("s", 0);
    uint32_t t = b.AddSignal("t", 0);
    b.AddDriver(s, int32_t(p));
    b.AddDriver(t, int32_t(q));
    b.Build();
    engine.run.elaborationFlag = false;
    // Neither process is run; the test sets the current process by hand, because the driving
    // attributes look for that process's driver.
    engine.process.current = p;
    // Entry 0 is the driver of s, the first one added.
    engine.tables.drivers[0].curLo = 3;
    rtt::TrapRecorder rec;
    EXPECT_TRUE(KP_IsDrivingActive(Ref(s, false), 1));
    EXPECT_EQ(KP_GetDrivingValues(Ref(s, false), 1) & 0xFFFFFFFF, 3u);
    EXPECT_EQ(TrapOf([&] { KP_IsDrivingActive(Ref(s, true), 2); }), 64u);  // t is q's
    // A null transaction switches the driver off: asking whether it drives is then a plain false,
    // but asking for its value is error 65.
    engine.tables.drivers[0].flags |= kdrv::CurrentNull;
    EXPECT_FALSE(KP_IsDrivingActive(Ref(s, false), 1));
    EXPECT_EQ(TrapOf([&] { KP_GetDrivingValues(Ref(s, false), 1); }), 65u);
    engine.run.elaborationFlag = true;
    EXPECT_EQ(TrapOf([&] { KP_IsDrivingActive(Ref(s, false), 1); }), 64u);
    // The recorded order is 64 for t, 65 for the null transaction, 64 for elaboration; the texts
    // below are picked by that position.
    ASSERT_EQ(rec.errors.size(), 3u);
    EXPECT_EQ(rec.errors[2].Text(),
              "S'DRIVING and S'DRIVING_VALUE attributes are available only from within a process.");
    EXPECT_EQ(
        rec.errors[1].Text(),
        "Unable to compute the DRIVING_VALUE. Current value of the driver is determined by the null transaction.");
    // During elaboration the linker binds the quiet forms.
    EXPECT_FALSE(KP_NoEvent(Ref(s, false), 1));
    EXPECT_EQ(KP_NoLastTime(Ref(s, false), 1), kNoTime);
}

TEST_F(Attributes, ValueBuffersPerProcess) {
    ModelBuilder b;
    b.AddProcess("p", [] {});
    b.AddProcess("q", [] {});
    uint32_t x = b.AddSignal("x", 0);
    b.AddSignal("y", 0);
    uint32_t z = b.AddSignal("z", 0);
    b.Build();
    engine.process.current = 0;
    uint32_t vx = engine.tables.infos[x].valueIndex;
    engine.tables.curValues[vx] = 1;
    uint32_t first = KP_GetSignalValueBuffer(2, Ref(x, true));
    EXPECT_TRUE(ModelArena().Contains(Ptr<void>(first)));
    EXPECT_EQ(Ptr<uint32_t>(first)[0], 1u);
    engine.tables.curValues[vx] = 2;
    EXPECT_EQ(KP_GetSignalValueBuffer(2, Ref(x, true)), first);  // same buffer, the new values
    EXPECT_EQ(Ptr<uint32_t>(first)[0], 2u);
    // More scalars than the buffer was made for read no further than it holds.
    KP_GetSignalValueBuffer(3, Ref(x, true));
    // A single scalar that is not composite needs no buffer: the result points straight into the
    // current values, and the map gains no entry.
    EXPECT_EQ(KP_GetSignalValueBuffer(1, Ref(x, false)), WordOf(engine.tables.curValues + vx));
    KP_GetSignalValueBuffer(1, Ref(z, true));
    engine.process.current = 1;
    KP_GetSignalValueBuffer(2, Ref(x, true));
    engine.process.current = 0;
    KP_ReleaseProcessValueBuffers(Ref(x, true));  // releases x's buffer, keeps z's
    // Process 0 had buffers for x and z and process 1 one for x. The release took only the current
    // process's x, which leaves 3 - 1 = 2.
    EXPECT_EQ(KP_ClearProcessBufferMap(), 2u);
    EXPECT_EQ(KP_ClearProcessBufferMap(), 0u);
}
