// The run dispatcher and the general form of the simulation cycle.
#pragma once

#include <cstdint>

#include "kernel/model.h"

namespace kpe {

using CycleEntry = void (*)();
CycleEntry KP_ChooseCycleVariant(uint32_t mask);
int KP_RunSimulation();
void KP_RunCyclesGeneral();
// 0 when the run ends (no event left, the stop time, the delta limit or
// an interrupted postponed phase).
[[nodiscard]] int KP_AdvanceTimeGeneral();
void KP_ProcessDueDriver(KP_Driver* d);
void KP_RescheduleDriver(KP_Driver* d);
void KP_DropUnchangedTransactions(KP_Driver* d);
void KP_ResetSimulationQueues();
void KP_ReportRunStop();

namespace detail {
// Row of the variant table that KP_ChooseCycleVariant picks.
int ChosenVariantRow(uint32_t mask);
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
