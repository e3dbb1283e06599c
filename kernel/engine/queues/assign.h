// Signal assignment services: find the driver, apply the delay mechanism's
// preemption at the first element's time, place the new transaction, append
// the later elements and queue the driver.  All services share one placement
// algorithm (assign.cpp) and differ in a few listed details.
#pragma once

#include <cstdint>

#include "../output.h"
#include "kernel/model.h"
#include "kernel/enginecontrol.h"

namespace kpe {

// ----- services for built-in subprograms and processes -----
void KP_InertialOnDriver(KP_Driver* d, int32_t value, int64_t delay);
void KP_InertialOnDriver8Bytes(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi);
void KP_TwoStepOnDriver(KP_Driver* d, int64_t delay1, int32_t value1, int64_t delay2, int32_t value2);
void KP_TransportByProcess(KP_Info* s, int32_t value, int64_t delay);
void KP_TransportByProcessIndex(uint32_t scalar, int32_t value, int64_t delay);
void KP_TransportOnFirstDriver(KP_Info* s, int32_t value, int64_t delay);
void KP_TransportOnFirstDriverIndex(uint32_t scalar, int32_t value, int64_t delay);
void KP_InertialByProcess(KP_Info* s, int32_t value, int64_t delay);
void KP_InertialByProcessIndex(uint32_t scalar, int32_t value, int64_t delay);
void KP_InertialNow(KP_Info* s, int32_t value);
void KP_InertialNowArray(KP_Info* first, uint32_t n, const int32_t* values);
void KP_ScheduleTwoStep(KP_Info* s, int32_t value1, int64_t delay1, int32_t value2, int64_t delay2);
void KP_ScheduleTwoStepIndex(uint32_t scalar, int32_t value1, int64_t delay1, int32_t value2, int64_t delay2);

// ----- neighbours of placement -----
// Appends a transaction at now + delay after the driver's last pending one
// (into the inline slot when it has none) and queues the driver for its
// next transaction.
void KP_AppendTransaction(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi, uint32_t nullWord, uint32_t source);
// The same without touching the time queues; `flags` is stored as it is in
// the inline slot, and marks a pooled element null when non-zero.
void KP_AppendTransactionUnqueued(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi, uint32_t flags,
                                  uint32_t source);
void KP_SetDriverNow(KP_Driver* d, uint32_t value);

// ----- bodies of the process-code services -----
// One waveform element.
struct WaveElement {
    int64_t delay;
    uint32_t nullWord;
    uint32_t lo, hi;
};
void KP_ScheduleScalarElement(KP_Driver* d, const WaveElement& e);
void KP_ScheduleInertialWaveform(KP_Driver* d, uint32_t n, const WaveElement* e);
void KP_ScheduleTransportWaveform(KP_Driver* d, uint32_t n, const WaveElement* e);
void KP_ScheduleRejectWaveform(KP_Driver* d, uint32_t n, const WaveElement* e, int64_t rejectTime);
void KP_AssignScalar4Fast(KP_Driver* d, int64_t delay, uint32_t value);

// Composite and list forms: one element for a whole composite target; each
// scalar's value is read at a byte offset into `value`.
struct CompositeElement {
    int64_t delay;
    uint32_t nullWord;
    const void* value;
};
// kind: 'I' inertial, 'T' transport, 'R' with rejection (absolute
// rejectTime), anything else no preemption.
void KP_ScheduleWaveform(KP_Driver* d, uint32_t n, const CompositeElement* e, uint32_t offset, char kind,
                         int64_t rejectTime);

struct DisconnectRecord {
    int32_t group;
    int64_t delay;
    KP_Driver* first;
    uint32_t count;
};
struct DriverGroup {
    KP_Driver* first;
    uint32_t count;
};
void KP_DisconnectDrivers(uint32_t groupCount, const DriverGroup* groups, uint32_t m, DisconnectRecord* records);

namespace detail {
// Every scalar of a target: bit 31 of countWord set, `target` is the first
// of consecutive KP_Info records (the current process's drivers); clear, the
// first of consecutive KP_Driver records.  Returns the offset after the
// last scalar.
uint32_t ScheduleCompositeTarget(uint32_t target, uint32_t countWord, uint32_t n, const CompositeElement* e,
                                 uint32_t startOffset, char kind, int64_t rejectTime);
}  // namespace detail

}  // namespace kpe
