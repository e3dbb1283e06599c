// The grid view and the time-by-signal grid on the headless window model,
// and the list-file signal table behind the grid.
#include "ukit40_ui/dyngrid.h"
#include "ukit40_ui/gridview.h"
#include "ukit40_ui/listfile.h"

#include "platform_draw/raster.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ukit {
namespace {

// Both grid fixtures build on this. It resets the shared desktop model and then creates an 800 by
// 600 popup that fills it, so windows, focus, capture and held keys from an earlier test don't
// reach the next one. The reset has to come first, because the parent is created on the desktop
// that the reset prepares.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({800, 600});
        parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 800, 600), 0, 0);
    }
    // Mouse, key, timer and paint calls in the tests go through this one desktop, which takes
    // mouse points in screen coordinates.
    pw::Desktop& D() { return pw::Desktop::Default(); }
    pw::Wnd parent;
};

CGridViewColumnSpec Spec(const std::string& title, int width, int format = 9) {
    CGridViewColumnSpec s;
    s.title = title;
    s.width = width;
    s.format = format;
    return s;
}

TEST_F(GridTest, GridColumnsLinesAndHitTests) {
    CGridView grid;
    grid.SetGVStyle(8 | 4);
    ASSERT_TRUE(grid.CreateView(parent.GetSafeHwnd(), pw::Rect(0, 0, 400, 200)));
    EXPECT_EQ(grid.InsertColumn(0, Spec("a", 50), false), 0);
    EXPECT_EQ(grid.InsertColumn(1, Spec("b", 60), false), 1);
    // Position 0 puts c in front of a and b, but its handle is the next free number, 2. From here
    // display order is c, a, b while the handles read 2, 0, 1.
    EXPECT_EQ(grid.InsertColumn(0, Spec("c", 40), false), 2) << "handles grow, whatever the position";
    // With three columns, position 5 lies past the end, so the insertion is refused with -1 and
    // the layout below still counts three columns.
    EXPECT_EQ(grid.InsertColumn(5, Spec("x", 40), false), -1);
    EXPECT_EQ(grid.GetColumnHandle(0), 2);
    // The widths 40 + 50 + 60 make 150, and one pixel of grid line for each of the three columns
    // brings it to 153.
    EXPECT_EQ(grid.GetTotalWidth(), 153);
    for (int l = 0; l < 30; ++l) {
        // The line is added empty and then one item goes to each column, so that the columns stay
        // as long as the list of lines.
        grid.PushBackLine({});
        for (auto& c : grid.GetColumns()) c.PushBackItem({c.Title() + std::to_string(l)});
    }
    grid.RecalcLayout();
    const int H = grid.GetHeaderHeight();
    EXPECT_EQ(H, grid.GetLineHeight() + 2);
    SGridViewHitTestInfo info;
    // Column c spans 0..41 with its grid line; its right edge is at 41.
    struct Case {
        // Result 2 is a column edge, 1 the rest of the header and 3 a cell. The edge zone reaches
        // two pixels to both sides of 41, so x = 43 still belongs to column 0 though it lies over
        // the next one, while 38 and 44 are plain header. x = 300 is past the total of 153 and
        // gives column 3, one past the last index.
        int x, y, result, column;
    } cases[] = {{39, 2, 2, 0}, {43, 2, 2, 0}, {38, 2, 1, 0}, {44, 2, 1, 1}, {300, 2, 1, 3}, {60, H + 1, 3, 1}};
    for (const Case& c : cases) {
        // Cleared for each case, so that a column left from the hit before can't pass for a fresh
        // answer.
        info = {};
        EXPECT_EQ(grid.HitTest({c.x, c.y}, &info), c.result) << c.x;
        EXPECT_EQ(info.column, c.column) << c.x;
    }
    grid.SelectLines(5, 3);
    for (int l = 0; l < 10; ++l) EXPECT_EQ((grid.GetLineState(l) & 1) != 0, l >= 5 && l <= 7) << l;
    grid.GoToLine(25);
    EXPECT_EQ(grid.GetFocusedLine(), 25);
    EXPECT_LE(grid.GetFirstVisibleLine(), 25);
    EXPECT_GT(grid.GetFirstVisibleLine() + grid.LinesInWindow(), 25);
    // Header clicks toggle selectable columns only.
    D().Click(D().ToScreen(grid.GetSafeHwnd(), {10, 2}));
    EXPECT_EQ(grid.GetDisplayColumn(0).GetState() & 1, 1);
    // A second of model time between the clicks keeps them apart as two single clicks, so the
    // second one toggles the column back.
    D().AdvanceTime(1000);
    D().Click(D().ToScreen(grid.GetSafeHwnd(), {10, 2}));
    EXPECT_EQ(grid.GetDisplayColumn(0).GetState() & 1, 0);
    // Dragging an edge resizes, never below 10 pixels.
    D().MouseDown(D().ToScreen(grid.GetSafeHwnd(), {41, 2}));
    D().MouseMove(D().ToScreen(grid.GetSafeHwnd(), {0, 2}));
    D().MouseUp(D().ToScreen(grid.GetSafeHwnd(), {0, 2}));
    EXPECT_EQ(grid.GetDisplayColumn(0).spec.width, 10);
}

TEST(GridShorten, LabelsEndInDots) {
    plat::draw::RasterDC dc(plat::draw::Size{10, 10});
    // The limits are measured from the text itself, so the test holds for whatever font the device
    // context uses: the full width fits, one pixel less must shorten.
    const int full = dc.GetTextExtent("abcdefgh").cx;
    EXPECT_EQ(CGridView::Shorten(dc, "abcdefgh", full), "abcdefgh");
    const std::string s = CGridView::Shorten(dc, "abcdefgh", full - 1);
    EXPECT_EQ(s.substr(s.size() - 3), "...");
    // Two pixels are too few even for the dots, and the result is a single blank rather than an
    // empty string.
    EXPECT_EQ(CGridView::Shorten(dc, "abcdefgh", 2), " ");
    // Scroll positions count steps of six pixels, and the second argument is the whole range.
    // While the range fits in 0x7FFF steps they are used as they are. 0x8000 steps are divided by
    // 256 and give 0x80; 0x800000 divided once is 0x8000, still too large, so it is divided again
    // and gives 0x80 too.
    EXPECT_EQ(CGridView::XtoHScroll(6 * 0x7FFF, 6 * 0x7FFF), 0x7FFF);
    EXPECT_EQ(CGridView::XtoHScroll(6 * 0x8000, 6 * 0x8000), 0x80);
    EXPECT_EQ(CGridView::XtoHScroll(6 * 0x800000, 6 * 0x800000), 0x80);
}

// Events every 10 ps, two signals.
class TenPsTable : public ISignalTable {
public:
    explicit TenPsTable(int64_t last) : last_(last) {}
    // Rounds the time up to a multiple of ten and then goes one step back, so that the following
    // NextEvent lands on the first event at or after it. Seeking 25 sets 20 and the next event is
    // 30; seeking 30 also sets 20, and again gives 30.
    void SeekTime(int64_t time, bool) override { t_ = (time + 9) / 10 * 10 - 10; }
    // The last time is inclusive: with last_ = 1000 the event at 1000 is returned and the call
    // after it gives -1. The position keeps moving past the end, so reading again needs a
    // SeekTime.
    int64_t NextEvent() override {
        t_ += 10;
        return t_ <= last_ ? t_ : -1;
    }
    int64_t GetEventTime() override { return t_; }
    int32_t GetEventDelta() override { return 0; }
    // Columns count across both pieces: 0 is time, 1 delta, and the signals start at 2. At time 30
    // column 2 gives "1" and column 3 gives "3". The pointer leads into text_, so it holds only
    // until the next call.
    const char* GetCellText(int32_t column) override {
        text_ = column == 2 ? std::to_string(t_ / 10 % 2) : std::to_string(t_ / 10);
        return text_.c_str();
    }

private:
    // Starts one step before zero, so that the first NextEvent without a seek returns the event at
    // 0.
    int64_t last_, t_ = -10;
    std::string text_;
};

class DynGridTest : public GridTest {
protected:
    // Builds a grid of two pieces, time and delta in piece 0 and the signals in piece 1. The
    // column changes are bracketed by BeginColChange and EndColChange, and the messages are pumped
    // at the end so that PaintedRows is filled when the test starts to look at it.
    void Make(int64_t last) {
        table = std::make_unique<TenPsTable>(last);
        ASSERT_TRUE(grid.CreateView(parent.GetSafeHwnd(), pw::Rect(0, 0, 500, 300)));
        grid.SetInterface(table.get());
        grid.BeginColChange();
        grid.InsertColumn(0, 0, Spec("time", 60));
        grid.InsertColumn(0, 1, Spec("delta", 30));
        grid.InsertColumn(1, 0, Spec("clk", 60, 9));
        grid.InsertColumn(1, 1, Spec("count", 80, 9));
        grid.EndColChange();
        grid.GoToTime(0, 0, 1);
        D().PumpMessages();
    }
    // The grid is given a raw pointer to this table. Members are destroyed in reverse order, so
    // with the table declared first the grid goes before the data it reads.
    std::unique_ptr<TenPsTable> table;
    DynGridView grid;
};

TEST_F(DynGridTest, PaintsTheRowsOfTheWindow) {
    Make(1000000);
    const int lines = grid.GetLinesInWindow();
    ASSERT_GT(lines, 5);
    ASSERT_EQ(grid.PaintedRows().size(), size_t(lines));
    EXPECT_EQ(grid.PaintedRows()[0], ev_time(0, 0));
    EXPECT_EQ(grid.PaintedRows()[3], ev_time(30, 0));
    // Piece 0 is fitted to a fifth of the table; its two columns share it.
    EXPECT_EQ(grid.GetPiece(0).width, 200 * 500 / 1000);
    // The widths asked for, 60 and 30, add up to 90, yet the columns fill the fitted 100 pixels.
    EXPECT_EQ(grid.GetTotalWidth(0), grid.GetPiece(0).width);
    // Line scrolling by keys and the wheel.
    grid.SetFocus();
    D().PressKey(pw::VK_DOWN);
    D().PumpMessages();
    EXPECT_EQ(grid.PaintedRows()[0], ev_time(10, 0));
    // One wheel notch of -120 moves three lines, from 10 to 40.
    grid.SendMessage(pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(0, -120), 0);
    D().PumpMessages();
    EXPECT_EQ(grid.PaintedRows()[0], ev_time(40, 0));
    // A page is two lines less than the window, so the last two rows of the old window stay in
    // sight. With 20 lines the first row goes from 40 to 40 + 180 = 220, and the old window ended
    // at 230.
    D().PressKey(pw::VK_NEXT);
    D().PumpMessages();
    EXPECT_EQ(grid.PaintedRows()[0], ev_time(40 + 10 * (lines - 2), 0));
    // A jump far away reads only around the view.
    grid.GoToTime(900000, 0, 1);
    D().PumpMessages();
    EXPECT_EQ(grid.PaintedRows()[0], ev_time(900000, 0));
    // Time 900000 is row 90000 of the table. A line count below ten windows shows that the rows
    // between were not fetched on the way.
    EXPECT_LT(grid.GetLinesCount(), 10 * lines);
    // The row above the jump target must be reachable as well, so the grid has to read backwards
    // from where it landed.
    D().PressKey(pw::VK_UP);
    D().PumpMessages();
    EXPECT_EQ(grid.PaintedRows()[0], ev_time(899990, 0));
}

TEST_F(DynGridTest, CellSelectionAndColumnClicks) {
    Make(1000);
    const int H = grid.GetHeaderHeight(), h = grid.GetLineHeight();
    const int x = grid.GetPiece(1).left + 20;
    D().Click(D().ToScreen(grid.GetSafeHwnd(), {x, H + 2 * h + 2}));
    EXPECT_EQ(grid.GetSelection().begin, ev_time(20, 0));
    EXPECT_EQ(grid.GetSelection().left, 0);
    D().SetKeyDown(pw::VK_SHIFT, true);
    D().PressKey(pw::VK_DOWN);
    D().PressKey(pw::VK_DOWN);
    D().SetKeyDown(pw::VK_SHIFT, false);
    EXPECT_EQ(grid.GetSelection().end, ev_time(40, 0));
    D().PumpMessages();
    // The selected cell is painted in colour 2 dithered with white while
    // the grid has the focus.
    const auto shot = D().Snapshot(grid.GetSafeHwnd(), true);
    const int y = H + 3 * h + h / 2;
    // Dithering alternates the two colours from pixel to pixel, so one of two neighbours must have
    // colour 2, whichever phase the pattern has here.
    EXPECT_TRUE(shot.GetPixel(x + 20, y) == grid.GetColor(2) || shot.GetPixel(x + 21, y) == grid.GetColor(2));
    EXPECT_EQ(shot.GetPixel(x + 20, H + 6 * h + h / 2), 0xFFFFFFu) << "a row below the selection";
    // A plain click on a header selects the column alone and empties the cells.
    D().AdvanceTime(1000);
    D().Click(D().ToScreen(grid.GetSafeHwnd(), {x, 2}));
    EXPECT_EQ(grid.GetDisplayColumn(1, 0)->GetState() & 1, 1);
    EXPECT_TRUE(grid.GetSelection().Empty());
    D().AdvanceTime(1000);
    D().Click(D().ToScreen(grid.GetSafeHwnd(), {x, 2}));
    EXPECT_EQ(grid.GetDisplayColumn(1, 0)->GetState() & 1, 0) << "a click on the selected column clears it";
    // Header hits: within 2 pixels of an edge a resize, of the boundary a piece resize.
    const int edge = grid.KonKolumny(1, 0);
    EXPECT_EQ(grid.HitTest({edge - 2, 2}, nullptr), 2);
    EXPECT_EQ(grid.HitTest({edge - 3, 2}, nullptr), 1);
    EXPECT_EQ(grid.HitTest({grid.GetPiece(0).width + 1, 2}, nullptr), 4);
    // Column resizing keeps at least 10 pixels.
    D().MouseDown(D().ToScreen(grid.GetSafeHwnd(), {edge, 2}));
    // Dragged back to the left side of its piece the column would have no width left, so the limit
    // of 10 applies.
    D().MouseMove(D().ToScreen(grid.GetSafeHwnd(), {grid.GetPiece(1).left, 2}));
    D().MouseUp(D().ToScreen(grid.GetSafeHwnd(), {grid.GetPiece(1).left, 2}));
    EXPECT_EQ(grid.GetDisplayColumn(1, 0)->width, 10);
}

TEST_F(DynGridTest, SelectionHeldBelowTheGridScrollsOnTimer) {
    Make(100000);
    const int H = grid.GetHeaderHeight(), h = grid.GetLineHeight();
    const int x = grid.GetPiece(1).left + 20;
    const auto at = [&](int px, int py) { return D().ToScreen(grid.GetSafeHwnd(), {px, py}); };
    D().MouseDown(at(x, H + h + 2));
    EXPECT_EQ(grid.GetSelection().begin, ev_time(10, 0));
    // Five pixels below the table with the button still down. No time has passed yet, so the first
    // row is still 0.
    D().MouseMove(at(x, grid.GetTableArea().bottom + 5));
    EXPECT_EQ(grid.PaintedRows().front(), ev_time(0, 0)) << "the move alone starts the timer";
    // Four ticks of 50 move the window by four lines, from 0 to 40.
    D().AdvanceTime(50 * 4);
    D().PumpMessages();
    EXPECT_EQ(grid.PaintedRows().front(), ev_time(40, 0)) << "a line per tick";
    const int lines = grid.GetLinesInWindow();
    // The end is the row on the last line of the window: with 20 lines, 10 * (4 + 19) = 230.
    EXPECT_EQ(grid.GetSelection().end, ev_time(10 * (4 + lines - 1), 0)) << "the selection follows to the last line";
    // Back inside the cells the scrolling stops.
    D().MouseMove(at(x, H + 2 * h + 2));
    D().AdvanceTime(50 * 4);
    D().PumpMessages();
    EXPECT_EQ(grid.PaintedRows().front(), ev_time(40, 0));
    // Let go below the grid: the timer goes with the button.
    D().MouseMove(at(x, grid.GetTableArea().bottom + 5));
    // No time is advanced between the move below the grid and this release, so the four ticks'
    // worth of time that follows would scroll only if the timer had outlived the button.
    D().MouseUp(at(x, grid.GetTableArea().bottom + 5));
    D().AdvanceTime(50 * 4);
    D().PumpMessages();
    EXPECT_EQ(grid.PaintedRows().front(), ev_time(40, 0));
}

TEST_F(DynGridTest, HoverUnderlinesTheLineUnderTheMouse) {
    Make(1000);
    const int H = grid.GetHeaderHeight(), h = grid.GetLineHeight();
    const auto at = [&](int px, int py) { return D().ToScreen(grid.GetSafeHwnd(), {px, py}); };
    // Black along the whole table width at the bottom edge of a line.
    const auto underlined = [&](int line) {
        const auto shot = D().Snapshot(grid.GetSafeHwnd(), true);
        const int y = H + (line + 1) * h - 1;
        for (int x : {2, 150, 300, 495})
            if (shot.GetPixel(x, y) != 0u) return false;
        return true;
    };
    const int x1 = grid.GetPiece(1).left + 20;
    // The underline comes only while the grid has the focus, so this must precede the first mouse
    // move.
    grid.SetFocus();
    D().PumpMessages();
    D().MouseMove(at(x1, H + 2 * h + 2));
    EXPECT_EQ(grid.GetHoverLine(), 2);
    EXPECT_TRUE(underlined(2));
    EXPECT_EQ(D().GetCapture(), grid.GetSafeHwnd()) << "held to see the mouse leave";
    // Onto another line (the time pane too): the old underline goes.
    D().MouseMove(at(20, H + 4 * h + 2));
    EXPECT_EQ(grid.GetHoverLine(), 4);
    EXPECT_TRUE(underlined(4));
    EXPECT_FALSE(underlined(2));
    // Over a header the underline stays; below the table (the scroll bars'
    // strip) it goes; out of the view the mouse is let go.
    D().MouseMove(at(x1, 2));
    EXPECT_EQ(grid.GetHoverLine(), 4);
    D().MouseMove(at(x1, grid.GetTableArea().bottom + 2));
    EXPECT_EQ(grid.GetHoverLine(), -1);
    EXPECT_FALSE(underlined(4));
    EXPECT_EQ(D().GetCapture(), grid.GetSafeHwnd());
    // x = 700 is on the parent, outside the 500 by 300 grid. The grid learns of it only through
    // the capture, which it then gives up.
    D().MouseMove(D().ToScreen(parent.GetSafeHwnd(), {700, 100}));
    EXPECT_EQ(D().GetCapture(), 0u);
    // The last line of the window (it may show only in part) gets none.
    grid.FocusLine(grid.GetLinesInWindow() - 1);
    EXPECT_EQ(grid.GetHoverLine(), -1);
    grid.FocusLine(grid.GetLinesInWindow() - 2);
    EXPECT_EQ(grid.GetHoverLine(), grid.GetLinesInWindow() - 2);
    // A key, and a press, take it away; the release over a signal cell
    // brings it back at that line.
    D().PressKey(pw::VK_RIGHT);
    EXPECT_EQ(grid.GetHoverLine(), -1);
    D().MouseMove(at(x1, H + h + 2));
    EXPECT_EQ(grid.GetHoverLine(), 1);
    D().MouseDown(at(x1, H + h + 2));
    EXPECT_EQ(grid.GetHoverLine(), -1);
    D().MouseMove(at(x1, H + 3 * h + 2));
    EXPECT_EQ(grid.GetHoverLine(), -1) << "not while selecting";
    D().MouseUp(at(x1, H + 3 * h + 2));
    EXPECT_EQ(grid.GetHoverLine(), 3);
    EXPECT_TRUE(underlined(3));
    // Losing the focus takes it away, and without the focus none comes.
    D().MouseMove(D().ToScreen(parent.GetSafeHwnd(), {700, 100}));
    parent.SetFocus();
    EXPECT_EQ(grid.GetHoverLine(), -1);
    D().MouseMove(at(x1, H + 2 * h + 2));
    EXPECT_EQ(grid.GetHoverLine(), -1);
    D().MouseMove(D().ToScreen(parent.GetSafeHwnd(), {700, 100}));
    // Only lines that show fetched rows: the last rows of the table leave
    // lines below them empty.
    grid.SetFocus();
    grid.GoToTime(990, 0, 1);
    D().PumpMessages();
    ASSERT_EQ(grid.PaintedRows().front(), ev_time(990, 0));
    ASSERT_EQ(grid.PaintedRows().size(), 2u);
    D().MouseMove(at(x1, H + h + 2));
    EXPECT_EQ(grid.GetHoverLine(), 1);
    D().MouseMove(at(x1, H + 3 * h + 2));
    EXPECT_EQ(grid.GetHoverLine(), -1);
    D().MouseMove(D().ToScreen(parent.GetSafeHwnd(), {700, 100}));
}

// Signal columns dragged by their headers to a new place in their piece.
class DynGridDragTest : public DynGridTest {
protected:
    // The parent window must exist before Make creates the grid in it. Position -1 appends, which
    // gives the order clk, count, c2, c3, c4 that the tests below start from.
    void SetUp() override {
        GridTest::SetUp();
        Make(1000);
        grid.BeginColChange();
        for (const char* t : {"c2", "c3", "c4"}) grid.InsertColumn(1, -1, Spec(t, 60, 9));
        grid.EndColChange();
        D().PumpMessages();
    }
    std::string Order() {
        std::string out;
        for (int i = 0; i < grid.GetColumnsCount(1); ++i) out += (out.empty() ? "" : " ") + grid.GetDisplayColumn(1, i)->title;
        return out;
    }
    // Titles of the columns with the selection bit set, in display order and not in the order they
    // were clicked.
    std::string Selected() {
        std::string out;
        for (int i = 0; i < grid.GetColumnsCount(1); ++i)
            if (grid.GetDisplayColumn(1, i)->GetState() & 1) out += (out.empty() ? "" : " ") + grid.GetDisplayColumn(1, i)->title;
        return out;
    }
    // A point in the header of display column i of piece 1, a quarter or
    // three quarters across it.
    pw::Point Header(int i, bool rightHalf = false) {
        const int right = grid.KonKolumny(1, i), width = grid.GetDisplayColumn(1, i)->GetWidth();
        return D().ToScreen(grid.GetSafeHwnd(), {right - width + (rightHalf ? 3 * width / 4 : width / 4), 2});
    }
    void Click(int i, uint32_t key = 0) {
        // Time is moved on first, so that a click isn't joined with the previous one into a double
        // click.
        D().AdvanceTime(1000);
        if (key) D().SetKeyDown(key, true);
        D().Click(Header(i));
        if (key) D().SetKeyDown(key, false);
    }
    // The press is in the left quarter of the dragged header, and a single move goes straight to
    // the target before the release.
    void Drag(int from, int to, bool rightHalf) {
        D().AdvanceTime(1000);
        D().MouseDown(Header(from));
        D().MouseMove(Header(to, rightHalf));
        D().MouseUp(Header(to, rightHalf));
    }
};

TEST_F(DynGridDragTest, SelectedColumnsMoveToTheDropPlace) {
    // The first case traced: count and c3 are selected, and the right half of c3 is drop place 4,
    // counted in the old order. Taking both out leaves clk, c2, c4, and they go in together before
    // c4. In the third case clk is pressed but not selected, and it doesn't move.
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint32_t>> clicks;  // header clicks before the drag, with a key held
        // Display indices from before the drag. The drop place is to, or to + 1 with rightHalf.
        int from, to;
        bool rightHalf;
        const char* order;
        const char* selected;
    } cases[] = {
        {"columns 1 and 3 before column 4", {{1, 0}, {3, pw::VK_CONTROL}}, 1, 3, true, "clk c2 count c3 c4", "count c3"},
        {"one unselected column, none selected", {}, 0, 2, true, "count c2 clk c3 c4", ""},
        {"an unselected column while others are selected", {{2, 0}}, 0, 3, false, "clk count c2 c3 c4", "c2"},
        {"to the front", {{4, 0}}, 4, 0, false, "c4 clk count c2 c3", "c4"},
        {"a Shift range", {{1, 0}, {3, pw::VK_SHIFT}}, 2, 0, false, "count c2 c3 clk c4", "count c2 c3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the selection bit in all columns of piece 1, so that a case starts from its own
        // clicks only.
        grid.SelectColumns(1, 0, grid.GetColumnsCount(1), 0, 1);
        for (const auto& [i, key] : c.clicks) Click(i, key);
        Drag(c.from, c.to, c.rightHalf);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(grid.GetDragPiece(), -1);
        // Back to the first order for the next case.
        grid.BeginColChange();
        while (grid.GetColumnsCount(1) > 0) grid.RemoveColumn(1, 0, 0);
        for (const char* t : {"clk", "count", "c2", "c3", "c4"}) grid.InsertColumn(1, -1, Spec(t, 60, 9));
        grid.EndColChange();
    }
}

TEST_F(DynGridDragTest, MarkerShowsWhereTheColumnsWouldGo) {
    D().AdvanceTime(1000);
    D().MouseDown(Header(0));
    D().MouseMove(Header(2, true));
    EXPECT_EQ(grid.GetDragPiece(), 1);
    // The marker is a place between columns, not a column: the right half of column 2 means place
    // 3, in front of column 3.
    EXPECT_EQ(grid.GetDropMarker(), 3);
    // The button is still down here; the pending paint has to run before the snapshot can show the
    // marker.
    D().PumpMessages();
    const auto shot = D().Snapshot(grid.GetSafeHwnd(), true);
    const int x = grid.KonKolumny(1, 2);
    EXPECT_EQ(shot.GetPixel(x - 1, grid.GetHeaderHeight() / 2), 0u) << "the bar between the headers";
    EXPECT_EQ(shot.GetPixel(x + 2, 0), 0u) << "its tick";
    // Over the time piece nothing can be dropped.
    D().MouseMove(D().ToScreen(grid.GetSafeHwnd(), {10, 2}));
    EXPECT_EQ(grid.GetDropMarker(), -1);
    D().MouseUp(D().ToScreen(grid.GetSafeHwnd(), {10, 2}));
    EXPECT_EQ(Order(), "clk count c2 c3 c4");
    EXPECT_EQ(Selected(), "") << "the column selected for the drag alone is unselected again";
}

TEST(DynGridText, TimesAreScaled) {
    EXPECT_EQ(DynGridView::TimeText(0), "0.000 ps ");
    EXPECT_EQ(DynGridView::TimeText(1500), "1.500 ns ");
    // Stays in ns although it is over a thousand of them, so the three decimals still show the
    // time exactly.
    EXPECT_EQ(DynGridView::TimeText(1234567), "1234.567 ns ");
    // 70000 lines are more than a scroll position of 0x7FFF can hold, so the position is kept in
    // steps of 256 lines. 70000 / 256 is 273, and back again that is 69888: the round trip loses
    // less than one step.
    EXPECT_EQ(DynGridView::vscroll2line(DynGridView::line2vscroll(70000, 70000), 70000), 70000 / 256 * 256);
}

TEST(ListFile, ReadsRowsAndSeeks) {
    testsupport::ScratchDir dir;
    const auto file = dir.path() / "run.lst";
    {
        // The stream lives in its own block, so that it is closed and its rows are on disk before
        // the table opens the file.
        std::ofstream out(file);
        out << "         ps  delta top/clk   top/q\n";
        // Row i has time i * 1000, delta and clk i % 2, and q = i, so a value read back tells
        // which row it came from.
        for (int i = 0; i < 1000; ++i) out << "  " << i * 1000 << "     +" << (i % 2) << "       " << (i % 2) << "  " << i << "\n";
    }
    ListFileTable table;
    std::string error;
    ASSERT_TRUE(table.Open(file, &error)) << error;
    EXPECT_EQ(table.Signals(), (std::vector<std::string>{"top/clk", "top/q"}));
    EXPECT_EQ(table.TimeUnit(), "ps");
    EXPECT_EQ(table.LastTime(), 999000);
    struct Case {
        // A seek finds the first event at or after the time: 500500 falls between two rows and
        // gives 501000, and 999001 is past the last row and gives -1.
        int64_t seek, first;
    } cases[] = {{0, 0}, {1, 1000}, {1000, 1000}, {500500, 501000}, {999000, 999000}, {999001, -1}};
    for (const Case& c : cases) {
        table.SeekTime(c.seek, false);
        EXPECT_EQ(table.NextEvent(), c.first) << c.seek;
    }
    // Seeks back after the last case ran off the end, so the table must recover from that.
    table.SeekTime(7000, false);
    // The seek only sets the position; the cells belong to the row that NextEvent steps onto, here
    // row 7 with delta 1.
    table.NextEvent();
    EXPECT_EQ(table.GetEventDelta(), 1);
    EXPECT_STREQ(table.GetCellText(3), "7");
    // A column the file doesn't have reads as a blank, not as a null pointer.
    EXPECT_STREQ(table.GetCellText(9), " ");
}

TEST(ListFile, RefusesWhatIsNotAListFile) {
    testsupport::ScratchDir dir;
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "is empty"},
        {"entity e is\nend;\n", "line 1: not a list file header"},
        {"ps delta a b\n0 +0 1\n", "line 2: 1 values for 2 signals"},
        {"ps delta a\n0 +0 1\nx +0 1\n", "line 3: the time 'x' is not a number"},
    };
    for (const Case& c : cases) {
        const auto file = dir.path() / "bad.lst";
        // The unnamed stream is closed at the end of this statement, before Open reads the file.
        // Opening it also truncates, so nothing of the previous case stays in bad.lst.
        std::ofstream(file) << c.text;
        ListFileTable table;
        std::string error;
        EXPECT_FALSE(table.Open(file, &error)) << c.text;
        // The error must name the file as well as the cause, since the text is all the caller gets
        // beside the false result.
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    ListFileTable table;
    std::string error;
    EXPECT_FALSE(table.Open(dir.path() / "missing.lst", &error));
    EXPECT_NE(error.find("missing.lst"), std::string::npos);
}

}  // namespace
}  // namespace ukit
