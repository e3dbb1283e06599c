// The object queries over an elaborated design: which instance a table
// index belongs to (the floor of the four instance maps), names, paths,
// process numbers and common components.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "queries.h"
#include "simprep2/queries.h"
#include "simprep2/simprep2.h"

namespace {

std::string HierarchyOf(void* handle) {
    if (!handle) return "null";
    const char* h = ELB_GetHierarchy(handle);
    return h ? h : "?";
}

// The small design with a variable of process inv and a second block with a
// process of its own.  Tables, by hand:
//   signals    shared 0 (package pk), clk 1, q 2, n 3 (top), inner 4 (blk)
//   variables  zeros 0, p 1 (pk), v 2 (top); blk and blk2 have none: 3
//   processes  gen 0, inv 1 (top), copy 2 (blk), p2 3 (blk2)
//   files      none: every instance has base 0
class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        const auto data = testsupport::SourcePath("simprep2/tests/data/design");
        std::string top = testsupport::ReadFile(data / "top.elb");
        auto replace = [&](const std::string& from, const std::string& to) {
            size_t at = top.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            top.replace(at, from.size(), to);
        };
        replace("(_process\n\t\t\t(gen",
                "(_variable (_internal v ~std_logic 0 12 (_process 1)))\n\t\t(_process\n\t\t\t(gen");
        replace("\t(_model work top 3 -1)",
                "\t(_block blk2 0 30\n\t\t(_object\n\t\t\t(_process\n\t\t\t\t(p2 (_architecture 3 0 31 (_process "
                "(_sensitivity (n)))))\n\t\t\t)\n\t\t)\n\t)\n\t(_model work top 4 -1)");
        e2test::LibraryBuilder lib(dir / "work", "work");
        lib.Unit("pk", testsupport::ReadFile(data / "pk.elb"));
        lib.Unit("top", top,
                 {e2test::BuiltinBlock(5, 10), e2test::BuiltinBlock(6, 11), e2test::BuiltinBlock(7, 22),
                  e2test::BuiltinBlock(8, 31)});
        std::string error;
        ASSERT_TRUE(e.Load(lib.Finish(), "work", "top", &error)) << error;
        ASSERT_EQ(e.Run(), 1) << e.Journal();
    }
    testsupport::ScratchDir dir;
    e2test::Elaboration e;
};

TEST_F(Queries, HandlesNamesAndPaths) {
    struct Case {
        int index, kind;
        const char* instance;  // the handle's hierarchy, "null" for none
        const char* ident;
        const char* path;
    };
    const Case cases[] = {
        // A package signal has no instance: its name and path come from the
        // reader's package lookup.
        {0, 61, "null", "shared", ":work:pk"},
        {1, 61, ":top", "clk", ":top"},
        {3, 61, ":top", "n", ":top"},
        {4, 61, ":top:blk", "inner", ":top:blk"},
        // Package constants: named through the reader, no path.
        {0, 79, "null", "zeros", ""},
        {1, 79, "null", "p", ""},
        {2, 79, ":top", "v", ":top"},
        // blk and blk2 both begin at variable 3: the last recorded owns it.
        {3, 79, ":top:blk2", "", ":top:blk2"},
        {0, 49, ":top", "gen", ":top"},
        {1, 49, ":top", "inv", ":top"},
        {2, 49, ":top:blk", "copy", ":top:blk"},
        {3, 49, ":top:blk2", "p2", ":top:blk2"},
        {0, 20, ":top:blk2", "", ":top:blk2"},
        // Another kind has no map: the reader is asked for an object of
        // that kind by its index (constant 1 is pk's p).
        {1, 12, "null", "p", ""},
        {-1, 61, "null", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " kind " << c.kind);
        void* h = E2_GetHandle(c.index, c.kind);
        EXPECT_EQ(HierarchyOf(h), c.instance);
        EXPECT_STREQ(E2_GetIdent(c.index, c.kind), c.ident);
        EXPECT_STREQ(E2_GetPath(c.index, c.kind), c.path);
        const char *ident = nullptr, *hierarchy = nullptr;
        EXPECT_EQ(E2_GetInfo(c.index, c.kind, &ident, &hierarchy), h);
        EXPECT_STREQ(ident, c.ident);
        EXPECT_EQ(hierarchy ? std::string(hierarchy) : std::string("null"), c.instance);
    }
}

TEST_F(Queries, Processes) {
    EXPECT_STREQ(E2_GetProcessPath(0), ":top");
    EXPECT_STREQ(E2_GetProcessPath(2), ":top:blk");
    EXPECT_STREQ(E2_GetProcessPath(3), ":top:blk2");
    EXPECT_EQ(E2_GetProcessPath(-5), nullptr);  // the reader's answer for no handle
    // The variable v belongs to process 1 of its unit.
    EXPECT_EQ(E2_GetProcessID(2, 79), 1);
    EXPECT_EQ(E2_GetProcessID(0, 49), -1);
    // a before the next instance's first process; a block inside b's
    // instance; b in the last instance; a sibling block.
    EXPECT_TRUE(E2_IsCommonComponentForProcess(1, 0));
    EXPECT_TRUE(E2_IsCommonComponentForProcess(2, 0));
    EXPECT_TRUE(E2_IsCommonComponentForProcess(0, 3));
    EXPECT_FALSE(E2_IsCommonComponentForProcess(3, 2));
}

// The signal spans: each instance with signals by its first signal object,
// in index order, with its region as E2_GetPath gives it; every object of a
// span (up to the next one's first, the last to the end of the table) has
// that path, and the span's names read together are the objects' own.
// The spans asked one at a time are the same, none past the last.
TEST_F(Queries, SignalSpans) {
    std::vector<uint32_t> first{99};
    std::vector<const char*> regions{"stale"};
    E2_GetSignalSpans(first, regions);
    ASSERT_EQ(first.size(), regions.size());
    std::vector<std::string> seen;
    for (size_t k = 0; k < first.size(); ++k) seen.push_back(std::to_string(first[k]) + " " + regions[k]);
    const std::vector<std::string> expected{"1 :top", "4 :top:blk"};
    ASSERT_GE(seen.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 2), expected);
    ASSERT_EQ(E2_GetSignalSpanCount(), first.size());
    for (size_t k = 0; k <= first.size(); ++k) {
        uint32_t one = 99;
        const char* region = "stale";
        ASSERT_EQ(E2_GetSignalSpan(k, one, region), k < first.size()) << k;
        if (k == first.size()) break;
        EXPECT_EQ(one, first[k]) << k;
        EXPECT_STREQ(region, regions[k]) << k;
    }
    constexpr uint32_t kSignals = 5;
    for (size_t k = 0; k < first.size(); ++k) {
        if (k > 0) {
            EXPECT_LT(first[k - 1], first[k]) << k;
        }
        const uint32_t end = k + 1 < first.size() ? first[k + 1] : kSignals;
        std::vector<const char*> names;
        if (first[k] >= kSignals) continue;  // an instance without signals at the table's end
        ASSERT_TRUE(E2_GetSignalNames(int(first[k]), int(end - first[k]), names)) << k;
        ASSERT_EQ(names.size(), end - first[k]) << k;
        for (uint32_t i = first[k]; i < end; ++i) {
            SCOPED_TRACE(testing::Message() << "signal " << i);
            EXPECT_STREQ(E2_GetPath(int(i), 61), regions[k]);
            EXPECT_STREQ(names[i - first[k]], E2_GetIdent(int(i), 61));
        }
    }
    // Emptied with the model.
    E2_Clear();
    E2_GetSignalSpans(first, regions);
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(regions.empty());
    EXPECT_EQ(E2_GetSignalSpanCount(), 0u);
    uint32_t one = 0;
    const char* region = nullptr;
    EXPECT_FALSE(E2_GetSignalSpan(0, one, region));
}

// The maps name their handles by the reader's list of recorded handles; a
// handle the reader did not record (or not in that order) makes them keep
// their own list, those recorded before it included.
TEST_F(Queries, MapsKeepTheirOwnHandlesWhenTheReaderDoesNot) {
    const uint32_t n = ELB_GetRecordedHandleCount();
    ASSERT_GT(n, 0u);
    ELB_Handle last = ELB_GetRecordedHandle(n - 1);
    int fake[2] = {};
    struct Case {
        ELB_Handle first, second;  // recorded in this order
    };
    for (const Case& c : {Case{last, &fake[0]}, Case{&fake[0], &fake[1]}, Case{&fake[1], last}}) {
        e2::InstanceMapSet m;
        const int32_t w1[6] = {0, 10, 20, 0, 0, 0}, w2[6] = {5, 15, 25, 0, 0, 1};
        m.Record(c.first, w1);
        m.Record(c.second, w2);
        struct Query {
            int32_t kind, index;
            ELB_Handle handle;
            int32_t base;
        };
        for (const Query& q : {Query{79, 4, c.first, 0}, Query{79, 5, c.second, 5}, Query{61, 14, c.first, 10},
                               Query{61, 99, c.second, 15}, Query{49, 20, c.first, 20}, Query{49, 26, c.second, 25}}) {
            int32_t base = -1;
            ELB_Handle h = nullptr;
            ASSERT_TRUE(m.Floor(q.kind, q.index, &base, &h)) << q.kind << " " << q.index;
            EXPECT_EQ(h, q.handle) << q.kind << " " << q.index;
            EXPECT_EQ(base, q.base) << q.kind << " " << q.index;
        }
        EXPECT_FALSE(m.Floor(49, 19, nullptr, nullptr));
        // Cleared, they start again from the reader's list.
        m.Clear();
        m.Record(last, w1);
        ELB_Handle h = nullptr;
        ASSERT_TRUE(m.Floor(61, 12, nullptr, &h));
        EXPECT_EQ(h, last);
    }
}

// A map's entries read back as they were put, whether the instance numbers
// follow the places (kept as a first number) or not (kept one by one from
// the first that does not): appended, the last one's number set again, a key
// put before others, a key put again.
TEST(InstanceMap, EntriesReadBackAsPut) {
    using Map = e2::InstanceMapSet::Map;
    auto expect = [](const Map& m, const std::vector<std::pair<int32_t, uint32_t>>& want) {
        ASSERT_EQ(m.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(m.Key(k), want[k].first) << k;
            EXPECT_EQ(m.Number(k), want[k].second) << k;
            EXPECT_EQ(m[k].first, want[k].first) << k;
            EXPECT_EQ(m[k].handle, want[k].second) << k;
        }
    };
    Map m;
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.UpperBound(0), 0u);
    m.Reserve(8);
    m.Append(0, 0);
    m.SetLastNumber(1);  // one entry: its number is the first
    m.Append(3, 2);
    m.Append(7, 3);
    expect(m, {{0, 1}, {3, 2}, {7, 3}});
    m.SetLastNumber(4);  // no longer its place plus the first: kept one by one
    m.Append(9, 5);
    expect(m, {{0, 1}, {3, 2}, {7, 4}, {9, 5}});
    m.Put(5, 6);  // before 7
    m.Put(3, 8);  // a key put again
    m.Put(20, 9);  // at the end
    expect(m, {{0, 1}, {3, 8}, {5, 6}, {7, 4}, {9, 5}, {20, 9}});
    EXPECT_EQ(m.UpperBound(-1), 0u);
    EXPECT_EQ(m.UpperBound(0), 1u);
    EXPECT_EQ(m.UpperBound(6), 3u);
    EXPECT_EQ(m.UpperBound(20), 6u);
    Map n;
    n.Append(2, 10);
    n.Append(4, 11);
    n.Append(6, 13);  // breaks the rule at the end
    n.Append(8, 14);
    expect(n, {{2, 10}, {4, 11}, {6, 13}, {8, 14}});
    Map o;
    o.Append(1, 3);
    o.Append(5, 4);
    o.Put(0, 7);  // before all
    expect(o, {{0, 7}, {1, 3}, {5, 4}});
    o = Map();
    o.Append(4, 9);
    o.Append(6, 10);
    expect(o, {{4, 9}, {6, 10}});
}

// A type's names by its index: a copy shares its base's entry (also after the
// base's index is set again), indexes between those made have none, and a
// store cleared has none at all.
TEST(TypeNameStore, CopiesShareTheirBasesNames) {
    e2::TypeNameStore store;
    store.Reserve(4);
    ER_EnumLiteral lits[2] = {};
    lits[0].name = "'0'";
    lits[1].name = "high";
    ER_LiteralList list{2, 0, lits};
    ER_Type bit{};
    bit.name = "bit";
    bit.literals = &list;
    ER_Type word{};
    word.name = "word";
    store.Set(0, bit);
    store.Copy(1, 0);
    store.Copy(6, 0);  // beyond the end: 2 to 5 have none
    store.Set(3, word);
    store.Copy(7, 3);
    store.Copy(8, 40);  // a copy of an index without names has none
    ASSERT_NE(store.Find(0), nullptr);
    EXPECT_EQ(store.Find(0)->name, "bit");
    ASSERT_EQ(store.Find(0)->literals.size(), 2u);
    EXPECT_EQ(store.Find(0)->literals[1], "high");
    EXPECT_EQ(store.Find(1), store.Find(0));
    EXPECT_EQ(store.Find(6), store.Find(0));
    for (uint32_t i : {2u, 4u, 5u, 8u, 9u, 1000u}) EXPECT_EQ(store.Find(i), nullptr) << i;
    ASSERT_NE(store.Find(3), nullptr);
    EXPECT_EQ(store.Find(3)->name, "word");
    EXPECT_EQ(store.Find(7), store.Find(3));
    // Set again, an index has the new names; its copies keep the old ones.
    store.Set(0, word);
    EXPECT_EQ(store.Find(0)->name, "word");
    EXPECT_EQ(store.Find(1)->name, "bit");
    EXPECT_EQ(store.Find(6)->literals[0], "'0'");
    store.Clear();
    for (uint32_t i : {0u, 1u, 3u, 7u}) EXPECT_EQ(store.Find(i), nullptr) << i;
    store.Set(2, bit);
    EXPECT_EQ(store.Find(2)->name, "bit");
    EXPECT_EQ(store.Find(0), nullptr);
}

// The maps are emptied with the model.
TEST_F(Queries, ClearedWithTheModel) {
    ASSERT_NE(E2_GetHandle(1, 61), nullptr);
    E2_Clear();
    EXPECT_EQ(E2_GetHandle(1, 61), nullptr);
    EXPECT_EQ(E2_GetHandle(0, 49), nullptr);
    EXPECT_TRUE(E2_IsCommonComponentForProcess(3, 2));
}

}  // namespace
