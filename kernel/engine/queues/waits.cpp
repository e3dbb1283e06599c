// Wait services: event waits, timeouts, their cancellation, and the C++
// cores of the wait entries that processes call.
#include "waits.h"

#include "../context.h"
#include "kernel/enginemessages.h"
#include "activity.h"
#include "kernel/managers.h"
#include "../signals/plainupdate.h"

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

// The wait services on the parts they use: the model's tables, the wait
// records, and the timed-wait list.
class WaitServices {
public:
    WaitServices(const ModelTables& t, const WaitPools& w, Activity& a) : t_(t), w_(w), a_(a) {}

    void On(uint32_t info, uint32_t process, unsigned short first) const {
        KP_Process* P = t_.processes + process;
        if (first && (P->flags & kproc::DynamicWait)) Cancel(process);
        KP_Wait* rec = TakeWaitRecord(t_, w_, P);
        P->waitTail = rec->self;
        rec->kind = waitkind::Event;
        rec->scalar = info;
        rec->process = process;
        P->flags |= kproc::DynamicWait;

        KP_Info* I = t_.infos + info;
        KP_WaitOnSensRecord* r;
        if (!(I->flags & kinfo::OwnsRing)) {
            uint32_t h = SensManager(t_)->Get(I);
            I->ringHead = h;
            r = w_.Sens(h);
        } else if (!(I->flags & kinfo::RingInUse)) {
            r = w_.Sens(I->ringTail);
        } else {
            uint32_t after = w_.Sens(I->ringTail)->next;
            r = after == I->ringHead ? w_.Sens(SensManager(t_)->Get(I)) : w_.Sens(after);
        }
        I->ringTail = r->self;
        r->process = process;
        if (!(I->flags & kinfo::RingInUse)) ++ringsTakenIntoUse;
        I->flags |= kinfo::RingInUse;
        // An event wait has no wake-up time: the words name its ring record,
        // so that leaving the ring needs no search.
        rec->wakeLo = r->self;
        rec->wakeHi = 0;
    }

    void For(uint32_t process, int64_t time, unsigned short first) const {
        KP_Process* P = t_.processes + process;
        if (first && (P->flags & kproc::DynamicWait)) Cancel(process);
        KP_Wait* w = TakeWaitRecord(t_, w_, P);
        P->waitTail = w->self;
        w->kind = waitkind::Timeout;
        w->process = process;
        w->SetWakeTime(time);
        // A process listed already (a second timeout of one wait) keeps one
        // entry: the insertion replaces or moves it.
        P->flags |= kproc::DynamicWait;
        a_.AddToPal(t_.processes, w);
        a_.UpdateNextWakeTime();
    }

    void Cancel(uint32_t process) const {
        KP_Process* P = t_.processes + process;
        if (a_.pal.Listed(process)) {
            a_.RemoveFromPal(t_.processes, process);
            // The next wake-up may have been this one.
            a_.UpdateNextWakeTime();
        }
        uint32_t h = P->waitHead;
        for (;;) {
            KP_Wait* r = w_.Wait(h);
            if (r->kind != waitkind::Timeout) w_.LeaveSensitivityRing(r, t_.infos + r->scalar);
            if (h == P->waitTail) break;
            h = r->next;
        }
        P->flags &= ~uint32_t(kproc::DynamicWait);
        P->waitHead = P->waitTail;
    }

private:
    const ModelTables& t_;
    const WaitPools& w_;
    Activity& a_;
};

WaitServices DefaultWaits() { return WaitServices(engine.tables, engine.waits, engine.activity); }
}  // namespace

void KP_WaitOn(uint32_t info, uint32_t process, unsigned short first) { DefaultWaits().On(info, process, first); }

void KP_WaitFor(uint32_t process, int64_t time, unsigned short first) { DefaultWaits().For(process, time, first); }

void KP_CancelWait(uint32_t process) { DefaultWaits().Cancel(process); }

void KP_LeaveSensitivityRing(const KP_Wait* wait, KP_Info* I) { engine.waits.LeaveSensitivityRing(wait, I); }

void WaitPools::LeaveSensitivityRing(const KP_Wait* wait, KP_Info* I) const {
    const WaitPools& w = *this;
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
    RunningProcess& rp = engine.process;
    const WaitServices waits = DefaultWaits();
    const uint32_t process = rp.current;
    unsigned short first = 1;
    for (uint32_t gi = 0; gi < groupCount; ++gi)
        for (uint32_t i = 0; i < groups[gi].count; ++i) {
            waits.On(InfoIndex(groups[gi].first + i), process, first);
            first = 0;
        }
    rp.status = pstatus::WaitOn;
}

void WaitForDelay(int64_t delay) {
    if (delay < 0) {
        KP_RuntimeErrorAtSource(msg::kNegativeTimeout, nullptr);
        return;
    }
    // A timeout past the last representable time ends at "no time": it
    // never comes.
    RunningProcess& rp = engine.process;
    DefaultWaits().For(rp.current, engine.clock.After(delay), 1);
    rp.status = pstatus::WaitFor;
}

void WaitOnScalarsFor(int64_t delay, const ScalarRun* groups, uint32_t groupCount) {
    if (delay < 0) {
        KP_RuntimeErrorAtSource(msg::kNegativeTimeout, nullptr);
        return;
    }
    RunningProcess& rp = engine.process;
    const WaitServices waits = DefaultWaits();
    const uint32_t process = rp.current;
    waits.For(process, engine.clock.After(delay), 1);
    for (uint32_t gi = 0; gi < groupCount; ++gi)
        for (uint32_t i = 0; i < groups[gi].count; ++i) waits.On(InfoIndex(groups[gi].first + i), process, 0);
    rp.status = pstatus::WaitOnFor;
}

void WaitForever() {
    // A pending earlier wait would wake the process again: drop it first.
    KP_DropProcessWaits(engine.process.current);
    engine.process.status = pstatus::Forever;
}

void StaticWait() { engine.process.status = pstatus::Static; }

}  // namespace detail

}  // namespace kpe
