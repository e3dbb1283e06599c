// Image lists: pictures of one size, each with a mask (white where the
// picture is transparent), drawn normally, transparently or blended with the
// selection colour.
#pragma once

#include "platform_draw/dc.h"
#include "platform_window/types.h"

#include <vector>

namespace plat::win {

inline constexpr uint32_t ILD_NORMAL = 0x0;
inline constexpr uint32_t ILD_TRANSPARENT = 0x1;
inline constexpr uint32_t ILD_BLEND50 = 0x4;
inline constexpr uint32_t ILD_SELECTED = ILD_BLEND50;
inline constexpr uint32_t CLR_NONE = 0xFFFFFFFFu;

class ImageList {
public:
    ImageList() = default;
    ImageList(Size imageSize, bool masked = true) : size_(imageSize), masked_(masked) {}
    bool IsNull() const { return size_.cx <= 0 || size_.cy <= 0; }
    Size ImageSize() const { return size_; }
    int Count() const { return int(images_.size()); }

    // A strip of images of the list's width (and its mask, or a colour that
    // is transparent); returns the index of the first new image or -1.
    int Add(const draw::Bitmap& strip, const draw::Bitmap& mask);
    int Add(const draw::Bitmap& strip, COLORREF maskColor);
    bool Remove(int index);
    void Clear() { images_.clear(); }
    // The background drawn under ILD_NORMAL images (CLR_NONE: none).
    COLORREF SetBkColor(COLORREF c);
    bool Draw(draw::DC& dc, int index, Point at, uint32_t style) const;
    draw::Bitmap Image(int index) const;
    draw::Bitmap Mask(int index) const;

private:
    struct Entry {
        draw::Bitmap image;  // black where masked
        draw::Bitmap mask;   // monochrome, white where transparent
    };
    Size size_;
    bool masked_ = true;
    COLORREF bk_ = CLR_NONE;
    std::vector<Entry> images_;
};

}  // namespace plat::win
