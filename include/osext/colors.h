// osext's colour and bitmap helpers: RGB and hue-lightness-saturation,
// bitmap resources in the button colours, masks, the dithered checkerboard,
// copies, a two-colour frame, and packed device-independent bitmaps.
// Bitmaps, brushes and palettes are values that clean up after themselves;
// what the original handed to its caller to delete is simply returned.
#pragma once

#include "platform_draw/dc.h"
#include "platform_window/bitmaptools.h"
#include "platform_window/resources.h"

#include <cstdio>
#include <vector>

namespace osext {

using plat::draw::Bitmap;
using plat::draw::Brush;
using plat::draw::COLORREF;
using plat::draw::DC;
using plat::win::HINSTANCE;
using plat::win::PackedDib;
using Rect = plat::draw::Rect;
using tagHLS = plat::win::HLS;
using COLORMAP = plat::win::ColorMap;
using Palette = std::vector<COLORREF>;

tagHLS RGBtoHLS(COLORREF c);
COLORREF HLStoRGB(uint16_t hue, uint16_t lightness, uint16_t saturation);

// Black, dark grey, light grey and white of the bitmap in the button text,
// shadow, face and highlight colours of the moment.
Bitmap LoadSysColorBitmap(uint32_t id, HINSTANCE instance);
Bitmap LoadMappedBitmap(uint32_t id, HINSTANCE instance, const COLORMAP* map, int count);
Bitmap LoadMappedBitmap(uint32_t id, HINSTANCE instance, const COLORMAP* map, int count, COLORREF defaultColor);
// Light grey and white to white, everything else black.
Bitmap LoadStandardMaskBitmap(uint32_t id, HINSTANCE instance);
Bitmap CreateMaskBitmap(const Bitmap& bmp, const COLORREF* colors, int count);
Bitmap CreateDitheredBitmap(COLORREF c1, COLORREF c2);
Brush CreateDitheredBrush(COLORREF c1, COLORREF c2);
void DrawDitheredRectangle(DC& dc, const Rect& r, COLORREF c1, COLORREF c2);
Bitmap CopyBitmap(const Bitmap& bmp);
// Top row and left column in one colour, right column and bottom row in the
// other; the context keeps the second as its background colour.
void Draw3dRect(DC& dc, int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight);

struct CButtonColors {
    COLORREF reserved = 0;  // not set by LoadSysColors
    COLORREF clrBtnFace = 0;
    COLORREF clrBtnHilite = 0;
    COLORREF clrBtnShadow = 0;
    COLORREF clrWindowFrame = 0;
    void LoadSysColors();
};

// ---- Packed DIBs (header, colour table, bits) ----

using BITMAPINFOHEADER = plat::win::BITMAPINFOHEADER;
uint16_t DibNumColors(const uint8_t* header, size_t size);
uint32_t PaletteSize(const uint8_t* header, size_t size);
// The block's header with image size and colours used filled in; false for
// an empty or short block.
bool DibInfo(const PackedDib& block, BITMAPINFOHEADER* header);
Palette CreateBIPalette(const uint8_t* header, size_t size);
Palette CreateDibPalette(const PackedDib& block);
// Header and colour table of a DIB file (with or without its 14-byte file
// header); the file is left at the bits.  Empty with `error` set when the
// data is not a DIB.
PackedDib ReadDibBitmapInfo(std::FILE* file, std::string* error = nullptr);
// Bits per pixel 0 takes the bitmap's own.  Compression is refused (empty).
PackedDib DibFromBitmap(const Bitmap& bmp, uint32_t compression, int bitsPerPixel, const Palette* palette);
Bitmap BitmapFromDib(const PackedDib& block, const Palette* palette);
// The whole bitmap at (x, y) with the raster operation.
bool DrawBitmap(DC& dc, int x, int y, const Bitmap& bmp, uint32_t rop);
// A null block paints the rectangle with the brush and the raster operation.
bool DibBlt(DC& dc, int x, int y, int width, int height, const PackedDib* block, int srcX, int srcY, uint32_t rop);
bool StretchDibBlt(DC& dc, int x, int y, int width, int height, const PackedDib* block, int srcX, int srcY,
                   int srcWidth, int srcHeight, uint32_t rop);

}  // namespace osext
