#include "kernel/control/elaboration.h"

#include <algorithm>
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
struct Elaboration::SignalNames {
    uint32_t generation = 0;
    uint32_t count = 0;
    std::vector<std::pair<uint64_t, int32_t>> byHash;  // equal hashes by index

    // Region (without its leading separators) and name, case-blind (FNV-1a).
    static uint64_t Hash(std::string_view region, std::string_view name) {
        uint64_t h = 0xcbf29ce484222325u;
        auto add = [&h](std::string_view v) {
            for (char c : v) h = (h ^ uint8_t(plat::ToLowerAscii(c))) * 0x100000001b3u;
        };
        add(WithoutLeadingSeparators(region));
        h = (h ^ 0xFFu) * 0x100000001b3u;  // no byte of a name: the pair stays apart
        add(name);
        return h;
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
        names->byHash.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            names->byHash.emplace_back(
                SignalNames::Hash(Path(i, objkind::Signal).value_or(std::string()), Ident(i, objkind::Signal)),
                int32_t(i));
        std::sort(names->byHash.begin(), names->byHash.end());
        signalNames_ = std::move(names);
    }
    const auto& byHash = signalNames_->byHash;
    const uint64_t h = SignalNames::Hash(region, name);
    for (auto it = std::lower_bound(byHash.begin(), byHash.end(), std::make_pair(h, int32_t(-1)));
         it != byHash.end() && it->first == h; ++it) {
        const auto i = uint32_t(it->second);
        if (plat::EqualNoCase(Ident(i, objkind::Signal), name) && SameRegion(Path(i, objkind::Signal), region))
            return it->second;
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
