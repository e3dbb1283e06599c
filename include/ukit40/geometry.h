// Integer geometry for drawing code: rectangles, points on ellipses,
// perpendiculars, an integer cubic Bezier, distances and angles (angles in
// millionths of a radian; conversions from floating values truncate).
#pragma once

#include <cstdint>
#include <string>

namespace ukit {

struct CPoint {
    int32_t x = 0;
    int32_t y = 0;
    constexpr CPoint() = default;
    constexpr CPoint(int32_t x_, int32_t y_) : x(x_), y(y_) {}
    friend constexpr bool operator==(const CPoint&, const CPoint&) = default;
};

struct CSize {
    int32_t cx = 0;
    int32_t cy = 0;
    constexpr CSize() = default;
    constexpr CSize(int32_t cx_, int32_t cy_) : cx(cx_), cy(cy_) {}
    friend constexpr bool operator==(const CSize&, const CSize&) = default;
};

struct KRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    constexpr KRect() = default;
    constexpr KRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    friend constexpr bool operator==(const KRect&, const KRect&) = default;

    // 1 when the two overlap (touching edges do not).
    int Intersect(const KRect& other) const;
    // 1 when this lies within the other, edges included.
    int ContainedIn(const KRect& other) const;
    void Offset(const CSize& size);
    // 1 when left <= x < right and top <= y < bottom.
    int PtInRect(const CPoint& p) const;
};

KRect Union(const KRect& a, const KRect& b);
int Distance(const CPoint& a, const CPoint& b);
int UkitAngle(const CPoint& from, const CPoint& to);
CPoint PointOnEllipse(const CPoint& centre, int a, int b, const CPoint& towards);
CPoint UkitAtAngle(const CPoint& centre, int angle, int a, int b);
void Perpendicular(const CPoint& p, const CPoint& q, CPoint& first, CPoint& second);
// `position` in thousandths of the curve.
CPoint Bezier(int position, const CPoint points[4]);

// A logical font description.
struct LOGFONTA {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
// The default drawing font (Arial, 3527 by 1480 units).
void PrepareDefaultFont(LOGFONTA& font);

}  // namespace ukit
