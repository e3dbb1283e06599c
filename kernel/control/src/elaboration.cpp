#include "kernel/control/elaboration.h"

#include <unordered_map>

#include "context.h"
#include "lookup.h"
#include "platform/text.h"
#include "runtime/stepping.h"
#include "types.h"
#include "state.h"

namespace kpc {

namespace {
// A region without its leading separators: as elaboration writes it
// ("/top/u1") and as a user writes it ("top/u1") it is the same.
std::string_view Unrooted(std::string_view v) {
    while (!v.empty() && (v.front() == '/' || v.front() == '\\' || v.front() == Separator())) v.remove_prefix(1);
    return v;
}

bool SameRegion(const std::optional<std::string>& stored, const std::string& asked) {
    return plat::EqualNoCase(Unrooted(stored.value_or(std::string())), Unrooted(asked));
}
}  // namespace

Elaboration* SetElaboration(Elaboration* e) {
    Elaboration* old = control.elaboration;
    control.elaboration = e;
    return old;
}

Elaboration* CurrentElaboration() { return control.elaboration; }

struct Elaboration::SignalNames {
    uint32_t generation = 0;
    uint32_t count = 0;
    std::unordered_map<std::string, int32_t> index;

    // Region (without its leading separators) and name, in lower case.
    static std::string Key(std::string_view region, std::string_view name) {
        std::string key = plat::ToLowerAscii(std::string(Unrooted(region)));
        key += '\0';
        key += plat::ToLowerAscii(std::string(name));
        return key;
    }
};

int32_t Elaboration::SignalIndex(const std::string& region, const std::string& name) {
    // Looked up once per signal object and kept: a walk of every object's
    // path for each name made tracing every signal of a large netlist take
    // time in the square of its size.
    const uint32_t n = SignalObjectCount(), generation = kpe::engine.tables.generation;
    if (!signalNames_ || signalNames_->generation != generation || signalNames_->count != n) {
        auto names = std::make_shared<SignalNames>();
        names->generation = generation;
        names->count = n;
        names->index.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            names->index.emplace(
                SignalNames::Key(Path(i, objkind::Signal).value_or(std::string()), Ident(i, objkind::Signal)),
                int32_t(i));
        signalNames_ = std::move(names);
    }
    auto it = signalNames_->index.find(SignalNames::Key(region, name));
    return it == signalNames_->index.end() ? -1 : it->second;
}

int32_t Elaboration::VariableIndex(const std::string& region, const std::string& name, bool* isFile) {
    // A table, as for signals: back-annotating every cell of a large
    // netlist looks up as many generics.
    const uint32_t n = VariableCount(), generation = kpe::engine.tables.generation;
    if (!variableNames_ || variableNames_->generation != generation || variableNames_->count != n) {
        auto names = std::make_shared<SignalNames>();
        names->generation = generation;
        names->count = n;
        names->index.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            if (ProcessId(i, objkind::Variable) < 0)
                names->index.emplace(SignalNames::Key(Path(i, objkind::Variable).value_or(std::string()),
                                                      Ident(i, objkind::Variable)),
                                     int32_t(i));
        variableNames_ = std::move(names);
    }
    auto it = variableNames_->index.find(SignalNames::Key(region, name));
    if (it != variableNames_->index.end()) return it->second;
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
    for (uint32_t i = 0, n = kpe::engine.tables.Count(KP_ObjectTotal::Processes); i < n; ++i)
        if (SameRegion(Path(i, objkind::Process), region)) return true;
    for (uint32_t i = 0, n = SignalObjectCount(); i < n; ++i)
        if (SameRegion(Path(i, objkind::Signal), region)) return true;
    return false;
}

std::vector<uint32_t> Elaboration::RegionProcesses(const std::string& region) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0, n = kpe::engine.tables.Count(KP_ObjectTotal::Processes); i < n; ++i)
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
