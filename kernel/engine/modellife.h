// The model's life in the engine: the hooks that elaboration and the
// built-in packages install.  Starting, binding, restarting and releasing a
// model are kernel/enginecontrol.h's.
#pragma once

#include <cstdint>

#include "kernel/enginecontrol.h"
#include "kernel/model.h"

namespace kpe {

// StartModel makes the simulation-cycle and activity objects (simCyclePtr,
// actPtr).  The two objects have no members (their state is the default
// engine's); the pointers stay exported globals because other subsystems
// name them.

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
