// The grid view's arithmetic as tables: the scroll-bar scale, horizontal
// scrolling, column widths, bookmarks, sort steps and the byte comparison,
// the colour order of Colorize, the keys an in-place editor keeps, the
// layout, port images, bookmark marks and browse tips.
#include <gtest/gtest.h>

#include "tracepad/grid/rules.h"

using namespace tpad::grid;

namespace {

TEST(GridRules, ScrollScale) {
    struct Case {
        int64_t t, total;
        int32_t pos;
    } cases[] = {
        {0, 1000, 0},
        {1000, 1000, kScrollMax},          // the total maps to the last position, never 2^31-1
        {500, 1000, kScrollMax / 2},
        {-5, 1000, 0},                     // negative: 0
        {1, INT64_MAX, 0},                 // below 1: 0
        {2000, 1000, kScrollMax},          // beyond the total: clamped
        {0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeToScrollPos(c.t, c.total), c.pos) << c.t << " of " << c.total;
    // Back from a position: the multiplication by 1/2147483646, truncated.
    EXPECT_EQ(ScrollPosToTime(kScrollMax, 1000), 1000);
    EXPECT_EQ(ScrollPosToTime(0, 1000), 0);
    EXPECT_EQ(ScrollPosToTime(kScrollMax / 2, 1000000), 500000);
    EXPECT_EQ(ScrollPosToTime(kScrollMax / 2 - 1, 1000000), 499999);  // truncated
    EXPECT_EQ(ScrollPosToTime(kScrollMax, INT64_MAX), INT64_MAX);
    // The total: page end, data end and a linked simulation's time.
    EXPECT_EQ(ScrollTotal(100, 50, false, 500), 100);
    EXPECT_EQ(ScrollTotal(100, 150, false, 500), 150);
    EXPECT_EQ(ScrollTotal(100, 150, true, 500), 500);
}

TEST(GridRules, HorizontalScrollCodes) {
    constexpr int64_t M = INT64_MAX;
    struct Case {
        int code;
        int64_t s, P, track, last;
        std::optional<int64_t> start;
    } cases[] = {
        {0, 0, 1000, 0, 0, 0},                   // line left at 0 stays
        {0, 550, 1000, 0, 0, 450},
        {0, 50, 1000, 0, 0, 0},
        {1, 0, 1000, 0, 0, 100},
        {1, M - 1000, 1000, 0, 0, M - 1000},     // line right near the end stops
        {2, 600, 999, 0, 0, 0},                  // page left from less than 2/3 page
        {2, 2000, 999, 0, 0, 2000 - 666},
        {3, 0, 999, 0, 0, 666},
        {3, M - 1000, 999, 0, 0, M - 999},       // page right near the end: M - P
        {4, 777, 1000, 5, 0, 777},
        {5, 0, 1000, M, 0, M - 1000},            // the thumb never passes M - P
        {5, 0, 1000, 300, 0, 300},
        {6, 500, 1000, 0, 0, 0},
        {7, 500, 1000, 0, 12345, 12345},
        {8, 500, 1000, 0, 0, std::nullopt},
        {0xFF, 500, 1000, 0, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HorizontalStart(c.code, c.s, c.P, c.track, c.last), c.start) << "code " << c.code << " s " << c.s;
}

TEST(GridRules, ColumnWidths) {
    // Widths of the items left of the waveform area; the client is 600.
    const std::vector<int> widths = {120, 75, 30};
    EXPECT_EQ(LimitTrackedWidth(widths, 0, 200, 600), 200);  // 305 < 500
    EXPECT_EQ(LimitTrackedWidth(widths, 0, 500, 600), 395);  // 100 pixels stay
    EXPECT_EQ(LimitTrackedWidth(widths, 2, 1000, 600), 305);
    // Best fit: at least 10, at most what leaves 100.
    EXPECT_EQ(BestFitWidth(0, 200, 600), 10);
    EXPECT_EQ(BestFitWidth(150, 200, 600), 150);
    EXPECT_EQ(BestFitWidth(450, 200, 600), 300);
}

TEST(GridRules, BookmarksAndSortSteps) {
    std::set<int64_t> marks;
    EXPECT_TRUE(ToggleBookmark(marks, 1000, 70));
    EXPECT_FALSE(ToggleBookmark(marks, 1060, 70));  // within 7 pixels: removed
    EXPECT_TRUE(marks.empty());
    EXPECT_TRUE(ToggleBookmark(marks, 1000, 70));
    EXPECT_FALSE(ToggleBookmark(marks, 1071, 70));  // t - d - 1 reaches it
    EXPECT_TRUE(ToggleBookmark(marks, 1000, 70));
    EXPECT_TRUE(ToggleBookmark(marks, 1072, 70));  // just outside: a second one
    EXPECT_EQ(marks.size(), 2u);
    EXPECT_FALSE(ToggleBookmark(marks, 1001, 70));  // the first one in reach goes, not both
    EXPECT_EQ(marks, (std::set<int64_t>{1072}));

    // Clicking the sort column cycles; another column starts ascending.
    EXPECT_EQ(NextSortOrder(0, true), 1);
    EXPECT_EQ(NextSortOrder(1, true), 2);
    EXPECT_EQ(NextSortOrder(2, true), 0);
    EXPECT_EQ(NextSortOrder(2, false), 1);

    EXPECT_LT(CompareBytes("ABC", "abc"), 0);  // case counts: "abc" after "ABC"
    EXPECT_LT(CompareBytes("ab", "abc"), 0);
    EXPECT_GT(CompareBytes("\xE9", "z"), 0);  // unsigned bytes
    EXPECT_EQ(CompareBytes("x", "x"), 0);
}

TEST(GridRules, ColorizeOrderSkipsGrey) {
    const int expected[] = {0, 1, 3, 4, 5, 6, 7, 0, 1, 3};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ColorizeIndex(i), expected[i]) << i;
    EXPECT_EQ(kColorizeTable[ColorizeIndex(8)], 0x8040C0u);  // the ninth row
    for (int i = 0; i < 50; ++i) EXPECT_NE(ColorizeIndex(i), 2);
}

TEST(GridRules, EditorKeys) {
    std::set<uint32_t> withCtrl, without;
    for (uint32_t k = 0; k < 256; ++k) {
        if (EditorWantsKey(k, true)) withCtrl.insert(k);
        if (EditorWantsKey(k, false)) without.insert(k);
    }
    EXPECT_EQ(withCtrl, (std::set<uint32_t>{33, 34, 35, 36, 37, 38, 39, 40, 'C', 'H', 'I', 'J', 'M', 'V', 'X', 'Z'}));
    EXPECT_EQ(without, (std::set<uint32_t>{8, 27, 46}));
}

TEST(GridRules, Layout) {
    // 800 x 400, bars 16, header 20, timers pane 21, grid 225 wide.
    const GridLayout l = ComputeLayout(800, 400, 16, 16, 20, 21, 225);
    EXPECT_EQ(l.rulerTop, 11);
    EXPECT_EQ(l.rowsTop, 20);
    EXPECT_EQ(l.waveformRight, 784);
    EXPECT_EQ(l.rowsBottom, 400 - 21 - 16);
    EXPECT_EQ(l.gridW, 225);
    EXPECT_EQ(l.gridH, 363 - 20);
    EXPECT_EQ(l.hbarX, 224);
    EXPECT_EQ(l.hbarY, 384);
    EXPECT_EQ(l.hbarW, 784 - 225 - 48 + 1);
    EXPECT_EQ(l.vbarX, 784);
    EXPECT_EQ(l.prevX, 784 - 48);
    EXPECT_EQ(l.chooserX, 784 - 32);
    EXPECT_EQ(l.nextX, 784 - 16);
    EXPECT_EQ(l.paneX, 225);
    EXPECT_EQ(l.paneW, 784 - 225);
    EXPECT_EQ(l.timersY, 363);
    EXPECT_EQ(l.timersH, 21);
    // The buttons end where the horizontal bar's room ends.
    EXPECT_EQ(l.hbarX + l.hbarW, l.prevX);
}

TEST(GridRules, ImagesMarksAndTips) {
    const int images[] = {-1, 1, 2, 3, 5, 6, 0, -1};
    for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(SignalImage(kind), images[kind]) << kind;
    // Right edge 500, scroll bar 16: the left half once x + 4 > 480.
    EXPECT_EQ(BookmarkMark(3, 500, 16), 3);
    EXPECT_EQ(BookmarkMark(7, 500, 16), 1);
    EXPECT_EQ(BookmarkMark(476, 500, 16), 1);
    EXPECT_EQ(BookmarkMark(477, 500, 16), 2);
    EXPECT_EQ(BookmarkMark(int64_t(1) << 40, 500, 16), 0);

    EXPECT_EQ(BrowseButtonTip(32975, 32902), "Next Bookmark (Ctrl+Right Arrow)");
    EXPECT_EQ(BrowseButtonTip(32975, 32903), "Previous Bookmark (Ctrl+Left Arrow)");
    EXPECT_EQ(BrowseButtonTip(32979, 1006), "Select Browse Object");
    EXPECT_EQ(BrowseButtonTip(1, 32902), "");
    EXPECT_EQ(BrowseButtonTip(32974, 42), std::nullopt);
    EXPECT_EQ(FindBrowseObject(32979)->color, 0x0000FFu);
    EXPECT_EQ(FindBrowseObject(32978)->color, 0x00FFFFu);
    EXPECT_EQ(FindBrowseObject(32974)->next, 32904);
}

}  // namespace
