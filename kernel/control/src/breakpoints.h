// Signal breakpoints (stop a run on an event, a transaction or a value of a
// signal), code breakpoints limited to the processes of one instance, and
// the processes related to a signal.  The engine tells the results output
// of every transaction on a scalar with signal breakpoints (flag 0x800),
// which passes it here.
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
    // the assignment (kpe::kNoSource when unknown).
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
    // The last transaction on each scalar with breakpoints, so that the
    // event of a resolved scalar (told after resolution, without a cause)
    // names the process whose transaction came due in the same cycle.
    struct Cause {
        int64_t time;
        uint32_t delta;
        int32_t process;
        uint32_t source;
    };
    std::unordered_map<uint32_t, Cause> lastCause;
};


int KP_SetSignalBreakpoint(const char* path, int condition, const char* value);
int KP_ClearSignalBreakpoint(int number);
// A transaction on a scalar during a run (on the simulation thread):
// `source` the assignment's code address, `process` the driver's owner (-1
// for none), `changed` whether it was an event, `fromDriver` whether a
// driver or stimulator made it (else a resolution or conversion did, and
// the cause is the last transaction on the scalar in this cycle).
void KP_MatchSignalBreakpoints(uint32_t source, uint32_t scalar, int32_t process, bool changed, bool fromDriver);
// Compares the pending value breakpoints with the values now; a match
// stops the run at the end of the current time step.  Called at each delta,
// at the end of each time step and at the end of a run; true when one
// matched.
bool KP_EvaluateSignalBreakpoints();
// At the start of a run: forgets the matches of the last run.
void KP_ClearMatchedSignalBreakpointsOfRun();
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
