// The kernel's built-in cell processes: BuiltinProcessTable's 296 routines
// (entry 100 x cell + k: the wire delay of input k for k < n, the cell's
// behaviour at k = n), their registration and binding, and the cell-side
// VITAL services they call with scalar indexes.  Each routine reaches its
// instance through the running process's MachineState (frame word 1, the
// instance's object base), keeps all its state in the instance's variables
// and schedules only through the engine's by-process and first-driver
// services.  Target `kernel_builtins_vital`.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/builtins/vital.h"
#include "kernel/builtins/vital_delay.h"
#include "kernel/builtins/vital_timing.h"

namespace builtins::cellproc {

using vital::Name;
using vital::Time;

// Fills BuiltinProcessTable with the cells' routines; every call after the
// first does nothing.
void RegisterBuiltinProcesses();

// Installs the engine's built-in process hooks: the registration above when
// a process's code has a built-in record, and the binding-time check below.
void InstallBuiltinProcesses();

// The gate network: when a model is bound, the AND, OR and XOR gates,
// buffers and inverters whose path delays are all zero and whose outputs are
// plain one-driver scalars are evaluated by one process instead of one
// process each.
// - Exact (the default): the network evaluates, in every delta, the gates
//   behind the nets that had an event and gives them their new values in
//   the next delta, as their own processes would: every value and event is
//   that of the separate processes, delta for delta.
// - Levelised: the gates are evaluated level by level in one delta, so that
//   a value crosses any depth of such logic in one delta.  Fewer deltas, but
//   a race between paths of different depths (a clock through gates and data
//   through others) goes otherwise, and a zero-width pulse made by gates (a
//   delta glitch) never shows.
// - Off: every gate runs as its own process.
enum class GateNetworkMode : uint8_t { Off, Exact, Levelised };
void SetGateNetworkMode(GateNetworkMode mode);
GateNetworkMode GateNetworkModeNow();
// On: Exact; off: Off.
void SetGateNetwork(bool on);
bool GateNetworkEnabled();
// How the exact network's commit sets its readers' marks: the same marks
// either way; ShiftInRegister needs the processor's BMI2 shifts.  A new
// way is taken from the next commit on; an unavailable one is refused
// (false).  The default is the fastest available (GateNetworkCommitNow).
enum class GateNetworkCommit : uint8_t { Plain, ShiftInRegister };
bool GateNetworkCommitAvailable(GateNetworkCommit way);
GateNetworkCommit GateNetworkCommitNow();
bool SetGateNetworkCommit(GateNetworkCommit way);
// With every output's scalar taken by the trace batch (every signal
// traced), the commit writes a traced change's record by its rank: the
// scalar is the rank plus its run's constant, where the outputs' scalars
// make at most `most` such runs, else read from the network's table by rank.
// The same records either way; taken when the network next reads the trace
// batch's table.
inline constexpr uint32_t kGateNetworkScalarRuns = 64;  // the default
void SetGateNetworkScalarRuns(uint32_t most);
// Exact, whether the network computes the deltas of a time step 64 at a
// time while every value is '0' or '1' (each net's values in those deltas
// the bits of a word, one pass over the gates for all of them) instead of
// sweeping each delta's marked gates: the same changes in the same deltas
// either way.  Taken from the next activation on.  On by default; its
// tables (about 24 bytes a gate) are made at the first window.  A traced
// output only the gates read is the window's own when the results output
// takes the values handed to it (its records made from the window's
// histories); in a run whose windows' changes are mostly outputs others see
// the sweeps take over after the first window.
void SetGateNetworkWindows(bool on);
bool GateNetworkWindowsEnabled();
// How a window's pass runs over the gates in level order: a gate at a
// time, eight at a time with AVX-512 or four at a time with AVX2 (the
// gates of one level read none of each other; a step of which one gate
// reads another, or one has more than two inputs, goes a gate at a time):
// the same histories either way.  An unavailable way is refused (false).
// The default is the fastest available (GateNetworkPassNow).
enum class GateNetworkPass : uint8_t { Plain, Avx512, Avx2 };
bool GateNetworkPassAvailable(GateNetworkPass way);
GateNetworkPass GateNetworkPassNow();
bool SetGateNetworkPass(GateNetworkPass way);
// How the exact sweep of a network of gates of two inputs at most lists
// the gates that changed: a count moved on at each gate, or a byte a gate
// and sixteen gates' changes compressed out of a vector with AVX-512: the
// same list either way.  An unavailable way is refused (false).  The
// default is the fastest available (GateNetworkSweepNow).
enum class GateNetworkSweep : uint8_t { Plain, Avx512 };
bool GateNetworkSweepAvailable(GateNetworkSweep way);
GateNetworkSweep GateNetworkSweepNow();
bool SetGateNetworkSweep(GateNetworkSweep way);
// How a window's trace records are made and written (see
// SetGateNetworkWindows): each 64 traced changes' histories transposed a
// bit at a time and each record written by the batch's own path; with
// AVX2, the transposes on 256-bit vectors and the records of a bit's
// changed matrices written into the batch sixteen at a time without a
// branch each; with AVX-512, the transposes by affine transforms and the
// records compressed into the batch (each part a record at a time where
// the processor lacks its extensions).  The same records in the same order
// any way.  An unavailable way is refused (false).  The default is the
// fastest available (GateNetworkRecordsNow).
enum class GateNetworkRecords : uint8_t { Plain, Avx2, Avx512 };
bool GateNetworkRecordsAvailable(GateNetworkRecords way);
GateNetworkRecords GateNetworkRecordsNow();
bool SetGateNetworkRecords(GateNetworkRecords way);
// How a window's close notes the changes of the outputs only the gates
// read when others follow it (their records written once something reads
// them): by a walk over the window's list of those changes, a history read
// for each; or, where the window changes an eighth of the gates or more
// of them, by a walk over the words of 64 places of the period's local
// outputs, each word's histories read four at a time with AVX2.  The same
// records either way.  An unavailable way is refused (false).  The default
// is the fastest available (GateNetworkNotesNow).
enum class GateNetworkNotes : uint8_t { List, Words };
bool GateNetworkNotesAvailable(GateNetworkNotes way);
GateNetworkNotes GateNetworkNotesNow();
bool SetGateNetworkNotes(GateNetworkNotes way);
// The 64 x 64 bit matrix `rows` transposed into `columns` (bit i of
// columns[j] is bit j of rows[i]) the way the records take now.
void TransposeGateNetworkBits(const uint64_t* rows, uint64_t* columns);
// The windows the network opened since its model was bound.
uint64_t GateNetworkWindowsOpened();
// The network of the model bound last: its gates, the gate processes it
// could take (those on or behind a loop stay processes of their own), its
// levels, the process that runs it, and the gates whose outputs only the
// network's gates can read (whose changes it keeps in its own arrays while
// nothing traces, stimulates or watches them).
struct GateNetworkSummary {
    uint32_t gates = 0;
    uint32_t candidates = 0;
    uint32_t levels = 0;
    uint32_t host = 0xFFFFFFFFu;
    uint32_t localOutputs = 0;
};
GateNetworkSummary GateNetworkOfModel();
// Builds the network of the model just bound and rebinds its processes (the
// engine's model-bound hook, installed by InstallBuiltinProcesses); `note`
// describes it, or stays empty when there is none.
void PrepareGateNetwork(std::string& note);
// Writes the gates' variables that the network keeps aside while it runs
// (the engine's run-ended hook, installed with the one above).
void WriteBackGateNetwork();
// The values of the outputs only the network's gates read, which it keeps
// aside while it runs, into the model's value tables: for a reader of the
// values in the middle of a run (a list file's rows).
void SyncGateNetworkValues();

// Flip-flops and latches asleep to their data input: with its checks off, a
// flip-flop whose state a change of I alone could not change (the clock as
// it was at its last activation, no set or reset it does not already show,
// nothing pending on its output) is not woken by I until its next
// activation, which reads I as it was before its delta, and a latch so
// (closed, or held by SET or RST) likewise; the variables the activations
// they slept through would have written are written when the run ends.
// Made when a model is bound (the engine's model-bound hook, after the gate
// network), for models whose processes are all built-in routines; on by
// default.
void SetSequentialSleep(bool on);
bool SequentialSleepEnabled();
// The model bound last: its flip-flops and latches that may sleep, how many
// sleep now, and how many times one fell asleep since the set was made.
struct SequentialSleepSummary {
    uint32_t cells = 0;
    uint32_t asleep = 0;
    uint32_t fellAsleep = 0;
};
SequentialSleepSummary SequentialSleepOfModel();
// Makes the set of the model just bound (every cell awake).
void PrepareSequentialSleep();
// Writes the variables of the cells asleep and wakes them (the engine's
// run-ended hook).
void WakeSequentialCells();

// Why process `process` cannot run the routine of `entry` ("" when it can):
// an entry outside the cell table, or an instance whose frame, object base,
// signals, scalars or variables are not those of the cell (counts, value
// widths, the flip-flop's consecutive value words).  The routines themselves
// check nothing.
std::string CellProcessProblem(uint32_t process, uint32_t entry);
// The binding check: false after a notice naming the process, the entry and
// the problem.  Entries outside the cell table are not the cells' to judge.
bool CheckCellProcess(uint32_t process, uint32_t entry);

// The routine of an entry, null for an entry no cell owns.
using Routine = void (*)();
Routine CellRoutine(uint32_t entry);

// 'LAST_EVENT of a scalar: NOW minus its last event time, TIME'HIGH when it
// never had an event.
Time LastEvent(uint32_t scalar);

// ---- cell-side VITAL services (scalars by index) ----------------------------

void VitalCellPathDelay01(uint32_t outScalar, Word* glitchRecord, Name name, Word outTemp, const Word* paths,
                          uint32_t pathCount, const Word* defaultDelay01, Word mode, bool xOn, bool msgOn,
                          int32_t severity);
void VitalCellPathDelay01Z(uint32_t outScalar, Word* glitchRecord, Name name, Word outTemp, const Word* paths,
                           uint32_t pathCount, const Word* defaultDelay01Z, Word mode, bool xOn, bool msgOn,
                           int32_t severity, const Word* outputMap);
void VitalGlitchOnIndex(uint32_t outScalar, Word* glitchRecord, Name name, Word newValue, Time delay, Word mode,
                        bool xOn, bool msgOn, int32_t severity);
// Transport of the input's present value onto the first driver of the
// output after the 01-rule delay from its last value to it.  A negative
// delay reaches the engine's service, which refuses it with its run-time
// error.
void VitalCellWireDelay01(uint32_t outScalar, uint32_t inScalar, const Word* delay01);

struct CellCheck {
    Name header;
    bool xOn = true;
    bool msgOn = true;
    int32_t severity = kWarning;
};
void VitalCellSetupHoldCheck(Word* violation, Word* record, uint32_t testScalar, Name testName, Time testDelay,
                             uint32_t refScalar, Name refName, Time refDelay, const vital::SetupHoldLimits& limits,
                             bool enabled, Word refTransition, const CellCheck& how);
void VitalCellRecoveryRemovalCheck(Word* violation, Word* record, uint32_t testScalar, Name testName, Time testDelay,
                                   uint32_t refScalar, Name refName, Time refDelay, Time recovery, Time removal,
                                   bool activeLow, bool enabled, Word refTransition, const CellCheck& how);
void VitalCellPeriodPulseCheck(Word* violation, Word* record, uint32_t testScalar, Name testName, Time testDelay,
                               const vital::PeriodLimits& limits, bool enabled, const CellCheck& how);

// The state tables of X_FF (10 x 9) and X_LATCH (5 x 6), as symbol codes.
const Word* FlipFlopTable();
const Word* LatchTable();

}  // namespace builtins::cellproc
