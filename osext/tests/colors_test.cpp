// Colour and bitmap helpers: the HLS table, dithering, mapped bitmaps and
// masks, and the DIB arithmetic.
#include "osext/colors.h"

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"

#include <gtest/gtest.h>

namespace osext {
namespace {

using plat::draw::RGB;

// One row of the round trip: the input colour, its expected hue, lightness and saturation, and the
// colour expected back. The way back has its own field because whole-number HLS steps lose
// precision, so input and result may differ.
struct HlsCase {
    COLORREF rgb;
    uint16_t h, l, s;
    COLORREF back;  // what HLStoRGB gives for the triple
};

TEST(Colors, RgbToHlsAndBack) {
    // A COLORREF keeps red in the low byte, so 0x0000FF is red with hue 0 and 0xFF0000 is blue
    // with hue 160. Greys have no hue of their own and report 160. Lightness 120 of 240 stands for
    // 120 * 255 / 240 = 127.5, cut to 127, which is why 0x808080 comes back as 0x7F7F7F.
    const HlsCase cases[] = {
        {0x000000, 160, 0, 0, 0x000000},    {0xFFFFFF, 160, 240, 0, 0xFFFFFF},   {0x0000FF, 0, 120, 240, 0x0000FF},
        {0x00FF00, 80, 120, 240, 0x00FF00}, {0xFF0000, 160, 120, 240, 0xFF0000}, {0xFF00FF, 200, 120, 240, 0xFF00FF},
        {0x808080, 160, 120, 0, 0x7F7F7F},
    };
    for (const HlsCase& c : cases) {
        const tagHLS h = RGBtoHLS(c.rgb);
        EXPECT_EQ(h, (tagHLS{c.h, c.l, c.s})) << std::hex << c.rgb;
        EXPECT_EQ(HLStoRGB(c.h, c.l, c.s), c.back) << std::hex << c.rgb;
    }
    // Halfway between magenta at 200 and red, which closes the circle at 240.
    EXPECT_EQ(RGBtoHLS(RGB(255, 0, 128)).hue, 220);
    EXPECT_EQ(HLStoRGB(37, 240, 0), 0xFFFFFFu) << "no saturation ignores the hue";
    EXPECT_EQ(HLStoRGB(0, 60, 0), HLStoRGB(200, 60, 0));
}

TEST(Colors, DitheredCheckerboard) {
    // Pixels whose x + y is even take the first colour, the odd ones the second.
    const Bitmap b = CreateDitheredBitmap(RGB(1, 2, 3), RGB(200, 100, 50));
    ASSERT_EQ(b.GetSize(), plat::draw::Size(8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(b.GetPixel(x, y), (x + y) % 2 ? RGB(200, 100, 50) : RGB(1, 2, 3)) << x << "," << y;
    plat::draw::RasterDC dc(plat::draw::Size(10, 10));
    // The probes (2,2) and (3,2) have sums 4 and 5, so they must show different colours. (0,0)
    // lies outside the rectangle and keeps the white that a new RasterDC starts with.
    DrawDitheredRectangle(dc, Rect(1, 1, 9, 9), RGB(255, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel({2, 2}), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel({3, 2}), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel({0, 0}), RGB(255, 255, 255));
}

// A 4-bit bitmap with the four greys and a red.
plat::win::Module& Greys() {
    // The module is shared by the tests that call this function, and the flag keeps a later call
    // from adding the same two resources again.
    static plat::win::Module m("greys");
    static bool made = false;
    if (!made) {
        made = true;
        Bitmap b = Bitmap::Create(5, 1);
        // The column order matters: the tests read 128 grey at x = 1, 192 grey at 2, white at 3
        // and red at 4.
        const COLORREF px[] = {RGB(0, 0, 0), RGB(128, 128, 128), RGB(192, 192, 192), RGB(255, 255, 255),
                               RGB(255, 0, 0)};
        for (int i = 0; i < 5; ++i) b.SetPixel(i, 0, px[i]);
        m.AddBitmap(1, b.ToDib(4));
        // An 8-bit bitmap whose table has 20 entries, the last one used.
        std::vector<COLORREF> pal(20, RGB(9, 9, 9));
        // The 192 grey sits at index 19, past the first 16 entries, and the other entries are all
        // RGB(9, 9, 9). Pixel 0 can therefore change only if the mapping reaches the end of the
        // table.
        pal[19] = RGB(192, 192, 192);
        Bitmap c = Bitmap::Create(2, 1);
        c.SetPixel(0, 0, RGB(192, 192, 192));
        c.SetPixel(1, 0, RGB(9, 9, 9));
        m.AddBitmap(2, c.ToDib(8, &pal));
    }
    return m;
}

TEST(Colors, MappedBitmaps) {
    // The 192 grey must follow the current button face colour, while red matches no system colour
    // and stays as it is.
    const Bitmap sys = LoadSysColorBitmap(1, &Greys());
    ASSERT_FALSE(sys.IsNull());
    EXPECT_EQ(sys.GetPixel(2, 0), plat::win::GetSysColor(plat::win::COLOR_BTNFACE));
    EXPECT_EQ(sys.GetPixel(4, 0), RGB(255, 0, 0));
    // Both entries name red as the source, so the result shows which of two duplicates is used.
    const COLORMAP twice[] = {{RGB(255, 0, 0), RGB(0, 255, 0)}, {RGB(255, 0, 0), RGB(0, 0, 255)}};
    EXPECT_EQ(LoadMappedBitmap(1, &Greys(), twice, 2).GetPixel(4, 0), RGB(0, 255, 0)) << "the first entry wins";
    EXPECT_EQ(LoadMappedBitmap(1, &Greys(), twice, 0, RGB(7, 7, 7)).GetPixel(0, 0), RGB(7, 7, 7))
        << "count 0 paints every entry with the default";
    // Here 192 grey and white turn white in the mask, and the darker 128 grey turns black.
    const Bitmap mask = LoadStandardMaskBitmap(1, &Greys());
    EXPECT_EQ(mask.GetPixel(2, 0), RGB(255, 255, 255));
    EXPECT_EQ(mask.GetPixel(3, 0), RGB(255, 255, 255));
    EXPECT_EQ(mask.GetPixel(1, 0), RGB(0, 0, 0));
    // Tables beyond 16 entries are mapped entirely (the original read past
    // its 16-entry copy for them).
    const COLORMAP face[] = {{RGB(192, 192, 192), RGB(1, 1, 1)}};
    const Bitmap wide = LoadMappedBitmap(2, &Greys(), face, 1);
    ASSERT_FALSE(wide.IsNull());
    EXPECT_EQ(wide.GetPixel(0, 0), RGB(1, 1, 1));
    // An id the module does not hold gives a null bitmap.
    EXPECT_TRUE(LoadMappedBitmap(99, &Greys(), face, 1).IsNull());
}

TEST(Colors, MasksAndCopies) {
    Bitmap b = Bitmap::Create(3, 1);
    b.SetPixel(0, 0, RGB(1, 2, 3));
    b.SetPixel(1, 0, RGB(4, 5, 6));
    b.SetPixel(2, 0, RGB(1, 2, 3));
    const COLORREF one[] = {RGB(1, 2, 3)};
    // Pixels of a listed colour become white and the rest black, in a one-bit bitmap.
    const Bitmap m = CreateMaskBitmap(b, one, 1);
    ASSERT_TRUE(m.IsMonochrome());
    EXPECT_EQ(m.GetPixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(m.GetPixel(1, 0), RGB(0, 0, 0));
    // An empty colour list gives a null bitmap, unlike a list whose colours do not occur, which
    // gives a mask that is black throughout.
    EXPECT_TRUE(CreateMaskBitmap(b, one, 0).IsNull());
    const COLORREF unused[] = {RGB(9, 9, 9)};
    const Bitmap none = CreateMaskBitmap(b, unused, 1);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(none.GetPixel(x, 0), RGB(0, 0, 0));
    // The copy has to be a separate bitmap with equal pixels.
    const Bitmap copy = CopyBitmap(b);
    EXPECT_FALSE(copy.SameAs(b));
    EXPECT_EQ(copy.GetPixel(1, 0), RGB(4, 5, 6));
    plat::draw::RasterDC dc(plat::draw::Size(6, 6));
    // Position 1 and size 4 cover columns 1 to 4, so x = 4 is the right edge. The corner (4,1)
    // belongs to both the top and the right edge and must show the second colour. The call also
    // leaves that colour as the background colour of the DC.
    Draw3dRect(dc, 1, 1, 4, 4, RGB(255, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel({1, 1}), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel({4, 1}), RGB(0, 0, 255)) << "the right column is the second colour";
    EXPECT_EQ(dc.GetBkColor(), RGB(0, 0, 255));
    CButtonColors colors;
    colors.LoadSysColors();
    EXPECT_EQ(colors.clrBtnFace, plat::win::GetSysColor(plat::win::COLOR_BTNFACE));
    EXPECT_EQ(colors.reserved, 0u);
}

TEST(Colors, DibArithmetic) {
    BITMAPINFOHEADER h;
    h.biBitCount = 24;
    // 24-bit pixels hold their colours directly, so there is no table to count.
    EXPECT_EQ(DibNumColors(reinterpret_cast<const uint8_t*>(&h), 40), 0);
    plat::win::BITMAPCOREHEADER core;
    core.bcBitCount = 8;
    // The old 12-byte header is followed by three-byte entries: 256 * 3 = 768.
    EXPECT_EQ(PaletteSize(reinterpret_cast<const uint8_t*>(&core), 12), 768u);
    h.biBitCount = 4;
    // A nonzero biClrUsed replaces the 16 entries that four bits would imply.
    h.biClrUsed = 3;
    EXPECT_EQ(DibNumColors(reinterpret_cast<const uint8_t*>(&h), 40), 3);
    Bitmap b = Bitmap::Create(9, 2);
    const PackedDib dib = DibFromBitmap(b, 0, 4, nullptr);
    BITMAPINFOHEADER info;
    ASSERT_TRUE(DibInfo(dib, &info));
    // 9 * 4 = 36 bits round up to 64, that is 8 bytes a row, and two rows make 16.
    EXPECT_EQ(info.biSizeImage, 16u) << "rows of 9 four-bit pixels take 8 bytes";
    EXPECT_EQ(CreateDibPalette(dib).size(), 16u);
    BITMAPINFOHEADER rgb;
    rgb.biBitCount = 24;
    EXPECT_EQ(CreateBIPalette(reinterpret_cast<const uint8_t*>(&rgb), 40).size(), 256u) << "the colour cube";
    EXPECT_TRUE(DibFromBitmap(b, 1, 4, nullptr).empty());
    EXPECT_FALSE(BitmapFromDib(dib, nullptr).IsNull());
    plat::draw::RasterDC dc(plat::draw::Size(20, 20));
    Bitmap red = Bitmap::Create(2, 2);
    red.Fill(RGB(255, 0, 0));
    EXPECT_TRUE(DrawBitmap(dc, 5, 6, red, plat::draw::SRCCOPY));
    EXPECT_EQ(dc.GetPixel({5, 6}), RGB(255, 0, 0)) << "drawn where asked";
    EXPECT_EQ(dc.GetPixel({0, 0}), RGB(255, 255, 255));
}

TEST(Colors, ReadDibFileHeaders) {
    Bitmap b = Bitmap::Create(3, 3);
    const PackedDib dib = b.ToDib(4);
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    // The pixels start after the 14-byte file header, the 40-byte info header and 16 table entries
    // of 4 bytes, at 118. That fits one byte, so the array below stores only the low byte of the
    // offset.
    const uint32_t size = uint32_t(14 + dib.size()), off = 14 + 40 + 64;
    const uint8_t fh[14] = {'B', 'M', uint8_t(size), uint8_t(size >> 8), 0, 0, 0, 0, 0, 0, uint8_t(off), 0, 0, 0};
    std::fwrite(fh, 1, 14, f);
    std::fwrite(dib.data(), 1, dib.size(), f);
    std::rewind(f);
    std::string err;
    // Only the header and the colour table are returned, 104 bytes, and the stream is left at the
    // first pixel byte.
    const PackedDib info = ReadDibBitmapInfo(f, &err);
    ASSERT_EQ(info.size(), 40u + 64u) << err;
    EXPECT_EQ(std::ftell(f), long(off));
    // A stream open for both reading and writing needs a reposition between the two, hence the
    // rewinds around the overwriting.
    std::rewind(f);
    std::fwrite("BMxx", 1, 4, f);
    std::fseek(f, 14, SEEK_SET);
    // Replaces the header size at offset 14 with 99, which the error text must then mention.
    const uint8_t bad[4] = {99, 0, 0, 0};
    std::fwrite(bad, 1, 4, f);
    std::rewind(f);
    EXPECT_TRUE(ReadDibBitmapInfo(f, &err).empty());
    EXPECT_NE(err.find("99"), std::string::npos) << err;
    std::fclose(f);
    EXPECT_TRUE(ReadDibBitmapInfo(nullptr, &err).empty());
}

}  // namespace
}  // namespace osext
