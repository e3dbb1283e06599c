/*
 * Helpers around windows: a watch that tells a window when the pointer has left it, a message box
 * shown at the end of a scope, class registration, and keeping rectangles on the screen. The watch
 * polls. Registered windows share one list, a single 100 ms timer runs while that list has
 * entries, and Check sends WM_CANCELMODE and then drops the window, so a further notice needs a
 * new registration.
 */
#include "panelkit/windows.h"

#include "platform_window/uiscript.h"
#include "platform_window/window.h"

#include <algorithm>
#include <vector>

namespace pw = plat::win;

namespace {

struct FlyBy {
    std::vector<pw::HWND> windows;
    uint32_t timer = 0;
    pw::Desktop* desktop = nullptr;
};

FlyBy& State() {
    static FlyBy s;
    // A new desktop (tests make fresh ones) has no timer of ours.
    if (s.desktop != &pw::Desktop::Default()) {
        // The window list goes together with the timer id, since its handles belong to the former
        // desktop.
        s = FlyBy{};
        s.desktop = &pw::Desktop::Default();
    }
    return s;
}

void StopTimer(FlyBy& s) {
    if (s.timer) s.desktop->KillTimer(0, s.timer);
    s.timer = 0;
}

void Check(pw::HWND, uint32_t, uint32_t, int64_t) {
    FlyBy& s = State();
    pw::Desktop& d = *s.desktop;
    std::vector<pw::HWND> left;
    // Loops over a copy, because a WM_CANCELMODE handler may call UnregisterFlyBy and change the
    // list meanwhile.
    for (pw::HWND h : std::vector<pw::HWND>(s.windows)) {
        if (!d.IsWindow(h)) {
            left.push_back(h);
            continue;
        }
        // While anything holds the mouse (a drag), nobody is told.
        if (d.GetCapture()) continue;
        const plat::draw::Point p = d.GetCursorPos() - d.ClientOrigin(h);
        const plat::draw::Rect c = d.GetClientRect(h);
        // The right and bottom edges count as inside here, unlike in Rect::Contains.
        const bool within = p.x >= c.left && p.x <= c.right && p.y >= c.top && p.y <= c.bottom;
        const pw::HWND child = d.ChildWindowFromPoint(h, p);
        // A child under the pointer counts as having left, even within the client area.
        if (within && !child) continue;
        d.SendMessage(h, pw::WM_CANCELMODE, 0, 0);
        left.push_back(h);
    }
    for (pw::HWND h : left) std::erase(s.windows, h);
    if (s.windows.empty()) StopTimer(s);
}

}  // namespace

bool RegisterFlyBy(pw::HWND window) {
    FlyBy& s = State();
    if (std::find(s.windows.begin(), s.windows.end(), window) != s.windows.end()) return false;
    s.windows.push_back(window);
    if (!s.timer) s.timer = s.desktop->SetTimer(0, 0, 100, Check);
    return true;
}

bool UnregisterFlyBy(pw::HWND window) {
    FlyBy& s = State();
    auto it = std::find(s.windows.begin(), s.windows.end(), window);
    if (it == s.windows.end()) return false;
    s.windows.erase(it);
    if (s.windows.empty()) StopTimer(s);
    return true;
}

int FlyByCount() { return int(State().windows.size()); }

CDelayedMessageBox::CDelayedMessageBox(uint32_t stringId) { SetMessage(stringId); }

void CDelayedMessageBox::SetMessage(uint32_t stringId) {
    message_ = pw::LoadString(nullptr, stringId).value_or(std::string());
}

CDelayedMessageBox::~CDelayedMessageBox() {
    if (show_) pw::MessageBox(0, message_, "", pw::MB_OK);
}

uint16_t RegisterWindowClass(pw::HINSTANCE instance, const std::string& name, uint32_t style, const plat::draw::Bitmap&,
                             uint32_t cursor, std::optional<plat::draw::Brush> background) {
    pw::Desktop& d = pw::Desktop::Default();
    // Dropping the old class first lets a name be registered again with other settings.
    d.UnregisterClass(name);
    pw::WndClass c;
    c.name = name;
    c.style = style;
    c.cursor = cursor ? cursor : pw::IDC_ARROW;
    c.background = std::move(background);
    c.module = reinterpret_cast<uintptr_t>(instance);
    return d.RegisterClass(c);
}

int AddIconWindowClass(pw::HINSTANCE, const std::string&, const plat::draw::Bitmap&) { return 0; }

void EnsureRectOnScreen(plat::draw::Rect* r) {
    if (!r) return;
    const plat::draw::Size screen = pw::Desktop::Default().ScreenSize();
    const int W = screen.cx, H = screen.cy;
    // Keeps 20 pixels in view: on a screen 1024 wide, left 1100 moves by -96 to 1004. A negative
    // left or top stays as it is.
    if (r->left > W - 20) *r = r->Offset(W - 20 - r->left, 0);
    if (r->top > H - 20) *r = r->Offset(0, H - 20 - r->top);
    if (r->Width() > W) r->right = r->left + W;
    if (r->Height() > H) r->bottom = r->top + H;
}
