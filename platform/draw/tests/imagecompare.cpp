/*
 * Compares two bitmaps within a tolerance and checks drawings against golden PNG files.
 * ExpectPngGolden either rewrites the golden or reads it, hands both pictures to CompareImages and
 * judges the fraction of differing samples. When that is too large, the drawn picture is saved
 * next to the other test output, so it can be looked at. Average serves the comparisons by block,
 * where single pixels along an edge may differ but their mean should not.
 */
#include "draw_testing.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace plat::draw::testing {

namespace {
COLORREF Average(const Bitmap& b, int x0, int y0, int block) {
    long r = 0, g = 0, bl = 0, n = 0;
    // Squares are cut off at the right and bottom edges, and n counts only the pixels read, so a
    // partial square still gets a true mean.
    for (int y = y0; y < std::min(y0 + block, b.Height()); ++y)
        for (int x = x0; x < std::min(x0 + block, b.Width()); ++x) {
            const COLORREF c = b.GetPixel(x, y);
            r += GetRValue(c), g += GetGValue(c), bl += GetBValue(c), ++n;
        }
    if (!n) return 0;
    return RGB(uint8_t(r / n), uint8_t(g / n), uint8_t(bl / n));
}
}  // namespace

ImageDiff CompareImages(const Bitmap& a, const Bitmap& b, int tolerance, const Rect& area, int block) {
    ImageDiff d;
    d.sameSize = a && b && a.GetSize() == b.GetSize();
    // total is still 0 here, so Fraction() gives 1.0 and a size mismatch counts as a full
    // difference.
    if (!d.sameSize) return d;
    const Rect r =
        area.IsEmpty() ? Rect(0, 0, a.Width(), a.Height()) : area.Intersect(Rect(0, 0, a.Width(), a.Height()));
    const int step = block > 1 ? block : 1;
    for (int y = r.top; y < r.bottom; y += step)
        for (int x = r.left; x < r.right; x += step) {
            const COLORREF p = step > 1 ? Average(a, x, y, step) : a.GetPixel(x, y);
            const COLORREF q = step > 1 ? Average(b, x, y, step) : b.GetPixel(x, y);
            // Counts samples, which are whole squares when step is above 1: a 10x10 picture with
            // block 4 starts squares at 0, 4 and 8 on each axis, 9 in all.
            ++d.total;
            if (std::abs(int(GetRValue(p)) - GetRValue(q)) > tolerance ||
                std::abs(int(GetGValue(p)) - GetGValue(q)) > tolerance ||
                std::abs(int(GetBValue(p)) - GetBValue(q)) > tolerance)
                ++d.differing;
        }
    return d;
}

void ExpectPngGolden(const std::filesystem::path& golden, const Bitmap& actual, int tolerance, double maxFraction) {
    if (::testsupport::UpdatingGoldens()) {
        std::string err;
        ASSERT_TRUE(actual.WritePng(golden, &err)) << err;
        // A golden just written is not compared; a later run without the variable does that.
        return;
    }
    std::string err;
    const Bitmap expected = Bitmap::ReadPng(golden, &err);
    ASSERT_FALSE(expected.IsNull()) << err << " (HDL_UPDATE_GOLDEN=1 makes it)";
    const ImageDiff d = CompareImages(expected, actual, tolerance);
    ASSERT_TRUE(d.sameSize) << golden << ": size " << expected.Width() << "x" << expected.Height() << " against "
                            << actual.Width() << "x" << actual.Height();
    // Not fatal, so the code below still gets to save the picture. At 0.002, a 100x100 picture may
    // have 20 pixels off.
    EXPECT_LE(d.Fraction(), maxFraction) << golden << ": " << d.differing << " of " << d.total << " pixels differ";
    if (d.Fraction() > maxFraction) {
        // Named after the case too: cases run in parallel processes.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() + "." : "";
        // Names of parameterized cases contain slashes, which would otherwise be taken as
        // directories.
        for (char& c : test)
            if (c == '/') c = '_';
        const auto out =
            std::filesystem::path(std::getenv("HDL_TEST_TMP") ? std::getenv("HDL_TEST_TMP")
                                                              : std::filesystem::temp_directory_path().string()) /
            (test + golden.stem().string() + ".actual.png");
        std::filesystem::create_directories(out.parent_path());
        actual.WritePng(out);
        ADD_FAILURE() << "the picture drawn is in " << out;
    }
}

}  // namespace plat::draw::testing
