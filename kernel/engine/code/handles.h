// Object handles and object addresses: a 32-bit handle names a table entry
// relative to an instance context (a MachineState whose word 0 points at an
// array of ObjectBases pointers, one per level, and whose word 1 counts the
// levels).  These routines turn a handle into an entry, the address of the
// object's value, or the attribute values that the code linker writes into
// code and data areas.
//
// Handles that name nothing resolvable (a level the context does not have, a
// null table, an entry outside the arena) give 0 instead of an address read
// from wherever they point.
#pragma once

#include <cstdint>

#include "kernel/model.h"

namespace kpe {

// Four table addresses of one level.
struct ObjectBases {
    uint32_t signals;    // KP_Signal entries (12 bytes)
    uint32_t constVars;  // KP_ConstVar entries (8 bytes)
    uint32_t files;      // KP_File entries (12 bytes)
    uint32_t types;      // S_Type entries (44 bytes)
};
static_assert(sizeof(ObjectBases) == 16);

namespace handle {
constexpr uint32_t kIndexMask = 0xFFFFF;
inline uint32_t Index(uint32_t h) { return h & kIndexMask; }
inline uint32_t Kind(uint32_t h) { return (h >> 20) & 7; }
inline uint32_t Level(uint32_t h) { return h >> 26; }
// The level as a signed six-bit number (levels 32 to 63 are negative).
inline int32_t SignedLevel(uint32_t h) { return int32_t(h) >> 26; }
enum Kind : uint32_t { File = 1, ConstVar = 2, Signal = 3, Type = 4, ConstVarBySlot = 6 };
constexpr uint32_t kSignalBytes = 12, kConstVarBytes = 8, kFileBytes = 12, kTypeBytes = 44;
}  // namespace handle

// Attribute kinds of object groups and attribute values (bits 0 to 23; the
// dimension number in bits 24 to 31).
namespace attrkind {
enum : uint32_t {
    EventFlag = 1,
    LastActive = 2,
    LastEvent = 4,
    Info = 8,
    DriverBlock = 16,
    Length = 128,
    NoLink = 256,
    Info512 = 512,
    Left = 1024,
    Direction = 2048,
    Right = 4096,
    Low = 8192,
    High = 16384,
    SizeWords = 32768,
    TypeDescriptor = 0x20000,
};
inline uint32_t Of(uint32_t kindWord) { return kindWord & 0xFFFFFF; }
inline uint32_t Dimension(uint32_t kindWord) { return kindWord >> 24; }
}  // namespace attrkind

// Entries (0 when the handle's level or table does not exist).
uint32_t KP_SignalEntryOf(uint32_t handle, const MachineState* context);
uint32_t KP_ConstVarEntryOf(uint32_t handle, const MachineState* context);
uint32_t KP_FileEntryOf(uint32_t handle, const MachineState* context);
uint32_t KP_TypeEntryOf(uint32_t handle, const MachineState* context);
// Outside elaboration an entry outside the model's table becomes its first
// entry.
uint32_t KP_ClampSignalEntry(uint32_t entry);
uint32_t KP_ClampConstVarEntry(uint32_t entry);
uint32_t KP_ClampFileEntry(uint32_t entry);
uint32_t KP_ClampTypeEntry(uint32_t entry);

bool KP_HandleNeedsLinking(uint32_t handle, uint32_t kindWord);
inline bool KP_IsLevel63Handle(uint32_t handle) { return handle::Level(handle) == 63; }

// The global context (InstanceContextPointer): the model's MachStates table
// unless an evaluation or the start-up linking points it elsewhere.
const MachineState* KP_GlobalContext();
void KP_SetGlobalContext(const MachineState* context);

uint32_t KP_ObjectAddress(uint32_t handle);
uint32_t KP_ObjectValueAddress(uint32_t handle, const MachineState* context);
uint32_t KP_ConstVarValueAddress(uint32_t handle, const MachineState* context);
// The address of the object's type descriptor (0 for a handle of another
// kind).
uint32_t KP_ObjectTypeDescriptor(uint32_t handle, const MachineState* context);
bool KP_HasWideRange(uint32_t handle, const MachineState* context);

// The attribute value of `kindWord` (a value, or an address of a bound or a
// slot).  `process` is the process whose driver block kind 16 asks for.
uint32_t KP_AttributeValue(uint32_t handle, uint32_t kindWord, const MachineState* context);
// For the bound kinds of a wide range: the address of the bound's second
// word, 0 otherwise.
uint32_t KP_BoundSecondWord(uint32_t handle, uint32_t kindWord, const MachineState* context);
uint32_t KP_ProcessDriverBlock(uint32_t handle, const MachineState* context);

// The substitute tables of event flags and times while elaboration runs.
void ReallocInitTablesForSignal(int32_t n);

// The subprogram whose code holds `address` (start < address <= end):
// its unit header's address, or 0.
uint32_t KP_FindSubprogramByCodeOffset(uint32_t address, uint32_t* word, uint32_t* index);

}  // namespace kpe
