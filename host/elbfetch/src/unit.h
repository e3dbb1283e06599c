// One ELB unit as read from its text: declarations, processes,
// instantiations and nested blocks, with every reference inside the unit
// resolved to an index.  References to other units (instantiated entities,
// package types) stay by name until the design is loaded.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text.h"

namespace plat {
class FileView;
}

namespace elbfetch {

// Names are kept as they are shown: an extended identifier with its
// backslashes (an inner one doubled).  The key folds the letter case of
// basic identifiers only.
std::string NameKey(std::string_view display);
std::string ExtendedDisplay(std::string_view content);

// A constant value as the text writes it.
struct Value {
    enum class Kind : uint8_t {
        Integer,     // (i N)
        Real,        // (r X)
        Time,        // (t X UNIT): a real with its unit code 240..247
        TimeDirect,  // (d N): in the kernel's time base
        Char,        // 'c': a character literal of an enumeration type
        Ident,       // an enumeration identifier (TRUE, note, ...)
        String,      // _string \"text"\ (also B"..." and X"..." bit strings, expanded)
        Aggregate,   // (_aggregate ITEM...)
    };
    struct Item {
        int32_t choice = -1;  // -1 positional, 1 named, 0 others
        int64_t index = 0;    // named index or member ordinal
        std::shared_ptr<const Value> value;
    };
    Kind kind = Kind::Integer;
    int64_t integer = 0;
    double real = 0;
    uint32_t unit = 0;
    std::string text;  // Char, Ident, String
    std::vector<Item> items;
    uint32_t line = 0;
};

// A reference from the unit's text to one of its signals, with an element
// path ("3", "d_7_0"), empty for the whole signal.
struct SignalRef {
    int32_t signal = -1;  // compiled index in the unit (file, then blocks)
    std::string path;
    uint32_t line = 0;
};

struct RangeDecl {
    int dir = 1;  // 1 ascending, 2 descending
    bool open = false;
    Value left, right;
};

struct TypeDecl {
    std::string name;  // the text objects name it by
    uint32_t line = 0;
    bool external = false;
    // External types: the package and the type's name there.
    std::string extLibrary, extPackage, extName;
    // Internal types.
    int32_t kind = 0;  // ER_Type kind
    std::vector<RangeDecl> ranges;
    std::vector<std::string> literals;  // enumeration: "'c'" or an identifier
    std::vector<std::pair<std::string, int64_t>> units;
    std::vector<std::pair<std::string, int32_t>> members;  // record members and their type references
    int32_t element = -1;                                  // type reference (arrays, access, file)
    int32_t resolution = -1;                               // subprogram reference
    int32_t base = -1;                                     // subtypes: the type they narrow
};

// An implicit signal: its kind (ELB_IMPLICIT_*), its prefix and the time
// parameter of 'STABLE, 'QUIET and 'DELAYED (null: none, time 0).
struct ImplicitDecl {
    uint32_t kind = 0;
    SignalRef prefix;
    std::unique_ptr<Value> time;
};

// Names a unit keeps for all its life, each one's characters (ended by a
// zero byte) in blocks that never move: a netlist declares a signal for
// each of its many nets, and a name of its own heap block each would cost
// more than the name.
class NamePool {
public:
    NamePool() = default;
    NamePool(const NamePool&) = delete;  // names point into the blocks
    NamePool& operator=(const NamePool&) = delete;
    const char* Add(std::string_view s) {
        char* at = Room(s.size() + 1);
        if (!s.empty()) std::memcpy(at, s.data(), s.size());  // an empty view may hold no address
        at[s.size()] = '\0';
        return at;
    }
    // The parts one after the other, as one name.
    const char* Add(std::initializer_list<std::string_view> parts);
    // `head`, `separator` and `tail` as one name (an instance's path: its
    // parent's, a colon and its label).
    const char* Add(std::string_view head, char separator, std::string_view tail) {
        char* at = Room(head.size() + tail.size() + 2);
        if (!head.empty()) std::memcpy(at, head.data(), head.size());
        at[head.size()] = separator;
        if (!tail.empty()) std::memcpy(at + head.size() + 1, tail.data(), tail.size());
        at[head.size() + 1 + tail.size()] = '\0';
        return at;
    }

private:
    char* Room(size_t need) {
        if (need > left_) return NewRoom(need);
        char* at = free_;
        free_ += need;
        left_ -= need;
        return at;
    }
    char* NewRoom(size_t need);
    static constexpr size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;  // in the block being filled
    size_t left_ = 0;
    size_t held_ = 0;  // in the blocks filled so far
};

// A name in a unit's NamePool.
class PooledName {
public:
    PooledName() = default;
    explicit PooledName(const char* text) : text_(text) {}
    const char* c_str() const { return text_; }
    std::string_view view() const { return text_; }
    std::string str() const { return text_; }
    operator std::string_view() const { return text_; }

private:
    const char* text_ = "";
};

// The extras of a signal that is more than a net: an initial value, an
// alias, an implicit signal.
struct SignalExtra {
    std::unique_ptr<Value> init;
    std::unique_ptr<SignalRef> alias;        // an alias of (an element of) another signal
    std::unique_ptr<ImplicitDecl> implicit;  // an implicit signal of a prefix
};

struct SignalDecl {
    PooledName name;  // in the unit's names
    int32_t type = -1;
    uint32_t line = 0;
    uint32_t fileNo = 0;
    uint8_t mode = 0;  // ELB_SIG_* mode bit of a port
    bool extended = false;
    bool port = false;
    std::unique_ptr<SignalExtra> more;

    const Value* Init() const { return more ? more->init.get() : nullptr; }
    const SignalRef* Alias() const { return more ? more->alias.get() : nullptr; }
    const ImplicitDecl* Implicit() const { return more ? more->implicit.get() : nullptr; }
    SignalExtra& More() {
        if (!more) more = std::make_unique<SignalExtra>();
        return *more;
    }
};

struct VarDecl {
    std::string name;
    bool extended = false;
    int32_t token = 0;  // ELB_TOKEN_GENERIC, _CONSTANT or _VARIABLE
    int32_t type = -1;
    int32_t process = -1;  // owning process in the scope, -1 none
    std::unique_ptr<Value> init;
    uint32_t line = 0;
    uint32_t fileNo = 0;
    // An alias: the aliased constant or variable (compiled index) and its
    // element path.
    int32_t alias = -1;
    std::string aliasPath;
};

// A file object: its file type and, when it is opened where it is
// declared, the open kind (0 read, 1 write, 2 append) and the external name.
struct FileDecl {
    std::string name;
    bool extended = false;
    int32_t type = -1;
    uint32_t line = 0;
    uint32_t fileNo = 0;
    int32_t openKind = -1;  // -1: not opened by its declaration
    std::string openName;
};

struct ProcessDecl {
    std::string label;
    int32_t code = -1;  // -1: a netlist connection
    uint16_t flags = 0;
    uint32_t line = 0;
    uint32_t fileNo = 0;
    std::vector<SignalRef> assigned, waits, reads;
};

struct SubprogramDecl {
    std::string name;
    int32_t body = -1;
    uint32_t builtin = 0;  // built-in number, 0 none
    uint32_t line = 0;
};

// Texts that many records of a unit repeat (formal names, element paths,
// library and cell names), each kept once and named by a number; 0 is the
// empty text.
class Strings {
public:
    Strings();
    Strings(const Strings&) = delete;  // the map views the list's texts
    Strings& operator=(const Strings&) = delete;
    uint32_t Add(std::string_view s);
    const std::string& operator[](uint32_t id) const { return list_[id]; }

private:
    void Grow();
    std::deque<std::string> list_;  // never moves a text
    // Open addressing over the ids: a hash and the id (0: an empty slot).
    struct Slot {
        uint64_t hash;
        const char* text;  // the kept text's
        uint32_t len, id;
    };
    std::vector<Slot> slots_;
    uint32_t count_ = 1;  // texts kept, the empty one included
};

// A port association, in a few words: a netlist has several for each of
// its many instances.  Texts are numbers in the unit's Strings.
struct PortMap {
    uint32_t formal = 0;      // the child's port, by name
    uint32_t formalPath = 0;  // an element of it, 0 for the whole port
    int32_t actual = -1;      // the actual signal (compiled index in the unit) when >= 0
    uint32_t actualPath = 0;  // the actual's element path
    uint32_t line = 0;
    // Conversion functions: compiled subprogram indexes in the instantiating
    // unit, -1 none.  The formal's converts the formal's value for the
    // actual (f(formal) => actual), the actual's the other way.
    int32_t formalConversion = -1, actualConversion = -1;
    std::unique_ptr<Value> value;  // the constant when the actual is no signal
};

struct GenericMap {
    std::string formal;
    bool formalExtended = false;
    std::string formalPath;  // an element of the generic, empty for all of it
    std::unique_ptr<Value> value;
    uint32_t line = 0;
};

// A generic or port of a component declaration: its name and default
// (null: none).
struct ComponentFormal {
    std::string name;
    std::unique_ptr<Value> init;
    uint32_t line = 0;
};

struct ComponentDecl {
    std::string name;
    uint32_t line = 0;
    std::vector<ComponentFormal> generics, ports;
};

// One association of a binding: a formal of the bound entity (or an element
// of it) and a formal of the component (`local`), a value, or neither (open).
struct BindingMap {
    std::string formal;
    bool formalExtended = false;
    std::string formalPath;
    std::string local;  // by name
    std::unique_ptr<Value> value;
    uint32_t line = 0;
};

// The entity a component instance stands for, with the associations of the
// entity's formals; without a map the formals are associated by name.
struct Binding {
    std::string library, entity, architecture;
    bool genericMap = false, portMap = false;
    std::vector<BindingMap> generics, ports;
    uint32_t line = 0;
};

// (_for LABELS COMPONENT BINDING): a configuration specification of a
// scope, or an item of a configuration declaration.
struct ConfigItem {
    std::vector<std::string> labels;  // keys; empty with `all` or `others`
    bool all = false, others = false;
    std::string component;  // by name
    Binding binding;
    uint32_t line = 0;
};

struct Instantiation {
    std::string name;
    bool extended = false;
    // The instantiated cell's library, entity and architecture (numbers in
    // the unit's Strings), or the component declaration it instantiates
    // (empty for an entity instance) until the reader binds it to an entity.
    uint32_t library = 0, entity = 0, architecture = 0, component = 0;
    int32_t componentScope = -1, componentIndex = -1;  // its declaration
    uint32_t line = 0;
    uint32_t fileNo = 0;
    // Its associations: runs of the unit's portMaps and genericMaps (one
    // store for the unit rather than a heap block for each instance).
    uint32_t portBegin = 0, portCount = 0;
    uint32_t genericBegin = 0, genericCount = 0;
};

struct ObjectLinkDecl {
    int32_t kind;
    int32_t index;  // in the scope's own list
};

// The design file itself (scope 0) or one of its blocks, in pre-order.
struct Scope {
    std::string label;
    bool extended = false;
    int32_t parent = -1;
    uint32_t line = 0;
    int32_t generateKind = 0;     // 21 for, 29 if
    int32_t generateIndex = -1;   // for: type reference; if: code index
    std::vector<TypeDecl> types;  // internal types only
    std::vector<SignalDecl> signals;
    // What the run's queries read of a signal once a design read for one
    // elaboration has been walked: its name and place.  The declarations
    // themselves (type, mode, initial value) are then given back, and
    // `signals` is empty; the Signal* calls below answer from either.  The
    // places are kept in runs of signals declared at one line of one source
    // (a netlist's nets all come from the line of its architecture): a
    // signal's place is its run's.
    struct SignalPlaceRun {
        uint32_t first = 0;  // the run's first signal; it ends at the next run's
        uint32_t line = 0;
        uint32_t fileNo = 0;
    };
    // The kept names, in groups of kSignalNameGroup signals: the unit's
    // names are added as its signals are declared, so that a group's names
    // usually lie one after another in its NamePool, each after the ending
    // zero of the one before.  Such a group keeps its first name's address
    // alone; a group that is not (the pool's block ended within it) keeps
    // each name's address (`signalNamesApart`, in group order, listed by
    // `signalGroupsApart`).
    static constexpr size_t kSignalNameGroup = 8;
    std::vector<const char*> signalNameGroups;  // null for a group kept apart
    std::vector<uint32_t> signalGroupsApart;
    std::vector<const char*> signalNamesApart;
    uint32_t signalNameCount = 0;
    std::vector<SignalPlaceRun> signalPlaceRuns;
    std::vector<VarDecl> vars;
    std::vector<FileDecl> files;
    std::vector<ProcessDecl> processes;
    std::vector<SubprogramDecl> subprograms;
    std::vector<ObjectLinkDecl> links;
    std::vector<Instantiation> instantiations;
    std::vector<ComponentDecl> components;
    std::vector<ConfigItem> configs;  // configuration specifications
    std::vector<int32_t> blocks;  // child scopes in order
    // Compiled index of the scope's first object of each list.
    int32_t signalBase = 0, varBase = 0, fileBase = 0, typeBase = 0, processBase = 0, subprogramBase = 0;

    size_t SignalTotal() const { return signals.empty() ? signalNameCount : signals.size(); }
    // Signal k's name and place (k below SignalTotal()).
    const char* SignalName(size_t k) const { return signals.empty() ? KeptSignalName(k) : signals[k].name.c_str(); }
    uint32_t SignalLine(size_t k) const { return signals.empty() ? PlaceRunOf(k).line : signals[k].line; }
    uint32_t SignalFile(size_t k) const { return signals.empty() ? PlaceRunOf(k).fileNo : signals[k].fileNo; }
    // The names of the signals from `first` on, `count` of them (all below
    // SignalTotal()), appended to `names`.
    void SignalNames(size_t first, size_t count, std::vector<const char*>& names) const;
    // The run of kept places that holds signal k (k below SignalTotal()).
    const SignalPlaceRun& PlaceRunOf(size_t k) const;
    // Keeps only the signals' names and their places' runs (see SignalPlaceRun).
    void KeepSignalPlaces();

private:
    const char* KeptSignalName(size_t k) const;
};

struct CodeModel {
    std::string key, name;
    int32_t blocks = 0;
    uint32_t line = 0;
};

// (_cbs COMMAND FILE [(SIGNAL...)]): every instance of the unit is simulated
// by an external simulator, started by COMMAND with FILE, once the SIGNALs
// (of the instance) hold '0' or '1'.
struct CbsMark {
    std::string command, file;
    std::vector<std::string> signals;
    uint32_t line = 0;
};

struct Use {
    std::string library, package;
    uint32_t line = 0;
};

class Unit {
public:
    std::string file;  // as given to the reader
    std::string library;
    std::string name, secondary;
    bool nameExtended = false;
    bool package = false;
    // A configuration declaration (origin CONFIGURATION): the entity it
    // configures is the secondary name, its items bind the entity's
    // component instances.
    bool configuration = false;
    std::vector<ConfigItem> configItems;
    std::string origin, version, time;
    uint32_t line = 0;
    std::vector<std::string> sources;
    std::vector<Use> uses;
    std::vector<Scope> scopes;        // 0: the unit, then its blocks in pre-order
    std::vector<TypeDecl> externals;  // external types, in the order the text declares them
    std::optional<CodeModel> model;
    std::optional<CbsMark> cbs;
    Strings strings;
    NamePool names;  // the signals' names
    std::vector<PortMap> portMaps;        // of every instantiation, each one's together
    std::vector<GenericMap> genericMaps;  // likewise

    const std::string& Str(uint32_t id) const { return strings[id]; }
    std::span<const PortMap> Ports(const Instantiation& in) const {
        return {portMaps.data() + in.portBegin, in.portCount};
    }
    std::span<const GenericMap> Generics(const Instantiation& in) const {
        return {genericMaps.data() + in.genericBegin, in.genericCount};
    }

    size_t SignalCount() const;
    size_t VarCount() const;
    size_t ProcessCount() const;
    // The scope and local index of a compiled signal index.
    std::pair<int32_t, int32_t> SignalAt(int32_t compiled) const;
    // Compiled type reference -> the declaration (internal or external).
    const TypeDecl* TypeAt(int32_t ref) const;
};

// Position of a character or identifier literal in an enumeration type's
// literals, -1 when it is none of them.
int64_t LiteralPosition(const TypeDecl& t, const Value& v);

// Reads one unit's text (the library is the one it is read from).  A zero
// byte must follow the text, as it follows a string's or a plat::FileView's.
// With `view`, the view the text is, the text's pages go back to the system
// as the reader is done with them (Limits::giveBackBytes).
std::unique_ptr<Unit> ReadUnit(std::string_view text, const std::string& file, const std::string& library,
                               const Limits& limits, plat::FileView* view = nullptr);

}  // namespace elbfetch
