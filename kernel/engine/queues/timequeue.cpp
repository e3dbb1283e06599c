// Time wheel and far-event heap.
#include "timequeue.h"

#include <algorithm>
#include <new>
#include <utility>

#include "../context.h"
#include "kernel/enginemessages.h"

namespace kpe {

namespace {
// Heap order: a precedes b when its time is smaller.  Equal times keep
// whatever order sifting gives them; nothing here breaks ties.
inline bool Precedes(const TimeQueues::HeapEntry& a, const TimeQueues::HeapEntry& b) { return a.time < b.time; }

// Unlinks `record` from the chain of `slot`; true when found.
bool UnlinkChain(TimeQueues& q, uint32_t slot, KP_Driver* record) {
    uint32_t* link = &q.wheel[slot];
    uint32_t target = WordOf(record);
    while (*link) {
        if (*link == target) {
            *link = record->wheelLink;
            record->wheelLink = 0;
            record->flags &= ~uint32_t(kdrv::InWheel);
            --q.wheelCount;
            return true;
        }
        link = &Ptr<KP_Driver>(*link)->wheelLink;
    }
    return false;
}

// Searches the slot of now, then the record's own slot, then every slot.
// Returns the time of the slot it was found in, -1 for the full search.
int64_t ThreeStageUnlink(TimeQueues& q, int64_t now, KP_Driver* record) {
    if (UnlinkChain(q, WheelSlot(now), record)) return now;
    if (UnlinkChain(q, WheelSlot(record->nextTime), record)) return record->nextTime;
    for (uint32_t s = 0; s < kWheelSlots; ++s)
        if (UnlinkChain(q, s, record)) return -1;
    KP_SchedulerAssertion();
    return -1;
}

// Removes `record` from the heap through the spare tail: pops the top into
// the tail (from the last entry down) until the record comes out, then
// pushes back everything popped before it.  A record the heap does not hold
// empties the heap into the tail and back.  Ties come back in reverse order
// of popping, which the order of equal-time events depends on.
void RemoveFromHeap(TimeQueues& q, KP_Driver* record) {
    auto& h = q.heap;
    uint32_t target = WordOf(record);
    int32_t store = q.HeapCapacity() - 1;
    int32_t found = -1;
    while (q.heapCount > 0) {
        TimeQueues::HeapEntry top = h[1];
        h[1] = h[size_t(q.heapCount)];
        --q.heapCount;
        q.SiftDownRoot();
        h[size_t(store)] = top;
        if (top.record == target) {
            found = store;
            break;
        }
        --store;
    }
    if (found < 0) found = store;  // not in the heap: everything popped goes back
    for (int32_t i = found + 1; i <= q.HeapCapacity() - 1; ++i) {
        int32_t at = ++q.heapCount;
        h[size_t(at)] = h[size_t(i)];
        q.SiftUp(at);
    }
}

// Takes `record` out of whichever queue holds it.
void Unlink(TimeQueues& q, int64_t now, KP_Driver* record) {
    if (record->flags & kdrv::InWheel) {
        ThreeStageUnlink(q, now, record);
    } else if (record->flags & kdrv::InHeap) {
        RemoveFromHeap(q, record);
        record->flags &= ~uint32_t(kdrv::InHeap);
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// TimeQueues
// ---------------------------------------------------------------------------
void TimeQueues::SiftUp(int32_t i) {
    while (i > 1) {
        int32_t parent = i / 2;
        if (!Precedes(heap[size_t(i)], heap[size_t(parent)])) break;  // parent precedes or equals
        std::swap(heap[size_t(i)], heap[size_t(parent)]);
        i = parent;
    }
}

void TimeQueues::SiftDownRoot() {
    int32_t p = 1, c = 2;
    while (c <= heapCount) {
        if (c + 1 <= heapCount && Precedes(heap[size_t(c) + 1], heap[size_t(c)])) ++c;
        if (!Precedes(heap[size_t(c)], heap[size_t(p)])) break;
        std::swap(heap[size_t(p)], heap[size_t(c)]);
        p = c;
        c = 2 * c;
    }
}

void TimeQueues::PushHeap(int64_t time, KP_Driver* d) {
    d->flags |= kdrv::InHeap;
    // Every driver fits by construction; records counted in by no one (a
    // stimulator added without growing the heap) get room instead of
    // running past the array.
    if (heapCount + 1 >= HeapCapacity() && !GrowHeap(1)) throw std::bad_alloc();
    int32_t i = ++heapCount;
    heap[size_t(i)].time = time;
    heap[size_t(i)].record = WordOf(d);
    SiftUp(i);
}

KP_Driver* TimeQueues::TakeHeapTop() {
    KP_Driver* d = Ptr<KP_Driver>(heap[1].record);
    heap[1] = heap[size_t(heapCount)];
    --heapCount;
    d->flags &= ~uint32_t(kdrv::InHeap);
    SiftDownRoot();
    return d;
}

bool TimeQueues::GrowHeap(int32_t n) {
    int32_t grow = n > 300 ? n : 300;
    try {
        // The heap holds one entry a driver of the model (a hundred thousand
        // and more): a vector's doubling would double it for a few
        // stimulators.  It grows by an eighth at least, so that many
        // stimulators added one by one still copy it a few times only.
        if (heap.size() + size_t(grow) > heap.capacity())
            heap.reserve(heap.size() + std::max(size_t(grow), heap.size() / 8));
        heap.resize(heap.size() + size_t(grow));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void TimeQueues::ResetHeap(uint32_t drivers) {
    // One entry per driver plus the unused entry 0, and room for the
    // stimulators that come before the run: growing the heap then would copy
    // it, and the copy and the old block would both be resident at the
    // kernel's start.  Neither is written here (so neither is resident): a
    // run keeps far fewer drivers in the heap at once than the model has.
    const size_t entries = size_t(drivers) + 1;
    heap.clear();
    heap.reserve(entries + std::max<size_t>(300, entries / 8));
    heap.resize(entries);
    heapCount = 0;
    heapStimulators = 0;
}

void TimeQueues::Empty() {
    heap.clear();
    heap.shrink_to_fit();
    heapCount = heapStimulators = 0;
}

// ---------------------------------------------------------------------------
// Entry points on the default engine
// ---------------------------------------------------------------------------
void KP_ClearTimeWheel() {
    engine.queues.wheel.fill(0);
    engine.queues.wheelCount = 0;
}

int32_t KP_WheelInsert(int64_t time, KP_Driver* record) {
    TimeQueues& q = engine.queues;
    if (record->flags & kdrv::Queued) Unlink(q, engine.clock.now, record);
    q.LinkAtSlotHead(time, record);
    return q.wheelCount;
}

int UnlinkFromTimeSlot(uint32_t slot, KP_Driver* record) {
    return UnlinkChain(engine.queues, slot & kWheelMask, record) ? 1 : 0;
}

int64_t RemoveFromTimeWheel(KP_Driver* record) { return ThreeStageUnlink(engine.queues, engine.clock.now, record); }

void KP_UnlinkDriverFromTimeQueue(KP_Driver* record) { Unlink(engine.queues, engine.clock.now, record); }

void KP_FarQueueInsert(int64_t time, KP_Driver* record) {
    TimeQueues& q = engine.queues;
    if (record->flags & kdrv::Queued) Unlink(q, engine.clock.now, record);
    q.PushHeap(time, record);
}

void KP_FarQueueSiftUp() { engine.queues.SiftUp(engine.queues.heapCount); }

void FarHeapSiftDown() { engine.queues.SiftDownRoot(); }

void KP_FarQueueSwap(int32_t a, int32_t b) { std::swap(engine.queues.heap[size_t(a)], engine.queues.heap[size_t(b)]); }

void KP_RemoveFromFarHeap(KP_Driver* record) { RemoveFromHeap(engine.queues, record); }

void KP_AllocFarHeap() { engine.queues.ResetHeap(engine.tables.Count(KP_ObjectTotal::Drivers)); }

bool KP_GrowFarHeap(int32_t n) { return engine.queues.GrowHeap(n); }

void KP_FreeFarHeap() { engine.queues.Empty(); }

void KP_ResetFarHeapForRestart() {
    KP_AllocFarHeap();
    uint32_t n = engine.tables.Count(KP_ObjectTotal::Drivers);
    for (uint32_t i = 0; i < n; ++i) engine.tables.drivers[i].flags &= ~uint32_t(kdrv::Queued);
}

void detail::QueueByHorizon(KP_Driver* d) {
    int64_t t = d->nextTime;
    if (t - engine.clock.now < kWheelSlots)
        KP_WheelInsert(t, d);
    else
        KP_FarQueueInsert(t, d);
}

void KP_FlushPendingTransactions() {
    std::vector<uint32_t>& pending = engine.activity.pendingDrivers;
    for (uint32_t w : pending) {
        KP_Driver* d = Ptr<KP_Driver>(w);
        if ((d->flags & kdrv::Queued) || !(d->flags & kdrv::HasNext)) continue;
        detail::QueueByHorizon(d);
    }
    pending.clear();
}

}  // namespace kpe
