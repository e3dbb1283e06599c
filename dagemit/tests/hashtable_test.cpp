// The name-keyed table: sizes, growth, probing and the per-bucket distance.
#include <gtest/gtest.h>

#include <string>

#include "dagemit/hashtable.h"

namespace {

using Table = dagemit::NameTable<int>;

// A requested size of 10 becomes 8 buckets, and 50 percent of 8 gives the threshold of 4.
TEST(HashTable, SizeIsThePowerOfTwoBelowAndGrowsAtTheThreshold) {
    Table t("t", false, 10, 50);
    EXPECT_EQ(t.BucketCount(), 8u);
    EXPECT_EQ(t.Threshold(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Insert("k" + std::to_string(i), i), 1);
    EXPECT_EQ(t.BucketCount(), 8u);
    // Four entries only reach the threshold; the fifth passes it and doubles the table to 16
    // buckets.
    EXPECT_EQ(t.Insert("k4", 4), 1);
    EXPECT_EQ(t.BucketCount(), 16u);
    EXPECT_EQ(t.Count(), 5u);
    for (int i = 0; i < 5; ++i) {
        int* v = t.Find("k" + std::to_string(i));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, i);
    }
    Table one("one", false, 0, 50);
    EXPECT_EQ(one.BucketCount(), 1u);
}

TEST(HashTable, APresentKeyKeepsItsFirstValue) {
    Table t("t", false, 16, 50);
    EXPECT_EQ(t.Insert("a", 1), 1);
    EXPECT_EQ(t.Insert("a", 2), 0);
    EXPECT_EQ(*t.Find("a"), 1);
    EXPECT_EQ(t.Count(), 1u);
}

TEST(HashTable, KeysOfOneHomeLandAtHThenHPlusOneThenHMinusOne) {
    // At 100 percent three entries cannot make the table grow, so the home bucket computed below
    // stays valid.
    Table t("t", false, 16, 100);
    // Three keys with the same home bucket.
    std::vector<std::string> same;
    const uint32_t home = t.HomeOf("x0");
    for (int i = 0; same.size() < 3; ++i) {
        std::string k = "x" + std::to_string(i);
        if (t.HomeOf(k) == home) same.push_back(k);
    }
    for (const auto& k : same) ASSERT_EQ(t.Insert(k, 0), 1);
    EXPECT_EQ(t.BucketOf(same[0]), int(home));
    // The mask wraps round the 16 buckets: after home 15 comes 0, and before home 0 comes 15.
    EXPECT_EQ(t.BucketOf(same[1]), int((home + 1) & 15));
    EXPECT_EQ(t.BucketOf(same[2]), int((home - 1) & 15));
    EXPECT_EQ(t.DistanceAt(home), 1u);
    for (const auto& k : same) EXPECT_TRUE(t.Contains(k));
    // Removing the middle key leaves the others reachable.
    EXPECT_EQ(t.Remove(same[1]), 1);
    EXPECT_EQ(t.Remove(same[1]), 0);
    EXPECT_FALSE(t.Contains(same[1]));
    // This key was placed after the removed one, so its lookup must not end at the bucket that is
    // now free.
    EXPECT_TRUE(t.Contains(same[2]));
    t.Clear();
    EXPECT_EQ(t.Count(), 0u);
    EXPECT_FALSE(t.Contains(same[0]));
}

TEST(HashTable, ObjectKeysAndOwnedValues) {
    // Static because a member function of a local class cannot use an automatic variable of the
    // enclosing function.
    static int deleted = 0;
    struct Counted {
        ~Counted() { ++deleted; }
    };
    {
        dagemit::NameTable<Counted*, int*> t("objects", true, 4, 50);
        int a = 0, b = 0;
        t.Insert(&a, new Counted);
        t.Insert(&b, new Counted);
        EXPECT_TRUE(t.Contains(&a));
        EXPECT_EQ(t.Remove(&a), 1);
        EXPECT_EQ(deleted, 1);
    }
    // Remove deleted one value; the table's destructor deletes the one still in it.
    EXPECT_EQ(deleted, 2);
}

}  // namespace
