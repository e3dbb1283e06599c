/*
 * Manages the address space where composite results are built, making it accessible in 64 KB
 * blocks as needed. Blocks become usable in two ways: ResultWords commits them before a service
 * writes, and the fault filter commits one when process code touches it, then asks for the
 * instruction to be run again. There is one shared region and each result starts at its base, so a
 * new result overwrites the previous one. Carved ranges outlive the region that used them and are
 * picked again by later reservations.
 */
#include "runtime/region.h"

#include <sys/mman.h>

#include <memory>
#include <new>

#include "context.h"
#include "kernel/enginemessages.h"
#include "journal/journal.h"
#include "runtime/heap.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define RT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#define RT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#else
#define RT_UNPOISON(p, n) ((void)(p), (void)(n))
#define RT_POISON(p, n) ((void)(p), (void)(n))
#endif

namespace kpe {

namespace {

// Address ranges carved from the model arena for regions.  A released
// region's range is kept for the next one: carved space never goes back.
struct Range {
    uintptr_t base;
    size_t size;
    bool inUse;
};
// Both live to the end of the program without being destroyed: a region
// released at exit would touch address space the arena has given back.
std::vector<Range>& Ranges() {
    static auto* ranges = new std::vector<Range>;
    return *ranges;
}

std::unique_ptr<ReservedRegion>& TheRegion() {
    static auto* region = new std::unique_ptr<ReservedRegion>;
    return *region;
}

}  // namespace

bool ReservedRegion::Reserve(size_t size) {
    // Frees the current range first, so a repeated reservation can pick that same range again.
    Release();
    // Size 1 becomes 65536 and 65537 becomes 131072. A size near the top of size_t wraps in the
    // addition and comes out smaller than requested, which the next check catches.
    size_t want = size == 0 ? kBlock : (size + kBlock - 1) / kBlock * kBlock;
    if (want < size) return false;  // wrapped
    Range* pick = nullptr;
    // Takes the smallest free range that fits, which leaves larger ones for larger requests.
    for (Range& r : Ranges())
        if (!r.inUse && r.size >= want && (!pick || r.size < pick->size)) pick = &r;
    if (!pick) {
        void* p = ModelArena().CarveTop(want);
        if (!p) return false;
        Ranges().push_back({reinterpret_cast<uintptr_t>(p), want, false});
        // Taken after push_back, because growing the vector moves its entries.
        pick = &Ranges().back();
    }
    pick->inUse = true;
    base_ = pick->base;
    // The rounded request, not the range's own size: a reused larger range is only partly visible
    // through this region.
    size_ = want;
    committed_.assign(want / kBlock, false);
    return true;
}

void ReservedRegion::Release() {
    if (!base_) return;
    for (size_t i = 0; i < committed_.size(); ++i) {
        if (!committed_[i]) continue;
        void* p = reinterpret_cast<void*>(base_ + i * kBlock);
        // Drops the pages and then removes access, so the range's next user starts with nothing
        // committed, as the cleared flags in Reserve assume.
        madvise(p, kBlock, MADV_DONTNEED);
        mprotect(p, kBlock, PROT_NONE);
        RT_POISON(p, kBlock);
    }
    for (Range& r : Ranges())
        if (r.base == base_) r.inUse = false;
    base_ = 0;
    size_ = 0;
    committed_.clear();
}

bool ReservedRegion::CommitBlockOf(uintptr_t a) {
    if (!Contains(a)) return false;
    size_t i = (a - base_) / kBlock;
    if (committed_[i]) return true;
    void* p = reinterpret_cast<void*>(base_ + i * kBlock);
    if (mprotect(p, kBlock, PROT_READ | PROT_WRITE) != 0) return false;
    RT_UNPOISON(p, kBlock);
    // Set only once the protection change has succeeded, so a refused block is tried again at the
    // next request.
    committed_[i] = true;
    return true;
}

bool ReservedRegion::CommitRange(uintptr_t a, size_t bytes) {
    if (bytes == 0) return true;
    // Compares with the distance to the region's last byte, since a + bytes could overflow. At the
    // last byte the distance is 0: one byte passes, two fail.
    if (!Contains(a) || bytes - 1 > base_ + size_ - 1 - a) return false;
    // Starts at the boundary of the block holding a. Two bytes at offset 0xFFFF touch blocks 0 and
    // 1. If a later block fails, the earlier ones stay committed.
    for (uintptr_t b = a - (a - base_) % kBlock; b < a + bytes; b += kBlock)
        if (!CommitBlockOf(b)) return false;
    return true;
}

size_t ReservedRegion::CommittedBlocks() const {
    size_t n = 0;
    for (bool c : committed_) n += c;
    return n;
}

void KP_CreateReservedRegion() {
    if (TheRegion()) return;
    auto r = std::make_unique<ReservedRegion>();
    if (!r->Reserve(0x2000000)) throw std::bad_alloc();
    // The cell is 32 bits wide, so the region's base must lie below 4 GB. Nothing is published
    // when the reservation fails.
    Cells().resultBuffer = uint32_t(r->Base());
    TheRegion() = std::move(r);
}

void KP_DestroyReservedRegion() {
    // Cleared before the region goes, so the cell never holds the base of a released range.
    Cells().resultBuffer = 0;
    TheRegion().reset();
}

ReservedRegion* KP_CurrentRegion() { return TheRegion().get(); }

int KP_ReservedRegionFilter(const FaultInfo& f) {
    if (f.kind == FaultInfo::StackOverflow) {
        // Message 60 as "E8060 : Stack Overflow".
        KP_PrintError(60);
        return 1;
    }
    if (f.kind != FaultInfo::AccessViolation || !TheRegion() || !TheRegion()->Contains(f.address)) return 0;
    if (TheRegion()->CommitBlockOf(f.address)) return -1;
    Q27log_PrintFormattedString(1, "KERNEL", "", "Cannot commit memory of the result region; the run stops.");
    return 1;
}

uint32_t* ResultWords(size_t words) {
    if (!TheRegion()) KP_CreateReservedRegion();
    // Compared in words, so that words * 4 below cannot overflow; 32 MB holds 8388608 words.
    if (words > TheRegion()->Size() / 4) throw std::bad_alloc();
    // An empty result still commits the first block, so the returned pointer can be written to.
    if (!TheRegion()->CommitRange(TheRegion()->Base(), words ? words * 4 : 4)) throw std::bad_alloc();
    return reinterpret_cast<uint32_t*>(TheRegion()->Base());
}

void SetResultRange(uint32_t length, int32_t left, uint32_t direction) {
    RuntimeCells& c = Cells();
    c.resultRange[0] = length;
    c.resultRange[1] = uint32_t(left);
    c.resultRange[2] = direction;
}

void SetResultText(const std::string& text) {
    uint32_t* out = ResultWords(text.size());
    // Through unsigned char, so that byte 0xE9 is stored as 233 and not sign-extended to
    // 0xFFFFFFE9.
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    SetResultRange(uint32_t(text.size()), 1, 0);
}

}  // namespace kpe
