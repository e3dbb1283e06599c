// Signal lookup by path, with every object's path read one by one, with
// the regions' spans an elaboration gives, and with the spans' names' texts
// given together too: the same object every way, whether a lookup reads
// the spans and names one by one (the first few) or by their tables (the
// lookups after).
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "fixture.h"
#include "lookup.h"

namespace kpc::testing {
namespace {

// How the elaboration tells the lookup its objects.
enum class Told { ObjectByObject, BySpans, BySpansWithNameTexts };

class SignalLookup : public ControlTest, public ::testing::WithParamInterface<Told> {};

TEST_P(SignalLookup, FindsTheFirstObjectOfAPathWhateverItsCaseAndLeadingSeparators) {
    const uint32_t sl = design.StdLogic();
    const uint32_t ready = design.Signal("pk/ready", sl);
    // With spans, the counter's objects and pk/ready are asked one by one.
    if (GetParam() != Told::ObjectByObject) design.SignalSpansFrom(ready + 1);
    design.GiveSignalNameTexts(GetParam() == Told::BySpansWithNameTexts);
    const uint32_t a = design.Signal("top/u1/a", sl), b = design.Signal("top/u1/b", sl);
    // More than a small span: looked up by its names' table; a name written
    // again later in the span, in other case, still finds the first object.
    std::vector<uint32_t> wide;
    for (int k = 0; k < 40; ++k) wide.push_back(design.Signal("top/wide/n" + std::to_string(k), sl));
    const uint32_t wideTwins[] = {design.Signal("top/wide/N7", sl), design.Signal("top/wide/N35", sl)};
    const uint32_t c = design.Signal("top/u1/c", sl);  // a second span of top/u1
    // The path of `a` again, in a region written otherwise: a span of the
    // same region, after a's.
    const uint32_t twin = design.Signal("top/U1/A", sl);
    const uint32_t inner = design.Signal("top/u1/inner/a", sl);
    const uint32_t late = design.Signal("top/wide/n0x", sl);  // top/wide once more, after the others
    auto sim = Make(true);

    const struct {
        const char* path;
        int64_t want;
    } cases[] = {
        {"top/clk", g_counter.clk},  {"top/ODD", g_counter.odd}, {"pk/ready", ready},  {"/pk/READY", ready},
        {"top/u1/a", a},             {"TOP/U1/A", a},            {"/top/u1/a", a},     {"top/u1/b", b},
        {"top/u1/c", c},             {"top/wide/n0", wide[0]},   {"top/wide/N39", wide[39]},
        {"top/wide/n7", wide[7]},    {"top/wide/n35", wide[35]},
        {"top/wide/n0x", late},      {"top/u1/inner/a", inner},  {"top/wide/n40", -1}, {"top/u1/inner", -1},
        {"top/u1", -1},              {"top/u2/a", -1},           {"u1/a", -1},         {"top/u1/d", -1},
        {"ready", -1},               {"top/pk/ready", -1},
    };
    // Twice, the second time backwards: more regions and more lookups of
    // the wide span than are read one by one before their tables are made.
    for (const auto& k : cases) EXPECT_EQ(KP_FindSignalIndex(k.path), k.want) << k.path;
    for (size_t k = std::size(cases); k-- > 0;)
        EXPECT_EQ(KP_FindSignalIndex(cases[k].path), cases[k].want) << cases[k].path << " (again)";
    EXPECT_GT(twin, a);
    for (uint32_t t : wideTwins) EXPECT_GT(t, wide.back());
}

INSTANTIATE_TEST_SUITE_P(ObjectByObjectAndBySpans, SignalLookup,
                         ::testing::Values(Told::ObjectByObject, Told::BySpans, Told::BySpansWithNameTexts));

}  // namespace
}  // namespace kpc::testing
