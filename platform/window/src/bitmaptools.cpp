/*
 * Colour and bitmap helpers on top of the drawing library: conversion between RGB and a hue,
 * lightness and saturation scale, resource bitmaps with recoloured tables, colour masks, dither
 * patterns, copies and text shortened to a width. The DIB code works on packed bytes, with header,
 * colour table and pixels in that order, and leaves decoding to Bitmap::FromDib. Nothing is kept
 * between calls.
 */
#include "platform_window/bitmaptools.h"

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"

#include <cstring>

namespace plat::win {

using draw::Bitmap;

// Works in integers on a scale of 0 to 240, with red at hue 0, green at 80 and blue at 160. Pure
// red gives lightness 120, saturation 240 and hue 0.
HLS ColorRGBToHLS(COLORREF c) {
    const int r = draw::GetRValue(c), g = draw::GetGValue(c), b = draw::GetBValue(c);
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    HLS out;
    const int l = ((mx + mn) * 240 + 255) / 510;
    out.lightness = uint16_t(l);
    // A grey has no hue; 160 is stored by convention. Returning here also avoids dividing by zero
    // below.
    if (mx == mn) {
        out.hue = 160;
        out.saturation = 0;
        return out;
    }
    const int sum = l <= 120 ? mx + mn : 510 - mx - mn;
    out.saturation = uint16_t(((mx - mn) * 240 + sum / 2) / sum);
    const int d = mx - mn;
    const int rd = (d / 2 + (mx - r) * 40) / d;
    const int gd = (d / 2 + (mx - g) * 40) / d;
    const int bd = (d / 2 + (mx - b) * 40) / d;
    int h;
    if (r == mx)
        h = bd - gd;
    else if (g == mx)
        h = 80 + rd - bd;
    else
        h = 160 + gd - rd;
    // Magenta lies between blue and red: its red branch yields 0 - 40, which wraps to 200.
    if (h < 0) h += 240;
    if (h > 240) h -= 240;
    out.hue = uint16_t(h);
    return out;
}

namespace {
// One colour channel as a function of hue: it rises from m1 to m2 over 0 to 40, stays at m2 up to
// 120, falls back by 160 and is m1 beyond. The wrap admits the offsets of 80 that ColorHLSToRGB
// applies.
int HueValue(int m1, int m2, int h) {
    if (h < 0) h += 240;
    if (h > 240) h -= 240;
    if (h < 40) return m1 + ((m2 - m1) * h + 20) / 40;
    if (h < 120) return m2;
    if (h < 160) return m1 + ((m2 - m1) * (160 - h) + 20) / 40;
    return m1;
}
}  // namespace

COLORREF ColorHLSToRGB(uint16_t hue, uint16_t lightness, uint16_t saturation) {
    const int l = lightness, s = saturation;
    if (s == 0) {
        // Scales 0..240 to 0..255: 240 * 17 / 16 is 255.
        const uint8_t v = uint8_t((l * 17) / 16);
        return RGB(v, v, v);
    }
    // m2 and m1 are the strongest and weakest channel on the 240 scale. Lightness 120 with
    // saturation 240 gives 240 and 0, so hue 0 comes out as RGB(255, 0, 0).
    const int m2 = l <= 120 ? (l * (240 + s) + 120) / 240 : l + s - (l * s + 120) / 240;
    const int m1 = 2 * l - m2;
    const int h = hue;
    auto ch = [&](int hh) { return uint8_t(std::clamp((HueValue(m1, m2, hh) * 255 + 120) / 240, 0, 255)); };
    return RGB(ch(h + 80), ch(h), ch(h - 80));
}

namespace {
// Reads little-endian bytes one by one, so p needs no alignment.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)); }
}  // namespace

// Tells the 12-byte core header, whose bit count is at offset 10, from the longer form. There a
// nonzero used-colours field at offset 32 takes precedence over the bit count at 14. The result is
// 0 for depths without an implied table.
uint16_t DibNumColors(const uint8_t* header, size_t size) {
    if (!header || size < 12) return 0;
    int bits;
    if (Get32(header) == 12) {
        bits = header[10] | (header[11] << 8);
    } else {
        if (size < 40) return 0;
        const uint32_t used = Get32(header + 32);
        if (used) return uint16_t(used);
        bits = header[14] | (header[15] << 8);
    }
    switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

uint32_t PaletteSize(const uint8_t* header, size_t size) {
    if (!header || size < 12) return 0;
    // Core headers have 3-byte table entries, the others 4-byte ones: 16 colours take 48 or 64
    // bytes.
    return uint32_t(DibNumColors(header, size)) * (Get32(header) == 12 ? 3u : 4u);
}

// Recolours a copy of the resource's table, so the resource stays as it was. Without a module the
// resource is searched for; a missing resource or a header other than 40 bytes gives a null
// bitmap.
Bitmap LoadMappedBitmap(HINSTANCE module, const ResourceName& id, const ColorMap* map, int count,
                        const COLORREF* defaultColor) {
    if (!module) module = FindResourceHandle(RT_BITMAP, id);
    const std::vector<uint8_t>* res = module ? module->FindBitmap(id) : nullptr;
    if (!res || res->size() < 40 || Get32(res->data()) != 40) return {};
    // The whole colour table, as the header counts it and the resource
    // holds it, is copied and mapped.  (Copying a fixed 16 entries read past
    // the copy for larger tables and took pixels for colours in smaller
    // ones.)
    std::vector<uint8_t> dib = *res;
    const uint32_t colors = DibNumColors(dib.data(), dib.size());
    // The table has to fit in the block before it is written to: 16 colours need 104 bytes with
    // the header.
    if (40 + size_t(colors) * 4 > dib.size()) return {};
    for (uint32_t i = 0; i < colors; ++i) {
        uint8_t* e = dib.data() + 40 + i * 4;
        // Table entries are stored blue, green, red. The first matching map entry wins, and
        // defaultColor, if given, replaces the unmatched ones.
        const COLORREF entry = RGB(e[2], e[1], e[0]);
        bool matched = false;
        COLORREF to = entry;
        for (int k = 0; k < count && map; ++k)
            if ((map[k].from & 0xFFFFFF) == entry) {
                to = map[k].to;
                matched = true;
                break;
            }
        if (!matched && defaultColor) to = *defaultColor;
        e[0] = draw::GetBValue(to), e[1] = draw::GetGValue(to), e[2] = draw::GetRValue(to), e[3] = 0;
    }
    return Bitmap::FromDib(dib.data(), dib.size());
}

// Maps black, two greys and white to the button colours as they are at the time of the call; a
// bitmap loaded earlier does not follow a later change.
Bitmap LoadSysColorBitmap(HINSTANCE module, const ResourceName& id) {
    const ColorMap map[] = {{RGB(0, 0, 0), GetSysColor(COLOR_BTNTEXT)},
                            {RGB(128, 128, 128), GetSysColor(COLOR_BTNSHADOW)},
                            {RGB(192, 192, 192), GetSysColor(COLOR_BTNFACE)},
                            {RGB(255, 255, 255), GetSysColor(COLOR_BTNHIGHLIGHT)}};
    return LoadMappedBitmap(module, id, map, 4);
}

Bitmap CreateMaskBitmap(const Bitmap& bmp, const COLORREF* colors, int count) {
    if (count < 1 || !colors || bmp.IsNull()) return {};
    Bitmap mask = Bitmap::Create(bmp.Width(), bmp.Height(), true);
    draw::RasterDC src(bmp);
    draw::RasterDC dst(mask);
    // Starting from black and combining with SRCPAINT, an OR, collects the matches, so a pixel
    // equal to one of the colours ends up white.
    dst.PatBlt(0, 0, mask.Width(), mask.Height(), draw::BLACKNESS);
    for (int i = 0; i < count; ++i) {
        // A colour source copied onto a one-bit one comes out white where
        // it equals the source's background colour.
        src.SetBkColor(colors[i]);
        dst.BitBlt(0, 0, mask.Width(), mask.Height(), src, 0, 0, draw::SRCPAINT);
    }
    return mask;
}

Bitmap CreateDitheredBitmap(COLORREF c1, COLORREF c2) {
    // 40 bytes of header, two 4-byte colours and eight rows. A row needs one byte for its 8 pixels
    // but is padded to four.
    std::vector<uint8_t> dib(40 + 8 + 8 * 4, 0);
    BITMAPINFOHEADER h;
    h.biWidth = 8;
    h.biHeight = 8;
    h.biBitCount = 1;
    h.biClrUsed = 2;
    std::memcpy(dib.data(), &h, 40);
    const COLORREF table[2] = {c1, c2};
    for (int i = 0; i < 2; ++i) {
        dib[40 + i * 4] = draw::GetBValue(table[i]);
        dib[41 + i * 4] = draw::GetGValue(table[i]);
        dib[42 + i * 4] = draw::GetRValue(table[i]);
    }
    for (int row = 0; row < 8; ++row) {
        // On a little-endian machine the byte in use is 0xAA in even rows and 0x55 in odd ones. A
        // set bit picks c2, so the colours alternate like a chessboard.
        const uint32_t v = (row % 2 == 0) ? 0x5555AAAAu : 0xAAAA5555u;
        std::memcpy(dib.data() + 48 + row * 4, &v, 4);
    }
    return Bitmap::FromDib(dib.data(), dib.size());
}

draw::Brush CreateDitheredBrush(COLORREF c1, COLORREF c2) { return draw::Brush::Pattern(CreateDitheredBitmap(c1, c2)); }

void DrawDitheredRectangle(draw::DC& dc, const Rect& r, COLORREF c1, COLORREF c2) {
    dc.FillRect(r, CreateDitheredBrush(c1, c2));
}

Bitmap CopyBitmap(const Bitmap& bmp) {
    if (bmp.IsNull()) return {};
    Bitmap copy = Bitmap::Create(bmp.Width(), bmp.Height());
    draw::RasterDC src(bmp);
    draw::RasterDC dst(copy);
    dst.BitBlt(0, 0, bmp.Width(), bmp.Height(), src, 0, 0, draw::SRCCOPY);
    return copy;
}

// Cuts characters from the end until the text and "..." fit. At 10 units a character, "abcdef" in
// 50 units becomes "ab...".
std::string AbbreviateDisplayString(const draw::DC& dc, const std::string& text, int width) {
    auto w = [&](const std::string& s) { return dc.GetTextExtent(s).cx; };
    if (w(text) <= width) return text;
    const int ell = w("...");
    std::string work = text;
    while (work.size() > 1 && w(work) + ell > width) work.pop_back();
    work += "...";
    // If one character and the dots are still too wide, the dots go too: 20 units leave "a.". When
    // even one character does not fit, the result is a single space.
    while (w(work) > width) {
        if (work.size() == 1) return " ";
        work.pop_back();
    }
    return work;
}

}  // namespace plat::win
