// The recording back end: every drawing call as one line of text, with the
// objects and modes it was drawn with, for tests to read.  A recording can
// pass each call on to another context (a raster one, to see the picture
// too); it then measures and answers pixel queries through that context.
#pragma once

#include "platform_draw/dc.h"

#include <string>
#include <vector>

namespace plat::draw {

class RecordingDC : public DC {
public:
    explicit RecordingDC(Size deviceSize = {1024, 768}, int dpi = 96, DC* forward = nullptr);
    ~RecordingDC() override;

    // The calls in order, e.g.
    //   "Rectangle(10,10,50,40) pen=PS_SOLID/0/#000000 brush=BS_SOLID/#FF0000"
    // A raster operation other than R2_COPYPEN, a background mode, a mapping
    // other than the identity and a clip are added where they matter.
    const std::vector<std::string>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }
    // Calls whose text begins with `prefix`.
    std::vector<std::string> CallsOf(const std::string& prefix) const;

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
    const Bitmap* PixelSource() const override { return forward_ ? forward_->PixelSource() : nullptr; }
    bool TextOut(int32_t x, int32_t y, std::string_view text) override;
    bool ExtTextOut(int32_t x, int32_t y, uint32_t options, const Rect* rect, std::string_view text,
                    const int32_t* dx = nullptr) override;
    int32_t DrawText(std::string_view text, Rect* rect, uint32_t format) override;
    Size TabbedTextOut(int32_t x, int32_t y, std::string_view text, int tabCount, const int32_t* tabs,
                       int32_t tabOrigin) override;

private:
    void Record(std::string call, bool pen, bool brush);
    DC* Fwd();

    std::vector<std::string> calls_;
    DC* forward_;
};

// "PS_SOLID/0/#000000", "BS_SOLID/#FF0000", "BS_HATCHED/HS_CROSS/#000000".
std::string PenText(const Pen& p);
std::string BrushText(const Brush& b);

}  // namespace plat::draw
