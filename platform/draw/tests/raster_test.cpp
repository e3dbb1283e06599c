// The raster back end: the reference sheet against its golden, and the pixel
// rules that views rely on (raster operations, last pixels, clipping,
// monochrome conversions, mappings).
#include "platform_draw/raster.h"

#include "draw_testing.h"
#include "sheet.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace plat::draw {
namespace {

// Taken from the source directory, so goldens are found, and rewritten, wherever the test is
// started.
const std::filesystem::path kGoldens = std::filesystem::path(HDL_TEST_SOURCE_DIR) / "goldens";

// Relies on the default limits of ExpectPngGolden: a channel may be off by 40, and 0.2 percent of
// the pixels by more.
TEST(Raster, ReferenceSheetMatchesGolden) {
    RasterDC dc(testing::kSheetSize);
    testing::DrawReferenceSheet(dc);
    testing::ExpectPngGolden(kGoldens / "sheet.png", dc.GetBitmap());
}

// Each binary raster operation against the documented formula.
TEST(Raster, BinaryRasterOperations) {
    using F = std::function<uint32_t(uint32_t, uint32_t)>;
    // The formulas work on whole 32-bit values, so the inverting ones also set the top byte. The
    // comparison below masks it off.
    const std::pair<int, F> table[] = {
        {R2_BLACK, [](uint32_t, uint32_t) { return 0u; }},
        {R2_NOTMERGEPEN, [](uint32_t p, uint32_t d) { return ~(p | d); }},
        {R2_MASKNOTPEN, [](uint32_t p, uint32_t d) { return ~p & d; }},
        {R2_NOTCOPYPEN, [](uint32_t p, uint32_t) { return ~p; }},
        {R2_MASKPENNOT, [](uint32_t p, uint32_t d) { return p & ~d; }},
        {R2_NOT, [](uint32_t, uint32_t d) { return ~d; }},
        {R2_XORPEN, [](uint32_t p, uint32_t d) { return p ^ d; }},
        {R2_NOTMASKPEN, [](uint32_t p, uint32_t d) { return ~(p & d); }},
        {R2_MASKPEN, [](uint32_t p, uint32_t d) { return p & d; }},
        {R2_NOTXORPEN, [](uint32_t p, uint32_t d) { return ~(p ^ d); }},
        {R2_NOP, [](uint32_t, uint32_t d) { return d; }},
        {R2_MERGENOTPEN, [](uint32_t p, uint32_t d) { return ~p | d; }},
        {R2_COPYPEN, [](uint32_t p, uint32_t) { return p; }},
        {R2_MERGEPENNOT, [](uint32_t p, uint32_t d) { return p | ~d; }},
        {R2_MERGEPEN, [](uint32_t p, uint32_t d) { return p | d; }},
        {R2_WHITE, [](uint32_t, uint32_t) { return 0xFFFFFFu; }},
    };
    // In the red channel, 0xF0 against 0x33 contains all four pairs of pen and destination bits.
    // Any two of the sixteen operations therefore differ there, and a mixed-up pair cannot pass.
    // R2_XORPEN, for example, gives 0xC3 in red.
    const COLORREF pen = RGB(0xF0, 0x3C, 0x5A), dst = RGB(0x33, 0xCC, 0x0F);
    for (const auto& [rop, f] : table) {
        // A new picture for each operation, as the result of one would be the destination of the
        // next. The background goes in before the raster operation is set.
        RasterDC dc(Size(8, 8));
        dc.FillRect(Rect(0, 0, 8, 8), Brush::Solid(dst));
        dc.SetROP2(rop);
        dc.SelectPen(Pen{PS_SOLID, 0, pen});
        dc.MoveTo(1, 3);
        dc.LineTo(6, 3);
        // The line covers x 1 to 5 on row 3, so 3,3 lies well inside it and 3,4 just below.
        EXPECT_EQ(dc.GetPixel(Point(3, 3)), f(pen, dst) & 0xFFFFFF) << Rop2Name(rop);
        EXPECT_EQ(dc.GetPixel(Point(3, 4)), dst) << Rop2Name(rop) << " touched a pixel off the line";
    }
}

TEST(Raster, TernaryRasterOperations) {
    using F = std::function<uint32_t(uint32_t, uint32_t, uint32_t)>;
    // Operands are pattern, source and destination, in that order. The pattern is the brush
    // selected in the device context.
    const std::pair<uint32_t, F> table[] = {
        {SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
        {SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
        {SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
        {SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
        {SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
        {NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
        {NOTSRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
        {MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
        {MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
        {PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
        {PATPAINT, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
        {PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
        {DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
        {BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
        {WHITENESS, [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFu; }},
        {ROP_PSDPxax, [](uint32_t p, uint32_t s, uint32_t d) { return (s & d) | (~s & p); }},
    };
    // The red bytes 0x0F, 0xAA and 0x66 contain all eight combinations of pattern, source and
    // destination bits, so two different operations cannot agree. ROP_PSDPxax takes the
    // destination where the source is set and the pattern elsewhere: 0xAA & 0x66 = 0x22, 0x55 &
    // 0x0F = 0x05, together 0x27.
    const COLORREF pat = RGB(0x0F, 0xF0, 0x55), src = RGB(0xAA, 0x3C, 0xF0), dst = RGB(0x66, 0x99, 0x81);
    Bitmap source = Bitmap::Create(4, 4);
    source.Fill(src);
    for (const auto& [rop, f] : table) {
        RasterDC dc(Size(8, 8));
        dc.FillRect(Rect(0, 0, 8, 8), Brush::Solid(dst));
        dc.SelectBrush(Brush::Solid(pat));
        // Covers 2 to 5 on both axes, so 3,3 shows the result and 1,1 must keep the background.
        dc.DrawBitmap(2, 2, 4, 4, source, 0, 0, 4, 4, rop);
        EXPECT_EQ(dc.GetPixel(Point(3, 3)), f(pat, src, dst) & 0xFFFFFF) << Rop3Name(rop);
        EXPECT_EQ(dc.GetPixel(Point(1, 1)), dst) << Rop3Name(rop);
    }
}

// Views erase rubber bands and focus frames by drawing them again. That works only if both passes
// touch exactly the same pixels, each of them once.
TEST(Raster, InvertingFiguresDrawnTwiceLeaveNothing) {
    RasterDC dc(Size(60, 60));
    testing::DrawReferenceSheet(dc);  // a busy background (clipped to the size)
    // A copy of the pixels as they are now. Bitmaps can share their pixels with the context
    // drawing on them, and the later comparison would then be of the picture with itself.
    const Bitmap before = dc.GetBitmap().Clone();
    auto twice = [&](const std::function<void()>& draw) {
        draw();
        draw();
    };
    dc.SetROP2(R2_XORPEN);
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(255, 255, 255)});
    twice([&] {
        // MoveTo belongs inside the repeated part: LineTo moves the current position, so a second
        // LineTo alone would start at the end of the first.
        dc.MoveTo(3, 50);
        dc.LineTo(55, 7);
    });
    dc.SetROP2(R2_NOTXORPEN);
    dc.SelectBrush(Brush::Null());
    twice([&] { dc.Rectangle(Rect(5, 5, 40, 30)); });
    twice([&] { dc.Ellipse(Rect(10, 12, 50, 44)); });
    // R2_NOT flips the destination whatever the pen's colour, so a second pass restores it bit by
    // bit.
    dc.SetROP2(R2_NOT);
    twice([&] { dc.Arc(Rect(0, 0, 30, 30), Point(30, 15), Point(0, 15)); });
    twice([&] { dc.DrawFocusRect(Rect(8, 9, 41, 38)); });
    twice([&] { dc.PatBlt(4, 4, 20, 20, DSTINVERT); });
    // Tolerance 0, as a single wrong bit would stay on the screen.
    const testing::ImageDiff d = testing::CompareImages(before, dc.GetBitmap(), 0);
    EXPECT_EQ(d.differing, 0);
}

TEST(Raster, LinesLeaveOutTheirLastPixelAndRectanglesTheirRightAndBottom) {
    RasterDC dc(Size(20, 20));
    dc.MoveTo(2, 2);
    // Paints rows 2 to 9, eight pixels. Leaving out the end lets joined lines meet without
    // painting the shared pixel twice, which matters for inverting operations.
    dc.LineTo(2, 10);
    EXPECT_EQ(dc.GetPixel(Point(2, 9)), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(Point(2, 10)), RGB(255, 255, 255));
    dc.SelectBrush(Brush::Solid(RGB(255, 0, 0)));
    // The border runs through column 9 and row 8, the last ones inside the rectangle, and the
    // brush fills what lies within it.
    dc.Rectangle(Rect(5, 5, 10, 9));
    EXPECT_EQ(dc.GetPixel(Point(5, 5)), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(Point(9, 8)), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(Point(10, 8)), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(Point(9, 9)), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(Point(6, 6)), RGB(255, 0, 0));
    // Without a pen the filled area is one pixel smaller.
    dc.SelectPen(StockPen(NULL_PEN));
    // Fills 12 to 14 on both axes; with a pen the figure would reach 15.
    dc.Rectangle(Rect(12, 12, 16, 16));
    EXPECT_EQ(dc.GetPixel(Point(14, 14)), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(Point(15, 15)), RGB(255, 255, 255));
    // FillRect covers left and top, not right and bottom.
    dc.FillRect(Rect(0, 15, 3, 18), Brush::Solid(RGB(0, 0, 255)));
    EXPECT_EQ(dc.GetPixel(Point(2, 17)), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel(Point(3, 17)), RGB(255, 255, 255));
}

TEST(Raster, ClippingKeepsPixelsOutside) {
    RasterDC dc(Size(30, 30));
    dc.IntersectClipRect(Rect(5, 5, 20, 20));
    // Leaves 5 to 19 on both axes, less a 2x2 hole at 10 and 11.
    dc.ExcludeClipRect(Rect(10, 10, 12, 12));
    dc.FillRect(Rect(0, 0, 30, 30), Brush::Solid(RGB(0, 0, 0)));
    EXPECT_EQ(dc.GetPixel(Point(4, 6)), CLR_INVALID) << "outside the clip nothing is read";
    // The clip limits reading as well, so it has to go before the pixels outside it can be
    // checked.
    dc.SelectClipRgn(nullptr);
    EXPECT_EQ(dc.GetPixel(Point(6, 6)), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(Point(4, 6)), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(Point(20, 6)), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(Point(11, 11)), RGB(255, 255, 255));
    Rect box;
    // Set afresh without the hole, so one rectangle is left and the kind is SIMPLEREGION.
    dc.IntersectClipRect(Rect(5, 5, 20, 20));
    EXPECT_EQ(dc.GetClipBox(&box), SIMPLEREGION);
    EXPECT_EQ(box, Rect(5, 5, 20, 20));
    EXPECT_FALSE(dc.RectVisible(Rect(21, 21, 25, 25)));
    // 19 is the last row and column inside, as 20 is excluded.
    EXPECT_TRUE(dc.PtVisible(Point(19, 19)));
}

TEST(Raster, MonochromeConversions) {
    // Colour to monochrome: the source's background colour becomes white.
    Bitmap colour = Bitmap::Create(2, 1);
    colour.SetPixel(0, 0, RGB(0, 0, 255));
    colour.SetPixel(1, 0, RGB(255, 0, 0));
    RasterDC src(colour);
    // Only an exact match with this colour becomes white. Blue differs from it and turns black.
    src.SetBkColor(RGB(255, 0, 0));
    Bitmap mono = Bitmap::Create(2, 1, true);
    // The context draws straight on the bitmap it is given, so the result can be read from mono
    // itself.
    RasterDC dst(mono);
    dst.BitBlt(0, 0, 2, 1, src, 0, 0, SRCCOPY);
    EXPECT_EQ(mono.GetPixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(mono.GetPixel(1, 0), RGB(255, 255, 255));
    // Monochrome to colour: black takes the text colour, white the background.
    RasterDC out(Size(2, 1));
    out.SetTextColor(RGB(10, 20, 30));
    out.SetBkColor(RGB(200, 100, 50));
    // Here the colours come from the destination context, while in the other direction the
    // background came from the source.
    out.DrawBitmap(0, 0, 2, 1, mono, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(out.GetPixel(Point(0, 0)), RGB(10, 20, 30));
    EXPECT_EQ(out.GetPixel(Point(1, 0)), RGB(200, 100, 50));
    // Drawing colours on a monochrome bitmap keeps it black and white.
    RasterDC m(mono);
    // A light colour that is neither black nor white. Pixel 0,0 was black until now, so finding it
    // white shows that the line was drawn and its colour converted.
    m.SelectPen(Pen{PS_SOLID, 0, RGB(250, 250, 200)});
    m.MoveTo(0, 0);
    m.LineTo(2, 0);
    EXPECT_EQ(mono.GetPixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(m.GetDeviceCaps(NUMCOLORS), 2);
}

TEST(Raster, HatchesShowTheBackgroundOnlyWhenOpaque) {
    RasterDC dc(Size(16, 8));
    dc.FillRect(Rect(0, 0, 16, 8), Brush::Solid(RGB(0, 255, 0)));
    dc.SelectPen(StockPen(NULL_PEN));
    dc.SelectBrush(Brush::Hatched(HS_HORIZONTAL, RGB(0, 0, 0)));
    dc.SetBkColor(RGB(255, 0, 0));
    dc.SetBkMode(TRANSPARENT);
    // Without a pen this fills 0 to 7, so it stays clear of the second rectangle, which starts at
    // 8.
    dc.Rectangle(Rect(0, 0, 9, 9));
    // Row 3 lies between two hatch lines and row 7 on one. The gaps keep the green below when
    // transparent and take the background colour when opaque.
    EXPECT_EQ(dc.GetPixel(Point(3, 3)), RGB(0, 255, 0));
    EXPECT_EQ(dc.GetPixel(Point(3, 7)), RGB(0, 0, 0));
    dc.SetBkMode(OPAQUE);
    dc.Rectangle(Rect(8, 0, 17, 9));
    EXPECT_EQ(dc.GetPixel(Point(11, 3)), RGB(255, 0, 0));
}

struct MapCase {
    int mode;
    Point logical;
    Point device;
};

TEST(Raster, MappingModes) {
    // At 96 pixels an inch, 254 tenths of a millimetre, 2540 hundredths, 100 hundredths of an inch
    // and 1440 twips each make 96 pixels. All modes but MM_TEXT have y pointing up, hence the
    // changed signs. One tenth of a millimetre is 0.38 pixels and rounds to 0, two are 0.76 and
    // round to 1.
    const MapCase cases[] = {
        {MM_TEXT, {10, 20}, {10, 20}},          {MM_LOMETRIC, {254, 254}, {96, -96}},
        {MM_HIMETRIC, {2540, -2540}, {96, 96}}, {MM_LOENGLISH, {100, 50}, {96, -48}},
        {MM_HIENGLISH, {1000, 0}, {96, 0}},     {MM_TWIPS, {1440, 720}, {96, -48}},
        {MM_LOMETRIC, {1, 1}, {0, 0}},          {MM_LOMETRIC, {2, 2}, {1, -1}},  // rounded half away from zero
    };
    for (const MapCase& c : cases) {
        RasterDC dc(Size(10, 10));
        dc.SetMapMode(c.mode);
        EXPECT_EQ(dc.LPtoDP(c.logical), c.device) << "mode " << c.mode;
    }
    RasterDC dc(Size(10, 10));
    // The mode comes first, because the fixed modes ignore new extents, as the end of the test
    // shows.
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowOrg(Point(100, 100));
    dc.SetWindowExt(Size(1000, 1000));
    dc.SetViewportOrg(Point(5, 5));
    dc.SetViewportExt(Size(100, -50));
    // x is (1100 - 100) * 100 / 1000 + 5 = 105 and y is (1100 - 100) * -50 / 1000 + 5 = -45.
    EXPECT_EQ(dc.LPtoDP(Point(1100, 1100)), Point(105, -45));
    EXPECT_EQ(dc.DPtoLP(Point(105, -45)), Point(1100, 1100));
    dc.SetMapMode(MM_ISOTROPIC);
    dc.SetViewportExt(Size(100, -50));
    // The width shrinks from 100 to 50, and the height keeps its negative sign, so y still runs
    // upwards.
    EXPECT_EQ(dc.GetViewportExt(), Size(50, -50)) << "both axes take the smaller scale";
    dc.SetMapMode(MM_TEXT);
    // Returns the extents in force before the call, which are 1,1 in MM_TEXT.
    EXPECT_EQ(dc.SetWindowExt(Size(5, 5)), Size(1, 1));
    EXPECT_EQ(dc.GetWindowExt(), Size(1, 1)) << "fixed modes keep their extents";
}

TEST(Raster, DibRoundTripAndRefusals) {
    Bitmap b = Bitmap::Create(5, 3);
    const auto& pal = StandardPalette16();
    // Fifteen pixels with palette entries 0 to 14, each different, so even 4 bits can hold the
    // picture without loss. The odd width of 5 makes 4, 8 and 24 bit rows end in padding.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) b.SetPixel(x, y, pal[size_t((x + y * 5) % 16)]);
    for (int bits : {4, 8, 24, 32}) {
        const std::vector<uint8_t> dib = b.ToDib(bits);
        std::string err;
        const Bitmap back = Bitmap::FromDib(dib.data(), dib.size(), &err);
        ASSERT_FALSE(back.IsNull()) << bits << ": " << err;
        EXPECT_EQ(testing::CompareImages(b, back, 0).differing, 0) << bits;
        EXPECT_EQ(back.BitsPixel(), bits);
    }
    std::vector<uint8_t> dib = b.ToDib(4);
    std::string err;
    // One byte short is enough to refuse: the size is checked against what the header asks for.
    EXPECT_TRUE(Bitmap::FromDib(dib.data(), dib.size() - 1, &err).IsNull());
    EXPECT_NE(err.find("shorter"), std::string::npos) << err;
    dib[14] = 7;  // bit count
    EXPECT_TRUE(Bitmap::FromDib(dib.data(), dib.size(), &err).IsNull());
    EXPECT_NE(err.find("7 bits"), std::string::npos) << err;
    // Eight bytes do not even hold the 40-byte header.
    EXPECT_TRUE(Bitmap::FromDib(dib.data(), 8, &err).IsNull());
    // A colour count past the table's limit.
    dib = b.ToDib(8);
    // The number of colours used is stored low byte first, so this reads as 0x0201 = 513, while 8
    // bits allow 256.
    dib[32] = 0x01, dib[33] = 0x02;
    EXPECT_TRUE(Bitmap::FromDib(dib.data(), dib.size(), &err).IsNull());
}

TEST(Raster, PngRoundTripThroughAFile) {
    ::testsupport::ScratchDir dir;
    RasterDC dc(Size(7, 5));
    // Off centre and with three different channels, so swapped axes or colour channels would show.
    dc.SetPixel(Point(3, 2), RGB(12, 34, 56));
    std::string err;
    ASSERT_TRUE(dc.WritePng(dir / "a.png", &err)) << err;
    const Bitmap back = Bitmap::ReadPng(dir / "a.png", &err);
    ASSERT_FALSE(back.IsNull()) << err;
    EXPECT_EQ(back.GetPixel(3, 2), RGB(12, 34, 56));
    // A missing file gives a null bitmap, as a damaged one does below. The message for the damaged
    // one has to name it.
    EXPECT_TRUE(Bitmap::ReadPng(dir / "missing.png", &err).IsNull());
    ::testsupport::WriteFile(dir / "bad.png", "not a png");
    EXPECT_TRUE(Bitmap::ReadPng(dir / "bad.png", &err).IsNull());
    EXPECT_NE(err.find("bad.png"), std::string::npos) << err;
}

TEST(Raster, TextExtentsMatchWhatIsDrawn) {
    RasterDC dc(Size(200, 40));
    Font f;
    f.faceName = "Arial";
    f.height = -20;
    dc.SelectFont(f);
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(RGB(255, 0, 0));
    const Size ext = dc.GetTextExtent("Hello");
    dc.TextOut(10, 5, "Hello");
    // The opaque background fills the whole cell, so its corners show where the text starts and
    // ends. All four checks read corners free of glyph pixels.
    EXPECT_EQ(dc.GetPixel(Point(10, 5)), RGB(255, 0, 0)) << "the cell is filled";
    EXPECT_EQ(dc.GetPixel(Point(10 + ext.cx - 1, 5 + ext.cy - 1)), RGB(255, 0, 0));
    // The extent is exclusive: the cell ends at 10 + ext.cx - 1, and the next column stays white.
    EXPECT_EQ(dc.GetPixel(Point(10 + ext.cx, 5)), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(Point(10, 5 + ext.cy)), RGB(255, 255, 255));
    const TextMetric tm = dc.GetTextMetrics();
    EXPECT_EQ(tm.tmHeight, ext.cy);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
}

}  // namespace
}  // namespace plat::draw
