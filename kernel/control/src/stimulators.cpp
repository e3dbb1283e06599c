/*
 * Puts values on signals from formula texts, either forcing them, driving them alongside the
 * drivers or depositing them. A request looks up the signal by path, splits the formula into one
 * per scalar, checks them all, removes the scalars' old stimulators and only then installs the new
 * ones. Each installed scalar has a record in control.stimulators, which owns the parsed formula,
 * and an element from the model's manager, which the engine's queues work on; the two must be
 * created and dropped together. Later values come from the record through NextStimulusEvent.
 */
#include "stimulators.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "convert.h"
#include "journal/journal.h"
#include "kernel/managers.h"
#include "lookup.h"
#include "kernel/enginemessages.h"
#include "kernel/stimulatorelements.h"
#include "tracecore/typeinfo.h"
#include "tracecore/typetext.h"
#include "wiretools/stimulus.h"
#include "state.h"

namespace kpc {

namespace {
constexpr uint32_t kNoSource = 0xFFFFFFFF;

std::map<uint32_t, Stimulator>& Table() { return control.stimulators; }

// Null while no model is bound, so callers test it before they create or release an element.
KP_OMStimulator* Manager() {
    const KP_MemoryStructure* m = kpe::BoundTables().model;
    return m ? kpe::Ptr<KP_OMStimulator>(m->w[KP_MemoryStructure::OMStimulator]) : nullptr;
}

// The index is not checked here; the caller must pass a scalar that exists in the bound model.
KP_Info& Info(uint32_t scalar) { return kpe::BoundTables().infos[scalar]; }
// Lets the driver queue functions work on a stimulator, which relies on both structs having the
// same layout for the flags and the transaction and queue fields.
KP_Driver* AsDriver(KP_Stimulator* e) { return reinterpret_cast<KP_Driver*>(e); }

void Print(const std::string& text) { Q27log_PrintFormattedString(1, "KERNEL", "", text.c_str()); }

// GetValue's result is ignored, so t should be a time at which the formula has a value, such as
// one just returned by GetNextEventTime.
uint64_t ValueAt(Stimulator& s, int64_t t) {
    std::string v;
    s.stimulus->GetValue(t, v);
    return ScalarTextToWords(v, s.type);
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
        // The flag is 1 for elements of a character enumeration and for a formula that does not
        // open with a parenthesis. For other element types, "(1,0)" and an empty formula give 0.
        int flag = (e.IsCharacterEnumeration() || (!formula.empty() && formula.front() != '(')) ? 1 : 0;
        // Too few parts fail the split, while parts beyond the n-th are left unused.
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

// The leaf types in the same depth-first order as SplitFormulas gives its formulas. Callers pair
// the two by position and add that position to the first scalar's index, so both walks must change
// together: a record of a two-element array and a scalar gives three entries, the last being the
// scalar at offset 2.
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

// One request for all scalars of a signal. A check that fails with a message clears report, which
// keeps KP_SetStimulator from printing a second one.
struct Request {
    int64_t time = 0;
    uint16_t kind = stimkind::Default;
    bool report = true;
};

// The check of one scalar's formula.  A formula that passes and is not a
// custom stimulator's goes to *parsed as read, for the stimulator to take
// instead of reading it again (the check leaves it as it was read).
bool CheckScalar(Request& rq, const std::string& formula, const TypeRef& type,
                 std::unique_ptr<wtools::CStimulus>* parsed) {
    auto read = std::make_unique<wtools::CStimulus>(1, 1);
    wtools::CStimulus& probe = *read;
    if (!probe.Create(formula.c_str(), rq.time)) return false;
    // A custom formula leaves *parsed null, which makes Install create its stimulus afresh.
    auto keep = [&] {
        if (!probe.IsCustom()) *parsed = std::move(read);
        return true;
    };
    std::string v;
    int64_t now = kpe::CurrentTime();
    // No value now and no later event (-1) means the formula can never supply a value. One that
    // merely starts later passes.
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
        return keep();
    wtools::CStimIterator it(&probe);
    // Every value in the formula is tested now, including those due later, so an unfit one is
    // refused before anything is installed.
    while (const wtools::CSimpleStimulus* item = it.Next()) {
        if (!ScalarTextFits(item->Value(), type)) {
            if (rq.report)
                Print(fmt::format("Value {} doesn't belong to type {}", item->Value(),
                                  tracecore::DecodeDisplayName(type.Name())));
            rq.report = false;
            return false;
        }
    }
    return keep();
}

// `parsed`: the formula as CheckScalar read it, if it kept it.
int Install(const Request& rq, uint32_t object, uint32_t scalar, const TypeRef& type, const std::string& formula,
            std::unique_ptr<wtools::CStimulus> parsed) {
    KP_Info& s = Info(scalar);
    uint16_t kind = rq.kind;
    bool resolved = s.flags & (kinfo::ActiveResolved | kinfo::Resolved);
    if (kind == stimkind::Drive && !resolved) {
        kpe::KP_WriteMessage(11);
        return 0;
    }
    // The default depends on the scalar: a resolved one is driven, so its drivers still count, and
    // an unresolved one is overridden.
    if (kind == stimkind::Default) kind = resolved ? stimkind::Drive : stimkind::Override;
    // A scalar holds one stimulator at a time, since stimOrFollow has room for a single handle;
    // the old one has to be deleted first.
    if (s.flags & kinfo::Stimulated) {
        kpe::KP_PrintError(12);
        return 0;
    }
    if (kind == stimkind::Drive && kpe::KP_HasSingleUnownedDriver(&s)) kind = stimkind::Override;
    KP_OMStimulator* m = Manager();
    if (!m) return 0;
    std::unique_ptr<wtools::CStimulus> stim = std::move(parsed);
    if (!stim) {
        stim = std::make_unique<wtools::CStimulus>(1, 1);
        if (!stim->Create(formula.c_str(), rq.time)) return 0;
    }
    if (kind == stimkind::Deposit && (s.flags & kinfo::HasDrivers)) {
        // A driver's transaction that repeats its value still overwrites
        // a deposited value.
        const uint32_t* list = kpe::BoundTables().DriverList(&s);
        // Word 0 of the list holds the driver count under a mask and the driver indexes start at
        // word 1, hence the loop from 1 to n inclusive.
        for (uint32_t i = 1, n = list[0] & kDriverListLength; i <= n; ++i)
            kpe::BoundTables().drivers[list[i]].flags |= kdrv::KeepSame;
    }
    KP_Stimulator* e = m->NewElement();
    Stimulator rec;
    rec.element = e;
    rec.stimulus = std::move(stim);
    rec.type = type;
    // Taken before Stimulated is set below, so the saved flags describe the scalar without its
    // stimulator.
    rec.savedFlags = s.flags;
    // Until its first value is due the stimulator is time-bound: the
    // drivers keep the signal.
    const uint32_t kindBits = kind == stimkind::Drive     ? uint32_t(kdrv::StimDriving)
                              : kind == stimkind::Deposit ? uint32_t(kdrv::StimRefresh)
                                                          : uint32_t(kdrv::StimForcing);
    e->flags = kindBits | kdrv::StimTimeBound;
    e->wheelLink = 0;
    e->signal = object;
    e->info = scalar;
    e->activeNext = 0;
    e->savedFlags = s.flags;
    const kpe::ModelTables& t = kpe::BoundTables();
    // The current value starts as the signal's own, which is what KP_GetCurrentScalarForcingValue
    // reports until the first value is due. A one-word scalar has no second word, so the next slot
    // must not be read for it.
    e->curLo = t.curValues[s.valueIndex];
    e->curHi = (s.flags & kinfo::OneWord) ? 0 : t.curValues[s.valueIndex + 1];
    e->nextSource = kNoSource;
    s.stimOrFollow = e->handle;
    s.flags |= kinfo::Stimulated;
    // The far-event heap holds every driver and stimulator at once.
    kpe::ReserveFarHeap(int32_t(kpe::BoundTables().Count(KP_ObjectTotal::Drivers) + Table().size() + 2));
    int64_t now = kpe::CurrentTime();
    std::string v;
    // Three cases follow. With a value now, it is queued for the current time. If the formula
    // starts later, say at 250 when now is 100, that value is queued for 250. Without any later
    // event the element gets kNoTime and nothing is queued.
    if (rec.stimulus->GetValue(now, v)) {
        kpe::KP_SetStimulatorTime(e, now);
        kpe::KP_QueueStimulatorValue(e, now, ScalarTextToWords(v, type));
    } else {
        int64_t next = rec.stimulus->GetNextEventTime(now);
        if (next <= now) {
            kpe::KP_SetStimulatorTime(e, kNoTime);
        } else {
            kpe::KP_SetStimulatorTime(e, next);
            kpe::KP_QueueStimulatorValue(e, next, ValueAt(rec, next));
        }
    }
    // The record enters the table only here, so the heap reservation above did not count it in
    // Table().size() and covers it with the added 2: 10 drivers and 3 earlier stimulators reserve
    // 15 places for 14 users.
    Table()[scalar] = std::move(rec);
    return 1;
}

// The signal goes back to its drivers at once: a resolved scalar is
// resolved again, an unresolved one takes its driver's value (the next
// transactions stay where they are).  A signal without drivers keeps the
// stimulator's last value.
void Release(KP_Info& s) {
    if (!(s.flags & kinfo::HasDrivers)) return;
    const kpe::ModelTables& t = kpe::BoundTables();
    if (s.flags & kinfo::Resolved) {
        // This only queues the scalar; KP_UpdateDrivingValues does the resolving, and its failure
        // stops the simulation.
        kpe::KP_QueueResolution(&s);
        if (!kpe::KP_UpdateDrivingValues()) kpe::KP_SetStopped();
        return;
    }
    const uint32_t* list = t.DriverList(&s);
    if ((list[0] & kDriverListLength) == 0) return;
    const KP_Driver& d = t.drivers[list[1]];
    // A null driver contributes no value, so the signal keeps the stimulator's last one.
    if (kpe::KP_DriverIsNull(&d)) return;
    const uint32_t v[2] = {d.curLo, d.curHi};
    kpe::KP_UpdateSignalFromValue(v, &s);
}

// Must run before the element is released, or the time queue would still link to it. The limit
// kNoTime takes in all pending transactions.
void Unqueue(KP_Stimulator* e) {
    KP_Driver* d = AsDriver(e);
    if (d->flags & kdrv::HasNext) {
        kpe::KP_RetireTransactionsUpTo(d, kNoTime);
        d->flags &= ~uint32_t(kdrv::HasNext);
    }
    if (d->flags & kdrv::Queued) kpe::KP_UnlinkDriverFromTimeQueue(d);
}
}  // namespace

int KP_DeleteScalarStimulator(uint32_t scalar, bool release) {
    auto it = Table().find(scalar);
    if (it == Table().end()) return 0;
    KP_Info& s = Info(scalar);
    Stimulator& rec = it->second;
    // Cleared before the restore and release steps, so that they see a scalar no longer held by a
    // stimulator.
    s.flags &= ~uint32_t(kinfo::Stimulated);
    s.stimOrFollow = 0;
    kpe::KP_RemoveActiveStimulator(rec.element);
    // A resolved scalar that a forcing stimulator held is resolved again.
    kpe::KP_RestoreSignalAfterStimulator(scalar, rec.element);
    Unqueue(rec.element);
    if (KP_OMStimulator* m = Manager()) m->ReleaseElement(rec.element);
    // Ends the life of rec and its parsed formula. The reference s points into the model's table,
    // not the record, and stays valid for Release.
    Table().erase(it);
    if (release) Release(s);
    return 1;
}

int KP_SetStimulator(const char* path, const char* formula, int64_t time, uint16_t kind) {
    Request rq;
    rq.time = time;
    // An unknown kind becomes Default, which Install then settles for each scalar.
    rq.kind = (kind == stimkind::Override || kind == stimkind::Deposit || kind == stimkind::Drive)
                  ? kind
                  : uint16_t(stimkind::Default);
    if (time < 0 || !path) return 0;
    if (!KP_LookupSignal(path)) {
        Print(fmt::format("Cannot find signal {}", path));
        return 0;
    }
    // Copied at once, because the last lookup is shared and another lookup would replace it.
    LastLookup l = KP_GetLastLookup();
    std::vector<std::string> formulas;
    if (!SplitFormulas(formula ? formula : "", l.type, formulas)) return 0;
    std::vector<TypeRef> types = ScalarTypes(l.type);
    if (formulas.size() != types.size()) return 0;
    std::vector<std::unique_ptr<wtools::CStimulus>> parsed(types.size());
    // All scalars are checked before any is touched, so a refused formula leaves the existing
    // stimulators in place.
    for (size_t k = 0; k < types.size(); ++k) {
        if (!CheckScalar(rq, formulas[k], types[k], &parsed[k])) {
            if (rq.report && types.size() > 1)
                Print(fmt::format("Array size is {}, but formula has length {}", types.size(), k));
            return 0;
        }
    }
    // A replaced stimulator hands over without the drivers' value between
    // when the new one has a value at once.
    for (size_t k = 0; k < types.size(); ++k) {
        std::string v;
        bool valueNow = false;
        if (parsed[k]) {
            valueNow = parsed[k]->GetValue(kpe::CurrentTime(), v);
        } else {
            wtools::CStimulus probe(1, 1);
            valueNow = probe.Create(formulas[k].c_str(), time) && probe.GetValue(kpe::CurrentTime(), v);
        }
        KP_DeleteScalarStimulator(l.firstScalar + uint32_t(k), !valueNow);
    }
    // A scalar that cannot be installed does not stop the others: the result is then 0, but those
    // that succeeded stay installed.
    int ok = 1;
    for (size_t k = 0; k < types.size(); ++k)
        ok &= Install(rq, uint32_t(l.object), l.firstScalar + uint32_t(k), types[k], formulas[k],
                      std::move(parsed[k]));
    kpe::AddFeatures(kpe::feature::Stimulators);
    if (rq.kind == stimkind::Deposit) kpe::AddFeatures(kpe::feature::Deposit);
    return ok;
}

int KP_DeleteStimulator(const char* path) {
    if (!path || !KP_LookupSignal(path)) return 0;
    LastLookup l = KP_GetLastLookup();
    int ok = 1;
    // Each scalar is tried even after one had no stimulator; the result is 1 only if all of them
    // had one.
    for (uint32_t k = 0, n = l.type.ScalarCount(); k < n; ++k) ok &= KP_DeleteScalarStimulator(l.firstScalar + k);
    return ok;
}

void KP_DeleteAllStimulators() {
    // The indexes are copied first, since each deletion erases from the map that would otherwise
    // be walked.
    std::vector<uint32_t> scalars;
    for (auto& [s, rec] : Table()) scalars.push_back(s);
    for (uint32_t s : scalars) KP_DeleteScalarStimulator(s);
}

// Like deleting them all, but without Release, so no driver's value is put back on a signal by
// that step. The table is cleared after the loop because erasing inside it would break the
// iteration.
void KP_ForgetStimulators() {
    KP_OMStimulator* m = Manager();
    for (auto& [s, rec] : Table()) {
        KP_Info& info = Info(s);
        info.flags &= ~uint32_t(kinfo::Stimulated);
        info.stimOrFollow = 0;
        kpe::KP_RemoveActiveStimulator(rec.element);
        kpe::KP_RestoreSignalAfterStimulator(s, rec.element);
        Unqueue(rec.element);
        if (m) m->ReleaseElement(rec.element);
    }
    Table().clear();
}

bool KP_GetCurrentScalarForcingValue(int64_t* value, bool& oneWord, int scalar) {
    if (scalar < 0 || uint32_t(scalar) >= kpe::BoundTables().Count(KP_ObjectTotal::Scalars)) return false;
    KP_Info& s = Info(uint32_t(scalar));
    // Set even when the scalar turns out to have no stimulator; *value is then left alone.
    oneWord = s.flags & kinfo::OneWord;
    auto it = Table().find(uint32_t(scalar));
    if (it == Table().end()) return false;
    const KP_Stimulator* e = it->second.element;
    // A queued value that is already due counts as current even if the engine has not yet taken it
    // over: at time 100, one queued for 100 is returned, one for 101 is not.
    if ((e->flags & kdrv::HasNext) && e->nextTime <= kpe::CurrentTime())
        *value = int64_t(uint64_t(e->nextLo) | (uint64_t(e->nextHi) << 32));
    else
        *value = int64_t(uint64_t(e->curLo) | (uint64_t(e->curHi) << 32));
    return true;
}

bool NextStimulusEvent(const KP_Stimulator* element, int64_t after, int64_t* time, uint64_t* value) {
    // The element must still be the one on record for its scalar, as a replacement may have taken
    // its place.
    auto it = Table().find(element->info);
    if (it == Table().end() || it->second.element != element) return false;
    Stimulator& rec = it->second;
    int64_t t = rec.stimulus->GetNextEventTime(after);
    // Only a strictly later event counts, which also turns away -1 for none. On false both outputs
    // stay untouched.
    if (t <= after) return false;
    *time = t;
    *value = ValueAt(rec, t);
    return true;
}

size_t StimulatorCount() { return Table().size(); }

}  // namespace kpc
