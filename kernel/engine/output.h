// The engine's calls of its results output (kernel/runoutput.h): each
// forwards to the installed output, and nothing happens without one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/runoutput.h"

namespace kpe {

// On the default engine's output (nothing happens without one).
// The time advance comes before anything due at the new time is taken: it is
// where simulator control queues its stimulators' next events and may move
// the stop time to now (a host's break ends the run after this time step).
void KP_NotifyTimeAdvance(int64_t t);
void KP_NotifyDelta(uint32_t delta);
bool KP_NotifyTimeStepEnd();
void StoreSignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list);

// The call of a change the batch does not take.
void StoreOneWordChangeByCall(uint32_t scalarIndex, int64_t time, uint32_t value);

// A one-word scalar's change to `value`, which it holds now: a store into
// the installed trace batch (kernel/runoutput.h) when it has room and takes
// the scalar, else the call.  The record's two words are two stores: the
// empty statement between them keeps the compiler from merging them into
// one, which it would put together in a vector register first.
inline void StoreOneWordChange(uint32_t scalarIndex, int64_t time, uint32_t value) {
    TraceBatch& b = traceBatch;
    if (reinterpret_cast<uintptr_t>(b.next) < reinterpret_cast<uintptr_t>(b.end) &&
        ((b.oneWord[scalarIndex / 64] >> (scalarIndex % 64)) & 1)) {
        unsigned char* at = b.next;
        std::memcpy(at, &scalarIndex, 4);
        asm("" : "+r"(at));
        std::memcpy(at + 4, &value, 4);
        b.next = at + 8;
        return;
    }
    StoreOneWordChangeByCall(scalarIndex, time, value);
}
void WriteLog(const std::string& line);
// A transaction on a scalar that carries signal breakpoints, for the output
// to match (nothing happens without one).
void KP_NoteSignalEventForBreakpoints(uint32_t source, const KP_Driver* driver, const KP_Info* s, int32_t process,
                                      bool event);

}  // namespace kpe
