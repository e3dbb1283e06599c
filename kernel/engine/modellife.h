// The model's life in the engine: what the kernel's initialisation does once
// elaboration has filled the tables, and the release of the model.  Binding
// and restarting a model are in kernel/enginecontrol.h.
#pragma once

#include <cstdint>

#include "kernel/enginecontrol.h"
#include "kernel/model.h"

namespace kpe {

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
}  // namespace detail

}  // namespace kpe
