// The interval lists and the merged pass over two streams: the Part's edge
// cases as tables, and thousands of random stream pairs against a
// brute-force comparison that samples both streams at every time.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "streams.h"
#include "testsupport/testsupport.h"
#include "tracepad/shell/difference.h"
#include "tracepad/streams.h"

using namespace tpad;
using namespace tpad::testing;

namespace {

using L = KDifferenceList;
constexpr int64_t kOpen = -1;

std::string Show(const L& list) {
    std::string s;
    for (auto& i : list) s += fmt::format("[{},{}]", i.start, i.end);
    return s.empty() ? "{}" : s;
}

// Open, close and unite, each on a list as it stands.
TEST(DifferenceList, OpenCloseAndUnite) {
    struct Case {
        const char* what;
        L before;
        char op;  // 'o' open at t, 'c' close at t, 'u' unite [t, t2]
        int64_t t, t2;
        L after;
    };
    const Case cases[] = {
        {"open on an empty list", {}, 'o', 5, 0, {{5, kOpen}}},
        {"open where the last ended continues it", {{0, 5}}, 'o', 5, 0, {{0, kOpen}}},
        {"open inside the last reopens it", {{0, 5}}, 'o', 3, 0, {{0, kOpen}}},
        {"open after the last appends", {{0, 5}}, 'o', 6, 0, {{0, 5}, {6, kOpen}}},
        {"open while open does nothing", {{0, kOpen}}, 'o', 9, 0, {{0, kOpen}}},
        {"open earlier drops the later intervals", {{0, 2}, {5, 7}, {9, kOpen}}, 'o', 4, 0, {{0, 2}, {4, kOpen}}},
        {"open earlier than all starts afresh", {{5, 7}, {9, 10}}, 'o', 1, 0, {{1, kOpen}}},
        {"open earlier, inside a kept one", {{0, 6}, {8, 9}}, 'o', 5, 0, {{0, kOpen}}},
        {"close ends the open one", {{2, kOpen}}, 'c', 7, 0, {{2, 7}}},
        {"close where it opened removes it", {{0, 1}, {7, kOpen}}, 'c', 7, 0, {{0, 1}}},
        {"close before it opened removes it", {{7, kOpen}}, 'c', 3, 0, {}},
        {"close without an open one does nothing", {{0, 4}}, 'c', 9, 0, {{0, 4}}},
        {"close on an empty list does nothing", {}, 'c', 9, 0, {}},
        {"unite joins what it overlaps", {{0, 5}, {15, 30}, {40, 50}}, 'u', 10, 20, {{0, 5}, {10, 30}, {40, 50}}},
        {"unite joins what it touches", {{0, 5}, {15, 20}}, 'u', 5, 15, {{0, 20}}},
        {"unite before everything", {{10, 20}}, 'u', 0, 5, {{0, 5}, {10, 20}}},
        {"unite after everything", {{10, 20}}, 'u', 25, 30, {{10, 20}, {25, 30}}},
        {"unite covering several", {{1, 2}, {4, 5}, {7, 8}}, 'u', 0, 9, {{0, 9}}},
        {"unite into nothing", {}, 'u', 3, 4, {{3, 4}}},
    };
    for (const Case& c : cases) {
        L list = c.before;
        if (c.op == 'o') OpenDifference(list, c.t);
        if (c.op == 'c') CloseDifference(list, c.t);
        if (c.op == 'u') UniteInterval(list, {c.t, c.t2});
        EXPECT_EQ(Show(list), Show(c.after)) << c.what;
    }
}

constexpr int kFileHandleOffset = 100;

// One leaf: id 1 in the waveform, handle 101 in the file.
L CompareOne(const testsupport::ScratchDir& dir, const TestSignal& file, const TestSignal& wave, int size = 1) {
    TestSignal f = file, w = wave;
    f.id = 1 + kFileHandleOffset;
    w.id = 1;
    f.name = w.name = "top/s";
    const std::string fp = (dir.path() / "f.evs").string(), wp = (dir.path() / "w.evs").string();
    EXPECT_TRUE(WriteTestStream(fp, {f}));
    EXPECT_TRUE(WriteTestStream(wp, {w}));
    ReaderRef fr(KEventsStreamReader::OpenEventsStreamRead(fp)), wr(KEventsStreamReader::OpenEventsStreamRead(wp));
    if (!fr || !wr) {
        ADD_FAILURE() << "streams cannot be read";
        return {};
    }
    std::map<int, KDifferenceList> out;
    ComputeDifferences(*fr.get(), *wr.get(), {{1, KMatchedLeaf{1 + kFileHandleOffset, size}}}, out);
    return out[1];
}

TestSignal Sig(int64_t end, std::vector<std::pair<int64_t, int32_t>> events) {
    TestSignal s;
    s.end = end;
    s.events = std::move(events);
    return s;
}

// The edge cases of the pass, one leaf each: the file's waveform, the
// document's, and the intervals where they differ.
TEST(ComputeDifferences, EdgeCases) {
    testsupport::ScratchDir dir;
    struct Case {
        const char* what;
        TestSignal file, wave;
        L expected;
        int size = 1;
    };
    const Case cases[] = {
        {"identical", Sig(100, {{0, 2}, {10, 3}}), Sig(100, {{0, 2}, {10, 3}}), {}},
        {"a change at one instant in both to one value", Sig(100, {{0, 2}, {40, 3}}), Sig(100, {{0, 2}, {40, 3}}),
         {}},
        {"a difference between the delta steps of one time", Sig(100, {{0, 2}, {40, 3}, {40, 2}}),
         Sig(100, {{0, 2}}), {}},
        {"a difference beginning where the last ended continues it", Sig(100, {{0, 2}}),
         Sig(100, {{0, 2}, {10, 3}, {20, 2}, {20, 3}, {30, 2}}), {{10, 30}}},
        {"values differing from 0 to the end", Sig(100, {{0, 2}}), Sig(100, {{0, 3}}), {{0, 100}}},
        {"ends 100 and 101 are one end", Sig(100, {{0, 2}}), Sig(101, {{0, 2}}), {}},
        {"ends 100 and 98 are one end", Sig(100, {{0, 2}}), Sig(98, {{0, 2}}), {}},
        {"ends 100 and 103: the span between differs", Sig(100, {{0, 2}}), Sig(103, {{0, 2}}), {{100, 103}}},
        {"the end span joins a difference open at the end", Sig(100, {{0, 2}}), Sig(103, {{0, 2}, {50, 3}}),
         {{50, 103}}},
        {"the end span joins a difference ending at the end", Sig(100, {{0, 2}, {60, 3}}),
         Sig(103, {{0, 2}, {60, 3}, {80, 2}, {80, 2}}), {{80, 103}}},
        {"no data in the file", Sig(0, {}), Sig(500, {{0, 2}}), {{0, 500}}},
        {"no data in the waveform", Sig(500, {{0, 2}}), Sig(0, {}), {{0, 500}}},
        {"no data in either", Sig(0, {}), Sig(0, {}), {}},
        {"a waveform without a type takes no part", Sig(100, {{0, 2}}), Sig(100, {{0, 3}}), {}, 0},
        {"two separate differences", Sig(100, {{0, 2}, {10, 3}, {20, 2}, {50, 3}, {60, 2}}),
         Sig(100, {{0, 2}}), {{10, 20}, {50, 60}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Show(CompareOne(dir, c.file, c.wave, c.size)), Show(c.expected)) << c.what;
}

// Random waveform pairs against sampling: every leaf's intervals must be
// exactly the runs of times at which a sample of both streams differs.  The
// leaves have values from a small set (so that they agree often), equal
// times and delta steps, ends that differ by a little, by more or not at
// all, no data or no type; other signals with events of their own lie in
// between, and file handles are unlike the ids.  Many leaf pairs share one
// pair of streams, which costs a file write each.
TEST(ComputeDifferences, AgreesWithSamplingAtEveryTime) {
    testsupport::ScratchDir dir;
    std::mt19937 rng(20261213);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const std::string fp = (dir.path() / "f.evs").string(), wp = (dir.path() / "w.evs").string();
    using Events = std::vector<std::pair<int64_t, int32_t>>;
    auto events = [&](int64_t end) {
        Events ev;
        if (end == 0) return ev;
        ev.push_back({0, 2 + pick(3)});
        for (int64_t t = 0;;) {
            t += pick(3) == 0 ? 0 : 1 + pick(6);
            if (t >= end) break;
            ev.push_back({t, 2 + pick(3)});
        }
        return ev;
    };
    constexpr int kStreamPairs = 120, kLeavesPerPair = 25;
    int leavesChecked = 0, differing = 0;
    for (int pair = 0; pair < kStreamPairs; ++pair) {
        std::vector<TestSignal> file, wave;
        std::map<int, KMatchedLeaf> matched;
        struct Expect {
            int64_t fileEnd, waveEnd;
            Events f, w;
            bool typed;
        };
        std::map<int, Expect> expect;
        for (int i = 1; i <= kLeavesPerPair; ++i) {
            auto end = [&]() -> int64_t { return pick(10) == 0 ? 0 : 1 + pick(40); };
            const int64_t fe = end(), we = pick(3) == 0 ? std::max<int64_t>(0, fe + pick(5) - 2) : end();
            Expect e{fe, we, events(fe), events(we), pick(20) != 0};
            if (pick(4) == 0 && fe > 0 && we > 0) e.w = e.f;
            TestSignal f = Sig(fe, e.f), w = Sig(we, e.w);
            f.id = i * 7 + 1000;
            w.id = i;
            f.name = w.name = fmt::format("top/s{}", i);
            file.push_back(f);
            wave.push_back(w);
            TestSignal other = Sig(40, events(40));
            other.id = i * 7 + 1001;
            other.name = fmt::format("top/o{}", i);
            file.push_back(other);
            other.id = 500 + i;
            wave.push_back(other);
            matched[i] = KMatchedLeaf{f.id, e.typed ? 1 : 0};
            expect[i] = e;
        }
        ASSERT_TRUE(WriteTestStream(fp, file));
        ASSERT_TRUE(WriteTestStream(wp, wave));
        ReaderRef fr(KEventsStreamReader::OpenEventsStreamRead(fp)), wr(KEventsStreamReader::OpenEventsStreamRead(wp));
        ASSERT_TRUE(fr && wr);
        std::map<int, KDifferenceList> out;
        ComputeDifferences(*fr.get(), *wr.get(), matched, out);
        ASSERT_EQ(out.size(), matched.size());
        for (auto& [id, e] : expect) {
            int64_t f = e.fileEnd, w = e.waveEnd;
            L want;
            if (f == 0 || w == 0) {
                if (f != w) want.push_back({0, std::max(f, w)});
            } else if (e.typed) {
                if (w >= f - 2 && w <= f + 2) w = f;
                const int64_t earlier = std::min(f, w), later = std::max(f, w);
                // The value after every event up to t (-1: none yet).
                auto at = [](const Events& ev, int64_t t) {
                    int32_t v = -1;
                    for (auto& [when, value] : ev)
                        if (when <= t) v = value;
                    return v;
                };
                for (int64_t t = 0; t < later; ++t) {
                    if (t < earlier && at(e.f, t) == at(e.w, t)) continue;
                    if (!want.empty() && want.back().end == t)
                        want.back().end = t + 1;
                    else
                        want.push_back({t, t + 1});
                }
            }
            ++leavesChecked;
            differing += !want.empty();
            ASSERT_EQ(Show(out[id]), Show(want)) << "stream pair " << pair << " leaf " << id << " ends " << e.fileEnd
                                                 << "/" << e.waveEnd;
        }
    }
    EXPECT_EQ(leavesChecked, kStreamPairs * kLeavesPerPair);
    // Neither all alike nor all different.
    EXPECT_GT(differing, leavesChecked / 2);
    EXPECT_LT(differing, leavesChecked);
}

}  // namespace
