// Pictures of a document: the raster picture against its golden, the same
// picture as SVG (rendered by rsvg-convert) and PDF (pdfinfo, pdftoppm),
// and wvdoc's picture options.
#include <gtest/gtest.h>

#include "draw_testing.h"
#include "fixture.h"
#include "platform_draw/raster.h"
#include "testsupport/testsupport.h"
#include "tracepad/panes/picture.h"

using namespace tpad;
namespace pd = plat::draw;

namespace {

class Picture : public ::testing::Test {
protected:
    testsupport::ScratchDir dir;
    std::unique_ptr<KDoc> doc = panetest::OpenDocument(dir.path().string());
    KWVConfig config;

    pd::Bitmap Raster(KPicture& picture) {
        pd::RasterDC dc(picture.Layout().Size());
        picture.Draw(dc);
        return dc.GetBitmap();
    }
};

TEST_F(Picture, RasterGolden) {
    KPicture picture(*doc, config, KPictureOptions{0, -1, {}, 600});
    const pd::Bitmap b = Raster(picture);
    EXPECT_EQ(b.Width(), picture.Layout().Size().cx);
    pd::testing::ExpectPngGolden(testsupport::SourcePath("tracepad/panes/tests/golden/picture.png"), b);
}

TEST_F(Picture, RangeAndSignals) {
    const int clk = panetest::Id(*doc, "top/clk"), count = panetest::Id(*doc, "top/count(3 downto 0)");
    KPicture picture(*doc, config, KPictureOptions{20 * panetest::kNs, 40 * panetest::kNs, {count, clk}, 400});
    EXPECT_EQ(picture.Layout().ids, (std::vector<int>{count, clk}));
    EXPECT_EQ(picture.Navigator().GetOrigin(), 20 * panetest::kNs);
    EXPECT_EQ(picture.Navigator().GetScale(), 50);
    pd::testing::ExpectPngGolden(testsupport::SourcePath("tracepad/panes/tests/golden/picture_range.png"),
                                 Raster(picture));
}

TEST_F(Picture, SvgRendersLikeTheRaster) {
    HDL_REQUIRE_TOOL("rsvg-convert");
    KPicture picture(*doc, config, KPictureOptions{0, -1, {}, 600});
    const std::string svg = (dir / "w.svg").string(), png = (dir / "w.png").string();
    std::string error;
    ASSERT_TRUE(picture.Write(svg, "", &error)) << error;
    const testsupport::CommandResult r = testsupport::Run({"rsvg-convert", "-o", png, svg});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const pd::Bitmap rendered = pd::Bitmap::ReadPng(png);
    const pd::Bitmap raster = Raster(picture);
    ASSERT_EQ(rendered.Width(), raster.Width());
    ASSERT_EQ(rendered.Height(), raster.Height());
    // Text and edges are smoothed differently: compare 4 x 4 averages.
    const pd::testing::ImageDiff d = pd::testing::CompareImages(rendered, raster, 60, {}, 4);
    EXPECT_LT(d.Fraction(), 0.03) << d.differing << " of " << d.total;
}

TEST_F(Picture, PdfHasOnePageThatRenders) {
    HDL_REQUIRE_TOOL("pdfinfo");
    HDL_REQUIRE_TOOL("pdftoppm");
    KPicture picture(*doc, config, KPictureOptions{0, -1, {}, 600});
    const std::string pdf = (dir / "w.pdf").string();
    std::string error;
    ASSERT_TRUE(picture.Write(pdf, "", &error)) << error;
    const testsupport::CommandResult info = testsupport::Run({"pdfinfo", pdf});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
    const testsupport::CommandResult ppm =
        testsupport::Run({"pdftoppm", "-png", "-r", "96", "-singlefile", pdf, (dir / "p").string()});
    ASSERT_EQ(ppm.exitCode, 0) << ppm.err;
    const pd::Bitmap rendered = pd::Bitmap::ReadPng(dir / "p.png");
    const pd::Bitmap raster = Raster(picture);
    ASSERT_NEAR(rendered.Width(), raster.Width(), 1);
    ASSERT_NEAR(rendered.Height(), raster.Height(), 1);
    const pd::Rect common(0, 0, std::min(rendered.Width(), raster.Width()), std::min(rendered.Height(), raster.Height()));
    const pd::testing::ImageDiff d = pd::testing::CompareImages(rendered, raster, 60, common, 4);
    EXPECT_LT(d.Fraction(), 0.04) << d.differing << " of " << d.total;
}

TEST_F(Picture, UnknownFormatIsRefused) {
    KPicture picture(*doc, config, KPictureOptions{});
    std::string error;
    EXPECT_FALSE(picture.Write((dir / "w.bmp").string(), "", &error));
    EXPECT_NE(error.find("w.bmp"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "w.bmp"));
}

}  // namespace
