// Access to the cairo objects behind bitmaps, for hosts that show them on a
// real window system and for the back ends.
#pragma once

#include "platform_draw/bitmap.h"

#include <cairo.h>

namespace plat::draw {

struct BitmapData {
    cairo_surface_t* surface = nullptr;  // CAIRO_FORMAT_RGB24
    bool monochrome = false;
    int bitsPixel = 32;

    BitmapData() = default;
    ~BitmapData();
    BitmapData(const BitmapData&) = delete;
    BitmapData& operator=(const BitmapData&) = delete;
};

// The image surface of a bitmap (null for a null bitmap); its pixels are
// 0x00RRGGBB words.
inline cairo_surface_t* CairoSurface(const Bitmap& b) { return b.Data() ? b.Data()->surface : nullptr; }

// 0x00RRGGBB of a resolved colour, and back.
constexpr uint32_t ToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr COLORREF FromPixel(uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }

}  // namespace plat::draw
