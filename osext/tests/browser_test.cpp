// The browser control driven by the mouse and keys: hit tests, the end
// buttons' notifications, browse steps refused or taken, and the palette.
#include "osext/browser.h"

#include "osext/module.h"
#include "platform_window/syscolors.h"

#include <gtest/gtest.h>

namespace osext {
namespace {

namespace pw = plat::win;
using plat::draw::Point;
using plat::draw::Rect;

// Logs the notifications and, when refuse is set, turns down a browse request (code 0) by clearing
// allow. Each WM_NOTIFY is read as NMBROWSERCONTROL, so a child that sends a different structure
// can't be placed in this window.
class Parent : public pw::Wnd {
public:
    std::vector<std::string> log;
    bool refuse = false;
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override {
        if (msg == pw::WM_NOTIFY) {
            auto* nm = reinterpret_cast<NMBROWSERCONTROL*>(lp);
            log.push_back("code " + std::to_string(nm->hdr.code) + " id " + std::to_string(nm->id));
            if (nm->hdr.code == 0 && refuse) nm->allow = 0;
        }
        return Wnd::WindowProc(msg, wp, lp);
    }
};

// OnBrowse agrees each time, so a refusal in these tests comes from the parent.
class BrowserSink : public IBrowserControlSink {
public:
    std::vector<std::string> log;
    bool OnBrowse(int32_t id) override {
        log.push_back("browse " + std::to_string(id));
        return true;
    }
    void OnPrevious(int32_t id) override { log.push_back("previous " + std::to_string(id)); }
    void OnNext(int32_t id) override { log.push_back("next " + std::to_string(id)); }
};

class BrowserTest : public ::testing::Test {
protected:
    // The reset has to come first, since the classes and the parent window are then set up on the
    // fresh desktop.
    void SetUp() override {
        pw::Desktop::Reset({400, 300});
        RegisterClasses();
        parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, Rect(0, 0, 400, 300), 0, 0);
        images = pw::ImageList(plat::draw::Size(16, 16));
        // One strip of 32 pixels gives two images of 16, the numbers 0 and 1 that the entries
        // below use. The mask colour doesn't occur in the strip, so both images are opaque.
        plat::draw::Bitmap strip = plat::draw::Bitmap::Create(32, 16);
        strip.Fill(plat::draw::RGB(0, 0, 200));
        images.Add(strip, plat::draw::RGB(1, 1, 1));
    }
    // Places controls below one another with a gap of 10: a first control of height 20 covers y 10
    // to 30 and the next starts at 40. A screen point thus meets one of them at most. They share
    // one sink, so its log mixes the controls of a test.
    IBrowserControl* Make(int w, int h, uint32_t style = BCS_HORIZONTAL) {
        const int y = next;
        next += h + 10;
        const pw::HWND hw = D().CreateWindowEx(0, "Veltrix_BrowserControl", "", pw::WS_CHILD | pw::WS_VISIBLE | style,
                                               Rect(10, y, 10 + w, y + h), parent.GetSafeHwnd(), 77);
        IBrowserControl* c = BrowserControlOf(hw);
        if (c) {
            c->SetImageList(&images);
            c->AddSink(&sink);
        }
        return c;
    }
    // The desktop's mouse calls take screen coordinates, while the tests give points relative to a
    // control.
    Point At(IBrowserControl* c, Point p) { return D().ToScreen(c->GetWindow(), p); }
    pw::Desktop& D() { return pw::Desktop::Default(); }
    Parent parent;
    BrowserSink sink;
    int next = 10;
    pw::ImageList images;
};

// The three cells have equal whole-pixel sizes. A width of 60 gives 20 each, so x 59 is in cell 2;
// a width of 62 still gives 20, and the last two columns belong to no cell. A vertical control
// divides its height instead, so y 45 of 60 is in cell 2.
TEST_F(BrowserTest, HitTestsByCell) {
    IBrowserControl* c = Make(60, 20);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->HitTest(Point(59, 5)), 2);
    EXPECT_EQ(c->HitTest(Point(0, 5)), 0);
    // With a height of 20 the last row of pixels is y 19.
    EXPECT_EQ(c->HitTest(Point(5, 20)), -1);
    IBrowserControl* wide = Make(62, 20);
    EXPECT_EQ(wide->HitTest(Point(61, 5)), -1);
    D().Click(At(wide, Point(61, 5)));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(wide->Pressed(i)) << "a press outside the cells presses nothing";
    IBrowserControl* stacked = Make(20, 60, BCS_VERTICAL);
    EXPECT_EQ(stacked->HitTest(Point(5, 45)), 2);
    plat::draw::Size ideal;
    stacked->GetIdealSize(&ideal);
    EXPECT_EQ(ideal,
              plat::draw::Size(pw::GetSystemMetrics(pw::SM_CXVSCROLL), 3 * pw::GetSystemMetrics(pw::SM_CYVSCROLL)));
}

TEST_F(BrowserTest, EndButtonsReportWhereverTheyAreReleased) {
    IBrowserControl* c = Make(60, 20);
    c->AddEntry(5, 0, "five");
    EXPECT_EQ(c->GetCurrent(), 5) << "the first entry becomes current";
    EXPECT_EQ(parent.log, std::vector<std::string>{"code 0 id 5"});
    D().MouseDown(At(c, Point(5, 5)));
    EXPECT_TRUE(c->Pressed(0));
    // Lets the pending repaint happen before the snapshot is taken.
    D().PumpMessages();
    // Pressed, the first button's top-left edge is the dark shadow; the
    // others stay raised with the highlight.
    const plat::draw::Bitmap pic = D().Snapshot(c->GetWindow());
    EXPECT_EQ(pic.GetPixel(0, 0), pw::GetSysColor(pw::COLOR_3DDKSHADOW));
    EXPECT_EQ(pic.GetPixel(20, 0), pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT));
    // This point is far outside the control, so the release can be reported only if the control
    // still receives the mouse after the pointer has left it.
    D().MouseMove(At(c, Point(150, 150)));
    EXPECT_FALSE(c->Pressed(0)) << "off the button it looks released";
    D().MouseUp(At(c, Point(150, 150)));
    EXPECT_EQ(parent.log.back(), "code 1 id 5");
    EXPECT_EQ(sink.log.back(), "previous 5");
    // x 45 lies in cell 2, the button for the next entry. Parent and sink are both told, the
    // parent with a code and the sink with a call.
    D().Click(At(c, Point(45, 5)));
    EXPECT_EQ(parent.log.back(), "code 2 id 5");
    EXPECT_EQ(sink.log.back(), "next 5");
}

TEST_F(BrowserTest, RefusedBrowseChangesNothingAndBlueArrowsShowAway) {
    IBrowserControl* c = Make(60, 20);
    c->AddEntry(1, 0, "one");
    c->AddEntry(2, 1, "two");
    // Adding the first entry has already browsed to it, and that line would spoil the check for an
    // empty log.
    sink.log.clear();
    parent.refuse = true;
    c->SetCurrent(2);
    EXPECT_EQ(c->Browsed(), 1);
    EXPECT_TRUE(sink.log.empty()) << "the sinks are not asked";
    parent.refuse = false;
    // Pick entry 1 in the palette while 2 is current: blue arrows.
    D().Click(At(c, Point(30, 5)));
    const pw::HWND pal = c->Palette();
    ASSERT_TRUE(D().IsWindow(pal));
    D().Click(D().ToScreen(pal, Point(3, 3)));
    EXPECT_FALSE(D().IsWindow(pal));
    EXPECT_EQ(c->Browsed(), 1);
    // The browsed entry is 1 while the current one is 2, so both end buttons change to the images
    // for being away.
    EXPECT_EQ(c->ButtonImage(0), 3);
    EXPECT_EQ(c->ButtonImage(2), 4);
    EXPECT_FALSE(c->Pressed(1)) << "the middle button comes up again";
    D().Click(At(c, Point(30, 5)));
    // The second entry lies 20 pixels to the right of the first. Choosing it makes the browsed and
    // the current entry the same again.
    D().Click(D().ToScreen(c->Palette(), Point(3 + 20, 3)));
    EXPECT_EQ(c->Browsed(), 2);
    EXPECT_EQ(c->ButtonImage(0), 0) << "the current entry: black arrows";
}

TEST_F(BrowserTest, PaletteKeysAndEmptyPalette) {
    IBrowserControl* empty = Make(60, 20);
    D().Click(At(empty, Point(30, 5)));
    pw::HWND pal = empty->Palette();
    // The palette opens even without entries. A click then just closes it, and Browsed keeps its
    // -1 for none.
    ASSERT_TRUE(D().IsWindow(pal));
    EXPECT_EQ(PaletteStateOf(pal).rows, 0);
    D().PressKey(pw::VK_RIGHT);  // no entries: nothing to move over
    D().Click(D().ToScreen(pal, Point(5, 5)));
    EXPECT_FALSE(D().IsWindow(pal));
    EXPECT_EQ(empty->Browsed(), -1);
    IBrowserControl* c = Make(60, 20);
    // Eight entries in six columns make rows of 6 and 2, so the Down key meets both a wrap and a
    // gap in the second row.
    for (int i = 0; i < 8; ++i) c->AddEntry(100 + i, i % 2, ("entry " + std::to_string(i)).c_str());
    D().Click(At(c, Point(30, 5)));
    pal = c->Palette();
    const PaletteState s = PaletteStateOf(pal);
    EXPECT_EQ(s.columns, 6);
    EXPECT_EQ(s.rows, 2);
    D().PressKey(pw::VK_LEFT);
    EXPECT_EQ(PaletteStateOf(pal).hot, 6) << "from none, left goes to n - 2";
    D().PressKey(pw::VK_RIGHT);
    EXPECT_EQ(PaletteStateOf(pal).hot, 7);
    // Entry 7 is in the second column of the second row, and entry 1 is in the same column of the
    // first.
    D().PressKey(pw::VK_DOWN);
    EXPECT_EQ(PaletteStateOf(pal).hot, 1) << "down from 7 wraps to the first row";
    D().PressKey(pw::VK_RIGHT);
    D().PressKey(pw::VK_DOWN);
    EXPECT_EQ(PaletteStateOf(pal).hot, 2) << "down from 2 would be 8, which does not exist";
    D().PressKey(pw::VK_ESCAPE);
    EXPECT_FALSE(D().IsWindow(pal));
    // Entry 100 was browsed when it was added as the first one, before the palette opened.
    EXPECT_EQ(c->Browsed(), 100) << "Escape browses nothing";
}

}  // namespace
}  // namespace osext

namespace osext {
namespace {

// The double arrows of the button strips: in each of the two arrows of an
// image the columns from the tip to the base are 1, 3 and 5 pixels high,
// centred on the middle row; the images toward the end mirror them.
TEST(BrowserImages, DoubleArrowsGrowFromTheirTips) {
    for (int strip : {101, 102}) {
        const plat::draw::Bitmap b = plat::win::LoadBitmap(ModuleHandle(), strip);
        // Both strips hold five images of 7 by 7 pixels side by side.
        ASSERT_EQ(b.Width(), 35) << strip;
        ASSERT_EQ(b.Height(), 7) << strip;
        const plat::draw::COLORREF ink = plat::draw::RGB(0, 0, 0);
        // Image 0 goes toward the start (left or up), image 2 toward the end.
        for (int image : {0, 2}) {
            std::string profile;  // the ink's extent across the arrow, step by step
            for (int along = 0; along < 7; ++along) {
                int count = 0, first = -1, last = -1;
                for (int across = 0; across < 7; ++across) {
                    // The arrows run along x in strip 101 and along y in strip 102. Swapping the
                    // axes lets one loop read both, while image * 7 still moves along x in either
                    // case.
                    int x = strip == 101 ? along : across, y = strip == 101 ? across : along;
                    if (b.GetPixel(image * 7 + x, y) == ink) {
                        ++count;
                        if (first < 0) first = across;
                        last = across;
                    }
                }
                // Centred on pixel 3 means that the two ends add up to 6, such as 2 and 4 for a
                // height of 3. The step without ink between the two arrows has no ends to compare.
                if (count) {
                    EXPECT_EQ(first + last, 6) << strip << " image " << image << " step " << along;
                }
                // At most 7 pixels are counted, so one digit per step is enough.
                profile += char('0' + count);
            }
            // Image 0 shows a tip first: 1, 3, 5, a gap of 0, then the second arrow. Image 2
            // starts at a base, which reverses the digits.
            EXPECT_EQ(profile, image == 0 ? "1350135" : "5310531") << strip << " image " << image;
        }
    }
}

}  // namespace
}  // namespace osext
