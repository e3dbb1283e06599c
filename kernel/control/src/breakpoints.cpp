/*
 * Keeps breakpoints on signals, and breakpoints on source lines limited to process instances, in
 * the shared control.breakpoints set. Setting a signal breakpoint enters its number under the
 * scalars of the signal; KP_MatchSignalBreakpoints finds it there and either stops the run or
 * leaves it pending until KP_EvaluateSignalBreakpoints compares the value. Matches stay readable
 * through BMatchedSignalBreakpointIterator until they are cleared. Instance breakpoints on one
 * line share a single breakpoint in the elaboration, and a filter then decides by the running
 * process. The last iterator gathers the processes that drive or wait on a signal.
 */
#include "breakpoints.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "convert.h"
#include "journal/journal.h"
#include "kernel/control/elaboration.h"
#include "kernel/control/inspect.h"
#include "kernel/control/simulator.h"
#include "lookup.h"
#include "platform/text.h"
#include "kernel/designqueries.h"
#include "results.h"
#include "state.h"
#include "values.h"

namespace kpc {

namespace {
BreakpointSet& Set() { return control.breakpoints; }

void Log(int level, const char* source, const std::string& text) {
    Q27log_PrintFormattedString(level, source, "", text.c_str());
}

// Reduces a condition to kind bits: 4 compares a value, 1 also accepts an assignment without a
// change, 2 asks for a change. Only the low three bits count, so 12 gives 4 and becomes kind 6, a
// value compare on changes, while 5 stays 5 and compares on unchanged assignments too.
int KindOf(int condition) {
    switch (condition & 7) {
    case 0: return 2;
    case 3: return 1;
    case 4: return 6;
    default: return condition & 7;
    }
}

// Null for a negative number, one beyond the table, or a slot emptied by clearing, so callers must
// test the result.
SignalBreakpoint* Get(int32_t number) {
    BreakpointSet& s = Set();
    return number >= 0 && size_t(number) < s.table.size() ? s.table[size_t(number)].get() : nullptr;
}

// A number must not be in the free list twice, or two later breakpoints would be given the same
// one.
void GiveBack(int32_t number) {
    auto& f = Set().freeNumbers;
    if (std::find(f.begin(), f.end(), uint16_t(number)) == f.end()) f.push_back(uint16_t(number));
}

// Ends the run after the current time step, with the matched bit.
void StopRunForMatch() {
    SetStatusBits(simstatus::SignalBreakpoint);
    kpe::SetStopTime(kpe::CurrentTime());
}
}  // namespace

// Returns the breakpoint's number, or -1 on failure. The number is taken before the arguments are
// checked, so each failing path has to give it back. The most recently freed number is reused
// first.
int KP_SetSignalBreakpoint(const char* path, int condition, const char* value) {
    BreakpointSet& s = Set();
    int kind = KindOf(condition);
    int32_t number;
    if (!s.freeNumbers.empty()) {
        number = s.freeNumbers.back();
        s.freeNumbers.pop_back();
    } else {
        number = s.nextUnused++;
    }
    auto bp = std::make_unique<SignalBreakpoint>();
    bp->number = number;
    bp->kind = uint32_t(kind);
    if (!path || !KP_LookupSignal(path)) {
        Log(1, "KERNEL", fmt::format("Cannot find signal {}", path ? path : ""));
        GiveBack(number);
        return -1;
    }
    bp->where = KP_GetLastLookup();
    if (kind & 4) {
        // The conversion only checks that the text fits the signal's type. The text itself is
        // stored, because the later comparison is between texts.
        if (!value || !ValueTextConverter().Convert(value, bp->where.type)) {
            GiveBack(number);
            return -1;
        }
        bp->value = value;
    } else if (kind != 1 && kind != 2) {
        GiveBack(number);
        return -1;
    }
    int ok = KP_ForEachScalarOfLastLookup([&](uint32_t scalar, const TypeRef&) {
        KP_Info& in = kpe::BoundTables().infos[scalar];
        in.flags |= kinfo::Breakpoints;
        // Kinds with bit 1 also match assignments that leave the value as it was, so the scalar's
        // drivers are marked KeepSame. Element 0 of the driver list holds the length, and the
        // entries start at 1.
        if (kind & 1) {
            const uint32_t* list = kpe::BoundTables().DriverList(&in);
            if (in.flags & kinfo::HasDrivers)
                for (uint32_t i = 1, n = list[0] & kDriverListLength; i <= n; ++i)
                    kpe::BoundTables().drivers[list[i]].flags |= kdrv::KeepSame;
        }
        s.scalars[scalar].push_back(number);
        return 1;
    });
    if (!ok) {
        Log(1, "KERNEL", fmt::format("Cannot find signal {}", path));
        GiveBack(number);
        return -1;
    }
    kpe::AddFeatures(kpe::feature::SignalBreakpoints);
    // The number is the index into the table, so a reused number lands in the slot that clearing
    // had emptied.
    if (size_t(number) >= s.table.size()) s.table.resize(size_t(number) + 1);
    s.table[size_t(number)] = std::move(bp);
    return number;
}

int KP_ClearSignalBreakpoint(int number) {
    BreakpointSet& s = Set();
    if (number < 0 || number >= s.nextUnused) return 0;
    if (std::find(s.freeNumbers.begin(), s.freeNumbers.end(), uint16_t(number)) != s.freeNumbers.end()) return 0;
    SignalBreakpoint* bp = Get(number);
    if (!bp) return 0;
    GiveBack(number);
    // The walk below works on the last lookup, which is global; the caller's own lookup is put
    // back afterwards.
    LastLookup saved = KP_GetLastLookup();
    KP_SetLastLookup(bp->where);
    int ok = KP_ForEachScalarOfLastLookup([&](uint32_t scalar, const TypeRef&) {
        auto it = s.scalars.find(scalar);
        if (it == s.scalars.end()) return 1;
        auto& v = it->second;
        v.erase(std::remove(v.begin(), v.end(), number), v.end());
        // Other breakpoints may watch the same scalar, so its flag and recorded cause go only with
        // the last number.
        if (v.empty()) {
            s.scalars.erase(it);
            KP_Info& in = kpe::BoundTables().infos[scalar];
            in.flags &= ~uint32_t(kinfo::Breakpoints);
            s.lastCause.erase(scalar);
        }
        return 1;
    });
    KP_SetLastLookup(saved);
    // The breakpoint is freed only now because the walk needed its where. Its number must also
    // leave matched and pending, or a new breakpoint reusing it would appear as already hit.
    s.table[size_t(number)].reset();
    s.matched.erase(number);
    s.pending.erase(number);
    return ok ? 1 : 0;
}

// Handles one assignment to one scalar. A call from a driver records its process and source; a
// later call for the same scalar that is not from a driver takes them over, but only at the same
// time and delta. For example, process 7 recorded at delta 3 is named by a call at delta 3, not by
// one at delta 4. Process numbers beyond the table become -1.
void KP_MatchSignalBreakpoints(uint32_t source, uint32_t scalar, int32_t process, bool changed, bool fromDriver) {
    BreakpointSet& s = Set();
    auto it = s.scalars.find(scalar);
    if (it == s.scalars.end()) return;
    const int64_t now = kpe::CurrentTime();
    const uint32_t delta = kpe::CurrentDelta();
    if (process >= int32_t(kpe::BoundTables().Count(KP_ObjectTotal::Processes))) process = -1;
    if (fromDriver) {
        s.lastCause[scalar] = {now, delta, process, source};
    } else if (auto c = s.lastCause.find(scalar);
               c != s.lastCause.end() && c->second.time == now && c->second.delta == delta) {
        process = c->second.process;
        source = c->second.source;
    }
    uint32_t mode = changed ? 2 : 1;
    for (int32_t n : it->second) {
        SignalBreakpoint* bp = Get(n);
        if (!bp) continue;
        // Without a change mode is 1, so kinds 1, 5 and 7 are accepted and kinds 2 and 6 are not.
        bool accepted =
            bp->kind == 1 || (bp->kind == 2 && mode == 2) || ((bp->kind & 4) && (mode == 2 || (bp->kind & 1)));
        if (!accepted) continue;
        bp->events[process] = source;
        // This call concerns one scalar, while the comparison needs the value of the whole signal,
        // so value kinds only become pending here and do not stop the run yet.
        if (bp->kind & 4) {
            s.pending.insert(n);
        } else {
            s.matched.insert(n);
            StopRunForMatch();
        }
    }
}

// Compares each pending signal's present value text with the wanted text, ignoring case. Pending
// is emptied whatever the outcome, so a breakpoint that missed is compared again only after
// another accepted assignment.
bool KP_EvaluateSignalBreakpoints() {
    BreakpointSet& s = Set();
    bool hit = false;
    for (int32_t n : s.pending) {
        SignalBreakpoint* bp = Get(n);
        if (!bp) continue;
        std::string now = SignalValueText(bp->where.firstScalar, bp->where.type);
        if (plat::EqualNoCase(now, bp->value)) {
            s.matched.insert(n);
            StopRunForMatch();
            hit = true;
        }
    }
    s.pending.clear();
    return hit;
}

void KP_ClearMatchedSignalBreakpointsOfRun() {
    BreakpointSet& s = Set();
    ClearStatusBits(simstatus::SignalBreakpoint);
    // The matched numbers lead to the breakpoints whose events are emptied, so matched itself must
    // be cleared after this loop.
    for (int32_t n : s.matched)
        if (SignalBreakpoint* bp = Get(n)) bp->events.clear();
    s.matched.clear();
    s.pending.clear();
    s.lastCause.clear();
}

void KP_DeleteBreakpointSet() { Set() = BreakpointSet{}; }

// ----- process-instance breakpoints -----

namespace {
enum class InstanceOp { Set, Clear, Toggle };

bool Armed(unsigned line, const char* file) {
    Elaboration* e = CurrentElaboration();
    return e && e->IsBreakpoint(line, file);
}

// Changes the entries of every process whose path the instance text is a prefix of, then brings
// the shared line breakpoint into step. Returns 1 if at least one entry changed; a null instance
// matches no process.
int InstanceCommand(InstanceOp op, const char* instance, unsigned line, const char* file) {
    Elaboration* e = CurrentElaboration();
    BreakpointSet& s = Set();
    std::string f = file ? file : "";
    // The probe: a line without code cannot take a breakpoint.
    bool wasArmed = Armed(line, file);
    if (!e || !e->ToggleBreakpoint(line, file)) {
        if (op != InstanceOp::Toggle) Log(2, "Kernel", "No code for this breakpoint");
        return 0;
    }
    // The second toggle undoes the probe, leaving the site as wasArmed recorded it.
    e->ToggleBreakpoint(line, file);
    int changed = 0;
    uint32_t n = kpe::BoundTables().Count(KP_ObjectTotal::Processes);
    for (uint32_t p = 0; p < n; ++p) {
        std::string path = KP_ProcessPath(p);
        if (!instance || !KP_IsPrefixOf(instance, path)) continue;
        auto& entries = s.instances[p];
        auto same = [&](const InstanceEntry& x) { return x.line == line && x.file == f; };
        auto it = std::find_if(entries.begin(), entries.end(), same);
        bool present = it != entries.end();
        // Toggle is decided for each process on its own: under one prefix, a process that has the
        // entry loses it while another gains it.
        if (op == InstanceOp::Set || (op == InstanceOp::Toggle && !present)) {
            entries.push_back({f, line});
            ++changed;
        } else if (present) {
            entries.erase(it);
            ++changed;
        }
        KP_Process& kp = kpe::BoundTables().processes[p];
        // Looking up instances[p] created a list even where nothing was added, so empty ones are
        // removed. Flag 0x40 is set exactly while the process has entries.
        if (entries.empty()) {
            s.instances.erase(p);
            kp.flags &= ~0x40u;
        } else {
            kp.flags |= 0x40u;
        }
    }
    // The site is armed while any instance entry or the host's breakpoint
    // wants it.
    bool wanted = false;
    // All processes are searched, not just those under the prefix, since one elsewhere may still
    // want the same line.
    for (auto& [p, entries] : s.instances)
        for (auto& x : entries) wanted |= x.line == line && x.file == f;
    auto key = std::make_pair(f, uint32_t(line));
    // Only a site armed here on behalf of instances enters instanceArmed. One the host had armed
    // already stays out, so removing the last entry does not disarm the host's breakpoint.
    if (wanted && !wasArmed) {
        e->ToggleBreakpoint(line, file);
        s.instanceArmed.insert(key);
    } else if (!wanted && s.instanceArmed.count(key)) {
        if (Armed(line, file)) e->ToggleBreakpoint(line, file);
        s.instanceArmed.erase(key);
    }
    if (changed) return 1;
    Log(2, "Kernel", op == InstanceOp::Clear ? "Breakpoint not cleared" : "Breakpoint not set");
    return 0;
}

uint32_t HookDecision(uint32_t decision) {
    const kpe::StatementSite site = kpe::RunningStatement();
    return InstanceBreakpointDecision(decision, kpe::RunningProcessIndex(), site.file, site.line);
}
}  // namespace

uint32_t InstanceBreakpointDecision(uint32_t decision, uint32_t process, const char* file, uint32_t line) {
    if (!decision) return 0;
    BreakpointSet& s = Set();
    std::string f = file ? file : "";
    if (!s.instanceArmed.count({f, line})) return decision;
    auto it = s.instances.find(process);
    if (it == s.instances.end()) return 0;
    for (auto& x : it->second)
        if (x.line == line && x.file == f) return decision;
    return 0;
}

int KP_SetProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file) {
    kpe::KP_SetBreakpointFilter(HookDecision);
    return InstanceCommand(InstanceOp::Set, instance, line, file);
}
int KP_ClearProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file) {
    return InstanceCommand(InstanceOp::Clear, instance, line, file);
}
int KP_ToggleProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file) {
    kpe::KP_SetBreakpointFilter(HookDecision);
    return InstanceCommand(InstanceOp::Toggle, instance, line, file);
}

// A site armed only on behalf of instances is not reported as the host's.
int KP_IsUserBreakpoint(unsigned line, const char* file) {
    if (Set().instanceArmed.count({file ? file : "", line})) return 0;
    return Armed(line, file) ? 1 : 0;
}

// With an instance entry on an armed line, the first call only hands the site to the host, the
// second switches it off and arms it again for the instance, and the third hands it over once
// more.
int KP_ToggleUserBreakpoint(unsigned line, const char* file) {
    Elaboration* e = CurrentElaboration();
    if (!e) return 0;
    BreakpointSet& s = Set();
    auto key = std::make_pair(std::string(file ? file : ""), uint32_t(line));
    // A site armed for instances becomes the host's own (it stays armed).
    if (s.instanceArmed.erase(key)) return 1;
    if (!e->ToggleBreakpoint(line, file)) return 0;
    // Turned off while instance breakpoints still want it: armed again for them.
    if (!Armed(line, file))
        for (auto& [p, entries] : s.instances)
            for (auto& x : entries)
                if (x.line == line && x.file == key.first && !Armed(line, file)) {
                    // Armed is asked again for each entry, because a second matching entry would
                    // otherwise toggle the site off again.
                    e->ToggleBreakpoint(line, file);
                    s.instanceArmed.insert(key);
                }
    return 1;
}

void KP_ClearAllUserBreakpoints() {
    kpe::KP_ClearAllBreakpoints();
    BreakpointSet& s = Set();
    s.instanceArmed.clear();
    Elaboration* e = CurrentElaboration();
    if (!e) return;
    for (auto& [p, entries] : s.instances)
        for (auto& x : entries)
            if (!Armed(x.line, x.file.c_str())) {
                // Instance entries outlive the clearing, so their sites are armed anew. Several
                // processes may name one site, hence the test before each toggle.
                e->ToggleBreakpoint(x.line, x.file.c_str());
                s.instanceArmed.insert({x.file, x.line});
            }
}

}  // namespace kpc

// ----- the iterators -----

BMatchedSignalBreakpointIterator::BMatchedSignalBreakpointIterator() {
    kpc::BreakpointSet& s = kpc::Set();
    for (int32_t n : s.matched) {
        kpc::SignalBreakpoint* bp = kpc::Get(n);
        if (!bp) continue;
        for (auto& [process, address] : bp->events) {
            BMatchedSignalBreakpointInfo i;
            i.number = n;
            const bool known = address != kpe::kNoSource && address != 0;
            i.line = known ? kpe::KP_FindSourceLineByAddress(address) : 0;
            const char* file = known ? kpe::KP_FindSourceFileByAddress(address) : nullptr;
            i.file = file ? file : "";
            i.process = process;
            i.processPath = process >= 0 ? kpc::KP_ProcessPath(uint32_t(process)) : std::string();
            items_.push_back(std::move(i));
        }
    }
}

// The result points to info_, which the next call overwrites; null marks the end.
const BMatchedSignalBreakpointInfo* BMatchedSignalBreakpointIterator::Next() {
    if (at_ >= items_.size()) return nullptr;
    info_ = items_[at_++];
    return &info_;
}

// Adds flag bits for each process tied to the scalar: 0x80 for owning a driver, 0x40 for a record
// in the wait ring, 0x20 for the static list. The bits are combined, so a process that drives and
// statically waits gets 0xA0.
void BSignalSensitiveProcessesIterator::AddStaticSensitivityList(int scalar, BSSPIElements* c) {
    const kpe::ModelTables& t = kpe::BoundTables();
    if (!c || scalar < 0 || uint32_t(scalar) >= t.Count(KP_ObjectTotal::Scalars)) return;
    const KP_Info& s = t.infos[scalar];
    if (s.flags & kinfo::HasDrivers) {
        const uint32_t* list = t.DriverList(&s);
        for (uint32_t i = 1, n = list[0] & kDriverListLength; i <= n; ++i) {
            int32_t owner = t.drivers[list[i]].owner;
            if (owner >= 0) c->flags[uint32_t(owner)] |= 0x80;
        }
    }
    // The ring is read only for scalars without a static list. The walk ends at the tail or at a
    // zero link, and the guard bounds it at 1 << 20 records should neither come.
    if (!(s.flags & kinfo::StaticSens) && (s.flags & kinfo::RingInUse) && s.ringHead) {
        uint32_t h = s.ringHead;
        for (int guard = 0; h && guard < 1 << 20; ++guard) {
            const KP_WaitOnSensRecord* r = kpe::SensRecord(h);
            c->flags[r->process] |= 0x40;
            if (h == s.ringTail) break;
            h = r->next;
        }
    }
    if (s.flags & kinfo::StaticSens) {
        const uint32_t* list = t.indexes + s.sensList;
        for (uint32_t i = 1; i <= list[0]; ++i) c->flags[list[i]] |= 0x20;
    }
}

// The scalars of the path share one set of elements, so a process found through several of them is
// listed once with its bits merged. A null path gives an empty list.
BSignalSensitiveProcessesIterator::BSignalSensitiveProcessesIterator(const char* path) {
    if (path)
        kpc::KP_ForEachScalarOfPath(
            [this](uint32_t scalar, const kpc::TypeRef&) {
                AddStaticSensitivityList(int(scalar), &elements_);
                return 1;
            },
            path);
}

const BProcessInfo* BSignalSensitiveProcessesIterator::Next() {
    if (handedOut_ >= elements_.flags.size()) return nullptr;
    // Each call steps again from the beginning to the count already handed out, and info_ is
    // reused for the result.
    auto at = std::next(elements_.flags.begin(), ptrdiff_t(handedOut_));
    info_.index = int32_t(at->first);
    info_.flags = at->second;
    info_.path = kpc::KP_ProcessPath(at->first);
    ++handedOut_;
    return &info_;
}
