// Signal update: applying a driver's value to its scalar, waking the
// processes that wait for it, and the driving-value and effective-value
// passes over resolved scalars.
//
// This layer covers unresolved and scalar-resolved signals.  Conversion
// functions, implicit signals, unconstrained-port value sharing, stimulators
// and signal breakpoints come with their own subsystems; a scalar that asks
// for one of them is updated as a plain scalar.
#include "update.h"

#include "../context.h"
#include "../messages.h"

namespace kpe {

namespace {
int32_t HierarchyLevel(const KP_Info*) { return -1; }

// The value tables and the event list a value change writes.
struct ValueUpdate {
    const ModelTables& t;
    EventList& events;
    int64_t now;

    // Writes the new value words, marks the event, reports the change and
    // wakes the processes sensitive to the scalar.
    void Change(KP_Info* s, uint32_t lo, uint32_t hi, bool oneWord, bool trace, uint32_t scalarIndex) {
        uint32_t vi = s->valueIndex;
        t.lastValues[vi] = t.curValues[vi];
        t.curValues[vi] = lo;
        if (!oneWord) {
            t.lastValues[vi + 1] = t.curValues[vi + 1];
            t.curValues[vi + 1] = hi;
        }
        t.eventFlags[vi] = kevent::Event;
        t.lastEvent[vi] = now;
        if (trace) StoreSignalChange(scalarIndex, now, nullptr);
        KP_ActivateSensitiveProcesses(s);
    }
    void MarkActive(uint32_t vi) {
        t.eventFlags[vi] |= kevent::Active;
        t.lastActive[vi] = now;
    }
};

ValueUpdate DefaultValueUpdate() { return ValueUpdate{engine.tables, engine.events, engine.clock.now}; }

// The apply steps for a value source, with event detection.
bool ApplyValue(const uint32_t* v, KP_Info* s, bool traceAlways) {
    ValueUpdate u = DefaultValueUpdate();
    uint32_t vi = s->valueIndex;
    bool oneWord = s->flags & kinfo::OneWord;
    u.events.Note(vi, u.t.eventFlags);
    bool same = u.t.curValues[vi] == v[0] && (oneWord || u.t.curValues[vi + 1] == v[1]);
    if (!same) u.Change(s, v[0], v[1], oneWord, traceAlways || (s->flags & kinfo::Traced), InfoIndex(s));
    u.MarkActive(vi);
    return !same;
}

// Queues the first element of a resolved scalar's composite for the
// driving-value pass.
void QueueForDrivingPass(UpdateQueues& u, const ModelTables& t, KP_Info* s) {
    if (s->flags & kinfo::QueuedResolution) return;
    KP_Info* f = s - t.resTable[s->resIndex].distance;
    if (f->flags & kinfo::QueuedResolution) return;
    f->flags |= kinfo::QueuedResolution;
    if (!(f->flags & kinfo::QueuedDrivingConv)) u.driving.emplace(HierarchyLevel(f), f);
    u.postCycleUpdate = 1;
}
}  // namespace

void detail::SetScalarResolver(ScalarResolver r) { engine.neighbours.resolver = r; }

void KP_ClearDrivingQueue() { engine.updates.Clear(); }

void KP_NoteEvent(uint32_t vi) { engine.events.Note(vi, engine.tables.eventFlags); }

void KP_ActivateSensitiveProcesses(KP_Info* s) {
    const ModelTables& t = engine.tables;
    ReadyLists& ready = engine.ready;
    if (s->flags & kinfo::StaticSens) {
        const uint32_t* list = t.indexes + s->sensList;
        uint32_t n = list[0];
        for (uint32_t i = 1; i <= n; ++i) {
            KP_Process* p = t.processes + list[i];
            if (p->flags & (kproc::Listed | kproc::DynamicWait)) continue;
            p->flags |= kproc::Listed;
            ReadyLists::Push((p->flags & kproc::Guard) ? ready.guard : ready.run, p);
        }
    }
    if (s->flags & kinfo::RingInUse) {
        const WaitPools& w = engine.waits;
        uint32_t h = s->ringHead;
        for (;;) {
            KP_WaitOnSensRecord* r = w.Sens(h);
            KP_Process* p = t.processes + r->process;
            if (!(p->flags & kproc::Listed)) {
                p->flags |= kproc::Listed;
                ReadyLists::Push(ready.run, p);
            }
            if (h == s->ringTail) break;
            h = r->next;
        }
    }
    // Co-simulation links (word 8) belong to the co-simulation layer.
}

void KP_UpdateSignal(KP_Driver* d, KP_Info* s) {
    if ((s->flags & kinfo::Follows) && KP_IsSignalActive(s)) {
        d->flags |= kdrv::Suppressed;
        return;
    }
    // The apply steps for a driver source: a quiet transaction (kdrv::Quiet)
    // marks activity only.
    ValueUpdate u = DefaultValueUpdate();
    uint32_t vi = s->valueIndex;
    u.events.Note(vi, u.t.eventFlags);
    if (!(d->flags & kdrv::Quiet))
        u.Change(s, d->curLo, d->curHi, s->flags & kinfo::OneWord, s->flags & kinfo::Traced, d->info);
    u.MarkActive(vi);
    d->flags &= ~uint32_t(kdrv::Quiet);
}

void KP_QueueResolution(KP_Info* s) { QueueForDrivingPass(engine.updates, engine.tables, s); }

void KP_ApplyDueDriver(KP_Driver* x, KP_Info* s) {
    if (!(s->flags & kinfo::Resolved)) {
        KP_UpdateSignal(x, s);
        return;
    }
    QueueForDrivingPass(engine.updates, engine.tables, s);
}

int KP_UpdateDrivingValues() {
    auto& queue = engine.updates.driving;
    while (!queue.empty()) {
        auto it = queue.begin();
        KP_Info* s = it->second;
        queue.erase(it);
        if (s->flags & kinfo::Resolved) {
            s->flags &= ~uint32_t(kinfo::QueuedResolution);
            if ((s->flags & kinfo::Follows) && KP_IsSignalActive(s)) continue;
            const KP_ResolutionEntry& r = engine.tables.resTable[s->resIndex];
            ScalarResolver resolver = engine.neighbours.resolver;
            if (!(r.flags & kres::Scalar) || !resolver) {
                // Composite resolution and resolution functions with code
                // come with the execution layer.
                KP_SchedulerAssertion();
                continue;
            }
            uint64_t v = resolver(s);
            if (engine.run.runtimeErrorFlag) return 0;
            uint32_t words[2] = {uint32_t(v), uint32_t(v >> 32)};
            ApplyValue(words, s, false);
        }
        s->flags &= ~uint32_t(kinfo::QueuedDrivingConv);
    }
    return 1;
}

int KP_UpdateEffectiveValues() {
    auto& queue = engine.updates.effective;
    while (!queue.empty()) {
        auto it = queue.begin();
        it->second->flags &= ~uint32_t(kinfo::QueuedEffective);
        queue.erase(it);
    }
    return 1;
}

}  // namespace kpe
