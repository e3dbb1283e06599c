// The run-time services' own part of the model arena: a heap for the objects
// that process code reaches by 32-bit address (access objects, the access
// table, handle-heap blocks) and the kernel cells whose addresses the code
// linker writes into process code.  Both live in address space carved from
// the top of the model arena, so a word still holds a real address, the
// i386 executor's bounds check covers them, and resetting the engine's own
// allocations does not touch them.
#pragma once

#include <atomic>
#include <cstdint>

#include "arena.h"

namespace kpe {

// Kernel cells read or called through by process code.  They never move.
struct RuntimeCells {
    uint32_t resultBuffer;    // ResultBuffer: base of the reserved result region
    uint32_t resultRange[3];  // ResultRange: length, left bound, direction
    uint32_t accessTable;     // address of the AccessTable's slots
    uint32_t accessSlotCount;
    uint32_t accessFreeHead;
    uint32_t emptyObject[3];  // what a released access value designates
    // BreakPendingFlag: written by the host's break commands while the
    // simulation thread's statement sites read it.
    std::atomic<uint8_t> breakPending;
    uint8_t alwaysSet;           // AlwaysSetFlag: an armed site always calls
    uint8_t breakpointsEnabled;  // BreakpointsEnabled: bit 0 lets code breakpoints stop
    uint8_t pad;
    uint32_t statementHook;   // StatementHook: gate address of the installed hook
    uint32_t breakpointHook;  // BreakpointHook: gate address of the breakpoint hook
};
static_assert(sizeof(std::atomic<uint8_t>) == 1 && std::atomic<uint8_t>::is_always_lock_free);
static_assert(sizeof(RuntimeCells) == 52);

// The heap of the run-time services (created on first use).
Arena& RuntimeHeap();

// The cells (created on first use, with AlwaysSetFlag 1 and
// BreakpointsEnabled 1).
RuntimeCells& Cells();

}  // namespace kpe
