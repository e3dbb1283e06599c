// The driving value of one resolved scalar on demand.
#include "ondemand.h"

#include <new>

#include "../context.h"
#include "kernel/enginemessages.h"

bool RunScheduleProcressesFromResolutionFunctionDontUpdateImplicitsAndEvents(KP_Info* s, uint32_t* indexLists,
                                                                             MachineState*, int32_t) {
    using namespace kpe;
    EngineContext& e = engine;
    if (!e.updates.driving.empty()) return false;
    s->flags |= kinfo::QueuedResolution;
    e.updates.driving.Push(0, s);
    KP_BindModelTables();
    if (s->flags & kinfo::Resolved) e.process.resume = &e.tables.resTable[s->resIndex].resume;
    // The resolution function is reached through the callable of its
    // resolution entry (FunctionCalls); linking its code unit and the
    // packages it needs is the code linker's, which binds that callable.
    e.tables.indexes = indexLists;
    try {
        return KP_UpdateDrivingValuesSilently() != 0;
    } catch (const C_FatalError&) {
    } catch (const std::bad_alloc&) {}
    KP_SetStopped();
    return false;
}
