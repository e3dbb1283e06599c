// The clock control of the fill dialog's clock page, reached as the dialog
// reaches it: a thin wrapper that creates the control (class "Clocks" of
// the clocks deliverable) as a child window by its class identifier and
// reads and writes its properties through its dispatch interface, by
// dispatch identifier.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com.h"
#include "platform/dispatch.h"
#include "platform_window/types.h"

namespace plat::win {
class OleControl;
}

namespace tpad {

class CClocks {
public:
    // The class identifier the wrapper creates, {9A16A00A-4394-11D1-AF6D-00C0DFC1A897}.
    static const plat::GUID kClassId;

    CClocks() = default;
    ~CClocks();
    CClocks(const CClocks&) = delete;
    CClocks& operator=(const CClocks&) = delete;

    // Creates the control's window in `parent` with the window name, style,
    // rectangle and control id; false when the control cannot be created.
    bool Create(const std::string& windowName, uint32_t style, const plat::win::Rect& rect, plat::win::HWND parent,
                uint32_t id);
    plat::win::HWND GetSafeHwnd() const;

    // The properties, by dispatch identifier: Offset 1, Period 2 and
    // Frequency 3 (doubles), FillingWith1 4 (a short), HighStartValue 5.
    double GetOffset() const { return GetProperty(1, plat::com::VT_R8).dblVal; }
    void SetOffset(double v) { SetProperty(1, plat::com::VariantFromR8(v)); }
    double GetPeriod() const { return GetProperty(2, plat::com::VT_R8).dblVal; }
    void SetPeriod(double v) { SetProperty(2, plat::com::VariantFromR8(v)); }
    double GetFrequency() const { return GetProperty(3, plat::com::VT_R8).dblVal; }
    void SetFrequency(double v) { SetProperty(3, plat::com::VariantFromR8(v)); }
    int16_t GetFillingWith1() const { return GetProperty(4, plat::com::VT_I2).iVal; }
    void SetFillingWith1(int16_t v) { SetProperty(4, plat::com::VariantFromI2(v)); }
    bool GetHighStartValue() const { return GetProperty(5, plat::com::VT_BOOL).boolVal != 0; }
    void SetHighStartValue(bool v) { SetProperty(5, plat::com::VariantFromBool(v)); }

private:
    // The property in the given type (a zero value of it when it cannot be read).
    plat::com::VARIANT GetProperty(plat::com::DISPID id, uint16_t vt) const;
    void SetProperty(plat::com::DISPID id, const plat::com::VARIANT& value);

    plat::com::IDispatch* dispatch_ = nullptr;
    plat::win::OleControl* control_ = nullptr;
};

}  // namespace tpad
