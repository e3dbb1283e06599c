// The device context: one drawing interface for the screen, bitmaps in
// memory, pictures and printed pages.
//
// The context keeps the selected pen, brush and font, the colours and modes,
// the mapping from logical to device coordinates, the clipping region and a
// stack of saved states; the back ends (recording, raster, vector) draw.
// Coordinates are logical unless a name says device.  Lines leave out their
// last pixel and rectangles their right and bottom edges, as the views that
// draw through this interface expect.
#pragma once

#include "platform_draw/bitmap.h"
#include "platform_draw/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::draw {

class DC {
public:
    virtual ~DC();
    DC(const DC&) = delete;
    DC& operator=(const DC&) = delete;

    // ---- Objects (each returns the one it replaced) ----
    Pen SelectPen(const Pen& pen);
    Brush SelectBrush(const Brush& brush);
    Font SelectFont(const Font& font);
    const Pen& CurrentPen() const { return s_.pen; }
    const Brush& CurrentBrush() const { return s_.brush; }
    const Font& CurrentFont() const { return s_.font; }
    // Entries that PALETTEINDEX colours name.
    std::vector<COLORREF> SelectPalette(std::vector<COLORREF> entries);
    // The colour a COLORREF stands for (palette entries resolved).
    COLORREF ResolveColor(COLORREF c) const;

    // ---- Attributes ----
    int SetROP2(int rop);
    int GetROP2() const { return s_.rop2; }
    int SetBkMode(int mode);
    int GetBkMode() const { return s_.bkMode; }
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const { return s_.bkColor; }
    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return s_.textColor; }
    uint32_t SetTextAlign(uint32_t align);
    uint32_t GetTextAlign() const { return s_.textAlign; }
    int SetPolyFillMode(int mode);
    int GetPolyFillMode() const { return s_.polyFillMode; }
    int SetArcDirection(int dir);
    int GetArcDirection() const { return s_.arcDirection; }
    // The brush origin, in device coordinates.
    Point SetBrushOrg(Point org);
    Point GetBrushOrg() const { return s_.brushOrg; }

    // ---- Mapping ----
    int SetMapMode(int mode);
    int GetMapMode() const { return s_.mapMode; }
    Point SetWindowOrg(Point org);
    Point GetWindowOrg() const { return s_.windowOrg; }
    Point OffsetWindowOrg(int32_t dx, int32_t dy);
    Size SetWindowExt(Size ext);
    Size GetWindowExt() const { return s_.windowExt; }
    Point SetViewportOrg(Point org);
    Point GetViewportOrg() const { return s_.viewportOrg; }
    Point OffsetViewportOrg(int32_t dx, int32_t dy);
    Size SetViewportExt(Size ext);
    Size GetViewportExt() const { return s_.viewportExt; }
    Point LPtoDP(Point p) const;
    Point DPtoLP(Point p) const;
    void LPtoDP(Point* points, int count) const;
    void DPtoLP(Point* points, int count) const;
    // A rectangle's corners converted and the result normalised.
    Rect LPtoDP(const Rect& r) const;
    Rect DPtoLP(const Rect& r) const;
    // Lengths along x and y (signs dropped).
    int32_t LXtoDX(int32_t lx) const;
    int32_t LYtoDY(int32_t ly) const;
    int32_t DXtoLX(int32_t dx) const;
    int32_t DYtoLY(int32_t dy) const;

    // ---- Clipping (regions are in device coordinates) ----
    // Null removes the clipping region; returns the kind of the result.
    int SelectClipRgn(const Region* rgn, int mode = RGN_COPY);
    int IntersectClipRect(const Rect& logical);
    int ExcludeClipRect(const Rect& logical);
    int OffsetClipRgn(int32_t dx, int32_t dy);
    // The logical bounds of what can be drawn; returns the region kind.
    int GetClipBox(Rect* logical) const;
    bool PtVisible(Point logical) const;
    bool RectVisible(const Rect& logical) const;
    // The effective clip in device coordinates: the clip region meeting the
    // device's own bounds.
    Region DeviceClip() const;

    // Returns the new level (1 for the first save).
    int SaveDC();
    // A level of -1 restores the last save; false when no such level exists.
    bool RestoreDC(int level);

    // ---- Lines and shapes ----
    Point MoveTo(Point p);
    Point MoveTo(int32_t x, int32_t y) { return MoveTo(Point{x, y}); }
    Point GetCurrentPosition() const { return s_.position; }
    virtual bool LineTo(Point p) = 0;
    bool LineTo(int32_t x, int32_t y) { return LineTo(Point{x, y}); }
    virtual bool Polyline(const Point* points, int count) = 0;
    virtual bool Polygon(const Point* points, int count) = 0;
    // 1 + 3k points: start, then two control points and an end per segment.
    virtual bool PolyBezier(const Point* points, int count) = 0;
    virtual bool Rectangle(const Rect& r) = 0;
    virtual bool RoundRect(const Rect& r, Size corner) = 0;
    virtual bool Ellipse(const Rect& r) = 0;
    // Elliptic arcs of the ellipse in r from the ray through `start` to the
    // ray through `end`, in the arc direction (counter-clockwise at first).
    virtual bool Arc(const Rect& r, Point start, Point end) = 0;
    virtual bool Pie(const Rect& r, Point start, Point end) = 0;
    virtual bool Chord(const Rect& r, Point start, Point end) = 0;

    // ---- Areas ----
    virtual bool FillRect(const Rect& r, const Brush& brush) = 0;
    virtual bool FrameRect(const Rect& r, const Brush& brush) = 0;
    virtual bool InvertRect(const Rect& r) = 0;
    // A dotted outline drawn by inverting: drawn twice it is gone.
    virtual bool DrawFocusRect(const Rect& r) = 0;
    // Fills with the background colour, as an opaque empty text would.
    bool FillSolidRect(const Rect& r, COLORREF color);
    // Top and left in one colour, right and bottom in the other.
    void Draw3dRect(const Rect& r, COLORREF topLeft, COLORREF bottomRight);
    virtual bool FillRgn(const Region& deviceRgn, const Brush& brush) = 0;
    bool PaintRgn(const Region& deviceRgn) { return FillRgn(deviceRgn, s_.brush); }
    virtual bool InvertRgn(const Region& deviceRgn) = 0;
    virtual COLORREF SetPixel(Point p, COLORREF c) = 0;
    // CLR_INVALID where the back end keeps no pixels.
    virtual COLORREF GetPixel(Point p) const = 0;

    // ---- Block transfers ----
    virtual bool PatBlt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) = 0;
    // The source must keep pixels (a raster context); false otherwise.
    virtual bool BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC& src, int32_t sx, int32_t sy,
                        uint32_t rop) = 0;
    virtual bool StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC& src, int32_t sx, int32_t sy,
                            int32_t sw, int32_t sh, uint32_t rop) = 0;
    // A bitmap as source, as if selected into a memory context with a white
    // background.
    virtual bool DrawBitmap(int32_t x, int32_t y, int32_t w, int32_t h, const Bitmap& bmp, int32_t sx, int32_t sy,
                            int32_t sw, int32_t sh, uint32_t rop) = 0;
    // The pixels of a raster context (null for other back ends).
    virtual const Bitmap* PixelSource() const { return nullptr; }

    // ---- Text ----
    virtual bool TextOut(int32_t x, int32_t y, std::string_view text) = 0;
    // `dx`: optional advance of each character in logical units.
    virtual bool ExtTextOut(int32_t x, int32_t y, uint32_t options, const Rect* rect, std::string_view text,
                            const int32_t* dx = nullptr) = 0;
    // Returns the height of the text drawn (or measured, with DT_CALCRECT,
    // which then sets the rectangle's right and bottom).
    virtual int32_t DrawText(std::string_view text, Rect* rect, uint32_t format) = 0;
    // Tab stops in logical units from `tabOrigin`: none gives stops every
    // eight average characters, one gives stops every tabs[0].
    virtual Size TabbedTextOut(int32_t x, int32_t y, std::string_view text, int tabCount, const int32_t* tabs,
                               int32_t tabOrigin) = 0;
    Size GetTextExtent(std::string_view text) const;
    Size GetTabbedTextExtent(std::string_view text, int tabCount, const int32_t* tabs) const;
    TextMetric GetTextMetrics() const;
    // The face that the current font resolves to (for example "Liberation
    // Sans" for "Arial").
    std::string GetTextFace() const;

    int GetDeviceCaps(int index) const;
    // Takes over another context's objects, modes, mapping, clip and
    // position (for contexts that pass their calls on to another).
    void CopyState(const DC& from) { s_ = from.s_; }
    Size DeviceSize() const { return deviceSize_; }
    int Dpi() const { return dpi_; }

protected:
    DC(Size deviceSize, int dpi);
    // Bits per pixel the device reports (GetDeviceCaps BITSPIXEL).
    virtual int DeviceBits() const { return 24; }

    struct State {
        Pen pen{PS_SOLID, 0, 0};
        Brush brush = Brush::Solid(0xFFFFFF);
        Font font;
        std::vector<COLORREF> palette;
        int rop2 = R2_COPYPEN;
        int bkMode = OPAQUE;
        COLORREF bkColor = 0xFFFFFF;
        COLORREF textColor = 0;
        uint32_t textAlign = TA_LEFT | TA_TOP;
        int polyFillMode = ALTERNATE;
        int arcDirection = AD_COUNTERCLOCKWISE;
        Point brushOrg;
        int mapMode = MM_TEXT;
        Point windowOrg;
        Size windowExt{1, 1};
        Point viewportOrg;
        Size viewportExt{1, 1};
        std::optional<Region> clip;  // device coordinates; none: the whole device
        Point position;              // logical
    };
    const State& state() const { return s_; }
    void SetPosition(Point logical) { s_.position = logical; }

    // Device pen width in pixels (at least 1).
    double DevicePenWidth() const;
    // The current font with its height in device pixels (escapement kept).
    Font DeviceFont() const;
    // Device x and y scale of the mapping (signed).
    double ScaleX() const;
    double ScaleY() const;

    // A laid-out DrawText: lines with their logical positions.
    // A laid-out DrawText in device coordinates.
    struct TextLine {
        std::string text;              // prefix characters removed
        std::vector<int32_t> offsets;  // x of each character from the line start
        int32_t width = 0;
        int32_t x = 0;  // top-left of the line
        int32_t y = 0;
        int underline = -1;  // index of the character to underline, or -1
    };
    struct TextLayout {
        std::vector<TextLine> lines;
        Rect clip;  // the device rectangle
        int32_t lineHeight = 0;
        int32_t height = 0;        // of all lines
        int32_t maxWidth = 0;      // of the widest line
        int32_t resultHeight = 0;  // DrawText's result, device units
    };
    TextLayout LayoutText(std::string_view text, const Rect& rect, uint32_t format) const;
    // DT_CALCRECT's rectangle for a layout.
    Rect CalcRect(const Rect& rect, const TextLayout& layout, uint32_t format) const;
    // Device x offset of each character from `start` with tabs expanded
    // (stops in logical units from `tabOrigin`, both logical), and the width.
    std::vector<int32_t> TabbedPositions(std::string_view text, int tabCount, const int32_t* tabs, int32_t start,
                                         int32_t tabOrigin, int32_t* width) const;
    // Device advance of each character of the text in the current font.
    std::vector<int32_t> CharAdvances(std::string_view text) const;

private:
    State s_;
    std::vector<State> saved_;
    Size deviceSize_;
    int dpi_;
};

// The text of a raster operation for logs: "R2_XORPEN", "SRCCOPY", or hex.
std::string Rop2Name(int rop2);
std::string Rop3Name(uint32_t rop);

}  // namespace plat::draw
