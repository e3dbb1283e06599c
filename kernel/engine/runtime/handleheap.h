// KP_HandleHeap: long-lived storage for the built-in VITAL primitives.  A
// primitive instance allocates its tables once and keeps only 32-bit handles
// in its data area; each later call turns a handle back into an address.
// Blocks are never freed one by one; handles are never reused while the
// model lives.  The heap is the engine's part `handles`: resetting the engine
// frees its blocks and starts the handles again.
#pragma once

#include <cstdint>
#include <vector>

namespace kpe {

class KP_HandleHeap {
public:
    static constexpr uint32_t kHandleBase = 0xA00000;
    static constexpr uint32_t kNullHandle = 0xFFFFF;
    static constexpr uint32_t kGrowth = 1000;

    KP_HandleHeap() = default;
    KP_HandleHeap(const KP_HandleHeap&) = delete;
    KP_HandleHeap& operator=(const KP_HandleHeap&) = delete;
    KP_HandleHeap(KP_HandleHeap&&) = default;
    KP_HandleHeap& operator=(KP_HandleHeap&&) = default;

    // A block of n 32-bit words (zeroed) whose address goes to *block; the
    // handle is 0xA00000 plus the entry's index.  A block that cannot be had
    // is reported (message 34) and ends the run (C_FatalError).
    uint32_t Allocate(uint32_t n, void** block);
    // The address of the block's data, past its header (word 0 a count k,
    // then k records of three words); null for a block of 0 words.  Only the
    // low 20 bits name the entry.  The null handle (message 7) and a handle
    // beyond the entries handed out (message 6) are reported and end the
    // run.
    void* Resolve(uint32_t handle) const;

    uint32_t Count() const { return uint32_t(entries_.size()); }
    uint32_t Capacity() const { return capacity_; }
    // Frees every block; the heap is empty afterwards.
    void Release();

private:
    struct Entry {
        uint32_t words;
        uint32_t* block;
    };
    std::vector<Entry> entries_;
    uint32_t capacity_ = 0;
};

// The engine's heap.
KP_HandleHeap& HandleHeap();

}  // namespace kpe
