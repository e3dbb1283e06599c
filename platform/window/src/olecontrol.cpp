/*
 * Provides the common base of window controls that are also COM objects, with an Enabled property
 * reachable through dispatch. Loading, saving and resetting all go through the derived class's
 * DoPropExchange, and the exchange object's direction decides whether values are read or written.
 * A reset is a load without a bag, which makes the string properties take their defaults. State
 * may change before a window exists, so window creation applies the disabled state afterwards.
 */
#include "platform_window/olecontrol.h"

#include "platform_window/syscolors.h"

namespace plat::win {

void PropExchange::String(const std::string& name, std::string& value, const std::string& def) {
    if (loading_) {
        auto it = bag_ ? bag_->values.find(name) : std::map<std::string, std::string>::iterator();
        // The bag is tested first, so the placeholder iterator is never compared.
        value = (bag_ && it != bag_->values.end()) ? it->second : def;
    } else if (bag_) {
        bag_->values[name] = value;
    }
}

OleControl::OleControl() {
    dispatch_.AddProperty(
        com::DISPID_ENABLED, "Enabled",
        [this](com::VARIANT* r) {
            *r = com::VariantFromBool(enabled_);
            return S_OK;
        },
        [this](const com::VARIANT& v) {
            com::VARIANT b;
            // A value that can't become a boolean is refused before the state changes.
            if (FAILED(com::VariantChangeType(&b, &v, com::VT_BOOL))) return com::DISP_E_TYPEMISMATCH;
            SetEnabled(b.boolVal != 0);
            return S_OK;
        });
}

OleControl::~OleControl() { DestroyWindow(); }

HRESULT OleControl::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IDispatch) {
        *object = static_cast<com::IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t OleControl::Release() {
    const uint32_t n = --refs_;
    // The count is returned from a copy because the member is gone after the delete, which also
    // requires the object to come from new.
    if (!n) delete this;
    return n;
}

HWND OleControl::CreateControlWindow(HWND parent, const Rect& rect, uint32_t style) {
    Desktop& d = Desktop::Default();
    if (!d.FindClass("OleControl")) {
        WndClass c;
        c.name = "OleControl";
        c.style = CS_DBLCLKS;
        d.RegisterClass(c);
    }
    if (!CreateEx(0, "OleControl", "", style, rect, parent, 0)) return 0;
    // Repeats the notification for a control disabled before it had a window.
    if (!enabled_) OnEnabledChanged();
    return hwnd_;
}

void OleControl::ResetState() { OnResetState(); }

void OleControl::OnResetState() {
    PropExchange px(true, nullptr);
    DoPropExchange(px);
    InvalidateControl();
}

void OleControl::Load(const PropertyBag& bag) {
    // The cast only satisfies the constructor: while loading, String looks values up and doesn't
    // write.
    PropExchange px(true, const_cast<PropertyBag*>(&bag));
    DoPropExchange(px);
    InvalidateControl();
}

void OleControl::Save(PropertyBag* bag) {
    PropExchange px(false, bag);
    DoPropExchange(px);
}

void OleControl::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    OnEnabledChanged();
}

void OleControl::InvalidateControl() {
    if (hwnd_) Invalidate(true);
}

LRESULT OleControl::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PaintDC pdc(this);
        OnDraw(pdc.dc(), GetClientRect(), pdc.PaintRect());
        return 0;
    }
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}

namespace {
class PropertyPageObject final : public com::ComBase<com::IUnknown> {
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override { return Query(iid, com::IID_IUnknown, object); }
};
}  // namespace

com::IUnknown* NewPropertyPageObject() {
    auto* page = new PropertyPageObject;
    // This reference belongs to the caller, who must release it.
    page->AddRef();
    return page;
}

}  // namespace plat::win
