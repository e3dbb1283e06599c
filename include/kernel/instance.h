// Records through which a process reaches the objects of its design-entity
// instance: the scope frame of its MachineState, the instance's object base,
// and the constant/variable and type records.  Elaboration lays them out;
// the built-in cell routines read them.  Words hold addresses in the model
// arena, as in kernel/model.h.
#pragma once

#include <cstdint>

#include "kernel/model.h"
#include "kernel/typekinds.h"

// Words of a MachineState.
namespace mstate {
enum : uint32_t {
    Frame = 0,         // address of the scope frame
    NestingLevel = 1,  // frame words copied (nesting level + 1)
    CodeEntry = 2,
    Entry = 3,  // macroTable index of the code to run
    Link = 4,   // -1 for a process's own state
};
}

// A scope frame: word n addresses the ObjectBase of nesting level n (word 1:
// the design-entity instance), word 0 the level-0 record, word 63 the
// component scope.
constexpr uint32_t kFrameWords = 64;
constexpr uint32_t kFrameInstanceWord = 1;

// One per opened package, design-entity instance and block: the addresses
// of its first KP_Signal, KP_ConstVar, KP_File and S_Type; its objects follow
// in declaration order.
struct ObjectBase {
    uint32_t signalsBase;
    uint32_t variablesBase;
    uint32_t filesBase;
    uint32_t typesBase;
};
static_assert(sizeof(ObjectBase) == 16);

// One per constant, variable and generic ("Variables").
struct KP_ConstVar {
    uint32_t valueIndex;  // its first word in varValues
    uint32_t typeIndex;   // its S_Type
};
static_assert(sizeof(KP_ConstVar) == 8);

// S_Type kinds: kernel/typekinds.h.

// Words of a type record (S_Type, eleven words, one per type of the "Types"
// table); read by word so that any description of the record serves.
namespace stype {
enum : uint32_t {
    Kind = 0,
    Range = 1,         // address of a 20-byte range record
    RangeList = 2,     // {count, count x {dir, left, right}}
    Members = 3,       // {count, count x 8 bytes}
    Units = 4,         // {count, count x 12 bytes}
    EnumLiterals = 5,  // {count, one word, count x 8 bytes}
    ElementType = 6,
    ValueWords = 7,  // size in value words; 0xFFFFFFFF while not known
    ScalarCount = 8,
    FirstTypePart = 9,  // 0xFFFFFFFF when not resolved
    Reader = 10,        // a word copied from the reader
    kWords = 11,
};
}
