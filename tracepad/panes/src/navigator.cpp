#include "tracepad/panes/navigator.h"

#include <limits>

namespace tpad {

namespace {
int32_t PixelCount(int64_t width, int64_t scale) { return int32_t(width / scale); }
// Addition that wraps as the machine does instead of being undefined.
int64_t WrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
}  // namespace

bool INavigatorSV::CanZoomOut() const {
    const int32_t n = PixelCount(width_, scale_);
    return static_cast<long double>(scale_) * n < 4611686018427387904.0L;  // 2^62
}

void INavigatorSV::ZoomToRange(const int64_t& start, const int64_t& end) {
    const int32_t n = PixelCount(width_, scale_);
    int64_t s = start, e = end;
    if (s < 0) {
        // Saturates rather than wrapping for ranges beyond the time type.
        const __int128 moved = __int128(e) - s;
        e = moved > INT64_MAX ? INT64_MAX : int64_t(moved);
        s = 0;
    }
    // A pane without pixels keeps its scale rather than dividing by zero.
    SetScale(n > 0 ? (e - s) / n : scale_);
    if (scale_ < 1)
        scale_ = 1;
    else
        SetOrigin(s);
    SetWidth(scale_ * n);
}

void INavigatorSV::ZoomIn(const int64_t& center) {
    if (!CanZoomIn()) return;
    const int32_t n = PixelCount(width_, scale_);
    if (scale_ / 2 < 1) return;
    if (GetDocumentEnd() > width_ / 2)
        SetOrigin(int64_t((__int128(origin_) + center) / 2));
    else
        SetOrigin(0);
    SetScale(scale_ / 2);
    SetWidth(scale_ * n);
}

void INavigatorSV::ZoomOut(const int64_t& center) {
    if (!CanZoomOut()) return;
    const int32_t n = PixelCount(width_, scale_);
    const int64_t oldWidth = width_;
    int64_t d = WrapAdd(WrapAdd(origin_, origin_), int64_t(0 - uint64_t(center)));
    if (d < 0) d = 0;
    SetOrigin((d / scale_) * scale_);
    SetScale(scale_ * 2);
    if (WrapAdd(origin_, 2 * oldWidth) < -4611686018427387904LL)
        SetOrigin(std::numeric_limits<int64_t>::max() - 2 * oldWidth);
    SetWidth(scale_ * n);
}

}  // namespace tpad
