// The drawing of the signals pane through the recording back end: each
// piece against its golden recording, and whole panes of a document at
// several zoom levels.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "draw_testing.h"
#include "fixture.h"
#include "platform_draw/raster.h"
#include "platform_draw/recording.h"
#include "testsupport/testsupport.h"
#include "tracepad/panes/itempainter.h"
#include "tracepad/panes/picture.h"
#include "tracepad/panes/wavepainter.h"

using namespace tpad;
namespace pd = plat::draw;

namespace {

// Gives each recorded call a line of its own, with a line end after the last one too, so that
// joined sections start on a fresh line and a golden file differs only in the lines of the calls
// that changed.
std::string Joined(const pd::RecordingDC& dc) {
    std::string s;
    for (const std::string& c : dc.Calls()) s += c + "\n";
    return s;
}

std::filesystem::path Golden(const std::string& name) {
    return testsupport::SourcePath("tracepad/panes/tests/golden/" + name);
}

// googletest builds a new fixture for each test, so options set and items added in one test do not
// reach the next. The members are built in this order because the later ones need the earlier: the
// document is opened in the scratch directory, and the painter is made from the document and the
// options. Tests change config when the painter already exists, so they rely on it reading the
// changed options.
class Drawing : public ::testing::Test {
protected:
    testsupport::ScratchDir dir;
    std::unique_ptr<KDoc> doc = panetest::OpenDocument(dir.path().string());
    KWVConfig config;
    KWavePainter painter{*doc, config};
};

// Every std_logic value as a level, plain and bold.
TEST_F(Drawing, LogicLevels) {
    std::string out;
    for (bool bold : {false, true})
        for (int v = 0; v < 9; ++v) {
            // A fresh recording for each of the 18 cases, so that a section holds the calls of its
            // own case alone.
            pd::RecordingDC dc({200, 100});
            painter.DrawLogicLevel(dc, Rect(10, 4, 60, 19), v, 0x800000, bold);
            // The value is an index into the string: 0 is 'U', 2 is '0', 3 is '1', 8 is '-'. The
            // header line tells the cases apart in the golden file.
            out += fmt::format("# '{}'{}\n", "UX01ZWLH-"[v], bold ? " bold" : "") + Joined(dc);
        }
    testsupport::ExpectGolden(Golden("logic_levels.txt"), out);
}

// The edge bar between levels: rows by the table of level pairs, none
// where 'X', 'W' or '-' takes part.
TEST_F(Drawing, LogicTransitions) {
    const Rect box(10, 4, 60, 19);  // middle line 12
    // The rows follow from the two levels: '0' and 'L' lie at 19, '1' and 'H' at 4, 'U' and 'Z' on
    // the middle line. So 'U' to '0' spans 12 to 19, '1' to 'Z' 4 to 12, and 'L' to 'H' the whole
    // 4 to 19. Equal levels, as in '0' to '0', need no bar.
    struct Case {
        int from, to;
        int top, bottom;  // 0 0: no bar
    } cases[] = {
        {0, 2, 12, 19}, {0, 3, 4, 12}, {4, 2, 12, 19}, {2, 3, 4, 19}, {3, 2, 4, 19}, {3, 4, 4, 12},
        {2, 0, 12, 19}, {6, 7, 4, 19}, {2, 2, 0, 0},   {1, 3, 0, 0},  {3, 5, 0, 0},  {8, 2, 0, 0},
    };
    for (const Case& c : cases) {
        for (bool wide : {false, true}) {
            pd::RecordingDC dc({200, 100});
            painter.DrawLogicTransition(dc, box, c.from, c.to, 0x800000, wide);
            const std::string what = fmt::format("{} to {}", "UX01ZWLH-"[c.from], "UX01ZWLH-"[c.to]);
            if (c.top == c.bottom) {
                EXPECT_TRUE(dc.Calls().empty()) << what;
                continue;
            }
            // Ends the test on a mismatch, because the check below reads the first call and must
            // not do so on an empty list.
            ASSERT_EQ(dc.Calls().size(), 1u) << what;
            // The bar starts at the right edge of the box, 60, and is one pixel wide, or two when
            // wide is set. Only the rectangle is compared; the rest of the call's text is free to
            // differ.
            const std::string rect = fmt::format("opaque {},{},{},{}", 60, c.top, wide ? 62 : 61, c.bottom);
            EXPECT_NE(dc.Calls()[0].find(rect), std::string::npos) << what << ": " << dc.Calls()[0];
        }
    }
}

TEST_F(Drawing, BusShapes) {
    std::string out;
    struct Case {
        const char* text;
        int flags;
        int right;
        bool bold;
    } cases[] = {
        {"A5", 0, 60, false},      {"A5", 1, 60, false},      {"A5", 2, 60, false},
        {"A5", 3, 60, true},       {"1234567", 0, 30, false},  // narrower than the text: no text
        {"1234567", 2, 30, false},                             // the open last box keeps its text
    };
    // The flags 0 to 3 go through the combinations of two bits. The box is 50 pixels wide for "A5"
    // and only 20 for the seven digits, which makes the difference between a closed and an open
    // box visible.
    for (const Case& c : cases) {
        pd::RecordingDC dc({200, 100});
        painter.DrawBusShape(dc, Rect(10, 4, c.right, 19), c.text, c.flags, 0x800000, c.bold);
        out += fmt::format("# {} flags {} right {}{}\n", c.text, c.flags, c.right, c.bold ? " bold" : "") + Joined(dc);
    }
    testsupport::ExpectGolden(Golden("bus_shapes.txt"), out);
}

TEST_F(Drawing, AnalogAndGlitch) {
    pd::RecordingDC dc({200, 100});
    painter.DrawAnalogLevel(dc, Rect(10, 4, 60, 19), 7, 0x800000, false, false, false);
    painter.DrawAnalogLevel(dc, Rect(10, 4, 60, 19), 15, 0x800000, true, true, false);
    painter.DrawAnalogLevel(dc, Rect(10, 4, 60, 19), 15, 0x800000, false, true, true);
    painter.DrawAnalogTransition(dc, Rect(10, 4, 60, 19), 3, 12, 0x800000, false);
    painter.DrawGlitchMark(dc, Rect(10, 4, 60, 19), 0x800000);
    // All pieces share one recording, so their order here is their order in the golden file. The
    // second glitch mark differs from the first only in this option.
    config.SetBool(KWVConfig::kDisplayGlitches, false);
    painter.DrawGlitchMark(dc, Rect(10, 4, 60, 19), 0x800000);
    testsupport::ExpectGolden(Golden("analog.txt"), Joined(dc));
}

// A whole pane: background, separators, grid, all signals with their
// values, at three zoom levels (10 ns over the view: every edge; 1 us: the
// clock folds into grey blocks).
TEST_F(Drawing, PaneAtZoomLevels) {
    config.SetBool(KWVConfig::kGridVisible, true);
    config.SetInt64(KWVConfig::kGridLength, 10 * panetest::kNs);
    KBandMap bands;
    // Four rows of 22 pixels give bands starting at 1, 23, 45 and 67. The sum ends at 89, and the
    // picture is one pixel taller, 90.
    int top = 1;
    for (int id : doc->Rows()) {
        bands[id] = Rect(0, top, 400, top + 22);
        top += 22;
    }
    std::string out;
    // Over 400 pixels these scales show 10 ns, the whole 100 ns of the stream, and 1 us, ten times
    // its length. At the last one a clock phase of 5 ns is two pixels wide.
    for (int64_t scale : {25, 250, 2500}) {
        INavigatorSV nav([&] { return doc->GetEndTime(); });
        nav.SetScale(scale);
        nav.SetOrigin(0);
        // The width is a time, not a number of pixels, so it has to follow the scale.
        nav.SetWidth(scale * 400);
        pd::RecordingDC dc({400, top + 1});
        dc.SelectFont(PaneFont());
        painter.DrawBackground(dc, Rect(0, 0, 400, top + 1), bands, nav);
        painter.DrawWaveforms(dc, Rect(0, 0, 400, top + 1), bands, 0, false, nav);
        out += fmt::format("# {} ps per pixel\n", scale) + Joined(dc);
    }
    testsupport::ExpectGolden(Golden("pane_zoom.txt"), out);
}

TEST_F(Drawing, RulerHeightAndSteps) {
    pd::RasterDC dc({10, 10});
    const Font font = PaneFont();
    dc.SelectFont(font);
    const pd::TextMetric tm = dc.GetTextMetrics();
    // Integer arithmetic, multiplied before it is divided: an ascent of 11 gives 77 / 4 = 19, and
    // 25 with the margin.
    EXPECT_EQ(GetTimeScaleHeight(dc, font), tm.tmAscent * 7 / 4 + 6);
    // For every zoom: a 1-2-5 value, at least 36 pixels, and the one below
    // it in the series either narrower than 36 pixels or shorter than seven
    // average characters.
    for (int64_t scale : {1, 7, 100, 1234, 3000, 50000, 1000000, 123456789}) {
        INavigatorSV nav;
        nav.SetScale(scale);
        const int64_t step = GetTimeScaleStep(dc, font, nav);
        // Becomes the highest power of ten not above the step: 2000 gives 1000 and a leading digit
        // of 2. The remainder test below then turns down a step such as 2500, whose first digit
        // alone would pass.
        int64_t p = 1;
        while (step / p >= 10) p *= 10;
        const int64_t lead = step / p;
        EXPECT_TRUE((lead == 1 || lead == 2 || lead == 5) && step % p == 0) << scale << ": " << step;
        EXPECT_GE(nav.TimeDistanceToPixels(step, 0), 36) << scale;
        // The next smaller value of the series: 500 for 1000, 1000 for 2000, 2000 for 5000.
        const int64_t below = lead == 1 ? p / 2 : lead == 2 ? p : 2 * p;
        EXPECT_TRUE(nav.TimeDistanceToPixels(below, 0) < 36 || below <= nav.PixelsToTime(7 * tm.tmAveCharWidth))
            << scale << ": " << step;
    }
}

TEST_F(Drawing, RoundTimeToDecade) {
    // A time may change only to a round one on the same pixel, the pixel being the time divided by
    // the scale. At 1500 ps a pixel both 100 and 1000 are on pixel 0, so 100 becomes 1000. At 1000
    // ps a pixel 12345 is on pixel 12 but 10000 on pixel 10, so it stays.
    struct Case {
        int64_t scale, time;
        bool fine;
        int64_t answer;
    } cases[] = {
        {150, 20, true, 100},  // same pixel: rounded
        {100, 20, true, 20},   // 100 added always reaches the next pixel
        {100, 250, true, 250},
        {1000, 12345, false, 12345},
        {1000, 20001, false, 20000},  // coarse: 10 ns on the same pixel
        {3, 7, true, 7},
        {30, 95, true, 95},
        {1500, 100, true, 1000},
    };
    for (const Case& c : cases) {
        INavigatorSV nav;
        nav.SetScale(c.scale);
        EXPECT_EQ(RoundTimeToDecade(nav, c.time, c.fine), c.answer) << c.scale << " " << c.time;
    }
}

// The ruler at several zoom levels and far from 0, where labels shorten.
TEST_F(Drawing, RulerGoldens) {
    std::string out;
    struct Case {
        int64_t origin, scale;
    } cases[] = {{0, 100}, {0, 3000}, {0, 250000}, {123456789000, 10}};
    for (const Case& c : cases) {
        INavigatorSV nav;
        nav.SetScale(c.scale);
        nav.SetOrigin(c.origin);
        nav.SetWidth(c.scale * 500);
        pd::RecordingDC dc({540, 40});
        const Font font = PaneFont();
        const int64_t step = GetTimeScaleStep(dc, font, nav);
        // Drops what the search for the step left in the recording. The height is asked for after
        // this, so calls made for it would stay in the golden.
        dc.Clear();
        DrawTimeScale(dc, Rect(-5, 0, 523, GetTimeScaleHeight(dc, font)), 0, font, step, nav);
        out += fmt::format("# origin {} scale {} step {}\n", c.origin, c.scale, step) + Joined(dc);
    }
    testsupport::ExpectGolden(Golden("ruler.txt"), out);
}

// Comments, difference marks and measurements, plain, selected and hidden.
TEST_F(Drawing, Items) {
    const int clk = panetest::Id(*doc, "top/clk"), lv = panetest::Id(*doc, "top/lv");
    auto comment = std::make_unique<KWaveComment>();
    comment->text = "edge\there";
    comment->SetPosition(KWVFPoint{clk, -1, 2, 20 * panetest::kNs, 0});
    doc->AddItem(std::move(comment), 0, false);
    auto mark = std::make_unique<KDifferenceMark>(lv, 30 * panetest::kNs, 45 * panetest::kNs);
    doc->AddItem(std::move(mark), 0, false);
    auto m = std::make_unique<KEventsExtent>(15 * panetest::kNs, 55 * panetest::kNs, clk, lv);
    doc->AddItem(std::move(m), 0, false);
    // At 250 ps a pixel this extent is 4 pixels wide, while the one from 15 to 55 ns has 160.
    auto narrow = std::make_unique<KEventsExtent>(60 * panetest::kNs, 61 * panetest::kNs, clk, clk);
    doc->AddItem(std::move(narrow), 0, false);

    // Laid out after the items were added, since a band includes itemRowsHeight and has to count
    // the room that items take in a row.
    KBandMap bands;
    int top = 1;
    for (int id : doc->Rows()) {
        const KSignalRecord* r = doc->GetSignal(id);
        bands[id] = Rect(0, top, 400, top + r->itemRowsHeight + r->height);
        top = bands[id].bottom;
    }
    INavigatorSV nav;
    nav.SetScale(250);
    nav.SetWidth(250 * 400);
    KLayoutTranslator tr(*doc, bands, nav, false);
    std::string out;
    for (int pass = 0; pass < 3; ++pass) {
        for (auto& [key, item] : doc->Items()) {
            // Selection is on from the second pass, so the last pass has items both selected and
            // hidden. The second argument of SetFlags names the bit to change, and a 0 before it
            // clears that bit.
            item->SetSelected(pass >= 1);
            item->SetFlags(pass == 2 ? KItemUI::kHidden : 0, KItemUI::kHidden);
        }
        pd::RecordingDC dc({400, top});
        dc.SelectFont(PaneFont());
        KItemPainter(*doc, config, tr, dc, true).DrawAll();
        out += fmt::format("# {}\n", pass == 0 ? "plain" : pass == 1 ? "selected, focused" : "hidden") + Joined(dc);
    }
    testsupport::ExpectGolden(Golden("items.txt"), out);

    // The same over the waveforms, as a picture (the comment selected).
    for (auto& [key, item] : doc->Items()) {
        // The last pass left every item selected and hidden, so both states are set anew for the
        // picture.
        item->SetSelected(item->index == doc->Items().begin()->first);
        item->SetFlags(0, KItemUI::kHidden);
    }
    pd::RasterDC raster({400, top + 1});
    raster.SelectFont(PaneFont());
    // The order matters: waveforms go over the background, and items come last so that they lie on
    // top of both.
    painter.DrawBackground(raster, Rect(0, 0, 400, top + 1), bands, nav);
    painter.DrawWaveforms(raster, Rect(0, 0, 400, top + 1), bands, 0, false, nav);
    KItemPainter(*doc, config, tr, raster, true).DrawAll();
    pd::testing::ExpectPngGolden(Golden("items.png"), raster.GetBitmap());
}

}  // namespace
