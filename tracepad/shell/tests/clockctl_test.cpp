// The clock control through its wrapper: created by class identifier as a
// child window with the dialog item's id, its five properties written and
// read back by dispatch identifier, the control's own rules applying.
#include <gtest/gtest.h>

#include "platform_window/window.h"
#include "tracepad/shell/clockctl.h"

namespace {

namespace pw = plat::win;

TEST(ClockControl, PropertiesGoThroughTheControl) {
    pw::Desktop::Reset({500, 300});
    pw::Wnd page;
    ASSERT_TRUE(page.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 500, 300), 0, 0));
    {
        tpad::CClocks clock;
        EXPECT_EQ(clock.GetPeriod(), 0) << "no control yet";
        ASSERT_TRUE(clock.Create("Clock", pw::WS_CHILD | pw::WS_VISIBLE, pw::Rect(10, 10, 410, 190),
                                 page.GetSafeHwnd(), 203));
        EXPECT_EQ(pw::TheDesktop().GetDlgItem(page.GetSafeHwnd(), 203), clock.GetSafeHwnd());
        EXPECT_FALSE(clock.Create("Clock", pw::WS_CHILD, pw::Rect(0, 0, 10, 10), page.GetSafeHwnd(), 204))
            << "one control per wrapper";
        EXPECT_EQ(clock.GetPeriod(), 100000) << "the control's default period";
        clock.SetPeriod(20000);
        clock.SetOffset(5000);
        clock.SetFillingWith1(30);
        clock.SetHighStartValue(true);
        EXPECT_EQ(clock.GetPeriod(), 20000);
        EXPECT_EQ(clock.GetOffset(), 5000);
        EXPECT_EQ(clock.GetFillingWith1(), 30);
        EXPECT_TRUE(clock.GetHighStartValue());
        clock.SetHighStartValue(false);
        EXPECT_FALSE(clock.GetHighStartValue());
        // A negative offset is the control's to refuse, not the wrapper's.
        clock.SetOffset(-5);
        EXPECT_EQ(clock.GetOffset(), -1);
        EXPECT_GT(clock.GetFrequency(), 0);
    }
    EXPECT_EQ(pw::TheDesktop().GetDlgItem(page.GetSafeHwnd(), 203), 0) << "the control's window goes with it";
    page.DestroyWindow();
}

}  // namespace
