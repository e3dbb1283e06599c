// The engine's state: one context object made of part-owned structs, and its
// default instance.  The engine keeps one model at a time; the KP_ entry
// points act on the default instance, and each part's header says what its
// struct holds and which operations change it.
//
// Cells that records or process code address (the built-in cells, the
// running process's words) are plain members of the default instance, which
// lives in static storage, so their addresses never change; resetting the
// engine assigns a fresh context in place.
//
// What stays outside the context lives as long as the library and belongs to
// no model: the code machine and its gates, the run-time heap and its kernel
// cells, the model arena itself, and the count of table bindings.
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <map>

#include "clock.h"
#include "code/builtin.h"
#include "code/linker.h"
#include "code/process.h"
#include "output.h"
#include "queues/activity.h"
#include "queues/timequeue.h"
#include "queues/transactions.h"
#include "queues/waits.h"
#include "run.h"
#include "runtime/attributes.h"
#include "runtime/errors.h"
#include "runtime/handleheap.h"
#include "runtime/positions.h"
#include "runtime/report.h"
#include "runtime/stepping.h"
#include "signals/calls.h"
#include "signals/maps.h"
#include "signals/readylists.h"
#include "signals/resolution.h"
#include "signals/update.h"
#include "tables.h"

namespace kpe {

class DesignQueries;
class TrapHandler;

// What neighbouring subsystems install into the engine; a reset keeps it.
struct Neighbours {
    RunOutput* output = nullptr;        // simulator control's results output
    ScalarResolver resolver = nullptr;  // the built-in packages' std_logic resolution
    void (*refreshHook)() = nullptr;    // the packages' cached table pointers
    void (*clearHook)() = nullptr;      // elaboration's E2_Clear
    // The execution layer's: callables for records of functions with code.
    ResolutionBinder resolutionBinder;
    ConversionBinder conversionBinder;
    // The execution layer's gates of built-ins by number and of the file
    // services, the statement hooks' gates, and the executor's notice of
    // rewritten code.
    BuiltinBinder builtinBinder = nullptr;
    FileServiceBinding fileServices;
    HookGates hookGates;
    void (*codeWritten)(uint32_t address, uint32_t bytes) = nullptr;
    // Elaboration's: its answers about the design, the holder of the instance
    // it works on, its package chain.
    DesignQueries* design = nullptr;
    void** instanceHolder = nullptr;
    PackagesChain* packagesChain = nullptr;
    // Simulator control's filter of code breakpoints; a host's (or a test's)
    // handler of run-time errors.
    BreakpointFilter breakpointFilter = nullptr;
    TrapHandler* trapHandler = nullptr;
};

struct EngineContext {
    ModelTables tables;
    RunClock clock;
    RunControl run;
    ReadyLists ready;
    TimeQueues queues;
    TransactionPool pool;
    Activity activity;
    WaitPools waits;
    EventList events;
    UpdateQueues updates;
    ElaborationMaps maps;
    FunctionCalls calls;
    ResolvedScalars resolved;
    RunningProcess process;
    BuiltinCells builtin;
    ArchitectureData arch;
    CodeWorkAreas work;
    LinkState links;
    std::map<uint32_t, PositionRecord> positions;  // statement sites by code address
    std::forward_list<RangeCheckSite> rangeChecks;
    ProcessValueBuffers valueBuffers;
    KP_HandleHeap handles;
    StepControl stepping;
    ReportSettingsState reports;
    // VerilogFileTable: the addresses of the Verilog file slots' objects in
    // the file layer (slot 0 standard output); zero until the first task
    // makes them, so a reset never leaves a slot naming the next model's file.
    std::array<uint32_t, 32> verilogFiles{};
    Neighbours neighbours;
};

// The default instance.
extern EngineContext engine;

// ResetEngine (kernel/enginecontrol.h) assigns a fresh context but keeps the
// neighbours.

inline uint32_t InfoIndex(const KP_Info* s) { return engine.tables.InfoIndex(s); }
inline uint32_t KP_ProcessIndex(const KP_Process* p) { return engine.tables.ProcessIndex(p); }

}  // namespace kpe
