// Signal lookup by path, with every object's path read one by one, with
// the regions' spans an elaboration gives, and with the spans' names' texts
// given together too: the same object every way, whether a lookup reads
// the spans and names one by one (the first few) or by their tables (the
// lookups after).
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <iterator>
#include <map>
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
    // A span wider than the blocks its names' texts are read in (a netlist's
    // top holding every net): names at the blocks' edges and in the last,
    // part-filled block.
    std::vector<uint32_t> top;
    for (int k = 0; k < 600; ++k) top.push_back(design.Signal("top/big/s" + std::to_string(k), sl));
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
        {"top/big/s0", top[0]},      {"top/big/s255", top[255]}, {"top/big/S256", top[256]},
        {"top/big/s511", top[511]},  {"top/big/s512", top[512]}, {"top/big/s599", top[599]},
        {"/TOP/big/s300", top[300]}, {"top/big/s600", -1},       {"top/big/s", -1},
    };
    // Twice, the second time backwards: more regions and more lookups of
    // the wide span than are read one by one before their tables are made.
    for (const auto& k : cases) EXPECT_EQ(KP_FindSignalIndex(k.path), k.want) << k.path;
    for (size_t k = std::size(cases); k-- > 0;)
        EXPECT_EQ(KP_FindSignalIndex(cases[k].path), cases[k].want) << cases[k].path << " (again)";
    EXPECT_GT(twin, a);
    for (uint32_t t : wideTwins) EXPECT_GT(t, wide.back());
}

// Every signal's path at once, each with whether a lookup of it answers the
// object itself, whole: the lookup agrees for each object said to; paths it
// cannot tell apart (the same but for case, in regions written in other
// case) or reads otherwise (a selector in the name) are not said to.
TEST_P(SignalLookup, EveryPathSaysWhichOnesALookupAnswersWhole) {
    const uint32_t sl = design.StdLogic();
    const uint32_t ready = design.Signal("pk/ready", sl);
    if (GetParam() != Told::ObjectByObject) design.SignalSpansFrom(ready + 1);
    design.GiveSignalNameTexts(GetParam() == Told::BySpansWithNameTexts);
    const uint32_t a = design.Signal("top/u1/a", sl);
    const uint32_t bus = design.Signal("top/u1/bus", design.Array("bus", sl, {{3, 0, false}}));
    // Selector characters inside an extended name, and in a region's
    // extended name before a plain one.
    const uint32_t extended = design.Signal("top/u2/\\a.b(1)\\", sl);
    const uint32_t behind = design.Signal("top/\\g(0)\\/c", sl);
    const uint32_t dotted = design.Signal("top/u2/n.x", sl);  // read as n and a field
    const uint32_t twins[] = {design.Signal("top/u3/Ab", sl), design.Signal("top/U3/aB", sl)};
    // A span of no region (its text the separator alone) between spans of
    // several levels, each region's separators all rewritten.
    const uint32_t deep = design.Signal("top/u4/v/w/x", sl);
    const uint32_t lone = design.Signal("lone", sl);
    const uint32_t deeper = design.Signal("top/u4/v/w/y/z", sl);
    // Names with a backslash before their end: the selectors are read from
    // the last backslash on, whatever the region.  A region holding a
    // selector's start makes its plain names read with selectors.
    const uint32_t afterBackslash = design.Signal("top/u5/\\p.q\\r", sl);
    const uint32_t selectorAfterBackslash = design.Signal("top/u5/\\p\\.r", sl);
    const uint32_t inOpened = design.Signal("top/w.x/n", sl);
    const uint32_t backslashInOpened = design.Signal("top/w.x/\\k\\m", sl);
    // Names ending with a backslash, read back from the one that opens
    // them: at the name's start (whole after the region), inside the name
    // (no split there: whole only as the whole path), or not found in the
    // name past doubled ones (the scan goes on into the region, or ends).
    const uint32_t opensAtStart = design.Signal("top/u6/\\q\\", sl);
    const uint32_t opensInside = design.Signal("top/u6/x\\y\\", sl);
    const uint32_t opensInsideAlone = design.Signal("x\\y\\", sl);
    const uint32_t doubledAtStart = design.Signal("top/u6/\\\\z\\", sl);
    const uint32_t doubledAtStartAlone = design.Signal("\\\\w\\", sl);
    auto sim = Make(true);

    SignalPaths paths;
    KP_EverySignalPath(paths);
    ASSERT_EQ(paths.own.size(), SignalObjectCount());
    for (uint32_t i = 0; i < paths.own.size(); ++i) {
        EXPECT_EQ(paths.Path(i), KP_SignalPath(i));
        if (!paths.own[i]) continue;
        ASSERT_TRUE(KP_LookupSignal(paths.Path(i))) << paths.Path(i);
        const LastLookup& found = KP_GetLastLookup();
        EXPECT_EQ(found.object, int32_t(i)) << paths.Path(i);
        EXPECT_EQ(found.firstScalar, SignalObjectFirstScalar(i)) << paths.Path(i);
        EXPECT_EQ(found.type.ScalarCount(), SignalObjectType(i).ScalarCount()) << paths.Path(i);
    }
    EXPECT_EQ(paths.Path(deep), "top/u4/v/w/x");
    EXPECT_EQ(paths.Path(deeper), "top/u4/v/w/y/z");
    EXPECT_EQ(paths.Path(lone), "lone");
    EXPECT_EQ(paths.Path(afterBackslash), "top/u5/\\p.q\\r");
    EXPECT_EQ(paths.Path(doubledAtStart), "top/u6/\\\\z\\");
    for (uint32_t o : {ready, a, bus, extended, behind, deep, deeper, afterBackslash, backslashInOpened, opensAtStart,
                       opensInsideAlone, doubledAtStartAlone})
        EXPECT_EQ(paths.own[o], 1) << paths.Path(o);
    for (uint32_t o : {dotted, twins[0], twins[1], selectorAfterBackslash, inOpened, opensInside, doubledAtStart})
        EXPECT_EQ(paths.own[o], 0) << paths.Path(o);
}

// The sources of the paths put together from the spans alone (as the
// paths' thread does) make the paths KP_EverySignalPath makes, where the
// spans hold every object and give each span's names together; where they
// do not, the spans' sources refuse, and the sources of the same spans with
// the objects asked one by one make those paths instead.
TEST_P(SignalLookup, SourcesOfTheSpansAloneMakeTheSamePathsOrRefuse) {
    const uint32_t sl = design.StdLogic();
    // Spans from the first object on, or from after pk/ready (the
    // counter's objects and pk/ready outside every span).
    const bool fromFirst = GetParam() != Told::BySpans;
    const uint32_t ready = design.Signal("pk/ready", sl);
    design.SignalSpansFrom(fromFirst ? 0 : ready + 1);
    design.GiveSignalNameTexts(GetParam() != Told::ObjectByObject);
    design.Signal("top/u1/a", sl);
    design.Signal("top/u1/bus", design.Array("bus", sl, {{3, 0, false}}));
    for (int k = 0; k < 3; ++k) {
        // Instances of one unit: their names alike.
        design.Signal("top/c" + std::to_string(k) + "/i", sl);
        design.Signal("top/c" + std::to_string(k) + "/o", sl);
    }
    design.Signal("lone", sl);
    design.Signal("top/u2/\\a.b(1)\\", sl);
    auto sim = Make(true);

    SignalPaths want;
    KP_EverySignalPath(want);
    SignalPathSpans spans;
    KP_SignalPathSpans(spans);
    EXPECT_EQ(spans.whole, fromFirst);
    EXPECT_EQ(spans.count, SignalObjectCount());
    SignalPathSources sources;
    const bool alone = KP_SignalPathSourcesOfSpans(spans, sources);
    EXPECT_EQ(alone, GetParam() == Told::BySpansWithNameTexts);
    if (!alone) KP_SignalPathSources(spans, sources);
    SignalPaths made;
    KP_MakeSignalPaths(sources, made);
    EXPECT_EQ(made.text, want.text);
    EXPECT_EQ(made.at, want.at);
    EXPECT_EQ(made.own, want.own);
    ASSERT_EQ(made.at.size(), SignalObjectCount() + size_t(1));
    for (uint32_t i = 0; i < SignalObjectCount(); ++i) EXPECT_EQ(made.Path(i), KP_SignalPath(i));
}

// Paths made of sources given by hand, objects by the thousand: a path
// written again (in other case, after leading separators) makes neither
// object's path its own, however far apart the two are and however full the
// table of keys is; every other path is its object's own.
TEST(SignalPathsOfSources, TwinsAreFoundAtAnyDistanceAndOnlyThey) {
    const struct {
        const char* what;
        uint32_t objects;
        uint32_t perRegion;
        uint32_t regionless;  // objects before the first region
        std::vector<std::pair<uint32_t, uint32_t>> twins;  // (first, later): the later one's path is the first's
    } cases[] = {
        {"next to each other", 100, 10, 0, {{3, 4}}},
        {"just inside and outside the objects a key waits behind", 200, 7, 0, {{10, 25}, {40, 56}, {80, 97}}},
        {"far apart", 5000, 50, 0, {{1, 4999}, {17, 3000}}},
        {"three of one path", 300, 9, 0, {{5, 6}, {5, 40}}},
        {"without a region and after a region of separators", 100, 10, 20, {{2, 30}, {19, 99}}},
        {"none in a large table", 200000, 64, 0, {}},
        {"some in a large table", 200000, 64, 3, {{0, 150000}, {7, 8}, {1000, 199999}, {123456, 123470}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<uint32_t, uint32_t> twinOf;
        for (const auto& [first, later] : c.twins) twinOf[later] = first;
        // Each object's region and name, then the sources: a run for each
        // change of region.
        std::vector<std::string> regionOf(c.objects), nameOf(c.objects);
        for (uint32_t i = 0; i < c.objects; ++i) {
            const auto twin = twinOf.find(i);
            if (twin == twinOf.end()) {
                if (i >= c.regionless) regionOf[i] = "top/r" + std::to_string((i - c.regionless) / c.perRegion);
                nameOf[i] = "n" + std::to_string(i);
                continue;
            }
            // The first's path in capitals, one separator more in front.
            auto upper = [](std::string t) {
                for (char& ch : t) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                return t;
            };
            regionOf[i] = "/" + upper(regionOf[twin->second]);
            nameOf[i] = upper(nameOf[twin->second]);
        }
        SignalPathSources sources;
        sources.count = c.objects;
        for (uint32_t i = 0; i < c.objects; ++i) {
            if (i >= c.regionless && (i == c.regionless || regionOf[i] != regionOf[i - 1])) {
                sources.runs.push_back({i, i, sources.regions.size(), regionOf[i].size()});
                sources.regions += regionOf[i];
            }
            sources.names.push_back(sources.asked.emplace_back(nameOf[i]).c_str());
        }
        SignalPaths made;
        KP_MakeSignalPaths(sources, made);

        // Each path, and how many objects share its key.
        std::map<std::string, uint32_t> sharing;
        std::vector<std::string> keyOf(c.objects);
        for (uint32_t i = 0; i < c.objects; ++i) {
            std::string key = regionOf[i].empty() ? nameOf[i] : regionOf[i] + "/" + nameOf[i];
            key.erase(0, key.find_first_not_of('/'));
            for (char& ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            ++sharing[keyOf[i] = key];
        }
        ASSERT_EQ(made.at.size(), c.objects + size_t(1));
        ASSERT_EQ(made.own.size(), c.objects);
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < c.objects; ++i) {
            const std::string path = regionOf[i].empty() ? nameOf[i] : regionOf[i] + "/" + nameOf[i];
            const uint8_t own = sharing[keyOf[i]] == 1 ? 1 : 0;
            if (made.Path(i) != path || made.own[i] != own) {
                if (++wrong <= 5) ADD_FAILURE() << i << ": " << made.Path(i) << " own " << int(made.own[i]);
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(ObjectByObjectAndBySpans, SignalLookup,
                         ::testing::Values(Told::ObjectByObject, Told::BySpans, Told::BySpansWithNameTexts));

}  // namespace
}  // namespace kpc::testing
