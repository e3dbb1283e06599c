// The signals and timers panes on the headless window model: coordinates,
// selection, snapping, wheel and scrolling, painting, modes, timers.
#include <gtest/gtest.h>

#include "draw_testing.h"
#include "fixture.h"
#include "platform_window/window.h"
#include "testsupport/testsupport.h"
#include "tracepad/panes/signalsview.h"
#include "tracepad/panes/timersview.h"

using namespace tpad;
namespace pd = plat::draw;
namespace pw = plat::win;

namespace {

// A document window's grid stand-in: rows of 22 pixels from the top, in
// the document's row order.
class Panes : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({800, 400});
        nav.SetScale(250);
        KPaneHost host;
        host.doc = doc.get();
        host.config = &config;
        host.navigator = &nav;
        host.cursors = &cursors;
        host.getSignalRect = [this](int id, Rect& out) {
            int top = 1;
            for (int row : doc->Rows()) {
                const KSignalRecord* r = doc->GetSignal(row);
                const int bottom = top + r->itemRowsHeight + r->height;
                if (row == id) {
                    out = Rect(0, top, 400, bottom);
                    return true;
                }
                top = bottom;
            }
            return false;
        };
        host.onScroll = [this](int code, int, bool) {
            scrolls.push_back(code);
            return true;
        };
        host.updateAllViews = [this](int hint) { hints.push_back(hint); };
        view = std::make_unique<KSignalsView>(host);
        ASSERT_TRUE(view->CreatePane(0, Rect(0, 0, 400, 120), 1));
        view->SetSignals(doc->Rows());
        timers = std::make_unique<KTimersView>(host);
        ASSERT_TRUE(timers->CreatePane(0, Rect(0, 200, 400, 300), 2));
    }
    void TearDown() override {
        view.reset();
        timers.reset();
        pw::Desktop::Reset();
    }

    testsupport::ScratchDir dir;
    std::unique_ptr<KDoc> doc = panetest::OpenDocument(dir.path().string());
    KWVConfig config;
    INavigatorSV nav{[this] { return doc->GetEndTime(); }};
    KCursorManager cursors;
    std::vector<int> scrolls, hints;
    std::unique_ptr<KSignalsView> view;
    std::unique_ptr<KTimersView> timers;
};

TEST_F(Panes, SizeSetsTheNavigatorWidth) { EXPECT_EQ(nav.GetWidth(), 250 * 400); }

TEST_F(Panes, PixelToWaveformPoint) {
    const std::vector<int>& rows = doc->Rows();
    struct Case {
        Point p;
        int row;  // index into rows, -1 none
        int dy;
    } cases[] = {
        {{40, 0}, -1, 0},   // above the first band's top
        {{40, 1}, 0, 0},    // the first band's top
        {{40, 22}, 0, 21},  // its last line
        {{40, 23}, 1, 0},   // the second band
        {{40, 88}, 3, 21},  // the last line of the last band
        {{40, 89}, -1, 0},  // the bottom of the last band: no signal
        {{40, -3}, -1, 0},
    };
    for (const Case& c : cases) {
        KWVFPoint w;
        view->DPtoLP(w, c.p);
        EXPECT_EQ(w.time, 40 * 250);
        EXPECT_EQ(w.signal, c.row < 0 ? 0 : rows[size_t(c.row)]) << c.p.y;
        EXPECT_EQ(w.anchor, -1) << c.p.y;
        EXPECT_EQ(w.dy, c.dy) << c.p.y;
        if (c.row >= 0) {
            Point back;
            view->LPtoDP(back, w);
            EXPECT_EQ(back, c.p);
        }
    }
    // Anchors -2 and -3: the waveform area's top and its bottom line.
    Point p;
    view->LPtoDP(p, KWVFPoint{rows[1], -3, 0, 1000, 2});
    EXPECT_EQ(p, Point(6, 23 + 22 - 1));
    int id = 0;
    int64_t t = 0;
    EXPECT_TRUE(view->HitTest(Point(8, 30), &id, &t));
    EXPECT_EQ(id, rows[1]);
    EXPECT_EQ(t, 2000);
    EXPECT_FALSE(view->HitTest(Point(8, 100), &id, &t));
}

// A comment gives its signal an item row above the waveform: points there
// name the row and count from its top; points below count from the band.
TEST_F(Panes, PointsInItemRows) {
    const int clk = panetest::Id(*doc, "top/clk");
    auto comment = std::make_unique<KWaveComment>();
    comment->text = "here";
    comment->SetPosition(KWVFPoint{clk, -1, 0, 10000, 0});
    doc->AddItem(std::move(comment), 0, false);
    const KSignalRecord* r = doc->GetSignal(clk);
    ASSERT_GT(r->itemRowsHeight, 0);
    view->SetSignals(doc->Rows());
    const int rowId = doc->GetRowManager(clk).Rows().begin()->first;
    KWVFPoint w;
    view->DPtoLP(w, Point(10, 3));
    EXPECT_EQ(w.signal, clk);
    EXPECT_EQ(w.anchor, rowId);
    Point back;
    view->LPtoDP(back, w);
    EXPECT_EQ(back, Point(10, 3));
    // In the waveform area: no row, offset from the band's top.
    view->DPtoLP(w, Point(10, 1 + r->itemRowsHeight + 5));
    EXPECT_EQ(w.anchor, -1);
    EXPECT_EQ(w.dy, r->itemRowsHeight + 5);
}

TEST_F(Panes, NormaliseAndUnion) {
    const std::vector<int>& rows = doc->Rows();
    KWVFRect r{{rows[2], -1, 3, 9000, 0}, {rows[0], -1, 5, 1000, 0}};
    view->NormalizeRect(r);
    EXPECT_EQ(r.topLeft.time, 1000);
    EXPECT_EQ(r.bottomRight.time, 9000);
    EXPECT_EQ(r.topLeft.signal, rows[0]);
    EXPECT_EQ(r.topLeft.dy, 5);
    EXPECT_EQ(r.bottomRight.signal, rows[2]);
    KWVFRect off{{rows[0], -1, 0, 9000, 0}, {0, -1, 0, 1000, 0}};
    view->NormalizeRect(off);
    EXPECT_EQ(off.topLeft.signal, 0);
    EXPECT_EQ(off.bottomRight.signal, 0);
    EXPECT_LT(off.topLeft.time, off.bottomRight.time);

    // A zero-width rectangle takes the other's times.
    KWVFRect zero{{rows[0], -1, 0, 5000, 0}, {rows[0], -1, 10, 5000, 0}};
    KWVFRect other{{rows[1], -1, 0, 1000, 0}, {rows[1], -1, 10, 3000, 0}};
    KWVFRect u;
    view->UnionRect(u, zero, other);
    EXPECT_EQ(u.topLeft.time, 1000);
    EXPECT_EQ(u.bottomRight.time, 3000);
    EXPECT_EQ(u.topLeft.signal, rows[0]);
    EXPECT_EQ(u.bottomRight.signal, rows[1]);
}

TEST_F(Panes, Selection) {
    const std::vector<int>& rows = doc->Rows();
    std::vector<int> out{42};
    view->GetSelectedSignals(out);
    EXPECT_EQ(out, std::vector<int>{42});  // no selection: untouched
    view->SetSelectionRange(KWVFRect{{rows[1], -1, 0, 1000, 0}, {rows[2], -3, 0, 9000, 0}});
    view->GetSelectedSignals(out);
    EXPECT_EQ(out, (std::vector<int>{rows[1], rows[2]}));
    // Two null points keep the list.
    view->SetSelectionRange(KWVFRect{});
    out = {7};
    view->GetSelectedSignals(out);
    EXPECT_EQ(out, std::vector<int>{7});
}

TEST_F(Panes, SnapToGrid) {
    nav.SetScale(100);
    config.SetBool(KWVConfig::kSnapToGrid, true);
    config.SetBool(KWVConfig::kSnapToEvent, false);
    EXPECT_EQ(view->SnapToGrid(KWVFPoint{0, -1, 0, 50400, 0}), 50000);
    EXPECT_EQ(view->SnapToGrid(KWVFPoint{0, -1, 0, 50600, 0}), 50600);  // 600 is beyond 5 pixels
    pw::TheDesktop().SetKeyDown(pw::VK_MENU, true);
    EXPECT_EQ(view->SnapToGrid(KWVFPoint{0, -1, 0, 50400, 0}), 50400);  // Alt: no snapping
    pw::TheDesktop().SetKeyDown(pw::VK_MENU, false);
    // Snapping to an event of the clock (edges every 5 ns).
    config.SetBool(KWVConfig::kSnapToEvent, true);
    const int clk = panetest::Id(*doc, "top/clk");
    EXPECT_EQ(view->GetSnappedTime(KWVFPoint{clk, -1, 0, 5300, 0}), 5000);
}

TEST_F(Panes, WheelAccumulatesAndZooms) {
    KSignalsView::wheelAccumulator = 0;
    const HWND h = view->GetSafeHwnd();
    auto wheel = [&](int delta, uint32_t keys) {
        view->SendMessage(pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(int(keys), delta), pw::MAKELPARAM(100, 10));
    };
    wheel(60, 0);
    EXPECT_TRUE(scrolls.empty());
    wheel(60, 0);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0], 0xFF | (pw::SB_LINEUP << 8));
    wheel(-240, pw::MK_SHIFT);
    EXPECT_EQ(scrolls.back(), 1 | 0xFF00);  // later times
    EXPECT_EQ(KSignalsView::wheelAccumulator, 0);
    // Ctrl zooms in around the pointer, then hints 21 and 24.
    nav.SetOrigin(0);
    const int64_t under = nav.PixelToTime(100);
    wheel(120, pw::MK_CONTROL);
    EXPECT_EQ(nav.GetScale(), 125);
    EXPECT_EQ(hints, (std::vector<int>{21, 24}));
    EXPECT_EQ(nav.GetOrigin(), under / 2);
    (void)h;
}

TEST_F(Panes, ScrollToTime) {
    nav.SetOrigin(0);
    view->UpdateWindow();
    view->ScrollToTime(0);  // the same origin: nothing
    pd::Rect update;
    EXPECT_FALSE(pw::TheDesktop().GetUpdateRect(view->GetSafeHwnd(), &update));
    view->ScrollToTime(250 * 10);  // 10 pixels left: the strip on the right repaints
    ASSERT_TRUE(pw::TheDesktop().GetUpdateRect(view->GetSafeHwnd(), &update));
    EXPECT_EQ(update.left, 390);
    view->UpdateWindow();
    view->ScrollToTime(int64_t(250) * 40000);  // beyond 16 bits: the whole pane
    ASSERT_TRUE(pw::TheDesktop().GetUpdateRect(view->GetSafeHwnd(), &update));
    EXPECT_EQ(update, Rect(0, 0, 400, 120));
}

// The pane painted on the window model's screen against a picture golden.
TEST_F(Panes, PaintsOnTheScreen) {
    nav.SetOrigin(0);
    cursors.SelectCursor(cursors.AddCursor(30 * panetest::kNs));
    cursors.AddCursor(70 * panetest::kNs);
    cursors.AddCursor(-5);  // never drawn
    view->Invalidate(true);
    pw::TheDesktop().PumpMessages();
    const pd::Bitmap shot = pw::TheDesktop().Snapshot(view->GetSafeHwnd(), true);
    plat::draw::testing::ExpectPngGolden(testsupport::SourcePath("tracepad/panes/tests/golden/pane.png"), shot);
    // The selected cursor is red, the other blue.
    EXPECT_EQ(shot.GetPixel(nav.TimeToPixel(30 * panetest::kNs), 110), 0x0000FFu);
    EXPECT_EQ(shot.GetPixel(nav.TimeToPixel(70 * panetest::kNs), 110), 0xFF0000u);
}

class CountingMode : public KSignalsMode {
public:
    CountingMode(Wnd* pane, int command, std::vector<std::string>& log, const char* name)
        : KSignalsMode(pane), log_(log), name_(name) {
        commandId = command;
    }
    void Activate(Wnd*, KSignalsMode* previous) override { log_.push_back(std::string("activate ") + name_); }
    void Deactivate(Wnd*, KSignalsMode*) override { log_.push_back(std::string("deactivate ") + name_); }
    void OnLButtonDown(Wnd*, uint32_t, const KWVFPoint& p) override {
        log_.push_back(std::string("down ") + name_ + " " + std::to_string(p.time));
        if (finish) finish(manager, owner);
    }

private:
    std::vector<std::string>& log_;
    const char* name_;
};

class OtherMode : public CountingMode {
    using CountingMode::CountingMode;
};

TEST_F(Panes, ModesSwitchAndRoute) {
    std::vector<std::string> log;
    KSignalsMode* select = view->AddMode(std::make_unique<CountingMode>(view.get(), 100, log, "select"));
    KSignalsMode* zoom = view->AddMode(std::make_unique<OtherMode>(view.get(), 200, log, "zoom"));
    EXPECT_EQ(view->Modes().Current(), select);
    KCmdUI ui{200};
    EXPECT_FALSE(view->Modes().RouteUpdate(ui));
    EXPECT_FALSE(ui.checked);
    view->SendMessage(pw::WM_COMMAND, 200);
    EXPECT_EQ(view->Modes().Current(), zoom);
    ui = KCmdUI{200};
    EXPECT_TRUE(view->Modes().RouteUpdate(ui));
    EXPECT_TRUE(ui.checked);
    view->SendMessage(pw::WM_COMMAND, 200);  // the current mode's command: nothing changes
    pw::TheDesktop().Click(pw::TheDesktop().ToScreen(view->GetSafeHwnd(), Point(8, 30)));
    // The gesture ended: back to the default mode.
    EXPECT_EQ(view->Modes().Current(), select);
    EXPECT_EQ(log, (std::vector<std::string>{"activate select", "deactivate select", "activate zoom", "down zoom 2000",
                                             "deactivate zoom", "activate select"}));
    EXPECT_EQ(pw::TheDesktop().GetFocus(), view->GetSafeHwnd());  // the press gave the focus first
}

TEST_F(Panes, TimersRowsAndNeighbours) {
    EXPECT_EQ(timers->GetPaneHeight(), 0);
    const int64_t t10 = 10000, t50 = 50000;
    const int a = timers->AddTimer(&t10);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(timers->GetSelectedTimer(), 1);  // the first timer becomes selected
    EXPECT_EQ(timers->GetPaneHeight(), 0);
    const int b = timers->AddTimer(&t50);
    EXPECT_EQ(timers->GetSelectedTimer(), 1);  // the selection stays
    EXPECT_EQ(timers->GetPaneHeight(), 42);
    const int c = timers->AddTimer(&t10);
    const KTimer& ta = *timers->Timers().at(a);
    // A timer below at the same time is both neighbours of the one above.
    EXPECT_EQ(ta.left, c);
    EXPECT_EQ(ta.right, c);
    EXPECT_EQ(timers->Timers().at(b)->left, c);
    EXPECT_EQ(timers->Timers().at(b)->leftText, "40 ns");
    EXPECT_FALSE(timers->Timers().at(c)->left);
    EXPECT_EQ(ta.label, "10");
    EXPECT_EQ(timers->TimerFromPoint(Point(ta.labelRect.left + 1, ta.labelRect.top + 1)), a);
    EXPECT_EQ(timers->TimerFromPoint(Point(399, 60)), 0);

    timers->RemoveTimer(a);
    EXPECT_EQ(timers->Timers().at(b)->row, 0);
    EXPECT_EQ(timers->Timers().at(c)->row, 1);
    EXPECT_EQ(timers->GetSelectedTimer(), 0);
    EXPECT_EQ(timers->GetTimerTime(a), -1);
    EXPECT_FALSE(timers->CanRemoveSelectedTimer());
    timers->SelectTimer(b);
    EXPECT_TRUE(timers->CanRemoveSelectedTimer());
    timers->RemoveTimer(b);
    timers->RemoveTimer(c);  // the last one stays
    EXPECT_EQ(timers->Timers().size(), 1u);
    const int64_t t70 = 70000;
    timers->SelectTimer(c);
    timers->MoveSelectedTimer(&t70);
    EXPECT_EQ(timers->GetTimerTime(c), 70000);
}

TEST_F(Panes, TimersPaint) {
    const int64_t t[] = {10000, 30000, 32000, 80000};
    for (const int64_t& x : t) timers->AddTimer(&x);
    timers->SetWindowPos(0, 0, 200, 400, timers->GetPaneHeight(), 0);
    timers->Invalidate(true);
    pw::TheDesktop().PumpMessages();
    const pd::Bitmap shot = pw::TheDesktop().Snapshot(timers->GetSafeHwnd(), true);
    plat::draw::testing::ExpectPngGolden(testsupport::SourcePath("tracepad/panes/tests/golden/timers.png"), shot);
}

}  // namespace
