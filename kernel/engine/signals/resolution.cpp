// Resolution of scalars and composites, the start-of-simulation pass and the
// list of resolved scalars that stimulators mark.
#include "resolution.h"

#include <algorithm>

#include "../context.h"
#include "kernel/enginemessages.h"
#include "kernel/managers.h"

namespace kpe {

namespace {
// A driver takes part in resolution when a process owns it and its current
// value is not the null transaction.
inline bool Contributes(const KP_Driver& d) { return d.owner != -1 && !KP_DriverIsNull(&d); }

// The driver indices that resolution reads: the count in the upper half of
// the list's first word, never more than the indices the list holds.
struct Drivers {
    const uint32_t* index = nullptr;
    uint32_t count = 0;
};
Drivers DriversOf(const ModelTables& t, const KP_Info* s) {
    if (!(s->flags & kinfo::HasDrivers)) return {};
    const uint32_t* list = t.DriverList(s);
    return Drivers{list + 1, std::min(list[0] >> 16, list[0] & kDriverListLength)};
}

// The value stays when nothing contributes and the signal is of kind
// register (the test reads the signal of the scalar's first driver), or
// when the scalar has no driver at all: a signal without sources keeps its
// default value.
bool KeepsValue(const ModelTables& t, const Drivers& ds) {
    return !ds.count || (t.signals[t.drivers[ds.index[0]].signal].flags & ksig::Register);
}

const KP_Stimulator* StimulatorOf(const KP_Info* s) {
    return (s->flags & kinfo::Stimulated) ? KP_OMStimulator::GiveElement(s->stimOrFollow) : nullptr;
}

void PushValue(std::vector<uint32_t>& c, uint32_t lo, uint32_t hi, bool oneWord) {
    c.push_back(lo);
    if (!oneWord) c.push_back(hi);
}

// Calls the entry's function over `count` contributions of `words` words;
// false when it cannot run or ended in a run-time error.
bool CallResolution(EngineContext& e, KP_ResolutionEntry* r, uint32_t count, uint32_t words, uint32_t* out,
                    bool composite) {
    const ResolutionFunction* f = detail::ResolutionFor(r);
    if (!f) return false;
    int32_t left = 0;
    uint32_t direction = 0;
    const auto* subprograms = Ptr<const KP_Subprogram>(e.tables.model->w[KP_MemoryStructure::Subprograms]);
    if (subprograms && subprograms[r->function].paramRange) {
        const uint32_t* range = Ptr<const uint32_t>(subprograms[r->function].paramRange);
        direction = (range[0] & 1) ? 0u : 0xFFFFFFFFu;
        left = int32_t(range[1]);
    }
    // A trap inside the function reports against its resume block, and no
    // statement hook may suspend it.
    e.process.resume = &r->resume;
    const uint32_t command = e.run.activeCommandWord;
    e.run.activeCommandWord = 0;
    ResolutionCall call{e.calls.contributions.data(), count, words, left, direction, r->resume.dataArea, composite};
    (*f)(call, out);
    e.run.activeCommandWord = command;
    return !e.run.runtimeErrorFlag;
}
}  // namespace

uint64_t KP_ResolveScalar(KP_Info* s) {
    EngineContext& e = engine;
    const ModelTables& t = e.tables;
    if (s->flags & kinfo::BuiltinResolution) {
        const KP_Stimulator* st = StimulatorOf(s);
        if (!DriversOf(t, s).count && !(st && (st->flags & kdrv::StimDriving))) return t.CurrentValue(s);
        if (e.neighbours.resolver) return e.neighbours.resolver(s);
        // The built-in packages have not installed their resolution.
        KP_SchedulerAssertion();
        return t.CurrentValue(s);
    }
    const bool one = OneWord(s);
    std::vector<uint32_t>& c = e.calls.contributions;
    c.clear();
    uint32_t count = 0;
    if (one) {
        const KP_Stimulator* st = StimulatorOf(s);
        if (st && (st->flags & kdrv::StimDriving)) {
            c.push_back(st->curLo);
            ++count;
        }
    }
    const Drivers ds = DriversOf(t, s);
    for (uint32_t i = 0; i < ds.count; ++i) {
        const KP_Driver& d = t.drivers[ds.index[i]];
        if (!Contributes(d)) continue;
        PushValue(c, d.curLo, d.curHi, one);
        ++count;
    }
    uint32_t out[2] = {0, 0};
    if (!CallResolution(e, t.resTable + s->resIndex, count, one ? 1 : 2, out, false)) return t.CurrentValue(s);
    // A register keeps its value when nothing contributes; the function has
    // run all the same.
    if (count == 0 && KeepsValue(t, ds)) return t.CurrentValue(s);
    return uint64_t(out[0]) | (one ? 0 : uint64_t(out[1]) << 32);
}

void KP_ResolveComposite(KP_Info* s) {
    EngineContext& e = engine;
    const ModelTables& t = e.tables;
    KP_ResolutionEntry* r = t.resTable + s->resIndex;
    const uint32_t m = r->elements, w = r->valueWords;
    bool driving = false, forcing = false;
    for (uint32_t k = 0; k < m; ++k) {
        if (const KP_Stimulator* st = StimulatorOf(s + k)) {
            if (st->flags & kdrv::StimDriving)
                driving = true;
            else if (st->flags & kdrv::StimForcing)
                forcing = true;
        }
    }
    std::vector<uint32_t>& c = e.calls.contributions;
    c.clear();
    uint32_t count = 0;
    if (driving) {
        for (uint32_t k = 0; k < m; ++k) {
            const KP_Info* el = s + k;
            const KP_Stimulator* st = StimulatorOf(el);
            if (st && (st->flags & kdrv::StimDriving)) {
                PushValue(c, st->curLo, st->curHi, OneWord(el));
            } else {
                const uint32_t vi = el->valueIndex;
                PushValue(c, t.curValues[vi], OneWord(el) ? 0 : t.curValues[vi + 1], OneWord(el));
            }
        }
        count = 1;
    }
    const Drivers ds = DriversOf(t, s);
    for (uint32_t i = 0; i < ds.count; ++i) {
        // The driver is the first of one driver record per element.
        const KP_Driver* first = t.drivers + ds.index[i];
        if (!Contributes(*first)) continue;
        for (uint32_t k = 0; k < m; ++k) PushValue(c, first[k].curLo, first[k].curHi, OneWord(s + k));
        ++count;
    }
    std::vector<uint32_t>& result = e.calls.result;
    result.assign(w, 0);
    if (count == 0 && KeepsValue(t, ds)) {
        std::copy_n(t.curValues + s->valueIndex, w, result.begin());
    } else if (!CallResolution(e, r, count, w, result.data(), true)) {
        std::copy_n(t.curValues + s->valueIndex, w, result.begin());
        return;
    }
    if (!forcing) return;
    uint32_t pos = 0;
    for (uint32_t k = 0; k < m && pos < w; ++k) {
        const KP_Info* el = s + k;
        const KP_Stimulator* st = StimulatorOf(el);
        if (st && (st->flags & kdrv::StimForcing) && !(st->flags & kdrv::StimDriving)) {
            result[pos] = st->curLo;
            if (!OneWord(el) && pos + 1 < w) result[pos + 1] = st->curHi;
        }
        pos += OneWord(el) ? 1 : 2;
    }
}

bool KP_InitResolvedScalars() {
    EngineContext& e = engine;
    const ModelTables& t = e.tables;
    e.activity.flags |= activityflag::Restarting;
    e.resolved.directDrivingUpdate = true;
    // Stimulators may mark resolved scalars whatever the design's features.
    e.resolved.active.clear();
    e.resolved.active.reserve(e.resolved.expected);
    const uint32_t n = t.Count(KP_ObjectTotal::Scalars);
    // A scalar with built-in resolution flag but unresolved starts with its
    // first driver's value.
    auto takeFirstDriver = [&t](KP_Info* s) {
        if (!(s->flags & kinfo::BuiltinResolution)) return;
        const Drivers ds = DriversOf(t, s);
        if (ds.count && t.drivers[ds.index[0]].owner != -1) t.curValues[s->valueIndex] = t.drivers[ds.index[0]].curLo;
    };
    if (KP_GetKernelFeatureMode() != 0) {
        for (uint32_t i = 0; i < n; ++i) {
            KP_Info* s = t.infos + i;
            if (s->flags & kinfo::DrivingConv) KP_QueueDrivingConversion(s);
            if (s->flags & kinfo::UpdatingConv) KP_QueueEffectiveValue(s);
            if (s->flags & kinfo::Resolved)
                KP_QueueResolution(s);
            else
                takeFirstDriver(s);
        }
        if (!KP_UpdateDrivingValues() || !KP_UpdateEffectiveValues()) {
            KP_SetStopped();
            return false;
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            KP_Info* s = t.infos + i;
            if ((s->flags & kinfo::Resolved) && t.resTable[s->resIndex].distance == 0)
                KP_QueueResolution(s);
            else
                takeFirstDriver(s);
        }
        if (!KP_UpdateDrivingValuesSilently()) return false;
    }
    std::copy_n(t.curValues, t.Count(KP_ObjectTotal::SigValues), t.lastValues);
    // The first values are no events of the first cycle, and the zero-delay
    // transactions of implicit signals the pass scheduled are queued now.
    e.events.ClearFlags(t.eventFlags);
    KP_FlushPendingTransactions();
    e.updates.postCycleUpdate = 0;
    e.activity.flags &= ~uint16_t(activityflag::Restarting);
    e.resolved.directDrivingUpdate = false;
    return true;
}

namespace {
KP_Info* FirstElement(const ModelTables& t, uint32_t index) {
    KP_Info* s = t.infos + index;
    if (!(s->flags & kinfo::Resolved)) return s;
    const KP_ResolutionEntry& r = t.resTable[s->resIndex];
    return r.elements > 1 ? s - r.distance : s;
}
}  // namespace

void KP_AddActiveResolvedScalar(uint32_t index) {
    EngineContext& e = engine;
    KP_Info* s = FirstElement(e.tables, index);
    if (s->flags & kinfo::ActiveResolved) return;
    std::vector<uint32_t>& list = e.resolved.active;
    if (list.size() == list.capacity()) list.reserve(list.capacity() + 100);
    list.push_back(InfoIndex(s));
    s->flags |= kinfo::ActiveResolved;
    e.activity.flags |= activityflag::ActiveResolved;
}

void KP_RemoveActiveResolvedScalar(uint32_t index) {
    EngineContext& e = engine;
    KP_Info* s = FirstElement(e.tables, index);
    if (!(s->flags & kinfo::ActiveResolved)) return;
    s->flags &= ~uint32_t(kinfo::ActiveResolved);
    std::vector<uint32_t>& list = e.resolved.active;
    auto it = std::find(list.begin(), list.end(), InfoIndex(s));
    if (it != list.end()) list.erase(it);
    if (list.empty()) e.activity.flags &= ~uint16_t(activityflag::ActiveResolved);
}

}  // namespace kpe
