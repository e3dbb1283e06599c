/*
 * Does the library's integer geometry and fills in its default font. Results worked out in double
 * come back to int through Trunc, so fractions are cut rather than rounded. UkitAtAngle turns an
 * angle into a far point and leaves the rest to PointOnEllipse, while Bezier keeps to 32-bit
 * integers throughout.
 */
#include <ukit40/geometry.h>

#include <cmath>
#include <cstring>

namespace ukit {

// The comparisons are strict, so rectangles that only share an edge do not intersect: 0..10 and
// 10..20 give 0.
int KRect::Intersect(const KRect& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
}

int KRect::ContainedIn(const KRect& o) const {
    return left >= o.left && top >= o.top && right <= o.right && bottom <= o.bottom;
}

void KRect::Offset(const CSize& s) {
    left += s.cx;
    right += s.cx;
    top += s.cy;
    bottom += s.cy;
}

// Left and top belong to the rectangle, right and bottom do not, so a point lies in just one of
// two adjoining rectangles.
int KRect::PtInRect(const CPoint& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }

KRect Union(const KRect& a, const KRect& b) {
    return KRect(a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                 a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom);
}

namespace {
// Truncation towards zero, kept inside the 32-bit range.
int32_t Trunc(double v) {
    // NaN is the one value unequal to itself. It and the limits must go before the cast, which is
    // undefined for values an int32_t cannot hold.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
}  // namespace

int Distance(const CPoint& a, const CPoint& b) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return Trunc(std::sqrt(dx * dx + dy * dy));
}

// Answers millionths of a radian: from (0,0) to (0,5) is 1570796.
int UkitAngle(const CPoint& from, const CPoint& to) {
    return Trunc(std::atan2(double(to.y) - from.y, double(to.x) - from.x) * 1000000.0);
}

CPoint PointOnEllipse(const CPoint& c, int a, int b, const CPoint& t) {
    // A vertical line has no slope to divide by. When t is the centre itself, the lower point c.y
    // + b is taken.
    if (t.x == c.x) return CPoint(c.x, t.y < c.y ? c.y - b : c.y + b);
    const double h = (double(t.y) - c.y) / (double(t.x) - c.x);
    const double da = a, db = b;
    // Puts y = h * x into the ellipse equation and solves for x. The root is positive, so the next
    // line picks the side t is on. With a 10, b 5 and h 0 it is 50 / 5 = 10.
    double dx = da * db / std::sqrt(db * db + da * da * h * h);
    if (t.x < c.x) dx = -dx;
    const int32_t ix = Trunc(dx);
    return CPoint(c.x + ix, c.y + Trunc(h * ix));
}

CPoint UkitAtAngle(const CPoint& c, int angle, int a, int b) {
    const double r = angle * 1e-6;
    const CPoint towards(c.x + Trunc(std::cos(r) * 1000000.0), c.y + Trunc(std::sin(r) * 1000000.0));
    return PointOnEllipse(c, a, b, towards);
}

void Perpendicular(const CPoint& p, const CPoint& q, CPoint& first, CPoint& second) {
    if (p.x == q.x) {
        first = CPoint(p.x - 1000, p.y);
        second = CPoint(p.x + 1000, p.y);
        return;
    }
    if (p.y == q.y) {
        first = CPoint(p.x, p.y - 1000);
        second = CPoint(p.x, p.y + 1000);
        return;
    }
    // The slopes of perpendicular lines multiply to -1, and the two cases above keep both
    // divisions off zero. For p (0,0) and q (10,5) m is -2, giving (-1000,2000) and (1000,-2000).
    const double m = -(double(q.x) - p.x) / (double(q.y) - p.y);
    const int32_t c = Trunc(p.y - m * p.x);
    const int32_t x1 = p.x - 1000, x2 = p.x + 1000;
    first = CPoint(x1, Trunc(c + m * x1));
    second = CPoint(x2, Trunc(c + m * x2));
}

CPoint Bezier(int position, const CPoint pt[4]) {
    // 32-bit integer arithmetic with truncating divisions, as drawing code
    // expects (wrapping kept defined by computing in unsigned).
    auto mul = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    };
    // The position counts thousandths but is used in whole percent, so 500 to 509 give the same
    // point.
    const int32_t a = position / 10;
    const int32_t f = 100 - a;
    const int32_t x =
        mul(mul(mul(pt[0].x, f) / 100, f) / 100, f) / 100 + mul(mul(mul(mul(pt[1].x, f), 3) / 100, f) / 100, a) / 100 +
        mul(mul(mul(mul(pt[2].x, f), 3) / 100, a) / 100, a) / 100 + mul(mul(mul(pt[3].x, a) / 100, a) / 100, a) / 100;
    const int32_t y =
        mul(mul(mul(pt[0].y, f) / 100, f) / 100, f) / 100 + mul(mul(mul(mul(pt[1].y / 100, f), f), 3) / 100, a) / 100 +
        mul(mul(mul(mul(pt[2].y / 100, a), f), 3) / 100, a) / 100 + mul(mul(mul(pt[3].y / 100, a), a) / 100, a) / 100;
    return CPoint(x, y);
}

void PrepareDefaultFont(LOGFONTA& font) {
    font = LOGFONTA{};
    font.lfHeight = 3527;
    font.lfWidth = 1480;
    font.lfWeight = 400;
    font.lfCharSet = 0;
    font.lfOutPrecision = 3;
    font.lfClipPrecision = 2;
    font.lfQuality = 2;
    font.lfPitchAndFamily = 18;
    std::strcpy(font.lfFaceName, "Arial");
}

}  // namespace ukit
