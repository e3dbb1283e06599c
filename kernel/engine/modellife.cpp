// The default engine, its reset, the model's life in the engine and the
// run-status operations.
#include "modellife.h"

#include <algorithm>
#include <vector>

#include "arena.h"
#include "context.h"
#include "code/machine.h"
#include "cycle/cycle.h"
#include "queues/timequeue.h"
#include "queues/transactions.h"
#include "runtime/positions.h"

namespace kpe {

EngineContext engine;

namespace {
// The neighbours' reset hooks: like the built-in process hooks, installed
// once and kept for the library's life (never destroyed: a reset made while
// the program ends still finds them).
std::vector<void (*)()>& ResetHooks() {
    static auto* hooks = new std::vector<void (*)()>;
    return *hooks;
}

// Whether any scalar has implicit signals.
bool HasImplicitSignals(const ModelTables& t) {
    for (uint32_t i = 0, n = t.Count(KP_ObjectTotal::Scalars); i < n; ++i)
        if (t.infos[i].flags & kinfo::HasImplicits) return true;
    return false;
}
}  // namespace

void ResetEngine() {
    for (void (*hook)() : ResetHooks()) hook();
    // The parts' blocks of the run-time heap, which outlives the model.
    KP_ClearProcessBufferMap();
    engine.handles.Release();
    Neighbours kept = engine.neighbours;
    engine = EngineContext{};
    engine.neighbours = kept;
    ModelArena().Reset();
}

void StartModel() {
    engine.events.Reset(engine.tables.Count(KP_ObjectTotal::SigValues));
    simCyclePtr = new KP_SimulationCycle(0);
    actPtr = new KP_Activity();
    KP_BindModelTables();
    // The entry-stack cell of built-in processes and of assignments made
    // outside any process: the source position their transactions carry.
    engine.builtin.returnCell = Word(ArenaNew<uint32_t>());
    // Zero-delay transactions of implicit signals need the general variant.
    if (HasImplicitSignals(engine.tables)) engine.run.featureMask |= feature::ImplicitSignals;
}

void SetElaborationMaps(const ElaborationMapTables& maps) {
    engine.maps.levels = maps.levels;
    engine.maps.uncont = maps.uncont;
    engine.maps.implicit = maps.implicit;
    engine.maps.implicitTime = maps.implicitTime;
    engine.maps.conversions = maps.conversions;
}

void BindModel(KP_MemoryStructure* model, const KP_ObjectTotal& totals) {
    engine.tables.model = model;
    engine.tables.totals = totals;
    KP_BindModelTables();
}

bool IsModelBound(const KP_MemoryStructure* model) { return model && engine.tables.model == model; }

void UnbindModel() { engine.tables = ModelTables{}; }

namespace {
// What a process keeps of its flags over a restart: its kind and ring.
constexpr uint32_t kProcessKeeps = 0xFFFF0000u | kproc::Builtin | kproc::OwnsRing | kproc::NotPostponed | kproc::Guard;
// Run-time marks of a scalar; what elaboration set stays.
constexpr uint32_t kScalarRunTimeMarks = kinfo::ActiveResolved | kinfo::Stimulated | kinfo::RingInUse |
                                         kinfo::QueuedResolution | kinfo::Traced | kinfo::QueuedDrivingConv |
                                         kinfo::QueuedEffective;
constexpr uint32_t kDriverRunTimeMarks = kdrv::HasNext | kdrv::Queued | kdrv::Quiet | kdrv::Suppressed;

// The run-time marks of the model's processes, scalars and drivers cleared
// for a restart; `keepsTrace` says which scalars stay traced.
void ClearRunTimeMarks(const ModelTables& t, bool (*keepsTrace)(uint32_t scalar)) {
    for (uint32_t p = 0, n = t.Count(KP_ObjectTotal::Processes); p < n; ++p) {
        KP_Process& kp = t.processes[p];
        kp.flags &= kProcessKeeps;
        // The wait ring stays the process's own: its next wait starts at
        // the tail, as after a cancellation.
        kp.palPosition = kp.link = 0;
        kp.waitHead = kp.waitTail;
    }
    for (uint32_t i = 0, n = t.Count(KP_ObjectTotal::Scalars); i < n; ++i) {
        KP_Info& in = t.infos[i];
        in.flags &= ~kScalarRunTimeMarks;
        if (keepsTrace && keepsTrace(i)) in.flags |= kinfo::Traced;
        in.stimOrFollow = (in.flags & kinfo::Follows) ? in.stimOrFollow : 0;
        in.ringHead = in.ringTail;
    }
    for (uint32_t d = 0, n = t.Count(KP_ObjectTotal::Drivers); d < n; ++d) {
        KP_Driver& dr = t.drivers[d];
        dr.flags &= ~kDriverRunTimeMarks;
        dr.nextLink = 0;
        dr.wheelLink = 0;
    }
}

}  // namespace

bool RestartModel(bool (*keepsTrace)(uint32_t scalar)) {
    EngineContext& en = engine;
    en.events.count = 0;
    ++en.events.clears;
    ClearRunTimeMarks(en.tables, keepsTrace);
    KP_FreeTransactionPool();
    if (!KP_InitTransactionPool()) return false;
    en.clock.Restart();
    KP_ClearTimeWheel();
    delete actPtr;
    actPtr = new KP_Activity();
    KP_ResetFarHeapForRestart();
    KP_ClearDrivingQueue();
    en.ready.Reset();
    en.run.postponedInterrupted = false;
    return true;
}

void detail::SetModelClearHook(void (*hook)()) { engine.neighbours.clearHook = hook; }
void detail::SetModelRefreshHook(void (*hook)()) { engine.neighbours.refreshHook = hook; }
void detail::AddResetHook(void (*hook)()) {
    std::vector<void (*)()>& hooks = ResetHooks();
    if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void KP_ReleaseModel() {
    // The processes' saved stacks go with the model (they are blocks of the
    // arena that nothing else frees while the arena lives on).
    KP_ReleaseSliceBuffers();
    // The statement sites are addresses of the model's code.
    KP_ReleaseLinkRecords();
    if (engine.neighbours.clearHook) engine.neighbours.clearHook();
    delete simCyclePtr;
    simCyclePtr = nullptr;
    delete actPtr;
    actPtr = nullptr;
}

// ---------------------------------------------------------------------------
// Run-status word and feature mask
// ---------------------------------------------------------------------------
void KP_SetStopped() { engine.run.runStatus |= status::Stopped; }
void KP_SetFinished() { engine.run.runStatus |= status::Finished; }
void KP_ClearFinished() { engine.run.runStatus &= ~uint32_t(status::Finished); }
void KP_SetBreakpointHit() { engine.run.runStatus |= status::CodeBreak; }
void KP_ClearBreakpointHit() { engine.run.runStatus &= ~uint32_t(status::CodeBreak); }
void KP_ClearMatchedSignalBreakpoints() {
    // Signal breakpoints belong to simulator control; the engine only clears
    // the bit it would have set.
    engine.run.runStatus &= ~uint32_t(status::SignalBreak);
}
uint32_t KP_GetKernelFeatures() { return engine.run.featureMask; }
uint32_t KP_GetKernelFeatureMode() { return engine.run.featureMask & feature::ConversionMode; }

}  // namespace kpe

KP_SimulationCycle* simCyclePtr = nullptr;
KP_Activity* actPtr = nullptr;

KP_SimulationCycle::KP_SimulationCycle(uint16_t runFlags) {
    kpe::EngineContext& e = kpe::engine;
    e.run.commandWord = 0;
    e.run.runFlags = runFlags;
    e.clock.now = 0;
    e.clock.pendingTime = 0;
    e.clock.stopTime = kNoTime;
    e.clock.delta = 0;
}
