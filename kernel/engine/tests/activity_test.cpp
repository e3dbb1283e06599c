#include <gtest/gtest.h>

#include <vector>

#include "kernel/managers.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
class ActivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelBuilder b;
        for (int i = 0; i < 4; ++i) b.AddSignal("s" + std::to_string(i), 0);
        for (int i = 0; i < 8; ++i) b.AddCodeProcess("p" + std::to_string(i));
        b.Build();
        // No process is ready: the tests list them themselves.
        for (uint32_t i = 0; i < 8; ++i) {
            engine.tables.processes[i].flags &= ~uint32_t(kproc::Listed);
            engine.tables.processes[i].link = 0;
        }
        engine.ready.run = nullptr;
    }
    void TearDown() override { ReleaseModel(); }
    // Processes in PAL order.
    std::vector<uint32_t> Pal() {
        std::vector<uint32_t> v;
        for (uint32_t p = 1; p + 1 <= engine.activity.pal[1]; ++p) {
            uint32_t proc = WaitRecord(engine.activity.pal[p + 1])->process;
            EXPECT_EQ(engine.tables.processes[proc].palPosition, p) << "position word of process " << proc;
            v.push_back(proc);
        }
        return v;
    }
    std::vector<uint32_t> RunList() {
        std::vector<uint32_t> v;
        for (KP_Process* p = engine.ready.run; p; p = Ptr<KP_Process>(p->link)) v.push_back(KP_ProcessIndex(p));
        return v;
    }
    std::vector<uint32_t> Ring(uint32_t scalar) {
        std::vector<uint32_t> v;
        KP_Info& I = engine.tables.infos[scalar];
        if (!(I.flags & kinfo::RingInUse)) return v;
        for (uint32_t h = I.ringHead;; h = SensRecord(h)->next) {
            v.push_back(SensRecord(h)->process);
            if (h == I.ringTail) break;
        }
        return v;
    }
    KP_OMWait* WaitMgr() { return Ptr<KP_OMWait>(engine.tables.model->w[KP_MemoryStructure::OMWait]); }
};
using V = std::vector<uint32_t>;
}  // namespace

TEST_F(ActivityTest, TimedWaitListOrder) {
    struct Step {
        uint32_t process;
        int64_t time;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        V order;
    } cases[] = {
        {"equal latest times: later behind", {{0, 10}, {1, 20}, {2, 20}}, {0, 1, 2}},
        {"equal to earliest: in front", {{0, 10}, {1, 20}, {2, 10}}, {2, 0, 1}},
        {"equal to a searched entry: in front of it",
         {{0, 10}, {1, 20}, {2, 30}, {3, 40}, {4, 50}, {5, 60}, {6, 30}},
         {0, 1, 6, 2, 3, 4, 5}},
        {"middle insert", {{0, 10}, {1, 30}, {2, 20}}, {0, 2, 1}},
        {"relisted in order: in place", {{0, 10}, {1, 20}, {2, 30}, {1, 25}}, {0, 1, 2}},
        {"relisted out of order: moves", {{0, 10}, {1, 20}, {2, 30}, {1, 35}}, {0, 2, 1}},
    };
    for (auto& c : cases) {
        SetUp();
        for (auto s : c.steps) {
            uint32_t pos = engine.tables.processes[s.process].palPosition;
            if (pos == 0) {
                KP_WaitFor(s.process, s.time, 0);
            } else {  // a listed process gets a new time for its entry
                KP_Wait* w = WaitRecord(engine.activity.pal[pos + 1]);
                w->SetWakeTime(s.time);
                KP_Activity::AddProcessToPAL(w);
            }
        }
        EXPECT_EQ(Pal(), c.order) << c.what;
        TearDown();
    }
}

TEST_F(ActivityTest, SecondTimeoutOfOneWaitKeepsOneEntry) {
    KP_WaitFor(0, 10, 1);
    KP_WaitFor(1, 20, 1);
    KP_WaitFor(0, 30, 0);  // the same wait, a later timeout
    EXPECT_EQ(Pal(), (V{1, 0}));
    KP_CancelWait(0);
    EXPECT_EQ(Pal(), V{1});
}

TEST_F(ActivityTest, WakeTakesDueEntriesAndLastRunsFirst) {
    KP_WaitFor(0, 50, 1);
    KP_WaitFor(1, 50, 1);
    KP_WaitFor(2, 70, 1);
    EXPECT_EQ(engine.activity.nextWakeTime, 50);
    engine.tables.processes[1].flags |= kproc::Listed;  // already listed by an event
    engine.clock.now = 50;
    KP_WakeTimedOutProcesses();
    EXPECT_EQ(RunList(), V{0});
    EXPECT_EQ(engine.tables.processes[1].palPosition, 0u);
    EXPECT_EQ(Pal(), V{2});
    EXPECT_EQ(engine.activity.nextWakeTime, 70);
    engine.ready.run = nullptr;
    engine.clock.now = 70;
    KP_WakeTimedOutProcesses();
    EXPECT_EQ(RunList(), V{2});
    EXPECT_EQ(engine.activity.nextWakeTime, kNoTime);
}

TEST_F(ActivityTest, SameTimeTimeoutsWakeInReverseOrder) {
    // Both later than every other entry: the second goes behind the first.
    KP_WaitFor(0, 10, 1);
    KP_WaitFor(3, 40, 1);
    KP_WaitFor(5, 40, 1);
    EXPECT_EQ(Pal(), (V{0, 3, 5}));
    engine.clock.now = 10;
    KP_WakeTimedOutProcesses();
    engine.ready.run = nullptr;
    engine.clock.now = 40;
    KP_WakeTimedOutProcesses();
    EXPECT_EQ(RunList(), (V{5, 3}));
}

TEST_F(ActivityTest, PalGrowsByThousand) {
    EXPECT_EQ(engine.activity.pal[0], 8u);
    EXPECT_TRUE(engine.activity.pendingDrivers.empty());
    EXPECT_GE(engine.activity.pendingDrivers.capacity(), 1000u);
    for (uint32_t p = 0; p < 8; ++p) KP_WaitFor(p, 10 + p, 1);
    EXPECT_EQ(engine.activity.pal[0], 8u);
    // A ninth entry needs room: every process is listed once, so list one
    // by hand through a second wait record.
    KP_Wait* w = WaitRecord(WaitMgr()->Get(engine.tables.processes + 7));
    w->process = 7;
    w->SetWakeTime(100);
    engine.tables.processes[7].palPosition = 0;  // forget its entry to force an insert
    KP_Activity::AddProcessToPAL(w);
    EXPECT_EQ(engine.activity.pal[0], 1008u);
    EXPECT_EQ(engine.activity.pal[1] - 1, 9u);
}

TEST_F(ActivityTest, WaitOnTwoThenOneLeavesOnlyTheSecond) {
    KP_WaitOn(0, 1, 1);
    KP_WaitOn(1, 1, 0);
    EXPECT_EQ(Ring(0), V{1});
    EXPECT_EQ(Ring(1), V{1});
    KP_WaitOn(1, 1, 1);
    EXPECT_EQ(Ring(0), V{});
    EXPECT_EQ(Ring(1), V{1});
}

TEST_F(ActivityTest, SameScalarTwiceLeavesCompletely) {
    KP_WaitOn(2, 4, 1);
    KP_WaitOn(2, 4, 0);
    EXPECT_EQ(Ring(2), (V{4, 4}));
    KP_CancelWait(4);
    EXPECT_EQ(Ring(2), V{});
}

TEST_F(ActivityTest, LeavingTheMiddleKeepsOrder) {
    KP_WaitOn(0, 1, 1);
    KP_WaitOn(0, 2, 1);
    KP_WaitOn(0, 3, 1);
    EXPECT_EQ(Ring(0), (V{1, 2, 3}));
    KP_CancelWait(2);
    EXPECT_EQ(Ring(0), (V{1, 3}));
    KP_CancelWait(1);
    EXPECT_EQ(Ring(0), (V{3}));
}

// A cancelled timeout no longer counts as the next wake-up: a stale time
// would make the cycle advance to a moment where nothing happens.
TEST_F(ActivityTest, CancellingTheEarliestTimeoutRefreshesNextWakeTime) {
    KP_WaitFor(0, 10, 1);
    KP_WaitFor(1, 20, 1);
    KP_WaitOn(0, 0, 1);  // cancels process 0's timeout
    EXPECT_EQ(engine.activity.nextWakeTime, 20);
    EXPECT_EQ(Pal(), V{1});
    engine.clock.now = 10;
    KP_WakeTimedOutProcesses();
    EXPECT_EQ(RunList(), V{});
    EXPECT_EQ(engine.activity.nextWakeTime, 20);
}

TEST_F(ActivityTest, WaitForeverDropsThePendingWait) {
    engine.process.current = 3;
    ScalarRun run{engine.tables.infos + 1, 1};
    detail::WaitOnScalarsFor(30, &run, 1);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::WaitOnFor));
    EXPECT_EQ(Ring(1), V{3});
    detail::WaitForever();
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::Forever));
    EXPECT_EQ(Ring(1), V{});
    EXPECT_EQ(Pal(), V{});
    EXPECT_EQ(engine.activity.nextWakeTime, kNoTime);
}

TEST_F(ActivityTest, NegativeTimeoutIsRefusedBeforeRecording) {
    engine.process.current = 2;
    detail::WaitForDelay(-1);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::ErrorStop));
    EXPECT_EQ(engine.tables.processes[2].flags & kproc::DynamicWait, 0u);
    EXPECT_EQ(Pal(), V{});
}

TEST(ElementManagers, WaitHandlesAndRings) {
    ModelBuilder b;
    b.AddCodeProcess("p");
    b.AddCodeProcess("q");
    b.Build();
    auto* m = Ptr<KP_OMWait>(engine.tables.model->w[KP_MemoryStructure::OMWait]);
    KP_Process* p = engine.tables.processes;
    EXPECT_EQ(m->Get(p), 0u);
    EXPECT_EQ(m->PoolBase(), engine.waits.waitBase);
    EXPECT_NE(p->flags & kproc::OwnsRing, 0u);
    EXPECT_EQ(WaitRecord(4 * 28)->next, 0u);  // a ring of five
    p->waitHead = 0;
    p->waitTail = 4 * 28;
    EXPECT_EQ(m->Get(p), 140u);
    EXPECT_EQ(WaitRecord(4 * 28)->next, 140u);
    EXPECT_EQ(WaitRecord(140 + 4 * 28)->next, 0u);
    EXPECT_EQ(m->Get(engine.tables.processes + 1), 280u);
    for (int i = 4; i <= 2000; ++i) m->Get(engine.tables.processes + 1);
    EXPECT_EQ(m->BlockCount(), 1u);
    m->Get(engine.tables.processes + 1);
    EXPECT_EQ(m->BlockCount(), 2u);
    auto* t = Ptr<KP_OMTransaction>(engine.tables.model->w[KP_MemoryStructure::OMTransaction]);
    EXPECT_EQ(t->Get(nullptr, 3), 0xFFFFFFFFu);
    ReleaseModel();
}

TEST(ElementManagers, Stimulators) {
    ModelBuilder b;
    b.Build();
    auto* m = Ptr<KP_OMStimulator>(engine.tables.model->w[KP_MemoryStructure::OMStimulator]);
    KP_Stimulator* e = m->NewElement();
    EXPECT_EQ(e->handle, Word(e));
    EXPECT_EQ(e->flags, 0u);
    EXPECT_EQ(KP_OMStimulator::GiveElement(e->handle), e);
    KP_Stimulator* f = m->NewElement();
    m->ReleaseElement(e);
    EXPECT_FALSE(m->Holds(Word(e)));
    EXPECT_EQ(m->Size(), 1u);
    (void)f;  // freed with the manager
    ReleaseModel();
}
