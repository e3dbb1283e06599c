// The fast update of a plain scalar: one word, one driver with nothing
// more pending, no stimulator, resolution, conversion, implicit signal,
// breakpoint or unconnected sharing.  The due-driver path of the simulation
// cycle takes it for every such driver, and the gate network's commit for
// the outputs it changes, so both make the same steps in the same order;
// they are written once here, inline, for both hot paths.
#pragma once

#include <cstdint>

#include "../context.h"
#include "../output.h"
#include "kernel/model.h"

namespace kpe {

// The fast update path is for a plain one-word scalar: no driver flag and
// no scalar flag of these may be set.
constexpr uint32_t kSlowDriverFlags = kdrv::StimKindBits | kdrv::HasNext | kdrv::KeepSame | kdrv::Quiet;
constexpr uint32_t kSlowInfoFlags = kinfo::Stimulated | kinfo::Resolved | kinfo::ValueUpdate40 | kinfo::HasImplicits |
                                    kinfo::Breakpoints | kinfo::Follows | kinfo::Uncont | kinfo::CosimInput |
                                    kinfo::DrivingConv | kinfo::UpdatingConv;

inline bool IsPlainUpdate(const KP_Driver* d, const KP_Info* s) {
    return !(d->flags & kSlowDriverFlags) && (s->flags & kinfo::OneWord) && !(s->flags & kSlowInfoFlags);
}

// A scalar's readers besides its static sensitivity list: co-simulated
// components (these flags or a co-simulation link) and dynamic waits.
constexpr uint32_t kOtherReaderFlags = kinfo::CosimInput | kinfo::RingInUse;

// Counts the dynamic waits that made a scalar's sensitivity ring come into
// use: the one flag of a scalar's fast path that a run changes (the others
// change between runs, by commands).  Whoever keeps a scalar's plainness
// aside during a run looks again when it moved.
inline uint32_t ringsTakenIntoUse = 0;
inline bool HasOtherReaders(const KP_Info* s) { return (s->flags & kOtherReaderFlags) || s->cosim != 0; }

// IsPlainUpdate, for a scalar that has no readers but its static ones:
// the driver's part and the scalar's.
inline bool IsPlainDriver(const KP_Driver* d) { return !(d->flags & kSlowDriverFlags); }
inline bool IsPlainStaticScalar(const KP_Info* s) {
    return (s->flags & kinfo::OneWord) && !((s->flags & (kSlowInfoFlags | kOtherReaderFlags)) | s->cosim);
}
inline bool IsPlainStaticUpdate(const KP_Driver* d, const KP_Info* s) {
    return IsPlainDriver(d) && IsPlainStaticScalar(s);
}

// A driver with nothing pending takes `value` as its current value (what
// its due transaction would leave).
inline void SetDriverValue(KP_Driver* d, uint32_t value) {
    d->curLo = value;
    d->curHi = int32_t(value) < 0 ? 0xFFFFFFFFu : 0u;
    d->flags &= ~uint32_t(kdrv::CurrentNull);
}

// The readers of a changed scalar besides its static sensitivity list: the
// co-simulated components that read it, then the processes waiting on it
// in a dynamic wait (its sensitivity ring).
void KP_WakeOtherReaders(KP_Info* s);

// Every reader of a scalar that had an event: the processes of its static
// sensitivity list in the list's order (a guard process to the guard list,
// any other to the run list; one listed already or in a dynamic wait is
// passed over), then its other readers.  kOthers false: the caller knows it
// has none (IsPlainStaticUpdate).
// The processes of the static sensitivity list at `sensList`.  A long list
// (a clock's) has its records all over the process table: each is fetched
// a fixed distance ahead.
constexpr uint32_t kReadersAhead = 8;
inline void ActivateStaticReaders(EngineContext& e, uint32_t sensList) {
    const ModelTables& t = e.tables;
    const uint32_t* list = t.indexes + sensList;
    const uint32_t n = list[0];
    if (n > kReadersAhead)
        for (uint32_t i = 1; i <= kReadersAhead; ++i) __builtin_prefetch(t.processes + list[i], 1);
    for (uint32_t i = 1; i <= n; ++i) {
        if (i + kReadersAhead <= n) __builtin_prefetch(t.processes + list[i + kReadersAhead], 1);
        KP_Process* p = t.processes + list[i];
        if (p->flags & (kproc::Listed | kproc::DynamicWait)) continue;
        p->flags |= kproc::Listed;
        ReadyLists::Push((p->flags & kproc::Guard) ? e.ready.guard : e.ready.run, p);
    }
}

template <bool kOthers = true>
inline void ActivateReaders(EngineContext& e, KP_Info* s) {
    if (s->flags & kinfo::StaticSens) ActivateStaticReaders(e, s->sensList);
    if (kOthers && HasOtherReaders(s)) KP_WakeOtherReaders(s);
}

// A plain scalar (IsPlainUpdate) takes its driver's new value `value` at
// `now`: the transactions left in a plain driver's waveform all change the
// value, so the new value is an event without a comparison.  Its values
// and time stamps, its trace (kTrace: the caller reports traced changes;
// `index` is the scalar's), its readers (kOthers as for ActivateReaders),
// its event.
// Its steps one by one, for a caller that keeps the scalar's value slot,
// trace flag and sensitivity list itself: the values and time stamps of
// value slot `vi`, then (after its trace and its readers) its event.
inline void TakePlainValue(const ModelTables& t, uint32_t vi, uint32_t value, int64_t now) {
    t.lastValues[vi] = t.curValues[vi];
    t.lastEvent[vi] = now;
    t.lastActive[vi] = now;
    t.curValues[vi] = value;
}
inline void NotePlainEvent(EngineContext& e, uint32_t vi) {
    e.events.Note(vi, e.tables.eventFlags);
    e.tables.eventFlags[vi] = kevent::Event | kevent::Active;
}

template <bool kTrace, bool kOthers = true>
inline void UpdatePlainScalar(EngineContext& e, KP_Info* s, uint32_t index, uint32_t value, int64_t now) {
    const uint32_t vi = s->valueIndex;
    TakePlainValue(e.tables, vi, value, now);
    if (kTrace && (s->flags & kinfo::Traced)) StoreOneWordChange(index, now, value);
    ActivateReaders<kOthers>(e, s);
    NotePlainEvent(e, vi);
}

}  // namespace kpe
