// C_E2_Model: the working object of one elaboration.  E2_SimInit makes one
// on the heap, runs Init with the kernel's model record and counts, and
// destroys it; everything the kernel keeps afterwards lives in the tables
// the model grew and handed over.
//
// The members are grouped by the step that owns them; each step's methods
// live in a file of their own (units.cpp, relocate.cpp, packages.cpp,
// e2types.cpp, compute.cpp, initvalues.cpp, walk.cpp, declarations.cpp,
// objects.cpp, signals.cpp, drivers.cpp, finish.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "elbfetch/elbfetch.h"
#include "heaps.h"
#include "kernel/words.h"
#include "kernel/model.h"
#include "e2messages.h"
#include "simprep2/records.h"

namespace e2 {

// ---------------------------------------------------------------------------
// The unit table: one record per ELB unit, indexed by unit number.

// Whether a built-in cell's delayed input with no wire delay is laid out as
// its port (wiredelays.cpp; E2_SetFoldZeroWireDelays).
extern constinit std::atomic<bool> gFoldZeroWireDelays;
// Whether the later instances of a built-in cell share their generics' value
// words (wiredelays.cpp; E2_SetShareCellValues).
extern constinit std::atomic<bool> gShareCellValues;

// Object kinds of the six numbered lists of a unit.
enum ListKind : int { kSignals, kVariables, kFiles, kTypes, kProcesses, kSubprograms, kListKinds };

struct UnitRecord {
    struct List {
        const void* records = nullptr;
        int32_t count = 0;
        int32_t base = 0;   // objects of that list in the blocks before this one
        int32_t total = 0;  // base + count of the design unit's last block
    };
    List lists[kListKinds];
    ER_ExtSignal* extSignals = nullptr;
    int32_t extSignalCount = 0;
    ER_ExtObject* extVariables = nullptr;
    int32_t extVariableCount = 0;
    ER_ExtObject* extFiles = nullptr;
    int32_t extFileCount = 0;
    ER_ExtObject* extTypes = nullptr;
    int32_t extTypeCount = 0;
    ER_ExtObject* extSubprograms = nullptr;
    int32_t extSubprogramCount = 0;
    ER_ModelTable* model = nullptr;  // the code table of the unit's owner
    int32_t one = 0;
    ER_Static* statics = nullptr;
    int32_t staticCount = 0;
    int32_t subprogramTableBase = 0;  // subprograms of the model before the unit's own
    ELB_Handle handle = nullptr;
    ELB_Handle owner = nullptr;
    ER_Unit desc{};
    int32_t lastBlock = 0;  // unit number of the design unit's last block (its own without blocks)
    int32_t cfgEntity = -1;
    int32_t cell = -2;  // the built-in cell the unit is (its table index), -1 none, -2 not looked at yet
    int32_t cellInputs = 0;                     // that cell's inputs
    const uint32_t* wireDelayVars = nullptr;    // variable position of each input's tipd generic
    // Which inputs' wire delays are all zero in the instances that share the
    // unit's declaration shot (their generics all take the defaults, so
    // every such instance has the same values): bit k known, and zero.
    uint64_t sharedZeroKnown = 0, sharedZeroDelay = 0;
    // Library, unit and secondary-unit name as the reader gave them, once
    // asked for (every instance of the unit makes them current).
    bool named = false;
    std::string library, name, secondary;
    // The declaring block of each of the unit's own signals, variables, files
    // and types as FindScope answers it (level << kScopeShift | index in the
    // block), kept once asked for an object of an instance's block (level 1
    // on) whose numbers fit: every instance of the unit asks the same.
    static constexpr uint32_t kNoScope = ~uint32_t(0);
    static constexpr uint32_t kScopeShift = 22;
    std::vector<uint32_t> scopes[kProcesses];

    const ER_Signal* Signals() const { return static_cast<const ER_Signal*>(lists[kSignals].records); }
    const ER_Variable* Variables() const { return static_cast<const ER_Variable*>(lists[kVariables].records); }
    const ER_File* Files() const { return static_cast<const ER_File*>(lists[kFiles].records); }
    const ER_Type* Types() const { return static_cast<const ER_Type*>(lists[kTypes].records); }
    const ER_Process* Processes() const { return static_cast<const ER_Process*>(lists[kProcesses].records); }
    const ER_Subprogram* Subprograms() const { return static_cast<const ER_Subprogram*>(lists[kSubprograms].records); }
    bool IsPackage() const { return desc.level == 0 && !IsConfiguration(); }
    bool IsConfiguration() const { return desc.kind == 11 || desc.kind == ELB_KIND_CONFIGURATION; }
    bool IsEntity() const { return desc.level == 1; }
};

struct UnitTable {
    std::vector<UnitRecord> records;
    bool builtin = false;  // some process's code is a built-in marker (third-record form)
    UnitRecord& At(int32_t n) {
        if (n < 0 || n >= Count()) [[unlikely]]
            OutOfRange(n);
        return records[size_t(n)];
    }
    int32_t Count() const { return int32_t(records.size()); }

private:
    [[noreturn]] static void OutOfRange(int32_t n);
};

// ---------------------------------------------------------------------------
// Table sizing.

struct TableSizing {
    uint32_t signals, scalars, sigValues, driverOwners, drivers, types;
    uint32_t variables, varValues;
    uint32_t processes, machStates, instances;
    uint32_t files, fileObjects, resStates, typeParts, convStates, funcCalls;
};
// The first capacities from the reader's counts: S signals, V variables,
// P processes, G a for-generate exists.
TableSizing ComputeSizing(int32_t S, int32_t V, int32_t P, bool G);
// Two thirds as the old code computed them (the count times the double
// 0.6666666666666666, truncated), a third by signed division.
uint32_t TwoThirds(int32_t n);

// The estimated tables' ends in a scope whose component instances make most
// of the design.  Their counts are taken after a sixteenth of the instances
// and again after a quarter; the growth between the two, carried to the last
// instance less a thirty-second of it, is the least a table is foreseen to
// reach, and its room from the huge page holding that on comes in small
// pages.  A table that did not grow gives its room beyond its records back.
struct TableForesight {
    // A scope of `children` instances in a design of `instances` is foreseen.
    static bool Applies(int32_t children, int32_t instances) {
        return children >= 1024 && int64_t(children) * 2 >= int64_t(instances);
    }
    // The instances after which the counts are taken.
    static int32_t FirstMark(int32_t children) { return children / 16; }
    static int32_t SecondMark(int32_t children) { return children / 4; }
    // The least count foreseen at the scope's end: `first` records after
    // `firstDone` instances, `second` after `secondDone`, of `children`.
    static uint64_t Least(uint32_t first, uint32_t second, int32_t firstDone, int32_t secondDone, int32_t children);
};
// A configured generate index lies within the generate's range (both ends).
bool WithinGenerateRange(const RangeEntry& range, int64_t v);

// ---------------------------------------------------------------------------
// The record of the last value failure (for messages 13, 14 and 20).
struct ValueError {
    enum Kind : int32_t { kIndex = 0, kSlice = 1, kLength = 2, kNone = -1 };
    int32_t kind = kNone;
    int64_t value = 0;
    RangeEntry range{};
    RangeEntry slice{};
    uint32_t leftLength = 0, rightLength = 0;
};
// Message 13, 14 or 1 for the recorded failure of an element computation.
[[noreturn]] void ElementFailure(const ValueError& v, const Position& at, const std::string& name);

// Marks on the records elaboration lays out: the port modes of a signal (in,
// out, buffer, inout), a scalar whose value a conversion makes, and the
// owner of a driver no process owns.
inline constexpr uint32_t kPortModes = 0x08 | 0x10 | 0x20 | 0x40;
inline constexpr uint32_t kConvertedScalar = 0x40000;
inline constexpr uint32_t kNoProcess = 0xFFFFFFFF;
// The owner of a port's placeholder driver (the process that drives the port
// takes it over).
inline constexpr uint32_t kPlaceholder = 0xFFFFFFFE;

// A driver record's signal, scalar and owning process.
inline void FillDriverRecord(KP_Driver& d, uint32_t signal, uint32_t scalar, uint32_t process) {
    d.signal = signal;
    d.info = scalar;
    d.owner = int32_t(process);
}

// ---------------------------------------------------------------------------

class C_E2_Model {
public:
    // `elb` answers about the design being elaborated (a model made without
    // one, as the tests of single steps make it, reads no design).
    explicit C_E2_Model(elbfetch::Reader elb = {});
    ~C_E2_Model();
    const elbfetch::Reader& Elb() const { return elb_; }
    C_E2_Model(const C_E2_Model&) = delete;
    C_E2_Model& operator=(const C_E2_Model&) = delete;

    // Builds the whole model into `ms` and `totals`: 1 when complete, 0 when
    // a step reported failure.  Exceptions pass through.
    int Init(KP_MemoryStructure* ms, KP_ObjectTotal* totals);

    // ---- The growable tables (Part of the model the kernel keeps) -------
    C_E2_ReAllocator<KP_Signal> signals;
    C_E2_ReAllocator<KP_Info> scalars;
    C_E2_ReAllocator<uint32_t> sigValues;
    C_E2_ReAllocator<uint32_t> driverOwners;
    C_E2_ReAllocator<KP_Driver> drivers;
    C_E2_ReAllocator<S_Type> types;
    C_E2_ReAllocator<KP_ConstVar> variables;
    C_E2_ReAllocator<uint32_t> varValues;
    C_E2_ReAllocator<KP_Process> processes;
    C_E2_ReAllocator<MachineState> machStates;
    C_E2_ReAllocator<uint32_t> instanceList;  // ObjectBase addresses
    C_E2_ReAllocator<KP_File> files;
    C_E2_ReAllocator<uint32_t> fileObjects;
    C_E2_ReAllocator<MachineState> resStates;
    C_E2_ReAllocator<KP_ResolutionEntry> typeParts;
    C_E2_ReAllocator<MachineState> convStates;
    C_E2_ReAllocator<KP_FunctionConversion> funcCalls;
    C_E2_ReAllocator<uint32_t> sigIndexes;  // made by the finishing pass
    // Sized once.
    C_E2_OnceAllocator<SubprogramRecord> subprograms;
    C_E2_OnceAllocator<StaticTemplate> staticTemplates;
    C_E2_OnceAllocator<uint32_t> staticData;
    C_E2_OnceAllocator<MacroInstr> macros;
    // The component scope's temporary tables (their addresses in the
    // component-scope words).
    C_E2_TempObjects<KP_Signal> compSignals;
    C_E2_TempObjects<KP_ConstVar> compVariables;
    C_E2_TempObjects<S_Type> compTypes;

    // ---- Steps ----------------------------------------------------------
    // Sizing (e2model.cpp).
    void SizeTables(bool forGenerate);
    void FinishModel();
    void ResolveObjectBases();

    // Unit table and code (units.cpp).
    bool LoadCode(bool store);
    int BuildUnitTable();
    uint32_t ScanFlags();
    ER_ModelTable* CodeTableFor(int32_t kind, UnitRecord& unit);
    // The range a configuration gives a for-generate (message 27 and
    // C_FatalError for a value outside `generate`); false when the value
    // cannot be computed.
    bool GenerateConfigurationRange(ELB_Handle item, const RangeEntry& generate, RangeEntry& out);
    UnitTable& Units() { return units_; }

    // Relocation (relocate.cpp).
    int RelocateCode(ER_ModelTable* table, bool package);
    void ResolveReference(uint32_t& reference);

    // Packages, units and processes (packages.cpp).
    int ElaboratePackage(int32_t p);
    int ElaborateUnit(int32_t u);
    int RegisterSubprograms(UnitRecord& unit);
    int LayOutProcesses(const ER_Process* list, int32_t count);
    // Zero wire delays of the built-in cells (wiredelays.cpp): the port
    // signal of the instance that the delayed input at signal position
    // `local` of the current unit stands for, or kUnknown when that input
    // keeps its own signal and wire-delay process.
    [[gnu::always_inline]] uint32_t ZeroWireDelayPort(int32_t local) {
        if (!gFoldZeroWireDelays.load(std::memory_order_relaxed) || !unit_) return kUnknown;
        UnitRecord& u = *unit_;
        if (u.cell == -2) FindUnitCell(u);
        if (u.cell < 0) return kUnknown;
        const int32_t n = u.cellInputs;
        if (local < n + 1 || local > 2 * n) return kUnknown;
        const int32_t k = local - n - 1;
        const uint32_t port = uint32_t(bases_[kSignalsBase] + 1 + k);
        if (port >= signals.Count()) return kUnknown;
        if (sharingShot_ && k < 64) {
            // Asked once a unit: every instance sharing the shot answers alike.
            const uint64_t bit = uint64_t(1) << k;
            if (!(u.sharedZeroKnown & bit)) {
                u.sharedZeroKnown |= bit;
                if (ZeroWireDelayValue(u, k)) u.sharedZeroDelay |= bit;
            }
            return (u.sharedZeroDelay & bit) ? port : kUnknown;
        }
        return ZeroWireDelayValue(u, k) ? port : kUnknown;
    }
    // Once a unit: the built-in cell it is, that cell's inputs and where
    // their wire delays are.
    [[gnu::noinline]] void FindUnitCell(UnitRecord& u);
    // Whether input `k`'s wire-delay generic of the current instance is zero
    // in every word.
    bool ZeroWireDelayValue(const UnitRecord& u, int32_t k);
    // Whether process `ordinal` of the current unit is the wire delay of an
    // input folded onto its port: it then has no process (LayOutProcesses).
    bool FoldedWireDelay(int32_t ordinal) {
        if (!unit_ || unit_->cell < 0) return false;
        const int32_t n = unit_->cellInputs;
        if (ordinal < 0 || ordinal >= n) return false;
        const uint32_t port = uint32_t(bases_[kSignalsBase] + 1 + ordinal), delayed = port + uint32_t(n);
        if (delayed >= signals.Count()) return false;
        return signals.At(port)->firstInfo == signals.At(delayed)->firstInfo;
    }
    void CopyStatics(UnitRecord& unit, bool growable);

    // The hierarchy walk (walk.cpp).
    int ElaborateInstance(ELB_Handle parent, ELB_Handle instance, int32_t parentIndex, ELB_Handle component,
                          bool generateItem, int32_t generateIndex);
    int ElaborateBlocks(ELB_Handle parent, int32_t instanceIndex);
    // The estimated tables' counts (scalars, signal values, driver owners,
    // drivers, types, variable values, instance list), and their ends
    // foreseen from two such counts (TableForesight).
    using EstimatedCounts = std::array<uint32_t, 7>;
    EstimatedCounts CountEstimated() const;
    void ForeseeEnds(const EstimatedCounts& first, int32_t firstDone, int32_t secondDone, int32_t children);
    int ElaborateBlock(ELB_Handle instance, ELB_Handle block, int32_t parentIndex, UnitRecord& unit, bool generateItem,
                       int32_t generateIndex);
    // Unrolls the for-generate `b` (answers in `b` the branch the walk goes
    // on from).
    int UnrollGenerate(ELB_Handle& b, int32_t instanceIndex, UnitRecord& u, ELB_Handle cfgItem, bool configured);
    void RecordBases(bool fresh, int32_t& instanceIndex);
    // Opens an object-base record at `level` of the current frame; answers
    // the new instance index.
    int32_t OpenObjectBase(uint32_t level);

    // Declarations and scopes (declarations.cpp).
    int ElaborateDeclarations(bool package, ELB_Handle parent, ELB_Handle instance, int32_t unitNumber,
                              ELB_Handle component, bool generateItem, int32_t generateIndex);
    uint32_t GetGlobalIndex(int32_t kind, int32_t index);
    // GetGlobalIndex for a signal and for a type, read here when the unit
    // keeps the object's place.
    uint32_t SignalIndex(int32_t index) {
        uint32_t local = 0;
        if (const ObjectBase* b = KeptPlace(kSignals, index, local)) return b->signalsBase + local;
        return PlaceReference(ELB_TOKEN_SIGNAL, index);
    }
    uint32_t TypeIndex(int32_t index) {
        if (unit_ && (uint32_t(index) & ELB_EXTERNAL_REF)) {
            // A package's type (every cell's signal and generic): its entry.
            const uint32_t i = uint32_t(index) & ~ELB_EXTERNAL_REF;
            if (unit_->extTypes && i < uint32_t(unit_->extTypeCount)) return uint32_t(unit_->extTypes[i].global);
        } else {
            uint32_t local = 0;
            if (const ObjectBase* b = KeptPlace(kTypes, index, local)) return b->typesBase + local;
        }
        return PlaceReference(ELB_TOKEN_TYPE, index);
    }
    // The object base of the block whose place the unit keeps for its object
    // `index` of list `lk`, and the object's index in that block; null when
    // the unit keeps none (or the frame has no such block).
    const ObjectBase* KeptPlace(ListKind lk, int32_t index, uint32_t& local) const {
        return KeptPlaceIn(unit_, current_, lk, index, local);
    }
    // KeptPlace for `unit` under scope frame `frame`.
    static const ObjectBase* KeptPlaceIn(const UnitRecord* unit, const uint32_t* frame, ListKind lk, int32_t index,
                                         uint32_t& local) {
        if (!unit || index < 0) return nullptr;
        const std::vector<uint32_t>& scopes = unit->scopes[lk];
        if (size_t(index) >= scopes.size()) return nullptr;
        const uint32_t known = scopes[size_t(index)];
        if (known == UnitRecord::kNoScope) return nullptr;
        local = known & ((1u << UnitRecord::kScopeShift) - 1);
        return kpe::Ptr<const ObjectBase>(frame[known >> UnitRecord::kScopeShift]);
    }
    // GetGlobalIndex for an object whose declaring block the unit does not
    // keep yet (and every other kind of reference).
    uint32_t PlaceReference(int32_t kind, int32_t index);
    // Fills `scopes`, the kept places of list `lk` of unit `unitNumber`, for
    // every object the unit's chain of blocks declares.
    void KeepScopes(ListKind lk, std::vector<uint32_t>& scopes, int32_t unitNumber);
    int32_t FindScope(int32_t kind, int32_t& index, int32_t unitNumber, ELB_Handle* handle = nullptr);
    void EncodeScopeReference(int32_t kind, uint32_t& reference, int32_t unitNumber);
    uint32_t GetObjectId(bool package, int32_t kind, int32_t index, const KP_ConstVar* record);

    // Constants, variables, generics and types (objects.cpp).
    int LayOutConstVar(int32_t index, bool generic, bool generateParameter, int32_t generateIndex);
    int LayOutType(const ER_Type* record, int32_t existing);
    // The reader's record of a type laid out from one (null for a subtype
    // made for a single object and for a type beyond the table).
    const ER_Type* TypeSource(uint32_t type) const;
    // A file object: its record, and its run-time object when its
    // declaration opens it (or it is one of STD.TEXTIO's two).
    int LayOutFile(int32_t index);
    // A generic with an actual in the current generic association, from
    // entry `first` on (every following entry of the same formal).
    int AssociateGeneric(uint32_t record, int32_t index, int32_t first);
    // The element count of a generic associated element by element (-1 when
    // an entry names all of it); `bound` the far-left index named.
    int64_t CountAssociatedElements(uint32_t type, int32_t index, int32_t first, int32_t& bound);
    void ConstrainFromElementAssociations(uint32_t type, int32_t index, int32_t first);
    std::string GenericName(int32_t index);
    [[noreturn]] void ReportGenericLength(int32_t index, uint32_t actual, uint32_t formal);

    // Types (e2types.cpp).
    int BuildType(S_Type& out, const ER_Type& in);
    void CopyType(S_Type& out, const S_Type& in);
    int ComputeSize(uint32_t typeIndex, bool recompute, bool checkConstrained);
    S_Type& Type(uint32_t index) { return *types.At(index); }
    static bool FirstRangeConstrained(const S_Type& t);
    static int64_t ElementCount(const S_Type& t);
    static void SetDimensionFromLeftAndLength(S_Type& t, int32_t left, int64_t length, uint32_t d, bool keep);
    static void SetLengthKeepingLeft(S_Type& t, int64_t length, uint32_t d, bool keep);
    void CopyRangesFromReader(S_Type& t, const ER_Range* ranges, int32_t count, bool open);
    static void SetDimensionFromRange(S_Type& t, const RangeEntry& r, uint32_t d, bool open);
    void ConstrainArrayFromValue(uint32_t typeIndex, const ER_ValueDesc& value, bool keepOpen);
    static bool StaticBounds(const ER_Type& t);
    bool ObjectSourcePosition(int32_t kind, int32_t reference);
    // Only an array type can be open.
    bool IsConstrained(uint32_t typeIndex) {
        const S_Type& t = Type(typeIndex);
        return t.kind != tkind::Array || FirstRangeConstrained(t);
    }

    // Value computation through the kernel (compute.cpp).
    int ComputeInScope(int32_t entry, uint32_t* destination);
    int ComputeWord(int32_t entry, uint32_t* out, uint32_t* frame, int32_t nestingLevel);
    int ComputeValue(int32_t entry, const uint32_t* typeIndex, uint32_t** destination, uint32_t* size, uint32_t* frame,
                     int32_t nestingLevel, bool keepOpen);
    bool ResolveElement(const ER_SelectorList* list, uint32_t objectType, int64_t& offset, int64_t& size,
                        UnitRecord& unit, uint32_t& selectedType, int32_t objectToken, int32_t associationToken,
                        uint8_t* sliceFlag);
    // The code table's present count in the totals, for the kernel to run code.
    void ShowCodeTable();
    // The macro index of a code table entry of `table` (checked).
    static int32_t MacroEntry(const ER_ModelTable* table, int32_t codeIndex) {
        if (!table || codeIndex < 0 || codeIndex >= table->blockCount) [[unlikely]]
            CodeBeyondTable(table, codeIndex);
        return int32_t(table->blockStarts[codeIndex]);
    }
    [[noreturn]] static void CodeBeyondTable(const ER_ModelTable* table, int32_t codeIndex);

    // Initial values (initvalues.cpp).
    void WriteDefaultValue(uint32_t typeIndex, uint32_t*& cursor);
    bool WriteLiteral(uint32_t typeIndex, const ER_Literal* literal, uint32_t*& cursor);
    bool WriteElementValue(uint32_t typeIndex, const ER_AggregateItem* items, int32_t count, uint32_t*& cursor);
    bool WriteRecordAggregate(uint32_t typeIndex, const ER_AggregateItem* items, int32_t count, uint32_t*& cursor);
    bool WriteArrayAggregate(uint32_t typeIndex, const ER_AggregateItem* items, int32_t count, uint32_t*& cursor,
                             uint32_t dimension, int64_t expectedPositions = -1);
    bool WriteStringValue(uint32_t typeIndex, ER_ValueDesc& desc, uint32_t*& cursor, uint32_t expected);
    bool WriteInitialValue(uint32_t typeIndex, ER_ValueDesc& desc, uint32_t*& cursor, bool keepOpen);
    bool WriteUnconstrainedValue(uint32_t typeIndex, ER_ValueDesc& desc, uint32_t*& cursor, uint32_t expected,
                                 bool keepOpen);
    int InitGenericValue(uint32_t*& cursor, ER_ValueDesc* actual, uint32_t typeIndex, bool keepOpen);
    // A generic whose formal names a slice of `expected` words.
    int InitSizedGenericValue(uint32_t*& cursor, ER_ValueDesc* actual, uint32_t typeIndex, uint32_t expected,
                              bool keepOpen);
    int InitVariableValue(uint32_t*& cursor, const ER_Variable& record, uint32_t typeIndex, bool keepOpen,
                          int32_t localIndex);
    int InitSignalValue(uint32_t*& cursor, const ER_Signal& record, uint32_t typeIndex, bool keepOpen,
                        uint32_t signalIndex);
    // Message 13 or 20 for the recorded value failure of an object named
    // `name` (message 1 for another failure when `unexpected`), then
    // C_FatalError.
    [[noreturn]] void ReportValueFailure(const Position& at, const std::string& name, bool unexpected);

    // Signals (signals.cpp).
    int LayOutSignal(int32_t index, int32_t portNumber, bool port);
    // LayOutSignal's general way, for a signal that is neither a cell's
    // folded delayed input nor a scalar port on a whole scalar actual: its
    // record pushed as `sig`, `firstEntry` its first association entry (-1
    // for none).  Out of line, so that the short ways keep a small frame.
    [[gnu::noinline]] int LayOutSignalAssociated(uint32_t sig, int32_t local, uint32_t type, const ER_Signal& rec,
                                                 int32_t portNumber, bool port, const ER_PortAssociation* entries,
                                                 int32_t entryCount, int32_t firstEntry);
    // Aliases and implicit signals (aliases.cpp).
    std::string SignalName(int32_t local);
    int LayOutSignalAlias(uint32_t signal, int32_t local, uint32_t type, const ER_Alias& alias);
    bool LayOutConstVarAlias(uint32_t variable, int32_t local, uint32_t type, const ER_Alias& alias);
    int TieImplicitSignal(uint32_t signal, const ER_Implicit& implicit);
    void AssignValueSlots(uint32_t& info, uint32_t typeIndex, uint32_t& valueCursor);
    // As AssignValueSlots, passing over the first `skip` scalars (their
    // value words are counted, no KP_Info numbered) and stopping after
    // `limit` numbered ones.
    void AssignValueSlotsInRange(uint32_t& info, uint32_t typeIndex, uint32_t& valueCursor, uint32_t& skip,
                                 uint32_t& limit);
    // The association of one entry of the current port association with
    // the port `formal` (a KP_Signal index of the instance): fills `list`
    // (one actual scalar per formal scalar), answers the actual's KP_Signal
    // (0xFFFFFFFF for none).
    bool AssociatePort(uint32_t formal, int32_t portLocal, const ER_PortAssociation& e, std::vector<uint32_t>& list,
                       uint32_t& ownWords, uint32_t& actual);
    void AssociatePortWithExpression(uint32_t formal, int32_t portLocal, const ER_PortAssociation& e,
                                     std::vector<uint32_t>& list, uint32_t& ownWords);
    // An association with a conversion function on either side (or both),
    // after its actual is resolved (conversions.cpp).
    bool AssociatePortWithConversion(uint32_t formal, int32_t portLocal, const ER_PortAssociation& e,
                                     std::vector<uint32_t>& list, uint32_t& ownWords, uint32_t actual,
                                     int64_t actualOffset, int64_t actualCount, uint32_t actualSubtype);
    // The subprogram record of a conversion function reference of the
    // current unit (or a built-in number).
    uint32_t ConversionSubprogram(int32_t reference, bool* builtin);
    // The call record of a conversion function, made once per function;
    // with an argument the function also runs and `result` takes its value
    // ({0x80, length, words...} for a result whose length it decided).
    // 0xFFFFFFFF when the run failed.
    uint32_t PrepareConversionCall(int32_t reference, uint32_t argType, uint32_t resultType, const uint32_t* argValue,
                                   std::vector<uint32_t>* result, const std::string& portName);
    // Messages 31, 32, 33 and 20 for a result outside the formal's subtype.
    bool CheckConversionResult(uint32_t formalType, const std::vector<uint32_t>& value);
    // An actual's compiled signal reference resolved in the instantiating
    // scope (in signals.cpp, whose port layouts alone call it).
    [[gnu::always_inline]] inline uint32_t ResolveActualSignal(int32_t reference);
    // ResolveActualSignal for a reference the instantiating unit keeps no
    // place for: resolved with that unit and frame made the current ones.
    [[gnu::noinline]] uint32_t ResolveActualSignalInScope(int32_t reference);
    // The end of a port with associations: collapsed or grouped scalars,
    // resolution marks, value, placeholders.
    int FinishAssociatedPort(uint32_t signal, int32_t local, uint32_t type, const std::vector<uint32_t>& list,
                             uint32_t lastActual);
    // A scalar port associated whole with a scalar signal, laid out on the
    // actual's scalar; -1 (nothing done) for any other port.
    [[gnu::always_inline]] inline int LayOutScalarPort(uint32_t signal, int32_t local, uint32_t type,
                                                       const ER_PortAssociation* entries, int32_t entryCount,
                                                       int32_t at);
    // A laid-out signal's marks (in signals.cpp, whose layouts alone call it).
    [[gnu::always_inline]] inline void FinishSignal(uint32_t signal, uint32_t words, uint32_t count);
    // The largest signal's value words so far, and the kernel's tables sized for them.
    [[gnu::noinline]] void RaiseMaxValueWords(uint32_t words);
    void MarkSignalResolved(uint32_t signal, uint32_t type, uint32_t count);
    void MarkResolved(uint32_t scalar, uint32_t typeIndex, uint32_t position);
    const S_Type* FindResolvingType(uint32_t typeIndex, uint32_t position, uint32_t& first, uint32_t& found);

    void LinkFormalScalar(uint32_t actual, uint32_t formal);
    // x's readers move to the head of the net x joins.
    void MergeIntoNetHead(uint32_t head, uint32_t x);
    bool ConnectNetlistSignals(const ER_Process& connection);

    // Drivers and process lists (drivers.cpp).
    // `count` driver slots in a row, a freed run of them if one fits, else
    // new ones at the table's end; the first slot's index in `first`.
    KP_Driver* ReserveDrivers(uint32_t count, uint32_t& first) {
        if (!freeDriverRanges_.empty()) return ReserveFreedDrivers(count, first);
        first = drivers.Count();
        if (count == 1) {  // a port's placeholder or a cell's output driver
            KP_Driver* d = drivers.Push();
            driverOwners.Push();
            return d;
        }
        KP_Driver* d = drivers.Append(count);
        driverOwners.Append(count);
        return d;
    }
    KP_Driver* ReserveFreedDrivers(uint32_t count, uint32_t& first);
    int32_t TakeFreeDriverRange(uint32_t count);
    void InsertFreeDriverRange(int32_t length, uint32_t first);
    void AddProcessDriver(uint32_t process, uint32_t signal, uint32_t scalar, uint32_t driver, int32_t reference);
    // In line in drivers.cpp, whose process lists alone call it.
    [[gnu::always_inline]] inline void AddPortProcessDriver(uint32_t process, uint32_t signal, uint32_t scalar,
                                                            int32_t reference);
    // AddPortProcessDriver but for a scalar on no net whose one driver its
    // process takes over (a netlist cell's output), which that answers at once.
    [[gnu::noinline]] void AddPortProcessDriverOther(uint32_t process, uint32_t signal, uint32_t scalar,
                                                     int32_t reference);
    void CreatePortPlaceholders(uint32_t signal);
    void AddPortPlaceholders(uint32_t signal);
    // The owner word a port's placeholder driver names: the instance the
    // port belongs to.
    uint32_t PlaceholderOwner() const { return uint32_t(bases_[kInstanceIndex]) | 0x80000000u; }
    // AddPortPlaceholders for one scalar of the port (the port's own
    // scalar `scalar`); `owner` is PlaceholderOwner().  In line: a netlist
    // cell's output port takes it on its short way.
    [[gnu::always_inline]] void AddPortPlaceholder(const KP_Signal& sig, uint32_t signal, uint32_t scalar,
                                                   uint32_t owner) {
        KP_Info& s = *scalars.At(scalar);
        if ((s.flags & kinfo::Uncont) || s.driverList) {
            AddPortPlaceholderOther(sig, signal, scalar, owner);
            return;
        }
        // A scalar on no net without a driver (a netlist cell's output before
        // its process): the placeholder is its one driver.
        s.flags |= kinfo::HasDrivers;
        uint32_t slot = 0;
        KP_Driver& d = *ReserveDrivers(1, slot);
        s.driverList = OneDriverWord(slot);
        FirstDriverActivation(s, sig.flags);
        FillDriver(d, slot, s, signal, scalar, kPlaceholder, owner);
    }
    // AddPortPlaceholder but for a scalar on no net without a driver, which
    // that answers at once.
    [[gnu::noinline]] void AddPortPlaceholderOther(const KP_Signal& sig, uint32_t signal, uint32_t scalar,
                                                   uint32_t owner);
    void ReleasePortPlaceholders(uint32_t signal, int32_t count);
    uint32_t GetSourceDriver(uint32_t signal, uint32_t scalar);
    void SetDriverValue(uint32_t driver, uint32_t scalar);
    void SetDriverValue(KP_Driver& d, const KP_Info& s) {
        d.curLo = *sigValues.At(s.valueIndex);
        d.curHi = (s.flags & kinfo::OneWord) ? 0 : *sigValues.At(s.valueIndex + 1);
    }
    // A driver record filled for `process`, its owner word set and its
    // value taken from its scalar's (or its net's) record `s`.
    void FillDriver(KP_Driver& d, uint32_t slot, const KP_Info& s, uint32_t signal, uint32_t scalar,
                    uint32_t process, uint32_t ownerWord) {
        FillDriverRecord(d, signal, scalar, process);
        *driverOwners.At(slot) = ownerWord;
        SetDriverValue(d, s);
    }
    // The resolution of a scalar becomes active.
    void Activate(uint32_t scalar);
    void Activate(KP_Info& s);
    // The first-driver rule of activation (the scalar's record and its
    // signal's flags in the second form).
    void FirstDriverActivation(uint32_t scalar, uint32_t signal);
    void FirstDriverActivation(KP_Info& s, uint32_t signalFlags) {
        if ((signalFlags & 0x1) || ((s.flags & 0x20) && !(s.flags & kinfo::BuiltinResolution))) Activate(s);
    }
    // The UncontMap representative of a group member (the scalar itself
    // otherwise).
    uint32_t Representative(uint32_t scalar) {
        return (scalars.At(scalar)->flags & kinfo::Uncont) ? GroupRepresentative(scalar) : scalar;
    }
    uint32_t GroupRepresentative(uint32_t scalar);
    // The source position and name of a signal for messages.
    Position SignalPosition(uint32_t signal, int32_t reference, std::string* name);
    bool LayOutProcessDrivers(const ER_Process::List& list, uint32_t process, int32_t ordinal);
    // LayOutProcessDrivers' general way (its frame is made only there).
    [[gnu::noinline]] bool LayOutDriverLists(const ER_Process::List& list, uint32_t process, int32_t ordinal);
    // The sensitivity list; with `alsoReads`, the read list too, which
    // SameWholeEntries found to be the same entries.
    bool LayOutProcessSensitivity(const ER_Process::List& list, uint32_t process, int32_t ordinal,
                                  bool alsoReads = false);
    // Whether two lists name the same whole signals in the same order.
    static bool SameWholeEntries(const ER_Process::List& a, const ER_Process::List& b) {
        if (a.count != b.count) return false;
        for (int32_t i = 0; i < a.count; ++i) {
            const ER_Process::List::Entry &x = a.entries[i], &y = b.entries[i];
            if (x.reference != y.reference) return false;
            if ((x.selector && x.selector->count > 0) || (y.selector && y.selector->count > 0)) return false;
        }
        return true;
    }
    bool LayOutProcessReads(const ER_Process::List& list, uint32_t process, int32_t ordinal);

    // Finishing the lists and value tables (finish.cpp).
    bool FinishScalarLists();
    void FinishScalar(uint32_t scalar);
    bool BuildSignalValueTables();
    // A copy of the variables' values as elaboration left them.
    void KeepInitialVariableValues();

    // ---- State read by other parts ---------------------------------------
    KP_MemoryStructure* Memory() const { return ms_; }
    KP_ObjectTotal* Totals() const { return totals_; }
    uint32_t* CurrentFrame() const { return current_; }
    uint32_t* PreviousFrame() const { return previous_; }
    uint32_t* Frame(uint32_t depth) const { return frames_ + size_t(depth) * kFrameWords; }
    int32_t Depth() const { return depth_; }
    UnitRecord* CurrentUnit() const { return unit_; }
    int32_t CurrentUnitNumber() const { return unit_ ? unit_->desc.number : -1; }
    void SetCurrentUnit(UnitRecord* u) { unit_ = u; }
    const ValueError& LastValueError() const { return lastValueError_; }
    ValueError& MutableValueError() { return lastValueError_; }
    bool Finished() const { return finished_; }
    const uint32_t* ComponentScope() const { return componentScope_; }
    MachineState* OwnState() const { return ownState_; }
    // Library, unit and secondary-unit name of the unit being elaborated,
    // and their "%s.%s(%s)" form.
    std::string UnitNameText() const;
    // The current source position of the code-path words (Position for
    // located messages).
    Position CodePosition() const { return {codePath_, codeLine_}; }
    const std::string& CodeName() const { return codeName_; }
    void SetCodePath(const char* path, int32_t line, const char* name);
    int32_t SourceNumbers(int which) const { return sourcePair_[which]; }
    int32_t EntryIndex() const { return entryIndex_; }
    int32_t CurrentBase(int which) const { return bases_[which]; }
    uint32_t MaxValueWords() const { return maxValueWords_; }

    // The six current bases, in the reader's order.
    enum Base : int { kVariablesBase, kSignalsBase, kProcessesBase, kFilesBase, kTypesBase, kInstanceIndex };

private:
    friend class ModelTestAccess;
    void OpenFrameZero();
    void MirrorTables();
    void SetSourcePair(ELB_Handle handle);
    // The unit becomes current: its names, the current bases and its
    // subprogram base.
    void BeginUnit(UnitRecord& u, bool package);
    // Before a computation: the frame (the current one when null) and its
    // level, the code-path words cleared.
    void BeginComputation(uint32_t*& frame, int32_t& level);
    void SetUnitName(UnitRecord& unit, bool package);
    // Makes the MachineState of a resolution or conversion function: a copy
    // of the current frame's first level + 1 words, that count, the code
    // entry twice.  (The processes of an instance share one copy of their
    // frame: LayOutProcesses.)  Nothing writes a state's frame once it is
    // made.
    void FillState(MachineState& s, uint32_t entry);
    uint32_t CopyFrame(uint32_t words);
    // The frame words a state of the current unit holds (its level + 1).
    uint32_t StateFrameWords() const;
    // A state's words after its frame's: the frame's count, the entry twice.
    static void SetState(MachineState& s, uint32_t entry, uint32_t words) {
        s.w[mstate::NestingLevel] = words;
        s.w[mstate::CodeEntry] = entry;
        s.w[mstate::Entry] = entry;
        s.w[mstate::Link] = 0;
        s.w[5] = 0;
    }
    // Turns the frame's instance records 1..level into addresses (and back).
    void FrameToAddresses(uint32_t* frame, int32_t level);
    void FrameToIndexes(uint32_t* frame, int32_t level);
    int RunCode(int32_t entry, uint32_t* frame, int32_t level, const uint32_t** begin, const uint32_t** end);
    // Before a design-entity child is walked: the scope of the block that
    // instantiates it becomes the one actuals are resolved in.
    void EnterInstantiatingScope(ELB_Handle child, UnitRecord& entity);
    // The name and position of a port of the current unit for messages.
    std::string PortName(int32_t portLocal, Position* at);
    Position InstancePosition();
    bool ResolveListEntry(const ER_Process::List::Entry& e, uint32_t& signal, uint32_t& offset, uint32_t& count,
                          int32_t ordinal, bool report) {
        signal = SignalIndex(e.reference);
        if (signal >= signals.Count()) RaiseInternal(site::kReAllocAccess);
        if (!e.selector || e.selector->count <= 0) {
            const uint32_t n = Type(signals.At(signal)->reserved).scalarCount;
            offset = 0;
            count = n == kUnknown ? 0 : n;
            return true;
        }
        return ResolveSelectedEntry(e, signal, offset, count, ordinal, report);
    }
    // ResolveListEntry for an entry that selects an element of its signal.
    bool ResolveSelectedEntry(const ER_Process::List::Entry& e, uint32_t signal, uint32_t& offset, uint32_t& count,
                              int32_t ordinal, bool report);

    KP_MemoryStructure* ms_ = nullptr;
    KP_ObjectTotal* totals_ = nullptr;

    // Scope frames in the arena (1001 frames of 256 words), the current and
    // previous one, the depth.
    uint32_t* frames_ = nullptr;
    uint32_t* current_ = nullptr;
    uint32_t* previous_ = nullptr;
    int32_t depth_ = 0;
    // The component-scope words {signals, constants-variables, files (0),
    // types} in the arena; frame word 63 holds their address.
    uint32_t* componentScope_ = nullptr;
    // The model's own MachineState for value computations (arena).
    MachineState* ownState_ = nullptr;

    UnitTable units_;
    UnitRecord* unit_ = nullptr;       // the current unit
    int32_t parentIndex_ = -1;         // instance index of the enclosing instance
    elbfetch::Reader elb_;             // the design being elaborated
    void* currentInstance_ = nullptr;  // the ELB handle the kernel reads through its holder

    int32_t bases_[6] = {0, 0, 0, 0, 0, 0};
    int32_t subprogramBase_ = 0;
    int32_t staticsBase_ = 0;
    // The names of the current unit: a design unit's kept in its record
    // (namedUnit_), a package's (or none) here.
    std::string library_, unitName_, secondary_;
    const UnitRecord* namedUnit_ = nullptr;
    const std::string& LibraryName() const { return namedUnit_ ? namedUnit_->library : library_; }
    const std::string& UnitName() const { return namedUnit_ ? namedUnit_->name : unitName_; }
    const std::string& SecondaryName() const { return namedUnit_ ? namedUnit_->secondary : secondary_; }
    // The names of namedUnit_ copied here, and namedUnit_ forgotten.
    void KeepUnitNames();
    std::string codePath_;
    int32_t codeLine_ = 0;
    std::string codeName_;

    // Relocation state.
    int32_t sourcePair_[2] = {-1, -1};
    bool entryPending_ = false;
    int32_t entryIndex_ = -1;

    // Maps of the signal layout.
    std::unordered_map<uint32_t, uint32_t> aliasTargets_;
    std::unordered_map<uint32_t, uint32_t> aliasReferences_;
    std::unordered_map<uint32_t, uint32_t> funcCallIndexes_;
    // Free driver runs: length -> first index (equal lengths in insertion order).
    std::multimap<int32_t, uint32_t> freeDriverRanges_;

    ValueError lastValueError_;
    uint32_t maxValueWords_ = 0;
    int32_t lastConversionOwner_ = -2;
    uint32_t sourcelessDrivers_ = 0;
    // The types laid out from the reader's records with those records, in
    // the order of their indexes.  Most types of a netlist (each cell's own
    // subtype of a generic) have none and take no entry.
    std::vector<std::pair<uint32_t, const ER_Type*>> typeSources_;
    std::vector<uint32_t> scalarSignals_;  // the signal of each scalar (finishing pass)
    std::vector<uint32_t> portScalars_;    // room for a port's actual scalars (LayOutSignal)
    std::vector<std::pair<uint32_t, int32_t>> wholeDrivers_;  // room for a process's whole driven signals
    std::vector<uint32_t> driverBlock_;    // room for a scalar's driver list in the kernel's form (FinishScalar)
    bool finished_ = false;
    bool netlistMessagePrinted_ = false;
    // The association cursors: the current generic and port association of
    // the instance being elaborated (one table entry of its parent's).
    const ER_GenAssocTable* genAssoc_ = nullptr;
    const ER_PortAssocTable* portAssoc_ = nullptr;
    // The tables of the child instance about to be walked (primary,
    // secondary, configuration) and its flag byte.
    struct Cursors {
        const ER_GenAssocTable* gen[3] = {nullptr, nullptr, nullptr};
        const ER_PortAssocTable* port[3] = {nullptr, nullptr, nullptr};
        const uint8_t* flag = nullptr;
    };
    Cursors cursors_;
    // The unit and frame in which the actuals of the current associations
    // are resolved and computed.
    UnitRecord* instantiating_ = nullptr;
    uint32_t* instantiatingFrame_ = nullptr;
    // The declarations being laid out are those of the unit's shot (recorded
    // or replayed): the instance's constants and generics are the unit's.
    bool sharingShot_ = false;
    // Blocks elaborated so far by hierarchy path (only while some exist).
    std::unordered_map<std::string, ELB_Handle> blockPaths_;

    // What the constants, variables and generics of a design-entity instance
    // laid out, kept per unit: a later instance of the same unit whose
    // generics all take their defaults lays out the same records, value
    // words and subtypes, so it copies them instead of working them out
    // again (a flattened netlist is mostly cells of a few units).
    struct ConstVarShot {
        uint32_t type;         // the declared type: a table index, or an offset from the instance's types base
        bool relative;         // the type is one the instance lays out itself
        bool ownSubtype;       // the object has a subtype of its own, a copy of the declared type
        uint32_t firstWord;    // its value words in DeclarationShot::values
        uint32_t words;
        uint32_t firstRange;   // the subtype's index ranges in DeclarationShot::ranges
        uint32_t rangeCount;
        uint32_t valueWords;   // the subtype's sizes
        uint32_t scalarCount;
        // The subtype's ranges are fixed (none open): elaboration changes a
        // subtype's ranges only while they are open and the kernel only
        // reads them, so the later instances' subtypes can share one list.
        bool shareRanges;
        uint32_t rangeList;    // that list (ListHeader address), made by the first later instance; 0 until then
        // The later instances' subtype record itself, when the unit lays out
        // no type of its own (so that no type of the instance is placed by
        // its index from the instance's types base): the table index of the
        // first later instance's record, which every later instance whose
        // record is the same word for word names instead of a copy of its
        // own; kUnknown until then.
        uint32_t sharedType;
        // A constant or a generic: no process writes its words.
        bool readOnly;
        // For the first object of a run: where the first later instance of
        // a built-in cell put the run's leading constants' and generics'
        // words, which the later instances share; kUnknown until then.
        uint32_t sharedWords;
    };
    struct DeclarationShot {
        enum State : uint8_t { kNone, kRecording, kKept, kUnusable };
        State state = kNone;
        std::vector<ConstVarShot> objects;
        // By object, its record as a later instance's starts: {its first
        // word in `values`, its type} for an object whose type is one of the
        // table as it is, {that word, kUnknown} for any other.  One past the
        // largest such type (the table only grows: every later instance
        // has it).
        std::vector<KP_ConstVar> records;
        uint32_t recordTypes = 0;
        std::vector<uint32_t> values;
        std::vector<RangeEntry> ranges;
        // By link of the unit's declarations: where the run of constants,
        // variables and generics that starts there ends, and how many of
        // the shot's objects are laid out as it is met.  A run whose objects
        // all have a type of the table as it is is laid out with the run
        // before it (the links between lay out no constant, variable or
        // generic, so the tables' order is the same), and lays out none
        // itself.  Made by the first replay for the unit's links.
        std::vector<int32_t> runEnds;
        std::vector<uint32_t> runObjects;
        const ER_ObjectLink* runLinks = nullptr;
    };
    // The shot's runs of the unit's links `links`, as above.
    static void PlanReplay(DeclarationShot& shot, const ER_ObjectLink* links, int32_t count);
    std::vector<DeclarationShot> declarationShots_;  // by unit number
    // Whether the instance about to be laid out may use (or make) its unit's
    // shot: an entity instance, no generate parameter, no generic actual.
    bool SharesDeclarations(int32_t unitNumber, bool generateItem, bool genericsConfigured) const;
    // Whether the current unit's later instances share their leading
    // constants' and generics' words: a built-in cell whose routines read
    // them by their records (not the flip-flop or the latch, which read a
    // block of words from a generic on), while sharing is on.
    bool SharesCellValues();
    // The value words of every instance that names shared words (the first
    // later instance's own words included): the room the value table keeps
    // for writers' own copies, enough for all of them.
    uint64_t sharedValueWords_ = 0;
    // That room, at the end of the value table (counted with its words, so
    // that the table never moves for a copy); its pages stay unwritten
    // until a writer takes them.
    void KeepRoomForOwnValues();
    // LayOutConstVar for an instance that records its unit's shot.
    int RecordConstVar(DeclarationShot& shot, int32_t index, bool generic);
    // Objects `first` to `first + count - 1` of the shot laid out again for
    // the current instance.
    void ReplayConstVars(DeclarationShot& shot, size_t first, size_t count);
    // One of them, the shot's object `object` as variable `at`, whose type
    // is not one of the table as it is: its own subtype made again, or the
    // instance's own type laid out.
    [[gnu::noinline]] void ReplayOwnType(DeclarationShot& shot, size_t object, uint32_t at, uint32_t valueShift);
    // Generics, ports of the instance come from a configuration.
    bool genericsFromConfiguration_ = false;
    bool portsFromConfiguration_ = false;
};

}  // namespace e2
