// Printed pages: header and footer templates, the default time per page,
// stepping of time fields, pagination into row pages and strips, and the
// sheets themselves (a raster golden, and the PDF through pdfinfo and
// pdftoppm).
#include <gtest/gtest.h>

#include "draw_testing.h"
#include "fixture.h"
#include "platform_draw/raster.h"
#include "testsupport/testsupport.h"
#include "tracepad/panes/printing.h"

using namespace tpad;
namespace pd = plat::draw;

namespace {

TEST(PrintTemplates, Expand) {
    std::tm now{};
    now.tm_year = 126;
    now.tm_mon = 11;
    now.tm_mday = 13;
    now.tm_hour = 9;
    now.tm_min = 5;
    struct Case {
        const char* text;
        const char* out;
        int alignment;  // after, starting from 1
    } cases[] = {
        {"Page &p / &a &r", "Page 2 / 5 ", 2},
        {"Project &f &c", "Project upcount ", 1},
        {"&&x&x&L", "&x", 0},
        {"at &t on &d&", "at 09:05 on December 13, 2026", 1},
        {"&P&A&F", "25upcount", 1},
    };
    for (const Case& c : cases) {
        int alignment = 1;
        EXPECT_EQ(KPrinter::Expand(c.text, 2, 5, "upcount", now, alignment), c.out) << c.text;
        EXPECT_EQ(alignment, c.alignment) << c.text;
    }
}

TEST(PrintTemplates, TimeFields) {
    EXPECT_EQ(KPrinter::TwoDigits(123456), 120000);
    EXPECT_EQ(KPrinter::TwoDigits(99), 99);
    EXPECT_EQ(KPrinter::TwoDigits(1050), 1000);
    EXPECT_EQ(KPrinter::StepTime(5000, true, 1000), 5100);
    EXPECT_EQ(KPrinter::StepTime(1050, false, 1000), 1000);  // 950 raised to 1 ns
    EXPECT_EQ(KPrinter::StepTime(20, true, 0), 21);
    EXPECT_EQ(KPrinter::StepTime(0, true, 1), 1);
}

class Printing : public ::testing::Test {
protected:
    testsupport::ScratchDir dir;
    std::unique_ptr<KDoc> doc = panetest::OpenDocument(dir.path().string());
    KWVConfig config;
    KPrinter printer{*doc, config};
};

TEST_F(Printing, RowPagesAndStrips) {
    KPrintOptions o;
    o.timePerPage = 40 * panetest::kNs;
    ASSERT_TRUE(printer.Prepare(o, nullptr));
    // Four rows of 22 fit on one row page; wrap stacks several strips.
    ASSERT_EQ(printer.RowPages().size(), 1u);
    EXPECT_EQ(printer.RowPages()[0].height, 88);
    EXPECT_GT(printer.StripsPerSheet(), 3);
    EXPECT_EQ(printer.Sheets(), 1);
    // A page height that takes exactly two rows keeps them; one unit less
    // starts a new page with the second.
    printer.Paginate(44);
    EXPECT_EQ(printer.RowPages().size(), 2u);
    EXPECT_EQ(printer.RowPages()[0].height, 44);
    printer.Paginate(43);
    EXPECT_EQ(printer.RowPages().size(), 4u);
    EXPECT_EQ(printer.StripsPerSheet(), 1);
    EXPECT_EQ(printer.Sheets(), 3 * 4);  // ceil(100 / 40) time pages by four row pages

    o.wrap = false;
    ASSERT_TRUE(printer.Prepare(o, nullptr));
    EXPECT_EQ(printer.StripsPerSheet(), 1);
    EXPECT_EQ(printer.Sheets(), 3);
}

TEST_F(Printing, RefusesWhatCannotPrint) {
    KPrintOptions o;
    std::string error;
    o.from = 50 * panetest::kNs;
    o.to = 40 * panetest::kNs;
    EXPECT_FALSE(printer.Prepare(o, &error));
    EXPECT_EQ(error, "Some print parameters are not valid");
    o.from = 0;
    o.to = 1000;  // fewer time units than printer dots
    EXPECT_FALSE(printer.Prepare(o, &error));
    EXPECT_EQ(error, "Too small scope or too small time per page.");
    o.to = -1;
    ASSERT_TRUE(printer.Prepare(o, &error)) << error;
    // About the whole range on a page, cut to two digits.
    EXPECT_EQ(printer.TimePerPage(), 99 * panetest::kNs);
}

TEST_F(Printing, SheetGolden) {
    KPrintOptions o;
    o.timePerPage = 40 * panetest::kNs;
    o.header = "Waves &l";
    o.grid = true;
    o.dpi = 96;
    o.page = {1123, 794};
    ASSERT_TRUE(printer.Prepare(o, nullptr));
    pd::RasterDC dc(o.page);
    printer.PrintSheet(dc, 1);
    pd::testing::ExpectPngGolden(testsupport::SourcePath("tracepad/panes/tests/golden/sheet.png"), dc.GetBitmap());
}

TEST_F(Printing, PdfPages) {
    HDL_REQUIRE_TOOL("pdfinfo");
    HDL_REQUIRE_TOOL("pdftoppm");
    KPrintOptions o;
    o.timePerPage = 20 * panetest::kNs;
    o.wrap = false;
    ASSERT_TRUE(printer.Prepare(o, nullptr));
    std::string pdf;
    ASSERT_TRUE(printer.Render(pdf, nullptr));
    testsupport::WriteFile(dir / "p.pdf", pdf);
    const testsupport::CommandResult info = testsupport::Run({"pdfinfo", (dir / "p.pdf").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:           5\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;
    const testsupport::CommandResult ppm = testsupport::Run(
        {"pdftoppm", "-png", "-r", "40", "-f", "2", "-l", "2", (dir / "p.pdf").string(), (dir / "s").string()});
    ASSERT_EQ(ppm.exitCode, 0) << ppm.err;
    const pd::Bitmap page = pd::Bitmap::ReadPng(dir / "s-2.png");
    ASSERT_GT(page.Width(), 400);
    // Something is drawn in the waveform area of the page, and the page is
    // mostly white.
    long dark = 0;
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); ++x)
            if ((page.GetPixel(x, y) & 0xFF) < 0x80) ++dark;
    EXPECT_GT(dark, 300);
    EXPECT_LT(dark, page.Width() * page.Height() / 5);
}

}  // namespace
