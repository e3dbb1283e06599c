// Wait services: event waits on scalars, timeouts, their cancellation, and
// the C++ cores of the wait entries that processes call.
#pragma once

#include <cstdint>

#include "kernel/model.h"
#include "kernel/words.h"
#include "kernel/enginecontrol.h"

namespace kpe {

// Where the wait records live: the first block of each element manager.
// Handles are byte offsets from there; the managers set the bases when they
// carve their first block.
struct WaitPools {
    uint32_t waitBase = 0;
    uint32_t sensBase = 0;

    KP_Wait* Wait(uint32_t handle) const { return Ptr<KP_Wait>(waitBase + handle); }
    KP_WaitOnSensRecord* Sens(uint32_t handle) const { return Ptr<KP_WaitOnSensRecord>(sensBase + handle); }

    // Takes the event wait's record out of the scalar's ring.
    void LeaveSensitivityRing(const KP_Wait* wait, KP_Info* info) const;
};

// KP_Wait::kind
namespace waitkind {
enum : uint32_t { Event = 0, Timeout = 0x10 };
}

// On the default engine.
KP_Wait* WaitRecord(uint32_t handle);
void KP_WaitOn(uint32_t info, uint32_t process, unsigned short first);
void KP_WaitFor(uint32_t process, int64_t time, unsigned short first);
void KP_CancelWait(uint32_t process);
void KP_LeaveSensitivityRing(const KP_Wait* wait, KP_Info* info);

// A run of consecutive scalars a wait names.
struct ScalarRun {
    KP_Info* first;
    uint32_t count;
};

namespace detail {
// The C++ cores of the wait entries, for the running process
// (CurrentProcessIndex).  Each sets ProcessStatusWord as its entry does.
void WaitOnScalars(const ScalarRun* groups, uint32_t groupCount);
void WaitForDelay(int64_t delay);
void WaitOnScalarsFor(int64_t delay, const ScalarRun* groups, uint32_t groupCount);
void WaitForever();
void StaticWait();
}  // namespace detail

}  // namespace kpe
