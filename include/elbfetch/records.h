// The records the ELB reader hands to elaboration.  Each record keeps the
// word order of the compiled form (the comment of each field names its
// word); where that form held a 32-bit address the field is a pointer, so
// the records are larger on 64 bits but read the same way.  Every array and
// record belongs to the reader: it stays at its address, and may be written
// by the caller (elaboration converts strings in place, fills code tables and
// ORs flags into signal records), until ELB_Clear_SIMPREP2_Data.
#pragma once

#include <cstdint>

// Object kinds (the reader's tokens) as elaboration and the queries use them.
enum ELB_TOKENS : int32_t {
    ELB_TOKEN_CONSTANT = 12,
    ELB_TOKEN_FILE = 20,
    ELB_TOKEN_FOR_GENERATE = 21,
    ELB_TOKEN_GENERATE = 24,
    ELB_TOKEN_GENERIC = 25,
    ELB_TOKEN_IF_GENERATE = 29,
    ELB_TOKEN_INDEX = 32,
    ELB_TOKEN_PORT = 47,
    ELB_TOKEN_PROCESS = 49,
    ELB_TOKEN_SLICE = 51,
    ELB_TOKEN_SHARED_VARIABLE = 60,
    ELB_TOKEN_SIGNAL = 61,
    ELB_TOKEN_SUBPROGRAM = 67,
    ELB_TOKEN_TYPE = 72,
    ELB_TOKEN_VARIABLE = 79,
    ELB_TOKEN_ELEMENT = 84,  // an element path, and the instance itself in source queries
};

// Unit kinds (ER_Unit::kind).
enum : int32_t {
    ELB_KIND_PACKAGE = 2,
    ELB_KIND_CONFIGURATION = 3,
    ELB_KIND_ENTITY = 5,
    ELB_KIND_BLOCK = 6,
    ELB_KIND_COMPONENT = 7,
    ELB_KIND_GENERATE = 24,
};

// Reference words: a type or subprogram reference with this bit names an
// entry of the unit's external list; without it, the unit's own list.
constexpr uint32_t ELB_EXTERNAL_REF = 0x80000000u;
constexpr uint32_t ELB_EXTERNAL_SUBPROGRAM = 0x4000000u;
constexpr int32_t ELB_NONE = -1;

// Signal flag bits the reader sets (ER_Signal::flags, copied into KP_Signal).
enum : uint32_t {
    ELB_SIG_RESOLVED_FIRST = 0x1,  // resolution active from the first driver
    ELB_SIG_KEEP_ACTUAL = 0x4,     // a port: its default is not written over its actual
    ELB_SIG_OUT = 0x08,
    ELB_SIG_INOUT = 0x10,
    ELB_SIG_BUFFER = 0x20,
    ELB_SIG_LINKAGE = 0x40,
    ELB_SIG_PORT_IN = 0x80,  // an input port: may not drive its actual
};

// Process flags (ER_Process::flags).
enum : uint16_t {
    ELB_PROC_GUARD = 0x2,
    ELB_PROC_ORDINARY = 0x4,  // clear: a postponed process
};

// The unit description (words 41-46 of elaboration's unit record).
struct ER_Unit {
    int32_t number;         // word 0: the unit number
    int32_t line;           // word 1: line of the unit's header or of the block label
    int32_t level;          // word 2: 0 package, 1 design entity, 2.. block
    int32_t kind;           // word 3: ELB_KIND_*
    int32_t generateKind;   // word 4: 21 for-generate, 29 if-generate, else 0
    int32_t generateIndex;  // word 5: for-generate: type reference of its range; if-generate: code index
};

// A selector of an element: token 32 (index) and 51 (slice) name code of the
// unit's code table; token 84 an element path such as "3", "d_7_0" or "t_0_7".
struct ER_Selector {
    int32_t token;     // word 0
    int32_t code;      // word 1 for tokens 32 and 51
    const char* path;  // word 1 for token 84
};
struct ER_SelectorList {
    int32_t count;  // word 0
    ER_Selector* items;
};

// Literal record of a constant value.
struct ER_Literal {
    uint32_t marker;  // word 0: low byte 'i' integer or enumeration position, 'r' floating point
                      // (the double in lo/hi), 'd' time in the kernel's base, or a time unit
                      // code 240..247 with the double in lo/hi
    uint32_t lo;      // word 1
    uint32_t hi;      // word 2
};

// Aggregate item (five words).
struct ER_AggregateItem {
    int32_t nestedCount;       // word 0
    int32_t choice;            // word 1: -1 positional, 1 named, 0 others
    int32_t index;             // word 2: named index or member ordinal
    ER_Literal* literal;       // word 3
    ER_AggregateItem* nested;  // word 4
};

// Initial-value (and actual-expression) descriptor.
struct ER_ValueDesc {
    int32_t code;      // word 0: code index, or -1 for a constant form
    int32_t reserved;  // word 1
    int32_t count;     // word 2: > 0 aggregate items in `items`; 0 with `items` a string text
    void* items;       // word 3: ER_AggregateItem[count], or the zero-terminated string text
};

struct ER_Alias {
    int32_t reference;          // word 0: compiled reference of the aliased object
    ER_SelectorList* selector;  // word 1
};

// Kinds of implicit signals (the bits elaboration ors into the signal's flags).
enum : uint32_t {
    ELB_IMPLICIT_STABLE = 0x80,
    ELB_IMPLICIT_QUIET = 0x100,
    ELB_IMPLICIT_DELAYED = 0x200,
    ELB_IMPLICIT_TRANSACTION = 0x400,
};

// Implicit-signal descriptor: S'STABLE(T), S'QUIET(T), S'DELAYED(T), S'TRANSACTION.
struct ER_Implicit {            // four words
    uint32_t kind;              // word 0: ELB_IMPLICIT_*
    int32_t prefix;             // word 1: compiled index of the prefix signal
    ER_SelectorList* selector;  // word 2: the prefix's element, null for the whole prefix
    ER_Literal* time;           // word 3: the time parameter, null for none (0)
};

struct ER_Signal {          // seven words
    uint32_t conversion;    // word 0: bytes 0 and 1 non-zero: the signal takes part in a conversion
    uint32_t flags;         // word 1: ELB_SIG_* bits
    int32_t type;           // word 2: type reference
    int32_t line;           // word 3: declaration line
    ER_Alias* alias;        // word 4
    ER_ValueDesc* value;    // word 5: initial value, or null for the type's default
    ER_Implicit* implicit;  // word 6: implicit-signal descriptor, or null
};

struct ER_Variable {      // four words
    uint32_t flags;       // word 0: 1 constant, 2 generic, 0 variable
    int32_t type;         // word 1
    ER_Alias* alias;      // word 2
    ER_ValueDesc* value;  // word 3
};

struct ER_File {          // seven words
    uint32_t handle;      // word 0: copied into KP_File, then replaced by the object
    int32_t type;         // word 1: the file type's reference
    uint32_t openWord;    // word 2: copied into KP_File
    int32_t* standsFor;   // word 3: the compiled index of the file object this one stands for, or null
    int32_t* openCode;    // word 4: the code index of an open expression, or null
    int32_t openKind;     // word 5: opened by its declaration in 0 read_mode, 1 write_mode, 2 append_mode; -1 not
    const char* openName; // word 6: the external name it is opened under, or null
};

// Range record of a type's constraint.
struct ER_Range {
    uint32_t flags;        // word 0: arrays 65 "to" / 66 "downto" (+4 open); scalars
                           // 0x40|dir integer and enumeration, 0x10|dir floating point,
                           // 0x20|dir time and physical (dir 1 ascending, 2 descending)
    uint32_t leftMarker;   // word 1: as ER_Literal::marker, 'c' computed by code
    int64_t left;          // words 2-3
    uint32_t rightMarker;  // word 4
    int64_t right;         // words 5-6
};

struct ER_Member {
    const char* name;  // word 0
    int32_t type;      // word 1
};
struct ER_MemberList {
    int32_t count;
    ER_Member* entries;
};

struct ER_PhysicalUnit {
    const char* name;
    int64_t factor;  // in the type's base unit (the kernel's time base for TIME)
};
struct ER_UnitList {
    int32_t count;
    ER_PhysicalUnit* entries;
};

struct ER_EnumLiteral {
    uint32_t character;  // word 0: a character literal's code
    const char* name;    // word 1: null for a character literal, else the identifier
};
struct ER_LiteralList {
    int32_t count;
    uint8_t flags;  // 1: every literal is a character literal
    ER_EnumLiteral* entries;
};

struct ER_Type {               // twelve words
    int32_t kind;              // word 0: 1 TIME, 2 integer, 4 enumeration, 8 floating point,
                               // 16 physical, 32 array, 64 record, 128 access, 256 file
    int32_t constraintCount;   // word 1: range records in `constraint`; 0 unconstrained scalar
    ER_Range* constraint;      // word 2: one per index for arrays, one for scalars
    ER_MemberList* members;    // word 3
    ER_UnitList* units;        // word 4
    ER_LiteralList* literals;  // word 5
    int32_t elementType;       // word 6: element or designated type (kinds 32, 128, 256)
    int32_t resolution;        // word 7: subprogram reference of the resolution function, or -1
    int32_t line;              // word 8: declaration line
    int32_t reserved9;
    int32_t info;      // word 10: copied into S_Type's eleventh word (0)
    const char* name;  // word 11
};

struct ER_Process {  // eleven words
    uint16_t flags;  // word 0: ELB_PROC_*; elaboration ORs 0x4000 into it for built-in processes
    uint16_t spare;
    int32_t codeIndex;  // word 1: block of the unit's code table, -1 for a netlist connection
    struct List {
        int32_t reserved;
        int32_t count;
        struct Entry {
            int32_t reference;          // compiled signal index
            ER_SelectorList* selector;  // null: the whole signal
            int32_t reserved;
        } * entries;
    } assigned, waits, reads;  // words 2-4, 5-7, 8-10; a netlist connection has its two
                               // references in `assigned`, the side that takes over first
};

struct ER_Subprogram {
    int32_t bodyIndex;     // word 0: block of the code table, -1 without a body
    uint32_t nameRef;      // word 1: 0x10000000 | built-in number, or 0
    uint32_t* descriptor;  // word 2: three words, or null
    uint8_t flags;         // byte 12
};

struct ER_Static {
    int32_t size;     // words
    uint32_t* words;  // initial words
    uint8_t flags;
};

struct ER_ExtSignal {  // seven words
    int32_t unit;      // word 0: number of the declaring package
    int32_t local;     // word 1: its index in that package
    int32_t reserved[4];
    int32_t global;  // word 6: index in the model's signal table
};
struct ER_ExtObject {
    int32_t global;  // index in the model's table of that kind
};

struct ER_ObjectLink {
    int32_t kind;   // ELB_TOKENS
    int32_t index;  // in the unit's own list of that kind
};

// The unit's code table; blockSizes, blockStarts and macroCount are filled by
// the code loader of elaboration.
struct ER_ModelTable {
    int32_t unit;           // word 0: unit number
    const char* key;        // word 1: library of the binary code
    const char* name;       // word 2: unit name
    const char* second;     // word 3: secondary name
    int32_t blockCount;     // word 4
    uint32_t macroCount;    // word 5: 0xFFFFFFFF until the sizes are read
    uint32_t* blockSizes;   // word 6
    uint32_t* blockStarts;  // word 7
};

// Association of one child instance (the walk steps one entry per child).
struct ER_GenAssociation {    // five words
    int32_t formal;           // word 0: the generic's index in the child's variable list
    ER_SelectorList* select;  // word 1: element of the formal, null for all of it
    int32_t reserved2, reserved3;
    ER_ValueDesc* actual;  // word 4: null when open
};
struct ER_GenAssocTable {
    int32_t count;
    ER_GenAssociation* entries;
};

struct ER_PortAssociation {         // eight words
    int32_t formal;                 // word 0: port number (0 = the child's first port)
    ER_SelectorList* formalSelect;  // word 1
    int32_t reserved2;
    int32_t formalConversion;       // word 3: -1 none
    int32_t actual;                 // word 4: compiled signal index in the instantiating unit, -1 open
    ER_SelectorList* actualSelect;  // word 5
    ER_ValueDesc* expression;       // word 6: non-null: the actual is this constant
    int32_t actualConversion;       // word 7: -1 none
};
struct ER_PortAssocTable {
    int32_t count;
    ER_PortAssociation* entries;
};

// Flag-table bytes, one per child instance, closed by a 2.
enum : uint8_t {
    ELB_FLAG_SKIPPED = 0,
    ELB_FLAG_BOUND = 1,
    ELB_FLAG_NONE = 2,
    ELB_FLAG_CONFIGURED = 4,
};
