// The allocator's policy for a program that builds one large structure (the
// model of a netlist of a hundred thousand cells and more), works on it and
// ends.  glibc's defaults suit programs that come and go in small steps: they
// give large blocks back to the system as soon as they are freed and take
// fresh ones (each page a page fault again) when a vector grows, and they
// grow the heap in small steps of small pages.  Building such a structure,
// the page faults cost as much time as the work.
//
// UseLargeHeap, at the program's start, keeps freed blocks in the heap for
// reuse and grows the heap in large steps; where the system grants
// transparent huge pages on request (its "madvise" or "always" setting), the
// heap asks for them as it grows, so that a fault brings 2 MB instead of
// 4 KB.  The program's operator new calls HeapAllocate (glibc's malloc, then
// a comparison) so that each growth of the heap is seen before its pages are
// first written.  SettleLargeHeap, once the structure is built, asks for no
// more huge pages: the system's collector would otherwise gather the heap's
// sparse free ranges into whole huge pages while the program runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace plat {

// Whether the heap asks for huge pages as it grows (UseLargeHeap).  A huge
// page is resident whole from its first write: the heap's ranges that are
// written in part (a growing table's room beyond its last entry, a hash
// table's sparse buckets, the top of the heap) cost their whole 2 MB.  A
// program whose highest point is reached while the heap grows may take the
// page faults of small pages instead.
enum class HeapHugePages : bool { No, Yes };
// Sets the allocator's thresholds and, with HeapHugePages::Yes, starts asking
// for huge pages where the system grants them (with No, the heap and the
// blocks mapped on their own ask for none).  Call once, first thing in
// main, before any thread.
void UseLargeHeap(HeapHugePages huge = HeapHugePages::Yes);
// Stops asking for huge pages and takes the request back from the heap's
// range (the huge pages it has stay), and gives the heap's free ranges back
// to the system: what the program allocates from then on takes them again
// in small pages, resident as far as it is written.  Each later call gives
// back the free ranges again (what was freed since).  Harmless without
// UseLargeHeap.
void SettleLargeHeap();

// Asks for huge pages for the whole 2 MB pages lying in [p, p + bytes), where
// the system grants them on request: for a large block, fresh from the
// system, that is about to be written whole (a 2 MB page is then one page
// fault instead of 512).  Harmless where the system grants none.
void AskHugePages(void* p, size_t bytes);

// Fresh zeroed pages of their own for a large table walked all over: `bytes`
// rounded up to whole 2 MB pages, on a 2 MB boundary so that huge pages can
// back them whole, asked for as huge pages where the system grants them on
// request.  Null when the system has no room.  Given back by
// UnmapHugePages with the same `bytes`.
void* MapHugePages(size_t bytes);
void UnmapHugePages(void* p, size_t bytes);
// The same for a table whose size is known and fixed: only the whole 2 MB
// pages that `bytes` fills are asked for as huge pages, and the part after
// the last of them is of small pages, resident as far as it is written
// (MapHugePages makes the last huge page resident whole at its first
// write).  Given back by UnmapHugePages with the same `bytes`.
void* MapFilledHugePages(size_t bytes);
constexpr size_t kHugePageBytes = size_t(2) << 20;

// Makes resident now, in one call, the pages of a block that is about to be
// written whole ([p, p + bytes): a table reserved at its final size and
// filled to its end, or cleared whole): the whole 2 MB pages inside it as
// huge pages where the system grants them on request, the rest as small
// pages; no page beyond the block's own.  A page fault each costs several
// times as much (and a huge page some thirty times less) in a virtual
// machine.  The range asks for no huge pages afterwards: what is allocated
// there once the block is freed takes small pages as it is written.  False
// where the system cannot (before Linux 5.14, or memory it refuses): the
// pages then come as they are written, as without the call.
bool PopulateWritten(void* p, size_t bytes);

namespace heapdetail {
// End of the heap's range that asks for huge pages; all ones while nothing
// is to be asked.
extern std::atomic<uintptr_t> gMarkedEnd;
void NoteGrowth(void* p, size_t bytes) noexcept;
// A block at least this large is its own mapping: its pages ask for huge
// pages on their own.  All ones while nothing is to be asked.
extern size_t gOwnMapping;
}  // namespace heapdetail

// malloc(bytes) (at least one byte) with the growth of the heap noted; null
// when the system has no room.  For the program's operator new.
inline void* HeapAllocate(size_t bytes) noexcept {
    void* p = std::malloc(bytes ? bytes : 1);
    if (p) {
        const uintptr_t end = reinterpret_cast<uintptr_t>(p) + bytes;
        const uintptr_t marked = heapdetail::gMarkedEnd.load(std::memory_order_relaxed);
        // Other threads' heaps lie far above: only the main heap's growth
        // and blocks mapped on their own are looked at.
        if ((end > marked && end - marked < (uintptr_t(1) << 36)) || bytes >= heapdetail::gOwnMapping) [[unlikely]]
            heapdetail::NoteGrowth(p, bytes);
    }
    return p;
}

}  // namespace plat
