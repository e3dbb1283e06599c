// SDF back-annotation through delayread.  The reader parses a file and hands
// out one VITAL generic at a time (name, instance, value triples); here each
// is found among the design's generics by path, the selected value of each
// triple written into it (absolute or as an increment, spread over the
// transition-delay array as VITAL does), and the instances that received a
// negative value are corrected at the end of the file.
#include "sdf.h"
#include "sdf_state.h"

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cosim.h"
#include "delayread/delayread.h"
#include "journal/journal.h"
#include "kernel/control/elaboration.h"
#include "lookup.h"
#include "platform/dynlib.h"
#include "platform/text.h"
#include "state.h"
#include "typerecords.h"

namespace kpc {

namespace {

constexpr const char* kLibraryName = "libdelayread.so";
constexpr const char* kEditor = "TXED.TXEDPLUGIN.1";

SdfState& Sdf() { return control.sdf; }

bool HardBreakSet() { return (Status() & simstatus::HardBreak) != 0; }

// Replaces the entry points, the library handle and the bound flag together, so that the next
// BindReader loads the library afresh instead of calling through old pointers.
void Unload() {
    Sdf().reader = SdfReader{};
}

// Tells whether the symbol was found, which lets BindReader chain its lookups and stop at the
// first one missing.
template <class F>
bool Bind(const plat::DynLib& lib, const char* name, F& out) {
    out = reinterpret_cast<F>(lib.Symbol(name));
    return out != nullptr;
}

bool BindReader() {
    SdfState& s = Sdf();
    if (s.reader.bound) return true;
    std::string error;
    auto lib = plat::DynLib::Load(SdfReaderPath(), &error);
    if (!lib) {
        Q27log_PrintFormattedString(6, "SDF", "", (std::string(kLibraryName) + " not loaded").c_str());
        Q27log_PrintFormattedString(6, "SDF", "", error.c_str());
        return false;
    }
    SdfReader& r = s.reader;
    if (!Bind(*lib, "SDF_InitWithKestroProgressMeter", r.init) || !Bind(*lib, "SDF_Get_Next_Generic", r.next) ||
        !Bind(*lib, "SDF_Goto_First", r.gotoFirst) || !Bind(*lib, "SDF_Get_VName", r.vname) ||
        !Bind(*lib, "SDF_Get_Last_VName", r.lastVName) || !Bind(*lib, "SDF_Get_VName_Bus", r.vnameBus) ||
        !Bind(*lib, "SDF_Get_Last_VName_Bus", r.lastVNameBus) || !Bind(*lib, "SDF_Is_Error", r.isError) ||
        !Bind(*lib, "SDF_Result", r.result) || !Bind(*lib, "SDF_Get_Error_String", r.errorString) ||
        !Bind(*lib, "SDF_Exit", r.exit)) {
        // Some pointers are already set when a later symbol is missing. They are dropped because
        // the library handle is still local and ends with this call.
        r = SdfReader{};
        return false;
    }
    r.library = std::move(lib);
    r.bound = true;
    return true;
}

// Called by the reader while it parses. It returns 0 once a hard break is set, and LoadSdfFile
// tests the break again after init instead of relying on a result from the reader.
int ProgressCallback(int percent) {
    if (HardBreakSet()) return 0;
    return Q27log_UpdateProgress(Sdf().progress, percent);
}

// Calls the reader's exit once for each opened file; a second call finds `open` false and does
// nothing.
void CloseReader() {
    SdfState& s = Sdf();
    if (s.open && s.reader.exit) s.reader.exit();
    s.open = false;
}

// A message that carries its source position for the editor.
void PrintAt(long level, const std::string& text, const std::string& file, uint32_t line, uint32_t column) {
    const std::string position = fmt::format("-c={} -l={} -tag", column, line);
    Q27log_PrintFormattedMessage(text.c_str(), "SDF", "", level, kEditor, file.c_str(), "", position.c_str(), "", "");
}

std::string BaseName(const std::string& file) {
    return plat::ToLowerAscii(std::filesystem::path(file).filename().string());
}

// A time is 64 bits in two 32-bit words. Copying its bytes makes no demand on 8-byte alignment,
// which a word pointer does not promise.
int64_t LoadTime(const uint32_t* w) {
    int64_t v;
    std::memcpy(&v, w, 8);
    return v;
}
void StoreTime(uint32_t* w, int64_t v) { std::memcpy(w, &v, 8); }

// The element count of a generic of times (a time, or an array of them);
// 0 when the type is neither.
int64_t TimeElements(const TypeRef& type) {
    if (type.Kind() == tkind::Time || type.Kind() == tkind::Physical) return 1;
    if (type.Kind() == tkind::Array) {
        const TypeRef e = type.Element();
        if (e.Kind() == tkind::Time || e.Kind() == tkind::Physical) return type.Elements();
    }
    return 0;
}

// Bounds of a port's first index range, looked up by path.
void PortBounds(const std::string& path, int32_t index, int& left, int& right) {
    // Both bounds stay SDF_NONE when the port has no index, is not found or is not an array; the
    // bus lookup passes them on to the reader in that form.
    left = right = SDF_NONE;
    if (index == SDF_NONE) return;
    const int32_t object = KP_FindSignalIndex(path);
    if (object < 0) return;
    const TypeRef type = SignalObjectType(uint32_t(object));
    if (type.Kind() != tkind::Array || type.Dimensions() < 1) return;
    const Bounds b = type.Index(0);
    left = int(b.left);
    right = int(b.right);
}

// The instances a wildcard instance text ("*", "a/b/*") stands for: every
// instance of the cell type below its path that has the generic.
std::vector<std::string> WildcardInstances(const std::string& instance, const std::string& vname,
                                           const std::string& cellType) {
    std::vector<std::string> out;
    Elaboration* e = CurrentElaboration();
    if (!e) return out;
    const SdfState& s = Sdf();
    std::string below = instance.substr(0, instance.size() - 1);  // "a/b/" or ""
    for (char& c : below)
        if (c == s.divider) c = Separator();
    const std::string head = plat::ToLowerAscii(s.prefix + below);
    for (const std::string& region : e->RegionsWithGeneric(vname, cellType)) {
        // Leading separators are removed because the prefix is stored without one, and the two are
        // compared from their first character.
        std::string r = region;
        while (!r.empty() && (r.front() == '/' || r.front() == Separator())) r.erase(0, 1);
        const std::string lower = plat::ToLowerAscii(r);
        if (lower.size() > head.size() && lower.compare(0, head.size(), head) == 0)
            out.push_back(r.substr(s.prefix.size()));
    }
    return out;
}

}  // namespace

// Writes one component of each triple into a generic of n times and tells whether a negative value
// was among them. The target must hold 2 * n words, and position must be 0 to 2.
bool ApplySdfTriples(uint32_t* target, int64_t n, const SDF_GenericDescriptor& d, int position) {
    const int64_t t = d.tripleCount;
    const bool both = t == 1 && n == 2;
    bool negative = false;
    int64_t element = 0;
    for (int64_t i = 0; i < t && element < n; ++i) {
        const int32_t v = d.triples[i].v[position];
        // The sign is taken from the file's value, not from the result: an increment of -200 on
        // 500 leaves 300 and still counts as negative.
        if (v < 0 && v != SDF_NONE) negative = true;
        // An absent value leaves its element as it was but still uses up the place, so the values
        // after it keep their positions.
        if (v != SDF_NONE) {
            auto write = [&](int64_t e) {
                uint32_t* w = target + 2 * e;
                StoreTime(w, d.absolute == 1 ? int64_t(v) : LoadTime(w) + v);
            };
            write(element);
            // A single triple for a generic of two elements sets both.
            if (both) write(1);
        }
        ++element;
    }
    // Two or three values over tr01, tr10, tr0z, trz1, tr1z, trz0.
    if (n == 6 && t == 2) {
        // Elements are two words apart, so target + 4 is the third. Values 3 and 5 become 3, 5, 3,
        // 3, 5, 5. Reading them back from the target spreads the finished times, with increments
        // already added, instead of the raw values from the file.
        const int64_t a = LoadTime(target), b = LoadTime(target + 2);
        StoreTime(target + 4, a);
        StoreTime(target + 6, a);
        StoreTime(target + 8, b);
        StoreTime(target + 10, b);
    } else if (n == 6 && t == 3) {
        // Here the third value is tr0z and also serves tr1z: 3, 5, 7 become 3, 5, 7, 3, 7, 5.
        const int64_t a = LoadTime(target), b = LoadTime(target + 2), c = LoadTime(target + 4);
        StoreTime(target + 6, a);
        StoreTime(target + 8, c);
        StoreTime(target + 10, b);
    }
    return negative;
}

SdfShared& SdfSharedState() { return Sdf(); }

void SetSdfReaderPath(const std::filesystem::path& library) { Sdf().libraryPath = library; }

std::filesystem::path SdfReaderPath() {
    if (!Sdf().libraryPath.empty()) return Sdf().libraryPath;
    // Without a path set by the caller, the reader is expected beside the module that contains
    // this code; the function's address serves only to find that module.
    return plat::ModuleDirectoryOf(reinterpret_cast<const void*>(&LoadSdfRequests)) / kLibraryName;
}

// Loads the files in the order of the requests and returns 1 when none failed. A failure ends the
// loop, but what earlier files have written into the generics stays.
int LoadSdfRequests(SDFDATA* requests, int count) {
    if (!requests || count < 1) return 0;
    SdfState& s = Sdf();
    for (int i = 0; i < count; ++i) {
        const SDFDATA& r = requests[i];
        if (r.selection < 0 || r.selection > 2) return 0;
        // Turns the selection round into an index into the triple: 0 picks the third value, 1 the
        // second and 2 the first.
        s.position = 2 - r.selection;
        s.prefix.clear();
        const std::string region = r.region ? r.region : "";
        // The prefix drops the leading separator and gains a trailing one, so that instance paths
        // can be appended directly. With '/' as separator, "/top/u1" becomes "top/u1/".
        if (!region.empty() && region[0] == Separator()) s.prefix = region.substr(1);
        if (!s.prefix.empty()) s.prefix += Separator();
        // An external simulator stands for a CBS component: its timing is its own.
        if (!s.prefix.empty() && CBS_IsInsideComponent(s.prefix)) {
            Q27log_PrintFormattedString(2, "Kernel:", "",
                                        fmt::format("SDF file {} not loaded because of CBS substitution of region {}",
                                                    r.file ? r.file : "", s.prefix)
                                            .c_str());
            // A file skipped for this reason is not a failure, and the remaining requests are
            // still loaded.
            continue;
        }
        if (!LoadSdfFile(r.file ? r.file : "", r.quiet == 0)) {
            Unload();
            return 0;
        }
    }
    Unload();
    return 1;
}

// Parses the file, prints the reader's messages, then writes the generics. The reader has to stay
// open until UpdateSdfGenerics returns, since that fetches the generics from it one by one.
int LoadSdfFile(const char* file, bool warnings) {
    SdfState& s = Sdf();
    s.file = file;
    if (!BindReader()) return 0;
    s.progress = Q27log_CreateProgress("SDF loading: reading generics", 1, 100);
    int count = 0;
    // The divider and the generic count are passed by address for the reader to fill in; later
    // path building and progress steps depend on them.
    s.reader.init(file, 1, &s.divider, &count, &ProgressCallback);
    if (HardBreakSet()) {
        CloseReader();
        Q27log_DestroyProgress(s.progress);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        return 0;
    }
    Q27log_DestroyProgress(s.progress);
    s.open = true;
    if (const SDF_Message* m = s.reader.result()) {
        // The list ends at an entry whose code and line are both 0, so an entry with just one of
        // them 0 is still printed. No message stops the load: the update below runs whatever was
        // reported.
        for (; m->code != 0 || m->line != 0; ++m) {
            char text[80] = {};
            s.reader.errorString(text, m->code, int(sizeof text));
            // A quiet request leaves out the messages of kind 1; the other kinds are printed
            // regardless.
            if (m->kind == 1 && !warnings) continue;
            const long level = m->kind == 0 ? 1 : 2;
            if (m->line > 0) {
                std::string prefix = s.file + fmt::format("(l:{}", m->line);
                if (m->column > 0) prefix += fmt::format(", col:{}", m->column);
                prefix += ") : ";
                PrintAt(level, prefix + text, s.file, m->line, m->column);
            } else {
                Q27log_PrintFormattedString(level, "SDF", "", text);
            }
        }
    }
    Q27log_PrintFormattedString(6, "SDF", "", fmt::format("{} generic(s) read from {}", count, s.file).c_str());
    const int r = UpdateSdfGenerics(count);
    CloseReader();
    return r;
}

// Fetches each generic from the open reader, finds its targets and writes them. The count n only
// scales the progress display and appears in the summary; the loop itself ends when the reader has
// no more.
int UpdateSdfGenerics(int n) {
    SdfState& s = Sdf();
    s.progress = Q27log_CreateProgress("SDF loading: generics update", 1, n > 0 ? n : 1);
    const char separator = Separator();
    int64_t fetched = 0, notFound = 0, misses = 0, reported = 0;
    SDF_GenericDescriptor d{};
    // Builds the name for the lookup: prefix "top/", instance "u1.u2" and name "tpd_a_y", with
    // divider '.' and separator '/', give "top/u1/u2/tpd_a_y". The prefix is added after the
    // translation because it already uses the separator.
    auto path = [&](const std::string& instance, const std::string& name, bool translate) {
        std::string p = instance.empty() ? name : instance + s.divider + name;
        if (translate && s.divider != separator)
            for (char& c : p)
                if (c == s.divider) c = separator;
        return plat::ToLowerAscii(s.prefix + p);
    };
    // One target instance of the generic: 1 written, 0 not found, -1 stop.
    auto annotate = [&](const std::string& instance, const std::string& vname) -> int {
        const std::string name = path(instance, vname, true);
        uint32_t* target = nullptr;
        TypeRef type;
        // For a bus the file names port elements, while the design holds one array generic. The
        // reader works out which element is meant from the bounds of both ports and of the
        // generic, and the lookup then resolves that element to its own address and type.
        if (d.bus) {
            int l1, r1, l2, r2;
            PortBounds(path(instance, d.generic->port1 ? d.generic->port1 : "", true), d.generic->index1, l1, r1);
            PortBounds(path(instance, d.generic->port2 ? d.generic->port2 : "", true), d.generic->index2, l2, r2);
            const int32_t v = KP_FindVariableIndex(name);
            if (v < 0) return 0;
            const TypeRef whole = VariableType(uint32_t(v));
            int gl = 0, gr = 0;
            if (whole.Kind() == tkind::Array && whole.Dimensions() >= 1) {
                gl = int(whole.Index(0).left);
                gr = int(whole.Index(0).right);
            }
            const char* element = s.reader.lastVNameBus(l1, r1, l2, r2, gl, gr);
            VariableSelection sel;
            if (!element ||
                !KP_LookupVariableToWrite(plat::ToLowerAscii(s.prefix + instance + s.divider + element), sel))
                return 0;
            target = sel.address;
            type = sel.type;
        } else {
            const int32_t v = KP_FindVariableIndex(name);
            if (v < 0) return 0;
            target = VariableStorageToWrite(uint32_t(v));
            type = VariableType(uint32_t(v));
        }
        const int64_t elements = TimeElements(type);
        if (!target || elements == 0) {
            PrintAt(1, fmt::format("{}({}):Generic {} is not a time", BaseName(s.file), d.line, name), s.file, d.line,
                    d.column);
            // Counts as found: the problem has just been reported, and 0 would add a "not found"
            // message for the same generic.
            return 1;
        }
        if (ApplySdfTriples(target, elements, d, s.position)) s.negative.insert(instance);
        return 1;
    };
    while (s.reader.next(&d) == 1) {
        ++fetched;
        const char* v = s.reader.lastVName();
        const std::string vname = v ? v : "";
        // An interconnect delay belongs to the instance it leads to, as VITAL models wire delay at
        // the receiving input port.
        const char* inst =
            d.generic && d.generic->kind == SDF_INTERCONNECT && d.instance2 ? d.instance2 : d.instance1;
        const std::string instance = inst ? inst : "";
        int found = 0;
        // Only a lone "*" or a "*" right after a divider is a wildcard; with divider '/', "a/b*"
        // is looked up as an ordinary instance name.
        if (instance == "*" || (instance.size() >= 2 && instance.back() == '*' &&
                                instance[instance.size() - 2] == s.divider)) {
            // One matching instance that takes the value is enough for the generic to count as
            // found.
            for (const std::string& each : WildcardInstances(instance, vname, d.cellType ? d.cellType : "")) found |= annotate(each, vname);
        } else {
            found = annotate(instance, vname);
        }
        if (!found) {
            ++notFound;
            // Counts misses in a row, as any generic found resets it. Fifty are reported one by
            // one; the 51st ends the load with 0, leaving the values written so far in place and
            // the constraints uncorrected.
            if (misses >= 50) {
                Q27log_PrintFormattedString(1, "SDF", "", "and more ...");
                Q27log_DestroyProgress(s.progress);
                std::this_thread::sleep_for(std::chrono::milliseconds(2000));
                return 0;
            }
            ++misses;
            PrintAt(1, fmt::format("{}({}):Generic {} not found", BaseName(s.file), d.line, path(instance, vname, true)),
                    s.file, d.line, d.column);
            continue;
        }
        misses = 0;
        if (HardBreakSet()) {
            Q27log_DestroyProgress(s.progress);
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            return 0;
        }
        // Updates the display after each further 1/32 of the generics: with n = 640, that is every
        // 20. Testing n first avoids a division by zero.
        if (n > 0 && (fetched - reported) * 32 / n >= 1) {
            Q27log_UpdateProgress(s.progress, long(fetched));
            reported = fetched;
        }
    }
    Q27log_DestroyProgress(s.progress);
    Q27log_PrintFormattedString(
        6, "SDF", "", fmt::format("{} generics found while {} generics read", fetched - notFound, n).c_str());
    // Runs after the last generic because the correction computes its shifts from the limits of an
    // instance, which may arrive in any order within the file. If it fails, the load fails too,
    // although the generics have been written.
    if (!CorrectNegativeConstraints()) {
        Q27log_PrintFormattedString(1, "SDF", "", "Negative time constraints cannot be corrected");
        return 0;
    }
    return 1;
}

}  // namespace kpc
