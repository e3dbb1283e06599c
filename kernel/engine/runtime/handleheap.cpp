#include "runtime/handleheap.h"

#include <fmt/format.h>

#include "context.h"
#include "kernel/enginemessages.h"
#include "runtime/errors.h"
#include "runtime/heap.h"

namespace kpe {

namespace {
// The source position of the primitive that asked: word 4 of its instance
// record numbers its code record.
const MacroInstr* InstancePosition() {
    if (!engine.builtin.instance || !engine.builtin.macroTable) return nullptr;
    uint32_t record = engine.builtin.instance->w[4];
    if (record >= engine.tables.totals.w[KP_ObjectTotal::Macros]) return nullptr;
    return engine.builtin.macroTable + record;
}

// The kernel's string table holds other texts under these numbers, so the
// reports carry texts of their own.
[[noreturn]] void Fail(uint32_t id, const std::string& text) {
    KP_RuntimeErrorAtSourceText(id, text, InstancePosition());
    throw C_FatalError{"KERNEL"};
}
}  // namespace

uint32_t KP_HandleHeap::Allocate(uint32_t n, void** block) {
    if (entries_.size() == capacity_) {
        entries_.reserve(size_t(capacity_) + kGrowth);  // std::bad_alloc is the memory exception
        capacity_ += kGrowth;
    }
    uint32_t* p = nullptr;
    try {
        p = static_cast<uint32_t*>(RuntimeHeap().Allocate(size_t(n) * 4));
    } catch (const std::bad_alloc&) {
        Fail(34, fmt::format("Not enough memory for {} words of a built-in primitive's tables.", n));
    }
    uint32_t i = uint32_t(entries_.size());
    entries_.push_back({n, p});
    *block = p;
    return kHandleBase + i;
}

void* KP_HandleHeap::Resolve(uint32_t handle) const {
    if (handle == kNullHandle) Fail(7, "A built-in primitive used the null handle of its tables.");
    uint32_t i = handle & 0xFFFFF;
    if (i >= entries_.size())
        Fail(6, fmt::format("A built-in primitive used the handle 0x{:X}, which names none of its tables.", handle));
    const Entry& e = entries_[i];
    if (e.words == 0) return nullptr;
    // Word 0 counts the three-word records of the header the owner filled.
    uint64_t skip = 1 + 3 * uint64_t(e.block[0]);
    if (skip > e.words)
        Fail(6, fmt::format("The tables of handle 0x{:X} have a header longer than the block.", handle));
    return e.block + skip;
}

void KP_HandleHeap::Release() {
    for (const Entry& e : entries_)
        if (e.block) RuntimeHeap().Free(e.block);
    entries_.clear();
    entries_.shrink_to_fit();
    capacity_ = 0;
}

KP_HandleHeap& HandleHeap() { return engine.handles; }

}  // namespace kpe
