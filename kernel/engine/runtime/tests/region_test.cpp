// The reserved result region: sizes, committing 64 KB blocks where process
// code touches it, and the result area the services write into.
#include <gtest/gtest.h>

#include "arena.h"
#include "helpers.h"
#include "runtime/heap.h"
#include "runtime/region.h"

using namespace kpe;

TEST(Region, ReservesWholeBlocks) {
    ReservedRegion r;
    ASSERT_TRUE(r.Reserve(0x2000000));
    EXPECT_EQ(r.Size(), 33554432u);
    EXPECT_TRUE(ModelArena().Contains(reinterpret_cast<void*>(r.Base())));
    EXPECT_EQ(r.CommittedBlocks(), 0u);
    ASSERT_TRUE(r.Reserve(1));
    EXPECT_EQ(r.Size(), 65536u);
    ASSERT_TRUE(r.Reserve(65537));
    EXPECT_EQ(r.Size(), 131072u);
}

TEST(Region, AStoreCommitsOnlyItsBlock) {
    KP_DestroyReservedRegion();
    KP_CreateReservedRegion();
    ReservedRegion* r = KP_CurrentRegion();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Cells().resultBuffer, uint32_t(r->Base()));
    uintptr_t a = r->Base() + 100 * 1024;
    // What the executor does when a store faults.
    EXPECT_EQ(KP_ReservedRegionFilter({FaultInfo::AccessViolation, a}), -1);
    EXPECT_TRUE(r->BlockCommitted(1));
    EXPECT_EQ(r->CommittedBlocks(), 1u);
    *reinterpret_cast<uint32_t*>(a) = 42;  // now it may
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(a), 42u);
    // Elsewhere is not ours; a stack overflow stops the run with message 60.
    int local = 0;
    EXPECT_EQ(KP_ReservedRegionFilter({FaultInfo::AccessViolation, reinterpret_cast<uintptr_t>(&local)}), 0);
    rtt::Journal j;
    EXPECT_EQ(KP_ReservedRegionFilter({FaultInfo::StackOverflow, 0}), 1);
    ASSERT_EQ(j.Texts().size(), 1u);
    EXPECT_EQ(j.Texts()[0], "E8060 : Stack Overflow");
    KP_DestroyReservedRegion();
    EXPECT_EQ(Cells().resultBuffer, 0u);
}

TEST(Region, ResultWordsCommitWhatTheyCoverAndTextsSetTheRange) {
    KP_DestroyReservedRegion();
    uint32_t* w = ResultWords(20000);  // 80,000 bytes: two blocks
    ASSERT_NE(KP_CurrentRegion(), nullptr);
    EXPECT_EQ(KP_CurrentRegion()->CommittedBlocks(), 2u);
    EXPECT_EQ(WordOf(w), Cells().resultBuffer);
    w[19999] = 1;
    SetResultText("abc");
    EXPECT_EQ(w[0], uint32_t('a'));
    EXPECT_EQ(w[2], uint32_t('c'));
    EXPECT_EQ(Cells().resultRange[0], 3u);
    EXPECT_EQ(Cells().resultRange[1], 1u);
    EXPECT_EQ(Cells().resultRange[2], 0u);
    EXPECT_THROW(ResultWords(0x2000000 / 4 + 1), std::bad_alloc);
}

TEST(Region, AReleasedRangeIsReusedAndStartsUncommitted) {
    ReservedRegion a;
    ASSERT_TRUE(a.Reserve(4 * 65536));
    uintptr_t base = a.Base();
    ASSERT_TRUE(a.CommitRange(base, 3 * 65536));
    a.Release();
    ReservedRegion b;
    ASSERT_TRUE(b.Reserve(4 * 65536));
    EXPECT_EQ(b.Base(), base);
    EXPECT_EQ(b.CommittedBlocks(), 0u);
    EXPECT_FALSE(b.CommitRange(base + 3 * 65536, 65537));  // runs past the end
}

TEST(Region, CarvedSpaceIsNeverHandedOutByTheArena) {
    Arena a(4 << 20);
    void* top = a.CarveTop(1 << 20);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(top), a.Base() + a.Reserved() - (1 << 20));
    EXPECT_THROW(a.Allocate(3 << 20), std::bad_alloc);  // only 3 MB below the carve, less the first block
    void* p = a.Allocate(1 << 20);
    EXPECT_LE(reinterpret_cast<uintptr_t>(p) + (1 << 20), reinterpret_cast<uintptr_t>(top));
    a.Reset();
    EXPECT_EQ(a.CarveTop(8 << 20), nullptr);  // more than is left
    // A sub-arena over the carved range allocates inside it.
    Arena sub(top, 1 << 20);
    void* q = sub.Allocate(100);
    EXPECT_GE(reinterpret_cast<uintptr_t>(q), reinterpret_cast<uintptr_t>(top));
    EXPECT_LT(reinterpret_cast<uintptr_t>(q), reinterpret_cast<uintptr_t>(top) + (1 << 20));
}
