// Fonts: the names the system's dialogs use resolve to installed faces.
#include "platform_draw/fonts.h"

#include "platform_draw/recording.h"

#include <gtest/gtest.h>

namespace plat::draw {
namespace {

// Face names match whatever their case. An unknown or empty name falls back on the family and
// pitch bits, so a roman family still gives a serif face and fixed pitch a monospaced one.
TEST(Fonts, WindowsFacesMapOntoMetricCompatibleFaces) {
    struct Case {
        const char* face;
        uint8_t pitchAndFamily;
        const char* family;
    } cases[] = {
        {"Arial", 0, "Liberation Sans"},
        {"arial", 0, "Liberation Sans"},
        {"MS Sans Serif", 0, "Liberation Sans"},
        {"Courier New", 0, "Liberation Mono"},
        {"Times New Roman", 0, "Liberation Serif"},
        {"DejaVu Sans Mono", 0, "DejaVu Sans Mono"},
        {"No Such Face At All", FF_ROMAN, "DejaVu Serif"},
        {"", FIXED_PITCH, "DejaVu Sans Mono"},
        {"", FF_SWISS, "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        LogFont f;
        f.faceName = c.face;
        f.pitchAndFamily = c.pitchAndFamily;
        EXPECT_EQ(ResolveFontFace(f).family, c.family) << c.face;
    }
    LogFont bold;
    bold.faceName = "Arial";
    bold.weight = FW_BOLD;
    bold.italic = 1;
    const FontFace face = ResolveFontFace(bold);
    EXPECT_TRUE(face.bold && face.italic);
    // Bold italic has to come from a font file of its own, not from the regular face with flags
    // set.
    EXPECT_NE(face.file.find("LiberationSans-BoldItalic"), std::string::npos) << face.file;
}

// A positive height is the whole cell, a negative one the cell less its internal leading. For -20
// the cell is 18 + 4 = 22 pixels, of which 2 are internal leading.
TEST(Fonts, HeightsAreCellOrCharacterHeights) {
    LogFont cell;
    cell.faceName = "Arial";
    cell.height = 20;
    EXPECT_EQ(GetFontMetrics(cell).tm.tmHeight, 20);
    LogFont character = cell;
    character.height = -20;
    const TextMetric tm = GetFontMetrics(character).tm;
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20);
    // Arial's (Liberation Sans') win ascent and descent: a 20-pixel character
    // height gives an 18 + 4 pixel cell.
    EXPECT_EQ(tm.tmAscent, 18);
    EXPECT_EQ(tm.tmDescent, 4);
    LogFont wide = character;
    wide.width = 20;
    EXPECT_EQ(GetFontMetrics(wide).tm.tmAveCharWidth, 20);
    // 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11 and negative
    // because points measure character height.
    EXPECT_EQ(PointsToHeight(8, 96), -11);
}

TEST(Fonts, MonospacedAdvancesAreEqualAndExtentsAddUp) {
    LogFont mono;
    mono.faceName = "Courier New";
    mono.height = -13;
    const std::vector<int32_t> adv = GetCharAdvances(mono, "iW.");
    EXPECT_EQ(adv[0], adv[1]);
    EXPECT_EQ(adv[1], adv[2]);
    RecordingDC dc;
    dc.SelectFont(mono);
    // The extent has to be the plain sum of the advances, without kerning or rounding in between.
    EXPECT_EQ(dc.GetTextExtent("iW.").cx, adv[0] * 3);
    EXPECT_EQ(dc.GetTextFace(), "Liberation Mono");
}

TEST(Fonts, TabStops) {
    RecordingDC dc;
    LogFont mono;
    mono.faceName = "Courier New";
    mono.height = -13;
    dc.SelectFont(mono);
    const int32_t w = dc.GetTextExtent("a").cx;
    const int32_t one[] = {50};
    // The tab moves b to the stop at 50, measured from the start of the string and not from the
    // end of a, so the extent is 50 plus one character.
    EXPECT_EQ(dc.GetTabbedTextExtent("a\tb", 1, one).cx, 50 + w);
    const int32_t stops[] = {30, 80};
    EXPECT_EQ(dc.GetTabbedTextExtent("a\tb\tc", 2, stops).cx, 80 + w);
    // The first two tabs reach 30 and 80. The third has no stop left and adds w, and x adds
    // another w.
    EXPECT_EQ(dc.GetTabbedTextExtent("\t\t\tx", 2, stops).cx, 80 + 2 * w)
        << "past the last stop a tab is one character wide";
    const int32_t ave = dc.GetTextMetrics().tmAveCharWidth;
    // With no stops given, they lie eight average character widths apart.
    EXPECT_EQ(dc.GetTabbedTextExtent("\tx", 0, nullptr).cx, 8 * ave + w);
}

}  // namespace
}  // namespace plat::draw
