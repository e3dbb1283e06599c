/*
 * Three small windows for the signal grid: a chooser for what to browse by, a one-line text tip
 * that its owner moves about, and an error tip that goes by itself. The chooser turns a click into
 * WM_COMMAND messages to the view that opened it, after closing itself. The chooser and the error
 * tip exist at most once each: a file-level handle remembers the window, Current() turns it back
 * into an object, and WM_DESTROY clears it. Opening a second chooser replaces the first, while a
 * second error tip is refused.
 */
#include "tracepad/grid/smallcontrols.h"

#include <algorithm>

#include "platform_window/syscolors.h"
#include "tracepad/grid/rules.h"
#include "tracepad/panes/wavepainter.h"

namespace tpad::grid {

namespace pd = plat::draw;
namespace pw = plat::win;

namespace {
// The chooser's layout in dialog units (4 per letter width, 8 per line
// height): 123 by 33, buttons of 16 by 16 in a row, the label under them.
constexpr int kChooserDluW = 123, kChooserDluH = 33;
// Left edges in dialog units. The steps are 17 up to the fifth button, then 18 and 19, so
// positions must come from this table and not from a fixed pitch.
constexpr int kButtonDluX[KBrowserChoice::kButtons] = {1, 18, 35, 52, 69, 87, 106};
constexpr int kBaseX = 6, kBaseY = 13;  // dialog base units of the chooser's font
// The buttons in the chooser's order: page, bookmark, find, event,
// comment, difference mark, go to time.
constexpr uint32_t kButtonCommands[KBrowserChoice::kButtons] = {32974, 32975, 32976, 32977, 32978, 32979, 32980};
constexpr const char* kButtonLetters[KBrowserChoice::kButtons] = {"P", "B", "F", "E", "C", "D", "G"};
// Choose() sends this ahead of the find button's own command.
constexpr uint32_t kFindCommand = 32899;

// Integer division rounds down: the chooser's 123 by 33 units become 184 by 53 pixels (738 / 4 and
// 429 / 8).
int DluX(int x) { return x * kBaseX / 4; }
int DluY(int y) { return y * kBaseY / 8; }

pw::HWND gOpen = 0;       // the chooser that is open
pw::HWND gErrorTip = 0;   // the error tip that is up
constexpr uint32_t kErrorTipTimer = 1;
}  // namespace

void KBrowserChoice::RegisterClass() {
    pw::Desktop& d = pw::TheDesktop();
    if (d.FindClass(kClassName)) return;
    pw::WndClass c;
    c.name = kClassName;
    c.factory = [] { return std::make_unique<KBrowserChoice>(); };
    d.RegisterClass(c);
}

// IsWindow guards against a handle whose window has gone, and the cast against a handle that now
// belongs to another kind of window. Either way the answer is null.
KBrowserChoice* KBrowserChoice::Current() {
    pw::Desktop& d = pw::TheDesktop();
    return gOpen && d.IsWindow(gOpen) ? dynamic_cast<KBrowserChoice*>(d.FromHandle(gOpen)) : nullptr;
}

// The corner is the chooser's bottom right one in screen coordinates, so the window grows up and
// to the left: 186 by 55 pixels at (500, 300) starts at (314, 245).
KBrowserChoice* KBrowserChoice::Open(pw::HWND view, Point corner) {
    if (KBrowserChoice* open = Current()) open->Close();
    RegisterClass();
    pw::Desktop& d = pw::TheDesktop();
    const int w = DluX(kChooserDluW) + 2, h = DluY(kChooserDluH) + 2;
    const pd::Size screen = d.ScreenSize();
    // The inner max keeps the upper bound from falling below 0 on a screen narrower than the
    // chooser, since std::clamp needs its bounds in order.
    const int x = std::clamp(corner.x - w, 0, std::max(screen.cx - w, 0));
    const int y = std::clamp(corner.y - h, 0, std::max(screen.cy - h, 0));
    const pw::HWND h0 = d.CreateWindowEx(pw::WS_EX_TOOLWINDOW | pw::WS_EX_TOPMOST, kClassName, "",
                                         pw::WS_POPUP | pw::WS_BORDER, Rect(x, y, x + w, y + h), view, 0);
    auto* chooser = dynamic_cast<KBrowserChoice*>(d.FromHandle(h0));
    if (!chooser) return nullptr;
    // The view and the handle are stored before the window is shown and activated, so messages
    // handled during those calls already find them set.
    chooser->view_ = view;
    gOpen = h0;
    chooser->ShowWindow(pw::SW_SHOW);
    d.SetActiveWindow(h0);
    chooser->SetFocus();
    return chooser;
}

uint32_t KBrowserChoice::ButtonCommand(int i) { return i >= 0 && i < kButtons ? kButtonCommands[i] : 0; }

// The index is not checked here, unlike in ButtonCommand(); callers pass 0 to kButtons - 1. Button
// 1 spans x 27 to 51 and y 1 to 27.
Rect KBrowserChoice::ButtonRect(int i) const {
    const int x = DluX(kButtonDluX[i]);
    return Rect(x, DluY(1), x + DluX(16), DluY(17));
}

Rect KBrowserChoice::LabelRect() const { return Rect(DluX(1), DluY(18), DluX(122), DluY(32)); }

int KBrowserChoice::ButtonAt(Point p) const {
    for (int i = 0; i < kButtons; ++i)
        if (ButtonRect(i).Contains(p)) return i;
    return -1;
}

// Takes -1 for no button, which labels the chooser "Cancel". An unchanged index returns early, so
// mouse moves within one button do not repaint.
void KBrowserChoice::SetHot(int i) {
    if (i == hot_) return;
    hot_ = i;
    const BrowseRecord* r = i >= 0 ? FindBrowseObject(int(kButtonCommands[i])) : nullptr;
    label_ = r ? r->tip : "Cancel";
    Invalidate(false);
}

// Losing the focus or the activation also calls Close(), and destroying the window can cause both.
// The closing_ flag makes such a nested call return before a second DestroyWindow().
void KBrowserChoice::Close() {
    if (closing_ || !GetSafeHwnd()) return;
    closing_ = true;
    if (gOpen == GetSafeHwnd()) gOpen = 0;
    DestroyWindow();
}

// The index must be a valid button. Command, view and desktop are copied to locals first, because
// no member may be relied on once Close() has destroyed the window.
void KBrowserChoice::Choose(int i) {
    const uint32_t command = kButtonCommands[i];
    const pw::HWND view = view_;
    pw::Desktop& d = GetDesktop();
    // The chooser goes before the command runs: by find and go to time
    // open dialogs of their own.
    Close();
    if (!d.IsWindow(view)) return;
    // By find sends two commands in order, 32899 and then 32976. SendMessage returns after the
    // view has handled the first.
    if (command == 32976) d.SendMessage(view, pw::WM_COMMAND, kFindCommand, 0);
    d.SendMessage(view, pw::WM_COMMAND, command, 0);
}

void KBrowserChoice::Paint(pd::DC& dc) {
    const Rect c = GetClientRect();
    const COLORREF face = pw::GetSysColor(pw::COLOR_BTNFACE);
    const COLORREF light = pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT), shadow = pw::GetSysColor(pw::COLOR_BTNSHADOW);
    dc.FillSolidRect(c, face);
    dc.SelectFont(PaneFont(GetDesktop().Dpi()));
    dc.SetBkMode(pd::TRANSPARENT);
    for (int i = 0; i < kButtons; ++i) {
        Rect r = ButtonRect(i);
        // Light above and shadow below make the hot button look raised; the label further down
        // swaps the two colours and looks sunken.
        if (i == hot_) dc.Draw3dRect(r, light, shadow);
        // The object's colour as a swatch (framed: find's is white), its letter beside.
        const BrowseRecord* b = FindBrowseObject(int(kButtonCommands[i]));
        const Rect swatch(r.left + 3, r.top + 4, r.left + 9, r.top + 10);
        dc.FillSolidRect(swatch, b ? b->color : 0);
        dc.FrameRect(swatch, pd::Brush::Solid(shadow));
        dc.SetTextColor(0);
        Rect text(r.left + 9, r.top, r.right, r.bottom);
        dc.DrawText(kButtonLetters[i], &text, pd::DT_CENTER | pd::DT_VCENTER | pd::DT_SINGLELINE);
    }
    const Rect l = LabelRect();
    dc.Draw3dRect(l, shadow, light);
    Rect text = l;
    dc.SetTextColor(0);
    dc.DrawText(label_, &text, pd::DT_CENTER | pd::DT_VCENTER | pd::DT_SINGLELINE);
}

pw::LRESULT KBrowserChoice::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC dc(this);
        Paint(dc.dc());
        return 0;
    }
    // Paint() fills the whole client area, so erasing first would only add flicker.
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_MOUSEMOVE: SetHot(ButtonAt(pw::PointFromLParam(lp))); return 0;
    case pw::WM_LBUTTONUP: {
        const Point p = pw::PointFromLParam(lp);
        const int i = ButtonAt(p);
        // A click that hits neither a button nor the label, such as in the gap at x 25 to 27,
        // leaves the chooser open.
        if (i >= 0)
            Choose(i);
        else if (LabelRect().Contains(p))
            Close();
        return 0;
    }
    case pw::WM_KEYDOWN:
        if (wp == pw::VK_ESCAPE) Close();
        return 0;
    // The default handling runs before Close(), as the window is gone afterwards.
    case pw::WM_ACTIVATE:
        DefWindowProc(msg, wp, lp);
        if (pw::LOWORD(uint64_t(wp)) == pw::WA_INACTIVE) Close();
        return 0;
    case pw::WM_KILLFOCUS:
        DefWindowProc(msg, wp, lp);
        Close();
        return 0;
    // Covers a destruction that did not come through Close(), which clears the handle itself.
    case pw::WM_DESTROY:
        if (gOpen == GetSafeHwnd()) gOpen = 0;
        return DefWindowProc(msg, wp, lp);
    default: return DefWindowProc(msg, wp, lp);
    }
}

// ---- the cursor time tip ----

namespace {
// Registered without a factory: the KCursorTip object already exists and attaches itself through
// Create or CreateEx.
void RegisterCursorTipClass() {
    pw::Desktop& d = pw::TheDesktop();
    if (d.FindClass("TracepadCursorTip")) return;
    pw::WndClass cls;
    cls.name = "TracepadCursorTip";
    d.RegisterClass(cls);
}
}  // namespace

// Created hidden and one pixel wide; Place() gives it its real width and shows it.
bool KCursorTip::CreateTip(pw::HWND parent) {
    RegisterCursorTipClass();
    return Create("TracepadCursorTip", "", pw::WS_CHILD | pw::WS_BORDER, Rect(0, 0, 1, kHeight), parent, 0);
}

bool KCursorTip::CreatePopupTip(pw::HWND owner) {
    RegisterCursorTipClass();
    return CreateEx(pw::WS_EX_TOOLWINDOW | pw::WS_EX_TOPMOST, "TracepadCursorTip", "", pw::WS_POPUP | pw::WS_BORDER,
                    Rect(0, 0, 1, kHeight), owner, 0);
}

// The one-pixel context serves only to measure. It must select the same font as WM_PAINT, or the
// text would not fit the width.
int KCursorTip::WidthOf(const std::string& text) const {
    pd::RasterDC dc(pd::Size{1, 1}, GetDesktop().Dpi());
    dc.SelectFont(PaneFont(GetDesktop().Dpi()));
    return dc.GetTextExtent(text).cx + 6;
}

// The point is the tip's top left corner, in the parent's coordinates for a child tip and in
// screen coordinates for a popup. Hiding keeps the old text, and a tip without a window is left
// alone.
void KCursorTip::Place(const std::string& text, Point at, bool show) {
    if (!GetSafeHwnd()) return;
    if (!show) {
        ShowWindow(pw::SW_HIDE);
        return;
    }
    if (text != GetWindowText()) SetWindowText(text);
    SetWindowPos(pw::HWND_TOP, at.x, at.y, WidthOf(text), kHeight, pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW);
    Invalidate(true);
}

pw::LRESULT KCursorTip::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC dc(this);
        const Rect c = GetClientRect();
        dc->FillSolidRect(c, pw::GetSysColor(pw::COLOR_INFOBK));
        dc->FrameRect(c, pd::Brush::Solid(0));
        dc->SelectFont(PaneFont(GetDesktop().Dpi()));
        dc->SetBkMode(pd::TRANSPARENT);
        dc->SetTextColor(pw::GetSysColor(pw::COLOR_INFOTEXT));
        Rect text = c;
        dc->DrawText(GetWindowText(), &text, pd::DT_CENTER | pd::DT_VCENTER | pd::DT_SINGLELINE);
        return 0;
    }
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_NCHITTEST: return pw::HTTRANSPARENT;  // the pane under it takes the mouse
    default: return DefWindowProc(msg, wp, lp);
    }
}

// ---- the error tip ----

KErrorTip* KErrorTip::Current() {
    pw::Desktop& d = pw::TheDesktop();
    return gErrorTip && d.IsWindow(gErrorTip) ? dynamic_cast<KErrorTip*>(d.FromHandle(gErrorTip)) : nullptr;
}

// Returns false when a tip is already up, which then keeps its text and its remaining time, or
// when no window could be made.
bool KErrorTip::Show(const std::string& text, Point screen) {
    if (Current()) return false;
    pw::Desktop& d = pw::TheDesktop();
    if (!d.FindClass(kClassName)) {
        pw::WndClass c;
        c.name = kClassName;
        c.factory = [] { return std::make_unique<KErrorTip>(); };
        d.RegisterClass(c);
    }
    pd::RasterDC dc(pd::Size{1, 1}, d.Dpi());
    dc.SelectFont(PaneFont(d.Dpi()));
    const pd::Size t = dc.GetTextExtent(text);
    // The extra 24 pixels hold the mark, which ends at x 14, and the text's start at x 18. A text
    // 13 pixels high gives a height of 19.
    const int w = t.cx + 24, h = std::max<int>(t.cy + 6, 16);
    const pd::Size s = d.ScreenSize();
    const int x = std::clamp(screen.x + 10, 0, std::max<int>(s.cx - w, 0));
    // Centred vertically on the point: with y 100 and height 19 the tip starts at 91, unless the
    // screen's edge pushes it back.
    const int y = std::clamp(screen.y - h / 2, 0, std::max<int>(s.cy - h, 0));
    const pw::HWND h0 = d.CreateWindowEx(pw::WS_EX_TOOLWINDOW | pw::WS_EX_TOPMOST, kClassName, text,
                                         pw::WS_POPUP | pw::WS_BORDER, Rect(x, y, x + w, y + h), 0, 0);
    auto* tip = dynamic_cast<KErrorTip*>(d.FromHandle(h0));
    if (!tip) return false;
    gErrorTip = h0;
    // Shown without taking the focus from the editor that was refused.
    tip->SetWindowPos(pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOACTIVATE | pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_SHOWWINDOW);
    tip->SetTimer(kErrorTipTimer, kLifeMs);
    return true;
}

pw::LRESULT KErrorTip::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC dc(this);
        const Rect c = GetClientRect();
        dc->FillSolidRect(c, 0xFFFFFF);
        dc->FrameRect(c, pd::Brush::Solid(0x808080));
        // The mark: a red disc with a white bar.
        const int my = c.Height() / 2;
        // Colours are stored blue, green, red from the high byte down, so 0x0000FF is red.
        dc->SelectPen(pd::MakePen(pd::PS_SOLID, 1, 0x0000FF));
        dc->SelectBrush(pd::Brush::Solid(0x0000FF));
        dc->Ellipse(Rect(4, my - 5, 14, my + 5));
        dc->FillSolidRect(Rect(6, my - 1, 12, my + 1), 0xFFFFFF);
        dc->SelectFont(PaneFont(GetDesktop().Dpi()));
        dc->SetBkMode(pd::TRANSPARENT);
        dc->SetTextColor(0);
        Rect text(18, 0, c.right - 2, c.bottom);
        dc->DrawText(GetWindowText(), &text, pd::DT_LEFT | pd::DT_VCENTER | pd::DT_SINGLELINE);
        return 0;
    }
    case pw::WM_ERASEBKGND: return 1;
    // The timer and a click end the tip alike. The timer's id is not tested, since Show() starts
    // just one.
    case pw::WM_TIMER:
    case pw::WM_LBUTTONDOWN:
        DestroyWindow();
        return 0;
    case pw::WM_SHOWWINDOW:
        // Hidden: gone, so that the next error shows.
        if (!wp) PostMessage(pw::WM_CLOSE, 0, 0);
        return DefWindowProc(msg, wp, lp);
    case pw::WM_DESTROY:
        if (gErrorTip == GetSafeHwnd()) gErrorTip = 0;
        return DefWindowProc(msg, wp, lp);
    default: return DefWindowProc(msg, wp, lp);
    }
}

}  // namespace tpad::grid
