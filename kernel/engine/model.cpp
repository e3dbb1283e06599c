// The default engine, its reset, the model's life in the engine and the
// run-status operations.
#include "model.h"

#include "arena.h"
#include "context.h"
#include "code/machine.h"
#include "cycle/cycle.h"
#include "runtime/positions.h"

namespace kpe {

EngineContext engine;

void ResetEngine() {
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
    const ModelTables& t = engine.tables;
    for (uint32_t i = 0, n = t.Count(KP_ObjectTotal::Scalars); i < n; ++i) {
        if (t.infos[i].flags & kinfo::HasImplicits) {
            engine.run.featureMask |= feature::ImplicitSignals;
            break;
        }
    }
}

void detail::SetModelClearHook(void (*hook)()) { engine.neighbours.clearHook = hook; }
void detail::SetModelRefreshHook(void (*hook)()) { engine.neighbours.refreshHook = hook; }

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
