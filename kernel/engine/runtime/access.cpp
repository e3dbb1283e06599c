#include "runtime/access.h"

#include <cstring>
#include <new>

#include <fmt/format.h>

#include "runtime/heap.h"
#include "runtime/trap.h"

namespace kpe {

namespace {
constexpr uint32_t kBadPointer = 28;
constexpr uint32_t kNullPointer = 29;
// The number the kernel reports when the memory for an access value runs
// out; the stored text under it says something else, so the error carries
// its own.
constexpr uint32_t kOutOfMemory = 34;

[[noreturn]] void OutOfMemory(uint64_t bytes) {
    RuntimeError e(kOutOfMemory, {}, fmt::format("OUT OF MEMORY: no room for an access value of {} bytes.", bytes));
    KP_RaiseRuntimeError(std::move(e));
}

AccessSlot* Slots() { return Ptr<AccessSlot>(Cells().accessTable); }

void EnsureTable() {
    if (!Cells().accessTable) KP_InitAccessTable();
}

// A block of the run-time heap; raises the out-of-memory error.
uint32_t NewBlock(uint64_t bytes) {
    try {
        if (bytes > 0xFFFFFFFFull) throw std::bad_alloc();
        return WordOf(RuntimeHeap().Allocate(size_t(bytes)));
    } catch (const std::bad_alloc&) {
        OutOfMemory(bytes);
    }
}

void FreeBlock(uint32_t block) {
    if (block) RuntimeHeap().Free(Ptr<void>(block));
}

// Takes the head of the free list, growing the table by 100 slots when it
// is empty.
uint32_t TakeSlot() {
    RuntimeCells& c = Cells();
    if (c.accessFreeHead == 0) {
        uint32_t old = c.accessSlotCount;
        uint32_t grown = old + kAccessTableGrowth;
        uint32_t table = NewBlock(uint64_t(grown) * sizeof(AccessSlot));
        auto* t = Ptr<AccessSlot>(table);
        std::memcpy(t, Slots(), size_t(old) * sizeof(AccessSlot));
        for (uint32_t j = old; j < grown; ++j) t[j] = {0, 0, j + 1 < grown ? j + 1 : 0};
        FreeBlock(c.accessTable);
        c.accessTable = table;
        c.accessSlotCount = grown;
        c.accessFreeHead = old;
    }
    uint32_t i = c.accessFreeHead;
    c.accessFreeHead = Slots()[i].linkOrSize;
    return i;
}

AccessValue Allocate(uint64_t bytes, uint32_t sizeWord) {
    EnsureTable();
    uint32_t block = NewBlock(bytes);
    uint32_t i;
    try {
        i = TakeSlot();
    } catch (...) {
        FreeBlock(block);
        throw;
    }
    AccessSlot& s = Slots()[i];
    s.storage = block;
    s.linkOrSize = sizeWord;
    s.generation += 1;
    return {i, s.generation};
}

// The slot of a value in a variable, checked as every trapping service does
// first: error 28 beyond the table, error 29 for null.
AccessSlot& CheckedSlot(const AccessValue& v) {
    EnsureTable();
    if (v.index >= Cells().accessSlotCount) KP_RaiseRuntimeError(kBadPointer);
    if (v.index == 0) KP_RaiseRuntimeError(kNullPointer);
    return Slots()[v.index];
}
}  // namespace

void KP_InitAccessTable() {
    RuntimeCells& c = Cells();
    if (c.accessTable) KP_FreeAccessTable();
    uint32_t table = WordOf(RuntimeHeap().Allocate(kAccessTableSlots * sizeof(AccessSlot)));
    auto* t = Ptr<AccessSlot>(table);
    for (uint32_t j = 0; j < kAccessTableSlots; ++j) t[j] = {0, 0, j + 1 < kAccessTableSlots ? j + 1 : 0};
    c.accessTable = table;
    c.accessSlotCount = kAccessTableSlots;
    c.accessFreeHead = 1;
}

uint32_t KP_FreeAccessTable() {
    RuntimeCells& c = Cells();
    if (!c.accessTable) return 0;
    uint32_t n = 0;
    AccessSlot* t = Slots();
    for (uint32_t j = 0; j < c.accessSlotCount; ++j)
        if (t[j].storage) {
            FreeBlock(t[j].storage);
            ++n;
        }
    FreeBlock(c.accessTable);
    c.accessTable = 0;
    c.accessSlotCount = 0;
    c.accessFreeHead = 0;
    return n;
}

AccessValue KP_NewAccessObject(uint32_t size) { return Allocate(size, size); }

AccessValue KP_AllocateAccess(uint32_t size, uint32_t* storage) {
    uint64_t bytes = uint64_t(size) + kTextioSlack;
    if (bytes > 0xFFFFFFFFull) OutOfMemory(bytes);
    AccessValue v = Allocate(bytes, uint32_t(bytes));
    *storage = Slots()[v.index].storage;
    return v;
}

void KP_DeallocateAccess(AccessValue* variable) {
    EnsureTable();
    AccessValue v = *variable;
    RuntimeCells& c = Cells();
    if (v.index >= c.accessSlotCount) KP_RaiseRuntimeError(kBadPointer);
    if (v.index == 0) {
        *variable = {};
        return;
    }
    AccessSlot& s = Slots()[v.index];
    if (v.generation != (s.generation & ~kReleasedMark)) KP_RaiseRuntimeError(kBadPointer);
    FreeBlock(s.storage);
    s.storage = 0;
    if (s.generation & kReleasedMark) {
        // Released by TEXTIO, now deallocated: the slot leaves circulation,
        // and no copy of the value matches it any more.
        s.generation = kRetiredGeneration;
    } else if (s.generation + 1 < kRetiredGeneration) {
        // Counting up makes every other copy of the value stale, also for
        // process code's own dereference.
        s.generation += 1;
        s.linkOrSize = c.accessFreeHead;
        c.accessFreeHead = v.index;
    } else {
        s.generation = kRetiredGeneration;
    }
    *variable = {};
}

void KP_ReleaseAccessStorage(AccessValue* variable) {
    EnsureTable();
    AccessValue v = *variable;
    if (v.index == 0) return;
    if (v.index >= Cells().accessSlotCount) KP_RaiseRuntimeError(kBadPointer);
    AccessSlot& s = Slots()[v.index];
    if (s.generation == (v.generation | kReleasedMark)) return;  // released already
    if (s.generation != v.generation) KP_RaiseRuntimeError(kBadPointer);
    FreeBlock(s.storage);
    s.storage = 0;
    s.generation |= kReleasedMark;
}

uint32_t KP_LookupAccess(uint32_t index, uint32_t generation) {
    RuntimeCells& c = Cells();
    if (index >= c.accessSlotCount) return kInvalidAccess;
    if (index == 0) return 0;
    const AccessSlot& s = Slots()[index];
    if (generation == s.generation) return s.storage;
    if ((generation | kReleasedMark) == s.generation) return KP_EmptyAccessObject();
    return kInvalidAccess;
}

uint32_t KP_DereferenceAccess(uint32_t index, uint32_t generation) {
    const AccessSlot& s = CheckedSlot({index, generation});
    if (generation == s.generation) {
        if (s.storage == 0) KP_RaiseRuntimeError(kNullPointer);
        return s.storage;
    }
    if ((generation | kReleasedMark) == s.generation) return KP_EmptyAccessObject();
    KP_RaiseRuntimeError(kBadPointer);
}

uint32_t KP_ResizeAccess(AccessValue* variable, uint32_t n) {
    AccessValue v = *variable;
    AccessSlot& s = CheckedSlot(v);
    if (v.generation == s.generation) {
        if (s.storage == 0) KP_RaiseRuntimeError(kBadPointer);
        if (s.linkOrSize < n) {
            uint64_t bytes = uint64_t(n) + kTextioSlack;
            if (bytes > 0xFFFFFFFFull) OutOfMemory(bytes);
            uint32_t block = NewBlock(bytes);
            std::memcpy(Ptr<void>(block), Ptr<void>(s.storage), s.linkOrSize);
            FreeBlock(s.storage);
            AccessSlot& again = Slots()[v.index];  // NewBlock cannot move the table, but be plain about it
            again.storage = block;
            again.linkOrSize = uint32_t(bytes);
        }
        return Slots()[v.index].storage;
    }
    if ((v.generation | kReleasedMark) == s.generation) {
        uint32_t block = NewBlock(n);
        AccessSlot& again = Slots()[v.index];
        again.generation &= ~kReleasedMark;
        again.linkOrSize = n;
        again.storage = block;
        return block;
    }
    KP_RaiseRuntimeError(kBadPointer);
}

const AccessSlot* KP_AccessSlots() { return Slots(); }
uint32_t KP_AccessSlotCount() { return Cells().accessSlotCount; }
uint32_t KP_AccessFreeHead() { return Cells().accessFreeHead; }
uint32_t KP_AccessTableCell() { return WordOf(&Cells().accessTable); }
uint32_t KP_EmptyAccessObject() { return WordOf(Cells().emptyObject); }

}  // namespace kpe
