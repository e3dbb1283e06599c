/*
 * Keeps named values as pairs in one vector and answers two interfaces from it. Set, Find, Exists,
 * GetValue and Remove share the same case-blind match from the front, and since Set replaces a
 * match in place, a name never has two entries. The interface methods check their pointers first,
 * then hand text out as new BSTRs that the caller frees.
 */
#include "variables.h"

#include "platform/text.h"

namespace hdlworks {

hostframe::BSTR MakeBstr(const std::string& text) {
    const std::u16string wide = plat::com::AnsiToWide(text);
    // The length is passed along, so empty text becomes an allocated empty string and null is left
    // to mean a failed allocation.
    return plat::com::SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

void HostVariables::Set(const std::string& name, const std::string& value) {
    for (auto& [n, v] : values_) {
        // A match keeps its place and first spelling: Set("WorkDir", "a") then Set("WORKDIR", "b")
        // leaves one entry, WorkDir, with value b.
        if (plat::EqualNoCase(n, name)) {
            v = value;
            return;
        }
    }
    values_.emplace_back(name, value);
}

const std::string* HostVariables::Find(const std::string& name) const {
    // The result points into the vector, so it is good only until the next Set or Remove.
    for (const auto& [n, v] : values_)
        if (plat::EqualNoCase(n, name)) return &v;
    return nullptr;
}

std::string HostVariables::ExpandText(const std::string& text) const {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find("$(", i);
        // With A set to 1, "x$(A)y$(B" copies x, appends 1 and goes on behind the bracket; $(B has
        // no end, so the loop stops and the tail is copied as it is.
        if (open == std::string::npos) break;
        const size_t close = text.find(')', open + 2);
        if (close == std::string::npos) break;
        out.append(text, i, open - i);
        const std::string* v = Find(text.substr(open + 2, close - open - 2));
        // Values are not scanned again, so a value that names itself cannot loop.
        out += v ? *v : text.substr(open, close - open + 1);
        i = close + 1;
    }
    out.append(text, i, std::string::npos);
    return out;
}

HRESULT HostVariables::QueryInterface(const plat::GUID& iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == plat::com::IID_IUnknown || iid == hostframe::IID_IHostVariables)
        *out = static_cast<hostframe::IHostVariables*>(this);
    else if (iid == hostframe::IID_IDesignVariableSource)
        *out = static_cast<hostframe::IDesignVariableSource*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

uint32_t HostVariables::Release() {
    const uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
}

HRESULT HostVariables::GetCount(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<uint32_t>(values_.size());
    return S_OK;
}

HRESULT HostVariables::GetName(uint32_t index, hostframe::BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index >= values_.size()) return E_INVALIDARG;
    *out = MakeBstr(values_[index].first);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT HostVariables::SetValue(const char* name, const char* value) {
    if (!name || !*name) return E_INVALIDARG;
    Set(name, value ? value : "");
    return S_OK;
}

HRESULT HostVariables::Remove(const char* name) {
    if (!name) return E_INVALIDARG;
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (plat::EqualNoCase(it->first, name)) {
            values_.erase(it);
            return S_OK;
        }
    }
    // S_FALSE is a success code: removing an unknown name is no error.
    return S_FALSE;
}

HRESULT HostVariables::Exists(const char* name, hostframe::BOOL* exists) {
    if (!exists) return E_POINTER;
    *exists = name && Find(name) ? 1 : 0;
    return S_OK;
}

HRESULT HostVariables::Expand(const char* text, hostframe::BSTR* out) {
    if (!out) return E_POINTER;
    *out = MakeBstr(ExpandText(text ? text : ""));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT HostVariables::GetValue(const char* name, hostframe::BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const std::string* v = name ? Find(name) : nullptr;
    if (!v) return E_INVALIDARG;
    *out = MakeBstr(*v);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace hdlworks
