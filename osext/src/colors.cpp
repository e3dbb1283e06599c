/*
 * Gives colour and bitmap helpers, many of which only pass their arguments on to the window
 * library, and handles packed DIBs: a 40 byte header, then a colour table, then the pixels. The
 * DIB part reads headers from a file, builds palettes and turns blocks into bitmaps for drawing.
 * An empty block or palette stands for failure, so callers have to test for it.
 */
#include "osext/colors.h"

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"

#include <fmt/format.h>

#include <cstring>

namespace osext {

namespace pw = plat::win;
using plat::draw::RGB;

tagHLS RGBtoHLS(COLORREF c) { return pw::ColorRGBToHLS(c); }
COLORREF HLStoRGB(uint16_t hue, uint16_t lightness, uint16_t saturation) {
    return pw::ColorHLSToRGB(hue, lightness, saturation);
}

Bitmap LoadSysColorBitmap(uint32_t id, HINSTANCE instance) { return pw::LoadSysColorBitmap(instance, id); }

Bitmap LoadMappedBitmap(uint32_t id, HINSTANCE instance, const COLORMAP* map, int count) {
    return pw::LoadMappedBitmap(instance, id, map, count);
}

Bitmap LoadMappedBitmap(uint32_t id, HINSTANCE instance, const COLORMAP* map, int count, COLORREF defaultColor) {
    return pw::LoadMappedBitmap(instance, id, map, count, &defaultColor);
}

// Light grey and white both map to white, and black is passed as the default colour. The count of
// 2 must match the number of rows in map.
Bitmap LoadStandardMaskBitmap(uint32_t id, HINSTANCE instance) {
    const COLORMAP map[] = {{RGB(192, 192, 192), RGB(255, 255, 255)}, {RGB(255, 255, 255), RGB(255, 255, 255)}};
    return LoadMappedBitmap(id, instance, map, 2, RGB(0, 0, 0));
}

Bitmap CreateMaskBitmap(const Bitmap& bmp, const COLORREF* colors, int count) {
    return pw::CreateMaskBitmap(bmp, colors, count);
}
Bitmap CreateDitheredBitmap(COLORREF c1, COLORREF c2) { return pw::CreateDitheredBitmap(c1, c2); }
Brush CreateDitheredBrush(COLORREF c1, COLORREF c2) { return pw::CreateDitheredBrush(c1, c2); }
void DrawDitheredRectangle(DC& dc, const Rect& r, COLORREF c1, COLORREF c2) {
    pw::DrawDitheredRectangle(dc, r, c1, c2);
}
Bitmap CopyBitmap(const Bitmap& bmp) { return pw::CopyBitmap(bmp); }

// An opaque, empty text fills its rectangle with the background colour, so no brush is needed, but
// the context is left with bottomRight as its background colour. The top and left lines stop one
// pixel short, which gives the two shared corners to bottomRight: at x = 0 and width 10, the top
// covers 0 to 8 and the right side is column 9.
void Draw3dRect(DC& dc, int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight) {
    auto fill = [&](const Rect& r, COLORREF c) {
        dc.SetBkColor(c);
        dc.ExtTextOut(r.left, r.top, plat::draw::ETO_OPAQUE, &r, "");
    };
    fill(Rect(x, y, x + width - 1, y + 1), topLeft);
    fill(Rect(x, y, x + 1, y + height - 1), topLeft);
    fill(Rect(x + width - 1, y, x + width, y + height), bottomRight);
    fill(Rect(x, y + height - 1, x + width, y + height), bottomRight);
}

// Takes a snapshot of the system colours, so it has to be called again after they change.
void CButtonColors::LoadSysColors() {
    clrBtnFace = pw::GetSysColor(pw::COLOR_BTNFACE);
    clrBtnHilite = pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT);
    clrBtnShadow = pw::GetSysColor(pw::COLOR_BTNSHADOW);
    clrWindowFrame = pw::GetSysColor(pw::COLOR_WINDOWFRAME);
}

uint16_t DibNumColors(const uint8_t* header, size_t size) { return pw::DibNumColors(header, size); }
uint32_t PaletteSize(const uint8_t* header, size_t size) { return pw::PaletteSize(header, size); }

// Fills in the two fields a header may leave at zero. Rows are padded to 32 bits: 10 pixels of 24
// bits are 240 bits, (240 + 31) / 32 = 8 words, so 32 bytes. The height may be negative for a
// top-down image, hence the abs. A 12 byte header has another field layout and is left alone.
bool DibInfo(const PackedDib& block, BITMAPINFOHEADER* header) {
    if (block.size() < 40 || !header) return false;
    std::memcpy(header, block.data(), 40);
    if (header->biSize != 12) {
        if (header->biSizeImage == 0)
            header->biSizeImage = uint32_t(((uint64_t(header->biBitCount) * uint32_t(header->biWidth) + 31) / 32) * 4 *
                                           uint32_t(std::abs(header->biHeight)));
        if (header->biClrUsed == 0) header->biClrUsed = DibNumColors(block.data(), block.size());
    }
    return true;
}

// Accepts only a header whose little-endian size field is 40. Table entries are stored as blue,
// green, red and a spare byte, so they are swapped for RGB. With 256 colours, the block must hold
// at least 40 + 1024 = 1064 bytes.
Palette CreateBIPalette(const uint8_t* header, size_t size) {
    if (!header || size < 40 || header[0] != 40 || header[1] || header[2] || header[3]) return {};
    const uint16_t n = DibNumColors(header, size);
    Palette pal;
    if (n) {
        if (40 + size_t(n) * 4 > size) return {};  // the table is not all there
        for (uint16_t i = 0; i < n; ++i) {
            const uint8_t* e = header + 40 + i * 4;
            pal.push_back(RGB(e[2], e[1], e[0]));
        }
        return pal;
    }
    // Without a table, only 24 bit images get a palette: an even spread of 8 reds, 8 greens and 4
    // blues, 256 entries in all. Red changes fastest, so entry 1 is (32, 0, 0), entry 8 is (0, 32,
    // 0) and entry 64 is (0, 0, 64).
    const uint16_t bits = uint16_t(header[14] | (header[15] << 8));
    if (bits != 24) return {};
    for (int b = 0; b < 256; b += 64)
        for (int g = 0; g < 256; g += 32)
            for (int r = 0; r < 256; r += 32) pal.push_back(RGB(uint8_t(r), uint8_t(g), uint8_t(b)));
    return pal;
}

Palette CreateDibPalette(const PackedDib& block) { return CreateBIPalette(block.data(), block.size()); }

// Returns the header and colour table without pixels. The file header is optional: if "BM" is
// missing, the position goes back to start. On success the file stands at the pixels if the file
// header gave their offset, otherwise just after the table. An empty result means failure, with
// the reason in error if that is not null.
PackedDib ReadDibBitmapInfo(std::FILE* file, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return PackedDib{};
    };
    if (!file) return fail("no file");
    const long start = std::ftell(file);
    uint8_t fh[14];
    if (std::fread(fh, 1, 14, file) != 14) return fail("shorter than a bitmap file header");
    uint32_t bitsOffset = 0;
    if (fh[0] == 'B' && fh[1] == 'M') {
        bitsOffset = uint32_t(fh[10] | (fh[11] << 8) | (fh[12] << 16) | (uint32_t(fh[13]) << 24));
    } else {
        std::fseek(file, start, SEEK_SET);
    }
    uint8_t h[40];
    const size_t got = std::fread(h, 1, 40, file);
    if (got < 12) return fail("shorter than a bitmap header");
    const uint32_t hsize = uint32_t(h[0] | (h[1] << 8) | (h[2] << 16) | (uint32_t(h[3]) << 24));
    BITMAPINFOHEADER bi;
    uint16_t colors;
    bool core = false;
    if (hsize == 12) {
        core = true;
        pw::BITMAPCOREHEADER bc;
        std::memcpy(&bc, h, 12);
        colors = DibNumColors(h, 12);
        bi.biWidth = bc.bcWidth;
        bi.biHeight = bc.bcHeight;
        bi.biPlanes = bc.bcPlanes;
        bi.biBitCount = bc.bcBitCount;
        bi.biClrUsed = bi.biClrImportant = colors;
        // Up to 40 bytes were read, but the colour table begins after 12, so the surplus is given
        // back: got = 40 moves by -28.
        std::fseek(file, -long(got) + 12, SEEK_CUR);
    } else if (hsize == 40 && got == 40) {
        std::memcpy(&bi, h, 40);
        colors = DibNumColors(h, 40);
    } else {
        return fail(fmt::format("bitmap header of {} bytes", hsize));
    }
    if (colors > 256) return fail(fmt::format("colour table of {} entries", colors));
    if (bi.biSizeImage == 0)
        bi.biSizeImage = uint32_t(((uint64_t(bi.biBitCount) * uint32_t(std::abs(bi.biWidth)) + 31) / 32) * 4 *
                                  uint32_t(std::abs(bi.biHeight)));
    if (bi.biClrUsed == 0) bi.biClrUsed = colors;
    PackedDib block(40 + size_t(colors) * 4, 0);
    std::memcpy(block.data(), &bi, 40);
    // Tables after a 12 byte header have 3 byte entries; each is widened to 4 so that the block
    // has one layout.
    for (uint16_t i = 0; i < colors; ++i) {
        uint8_t e[4] = {0, 0, 0, 0};
        if (std::fread(e, 1, core ? 3 : 4, file) != (core ? 3u : 4u)) return fail("the colour table is cut short");
        std::memcpy(block.data() + 40 + i * 4, e, core ? 3 : 4);
        block[40 + i * 4 + 3] = 0;
    }
    // The offset counts from start, not from the beginning of the file, so a bitmap embedded
    // further in works too.
    if (bitsOffset) std::fseek(file, start + long(bitsOffset), SEEK_SET);
    return block;
}

// Only uncompressed output (0) is made. A depth of 0 picks 1 bit for monochrome bitmaps and 24 for
// others.
PackedDib DibFromBitmap(const Bitmap& bmp, uint32_t compression, int bitsPerPixel, const Palette* palette) {
    if (bmp.IsNull() || compression != 0) return {};
    int bits = bitsPerPixel ? bitsPerPixel : (bmp.IsMonochrome() ? 1 : 24);
    if (bits == 16) bits = 24;  // 16-bit fields are not written; the nearest depth is
    return bmp.ToDib(bits, palette);
}

Bitmap BitmapFromDib(const PackedDib& block, const Palette*) {
    if (block.empty()) return {};
    return Bitmap::FromDib(block.data(), block.size());
}

bool DrawBitmap(DC& dc, int x, int y, const Bitmap& bmp, uint32_t rop) {
    if (bmp.IsNull()) return false;
    // The position is applied (the original drew at the context's origin
    // whatever position it was given).
    return dc.DrawBitmap(x, y, bmp.Width(), bmp.Height(), bmp, 0, 0, bmp.Width(), bmp.Height(), rop);
}

bool DibBlt(DC& dc, int x, int y, int width, int height, const PackedDib* block, int srcX, int srcY, uint32_t rop) {
    if (!block) return dc.PatBlt(x, y, width, height, rop);
    const Bitmap b = BitmapFromDib(*block, nullptr);
    if (b.IsNull()) return false;
    // The source rectangle starts at the source position (the original took
    // the source x for the first scan line).
    dc.DrawBitmap(x, y, width, height, b, srcX, srcY, width, height, plat::draw::SRCCOPY);
    return true;
}

// A null block fills the target with the current brush through PatBlt, while an empty block is a
// failure and draws nothing.
bool StretchDibBlt(DC& dc, int x, int y, int width, int height, const PackedDib* block, int srcX, int srcY,
                   int srcWidth, int srcHeight, uint32_t rop) {
    if (!block) return dc.PatBlt(x, y, width, height, rop);
    const Bitmap b = BitmapFromDib(*block, nullptr);
    if (b.IsNull()) return false;
    return dc.DrawBitmap(x, y, width, height, b, srcX, srcY, srcWidth, srcHeight, rop);
}

}  // namespace osext
