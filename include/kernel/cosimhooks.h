// Where the cycle meets co-simulated components: a changed scalar that such
// a component reads (it has a co-simulation link, KP_Info::cosim) or that
// must be stable before one connects (the watched mark, kinfo::CosimInput),
// and the exchange step that runs at the start of every cycle step of the
// variants with the co-simulation bit.  Simulator control installs the
// hooks; without them nothing happens.
#pragma once

#include "kernel/model.h"

namespace kpe {

class CosimHooks {
public:
    virtual ~CosimHooks() = default;
    // A scalar with a link or the watched mark changed its value (its last
    // and current values stand in the value tables).
    virtual void ScalarChanged(KP_Info* s) = 0;
    // Once per cycle step: connect what is due and run the queued
    // components' exchanges.  False stops the run.
    virtual bool CycleStep() = 0;
};

// Installs the hooks (null: none); the previous ones are returned.  They
// outlive a reset of the engine, like the other neighbours.
CosimHooks* KP_SetCosimHooks(CosimHooks* hooks);

// The scalar's readers among co-simulated components hear of its change.
inline bool KP_HasCosimReaders(const KP_Info* s) { return s->cosim != 0 || (s->flags & kinfo::CosimInput); }
void KP_NoteCosimChange(KP_Info* s);
bool KP_RunCosimStep();

}  // namespace kpe
