// netxlate: EDIF 2 0 0 netlist converter.  Internal declarations shared by
// the reader, the mapping step and the three writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/printf.h>
#include <platform/files.h>
#include <platform/text.h>

#include "nxmessages.h"

namespace nx {

inline constexpr const char* kVersion = "1.0.2.44";

// Modes of the command line.
enum Mode : uint16_t { kModeVtx = 1, kModeVhdl = 2, kModeElb = 4, kModeVtxProps = 8 };

// Port directions.
enum Dir : uint8_t { kIn = 1, kOut = 2, kInout = 4, kInternal = 8 };

// Bits of a cell's flags.
enum CellFlag : uint8_t {
    kComponentDeclared = 1,  // the VHDL architecture being written declares it
    kNotExported = 2,        // $EXPORT$ of the mapping file: instances are left out
};

// Bits of a port's declaration flags.
enum PortFlag : uint8_t {
    kNotConnectedYet = 1,  // scratch of the ELB writer's port maps
    kNotDeclared = 2,      // not declared on its own: named by an element of an array port
};

enum Kind : uint8_t {
    kNew = 0,
    kEdifFile = 1,
    kLibrary = 2,
    kDesign = 3,
    kCell = 4,
    kView = 5,
    kPort = 6,
    kInstance = 7,
    kProperty = 8,
    kNet = 9,
    kBus = 11,
    kTiming = 12
};

// A property value truncated to an integer; values outside the target's
// range (EDIF scaled numbers reach 1e35) saturate instead of overflowing.
template <class Int>
Int TruncateTo(double v) {
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (!(v == v)) return 0;
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

struct Node;
struct Join;

// Storage that lives as long as the run: names and small arrays are carved
// from large blocks rather than allocated one by one.
class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    void* Allocate(size_t bytes, size_t align = alignof(std::max_align_t));
    // A copy of the text that stays valid as long as the pool.
    std::string_view Copy(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t room_ = 0;
};

// The joins of one node, kept in the run's pool.
class JoinList {
public:
    Join** begin() const { return data_; }
    Join** end() const { return data_ + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Join* operator[](size_t i) const { return data_[i]; }
    void push_back(Pool& pool, Join* j) { insert(pool, size_, j); }
    void insert(Pool& pool, size_t at, Join* j);
    void assign(Pool& pool, const std::vector<Join*>& joins);

    Join** data_;
    uint32_t size_;
    uint32_t cap_;
};

// A 32-bit hash of a name, letter case ignored, whose low bits are as good
// as its high ones (tables take a slot from the low bits; the platform's
// hash leaves them alike for names that differ only past their first bytes,
// as "id00001" and "id00002" do).
inline uint32_t NoCaseHash32(std::string_view key) {
    uint64_t h = plat::NoCaseHash()(key);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    return static_cast<uint32_t>(h >> 32);
}

// Named objects of one kind under their names (their ids), letter case
// ignored: found by hash, visited in the order of their names (as an
// ordered map would).
class NameTable {
public:
    // An entry is its node: `auto& [name, node]` binds the node's id and the
    // node.
    struct Entry {
        Node* second;
        std::string_view Key() const;
        template <size_t I>
        auto get() const {
            if constexpr (I == 0) {
                return Key();
            } else {
                return second;
            }
        }
    };
    using const_iterator = const Entry*;
    // Visiting sorts the entries once after they changed.
    const Entry* begin() const {
        if (!sorted_) Sort();
        return entries_.data();
    }
    const Entry* end() const { return entries_.data() + entries_.size(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry* find(std::string_view key) const;
    size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
    Node* at(std::string_view key) const;  // throws std::out_of_range
    // Adds the node under its id unless the id is there (letter case ignored).
    bool emplace(Node* node);
    // The node of `key`; when there is none, make() gives the node to add
    // (its id equal to `key`, letter case ignored).  One hash for both.
    template <class Make>
    Node* FindOrAdd(std::string_view key, bool* existed, Make make) {
        if (slots_.empty()) {
            const Entry* e = find(key);
            *existed = e != end();
            if (*existed) return e->second;
            Node* added = make();
            Add(Entry{added}, 0);
            return added;
        }
        uint32_t h = Hash(key);
        const Entry* e = Probe(key, h);
        *existed = e != nullptr;
        if (*existed) return e->second;
        Node* added = make();
        Add(Entry{added}, h);
        return added;
    }

private:
    static uint32_t Hash(std::string_view key);
    const Entry* Probe(std::string_view key, uint32_t hash) const;
    void Add(const Entry& e, uint32_t hash);  // the key must not be in the table
    void Place(uint64_t slot) const;
    void Sort() const;
    void Index() const;
    static constexpr size_t kLinear = 8;  // tables up to this size are searched without an index
    mutable std::vector<Entry> entries_;
    // The hash of the key (low half) and entry index + 1 (high half), 0 when
    // free; a power of two in size, at most four fifths used.  The hash spares a comparison of names
    // on most collisions and a new hash when the index grows.
    mutable std::vector<uint64_t> slots_;
    mutable bool sorted_ = true;
};
using Tree = NameTable;

// A connection of a net to a pin of an instance (`instance`) or to a port
// of the view itself (`instance` null).  The same join is in the net's list
// and in the instance's pins or the port's nets.
struct Join {
    Node* instance = nullptr;
    Node* net = nullptr;
    int32_t member = 0;  // element of an EDIF array port
    bool hasMember = false;
    Node* port = nullptr;
};

struct TimingRecord;

struct Property {
    std::string valueKind;  // "boolean", "integer", "minomax", "string" or another keyword
    std::vector<double> numbers;
    std::vector<std::string> strings;
    double mnm[3] = {0, 0, 0};
    bool mnmPresent[3] = {false, false, false};
    bool timeFlag = false;
    bool boolValue = false;
};

// Fields that few nodes use (buses, cells, the EDIF file, timing values),
// kept apart so that the many instances, nets and signals stay small.
struct NodeExtra {
    // EDIF file
    int programCode = 0;
    int32_t maxInstances = 0, maxPorts = 0;
    // cell
    Node* firstView = nullptr;
    char busBracket = 0;
    int32_t instanceCount = 0, portCount = 0;
    TimingRecord* timing = nullptr;
    // port
    std::string_view designator;
    Node* portOf = nullptr;  // port instance: the port it stands for
    // net
    Join* arrayJoin = nullptr;
    Join* carrier = nullptr;  // the element of an array port that names the net
    // cell
    Node* library = nullptr;
    // property
    std::unique_ptr<Property> prop;
    // instance
    std::vector<int32_t> timingValues;
    // bus
    int32_t elementCount = 0;
    int32_t left = 0, right = 0, step = 1;
    bool boundsSet = false;
    int32_t declLeft = 0, declRight = 0;
    bool rangeDeclared = false;
    std::string_view baseName;
    Node* arrayOwner = nullptr;  // the array port that made the bus
};

// One record shape for every named object of the netlist.  Names are held
// by the run's pool.  The many instances, nets and signals make most of the
// run's memory: the record is kept to two cache lines (fields that few nodes
// use live in NodeExtra).
struct Node {
    Node() : pins{} {}
    int32_t vstate = 0;  // VHDL name state: 0 as is, 1 extended identifier, >1 generated name
    Kind kind = kNew;
    bool hasDisplay : 1 = false;
    // library
    bool external : 1 = false;
    // design record
    bool designForm : 1 = false;
    // cell
    bool written : 1 = false;
    // view
    bool hasContents : 1 = false;
    bool viewWritten : 1 = false;
    // port (also internal signal and port instance)
    bool hasIndex : 1 = false;
    uint8_t dir = kInout;
    uint8_t declFlags = 0;  // PortFlag bits
    // cell
    uint8_t flags = 0;  // CellFlag bits

private:
    uint16_t indexSize_ = 0;

public:
    union {
        int32_t number = 0;    // bus, cell, instance
        int32_t signalNumber;  // port
    };
    // port
    int32_t arrayWidth = 0;
    int32_t indexValue = 0;

public:
    std::string_view display;
    std::string_view id;

    std::string_view Name() const { return hasDisplay ? display : id; }
    // `text` must outlive the node (Run::Intern).
    void SetDisplay(std::string_view text) {
        hasDisplay = true;
        display = text;
    }

    // Collections, made on first use (most nodes hold none).
    struct Trees {
        Tree libraries, designs;             // EDIF file
        Tree cells;                          // library
        Tree views;                          // cell
        Tree ports, instances, nets, buses;  // view
        Tree properties;                     // view, port, instance
        Tree portInstances;                  // instance
    };
    std::unique_ptr<Trees> trees;
    Trees& T() {
        if (!trees) trees = std::make_unique<Trees>();
        return *trees;
    }
    const Trees& T() const {
        static const Trees empty;
        return trees ? *trees : empty;
    }
    const Tree& libraries() const { return T().libraries; }
    const Tree& designs() const { return T().designs; }
    const Tree& cells() const { return T().cells; }
    const Tree& views() const { return T().views; }
    const Tree& ports() const { return T().ports; }
    const Tree& instances() const { return T().instances; }
    const Tree& nets() const { return T().nets; }
    const Tree& buses() const { return T().buses; }
    const Tree& properties() const { return T().properties; }
    const Tree& portInstances() const { return T().portInstances; }

    // The fields of NodeExtra, made on first write.
    std::unique_ptr<NodeExtra> extra;
    NodeExtra& X() {
        if (!extra) extra = std::make_unique<NodeExtra>();
        return *extra;
    }
    const NodeExtra& X() const {
        static const NodeExtra none;
        return extra ? *extra : none;
    }

private:
    const char* indexData_ = nullptr;

public:
    // port: the index of a bus element, a view into its name
    std::string_view IndexText() const { return {indexData_, indexSize_}; }
    void SetIndexText(std::string_view text) {
        indexData_ = text.data();
        indexSize_ = static_cast<uint16_t>(text.size());
    }
    // Fields of nodes of different kinds share their places.
    union {
        Node* cell = nullptr;  // instance, design record, view
        Node* bus;             // port: the bus it is an element of
    };
    // An instance or design record has a view, a net a signal, never both.
    union {
        Node* view = nullptr;  // instance, design record
        Node* signal;          // net
    };
    // A node is a port, an instance or a net, never two of them: the join
    // lists share their place.
    union {
        JoinList pins;      // instance: sorted
        JoinList joins;     // net
        JoinList portNets;  // port
    };
    // net: the element of an array port that names the net, if one does
    Join* Carrier() const { return extra ? extra->carrier : nullptr; }
    // cell
    Node* Library() const { return extra ? extra->library : nullptr; }

    bool ViewHasContents() const;  // for a cell: its first view holds instances or nets
    bool NotDeclared() const { return (declFlags & kNotDeclared) != 0; }
    // For a bus: the bounds the writers use, the declared ones when the
    // range was declared, else the ones collected from its elements.
    int32_t LeftBound() const { return X().rangeDeclared ? X().declLeft : X().left; }
    int32_t RightBound() const { return X().rangeDeclared ? X().declRight : X().right; }
};
static_assert(sizeof(Node) <= 128, "the node record outgrew two cache lines");

inline std::string_view NameTable::Entry::Key() const { return second->id; }

struct TimingItem {
    int32_t first = 0, second = 0;
};
struct TimingGeneric {
    std::vector<TimingItem> items;
};
struct TimingRecord {
    std::map<std::string, TimingGeneric, plat::NoCaseLess> generics;
    int32_t genericCount = 0;
    std::map<std::string, int32_t, plat::NoCaseLess> names;
    int32_t nameCount = 0;
};

// A fatal error: the run ends with status 1 after the message is logged.
struct FatalError : std::runtime_error {
    explicit FatalError(const std::string& m) : std::runtime_error(m) {}
};

struct Settings {
    std::vector<std::string> args;  // argv, program name first
    uint16_t mode = 0;
    std::string edifArg;     // quotes removed
    std::string edifFolder;  // up to and including the last separator
    std::string baseName;
    std::string outFolder;
    std::string mapFile;
    bool haveMap = false;
    std::string logName;
    std::string outName;
    // $GENERAL$
    bool haveInit = false;
    std::string init;
    bool havePrefix = false;
    std::string prefix = "E_II_";
    std::string arch = "STRUCTURE";
    std::string worklib = ".";
    std::string elbVersion = "V23";
    bool haveTimingMap = false;
    std::string timingMap;
    bool userNames = true;
    std::string include;
};

// The text of the EDIF file: the file mapped read-only, or a copy where it
// cannot be mapped (an empty file, a pipe).
class EdifInput {
public:
    EdifInput() = default;
    explicit EdifInput(std::string copy) : copy_(std::move(copy)) {}
    EdifInput(EdifInput&& other) noexcept;
    EdifInput& operator=(EdifInput&&) = delete;
    ~EdifInput();
    // Maps the file; false when it cannot be (the caller reads it instead).
    bool Map(const std::string& name);
    std::string_view Text() const;
    operator std::string_view() const { return Text(); }
    // Gives back the memory of the mapped pages before `upTo`.
    void Release(const char* upTo);
    size_t size() const { return Text().size(); }

private:
    void* map_ = nullptr;
    size_t size_ = 0;
    size_t released_ = 0;  // bytes from the start already given back
    std::string copy_;
};

// Objects that live as long as the run, made in large chunks: no heap
// allocation per object, and objects made together stay together.
template <class T, size_t N>
class Slab {
public:
    Slab() = default;
    Slab(const Slab&) = delete;
    Slab& operator=(const Slab&) = delete;
    ~Slab() {
        for (size_t c = 0; c < chunks_.size(); ++c) {
            size_t made = c + 1 == chunks_.size() ? used_ : N;
            for (size_t i = 0; i < made; ++i) chunks_[c][i].~T();
            ::operator delete(chunks_[c], std::align_val_t(alignof(T)));
        }
    }
    T* New() {
        if (chunks_.empty() || used_ == N) {
            chunks_.reserve(chunks_.size() + 1);
            chunks_.push_back(static_cast<T*>(::operator new(N * sizeof(T), std::align_val_t(alignof(T)))));
            used_ = 0;
        }
        T* p = new (chunks_.back() + used_) T();
        ++used_;
        return p;
    }

private:
    std::vector<T*> chunks_;
    size_t used_ = 0;  // objects made in the last chunk
};

}  // namespace nx

template <>
struct std::tuple_size<nx::NameTable::Entry> : std::integral_constant<size_t, 2> {};
template <>
struct std::tuple_element<0, nx::NameTable::Entry> {
    using type = std::string_view;
};
template <>
struct std::tuple_element<1, nx::NameTable::Entry> {
    using type = nx::Node*;
};

namespace nx {

// The whole state of one run.
class Run {
public:
    Run();
    ~Run();
    Settings s;

    // Nodes live as long as the run.  `held`: the id is already the run's
    // (a node's or Intern's), no copy is made.
    Node* NewNode(Kind k, std::string_view id, bool held = false);
    // A copy of the text held as long as the run.
    std::string_view Intern(std::string_view text) { return pool.Copy(text); }
    Pool pool;
    Join* NewJoin();
    TimingRecord* NewTiming();

    Node* edif = nullptr;  // the EDIF-file node
    Tree root;
    // reader state
    Node* curLib = nullptr;
    Node* curCell = nullptr;
    Node* curView = nullptr;
    Node* topCell = nullptr;
    int vendor = 0;
    std::string program, programVersion;  // of the EDIF file's status
    bool timingMode = false;
    int64_t fileSize = 0;
    // The mapped input while it is read: the reader gives back the pages it
    // has passed.
    EdifInput* input = nullptr;
    uint32_t generatedCounter = 2;
    std::string GeneratedName(uint32_t n) const;
    // Whether a name begins with the prefix of generated names (letter case
    // ignored): no other name can be taken for a generated one.
    bool HasGeneratedPrefix(std::string_view name) const {
        if (name.size() < s.prefix.size()) return false;
        if (!s.prefix.empty() && plat::ToLowerAscii(name[0]) != plat::ToLowerAscii(s.prefix[0])) return false;
        return plat::EqualNoCase(name.substr(0, s.prefix.size()), s.prefix);
    }
    uint32_t NextGenerated() { return ++generatedCounter; }

    // input file (for message locations)
    bool inputOpen = false;
    std::string inputName;
    uint32_t line = 1;
    // Text of the lexer's current token (a view into the input or the
    // lexer's buffers while reading; tokenStore holds texts made for it).
    std::string_view tokenText;
    std::string tokenStore;

    // Every output of the run but the log, put in place together when the
    // run has completed (a failed run changes none of them).
    plat::OutputSet outputs;

    // message channel: the log's text, written when the run ends
    bool logging = false;
    std::string logText;
    // The message texts are printf formats.
    template <class... A>
    void LogMessage(const char* format, const A&... args) {
        LogText(fmt::sprintf(format, args...));
    }
    template <class... A>
    void LogWarning(const char* format, const A&... args) {
        WarnText(fmt::sprintf(format, args...));
    }
    template <class... A>
    [[noreturn]] void FatalAt(const char* format, const A&... args) {
        // Messages that name the expected token begin with an upper-case letter.
        FatalAtText(format[0] >= 'A' && format[0] <= 'Z', fmt::sprintf(format, args...));
    }
    template <class... A>
    [[noreturn]] void Fatal(const char* format, const A&... args) {
        FatalText(fmt::sprintf(format, args...));
    }
    // FatalAt with a message of the table that takes no arguments.
    [[noreturn]] void FatalAtId(uint32_t id);
    // The same with a formatted text.
    void LogText(std::string text);
    void WarnText(std::string text);
    [[noreturn]] void FatalAtText(bool expected, const std::string& body);
    [[noreturn]] void FatalText(std::string text);
    // Raw log line (used for the banner).
    void LogLine(const std::string& text);
    // Messages that could not go to the log (no log yet) go to standard error.
    bool echoToStderr = true;
    // When set, messages that have no log file are kept here instead.
    std::string* capture = nullptr;

private:
    Slab<Node, 1024> nodes_;
    Slab<Join, 4096> joins_;
    Slab<TimingRecord, 16> timings_;
};

// Message table.
const char* Msg(uint32_t id);

// Lexer over an in-memory copy of the EDIF file.
enum Tok { kTokOpen = 0, kTokClose = 1, kTokString = 2, kTokInt = 3, kTokIdent = 4, kTokEof = 5 };
class Lexer {
public:
    Lexer(Run& run, std::string_view input) : run_(run), input_(input) {}
    int Next();                                       // next token, reading the pushed-back one first
    void Unget();                                     // push the last token back
    void SkipForm();                                  // up to and including the parenthesis closing the current form
    double ReadNumber();                              // integer token or (e m x)
    std::string_view Text() const { return token_; }  // keyword, identifier or digits
    const std::string& String() const { return string_; }  // last string token
    int32_t Int() const { return int_; }
    size_t Pos() const { return pos_; }

private:
    int Scan();
    int Get() { return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_++]) : -1; }
    void Back() {
        if (pos_ > 0) --pos_;
    }
    void SkipSpace();
    void ScanString();
    void ScanIdentifier();
    void CheckLength();
    [[noreturn]] void TooLong(std::string_view token);
    void ReleaseBehind();
    Run& run_;
    std::string_view input_;
    size_t pos_ = 0;
    bool pushed_ = false;
    int last_ = kTokEof;
    std::string_view token_;  // a view into the input, or a text of the lexer's
    size_t releaseAt_ = 0;    // position at which passed input is given back next
    std::string string_;
    int32_t int_ = 0;
};
bool IsKeyword(std::string_view word);
size_t KeywordCount();

// VHDL identifier rules.
bool IsLegalVhdlName(std::string_view name);
std::string ExtendedId(std::string_view name);  // \name\ with inner backslashes doubled
[[nodiscard]] bool IsBusElementName(std::string_view text, size_t* bracketPos = nullptr);

// Steps of a run.
void ReadGeneralSettings(Run& r);
void ReadNetlist(Run& r, std::string_view text);
void ApplyMaps(Run& r);
TimingRecord* ReadTimingRecord(Run& r, Node* cell);
void WriteVhdl(Run& r, plat::AtomicFile& out);
void WriteElb(Run& r, plat::AtomicFile& list);
void WriteNetlistFiles(Run& r);

// Shared by the writers.
std::vector<Node*> InOrder(const Tree& t);
bool BusComplete(const Node* bus);
// The value an input of a leaf cell that nothing connects is tied to: the
// inactive level of a built-in flip-flop's or latch's RST, SET ('0') and CE
// ('1'), else 'Z'.
char OpenInputValue(Node* cell, const Node* port);
// A library mapped onto the kernel's built-in cells (simprim and its kin).
bool IsBuiltinCellLibrary(const Node* lib);
// The element of an array port that carries `net` is this port's `member`.
bool IsCarrier(const Node* net, const Node* port, int32_t member);
// Whether the assignment that connects a port of the view to the carrier of
// its net drives the port (outputs, and inout ports whose net instances
// drive) or is driven by it.
bool DrivesPort(const Node* port, const Node* net);
std::string VhdlName(Run& r, Node* n);
void ResolveVhdlNames(Run& r);
// Libraries whose cells the writers describe.
std::vector<Node*> WrittenLibraries(Run& r);
// Folder part of a path: up to and including the last '/' or '\'.
std::string FolderPart(const std::string& path);
std::string FileNamePart(const std::string& path);
// Names the output files of cells.  A cell name that could name another
// file (a path separator, "." or "..", a control character or a double
// quote) is not used as it is: the cell's files get a safe name of their own
// (each run of such characters becomes "_", numbered where the name is
// taken), and the log says so.
class FileNamer {
public:
    explicit FileNamer(Run& r) : r_(r) {}
    // A name used as it is; safe names made later avoid it.
    void Keep(const std::string& name);
    std::string Stem(const std::string& name);

private:
    Run& r_;
    std::set<std::string, plat::NoCaseLess> taken_;
    std::map<std::string, std::string> mapped_;
};
// A new output of the run (staged in r.outputs); fatal 4321 when it cannot
// be created or is an input of the run.
plat::AtomicFile& OpenOutput(Run& r, const std::string& name);
// Writes out and closes a staged output; fatal 4321 on a write error.
void FinishFile(Run& r, plat::AtomicFile& f);

// Entry point of the program (argv as given); returns the exit status.
[[nodiscard]] int Main(const std::vector<std::string>& args);

}  // namespace nx
