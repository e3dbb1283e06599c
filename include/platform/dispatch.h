// Automation: VARIANT values, the dispatch interface by which scripts and
// hosts call objects by member name, and a member table that objects use to
// answer it.
#pragma once

#include "platform/com.h"

#include <functional>
#include <string>
#include <vector>

namespace plat::com {

inline constexpr uint16_t VT_EMPTY = 0;
inline constexpr uint16_t VT_I2 = 2;
inline constexpr uint16_t VT_I4 = 3;
inline constexpr uint16_t VT_R8 = 5;
inline constexpr uint16_t VT_BSTR = 8;
inline constexpr uint16_t VT_DISPATCH = 9;
inline constexpr uint16_t VT_BOOL = 11;
inline constexpr uint16_t VT_UNKNOWN = 13;

using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
    uint16_t vt = VT_EMPTY;
    union {
        int16_t iVal;
        int32_t lVal;
        double dblVal;
        BSTR bstrVal;
        VARIANT_BOOL boolVal;
        IUnknown* punkVal;
    };
    VARIANT() : dblVal(0) {}
};

void VariantInit(VARIANT* v);
// Frees what the value owns (its string, its interface reference).
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// Between the number, boolean and string types; DISP_E_TYPEMISMATCH when
// the value cannot be had in the type.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t vt);

VARIANT VariantFromString(const std::string& text);  // a new BSTR
VARIANT VariantFromI4(int32_t v);
VARIANT VariantFromI2(int16_t v);
VARIANT VariantFromR8(double v);
VARIANT VariantFromBool(bool v);
// The text of a string variant (others are converted), "" on failure.
std::string VariantToString(const VARIANT& v);

using DISPID = int32_t;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_BORDERSTYLE = -504;
inline constexpr DISPID DISPID_ENABLED = -514;
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);

// Arguments in reverse order, as callers of the interface pass them.
struct DISPPARAMS {
    VARIANT* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

extern const GUID IID_IDispatch;

class IDispatch : public IUnknown {
public:
    virtual HRESULT GetIDsOfNames(const OLECHAR* const* names, uint32_t count, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result) = 0;

protected:
    ~IDispatch() = default;
};

// Members by identifier and name (names compare without letter case).
class DispatchTable {
public:
    using Getter = std::function<HRESULT(VARIANT* result)>;
    using Putter = std::function<HRESULT(const VARIANT& value)>;
    // Arguments in call order.
    using Method = std::function<HRESULT(const std::vector<VARIANT>& args, VARIANT* result)>;
    void AddProperty(DISPID id, const std::string& name, Getter get, Putter put);
    void AddMethod(DISPID id, const std::string& name, size_t argCount, Method call);
    HRESULT GetIDsOfNames(const OLECHAR* const* names, uint32_t count, DISPID* ids) const;
    HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result) const;
    std::vector<std::string> Names() const;

private:
    struct Member {
        DISPID id;
        std::string name;
        Getter get;
        Putter put;
        Method call;
        size_t argCount = 0;
    };
    std::vector<Member> members_;
};

// A call by member name, the way scripts and the waveform editor call
// controls; `args` in call order.  The result is cleared first.
HRESULT InvokeByName(IDispatch* object, const std::string& name, uint16_t flags, const std::vector<VARIANT>& args,
                     VARIANT* result);

}  // namespace plat::com
