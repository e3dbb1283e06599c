// panelkit's copies of the colour and bitmap helpers (global names), for
// the split grid views, the tab control and the host.
#pragma once

#include "platform_draw/dc.h"
#include "platform_window/bitmaptools.h"
#include "platform_window/resources.h"

using tagHLS = plat::win::HLS;
using COLORMAP = plat::win::ColorMap;

tagHLS RGBtoHLS(plat::draw::COLORREF c);
plat::draw::COLORREF HLStoRGB(uint16_t hue, uint16_t lightness, uint16_t saturation);
// The class library's way: the four greys in the button colours.
plat::draw::Bitmap LoadSysColorBitmap(uint32_t id, plat::win::HINSTANCE instance);
plat::draw::Bitmap LoadMappedBitmap(uint32_t id, plat::win::HINSTANCE instance, const COLORMAP* map, int count);
plat::draw::Bitmap LoadMappedBitmap(uint32_t id, plat::win::HINSTANCE instance, const COLORMAP* map, int count,
                                    plat::draw::COLORREF defaultColor);
plat::draw::Bitmap CreateMaskBitmap(const plat::draw::Bitmap& bmp, const plat::draw::COLORREF* colors, int count);
plat::draw::Bitmap CreateDitheredBitmap(plat::draw::COLORREF c1, plat::draw::COLORREF c2);
plat::draw::Brush CreateDitheredBrush(plat::draw::COLORREF c1, plat::draw::COLORREF c2);
void DrawDitheredRectangle(plat::draw::DC& dc, const plat::draw::Rect& r, plat::draw::COLORREF c1,
                           plat::draw::COLORREF c2);
plat::draw::Bitmap CopyBitmap(const plat::draw::Bitmap& bmp);
// Measured on the context (its attribute context in the original).
std::string AbbreviateDisplayString(const plat::draw::DC& dc, const std::string& text, int width);
