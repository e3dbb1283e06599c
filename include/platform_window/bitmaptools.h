// Colour and bitmap tools of the system's shell and common-control
// libraries, which the window helper libraries export under their own
// names: RGB and hue-lightness-saturation on the 0..240 scale, bitmap
// resources with their colour tables mapped, masks cut by colour, the
// two-colour checkerboard, copies, and packed device-independent bitmaps.
#pragma once

#include "platform_draw/dc.h"
#include "platform_window/resources.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace plat::win {

// Hue 0..239 (160 when undefined), lightness and saturation 0..240.
struct HLS {
    uint16_t hue = 0;
    uint16_t lightness = 0;
    uint16_t saturation = 0;
    friend bool operator==(const HLS&, const HLS&) = default;
};
HLS ColorRGBToHLS(COLORREF c);
COLORREF ColorHLSToRGB(uint16_t hue, uint16_t lightness, uint16_t saturation);

struct ColorMap {
    COLORREF from;
    COLORREF to;
};
// A bitmap resource with its colour table mapped: each entry that equals a
// `from` colour (the first in map order) becomes its `to` colour; with a
// default colour every other entry becomes that colour (and with a count
// below 1 every entry does).  Null when the resource is missing or not a
// readable bitmap.
draw::Bitmap LoadMappedBitmap(HINSTANCE module, const ResourceName& id, const ColorMap* map, int count,
                              const COLORREF* defaultColor = nullptr);
// The four greys of a tool-bar bitmap in the current button colours.
draw::Bitmap LoadSysColorBitmap(HINSTANCE module, const ResourceName& id);

// White where the bitmap's pixel equals one of the colours, black elsewhere;
// null for no colours.
draw::Bitmap CreateMaskBitmap(const draw::Bitmap& bmp, const COLORREF* colors, int count);
// 8 by 8: colour 1 where x + y is even, colour 2 where it is odd.
draw::Bitmap CreateDitheredBitmap(COLORREF c1, COLORREF c2);
draw::Brush CreateDitheredBrush(COLORREF c1, COLORREF c2);
void DrawDitheredRectangle(draw::DC& dc, const Rect& r, COLORREF c1, COLORREF c2);
draw::Bitmap CopyBitmap(const draw::Bitmap& bmp);

// Shortens a text to a pixel width with "..." (see osext and panelkit).
std::string AbbreviateDisplayString(const draw::DC& dc, const std::string& text, int width);

// ---- Packed device-independent bitmaps ----

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
struct BITMAPCOREHEADER {
    uint32_t bcSize = 12;
    uint16_t bcWidth = 0;
    uint16_t bcHeight = 0;
    uint16_t bcPlanes = 1;
    uint16_t bcBitCount = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPCOREHEADER) == 12);

// A packed DIB is a byte block: header, colour table, and (where said) bits.
using PackedDib = std::vector<uint8_t>;

// Colour count of a header (12 or 40 bytes at `header`, `size` bytes there).
uint16_t DibNumColors(const uint8_t* header, size_t size);
uint32_t PaletteSize(const uint8_t* header, size_t size);

}  // namespace plat::win
