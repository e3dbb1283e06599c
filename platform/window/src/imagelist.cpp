/*
 * Cuts bitmap strips into equal cells and paints single cells onto a device context. A cell is
 * kept as a picture plus a mask, which is white where the background shows through and black where
 * the picture stands. Both ways of adding end in the same slicing loop; the one taking a colour
 * first builds a mask strip from it. Drawing ANDs the mask and ORs the picture, so it depends on
 * the slicing loop having blacked out the transparent pixels.
 */
#include "platform_window/imagelist.h"

#include <utility>

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"

namespace plat::win {

using draw::Bitmap;

int ImageList::Add(const Bitmap& strip, const Bitmap& mask) {
    if (IsNull() || strip.IsNull() || strip.Height() < size_.cy || strip.Width() < size_.cx) return -1;
    const int first = Count();
    // Columns that don't fill a whole cell are dropped: a strip 50 wide with 16-wide cells gives
    // cells at 0, 16 and 32.
    for (int x = 0; x + size_.cx <= strip.Width(); x += size_.cx) {
        Entry e;
        e.image = Bitmap::Create(size_.cx, size_.cy);
        e.mask = Bitmap::Create(size_.cx, size_.cy, true);
        for (int yy = 0; yy < size_.cy; ++yy)
            for (int xx = 0; xx < size_.cx; ++xx) {
                const bool transparent = masked_ && !mask.IsNull() && mask.GetPixel(x + xx, yy) == RGB(255, 255, 255);
                e.mask.SetPixel(xx, yy, transparent ? RGB(255, 255, 255) : 0);
                // Black under transparent pixels makes the later OR leave the background
                // unchanged.
                e.image.SetPixel(xx, yy, transparent ? 0 : strip.GetPixel(x + xx, yy));
            }
        images_.push_back(std::move(e));
    }
    return first;
}

int ImageList::Add(const Bitmap& strip, COLORREF maskColor) {
    if (strip.IsNull()) return -1;
    Bitmap mask = Bitmap::Create(strip.Width(), strip.Height(), true);
    for (int y = 0; y < strip.Height(); ++y)
        for (int x = 0; x < strip.Width(); ++x)
            mask.SetPixel(x, y, strip.GetPixel(x, y) == (maskColor & 0xFFFFFF) ? RGB(255, 255, 255) : 0);
    return Add(strip, mask);
}

// Later images move down by one, so indices held by callers go stale.
bool ImageList::Remove(int index) {
    if (index < 0 || index >= Count()) return false;
    images_.erase(images_.begin() + index);
    return true;
}

COLORREF ImageList::SetBkColor(COLORREF c) { return std::exchange(bk_, c); }

Bitmap ImageList::Image(int index) const {
    return (index >= 0 && index < Count()) ? images_[size_t(index)].image : Bitmap();
}
Bitmap ImageList::Mask(int index) const {
    return (index >= 0 && index < Count()) ? images_[size_t(index)].mask : Bitmap();
}

bool ImageList::Draw(draw::DC& dc, int index, Point at, uint32_t style) const {
    if (index < 0 || index >= Count()) return false;
    const Entry& e = images_[size_t(index)];
    const int w = size_.cx, h = size_.cy;
    const COLORREF oldText = dc.SetTextColor(RGB(0, 0, 0));
    const COLORREF oldBk = dc.SetBkColor(RGB(255, 255, 255));
    // The fill must come before the mask, which keeps it only where the image is transparent.
    if (!(style & ILD_TRANSPARENT) && bk_ != CLR_NONE) {
        dc.FillRect(Rect(at.x, at.y, at.x + w, at.y + h), draw::Brush::Solid(bk_));
    }
    // The sprite way: the mask cuts a hole, the image fills it.
    dc.DrawBitmap(at.x, at.y, w, h, e.mask, 0, 0, w, h, draw::SRCAND);
    dc.DrawBitmap(at.x, at.y, w, h, e.image, 0, 0, w, h, draw::SRCPAINT);
    if (style & ILD_BLEND50) {
        // Every other pixel of the picture in the selection colour.
        Bitmap checker = Bitmap::Create(2, 2);
        checker.SetPixel(0, 0, GetSysColor(COLOR_HIGHLIGHT));
        checker.SetPixel(1, 1, GetSysColor(COLOR_HIGHLIGHT));
        // White leaves a pixel unchanged under AND, so just the two highlight squares tint.
        checker.SetPixel(1, 0, RGB(255, 255, 255));
        checker.SetPixel(0, 1, RGB(255, 255, 255));
        const draw::Brush old = dc.SelectBrush(draw::Brush::Pattern(checker));
        // Where the mask is black (the picture), AND the checker in.
        dc.DrawBitmap(at.x, at.y, w, h, e.mask, 0, 0, w, h, 0x00A803A9);  // DPSoa: D & (S | P)
        dc.SelectBrush(old);
    }
    dc.SetTextColor(oldText);
    dc.SetBkColor(oldBk);
    return true;
}

}  // namespace plat::win
