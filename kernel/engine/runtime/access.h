// Access values: a slot index and a generation into the AccessTable, so that
// a value that outlived its object, or never was one, is caught instead of
// reaching freed memory.  Process code indexes the table itself for the
// common dereference (the code linker gives it the cell holding the table's
// address); these services allocate, deallocate, resize and check.  Slots,
// objects and the table live in the run-time heap of the model arena, so
// each address fits the table's 32-bit words.
#pragma once

#include <cstdint>

#include "kernel/enginecontrol.h"

namespace kpe {

// One slot: three words, a fixed interface with compiled code.
struct AccessSlot {
    uint32_t storage;     // the object's block, 0 when none
    uint32_t generation;  // the current allocation's number; bit 31: released by TEXTIO
    uint32_t linkOrSize;  // free: the next free slot (0 ends); in use: the block's size in bytes
};
static_assert(sizeof(AccessSlot) == 12);

// An access value as it lies in a variable: index (low word), generation.
struct AccessValue {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool IsNull() const { return index == 0; }
};
static_assert(sizeof(AccessValue) == 8);

constexpr uint32_t kReleasedMark = 0x80000000u;
// A slot whose generation reaches this never goes back on the free list.
constexpr uint32_t kRetiredGeneration = 0x7FFFFFFFu;
constexpr uint32_t kAccessTableSlots = 1000;
constexpr uint32_t kAccessTableGrowth = 100;
constexpr uint32_t kTextioSlack = 1024;

// The table: 1000 free slots (slot 0 is never handed out: index 0 is null).
void KP_InitAccessTable();
// Frees every object still held and the table; returns how many objects.
uint32_t KP_FreeAccessTable();

// Allocator of process code: an object of exactly `size` bytes, zeroed.
AccessValue KP_NewAccessObject(uint32_t size);
// TEXTIO's allocation: `size` bytes plus 1024 of slack; the block's address
// goes to *storage.
AccessValue KP_AllocateAccess(uint32_t size, uint32_t* storage);
// DEALLOCATE: frees the object and clears the variable; null does nothing
// but clear it.  The slot's generation counts up, so every other copy of the
// value stops matching.
void KP_DeallocateAccess(AccessValue* variable);
// TEXTIO's release: frees the object and marks the slot; the variable keeps
// its value, which now designates the shared empty object.
void KP_ReleaseAccessStorage(AccessValue* variable);
// KP_LookupAccess (kernel/enginecontrol.h) looks up without traps.
// With traps: error 29 for null, 28 for a value that designates nothing.
uint32_t KP_DereferenceAccess(uint32_t index, uint32_t generation);
// Storage of at least n bytes (grown to n + 1024, contents kept), or fresh
// storage of n bytes for a released slot.
uint32_t KP_ResizeAccess(AccessValue* variable, uint32_t n);

// The table as process code sees it (for tests and the inspection services).
const AccessSlot* KP_AccessSlots();
uint32_t KP_AccessSlotCount();
uint32_t KP_AccessFreeHead();
// The address of the cell that holds the table's address (what the code
// linker writes into process code).
uint32_t KP_AccessTableCell();
uint32_t KP_EmptyAccessObject();

}  // namespace kpe
