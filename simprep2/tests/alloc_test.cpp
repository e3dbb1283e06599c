// The private heaps, the allocator templates and the first sizing and
// growth of the kernel's tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arena.h"
#include "heaps.h"
#include "kernel/words.h"
#include "e2model.h"

namespace {

using namespace e2;

// The internal error an expression raises: "source line text".
template <class F>
std::string InternalOf(F&& f) {
    try {
        f();
    } catch (const C_InternalError& e) {
        return e.source + " " + std::to_string(e.line) + " " + e.text;
    } catch (const C_MemoryError&) {
        return "memory";
    }
    return "none";
}

TEST(Allocator, BlocksOfTheBlockSizeAndExactLargerBlocks) {
    PrivateHeap heap;
    C_E2_Allocator<uint32_t, 100> a;
    a.Bind(&heap);
    uint32_t* first = a.Allocate(100);  // one block exactly
    EXPECT_EQ(heap.Blocks(), 1u);
    EXPECT_EQ(a.Left(), 0u);
    uint32_t* big = a.Allocate(101);  // a block of its own
    EXPECT_EQ(heap.Blocks(), 2u);
    EXPECT_NE(big, first + 100);
    EXPECT_EQ(a.Left(), 0u);
    uint32_t* next = a.Allocate(1);  // starts a new 100-block
    EXPECT_EQ(heap.Blocks(), 3u);
    EXPECT_EQ(a.Left(), 99u);
    EXPECT_EQ(a.Allocate(1), next + 1);
    // The rest of a block is abandoned when a request does not fit.
    a.Allocate(50);
    a.Allocate(60);
    EXPECT_EQ(heap.Blocks(), 4u);
    EXPECT_EQ(a.Left(), 40u);
}

TEST(Allocator, WithoutAHeapIsTheLine50Error) {
    C_E2_Allocator<ObjectBase, 100> a;
    a.Bind(nullptr);
    EXPECT_EQ(InternalOf([&] { a.Allocate(1); }), "E2_Alloc 50 class C_E2_Allocator<>: private heap not exist.");
    // The temporary heap exists only inside elaboration.
    DestroyTempHeap();
    EXPECT_EQ(InternalOf([&] { NewCountedList(4); }), "E2_Alloc 50 class C_E2_Allocator<>: private heap not exist.");
}

TEST(CountedList, GrowsTwoFourSixTenEighteen) {
    CreateTempHeap();
    uint32_t* l = AppendToCountedList(nullptr, 7);
    // {count, item}: a list of one item takes two words, the next list
    // begins right behind it.
    EXPECT_EQ(l[0], 1u);
    EXPECT_EQ(l[1], 7u);
    uint32_t* other = AppendToCountedList(nullptr, 70);
    EXPECT_EQ(other, l + 2);
    EXPECT_EQ(other[0], 1u);
    EXPECT_EQ(other[1], 70u);
    // The second item: {count, item, item, sentinel}; the first list and its
    // neighbour stay as they were.
    uint32_t* before = l;
    l = AppendToCountedList(l, 8);
    EXPECT_NE(l, before);
    EXPECT_EQ(l[0], 2u);
    EXPECT_EQ(l[1], 7u);
    EXPECT_EQ(l[2], 8u);
    EXPECT_EQ(l[3], 0xFFFFFFFFu);
    EXPECT_EQ(before[0], 1u);
    EXPECT_EQ(before[1], 7u);
    EXPECT_EQ(other[0], 1u);
    EXPECT_EQ(other[1], 70u);
    before = l;
    l = AppendToCountedList(l, 9);  // the third item: 6 words
    EXPECT_NE(l, before);
    EXPECT_EQ(l[5], 0xFFFFFFFFu);
    EXPECT_EQ(l[4], 0u);
    before = l;
    l = AppendToCountedList(l, 10);
    EXPECT_EQ(l, before);
    l = AppendToCountedList(l, 11);  // the fifth: 10 words
    EXPECT_NE(l, before);
    EXPECT_EQ(l[9], 0xFFFFFFFFu);
    for (uint32_t i = 6; i <= 9; ++i) l = AppendToCountedList(l, 6 + i);  // the ninth: 18 words
    EXPECT_EQ(l[17], 0xFFFFFFFFu);
    ASSERT_EQ(l[0], 9u);
    EXPECT_EQ(l[1], 7u);
    EXPECT_EQ(l[2], 8u);
    for (uint32_t i = 3; i <= 9; ++i) EXPECT_EQ(l[i], 6 + i);
    // A list whose count is 0 is replaced by a new block.
    uint32_t* empty = NewCountedList(4);
    EXPECT_NE(AppendToCountedList(empty, 1), empty);
    // A list taken back to one item (a removed last item) takes its second
    // one in a block of its own again; a room's list keeps growing in place.
    uint32_t* big = AppendToCountedList(AppendToCountedList(AppendToCountedList(nullptr, 1), 2), 3);
    --big[0];
    --big[0];
    uint32_t* again = AppendToCountedList(big, 4);
    EXPECT_NE(again, big);
    EXPECT_EQ(again[0], 2u);
    EXPECT_EQ(again[1], 1u);
    EXPECT_EQ(again[2], 4u);
    EXPECT_EQ(again[3], 0xFFFFFFFFu);
    ++big[0];
    EXPECT_EQ(AppendToCountedList(big, 5), big);
    EXPECT_EQ(big[0], 3u);
    EXPECT_EQ(big[3], 5u);
    DestroyTempHeap();
}

// A list that one record alone names gives the blocks it grows out of back:
// the next list of that size (two words, four, six ...) takes the last one
// given back, written whole or zeroed past its items; a shared list's old
// blocks stay as they were, as does every block once the heap is new.
TEST(CountedList, AListOfItsOwnGivesTheBlocksItLeavesToTheNextListOfTheirSize) {
    CreateTempHeap();
    uint32_t* own = AppendToOwnCountedList(nullptr, 1);
    uint32_t* two = own;
    own = AppendToOwnCountedList(own, 2);  // four words: the two go back
    uint32_t* four = own;
    uint32_t* next = AppendToCountedList(nullptr, 10);
    EXPECT_EQ(next, two);
    EXPECT_EQ(next[0], 1u);
    EXPECT_EQ(next[1], 10u);
    own = AppendToOwnCountedList(own, 3);  // six words: the four go back
    uint32_t* six = own;
    next = AppendToCountedList(next, 11);
    EXPECT_EQ(next, four);
    EXPECT_EQ(std::vector<uint32_t>(next, next + 4), (std::vector<uint32_t>{2, 10, 11, 0xFFFFFFFFu}));
    own = AppendToOwnCountedList(AppendToOwnCountedList(own, 4), 5);  // ten words: the six go back
    EXPECT_EQ(std::vector<uint32_t>(own, own + 6), (std::vector<uint32_t>{5, 1, 2, 3, 4, 5}));
    EXPECT_EQ(own[9], 0xFFFFFFFFu);
    next = AppendToCountedList(next, 12);
    EXPECT_EQ(next, six);
    EXPECT_EQ(std::vector<uint32_t>(next, next + 6), (std::vector<uint32_t>{3, 10, 11, 12, 0, 0xFFFFFFFFu}));
    // A block is taken once: the free list of two words is empty again.
    uint32_t* fresh = AppendToCountedList(nullptr, 20);
    EXPECT_NE(fresh, two);

    // A shared list grows as before and leaves its blocks where they were.
    uint32_t* shared = AppendToCountedList(nullptr, 30);
    uint32_t* sharedTwo = shared;
    shared = AppendToCountedList(shared, 31);
    EXPECT_NE(AppendToCountedList(nullptr, 40), sharedTwo);
    EXPECT_EQ(sharedTwo[0], 1u);
    EXPECT_EQ(sharedTwo[1], 30u);

    // A new heap forgets the blocks the old one was given back.
    uint32_t* left = AppendToOwnCountedList(AppendToOwnCountedList(nullptr, 50), 51);
    EXPECT_EQ(left[0], 2u);
    DestroyTempHeap();
    CreateTempHeap();
    EXPECT_EQ(TheHeaps().freeLists[0], 0u);
    uint32_t* again = AppendToCountedList(nullptr, 60);
    EXPECT_EQ(again[0], 1u);
    EXPECT_EQ(again[1], 60u);
    DestroyTempHeap();
}

// A list of two made at once is the one an append makes of a list of one:
// four words with the sentinel last, a four-word block given back taken
// first, and growth from it as from any list of two.
TEST(CountedList, AListOfTwoIsTheSecondAppendsList) {
    CreateTempHeap();
    uint32_t* own = AppendToOwnCountedList(AppendToOwnCountedList(nullptr, 1), 2);
    uint32_t* four = own;
    own = AppendToOwnCountedList(own, 3);  // six words: the four go back
    uint32_t* l = CountedListOfTwo(7, 8);
    EXPECT_EQ(l, four);
    EXPECT_EQ(std::vector<uint32_t>(l, l + 4), (std::vector<uint32_t>{2, 7, 8, 0xFFFFFFFFu}));
    uint32_t* fresh = CountedListOfTwo(9, 10);  // none given back: a new block
    EXPECT_NE(fresh, four);
    EXPECT_EQ(std::vector<uint32_t>(fresh, fresh + 4), (std::vector<uint32_t>{2, 9, 10, 0xFFFFFFFFu}));
    uint32_t* made = AppendToCountedList(AppendToCountedList(nullptr, 7), 8);
    EXPECT_EQ(std::vector<uint32_t>(made, made + 4), std::vector<uint32_t>(l, l + 4));
    l = AppendToCountedList(l, 11);  // the third item: six words
    EXPECT_NE(l, four);
    EXPECT_EQ(std::vector<uint32_t>(l, l + 6), (std::vector<uint32_t>{3, 7, 8, 11, 0, 0xFFFFFFFFu}));
    EXPECT_EQ(AppendToCountedList(l, 12), l);  // the fourth in place
    EXPECT_EQ(std::vector<uint32_t>(l, l + 6), (std::vector<uint32_t>{4, 7, 8, 11, 12, 0xFFFFFFFFu}));
    DestroyTempHeap();
}

// A scalar's driver list word: none, one driver in the word, or a counted
// list's address; each read as the same counted list.
TEST(DriverListWord, OneDriverInTheWordAndCountedListsAsBefore) {
    CreateTempHeap();
    // One driver: the word alone, read as {1, driver}, up to the largest
    // index a driver table holds.
    for (uint32_t d : {0u, 1u, 2u, 98273u, 0x3FFFFFFFu, kTableLimit - 1}) {
        SCOPED_TRACE(d);
        const uint32_t w = AppendDriver(nullptr, d);
        EXPECT_TRUE(IsOneDriverWord(w));
        EXPECT_EQ(w, OneDriverWord(d));
        EXPECT_NE(w, 0u);
        EXPECT_EQ(FirstDriver(w), d);
        DriverItems items(w);
        ASSERT_NE(items.List(), nullptr);
        EXPECT_EQ(items.List()[0], 1u);
        EXPECT_EQ(items.List()[1], d);
    }
    DriverItems none(0);
    EXPECT_EQ(none.List(), nullptr);

    // A second driver: a counted list of two in a block of four, as a list
    // of one took it before; then the list grows in its block.
    const uint32_t one = OneDriverWord(40);
    DriverItems first(one);
    const uint32_t two = AppendDriver(first.List(), 41);
    ASSERT_FALSE(IsOneDriverWord(two));
    const uint32_t* l = kpe::Ptr<const uint32_t>(two);
    EXPECT_EQ(l[0], 2u);
    EXPECT_EQ(l[1], 40u);
    EXPECT_EQ(l[2], 41u);
    EXPECT_EQ(l[3], 0xFFFFFFFFu);
    EXPECT_EQ(FirstDriver(two), 40u);
    DriverItems second(two);
    EXPECT_EQ(second.List(), l);
    const uint32_t three = AppendDriver(second.List(), 42);
    DriverItems third(three);
    ASSERT_EQ(third.List()[0], 3u);
    EXPECT_EQ(third.List()[3], 42u);

    // A list taken back to none (its last placeholder released) begins
    // again as a one-driver word; the one-driver word's own two words change
    // in the reader's copy alone.
    DriverItems copy(one);
    --copy.List()[0];
    EXPECT_EQ(AppendDriver(copy.List(), 7), OneDriverWord(7));
    EXPECT_EQ(DriverItems(one).List()[0], 1u);
    uint32_t* emptied = kpe::Ptr<uint32_t>(three);
    emptied[0] = 0;
    EXPECT_EQ(AppendDriver(emptied, 8), OneDriverWord(8));

    // Shared by two records: a one-driver word becomes a counted list of one
    // that both name, so a change in place through one is the other's too;
    // a counted list and none stay as they are.
    uint32_t head = OneDriverWord(9);
    const uint32_t member = ShareDriverList(head);
    EXPECT_EQ(member, head);
    ASSERT_FALSE(IsOneDriverWord(head));
    EXPECT_EQ(kpe::Ptr<const uint32_t>(head)[0], 1u);
    EXPECT_EQ(FirstDriver(member), 9u);
    DriverItems throughHead(head);
    --throughHead.List()[0];
    EXPECT_EQ(DriverItems(member).List()[0], 0u);
    uint32_t listed = two;
    EXPECT_EQ(ShareDriverList(listed), two);
    EXPECT_EQ(listed, two);
    uint32_t nothing = 0;
    EXPECT_EQ(ShareDriverList(nothing), 0u);
    DestroyTempHeap();
}

// Growth of a table of capacity c that must hold k records, step s.
struct GrowthCase {
    uint32_t capacity, needed, step, grown;
};

TEST(ReAllocator, GrowthArithmetic) {
    const GrowthCase cases[] = {
        {26666, 26667, 26666, 53332},      // one more than fits: one step
        {26666, 60000, 26666, 86666},      // more than a step at once: needed + step
        {26666, 53332, 26666, 79998},      // c + step reaches k: needed + step
        {26666, 53333, 26666, 79999},      // a step and one: needed + step
        {0, 1, 26666, 26666},              // an empty table
        {40000, 40001, 40000, 80000},      // signals
        {240000, 240001, 240000, 480000},  // variable values
        {100, 101, 100, 200},              // files and the fixed tables
    };
    for (const auto& c : cases)
        EXPECT_EQ(C_E2_ReAllocator<KP_Driver>::GrownCapacity(c.capacity, c.needed, c.step), c.grown)
            << c.capacity << " " << c.needed;
    // A capacity whose bytes overflow 32 bits is an allocation failure.
    EXPECT_EQ(InternalOf([] { C_E2_ReAllocator<KP_Driver>::GrownCapacity(0x4000000, 0x4000001, 0x4000000); }),
              "memory");
}

TEST(ReAllocator, GrowsMirrorsZeroFillsAndChecksAccess) {
    uint32_t mirror = 0;
    C_E2_ReAllocator<KP_Info> t;
    t.Setup(3);
    t.Size(2);
    t.SetMirror(&mirror);
    EXPECT_EQ(mirror, kpe::Word(t.Data()));
    KP_Info* a = t.Append(2);
    a[0].flags = 11;
    a[1].flags = 12;
    EXPECT_EQ(t.Capacity(), 2u);
    t.Push()->flags = 13;  // grows: 2 + 3
    EXPECT_EQ(t.Capacity(), 5u);
    EXPECT_EQ(mirror, kpe::Word(t.Data()));
    EXPECT_EQ(t.At(0)->flags, 11u);
    EXPECT_EQ(t.At(2)->flags, 13u);
    // The records beyond the count are zero.
    KP_Info* more = t.Append(2);
    EXPECT_EQ(more[0].flags, 0u);
    EXPECT_EQ(more[1].valueIndex, 0u);
    EXPECT_EQ(InternalOf([&] { t.At(t.Count()); }),
              "E2_Alloc 100 class C_E2_ReAllocator<>: access to object that is not exist yet");
    EXPECT_NO_THROW(t.At(t.Count() - 1));
    // A reservation makes room exactly.
    t.Reserve(10);
    EXPECT_EQ(t.Capacity(), t.Count() + 10);
    EXPECT_EQ(InternalOf([&] { t.Append(0x50000000); }), "memory");
    // Handing over a table without records frees it and nulls the word.
    t.Free();
    EXPECT_EQ(mirror, 0u);
    C_E2_ReAllocator<uint32_t> empty;
    uint32_t emptyMirror = 0;
    empty.Setup(10);
    empty.SetMirror(&emptyMirror);
    empty.Size(10);
    EXPECT_NE(emptyMirror, 0u);
    empty.HandOver();
    EXPECT_EQ(emptyMirror, 0u);
}

TEST(OnceAllocator, TakeAndAccessErrors) {
    C_E2_OnceAllocator<SubprogramRecord> t;
    t.Init(3);
    t.Take();
    t.Take(2);
    EXPECT_EQ(InternalOf([&] { t.Take(); }), "E2_Alloc 275 class C_E2_OnceAllocator<>: error count table size");
    EXPECT_EQ(InternalOf([&] { t.Take(1); }), "E2_Alloc 289 class C_E2_OnceAllocator<>: error count table size");
    EXPECT_EQ(InternalOf([&] { t.At(3); }),
              "E2_Alloc 310 class C_E2_OnceAllocator<>: access to object that is not exist yet");
    EXPECT_NO_THROW(t.At(2));
    kpe::ModelArena().Free(t.Data());
    t.Drop();
    C_E2_OnceAllocator<uint32_t> huge;
    EXPECT_EQ(InternalOf([&] { huge.Init(0x50000000); }), "memory");
    EXPECT_EQ(InternalOf([&] { huge.Init(0x4FFFFFFF); }), "memory");  // its bytes overflow
}

TEST(TempObjects, DoublesAndChecksAccess) {
    C_E2_TempObjects<e2::S_Type> t;
    t.Init();
    for (int i = 0; i < 250; ++i) t.Push()->kind = uint32_t(i);
    EXPECT_EQ(t.Count(), 250u);
    EXPECT_EQ(t.At(249)->kind, 249u);
    EXPECT_EQ(InternalOf([&] { t.At(250); }),
              "E2_Model 191 class C_E2_TempObjects<>: access to object that is not exist yet.");
}

TEST(Heaps, MemoryFailureAfterCountdown) {
    FailAllocationAfter(2);
    PrivateHeap heap;
    EXPECT_NO_THROW(heap.Take(16));
    EXPECT_EQ(InternalOf([&] { heap.Take(16); }), "memory");
    EXPECT_NO_THROW(heap.Take(16));
    FailAllocationAfter(0);
}

// ---------------------------------------------------------------------------
// First sizing: S signals, V variables, P processes, G a for-generate.

struct SizingCase {
    int32_t S, V, P;
    bool G;
    uint32_t signals, scalars, types, variables, varValues, processes, machStates, instances;
};

TEST(Sizing, GroupsExactOrFixed) {
    const SizingCase cases[] = {
        // With a for-generate, counts up to the thresholds take the fixed capacities.
        {40000, 80000, 20000, true, 40000, 26666, 10000, 80000, 240000, 20000, 20000, 5000},
        // Past a threshold a group is sized exactly: 40001 x 0.666... = 26667.33,
        // 26667 x 0.666... = 17778.
        {40001, 0, 0, true, 40001, 26667, 17778, 80000, 240000, 20000, 20000, 5000},
        {100, 80001, 20001, true, 40000, 26666, 10000, 80001, 240003, 20001, 20101, 6667},
        // Without a for-generate every group is exact: 10 processes give
        // 110 machine states and instance lists of 3.
        {30, 7, 10, false, 30, 20, 13, 7, 21, 10, 110, 3},
        {0, 0, 0, false, 0, 0, 0, 0, 0, 0, 100, 0},
        {1, 1, 1, false, 1, 0, 0, 1, 3, 1, 101, 0},
        {3, 0, 2, false, 3, 2, 1, 0, 0, 2, 102, 0},
    };
    for (const auto& c : cases) {
        TableSizing z = ComputeSizing(c.S, c.V, c.P, c.G);
        SCOPED_TRACE(testing::Message() << c.S << "/" << c.V << "/" << c.P << (c.G ? " G" : ""));
        EXPECT_EQ(z.signals, c.signals);
        EXPECT_EQ(z.scalars, c.scalars);
        EXPECT_EQ(z.sigValues, c.scalars);
        EXPECT_EQ(z.drivers, c.scalars);
        EXPECT_EQ(z.driverOwners, c.scalars);
        EXPECT_EQ(z.types, c.types);
        EXPECT_EQ(z.variables, c.variables);
        EXPECT_EQ(z.varValues, c.varValues);
        EXPECT_EQ(z.processes, c.processes);
        EXPECT_EQ(z.machStates, c.machStates);
        EXPECT_EQ(z.instances, c.instances);
        EXPECT_EQ(z.files, 100u);
        EXPECT_EQ(z.fileObjects, 100u);
        EXPECT_EQ(z.resStates, 100u);
        EXPECT_EQ(z.typeParts, 100u);
        EXPECT_EQ(z.convStates, 100u);
        EXPECT_EQ(z.funcCalls, 100u);
    }
    EXPECT_EQ(TwoThirds(40001), 26667u);
    EXPECT_EQ(TwoThirds(26667), 17778u);
    EXPECT_EQ(TwoThirds(3), 2u);  // 1.9999999999999998
}

// A scope is foreseen when it makes half the design's instances or more (and
// 1,024 or more); the least end carries the growth between the two counts to
// the last instance less a thirty-second, and stays at the second count when
// nothing grew or nothing is left.
TEST(Sizing, ForesightOfTheEstimatedTablesEnds) {
    EXPECT_TRUE(TableForesight::Applies(1024, 2048));
    EXPECT_TRUE(TableForesight::Applies(98274, 98279));
    EXPECT_FALSE(TableForesight::Applies(1023, 1023));
    EXPECT_FALSE(TableForesight::Applies(1024, 2049));
    EXPECT_EQ(TableForesight::FirstMark(1024), 64);
    EXPECT_EQ(TableForesight::SecondMark(1024), 256);
    struct Case {
        uint32_t first, second;
        int32_t firstDone, secondDone, children;
        uint64_t least;
    };
    const Case cases[] = {
        {100, 400, 64, 256, 1024, 1563},  // 1,600 at the same rate, less 37
        {100, 400, 64, 256, 257, 401},    // one instance left: 1.5, less nothing
        {400, 400, 64, 256, 1024, 400},   // did not grow
        {100, 400, 64, 256, 256, 400},    // nothing left
        {100, 400, 256, 256, 1024, 400},  // no instances between the counts
        {0, 3000000000u, 64, 256, 1 << 30, 3000000000ull + 16777212000000000ull - 524287875000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        EXPECT_EQ(TableForesight::Least(c.first, c.second, c.firstDone, c.secondDone, c.children), c.least);
    }
}

}  // namespace
