// Value Change Dump export.
#include "tracepad/vcd.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>

#include "platform/files.h"
#include "tracepad/doc.h"
#include "tracepad/provider.h"

namespace tpad {

using tracecore::KTypeInfo;

namespace {

struct Var {
    int signal = 0;
    std::string kind;  // "wire", "integer", "real"
    int width = 1;
    std::string reference;
    std::string range;  // " [3:0]" or empty
    std::vector<std::string> scope;
    std::string code;
    enum Form { kLogic, kVector, kInteger, kReal, kPosition } form = kLogic;
    int elementBytes = 1;
    const KTypeInfo* type = nullptr;     // the signal's type (scalar) or the element type
    std::vector<KSignalRecord*> leaves;  // vector elements in order
};

std::string Code(size_t n) {
    std::string s;
    do {
        s += char(33 + n % 94);
        n /= 94;
    } while (n);
    return s;
}

// A reference without blanks or brackets of its own.
std::string Reference(const std::string& name) {
    std::string r;
    for (char c : name) r += (c == ' ' || c == '\t' || c == '[' || c == ']' || c == '$') ? '_' : c;
    return r.empty() ? "_" : r;
}

char LogicChar(int code) {
    static const char map[] = "xx01zx01x";
    return code >= 0 && code < 9 ? map[code] : 'x';
}

std::string Binary(uint64_t v, int width, bool minimal) {
    std::string s;
    for (int i = width - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
    if (minimal) {
        size_t first = s.find('1');
        s = first == std::string::npos ? "0" : s.substr(first);
    }
    return s;
}

class Collector : public KEventsProvider {
public:
    Collector(KDoc& doc, const std::vector<Var>& vars) : KEventsProvider(&doc, 0), doc_(doc), vars_(vars) {
        for (size_t i = 0; i < vars.size(); ++i) {
            bySignal_[vars[i].signal] = i;
            AddSignal(vars[i].signal, 0);
        }
    }
    void OnStartValue(int id, const KValueBuffer& v, bool) override { Add(0, id, v); }
    bool OnEvent(int id, const KValueBuffer& v) override {
        Add(v.stamp.time, id, v);
        return true;
    }
    struct Change {
        int64_t time;
        size_t var;
        std::string text;
    };
    std::vector<Change> changes;

private:
    void Add(int64_t t, int id, const KValueBuffer& v) {
        auto it = bySignal_.find(id);
        if (it == bySignal_.end()) return;
        changes.push_back({t, it->second, Text(vars_[it->second], v)});
    }
    std::string Text(const Var& var, const KValueBuffer& v) const {
        const uint8_t* d = v.GetData();
        switch (var.form) {
        case Var::kLogic: return std::string(1, LogicChar(var.type ? var.type->ConvertToStdLogicValue(d) : d[0]));
        case Var::kVector: {
            std::string s = "b";
            for (size_t i = 0; i < var.leaves.size(); ++i) {
                if (v.IsComposite() && !v.IsElementSet(int(i))) {
                    s += 'x';
                    continue;
                }
                const uint8_t* e = v.IsComposite() ? d + v.ElementOffset(int(i)) : d + i * size_t(var.elementBytes);
                const KTypeInfo* t = doc_.Types().GetTypeInfo(var.leaves[i]->typeId);
                s += LogicChar(t ? t->ConvertToStdLogicValue(e) : 1);
            }
            return s;
        }
        case Var::kInteger: {
            if (var.width == 64) {
                int64_t x;
                std::memcpy(&x, d, 8);
                return "b" + Binary(uint64_t(x), 64, x >= 0);
            }
            int32_t x;
            std::memcpy(&x, d, 4);
            return "b" + Binary(uint32_t(x), 32, x >= 0);
        }
        case Var::kReal: {
            double x;
            std::memcpy(&x, d, 8);
            return fmt::format("r{:.17g}", x);
        }
        case Var::kPosition: {
            uint32_t x = 0;
            for (int i = var.elementBytes - 1; i >= 0; --i) x = (x << 8) | d[i];
            return "b" + Binary(x, 32, true);
        }
        }
        return "x";
    }
    KDoc& doc_;
    const std::vector<Var>& vars_;
    std::map<int, size_t> bySignal_;
};

std::vector<std::string> ScopeOf(const std::string& path, const std::string& fallback) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/') {
            if (!cur.empty()) parts.push_back(Reference(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (parts.empty()) parts.push_back(fallback);
    return parts;
}

void MakeVars(KDoc& doc, KSignalRecord* r, std::vector<Var>& vars, int depth) {
    if (depth > 64) return;
    const KTypeInfo* t = doc.Types().GetTypeInfo(r->typeId);
    Var v;
    v.signal = r->id;
    v.scope = ScopeOf(doc.GetSignalPath(r->id), "wave");
    if (r->HasElements() && t && t->GetKind() == KTypeInfo::Array && t->GetNbOfDimensions() == 1 &&
        t->IsInversionAllowed()) {
        bool allScalar = true;
        for (KSignalRecord* e : r->elements) allScalar = allScalar && !e->HasElements();
        if (allScalar) {
            int l = 0, rr = 0;
            KTypeInfo::EDirection dir;
            t->GetArrayDimensionRanges(0, &l, &rr, &dir);
            v.form = Var::kVector;
            v.kind = "wire";
            v.width = int(r->elements.size());
            v.leaves = r->elements;
            v.reference = Reference(r->name);
            v.range = fmt::format(" [{}:{}]", l, rr);
            vars.push_back(v);
            return;
        }
    }
    if (r->HasElements()) {
        for (KSignalRecord* e : r->elements) MakeVars(doc, e, vars, depth + 1);
        return;
    }
    if (!t) return;
    v.type = t;
    v.reference = Reference(r->name + r->suffix);
    switch (t->GetKind()) {
    case KTypeInfo::Enumeration:
        if (t->IsStdLogicConversionAllowed()) {
            v.form = Var::kLogic;
            v.kind = "wire";
        } else {
            v.form = Var::kPosition;
            v.kind = "integer";
            v.width = 32;
            v.elementBytes = t->GetScalarSize();
        }
        break;
    case KTypeInfo::Integer:
        v.form = Var::kInteger;
        v.kind = "integer";
        v.width = 32;
        break;
    case KTypeInfo::Real:
        v.form = Var::kReal;
        v.kind = "real";
        v.width = 64;
        break;
    case KTypeInfo::Time:
    case KTypeInfo::Physical:
        v.form = Var::kInteger;
        v.kind = "integer";
        v.width = 64;
        break;
    default: return;
    }
    vars.push_back(v);
}

}  // namespace

bool WriteVcd(KDoc& doc, std::ostream& out, std::string* error) {
    std::vector<int> tops;
    for (int id : doc.Rows())
        if (KSignalRecord* r = doc.GetSignal(id); r && r->parentId == 0) tops.push_back(id);
    if (tops.empty())
        for (auto& [id, r] : doc.Signals())
            if (r->parentId == 0) tops.push_back(id);
    std::vector<Var> vars;
    for (int id : tops) MakeVars(doc, doc.GetSignal(id), vars, 0);
    for (size_t i = 0; i < vars.size(); ++i) vars[i].code = Code(i);
    std::vector<Collector::Change> changes;
    try {
        Collector c(doc, vars);
        c.Run();
        changes = std::move(c.changes);
    } catch (const KFileException& e) {
        if (error) *error = e.what();
        return false;
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Collector::Change& a, const Collector::Change& b) { return a.time < b.time; });

    std::time_t now = std::time(nullptr);
    char date[64] = "";
    std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", std::gmtime(&now));
    out << "$date\n  " << date << "\n$end\n";
    out << "$version\n  tracepad wvdoc\n$end\n";
    out << "$timescale\n  1ps\n$end\n";
    // Variables grouped by scope, scopes opened and closed as paths change.
    std::vector<size_t> order(vars.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return vars[a].scope < vars[b].scope; });
    std::vector<std::string> open;
    for (size_t i : order) {
        const Var& v = vars[i];
        size_t common = 0;
        while (common < open.size() && common < v.scope.size() && open[common] == v.scope[common]) ++common;
        while (open.size() > common) {
            out << "$upscope $end\n";
            open.pop_back();
        }
        for (size_t k = common; k < v.scope.size(); ++k) {
            out << "$scope module " << v.scope[k] << " $end\n";
            open.push_back(v.scope[k]);
        }
        out << "$var " << v.kind << ' ' << v.width << ' ' << v.code << ' ' << v.reference << v.range << " $end\n";
    }
    while (!open.empty()) {
        out << "$upscope $end\n";
        open.pop_back();
    }
    out << "$enddefinitions $end\n";
    auto emit = [&](const Collector::Change& c) {
        const Var& v = vars[c.var];
        if (v.form == Var::kLogic)
            out << c.text << v.code << '\n';
        else
            out << c.text << ' ' << v.code << '\n';
    };
    out << "#0\n$dumpvars\n";
    std::vector<bool> started(vars.size(), false);
    size_t i = 0;
    std::vector<std::string> last(vars.size());
    for (; i < changes.size() && changes[i].time == 0; ++i) {
        started[changes[i].var] = true;
        last[changes[i].var] = changes[i].text;
    }
    for (size_t k = 0; k < vars.size(); ++k) {
        if (!started[k]) {
            const Var& v = vars[k];
            last[k] = v.form == Var::kLogic  ? "x"
                      : v.form == Var::kReal ? "r0"
                                             : "b" + std::string(size_t(v.width), 'x');
        }
        emit({0, k, last[k]});
    }
    out << "$end\n";
    int64_t current = 0;
    for (; i < changes.size(); ++i) {
        const auto& c = changes[i];
        if (c.text == last[c.var]) continue;
        if (c.time != current) {
            out << '#' << c.time << '\n';
            current = c.time;
        }
        last[c.var] = c.text;
        emit(c);
    }
    int64_t end = doc.GetEndTime();
    if (end > current) out << '#' << end << '\n';
    if (!out) {
        if (error) *error = "the VCD could not be written";
        return false;
    }
    return true;
}

bool ExportVcd(KDoc& doc, const std::string& path, std::string* error) {
    std::ostringstream text;
    if (!WriteVcd(doc, text, error)) return false;
    std::string why;
    if (!plat::WriteFileAtomic(path, text.str(), &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace tpad
