#include "tracepad/grid/docwindow.h"

#include "platform/registry.h"
#include "platform_window/syscolors.h"

namespace tpad::grid {

namespace pw = plat::win;

namespace {
constexpr const char* kSettingsKey = "Software\\hdlworks\\tracepad";

// The editor's key of the user; null when the registry has none to give.
plat::HKEY SettingsKey() {
    plat::HKEY key = nullptr;
    if (plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kSettingsKey, plat::KEY_ALL_ACCESS, &key) != plat::ERROR_SUCCESS)
        return nullptr;
    return key;
}
}  // namespace

void KGridDocWindow::RegisterClass() {
    pw::Desktop& d = pw::TheDesktop();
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
    if (config_)
        if (plat::HKEY key = SettingsKey()) {
            config_->Save(key);
            plat::RegCloseKey(key);
        }
}

void KGridDocWindow::Attach(KDoc* doc) {
    if (!doc || !GetSafeHwnd() || view_) return;
    config_ = std::make_unique<settings::KWVConfig>();
    plat::HKEY key = SettingsKey();
    config_->Load(key);
    if (key) plat::RegCloseKey(key);
    view_ = std::make_unique<KView>(*doc, *config_);
    const Rect c = GetClientRect();
    if (!view_->CreateView(GetSafeHwnd(), Rect(0, 0, std::max(c.right, 1), std::max(c.bottom, 1)), 1)) {
        view_.reset();
        return;
    }
    view_->OnInitialUpdate();
}

void KGridDocWindow::OnUpdate(const KHint& hint) {
    if (view_) view_->OnUpdate(hint);
}

void KGridDocWindow::Refresh() {
    if (!view_) return;
    KHint h;
    h.code = 21;
    view_->OnUpdate(h);
    view_->OnCommand(cmd::kRefresh);
}

pw::LRESULT KGridDocWindow::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC dc(this);
        dc->FillSolidRect(GetClientRect(), pw::GetSysColor(pw::COLOR_BTNFACE));
        return 0;
    }
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_SIZE: {
        const pw::LRESULT r = DefWindowProc(msg, wp, lp);
        if (view_) view_->MoveWindow(Rect(0, 0, std::max<int>(pw::LOWORD(uint64_t(lp)), 1), std::max<int>(pw::HIWORD(uint64_t(lp)), 1)));
        return r;
    }
    case pw::WM_SETFOCUS:
        if (view_) view_->Grid().SetFocus();
        return 0;
    default: return DefWindowProc(msg, wp, lp);
    }
}

}  // namespace tpad::grid
