// Random sequences of queue and wait operations (fixed seeds) with the
// structures' invariants checked after every step.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
void CheckTimeQueues(uint32_t drivers) {
    int32_t wheel = 0;
    std::set<const KP_Driver*> seen;
    for (uint32_t s = 0; s < 1024; ++s)
        for (uint32_t w = g.wheel[s]; w; w = Ptr<KP_Driver>(w)->wheelLink) {
            const KP_Driver* d = Ptr<KP_Driver>(w);
            ASSERT_TRUE(seen.insert(d).second) << "driver twice in the wheel";
            ASSERT_NE(d->flags & kdrv::InWheel, 0u);
            ASSERT_EQ(d->flags & kdrv::InHeap, 0u);
            ASSERT_EQ(uint32_t(d->nextTime) & 0x3FF, s);
            ++wheel;
        }
    ASSERT_EQ(wheel, g.wheelCount);
    for (int32_t i = 1; i <= g.heapCount; ++i) {
        const KP_Driver* d = Ptr<KP_Driver>(g.heap[i].record);
        ASSERT_TRUE(seen.insert(d).second) << "driver queued twice";
        ASSERT_NE(d->flags & kdrv::InHeap, 0u);
        if (i > 1) {
            ASSERT_LE(g.heap[i / 2].time, g.heap[i].time);
        }
    }
    uint32_t flagged = 0;
    for (uint32_t i = 0; i < drivers; ++i) flagged += (g.drivers[i].flags & kdrv::Queued) ? 1 : 0;
    ASSERT_EQ(flagged, seen.size());
}

void CheckPal(uint32_t processes) {
    uint32_t n = g.pal[1] - 1;
    ASSERT_LE(n, g.pal[0]);
    std::set<uint32_t> listed;
    for (uint32_t p = 1; p <= n; ++p) {
        const KP_Wait* w = WaitRecord(g.pal[p + 1]);
        ASSERT_EQ(w->kind, 0x10u);
        ASSERT_EQ(g.processes[w->process].palPosition, p);
        ASSERT_TRUE(listed.insert(w->process).second);
        if (p > 1) {
            ASSERT_LE(WaitRecord(g.pal[p])->WakeTime(), w->WakeTime());
        }
    }
    for (uint32_t i = 0; i < processes; ++i) {
        if (!listed.count(i)) {
            ASSERT_EQ(g.processes[i].palPosition, 0u);
        }
    }
}
// Every pending event wait of a process is in its scalar's ring, and the
// rings hold nothing else.
void CheckRings(uint32_t processes, uint32_t scalars) {
    std::multiset<std::pair<uint32_t, uint32_t>> fromProcesses, fromRings;
    for (uint32_t p = 0; p < processes; ++p) {
        const KP_Process& P = g.processes[p];
        if (!(P.flags & kproc::DynamicWait)) continue;
        for (uint32_t h = P.waitHead;; h = WaitRecord(h)->next) {
            const KP_Wait* w = WaitRecord(h);
            if (w->kind == 0) fromProcesses.insert({w->scalar, p});
            if (h == P.waitTail) break;
        }
    }
    for (uint32_t s = 0; s < scalars; ++s) {
        const KP_Info& I = g.infos[s];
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
        for (uint32_t i = 0; i < kDrivers; ++i) b.AddDriver(b.AddSignal("s" + std::to_string(i), 0), -1);
        b.Build();
        std::mt19937 rng(seed);
        for (int step = 0; step < 3000; ++step) {
            KP_Driver* d = g.drivers + rng() % kDrivers;
            switch (rng() % 6) {
            case 0:
            case 1: {  // queue by the horizon rule at a time not before now
                d->nextTime = g.now + int64_t(rng() % 3000);
                d->flags |= kdrv::HasNext;
                KP_QueueByHorizon(d);
                break;
            }
            case 2:
                if (d->flags & kdrv::Queued) KP_UnlinkDriverFromTimeQueue(d);
                break;
            case 3:
                if (d->flags & kdrv::InHeap) {
                    KP_RemoveFromFarHeap(d);
                    d->flags &= ~uint32_t(kdrv::InHeap);
                }
                break;
            default: {  // advance to the earliest entry and pop what is due
                int64_t t = kNoTime;
                for (uint32_t k = 0; k < 1024 && g.wheelCount; ++k)
                    if (g.wheel[(uint32_t(g.now) + k) & 0x3FF]) {
                        t = g.now + k;
                        break;
                    }
                if (g.heapCount > 0 && g.heap[1].time < t) t = g.heap[1].time;
                if (t == kNoTime) break;
                ASSERT_GE(t, g.now);
                g.now = t;
                uint32_t slot = uint32_t(t) & 0x3FF;
                while (g.wheel[slot]) {
                    KP_Driver* x = Ptr<KP_Driver>(g.wheel[slot]);
                    ASSERT_EQ(x->nextTime, t);
                    g.wheel[slot] = x->wheelLink;
                    x->wheelLink = 0;
                    x->flags &= ~uint32_t(kdrv::InWheel);
                    --g.wheelCount;
                }
                while (g.heapCount > 0 && g.heap[1].time == t) {
                    KP_Driver* x = Ptr<KP_Driver>(g.heap[1].record);
                    g.heap[1] = g.heap[g.heapCount--];
                    x->flags &= ~uint32_t(kdrv::InHeap);
                    FarHeapSiftDown();
                }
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
        g.runList = nullptr;
        for (uint32_t i = 0; i < kProcs; ++i) {
            g.processes[i].flags &= ~uint32_t(kproc::Listed);
            g.processes[i].link = 0;
        }
        std::mt19937 rng(seed);
        for (int step = 0; step < 3000; ++step) {
            uint32_t p = rng() % kProcs;
            switch (rng() % 5) {
            case 0:
            case 1:
                KP_WaitFor(p, g.now + int64_t(rng() % 50), 1);
                if (rng() % 2) KP_WaitOn(rng() % 4, p, 0);
                break;
            case 2: KP_WaitOn(rng() % 4, p, 1); break;
            case 3: KP_DropProcessWaits(p); break;
            default:
                if (g.nextWakeTime != kNoTime) {
                    g.now = g.nextWakeTime;
                    KP_WakeTimedOutProcesses();
                    // The woken processes run and leave the ready list.
                    while (g.runList) {
                        KP_Process* x = g.runList;
                        g.runList = Ptr<KP_Process>(x->link);
                        x->link = 0;
                        x->flags &= ~uint32_t(kproc::Listed);
                    }
                }
            }
            CheckPal(kProcs);
            CheckRings(kProcs, 4);
            if (HasFatalFailure()) return;
            if (g.pal[1] > 1) {
                ASSERT_LE(g.nextWakeTime, WaitRecord(g.pal[2])->WakeTime());
            }
        }
        ReleaseModel();
    }
}
