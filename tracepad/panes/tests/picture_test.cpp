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

// The scratch folder is declared before the document because members are initialized in order and
// the document is opened from that folder. Destruction runs the other way, so the document goes
// before its folder does.
class Picture : public ::testing::Test {
protected:
    testsupport::ScratchDir dir;
    std::unique_ptr<KDoc> doc = panetest::OpenDocument(dir.path().string());
    KWVConfig config;

    // Sizing the device context from the picture's own layout gives a bitmap with no margin and
    // nothing cut off. The SVG and PDF tests use this bitmap as their reference.
    pd::Bitmap Raster(KPicture& picture) {
        pd::RasterDC dc(picture.Layout().Size());
        picture.Draw(dc);
        return dc.GetBitmap();
    }
};

TEST_F(Picture, RasterGolden) {
    // The four options are start, end, signal ids and width in pixels, the same choices as wvdoc's
    // --from, --to, --signals and --width.
    KPicture picture(*doc, config, KPictureOptions{0, -1, {}, 600});
    const pd::Bitmap b = Raster(picture);
    EXPECT_EQ(b.Width(), picture.Layout().Size().cx);
    pd::testing::ExpectPngGolden(testsupport::SourcePath("tracepad/panes/tests/golden/picture.png"), b);
}

TEST_F(Picture, RangeAndSignals) {
    const int clk = panetest::Id(*doc, "top/clk"), count = panetest::Id(*doc, "top/count(3 downto 0)");
    KPicture picture(*doc, config, KPictureOptions{20 * panetest::kNs, 40 * panetest::kNs, {count, clk}, 400});
    // Comparing vectors makes the order count as well as the members: count was asked for first
    // and must stay ahead of clk.
    EXPECT_EQ(picture.Layout().ids, (std::vector<int>{count, clk}));
    EXPECT_EQ(picture.Navigator().GetOrigin(), 20 * panetest::kNs);
    // 20 ns spread over 400 pixels leaves 0.05 ns to a pixel, which is 50 when a nanosecond counts
    // 1000 time units.
    EXPECT_EQ(picture.Navigator().GetScale(), 50);
    pd::testing::ExpectPngGolden(testsupport::SourcePath("tracepad/panes/tests/golden/picture_range.png"),
                                 Raster(picture));
}

TEST_F(Picture, SvgRendersLikeTheRaster) {
    HDL_REQUIRE_TOOL("rsvg-convert");
    KPicture picture(*doc, config, KPictureOptions{0, -1, {}, 600});
    const std::string svg = (dir / "w.svg").string(), png = (dir / "w.png").string();
    std::string error;
    // The ending of the file name is what sets this call apart from the PDF test and from the
    // refused .bmp.
    ASSERT_TRUE(picture.Write(svg, "", &error)) << error;
    const testsupport::CommandResult r = testsupport::Run({"rsvg-convert", "-o", png, svg});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const pd::Bitmap rendered = pd::Bitmap::ReadPng(png);
    const pd::Bitmap raster = Raster(picture);
    // The comparison covers the whole picture, so a difference in size has to stop the test before
    // it.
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
    // pdfinfo pads its labels into a column, so the spaces are part of the match. The line break
    // after the 1 keeps a count such as 10 from matching.
    EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
    // At 96 dots per inch a PDF point is 4/3 of a pixel, so 600 pixels correspond to 450 points.
    // With -singlefile, pdftoppm adds no page number to the name, and the page arrives as p.png.
    const testsupport::CommandResult ppm =
        testsupport::Run({"pdftoppm", "-png", "-r", "96", "-singlefile", pdf, (dir / "p").string()});
    ASSERT_EQ(ppm.exitCode, 0) << ppm.err;
    const pd::Bitmap rendered = pd::Bitmap::ReadPng(dir / "p.png");
    const pd::Bitmap raster = Raster(picture);
    // The page is rounded to whole pixels when rendered, so each side may be off by one.
    ASSERT_NEAR(rendered.Width(), raster.Width(), 1);
    ASSERT_NEAR(rendered.Height(), raster.Height(), 1);
    // Only the area both images have is compared: 601 x 200 against 600 x 201 would give 600 x
    // 200.
    const pd::Rect common(0, 0, std::min(rendered.Width(), raster.Width()),
                          std::min(rendered.Height(), raster.Height()));
    const pd::testing::ImageDiff d = pd::testing::CompareImages(rendered, raster, 60, common, 4);
    EXPECT_LT(d.Fraction(), 0.04) << d.differing << " of " << d.total;
}

TEST_F(Picture, UnknownFormatIsRefused) {
    KPicture picture(*doc, config, KPictureOptions{});
    std::string error;
    // A refusal has three parts here: a false result, an error that names the file, and no file
    // left on the disk.
    EXPECT_FALSE(picture.Write((dir / "w.bmp").string(), "", &error));
    EXPECT_NE(error.find("w.bmp"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "w.bmp"));
}

}  // namespace

namespace {

// wvdoc draws the same picture from the command line.
class WvdocPictures : public ::testing::Test {
protected:
    void SetUp() override { panetest::WriteStream(input); }
    testsupport::CommandResult Wvdoc(std::vector<std::string> args) {
        // The program and its input go in front, so the tests pass just the options. The vector is
        // a copy, and the caller's list stays as it was.
        args.insert(args.begin(), {WVDOC_PATH, input});
        return testsupport::Run(args);
    }
    testsupport::ScratchDir dir;
    std::string input = (dir / "wave.evs").string();
};

TEST_F(WvdocPictures, WritesEveryFormat) {
    const std::string png = (dir / "a.png").string(), svg = (dir / "a.svg").string(), pdf = (dir / "a.pdf").string();
    // One run writes all three formats. The signal list is a single argument split at the comma,
    // and the space and parentheses in count's name belong to the name.
    const testsupport::CommandResult r =
        Wvdoc({"--png", png, "--svg", svg, "--pdf", pdf, "--from", "20ns", "--to", "40ns", "--signals",
               "top/count(3 downto 0),top/clk", "--width", "400"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The same picture as the library draws (n is not analog here).
    KDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(input));
    doc.ShowTopLevelRows();
    KWVConfig config;
    // These options repeat the command line above by hand; a change to one needs the same change
    // in the other.
    KPicture picture(doc, config,
                     KPictureOptions{20 * panetest::kNs,
                                     40 * panetest::kNs,
                                     {doc.FindSignal("top/count(3 downto 0)"), doc.FindSignal("top/clk")},
                                     400});
    pd::RasterDC dc(picture.Layout().Size());
    picture.Draw(dc);
    const pd::Bitmap written = pd::Bitmap::ReadPng(png);
    // PNG keeps pixels exactly and both sides are raster drawings, so not one pixel may differ,
    // unlike in the SVG and PDF comparisons.
    EXPECT_EQ(pd::testing::CompareImages(written, dc.GetBitmap(), 0).differing, 0);
    EXPECT_NE(testsupport::ReadFile(svg).find("<svg"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(pdf).substr(0, 5), "%PDF-");
}

TEST_F(WvdocPictures, PrintsPages) {
    HDL_REQUIRE_TOOL("pdfinfo");
    const std::string out = (dir / "p.pdf").string();
    // Without wrapping a sheet holds one strip of time, so five pages of 20 ns cover the 100 ns of
    // the stream.
    const testsupport::CommandResult r =
        Wvdoc({"--print", out, "--time-per-page", "20ns", "--no-wrap", "--header", "&f page &p of &a &r"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const testsupport::CommandResult info = testsupport::Run({"pdfinfo", out});
    EXPECT_NE(info.out.find("Pages:           5\n"), std::string::npos) << info.out;
}

TEST_F(WvdocPictures, Refusals) {
    // In these cases status 2 goes with an option value that cannot be accepted as written, and
    // status 1 with a request that fails once it is carried out. The message is just a part of
    // what must appear on stderr.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--png", "OUT.png", "--signals", "top/clk,top/nothing"}, 1, "there is no signal 'top/nothing'"},
        {{"--png", "OUT.png", "--from", "soon"}, 2, "'soon' is not a time"},
        {{"--png", "OUT.png", "--from", "50ns", "--to", "20ns"}, 1, "is empty"},
        {{"--png", "OUT.png", "--width", "10"}, 2, "--width"},
        {{"--png", "DIR"}, 1, "wvdoc: "},
        {{"--print", "OUT.png", "--from", "0", "--to", "1ns"}, 1, "Too small scope or too small time per page."},
        {{"--png", "IN"}, 1, "it is the input file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        // The scratch paths are known only at run time, so the table holds placeholder words that
        // are replaced here; other arguments pass through unchanged.
        for (const std::string& a : c.args) {
            if (a == "OUT.png" || a == "OUT.bmp")
                args.push_back((dir / a).string());
            else if (a == "IN")
                args.push_back(input);
            else if (a == "DIR")
                args.push_back(dir.path().string());
            else
                args.push_back(a);
        }
        const testsupport::CommandResult r = Wvdoc(args);
        EXPECT_EQ(r.exitCode, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The cases share one folder, so a file left by an earlier case would also fail the later
        // ones.
        EXPECT_FALSE(std::filesystem::exists(dir / "OUT.png"));
    }
}

}  // namespace
