#include "heaps.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>
#include <new>
#include <stdexcept>

#include "kernel/engine.h"
#include "kernel/words.h"
#include "simprep2/chain.h"

namespace e2 {

namespace {
uint64_t g_failCountdown = 0;
}

void FailAllocationAfter(uint64_t n) { g_failCountdown = n; }

namespace {
// An arena block from `allocate`, failing as elaboration fails (and when a
// test asked for this allocation to fail).
void* TakeFrom(void* (*allocate)(size_t), size_t bytes) {
    if (g_failCountdown && --g_failCountdown == 0) RaiseMemory();
    try {
        return allocate(bytes);
    } catch (const std::bad_alloc&) {
        RaiseMemory();
    }
}
}  // namespace

void* detail::ArenaTake(size_t bytes) { return TakeFrom(kpe::ArenaAllocate, bytes); }

void* detail::ArenaTakeRoom(size_t bytes) { return TakeFrom(kpe::ArenaAllocateRoom, bytes); }

void detail::ArenaGive(void* p) {
    kpe::ArenaFree(p);
}

void detail::ArenaReleaseTail(void* p, size_t bytes) { kpe::ArenaReleaseTail(p, bytes); }

void detail::ArenaSmallPagesBeyond(void* p, size_t bytes) { kpe::ArenaSmallPagesBeyond(p, bytes); }

void detail::ArenaReleaseAboveTop() { kpe::ArenaReleaseAboveTop(); }

void detail::TablesMoved() { mPackagesChain.SetReallocationOfSimprep2ObjectsOccured(); }

uint32_t detail::WordOfArena(const void* p) { return kpe::Word(p); }

void* PrivateHeap::Take(size_t bytes) {
    // Room first, so that the push cannot fail once the block is taken;
    // growing by doubling, not by one, keeps a large design's many blocks
    // from copying the list at every one.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<size_t>(64, blocks_.capacity() * 2));
    void* p = detail::ArenaTake(bytes);
    blocks_.push_back(p);
    return p;
}

void PrivateHeap::Release() {
    for (void* p : blocks_) detail::ArenaGive(p);
    blocks_.clear();
}

void MainAllocators::Bind(PrivateHeap* h) {
    fileWords.Bind(h);
    words.Bind(h);
    instances.Bind(h);
    ranges.Bind(h);
    scalarRanges.Bind(h);
    rangeLists.Bind(h);
    units.Bind(h);
    unitLists.Bind(h);
    literals.Bind(h);
    literalLists.Bind(h);
    members.Bind(h);
    memberLists.Bind(h);
}

Heaps& TheHeaps() {
    static Heaps* h = [] {
        auto* made = new Heaps;
        made->main.Bind(&made->mainHeap);
        return made;
    }();
    return *h;
}

void RecreateMainHeap() {
    Heaps& h = TheHeaps();
    h.mainHeap.Release();
    h.mainExists = true;
    h.main.Bind(&h.mainHeap);
}

void CreateTempHeap() {
    Heaps& h = TheHeaps();
    h.tempHeap.Release();
    h.tempExists = true;
    h.lists.Bind(&h.tempHeap);
    std::fill(std::begin(h.freeLists), std::end(h.freeLists), 0u);
}

void DestroyTempHeap() {
    Heaps& h = TheHeaps();
    h.tempHeap.Release();
    h.tempExists = false;
    h.lists.Bind(nullptr);
    std::fill(std::begin(h.freeLists), std::end(h.freeLists), 0u);
}

uint32_t* NewCountedList(uint32_t words) {
    uint32_t* l = TheHeaps().lists.Allocate(words);
    std::memset(l, 0, size_t(words) * 4);
    l[words - 1] = 0xFFFFFFFF;
    return l;
}

namespace {
// The free list a block of `words` goes to: 2 words, or 2^k + 2 (the sizes
// lists grow through); -1 for any other size.
int SizeClass(uint32_t words) {
    if (words == 2) return 0;
    const uint32_t room = words - 2;
    if (words < 4 || (room & (room - 1)) != 0) return -1;
    return std::bit_width(room);
}

// A block of `words` for a list: one given back at that size, else new.
uint32_t* TakeListBlock(Heaps& h, uint32_t words) {
    const int c = SizeClass(words);
    if (c >= 0 && h.freeLists[c]) {
        uint32_t* l = kpe::Ptr<uint32_t>(h.freeLists[c]);
        h.freeLists[c] = l[0];
        return l;
    }
    return h.lists.Allocate(words);
}

void GiveListBlock(Heaps& h, uint32_t* l, uint32_t words) {
    const int c = SizeClass(words);
    if (c < 0) return;
    l[0] = h.freeLists[c];
    h.freeLists[c] = kpe::WordOf(l);
}

// Before item n is stored: the list, or a copy with room; `left` is set to
// the size of the block the list left (0 if it stayed).
uint32_t* Grow(Heaps& h, uint32_t* list, uint32_t n, uint32_t& left) {
    left = 0;
    if (list[n] != 0xFFFFFFFF) return list;
    uint32_t words = 2 * n;
    uint32_t* l = TakeListBlock(h, words);
    std::memcpy(l, list, size_t(n) * 4);
    std::memset(l + n, 0, size_t(words - n) * 4);
    l[words - 1] = 0xFFFFFFFF;
    left = n + 1;
    return l;
}

uint32_t* ListOfTwo(Heaps& h, uint32_t first, uint32_t second) {
    uint32_t* l = TakeListBlock(h, 4);
    l[0] = 2;
    l[1] = first;
    l[2] = second;
    l[3] = 0xFFFFFFFF;
    return l;
}

uint32_t* Append(uint32_t* list, uint32_t word, bool own) {
    Heaps& h = TheHeaps();
    if (!list || list[0] == 0) {
        // A list of one item is its two words alone: most lists (a scalar's
        // one driver) never take a second.
        list = TakeListBlock(h, 2);
        list[0] = 1;
        list[1] = word;
        return list;
    }
    uint32_t n = list[0] + 1;
    if (n == 2) {
        // A list of one item may have no room beyond it: the second item
        // goes into a block of four words, as a list of one would have had.
        uint32_t* l = ListOfTwo(h, list[1], word);
        if (own) GiveListBlock(h, list, 2);
        return l;
    }
    uint32_t left = 0;
    uint32_t* l = Grow(h, list, n, left);
    if (own && left) GiveListBlock(h, list, left);
    l[n] = word;
    l[0] = n;
    return l;
}
}  // namespace

uint32_t* MakeRoom(uint32_t* list, uint32_t n) {
    uint32_t left = 0;
    return Grow(TheHeaps(), list, n, left);
}

uint32_t* AppendToCountedList(uint32_t* list, uint32_t word) { return Append(list, word, false); }

uint32_t* AppendToOwnCountedList(uint32_t* list, uint32_t word) { return Append(list, word, true); }

uint32_t* CountedListOfTwo(uint32_t first, uint32_t second) { return ListOfTwo(TheHeaps(), first, second); }

uint32_t FirstDriver(uint32_t word) {
    return IsOneDriverWord(word) ? word >> 1 : kpe::Ptr<const uint32_t>(word)[1];
}

DriverItems::DriverItems(uint32_t word) : one_{1, word >> 1}, list_(nullptr) {
    if (IsOneDriverWord(word))
        list_ = one_;
    else if (word)
        list_ = kpe::Ptr<uint32_t>(word);
}

uint32_t AppendDriver(uint32_t* list, uint32_t driver) {
    if (!list || list[0] == 0) return OneDriverWord(driver);
    // AppendToCountedList moves a list of one into a block of four, reading
    // its count and item alone, so a one-driver word's two words serve.
    return kpe::Word(AppendToCountedList(list, driver));
}

uint32_t ShareDriverList(uint32_t& word) {
    if (IsOneDriverWord(word)) word = kpe::Word(AppendToCountedList(nullptr, word >> 1));
    return word;
}

}  // namespace e2
