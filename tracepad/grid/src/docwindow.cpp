/*
 * Hosts one waveform view in a desktop window and stands between that view and the rest of the
 * program. Attach loads the column tables from the registry, creates the view over a document and
 * hands it a set of callbacks; the destructor runs the same path backwards and stores the tables.
 * The callbacks that need a dialog open it without waiting and report that nothing was decided,
 * and the dialog's end later calls back into the view. Each dialog end also posts a private
 * message, so the dialog object is released only after its own code has returned.
 */
#include "tracepad/grid/docwindow.h"

#include "platform/registry.h"
#include "platform_window/menu.h"
#include "platform_window/syscolors.h"
#include "platform_window/uiscript.h"

namespace tpad::grid {

namespace pw = plat::win;

namespace {
constexpr const char* kSettingsKey = "Software\\hdlworks\\tracepad";
constexpr uint32_t kGridDialogEnded = pw::WM_USER + 0x72;

// The editor's key of the user; null when the registry has none to give.
plat::HKEY SettingsKey() {
    // The caller owns the returned key and has to close it with RegCloseKey, but only when it is
    // not null.
    plat::HKEY key = nullptr;
    if (plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kSettingsKey, plat::KEY_ALL_ACCESS, &key) != plat::ERROR_SUCCESS)
        return nullptr;
    return key;
}
}  // namespace

void KGridDocWindow::RegisterClass() {
    pw::Desktop& d = pw::TheDesktop();
    // Registering twice is harmless: a class already known under this name ends the call.
    if (d.FindClass(kClassName)) return;
    pw::WndClass c;
    c.name = kClassName;
    c.style = pw::CS_VREDRAW | pw::CS_HREDRAW;
    c.factory = [] { return std::make_unique<KGridDocWindow>(); };
    d.RegisterClass(c);
}

KGridDocWindow::KGridDocWindow() = default;

KGridDocWindow::~KGridDocWindow() {
    // The view writes its columns into the tables as it goes; then they are stored.
    view_.reset();
    // config_ exists once Attach has got past its first check, so a window that was never attached
    // writes nothing to the registry.
    if (config_)
        if (plat::HKEY key = SettingsKey()) {
            config_->Save(key);
            plat::RegCloseKey(key);
        }
}

void KGridDocWindow::Attach(KDoc* doc) {
    // A second Attach is ignored while a view exists. If creating the view fails below, view_ is
    // null again and a later call starts over with freshly loaded tables.
    if (!doc || !GetSafeHwnd() || view_) return;
    config_ = std::make_unique<settings::KWVConfig>();
    plat::HKEY key = SettingsKey();
    // Load is also called when the key could not be opened, so it has to cope with a null key.
    config_->Load(key);
    if (key) plat::RegCloseKey(key);
    view_ = std::make_unique<KView>(*doc, *config_, Services());
    const Rect c = GetClientRect();
    // The child is at least one pixel each way; a client area of 0 by 0 gives the rectangle 0, 0,
    // 1, 1.
    if (!view_->CreateView(GetSafeHwnd(), Rect(0, 0, std::max(c.right, 1), std::max(c.bottom, 1)), 1)) {
        view_.reset();
        return;
    }
    view_->OnInitialUpdate();
}

// The dialogs open beside the window and answer when they end, so each
// service that asks opens its dialog and answers "not now"; the dialog's
// OK does the work through the view.
KViewServices KGridDocWindow::Services() {
    KViewServices s;
    s.message = [this](const std::string& text) { pw::MessageBox(GetSafeHwnd(), text, "Waveform Editor", 0x2000); };
    s.errorTip = [](const std::string& text, Point screen) { KErrorTip::Show(text, screen); };
    s.popupMenu = [this](const std::vector<KMenuItem>& items, Point screen) -> uint32_t {
        const pw::HMENU menu = pw::CreatePopupMenu();
        for (const KMenuItem& it : items) {
            if (it.id == 0) {
                pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, "");
                continue;
            }
            const uint32_t flags = pw::MF_STRING | (it.enabled ? 0 : pw::MF_GRAYED) | (it.checked ? pw::MF_CHECKED : 0);
            pw::AppendMenu(menu, flags, it.id, it.text);
        }
        // With TPM_RETURNCMD the menu returns the chosen id instead of sending a command, and 0
        // when it is dismissed. Id 0 marks separators above, so it cannot be mistaken for an item.
        const uint32_t chosen = pw::TrackPopupMenu(menu, pw::TPM_RETURNCMD, screen.x, screen.y, GetSafeHwnd());
        pw::DestroyMenu(menu);
        return chosen;
    };
    s.printTo = [this](std::string& path) {
        pw::FileDialogRequest request;
        request.save = true;
        request.title = "Print";
        request.filter = "PDF Files (*.pdf)|*.pdf";
        std::optional<std::string> chosen = pw::FileDialog(GetSafeHwnd(), request);
        if (!chosen) return false;
        path = *chosen;
        return true;
    };
    s.signalCommand = [this](uint32_t command, const std::vector<int>& ids) {
        // Of the commands the view passes here only the properties command opens something; the
        // others end at this line. The refresh runs whatever the dialog's result was.
        if (command != cmd::kProperties || ids.empty() || !view_) return;
        ShowDialog(std::make_unique<KHostedDialog<KSignalProperties>>(Ended([this](int) { Refresh(); }), view_->Doc(), ids),
                   KSignalProperties::Template());
    };
    s.find = [this](std::string&, bool&) {
        findClosed_ = false;
        ShowDialog(std::make_unique<KHostedDialog<KFindSigValDlg>>(Ended(nullptr), findState_, findClosed_,
                                                                   [this](const KFindState& f) {
                                                                       // FindText stores the text and the mode in the view,
                                                                       // so Find Next and Find Previous repeat this search
                                                                       // after the dialog is gone.
                                                                       if (view_) view_->FindText(f.text, f.findValue, f.forward);
                                                                   }),
                   KFindSigValDlg::Template());
        return false;
    };
    s.goToTime = [this](int64_t& t) {
        // The time is kept in a member because the dialog ends after this call has returned, when
        // the caller's variable no longer exists.
        goToTime_ = t;
        ShowDialog(std::make_unique<KHostedDialog<KGoToTime>>(Ended([this](int result) {
                                                                  if (result == pw::IDOK && view_) view_->GoToTime(goToTime_, false);
                                                              }),
                                                              goToTime_),
                   KGoToTime::Template());
        return false;
    };
    s.zoomRange = [this](int64_t& start, int64_t& end) {
        // The end callback must be built before the dialog it reads from exists, so both share a
        // pointer that is filled in once the dialog is made.
        auto shown = std::make_shared<ZoomDlg*>(nullptr);
        auto dlg = std::make_unique<KHostedDialog<ZoomDlg>>(Ended([this, shown](int result) {
            if (result == pw::IDOK && view_ && *shown) view_->ZoomToRange((*shown)->from, (*shown)->to);
        }));
        *shown = dlg.get();
        dlg->from = start;
        dlg->to = end;
        ShowDialog(std::move(dlg), ZoomDlg::Template());
        return false;
    };
    return s;
}

std::function<void(int)> KGridDocWindow::Ended(std::function<void(int)> then) {
    return [this, then = std::move(then)](int result) {
        // Posting only queues the message. The callback below therefore still finds the dialog
        // object alive, and Reap runs later from the message loop.
        PostMessage(kGridDialogEnded, 0, 0);
        if (then) then(result);
    };
}

void KGridDocWindow::ShowDialog(std::unique_ptr<pw::Dialog> dialog, const pw::DialogTemplate& tmpl) {
    dialog_.Show(std::move(dialog), tmpl, GetSafeHwnd());
}

void KGridDocWindow::OnUpdate(const KHint& hint) {
    if (view_) view_->OnUpdate(hint);
}

void KGridDocWindow::Refresh() {
    if (!view_) return;
    KHint h;
    h.code = 21;
    view_->OnUpdate(h);
    // Events may have come in at the cursor's time (a running simulation).
    view_->FillValues(view_->CursorTime(), view_->VisibleSignals());
    view_->OnCommand(cmd::kRefresh);
}

pw::LRESULT KGridDocWindow::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC dc(this);
        dc->FillSolidRect(GetClientRect(), pw::GetSysColor(pw::COLOR_BTNFACE));
        return 0;
    }
    // A non-zero answer says the background is done; WM_PAINT fills the whole client area itself,
    // which avoids flicker.
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_SIZE: {
        const pw::LRESULT r = DefWindowProc(msg, wp, lp);
        // The low word is the new width and the high word the new height; a minimised window
        // reports 0 for both, hence the floor of 1.
        if (view_) view_->MoveWindow(Rect(0, 0, std::max<int>(pw::LOWORD(uint64_t(lp)), 1), std::max<int>(pw::HIWORD(uint64_t(lp)), 1)));
        return r;
    }
    case pw::WM_COMMAND:
        // The frame's commands are the view's (it hands the rest to its pane).
        return view_ ? view_->SendMessage(msg, wp, lp) : 0;
    case kGridDialogEnded:
        dialog_.Reap();
        return 0;
    case pw::WM_SETFOCUS:
        // The focus goes on to the grid, and the view's paste command works only while the grid
        // has it.
        if (view_) view_->Grid().SetFocus();
        return 0;
    default: return DefWindowProc(msg, wp, lp);
    }
}

}  // namespace tpad::grid
