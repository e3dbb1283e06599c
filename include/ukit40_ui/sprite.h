// Sprites: a bitmap with a transparent colour that draws itself over any
// background; and two buttons whose face is the sprite named by the button's
// text: a raised push button and a flat button that shows a frame only while
// the mouse is over it.
#pragma once

#include "platform_window/controls.h"
#include "platform_window/resources.h"

namespace ukit {

namespace pw = plat::win;

class CSprite {
public:
    virtual ~CSprite() = default;
    // 0 (after the message box "Bitmap %s cannot be loaded") when the bitmap
    // is not found through the resource chain.
    int Create(const char* name, plat::draw::COLORREF transparent);
    int Create(uint32_t id, plat::draw::COLORREF transparent);
    int Create(uint32_t id, pw::HINSTANCE module, plat::draw::COLORREF transparent);
    int Draw(plat::draw::DC& dc, int x, int y) const;
    plat::draw::Bitmap CreateTransparent(plat::draw::COLORREF background) const;
    pw::Size GetSize() const { return size_; }

private:
    int Make(const plat::draw::Bitmap& image, const std::string& name, plat::draw::COLORREF transparent);
    int CreateMask(plat::draw::COLORREF transparent);
    plat::draw::Bitmap image_, mask_;
    pw::Size size_;
};

class CBitmapPushButton : public pw::Button {
public:
    CBitmapPushButton();
    int LoadBitmapA(uint8_t red, uint8_t green, uint8_t blue);
    void DrawItem(pw::DRAWITEMSTRUCT* dis) override;
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;
    static void InitColors();

private:
    CSprite sprite_;
    pw::Point offset_;
};

class CFlatButton : public pw::Button {
public:
    CFlatButton();
    bool LoadBitmapA(uint8_t red, uint8_t green, uint8_t blue);
    void DrawItem(pw::DRAWITEMSTRUCT* dis) override;
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;
    static void InitColors();
    bool Pressed() const { return pressed_; }

private:
    CSprite sprite_;
    pw::Point offset_;
    pw::Rect client_;
    bool pressed_ = false;
};

}  // namespace ukit
