// Statement hooks, stepping and code breakpoints.  Every statement of process
// code starts with a site that compares BreakPendingFlag with 0 and, when it
// is set, calls through StatementHook; an armed site (a code breakpoint)
// compares AlwaysSetFlag and calls through BreakpointHook instead.  The
// hooks' decisions are plain functions of the command word and the frame and
// stack references; the gate that a site calls suspends the process with the
// status a decision returns (0: the statement runs).
#pragma once

#include <atomic>
#include <cstdint>

#include "run.h"
#include "kernel/enginecontrol.h"

namespace kpe {

enum class StatementHookKind : uint8_t { StatementStop, StepOver, StepOut };

// Gate addresses of the four hooks, given by the execution layer; the
// installers write the chosen one into the StatementHook cell.
struct HookGates {
    uint32_t statementStop = 0;
    uint32_t stepOver = 0;
    uint32_t stepOut = 0;
    uint32_t breakpoint = 0;
};
void KP_SetHookGates(const HookGates& gates);
// Told of every site rewritten by arming or disarming a breakpoint (the
// executor forgets what it decoded there).
void KP_SetCodeWriteHook(void (*hook)(uint32_t address, uint32_t bytes));

struct StepState {
    StatementHookKind hook = StatementHookKind::StatementStop;
    uint32_t stepOverFrame = 0;  // StepOverFrame
    uint32_t stepOutStack = 0;   // StepOutStack
};
// The engine's part `stepping`: the installed hook and its references, and
// the break bit the host adds to the command word (KP_RequestBreak).  The
// hook gates, the code-write hook and the breakpoint filter are neighbours'
// installs (Neighbours in context.h).
struct StepControl {
    StepState state;
    StatusWord breakBits;
};
StepState& Stepping();

// The decisions.  commandWord is ActiveCommandWord with the host's break
// bit (KP_ActiveCommand()).
uint32_t StatementStopDecision(uint32_t commandWord);
uint32_t StepOverDecision(uint32_t commandWord, uint32_t framePointer, uint32_t stepOverFrame);
uint32_t StepOutDecision(uint32_t commandWord, uint32_t stackPointer, uint32_t stepOutStack);
uint32_t BreakpointDecision(uint8_t breakpointsEnabled);
// What the installed statement hook decides at a site.
uint32_t KP_DecideAtStatement(uint32_t framePointer, uint32_t stackPointer);
// What the breakpoint hook decides (BreakpointsEnabled of the cells), after
// the filter that simulator control installs for code breakpoints limited
// to the processes of an instance.
uint32_t KP_DecideAtBreakpoint();

// The hook installers of the run commands, the host's break requests, code
// breakpoints of lines and the stop position are kernel/enginecontrol.h's.

// The references for the process the next run resumes first; false when no
// process is ready (or the kernel stack is unknown).
bool KP_GetStepOverFrame(uint32_t* out, uint32_t kernelStackBase);
bool KP_GetStepOutStack(uint32_t* out, uint32_t kernelStackBase);

// The host's side (KP_SetBreakPending, KP_RequestBreak, KP_ClearBreakRequest)
// works from any thread.  A step command sets BreakPendingFlag; a hard or
// soft break sets it with bit 0x200 of the command word; after every run
// both are cleared.  These are the only words the host writes while process
// code runs, so they are atomics.
// ActiveCommandWord as the simulation thread sees it: the run's command word
// with the break bit the host may have added.
uint32_t KP_ActiveCommand();

// Whether the first statement site of a line in file `fileNumber` is armed.
int KP_IsSiteBreakpoint(uint32_t line, int32_t fileNumber);

}  // namespace kpe
