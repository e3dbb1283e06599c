// Owner-drawn menus: transforming, image mappings, tool-bar images,
// measuring, mnemonics, texts, and the drawn items.
#include "winaids/enhancedmenu.h"

#include "platform_draw/raster.h"
#include "platform_window/controls.h"
#include "platform_window/syscolors.h"
#include "platform_window/uiscript.h"

#include <gtest/gtest.h>

namespace winaids {
namespace {

namespace pw = plat::win;
using plat::draw::RGB;

pw::Module& Resources() {
    static pw::Module m("menus");
    static bool made = false;
    if (!made) {
        made = true;
        // Three 16 by 16 images: red, green, blue squares on light grey.
        plat::draw::Bitmap strip = plat::draw::Bitmap::Create(48, 16);
        strip.Fill(RGB(192, 192, 192));
        const plat::draw::COLORREF c[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
        for (int i = 0; i < 3; ++i)
            for (int y = 3; y < 13; ++y)
                for (int x = 3; x < 13; ++x) strip.SetPixel(i * 16 + x, y, c[i]);
        m.AddBitmap(500, strip.ToDib(4));
        // version, width, height, count, commands: a separator after the first.
        m.AddToolbar(500, {1, 16, 16, 4, 101, 0, 102, 103});
        m.AddToolbar(501, {1, 16, 16, 60000, 201});  // a count the record does not hold
        m.AddBitmap(501, strip.ToDib(4));
    }
    return m;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({400, 300});
        owner.SetMenu(&menu);
        owner.Create("Window", "", pw::WS_POPUP, plat::draw::Rect(0, 0, 10, 10), 0, 0);
        sub = pw::CreatePopupMenu();
        pw::AppendMenu(sub, pw::MF_STRING, 101, "&Open\tCtrl+O");
        pw::AppendMenu(sub, pw::MF_SEPARATOR, 0, "");
        pw::AppendMenu(sub, pw::MF_STRING | pw::MF_CHECKED, 102, "&Save");
        pw::AppendMenu(sub, pw::MF_STRING | pw::MF_GRAYED, 103, "E&xit");
        pw::AppendMenu(sub, pw::MF_STRING | pw::MF_CHECKED, 104, "Check");
        pw::AppendMenu(sub, pw::MF_STRING, 105, " ");
        bar = pw::CreateMenu();
        pw::AppendMenu(bar, pw::MF_POPUP, sub, "&File");
        pw::AppendMenu(bar, pw::MF_STRING, 200, "&Help");
        menu.Attach(bar);
    }
    CEnhancedMenu menu{plat::draw::Size(16, 16)};
    winaids::CMenuOwnerWnd owner;
    pw::HMENU bar = 0, sub = 0;
};

TEST_F(MenuTest, TransformLeavesSeparatorsAndIsIdempotent) {
    EXPECT_FALSE(menu.SetDefaultImageMapping(0));
    EXPECT_TRUE(menu.SetDefaultImageMapping(MENUIMAGE_NONE));
    menu.MapImage(102, 1);
    menu.Transform();
    EXPECT_EQ(pw::GetMenuState(sub, 1, pw::MF_BYPOSITION) & pw::MF_OWNERDRAW, 0u) << "separators stay";
    EXPECT_NE(pw::GetMenuState(sub, 0, pw::MF_BYPOSITION) & pw::MF_OWNERDRAW, 0u);
    EXPECT_EQ(menu.GetImageMapping(102), 1) << "a mapping made before transforming stays";
    EXPECT_EQ(menu.GetImageMapping(101), MENUIMAGE_NONE);
    std::string text;
    EXPECT_EQ(menu.GetMenuStringA(sub, 101, &text, 0), 12);
    EXPECT_EQ(text, "&Open\tCtrl+O");
    menu.Transform();
    EXPECT_EQ(menu.GetMenuStringA(sub, 101, &text, 0), 12) << "a second transformation changes nothing";
    EXPECT_TRUE(menu.SetMenuString(sub, 101, "&Load", 0));
    menu.GetMenuStringA(sub, 101, &text, 0);
    EXPECT_EQ(text, "&Load");
    const pw::HMENU foreign = pw::CreatePopupMenu();
    EXPECT_FALSE(menu.SetMenuString(foreign, 101, "x", 0));
    EXPECT_EQ(menu.HandleMenuChar('x', 0, foreign), 0);
    pw::DestroyMenu(foreign);
}

TEST_F(MenuTest, MnemonicsAnswerTheFirstMatch) {
    menu.Transform();
    EXPECT_EQ(menu.HandleMenuChar('s', 0, sub), 2 | (2 << 16));
    EXPECT_EQ(menu.HandleMenuChar('X', 0, sub), 3 | (2 << 16));
    EXPECT_EQ(menu.HandleMenuChar('q', 0, sub), 0);
    pw::AppendMenu(sub, pw::MF_STRING, 106, "&Second save");
    menu.TransformMenu(sub);
    EXPECT_EQ(menu.HandleMenuChar('S', 0, sub), 2 | (2 << 16)) << "two items with one mnemonic: the first";
    EXPECT_EQ(menu.HandleMenuChar('f', 0, bar), 0 | (2 << 16));
}

TEST_F(MenuTest, ToolbarImagesSkipSeparatorsAndCountsAreBounded) {
    ASSERT_TRUE(menu.AddToolbarImage(500, &Resources()));
    EXPECT_EQ(menu.GetImageMapping(101), 0);
    EXPECT_EQ(menu.GetImageMapping(102), 2) << "the separator took an index";
    EXPECT_EQ(menu.GetImageMapping(103), 3);
    EXPECT_TRUE(menu.AddToolbarImage(501, &Resources()));
    EXPECT_EQ(menu.GetImageMapping(201), 3);
    EXPECT_FALSE(menu.AddToolbarImage(999, &Resources()));
    EXPECT_EQ(menu.AddImage(500, &Resources()), 6);
    menu.Clear();
    EXPECT_EQ(menu.AddImage(500, &Resources()), -1) << "after Clear the list refuses images";
    EXPECT_EQ(menu.GetImageMapping(101), MENUIMAGE_NONE);
}

struct MeasureCase {
    const char* what;
    uint32_t key;
    bool menuBar;
    int extraWidth;  // beyond the text's width less any "&"
    bool imageBox;   // 2 * cx + 2 added
};

TEST_F(MenuTest, Measuring) {
    menu.MapImage(200, 0);
    menu.TransformMenuBar();
    plat::draw::RasterDC dc(plat::draw::Size(1, 1));
    dc.SelectFont(plat::draw::StockFont(plat::draw::DEFAULT_GUI_FONT));
    const int amp = dc.GetTextExtent("&").cx;
    const int cyMenu = pw::GetSystemMetrics(pw::SM_CYMENU);
    const MeasureCase cases[] = {
        {"&Open\tCtrl+O", 101, true, 0, true},         // not top level: 2cx + 2
        {"&File", sub | 0x80000000u, true, 0, false},  // top level, bar, no image
        {"&Help", 200, true, 6, false},                // top level with an image: plus 6
        {"", 105, true, 0, true},                      // one blank measures as empty
    };
    for (const MeasureCase& c : cases) {
        pw::MEASUREITEMSTRUCT m;
        m.itemData = c.key;
        menu.MeasureItem(&m);
        const std::string t = c.what;
        int w = dc.GetTextExtent(t).cx - (t.find('&') != std::string::npos ? amp : 0) + c.extraWidth;
        if (c.imageBox) w += 2 * 16 + 2;
        EXPECT_EQ(int(m.itemWidth), w) << c.what;
        const int cy = dc.GetTextExtent(t).cy;
        const bool top = c.key == 200 || c.key == (sub | 0x80000000u);
        EXPECT_EQ(int(m.itemHeight), std::max(top ? cy + 6 : cy + 3, cyMenu)) << c.what;
    }
    pw::MEASUREITEMSTRUCT unknown;
    unknown.itemData = 4242;
    unknown.itemWidth = 7;
    menu.MeasureItem(&unknown);
    EXPECT_EQ(unknown.itemWidth, 7u) << "an item without a record keeps the proposed size";
}

TEST_F(MenuTest, DrawnItems) {
    ASSERT_TRUE(menu.AddToolbarImage(500, &Resources()));
    menu.MapImage(103, 1);  // the toolbar gave it an image the strip does not have
    menu.Transform();
    // Selected: the "Open" item (position 0) gets the highlight and a
    // raised image box.
    const plat::draw::Bitmap selected = pw::RenderMenu(sub, owner.GetSafeHwnd(), 0);
    const plat::draw::Bitmap plain = pw::RenderMenu(sub, owner.GetSafeHwnd(), -1);
    ASSERT_FALSE(selected.IsNull());
    const int rowH = pw::GetSystemMetrics(pw::SM_CYMENU);
    EXPECT_EQ(selected.GetPixel(60, 3 + rowH / 2), pw::GetSysColor(pw::COLOR_HIGHLIGHT));
    EXPECT_EQ(plain.GetPixel(60, 3 + rowH / 2 + 6), pw::GetSysColor(pw::COLOR_BTNFACE));
    EXPECT_EQ(selected.GetPixel(4, 3), pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT)) << "raised box";
    // Checked "Save" (image 2, the green square) lies sunken on the dither.
    const int saveTop = 3 + rowH + 9;
    EXPECT_EQ(plain.GetPixel(4, saveTop), pw::GetSysColor(pw::COLOR_BTNSHADOW));
    const plat::draw::COLORREF d1 = plain.GetPixel(5, saveTop + 1), d2 = plain.GetPixel(6, saveTop + 1);
    EXPECT_NE(d1, d2) << "dithered behind the image";
    const int imgY = saveTop + 1 + (rowH - 16 - 2) / 2;
    EXPECT_EQ(plain.GetPixel(3 + 2 + 8, imgY + 8), RGB(0, 0, 255)) << "image 2 is the blue square";
    // Grayed "Exit" shows the embossed image: no green, dark where the
    // picture was.
    const int exitTop = saveTop + rowH;
    const int ey = exitTop + 1 + (rowH - 16 - 2) / 2;
    EXPECT_EQ(plain.GetPixel(3 + 2 + 8, ey + 8), pw::GetSysColor(pw::COLOR_BTNSHADOW));
    // Checked without an image: the system check mark in a box.
    const int checkTop = exitTop + rowH;
    bool black = false;
    for (int y = checkTop; y < checkTop + rowH; ++y)
        for (int x = 3; x < 22; ++x)
            if (plain.GetPixel(x, y) == RGB(0, 0, 0)) black = true;
    EXPECT_TRUE(black);
}

TEST_F(MenuTest, PopupAndToolTips) {
    pw::UiScript::Instance().Clear();
    pw::UiScript::Instance().popupMenuAnswers.push_back(102);
    const plat::draw::Point at(30, 40);
    EXPECT_EQ(menu.TrackPopup(owner.GetSafeHwnd(), &at), 1u);
    EXPECT_EQ(pw::LastPopupPosition(), at);
    menu.TransformMenuBar();
    // Draw the bar so that the items know their rectangles.
    pw::RenderMenu(bar, owner.GetSafeHwnd(), -1, true);
    auto& d = pw::Desktop::Default();
    d.MouseMove(plat::draw::Point(2, 2));
    menu.Relay(&owner, pw::WM_NCMOUSEMOVE, pw::HTMENU, 0);
    ASSERT_NE(menu.ToolTipWindow(), 0u);
    EXPECT_EQ(menu.ToolTipItem(), int(sub | 0x80000000u));
    auto* tip = dynamic_cast<pw::ToolTip*>(d.FromHandle(menu.ToolTipWindow()));
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active());
    EXPECT_EQ(tip->Tools().size(), 1u);
    menu.Relay(&owner, pw::WM_NCLBUTTONDOWN, pw::HTMENU, 0);
    EXPECT_FALSE(tip->Active());
    pw::UiScript::Instance().Clear();
}

}  // namespace
}  // namespace winaids
