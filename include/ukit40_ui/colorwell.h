// Colour wells: a grid of colour cells with an optional "Other..." button
// (the colour dialog; one custom colour in an extra cell) and an optional
// "None" button; and the same grid as a pop-up that drops below a well
// button, follows the mouse and closes when a colour is chosen, on Escape
// or on a click outside.
#pragma once

#include "platform_window/controls.h"
#include "platform_window/resources.h"

#include <memory>
#include <optional>
#include <vector>

namespace ukit {

using plat::draw::COLORREF;
namespace pw = plat::win;

inline constexpr uint32_t WM_COLORCHANGED = 0x465;  // wParam the well's id, lParam the colour
inline constexpr uint32_t WM_CUSTOMCOLOR = 0x466;
inline constexpr uint32_t WM_NONECOLOR = 0x467;
inline constexpr uint32_t ID_COLOR_OTHER = 59953;
inline constexpr uint32_t ID_COLOR_NONE = 59954;
inline constexpr uint32_t CWS_SUNKEN = 0x0001;

class KColorWell : public pw::Wnd {
public:
    KColorWell();
    ~KColorWell() override;

    // At (x, y) of the parent's client area (dialog units when asked).
    virtual bool Create(uint32_t style, int x, int y, pw::HWND parent, uint32_t id, bool inDialogUnits, bool other,
                        bool none, bool startWithNone);
    void SetColor(COLORREF color);
    // The selected cell's colour; nothing while the none cell is selected.
    std::optional<COLORREF> GetColor() const;
    void SetNoneColor();
    void SetMouseTracking(bool on) { tracking_ = on; }
    bool GetMouseTracking() const { return tracking_; }
    void SetPaletteRealization(bool on) { realize_ = on; }
    bool GetPaletteRealization() const { return realize_; }

    // The selection and layout, for tests and hosts.
    int SelectedColumn() const { return selCol_; }
    int SelectedRow() const { return selRow_; }
    bool CustomShown() const { return customShown_; }
    bool NoneShown() const { return noneShown_; }
    pw::Rect GetCellRect(int column, int row) const;
    pw::Size WellSize() const { return size_; }
    pw::HWND OtherButton() const { return other_.GetSafeHwnd(); }
    pw::HWND NoneButton() const { return none_.GetSafeHwnd(); }

    virtual void NotifyChange();
    virtual void HandleSelection(int column, int row, int how);
    virtual int GetColorDialogFlags() const { return 3; }
    virtual uint32_t GetClassStyle() const { return 0; }
    virtual void Reset();
    virtual bool HasFocusRectangle() const { return true; }

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

protected:
    void CalculateSize(pw::HWND parent, bool inDialogUnits, int* x, int* y);
    bool HitTest(pw::Point p, int* column, int* row) const;
    int GetPaletteIndex(int column, int row) const;
    void ChangeSelection(int column, int row);
    void Move(uint32_t vk);
    void Paint(plat::draw::DC& dc);
    bool MakeButtons(bool other, bool none);
    void OnOther();
    void OnNone();

    int rows_ = 5, cols_ = 4;
    int customCol_ = 3, customRow_ = 5, noneCol_ = 4, noneRow_ = 5;
    int selCol_ = 4, selRow_ = 5;
    std::vector<COLORREF> palette_;
    int cellW_ = 0, cellH_ = 0, buttonH_ = 0, marginX_ = 2, marginY_ = 2;
    bool wantOther_ = false, wantNone_ = false, customShown_ = false, noneShown_ = false, focused_ = false;
    bool tracking_ = false, realize_ = false, startWithNone_ = false;
    pw::Size size_;
    pw::Button other_, none_;
    uint32_t style_ = 0;
};

class KPopupColorWell : public KColorWell {
public:
    // Drops below (or above) the button's screen rectangle.
    bool Create(uint32_t style, const pw::Rect& buttonRect, pw::HWND owner, bool other, bool none, bool startWithNone);
    bool IsCreated() const { return created_; }
    void SetNotifyWindow(pw::HWND h) { notify_ = h; }
    void Close();

    void NotifyChange() override;
    void HandleSelection(int column, int row, int how) override;
    uint32_t GetClassStyle() const override { return pw::CS_SAVEBITS; }
    bool HasFocusRectangle() const override { return false; }
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;
    void PostNcDestroy() override { created_ = false; }

private:
    pw::HWND notify_ = 0;
    pw::HWND owner_ = 0;
    bool created_ = false;
};

}  // namespace ukit
