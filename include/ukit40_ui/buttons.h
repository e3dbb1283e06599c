// Owner-drawn push buttons: the frame with pressed, focused and disabled
// looks drawn off-screen, the face left to subclasses; a colour-picker
// button with a drop-down colour well; and a button with a bitmap beside,
// above, below or without its text.
#pragma once

#include "ukit40_ui/colorwell.h"

#include <memory>
#include <string>

namespace ukit {

// Splits the drawing of a push button into virtual steps: DrawButton gives back the face
// rectangle, while the pure DrawSpecific and the rectangle form of DrawFocus must come from a
// subclass, so this class can't be instantiated itself. KWellButton fills the steps for a colour
// and owns the pop-up that offers the choice; KBitmapButton fills them for a bitmap and a text
// with stored rectangles. The frame colours are reached through one pair of free functions.
class KOwnerDrawButton : public pw::Button {
public:
    int AttachButton(uint32_t id, pw::HWND parent);
    virtual bool Create(const std::string& text, uint32_t style, const pw::Rect& rect, pw::HWND parent, uint32_t id);
    virtual void OnBnClicked() {}
    virtual void PreDrawButton(plat::draw::DC& dc, plat::draw::DC& mem) {}
    virtual void PostDrawButton(plat::draw::DC& dc, plat::draw::DC& mem) {}
    virtual void DrawDisabled(plat::draw::DC& dc, int width, int height);
    virtual void DrawFocus(plat::draw::DC& dc, const pw::Rect& rect) = 0;
    virtual void DrawFocus(plat::draw::DC& dc, pw::DRAWITEMSTRUCT* dis);
    // Returns the face rectangle.
    virtual pw::Rect DrawButton(plat::draw::DC& dc, pw::DRAWITEMSTRUCT* dis);
    virtual void DrawSpecific(plat::draw::DC& dc, pw::DRAWITEMSTRUCT* dis, const pw::Rect& face) = 0;

    void DrawItem(pw::DRAWITEMSTRUCT* dis) override;
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

protected:
    bool newLook_ = true;
};

class KWellButton : public KOwnerDrawButton {
public:
    KWellButton();
    ~KWellButton() override;
    void SetColor(COLORREF color);
    COLORREF GetColor() const { return color_; }
    // Like the two setters below, this only stores the flag: it neither redraws the button nor
    // informs a pop-up that is already held.
    void SetPaletteRealization(bool on) { realize_ = on; }
    bool GetPaletteRealization() const { return realize_; }
    void SetOtherButton(bool on) { other_ = on; }
    bool GetOtherButton() const { return other_; }
    void SetNoneButton(bool on) { none_ = on; }
    bool GetNoneButton() const { return none_; }
    bool NoneChosen() const { return noneChosen_; }
    // Takes ownership and destroys the pop-up held before, so a pointer obtained earlier from
    // Popup() is then dangling. Passing null leaves the button without a pop-up.
    void SetPopup(std::unique_ptr<KPopupColorWell> popup) { popup_ = std::move(popup); }
    KPopupColorWell* Popup() const { return popup_.get(); }

    virtual void CreatePopup();
    virtual int GetColorDialogFlags() const { return 3; }
    void OnBnClicked() override;
    // Both overloads are overridden as empty, so no focus mark is drawn whichever one the base
    // calls.
    void DrawFocus(plat::draw::DC&, const pw::Rect&) override {}
    void DrawFocus(plat::draw::DC&, pw::DRAWITEMSTRUCT*) override {}
    void DrawSpecific(plat::draw::DC& dc, pw::DRAWITEMSTRUCT* dis, const pw::Rect& face) override;
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

private:
    std::unique_ptr<KPopupColorWell> popup_;
    COLORREF color_ = 0;
    bool realize_ = false, other_ = true, none_ = false, noneChosen_ = false;
};

class KBitmapButton : public KOwnerDrawButton {
public:
    enum Alignment { kLeft = 0, kRight = 1, kAbove = 2, kBelow = 3, kAlone = 4 };
    // 0 when the bitmap cannot be loaded (through the resource chain).
    int AttachButton(uint32_t id, int alignment, const pw::ResourceName& bitmap, pw::HWND parent);
    // Hides the base Create rather than overriding it, as the parameters differ: a call through a
    // KOwnerDrawButton pointer reaches the base version and passes no bitmap or alignment.
    bool Create(const std::string& text, uint32_t style, int alignment, const pw::ResourceName& bitmap,
                const pw::Rect& rect, pw::HWND parent, uint32_t id);
    pw::Size GetIndents() const { return indents_; }
    void SetIndents(int cx, int cy);
    void SizeToContent();
    virtual void CalcLayout();
    pw::Rect BitmapRect() const { return bitmapRect_; }
    pw::Rect TextRect() const { return textRect_; }

    // Overrides just the rectangle overload; the DRAWITEMSTRUCT one is still inherited, but its
    // name is hidden for calls made on a KBitmapButton.
    void DrawFocus(plat::draw::DC& dc, const pw::Rect& rect) override;
    void DrawSpecific(plat::draw::DC& dc, pw::DRAWITEMSTRUCT* dis, const pw::Rect& face) override;
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

private:
    bool LoadBitmap(const pw::ResourceName& name);
    pw::ResourceName name_{0u};
    plat::draw::Bitmap bitmap_;
    pw::Size indents_{5, 5};
    pw::Rect bitmapRect_, textRect_;
    int alignment_ = kLeft;
};

// The family's colours, refreshed on WM_SYSCOLORCHANGE.
struct ButtonColors {
    // No default values: a plain local ButtonColors holds indeterminate colours until each is
    // assigned.
    COLORREF face, shadow, frame, highlight, darkEdge;
};
// Copy the struct, rather than keep the reference, where colours must stay the same across
// RefreshOwnerDrawColors.
const ButtonColors& OwnerDrawColors();
void RefreshOwnerDrawColors();

}  // namespace ukit
