#include "arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#define KPE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KPE_ASAN 1
#endif
#endif
#ifdef KPE_ASAN
#include <sanitizer/asan_interface.h>
#define KPE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KPE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KPE_POISON(p, n) ((void)(p), (void)(n))
#define KPE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace kpe {
namespace {

constexpr uintptr_t k4G = uintptr_t(1) << 32;

// Each block carries a header: its size class.
struct Header {
    uint64_t sizeClass;
    uint64_t magic;
};
static_assert(sizeof(Header) == kArenaBlockHeaderBytes);
constexpr uint64_t kMagic = 0x4b50415245414e41ull;  // "KPARENA"

size_t ClassBytes(int c) { return size_t(16) << c; }

// Blocks larger than a commit step are not rounded to a power of two but to
// the commit step; their header holds the size with this mark.
constexpr uint64_t kLargeMark = 0xFF;
bool IsLarge(const Header* h) { return (h->sizeClass & 0xFF) == kLargeMark; }
size_t LargeBytes(const Header* h) { return size_t(h->sizeClass >> 8); }

int ClassFor(size_t bytes) {
    int c = 0;
    while (ClassBytes(c) < bytes) ++c;
    return c;
}

// Gives the pages wholly inside [from, to) back to the system: they read as
// zero again and cost no memory until they are written.  A freed block's
// pages would otherwise stay resident for as long as the process runs.  The
// huge pages at either end, partly given back, are kept from huge pages
// from then on: the system's collector would otherwise gather the pages of
// such a range into a whole huge page again while the model runs.  They are
// kept from huge pages before any page goes: a huge page split by the
// release and still allowed huge pages is what the collector gathers.
// [low, high) is the arena's whole range.
void ReleasePages(uintptr_t from, uintptr_t to, uintptr_t low, uintptr_t high) {
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    from = (from + page - 1) & ~(page - 1);
    to &= ~(page - 1);
    if (to <= from) return;
    for (uintptr_t end : {from, to}) {
        if (end % kHuge == 0) continue;
        const uintptr_t a = std::max(end & ~(kHuge - 1), low), b = std::min((end & ~(kHuge - 1)) + kHuge, high);
        madvise(reinterpret_cast<void*>(a), b - a, MADV_NOHUGEPAGE);
    }
    madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void* TryReserveAt(uintptr_t hint, size_t bytes) {
    void* p = mmap(reinterpret_cast<void*>(hint), bytes, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<uintptr_t>(p) != hint) {  // old kernels ignore the flag
        munmap(p, bytes);
        return nullptr;
    }
    return p;
}

}  // namespace

Arena::Arena(size_t reserveBytes) {
    size_t bytes = (reserveBytes + kCommitStep - 1) / kCommitStep * kCommitStep;
    void* got = nullptr;
    for (size_t want = bytes; !got && want >= 16 * kCommitStep; want /= 2) {
        for (uintptr_t h : kHints) {
            if (h + want >= k4G) continue;  // end addresses must fit a word too
            if ((got = TryReserveAt(h, want))) {
                bytes = want;
                break;
            }
        }
        // Scan the low 4 GB in steps of the wanted size.
        for (uintptr_t h = 0x01000000; !got && h + want < k4G; h += want) {
            if ((got = TryReserveAt(h, want))) bytes = want;
        }
    }
    if (!got) throw std::runtime_error("model arena: no free address range below 4 GB");
    // Large models are walked all over by the simulation: huge pages where
    // the system allows them spare most of the address translation misses.
    madvise(got, bytes, MADV_HUGEPAGE);
    base_ = reinterpret_cast<uintptr_t>(got);
    reserved_ = bytes;
    top_ = base_ + 16;  // address base_ itself is never handed out
    limit_ = base_ + reserved_;
    // Under AddressSanitizer memory is poisoned as it is committed (see
    // CommitUpTo), not here: poisoning the whole reservation writes an
    // eighth of it (hundreds of megabytes of shadow) at every start.
}

Arena::Arena(void* range, size_t bytes) : ownsRange_(false) {
    base_ = reinterpret_cast<uintptr_t>(range);
    reserved_ = bytes / kCommitStep * kCommitStep;
    top_ = base_ + 16;
    limit_ = base_ + reserved_;
}

Arena::~Arena() {
    if (!base_) return;
    auto* p = reinterpret_cast<void*>(base_);
    if (ownsRange_) {
        KPE_UNPOISON(p, committed_);
        munmap(p, reserved_);
    } else {
        // The range stays reserved in the arena it was carved from.
        madvise(p, committed_, MADV_DONTNEED);
        mprotect(p, committed_, PROT_NONE);
    }
}

void* Arena::CarveTop(size_t bytes) {
    size_t want = (bytes + kCommitStep - 1) / kCommitStep * kCommitStep;
    if (want == 0 || want > limit_ - top_) return nullptr;
    uintptr_t start = limit_ - want;
    if (start < base_ + committed_) return nullptr;  // already committed for Allocate
    limit_ = start;
    return reinterpret_cast<void*>(start);
}

void Arena::CommitUpTo(uintptr_t end) {
    if (base_ + committed_ >= end) return;
    size_t want = (end - base_ + kCommitStep - 1) / kCommitStep * kCommitStep;
    if (commitAlign_ > kCommitStep && end - base_ > hugeFrom_) {
        // Up to the next aligned huge page, within what Allocate may use.
        const uintptr_t aligned = (end + commitAlign_ - 1) & ~uintptr_t(commitAlign_ - 1);
        want = std::max(want, std::min(aligned, limit_) - base_);
    }
    void* at = reinterpret_cast<void*>(base_ + committed_);
    if (mprotect(at, want - committed_, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
    KPE_POISON(at, want - committed_);  // until a block is handed out there
    if (smallUntil_ > base_ + committed_) AllowWholeHugePages(base_ + committed_, base_ + want);
    committed_ = want;
}

void Arena::CommitInHugeSteps(size_t from) {
    commitAlign_ = kHugeStep;
    hugeFrom_ = from;
    const uintptr_t end = std::min((base_ + from + kHugeStep - 1) & ~uintptr_t(kHugeStep - 1), base_ + reserved_);
    if (ownsRange_ && end > base_ && madvise(reinterpret_cast<void*>(base_), end - base_, MADV_NOHUGEPAGE) == 0)
        smallUntil_ = end;
}

void Arena::AllowWholeHugePages(uintptr_t from, uintptr_t to) {
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    to = std::min(to, smallUntil_);
    // The huge pages ending in (from, to]: wholly committed from now on.
    for (uintptr_t at = from & ~uintptr_t(kHugeStep - 1); at + kHugeStep <= to; at += kHugeStep) {
        if (at + kHugeStep <= from || at < base_ || at < noHugeTo_) continue;
        unsigned char resident[kHugeStep / 4096];
        if (kHugeStep / page > sizeof resident ||
            mincore(reinterpret_cast<void*>(at), kHugeStep, resident) != 0)
            continue;
        bool written = false;
        for (size_t i = 0; i < kHugeStep / page; ++i) written |= (resident[i] & 1) != 0;
        if (!written) madvise(reinterpret_cast<void*>(at), kHugeStep, MADV_HUGEPAGE);
    }
}

void Arena::GiveBack(uintptr_t from, uintptr_t to) {
    if (keepPages_) return;
    ReleasePages(from, to, base_, base_ + reserved_);
    noHugeTo_ = std::max(noHugeTo_, to);
}

// Memory above the highest address ever handed out has never been written:
// committed pages there are still the zero pages the kernel gave.  Only what
// lies below is cleared, so a table costs the pages it uses and no more.
void Arena::ZeroFresh(void* p, size_t bytes) {
    auto from = reinterpret_cast<uintptr_t>(p);
    uintptr_t end = from + bytes;
    if (from < written_) std::memset(p, 0, std::min(end, written_) - from);
    written_ = std::max(written_, end);
}

void* Arena::AllocateLarge(size_t bytes, bool endOnHugePage) {
    if (bytes > reserved_) throw std::bad_alloc();
    size_t total = (bytes + sizeof(Header) + kCommitStep - 1) / kCommitStep * kCommitStep;
    uintptr_t block = 0;
    // The smallest freed large block that is big enough: a model built again
    // with the same tables gets the same blocks back, and the arena does not
    // grow.
    void** best = nullptr;
    size_t bestBytes = 0;
    for (void** link = &large_; *link;) {
        KPE_UNPOISON(*link, sizeof(void*));
        auto* h = reinterpret_cast<Header*>(reinterpret_cast<uintptr_t>(*link) - sizeof(Header));
        size_t have = LargeBytes(h);
        if (have >= total && (!best || have < bestBytes)) {
            best = link;
            bestBytes = have;
            if (have == total) break;
        }
        link = static_cast<void**>(*link);
    }
    if (best) {
        void* p = *best;
        block = reinterpret_cast<uintptr_t>(p) - sizeof(Header);
        total = bestBytes;
        *best = *static_cast<void**>(p);
    }
    if (!block) {
        if (top_ + total > limit_ || top_ + total < top_) throw std::bad_alloc();
        if (endOnHugePage) {
            // Only address space is added: the room beyond the table's
            // capacity is never written.
            const uintptr_t end = (top_ + total + kHugeStep - 1) & ~uintptr_t(kHugeStep - 1);
            if (end <= limit_) total = end - top_;
        }
        block = top_;
        CommitUpTo(top_ + total);
        top_ += total;
    }
    KPE_UNPOISON(reinterpret_cast<void*>(block), total);
    auto* h = reinterpret_cast<Header*>(block);
    h->sizeClass = uint64_t(total) << 8 | kLargeMark;
    h->magic = kMagic;
    void* p = reinterpret_cast<void*>(block + sizeof(Header));
    // The free-list link is kept in the first word of a freed block.
    ZeroFresh(p, std::max(bytes, sizeof(void*)));
    KPE_POISON(reinterpret_cast<char*>(p) + bytes, total - sizeof(Header) - bytes);
    return p;
}

void* Arena::AllocateRoom(size_t bytes) {
    if (commitAlign_ > kCommitStep && bytes >= kHugeStep) return AllocateLarge(bytes, true);
    return Allocate(bytes);
}

void* Arena::Allocate(size_t bytes) {
    if (bytes > kCommitStep - sizeof(Header)) return AllocateLarge(bytes, false);
    int c = ClassFor(bytes + sizeof(Header));
    size_t total = ClassBytes(c);
    uintptr_t block;
    if (free_[c]) {
        block = reinterpret_cast<uintptr_t>(free_[c]) - sizeof(Header);
        KPE_UNPOISON(reinterpret_cast<void*>(block), total);
        free_[c] = *reinterpret_cast<void**>(block + sizeof(Header));
    } else {
        if (top_ + total > limit_ || top_ + total < top_) throw std::bad_alloc();
        block = top_;
        CommitUpTo(top_ + total);
        top_ += total;
        KPE_UNPOISON(reinterpret_cast<void*>(block), total);
    }
    auto* h = reinterpret_cast<Header*>(block);
    h->sizeClass = uint64_t(c);
    h->magic = kMagic;
    void* p = reinterpret_cast<void*>(block + sizeof(Header));
    ZeroFresh(p, total - sizeof(Header));
    KPE_POISON(reinterpret_cast<char*>(p) + bytes, total - sizeof(Header) - bytes);
    return p;
}

void Arena::Free(void* p) {
    if (!p) return;
    if (!Contains(p)) throw std::logic_error("model arena: freeing a block it does not hold");
    uintptr_t block = reinterpret_cast<uintptr_t>(p) - sizeof(Header);
    auto* h = reinterpret_cast<Header*>(block);
    if (h->magic != kMagic || (!IsLarge(h) && h->sizeClass >= uint64_t(kClasses)))
        throw std::logic_error("model arena: freeing a block twice or a foreign block");
    h->magic = 0;
    if (IsLarge(h)) {
        size_t total = LargeBytes(h);
        KPE_UNPOISON(p, sizeof(void*));
        *reinterpret_cast<void**>(p) = large_;
        large_ = p;
        KPE_POISON(reinterpret_cast<char*>(p) + sizeof(void*), total - sizeof(Header) - sizeof(void*));
        GiveBack(reinterpret_cast<uintptr_t>(p) + sizeof(void*), block + total);
        return;
    }
    int c = int(h->sizeClass);
    size_t total = ClassBytes(c);
    KPE_UNPOISON(p, total - sizeof(Header));
    *reinterpret_cast<void**>(p) = free_[c];
    free_[c] = p;
    KPE_POISON(reinterpret_cast<char*>(p) + sizeof(void*), total - sizeof(Header) - sizeof(void*));
    // A block of a whole commit step (elaboration's heaps take many) gives
    // back all its pages but the first.
    if (total == kCommitStep)
        GiveBack(reinterpret_cast<uintptr_t>(p) + sizeof(void*), block + total);
}

size_t Arena::LiveBlockBytes(const void* p, const char* doing) const {
    if (!Contains(p)) throw std::logic_error(std::string("model arena: ") + doing + " a block it does not hold");
    const auto* h = reinterpret_cast<const Header*>(reinterpret_cast<uintptr_t>(p) - sizeof(Header));
    if (h->magic != kMagic) throw std::logic_error(std::string("model arena: ") + doing + " a freed or foreign block");
    return IsLarge(h) ? LargeBytes(h) : ClassBytes(int(h->sizeClass));
}

void Arena::ReleaseTail(void* p, size_t bytes) {
    if (!p) return;
    const size_t total = LiveBlockBytes(p, "releasing pages of");
    if (bytes >= total - sizeof(Header)) return;
    const uintptr_t block = reinterpret_cast<uintptr_t>(p) - sizeof(Header);
    // The block stays as it is (a table keeps its room, and a model built
    // again finds the same blocks); only what is beyond `bytes` is zero
    // again, as the block's contents were before they were written.
    GiveBack(reinterpret_cast<uintptr_t>(p) + bytes, block + total);
}

void Arena::SmallPagesBeyond(void* p, size_t bytes) {
    if (!p || commitAlign_ <= kCommitStep) return;
    const size_t total = LiveBlockBytes(p, "marking pages of");
    if (bytes >= total - sizeof(Header)) return;
    const uintptr_t block = reinterpret_cast<uintptr_t>(p) - sizeof(Header);
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // From the huge page's start, but never below the block's own pages.
    const uintptr_t from = std::max((reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t(kHugeStep - 1),
                                    (block + page - 1) & ~(page - 1));
    const uintptr_t to = (block + total) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_NOHUGEPAGE);
    noHugeTo_ = std::max(noHugeTo_, to);
}

void Arena::ReleaseAboveTop() {
    // No block lies above the top (the carved top lies above what is
    // committed); what a Reset left there is zeroed as it is handed out
    // again, and reads as zero now in any case.
    if (base_ + committed_ > top_) GiveBack(top_, base_ + committed_);
}

void* Arena::ReserveBottom(size_t bytes) {
    size_t want = (bytes + kCommitStep - 1) / kCommitStep * kCommitStep;
    if (floor_ || top_ != base_ + 16 || want == 0 || want > limit_ - base_) return nullptr;
    CommitUpTo(base_ + want);
    floor_ = base_ + want;
    top_ = floor_;
    KPE_UNPOISON(reinterpret_cast<void*>(base_), want);
    return reinterpret_cast<void*>(base_);
}

void Arena::Reset() {
    ++generation_;
    for (auto& f : free_) f = nullptr;
    large_ = nullptr;
    top_ = floor_ ? floor_ : base_ + 16;
    // Only committed memory was ever unpoisoned.
    if (base_ + committed_ > top_) KPE_POISON(reinterpret_cast<void*>(top_), base_ + committed_ - top_);
}

namespace {
// The model arena once made: Word() asks it for every record word elaboration
// writes, so it is read without the guard of ModelArena's static.
std::atomic<const Arena*> gMadeModelArena{nullptr};

// The model arena's size from which it commits in huge steps.
constexpr size_t kModelHugeFrom = size_t(32) << 20;

struct ModelArenaHolder {
    // Reserved, not committed: 3 GB of address space below 4 GB holds the
    // tables of netlists of a million cells and more (about 1.6 KB a cell).
    // Where less is free (under AddressSanitizer, whose shadow begins near
    // 2 GB) the reservation halves until it fits.
    Arena arena{size_t(3) << 30};
    ModelArenaHolder() {
        arena.CommitInHugeSteps(kModelHugeFrom);
        arena.ReserveBottom(kProcessStackBytes);
        gMadeModelArena.store(&arena, std::memory_order_release);
    }
};
}  // namespace

Arena& ModelArena() {
    static ModelArenaHolder holder;
    return holder.arena;
}

void* ArenaAllocate(size_t bytes) { return ModelArena().Allocate(bytes); }

void* ArenaAllocateRoom(size_t bytes) { return ModelArena().AllocateRoom(bytes); }

void ArenaFree(void* p) {
    if (p) ModelArena().Free(p);
}

void ArenaReleaseTail(void* p, size_t bytes) {
    if (p) ModelArena().ReleaseTail(p, bytes);
}

void ArenaSmallPagesBeyond(void* p, size_t bytes) {
    if (p) ModelArena().SmallPagesBeyond(p, bytes);
}

void ArenaReleaseAboveTop() { ModelArena().ReleaseAboveTop(); }

void ArenaKeepPages() { ModelArena().KeepPages(); }

StackRange ProcessStack() {
    Arena& a = ModelArena();
    if (!a.Floor()) return {};
    return {uint32_t(a.Base()), uint32_t(a.Floor())};
}

namespace {
// Word() before the arena was asked for, or for an address outside it.
[[gnu::noinline]] uint32_t WordChecked(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    if (a >= k4G || !ModelArena().Contains(p))
        throw std::logic_error("model arena: address outside the arena stored in a record word");
    return static_cast<uint32_t>(a);
}
}  // namespace

uint32_t Word(const void* p) {
    if (!p) return 0;
    auto a = reinterpret_cast<uintptr_t>(p);
    const Arena* arena = gMadeModelArena.load(std::memory_order_acquire);
    if (!arena || a >= k4G || !arena->Contains(p)) [[unlikely]]
        return WordChecked(p);
    return static_cast<uint32_t>(a);
}

}  // namespace kpe
