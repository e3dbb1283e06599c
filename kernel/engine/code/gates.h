// The gates of the kernel's services: the addresses that the code linker
// binds process code's calls to.  A service that may stop the process or
// name its position is reached through its entry stub: here the stub is the
// gate itself, which records EntryStackPointer (the address of the return
// address R) before the service runs, as the two-instruction stub did.  A
// run-time error raised inside a service (kpe::ProcessTrap) ends the process
// at R with its stack saved, so that a stop after a notice can resume it.
//
// Calling conventions (arguments pushed last-first: the first argument lies
// right above R; "callee" services remove their arguments on return):
//   wait entries            callee (they suspend; the process resumes above its arguments)
//   assignment services     caller
//   assertions, traps       caller (traps never return)
//   attribute services      callee (KP_ReleaseProcessValueBuffers: caller)
//   hierarchy name          callee, five words
//   scalar/physical images  caller (the value comes back in its own slot)
//   access services         caller
//   built-ins               by block (see code/builtins.h)
// Results: 32-bit in EAX, 64-bit in EDX:EAX; a REAL image takes its value in
// ST0 and the destination in EDI.
#pragma once

#include <cstdint>
#include <string>

#include "x86/executor.h"

namespace kpe {

// The gate of a service that a link code calls; 0 when the code is not a
// call of a service (or the argument selects nothing).  `elaborating`
// selects the forms bound while elaboration runs.
uint32_t ServiceGateFor(uint32_t code, uint32_t argument, bool elaborating);

// Gates by name ("KP_EnterWaitOn", "KP_TrapDivisionByZero", ...), for tests
// and tools; 0 for an unknown name.
uint32_t ServiceGateNamed(const std::string& name);

// Registers every service gate (idempotent); the machine exists afterwards.
void InstallServiceGates();

// The statement-hook gates as the stepping commands install them.
struct StatementHookGates {
    uint32_t statementStop, stepOver, stepOut, breakpoint;
};
const StatementHookGates& HookGatesInstalled();

// Service traps: raised from inside a service's C++ code; they never return
// (the gate that entered the service ends the process).
[[noreturn]] void KP_TrapRuntimeError(uint32_t id);
[[noreturn]] void KP_TrapRuntimeErrorWithValue(uint32_t id, int32_t value);
[[noreturn]] void KP_TrapRuntimeNotice(uint32_t id);

// Clears what a run-time error left for the next run (RuntimeErrorFlag);
// the simulator's restart calls it.
void KP_ClearRuntimeErrorFlag();

}  // namespace kpe
