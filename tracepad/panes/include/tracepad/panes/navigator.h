// The time navigator of a waveform window: the time at the panes' left edge
// (origin), the time one pixel covers (scale) and the visible span (width),
// with the conversions and zoom steps every pane, mode and dialog shares.
// All arithmetic is signed 64-bit with division toward zero; pixel results
// are the quotient cut to 32 bits, as the panes have always drawn them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tpad {

class INavigatorSV {
public:
    // documentEnd answers the latest end time of the document's signals.
    explicit INavigatorSV(std::function<int64_t()> documentEnd = {}) : documentEnd_(std::move(documentEnd)) {}

    std::unique_ptr<INavigatorSV> Clone() const { return std::make_unique<INavigatorSV>(*this); }

    int64_t GetOrigin() const { return origin_; }
    int64_t GetEnd() const { return origin_ + width_; }
    int64_t GetWidth() const { return width_; }
    int64_t GetScale() const { return scale_; }
    int64_t GetDocumentEnd() const { return documentEnd_ ? documentEnd_() : 0; }

    int64_t PixelToTime(int x) const { return origin_ + scale_ * x; }
    int64_t PixelsToTime(int n) const { return scale_ * n; }
    int TimeToPixel(const int64_t& t) const { return int(int32_t((TruncateTime(t) - origin_) / scale_)); }
    int TimeDistanceToPixels(const int64_t& t1, const int64_t& t2) const {
        return int(int32_t((TruncateTime(t1) - TruncateTime(t2)) / scale_));
    }
    bool IsTimeVisible(const int64_t& t) const { return origin_ <= t && t <= origin_ + width_; }
    bool IsBeforeOrigin(const int64_t& t) const { return t < origin_; }
    bool IsAfterEnd(const int64_t& t) const { return t > origin_ + width_; }
    int64_t TruncateTime(const int64_t& t) const { return (t / scale_) * scale_; }

    void SetOrigin(const int64_t& t) { origin_ = TruncateTime(t); }
    // Never narrower than one pixel's time.
    void SetWidth(const int64_t& w) { width_ = w < scale_ ? scale_ : w; }
    // Unchecked: callers that divide raise a zero scale to 1 first.
    void SetScale(const int64_t& s) { scale_ = s; }

    bool CanZoomIn() const { return scale_ >= 2; }
    bool CanZoomOut() const;
    void ZoomToRange(const int64_t& start, const int64_t& end);
    // Keep the time under the center pixel at that pixel.
    void ZoomIn(const int64_t& center);
    void ZoomOut(const int64_t& center);

private:
    std::function<int64_t()> documentEnd_;
    int64_t origin_ = 0;
    int64_t scale_ = 3000;
    int64_t width_ = 0;
};

using INavigator = INavigatorSV;

}  // namespace tpad
