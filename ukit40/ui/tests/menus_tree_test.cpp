// Menu copies, folder browsing and the multi-selection tree driven by the
// mouse with Ctrl and Shift.
#include "ukit40_ui/menus.h"
#include "ukit40_ui/multiseltree.h"

#include "platform_window/uiscript.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace ukit {
namespace {

namespace pw = plat::win;

// Checks menu copying, folder browsing and a multi-selection tree on a simulated desktop. Menus
// are compared as text: every item is written as its text, ID and state, and submenus are written
// recursively in braces. Folder answers are queued in a script beforehand. The tree tests share a
// fixture that builds four roots, with two children under the last, and send clicks through the
// desktop, so the selection changes by way of the tree's own mouse handling.
std::string Describe(pw::HMENU m) {
    std::string out;
    for (int i = 0; i < pw::GetMenuItemCount(m); ++i) {
        std::string t;
        pw::GetMenuString(m, uint32_t(i), &t, pw::MF_BYPOSITION);
        const uint32_t id = pw::GetMenuItemID(m, i);
        // For an item with a submenu the high byte of the state holds the submenu's item count, so
        // only the low byte with the flags is kept.
        out += fmt::format("[{}:{}:{}", t, int32_t(id), pw::GetMenuState(m, uint32_t(i), pw::MF_BYPOSITION) & 0xFF);
        if (id == 0xFFFFFFFFu) out += "{" + Describe(pw::GetSubMenu(m, i)) + "}";
        out += "]";
    }
    return out;
}

TEST(Menus, CopiesKeepTheStructureWithNewPopups) {
    const pw::HMENU inner = pw::CreatePopupMenu();
    pw::AppendMenu(inner, pw::MF_STRING | pw::MF_CHECKED, 11, "Deep");
    const pw::HMENU src = pw::CreatePopupMenu();
    pw::AppendMenu(src, pw::MF_STRING, 1, "&One");
    pw::AppendMenu(src, pw::MF_SEPARATOR, 0, "");
    // With MF_POPUP the ID argument carries the submenu's handle.
    pw::AppendMenu(src, pw::MF_POPUP, inner, "Sub");
    pw::AppendMenu(src, pw::MF_STRING | pw::MF_GRAYED, 2, std::string(300, 'x'));
    const pw::HMENU dst = pw::CreatePopupMenu();
    pw::AppendMenu(dst, pw::MF_STRING, 99, "Existing");
    CopyMenuItems(src, dst);
    EXPECT_EQ(Describe(dst), "[Existing:99:0]" + Describe(src));
    // The target already held one item, so the submenu from source position 2 is now at 3 and the
    // long text at 4.
    EXPECT_NE(pw::GetSubMenu(dst, 3), inner) << "a new pop-up";
    std::string longText;
    pw::GetMenuString(dst, 4, &longText, pw::MF_BYPOSITION);
    EXPECT_EQ(longText.size(), 300u) << "texts are copied whole";
    pw::Module m("menus");
    m.AddMenu(700, {{"Popup", 0, 0, {{"A", 1, 0, {}}, {"B", 2, 0, {}}}}});
    pw::AddResourceModule(&m);
    const pw::HMENU target = pw::CreatePopupMenu();
    EXPECT_EQ(AppendPopup(target, 701), 0);
    EXPECT_EQ(pw::GetMenuItemCount(target), 0);
    // The items inside the resource's popup are appended directly, without the "Popup" entry
    // itself. The result is 1 for success, not the number of items added; the unknown ID 701 gave
    // 0 and left the target empty.
    EXPECT_EQ(AppendPopup(target, 700), 1);
    EXPECT_EQ(Describe(target), "[A:1:0][B:2:0]");
    pw::RemoveResourceModule(&m);
    // DestroyMenu takes submenus along, so inner goes with src; if the copy shared it, it would be
    // destroyed twice.
    for (pw::HMENU h : {src, dst, target}) pw::DestroyMenu(h);
}

TEST(Menus, BrowseFolders) {
    auto& s = pw::UiScript::Instance();
    s.Clear();
    std::string path;
    // With no answer queued the dialog counts as cancelled and the result is 0.
    EXPECT_EQ(BrowseFolders(0, &path, "Pick", nullptr, 0), 0);
    s.folderAnswers.push_back(std::string("/data"));
    EXPECT_EQ(BrowseFolders(0, &path, nullptr, "/no/such/folder", 1), 1);
    EXPECT_EQ(path, "/data");
    EXPECT_EQ(BrowseFolders(0, nullptr, nullptr, nullptr, 0), -1);
    s.Clear();
}

// Records the tree's callbacks: a count of clears, and the items whose state was set, in call
// order.
class Tree : public KMultiSelTree {
public:
    int cleared = 0;
    std::vector<HTREEITEM> set;
    void OnClearSelection() override { ++cleared; }
    void OnSetItemState(HTREEITEM item) override { set.push_back(item); }
};

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({300, 300});
        parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 300, 300), 0, 0);
        ASSERT_TRUE(tree.Create(pw::WS_CHILD | pw::WS_VISIBLE | pw::TVS_HASBUTTONS | pw::TVS_LINESATROOT,
                                pw::Rect(0, 0, 300, 300), parent.GetSafeHwnd(), 5));
        a = tree.InsertItem("A");
        b = tree.InsertItem("B");
        c = tree.InsertItem("C");
        d = tree.InsertItem("D");
        d1 = tree.InsertItem("D1", d);
        d2 = tree.InsertItem("D2", d);
    }
    void Click(HTREEITEM item, uint32_t key = 0) {
        pw::Rect r;
        // The item must be showing, so a child needs its parent expanded first. A failed assertion
        // leaves only this helper, and the test goes on.
        ASSERT_TRUE(tree.GetItemRect(item, &r, true));
        auto& desk = pw::Desktop::Default();
        if (key) desk.KeyDown(key);
        desk.Click(desk.ToScreen(tree.GetSafeHwnd(), pw::Point(r.left + 2, r.top + 2)));
        if (key) desk.KeyUp(key);
    }
    std::vector<HTREEITEM> Selected() {
        KTreeItemVector v;
        tree.GetSelectedItems(v, 0);
        return v;
    }
    // Declared before the tree, so it is destroyed after its child window.
    pw::Wnd parent;
    Tree tree;
    HTREEITEM a, b, c, d, d1, d2;
};

TEST_F(TreeTest, ShiftSelectsRangesFromTheAnchor) {
    Click(a);
    EXPECT_EQ(Selected(), std::vector<HTREEITEM>{a});
    Click(d, pw::VK_SHIFT);
    EXPECT_EQ(Selected(), (std::vector<HTREEITEM>{a, b, c, d}));
    // The anchor is still A, so a second Shift click replaces the range and drops C and D instead
    // of extending it.
    Click(b, pw::VK_SHIFT);
    EXPECT_EQ(Selected(), (std::vector<HTREEITEM>{a, b}));
    EXPECT_EQ(tree.set.back(), b);
}

TEST_F(TreeTest, CtrlTogglesAndClicksOutsideClear) {
    Click(a);
    Click(c, pw::VK_CONTROL);
    EXPECT_EQ(Selected(), (std::vector<HTREEITEM>{a, c}));
    Click(a, pw::VK_CONTROL);
    EXPECT_EQ(Selected(), std::vector<HTREEITEM>{c}) << "Ctrl on a selected item deselects it";
    Click(c);
    EXPECT_EQ(Selected(), std::vector<HTREEITEM>{c});
    auto& desk = pw::Desktop::Default();
    // A point below the last row hits no item. This is the only click here that reaches
    // OnClearSelection; the plain clicks on items before it leave the count at 0.
    desk.Click(desk.ToScreen(tree.GetSafeHwnd(), pw::Point(5, 280)));
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(tree.cleared, 1);
}

TEST_F(TreeTest, CollapsingClearsChildrenAndCollapsedItemsAreNotCounted) {
    tree.Expand(d, pw::TVE_EXPAND);
    Click(d1);
    Click(d2, pw::VK_CONTROL);
    EXPECT_EQ(tree.GetSelectedCount(), 2);
    tree.Expand(d, pw::TVE_COLLAPSE);
    EXPECT_EQ(tree.GetItemState(d1, pw::TVIS_SELECTED), 0u);
    tree.Expand(d, pw::TVE_EXPAND);
    tree.ClearAllSelected(0, 0);  // collapsing gave the caret (and so the selection) to D
    tree.SetItemState(d2, pw::TVIS_SELECTED, pw::TVIS_SELECTED);
    EXPECT_EQ(tree.GetSelectedCount(), 1);
    // Clearing the expanded bit directly avoids the deselection that Expand did above when
    // collapsing, which leaves D2 selected but hidden.
    tree.SetItemState(d, 0, pw::TVIS_EXPANDED);  // hidden, still selected
    EXPECT_EQ(tree.GetSelectedCount(), 0) << "items inside collapsed nodes do not count";
    KTreeItemVector visible;
    tree.GetVisibleItems(visible);
    EXPECT_EQ(visible, (KTreeItemVector{a, b, c, d}));
    EXPECT_EQ(tree.Search(d2, a), d2) << "the walk goes into collapsed nodes too";
    // The walk runs forward from the second argument and does not wrap, so A is not found from B.
    EXPECT_EQ(tree.Search(a, b), 0u);
    EXPECT_EQ(KMultiSelTree::InvertState(pw::TVIS_SELECTED | pw::TVIS_EXPANDED), 0u);
}

}  // namespace
}  // namespace ukit
