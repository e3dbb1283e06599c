// The control framework: a window that is also a reference-counted
// automation object, with properties and methods by name, the stock Enabled
// property, a modified flag, persistence by property exchange and drawing
// through OnDraw.  Hosts create controls through their class factories and
// then their windows.
#pragma once

#include "platform/dispatch.h"
#include "platform_window/window.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace plat::win {

// Saved properties, by name, as text.
struct PropertyBag {
    std::map<std::string, std::string> values;
};

class PropExchange {
public:
    PropExchange(bool loading, PropertyBag* bag) : loading_(loading), bag_(bag) {}
    bool IsLoading() const { return loading_; }
    // Loading takes the bag's value, or the default when the bag has none
    // (or there is no bag); saving writes the value.
    void String(const std::string& name, std::string& value, const std::string& def);

private:
    bool loading_;
    PropertyBag* bag_;
};

class OleControl : public Wnd, public com::IDispatch {
public:
    OleControl();
    ~OleControl() override;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;
    HRESULT GetIDsOfNames(const com::OLECHAR* const* names, uint32_t count, com::DISPID* ids) override {
        return dispatch_.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(com::DISPID id, uint16_t flags, com::DISPPARAMS* params, com::VARIANT* result) override {
        return dispatch_.Invoke(id, flags, params, result);
    }

    // The control's window, as a child of the container's.
    HWND CreateControlWindow(HWND parent, const Rect& rect, uint32_t style = WS_CHILD | WS_VISIBLE);
    // A new instance without saved data: the exchange with its defaults.
    void ResetState();
    void Load(const PropertyBag& bag);
    void Save(PropertyBag* bag);
    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    void InvalidateControl();
    // The "Properties" verb: the control's property pages were asked for.
    virtual void OnProperties() { ++propertiesShown_; }
    int PropertiesShown() const { return propertiesShown_; }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;

protected:
    virtual void OnDraw(draw::DC& dc, const Rect& bounds, const Rect& invalid) {}
    virtual void DoPropExchange(PropExchange& px) {}
    virtual void OnEnabledChanged() {}
    virtual void OnResetState();

    com::DispatchTable dispatch_;

private:
    std::atomic<uint32_t> refs_{1};
    bool modified_ = false;
    bool enabled_ = true;
    int propertiesShown_ = 0;
};

// A control's property page object, as its class factory hands it out.  It
// offers IUnknown only: the pages themselves are not modelled (OnProperties
// counts the request).  The caller holds its one reference.
com::IUnknown* NewPropertyPageObject();

}  // namespace plat::win
