// The model tables at run time: elaboration's model record and counts, and
// the engine's fast copies of the table addresses.  Every table lives in the
// model arena; elaboration fills them, the engine changes only their run-time
// words.  Simulator control reads them through kernel/enginecontrol.h.
#pragma once

#include <cstdint>

#include "kernel/model.h"
#include "kernel/words.h"

namespace kpe {

struct ModelTables {
    KP_MemoryStructure* model = nullptr;  // in the arena
    KP_ObjectTotal totals;

    // Fast table pointers.
    KP_Signal* signals = nullptr;
    KP_Process* processes = nullptr;
    KP_Info* infos = nullptr;
    KP_Driver* drivers = nullptr;
    uint32_t* indexes = nullptr;
    uint32_t* curValues = nullptr;
    uint32_t* lastValues = nullptr;
    uint32_t* eventFlags = nullptr;
    int64_t* lastActive = nullptr;
    int64_t* lastEvent = nullptr;
    KP_ResolutionEntry* resTable = nullptr;
    MachineState* machStates = nullptr;
    MacroInstr* macroTable = nullptr;
    // Changes at every binding (never 0 once bound): what others keep about
    // the tables is stale when it was noted under another number.
    uint32_t generation = 0;

    // Copies the table addresses out of `model` (nothing without one).
    void Bind();
    uint32_t Count(KP_ObjectTotal::Word w) const { return totals.w[w]; }
    uint32_t InfoIndex(const KP_Info* s) const { return uint32_t(s - infos); }
    uint32_t ProcessIndex(const KP_Process* p) const { return uint32_t(p - processes); }
    // The driver list of a scalar: its first word (bits 0-15 the number of
    // driver indices that follow), then the indices.
    const uint32_t* DriverList(const KP_Info* s) const { return indexes + s->driverList; }
    // The scalar's current value, both words (the high word 0 for a
    // one-word scalar).
    uint64_t CurrentValue(const KP_Info* s) const {
        uint64_t v = curValues[s->valueIndex];
        if (!(s->flags & kinfo::OneWord)) v |= uint64_t(curValues[s->valueIndex + 1]) << 32;
        return v;
    }
};

}  // namespace kpe
