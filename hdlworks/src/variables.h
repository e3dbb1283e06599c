// Named text values: the host's variables ("InstallDir", "QuietMode") and
// the design variables that user tools expand.  One table answers both
// interfaces; names compare without regard to case and keep their order.
#pragma once

#include "hostframe/plugin.h"

#include <string>
#include <utility>
#include <vector>

namespace hdlworks {

class HostVariables final : public hostframe::IHostVariables, public hostframe::IDesignVariableSource {
public:
    static plat::com::ComPtr<HostVariables> Make() { return plat::com::ComPtr<HostVariables>(new HostVariables); }

    void Set(const std::string& name, const std::string& value);
    const std::string* Find(const std::string& name) const;
    // "$(NAME)" replaced by the value; unknown names are left as written.
    std::string ExpandText(const std::string& text) const;

    HRESULT QueryInterface(const plat::GUID& iid, void** out) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;
    HRESULT GetCount(uint32_t* count) override;
    HRESULT GetName(uint32_t index, hostframe::BSTR* out) override;
    HRESULT SetValue(const char* name, const char* value) override;
    HRESULT Remove(const char* name) override;
    HRESULT Exists(const char* name, hostframe::BOOL* exists) override;
    HRESULT Expand(const char* text, hostframe::BSTR* out) override;
    HRESULT GetValue(const char* name, hostframe::BSTR* out) override;
    HRESULT GetVariableValue(const char* name, hostframe::BSTR* out) override { return GetValue(name, out); }

private:
    HostVariables() = default;
    ~HostVariables() = default;
    std::vector<std::pair<std::string, std::string>> values_;
    uint32_t refs_ = 0;
};

// A BSTR of 8-bit text (null when out of memory).
hostframe::BSTR MakeBstr(const std::string& text);

}  // namespace hdlworks
