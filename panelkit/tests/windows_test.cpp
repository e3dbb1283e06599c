// Fly-by tracking, the delayed message box, window classes and rectangles
// kept on the screen.
#include "panelkit/windows.h"

#include "platform_window/uiscript.h"
#include "platform_window/window.h"

#include <gtest/gtest.h>

namespace {

namespace pw = plat::win;
using plat::draw::Point;
using plat::draw::Rect;

// Counts the WM_CANCELMODE messages, which are how the watch reports, and hands every message on
// to the base.
class Popup : public pw::Wnd {
public:
    int cancels = 0;
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override {
        if (msg == pw::WM_CANCELMODE) ++cancels;
        return Wnd::WindowProc(msg, wp, lp);
    }
};

TEST(FlyBy, ToldOnceWhenThePointerLeaves) {
    pw::Desktop::Reset({300, 200});
    auto& d = pw::Desktop::Default();
    Popup p;
    p.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, Rect(10, 10, 110, 110), 0, 0);
    pw::Wnd child;
    child.Create("Window", "", pw::WS_CHILD | pw::WS_VISIBLE, Rect(50, 50, 80, 80), p.GetSafeHwnd(), 1);
    // The pointer must be inside before the registration, or the first check would already report
    // that it has left.
    d.MouseMove(Point(20, 20));
    EXPECT_TRUE(RegisterFlyBy(p.GetSafeHwnd()));
    EXPECT_FALSE(RegisterFlyBy(p.GetSafeHwnd())) << "one registration";
    // Three checks of 100 ms pass with the pointer inside, so the window stays registered.
    d.AdvanceTime(300);
    EXPECT_EQ(p.cancels, 0);
    // The child covers 60 to 90 on the screen, so (70, 70) is inside the popup's client area and
    // still counts as left.
    d.MouseMove(Point(70, 70));  // onto the child
    d.AdvanceTime(100);
    EXPECT_EQ(p.cancels, 1);
    EXPECT_EQ(FlyByCount(), 0) << "told once, then forgotten";
    d.AdvanceTime(500);
    EXPECT_EQ(p.cancels, 1);
    // While something holds the mouse nobody is told.
    RegisterFlyBy(p.GetSafeHwnd());
    // The child takes the mouse, so three checks with the pointer far outside send nothing and
    // keep the registration.
    child.SetCapture();
    d.MouseMove(Point(250, 150));
    d.AdvanceTime(300);
    EXPECT_EQ(p.cancels, 1);
    d.ReleaseCapture();
    // With the mouse released, the next check reports the departure that was held back.
    d.AdvanceTime(100);
    EXPECT_EQ(p.cancels, 2);
    // The notice has already removed the window, so there is nothing left to unregister.
    EXPECT_FALSE(UnregisterFlyBy(p.GetSafeHwnd()));
}

TEST(DelayedMessageBox, ShownAtScopeEndUnlessCancelled) {
    auto& s = pw::UiScript::Instance();
    // The script object is shared by the whole process, so boxes recorded earlier are dropped
    // first.
    s.Clear();
    {
        CDelayedMessageBox box("cancelled");
        box.Cancel();
    }
    EXPECT_TRUE(s.messageBoxes.empty());
    // The usual pattern: an early return leaves the box armed, and the path that succeeds cancels
    // it.
    auto early = [](bool fail) {
        CDelayedMessageBox box("it failed");
        if (fail) return false;
        box.Cancel();
        return true;
    };
    early(false);
    EXPECT_TRUE(s.messageBoxes.empty());
    early(true);
    ASSERT_EQ(s.messageBoxes.size(), 1u);
    EXPECT_EQ(s.messageBoxes[0].text, "it failed");
    s.Clear();
}

TEST(Windows, ClassesAndScreenRectangles) {
    pw::Desktop::Reset({1024, 768});
    const uint16_t a = RegisterWindowClass(nullptr, "Plain", 0, {}, 0, std::nullopt);
    EXPECT_NE(a, 0);
    // The second registration must succeed under the same name, and the cross cursor shows that
    // its settings are the ones in force.
    EXPECT_NE(RegisterWindowClass(nullptr, "Plain", pw::CS_DBLCLKS, {}, pw::IDC_CROSS, std::nullopt), 0)
        << "an existing class is replaced";
    EXPECT_EQ(pw::Desktop::Default().FindClass("Plain")->cursor, uint32_t(pw::IDC_CROSS));
    EXPECT_EQ(AddIconWindowClass(nullptr, "x", {}), 0);
    // On 1024 x 768: too far right, too wide, too far down, and partly off the top left, which is
    // left alone.
    struct Case {
        Rect in, out;
    } cases[] = {
        {Rect(1100, 10, 1200, 50), Rect(1004, 10, 1104, 50)},
        {Rect(0, 0, 1200, 50), Rect(0, 0, 1024, 50)},
        {Rect(10, 900, 50, 1000), Rect(10, 748, 50, 848)},
        {Rect(-50, -50, 10, 10), Rect(-50, -50, 10, 10)},
    };
    for (const Case& c : cases) {
        Rect r = c.in;
        EnsureRectOnScreen(&r);
        EXPECT_EQ(r, c.out);
    }
}

}  // namespace
