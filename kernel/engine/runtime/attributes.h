// Signal attributes of process code ('EVENT, 'ACTIVE, 'LAST_EVENT,
// 'LAST_ACTIVE, 'LAST_VALUE, 'DRIVING, 'DRIVING_VALUE) and the value buffers
// through which a process reads a composite signal.  A signal reference is
// the address of the first KP_Info of the signal's scalars; bit 0 set marks
// a composite.  Each service visits the first n scalars.
#pragma once

#include <cstdint>
#include <map>

namespace kpe {

// ProcessValueBuffers: process -> (reference -> buffer of the run-time heap,
// behind a word that holds its scalar count).  The engine's part
// `valueBuffers`.
using ProcessValueBuffers = std::map<uint32_t, std::map<uint32_t, uint32_t*>>;

bool KP_AnyScalarHasEvent(uint32_t reference, uint32_t n);
bool KP_AnyScalarIsActive(uint32_t reference, uint32_t n);
// Time since the latest last-event (last-active) time of the scalars;
// TIME'HIGH when none has had one.
int64_t KP_GetLastEventAge(uint32_t reference, uint32_t n);
int64_t KP_GetLastActiveAge(uint32_t reference, uint32_t n);
// 'LAST_VALUE into the result area: each scalar's value before the last
// event when its own last event is the latest one, else its current value.
// Returns the first 64 bits when n is 1, else 0.
uint64_t KP_CollectLastValues(uint32_t reference, uint32_t n);
// 'DRIVING and 'DRIVING_VALUE through the current process's drivers: error
// 64 during elaboration or for a scalar the process does not drive; error
// 65 for a driver whose value is the null transaction.
bool KP_IsDrivingActive(uint32_t reference, uint32_t n);
uint64_t KP_GetDrivingValues(uint32_t reference, uint32_t n);
// The current value of a signal: the value slot of a scalar, or the current
// process's buffer of a composite, refreshed.
uint32_t KP_GetSignalValueBuffer(uint32_t n, uint32_t reference);
// Frees the current process's buffers of references up to and including r.
void KP_ReleaseProcessValueBuffers(uint32_t reference);
inline uint32_t KP_AttributeZero(uint32_t) { return 0; }

// What the linker binds during elaboration instead.
inline bool KP_NoEvent(uint32_t, uint32_t) { return false; }
inline int64_t KP_NoLastTime(uint32_t, uint32_t) { return INT64_MAX; }
uint64_t KP_CollectCurrentValues(uint32_t reference, uint32_t n);

// Outside process code.
uint32_t KP_GetSignalValueSlot(uint32_t reference);  // 0 for a composite reference
uint32_t KP_ClearProcessBufferMap();                 // frees every buffer; returns how many

}  // namespace kpe
