// The document window on the window model: panes laid out beside the names
// column and under the ruler, scrolling and zooming with keys and the wheel.
#include <gtest/gtest.h>

#include "draw_testing.h"
#include "fixture.h"
#include "platform_window/window.h"
#include "testsupport/testsupport.h"
#include "tracepad/panes/docwindow.h"

using namespace tpad;
namespace pw = plat::win;

namespace {

class DocWindow : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({800, 400});
        KWaveDocWindow::RegisterClass();
        ASSERT_TRUE(window.Create(KWaveDocWindow::kClassName, "wave", pw::WS_POPUP | pw::WS_VISIBLE,
                                  Rect(30, 20, 590, 220), 0, 0));
        window.Attach(doc.get());
        pw::TheDesktop().PumpMessages();
    }
    void TearDown() override {
        window.DestroyWindow();
        pw::Desktop::Reset();
    }
    testsupport::ScratchDir dir;
    std::unique_ptr<KDoc> doc = panetest::OpenDocument(dir.path().string());
    KWaveDocWindow window;
};

// Away from the screen's corner, so that every part is drawn where the
// window is: names beside their waveforms, the ruler over them.
TEST_F(DocWindow, Picture) {
    pw::TheDesktop().UpdateWindow(window.GetSafeHwnd());
    const auto shot = pw::TheDesktop().Snapshot(window.GetSafeHwnd(), true);
    plat::draw::testing::ExpectPngGolden(testsupport::SourcePath("tracepad/panes/tests/golden/docwindow.png"), shot);
}

TEST_F(DocWindow, KeysAndWheelScrollAndZoom) {
    pw::Desktop& d = pw::TheDesktop();
    INavigatorSV& nav = window.Navigator();
    const int64_t scale = nav.GetScale();
    window.SignalsPane()->SetFocus();
    d.TypeText("+");
    EXPECT_EQ(nav.GetScale(), scale / 2);
    d.TypeText("-");
    EXPECT_EQ(nav.GetScale(), scale);
    d.TypeText("+");
    int64_t origin = nav.GetOrigin();
    d.PressKey(0x27);  // Right: 20 pixels of time
    EXPECT_EQ(nav.GetOrigin(), origin + nav.PixelsToTime(20));
    d.PressKey(0x21);  // Page Up: back to the start, not before it
    EXPECT_EQ(nav.GetOrigin(), 0);
    d.PressKey(0x22);  // Page Down
    EXPECT_GT(nav.GetOrigin(), 0);
    d.PressKey(0x24);  // Home
    EXPECT_EQ(nav.GetOrigin(), 0);
    // Shift+wheel scrolls along time, Ctrl+wheel zooms; the wheel alone
    // scrolls rows, which all fit here.
    const Point over = d.ToScreen(window.SignalsPane()->GetSafeHwnd(), Point(100, 40));
    window.SendMessage(pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(pw::MK_SHIFT, -120), pw::MAKELPARAM(over.x, over.y));
    EXPECT_EQ(nav.GetOrigin(), nav.PixelsToTime(20));
    window.SendMessage(pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(0, -120), pw::MAKELPARAM(over.x, over.y));
    EXPECT_EQ(window.TopOffset(), 0);
    const int64_t before = nav.GetScale();
    window.SendMessage(pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(pw::MK_CONTROL, 120), pw::MAKELPARAM(over.x, over.y));
    EXPECT_EQ(nav.GetScale(), before / 2);
    // In the edit mode the arrows move its caret, not the view.
    window.SignalsPane()->SendMessage(pw::WM_COMMAND, cmd::kEditMode, 0);
    origin = nav.GetOrigin();
    d.PressKey(0x27);
    EXPECT_EQ(nav.GetOrigin(), origin);
}

}  // namespace
