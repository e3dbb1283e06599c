/*
 * Keeps bitmaps in cairo RGB24 image surfaces and converts them to and from packed DIBs and PNG;
 * the stock brushes, pens and fonts are made here too. Create is where the surfaces of bitmaps are
 * made, so the size limits hold for the readers and for Clone as well. Pixels take 32 bits in
 * memory whatever bitsPixel says. Code that touches them directly first flushes the surface and
 * marks it dirty after writing, as cairo demands. A failure gives an empty Bitmap or an empty
 * result.
 */
#include "platform_draw/bitmap.h"

#include "pixels.h"
#include "platform_draw/cairo.h"
#include "platform/files.h"

#include <fmt/format.h>

#include <cstring>

namespace plat::draw {

// COLORREF has red in its low byte, so the parts are taken out one by one: 0x000000FF gives
// #FF0000. The high byte is ignored.
std::string ColorText(COLORREF c) {
    return fmt::format("#{:02X}{:02X}{:02X}", GetRValue(c), GetGValue(c), GetBValue(c));
}

BitmapData::~BitmapData() {
    if (surface) cairo_surface_destroy(surface);
}

namespace {

void SetError(std::string* error, std::string text) {
    // Callers that do not want the text pass null.
    if (error) *error = std::move(text);
}

// Put together byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The top byte is widened first, because shifting an int of 128 or more by 24 would run into the
// sign bit.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)); }
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    // Low byte first, the order in which Get32 reads.
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

}  // namespace

Bitmap Bitmap::Create(int32_t width, int32_t height, bool monochrome) {
    Bitmap b;
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return b;
    auto data = std::make_shared<BitmapData>();
    data->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // On this return data goes out of scope, and its destructor gives the failed surface back to
    // cairo.
    if (cairo_surface_status(data->surface) != CAIRO_STATUS_SUCCESS) return b;
    data->monochrome = monochrome;
    // A record of the nominal depth; the surface has the same format in both cases.
    data->bitsPixel = monochrome ? 1 : 32;
    cairo_surface_flush(data->surface);
    for (int y = 0; y < height; ++y) std::memset(Row(data->surface, y), 0, size_t(width) * 4);
    cairo_surface_mark_dirty(data->surface);
    b.data_ = std::move(data);
    return b;
}

int32_t Bitmap::Width() const { return data_ ? cairo_image_surface_get_width(data_->surface) : 0; }
int32_t Bitmap::Height() const { return data_ ? cairo_image_surface_get_height(data_->surface) : 0; }
bool Bitmap::IsMonochrome() const { return data_ && data_->monochrome; }
int Bitmap::BitsPixel() const { return data_ ? data_->bitsPixel : 0; }

COLORREF Bitmap::GetPixel(int32_t x, int32_t y) const {
    // Outside the bitmap, or without one, the answer is CLR_INVALID, which is no RGB colour.
    if (!data_ || x < 0 || y < 0 || x >= Width() || y >= Height()) return CLR_INVALID;
    cairo_surface_flush(data_->surface);
    // Cairo leaves the upper 8 bits of an RGB24 pixel undefined, so they are masked off.
    return FromPixel(Row(data_->surface, y)[x] & 0xFFFFFF);
}

void Bitmap::SetPixel(int32_t x, int32_t y, COLORREF color) {
    if (!data_ || x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    cairo_surface_flush(data_->surface);
    uint32_t p = ToPixel(color);
    // Fill makes the same reduction, so both ways of writing keep a monochrome bitmap monochrome.
    if (data_->monochrome) p = MonoPixel(p);
    Row(data_->surface, y)[x] = p;
    cairo_surface_mark_dirty(data_->surface);
}

void Bitmap::Fill(COLORREF color) {
    if (!data_) return;
    cairo_surface_flush(data_->surface);
    uint32_t p = ToPixel(color);
    if (data_->monochrome) p = MonoPixel(p);
    for (int y = 0; y < Height(); ++y) {
        uint32_t* r = Row(data_->surface, y);
        for (int x = 0; x < Width(); ++x) r[x] = p;
    }
    cairo_surface_mark_dirty(data_->surface);
}

Bitmap Bitmap::Clone() const {
    if (!data_) return {};
    Bitmap b = Create(Width(), Height(), IsMonochrome());
    if (!b) return b;
    // Create sets 1 or 32, but a bitmap read from a DIB may carry 4, 8 or 24, so the source's
    // value is put in afterwards.
    b.data_->bitsPixel = data_->bitsPixel;
    cairo_surface_flush(data_->surface);
    cairo_surface_flush(b.data_->surface);
    for (int y = 0; y < Height(); ++y)
        std::memcpy(Row(b.data_->surface, y), Row(data_->surface, y), size_t(Width()) * 4);
    cairo_surface_mark_dirty(b.data_->surface);
    return b;
}

// ToDib uses this table for 4 and 8 bits when it gets no palette. A colour's position here is the
// index written for its pixels.
const std::vector<COLORREF>& StandardPalette16() {
    static const std::vector<COLORREF> p = {
        RGB(0, 0, 0),     RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128), RGB(128, 0, 128),
        RGB(0, 128, 128), RGB(192, 192, 192), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0), RGB(255, 255, 0),
        RGB(0, 0, 255),   RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255),
    };
    return p;
}

// Reads a header, an optional colour table and the pixel rows from one block. Sizes are checked
// before anything is allocated or a row is read, and the order of the checks matters, since later
// sums rely on earlier limits.
Bitmap Bitmap::FromDib(const uint8_t* data, size_t size, std::string* error) {
    if (!data || size < 12) {
        SetError(error, "bitmap data too short for a header");
        return {};
    }
    const uint32_t headerSize = Get32(data);
    int32_t width, height;
    int bitCount;
    uint32_t compression = 0, clrUsed = 0;
    bool core = false;
    // The old core header has 16-bit sizes and no fields for compression or colour count, so both
    // stay 0.
    if (headerSize == 12) {
        core = true;
        width = Get16(data + 4);
        height = int16_t(Get16(data + 6));
        bitCount = Get16(data + 10);
    } else if (headerSize >= 40 && headerSize <= size) {
        // The header is known to have at least 40 bytes within the data, so these fixed offsets
        // can be read. A longer header is accepted and its extra fields are skipped.
        width = int32_t(Get32(data + 4));
        height = int32_t(Get32(data + 8));
        bitCount = Get16(data + 14);
        compression = Get32(data + 16);
        clrUsed = Get32(data + 32);
    } else {
        SetError(error, fmt::format("bitmap header size {} is not 12 or 40 or more", headerSize));
        return {};
    }
    if (compression != 0) {
        SetError(error, fmt::format("compressed bitmaps ({}) are not read", compression));
        return {};
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
        SetError(error, fmt::format("bitmap has {} bits per pixel", bitCount));
        return {};
    }
    const bool bottomUp = height > 0;
    // Widened before the sign is changed, as the lowest 32-bit value has no positive counterpart.
    const int64_t absHeight = height < 0 ? -int64_t(height) : height;
    if (width < 1 || absHeight < 1 || width > 32767 || absHeight > 32767) {
        SetError(error, fmt::format("bitmap size {} x {} is out of range", width, height));
        return {};
    }
    uint32_t colors = 0;
    // A count of 0 means a full table: 2, 16 or 256 entries for 1, 4 or 8 bits. Deeper bitmaps
    // look up no colours.
    if (bitCount <= 8) colors = (!core && clrUsed) ? clrUsed : (1u << bitCount);
    if (colors > 256) {
        SetError(error, fmt::format("bitmap colour table of {} entries", colors));
        return {};
    }
    // Core tables hold three bytes per colour, the later ones four.
    const size_t entry = core ? 3 : 4;
    const size_t tableOffset = headerSize;
    const size_t bitsOffset = tableOffset + colors * entry;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    const size_t stride = ((size_t(bitCount) * width + 31) / 32) * 4;
    // The offset is compared first, so that size - bitsOffset cannot wrap below zero.
    if (bitsOffset > size || stride * absHeight > size - bitsOffset) {
        SetError(error, fmt::format("bitmap data of {} bytes is shorter than its {} x {} pixels need", size, width,
                                    absHeight));
        return {};
    }
    std::vector<uint32_t> table(colors);
    for (uint32_t i = 0; i < colors; ++i) {
        const uint8_t* e = data + tableOffset + i * entry;
        table[i] = (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];  // B, G, R order
    }
    // Even a 1-bit DIB becomes a colour bitmap, since its table may name two colours other than
    // black and white. The depth is kept in bitsPixel.
    Bitmap b = Create(width, int32_t(absHeight), false);
    if (!b) {
        SetError(error, "out of memory for the bitmap");
        return {};
    }
    b.data_->bitsPixel = bitCount;
    cairo_surface_flush(b.data_->surface);
    for (int64_t row = 0; row < absHeight; ++row) {
        const uint8_t* src = data + bitsOffset + stride * row;
        // With a positive height the last picture line is stored first: of 3 rows, stored row 0
        // goes to y 2.
        const int y = int(bottomUp ? absHeight - 1 - row : row);
        uint32_t* dst = Row(b.data_->surface, y);
        for (int x = 0; x < width; ++x) {
            uint32_t p = 0;
            switch (bitCount) {
            case 1: {
                // The leftmost pixel is the highest bit: x 10 is in byte 1, shifted down by 7 - 2
                // = 5.
                const size_t i = (src[x >> 3] >> (7 - (x & 7))) & 1;
                p = i < colors ? table[i] : 0;
                break;
            }
            case 4: {
                // The even pixel is in the upper half of the byte: x 3 is the lower half of byte
                // 1.
                const size_t i = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
                p = i < colors ? table[i] : 0;  // an index past the table reads as black
                break;
            }
            case 8: p = src[x] < colors ? table[src[x]] : 0; break;
            case 24: p = (uint32_t(src[x * 3 + 2]) << 16) | (uint32_t(src[x * 3 + 1]) << 8) | src[x * 3]; break;
            case 32: p = (uint32_t(src[x * 4 + 2]) << 16) | (uint32_t(src[x * 4 + 1]) << 8) | src[x * 4]; break;
            }
            dst[x] = p;
        }
    }
    cairo_surface_mark_dirty(b.data_->surface);
    return b;
}

// Writes a 40-byte header, the colour table for up to 8 bits, and the rows from the bottom up. An
// empty bitmap or an unknown depth gives an empty vector. The palette matters for 4 and 8 bits; 1
// bit is written in black and white.
std::vector<uint8_t> Bitmap::ToDib(int bitCount, const std::vector<COLORREF>* palette) const {
    std::vector<uint8_t> out;
    if (!data_ || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)) return out;
    std::vector<COLORREF> table;
    if (bitCount == 1)
        table = {RGB(0, 0, 0), RGB(255, 255, 255)};
    else if (bitCount <= 8)
        table = palette ? *palette : StandardPalette16();
    // A longer palette is cut, so that each index fits into its bits: at most 16 entries for 4
    // bits.
    if (bitCount <= 8 && table.size() > (1u << bitCount)) table.resize(1u << bitCount);
    const int32_t w = Width(), h = Height();
    const size_t stride = ((size_t(bitCount) * w + 31) / 32) * 4;
    Put32(out, 40);
    Put32(out, uint32_t(w));
    // The positive height tells readers that the rows run from the bottom up, which the row loop
    // below keeps to.
    Put32(out, uint32_t(h));
    Put16(out, 1);
    Put16(out, uint16_t(bitCount));
    Put32(out, 0);
    Put32(out, uint32_t(stride * h));
    Put32(out, 3780);
    Put32(out, 3780);
    // Readers find the pixel rows by this count, so it must match the entries written below.
    Put32(out, uint32_t(table.size()));
    Put32(out, 0);
    for (COLORREF c : table) {
        out.push_back(GetBValue(c));
        out.push_back(GetGValue(c));
        out.push_back(GetRValue(c));
        out.push_back(0);
    }
    // Picks the entry with the smallest squared distance over red, green and blue; on a tie the
    // earlier one wins. With the standard palette, RGB(100, 0, 0) is 10000 from black and 28 * 28
    // = 784 from RGB(128, 0, 0), so index 1 is taken.
    auto nearest = [&](uint32_t p) {
        const COLORREF c = FromPixel(p);
        int best = 0;
        // Negative means that nothing has been compared yet, so entry 0 is taken at first.
        long bestD = -1;
        for (size_t i = 0; i < table.size(); ++i) {
            const long dr = long(GetRValue(c)) - GetRValue(table[i]);
            const long dg = long(GetGValue(c)) - GetGValue(table[i]);
            const long db = long(GetBValue(c)) - GetBValue(table[i]);
            const long d = dr * dr + dg * dg + db * db;
            if (bestD < 0 || d < bestD) bestD = d, best = int(i);
        }
        return best;
    };
    cairo_surface_flush(data_->surface);
    for (int32_t row = 0; row < h; ++row) {
        // Starts at zero because the 1-bit and 4-bit cases only set bits, and because the padding
        // and the fourth byte of 32-bit pixels are left as they are.
        std::vector<uint8_t> line(stride, 0);
        const uint32_t* src = Row(data_->surface, h - 1 - row);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = src[x] & 0xFFFFFF;
            switch (bitCount) {
            case 1:
                // Index 1 is white, so a set bit means nearer to white: x 10 sets 0x20 in byte 1.
                if (nearest(p)) line[x >> 3] |= uint8_t(0x80 >> (x & 7));
                break;
            case 4: line[x >> 1] |= uint8_t(nearest(p) << ((x & 1) ? 0 : 4)); break;
            case 8: line[x] = uint8_t(nearest(p)); break;
            case 24:
                // The pixel has blue in its low byte, so this gives the order B, G, R that FromDib
                // reads.
                line[x * 3] = uint8_t(p);
                line[x * 3 + 1] = uint8_t(p >> 8);
                line[x * 3 + 2] = uint8_t(p >> 16);
                break;
            case 32:
                line[x * 4] = uint8_t(p);
                line[x * 4 + 1] = uint8_t(p >> 8);
                line[x * 4 + 2] = uint8_t(p >> 16);
                break;
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

namespace {
// Called by cairo with one piece after another; the closure is the string that collects them.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}
struct PngReader {
    // Not owned: the string must outlive the reading.
    const std::string* data;
    size_t pos;
};
cairo_status_t ReadPngChunk(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // Cairo wants exactly length bytes, so a shorter rest is an error. As pos never passes the
    // size, the subtraction cannot wrap.
    if (r->data->size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->data->data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::string Bitmap::EncodePng() const {
    std::string png;
    if (!data_) return png;
    cairo_surface_flush(data_->surface);
    // A failure may leave half a picture behind; clearing it makes an empty string the sign of
    // failure that WritePng tests.
    if (cairo_surface_write_to_png_stream(data_->surface, AppendPng, &png) != CAIRO_STATUS_SUCCESS) png.clear();
    return png;
}

bool Bitmap::WritePng(const std::filesystem::path& file, std::string* error) const {
    if (!data_) {
        SetError(error, fmt::format("{}: no bitmap to write", file.string()));
        return false;
    }
    // Encoded in memory first, so a failed encoding does not reach the file.
    const std::string png = EncodePng();
    if (png.empty()) {
        SetError(error, fmt::format("{}: the PNG could not be encoded", file.string()));
        return false;
    }
    return WriteFileAtomic(file, png, error);
}

Bitmap Bitmap::DecodePng(const std::string& png, std::string* error) {
    PngReader reader{&png, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPngChunk, &reader);
    // Cairo returns a surface object even on failure, so it has to be destroyed on this path too,
    // after its status text has been used.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        SetError(error, fmt::format("not a readable PNG ({})", cairo_status_to_string(cairo_surface_status(s))));
        cairo_surface_destroy(s);
        return {};
    }
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    Bitmap b = Create(w, h);
    // A picture larger than Create allows leaves b empty; the decoded surface is still released
    // below.
    if (b) {
        // Paint over white so that transparent pixels read as white.
        cairo_t* cr = cairo_create(b.data_->surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(b.data_->surface);
    }
    cairo_surface_destroy(s);
    return b;
}

Bitmap Bitmap::ReadPng(const std::filesystem::path& file, std::string* error) {
    // A local text, so that a decoding error can be given the file name, and so that the caller
    // may pass null.
    std::string err;
    auto data = ReadWholeFile(file, &err);
    if (!data) {
        SetError(error, err);
        return {};
    }
    Bitmap b = DecodePng(*data, &err);
    if (!b) SetError(error, fmt::format("{}: {}", file.string(), err));
    return b;
}

// ---- Stock objects ----

Brush StockBrush(int which) {
    switch (which) {
    case WHITE_BRUSH: return Brush::Solid(RGB(255, 255, 255));
    case LTGRAY_BRUSH: return Brush::Solid(RGB(192, 192, 192));
    case GRAY_BRUSH: return Brush::Solid(RGB(128, 128, 128));
    case DKGRAY_BRUSH: return Brush::Solid(RGB(64, 64, 64));
    case BLACK_BRUSH: return Brush::Solid(RGB(0, 0, 0));
    // Any other number gives a brush that paints nothing.
    default: return Brush::Null();
    }
}

Pen StockPen(int which) {
    switch (which) {
    case WHITE_PEN: return Pen{PS_SOLID, 0, RGB(255, 255, 255)};
    case NULL_PEN: return Pen{PS_NULL, 0, 0};
    // Any other number gives the solid black pen; width 0 means one pixel in every mapping.
    default: return Pen{PS_SOLID, 0, 0};
    }
}

Font StockFont(int which) {
    Font f;
    if (which == SYSTEM_FONT) {
        // The system font of the original desktop: bold sans serif of 16
        // pixels' cell height.
        f.height = 16;
        f.weight = FW_BOLD;
        f.faceName = "System";
    } else {
        // Negative, so this is the character height, while the 16 above is the cell height. Every
        // number but SYSTEM_FONT ends here.
        f.height = -11;
        f.faceName = "MS Shell Dlg";
    }
    return f;
}

}  // namespace plat::draw
