// Resolution: the driving value of a resolved scalar or composite from its
// drivers' contributions, the start-of-simulation pass that gives resolved
// and converted signals their first values, and the list of resolved
// scalars that stimulators mark.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/model.h"

namespace kpe {

// A scalar whose value is one word (not two).
inline bool OneWord(const KP_Info* s) { return s->flags & kinfo::OneWord; }

struct ResolvedScalars {
    // ActiveResolvedScalars: scalar indices of the first elements that
    // stimulators marked (KP_Info flag 0x1).
    std::vector<uint32_t> active;
    // Elaboration's count of scalars that stimulators will mark: the list's
    // first capacity.
    uint32_t expected = 0;
    // DirectDrivingUpdate: set while the start-of-simulation pass runs, so
    // that converted values reach unresolved targets at once.
    bool directDrivingUpdate = false;
};

// On the default engine.
// The resolved value of a scalar (both words; the high word 0 for a
// one-word scalar).  A run-time error sets the engine's error flag.
uint64_t KP_ResolveScalar(KP_Info* s);
// The resolved value of the composite whose first element is `s`, in the
// engine's result area (FunctionCalls::result).
void KP_ResolveComposite(KP_Info* s);
// Run once after elaboration; false when a pass failed.
[[nodiscard]] bool KP_InitResolvedScalars();
void KP_AddActiveResolvedScalar(uint32_t index);
void KP_RemoveActiveResolvedScalar(uint32_t index);

}  // namespace kpe
