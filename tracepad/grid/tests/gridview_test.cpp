// The signal grid view on the headless window model over a small document
// (top/clk, top/lv, the bus top/count(3 downto 0), top/n): rows and
// columns after the initial update, the document's hints, scripted
// interaction (renaming, adding a signal from the last row, changing a
// type, sorting, moving rows, bookmarks, finding a value), the timer
// cursors, scrolling and what the view draws.
#include <gtest/gtest.h>

#include <algorithm>

#include "eventpipe/eventpipe.h"
#include "fixture.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform_draw/recording.h"
#include "platform_window/window.h"
#include "testsupport/testsupport.h"
#include "tracepad/grid/docwindow.h"
#include "tracepad/grid/gridview.h"
#include "platform_window/uiscript.h"
#include "tracepad/panes/clipformats.h"
#include "tracepad/panes/inplace.h"
#include "tracepad/queries.h"
#include "tracepad/times.h"

using namespace tpad;
using namespace tpad::grid;
namespace pw = plat::win;
namespace pd = plat::draw;

namespace {

constexpr int64_t kNs = panetest::kNs;

// Hands the document's hints to the view, as the desktop's document does.
struct Host : IDocHost {
    KView* view = nullptr;
    void UpdateAllViews(const KHint& h) override {
        if (view) view->OnUpdate(h);
    }
};

class GridView : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RegistryStore::UseMemory();
        settings::KWVConfig::ResetTables();
        config = std::make_unique<settings::KWVConfig>();
        plat::HKEY key = nullptr;
        ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "Software\\hdlworks\\tracepad", plat::KEY_ALL_ACCESS, &key),
                  plat::ERROR_SUCCESS);
        config->Load(key);
        plat::RegCloseKey(key);
        pw::Desktop::Reset({900, 500});
        const std::string path = (dir.path() / "wave.evs").string();
        panetest::WriteStream(path);
        doc = std::make_unique<KDoc>(&host);
        std::string error;
        ASSERT_TRUE(doc->OnOpenDocument(path, &error)) << error;
        doc->ShowTopLevelRows();
        Open();
    }
    void Open() {
        services.message = [this](const std::string& t) { shown.push_back(t); };
        services.find = [this](std::string& text, bool& values) {
            text = findText;
            values = true;
            return true;
        };
        services.rangeDialog = [this](int& l, int& r) {
            l = rangeLeft, r = rangeRight;
            return true;
        };
        view = std::make_unique<KView>(*doc, *config, services);
        host.view = view.get();
        ASSERT_TRUE(view->CreateView(0, Rect(20, 20, 820, 420), 0));
        view->OnInitialUpdate();
        pw::TheDesktop().PumpMessages();
    }
    void TearDown() override {
        host.view = nullptr;
        if (view) view->DestroyWindow();
        view.reset();
        doc.reset();
        pw::Desktop::Reset();
        settings::KWVConfig::ResetTables();
    }
    int Id(const std::string& name) { return panetest::Id(*doc, name); }
    // The names of the grid's shown rows, top to bottom.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int row : view->Grid().ShownRows()) out.push_back(view->Grid().CellText(row, kColName));
        return out;
    }
    std::string Value(const std::string& name) {
        return view->Grid().CellText(view->RowOf(Id(name)), kColValue);
    }
    Point GridPoint(int row, int x) {
        Rect r;
        EXPECT_TRUE(view->Grid().RowRect(row, r));
        return pw::TheDesktop().ToScreen(view->Grid().GetSafeHwnd(), Point(x, (r.top + r.bottom) / 2));
    }
    Point CellPoint(int id, int column) {
        return GridPoint(view->RowOf(id), view->Grid().ColumnX(view->GetColumn(column).gridColumn) + 30);
    }
    void Type(const std::string& text) {
        // The editor opens with its whole text selected.
        pw::Desktop& d = pw::TheDesktop();
        if (text.empty())
            d.PressKey(0x2E);  // Delete
        else
            d.TypeText(text);
        d.PressKey(pw::VK_RETURN);
        d.PumpMessages();
    }
    std::vector<std::string> Drawn(bool grid) {
        pd::RecordingDC dc({900, 500});
        if (grid)
            view->Grid().Draw(dc, view->Grid().GetClientRect());
        else
            view->DrawFrame(dc);
        return dc.Calls();
    }
    static bool Has(const std::vector<std::string>& calls, const std::string& part) {
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.find(part) != std::string::npos; });
    }

    testsupport::ScratchDir dir;
    Host host;
    std::unique_ptr<settings::KWVConfig> config;
    KViewServices services;
    std::vector<std::string> shown;
    int rangeLeft = 7, rangeRight = 0;
    std::string findText;
    std::unique_ptr<KDoc> doc;
    std::unique_ptr<KView> view;
};

TEST_F(GridView, InitialUpdateFillsRowsColumnsAndValues) {
    EXPECT_EQ(Names(), (std::vector<std::string>{"clk", "lv", "count(3 downto 0)", "n"}));
    // The default columns: Name, Value, Stimulator, then the waveform area.
    EXPECT_EQ(view->HeaderItems(), (std::vector<int>{kColName, kColValue, kColStimulator, kColSignals}));
    EXPECT_EQ(view->GridWidth(), 120 + 75 + 30);
    EXPECT_EQ(view->GridWidth() + view->HeaderItemWidth(kColSignals), view->GetClientRect().Width());
    EXPECT_EQ(view->Pane().GetWindowRect().left - view->GetWindowRect().left, view->GridWidth());
    // The bus starts closed; the document takes every row in the grid's order.
    EXPECT_EQ(view->ShownSignals().size(), 4u);
    EXPECT_EQ(doc->Rows().size(), 8u);
    // Values at the cursor (time 0).
    EXPECT_EQ(Value("top/clk"), "0");
    EXPECT_EQ(Value("top/lv"), "U");
    EXPECT_EQ(Value("top/n"), "0");
    view->MoveSelectedCursor(16 * kNs);
    EXPECT_EQ(Value("top/clk"), "1");
    EXPECT_EQ(Value("top/count(3 downto 0)"), "1");  // in the bus's radix
    EXPECT_EQ(Value("top/lv"), "X");
    view->MoveSelectedCursor(6 * kNs);
    EXPECT_EQ(Value("top/clk"), "1");
    // Opening the bus shows its elements under it.
    view->Grid().Expand(view->RowOf(Id("top/count(3 downto 0)")), true);
    EXPECT_EQ(Names().size(), 8u);
    EXPECT_EQ(view->ShownSignals().size(), 8u);
    EXPECT_EQ(view->ShownSignals()[3], doc->GetSignal(Id("top/count(3 downto 0)"))->elements[0]->id);
}

TEST_F(GridView, HidingEveryColumnBringsNameBackAndSettingsPersist) {
    for (int c : {kColName, kColValue, kColStimulator}) view->OnCommand(cmd::kColumnFirst + uint32_t(c));
    EXPECT_EQ(view->HeaderItems(), (std::vector<int>{kColName, kColSignals}));
    view->OnCommand(cmd::kColumnFirst + uint32_t(kColType));
    view->SetClickedColumn(kColType);
    view->OnCommand(cmd::kAlignRight);
    view->TrackColumn(kColType, 2000);  // 100 pixels stay for the waveforms
    EXPECT_EQ(view->GridWidth(), view->GetClientRect().Width() - 100);
    view->ApplySort(kColName, 2);
    // A second view reads what the first one wrote when it went.
    host.view = nullptr;
    view->DestroyWindow();
    view.reset();
    Open();
    EXPECT_EQ(view->HeaderItems(), (std::vector<int>{kColName, kColType, kColSignals}));
    EXPECT_EQ(view->GetColumn(kColType).gridFormat & 3, 1);
    EXPECT_EQ(view->SortOrder(), 2);
    EXPECT_EQ(view->SortColumn(), kColName);
    EXPECT_EQ(Names().front(), "n");
}

TEST_F(GridView, SortByHeaderClicksAndValues) {
    const auto clickHeader = [&](int column) {
        int x = 0;
        for (int c : view->HeaderItems()) {
            if (c == column) break;
            x += view->HeaderItemWidth(c);
        }
        view->HeaderClick(Point(x + 20, 5));
    };
    const std::vector<std::string> natural = Names();
    clickHeader(kColName);
    EXPECT_EQ(Names(), (std::vector<std::string>{"clk", "count(3 downto 0)", "lv", "n"}));
    EXPECT_EQ(view->GetColumn(kColName).headerFormat & 0x60, 0x20);
    clickHeader(kColName);
    EXPECT_EQ(Names(), (std::vector<std::string>{"n", "lv", "count(3 downto 0)", "clk"}));
    EXPECT_EQ(view->GetColumn(kColName).headerFormat & 0x60, 0x40);
    // The document and the pane take the sorted order.
    EXPECT_EQ(view->ShownSignals().front(), Id("top/n"));
    EXPECT_EQ(doc->Rows().front(), Id("top/n"));
    clickHeader(kColName);
    EXPECT_EQ(Names(), natural);
    EXPECT_EQ(view->GetColumn(kColName).headerFormat & 0x60, 0);
    // By value, at the cursor's time, and again when the cursor moves.
    view->MoveSelectedCursor(12 * kNs);  // clk 0, lv X, count 0, n 35
    clickHeader(kColValue);
    EXPECT_EQ(Names(), (std::vector<std::string>{"clk", "count(3 downto 0)", "n", "lv"}));
    view->MoveSelectedCursor(26 * kNs);  // clk 1, lv 0, count 2, n -25
    EXPECT_EQ(Value("top/n"), "-25");
    EXPECT_EQ(Names(), (std::vector<std::string>{"n", "lv", "clk", "count(3 downto 0)"}));
    // Elements keep their order under their bus in every sort.
    view->Grid().Expand(view->RowOf(Id("top/count(3 downto 0)")), true);
    clickHeader(kColValue);
    const auto names = Names();
    auto bus = std::find(names.begin(), names.end(), "count(3 downto 0)");
    ASSERT_NE(bus, names.end());
    EXPECT_EQ(*(bus + 1), "count(3 downto 0)(3)");
    EXPECT_EQ(*(bus + 4), "count(3 downto 0)(0)");
}

TEST_F(GridView, RenameAddSignalAndInvalidNames) {
    pw::Desktop& d = pw::TheDesktop();
    const int clk = Id("top/clk");
    // Outside the editing state the cells do not open.
    d.DoubleClick(CellPoint(clk, kColName));
    EXPECT_EQ(view->Grid().Editor(), nullptr);
    doc->Hint(14);
    ASSERT_TRUE(view->EditingState());
    EXPECT_EQ(Names().back(), "Click here to add new signal");
    d.DoubleClick(CellPoint(clk, kColName));
    ASSERT_NE(view->Grid().Editor(), nullptr);
    EXPECT_EQ(view->Grid().Editor()->GetWindowText(), "clk");
    Type("clock");
    EXPECT_EQ(doc->GetSignal(clk)->name, "clock");
    EXPECT_EQ(Names().front(), "clock");
    EXPECT_EQ(view->Grid().Editor(), nullptr);
    // Adding from the last row: the offered name counts up.
    KView::DefaultNameCounter() = 0;
    d.DoubleClick(GridPoint(view->AddRow(), 40));
    ASSERT_NE(view->Grid().Editor(), nullptr);
    EXPECT_EQ(view->Grid().Editor()->GetWindowText(), "sig0");
    d.PressKey(pw::VK_RETURN);
    d.PumpMessages();
    const int sig0 = doc->FindSignal("sig0");
    ASSERT_NE(sig0, 0);
    EXPECT_NE(view->RowOf(sig0), 0);
    EXPECT_EQ(Names()[Names().size() - 2], "sig0");
    EXPECT_EQ(Names().back(), "Click here to add new signal");
    EXPECT_TRUE(doc->CanUndo());
    // Invalid texts and a taken name give the message and the row's text back.
    for (const std::string bad : {"", " x", "sig0"}) {
        shown.clear();
        d.DoubleClick(GridPoint(view->AddRow(), 40));
        ASSERT_NE(view->Grid().Editor(), nullptr) << bad;
        Type(bad);
        EXPECT_EQ(shown, std::vector<std::string>{"Invalid signal name."}) << "'" << bad << "'";
        EXPECT_EQ(view->Grid().CellText(view->AddRow(), kColName), "Click here to add new signal");
    }
    EXPECT_EQ(KView::DefaultNameCounter(), 4);
    // Escape puts the old name back.
    d.DoubleClick(CellPoint(clk, kColName));
    d.TypeText("zzz");
    d.PressKey(pw::VK_ESCAPE);
    d.PumpMessages();
    EXPECT_EQ(doc->GetSignal(clk)->name, "clock");
    // Undo takes the added signal away again, with its row.
    doc->Undo();
    EXPECT_EQ(doc->FindSignal("sig0"), 0);
    EXPECT_EQ(view->RowOf(sig0), 0);
    doc->Hint(15);
    EXPECT_FALSE(view->EditingState());
    EXPECT_EQ(Names().back(), "n");
}

TEST_F(GridView, HierarchyAndTypeEditing) {
    pw::Desktop& d = pw::TheDesktop();
    view->OnCommand(cmd::kColumnFirst + uint32_t(kColHierarchy));
    view->OnCommand(cmd::kColumnFirst + uint32_t(kColType));
    doc->Hint(14);
    const int lv = Id("top/lv");
    EXPECT_EQ(view->Grid().CellText(view->RowOf(lv), kColHierarchy), "top/");
    d.DoubleClick(CellPoint(lv, kColHierarchy));
    Type("other/");
    EXPECT_EQ(doc->GetSignalFullName(lv), "other/lv");
    // The type: std_logic to std_logic_vector(7 downto 0) through the range dialog.
    doc->BeginRecord();
    doc->CommitRecord();
    EXPECT_EQ(view->Grid().CellText(view->RowOf(lv), kColType), "std_logic");
    d.DoubleClick(CellPoint(lv, kColType));
    EXPECT_TRUE(view->Grid().type.attached);
    EXPECT_EQ(view->Grid().type.text, "std_logic");
    // The same type changes nothing.
    view->Grid().PickType("std_logic");
    EXPECT_FALSE(view->Grid().type.attached);
    EXPECT_EQ(doc->GetSignal(lv)->GetTypeName(doc->Types()), "std_logic");
    d.DoubleClick(CellPoint(lv, kColType));
    view->Grid().PickType("std_logic_vector");
    EXPECT_EQ(doc->GetSignal(lv)->GetTypeName(doc->Types()), "std_logic_vector(7 downto 0)");
    EXPECT_FALSE(doc->CanUndo());  // a type change ends the history
    // Opening it again shows the type with its range, added to the list once.
    d.DoubleClick(CellPoint(lv, kColType));
    EXPECT_EQ(view->Grid().type.text, "std_logic_vector(7 downto 0)");
    EXPECT_EQ(view->Grid().type.left, 7);
    const auto& choices = view->Grid().ColumnChoices(view->GetColumn(kColType).gridColumn);
    EXPECT_EQ(choices.size(), 7u);
    EXPECT_EQ(choices[size_t(view->Grid().type.selection)], "std_logic_vector(7 downto 0)");
    // A text that is none of the six names changes nothing.
    view->Grid().PickType("integer");
    EXPECT_EQ(doc->GetSignal(lv)->GetTypeName(doc->Types()), "std_logic_vector(7 downto 0)");
    // 0 to 7 is written with "to".
    rangeLeft = 0, rangeRight = 7;
    d.DoubleClick(CellPoint(lv, kColType));
    view->Grid().PickType("bit_vector");
    EXPECT_EQ(doc->GetSignal(lv)->GetTypeName(doc->Types()), "bit_vector(0 to 7)");
}

TEST_F(GridView, RowMovesFollowTheDocumentAndSortRefusesThem) {
    pw::Desktop& d = pw::TheDesktop();
    const int clk = Id("top/clk");
    const int n = Id("top/n");
    const Point from = CellPoint(clk, kColName);
    const Point to = CellPoint(n, kColName);
    d.MouseDown(from);
    d.MouseMove(Point(from.x, from.y + 10));
    d.MouseMove(to);
    d.MouseUp(to);
    EXPECT_EQ(Names(), (std::vector<std::string>{"lv", "count(3 downto 0)", "n", "clk"}));
    EXPECT_EQ(view->ShownSignals().back(), clk);
    EXPECT_EQ(doc->Rows().back(), clk);
    // Sorted, a move is refused with the tip.
    view->ApplySort(kColName, 1);
    const std::vector<std::string> sorted = Names();
    const Point a = CellPoint(n, kColName), b = CellPoint(clk, kColName);
    d.MouseDown(a);
    d.MouseMove(Point(a.x, a.y - 10));
    d.MouseMove(b);
    d.MouseUp(b);
    EXPECT_EQ(Names(), sorted);
    EXPECT_EQ(view->Messages().back(), "To drag signals please turn off current sorting order.");
}

TEST_F(GridView, BookmarksOnTheRulerAndTheirCommands) {
    INavigatorSV& nav = view->Navigator();
    const int x = view->GridWidth() + 100;
    view->HeaderClick(Point(x, 5));
    ASSERT_EQ(view->Bookmarks().size(), 1u);
    const int64_t mark = *view->Bookmarks().begin();
    EXPECT_EQ(mark, nav.PixelToTime(100));
    view->HeaderClick(Point(x + 5, 5));  // within 7 pixels: removed
    EXPECT_TRUE(view->Bookmarks().empty());
    view->HeaderClick(Point(view->GridWidth() + 5, 5));  // too near the edge
    EXPECT_TRUE(view->Bookmarks().empty());
    view->HeaderClick(Point(x, 5));
    view->HeaderClick(Point(x + 100, 5));
    // The marks on the ruler: whole triangles in blue.
    const auto calls = Drawn(false);
    // Seven pixels at the top of the triangle, one at its tip, both marks
    // (in waveform-area coordinates: the context is moved by the grid width).
    EXPECT_TRUE(Has(calls, "opaque 97,11,104,12,\"\") color=#808080 bk=#0000FF"));
    EXPECT_TRUE(Has(calls, "opaque 100,14,101,15,\"\") color=#808080 bk=#0000FF"));
    EXPECT_TRUE(Has(calls, "opaque 197,11,204,12,"));
    // Next and previous move the cursor; beyond the last one, a tip.
    view->OnCommand(cmd::kNextBookmark);
    EXPECT_EQ(view->CursorTime(), mark);
    view->OnCommand(cmd::kNextBookmark);
    EXPECT_EQ(view->CursorTime(), nav.PixelToTime(200));
    view->OnCommand(cmd::kNextBookmark);
    EXPECT_EQ(view->Messages().back(), "Next bookmark not found");
    view->OnCommand(cmd::kPrevBookmark);
    EXPECT_EQ(view->CursorTime(), mark);
    // Browsing by bookmark: the next button sends the next-bookmark command.
    view->OnCommand(cmd::kBrowseBookmark);
    EXPECT_EQ(view->ButtonTip(cmd::kNextThing), "Next Bookmark (Ctrl+Right Arrow)");
    view->OnCommand(cmd::kNextThing);
    EXPECT_EQ(view->CursorTime(), nav.PixelToTime(200));
    view->OnCommand(cmd::kRemoveBookmarks);
    EXPECT_TRUE(view->Bookmarks().empty());
    bool enabled = true, checked = false;
    view->UpdateCommand(cmd::kNextBookmark, enabled, checked);
    EXPECT_FALSE(enabled);
}

TEST_F(GridView, FindValuesAndEvents) {
    pw::Desktop& d = pw::TheDesktop();
    d.Click(CellPoint(Id("top/lv"), kColName));
    EXPECT_EQ(view->SelectionKind(), 1);
    EXPECT_EQ(view->SelectedSignals(), std::vector<int>{Id("top/lv")});
    // Events of the selected signal: lv changes every 10 ns.
    view->OnCommand(cmd::kNextEvent);
    EXPECT_EQ(view->CursorTime(), 10 * kNs);
    view->OnCommand(cmd::kNextEvent);
    EXPECT_EQ(view->CursorTime(), 20 * kNs);
    view->OnCommand(cmd::kPrevEvent);
    EXPECT_EQ(view->CursorTime(), 10 * kNs);
    // Values: lv is 'Z' from 40 ns, 'H' from 70 ns (the text without case).
    findText = "z";
    view->OnCommand(cmd::kFind);
    EXPECT_EQ(view->CursorTime(), 40 * kNs);
    view->OnCommand(cmd::kFindNext);
    EXPECT_EQ(view->Messages().back(), "Value not found.");
    findText = "h";
    view->OnCommand(cmd::kFind);
    EXPECT_EQ(view->CursorTime(), 70 * kNs);
    findText = "0";
    view->OnCommand(cmd::kFind);  // forwards from 70 ns: none
    view->OnCommand(cmd::kFindPrev);
    EXPECT_EQ(view->CursorTime(), 20 * kNs);
}

TEST_F(GridView, TimerCursorsKeysAndNearestSelection) {
    // The first key (4) is the view's own cursor.
    EXPECT_EQ(view->GetSelectedTimerCursor(), 4);
    const int k8 = view->AddTimerCursor(int(30 * kNs));
    const int k12 = view->AddTimerCursor(int(90 * kNs));
    EXPECT_EQ(k8, 8);
    EXPECT_EQ(k12, 12);
    view->MoveTimerCursor(4, 20 * kNs);
    view->SelectTimerCursor(8);
    EXPECT_EQ(view->FindTimerCursor(85 * kNs, 95 * kNs), 12);
    EXPECT_EQ(view->RemoveTimerCursor(8), 1);
    EXPECT_EQ(view->GetSelectedTimerCursor(), 4);  // 20 ns is nearer 30 ns than 90 ns
    EXPECT_EQ(view->RemoveTimerCursor(8), 0);
    view->RemoveTimerCursor(4);
    view->RemoveTimerCursor(12);
    EXPECT_EQ(view->GetSelectedTimerCursor(), 0);
}

TEST_F(GridView, ScrollingAndZoom) {
    INavigatorSV& nav = view->Navigator();
    view->OnCommand(cmd::kZoomIn);
    view->OnCommand(cmd::kZoomIn);
    const int64_t span = nav.GetWidth();
    EXPECT_EQ(nav.GetOrigin(), 0);
    EXPECT_TRUE(view->OnScroll(0xFF01, 0, true) || nav.GetOrigin() > 0);
    EXPECT_EQ(nav.GetOrigin(), nav.TruncateTime(span / 10));
    view->OnScroll(0xFF00, 0, true);
    view->OnScroll(0xFF00, 0, true);
    EXPECT_EQ(nav.GetOrigin(), 0);  // not below 0
    view->OnScroll(0xFF07, 0, true);
    EXPECT_EQ(nav.GetOrigin(), nav.TruncateTime(doc->GetEndTime()));
    EXPECT_GT(view->HScrollPos(), 0);
    view->ScrollToOrigin(-100, false, true);
    EXPECT_EQ(nav.GetOrigin(), 0);
    // Going to a time beyond the right edge: 25 pixels inside it.
    view->GoToTime(nav.GetEnd() + nav.PixelsToTime(3), false);
    EXPECT_EQ(view->CursorTime(), nav.GetEnd() - nav.PixelsToTime(25) + (nav.GetEnd() - nav.GetEnd()));
    // The whole timing: the document's end in view.
    view->OnCommand(cmd::kWholeTiming);
    EXPECT_EQ(nav.GetOrigin(), 0);
    EXPECT_GE(nav.GetEnd(), doc->GetEndTime());
    // Hint 2 without a linked simulation changes nothing.
    const int64_t cursor = view->CursorTime();
    KHint h;
    h.code = 2, h.previousTime = 0, h.newTime = 50 * kNs;
    view->OnUpdate(h);
    EXPECT_EQ(view->CursorTime(), cursor);
}

// The thumb of the horizontal bar dragged with the mouse: the page start
// follows the thumb (within the last page), the tip shows the span in view
// while Shift is held, and letting go keeps the start and hides the tip.
TEST_F(GridView, HorizontalThumbDragScrollsAndShowsTheSpanTip) {
    pw::Desktop& d = pw::TheDesktop();
    INavigatorSV& nav = view->Navigator();
    for (int i = 0; i < 3; ++i) view->OnCommand(cmd::kZoomIn);
    ASSERT_EQ(nav.GetOrigin(), 0);
    const pw::HWND hv = view->GetSafeHwnd();
    const GridLayout& l = view->Layout();
    const auto thumbCall = [&] {
        const Rect t = view->HThumbRect();
        return "opaque " + std::to_string(t.left) + "," + std::to_string(t.top) + "," + std::to_string(t.right) + "," +
               std::to_string(t.bottom) + ",\"\") color=#808080 bk=#A0A0A0";
    };
    const Rect t0 = view->HThumbRect();
    ASSERT_FALSE(t0.IsEmpty());
    ASSERT_LT(t0.Width(), l.hbarW / 2);  // zoomed in: a short thumb
    const int y = (t0.top + t0.bottom) / 2;
    const Point grab = d.ToScreen(hv, Point(t0.left + 3, y));
    d.MouseMove(grab);
    d.MouseDown(grab);
    EXPECT_EQ(d.GetCapture(), hv);
    EXPECT_FALSE(view->ScrollTipShown());
    // 60 pixels right: the thumb follows, the start is the time of its place.
    d.MouseMove(Point(grab.x + 60, grab.y + 30));  // off the bar still drags
    const Rect t1 = view->HThumbRect();
    EXPECT_NEAR(t1.left, t0.left + 60, 1);
    const int64_t total = view->ScrollTotalTime();
    EXPECT_GT(nav.GetOrigin(), 0);
    EXPECT_EQ(view->HScrollPos(), TimeToScrollPos(nav.GetOrigin(), total));
    EXPECT_FALSE(view->ScrollTipShown());
    EXPECT_TRUE(Has(Drawn(false), thumbCall()));
    // With Shift held the tip shows the span under the bar.
    d.SetKeyDown(pw::VK_SHIFT, true);
    d.MouseMove(Point(grab.x + 80, grab.y));
    ASSERT_TRUE(view->ScrollTipShown());
    EXPECT_EQ(view->ScrollTip().GetWindowText(),
              FormatTime(nav.GetOrigin(), true, -1, 2) + " - " + FormatTime(nav.GetEnd(), true, -1, 2));
    const Rect tip = view->ScrollTip().GetWindowRect();
    EXPECT_EQ(tip.top, d.ToScreen(hv, Point(0, l.hbarY + l.hbarH + 2)).y);
    EXPECT_NEAR((tip.left + tip.right) / 2, d.ToScreen(hv, Point(l.hbarX + l.hbarW / 2 + 12, 0)).x, 1);
    // Far past the right end: the last page, never beyond it.
    d.MouseMove(Point(grab.x + 5000, grab.y));
    EXPECT_EQ(view->HThumbRect().right, l.hbarX + l.hbarW - KView::kScrollBarSize);
    EXPECT_LE(nav.GetOrigin(), total - nav.GetWidth());
    EXPECT_GE(nav.GetEnd(), total - nav.GetWidth() / 100);
    EXPECT_TRUE(view->ScrollTip().GetWindowText().find(FormatTime(nav.GetOrigin(), true, -1, 2) + " - ") == 0);
    // Letting go keeps the start; the tip and the capture go.
    const int64_t last = nav.GetOrigin();
    d.MouseUp(Point(grab.x + 5000, grab.y));
    d.SetKeyDown(pw::VK_SHIFT, false);
    EXPECT_EQ(nav.GetOrigin(), last);
    EXPECT_FALSE(view->ScrollTipShown());
    EXPECT_NE(d.GetCapture(), hv);
    // A move after the release scrolls nothing.
    d.MouseMove(Point(grab.x, grab.y));
    EXPECT_EQ(nav.GetOrigin(), last);
    // Dragged back past the left end: time 0.
    const Rect t2 = view->HThumbRect();
    const Point grab2 = d.ToScreen(hv, Point(t2.left + 2, y));
    d.MouseMove(grab2);
    d.MouseDown(grab2);
    d.MouseMove(Point(grab2.x - 5000, grab2.y));
    EXPECT_EQ(nav.GetOrigin(), 0);
    EXPECT_EQ(view->HThumbRect().left, l.hbarX + KView::kScrollBarSize);
    d.MouseUp(Point(grab2.x - 5000, grab2.y));
    // The right arrow steps a tenth of a page; the trough right of the
    // thumb a page.
    const int64_t span = nav.GetWidth();
    d.Click(d.ToScreen(hv, Point(l.hbarX + l.hbarW - 4, y)));
    EXPECT_EQ(nav.GetOrigin(), nav.TruncateTime(span / 10));
    d.Click(d.ToScreen(hv, Point(l.hbarX + KView::kScrollBarSize / 2, y)));
    EXPECT_EQ(nav.GetOrigin(), 0);
    d.Click(d.ToScreen(hv, Point(view->HThumbRect().right + 5, y)));
    EXPECT_EQ(nav.GetOrigin(), nav.TruncateTime(2 * span / 3));
    EXPECT_FALSE(view->ScrollTipShown());
}

// Selected items (a comment beside a difference mark) cut, copied and
// pasted: the comment travels as a waveform without rows, the mark stays,
// and each command is one undo step.
TEST_F(GridView, CutCopyAndPasteOfItems) {
    pw::Clipboard::Instance().Clear();
    KPlatformClipboard clip(pw::Clipboard::Instance());
    auto c = std::make_unique<KWaveComment>();
    c->text = "edge here";
    c->SetPosition({Id("top/n"), -1, 0, 33 * kNs, 0});
    ASSERT_GT(doc->AddItem(std::move(c), 0, true), 0);
    ASSERT_GT(doc->AddItem(std::make_unique<KDifferenceMark>(Id("top/clk"), 10 * kNs, 20 * kNs), 0, true), 0);
    KItemUI* mark = nullptr;
    for (auto& [k, item] : doc->Items())
        if (dynamic_cast<KDifferenceMark*>(item.get())) mark = item.get();
    ASSERT_NE(mark, nullptr);
    const auto comments = [&] {
        std::vector<std::pair<std::string, std::pair<int, int64_t>>> out;
        for (auto& [k, item] : doc->Items())
            if (auto* wc = dynamic_cast<KWaveComment*>(item.get()))
                out.push_back({wc->text, {wc->GetPosition().signal, wc->GetPosition().time}});
        return out;
    };
    const auto state = [&](uint32_t id) {
        bool enabled = false, checked = false;
        EXPECT_TRUE(view->UpdateCommand(id, enabled, checked));
        return enabled;
    };
    // Only the mark selected: nothing to copy or cut.
    view->MoveSelectedCursor(0);
    view->OnCommand(cmd::kNextDiffMark);
    ASSERT_EQ(view->SelectionKind(), 3);
    EXPECT_FALSE(state(cmd::kCopy));
    EXPECT_FALSE(state(cmd::kCut));
    // The comment and the mark.
    view->OnCommand(cmd::kNextComment);
    doc->Selection().AddItem(mark);
    ASSERT_EQ(doc->Selection().Items().size(), 2u);
    EXPECT_TRUE(state(cmd::kCopy));
    EXPECT_TRUE(state(cmd::kCut));
    view->OnCommand(cmd::kCopy);
    EXPECT_TRUE(clip.HasFormat(kFormatWaveform));
    EXPECT_FALSE(clip.HasFormat(kFormatWaveformSignal));
    EXPECT_EQ(doc->Items().size(), 2u);
    // Cut: the comment goes, the mark stays; undo brings it back.
    view->OnCommand(cmd::kCut);
    EXPECT_TRUE(comments().empty());
    EXPECT_EQ(doc->Items().size(), 1u);
    doc->Undo();
    EXPECT_EQ(comments().size(), 1u);
    doc->Redo();
    EXPECT_TRUE(comments().empty());
    // Paste with the grid focused: at the cursor, on the caret's row.
    view->Grid().SetFocus();
    view->MoveCaretTo(KWVFPoint{Id("top/lv"), -1, 0, 0, 0});
    view->MoveSelectedCursor(50 * kNs);
    EXPECT_TRUE(state(cmd::kPaste));
    view->OnCommand(cmd::kPaste);
    using C = std::vector<std::pair<std::string, std::pair<int, int64_t>>>;
    EXPECT_EQ(comments(), (C{{"edge here", {Id("top/lv"), 50 * kNs}}}));
    view->OnCommand(cmd::kPaste);
    EXPECT_EQ(comments().size(), 2u);
    doc->Undo();
    doc->Undo();
    EXPECT_TRUE(comments().empty());
    // With the focus elsewhere the panes paste.
    view->Pane().SetFocus();
    bool enabled = false, checked = false;
    EXPECT_FALSE(view->UpdateCommand(cmd::kPaste, enabled, checked));
    pw::Clipboard::Instance().Clear();
}

TEST_F(GridView, SignalCommandsColorizeDeleteAndUndo) {
    bool enabled = false, checked = false;
    view->OnCommand(cmd::kSelectAll);
    EXPECT_EQ(view->SelectedSignals().size(), 4u);
    view->UpdateCommand(cmd::kMerge, enabled, checked);
    EXPECT_TRUE(enabled);
    view->UpdateCommand(cmd::kInsertComment, enabled, checked);
    EXPECT_FALSE(enabled);
    view->OnCommand(cmd::kColorize);
    EXPECT_EQ(doc->GetSignal(Id("top/clk"))->color, kColorizeTable[0]);
    EXPECT_EQ(doc->GetSignal(Id("top/count(3 downto 0)"))->color, kColorizeTable[3]);
    EXPECT_EQ(view->Grid().RowColor(view->RowOf(Id("top/lv"))), kColorizeTable[1]);
    // Copy, cut and paste of rows through the clipboard, with the grid focused.
    view->Grid().ClearSelection();
    view->SelectSignals({Id("top/n")});
    view->UpdateCommand(cmd::kCopy, enabled, checked);
    EXPECT_TRUE(enabled);
    view->OnCommand(cmd::kCut);
    EXPECT_EQ(doc->FindSignal("top/n"), 0);
    EXPECT_EQ(view->Grid().ShownRows().size(), 3u);
    view->Grid().SetFocus();
    view->UpdateCommand(cmd::kPaste, enabled, checked);
    EXPECT_TRUE(enabled);
    view->OnCommand(cmd::kPaste);
    ASSERT_NE(doc->FindSignal("top/n"), 0);
    EXPECT_NE(view->RowOf(doc->FindSignal("top/n")), 0);
    EXPECT_EQ(view->Grid().ShownRows().size(), 4u);
    // Delete the selected signals: rows go; undo brings them back.
    view->OnCommand(cmd::kSelectAll);
    view->UpdateCommand(cmd::kDelete, enabled, checked);
    EXPECT_TRUE(enabled);
    view->OnCommand(cmd::kDelete);
    EXPECT_TRUE(view->Grid().ShownRows().empty());
    EXPECT_TRUE(doc->Rows().empty());
    doc->Undo();
    EXPECT_EQ(view->ShownSignals().size(), 4u);
    // Comments: one signal selected, the comment at the cursor.
    view->Grid().ClearSelection();
    view->SelectSignals({Id("top/n")});
    view->MoveSelectedCursor(33 * kNs);
    view->OnCommand(cmd::kInsertComment);
    ASSERT_EQ(doc->Items().size(), 1u);
    // The comment opens for its text in the pane; a click elsewhere ends it.
    EXPECT_NE(dynamic_cast<KEditCommentMode*>(view->Pane().Modes().Current()), nullptr);
    view->Pane().Modes().SwitchTo(view->Pane().Modes().Default());
    view->MoveSelectedCursor(0);
    view->OnCommand(cmd::kNextComment);
    EXPECT_EQ(view->CursorTime(), 33 * kNs);
    EXPECT_EQ(view->SelectionKind(), 3);
    view->OnCommand(cmd::kNextComment);
    EXPECT_EQ(view->Messages().back(), "String not found.");
}

TEST_F(GridView, DrawingRecordsHeaderRowsAndValues) {
    view->MoveSelectedCursor(16 * kNs);
    const auto frame = Drawn(false);
    EXPECT_TRUE(Has(frame, "\"Name\""));
    EXPECT_TRUE(Has(frame, "\"Value\""));
    EXPECT_FALSE(Has(frame, "\"Type\""));
    const auto rows = Drawn(true);
    EXPECT_TRUE(Has(rows, "\"clk\""));
    EXPECT_TRUE(Has(rows, "\"count(3 downto 0)\""));
    EXPECT_TRUE(Has(rows, "\"X\""));  // lv's value at 16 ns
    // A sort mark after sorting; the Value column's alignment follows its setting.
    view->ApplySort(kColName, 1);
    EXPECT_EQ(view->GetColumn(kColName).headerFormat & 0x20, 0x20);
}

TEST_F(GridView, HeaderDividersMenusAndBestFit) {
    pw::Desktop& d = pw::TheDesktop();
    // Drag the divider between "Name" and "Value" 50 pixels right.
    const Point divider = d.ToScreen(view->GetSafeHwnd(), Point(120, 8));
    d.MouseDown(divider);
    d.MouseMove(Point(divider.x + 25, divider.y));
    d.MouseMove(Point(divider.x + 50, divider.y));
    d.MouseUp(Point(divider.x + 50, divider.y));
    EXPECT_EQ(view->GetColumn(kColName).width, 170);
    EXPECT_EQ(view->GridWidth(), 170 + 75 + 30);
    EXPECT_EQ(view->Pane().GetWindowRect().left - view->GetWindowRect().left, 275);
    // A double click on it fits the widest name: wider than "count(3 downto 0)" needs, less than 170.
    view->HeaderDoubleClick(Point(170, 8));
    const int fitted = view->GetColumn(kColName).width;
    EXPECT_LT(fitted, 170);
    EXPECT_GT(fitted, 60);
    view->HeaderDoubleClick(Point(40, 8));  // on the text: only the clicked column
    EXPECT_EQ(view->GetColumn(kColName).width, fitted);
    // The column menu: the clicked column's checks, then a choice runs.
    std::vector<KMenuItem> offered;
    uint32_t choice = cmd::kSortDescending;
    services.popupMenu = [&](const std::vector<KMenuItem>& items, Point) {
        offered = items;
        return choice;
    };
    host.view = nullptr;
    view->DestroyWindow();
    view.reset();
    Open();
    const int valueX = view->GetColumn(kColName).width + 10;
    view->HeaderRightClick(Point(valueX, 8));  // "Value"
    EXPECT_EQ(view->ClickedColumn(), kColValue);
    auto item = [&](uint32_t id) {
        for (const KMenuItem& m : offered)
            if (m.id == id) return m;
        return KMenuItem{};
    };
    EXPECT_TRUE(item(cmd::kRemoveColumn).enabled);
    EXPECT_TRUE(item(cmd::kColumnFirst + uint32_t(kColValue)).checked);
    EXPECT_FALSE(item(cmd::kColumnFirst + uint32_t(kColType)).checked);
    EXPECT_TRUE(item(cmd::kUnsorted).checked);
    EXPECT_EQ(item(cmd::kShowIcons).id, 0u);  // only for "Name"
    EXPECT_EQ(view->SortColumn(), kColValue);
    EXPECT_EQ(view->SortOrder(), 2);
    // "Remove This Column" on the last visible column is disabled.
    choice = 0;
    view->SetClickedColumn(kColStimulator);
    view->OnCommand(cmd::kRemoveColumn);
    view->SetClickedColumn(kColName);
    view->OnCommand(cmd::kRemoveColumn);
    EXPECT_EQ(view->HeaderItems(), (std::vector<int>{kColValue, kColSignals}));
    bool enabled = true, checked = false;
    view->UpdateCommand(cmd::kRemoveColumn, enabled, checked);
    EXPECT_FALSE(enabled);
    // The "Signals" item shows no menu.
    offered.clear();
    view->HeaderRightClick(Point(view->GridWidth() + 50, 8));
    EXPECT_TRUE(offered.empty());
}

TEST_F(GridView, DocumentHintsNamesHeightsAndRemovedRows) {
    const int lv = Id("top/lv");
    KSignalRecord* r = doc->GetSignal(lv);
    doc->RenameSignal(r, "level");
    EXPECT_EQ(view->Grid().CellText(view->RowOf(lv), kColName), "level");
    // A taller row moves the rows under it; the pane's bands follow.
    Rect before, after;
    ASSERT_TRUE(view->Grid().RowRect(view->RowOf(Id("top/n")), before));
    r->height = 40;
    doc->Hint(25, {lv});
    ASSERT_TRUE(view->Grid().RowRect(view->RowOf(Id("top/n")), after));
    EXPECT_EQ(after.top - before.top, 18);
    EXPECT_EQ(view->Pane().Bands().at(Id("top/n")).top, after.top);
    // The caret on a row that goes away is hidden.
    KWVFPoint p;
    p.signal = lv;
    p.time = -5;
    view->MoveCaretTo(p);
    EXPECT_EQ(view->GetCaretPosition().time, 0);
    EXPECT_TRUE(view->CaretShown());
    doc->BeginRecord();
    doc->RemoveSignals({lv}, true, true);
    doc->CommitRecord();
    EXPECT_EQ(view->RowOf(lv), 0);
    EXPECT_EQ(view->GetCaretPosition().signal, 0);
    EXPECT_FALSE(view->CaretShown());
    EXPECT_EQ(doc->Rows().size(), 7u);
    // A value hint without a simulation empties the value cell.
    KHint h;
    h.code = 12, h.ids = {Id("top/clk")};
    view->OnUpdate(h);
    EXPECT_EQ(Value("top/clk"), "");
}

TEST_F(GridView, PositionIndicatorModeCyclesAndBrowseColours) {
    pw::Desktop& d = pw::TheDesktop();
    // The mouse over lv's row in the waveform area: the marker follows at
    // once, the name turns bold 75 ms later.
    Rect r;
    ASSERT_TRUE(view->Grid().RowRect(view->RowOf(Id("top/lv")), r));
    d.MouseMove(d.ToScreen(view->Pane().GetSafeHwnd(), Point(100, r.top + 5)));
    view->ShowPosition();
    EXPECT_EQ(view->MarkerX(), 100);
    EXPECT_EQ(view->HighlightedRow(), 0);
    d.AdvanceTime(80);
    EXPECT_EQ(view->HighlightedRow(), view->RowOf(Id("top/lv")));
    EXPECT_TRUE(view->Grid().IsRowBold(view->RowOf(Id("top/lv"))));
    view->HidePosition();
    EXPECT_EQ(view->MarkerX(), -1);
    EXPECT_FALSE(view->Grid().IsRowBold(view->RowOf(Id("top/lv"))));
    // Seven double clicks on the "Mode" cell bring the mode back (in the editing state only).
    view->OnCommand(cmd::kColumnFirst + uint32_t(kColMode));
    doc->Hint(14);
    KSignalRecord* clk = doc->GetSignal(Id("top/clk"));
    const int mode = clk->mode;
    d.DoubleClick(GridPoint(view->RowOf(clk->id), view->Grid().ColumnX(view->GetColumn(kColMode).gridColumn) + 5));
    EXPECT_EQ(clk->mode, (mode + 1) % 7);
    for (int i = 0; i < 6; ++i) {
        d.AdvanceTime(1000);
        d.DoubleClick(GridPoint(view->RowOf(clk->id), view->Grid().ColumnX(view->GetColumn(kColMode).gridColumn) + 5));
    }
    EXPECT_EQ(clk->mode, mode);
    // Browse objects: the arrows take the object's colour.
    view->OnCommand(cmd::kBrowseDiffMark);
    EXPECT_EQ(view->BrowseObject(), int(cmd::kBrowseDiffMark));
    EXPECT_EQ(view->ButtonTip(cmd::kPrevThing), "Previous Difference Mark (Ctrl+Left Arrow)");
    view->OnCommand(cmd::kNextThing);
    EXPECT_EQ(view->Messages().back(), "Difference mark not found.");
}

// The chooser pops up over the middle browse button: the label names the
// object under the mouse, a click chooses it (the arrows take its colour),
// Escape, a click elsewhere or the label close it; by find opens the find
// dialog first.
TEST_F(GridView, BrowseChooserChoosesAndCloses) {
    pw::Desktop& d = pw::TheDesktop();
    const GridLayout& l = view->Layout();
    const Point chooserButton = d.ToScreen(view->GetSafeHwnd(), Point(l.chooserX + 8, l.buttonsY + 8));
    auto open = [&] {
        // (a quick second click, a double click, opens it too)
        d.Click(chooserButton);
        d.PumpMessages();
        KBrowserChoice* c = KBrowserChoice::Current();
        EXPECT_NE(c, nullptr);
        return c;
    };
    auto at = [&](KBrowserChoice* c, int i) {
        const Rect r = c->ButtonRect(i);
        return d.ToScreen(c->GetSafeHwnd(), Point((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    };
    KBrowserChoice* c = open();
    ASSERT_NE(c, nullptr);
    // Above the button, its right edge at the button's; it has the focus.
    EXPECT_EQ(c->GetWindowRect().right, chooserButton.x + 8);
    EXPECT_EQ(c->GetWindowRect().bottom, chooserButton.y - 8);
    EXPECT_EQ(d.GetFocus(), c->GetSafeHwnd());
    EXPECT_EQ(c->Label(), "Cancel");
    d.MouseMove(at(c, 1));
    EXPECT_EQ(c->Label(), "Browse by Bookmark (Ctrl+2)");
    d.MouseMove(at(c, 5));
    EXPECT_EQ(c->Label(), "Browse by Difference Mark (Ctrl+6)");
    const Rect label = c->LabelRect();
    d.MouseMove(d.ToScreen(c->GetSafeHwnd(), Point(label.left + 5, label.top + 3)));
    EXPECT_EQ(c->Label(), "Cancel");
    // By comment: the arrows turn yellow and the step buttons step through comments.
    d.Click(at(c, 4));
    d.PumpMessages();
    EXPECT_EQ(KBrowserChoice::Current(), nullptr);
    EXPECT_EQ(view->BrowseObject(), int(cmd::kBrowseComment));
    EXPECT_EQ(view->ButtonTip(cmd::kNextThing), "Next Comment (Ctrl+Right Arrow)");
    EXPECT_TRUE(Has(Drawn(false), "#FFFF00")) << "no yellow arrow";
    // Escape, a click on the grid and a click on the label close it; nothing is chosen.
    c = open();
    d.PressKey(pw::VK_ESCAPE);
    d.PumpMessages();
    EXPECT_EQ(KBrowserChoice::Current(), nullptr);
    c = open();
    d.Click(CellPoint(Id("top/lv"), kColName));
    d.PumpMessages();
    EXPECT_EQ(KBrowserChoice::Current(), nullptr);
    c = open();
    ASSERT_NE(c, nullptr);
    d.Click(d.ToScreen(c->GetSafeHwnd(), Point(label.left + 5, label.top + 3)));
    d.PumpMessages();
    EXPECT_EQ(KBrowserChoice::Current(), nullptr);
    EXPECT_EQ(view->BrowseObject(), int(cmd::kBrowseComment));
    // By find: the find dialog first (lv is selected: 'Z' at 40 ns), then Next finds again.
    findText = "z";
    c = open();
    ASSERT_NE(c, nullptr);
    d.Click(at(c, 2));
    d.PumpMessages();
    EXPECT_EQ(view->BrowseObject(), int(cmd::kBrowseFind));
    EXPECT_EQ(view->CursorTime(), 40 * kNs);
    view->OnCommand(cmd::kPrevThing);
    EXPECT_EQ(view->Messages().back(), "Value not found.");
    // Go to time asks for a time and leaves the browse object.
    int64_t asked = -1;
    view.reset();
    services.goToTime = [&](int64_t& t) {
        asked = t;
        t = 30 * kNs;
        return true;
    };
    Open();
    c = open();
    ASSERT_NE(c, nullptr);
    d.Click(at(c, 6));
    d.PumpMessages();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(view->CursorTime(), 30 * kNs);
    EXPECT_EQ(view->BrowseObject(), int(cmd::kBrowsePage));
}

// The cursor's time tip is a window over the pane's top edge, right of the
// cursor, left of it near the right edge, hidden when the cursor is out of
// view; the mouse over the pane moves the ruler's marker, off it the
// marker goes.
TEST_F(GridView, CursorTipWindowAndPositionIndicatorFollowTheMouse) {
    pw::Desktop& d = pw::TheDesktop();
    KCursorTip& tip = view->CursorTip();
    INavigatorSV& nav = view->Navigator();
    const Rect pane = view->Pane().GetWindowRect();
    view->MoveSelectedCursor(30 * kNs);
    d.PumpMessages();
    ASSERT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(tip.GetWindowText(), view->CursorTipText());
    EXPECT_NE(tip.GetWindowText().find("30"), std::string::npos) << tip.GetWindowText();
    const int px = pane.left + nav.TimeToPixel(30 * kNs);
    EXPECT_EQ(tip.GetWindowRect().left, px + 3);
    EXPECT_EQ(tip.GetWindowRect().bottom, pane.top);
    // Near the right edge: left of the cursor.
    const int64_t late = nav.PixelToTime(pane.Width() - 4);
    view->MoveSelectedCursor(late);
    ASSERT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(tip.GetWindowRect().right, pane.left + nav.TimeToPixel(late) - 9);
    // Out of view: hidden.
    view->MoveSelectedCursor(nav.GetEnd() + 100 * kNs);
    EXPECT_FALSE(tip.IsWindowVisible());
    view->MoveSelectedCursor(30 * kNs);
    // The tip's pixels are on the screen above the pane.
    d.PaintAll();
    const Rect tr = tip.GetWindowRect();
    EXPECT_EQ(d.Screen().GetPixel(tr.left, tr.top), 0u);  // its frame

    // The mouse over the pane: the marker at once, the name bold 75 ms later.
    Rect row;
    ASSERT_TRUE(view->Grid().RowRect(view->RowOf(Id("top/n")), row));
    d.MouseMove(d.ToScreen(view->Pane().GetSafeHwnd(), Point(150, row.top + 4)));
    EXPECT_EQ(view->MarkerX(), 150);
    d.AdvanceTime(80);
    EXPECT_EQ(view->HighlightedRow(), view->RowOf(Id("top/n")));
    EXPECT_TRUE(Has(Drawn(false), std::to_string(view->GridWidth() + 150) + ",4," + std::to_string(view->GridWidth() + 151) + ",")) << "no marker";
    // Onto the header: the marker and the bold name go.
    d.MouseMove(d.ToScreen(view->GetSafeHwnd(), Point(view->GridWidth() + 150, 3)));
    EXPECT_EQ(view->MarkerX(), -1);
    EXPECT_EQ(view->HighlightedRow(), 0);
    EXPECT_FALSE(view->Grid().IsRowBold(view->RowOf(Id("top/n"))));

    // The browse buttons name themselves above them while the mouse is on one.
    const GridLayout& l = view->Layout();
    KCursorTip& buttonTip = view->ButtonTipWindow();
    d.MouseMove(d.ToScreen(view->GetSafeHwnd(), Point(l.nextX + 8, l.buttonsY + 8)));
    ASSERT_TRUE(buttonTip.IsWindowVisible());
    EXPECT_EQ(buttonTip.GetWindowText(), "Next Page (Ctrl+Right Arrow)");
    EXPECT_LE(buttonTip.GetWindowRect().right, view->GetWindowRect().right);
    EXPECT_LT(buttonTip.GetWindowRect().bottom, d.ToScreen(view->GetSafeHwnd(), Point(0, l.buttonsY)).y);
    d.MouseMove(d.ToScreen(view->GetSafeHwnd(), Point(l.chooserX + 8, l.buttonsY + 8)));
    EXPECT_EQ(buttonTip.GetWindowText(), "Select Browse Object");
    d.MouseMove(d.ToScreen(view->GetSafeHwnd(), Point(view->GridWidth() + 150, 3)));
    EXPECT_FALSE(buttonTip.IsWindowVisible());
}

// The desktop's document window: the frame's commands reach the view, and
// find, go to and the zoom range open their dialogs beside the window; the
// view acts when they end.
TEST_F(GridView, DocumentWindowDialogs) {
    host.view = nullptr;
    view->DestroyWindow();
    view.reset();
    pw::Desktop& d = pw::TheDesktop();
    pw::UiScript::Instance() = pw::UiScript{};
    KGridDocWindow::RegisterClass();
    KGridDocWindow window;
    ASSERT_TRUE(window.Create(KGridDocWindow::kClassName, "wave", pw::WS_POPUP | pw::WS_VISIBLE, Rect(10, 10, 810, 410), 0, 0));
    window.Attach(doc.get());
    ASSERT_NE(window.View(), nullptr);
    KView& v = *window.View();
    host.view = &v;
    d.PumpMessages();
    auto type = [&](uint32_t id, const std::string& text) {
        const pw::HWND h = d.GetDlgItem(window.OpenDialog()->GetSafeHwnd(), id);
        d.SetFocus(h);
        d.SendMessage(h, pw::EM_SETSEL, 0, -1);
        d.TypeText(text);
    };
    auto press = [&](uint32_t id) {
        const Rect r = d.GetWindowRect(d.GetDlgItem(window.OpenDialog()->GetSafeHwnd(), id));
        d.Click(Point((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        d.PumpMessages();
    };
    v.SelectSignals({Id("top/lv")});
    window.SendMessage(pw::WM_COMMAND, cmd::kFind, 0);
    ASSERT_NE(window.OpenDialog(), nullptr);
    type(1152, "h");
    press(pw::IDOK);
    EXPECT_EQ(v.CursorTime(), 70 * kNs);
    press(pw::IDOK);  // no later 'H': the message box says so
    EXPECT_EQ(v.CursorTime(), 70 * kNs);
    ASSERT_FALSE(pw::UiScript::Instance().log.empty());
    EXPECT_NE(pw::UiScript::Instance().log.back().find("Value not found."), std::string::npos);
    press(pw::IDCANCEL);
    EXPECT_EQ(window.OpenDialog(), nullptr);
    // Find Previous goes on with the dialog's text.
    window.SendMessage(pw::WM_COMMAND, cmd::kFindPrev, 0);
    EXPECT_EQ(v.CursorTime(), 70 * kNs);
    EXPECT_NE(pw::UiScript::Instance().log.back().find("Value not found."), std::string::npos);

    window.SendMessage(pw::WM_COMMAND, cmd::kGoToTime, 0);
    ASSERT_NE(window.OpenDialog(), nullptr);
    type(1038, "-50ns");
    press(pw::IDOK);
    EXPECT_EQ(window.OpenDialog(), nullptr);
    EXPECT_EQ(v.CursorTime(), 20 * kNs);

    window.SendMessage(pw::WM_COMMAND, cmd::kZoomRange, 0);
    ASSERT_NE(window.OpenDialog(), nullptr);
    type(1052, "10ns");
    type(1125, "50ns");
    press(pw::IDOK);
    EXPECT_EQ(window.OpenDialog(), nullptr);
    // The span fits the waveform area at a whole scale.
    const double scale = double(v.Navigator().GetScale());
    EXPECT_NEAR(double(v.Navigator().GetOrigin()), double(10 * kNs), scale);
    EXPECT_NEAR(double(v.Navigator().GetEnd()), double(50 * kNs), 8 * scale);
    EXPECT_LT(v.Navigator().GetWidth(), 45 * kNs);

    // No rows selected: the frame's Delete takes the pane's range (lv and
    // n from 10 ns to 30 ns; what follows moves back).
    v.ClearSelection();
    const auto at30 = GetSignalValueAt(doc.get(), 30 * kNs, Id("top/lv"));
    v.Pane().SetSelectionRange(KWVFRect{{Id("top/lv"), -1, 0, 10 * kNs, 0}, {Id("top/n"), -3, 0, 30 * kNs, 0}});
    window.SendMessage(pw::WM_COMMAND, cmd::kDelete, 0);
    EXPECT_EQ(GetSignalValueAt(doc.get(), 10 * kNs, Id("top/lv")), at30);

    // Error tips: one at a time, beside the point; it goes by itself.
    v.OnCommand(cmd::kToggleBookmark);  // at the cursor, 20 ns
    v.OnCommand(cmd::kNextBookmark);
    ASSERT_NE(KErrorTip::Current(), nullptr);
    EXPECT_EQ(KErrorTip::Current()->GetWindowText(), "Next bookmark not found");
    EXPECT_TRUE(KErrorTip::Current()->IsWindowVisible());
    const pw::HWND first = KErrorTip::Current()->GetSafeHwnd();
    v.OnCommand(cmd::kNextBookmark);
    EXPECT_EQ(KErrorTip::Current()->GetSafeHwnd(), first);
    d.AdvanceTime(KErrorTip::kLifeMs + 1);
    d.PumpMessages();
    EXPECT_EQ(KErrorTip::Current(), nullptr);
    EXPECT_FALSE(d.IsWindow(first));
    v.OnCommand(cmd::kNextBookmark);
    ASSERT_NE(KErrorTip::Current(), nullptr);
    d.Click(Point(KErrorTip::Current()->GetWindowRect().left + 3, KErrorTip::Current()->GetWindowRect().top + 3));
    d.PumpMessages();
    EXPECT_EQ(KErrorTip::Current(), nullptr);

    // The signal menu is the desktop's popup menu: the answer chosen runs.
    pw::UiScript::Instance().popupMenuAnswers.push_back(cmd::kDelete);
    Rect nRow;
    ASSERT_TRUE(v.Grid().RowRect(v.RowOf(Id("top/n")), nRow));
    d.Click(d.ToScreen(v.Grid().GetSafeHwnd(), Point(40, (nRow.top + nRow.bottom) / 2)), pw::VK_RBUTTON);
    d.PumpMessages();
    EXPECT_NE(pw::UiScript::Instance().log.back().find("TrackPopupMenu: 11 items"), std::string::npos)
        << pw::UiScript::Instance().log.back();
    std::vector<std::string> names;
    for (int row : v.Grid().ShownRows()) names.push_back(v.Grid().CellText(row, kColName));
    EXPECT_EQ(names, (std::vector<std::string>{"clk", "lv", "count(3 downto 0)"}));
    host.view = nullptr;
    window.DestroyWindow();
}

// Print writes the pages into the file asked for; a file that cannot be
// written is named in the message.
TEST_F(GridView, PrintWritesPagesIntoTheChosenFile) {
    std::string target = (dir.path() / "pages.pdf").string();
    int asked = 0;
    view.reset();
    services.printTo = [&](std::string& path) {
        ++asked;
        path = target;
        return !target.empty();
    };
    Open();
    view->OnCommand(cmd::kPrint);
    EXPECT_EQ(asked, 1);
    const auto pages = plat::ReadWholeFile(target);
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->substr(0, 5), "%PDF-");
    const std::string unwritable = (dir.path() / "no such folder" / "pages.pdf").string();
    target = unwritable;
    view->OnCommand(cmd::kPrint);
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.back().find(unwritable), std::string::npos) << shown.back();
    // Cancelled: nothing is written, nothing is said.
    const size_t said = shown.size();
    target.clear();
    view->OnCommand(cmd::kPrint);
    EXPECT_EQ(shown.size(), said);
    HDL_REQUIRE_TOOL("pdfinfo");
    const testsupport::CommandResult info = testsupport::Run({"pdfinfo", (dir.path() / "pages.pdf").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:"), std::string::npos);
}

// A window that takes any drop and keeps its data.
struct KeepingTarget : pw::DropTarget {
    pw::DataObject data;
    int drops = 0;
    uint32_t DragEnter(const pw::DataObject&, uint32_t, Point, uint32_t) override { return pw::DROPEFFECT_COPY; }
    uint32_t DragOver(uint32_t, Point, uint32_t) override { return pw::DROPEFFECT_COPY; }
    void DragLeave() override {}
    uint32_t Drop(const pw::DataObject& d, uint32_t, Point, uint32_t) override {
        data = d;
        ++drops;
        return pw::DROPEFFECT_COPY;
    }
};

// A press on a row dragged out of the grid's side drags the selected
// signals (names and events) to other windows; signals dropped on the grid
// are pasted, as one undo step.
TEST_F(GridView, RowsDragOutAndSignalsDropIn) {
    pw::Desktop& d = pw::TheDesktop();
    pw::WndClass cls;
    cls.name = "GridTestOther";
    d.RegisterClass(cls);
    pw::Wnd other;
    ASSERT_TRUE(other.Create(cls.name, "other", pw::WS_POPUP | pw::WS_VISIBLE, Rect(830, 20, 890, 120), 0, 0));
    KeepingTarget target;
    pw::DragDrop::Instance().Register(other.GetSafeHwnd(), &target);
    const Point into(850, 60);

    d.Click(CellPoint(Id("top/lv"), kColName));
    d.SetKeyDown(pw::VK_CONTROL, true);
    d.Click(CellPoint(Id("top/n"), kColName));
    d.SetKeyDown(pw::VK_CONTROL, false);
    ASSERT_EQ(view->SelectedSignals().size(), 2u);
    const auto before = Names();
    pw::DragDrop::Instance().ScriptDrag({{into}}, true);
    const Point press = CellPoint(Id("top/n"), kColName);
    d.AdvanceTime(1000);  // not a double click
    d.MouseDown(press);
    d.MouseMove(Point(press.x, press.y + 2));
    d.MouseMove(d.ToScreen(view->Pane().GetSafeHwnd(), Point(40, 10)));  // out of the grid's right side
    d.MouseUp(into);
    d.PumpMessages();
    ASSERT_EQ(target.drops, 1);
    const pw::DataObject dragged = target.data;
    EXPECT_EQ(Names(), before) << "the rows did not stay where they were";
    // The dropped data pastes into another document with the events.
    Host host2;
    KDoc doc2(&host2);
    std::string error;
    ASSERT_TRUE(PasteDroppedSignals(doc2, dragged, error)) << error;
    ASSERT_NE(doc2.FindSignal("top/lv"), 0);
    ASSERT_NE(doc2.FindSignal("top/n"), 0);
    EXPECT_EQ(GetSignalValueAt(&doc2, 40 * kNs, doc2.FindSignal("top/lv")),
              GetSignalValueAt(doc.get(), 40 * kNs, Id("top/lv")));

    // A press that stays inside the grid drags nothing out: the path is
    // still there for the next drag.
    pw::DragDrop::Instance().ScriptDrag({{into}}, true);
    d.AdvanceTime(1000);
    d.MouseDown(press);
    d.MouseMove(Point(press.x, press.y + 10));
    d.MouseUp(Point(press.x, press.y + 10));
    EXPECT_EQ(target.drops, 1);
    pw::DragDrop::Instance().DoDragDrop(pw::DataObject{}, pw::DROPEFFECT_COPY);
    EXPECT_EQ(target.drops, 2);

    // lv and n removed, then dropped back on the grid: rows again, one undo step.
    view->SelectSignals({Id("top/lv"), Id("top/n")});
    view->OnCommand(cmd::kDelete);
    ASSERT_EQ(doc->FindSignal("top/n"), 0);
    const Point grid = d.ToScreen(view->Grid().GetSafeHwnd(), Point(40, 10));
    pw::DragDrop::Instance().ScriptDrag({{grid}}, true);
    EXPECT_EQ(pw::DragDrop::Instance().DoDragDrop(dragged, pw::DROPEFFECT_COPY), pw::DROPEFFECT_COPY);
    d.PumpMessages();
    ASSERT_NE(doc->FindSignal("top/n"), 0);
    EXPECT_NE(view->RowOf(doc->FindSignal("top/n")), 0);
    const auto names = Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "n"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "lv"), names.end());
    doc->Undo();
    EXPECT_EQ(doc->FindSignal("top/n"), 0);
    EXPECT_EQ(doc->FindSignal("top/lv"), 0);
    pw::DragDrop::Instance().Revoke(other.GetSafeHwnd());
    other.DestroyWindow();
}

// A document of many signals: the rows scroll, the values are filled for
// the rows that come into view, the pane holds the rows in view.
TEST(GridViewMany, ScrollingRowsFillsTheirValues) {
    testsupport::ScratchDir dir;
    plat::RegistryStore::UseMemory();
    settings::KWVConfig::ResetTables();
    auto config = std::make_unique<settings::KWVConfig>();
    config->Load(nullptr);
    pw::Desktop::Reset({900, 500});
    const std::string path = (dir.path() / "many.evs").string();
    {
        eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
        ASSERT_TRUE(w);
        w->BeginHeader();
        for (int i = 0; i < 200; ++i) w->DeclareSignal(i, ("top/s" + std::to_string(1000 + i)).c_str(), -1, 0, 6, 1000);
        w->BeginEvents();
        for (int i = 0; i < 200; ++i) w->RegisterSignalType(i, eventpipe::kStdLogicType);
        w->SetTime(0);
        for (int i = 0; i < 200; ++i) {
            uint32_t v = i % 2 ? 3 : 2;
            w->WriteValue(i, &v);
        }
        ASSERT_TRUE(w->Release());
    }
    Host host;
    KDoc doc(&host);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    KView view(doc, *config);
    host.view = &view;
    ASSERT_TRUE(view.CreateView(0, Rect(0, 0, 800, 400), 0));
    view.OnInitialUpdate();
    KSignalsList& grid = view.Grid();
    const auto rows = grid.ShownRows();
    ASSERT_EQ(rows.size(), 200u);
    const int inView = grid.LastVisibleIndex() + 1;
    EXPECT_GT(inView, 10);
    EXPECT_LT(inView, 20);
    EXPECT_EQ(grid.CellText(rows[0], kColValue), "0");
    EXPECT_EQ(grid.CellText(rows[1], kColValue), "1");
    EXPECT_EQ(grid.CellText(rows[size_t(inView + 5)], kColValue), "");  // not asked yet
    EXPECT_EQ(int(view.Pane().Bands().size()), inView);
    // Page down: the next rows in view, with values; the row under a point.
    view.OnScroll(0x03FF, 0, true);
    EXPECT_EQ(grid.TopIndex(), grid.PageRows());
    EXPECT_EQ(grid.CellText(rows[size_t(inView + 5)], kColValue), (inView + 5) % 2 ? "1" : "0");
    EXPECT_EQ(grid.RowFromPoint(Point(5, 1)), rows[size_t(grid.TopIndex())]);
    Rect r;
    ASSERT_TRUE(grid.RowRect(rows[size_t(grid.TopIndex() + 2)], r));
    EXPECT_EQ(r.top, 44);
    // The caret: on a row in view it shows in the pane; a page down puts
    // it on the last row in view; scrolled away it hides and keeps its place.
    KWVFPoint caret;
    caret.signal = grid.RowData(rows[size_t(grid.TopIndex())]);
    caret.time = 0;
    view.SetCaretPosition(caret);
    EXPECT_TRUE(view.CaretShown());
    EXPECT_EQ(pw::TheDesktop().CaretOwner(), view.Pane().GetSafeHwnd());
    view.MoveCaret(pw::SB_PAGEDOWN);
    EXPECT_EQ(view.GetCaretPosition().signal, grid.RowData(grid.LastVisibleRow()));
    const int kept = view.GetCaretPosition().signal;
    view.OnScroll(0x06FF, 0, true);
    EXPECT_FALSE(view.CaretShown());
    EXPECT_EQ(view.GetCaretPosition().signal, kept);
    view.HideCaret();
    EXPECT_EQ(view.GetCaretPosition().signal, 0);
    EXPECT_EQ(view.GetCaretPosition().time, 0);
    // To the bottom: the last row shows whole; no further.
    view.OnScroll(0x07FF, 0, true);
    ASSERT_TRUE(grid.RowRect(rows.back(), r));
    EXPECT_LE(r.bottom, grid.GetClientRect().bottom);
    EXPECT_GT(r.bottom, grid.GetClientRect().bottom - 22);
    EXPECT_FALSE(view.OnScroll(0x01FF, 0, false));
    EXPECT_TRUE(view.OnScroll(0x00FF, 0, false));
    // The Down arrow at the bottom of the view scrolls the focused row in.
    view.OnScroll(0x06FF, 0, true);
    grid.SetFocus();
    grid.SetFocusedRow(rows[size_t(inView - 1)]);
    pw::TheDesktop().PressKey(pw::VK_DOWN);
    EXPECT_EQ(grid.FocusedRow(), rows[size_t(inView)]);
    EXPECT_GT(grid.TopIndex(), 0);
    EXPECT_EQ(view.SelectedSignals(), std::vector<int>{grid.RowData(rows[size_t(inView)])});
    // The vertical thumb dragged: the top row follows it, the rows that
    // come into view get their values, and the pane shows them.
    view.OnScroll(0x06FF, 0, true);
    pw::Desktop& d = pw::TheDesktop();
    const GridLayout& l = view.Layout();
    const Rect t0 = view.VThumbRect();
    ASSERT_FALSE(t0.IsEmpty());
    EXPECT_EQ(t0.top, l.vbarY + KView::kScrollBarSize);
    const Point grab = d.ToScreen(view.GetSafeHwnd(), Point((t0.left + t0.right) / 2, t0.top + 2));
    d.MouseMove(grab);
    d.MouseDown(grab);
    const int free = l.vbarH - 2 * KView::kScrollBarSize - t0.Height();
    d.MouseMove(Point(grab.x - 40, grab.y + free / 2));
    const int half = (200 - grid.PageRows()) / 2;
    EXPECT_NEAR(grid.TopIndex(), half, 1);
    EXPECT_NEAR(view.VThumbRect().top, t0.top + free / 2, 1);
    const size_t top = size_t(grid.TopIndex());
    EXPECT_EQ(grid.CellText(rows[top + 3], kColValue), (top + 3) % 2 ? "1" : "0");
    EXPECT_EQ(view.Pane().Bands().count(grid.RowData(rows[top])), 1u);
    EXPECT_EQ(view.Pane().Bands().count(grid.RowData(rows[0])), 0u);
    {
        pd::RecordingDC dc({900, 500});
        view.DrawFrame(dc);
        const Rect t = view.VThumbRect();
        const std::string call = "opaque " + std::to_string(t.left) + "," + std::to_string(t.top) + "," +
                                 std::to_string(t.right) + "," + std::to_string(t.bottom) + ",";
        EXPECT_TRUE(std::any_of(dc.Calls().begin(), dc.Calls().end(), [&](const std::string& c) {
            return c.find(call) != std::string::npos && c.find("bk=#A0A0A0") != std::string::npos;
        }));
    }
    // Past the end: the last top that fills the view; let go, it stays.
    d.MouseMove(Point(grab.x, grab.y + 2000));
    const int most = grid.TopIndex();
    EXPECT_EQ(view.VThumbRect().bottom, l.vbarY + l.vbarH - KView::kScrollBarSize);
    d.MouseUp(Point(grab.x, grab.y + 2000));
    d.MouseMove(grab);
    EXPECT_EQ(grid.TopIndex(), most);
    ASSERT_TRUE(grid.RowRect(rows.back(), r));
    EXPECT_LE(r.bottom, grid.GetClientRect().bottom);
    // The up arrow steps one row.
    d.Click(d.ToScreen(view.GetSafeHwnd(), Point(l.vbarX + 4, l.vbarY + 4)));
    EXPECT_EQ(grid.TopIndex(), most - 1);
    host.view = nullptr;
    view.DestroyWindow();
    pw::Desktop::Reset();
    settings::KWVConfig::ResetTables();
}

}  // namespace
