// The engine's state: one context object made of part-owned structs, and its
// default instance.  The engine keeps one model at a time; the KP_ entry
// points act on the default instance, and each part's header says what its
// struct holds and which operations change it.
//
// Cells that records or process code address (the built-in cells, the
// running process's words) are plain members of the default instance, which
// lives in static storage, so their addresses never change; resetting the
// engine assigns a fresh context in place.
#pragma once

#include "clock.h"
#include "code/builtin.h"
#include "code/process.h"
#include "output.h"
#include "queues/activity.h"
#include "queues/timequeue.h"
#include "queues/transactions.h"
#include "queues/waits.h"
#include "run.h"
#include "signals/calls.h"
#include "signals/maps.h"
#include "signals/readylists.h"
#include "signals/resolution.h"
#include "signals/update.h"
#include "tables.h"

namespace kpe {

// What neighbouring subsystems install into the engine; a reset keeps it.
struct Neighbours {
    RunOutput* output = nullptr;        // simulator control's results output
    ScalarResolver resolver = nullptr;  // the built-in packages' std_logic resolution
    void (*refreshHook)() = nullptr;    // the packages' cached table pointers
    void (*clearHook)() = nullptr;      // elaboration's E2_Clear
    // The execution layer's: callables for records of functions with code.
    ResolutionBinder resolutionBinder;
    ConversionBinder conversionBinder;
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
    Neighbours neighbours;
};

// The default instance.
extern EngineContext engine;

// Forgets the model and every run-time structure (the neighbours stay); the
// arena is emptied.
void ResetEngine();

inline uint32_t InfoIndex(const KP_Info* s) { return engine.tables.InfoIndex(s); }
inline uint32_t KP_ProcessIndex(const KP_Process* p) { return engine.tables.ProcessIndex(p); }

}  // namespace kpe
