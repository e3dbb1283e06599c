// The engine as simulator control drives it: the bound model's tables and
// their binding, the restart of a model, the clock, the run's command, stop
// time and status word, the feature bits the run uses and the results
// output.  Every call acts on the default engine; control reaches the
// engine's state through these and never through its context.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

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
// After elaboration filled the tables and their counts: the event list (one
// entry per value slot), the simulation-cycle and activity objects and the
// fast table pointers.
void StartModel();
// Whether StartModel has run for the model (and KP_ReleaseModel not since).
bool ModelStarted();
// Tears the run-time model down: elaboration's tables (its clear hook), then
// the simulation-cycle and activity objects.
void KP_ReleaseModel();
// 1 when the code of every process (and of the subprograms conversions call)
// was linked; 0 (after its message) when the data area could not be had or
// a unit could not be linked.
int KP_LinkAllProcessCode();
// The totals' word that counts the conversion functions with code.
constexpr uint32_t kConversionCountWord = 22;
// Built-in process p without a machine state of its own gets its routine.
void KP_BindBuiltinProcess(uint32_t p);
// The built-in packages hear that the model's tables are bound (their gate
// network takes the cells in); `note` receives what they have to say.
void NotifyBuiltinsModelBound(std::string& note);
// Every process with code starts again at its entry (slices dropped), and
// the run-time error flag is cleared: the simulator's restart.
void KP_RestartProcessCode();

// --- The model's tables ---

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

// The ready lists (guard, run, postponed; each most recently listed first):
// the list the cycle runs next (null when all are empty) and the index of its
// head (-1 when none); whether any process is ready; the listed marks of the
// listed processes cleared.
KP_Process** KP_GetCurrentProcessList();
int32_t KP_GetCurrentProcessIndex();
bool KP_IsAnyProcessReady();
void KP_ClearProcessListedMarks();
// The line and file of the process at which a run stopped: the head of the
// run list, else (when the postponed phase was interrupted) of the postponed
// list; 0 and null when none.
uint32_t KP_GetCurrentProcessLine();
const char* KP_GetCurrentProcessFile();
// The sensitivity record of a wait by its handle.
KP_WaitOnSensRecord* SensRecord(uint32_t handle);

// --- Running ---

// One run of the dispatcher, up to the stop time or a stop request.
int KP_RunSimulation();
// The queues and ready lists set up for the next run from the model's state.
void KP_ResetSimulationQueues();
void KP_SetStopped();

// --- Stepping and code breakpoints ---

// The statement hook of the next run: none (run on), step into, step over or
// out of the frame of the process the run resumes first.  kernelStackBase is
// KP_KernelStackBase() (0 when no process code has run).
void KP_SetRunHook();
void KP_SetStepIntoHook();
void KP_SetStepOverHook(uint32_t kernelStackBase);
void KP_SetStepOutHook(uint32_t kernelStackBase);
uint32_t KP_KernelStackBase();
// The host's side, from any thread: a step command's pending break, a hard
// or soft break's request, and the clearing of both after every run.
void KP_SetBreakPending();
void KP_RequestBreak();
void KP_ClearBreakRequest();
// Code breakpoints on the first statement site of a line.
int KP_IsBreakpoint(uint32_t line, const char* file);
int KP_ToggleBreakpoint(uint32_t line, const char* file);
void KP_ClearAllBreakpoints();
// Control's filter of the breakpoint hook's decision (breakpoints limited to
// the processes of an instance); null: none.
using BreakpointFilter = uint32_t (*)(uint32_t decision);
void KP_SetBreakpointFilter(BreakpointFilter filter);
// The source line and file of a code address (0 and null when unknown).
uint32_t KP_FindSourceLineByAddress(uint32_t address);
const char* KP_FindSourceFileByAddress(uint32_t address);
// Frees the slice buffers of every process and resolution entry.
void KP_ReleaseSliceBuffers();

// --- Reports ---

bool KP_SetBreakSeverity(int severity);  // false (and nothing changed) outside 0 to 4
void KP_SetFilterSeverity(bool note, bool warning, bool error, bool failure);
void KP_SetPrintingInfoAboutAssertion(bool on);

// --- Queues and values ---

// The time wheel emptied; the transaction pool made (false when its block
// list cannot be had) and given back.
void KP_ClearTimeWheel();
[[nodiscard]] bool KP_InitTransactionPool();
void KP_FreeTransactionPool();
// The far-event heap made to hold at least `entries` entries at once (every
// driver and stimulator element); a heap that cannot grow stays as it is.
void ReserveFarHeap(int32_t entries);
// A driver's pending transactions leave the wheel and the far heap.
void KP_UnlinkDriverFromTimeQueue(KP_Driver* record);
// Retirement: the driver's transactions up to `t` become its current value.
void KP_RetireTransactionsUpTo(KP_Driver* record, int64_t t);
inline uint32_t KP_DriverIsNull(const KP_Driver* d) { return d->flags & kdrv::CurrentNull; }
// The value a driver gives its scalar now (after its conversion), `valid`
// false when it has none.
const uint32_t* KP_GetEffectiveDriverValue(const KP_Driver* driver, bool* valid);
// A transport transaction of `value` on the driver, `delay` after now.
void KP_TransportOnDriver(KP_Driver* d, int32_t value, int64_t delay);
// The driving-value pass: a resolved scalar queued for resolution, the pass
// run (0: a resolution function ended in a run-time error), the queue
// emptied.
void KP_QueueResolution(KP_Info* s);
[[nodiscard]] int KP_UpdateDrivingValues();
void KP_ClearDrivingQueue();
// The scalar takes the value `v` (its words) at once, with its events.
void KP_UpdateSignalFromValue(const uint32_t* v, KP_Info* s);
// KP_LookupAccess's answer for a value that designates nothing, and the
// lookup without traps: 0 for null, the empty object for a released slot.
constexpr uint32_t kInvalidAccess = 1;
uint32_t KP_LookupAccess(uint32_t index, uint32_t generation);
// A TIME value from its text ("5 ns"); nothing when the text is no time.
std::optional<int64_t> ReadTimeValue(const std::string& text);

// --- Results ---

// The output the engine reports runs to (null: none; nothing is reported).
void SetRunOutput(RunOutput* output);

}  // namespace kpe
