// Time wheel (1024 slots, records due within 1024 units of the current
// time) and the far-event heap (everything later).
#include <cstring>
#include <new>

#include "../engine.h"

namespace kpe {

namespace {
inline KP_Driver* Rec(uint32_t w) { return Ptr<KP_Driver>(w); }

// Heap order: a precedes b when its time is smaller.
inline bool Precedes(const KernelState::HeapEntry& a, const KernelState::HeapEntry& b) { return a.time < b.time; }

void SiftUpFrom(int32_t i) {
    auto* h = g.heap;
    while (i > 1) {
        int32_t parent = i / 2;
        if (!Precedes(h[i], h[parent])) break;  // parent precedes or equals
        std::swap(h[i], h[parent]);
        i = parent;
    }
}

void SiftDownRoot() {
    auto* h = g.heap;
    int32_t p = 1, c = 2;
    while (c <= g.heapCount) {
        if (c + 1 <= g.heapCount && Precedes(h[c + 1], h[c])) ++c;
        if (!Precedes(h[c], h[p])) break;
        std::swap(h[p], h[c]);
        p = c;
        c = 2 * c;
    }
}

// Unlinks `record` from the chain of `slot`; true when found.
bool UnlinkChain(uint32_t slot, KP_Driver* record) {
    uint32_t* link = &g.wheel[slot];
    uint32_t target = WordOf(record);
    while (*link) {
        if (*link == target) {
            *link = record->wheelLink;
            record->wheelLink = 0;
            record->flags &= ~uint32_t(kdrv::InWheel);
            --g.wheelCount;
            return true;
        }
        link = &Rec(*link)->wheelLink;
    }
    return false;
}

int64_t ThreeStageUnlink(KP_Driver* record) {
    if (UnlinkChain(uint32_t(g.now) & 0x3FF, record)) return g.now;
    if (UnlinkChain(uint32_t(record->nextTime) & 0x3FF, record)) return record->nextTime;
    for (uint32_t s = 0; s < 1024; ++s)
        if (UnlinkChain(s, record)) return -1;
    KP_SchedulerAssertion();
    return -1;
}
}  // namespace

int32_t KP_WheelInsert(int64_t time, KP_Driver* record) {
    if (record->flags & kdrv::Queued) KP_UnlinkDriverFromTimeQueue(record);
    uint32_t slot = uint32_t(time) & 0x3FF;
    record->wheelLink = g.wheel[slot];
    g.wheel[slot] = WordOf(record);
    record->flags |= kdrv::InWheel;
    return ++g.wheelCount;
}

int UnlinkFromTimeSlot(uint32_t slot, KP_Driver* record) { return UnlinkChain(slot & 0x3FF, record) ? 1 : 0; }

int64_t RemoveFromTimeWheel(KP_Driver* record) { return ThreeStageUnlink(record); }

void KP_UnlinkDriverFromTimeQueue(KP_Driver* record) {
    if (record->flags & kdrv::InWheel) {
        ThreeStageUnlink(record);
    } else if (record->flags & kdrv::InHeap) {
        KP_RemoveFromFarHeap(record);
        record->flags &= ~uint32_t(kdrv::InHeap);
    }
}

void KP_FarQueueInsert(int64_t time, KP_Driver* record) {
    if (record->flags & kdrv::Queued) {
        if (record->flags & kdrv::InWheel) {
            RemoveFromTimeWheel(record);
        } else {
            KP_RemoveFromFarHeap(record);
            record->flags &= ~uint32_t(kdrv::InHeap);
        }
    }
    record->flags |= kdrv::InHeap;
    // Every driver fits by construction; records counted in by no one (a
    // stimulator added without growing the heap) get room instead of
    // running past the array.
    if (g.heapCount + 1 >= g.heapCapacity && !KP_GrowFarHeap(1)) throw std::bad_alloc();
    int32_t i = ++g.heapCount;
    g.heap[i].time = time;
    g.heap[i].record = WordOf(record);
    SiftUpFrom(i);
}

void KP_FarQueueSiftUp() { SiftUpFrom(g.heapCount); }

void FarHeapSiftDown() { SiftDownRoot(); }

void KP_FarQueueSwap(int32_t a, int32_t b) { std::swap(g.heap[a], g.heap[b]); }

void KP_RemoveFromFarHeap(KP_Driver* record) {
    auto* h = g.heap;
    uint32_t target = WordOf(record);
    int32_t store = g.heapCapacity - 1;
    int32_t found = -1;
    while (g.heapCount > 0) {
        KernelState::HeapEntry top = h[1];
        h[1] = h[g.heapCount];
        --g.heapCount;
        SiftDownRoot();
        h[store] = top;
        if (top.record == target) {
            found = store;
            break;
        }
        --store;
    }
    if (found < 0) {  // not in the heap: everything popped goes back
        found = store;
    }
    for (int32_t i = found + 1; i <= g.heapCapacity - 1; ++i) {
        int32_t at = ++g.heapCount;
        h[at] = h[i];
        SiftUpFrom(at);
    }
}

void KP_AllocFarHeap() {
    delete[] g.heap;
    g.heapCapacity = int32_t(g.totals.w[KP_ObjectTotal::Drivers]) + 1;
    g.heap = new KernelState::HeapEntry[size_t(g.heapCapacity)]();
    g.heapCount = 0;
    g.heapStimulators = 0;
}

bool KP_GrowFarHeap(int32_t n) {
    int32_t grow = n > 300 ? n : 300;
    auto* bigger = new (std::nothrow) KernelState::HeapEntry[size_t(g.heapCapacity) + size_t(grow)]();
    if (!bigger) return false;
    for (int32_t i = 0; i < g.heapCapacity; ++i) bigger[i] = g.heap[i];
    delete[] g.heap;
    g.heap = bigger;
    g.heapCapacity += grow;
    return true;
}

void KP_FreeFarHeap() {
    delete[] g.heap;
    g.heap = nullptr;
    g.heapCount = g.heapCapacity = g.heapStimulators = 0;
}

void KP_ResetFarHeapForRestart() {
    KP_AllocFarHeap();
    uint32_t n = g.totals.w[KP_ObjectTotal::Drivers];
    for (uint32_t i = 0; i < n; ++i) g.drivers[i].flags &= ~uint32_t(kdrv::Queued);
}

void KP_QueueByHorizon(KP_Driver* d) {
    int64_t t = d->nextTime;
    if (t - g.now < 1024) {
        KP_WheelInsert(t, d);
    } else {
        KP_FarQueueInsert(t, d);
    }
}

void KP_FlushPendingTransactions() {
    uint32_t* pd = g.pendingDrivers;
    if (!pd || pd[1] == 0) return;
    for (uint32_t i = 0; i < pd[1]; ++i) {
        KP_Driver* d = Rec(pd[2 + i]);
        if ((d->flags & kdrv::Queued) || !(d->flags & kdrv::HasNext)) continue;
        int64_t t = d->nextTime;
        if (t - g.now < 1024) {
            uint32_t slot = uint32_t(t) & 0x3FF;
            d->wheelLink = g.wheel[slot];
            g.wheel[slot] = WordOf(d);
            d->flags |= kdrv::InWheel;
            ++g.wheelCount;
        } else {
            d->flags |= kdrv::InHeap;
            if (g.heapCount + 1 >= g.heapCapacity && !KP_GrowFarHeap(1)) throw std::bad_alloc();
            int32_t at = ++g.heapCount;
            g.heap[at].time = t;
            g.heap[at].record = WordOf(d);
            SiftUpFrom(at);
        }
    }
    pd[1] = 0;
}

}  // namespace kpe
