// Queries over the three ready lists, in the order the cycle runs them.
#include "../engine.h"

namespace kpe {

namespace {
void ClearMarks(KP_Process* p) {
    for (; p; p = Ptr<KP_Process>(p->link)) p->flags &= ~uint32_t(kproc::InspectMark);
}
}  // namespace

void KP_ClearProcessListedMarks() {
    ClearMarks(g.guardList);
    ClearMarks(g.runList);
    ClearMarks(g.postponedList);
}

KP_Process** KP_GetCurrentProcessList() {
    if (g.guardList) return &g.guardList;
    if (g.runList) return &g.runList;
    if (g.postponedList) return &g.postponedList;
    return nullptr;
}

int32_t KP_GetCurrentProcessIndex() {
    KP_Process** l = KP_GetCurrentProcessList();
    return l ? int32_t(KP_ProcessIndex(*l)) : -1;
}

bool KP_IsAnyProcessReady() { return g.guardList || g.runList || g.postponedList; }

}  // namespace kpe
