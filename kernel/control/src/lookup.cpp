#include "lookup.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "kernel/enginecontrol.h"
#include "kernel/control/elaboration.h"
#include "platform/heap.h"
#include "platform/text.h"
#include "platform/zeropages.h"
#include "state.h"

namespace kpc {

namespace {

std::string_view UpToBlank(std::string_view t) {
    size_t b = t.find(' ');
    return b == std::string_view::npos ? t : t.substr(0, b);
}

std::string_view DropLeadingBlanks(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    return t;
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string StripLeadingSeparator(std::string s) {
    if (!s.empty() && (s[0] == control.lookup.separator || s[0] == '/' || s[0] == '\\')) s.erase(0, 1);
    return s;
}

std::string FullPath(uint32_t index, int32_t kind) {
    Elaboration* e = CurrentElaboration();
    if (!e) return {};
    std::string name = e->Ident(index, kind);
    std::optional<std::string> region = e->Path(index, kind);
    if (!region) return name;
    std::string r = StripLeadingSeparator(*region);
    if (r.empty()) return name;
    return r + control.lookup.separator + name;
}

// Index lists and field names over a type.  `unitOf` gives the size of
// one element of a type in the unit of the offsets (scalars for signals,
// bytes for variables).
struct Selector {
    uint32_t (*unitOf)(const TypeRef&);

    int64_t Element(const TypeRef& a, std::string_view t, TypeRef* sel) const {
        t = UpToBlank(t);
        *sel = a;
        if (t.empty()) return 0;
        if (t.front() != '(') return -1;
        int64_t position = 0;
        for (uint32_t d = 0, n = a.Dimensions(); d < n; ++d) {
            if (!KP_AtIndexStart(t)) return -1;
            std::string digits(t.substr(1));
            int64_t i = std::atol(digits.c_str());
            std::string_view consumed = KP_TakeIndexText(t);
            t.remove_prefix(consumed.size());
            Bounds b = a.Index(d);
            int64_t off = b.Offset(i);
            if (off < 0) return -1;
            position = position * b.Length() + off;
        }
        t = KP_SkipClosingParen(t);
        TypeRef e = a.Element();
        *sel = e;
        int64_t base = position * unitOf(e);
        if (e.Kind() == tkind::Array) {
            int64_t inner = t.empty() ? 0 : Element(e, t, sel);
            return inner < 0 ? -1 : base + inner;
        }
        if (e.Kind() == tkind::Record) {
            int64_t inner = t.empty() ? 0 : Field(e, t, sel);
            return inner < 0 ? -1 : base + inner;
        }
        return base;
    }

    int64_t Field(const TypeRef& r, std::string_view t, TypeRef* sel) const {
        t = UpToBlank(t);
        *sel = r;
        if (t.empty()) return 0;
        if (t.front() != '.') return -1;
        t.remove_prefix(1);
        size_t n = 0;
        while (n < t.size() && IsIdentChar(t[n])) ++n;
        std::string_view name = t.substr(0, n);
        t.remove_prefix(n);
        int64_t offset = 0;
        for (uint32_t f = 0, k = r.Fields(); f < k; ++f) {
            TypeRef ft = r.Field(f);
            if (plat::EqualNoCase(r.FieldName(f), name)) {
                *sel = ft;
                if (ft.Kind() == tkind::Array && !t.empty()) {
                    int64_t inner = Element(ft, t, sel);
                    return inner < 0 ? -1 : offset + inner;
                }
                if (ft.Kind() == tkind::Record && !t.empty()) {
                    int64_t inner = Field(ft, t, sel);
                    return inner < 0 ? -1 : offset + inner;
                }
                return offset;
            }
            offset += unitOf(ft);
        }
        return -1;
    }

    int64_t Select(const TypeRef& type, std::string_view t, TypeRef* sel) const {
        t = DropLeadingBlanks(t);
        *sel = type;
        if (t.empty()) return 0;
        if (type.Kind() == tkind::Array) return Element(type, t, sel);
        if (type.Kind() == tkind::Record) return Field(type, t, sel);
        return 0;
    }
};

uint32_t ScalarsOf(const TypeRef& t) { return t.ScalarCount(); }
uint32_t BytesOf(const TypeRef& t) { return 4 * t.ValueWords(); }

const Selector kSignalSelector{ScalarsOf};
const Selector kVariableSelector{BytesOf};

}  // namespace

char Separator() { return control.lookup.separator; }

uint64_t CaseBlindHash(uint64_t h, std::string_view text) {
    for (char c : text) h = (h ^ uint8_t(plat::ToLowerAscii(c))) * kCaseBlindHashPrime;
    return h;
}
void SetSeparator(char c) { control.lookup.separator = c ? c : '/'; }

namespace {
// KP_SplitPath's reading as views into the path: the region (absent: no
// region) and the name.
struct SplitView {
    bool hasRegion = false;
    std::string_view region, name;
};

SplitView SplitPathView(std::string_view path, char sep = control.lookup.separator) {
    SplitView s;
    s.name = path;
    if (path.empty()) return s;
    if (path.back() == '\\') {
        if (path.size() < 3) return s;
        // Back from the character before the closing backslash to the
        // opening one, over doubled backslashes.
        int64_t i = int64_t(path.size()) - 2;
        while (i >= 0) {
            if (path[size_t(i)] == '\\') {
                if (i > 0 && path[size_t(i - 1)] == '\\') {
                    i -= 2;
                    continue;
                }
                break;
            }
            --i;
        }
        if (i <= 0 || path[size_t(i - 1)] != sep) return s;
        s.hasRegion = true;
        s.region = path.substr(0, size_t(i - 1));
        s.name = path.substr(size_t(i));
        return s;
    }
    size_t at = path.rfind(sep);
    if (at == std::string_view::npos) return s;
    s.hasRegion = true;
    s.region = path.substr(0, at);
    s.name = path.substr(at + 1);
    return s;
}

// Where KP_SplitSelectors finds the selectors of a path; npos: none.
size_t SelectorsAt(std::string_view path) {
    if (!path.empty() && path.back() == '\\') return std::string_view::npos;
    // From the last backslash (or the start) to the first "(" or ".".
    size_t k = path.size();
    while (k > 0 && path[k - 1] != '\\') --k;
    const size_t start = k > 0 ? k - 1 : 0;
    for (k = start; k < path.size(); ++k)
        if (path[k] == '(' || path[k] == '.') return k;
    return std::string_view::npos;
}
}  // namespace

SplitName KP_SplitPath(std::string_view path) {
    SplitView v = SplitPathView(path);
    SplitName s;
    if (v.hasRegion) s.region = std::string(v.region);
    s.name = v.name;
    return s;
}

void KP_SplitSelectors(std::string_view path, std::string& base, std::string& selectors) {
    size_t at = SelectorsAt(path);
    if (at == std::string_view::npos) {
        base = path;
        selectors.clear();
        return;
    }
    base = path.substr(0, at);
    selectors = path.substr(at);
}

int32_t KP_FindSignalIndex(std::string_view path) {
    Elaboration* e = CurrentElaboration();
    if (!e) return -1;
    SplitName s = KP_SplitPath(path);
    return e->SignalIndex(s.region.value_or(std::string()), s.name);
}

int32_t KP_FindProcessVariable(std::string_view path, bool* isFile) {
    Elaboration* e = CurrentElaboration();
    size_t last = path.rfind(control.lookup.separator);
    if (!e || last == std::string_view::npos) return -1;
    std::string_view variable = path.substr(last + 1);
    std::string_view head = path.substr(0, last);
    size_t second = head.rfind(control.lookup.separator);
    std::string region = second == std::string_view::npos ? std::string() : std::string(head.substr(0, second));
    std::string_view process = second == std::string_view::npos ? head : head.substr(second + 1);
    if (process.empty() || !e->RegionExists(region)) return -1;
    std::vector<uint32_t> procs = e->RegionProcesses(region);
    auto owner = [&](uint32_t v, int32_t kind) {
        int32_t id = e->ProcessId(v, kind);
        if (id < 0 || procs.empty() || uint32_t(id) >= procs.size()) return std::string();
        return e->Ident(procs[0] + uint32_t(id), objkind::Process);
    };
    for (uint32_t v : e->RegionVariables(region, false))
        if (plat::EqualNoCase(e->Ident(v, objkind::Variable), variable) &&
            plat::EqualNoCase(owner(v, objkind::Variable), process))
            return int32_t(v);
    if (isFile) {
        for (uint32_t v : e->RegionVariables(region, true))
            if (plat::EqualNoCase(e->Ident(v, objkind::File), variable) &&
                plat::EqualNoCase(owner(v, objkind::File), process)) {
                *isFile = true;
                return int32_t(v);
            }
    }
    return -1;
}

int32_t KP_FindVariableIndex(std::string_view path, bool* isFile) {
    Elaboration* e = CurrentElaboration();
    if (!e) return -1;
    if (isFile) *isFile = false;
    size_t at = path.rfind(control.lookup.separator);
    std::string region = at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
    std::string name(at == std::string_view::npos ? path : path.substr(at + 1));
    bool file = false;
    int32_t v = e->VariableIndex(region, name, &file);
    if (v >= 0) {
        if (isFile) *isFile = file;
        return v;
    }
    if (e->RegionExists(region)) return -1;
    return KP_FindProcessVariable(path, isFile);
}

int32_t KP_FindProcessIndex(std::string_view path) {
    Elaboration* e = CurrentElaboration();
    if (!e) return -1;
    size_t at = path.rfind(control.lookup.separator);
    std::string region = at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
    std::string_view name = at == std::string_view::npos ? path : path.substr(at + 1);
    if (!e->RegionExists(region)) return -1;
    for (uint32_t p : e->RegionProcesses(region))
        if (plat::EqualNoCase(e->Ident(p, objkind::Process), name)) return int32_t(p);
    return -1;
}

int32_t KP_LookupObjectIndex(std::string_view path, uint32_t flags, bool* isFile) {
    if (flags & 1) return KP_FindSignalIndex(path);
    if (flags & 2) return KP_FindVariableIndex(path, isFile);
    return -1;
}

std::string KP_SignalPath(uint32_t object) { return FullPath(object, objkind::Signal); }

namespace {
// The key of paths equal but for case and leading separators: a polynomial
// hash over the lower-case text less its leading separators, so that the
// key of a region and separator carries over to the key of each of its
// paths by one multiplication and one addition, with the name's own key
// worked out once for every object the name ends.
constexpr uint64_t kPathKeyFactor = 0x100000001b3u;

// The lower-case byte of each byte (ToLowerAscii), by a load.
struct LowerBytes {
    uint8_t of[256];
    constexpr LowerBytes() : of() {
        for (int b = 0; b < 256; ++b) of[b] = uint8_t(plat::ToLowerAscii(char(b)));
    }
};
constexpr LowerBytes kLowerBytes;

uint64_t PathKeyOf(uint64_t h, std::string_view text) {
    constexpr uint64_t f1 = kPathKeyFactor, f2 = f1 * f1, f3 = f2 * f1, f4 = f2 * f2;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = p + text.size();
    // Four characters a step: their terms are independent of each other.
    for (; end - p >= 4; p += 4)
        h = h * f4 + kLowerBytes.of[p[0]] * f3 + kLowerBytes.of[p[1]] * f2 + kLowerBytes.of[p[2]] * f1 +
            kLowerBytes.of[p[3]];
    for (; p < end; ++p) h = h * f1 + kLowerBytes.of[*p];
    return h;
}

// kPathKeyFactor to the power of a name's length.
struct PathKeyPowers {
    static constexpr size_t kTabled = 256;
    uint64_t tabled[kTabled];
    PathKeyPowers() {
        uint64_t f = 1;
        for (uint64_t& t : tabled) {
            t = f;
            f *= kPathKeyFactor;
        }
    }
    uint64_t operator()(size_t length) const {
        if (length < kTabled) return tabled[length];
        uint64_t f = tabled[kTabled - 1];
        for (size_t k = kTabled - 1; k < length; ++k) f *= kPathKeyFactor;
        return f;
    }
};

// What a region adds to the paths of its objects, worked out once for all
// of them.
struct RegionFacts {
    // The lookup's selector scan (SelectorsAt) of a path whose name holds
    // no backslash starts in the region: at its last backslash, or at its
    // start.  Whether "(" or "." lies between there and the name.
    bool opens = false;
    // The path key carried over the region (less its leading separators)
    // and the separator; none when those are all separators, which the
    // name's own leading ones then continue.
    bool keyed = false;
    uint64_t key = 0;
};

bool LeadingSeparator(char c, char sep) { return c == '/' || c == '\\' || c == sep; }

// Whether a text holds "(" or ".", where the lookup's selectors begin.
bool HoldsSelectorStart(std::string_view text) {
    for (char c : text)
        if (c == '(' || c == '.') return true;
    return false;
}

RegionFacts FactsOfRegion(std::string_view region, char sep) {
    RegionFacts f;
    if (region.empty()) return f;
    if (sep != '\\') {
        const size_t b = region.rfind('\\');
        const std::string_view tail = region.substr(b == std::string_view::npos ? 0 : b);
        f.opens = sep == '(' || sep == '.' || HoldsSelectorStart(tail);
    }
    size_t lead = 0;
    while (lead < region.size() && LeadingSeparator(region[lead], sep)) ++lead;
    if (lead < region.size()) {
        f.keyed = true;
        f.key = PathKeyOf(PathKeyOf(0, region.substr(lead)), std::string_view(&sep, 1));
    }
    return f;
}

// Appends a span's region as the paths show it (FullPath): the
// elaboration's separator `between` written as `sep`, less one leading
// separator.
void AppendSpanRegion(std::string& regions, const char* text, char between, char sep) {
    if (!text || !*text) return;
    const char lead = text[0] == between ? sep : text[0];
    if (lead == sep || lead == '/' || lead == '\\') ++text;
    const size_t at = regions.size();
    regions.append(text);
    if (between == sep) return;
    // A region holds a few separators in tens of characters: found by memchr.
    char* p = regions.data() + at;
    char* const end = regions.data() + regions.size();
    while ((p = static_cast<char*>(std::memchr(p, between, size_t(end - p)))) != nullptr) *p++ = sep;
}
}  // namespace

void KP_SignalPathSpans(SignalPathSpans& s) {
    s = SignalPathSpans();
    s.sep = control.lookup.separator;
    s.between = s.sep;
    s.elaboration = CurrentElaboration();
    s.count = SignalObjectCount();
    if (!s.elaboration) return;
    // Where the elaboration tells which instance holds which objects, each
    // instance's region is made once instead of asked of every object.
    if (!s.elaboration->SignalSpans(s.spans, s.between) || s.spans.region.size() != s.spans.size()) s.spans = {};
    // An object is in a span from the first span's first object on.
    s.whole = s.count == 0 || (s.spans.size() != 0 && s.spans.first[0] == 0);
    for (const char* region : s.spans.region) s.regionBytes += region ? std::strlen(region) : 0;
}

namespace {
// The sources of the spans `s` into `out`.  An object outside every span, or in a span
// whose names the elaboration does not give together, is asked of the
// elaboration alone (its path, its name) where `askEach` allows it; false
// where it does not.
bool SourcesOfSpans(const SignalPathSpans& s, bool askEach, SignalPathSources& out) {
    // The room `out` already has is kept.
    out.runs.clear();
    out.regions.clear();
    out.names.clear();
    out.asked.clear();
    const char sep = s.sep;
    out.sep = sep;
    Elaboration* e = s.elaboration;
    const uint32_t n = s.count;
    out.count = n;
    if (!e) {
        out.runs.push_back({0, 0, 0, 0});
        out.names.assign(n, "");
        return true;
    }
    const Elaboration::SignalSpanTable& spans = s.spans;
    const char between = s.between;
    // A run for each span and the regions' texts, written whole: their
    // pages are taken in one call each, not one fault a page.
    out.runs.reserve(spans.size() + 1);
    out.regions.reserve(s.regionBytes);
    plat::PopulateWritten(out.runs.data(), spans.size() * sizeof(SignalPathSources::Run));
    plat::PopulateWritten(out.regions.data(), s.regionBytes);
    size_t next = 0;
    bool inSpan = false;
    // The names of the span being read, when the elaboration gives them
    // together (else each object's is asked): spanNames[i - spanFirst].
    std::vector<const char*> spanNames;
    uint32_t spanFirst = 0;
    // The instances of one unit name their objects alike: each list of
    // names is kept once, found again by its first name and length.
    std::unordered_map<const char*, std::vector<std::pair<size_t, size_t>>> lists;  // {at, size}
    for (uint32_t i = 0; i < n;) {
        if (next < spans.size() && spans.first[next] <= i) {
            // Of the spans that begin here (the empty ones before it), the
            // last holds the object.
            while (next + 1 < spans.size() && spans.first[next + 1] <= i) ++next;
            inSpan = true;
            spanFirst = spans.first[next];
            const uint32_t spanEnd = next + 1 < spans.size() ? std::min(spans.first[next + 1], n) : n;
            if (spanEnd <= spanFirst || !e->SignalNameTexts(spanFirst, spanEnd, spanNames) ||
                spanNames.size() != spanEnd - spanFirst)
                spanNames.clear();
            SignalPathSources::Run run{i, uint32_t(out.names.size()), out.regions.size(), 0};
            AppendSpanRegion(out.regions, spans.region[next], between, sep);
            run.regionSize = out.regions.size() - run.regionAt;
            ++next;
            if (!spanNames.empty()) {
                auto& same = lists[spanNames[0]];
                auto found = std::find_if(same.begin(), same.end(), [&](const std::pair<size_t, size_t>& l) {
                    return l.second == spanNames.size() &&
                           std::equal(spanNames.begin(), spanNames.end(), out.names.begin() + ptrdiff_t(l.first));
                });
                if (found != same.end()) {
                    run.names = uint32_t(found->first);
                } else {
                    same.emplace_back(out.names.size(), spanNames.size());
                    for (const char* name : spanNames) out.names.push_back(name ? name : "");
                }
            }
            out.runs.push_back(run);
        }
        // The span's objects whose names were given together: no span
        // begins before its end.
        if (inSpan && i - spanFirst < spanNames.size()) {
            i = spanFirst + uint32_t(spanNames.size());
            continue;
        }
        // Not in a span, or in one whose names are not given together: the
        // object's name is asked, and outside a span its region too.
        if (!askEach) return false;
        if (!inSpan) {
            std::optional<std::string> r = e->Path(i, objkind::Signal);
            const std::string region = r ? StripLeadingSeparator(std::move(*r)) : std::string();
            out.runs.push_back({i, uint32_t(out.names.size()), out.regions.size(), region.size()});
            out.regions += region;
        }
        out.names.push_back(out.asked.emplace_back(e->Ident(i, objkind::Signal)).c_str());
        ++i;
    }
    return true;
}
}  // namespace

void KP_SignalPathSources(SignalPathSources& out) {
    SignalPathSpans spans;
    KP_SignalPathSpans(spans);
    SourcesOfSpans(spans, true, out);
}

void KP_SignalPathSources(const SignalPathSpans& spans, SignalPathSources& out) { SourcesOfSpans(spans, true, out); }

bool KP_SignalPathSourcesOfSpans(const SignalPathSpans& spans, SignalPathSources& out) {
    return spans.whole && SourcesOfSpans(spans, false, out);
}

namespace {
// What a name alone says of whether the paths it ends are their objects'
// own (see KP_MakeSignalPaths), worked out once for each name of the
// sources: the instances of one unit share their names.
enum NameKind : uint8_t {
    kNeverOwn,          // empty, led by a separator, or read with selectors or in another split
    kOwnAnywhere,       // read back whole after any region
    kOwnUnlessOpened,   // plain: own unless the region opens selectors
    kOwnWithoutRegion,  // ends with a backslash, read back whole only as the whole path
    kSplitAtBackslash   // ends with a backslash the scan does not match in the name: split the path
};
constexpr uint32_t kNameKindBits = 3;

// A name ending with a backslash: the lookup (SplitPathView) scans back
// from the character before that one, over doubled backslashes, to the
// opening one, and splits there when the separator is before it.  Where
// the scan stops within the name, the name decides alone.
NameKind KindOfBackslashName(std::string_view name, char sep) {
    // The backslashes before the last one, found from the end: a doubled
    // one is passed over with the one before it.
    int64_t i = -1;
    for (size_t before = name.size() - 1; before > 0;) {
        const void* found = memrchr(name.data(), '\\', before);
        if (!found) break;
        const size_t at = size_t(static_cast<const char*>(found) - name.data());
        if (at > 0 && name[at - 1] == '\\') {
            before = at - 1;
            continue;
        }
        i = int64_t(at);
        break;
    }
    // Stopped inside the name: after a region the path splits in the name
    // (a shorter name) or not at all (the whole path); as the whole path it
    // is read back unless the separator is before the opening backslash.
    if (i > 0) return name[size_t(i - 1)] == sep ? kNeverOwn : kOwnWithoutRegion;
    // At the name's first character: after a region the separator is
    // before it (unless the separator is a backslash, which doubles it);
    // as the whole path there is nothing before it.
    if (i == 0 && sep != '\\') return kOwnAnywhere;
    // The scan goes on into the region.
    return kSplitAtBackslash;
}

NameKind KindOfName(std::string_view name, char sep) {
    if (name.empty() || name.front() == sep || name.front() == '/') return kNeverOwn;
    if (name.back() == '\\') return KindOfBackslashName(name, sep);
    // Not ending with a backslash, the path splits at its last separator:
    // the name's own when it holds one.
    if (name.find(sep) != std::string_view::npos) return kNeverOwn;
    const size_t b = name.rfind('\\');
    if (b != std::string_view::npos) return HoldsSelectorStart(name.substr(b)) ? kNeverOwn : kOwnAnywhere;
    return HoldsSelectorStart(name) ? kNeverOwn : kOwnUnlessOpened;
}
}  // namespace

void KP_MakeSignalPaths(const SignalPathSources& in, SignalPaths& out) {
    const uint32_t n = in.count;
    const char sep = in.sep;
    // Each name's length and kind, by its place in the sources (the names
    // of one list serve all the instances of its unit): the length above
    // the kind's bits, or kLongName for a name too long for that, whose
    // length and kind are worked out again where it is used; and its path
    // key.  In pages of their own, given back at the end (what this thread
    // frees would stay with its heap).
    constexpr uint32_t kLongName = UINT32_MAX;
    const size_t names = in.names.size();
    plat::ZeroPagesArray<uint32_t> named(names);
    plat::ZeroPagesArray<uint64_t> nameKeys(names);
    plat::PopulateWritten(named.data(), names * sizeof(uint32_t));
    plat::PopulateWritten(nameKeys.data(), names * sizeof(uint64_t));
    for (size_t k = 0; k < names; ++k) {
        const std::string_view name(in.names[k]);
        named[k] = name.size() < (kLongName >> kNameKindBits)
                       ? uint32_t(name.size()) << kNameKindBits | KindOfName(name, sep)
                       : kLongName;
        nameKeys[k] = PathKeyOf(0, name);
    }
    auto lengthOf = [&](size_t k) {
        return named[k] != kLongName ? size_t(named[k] >> kNameKindBits) : std::strlen(in.names[k]);
    };
    auto kindOf = [&](size_t k) {
        return named[k] != kLongName ? NameKind(named[k] & ((1u << kNameKindBits) - 1)) : KindOfName(in.names[k], sep);
    };
    const PathKeyPowers power;
    // The objects in runs of one region: before the first run (if it does
    // not start at the first object) none, named from the first name.
    struct Segment {
        uint32_t first, end;
        size_t names;
        std::string_view region;
    };
    auto segment = [&](size_t r) {  // r = 0: before the first run
        if (r == 0) return Segment{0, in.runs.empty() ? n : std::min(in.runs[0].first, n), 0, {}};
        const SignalPathSources::Run& run = in.runs[r - 1];
        const uint32_t end = r < in.runs.size() ? std::min(in.runs[r].first, n) : n;
        return Segment{run.first, end, run.names, std::string_view(in.regions).substr(run.regionAt, run.regionSize)};
    };
    // The text's exact size first: all that is kept of the work is the
    // paths (made on a thread of their own, what it frees would stay with
    // its heap), and they are not copied to a smaller room.
    size_t bytes = 0;
    for (size_t r = 0; r <= in.runs.size(); ++r) {
        const Segment s = segment(r);
        if (s.end <= s.first) continue;
        bytes += size_t(s.end - s.first) * (s.region.size() + (s.region.empty() ? 1 : 2));
        for (size_t k = s.names, e = s.names + (s.end - s.first); k < e; ++k) bytes += lengthOf(k);
    }
    // The text, the paths' places and the tables below are fresh from the
    // system and written whole: their pages are taken in one call each, on
    // huge pages where the system grants them.
    out.text.reserve(bytes);
    plat::PopulateWritten(out.text.data(), bytes);
    out.at.reserve(size_t(n) + 1);
    plat::PopulateWritten(out.at.data(), (size_t(n) + 1) * sizeof(size_t));
    out.own.reserve(n);
    plat::PopulateWritten(out.own.data(), n);
    out.text.assign(bytes, '\0');
    out.at.assign(size_t(n) + 1, 0);
    out.own.assign(n, 0);
    // A table of the first object of each path key (open addressing, at
    // most two thirds full): paths that are the same but for case (and
    // leading separators) are told apart by the lookup's order alone, so
    // those keep to the lookup (as do two other paths of one key, which it
    // answers alike).  A slot holds the object plus one in its low bits and,
    // in the bits above those, a tag of the key's mixed bits below the ones
    // that pick the slot: a probe passes a slot of another tag on the slot's
    // own line, and only where the tags agree is the held object's key
    // worked out again from its path to compare.  In pages of their own,
    // given back at the end.
    size_t slots = 16;
    int slotBits = 4;
    while (slots < size_t(n) + size_t(n) / 2) {
        slots *= 2;
        ++slotBits;
    }
    const int objectBits = std::bit_width(n);
    const int tagBits = std::min(32 - objectBits, 64 - slotBits);
    const uint64_t objectMask = (uint64_t(1) << objectBits) - 1;
    plat::ZeroPagesArray<uint32_t> firstOfKey(slots);
    plat::PopulateWritten(firstOfKey.data(), slots * sizeof(uint32_t));
    char* const text = out.text.data();
    // The key of an object's path written already, as the lookup works it
    // out: the whole path less its leading separators.
    auto keyOfPath = [&](uint32_t object) {
        std::string_view path(text + out.at[object], out.at[size_t(object) + 1] - out.at[object] - 1);
        while (!path.empty() && LeadingSeparator(path.front(), sep)) path.remove_prefix(1);
        return PathKeyOf(0, path);
    };
    // The objects whose keys are worked out wait in a ring, kAhead of them,
    // for their slots' lines, and take their slots in order: the first of
    // each key stays the first object.
    struct Waiting {
        uint64_t key;
        size_t slot;
        uint32_t value;  // the slot's value: the tag above the object plus one
    };
    constexpr uint64_t kAhead = 16;
    Waiting ring[kAhead];
    uint64_t queued = 0, placed = 0;
    const size_t mask = slots - 1;
    auto place = [&](const Waiting& w) {
        for (size_t slot = w.slot;; slot = (slot + 1) & mask) {
            const uint32_t held = firstOfKey[slot];
            if (held == 0) {
                firstOfKey[slot] = w.value;
                return;
            }
            if (uint64_t(held ^ w.value) >> objectBits != 0) continue;
            const uint32_t first = uint32_t(held & objectMask) - 1;
            if (keyOfPath(first) == w.key) {
                out.own[first] = out.own[uint32_t(w.value & objectMask) - 1] = 0;
                return;
            }
        }
    };
    size_t at = 0;
    uint32_t made = 0;  // objects whose paths are written: each object once, in order
    for (size_t r = 0; r <= in.runs.size(); ++r) {
        const Segment s = segment(r);
        if (s.end <= std::max(s.first, made)) continue;
        const std::string_view region = s.region;
        const RegionFacts facts = FactsOfRegion(region, sep);
        for (uint32_t i = std::max(s.first, made); i < s.end; ++i) {
            const size_t k = s.names + (i - s.first);
            const std::string_view name(in.names[k], lengthOf(k));
            out.at[i] = at;
            const size_t pathAt = at;
            if (!region.empty()) {
                std::memcpy(text + at, region.data(), region.size());
                at += region.size();
                text[at++] = sep;
            }
            std::memcpy(text + at, name.data(), name.size());
            at += name.size();
            // The lookup's own reading of the path must give back this
            // region and name (the text's NUL is there already).
            bool own = false;
            switch (kindOf(k)) {
            case kNeverOwn: break;
            case kOwnAnywhere: own = true; break;
            case kOwnUnlessOpened: own = !facts.opens; break;
            case kOwnWithoutRegion: own = region.empty(); break;
            case kSplitAtBackslash: {
                const SplitView split = SplitPathView(std::string_view(text + pathAt, at - pathAt), sep);
                own = split.name.size() == name.size() && split.hasRegion == !region.empty() &&
                      (!split.hasRegion || split.region.size() == region.size());
                break;
            }
            }
            ++at;
            out.own[i] = own ? 1 : 0;
            uint64_t key;
            if (facts.keyed) {
                key = facts.key * power(name.size()) + nameKeys[k];
            } else {
                std::string_view rest = name;
                while (!rest.empty() && LeadingSeparator(rest.front(), sep)) rest.remove_prefix(1);
                key = rest.size() == name.size() ? nameKeys[k] : PathKeyOf(0, rest);
            }
            // The key's high bits, mixed, pick the slot (the low bits of a
            // polynomial key follow the last characters alone), and the
            // bits below them make the tag.  The object waits in the ring
            // while its slot's line is fetched, and the object that waited
            // longest takes its slot.
            const uint64_t mixed = key * 0x9e3779b97f4a7c15u;
            const size_t slot = size_t(mixed >> (64 - slotBits));
            __builtin_prefetch(&firstOfKey[slot], 1);
            const uint64_t tag = (mixed >> (64 - slotBits - tagBits)) & ((uint64_t(1) << tagBits) - 1);
            ring[queued % kAhead] = {key, slot, uint32_t(tag << objectBits | (uint64_t(i) + 1))};
            if (++queued - placed == kAhead) place(ring[placed++ % kAhead]);
        }
        made = s.end;
    }
    while (placed < queued) place(ring[placed++ % kAhead]);
    // Objects no run reaches (runs out of order) have empty paths.
    for (uint32_t i = made; i < n; ++i) out.at[i] = at;
    out.at[n] = at;
}

void KP_EverySignalPath(SignalPaths& out) {
    SignalPathSources sources;
    KP_SignalPathSources(sources);
    KP_MakeSignalPaths(sources, out);
}

std::string KP_ProcessPath(uint32_t process) {
    if (process >= kpe::BoundTables().Count(KP_ObjectTotal::Processes)) return {};
    return FullPath(process, objkind::Process);
}

const LastLookup& KP_GetLastLookup() { return control.lookup.last; }
void KP_SetLastLookup(const LastLookup& l) { control.lookup.last = l; }

int64_t SelectInSignalType(const TypeRef& type, std::string_view selectors, TypeRef* selected) {
    return kSignalSelector.Select(type, selectors, selected);
}

bool KP_LookupSignal(std::string_view path) {
    std::string base, sel;
    KP_SplitSelectors(path, base, sel);
    int32_t obj = KP_FindSignalIndex(base);
    if (obj < 0) return false;
    TypeRef type = SignalObjectType(uint32_t(obj));
    TypeRef selected;
    int64_t off = SelectInSignalType(type, sel, &selected);
    if (off < 0) return false;
    control.lookup.last.object = obj;
    control.lookup.last.firstScalar = SignalObjectFirstScalar(uint32_t(obj)) + uint32_t(off);
    control.lookup.last.type = selected;
    control.lookup.last.sizeBytes = 4 * selected.ValueWords();
    return true;
}

namespace {
// Follows the access value at `address`; false for null or unknown values.
bool FollowAccess(uint32_t*& address, TypeRef& type) {
    uint32_t object = kpe::KP_LookupAccess(address[0], address[1]);
    if (object == 0 || object == kpe::kInvalidAccess) return false;
    TypeRef d = type.Element();
    address = kpe::Ptr<uint32_t>(object);
    type = d;
    control.lookup.accessRanges.clear();
    if (d.Kind() == tkind::Array) {
        bool open = false;
        for (uint32_t k = 0; k < d.Dimensions(); ++k) open |= d.Index(k).unconstrained;
        if (open) {
            // The object begins with {length, left, descending} per dimension.
            for (uint32_t k = 0; k < d.Dimensions(); ++k) {
                Bounds b;
                int32_t length = int32_t(address[0]);
                b.left = int32_t(address[1]);
                b.descending = address[2] != 0;
                b.ascending = !b.descending;
                if (length < 0) length = 0;
                b.right = b.ascending ? b.left + length - 1 : b.left - length + 1;
                control.lookup.accessRanges.push_back(b);
                address += 3;
            }
        }
    }
    return true;
}
}  // namespace

void KP_ResetAccessScratch() { control.lookup.accessRanges.clear(); }

bool KP_LookupVariableToWrite(std::string_view path, VariableSelection& out) {
    std::string base, sel;
    KP_SplitSelectors(path, base, sel);
    bool isFile = false;
    const int32_t v = KP_FindVariableIndex(base, &isFile);
    if (v >= 0 && !isFile && !VariableStorageToWrite(uint32_t(v))) return false;
    return KP_LookupVariable(path, out);
}

bool KP_LookupVariable(std::string_view path, VariableSelection& out) {
    std::string base, sel;
    KP_SplitSelectors(path, base, sel);
    bool isFile = false;
    int32_t v = KP_FindVariableIndex(base, &isFile);
    if (v < 0) return false;
    out.isFile = isFile;
    if (isFile) {
        out.address = FileObjectRecord(uint32_t(v));
        out.type = FileObjectType(uint32_t(v));
        out.sizeBytes = 12;
        return out.address && out.address[0] != 0;
    }
    uint32_t* address = VariableStorage(uint32_t(v));
    TypeRef type = VariableType(uint32_t(v));
    if (!address) return false;
    std::string_view rest = DropLeadingBlanks(sel);
    // Each step selects within the current object; an access value with
    // selectors left over is followed first.
    for (int guard = 0; guard < 64; ++guard) {
        if (type.Kind() == tkind::Access && !UpToBlank(rest).empty()) {
            if (!FollowAccess(address, type)) return false;
            continue;
        }
        if (UpToBlank(rest).empty()) break;
        TypeRef selected;
        // One selection step: the first index list or field only, so that
        // an access value inside can be followed before the next.
        std::string_view t = UpToBlank(rest);
        size_t step = 1;
        if (t.front() == '(') {
            size_t close = t.find(')');
            step = close == std::string_view::npos ? t.size() : close + 1;
        } else if (t.front() == '.') {
            while (step < t.size() && IsIdentChar(t[step])) ++step;
        } else {
            break;
        }
        int64_t off = kVariableSelector.Select(type, t.substr(0, step), &selected);
        if (off < 0) return false;
        address += off / 4;
        type = selected;
        rest = t.substr(step);
        if (type.Kind() != tkind::Array && type.Kind() != tkind::Record && type.Kind() != tkind::Access) break;
    }
    out.address = address;
    out.type = type;
    out.sizeBytes = 4 * type.ValueWords();
    return true;
}

int KP_ForEachScalarOfLastLookup(const ScalarVisitor& f) {
    if (control.lookup.last.object < 0) return 0;
    uint32_t scalar = control.lookup.last.firstScalar;
    return ForEachScalarOfType(control.lookup.last.type, scalar, f);
}

int KP_ForEachScalarOfObject(const ScalarVisitor& f, uint32_t object) {
    if (object >= SignalObjectCount()) return 0;
    uint32_t scalar = SignalObjectFirstScalar(object);
    return ForEachScalarOfType(SignalObjectType(object), scalar, f);
}

int KP_ForEachScalarOfPath(const ScalarVisitor& f, std::string_view path) {
    if (!KP_LookupSignal(path)) return 0;
    return KP_ForEachScalarOfLastLookup(f);
}

bool KP_AtIndexStart(std::string_view t) { return !t.empty() && (t.front() == '(' || t.front() == ','); }
bool KP_AtOpenParen(std::string_view t) { return !t.empty() && t.front() == '('; }

std::string_view KP_SkipClosingParen(std::string_view t) {
    size_t at = t.find(')');
    return at == std::string_view::npos ? std::string_view() : t.substr(at + 1);
}

std::string_view KP_TakeIndexText(std::string_view t) {
    size_t n = 0;
    if (!t.empty() && t.front() == ',') n = 1;
    while (n < t.size() && (t[n] == ' ' || t[n] == '(' || std::isdigit(static_cast<unsigned char>(t[n])))) ++n;
    return t.substr(0, n);
}

bool KP_IsPrefixOf(std::string_view prefix, std::string_view text) {
    return text.size() >= prefix.size() && plat::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

void KP_ReplaceWithSeparator(std::string& text, char c) {
    for (char& ch : text)
        if (ch == c) ch = control.lookup.separator;
}

}  // namespace kpc
