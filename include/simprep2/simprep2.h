// simprep2: elaboration.  It turns a design the ELB reader loaded into the
// kernel's model tables, and answers the kernel's questions about the
// elaborated design afterwards.
//
// The kernel's initialisation, in this order: E2_SetMSDosPaths with the path
// block; MPackagesChain::Create; KP_ConstructMemoryStructure on its model
// record (in the model arena); e2::Elaborate(design, model, totals) (or
// E2_SimInit(model, totals) for the reader's current design) -> 1 with the
// tables filled, or 0 with every table freed and every count 0 (the reason
// is in the journal).  E2_SimInitValues at a restart, E2_Clear when the model
// is released, then KP_DestroyMemoryStructure.  simprep2/README.md says more.
#pragma once

#include <cstdint>

#include "kernel/model.h"

namespace elbfetch {
class Design;
}

// ---------------------------------------------------------------------------
// Entry and model lifecycle.

namespace e2 {
// Elaborates `design` into `model` and `totals`: 1 when the model is
// complete, 0 when elaboration failed (the model is then reset).  Runs on a
// thread of its own with a large stack and waits for it.  The queries below
// answer about `design`, which must stay loaded until E2_Clear.  Null stands
// for a design with nothing in it.
int Elaborate(elbfetch::Design* design, KP_MemoryStructure* model, KP_ObjectTotal* totals);
}  // namespace e2

// The same for the ELB reader's current design (elbfetch::SetCurrentDesign),
// which the queries then follow as the exported ELB_ functions do.
int E2_SimInit(KP_MemoryStructure* model, KP_ObjectTotal* totals);
// Restores the initial values of signals, drivers and variables: 1, or 0
// when elaboration kept no copy of them (E2_SetKeepInitialValues).
int E2_SimInitValues();
// Resets the model: tables freed, counts zeroed, heaps, maps and the path
// list emptied (always 1).
int E2_Clear();
bool E2_ExistPostponedProcess();
bool E2_ExistGuardProcess();
bool E2_IsBuiltinProcesses();
int E2_GetActiveResFunScalarsQuantity();
uint32_t E2_Get_kfFlags();
// Zero wire delays of the built-in cells (on by default): an input whose
// wire delay is zero has no wire-delay process and no delta of its own, its
// delayed input being the port itself; off keeps the full structure (a
// process and a delta per input).  Values at every time are the same either
// way.  Read by the next E2_SimInit.
void E2_SetFoldZeroWireDelays(bool on);
bool E2_FoldZeroWireDelays();
// The later instances of a built-in cell (its generics all taking their
// defaults) share one copy of their generics' value words, a cell kind's
// (on by default); the flip-flop and the latch keep theirs, which their
// routines read as one block with their variables.  A writer of such a
// generic (SDF annotation) first gives the instance words of its own
// (E2_OwnVariableValues).  Values at every time are the same either way.
// Read by the next E2_SimInit.
void E2_SetShareCellValues(bool on);
bool E2_ShareCellValues();
// Gives variable `variable` value words of its own when it shares those of
// a cell kind's instances, copied from them, so that a write changes its
// instance alone (a restart names the shared words again).  True when its
// words are its own (or it is no variable of the model); false when the
// value table has no room left for them.
bool E2_OwnVariableValues(uint32_t variable);
// Whether elaboration keeps a copy of the signals' and variables' initial
// values for a restart (on by default; a word for each value word of every
// signal and variable).  A model that is run once and never started again
// does without it, and E2_SimInitValues then refuses.  Read by the next
// E2_SimInit.
void E2_SetKeepInitialValues(bool on);
// Frees machStates and spareTable3 of the current model (built-in
// processes are not used).
void E2_ClearForNonBuiltinProcesses();

// The model record's constructor, Clear and destructor (the record itself is
// the kernel's): all 31 words 0, then the five managers made in the model
// arena in the order KP_OMTransaction, KP_OMWait, KP_OMStimulator,
// KP_OMWaitOnSens, KP_GoToLine.  Clear frees every table (rows 0-8, 14-18,
// 21-30; rows 19 and 20 alias 17 and 18) and with `renew` makes the managers
// afresh.  Allocation failures throw the elaboration's memory error.
void KP_ConstructMemoryStructure(KP_MemoryStructure* model);
unsigned char KP_ClearMemoryStructure(KP_MemoryStructure* model, unsigned char renew);
void KP_DestroyMemoryStructure(KP_MemoryStructure* model);

// ---------------------------------------------------------------------------
// Path list and design variables.

// Parses a path block ("PATH = C:\a;D:\b", "$NAME = value", folder lines);
// calls accumulate.
void E2_SetMSDosPaths(const char* text);
// The value of a variable (the caller gives the "$"; letters compare in
// upper case), "" when there is none.
const char* E2_GetEnvVarValue(const char* name);
// Folder n of the list, "" when there is none.
const char* E2_GetWorkingPath(int n);
// A path whose first component is "$NAME" with that variable's value put in
// its place; "" for a path that does not begin with "$".
const char* E2_ConvertToExpandedPath(const char* path);
// "PATH = f1; f2\n" and "NAME = value\n" per variable in name order.
const char* E2_DumpEnvVars();

// ---------------------------------------------------------------------------
// Source files and line breakpoints.

int GetSourceFileNumber(const char* name);
const char* E2_GetSource(int n);
MacroInstr* E2_GetSourceMI(int line, const char* file);
int E2_ToggleBreakpoint(int line, const char* file);
int E2_IsBreakpoint(int line, const char* file);
void E2_ClearAllBreakpoints();
