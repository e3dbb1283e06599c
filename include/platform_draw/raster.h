// The two back ends on cairo.
//
// RasterDC draws into a bitmap (an image surface): shapes without
// anti-aliasing, so that a figure drawn twice with an inverting raster
// operation leaves the pixels as they were; raster operations other than
// copying are applied to the pixels themselves.  VectorDC writes PDF or SVG
// pages for printing and pictures; there raster operations that need the
// pixels underneath are approximated by blend modes (difference for the
// inverting ones), which is what printing needs.
#pragma once

#include "platform_draw/dc.h"

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace plat::draw {

class CairoDC : public DC {
public:
    ~CairoDC() override;

    using DC::LineTo;
    bool LineTo(Point p) override;
    bool Polyline(const Point* points, int count) override;
    bool Polygon(const Point* points, int count) override;
    bool PolyBezier(const Point* points, int count) override;
    bool Rectangle(const Rect& r) override;
    bool RoundRect(const Rect& r, Size corner) override;
    bool Ellipse(const Rect& r) override;
    bool Arc(const Rect& r, Point start, Point end) override;
    bool Pie(const Rect& r, Point start, Point end) override;
    bool Chord(const Rect& r, Point start, Point end) override;
    bool FillRect(const Rect& r, const Brush& brush) override;
    bool FrameRect(const Rect& r, const Brush& brush) override;
    bool InvertRect(const Rect& r) override;
    bool DrawFocusRect(const Rect& r) override;
    bool FillRgn(const Region& deviceRgn, const Brush& brush) override;
    bool InvertRgn(const Region& deviceRgn) override;
    COLORREF SetPixel(Point p, COLORREF c) override;
    COLORREF GetPixel(Point p) const override;
    bool PatBlt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) override;
    bool BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC& src, int32_t sx, int32_t sy,
                uint32_t rop) override;
    bool StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC& src, int32_t sx, int32_t sy, int32_t sw,
                    int32_t sh, uint32_t rop) override;
    bool DrawBitmap(int32_t x, int32_t y, int32_t w, int32_t h, const Bitmap& bmp, int32_t sx, int32_t sy, int32_t sw,
                    int32_t sh, uint32_t rop) override;
    bool TextOut(int32_t x, int32_t y, std::string_view text) override;
    bool ExtTextOut(int32_t x, int32_t y, uint32_t options, const Rect* rect, std::string_view text,
                    const int32_t* dx = nullptr) override;
    int32_t DrawText(std::string_view text, Rect* rect, uint32_t format) override;
    Size TabbedTextOut(int32_t x, int32_t y, std::string_view text, int tabCount, const int32_t* tabs,
                       int32_t tabOrigin) override;

    cairo_t* Cairo() const { return cr_; }

protected:
    // `pixels`: the surface is an image whose pixels raster operations read.
    CairoDC(cairo_surface_t* surface, Size deviceSize, int dpi, bool pixels, double unitScale);

    using PathFn = std::function<void(cairo_t*, double inset)>;
    // Fills (with the brush) and strokes (with the pen) a path given in
    // device coordinates, honouring the raster operation and the clip.
    void DrawShape(const PathFn& path, bool fill, bool stroke, bool closedFill = true);
    // Ternary raster operation over a device rectangle; `src` may be null.
    bool Blit(const Rect& dst, const Bitmap* src, const Rect& srcRect, uint32_t rop, COLORREF srcBk,
              const Brush& brush);
    // Characters at device positions; `top` is the top of the text cell.
    void DrawChars(std::string_view text, const std::vector<int32_t>& offsets, double left, double top, double angle,
                   const Rect* clip, int underline);

    virtual Bitmap* TargetBitmap() { return nullptr; }
    bool Pixels() const { return pixels_; }
    // A vector page draws everything on a raster copy too, so that a raster
    // operation that reads what lies below writes the raster's pixels.
    void SetShadow(CairoDC* shadow) { shadow_ = shadow; }

private:
    struct MirrorScope;
    // The shadow's pixels where `coverage` (an image over `box`, or none:
    // all of it) is opaque, painted on the page.
    void PaintShadow(const Rect& box, cairo_surface_t* coverage);
    void ApplyClip(cairo_t* c, const Rect* extra) const;
    void RenderShape(cairo_t* c, const PathFn& path, bool fill, bool stroke, bool closedFill, bool forLayer);
    void SetBrushSource(cairo_t* c, const Brush& brush, double dx, double dy, bool opaqueHatch) const;

    cairo_t* cr_ = nullptr;
    bool pixels_;
    double unitScale_;
    CairoDC* shadow_ = nullptr;
    int depth_ = 0;  // drawing calls under way (the outermost one is mirrored)
};

namespace detail {
struct BitmapHolder {
    Bitmap bitmap_;
};
struct SinkHolder {
    std::unique_ptr<std::string> sink_;  // filled by cairo as it writes
    cairo_surface_t* surface_ = nullptr;
};
}  // namespace detail

class RasterDC : private detail::BitmapHolder, public CairoDC {
public:
    // A context with its own bitmap of the size, filled white.
    explicit RasterDC(Size size, int dpi = 96);
    // A memory context drawing into `bitmap` (the bitmap stays shared).
    explicit RasterDC(const Bitmap& bitmap, int dpi = 96);
    ~RasterDC() override;

    const Bitmap& GetBitmap() const { return bitmap_; }
    const Bitmap* PixelSource() const override { return &bitmap_; }
    bool WritePng(const std::filesystem::path& file, std::string* error = nullptr) const;

protected:
    int DeviceBits() const override { return bitmap_.IsMonochrome() ? 1 : 24; }
    Bitmap* TargetBitmap() override { return &bitmap_; }
};

class VectorDC : private detail::SinkHolder, public CairoDC {
public:
    enum class Format { Pdf, Svg };
    // Pages of `pageSize` device units at `dpi` units per inch.  Nothing is
    // written until Finish.
    VectorDC(Format format, Size pageSize, int dpi = 96);
    ~VectorDC() override;
    // Ends the page and starts a new one (PDF; SVG has one page).
    void NewPage();
    // Completes the document; its bytes are then in Data().
    bool Finish();
    const std::string& Data() const { return data_; }
    // Finish, then write through a temporary file.
    bool WriteFile(const std::filesystem::path& file, std::string* error = nullptr);

private:
    static cairo_surface_t* MakeSurface(Format format, Size pageSize, int dpi, std::string* sink);

    std::unique_ptr<RasterDC> copy_;  // the page's raster copy (SetShadow)
    std::string data_;
    bool finished_ = false;
};

}  // namespace plat::draw
