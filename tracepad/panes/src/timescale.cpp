// The time ruler above the panes.
#include <cmath>
#include <limits>

#include "platform_window/syscolors.h"
#include "tracepad/panes/wavepainter.h"
#include "tracepad/times.h"

namespace tpad {

namespace pd = plat::draw;
namespace pw = plat::win;

int GetTimeScaleHeight(DC& dc, const Font& font) {
    const Font old = dc.SelectFont(font);
    // Integer arithmetic: an ascent of 12 gives 84 / 4 + 6 = 27.
    const int h = dc.GetTextMetrics().tmAscent * 7 / 4 + 6;
    dc.SelectFont(old);
    return h;
}

// Finds a step from the series 1, 2, 5 times a power of ten. It starts from the time that seven
// average characters cover and grows until a step spans at least 36 pixels.
int64_t GetTimeScaleStep(DC& dc, const Font& font, const INavigator& nav) {
    const Font old = dc.SelectFont(font);
    const int average = dc.GetTextMetrics().tmAveCharWidth;
    dc.SelectFont(old);
    const int64_t a = average ? nav.PixelsToTime(7 * average) : nav.PixelsToTime(1);
    // Also keeps zero and negative values away from the logarithm.
    if (a <= 0) return 1;
    int p = int(std::floor(std::log10(double(a))));
    int d = int(std::floor(double(a) / std::pow(10.0, p)));
    int64_t step = 1;
    // 18 is the largest power of ten a time holds.
    for (int guard = 0; guard < 64 && p <= 18; ++guard) {
        int m;
        // Moves to the next member of the series. For a = 3400, p is 3 and d is 3, so 5000 is
        // tried first, then 10000, then 20000.
        if (d <= 1) {
            m = 2;
        } else if (d <= 4) {
            m = 5;
        } else {
            m = 1;
            ++p;
        }
        step = int64_t(m * std::pow(10.0, p));
        d = m;
        if (nav.TimeDistanceToPixels(step, 0) >= 36) break;
    }
    return step;
}

// Moves a time to a round value near it, but only if that doesn't shift it on screen. With scale
// 300 and fine off, d is 1000 and 12800 becomes (12800 + 300) / 1000 * 1000 = 13000, kept only if
// both fall on the same pixel.
int64_t RoundTimeToDecade(const INavigator& nav, int64_t t, bool fine) {
    const int64_t s = nav.GetScale();
    int k = int(std::floor(std::log10(double(s > 0 ? s : 1))));
    if (!fine) ++k;
    // 10 to the 19th doesn't fit in 64 signed bits.
    if (k > 18) return t;
    int64_t d = 1;
    for (int i = 0; i < k; ++i) d *= 10;
    // Tested by subtraction, since t + s itself could overflow.
    if (t > std::numeric_limits<int64_t>::max() - s) return t;
    const int64_t r = ((t + s) / d) * d;
    return nav.TimeToPixel(r) == nav.TimeToPixel(t) ? r : t;
}

// Paints the border and the grey margins, then shrinks r to the inner area. A frame of 0, 0, 200,
// 30 comes back as 1, 1, 198, 28. Later edges overwrite the corners of earlier ones, so the order
// of the fills shows.
void DrawRulerFrame(DC& dc, Rect& r) {
    const int c = pw::GetSystemMetrics(pw::SM_CXVSCROLL);
    UkitFastRectangle2(dc, r.left, r.top, r.right, r.top + 1, pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT));
    UkitFastRectangle2(dc, r.left, r.top, r.left + 1, r.bottom, pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT));
    UkitFastRectangle2(dc, r.left, r.bottom - 1, r.right, r.bottom, pw::GetSysColor(pw::COLOR_WINDOWTEXT));
    UkitFastRectangle2(dc, r.right - 1, r.top, r.right, r.bottom, pw::GetSysColor(pw::COLOR_WINDOWTEXT));
    UkitFastRectangle2(dc, r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1, pw::GetSysColor(pw::COLOR_BTNSHADOW));
    UkitFastRectangle2(dc, r.right - 2, r.top + 1, r.right - 1, r.bottom - 1, pw::GetSysColor(pw::COLOR_BTNSHADOW));
    const Rect in(r.left + 1, r.top + 1, r.right - 2, r.bottom - 2);
    const COLORREF face = pw::GetSysColor(pw::COLOR_BTNFACE);
    UkitFastRectangle2(dc, in.left, in.top, in.right, in.top + 3, face);
    UkitFastRectangle2(dc, in.left, in.bottom - 3, in.right, in.bottom, face);
    UkitFastRectangle2(dc, in.left, in.top, in.left + 4, in.bottom, face);
    // The right margin is wider by c, which leaves room for the unit name.
    UkitFastRectangle2(dc, in.right - c - 4, in.top, in.right, in.bottom, face);
    r = in;
}

void DrawTimeScale(DC& dc, Rect r, COLORREF textColor, const Font& font, int64_t step, const INavigator& nav) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (step <= 0) step = 1;
    // Starting on a multiple of the step ties the marks to round times rather than to the window
    // edge.
    const int64_t first = (nav.PixelToTime(r.left) / step) * step;
    int64_t last = nav.PixelToTime(r.right);
    if (last < -4611686018427387904LL) last = kMax;  // the end overflowed
    const int unitEnd = ChooseTimeUnit(last);
    const int unitRange = ChooseTimeUnit(last - first);
    // Labels are full unless the visible range is at least two units finer than its end time. With
    // unitEnd 3 and unitRange 1, full is false and the precision is 3 * 2 = 6; with unitRange 2 it
    // stays 3.
    const bool full = !(unitRange < unitEnd - 1);
    const int precision = full ? 3 : 3 * (unitEnd - unitRange);

    const Font old = dc.SelectFont(font);
    dc.SetBkMode(pd::TRANSPARENT);
    dc.SetTextColor(textColor);
    // Must precede the rectangles below, which are measured from the shrunken r. r is a copy, so
    // the caller's rectangle is untouched.
    DrawRulerFrame(dc, r);
    const int c = pw::GetSystemMetrics(pw::SM_CXVSCROLL);
    Rect unitBox(r.right - c, r.top - 2, r.right - 4, r.bottom - 2);
    dc.DrawText(UnitName(unitEnd), &unitBox, pd::DT_CENTER | pd::DT_VCENTER | pd::DT_SINGLELINE);
    const Rect A(r.left + 4, r.top + 3, r.right - c - 4, r.bottom - 3);
    UkitFastRectangle2(dc, A.left, A.top, A.right, A.bottom, pw::GetSysColor(pw::COLOR_WINDOW));
    const int midY = A.top + (A.bottom - A.top) / 2;
    // Leaves headroom so that adding a fraction of a step inside the loop stays in range.
    if (last > kMax - step) last = kMax - step;
    if (first < last) {
        bool drawn = false;
        int lastWidth = 0;
        int64_t t = first;
        // Advances by half steps: even turns draw a label, odd ones a tick. With step 1000, labels
        // fall on 0 and 1000, the tick on 500 and the small marks on 250 and 750, before rounding.
        for (int64_t i = 0; t < last; ++i) {
            if (i % 2 == 0) {
                t = RoundTimeToDecade(nav, t, false);
                std::string label = FormatTime(t, false, unitEnd, precision);
                // After the first label drawn in full, only the last three characters change
                // usefully, so "12.345678" becomes "...678".
                if (!full && drawn && label.size() > 3) label = "..." + label.substr(label.size() - 3);
                const int width = dc.GetTextExtent(label).cx;
                lastWidth = width;
                const int x = nav.TimeToPixel(t);
                const int lx = x - width / 2;
                if (A.left < lx && lx + width < A.right) {
                    dc.TextOut(lx, A.top, label);
                    UkitFastRectangle(dc, x, A.bottom - 2, 1, 1, textColor);
                    // Quarter marks are dropped when they come within 5 pixels of the label.
                    const int xa = nav.TimeToPixel(t - step / 4), xb = nav.TimeToPixel(t + step / 4);
                    if (A.left <= xa && xa <= A.right && xa < lx - 5) UkitFastRectangle(dc, xa, midY, 1, 2, textColor);
                    if (A.left <= xb && xb <= A.right && xb > lx + width + 5)
                        UkitFastRectangle(dc, xb, midY, 1, 2, textColor);
                    drawn = true;
                }
            } else {
                const int x = nav.TimeToPixel(t);
                if (A.left < x && x + lastWidth < A.right) UkitFastRectangle(dc, x, midY - 1, 1, 4, textColor);
            }
            if (t > kMax - step / 2) break;
            // With a step of 1 the half step is 0, so at least 1 is added or the loop would not
            // end.
            t += step / 2 > 0 ? step / 2 : 1;
        }
    }
    dc.SelectFont(old);
}

}  // namespace tpad
