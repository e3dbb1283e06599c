/*
 * Builds the modeless Find or Replace box and reports its use to an owner window, which does the
 * actual searching. Open fills the fields, creates the window from FindTemplate and then ties the
 * object's life to that window, so that PostNcDestroy deletes it. Find Next, Replace, Replace All
 * and Cancel all end in Notify, which reads the controls back into the fields and sends the owner
 * one registered message carrying a pointer to the dialog.
 */
#include "ukit40_ui/finddialog.h"

#include "platform_window/clipboard.h"

namespace ukit {

namespace {

constexpr uint32_t kFindEdit = pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP | pw::WS_BORDER | pw::ES_AUTOHSCROLL;
constexpr uint32_t kFindButton = pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP;
constexpr uint32_t kFindLabel = pw::WS_CHILD | pw::WS_VISIBLE;

pw::DialogItem FindItem(const char* cls, const char* text, uint32_t id, pw::Rect dlu, uint32_t style) {
    pw::DialogItem i;
    i.className = cls;
    i.text = text;
    i.id = id;
    i.dlu = dlu;
    i.style = style;
    return i;
}

// Rectangles are left, top, right and bottom in dialog units, so (30, 73, 266, 135) is 236 wide
// and 62 high. Item order is also tab order, and a label must come just before its edit field for
// the label's mnemonic to move the focus there.
pw::DialogTemplate FindTemplate(bool findOnly) {
    using D = KFindReplaceDialog;
    pw::DialogTemplate t;
    t.style = pw::WS_POPUP | pw::WS_CAPTION | pw::WS_SYSMENU | pw::WS_VISIBLE | pw::DS_SETFONT;
    if (findOnly) {
        t.caption = "Find";
        t.dlu = pw::Rect(30, 73, 266, 135);
        t.items = {
            FindItem("STATIC", "Fi&nd what:", 0xFFFF, pw::Rect(4, 8, 46, 16), kFindLabel),
            FindItem("EDIT", "", D::kFindWhat, pw::Rect(47, 7, 175, 19), kFindEdit),
            FindItem("BUTTON", "Match &case", D::kMatchCase, pw::Rect(4, 42, 68, 54),
                     kFindButton | pw::BS_AUTOCHECKBOX),
            FindItem("BUTTON", "&Up", D::kUp, pw::Rect(111, 38, 136, 50),
                     kFindButton | pw::WS_GROUP | pw::BS_AUTORADIOBUTTON),
            FindItem("BUTTON", "&Down", D::kDown, pw::Rect(138, 38, 168, 50), kFindButton | pw::BS_AUTORADIOBUTTON),
            FindItem("BUTTON", "&Find Next", pw::IDOK, pw::Rect(182, 5, 232, 19),
                     kFindButton | pw::WS_GROUP | pw::BS_DEFPUSHBUTTON),
            FindItem("BUTTON", "Cancel", pw::IDCANCEL, pw::Rect(182, 23, 232, 37), kFindButton),
            // Last, below the buttons it frames, so that clicks reach them.
            FindItem("BUTTON", "Direction", 1072, pw::Rect(107, 26, 171, 54), kFindLabel | pw::BS_GROUPBOX),
        };
    } else {
        t.caption = "Replace";
        t.dlu = pw::Rect(36, 44, 266, 138);
        t.items = {
            FindItem("STATIC", "Fi&nd what:", 0xFFFF, pw::Rect(4, 9, 52, 17), kFindLabel),
            FindItem("EDIT", "", D::kFindWhat, pw::Rect(54, 7, 168, 19), kFindEdit),
            FindItem("STATIC", "Re&place with:", 0xFFFF, pw::Rect(4, 26, 52, 34), kFindLabel),
            FindItem("EDIT", "", D::kReplaceWith, pw::Rect(54, 24, 168, 36), kFindEdit),
            FindItem("BUTTON", "Match &case", D::kMatchCase, pw::Rect(5, 62, 70, 74),
                     kFindButton | pw::WS_GROUP | pw::BS_AUTOCHECKBOX),
            FindItem("BUTTON", "&Find Next", pw::IDOK, pw::Rect(174, 4, 224, 18),
                     kFindButton | pw::WS_GROUP | pw::BS_DEFPUSHBUTTON),
            FindItem("BUTTON", "&Replace", D::kReplace, pw::Rect(174, 21, 224, 35), kFindButton),
            FindItem("BUTTON", "Replace &All", D::kReplaceAll, pw::Rect(174, 38, 224, 52), kFindButton),
            FindItem("BUTTON", "Cancel", pw::IDCANCEL, pw::Rect(174, 55, 224, 69), kFindButton),
        };
    }
    return t;
}

}  // namespace

// Registered ids are handed out at run time, so an owner has to compare incoming messages with
// this value and not with a constant.
uint32_t KFindReplaceDialog::Message() {
    // Registered messages and clipboard formats share one table of names.
    static const uint32_t message = pw::Clipboard::Instance().RegisterFormat("commdlg_FindReplace");
    return message;
}

KFindReplaceDialog* KFindReplaceDialog::Open(bool findOnly, const std::string& find, const std::string& replace,
                                             uint32_t flags, pw::HWND owner) {
    auto* d = new KFindReplaceDialog;
    d->findOnly_ = findOnly;
    // Keeps the search options and drops any action bit a caller passes, because Notify adds the
    // action itself.
    d->flags_ = flags & (FR_DOWN | FR_MATCHCASE | FR_WHOLEWORD);
    d->find_ = find;
    d->replace_ = replace;
    d->owner_ = owner;
    // The fields must be filled before this call, as OnInitDialog copies them into the controls.
    if (!d->CreateIndirect(FindTemplate(findOnly), owner)) {
        delete d;
        return nullptr;
    }
    // Set only once creation has succeeded. Until then PostNcDestroy leaves the object alone, so
    // the delete on the failure path is the only one.
    d->ownsItself_ = true;
    return d;
}

bool KFindReplaceDialog::OnInitDialog() {
    SetDlgItemText(kFindWhat, find_);
    if (!findOnly_) SetDlgItemText(kReplaceWith, replace_);
    auto& desk = GetDesktop();
    desk.SendMessage(desk.GetDlgItem(hwnd_, kMatchCase), pw::BM_SETCHECK, MatchCase() ? 1 : 0, 0);
    if (findOnly_) {
        desk.SendMessage(desk.GetDlgItem(hwnd_, kUp), pw::BM_SETCHECK, SearchDown() ? 0 : 1, 0);
        desk.SendMessage(desk.GetDlgItem(hwnd_, kDown), pw::BM_SETCHECK, SearchDown() ? 1 : 0, 0);
    }
    // Has to follow the text being set: an empty search text then opens the box with its action
    // buttons disabled.
    EnableButtons();
    const pw::HWND edit = desk.GetDlgItem(hwnd_, kFindWhat);
    desk.SetFocus(edit);
    desk.SendMessage(edit, pw::EM_SETSEL, 0, pw::LPARAM(-1));
    // False tells the dialog manager that the focus was set here, so it does not move it to the
    // first control.
    return false;
}

// The Find form has no replace buttons; their lookup gives null and they are skipped.
void KFindReplaceDialog::EnableButtons() {
    auto& desk = GetDesktop();
    const bool any = !GetDlgItemText(kFindWhat).empty();
    for (uint32_t id : {uint32_t(pw::IDOK), kReplace, kReplaceAll})
        if (const pw::HWND b = desk.GetDlgItem(hwnd_, id)) desk.EnableWindow(b, any);
}

void KFindReplaceDialog::Notify(uint32_t what) {
    auto& desk = GetDesktop();
    find_ = GetDlgItemText(kFindWhat);
    if (!findOnly_) replace_ = GetDlgItemText(kReplaceWith);
    // Whole word has no control in either form, so its bit is carried over from Open. The rest is
    // rebuilt from the controls, which also drops the action of the previous call. With Match case
    // ticked and Up chosen, Find Next sends FR_MATCHCASE and FR_FINDNEXT without FR_DOWN.
    uint32_t f = flags_ & FR_WHOLEWORD;
    if (desk.SendMessage(desk.GetDlgItem(hwnd_, kMatchCase), pw::BM_GETCHECK, 0, 0) == 1) f |= FR_MATCHCASE;
    // The replace form has no direction: it searches down.
    if (!findOnly_ || desk.SendMessage(desk.GetDlgItem(hwnd_, kUp), pw::BM_GETCHECK, 0, 0) != 1) f |= FR_DOWN;
    flags_ = f | what;
    // Copied while the object is sure to exist. The send returns only after the owner has handled
    // the message, so the owner can read the text and flags through the pointer meanwhile.
    const pw::HWND self = hwnd_;
    desk.SendMessage(owner_, Message(), 0, reinterpret_cast<pw::LPARAM>(this));
    // Nothing of the object is touched once the owner may have deleted it.
    if (what == FR_DIALOGTERM && desk.IsWindow(self)) desk.DestroyWindow(self);
}

void KFindReplaceDialog::OnOK() {
    if (!GetDlgItemText(kFindWhat).empty()) Notify(FR_FINDNEXT);
}

void KFindReplaceDialog::OnCancel() { Notify(FR_DIALOGTERM); }

void KFindReplaceDialog::PostNcDestroy() {
    if (ownsItself_) delete this;
}

pw::LRESULT KFindReplaceDialog::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    // Closing from the title bar takes the Cancel path, so the owner hears FR_DIALOGTERM before
    // the window goes.
    if (msg == pw::WM_CLOSE) {
        OnCancel();
        return 0;
    }
    if (msg == pw::WM_COMMAND) {
        const uint32_t id = pw::LOWORD(wp), code = pw::HIWORD(wp);
        if (id == kFindWhat && code == pw::EN_CHANGE) {
            EnableButtons();
            return 0;
        }
        if (code == pw::BN_CLICKED) {
            auto& desk = GetDesktop();
            if (id == kUp || id == kDown) {
                desk.SendMessage(desk.GetDlgItem(hwnd_, kUp), pw::BM_SETCHECK, id == kUp ? 1 : 0, 0);
                desk.SendMessage(desk.GetDlgItem(hwnd_, kDown), pw::BM_SETCHECK, id == kDown ? 1 : 0, 0);
                return 0;
            }
            if ((id == kReplace || id == kReplaceAll) && !GetDlgItemText(kFindWhat).empty()) {
                Notify(id == kReplace ? FR_REPLACE : FR_REPLACEALL);
                return 0;
            }
        }
    }
    return Dialog::WindowProc(msg, wp, lp);
}

}  // namespace ukit
