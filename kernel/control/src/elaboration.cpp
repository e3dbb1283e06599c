#include "kernel/control/elaboration.h"

#include <algorithm>
#include <cstring>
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
// (SignalSpanCount, SignalSpan), only the objects outside every instance go
// into that table, and a lookup reads the names of the instances of the
// region it is asked about alone.  The spans are asked of the elaboration
// one at a time and not kept: a netlist has a span for each cell, and a
// table of them would stay resident through the run for the few lookups
// made before it.  The first regions asked are found by reading every
// instance's region text once each (a run asks about a region or two);
// after a few, the regions get a table of their hashes.  Likewise a large
// instance (a flattened netlist's top holds every net) is read name by
// name, a block of names' texts at a time, for its first few lookups when
// the elaboration gives its names' texts together, and gets a table of its
// names' hashes after that (at once when it does not).
struct Elaboration::SignalNames {
    uint32_t generation = 0;
    uint32_t count = 0;
    std::vector<std::pair<uint64_t, int32_t>> byHash;  // equal hashes by index

    // The instances' spans that begin before `count`; a span ends at the
    // next one's first, the last at `count`.  Their region texts have
    // `between` for the separator.
    size_t spans = 0;
    char between = '/';

    // What the lookups made so far, under a lock of their own: two threads
    // may look up in one kept table at once.
    std::mutex lock;
    // The regions asked before the regions' table, as NormalRegion gives
    // them, each with its spans in order.
    std::vector<std::pair<std::string, std::vector<uint32_t>>> regionsRead;
    // Each span's region hash with its number, sorted (equal hashes by
    // number, so by index), once more regions than kReadRegions were asked.
    bool regionsHashed = false;
    std::vector<std::pair<uint64_t, uint32_t>> spanByRegion;
    // A large span's lookups read name by name so far, and the table of
    // its names' hashes after.
    struct SpanNames {
        uint32_t reads = 0;
        bool hashed = false;
        std::vector<std::pair<uint64_t, int32_t>> byHash;
    };
    std::unordered_map<uint32_t, SpanNames> spanNames;

    static constexpr uint64_t kStart = kCaseBlindHashStart;
    static constexpr uint64_t kPrime = kCaseBlindHashPrime;
    // Spans of at most this many objects are read name by name.
    static constexpr uint32_t kSmallSpan = 16;
    // Regions found by reading every span's region before the regions'
    // table is made, and lookups of a large span read name by name before
    // its names' table is made.
    static constexpr size_t kReadRegions = 8;
    static constexpr uint32_t kReadLookups = 8;
    // A large span's names' texts are asked this many at a time.
    static constexpr uint32_t kNameBlock = 256;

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
    static uint64_t NameHash(uint64_t h, std::string_view name) { return CaseBlindHash(h, name); }
    // Region and name: the region's hash, a byte no name holds (the pair
    // stays apart), the name.
    static uint64_t Hash(std::string_view region, std::string_view name) {
        const uint64_t r = RegionHash(region, Separator());
        return NameHash((r ^ 0xFFu) * kPrime, name);
    }
    // A region as RegionHash reads it: without its leading separators,
    // lower case, `between` read as the separator.
    static std::string NormalRegion(std::string_view region, char between) {
        const char sep = Separator();
        std::string out;
        out.reserve(region.size());
        bool leading = true;
        for (char c : region) {
            if (c == between) c = sep;
            if (leading && (c == '/' || c == '\\' || c == sep)) continue;
            leading = false;
            out += plat::ToLowerAscii(c);
        }
        return out;
    }
    // Whether a span's region text reads as `normal` (a NormalRegion).
    bool RegionReadsAs(const char* t, std::string_view normal) const {
        const char sep = Separator();
        if (!t) t = "";
        auto mapped = [this, sep](char c) { return c == between ? sep : c; };
        while (*t && (mapped(*t) == '/' || mapped(*t) == '\\' || mapped(*t) == sep)) ++t;
        // A region of another length (most spans' are) is told by one scan
        // bounded by the length asked, before any character is compared.
        if (strnlen(t, normal.size() + 1) != normal.size()) return false;
        for (char c : normal)
            if (plat::ToLowerAscii(mapped(*t++)) != c) return false;
        return true;
    }
    // Whether a name's text is `name`, case-blind.
    static bool SameText(const char* t, std::string_view name) {
        for (char c : name) {
            if (!*t || plat::ToLowerAscii(*t) != plat::ToLowerAscii(c)) return false;
            ++t;
        }
        return *t == 0;
    }
    // A span's first object and region text, as the elaboration gives them.
    static uint32_t First(Elaboration& e, size_t span) {
        uint32_t first = 0;
        const char* region = nullptr;
        e.SignalSpan(span, first, region);
        return first;
    }
    static const char* Region(Elaboration& e, size_t span) {
        uint32_t first = 0;
        const char* region = nullptr;
        return e.SignalSpan(span, first, region) && region ? region : "";
    }
    // Visits the names of the objects [first, end) of one span in order,
    // as f(object, text), until f answers false: their texts asked a block
    // at a time (a block the elaboration does not give is asked object by
    // object).
    template <class Visit>
    static void ForEachName(Elaboration& e, uint32_t first, uint32_t end, const Visit& f) {
        std::vector<const char*> texts;
        for (uint32_t at = first; at < end;) {
            const uint32_t to = end - at > kNameBlock ? at + kNameBlock : end;
            if (e.SignalNameTexts(at, to, texts) && texts.size() == to - at) {
                for (uint32_t i = at; i < to; ++i)
                    if (!f(i, texts[i - at] ? texts[i - at] : "")) return;
            } else {
                for (uint32_t i = at; i < to; ++i)
                    if (!f(i, e.Ident(i, objkind::Signal).c_str())) return;
            }
            at = to;
        }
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
        size_t spans = 0;
        char between = Separator();
        uint32_t loose = n;  // the objects before the first span
        if (SignalSpanCount(spans, between) && spans != 0) {
            loose = std::min(SignalNames::First(*this, 0), n);
            names->between = between;
            // The spans from the first that begins past the objects are
            // left out.
            while (spans > 0 && SignalNames::First(*this, spans - 1) >= n) --spans;
            names->spans = spans;
        }
        names->byHash.reserve(loose);
        for (uint32_t i = 0; i < loose; ++i)
            names->byHash.emplace_back(
                SignalNames::Hash(Path(i, objkind::Signal).value_or(std::string()), Ident(i, objkind::Signal)),
                int32_t(i));
        std::sort(names->byHash.begin(), names->byHash.end());
        signalNames_ = std::move(names);
    }
    const std::shared_ptr<SignalNames> kept = signalNames_;
    SignalNames& names = *kept;
    auto confirmed = [&](uint32_t i) {
        return plat::EqualNoCase(Ident(i, objkind::Signal), name) && SameRegion(Path(i, objkind::Signal), region);
    };
    const auto& byHash = names.byHash;
    const uint64_t h = SignalNames::Hash(region, name);
    for (auto it = std::lower_bound(byHash.begin(), byHash.end(), std::make_pair(h, int32_t(-1)));
         it != byHash.end() && it->first == h; ++it)
        if (confirmed(uint32_t(it->second))) return it->second;
    if (names.spans == 0) return -1;

    // The spans of the region, in order.
    std::vector<uint32_t> regionSpans;
    {
        std::lock_guard<std::mutex> hold(names.lock);
        if (!names.regionsHashed) {
            const std::string normal = SignalNames::NormalRegion(region, Separator());
            auto read = std::find_if(names.regionsRead.begin(), names.regionsRead.end(),
                                     [&normal](const auto& r) { return r.first == normal; });
            if (read != names.regionsRead.end()) {
                regionSpans = read->second;
            } else if (names.regionsRead.size() < SignalNames::kReadRegions) {
                for (uint32_t span = 0; span < names.spans; ++span)
                    if (names.RegionReadsAs(SignalNames::Region(*this, span), normal)) regionSpans.push_back(span);
                names.regionsRead.emplace_back(normal, regionSpans);
            } else {
                names.spanByRegion.reserve(names.spans);
                for (uint32_t span = 0; span < names.spans; ++span)
                    names.spanByRegion.emplace_back(
                        SignalNames::RegionHash(SignalNames::Region(*this, span), names.between), span);
                std::sort(names.spanByRegion.begin(), names.spanByRegion.end());
                names.regionsHashed = true;
                std::vector<std::pair<std::string, std::vector<uint32_t>>>().swap(names.regionsRead);
            }
        }
        if (names.regionsHashed) {
            const uint64_t rh = SignalNames::RegionHash(region, Separator());
            const auto& spans = names.spanByRegion;
            for (auto it = std::lower_bound(spans.begin(), spans.end(), std::make_pair(rh, uint32_t(0)));
                 it != spans.end() && it->first == rh; ++it)
                regionSpans.push_back(it->second);
        }
    }

    const uint64_t nh = SignalNames::NameHash(SignalNames::kStart, name);
    for (const uint32_t span : regionSpans) {
        const uint32_t first = SignalNames::First(*this, span);
        const uint32_t end = span + 1 < names.spans ? SignalNames::First(*this, span + 1) : n;
        if (end - first <= SignalNames::kSmallSpan) {
            for (uint32_t i = first; i < end; ++i)
                if (confirmed(i)) return int32_t(i);
            continue;
        }
        std::vector<int32_t> candidates;
        {
            std::lock_guard<std::mutex> hold(names.lock);
            auto [at, made] = names.spanNames.try_emplace(span);
            SignalNames::SpanNames& table = at->second;
            if (made) {
                // Whether the elaboration gives the span's names' texts:
                // asked of its first block.
                std::vector<const char*> texts;
                const uint32_t block = std::min(end - first, SignalNames::kNameBlock);
                if (!SignalNameTexts(first, first + block, texts) || texts.size() != block)
                    table.reads = SignalNames::kReadLookups;
            }
            if (!table.hashed && table.reads >= SignalNames::kReadLookups) {
                table.byHash.reserve(end - first);
                SignalNames::ForEachName(*this, first, end, [&table](uint32_t i, const char* text) {
                    table.byHash.emplace_back(SignalNames::NameHash(SignalNames::kStart, text), int32_t(i));
                    return true;
                });
                std::sort(table.byHash.begin(), table.byHash.end());
                table.hashed = true;
            }
            if (table.hashed) {
                for (auto e = std::lower_bound(table.byHash.begin(), table.byHash.end(), std::make_pair(nh, int32_t(-1)));
                     e != table.byHash.end() && e->first == nh; ++e)
                    candidates.push_back(e->second);
            } else {
                // The span's names in order: the first that reads as the
                // name and whose object confirms is the answer, and the
                // reading stops there (a design's top ports, the names a
                // run looks up most, come first in its span).
                ++table.reads;
                int32_t found = -1;
                SignalNames::ForEachName(*this, first, end, [&](uint32_t i, const char* text) {
                    if (!SignalNames::SameText(text, name) || !confirmed(i)) return true;
                    found = int32_t(i);
                    return false;
                });
                if (found >= 0) return found;
            }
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
