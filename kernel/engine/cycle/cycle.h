// The run dispatcher and the simulation cycle: the general variant and the
// sixteen specialised ones.
#pragma once

#include <cstdint>

#include "kernel/model.h"
#include "signals/update.h"
#include "kernel/enginecontrol.h"

namespace kpe {

using CycleEntry = void (*)();
CycleEntry KP_ChooseCycleVariant(uint32_t mask);
void KP_RunCyclesGeneral();
// 0 when the run ends (no event left, the stop time, the delta limit or
// an interrupted postponed phase).
[[nodiscard]] int KP_AdvanceTimeGeneral();
void KP_ProcessDueDriver(KP_Driver* d);
// The due-driver handling of the specialised variants: with and without
// the report of traced changes from the fast path.
void KP_ProcessDueDriverTraced(KP_Driver* d);
void KP_ProcessDueDriverPlain(KP_Driver* d);
void KP_QueueDriverAtNextTime(KP_Driver* d);
void KP_RescheduleDriver(KP_Driver* d);
void KP_DropUnchangedTransactions(KP_Driver* d);
// Zero-delay assignments that a built-in process makes on drivers with
// nothing pending, without a transaction each: `commit` runs at the start of
// the next delta, before the drivers due then, and gives each driver its
// value with KP_CommitDriverValue.  One commit at a time: asking again
// before it ran names the same function.
void KP_RequestDeltaCommit(DeltaCommit commit);
// What a due transaction of `value` does to a driver that has nothing else
// pending: the driver's current value, then the update of its scalar
// (event, time stamps, trace, wake-ups; resolution and stimulators where
// the scalar has them).
void KP_CommitDriverValue(KP_Driver* d, uint32_t value);
void KP_ReportRunStop();

namespace detail {
constexpr int kVariantRows = 17;
// Row of the variant table that KP_ChooseCycleVariant picks, and its mask.
int ChosenVariantRow(uint32_t mask);
uint32_t VariantRowMask(int row);
// Resumes the processes of a ready list; false when the loop was interrupted.
[[nodiscard]] bool ResumeLoop(KP_Process** list);
// The floating-point control every run starts with (x87 control word 0x033F).
void LoadRunFloatingPointControl();
}  // namespace detail

}  // namespace kpe

// The simulation-cycle object: no members; its constructor sets the run
// clock and the command word of the default engine.
class KP_SimulationCycle {
public:
    explicit KP_SimulationCycle(uint16_t runFlags);
};

extern KP_SimulationCycle* simCyclePtr;
