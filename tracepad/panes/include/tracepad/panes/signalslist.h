// The signal grid's list control additions: the in-place editors' keyboard
// filters and the choice of a vector type, which asks for its index range
// with the bus range dialog.  The grid sets the editing fields before an
// in-place edit and reads the chosen type and range after it; it handles
// the list's messages 1091 (update a cell) and 1092 (end the edit).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform_window/controls.h"
#include "tracepad/panes/config.h"

namespace tpad {

// A keyboard filter over an edit: it takes the edit window's messages
// (subclassing) and hands them on to the edit's own object, answering the
// registered message "WM_WANTKEYMSG" (a virtual key) with 1 for the keys
// the edit keeps from the host's accelerators.
class KAccTranslator : public plat::win::Wnd {
public:
    ~KAccTranslator() override;
    // The number of "WM_WANTKEYMSG" (registered names share one table with
    // the clipboard formats, as on the system this models).
    static uint32_t WantKeyMessage();
    // With Ctrl: Page Up/Down, End, Home, the arrows, C H I J M V X Z;
    // without: Backspace, Escape, Delete.
    static bool KeepsKey(uint32_t key, bool ctrl);
    bool Subclass(plat::win::HWND edit);
    void Unsubclass();
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    plat::win::Wnd* previous_ = nullptr;
};

// The name editor's filter: notes Escape.
class KSignalNameHierAccTranslator : public KAccTranslator {
public:
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;
    bool escapePressed = false;
};

class KSignalsList : public plat::win::Wnd {
public:
    static constexpr uint32_t kEditorId = 101;
    static constexpr uint32_t kUpdateCell = 1091;
    static constexpr uint32_t kEndEdit = 1092;

    explicit KSignalsList(KWVConfig* config = nullptr) : config_(config) {}
    ~KSignalsList() override;

    // The type combo box's edit field (child 1001 of child 101) gets a
    // read-only filter; false (failed = 1, nothing attached) without them.
    bool AttachCellEditor(int& failed);
    void DetachCellEditor();
    // The name editor (child 101) gets the name filter.
    bool AttachNameEditor(int& failed);
    void DetachNameEditor();
    KAccTranslator* CellEditorFilter() const { return cellEditorFilter_.get(); }
    KSignalNameHierAccTranslator* NameEditorFilter() const { return nameEditorFilter_.get(); }

    // Set by the grid around an in-place edit.
    bool editing = false;
    int typeColumn = -1;
    int secondColumn = -1;
    int rangeLeft = 0, rangeRight = 0;
    bool dialogOpen = false;
    bool rangeAccepted = false;
    int editColumn = -1;
    int editRow = 0;
    std::string savedText;

    // How the bus range dialog is answered (tests type into it; the grid may
    // run it beside its window); by default it runs modally.
    std::function<int(class KRangeDialog& dialog)> runRangeDialog;
    // The grid's handling of 1091 (row, column) and 1092.
    std::function<void(int row, int column)> onUpdateCell;
    std::function<void()> onEndEdit;

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    void OnCloseUp();
    KWVConfig* config_;
    std::unique_ptr<KAccTranslator> cellEditorFilter_;
    plat::win::ComboBox* comboBox_ = nullptr;
    std::unique_ptr<KSignalNameHierAccTranslator> nameEditorFilter_;
};

// The vector types whose choice asks for an index range.
bool IsRangedVectorType(const std::string& type);

}  // namespace tpad
