// The split grid view: pieces, fitting, hit tests, header selection, the
// split drag and dragging columns to a new place.
#include "ukit40_ui/splitgrid.h"

#include <gtest/gtest.h>

namespace ukit {
namespace {

class SplitGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({1200, 600});
        parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 1200, 600), 0, 0);
        grid.SetGVStyle(8);
        ASSERT_TRUE(grid.CreateView(parent.GetSafeHwnd(), pw::Rect(0, 0, 1000, 300)));
    }
    static CGridViewColumnSpec Spec(int width, int format = 9) {
        CGridViewColumnSpec s;
        s.title = "c";
        s.width = s.user_width = width;
        s.format = format;
        return s;
    }
    std::vector<int> Widths(int piece) {
        std::vector<int> w;
        for (int i = 0; i < grid.GetColumnsCount(piece); ++i) w.push_back(grid.GetDisplayColumn(piece, i)->GetWidth());
        return w;
    }
    std::vector<int> Order(int piece) { return grid.GetPiece(piece).mapping; }
    std::vector<bool> Selected(int piece) {
        std::vector<bool> s;
        for (int i = 0; i < grid.GetColumnsCount(piece); ++i) s.push_back(grid.GetDisplayColumn(piece, i)->GetState() & 1);
        return s;
    }
    pw::Point Header(int piece, int index) {
        const int right = grid.KonKolumny(piece, index);
        return D().ToScreen(grid.GetSafeHwnd(), {right - 12, 3});
    }
    void Click(pw::Point p, uint32_t keys = 0) {
        if (keys & pw::MK_SHIFT) D().SetKeyDown(pw::VK_SHIFT, true);
        if (keys & pw::MK_CONTROL) D().SetKeyDown(pw::VK_CONTROL, true);
        D().Click(p);
        D().SetKeyDown(pw::VK_SHIFT, false);
        D().SetKeyDown(pw::VK_CONTROL, false);
        D().AdvanceTime(1000);
    }
    pw::Desktop& D() { return pw::Desktop::Default(); }
    pw::Wnd parent;
    CSplitGridView grid;
};

TEST_F(SplitGridTest, PiecesShareTheArea) {
    EXPECT_EQ(grid.GetPiece(0).origin, 0);
    EXPECT_EQ(grid.GetPiece(0).width, 250);
    EXPECT_EQ(grid.GetPiece(1).origin, 251);
    EXPECT_EQ(grid.GetPiece(1).width, 749);
    for (int i = 0; i < 3; ++i) grid.InsertColumn(0, i, Spec(80), 0);
    grid.RecalcLayout(1);
    EXPECT_EQ(Widths(0), (std::vector<int>{84, 83, 83}));
    grid.InsertColumn(0, 3, Spec(80), 0);
    EXPECT_EQ(Widths(0), (std::vector<int>{63, 63, 62, 62}));
    EXPECT_EQ(grid.GetDisplayColumn(0, 0)->GetUserWidth(), 84) << "the user width is the width before";
}

TEST_F(SplitGridTest, FittingGrowsTowardUserWidthsAndShrinksFromTheEnd) {
    grid.InsertColumn(1, 0, Spec(40), 0);
    grid.InsertColumn(1, 1, Spec(30), 0);
    grid.GetDisplayColumn(1, 0)->SetUserWidth(60);
    grid.GetDisplayColumn(1, 1)->SetUserWidth(30);
    EXPECT_EQ(grid.ustaw_cz(1, 100), 100);
    EXPECT_EQ(Widths(1), (std::vector<int>{60, 40}));
    EXPECT_EQ(grid.ustaw_cz(1, 70), 70);
    EXPECT_EQ(Widths(1), (std::vector<int>{60, 10}));
    EXPECT_EQ(grid.ustaw_cz(5, 70), 0);
}

TEST_F(SplitGridTest, HitTests) {
    for (int i = 0; i < 8; ++i) grid.InsertColumn(1, i, Spec(100), 0);
    grid.InsertColumn(0, 0, Spec(100), 0);
    for (int l = 0; l < 40; ++l) {
        grid.PushBackLine({});
        for (int h = 0; h < grid.GetColumnsCount(); ++h) grid.GetColumn(h)->PushBackItem({std::to_string(l)});
    }
    grid.RecalcLayout(1);
    SGridViewHitTestInfo info;
    EXPECT_EQ(grid.HitTest({251, 3}, &info), 4) << "near the split: the split edge, not a column edge";
    info = {};
    EXPECT_EQ(grid.HitTest({251 + 30, 3}, &info), 1);
    EXPECT_EQ(info.piece, 1);
    EXPECT_EQ(info.insert, 0);
    EXPECT_EQ(grid.HitTest({251 + 70, 3}, &info), 1);
    EXPECT_EQ(info.insert, 1);
    EXPECT_EQ(grid.HitTest({251 + 100, 3}, &info), 2);
    // The eighth column (700..800 of a 749-pixel piece) shows only in part:
    // no insertion place.
    EXPECT_EQ(grid.HitTest({251 + 720, 3}, &info), 1);
    EXPECT_EQ(info.column, 7);
    EXPECT_EQ(info.insert, -1);
    // Lines.
    grid.SelectLines(2, 2);
    grid.FocusLine(5, true);
    EXPECT_EQ(grid.GetLineState(2) & 1, 1u);
    EXPECT_EQ(grid.GetLineState(3) & 1, 1u);
    EXPECT_EQ(grid.GetLineState(0) & 1, 0u) << "focusing clears the old focused line only";
    EXPECT_EQ(grid.GetLineState(5) & 1, 1u);
    grid.SendMessage(pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(grid.GetFirstVisibleLine(), 3);
    grid.SetVScrollbarVisible(0);
    grid.RecalcLayout(1);
    EXPECT_EQ(grid.GetFirstVisibleLine(), 0);
}

TEST_F(SplitGridTest, HeaderClicksSelectColumns) {
    for (int i = 0; i < 5; ++i) grid.InsertColumn(1, i, Spec(100), 0);
    grid.InsertColumn(1, 5, Spec(100, 1), 0);  // not selectable
    grid.RecalcLayout(1);
    Click(Header(1, 1));
    EXPECT_EQ(Selected(1), (std::vector<bool>{0, 1, 0, 0, 0, 0}));
    Click(Header(1, 1));
    EXPECT_EQ(Selected(1), (std::vector<bool>{0, 0, 0, 0, 0, 0})) << "a plain click on the only selected column";
    Click(Header(1, 1));
    Click(Header(1, 3), pw::MK_CONTROL);
    EXPECT_EQ(Selected(1), (std::vector<bool>{0, 1, 0, 1, 0, 0}));
    Click(Header(1, 4), pw::MK_SHIFT);
    EXPECT_EQ(Selected(1), (std::vector<bool>{0, 0, 0, 1, 1, 0})) << "from the anchor (the last toggled) to 4";
    Click(Header(1, 1));
    Click(Header(1, 4), pw::MK_SHIFT);
    EXPECT_EQ(Selected(1), (std::vector<bool>{0, 1, 1, 1, 1, 0}));
    Click(Header(1, 5));
    EXPECT_EQ(Selected(1), (std::vector<bool>{0, 1, 1, 1, 1, 0})) << "a non-selectable header does nothing";
}

TEST_F(SplitGridTest, DraggingColumnsAndTheSplit) {
    for (int i = 0; i < 5; ++i) grid.InsertColumn(1, i, Spec(100), 0);
    grid.RecalcLayout(1);
    grid.SelectColumns(1, 1, 1, 1, 1);
    grid.SelectColumns(1, 3, 1, 1, 0);
    EXPECT_EQ(Order(1), (std::vector<int>{0, 1, 2, 3, 4}));
    grid.MoveSelectedColumns(1, 4);
    EXPECT_EQ(Order(1), (std::vector<int>{0, 2, 1, 3, 4}));
    // With the mouse: press the selected column at place 2 (handle 1), drag
    // over the header near the left edge of place 0, release.
    D().MouseDown(Header(1, 2));
    D().MouseMove(D().ToScreen(grid.GetSafeHwnd(), {251 + 10, 3}));
    EXPECT_EQ(grid.DropMarker(), 0);
    D().MouseUp(D().ToScreen(grid.GetSafeHwnd(), {251 + 10, 3}));
    EXPECT_EQ(Order(1), (std::vector<int>{1, 3, 0, 2, 4})) << "the selected columns, in their order, at the front";
    EXPECT_EQ(grid.DropMarker(), -1);
    // An unselected column while others are selected starts no drag, and
    // the selection stays.
    D().AdvanceTime(1000);
    D().MouseDown(Header(1, 2));
    D().MouseMove(D().ToScreen(grid.GetSafeHwnd(), {251 + 10, 3}));
    D().MouseUp(D().ToScreen(grid.GetSafeHwnd(), {251 + 10, 3}));
    EXPECT_EQ(Order(1), (std::vector<int>{1, 3, 0, 2, 4}));
    EXPECT_EQ(Selected(1), (std::vector<bool>{1, 1, 0, 0, 0}));
    // The split: dragged far right, piece 1 keeps 25 pixels.
    D().MouseDown(D().ToScreen(grid.GetSafeHwnd(), {251, 3}));
    D().MouseMove(D().ToScreen(grid.GetSafeHwnd(), {995, 3}));
    D().MouseUp(D().ToScreen(grid.GetSafeHwnd(), {995, 3}));
    EXPECT_EQ(grid.GetPiece(1).width, 25);
}

TEST_F(SplitGridTest, HeldNearAPieceEdgeItScrollsOnTheTimer) {
    for (int i = 0; i < 5; ++i) grid.InsertColumn(1, i, Spec(300), 0);
    for (int l = 0; l < 5; ++l) {
        grid.PushBackLine({});
        for (int h = 0; h < grid.GetColumnsCount(); ++h) grid.GetColumn(h)->PushBackItem({std::to_string(l)});
    }
    grid.RecalcLayout(1);
    ASSERT_TRUE(grid.GetPiece(1).scrolls);
    grid.ScrollRight(1, 200);
    const int scrolled = grid.GetPiece(1).scrollX;
    ASSERT_EQ(scrolled, 200);
    const int left = grid.GetPiece(1).origin;
    const auto at = [&](int x, int y) { return D().ToScreen(grid.GetSafeHwnd(), {x, y}); };
    // Press a header, move onto the next one (the drag starts), then close
    // to the piece's left edge: moves alone scroll nothing, each tick of the
    // 50 ms timer scrolls 6 pixels and puts the marker at the place now under
    // the cursor.
    D().MouseDown(at(left + 150, 3));
    D().MouseMove(at(left + 300, 3));
    EXPECT_EQ(grid.GetPiece(1).scrollX, scrolled);
    D().MouseMove(at(left + 5, 3));
    D().MouseMove(at(left + 6, 3));
    EXPECT_EQ(grid.GetPiece(1).scrollX, scrolled);
    D().AdvanceTime(50 * 3);
    EXPECT_EQ(grid.GetPiece(1).scrollX, scrolled - 18);
    SGridViewHitTestInfo info;
    ASSERT_EQ(grid.HitTest({left + 6, 3}, &info), 1);
    EXPECT_EQ(grid.DropMarker(), info.insert);
    // Away from the edge the timer scrolls nothing.
    D().MouseMove(at(left + 200, 3));
    D().AdvanceTime(50 * 3);
    EXPECT_EQ(grid.GetPiece(1).scrollX, scrolled - 18);
    // Near the right edge it scrolls the other way.
    D().MouseMove(at(left + grid.GetPiece(1).width - 5, 3));
    D().AdvanceTime(50 * 2);
    EXPECT_EQ(grid.GetPiece(1).scrollX, scrolled - 6);
    // The release stops the timer.
    D().MouseUp(at(left + grid.GetPiece(1).width - 5, 3));
    D().AdvanceTime(50 * 3);
    EXPECT_EQ(grid.GetPiece(1).scrollX, scrolled - 6);
    EXPECT_EQ(grid.DropMarker(), -1);

    // A line pressed in the left zone and held scrolls too, until the
    // piece reaches its start.
    D().AdvanceTime(1000);
    const int y = grid.GetHeaderHeight() + grid.GetLineHeight() + 2;
    D().MouseDown(at(left + 5, y));
    D().AdvanceTime(50 * 2);
    EXPECT_EQ(grid.GetPiece(1).scrollX, scrolled - 18);
    D().AdvanceTime(50 * 100);
    EXPECT_EQ(grid.GetPiece(1).scrollX, 0);
    D().MouseUp(at(left + 5, y));
    // A line pressed away from the zones: moving into one later scrolls
    // nothing (the press named no piece to scroll).
    grid.ScrollRight(1, 60);
    D().AdvanceTime(1000);
    D().MouseDown(at(left + 200, y));
    D().MouseMove(at(left + 5, y));
    D().AdvanceTime(50 * 3);
    EXPECT_EQ(grid.GetPiece(1).scrollX, 60);
    D().MouseUp(at(left + 5, y));
}

}  // namespace
}  // namespace ukit
