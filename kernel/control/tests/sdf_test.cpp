// What back-annotation writes into a generic (selection, absolute and
// increment, the spreading of one, two or three values, values a file does
// not give) and the negative-constraint correction of one instance.
#include <gtest/gtest.h>

#include <vector>

#include <fmt/format.h>

#include "negative.h"
#include "sdf.h"

namespace {

// Checks the two steps that settle timing generics, using plain memory in place of a design. The
// parameterised half packs 64-bit values into word pairs, applies triples to them through a
// descriptor and compares both the words and the returned flag. The fixture half fills a map of
// named generics, runs the correction over the whole map once and reads the results back from the
// same storage. N marks a value left out, which leaves its element untouched.
constexpr int32_t N = SDF_NONE;

struct TripleCase {
    const char* what;
    std::vector<SDF_Triple> triples;
    bool absolute;
    // Index into each triple: with {1, 2, 3}, 0 writes 1 and 2 writes 3. An N at that index is not
    // replaced by a neighbour, so {N, 5, N} at 2 writes nothing.
    int position;
    std::vector<int64_t> before, after;
    // Expected return value. It follows the sign of the chosen triple value, not of the result:
    // adding -5 to 100 leaves 95 and still gives true.
    bool negative;
};

class Triples : public ::testing::TestWithParam<TripleCase> {};

TEST_P(Triples, WriteTheSelectedValues) {
    const TripleCase& c = GetParam();
    std::vector<uint32_t> words(2 * c.before.size());
    // Each value fills two 32-bit words, so element i starts at word 2 * i, while the count passed
    // on is in values, not words.
    for (size_t i = 0; i < c.before.size(); ++i) std::memcpy(&words[2 * i], &c.before[i], 8);
    SDF_GenericDescriptor d{};
    d.triples = c.triples.data();
    d.tripleCount = uint16_t(c.triples.size());
    d.absolute = c.absolute ? 1 : 0;
    EXPECT_EQ(kpc::ApplySdfTriples(words.data(), int64_t(c.before.size()), d, c.position), c.negative);
    std::vector<int64_t> after(c.before.size());
    for (size_t i = 0; i < after.size(); ++i) std::memcpy(&after[i], &words[2 * i], 8);
    EXPECT_EQ(after, c.after);
}

// Two values over six elements act as rise and fall in the order 01, 10, 0Z, Z1, 1Z, Z0; a third
// serves the two changes to Z. The names become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sdf, Triples,
    ::testing::Values(
        // Selection 0 (max) takes the third value, 2 (min) the first.
        TripleCase{"max", {{{1, 2, 3}}, {{4, 5, 6}}}, true, 2, {0, 0}, {3, 6}, false},
        TripleCase{"min", {{{1, 2, 3}}, {{4, 5, 6}}}, true, 0, {0, 0}, {1, 4}, false},
        TripleCase{"one_for_both", {{{7, 8, 9}}}, true, 1, {0, 0}, {8, 8}, false},
        TripleCase{"two_over_six", {{{1, 1, 1}}, {{2, 2, 2}}}, true, 1, {9, 9, 9, 9, 9, 9}, {1, 2, 1, 1, 2, 2}, false},
        TripleCase{"three_over_six", {{{1, 1, 1}}, {{2, 2, 2}}, {{3, 3, 3}}}, true, 1, {0, 0, 0, 0, 0, 0},
             {1, 2, 3, 1, 3, 2}, false},
        TripleCase{"six", {{{1, 1, 1}}, {{2, 2, 2}}, {{3, 3, 3}}, {{4, 4, 4}}, {{5, 5, 5}}, {{6, 6, 6}}}, true, 1,
             {0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6}, false},
        TripleCase{"no_value_keeps", {{{N, N, N}}, {{N, 5, N}}}, true, 2, {10, 20}, {10, 20}, false},
        TripleCase{"increment", {{{1, 2, 3}}, {{-4, -5, -6}}}, false, 1, {100, 100}, {102, 95}, true},
        TripleCase{"increment_both", {{{1, 2, 3}}}, false, 1, {100, 200}, {102, 202}, false},
        TripleCase{"negative_absolute", {{{-2, -2, -2}}}, true, 1, {5}, {-2}, true},
        TripleCase{"more_values_than_elements", {{{1, 1, 1}}, {{2, 2, 2}}}, true, 1, {0}, {1}, false},
        TripleCase{"scalar", {{{4, 5, 6}}}, true, 1, {0}, {5}, false}),
    [](const auto& c) { return std::string(c.param.what); });

// One instance's generics, each with its own storage.
class Constraints : public ::testing::Test {
protected:
    // The map's entries point into these inner buffers, so an inner vector must not be resized
    // after Add.
    std::vector<std::vector<uint32_t>> storage;
    kpc::TimingGenerics m;

    void Add(const std::string& name, std::vector<int64_t> values) {
        storage.emplace_back(2 * values.size());
        for (size_t i = 0; i < values.size(); ++i) std::memcpy(&storage.back()[2 * i], &values[i], 8);
        m[name] = kpc::TimingGeneric{name, storage.back().data(), int64_t(values.size()), false};
    }
    std::vector<int64_t> Of(const std::string& name) {
        std::vector<int64_t> v;
        for (int64_t i = 0; i < m.at(name).count; ++i) v.push_back(m.at(name).Get(i));
        return v;
    }
    void SetUp() override { storage.reserve(64); }
};

constexpr int64_t ns = 1000;

TEST_F(Constraints, ClockDelayAbsorbsANegativeSetup) {
    Add("tsetup_d_clk", {-2 * ns});
    Add("ticd_clk", {0});
    ASSERT_EQ(kpc::CorrectInstanceConstraints(m), 1);
    EXPECT_EQ(Of("ticd_clk"), std::vector<int64_t>{2 * ns});
    EXPECT_EQ(Of("tsetup_d_clk"), std::vector<int64_t>{0});
}

// The clock's delay has to be settled first: it lowers the hold from -1 to -3 ns, so the signal
// needs 3 ns rather than 1.
TEST_F(Constraints, SignalDelayAbsorbsANegativeHold) {
    Add("thold_d_clk", {-1 * ns});
    Add("ticd_clk", {0});
    Add("tsetup_d_clk", {-2 * ns});  // gives ticd_clk = 2 ns
    Add("tisd_d_clk", {0});
    ASSERT_EQ(kpc::CorrectInstanceConstraints(m), 1);
    EXPECT_EQ(Of("ticd_clk"), std::vector<int64_t>{2 * ns});
    EXPECT_EQ(Of("tisd_d_clk"), std::vector<int64_t>{3 * ns});
    // -1 - 2 (the clock's delay) + 3 (the signal's).
    EXPECT_EQ(Of("thold_d_clk"), std::vector<int64_t>{0});
}

// Each element is reduced on its own: 5 - 3 = 2, while 2 - 3 stops at 0.
TEST_F(Constraints, PropagationDelaysShrinkButNotBelowZero) {
    Add("tpd_d_q", {5 * ns, 2 * ns});
    Add("tisd_d_clk", {3 * ns});
    Add("thold_d_clk", {-3 * ns});
    ASSERT_EQ(kpc::CorrectInstanceConstraints(m), 1);
    EXPECT_EQ(Of("tisd_d_clk"), std::vector<int64_t>{3 * ns});
    EXPECT_EQ(Of("tpd_d_q"), (std::vector<int64_t>{2 * ns, 0}));
}

TEST_F(Constraints, BiasedDelayNeedsItsPartners) {
    Add("tbpd_d_q_clk", {0});
    Add("tisd_d_clk", {1 * ns});
    EXPECT_EQ(kpc::CorrectInstanceConstraints(m), 0) << "no tpd_d_q_clk";
    // Drops only the entries; the old buffers stay in storage.
    m.clear();
    Add("tbpd_d_q_clk", {0});
    Add("tpd_d_q_clk", {1 * ns});
    Add("tisd_d_clk", {4 * ns});
    Add("thold_d_clk", {-4 * ns});
    ASSERT_EQ(kpc::CorrectInstanceConstraints(m), 1);
    // Computed from the partner tpd_ as 1 - 4 = -3, with no floor at zero.
    EXPECT_EQ(Of("tbpd_d_q_clk"), std::vector<int64_t>{-3 * ns});
    EXPECT_EQ(Of("tpd_d_q_clk"), std::vector<int64_t>{1 * ns}) << "a tpd_ paired with a tbpd_ is fixed";
}

// ticd_clk also serves clk2, and the most negative element decides: -3 gives 3 ns, so the setups
// become 2 and 0. The hold drops to 2 - 3 = -1 and stays there, with no tisd_ generic present, yet
// the call still returns 1.
TEST_F(Constraints, ClockPrefixMatchesLongerNames) {
    Add("ticd_clk", {0});
    Add("tsetup_d_clk2", {-1 * ns, -3 * ns});
    Add("thold_d_clk2", {2 * ns});
    ASSERT_EQ(kpc::CorrectInstanceConstraints(m), 1);
    EXPECT_EQ(Of("ticd_clk"), std::vector<int64_t>{3 * ns});
    EXPECT_EQ(Of("tsetup_d_clk2"), (std::vector<int64_t>{2 * ns, 0}));
    EXPECT_EQ(Of("thold_d_clk2"), std::vector<int64_t>{-1 * ns});
}

}  // namespace
