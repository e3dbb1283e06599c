// The package chain and the conversion and implicit-signal maps.
#include <gtest/gtest.h>

#include "arena.h"
#include "heaps.h"
#include "e2model.h"
#include "simprep2/chain.h"
#include "simprep2/maps.h"

namespace {

using namespace e2;

TEST(PackageChain, FreshChainAndPackages) {
    MPackagesChain c;
    EXPECT_TRUE(c.HasReallocationOfSimprep2ObjectsOccured());
    EXPECT_EQ(c.GetSize(), 0);
    c.Create();
    EXPECT_EQ(globalEntry, -1);
    c.Add(12);
    c.Add(-1);
    EXPECT_EQ(c.GetSize(), 2);
    EXPECT_EQ(c[0], 12);
    EXPECT_EQ(c[1], -1);
    EXPECT_FALSE(c.IsUpdated(0));
    c.SetUpdated(0);
    EXPECT_TRUE(c.IsUpdated(0));
    EXPECT_TRUE(c.HasReallocationOfSimprep2ObjectsOccured());
    c.SetAllPackagesNotUpdated();
    EXPECT_FALSE(c.IsUpdated(0));
    EXPECT_FALSE(c.HasReallocationOfSimprep2ObjectsOccured());
    c.SetReallocationOfSimprep2ObjectsOccured();
    EXPECT_TRUE(c.HasReallocationOfSimprep2ObjectsOccured());
    // A second Create starts empty (and frees the first containers).
    c.Create();
    EXPECT_EQ(c.GetSize(), 0);
    c.Clear();
    EXPECT_FALSE(c.Created());
    EXPECT_EQ(c.GetSize(), 0);
}

TEST(PackageChain, ObjectDecisions) {
    MPackagesChain c;
    c.Create();
    const uint32_t h = 0x300005;  // signal 5 of level 0
    c.AddUpdatedObject(h);
    EXPECT_TRUE(c.MayThisObjectBeUpdated(h));
    EXPECT_FALSE(c.MayThisObjectBeUpdated(0x300006));
    // Add empties the package's own set: any handle may then be updated.
    c.Add(0);
    EXPECT_TRUE(c.MayThisObjectBeUpdated(0x300006));
    // Among all objects: found leaves the refused set, not found enters it.
    EXPECT_TRUE(c.MayThisObjectBeUpdatedAmongAllObjects(h));
    EXPECT_FALSE(c.MayThisObjectBeUpdatedAmongAllObjects(0x300007));
    EXPECT_EQ(c.RefusedObjects()->count(0x300007), 1u);
    c.AddUpdatedObject(0x300007);
    EXPECT_TRUE(c.MayThisObjectBeUpdatedAmongAllObjects(0x300007));
    EXPECT_EQ(c.RefusedObjects()->count(0x300007), 0u);
    // Class 6 (bits 24 and 25) may always be bound.
    EXPECT_TRUE(c.MayThisObjectBeUpdatedAmongAllObjects(0x3000000 | 0x300009));
    EXPECT_FALSE(c.IsUpdatingComponentObjects());
    c.SetUpdatingComponentObjects();
    EXPECT_FALSE(c.IsUpdatingComponentObjects());  // whatever the flag holds
    c.Clear();
}

TEST(PackageChain, ExistenceTest) {
    MPackagesChain c;
    c.Create();
    kpe::Arena& a = kpe::ModelArena();
    // A frame: word 1 an object base whose signals start at record 3 of a
    // table of 5 signals, word 63 the component scope.
    auto* frame = static_cast<uint32_t*>(a.Allocate(256 * 4));
    auto* base = static_cast<ObjectBase*>(a.Allocate(sizeof(ObjectBase)));
    auto* comp = static_cast<uint32_t*>(a.Allocate(16));
    uint32_t table = 0x1000;
    *base = ObjectBase{table + 3 * 12, table + 8, 0, table + 44};
    frame[1] = kpe::Word(base);
    frame[63] = kpe::Word(comp);
    comp[0] = 1;  // a component signal table
    c.SetTablesBeginnings(table, table, table, table);
    c.SetCurrentObjectsAbsoluteCounts(5, 10, 0, 3);
    c.SetNestingLevel(1);
    auto* state = static_cast<MachineState*>(a.Allocate(sizeof(MachineState)));
    state->w[0] = kpe::Word(frame);
    const uint32_t level1 = 1u << 26;
    EXPECT_TRUE(c.MayThisObjectBeUpdatedAmongAllObjects(level1 | 0x300001, state));   // signal 3 + 1 < 5
    EXPECT_FALSE(c.MayThisObjectBeUpdatedAmongAllObjects(level1 | 0x300002, state));  // 3 + 2 is not
    EXPECT_EQ(c.RefusedObjects()->count(level1 | 0x300001), 1u);  // refused first, found existing after
    EXPECT_TRUE(c.MayThisObjectBeUpdatedAmongAllObjects(level1 | 0x200008, state));  // variable 1 + 8
    EXPECT_FALSE(c.MayThisObjectBeUpdatedAmongAllObjects(level1 | 0x200009, state));
    EXPECT_FALSE(c.MayThisObjectBeUpdatedAmongAllObjects(level1 | 0x100000, state));  // no files base
    EXPECT_FALSE(c.MayThisObjectBeUpdatedAmongAllObjects(level1 | 0x500000, state));  // no such kind
    // A level above the nesting level is refused before the frame is read.
    EXPECT_FALSE(c.MayThisObjectBeUpdatedAmongAllObjects((2u << 26) | 0x300000, state));
    // Level 63: the model's component tables; without a model, refused; a
    // file always.
    EXPECT_FALSE(c.MayThisObjectBeUpdatedAmongAllObjects((63u << 26) | 0x300000, state));
    EXPECT_FALSE(c.MayThisObjectBeUpdatedAmongAllObjects((63u << 26) | 0x100000, state));
    a.Free(frame);
    a.Free(base);
    a.Free(comp);
    a.Free(state);
    c.Clear();
}

// ---------------------------------------------------------------------------

class Maps : public ::testing::Test {
protected:
    void SetUp() override {
        CreateTempHeap();
        ClearConversionMaps();
        infos_ = static_cast<KP_Info*>(kpe::ModelArena().Allocate(10 * sizeof(KP_Info)));
        ms_.w[msw::Scalars] = kpe::Word(infos_);
        SetMapTables(&ms_);
    }
    void TearDown() override {
        ClearConversionMaps();
        DestroyTempHeap();
        kpe::ModelArena().Free(infos_);
    }
    KP_MemoryStructure ms_{};
    KP_Info* infos_ = nullptr;
};

TEST_F(Maps, LookupsWithoutAnEntryAnswerNull) {
    KP_Driver* d = nullptr;
    e2::S_Type *a = nullptr, *b = nullptr;
    int offset = -1, count = -1;
    EXPECT_EQ(DrivingFunctionConversion.Get(&infos_[3], d, a, b, offset), nullptr);
    EXPECT_EQ(UpdatingFunctionConversion.Get(&infos_[3], count, offset), nullptr);
    EXPECT_EQ(count, 0);
    // Keys run from the greatest down: a scalar below every key has none.
    DrivingFunctionConversion.Add(5, 0, 0, 0, 0);
    EXPECT_EQ(DrivingFunctionConversion.Get(&infos_[4], d, a, b, offset), nullptr);
    UpdatingFunctionConversion.Add(5, 0, 1, 0, 0);
    UpdatingFunctionConversion.Add(5, 1, 2, 0, 0);  // two formals of one actual, in order
    EXPECT_EQ(UpdatingFunctionConversion.Get(&infos_[4], count, offset), nullptr);
    EXPECT_NE(UpdatingFunctionConversion.Get(&infos_[7], count, offset), nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(offset, 2);  // scalar 7 is the third of the run from 5
    EXPECT_EQ(ImplicitTimeMap.Get(kpe::Ptr<KP_Signal>(0)), 0);
    EXPECT_EQ(ScalarsHierarchyLevels.Get(&infos_[1]), -1);
}

TEST_F(Maps, UncontGroupsPublishOnce) {
    uint32_t* g = AppendToCountedList(nullptr, 2);
    g = AppendToCountedList(g, 5);
    g = AppendToCountedList(g, 7);
    UncontMap.AddGroup(g);
    EXPECT_EQ(UncontMap.FindIndex(5), g);
    EXPECT_EQ(UncontMap.Find(&infos_[7]), g);
    EXPECT_EQ(UncontMap.ListWords(), 12u);  // three entries of the same {3, a, b, c}
    struct Out : IndexWords {
        std::vector<uint32_t> words;
        uint32_t* area = static_cast<uint32_t*>(kpe::ModelArena().Allocate(64 * 4));
        uint32_t AppendBlock(const uint32_t* w, uint32_t n) override {
            uint32_t at = uint32_t(words.size());
            for (uint32_t i = 0; i < n; ++i) words.push_back(w[i]), area[at + i] = w[i];
            return kpe::Word(area + at);
        }
    } out;
    PublishMaps(out);
    // One block {3, the three KP_Info addresses}; every member maps to it.
    ASSERT_EQ(out.words.size(), 4u);
    EXPECT_EQ(out.words[0], 3u);
    EXPECT_EQ(out.words[1], kpe::Word(&infos_[2]));
    EXPECT_EQ(out.words[3], kpe::Word(&infos_[7]));
    EXPECT_TRUE(UncontMap.Published());
    EXPECT_EQ(UncontMap.Find(&infos_[2]), out.area);
    EXPECT_EQ(UncontMap.Find(&infos_[5]), out.area);
    EXPECT_EQ(UncontMap.Find(&infos_[7]), out.area);
    kpe::ModelArena().Free(out.area);
}

}  // namespace
