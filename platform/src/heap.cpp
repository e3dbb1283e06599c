#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>

namespace plat {
namespace heapdetail {
std::atomic<uintptr_t> gMarkedEnd{~uintptr_t(0)};
size_t gOwnMapping = ~size_t(0);
}  // namespace heapdetail

namespace {
using heapdetail::gMarkedEnd;
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
constexpr size_t kOwnMapping = size_t(32) << 20;  // the largest glibc takes
// Blocks below the own-mapping size come from the heap, freed ones are kept
// for reuse up to the trim threshold, and the heap grows by the pad beyond
// what is asked: a huge page can only back a 2 MB range lying wholly in the
// heap when it is first written, so each growth loses at most one range to
// small pages.
constexpr int kTopPad = 32 << 20;
constexpr int kTrimThreshold = 128 << 20;

std::mutex gHeapMutex;
uintptr_t gHeapLow = 0;  // start of the range that asks for huge pages

uintptr_t PageBytes() {
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    return page;
}
uintptr_t Break() { return reinterpret_cast<uintptr_t>(sbrk(0)); }

// Whether the system's setting grants huge pages to a range that asks
// ("madvise" or "always"; with "never" no range gets them), read once.
bool HugePagesGranted() {
    static const bool granted = [] {
        std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string setting;
        if (!std::getline(in, setting)) return false;
        return setting.find("[never]") == std::string::npos;
    }();
    return granted;
}
}  // namespace

void heapdetail::NoteGrowth(void* p, size_t bytes) noexcept {
    const uintptr_t page = PageBytes();
    if (bytes >= heapdetail::gOwnMapping) {
        // Its header's page is written; the rest is not yet.
        AskHugePages(p, bytes);
        return;
    }
    std::lock_guard<std::mutex> lock(gHeapMutex);
    const uintptr_t marked = gMarkedEnd.load(std::memory_order_relaxed);
    if (marked == ~uintptr_t(0)) return;  // settled meanwhile
    const uintptr_t brk = Break() & ~(page - 1);
    if (brk > marked) {
        // From the range's start: a trim may have given back and the heap
        // taken again what lay below the end marked before.
        madvise(reinterpret_cast<void*>(gHeapLow), brk - gHeapLow, MADV_HUGEPAGE);
        gMarkedEnd.store(brk, std::memory_order_relaxed);
    } else {
        // A block beyond the heap's end that did not grow it is not the
        // heap's (an allocator in place of glibc's, as under valgrind, or
        // glibc mapping when the heap cannot grow): nothing more to watch.
        gMarkedEnd.store(~uintptr_t(0), std::memory_order_relaxed);
    }
}

void AskHugePages(void* p, size_t bytes) {
    const uintptr_t page = PageBytes();
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (to >= from + kHugePage) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

bool PopulateWritten(void* p, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
    (void)p;
    (void)bytes;
    return false;
#else
    if (!p || !bytes) return bytes == 0;
    const uintptr_t page = PageBytes();
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t from = at & ~(page - 1);
    const uintptr_t to = (at + bytes + page - 1) & ~(page - 1);
    // Only the huge pages lying wholly inside the block: its neighbours'
    // ranges keep their pages as they are.
    const uintptr_t hugeFrom = (at + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t hugeTo = (at + bytes) & ~(kHugePage - 1);
    const bool huge = hugeTo > hugeFrom && HugePagesGranted() &&
                      madvise(reinterpret_cast<void*>(hugeFrom), hugeTo - hugeFrom, MADV_HUGEPAGE) == 0;
    const bool done = madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
    // The huge pages taken stay; the range asks for no more.
    if (huge) madvise(reinterpret_cast<void*>(hugeFrom), hugeTo - hugeFrom, MADV_NOHUGEPAGE);
    return done;
#endif
}

void UseLargeHeap(HeapHugePages huge) {
    mallopt(M_MMAP_THRESHOLD, int(kOwnMapping));
    mallopt(M_TOP_PAD, kTopPad);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    if (huge == HeapHugePages::No || !HugePagesGranted()) {
        std::lock_guard<std::mutex> lock(gHeapMutex);
        heapdetail::gOwnMapping = ~size_t(0);
        gMarkedEnd.store(~uintptr_t(0), std::memory_order_relaxed);
        return;
    }
    heapdetail::gOwnMapping = kOwnMapping;
    std::lock_guard<std::mutex> lock(gHeapMutex);
    const uintptr_t page = PageBytes();
    gHeapLow = (Break() + page - 1) & ~(page - 1);
    gMarkedEnd.store(gHeapLow, std::memory_order_relaxed);
}

void SettleLargeHeap() {
    std::lock_guard<std::mutex> lock(gHeapMutex);
    const uintptr_t marked = gMarkedEnd.exchange(~uintptr_t(0), std::memory_order_relaxed);
    if (marked != ~uintptr_t(0)) {
        const uintptr_t brk = Break() & ~(PageBytes() - 1);
        if (brk > gHeapLow) madvise(reinterpret_cast<void*>(gHeapLow), brk - gHeapLow, MADV_NOHUGEPAGE);
    }
    // The ranges freed while the structure was built go back: what is
    // allocated later takes them in small pages, as far as it writes.  Each
    // call gives back what was freed since the one before (a program settles
    // once its structure is built and again after a stage's temporary tables
    // are gone).
    malloc_trim(0);
}

namespace {
// `bytes` rounded up to whole 2 MB pages, mapped on a 2 MB boundary; the
// first `huge` bytes of it asked for as huge pages.
void* MapOnHugeBoundary(size_t bytes, size_t huge) {
    const size_t size = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    // Mapped a huge page larger and cut to its 2 MB boundaries.
    void* got = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    auto* raw = static_cast<std::byte*>(got);
    const uintptr_t addr = reinterpret_cast<uintptr_t>(raw);
    const size_t lead = ((addr + kHugePageBytes - 1) & ~uintptr_t(kHugePageBytes - 1)) - addr;
    if (lead) munmap(raw, lead);
    if (kHugePageBytes - lead) munmap(raw + lead + size, kHugePageBytes - lead);
    // Refused where the system grants none; where it gives them unasked,
    // the part after `huge` is kept to small pages.
    if (huge) madvise(raw + lead, huge, MADV_HUGEPAGE);
    if (huge < size) madvise(raw + lead + huge, size - huge, MADV_NOHUGEPAGE);
    return raw + lead;
}
}  // namespace

void* MapHugePages(size_t bytes) {
    return MapOnHugeBoundary(bytes, (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
}

void* MapFilledHugePages(size_t bytes) { return MapOnHugeBoundary(bytes, bytes / kHugePageBytes * kHugePageBytes); }

void UnmapHugePages(void* p, size_t bytes) {
    if (p) munmap(p, (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
}

}  // namespace plat
