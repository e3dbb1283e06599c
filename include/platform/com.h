// The few pieces of the component object model that the libraries need:
// reference-counted interfaces queried by identifier, a base that counts and
// queries for objects of one interface, a pointer that owns one reference,
// OLE strings (length-prefixed UTF-16), error records and the thread's error
// object.
#pragma once

#include "platform/result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace plat::com {

using plat::GUID;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// OLE strings: a 32-bit byte length before the characters and a zero after.
[[nodiscard]] BSTR SysAllocString(const OLECHAR* text);
[[nodiscard]] BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);  // text may be null
void SysFreeString(BSTR s);
uint32_t SysStringLen(BSTR s);

// Memory blocks that pass between components (a caller frees what a callee
// allocated).  CoTaskMemFree accepts null.
[[nodiscard]] void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);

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

// The reference counting and the query of an object that offers one
// interface besides IUnknown.  A new object has no reference: the factory
// that hands it out takes the caller's through QueryInterface.
template <class Iface>
class ComBase : public Iface {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    // QueryInterface of an object whose own interface is `own`.
    HRESULT Query(const GUID& iid, const GUID& own, void** out) {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == own) {
            *out = static_cast<Iface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    // Objects are used on one thread at a time, but an atomic count costs
    // little and keeps a stray cross-thread Release from corrupting it.
    std::atomic<uint32_t> refs_{0};
};

// Holds one reference of a reference-counted object (anything with AddRef
// and Release) and releases it when it goes away.  Built from a pointer it
// adds a reference of its own; Adopt takes over a reference the caller
// already holds (what a factory or a creating operation handed out), and
// put() receives one through an out parameter.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(const ComPtr& o) {
        ComPtr(o).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(std::move(o)).swap(*this);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over the caller's reference.
    static ComPtr Adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Releases what is held and receives a new reference.
    T** put() {
        reset();
        return &p_;
    }
    // Hands the reference to the caller.
    [[nodiscard]] T* detach() { return std::exchange(p_, nullptr); }
    void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const ComPtr& a, const T* b) { return a.p_ == b; }

private:
    T* p_ = nullptr;
};

// A new error record (one reference).
[[nodiscard]] HRESULT CreateErrorInfo(ICreateErrorInfo** record);
// Publishes (or with null clears) the calling thread's error object; the
// object takes its own reference.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// Hands the thread's error object to the caller (one reference) and clears
// it; S_FALSE and null when there is none.
[[nodiscard]] HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);

}  // namespace plat::com
