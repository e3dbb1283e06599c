// Elaboration's memory: two private heaps in the model arena (the main heap,
// whose records the kernel's tables point into until the model is reset, and
// the temporary heap of one elaboration), the bump allocators over them, and
// the counted word lists.  Everything a 32-bit record word can name lives in
// the arena, so the heaps are lists of arena blocks that go back all at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/engine.h"
#include "e2messages.h"
#include "simprep2/records.h"

namespace e2 {

// ---------------------------------------------------------------------------
// Every block of elaboration comes from here: the model arena, with a failed
// allocation turned into C_MemoryError (and a countdown that tests use to
// make the n-th allocation fail).
namespace detail {
void* ArenaTake(size_t bytes);
// ArenaTake for a table that may fill only part of its room (the arena's
// ArenaAllocateRoom).
void* ArenaTakeRoom(size_t bytes);
void ArenaGive(void* p);
// The pages of a block beyond its first `bytes` go back to the system.
void ArenaReleaseTail(void* p, size_t bytes);
// The room of a block from the huge page holding its byte `bytes` on comes in
// small pages when first written.
void ArenaSmallPagesBeyond(void* p, size_t bytes);
// The resident pages above the arena's highest block go back.
void ArenaReleaseAboveTop();
// Tells the package chain that a table the kernel addresses has moved.
void TablesMoved();
}  // namespace detail

// The n-th arena allocation from now on fails (n >= 1); 0 turns it off.
void FailAllocationAfter(uint64_t n);

class PrivateHeap {
public:
    PrivateHeap() = default;
    ~PrivateHeap() { Release(); }
    PrivateHeap(const PrivateHeap&) = delete;
    PrivateHeap& operator=(const PrivateHeap&) = delete;
    void* Take(size_t bytes);
    // Gives every block back.
    void Release();
    size_t Blocks() const { return blocks_.size(); }

private:
    std::vector<void*> blocks_;
};

// A bump allocator of records of T over one heap, `Block` records a block.
template <class T, uint32_t Block>
class C_E2_Allocator {
public:
    // Binds the allocator to a heap (null: no heap) with no block.
    void Bind(PrivateHeap* heap) {
        heap_ = heap;
        next_ = nullptr;
        left_ = 0;
    }
    T* Allocate(uint32_t n) {
        if (!heap_) RaiseInternal(site::kHeapMissing);
        if (n > left_) {
            // The rest of the block is abandoned; a request larger than a
            // block gets a block of its own.
            uint32_t size = n <= Block ? Block : n;
            next_ = static_cast<T*>(heap_->Take(size_t(size) * sizeof(T)));
            left_ = size;
        }
        T* r = next_;
        next_ += n;
        left_ -= n;
        return r;
    }
    uint32_t Left() const { return left_; }

private:
    PrivateHeap* heap_ = nullptr;
    T* next_ = nullptr;
    uint32_t left_ = 0;
};

// Records of type T in a block of the model arena that takes `bytes` with
// the arena's header: the arena rounds a block up to a power of two, so a
// block of `bytes` holds as many records as fit in it.
template <class T>
constexpr uint32_t RecordsInBlock(uint32_t bytes) {
    return uint32_t((bytes - kpe::kArenaBlockHeaderBytes) / sizeof(T));
}

// The allocators of the main heap: about 100 records a block, as many as
// the block's rounded size holds.
struct MainAllocators {
    template <class T, uint32_t Bytes>
    using Filled = C_E2_Allocator<T, RecordsInBlock<T>(Bytes)>;
    Filled<uint32_t, 512> fileWords;             // file-object words
    Filled<uint32_t, 512> words;                 // word arrays of processes, files, types, calls
    Filled<ObjectBase, 2048> instances;          // object-base records
    Filled<RangeEntry, 2048> ranges;             // index-range entries and subprogram descriptors
    Filled<ScalarRange, 2048> scalarRanges;      // ranges of scalar types
    Filled<ListHeader, 1024> rangeLists;
    Filled<UnitEntry, 2048> units;
    Filled<ListHeader, 1024> unitLists;
    Filled<LiteralEntry, 1024> literals;
    Filled<LiteralListHeader, 2048> literalLists;
    Filled<MemberEntry, 1024> members;
    Filled<ListHeader, 1024> memberLists;
    void Bind(PrivateHeap* h);
};

struct Heaps {
    PrivateHeap mainHeap;
    bool mainExists = true;  // made when the library is loaded
    PrivateHeap tempHeap;
    bool tempExists = false;
    MainAllocators main;
    // Counted word lists (temporary heap), as many words a block as its
    // rounded size (a commit step) holds: the huge pages its blocks lie in
    // are resident whole, the words a block leaves unused too.
    C_E2_Allocator<uint32_t, RecordsInBlock<uint32_t>(64 * 1024)> lists;
    // Blocks that lists grew out of, by size (2 words, or 2^k + 2), each
    // naming the next in its first word: a list of that size takes one
    // before the allocator's room.
    uint32_t freeLists[32] = {};
};
Heaps& TheHeaps();

// Destroys and creates the main heap: every main allocator without a block.
void RecreateMainHeap();
// Destroys any temporary heap and creates a new one.
void CreateTempHeap();
void DestroyTempHeap();
inline MainAllocators& MainAlloc() { return TheHeaps().main; }

// ---------------------------------------------------------------------------
// Counted word lists on the temporary heap: {count, items..., free words 0,
// -1}; the block doubles when full (4, 6, 10, 18, 34 ... words).  A list
// that AppendToCountedList begins holds its one item in two words {1, item},
// without room or sentinel; its second item moves it into four words.
uint32_t* NewCountedList(uint32_t words);
// Before item n is stored (n = count + 1): the list, or a copy with room.
uint32_t* MakeRoom(uint32_t* list, uint32_t n);
// Appends a word; the list may move (the caller keeps the answer).
uint32_t* AppendToCountedList(uint32_t* list, uint32_t word);
// AppendToCountedList for a list that one record alone names: a block the
// list grows out of goes back for another list of its size to take.
uint32_t* AppendToOwnCountedList(uint32_t* list, uint32_t word);
// The list {2, first, second} in a block of four words: what appending
// `second` to a list of the one item `first` gives.
uint32_t* CountedListOfTwo(uint32_t first, uint32_t second);
// Appends `word` where the list's block has room for it (a list of two
// items or more whose next word is not the sentinel), as AppendToCountedList
// would, with no call; false, the list untouched, where it has none.
inline bool AppendInPlace(uint32_t* list, uint32_t word) {
    const uint32_t n = list[0];
    if (n < 2 || list[n + 1] == 0xFFFFFFFF) return false;
    list[n + 1] = word;
    list[0] = n + 1;
    return true;
}

// ---------------------------------------------------------------------------
// A scalar's driver list as the walk keeps it in the record's word: 0 for
// none; a scalar's one driver (most scalars never take a second) in the word
// itself, its index shifted up with the low bit set, where a counted list's
// address is a multiple of four; else the address of a counted list.  The
// finishing pass turns each into the kernel's index list.  A scalar's
// sensitivity list word takes the same form, its one process in the word.
constexpr bool IsOneDriverWord(uint32_t word) { return (word & 1) != 0; }
constexpr uint32_t OneDriverWord(uint32_t driver) { return driver << 1 | 1; }
// The first driver of a word that is not 0.
uint32_t FirstDriver(uint32_t word);

// The drivers of a list word read as a counted list {count, items...}: a
// one-driver word's in two words of this object (a change to them stays
// here: the caller writes the word again), none as null.
class DriverItems {
public:
    explicit DriverItems(uint32_t word);
    DriverItems(const DriverItems&) = delete;
    DriverItems& operator=(const DriverItems&) = delete;
    uint32_t* List() { return list_; }

private:
    uint32_t one_[2];
    uint32_t* list_;
};

// The list word once `driver` follows the drivers of `list` (null or
// counted 0: a one-driver word; else a counted list, which may move).
uint32_t AppendDriver(uint32_t* list, uint32_t driver);

// A list word that two records share, so that a change in place to one's
// list is the other's too: a one-driver word becomes a counted list of one.
uint32_t ShareDriverList(uint32_t& word);

// ---------------------------------------------------------------------------
// Growable tables the kernel keeps: {data, mirror slot, count, capacity}.
// The mirror slot (a word of KP_MemoryStructure or of the model) always
// holds the data's address.
constexpr uint32_t kTableLimit = 0x50000000;

// How much of a table's first room its records are expected to fill: the
// whole room (sized from a count) or an unknown part of it (an estimate).
enum class TableFill { Count, Estimate };

template <class T>
class C_E2_ReAllocator {
public:
    C_E2_ReAllocator() = default;
    C_E2_ReAllocator(const C_E2_ReAllocator&) = delete;
    C_E2_ReAllocator& operator=(const C_E2_ReAllocator&) = delete;

    // The growth step.  Every table is zero-filled: the arena hands out
    // zeroed blocks, so records beyond the count are zero.
    void Setup(uint32_t step) { step_ = step; }
    // First sizing: a block of `capacity` records, count 0.
    void Size(uint32_t capacity, TableFill fill = TableFill::Count) {
        if (data_) detail::ArenaGive(data_);
        data_ = nullptr;
        count_ = 0;
        capacity_ = 0;
        if (capacity) {
            if (uint64_t(capacity) * sizeof(T) > 0xFFFFFFFFu) RaiseMemory();
            data_ = Take(capacity, fill);
            capacity_ = capacity;
        }
        Publish();
    }
    void SetMirror(uint32_t* mirror) {
        mirror_ = mirror;
        Publish();
    }
    T* Append(uint32_t n) {
        if (n >= kTableLimit || uint64_t(count_) + n >= kTableLimit) RaiseMemory();
        uint32_t first = count_;
        count_ += n;
        if (count_ > capacity_) Grow(count_, first);
        return data_ + first;
    }
    T* Push() {
        uint32_t first = count_;
        ++count_;
        if (count_ > capacity_) Grow(count_, first);
        return data_ + first;
    }
    // Room for n more records: the capacity becomes exactly count + n when
    // that reaches it (no step); the count stays.
    void Reserve(uint32_t n) {
        if (uint64_t(count_) + n >= kTableLimit) RaiseMemory();
        if (count_ + n > capacity_) Move(count_ + n, count_);
    }
    T* At(uint32_t i) {
        if (i >= count_) RaiseInternal(site::kReAllocAccess);
        return data_ + i;
    }
    // The kernel keeps the block: with records it stays where it is, the
    // pages of the room beyond them given back; without it is freed and the
    // mirror nulled.
    void HandOver() {
        if (count_ == 0)
            Free();
        else if (count_ < capacity_)
            detail::ArenaReleaseTail(data_, size_t(count_) * sizeof(T));
        mirror_ = nullptr;
        data_ = nullptr;
        count_ = capacity_ = 0;
    }
    // Frees the block and nulls the mirror.
    void Free() {
        if (data_) detail::ArenaGive(data_);
        data_ = nullptr;
        count_ = capacity_ = 0;
        Publish();
    }
    // Forgets the block without freeing it (it belongs to the kernel now).
    void Drop() {
        data_ = nullptr;
        count_ = capacity_ = 0;
        mirror_ = nullptr;
    }
    T* Data() const { return data_; }
    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t Step() const { return step_; }

    // The capacity a growth from c to hold k records gives.
    static uint32_t GrownCapacity(uint32_t c, uint32_t k, uint32_t step) {
        uint64_t n = uint64_t(c) + step <= k ? uint64_t(k) + step : uint64_t(c) + step;
        if (n * sizeof(T) > 0xFFFFFFFFu) RaiseMemory();
        return uint32_t(n);
    }

private:
    static T* Take(uint32_t capacity, TableFill fill) {
        const size_t bytes = size_t(capacity) * sizeof(T);
        return static_cast<T*>(fill == TableFill::Count ? detail::ArenaTake(bytes) : detail::ArenaTakeRoom(bytes));
    }
    // A grown table fills only part of its new room (the step beyond what it
    // needs); a reserved one fills it.
    void Grow(uint32_t needed, uint32_t keep) {
        Move(GrownCapacity(capacity_, needed, step_), keep, TableFill::Estimate);
    }
    void Move(uint32_t capacity, uint32_t keep, TableFill fill = TableFill::Count) {
        if (uint64_t(capacity) * sizeof(T) > 0xFFFFFFFFu) RaiseMemory();
        T* fresh = Take(capacity, fill);
        if (data_) {
            for (uint32_t i = 0; i < keep; ++i) fresh[i] = data_[i];
            detail::ArenaGive(data_);
            detail::TablesMoved();
        }
        data_ = fresh;
        capacity_ = capacity;
        Publish();
    }
    void Publish();

    T* data_ = nullptr;
    uint32_t* mirror_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    uint32_t step_ = 0;
};

namespace detail {
uint32_t WordOfArena(const void* p);
}

template <class T>
void C_E2_ReAllocator<T>::Publish() {
    if (mirror_) *mirror_ = detail::WordOfArena(data_);
}

// Tables sized once, exactly ({data, count, capacity}).
template <class T>
class C_E2_OnceAllocator {
public:
    C_E2_OnceAllocator() = default;
    C_E2_OnceAllocator(const C_E2_OnceAllocator&) = delete;
    C_E2_OnceAllocator& operator=(const C_E2_OnceAllocator&) = delete;

    void Init(uint32_t n) {
        if (n >= kTableLimit || uint64_t(n) * sizeof(T) > 0xFFFFFFFFu) RaiseMemory();
        data_ = n ? static_cast<T*>(detail::ArenaTake(size_t(n) * sizeof(T))) : nullptr;
        count_ = 0;
        capacity_ = n;
    }
    T* Take() {
        if (uint64_t(count_) + 1 > capacity_) RaiseInternal(site::kOnceTake);
        return data_ + count_++;
    }
    T* Take(uint32_t n) {
        if (uint64_t(count_) + n > capacity_) RaiseInternal(site::kOnceTakeN);
        T* r = data_ + count_;
        count_ += n;
        return r;
    }
    T* At(uint32_t i) const {
        if (i >= count_) RaiseInternal(site::kOnceAccess);
        return data_ + i;
    }
    T* Data() const { return data_; }
    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    // Forgets the block (the kernel's model record owns it).
    void Drop() {
        data_ = nullptr;
        count_ = capacity_ = 0;
    }

private:
    T* data_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

// The temporary tables of one component scope: capacity 100, doubled when
// full.
template <class T>
class C_E2_TempObjects {
public:
    C_E2_TempObjects() = default;
    ~C_E2_TempObjects() {
        if (data_) detail::ArenaGive(data_);
    }
    C_E2_TempObjects(const C_E2_TempObjects&) = delete;
    C_E2_TempObjects& operator=(const C_E2_TempObjects&) = delete;
    void Init() {
        if (!data_) {
            data_ = static_cast<T*>(detail::ArenaTake(100 * sizeof(T)));
            capacity_ = 100;
        }
        count_ = 0;
    }
    T* Push() {
        if (count_ == capacity_) {
            uint32_t cap = capacity_ ? capacity_ * 2 : 100;
            if (cap >= kTableLimit) RaiseMemory();
            T* fresh = static_cast<T*>(detail::ArenaTake(size_t(cap) * sizeof(T)));
            for (uint32_t i = 0; i < count_; ++i) fresh[i] = data_[i];
            if (data_) detail::ArenaGive(data_);
            data_ = fresh;
            capacity_ = cap;
        }
        return data_ + count_++;
    }
    T* At(uint32_t i) const {
        if (i >= count_) RaiseInternal(site::kTempAccess);
        return data_ + i;
    }
    void Empty() { count_ = 0; }
    T* Data() const { return data_; }
    uint32_t Count() const { return count_; }

private:
    T* data_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

}  // namespace e2
