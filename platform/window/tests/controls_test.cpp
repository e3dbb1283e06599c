// The standard controls driven by synthetic input: the notifications their
// parents get, their states and their pictures.
#include "platform_window/controls.h"

#include "platform_window/syscolors.h"

#include <gtest/gtest.h>

namespace plat::win {
namespace {

// Test window that turns each WM_COMMAND and WM_NOTIFY it receives into a line of text, in order
// of arrival, so a test can compare whole sequences as strings. "command 42 0" is control 42
// sending code 0, BN_CLICKED. Logged messages still go on to Wnd::WindowProc, except a refused
// spin step, which is answered here.
class Parent : public Wnd {
public:
    std::vector<std::string> log;
    // When set, UDN_DELTAPOS is answered with 1, which cancels the step; the notification is still
    // logged first.
    bool refuseSpin = false;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        // The low word of wp holds the control's id and the high word its notification code.
        if (msg == WM_COMMAND)
            log.push_back("command " + std::to_string(LOWORD(wp)) + " " + std::to_string(HIWORD(wp)));
        if (msg == WM_NOTIFY) {
            auto* hdr = reinterpret_cast<NMHDR*>(lp);
            std::string s = "notify " + std::to_string(hdr->idFrom) + " " + std::to_string(hdr->code);
            // Only UDN_DELTAPOS is known here to carry an NMUPDOWN, so the wider cast waits until
            // the code has been checked.
            if (hdr->code == UDN_DELTAPOS) s += " delta " + std::to_string(reinterpret_cast<NMUPDOWN*>(lp)->iDelta);
            log.push_back(s);
            if (hdr->code == UDN_DELTAPOS && refuseSpin) return 1;
        }
        return Wnd::WindowProc(msg, wp, lp);
    }
};

class ControlsTest : public ::testing::Test {
protected:
    // The desktop is reset before the parent window is created, so each test starts with a fresh
    // desktop holding a parent that covers all 300 by 200 pixels.
    void SetUp() override {
        Desktop::Reset({300, 200});
        ASSERT_TRUE(parent.Create("Window", "", WS_POPUP | WS_VISIBLE, Rect(0, 0, 300, 200), 0, 0));
    }
    Desktop& D() { return Desktop::Default(); }
    // Mouse input is given in screen coordinates, so tests name a point in the control's client
    // area and convert it here.
    Point At(const Wnd& w, Point client) { return D().ToScreen(w.GetSafeHwnd(), client); }
    Parent parent;
};

TEST_F(ControlsTest, ButtonClicksOnlyWhenReleasedInside) {
    Button b;
    ASSERT_TRUE(b.Create("OK", WS_CHILD | WS_VISIBLE, Rect(10, 10, 80, 34), parent.GetSafeHwnd(), 42));
    D().Click(At(b, Point(5, 5)));
    EXPECT_EQ(parent.log.back(), "command 42 0");
    parent.log.clear();
    D().MouseDown(At(b, Point(5, 5)));
    EXPECT_TRUE(b.GetState() & BST_PUSHED);
    // The button is 70 wide, so x = 200 is outside it. With the mouse still held, the button must
    // follow the pointer and drop its pushed state, and the release out there must send no
    // command.
    D().MouseMove(At(b, Point(200, 5)));
    EXPECT_FALSE(b.GetState() & BST_PUSHED) << "the pointer left the button";
    D().MouseUp(At(b, Point(200, 5)));
    EXPECT_TRUE(parent.log.empty());
    // The space bar clicks the focused button.
    b.SetFocus();
    D().PressKey(VK_SPACE);
    EXPECT_EQ(parent.log.back(), "command 42 0");
    // Pending messages are handled before each snapshot, so the picture shows the button's present
    // state.
    D().PumpMessages();
    // Pushed looks different from raised.
    const draw::Bitmap raised = D().Snapshot(b.GetSafeHwnd());
    b.SetState(true);
    D().PumpMessages();
    const draw::Bitmap pushed = D().Snapshot(b.GetSafeHwnd());
    EXPECT_EQ(raised.GetPixel(0, 0), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(pushed.GetPixel(0, 0), GetSysColor(COLOR_3DDKSHADOW));
}

TEST_F(ControlsTest, AutoCheckBoxToggles) {
    Button b;
    b.Create("Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, Rect(10, 50, 100, 70), parent.GetSafeHwnd(), 5);
    D().Click(At(b, Point(3, 5)));
    EXPECT_EQ(b.GetCheck(), 1);
    D().Click(At(b, Point(3, 5)));
    // The second state is read through the message rather than the method, so both ways of asking
    // are covered.
    EXPECT_EQ(b.SendMessage(BM_GETCHECK), 0);
}

TEST_F(ControlsTest, EditTypesSelectsAndNotifies) {
    Edit e;
    ASSERT_TRUE(e.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, Rect(10, 80, 110, 100), parent.GetSafeHwnd(), 9));
    D().Click(At(e, Point(5, 5)));
    EXPECT_EQ(D().GetFocus(), e.GetSafeHwnd());
    // Drops whatever the click and the focus change logged, so the count below covers typing
    // alone.
    parent.log.clear();
    D().TypeText("250 ns");
    EXPECT_EQ(e.GetWindowText(), "250 ns");
    // 768 is EN_CHANGE, and "250 ns" has six characters with the space.
    EXPECT_EQ(std::count(parent.log.begin(), parent.log.end(), "command 9 768"), 6) << "EN_CHANGE per character";
    // Home puts the caret at 0 and two shifted Rights select "25"; typing "1" replaces the
    // selection, leaving "10 ns".
    D().PressKey(VK_HOME);
    D().KeyDown(VK_SHIFT);
    D().PressKey(VK_RIGHT);
    D().PressKey(VK_RIGHT);
    D().KeyUp(VK_SHIFT);
    D().TypeText("1");
    EXPECT_EQ(e.GetWindowText(), "10 ns");
    D().PressKey(VK_END);
    D().PressKey(VK_BACK);
    EXPECT_EQ(e.GetWindowText(), "10 n");
    parent.log.clear();
    e.SetWindowText("x");
    EXPECT_EQ(parent.log.back(), "command 9 768") << "setting the text also notifies";
    Rect fr;
    e.SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&fr));
    // The control is 100 by 20, so the text area is inset by one pixel at the left and right and
    // keeps the full height.
    EXPECT_EQ(fr, Rect(1, 0, 99, 20));
    // The edit still has the focus, so the typed key reaches it and the style alone must keep the
    // text unchanged.
    e.ModifyStyle(0, ES_READONLY);
    D().TypeText("y");
    EXPECT_EQ(e.GetWindowText(), "x");
}

// The combo box: the arrows in its field choose items, F4 drops the list
// down and Enter closes it up, each told to the parent; typing leaves no
// item selected; look-ups find a prefix in any case, wrapping.
TEST_F(ControlsTest, ComboBoxChoosesWithKeysAndTellsItsParent) {
    const HWND h = D().CreateWindowEx(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, Rect(10, 10, 160, 30),
                                      parent.GetSafeHwnd(), 7);
    auto* combo = dynamic_cast<ComboBox*>(D().FromHandle(h));
    ASSERT_NE(combo, nullptr);
    for (const char* t : {"alpha", "beta", "Bravo", "gamma"}) D().SendMessage(h, CB_ADDSTRING, 0, LPARAM(t));
    EXPECT_EQ(D().SendMessage(h, CB_GETCOUNT), 4);
    // The search starts after the given index, so -1 begins at item 0. From 1, "B" finds "Bravo"
    // at 2; from 2, "al" passes "gamma" and wraps round to "alpha" at 0.
    EXPECT_EQ(combo->FindString(-1, "b"), 1);
    EXPECT_EQ(combo->FindString(1, "B"), 2);
    EXPECT_EQ(combo->FindString(2, "al"), 0);
    EXPECT_EQ(combo->FindString(-1, "x"), CB_ERR);
    const HWND field = combo->GetEditWindow();
    ASSERT_NE(field, 0u);
    D().SetFocus(field);
    // Nothing is selected at first, so the first Down chooses item 0 and the second item 1.
    D().PressKey(VK_DOWN);
    D().PressKey(VK_DOWN);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(D().GetText(field), "beta");
    D().PressKey(0x73);  // F4
    EXPECT_TRUE(combo->GetDroppedState());
    D().PressKey(VK_RETURN);
    EXPECT_FALSE(combo->GetDroppedState());
    // The codes are CBN_SELCHANGE (1) twice, CBN_DROPDOWN (7) and CBN_CLOSEUP (8). The whole log
    // is compared, so filling the list, focusing the field and pressing Enter on an unchanged
    // choice must add nothing.
    EXPECT_EQ(parent.log, (std::vector<std::string>{"command 7 1", "command 7 1", "command 7 7", "command 7 8"}));
    D().TypeText("x");
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(D().SendMessage(h, CB_SELECTSTRING, WPARAM(-1), LPARAM("GAM")), 3);
    EXPECT_EQ(D().GetText(field), "gamma");
}

TEST_F(ControlsTest, UpDownAsksItsParentForEachStep) {
    const HWND h = D().CreateWindowEx(0, "msctls_updown32", "", WS_CHILD | WS_VISIBLE | UDS_WRAP,
                                      Rect(150, 10, 165, 36), parent.GetSafeHwnd(), 203);
    ASSERT_TRUE(h);
    // The low word is the upper limit and the high word the lower one.
    D().SendMessage(h, UDM_SETRANGE, 0, MAKELPARAM(32767, -32767));
    // The control is 26 high: y = 3 falls on the upper arrow and steps by 1, y = 20 on the lower
    // and steps by -1, which brings the position back to 0.
    D().Click(D().ToScreen(h, Point(5, 3)));
    EXPECT_EQ(parent.log.back(), "notify 203 -722 delta 1");
    D().Click(D().ToScreen(h, Point(5, 20)));
    EXPECT_EQ(parent.log.back(), "notify 203 -722 delta -1");
    EXPECT_EQ(D().SendMessage(h, UDM_GETPOS), 0);
    parent.refuseSpin = true;
    D().Click(D().ToScreen(h, Point(5, 3)));
    EXPECT_EQ(D().SendMessage(h, UDM_GETPOS), 0) << "a refused step leaves the position";
}

TEST_F(ControlsTest, TreeViewSelectsByMouseAndExpands) {
    TreeView t;
    ASSERT_TRUE(t.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, Rect(10, 110, 200, 190),
                         parent.GetSafeHwnd(), 77));
    const HTREEITEM a = t.InsertItem("A");
    const HTREEITEM a1 = t.InsertItem("A1", a);
    const HTREEITEM b = t.InsertItem("B");
    EXPECT_EQ(t.GetNextItem(a, TVGN_NEXTVISIBLE), b) << "collapsed children are not visible";
    t.Expand(a, TVE_EXPAND);
    // -406 is TVN_ITEMEXPANDED.
    EXPECT_EQ(parent.log.back(), "notify 77 -406");
    EXPECT_EQ(t.GetNextItem(a, TVGN_NEXTVISIBLE), a1);
    Rect r;
    // Passing true asks for the rectangle of the text alone, so the click below lands on B's
    // label.
    ASSERT_TRUE(t.GetItemRect(b, &r, true));
    parent.log.clear();
    D().Click(At(t, Point(r.left + 2, r.top + 2)));
    EXPECT_EQ(t.GetSelectedItem(), b);
    EXPECT_EQ(t.GetItemState(b, TVIS_SELECTED), TVIS_SELECTED);
    // TVN_SELCHANGING (-401) must come before TVN_SELCHANGED (-402), with nothing else logged for
    // the click.
    EXPECT_EQ(parent.log, (std::vector<std::string>{"notify 77 -401", "notify 77 -402"}));
    uint32_t flags = 0;
    EXPECT_EQ(t.HitTest(Point(r.left + 1, r.top + 1), &flags), b);
    EXPECT_EQ(flags, TVHT_ONITEMLABEL);
    // The tree is 80 high and shows three rows, so y = 75 lies below the last one.
    EXPECT_EQ(t.HitTest(Point(5, 75), &flags), 0u);
    EXPECT_EQ(flags, TVHT_NOWHERE);
}

TEST_F(ControlsTest, DialogTabsBetweenStopsAndEndsWithEnterAndEscape) {
    DialogTemplate tmpl;
    tmpl.dlu = Rect(0, 0, 120, 60);
    tmpl.caption = "Test";
    // The label has no WS_TABSTOP, so Tab goes from the edit straight to OK and Shift+Tab comes
    // straight back.
    tmpl.items = {{"EDIT", "", 10, Rect(5, 5, 60, 17), WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER},
                  {"STATIC", "label", 11, Rect(5, 20, 60, 30), WS_CHILD | WS_VISIBLE},
                  {"BUTTON", "OK", IDOK, Rect(65, 5, 115, 19), WS_CHILD | WS_VISIBLE | WS_TABSTOP},
                  {"BUTTON", "Cancel", IDCANCEL, Rect(65, 22, 115, 36), WS_CHILD | WS_VISIBLE | WS_TABSTOP}};
    Dialog dlg;
    // The callback runs while the dialog is up, so input and checks that need a live dialog belong
    // inside it; DoModal returns the id that ended the dialog.
    const int result = dlg.DoModal(tmpl, parent.GetSafeHwnd(), [&](Dialog& d) {
        EXPECT_FALSE(D().IsWindowEnabled(parent.GetSafeHwnd())) << "the owner is disabled while the dialog runs";
        EXPECT_EQ(D().GetFocus(), D().GetDlgItem(d.GetSafeHwnd(), 10));
        D().TypeText("abc");
        D().PressKey(VK_TAB);
        EXPECT_EQ(D().GetFocus(), D().GetDlgItem(d.GetSafeHwnd(), IDOK));
        D().KeyDown(VK_SHIFT);
        D().PressKey(VK_TAB);
        D().KeyUp(VK_SHIFT);
        EXPECT_EQ(D().GetFocus(), D().GetDlgItem(d.GetSafeHwnd(), 10));
        EXPECT_EQ(d.GetDlgItemText(10), "abc");
        const Size base = d.BaseUnits();
        // A dialog unit is a quarter of the base width across and an eighth of the base height
        // down, so 4 by 8 units map to exactly one base unit each way.
        EXPECT_EQ(d.MapDialogRect(Rect(0, 0, 4, 8)), Rect(0, 0, base.cx, base.cy));
        // The focus is back in the edit, so Enter must end the dialog with IDOK without OK being
        // focused.
        D().PressKey(VK_RETURN);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(D().IsWindowEnabled(parent.GetSafeHwnd()));
    Dialog second;
    EXPECT_EQ(second.DoModal(tmpl, parent.GetSafeHwnd(), [&](Dialog&) { D().PressKey(VK_ESCAPE); }), IDCANCEL);
}

}  // namespace
}  // namespace plat::win
