/*
 * Implements VARIANT handling and name-based calls in the manner of IDispatch. An object fills a
 * DispatchTable with properties and methods; GetIDsOfNames turns a name into an id, and Invoke
 * finds the member by that id and runs its handler. InvokeByName is the caller's side and does
 * both steps on an object. Arguments travel last first in DISPPARAMS, so InvokeByName reverses
 * them and Invoke turns them back.
 */
#include "platform/dispatch.h"

#include "platform/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plat::com {

// {00020400-0000-0000-C000-000000000046}
const GUID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Overwrites without freeing, so it is meant for a fresh variant; use VariantClear for one that
// owns something.
void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->dblVal = 0;
}

// Releases what the type tag says is owned, then sets the tag to VT_EMPTY, so clearing twice does
// no harm.
HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) v->punkVal->Release();
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    // Clearing dst would destroy the source if both were the same variant.
    if (dst == src) return S_OK;
    VariantClear(dst);
    *dst = *src;
    // The plain assignment copied just the pointer. The string gets a copy of its own, embedded
    // zeros included, while an object is shared through one more reference.
    if (src->vt == VT_BSTR && src->bstrVal) dst->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) src->punkVal->AddRef();
    return S_OK;
}

// Fifteen significant digits hide binary rounding, so 0.1 prints as "0.1". Types without a case,
// VT_EMPTY among them, give an empty string.
std::string VariantToString(const VARIANT& v) {
    switch (v.vt) {
    case VT_BSTR: return WideToAnsi(v.bstrVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_R8: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", v.dblVal);
        return buf;
    }
    case VT_BOOL: return v.boolVal ? "True" : "False";
    default: return {};
    }
}

// Converts by way of a double, except that a string result is made from the source itself. Empty
// counts as 0, and objects are refused for every target type.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t vt) {
    if (!dst || !src) return E_INVALIDARG;
    double num = 0;
    bool isNumber = true;
    switch (src->vt) {
    case VT_I2: num = src->iVal; break;
    case VT_I4: num = src->lVal; break;
    case VT_R8: num = src->dblVal; break;
    // True is -1 in a VARIANT, so converting True to VT_I4 gives -1, not 1.
    case VT_BOOL: num = src->boolVal ? -1 : 0; break;
    case VT_EMPTY: num = 0; break;
    case VT_BSTR: {
        const std::string t = WideToAnsi(src->bstrVal);
        char* end = nullptr;
        num = std::strtod(t.c_str(), &end);
        // The number must reach to the end of the text: "12" passes, while "12x" and an empty
        // string do not.
        isNumber = !t.empty() && end && *end == 0;
        // The words true and false, in either case, are accepted for a boolean target only; "true"
        // to VT_I4 is a type mismatch.
        if (vt == VT_BOOL && !isNumber) {
            if (EqualNoCase(t, "true")) num = -1, isNumber = true;
            if (EqualNoCase(t, "false")) num = 0, isNumber = true;
        }
        break;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
    // Built apart from dst, so that a refused conversion leaves dst as it was.
    VARIANT out;
    switch (vt) {
    case VT_BSTR: out = VariantFromString(VariantToString(*src)); break;
    case VT_R8:
        if (!isNumber) return DISP_E_TYPEMISMATCH;
        out = VariantFromR8(num);
        break;
    case VT_I4:
        // The range is tested before rounding. lround takes halves away from zero, so 2.5 becomes
        // 3 and -2.5 becomes -3.
        if (!isNumber || num < -2147483648.0 || num > 2147483647.0) return DISP_E_TYPEMISMATCH;
        out = VariantFromI4(int32_t(std::lround(num)));
        break;
    case VT_I2:
        if (!isNumber || num < -32768 || num > 32767) return DISP_E_TYPEMISMATCH;
        out = VariantFromI2(int16_t(std::lround(num)));
        break;
    case VT_BOOL:
        if (!isNumber) return DISP_E_TYPEMISMATCH;
        out = VariantFromBool(num != 0);
        break;
    default: return DISP_E_TYPEMISMATCH;
    }
    if (dst != src) VariantClear(dst);
    *dst = out;
    return S_OK;
}

// The caller owns the new string and frees it with VariantClear.
VARIANT VariantFromString(const std::string& text) {
    VARIANT v;
    v.vt = VT_BSTR;
    const std::u16string w = AnsiToWide(text);
    v.bstrVal = SysAllocStringLen(w.data(), uint32_t(w.size()));
    return v;
}
VARIANT VariantFromI4(int32_t x) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = x;
    return v;
}
VARIANT VariantFromI2(int16_t x) {
    VARIANT v;
    v.vt = VT_I2;
    v.iVal = x;
    return v;
}
VARIANT VariantFromR8(double x) {
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = x;
    return v;
}
VARIANT VariantFromBool(bool x) {
    VARIANT v;
    v.vt = VT_BOOL;
    v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// An empty getter or putter makes the property write-only or read-only: Invoke answers
// DISP_E_MEMBERNOTFOUND for that direction.
void DispatchTable::AddProperty(DISPID id, const std::string& name, Getter get, Putter put) {
    members_.push_back(Member{id, name, std::move(get), std::move(put), {}, 0});
}

// Invoke demands exactly argCount arguments; there are no optional ones.
void DispatchTable::AddMethod(DISPID id, const std::string& name, size_t argCount, Method call) {
    members_.push_back(Member{id, name, {}, {}, std::move(call), argCount});
}

// Goes through the whole list even after a miss, so known names still get their ids and unknown
// ones DISPID_UNKNOWN. Case is ignored, and of two members with the same name the later one wins.
HRESULT DispatchTable::GetIDsOfNames(const OLECHAR* const* names, uint32_t count, DISPID* ids) const {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        const std::string n = WideToAnsi(names[i], names[i] ? std::char_traits<char16_t>::length(names[i]) : 0);
        for (const Member& m : members_)
            if (EqualNoCase(m.name, n)) ids[i] = m.id;
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispatchTable::Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result) const {
    const Member* m = nullptr;
    for (const Member& x : members_)
        if (x.id == id) m = &x;
    if (!m) return DISP_E_MEMBERNOTFOUND;
    const uint32_t n = params ? params->cArgs : 0;
    std::vector<VARIANT> args;
    // A call f(1, 2) arrives as {2, 1} and is put back in order for the handler. These are plain
    // copies: strings and objects still belong to the caller.
    for (uint32_t i = 0; i < n; ++i) args.push_back(params->rgvarg[n - 1 - i]);
    // Whether call is set decides between method and property. A method asked for without
    // DISPATCH_METHOD counts as not found.
    if (m->call) {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (args.size() != m->argCount) return DISP_E_BADPARAMCOUNT;
        VARIANT scratch;
        return m->call(args, result ? result : &scratch);
    }
    // Tested before the get, so a call with both flags set writes.
    if (flags & DISPATCH_PROPERTYPUT) {
        if (!m->put) return DISP_E_MEMBERNOTFOUND;
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        return m->put(args[0]);
    }
    if (flags & DISPATCH_PROPERTYGET) {
        if (!m->get) return DISP_E_MEMBERNOTFOUND;
        VARIANT scratch;
        return m->get(result ? result : &scratch);
    }
    return DISP_E_MEMBERNOTFOUND;
}

std::vector<std::string> DispatchTable::Names() const {
    std::vector<std::string> out;
    for (const Member& m : members_) out.push_back(m.name);
    return out;
}

HRESULT InvokeByName(IDispatch* object, const std::string& name, uint16_t flags, const std::vector<VARIANT>& args,
                     VARIANT* result) {
    if (!object) return E_POINTER;
    // result must therefore be initialized before the call, since its old content is released.
    if (result) VariantClear(result);
    const std::u16string w = AnsiToWide(name);
    const OLECHAR* names[] = {w.c_str()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = object->GetIDsOfNames(names, 1, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS p;
    p.rgvarg = reversed.data();
    p.cArgs = uint32_t(reversed.size());
    // By IDispatch convention the new value of a property goes in as an argument named
    // DISPID_PROPERTYPUT. The local has to live until Invoke returns, because p points to it.
    DISPID put = DISPID_PROPERTYPUT;
    if (flags & DISPATCH_PROPERTYPUT) {
        p.rgdispidNamedArgs = &put;
        p.cNamedArgs = 1;
    }
    return object->Invoke(id, flags, &p, result);
}

}  // namespace plat::com
