/*
 * Pins down what a walk over signal records reports when their values come from segments of event
 * streams. A test builds a stream, hangs it on signals with OneSegment, drops its own reference
 * and compares the lines from Walk: "none" or "start" for the value at the starting time, then
 * "ev" for later changes. Signals are asked for together with a resolution, which decides how far
 * neighbouring changes merge. The navigator test looks for single events in the same kind of
 * container, and the last test holds file streams against memory streams.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "testsupport/testsupport.h"
#include "tracepad/provider.h"

using namespace tpadtest;
using Lines = std::vector<std::string>;

namespace {
// Value codes are positions in UX01ZWLH- counted from zero, so 2 is '0' and 3 is '1'.
constexpr int k0 = 2, k1 = 3;

// One std_logic signal 1 reading handle 0 of the stream over [from, to).
void OneSegment(TestContainer& c, KEventsStreamReader* r, int64_t from, int64_t to, int id = 1, int handle = 0) {
    // An id that already exists is reused, so a second call with the same id adds another segment
    // to that signal instead of a second signal.
    KSignalRecord* s = c.GetSignal(id) ? c.GetSignal(id) : c.Add(id);
    s->InsertSegment(KWaveSegment({from, 0}, {to, 0}, r, handle, false), false, nullptr);
}
}  // namespace

TEST(Provider, SegmentStartingLaterReportsNoStartValue) {
    TestContainer c;
    KEventsStreamReader* r = MemoryStream({{100, 0, 0, k1}});
    OneSegment(c, r, 100, 1000);
    r->Release();
    EXPECT_EQ(Walk(c, 0, {{1, 0}}), (Lines{"none 1", "ev 1 1 t100"}));
}

TEST(Provider, DeltasAndResolutions) {
    TestContainer c;
    KEventsStreamReader* r = MemoryStream({{10, 0, 0, k0}, {10, 1, 0, k1}});
    OneSegment(c, r, 0, 1000);
    r->Release();
    // Resolution 0 merges the deltas of one time: both changes at 10 become one event with the
    // last value, marked "several". Resolution -1 keeps them apart.
    EXPECT_EQ(Walk(c, 0, {{1, 0}}), (Lines{"none 1", "ev 1 1 t10 several"}));
    EXPECT_EQ(Walk(c, 0, {{1, -1}}), (Lines{"none 1", "ev 1 0 t10", "ev 1 1 t10"}));
}

TEST(Provider, FoldsRunsCloserThanTheResolution) {
    TestContainer c;
    KEventsStreamReader* r = MemoryStream({{10, 0, 0, k0}, {12, 0, 0, k1}, {13, 0, 0, k0}, {30, 0, 0, k1}});
    OneSegment(c, r, 0, 1000);
    r->Release();
    // With resolution 5 the changes at 10, 12 and 13 form one run. Its first is reported as
    // folded, 12 is dropped, and 13 keeps its own time so that the value after the run is right;
    // 30 lies 17 later and stands alone.
    EXPECT_EQ(Walk(c, 0, {{1, 5}}), (Lines{"none 1", "ev 1 0 t10 folded", "ev 1 0 t13", "ev 1 1 t30"}));
    // Walked from inside the run: the value at the start, then the rest.
    EXPECT_EQ(Walk(c, 12, {{1, 5}}), (Lines{"start 1 1 t12 at", "ev 1 0 t13", "ev 1 1 t30"}));
}

TEST(Provider, BusValuesAssembledFromElements) {
    TestContainer c;
    c.Add(10, 0, "a#16#std_logic_vector1 ricd1 0 e#9#std_logicc9 UX01ZWLH-");
    c.Add(11, 10);
    c.Add(12, 10);
    KEventsStreamReader* r = MemoryStream({{0, 0, 11, k0}, {0, 0, 12, k0}, {20, 0, 12, k1}, {40, 0, 11, k1}});
    OneSegment(c, r, 0, 100, 11, 11);
    OneSegment(c, r, 0, 100, 12, 12);
    r->Release();
    EXPECT_EQ(Walk(c, 0, {{10, 0}}), (Lines{"start 10 00 t0 at", "ev 10 01 t20", "ev 10 11 t40"}));
    // The start value carries the time of the latest element change, 20, and lacks "at" because
    // nothing happens at 30 itself.
    EXPECT_EQ(Walk(c, 30, {{10, 0}}), (Lines{"start 10 01 t20", "ev 10 11 t40"}));
}

TEST(Provider, ValueChangesAtASegmentBoundaryWithoutAnEvent) {
    TestContainer c;
    KEventsStreamReader* a = MemoryStream({{0, 0, 0, k0}});
    KEventsStreamReader* b = MemoryStream({{0, 0, 0, k1}, {150, 0, 0, k0}});
    OneSegment(c, a, 0, 100);
    OneSegment(c, b, 100, 200);
    a->Release();
    b->Release();
    // The second stream's value 1 dates from time 0, before its segment begins, so the walk has to
    // make an event at 100 itself or the change from 0 to 1 would be lost.
    EXPECT_EQ(Walk(c, 0, {{1, 0}}), (Lines{"start 1 0 t0 at", "ev 1 1 t100", "ev 1 0 t150"}));
}

TEST(Provider, ShiftedSegmentsReadTheirStreamMoved) {
    TestContainer c;
    KEventsStreamReader* r = MemoryStream({{0, 0, 0, k0}, {10, 0, 0, k1}, {20, 0, 0, k0}});
    // The clone is a reader with a reference of its own, released separately; its events at 0, 10
    // and 20 appear at 1000, 1010 and 1020.
    KEventsStreamReader* shifted = r->CloneWithOffset(1000);
    OneSegment(c, shifted, 1000, 1100);
    r->Release();
    shifted->Release();
    EXPECT_EQ(Walk(c, 0, {{1, 0}}), (Lines{"none 1", "ev 1 0 t1000", "ev 1 1 t1010", "ev 1 0 t1020"}));
}

TEST(Provider, NegativeAndLargeHandlesUseTheMap) {
    TestContainer c;
    // The event of handle 3 belongs to neither signal and must not show up in the walk.
    KEventsStreamReader* r = MemoryStream({{5, 0, -7, k1}, {6, 0, 7000, k0}, {7, 0, 3, k1}});
    OneSegment(c, r, 0, 100, 1, -7);
    OneSegment(c, r, 0, 100, 2, 7000);
    r->Release();
    EXPECT_EQ(Walk(c, 0, {{1, 0}, {2, 0}}), (Lines{"none 1", "none 2", "ev 1 1 t5", "ev 2 0 t6"}));
}

TEST(Provider, Navigator) {
    TestContainer c;
    KEventsStreamReader* r = MemoryStream({{0, 0, 0, k0}, {50, 0, 0, k1}, {60, 0, 0, k0}, {70, 0, 0, k1}});
    OneSegment(c, r, 0, 1000);
    r->Release();
    KEventsNavigator nav(&c);
    nav.signals = {1};
    nav.time = 50;
    int64_t t = -1;
    int id = 0;
    ASSERT_TRUE(nav.FindNextEvent(t, id));
    // The search is strict: the event at 50, the navigator's own time, is passed over.
    EXPECT_EQ(t, 60);
    EXPECT_EQ(id, 1);
    // A window limits the distance searched: 60 is 10 away, beyond 5. Window 0 sets no limit, so
    // the event 40 back is found below.
    nav.window = 5;
    EXPECT_FALSE(nav.FindNextEvent(t, id));
    nav.window = 0;
    nav.time = 40;
    ASSERT_TRUE(nav.FindPreviousEvent(t, id));
    EXPECT_EQ(t, 0);
    nav.window = 20;
    EXPECT_FALSE(nav.FindPreviousEvent(t, id));
}

// A clock with a glitchy neighbour, long enough for many milestone blocks.
std::vector<Ev> ClockEvents(int count) {
    std::vector<Ev> ev;
    for (int i = 0; i < count; ++i) {
        // Offsets 0, 1 and 2 within a step of 10 keep the events in time order across the three
        // handles.
        ev.push_back({int64_t(i) * 10, 0, 0, i % 2 ? k1 : k0});
        if (i % 3 == 0) ev.push_back({int64_t(i) * 10 + 1, 0, 1, i % 2 ? k0 : k1});
        if (i % 700 == 0) ev.push_back({int64_t(i) * 10 + 2, 1, 2, i % 4 ? k0 : k1});
    }
    return ev;
}

TEST(Provider, FileAndMemoryStreamsWalkAlikeWithAndWithoutSkipping) {
    testsupport::ScratchDir dir;
    std::vector<Ev> events = ClockEvents(6000);
    std::string path = WriteStreamFile((dir / "clk.evs").string(), 3, events);
    KEventsStreamReader* file = KEventsStreamReader::OpenEventsStreamRead(path);
    ASSERT_TRUE(file);
    KEventsStreamReader* mem = MemoryStream(events);
    TestContainer fc, mc;
    for (int h = 0; h < 3; ++h) {
        OneSegment(fc, file, 0, 60000, h + 1, h);
        OneSegment(mc, mem, 0, 60000, h + 1, h);
    }
    file->Release();
    mem->Release();
    struct Case {
        int64_t start;
        std::vector<std::pair<int, int64_t>> signals;
    } cases[] = {
        {0, {{1, 0}}},          {0, {{1, 25}}},     {12345, {{1, 25}, {2, 25}}},
        {0, {{1, 100000}}},     {0, {{3, 100000}}}, {777, {{2, 1000}, {3, 1}}},
        {0, {{1, -1}, {2, 0}}}, {59990, {{1, 5}}},
    };
    // Skipping is counted over all cases together, since a single case with a fine resolution need
    // not pass over any block.
    int64_t totalSkipped = 0;
    for (const Case& k : cases) {
        int64_t skipped = 0;
        // The file is walked without and with skipping, and both must equal the memory walk, so
        // skipping may change the work done but not one reported line.
        Lines plain = Walk(fc, k.start, k.signals, false);
        Lines skipping = Walk(fc, k.start, k.signals, true, &skipped);
        Lines memory = Walk(mc, k.start, k.signals, true);
        EXPECT_EQ(plain, memory) << "start " << k.start;
        EXPECT_EQ(plain, skipping) << "start " << k.start;
        totalSkipped += skipped;
    }
    // Folding a clock at a coarse resolution passes over whole blocks.
    EXPECT_GT(totalSkipped, 0);
}
