// The design database: the units of one design, numbered as elaboration
// walks them, the instance hierarchy with its generate copies, and the
// records handed out for elaboration.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "unit.h"

namespace librarian {
class Librarian;
}

namespace elbfetch {

class Records;
struct UnitRecords;

// Every handle starts with this, so that a handle can be told apart.
struct HandleBase {
    enum class Kind : uint8_t { Unit, Instance };
    static constexpr uint32_t kMagic = 0x454C4248;  // "ELBH"
    uint32_t magic = kMagic;
    Kind kind;
    bool idxSet : 1 = false;
    // The instance's flags and its label's place, kept here in room the
    // words' alignment leaves, so that an instance's record stays small.
    // A generate branch deleted.
    bool deleted : 1 = false;
    // Made by an instantiation statement of its parent's scope (a component
    // instance), not the root or a block.
    bool component : 1 = false;
    // The path text is made: the label's text then lies `nameAt` characters
    // into it (Design::Hierarchy), unless the text is kept with the other
    // texts (a label with a postfix, or a path too long for the offset).
    bool hierarchyMade : 1 = false;
    uint16_t nameAt = 0;
    // The six base words, when idxSet, are the unit's own (DUnit::idx) or
    // kept by the design by instance number (Design::Bases): most handles
    // are a netlist's cells, whose words are read by no query after the walk.
    explicit HandleBase(Kind k) : kind(k) {}
};

// A numbered unit: a package, a design file or one of its blocks.
struct DUnit : HandleBase {
    DUnit() : HandleBase(Kind::Unit) {}
    int32_t number = -1;
    Unit* text = nullptr;
    int32_t scope = 0;  // in text->scopes
    int32_t level = 1;
    int32_t kind = ELB_KIND_ENTITY;
    DUnit* owner = this;         // the design file of a block
    DUnit* previous = nullptr;   // the block before (the file for the first one)
    std::vector<DUnit*> blocks;  // a file's blocks, in number order
    // Packages: the first index of their objects in the model's tables.
    int32_t signalBase = 0, varBase = 0, typeBase = 0, subprogramBase = 0;
    int32_t idx[6] = {0, 0, 0, 0, 0, 0};  // the base words recorded (idxSet)
    uint64_t instances = 0;           // design-entity instances of a file
    std::string hierarchy, pathName;  // cached texts of a package

    const Scope& S() const { return text->scopes[static_cast<size_t>(scope)]; }
};

// An instance: the root, a component instance or a block (also a
// generate branch and its copies).  Most instances of a netlist are leaf
// cells: what only an instance with children, a generate copy or an entity
// with component instances needs is kept apart (`Extra`), so that a leaf's
// record holds its place in the hierarchy, its label and its path text
// (40 bytes: a hundred thousand cells have one each).  A component
// instance's statement is not kept: its scope is its parent's, and the
// instances of a scope's statements are made one after another in statement
// order (Design::StatementIndex).
struct Instance : HandleBase {
    Instance() : HandleBase(Kind::Instance) {}
    DUnit* unit = nullptr;  // the design file (entity instances) or the block unit
    Instance* parent = nullptr;
    // The label as shown, a text of the design's names.  The cached path
    // text (the signal lookup asks every instance's) ends with the label
    // when the label has no postfix, so that the label is kept inside it and
    // the text is found from the label (Design::Hierarchy).  A component
    // instance's text is made with it; a block's or the root's is made when
    // first asked, and any is made again after a label above it changed.
    const char* name = "";
    // Entity instances: their component instances in walk order and the
    // association tables (built on demand).  An entity whose component
    // instances are exactly its own statements, in order (a netlist), lists
    // them by number (they were made one after another) and hands out its
    // statements' tables; any other has copies of its own.
    struct Flat {
        // The instances numbered from `from` (Design::FlatAt), or, when
        // `from` is kNotNumbered, those of `ownList`.
        static constexpr size_t kNotNumbered = ~size_t(0);
        size_t from = kNotNumbered;
        size_t count = 0;
        // The place in the list of the instance handed out last: the next
        // one asked for follows it (only a hint, checked before use).
        std::atomic<size_t> cursor{0};
        const ER_GenAssocTable* gen = nullptr;  // null: no tables (none listed, or the records are spent)
        const ER_PortAssocTable* port = nullptr;
        std::vector<Instance*> ownList;
        std::vector<ER_GenAssocTable> ownGen;
        std::vector<ER_PortAssocTable> ownPort;
        std::vector<uint8_t> flags;
    };
    // A generate copy's postfix and the other cached texts, made when first
    // asked for: most instances of a netlist (its cells) never need them.
    struct Texts {
        std::string postfix;
        std::string pathName, instanceName, label;
        // The path text when it does not end with the label (see nameAt).
        const char* hierarchy = nullptr;
    };
    struct Extra {
        std::vector<Instance*> blocks;  // child blocks, in order, copies included
        // The instances of this scope's own statements: made one after
        // another, so numbered from `componentsFrom` (Design::NumberOf), in
        // statement order, and kept by their count alone (a netlist's top
        // would keep a pointer a cell; Design::Component).
        size_t componentsFrom = 0;
        size_t componentCount = 0;
        std::unique_ptr<Flat> flat;
        std::unique_ptr<Texts> texts;
    };
    std::unique_ptr<Extra> extra;

    // A design-entity instance (the root, a component instance), not a
    // block: a block belongs to the nearest one above it (Entity()).
    bool IsEntity() const { return !parent || component; }
    // The design-entity instance this belongs to: itself for one.
    Instance* Entity() {
        Instance* e = this;
        while (e && !e->IsEntity()) e = e->parent;
        return e;
    }
    Extra& X() {
        if (!extra) extra = std::make_unique<Extra>();
        return *extra;
    }
    bool Leaf() const { return !extra || (extra->blocks.empty() && extra->componentCount == 0); }
    const std::vector<Instance*>& Blocks() const { return extra ? extra->blocks : NoInstances(); }
    size_t ComponentCount() const { return extra ? extra->componentCount : 0; }
    Flat* FlatIf() const { return extra ? extra->flat.get() : nullptr; }
    Texts* TextsIf() const { return extra ? extra->texts.get() : nullptr; }
    Texts& T() {
        Extra& x = X();
        if (!x.texts) x.texts = std::make_unique<Texts>();
        return *x.texts;
    }
    const std::string& Postfix() const {
        static const std::string kNone;
        const Texts* t = TextsIf();
        return t ? t->postfix : kNone;
    }
    std::string Label() const { return name + Postfix(); }

private:
    static const std::vector<Instance*>& NoInstances() {
        static const std::vector<Instance*> kNone;
        return kNone;
    }
};

static_assert(sizeof(void*) != 8 || sizeof(Instance) <= 40, "a netlist's cell has an instance record each");

class Design {
public:
    explicit Design(const Limits& limits, Elaborations elaborations = Elaborations::Many);
    ~Design();

    void Load(librarian::Librarian& libs, std::string_view library, std::string_view unit);
    const std::vector<std::unique_ptr<Unit>>& texts() const { return texts_; }
    size_t InstanceCount() const { return instanceCount_; }

    // Units in number order: packages first, then each design file
    // followed by its blocks.
    std::vector<DUnit*> units;
    int32_t packageCount = 0;
    std::vector<DUnit*> files;  // design files in number order
    Instance* root = nullptr;

    // Counts for the sizing questions.
    int64_t signalCount = 0, variableCount = 0, processCount = 0, subprogramCount = 0;
    int64_t entityInstances = 0;
    bool forGenerate = false;

    // Handle checks: null when h is not a handle of this design's kind.
    static DUnit* AsUnit(void* h);
    static Instance* AsInstance(void* h);
    // The unit of a unit handle or of an instance handle.
    static DUnit* UnitOf(void* h);

    Records& Rec();  // builds the records when needed; throws Error when they are spent
    void DropRecords();
    bool Once() const { return elaborations_ == Elaborations::Once; }
    bool RecordsSpent() const { return spent_; }
    // Elaboration is done with a component instance's association entries
    // (Reader::ReleaseAssociations): false when `in` is none.
    bool ReleaseAssociations(Instance* in);
    // Elaboration has laid out the signals of the instance `in`
    // (Reader::ReleaseSignals): whether its unit's signal records went.
    bool ReleaseSignals(Instance* in);

    // Hierarchy texts.
    const char* Hierarchy(Instance* in);  // in the design's names
    const std::string& PathName(Instance* in);
    const std::string& InstanceName(Instance* in);

    // Generate copies.
    bool NameTaken(Instance* branch, const std::string& postfix) const;
    Instance* Copy(Instance* last, const std::string& postfix);
    void SetPostfix(Instance* branch, const std::string& postfix);  // texts below it change too
    void Delete(Instance* branch);
    Instance::Flat& FlatOf(Instance* entity);
    // The i-th instance a flat list holds.
    Instance* FlatAt(const Instance::Flat& f, size_t i) const {
        return f.from == Instance::Flat::kNotNumbered ? f.ownList[i] : InstanceAt(f.from + i);
    }
    // The i-th component instance of `in`'s own statements (i below
    // in->ComponentCount()).
    Instance* Component(const Instance* in, size_t i) const { return InstanceAt(in->extra->componentsFrom + i); }

    // The design file a (library, unit) names, and package lookup.
    DUnit* Package(const std::string& library, const std::string& name) const;
    // The type an external type names: its package and local index.
    std::pair<DUnit*, int32_t> ExternalType(const Unit& u, uint32_t ext) const;
    // A type reference of `u` followed to its declaration.
    struct TypeView {
        const Unit* unit = nullptr;
        const TypeDecl* type = nullptr;
    };
    TypeView ResolveType(const Unit* u, int32_t ref) const;

    // The six words of a handle; the handles with recorded bases answer the
    // queries by table index (the last one recorded owns a shared base).
    // False when `h` is an instance of no design's numbering (nothing kept).
    bool SetBases(HandleBase* h, const int32_t* words);
    // A handle's six words, or null when never set.  The words stay where
    // they are for the design's life, unless the handle's words are set again.
    const int32_t* Bases(const HandleBase* h) const;
    HandleBase* FloorHandle(int word, int32_t index, int32_t* base);
    // The handles recorded, in the order recorded (elaboration's own maps
    // name them by this order instead of keeping a copy).
    size_t RecordedCount() const { return recordedCount_; }
    HandleBase* Recorded(size_t k) const;

    const Limits& limits() const { return limits_; }
    // The target design files of the instantiation statements of `u`, by
    // scope and statement, looked up once for a walk over the unit's
    // statements: null for a package, and for every unit once a design
    // elaborated once has made its instances and records.
    using TargetTable = std::vector<std::vector<DUnit*>>;
    const TargetTable* Targets(const Unit* u) const;
    // A component instance's statement: its place in the scope of its
    // parent's unit.
    size_t StatementIndex(const Instance* in) const { return NumberOf(in) - in->parent->extra->componentsFrom; }
    // The line and source number of an instantiation statement.
    std::pair<uint32_t, uint32_t> StatementPlace(const Unit* u, int32_t scope, int32_t stmt) const;

private:
    Unit* LoadText(librarian::Librarian& libs, const std::string& library, const std::string& name,
                   const std::string& fromFile, uint32_t fromLine, bool wantPackage);
    // Binds the component instances of `t` to entities: by an item of the
    // configuration declaration `items` (the root's instances only), else by
    // a configuration specification of the instance's scope, else by
    // default (the entity named as the component, formals by name).
    void BindComponents(librarian::Librarian& libs, Unit& t, const std::vector<ConfigItem>* items);
    void Number(Unit* rootText);
    void CountInstances();
    Instance* NewInstance();
    Instance* InstanceAt(size_t number) const {
        return &instanceChunks_[number / kInstanceChunk][number % kInstanceChunk];
    }
    // The number of an instance of this design (its place in the order made).
    size_t NumberOf(const Instance* in) const;
    // Appends to the recorded handles (`number`: an instance's, when known).
    void Record(HandleBase* h, size_t number = kNotNumbered);
    void Expand(Instance* in);  // creates the blocks and component instances under `in`
    // One level of that: the statements and blocks of `top`'s unit; the
    // component instances made are appended to `made`.
    void Populate(Instance* top, std::vector<Instance*>& made);
    void CheckCode(librarian::Librarian& libs);
    void InvalidateFlat(Instance* in);
    // Keeps `text`, just made, as the path text of `in`, whose label starts
    // `labelAt` characters into it.
    void SetHierarchy(Instance* in, const char* text, size_t labelAt);
    // Clears the cached texts of `in` and of every instance below it.
    void ClearTexts(Instance* in);
    // What only making the records and the instances reads, dropped once
    // they are made for a design elaborated once: the instantiations' maps,
    // the scopes' object links, and without for-generate statements (no
    // instance is made after the load) the instantiation statements but for
    // their places.
    void DropMaps();

    Limits limits_;
    Elaborations elaborations_;
    bool spent_ = false;  // the records of a design elaborated once were made and dropped
    std::vector<std::unique_ptr<Unit>> texts_;
    std::unordered_map<std::string, Unit*> byName_;  // "library.unit" key
    std::deque<DUnit> unitStore_;
    // Instances in chunks that never move (handles point into them); a
    // deque would give an instance of this size a heap block of its own.
    static constexpr size_t kInstanceChunk = 256;
    std::vector<std::unique_ptr<Instance[]>> instanceChunks_;
    std::map<const Instance*, size_t> chunkOf_;  // a chunk's first instance -> the chunk's place
    // The chunk NumberOf found last: the walk asks about the instances in
    // the order made (only a hint, checked before use).
    mutable std::atomic<size_t> lastChunk_{0};
    size_t instanceCount_ = 0;
    std::unordered_map<const Unit*, DUnit*> fileOf_;
    std::unordered_map<const Unit*, TargetTable> targets_;  // [scope][stmt]
    std::unique_ptr<Records> records_;
    NamePool names_;  // the instances' labels and path texts
    // The places of the instantiation statements of a scope whose
    // statements were dropped, in runs of statements of one line of one
    // source (a netlist's statements all name its architecture's line): a
    // statement's place is its run's.
    struct PlaceRun {
        uint32_t first = 0;  // the run's first statement; it ends at the next run's
        uint32_t line = 0;
        uint32_t fileNo = 0;
    };
    using Places = std::vector<PlaceRun>;
    std::unordered_map<const Unit*, std::vector<Places>> places_;  // by scope
    // ExternalType's answers by unit, one entry a type of its external list
    // (a null package: not yet asked): the records ask the same few types
    // for every association of a netlist.
    mutable std::unordered_map<const Unit*, std::vector<std::pair<DUnit*, int32_t>>> externalTypes_;
    bool basesDirty_ = true;
    std::vector<std::vector<std::pair<int32_t, HandleBase*>>> floors_;
    // The instances' base words by instance number, in blocks of kBaseBlock
    // instances.  A block's words are kept whole while they are set; in a
    // design elaborated once, a block whose every instance's words are set is
    // then kept packed: each word as its least value in the block and each
    // instance's difference from it in the fewest bytes that hold the block's
    // differences (none when they are all equal).  A netlist's cells number
    // their objects one after another, so a word's differences within a block
    // fit a byte; and the walk sets the cells' words in the order the cells
    // were made, so that it leaves each block packed as it goes on to the
    // next (the walk's end, where the process's memory is highest, holds a
    // netlist's words in about a quarter of the room).  What is left whole is
    // packed when the records are dropped (PackBases).
    using Words = std::array<int32_t, 6>;
    static constexpr size_t kBaseBlock = 16;
    struct BaseBlock {
        int32_t least[6] = {0, 0, 0, 0, 0, 0};
        uint32_t at = 0;      // the block's first byte in packedBases_
        uint16_t widths = 0;  // two bits a word: 0, 1, 2 or 4 bytes
        uint8_t set = 0;      // instances with words set, counted while whole
        bool packed : 1 = false;
        // A whole word was handed out (Bases): the block stays whole, so that
        // the answer stays where it is, until the records are dropped.
        mutable bool pinned : 1 = false;
    };
    std::vector<BaseBlock> baseBlocks_;
    std::vector<std::unique_ptr<Words[]>> baseWords_;  // a whole block's words (null: packed, or none set)
    std::vector<uint8_t> packedBases_;
    // The words asked of a packed instance, unpacked once each so that the
    // answer stays where it is (the queries after the walk ask a few).
    mutable std::mutex askedMutex_;
    mutable std::unordered_map<size_t, Words> asked_;
    // The words of a handle whose words are set into `out` (false: none).
    bool CopyBases(const HandleBase* h, int32_t* out) const;
    bool CopyBases(size_t number, int32_t* out) const;  // an instance's, by number
    void PackBlock(size_t block);
    void UnpackBlock(size_t block);
    void PackBases();  // every block left whole
    // The handles recorded, in runs: the walk records the instances of a
    // netlist in the order they were made, so that a hundred thousand cells
    // take a few runs, not a word each.  A run holds the positions from its
    // `at` up to the next run's: either instances numbered one after another
    // from `number`, or (`number` kNotNumbered) the one handle `one`.
    static constexpr size_t kNotNumbered = ~size_t(0);
    struct RecordedRun {
        size_t at = 0;
        size_t number = kNotNumbered;
        HandleBase* one = nullptr;
    };
    std::vector<RecordedRun> recordedRuns_;
    size_t recordedCount_ = 0;
    // The run that answered last: the queries ask the positions in order
    // (only a hint, checked before use; relaxed, so that queries from two
    // threads stay harmless).
    mutable std::atomic<size_t> recordedHint_{0};
};

}  // namespace elbfetch
