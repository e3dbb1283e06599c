// The time queues: the time wheel (1024 slots; records due within 1024 time
// units of the current time) and the far-event heap (everything later).  A
// record is a driver or a stimulator element; its flags say which queue
// holds it (kdrv::InWheel, kdrv::InHeap), so it is in at most one.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kernel/model.h"
#include "platform/unwritten.h"
#include "kernel/words.h"
#include "kernel/enginecontrol.h"

namespace kpe {

constexpr uint32_t kWheelSlots = 1024;
constexpr uint32_t kWheelMask = kWheelSlots - 1;
inline uint32_t WheelSlot(int64_t time) { return uint32_t(time) & kWheelMask; }

struct TimeQueues {
    struct HeapEntry {
        int64_t time;
        uint32_t record;
        uint32_t pad;
    };

    // Slot heads: the first record of each slot's chain (arena address).
    std::array<uint32_t, kWheelSlots> wheel{};
    int32_t wheelCount = 0;
    // 1-based entries [1, heapCount]; its size is the capacity, and the
    // spare tail above the entries is the scratch of KP_RemoveFromFarHeap.
    // An entry is written before it is read (pushed, or popped into the
    // tail): the room is not written when it is made, so that it costs the
    // pages the queue reaches, not one entry a driver of the model.
    std::vector<HeapEntry, plat::UnwrittenAllocator<HeapEntry>> heap;
    int32_t heapCount = 0;
    int32_t heapStimulators = 0;

    int32_t HeapCapacity() const { return int32_t(heap.size()); }

    // Links `d`, in neither queue, at the head of the slot of `time`, so
    // that a slot gives its records back in reverse order of linking.
    void LinkAtSlotHead(int64_t time, KP_Driver* d) {
        uint32_t& head = wheel[WheelSlot(time)];
        d->wheelLink = head;
        head = WordOf(d);
        d->flags |= kdrv::InWheel;
        ++wheelCount;
    }
    // Takes the first record of `slot`; null when the slot is empty.
    KP_Driver* TakeSlotHead(uint32_t slot) {
        uint32_t& head = wheel[slot];
        if (!head) return nullptr;
        KP_Driver* d = Ptr<KP_Driver>(head);
        head = d->wheelLink;
        d->wheelLink = 0;
        --wheelCount;
        d->flags &= ~uint32_t(kdrv::InWheel);
        return d;
    }
    // Time of the first non-empty slot from `now` on; false when no slot
    // holds a record.
    bool FirstSlotTime(int64_t now, int64_t* out) const {
        uint32_t start = WheelSlot(now);
        for (uint32_t k = 0; k < kWheelSlots; ++k) {
            if (wheel[(start + k) & kWheelMask]) {
                *out = now + k;
                return true;
            }
        }
        return false;
    }

    // Enters `d`, in neither queue, into the heap.
    void PushHeap(int64_t time, KP_Driver* d);
    // Takes the heap's earliest record.  The heap must not be empty.
    KP_Driver* TakeHeapTop();
    bool HeapDueAt(int64_t time) const { return heapCount > 0 && heap[1].time == time; }
    int64_t HeapTopTime() const { return heapCount > 0 ? heap[1].time : kNoTime; }
    void SiftUp(int32_t i);
    void SiftDownRoot();
    // Enlarges the heap by max(n, 300) entries; false (nothing changed)
    // when the memory cannot be had.
    [[nodiscard]] bool GrowHeap(int32_t n);
    // A heap sized for `drivers` records, empty.
    void ResetHeap(uint32_t drivers);
    void Empty();
};

// On the default engine's queues.
int32_t KP_WheelInsert(int64_t time, KP_Driver* record);
int UnlinkFromTimeSlot(uint32_t slot, KP_Driver* record);
int64_t RemoveFromTimeWheel(KP_Driver* record);
void KP_FarQueueInsert(int64_t time, KP_Driver* record);
void KP_FarQueueSiftUp();
void FarHeapSiftDown();
void KP_FarQueueSwap(int32_t a, int32_t b);
void KP_RemoveFromFarHeap(KP_Driver* record);
void KP_AllocFarHeap();
void KP_FreeFarHeap();
[[nodiscard]] bool KP_GrowFarHeap(int32_t n);
void KP_ResetFarHeapForRestart();
void KP_FlushPendingTransactions();

namespace detail {
// Queues a driver for its next transaction by the horizon rule: the wheel
// when it is due within kWheelSlots of now (unlinking it first when it is
// queued), else the heap.
void QueueByHorizon(KP_Driver* d);
}  // namespace detail

}  // namespace kpe
