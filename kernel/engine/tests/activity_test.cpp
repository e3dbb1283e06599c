/*
 * Checks how processes wait for times and signals, and in which order they are woken. The fixture
 * builds a small model with an empty ready list; its tests record waits through the engine's
 * calls, set the clock by hand, wake, and then read back the timed-wait list, the scalar rings and
 * the run list. These tests share the global engine, whose model is released in TearDown. One test
 * compares thousands of random steps with a plain reference model, and the last ones drive the
 * list and the element managers directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kernel/managers.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
class ActivityTest : public ::testing::Test {
protected:
    void SetUp() override { Build(8); }
    void Build(uint32_t processes) {
        ModelBuilder b;
        for (int i = 0; i < 4; ++i) b.AddSignal("s" + std::to_string(i), 0);
        for (uint32_t i = 0; i < processes; ++i) b.AddCodeProcess("p" + std::to_string(i));
        b.Build();
        // No process is ready: the tests list them themselves.
        for (uint32_t i = 0; i < processes; ++i) {
            // A process with this bit counts as already on the ready list and is not pushed again
            // on a wake, so it must be cleared together with the link and the list head.
            engine.tables.processes[i].flags &= ~uint32_t(kproc::Listed);
            engine.tables.processes[i].link = 0;
        }
        engine.ready.run = nullptr;
    }
    void TearDown() override { ReleaseModel(); }
    // Processes in PAL order.
    std::vector<uint32_t> Pal() {
        // The list holds wait handles, so the process comes from each record. Positions count from
        // 1 and 0 means not listed: the entry met while v is still empty must report position 1.
        std::vector<uint32_t> v;
        for (uint32_t h : engine.activity.pal.Entries()) {
            uint32_t proc = WaitRecord(h)->process;
            EXPECT_NE(engine.tables.processes[proc].palPosition, 0u) << "position word of process " << proc;
            EXPECT_EQ(engine.activity.pal.Position(proc), v.size() + 1) << "process " << proc;
            v.push_back(proc);
        }
        return v;
    }
    std::vector<uint32_t> RunList() {
        std::vector<uint32_t> v;
        // A link word of 0 becomes a null pointer and ends the walk.
        for (KP_Process* p = engine.ready.run; p; p = Ptr<KP_Process>(p->link)) v.push_back(KP_ProcessIndex(p));
        return v;
    }
    std::vector<uint32_t> Ring(uint32_t scalar) {
        std::vector<uint32_t> v;
        KP_Info& I = engine.tables.infos[scalar];
        if (!(I.flags & kinfo::RingInUse)) return v;
        // The walk ends at the tail's handle and not at a next of 0, because 0 is itself a valid
        // handle, that of the pool's first record. Testing after the push lets a ring of one entry
        // be listed once.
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
        // A fresh model for each case, so that entries left by one cannot shift the order expected
        // in the next.
        SetUp();
        for (auto s : c.steps) {
            if (!engine.activity.pal.Listed(s.process)) {
                KP_WaitFor(s.process, s.time, 0);
            } else {  // a listed process gets a new time for its entry
                KP_Wait* w = WaitRecord(engine.activity.pal.Entry(s.process));
                // The time goes into the record first, since AddProcessToPAL is given nothing but
                // the record. With times 10, 20, 30, a new time of 25 for process 1 still fits
                // between its neighbours and it stays; 35 lies past 30, so it moves behind process
                // 2.
                w->SetWakeTime(s.time);
                KP_Activity::AddProcessToPAL(w);
            }
        }
        EXPECT_EQ(Pal(), c.order) << c.what;
        TearDown();
    }
}

TEST_F(ActivityTest, SecondTimeoutOfOneWaitKeepsOneEntry) {
    // The last argument tells whether the call starts a new wait (1), dropping what the process
    // waited for before, or adds to the pending one (0).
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
    // Only the bit is set and the process is not linked, so the run list shows whether the wake
    // pushes it: it must not, yet its due entry has to leave the timed-wait list all the same.
    engine.tables.processes[1].flags |= kproc::Listed;  // already listed by an event
    engine.clock.now = 50;
    KP_WakeTimedOutProcesses();
    EXPECT_EQ(RunList(), V{0});
    EXPECT_EQ(engine.tables.processes[1].palPosition, 0u);
    EXPECT_EQ(Pal(), V{2});
    EXPECT_EQ(engine.activity.nextWakeTime, 70);
    // Emptied by hand, or process 0 from the first wake would still show up in the next result.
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
    // The due entries are taken from the front, 3 and then 5, and each is pushed at the head of
    // the run list, so 5 ends up first.
    EXPECT_EQ(RunList(), (V{5, 3}));
}

TEST_F(ActivityTest, PalHasRoomForEveryProcess) {
    EXPECT_EQ(engine.activity.pal.Capacity(), 8u);
    EXPECT_TRUE(engine.activity.pendingDrivers.empty());
    EXPECT_GE(engine.activity.pendingDrivers.capacity(), 1000u);
    // Process 7 gets time 10, process 6 time 11, down to process 0 with 17, which fills the list
    // completely without its capacity changing.
    for (uint32_t p = 0; p < 8; ++p) KP_WaitFor(7 - p, 10 + p, 1);
    EXPECT_EQ(Pal(), (V{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(engine.activity.pal.Capacity(), 8u);
}

TEST_F(ActivityTest, WaitOnTwoThenOneLeavesOnlyTheSecond) {
    KP_WaitOn(0, 1, 1);
    KP_WaitOn(1, 1, 0);
    EXPECT_EQ(Ring(0), V{1});
    EXPECT_EQ(Ring(1), V{1});
    // Starting a new wait takes the process out of both rings before it joins ring 1 again, so
    // ring 1 holds it once and not twice.
    KP_WaitOn(1, 1, 1);
    EXPECT_EQ(Ring(0), V{});
    EXPECT_EQ(Ring(1), V{1});
}

TEST_F(ActivityTest, SameScalarTwiceLeavesCompletely) {
    KP_WaitOn(2, 4, 1);
    KP_WaitOn(2, 4, 0);
    // A ring has one entry per recorded wait, not per process, so cancelling has to unlink both.
    EXPECT_EQ(Ring(2), (V{4, 4}));
    KP_CancelWait(4);
    EXPECT_EQ(Ring(2), V{});
}

TEST_F(ActivityTest, LeavingTheMiddleKeepsOrder) {
    KP_WaitOn(0, 1, 1);
    KP_WaitOn(0, 2, 1);
    KP_WaitOn(0, 3, 1);
    EXPECT_EQ(Ring(0), (V{1, 2, 3}));
    // Takes out an entry between two others; the next cancel takes the head, leaving an entry that
    // is head and tail at once.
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
    // Process 0's old time is reached, but its entry is gone: nobody runs and the next wake-up
    // stays at 20.
    engine.clock.now = 10;
    KP_WakeTimedOutProcesses();
    EXPECT_EQ(RunList(), V{});
    EXPECT_EQ(engine.activity.nextWakeTime, 20);
}

TEST_F(ActivityTest, WaitForeverDropsThePendingWait) {
    // The detail calls take no process argument; they act on the current one.
    engine.process.current = 3;
    ScalarRun run{engine.tables.infos + 1, 1};
    // One wait with both a signal and a timeout, so it stands in a ring and in the timed-wait
    // list, and WaitForever has to clear both.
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

namespace {
// The timed-wait list as a sorted array searched by bisection, and the
// sensitivity rings as arrays in order of entry: the plain forms of the
// engine's structures, whose orders of wake-up the engine must keep.
struct ReferenceWaits {
    std::vector<uint32_t> pal;                    // processes in list order
    std::vector<int64_t> time;                    // per process
    std::vector<std::vector<uint32_t>> rings;     // per scalar
    std::vector<std::vector<uint32_t>> waitedOn;  // per process, its pending event waits
    // Set by the first wait and cleared by Cancel alone. Being woken does not clear it: ring
    // entries stay until the process starts a new wait or is dropped.
    std::vector<bool> pending;

    ReferenceWaits(uint32_t processes, uint32_t scalars)
        : time(processes), rings(scalars), waitedOn(processes), pending(processes) {}
    // Positions count from 1 as in the engine; the caller keeps pos within 1 and the list's size.
    int64_t T(uint32_t pos) const { return time[pal[pos - 1]]; }
    void Add(uint32_t proc, int64_t t) {
        auto at = std::find(pal.begin(), pal.end(), proc);
        if (at != pal.end()) {
            uint32_t p = uint32_t(at - pal.begin()) + 1, n = uint32_t(pal.size());
            // A listed process keeps its place while its new time is not out of order with its
            // neighbours, equal times included. The tests for p == 1 and p == n come first so that
            // T is not asked for a position outside the list.
            if ((p == 1 || t >= T(p - 1)) && (p == n || t <= T(p + 1))) {
                time[proc] = t;
                return;
            }
            pal.erase(at);
        }
        time[proc] = t;
        // Counted after the erase, so the search below sees the other entries only.
        uint32_t n = uint32_t(pal.size()), q;
        if (n == 0 || t <= T(1)) {
            // Tested before the rule for the end, so with one entry of time 10 a second 10 goes in
            // front; behind an equal entry it goes only when that is the latest and not also the
            // earliest.
            q = 1;
        } else if (t >= T(n)) {
            q = n + 1;
        } else {
            // Throughout the search T(lo) < t < T(hi), so hi stays above lo and the gap, the
            // number of entries strictly between them, cannot wrap below 0.
            uint32_t lo = 1, hi = n;
            for (;;) {
                uint32_t gap = hi - lo - 1;
                if (gap >= 3) {
                    // For times 10 to 60 in steps of 10 and t = 30: lo = 1, hi = 6, gap = 4, mid =
                    // 3. T(3) equals t, so the new entry takes position 3, in front of the old
                    // one.
                    uint32_t mid = lo + (gap + 1) / 2;
                    if (t > T(mid)) {
                        lo = mid;
                    } else if (t < T(mid)) {
                        hi = mid;
                    } else {
                        // Stops at the equal entry the probe happens to hit, which need not be the
                        // first. For 10, 30, 30, 30, 50 and t = 30 the probe is 3, where a
                        // lower-bound search would give 2; wake-up order depends on this.
                        q = mid;
                        break;
                    }
                    continue;
                }
                // With at most two entries left between the bounds they are compared in order, and
                // an equal one is again passed in front. For times 10 and 30 with t = 20 the gap
                // is 0 and q = hi = 2.
                if (gap == 0)
                    q = hi;
                else if (t <= T(lo + 1))
                    q = lo + 1;
                else if (gap == 1)
                    q = hi;
                else
                    q = t <= T(lo + 2) ? lo + 2 : hi;
                break;
            }
        }
        pal.insert(pal.begin() + (q - 1), proc);
    }
    void Cancel(uint32_t proc) {
        if (!pending[proc]) return;
        // Does nothing for a process without a timeout, or whose timeout Due has already taken.
        pal.erase(std::remove(pal.begin(), pal.end(), proc), pal.end());
        for (uint32_t s : waitedOn[proc]) {
            auto& r = rings[s];
            // WaitOn appends to the ring and to waitedOn together, so find succeeds, and a scalar
            // waited on twice loses one entry per pass.
            r.erase(std::find(r.begin(), r.end(), proc));
        }
        waitedOn[proc].clear();
        pending[proc] = false;
    }
    void WaitFor(uint32_t proc, int64_t t, bool first) {
        if (first) Cancel(proc);
        pending[proc] = true;
        Add(proc, t);
    }
    void WaitOn(uint32_t scalar, uint32_t proc, bool first) {
        if (first) Cancel(proc);
        pending[proc] = true;
        waitedOn[proc].push_back(scalar);
        rings[scalar].push_back(proc);
    }
    // The processes whose timeout is due, in list order.
    std::vector<uint32_t> Due(int64_t now) {
        std::vector<uint32_t> v;
        // Equality is enough because the random test moves the clock to the earliest entry's time
        // and adds no time before the present.
        while (!pal.empty() && time[pal.front()] == now) {
            v.push_back(pal.front());
            pal.erase(pal.begin());
        }
        return v;
    }
};
}  // namespace

// Random waits of many processes on few scalars with few distinct times:
// the timed-wait list and the rings wake processes in the order of the
// reference at every step.
TEST_F(ActivityTest, WakeOrderFollowsTheReference) {
    constexpr uint32_t kProcs = 48, kScalars = 4;
    for (uint32_t seed : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE(seed);
        // Releases the model of SetUp, or of the previous seed, before the larger one is built.
        TearDown();
        Build(kProcs);
        ReferenceWaits ref(kProcs, kScalars);
        std::mt19937 rng(seed);
        auto drain = [&] {
            std::vector<uint32_t> v = RunList();
            for (uint32_t p : v) {
                // Without this the next wake would take the process as still listed and leave it
                // out.
                engine.tables.processes[p].flags &= ~uint32_t(kproc::Listed);
                engine.tables.processes[p].link = 0;
            }
            engine.ready.run = nullptr;
            std::reverse(v.begin(), v.end());  // pushed at the head
            return v;
        };
        for (int step = 0; step < 4000; ++step) {
            uint32_t p = rng() % kProcs;
            switch (rng() % 8) {
            case 0:
            case 1: {
                // At most five units ahead, so that equal times are frequent and the rules for
                // ties are exercised.
                int64_t t = engine.clock.now + int64_t(rng() % 6);
                KP_WaitFor(p, t, 1);
                ref.WaitFor(p, t, true);
                for (uint32_t k = rng() % 3; k > 0; --k) {
                    uint32_t s = rng() % kScalars;
                    KP_WaitOn(s, p, 0);
                    ref.WaitOn(s, p, false);
                }
                break;
            }
            case 2: {  // a second timeout of a pending wait moves or replaces its entry
                // A process already woken still counts as pending here, so this can also put it
                // back on the list.
                if (!ref.pending[p]) break;
                int64_t t = engine.clock.now + int64_t(rng() % 6);
                KP_WaitFor(p, t, 0);
                ref.WaitFor(p, t, false);
                break;
            }
            case 3: {
                uint32_t s = rng() % kScalars;
                KP_WaitOn(s, p, 1);
                ref.WaitOn(s, p, true);
                if (rng() % 2) {
                    s = rng() % kScalars;
                    KP_WaitOn(s, p, 0);
                    ref.WaitOn(s, p, false);
                }
                break;
            }
            case 4:
                KP_DropProcessWaits(p);
                ref.Cancel(p);
                break;
            case 5:
            case 6: {  // an event on a scalar wakes its ring in order
                uint32_t s = rng() % kScalars;
                KP_ActivateSensitiveProcesses(engine.tables.infos + s);
                // The event leaves the reference's rings and list as they are; the checks after
                // the switch demand the same of the engine. A ring of 4, 4, 1 is expected to run 4
                // and then 1.
                std::vector<uint32_t> expect = ref.rings[s];
                std::vector<uint32_t> seen;  // a process waiting twice runs once
                expect.erase(std::remove_if(expect.begin(), expect.end(),
                                            [&](uint32_t x) {
                                                if (std::count(seen.begin(), seen.end(), x)) return true;
                                                seen.push_back(x);
                                                return false;
                                            }),
                             expect.end());
                ASSERT_EQ(drain(), expect) << "event on s" << s << " at step " << step;
                break;
            }
            default:
                // Without any timeout there is no moment to advance to.
                if (engine.activity.nextWakeTime == kNoTime) break;
                engine.clock.now = engine.activity.nextWakeTime;
                KP_WakeTimedOutProcesses();
                ASSERT_EQ(drain(), ref.Due(engine.clock.now)) << "timeouts at step " << step;
            }
            ASSERT_EQ(Pal(), ref.pal) << "step " << step;
            ASSERT_EQ(engine.activity.nextWakeTime, ref.pal.empty() ? kNoTime : ref.time[ref.pal.front()]);
            for (uint32_t s = 0; s < kScalars; ++s) ASSERT_EQ(Ring(s), ref.rings[s]) << "ring of s" << s;
        }
    }
}

// The list on its own over many processes of which few ever wait for a
// time: those get their nodes when first listed and keep them when they
// leave and come back; the others answer as unlisted.
TEST(TimedWaitListAlone, FewOfManyProcessesListed) {
    constexpr uint32_t kNone = TimedWaitList::kNone;
    TimedWaitList L;
    L.Reset(100000);
    EXPECT_EQ(L.Capacity(), 100000u);
    EXPECT_EQ(L.First(), kNone);
    // The arguments are position, process, entry and time. Inserting 7 at position 1 and then
    // 40000 at position 2 gives the processes 7, 40000, 99999 with times 10, 20, 50.
    L.InsertAt(1, 99999, 11, 50);
    L.InsertAt(1, 7, 12, 10);
    L.InsertAt(2, 40000, 13, 20);
    EXPECT_EQ(L.Entries(), (V{12, 13, 11}));
    EXPECT_EQ(L.First(), 7u);
    EXPECT_EQ(L.Last(), 99999u);
    EXPECT_EQ(L.Next(7), 40000u);
    EXPECT_EQ(L.Prev(99999), 40000u);
    EXPECT_EQ(L.Prev(7), kNone);
    EXPECT_EQ(L.Next(99999), kNone);
    EXPECT_EQ(L.Position(99999), 3u);
    EXPECT_TRUE(L.Listed(40000));
    EXPECT_FALSE(L.Listed(8));
    EXPECT_FALSE(L.Listed(0));
    // An unlisted process reads as 0 for entry and time, but 0 can also be a real wait handle, so
    // Listed is the call that tells them apart.
    EXPECT_EQ(L.Entry(8), 0u);
    EXPECT_EQ(L.Time(8), 0);
    uint32_t less = 0, notAbove = 0;
    // Among the times 10, 20 and 50, one is below 20 and two are not above it.
    L.CountAround(20, &less, &notAbove);
    EXPECT_EQ(less, 1u);
    EXPECT_EQ(notAbove, 2u);
    L.Erase(40000);
    EXPECT_FALSE(L.Listed(40000));
    EXPECT_EQ(L.Next(7), 99999u);
    // Changes entry and time without moving the node: 60 is still the latest time, so the order
    // holds.
    L.Replace(99999, 14, 60);
    EXPECT_EQ(L.Time(99999), 60);
    EXPECT_EQ(L.Entry(99999), 14u);
    // Back on the list, at its end.
    L.InsertAt(3, 40000, 15, 70);
    EXPECT_EQ(L.Entries(), (V{12, 14, 15}));
    EXPECT_EQ(L.Last(), 40000u);
    L.EraseFirst(2);
    EXPECT_EQ(L.Entries(), V{15});
    EXPECT_FALSE(L.Listed(7));
    EXPECT_FALSE(L.Listed(99999));
    EXPECT_EQ(L.First(), 40000u);
    // Growing must keep what is listed: process 40000 is still there and moves to position 2 when
    // 199999 goes in front.
    L.Grow(200000);
    EXPECT_EQ(L.Capacity(), 200000u);
    L.InsertAt(1, 199999, 16, 5);
    EXPECT_EQ(L.Entries(), (V{16, 15}));
    EXPECT_EQ(L.Position(40000), 2u);
    L.Release();
    EXPECT_EQ(L.Capacity(), 0u);
    EXPECT_EQ(L.Count(), 0u);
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
    // Handles are byte offsets into the pool with records of 28 bytes, so 4 * 28 is the fifth
    // record, and its next of 0 leads back to the first.
    EXPECT_EQ(WaitRecord(4 * 28)->next, 0u);  // a ring of five
    p->waitHead = 0;
    // Head at the first and tail at the fifth record means the ring is full. Get then has to
    // splice in five more at 5 * 28 = 140: the old tail leads to 140, and the last new record, at
    // 140 + 112, leads back to 0.
    p->waitTail = 4 * 28;
    EXPECT_EQ(m->Get(p), 140u);
    EXPECT_EQ(WaitRecord(4 * 28)->next, 140u);
    EXPECT_EQ(WaitRecord(140 + 4 * 28)->next, 0u);
    EXPECT_EQ(m->Get(engine.tables.processes + 1), 280u);
    // Three Gets came before, so this runs the count up to 2000, which still fit in one block; the
    // next one opens a second.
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
    // The handle is the element's own arena word, which is how GiveElement finds the element from
    // the handle alone, without a manager.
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
