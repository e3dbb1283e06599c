/*
 * Implements a colour picker made of a grid of colour cells, with an optional custom cell and
 * optional "Other..." and "None" buttons, both as a child control and as a pop-up. Create stores
 * the options first, because the size, the cell positions and the buttons are worked out from
 * them, then makes the window and its buttons. Mouse and keyboard input is turned into a column
 * and row, and HandleSelection stores that pair and reports the colour. The selection is kept as a
 * cell position, and GetPaletteIndex turns it into a palette entry for painting and for GetColor.
 * The pop-up reuses the layout and painting but holds the mouse capture, reports a colour when a
 * choice is confirmed, and then closes.
 */
#include "ukit40_ui/colorwell.h"

#include "platform_window/syscolors.h"
#include "platform_window/uiscript.h"

#include <algorithm>

namespace ukit {

using plat::draw::Brush;
using plat::draw::DC;
using plat::draw::Pen;
using plat::draw::RGB;
using pw::Rect;

namespace {
// A COLORREF holds red in its lowest byte, so 0x0000FF is pure red and 0xFF0000 pure blue.
const std::vector<COLORREF>& DefaultColors() {
    // The system's default palette, in its order.
    static const std::vector<COLORREF> c = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                                            0xC0C0C0, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF,
                                            0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    return c;
}
constexpr const char* kClass = "KColorWell";
// Registers the window class the first time it is needed; a later call finds the name and returns.
// A non-zero style gets its own name with "Popup" added, so the two kinds do not share one
// registration. The name passed to CreateEx must be built in the same way.
void EnsureClass(uint32_t style) {
    pw::Desktop& d = pw::Desktop::Default();
    const std::string name = std::string(kClass) + (style ? "Popup" : "");
    if (d.FindClass(name)) return;
    pw::WndClass c;
    c.name = name;
    c.style = style | pw::CS_DBLCLKS;
    d.RegisterClass(c);
}
}  // namespace

KColorWell::KColorWell() {
    palette_ = DefaultColors();
    // Makes the palette match the grid: extra defaults are cut and missing ones become black, so a
    // grid index below rows_ * cols_ is valid. A 6 by 4 grid would keep the 20 defaults and add 4
    // black cells.
    palette_.resize(size_t(rows_ * cols_), 0);
    palette_.push_back(0);  // the custom colour, black at first
}

// Runs while the button members still exist, since members are destroyed after the destructor
// body.
KColorWell::~KColorWell() { DestroyWindow(); }

// Puts the selection on the none position, which GetPaletteIndex maps to -1, so GetColor returns
// nothing until a cell is chosen.
void KColorWell::Reset() {
    selCol_ = noneCol_;
    selRow_ = noneRow_;
    customShown_ = false;
    noneShown_ = false;
}

// Works out the cell size, button height, margins and total client size. It reads style_,
// wantOther_ and wantNone_, so these must be set before the call. The position is converted in
// place when it is given in dialog units.
void KColorWell::CalculateSize(pw::HWND parent, bool inDialogUnits, int* x, int* y) {
    pw::Desktop& d = GetDesktop();
    auto* dlg = dynamic_cast<pw::Dialog*>(d.FromHandle(parent));
    if (dlg) {
        const Rect cell = dlg->MapDialogRect(Rect(0, 0, 10, 10));
        cellW_ = cell.Width();
        cellH_ = cell.Height();
        if (inDialogUnits) {
            // An empty rectangle carries the point through the rectangle mapping, and its left and
            // top are the converted position.
            const Rect at = dlg->MapDialogRect(Rect(*x, *y, *x, *y));
            *x = at.left, *y = at.top;
        }
    } else {
        // Without a dialog parent the base units are used: a horizontal dialog unit is a quarter
        // of the base width and a vertical one an eighth of the base height. With a base of 8 by
        // 16, a cell of 10 by 10 units becomes 20 by 20 pixels.
        const pw::Size base = pw::GetDialogBaseUnits();
        cellW_ = base.cx * 10 / 4;
        cellH_ = base.cy * 10 / 8;
        if (inDialogUnits) *x = *x * base.cx / 4, *y = *y * base.cy / 8;
    }
    buttonH_ = cellH_ + 2;
    marginX_ = marginY_ = (style_ & CWS_SUNKEN) ? 4 : 2;
    // One more pixel on each side holds the focus frame that Paint draws at the outer edge.
    if (HasFocusRectangle()) ++marginX_, ++marginY_;
    // Cells are 2 pixels apart, and the last one needs no gap after it, hence the -2. Five columns
    // of 20 pixels with a margin of 2 give 5 * 22 + 4 - 2 = 112.
    int w = cols_ * (cellW_ + 2) + 2 * marginX_ - 2;
    int h = rows_ * (cellH_ + 2) + 2 * marginY_ - 2;
    if (wantOther_) h += buttonH_ + 6;
    // Equals buttonH_ + 6, since buttonH_ is cellH_ + 2, so either button adds the same height.
    if (wantNone_) h += cellH_ + 8;
    size_ = pw::Size(w, h);
}

// Gives a cell's place in client coordinates. Painting and hit testing both use it, so a click
// lands on what is drawn. With margins of 2, cells of 20 by 20 and no "None" button, column 1 of
// row 2 starts at x = 2 + 22 = 24 and y = 2 + 44 = 46.
Rect KColorWell::GetCellRect(int column, int row) const {
    const int top = wantNone_ ? marginY_ + buttonH_ : 0;
    Rect r(marginX_ + column * (cellW_ + 2), top + marginY_ + row * (cellH_ + 2), 0, 0);
    r.right = r.left + cellW_;
    r.bottom = r.top + cellH_;
    // The custom cell sits 5 pixels lower to leave room for the separator that Paint draws under
    // the grid.
    if (column == customCol_ && row == customRow_) r = r.Offset(0, 5);
    return r;
}

// Grid cells are numbered row by row, the custom cell takes the slot after them, and the none
// position gives -1. With 5 columns, column 2 of row 1 is index 7.
int KColorWell::GetPaletteIndex(int column, int row) const {
    if (column == customCol_ && row == customRow_) return rows_ * cols_;
    if (column == noneCol_ && row == noneRow_) return -1;
    return column + row * cols_;
}

// Returns nothing for the none position or for an index outside the palette, so callers choose
// their own fallback.
std::optional<COLORREF> KColorWell::GetColor() const {
    const int i = GetPaletteIndex(selCol_, selRow_);
    if (i < 0 || size_t(i) >= palette_.size()) return std::nullopt;
    return palette_[size_t(i)];
}

// Needs the window to exist at its final size, because the buttons are placed from the client
// rectangle: "Other..." along the bottom and "None" along the top. On failure it returns false and
// leaves the clean-up to the caller.
bool KColorWell::MakeButtons(bool other, bool none) {
    const Rect c = GetClientRect();
    const plat::draw::Font font = GetDesktop().GetFont(GetParent());
    if (other) {
        const Rect r(marginX_, c.bottom - marginY_ - buttonH_, c.right - marginX_, c.bottom - marginY_);
        if (!other_.Create("Other...", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP, r, hwnd_, ID_COLOR_OTHER))
            return false;
        other_.SetFont(font, false);
    }
    if (none) {
        const Rect r(marginX_, marginY_, c.right - marginX_, marginY_ + buttonH_);
        if (!none_.Create("None", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP, r, hwnd_, ID_COLOR_NONE))
            return false;
        none_.SetFont(font, false);
    }
    return true;
}

bool KColorWell::Create(uint32_t style, int x, int y, pw::HWND parent, uint32_t id, bool inDialogUnits, bool other,
                        bool none, bool startWithNone) {
    // These fields are set before CalculateSize and MakeButtons, which depend on them.
    style_ = style;
    wantOther_ = other;
    wantNone_ = none;
    startWithNone_ = startWithNone;
    Reset();
    CalculateSize(parent, inDialogUnits, &x, &y);
    EnsureClass(GetClassStyle());
    if (!CreateEx(0, GetClassStyle() ? std::string(kClass) + "Popup" : kClass, "",
                  style | pw::WS_CHILD | pw::WS_CLIPCHILDREN, Rect(x, y, x + size_.cx, y + size_.cy), parent, id))
        return false;
    // A control with a missing button is not kept: the window is destroyed, so a false result
    // leaves none behind.
    if (!MakeButtons(other, none)) {
        DestroyWindow();
        return false;
    }
    if (startWithNone && none) SetNoneColor();
    return true;
}

// Stores the position and repaints but sends no message; telling the parent is the job of
// NotifyChange.
void KColorWell::ChangeSelection(int column, int row) {
    selCol_ = column;
    selRow_ = row;
    Invalidate(true);
}

// Sends the message synchronously, so the parent handles it before this returns. No colour is sent
// as 0, the same value as black; GetColor tells the two apart.
void KColorWell::NotifyChange() {
    const auto c = GetColor();
    const pw::HWND parent = GetParent();
    if (parent) GetDesktop().SendMessage(parent, WM_COLORCHANGED, GetDlgCtrlID(), pw::LPARAM(c.value_or(0)));
}

// The last argument says where the choice came from: 0 for the keyboard, 1 for a drag, 2 for a
// click. Here they are treated alike, while the pop-up tells them apart.
void KColorWell::HandleSelection(int column, int row, int) {
    ChangeSelection(column, row);
    NotifyChange();
}

void KColorWell::SetColor(COLORREF color) {
    if (startWithNone_) return;
    // Drops the top byte so that the value can equal a palette entry.
    color &= 0xFFFFFF;
    // The first matching cell wins when a colour is in the grid twice. Index 7 in a grid of 5
    // columns gives column 2, row 1.
    for (int i = 0; i < rows_ * cols_; ++i)
        if (palette_[size_t(i)] == color) {
            ChangeSelection(i % cols_, i / cols_);
            return;
        }
    // Without the "Other..." option there is no custom cell, so a colour missing from the grid
    // leaves the selection as it was.
    if (!wantOther_) return;
    palette_.back() = color;
    // The first custom colour shortens the "Other..." button on its right by one cell and gap, to
    // make room for the custom cell. The flag keeps later custom colours from shortening it again.
    if (!customShown_) {
        customShown_ = true;
        if (other_.GetSafeHwnd()) {
            const Rect r = other_.GetWindowRect();
            Rect local = r;
            ScreenToClient(&local);
            other_.MoveWindow(Rect(local.left, local.top, local.right - (cellW_ + 2), local.bottom));
        }
    }
    ChangeSelection(customCol_, customRow_);
}

void KColorWell::SetNoneColor() {
    if (!wantNone_) return;
    noneShown_ = true;
    ChangeSelection(noneCol_, noneRow_);
}

// Growing each cell by one pixel shares the 2-pixel gaps between neighbours, so a click between
// two cells still finds one. On a miss the outputs are left unset, so callers must check the
// result first.
bool KColorWell::HitTest(pw::Point p, int* column, int* row) const {
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < cols_; ++c)
            if (GetCellRect(c, r).Inflate(1, 1).Contains(p)) {
                *column = c, *row = r;
                return true;
            }
    // The custom cell can be hit only once it is shown.
    if (customShown_ && GetCellRect(customCol_, customRow_).Inflate(1, 1).Contains(p)) {
        *column = customCol_, *row = customRow_;
        return true;
    }
    return false;
}

// Left and Right walk the cells in reading order and wrap at the ends; Up and Down stay in their
// column. A shown custom cell is one more stop on the way round. Another key returns without
// selecting or notifying.
void KColorWell::Move(uint32_t vk) {
    int c = selCol_, r = selRow_;
    const bool onCustom = c == customCol_ && r == customRow_;
    const bool onNone = c == noneCol_ && r == noneRow_;
    // From the none position the move starts as if the first cell were selected, so Right leads to
    // column 1 and Left goes round to the end.
    if (onNone) c = 0, r = 0;
    const int lastC = cols_ - 1, lastR = rows_ - 1;
    switch (vk) {
    case pw::VK_LEFT:
        if (onCustom)
            c = lastC, r = lastR;
        else if (c > 0)
            --c;
        else if (r > 0)
            c = lastC, --r;
        else if (customShown_)
            c = customCol_, r = customRow_;
        else
            c = lastC, r = lastR;
        break;
    case pw::VK_RIGHT:
        if (onCustom)
            c = 0, r = 0;
        else if (c < lastC)
            ++c;
        else if (r < lastR)
            c = 0, ++r;
        else if (customShown_)
            c = customCol_, r = customRow_;
        else
            c = 0, r = 0;
        break;
    // Going up from the top row wraps to the bottom one, but in the last column it stops at a
    // shown custom cell first. From the custom cell, Up enters the last row in the custom cell's
    // column.
    case pw::VK_UP:
        if (onCustom)
            r = lastR, c = customCol_;
        else if (r > 0)
            --r;
        else if (c == lastC && customShown_)
            c = customCol_, r = customRow_;
        else
            r = lastR;
        break;
    case pw::VK_DOWN:
        if (onCustom)
            r = 0, c = customCol_;
        else if (r < lastR)
            ++r;
        else if (c == lastC && customShown_)
            c = customCol_, r = customRow_;
        else
            r = 0;
        break;
    default: return;
    }
    HandleSelection(c, r, 0);
}

// The dialog opens on the current colour, or on black when there is none. Cancelling it changes
// nothing.
void KColorWell::OnOther() {
    const auto chosen = pw::ChooseColor(hwnd_, GetColor().value_or(0), uint32_t(GetColorDialogFlags()));
    if (chosen) SetColor(*chosen);
}

void KColorWell::OnNone() { SetNoneColor(); }

void KColorWell::Paint(DC& dc) {
    const Rect client = GetClientRect();
    const COLORREF face = pw::GetSysColor(pw::COLOR_BTNFACE);
    dc.FillRect(client, Brush::Solid(face));
    if (focused_ && HasFocusRectangle()) {
        dc.FrameRect(client, Brush::Solid(pw::GetSysColor(pw::COLOR_WINDOWFRAME)));
        dc.DrawFocusRect(client.Inflate(-1, -1));
    }
    if (style_ & CWS_SUNKEN) {
        // With a focus frame the edge moves in by one pixel so that it does not cover the frame.
        Rect r = client.Inflate(HasFocusRectangle() ? -1 : 0, HasFocusRectangle() ? -1 : 0);
        pw::DrawEdge(dc, &r, pw::EDGE_SUNKEN, pw::BF_RECT);
    }
    // Expects a grid cell or the custom cell; the none position has index -1 and must not be
    // passed, as the palette is read without a check.
    auto cell = [&](int c, int r) {
        const Rect cr = GetCellRect(c, r);
        const int i = GetPaletteIndex(c, r);
        // The selected cell gets black, white and black rings starting one pixel outside it. A
        // 20-pixel cell has rings of 22, 20 and 18 pixels around a 16-pixel fill, the same fill
        // size as the two bevels leave below.
        if (c == selCol_ && r == selRow_) {
            const Rect big = cr.Inflate(1, 1);
            dc.FrameRect(big, Brush::Solid(RGB(0, 0, 0)));
            dc.FrameRect(big.Inflate(-1, -1), Brush::Solid(RGB(255, 255, 255)));
            dc.FrameRect(big.Inflate(-2, -2), Brush::Solid(RGB(0, 0, 0)));
            dc.FillRect(big.Inflate(-3, -3), Brush::Solid(palette_[size_t(i)]));
        } else {
            dc.Draw3dRect(cr, pw::GetSysColor(pw::COLOR_BTNSHADOW), pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT));
            dc.Draw3dRect(cr.Inflate(-1, -1), pw::GetSysColor(pw::COLOR_3DDKSHADOW),
                          pw::GetSysColor(pw::COLOR_3DLIGHT));
            dc.FillRect(cr.Inflate(-2, -2), Brush::Solid(palette_[size_t(i)]));
        }
    };
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < cols_; ++c) cell(c, r);
    if (wantOther_) {
        const int y = GetCellRect(0, rows_ - 1).bottom + 3;
        dc.FillRect(Rect(marginX_, y, client.right - marginX_, y + 1),
                    Brush::Solid(pw::GetSysColor(pw::COLOR_BTNSHADOW)));
        dc.FillRect(Rect(marginX_, y + 1, client.right - marginX_, y + 2), Brush::Solid(RGB(255, 255, 255)));
        if (customShown_) cell(customCol_, customRow_);
    }
}

pw::LRESULT KColorWell::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    pw::Desktop& d = GetDesktop();
    switch (msg) {
    // Reports the background as erased, because Paint fills the whole client area; erasing it as
    // well would flicker.
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        Paint(pdc.dc());
        return 0;
    }
    case pw::WM_SETFOCUS:
        focused_ = true;
        Invalidate(true);
        // Coming back with Shift+Tab goes on to "Other..." unless it came
        // from there.
        if (d.GetKeyState(pw::VK_SHIFT) < 0 && other_.GetSafeHwnd() && pw::HWND(wp) != other_.GetSafeHwnd())
            other_.SetFocus();
        return 0;
    case pw::WM_KILLFOCUS:
        focused_ = false;
        Invalidate(true);
        return 0;
    // Tab is asked for only when there is an "Other..." button to move to; otherwise a dialog
    // keeps handling Tab itself.
    case pw::WM_GETDLGCODE: return pw::DLGC_WANTARROWS | pw::DLGC_WANTCHARS | (wantOther_ ? pw::DLGC_WANTTAB : 0);
    case pw::WM_KEYDOWN:
        if (wp == pw::VK_TAB) {
            if (d.GetKeyState(pw::VK_SHIFT) < 0) {
                if (const pw::HWND prev = d.GetWindow(hwnd_, pw::GW_HWNDPREV)) d.SetFocus(prev);
            } else if (other_.GetSafeHwnd()) {
                other_.SetFocus();
            }
            return 0;
        }
        Move(uint32_t(wp));
        return 0;
    case pw::WM_LBUTTONDOWN: {
        SetFocus();
        int c, r;
        if (HitTest(pw::PointFromLParam(lp), &c, &r)) HandleSelection(c, r, 2);
        return 0;
    }
    case pw::WM_MOUSEMOVE: {
        int c, r;
        // Acts when the pointer reaches a different cell, so moving within one cell does not send
        // the parent repeated messages.
        if (tracking_ && HitTest(pw::PointFromLParam(lp), &c, &r) && (c != selCol_ || r != selRow_))
            HandleSelection(c, r, 1);
        return 0;
    }
    case pw::WM_COMMAND:
        if (pw::LOWORD(wp) == ID_COLOR_OTHER) OnOther();
        if (pw::LOWORD(wp) == ID_COLOR_NONE) OnNone();
        return 0;
    case pw::WM_USER: SetCapture(); return 0;
    case pw::WM_SYSCOLORCHANGE: Invalidate(true); return 0;
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

// ---- Pop-up ----

bool KPopupColorWell::Create(uint32_t style, const pw::Rect& buttonRect, pw::HWND owner, bool other, bool none,
                             bool startWithNone) {
    pw::Desktop& d = pw::Desktop::Default();
    style_ = style;
    wantOther_ = other;
    wantNone_ = none;
    startWithNone_ = startWithNone;
    Reset();
    int x = 0, y = 0;
    // There is no parent to measure from, so the base units set the size; x and y are placed
    // afterwards.
    CalculateSize(0, false, &x, &y);
    const pw::Size screen = d.ScreenSize();
    const int frame = 2;  // the sunken border
    // The window is larger than size_ by the border on both sides, so that the client area still
    // fits the cells.
    const int w = size_.cx + 2 * frame, h = size_.cy + 2 * frame;
    x = buttonRect.left;
    y = buttonRect.bottom;
    // Flips above the button when there is no room below. With the button from 700 to 720 on a
    // screen 768 high, a pop-up 100 high would end at 820, so it opens at 600.
    if (y + h > screen.cy) y = buttonRect.top - h;
    if (x + w > screen.cx) x = buttonRect.right - w;
    EnsureClass(GetClassStyle());
    if (!CreateEx(pw::WS_EX_CLIENTEDGE, std::string(kClass) + "Popup", "", pw::WS_POPUP | pw::WS_VISIBLE,
                  Rect(x, y, x + w, y + h), owner, 0))
        return false;
    created_ = true;
    owner_ = owner;
    // Checked before the capture is taken or the owner disabled, so a failure has nothing more to
    // undo.
    if (!MakeButtons(other, none)) {
        DestroyWindow();
        return false;
    }
    if (startWithNone && none) SetNoneColor();
    SetFocus();
    SetMouseTracking(true);
    // The capture brings clicks outside the pop-up here, which is how they can close it.
    SetCapture();
    // Close enables the owner again, so closing must go through it and not through DestroyWindow
    // alone.
    if (owner) d.EnableWindow(owner, false);
    return true;
}

// The owner is enabled and given the focus before the window goes, so that the system does not
// activate some other window. The owner may itself be gone by now, hence the IsWindow check.
void KPopupColorWell::Close() {
    pw::Desktop& d = GetDesktop();
    if (d.GetCapture() == hwnd_) d.ReleaseCapture();
    if (owner_ && d.IsWindow(owner_)) {
        d.EnableWindow(owner_, true);
        d.SetFocus(owner_);
    }
    DestroyWindow();
}

void KPopupColorWell::NotifyChange() {
    const auto c = GetColor();
    if (notify_) GetDesktop().SendMessage(notify_, WM_COLORCHANGED, 0, pw::LPARAM(c.value_or(0)));
}

// Keyboard moves and dragging just move the highlight; a click, Enter or Space passes 2 and
// confirms. The message goes out while the pop-up still exists, and Close comes last.
void KPopupColorWell::HandleSelection(int column, int row, int how) {
    ChangeSelection(column, row);
    if (how == 2) {
        NotifyChange();
        Close();
    }
}

pw::LRESULT KPopupColorWell::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    pw::Desktop& d = GetDesktop();
    switch (msg) {
    case pw::WM_ACTIVATE:
        // Takes the capture back on activation, since without it outside clicks would not arrive.
        if (wp != pw::WA_INACTIVE) SetCapture();
        return 0;
    case pw::WM_KEYDOWN:
        if (wp == pw::VK_RETURN || wp == pw::VK_SPACE) {
            HandleSelection(selCol_, selRow_, 2);
            return 0;
        }
        if (wp == pw::VK_ESCAPE) {
            // Escape closes the pop-up without sending a colour.
            Close();
            return 0;
        }
        if (wp == pw::VK_TAB) {
            if (other_.GetSafeHwnd()) other_.SetFocus();
            return 0;
        }
        Move(uint32_t(wp));
        return 0;
    case pw::WM_CHAR: return 0;
    case pw::WM_LBUTTONDOWN: {
        const pw::Point p = pw::PointFromLParam(lp);
        if (!GetClientRect().Contains(p)) {
            // A click outside closes the pop-up and goes on to the window
            // under the pointer (at the pointer's place in that window).
            pw::Point screen = p;
            // Converted before Close, while the window whose coordinates these are still exists.
            ClientToScreen(&screen);
            Close();
            // Looked up after Close, so the pop-up is out of the way and the owner is enabled
            // again.
            const pw::HWND under = d.WindowFromPoint(screen);
            if (under)
                d.SendMessage(under, pw::WM_LBUTTONDOWN, wp, pw::LParamFromPoint(screen - d.ClientOrigin(under)));
            return 0;
        }
        // A click on a button inside goes to the button.
        for (pw::Button* b : {&other_, &none_}) {
            // The capture sends clicks on the buttons here too, so their rectangles are tested by
            // hand.
            if (!b->GetSafeHwnd()) continue;
            Rect r = b->GetWindowRect();
            ScreenToClient(&r);
            if (r.Contains(p)) {
                if (b == &other_) {
                    // Posted, not sent, so the receiver handles it after the pop-up has closed.
                    if (notify_) d.PostMessage(notify_, WM_CUSTOMCOLOR, 0, 0);
                } else {
                    ChangeSelection(noneCol_, noneRow_);
                    if (notify_) d.PostMessage(notify_, WM_NONECOLOR, 0, 0);
                }
                Close();
                return 0;
            }
        }
        int c, r;
        if (HitTest(p, &c, &r)) HandleSelection(c, r, 2);
        return 0;
    }
    default: return KColorWell::WindowProc(msg, wp, lp);
    }
}

}  // namespace ukit
