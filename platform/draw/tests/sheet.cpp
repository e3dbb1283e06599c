/*
 * Draws one fixed 800 by 500 picture through the DC interface, so that different back ends can be
 * compared figure by figure. DrawReferenceSheet whitens the paper and then calls five band
 * functions, giving each the top of its band. They share the DC's state: a pen, colour or mode
 * stays in force until something changes it, so a band has to undo special modes before the next
 * one draws. Positions are plain numbers, and the vector tests compare the bands 0 to 150 and 272
 * to 500 by position.
 */
#include "sheet.h"

#include <fmt/format.h>

#include <iterator>

namespace plat::draw::testing {

namespace {

// Puts back the font, mode and colour it changes, so a caption does not disturb its band. It
// relies on the alignment being TA_LEFT | TA_TOP.
void Label(DC& dc, int x, int y, const char* text) {
    Font f;
    f.faceName = "Arial";
    f.height = -11;
    const Font old = dc.SelectFont(f);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldColor = dc.SetTextColor(RGB(0, 0, 0));
    dc.TextOut(x, y, text);
    dc.SetTextColor(oldColor);
    dc.SetBkMode(oldMode);
    dc.SelectFont(old);
}

void Primitives(DC& dc, int top) {
    Label(dc, 8, top, "Lines, shapes and pens");
    const int y = top + 16;
    const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
    for (int i = 0; i < 5; ++i) {
        dc.SelectPen(Pen{styles[i], 0, RGB(0, 0, 160)});
        dc.MoveTo(10, y + 4 + i * 8);
        dc.LineTo(120, y + 4 + i * 8);
    }
    dc.SelectPen(Pen{PS_SOLID, 5, RGB(200, 0, 0)});
    dc.MoveTo(130, y + 6);
    dc.LineTo(190, y + 40);
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(0, 120, 0)});
    const Point zig[] = {{200, y + 40}, {215, y + 5}, {230, y + 40}, {245, y + 5}, {260, y + 40}};
    dc.Polyline(zig, 5);
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(0, 0, 0)});
    dc.SelectBrush(Brush::Solid(RGB(255, 200, 0)));
    // The corners are joined in pentagram order, so the outline crosses itself. ALTERNATE leaves
    // the middle empty; WINDING, used for the same star 50 further right, fills it.
    const Point star[] = {{300, y + 2}, {312, y + 44}, {276, y + 16}, {324, y + 16}, {288, y + 44}};
    dc.SetPolyFillMode(ALTERNATE);
    dc.Polygon(star, 5);
    const Point star2[] = {{350, y + 2}, {362, y + 44}, {326, y + 16}, {374, y + 16}, {338, y + 44}};
    dc.SetPolyFillMode(WINDING);
    dc.Polygon(star2, 5);
    dc.SetPolyFillMode(ALTERNATE);
    const Point bez[] = {{385, y + 40}, {395, y - 10}, {425, y + 60}, {440, y + 5}};
    dc.SelectPen(Pen{PS_SOLID, 2, RGB(128, 0, 128)});
    dc.PolyBezier(bez, 4);
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(0, 0, 0)});
    dc.SelectBrush(Brush::Solid(RGB(120, 180, 255)));
    dc.Rectangle(Rect(450, y, 500, y + 44));
    dc.RoundRect(Rect(508, y, 558, y + 44), Size(16, 16));
    dc.SelectBrush(Brush::Solid(RGB(180, 255, 180)));
    dc.Ellipse(Rect(566, y, 626, y + 44));
    // The two points only give directions from the centre. Counterclockwise from three o'clock to
    // twelve is the upper right quarter, here and in the pie below.
    dc.Arc(Rect(634, y, 684, y + 44), Point(684, y + 22), Point(659, y));
    dc.SelectBrush(Brush::Solid(RGB(255, 160, 160)));
    dc.Pie(Rect(690, y, 740, y + 44), Point(740, y + 22), Point(715, y));
    dc.Chord(Rect(746, y, 796, y + 44), Point(796, y + 30), Point(746, y + 30));
    // Nearly the same arc, 4 lower, now covers the other three quarters. The direction is put back
    // because Mappings draws arcs too.
    dc.SetArcDirection(AD_CLOCKWISE);
    dc.SelectPen(Pen{PS_SOLID, 3, RGB(0, 90, 0)});
    dc.Arc(Rect(634, y + 4, 684, y + 48), Point(684, y + 26), Point(659, y + 4));
    dc.SetArcDirection(AD_COUNTERCLOCKWISE);
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(0, 0, 0)});
    dc.SelectBrush(Brush::Null());
    dc.Rectangle(Rect(10, y + 48, 60, y + 60));
    dc.SelectPen(StockPen(NULL_PEN));
    dc.SelectBrush(Brush::Solid(RGB(0, 0, 0)));
    dc.Rectangle(Rect(70, y + 48, 120, y + 60));
    dc.SelectPen(Pen{PS_INSIDEFRAME, 4, RGB(0, 0, 200)});
    dc.SelectBrush(Brush::Null());
    dc.Rectangle(Rect(130, y + 46, 190, y + 62));
    for (int i = 0; i < 8; ++i) dc.SetPixel(Point(200 + 2 * i, y + 54), RGB(255, 0, 0));
}

void Brushes(DC& dc, int top) {
    Label(dc, 8, top, "Brushes and areas");
    const int y = top + 16;
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(0, 0, 0)});
    // Relies on the hatch styles being 0 to 5, which also place the cells: style 5 starts at 10 +
    // 5 * 40 = 210. Odd styles show the paper between the lines, even ones the background colour.
    for (int h = HS_HORIZONTAL; h <= HS_DIAGCROSS; ++h) {
        dc.SetBkMode(h % 2 ? TRANSPARENT : OPAQUE);
        dc.SetBkColor(RGB(255, 255, 180));
        dc.SelectBrush(Brush::Hatched(h, RGB(0, 0, 200)));
        dc.Rectangle(Rect(10 + h * 40, y, 46 + h * 40, y + 36));
    }
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(RGB(255, 255, 255));
    Bitmap dither = Bitmap::Create(8, 8);
    for (int yy = 0; yy < 8; ++yy)
        for (int xx = 0; xx < 8; ++xx) dither.SetPixel(xx, yy, (xx + yy) % 2 ? RGB(255, 255, 255) : RGB(192, 0, 0));
    dc.FillRect(Rect(250, y, 290, y + 36), Brush::Pattern(dither));
    // A monochrome pattern has no colours of its own: black bits take the text colour, white bits
    // the background colour, so both are set before the fill.
    Bitmap monoPat = Bitmap::Create(8, 8, true);
    for (int i = 0; i < 8; ++i) monoPat.SetPixel(i, i, RGB(255, 255, 255));
    dc.SetTextColor(RGB(0, 128, 0));
    dc.SetBkColor(RGB(230, 230, 255));
    dc.FillRect(Rect(296, y, 336, y + 36), Brush::Pattern(monoPat));
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetBkColor(RGB(255, 255, 255));
    dc.FillRect(Rect(342, y, 382, y + 36), Brush::Solid(RGB(0, 160, 160)));
    dc.FrameRect(Rect(388, y, 428, y + 36), Brush::Solid(RGB(200, 0, 0)));
    dc.FillRect(Rect(434, y, 474, y + 36), Brush::Solid(RGB(255, 220, 120)));
    dc.InvertRect(Rect(444, y + 8, 464, y + 28));
    dc.DrawFocusRect(Rect(480, y, 520, y + 36));
    dc.Draw3dRect(Rect(526, y, 566, y + 36), RGB(255, 255, 255), RGB(64, 64, 64));
    dc.Draw3dRect(Rect(527, y + 1, 565, y + 35), RGB(223, 223, 223), RGB(128, 128, 128));
    dc.FillSolidRect(Rect(572, y, 612, y + 36), RGB(90, 90, 200));
    // Clipping: an elliptic region, then a rectangle excluded from it.
    dc.SaveDC();
    // Clip regions are in device units, so the logical rectangle is converted; ExcludeClipRect
    // takes logical units. The fill is wider than the ellipse to show that clipping works.
    Region ell = Region::FromEllipse(dc.LPtoDP(Rect(620, y, 700, y + 40)));
    dc.SelectClipRgn(&ell);
    dc.ExcludeClipRect(Rect(650, y + 10, 670, y + 30));
    dc.FillRect(Rect(600, y, 720, y + 40), Brush::Hatched(HS_DIAGCROSS, RGB(120, 0, 0)));
    dc.RestoreDC(-1);
    dc.SelectBrush(Brush::Solid(RGB(0, 0, 128)));
    const Point tri[] = {{720, y + 36}, {760, y}, {800, y + 36}};
    Region triRgn = Region::FromPolygon(tri, 3);
    triRgn.Offset(dc.LPtoDP(Point(0, 0)).x, dc.LPtoDP(Point(0, 0)).y);
    dc.PaintRgn(triRgn);
}

void RasterOps(DC& dc, int top) {
    Label(dc, 8, top, "Raster operations: R2_BLACK .. R2_WHITE over stripes; PatBlt; BitBlt");
    const int y = top + 16;
    // Stripes to draw over.
    for (int i = 0; i < 16; ++i) {
        const int x = 10 + i * 40;
        dc.FillRect(Rect(x, y, x + 36, y + 10), Brush::Solid(RGB(255, 255, 255)));
        dc.FillRect(Rect(x, y + 10, x + 36, y + 20), Brush::Solid(RGB(0, 0, 0)));
        dc.FillRect(Rect(x, y + 20, x + 36, y + 30), Brush::Solid(RGB(255, 0, 0)));
        dc.FillRect(Rect(x, y + 30, x + 36, y + 40), Brush::Solid(RGB(0, 0, 255)));
        // The sixteen operations are numbered in sequence from R2_BLACK. The green rectangle
        // crosses all four stripes; under R2_XORPEN (i = 6) it turns red to yellow and white to
        // magenta.
        dc.SetROP2(R2_BLACK + i);
        dc.SelectPen(Pen{PS_SOLID, 0, RGB(0, 255, 0)});
        dc.SelectBrush(Brush::Solid(RGB(0, 255, 0)));
        dc.Rectangle(Rect(x + 8, y + 4, x + 28, y + 36));
        dc.SetROP2(R2_COPYPEN);
    }
    // The same figure twice with XOR leaves nothing behind.
    dc.SetROP2(R2_XORPEN);
    // White XOR white is black, so the first pass leaves a black line on the paper and the second
    // turns it white again.
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(255, 255, 255)});
    dc.MoveTo(660, y);
    dc.LineTo(700, y + 40);
    dc.MoveTo(660, y);
    dc.LineTo(700, y + 40);
    dc.SetROP2(R2_NOTXORPEN);
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(0, 0, 0)});
    dc.SelectBrush(Brush::Null());
    dc.Rectangle(Rect(706, y, 746, y + 40));
    dc.SetROP2(R2_COPYPEN);

    const int y2 = y + 48;
    // The first two use the selected brush, the last three ignore it. Hatch gaps count as brush:
    // PATINVERT of yellow with the orange square gives (0, 255 ^ 128, 0) = (0, 127, 0).
    const uint32_t pats[] = {PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS};
    dc.SelectBrush(Brush::Hatched(HS_CROSS, RGB(0, 0, 255)));
    dc.SetBkColor(RGB(255, 255, 0));
    for (int i = 0; i < 5; ++i) {
        const int x = 10 + i * 44;
        dc.FillRect(Rect(x, y2, x + 40, y2 + 40), Brush::Solid(RGB(255, 128, 0)));
        dc.PatBlt(x + 5, y2 + 5, 30, 30, pats[i]);
    }
    dc.SetBkColor(RGB(255, 255, 255));
    // A source bitmap: colour quarters, and a monochrome mask.
    Bitmap src = Bitmap::Create(30, 30);
    for (int yy = 0; yy < 30; ++yy)
        for (int xx = 0; xx < 30; ++xx)
            src.SetPixel(xx, yy,
                         yy < 15 ? (xx < 15 ? RGB(255, 0, 0) : RGB(0, 255, 0))
                                 : (xx < 15 ? RGB(0, 0, 255) : RGB(255, 255, 255)));
    // A black disc on white: 144 is the square of its radius 12, and points exactly 12 away stay
    // white.
    Bitmap mask = Bitmap::Create(30, 30, true);
    for (int yy = 0; yy < 30; ++yy)
        for (int xx = 0; xx < 30; ++xx)
            mask.SetPixel(xx, yy, (xx - 15) * (xx - 15) + (yy - 15) * (yy - 15) < 144 ? 0 : RGB(255, 255, 255));
    const uint32_t ops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, NOTSRCCOPY, SRCERASE, MERGEPAINT};
    dc.SelectBrush(Brush::Solid(RGB(0, 128, 128)));
    for (int i = 0; i < 7; ++i) {
        // The ground changes colour 20 down, which is row 15 of a bitmap placed 5 down. Red and
        // green therefore meet grey, blue and white meet pale yellow.
        const int x = 240 + i * 44;
        dc.FillRect(Rect(x, y2, x + 40, y2 + 20), Brush::Solid(RGB(128, 128, 128)));
        dc.FillRect(Rect(x, y2 + 20, x + 40, y2 + 40), Brush::Solid(RGB(255, 255, 160)));
        dc.DrawBitmap(x + 5, y2 + 5, 30, 30, src, 0, 0, 30, 30, ops[i]);
    }
    // Monochrome source: text colour for black, background for white; then
    // the brush painted through the mask (0xB8074A).
    dc.SetTextColor(RGB(128, 0, 128));
    dc.SetBkColor(RGB(200, 255, 200));
    dc.DrawBitmap(550, y2 + 5, 30, 30, mask, 0, 0, 30, 30, SRCCOPY);
    // Black and white turn the mask into plain zeros and ones for the next operation, P ^ (S & (D
    // ^ P)). Zeros give the red brush and ones keep the hatching, so a red disc appears.
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetBkColor(RGB(255, 255, 255));
    dc.FillRect(Rect(590, y2, 630, y2 + 40), Brush::Hatched(HS_BDIAGONAL, RGB(0, 0, 0)));
    dc.SelectBrush(Brush::Solid(RGB(255, 0, 0)));
    dc.DrawBitmap(595, y2 + 5, 30, 30, mask, 0, 0, 30, 30, ROP_PSDPxax);
    // Stretching.
    dc.DrawBitmap(640, y2, 80, 40, src, 0, 0, 30, 30, SRCCOPY);
    dc.DrawBitmap(730, y2 + 10, 15, 15, src, 0, 0, 30, 30, SRCCOPY);
}

void Fonts(DC& dc, int top) {
    Label(dc, 8, top, "Fonts and text");
    const int y = top + 16;
    struct F {
        const char* face;
        int height;
        int weight;
        bool italic, underline, strike;
    };
    const F fonts[] = {
        {"Arial", -16, FW_NORMAL, false, false, false},        {"MS Sans Serif", -13, FW_NORMAL, false, false, false},
        {"Courier New", -14, FW_NORMAL, false, false, false},  {"Times New Roman", -16, FW_NORMAL, false, false, false},
        {"DejaVu Sans", -13, FW_NORMAL, false, false, false},  {"Arial", -16, FW_BOLD, false, false, false},
        {"Arial", -16, FW_NORMAL, true, false, false},         {"Arial", -16, FW_NORMAL, false, true, true},
        {"Liberation Serif", 20, FW_BOLD, true, false, false},
    };
    dc.SetBkMode(TRANSPARENT);
    int x = 10, yy = y;
    // Each sample is measured with the font just selected and framed by that size, so text leaving
    // its frame means that measuring and drawing disagree. The width also places the next sample
    // and decides when a new row starts.
    for (size_t i = 0; i < std::size(fonts); ++i) {
        Font f;
        f.faceName = fonts[i].face;
        f.height = fonts[i].height;
        f.weight = fonts[i].weight;
        f.italic = fonts[i].italic;
        f.underline = fonts[i].underline;
        f.strikeOut = fonts[i].strike;
        dc.SelectFont(f);
        const std::string text = fmt::format("{} Ag", fonts[i].face);
        dc.TextOut(x, yy, text);
        const Size ext = dc.GetTextExtent(text);
        dc.SelectPen(Pen{PS_SOLID, 0, RGB(200, 200, 255)});
        dc.SelectBrush(Brush::Null());
        dc.Rectangle(Rect(x, yy, x + ext.cx, yy + ext.cy));
        x += ext.cx + 12;
        if (x > 620) x = 10, yy += 24;
    }
    Font f;
    f.faceName = "Arial";
    f.height = -14;
    // Escapement counts tenths of a degree counterclockwise, so 900 runs the text straight up.
    f.escapement = 900;
    dc.SelectFont(f);
    dc.SetTextColor(RGB(0, 0, 160));
    dc.TextOut(780, y + 70, "Up the side");
    f.escapement = 0;
    dc.SelectFont(f);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(RGB(255, 255, 160));
    yy += 28;
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(160, 160, 160)});
    dc.SelectBrush(Brush::Null());
    // DT_VCENTER and DT_BOTTOM need DT_SINGLELINE to work. In the texts, "&L" underlines the L and
    // "&&" prints one ampersand.
    const uint32_t formats[] = {DT_LEFT | DT_TOP | DT_SINGLELINE, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                                DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, DT_WORDBREAK};
    const char* texts[] = {"&Left top", "Centre && middle", "Right bottom", "Words that wrap onto more lines"};
    for (int i = 0; i < 4; ++i) {
        Rect r(10 + i * 130, yy, 130 + i * 130, yy + 48);
        dc.Rectangle(r);
        dc.DrawText(texts[i], &r, formats[i]);
    }
    dc.SetBkMode(TRANSPARENT);
    // Stops are counted from the last argument, 540, so b starts at 600 and c at 660. The second
    // call uses the default stops.
    const int32_t tabs[] = {60, 120};
    dc.TabbedTextOut(540, yy, "a\tb\tc", 2, tabs, 540);
    dc.TabbedTextOut(540, yy + 18, "one\ttwo", 0, nullptr, 540);
    // The point is now the right end of the baseline, which the red line below makes visible.
    // Later captions count on the alignment being put back.
    dc.SetTextAlign(TA_RIGHT | TA_BASELINE);
    dc.TextOut(790, yy + 44, "right/baseline");
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.SelectPen(Pen{PS_SOLID, 0, RGB(255, 0, 0)});
    dc.MoveTo(700, yy + 44);
    dc.LineTo(792, yy + 44);
}

// One figure of 20 mm by 10 mm in each mapping mode.
void Mappings(DC& dc, int top) {
    Label(dc, 8, top, "Mapping modes: TEXT, LOMETRIC, HIMETRIC, LOENGLISH, HIENGLISH, TWIPS, ISOTROPIC, ANISOTROPIC");
    const int y = top + 18;
    struct M {
        int mode;
        int unitsPerMm10;  // logical units in 10 mm
    };
    // Ten millimetres are 0.3937 inch: 37.8 pixels at 96 to the inch, 39.4 hundredths, 393.7
    // thousandths or 566.9 twips, each rounded.
    const M modes[] = {{MM_TEXT, 38},      {MM_LOMETRIC, 100},  {MM_HIMETRIC, 1000},
                       {MM_LOENGLISH, 39}, {MM_HIENGLISH, 394}, {MM_TWIPS, 567}};
    Font f;
    f.faceName = "Arial";
    for (int i = 0; i < 8; ++i) {
        dc.SaveDC();
        const int ox = 10 + i * 98;
        // In modes 1 to 5 y grows upwards, so the origin goes near the bottom of the cell and the
        // same positive coordinates build the figure up from there.
        const bool yUp = i >= 1 && i < 6;
        dc.SetViewportOrg(Point(ox, y + (yUp ? 46 : 4)));
        int u;
        if (i < 6) {
            dc.SetMapMode(modes[i].mode);
            u = modes[i].unitsPerMm10;
        } else {
            dc.SetMapMode(i == 6 ? MM_ISOTROPIC : MM_ANISOTROPIC);
            // The window extent must come first, as MM_ISOTROPIC fits the viewport to it. Of 38 by
            // 60 it keeps 38 by 38, so 200 by 100 units become 76 by 38 pixels; MM_ANISOTROPIC
            // takes 38 by 19 as given and halves the height.
            dc.SetWindowExt(Size(100, 100));
            dc.SetViewportExt(Size(38, i == 6 ? 60 : 19));
            u = 100;
        }
        dc.SelectPen(Pen{PS_SOLID, 0, RGB(0, 0, 0)});
        dc.SelectBrush(Brush::Solid(RGB(200, 230, 255)));
        dc.Rectangle(Rect(0, 0, 2 * u, u));
        dc.SelectBrush(Brush::Solid(RGB(255, 200, 200)));
        dc.Ellipse(Rect(u / 8, u / 8, u - u / 8, u - u / 8));
        dc.SelectPen(Pen{PS_SOLID, u / 20, RGB(0, 128, 0)});
        dc.Arc(Rect(u, u / 8, 2 * u - u / 8, u - u / 8), Point(2 * u, u / 2), Point(u, u / 2));
        // Multiplying first keeps precision: 38 gives -15, where 38 / 10 * 4 would give only 12.
        f.height = -u * 4 / 10;
        dc.SelectFont(f);
        dc.SetBkMode(TRANSPARENT);
        // Text hangs from its top edge, which is the larger y where y grows upwards.
        dc.TextOut(u + u / 8, yUp ? u * 7 / 8 : u / 8, "Ab");
        dc.RestoreDC(-1);
    }
}

}  // namespace

// The white fill comes first because the XOR figures count on white paper. The raster operations
// end at 156 + 16 + 48 + 40 = 260, above the fonts.
void DrawReferenceSheet(DC& dc) {
    dc.FillRect(Rect(0, 0, kSheetSize.cx, kSheetSize.cy), Brush::Solid(RGB(255, 255, 255)));
    Primitives(dc, 4);
    Brushes(dc, 90);
    RasterOps(dc, 156);
    Fonts(dc, 272);
    Mappings(dc, 420);
}

}  // namespace plat::draw::testing
