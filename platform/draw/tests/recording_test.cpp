// The recording back end: one line per call, with the objects and modes that
// matter for it.
#include "platform_draw/recording.h"

#include "platform_draw/raster.h"

#include <gtest/gtest.h>

namespace plat::draw {
namespace {

// Selecting objects, setting modes and MoveTo leave no line of their own. They show up in the
// calls that use them, so an expected line also checks the state at that moment. Pens read as
// style, width and colour.
TEST(Recording, EachPrimitiveIsOneLineWithItsObjects) {
    RecordingDC dc;
    dc.SelectPen(Pen{PS_DASH, 0, RGB(255, 0, 0)});
    dc.SelectBrush(Brush::Hatched(HS_CROSS, RGB(0, 0, 255)));
    dc.MoveTo(1, 2);
    dc.LineTo(30, 40);
    const Point pts[] = {{0, 0}, {10, 0}, {10, 10}};
    dc.Polyline(pts, 3);
    dc.SetPolyFillMode(WINDING);
    dc.Polygon(pts, 3);
    const Point bez[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    dc.PolyBezier(bez, 4);
    dc.Rectangle(Rect(1, 2, 3, 4));
    dc.RoundRect(Rect(1, 2, 30, 40), Size(5, 6));
    dc.Ellipse(Rect(5, 6, 7, 8));
    dc.Arc(Rect(0, 0, 10, 10), Point(10, 5), Point(5, 0));
    // Set after Arc, which therefore still reports the default ccw, while Pie and Chord report cw.
    dc.SetArcDirection(AD_CLOCKWISE);
    dc.Pie(Rect(0, 0, 10, 10), Point(10, 5), Point(5, 0));
    dc.Chord(Rect(0, 0, 10, 10), Point(10, 5), Point(5, 0));
    dc.FillRect(Rect(0, 0, 5, 5), Brush::Solid(RGB(1, 2, 3)));
    dc.FrameRect(Rect(0, 0, 5, 5), Brush::Solid(RGB(4, 5, 6)));
    dc.InvertRect(Rect(1, 1, 2, 2));
    dc.DrawFocusRect(Rect(2, 2, 9, 9));
    // The brush is passed in, so the line names it and not the selected hatch brush.
    dc.FillRgn(Region::FromRect(Rect(0, 0, 4, 4)), Brush::Null());
    dc.InvertRgn(Region::FromRect(Rect(0, 0, 4, 4)));
    dc.SetPixel(Point(3, 4), RGB(9, 9, 9));
    dc.PatBlt(0, 0, 8, 8, PATINVERT);
    const std::vector<std::string> expected = {
        "LineTo(1,2->30,40) pen=PS_DASH/0/#FF0000",
        "Polyline(0,0 10,0 10,10) pen=PS_DASH/0/#FF0000",
        "Polygon(0,0 10,0 10,10) fill=WINDING pen=PS_DASH/0/#FF0000 brush=BS_HATCHED/HS_CROSS/#0000FF",
        "PolyBezier(0,0 1,1 2,2 3,3) pen=PS_DASH/0/#FF0000",
        "Rectangle(1,2,3,4) pen=PS_DASH/0/#FF0000 brush=BS_HATCHED/HS_CROSS/#0000FF",
        "RoundRect(1,2,30,40,5,6) pen=PS_DASH/0/#FF0000 brush=BS_HATCHED/HS_CROSS/#0000FF",
        "Ellipse(5,6,7,8) pen=PS_DASH/0/#FF0000 brush=BS_HATCHED/HS_CROSS/#0000FF",
        "Arc(0,0,10,10,10,5,5,0) ccw pen=PS_DASH/0/#FF0000",
        "Pie(0,0,10,10,10,5,5,0) cw pen=PS_DASH/0/#FF0000 brush=BS_HATCHED/HS_CROSS/#0000FF",
        "Chord(0,0,10,10,10,5,5,0) cw pen=PS_DASH/0/#FF0000 brush=BS_HATCHED/HS_CROSS/#0000FF",
        "FillRect(0,0,5,5) BS_SOLID/#010203",
        "FrameRect(0,0,5,5) BS_SOLID/#040506",
        "InvertRect(1,1,2,2)",
        "DrawFocusRect(2,2,9,9)",
        "FillRgn(1 rects, box 0,0,4,4) BS_NULL",
        "InvertRgn(1 rects, box 0,0,4,4)",
        "SetPixel(3,4) #090909",
        "PatBlt(0,0,8,8) PATINVERT brush=BS_HATCHED/HS_CROSS/#0000FF",
    };
    EXPECT_EQ(dc.Calls(), expected);
    // Still the end of LineTo: Polyline, Polygon and PolyBezier do not move the current position.
    EXPECT_EQ(dc.GetCurrentPosition(), Point(30, 40));
}

// Values that differ from the defaults are added to the line; at their defaults, rop, map and clip
// are left out, as in the test above.
TEST(Recording, ModesMappingAndClipAreNoted) {
    RecordingDC dc;
    dc.SetROP2(R2_NOTXORPEN);
    dc.SetMapMode(MM_LOMETRIC);
    dc.SetViewportOrg(Point(10, 20));
    // The clip is noted in device pixels. 254 tenths of a millimetre are 96 pixels and y points
    // up, so with the origin at 10,20 the box becomes 10,20,106,116.
    dc.IntersectClipRect(Rect(0, 0, 254, -254));
    dc.MoveTo(0, 0);
    dc.LineTo(100, 0);
    ASSERT_EQ(dc.Calls().size(), 1u);
    EXPECT_EQ(dc.Calls()[0],
              "LineTo(0,0->100,0) pen=PS_SOLID/0/#000000 rop=R2_NOTXORPEN map=2:0,0:10,20 clip=10,20,106,116");
}

TEST(Recording, TextCallsCarryFontColoursAndResults) {
    RecordingDC dc;
    Font f;
    f.faceName = "Arial";
    f.height = -12;
    dc.SelectFont(f);
    dc.SetTextColor(RGB(255, 0, 0));
    dc.SetBkMode(TRANSPARENT);
    // Tabs and quotes are written as hexadecimal escapes, which keeps each call on one line and
    // the quoted text unambiguous.
    dc.TextOut(5, 6, "Hi\t\"x\"");
    Rect r(0, 0, 100, 20);
    // DT_CALCRECT only measures and writes the size back to r. The line keeps the rectangle as
    // passed in and adds the one returned. The format 0x420 is 0x400 for DT_CALCRECT plus 0x20 for
    // DT_SINGLELINE.
    const int32_t h = dc.DrawText("A&bc", &r, DT_CALCRECT | DT_SINGLELINE);
    dc.ExtTextOut(1, 2, ETO_OPAQUE | ETO_CLIPPED, &r, "z");
    ASSERT_EQ(dc.Calls().size(), 3u);
    EXPECT_EQ(dc.Calls()[0], "TextOut(5,6,\"Hi\\x09\\x22x\\x22\") font=Arial/-12 color=#FF0000 bk=transparent");
    const Size ext = dc.GetTextExtent("Abc");
    EXPECT_EQ(h, ext.cy);
    EXPECT_EQ(r, Rect(0, 0, ext.cx, ext.cy)) << "the prefix character takes no room";
    EXPECT_EQ(dc.Calls()[1], "DrawText(\"A&bc\",0,0,100,20) format=0x420 -> " + std::to_string(h) + " rect=0,0," +
                                 std::to_string(ext.cx) + "," + std::to_string(ext.cy));
    // Only the start is compared, since the rectangle that follows was changed by DrawText and
    // depends on the font.
    EXPECT_EQ(dc.Calls()[2].rfind("ExtTextOut(1,2,opaque clipped ", 0), 0u) << dc.Calls()[2];
}

TEST(Recording, BlitsNameTheirOperation) {
    RecordingDC dc;
    RasterDC mem(Size(4, 4));
    EXPECT_TRUE(dc.BitBlt(1, 2, 3, 4, mem, 0, 0, SRCAND));
    // An operation without a standard name is written as its number.
    EXPECT_TRUE(dc.StretchBlt(0, 0, 8, 8, mem, 0, 0, 4, 4, ROP_PSDPxax));
    RecordingDC other;
    // Refused, and the caller learns it from the result.
    EXPECT_FALSE(dc.BitBlt(0, 0, 1, 1, other, 0, 0, SRCCOPY)) << "a recording keeps no pixels to copy from";
    EXPECT_EQ(dc.Calls()[0], "BitBlt(1,2,3,4 from 0,0) SRCAND");
    EXPECT_EQ(dc.Calls()[1], "StretchBlt(0,0,8,8 from 0,0,4,4) 0x00B8074A");
}

TEST(Recording, PassesCallsOnAndAnswersPixelsFromTheTarget) {
    RasterDC raster(Size(20, 20));
    // With a target, each call is both noted and drawn there, and GetPixel reads from it. Reading
    // adds no line, so one call is on record after three reads.
    RecordingDC dc({}, 96, &raster);
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(255, 0, 0)});
    dc.MoveTo(2, 5);
    dc.LineTo(10, 5);
    EXPECT_EQ(dc.GetPixel(Point(2, 5)), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(Point(9, 5)), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(Point(10, 5)), RGB(255, 255, 255)) << "the last pixel is left out";
    EXPECT_EQ(dc.Calls().size(), 1u);
}

// Restoring an outer level also drops the states saved after it. Level 1 is restored while two are
// saved, which brings back the colour, pen and mapping mode and leaves none saved.
TEST(Recording, SavedStatesComeBack) {
    RecordingDC dc;
    dc.SetTextColor(RGB(1, 1, 1));
    const int level = dc.SaveDC();
    EXPECT_EQ(level, 1);
    dc.SetTextColor(RGB(2, 2, 2));
    dc.SelectPen(Pen{PS_DOT, 3, RGB(3, 3, 3)});
    dc.SaveDC();
    dc.SetMapMode(MM_TWIPS);
    EXPECT_TRUE(dc.RestoreDC(level));
    EXPECT_EQ(dc.GetTextColor(), RGB(1, 1, 1));
    EXPECT_EQ(dc.GetMapMode(), MM_TEXT);
    EXPECT_EQ(dc.CurrentPen().style, PS_SOLID);
    // -1 means the latest saved state, and there is none left. A level that was never reached is
    // refused in the same way.
    EXPECT_FALSE(dc.RestoreDC(-1)) << "nothing saved any more";
    EXPECT_FALSE(dc.RestoreDC(3));
}

}  // namespace
}  // namespace plat::draw
