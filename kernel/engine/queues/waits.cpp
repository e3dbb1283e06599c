// Wait services: event waits, timeouts, their cancellation, and the C++
// cores of the wait entries that processes call.
#include "kernel/managers.h"
#include "../engine.h"

namespace kpe {

void KP_AddProcessToPAL(KP_Wait* wait);

KP_Wait* WaitRecord(uint32_t handle) { return Ptr<KP_Wait>(g.waitPoolBase + handle); }
KP_WaitOnSensRecord* SensRecord(uint32_t handle) { return Ptr<KP_WaitOnSensRecord>(g.sensPoolBase + handle); }

namespace {
KP_OMWait* WaitManager() { return Ptr<KP_OMWait>(g.model->w[KP_MemoryStructure::OMWait]); }
KP_OMWaitOnSens* SensManager() { return Ptr<KP_OMWaitOnSens>(g.model->w[KP_MemoryStructure::OMWaitOnSens]); }

// End of a timeout that starts now.  A delay that reaches past the last
// representable time (TIME'HIGH) ends at "no time": it never comes, instead
// of wrapping round to a negative time.
int64_t TimeoutEnd(int64_t delay) { return delay > kNoTime - g.now ? kNoTime : g.now + delay; }

// Takes a record for the next wait condition of P.
KP_Wait* TakeWaitRecord(KP_Process* P) {
    if (!(P->flags & kproc::OwnsRing)) {
        uint32_t h = WaitManager()->Get(P);
        P->waitHead = h;
        return WaitRecord(h);
    }
    if (!(P->flags & kproc::DynamicWait)) return WaitRecord(P->waitTail);
    uint32_t after = WaitRecord(P->waitTail)->next;
    if (after == P->waitHead) return WaitRecord(WaitManager()->Get(P));
    return WaitRecord(after);
}
}  // namespace

void KP_WaitOn(uint32_t info, uint32_t process, unsigned short first) {
    KP_Process* P = g.processes + process;
    if (first && (P->flags & kproc::DynamicWait)) KP_CancelWait(process);
    KP_Wait* w = TakeWaitRecord(P);
    P->waitTail = w->self;
    w->kind = 0;
    w->scalar = info;
    w->process = process;
    P->flags |= kproc::DynamicWait;

    KP_Info* I = g.infos + info;
    KP_WaitOnSensRecord* r;
    if (!(I->flags & kinfo::OwnsRing)) {
        uint32_t h = SensManager()->Get(I);
        I->ringHead = h;
        r = SensRecord(h);
    } else if (!(I->flags & kinfo::RingInUse)) {
        r = SensRecord(I->ringTail);
    } else {
        uint32_t after = SensRecord(I->ringTail)->next;
        r = after == I->ringHead ? SensRecord(SensManager()->Get(I)) : SensRecord(after);
    }
    I->ringTail = r->self;
    r->process = process;
    I->flags |= kinfo::RingInUse;
}

void KP_WaitFor(uint32_t process, int64_t time, unsigned short first) {
    KP_Process* P = g.processes + process;
    if (first && (P->flags & kproc::DynamicWait)) KP_CancelWait(process);
    KP_Wait* w = TakeWaitRecord(P);
    P->waitTail = w->self;
    w->kind = 0x10;
    w->process = process;
    w->SetWakeTime(time);
    // A process listed already (a second timeout of one wait) keeps one
    // entry: the insertion replaces or moves it.
    P->flags |= kproc::DynamicWait;
    KP_AddProcessToPAL(w);
    g.nextWakeTime = KP_GetEarliestWakeTime();
}

void KP_CancelWait(uint32_t process) {
    KP_Process* P = g.processes + process;
    uint32_t p = P->palPosition;
    if (p != 0) {
        uint32_t n = g.pal[1] - 1;
        if (n > 1) {
            KP_MoveActivationEntries(&g.pal[p + 2], &g.pal[p + 1], (n - p) * 4, -1);
            --g.pal[1];
        } else {
            g.pal[1] = 1;
        }
        P->palPosition = 0;
    }
    uint32_t h = P->waitHead;
    for (;;) {
        KP_Wait* r = WaitRecord(h);
        if (r->kind != 0x10) KP_LeaveSensitivityRing(r, g.infos + r->scalar);
        if (h == P->waitTail) break;
        h = r->next;
    }
    P->flags &= ~uint32_t(kproc::DynamicWait);
    P->waitHead = P->waitTail;
}

void KP_LeaveSensitivityRing(const KP_Wait* wait, KP_Info* I) {
    uint32_t q = wait->process;
    if (I->ringHead == I->ringTail) {
        I->flags &= ~uint32_t(kinfo::RingInUse);
        return;
    }
    uint32_t h = I->ringHead;
    for (;;) {
        KP_WaitOnSensRecord* r = SensRecord(h);
        if (r->process == q) break;
        if (h == I->ringTail) return;  // not in the ring: nothing to remove
        h = r->next;
    }
    KP_WaitOnSensRecord* r = SensRecord(h);
    if (h == I->ringHead) {
        I->ringHead = r->next;
    } else if (h == I->ringTail) {
        I->ringTail = r->prev;
    } else {
        uint32_t x = h;
        while (x != I->ringTail) {
            KP_WaitOnSensRecord* cur = SensRecord(x);
            cur->process = SensRecord(cur->next)->process;
            x = cur->next;
        }
        I->ringTail = SensRecord(I->ringTail)->prev;
    }
}

// ---------------------------------------------------------------------------
// Entry cores for the running process
// ---------------------------------------------------------------------------
void KP_WaitOnScalars(const ScalarRun* groups, uint32_t groupCount) {
    unsigned short first = 1;
    for (uint32_t gi = 0; gi < groupCount; ++gi)
        for (uint32_t i = 0; i < groups[gi].count; ++i) {
            KP_WaitOn(InfoIndex(groups[gi].first + i), g.currentProcess, first);
            first = 0;
        }
    g.processStatus = pstatus::WaitOn;
}

void KP_WaitForDelay(int64_t delay) {
    if (delay < 0) {
        KP_RuntimeErrorAtSource(35, nullptr);
        return;
    }
    KP_WaitFor(g.currentProcess, TimeoutEnd(delay), 1);
    g.processStatus = pstatus::WaitFor;
}

void KP_WaitOnScalarsFor(int64_t delay, const ScalarRun* groups, uint32_t groupCount) {
    if (delay < 0) {
        KP_RuntimeErrorAtSource(35, nullptr);
        return;
    }
    KP_WaitFor(g.currentProcess, TimeoutEnd(delay), 1);
    for (uint32_t gi = 0; gi < groupCount; ++gi)
        for (uint32_t i = 0; i < groups[gi].count; ++i) KP_WaitOn(InfoIndex(groups[gi].first + i), g.currentProcess, 0);
    g.processStatus = pstatus::WaitOnFor;
}

void KP_WaitForever() {
    // A pending earlier wait would wake the process again: drop it first.
    KP_DropProcessWaits(g.currentProcess);
    g.processStatus = pstatus::Forever;
}

void KP_StaticWait() { g.processStatus = pstatus::Static; }

}  // namespace kpe
