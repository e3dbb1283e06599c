// Signal breakpoints (stop a run on an event, a transaction or a value of a
// signal), code breakpoints limited to the processes of one instance, and
// the processes related to a signal.  A scalar with signal breakpoints
// carries the traced mark, so that the engine reports its changes to the
// results output, which passes them here.
#pragma once

#include <cstdint>
#include <string>

namespace kpc {

int KP_SetSignalBreakpoint(const char* path, int condition, const char* value);
int KP_ClearSignalBreakpoint(int number);
// A change of a scalar during a run (on the simulation thread).
void KP_NoteSignalEventForBreakpoints(uint32_t scalar, bool changed);
// Compares the pending value breakpoints with the values now; a match
// stops the run at the end of the current time step.  Called at each delta
// and time advance and at the end of a run.
void KP_EvaluateSignalBreakpoints();
// At the start of a run: forgets the matches of the last run.
void KP_ClearMatchedSignalBreakpointsOfRun();
// Whether the scalar has signal breakpoints (it keeps its traced mark).
bool KP_ScalarHasSignalBreakpoints(uint32_t scalar);
// Deletes the set (with the model).
void KP_DeleteBreakpointSet();

// 1 when at least one process changed.
int KP_SetProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file);
int KP_ClearProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file);
int KP_ToggleProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file);
// The decision of a code breakpoint site for the running process: a line
// armed only for instance breakpoints stops only the processes of those
// instances.
uint32_t InstanceBreakpointDecision(uint32_t decision, uint32_t process, const char* file, uint32_t line);
// The host's own code breakpoints (BSimul::ToggleBreakpoint and friends),
// which share the sites with instance breakpoints.
int KP_IsUserBreakpoint(unsigned line, const char* file);
int KP_ToggleUserBreakpoint(unsigned line, const char* file);
void KP_ClearAllUserBreakpoints();

}  // namespace kpc
