// The model arena: one address range in the low 4 GB of the address space
// that holds every object a 32-bit record word can name (model tables,
// transaction pool, wait records, stimulator elements, built-in entry cells).
// A 32-bit word then holds a real address; Ptr<T>() and Word() are the only
// conversions between the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/engine.h"
#include "kernel/words.h"

namespace kpe {

class Arena {
public:
    static constexpr size_t kCommitStep = 64 * 1024;
    // Addresses tried first: below the ASan shadow (which starts near 2 GB)
    // and above where non-PIE programs and their heaps live.  When all are
    // taken, the low 4 GB are scanned.
    static constexpr uintptr_t kHints[] = {0x40000000, 0x20000000, 0x60000000, 0x10000000,
                                           0x90000000, 0xA0000000, 0xC0000000};

    // Reserves `reserveBytes` (rounded up to 64 KB) below 4 GB.  Throws
    // std::runtime_error when no such range can be had.
    explicit Arena(size_t reserveBytes);
    // An arena over address space carved from another one (CarveTop): it
    // commits and hands out blocks there but never maps or unmaps the range.
    Arena(void* range, size_t bytes);
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Zeroed memory of `bytes`, 16-byte aligned.  Blocks up to a commit step
    // come in powers of two; larger ones take whole commit steps.  Throws
    // std::bad_alloc when the reservation is exhausted.
    void* Allocate(size_t bytes);
    // Allocate for a table whose records may fill only part of its room:
    // where the arena commits in huge steps and the block spans a huge page
    // or more, a new block ends on a huge page boundary.  The block after it
    // then starts a huge page of its own: writing its first records would
    // otherwise make the huge page they share resident whole, this block's
    // unused room in it too.
    void* AllocateRoom(size_t bytes);
    // Gives a block from Allocate back for reuse.  The pages of a large
    // block (and of a block of a whole commit step) go back to the system
    // but the one holding its header.
    void Free(void* p);
    // Gives the pages of a block beyond its first `bytes` back to the system:
    // they read as zero again and cost no memory until written.  The block
    // keeps its size.  For a table that holds fewer records than its room.
    void ReleaseTail(void* p, size_t bytes);
    // The room of a block from the huge page holding its byte `bytes` on
    // comes in small pages when first written, where the arena commits in
    // huge steps: a table whose records are foreseen to end there makes its
    // last pages resident only as far as it writes them, not a whole huge
    // page.  Nothing is given back and nothing moves; pages already resident
    // stay as they are.
    void SmallPagesBeyond(void* p, size_t bytes);
    // Gives back the committed pages above the highest block (the rest of
    // the huge page the last blocks began, resident whole since their first
    // write); the huge page they share with those blocks comes in small
    // pages from then on.  For a structure built in full: until the top
    // moves on, the rest of its last huge page holds nothing.
    void ReleaseAboveTop();
    // Freed blocks and released tails keep their pages from now on, for a
    // structure taken apart just before the process ends: the end gives
    // every page back at once, whole huge pages included, where a release
    // of each block would first break the huge pages it touches into small
    // ones.  Contents are unaffected (a block handed out again is cleared as
    // before).
    void KeepPages() { keepPages_ = true; }
    // Forgets every allocation (the committed pages stay committed).
    void Reset();

    // Address space at the top of the reservation, 64 KB aligned and without
    // access, for an owner that commits it itself (the run-time services'
    // heap and result region).  Allocate and Reset never touch it and it is
    // never given back.  Null when the reservation cannot spare it.
    void* CarveTop(size_t bytes);

    // Commits the bottom `bytes` of the range (rounded up to 64 KB) and keeps
    // them out of Allocate and Reset for an owner of its own; null unless
    // nothing was allocated yet.  The model arena keeps the stack of process
    // code there (ProcessStack): below it nothing is accessible, so an
    // overflow faults instead of writing into the tables.
    void* ReserveBottom(size_t bytes);
    uintptr_t Floor() const { return floor_; }

    // Beyond its first `from` bytes, commits whole 2 MB huge pages, aligned,
    // instead of 64 KB steps.  A huge page can only back a 2 MB range that
    // lies wholly in committed memory when it is first written: committed in
    // small steps, a table's growing end meets the end of the committed
    // memory and its range is made of small pages for good, each a page
    // fault of its own.  Committed but unwritten memory costs nothing; below
    // `from` (a small model) the partly used huge pages would cost more
    // memory than the faults they spare cost time.
    // Called before the first allocation.  The huge pages up to the one
    // holding `from` are then allowed one by one, each as it becomes wholly
    // committed with none of its pages written: it comes as a huge page at
    // its first write, as before.  One already written in part stays in
    // small pages for good: the system's collector (which gathers a range
    // holding a single resident page into a huge page) would otherwise make
    // its unwritten pages resident at a moment of its own choosing.
    void CommitInHugeSteps(size_t from);
    static constexpr size_t kHugeStep = size_t(2) << 20;

    bool Contains(const void* p) const {
        auto a = reinterpret_cast<uintptr_t>(p);
        return a >= base_ && a < base_ + reserved_;
    }
    uintptr_t Base() const { return base_; }
    size_t Reserved() const { return reserved_; }
    size_t Committed() const { return committed_; }
    size_t Used() const { return top_ - base_; }
    // Counts the Resets: what was allocated before one is gone.
    uint64_t Generation() const { return generation_; }

private:
    // The whole size (header included) of a block the arena holds and has
    // not freed; throws, naming what was being done, for any other pointer.
    size_t LiveBlockBytes(const void* p, const char* doing) const;
    void CommitUpTo(uintptr_t end);
    void* AllocateLarge(size_t bytes, bool endOnHugePage);
    void ZeroFresh(void* p, size_t bytes);
    // ReleasePages over [from, to), remembering how far huge pages were
    // refused.
    void GiveBack(uintptr_t from, uintptr_t to);
    // Allows huge pages in the huge pages below smallUntil_ that the commit
    // from `from` to `to` made whole (see CommitInHugeSteps).
    void AllowWholeHugePages(uintptr_t from, uintptr_t to);
    static constexpr int kClasses = 40;
    uintptr_t base_ = 0;
    size_t reserved_ = 0;
    size_t committed_ = 0;
    uintptr_t top_ = 0;
    uintptr_t limit_ = 0;  // end of what Allocate may use (below the carved top)
    uintptr_t floor_ = 0;  // end of the reserved bottom (0: none)
    bool ownsRange_ = true;
    size_t commitAlign_ = kCommitStep;  // CommitUpTo's rounding of addresses
    size_t hugeFrom_ = 0;               // beyond base_ + hugeFrom_
    uint64_t generation_ = 0;
    void* free_[kClasses] = {};  // blocks of a power of two up to a commit step, by class
    void* large_ = nullptr;      // freed larger blocks (sized in commit steps)
    uintptr_t written_ = 0;      // end of the highest block ever handed out
    uintptr_t smallUntil_ = 0;   // end of the range that began without huge pages
    uintptr_t noHugeTo_ = 0;     // end of the highest range kept from huge pages
    bool keepPages_ = false;     // KeepPages: nothing is given back any more
};

// The process-wide arena of the kernel (reserved on first use), with the
// stack of process code at its bottom.
Arena& ModelArena();
constexpr size_t kProcessStackBytes = size_t(1) << 20;
struct StackRange {
    uint32_t low = 0, high = 0;  // [low, high); empty when it could not be reserved
};
StackRange ProcessStack();

// Typed allocation in the model arena.
template <class T>
inline T* ArenaNew(size_t count = 1) {
    return static_cast<T*>(ModelArena().Allocate(sizeof(T) * (count ? count : 1)));
}

}  // namespace kpe
