// Signal breakpoints (stop a run on an event, a transaction or a value of a
// signal), code breakpoints limited to the processes of one instance, and
// the processes related to a signal.  A scalar with signal breakpoints
// carries the traced mark, so that the engine reports its changes to the
// results output, which passes them here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "lookup.h"

namespace kpc {

// Kinds: 1 any transaction, 2 an event, value kinds (bit 2) checked after
// events, and 5 and 7 also after transactions.
struct SignalBreakpoint {
    int32_t number = 0;
    LastLookup where;
    uint32_t kind = 0;
    std::string value;
    // The process that caused each recorded event, with the code address of
    // the assignment (0 when unknown).
    std::map<int32_t, uint32_t> events;
};

struct InstanceEntry {
    std::string file;
    uint32_t line;
};

struct BreakpointSet {
    std::vector<std::unique_ptr<SignalBreakpoint>> table;
    std::set<int32_t> matched;
    std::set<int32_t> pending;
    std::unordered_map<uint32_t, std::vector<int32_t>> scalars;
    std::vector<uint16_t> freeNumbers;
    int32_t nextUnused = 0;
    std::map<uint32_t, std::vector<InstanceEntry>> instances;
    // Sites armed for instance breakpoints only (not the host's own).
    std::set<std::pair<std::string, uint32_t>> instanceArmed;
};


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
