// Value buffers, types, segments, in-memory streams, the events cache and
// view items.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fixture.h"
#include "tracepad/items.h"
#include "tracepad/streams.h"
#include "tracepad/types.h"
#include "tracepad/valuebuffer.h"

using namespace tpad;
using tpadtest::Ev;

// Copies of a composite buffer share a body until one of them is written, and a released body goes
// back to the pool it came from.
TEST(ValueBuffer, CopyOnWriteAndPool) {
    KValuePool* pool = NewValuePool();
    {
        // The inner scope ends the lives of both buffers before the free bodies are counted.
        KValueBuffer a;
        a.InitComposite({1, 4, 2}, pool);
        EXPECT_EQ(a.ElementSize(2), 2);
        // Elements lie one after another without padding: sizes 1, 4 and 2 give the offsets 0, 1
        // and 5.
        EXPECT_EQ(a.ElementOffset(2), 5);
        uint8_t v[4] = {1, 2, 3, 4};
        a.SetElement(v, 1);
        KValueBuffer b = a;
        uint8_t w[4] = {9, 9, 9, 9};
        // This first write to b must give it a body of its own, otherwise a would read 9 as well.
        b.SetElement(w, 1);
        b.SetElement(w, 0);
        EXPECT_EQ(a.GetData()[1], 1);
        EXPECT_FALSE(a.IsElementSet(0));
        EXPECT_TRUE(b.IsElementSet(0));
        EXPECT_EQ(b.GetData()[1], 9);
        EXPECT_NE(a.GetData(), b.GetData());
    }
    // Both bodies went back to the pool; the same shape takes one back cleared.
    EXPECT_EQ(pool->FreeCount(), 2u);
    KValueBuffer c;
    c.InitComposite({1, 4, 2}, pool);
    EXPECT_EQ(pool->FreeCount(), 1u);
    EXPECT_FALSE(c.IsElementSet(0) || c.IsElementSet(1) || c.IsElementSet(2));
    uint8_t twelve[12] = {};
    c.SetInline(twelve, 12);  // too large: nothing changes
    EXPECT_TRUE(c.IsComposite());
    uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    c.SetInline(six, 6);
    EXPECT_FALSE(c.IsShared());
    // The six bytes are followed by two zeros, so no rest of the composite value may show in the 8
    // inline bytes.
    EXPECT_EQ(std::memcmp(c.GetData(), "\1\2\3\4\5\6\0\0", 8), 0);
    // A buffer outliving its pool frees its body.
    KValueBuffer late;
    late.InitComposite({8, 8}, pool);
    DeleteValuePool(pool);
}

// Equal type texts share one number, compared with case, and the empty text has number 0. Values
// are parsed and printed through the type of the signal.
TEST(Types, RegistrationAndValueTexts) {
    tpadtest::TestContainer c;
    KTypesManager& t = c.types();
    EXPECT_EQ(t.RegisterType("e#9#std_logicc9 UX01ZWLH-"), 1);
    int v8 = t.RegisterType("a#16#std_logic_vector1 ricd7 0 e#9#std_logicc9 UX01ZWLH-");
    EXPECT_EQ(t.RegisterType("a#16#std_logic_vector1 ricd7 0 e#9#std_logicc9 UX01ZWLH-"), v8);
    EXPECT_NE(t.RegisterType("A#16#std_logic_vector1 ricd7 0 e#9#std_logicc9 UX01ZWLH-"), v8);
    EXPECT_EQ(t.RegisterType(""), 0);
    KSignalRecord* s = c.Add(1, 0, "a#16#std_logic_vector1 ricd7 0 e#9#std_logicc9 UX01ZWLH-");
    // The stored radix is binary, and the 16# in front of the text has to win over it.
    s->SetStoredRadix(2);
    uint8_t out[8] = {};
    // The bus has eight std_logic elements of one byte each, so FF needs the full 8 bytes, all
    // holding code 3.
    ASSERT_TRUE(t.ParseValue("16#FF", s, out, 8));
    EXPECT_EQ(out[0], 3);  // '1'
    KSignalRecord* bus = c.Add(2, 0, "r#3#rec2 a e#9#std_logicc9 UX01ZWLH- b e#9#std_logicc9 UX01ZWLH- ");
    // Signals 3 and 4 become the two elements of the record, and ParseValue fills one byte for
    // each, in that order.
    c.Add(3, 2);
    c.Add(4, 2);
    uint8_t two[2] = {};
    EXPECT_TRUE(t.ParseValue("(1,0)", bus, two, 2));
    EXPECT_EQ(two[0], 3);
    EXPECT_EQ(two[1], 2);
    EXPECT_FALSE(t.ParseValue("1,0", bus, two, 2));
    // No room is written past the destination.
    EXPECT_FALSE(t.ParseValue("(1,0)", bus, two, 1));
    KValueBuffer v;
    // Without a pool the buffer still works, here with one of its two elements left unset to print
    // as '?'.
    v.InitComposite({1, 1}, nullptr);
    uint8_t one = 3;
    v.SetElement(&one, 0);
    EXPECT_EQ(t.ValueToText(v, bus), "(1,?)");
}

// The text of a wide bus is cut at a limit and ends in "...)", so the closing bracket is kept.
TEST(Types, LongBusTextsAreCut) {
    tpadtest::TestContainer c;
    KSignalRecord* bus = c.Add(1, 0, "");
    std::vector<int> sizes;
    for (int i = 0; i < 300; ++i) {
        c.Add(10 + i, 1, "i#7#integerrict-2147483648 2147483647 ");
        sizes.push_back(4);
    }
    KValueBuffer v;
    v.InitComposite(sizes, nullptr);
    // Each number prints as 11 characters, so 300 of them with commas would take about 3600, well
    // over the limit of 1000.
    int32_t big = -1234567890;
    for (int i = 0; i < 300; ++i) v.SetElement(reinterpret_cast<uint8_t*>(&big), i);
    std::string text = c.types().ValueToText(v, bus);
    EXPECT_EQ(text.substr(text.size() - 4), "...)");
    EXPECT_LE(text.size(), 1000u);
}

// The segments of a signal stay in order and without gaps. Inserting stretches, splits or shifts
// them, and removing or closing an interval moves the later ones back.
TEST(Segments, InsertRemoveAndClose) {
    auto seg = [](int64_t a, int64_t b) { return KWaveSegment({a, 0}, {b, 0}, nullptr, 0, false); };
    auto spans = [](const KSignalRecord* r) {
        std::string s;
        for (auto& x : r->segments) s += "[" + std::to_string(x.start.time) + "," + std::to_string(x.end.time) + ")";
        return s;
    };
    KSignalRecord* r = KSignalRecord::Create();
    r->InsertSegment(seg(0, 5), false, nullptr);
    r->InsertSegment(seg(10, 20), false, nullptr);
    // The inserted [10,20) reaches back to 5 to fill the gap. In the reverse order below, the
    // inserted [0,5) reaches forward to 10.
    EXPECT_EQ(spans(r), "[0,5)[5,20)");
    r->segments.clear();
    r->InsertSegment(seg(10, 20), false, nullptr);
    r->InsertSegment(seg(0, 5), false, nullptr);
    EXPECT_EQ(spans(r), "[0,10)[10,20)");
    KSegments base = r->segments;
    r->InsertSegment(seg(5, 15), false, nullptr);
    // Overwriting cuts the end of the first segment and the start of the second.
    EXPECT_EQ(spans(r), "[0,5)[5,15)[15,20)");
    r->segments = base;
    ReaderMap readers;
    r->InsertSegment(seg(5, 15), true, &readers);
    // In insert mode nothing is lost: the rest of the first segment moves from [5,10) to [15,20),
    // and the second from [10,20) to [20,30).
    EXPECT_EQ(spans(r), "[0,5)[5,15)[15,20)[20,30)");
    r->segments.clear();
    for (auto [a, b] : {std::pair{0, 10}, {10, 20}, {20, 30}}) r->segments.push_back(seg(a, b));
    r->RemoveInterval({5, 0}, {20, 0}, readers);
    // The 15 ps from 5 to 20 go, so the last segment moves from [20,30) to [5,15).
    EXPECT_EQ(spans(r), "[0,5)[5,15)");
    r->segments.clear();
    for (auto [a, b] : {std::pair{0, 10}, {10, 20}, {20, 30}}) r->segments.push_back(seg(a, b));
    r->CloseInterval({5, 0}, {15, 0}, readers);
    // The 10 ps from 5 to 15 go: what is left of the middle segment, [15,20), lands at [5,10), and
    // the last one at [10,20).
    EXPECT_EQ(spans(r), "[0,5)[5,10)[10,20)");
    r->Release();
}

TEST(Segments, ClosedIntervalsReadTheirEventsMoved) {
    tpadtest::TestContainer c;
    KSignalRecord* s = c.Add(1);
    KEventsStreamReader* m = tpadtest::MemoryStream({{0, 0, 0, 2}, {12, 0, 0, 3}, {18, 0, 0, 2}, {25, 0, 0, 3}});
    s->InsertSegment(KWaveSegment({0, 0}, {30, 0}, m, 0, false), false, nullptr);
    // The segment holds its own reference to the reader, so the test gives up its own here and the
    // walk below can still read.
    m->Release();
    ReaderMap readers;
    s->CloseInterval({5, 0}, {15, 0}, readers);
    // What was at 18 and 25 is now at 8 and 15; the events inside the interval are gone.
    EXPECT_EQ(tpadtest::Walk(c, 0, {{1, 0}}),
              (std::vector<std::string>{"start 1 0 t0 at", "ev 1 1 t5", "ev 1 0 t8", "ev 1 1 t15"}));
}

// The attributes are written as key and value texts in alphabetical order of the keys, and a fresh
// signal has none.
TEST(Segments, AttributePairs) {
    KTypesManager types;
    KSignalRecord* r = KSignalRecord::Create();
    EXPECT_TRUE(r->AttributePairs(types).empty());
    r->SetType(types, types.RegisterType("i#7#integerrict-2147483648 2147483647 "));
    r->color = 0x800000;
    r->height = 30;
    r->display |= KSignalRecord::kBold;
    r->SetStoredRadix(16);
    r->analogMin = -5;
    r->analogMax = 5;
    r->stimulator = "1 0ns";
    r->segments.push_back(KWaveSegment({100, 0}, {200, 0}, nullptr, 0, false));
    auto pairs = r->AttributePairs(types);
    std::string keys;
    for (auto& [k, v] : pairs) keys += k + "=" + v + ";";
    // The values are converted for the text: 0x800000 becomes 8388608, the analog range gets four
    // decimals, and StartTime is the start of the first segment, 100.
    EXPECT_EQ(keys,
              "Analog range=-5.0000 5.0000;Bold=1;Color=8388608;Height=30;Radix=16;StartTime=100;Stimulator=1 0ns;");
    r->SetStoredRadix(63);
    EXPECT_EQ(r->StoredRadix(), -1);
    r->Release();
}

// A clone reads the same events with its own cursor, with the offset added to their times.
TEST(MemoryStreams, OffsetsClonesAndOrder) {
    KEventsStreamReader* r = tpadtest::MemoryStream({{0, 0, 0, 2}, {5, 0, 3, 2}, {5, 0, 1, 3}});
    KEventsStreamReader* shifted = r->CloneWithOffset(1000);
    // The clone's first event is at 0 + 1000, so a seek to 500 stands before it.
    shifted->Seek(500);
    EXPECT_EQ(shifted->NextEvent(), 0);
    EXPECT_EQ(shifted->GetTime(), 1000);
    r->Seek(0);
    EXPECT_EQ(r->NextEvent(), 0);
    EXPECT_EQ(r->NextEvent(), 3);  // equal stamps replay in writing order
    EXPECT_EQ(r->NextEvent(), 1);
    EXPECT_EQ(r->NextEvent(), -1);
    EXPECT_EQ(shifted->NextEvent(), 3);  // the clone's cursor did not move with the original
    shifted->Release();
    r->Release();
    // A value of one byte is copied as one byte, never read past.
    KEventsStreamWriter* w = KEventsStreamWriter::OpenMemoryStreamWrite();
    // The value is a heap block of exactly one byte, so reading past it would show under a memory
    // checker.
    std::unique_ptr<uint8_t[]> one(new uint8_t[1]{3});
    w->WriteValue(7, one.get(), 1);
    KEventsStreamReader* back = w->MakeMemoryReader();
    w->Release();
    back->Seek(0);
    EXPECT_EQ(back->NextEvent(), 7);
    uint8_t got[8];
    // The filler shows how much GetEventValue writes: the second byte must still be 0xAA.
    std::memset(got, 0xAA, 8);
    back->GetEventValue(got);
    EXPECT_EQ(got[0], 3);
    EXPECT_EQ(got[1], 0xAA);
    back->Release();
}

// The cache gives a signal's events from a start time on, with events closer together than the
// resolution of 5 folded, and the value at the start apart from them.
TEST(EventsCache, IteratesRunsFromTimes) {
    tpadtest::TestContainer c;
    KSignalRecord* s = c.Add(1);
    KEventsStreamReader* m =
        tpadtest::MemoryStream({{0, 0, 0, 2}, {100, 0, 0, 3}, {102, 0, 0, 2}, {104, 0, 0, 3}, {200, 0, 0, 2}});
    s->InsertSegment(KWaveSegment({0, 0}, {1000, 0}, m, 0, false), false, nullptr);
    m->Release();
    KEventsCache& cache = *c.GetEventsCache();
    // A signal has to be marked before Fill, which caches the marked ones.
    cache.MarkToCache(1);
    cache.Fill(&c);
    ASSERT_TRUE(cache.IsCached(1));
    // Gives one entry per position as kind@time, with d for a folded run. The start value goes to
    // startText, with an a when it begins right at the start time.
    auto items = [&](int64_t start, int64_t end, std::string& startText) {
        KValueBuffer v;
        bool found = false, at = false;
        std::string out;
        auto it = cache.GetIterator(1, start, end, 5, &v, &found, &at);
        startText = found ? std::to_string(v.Kind()) + "@" + std::to_string(v.stamp.time) +
                                ((v.flags & KValueBuffer::kFolded) ? "d" : "") + (at ? "a" : "")
                          : "none";
        for (; it != cache.End(); ++it) {
            const KValueBuffer& p = it.Position();
            out += std::to_string(p.Kind()) + "@" + std::to_string(p.stamp.time) +
                   ((p.flags & KValueBuffer::kFolded) ? "d " : " ");
        }
        return out;
    };
    std::string st;
    // The events at 100, 102 and 104 lie within 5 ps and make one run, listed by its first and
    // last time, so 102 does not appear.
    EXPECT_EQ(items(50, 500, st), "0@100d 0@104 0@200 ");
    EXPECT_EQ(st, "1@0");
    EXPECT_EQ(items(50, 150, st), "0@100d 0@104 2@104 ");
    // The run that begins at 100 becomes the start value here, so it is not listed a second time.
    EXPECT_EQ(items(100, 500, st), "0@104 0@200 ");
    EXPECT_EQ(st, "3@100da");
    EXPECT_EQ(items(300, 500, st), "");
    EXPECT_EQ(st, "1@290");
    EXPECT_EQ(items(1000, 2000, st), "");
    // The segment ends before 1000, so there is no value at that time.
    EXPECT_EQ(st, "none");
}

// Marks that belong together share one counted record, and the last mark to go deletes it. The
// test must not delete info itself.
TEST(Items, DifferenceRecordsAreCountedPerMark) {
    auto* info = new KDifferenceInfo;
    {
        KDifferenceMark a(1, 10, 20);
        a.AttachInfo(info);
        {
            KDifferenceMark b(2, 30, 40);
            KItemDuplicator dup(a);
            b.Accept(dup);  // b now shares the record with its own reference
            EXPECT_EQ(info->refCount, 2);
            // A clone takes a reference too, so the count goes from 2 to 3 and falls back to 1
            // when b and the clone leave the scope.
            auto clone = std::make_unique<KDifferenceMark>(a);
            EXPECT_EQ(info->refCount, 3);
        }
        EXPECT_EQ(info->refCount, 1);
    }
    // The last mark deleted the record (the sanitizers check it went once).
    KItemUI plain;
    plain.SetFlags(0x10000, 0x10000);
    EXPECT_TRUE(plain.IsSelected());
    plain.flags |= KItemUI::kShown;
    // The second argument is a mask of the bits to change, so this clears bit 0 and leaves the
    // selection bit 0x10000 alone.
    plain.SetFlags(0, 1);
    EXPECT_TRUE(plain.IsSelected());
    EXPECT_EQ(plain.flags & 1u, 0u);
    EXPECT_EQ(plain.Clone()->GetPosition().signal, 0);
}

// Cursor numbers are not used again after a removal, and a measurement moves the end that lies
// nearer to the given point.
TEST(Items, CursorsAndMeasurementEnds) {
    KCursorManager cm;
    EXPECT_EQ(cm.AddCursor(100), 1);
    cm.SelectCursor(1);
    cm.RemoveCursor(1);
    EXPECT_EQ(cm.AddCursor(200), 2);
    // Removing the selected cursor ends the selection, and adding another does not select it, so
    // there is no time to give.
    EXPECT_EQ(cm.GetSelectedCursorTime(), -1);
    EXPECT_EQ(cm.FindCursorInRange(150, 250), 2);
    KEventsExtent m(10, 30, 1, 1);
    EXPECT_EQ(m.label, "20 ps");
    ASSERT_TRUE(m.SetEndPoint({1, -1, 0, 20, 0}, 25));  // equally far: the end moves
    EXPECT_EQ(m.end.time, 25);
    // The point lies on signal 2 while both ends are on signal 1, so neither end matches and
    // nothing moves.
    EXPECT_FALSE(m.SetEndPoint({2, -1, 0, 20, 0}, 5));
}
