#include "kernel/control/elaboration.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/enginecontrol.h"
#include "lookup.h"
#include "platform/text.h"
#include "typerecords.h"
#include "state.h"

namespace kpc {

namespace {
// A region without its leading separators: as elaboration writes it
// ("/top/u1") and as a user writes it ("top/u1") it is the same.
std::string_view WithoutLeadingSeparators(std::string_view v) {
    while (!v.empty() && (v.front() == '/' || v.front() == '\\' || v.front() == Separator())) v.remove_prefix(1);
    return v;
}

bool SameRegion(const std::optional<std::string>& stored, const std::string& asked) {
    return plat::EqualNoCase(WithoutLeadingSeparators(stored.value_or(std::string())), WithoutLeadingSeparators(asked));
}
}  // namespace

Elaboration* SetElaboration(Elaboration* e) {
    Elaboration* old = control.elaboration;
    control.elaboration = e;
    return old;
}

Elaboration* CurrentElaboration() { return control.elaboration; }

// Every signal object's (region, name) hash, sorted: a name is found by its
// hash and confirmed against the object's own path and name.  No copy of
// the names is kept: building a map of lower-cased keys took a sixth of a
// large netlist's elaboration for the few names a run looks up.
//
// Where the elaboration tells which instance holds which signal objects
// (SignalSpans), only the objects outside every instance go into that
// table; the instances are kept by the hash of their region, and a lookup
// reads the names of the instances of the region it is asked about alone.
// A large instance (a flattened netlist's top holds every net) gets a table
// of its names' hashes at its first lookup.  Asking every signal object's
// path and name for a run that traces one output took a seventh of a
// large netlist's elaboration.
struct Elaboration::SignalNames {
    uint32_t generation = 0;
    uint32_t count = 0;
    std::vector<std::pair<uint64_t, int32_t>> byHash;  // equal hashes by index

    // The instances' spans: the first object of each (a span ends at the
    // next one's first, the last at `count`), and each span's region hash
    // with its number, sorted (equal hashes by number, so by index).
    std::vector<uint32_t> spanFirst;
    std::vector<std::pair<uint64_t, uint32_t>> spanByRegion;
    // The names' hashes of a large span by its number, made at its first
    // lookup, under a lock of their own: two threads may look up in one
    // kept table at once.
    std::unordered_map<uint32_t, std::vector<std::pair<uint64_t, int32_t>>> spanNames;
    std::mutex spanNamesLock;

    static constexpr uint64_t kStart = 0xcbf29ce484222325u;
    static constexpr uint64_t kPrime = 0x100000001b3u;
    // Spans of at most this many objects are read name by name.
    static constexpr uint32_t kSmallSpan = 16;

    // Region (without its leading separators), case-blind (FNV-1a);
    // `between` stands for the separator.
    static uint64_t RegionHash(std::string_view region, char between) {
        const char sep = Separator();
        auto mapped = [between, sep](char c) { return c == between ? sep : c; };
        size_t k = 0;
        while (k < region.size() && (mapped(region[k]) == '/' || mapped(region[k]) == '\\' || mapped(region[k]) == sep))
            ++k;
        uint64_t h = kStart;
        for (; k < region.size(); ++k) h = (h ^ uint8_t(plat::ToLowerAscii(mapped(region[k])))) * kPrime;
        return h;
    }
    static uint64_t NameHash(uint64_t h, std::string_view name) {
        for (char c : name) h = (h ^ uint8_t(plat::ToLowerAscii(c))) * kPrime;
        return h;
    }
    // Region and name: the region's hash, a byte no name holds (the pair
    // stays apart), the name.
    static uint64_t Hash(std::string_view region, std::string_view name) {
        const uint64_t r = RegionHash(region, Separator());
        return NameHash((r ^ 0xFFu) * kPrime, name);
    }
};

int32_t Elaboration::SignalIndex(const std::string& region, const std::string& name) {
    // Looked up once per signal object and kept: a walk of every object's
    // path for each name made tracing every signal of a large netlist take
    // time in the square of its size.
    const uint32_t n = SignalObjectCount(), generation = kpe::BoundTables().generation;
    if (!signalNames_ || signalNames_->generation != generation || signalNames_->count != n) {
        auto names = std::make_shared<SignalNames>();
        names->generation = generation;
        names->count = n;
        std::vector<SignalSpan> spans;
        char between = Separator();
        uint32_t loose = n;  // the objects before the first span
        if (SignalSpans(spans, between) && !spans.empty()) {
            loose = std::min(spans.front().first, n);
            names->spanFirst.reserve(spans.size());
            names->spanByRegion.reserve(spans.size());
            for (const SignalSpan& s : spans) {
                if (s.first >= n) break;
                names->spanByRegion.emplace_back(SignalNames::RegionHash(s.region ? s.region : "", between),
                                                 uint32_t(names->spanFirst.size()));
                names->spanFirst.push_back(s.first);
            }
            std::sort(names->spanByRegion.begin(), names->spanByRegion.end());
        }
        names->byHash.reserve(loose);
        for (uint32_t i = 0; i < loose; ++i)
            names->byHash.emplace_back(
                SignalNames::Hash(Path(i, objkind::Signal).value_or(std::string()), Ident(i, objkind::Signal)),
                int32_t(i));
        std::sort(names->byHash.begin(), names->byHash.end());
        signalNames_ = std::move(names);
    }
    SignalNames& names = *signalNames_;
    auto confirmed = [&](uint32_t i) {
        return plat::EqualNoCase(Ident(i, objkind::Signal), name) && SameRegion(Path(i, objkind::Signal), region);
    };
    const auto& byHash = names.byHash;
    const uint64_t h = SignalNames::Hash(region, name);
    for (auto it = std::lower_bound(byHash.begin(), byHash.end(), std::make_pair(h, int32_t(-1)));
         it != byHash.end() && it->first == h; ++it)
        if (confirmed(uint32_t(it->second))) return it->second;

    const uint64_t rh = SignalNames::RegionHash(region, Separator());
    const uint64_t nh = SignalNames::NameHash(SignalNames::kStart, name);
    const auto& spans = names.spanByRegion;
    for (auto it = std::lower_bound(spans.begin(), spans.end(), std::make_pair(rh, uint32_t(0)));
         it != spans.end() && it->first == rh; ++it) {
        const uint32_t span = it->second;
        const uint32_t first = names.spanFirst[span];
        const uint32_t end = span + 1 < names.spanFirst.size() ? names.spanFirst[span + 1] : n;
        if (end - first <= SignalNames::kSmallSpan) {
            for (uint32_t i = first; i < end; ++i)
                if (confirmed(i)) return int32_t(i);
            continue;
        }
        std::vector<int32_t> candidates;
        {
            std::lock_guard<std::mutex> hold(names.spanNamesLock);
            auto [at, made] = names.spanNames.try_emplace(span);
            auto& table = at->second;
            if (made) {
                table.reserve(end - first);
                for (uint32_t i = first; i < end; ++i)
                    table.emplace_back(SignalNames::NameHash(SignalNames::kStart, Ident(i, objkind::Signal)),
                                       int32_t(i));
                std::sort(table.begin(), table.end());
            }
            for (auto e = std::lower_bound(table.begin(), table.end(), std::make_pair(nh, int32_t(-1)));
                 e != table.end() && e->first == nh; ++e)
                candidates.push_back(e->second);
        }
        for (int32_t i : candidates)
            if (confirmed(uint32_t(i))) return i;
    }
    return -1;
}

int32_t Elaboration::VariableIndex(const std::string& region, const std::string& name, bool* isFile) {
    // A table, as for signals: back-annotating every cell of a large
    // netlist looks up as many generics.
    const uint32_t n = VariableCount(), generation = kpe::BoundTables().generation;
    if (!variableNames_ || variableNames_->generation != generation || variableNames_->count != n) {
        auto names = std::make_shared<SignalNames>();
        names->generation = generation;
        names->count = n;
        names->byHash.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            if (ProcessId(i, objkind::Variable) < 0)
                names->byHash.emplace_back(SignalNames::Hash(Path(i, objkind::Variable).value_or(std::string()),
                                                             Ident(i, objkind::Variable)),
                                           int32_t(i));
        std::sort(names->byHash.begin(), names->byHash.end());
        variableNames_ = std::move(names);
    }
    const auto& byHash = variableNames_->byHash;
    const uint64_t h = SignalNames::Hash(region, name);
    for (auto it = std::lower_bound(byHash.begin(), byHash.end(), std::make_pair(h, int32_t(-1)));
         it != byHash.end() && it->first == h; ++it) {
        const auto i = uint32_t(it->second);
        if (plat::EqualNoCase(Ident(i, objkind::Variable), name) && SameRegion(Path(i, objkind::Variable), region))
            return it->second;
    }
    for (uint32_t i = 0, files = FileObjectCount(); i < files; ++i)
        if (ProcessId(i, objkind::File) < 0 && plat::EqualNoCase(Ident(i, objkind::File), name) &&
            SameRegion(Path(i, objkind::File), region)) {
            if (isFile) *isFile = true;
            return int32_t(i);
        }
    return -1;
}

std::vector<std::string> Elaboration::RegionsWithGeneric(const std::string& name, const std::string& unit) {
    std::vector<std::string> out;
    for (uint32_t i = 0, n = VariableCount(); i < n; ++i)
        if (ProcessId(i, objkind::Variable) < 0 && plat::EqualNoCase(Ident(i, objkind::Variable), name) &&
            plat::EqualNoCase(UnitName(i, objkind::Variable), unit))
            out.push_back(Path(i, objkind::Variable).value_or(std::string()));
    return out;
}

bool Elaboration::RegionExists(const std::string& region) {
    if (region.empty()) return true;
    for (uint32_t i = 0, n = kpe::BoundTables().Count(KP_ObjectTotal::Processes); i < n; ++i)
        if (SameRegion(Path(i, objkind::Process), region)) return true;
    for (uint32_t i = 0, n = SignalObjectCount(); i < n; ++i)
        if (SameRegion(Path(i, objkind::Signal), region)) return true;
    return false;
}

std::vector<uint32_t> Elaboration::RegionProcesses(const std::string& region) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0, n = kpe::BoundTables().Count(KP_ObjectTotal::Processes); i < n; ++i)
        if (SameRegion(Path(i, objkind::Process), region)) out.push_back(i);
    return out;
}

std::vector<uint32_t> Elaboration::RegionVariables(const std::string& region, bool files) {
    std::vector<uint32_t> out;
    int32_t kind = files ? objkind::File : objkind::Variable;
    uint32_t n = files ? FileObjectCount() : VariableCount();
    for (uint32_t i = 0; i < n; ++i)
        if (SameRegion(Path(i, kind), region)) out.push_back(i);
    return out;
}

int Elaboration::IsBreakpoint(uint32_t line, const char* file) { return kpe::KP_IsBreakpoint(line, file); }
int Elaboration::ToggleBreakpoint(uint32_t line, const char* file) { return kpe::KP_ToggleBreakpoint(line, file); }

}  // namespace kpc
