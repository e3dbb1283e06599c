// Random sequences of queue and wait operations (fixed seeds) with the
// structures' invariants checked after every step.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
// Random operations are applied straight to the engine's global queues and wait lists, and
// checkers walk the raw links to compare them with the flags, counts and positions kept alongside.
// One test drives the time queues through drivers, the other drives timed and event waits through
// processes, each moving the clock itself in place of the normal run loop. A failed assertion
// inside a checker returns only from that checker, so the loops ask HasFatalFailure after each
// step and stop at the first broken one.
void CheckTimeQueues(uint32_t drivers) {
    int32_t wheel = 0;
    std::set<const KP_Driver*> seen;
    for (uint32_t s = 0; s < kWheelSlots; ++s)
        for (uint32_t w = engine.queues.wheel[s]; w; w = Ptr<KP_Driver>(w)->wheelLink) {
            const KP_Driver* d = Ptr<KP_Driver>(w);
            ASSERT_TRUE(seen.insert(d).second) << "driver twice in the wheel";
            ASSERT_NE(d->flags & kdrv::InWheel, 0u);
            ASSERT_EQ(d->flags & kdrv::InHeap, 0u);
            ASSERT_EQ(WheelSlot(d->nextTime), s);
            ++wheel;
        }
    ASSERT_EQ(wheel, engine.queues.wheelCount);
    for (int32_t i = 1; i <= engine.queues.heapCount; ++i) {
        const KP_Driver* d = Ptr<KP_Driver>(engine.queues.heap[i].record);
        ASSERT_TRUE(seen.insert(d).second) << "driver queued twice";
        ASSERT_NE(d->flags & kdrv::InHeap, 0u);
        if (i > 1) {
            ASSERT_LE(engine.queues.heap[i / 2].time, engine.queues.heap[i].time);
        }
    }
    uint32_t flagged = 0;
    for (uint32_t i = 0; i < drivers; ++i) flagged += (engine.tables.drivers[i].flags & kdrv::Queued) ? 1 : 0;
    ASSERT_EQ(flagged, seen.size());
}

// Checks the list of timed waits against the wait records and the process table. Positions count
// from 1, and 0 marks a process that is not listed.
void CheckPal(uint32_t processes) {
    const TimedWaitList& L = engine.activity.pal;
    std::vector<uint32_t> entries = L.Entries();
    ASSERT_EQ(entries.size(), L.Count());
    ASSERT_LE(L.Count(), L.Capacity());
    std::set<uint32_t> listed;
    for (uint32_t p = 1; p <= entries.size(); ++p) {
        const KP_Wait* w = WaitRecord(entries[p - 1]);
        ASSERT_EQ(w->kind, 0x10u);
        ASSERT_NE(engine.tables.processes[w->process].palPosition, 0u);
        ASSERT_EQ(L.Position(w->process), p);
        // The list gives a wake time by process, and the wait record gives it too; the two must
        // not drift apart.
        ASSERT_EQ(L.Time(w->process), w->WakeTime());
        // A process may have at most one timed wait in the list.
        ASSERT_TRUE(listed.insert(w->process).second);
        if (p > 1) {
            // Entries stand in order of wake time, with equal times allowed, so the first entry is
            // the next to expire.
            ASSERT_LE(WaitRecord(entries[p - 2])->WakeTime(), w->WakeTime());
        }
    }
    for (uint32_t i = 0; i < processes; ++i) {
        // A process that left the list must have its position reset, or a stale number would point
        // at another process's entry.
        if (!listed.count(i)) {
            ASSERT_EQ(engine.tables.processes[i].palPosition, 0u);
            ASSERT_FALSE(L.Listed(i));
        }
    }
}
// Every pending event wait of a process is in its scalar's ring, and the
// rings hold nothing else.
void CheckRings(uint32_t processes, uint32_t scalars) {
    // Multisets keep duplicates, so a wait entered twice on one side and once on the other still
    // shows up as a difference.
    std::multiset<std::pair<uint32_t, uint32_t>> fromProcesses, fromRings;
    for (uint32_t p = 0; p < processes; ++p) {
        const KP_Process& P = engine.tables.processes[p];
        // The wait chain is followed only under this flag. A flagged process must have at least
        // one record, since the loop below reads the head before any test.
        if (!(P.flags & kproc::DynamicWait)) continue;
        for (uint32_t h = P.waitHead;; h = WaitRecord(h)->next) {
            const KP_Wait* w = WaitRecord(h);
            if (w->kind == 0) fromProcesses.insert({w->scalar, p});
            // The chain ends at the tail record, not at a zero link, so the tail must be reachable
            // from the head.
            if (h == P.waitTail) break;
        }
    }
    for (uint32_t s = 0; s < scalars; ++s) {
        const KP_Info& I = engine.tables.infos[s];
        // As with processes, head and tail are read only while the ring is flagged as in use.
        if (!(I.flags & kinfo::RingInUse)) continue;
        for (uint32_t h = I.ringHead;; h = SensRecord(h)->next) {
            fromRings.insert({s, SensRecord(h)->process});
            if (h == I.ringTail) break;
        }
    }
    ASSERT_EQ(fromProcesses, fromRings);
}
}  // namespace

TEST(Invariants, TimeQueuesUnderRandomOperations) {
    constexpr uint32_t kDrivers = 64;
    for (uint32_t seed : {1u, 2u, 3u}) {
        ModelBuilder b;
        // No process owns these drivers; the test works on the queues directly.
        for (uint32_t i = 0; i < kDrivers; ++i) b.AddDriver(b.AddSignal("s" + std::to_string(i), 0), -1);
        b.Build();
        std::mt19937 rng(seed);
        for (int step = 0; step < 3000; ++step) {
            KP_Driver* d = engine.tables.drivers + rng() % kDrivers;
            // Queueing and advancing each take two of the six outcomes, so the queues keep filling
            // and draining, with removals in between.
            switch (rng() % 6) {
            case 0:
            case 1: {  // queue by the horizon rule at a time not before now
                // The driver may already be queued, and its time is changed before the call.
                // QueueByHorizon then has to move the old entry, because CheckTimeQueues rejects a
                // driver found twice or in a slot that does not fit its time.
                d->nextTime = engine.clock.now + int64_t(rng() % 3000);
                d->flags |= kdrv::HasNext;
                detail::QueueByHorizon(d);
                break;
            }
            case 2:
                if (d->flags & kdrv::Queued) KP_UnlinkDriverFromTimeQueue(d);
                break;
            case 3:
                if (d->flags & kdrv::InHeap) {
                    KP_RemoveFromFarHeap(d);
                    // The flag must be down once the driver is out of the heap, otherwise it would
                    // be counted as queued without being found in either structure.
                    d->flags &= ~uint32_t(kdrv::InHeap);
                }
                break;
            default: {  // advance to the earliest entry and pop what is due
                TimeQueues& q = engine.queues;
                int64_t t = kNoTime;
                if (q.wheelCount) q.FirstSlotTime(engine.clock.now, &t);
                // The earliest entry may be in the wheel or the heap, so the smaller time wins:
                // 120 in the wheel and 90 in the heap give 90.
                if (q.HeapTopTime() < t) t = q.HeapTopTime();
                // With both queues empty there is nothing to advance to, and the clock stays where
                // it is.
                if (t == kNoTime) break;
                ASSERT_GE(t, engine.clock.now);
                // The clock moves to the earliest time, and both queues are then emptied of
                // entries due at it. A driver of another time in that slot fails the assertion.
                engine.clock.now = t;
                while (KP_Driver* x = q.TakeSlotHead(WheelSlot(t))) ASSERT_EQ(x->nextTime, t);
                while (q.HeapDueAt(t)) q.TakeHeapTop();
            }
            }
            CheckTimeQueues(kDrivers);
            if (HasFatalFailure()) return;
        }
        ReleaseModel();
    }
}

TEST(Invariants, TimedWaitsUnderRandomOperations) {
    constexpr uint32_t kProcs = 40;
    for (uint32_t seed : {7u, 8u}) {
        ModelBuilder b;
        for (int i = 0; i < 4; ++i) b.AddSignal("s" + std::to_string(i), 0);
        for (uint32_t i = 0; i < kProcs; ++i) b.AddCodeProcess("p" + std::to_string(i));
        b.Build();
        // The processes are not meant to run, so the ready list is emptied by hand. Its head, the
        // Listed flags and the links must be cleared together to agree with one another.
        engine.ready.run = nullptr;
        for (uint32_t i = 0; i < kProcs; ++i) {
            engine.tables.processes[i].flags &= ~uint32_t(kproc::Listed);
            engine.tables.processes[i].link = 0;
        }
        std::mt19937 rng(seed);
        for (int step = 0; step < 3000; ++step) {
            uint32_t p = rng() % kProcs;
            switch (rng() % 5) {
            case 0:
            case 1:
                KP_WaitFor(p, engine.clock.now + int64_t(rng() % 50), 1);
                // Half the time an event wait joins the timed one, giving a wait with a timeout:
                // the process then appears both in the timed list and in a ring, and either
                // wake-up must clear both.
                if (rng() % 2) KP_WaitOn(rng() % 4, p, 0);
                break;
            case 2: KP_WaitOn(rng() % 4, p, 1); break;
            // The process may have no wait at all at this point, so dropping must also work on an
            // empty chain.
            case 3: KP_DropProcessWaits(p); break;
            default:
                // Without a pending wake time there is nothing to time out, and kNoTime must not
                // become the current time.
                if (engine.activity.nextWakeTime != kNoTime) {
                    engine.clock.now = engine.activity.nextWakeTime;
                    KP_WakeTimedOutProcesses();
                    // The woken processes run and leave the ready list.
                    while (engine.ready.run) {
                        KP_Process* x = engine.ready.run;
                        // The head moves on before the link is cleared; in the other order the
                        // rest of the list would be lost.
                        engine.ready.run = Ptr<KP_Process>(x->link);
                        x->link = 0;
                        x->flags &= ~uint32_t(kproc::Listed);
                    }
                }
            }
            CheckPal(kProcs);
            CheckRings(kProcs, 4);
            if (HasFatalFailure()) return;
            if (engine.activity.pal.Count() > 0) {
                // The stored next wake time may be too early but never too late: an early one
                // costs a needless wake-up pass, a late one would miss a timeout.
                ASSERT_LE(engine.activity.nextWakeTime, engine.activity.pal.Time(engine.activity.pal.First()));
            }
        }
        ReleaseModel();
    }
}
