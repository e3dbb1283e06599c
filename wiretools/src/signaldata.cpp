// Signal data nodes, their container, and the scalar value cache.
#include "wiretools/signaldata.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <platform/text.h>

#include "eventpipe/eventpipe.h"
#include "signal_impl.h"
#include "tracecore/typeinfo.h"
#include "wiretools/signals.h"

namespace wtools {

using namespace detail;

namespace {

// Signal trees deeper than this are not followed.
constexpr int kMaxDepth = 64;

void InsertSorted(std::vector<int>& list, int v) {
    auto it = std::lower_bound(list.begin(), list.end(), v);
    if (it == list.end() || *it != v) list.insert(it, v);
}

// The reference counting of the data interfaces: a new object holds one
// reference, its creator's, and goes away at the last Release.
template <class Iface>
class DataObject : public Iface {
public:
    int AddRef() override { return static_cast<int>(++refs_); }
    int Release() override {
        const int n = static_cast<int>(--refs_);
        if (n == 0) delete this;
        return n;
    }

private:
    std::atomic<uint32_t> refs_{1};
};

class CScalarData final : public DataObject<IScalarData> {
public:
    HRESULT AddKey(int key) override {
        if (key < 0) return E_INVALIDARG;
        InsertSorted(m_keys, key);
        return S_OK;
    }
    HRESULT RemoveKey(int key) override {
        auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        if (it == m_keys.end() || *it != key) return E_FAIL;
        m_keys.erase(it);
        return S_OK;
    }
    HRESULT SetHandle(int handle) override {
        if (handle < 0) return E_INVALIDARG;
        m_handle = handle;
        return S_OK;
    }
    HRESULT SetValue(const void* bytes, uint32_t n) override {
        if (n > kScalarDataSize || (n && !bytes)) return E_INVALIDARG;
        if (n) std::memcpy(m_value, bytes, n);
        m_size = n;
        return S_OK;
    }
    HRESULT SetSize(uint32_t n) override {
        std::memset(m_value, 0, sizeof m_value);
        m_size = n > kScalarDataSize ? kScalarDataSize : n;
        return S_OK;
    }
    int GetHandle() override { return m_handle; }
    uint32_t GetSize() override { return m_size; }
    HRESULT GetValue(void* buffer, uint32_t size) override {
        if (size < m_size || (m_size && !buffer)) return E_INVALIDARG;
        if (m_size) std::memcpy(buffer, m_value, m_size);
        return S_OK;
    }
    const unsigned char* GetValuePointer() override { return m_value; }
    int GetKeyCount() override { return static_cast<int>(m_keys.size()); }
    int GetKey(uint32_t index) override { return index < m_keys.size() ? m_keys[index] : -1; }

private:
    ~CScalarData() override = default;
    int m_handle = -1;
    unsigned char m_value[kScalarDataSize] = {};
    uint32_t m_size = 0;
    std::vector<int> m_keys;

public:
    CScalarData() = default;
};

class CSignalData final : public DataObject<ISignalData> {
public:
    HRESULT SetName(const char* name) override {
        if (!name) return E_INVALIDARG;
        m_name = name;
        const char* p = SkipExtendedID(m_name.c_str());
        const size_t skipped = static_cast<size_t>(p - m_name.c_str());
        size_t at = m_name.rfind(CurrentSeparator());
        m_short = (at == std::string::npos || at < skipped) ? 0 : at + 1;
        return S_OK;
    }
    HRESULT SetTypeInfo(const char* text) override {
        if (!text || !KTypeInfo::CheckTypeInfo(text)) return E_INVALIDARG;
        std::unique_ptr<KTypeInfo> t(new (std::nothrow) KTypeInfo(text));
        if (!t) return E_OUTOFMEMORY;
        m_type = std::move(t);
        return S_OK;
    }
    void SetKey(int key) override { m_key = key; }
    void SetMode(int mode) override { m_mode = mode; }
    void SetMaxTime(int64_t t) override { m_maxTime = t; }
    HRESULT SetProperty(const char* key, const char* value) override {
        if (!key || !value) return E_FAIL;
        m_props[key] = value;
        return S_OK;
    }
    HRESULT AddHandle(int handle) override {
        if (handle < 0) return E_INVALIDARG;
        InsertSorted(m_handles, handle);
        return S_OK;
    }
    HRESULT LoadFromReader(eventpipe::IEventsStreamRead* reader, int id) override {
        if (!reader) return E_INVALIDARG;
        return Load(reader, id, this, 0);
    }
    HRESULT Reserved10(int32_t) override { return E_NOTIMPL; }
    ISignalData* FindByName(const char* name) override { return name ? Find(name, 0) : nullptr; }
    const tracecore::KTypeInfo* GetKTypeInfo() override { return m_type.get(); }
    ISignalData* GetChild(uint32_t index) override {
        return index < m_children.size() ? m_children[index].get() : nullptr;
    }
    int GetHandle(uint32_t index) override { return index < m_handles.size() ? m_handles[index] : -1; }
    void ClearHandles() override {
        m_handles.clear();
        for (const auto& c : m_children) c->ClearHandles();
    }
    const char* GetName() override { return m_name.c_str(); }
    const char* GetShortName() override { return m_name.c_str() + m_short; }
    bool GetPath(char* buffer, uint32_t size) override {
        if (!buffer) return false;
        if (size > 0) buffer[0] = 0;
        if (m_short == 0) return true;
        if (m_short + 1 > size) return false;
        std::memcpy(buffer, m_name.data(), m_short);
        buffer[m_short] = 0;
        return true;
    }
    const char* GetTypeInfo() override { return m_type ? m_type->GetTypeInfoString().c_str() : nullptr; }
    int GetKey() override { return m_key; }
    int GetMode() override { return m_mode; }
    int64_t GetMaxTime() override { return m_maxTime; }
    int GetChildCount() override { return static_cast<int>(m_children.size()); }
    int GetHandleCount() override { return static_cast<int>(m_handles.size()); }
    int Reserved25() override { return 0; }
    const char* GetProperty(const char* key) override {
        if (!key) return nullptr;
        auto it = m_props.find(key);
        return it == m_props.end() ? nullptr : it->second.c_str();
    }

    static char CurrentSeparator();

private:
    ~CSignalData() override = default;

    void Reset() {
        m_name.clear();
        m_short = 0;
        m_key = -1;
        m_mode = 0;
        m_maxTime = -1;
        m_props.clear();
        m_type.reset();
        m_children.clear();
        m_handles.clear();
    }

    HRESULT Load(eventpipe::IEventsStreamRead* reader, int id, CSignalData* root, int depth) {
        Reset();
        if (id == -1 || depth > kMaxDepth) return E_FAIL;
        bool bus = false;
        int count = 0, mode = 0;
        int64_t maxTime = 0;
        std::string name;
        if (!reader->GetSignalInfo(id, &bus, &count, name, &mode, &maxTime)) return E_FAIL;
        if (!bus) count = 0;
        SetName(name.c_str());
        SetMode(mode);
        SetMaxTime(maxTime);
        const char* type = reader->GetSignalTypeString(id);
        if (!type || FAILED(SetTypeInfo(type))) return E_FAIL;
        for (const char* key : {"Stimulator", "VBus"})
            if (const char* v = reader->GetSignalAttribute(id, key)) m_props[key] = v;
        if (count <= 0) return root->AddHandle(id);
        for (int i = 0; i < count; ++i) {
            auto* child = new (std::nothrow) CSignalData;
            if (!child) return E_OUTOFMEMORY;
            m_children.push_back(ComPtr<CSignalData>::Adopt(child));
            if (FAILED(child->Load(reader, reader->GetChildSignal(id, i), root, depth + 1))) return E_FAIL;
        }
        return S_OK;
    }

    ISignalData* Find(const char* name, int depth) {
        if (plat::EqualNoCase(m_name, name)) return this;
        if (depth > kMaxDepth) return nullptr;
        for (const auto& c : m_children)
            if (ISignalData* f = c->Find(name, depth + 1)) return f;
        return nullptr;
    }

    std::string m_name;
    size_t m_short = 0;
    int m_key = -1;
    int m_mode = 0;
    int64_t m_maxTime = -1;
    PropertyMap m_props;
    std::unique_ptr<KTypeInfo> m_type;
    std::vector<ComPtr<CSignalData>> m_children;
    std::vector<int> m_handles;
};

std::atomic<char> g_separator{0};

char CSignalData::CurrentSeparator() {
    char c = g_separator.load();
    return c ? c : GetHierarchySeparator();
}

class CSignalDataContainer final : public DataObject<ISignalDataContainer> {
public:
    HRESULT Add(ISignalData* node) override {
        if (!node || node->GetKey() < 0) return E_INVALIDARG;
        auto it =
            std::find_if(m_nodes.begin(), m_nodes.end(), [&](const auto& n) { return n->GetKey() >= node->GetKey(); });
        m_nodes.insert(it, ComPtr<ISignalData>(node));
        return S_OK;
    }
    HRESULT Remove(ISignalData* node) override {
        if (!node) return E_INVALIDARG;
        auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const auto& n) { return n.get() == node; });
        if (it == m_nodes.end()) return E_FAIL;
        m_nodes.erase(it);
        return S_OK;
    }
    ISignalData* GetAt(uint32_t index) override { return index < m_nodes.size() ? m_nodes[index].get() : nullptr; }
    ISignalData* Find(int key) override {
        if (key < 0) return nullptr;
        auto it =
            std::lower_bound(m_nodes.begin(), m_nodes.end(), key, [](const auto& n, int k) { return n->GetKey() < k; });
        return (it != m_nodes.end() && (*it)->GetKey() == key) ? it->get() : nullptr;
    }
    ISignalData* FindByName(const char* name) override {
        if (!name) return nullptr;
        for (const auto& n : m_nodes)
            if (ISignalData* f = n->FindByName(name)) return f;
        return nullptr;
    }
    int GetCount() override { return static_cast<int>(m_nodes.size()); }

private:
    ~CSignalDataContainer() override = default;
    std::vector<ComPtr<ISignalData>> m_nodes;
};

class CScalarDataContainer final : public DataObject<IScalarDataContainer> {
public:
    HRESULT AddSignalData(ISignalData* node) override {
        if (!node) return E_INVALIDARG;
        for (int i = 0; i < node->GetHandleCount(); ++i) {
            HRESULT hr = Link(node->GetHandle(static_cast<uint32_t>(i)), node->GetKey());
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT RemoveSignalData(ISignalData* node) override {
        if (!node) return E_INVALIDARG;
        for (int i = 0; i < node->GetHandleCount(); ++i) {
            HRESULT hr = Unlink(node->GetHandle(static_cast<uint32_t>(i)), node->GetKey());
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT Link(int handle, int key) override {
        if (handle < 0 || key < 0) return E_INVALIDARG;
        auto it = Lower(handle);
        if (it == m_items.end() || (*it)->GetHandle() != handle) {
            auto* item = new (std::nothrow) CScalarData;
            if (!item) return E_OUTOFMEMORY;
            item->SetHandle(handle);
            it = m_items.insert(it, ComPtr<IScalarData>::Adopt(item));
        }
        IScalarData* item = Find(handle);
        if (!item) return E_UNEXPECTED;
        return item->AddKey(key);
    }
    HRESULT Unlink(int handle, int key) override {
        if (handle < 0 || key < 0) return E_INVALIDARG;
        auto it = Lower(handle);
        if (it == m_items.end() || (*it)->GetHandle() != handle) return E_INVALIDARG;
        (*it)->RemoveKey(key);
        if ((*it)->GetKeyCount() == 0) m_items.erase(it);
        return S_OK;
    }
    HRESULT SetSizes(ISignalData* node) override {
        if (!node) return E_INVALIDARG;
        const tracecore::KTypeInfo* type = node->GetKTypeInfo();
        if (!type || node->GetHandleCount() == 0) return E_UNEXPECTED;
        int index = 0;
        return Walk(*type, node, &index, 0);
    }
    IScalarData* GetAt(uint32_t index) override { return index < m_items.size() ? m_items[index].get() : nullptr; }
    IScalarData* Find(int handle) override {
        auto it = Lower(handle);
        return (it != m_items.end() && (*it)->GetHandle() == handle) ? it->get() : nullptr;
    }
    void Clear() override { m_items.clear(); }
    int GetCount() override { return static_cast<int>(m_items.size()); }

private:
    ~CScalarDataContainer() override { Clear(); }

    std::vector<ComPtr<IScalarData>>::iterator Lower(int handle) {
        return std::lower_bound(m_items.begin(), m_items.end(), handle,
                                [](const auto& i, int h) { return i->GetHandle() < h; });
    }

    // Gives the value items of the node's leaves, in handle-list order, the
    // sizes of the scalars of the type.  An array repeats its element type
    // once per element; the element count covers all dimensions already.
    HRESULT Walk(const tracecore::KTypeInfo& type, ISignalData* node, int* index, int depth) {
        if (depth > kMaxDepth) return E_UNEXPECTED;
        const int limit = node->GetHandleCount();
        if (type.IsScalar()) {
            if (*index >= limit) return E_INVALIDARG;
            IScalarData* item = Find(node->GetHandle(static_cast<uint32_t>(*index)));
            if (!item) return E_INVALIDARG;
            item->SetSize(static_cast<uint32_t>(type.GetScalarSize()));
            ++*index;
            return S_OK;
        }
        if (type.IsSimple()) {
            const int64_t n = type.GetNbOfElements();
            if (n <= 0) return S_OK;  // a null array: sizes are left alone
            if (*index + n > limit) return E_UNEXPECTED;
            const uint32_t each = static_cast<uint32_t>(type.GetSimpleSize() / n);
            for (int64_t k = 0; k < n; ++k) {
                IScalarData* item = Find(node->GetHandle(static_cast<uint32_t>(*index)));
                if (!item) return E_INVALIDARG;
                item->SetSize(each);
                ++*index;
            }
            return S_OK;
        }
        if (type.GetKind() == KTypeInfo::Array) {
            auto element = type.GetArrayElementKTypeInfo();
            if (!element) return E_UNEXPECTED;
            const int64_t n = type.GetNbOfElements();
            for (int64_t k = 0; k < n; ++k) {
                if (*index >= limit) return E_UNEXPECTED;  // more elements than leaves
                HRESULT hr = Walk(*element, node, index, depth + 1);
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        }
        if (type.GetKind() == KTypeInfo::Record) {
            HRESULT hr = S_OK;
            for (int i = 0; i < type.GetNbOfFields(); ++i) {
                auto field = type.GetFieldKTypeInfo(i);
                hr = field ? Walk(*field, node, index, depth + 1) : E_UNEXPECTED;
            }
            return hr;
        }
        return E_UNEXPECTED;
    }

    std::vector<ComPtr<IScalarData>> m_items;
};

}  // namespace

void SetHierarchySeparator(char separator) {
    if (separator) g_separator.store(separator);
}

HRESULT CreateSignalData(ISignalData** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CSignalData;
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateSignalDataContainer(ISignalDataContainer** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CSignalDataContainer;
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateScalarDataContainer(IScalarDataContainer** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CScalarDataContainer;
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace wtools
