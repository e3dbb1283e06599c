// Process activation: the timed-wait list (PAL), pending drivers, the
// restart chain and a few queries on scalars and drivers.
#include "activity.h"

#include <cstring>

#include "../arena.h"
#include "../context.h"
#include "kernel/managers.h"

namespace kpe {

namespace {
// The timed-wait list of the default engine, by position (1-based).
struct Pal {
    Activity& a;
    const ModelTables& t;
    const WaitPools& w;

    uint32_t& Count1() { return a.pal[1]; }  // entry count plus 1
    uint32_t N() const { return a.pal[1] - 1; }
    // Through data(): the end of a full list is addressed as a bound.
    uint32_t& Entry(uint32_t pos) { return a.pal.data()[pos + 1]; }
    int64_t TimeAt(uint32_t pos) const { return w.Wait(a.pal[pos + 1])->WakeTime(); }
    KP_Process* ProcOf(uint32_t pos) const { return t.processes + w.Wait(a.pal[pos + 1])->process; }

    // Room for 1000 more entries.
    void Grow() {
        a.pal[0] += 1000;
        a.pal.resize(size_t(a.pal[0]) + 2, 0);
    }
    // Moves entries [from, n] up by one position.
    void ShiftUp(uint32_t from) {
        uint32_t n = N();
        if (from <= n) {
            std::memmove(&Entry(from + 1), &Entry(from), (n - from + 1) * sizeof(uint32_t));
            for (uint32_t p = from + 1; p <= n + 1; ++p) ProcOf(p)->palPosition = p;
        }
    }
    void Add(KP_Wait* wait);
    void WakeDue(int64_t now, ReadyLists& ready);
    void UpdateNextWakeTime() { a.nextWakeTime = N() > 0 ? TimeAt(1) : kNoTime; }
};

Pal DefaultPal() { return Pal{engine.activity, engine.tables, engine.waits}; }

void Pal::Add(KP_Wait* wait) {
    uint32_t e = wait->self;
    int64_t t0 = wait->WakeTime();
    KP_Process* P = t.processes + wait->process;
    for (;;) {
        uint32_t p = P->palPosition;
        if (p == 0) break;
        uint32_t n = N();
        if (p == 1 && n == 1) {
            Entry(1) = e;
            return;
        }
        bool leftOk = p == 1 || t0 >= TimeAt(p - 1);
        bool rightOk = p == n || t0 <= TimeAt(p + 1);
        if (leftOk && rightOk) {
            Entry(p) = e;
            return;
        }
        // Remove the entry at p.
        std::memmove(&Entry(p), &Entry(p + 1), (n - p) * sizeof(uint32_t));
        for (uint32_t q = p; q < n; ++q) ProcOf(q)->palPosition = q;
        --Count1();
        P->palPosition = 0;
    }
    uint32_t n = N();
    if (n == 0) {
        Entry(1) = e;
        Count1() = 2;
        P->palPosition = 1;
        return;
    }
    if (n == a.pal[0]) Grow();
    // A new entry goes in front of the entries with the same time, except
    // behind the last one; callers see the wake-up order that follows.
    uint32_t q;
    if (t0 <= TimeAt(1)) {
        q = 1;
    } else if (t0 >= TimeAt(n)) {
        q = n + 1;
    } else {
        uint32_t lo = 1, hi = n;
        q = 0;
        for (;;) {
            uint32_t gap = hi - lo - 1;
            if (gap >= 3) {
                uint32_t mid = lo + (gap + 1) / 2;
                int64_t tm = TimeAt(mid);
                if (t0 > tm)
                    lo = mid;
                else if (t0 < tm)
                    hi = mid;
                else {
                    q = mid;
                    break;
                }
                continue;
            }
            if (gap == 0)
                q = hi;
            else if (t0 <= TimeAt(lo + 1))
                q = lo + 1;
            else if (gap == 1)
                q = hi;
            else
                q = t0 <= TimeAt(lo + 2) ? lo + 2 : hi;
            break;
        }
    }
    ShiftUp(q);
    Entry(q) = e;
    P->palPosition = q;
    ++Count1();
}

void Pal::WakeDue(int64_t now, ReadyLists& ready) {
    uint32_t n = N();
    uint32_t k = 0;
    while (k < n && TimeAt(k + 1) == now) {
        KP_Process* P = ProcOf(k + 1);
        if (!(P->flags & kproc::Listed)) {
            P->flags &= ~uint32_t(kproc::TimedOutMark);
            P->flags |= kproc::Listed;
            ReadyLists::Push(ready.run, P);
        }
        P->palPosition = 0;
        ++k;
    }
    if (k) {
        std::memmove(&Entry(1), &Entry(k + 1), (n - k) * sizeof(uint32_t));
        for (uint32_t q = 1; q <= n - k; ++q) ProcOf(q)->palPosition = q;
        Count1() -= k;
    }
    UpdateNextWakeTime();
}
}  // namespace

void KP_MoveActivationEntries(uint32_t* from, uint32_t* to, uint32_t bytes, int delta) {
    std::memmove(to, from, bytes);
    for (uint32_t i = 0; i < bytes / 4; ++i) {
        KP_Process* p = engine.tables.processes + WaitRecord(to[i])->process;
        p->palPosition = uint32_t(int32_t(p->palPosition) + delta);
    }
}

int64_t KP_GetEarliestWakeTime() { return DefaultPal().TimeAt(1); }

void KP_UpdateNextWakeTime() { DefaultPal().UpdateNextWakeTime(); }

void KP_WakeTimedOutProcesses() { DefaultPal().WakeDue(engine.clock.now, engine.ready); }

void KP_DropProcessWaits(uint32_t processIndex) {
    if (engine.tables.processes[processIndex].flags & kproc::DynamicWait) KP_CancelWait(processIndex);
    KP_UpdateNextWakeTime();
}

void KP_AddPendingDriver(KP_Driver* driver) { engine.activity.pendingDrivers.push_back(Word(driver)); }

KP_Process* KP_ChainProcessesForRestart() {
    Activity& a = engine.activity;
    KP_Process* processes = engine.tables.processes;
    // The chain links by index, not by address, during the restart pass.
    uint32_t L = a.lastChain;
    uint32_t n = engine.tables.Count(KP_ObjectTotal::Processes);
    for (uint32_t i = 0; i < n; ++i) {
        processes[L].link = i;
        L = i;
    }
    a.lastChain = L;
    processes[L].flags |= kproc::LastOfChain;
    a.flags |= activityflag::Restarting;
    return processes + L;
}

bool KP_IsInfoActiveNow(const KP_Info* r) {
    const ModelTables& t = engine.tables;
    int64_t now = engine.clock.now;
    if (r->flags & kinfo::Stimulated) {
        const KP_Stimulator* st = KP_OMStimulator::GiveElement(r->stimOrFollow);
        if (!(st->flags & kdrv::StimTimeBound)) {
            if ((st->flags & kdrv::Queued) && st->nextTime == now) return true;
            return t.eventFlags[r->valueIndex] != 0;
        }
    }
    if (!(r->flags & kinfo::HasDrivers)) return false;
    const uint32_t* list = t.DriverList(r);
    uint32_t m = list[0] & kDriverListLength;
    if (m == 0) return false;
    for (uint32_t i = 1; i <= m; ++i) {
        const KP_Driver& d = t.drivers[list[i]];
        if ((d.flags & kdrv::Queued) && d.nextTime == now) return true;
    }
    return t.eventFlags[r->valueIndex] != 0;
}

bool KP_IsSignalActive(const KP_Info* info) {
    const KP_Info* infos = engine.tables.infos;
    const KP_Info* r = infos + info->stimOrFollow;
    for (;;) {
        if (KP_IsInfoActiveNow(r)) return true;
        if (!(r->flags & kinfo::Follows)) return false;
        r = infos + r->stimOrFollow;
    }
}

const uint32_t* KP_GetEffectiveDriverValue(const KP_Driver* d, bool* valid) {
    *valid = true;
    if ((d->flags & kdrv::HasNext) && d->nextTime <= engine.clock.now) return &d->nextLo;
    return &d->curLo;
}

const uint32_t* KP_GetDriverValueField(const KP_Driver* d) { return &d->curLo; }

KP_Info* KP_GetSignalFirstInfo(const KP_Signal* s) { return engine.tables.infos + s->firstInfo; }

uint32_t* KP_GetSignalFirstValueSlot(const KP_Signal* s) {
    return engine.tables.curValues + engine.tables.infos[s->firstInfo].valueIndex;
}

void detail::ResetRestartChain() { engine.activity.lastChain = 0; }

}  // namespace kpe

KP_Activity::KP_Activity() {
    kpe::Activity& a = kpe::engine.activity;
    uint32_t procs = kpe::engine.tables.Count(KP_ObjectTotal::Processes);
    a.pal.assign(size_t(procs) + 2, 0);
    a.pal[0] = procs;
    a.pal[1] = 1;
    a.pendingDrivers.clear();
    a.pendingDrivers.reserve(1000);
    kpe::KP_AllocFarHeap();
    a.flags = 0;
    a.lastChain = 0;
    a.exists = true;
}

KP_Activity::~KP_Activity() {
    kpe::Activity& a = kpe::engine.activity;
    a.pal.clear();
    a.pendingDrivers.clear();
    kpe::KP_FreeFarHeap();
    a.exists = false;
}

void KP_Activity::AddProcessToPAL(KP_Wait* wait) { kpe::DefaultPal().Add(wait); }

void KP_Activity::ActualizeSALposition(uint32_t* from, uint32_t* to, uint32_t bytes, int) {
    std::memmove(to, from, bytes);
}
