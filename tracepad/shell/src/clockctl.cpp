/*
 * Creates the clock control as a COM object and keeps two pointers to that one object: dispatch_,
 * which holds the reference and carries the property reads and writes, and control_, which handles
 * its window. Create has to run first; without an object, reads give zero values and writes do
 * nothing. Failed reads and writes are not reported, so a caller sees a default value instead of
 * an error.
 */
#include "tracepad/shell/clockctl.h"

#include "clocks/clocks.h"
#include "platform/classes.h"
#include "platform_window/olecontrol.h"
#include "platform_window/window.h"

namespace tpad {

namespace com = plat::com;
namespace pw = plat::win;

const plat::GUID CClocks::kClassId{0x9A16A00A, 0x4394, 0x11D1, {0xAF, 0x6D, 0x00, 0xC0, 0xDF, 0xC1, 0xA8, 0x97}};

namespace {

// The control by its class: through the process's class table, else
// (the control is linked in) through its own class object.
HRESULT CreateClockControl(com::IDispatch** out) {
    if (SUCCEEDED(com::CoCreateInstance(CClocks::kClassId, nullptr, com::IID_IDispatch, reinterpret_cast<void**>(out))))
        return S_OK;
    com::IClassFactory* factory = nullptr;
    HRESULT hr = clocks::DllGetClassObject(CClocks::kClassId, com::IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, com::IID_IDispatch, reinterpret_cast<void**>(out));
    factory->Release();
    return hr;
}

}  // namespace

CClocks::~CClocks() {
    // The window is destroyed while the reference is still held, because control_ comes from a
    // cast of dispatch_ and has no reference of its own.
    if (control_) control_->DestroyWindow();
    if (dispatch_) dispatch_->Release();
}

bool CClocks::Create(const std::string& windowName, uint32_t style, const pw::Rect& rect, pw::HWND parent,
                     uint32_t id) {
    if (dispatch_) return false;
    if (FAILED(CreateClockControl(&dispatch_))) return false;
    control_ = dynamic_cast<pw::OleControl*>(dispatch_);
    if (!control_) return false;
    control_->ResetState();
    pw::Desktop& d = pw::TheDesktop();
    // If the window class is unknown, a first window is created and destroyed again before
    // CreateEx asks for the class by name.
    if (!d.FindClass("OleControl")) {
        // The class the control framework gives its windows.
        pw::HWND h = control_->CreateControlWindow(parent, rect, style);
        if (!h) return false;
        control_->DestroyWindow();
    }
    return control_->CreateEx(0, "OleControl", windowName, style, rect, parent, id);
}

pw::HWND CClocks::GetSafeHwnd() const { return control_ ? control_->GetSafeHwnd() : 0; }

com::VARIANT CClocks::GetProperty(com::DISPID id, uint16_t vt) const {
    com::VARIANT result, converted;
    converted.vt = vt;
    if (!dispatch_) return converted;
    com::DISPPARAMS none;
    if (FAILED(dispatch_->Invoke(id, com::DISPATCH_PROPERTYGET, &none, &result))) return converted;
    // The reset discards whatever a failed conversion left; vt is then set again, so the getters
    // find the type they asked for.
    if (FAILED(com::VariantChangeType(&converted, &result, vt))) converted = com::VARIANT{};
    converted.vt = vt;
    com::VariantClear(&result);
    return converted;
}

void CClocks::SetProperty(com::DISPID id, const com::VARIANT& value) {
    if (!dispatch_) return;
    com::VARIANT arg = value;
    // Automation expects the new value of a property put as an argument named DISPID_PROPERTYPUT.
    com::DISPID named = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS params;
    params.rgvarg = &arg;
    params.cArgs = 1;
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
    dispatch_->Invoke(id, com::DISPATCH_PROPERTYPUT, &params, nullptr);
}

}  // namespace tpad
