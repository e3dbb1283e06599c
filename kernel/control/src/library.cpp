/*
 * Loads a VHDL design from its libraries, elaborates it into a memory model for the simulation
 * engine and answers questions about signals, processes and types by index. Load must succeed
 * before Init, because Init elaborates the design that Load stored, and InitValues works only once
 * Init has succeeded. Clear drops the model but keeps the loaded design. Many queries go to free
 * E2_ functions that take no model or design argument, so what they answer from is not held in
 * this class. Names the reader lacks are rebuilt from the type's shape or from its index.
 */
#include "kernel/control/library.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "kernel/engine.h"
#include "elbfetch/elbfetch.h"
#include "lookup.h"
#include "librarian/librarian.h"
#include "platform/files.h"
#include "platform/text.h"
#include "simprep2/dataflow.h"
#include "simprep2/queries.h"
#include "simprep2/simprep2.h"
#include "typerecords.h"

namespace kpc {

LibraryElaboration::LibraryElaboration() = default;

// Takes things down in the reverse order of their making: the model first, then the design it was
// elaborated from, then the process-wide librarian, which is closed only if Load got as far as
// starting it.
LibraryElaboration::~LibraryElaboration() {
    Clear();
    design_.reset();
    if (loaded_) CloseLIBRARIAN();
}

bool LibraryElaboration::Load(const std::vector<std::pair<std::string, std::string>>& libraries,
                              const std::string& library, const std::string& top, std::string& error) {
    libs_ = std::make_unique<librarian::Librarian>();
    if (!libs_->LoadStandardLibraries(&error)) return false;
    // The code files are found through the process-wide librarian: it gets
    // the same libraries.
    std::vector<std::pair<std::string, std::filesystem::path>> added;
    // Libraries are registered in the order given, and the first failure ends the load. A name
    // already taken is refused unless it names a standard library by its own folder. Giving an
    // added library twice fails even when both folders are the same.
    for (const auto& [name, folder] : libraries) {
        std::error_code ec;
        std::filesystem::path abs = std::filesystem::absolute(folder, ec);
        if (const librarian::Library* known = libs_->Find(name)) {
            // Naming a standard library's own folder changes nothing.
            std::error_code same;
            if (known->standard() && std::filesystem::equivalent(known->folder(), abs, same)) continue;
            error = known->standard()
                        ? fmt::format("{}: library '{}' is a standard library ({}) and cannot be replaced", folder,
                                      name, known->folder().string())
                        : fmt::format("{}: library '{}' is given twice (first as {})", folder, name,
                                      known->folder().string());
            return false;
        }
        // When ec is set, AddLibrary is not called and leaves no message, so the text comes from
        // ec instead.
        if (ec || !libs_->AddLibrary(name, abs, &error)) {
            if (error.empty()) error = fmt::format("{}: {}", folder, ec.message());
            return false;
        }
        added.emplace_back(name, abs);
    }
    if (!librarian::StartLibrarian(added, &error)) return false;
    // Set before the design is read, so that the destructor closes the librarian even if
    // LoadDesign throws.
    loaded_ = true;
    try {
        design_ = elbfetch::LoadDesign(*libs_, library, top, {},
                                       once_ ? elbfetch::Elaborations::Once : elbfetch::Elaborations::Many);
    } catch (const elbfetch::Error& x) {
        error = x.what();
        return false;
    }
    return true;
}

bool LibraryElaboration::Init() {
    // The model and its totals are allocated once and stay after a failed elaboration, where Clear
    // can still free them. built_ is set last, after the engine is bound to the model.
    if (!model_) {
        model_ = static_cast<KP_MemoryStructure*>(kpe::ArenaAllocate(sizeof(KP_MemoryStructure)));
        KP_ConstructMemoryStructure(model_);
        totals_ = std::make_unique<KP_ObjectTotal>();
    }
    if (!e2::Elaborate(design_.get(), model_, totals_.get())) return false;
    kpe::BindModel(model_, *totals_);
    built_ = true;
    return true;
}

bool LibraryElaboration::InitValues() { return built_ && E2_SimInitValues(); }

// Before Init has succeeded this reports true without asking, the opposite of InitValues, which
// reports false.
bool LibraryElaboration::OwnVariableValues(uint32_t index) { return !built_ || E2_OwnVariableValues(index); }

// Does nothing without a model, so it may be called repeatedly, as the destructor may do after an
// earlier Clear. The engine is unbound only if it is bound to this very model.
void LibraryElaboration::Clear() {
    if (!model_) return;
    // The processes' saved stacks are found through the tables E2_Clear
    // frees; afterwards the engine must hold no pointer into them.
    const bool bound = kpe::IsModelBound(model_);
    if (bound) kpe::KP_ReleaseSliceBuffers();
    E2_Clear();
    if (bound) kpe::UnbindModel();
    KP_DestroyMemoryStructure(model_);
    kpe::ArenaFree(model_);
    model_ = nullptr;
    totals_.reset();
    built_ = false;
}

void LibraryElaboration::SetPathBlock(const std::string& block) { E2_SetMSDosPaths(block.c_str()); }
bool LibraryElaboration::IsBuiltinProcesses() { return E2_IsBuiltinProcesses(); }
uint32_t LibraryElaboration::DesignFlags() { return E2_Get_kfFlags(); }

std::string LibraryElaboration::Ident(uint32_t index, int32_t kind) {
    const char* s = E2_GetIdent(int(index), kind);
    return s ? s : "";
}

std::optional<std::string> LibraryElaboration::Path(uint32_t index, int32_t kind) {
    const char* s = E2_GetPath(int(index), kind);
    // No value means the reader has no path for the index, which callers can tell from an empty
    // path.
    if (!s) return std::nullopt;
    // The reader writes regions ":top:u1"; paths name them "top/u1".
    std::string r = s;
    std::replace(r.begin(), r.end(), ':', Separator());
    return r;
}

// The region texts are handed out as the reader wrote them, still split by ':'. The caller gets
// that character in between and has to replace it itself to match what Path returns.
bool LibraryElaboration::SignalSpans(SignalSpanTable& spans, char& between) {
    E2_GetSignalSpans(spans.first, spans.region);
    between = ':';  // as Path reads the reader's text
    return true;
}

bool LibraryElaboration::SignalSpanCount(size_t& count, char& between) {
    count = E2_GetSignalSpanCount();
    between = ':';
    return true;
}

bool LibraryElaboration::SignalSpan(size_t span, uint32_t& first, const char*& region) {
    return E2_GetSignalSpan(span, first, region);
}

bool LibraryElaboration::SignalNameTexts(uint32_t first, uint32_t end, std::vector<const char*>& names) {
    // The range is half open: first 5 and end 8 ask for three names, 5 to 7. An end below first is
    // refused, since the unsigned difference would wrap to a huge count.
    return end >= first && E2_GetSignalNames(int(first), int(end - first), names);
}

bool LibraryElaboration::CBSComponents(std::vector<CBSComponent>& components, std::string& command) {
    const elbfetch::Reader elb(design_.get());
    std::vector<ELB_CBSComponent> list;
    std::vector<char> text(26000, '\0');
    // Cleared before the query, so a failure leaves the list empty, while command is then left as
    // it was.
    components.clear();
    if (!elb.GetCBSComponentsWithSignals(list, text.data(), text.size())) return false;
    command = text.data();
    for (const ELB_CBSComponent& c : list) {
        CBSComponent out;
        const char* h = elb.GetHierarchy(c.handle);
        out.path = h ? h : "";
        // After the replacement any leading separators are dropped, so with '/' as separator
        // ":top:u1" becomes "top/u1".
        std::replace(out.path.begin(), out.path.end(), ':', Separator());
        while (!out.path.empty() && out.path.front() == Separator()) out.path.erase(0, 1);
        std::vector<char> file(4096, '\0');
        // If no file name is found, topFile stays empty and the component is still listed.
        if (elb.GetCBSTopFileName(c.handle, file.data(), file.size())) out.topFile = file.data();
        out.signals = c.signals;
        components.push_back(std::move(out));
    }
    return true;
}

int32_t LibraryElaboration::ProcessId(uint32_t index, int32_t kind) { return E2_GetProcessID(int(index), kind); }

std::string LibraryElaboration::UnitName(uint32_t index, int32_t kind) {
    ELB_Handle h = E2_GetInfo(int(index), kind, nullptr, nullptr);
    const char *library = nullptr, *unit = nullptr, *secondary = nullptr;
    if (!h || !elbfetch::Reader(design_.get()).GetUnitName(h, &library, &unit, &secondary) || !unit) return {};
    return unit;
}

namespace {
// A name as the unit writes it, as VHDL's names are shown: in capitals,
// an extended identifier exactly.  A subtype the compiler made for one
// object is named after its base ("~std_logic_vector{3~_downto~0}~").
std::string Shown(const char* stored) {
    // "~std_logic_vector{3~_downto~0}~" loses its first '~', is cut at '{' and gives
    // "STD_LOGIC_VECTOR". With the prefix "~ext" four characters go, so "~extwork.pkg.word" gives
    // "WORD". The cut comes before the search for the last dot, so a dot inside the constraint is
    // not taken for a prefix. A lone "~" gives an empty string.
    std::string s = stored;
    if (!s.empty() && s[0] == '~') {
        s.erase(0, s.rfind("~ext", 0) == 0 ? 4 : 1);
        s = s.substr(0, s.find_first_of("{~"));
        if (size_t dot = s.rfind('.'); dot != std::string::npos) s.erase(0, dot + 1);
    }
    if (!s.empty() && s[0] == '\\') return s;
    return plat::ToUpperAscii(s);
}

// True only if the type has exactly these character literals in this order: ('1', '0') does not
// match "01".
bool CharactersAre(const TypeRef& t, const char* chars) {
    uint32_t n = t.Literals();
    if (n != std::char_traits<char>::length(chars)) return false;
    for (uint32_t p = 0; p < n; ++p)
        if (t.LiteralIsIdentifier(p) || t.LiteralCharacter(p) != uint8_t(chars[p])) return false;
    return true;
}
}  // namespace

// A stored name that Shown reduces to nothing counts as missing. Shapes are tested next, and
// whatever fits none gets its index, as in "TYPE_12".
std::string LibraryElaboration::TypeName(uint32_t type) {
    if (const char* stored = E2_GetTypeName(int(type)))
        if (std::string shown = Shown(stored); !shown.empty()) return shown;
    // A type without a name of its own (none from the reader): the standard
    // ones by their shape.
    TypeRef t(type);
    switch (t.Kind()) {
    case tkind::Time: return "TIME";
    case tkind::Integer: return "INTEGER";
    case tkind::Float: return "REAL";
    case tkind::Enumeration:
        if (CharactersAre(t, "UX01ZWLH-")) return "STD_LOGIC";
        if (CharactersAre(t, "01")) return "BIT";
        if (t.Literals() == 256 && t.AllCharacters()) return "CHARACTER";
        if (t.Literals() == 2 && !t.AllCharacters()) return "BOOLEAN";
        break;
    case tkind::Array: {
        // The element is named by the same rules, so an unnamed one-dimensional array of a
        // nine-valued "UX01ZWLH-" type becomes "STD_LOGIC_VECTOR". Arrays of more dimensions fall
        // through to the index name.
        std::string e = TypeName(t.Element().Index());
        if (t.Dimensions() == 1 && (e == "STD_LOGIC" || e == "BIT")) return e + "_VECTOR";
        if (t.Dimensions() == 1 && e == "CHARACTER") return "STRING";
        break;
    }
    default: break;
    }
    return fmt::format("TYPE_{}", type);
}

std::string LibraryElaboration::LiteralName(uint32_t type, uint32_t position) {
    if (const char* stored = E2_GetLiteralName(int(type), int(position))) return Shown(stored);
    TypeRef t(type);
    // The same test by which TypeName chooses "BOOLEAN", so type and literals agree; change both
    // together. Position 0 is "FALSE".
    if (t.Kind() == tkind::Enumeration && t.Literals() == 2 && !t.AllCharacters()) return position ? "TRUE" : "FALSE";
    return fmt::format("LIT_{}", position);
}

namespace {
std::vector<Elaboration::DataFlowItem> Items(C_DataFlowIterator it) {
    std::vector<Elaboration::DataFlowItem> out;
    for (; !it.end(); ++it) {
        int a = 0, b = 0, c = 0;
        it.GetData(a, b, c);
        // Entries with a negative index or a count below one are dropped before the casts, as -1
        // would turn into 4294967295.
        if (a >= 0 && b >= 0 && c > 0) out.push_back({uint32_t(a), uint32_t(b), uint32_t(c)});
    }
    return out;
}
}  // namespace

std::vector<Elaboration::DataFlowItem> LibraryElaboration::ProcessReads(uint32_t process) {
    return Items(GetProcessItems(int(process)));
}

std::vector<Elaboration::DataFlowItem> LibraryElaboration::SignalReaders(uint32_t signal) {
    return Items(GetSignalItems(int(signal)));
}

std::string LibraryElaboration::FieldName(uint32_t type, uint32_t field) {
    if (const char* stored = E2_GetFieldName(int(type), int(field))) return Shown(stored);
    return fmt::format("FIELD_{}", field);
}

// This overload differs from the other UnitName only in the signedness of the second argument: a
// uint32_t asks for a unit of a type, an int32_t for the design unit behind an index. Unlike
// FieldName it makes up no name, and a missing one gives an empty string.
std::string LibraryElaboration::UnitName(uint32_t type, uint32_t unit) {
    const char* stored = E2_GetUnitName(int(type), int(unit));
    return stored ? Shown(stored) : std::string();
}

}  // namespace kpc
