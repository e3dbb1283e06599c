// Measuring texts for layout.
#include "ukit40_ui/text.h"

#include "platform_draw/raster.h"
#include "platform_window/window.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ukit {
namespace {

TEST(UiText, LargeFontsFollowTheScreensInch) {
    plat::win::Desktop::Reset();
    EXPECT_EQ(UkitDesktopLargeFonts(), 0);
    plat::win::Desktop::Default().SetDpi(120);
    EXPECT_EQ(UkitDesktopLargeFonts(), 1);
    plat::win::Desktop::Reset();
}

TEST(UiText, StringRectInTheFontsUnits) {
    plat::win::Desktop::Reset();
    LOGFONTA font;
    PrepareDefaultFont(font);  // Arial, 3527 high
    const KRect r = UkitCalcStringRect("Hello", font);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // The same text measured directly: a character height of 352 tenths of
    // a millimetre at 96 pixels per inch.
    plat::draw::RasterDC dc(plat::draw::Size(1, 1));
    dc.SetMapMode(plat::draw::MM_LOMETRIC);
    plat::draw::Font f;
    f.faceName = "Arial";
    f.height = -352;
    f.width = 148;
    dc.SelectFont(f);
    const plat::draw::Size ext = dc.GetTextExtent("Hello");
    EXPECT_EQ(r.right, ext.cx * 10);
    EXPECT_EQ(r.bottom, ext.cy * 10);
    EXPECT_EQ(UkitCalcStringRect("", font).right, 0);
    EXPECT_LT(UkitCalcStringRect("Hi", font).right, r.right);
}

}  // namespace
}  // namespace ukit
