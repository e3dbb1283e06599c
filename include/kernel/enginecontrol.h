// The engine as simulator control drives it: the bound model's tables and
// their binding, the restart of a model, the clock, the run's command, stop
// time and status word, the feature bits the run uses and the results
// output.  Every call acts on the default engine; control reaches the
// engine's state through these and never through its context.
#pragma once

#include <cstdint>
#include <span>

#include "kernel/elabmaps.h"
#include "kernel/model.h"
#include "kernel/modeltables.h"
#include "kernel/runoutput.h"

namespace kpe {

// Bits of the kernel feature mask: what the design and the run use.  The
// mask selects the cycle variant.
namespace feature {
enum : uint32_t {
    Guard = 0x1,               // a guard process exists
    Cosim = 0x2,               // co-simulated components with signals
    Resolved = 0x4,            // a resolved scalar exists
    Deposit = 0x8,             // a deposit stimulus was set
    SignalBreakpoints = 0x10,  // a signal breakpoint was set
    Builtin = 0x40,            // the design has built-in processes
    // The design has implicit signals.  Their zero-delay transactions are
    // queued only by the general variant's post-cycle step, so no
    // specialised row admits this bit.
    ImplicitSignals = 0x100,
    Traced = 0x400,          // a signal was put under trace
    Wide = 0x80000,          // a scalar has a 64-bit value
    Stimulators = 0x200000,  // a stimulator was set
    Postponed = 0x800000,    // a postponed process exists
    UpdatingConversion = 0x2000000,
    DrivingConversion = 0x4000000,
    ConversionMode = 0x6000000,
    VariantBits = 0x07FFFFFF,  // the bits the variant table looks at
    Initial = 0x172200,        // set at initialisation, always present
};
}

// --- The model ---

// Forgets the model and every run-time structure (the neighbours stay): what
// the parts hold in the run-time heap is freed, the arena is emptied.  A
// design loaded afterwards runs as in a fresh process.
void ResetEngine();

// The tables of the bound model (all null before a binding).  The struct is
// const, the tables it points to are not: control sets run-time marks in
// them (traced scalars, kept drivers, hidden processes).
const ModelTables& BoundTables();
// Makes `model` and its counts the engine's tables (the fast table pointers
// bound, the neighbours' cached pointers refreshed).
void BindModel(KP_MemoryStructure* model, const KP_ObjectTotal& totals);
// Whether `model` is the one the engine's tables are bound to.
bool IsModelBound(const KP_MemoryStructure* model);
// Forgets the bound tables (after elaboration freed them).
void UnbindModel();
// The engine's part of a restart: the run-time marks of processes, scalars
// and drivers go, the transaction pool, the queues, the clock and the ready
// lists start afresh; what elaboration set stays.  A scalar for which
// `keepsTrace` answers true (control's signal breakpoints) keeps its traced
// mark.  False when the transaction pool cannot be had again.  Signal values are
// elaboration's to set again; process code starts again at its entries with
// KP_RestartProcessCode.
[[nodiscard]] bool RestartModel(bool (*keepsTrace)(uint32_t scalar));
// The scalars sharing `s`'s unconnected group (elaboration's map), or null.
const kmaps::List* UncontList(const KP_Info* s);

// --- The clock ---

// Simulation time (ps) and the delta count at it.
int64_t CurrentTime();
uint32_t CurrentDelta();
// Moves now to `time` (the time a host reports after a run found nothing
// left to do).
void SetCurrentTime(int64_t time);
// Absolute time `delay` after now, saturating at the last representable time.
int64_t TimeAfter(int64_t delay);
// Where the current run stops (kNoTime: no stop time).
void SetStopTime(int64_t time);
// The delta cycles allowed at one time before the run stops.
void SetDeltaLimit(uint32_t limit);

// --- Run control ---

// The run-status word (BSimul::status): each change is one atomic
// read-modify-write, so the host's, the simulation's and the SDF thread's
// bits never overwrite one another.
uint32_t RunStatus();
void SetRunStatusBits(uint32_t bits);
void ClearRunStatusBits(uint32_t bits);
void AssignRunStatus(uint32_t word);
// The command of the next run (BSimul's command words).
void SetRunCommand(uint16_t command);
// The run flags of the simulator's construction.
void SetRunFlags(uint16_t flags);
// Set from load until elaboration has filled the tables: the time reads 0.
void SetElaborating(bool on);
// The feature mask back to feature::Initial, or `bits` added to it.
void ResetFeatures();
void AddFeatures(uint32_t bits);

// The far-event heap made to hold at least `entries` entries at once (every
// driver and stimulator element); a heap that cannot grow stays as it is.
void ReserveFarHeap(int32_t entries);

// --- Processes ---

// The process running now (its index; meaningful inside process code).
uint32_t RunningProcessIndex();
// The statement the running process is at: its source file and line, found
// from the top of its entry stack (null and 0 when unknown).
struct StatementSite {
    const char* file = nullptr;
    uint32_t line = 0;
};
StatementSite RunningStatement();
// Takes `processes` out of the run (a co-simulated region's, whose external
// simulator plays them now): the pending transactions of the drivers of
// every process marked `mark` leave the time queues, the marked processes
// leave the ready lists, and each of `processes` loses `mark`, gains
// `withdrawn` with the listed mark (so nothing lists it again) and leaves the
// activity list.
void WithdrawProcesses(std::span<const uint32_t> processes, uint32_t mark, uint32_t withdrawn);

// --- Results ---

// The output the engine reports runs to (null: none; nothing is reported).
void SetRunOutput(RunOutput* output);

}  // namespace kpe
