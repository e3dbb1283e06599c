// Signal update: the apply steps of one scalar, the due-driver handling, the
// queueing routines and the driving-value and effective-value passes.
//
// A due item is a driver or a stimulator element (signals/stimulators.h).
// Co-simulated components hear of a changed scalar through signals/cosim.h.
// Every transaction on a scalar with signal breakpoints is told to the
// results output, which matches them.
#include "update.h"

#include "../context.h"
#include "kernel/enginemessages.h"
#include "conversion.h"
#include "kernel/cosimhooks.h"
#include "implicit.h"
#include "plainupdate.h"
#include "resolution.h"
#include "kernel/stimulatorelements.h"

namespace kpe {

namespace {
// The process whose transaction this is: a stimulator element has no owner
// (its word 13 is its own time).
inline int32_t OwnerOf(const KP_Driver* d) { return (d->flags & kdrv::StimKindBits) ? -1 : d->owner; }

// A change of a traced scalar goes to the results output.
inline void ReportChange(const KP_Info* s, uint32_t index, int64_t now) {
    if (s->flags & kinfo::Traced) StoreSignalChange(index, now, nullptr);
}

// No static sensitivity list walked yet (see ApplySteps).
constexpr uint32_t kNoListWalked = 0xFFFFFFFFu;

// The apply steps of one scalar; `event` is the caller's event detection.
// `report`: tell the results output here (the scalars sharing a value are
// reported together once all have it).  `walked`, for the scalars sharing a
// value: the static sensitivity list last walked in this update (the
// scalars of one net share one).  Walking it again would wake nobody (every
// process of it is listed or in a dynamic wait, and nothing between the two
// walks runs a process), so a scalar with that list does not; its other
// readers are still woken.
void ApplySteps(EngineContext& e, KP_Info* s, uint32_t lo, uint32_t hi, bool event, uint32_t reportIndex,
                bool report = true, uint32_t* walked = nullptr) {
    const ModelTables& t = e.tables;
    const uint32_t vi = s->valueIndex;
    const int64_t now = e.clock.now;
    e.events.Note(vi, t.eventFlags);
    if (event) {
        t.lastValues[vi] = t.curValues[vi];
        t.curValues[vi] = lo;
        if (!OneWord(s)) {
            t.lastValues[vi + 1] = t.curValues[vi + 1];
            t.curValues[vi + 1] = hi;
        }
        t.eventFlags[vi] = kevent::Event;
        t.lastEvent[vi] = now;
        if (report) ReportChange(s, reportIndex, now);
        if (!walked) {
            KP_ActivateSensitiveProcesses(s);
        } else {
            if ((s->flags & kinfo::StaticSens) && s->sensList != *walked) {
                ActivateStaticReaders(e, s->sensList);
                *walked = s->sensList;
            }
            if (HasOtherReaders(s)) KP_WakeOtherReaders(s);
        }
    }
    t.eventFlags[vi] |= kevent::Active;
    t.lastActive[vi] = now;
}

inline bool DiffersFromCurrent(const ModelTables& t, const KP_Info* s, const uint32_t* v) {
    const uint32_t vi = s->valueIndex;
    return t.curValues[vi] != v[0] || (!OneWord(s) && t.curValues[vi + 1] != v[1]);
}

// The targets of an update: the scalars sharing s's value, or s alone.
// `apply(target, report, walked)` applies the value (`walked` as for
// ApplySteps, null for s alone); a list is reported once, after every
// scalar of it took the value, when one of them is traced and the value
// changed (`changed(s)` after the update).
template <class F>
inline void ForEachTarget(EngineContext& e, KP_Info* s, uint32_t reportIndex, F apply) {
    if (s->flags & kinfo::Uncont) {
        if (const kmaps::List* l = e.maps.UncontList(s)) {
            bool traced = false;
            uint32_t walked = kNoListWalked;
            for (uint32_t i = 0; i < l->count; ++i) {
                KP_Info* x = Ptr<KP_Info>(l->items[i]);
                traced |= (x->flags & kinfo::Traced) != 0;
                apply(x, false, &walked);
            }
            if (traced && (e.tables.eventFlags[s->valueIndex] & kevent::Event))
                StoreSignalChange(reportIndex, e.clock.now, &l->count);
            return;
        }
    }
    apply(s, true, nullptr);
}

// Queues s's conversions, each unless queued already.
inline void QueueConversions(KP_Info* s) {
    if ((s->flags & (kinfo::DrivingConv | kinfo::QueuedDrivingConv)) == kinfo::DrivingConv)
        KP_QueueDrivingConversion(s);
    if ((s->flags & (kinfo::UpdatingConv | kinfo::QueuedEffective)) == kinfo::UpdatingConv) KP_QueueEffectiveValue(s);
}

void InsertDriving(EngineContext& e, KP_Info* f) { e.updates.driving.Push(e.maps.Level(f), f); }

// A transaction on a resolved scalar: whether it is an event is known once
// the driving-value pass has resolved it.
inline void QueueForResolution(KP_Driver* x, KP_Info* s) {
    if (s->flags & kinfo::Breakpoints) KP_NoteSignalEventForBreakpoints(x->nextSource, x, s, OwnerOf(x), false);
    QueueConversions(s);
    KP_QueueResolution(s);
}

// The due item of a resolved or an unresolved scalar, without stimulators:
// an unresolved scalar takes its value, a resolved one is queued.
inline void ApplyDue(KP_Driver* x, KP_Info* s) {
    if (!(s->flags & kinfo::Resolved)) {
        // A transaction that repeats the driving value leaves the scalar's
        // current value as it is, which for a formal with conversions on
        // both sides is its effective value: converting that would send the
        // effective value back as the driving value.  The driving value did
        // not change, so there is nothing to convert.
        const bool repeats = x->flags & kdrv::Quiet;
        KP_UpdateSignal(x, s);
        if (repeats && (s->flags & kinfo::DrivingConv)) {
            if ((s->flags & (kinfo::UpdatingConv | kinfo::QueuedEffective)) == kinfo::UpdatingConv)
                KP_QueueEffectiveValue(s);
            return;
        }
        QueueConversions(s);
        return;
    }
    QueueForResolution(x, s);
}

// A stimulator element that came due, or a driver of a stimulated scalar.
void ApplyDueWithStimuli(KP_Driver* x, KP_Info* s) {
    const int64_t now = engine.clock.now;
    if (KP_StimulatorKindBits(x)) {
        KP_Stimulator* st = AsStimulator(x);
        if (x->flags & kdrv::StimForcing) {
            x->flags &= ~uint32_t(kdrv::StimTimeBound);
            if (s->flags & kinfo::Resolved) KP_PrepareSignalForStimulator(x->info, st);
        } else if (x->flags & kdrv::StimRefresh) {
            // A deposit takes its scalar after the cycle's passes, so that
            // it wins over the drivers of the same cycle.
            KP_QueueActiveStimulatorRescan(st);
            return;
        } else if (s->flags & kinfo::Resolved) {
            // Driving: one more contribution to the resolution.
            x->flags &= ~uint32_t(kdrv::StimTimeBound);
            KP_SetStimulatorTime(st, now);
            KP_ScheduleNextStimulatorEvent(st);
            QueueForResolution(x, s);
            return;
        }
        // Forcing (a driving stimulator on an unresolved scalar is refused
        // when it is set, and would force it).
        KP_SetStimulatorTime(st, now);
        KP_UpdateStimulatorMatch(x);
        KP_UpdateSignal(x, s);
        QueueConversions(s);
        KP_ScheduleNextStimulatorEvent(st);
        return;
    }
    KP_Stimulator* st = KP_StimulatorOf(s);
    if (!st) {
        ApplyDue(x, s);
        return;
    }
    const uint32_t f = st->flags;
    // A stimulator that has not started yet leaves the drivers alone,
    // except in the cycle it starts in.
    if ((f & kdrv::StimTimeBound) && KP_StimulatorTime(st) != now) {
        ApplyDue(x, s);
        return;
    }
    if (!(s->flags & kinfo::Resolved)) {
        if ((f & kdrv::StimRefresh) && !(f & kdrv::StimTimeBound)) {
            // A transaction overwrites a deposit: an event when its value
            // differs from the deposited one.
            KP_QueueActiveStimulator(st);
            KP_UpdateStimulatorMatch(x);
            ApplyDue(x, s);
        }
        // Otherwise the stimulator holds the signal.
        return;
    }
    if (f & kdrv::StimDriving) {
        QueueForResolution(x, s);
    } else if (f & kdrv::StimForcing) {
        KP_PrepareSignalForStimulator(x->info, st);
    } else if (f & kdrv::StimRefresh) {
        KP_QueueActiveStimulator(st);
        QueueForResolution(x, s);
    }
}

// A resolved element's new value with event detection, in the driving-value
// pass: traced changes are reported, the readers woken, the element's
// conversions queued and its implicit signals updated.  `self` is the entry
// being drained: its driving conversion is applied right after, so it is
// only marked, not queued a second time.
void ApplyResolved(EngineContext& e, KP_Info* el, const uint32_t* v, KP_Info* self) {
    const ModelTables& t = e.tables;
    const uint32_t vi = el->valueIndex;
    const int64_t now = e.clock.now;
    e.events.Note(vi, t.eventFlags);
    if (DiffersFromCurrent(t, el, v)) {
        t.lastValues[vi] = t.curValues[vi];
        t.curValues[vi] = v[0];
        if (!OneWord(el)) {
            t.lastValues[vi + 1] = t.curValues[vi + 1];
            t.curValues[vi + 1] = v[1];
        }
        t.eventFlags[vi] = kevent::Event;
        t.lastEvent[vi] = now;
        ReportChange(el, InfoIndex(el), now);
        // The transactions that led here were told as they came due.
        if (el->flags & kinfo::Breakpoints) KP_NoteSignalEventForBreakpoints(kNoSource, nullptr, el, -1, true);
        KP_ActivateSensitiveProcesses(el);
        if ((el->flags & (kinfo::UpdatingConv | kinfo::QueuedEffective)) == kinfo::UpdatingConv)
            KP_QueueEffectiveValue(el);
        if ((el->flags & (kinfo::DrivingConv | kinfo::QueuedDrivingConv)) == kinfo::DrivingConv) {
            if (el == self) {
                el->flags |= kinfo::QueuedDrivingConv;
                e.updates.postCycleUpdate = 1;
            } else {
                KP_QueueDrivingConversion(el);
            }
        }
    }
    t.eventFlags[vi] |= kevent::Active;
    t.lastActive[vi] = now;
    if (el->flags & kinfo::HasImplicits) KP_UpdateImplicitSignals(vi, el);
}

// One resolved entry of the driving-value pass; false on a run-time error.
bool ResolveEntry(EngineContext& e, KP_Info* s, bool silent) {
    const ModelTables& t = e.tables;
    const KP_ResolutionEntry& r = t.resTable[s->resIndex];
    if (!(r.flags & kres::Scalar)) {
        KP_ResolveComposite(s);
        if (e.run.runtimeErrorFlag) return false;
        const uint32_t* res = e.calls.result.data();
        if (silent) {
            for (uint32_t w = 0; w < r.valueWords; ++w) t.curValues[s->valueIndex + w] = res[w];
            return true;
        }
        uint32_t pos = 0;
        for (KP_Info* el = s; pos < r.valueWords; ++el) {
            ApplyResolved(e, el, res + pos, s);
            pos += OneWord(el) ? 1 : 2;
        }
        return true;
    }
    const uint64_t v = KP_ResolveScalar(s);
    if (e.run.runtimeErrorFlag) return false;
    const uint32_t words[2] = {uint32_t(v), uint32_t(v >> 32)};
    // Scalars connected into one net (a netlist's assignments) share the
    // drivers and take the resolved value together.
    const kmaps::List* group = (s->flags & kinfo::Uncont) ? e.maps.UncontList(s) : nullptr;
    const uint32_t n = group ? group->count : 1;
    for (uint32_t i = 0; i < n; ++i) {
        KP_Info* x = group ? Ptr<KP_Info>(group->items[i]) : s;
        if (silent) {
            t.curValues[x->valueIndex] = words[0];
            if (!OneWord(x)) t.curValues[x->valueIndex + 1] = words[1];
        } else {
            ApplyResolved(e, x, words, s);
        }
    }
    return true;
}

int DrivingPass(EngineContext& e, bool silent) {
    auto& queue = e.updates.driving;
    while (!queue.empty()) {
        // The entry leaves the queue before its work, so that a scalar that
        // is passed over (it follows an active scalar) cannot be taken again
        // and again; entries queued by the work take their place by level.
        KP_Info* s = queue.Pop();
        // A scalar that a forcing stimulator took over since it was queued
        // is no longer resolved, but loses its mark all the same.
        s->flags &= ~uint32_t(kinfo::QueuedResolution);
        if (s->flags & kinfo::Resolved) {
            const bool passedOver = (s->flags & kinfo::Follows) && KP_IsSignalActive(s);
            if (!passedOver && !ResolveEntry(e, s, silent)) return 0;
        }
        if (s->flags & kinfo::QueuedDrivingConv) {
            s->flags &= ~uint32_t(kinfo::QueuedDrivingConv);
            static_cast<void>(KP_ApplyDrivingConversion(s));
        }
    }
    return 1;
}
}  // namespace

void detail::SetScalarResolver(ScalarResolver r) { engine.neighbours.resolver = r; }

void KP_ClearDrivingQueue() { engine.updates.driving.clear(); }

void KP_NoteEvent(uint32_t vi) { engine.events.Note(vi, engine.tables.eventFlags); }

// Every path that changes a value comes here or to ActivateReaders, so
// co-simulated components hear of their inputs there too.
void KP_ActivateSensitiveProcesses(KP_Info* s) { ActivateReaders(engine, s); }

void KP_WakeOtherReaders(KP_Info* s) {
    if (KP_HasCosimReaders(s)) KP_NoteCosimChange(s);
    if (!(s->flags & kinfo::RingInUse)) return;
    const ModelTables& t = engine.tables;
    ReadyLists& ready = engine.ready;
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
    // Co-simulation links (word 8) belong to the co-simulation layer.
}

void KP_ApplyDriverValue32(KP_Driver* d, KP_Info* s) {
    ApplySteps(engine, s, d->curLo, 0, !(d->flags & kdrv::Quiet), d->info);
}
void KP_ApplyDriverValue64(KP_Driver* d, KP_Info* s) {
    ApplySteps(engine, s, d->curLo, d->curHi, !(d->flags & kdrv::Quiet), d->info);
}
void KP_ApplyValue32(const uint32_t* v, KP_Info* s) {
    ApplySteps(engine, s, v[0], 0, engine.tables.curValues[s->valueIndex] != v[0], InfoIndex(s));
}
void KP_ApplyValue64(const uint32_t* v, KP_Info* s) {
    ApplySteps(engine, s, v[0], v[1], DiffersFromCurrent(engine.tables, s, v), InfoIndex(s));
}

void KP_UpdateSignal(KP_Driver* d, KP_Info* s) {
    if ((s->flags & kinfo::Follows) && KP_IsSignalActive(s)) {
        d->flags |= kdrv::Suppressed;
        return;
    }
    EngineContext& e = engine;
    const bool event = !(d->flags & kdrv::Quiet);
    const uint32_t hi = OneWord(s) ? 0 : d->curHi;
    ForEachTarget(e, s, d->info, [&](KP_Info* x, bool report, uint32_t* walked) {
        ApplySteps(e, x, d->curLo, hi, event, d->info, report, walked);
        if (x->flags & kinfo::Breakpoints) KP_NoteSignalEventForBreakpoints(d->nextSource, d, x, OwnerOf(d), event);
    });
    d->flags &= ~uint32_t(kdrv::Quiet);
    if (s->flags & kinfo::HasImplicits) KP_UpdateImplicitSignals(s->valueIndex, s);
}

void KP_UpdateSignalFromValue(const uint32_t* v, KP_Info* s) {
    if ((s->flags & kinfo::Follows) && KP_IsSignalActive(s)) return;
    EngineContext& e = engine;
    const uint32_t hi = OneWord(s) ? 0 : v[1];
    ForEachTarget(e, s, InfoIndex(s), [&](KP_Info* x, bool report, uint32_t* walked) {
        const bool event = DiffersFromCurrent(e.tables, x, v);
        ApplySteps(e, x, v[0], hi, event, InfoIndex(x), report, walked);
        if (x->flags & kinfo::Breakpoints) KP_NoteSignalEventForBreakpoints(kNoSource, nullptr, x, -1, event);
    });
    if (s->flags & kinfo::HasImplicits) KP_UpdateImplicitSignals(s->valueIndex, s);
}

void KP_ApplyDueDriver(KP_Driver* x, KP_Info* s) { ApplyDueWithStimuli(x, s); }

void KP_ApplyDueDriverNoStimuli(KP_Driver* d, KP_Info* s) { ApplyDue(d, s); }

void KP_QueueDrivingConversion(KP_Info* s) {
    if (s->flags & kinfo::QueuedDrivingConv) return;
    KP_Driver* d;
    const S_Type *src, *dst;
    int32_t element = 0;
    const KP_FunctionConversion* c = KP_GetDrivingConversion(s, &d, &src, &dst, &element);
    if (c && c->perElement != 1) {
        s -= element;
        if (s->flags & kinfo::QueuedDrivingConv) return;
    }
    s->flags |= kinfo::QueuedDrivingConv;
    if (!(s->flags & kinfo::QueuedResolution)) InsertDriving(engine, s);
    engine.updates.postCycleUpdate = 1;
}

void KP_QueueEffectiveValue(KP_Info* s) {
    if (s->flags & kinfo::QueuedEffective) return;
    int32_t count = 0, element = 0;
    static_cast<void>(KP_GetUpdatingConversion(s, &count, &element));
    if (element != 0) {
        s -= element;
        if (s->flags & kinfo::QueuedEffective) return;
    }
    s->flags |= kinfo::QueuedEffective;
    engine.updates.effective.Push(engine.maps.Level(s), s);
    engine.updates.postCycleUpdate = 1;
}

void KP_QueueResolution(KP_Info* s) {
    if (s->flags & kinfo::QueuedResolution) return;
    KP_Info* f = s - engine.tables.resTable[s->resIndex].distance;
    if (f->flags & kinfo::QueuedResolution) return;
    f->flags |= kinfo::QueuedResolution;
    if (!(f->flags & kinfo::QueuedDrivingConv)) InsertDriving(engine, f);
    engine.updates.postCycleUpdate = 1;
}

int32_t KP_GetHierarchyLevel(const KP_Info* s) { return engine.maps.Level(s); }

int KP_UpdateDrivingValues() { return DrivingPass(engine, false); }

int KP_UpdateDrivingValuesSilently() { return DrivingPass(engine, true); }

int KP_UpdateEffectiveValues() {
    auto& queue = engine.updates.effective;
    while (!queue.empty()) {
        KP_Info* s = queue.Pop();
        s->flags &= ~uint32_t(kinfo::QueuedEffective);
        if (!KP_ApplyUpdatingConversions(s)) return 0;
    }
    return 1;
}

const KP_FunctionConversion* KP_GetDrivingConversion(const KP_Info* p, KP_Driver** firstDriver, const S_Type** source,
                                                     const S_Type** target, int32_t* element) {
    *firstDriver = nullptr;
    *source = *target = nullptr;
    *element = 0;
    ConversionLookup* l = engine.maps.conversions;
    return l ? l->Driving(p, firstDriver, source, target, element) : nullptr;
}

const FunctionConversionInfo* KP_GetUpdatingConversion(const KP_Info* p, int32_t* count, int32_t* element) {
    *count = 0;
    *element = 0;
    ConversionLookup* l = engine.maps.conversions;
    return l ? l->Updating(p, count, element) : nullptr;
}

}  // namespace kpe
