// Signal update: applying a driver's value to its scalar, waking the
// processes that wait for it, and the driving-value and effective-value
// passes over resolved scalars.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "kernel/model.h"

namespace kpe {

// Resolution of a resolved scalar without code (the built-in resolution of
// the packages, or a stand-in): returns the resolved value, both words.
using ScalarResolver = uint64_t (*)(KP_Info* s);

// The value indices whose event-flag word left 0 in this cycle, so that the
// cycle clears only those.  One entry per value slot at most.
struct EventList {
    std::vector<uint32_t> slots;
    uint32_t count = 0;

    void Note(uint32_t valueIndex, const uint32_t* eventFlags) {
        if (eventFlags[valueIndex] == 0) slots[count++] = valueIndex;
    }
    void ClearFlags(uint32_t* eventFlags) {
        for (uint32_t i = 0; i < count; ++i) eventFlags[slots[i]] = 0;
        count = 0;
    }
};

// The scalars queued for the driving-value and effective-value passes.
struct UpdateQueues {
    // Greatest hierarchy level first, equal levels in insertion order.
    // Levels come from elaboration; without them every scalar has level -1.
    std::multimap<int32_t, KP_Info*, std::greater<int32_t>> driving;
    std::multimap<int32_t, KP_Info*> effective;
    uint32_t postCycleUpdate = 0;  // the passes have work after this cycle

    void Clear() {
        driving.clear();
        effective.clear();
    }
};

// On the default engine.
void KP_NoteEvent(uint32_t valueIndex);
void KP_ActivateSensitiveProcesses(KP_Info* s);
void KP_UpdateSignal(KP_Driver* d, KP_Info* s);
void KP_ApplyDueDriver(KP_Driver* x, KP_Info* s);
void KP_QueueResolution(KP_Info* s);
[[nodiscard]] int KP_UpdateDrivingValues();
[[nodiscard]] int KP_UpdateEffectiveValues();
void KP_ClearDrivingQueue();

namespace detail {
void SetScalarResolver(ScalarResolver r);
}

}  // namespace kpe
