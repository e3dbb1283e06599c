// Wait services: event waits, timeouts, their cancellation, and the C++
// cores of the wait entries that processes call.
#include "waits.h"

#include "../context.h"
#include "kernel/enginemessages.h"
#include "activity.h"
#include "kernel/managers.h"

namespace kpe {

KP_Wait* WaitRecord(uint32_t handle) { return engine.waits.Wait(handle); }
KP_WaitOnSensRecord* SensRecord(uint32_t handle) { return engine.waits.Sens(handle); }

namespace {
KP_OMWait* WaitManager(const ModelTables& t) { return Ptr<KP_OMWait>(t.model->w[KP_MemoryStructure::OMWait]); }
KP_OMWaitOnSens* SensManager(const ModelTables& t) {
    return Ptr<KP_OMWaitOnSens>(t.model->w[KP_MemoryStructure::OMWaitOnSens]);
}

// Takes a record for the next wait condition of P: the first of its ring
// for a new wait, else the one after the tail, growing the ring when the
// tail has come round to the head.
KP_Wait* TakeWaitRecord(const ModelTables& t, const WaitPools& w, KP_Process* P) {
    if (!(P->flags & kproc::OwnsRing)) {
        uint32_t h = WaitManager(t)->Get(P);
        P->waitHead = h;
        return w.Wait(h);
    }
    if (!(P->flags & kproc::DynamicWait)) return w.Wait(P->waitTail);
    uint32_t after = w.Wait(P->waitTail)->next;
    if (after == P->waitHead) return w.Wait(WaitManager(t)->Get(P));
    return w.Wait(after);
}
}  // namespace

void KP_WaitOn(uint32_t info, uint32_t process, unsigned short first) {
    const ModelTables& t = engine.tables;
    const WaitPools& w = engine.waits;
    KP_Process* P = t.processes + process;
    if (first && (P->flags & kproc::DynamicWait)) KP_CancelWait(process);
    KP_Wait* rec = TakeWaitRecord(t, w, P);
    P->waitTail = rec->self;
    rec->kind = waitkind::Event;
    rec->scalar = info;
    rec->process = process;
    P->flags |= kproc::DynamicWait;

    KP_Info* I = t.infos + info;
    KP_WaitOnSensRecord* r;
    if (!(I->flags & kinfo::OwnsRing)) {
        uint32_t h = SensManager(t)->Get(I);
        I->ringHead = h;
        r = w.Sens(h);
    } else if (!(I->flags & kinfo::RingInUse)) {
        r = w.Sens(I->ringTail);
    } else {
        uint32_t after = w.Sens(I->ringTail)->next;
        r = after == I->ringHead ? w.Sens(SensManager(t)->Get(I)) : w.Sens(after);
    }
    I->ringTail = r->self;
    r->process = process;
    I->flags |= kinfo::RingInUse;
    // An event wait has no wake-up time: the words name its ring record,
    // so that leaving the ring needs no search.
    rec->wakeLo = r->self;
    rec->wakeHi = 0;
}

void KP_WaitFor(uint32_t process, int64_t time, unsigned short first) {
    KP_Process* P = engine.tables.processes + process;
    if (first && (P->flags & kproc::DynamicWait)) KP_CancelWait(process);
    KP_Wait* w = TakeWaitRecord(engine.tables, engine.waits, P);
    P->waitTail = w->self;
    w->kind = waitkind::Timeout;
    w->process = process;
    w->SetWakeTime(time);
    // A process listed already (a second timeout of one wait) keeps one
    // entry: the insertion replaces or moves it.
    P->flags |= kproc::DynamicWait;
    KP_Activity::AddProcessToPAL(w);
    engine.activity.nextWakeTime = KP_GetEarliestWakeTime();
}

void KP_CancelWait(uint32_t process) {
    KP_Process* P = engine.tables.processes + process;
    if (engine.activity.pal.Listed(process)) {
        KP_RemoveFromPal(process);
        // The next wake-up may have been this one.
        KP_UpdateNextWakeTime();
    }
    uint32_t h = P->waitHead;
    for (;;) {
        KP_Wait* r = WaitRecord(h);
        if (r->kind != waitkind::Timeout) KP_LeaveSensitivityRing(r, engine.tables.infos + r->scalar);
        if (h == P->waitTail) break;
        h = r->next;
    }
    P->flags &= ~uint32_t(kproc::DynamicWait);
    P->waitHead = P->waitTail;
}

void KP_LeaveSensitivityRing(const KP_Wait* wait, KP_Info* I) {
    const WaitPools& w = engine.waits;
    uint32_t q = wait->process;
    if (I->ringHead == I->ringTail) {
        I->flags &= ~uint32_t(kinfo::RingInUse);
        return;
    }
    // The event wait names its record in the ring.
    uint32_t h = wait->wakeLo;
    if (w.Sens(h)->process != q) {
        // Not where the wait put it: look from the head.
        for (h = I->ringHead;; h = w.Sens(h)->next) {
            if (w.Sens(h)->process == q) break;
            if (h == I->ringTail) return;  // not in the ring: nothing to remove
        }
    }
    KP_WaitOnSensRecord* r = w.Sens(h);
    if (h == I->ringHead) {
        I->ringHead = r->next;
    } else if (h == I->ringTail) {
        I->ringTail = r->prev;
    } else {
        // Unlinked and put back among the free records after the tail: the
        // processes that remain keep the order in which they entered.
        w.Sens(r->prev)->next = r->next;
        w.Sens(r->next)->prev = r->prev;
        KP_WaitOnSensRecord* tail = w.Sens(I->ringTail);
        r->prev = tail->self;
        r->next = tail->next;
        w.Sens(tail->next)->prev = h;
        tail->next = h;
    }
}

// ---------------------------------------------------------------------------
// Entry cores for the running process
// ---------------------------------------------------------------------------
namespace detail {

void WaitOnScalars(const ScalarRun* groups, uint32_t groupCount) {
    uint32_t process = engine.process.current;
    unsigned short first = 1;
    for (uint32_t gi = 0; gi < groupCount; ++gi)
        for (uint32_t i = 0; i < groups[gi].count; ++i) {
            KP_WaitOn(InfoIndex(groups[gi].first + i), process, first);
            first = 0;
        }
    engine.process.status = pstatus::WaitOn;
}

void WaitForDelay(int64_t delay) {
    if (delay < 0) {
        KP_RuntimeErrorAtSource(msg::kNegativeTimeout, nullptr);
        return;
    }
    // A timeout past the last representable time ends at "no time": it
    // never comes.
    KP_WaitFor(engine.process.current, engine.clock.After(delay), 1);
    engine.process.status = pstatus::WaitFor;
}

void WaitOnScalarsFor(int64_t delay, const ScalarRun* groups, uint32_t groupCount) {
    if (delay < 0) {
        KP_RuntimeErrorAtSource(msg::kNegativeTimeout, nullptr);
        return;
    }
    uint32_t process = engine.process.current;
    KP_WaitFor(process, engine.clock.After(delay), 1);
    for (uint32_t gi = 0; gi < groupCount; ++gi)
        for (uint32_t i = 0; i < groups[gi].count; ++i) KP_WaitOn(InfoIndex(groups[gi].first + i), process, 0);
    engine.process.status = pstatus::WaitOnFor;
}

void WaitForever() {
    // A pending earlier wait would wake the process again: drop it first.
    KP_DropProcessWaits(engine.process.current);
    engine.process.status = pstatus::Forever;
}

void StaticWait() { engine.process.status = pstatus::Static; }

}  // namespace detail

}  // namespace kpe
