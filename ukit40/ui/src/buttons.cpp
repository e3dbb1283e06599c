/*
 * Draws and runs three kinds of owner-drawn button: a plain base, one that picks a colour from a
 * pop-up, and one with a bitmap and text. DrawItem paints into an off-screen bitmap, where
 * DrawButton makes the frame, DrawSpecific the content and DrawDisabled the etched look, then
 * copies it to the window and adds the focus mark. WindowProc detects clicks and passes them to
 * OnBnClicked. The buttons share one set of system colours, filled on first use and read again on
 * WM_SYSCOLORCHANGE.
 */
#include "ukit40_ui/buttons.h"

#include <algorithm>
#include <cstdlib>

#include "panelkit/colors.h"
#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"
#include "platform_window/uiscript.h"

namespace ukit {

using plat::draw::Bitmap;
using plat::draw::Brush;
using plat::draw::DC;
using plat::draw::Pen;
using plat::draw::RGB;
using pw::Rect;

namespace {
// Filled once, on the first call. After that the values change through RefreshOwnerDrawColors.
ButtonColors& Colors() {
    static ButtonColors c = [] {
        ButtonColors b{};
        b.face = pw::GetSysColor(pw::COLOR_BTNFACE);
        b.shadow = pw::GetSysColor(pw::COLOR_BTNSHADOW);
        b.frame = pw::GetSysColor(pw::COLOR_WINDOWFRAME);
        b.highlight = pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT);
        b.darkEdge = pw::GetSysColor(pw::COLOR_BTNSHADOW);
        return b;
    }();
    return c;
}
}  // namespace

const ButtonColors& OwnerDrawColors() { return Colors(); }
// Writes into the shared object in place, so references handed out by OwnerDrawColors stay valid
// and show the new colours.
void RefreshOwnerDrawColors() {
    ButtonColors& b = Colors();
    b.face = pw::GetSysColor(pw::COLOR_BTNFACE);
    b.shadow = pw::GetSysColor(pw::COLOR_BTNSHADOW);
    b.frame = pw::GetSysColor(pw::COLOR_WINDOWFRAME);
    b.highlight = pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT);
    b.darkEdge = pw::GetSysColor(pw::COLOR_BTNSHADOW);
}

// ---- KOwnerDrawButton ----

int KOwnerDrawButton::AttachButton(uint32_t id, pw::HWND parent) {
    const pw::HWND h = pw::Desktop::Default().GetDlgItem(parent, id);
    return h && Attach(h) ? 1 : 0;
}

bool KOwnerDrawButton::Create(const std::string& text, uint32_t style, const Rect& rect, pw::HWND parent, uint32_t id) {
    // The owner-draw bit is added whatever style the caller gives, since painting depends on
    // DrawItem being called.
    return pw::Button::Create(text, style | pw::BS_OWNERDRAW, rect, parent, id);
}

// Paints background and edges and returns the area left for the content. Light and dark edges
// change places when the button is pushed, which makes it look sunk.
Rect KOwnerDrawButton::DrawButton(DC& dc, pw::DRAWITEMSTRUCT* dis) {
    const ButtonColors& c = Colors();
    Rect r = dis->rcItem;
    const bool pushed = dis->itemState & pw::ODS_SELECTED;
    dc.FillRect(r, Brush::Solid(c.face));
    if (newLook_) {
        if (pushed) {
            dc.Draw3dRect(r, c.frame, c.highlight);
            dc.Draw3dRect(r.Inflate(-1, -1), c.darkEdge, c.face);
        } else {
            dc.Draw3dRect(r, c.highlight, c.frame);
            dc.Draw3dRect(r.Inflate(-1, -1), c.face, c.darkEdge);
        }
    } else {
        dc.FrameRect(r, Brush::Solid(c.frame));
        // The old look spends one pixel on an outer frame, so its edges and its content lie one
        // pixel further in.
        r = r.Inflate(-1, -1);
        if (pushed) {
            dc.Draw3dRect(r, c.darkEdge, c.highlight);
            dc.Draw3dRect(r.Inflate(-1, -1), c.darkEdge, c.highlight);
        } else {
            dc.Draw3dRect(r, c.highlight, c.darkEdge);
            dc.Draw3dRect(r.Inflate(-1, -1), c.highlight, c.darkEdge);
        }
    }
    // A pushed face moves one pixel down and right; a raised one gives up its last column and row
    // instead. For an item of 75 by 23 in the old look the face is (3,3,71,19) raised and
    // (4,4,73,21) pushed.
    Rect face = r.Inflate(-2, -2);
    if (pushed)
        face = face.Offset(1, 1);
    else
        face.right -= 1, face.bottom -= 1;
    return face;
}

void KOwnerDrawButton::DrawFocus(DC& dc, pw::DRAWITEMSTRUCT* dis) {
    if (!(dis->itemState & pw::ODS_FOCUS)) return;
    const int in = newLook_ ? 1 : 2;
    // The focus rectangle follows the same one-pixel shift as the face, so it moves with the
    // content when pushed.
    Rect r = dis->rcItem.Inflate(-in, -in);
    if (dis->itemState & pw::ODS_SELECTED)
        r = r.Offset(1, 1);
    else
        r.right -= 1, r.bottom -= 1;
    dc.SetBkColor(Colors().face);
    DrawFocus(dc, r);
}

void KOwnerDrawButton::DrawDisabled(DC& dc, int width, int height) {
    // The etched look: what is not face or highlight becomes a highlight
    // shadow one pixel down and right, under a dark copy.
    const Bitmap* target = dc.PixelSource();
    // The copies below are width - 3 and width - 4 wide, so smaller buttons would give empty or
    // negative sizes. Without a readable pixel source the picture stays as drawn.
    if (!target || width < 4 || height < 4) return;
    // A copy is needed because the loop below changes the target while it reads. It starts at
    // (1,1), so pixel (x,y) here is (x + 1,y + 1) in the target.
    Bitmap part = Bitmap::Create(width - 3, height - 3);
    {
        plat::draw::RasterDC p(part);
        p.DrawBitmap(0, 0, width - 3, height - 3, *target, 1, 1, width - 3, height - 3, plat::draw::SRCCOPY);
    }
    // The mask: ink where a pixel lies more than half way from the face and
    // from the highlight (in its farthest channel).  The fringe of an
    // anti-aliased glyph is not ink: taken as such it merges the letters of
    // a label into one grey bar.
    const COLORREF keep[] = {Colors().face, Colors().highlight};
    auto far = [](COLORREF a, COLORREF b) {
        return std::max({std::abs(int(plat::draw::GetRValue(a)) - int(plat::draw::GetRValue(b))),
                         std::abs(int(plat::draw::GetGValue(a)) - int(plat::draw::GetGValue(b))),
                         std::abs(int(plat::draw::GetBValue(a)) - int(plat::draw::GetBValue(b)))}) > 96;
    };
    Bitmap mask = Bitmap::Create(width - 3, height - 3, true);
    for (int y = 0; y < height - 3; ++y)
        for (int x = 0; x < width - 3; ++x) {
            const COLORREF c = part.GetPixel(x, y);
            // With a face of grey 192 and a white highlight, grey 90 is 102 and 165 away and
            // counts as ink. Grey 128 is just 64 from the face and does not.
            const bool ink = far(c, keep[0]) && far(c, keep[1]);
            mask.SetPixel(x, y, ink ? RGB(0, 0, 0) : RGB(255, 255, 255));
            // The fringe goes with the ink it surrounded (the button's own
            // edges stay).
            const ButtonColors& b = Colors();
            if (!ink && c != b.face && c != b.highlight && c != b.shadow && c != b.frame && c != b.darkEdge)
                dc.SetPixel({x + 1, y + 1}, b.face);
        }
    // Black text and white background colours keep the mask's ink black and the rest white if the
    // blit maps a monochrome source through them.
    dc.SetBkColor(RGB(255, 255, 255));
    dc.SetTextColor(RGB(0, 0, 0));
    const Brush old = dc.SelectBrush(Brush::Solid(Colors().highlight));
    // This raster operation paints the brush where the mask is black and keeps the target where it
    // is white. The highlight goes first, one pixel further down and right, so that the dark copy
    // lies over it. Both end at the same right and bottom edge: 2 + width - 4 equals 1 + width -
    // 3.
    dc.DrawBitmap(2, 2, width - 4, height - 4, mask, 0, 0, width - 4, height - 4, plat::draw::ROP_PSDPxax);
    dc.SelectBrush(Brush::Solid(Colors().darkEdge));
    dc.DrawBitmap(1, 1, width - 3, height - 3, mask, 0, 0, width - 3, height - 3, plat::draw::ROP_PSDPxax);
    dc.SelectBrush(old);
}

void KOwnerDrawButton::DrawItem(pw::DRAWITEMSTRUCT* dis) {
    if (!dis || !dis->hDC) return;
    DC& dc = *dis->hDC;
    // A change of focus alone skips the repaint and goes straight to DrawFocus.
    if (dis->itemAction & (pw::ODA_DRAWENTIRE | pw::ODA_SELECT)) {
        const Rect r = dis->rcItem;
        // An empty item rectangle still gets a bitmap of at least one by one.
        Bitmap off = Bitmap::Create(std::max(1, r.Width()), std::max(1, r.Height()));
        plat::draw::RasterDC mem(off);
        mem.SelectFont(dc.CurrentFont());
        // The drawing steps get a copy of the structure with its origin at (0,0) and the
        // off-screen DC. The caller's structure keeps its window position, which the final copy
        // and DrawFocus need.
        pw::DRAWITEMSTRUCT local = *dis;
        local.hDC = &mem;
        local.rcItem = Rect(0, 0, r.Width(), r.Height());
        PreDrawButton(dc, mem);
        const Rect face = DrawButton(mem, &local);
        DrawSpecific(mem, &local, face);
        // Comes after the content, because the etching works on the pixels already drawn, label
        // included.
        if (dis->itemState & pw::ODS_DISABLED) DrawDisabled(mem, r.Width(), r.Height());
        dc.DrawBitmap(r.left, r.top, r.Width(), r.Height(), off, 0, 0, r.Width(), r.Height(), plat::draw::SRCCOPY);
        PostDrawButton(dc, mem);
    }
    // Drawn on the window itself after the copy, which would otherwise cover it.
    DrawFocus(dc, dis);
}

pw::LRESULT KOwnerDrawButton::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    pw::Desktop& d = GetDesktop();
    switch (msg) {
    case pw::WM_SYSCOLORCHANGE:
        Button::WindowProc(msg, wp, lp);
        RefreshOwnerDrawColors();
        Invalidate(true);
        return 0;
    case pw::WM_KEYUP: {
        // Read before the base class handles the key, since releasing the space bar ends the
        // pushed state.
        const bool wasPushed = GetState() & pw::BST_PUSHED;
        const pw::LRESULT r = Button::WindowProc(msg, wp, lp);
        if (wp == pw::VK_SPACE && wasPushed) OnBnClicked();
        return r;
    }
    case pw::WM_LBUTTONUP:
        // A click needs the release inside the button, the pushed state and the mouse capture, so
        // a press begun elsewhere or dragged off does not count. This is tested before the base
        // call, which ends both pushed state and capture.
        if (GetClientRect().Contains(pw::PointFromLParam(lp)) && (GetState() & pw::BST_PUSHED) &&
            d.GetCapture() == hwnd_)
            OnBnClicked();
        return Button::WindowProc(msg, wp, lp);
    default: return Button::WindowProc(msg, wp, lp);
    }
}

// ---- KWellButton ----

KWellButton::KWellButton() : popup_(std::make_unique<KPopupColorWell>()) {}
// The window is destroyed here, while popup_ and this class's overrides still exist for messages
// sent during destruction.
KWellButton::~KWellButton() { DestroyWindow(); }

void KWellButton::SetColor(COLORREF color) {
    // Keeps the 24 colour bits and drops the top byte: 0x02FF8040 becomes 0xFF8040.
    color_ = color & 0xFFFFFF;
    if (hwnd_) Invalidate(true);
}

void KWellButton::CreatePopup() {
    if (!popup_) popup_ = std::make_unique<KPopupColorWell>();
    // The pop-up disables the window the button sits in while it is open.
    const pw::HWND owner = GetParent() ? GetParent() : hwnd_;
    popup_->Create(0, GetWindowRect(), owner, other_, none_, noneChosen_);
    // The pop-up reports to this button, and WindowProc takes up its colour messages from there.
    popup_->SetNotifyWindow(hwnd_);
    popup_->SetPaletteRealization(realize_);
    // With "None" chosen no colour is passed, so the pop-up opens with the state given to Create.
    if (!noneChosen_) popup_->SetColor(color_);
}

void KWellButton::OnBnClicked() {
    // A click while the pop-up is open is ignored, so it is not created a second time.
    if (popup_ && popup_->IsCreated()) return;
    CreatePopup();
}

void KWellButton::DrawSpecific(DC& dc, pw::DRAWITEMSTRUCT* dis, const Rect& face) {
    const ButtonColors& c = Colors();
    // The parts are measured from the right edge of the face: the arrow, a two-pixel groove of
    // shadow and highlight, then the swatch. For a face of (3,3,71,19) cy is 11, the arrow runs
    // from (64,10) to (68,10) with its tip at (66,12), and the swatch is (6,5,58,17).
    const int cy = (face.top + face.bottom) / 2;
    const plat::draw::Point tri[3] = {{face.right - 7, cy - 1}, {face.right - 3, cy - 1}, {face.right - 5, cy + 1}};
    dc.SelectPen(Pen{plat::draw::PS_SOLID, 0, RGB(0, 0, 0)});
    dc.SelectBrush(Brush::Solid(RGB(0, 0, 0)));
    dc.Polygon(tri, 3);
    dc.FillRect(Rect(face.right - 10, face.top + 2, face.right - 9, face.bottom - 2), Brush::Solid(c.shadow));
    dc.FillRect(Rect(face.right - 9, face.top + 2, face.right - 8, face.bottom - 2), Brush::Solid(c.highlight));
    if (noneChosen_) {
        dc.SelectFont(GetDesktop().GetFont(GetParent()));
        dc.SetBkColor(c.face);
        dc.SetBkMode(plat::draw::OPAQUE);
        dc.SetTextAlign(plat::draw::TA_CENTER);
        dc.TextOut(dis->rcItem.Width() / 2 - 3, 4, "None");
        // Alignment belongs to the DC, so it is put back for whatever is drawn next.
        dc.SetTextAlign(plat::draw::TA_LEFT);
        return;
    }
    // A disabled button shows no swatch. DrawDisabled runs afterwards and would turn a strong
    // colour into a solid block of ink.
    if (dis->itemState & pw::ODS_DISABLED) return;
    const Rect swatch(face.left + 3, face.top + 2, face.right - 13, face.bottom - 2);
    dc.FrameRect(swatch, Brush::Solid(RGB(0, 0, 0)));
    dc.FillRect(swatch.Inflate(-1, -1), Brush::Solid(color_));
}

pw::LRESULT KWellButton::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    pw::Desktop& d = GetDesktop();
    switch (msg) {
    case WM_COLORCHANGED: {
        SetColor(COLORREF(lp));
        UpdateWindow();
        const pw::HWND parent = GetParent();
        // The parent gets the same message with the button's id in place of the first parameter,
        // so it can tell several wells apart.
        if (parent) d.SendMessage(parent, WM_COLORCHANGED, GetDlgCtrlID(), lp);
        noneChosen_ = false;
        Invalidate(true);
        return 0;
    }
    case WM_CUSTOMCOLOR: {
        const auto chosen = pw::ChooseColor(hwnd_, color_, uint32_t(GetColorDialogFlags()));
        // A colour from the dialog takes the same path as one from the pop-up, so the parent hears
        // of it too. Cancelling changes nothing.
        if (chosen) return WindowProc(WM_COLORCHANGED, 0, pw::LPARAM(*chosen));
        return 0;
    }
    case WM_NONECOLOR:
        // color_ keeps its last value, and the parent is not told from here.
        noneChosen_ = true;
        Invalidate(true);
        return 0;
    default: return KOwnerDrawButton::WindowProc(msg, wp, lp);
    }
}

// ---- KBitmapButton ----

bool KBitmapButton::LoadBitmap(const pw::ResourceName& name) {
    pw::HINSTANCE module = pw::FindResourceHandle(pw::RT_BITMAP, name);
    // The members change just when both steps succeed, so a failed load keeps the former picture.
    // The name is stored for loading again when the system colours change.
    if (!module) return false;
    // Black, dark grey, light grey and white in the button colours.
    const Bitmap b = pw::LoadSysColorBitmap(module, name);
    if (b.IsNull()) return false;
    bitmap_ = b;
    name_ = name;
    return true;
}

int KBitmapButton::AttachButton(uint32_t id, int alignment, const pw::ResourceName& bitmap, pw::HWND parent) {
    // The bitmap comes first, so a missing resource fails before the window is touched.
    if (!LoadBitmap(bitmap)) return 0;
    alignment_ = alignment;
    if (!KOwnerDrawButton::AttachButton(id, parent)) return 0;
    // The old button type is cleared before owner draw is set, because the type is a number within
    // these bits and not a free flag.
    ModifyStyle(pw::BS_TYPEMASK, pw::BS_OWNERDRAW);
    CalcLayout();
    return 1;
}

bool KBitmapButton::Create(const std::string& text, uint32_t style, int alignment, const pw::ResourceName& bitmap,
                           const Rect& rect, pw::HWND parent, uint32_t id) {
    if (!LoadBitmap(bitmap)) return false;
    // Set before the window exists, since a WM_SIZE during creation runs CalcLayout, which reads
    // the alignment and the bitmap size.
    alignment_ = alignment;
    if (!KOwnerDrawButton::Create(text, style, rect, parent, id)) return false;
    CalcLayout();
    return true;
}

void KBitmapButton::SetIndents(int cx, int cy) {
    indents_ = pw::Size(cx, cy);
    CalcLayout();
    Invalidate(true);
}

// Places bitmap and text in the client area less three pixels at the right and bottom. For a
// client area of 103 by 33, a 16 by 16 bitmap on the left and an indent of 4, the bitmap gets
// (4,7,20,23) and the text (21,0,100,30). Must run again whenever size, bitmap, alignment or
// indents change.
void KBitmapButton::CalcLayout() {
    if (!hwnd_) return;
    const Rect c = GetClientRect();
    const Rect area(c.left, c.top, c.right - 3, c.bottom - 3);
    const int bw = bitmap_.Width(), bh = bitmap_.Height();
    const int cx = (area.left + area.right - bw) / 2, cy = (area.top + area.bottom - bh) / 2;
    switch (alignment_) {
    case kLeft:
        bitmapRect_ = Rect(area.left + indents_.cx, cy, area.left + indents_.cx + bw, cy + bh);
        textRect_ = Rect(bitmapRect_.right + 1, area.top, area.right, area.bottom);
        break;
    case kRight:
        bitmapRect_ = Rect(area.right - indents_.cx - bw, cy, area.right - indents_.cx, cy + bh);
        textRect_ = Rect(area.left, area.top, bitmapRect_.left - 1, area.bottom);
        break;
    case kAbove:
        bitmapRect_ = Rect(cx, area.top + indents_.cy, cx + bw, area.top + indents_.cy + bh);
        textRect_ = Rect(area.left, bitmapRect_.bottom, area.right, area.bottom);
        break;
    case kBelow:
        bitmapRect_ = Rect(cx, area.bottom - indents_.cy - bh, cx + bw, area.bottom - indents_.cy);
        textRect_ = Rect(area.left, area.top, area.right, bitmapRect_.top);
        break;
    default:
        bitmapRect_ = Rect(cx, cy, cx + bw, cy + bh);
        textRect_ = Rect();
        break;
    }
    // Clipping shrinks the rectangle of an oversized bitmap. DrawSpecific copies from the bitmap's
    // own (0,0), so its upper left part is what shows.
    bitmapRect_ = bitmapRect_.Intersect(area);
    textRect_ = textRect_.Intersect(area);
}

void KBitmapButton::DrawSpecific(DC& dc, pw::DRAWITEMSTRUCT* dis, const Rect& face) {
    // Moves bitmap and text with the pushed face. The face rectangle itself is not used, because
    // CalcLayout has already fixed the places.
    const int shift = (dis->itemState & pw::ODS_SELECTED) ? 1 : 0;
    (void)face;
    const Rect b = bitmapRect_.Offset(shift, shift);
    if (!b.IsEmpty())
        dc.DrawBitmap(b.left, b.top, b.Width(), b.Height(), bitmap_, 0, 0, b.Width(), b.Height(), plat::draw::SRCCOPY);
    if (alignment_ != kAlone) {
        dc.SelectFont(GetFont());
        dc.SetTextColor(RGB(0, 0, 0));
        dc.SetBkColor(Colors().face);
        dc.SetBkMode(plat::draw::OPAQUE);
        Rect t = textRect_.Offset(shift, shift);
        dc.DrawText(GetWindowText(), &t, plat::draw::DT_CENTER | plat::draw::DT_VCENTER | plat::draw::DT_SINGLELINE);
    }
}

// Ignores the rectangle passed in and frames the bitmap when it stands alone, or else the text as
// it is centred in textRect_.
void KBitmapButton::DrawFocus(DC& dc, const Rect&) {
    if (alignment_ == kAlone) {
        dc.DrawFocusRect(bitmapRect_.Inflate(3, 3));
        return;
    }
    dc.SelectFont(GetFont());
    const plat::draw::Size ext = dc.GetTextExtent(GetWindowText());
    const int x = (textRect_.left + textRect_.right - ext.cx) / 2, y = (textRect_.top + textRect_.bottom - ext.cy) / 2;
    dc.DrawFocusRect(Rect(x - 1, y, x + ext.cx + 1, y + ext.cy));
}

void KBitmapButton::SizeToContent() {
    if (!hwnd_) return;
    plat::draw::Size text;
    if (alignment_ != kAlone) {
        auto dc = GetDesktop().GetDC(hwnd_);
        // Measured with the font DrawSpecific uses, or the size would not fit the label.
        dc->SelectFont(GetFont());
        text = dc->GetTextExtent(GetWindowText());
    }
    const int bw = bitmap_.Width(), bh = bitmap_.Height();
    int w, h;
    // Relies on the order of the alignment values: those from kAbove on stack bitmap and text,
    // lower ones put them side by side.
    if (alignment_ >= kAbove) {
        w = std::max(bw, text.cx);
        h = bh + text.cy + 5;
    } else {
        w = bw + text.cx + 5;
        h = std::max(bh, text.cy);
    }
    // Adds the indents on both sides and the three pixels CalcLayout leaves free. A 16 by 16
    // bitmap beside a text of 40 by 13 with indents of 4 gives 61 + 8 + 3 = 72 by 16 + 8 + 3 = 27.
    // The zero position is ignored because of SWP_NOMOVE.
    SetWindowPos(0, 0, 0, w + 2 * indents_.cx + 3, h + 2 * indents_.cy + 3, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
}

pw::LRESULT KBitmapButton::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    // The bitmap took on the button colours when it was loaded, so it is loaded again. This comes
    // before the base handler, which asks for the repaint.
    case pw::WM_SYSCOLORCHANGE: LoadBitmap(name_); return KOwnerDrawButton::WindowProc(msg, wp, lp);
    case pw::WM_SIZE:
        KOwnerDrawButton::WindowProc(msg, wp, lp);
        // The new client size must be in place before the layout is worked out from it.
        CalcLayout();
        return 0;
    default: return KOwnerDrawButton::WindowProc(msg, wp, lp);
    }
}

}  // namespace ukit
