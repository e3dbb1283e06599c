// Signal update: applying a new value to a scalar (event detection, flags,
// time stamps, the results output, wake-ups, implicit signals), the handling
// of a due driver, and the driving-value and effective-value passes that
// order resolution and conversion by hierarchy level.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/model.h"
#include "kernel/enginecontrol.h"
#include "platform/unwritten.h"

namespace kpe {

// Resolution without code (the built-in std_logic resolution of the
// packages, for scalars with KP_Info flag 0x1000): the resolved value, both
// words.
using ScalarResolver = uint64_t (*)(KP_Info* s);

// The value indices whose event-flag word left 0 in this cycle, so that the
// cycle clears only those.  A slot enters at most once while its flag word
// is non-zero; the bound keeps a broken invariant from writing past the end.
struct EventList {
    // [0, count) written in this cycle; the rest is room, not written (a
    // cycle's events are a part of the model's slots).
    std::vector<uint32_t, plat::UnwrittenAllocator<uint32_t>> slots;
    uint32_t count = 0;
    uint32_t capacity = 0;  // slots.size(), kept for the bound test of Note
    // Counts the clearings (and restarts): whoever keeps a cycle's events
    // aside can tell whether that cycle's flags are still set.
    uint32_t clears = 0;

    // Room for one entry per value slot of the model.
    void Reset(uint32_t valueSlots) {
        slots.clear();
        slots.resize(valueSlots ? valueSlots : 1);
        capacity = uint32_t(slots.size());
        count = 0;
    }
    void Note(uint32_t valueIndex, const uint32_t* eventFlags) {
        if (eventFlags[valueIndex] == 0 && count < capacity) slots[count++] = valueIndex;
    }
    // The count and the list are read once, before the stores: a flag word
    // is a uint32_t as the count is, so read in the loop they would be read
    // again after every store.  Four slots a turn.
    void ClearFlags(uint32_t* eventFlags) {
        const uint32_t* s = slots.data();
        const uint32_t* const end = s + count;
        for (const uint32_t* const fours = s + (count & ~3u); s != fours; s += 4) {
            const uint32_t a = s[0], b = s[1], c = s[2], d = s[3];
            eventFlags[a] = 0;
            eventFlags[b] = 0;
            eventFlags[c] = 0;
            eventFlags[d] = 0;
        }
        for (; s != end; ++s) eventFlags[*s] = 0;
        count = 0;
        ++clears;
    }
};

// Scalars queued by hierarchy level: taken level by level (the greatest
// first, or the least first), in insertion order within a level; a scalar
// queued while the queue is drained takes its place by its level, as in an
// ordered multimap.  Each level keeps its memory, so queueing in the steady
// state allocates nothing.
template <bool GreatestFirst>
class LevelQueue {
public:
    void Push(int32_t level, KP_Info* s) {
        if (last_ >= buckets_.size() || buckets_[last_].level != level) last_ = BucketOf(level);
        buckets_[last_].items.push_back(s);
        ++count_;
    }
    // The first scalar; the queue must not be empty.
    KP_Info* Pop() {
        for (Bucket& b : buckets_) {
            if (b.head == b.items.size()) continue;
            KP_Info* s = b.items[b.head++];
            if (b.head == b.items.size()) {
                b.items.clear();
                b.head = 0;
            }
            --count_;
            return s;
        }
        return nullptr;
    }
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    void clear() {
        for (Bucket& b : buckets_) {
            b.items.clear();
            b.head = 0;
        }
        count_ = 0;
    }
    template <class F>
    void ForEach(F f) const {
        for (const Bucket& b : buckets_)
            for (size_t i = b.head; i < b.items.size(); ++i) f(b.items[i]);
    }

private:
    struct Bucket {
        int32_t level;
        std::vector<KP_Info*> items;
        size_t head = 0;
    };
    static bool Before(int32_t a, int32_t b) { return GreatestFirst ? a > b : a < b; }
    size_t BucketOf(int32_t level) {
        size_t i = 0;
        while (i < buckets_.size() && Before(buckets_[i].level, level)) ++i;
        if (i == buckets_.size() || buckets_[i].level != level)
            buckets_.insert(buckets_.begin() + ptrdiff_t(i), Bucket{level, {}, 0});
        return i;
    }
    std::vector<Bucket> buckets_;
    size_t count_ = 0;
    size_t last_ = 0;
};

// The scalars queued for the driving-value and effective-value passes.
// A built-in process's zero-delay assignments that it applies itself (see
// KP_RequestDeltaCommit).
using DeltaCommit = void (*)();

struct UpdateQueues {
    LevelQueue<true> driving;      // greatest hierarchy level first
    LevelQueue<false> effective;   // least level first
    uint32_t postCycleUpdate = 0;  // the passes have work after this cycle
    DeltaCommit commit = nullptr;  // due at the start of the next delta
    // The head of the active-stimulator list (an element's address, 0 when
    // empty), linked through KP_Stimulator::activeNext.
    uint32_t activeStimulators = 0;

    void Clear() {
        driving.clear();
        effective.clear();
        commit = nullptr;
    }
};

// ----- on the default engine -----
void KP_NoteEvent(uint32_t valueIndex);
void KP_ActivateSensitiveProcesses(KP_Info* s);

// The apply family: one scalar takes a driver's current value (every call an
// event unless the driver's transaction only marks activity) or a value
// (an event when it differs).
void KP_ApplyDriverValue32(KP_Driver* d, KP_Info* s);
void KP_ApplyDriverValue64(KP_Driver* d, KP_Info* s);
void KP_ApplyValue32(const uint32_t* v, KP_Info* s);
void KP_ApplyValue64(const uint32_t* v, KP_Info* s);
// A driver's value (or a value) to a scalar, the scalars sharing its value,
// and its implicit signals.
void KP_UpdateSignal(KP_Driver* d, KP_Info* s);

// A driver that came due: update, or queue for resolution and conversion.
void KP_ApplyDueDriver(KP_Driver* x, KP_Info* s);
// The same for the specialised cycle variants, which have no stimulators.
void KP_ApplyDueDriverNoStimuli(KP_Driver* d, KP_Info* s);

void KP_QueueDrivingConversion(KP_Info* s);
void KP_QueueEffectiveValue(KP_Info* s);
int32_t KP_GetHierarchyLevel(const KP_Info* s);

// The pass without event bookkeeping: values straight into the table.
[[nodiscard]] int KP_UpdateDrivingValuesSilently();
// 1 done; 0 a conversion failed (the rest stays queued).
[[nodiscard]] int KP_UpdateEffectiveValues();

const KP_FunctionConversion* KP_GetDrivingConversion(const KP_Info* p, KP_Driver** firstDriver, const S_Type** source,
                                                     const S_Type** target, int32_t* element);
const FunctionConversionInfo* KP_GetUpdatingConversion(const KP_Info* p, int32_t* count, int32_t* element);

namespace detail {
void SetScalarResolver(ScalarResolver r);
}

}  // namespace kpe
