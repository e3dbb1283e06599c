// Bitmaps, brushes, palettes and regions.
//
// A Bitmap is a handle: copies name the same pixels, as a bitmap handle does,
// and the pixels live as long as any handle or device context holds them.
// Clone() makes an independent copy.  Colour bitmaps hold 24-bit colours;
// monochrome bitmaps hold only black (0) and white (1) and convert colours
// the way a one-bit device does (see DC::BitBlt).
#pragma once

#include "platform_draw/types.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::draw {

struct BitmapData;

class Bitmap {
public:
    Bitmap() = default;
    // A new bitmap, all black.  Sizes below 1 or above 32767 give a null
    // bitmap.
    static Bitmap Create(int32_t width, int32_t height, bool monochrome = false);

    bool IsNull() const { return !data_; }
    explicit operator bool() const { return !IsNull(); }
    int32_t Width() const;
    int32_t Height() const;
    Size GetSize() const { return {Width(), Height()}; }
    bool IsMonochrome() const;
    // Bits per pixel of the DIB the bitmap came from (1, 4, 8, 24 or 32),
    // 1 for monochrome and 32 for other bitmaps made here.
    int BitsPixel() const;

    // Pixels outside the bitmap read as CLR_INVALID and are not written.
    COLORREF GetPixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, COLORREF color);
    void Fill(COLORREF color);
    Bitmap Clone() const;
    bool SameAs(const Bitmap& other) const { return data_ == other.data_; }

    // Packed device-independent bitmaps: a 40-byte BITMAPINFOHEADER (or a
    // 12-byte BITMAPCOREHEADER), the colour table and the bits, bottom-up
    // rows padded to 32 bits.  1, 4, 8, 24 and 32 bits per pixel, no
    // compression.  Sizes and counts are checked against the data.
    static Bitmap FromDib(const uint8_t* data, size_t size, std::string* error = nullptr);
    // A packed DIB of this bitmap with the given bit count (1, 4, 8, 24 or
    // 32; 4 and 8 use `palette`, or the 16-colour standard palette for 4).
    std::vector<uint8_t> ToDib(int bitCount, const std::vector<COLORREF>* palette = nullptr) const;

    // PNG through cairo (libpng); writes go through a temporary file.
    std::string EncodePng() const;
    bool WritePng(const std::filesystem::path& file, std::string* error = nullptr) const;
    static Bitmap DecodePng(const std::string& png, std::string* error = nullptr);
    static Bitmap ReadPng(const std::filesystem::path& file, std::string* error = nullptr);

    // For the back ends and hosts (see platform/draw/cairo.h).
    BitmapData* Data() const { return data_.get(); }

private:
    std::shared_ptr<BitmapData> data_;
};

// The 16 colours of the standard VGA palette, in palette order.
const std::vector<COLORREF>& StandardPalette16();

struct Brush {
    int style = BS_SOLID;
    COLORREF color = 0;
    int hatch = HS_HORIZONTAL;
    Bitmap pattern;  // BS_PATTERN; a monochrome pattern takes the text and background colours

    static Brush Solid(COLORREF c) { return Brush{BS_SOLID, c, 0, {}}; }
    static Brush Hatched(int hatch, COLORREF c) { return Brush{BS_HATCHED, c, hatch, {}}; }
    static Brush Pattern(const Bitmap& b) { return Brush{BS_PATTERN, 0, 0, b}; }
    static Brush Null() { return Brush{BS_NULL, 0, 0, {}}; }
    bool IsNull() const { return style == BS_NULL; }
    friend bool operator==(const Brush& a, const Brush& b) {
        return a.style == b.style && a.color == b.color && a.hatch == b.hatch && a.pattern.SameAs(b.pattern);
    }
};

using Pen = LogPen;
using Font = LogFont;

inline Pen MakePen(int style, int32_t width, COLORREF color) { return Pen{style, width, color}; }

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;
Brush StockBrush(int which);
Pen StockPen(int which);
Font StockFont(int which);

// Integer regions of device pixels: rectangles combined, or polygons filled
// with the alternate or winding rule.
class Region {
public:
    Region();
    ~Region();
    Region(const Region& other);
    Region& operator=(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(Region&& other) noexcept;

    static Region FromRect(const Rect& r);
    static Region FromPolygon(const Point* points, int count, int fillMode = ALTERNATE);
    static Region FromEllipse(const Rect& r);

    bool IsEmpty() const;
    Rect GetBox() const;
    bool Contains(Point p) const;
    bool ContainsRect(const Rect& r) const;  // true when any part of r is inside
    // RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY with `other`; returns
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Combine(const Region& other, int mode);
    void Offset(int32_t dx, int32_t dy);
    std::vector<Rect> Rects() const;
    int Kind() const;
    friend bool operator==(const Region& a, const Region& b);

    void* Native() const { return region_; }  // cairo_region_t*

private:
    void* region_;
};

}  // namespace plat::draw
