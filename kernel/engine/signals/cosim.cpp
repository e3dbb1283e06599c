/*
 * Passes changed scalars and cycle steps to one replaceable hook object; without one, changes are
 * dropped and steps return true.
 */
#include "kernel/cosimhooks.h"

namespace kpe {

namespace {
CosimHooks* hooks = nullptr;
}

CosimHooks* KP_SetCosimHooks(CosimHooks* h) {
    CosimHooks* old = hooks;
    hooks = h;
    return old;
}

void KP_NoteCosimChange(KP_Info* s) {
    if (hooks) hooks->ScalarChanged(s);
}

bool KP_RunCosimStep() { return !hooks || hooks->CycleStep(); }

}  // namespace kpe
