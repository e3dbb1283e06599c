// The signal grid's list control: choosing a type in the in-place combo box
// ends the edit, a vector type asks for its range with the bus range
// dialog (OK keeps it, Cancel brings back the old type), and the editors'
// keyboard filters keep their keys from the accelerators.
#include <gtest/gtest.h>

#include <tuple>

#include "platform_window/controls.h"
#include "platform_window/window.h"
#include "tracepad/panes/dialogs.h"
#include "tracepad/panes/signalslist.h"

using namespace tpad;
namespace pw = plat::win;

namespace {

// Both callbacks append to one string, so a test can check which notifications came and in what
// order: "1091 row,column;" for a cell update and "1092;" for the end of an edit.
class SignalsList : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts on a fresh desktop, which must exist before the list's window is
        // created on it.
        pw::Desktop::Reset({400, 300});
        ASSERT_TRUE(list.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(10, 10, 310, 210), 0, 0));
        list.onUpdateCell = [this](int row, int column) { log += "1091 " + std::to_string(row) + "," + std::to_string(column) + ";"; };
        list.onEndEdit = [this] { log += "1092;"; };
    }
    void TearDown() override {
        // The window is destroyed while the desktop it was created on is still there.
        list.DestroyWindow();
        pw::Desktop::Reset();
    }
    // The grid's in-place combo box over a type cell.
    pw::ComboBox* MakeCombo() {
        pw::Desktop& d = pw::TheDesktop();
        // AttachCellEditor takes no handle, so the combo box has to be a child of the list with
        // the editor's id to be found.
        const pw::HWND h = d.CreateWindowEx(0, "COMBOBOX", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::CBS_DROPDOWN,
                                            pw::Rect(0, 0, 150, 20), list.GetSafeHwnd(), KSignalsList::kEditorId);
        auto* combo = dynamic_cast<pw::ComboBox*>(d.FromHandle(h));
        for (const char* t : {"bit", "bit_vector", "integer", "std_logic", "std_logic_vector"}) combo->AddString(t);
        return combo;
    }
    // The user picks an item and the list closes up.
    void Choose(pw::ComboBox* combo, const std::string& item) {
        // The list reacts to the closing of the drop-down, so the selection must be made before
        // it. The search starts at the top and matches beginnings: "std_logic" stops at index 3,
        // ahead of "std_logic_vector" at 4.
        combo->ShowDropDown(true);
        combo->SelectString(-1, item);
        combo->ShowDropDown(false);
    }
    KSignalsList list;
    std::string log;
};

TEST_F(SignalsList, ChoosingATypeEndsTheEditAndAVectorAsksForItsRange) {
    pw::ComboBox* combo = MakeCombo();
    int failed = 0;
    ASSERT_TRUE(list.AttachCellEditor(failed));
    EXPECT_TRUE(pw::TheDesktop().GetStyle(combo->GetEditWindow()) & pw::ES_READONLY);
    // The test sets the editing state by hand. The edited column has to equal the type column for
    // a choice to count, and row 5 with column 2 gives the "1091 5,2" in the log.
    list.editing = true;
    list.typeColumn = list.editColumn = 2;
    list.editRow = 5;

    struct Case {
        const char* chosen;
        const char* left;  // typed into the range dialog; null: Cancel
        const char* right;
        const char* text;  // savedText after
        const char* messages;
        int rangeLeft, rangeRight;
    };
    // The cases build on each other, because the saved text and range carry over. After 7 to 0 is
    // accepted, a cancelled bit_vector leaves std_logic_vector with 7 and 0. The second "1092;"
    // comes only when a range is accepted. A bound of 9999 is taken, while 10000 ends like a
    // cancel.
    const Case cases[] = {
        {"std_logic", nullptr, nullptr, "std_logic", "1092;", 0, 0},
        {"std_logic_vector", "7", "0", "std_logic_vector", "1092;1091 5,2;1092;", 7, 0},
        {"bit_vector", nullptr, nullptr, "std_logic_vector", "1092;1091 5,2;", 7, 0},
        {"bit_vector", "0", "10000", "std_logic_vector", "1092;1091 5,2;", 7, 0},
        {"bit_vector", "0", "9999", "bit_vector", "1092;1091 5,2;1092;", 0, 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        log.clear();
        bool opened = false;
        // The hook is set anew for each case because it captures that case and its flag by
        // reference.
        list.runRangeDialog = [&](KRangeDialog& dlg) {
            opened = true;
            return dlg.DoModal(KRangeDialog::Template(), list.GetSafeHwnd(), [&](pw::Dialog& d) {
                EXPECT_TRUE(list.dialogOpen);
                if (c.left) {
                    d.SetDlgItemText(200, c.left);
                    d.SetDlgItemText(201, c.right);
                    d.SendMessage(pw::WM_COMMAND, pw::IDOK, 0);
                }
                // OK leaves the dialog open when it does not accept the range, as with 10000;
                // Cancel then ends it so that the modal loop returns.
                if (!d.Ended()) d.SendMessage(pw::WM_COMMAND, pw::IDCANCEL, 0);
            });
        };
        Choose(combo, c.chosen);
        EXPECT_EQ(list.savedText, c.text);
        EXPECT_EQ(log, c.messages);
        EXPECT_EQ(opened, std::string(c.chosen) != "std_logic");
        EXPECT_EQ(list.rangeLeft, c.rangeLeft);
        EXPECT_EQ(list.rangeRight, c.rangeRight);
        EXPECT_FALSE(list.dialogOpen);
        // The accepted flag must be down again after each choice, or it would still stand when the
        // next dialog is cancelled.
        EXPECT_FALSE(list.rangeAccepted);
    }

    // Text that begins an item stands; other text gives back the last choice.
    pw::Desktop& d = pw::TheDesktop();
    // "INT" begins "integer" at index 2 when case is ignored, and it is saved as typed. "zzz"
    // begins no item, so "INT" comes back, which makes the rows depend on their order.
    for (auto [typed, saved, selected] : {std::tuple{"INT", "INT", 2}, {"zzz", "INT", 2}, {"", "INT", 2}}) {
        SCOPED_TRACE(typed);
        d.SendMessage(combo->GetEditWindow(), pw::WM_SETTEXT, 0, reinterpret_cast<pw::LPARAM>(typed));
        EXPECT_EQ(combo->GetCurSel(), -1);
        combo->ShowDropDown(true);
        combo->ShowDropDown(false);
        EXPECT_EQ(list.savedText, saved);
        EXPECT_EQ(combo->GetCurSel(), selected);
    }

    // Not the type column, or not editing: nothing happens.
    log.clear();
    list.editColumn = 1;
    Choose(combo, "integer");
    EXPECT_EQ(log, "");
    list.DetachCellEditor();
    EXPECT_EQ(list.CellEditorFilter(), nullptr);
}

TEST_F(SignalsList, FiltersKeepTheirKeysAndAttachingWithoutAnEditorFails) {
    int failed = 0;
    EXPECT_FALSE(list.AttachCellEditor(failed));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(list.CellEditorFilter(), nullptr);
    // Clearing the flag first shows that the next call sets it itself.
    failed = 0;
    EXPECT_FALSE(list.AttachNameEditor(failed));
    EXPECT_EQ(failed, 1);

    pw::Desktop& d = pw::TheDesktop();
    pw::Edit name;
    ASSERT_TRUE(name.Create(pw::WS_CHILD | pw::WS_VISIBLE, pw::Rect(0, 0, 100, 20), list.GetSafeHwnd(),
                            KSignalsList::kEditorId));
    failed = 0;
    ASSERT_TRUE(list.AttachNameEditor(failed));
    const uint32_t want = KAccTranslator::WantKeyMessage();
    // Registered window messages start at 0xC000, above the fixed ones.
    EXPECT_GE(want, 0xC000u);
    // An answer of 0 leaves the key to the accelerators, and 1 keeps it for the editor. Escape is
    // also remembered in the filter.
    EXPECT_EQ(d.SendMessage(name.GetSafeHwnd(), want, 'A', 0), 0);
    EXPECT_FALSE(list.NameEditorFilter()->escapePressed);
    EXPECT_EQ(d.SendMessage(name.GetSafeHwnd(), want, pw::VK_ESCAPE, 0), 1);
    EXPECT_TRUE(list.NameEditorFilter()->escapePressed);
    EXPECT_EQ(d.SendMessage(name.GetSafeHwnd(), want, pw::VK_DELETE, 0), 1);
    d.SetKeyDown(pw::VK_CONTROL, true);
    EXPECT_EQ(d.SendMessage(name.GetSafeHwnd(), want, 'Z', 0), 1);
    // Ctrl alone does not claim a key: Ctrl+Z stays with the editor, Ctrl+A does not.
    EXPECT_EQ(d.SendMessage(name.GetSafeHwnd(), want, 'A', 0), 0);
    d.SetKeyDown(pw::VK_CONTROL, false);
    // The edit still edits through the filter, and after it.
    d.SetFocus(name.GetSafeHwnd());
    d.TypeText("ab");
    EXPECT_EQ(name.GetWindowText(), "ab");
    list.DetachNameEditor();
    // After detaching, the handle must lead to the original edit object again, and typing goes on
    // from the text already there.
    EXPECT_EQ(d.FromHandle(name.GetSafeHwnd()), &name);
    d.TypeText("c");
    EXPECT_EQ(name.GetWindowText(), "abc");
}

}  // namespace
