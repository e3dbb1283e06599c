// Implicit signals: S'STABLE(T), S'QUIET(T), S'DELAYED(T), S'TRANSACTION.
//
// Zero-delay transactions of implicit signals wait in the pending drivers
// until the cycle's post-cycle step queues them; a design with implicit
// signals therefore always runs the general cycle variant (the feature bit
// feature::ImplicitSignals, set when the model is started).
#include "implicit.h"

#include "resolution.h"
#include "../context.h"
#include "kernel/enginemessages.h"
#include "../queues/assign.h"
#include "update.h"

namespace kpe {

namespace {
constexpr uint16_t kChanged = runflag::ImplicitChanged;


uint32_t KindOf(const KP_Driver* d) { return engine.tables.signals[d->signal].flags & ksig::ImplicitKind; }

// Drops every pending transaction of `d` and takes it out of its time
// queue.  A driver left queued with nothing pending would otherwise be
// skipped by the flush of the pending drivers and mature a stale slot.
void DropPending(KP_Driver* d) {
    if (d->flags & kdrv::HasNext) static_cast<void>(Transport(d, d->nextTime));
    if (d->flags & kdrv::Queued) KP_UnlinkDriverFromTimeQueue(d);
}

// A zero-delay transaction waits for the post-cycle step; a later one is
// queued at once.
void Schedule(EngineContext& e, KP_Driver* d, int64_t T, uint32_t lo, uint32_t hi) {
    if (T == 0) {
        if (d->flags & kdrv::Queued) KP_UnlinkDriverFromTimeQueue(d);
        e.updates.postCycleUpdate = 1;
        KP_AppendTransactionUnqueued(d, 0, lo, hi, 0, kNoSource);
        KP_AddPendingDriver(d);
        e.clock.pendingTime = 0;
    } else {
        KP_AppendTransaction(d, T, lo, hi, 0, kNoSource);
    }
}

// Finishing an implicit update of `i`: flag word, time stamps, readers.
void Finish(EngineContext& e, KP_Info* i, bool changed) {
    const ModelTables& t = e.tables;
    const uint32_t vi = i->valueIndex;
    e.events.Note(vi, t.eventFlags);
    if (changed) {
        t.eventFlags[vi] = kevent::Event | kevent::Active;
        t.lastEvent[vi] = e.clock.now;
        if (i->flags & kinfo::Resolved)
            KP_SchedulerAssertion();
        else
            KP_ActivateSensitiveProcesses(i);
    } else {
        t.eventFlags[vi] |= kevent::Active;
    }
    t.lastActive[vi] = e.clock.now;
}

// Stores `value` in i (no list) and finishes, with the run-flag word as it
// was before restored.
void StoreAndFinish(EngineContext& e, KP_Info* i, uint32_t value) {
    const uint16_t saved = e.run.runFlags;
    e.run.runFlags &= ~kChanged;
    KP_UpdateSignalValue(i, i->valueIndex, value, 0, nullptr);
    Finish(e, i, e.run.runFlags & kChanged);
    e.run.runFlags = saved;
}

void UpdateByKind(uint32_t kind, uint32_t signal, uint32_t p, KP_Info* prefix, KP_Driver* d) {
    switch (kind) {
    case implicitkind::Stable: KP_UpdateStableSignal(signal, p, prefix, d); break;
    case implicitkind::Quiet: KP_UpdateQuietSignal(signal, p, prefix, d); break;
    case implicitkind::Delayed: KP_UpdateDelayedSignal(signal, p, prefix, d); break;
    case implicitkind::Transaction: KP_UpdateTransactionSignal(signal, p, d); break;
    default: break;  // not an implicit signal: passed over
    }
}
}  // namespace

void KP_UpdateImplicitSignals(uint32_t p, KP_Info* s) {
    const EngineContext& e = engine;
    const kmaps::List* list = e.maps.ImplicitDrivers(s);
    if (!list) return;
    for (uint32_t k = 0; k < list->count; ++k) {
        KP_Driver* d = Ptr<KP_Driver>(list->items[k]);
        uint32_t kind = KindOf(d);
        UpdateByKind(kind, d->signal, p, s, d);
        if (kind == implicitkind::Delayed) continue;
        // The implicit signals of an implicit signal that changed at once:
        // the first of each level is followed.
        for (KP_Info* i = e.tables.infos + d->info; i->flags & kinfo::HasImplicits;) {
            const kmaps::List* next = e.maps.ImplicitDrivers(i);
            if (!next) break;
            KP_Driver* x = Ptr<KP_Driver>(next->items[0]);
            const uint32_t k2 = KindOf(x);
            UpdateByKind(k2, x->signal, i->valueIndex, i, x);
            if (k2 == implicitkind::Delayed) break;
            i = e.tables.infos + x->info;
        }
    }
}

void KP_UpdateStableSignal(uint32_t signal, uint32_t p, KP_Info*, KP_Driver* d) {
    EngineContext& e = engine;
    const ModelTables& t = e.tables;
    KP_Info* i = t.infos + d->info;
    const int64_t T = e.maps.ImplicitTime(t.signals + signal);
    uint32_t value;
    if (t.eventFlags[p] & kevent::Event) {
        DropPending(d);
        d->curLo = d->curHi = 0;
        Schedule(e, d, T, 1, 0);
        value = 0;
    } else {
        if (!(d->flags & kdrv::HasNext)) {
            if (!(d->flags & kdrv::Suppressed)) return;
            d->flags &= ~uint32_t(kdrv::Suppressed);
            if (d->nextTime != e.clock.now) return;
            d->flags |= kdrv::HasNext;
        }
        if (d->nextTime != e.clock.now) return;
        // The pending TRUE is due now.
        DropPending(d);
        d->curLo = 1;
        d->curHi = 0;
        value = 1;
    }
    d->flags &= ~uint32_t(kdrv::Suppressed);
    StoreAndFinish(e, i, value);
}

void KP_UpdateQuietSignal(uint32_t signal, uint32_t p, KP_Info*, KP_Driver* d) {
    EngineContext& e = engine;
    const ModelTables& t = e.tables;
    d->flags &= ~uint32_t(kdrv::Suppressed);
    if (t.eventFlags[p] == 0) return;
    KP_Info* i = t.infos + d->info;
    if (d->flags & kdrv::HasNext) {
        KP_RetireTransaction(d);
        DropPending(d);
    } else if (d->flags & kdrv::Queued) {
        KP_UnlinkDriverFromTimeQueue(d);
    }
    StoreAndFinish(e, i, 0);
    Schedule(e, d, e.maps.ImplicitTime(t.signals + signal), 1, 0);
}

void KP_UpdateDelayedSignal(uint32_t signal, uint32_t p, KP_Info*, KP_Driver* d) {
    EngineContext& e = engine;
    const ModelTables& t = e.tables;
    if (!(t.eventFlags[p] & kevent::Event)) return;
    KP_Info* i = t.infos + d->info;
    const int64_t T = e.maps.ImplicitTime(t.signals + signal);
    if (d->flags & kdrv::HasNext) {
        if (T > 0 || d->nextTime != e.clock.now) {
            static_cast<void>(Transport(d, e.clock.After(T)));
            if (!(d->flags & kdrv::HasNext) && (d->flags & kdrv::Queued)) KP_UnlinkDriverFromTimeQueue(d);
        } else {
            // The value of the previous delta is due now: it takes effect
            // before the new one is scheduled.
            KP_ApplyEffectiveValue(d, i);
            if (d->flags & kdrv::Queued) KP_UnlinkDriverFromTimeQueue(d);
        }
    }
    const uint32_t lo = t.curValues[p];
    const uint32_t hi = OneWord(i) ? 0 : t.curValues[p + 1];
    Schedule(e, d, T, lo, hi);
}

void KP_UpdateTransactionSignal(uint32_t, uint32_t p, KP_Driver* d) {
    EngineContext& e = engine;
    const ModelTables& t = e.tables;
    KP_Info* i = t.infos + d->info;
    const uint32_t vi = i->valueIndex;
    if (t.eventFlags[p] == 0 || t.eventFlags[vi] != 0) return;
    t.lastValues[vi] = t.curValues[vi];
    t.curValues[vi] = t.lastValues[vi] == 0 ? 1 : 0;
    e.events.Note(vi, t.eventFlags);
    t.eventFlags[vi] = kevent::Event | kevent::Active;
    t.lastEvent[vi] = t.lastActive[vi] = e.clock.now;
    e.run.runFlags |= kChanged;
    if (i->flags & kinfo::Resolved)
        KP_SchedulerAssertion();
    else
        KP_ActivateSensitiveProcesses(i);
}

void KP_UpdateSignalValue(const KP_Info* s, uint32_t vi, uint32_t lo, uint32_t hi, const uint32_t* list) {
    EngineContext& e = engine;
    const ModelTables& t = e.tables;
    auto store = [&](const KP_Info* x, uint32_t at) {
        const bool one = OneWord(x);
        if (t.curValues[at] == lo && (one || t.curValues[at + 1] == hi)) return;
        t.lastValues[at] = t.curValues[at];
        t.curValues[at] = lo;
        if (!one) {
            t.lastValues[at + 1] = t.curValues[at + 1];
            t.curValues[at + 1] = hi;
        }
        e.run.runFlags |= kChanged;
        e.run.valueChanged = 1;
    };
    if (!list) {
        store(s, vi);
        return;
    }
    for (uint32_t k = 0; k < list[0]; ++k) {
        const KP_Info* x = Ptr<const KP_Info>(list[1 + k]);
        store(x, x->valueIndex);
    }
}

void KP_ApplyImplicitTransaction(KP_Driver* d, KP_Info* i) {
    EngineContext& e = engine;
    const ModelTables& t = e.tables;
    if ((i->flags & kinfo::Follows) && KP_IsSignalActive(i)) return;
    const uint32_t vi = i->valueIndex;
    const kmaps::List* list = (i->flags & kinfo::Uncont) ? e.maps.UncontList(i) : nullptr;
    e.run.runFlags &= ~kChanged;
    KP_UpdateSignalValue(i, vi, d->nextLo, d->nextHi, list ? &list->count : nullptr);
    const bool changed = e.run.runFlags & kChanged;
    e.events.Note(vi, t.eventFlags);
    if (changed) {
        t.eventFlags[vi] = kevent::Event | kevent::Active;
        t.lastEvent[vi] = e.clock.now;
        if (i->flags & kinfo::Traced) StoreSignalChange(d->info, e.clock.now, list ? &list->count : nullptr);
        // Its readers wake as they would had the transaction matured in the
        // cycle.
        KP_ActivateSensitiveProcesses(i);
    } else {
        t.eventFlags[vi] |= kevent::Active;
    }
    const bool matures = !(i->flags & kinfo::ValueUpdate40);
    if (matures) KP_RetireTransaction(d);
    t.lastActive[vi] = e.clock.now;
    if (i->flags & kinfo::HasImplicits) KP_UpdateImplicitSignals(vi, i);
    if (matures && (d->flags & kdrv::HasNext)) detail::QueueByHorizon(d);
}

void KP_ApplyEffectiveValue(KP_Driver* d, KP_Info* i) { KP_ApplyImplicitTransaction(d, i); }

}  // namespace kpe
