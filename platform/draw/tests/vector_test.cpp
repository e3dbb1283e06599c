// The vector back end, judged by independent tools: poppler reads and
// renders the PDF, librsvg and libxml2 the SVG; the renderings must look
// like the raster sheet.
#include "platform_draw/raster.h"

#include "draw_testing.h"
#include "sheet.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace plat::draw {
namespace {

// The bands of the sheet away from the raster operations (PDF pages still
// get those as images, which poppler renders smoothed).
void ExpectLooksLikeRaster(const Bitmap& rendered) {
    RasterDC raster(testing::kSheetSize);
    testing::DrawReferenceSheet(raster);
    ASSERT_EQ(rendered.GetSize(), raster.GetBitmap().GetSize());
    const Rect bands[] = {Rect(0, 0, 800, 150), Rect(0, 272, 800, 500)};
    for (const Rect& band : bands) {
        const testing::ImageDiff d = testing::CompareImages(raster.GetBitmap(), rendered, 60, band, 4);
        EXPECT_LT(d.Fraction(), 0.02) << "band " << band.top << ".." << band.bottom << ": " << d.differing << " of "
                                      << d.total << " blocks differ";
    }
}

// Item by item: every 40 by 40 tile of the sheet (about one figure) looks
// like the raster's, the raster operations included (SVG readers know none:
// the page carries the raster's pixels there).  A band's average would hide
// one wrong figure.
void ExpectEveryItemLikeRaster(const Bitmap& rendered) {
    RasterDC raster(testing::kSheetSize);
    testing::DrawReferenceSheet(raster);
    ASSERT_EQ(rendered.GetSize(), raster.GetBitmap().GetSize());
    for (int y = 0; y < rendered.Height(); y += 40)
        for (int x = 0; x < rendered.Width(); x += 40) {
            const Rect tile(x, y, x + 40, y + 40);
            const testing::ImageDiff d = testing::CompareImages(raster.GetBitmap(), rendered, 60, tile, 4);
            EXPECT_LT(d.Fraction(), 0.05)
                << "the item at " << x << "," << y << ": " << d.differing << " of " << d.total << " blocks differ";
        }
}

TEST(Vector, PdfPagesReadAndRenderLikeTheRaster) {
    HDL_REQUIRE_TOOL("pdfinfo");
    HDL_REQUIRE_TOOL("pdftoppm");
    ::testsupport::ScratchDir dir;
    {
        VectorDC pdf(VectorDC::Format::Pdf, testing::kSheetSize);
        testing::DrawReferenceSheet(pdf);
        pdf.NewPage();
        pdf.TextOut(10, 10, "second page");
        std::string err;
        ASSERT_TRUE(pdf.WriteFile(dir / "sheet.pdf", &err)) << err;
    }
    const auto info = ::testsupport::Run({"pdfinfo", (dir / "sheet.pdf").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:           2\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("600 x 375 pts"), std::string::npos) << info.out;
    const auto fonts = ::testsupport::Run({"pdffonts", (dir / "sheet.pdf").string()});
    if (fonts.exitCode == 0) {
        EXPECT_NE(fonts.out.find("LiberationSans"), std::string::npos) << fonts.out;
        EXPECT_NE(fonts.out.find("LiberationMono"), std::string::npos) << fonts.out;
    }
    const auto r = ::testsupport::Run(
        {"pdftoppm", "-r", "96", "-f", "1", "-l", "1", "-png", (dir / "sheet.pdf").string(), (dir / "page").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string err;
    const Bitmap page = Bitmap::ReadPng(dir / "page-1.png", &err);
    ASSERT_FALSE(page.IsNull()) << err;
    ExpectLooksLikeRaster(page);
}

TEST(Vector, SvgIsWellFormedAndRendersLikeTheRaster) {
    HDL_REQUIRE_TOOL("xmllint");
    HDL_REQUIRE_TOOL("rsvg-convert");
    ::testsupport::ScratchDir dir;
    {
        VectorDC svg(VectorDC::Format::Svg, testing::kSheetSize);
        testing::DrawReferenceSheet(svg);
        std::string err;
        ASSERT_TRUE(svg.WriteFile(dir / "sheet.svg", &err)) << err;
    }
    const auto lint = ::testsupport::Run({"xmllint", "--noout", (dir / "sheet.svg").string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    const auto root = ::testsupport::Run({"xmllint", "--xpath", "name(/*)", (dir / "sheet.svg").string()});
    EXPECT_EQ(root.out.substr(0, 3), "svg") << root.out;
    const auto r = ::testsupport::Run(
        {"rsvg-convert", "-b", "white", (dir / "sheet.svg").string(), "-o", (dir / "sheet.png").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string err;
    const Bitmap page = Bitmap::ReadPng(dir / "sheet.png", &err);
    ASSERT_FALSE(page.IsNull()) << err;
    ExpectLooksLikeRaster(page);
    ExpectEveryItemLikeRaster(page);
}

TEST(Vector, WritingReplacesTheFileOnlyWhenComplete) {
    ::testsupport::ScratchDir dir;
    ::testsupport::WriteFile(dir / "old.pdf", "old");
    VectorDC pdf(VectorDC::Format::Pdf, Size(100, 100));
    pdf.Rectangle(Rect(10, 10, 50, 50));
    std::string err;
    EXPECT_FALSE(pdf.WriteFile(dir / "no-such-folder" / "x.pdf", &err));
    EXPECT_FALSE(err.empty());
    ASSERT_TRUE(pdf.WriteFile(dir / "old.pdf", &err)) << err;
    EXPECT_EQ(::testsupport::ReadFile(dir / "old.pdf").rfind("%PDF", 0), 0u);
}

// draw_sheet writes its three pictures, and a picture it cannot write fails
// the run, saying why.
TEST(Vector, DrawSheetFailsWhenAPictureCannotBeWritten) {
    ::testsupport::ScratchDir dir;
    auto r = ::testsupport::Run({DRAW_SHEET_PATH, (dir / "sheet").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* ext : {".png", ".pdf", ".svg"})
        EXPECT_TRUE(std::filesystem::exists(dir / ("sheet" + std::string(ext))));
    r = ::testsupport::Run({DRAW_SHEET_PATH, (dir / "no-such-folder" / "sheet").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("draw_sheet: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no-such-folder"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace plat::draw
