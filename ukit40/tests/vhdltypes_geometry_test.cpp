/*
 * Checks the lookup between VHDL type names and their ids, and the integer geometry helpers for
 * rectangles, ellipses, angles, perpendiculars and Bezier curves. The geometry works on whole
 * coordinates, so many expected values pin down how fractions are cut off.
 */
#include <ukit40/geometry.h>
#include <ukit40/vhdltypes.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ukit;

TEST(VhdlTypes, NamesAndBuses) {
    EXPECT_EQ(GetVHDLTypeCount(), 7);
    EXPECT_EQ(GetVHDLType("std_logic_vector"), VHDL_STD_LOGIC_VECTOR);
    EXPECT_EQ(GetVHDLType("Character"), VHDL_CHARACTER);
    // Case does not matter in a lookup, but a name outside the table gives VHDL_UNKNOWN.
    EXPECT_EQ(GetVHDLType("std_ulogic"), VHDL_UNKNOWN);
    for (int i = 0; i < 7; ++i) {
        const auto t = static_cast<VHDL_TYPE>(i);
        EXPECT_EQ(GetVHDLType(GetVHDLTypeString(t)), t);
        EXPECT_EQ(GetVHDLTypeString(t), VHDLTypeStrings[i]);
    }
    EXPECT_EQ(GetVHDLTypeString(VHDL_UNKNOWN), "");
    const int bus[8] = {0, 1, 1, 0, 0, 1, 0, 0};
    // The loop goes one past the seven counted types, and that value must not pass for a bus.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(IsVHDLTypeBus(static_cast<VHDL_TYPE>(i)), bus[i]) << i;
}

TEST(Geometry, Rectangles) {
    // The right and bottom edges are outside the rectangle: (9,9) is in, (10,10) is not, and a
    // neighbour starting at x = 10 does not intersect. ContainedIn still accepts an equal
    // rectangle.
    const KRect a(0, 0, 10, 10);
    EXPECT_EQ(a.Intersect(KRect(10, 0, 20, 10)), 0);  // shared edge only
    EXPECT_EQ(a.Intersect(KRect(9, 9, 20, 20)), 1);
    EXPECT_EQ(a.PtInRect(CPoint(10, 10)), 0);
    EXPECT_EQ(a.PtInRect(CPoint(0, 0)), 1);
    EXPECT_EQ(a.PtInRect(CPoint(9, 9)), 1);
    EXPECT_EQ(a.ContainedIn(KRect(0, 0, 10, 10)), 1);
    EXPECT_EQ(a.ContainedIn(KRect(1, 0, 10, 10)), 0);
    KRect b = a;
    b.Offset(CSize(5, -3));
    EXPECT_EQ(b, KRect(5, -3, 15, 7));
    EXPECT_EQ(Union(a, KRect(-5, 2, 3, 20)), KRect(-5, 0, 10, 20));
}

TEST(Geometry, EllipsesAnglesDistances) {
    const CPoint c(0, 0);
    // The last point just gives the direction from the centre; its distance does not matter. 100
    // and 50 are the half axes.
    EXPECT_EQ(PointOnEllipse(c, 100, 50, CPoint(10, 0)), CPoint(100, 0));
    EXPECT_EQ(PointOnEllipse(c, 100, 50, CPoint(-10, 0)), CPoint(-100, 0));
    EXPECT_EQ(PointOnEllipse(c, 100, 50, CPoint(0, -5)), CPoint(0, -50));
    EXPECT_EQ(PointOnEllipse(c, 100, 50, CPoint(0, 5)), CPoint(0, 50));
    EXPECT_EQ(UkitAngle(c, CPoint(0, 10)), static_cast<int>(std::atan2(1.0, 0.0) * 1000000.0));
    // Angles are in millionths of a radian, cut to a whole number.
    EXPECT_EQ(UkitAngle(c, CPoint(0, 10)), 1570796);
    EXPECT_EQ(Distance(CPoint(0, 0), CPoint(3, 4)), 5);
    // The root of 2 is 1.41 and is cut to 1.
    EXPECT_EQ(Distance(CPoint(0, 0), CPoint(1, 1)), 1);
    EXPECT_EQ(UkitAtAngle(c, 0, 100, 50), CPoint(100, 0));
    CPoint p1, p2;
    Perpendicular(CPoint(5, 5), CPoint(5, 50), p1, p2);
    EXPECT_EQ(p1, CPoint(-995, 5));
    EXPECT_EQ(p2, CPoint(1005, 5));
    Perpendicular(CPoint(5, 5), CPoint(50, 5), p1, p2);
    EXPECT_EQ(p1, CPoint(5, -995));
    EXPECT_EQ(p2, CPoint(5, 1005));
    // On a slanted line the ends lie 1000 away in x, so they are about 1414 from the start, not
    // 1000 as for upright and level lines.
    Perpendicular(CPoint(0, 0), CPoint(10, 10), p1, p2);  // slope -1
    EXPECT_EQ(p1, CPoint(-1000, 1000));
    EXPECT_EQ(p2, CPoint(1000, -1000));
}

TEST(Geometry, BezierEnds) {
    const CPoint pts[4] = {CPoint(10, 100), CPoint(200, 300), CPoint(400, 500), CPoint(700, 900)};
    EXPECT_EQ(Bezier(0, pts), pts[0]);
    EXPECT_EQ(Bezier(1000, pts), pts[3]);
    const CPoint mid = Bezier(500, pts);
    EXPECT_GT(mid.x, pts[0].x);
    EXPECT_LT(mid.x, pts[3].x);
    // The exact midpoint is (313.75, 425). Cutting fractions in the steps between makes y come out
    // 2 lower, so a change in the order of the arithmetic would show here.
    EXPECT_EQ(mid, CPoint(313, 423));  // worked by hand from the integer formula
    LOGFONTA f;
    PrepareDefaultFont(f);
    EXPECT_EQ(f.lfHeight, 3527);
    EXPECT_EQ(f.lfWidth, 1480);
    EXPECT_EQ(f.lfPitchAndFamily, 18);
    EXPECT_STREQ(f.lfFaceName, "Arial");
}
