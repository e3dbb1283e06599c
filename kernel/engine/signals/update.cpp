// Signal update: applying a driver's value to its scalar, waking the
// processes that wait for it, and the driving-value and effective-value
// passes over resolved scalars.
//
// This layer covers unresolved and scalar-resolved signals.  Conversion
// functions, implicit signals, unconstrained-port value sharing, stimulators
// and signal breakpoints come with their own subsystems; a scalar that asks
// for one of them is updated as a plain scalar.
#include <functional>
#include <map>

#include "../engine.h"

namespace kpe {

namespace {
// Driving-value queue: greatest hierarchy level first, equal levels in
// insertion order.  Levels come from elaboration; without them every scalar
// has level -1.
std::multimap<int32_t, KP_Info*, std::greater<int32_t>> g_drivingQueue;
std::multimap<int32_t, KP_Info*> g_effectiveQueue;

inline void PushReady(KP_Process*& head, KP_Process* p) {
    p->link = WordOf(head);
    head = p;
}

int32_t HierarchyLevel(const KP_Info*) { return -1; }
}  // namespace

void KP_SetScalarResolver(ScalarResolver r) { g.resolver = r; }

void KP_ClearDrivingQueue() {
    g_drivingQueue.clear();
    g_effectiveQueue.clear();
}

void KP_NoteEvent(uint32_t vi) {
    if (g.eventFlags[vi] == 0) g.eventList[g.eventCount++] = vi;
}

void KP_ActivateSensitiveProcesses(KP_Info* s) {
    if (s->flags & kinfo::StaticSens) {
        const uint32_t* list = g.indexes + s->sensList;
        uint32_t n = list[0];
        for (uint32_t i = 1; i <= n; ++i) {
            KP_Process* p = g.processes + list[i];
            if (p->flags & (kproc::Listed | kproc::DynamicWait)) continue;
            p->flags |= kproc::Listed;
            if (p->flags & kproc::Guard)
                PushReady(g.guardList, p);
            else
                PushReady(g.runList, p);
        }
    }
    if (s->flags & kinfo::RingInUse) {
        uint32_t h = s->ringHead;
        for (;;) {
            KP_WaitOnSensRecord* r = SensRecord(h);
            KP_Process* p = g.processes + r->process;
            if (!(p->flags & kproc::Listed)) {
                p->flags |= kproc::Listed;
                PushReady(g.runList, p);
            }
            if (h == s->ringTail) break;
            h = r->next;
        }
    }
    // Co-simulation links (word 8) belong to the co-simulation layer.
}

namespace {
// The apply steps for a driver source.
void ApplyDriverValue(KP_Driver* d, KP_Info* s, bool oneWord, uint32_t signalIndex) {
    uint32_t vi = s->valueIndex;
    if (g.eventFlags[vi] == 0) g.eventList[g.eventCount++] = vi;
    if (!(d->flags & kdrv::Quiet)) {
        g.lastValues[vi] = g.curValues[vi];
        g.curValues[vi] = d->curLo;
        if (!oneWord) {
            g.lastValues[vi + 1] = g.curValues[vi + 1];
            g.curValues[vi + 1] = d->curHi;
        }
        g.eventFlags[vi] = 8;
        g.lastEvent[vi] = g.now;
        if (s->flags & kinfo::Traced) StoreSignalChange(signalIndex, g.now, nullptr);
        KP_ActivateSensitiveProcesses(s);
    }
    g.eventFlags[vi] |= 1;
    g.lastActive[vi] = g.now;
}

// The apply steps for a value source, with event detection.
bool ApplyValue(const uint32_t* v, KP_Info* s, bool traceAlways) {
    uint32_t vi = s->valueIndex;
    bool oneWord = s->flags & kinfo::OneWord;
    if (g.eventFlags[vi] == 0) g.eventList[g.eventCount++] = vi;
    bool same = g.curValues[vi] == v[0] && (oneWord || g.curValues[vi + 1] == v[1]);
    if (!same) {
        g.lastValues[vi] = g.curValues[vi];
        g.curValues[vi] = v[0];
        if (!oneWord) {
            g.lastValues[vi + 1] = g.curValues[vi + 1];
            g.curValues[vi + 1] = v[1];
        }
        g.eventFlags[vi] = 8;
        g.lastEvent[vi] = g.now;
        if (traceAlways || (s->flags & kinfo::Traced)) StoreSignalChange(InfoIndex(s), g.now, nullptr);
        KP_ActivateSensitiveProcesses(s);
    }
    g.eventFlags[vi] |= 1;
    g.lastActive[vi] = g.now;
    return !same;
}
}  // namespace

void KP_UpdateSignal(KP_Driver* d, KP_Info* s) {
    if ((s->flags & kinfo::Follows) && KP_IsSignalActive(s)) {
        d->flags |= kdrv::Suppressed;
        return;
    }
    ApplyDriverValue(d, s, s->flags & kinfo::OneWord, d->info);
    d->flags &= ~uint32_t(kdrv::Quiet);
}

void KP_QueueResolution(KP_Info* s) {
    if (s->flags & kinfo::QueuedResolution) return;
    KP_Info* f = s - g.resTable[s->resIndex].distance;
    if (f->flags & kinfo::QueuedResolution) return;
    f->flags |= kinfo::QueuedResolution;
    if (!(f->flags & kinfo::QueuedDrivingConv)) g_drivingQueue.emplace(HierarchyLevel(f), f);
    g.postCycleUpdate = 1;
}

void KP_ApplyDueDriver(KP_Driver* x, KP_Info* s) {
    if (!(s->flags & kinfo::Resolved)) {
        KP_UpdateSignal(x, s);
        return;
    }
    if (s->flags & kinfo::QueuedResolution) return;
    KP_Info* f = s - g.resTable[s->resIndex].distance;
    if (f->flags & kinfo::QueuedResolution) return;
    f->flags |= kinfo::QueuedResolution;
    if (!(f->flags & kinfo::QueuedDrivingConv)) g_drivingQueue.emplace(HierarchyLevel(f), f);
    g.postCycleUpdate = 1;
}

int KP_UpdateDrivingValues() {
    while (!g_drivingQueue.empty()) {
        auto it = g_drivingQueue.begin();
        KP_Info* s = it->second;
        g_drivingQueue.erase(it);
        if (s->flags & kinfo::Resolved) {
            s->flags &= ~uint32_t(kinfo::QueuedResolution);
            if ((s->flags & kinfo::Follows) && KP_IsSignalActive(s)) continue;
            const KP_ResolutionEntry& r = g.resTable[s->resIndex];
            if (!(r.flags & 0x2) || !g.resolver) {
                // Composite resolution and resolution functions with code
                // come with the execution layer.
                KP_SchedulerAssertion();
                continue;
            }
            uint64_t v = g.resolver(s);
            if (g.runtimeErrorFlag) return 0;
            uint32_t words[2] = {uint32_t(v), uint32_t(v >> 32)};
            ApplyValue(words, s, false);
        }
        s->flags &= ~uint32_t(kinfo::QueuedDrivingConv);
    }
    return 1;
}

int KP_UpdateEffectiveValues() {
    while (!g_effectiveQueue.empty()) {
        auto it = g_effectiveQueue.begin();
        it->second->flags &= ~uint32_t(kinfo::QueuedEffective);
        g_effectiveQueue.erase(it);
    }
    return 1;
}

}  // namespace kpe
