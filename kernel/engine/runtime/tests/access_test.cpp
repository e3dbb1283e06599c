// The access table: the life of a slot (allocation, resize, release by
// TEXTIO, deallocation), what a value designates at each stage, and the
// errors that stale, invalid and null values raise.
#include <gtest/gtest.h>

#include <cstring>

#include "helpers.h"
#include "runtime/access.h"
#include "runtime/heap.h"

using namespace kpe;
using rtt::TrapOf;

namespace {
class Access : public ::testing::Test {
protected:
    void SetUp() override { KP_InitAccessTable(); }
    void TearDown() override { KP_FreeAccessTable(); }
    rtt::TrapRecorder quiet_;  // errors are looked at through what is thrown
    const AccessSlot& Slot(uint32_t i) { return KP_AccessSlots()[i]; }
};

// What each operation answers for a value.
struct Answers {
    uint32_t lookup;       // KP_LookupAccess: address, 0, empty object or 1
    uint32_t dereference;  // address, or the error number
    uint32_t resize;       // 0 when it gives storage, else the error number
};

Answers Ask(AccessValue v) {
    Answers a{};
    a.lookup = KP_LookupAccess(v.index, v.generation);
    uint32_t got = 0;
    uint32_t e = TrapOf([&] { got = KP_DereferenceAccess(v.index, v.generation); });
    a.dereference = e ? e : got;
    AccessValue copy = v;
    a.resize = TrapOf([&] { KP_ResizeAccess(&copy, 4); });
    return a;
}
}  // namespace

TEST_F(Access, FirstAllocationIsSlotOneGenerationOneAndTheTableSitsInTheArena) {
    EXPECT_EQ(KP_AccessSlotCount(), 1000u);
    EXPECT_EQ(KP_AccessFreeHead(), 1u);
    AccessValue v = KP_NewAccessObject(12);
    EXPECT_EQ(v.index, 1u);
    EXPECT_EQ(v.generation, 1u);
    EXPECT_EQ(Slot(1).linkOrSize, 12u);
    // Process code indexes the table through the cell the linker gives it.
    uint32_t table = *Ptr<uint32_t>(KP_AccessTableCell());
    EXPECT_EQ(Ptr<AccessSlot>(table), KP_AccessSlots());
    EXPECT_TRUE(ModelArena().Contains(Ptr<void>(table)));
    EXPECT_TRUE(ModelArena().Contains(Ptr<void>(Slot(1).storage)));
    const auto* object = Ptr<uint32_t>(Slot(1).storage);
    EXPECT_EQ(object[0] | object[1] | object[2], 0u);  // zeroed
}

TEST_F(Access, TextioAllocationAddsSlackAndHandsOutTheStorage) {
    uint32_t storage = 0;
    AccessValue v = KP_AllocateAccess(40, &storage);
    EXPECT_EQ(Slot(v.index).linkOrSize, 40u + 1024u);
    EXPECT_EQ(storage, Slot(v.index).storage);
    EXPECT_EQ(KP_DereferenceAccess(v.index, v.generation), storage);
}

TEST_F(Access, LifecycleAnswersAtEveryStage) {
    const uint32_t empty = KP_EmptyAccessObject();
    AccessValue v = KP_NewAccessObject(8);
    AccessValue copy = v;
    uint32_t storage = Slot(v.index).storage;
    struct Row {
        const char* stage;
        AccessValue value;
        Answers want;
    };
    std::vector<Row> rows;
    rows.push_back({"allocated", v, {storage, storage, 0}});
    rows.push_back({"null", AccessValue{}, {0, 29, 29}});
    rows.push_back({"index = slot count", AccessValue{1000, 1}, {1, 28, 28}});
    rows.push_back({"wrong generation", AccessValue{v.index, 7}, {1, 28, 28}});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stage);
        Answers a = Ask(r.value);
        EXPECT_EQ(a.lookup, r.want.lookup);
        EXPECT_EQ(a.dereference, r.want.dereference);
        EXPECT_EQ(a.resize, r.want.resize);
    }

    // Released by TEXTIO: the value keeps designating, the empty object.
    KP_ReleaseAccessStorage(&v);
    EXPECT_EQ(v.index, copy.index);  // the variable keeps its value
    EXPECT_EQ(Slot(v.index).generation, copy.generation | kReleasedMark);
    EXPECT_EQ(Slot(v.index).storage, 0u);
    EXPECT_EQ(KP_LookupAccess(v.index, v.generation), empty);
    EXPECT_EQ(KP_DereferenceAccess(v.index, v.generation), empty);
    const auto* e = Ptr<uint32_t>(empty);
    EXPECT_EQ(e[0] | e[1] | e[2], 0u);
    // Resize revives it with exactly the size asked.
    uint32_t fresh = KP_ResizeAccess(&v, 20);
    EXPECT_NE(fresh, 0u);
    EXPECT_EQ(Slot(v.index).generation, copy.generation);
    EXPECT_EQ(Slot(v.index).linkOrSize, 20u);
    EXPECT_EQ(KP_DereferenceAccess(v.index, v.generation), fresh);

    // Deallocated: the variable is cleared and every copy is stale.
    KP_DeallocateAccess(&v);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.generation, 0u);
    Answers stale = Ask(copy);
    EXPECT_EQ(stale.lookup, 1u);
    EXPECT_EQ(stale.dereference, 28u);
    EXPECT_EQ(stale.resize, 28u);
}

TEST_F(Access, ResizeGrowsWithSlackAndKeepsTheContents) {
    AccessValue v = KP_NewAccessObject(8);
    auto* p = Ptr<uint32_t>(KP_DereferenceAccess(v.index, v.generation));
    p[0] = 0x11223344;
    p[1] = 0x55667788;
    EXPECT_EQ(KP_ResizeAccess(&v, 8), WordOf(p));  // large enough already
    auto* q = Ptr<uint32_t>(KP_ResizeAccess(&v, 100));
    EXPECT_EQ(Slot(v.index).linkOrSize, 1124u);
    EXPECT_EQ(q[0], 0x11223344u);
    EXPECT_EQ(q[1], 0x55667788u);
    EXPECT_EQ(KP_ResizeAccess(&v, 1000), WordOf(q));  // within the slack: no new block
}

TEST_F(Access, DeallocatingTwiceThroughOneVariableDoesNothingTheSecondTime) {
    AccessValue v = KP_NewAccessObject(4);
    KP_DeallocateAccess(&v);
    uint32_t head = KP_AccessFreeHead();
    KP_DeallocateAccess(&v);  // null now
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(KP_AccessFreeHead(), head);
}

TEST_F(Access, StaleCopyCannotDeallocateAndTheSlotIsLinkedOnce) {
    // Deallocating through a second copy once linked the slot into the free
    // list twice, so two later allocations shared one slot.
    AccessValue a = KP_NewAccessObject(4);
    AccessValue copy = a;
    KP_DeallocateAccess(&a);
    EXPECT_EQ(TrapOf([&] { KP_DeallocateAccess(&copy); }), 28u);
    AccessValue x = KP_NewAccessObject(4);
    AccessValue y = KP_NewAccessObject(4);
    EXPECT_NE(x.index, y.index);
    EXPECT_EQ(x.index, 1u);                                       // the slot came back once
    EXPECT_EQ(x.generation, 3u);                                  // counted up by the deallocation and the allocation
    EXPECT_EQ(KP_LookupAccess(copy.index, copy.generation), 1u);  // the old value matches nothing
}

TEST_F(Access, DeallocatingNullOnlyClearsTheVariable) {
    AccessValue v{0, 5};
    KP_DeallocateAccess(&v);
    EXPECT_EQ(v.index, 0u);
    EXPECT_EQ(v.generation, 0u);
    EXPECT_EQ(KP_AccessFreeHead(), 1u);
}

TEST_F(Access, DeallocatingAReleasedValueRetiresTheSlot) {
    AccessValue v = KP_NewAccessObject(4);
    AccessValue copy = v;
    KP_ReleaseAccessStorage(&v);
    KP_DeallocateAccess(&v);
    EXPECT_EQ(Slot(copy.index).generation, kRetiredGeneration);
    EXPECT_EQ(KP_LookupAccess(copy.index, copy.generation), 1u);  // no longer the empty object
    EXPECT_NE(KP_NewAccessObject(4).index, copy.index);
}

TEST_F(Access, GenerationAtTheLimitLeavesCirculation) {
    AccessValue v = KP_NewAccessObject(4);
    // Bring the slot to the last generation an allocation can give.
    const_cast<AccessSlot&>(Slot(v.index)).generation = kRetiredGeneration - 1;
    v.generation = kRetiredGeneration - 1;
    uint32_t head = KP_AccessFreeHead();
    KP_DeallocateAccess(&v);
    EXPECT_EQ(Slot(1).generation, kRetiredGeneration);
    EXPECT_EQ(KP_AccessFreeHead(), head);
}

TEST_F(Access, TableGrowsByAHundredWhenNoSlotIsFree) {
    std::vector<AccessValue> values;
    for (int i = 0; i < 999; ++i) values.push_back(KP_NewAccessObject(4));
    EXPECT_EQ(KP_AccessFreeHead(), 0u);
    AccessValue more = KP_NewAccessObject(4);
    EXPECT_EQ(KP_AccessSlotCount(), 1100u);
    EXPECT_EQ(more.index, 1000u);
    // Earlier values still designate their objects in the moved table.
    EXPECT_NE(KP_LookupAccess(values[5].index, values[5].generation), 1u);
    EXPECT_EQ(KP_FreeAccessTable(), 1000u);
    KP_InitAccessTable();
}

TEST_F(Access, OutOfMemoryIsAnErrorStopNotAnExit) {
    // The allocation once showed a message box and ended the program.
    rtt::TrapRecorder rec;
    uint32_t storage = 7;
    EXPECT_EQ(TrapOf([&] { KP_AllocateAccess(0xFFFFFF00u, &storage); }), 34u);
    EXPECT_EQ(TrapOf([&] { KP_NewAccessObject(0xF0000000u); }), 34u);
    ASSERT_EQ(rec.errors.size(), 2u);
    EXPECT_NE(rec.errors[0].Text().find("OUT OF MEMORY"), std::string::npos);
    EXPECT_EQ(storage, 7u);
    EXPECT_EQ(KP_AccessFreeHead(), 1u);  // no slot was taken
}

TEST_F(Access, ReleaseOfAStaleValueIsRefused) {
    AccessValue v = KP_NewAccessObject(4);
    AccessValue stale{v.index, v.generation + 1};
    EXPECT_EQ(TrapOf([&] { KP_ReleaseAccessStorage(&stale); }), 28u);
    EXPECT_NE(Slot(v.index).storage, 0u);
    AccessValue null{};
    KP_ReleaseAccessStorage(&null);  // nothing to do
}
