// Reference counting and identifiers shared by the signal model's objects.
#pragma once

#include <atomic>
#include <cstdint>

#include "wiretools/signals.h"

namespace wtools::detail {

// Counts are not shared between threads in this model, but an atomic count
// costs little and keeps a stray cross-thread Release from corrupting it.
class RefCount {
public:
    uint32_t Add() { return ++m_count; }
    uint32_t Drop() { return --m_count; }
    uint32_t Get() const { return m_count; }

private:
    std::atomic<uint32_t> m_count{0};
};

// The reference counting and the query of an object that offers one
// interface (besides IUnknown).
template <class Iface>
class ComBase : public Iface {
public:
    uint32_t AddRef() override { return m_refs.Add(); }
    uint32_t Release() override {
        uint32_t n = m_refs.Drop();
        if (n == 0) delete this;
        return n;
    }

protected:
    HRESULT Query(const IID& iid, const IID& own, void** out) {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == own) {
            *out = static_cast<Iface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    RefCount m_refs;
};

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p, bool addRef = true) : m_p(p) {
        if (m_p && addRef) m_p->AddRef();
    }
    ComPtr(const ComPtr& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr& operator=(const ComPtr& o) {
        if (o.m_p) o.m_p->AddRef();
        reset();
        m_p = o.m_p;
        return *this;
    }
    ~ComPtr() { reset(); }
    void reset() {
        if (m_p) {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }
    T** put() {
        reset();
        return &m_p;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p = nullptr;
};

}  // namespace wtools::detail
