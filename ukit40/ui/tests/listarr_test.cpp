// The chunked row container and the lazily fetched rows of the
// time-by-signal grid, against a table of events held in memory.
#include "ukit40_ui/dyngridrows.h"
#include "ukit40_ui/listarr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ukit {
namespace {

// Checks a chunked list by its chunk sizes, then a store of grid rows that holds only the events
// fetched so far. StepTable stands in for the signal table: the row store seeks in it and reads
// events forward, and unfetched stretches stay behind as gap markers. Shape prints the rows with
// each marker as a bar, so that islands of fetched rows can be compared as text. The tests set the
// window height before GoToTime, because the height decides how much is fetched.
std::vector<size_t> ChunkSizes(ListArr<int>& a) {
    std::vector<size_t> out;
    for (auto it = a.chunks().begin(); it != a.EndChunk(); ++it) out.push_back(it->size());
    return out;
}

TEST(ListArr, AppendingFillsChunksOf1025) {
    ListArr<int> a;
    EXPECT_TRUE(a.begin() == a.end());
    for (int i = 0; i < 1025; ++i) a.push_back(i);
    EXPECT_EQ(ChunkSizes(a), (std::vector<size_t>{1025}));
    // The first chunk is full at 1025, so this element has to open a second one.
    a.push_back(1025);
    EXPECT_EQ(ChunkSizes(a), (std::vector<size_t>{1025, 1}));
    int expect = 0;
    for (int v : a) EXPECT_EQ(v, expect++);
    EXPECT_EQ(expect, 1026);
    auto it = a.end();
    --it;
    EXPECT_EQ(*it, 1025);
    --it;
    EXPECT_EQ(*it, 1024) << "decrement crosses into the previous chunk";
}

TEST(ListArr, SplittingSharesWithASmallNeighbour) {
    // Both cases insert into a full first chunk. With 767 in the neighbour the 1793 elements are
    // spread over two chunks, 896 + 897; with 768 the neighbour is left alone and the 1026 split
    // into 513 + 513.
    struct Case {
        int neighbour;
        std::vector<size_t> sizes;
    } cases[] = {
        {767, {896, 897}},   // 767 still receives: (1025 + 767) / 2 = 896 stay
        {768, {513, 513, 768}},  // 768 does not: a new chunk takes half of 1026
    };
    for (const Case& c : cases) {
        ListArr<int> a;
        for (int i = 0; i < 1025 + c.neighbour; ++i) a.push_back(i);
        ASSERT_EQ(ChunkSizes(a), (std::vector<size_t>{1025, size_t(c.neighbour)}));
        auto it = a.begin();
        for (int i = 0; i < 1000; ++i) ++it;
        // Inserting before element 1000 moves it to index 1001, past the 896 or 513 that stay in
        // the first chunk, so the iterator has to follow it into another chunk.
        a.insert(it, -1);
        EXPECT_EQ(ChunkSizes(a), c.sizes) << c.neighbour;
        EXPECT_EQ(*it, 1000) << "the iterator keeps its element";
        --it;
        EXPECT_EQ(*it, -1);
        EXPECT_EQ(a.size(), 1026 + c.neighbour);
    }
}

TEST(ListArr, EraseReleasesEmptyChunks) {
    ListArr<int> a;
    for (int i = 0; i < 1026; ++i) a.push_back(i);
    auto it = a.end();
    --it;
    // The last element is alone in its chunk, so the chunk goes with it and the iterator must
    // become the end rather than point into the released chunk.
    a.erase(it);
    EXPECT_TRUE(it == a.end());
    EXPECT_EQ(a.ChunkCount(), 1u);
    EXPECT_EQ(a.size(), 1025);
}

// Events at every `step` ps from 0, `deltas` deltas each, up to `last`.
class StepTable : public ISignalTable {
public:
    StepTable(int64_t step, int deltas, int64_t last) {
        for (int64_t t = 0; t <= last; t += step)
            for (int d = 0; d < deltas; ++d) events.emplace_back(t, d);
    }
    void SeekTime(int64_t time, bool) override {
        // Stops one before the first event at or after the time, since NextEvent advances before
        // it reads. With events every 10 ps, seeking 25 leaves pos on 20 and the next read gives
        // 30; seeking 0 leaves pos at -1. The binary search needs events sorted by time, then
        // delta, as the constructor builds them.
        pos = std::lower_bound(events.begin(), events.end(), ev_time(time, 0)) - events.begin() - 1;
        ++seeks;
    }
    int64_t NextEvent() override {
        ++pos;
        ++reads;
        // A result of -1 means the end was passed. pos then lies outside events, so the event
        // getters must not be called until another seek and read.
        return pos < int64_t(events.size()) ? events[size_t(pos)].time : -1;
    }
    int64_t GetEventTime() override { return events[size_t(pos)].time; }
    int32_t GetEventDelta() override { return events[size_t(pos)].delta; }
    // The pointer refers to the text member and holds only until the next call.
    const char* GetCellText(int32_t column) override {
        text = std::to_string(events[size_t(pos)].time + column);
        return text.c_str();
    }
    std::vector<ev_time> events;
    int64_t pos = -1;
    int seeks = 0, reads = 0;
    std::string text;
};

std::string Shape(DynGridRows& rows) {
    std::string s;
    for (const ev_time& e : rows.Rows()) s += e.IsGap() ? "|" : std::to_string(e.time) + "." + std::to_string(e.delta) + " ";
    return s;
}

TEST(DynGridRows, GoToTimeFetchesAWindowBetweenMarkers) {
    StepTable table(10, 1, 1000);
    DynGridRows rows;
    rows.SetInterface(&table);
    rows.SetLinesInWindow(5);
    rows.GoToTime(0, 0, 1);
    // Five lines and one row of a later time.
    EXPECT_EQ(Shape(rows), "|0.0 10.0 20.0 30.0 40.0 50.0 |");
    EXPECT_EQ(rows.GetLinesCount(), 6);
    // The hidden rows are the two gap markers around the fetched block, which GetLinesCount leaves
    // out.
    EXPECT_EQ(rows.HiddenRows(), 2);
    EXPECT_EQ(rows.LineToTime(0), ev_time(0, 0));
    EXPECT_EQ(rows.LineToTime(3), ev_time(30, 0));
    // A time inside the unfetched gap finds the marker.
    auto it = rows.szukaj(ev_time(500, 0));
    EXPECT_TRUE(it->IsGap());
    // A jump fetches a second island; position 1 puts the time on line 0.
    rows.GoToTime(500, 0, 1);
    EXPECT_EQ(rows.LineToTime(0), ev_time(500, 0));
    // Markers now stand before the first island, between the two and after the second.
    EXPECT_EQ(rows.HiddenRows(), 3);
    // Position 2 puts it near the bottom, with earlier rows fetched back.
    rows.GoToTime(800, 0, 2);
    EXPECT_EQ(rows.LineToTime(3), ev_time(800, 0));
    EXPECT_TRUE(rows.TimeVisible(ev_time(790, 0)));
}

TEST(DynGridRows, FillsJoinIslandsAndCollapseCountsTimes) {
    StepTable table(10, 3, 200);
    DynGridRows rows;
    rows.SetInterface(&table);
    rows.SetLinesInWindow(4);
    rows.GoToTime(0, 0, 1);
    rows.GoToTime(100, 0, 1);
    const int hidden = rows.HiddenRows();
    // Filling up to the second island removes the marker between them.
    rows.FillUntil(ev_time(0, 0), ev_time(100, 0));
    EXPECT_LT(rows.HiddenRows(), hidden);
    // Walks from time 0 to the next marker or the end; strict ordering fails on an event fetched
    // twice or out of order where the islands meet.
    for (auto it = rows.szukaj(ev_time(0, 0)); it != rows.Rows().end() && !it->IsGap(); ++it) {
        auto next = it;
        ++next;
        if (next != rows.Rows().end() && !next->IsGap()) {
            EXPECT_LT(*it, *next);
        }
    }
    rows.SetCollaps(true);
    rows.GoToTime(50, 0, 1);
    EXPECT_EQ(rows.LineToTime(0), ev_time(50, 2)) << "a collapsed line shows the last delta of its time";
    EXPECT_EQ(rows.LineToTime(1), ev_time(60, 2));
}

TEST(DynGridRows, TryBackStopsAtZeroAndNoTableReadsNothing) {
    StepTable table(1000, 1, 5000);
    DynGridRows rows;
    rows.SetInterface(&table);
    rows.SetLinesInWindow(20);
    // Only 0 and 1000 come before 2000, too few to push it near the bottom of 20 lines, so the
    // view starts at the first event.
    rows.GoToTime(2000, 0, 2);
    EXPECT_EQ(rows.LineToTime(0), ev_time(0, 0)) << "only two rows exist before 2000";
    DynGridRows none;
    none.SetLinesInWindow(10);
    none.GoToTime(0, 0, 1);
    EXPECT_EQ(none.GetLinesCount(), 0);
    EXPECT_EQ(none.FillTimes(ev_time(0, 0), 5), 0);
}

TEST(DynGridRows, JumpsReadOnlyAroundTheView) {
    StepTable table(1, 1, 2000000);
    DynGridRows rows;
    rows.SetInterface(&table);
    rows.SetLinesInWindow(30);
    rows.GoToTime(1500000, 0, 0);
    EXPECT_LT(rows.GetLinesCount(), 200);
    EXPECT_LT(table.reads, 400);
    // Position 0 puts the time three quarters down the window: 30 * 3 / 4 is 22 in integer
    // division.
    EXPECT_EQ(rows.LineToTime(30 * 3 / 4), ev_time(1500000, 0));
}

}  // namespace
}  // namespace ukit
