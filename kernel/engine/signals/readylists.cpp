// Queries over the three ready lists, in the order the cycle runs them.
#include "readylists.h"

#include "../context.h"

namespace kpe {

namespace {
void ClearMarks(KP_Process* p) {
    for (; p; p = Ptr<KP_Process>(p->link)) p->flags &= ~uint32_t(kproc::InspectMark);
}
}  // namespace

void KP_ClearProcessListedMarks() {
    ReadyLists& r = engine.ready;
    ClearMarks(r.guard);
    ClearMarks(r.run);
    ClearMarks(r.postponed);
}

KP_Process** KP_GetCurrentProcessList() { return engine.ready.Current(); }

int32_t KP_GetCurrentProcessIndex() {
    KP_Process** l = engine.ready.Current();
    return l ? int32_t(KP_ProcessIndex(*l)) : -1;
}

bool KP_IsAnyProcessReady() { return engine.ready.Any(); }

}  // namespace kpe
