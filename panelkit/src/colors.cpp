/*
 * Passes each colour, bitmap and text helper of the panel kit straight to its platform_window
 * counterpart, keeping no state and adding no checks, so the results for odd input are those of
 * the platform functions.
 */
#include "panelkit/colors.h"

namespace pw = plat::win;
using plat::draw::Bitmap;
using plat::draw::COLORREF;

tagHLS RGBtoHLS(COLORREF c) { return pw::ColorRGBToHLS(c); }
COLORREF HLStoRGB(uint16_t hue, uint16_t lightness, uint16_t saturation) {
    return pw::ColorHLSToRGB(hue, lightness, saturation);
}
// The loaders here take the id before the instance, the reverse of the platform order, so the two
// are swapped in the call.
Bitmap LoadSysColorBitmap(uint32_t id, pw::HINSTANCE instance) { return pw::LoadSysColorBitmap(instance, id); }
Bitmap LoadMappedBitmap(uint32_t id, pw::HINSTANCE instance, const COLORMAP* map, int count) {
    return pw::LoadMappedBitmap(instance, id, map, count);
}
Bitmap LoadMappedBitmap(uint32_t id, pw::HINSTANCE instance, const COLORMAP* map, int count, COLORREF defaultColor) {
    // The platform takes the default colour as an optional pointer, and the overload without one
    // leaves it out. The address is that of a parameter and holds only during this call.
    return pw::LoadMappedBitmap(instance, id, map, count, &defaultColor);
}
Bitmap CreateMaskBitmap(const Bitmap& bmp, const COLORREF* colors, int count) {
    return pw::CreateMaskBitmap(bmp, colors, count);
}
Bitmap CreateDitheredBitmap(COLORREF c1, COLORREF c2) { return pw::CreateDitheredBitmap(c1, c2); }
plat::draw::Brush CreateDitheredBrush(COLORREF c1, COLORREF c2) { return pw::CreateDitheredBrush(c1, c2); }
void DrawDitheredRectangle(plat::draw::DC& dc, const plat::draw::Rect& r, COLORREF c1, COLORREF c2) {
    pw::DrawDitheredRectangle(dc, r, c1, c2);
}
Bitmap CopyBitmap(const Bitmap& bmp) { return pw::CopyBitmap(bmp); }
std::string AbbreviateDisplayString(const plat::draw::DC& dc, const std::string& text, int width) {
    return pw::AbbreviateDisplayString(dc, text, width);
}
