// The model's life in the engine: what the kernel's initialisation does once
// elaboration has filled the tables, and the release of the model.
#pragma once

#include <cstdint>

#include "kernel/model.h"

namespace kpe {

// Makes `model` and its counts the engine's tables (the fast table pointers
// bound, the neighbours' cached pointers refreshed).
void BindModel(KP_MemoryStructure* model, const KP_ObjectTotal& totals);
// Whether `model` is the one the engine's tables are bound to.
bool IsModelBound(const KP_MemoryStructure* model);
// Forgets the bound tables (after elaboration freed them).
void UnbindModel();

// The engine's part of a restart: the run-time marks of processes, scalars
// and drivers go, the transaction pool, the queues, the clock and the ready
// lists start afresh; what elaboration set stays.  A scalar for which
// `keepsTrace` answers true (control's signal breakpoints) keeps its traced
// mark.  False when the transaction pool cannot be had again.  Signal values are
// elaboration's to set again; process code starts again at its entries with
// KP_RestartProcessCode.
[[nodiscard]] bool RestartModel(bool (*keepsTrace)(uint32_t scalar));

// After elaboration filled the tables and their counts: the event list (one
// entry per value slot), the simulation-cycle and activity objects
// (simCyclePtr, actPtr) and the fast table pointers.  The two objects have
// no members (their state is the default engine's); the pointers stay
// exported globals because other subsystems name them.
void StartModel();
// Tears the run-time model down: elaboration's tables (its clear hook), then
// the simulation-cycle and activity objects.
void KP_ReleaseModel();

namespace detail {
// Elaboration's E2_Clear, called first by KP_ReleaseModel.
void SetModelClearHook(void (*hook)());
// The built-in packages' refresh of their cached table pointers, called by
// KP_BindModelTables.
void SetModelRefreshHook(void (*hook)());
// A neighbour's reset of what it keeps per model outside the engine's
// context (the built-in packages' gate network, file objects and TEXTIO's
// remembered time unit), called by ResetEngine, in the order added, before
// the context goes; adding a hook twice adds it once.
void AddResetHook(void (*hook)());
}  // namespace detail

}  // namespace kpe
