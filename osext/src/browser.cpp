/*
 * Runs a strip of three buttons: the outer two step back and forward, and the middle one opens a
 * popup grid of entries. The popup takes focus and capture and reports an id, or -1 for a cancel,
 * through a callback into Browse. Browse asks the parent window first and then the sinks, and an
 * id that nobody refuses becomes the browsed one. The popup reads the control's entry vector by
 * pointer, so the control must outlive it.
 */
#include "osext/browser.h"

#include "osext/module.h"
#include "platform_window/syscolors.h"

#include <algorithm>
#include <functional>

namespace osext {

namespace pw = plat::win;
using plat::draw::Brush;
using plat::draw::DC;
using plat::draw::Pen;
using plat::draw::Rect;
using plat::draw::Size;
using pw::LPARAM;
using pw::LRESULT;
using pw::WPARAM;

namespace {

constexpr const char* kClass = "Veltrix_BrowserControl";
constexpr const char* kPaletteClass = "Veltrix_BrowserPalette";

struct Entry {
    int32_t id;
    int32_t image;
    CStr text;
};

// ---- The entry palette ----

class EntryPalette final : public pw::Wnd {
public:
    // Both pointers are borrowed, so the vector and the image list must stay alive as long as the
    // palette is used.
    EntryPalette(const std::vector<Entry>* entries, const pw::ImageList* images, std::function<void(int32_t)> done)
        : entries_(entries), images_(images), done_(std::move(done)) {}

    // Expects the button in screen coordinates, as x and y are compared with the screen size.
    // Layout has to run before the window size is worked out. On false, done is not called, so the
    // caller must release the button.
    bool Open(const Rect& button, pw::HWND owner) {
        owner_ = owner;
        pw::Desktop& d = pw::Desktop::Default();
        font_ = plat::draw::StockFont(plat::draw::DEFAULT_GUI_FONT);
        cancel_ = pw::LoadString(ModuleHandle(), 1).value_or("Cancel");
        Layout();
        const int frame = 3;  // the modal frame around the client area
        const int w = client_.cx + 2 * frame, h = client_.cy + 2 * frame;
        int x = button.left, y = button.bottom;
        const Size screen = d.ScreenSize();
        // Past the right edge, the popup lines up with the button's right side instead: on a 1024
        // wide screen, a button from 980 to 1000 and w = 148 give x = 852. Past the bottom, it
        // opens above the button.
        if (x + w > screen.cx) x = button.right - w;
        if (y + h > screen.cy) y = button.top - h;
        if (!d.FindClass(kPaletteClass)) {
            pw::WndClass c;
            c.name = kPaletteClass;
            c.style = pw::CS_HREDRAW | pw::CS_VREDRAW;
            c.background = Brush::Solid(pw::GetSysColor(pw::COLOR_BTNFACE));
            d.RegisterClass(c);
        }
        if (!CreateEx(pw::WS_EX_DLGMODALFRAME, kPaletteClass, "", pw::WS_POPUP | pw::WS_BORDER | pw::WS_VISIBLE,
                      Rect(x, y, x + w, y + h), owner, 0))
            return false;
        // Focus brings the keys here, and losing it closes the popup. Capture brings clicks
        // outside the window too; Hit gives -1 for them, which counts as a cancel.
        SetFocus();
        SetCapture();
        return true;
    }

    PaletteState State() const { return {columns_, rows_, hot_, client_}; }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        pw::Desktop& d = GetDesktop();
        switch (msg) {
        case pw::WM_PAINT: {
            pw::PaintDC pdc(this);
            Paint(pdc.dc());
            return 0;
        }
        case pw::WM_MOUSEMOVE: {
            const int i = Hit(pw::PointFromLParam(lp));
            if (i != hot_) {
                hot_ = i;
                Invalidate(true);
            }
            return 0;
        }
        case pw::WM_LBUTTONDOWN: {
            const int i = Hit(pw::PointFromLParam(lp));
            if (d.GetCapture() == hwnd_) d.ReleaseCapture();
            Finish(i >= 0 ? (*entries_)[size_t(i)].id : -1);
            return 0;
        }
        case pw::WM_KEYDOWN: {
            const int n = int(entries_->size());
            if (wp == pw::VK_ESCAPE) {
                Finish(-1);
                return 0;
            }
            if (n == 0) return 0;  // nothing to move over (the original took a remainder by zero)
            int to = hot_;
            if (wp == pw::VK_RIGHT) to = (hot_ + 1) % n;
            if (wp == pw::VK_LEFT) to = int((unsigned(n) + unsigned(hot_) - 1u) % unsigned(n));
            // The column is kept and the rows wrap, but a target in the unfilled part of the last
            // row is ignored: with 8 entries in 6 columns, Down from 1 goes to 7, while Down from
            // 3 would give 9 and changes nothing.
            if ((wp == pw::VK_DOWN || wp == pw::VK_UP) && rows_ >= 2 && hot_ >= 0) {
                int row = hot_ / columns_, col = hot_ % columns_;
                row = wp == pw::VK_DOWN ? (row + 1) % rows_ : (row + rows_ - 1) % rows_;
                const int i = row * columns_ + col;
                if (i < n) to = i;
            }
            if (to != hot_) {
                hot_ = to;
                Invalidate(true);
            }
            return 0;
        }
        case pw::WM_KILLFOCUS:
            if (pw::HWND(wp) != hwnd_ && !finishing_) {
                Finish(-1);
                if (owner_ && d.IsWindow(owner_)) d.SetActiveWindow(d.GetAncestorTop(owner_));
            }
            return 0;
        default: return Wnd::WindowProc(msg, wp, lp);
        }
    }

private:
    void Layout() {
        const Size img = images_ && !images_->IsNull() ? images_->ImageSize() : Size(0, 0);
        cellW_ = img.cx + 2, cellH_ = img.cy + 2;
        pitchX_ = cellW_ + 2, pitchY_ = cellH_ + 2;
        const int n = int(entries_->size());
        columns_ = n < 6 ? n : 6;
        auto rowsFor = [&](int cols) { return cols ? (n + cols - 1) / cols : 0; };
        rows_ = rowsFor(columns_);
        auto dc = pw::Desktop::Default().GetDC(0);
        dc->SelectFont(font_);
        const plat::draw::TextMetric tm = dc->GetTextMetrics();
        textH_ = tm.tmHeight + tm.tmExternalLeading;
        int widest = dc->GetTextExtent(cancel_).cx;
        for (const Entry& e : *entries_)
            widest = std::max(widest, dc->GetTextExtent(static_cast<const char*>(e.text)).cx);
        const int textW = widest + dc->GetTextExtent("WW").cx + 2 * tm.tmAveCharWidth + 4;
        // The bar below the grid must hold the widest text, so narrow grids gain columns. With a
        // pitch of 20, 8 entries and textW = 130, six columns give only 120, so columns_ becomes
        // (130 + 19) / 20 = 7 and rows_ stays 2. With no entries, columns_ still turns positive
        // while rows_ stays 0.
        if (columns_ * pitchX_ < textW) {
            columns_ = (textW + pitchX_ - 1) / pitchX_;
            rows_ = rowsFor(columns_);
        }
        client_ = Size(std::max(columns_ * pitchX_, textW) + 2, rows_ * pitchY_ + 2 + int(1.5 * textH_) + 2);
    }

    Rect Cell(int i) const {
        const int c = i % columns_, r = i / columns_;
        return Rect(2 + c * pitchX_, 2 + r * pitchY_, 2 + c * pitchX_ + cellW_, 2 + r * pitchY_ + cellH_);
    }

    // The gap after a cell belongs to that cell, because the division is by pitch: with a pitch of
    // 20, x = 21 is column 0 and x = 22 is column 1. The bar gives a row of rows_ or more, and
    // unfilled slots fail the last check, so both return -1.
    int Hit(pw::Point p) const {
        if (p.x <= 1 || p.y <= 1 || columns_ == 0) return -1;
        const int row = (p.y - 2) / pitchY_, col = (p.x - 2) / pitchX_;
        if (row >= rows_ || col >= columns_) return -1;
        const int i = row * columns_ + col;
        return i < int(entries_->size()) ? i : -1;
    }

    void Paint(DC& dc) {
        const Rect c = GetClientRect();
        dc.FillRect(c, Brush::Solid(pw::GetSysColor(pw::COLOR_BTNFACE)));
        const Pen shadow{plat::draw::PS_SOLID, 0, pw::GetSysColor(pw::COLOR_BTNSHADOW)};
        const Pen hilite{plat::draw::PS_SOLID, 0, pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT)};
        for (int i = 0; i < int(entries_->size()); ++i) {
            const Rect r = Cell(i);
            dc.SelectPen(shadow);
            dc.SelectBrush(Brush::Solid(pw::GetSysColor(i == hot_ ? pw::COLOR_HIGHLIGHT : pw::COLOR_WINDOW)));
            dc.Rectangle(r);
            if (images_)
                images_->Draw(dc, (*entries_)[size_t(i)].image, pw::Point(r.left + 1, r.top + 1), pw::ILD_TRANSPARENT);
        }
        const Rect bar(2, rows_ * pitchY_ + 2, c.right - 2, c.bottom - 2);
        dc.SelectPen(shadow);
        dc.MoveTo(bar.left, bar.bottom - 1);
        dc.LineTo(bar.left, bar.top);
        dc.LineTo(bar.right, bar.top);
        dc.SelectPen(hilite);
        dc.MoveTo(bar.right - 1, bar.top + 1);
        dc.LineTo(bar.right - 1, bar.bottom - 1);
        dc.LineTo(bar.left, bar.bottom - 1);
        const Rect inside = bar.Inflate(-1, -1);
        dc.FillRect(inside, Brush::Solid(pw::GetSysColor(pw::COLOR_BTNFACE)));
        dc.SelectFont(font_);
        dc.SetBkMode(plat::draw::TRANSPARENT);
        const std::string text =
            hot_ >= 0 ? std::string(static_cast<const char*>((*entries_)[size_t(hot_)].text)) : cancel_;
        Rect t(inside.left, inside.top + (inside.Height() - textH_) / 2, inside.right, inside.bottom);
        dc.DrawText(text, &t, plat::draw::DT_CENTER | plat::draw::DT_SINGLELINE);
    }

    // Clicks, Escape and focus loss all end here. finishing_ lets only the first through, so done
    // is called once even if destroying the window causes a focus loss. The callback runs last,
    // when the window is already gone.
    void Finish(int32_t id) {
        if (finishing_) return;
        finishing_ = true;
        auto done = done_;
        DestroyWindow();
        if (done) done(id);
    }

    const std::vector<Entry>* entries_;
    const pw::ImageList* images_;
    std::function<void(int32_t)> done_;
    pw::HWND owner_ = 0;
    plat::draw::Font font_;
    std::string cancel_;
    int cellW_ = 2, cellH_ = 2, pitchX_ = 4, pitchY_ = 4, columns_ = 0, rows_ = 0, textH_ = 0, hot_ = -1;
    Size client_;
    bool finishing_ = false;
};

// ---- The control ----

class BrowserControl final : public pw::Wnd, public IBrowserControl {
public:
    ~BrowserControl() override { palette_.reset(); }

    // The list is kept by pointer and must outlive its use. An unusable list is stored as nullptr,
    // which lets Paint test the pointer alone.
    const pw::ImageList* SetImageList(const pw::ImageList* images) override {
        entryImages_ = images;
        if (!images || images->IsNull()) {
            entryImages_ = nullptr;
            return nullptr;
        }
        return images;
    }
    // current_ changes before Browse runs, so Browse sees equal ids and picks the plain arrows. A
    // refusal there does not restore the old current_.
    void SetCurrent(int32_t id) override {
        const int32_t old = current_;
        current_ = id;
        if (id != old) Browse(id);
    }
    void AddEntry(int32_t id, int32_t image, const char* text) override {
        entries_.push_back(Entry{id, image, CStr(text)});
        if (entries_.size() == 1 && current_ == -1) {
            current_ = id;
            Browse(id);
        }
    }
    void GetIdealSize(Size* size) const override {
        if (!size) return;
        if (GetDesktop().GetStyle(hwnd_) & BCS_VERTICAL)
            *size = Size(pw::GetSystemMetrics(pw::SM_CXVSCROLL), 3 * pw::GetSystemMetrics(pw::SM_CYVSCROLL));
        else
            *size = Size(3 * pw::GetSystemMetrics(pw::SM_CXHSCROLL), pw::GetSystemMetrics(pw::SM_CXVSCROLL));
    }
    // Sinks are not owned and must be removed before they are destroyed. Null and repeated sinks
    // are ignored.
    void AddSink(IBrowserControlSink* sink) override {
        if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
    }
    void RemoveSink(IBrowserControlSink* sink) override {
        auto it = std::find(sinks_.begin(), sinks_.end(), sink);
        if (it != sinks_.end()) sinks_.erase(it);
    }
    pw::HWND GetWindow() const override { return hwnd_; }
    const pw::ImageList* GetImageList() const override { return entryImages_; }
    int32_t GetCurrent() const override { return current_; }
    int32_t Browsed() const override { return browsed_; }
    int ButtonImage(int b) const override { return (b >= 0 && b < 3) ? image_[b] : -1; }
    bool Pressed(int b) const override { return b >= 0 && b < 3 && pressed_[b]; }
    pw::HWND Palette() const override { return palette_ ? palette_->GetSafeHwnd() : 0; }
    PaletteState PaletteStateNow() const { return palette_ ? palette_->State() : PaletteState{}; }

    // The negative test at the end is needed because integer division rounds toward zero: with
    // cells 20 high, y = -5 gives 0, the first button. Pixels left over from the split into thirds
    // hit nothing: a height of 62 gives cells of 20, and y = 60 yields 3, hence -1.
    int HitTest(pw::Point p) const override {
        if (cellW_ <= 0 || cellH_ <= 0) return -1;  // an empty window has no buttons to hit
        int i;
        if (!sideBySide_) {
            if (p.x < 0 || p.x > cellW_ - 1) return -1;
            i = p.y / cellH_;
        } else {
            if (p.y < 0 || p.y > cellH_ - 1) return -1;
            i = p.x / cellW_;
        }
        return (i < 0 || i > 2 || (p.x < 0 || p.y < 0)) ? -1 : i;
    }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;

private:
    Rect CellRect(int i) const {
        return sideBySide_ ? Rect(i * cellW_, 0, (i + 1) * cellW_, cellH_)
                           : Rect(0, i * cellH_, cellW_, (i + 1) * cellH_);
    }
    void RedrawButton(int i) {
        const Rect r = CellRect(i);
        InvalidateRect(&r, true);
        UpdateWindow();
    }
    void Browse(int32_t id);
    void Notify(int code, int32_t id, uint8_t* allow);
    void PaintButton(DC& dc, int i);

    std::vector<Entry> entries_;
    std::vector<IBrowserControlSink*> sinks_;
    const pw::ImageList* entryImages_ = nullptr;
    pw::ImageList buttons_;
    int cellW_ = 0, cellH_ = 0;
    bool sideBySide_ = false, notify_ = true;
    bool pressed_[3] = {false, false, false};
    int captured_ = -1;
    // Indices into the strip loaded in WM_CREATE: 0 to 2 are the plain start arrow, ball and end
    // arrow; 3 and 4 are the blue arrows for a browsed entry that is not the current one.
    int image_[3] = {0, 1, 2};
    int32_t browsed_ = -1, current_ = -1;
    // A finished palette stays here until the next one replaces it or the control ends. Its
    // callback runs inside the palette's own method, so the callback must not destroy it.
    std::unique_ptr<EntryPalette> palette_;
};

// nm can live on the stack because SendMessage returns only after the parent has handled it. With
// a non-null allow, the parent may clear nm.allow to refuse. Without a parent or with
// notifications off, *allow keeps the caller's value, which in Browse means yes.
void BrowserControl::Notify(int code, int32_t id, uint8_t* allow) {
    pw::Desktop& d = GetDesktop();
    const pw::HWND parent = d.GetParent(hwnd_);
    if (!notify_ || !parent) return;
    NMBROWSERCONTROL nm;
    nm.hdr.hwndFrom = hwnd_;
    nm.hdr.idFrom = GetDlgCtrlID();
    nm.hdr.code = code;
    nm.id = id;
    nm.allow = allow ? 1 : 0;
    d.SendMessage(parent, pw::WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    if (allow) *allow = nm.allow;
}

// Serves picks, cancels and changes made by code. The middle button is released first, and -1 ends
// there. After a refusal the arrows and browsed_ stay as they were.
void BrowserControl::Browse(int32_t id) {
    pressed_[1] = false;
    if (hwnd_) RedrawButton(1);
    if (id == -1) return;
    uint8_t allowed = 1;
    Notify(0, id, &allowed);
    // Sinks are asked only once the parent has agreed, and the first refusal ends the round. The
    // loop walks a copy, so a sink may add or remove sinks during the call without upsetting the
    // iteration.
    if (allowed)
        for (IBrowserControlSink* s : std::vector<IBrowserControlSink*>(sinks_))
            if (!s->OnBrowse(id)) {
                allowed = 0;
                break;
            }
    if (!allowed) return;
    // With current_ = 3, browsing 7 selects pictures 3 and 4, and browsing 3 again selects 0 and
    // 2. They are set before RedrawButton, which updates the window at once.
    const bool away = id != current_ && current_ != -1;
    image_[0] = away ? 3 : 0;
    image_[2] = away ? 4 : 2;
    if (hwnd_) {
        RedrawButton(0);
        RedrawButton(2);
    }
    browsed_ = id;
}

// Light on the top and left with dark lines on the right and bottom looks raised; when pressed,
// the top and left turn dark as well. LineTo leaves out its end point, so the bottom line runs to
// c.left - 1.
void BrowserControl::PaintButton(DC& dc, int i) {
    const Rect c = CellRect(i);
    const bool p = pressed_[i];
    const Pen hi{plat::draw::PS_SOLID, 0, pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT)};
    const Pen sh{plat::draw::PS_SOLID, 0, pw::GetSysColor(pw::COLOR_BTNSHADOW)};
    const Pen dk{plat::draw::PS_SOLID, 0, pw::GetSysColor(pw::COLOR_3DDKSHADOW)};
    dc.SelectPen(p ? dk : hi);
    dc.MoveTo(c.left, c.bottom - 2);
    dc.LineTo(c.left, c.top);
    dc.LineTo(c.right - 1, c.top);
    dc.SelectPen(dk);
    dc.LineTo(c.right - 1, c.bottom - 1);
    dc.LineTo(c.left - 1, c.bottom - 1);
    dc.SelectPen(sh);
    if (p) {
        dc.MoveTo(c.left + 1, c.bottom - 2);
        dc.LineTo(c.left + 1, c.top + 1);
        dc.LineTo(c.right - 1, c.top + 1);
    }
    dc.MoveTo(c.right - 2, c.top + 1);
    dc.LineTo(c.right - 2, c.bottom - 2);
    dc.LineTo(c.left, c.bottom - 2);
    const Size img = buttons_.ImageSize();
    // A picture too close to the edges is left out: 7 pixel images need cells of at least 12
    // pixels each way.
    if (cellW_ - 3 > img.cx + 1 && cellH_ - 3 > img.cy + 1) {
        int x = c.left + (cellW_ - img.cx) / 2, y = c.top + (cellH_ - img.cy - 1) / 2;
        if (sideBySide_) ++y;
        if (p) ++x, ++y;
        buttons_.Draw(dc, image_[i], pw::Point(x, y), pw::ILD_TRANSPARENT);
    }
}

LRESULT BrowserControl::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    pw::Desktop& d = GetDesktop();
    switch (msg) {
    // The cast to IBrowserControl* must come before the one to an integer: the class has two bases
    // whose addresses can differ, and BrowserControlOf reads the slot back as exactly that type.
    case pw::WM_NCCREATE:
        d.SetWindowLongPtr(hwnd_, 0, reinterpret_cast<intptr_t>(static_cast<IBrowserControl*>(this)));
        return Wnd::WindowProc(msg, wp, lp);
    case pw::WM_CREATE: {
        const uint32_t style = d.GetStyle(hwnd_);
        sideBySide_ = style & BCS_HORIZONTAL;
        notify_ = !(style & BCS_NONOTIFY);
        const plat::draw::Bitmap strip = pw::LoadBitmap(ModuleHandle(), sideBySide_ ? 101u : 102u);
        if (strip.IsNull()) return -1;
        // The strip is cut into images 7 pixels wide. The teal must equal the 't' colour of the
        // art in module.cpp, or the background would not become transparent.
        buttons_ = pw::ImageList(Size(7, strip.Height()), true);
        if (buttons_.Add(strip, plat::draw::RGB(0, 128, 128)) < 0) return -1;
        return 0;
    }
    case pw::WM_SIZE: {
        const Rect c = GetClientRect();
        if (sideBySide_)
            cellW_ = c.Width() / 3, cellH_ = c.Height();
        else
            cellW_ = c.Width(), cellH_ = c.Height() / 3;
        return 0;
    }
    case pw::WM_ERASEBKGND:
        if (wp) reinterpret_cast<DC*>(wp)->FillRect(GetClientRect(), Brush::Solid(pw::GetSysColor(pw::COLOR_BTNFACE)));
        return 1;
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        for (int i = 0; i < 3; ++i) PaintButton(pdc.dc(), i);
        return 0;
    }
    case pw::WM_LBUTTONDOWN: {
        // Capture is taken first, so the release arrives here even if the pointer has left the
        // window. An opened palette takes the capture over, and WM_LBUTTONUP then finds nothing to
        // finish.
        SetCapture();
        const int i = HitTest(pw::PointFromLParam(lp));
        captured_ = i;
        if (i == 1) {
            pressed_[1] = !pressed_[1];
            RedrawButton(1);
            if (pressed_[1]) {
                Rect r = CellRect(1);
                ClientToScreen(&r);
                palette_ = std::make_unique<EntryPalette>(&entries_, entryImages_, [this](int32_t id) { Browse(id); });
                if (!palette_->Open(r, hwnd_)) Browse(-1);
            }
        } else if (i == 0 || i == 2) {
            pressed_[i] = true;
            RedrawButton(i);
        }
        return 0;
    }
    case pw::WM_MOUSEMOVE:
        if (d.GetCapture() == hwnd_ && (captured_ == 0 || captured_ == 2)) {
            const bool over = CellRect(captured_).Contains(pw::PointFromLParam(lp));
            if (over != pressed_[captured_]) {
                pressed_[captured_] = over;
                RedrawButton(captured_);
            }
        }
        return 0;
    case pw::WM_LBUTTONUP:
        if (d.GetCapture() == hwnd_) {
            d.ReleaseCapture();
            const int i = captured_;
            captured_ = -1;
            if (i == 0 || i == 2) {
                pressed_[i] = false;
                RedrawButton(i);
                // Before any browse is accepted, browsed_ is -1 and the step starts from current_.
                // Code 1 means back and 2 forward; the null allow means the parent is told, not
                // asked.
                const int32_t id = browsed_ != -1 ? browsed_ : current_;
                Notify(i == 0 ? 1 : 2, id, nullptr);
                for (IBrowserControlSink* s : std::vector<IBrowserControlSink*>(sinks_)) {
                    if (i == 0)
                        s->OnPrevious(id);
                    else
                        s->OnNext(id);
                }
            }
        }
        return 0;
    case pw::WM_SYSCOLORCHANGE: Invalidate(true); return 0;
    case pw::WM_NCDESTROY: d.SetWindowLongPtr(hwnd_, 0, 0); return 0;
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

}  // namespace

// A second call finds the class and returns. cbWndExtra must leave room for the one pointer that
// WM_NCCREATE stores.
void RegisterBrowserControlClass() {
    pw::Desktop& d = pw::Desktop::Default();
    if (d.FindClass(kClass)) return;
    pw::WndClass c;
    c.name = kClass;
    c.style = pw::CS_GLOBALCLASS;
    c.cbWndExtra = sizeof(void*);
    c.cursor = pw::IDC_ARROW;
    c.factory = [] { return std::make_unique<BrowserControl>(); };
    d.RegisterClass(c);
}

IBrowserControl* BrowserControlOf(pw::HWND window) {
    return reinterpret_cast<IBrowserControl*>(pw::Desktop::Default().GetWindowLongPtr(window, 0));
}

PaletteState PaletteStateOf(pw::HWND palette) {
    auto* p = dynamic_cast<EntryPalette*>(pw::Desktop::Default().FromHandle(palette));
    return p ? p->State() : PaletteState{};
}

}  // namespace osext
