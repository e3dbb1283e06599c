/*
 * Draws bitmaps with one colour left out, and two owner-drawn buttons that show such a bitmap.
 * CSprite copies the image, derives a one-bit mask from the transparent colour and blacks out that
 * colour in its copy; Draw then combines both with the target by AND and OR. Each button loads its
 * sprite from the resource named by its window text, and paints frame, face and sprite in that
 * order. The system colours, pens and face brush sit in one shared table, filled by the
 * constructors and again on WM_SYSCOLORCHANGE.
 */
#include "ukit40_ui/sprite.h"

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"
#include "platform_window/uiscript.h"

#include <fmt/printf.h>

namespace ukit {

using plat::draw::Bitmap;
using plat::draw::Brush;
using plat::draw::COLORREF;
using plat::draw::DC;
using plat::draw::Pen;
using plat::draw::RGB;
using pw::Rect;

// ---- CSprite ----

int CSprite::Make(const Bitmap& image, const std::string& name, COLORREF transparent) {
    if (image.IsNull()) {
        pw::MessageBox(0, fmt::sprintf("Bitmap %s cannot be loaded", name), "", pw::MB_OK);
        return 0;
    }
    image_ = image.Clone();
    size_ = image_.GetSize();
    if (!CreateMask(transparent)) return 0;
    // The image's transparent pixels become black, so that ORing it over the
    // masked background shows the background there.
    plat::draw::RasterDC dc(image_);
    // Blitting a one-bit bitmap turns 1 bits into the background colour and 0 bits into the text
    // colour. Transparent pixels are thus ANDed with black and become 0, sprite pixels are ANDed
    // with white and keep their value.
    dc.SetBkColor(RGB(0, 0, 0));
    dc.SetTextColor(RGB(255, 255, 255));
    dc.DrawBitmap(0, 0, size_.cx, size_.cy, mask_, 0, 0, size_.cx, size_.cy, plat::draw::SRCAND);
    return 1;
}

int CSprite::CreateMask(COLORREF transparent) {
    if (image_.IsNull() || size_.cx <= 0 || size_.cy <= 0) return 0;
    mask_ = Bitmap::Create(size_.cx, size_.cy, true);
    plat::draw::RasterDC src(image_);
    // A copy from colour to one bit sets a bit where the source pixel equals the source's
    // background colour, so the mask holds 1 for transparent and 0 for sprite pixels.
    src.SetBkColor(transparent);
    plat::draw::RasterDC dst(mask_);
    dst.BitBlt(0, 0, size_.cx, size_.cy, src, 0, 0, plat::draw::SRCCOPY);
    return 1;
}

int CSprite::Create(const char* name, COLORREF transparent) {
    const std::string n = name ? name : "";
    return Make(pw::LoadBitmap(nullptr, pw::ResourceName(n)), n, transparent);
}

int CSprite::Create(uint32_t id, COLORREF transparent) {
    return Make(pw::LoadBitmap(nullptr, id), std::to_string(id), transparent);
}

int CSprite::Create(uint32_t id, pw::HINSTANCE module, COLORREF transparent) {
    return Make(pw::LoadBitmap(module, id), std::to_string(id), transparent);
}

int CSprite::Draw(DC& dc, int x, int y) const {
    if (image_.IsNull() || mask_.IsNull() || size_.cx <= 0 || size_.cy <= 0) return 0;
    // Off-screen: the target's area, the mask ANDed (black where the sprite
    // is), the image ORed, copied back at once.
    Bitmap work = Bitmap::Create(size_.cx, size_.cy);
    plat::draw::RasterDC w(work);
    if (!w.BitBlt(0, 0, size_.cx, size_.cy, dc, x, y, plat::draw::SRCCOPY)) {
        // A target without pixels (a vector page): draw through the mask.
        dc.DrawBitmap(x, y, size_.cx, size_.cy, mask_, 0, 0, size_.cx, size_.cy, plat::draw::SRCAND);
        dc.DrawBitmap(x, y, size_.cx, size_.cy, image_, 0, 0, size_.cx, size_.cy, plat::draw::SRCPAINT);
        return 1;
    }
    // The reverse of the colours in Make: 1 bits become white and keep the background, 0 bits
    // become black and clear it for the OR.
    w.SetTextColor(RGB(0, 0, 0));
    w.SetBkColor(RGB(255, 255, 255));
    w.DrawBitmap(0, 0, size_.cx, size_.cy, mask_, 0, 0, size_.cx, size_.cy, plat::draw::SRCAND);
    w.DrawBitmap(0, 0, size_.cx, size_.cy, image_, 0, 0, size_.cx, size_.cy, plat::draw::SRCPAINT);
    dc.DrawBitmap(x, y, size_.cx, size_.cy, work, 0, 0, size_.cx, size_.cy, plat::draw::SRCCOPY);
    return 1;
}

Bitmap CSprite::CreateTransparent(COLORREF background) const {
    if (image_.IsNull()) return {};
    Bitmap out = Bitmap::Create(size_.cx, size_.cy);
    out.Fill(background);
    plat::draw::RasterDC dc(out);
    // The result is not checked: without a mask the caller gets a bitmap of plain background.
    Draw(dc, 0, 0);
    return out;
}

// ---- Buttons ----

namespace {
struct SpriteColors {
    COLORREF hilight, face, shadow, frame;
    Pen penHilight, penFace, penShadow, penFrame;
    Brush brushFace;
};
// One table serves both button classes, so LoadColors called by one button changes the pens the
// others paint with.
SpriteColors& SC() {
    static SpriteColors c;
    return c;
}
void LoadColors() {
    SpriteColors& c = SC();
    c.hilight = pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT);
    c.face = pw::GetSysColor(pw::COLOR_BTNFACE);
    c.shadow = pw::GetSysColor(pw::COLOR_BTNSHADOW);
    c.frame = pw::GetSysColor(pw::COLOR_WINDOWFRAME);
    c.penHilight = Pen{plat::draw::PS_SOLID, 1, c.hilight};
    c.penFace = Pen{plat::draw::PS_SOLID, 1, c.face};
    c.penShadow = Pen{plat::draw::PS_SOLID, 1, c.shadow};
    c.penFrame = Pen{plat::draw::PS_SOLID, 1, c.frame};
    c.brushFace = Brush::Solid(c.face);
}
// Top and left with one pen, right and bottom with the other.
void Frame(DC& dc, const Rect& r, const Pen& tl, const Pen& br) {
    dc.SelectPen(tl);
    dc.MoveTo(r.left, r.bottom - 1);
    dc.LineTo(r.left, r.top);
    dc.LineTo(r.right - 1, r.top);
    dc.SelectPen(br);
    dc.LineTo(r.right - 1, r.bottom - 1);
    // LineTo leaves out its end point as in GDI, so aiming at left - 1 paints the pixel at left;
    // the bottom-left corner ends up in the second pen's colour.
    dc.LineTo(r.left - 1, r.bottom - 1);
}
// Centres each axis by itself in the shrunken client area. For a client 100 wide from 0, shrink 2
// and a sprite 32 wide, x is 2 + (96 - 32) / 2 = 34. A sprite 96 wide or more gets 0.
pw::Point CenterSprite(const Rect& client, int shrink, pw::Size s) {
    const Rect r = client.Inflate(-shrink, -shrink);
    return {s.cx < r.Width() ? r.left + (r.Width() - s.cx) / 2 : 0,
            s.cy < r.Height() ? r.top + (r.Height() - s.cy) / 2 : 0};
}
}  // namespace

void CBitmapPushButton::InitColors() { LoadColors(); }
void CFlatButton::InitColors() { LoadColors(); }

CBitmapPushButton::CBitmapPushButton() { InitColors(); }

int CBitmapPushButton::LoadBitmapA(uint8_t red, uint8_t green, uint8_t blue) {
    if (!hwnd_) return 0;
    if (!sprite_.Create(GetWindowText().c_str(), RGB(red, green, blue))) return 0;
    // The shrink of 2 matches the two frame rings in DrawItem.
    offset_ = CenterSprite(GetClientRect(), 2, sprite_.GetSize());
    return 1;
}

void CBitmapPushButton::DrawItem(pw::DRAWITEMSTRUCT* dis) {
    DC& dc = *dis->hDC;
    const SpriteColors& c = SC();
    const bool pushed = dis->itemState & pw::ODS_SELECTED;
    const Rect r = dis->rcItem;
    // Two nested rings lit from the top left; pushing swaps the pens of each, so the button looks
    // sunken.
    Frame(dc, r, pushed ? c.penFrame : c.penHilight, pushed ? c.penHilight : c.penFrame);
    Frame(dc, r.Inflate(-1, -1), pushed ? c.penShadow : c.penFace, pushed ? c.penFace : c.penShadow);
    dc.FillRect(r.Inflate(-2, -2), c.brushFace);
    sprite_.Draw(dc, offset_.x + (pushed ? 1 : 0), offset_.y + (pushed ? 1 : 0));
}

pw::LRESULT CBitmapPushButton::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_SYSCOLORCHANGE) {
        InitColors();
        Invalidate(true);
        return 0;
    }
    return Button::WindowProc(msg, wp, lp);
}

CFlatButton::CFlatButton() { InitColors(); }

bool CFlatButton::LoadBitmapA(uint8_t red, uint8_t green, uint8_t blue) {
    if (!hwnd_) return false;
    if (!sprite_.Create(GetWindowText().c_str(), RGB(red, green, blue))) return false;
    offset_ = CenterSprite(GetClientRect(), 1, sprite_.GetSize());
    return true;
}

void CFlatButton::DrawItem(pw::DRAWITEMSTRUCT* dis) {
    DC& dc = *dis->hDC;
    const SpriteColors& c = SC();
    const bool pushed = dis->itemState & pw::ODS_SELECTED;
    const Rect r = dis->rcItem;
    // Holding the mouse capture is the hover state, which WindowProc takes and gives up as the
    // mouse enters and leaves.
    const bool hot = GetDesktop().GetCapture() == hwnd_;
    if (hot) Frame(dc, r, pushed ? c.penShadow : c.penHilight, pushed ? c.penHilight : c.penShadow);
    // Without a frame the fill covers the whole rectangle, which also wipes the ring left from the
    // hover state.
    dc.FillRect(hot ? r.Inflate(-1, -1) : r, c.brushFace);
    sprite_.Draw(dc, offset_.x + (pushed ? 1 : 0), offset_.y + (pushed ? 1 : 0));
}

pw::LRESULT CFlatButton::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    pw::Desktop& d = GetDesktop();
    switch (msg) {
    case pw::WM_SYSCOLORCHANGE:
        Button::WindowProc(msg, wp, lp);
        InitColors();
        Invalidate(true);
        return 0;
    case pw::WM_SIZE: client_ = GetClientRect(); return Button::WindowProc(msg, wp, lp);
    case pw::WM_MOUSEMOVE:
        // Capture lets the button receive moves beyond its edge, which is how it notices the mouse
        // leaving. While pressed_ is set it does not release the capture, so the button up can
        // still arrive here.
        if (d.GetCapture() != hwnd_) {
            SetCapture();
            Invalidate(true);
        } else if (!client_.Contains(pw::PointFromLParam(lp)) && !pressed_) {
            d.ReleaseCapture();
        }
        return Button::WindowProc(msg, wp, lp);
    case pw::WM_LBUTTONDOWN: pressed_ = true; return Button::WindowProc(msg, wp, lp);
    case pw::WM_LBUTTONUP: {
        pressed_ = false;
        const pw::LRESULT r = Button::WindowProc(msg, wp, lp);
        return r;
    }
    // DrawItem derives the frame from the capture, so a change of capture needs a repaint.
    case pw::WM_CAPTURECHANGED: Invalidate(true); return Button::WindowProc(msg, wp, lp);
    default: return Button::WindowProc(msg, wp, lp);
    }
}

}  // namespace ukit
