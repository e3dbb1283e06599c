// The model records that elaboration lays out beside the kernel's run-time
// records of kernel/model.h: constants and variables, files, types with
// their range, member, unit and literal lists, subprograms, static data
// templates, object bases and conversion records.  Every record is an array
// of 32-bit words; a word that names another record holds its address in the
// model arena (while elaboration runs, cross-table words hold indexes, since
// tables move when they grow; the finishing pass turns them into addresses).
#pragma once

#include <cstdint>

#include "kernel/typekinds.h"

namespace e2 {

// One constant, variable or generic ("variables").
struct KP_ConstVar {
    uint32_t value;  // index of its first word in varValues
    uint32_t type;   // S_Type index (bit 31: the component type table)
};
static_assert(sizeof(KP_ConstVar) == 8);

// One file object ("files").
struct KP_File {
    uint32_t handle;     // the run-time file object once one exists
    uint32_t type;       // S_Type index
    uint32_t openState;  // address of the MachineState of its open expression, or 0
};
static_assert(sizeof(KP_File) == 12);

// The first table index of an instance's objects of each class (indexes
// while elaboration runs, addresses once the model is finished).
struct ObjectBase {
    uint32_t signalsBase;
    uint32_t variablesBase;
    uint32_t filesBase;
    uint32_t typesBase;
};
static_assert(sizeof(ObjectBase) == 16);

// Direction words of index ranges.
namespace rdir {
enum : uint32_t {
    Ascending = 0x1,  // bit 0: "to"
    Descending = 0x2,
    Open = 0x4,  // not fixed yet: the first value assigned fixes it
    To = 65,
    Downto = 66,
};
}

// One entry of an index-range list: {direction word, left, right}.
struct RangeEntry {
    uint32_t dir;
    int32_t left;
    int32_t right;
    bool Ascending() const { return dir & rdir::Ascending; }
    // Elements: right - left + 1 ascending, left - right + 1 descending, 0
    // when negative.
    int64_t Length() const {
        int64_t n = Ascending() ? int64_t(right) - left + 1 : int64_t(left) - right + 1;
        return n < 0 ? 0 : n;
    }
};
static_assert(sizeof(RangeEntry) == 12);

// Header of a range, member or unit list: {count, address of the entries}.
struct ListHeader {
    uint32_t count;
    uint32_t entries;
};
static_assert(sizeof(ListHeader) == 8);

// Header of an enumeration literal list: {count, flag word (1: every literal
// a character), address of the entries}.
struct LiteralListHeader {
    uint32_t count;
    uint32_t flags;
    uint32_t entries;
};
static_assert(sizeof(LiteralListHeader) == 12);

// The range of a scalar type (20 bytes): flag word, then left and right, two
// words each (enumeration-like ranges use words 1 and 2 as left and right).
struct ScalarRange {
    uint32_t flags;
    uint32_t w[4];
};
static_assert(sizeof(ScalarRange) == 20);

// Scalar range flag bits (bits 0x70 the class of the bounds).
namespace srange {
enum : uint32_t {
    Ascending = 0x1,
    Descending = 0x2,
    ClassBits = 0x70,
    IntegerLike = 0x10,
    RealLike = 0x20,
    EnumLike = 0x40,
};
}

struct MemberEntry {
    uint32_t first;  // copied from the reader
    uint32_t type;   // S_Type index of the member
};
static_assert(sizeof(MemberEntry) == 8);

struct UnitEntry {
    uint32_t name;  // copied from the reader (not an address the kernel follows)
    uint32_t factorLo, factorHi;
};
static_assert(sizeof(UnitEntry) == 12);

struct LiteralEntry {
    uint32_t character;
    uint32_t name;  // non-zero for an identifier
};
static_assert(sizeof(LiteralEntry) == 8);

// Type kinds (kernel/typekinds.h).
namespace tkind = ::tkind;

constexpr uint32_t kUnknown = 0xFFFFFFFF;  // valueWords and scalarCount not computed yet; no typePart

// One type (44 bytes, "types").
struct S_Type {
    uint32_t kind;
    uint32_t range;         // ScalarRange address or 0
    uint32_t rangeList;     // ListHeader of RangeEntry, or 0
    uint32_t members;       // ListHeader of MemberEntry, or 0
    uint32_t units;         // ListHeader of UnitEntry, or 0
    uint32_t enumLiterals;  // LiteralListHeader, or 0
    uint32_t elementType;   // element or designated type (kinds 32, 128, 256)
    uint32_t valueWords;    // kUnknown until computed
    uint32_t scalarCount;   // kUnknown until computed
    uint32_t firstTypePart;
    uint32_t info;  // copied from the reader
};
static_assert(sizeof(S_Type) == 44);

// One subprogram ("subprograms", 24 bytes).
struct SubprogramRecord {
    int32_t codeEntry;    // the code table's entry of its body, -1 without code
    uint32_t nameRef;     // 0x10000000 | built-in number for a built-in
    uint32_t descriptor;  // address of a copy of its 3-word descriptor, or 0
    uint32_t flags;       // the reader's flag byte
    uint32_t reserved[2];
};
static_assert(sizeof(SubprogramRecord) == 24);

// One static data template ("staticTemplates", 12 bytes); the first
// record's second word holds the block of static data words.
struct StaticTemplate {
    uint32_t size;   // words
    uint32_t words;  // address of its words in the static data
    uint32_t flags;
};
static_assert(sizeof(StaticTemplate) == 12);

// One conversion-function call of a port association ("funcCalls").
struct KP_FunctionConversion {
    uint32_t flags;     // byte 0: result kind | argument kind
    uint32_t function;  // the called subprogram's reference word
    uint32_t argScalars;
    uint32_t argWords;
    uint32_t resultScalars;
    uint32_t resultWords;
    uint32_t state;  // index of its MachineState
    uint32_t entry;  // routine entry the code linker stores for a built-in
    uint32_t reserved[4];
};
static_assert(sizeof(KP_FunctionConversion) == 48);

// Words of a MachineState.
namespace mstate {
enum : uint32_t { Frame = 0, NestingLevel = 1, CodeEntry = 2, Entry = 3, Link = 4 };
}

// Words of a scope frame: word n (1 to 62) the ObjectBase of nesting level n,
// word 0 the table beginnings, word 63 the component scope.
constexpr uint32_t kFrameWords = 256;
constexpr uint32_t kFrameCount = 1001;
constexpr uint32_t kComponentLevel = 63;

// Object classes of reference words and handles (bits 20 to 22).
namespace oclass {
enum : uint32_t {
    Mask = 0x700000,
    File = 0x100000,
    ConstVar = 0x200000,
    Signal = 0x300000,
    Type = 0x400000,
    AccessVar = 0x600000,
};
}

}  // namespace e2

namespace e2 {

// Words of KP_MemoryStructure (31).
namespace msw {
enum : uint32_t {
    Signals = 0,
    Variables = 1,
    Files = 2,
    Subprograms = 3,
    Processes = 4,
    TypeParts = 5,
    SpareTable1 = 6,
    Scalars = 7,
    Drivers = 8,
    OMTransaction = 9,
    OMWait = 10,
    OMStimulator = 11,
    OMWaitOnSens = 12,
    GoToLine = 13,
    SpareTable2 = 14,
    SigIndexes = 15,
    Types = 16,
    SigValues = 17,
    VarValues = 18,
    SigInitValues = 19,
    VarInitValues = 20,
    SigLastValues = 21,
    SigEventFlags = 22,
    SigLastActiveTimes = 23,
    SigLastEventTimes = 24,
    FileObjects = 25,
    MacroTable = 26,
    MachStates = 27,
    SpareTable3 = 28,
    StaticTemplates = 29,
    FuncCalls = 30,
};
}

// Counts of KP_ObjectTotal (23).
namespace tot {
enum : uint32_t {
    Signals = 0,
    Variables = 1,
    Files = 2,
    Processes = 3,
    Subprograms = 4,
    SigValues = 5,
    VarValues = 6,
    FileObjects = 7,
    Types = 8,
    MacroInstrs = 9,
    MachStates = 10,
    ObjectBases = 11,
    StaticTemplates = 12,
    StaticWords = 13,
    Scalars = 14,
    Drivers = 15,
    Reserved16 = 16,
    Reserved17 = 17,
    Reserved18 = 18,
    SigIndexes = 19,
    TypePartStates = 20,
    TypeParts = 21,
    FuncCalls = 22,
};
}

}  // namespace e2
