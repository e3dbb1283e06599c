/*
 * Runs the in-place editors of a signal list. A filter object takes over the editor's window,
 * answers whether a key belongs to the editor, and hands the other messages to the object that
 * held the window before. The list attaches such a filter to a combo box field or to a name edit,
 * both found under kEditorId. When the type combo closes, the choice is stored, the edit ends, and
 * a vector type then goes through a range dialog whose outcome is reported by messages the list
 * sends to itself.
 */
#include "tracepad/panes/signalslist.h"

#include "platform_window/clipboard.h"
#include "tracepad/panes/dialogs.h"
#include "tracepad/panes/wavepainter.h"

namespace tpad {

namespace pw = plat::win;
namespace pd = plat::draw;

// ---- keyboard filters ----

KAccTranslator::~KAccTranslator() { Unsubclass(); }

uint32_t KAccTranslator::WantKeyMessage() {
    static const uint32_t id = pw::Clipboard::Instance().RegisterFormat("WM_WANTKEYMSG");
    return id;
}

// True means the edit keeps the key for itself. Ctrl+V is kept, while V alone is not, since
// without Ctrl only Backspace, Escape and Delete count.
bool KAccTranslator::KeepsKey(uint32_t key, bool ctrl) {
    if (ctrl) {
        switch (key) {
        case 0x21: case 0x22: case 0x23: case 0x24:  // Page Up, Page Down, End, Home
        case 0x25: case 0x26: case 0x27: case 0x28:  // arrows
        case 'C': case 'H': case 'I': case 'J': case 'M': case 'V': case 'X': case 'Z': return true;
        default: return false;
        }
    }
    return key == pw::VK_BACK || key == pw::VK_ESCAPE || key == pw::VK_DELETE;
}

bool KAccTranslator::Subclass(pw::HWND edit) {
    if (GetSafeHwnd() || !edit) return false;
    // Looked up before Attach, because afterwards the window belongs to this filter and the former
    // object could no longer be found by its handle.
    pw::Wnd* previous = pw::TheDesktop().FromHandle(edit);
    if (!Attach(edit)) return false;
    previous_ = previous;
    return true;
}

void KAccTranslator::Unsubclass() {
    if (!GetSafeHwnd()) return;
    pw::Desktop& d = GetDesktop();
    const pw::HWND h = Detach();
    // The edit's own object answers its window again.
    if (previous_ && d.IsWindow(h) && previous_->GetSafeHwnd() == h) {
        previous_->Detach();
        previous_->Attach(h);
    }
    previous_ = nullptr;
}

pw::LRESULT KAccTranslator::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == WantKeyMessage()) return KeepsKey(uint32_t(wp), GetDesktop().GetKeyState(pw::VK_CONTROL) < 0) ? 1 : 0;
    if (previous_) return previous_->WindowProc(msg, wp, lp);
    return DefWindowProc(msg, wp, lp);
}

// Only notes the Escape query; the answer still comes from the base class. The flag is never
// cleared here.
pw::LRESULT KSignalNameHierAccTranslator::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == WantKeyMessage() && wp == pw::VK_ESCAPE) escapePressed = true;
    return KAccTranslator::WindowProc(msg, wp, lp);
}

// ---- the list ----

bool IsRangedVectorType(const std::string& type) {
    return type == "std_logic_vector" || type == "std_ulogic_vector" || type == "bit_vector";
}

KSignalsList::~KSignalsList() {
    DetachCellEditor();
    DetachNameEditor();
    if (GetSafeHwnd()) DestroyWindow();
}

// Sets failed to 1 on failure and does not touch it on success. The filter stays local until it
// has taken the field, so a failed attempt leaves neither a filter nor a combo box behind.
bool KSignalsList::AttachCellEditor(int& failed) {
    DetachCellEditor();
    pw::Desktop& d = GetDesktop();
    comboBox_ = dynamic_cast<pw::ComboBox*>(d.FromHandle(d.GetDlgItem(GetSafeHwnd(), kEditorId)));
    const pw::HWND field = comboBox_ ? d.GetDlgItem(comboBox_->GetSafeHwnd(), pw::ComboBox::kEditId) : 0;
    auto filter = std::make_unique<KAccTranslator>();
    if (!field || !filter->Subclass(field)) {
        comboBox_ = nullptr;
        failed = 1;
        return false;
    }
    // The type is chosen from the list, never typed.
    d.SetStyle(field, d.GetStyle(field) | pw::ES_READONLY);
    cellEditorFilter_ = std::move(filter);
    return true;
}

void KSignalsList::DetachCellEditor() {
    if (cellEditorFilter_) cellEditorFilter_->Unsubclass();
    cellEditorFilter_.reset();
    comboBox_ = nullptr;
}

bool KSignalsList::AttachNameEditor(int& failed) {
    DetachNameEditor();
    auto filter = std::make_unique<KSignalNameHierAccTranslator>();
    if (!filter->Subclass(GetDesktop().GetDlgItem(GetSafeHwnd(), kEditorId))) {
        failed = 1;
        return false;
    }
    nameEditorFilter_ = std::move(filter);
    return true;
}

void KSignalsList::DetachNameEditor() {
    if (nameEditorFilter_) nameEditorFilter_->Unsubclass();
    nameEditorFilter_.reset();
}

void KSignalsList::OnCloseUp() {
    // Kept because savedText is overwritten below, while a cancelled range dialog has to bring the
    // earlier type back.
    const std::string oldText = savedText;
    if (!comboBox_) return;
    const int sel = comboBox_->GetCurSel();
    if (sel < 0) {
        // A text that begins an item stands; otherwise the last choice again.
        const std::string typed = GetDesktop().GetText(comboBox_->GetEditWindow());
        if (!typed.empty() && comboBox_->SelectString(-1, typed) >= 0)
            savedText = typed;
        else
            comboBox_->SelectString(-1, savedText);
    } else {
        savedText = comboBox_->GetLBText(sel);
        comboBox_->SelectString(-1, savedText);
    }
    // The in-place edit ends; a vector type then asks for its range.
    SendMessage(kEndEdit, 0, 0);
    if (!IsRangedVectorType(savedText)) return;
    KRangeDialog dialog;
    dialog.left = rangeLeft;
    dialog.right = rangeRight;
    // Stays set until the kUpdateCell handler has run, so that callback can tell it is called from
    // within the dialog step.
    dialogOpen = true;
    const int result = runRangeDialog ? runRangeDialog(dialog)
                                      : dialog.DoModal(KRangeDialog::Template(), GetSafeHwnd(), nullptr);
    const bool accepted = result == pw::IDOK;
    if (accepted) {
        rangeLeft = dialog.left;
        rangeRight = dialog.right;
        // Visible to the callbacks of kUpdateCell and the second kEndEdit, then cleared at the end
        // of the method.
        rangeAccepted = true;
    } else {
        savedText = oldText;
    }
    SendMessage(kUpdateCell, pw::WPARAM(editRow), pw::LPARAM(editColumn));
    dialogOpen = false;
    if (accepted) SendMessage(kEndEdit, 0, 0);
    rangeAccepted = false;
}

pw::LRESULT KSignalsList::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_COMMAND:
        // The editor id is shared with the name edit, so the column and the notification code are
        // tested too before a closing combo counts.
        if (pw::LOWORD(wp) == kEditorId && editColumn == typeColumn && pw::HIWORD(wp) == pw::CBN_CLOSEUP && editing)
            OnCloseUp();
        return 0;
    case kUpdateCell:
        if (onUpdateCell) onUpdateCell(int(wp), int(lp));
        return 0;
    case kEndEdit:
        if (onEndEdit) onEndEdit();
        return 0;
    case 0x007B:  // WM_CONTEXTMENU: the grid control's own menu is never shown
        return DefWindowProc(msg, wp, lp);
    case pw::WM_ERASEBKGND: {
        const pw::LRESULT r = DefWindowProc(msg, wp, lp);
        // The separator goes on after the default erase, which would otherwise paint over it.
        if (wp && config_) {
            const Rect c = GetClientRect();
            DitherRectangle(*reinterpret_cast<pd::DC*>(wp), c.right - 1, c.top, 1, c.Height(),
                            config_->GetColor(KWVConfig::kBackground), config_->GetColor(KWVConfig::kSeparators));
        }
        return r;
    }
    default: return DefWindowProc(msg, wp, lp);
    }
}

}  // namespace tpad
