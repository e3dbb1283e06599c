// Owner-drawn buttons, colour wells and sprites, driven through the window
// model with their pictures checked.
#include "ukit40_ui/buttons.h"
#include "ukit40_ui/sprite.h"

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"
#include "platform_window/uiscript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace ukit {
namespace {

using plat::draw::RGB;

// Stands in as the parent window of the widgets and records the colour messages they send. The
// tests read its list in place of a real dialog's handler.
class Host : public pw::Wnd {
public:
    // One pair per WM_COLORCHANGED, oldest first: wp is the sender's control id, lp the colour.
    std::vector<std::pair<uint64_t, int64_t>> colours;
    // Notes the message first and then passes it on unchanged, so the base class still handles
    // every message the host receives.
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override {
        if (msg == WM_COLORCHANGED) colours.emplace_back(wp, lp);
        return Wnd::WindowProc(msg, wp, lp);
    }
};

class WidgetTest : public ::testing::Test {
protected:
    // The desktop and the script are global, so they are reset before each test. The host comes
    // last because it must be created on the fresh desktop. It sits at (0, 0), which lets tests
    // use host coordinates as screen coordinates.
    void SetUp() override {
        pw::Desktop::Reset({400, 300});
        pw::UiScript::Instance().Clear();
        host.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 400, 300), 0, 0);
    }
    pw::Desktop& D() { return pw::Desktop::Default(); }
    Host host;
};

TEST_F(WidgetTest, WellGridCustomCellAndKeys) {
    KColorWell well;
    ASSERT_TRUE(well.Create(pw::WS_VISIBLE, 10, 10, host.GetSafeHwnd(), 33, false, true, false, false));
    well.SetColor(0x00FF00);
    EXPECT_EQ(well.SelectedColumn(), 2);
    EXPECT_EQ(well.SelectedRow(), 3);
    EXPECT_EQ(*well.GetColor(), 0x00FF00u);
    // This colour is not in the grid, so it goes to the custom cell. The second of the four flags
    // given to Create allows that; the next test passes false there.
    well.SetColor(RGB(1, 2, 3));
    EXPECT_TRUE(well.CustomShown());
    EXPECT_EQ(*well.GetColor(), RGB(1, 2, 3));
    well.SetColor(RGB(4, 5, 6));
    EXPECT_EQ(*well.GetColor(), RGB(4, 5, 6)) << "the custom cell holds the newest colour";
    // Clicks report the colour to the parent.
    const pw::Rect cell = well.GetCellRect(0, 0);
    // Click takes screen coordinates while GetCellRect answers in the well's own, hence the
    // conversion. Two pixels in from the corner is inside the cell.
    D().Click(D().ToScreen(well.GetSafeHwnd(), pw::Point(cell.left + 2, cell.top + 2)));
    ASSERT_FALSE(host.colours.empty());
    // 33 is the id given to Create, and the cell at column 0, row 0 is black.
    EXPECT_EQ(host.colours.back(), (std::pair<uint64_t, int64_t>{33, 0x000000}));
    // Keys: left from the first cell goes to the custom cell (it is shown).
    D().PressKey(pw::VK_LEFT);
    EXPECT_EQ(well.SelectedRow(), 5);
    D().PressKey(pw::VK_RIGHT);
    EXPECT_EQ(well.SelectedColumn(), 0);
    EXPECT_EQ(well.SelectedRow(), 0);
    // The picture: the selected cell is framed black, white, black.
    D().PumpMessages();
    const plat::draw::Bitmap pic = D().Snapshot(well.GetSafeHwnd());
    // The outer black ring lies one pixel outside the cell's rectangle and the white one starts on
    // its left edge. Three pixels down keeps the probe clear of the corners.
    EXPECT_EQ(pic.GetPixel(cell.left - 1, cell.top + 3), RGB(0, 0, 0));
    EXPECT_EQ(pic.GetPixel(cell.left, cell.top + 3), RGB(255, 255, 255));
}

TEST_F(WidgetTest, WellWithoutOtherKeepsTheSelectionAndWrapsToTheStart) {
    KColorWell well;
    ASSERT_TRUE(well.Create(pw::WS_VISIBLE, 10, 10, host.GetSafeHwnd(), 34, false, false, false, false));
    well.SetColor(0xFFFFFF);
    // With no custom cell there is nowhere to put a colour the grid lacks, so the call changes
    // nothing and white stays selected.
    well.SetColor(RGB(9, 9, 9));
    EXPECT_FALSE(well.CustomShown());
    EXPECT_EQ(*well.GetColor(), 0xFFFFFFu);
    // No click has come before the key here, so the focus is set by hand.
    well.SetFocus();
    D().PressKey(pw::VK_RIGHT);
    EXPECT_EQ(well.SelectedColumn(), 0) << "right from the last cell goes to the first";
    EXPECT_EQ(well.SelectedRow(), 0);
}

TEST_F(WidgetTest, WellButtonPopupChoosesAndEscapeLeavesTheColour) {
    KWellButton b;
    ASSERT_TRUE(b.Create("", pw::WS_CHILD | pw::WS_VISIBLE, pw::Rect(20, 20, 90, 44), host.GetSafeHwnd(), 7));
    b.SetColor(RGB(255, 0, 0));
    D().Click(D().ToScreen(b.GetSafeHwnd(), pw::Point(5, 5)));
    ASSERT_TRUE(b.Popup()->IsCreated());
    EXPECT_FALSE(D().IsWindowEnabled(host.GetSafeHwnd())) << "the owner is disabled while the pop-up is open";
    D().PressKey(pw::VK_ESCAPE);
    EXPECT_FALSE(b.Popup()->IsCreated());
    EXPECT_EQ(b.GetColor(), RGB(255, 0, 0));
    EXPECT_TRUE(host.colours.empty()) << "Escape sends nothing";
    D().Click(D().ToScreen(b.GetSafeHwnd(), pw::Point(5, 5)));
    // The cell is asked for after the second click, while the pop-up's window exists again; Escape
    // destroyed the first one.
    const pw::Rect cell = b.Popup()->GetCellRect(1, 0);
    D().Click(D().ToScreen(b.Popup()->GetSafeHwnd(), pw::Point(cell.left + 2, cell.top + 2)));
    EXPECT_FALSE(b.Popup()->IsCreated());
    // A COLORREF holds red in its lowest byte, so 0x000080 is RGB(128, 0, 0), dark red.
    EXPECT_EQ(b.GetColor(), 0x000080u);
    // Exactly one message over both openings: the cancelled one added none.
    ASSERT_EQ(host.colours.size(), 1u);
    EXPECT_EQ(host.colours[0], (std::pair<uint64_t, int64_t>{7, 0x000080}));
    // Its picture: a swatch of the colour; disabled, the arrow stays and the
    // swatch goes.
    D().PumpMessages();
    plat::draw::Bitmap pic = D().Snapshot(b.GetSafeHwnd());
    EXPECT_EQ(pic.GetPixel(10, 10), plat::draw::COLORREF(0x000080));
    b.EnableWindow(false);
    D().PumpMessages();
    pic = D().Snapshot(b.GetSafeHwnd());
    EXPECT_NE(pic.GetPixel(10, 10), plat::draw::COLORREF(0x000080));
    // Enabled again first, so that a missing swatch in the next picture is due to "None" and not
    // to the disabled state.
    b.EnableWindow(true);
    b.SendMessage(WM_NONECOLOR);
    EXPECT_TRUE(b.NoneChosen());
    D().PumpMessages();
    pic = D().Snapshot(b.GetSafeHwnd());
    EXPECT_NE(pic.GetPixel(10, 10), plat::draw::COLORREF(0x000080)) << "\"None\" instead of the swatch";
}

TEST_F(WidgetTest, PopupNearTheBottomOpensAbove) {
    KPopupColorWell p;
    // The button ends at 296 on a screen 300 high, which leaves 4 pixels below it. The pop-up must
    // therefore end where the button starts, at 280.
    const pw::Rect button(100, 280, 170, 296);
    ASSERT_TRUE(p.Create(0, button, host.GetSafeHwnd(), true, true, false));
    EXPECT_EQ(p.GetWindowRect().bottom, button.top);
    p.Close();
    KPopupColorWell q;
    // Only 20 pixels remain from the button's left edge to the screen's, so the pop-up extends to
    // the left and shares the button's right edge, 398.
    ASSERT_TRUE(q.Create(0, pw::Rect(380, 10, 398, 30), host.GetSafeHwnd(), false, false, false));
    EXPECT_EQ(q.GetWindowRect().right, 398) << "right-aligned at the screen's edge";
    q.Close();
}

// Builds the test bitmaps on the first call and returns the same module afterwards. Tests add and
// remove it by address, so it must be one object that outlives them all.
pw::Module& Bitmaps() {
    static pw::Module m("bitmaps");
    static bool made = false;
    if (!made) {
        made = true;
        // A red cross on magenta, the magenta to be transparent.
        plat::draw::Bitmap b = plat::draw::Bitmap::Create(9, 9);
        b.Fill(RGB(255, 0, 255));
        // The comma keeps both calls in the loop body: one draws row 4, the other column 4.
        for (int i = 0; i < 9; ++i) b.SetPixel(i, 4, RGB(255, 0, 0)), b.SetPixel(4, i, RGB(255, 0, 0));
        m.AddBitmap("CROSS", b.ToDib(24));
        plat::draw::Bitmap g = plat::draw::Bitmap::Create(12, 10);
        g.Fill(RGB(192, 192, 192));
        // A black block, x 2 to 9 and y 2 to 7, with a grey border two pixels wide all round.
        for (int y = 2; y < 8; ++y)
            for (int x = 2; x < 10; ++x) g.SetPixel(x, y, RGB(0, 0, 0));
        m.AddBitmap(900, g.ToDib(4));
    }
    return m;
}

TEST_F(WidgetTest, SpritesShowTheBackgroundThrough) {
    pw::AddResourceModule(&Bitmaps());
    CSprite missing;
    EXPECT_EQ(missing.Create("NO_SUCH", RGB(255, 0, 255)), 0);
    ASSERT_EQ(pw::UiScript::Instance().messageBoxes.size(), 1u);
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes[0].text, "Bitmap NO_SUCH cannot be loaded");
    plat::draw::RasterDC dc(pw::Size(20, 20));
    // A sprite whose Create failed can still be asked to draw; it reports 0.
    EXPECT_EQ(missing.Draw(dc, 0, 0), 0);
    CSprite cross;
    ASSERT_EQ(cross.Create("CROSS", RGB(255, 0, 255)), 1);
    dc.FillRect(pw::Rect(0, 0, 20, 20), plat::draw::Brush::Hatched(plat::draw::HS_CROSS, RGB(0, 0, 255)));
    const plat::draw::COLORREF under = dc.GetPixel({3, 1});
    ASSERT_EQ(cross.Draw(dc, 2, 2), 1);
    // The sprite is drawn at (2, 2), so this is its pixel (4, 1), on the upright arm of the cross.
    EXPECT_EQ(dc.GetPixel({2 + 4, 2 + 1}), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel({3, 1}), under) << "the pattern shows through the transparent pixels";
    EXPECT_EQ(dc.GetPixel({2, 2}), RGB(255, 255, 255)) << "the transparent corner keeps the background";
    pw::RemoveResourceModule(&Bitmaps());
}

TEST_F(WidgetTest, FlatButtonHasNoFrameUntilTheMouseComes) {
    pw::AddResourceModule(&Bitmaps());
    CFlatButton f;
    ASSERT_TRUE(f.Create("CROSS", pw::WS_CHILD | pw::WS_VISIBLE | pw::BS_OWNERDRAW, pw::Rect(100, 100, 130, 130),
                         host.GetSafeHwnd(), 12));
    // Only the transparent colour is passed, as red, green and blue; the bitmap's name appears
    // nowhere but in the button's caption.
    ASSERT_TRUE(f.LoadBitmapA(255, 0, 255));
    // Puts the pointer outside the button, so the first picture starts from a known state.
    D().MouseMove(pw::Point(5, 5));
    D().PumpMessages();
    plat::draw::Bitmap pic = D().Snapshot(f.GetSafeHwnd());
    EXPECT_EQ(pic.GetPixel(0, 0), pw::GetSysColor(pw::COLOR_BTNFACE)) << "no frame";
    D().MouseMove(pw::Point(110, 110));
    D().PumpMessages();
    pic = D().Snapshot(f.GetSafeHwnd());
    EXPECT_EQ(pic.GetPixel(0, 0), pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT)) << "raised while the mouse is over it";
    D().MouseMove(pw::Point(5, 5));
    D().PumpMessages();
    pic = D().Snapshot(f.GetSafeHwnd());
    EXPECT_EQ(pic.GetPixel(0, 0), pw::GetSysColor(pw::COLOR_BTNFACE));
    pw::RemoveResourceModule(&Bitmaps());
}

TEST_F(WidgetTest, BitmapButtonLayoutsAndMissingBitmaps) {
    pw::AddResourceModule(&Bitmaps());
    KBitmapButton alone;
    ASSERT_TRUE(alone.Create("Text", pw::WS_CHILD | pw::WS_VISIBLE, KBitmapButton::kAlone, 900u,
                             pw::Rect(10, 150, 60, 180), host.GetSafeHwnd(), 21));
    EXPECT_TRUE(alone.TextRect().IsEmpty());
    const pw::Rect br = alone.BitmapRect();
    EXPECT_EQ(br.Width(), 12);
    // Integer division: 35 / 2 gives 17.
    EXPECT_EQ(br.left, (47 - 12) / 2);
    KBitmapButton left;
    ASSERT_TRUE(left.Create("Go", pw::WS_CHILD | pw::WS_VISIBLE, KBitmapButton::kLeft, 900u,
                            pw::Rect(70, 150, 170, 180), host.GetSafeHwnd(), 22));
    EXPECT_EQ(left.BitmapRect().left, 5);
    // With a bitmap 12 wide starting at 5, the right edge is 17 and the text starts at 18.
    EXPECT_EQ(left.TextRect().left, left.BitmapRect().right + 1);
    left.SizeToContent();
    // Holds when the window is as high as its client area and at least 10 + 13 = 23 pixels, 10
    // being the bitmap's height.
    EXPECT_EQ(left.GetWindowRect().Height(), std::max(10, left.GetClientRect().Height() - 13) + 13);
    // The light grey of the bitmap became the face colour.
    D().PumpMessages();
    const plat::draw::Bitmap pic = D().Snapshot(alone.GetSafeHwnd());
    // Pixel (5, 5) of the bitmap is in the black block, which must keep its colour.
    EXPECT_EQ(pic.GetPixel(br.left + 5, br.top + 5), RGB(0, 0, 0));
    KBitmapButton bad;
    EXPECT_FALSE(bad.Create("x", pw::WS_CHILD, 0, "NOT_THERE", pw::Rect(0, 0, 10, 10), host.GetSafeHwnd(), 23));
    // 21 is the id of a button that exists in the host, so the missing bitmap is what makes this
    // fail.
    EXPECT_EQ(bad.AttachButton(21, 0, "NOT_THERE", host.GetSafeHwnd()), 0);
    pw::RemoveResourceModule(&Bitmaps());
}

// Disabled, a button's label is etched: the glyphs' strokes in the shadow
// colour over a highlight one pixel down and right, the face around them.
// The edges of anti-aliased glyphs are not strokes: taken as ink they merge
// the letters into one grey bar.
TEST_F(WidgetTest, DisabledLabelIsEtchedNotABar) {
    pw::AddResourceModule(&Bitmaps());
    KBitmapButton b;
    ASSERT_TRUE(b.Create("Go Mo", pw::WS_CHILD | pw::WS_VISIBLE, KBitmapButton::kLeft, 900u, pw::Rect(10, 10, 130, 50),
                         host.GetSafeHwnd(), 31));
    D().PumpMessages();
    // Taken before the button is disabled, as the measure for the number of stroke pixels below.
    const plat::draw::Bitmap enabled = D().Snapshot(b.GetSafeHwnd());
    b.EnableWindow(false);
    D().PumpMessages();
    const plat::draw::Bitmap pic = D().Snapshot(b.GetSafeHwnd());
    // Writes the picture for viewing only when the variable is set; the checks do not depend on
    // it.
    if (const char* out = std::getenv("HDL_TEST_TMP")) pic.WritePng(std::filesystem::path(out) / "disabled.png");
    const pw::Rect t = b.TextRect();
    // An empty rectangle would leave the loops nothing to count.
    ASSERT_FALSE(t.IsEmpty());
    const auto face = pw::GetSysColor(pw::COLOR_BTNFACE), shadow = pw::GetSysColor(pw::COLOR_BTNSHADOW),
               light = pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT);
    // Each pixel of the label's rectangle is compared with the three colours, a true comparison
    // adding 1. Strokes come from the enabled picture at the same place: with a face red of 192,
    // values under 96 count.
    int ink = 0, etched = 0, other = 0, strokes = 0;
    for (int y = t.top; y < t.bottom; ++y)
        for (int x = t.left; x < t.right; ++x) {
            const auto c = pic.GetPixel(x, y);
            ink += c == shadow;
            etched += c == light;
            other += c != face && c != shadow && c != light;
            // The enabled label's strokes: more than half way to black.
            strokes += plat::draw::GetRValue(enabled.GetPixel(x, y)) < plat::draw::GetRValue(face) / 2;
        }
    EXPECT_GT(ink, 20) << "the label shows";
    EXPECT_GT(etched, 10) << "with its highlight";
    EXPECT_EQ(other, 0) << "nothing but face, shadow and highlight";
    // Allows a quarter more than the strokes: 100 of them permit up to 125 shadow pixels. Together
    // with the lower bound on ink, it also demands at least 17 strokes, since 17 + 4 = 21.
    EXPECT_LE(ink, strokes + strokes / 4) << "the strokes of the enabled label (" << strokes << " pixels), not a bar";
    pw::RemoveResourceModule(&Bitmaps());
}

}  // namespace
}  // namespace ukit
