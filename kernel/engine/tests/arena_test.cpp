#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "arena.h"
#include "kernel/model.h"

using namespace kpe;

TEST(Arena, LiesBelowFourGigabytesAndCommitsIn64KSteps) {
    Arena& a = ModelArena();
    EXPECT_LT(a.Base() + a.Reserved(), uint64_t(1) << 32);
    EXPECT_EQ(a.Committed() % Arena::kCommitStep, 0u);
    void* p = a.Allocate(100);
    ASSERT_TRUE(a.Contains(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    uint32_t w = Word(p);
    EXPECT_EQ(Ptr<void>(w), p);
    EXPECT_EQ(Word(nullptr), 0u);
    a.Free(p);
}

TEST(Arena, OwnArenaCommitsOnDemandAndReusesFreedBlocks) {
    Arena a(4 << 20);
    EXPECT_LT(a.Base() + a.Reserved(), uint64_t(1) << 32);
    EXPECT_EQ(a.Committed(), 0u);
    auto* p = static_cast<uint32_t*>(a.Allocate(70000));
    EXPECT_GE(a.Committed(), 70000u);
    EXPECT_EQ(a.Committed() % Arena::kCommitStep, 0u);
    for (int i = 0; i < 70000 / 4; ++i) EXPECT_EQ(p[i], 0u);
    p[5] = 7;
    a.Free(p);
    auto* q = static_cast<uint32_t*>(a.Allocate(70000));
    EXPECT_EQ(q, p);      // same size class comes back
    EXPECT_EQ(q[5], 0u);  // and zeroed
    EXPECT_THROW(a.Free(reinterpret_cast<void*>(&a)), std::logic_error);
    a.Free(q);
    EXPECT_THROW(a.Free(q), std::logic_error);  // twice
}

// Large tables take whole commit steps, not the next power of two, and the
// pages of a fresh arena are not touched until the model writes them.
TEST(Arena, LargeBlocksCommitWhatTheyNeedAndTouchNothing) {
    Arena a(64 << 20);
    // Where the system gives huge pages, the header's write alone makes a
    // whole huge page resident: counted in small pages here.
    ASSERT_EQ(madvise(reinterpret_cast<void*>(a.Base()), a.Reserved(), MADV_NOHUGEPAGE), 0);
    const size_t step = Arena::kCommitStep;
    auto* p = static_cast<unsigned char*>(a.Allocate(9 * step + 100));
    EXPECT_LE(a.Committed(), 11 * step);  // a power of two would be 16 steps
    auto* big = static_cast<unsigned char*>(a.Allocate(8 << 20));
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    auto* first = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(big) & ~(page - 1));
    std::vector<unsigned char> resident((8 << 20) / page);
    ASSERT_EQ(mincore(first, 8 << 20, resident.data()), 0);
    size_t touched = 0;
    for (unsigned char r : resident) touched += r & 1;
    EXPECT_LE(touched, 1u);  // at most the page with the block's header
    // Freed large blocks come back for a request that fits, zeroed where used.
    for (size_t i = 0; i < 9 * step + 100; ++i) p[i] = 0xAB;
    a.Free(p);
    auto* q = static_cast<unsigned char*>(a.Allocate(5 * step));
    EXPECT_EQ(q, p);
    for (size_t i = 0; i < 5 * step; ++i) ASSERT_EQ(q[i], 0) << i;
    auto* small = static_cast<uint32_t*>(a.Allocate(200));
    EXPECT_NE(static_cast<void*>(small), static_cast<void*>(q));
    a.Free(q);
    EXPECT_THROW(a.Free(q), std::logic_error);  // twice
    // After a reset the same addresses are handed out again, zeroed.
    a.Reset();
    auto* r = static_cast<unsigned char*>(a.Allocate(9 * step + 100));
    EXPECT_EQ(r, p);
    for (size_t i = 0; i < 9 * step + 100; ++i) ASSERT_EQ(r[i], 0) << i;
}

// A model built again with the same tables (freed first) takes the same
// blocks back: the arena does not grow from one build to the next.
TEST(Arena, RebuildingTheSameTablesDoesNotGrow) {
    Arena a(64 << 20);
    const size_t step = Arena::kCommitStep;
    const size_t sizes[] = {3 * step, 10 * step, 5 * step, 100};
    size_t used = 0;
    for (int build = 0; build < 4; ++build) {
        std::vector<void*> blocks;
        for (size_t n : sizes) blocks.push_back(a.Allocate(n));
        if (build == 1) used = a.Used();
        if (build > 1) {
            EXPECT_EQ(a.Used(), used) << "build " << build;
        }
        for (void* p : blocks) a.Free(p);
    }
}

// An arena committing in huge steps (the model arena) commits up to the next
// 2 MB boundary, never into the range carved from its top, and still hands
// out zeroed blocks and touches none of the pages it commits.
TEST(Arena, HugeStepsCommitToWholeHugePagesBelowTheCarvedTop) {
    Arena a(8 << 20);
    a.CommitInHugeSteps(Arena::kCommitStep);
    void* top = a.CarveTop(3 * Arena::kCommitStep);
    ASSERT_NE(top, nullptr);
    auto* p = static_cast<unsigned char*>(a.Allocate(100));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(a.Committed(), Arena::kCommitStep);  // below where huge steps begin
    auto* q = static_cast<unsigned char*>(a.Allocate(Arena::kCommitStep));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], 0) << i;
    EXPECT_EQ((a.Base() + a.Committed()) % Arena::kHugeStep, 0u);
    EXPECT_GE(a.Committed(), Arena::kHugeStep - (a.Base() % Arena::kHugeStep));
    // Up to the carved range and no further.
    auto* big = static_cast<unsigned char*>(a.Allocate(6 << 20));
    ASSERT_NE(big, nullptr);
    EXPECT_LE(a.Base() + a.Committed(), reinterpret_cast<uintptr_t>(top));
    EXPECT_GE(a.Base() + a.Committed(), reinterpret_cast<uintptr_t>(big) + (6 << 20));
    for (size_t i = 0; i < (6 << 20); i += 4093) ASSERT_EQ(big[i], 0) << i;
    // The carved range is not committed: it stays without access.
    unsigned char vec = 0;
    EXPECT_EQ(mincore(top, 4096, &vec), 0);
    EXPECT_EQ(vec & 1, 0);
    a.Free(big);
    a.Free(q);
    a.Free(p);
}

// A table's room of a huge page or more ends on a huge page boundary in an
// arena committing in huge steps: the next block starts a huge page of its
// own.  Smaller rooms, and rooms in an arena of small steps, are plain
// blocks; a freed room is reused whole.
TEST(Arena, RoomsOfAHugePageOrMoreEndOnAHugePageBoundary) {
    struct Case {
        bool hugeSteps;
        size_t room;
        bool aligned;  // the next block starts a huge page
    };
    const Case cases[] = {
        {true, Arena::kHugeStep, true},
        {true, 3 * Arena::kHugeStep + 4096, true},
        {true, Arena::kHugeStep - 4096, false},
        {false, 3 * Arena::kHugeStep + 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        Arena a(64 << 20);
        if (c.hugeSteps) a.CommitInHugeSteps(Arena::kCommitStep);
        void* before = a.Allocate(3 * Arena::kCommitStep);  // the room does not start on a boundary
        auto* room = static_cast<unsigned char*>(a.AllocateRoom(c.room));
        ASSERT_NE(room, nullptr);
        for (size_t i = 0; i < c.room; i += 4093) ASSERT_EQ(room[i], 0) << i;
        room[c.room - 1] = 1;  // the whole room is the caller's
        void* next = a.Allocate(2 * Arena::kCommitStep);
        const auto at = reinterpret_cast<uintptr_t>(next) - kArenaBlockHeaderBytes;
        EXPECT_EQ(at % Arena::kHugeStep == 0, c.aligned);
        EXPECT_GE(reinterpret_cast<uintptr_t>(next), reinterpret_cast<uintptr_t>(room) + c.room);
        a.Free(room);
        EXPECT_EQ(a.AllocateRoom(c.room), room);
        a.Free(next);
        a.Free(before);
    }
}

namespace {
// Resident pages of [from, from + bytes) (whole pages inside it).
size_t ResidentPages(const void* from, size_t bytes) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t lo = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    uintptr_t hi = (reinterpret_cast<uintptr_t>(from) + bytes) & ~(page - 1);
    if (hi <= lo) return 0;
    std::vector<unsigned char> resident((hi - lo) / page);
    if (mincore(reinterpret_cast<void*>(lo), hi - lo, resident.data()) != 0) return size_t(-1);
    size_t n = 0;
    for (unsigned char r : resident) n += r & 1;
    return n;
}
}  // namespace

// A freed large block and the room a table does not use give their pages
// back to the system; what the table holds stays, and the freed block comes
// back zeroed.
TEST(Arena, FreedBlocksAndUnusedRoomGiveTheirPagesBack) {
    Arena a(64 << 20);
    ASSERT_EQ(madvise(reinterpret_cast<void*>(a.Base()), a.Reserved(), MADV_NOHUGEPAGE), 0);
    const size_t mb = size_t(1) << 20;
    auto* big = static_cast<unsigned char*>(a.Allocate(4 * mb));
    for (size_t i = 0; i < 4 * mb; ++i) big[i] = 0xCD;
    void* after = a.Allocate(100);  // big is not the last block
    EXPECT_GE(ResidentPages(big, 4 * mb), 4 * mb / 4096 - 1);

    const size_t used = a.Used();
    a.ReleaseTail(big, mb + 10);
    EXPECT_EQ(a.Used(), used);  // the block keeps its room
    for (size_t i = 0; i < mb + 10; i += 4093) ASSERT_EQ(big[i], 0xCD) << i;
    EXPECT_EQ(big[mb + 9], 0xCD);
    EXPECT_EQ(ResidentPages(big + mb + 10, 3 * mb - 10), 0u);
    for (size_t i = mb + 4096; i < 4 * mb; i += 509) ASSERT_EQ(big[i], 0) << i;

    a.Free(big);
    EXPECT_LE(ResidentPages(big, 4 * mb), 1u);  // the page of its header
    auto* again = static_cast<unsigned char*>(a.Allocate(2 * mb));
    EXPECT_EQ(again, big);
    for (size_t i = 0; i < 2 * mb; i += 509) ASSERT_EQ(again[i], 0) << i;

    // A block of a whole commit step keeps the page of its header alone.
    auto* step = static_cast<unsigned char*>(a.Allocate(Arena::kCommitStep / 2 + 1));
    for (size_t i = 0; i < Arena::kCommitStep / 2 + 1; ++i) step[i] = 1;
    a.Free(step);
    EXPECT_LE(ResidentPages(step, Arena::kCommitStep - 16), 1u);

    a.ReleaseTail(after, 10);  // less than a page: nothing to give
    a.Free(after);
    EXPECT_THROW(a.ReleaseTail(after, 10), std::logic_error);
    a.Free(again);
}

// Once told to keep its pages (a model taken apart as the process ends), the
// arena frees blocks without giving their pages back; a block handed out
// again from them still reads as zero.
TEST(Arena, KeptPagesStayResidentAndReuseStillClears) {
    Arena a(64 << 20);
    ASSERT_EQ(madvise(reinterpret_cast<void*>(a.Base()), a.Reserved(), MADV_NOHUGEPAGE), 0);
    const size_t mb = size_t(1) << 20;
    auto* big = static_cast<unsigned char*>(a.Allocate(4 * mb));
    for (size_t i = 0; i < 4 * mb; ++i) big[i] = 0xCD;
    auto* step = static_cast<unsigned char*>(a.Allocate(Arena::kCommitStep / 2 + 1));
    for (size_t i = 0; i < Arena::kCommitStep / 2 + 1; ++i) step[i] = 1;
    void* after = a.Allocate(100);
    a.KeepPages();

    a.ReleaseTail(big, mb);
    EXPECT_EQ(big[mb + 4096], 0xCD);  // the tail stays as written
    a.Free(big);
    a.Free(step);
    EXPECT_GE(ResidentPages(big, 4 * mb), 4 * mb / 4096 - 1);
    EXPECT_GE(ResidentPages(step, Arena::kCommitStep / 2), Arena::kCommitStep / 2 / 4096 - 1);

    auto* again = static_cast<unsigned char*>(a.Allocate(2 * mb));
    EXPECT_EQ(again, big);
    for (size_t i = 0; i < 2 * mb; i += 509) ASSERT_EQ(again[i], 0) << i;
    auto* stepAgain = static_cast<unsigned char*>(a.Allocate(Arena::kCommitStep / 2 + 1));
    EXPECT_EQ(stepAgain, step);
    for (size_t i = 0; i < Arena::kCommitStep / 2 + 1; i += 97) ASSERT_EQ(stepAgain[i], 0) << i;
    a.Free(again);
    a.Free(stepAgain);
    a.Free(after);
}

// The room of a table beyond the huge page holding its foreseen end comes in
// small pages: a page written there makes that page resident, not its whole
// huge page.  Below, the room keeps huge pages where the system gives them,
// and what is written stays.  A foreseen end beyond the room changes nothing.
TEST(Arena, RoomBeyondAForeseenEndComesInSmallPages) {
    Arena a(64 << 20);
    a.CommitInHugeSteps(Arena::kCommitStep);
    const size_t huge = Arena::kHugeStep, page = size_t(sysconf(_SC_PAGESIZE));
    auto* room = static_cast<unsigned char*>(a.AllocateRoom(4 * huge));
    ASSERT_NE(room, nullptr);
    const uintptr_t r = reinterpret_cast<uintptr_t>(room);
    // The room's first whole huge page, and the foreseen end in the one after.
    unsigned char* first = room + (((r + huge - 1) & ~uintptr_t(huge - 1)) - r);
    unsigned char* second = first + huge;
    a.SmallPagesBeyond(room, size_t(second - room) + 100);
    first[10] = 7;
    const size_t below = ResidentPages(first, huge);
    EXPECT_TRUE(below == 1 || below == huge / page) << below;
    for (unsigned char* at : {second + 2 * page, second + huge + page}) {
        SCOPED_TRACE(at - room);
        *at = 9;
        EXPECT_EQ(ResidentPages(at - (reinterpret_cast<uintptr_t>(at) % huge), huge), 1u);
    }
    EXPECT_EQ(first[10], 7);
    EXPECT_EQ(second[0], 0);
    a.SmallPagesBeyond(room, 4 * huge);  // nothing beyond the room
    a.Free(room);
    EXPECT_THROW(a.SmallPagesBeyond(room, 10), std::logic_error);
}

// The rest of the huge page the last blocks began goes back: what the blocks
// hold stays, nothing above the top is resident, and a block allocated there
// afterwards comes zeroed.
// With nothing committed above the top (or an arena never used) there is
// nothing to give.
TEST(Arena, PagesAboveTheTopGoBack) {
    Arena a(64 << 20);
    a.CommitInHugeSteps(Arena::kCommitStep);
    const size_t huge = Arena::kHugeStep, page = size_t(sysconf(_SC_PAGESIZE));
    a.ReleaseAboveTop();  // nothing allocated yet
    auto* low = static_cast<unsigned char*>(a.Allocate(huge + 100));
    auto* last = static_cast<unsigned char*>(a.Allocate(3 * Arena::kCommitStep));
    for (size_t i = 0; i < huge + 100; i += 97) low[i] = 0x5A;
    for (size_t i = 0; i < 3 * Arena::kCommitStep; ++i) last[i] = 0xA5;
    const uintptr_t top = a.Base() + a.Used();
    const uintptr_t end = a.Base() + a.Committed();
    ASSERT_GT(end - top, 2 * page);
    // Where the system gives huge pages, the last block's made the rest of
    // its huge page resident; given back, none of it is.
    for (int round = 0; round < 2; ++round) {
        a.ReleaseAboveTop();
        EXPECT_EQ(ResidentPages(reinterpret_cast<void*>(top), end - top), 0u) << round;
    }
    for (size_t i = 0; i < huge + 100; i += 97) ASSERT_EQ(low[i], 0x5A) << i;
    for (size_t i = 0; i < 3 * Arena::kCommitStep; i += 13) ASSERT_EQ(last[i], 0xA5) << i;
    auto* next = static_cast<unsigned char*>(a.Allocate(4 * Arena::kCommitStep));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(next), top + kArenaBlockHeaderBytes);
    for (size_t i = 0; i < 4 * Arena::kCommitStep - kArenaBlockHeaderBytes; i += 509) ASSERT_EQ(next[i], 0) << i;
    a.Free(next);
    a.Free(last);
    a.Free(low);
}

namespace {
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif
// Whether the system gathers a huge-page range holding one written page into
// a whole huge page when asked (as its collector does on its own).
bool SystemCollapsesRanges() {
    const size_t huge = Arena::kHugeStep;
    void* m = mmap(nullptr, 2 * huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    auto* at = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(m) + huge - 1) & ~uintptr_t(huge - 1));
    bool collapses = madvise(m, 2 * huge, MADV_HUGEPAGE) == 0 && (*at = 1, madvise(at, huge, MADV_COLLAPSE) == 0) &&
                     ResidentPages(at, huge) == huge / size_t(sysconf(_SC_PAGESIZE));
    munmap(m, 2 * huge);
    return collapses;
}
}  // namespace

// Below where an arena's huge steps begin, a huge page that is committed in
// small steps and written before it is whole stays in small pages: the
// system's collector gathering it later would make its unwritten pages
// resident (the bottom of the model arena, the process stack and the first
// blocks, grew by a whole unwritten megabyte in some runs).  A huge page
// committed whole before any write keeps huge pages, as do the huge steps.
TEST(Arena, HugePagesWrittenInPartStayInSmallPages) {
    const size_t huge = Arena::kHugeStep, page = size_t(sysconf(_SC_PAGESIZE)), step = Arena::kCommitStep;
    Arena a(64 << 20);
    a.CommitInHugeSteps(16 << 20);
    auto hugePageOf = [&](const void* p) {
        return reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(huge - 1));
    };
    // Blocks of a commit step, each written, until the top passes a huge
    // page boundary: that huge page was written while committed in part.
    std::vector<unsigned char*> blocks;
    const uintptr_t firstBoundary = (a.Base() + huge) & ~uintptr_t(huge - 1);
    while (a.Base() + a.Used() <= firstBoundary + step) {
        auto* b = static_cast<unsigned char*>(a.Allocate(step / 2 + 1));
        b[0] = 1;
        blocks.push_back(b);
    }
    unsigned char* partly = hugePageOf(blocks.back()) - huge;  // wholly committed now
    ASSERT_GE(reinterpret_cast<uintptr_t>(partly), a.Base());
    // A large block committed whole: its first whole huge page was not
    // written before.
    auto* whole = static_cast<unsigned char*>(a.Allocate(3 * huge));
    unsigned char* fresh = hugePageOf(whole + huge - 1);
    ASSERT_GT(reinterpret_cast<uintptr_t>(fresh), reinterpret_cast<uintptr_t>(whole));
    ASSERT_LE(fresh + huge, whole + 3 * huge);
    fresh[100] = 2;

    const size_t before = ResidentPages(partly, huge);
    EXPECT_LT(before, huge / page);
    const bool collapses = SystemCollapsesRanges();
    madvise(partly, huge, MADV_COLLAPSE);  // refused
    EXPECT_EQ(ResidentPages(partly, huge), before);
    if (collapses) {
        EXPECT_EQ(madvise(fresh, huge, MADV_COLLAPSE), 0);
        EXPECT_EQ(ResidentPages(fresh, huge), huge / page);
    }
    for (unsigned char* b : blocks) EXPECT_EQ(b[0], 1);
    EXPECT_EQ(fresh[100], 2);
    for (unsigned char* b : blocks) a.Free(b);
    a.Free(whole);
}

TEST(Arena, ExhaustionThrowsBadAlloc) {
    Arena a(1 << 20);
    EXPECT_THROW(a.Allocate(size_t(8) << 20), std::bad_alloc);
}

TEST(Arena, SeveralArenasDoNotOverlap) {
    Arena a(1 << 20), b(1 << 20);
    EXPECT_TRUE(a.Base() + a.Reserved() <= b.Base() || b.Base() + b.Reserved() <= a.Base());
}

TEST(Arena, WordRefusesAddressesOutsideTheArena) {
    int local = 0;
    EXPECT_THROW(Word(&local), std::logic_error);
}

TEST(Records, KeepTheirWordLayouts) {
    EXPECT_EQ(sizeof(KP_Info), 36u);
    EXPECT_EQ(sizeof(KP_Driver), 56u);
    EXPECT_EQ(sizeof(KP_Process), 40u);
    EXPECT_EQ(sizeof(KP_Transaction), 32u);
    EXPECT_EQ(sizeof(KP_Wait), 28u);
    EXPECT_EQ(offsetof(KP_Driver, nextLink), 44u);
    EXPECT_EQ(offsetof(KP_Process, resume), 20u);
}

TEST(Arena, FallsBackToScanningWhenEveryHintIsTaken) {
    std::vector<void*> blockers;
    for (uintptr_t h : Arena::kHints) {
        void* p = mmap(reinterpret_cast<void*>(h), Arena::kCommitStep, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
        if (p != MAP_FAILED && reinterpret_cast<uintptr_t>(p) == h)
            blockers.push_back(p);
        else if (p != MAP_FAILED)
            munmap(p, Arena::kCommitStep);
    }
    {
        Arena a(2 << 20);
        EXPECT_LT(a.Base() + a.Reserved(), uint64_t(1) << 32);
        for (uintptr_t h : Arena::kHints) EXPECT_FALSE(a.Base() <= h && h < a.Base() + a.Reserved()) << std::hex << h;
        auto* p = static_cast<uint32_t*>(a.Allocate(64));
        p[0] = 1;
        EXPECT_EQ(p[0], 1u);
    }
    for (void* p : blockers) munmap(p, Arena::kCommitStep);
}
