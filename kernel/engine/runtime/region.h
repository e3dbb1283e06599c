// The reserved region: address space for composite results (ResultBuffer)
// that is committed 64 KB at a time as results reach into it.  Process code
// reads its base through the ResultBuffer cell; the services commit what they
// write before writing it, and the i386 executor asks KP_ReservedRegionFilter
// when process code touches a block that is not committed yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kpe {

class ReservedRegion {
public:
    static constexpr size_t kBlock = 64 * 1024;
    ReservedRegion() = default;
    ~ReservedRegion() { Release(); }
    ReservedRegion(const ReservedRegion&) = delete;
    ReservedRegion& operator=(const ReservedRegion&) = delete;

    // KP_ReserveRegion: `size` rounded up to 64 KB (at least 64 KB) of
    // address space in the model arena, nothing committed.
    bool Reserve(size_t size);
    // KP_ReleaseRegion: decommits and gives the range back for reuse.
    void Release();

    uintptr_t Base() const { return base_; }
    size_t Size() const { return size_; }
    bool Contains(uintptr_t a) const { return a >= base_ && a - base_ < size_; }
    // Commits the block holding `a`; false when it lies outside or the system
    // refuses.
    bool CommitBlockOf(uintptr_t a);
    // Commits every block that [a, a + bytes) touches.
    bool CommitRange(uintptr_t a, size_t bytes);
    bool BlockCommitted(size_t index) const { return index < committed_.size() && committed_[index]; }
    size_t CommittedBlocks() const;

private:
    uintptr_t base_ = 0;
    size_t size_ = 0;
    std::vector<bool> committed_;
};

// The simulator's region (KP_CreateReservedRegion reserves 32 MB and
// publishes the base in ResultBuffer; KP_DestroyReservedRegion clears it).
void KP_CreateReservedRegion();
void KP_DestroyReservedRegion();
ReservedRegion* KP_CurrentRegion();

// What the executor saw when process code faulted.
struct FaultInfo {
    enum Kind { AccessViolation, StackOverflow, Other } kind = Other;
    uintptr_t address = 0;
};
// -1: the block was committed, run the instruction again; 1: stop the run
// (stack overflow, printed as message 60; a block the system would not
// commit); 0: not ours.
int KP_ReservedRegionFilter(const FaultInfo& f);

// Result area for `words` 32-bit words at the region's base, committed; the
// region is created when there is none.  Throws std::bad_alloc when the
// region cannot hold them.
uint32_t* ResultWords(size_t words);
// ResultRange := (length, left, direction).
void SetResultRange(uint32_t length, int32_t left, uint32_t direction);
// A text as 32-bit characters in the result area with ResultRange (n, 1, 0).
void SetResultText(const std::string& text);

}  // namespace kpe
