// The time navigator's rules, case by case.
#include <gtest/gtest.h>

#include <limits>

#include "tracepad/panes/navigator.h"

using tpad::INavigatorSV;

namespace {

// Builds a navigator showing the given number of pixels. The scale is set before the origin
// because SetOrigin rounds to a multiple of the current scale. The callback captures documentEnd
// by value, as it outlives this call inside the returned navigator.
INavigatorSV Nav(int64_t origin, int64_t scale, int pixels, int64_t documentEnd = 1000000000) {
    INavigatorSV n([documentEnd] { return documentEnd; });
    n.SetScale(scale);
    n.SetOrigin(origin);
    n.SetWidth(scale * pixels);
    return n;
}

// TruncateTime rounds toward zero, so at scale 3000 the time -5999 becomes -3000 rather than
// -6000. Pixels count from the origin and go negative to its left: (3000 - 9000) / 3000 = -2.
TEST(Navigator, Conversions) {
    struct Case {
        int64_t origin, scale, time;
        int64_t truncated;
        int pixel;
    } cases[] = {
        {0, 3000, 5999, 3000, 1},    {0, 3000, 6000, 6000, 2},    {9000, 3000, 3000, 3000, -2},
        {0, 1, 12345, 12345, 12345}, {0, 3000, -5999, -3000, -1},
    };
    for (const Case& c : cases) {
        INavigatorSV n = Nav(c.origin, c.scale, 100);
        EXPECT_EQ(n.TruncateTime(c.time), c.truncated) << c.time;
        EXPECT_EQ(n.TimeToPixel(c.time), c.pixel) << c.time;
    }
    INavigatorSV n = Nav(1000, 10, 100);
    EXPECT_EQ(n.PixelToTime(5), 1050);
    EXPECT_EQ(n.PixelsToTime(5), 50);
    // The 55 ps distance is 5.5 pixels; the fraction is dropped.
    EXPECT_EQ(n.TimeDistanceToPixels(1055, 1000), 5);
    // The end is 1000 + 10 * 100 = 2000 and still counts as visible; 2001 is the first time after
    // it.
    EXPECT_TRUE(n.IsTimeVisible(2000));
    EXPECT_FALSE(n.IsTimeVisible(2001));
    EXPECT_TRUE(n.IsBeforeOrigin(999));
    EXPECT_TRUE(n.IsAfterEnd(2001));
    EXPECT_EQ(n.GetEnd(), 2000);
}

TEST(Navigator, SetWidthKeepsAtLeastOnePixel) {
    INavigatorSV n = Nav(0, 500, 10);
    // 100 is less than one pixel at scale 500, so the width is raised to 500.
    n.SetWidth(100);
    EXPECT_EQ(n.GetWidth(), 500);
    n.SetOrigin(1234);
    EXPECT_EQ(n.GetOrigin(), 1000);
}

TEST(Navigator, ZoomToRange) {
    struct Case {
        int64_t start, end, scale, origin;
    } cases[] = {
        {-100, 900, 10, 0},    // a negative start moves the range to 0
        {200, 1200, 10, 200},  // 1000 ps over 100 pixels
        {500, 550, 1, 7000},   // shorter than the pixels: scale 1, origin kept
    };
    for (const Case& c : cases) {
        INavigatorSV n = Nav(7000, 70, 100);
        n.ZoomToRange(c.start, c.end);
        EXPECT_EQ(n.GetScale(), c.scale) << c.start;
        EXPECT_EQ(n.GetOrigin(), c.origin) << c.start;
        EXPECT_EQ(n.GetWidth(), c.scale * 100) << c.start;
    }
}

// Zooming in halves the distance from the origin to the center, which keeps the center at the same
// pixel when the scale halves exactly: 60000 - 50000 / 2 = 35000.
TEST(Navigator, ZoomInHalvesTheScale) {
    struct Case {
        int64_t scale, origin, center;
        int64_t newScale, newOrigin;
    } cases[] = {
        {1, 0, 50, 1, 0},    // cannot zoom in below 1
        {3, 0, 150, 1, 75},  // 3 / 2 = 1
        {1000, 10000, 60000, 500, 35000},
    };
    for (const Case& c : cases) {
        INavigatorSV n = Nav(c.origin, c.scale, 100);
        n.ZoomIn(c.center);
        EXPECT_EQ(n.GetScale(), c.newScale) << c.scale;
        EXPECT_EQ(n.GetOrigin(), c.newOrigin) << c.scale;
        EXPECT_EQ(n.GetWidth(), c.newScale * 100) << c.scale;
    }
    // A document that ends within half the visible width goes back to 0.
    INavigatorSV n = Nav(4000, 100, 100, 3000);
    // Halving the distance to 6000 alone would put the origin at 5000, past the document's end at
    // 3000.
    n.ZoomIn(6000);
    EXPECT_EQ(n.GetOrigin(), 0);
    EXPECT_EQ(n.GetScale(), 50);
}

TEST(Navigator, ZoomInThenOutReturns) {
    INavigatorSV n = Nav(20000, 200, 100);
    // The origin goes to 25000 and back to 20000; on a pixel boundary no rounding loses time on
    // the way.
    const int64_t center = 30000;  // on a pixel boundary
    n.ZoomIn(center);
    n.ZoomOut(center);
    EXPECT_EQ(n.GetScale(), 200);
    EXPECT_EQ(n.GetOrigin(), 20000);
    EXPECT_EQ(n.GetWidth(), 20000);
}

TEST(Navigator, ZoomOutLimits) {
    // Near the end of the range the origin is pulled back so that origin
    // plus width does not wrap.
    const int64_t max = std::numeric_limits<int64_t>::max();
    INavigatorSV n = Nav(0, int64_t(1) << 55, 100);
    n.SetOrigin(int64_t(1) << 62);
    // Read before zooming, since ZoomOut doubles the width. Keeping the origin at 2^62 would then
    // need 2^62 + 200 * 2^55, which exceeds int64_t.
    const int64_t oldWidth = n.GetWidth();
    n.ZoomOut(int64_t(1) << 62);
    EXPECT_EQ(n.GetScale(), int64_t(1) << 56);
    EXPECT_EQ(n.GetOrigin(), n.TruncateTime(max - 2 * oldWidth));
    EXPECT_GT(n.GetEnd(), n.GetOrigin());

    INavigatorSV big = Nav(0, int64_t(1) << 56, 64);
    EXPECT_FALSE(big.CanZoomOut());  // 2^56 * 64 reaches 2^62
    big.ZoomOut(0);
    EXPECT_EQ(big.GetScale(), int64_t(1) << 56);
    EXPECT_TRUE(Nav(0, int64_t(1) << 55, 64).CanZoomOut());
}

TEST(Navigator, CloneCopiesEverything) {
    INavigatorSV n = Nav(5000, 25, 80);
    auto c = n.Clone();
    EXPECT_EQ(c->GetOrigin(), 5000);
    EXPECT_EQ(c->GetScale(), 25);
    EXPECT_EQ(c->GetWidth(), 2000);
    // Changing the clone must leave the source's scale alone.
    c->SetScale(1);
    EXPECT_EQ(n.GetScale(), 25);
}

}  // namespace
