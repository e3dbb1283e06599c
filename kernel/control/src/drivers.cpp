// The drivers report and the fan-in listing, the direct kernel commands
// that ask for them, and the hooks through which the simulation cycle feeds
// co-simulated components.
#include "drivers.h"

#include <cstring>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "cosim.h"
#include "kernel/managers.h"
#include "journal/journal.h"
#include "kernel/control/elaboration.h"
#include "kernel/control/simulator.h"
#include "lookup.h"
#include "kernel/enginemessages.h"
#include "platform/text.h"
#include "state.h"
#include "tracecore/typeinfo.h"
#include "typetext.h"

namespace kpc {

namespace {
void Line(const std::string& text) { Q27log_PrintFormattedString(6, "", "", text.c_str()); }

// Formats a raw value through its type description. The two words are laid out low word first in
// an 8-byte buffer, which the formatter reads; a type without a description gives empty text.
std::string ValueText(const TypeRef& t, uint32_t lo, uint32_t hi) {
    std::optional<std::string> info = TypeInfoText(t);
    if (!info) return {};
    unsigned char bytes[8];
    std::memcpy(bytes, &lo, 4);
    std::memcpy(bytes + 4, &hi, 4);
    return tracecore::KTypeInfo(*info).GetValueString(bytes, 10, 0, -1);
}

// ", value at time" for each pending transaction of a driver-like record.
std::string Pending(const KP_Driver* d, const TypeRef& t) {
    std::string s;
    // The next fields count only while HasNext is set, so they must not be read without this test.
    if (!(d->flags & kdrv::HasNext)) return s;
    auto one = [&](int64_t time, uint32_t lo, uint32_t hi, uint32_t flags) {
        s += ", ";
        s += (flags & kNullTransaction) ? std::string(" NULL ") : ValueText(t, lo, hi);
        s += " at " + kpe::KP_FormatTimeExact(time);
    };
    // The earliest pending transaction is stored in the driver record itself; the following ones
    // form a chain that starts at nextLink and ends at a zero link. Both are printed by the same
    // lambda.
    one(d->nextTime, d->nextLo, d->nextHi, d->nextFlags);
    for (uint32_t w = d->nextLink; w; w = kpe::Ptr<KP_Transaction>(w)->link) {
        const KP_Transaction* x = kpe::Ptr<KP_Transaction>(w);
        one(x->time, x->valueLo, x->valueHi, x->flags);
    }
    return s;
}

// The result of an option search; present is set only when a non-empty value was found.
struct CommandOption {
    bool present = false;
    std::string value;
};

// The first occurrence of an option word outside quoted values (found
// without regard to case, also inside other words): an external simulator's
// command line in quotes may hold options of its own ("vvp -m module").
size_t FindOptionWord(const std::string& line, const std::string& option) {
    // Lowering ASCII letters keeps the length, so a position found in the copy is also valid in
    // the original line, where FindOption goes on reading.
    const std::string lower = plat::ToLowerAscii(line), key = plat::ToLowerAscii(option);
    bool quoted = false;
    for (size_t i = 0; i < lower.size(); ++i) {
        if (lower[i] == '"') {
            quoted = !quoted;  // a doubled quote toggles twice
            continue;
        }
        if (!quoted && lower.compare(i, key.size(), key) == 0) return i;
    }
    return std::string::npos;
}

// The option's value: after the blanks that follow its first occurrence; a
// quoted value runs to the next single quote, a doubled quote standing for
// one.
CommandOption FindOption(const std::string& line, const std::string& option) {
    // Reads the value from the original line, so its case is kept. The blanks are optional:
    // "-fdrivers" gives "drivers" just as "-f drivers" does. An unquoted value ends at the next
    // blank, tab or newline.
    CommandOption o;
    const std::string key = option;
    size_t at = FindOptionWord(line, option);
    if (at == std::string::npos) return o;
    size_t i = at + key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
    if (i < line.size() && line[i] == '"') {
        for (++i; i < line.size(); ++i) {
            if (line[i] == '"') {
                // Two quotes in a row yield one quote and reading goes on, so "run ""x"" y"
                // becomes run "x" y. A lone quote ends the value; if it is missing, the value runs
                // to the end of the line.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    o.value += '"';
                    ++i;
                    continue;
                }
                break;
            }
            o.value += line[i];
        }
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n') o.value += line[i++];
    }
    // An option with nothing after it, or with an empty quoted value, counts as absent, so callers
    // need to test only present.
    o.present = !o.value.empty();
    return o;
}

}  // namespace

bool KP_ScalarSuffix(uint32_t firstScalar, const TypeRef& type, uint32_t scalar, TypeRef* scalarType,
                     std::string& text) {
    uint32_t count = type.ScalarCount();
    // Rejects a scalar outside this object before anything is appended. KP_ReportDrivers relies on
    // this to check that the object and the scalar belong together.
    if (scalar < firstScalar || scalar >= firstScalar + count) return false;
    uint32_t off = scalar - firstScalar;
    if (type.Kind() == tkind::Array) {
        TypeRef e = type.Element();
        uint32_t per = e.ScalarCount();
        if (per == 0) return false;
        uint64_t position = off / per;
        uint32_t dims = type.Dimensions();
        std::vector<int64_t> idx(dims);
        // The element number is split from the last dimension to the first, the last varying
        // fastest. With firstScalar 100, one-scalar elements and the range 7 downto 0, scalar 102
        // has position 2 and index 7 - 2 = 5, so "(5)" is appended.
        for (uint32_t d = dims; d-- > 0;) {
            Bounds b = type.Index(d);
            int64_t len = b.Length();
            // A null range has length 0; its index is then taken as the left bound, which keeps
            // the division and remainder from using zero.
            int64_t k = len ? int64_t(position % uint64_t(len)) : 0;
            position = len ? position / uint64_t(len) : 0;
            idx[d] = b.ascending ? b.left + k : b.left - k;
        }
        text += '(';
        for (uint32_t d = 0; d < dims; ++d) text += (d ? "," : "") + std::to_string(idx[d]);
        text += ')';
        // The recursion starts at the first scalar of the chosen element: with 3 scalars per
        // element and offset 7, that is element 2 at offset 6, which leaves scalar 1 within it.
        return KP_ScalarSuffix(firstScalar + (off / per) * per, e, scalar, scalarType, text);
    }
    if (type.Kind() == tkind::Record) {
        uint32_t base = firstScalar;
        for (uint32_t f = 0, n = type.Fields(); f < n; ++f) {
            TypeRef ft = type.Field(f);
            uint32_t c = ft.ScalarCount();
            // The earlier fields have been ruled out, so scalar is at least base here and the
            // upper bound alone decides. A field without scalars is passed over.
            if (scalar < base + c) {
                text += "." + type.FieldName(f);
                return KP_ScalarSuffix(base, ft, scalar, scalarType, text);
            }
            base += c;
        }
        return false;
    }
    *scalarType = type;
    return true;
}

bool KP_ReportDrivers(int32_t object, uint32_t scalar) {
    if (object < 0) return false;
    const kpe::ModelTables& t = kpe::BoundTables();
    TypeRef objectType = SignalObjectType(uint32_t(object));
    std::string name = KP_SignalPath(uint32_t(object));
    TypeRef st;
    // Besides extending the name, this supplies the scalar's own type, with which the values in
    // the report are formatted.
    if (!KP_ScalarSuffix(SignalObjectFirstScalar(uint32_t(object)), objectType, scalar, &st, name)) return false;
    if (!TypeInfoText(st)) return false;
    const KP_Info& s = t.infos[scalar];
    uint32_t lo = t.curValues[s.valueIndex];
    // Only a value wider than one word has a second slot; for the others the high word is given as
    // 0.
    uint32_t hi = st.OneWord() ? 0 : t.curValues[s.valueIndex + 1];
    Line("Signal " + name + " = " + ValueText(st, lo, hi));
    if (s.flags & kinfo::Stimulated) {
        const KP_Stimulator* e = KP_OMStimulator::GiveElement(s.stimOrFollow);
        // The stimulator record names the signal it was set on. If that is another one, the report
        // ends with false, although the signal line has already been written.
        if (e->signal != uint32_t(object)) return false;
        // The stimulator is read through the driver layout by the value and pending-transaction
        // helpers, so the fields they use must stay at the same places in both records.
        const KP_Driver* d = reinterpret_cast<const KP_Driver*>(e);
        std::string l = " Stimulator ";
        // The first flag that is set decides the word, in the order override, deposit, drive.
        if (e->flags & kdrv::StimForcing)
            l += "override";
        else if (e->flags & kdrv::StimRefresh)
            l += "deposit";
        else if (e->flags & kdrv::StimDriving)
            l += "drive";
        bool valid;
        const uint32_t* v = kpe::KP_GetEffectiveDriverValue(d, &valid);
        l += " = " + ValueText(st, v[0], v[1]) + Pending(d, st);
        Line(l);
    }
    // A signal without drivers is a complete report, not a failure.
    if (!(s.flags & kinfo::HasDrivers)) return true;
    const uint32_t* list = t.DriverList(&s);
    uint32_t n = list[0] >> 16;
    for (uint32_t i = 1; i <= n; ++i) {
        const KP_Driver* d = t.drivers + list[i];
        // Owner -1 marks an entry that is left out of the report; -2 marks a port, named by its
        // signal, and the remaining owners are taken as process numbers.
        if (d->owner == -1) continue;
        std::string l;
        if (d->owner == -2)
            l = " Port " + KP_SignalPath(d->signal);
        else
            l = " Process " + KP_ProcessPath(uint32_t(d->owner));
        // The suffix is worked out against the driver's own signal, whose bounds may differ from
        // those of the reported one, so the same scalar can carry another index on this line. The
        // value is still formatted with the reported scalar's type.
        TypeRef dt;
        if (!KP_ScalarSuffix(SignalObjectFirstScalar(d->signal), SignalObjectType(d->signal), scalar, &dt, l))
            return false;
        l += "\t = ";
        l += kpe::KP_DriverIsNull(d) ? std::string(" NULL ") : ValueText(st, d->curLo, d->curHi);
        l += Pending(d, st);
        Line(l);
    }
    return true;
}

// Returns only the first scalar of what the path names, so a fan-in search on a vector follows the
// drivers of its first element. An unknown path is reported and gives -1.
int32_t KP_FindScalarByPath(const std::string& path) {
    if (!KP_LookupSignal(path)) {
        Line("Cannot find signal " + path);
        return -1;
    }
    return int32_t(KP_GetLastLookup().firstScalar);
}

bool KP_CollectFanIn(std::set<std::string>& set, const std::string& path, int depth) {
    int32_t s = KP_FindScalarByPath(path);
    Elaboration* e = CurrentElaboration();
    // An unknown signal, a missing elaboration or too great a depth ends this branch with true, so
    // the search goes on with the remaining ports.
    if (s < 0 || !e || depth > 10000) return true;
    const kpe::ModelTables& t = kpe::BoundTables();
    const KP_Info& in = t.infos[s];
    std::vector<std::string> regions;
    if (in.flags & kinfo::HasDrivers) {
        const uint32_t* list = t.DriverList(&in);
        for (uint32_t i = 1, n = list[0] & kDriverListLength; i <= n; ++i) {
            int32_t owner = t.drivers[list[i]].owner;
            // Only drivers owned by processes lead further back; ports and other negative owners
            // are skipped.
            if (owner < 0) continue;
            std::optional<std::string> r = e->Path(uint32_t(owner), objkind::Process);
            if (r) regions.push_back(*r);
        }
    }
    for (const std::string& region : regions) {
        for (const UnitItem& item : e->RegionPorts(region)) {
            // Nothing flows into a region through a pure output, so it is no part of the fan-in.
            // Ports of the other modes, inout included, are followed.
            if (plat::EqualNoCase(item.mode, "out")) continue;
            // Leading separators are removed so that a port is always spelled alike in the set,
            // which the duplicate test below depends on.
            std::string r = region;
            while (!r.empty() && (r.front() == Separator() || r.front() == '/' || r.front() == '\\')) r.erase(0, 1);
            std::string text = r + Separator() + item.name;
            // The name is inserted before the recursion and followed only if it was new. This ends
            // the search on feedback loops: a port that is reached again is already in the set.
            if (set.insert(text).second && !KP_CollectFanIn(set, text, depth + 1)) return false;
        }
    }
    return true;
}

bool KP_ListFanIn(const std::string& path) {
    // The set is ordered, so the ports come out sorted by name and once each. The starting path
    // itself appears only if the search arrives at it again.
    std::set<std::string> set;
    bool ok = KP_CollectFanIn(set, path, 0);
    for (const std::string& s : set) Line(s);
    return ok;
}

// Null pieces are left out of the text, so callers can pass nullptr for the parts they do not
// need; the warning and error variants work the same way.
void KP_ConnectionInfo(const char* a, const char* b) {
    Q27log_PrintFormattedString(6, "CONNECTION", "", fmt::format("{}{}", a ? a : "", b ? b : "").c_str());
}
void KP_ConnectionWarning(const char* a, const char* b) {
    Q27log_PrintFormattedString(2, "CONNECTION", "", fmt::format("{}{}", a ? a : "", b ? b : "").c_str());
}
void KP_ConnectionError(const char* a, const char* b, const char* c, const char* d) {
    Q27log_PrintFormattedString(1, "CONNECTION", "",
                                fmt::format("{}{}{}{}", a ? a : "", b ? b : "", c ? c : "", d ? d : "").c_str());
}

bool KP_DirectCommand(const std::string& line) {
    if (!(Status() & simstatus::Ready)) {
        KP_ConnectionWarning("Cannot invoke direct kernel access when simulator uninitialized", nullptr);
        return false;
    }
    CommandOption f = FindOption(line, "-f");
    if (!f.present) {
        KP_ConnectionError("Cannot find \"-f\" function name", nullptr, nullptr, nullptr);
        return false;
    }
    // Function names are compared exactly, whereas the option words are found without regard to
    // case.
    if (f.value == "connectExternalSimulator") {
        // This option takes no value; its presence outside quotes is enough. One inside the quoted
        // simulator command line belongs to that program and does not count.
        bool trace = FindOptionWord(line, "-m") != std::string::npos;
        CommandOption r = FindOption(line, "-r");
        if (!r.present) {
            KP_ConnectionError("Cannot find \"-r\" region path", nullptr, nullptr, nullptr);
            return false;
        }
        CommandOption s = FindOption(line, "-s");
        if (!s.present) {
            KP_ConnectionError("Cannot find \"-s\" external simulator command line", nullptr, nullptr, nullptr);
            return false;
        }
        SDFDATA request;
        // The request reuses the SDF structure: file carries the simulator's command line, region
        // the path, and quiet is the reverse of the trace option.
        request.selection = 1;
        request.quiet = trace ? 0 : 1;
        request.file = s.value.c_str();
        request.region = r.value.c_str();
        // An installed link (a test's) stands in for the process link.
        return control.cosim ? control.cosim->ConnectExternalSimulator(request) : ConnectExternalSimulator(request);
    }
    // Both functions need a signal path after "-n" and fail without a message if it is absent.
    // "drivers" reports the drivers of that signal, "alldrivers" lists the ports that feed it.
    if (f.value == "drivers" || f.value == "alldrivers") {
        CommandOption n = FindOption(line, "-n");
        if (!n.present) return false;
        if (f.value == "drivers") return BSimul::DisplayDrivers(n.value.c_str());
        return KP_ListFanIn(n.value);
    }
    KP_ConnectionError("Unknown function name ", f.value.c_str(), nullptr, nullptr);
    return false;
}

// Returns the previous link so that the caller can put it back later. With a null link,
// KP_DirectCommand connects through ConnectExternalSimulator.
CosimLink* SetCosimLink(CosimLink* link) {
    CosimLink* old = control.cosim;
    control.cosim = link;
    return old;
}

void CBS_QueueInputChange(const KP_Info* signal, const std::vector<CosimInput>& inputs) {
    uint32_t value = kpe::BoundTables().curValues[signal->valueIndex];
    for (const CosimInput& in : inputs) {
        // The pending flag keeps a component from being queued twice. If two of its inputs change,
        // it has one queue entry, but both values are encoded, since the encoding lies outside the
        // test.
        if (!in.component->pending) {
            in.component->pending = true;
            control.cosimPending.push_back(in.component);
        }
        in.component->EncodeInputValue(in.port, value);
    }
}

bool CBS_RunPendingComponents() {
    // Components are taken from the back, so the one queued last runs first, and those queued
    // while others run are handled before the loop ends.
    while (!control.cosimPending.empty()) {
        CosimComponent* c = control.cosimPending.back();
        control.cosimPending.pop_back();
        // Cleared before Simulate, so that an input change caused by the exchange can queue the
        // component again. If Simulate fails, the components not yet reached stay queued with
        // their flag set.
        c->pending = false;
        if (!c->Simulate()) return false;
    }
    return true;
}

void KP_LogCBSInvocation(const char* commandLine) {
    kpe::KP_WriteMessageWithTime(61, kpe::CurrentTime());
    Q27log_PrintFormattedString(7, "KERNEL", "", "CBS command line:");
    Q27log_PrintFormattedString(7, "KERNEL", "", commandLine ? commandLine : "");
}

}  // namespace kpc
