// The few pieces of the component object model that error information
// needs: reference-counted interfaces queried by identifier, OLE strings
// (length-prefixed UTF-16), error records and the thread's error object.
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <string>

namespace plat::com {

using plat::GUID;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// OLE strings: a 32-bit byte length before the characters and a zero after.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);  // text may be null
void SysFreeString(BSTR s);
uint32_t SysStringLen(BSTR s);

// 8-bit (Windows-1252) text to and from UTF-16.
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const OLECHAR* text, size_t length);
std::string WideToAnsi(BSTR s);

extern const GUID IID_IUnknown;
extern const GUID IID_ISupportErrorInfo;
extern const GUID IID_IErrorInfo;
extern const GUID IID_ICreateErrorInfo;

// The base of every reference-counted interface: objects are released
// through Release, never deleted by their users.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class ISupportErrorInfo : public IUnknown {
public:
    // S_OK when the interface reports errors through the error object,
    // S_FALSE when not.
    virtual HRESULT InterfaceSupportsErrorInfo(const GUID& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

class IErrorInfo : public IUnknown {
public:
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(uint32_t* context) = 0;

protected:
    ~IErrorInfo() = default;
};

class ICreateErrorInfo : public IUnknown {
public:
    virtual HRESULT SetGUID(const GUID& guid) = 0;
    virtual HRESULT SetSource(const OLECHAR* source) = 0;
    virtual HRESULT SetDescription(const OLECHAR* description) = 0;
    virtual HRESULT SetHelpFile(const OLECHAR* helpFile) = 0;
    virtual HRESULT SetHelpContext(uint32_t context) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

// A new error record (one reference).
HRESULT CreateErrorInfo(ICreateErrorInfo** record);
// Publishes (or with null clears) the calling thread's error object; the
// object takes its own reference.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// Hands the thread's error object to the caller (one reference) and clears
// it; S_FALSE and null when there is none.
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);

}  // namespace plat::com
