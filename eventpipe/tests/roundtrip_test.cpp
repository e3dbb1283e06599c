// Streams written with random content read back with the same events, and
// every milestone holds the values and statistics the events imply.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "common.h"
#include "testsupport/testsupport.h"

using namespace eventpipe;
using namespace eptest;

namespace {

// Writes streams of random values from a seeded generator, keeps the same events in a list, and
// checks what the reader returns against that list. Kind pairs a signal type's text with its value
// size, and RandomValue makes a value for a row of kKinds. The test compares the events in order,
// then walks the milestones and recomputes from the list the values and statistics expected there.
// The writer must be released before the stream is opened.
struct Kind {
    const char* type;
    int size;  // bytes of a value
};
// A row's position is the kind that RandomValue switches on and kindOf draws with % 6, so a new
// row needs a case there and a larger modulus.
const Kind kKinds[] = {
    {kStdLogicType, 4},
    {"i#7#integerrict-2147483648 2147483647 ", 4},
    {"f#4#realrrct-1e308 1e308 ", 8},
    {"t#4#TIME", 8},
    {"e#5#states3 IDLE RUN DONE ", 1},
    {"e#3#bitc2 01", 1},
};

std::vector<unsigned char> RandomValue(std::mt19937& rng, int kind) {
    std::vector<unsigned char> v(8, 0);
    switch (kind) {
    case 0: {
        uint32_t c = rng() % 9;
        std::memcpy(v.data(), &c, 4);
        break;
    }
    case 1: {
        int32_t i = int32_t(rng());
        std::memcpy(v.data(), &i, 4);
        break;
    }
    // Draws run from -2500 to 2499.75 in quarters, so a value needs at most four digits before the
    // point and two after it.
    case 2: {
        // Reals are written with "%g": six significant digits come back exactly.
        double d = double(int(rng() % 20000) - 10000) / 4.0;
        std::memcpy(v.data(), &d, 8);
        break;
    }
    case 3: {
        int64_t t = int64_t(rng()) * 1000 - 5;
        std::memcpy(v.data(), &t, 8);
        break;
    }
    // Three literals, positions 0 to 2: the writer refuses a position outside the type, which
    // would fail the test at WriteValue.
    case 4: v[0] = uint8_t(rng() % 3); break;
    default: v[0] = uint8_t(rng() % 2); break;
    }
    return v;
}

TEST(EventStreamRoundTrip, RandomStreamsReadBackAndMilestonesAgree) {
    testsupport::ScratchDir dir;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto p = dir / ("rt" + std::to_string(seed) + ".evs");
        const int signals = 24;
        // Bus 100 holds signals 0..3; bus 101 holds signal 4 and bus 102, which holds 5 and 6.
        std::vector<int> kindOf(signals);
        for (int i = 0; i < signals; ++i) kindOf[size_t(i)] = int(rng() % 6);
        std::vector<Event> written;
        {
            WriterPtr w(CreateStreamWrite(p.c_str()));
            ASSERT_TRUE(w->BeginHeader());
            ASSERT_TRUE(w->DeclareBus(100, 4, "low", -1, 0, kModeOut, 0));
            ASSERT_TRUE(w->DeclareBus(101, 2, "high", -1, 1, kModeOut, 0));
            ASSERT_TRUE(w->DeclareBus(102, 2, "inner", 101, 1, kModeOut, 0));
            for (int i = 0; i < signals; ++i) {
                int parent = i < 4 ? 100 : i == 4 ? 101 : i < 7 ? 102 : -1;
                int index = i < 4 ? i : i == 4 ? 0 : i < 7 ? i - 5 : i;
                ASSERT_TRUE(w->DeclareSignal(i, ("s" + std::to_string(i)).c_str(), parent, index, kModeSignal, 0));
                ASSERT_TRUE(w->RegisterSignalType(i, kKinds[kindOf[size_t(i)]].type));
            }
            ASSERT_TRUE(w->BeginEvents());
            int64_t t = 0;
            uint32_t delta = 0;
            for (int n = 0; n < 6000; ++n) {
                unsigned r = rng() % 100;
                if (r < 15) {
                    t += 1 + rng() % 50;
                    // SetTime puts the writer's delta back to 0, so the expected delta must
                    // follow.
                    delta = 0;
                    ASSERT_TRUE(w->SetTime(t));
                } else if (r < 20) {
                    delta += 1 + rng() % 2;
                    ASSERT_TRUE(w->SetDelta(delta));
                } else if (r < 21) {
                    ASSERT_TRUE(w->End());
                    ASSERT_TRUE(w->Reopen());
                }
                int id = int(rng() % signals);
                auto v = RandomValue(rng, kindOf[size_t(id)]);
                ASSERT_TRUE(w->WriteValue(id, v.data()));
                written.push_back(Event{t, int(delta), id, v});
            }
        }
        // The writer went out of scope above, and its release ended the stream, so no End follows
        // the last value.
        auto r = Open(p);
        ASSERT_TRUE(r) << LastStreamError();
        auto events = AllEvents(r.get());
        ASSERT_EQ(events.size(), written.size());
        for (size_t i = 0; i < events.size(); ++i) ASSERT_EQ(events[i], written[i]) << "event " << i;

        // Milestones: values just before their time; statistics of the block before.
        auto parentOf = [](int id) { return id < 4 ? 100 : id == 4 ? 101 : id < 7 ? 102 : id == 102 ? 101 : -1; };
        int64_t prev = 0;
        int checked = 0;
        // prev takes the old milestone before m moves on, so the statistics checked cover prev <=
        // time < m.
        for (int64_t m = GetNextMilestone(r.get(), 0); m >= 0; prev = m, m = GetNextMilestone(r.get(), m)) {
            std::map<int, std::vector<unsigned char>> last;
            std::map<int, std::vector<std::pair<int64_t, int>>> points;  // distinct (time, delta) per id
            for (const auto& e : written) {
                if (e.time >= m) break;
                last[e.id] = e.value;
                // Values carry over from earlier blocks, so last is updated before this skip; the
                // statistics start afresh at prev.
                if (e.time < prev) continue;
                // An event counts for its signal and for the buses above it: one on signal 5 also
                // counts for 102 and 101.
                for (int id = e.id; id != -1; id = parentOf(id)) {
                    auto& pts = points[id];
                    // Comparing with the last point is enough because events are in time and delta
                    // order; signals 5 and 6 written at the same time and delta give bus 102 one
                    // point.
                    if (pts.empty() || pts.back() != std::make_pair(e.time, e.delta)) pts.emplace_back(e.time, e.delta);
                }
            }
            for (int id = 0; id < signals; ++id) {
                unsigned char buf[8] = {};
                bool has = GetSignalValue(r.get(), m, id, buf);
                ASSERT_EQ(has, last.count(id) == 1) << "milestone " << m << " id " << id;
                if (has) {
                    int n = kKinds[kindOf[size_t(id)]].size;
                    EXPECT_EQ(std::vector<unsigned char>(buf, buf + n),
                              std::vector<unsigned char>(last[id].begin(), last[id].begin() + n));
                }
            }
            for (int id : {0, 5, 9, 100, 101, 102}) {
                int64_t first = 0, lastT = 0, gap = 0;
                int count = GetSignalEvents(r.get(), m, id, &first, &lastT, &gap);
                auto it = points.find(id);
                if (it == points.end()) {
                    EXPECT_EQ(count, -1);
                    continue;
                }
                const auto& pts = it->second;
                int64_t want = 0;
                // Points at times 10, 10 and 35 give a count of 3 and a gap of 25; a single point
                // gives a gap of 0.
                for (size_t k = 1; k < pts.size(); ++k) want = std::max(want, pts[k].first - pts[k - 1].first);
                EXPECT_EQ(count, int(pts.size())) << "milestone " << m << " id " << id;
                EXPECT_EQ(first, pts.front().first);
                EXPECT_EQ(lastT, pts.back().first);
                EXPECT_EQ(gap, want);
            }
            ++checked;
        }
        // Without this, a stream with no milestones would pass with the loop's checks never run.
        EXPECT_GT(checked, 2);
    }
}

}  // namespace
