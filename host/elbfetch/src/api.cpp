// The ELB_ operations: members of a Reader bound to one design, and the
// exported functions over the current design as thin wrappers of them.
#include <elbfetch/elbfetch.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "design.h"
#include "records.h"

namespace elbfetch {

// Defined here, where design.h makes Design a complete type, as delete needs.
void DesignDeleter::operator()(Design* d) const { delete d; }

namespace {
// A static inside the function is built on first use, so the order in which static objects of
// other source files are set up does not matter.
DesignPtr& Current() {
    static DesignPtr d;
    return d;
}
}  // namespace

DesignPtr LoadDesign(librarian::Librarian& libs, std::string_view library, std::string_view unit,
                     const Limits& limits, Elaborations elaborations) {
    // The pointer owns the design before Load starts, so an exception thrown by Load frees the
    // half-loaded design on its way to the caller.
    DesignPtr d(new Design(limits, elaborations));
    d->Load(libs, library, unit);
    return d;
}

bool RecordsSpent(const Design& design) { return design.RecordsSpent(); }

// The assignment destroys the design that was current. Handles, record arrays and strings obtained
// from it must not be used after this call.
void SetCurrentDesign(DesignPtr design) { Current() = std::move(design); }
Design* CurrentDesign() { return Current().get(); }

// Gives one name per loaded text, in the order of texts(). The names are copied, so the list may
// outlive the design.
std::vector<std::string> DesignFiles(const Design& design) {
    std::vector<std::string> files;
    for (const auto& t : design.texts()) files.push_back(t->file);
    return files;
}

}  // namespace elbfetch

using elbfetch::Design;
using elbfetch::DUnit;
using elbfetch::Instance;
using elbfetch::Reader;

namespace {

// Only the upper end is cut: 3000000000 becomes 2147483647. The callers pass totals, which are not
// negative, so there is no lower bound.
int32_t Clamp(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max())); }

// The records of the unit behind a handle, or null.
elbfetch::UnitRecords* Rec(Design* d, ELB_Handle h) {
    DUnit* u = d ? Design::UnitOf(h) : nullptr;
    if (!u) return nullptr;
    // Fetching the records can throw. The exception stops here because the operations report
    // failure as null or zero and do not throw to their callers.
    try {
        return &d->Rec().Of(u);
    } catch (...) {
        return nullptr;
    }
}

// The two member pointers pick an array and its counter, which must belong together. When the
// records cannot be had, the count is set to 0 along with the null result, so a loop over the
// count does nothing. The array stays the property of the design's records; the caller must not
// free it.
template <class T>
T* List(Design* d, ELB_Handle h, int32_t* count, T* elbfetch::UnitRecords::*ptr, int32_t elbfetch::UnitRecords::*n) {
    elbfetch::UnitRecords* r = Rec(d, h);
    if (count) *count = r ? r->*n : 0;
    return r ? r->*ptr : nullptr;
}

// A file number outside the list falls back to the first source, and a text without sources to its
// own file. With sources a.vhd and b.vhd, number 1 gives b.vhd and number 5 gives a.vhd. The
// result refers to a string inside the unit, so its characters last as long as the unit does.
const std::string& SourceOf(const elbfetch::Unit* t, uint32_t fileNo) {
    if (fileNo < t->sources.size()) return t->sources[fileNo];
    if (!t->sources.empty()) return t->sources[0];
    return t->file;
}

// Position of object `index` of `kind` in the scope of unit u (or of the
// instance itself for the element token).
int Position(const Design* d, DUnit* u, Instance* in, int32_t kind, const char** path, int32_t* line,
             const char** name, int32_t index) {
    if (!u) return 0;
    const elbfetch::Unit* t = u->text;
    const elbfetch::Scope& s = u->S();
    // Hands out bare character pointers, so whatever is passed as p and n must have its characters
    // stored in the design. A temporary string would leave the caller with a dangling pointer.
    // Outputs given as null are skipped.
    auto set = [&](const std::string& p, uint32_t l, const auto& n) {
        if (path) *path = p.c_str();
        if (line) *line = static_cast<int32_t>(l);
        if (name) *name = n.c_str();
        return 1;
    };
    auto in_ = [&](size_t n) { return index >= 0 && static_cast<size_t>(index) < n; };
    switch (kind) {
    case ELB_TOKEN_ELEMENT:
        // A component instance is placed at the statement that creates it, which stands in the
        // parent's text. Hence both the source list and the line come from the parent's unit and
        // not from the unit the component is bound to.
        if (in && in->component) {
            const elbfetch::Unit* pt = in->parent->unit->text;
            const auto [stmtLine, stmtSource] =
                d->StatementPlace(pt, in->parent->unit->scope, static_cast<int32_t>(d->StatementIndex(in)));
            Instance::Texts& texts = in->T();
            // The label is built on the first request and kept with the instance, since the caller
            // receives a pointer to its characters and not a copy.
            if (texts.label.empty()) texts.label = in->Label();
            return set(SourceOf(pt, stmtSource), stmtLine, texts.label);
        }
        // An instance that is no entity takes its line from the scope but its name from the
        // instance, so the name is the instance's own label.
        if (in && !in->IsEntity()) {
            Instance::Texts& texts = in->T();
            if (texts.label.empty()) texts.label = in->Label();
            return set(SourceOf(t, 0), s.line, texts.label);
        }
        // Without a scope number the unit itself is meant, and its text supplies line and name;
        // otherwise the nested scope does.
        return set(SourceOf(t, 0), u->scope ? s.line : t->line, u->scope ? s.label : t->name);
    case ELB_TOKEN_SIGNAL:
    case ELB_TOKEN_PORT:
        if (!in_(s.SignalTotal())) return 0;
        // PooledName gives the pooled characters a c_str(), which is what set expects. Ports and
        // signals share one list, so an index counts across both.
        return set(SourceOf(t, s.SignalFile(static_cast<size_t>(index))), s.SignalLine(static_cast<size_t>(index)),
                   elbfetch::PooledName(s.SignalName(static_cast<size_t>(index))));
    case ELB_TOKEN_GENERIC:
    case ELB_TOKEN_CONSTANT:
    case ELB_TOKEN_VARIABLE:
    case ELB_TOKEN_SHARED_VARIABLE:
        // Generics, constants, variables and shared variables lie in one list. The index is a
        // place in that whole list, not among the objects of the kind asked for, and the kind is
        // not compared with what is found there.
        if (!in_(s.vars.size())) return 0;
        return set(SourceOf(t, s.vars[static_cast<size_t>(index)].fileNo), s.vars[static_cast<size_t>(index)].line,
                   s.vars[static_cast<size_t>(index)].name);
    case ELB_TOKEN_FILE:
        if (!in_(s.files.size())) return 0;
        return set(SourceOf(t, s.files[static_cast<size_t>(index)].fileNo), s.files[static_cast<size_t>(index)].line,
                   s.files[static_cast<size_t>(index)].name);
    case ELB_TOKEN_TYPE:
        // Types, like subprograms below, are reported in source 0 of the text, while the lists
        // above take a file number from the object.
        if (!in_(s.types.size())) return 0;
        return set(SourceOf(t, 0), s.types[static_cast<size_t>(index)].line, s.types[static_cast<size_t>(index)].name);
    case ELB_TOKEN_PROCESS:
        if (!in_(s.processes.size())) return 0;
        return set(SourceOf(t, s.processes[static_cast<size_t>(index)].fileNo),
                   s.processes[static_cast<size_t>(index)].line, s.processes[static_cast<size_t>(index)].label);
    case ELB_TOKEN_SUBPROGRAM:
        if (!in_(s.subprograms.size())) return 0;
        return set(SourceOf(t, 0), s.subprograms[static_cast<size_t>(index)].line,
                   s.subprograms[static_cast<size_t>(index)].name);
    default: return 0;
    }
}

// Which of the six words holds the base of an object kind.
int WordOf(int32_t kind) {
    // These numbers are the places within the word array given to SetSIMPREP2Idx, and
    // GetPackageFromSignal reads idx[1] on the same understanding, so they must change together.
    // Kinds without a base, such as subprograms, give -1, on which GetCodePathExternal gives up.
    switch (kind) {
    case ELB_TOKEN_GENERIC:
    case ELB_TOKEN_CONSTANT:
    case ELB_TOKEN_VARIABLE:
    case ELB_TOKEN_SHARED_VARIABLE: return 0;
    case ELB_TOKEN_SIGNAL:
    case ELB_TOKEN_PORT: return 1;
    case ELB_TOKEN_PROCESS: return 2;
    case ELB_TOKEN_FILE: return 3;
    case ELB_TOKEN_TYPE: return 4;
    default: return -1;
    }
}

const std::string& UnitHierarchy(DUnit* u, bool path) {
    // Both forms are filled together on first use, so testing one is enough. A package pack in
    // library lib gives ":lib:pack" and ":lib:pack:"; a unit top of another level gives ":top" and
    // ":top:", without its library. The text is the owner's, so a nested block yields the name of
    // the unit that holds it.
    if (u->hierarchy.empty()) {
        const elbfetch::Unit* t = u->owner->text;
        u->hierarchy = u->level == 0 ? ":" + t->library + ":" + t->name : ":" + t->name;
        u->pathName = u->hierarchy + ":";
    }
    return path ? u->pathName : u->hierarchy;
}

}  // namespace

// This and the totals that follow answer 0 when the reader has no design, so a caller cannot tell
// that case from an empty design.
int32_t Reader::GetSignalQntity() const { return D() ? Clamp(D()->signalCount) : 0; }
int32_t Reader::GetVariableQntity() const { return D() ? Clamp(D()->variableCount) : 0; }
int32_t Reader::GetProcessQntity() const { return D() ? Clamp(D()->processCount) : 0; }
int32_t Reader::GetSubprogramTemplateQntity() const { return D() ? Clamp(D()->subprogramCount) : 0; }
int32_t Reader::GetStaticTemplateQntity() const { return 0; }
int32_t Reader::GetStaticTemplateSize() const { return 0; }
int32_t Reader::GetInstantiationNumber() const { return D() ? Clamp(D()->entityInstances) : 0; }
bool Reader::IsGenerateForExist() const { return D() && D()->forGenerate; }
int32_t Reader::GetPackageQ() const { return D() ? D()->packageCount : 0; }
// Counts every entry of the unit table: packages, files and their nested blocks alike.
int32_t Reader::GetAllComponentQ() const { return D() ? static_cast<int32_t>(D()->units.size()) : 0; }

uint32_t Reader::GetMacroQntity() const {
    Design* d = D();
    if (!d) return 0;
    uint64_t sum = 0;
    try {
        for (DUnit* u : d->units) {
            // Only units that are their own owner are counted, so nested blocks do not enter the
            // sum.
            if (u->owner != u) continue;
            ER_ModelTable* m = d->Rec().Of(u).model;
            if (!m) continue;
            // One model table with this value decides the answer for the whole design, and a
            // failure to get the records gives the same value.
            if (m->macroCount == 0xFFFFFFFFu) return 0xFFFFFFFFu;
            sum += m->macroCount;
        }
    } catch (...) {
        return 0xFFFFFFFFu;
    }
    // The sum is kept in 64 bits and cut one below 0xFFFFFFFF, so an ordinary total can never be
    // taken for that special answer. For example, 0xFFFFFFF0 + 0x20 is returned as 0xFFFFFFFE.
    return static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFEu));
}

// Packages fill the first packageCount places of the unit table, and a unit's number is its place
// there, so the successor is found without a search. With three packages, the one numbered 2 leads
// to 3, which is past the end, and null ends the walk.
ELB_Handle Reader::GetELBPackage(ELB_Handle previous) const {
    Design* d = D();
    if (!d) return nullptr;
    int32_t next = 0;
    if (previous) {
        DUnit* p = Design::AsUnit(previous);
        if (!p || p->level != 0) return nullptr;
        next = p->number + 1;
    }
    return next < d->packageCount ? d->units[static_cast<size_t>(next)] : nullptr;
}

// Unit numbers also count packages and blocks, so they are no index into the list of files, and
// the previous file has to be searched for. Null follows the last file as well as a handle that is
// not in the list.
ELB_Handle Reader::GetELBFile(ELB_Handle previous) const {
    Design* d = D();
    if (!d) return nullptr;
    if (!previous) return d->files.empty() ? nullptr : d->files[0];
    DUnit* p = Design::AsUnit(previous);
    if (!p || p->level != 1) return nullptr;
    auto it = std::find(d->files.begin(), d->files.end(), p);
    if (it == d->files.end() || ++it == d->files.end()) return nullptr;
    return *it;
}

// Blocks are numbered directly after their file, the first one being the file's number plus 1. The
// difference of the two numbers is therefore already the index of the block that follows: for file
// 10 and previous block 11 it is 1, the second block. The file is its own owner, hence the
// separate test that refuses it as previous.
ELB_Handle Reader::GetELBBlock(ELB_Handle file, ELB_Handle previous) const {
    DUnit* f = D() ? Design::AsUnit(file) : nullptr;
    if (!f || f->level != 1) return nullptr;
    size_t next = 0;
    if (previous) {
        DUnit* p = Design::AsUnit(previous);
        if (!p || p->owner != f || p == f) return nullptr;
        next = static_cast<size_t>(p->number - f->number);
    }
    return next < f->blocks.size() ? f->blocks[next] : nullptr;
}

// Null on the first call ends a caller's loop at once, here and for the configurations below.
ELB_Handle Reader::GetELBComponent(ELB_Handle, ELB_Handle) const { return nullptr; }
ELB_Handle Reader::GetELBConfiguration(ELB_Handle) const { return nullptr; }

// Answers -1 for a handle without a unit, because 0 is the number of the first unit in the table.
int32_t Reader::GetELBFileNr(ELB_Handle handle) const {
    DUnit* u = D() ? Design::UnitOf(handle) : nullptr;
    return u ? u->number : -1;
}
int32_t Reader::GetELBNr(ELB_Handle handle) const { return GetELBFileNr(handle); }

// A file or package is its own owner and gets its own handle back; a nested block gets the unit
// that contains it.
ELB_Handle Reader::GetELBBlockOwner(ELB_Handle unit) const {
    DUnit* u = D() ? Design::UnitOf(unit) : nullptr;
    return u ? u->owner : nullptr;
}

// Takes a unit handle only. An instance handle gives null here, although GetELBBlockOwner above
// resolves one to its unit.
ELB_Handle Reader::GetPrevBlock(ELB_Handle block) const {
    DUnit* u = D() ? Design::AsUnit(block) : nullptr;
    return u ? u->previous : nullptr;
}

ELB_Handle Reader::GetELBEntityOfCfg(ELB_Handle) const { return nullptr; }
ELB_Handle Reader::GetCorrespondingCfgELB(ELB_Handle) const { return nullptr; }

ELB_Handle Reader::GetRoot() const { return D() ? D()->root : nullptr; }

ELB_Handle Reader::GetNextBlock_elb(ELB_Handle parent, ELB_Handle previous, ELB_Handle* configItem,
                                    bool* configured) const {
    // Both outputs are cleared before any test, so they hold defined values on each return,
    // including the failing ones.
    if (configItem) *configItem = nullptr;
    if (configured) *configured = false;
    Instance* p = D() ? Design::AsInstance(parent) : nullptr;
    if (!p) return nullptr;
    const auto& b = p->Blocks();
    auto it = b.begin();
    if (previous) {
        // The previous block is searched for on every call, which lets the list grow between two
        // calls. It may itself be marked deleted by then; only the blocks after it are tested for
        // that mark. A previous that is not in this list ends the walk.
        it = std::find(b.begin(), b.end(), static_cast<Instance*>(Design::AsInstance(previous)));
        if (it == b.end()) return nullptr;
        ++it;
    }
    for (; it != b.end(); ++it)
        if (!(*it)->deleted) return *it;
    return nullptr;
}

ELB_Handle Reader::GetNextComponentInstance_elb(ELB_Handle instance, ELB_Handle previous, ELB_Handle* component) const {
    if (component) *component = nullptr;
    Design* d = D();
    Instance* e = d ? Design::AsInstance(instance) : nullptr;
    // Components are listed per entity instance. A block handle gets null, and its components have
    // to be asked for through the enclosing entity.
    if (!e || !e->IsEntity()) return nullptr;
    // A leaf (a netlist's cell) has none: no tables are made for it.
    if (!previous && e->Leaf()) return nullptr;
    Instance::Flat* f = nullptr;
    // Getting the flat list can throw; to the caller this looks like an instance without
    // components.
    try {
        f = &d->FlatOf(e);
    } catch (...) {
        return nullptr;
    }
    size_t next = 0;
    if (previous) {
        Instance* p = Design::AsInstance(previous);
        if (!p) return nullptr;
        // Mostly the one handed out last; in a netlist's list the i-th is
        // statement i's; else searched.
        size_t at = f->cursor.load(std::memory_order_relaxed);
        // The cursor is only a guess, and whatever it holds is checked against previous before
        // use. A stale value, or one left by another walk over the same entity, costs time but
        // never gives a wrong successor, which is why relaxed ordering is enough. In a plain walk
        // it always hits: after item 4 was handed out it holds 4, and item 5 is next.
        if (at >= f->count || d->FlatAt(*f, at) != p) {
            // The statement index is tried only for a component directly under this entity. For
            // anything else the count itself serves as an impossible index and leads on to the
            // search.
            at = p->component && p->parent == e ? d->StatementIndex(p) : f->count;
            if (at >= f->count || d->FlatAt(*f, at) != p) {
                for (at = 0; at < f->count && d->FlatAt(*f, at) != p; ++at) {
                }
                if (at == f->count) return nullptr;
            }
        }
        next = at + 1;
    }
    if (next >= f->count) return nullptr;
    // Remembers the item being handed out for the next call. At the end of the list the cursor is
    // left as it was.
    f->cursor.store(next, std::memory_order_relaxed);
    return d->FlatAt(*f, next);
}

// Climbs from inner through its parents and stops at the first entity instance. With block B in
// block A in entity E, both A and E count as outer for B, but nothing above E does. An inner that
// is itself an entity instance is never inside a block by this measure, nor is an instance inside
// itself.
bool Reader::IsBlock(ELB_Handle inner, ELB_Handle outer) const {
    Instance* in = D() ? Design::AsInstance(inner) : nullptr;
    Instance* out = D() ? Design::AsInstance(outer) : nullptr;
    if (!in || !out || in == out) return false;
    for (Instance* p = in; p && !p->IsEntity(); p = p->parent)
        if (p->parent == out) return true;
    return false;
}

// Fills the caller's record and returns 1, or returns 0 and leaves the record untouched.
int Reader::GetELBDescription(ELB_Handle handle, ER_Unit* out) const {
    DUnit* u = D() ? Design::UnitOf(handle) : nullptr;
    if (!u || !out) return 0;
    const elbfetch::Scope& s = u->S();
    out->number = u->number;
    // A nested scope has a line of its own; the unit as a whole uses the line of its text.
    out->line = static_cast<int32_t>(u->scope ? s.line : u->text->line);
    out->level = u->level;
    out->kind = u->kind;
    out->generateKind = s.generateKind;
    // The index counts only for a generate, so it is reported as 0 for any other scope.
    out->generateIndex = s.generateKind ? s.generateIndex : 0;
    return 1;
}

// The list getters differ only in the pair of fields they name, and List does the rest. A new one
// must name an array together with its own counter.
ER_Signal* Reader::GetSignals(ELB_Handle h, int32_t* n) const {
    return List(D(), h, n, &elbfetch::UnitRecords::signals, &elbfetch::UnitRecords::signalCount);
}
ER_Variable* Reader::GetVariables(ELB_Handle h, int32_t* n) const {
    return List(D(), h, n, &elbfetch::UnitRecords::vars, &elbfetch::UnitRecords::varCount);
}
ER_File* Reader::GetFiles(ELB_Handle h, int32_t* n) const {
    return List(D(), h, n, &elbfetch::UnitRecords::files, &elbfetch::UnitRecords::fileCount);
}
ER_Type* Reader::GetTypes(ELB_Handle h, int32_t* n) const {
    return List(D(), h, n, &elbfetch::UnitRecords::types, &elbfetch::UnitRecords::typeCount);
}
ER_Process* Reader::GetProcess(ELB_Handle h, int32_t* n) const {
    return List(D(), h, n, &elbfetch::UnitRecords::processes, &elbfetch::UnitRecords::processCount);
}
ER_Subprogram* Reader::GetSubprograms(ELB_Handle h, int32_t* n) const {
    return List(D(), h, n, &elbfetch::UnitRecords::subprograms, &elbfetch::UnitRecords::subprogramCount);
}
// Nothing is recorded for this list or for the other external ones that answer the same way. The
// count must still be written, since callers may pass an uninitialised variable and loop on it.
ER_Static* Reader::GetStatics(ELB_Handle, int32_t* n) const {
    if (n) *n = 0;
    return nullptr;
}
ER_ExtSignal* Reader::GetExtSignals(ELB_Handle, int32_t* n) const {
    if (n) *n = 0;
    return nullptr;
}
ER_ExtObject* Reader::GetExtVariables(ELB_Handle, int32_t* n) const {
    if (n) *n = 0;
    return nullptr;
}
ER_ExtObject* Reader::GetExtFiles(ELB_Handle, int32_t* n) const {
    if (n) *n = 0;
    return nullptr;
}
ER_ExtObject* Reader::GetExtTypes(ELB_Handle h, int32_t* n) const {
    return List(D(), h, n, &elbfetch::UnitRecords::extTypes, &elbfetch::UnitRecords::extTypeCount);
}
ER_ExtObject* Reader::GetExtSubprograms(ELB_Handle, int32_t* n) const {
    if (n) *n = 0;
    return nullptr;
}
ER_ObjectLink* Reader::GetObjectLink(ELB_Handle h, int32_t* n) const {
    return List(D(), h, n, &elbfetch::UnitRecords::links, &elbfetch::UnitRecords::linkCount);
}
// Null stands both for a unit without a model table and for records that could not be had.
ER_ModelTable* Reader::GetModel(ELB_Handle h) const {
    elbfetch::UnitRecords* r = Rec(D(), h);
    return r ? r->model : nullptr;
}

namespace {
// The common entry to the tables of an entity instance; blocks, foreign handles and failures all
// give null. Unlike GetNextComponentInstance_elb it makes no exception for leaves, so asking for a
// leaf's association table does get its flat data.
Instance::Flat* FlatOf(Design* d, ELB_Handle instance) {
    Instance* e = d ? Design::AsInstance(instance) : nullptr;
    if (!e || !e->IsEntity()) return nullptr;
    try {
        return &d->FlatOf(e);
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

// The cast only fits the exported type. The design holds the table as const data, so callers
// should read through the pointer and not write.
ER_GenAssocTable* Reader::GetGenAssociationTable(ELB_Handle instance) const {
    Instance::Flat* f = FlatOf(D(), instance);
    return f ? const_cast<ER_GenAssocTable*>(f->gen) : nullptr;
}
ER_PortAssocTable* Reader::GetPortAssociationTable(ELB_Handle instance) const {
    Instance::Flat* f = FlatOf(D(), instance);
    return f ? const_cast<ER_PortAssocTable*>(f->port) : nullptr;
}
// The secondary, configuration and block tables all answer null, which callers have to accept as
// "no table" and not as an error.
ER_GenAssocTable* Reader::GetSecondaryGenAssociationTable(ELB_Handle) const { return nullptr; }
ER_PortAssocTable* Reader::GetSecondaryPortAssociationTable(ELB_Handle) const { return nullptr; }
ER_GenAssocTable* Reader::GetGenConfAssocTable(ELB_Handle) const { return nullptr; }
ER_PortAssocTable* Reader::GetPortConfAssocTable(ELB_Handle) const { return nullptr; }
ER_GenAssocTable* Reader::GetBlockGenAssociationTable(ELB_Handle) const { return nullptr; }
ER_PortAssocTable* Reader::GetBlockPortAssociationTable(ELB_Handle) const { return nullptr; }
// Points straight into the instance's flat data, so a byte written by the caller changes the flags
// that later calls hand out.
uint8_t* Reader::GetFlagTable(ELB_Handle instance) const {
    Instance::Flat* f = FlatOf(D(), instance);
    return f ? f->flags.data() : nullptr;
}
int Reader::GetGCaseInfo(ELB_Handle, int32_t*, int32_t*) const { return 0; }

// Both the unit and the instance are looked up from the one handle. Position needs the instance
// only for the element token, where it decides between the creating statement and the unit itself;
// other kinds go by the unit's scope. GetCodePathPackage takes the same path.
int Reader::GetCodePath(ELB_Handle handle, int32_t kind, const char** path, int32_t* line, const char** name,
                        int32_t index) const {
    if (!D()) return 0;
    return Position(D(), Design::UnitOf(handle), Design::AsInstance(handle), kind, path, line, name, index);
}

int Reader::GetCodePathPackage(ELB_Handle unit, int32_t kind, const char** path, int32_t* line, const char** name,
                               int32_t index) const {
    if (!D()) return 0;
    return Position(D(), Design::UnitOf(unit), Design::AsInstance(unit), kind, path, line, name, index);
}

int Reader::GetCodePathExternal(int32_t kind, const char** path, int32_t* line, const char** name,
                                int32_t index) const {
    Design* d = D();
    int w = WordOf(kind);
    if (!d || w < 0) return 0;
    int32_t base = 0;
    // The index here counts over the whole design. FloorHandle finds the recorded handle it falls
    // to and that handle's base, and the difference is the place in its own list: index 130 over a
    // base of 120 becomes 10. Position still checks the range, so an index past the end of that
    // list gives 0.
    if (elbfetch::HandleBase* h = d->FloorHandle(w, index, &base))
        return Position(d, Design::UnitOf(h), Design::AsInstance(h), kind, path, line, name, index - base);
    // Packages whose bases were never recorded: their place in the tables.
    for (int32_t p = d->packageCount; p-- > 0;) {
        DUnit* u = d->units[static_cast<size_t>(p)];
        // Runs from the last package down and takes the first whose base is not above the index,
        // which relies on bases rising with the package number. With bases 0, 40 and 90, index 57
        // belongs to the second package as its object 17. Processes and files have no base here
        // and get -1, so they are not found this way.
        int32_t b = w == 1 ? u->signalBase : w == 0 ? u->varBase : w == 4 ? u->typeBase : -1;
        if (b >= 0 && index >= b) return Position(d, u, nullptr, kind, path, line, name, index - b);
    }
    return 0;
}

int Reader::GetCodePathForCfgItem(ELB_Handle, int32_t, const char**, int32_t*, const char**) const { return 0; }

// The names come from the owner, so the handle of a nested block yields those of the unit
// containing it. The pointers lead into the design and are valid as long as it is.
int Reader::GetUnitName(ELB_Handle handle, const char** library, const char** unit, const char** secondary) const {
    DUnit* u = D() ? Design::UnitOf(handle) : nullptr;
    if (!u) return 0;
    const elbfetch::Unit* t = u->owner->text;
    if (library) *library = t->library.c_str();
    if (unit) *unit = t->name.c_str();
    if (secondary) *secondary = t->secondary.c_str();
    return 1;
}

// Only the handle of a package unit is accepted; other units, and instances, give 0 and leave the
// outputs alone.
int Reader::GetPackageName(ELB_Handle handle, const char** library, const char** package) const {
    DUnit* u = D() ? Design::AsUnit(handle) : nullptr;
    if (!u || u->level != 0) return 0;
    if (library) *library = u->text->library.c_str();
    if (package) *package = u->text->name.c_str();
    return 1;
}

namespace {
// The co-simulation mark of an entity instance's unit, or null.
const elbfetch::CbsMark* CbsOf(Instance* in) {
    // Block instances are turned away although they belong to the same text as their entity;
    // otherwise one marked unit would be reported once more for each of its blocks. The pointer
    // leads into the unit's own mark, not to a copy.
    if (!in || in->deleted || !in->IsEntity() || !in->unit || !in->unit->text) return nullptr;
    return in->unit->text->cbs ? &*in->unit->text->cbs : nullptr;
}

// Visits an instance before anything below it, its blocks before its components. A deleted
// instance is skipped together with its whole branch. The same f is passed down by reference, so
// state it gathers is kept across the walk.
template <class F>
void WalkInstances(const Design* d, Instance* in, F&& f) {
    if (!in || in->deleted) return;
    f(in);
    for (Instance* b : in->Blocks()) WalkInstances(d, b, f);
    for (size_t i = 0; i < in->ComponentCount(); ++i) WalkInstances(d, d->Component(in, i), f);
}

// The size includes the closing zero: "compile" with a size of 5 gives "comp". Size 0 has to be
// refused first, as size - 1 would wrap round to a huge number. The caller is not told that a text
// was cut.
void CopyBounded(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}
}  // namespace

// The list is emptied even when there is no design. The command is taken from the first marked
// instance of the walk alone; later ones add just themselves and their signals. If 0 is returned,
// the command buffer has not been written.
int Reader::GetCBSComponentsWithSignals(std::vector<ELB_CBSComponent>& components, char* command, size_t size) const {
    components.clear();
    Design* d = D();
    if (!d) return 0;
    // The mark is a unit's: a design none of whose units carries one (a
    // netlist's hundred thousand cells) has no instance to find.
    const auto& texts = d->texts();
    if (std::none_of(texts.begin(), texts.end(), [](const auto& t) { return t->cbs.has_value(); })) return 0;
    WalkInstances(d, d->root, [&](Instance* in) {
        const elbfetch::CbsMark* m = CbsOf(in);
        if (!m) return;
        if (components.empty()) CopyBounded(m->command, command, size);
        components.push_back({in, m->signals});
    });
    return components.empty() ? 0 : 1;
}

// Answers 0 without touching the buffer when the instance's unit has no mark or the mark names no
// file. A name cut to the size of the buffer still counts as success.
int Reader::GetCBSTopFileName(ELB_Handle handle, char* buffer, size_t size) const {
    if (!D()) return 0;
    const elbfetch::CbsMark* m = CbsOf(Design::AsInstance(handle));
    if (!m || m->file.empty()) return 0;
    CopyBounded(m->file, buffer, size);
    return 1;
}

// The handle is tried as an instance first and then as a unit. A unit has no place in the instance
// tree, so its text is made from its library and name by UnitHierarchy, here without the closing
// colon.
const char* Reader::GetHierarchy(ELB_Handle handle) const {
    Design* d = D();
    if (!d) return nullptr;
    if (Instance* in = Design::AsInstance(handle)) return d->Hierarchy(in);
    if (DUnit* u = Design::AsUnit(handle)) return UnitHierarchy(u, false).c_str();
    return nullptr;
}

int Reader::GetSignalNames(ELB_Handle handle, int32_t first, int32_t count, std::vector<const char*>& names) const {
    names.clear();
    DUnit* u = D() ? Design::UnitOf(handle) : nullptr;
    if (!u) return 0;
    const elbfetch::Scope& s = u->S();
    names.reserve(static_cast<size_t>(std::max(count, 0)));
    // The signals of the scope in one call; any asked for outside it are "".
    const int64_t end = static_cast<int64_t>(first) + std::max(count, 0);
    // The wanted range is cut to the signals that exist, in 64 bits so that first + count cannot
    // overflow. With 5 signals, first 3 and count 4, the end is 7, and 3 and 4 are read.
    const int64_t from = std::clamp<int64_t>(first, 0, static_cast<int64_t>(s.SignalTotal()));
    const int64_t to = std::clamp<int64_t>(end, from, static_cast<int64_t>(s.SignalTotal()));
    // Fills the places before signal 0. First -2 with count 4 gives two empty names and then
    // signals 0 and 1, so names[k] always belongs to signal first + k.
    for (int64_t k = first; k < std::min(end, from); ++k) names.push_back("");
    s.SignalNames(static_cast<size_t>(from), static_cast<size_t>(to - from), names);
    // Fills the places after the last signal. The maximum matters when first itself lies beyond
    // the end: with 5 signals, first 9 and count 2, counting from 5 would add six names where two
    // were asked for.
    for (int64_t k = std::max(to, static_cast<int64_t>(first)); k < end; ++k) names.push_back("");
    return 1;
}

// For a unit this and GetInstanceNameHierarchy give the same text, the form with the closing
// colon; they differ only for instances.
const char* Reader::GetPathNameHierarchy(ELB_Handle handle) const {
    Design* d = D();
    if (!d) return nullptr;
    if (Instance* in = Design::AsInstance(handle)) return d->PathName(in).c_str();
    if (DUnit* u = Design::AsUnit(handle)) return UnitHierarchy(u, true).c_str();
    return nullptr;
}

const char* Reader::GetInstanceNameHierarchy(ELB_Handle handle) const {
    Design* d = D();
    if (!d) return nullptr;
    if (Instance* in = Design::AsInstance(handle)) return d->InstanceName(in).c_str();
    if (DUnit* u = Design::AsUnit(handle)) return UnitHierarchy(u, true).c_str();
    return nullptr;
}

int Reader::GetPackageFromSignal(int32_t signal, const char** path, const char** name) const {
    Design* d = D();
    if (!d) return 0;
    for (int32_t p = 0; p < d->packageCount; ++p) {
        DUnit* u = d->units[static_cast<size_t>(p)];
        // Bases set for the unit take precedence over the signalBase it has otherwise.
        int32_t base = u->idxSet ? u->idx[1] : u->signalBase;
        int32_t n = static_cast<int32_t>(u->S().SignalTotal());
        // The upper bound is exclusive: base 40 with 10 signals covers 40 to 49. A package without
        // signals covers nothing, so it cannot claim a neighbour's first signal.
        if (signal >= base && signal < base + n) {
            if (path) *path = UnitHierarchy(u, false).c_str();
            if (name) *name = u->S().SignalName(static_cast<size_t>(signal - base));
            return 1;
        }
    }
    return 0;
}

// Sources are counted from 0 in the owner's list, and null past the end lets a caller count up
// until it stops. Unlike SourceOf, there is no falling back to the first source.
const char* Reader::GetSource(ELB_Handle handle, int which) const {
    DUnit* u = D() ? Design::UnitOf(handle) : nullptr;
    if (!u || which < 0) return nullptr;
    const auto& s = u->owner->text->sources;
    return static_cast<size_t>(which) < s.size() ? s[static_cast<size_t>(which)].c_str() : nullptr;
}

// Only kinds kept in the variable list have an answer. A shared variable lies there too, but its
// kind is not accepted and gives -1, the same as a bad handle or index.
int32_t Reader::GetProcessID(ELB_Handle handle, int32_t index, int32_t kind) const {
    DUnit* u = D() ? Design::UnitOf(handle) : nullptr;
    if (!u || index < 0) return -1;
    const elbfetch::Scope& s = u->S();
    if (kind == ELB_TOKEN_VARIABLE || kind == ELB_TOKEN_CONSTANT || kind == ELB_TOKEN_GENERIC) {
        if (static_cast<size_t>(index) >= s.vars.size()) return -1;
        return s.vars[static_cast<size_t>(index)].process;
    }
    return -1;
}

// A result of 0 has two meanings, told apart by exists: true means the resulting name is taken,
// false that the handle, the kind of instance or the postfix was unsuitable. The name is not
// changed in either case.
int Reader::SetPostfixName(ELB_Handle branch, const char* postfix, bool* exists) const {
    Design* d = D();
    Instance* b = d ? Design::AsInstance(branch) : nullptr;
    if (exists) *exists = false;
    if (!b || b->IsEntity() || !postfix) return 0;
    if (d->NameTaken(b, postfix)) {
        if (exists) *exists = true;
        return 0;
    }
    d->SetPostfix(b, postfix);
    return 1;
}

ELB_Handle Reader::CopyBranchPostfix(ELB_Handle last, const char* postfix, bool* exists) const {
    Design* d = D();
    Instance* b = d ? Design::AsInstance(last) : nullptr;
    if (exists) *exists = false;
    if (!b || b->IsEntity() || !b->parent || !postfix) return nullptr;
    // The second test compares the wanted name with the one the branch bears now. If g is already
    // labelled g__1, a copy with "__1" would give two branches the same name. NameKey is applied
    // to both sides, so they are compared in the same form in which names are matched.
    if (d->NameTaken(b, postfix) || elbfetch::NameKey(b->Label()) == elbfetch::NameKey(std::string(b->name) + postfix)) {
        if (exists) *exists = true;
        return nullptr;
    }
    // Copying a branch can throw; the caller then gets null with exists still false, which sets
    // this apart from a name already taken.
    try {
        return d->Copy(b, postfix);
    } catch (...) {
        return nullptr;
    }
}

// Works on blocks and generates only; entity instances, and with them the root, cannot be removed
// this way. The walks above pass over an instance marked deleted.
int Reader::DeleteBranch(ELB_Handle branch) const {
    Design* d = D();
    Instance* b = d ? Design::AsInstance(branch) : nullptr;
    if (!b || b->IsEntity()) return 0;
    d->Delete(b);
    return 1;
}

int Reader::SetSIMPREP2Idx(ELB_Handle handle, const int32_t* words) const {
    Design* d = D();
    if (!d || !words) return 0;
    auto* h = static_cast<elbfetch::HandleBase*>(handle);
    // The pointer made above must not be used before this test has shown the handle to be a unit
    // or an instance, since the cast itself checks nothing. The array comes without a length, so
    // the caller has to supply all six words.
    if (!Design::AsUnit(handle) && !Design::AsInstance(handle)) return 0;
    return d->SetBases(h, words) ? 1 : 0;
}

// Null is returned for a foreign handle or when there is no design. Otherwise the answer is what
// the design's Bases gives for the handle.
const int32_t* Reader::GetBaseIdxFromHandle(ELB_Handle handle) const {
    if (!D() || (!Design::AsUnit(handle) && !Design::AsInstance(handle))) return nullptr;
    return D()->Bases(static_cast<const elbfetch::HandleBase*>(handle));
}

uint32_t Reader::GetRecordedHandleCount() const {
    const Design* d = D();
    return d ? static_cast<uint32_t>(d->RecordedCount()) : 0;
}

ELB_Handle Reader::GetRecordedHandle(uint32_t k) const {
    const Design* d = D();
    return d ? d->Recorded(k) : nullptr;
}

// Arrays obtained from the list getters belong to the records dropped here, so callers must fetch
// them again afterwards instead of keeping the old pointers.
void Reader::Clear_SIMPREP2_Data() const {
    if (Design* d = D()) d->DropRecords();
}

// A handle that is no instance reaches the design as null, so what happens then is up to the
// design's own method. The same holds for ReleaseSignals.
int Reader::ReleaseAssociations(ELB_Handle instance) const {
    Design* d = D();
    return d && d->ReleaseAssociations(Design::AsInstance(instance)) ? 1 : 0;
}

int Reader::ReleaseSignals(ELB_Handle instance) const {
    Design* d = D();
    return d && d->ReleaseSignals(Design::AsInstance(instance)) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The exported operations over the current design.

namespace {
// A fresh Reader is made for each call over whatever design is current then, so a change through
// SetCurrentDesign takes effect with the next operation. With no design set, the Reader's own null
// tests supply the answer.
Reader Slot() { return Reader(elbfetch::CurrentDesign()); }
}  // namespace

// The wrappers hold no state and add no checks. What a null handle or a bad index leads to is
// settled in the Reader member of the same name, and a change of behaviour belongs there, so that
// code using a Reader directly sees it too.
int32_t ELB_GetSignalQntity() { return Slot().GetSignalQntity(); }
int32_t ELB_GetVariableQntity() { return Slot().GetVariableQntity(); }
int32_t ELB_GetProcessQntity() { return Slot().GetProcessQntity(); }
int32_t ELB_GetSubprogramTemplateQntity() { return Slot().GetSubprogramTemplateQntity(); }
int32_t ELB_GetStaticTemplateQntity() { return Slot().GetStaticTemplateQntity(); }
int32_t ELB_GetStaticTemplateSize() { return Slot().GetStaticTemplateSize(); }
uint32_t ELB_GetMacroQntity() { return Slot().GetMacroQntity(); }
int32_t ELB_GetInstantiationNumber() { return Slot().GetInstantiationNumber(); }
bool ELB_IsGenerateForExist() { return Slot().IsGenerateForExist(); }
int32_t ELB_GetPackageQ() { return Slot().GetPackageQ(); }
int32_t ELB_GetAllComponentQ() { return Slot().GetAllComponentQ(); }
ELB_Handle ELB_GetELBPackage(ELB_Handle previous) { return Slot().GetELBPackage(previous); }
ELB_Handle ELB_GetELBFile(ELB_Handle previous) { return Slot().GetELBFile(previous); }
ELB_Handle ELB_GetELBBlock(ELB_Handle file, ELB_Handle previous) { return Slot().GetELBBlock(file, previous); }
ELB_Handle ELB_GetELBComponent(ELB_Handle file, ELB_Handle previous) { return Slot().GetELBComponent(file, previous); }
ELB_Handle ELB_GetELBConfiguration(ELB_Handle previous) { return Slot().GetELBConfiguration(previous); }
int32_t ELB_GetELBFileNr(ELB_Handle handle) { return Slot().GetELBFileNr(handle); }
int32_t ELB_GetELBNr(ELB_Handle handle) { return Slot().GetELBNr(handle); }
ELB_Handle ELB_GetELBBlockOwner(ELB_Handle unit) { return Slot().GetELBBlockOwner(unit); }
ELB_Handle ELB_GetPrevBlock(ELB_Handle block) { return Slot().GetPrevBlock(block); }
ELB_Handle ELB_GetELBEntityOfCfg(ELB_Handle configuration) { return Slot().GetELBEntityOfCfg(configuration); }
ELB_Handle ELB_GetCorrespondingCfgELB(ELB_Handle instance) { return Slot().GetCorrespondingCfgELB(instance); }
ELB_Handle ELB_GetRoot() { return Slot().GetRoot(); }
ELB_Handle ELB_GetNextBlock_elb(ELB_Handle parent, ELB_Handle previous, ELB_Handle* configItem, bool* configured) {
    return Slot().GetNextBlock_elb(parent, previous, configItem, configured);
}
ELB_Handle ELB_GetNextComponentInstance_elb(ELB_Handle instance, ELB_Handle previous, ELB_Handle* component) {
    return Slot().GetNextComponentInstance_elb(instance, previous, component);
}
bool ELB_IsBlock(ELB_Handle inner, ELB_Handle outer) { return Slot().IsBlock(inner, outer); }
int ELB_GetELBDescription(ELB_Handle handle, ER_Unit* out) { return Slot().GetELBDescription(handle, out); }
ER_Signal* ELB_GetSignals(ELB_Handle handle, int32_t* count) { return Slot().GetSignals(handle, count); }
ER_Variable* ELB_GetVariables(ELB_Handle handle, int32_t* count) { return Slot().GetVariables(handle, count); }
ER_File* ELB_GetFiles(ELB_Handle handle, int32_t* count) { return Slot().GetFiles(handle, count); }
ER_Type* ELB_GetTypes(ELB_Handle handle, int32_t* count) { return Slot().GetTypes(handle, count); }
ER_Process* ELB_GetProcess(ELB_Handle handle, int32_t* count) { return Slot().GetProcess(handle, count); }
ER_Subprogram* ELB_GetSubprograms(ELB_Handle handle, int32_t* count) { return Slot().GetSubprograms(handle, count); }
ER_Static* ELB_GetStatics(ELB_Handle handle, int32_t* count) { return Slot().GetStatics(handle, count); }
ER_ExtSignal* ELB_GetExtSignals(ELB_Handle handle, int32_t* count) { return Slot().GetExtSignals(handle, count); }
ER_ExtObject* ELB_GetExtVariables(ELB_Handle handle, int32_t* count) { return Slot().GetExtVariables(handle, count); }
ER_ExtObject* ELB_GetExtFiles(ELB_Handle handle, int32_t* count) { return Slot().GetExtFiles(handle, count); }
ER_ExtObject* ELB_GetExtTypes(ELB_Handle handle, int32_t* count) { return Slot().GetExtTypes(handle, count); }
ER_ExtObject* ELB_GetExtSubprograms(ELB_Handle handle, int32_t* count) {
    return Slot().GetExtSubprograms(handle, count);
}
ER_ObjectLink* ELB_GetObjectLink(ELB_Handle handle, int32_t* count) { return Slot().GetObjectLink(handle, count); }
ER_ModelTable* ELB_GetModel(ELB_Handle handle) { return Slot().GetModel(handle); }
ER_GenAssocTable* ELB_GetGenAssociationTable(ELB_Handle instance) { return Slot().GetGenAssociationTable(instance); }
ER_PortAssocTable* ELB_GetPortAssociationTable(ELB_Handle instance) { return Slot().GetPortAssociationTable(instance); }
ER_GenAssocTable* ELB_GetSecondaryGenAssociationTable(ELB_Handle instance) {
    return Slot().GetSecondaryGenAssociationTable(instance);
}
ER_PortAssocTable* ELB_GetSecondaryPortAssociationTable(ELB_Handle instance) {
    return Slot().GetSecondaryPortAssociationTable(instance);
}
ER_GenAssocTable* ELB_GetGenConfAssocTable(ELB_Handle instance) { return Slot().GetGenConfAssocTable(instance); }
ER_PortAssocTable* ELB_GetPortConfAssocTable(ELB_Handle instance) { return Slot().GetPortConfAssocTable(instance); }
ER_GenAssocTable* ELB_GetBlockGenAssociationTable(ELB_Handle block) {
    return Slot().GetBlockGenAssociationTable(block);
}
ER_PortAssocTable* ELB_GetBlockPortAssociationTable(ELB_Handle block) {
    return Slot().GetBlockPortAssociationTable(block);
}
uint8_t* ELB_GetFlagTable(ELB_Handle instance) { return Slot().GetFlagTable(instance); }
int ELB_GetGCaseInfo(ELB_Handle item, int32_t* code, int32_t* kind) { return Slot().GetGCaseInfo(item, code, kind); }
int ELB_GetCodePath(ELB_Handle handle, int32_t kind, const char** path, int32_t* line, const char** name,
                    int32_t index) {
    return Slot().GetCodePath(handle, kind, path, line, name, index);
}
int ELB_GetCodePathPackage(ELB_Handle unit, int32_t kind, const char** path, int32_t* line, const char** name,
                           int32_t index) {
    return Slot().GetCodePathPackage(unit, kind, path, line, name, index);
}
int ELB_GetCodePathExternal(int32_t kind, const char** path, int32_t* line, const char** name, int32_t index) {
    return Slot().GetCodePathExternal(kind, path, line, name, index);
}
int ELB_GetCodePathForCfgItem(ELB_Handle item, int32_t kind, const char** path, int32_t* line, const char** name) {
    return Slot().GetCodePathForCfgItem(item, kind, path, line, name);
}
int ELB_GetUnitName(ELB_Handle handle, const char** library, const char** unit, const char** secondary) {
    return Slot().GetUnitName(handle, library, unit, secondary);
}
int ELB_GetPackageName(ELB_Handle handle, const char** library, const char** package) {
    return Slot().GetPackageName(handle, library, package);
}
const char* ELB_GetHierarchy(ELB_Handle handle) { return Slot().GetHierarchy(handle); }
const char* ELB_GetPathNameHierarchy(ELB_Handle handle) { return Slot().GetPathNameHierarchy(handle); }
const char* ELB_GetInstanceNameHierarchy(ELB_Handle handle) { return Slot().GetInstanceNameHierarchy(handle); }
int ELB_GetPackageFromSignal(int32_t signal, const char** path, const char** name) {
    return Slot().GetPackageFromSignal(signal, path, name);
}
const char* ELB_GetSource(ELB_Handle handle, int which) { return Slot().GetSource(handle, which); }
int32_t ELB_GetProcessID(ELB_Handle handle, int32_t index, int32_t kind) {
    return Slot().GetProcessID(handle, index, kind);
}
// A standard vector crosses the interface here, so the caller must be built with a matching C++
// library.
int GetCBSComponentsWithSignals(std::vector<ELB_CBSComponent>& components, char* command, size_t size) {
    return Slot().GetCBSComponentsWithSignals(components, command, size);
}
int ELB_GetCBSTopFileName(ELB_Handle handle, char* buffer, size_t size) {
    return Slot().GetCBSTopFileName(handle, buffer, size);
}
int ELB_SetPostfixName(ELB_Handle branch, const char* postfix, bool* exists) {
    return Slot().SetPostfixName(branch, postfix, exists);
}
ELB_Handle ELB_CopyBranchPostfix(ELB_Handle last, const char* postfix, bool* exists) {
    return Slot().CopyBranchPostfix(last, postfix, exists);
}
int ELB_DeleteBranch(ELB_Handle branch) { return Slot().DeleteBranch(branch); }
int ELB_SetSIMPREP2Idx(ELB_Handle handle, const int32_t* words) { return Slot().SetSIMPREP2Idx(handle, words); }
const int32_t* ELB_GetBaseIdxFromHandle(ELB_Handle handle) { return Slot().GetBaseIdxFromHandle(handle); }
uint32_t ELB_GetRecordedHandleCount() { return Slot().GetRecordedHandleCount(); }
ELB_Handle ELB_GetRecordedHandle(uint32_t k) { return Slot().GetRecordedHandle(k); }
void ELB_Clear_SIMPREP2_Data() { return Slot().Clear_SIMPREP2_Data(); }
