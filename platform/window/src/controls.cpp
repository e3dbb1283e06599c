/*
 * Turns window messages into the behaviour of the standard controls and of the dialog that hosts
 * them. Each control's WindowProc updates its own members, invalidates the window when the look
 * changes, and hands messages it doesn't handle to its base class; painting later reads those
 * members back. Parents learn of changes through NotifyParent or SendNotify, and in places the
 * answer decides whether the change happens at all. RegisterStandardClasses ties class names to
 * factories, and Dialog::CreateIndirect then creates a template's controls by name. ComboBox
 * builds on Edit by embedding a derived field, and the two talk through ordinary edit messages and
 * notifications.
 */
#include "platform_window/controls.h"

#include "platform_draw/fonts.h"
#include "platform_window/syscolors.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace plat::win {

using draw::Brush;
using draw::DC;
using draw::Pen;

namespace {
// The brush a parent gives for a control's colour message, or the default.
Brush CtlColor(Wnd* ctl, uint32_t msg, DC& dc, const Brush& fallback) {
    Desktop& d = ctl->GetDesktop();
    LRESULT r = 0;
    // The control itself may answer first; the parent is asked only when ReflectNotify reports the
    // message as not handled. WPARAM carries the DC's address, so a handler can also change the
    // colours set on it.
    if (!ctl->ReflectNotify(msg, reinterpret_cast<WPARAM>(&dc), LPARAM(ctl->GetSafeHwnd()), &r)) {
        const HWND parent = d.GetParent(ctl->GetSafeHwnd());
        if (parent) r = d.SendMessage(parent, msg, reinterpret_cast<WPARAM>(&dc), LPARAM(ctl->GetSafeHwnd()));
    }
    // The answer is a Brush address packed into an LRESULT, with 0 meaning no brush. The brush is
    // copied here, so the handler's object only has to live until this return.
    return r ? *reinterpret_cast<const Brush*>(r) : fallback;
}
}  // namespace

// ---- Button ----

void Button::SetCheck(int check) {
    // The low two bits of state_ hold the check value and the other bits hold flags such as pushed
    // and focus, so only those two are replaced. A check of 5 is stored as 1.
    const uint32_t old = state_;
    state_ = (state_ & ~3u) | uint32_t(check & 3);
    if (old != state_) Invalidate(true);
}

// Changes the pushed bit and repaints at once through UpdateWindow, so the pressed look is drawn
// before the caller goes on, for instance to run the click. An unchanged state costs no repaint.
void Button::SetState(bool pushed) {
    const uint32_t old = state_;
    state_ = pushed ? (state_ | BST_PUSHED) : (state_ & ~BST_PUSHED);
    if (old != state_) {
        Invalidate(true);
        UpdateWindow();
    }
}

LRESULT Button::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    Desktop& d = GetDesktop();
    const uint32_t type = GetStyle() & BS_TYPEMASK;
    // The automatic types change their own check before the parent hears of the click, so a
    // BN_CLICKED handler that reads the check gets the new value. For a check box any non-zero
    // check goes to 0.
    auto clicked = [&] {
        if (type == BS_AUTOCHECKBOX) SetCheck(GetCheck() ? 0 : 1);
        if (type == BS_AUTORADIOBUTTON) SetCheck(1);
        d.NotifyParent(hwnd_, BN_CLICKED);
    };
    switch (msg) {
    case WM_GETDLGCODE:
        if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        return DLGC_BUTTON;
    case BM_GETCHECK: return GetCheck();
    case BM_SETCHECK: SetCheck(int(wp)); return 0;
    case BM_GETSTATE: return state_;
    case BM_SETSTATE: SetState(wp != 0); return 0;
    // Goes straight to the click, without capture or a pressed phase.
    case BM_CLICK: clicked(); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Capture keeps the mouse messages coming here after the pointer leaves the button, so the
        // release is seen wherever it happens.
        SetCapture();
        if (d.GetFocus() != hwnd_) SetFocus();
        tracking_ = true;
        SetState(true);
        return 0;
    case WM_MOUSEMOVE:
        // During a press the pushed look follows the pointer: dragging off raises the button,
        // dragging back lowers it again.
        if (tracking_ && d.GetCapture() == hwnd_) SetState(GetClientRect().Contains(PointFromLParam(lp)));
        return 0;
    case WM_LBUTTONUP: {
        if (!tracking_) return 0;
        // Cleared before the capture is released, because the WM_CAPTURECHANGED case would
        // otherwise take the release for a cancelled press.
        tracking_ = false;
        // Must be worked out before SetState(false), which clears the pushed bit it reads.
        const bool inside = (state_ & BST_PUSHED) && GetClientRect().Contains(PointFromLParam(lp));
        SetState(false);
        // The capture is given up before the click is reported, so a parent that opens another
        // window from BN_CLICKED doesn't find the mouse still held here.
        if (d.GetCapture() == hwnd_) d.ReleaseCapture();
        if (inside && IsWindowEnabled()) clicked();
        return 0;
    }
    case WM_CAPTURECHANGED:
        // LPARAM names the window that gains the capture. Losing it to another window cancels the
        // press: the button rises and no click is sent.
        if (tracking_ && LPARAM(hwnd_) != lp) {
            tracking_ = false;
            SetState(false);
        }
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_SPACE) SetState(true);
        return 0;
    case WM_KEYUP:
        // The space bar clicks on release, and only if the button is still pushed, so a key-up
        // whose key-down went elsewhere does nothing.
        if (wp == VK_SPACE && (state_ & BST_PUSHED)) {
            SetState(false);
            clicked();
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        state_ = msg == WM_SETFOCUS ? (state_ | BST_FOCUS) : (state_ & ~BST_FOCUS);
        if (GetStyle() & BS_NOTIFY) d.NotifyParent(hwnd_, msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
        // Losing focus in mid-press abandons it; with tracking_ false, the later button-up returns
        // without a click. The bit is cleared directly because the Invalidate below already covers
        // the repaint.
        if (msg == WM_KILLFOCUS && tracking_) {
            tracking_ = false;
            state_ &= ~BST_PUSHED;
        }
        Invalidate(true);
        return 0;
    case WM_ENABLE: Invalidate(true); return 0;
    // PaintButton fills the background itself for the types it draws, so a separate erase would
    // only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PaintDC pdc(this);
        PaintButton(pdc.dc());
        return 0;
    }
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

void Button::PaintButton(DC& dc) {
    Desktop& d = GetDesktop();
    const Rect r = GetClientRect();
    const uint32_t type = GetStyle() & BS_TYPEMASK;
    // An owner-drawn button paints nothing of its own. It packs the state into a DRAWITEMSTRUCT
    // and offers it to the parent, then to the virtual DrawItem if there is no parent or the
    // parent returns 0. The DC travels as a pointer to this paint's DC, so it must not be kept
    // after the call.
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = GetDlgCtrlID();
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = ((state_ & BST_PUSHED) ? ODS_SELECTED : 0) | ((state_ & BST_FOCUS) ? ODS_FOCUS : 0) |
                        (IsWindowEnabled() ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd_;
        dis.hDC = &dc;
        dis.rcItem = r;
        const HWND parent = d.GetParent(hwnd_);
        if (!parent || !d.SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis))) DrawItem(&dis);
        return;
    }
    const Brush bk = CtlColor(this, WM_CTLCOLORBTN, dc, Brush::Solid(GetSysColor(COLOR_BTNFACE)));
    dc.FillRect(r, bk);
    dc.SetBkMode(draw::TRANSPARENT);
    dc.SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    const std::string text = GetWindowText();
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        Rect face = r;
        // The default button's extra frame uses up the outermost pixel, so the face shrinks by one
        // on each side to fit within it.
        if (type == BS_DEFPUSHBUTTON) {
            dc.FrameRect(face, Brush::Solid(GetSysColor(COLOR_WINDOWFRAME)));
            face = face.Inflate(-1, -1);
        }
        DrawFrameControl(dc, face, DFC_BUTTON, DFCS_BUTTONPUSH | ((state_ & BST_PUSHED) ? DFCS_PUSHED : 0));
        Rect t = face.Inflate(-2, -2);
        // The caption moves one pixel right and down with the pressed face.
        if (state_ & BST_PUSHED) t = t.Offset(1, 1);
        dc.DrawText(text, &t, draw::DT_CENTER | draw::DT_VCENTER | draw::DT_SINGLELINE);
        if (state_ & BST_FOCUS) dc.DrawFocusRect(face.Inflate(-3, -3));
    } else if (type == BS_GROUPBOX) {
        // The frame's top edge runs through the middle of the caption line: with text 13 pixels
        // high it starts 6 below the top of the client area.
        const int th = dc.GetTextExtent("X").cy;
        Rect frame(r.left, r.top + th / 2, r.right, r.bottom);
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        // Opaque text in the face colour wipes out the piece of etched line behind the caption, so
        // the frame must be drawn first.
        dc.SetBkMode(draw::OPAQUE);
        dc.SetBkColor(GetSysColor(COLOR_BTNFACE));
        dc.TextOut(r.left + 8, r.top, text);
    } else {
        // The 13-pixel box is centred vertically. In a client area 20 high it spans 3 to 16, since
        // (20 - 13) / 2 = 3 and (20 + 13) / 2 = 16; halving the sum and the difference keeps the
        // box 13 high for odd heights too.
        const int box = 13;
        const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        DrawFrameControl(dc, Rect(r.left, r.top + (r.Height() - box) / 2, r.left + box, r.top + (r.Height() + box) / 2),
                         DFC_BUTTON,
                         (radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) | (GetCheck() ? DFCS_CHECKED : 0) |
                             ((state_ & BST_PUSHED) ? DFCS_PUSHED : 0));
        Rect t(r.left + box + 4, r.top, r.right, r.bottom);
        dc.DrawText(text, &t, draw::DT_LEFT | draw::DT_VCENTER | draw::DT_SINGLELINE);
        if (state_ & BST_FOCUS) {
            // The focus rectangle hugs the measured text with a margin of one pixel, rather than
            // the whole area right of the box.
            const draw::Size ext = dc.GetTextExtent(text);
            dc.DrawFocusRect(Rect(t.left - 1, t.top + (t.Height() - ext.cy) / 2 - 1, t.left + ext.cx + 1,
                                  t.top + (t.Height() + ext.cy) / 2 + 1));
        }
    }
}

// ---- Edit ----

void Edit::SetSel(int start, int end) {
    // A negative start or end stands for the end of the text, so SetSel(0, -1) on five characters
    // selects 0 to 5 and SetSel(-1, -1) puts the caret at 5.
    const int n = int(GetWindowText().size());
    if (start < 0) start = n;
    if (end < 0 || end > n) end = n;
    start = std::clamp(start, 0, n);
    selStart_ = std::min(start, end);
    selEnd_ = std::max(start, end);
    // The anchor keeps the start as passed, even when it is the larger one. SetSel(4, 1) stores
    // the range 1 to 4 with anchor 4, so the caret sits at 1 and a later Shift+arrow moves that
    // end.
    anchor_ = start;
    UpdateCaret();
    Invalidate(true);
}

void Edit::GetSel(int* start, int* end) const {
    if (start) *start = selStart_;
    if (end) *end = selEnd_;
}

Rect Edit::GetRect() const {
    // Leaves one pixel free at the left and right. The max keeps the width from going negative in
    // a very narrow control; a client width of 1 gives an empty rectangle.
    const Rect c = GetClientRect();
    return Rect(c.left + 1, c.top, std::max(c.left + 1, c.right - 1), c.bottom);
}

int Edit::CharX(int index) const {
    // Gives the pixel width of the first index bytes of the text, measured from its start and
    // without scrolling. An index out of range is clamped, so callers may pass the text length or
    // beyond.
    auto dc = GetDesktop().GetDC(hwnd_);
    const std::string t = GetWindowText();
    return dc->GetTextExtent(std::string_view(t).substr(0, size_t(std::clamp(index, 0, int(t.size()))))).cx;
}

int Edit::HitChar(int x) const {
    const std::string t = GetWindowText();
    // Undoes the margin and the scrolling, so rel is in the same coordinates as CharX.
    const int rel = x - GetRect().left + scroll_;
    int best = 0, bestD = 1 << 30;
    // Picks the nearest gap between characters, including the one after the last. With gaps at 0,
    // 7 and 14 and rel 10 the distances are 10, 3 and 4, so index 1 wins; on a tie the strict
    // comparison keeps the lower index. Each candidate is measured anew, so the cost grows with
    // the text.
    for (int i = 0; i <= int(t.size()); ++i) {
        const int d = std::abs(CharX(i) - rel);
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}

void Edit::UpdateCaret() {
    Desktop& d = GetDesktop();
    const Rect fr = GetRect();
    // The caret isn't stored: it is the end of the selection opposite the anchor. Code that moves
    // the selection must therefore keep anchor_ equal to one of its ends.
    const int caretIndex = (anchor_ == selStart_) ? selEnd_ : selStart_;
    int x = CharX(caretIndex);
    if (GetStyle() & ES_AUTOHSCROLL) {
        // Scrolls just far enough to show the caret. In a field 100 wide, a caret at 130 with no
        // scroll gives scroll_ 31 and lands on column 99, the last one. Moving back to 20 then
        // gives scroll_ 20 and column 0.
        if (x - scroll_ > fr.Width() - 1) scroll_ = x - fr.Width() + 1;
        if (x - scroll_ < 0) scroll_ = x;
    }
    // The scroll position is updated in any case, but the caret is moved only while this window
    // owns it, as another window may be showing it.
    if (d.CaretOwner() == hwnd_) d.SetCaretPos(Point(fr.left + x - scroll_, fr.top));
}

void Edit::Changed() {
    // Called after the text and selection are stored, so parents that read the control from
    // EN_UPDATE or EN_CHANGE, sent in that order, see the new content.
    Invalidate(true);
    UpdateCaret();
    GetDesktop().NotifyParent(hwnd_, EN_UPDATE);
    GetDesktop().NotifyParent(hwnd_, EN_CHANGE);
}

void Edit::Replace(const std::string& with) {
    std::string t = GetWindowText();
    // Relies on 0 <= selStart_ <= selEnd_ <= length; std::string::replace throws if the start lies
    // beyond the text.
    t.replace(size_t(selStart_), size_t(selEnd_ - selStart_), with);
    // The text is stored directly, since going through WM_SETTEXT would reset the selection and
    // scrolling and send the change notifications a second time.
    GetDesktop().SetTextRaw(hwnd_, t);
    // Collapses the selection behind the inserted text. In "abcd" with 1 to 3 selected, inserting
    // "X" gives "aXd" and the caret goes to 1 + 1 = 2.
    selStart_ = selEnd_ = anchor_ = selStart_ + int(with.size());
    Changed();
}

LRESULT Edit::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    Desktop& d = GetDesktop();
    const bool readOnly = GetStyle() & ES_READONLY;
    switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
        // The base class stores the text first; then the old selection and scroll are dropped,
        // since they may not fit the new text. Setting text this way also sends EN_CHANGE, which
        // ComboBox has to tell apart from typing.
        Wnd::WindowProc(msg, wp, lp);
        selStart_ = selEnd_ = anchor_ = 0;
        scroll_ = 0;
        Changed();
        return 1;
    }
    case EM_GETSEL:
        // Both pointers are optional. The packed return value has 16 bits for each end, so a
        // position above 65535 is whole only through the pointers.
        if (wp) *reinterpret_cast<uint32_t*>(wp) = uint32_t(selStart_);
        if (lp) *reinterpret_cast<uint32_t*>(lp) = uint32_t(selEnd_);
        return MAKELPARAM(selStart_, selEnd_);
    case EM_SETSEL: SetSel(int(int64_t(wp)), int(lp)); return 0;
    case EM_GETRECT:
        if (lp) *reinterpret_cast<Rect*>(lp) = GetRect();
        return 0;
    case EM_SETREADONLY:
        // The first argument is what to remove and the second what to add, so a non-zero WPARAM
        // sets the flag and zero clears it.
        ModifyStyle(wp ? 0 : ES_READONLY, wp ? ES_READONLY : 0);
        Invalidate(true);
        return 1;
    case WM_CHAR: {
        if (readOnly) return 0;
        // One message carries one byte. Control codes other than backspace, and 127, are dropped.
        const unsigned char c = static_cast<unsigned char>(wp);
        if (c == 8) {
            // With nothing selected, backspace first takes in the character to the left, so the
            // caret at 3 becomes the range 2 to 3 and Replace deletes it. The anchor is out of
            // step for a moment, but Replace sets it again.
            if (selStart_ == selEnd_ && selStart_ > 0) selStart_--;
            Replace("");
        } else if (c >= 32 && c != 127) {
            Replace(std::string(1, char(c)));
        }
        return 0;
    }
    case WM_KEYDOWN: {
        const int n = int(GetWindowText().size());
        const bool shift = d.GetKeyState(VK_SHIFT) < 0;
        // Movement works on the caret end. With 2 to 5 selected and the anchor at 2, Shift+Left
        // gives 2 to 4; without Shift the anchor follows and both ends become 4. Read-only fields
        // can still be navigated.
        int caret = (anchor_ == selStart_) ? selEnd_ : selStart_;
        switch (wp) {
        case VK_LEFT: caret = std::max(0, caret - 1); break;
        case VK_RIGHT: caret = std::min(n, caret + 1); break;
        case VK_HOME: caret = 0; break;
        case VK_END: caret = n; break;
        case VK_DELETE:
            if (!readOnly) {
                // With nothing selected, Delete takes in the character to the right; at the end of
                // the text there is none to take.
                if (selStart_ == selEnd_ && selEnd_ < n) selEnd_++;
                Replace("");
            }
            return 0;
        default: return 0;
        }
        if (!shift) anchor_ = caret;
        selStart_ = std::min(anchor_, caret);
        selEnd_ = std::max(anchor_, caret);
        UpdateCaret();
        Invalidate(true);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        if (d.GetFocus() != hwnd_) SetFocus();
        const int i = HitChar(PointFromLParam(lp).x);
        // The click fixes the anchor, and the mouse moves that follow stretch the selection from
        // it in either direction.
        anchor_ = selStart_ = selEnd_ = i;
        dragging_ = true;
        SetCapture();
        UpdateCaret();
        Invalidate(true);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging_) {
            const int i = HitChar(PointFromLParam(lp).x);
            selStart_ = std::min(anchor_, i);
            selEnd_ = std::max(anchor_, i);
            UpdateCaret();
            Invalidate(true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (dragging_) {
            dragging_ = false;
            if (d.GetCapture() == hwnd_) d.ReleaseCapture();
        }
        return 0;
    case WM_SETFOCUS:
        // The caret has to be created before UpdateCaret, which positions it only for its owner.
        // Font heights may be negative, hence the abs; a height of 0 falls back to 13.
        d.CreateCaret(hwnd_, 1, d.GetFont(hwnd_).height ? std::abs(d.GetFont(hwnd_).height) : 13);
        UpdateCaret();
        d.ShowCaret(hwnd_);
        d.NotifyParent(hwnd_, EN_SETFOCUS);
        Invalidate(true);
        return 0;
    case WM_KILLFOCUS:
        // Another window may already have made its own caret, and that one must not be destroyed.
        if (d.CaretOwner() == hwnd_) d.DestroyCaret();
        d.NotifyParent(hwnd_, EN_KILLFOCUS);
        Invalidate(true);
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PaintDC pdc(this);
        DC& dc = pdc.dc();
        // Read-only and disabled fields take the button-face background and ask for the colour of
        // a static control instead of an edit control.
        const bool grey = readOnly || !IsWindowEnabled();
        // The colours are put on the DC before CtlColor, so a handler that sets its own there has
        // the last word.
        dc.SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        dc.SetBkColor(GetSysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW));
        const Brush bk = CtlColor(this, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, dc,
                                  Brush::Solid(GetSysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW)));
        dc.FillRect(GetClientRect(), bk);
        const Rect fr = GetRect();
        const std::string t = GetWindowText();
        const draw::Size ext = dc.GetTextExtent(t);
        int x = fr.left - scroll_;
        if (GetStyle() & ES_CENTER)
            x = fr.left + (fr.Width() - ext.cx) / 2;
        else if (GetStyle() & ES_RIGHT)
            x = fr.right - ext.cx;
        const int y = fr.top + std::max(0, (fr.Height() - ext.cy) / 2);
        // Clipping starts only after the fill, so the margins get the background while scrolled
        // text stays within the field.
        dc.IntersectClipRect(fr);
        dc.SetBkMode(draw::TRANSPARENT);
        dc.TextOut(x, y, t);
        // The selected part is painted over the plain text at the same origin, and only while the
        // field has focus; without focus the selection is kept but not shown.
        if (d.GetFocus() == hwnd_ && selEnd_ > selStart_) {
            const int x0 = x + CharX(selStart_), x1 = x + CharX(selEnd_);
            dc.SetBkMode(draw::OPAQUE);
            dc.SetBkColor(GetSysColor(COLOR_HIGHLIGHT));
            dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
            dc.FillRect(Rect(x0, y, x1, y + ext.cy), Brush::Solid(GetSysColor(COLOR_HIGHLIGHT)));
            dc.TextOut(x0, y, t.substr(size_t(selStart_), size_t(selEnd_ - selStart_)));
        }
        return 0;
    }
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

// ---- Static ----

LRESULT Static::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // Without SS_NOTIFY the control is transparent to the mouse, so clicks go to the window
    // beneath it.
    case WM_NCHITTEST: return (GetStyle() & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PaintDC pdc(this);
        DC& dc = pdc.dc();
        // Set ahead of CtlColor so that the handler can replace them.
        dc.SetBkColor(GetSysColor(COLOR_BTNFACE));
        dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        const Brush bk = CtlColor(this, WM_CTLCOLORSTATIC, dc, Brush::Solid(GetSysColor(COLOR_BTNFACE)));
        dc.FillRect(GetClientRect(), bk);
        // The alignment kinds are values in the low five bits, not separate flags, so they are
        // masked out and compared as a whole.
        const uint32_t s = GetStyle() & 0x1F;
        uint32_t fmt = draw::DT_WORDBREAK;
        if (s == SS_CENTER) fmt |= draw::DT_CENTER;
        if (s == SS_RIGHT) fmt |= draw::DT_RIGHT;
        Rect r = GetClientRect();
        dc.SetBkMode(draw::TRANSPARENT);
        dc.DrawText(GetWindowText(), &r, fmt);
        return 0;
    }
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

// ---- UpDown ----

void UpDown::Step(int delta) {
    Desktop& d = GetDesktop();
    NMUPDOWN nm;
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = pos_;
    nm.iDelta = delta;
    // The position is still the old one here, so a refusal needs nothing undone. The handler may
    // also change iDelta, which is read back from the structure below.
    if (d.SendNotify(hwnd_, &nm.hdr)) return;  // the parent refused
    const int lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
    // A range whose upper bound is the smaller runs backwards: with lower 100, upper 0 and
    // position 50, a delta of 1 gives 49. Going past an end stops there or, with UDS_WRAP, jumps
    // to the other; in 0 to 10, stepping up from 10 gives 10 or 0.
    int p = pos_ + nm.iDelta * (upper_ >= lower_ ? 1 : -1);
    if (p > hi) p = (GetStyle() & UDS_WRAP) ? lo : hi;
    if (p < lo) p = (GetStyle() & UDS_WRAP) ? hi : lo;
    pos_ = p;
}

LRESULT UpDown::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    Desktop& d = GetDesktop();
    switch (msg) {
    case UDM_SETRANGE:
        // The low word is the upper bound and the high word the lower. Both are signed 16-bit
        // values, so 0xFFFF reads as -1.
        upper_ = int16_t(LOWORD(uint64_t(lp)));
        lower_ = int16_t(HIWORD(uint64_t(lp)));
        return 0;
    case UDM_GETRANGE: return MAKELPARAM(upper_, lower_);
    // Returns the previous position and, unlike Step, doesn't ask the parent.
    case UDM_SETPOS: return std::exchange(pos_, int(int16_t(LOWORD(uint64_t(lp)))));
    case UDM_GETPOS: return pos_;
    case WM_LBUTTONDOWN: {
        const Point p = PointFromLParam(lp);
        // pushed_ is both the step direction and the record of which arrow to draw pressed: 1 for
        // the top half, -1 for the bottom, 0 for none.
        pushed_ = p.y < GetClientRect().Height() / 2 ? 1 : -1;
        SetCapture();
        Invalidate(true);
        // The pressed arrow is drawn before Step, which calls into the parent and may take a
        // while.
        UpdateWindow();
        Step(pushed_);
        return 0;
    }
    case WM_LBUTTONUP:
        if (pushed_) {
            pushed_ = 0;
            if (d.GetCapture() == hwnd_) d.ReleaseCapture();
            Invalidate(true);
        }
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PaintDC pdc(this);
        const Rect r = GetClientRect();
        // The same split as in WM_LBUTTONDOWN; the two must stay alike or the wrong arrow would
        // answer a click.
        const int mid = r.Height() / 2;
        DrawFrameControl(pdc.dc(), Rect(r.left, r.top, r.right, mid), DFC_SCROLL,
                         DFCS_SCROLLUP | (pushed_ == 1 ? DFCS_PUSHED : 0) | (IsWindowEnabled() ? 0 : DFCS_INACTIVE));
        DrawFrameControl(pdc.dc(), Rect(r.left, mid, r.right, r.bottom), DFC_SCROLL,
                         DFCS_SCROLLDOWN | (pushed_ == -1 ? DFCS_PUSHED : 0) | (IsWindowEnabled() ? 0 : DFCS_INACTIVE));
        return 0;
    }
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

// ---- ToolTip ----

LRESULT ToolTip::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case TTM_ACTIVATE: active_ = wp != 0; return 0;
    case TTM_ADDTOOL: {
        auto* ti = reinterpret_cast<const TOOLINFO*>(lp);
        if (!ti) return 0;
        // The callback value is a marker and not an address of text, so it is recognised before
        // the pointer is used as a string. Such a tool gets an empty text and the flag instead.
        const bool cb = ti->lpszText == LPSTR_TEXTCALLBACK;
        tools_.push_back(Tool{ti->hwnd, ti->uId, ti->rect, (!cb && ti->lpszText) ? ti->lpszText : "", cb});
        return 1;
    }
    case TTM_DELTOOL: {
        auto* ti = reinterpret_cast<const TOOLINFO*>(lp);
        // A tool is identified by window and id together. Adding doesn't look for duplicates, so
        // every entry with that pair is removed.
        if (ti) std::erase_if(tools_, [&](const Tool& t) { return t.hwnd == ti->hwnd && t.id == ti->uId; });
        return 0;
    }
    case TTM_GETTOOLCOUNT: return LRESULT(tools_.size());
    case TTM_RELAYEVENT:
        ++relayed_;
        lastRelayed_ = uint32_t(wp);
        return 0;
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

// ---- TreeView ----

const std::vector<HTREEITEM>& TreeView::Siblings(HTREEITEM item) const {
    // Returns the list that holds the item: its parent's children, or the roots for a top-level or
    // unknown item. The reference points into the tree's own storage, so don't hold it across an
    // insert or delete.
    auto it = items_.find(item);
    if (it == items_.end() || !it->second.parent) return roots_;
    return items_.at(it->second.parent).children;
}

HTREEITEM TreeView::InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM after) {
    if (parent != TVI_ROOT && !items_.count(parent)) return 0;
    // Handles come from a running counter that even DeleteAllItems leaves alone, so a handle kept
    // from a deleted item doesn't turn up again on the next insertion.
    const HTREEITEM h = next_++;
    Item item;
    item.parent = parent == TVI_ROOT ? 0 : parent;
    item.text = text;
    // The item enters the map before the reference to its parent's list is taken, so no new map
    // entry is made while that reference is in use. Parent 0 marks a root.
    items_[h] = item;
    std::vector<HTREEITEM>& list = item.parent ? items_[item.parent].children : roots_;
    if (after == TVI_FIRST)
        list.insert(list.begin(), h);
    else {
        // Inserts behind the given sibling: a, b with after = a becomes a, h, b. A value that
        // isn't in this list appends at the end.
        auto it = std::find(list.begin(), list.end(), after);
        list.insert(it == list.end() ? list.end() : it + 1, h);
    }
    Invalidate(true);
    return h;
}

bool TreeView::DeleteItem(HTREEITEM item) {
    auto it = items_.find(item);
    if (it == items_.end()) return false;
    // Loops over a copy because each recursive call erases the child from the original list.
    // Children go before their parent, so they can still find the list they must leave.
    for (HTREEITEM c : std::vector<HTREEITEM>(it->second.children)) DeleteItem(c);
    std::vector<HTREEITEM>& list = it->second.parent ? items_[it->second.parent].children : roots_;
    std::erase(list, item);
    // A deleted caret item just leaves no selection; no selection notification is sent.
    if (caret_ == item) caret_ = 0;
    items_.erase(item);
    Invalidate(true);
    return true;
}

bool TreeView::DeleteAllItems() {
    items_.clear();
    roots_.clear();
    caret_ = 0;
    top_ = 0;
    Invalidate(true);
    return true;
}

std::vector<HTREEITEM> TreeView::Visible() const {
    std::vector<HTREEITEM> out;
    // Lists the items in display order, entering children only below expanded items. With A
    // expanded over B and C, followed by D, the result is A, B, C, D; with A collapsed it is A, D.
    // An item's index here is its row before scrolling, which painting, hit testing and keyboard
    // movement rely on.
    std::function<void(const std::vector<HTREEITEM>&)> walk = [&](const std::vector<HTREEITEM>& list) {
        for (HTREEITEM h : list) {
            out.push_back(h);
            const Item& it = items_.at(h);
            if ((it.state & TVIS_EXPANDED) && !it.children.empty()) walk(it.children);
        }
    };
    walk(roots_);
    return out;
}

int TreeView::Level(HTREEITEM item) const {
    int n = 0;
    // Counts the steps up to the root, so roots are 0, and so is an unknown item.
    for (auto it = items_.find(item); it != items_.end() && it->second.parent; it = items_.find(it->second.parent)) ++n;
    return n;
}

HTREEITEM TreeView::GetNextItem(HTREEITEM item, uint32_t code) const {
    // These codes ignore the item argument, so they are answered before the lookup that returns 0
    // for an unknown item.
    switch (code) {
    case TVGN_ROOT: return roots_.empty() ? 0 : roots_.front();
    case TVGN_CARET: return caret_;
    case TVGN_FIRSTVISIBLE: {
        const auto v = Visible();
        return size_t(top_) < v.size() ? v[size_t(top_)] : 0;
    }
    default: break;
    }
    auto it = items_.find(item);
    if (it == items_.end()) return 0;
    switch (code) {
    case TVGN_PARENT: return it->second.parent;
    case TVGN_CHILD: return it->second.children.empty() ? 0 : it->second.children.front();
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        const auto& sib = Siblings(item);
        auto pos = std::find(sib.begin(), sib.end(), item);
        if (code == TVGN_NEXT) return (pos + 1 < sib.end()) ? *(pos + 1) : 0;
        return pos != sib.begin() ? *(pos - 1) : 0;
    }
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        const auto v = Visible();
        auto pos = std::find(v.begin(), v.end(), item);
        // An item under a collapsed parent exists but has no row, so it has no visible neighbours.
        if (pos == v.end()) return 0;
        if (code == TVGN_NEXTVISIBLE) return pos + 1 < v.end() ? *(pos + 1) : 0;
        return pos != v.begin() ? *(pos - 1) : 0;
    }
    default: return 0;
    }
}

bool TreeView::ItemHasChildren(HTREEITEM item) const {
    auto it = items_.find(item);
    return it != items_.end() && !it->second.children.empty();
}

uint32_t TreeView::GetItemState(HTREEITEM item, uint32_t mask) const {
    auto it = items_.find(item);
    return it == items_.end() ? 0 : (it->second.state & mask);
}

bool TreeView::SetItemState(HTREEITEM item, uint32_t state, uint32_t mask) {
    auto it = items_.find(item);
    if (it == items_.end()) return false;
    const uint32_t old = it->second.state;
    // Only bits in the mask change: a state of 0 with TVIS_SELECTED as mask clears the selection
    // bit and leaves the expanded bit. No notification goes out, which lets Select and Expand send
    // their own.
    it->second.state = (old & ~mask) | (state & mask);
    if (old != it->second.state) Invalidate(true);
    return true;
}

std::string TreeView::GetItemText(HTREEITEM item) const {
    auto it = items_.find(item);
    return it == items_.end() ? std::string() : it->second.text;
}

bool TreeView::Expand(HTREEITEM item, uint32_t code) {
    auto it = items_.find(item);
    if (it == items_.end()) return false;
    const bool was = it->second.state & TVIS_EXPANDED;
    // Any code other than toggle or expand collapses. Asking for the present state succeeds
    // without a notification.
    const bool now = code == TVE_TOGGLE ? !was : code == TVE_EXPAND;
    if (was == now) return true;
    SetItemState(item, now ? TVIS_EXPANDED : 0, TVIS_EXPANDED);
    NMTREEVIEW nm;
    nm.hdr.code = TVN_ITEMEXPANDED;
    nm.action = now ? TVE_EXPAND : TVE_COLLAPSE;
    nm.itemNew.hItem = item;
    nm.itemNew.state = items_[item].state;
    GetDesktop().SendNotify(hwnd_, &nm.hdr);
    // A collapsed caret item's descendant gives the caret to the item.
    if (!now && caret_ && caret_ != item) {
        for (HTREEITEM p = GetParentItem(caret_); p; p = GetParentItem(p))
            if (p == item) {
                Select(item, TVGN_CARET, TVC_UNKNOWN);
                break;
            }
    }
    Invalidate(true);
    return true;
}

bool TreeView::Select(HTREEITEM item, uint32_t code, uint32_t action) {
    // Item 0 is accepted and clears the selection, while an unknown handle fails. Selecting the
    // current caret succeeds without telling the parent.
    if (code != TVGN_CARET) return false;
    if (item && !items_.count(item)) return false;
    if (item == caret_) return true;
    Desktop& d = GetDesktop();
    NMTREEVIEW nm;
    nm.hdr.code = TVN_SELCHANGING;
    nm.action = action;
    nm.itemOld.hItem = caret_;
    nm.itemOld.state = GetItemState(caret_, ~0u);
    nm.itemNew.hItem = item;
    nm.itemNew.state = GetItemState(item, ~0u);
    // A non-zero answer vetoes the move, and nothing has been changed up to here.
    if (d.SendNotify(hwnd_, &nm.hdr)) return false;
    const HTREEITEM old = caret_;
    // The handler may have deleted the old item, so it is looked up again before its bit is
    // cleared.
    if (old && items_.count(old)) SetItemState(old, 0, TVIS_SELECTED);
    caret_ = item;
    if (item) SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
    // The second notification keeps the action and handles of the first but starts with a fresh
    // header, and its states are read again now that the selected bits have moved.
    NMTREEVIEW done = nm;
    done.hdr = NMHDR{};
    done.hdr.code = TVN_SELCHANGED;
    done.itemOld.state = GetItemState(old, ~0u);
    done.itemNew.state = GetItemState(item, ~0u);
    d.SendNotify(hwnd_, &done.hdr);
    Invalidate(true);
    return true;
}

int TreeView::RowHeight() const {
    // The row height is the font height plus 3, so 16 gives 19. Painting, hit testing and
    // GetItemRect all take it from here and so agree on where a row lies.
    auto dc = GetDesktop().GetDC(hwnd_);
    return dc->GetTextMetrics().tmHeight + 3;
}

bool TreeView::GetItemRect(HTREEITEM item, Rect* rect, bool textOnly) const {
    const auto v = Visible();
    auto pos = std::find(v.begin(), v.end(), item);
    if (pos == v.end() || !rect) return false;
    // Counted from the top row, so an item scrolled off above gets a negative row and a rectangle
    // above the client area.
    const int row = int(pos - v.begin()) - top_;
    const int h = RowHeight();
    if (!textOnly) {
        *rect = Rect(0, row * h, GetClientRect().Width(), (row + 1) * h);
        return true;
    }
    auto dc = GetDesktop().GetDC(hwnd_);
    // Each level indents by 19 pixels, plus one more step with TVS_LINESATROOT. A level 1 label
    // then starts at 19 * 2 + 2 = 40, or at 21 without that style.
    const int x = 19 * (Level(item) + ((GetStyle() & TVS_LINESATROOT) ? 1 : 0)) + 2;
    *rect = Rect(x, row * h, x + dc->GetTextExtent(items_.at(item).text).cx + 4, (row + 1) * h);
    return true;
}

HTREEITEM TreeView::HitTest(Point client, uint32_t* flags) const {
    uint32_t f = TVHT_NOWHERE;
    HTREEITEM hit = 0;
    const auto v = Visible();
    const int h = RowHeight();
    // A negative y is caught first, because integer division rounds towards zero and would put -5
    // in the first row.
    const int row = client.y >= 0 ? client.y / h + top_ : -1;
    if (row >= 0 && size_t(row) < v.size() && GetClientRect().Contains(client)) {
        hit = v[size_t(row)];
        Rect label;
        GetItemRect(hit, &label, true);
        // The expand button fills the 19 pixels that end 2 before the label. For a label at 40
        // that is 19 up to, but not including, 38; without children or TVS_HASBUTTONS the same
        // place counts as indent.
        const int buttonRight = label.left - 2;
        if (client.x >= label.left && client.x < label.right)
            f = TVHT_ONITEMLABEL;
        else if (client.x >= label.right)
            f = TVHT_ONITEMRIGHT;
        else if (ItemHasChildren(hit) && (GetStyle() & TVS_HASBUTTONS) && client.x >= buttonRight - 19 &&
                 client.x < buttonRight)
            f = TVHT_ONITEMBUTTON;
        else
            f = TVHT_ONITEMINDENT;
    }
    if (flags) *flags = f;
    return (f & (TVHT_ONITEM | TVHT_ONITEMBUTTON | TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT)) ? hit : 0;
}

void TreeView::Paint(DC& dc) {
    const Rect client = GetClientRect();
    dc.FillRect(client, Brush::Solid(GetSysColor(COLOR_WINDOW)));
    const auto v = Visible();
    const int h = RowHeight();
    dc.SetBkMode(draw::TRANSPARENT);
    for (size_t i = size_t(top_); i < v.size(); ++i) {
        const int row = int(i) - top_;
        // Rows below the client area need no drawing, and all later ones lie lower still.
        if (row * h > client.bottom) break;
        const Item& it = items_.at(v[i]);
        Rect label;
        GetItemRect(v[i], &label, true);
        if (it.state & TVIS_SELECTED) {
            dc.FillRect(label, Brush::Solid(GetSysColor(COLOR_HIGHLIGHT)));
            dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        }
        dc.TextOut(label.left + 2, label.top + 1, it.text);
        if (v[i] == caret_ && GetDesktop().GetFocus() == hwnd_) dc.DrawFocusRect(label);
        if (!it.children.empty() && (GetStyle() & TVS_HASBUTTONS)) {
            // Centres the button 11 pixels left of the label, within the column HitTest treats as
            // the button. For a label at 40 the centre is 29, inside 19 to 37. Change the two
            // together.
            const int cx = label.left - 11, cy = label.top + h / 2;
            const Pen old = dc.SelectPen(Pen{draw::PS_SOLID, 0, GetSysColor(COLOR_BTNSHADOW)});
            const Brush oldB = dc.SelectBrush(Brush::Solid(GetSysColor(COLOR_WINDOW)));
            dc.Rectangle(Rect(cx - 4, cy - 4, cx + 5, cy + 5));
            dc.SelectPen(Pen{draw::PS_SOLID, 0, GetSysColor(COLOR_WINDOWTEXT)});
            dc.MoveTo(cx - 2, cy);
            dc.LineTo(cx + 3, cy);
            // The horizontal stroke alone is a minus; a collapsed item gets the vertical one as
            // well and shows a plus.
            if (!(it.state & TVIS_EXPANDED)) {
                dc.MoveTo(cx, cy - 2);
                dc.LineTo(cx, cy + 3);
            }
            dc.SelectPen(old);
            dc.SelectBrush(oldB);
        }
    }
}

LRESULT TreeView::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        uint32_t flags = 0;
        const HTREEITEM hit = HitTest(PointFromLParam(lp), &flags);
        if (GetDesktop().GetFocus() != hwnd_) SetFocus();
        // Only the left button works the expand button. Either mouse button on the item itself
        // selects it, so a context menu acts on the item under the pointer.
        if (msg == WM_LBUTTONDOWN && hit && (flags & TVHT_ONITEMBUTTON))
            Expand(hit, TVE_TOGGLE);
        else if (hit && (flags & TVHT_ONITEM))
            Select(hit, TVGN_CARET, TVC_BYMOUSE);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        uint32_t flags = 0;
        const HTREEITEM hit = HitTest(PointFromLParam(lp), &flags);
        if (hit && (flags & TVHT_ONITEM)) Expand(hit, TVE_TOGGLE);
        return 0;
    }
    case WM_KEYDOWN: {
        HTREEITEM to = 0;
        // With no caret, Down begins at the first root and Up does nothing. At either end
        // GetNextItem returns 0 and the caret stays. Left and Right only collapse and expand.
        if (wp == VK_DOWN) to = caret_ ? GetNextItem(caret_, TVGN_NEXTVISIBLE) : GetRootItem();
        if (wp == VK_UP) to = caret_ ? GetNextItem(caret_, TVGN_PREVIOUSVISIBLE) : 0;
        if (wp == VK_RIGHT && caret_) Expand(caret_, TVE_EXPAND);
        if (wp == VK_LEFT && caret_) Expand(caret_, TVE_COLLAPSE);
        if (to) Select(to, TVGN_CARET, TVC_BYKEYBOARD);
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(true); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PaintDC pdc(this);
        Paint(pdc.dc());
        return 0;
    }
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

// ---- Dialog ----

Size DialogBaseUnitsOf(const draw::Font& font) {
    // The one-pixel surface serves only to measure text in the given font.
    draw::RasterDC dc(Size(1, 1));
    dc.SelectFont(font);
    const Size ext = dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average letter width, rounded to the nearest pixel: a measured width of 365 gives 365 /
    // 26 = 14, then (14 + 1) / 2 = 7.
    return {(ext.cx / 26 + 1) / 2, dc.GetTextMetrics().tmHeight};
}

Rect Dialog::MapDialogRect(const Rect& dlu) const {
    // Dialog units are quarters of the base width and eighths of the base height. With a base of 6
    // by 13, (7, 7, 57, 21) becomes (10, 11, 85, 34). Edges are mapped rather than sizes, so two
    // items that share an edge still touch after the fractions are cut off.
    return Rect(dlu.left * base_.cx / 4, dlu.top * base_.cy / 8, dlu.right * base_.cx / 4, dlu.bottom * base_.cy / 8);
}

bool Dialog::CreateIndirect(const DialogTemplate& tmpl, HWND parent) {
    // The font and base units must be ready before the first MapDialogRect, which the dialog's own
    // size and every item depend on.
    font_ = draw::Font{};
    font_.faceName = tmpl.faceName;
    font_.height = draw::PointsToHeight(tmpl.pointSize, 96);
    base_ = DialogBaseUnitsOf(font_);
    ended_ = false;
    Rect r = MapDialogRect(
        Rect(tmpl.dlu.left, tmpl.dlu.top, tmpl.dlu.left + tmpl.dlu.Width(), tmpl.dlu.top + tmpl.dlu.Height()));
    // The template gives the client size.
    const uint32_t visible = tmpl.style & WS_VISIBLE;
    // Created hidden even when the template asks for visible, so it appears only once its items
    // are in place and WM_INITDIALOG has run.
    if (!CreateEx(tmpl.exStyle, "#32770", tmpl.caption, tmpl.style & ~WS_VISIBLE, r, parent, 0)) return false;
    Desktop& d = GetDesktop();
    const Rect client = GetClientRect();
    const Rect win = GetWindowRect();
    // Adds the part the window's frame took away. For a request of 300 by 200 and a client area of
    // 294 by 175, the window grows by 6 and 25.
    const int growX = r.Width() - client.Width(), growY = r.Height() - client.Height();
    if (growX || growY)
        d.SetWindowPos(hwnd_, 0, 0, 0, win.Width() + growX, win.Height() + growY, SWP_NOMOVE | SWP_NOZORDER);
    d.SetFontRaw(hwnd_, font_);
    for (const DialogItem& item : tmpl.items) {
        const HWND c = d.CreateWindowEx(item.exStyle, item.className, item.text, item.style | WS_CHILD,
                                        MapDialogRect(item.dlu), hwnd_, item.id);
        // One item that can't be created fails the whole dialog; destroying the window takes the
        // items already made with it.
        if (!c) {
            DestroyWindow();
            return false;
        }
        // The font is passed by address, which is why it is kept in a member and not in a local.
        d.SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(&font_), 0);
    }
    // Sent after all items exist, so OnInitDialog can reach them. A non-zero answer asks for the
    // default focus, while zero leaves the focus as the handler set it.
    const bool focusFirst = SendMessage(WM_INITDIALOG, 0, 0) != 0;
    // The handler may have destroyed the dialog.
    if (!hwnd_) return false;
    if (visible) ShowWindow(SW_SHOW);
    // Focus goes to the first child that is a tab stop and not disabled; the masked comparison
    // tests both at once. A dialog that is itself a child leaves the focus alone.
    if (focusFirst && !(tmpl.style & WS_CHILD))
        for (HWND c : d.Children(hwnd_))
            if ((d.GetStyle(c) & (WS_TABSTOP | WS_DISABLED)) == WS_TABSTOP) {
                d.SetFocus(c);
                break;
            }
    return true;
}

int Dialog::DoModal(const DialogTemplate& tmpl, HWND parent, const std::function<void(Dialog&)>& user) {
    Desktop& d = Desktop::Default();
    const HWND owner = parent ? d.GetAncestorTop(parent) : 0;
    // Remembered before disabling, so an owner that was already disabled, say by an outer dialog,
    // isn't enabled when this one closes.
    const bool ownerWasEnabled = owner && d.IsWindowEnabled(owner);
    if (owner) d.EnableWindow(owner, false);
    // The result when nothing calls EndDialog.
    result_ = IDCANCEL;
    if (!CreateIndirect(tmpl, parent)) {
        if (owner && ownerWasEnabled) d.EnableWindow(owner, true);
        return -1;
    }
    // Handles waiting messages, runs the callback that plays the user, then handles what the
    // callback caused. It doesn't loop until EndDialog: when the second pump returns, a dialog
    // still open is destroyed and result_ is returned as it stands.
    d.PumpMessages();
    if (user) user(*this);
    d.PumpMessages();
    if (hwnd_) DestroyWindow();
    if (owner && ownerWasEnabled) d.EnableWindow(owner, true);
    if (owner && d.IsWindow(owner)) d.SetActiveWindow(owner);
    return result_;
}

void Dialog::EndDialog(int result) {
    // Only records the result and hides a non-child dialog. The window stays alive, so a handler
    // that calls this can still use its controls; DoModal destroys it afterwards.
    result_ = result;
    ended_ = true;
    if (!(GetStyle() & WS_CHILD)) ShowWindow(SW_HIDE);
}

std::string Dialog::GetDlgItemText(uint32_t id) const {
    Desktop& d = GetDesktop();
    const HWND c = d.GetDlgItem(hwnd_, id);
    // An id without a control, or one without a Wnd object, gives an empty string.
    Wnd* w = d.FromHandle(c);
    return w ? w->GetWindowText() : std::string();
}

void Dialog::SetDlgItemText(uint32_t id, const std::string& text) {
    Desktop& d = GetDesktop();
    if (Wnd* w = d.FromHandle(d.GetDlgItem(hwnd_, id))) w->SetWindowText(text);
}

LRESULT Dialog::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: return OnInitDialog() ? 1 : 0;
    case WM_COMMAND:
        // Accepts commands with no sender and those from the very control that has the id, so
        // another window that happens to use IDOK can't close the dialog.
        if (lp == 0 || GetDesktop().GetDlgItem(hwnd_, LOWORD(wp)) == HWND(lp)) {
            if (LOWORD(wp) == IDOK && HIWORD(wp) == BN_CLICKED) {
                OnOK();
                return 0;
            }
            if (LOWORD(wp) == IDCANCEL && HIWORD(wp) == BN_CLICKED) {
                OnCancel();
                return 0;
            }
        }
        return 0;
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

// ---- The standard classes ----

// ---- combo box ----

class ComboBox::Field final : public Edit {
public:
    // The box owns its field through edit_, so the reference stays good for the field's whole
    // life.
    explicit Field(ComboBox& box) : box_(box) {}
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        // Keys that belong to the combo box are taken before Edit sees them. Alt+Down must be
        // tested ahead of plain Down, or it would move the selection instead of opening the list.
        if (msg == WM_KEYDOWN) {
            Desktop& d = GetDesktop();
            const bool alt = d.GetKeyState(VK_MENU) < 0;
            if (wp == 0x73 || (wp == VK_DOWN && alt)) {  // F4, Alt+Down
                box_.ShowDropDown(!box_.GetDroppedState());
                return 0;
            }
            // Only an open list uses up Enter and Escape; otherwise they go on to Edit.
            if ((wp == VK_RETURN || wp == VK_ESCAPE) && box_.GetDroppedState()) {
                box_.ShowDropDown(false);
                return 0;
            }
            if ((wp == VK_DOWN || wp == VK_UP) && box_.GetCount() > 0) {
                const int sel = box_.GetCurSel();
                // Held within the list: with three items, Down on 2 stays at 2 and sends nothing.
                // From -1, no selection, either key goes to item 0.
                const int next = wp == VK_DOWN ? std::min(sel + 1, box_.GetCount() - 1) : std::max(sel - 1, 0);
                if (next != sel) {
                    box_.SetCurSel(next);
                    // SetCurSel doesn't notify, so a change made by the user is reported here
                    // while one made by the program stays silent.
                    d.NotifyParent(box_.GetSafeHwnd(), CBN_SELCHANGE);
                }
                return 0;
            }
        }
        if (msg == WM_GETDLGCODE) return Edit::WindowProc(msg, wp, lp) | DLGC_WANTARROWS;
        return Edit::WindowProc(msg, wp, lp);
    }

private:
    ComboBox& box_;
};

ComboBox::ComboBox() : edit_(std::make_unique<Field>(*this)) {}

ComboBox::~ComboBox() {
    // Done in the destructor's body because edit_ is still alive there; members are destroyed only
    // afterwards.
    if (GetSafeHwnd()) DestroyWindow();
}

HWND ComboBox::GetEditWindow() const { return GetDesktop().GetDlgItem(hwnd_, kEditId); }

int ComboBox::AddString(const std::string& text) {
    items_.push_back(text);
    return int(items_.size()) - 1;
}

bool ComboBox::SetCurSel(int index) {
    // -1 is valid and means no selection, which empties the field.
    if (index < -1 || index >= int(items_.size())) return false;
    sel_ = index;
    if (HWND e = GetEditWindow()) {
        // Setting the text makes the field send EN_CHANGE, which WM_COMMAND would take for typing
        // and answer by resetting sel_ to -1. The flag holds that off.
        settingText_ = true;
        const std::string text = index < 0 ? std::string() : items_[size_t(index)];
        GetDesktop().SendMessage(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // Selects the whole text, so the next typed character replaces it.
        GetDesktop().SendMessage(e, EM_SETSEL, 0, -1);
        settingText_ = false;
    }
    return true;
}

std::string ComboBox::GetLBText(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)] : std::string();
}

int ComboBox::FindString(int start, const std::string& prefix) const {
    const int n = int(items_.size());
    auto lower = [](std::string t) {
        // The cast matters: std::tolower is undefined for the negative values a plain char can
        // have.
        for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string want = lower(prefix);
    // Begins behind start, wraps round and tries start itself last: with four items and start 2
    // the order is 3, 0, 1, 2, and with -1 it is 0 to 3. An empty list skips the loop, so the
    // remainder is never taken by zero.
    for (int k = 1; k <= n; ++k) {
        const int i = ((start < 0 ? -1 : start) + k) % n;
        if (lower(items_[size_t(i)]).compare(0, want.size(), want) == 0) return i;
    }
    return int(CB_ERR);
}

int ComboBox::SelectString(int start, const std::string& prefix) {
    const int i = FindString(start, prefix);
    if (i >= 0) SetCurSel(i);
    return i;
}

void ComboBox::ShowDropDown(bool show) {
    // Repeating the current state sends nothing, so each CBN_DROPDOWN or CBN_CLOSEUP marks a real
    // change.
    if (show == dropped_) return;
    dropped_ = show;
    GetDesktop().NotifyParent(hwnd_, show ? CBN_DROPDOWN : CBN_CLOSEUP);
}

LRESULT ComboBox::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    Desktop& d = GetDesktop();
    switch (msg) {
    case WM_CREATE: {
        // The button is a square as wide as the control is high, and the field gets the rest: in
        // 100 by 20 the field ends at 80. At least one pixel is left for it. WM_PAINT places the
        // button by the same sum.
        const Rect c = GetClientRect();
        edit_->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                      Rect(0, 0, std::max(c.right - c.bottom, 1), c.bottom), hwnd_, kEditId);
        return 0;
    }
    case WM_COMMAND:
        // The field's changes: typed text leaves no item selected.
        if (HWND(lp) == GetEditWindow() && HIWORD(wp) == EN_CHANGE && !settingText_) {
            // Reset before notifying, so a CBN_EDITCHANGE handler that asks for the selection gets
            // -1.
            sel_ = -1;
            d.NotifyParent(hwnd_, CBN_EDITCHANGE);
        }
        return 0;
    case WM_SETFOCUS:
        // The box never keeps the focus when it has a field; typing belongs there.
        if (HWND e = GetEditWindow()) d.SetFocus(e);
        return 0;
    case WM_PAINT: {
        PaintDC dc(this);
        const Rect c = GetClientRect();
        // The drop button beside the field.
        const Rect b(std::max(c.right - c.bottom, 0), 0, c.right, c.bottom);
        dc.dc().FillSolidRect(b, GetSysColor(COLOR_BTNFACE));
        dc.dc().Draw3dRect(b, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        // Builds the arrow from three rows, 7, 5 and 3 pixels wide, each one pixel lower than the
        // last.
        for (int i = 0; i < 3; ++i)
            dc.dc().FillSolidRect(Rect(cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i), GetSysColor(COLOR_BTNTEXT));
        return 0;
    }
    case WM_LBUTTONDOWN: ShowDropDown(!dropped_); return 0;
    case CB_ADDSTRING: return lp ? AddString(reinterpret_cast<const char*>(lp)) : CB_ERR;
    case CB_RESETCONTENT:
        items_.clear();
        // Follows the clear so that neither sel_ nor the field's text refers to an item that is
        // gone.
        SetCurSel(-1);
        return 0;
    case CB_GETCOUNT: return GetCount();
    case CB_GETCURSEL: return sel_;
    case CB_SETCURSEL: return SetCurSel(int(int64_t(wp))) ? LRESULT(int64_t(wp)) : CB_ERR;
    case CB_GETLBTEXTLEN:
        // Checked as a signed 64-bit value before it is used as an index, so -1 fails instead of
        // becoming a huge position.
        return int64_t(wp) >= 0 && int64_t(wp) < GetCount() ? LRESULT(items_[size_t(wp)].size()) : CB_ERR;
    case CB_FINDSTRING: return lp ? FindString(int(int64_t(wp)), reinterpret_cast<const char*>(lp)) : CB_ERR;
    case CB_SELECTSTRING: return lp ? SelectString(int(int64_t(wp)), reinterpret_cast<const char*>(lp)) : CB_ERR;
    case CB_SHOWDROPDOWN: ShowDropDown(wp != 0); return 1;
    case CB_GETDROPPEDSTATE: return dropped_ ? 1 : 0;
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

void RegisterStandardClasses(Desktop& desktop) {
    // Registers one class whose factory makes a new control object. CS_GLOBALCLASS is added for
    // each, so the callers list only the remaining style bits.
    auto add = [&](const char* name, uint32_t style, auto factory, std::optional<Brush> bk = {}) {
        WndClass c;
        c.name = name;
        c.style = style | CS_GLOBALCLASS;
        c.factory = factory;
        c.background = bk;
        desktop.RegisterClass(c);
    };
    add("BUTTON", CS_DBLCLKS, [] { return std::make_unique<Button>(); });
    add("EDIT", CS_DBLCLKS, [] { return std::make_unique<Edit>(); });
    add("STATIC", 0, [] { return std::make_unique<Static>(); });
    add("COMBOBOX", CS_DBLCLKS, [] { return std::make_unique<ComboBox>(); });
    add("msctls_updown32", 0, [] { return std::make_unique<UpDown>(); });
    add("tooltips_class32", CS_DBLCLKS, [] { return std::make_unique<ToolTip>(); });
    add("SysTreeView32", CS_DBLCLKS, [] { return std::make_unique<TreeView>(); });
    // The dialog is given a background brush in the button-face colour, read once at registration.
    add(
        "#32770", CS_DBLCLKS, [] { return std::make_unique<Dialog>(); }, Brush::Solid(GetSysColor(COLOR_BTNFACE)));
    // This class has no factory and no background set.
    WndClass plain;
    plain.name = "Window";
    plain.style = CS_DBLCLKS | CS_GLOBALCLASS;
    desktop.RegisterClass(plain);
}

}  // namespace plat::win
