// The tab control: tab widths, hit tests on overlaps, activation by the
// mouse, label shortening and tool-tip texts, and its picture.
#include "panelkit/tabcontrol.h"

#include "platform_draw/recording.h"
#include "platform_window/syscolors.h"

#include <gtest/gtest.h>

namespace {

namespace pw = plat::win;
using plat::draw::Point;
using plat::draw::Rect;

// Records the index of each activation, then calls the base so that the control still switches
// tabs.
class Tabs : public CTabControl {
public:
    std::vector<int> activated;
    void OnActivateTab(int index) override {
        activated.push_back(index);
        CTabControl::OnActivateTab(index);
    }
};

class TabTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh desktop for each test, so that no window, timer or pointer position carries
        // over.
        pw::Desktop::Reset({500, 300});
        parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, Rect(0, 0, 500, 300), 0, 0);
    }
    void Add(CTabControl& t, int n) {
        for (int i = 0; i < n; ++i) {
            CTabInfo info;
            info.label = "Tab " + std::to_string(i);
            t.AddTab(&info);
        }
    }
    pw::Wnd parent;
};

struct WidthCase {
    int clientWidth, tabs, width;
};

TEST_F(TabTest, TabWidths) {
    // The widths fit (client width - 6) / tabs, rounded down and at most 100: 400 / 5 = 80, 400 /
    // 2 is cut to 100, and 14 / 3 = 4. Without tabs the width is the default of 100.
    const WidthCase cases[] = {{406, 5, 80}, {406, 2, 100}, {406, 0, 100}, {106, 1, 100}, {56, 1, 50}, {20, 3, 4}};
    for (const WidthCase& c : cases) {
        Tabs t;
        ASSERT_TRUE(t.Create(pw::WS_CHILD | pw::WS_VISIBLE, TCS_ALIGN_TOP, Rect(0, 0, c.clientWidth, 30),
                             parent.GetSafeHwnd()));
        Add(t, c.tabs);
        EXPECT_EQ(t.GetTabWidth(), c.width) << c.clientWidth << " wide, " << c.tabs << " tabs";
    }
}

TEST_F(TabTest, OverlapsHitTheEarlierTabAndClicksActivate) {
    Tabs t;
    t.Create(pw::WS_CHILD | pw::WS_VISIBLE, TCS_ALIGN_TOP, Rect(0, 0, 406, 30), parent.GetSafeHwnd());
    Add(t, 5);
    EXPECT_EQ(t.GetActiveTab(), 4) << "the last added is active";
    Point p[7];
    t.GetTabPts(2, p);
    // On the base line where tabs 1 and 2 overlap (80 + 3 .. 80 + 6).
    EXPECT_EQ(t.HitTest(Point(163, 2)), 1);
    // Tab 2 starts at 2 * 80 = 160, so x 200 is well inside it; at y 28 the point is beyond the
    // tabs and hits none.
    EXPECT_EQ(t.HitTest(Point(200, 5)), 2);
    EXPECT_EQ(t.HitTest(Point(200, 28)), -1);
    auto& d = pw::Desktop::Default();
    d.Click(d.ToScreen(t.GetSafeHwnd(), Point(200, 5)));
    // The last added tab became active without OnActivateTab being called, so the click gives the
    // one entry.
    EXPECT_EQ(t.activated, std::vector<int>{2});
    d.Click(d.ToScreen(t.GetSafeHwnd(), Point(200, 5)));
    EXPECT_EQ(t.activated.size(), 1u) << "clicking the active tab does nothing";
    // Tab 2 is active. After both removals the index 2 stays and now means the tab that was 3
    // before.
    t.RemoveTab(4);
    t.RemoveTab(2);
    EXPECT_EQ(t.GetActiveTab(), 2) << "removing keeps the active index";
    // Three tabs are left, with indexes 0 to 2, so these three calls are out of range and must
    // change nothing.
    t.RemoveTab(3);
    t.RemoveTab(99);
    t.RemoveTab(-1);
    EXPECT_EQ(t.GetTabCount(), 3);
    d.PumpMessages();
    // The picture: the active tab's face is dithered, the others are plain.
    t.ActivateTab(0);
    // Lets the control repaint with tab 0 active before the snapshot is taken.
    d.PumpMessages();
    const plat::draw::Bitmap pic = d.Snapshot(t.GetSafeHwnd());
    t.GetTabPts(0, p);
    const int y = p[0].y + 6, x = (p[2].x + p[3].x) / 2;
    EXPECT_NE(pic.GetPixel(x, y), pic.GetPixel(x + 1, y)) << "dithered";
    t.GetTabPts(1, p);
    const int x1 = (p[2].x + p[3].x) / 2 + 30;
    EXPECT_EQ(pic.GetPixel(x1, y), pw::GetSysColor(pw::COLOR_BTNFACE));
}

TEST_F(TabTest, LabelsShortenToFitAndTipsAreCut) {
    Tabs t;
    t.Create(pw::WS_CHILD | pw::WS_VISIBLE, TCS_ALIGN_TOP, Rect(0, 0, 400, 30), parent.GetSafeHwnd());
    CTabInfo info;
    info.label = "abcdefg";
    t.AddTab(&info);
    plat::draw::RecordingDC probe;
    probe.SelectFont(t.GetFont(true));
    const std::vector<std::pair<std::string, int>> steps = {
        {"abcdefg", 0}, {"abc...", 0}, {"ab...", 0}, {"a...", 0}, {"...", 0}};
    for (const auto& [text, unused] : steps) {
        // The narrowest label rectangle that still holds this text.
        const int w = probe.GetTextExtent(text).cx;
        t.SetDefaultTabWidth(w + 6);  // the label rectangle is the tab less its slant
        // Lays the tabs out again with the new default width. One tab in 400 pixels has room to
        // spare, so the default decides its width.
        t.OnSizeChanged();
        plat::draw::RecordingDC dc;
        t.OnDrawTabLabel(dc, 0);
        const auto calls = dc.CallsOf("DrawText");
        ASSERT_EQ(calls.size(), 1u) << text;
        // The 10 is the length of DrawText(" including the quote, so the comparison covers the
        // call's opening and the whole expected text.
        EXPECT_EQ(calls[0].substr(0, 10 + text.size()), "DrawText(\"" + text) << calls[0];
    }
    info.label = std::string(100, 'x');
    t.AddTab(&info);
    Point p[7];
    t.GetTabPts(1, p);
    // The point lies just inside the second tab, whose label of 100 characters is cut to 79 for
    // the tip.
    EXPECT_EQ(t.ToolTipText(Point(p[2].x + 1, p[2].y - 1)).size(), 79u);
}

TEST_F(TabTest, StylesAndAlignments) {
    Tabs t;
    t.SetTabStyle(TCS_ALIGN_BOTTOM | TCS_ALIGN_LEFT | TCS_LABEL_3 | TCS_LABEL_2 | TCS_ICONS | 0x1);
    // Of two conflicting alignments or label styles one is kept, here left and LABEL_2, and the
    // unknown bit 0x1 is dropped.
    EXPECT_EQ(t.GetTabStyle(), TCS_ALIGN_LEFT | TCS_LABEL_2 | TCS_ICONS);
    EXPECT_EQ(t.GetAlignment(), 4);
    EXPECT_FALSE(t.IsHorizontallyAligned());
    t.Create(pw::WS_CHILD | pw::WS_VISIBLE, TCS_ALIGN_RIGHT, Rect(0, 0, 40, 300), parent.GetSafeHwnd());
    Add(t, 2);
    Point p[7];
    t.GetTabPts(1, p);
    // Create has replaced the left alignment by the right one. Tabs now run downwards, 294 / 2 =
    // 147 is cut to 100, and so tab 1 starts at y 100, on the last pixel column.
    EXPECT_EQ(p[0], Point(40 - 1, 100));
    // The outline is closed: the seventh point repeats the first.
    EXPECT_EQ(p[6], p[0]);
    EXPECT_EQ(t.GetTabHeight(), p[0].x - p[2].x + 2);
}

}  // namespace
