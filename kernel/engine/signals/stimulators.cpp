// The engine's stimulator path: see stimulators.h.
#include "kernel/stimulatorelements.h"

#include "../context.h"
#include "kernel/managers.h"
#include "queues/timequeue.h"
#include "resolution.h"
#include "update.h"

namespace kpe {

namespace {
// The flags a held scalar gives up: resolved, and the bit beside it.
constexpr uint32_t kHeldFlags = kinfo::Resolved | 0x20u;
// Cleared together whenever an element leaves the list, so that no old reason carries over to its
// next listing.
constexpr uint32_t kListMarks = kdrv::StimListed | kdrv::StimActive | kdrv::StimRescan;

// Links the element at the head once; a further call while it is listed only adds its reason, so
// one element can carry both StimActive and StimRescan.
void Enlist(KP_Stimulator* st, uint32_t why) {
    UpdateQueues& u = engine.updates;
    if (!(st->flags & kdrv::StimListed)) {
        st->activeNext = u.activeStimulators;
        u.activeStimulators = WordOf(st);
        st->flags |= kdrv::StimListed;
        u.postCycleUpdate = 1;
    }
    st->flags |= why;
}

// A deposit whose value came due: the scalar takes it now.
void Deposit(KP_Stimulator* st) {
    KP_Driver* x = AsQueueItem(st);
    KP_Info* s = engine.tables.infos + st->info;
    x->flags &= ~uint32_t(kdrv::StimTimeBound);
    KP_SetStimulatorTime(st, engine.clock.now);
    // Must come before KP_UpdateSignal, which takes Quiet as "no event" and then clears it.
    KP_UpdateStimulatorMatch(x);
    KP_UpdateSignal(x, s);
    if ((s->flags & (kinfo::DrivingConv | kinfo::QueuedDrivingConv)) == kinfo::DrivingConv)
        KP_QueueDrivingConversion(s);
    if ((s->flags & (kinfo::UpdatingConv | kinfo::QueuedEffective)) == kinfo::UpdatingConv) KP_QueueEffectiveValue(s);
    KP_ScheduleNextStimulatorEvent(st);
}
}  // namespace

KP_Stimulator* KP_StimulatorOf(const KP_Info* s) {
    return (s->flags & kinfo::Stimulated) ? KP_OMStimulator::GiveElement(s->stimOrFollow) : nullptr;
}

void KP_PrepareSignalForStimulator(uint32_t scalar, KP_Stimulator* st) {
    KP_Info* s = engine.tables.infos + scalar;
    // Call this only while the scalar is still resolved: a second call would save the word with
    // the held flags already gone.
    st->savedFlags = s->flags;
    // Goes before the flags are cleared, because the removal steps back to a composite's first
    // element only while Resolved is set.
    KP_RemoveActiveResolvedScalar(scalar);
    s->flags &= ~kHeldFlags;
}

void KP_RestoreSignalAfterStimulator(uint32_t scalar, KP_Stimulator* st) {
    KP_Info* s = engine.tables.infos + scalar;
    // Only the held bits come back from the saved word; other flags, such as queue marks, keep
    // their present state.
    if (!(s->flags & kinfo::Resolved)) s->flags |= st->savedFlags & kHeldFlags;
}

void KP_QueueActiveStimulator(KP_Stimulator* st) { Enlist(st, kdrv::StimActive); }

void KP_QueueActiveStimulatorRescan(KP_Stimulator* st) { Enlist(st, kdrv::StimRescan); }

void KP_RemoveActiveStimulator(KP_Stimulator* st) {
    if (!(st->flags & kdrv::StimListed)) return;
    // Walks by the address of each link word, so unlinking the head needs no case of its own.
    uint32_t* link = &engine.updates.activeStimulators;
    while (*link) {
        KP_Stimulator* e = Ptr<KP_Stimulator>(*link);
        if (e == st) {
            *link = st->activeNext;
            break;
        }
        link = &e->activeNext;
    }
    st->activeNext = 0;
    st->flags &= ~kListMarks;
}

bool KP_HasActiveStimulators() { return engine.updates.activeStimulators != 0; }

// Sets Quiet when the item repeats the scalar's current value: with current 5, an item of 5 is
// quiet and one of 6 is an event.
void KP_UpdateStimulatorMatch(KP_Driver* item) {
    const ModelTables& t = engine.tables;
    const KP_Info* s = t.infos + item->info;
    const uint32_t vi = s->valueIndex;
    const bool same =
        t.curValues[vi] == item->curLo && ((s->flags & kinfo::OneWord) || t.curValues[vi + 1] == item->curHi);
    if (same)
        item->flags |= kdrv::Quiet;
    else
        item->flags &= ~uint32_t(kdrv::Quiet);
}

// An element holds one pending transaction, so a second call overwrites the first.
void KP_QueueStimulatorValue(KP_Stimulator* st, int64_t t, uint64_t value) {
    KP_Driver* x = AsQueueItem(st);
    x->nextTime = t;
    x->nextLo = uint32_t(value);
    x->nextHi = uint32_t(value >> 32);
    x->nextFlags = 0;
    x->nextLink = 0;
    x->nextSource = kNoSource;
    x->flags |= kdrv::HasNext;
    detail::QueueByHorizon(x);
}

void KP_ScheduleNextStimulatorEvent(KP_Stimulator* st) {
    KP_Driver* x = AsQueueItem(st);
    if (x->flags & kdrv::HasNext) return;
    RunOutput* out = engine.neighbours.output;
    int64_t t = 0;
    uint64_t v = 0;
    const int64_t now = engine.clock.now;
    // Only a strictly later event is queued: at now = 100, one at 100 is dropped and one at 101 is
    // taken.
    if (!out || !out->NextStimulusEvent(st, now, &t, &v) || t <= now) return;
    KP_QueueStimulatorValue(st, t, v);
}

void KP_ProcessActiveStimulators() {
    UpdateQueues& u = engine.updates;
    while (u.activeStimulators) {
        KP_Stimulator* st = Ptr<KP_Stimulator>(u.activeStimulators);
        // Unlinked and unmarked before the deposit, so that an element listed again meanwhile is
        // linked properly and handled by this same loop.
        u.activeStimulators = st->activeNext;
        st->activeNext = 0;
        const bool due = st->flags & kdrv::StimRescan;
        st->flags &= ~kListMarks;
        // A stimulator that only saw a driver overwrite its deposit has
        // nothing due.
        if (due) Deposit(st);
    }
}

bool KP_HasSingleUnownedDriver(const KP_Info* s) {
    if (!(s->flags & kinfo::HasDrivers)) return false;
    const ModelTables& t = engine.tables;
    const uint32_t* list = t.DriverList(s);
    // Both the count and the list's length must allow an entry before list[1] is read.
    return (list[0] >> 16) == 1 && (list[0] & kDriverListLength) >= 1 && t.drivers[list[1]].owner == -1;
}

}  // namespace kpe
