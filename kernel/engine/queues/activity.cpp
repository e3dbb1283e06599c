// Process activation: the timed-wait list (PAL), pending drivers, the
// restart chain and a few queries on scalars and drivers.
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/managers.h"
#include "../engine.h"

namespace kpe {

namespace {
// Last process of the previous restart chain; 0 for a new activity object.
uint32_t g_lastChain = 0;

inline uint32_t& Count1() { return g.pal[1]; }  // entry count plus 1
inline uint32_t N() { return g.pal[1] - 1; }
inline uint32_t& Entry(uint32_t pos) { return g.pal[pos + 1]; }
inline int64_t TimeAt(uint32_t pos) { return WaitRecord(Entry(pos))->WakeTime(); }
inline KP_Process* ProcOf(uint32_t pos) { return g.processes + WaitRecord(Entry(pos))->process; }

uint32_t* NewWordArray(uint32_t capacity) {
    auto* a = static_cast<uint32_t*>(std::calloc(size_t(capacity) + 2, sizeof(uint32_t)));
    if (!a) throw std::bad_alloc();
    a[0] = capacity;
    return a;
}

void GrowByThousand(uint32_t*& a) {
    uint32_t cap = a[0] + 1000;
    uint32_t* n = NewWordArray(cap);
    std::memcpy(n + 1, a + 1, (size_t(a[0]) + 1) * sizeof(uint32_t));
    n[0] = cap;
    std::free(a);
    a = n;
}

// Moves entries [from, n] up by one position.
void ShiftUp(uint32_t from) {
    uint32_t n = N();
    if (from <= n) {
        std::memmove(&Entry(from + 1), &Entry(from), (n - from + 1) * sizeof(uint32_t));
        for (uint32_t p = from + 1; p <= n + 1; ++p) ProcOf(p)->palPosition = p;
    }
}
}  // namespace

void KP_ActivityCreate() {
    std::free(g.pal);
    std::free(g.pendingDrivers);
    uint32_t procs = g.totals.w[KP_ObjectTotal::Processes];
    g.pal = NewWordArray(procs);
    g.pal[1] = 1;
    g.pendingDrivers = NewWordArray(1000);
    g.pendingDrivers[1] = 0;
    KP_AllocFarHeap();
    g.activityFlags = 0;
    g_lastChain = 0;
    g.activityExists = true;
}

void KP_ActivityDestroy() {
    std::free(g.pal);
    g.pal = nullptr;
    std::free(g.pendingDrivers);
    g.pendingDrivers = nullptr;
    KP_FreeFarHeap();
    g.activityExists = false;
}

void KP_AddProcessToPAL(KP_Wait* wait) {
    uint32_t e = wait->self;
    int64_t t = wait->WakeTime();
    KP_Process* P = g.processes + wait->process;
    for (;;) {
        uint32_t p = P->palPosition;
        if (p == 0) break;
        uint32_t n = N();
        if (p == 1 && n == 1) {
            Entry(1) = e;
            return;
        }
        bool leftOk = p == 1 || t >= TimeAt(p - 1);
        bool rightOk = p == n || t <= TimeAt(p + 1);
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
    if (n == g.pal[0]) GrowByThousand(g.pal);
    uint32_t q;
    if (t <= TimeAt(1)) {
        q = 1;
    } else if (t >= TimeAt(n)) {
        q = n + 1;
    } else {
        uint32_t lo = 1, hi = n;
        q = 0;
        for (;;) {
            uint32_t gap = hi - lo - 1;
            if (gap >= 3) {
                uint32_t mid = lo + (gap + 1) / 2;
                int64_t tm = TimeAt(mid);
                if (t > tm)
                    lo = mid;
                else if (t < tm)
                    hi = mid;
                else {
                    q = mid;
                    break;
                }
                continue;
            }
            if (gap == 0)
                q = hi;
            else if (t <= TimeAt(lo + 1))
                q = lo + 1;
            else if (gap == 1)
                q = hi;
            else
                q = t <= TimeAt(lo + 2) ? lo + 2 : hi;
            break;
        }
    }
    ShiftUp(q);
    Entry(q) = e;
    P->palPosition = q;
    ++Count1();
}

void KP_MoveActivationEntries(uint32_t* from, uint32_t* to, uint32_t bytes, int delta) {
    std::memmove(to, from, bytes);
    for (uint32_t i = 0; i < bytes / 4; ++i) {
        KP_Process* p = g.processes + WaitRecord(to[i])->process;
        p->palPosition = uint32_t(int32_t(p->palPosition) + delta);
    }
}

int64_t KP_GetEarliestWakeTime() { return TimeAt(1); }

void KP_UpdateNextWakeTime() { g.nextWakeTime = N() > 0 ? TimeAt(1) : kNoTime; }

void KP_WakeTimedOutProcesses() {
    uint32_t n = N();
    uint32_t k = 0;
    while (k < n && TimeAt(k + 1) == g.now) {
        KP_Process* P = ProcOf(k + 1);
        if (!(P->flags & kproc::Listed)) {
            P->flags &= ~uint32_t(kproc::TimedOutMark);
            P->flags |= kproc::Listed;
            P->link = WordOf(g.runList);
            g.runList = P;
        }
        P->palPosition = 0;
        ++k;
    }
    if (k) {
        std::memmove(&Entry(1), &Entry(k + 1), (n - k) * sizeof(uint32_t));
        for (uint32_t q = 1; q <= n - k; ++q) ProcOf(q)->palPosition = q;
        Count1() -= k;
    }
    KP_UpdateNextWakeTime();
}

void KP_DropProcessWaits(uint32_t processIndex) {
    if (g.processes[processIndex].flags & kproc::DynamicWait) KP_CancelWait(processIndex);
    KP_UpdateNextWakeTime();
}

void KP_AddPendingDriver(KP_Driver* driver) {
    if (g.pendingDrivers[1] == g.pendingDrivers[0]) GrowByThousand(g.pendingDrivers);
    g.pendingDrivers[2 + g.pendingDrivers[1]] = Word(driver);
    ++g.pendingDrivers[1];
}

KP_Process* KP_ChainProcessesForRestart() {
    uint32_t L = g_lastChain;
    uint32_t n = g.totals.w[KP_ObjectTotal::Processes];
    for (uint32_t i = 0; i < n; ++i) {
        g.processes[L].link = i;
        L = i;
    }
    g_lastChain = L;
    g.processes[L].flags |= kproc::LastOfChain;
    g.activityFlags |= 0x0001;
    return g.processes + L;
}

bool KP_IsInfoActiveNow(const KP_Info* r) {
    if (r->flags & kinfo::Stimulated) {
        const KP_Stimulator* st = KP_OMStimulator::GiveElement(r->stimOrFollow);
        if (!(st->flags & kdrv::StimTimeBound)) {
            if ((st->flags & kdrv::Queued) && st->nextTime == g.now) return true;
            return g.eventFlags[r->valueIndex] != 0;
        }
    }
    if (!(r->flags & kinfo::HasDrivers)) return false;
    const uint32_t* list = g.indexes + r->driverList;
    uint32_t m = list[0] & 0xFFFF;
    if (m == 0) return false;
    for (uint32_t i = 1; i <= m; ++i) {
        const KP_Driver& d = g.drivers[list[i]];
        if ((d.flags & kdrv::Queued) && d.nextTime == g.now) return true;
    }
    return g.eventFlags[r->valueIndex] != 0;
}

bool KP_IsSignalActive(const KP_Info* info) {
    const KP_Info* r = g.infos + info->stimOrFollow;
    for (;;) {
        if (KP_IsInfoActiveNow(r)) return true;
        if (!(r->flags & kinfo::Follows)) return false;
        r = g.infos + r->stimOrFollow;
    }
}

const uint32_t* KP_GetEffectiveDriverValue(const KP_Driver* d, bool* valid) {
    *valid = true;
    if ((d->flags & kdrv::HasNext) && d->nextTime <= g.now) return &d->nextLo;
    return &d->curLo;
}

const uint32_t* KP_GetDriverValueField(const KP_Driver* d) { return &d->curLo; }

KP_Info* KP_GetSignalFirstInfo(const KP_Signal* s) { return g.infos + s->firstInfo; }

uint32_t* KP_GetSignalFirstValueSlot(const KP_Signal* s) { return g.curValues + g.infos[s->firstInfo].valueIndex; }

void KP_ResetRestartChain() { g_lastChain = 0; }

}  // namespace kpe

void KP_Activity::ActualizeSALposition(uint32_t* from, uint32_t* to, uint32_t bytes, int) {
    std::memmove(to, from, bytes);
}
