// The window model: creation and destruction, painting into the screen,
// focus, capture, activation, timers on the manual clock, keyboard state and
// synthetic input.
#include "platform_window/window.h"

#include "platform_window/syscolors.h"

#include <gtest/gtest.h>

namespace plat::win {
namespace {

// Notes every message it gets; paints itself in one colour.
class Probe : public Wnd {
public:
    // Entries stand in order of arrival. Tests clear the log just before a step, so that only the
    // messages of that step remain.
    std::vector<std::string> log;
    COLORREF color = RGB(200, 0, 0);
    // Off by default, so that repaints do not mix into the sequences other tests compare.
    bool logPaint = false;
    // The logging cases break out of the switch, so the base class still does its normal work with
    // the message. Only WM_PAINT is finished here and returns by itself.
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
        case WM_CREATE: log.push_back("create"); break;
        case WM_DESTROY: log.push_back("destroy"); break;
        case WM_SETFOCUS: log.push_back("setfocus"); break;
        case WM_KILLFOCUS: log.push_back("killfocus"); break;
        case WM_CAPTURECHANGED: log.push_back("capturechanged"); break;
        case WM_LBUTTONDOWN: log.push_back(fmt("down", lp, wp)); break;
        case WM_LBUTTONUP: log.push_back(fmt("up", lp, wp)); break;
        case WM_LBUTTONDBLCLK: log.push_back(fmt("dblclk", lp, wp)); break;
        case WM_MOUSEMOVE: log.push_back(fmt("move", lp, wp)); break;
        case WM_KEYDOWN: log.push_back("keydown " + std::to_string(wp)); break;
        case WM_CHAR: log.push_back("char " + std::string(1, char(wp))); break;
        case WM_TIMER:
            // The time comes from the desktop's clock, so timer 2 firing at 80 ms reads "timer
            // 2@80".
            log.push_back("timer " + std::to_string(wp) + "@" + std::to_string(GetDesktop().GetClock().NowMs()));
            break;
        case WM_ACTIVATE: log.push_back("activate " + std::to_string(wp)); break;
        case WM_PAINT: {
            PaintDC dc(this);
            dc->FillRect(GetClientRect(), draw::Brush::Solid(color));
            if (logPaint) log.push_back("paint");
            return 0;
        }
        default: break;
        }
        return Wnd::WindowProc(msg, wp, lp);
    }
    // Packs position and key flags into one entry: "down 3,4 k5" is a press at (3, 4) in the
    // window with flags 5.
    static std::string fmt(const char* what, LPARAM lp, WPARAM wp) {
        return std::string(what) + " " + std::to_string(GET_X_LPARAM(lp)) + "," + std::to_string(GET_Y_LPARAM(lp)) +
               " k" + std::to_string(wp);
    }
};

class WindowTest : public ::testing::Test {
protected:
    // Every test starts on a new 200 x 150 desktop. The timer test relies on this: its absolute
    // times only fit a clock that begins at 0.
    void SetUp() override { Desktop::Reset({200, 150}); }
    Desktop& D() { return Desktop::Default(); }
};

TEST_F(WindowTest, CreationOrderParentsAndHandles) {
    Probe top, a, b;
    ASSERT_TRUE(top.Create("Window", "top", WS_POPUP | WS_VISIBLE, Rect(10, 10, 110, 90), 0, 0));
    ASSERT_TRUE(a.Create("Window", "a", WS_CHILD | WS_VISIBLE, Rect(0, 0, 50, 50), top.GetSafeHwnd(), 7));
    ASSERT_TRUE(b.Create("Window", "b", WS_CHILD | WS_VISIBLE, Rect(20, 20, 80, 60), top.GetSafeHwnd(), 8));
    EXPECT_EQ(top.log.front(), "create");
    EXPECT_EQ(D().GetDlgItem(top.GetSafeHwnd(), 8), b.GetSafeHwnd());
    // Both children cover the point (35, 35) used below, which is (25, 25) inside the parent. The
    // one created first lies on top and wins; (85, 65) is inside the second only.
    EXPECT_EQ(D().GetWindow(top.GetSafeHwnd(), GW_CHILD), a.GetSafeHwnd()) << "the first child is on top";
    // A child's rectangle is given relative to its parent, whose corner is at (10, 10): 20 + 10 =
    // 30 and 80 + 10 = 90.
    EXPECT_EQ(b.GetWindowRect(), Rect(30, 30, 90, 70));
    EXPECT_EQ(D().WindowFromPoint(Point(35, 35)), a.GetSafeHwnd());
    EXPECT_EQ(D().WindowFromPoint(Point(85, 65)), b.GetSafeHwnd());
    // Kept now, because the object forgets its handle once the window is destroyed.
    const HWND ha = a.GetSafeHwnd();
    // Destroying the parent takes the children along, and each still gets its WM_DESTROY.
    top.DestroyWindow();
    EXPECT_FALSE(D().IsWindow(ha));
    EXPECT_EQ(a.GetSafeHwnd(), 0u) << "the object stays, its window is gone";
    EXPECT_EQ(a.log.back(), "destroy");
    Probe again;
    ASSERT_TRUE(again.Create("Window", "", WS_POPUP, Rect(0, 0, 5, 5), 0, 0));
    EXPECT_NE(again.GetSafeHwnd(), ha) << "handles are not reused";
    EXPECT_FALSE(D().CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, Rect(), 0, 0));
}

TEST_F(WindowTest, InvalidatedWindowsPaintIntoTheScreenInZOrder) {
    Probe top, over;
    top.color = RGB(0, 0, 255);
    over.color = RGB(0, 255, 0);
    // On the screen the parent covers 10 to 60 and its child 20 to 30 both ways. So (12, 12) shows
    // the parent, (25, 25) the child and (5, 5) the bare desktop.
    top.Create("Window", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, Rect(10, 10, 60, 60), 0, 0);
    over.Create("Window", "", WS_CHILD | WS_VISIBLE, Rect(10, 10, 20, 20), top.GetSafeHwnd(), 1);
    D().PumpMessages();
    // A reference to the live screen, not a snapshot: the checks after the scroll read new pixels
    // through it.
    const draw::Bitmap& s = D().Screen();
    EXPECT_EQ(s.GetPixel(12, 12), RGB(0, 0, 255));
    EXPECT_EQ(s.GetPixel(25, 25), RGB(0, 255, 0));
    EXPECT_EQ(s.GetPixel(5, 5), GetSysColor(COLOR_DESKTOP));
    top.logPaint = true;
    top.log.clear();
    Rect part(0, 0, 5, 5);
    top.InvalidateRect(&part);
    D().PumpMessages();
    EXPECT_EQ(top.log, std::vector<std::string>{"paint"});
    top.log.clear();
    D().PumpMessages();
    EXPECT_TRUE(top.log.empty()) << "nothing left to paint";
    // Scrolling moves the pixels and leaves the uncovered strip to paint.
    over.ShowWindow(SW_HIDE);
    // Lets the repaint caused by hiding the child finish, so the update area checked at the end
    // comes from the scroll alone.
    D().PumpMessages();
    auto dc = D().GetDC(top.GetSafeHwnd());
    // Drawn outside WM_PAINT as a marker. The red square covers screen x 10 to 20, and after
    // scrolling by 5 it covers 15 to 25, so x = 22 turns red only if the pixels really moved.
    dc->FillRect(Rect(0, 0, 10, 10), draw::Brush::Solid(RGB(255, 0, 0)));
    D().ScrollWindow(top.GetSafeHwnd(), 5, 0);
    EXPECT_EQ(s.GetPixel(10 + 12, 15), RGB(255, 0, 0));
    Rect upd;
    EXPECT_TRUE(D().GetUpdateRect(top.GetSafeHwnd(), &upd));
    // The strip is as wide as the scroll, 5, and as high as the window, 50.
    EXPECT_EQ(upd, Rect(0, 0, 5, 50));
}

TEST_F(WindowTest, PopupGoingAwayRepaintsChildrenOfAClippingParent) {
    // A frame that clips its children, a child filling it, and a pop-up
    // over both: hiding, moving or destroying the pop-up repaints the child.
    Probe frame, child, popup;
    // Because the frame leaves out its children when it paints, repainting the frame alone would
    // not remove the pop-up's green from (30, 30). The child has to be repainted too.
    ASSERT_TRUE(frame.Create("Window", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, Rect(0, 0, 150, 100), 0, 0));
    child.color = RGB(0, 0, 200);
    ASSERT_TRUE(child.Create("Window", "", WS_CHILD | WS_VISIBLE, Rect(0, 0, 150, 100), frame.GetSafeHwnd(), 1));
    popup.color = RGB(0, 200, 0);
    // The passes are 0 for hiding, 1 for moving and 2 for destroying, and each starts with a new
    // window on the same object.
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(popup.Create("Window", "", WS_POPUP | WS_VISIBLE, Rect(20, 20, 60, 60), frame.GetSafeHwnd(), 0));
        D().PaintAll();
        EXPECT_EQ(D().Screen().GetPixel(30, 30), RGB(0, 200, 0));
        if (how == 0) popup.ShowWindow(SW_HIDE);
        // Still on the 200 x 150 screen but wholly outside the 150 x 100 frame, so nothing of the
        // child stays covered.
        if (how == 1) popup.MoveWindow(Rect(160, 110, 190, 140));
        if (how == 2) popup.DestroyWindow();
        D().PaintAll();
        EXPECT_EQ(D().Screen().GetPixel(30, 30), RGB(0, 0, 200));
        // Hiding and moving leave the window alive, and it has to go before the next pass creates
        // another. After pass 2 the handle is already 0.
        if (popup.GetSafeHwnd()) popup.DestroyWindow();
    }
}

TEST_F(WindowTest, FocusCaptureAndActivation) {
    Probe p1, p2, c;
    p1.Create("Window", "", WS_POPUP | WS_VISIBLE, Rect(0, 0, 50, 50), 0, 0);
    p2.Create("Window", "", WS_POPUP | WS_VISIBLE, Rect(60, 0, 110, 50), 0, 0);
    c.Create("Window", "", WS_CHILD | WS_VISIBLE, Rect(5, 5, 20, 20), p1.GetSafeHwnd(), 3);
    // Focusing a child activates the top-level window it belongs to, not the child itself.
    c.SetFocus();
    EXPECT_EQ(D().GetActiveWindow(), p1.GetSafeHwnd());
    EXPECT_EQ(c.log.back(), "setfocus");
    p2.SetFocus();
    EXPECT_EQ(c.log.back(), "killfocus");
    // Moving the focus to the other top-level window also deactivates the first; 0 is the inactive
    // state.
    EXPECT_EQ(p1.log.back(), "activate 0");
    c.SetCapture();
    c.log.clear();
    D().MouseMove(Point(100, 40));  // over p2, but c holds the capture
    // Captured moves arrive in the coordinates of the capturing window, whose corner is at (5, 5)
    // on the screen: 100 - 5 = 95 and 40 - 5 = 35.
    EXPECT_EQ(c.log.back(), "move 95,35 k0");
    D().ReleaseCapture();
    EXPECT_EQ(c.log.back(), "capturechanged");
    p2.EnableWindow(false);
    // Cleared after disabling, so that only what the click causes could show up.
    p2.log.clear();
    D().Click(Point(70, 10));
    EXPECT_TRUE(p2.log.empty()) << "a disabled window gets no mouse input";
}

TEST_F(WindowTest, MouseKeysAndDoubleClicks) {
    WndClass cls;
    cls.name = "Dbl";
    // Double clicks are reported only to windows whose class asks for them with this style.
    cls.style = CS_DBLCLKS;
    // The desktop makes the window object itself through this factory, which is what makes the
    // cast to Probe below valid.
    cls.factory = [] { return std::make_unique<Probe>(); };
    D().RegisterClass(cls);
    const HWND h = D().CreateWindowEx(0, "Dbl", "", WS_POPUP | WS_VISIBLE, Rect(0, 0, 50, 50), 0, 0);
    auto* p = static_cast<Probe*>(D().FromHandle(h));
    D().KeyDown(VK_SHIFT);
    D().MouseDown(Point(3, 4));
    EXPECT_EQ(p->log.back(), "down 3,4 k5");  // MK_LBUTTON | MK_SHIFT
    D().MouseUp(Point(3, 4));
    // The button's own flag is gone on release, leaving 4 for Shift.
    EXPECT_EQ(p->log.back(), "up 3,4 k4");
    D().KeyUp(VK_SHIFT);
    // No time has passed on the manual clock since the first press at this spot, so this press
    // counts as the second of a pair.
    D().Click(Point(3, 4));
    EXPECT_NE(std::find(p->log.begin(), p->log.end(), "dblclk 3,4 k1"), p->log.end());
    D().AdvanceTime(1000);
    D().Click(Point(3, 4));
    // A click logs the press and then the release, so the press is the last entry but one.
    EXPECT_EQ(p->log[p->log.size() - 2], "down 3,4 k1") << "too late for a double click";
    EXPECT_EQ(D().GetKeyState(VK_SHIFT) & 0x8000, 0);
    // The low bit flips with every press of the key, and Shift went down once since the reset.
    EXPECT_EQ(D().GetKeyState(VK_SHIFT) & 1, 1) << "toggled once";
}

TEST_F(WindowTest, TimersFireInOrderOnTheManualClock) {
    Probe p;
    p.Create("Window", "", WS_POPUP, Rect(0, 0, 5, 5), 0, 0);
    p.SetTimer(1, 500);
    p.SetTimer(2, 80);
    D().AdvanceTime(250);
    std::vector<std::string> timers;
    // The log also holds the creation entry, so the timer entries are picked out first.
    for (const auto& l : p.log)
        if (l.rfind("timer", 0) == 0) timers.push_back(l);
    EXPECT_EQ(timers, (std::vector<std::string>{"timer 2@80", "timer 2@160", "timer 2@240"}));
    // Otherwise this timer would fire again at 320 and mix into the next check.
    p.KillTimer(2);
    p.log.clear();
    // The clock goes from 250 to 550, past the 500 of timer 1 but short of its next turn at 1000.
    D().AdvanceTime(300);
    EXPECT_EQ(p.log, std::vector<std::string>{"timer 1@500"});
    // A thread timer without a window calls its procedure.
    int calls = 0;
    // With no window and identifier 0 the desktop picks the identifier, which is needed to stop
    // the timer later.
    const uint32_t id = D().SetTimer(0, 0, 100, [&](HWND, uint32_t, uint32_t, int64_t) { ++calls; });
    EXPECT_NE(id, 0u);
    // Started at 550, the timer fires at 650 and 750 before the clock stops at 800, which makes
    // two calls.
    D().AdvanceTime(250);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(D().KillTimer(0, id));
    EXPECT_FALSE(D().KillTimer(0, id));
}

TEST_F(WindowTest, KeysGoToTheFocusWithCharacters) {
    Probe p;
    p.Create("Window", "", WS_POPUP | WS_VISIBLE, Rect(0, 0, 5, 5), 0, 0);
    p.SetFocus();
    p.log.clear();
    // A pressed key gives a key message and then its character, lower case as Shift is up.
    // TypeText below gives the character alone.
    D().PressKey('A');
    D().TypeText("z");
    EXPECT_EQ(p.log, (std::vector<std::string>{"keydown 65", "char a", "char z"}));
    D().KeyDown(VK_CONTROL);
    // Drops the entry for Ctrl itself, so that only C is compared.
    p.log.clear();
    D().KeyDown('C');
    EXPECT_EQ(p.log, std::vector<std::string>{"keydown 67"}) << "no character while Ctrl is held";
}

TEST_F(WindowTest, CaretAndCursor) {
    Probe p;
    p.Create("Window", "", WS_POPUP | WS_VISIBLE, Rect(0, 0, 50, 50), 0, 0);
    EXPECT_TRUE(D().CreateCaret(p.GetSafeHwnd(), 1, 12));
    EXPECT_FALSE(D().CaretVisible()) << "a new caret is hidden";
    D().ShowCaret(p.GetSafeHwnd());
    D().SetCaretPos(Point(4, 5));
    EXPECT_TRUE(D().CaretVisible());
    EXPECT_EQ(D().GetCaretPos(), Point(4, 5));
    D().SetClassCursor(p.GetSafeHwnd(), IDC_SIZEWE);
    // The cursor is chosen when the pointer moves, from the window under it, so the move is needed
    // before the check.
    D().MouseMove(Point(10, 10));
    EXPECT_EQ(D().GetCursor(), uint32_t(IDC_SIZEWE));
    // A caret goes away with the window that owns it.
    p.DestroyWindow();
    EXPECT_EQ(D().CaretOwner(), 0u);
    D().SetClassCursor(0, IDC_ARROW);
}

}  // namespace
}  // namespace plat::win
