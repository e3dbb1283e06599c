// The new-style list driven by the mouse and the clock: row layout, repeat
// scrolling, selections reported to sinks, finding items.
#include "osext/newstylelist.h"

#include "draw_testing.h"
#include "platform_window/syscolors.h"

#include <gtest/gtest.h>

namespace osext {
namespace {

namespace pw = plat::win;

// Writes both kinds of notification into one log as text, so a test can check their order as well
// as their number.
class ListSink : public INewStyleListSink {
public:
    std::vector<std::string> log;
    void OnSelect(int i) override { log.push_back("select " + std::to_string(i)); }
    void OnHotItem(int i) override { log.push_back("hot " + std::to_string(i)); }
};

// Gives each test a new desktop and a parent window that covers it. The lists are children of that
// parent, and the sink and the images are members because the lists use them for as long as the
// test runs.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({400, 400});
        parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, plat::draw::Rect(0, 0, 400, 400), 0, 0);
    }
    pw::Desktop& D() { return pw::Desktop::Default(); }
    // A list whose rows are exactly 40 pixels: icons fill what the two text
    // lines and the 4-pixel gap leave.
    INewStyleList* MakeList(uint32_t style, int height, int items) {
        // A list without images, made only to measure text: its row is two text lines and the
        // 4-pixel gap. With lines of 13 pixels the icons below become 40 - 4 - 26 = 10 high, and
        // the full row comes to 40 whatever the font.
        INewStyleList* probe = CreateNewStyleList(parent.GetSafeHwnd(), nullptr, 0, 0, 60, 100, 2, 0);
        const int textH = (probe->RowHeight() - 4) / 2;
        images = pw::ImageList(plat::draw::Size(16, 40 - 4 - 2 * textH));
        // 32 pixels hold two images of 16, which serve the indexes 0 and 1 that the items take in
        // turn.
        plat::draw::Bitmap strip = plat::draw::Bitmap::Create(32, images.ImageSize().cy);
        strip.Fill(plat::draw::RGB(0, 128, 0));
        // The transparent colour does not occur in the strip, so the images are drawn in full.
        images.Add(strip, plat::draw::RGB(255, 0, 255));
        INewStyleList* l =
            CreateNewStyleList(parent.GetSafeHwnd(), nullptr, 10, 10, 80, height, style | pw::WS_VISIBLE, 0);
        l->SetImageList(&images);
        for (int i = 0; i < items; ++i) l->AddItem(("Item " + std::to_string(i)).c_str(), uint32_t(100 + i), i % 2);
        l->AddSink(&sink);
        return l;
    }
    // Screen position of the middle of a row. Rows count from the top of the window, so the row
    // equals the item index only while the list is not scrolled.
    plat::win::Point Row(INewStyleList* l, int row) {
        return D().ToScreen(NewStyleListHwnd(l), plat::win::Point(20, row * l->RowHeight() + l->RowHeight() / 2));
    }
    // The interface gives no window handle, so this relies on the implementation also deriving
    // from Wnd.
    static HWND NewStyleListHwnd(INewStyleList* l) { return dynamic_cast<pw::Wnd*>(l)->GetSafeHwnd(); }
    pw::Wnd parent;
    pw::ImageList images;
    ListSink sink;
};

TEST_F(ListTest, RowLayoutWithAndWithoutFixedHeight) {
    // Without the fixed height, only whole rows count and the window shrinks to them.
    INewStyleList* loose = MakeList(0, 100, 5);
    ASSERT_EQ(loose->RowHeight(), 40);
    EXPECT_EQ(loose->VisibleRows(), 2);
    EXPECT_EQ(D().GetWindowRect(NewStyleListHwnd(loose)).Height(), 82) << "2 rows + 2";
    INewStyleList* fixed = MakeList(NSLS_FIXEDHEIGHT, 100, 5);
    EXPECT_EQ(fixed->VisibleRows(), 3) << "20 pixels left over count as a row";
    EXPECT_EQ(D().GetWindowRect(NewStyleListHwnd(fixed)).Height(), 100);
    EXPECT_TRUE(fixed->DownButtonVisible());
    EXPECT_FALSE(fixed->UpButtonVisible());
    const int w = pw::GetSystemMetrics(pw::SM_CXVSCROLL);
    // The button is a square as wide as a scroll bar, set 2 pixels in from the right and bottom
    // edges.
    EXPECT_EQ(fixed->DownButtonRect(), plat::draw::Rect(80 - 2 - w, 100 - 2 - w, 78, 98));
    // Scrolled to the end, the rows move up so that the last ends at the
    // bottom edge.
    fixed->ScrollDown();
    // With 5 items and 3 rows the top item can go no further than 2, so two steps reach the end.
    fixed->ScrollDown();
    EXPECT_FALSE(fixed->DownButtonVisible());
    // Item 4 now fills y 60 to 99, item 3 fills 20 to 59, and item 2 shows only its lower half
    // above that, so y = 5 hits item 2.
    EXPECT_EQ(fixed->HitTest(plat::win::Point(5, 99)), 4);
    EXPECT_EQ(fixed->HitTest(plat::win::Point(5, 5)), 2);
    EXPECT_EQ(fixed->HitTest(plat::win::Point(5, 200)), -1);
}

TEST_F(ListTest, HeldScrollButtonRepeatsAfter500ThenEvery80AndStopsAtTheEnd) {
    INewStyleList* l = MakeList(NSLS_FIXEDHEIGHT, 100, 8);  // 3 rows: tops 0..5
    const plat::draw::Rect down = l->DownButtonRect();
    D().MouseDown(D().ToScreen(NewStyleListHwnd(l), plat::win::Point(down.left + 2, down.top + 2)));
    EXPECT_EQ(l->TopItem(), 1) << "one step at once";
    // Stopping one millisecond short pins the first repeat to exactly 500.
    D().AdvanceTime(499);
    EXPECT_EQ(l->TopItem(), 1);
    D().AdvanceTime(1);
    EXPECT_EQ(l->TopItem(), 2);
    D().AdvanceTime(80);
    EXPECT_EQ(l->TopItem(), 3);
    // Two ticks of 80 take the top from 3 to 5, the last position for 8 items in 3 rows.
    D().AdvanceTime(160);
    EXPECT_EQ(l->TopItem(), 5);
    D().AdvanceTime(80);
    EXPECT_EQ(l->TopItem(), 5);
    EXPECT_FALSE(D().HasTimer(NewStyleListHwnd(l), kScrollDownTimer)) << "stopped by itself at the end";
    // The press began on the button, so letting go over a row must not select it.
    D().MouseUp(D().ToScreen(NewStyleListHwnd(l), plat::win::Point(5, 5)));
    EXPECT_TRUE(sink.log.empty());
}

TEST_F(ListTest, ClickModeReportsEachNewSelectionOnce) {
    INewStyleList* l = MakeList(NSLS_FIXEDHEIGHT, 100, 5);
    D().Click(Row(l, 1));
    EXPECT_EQ(sink.log, std::vector<std::string>{"select 1"});
    D().Click(Row(l, 1));
    EXPECT_EQ(sink.log.size(), 1u) << "the selected item clicked again reports nothing";
    // Setting the selection from code sends no notification of its own either, since the log still
    // holds one entry.
    l->SetSelection(2);
    D().Click(Row(l, 2));
    EXPECT_EQ(sink.log.size(), 1u) << "a selection set by the program counts as reported";
    D().Click(Row(l, 0));
    EXPECT_EQ(sink.log.back(), "select 0");
    l->Enable(false);
    D().Click(Row(l, 1));
    EXPECT_EQ(l->GetSelection(), 0) << "disabled: no mouse";
    // The picture shows the selected row pushed.
    l->Enable(true);
    // Lets the pending painting happen before the picture is taken.
    D().PumpMessages();
    const plat::draw::Bitmap pic = D().Snapshot(NewStyleListHwnd(l));
    // Row 0 is drawn from one pixel above the window, widened by one pixel:
    // its pushed frame's inner ring shows at the corner.
    EXPECT_EQ(pic.GetPixel(0, 0), pw::GetSysColor(pw::COLOR_BTNSHADOW));
    // y = 45 lies 5 pixels into row 1, which starts at 40.
    EXPECT_EQ(pic.GetPixel(5, 45), pw::GetSysColor(pw::COLOR_WINDOW)) << "row 1 is not pushed";
}

TEST_F(ListTest, HoverModeReportsHotItems) {
    INewStyleList* l = MakeList(NSLS_HOVER | NSLS_FIXEDHEIGHT, 100, 5);
    D().MouseMove(Row(l, 1));
    EXPECT_EQ(sink.log, std::vector<std::string>{"hot 1"});
    // y = 300 is far below the 100-pixel list, and leaving the rows is reported as item -1.
    D().MouseMove(D().ToScreen(NewStyleListHwnd(l), plat::win::Point(5, 300)));
    EXPECT_EQ(sink.log.back(), "hot -1");
    // A click on a new row first makes it hot and then selects it, in that order.
    D().Click(Row(l, 0));
    EXPECT_EQ(sink.log, (std::vector<std::string>{"hot 1", "hot -1", "hot 0", "select 0"}));
}

TEST_F(ListTest, FindItemsAndSinks) {
    INewStyleList* l = MakeList(0, 100, 0);
    l->AddItem("ABC", 1, 0);
    l->AddItem("xyz", 2, 0);
    l->AddItem(nullptr, 3, 0);
    // A start of -1 searches from the first item, and letter case does not matter.
    EXPECT_EQ(l->FindItem(-1, "abc"), 0);
    EXPECT_EQ(l->FindItem(2, "XYZ"), 1) << "the search wraps";
    // A start index past the last item finds nothing, although "ABC" is in the list.
    EXPECT_EQ(l->FindItem(3, "abc"), -1);
    EXPECT_EQ(l->FindItem(0, ""), 2) << "a null caption is an empty one";
    EXPECT_EQ(l->GetItemData(1), 2u);
    // An index out of range reads as 0, so 0 alone does not tell whether the item exists.
    EXPECT_EQ(l->GetItemData(7), 0u);
    ListSink other;
    // A sink that was not added cannot be removed.
    EXPECT_FALSE(l->RemoveSink(&other));
    EXPECT_TRUE(l->RemoveSink(&sink));
    // Valid indexes are 0 to 2 here, so 3 is refused and the list stays as it was.
    EXPECT_FALSE(l->DeleteItem(3));
    EXPECT_TRUE(l->DeleteItem(0));
    EXPECT_EQ(l->FindItem(-1, "abc"), -1);
    EXPECT_FALSE(l->SetImageList(nullptr));
    EXPECT_FALSE(l->SetSelection(5));
}

}  // namespace
}  // namespace osext
