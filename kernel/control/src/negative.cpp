// Negative timing-constraint correction after SDF back-annotation.  VITAL
// models accept negative setup, hold, recovery and removal limits only when
// internal clock and signal delays (ticd_, tisd_) absorb them: for each
// instance that received a negative value the delays are computed from the
// limits and the limits and propagation delays shifted by them.  Generics
// are recognised by the prefixes of their names alone.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "journal/journal.h"
#include "kernel/control/elaboration.h"
#include "lookup.h"
#include "negative.h"
#include "platform/text.h"
#include "sdf.h"
#include "sdf_state.h"
#include "typerecords.h"

namespace kpc {

namespace {

bool Begins(const std::string& text, const std::string& p) {
    return text.size() >= p.size() && plat::EqualNoCase(std::string_view(text).substr(0, p.size()), p);
}
std::string Field(const std::string& name, int which) {
    size_t at = 0;
    for (int k = 0; k < which; ++k) {
        at = name.find('_', at);
        if (at == std::string::npos) return {};
        ++at;
    }
    return name.substr(at);
}
bool SetupLike(const std::string& n, const std::string& p) {
    return (Begins(n, "tsetup_") || Begins(n, "trecovery_")) && Begins(Field(n, 1), p);
}
bool HoldLike(const std::string& n, const std::string& p) {
    return (Begins(n, "thold_") || Begins(n, "tremoval_")) && Begins(Field(n, 1), p);
}
bool SetupRef(const std::string& n, const std::string& c) {
    return (Begins(n, "tsetup_") || Begins(n, "trecovery_")) && Begins(Field(n, 2), c);
}
bool HoldRef(const std::string& n, const std::string& c) {
    return (Begins(n, "thold_") || Begins(n, "tremoval_")) && Begins(Field(n, 2), c);
}
bool TpdFrom(const std::string& n, const std::string& p) { return Begins(n, "tpd_") && Begins(Field(n, 1), p); }

// The '_'-separated field k (0 the first) of a text.
std::string Part(const std::string& s, int k) {
    size_t start = 0;
    for (int i = 0; i < k; ++i) {
        start = s.find('_', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    const size_t end = s.find('_', start);
    return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

template <class F>
void Each(TimingGenerics& m, F&& f) {
    for (auto& [name, e] : m) f(e);
}

// The design's regions and the generics of each, gathered once for every
// instance of a correction: asking elaboration instance by instance walks
// every object of the design each time, and a netlist whose thousands of
// flip-flops all got a negative hold took hours.  Regions compare
// case-insensitively.
struct NegativeRegionIndex {
    std::unordered_set<std::string> regions;
    std::unordered_map<std::string, std::vector<uint32_t>> variables;

    static bool Cut(char c) { return c == '/' || c == '\\' || c == Separator(); }
    // The instance "" of a region's own cell asks for "top/u1/": a
    // separator at either end changes nothing.
    static std::string Key(std::string_view region) {
        while (!region.empty() && Cut(region.front())) region.remove_prefix(1);
        while (!region.empty() && Cut(region.back())) region.remove_suffix(1);
        return plat::ToLowerAscii(std::string(region));
    }
    explicit NegativeRegionIndex(Elaboration& e) {
        for (uint32_t i = 0, n = kpe::BoundTables().Count(KP_ObjectTotal::Processes); i < n; ++i)
            regions.insert(Key(e.Path(i, objkind::Process).value_or(std::string())));
        for (uint32_t i = 0, n = SignalObjectCount(); i < n; ++i)
            regions.insert(Key(e.Path(i, objkind::Signal).value_or(std::string())));
        for (uint32_t i = 0, n = VariableCount(); i < n; ++i)
            variables[Key(e.Path(i, objkind::Variable).value_or(std::string()))].push_back(i);
    }
    bool Exists(const std::string& region) const {
        const std::string k = Key(region);
        return k.empty() || regions.count(k) != 0;
    }
    const std::vector<uint32_t>& Variables(const std::string& region) const {
        static const std::vector<uint32_t> none;
        auto it = variables.find(Key(region));
        return it == variables.end() ? none : it->second;
    }
};

}  // namespace

int CorrectInstanceConstraints(TimingGenerics& m) {
    // 1. Clock delays absorb the most negative setup (recovery) limit.
    Each(m, [&](TimingGeneric& t) {
        if (!Begins(t.name, "ticd_")) return;
        const std::string c = Field(t.name, 1);
        int64_t low = 0;
        for (auto& [n, e] : m)
            if (SetupRef(n, c))
                for (int64_t i = 0; i < e.count; ++i) low = std::min(low, e.Get(i));
        t.Set(0, -low);
    });
    // 2. Signal delays absorb the most negative hold (removal) limit beyond
    // the clock's delay.
    Each(m, [&](TimingGeneric& t) {
        if (!Begins(t.name, "tisd_")) return;
        const std::string r = Field(t.name, 1), c = Field(t.name, 2);
        int64_t k = 0;
        for (auto& [n, e] : m)
            if (Begins(n, "ticd_") && plat::EqualNoCase(Field(n, 1), c)) {
                k = e.Get(0);
                break;
            }
        int64_t h = 0;
        for (auto& [n, e] : m)
            if (HoldLike(n, r))
                for (int64_t i = 0; i < e.count; ++i) h = std::min(h, e.Get(i));
        t.Set(0, h < k ? k - h : 0);
    });
    // 3. Biased propagation delays.
    for (auto& [n, t] : m) {
        if (!Begins(n, "tbpd_")) continue;
        const std::string x = n.substr(5);
        auto tpd = m.find("tpd_" + x);
        auto tisd = m.find("tisd_" + Part(x, 0) + "_" + Part(x, 2));
        if (tpd == m.end() || tisd == m.end()) return 0;
        const int64_t p = tpd->second.Get(0), s = tisd->second.Get(0);
        tpd->second.fixed = true;
        t.Set(0, p - s < 0 ? p - s : 0);
    }
    // 4. Propagation delays from a delayed clock.
    for (auto& [n, t] : m) {
        if (!Begins(n, "ticd_")) continue;
        const std::string c = Field(n, 1);
        const int64_t k = t.Get(0);
        for (auto& [o, e] : m)
            if (TpdFrom(o, c))
                for (int64_t i = 0; i < e.count; ++i) e.Set(i, std::max<int64_t>(0, e.Get(i) - k));
    }
    // 5. Propagation delays from a delayed signal.
    for (auto& [n, t] : m) {
        if (!Begins(n, "tisd_")) continue;
        const std::string r = Field(n, 1);
        const std::string d = r.substr(0, r.find('_'));
        const int64_t s = t.Get(0);
        for (auto& [o, e] : m)
            if (TpdFrom(o, d))
                for (int64_t i = 0; i < e.count; ++i) e.Set(i, std::max<int64_t>(0, e.Get(i) - s));
    }
    // 6. Limits against a delayed clock.
    for (auto& [n, t] : m) {
        if (!Begins(n, "ticd_")) continue;
        const std::string c = Field(n, 1);
        const int64_t k = t.Get(0);
        for (auto& [o, e] : m) {
            if (SetupRef(o, c))
                for (int64_t i = 0; i < e.count; ++i) e.Set(i, e.Get(i) + k);
            if (HoldRef(o, c))
                for (int64_t i = 0; i < e.count; ++i) e.Set(i, e.Get(i) - k);
        }
    }
    // 7. Limits of a delayed signal.
    for (auto& [n, t] : m) {
        if (!Begins(n, "tisd_")) continue;
        const std::string r = Field(n, 1);
        const int64_t s = t.Get(0);
        for (auto& [o, e] : m) {
            if (SetupLike(o, r))
                for (int64_t i = 0; i < e.count; ++i) e.Set(i, std::max<int64_t>(0, e.Get(i) - s));
            if (HoldLike(o, r))
                for (int64_t i = 0; i < e.count; ++i) e.Set(i, e.Get(i) + s);
        }
    }
    return 1;
}

bool CorrectNegativeConstraints() {
    SdfShared& s = SdfSharedState();
    Elaboration* e = CurrentElaboration();
    const std::vector<std::string> instances(s.negative.begin(), s.negative.end());
    s.negative.clear();
    if (!e) return instances.empty();
    const char sep = Separator();
    std::optional<NegativeRegionIndex> index;
    if (!instances.empty()) index.emplace(*e);
    for (const std::string& instance : instances) {
        const std::string path = s.prefix + instance;
        std::string region = path;
        for (char& c : region)
            if (c == s.divider) c = sep;
        if (!index->Exists(region)) return false;
        if (!index->Exists(region + sep + "signaldelay"))
            Q27log_PrintFormattedString(
                2, "SDF", "",
                fmt::format("There is no {} block in component {}{}", "SignalDelay", s.prefix, instance).c_str());
        TimingGenerics m;
        for (uint32_t v : index->Variables(region)) {
            if (e->ProcessId(v, objkind::Variable) >= 0) continue;
            const std::string name = e->Ident(v, objkind::Variable);
            if (name.empty() || m.count(name)) continue;
            const TypeRef type = VariableType(v);
            int64_t count = 0;
            if (type.Kind() == tkind::Time || type.Kind() == tkind::Physical)
                count = 1;
            else if (type.Kind() == tkind::Array &&
                     (type.Element().Kind() == tkind::Time || type.Element().Kind() == tkind::Physical))
                count = type.Elements();
            uint32_t* values = VariableStorageToWrite(v);
            if (!values || count == 0) continue;
            m[name] = TimingGeneric{name, values, count, false};
        }
        if (!CorrectInstanceConstraints(m)) return false;
    }
    return true;
}

}  // namespace kpc
