#include "stimulators.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "context.h"
#include "convert.h"
#include "journal/journal.h"
#include "kernel/managers.h"
#include "lookup.h"
#include "enginemessages.h"
#include "queues/assign.h"
#include "queues/timequeue.h"
#include "queues/transactions.h"
#include "run.h"
#include "tracecore/typeinfo.h"
#include "tracecore/typetext.h"
#include "wiretools/stimulus.h"
#include "state.h"

namespace kpc {

namespace {
constexpr uint32_t kNoSource = 0xFFFFFFFF;

std::map<uint32_t, Stimulator>& Table() { return control.stimulators; }

KP_OMStimulator* Manager() {
    const KP_MemoryStructure* m = kpe::engine.tables.model;
    return m ? kpe::Ptr<KP_OMStimulator>(m->w[KP_MemoryStructure::OMStimulator]) : nullptr;
}

KP_Info& Info(uint32_t scalar) { return kpe::engine.tables.infos[scalar]; }
KP_Driver* AsDriver(KP_Stimulator* e) { return reinterpret_cast<KP_Driver*>(e); }

int64_t StimulusTime(const KP_Stimulator* e) { return int64_t(uint64_t(e->timeLo) | (uint64_t(e->timeHi) << 32)); }
void SetStimulusTime(KP_Stimulator* e, int64_t t) {
    e->timeLo = uint32_t(uint64_t(t));
    e->timeHi = uint32_t(uint64_t(t) >> 32);
}

void Print(const std::string& text) { Q27log_PrintFormattedString(1, "KERNEL", "", text.c_str()); }

// The value of the element's driver list: count of sources, and whether the
// single one belongs to no process.
bool SingleUnownedDriver(const KP_Info& s) {
    if (!(s.flags & kinfo::HasDrivers)) return false;
    const uint32_t* list = kpe::engine.tables.DriverList(&s);
    uint32_t n = list[0] & kDriverListLength;
    return n == 1 && kpe::engine.tables.drivers[list[1]].owner == -1;
}

// Enters a value due at time t: the element's next transaction when it has
// none, else one more transaction after the ones it has.
void Schedule(KP_Stimulator* e, int64_t t, uint64_t value) {
    KP_Driver* d = AsDriver(e);
    uint32_t lo = uint32_t(value), hi = uint32_t(value >> 32);
    if (!(d->flags & kdrv::HasNext)) {
        d->nextTime = t;
        d->nextLo = lo;
        d->nextHi = hi;
        d->nextFlags = 0;
        d->nextLink = 0;
        d->nextSource = kNoSource;
        d->flags |= kdrv::HasNext;
        kpe::detail::QueueByHorizon(d);
    } else {
        kpe::KP_AppendTransaction(d, t - kpe::engine.clock.now, lo, hi, 0, kNoSource);
    }
}

uint64_t ValueAt(Stimulator& s, int64_t t) {
    std::string v;
    s.stimulus->GetValue(t, v);
    return ScalarTextToWords(v, s.type);
}

// Schedules events until one lies after `now` (or the stimulus has none).
void Feed(Stimulator& s, int64_t now) {
    KP_Stimulator* e = s.element;
    while (!s.exhausted && StimulusTime(e) <= now) {
        int64_t t = s.stimulus->GetNextEventTime(StimulusTime(e));
        if (t < 0 || t <= StimulusTime(e)) {
            s.exhausted = true;
            break;
        }
        Schedule(e, t, ValueAt(s, t));
        SetStimulusTime(e, t);
    }
}

// The formula of a composite split into one formula per element, in
// element order (nested composites expanded in place).
bool SplitFormulas(const std::string& formula, const TypeRef& t, std::vector<std::string>& out) {
    if (t.Kind() != tkind::Array && t.Kind() != tkind::Record) {
        out.push_back(formula);
        return true;
    }
    std::vector<std::string> parts;
    wtools::CFormulaParser parser;
    if (t.Kind() == tkind::Array) {
        int64_t n = t.Elements();
        TypeRef e = t.Element();
        int flag = (e.IsCharacterEnumeration() || (!formula.empty() && formula.front() != '(')) ? 1 : 0;
        if (!parser.Run(formula.c_str(), parts, int(n), flag) || int64_t(parts.size()) < n) return false;
        for (int64_t i = 0; i < n; ++i)
            if (!SplitFormulas(parts[size_t(i)], e, out)) return false;
        return true;
    }
    uint32_t n = t.Fields();
    if (!parser.Run(formula.c_str(), parts, int(n), 0) || parts.size() < n) return false;
    for (uint32_t f = 0; f < n; ++f)
        if (!SplitFormulas(parts[f], t.Field(f), out)) return false;
    return true;
}

std::vector<TypeRef> ScalarTypes(const TypeRef& t) {
    std::vector<TypeRef> out;
    std::function<void(const TypeRef&)> walk = [&](const TypeRef& x) {
        if (x.Kind() == tkind::Array) {
            for (int64_t i = 0, n = x.Elements(); i < n; ++i) walk(x.Element());
        } else if (x.Kind() == tkind::Record) {
            for (uint32_t f = 0; f < x.Fields(); ++f) walk(x.Field(f));
        } else {
            out.push_back(x);
        }
    };
    walk(t);
    return out;
}

struct Request {
    int64_t time = 0;
    uint16_t kind = stimkind::Default;
    bool report = true;
};

// The check of one scalar's formula.
bool CheckScalar(Request& rq, const std::string& formula, const TypeRef& type) {
    wtools::CStimulus probe(1, 1);
    if (!probe.Create(formula.c_str(), rq.time)) return false;
    std::string v;
    int64_t now = kpe::engine.clock.now;
    if (!probe.GetValue(now, v) && probe.GetNextEventTime(now) == -1) {
        if (rq.report)
            Print(probe.IsCustom() ? std::string("Stimulator formula is empty. Cannot force signal with Custom "
                                                 "stimulator type. Please restart simulation and then force "
                                                 "signal again.")
                                   : fmt::format("Stimulator formula {} is empty - internal error", formula));
        rq.report = false;
        return false;
    }
    const char* info = probe.GetSignalTypeInfo();
    if (info && *info && tracecore::KTypeInfo::CheckTypeInfo(info) &&
        tracecore::KTypeInfo(info).IsStdLogicConversionAllowed())
        return true;
    wtools::CStimIterator it(&probe);
    while (const wtools::CSimpleStimulus* item = it.Next()) {
        if (!ScalarTextFits(item->Value(), type)) {
            if (rq.report)
                Print(fmt::format("Value {} doesn't belong to type {}", item->Value(),
                                  tracecore::DecodeDisplayName(type.Name())));
            rq.report = false;
            return false;
        }
    }
    return true;
}

int Install(const Request& rq, uint32_t object, uint32_t scalar, const TypeRef& type, const std::string& formula) {
    KP_Info& s = Info(scalar);
    uint16_t kind = rq.kind;
    bool resolved = s.flags & (kinfo::ActiveResolved | kinfo::Resolved);
    if (kind == stimkind::Drive && !resolved) {
        kpe::KP_WriteMessage(11);
        return 0;
    }
    if (kind == stimkind::Default) kind = resolved ? stimkind::Drive : stimkind::Override;
    if (s.flags & kinfo::Stimulated) {
        kpe::KP_PrintError(12);
        return 0;
    }
    if (kind == stimkind::Drive && SingleUnownedDriver(s)) kind = stimkind::Override;
    KP_OMStimulator* m = Manager();
    if (!m) return 0;
    auto stim = std::make_unique<wtools::CStimulus>(1, 1);
    if (!stim->Create(formula.c_str(), rq.time)) return 0;
    if (kind == stimkind::Deposit && (s.flags & kinfo::HasDrivers)) {
        const uint32_t* list = kpe::engine.tables.DriverList(&s);
        for (uint32_t i = 1, n = list[0] & kDriverListLength; i <= n; ++i)
            kpe::engine.tables.drivers[list[i]].flags |= kdrv::KeepSame;
    }
    KP_Stimulator* e = m->NewElement();
    Stimulator rec;
    rec.element = e;
    rec.stimulus = std::move(stim);
    rec.type = type;
    rec.savedFlags = s.flags;
    // Equal values are kept as transactions without an event.
    e->flags = (kind == stimkind::Drive ? uint32_t(kdrv::StimDriving) : uint32_t(kdrv::StimForcing)) |
               (kind == stimkind::Deposit ? uint32_t(kdrv::StimRefresh) : 0u) | kdrv::KeepSame;
    e->signal = object;
    e->info = scalar;
    const kpe::ModelTables& t = kpe::engine.tables;
    e->curLo = t.curValues[s.valueIndex];
    e->curHi = (s.flags & kinfo::OneWord) ? 0 : t.curValues[s.valueIndex + 1];
    e->nextSource = kNoSource;
    s.stimOrFollow = e->handle;
    s.flags |= kinfo::Stimulated;
    int64_t now = kpe::engine.clock.now;
    SetStimulusTime(e, now);
    std::string v;
    if (rec.stimulus->GetValue(now, v)) {
        Schedule(e, now, ScalarTextToWords(v, type));
    } else {
        int64_t next = rec.stimulus->GetNextEventTime(now);
        if (next < 0) {
            rec.exhausted = true;
        } else {
            Schedule(e, next, ValueAt(rec, next));
            SetStimulusTime(e, next);
        }
    }
    // The far-event heap holds every driver and stimulator at once.
    kpe::TimeQueues& q = kpe::engine.queues;
    int32_t needed = int32_t(kpe::engine.tables.Count(KP_ObjectTotal::Drivers) + Table().size() + 2);
    if (needed >= q.HeapCapacity()) static_cast<void>(kpe::KP_GrowFarHeap(needed - q.HeapCapacity() + 1));
    Feed(rec, now);
    Table()[scalar] = std::move(rec);
    return 1;
}

void Unqueue(KP_Stimulator* e) {
    KP_Driver* d = AsDriver(e);
    if (d->flags & kdrv::HasNext) {
        kpe::KP_RetireTransactionsUpTo(d, kNoTime);
        d->flags &= ~uint32_t(kdrv::HasNext);
    }
    if (d->flags & kdrv::Queued) kpe::KP_UnlinkDriverFromTimeQueue(d);
}
}  // namespace

int KP_DeleteScalarStimulator(uint32_t scalar) {
    auto it = Table().find(scalar);
    if (it == Table().end()) return 0;
    KP_Info& s = Info(scalar);
    Stimulator& rec = it->second;
    s.flags &= ~uint32_t(kinfo::Stimulated);
    s.stimOrFollow = 0;
    Unqueue(rec.element);
    if (KP_OMStimulator* m = Manager()) m->ReleaseElement(rec.element);
    Table().erase(it);
    // The signal goes back to its drivers: a process's driver takes effect
    // again at the current time.
    if (s.flags & kinfo::HasDrivers) {
        const uint32_t* list = kpe::engine.tables.DriverList(&s);
        for (uint32_t i = 1, n = list[0] & kDriverListLength; i <= n; ++i) {
            KP_Driver* d = kpe::engine.tables.drivers + list[i];
            if (!(d->flags & kdrv::HasNext)) {
                d->nextTime = kpe::engine.clock.now;
                d->nextLo = d->curLo;
                d->nextHi = d->curHi;
                d->nextFlags = d->flags & kdrv::CurrentNull;
                d->nextLink = 0;
                d->flags |= kdrv::HasNext;
            } else if (d->nextTime < kpe::engine.clock.now) {
                d->nextTime = kpe::engine.clock.now;
            }
            kpe::detail::QueueByHorizon(d);
        }
    }
    return 1;
}

int KP_SetStimulator(const char* path, const char* formula, int64_t time, uint16_t kind) {
    Request rq;
    rq.time = time;
    rq.kind = (kind == stimkind::Override || kind == stimkind::Deposit || kind == stimkind::Drive)
                  ? kind
                  : uint16_t(stimkind::Default);
    if (time < 0 || !path) return 0;
    if (!KP_LookupSignal(path)) {
        Print(fmt::format("Cannot find signal {}", path));
        return 0;
    }
    LastLookup l = KP_GetLastLookup();
    std::vector<std::string> formulas;
    if (!SplitFormulas(formula ? formula : "", l.type, formulas)) return 0;
    std::vector<TypeRef> types = ScalarTypes(l.type);
    if (formulas.size() != types.size()) return 0;
    for (size_t k = 0; k < types.size(); ++k) {
        if (!CheckScalar(rq, formulas[k], types[k])) {
            if (rq.report && types.size() > 1)
                Print(fmt::format("Array size is {}, but formula has length {}", types.size(), k));
            return 0;
        }
    }
    for (size_t k = 0; k < types.size(); ++k) KP_DeleteScalarStimulator(l.firstScalar + uint32_t(k));
    int ok = 1;
    for (size_t k = 0; k < types.size(); ++k)
        ok &= Install(rq, uint32_t(l.object), l.firstScalar + uint32_t(k), types[k], formulas[k]);
    kpe::engine.run.featureMask |= kpe::feature::Stimulators;
    if (rq.kind == stimkind::Deposit) kpe::engine.run.featureMask |= kpe::feature::Deposit;
    return ok;
}

int KP_DeleteStimulator(const char* path) {
    if (!path || !KP_LookupSignal(path)) return 0;
    LastLookup l = KP_GetLastLookup();
    int ok = 1;
    for (uint32_t k = 0, n = l.type.ScalarCount(); k < n; ++k) ok &= KP_DeleteScalarStimulator(l.firstScalar + k);
    return ok;
}

void KP_DeleteAllStimulators() {
    std::vector<uint32_t> scalars;
    for (auto& [s, rec] : Table()) scalars.push_back(s);
    for (uint32_t s : scalars) KP_DeleteScalarStimulator(s);
}

void KP_ForgetStimulators() {
    KP_OMStimulator* m = Manager();
    for (auto& [s, rec] : Table()) {
        Unqueue(rec.element);
        if (m) m->ReleaseElement(rec.element);
    }
    Table().clear();
}

bool KP_GetCurrentScalarForcingValue(int64_t* value, bool& oneWord, int scalar) {
    if (scalar < 0 || uint32_t(scalar) >= kpe::engine.tables.Count(KP_ObjectTotal::Scalars)) return false;
    KP_Info& s = Info(uint32_t(scalar));
    oneWord = s.flags & kinfo::OneWord;
    auto it = Table().find(uint32_t(scalar));
    if (it == Table().end()) return false;
    const KP_Stimulator* e = it->second.element;
    if ((e->flags & kdrv::HasNext) && e->nextTime <= kpe::engine.clock.now)
        *value = int64_t(uint64_t(e->nextLo) | (uint64_t(e->nextHi) << 32));
    else
        *value = int64_t(uint64_t(e->curLo) | (uint64_t(e->curHi) << 32));
    return true;
}

void FeedStimulators(int64_t now) {
    for (auto& [s, rec] : Table()) Feed(rec, now);
}

size_t StimulatorCount() { return Table().size(); }

}  // namespace kpc
