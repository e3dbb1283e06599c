/*
 * Implements a list window whose items show an image above a line of text, with arrow buttons in
 * the right-hand corners for scrolling. WindowProc passes mouse and timer messages to handlers
 * that change the top row, the selection and the pressed state; Paint and HitTest work from that
 * same state. Layout has to run before rows can be drawn or hit, so it runs on creation, for a new
 * font or image list and, with fixed height, on resizing. Sinks hear of a user's choice on button
 * release, and in hover mode also of the hot item.
 */
#include "osext/newstylelist.h"

#include "platform_draw/fonts.h"
#include "platform/text.h"
#include "platform_window/syscolors.h"

#include <algorithm>

namespace osext {

namespace pw = plat::win;
using plat::draw::Brush;
using plat::draw::Font;
using plat::draw::Rect;
using pw::LPARAM;
using pw::LRESULT;
using pw::WPARAM;

namespace {

constexpr const char* kClassName = "Veltrix_NewStyleList";

class NewStyleList final : public pw::Wnd, public INewStyleList {
public:
    // ---- INewStyleList ----
    bool Attach(HWND window) override;
    bool AddSink(INewStyleListSink* sink) override {
        sinks_.push_back(sink);  // a sink added twice is called twice
        return true;
    }
    // Removes the first match, so a sink added twice needs two removals before its calls stop.
    bool RemoveSink(INewStyleListSink* sink) override {
        auto it = std::find(sinks_.begin(), sinks_.end(), sink);
        if (it == sinks_.end()) return false;
        sinks_.erase(it);
        return true;
    }
    // A disabled list drops mouse messages in WindowProc and draws its arrows inactive; the items
    // look the same.
    void Enable(bool enable) override {
        enabled_ = enable;
        Invalidate(false);
    }
    // An index out of range is clamped, not refused: with 3 items, 9 appends and -2 inserts at the
    // front. The result is a plain 1, unlike AddItem, which returns the new index.
    int InsertItem(int index, const char* text, uint32_t value, int image) override {
        index = std::clamp(index, 0, int(items_.size()));
        items_.insert(items_.begin() + index, Item{text ? text : "", image, value});
        UpdateButtons();
        return 1;
    }
    int AddItem(const char* text, uint32_t value, int image) override {
        items_.push_back(Item{text ? text : "", image, value});
        UpdateButtons();
        return int(items_.size()) - 1;
    }
    // An invalid index also gives 0, so a caller that stores 0 can't tell the two apart.
    uint32_t GetItemData(int index) const override { return Valid(index) ? items_[size_t(index)].value : 0; }
    // Compares whole texts without regard to case and wraps round: with 5 items and start 3 the
    // order is 3, 4, 0, 1, 2. A start of -1 means 0; other starts outside the list, or a null
    // text, give -1.
    int FindItem(int start, const char* text) const override {
        if (start == -1) start = 0;
        if (start < 0 || start >= int(items_.size()) || !text) return -1;
        for (int i = start; i < int(items_.size()); ++i)
            if (plat::EqualNoCase(items_[size_t(i)].text, text)) return i;
        for (int i = 0; i < start; ++i)
            if (plat::EqualNoCase(items_[size_t(i)].text, text)) return i;
        return -1;
    }
    bool DeleteItem(int index) override {
        if (!Valid(index)) return false;
        items_.erase(items_.begin() + index);
        return true;
    }
    bool DeleteAllItems() override {
        items_.clear();
        return true;
    }
    int HitTest(Point p) const override;
    void ScrollUp() override {
        if (top_ > 0) {
            --top_;
            UpdateButtons();
            Invalidate(false);
        }
    }
    // Stops once the last item lies within rows_: with 10 items and 4 rows, top_ goes no further
    // than 6.
    void ScrollDown() override {
        if (top_ + rows_ < int(items_.size())) {
            ++top_;
            UpdateButtons();
            Invalidate(false);
        }
    }
    // Marks the index as already reported, so a click that ends on the same item doesn't call
    // OnSelect. The sinks aren't told of this change itself. -1 clears the selection.
    bool SetSelection(int index) override {
        if (index != -1 && !Valid(index)) return false;
        sel_ = lastReported_ = index;
        Invalidate(true);
        return true;
    }
    int GetSelection() const override { return sel_; }
    // Puts the item at the top unless that would leave empty rows below. With 10 items and 4 rows,
    // item 3 gives top_ 3, while item 8 gives 10 - 4 = 6. An item already within the rows changes
    // nothing.
    void EnsureVisible(int index) override {
        if (!Valid(index) || (index >= top_ && index < top_ + rows_)) return;
        top_ = (int(items_.size()) - index < rows_) ? std::max(0, int(items_.size()) - rows_) : index;
        UpdateButtons();
        Invalidate(false);
    }
    bool SetFont(const Font& font) override {
        font_ = font;
        Layout(designHeight_);
        return true;
    }
    Font GetFont() const override { return font_; }
    bool SetBkBrush(const Brush& brush) override {
        brush_ = brush;
        return true;
    }
    Brush GetBkBrush() const override { return brush_; }
    // Builds a list of its own from the given images and masks, then lays out again because the
    // image height is part of the row height.
    bool SetImageList(const pw::ImageList* images) override {
        if (!images) return false;
        images_ = pw::ImageList(images->ImageSize(), true);
        for (int i = 0; i < images->Count(); ++i) images_.Add(images->Image(i), images->Mask(i));
        Layout(designHeight_);
        return true;
    }
    const pw::ImageList& GetImageList() const override { return images_; }
    int RowHeight() const override { return rowH_; }
    int VisibleRows() const override { return rows_; }
    int TopItem() const override { return top_; }
    bool UpButtonVisible() const override { return upVisible_; }
    bool DownButtonVisible() const override { return downVisible_; }
    Rect UpButtonRect() const override { return upRect_; }
    Rect DownButtonRect() const override { return downRect_; }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;

private:
    struct Item {
        std::string text;
        int image;
        uint32_t value;
    };
    bool Valid(int i) const { return i >= 0 && i < int(items_.size()); }
    void Layout(int height);
    // Shift reads downVisible_, so this decides where the rows lie as well as which arrows appear.
    void UpdateButtons() {
        downVisible_ = top_ + rows_ < int(items_.size());
        upVisible_ = top_ > 0;
    }
    // When nothing is left below, the rows move up so that the last one ends at the bottom edge.
    // In fixed mode with a client height of 110 and rows of 30, rows_ is 4, the remainder 20 and
    // the shift 10, so the fourth row covers 80 to 110.
    int Shift() const {
        const int ch = GetClientRect().Height();
        return (!downVisible_ && rowH_ > 0 && ch % rowH_ != 0) ? rowH_ - ch % rowH_ : 0;
    }
    Rect RowRect(int index) const {
        const int r = index - top_;
        const int top = r * rowH_ - (Shift() ? Shift() : 1);
        return Rect(0, top, GetClientRect().Width(), top + rowH_);
    }
    // Accepts -1, so callers can pass an old selection unchecked. The rectangle is enlarged
    // because the frame drawn by Paint reaches one pixel past the row on both sides. UpdateWindow
    // paints at once, so sel_ and pressed_ must hold their new values before the call.
    void RedrawRow(int index) {
        if (!Valid(index)) return;
        Rect r = RowRect(index).Inflate(1, 2);
        InvalidateRect(&r, true);
        UpdateWindow();
    }
    // Walks a copy, so a sink may add or remove sinks during the call; one removed in mid-round is
    // still called. lastReported_ is set first, so a SetSelection made by a sink isn't overwritten
    // afterwards.
    void Report(int index) {
        lastReported_ = index;
        for (INewStyleListSink* s : std::vector<INewStyleListSink*>(sinks_)) s->OnSelect(index);
    }
    void Hot(int index) {
        for (INewStyleListSink* s : std::vector<INewStyleListSink*>(sinks_)) s->OnHotItem(index);
    }
    // One timer runs at a time: starting one arrow's timer ends the other's. A timer_ of 0 means
    // none is running.
    void StartTimer(uint32_t id, uint32_t ms) {
        if (timer_) KillTimer(timer_);
        timer_ = id;
        SetTimer(id, ms);
    }
    void StopTimer() {
        if (timer_) KillTimer(timer_);
        timer_ = 0;
    }
    void Paint(plat::draw::DC& dc);
    void OnButtonDown(Point p);
    void OnMouseMove(uint32_t keys, Point p);
    void OnButtonUp(Point p);
    void OnTimer(uint32_t id);

    std::vector<Item> items_;
    std::vector<INewStyleListSink*> sinks_;
    bool hover_ = false, fixed_ = false;
    Font font_;
    Brush brush_;
    pw::ImageList images_;
    Rect upRect_, downRect_;
    bool upVisible_ = false, downVisible_ = false, upPushed_ = false, downPushed_ = false;
    // Set from the press on an arrow until the release, even while the pointer is off it; the
    // pushed flags follow the pointer.
    bool upCaptured_ = false, downCaptured_ = false;
    // rowH_ starts at 1 and Layout keeps it at 1 or more, since HitTest divides by it.
    int top_ = 0, rows_ = 0, rowH_ = 1, textH_ = 0;
    // -1 means none. lastReported_ is what the sinks last heard or SetSelection last set, pressed_
    // the item on which the button went down, and lastHit_ the item found by the last move in
    // hover mode.
    int sel_ = -1, lastReported_ = -1, pressed_ = -1, lastHit_ = -1;
    int lines_ = 1;
    // Client height when attached. Without fixed height Layout shrinks the window, so starting
    // from the current height would lose rows: 100 with rows of 30 becomes 92, and rows of 24
    // would then give 3 instead of 4.
    int designHeight_ = 0;
    uint32_t timer_ = 0;
    // firstTick_ means that the next tick ends the starting delay and switches to the faster pace;
    // dragScroll_ makes the selection move with the scrolling.
    bool firstTick_ = false, dragScroll_ = false;
    bool enabled_ = true;
};

// The font has to be set before Layout, which measures it. The style bits are read here once, so
// later style changes have no effect.
bool NewStyleList::Attach(HWND window) {
    pw::Desktop& d = GetDesktop();
    if (!d.IsWindow(window)) return false;
    const uint32_t style = d.GetStyle(window);
    hover_ = style & NSLS_HOVER;
    fixed_ = style & NSLS_FIXEDHEIGHT;
    brush_ = Brush::Solid(pw::GetSysColor(pw::COLOR_WINDOW));
    font_ = Font{};
    font_.faceName = "MS Sans Serif";
    font_.height = plat::draw::PointsToHeight(8, 96);
    designHeight_ = d.GetClientRect(window).Height();
    Layout(designHeight_);
    return true;
}

// Derives the row height, the row count and the arrow positions. With images of 32 and text of 13,
// a row is 32 + 26 + 4 = 62 and a height of 200 holds 3. In fixed mode the 14 pixels left over
// exceed 10, so a fourth, partly visible row counts; otherwise the window is resized to 188.
void NewStyleList::Layout(int height) {
    pw::Desktop& d = GetDesktop();
    {
        auto dc = d.GetDC(hwnd_);
        dc->SelectFont(font_);
        textH_ = dc->GetTextMetrics().tmHeight;
    }
    const int iconH = images_.IsNull() ? 0 : images_.ImageSize().cy;
    // The extra text height leaves about half a line above and below the text, matching the band
    // in Paint.
    rowH_ = std::max(1, iconH + textH_ * (lines_ + 1) + 4);
    rows_ = height / rowH_;
    const Rect client = GetClientRect();
    if (fixed_) {
        if (client.Height() - rows_ * rowH_ > 10) ++rows_;
    } else {
        d.SetWindowPos(hwnd_, 0, 0, 0, client.Width(), rows_ * rowH_ + 2,
                       pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOREDRAW);
    }
    // Read again, since the resize may have moved the bottom edge that places the down arrow.
    const Rect c = GetClientRect();
    const int w = pw::GetSystemMetrics(pw::SM_CXVSCROLL);
    upRect_ = Rect(c.right - 2 - w, c.top + 2, c.right - 2, c.top + 2 + w);
    downRect_ = Rect(c.right - 2 - w, c.bottom - 2 - w, c.right - 2, c.bottom - 2);
    UpdateButtons();
}

// Adds back the shift that RowRect takes away: with rows of 30 and a shift of 10, y 85 gives 95 /
// 30 = 3, the fourth row. The arrows aren't considered here, so OnButtonDown and hover moves test
// them first.
int NewStyleList::HitTest(Point p) const {
    if (!GetClientRect().Contains(p)) return -1;
    const int row = (p.y + Shift()) / rowH_;
    const int index = top_ + row;
    // Paint draws one row more than rows_ to fill the lower edge; that row can't be hit.
    return (index < int(items_.size()) && row < rows_) ? index : -1;
}

void NewStyleList::Paint(plat::draw::DC& dc) {
    const Rect client = GetClientRect();
    dc.FillRect(client, brush_);
    dc.SelectFont(font_);
    dc.SetBkMode(plat::draw::TRANSPARENT);
    dc.SetTextColor(pw::GetSysColor(pw::COLOR_BTNTEXT));
    const int iconH = images_.IsNull() ? 0 : images_.ImageSize().cy;
    for (int i = top_; i < int(items_.size()) && i < top_ + rows_ + 1; ++i) {
        const Rect row = RowRect(i);
        const bool isSel = i == sel_;
        int off = 0;
        // In normal mode the selected row is a pushed button. In hover mode it is raised and goes
        // down while pressed, with image and text moved by one pixel to follow.
        if (!hover_) {
            if (isSel)
                pw::DrawFrameControl(dc, row.Inflate(1, 0), pw::DFC_BUTTON, pw::DFCS_BUTTONPUSH | pw::DFCS_PUSHED);
        } else {
            if (isSel)
                pw::DrawFrameControl(dc, row.Inflate(1, 0), pw::DFC_BUTTON,
                                     pw::DFCS_BUTTONPUSH | (i == pressed_ ? pw::DFCS_PUSHED : 0));
            if (i == pressed_) off = 1;
        }
        if (!images_.IsNull()) {
            const Point at(row.left + (row.Width() - images_.ImageSize().cx) / 2 + off, row.top + 4 + off);
            images_.Draw(dc, items_[size_t(i)].image, at, pw::ILD_TRANSPARENT);
        }
        Rect band(row.left + off, row.top + iconH + textH_ / 2 + 4 + off, row.right + off,
                  row.top + iconH + textH_ / 2 + 4 + textH_ * lines_ + off);
        dc.DrawText(items_[size_t(i)].text, &band,
                    plat::draw::DT_CENTER | plat::draw::DT_VCENTER | plat::draw::DT_SINGLELINE);
    }
    // The arrows are drawn last because they lie over the rows.
    const uint32_t inactive = enabled_ ? 0 : pw::DFCS_INACTIVE;
    if (upVisible_)
        pw::DrawFrameControl(dc, upRect_, pw::DFC_SCROLL,
                             pw::DFCS_SCROLLUP | (upPushed_ ? pw::DFCS_PUSHED : 0) | inactive);
    if (downVisible_)
        pw::DrawFrameControl(dc, downRect_, pw::DFC_SCROLL,
                             pw::DFCS_SCROLLDOWN | (downPushed_ ? pw::DFCS_PUSHED : 0) | inactive);
}

// Arrows come before items because HitTest can also find a row beneath them. Pressing one scrolls
// a step at once; the 500 ms timer then delays the repeat, which OnTimer speeds up.
void NewStyleList::OnButtonDown(Point p) {
    pw::Desktop& d = GetDesktop();
    if (upVisible_ && upRect_.Contains(p)) {
        ScrollUp();
        SetCapture();
        StartTimer(kScrollUpTimer, 500);
        firstTick_ = true;
        dragScroll_ = false;
        upPushed_ = upCaptured_ = true;
        Invalidate(false);
        return;
    }
    if (downVisible_ && downRect_.Contains(p)) {
        ScrollDown();
        SetCapture();
        StartTimer(kScrollDownTimer, 500);
        firstTick_ = true;
        dragScroll_ = false;
        downPushed_ = downCaptured_ = true;
        Invalidate(false);
        return;
    }
    const int i = HitTest(p);
    if (i < 0) return;
    if (i != sel_ || hover_) {
        if (d.GetCapture() != hwnd_) SetCapture();
        const int old = sel_;
        sel_ = i;
        RedrawRow(old);
        RedrawRow(i);
    }
    pressed_ = i;
    // pressed_ was not yet set when the row was drawn above, so hover mode draws it once more, now
    // pushed.
    if (hover_) RedrawRow(i);
}

void NewStyleList::OnMouseMove(uint32_t keys, Point p) {
    pw::Desktop& d = GetDesktop();
    // Moving off a held arrow lifts it and stops the repeat; moving back resumes at 100 ms without
    // a new starting delay.
    if (upCaptured_ || downCaptured_) {
        const Rect& r = upCaptured_ ? upRect_ : downRect_;
        bool& pushed = upCaptured_ ? upPushed_ : downPushed_;
        if (r.Contains(p)) {
            if (!pushed) {
                pushed = true;
                Invalidate(false);
                if (!timer_) {
                    StartTimer(upCaptured_ ? kScrollUpTimer : kScrollDownTimer, 100);
                    firstTick_ = false;
                }
            }
        } else if (pushed) {
            StopTimer();
            pushed = false;
            Invalidate(false);
        }
        return;
    }
    if (!hover_) {
        // A drag selects only if it began on an item; pressed_ is -1 after a press elsewhere.
        if (!(keys & pw::MK_LBUTTON) || pressed_ < 0) return;
        const int i = HitTest(p);
        if (i >= 0) {
            if (i != sel_) {
                if (d.GetCapture() != hwnd_) SetCapture();
                const int old = sel_;
                sel_ = i;
                RedrawRow(old);
                RedrawRow(i);
            }
            return;
        }
        // A running timer already scrolls, so further moves outside must not restart it or add
        // steps.
        if (timer_) return;
        if (p.y < 0) {
            // Selects the row that the scroll is about to reveal: with top_ 3, item 2 is selected
            // and ScrollUp makes it the top row.
            if (top_ > 0 && sel_ != 0) sel_ = top_ - 1;
            ScrollUp();
            StartTimer(kScrollUpTimer, 100);
            firstTick_ = dragScroll_ = true;
        } else if (p.y >= GetClientRect().Height()) {
            const int below = top_ + rows_;
            // With top_ 0 and 4 rows, item 4 is selected and becomes the last of the four once
            // top_ is 1.
            if (below < int(items_.size()) && sel_ != int(items_.size()) - 1) sel_ = below;
            ScrollDown();
            StartTimer(kScrollDownTimer, 100);
            firstTick_ = dragScroll_ = true;
        }
        return;
    }
    // Hover mode.
    if ((upVisible_ && upRect_.Contains(p)) || (downVisible_ && downRect_.Contains(p))) {
        if (d.GetCapture() == hwnd_) d.ReleaseCapture();
        const int old = sel_;
        sel_ = -1;
        RedrawRow(old);
        // Makes a return to the same item count as a change below.
        lastHit_ = -1;
        return;
    }
    const int i = HitTest(p);
    if (keys == pw::MK_LBUTTON) {
        // While the button is held, sel_ is either the pressed item or -1, so a release anywhere
        // else reports nothing.
        if (i != lastHit_) {
            if (i < 0) {
                sel_ = -1;
                RedrawRow(pressed_);
            } else if (i == pressed_) {
                sel_ = i;
                RedrawRow(i);
            } else {
                const int old = sel_;
                sel_ = -1;
                RedrawRow(old);
                RedrawRow(pressed_);
            }
        }
    } else {
        pressed_ = -1;
        if (i < 0) {
            if (d.GetCapture() == hwnd_) d.ReleaseCapture();
            if (sel_ >= 0) {
                const int old = sel_;
                sel_ = -1;
                RedrawRow(old);
                Hot(-1);
            }
        } else if (i != sel_) {
            // Captured so that the move which leaves the window still arrives here and clears the
            // hot item.
            if (d.GetCapture() != hwnd_) SetCapture();
            const int old = sel_;
            sel_ = i;
            RedrawRow(old);
            RedrawRow(i);
            Hot(i);
        }
    }
    lastHit_ = i;
}

void NewStyleList::OnButtonUp(Point p) {
    pw::Desktop& d = GetDesktop();
    // Noted before the flags are cleared: in hover mode a release that ends arrow scrolling must
    // not report an item.
    const bool wasScrolling = upCaptured_ || downCaptured_;
    if (upPushed_ || downPushed_) Invalidate(false);
    upCaptured_ = downCaptured_ = upPushed_ = downPushed_ = false;
    const int pressed = pressed_;
    pressed_ = -1;
    StopTimer();
    if (!hover_) {
        if (d.GetCapture() == hwnd_) d.ReleaseCapture();
        if (sel_ >= 0 && sel_ != lastReported_) Report(sel_);
        return;
    }
    // Inside the client area the capture is kept, since hover mode needs it to notice the pointer
    // leaving.
    if (!GetClientRect().Contains(p) && d.GetCapture() == hwnd_) d.ReleaseCapture();
    // pressed_ is already -1, so the row is drawn raised.
    RedrawRow(pressed);
    if (!wasScrolling && sel_ >= 0 && sel_ != lastReported_) Report(sel_);
}

// Scrolls one step per tick and stops the timer when the list can go no further. The first tick
// shortens the interval to 80 ms and still scrolls.
void NewStyleList::OnTimer(uint32_t id) {
    if (id != kScrollUpTimer && id != kScrollDownTimer) return;
    if (firstTick_) {
        firstTick_ = false;
        StartTimer(id, 80);
    }
    const bool up = id == kScrollUpTimer;
    const bool can = up ? top_ > 0 : top_ + rows_ < int(items_.size());
    if (!can) {
        StopTimer();
        dragScroll_ = false;
        return;
    }
    // Moves the selection along with the view, so it keeps its row in the window.
    if (dragScroll_) {
        if (up && sel_ > 0) sel_--;
        if (!up && sel_ < int(items_.size()) - 1) sel_++;
    }
    if (up)
        ScrollUp();
    else
        ScrollDown();
}

LRESULT NewStyleList::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    pw::Desktop& d = GetDesktop();
    switch (msg) {
    case pw::WM_CREATE:
        // The class has two bases, so the interface may lie at another address than the Wnd part.
        // The cast before storing must name the type that NewStyleListOf casts back to.
        d.SetWindowLongPtr(hwnd_, 0, reinterpret_cast<intptr_t>(static_cast<INewStyleList*>(this)));
        // Returning -1 from WM_CREATE makes the creation fail.
        return Attach(hwnd_) ? 0 : -1;
    case pw::WM_SIZE:
        // Without fixed height Layout itself resizes the window, so laying out on WM_SIZE would
        // lead back here.
        if (fixed_) Layout(GetClientRect().Height());
        return 0;
    // Paint fills the whole client area, so erasing first would just add flicker.
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        Paint(pdc.dc());
        return 0;
    }
    case pw::WM_LBUTTONDOWN:
        if (enabled_) OnButtonDown(pw::PointFromLParam(lp));
        return 0;
    case pw::WM_MOUSEMOVE:
        if (enabled_) OnMouseMove(uint32_t(wp), pw::PointFromLParam(lp));
        return 0;
    case pw::WM_LBUTTONUP:
        if (enabled_) OnButtonUp(pw::PointFromLParam(lp));
        return 0;
    case pw::WM_TIMER: OnTimer(uint32_t(wp)); return 0;
    case pw::WM_DESTROY:
        StopTimer();
        d.SetWindowLongPtr(hwnd_, 0, 0);
        return 0;
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

}  // namespace

// Does nothing once the class is known. The extra bytes hold the single pointer stored in
// WM_CREATE.
void RegisterNewStyleListClass() {
    pw::Desktop& d = pw::Desktop::Default();
    if (d.FindClass(kClassName)) return;
    pw::WndClass cls;
    cls.name = kClassName;
    cls.style = pw::CS_GLOBALCLASS;
    cls.cbWndExtra = sizeof(void*);
    cls.cursor = 0;
    cls.factory = [] { return std::make_unique<NewStyleList>(); };
    d.RegisterClass(cls);
}

INewStyleList* NewStyleListOf(HWND window) {
    return reinterpret_cast<INewStyleList*>(pw::Desktop::Default().GetWindowLongPtr(window, 0));
}

// Registers the class first, so callers need no setup, and adds WS_CHILD to the given style. Null
// comes back when the window can't be created.
INewStyleList* CreateNewStyleList(HWND parent, plat::win::HINSTANCE, int x, int y, int width, int height,
                                  uint32_t style, uint32_t exStyle) {
    RegisterNewStyleListClass();
    const HWND h = pw::Desktop::Default().CreateWindowEx(exStyle, kClassName, "", style | pw::WS_CHILD,
                                                         Rect(x, y, x + width, y + height), parent, 0);
    return h ? NewStyleListOf(h) : nullptr;
}

}  // namespace osext
