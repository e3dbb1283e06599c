// Signal containers, their enumerators, and handle managers; the binary
// form of signal trees and the exchange of declarations with event streams.
#include <algorithm>
#include <cstring>
#include <new>

#include <platform/text.h>

#include "eventpipe/eventpipe.h"
#include "signal_impl.h"

#include <utility>

namespace wtools {

using namespace detail;

const IID IID_ISignalContainer = {0x4233D800, 0x0990, 0x11D1, {0xA5, 0xBA, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const IID IID_ISignalEnum = {0xF0907A10, 0x0990, 0x11D1, {0xA5, 0xBA, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const IID IID_IHandleManager = {0x11B54E90, 0x0CDE, 0x11D1, {0xA5, 0xBC, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};

namespace {

// Signal trees read from outside (binary form, event streams) may nest no
// deeper than this.
constexpr int kMaxNesting = 256;

int Depth(ISignal* s) {
    int depth = 0;
    for (; s && depth <= kMaxNesting; s = s->GetParent()) ++depth;
    return depth;
}

// ---- handle manager ----

class CHandleManager final : public ComBase<IHandleManager> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override { return Query(iid, IID_IHandleManager, out); }

    int FirstHandle() override {
        m_handleCursor = m_map.begin();
        m_handleCursorValid = true;
        return NextHandle();
    }
    int NextHandle() override {
        if (!m_handleCursorValid || m_handleCursor == m_map.end()) return -1;
        int h = m_handleCursor->first;
        ++m_handleCursor;
        return h;
    }
    ISignal* FirstSignal(int handle) override {
        m_list.clear();
        m_listPos = 0;
        auto it = m_map.find(handle);
        if (it != m_map.end()) m_list = it->second;
        return NextSignal();
    }
    ISignal* NextSignal() override {
        while (m_listPos < m_list.size()) {
            ISignal* s = m_list[m_listPos++];
            if (s->GetHandle() != -1) return s;
        }
        return nullptr;
    }
    HRESULT AddSignal(ISignal* signal) override {
        if (!signal) return E_INVALIDARG;
        int h = signal->GetHandle();
        if (h == -1 || !signal->GetWave()) return E_INVALIDARG;
        Invalidate();
        auto& list = m_map[h];
        if (std::find(list.begin(), list.end(), signal) == list.end()) list.push_back(signal);
        return S_OK;
    }
    HRESULT RemoveSignal(ISignal* signal) override {
        if (!signal) return E_FAIL;
        auto it = m_map.find(signal->GetHandle());
        if (it == m_map.end()) return E_FAIL;
        auto pos = std::find(it->second.begin(), it->second.end(), signal);
        if (pos == it->second.end()) return E_FAIL;
        Invalidate();
        it->second.erase(pos);
        if (it->second.empty()) m_map.erase(it);
        return S_OK;
    }
    // Removes the signal under whatever handle it is listed (its handle may
    // have changed since it was added).
    void Forget(ISignal* signal) {
        for (auto it = m_map.begin(); it != m_map.end();) {
            auto pos = std::find(it->second.begin(), it->second.end(), signal);
            if (pos != it->second.end()) {
                Invalidate();
                it->second.erase(pos);
            }
            if (it->second.empty())
                it = m_map.erase(it);
            else
                ++it;
        }
        m_list.erase(std::remove(m_list.begin(), m_list.end(), signal), m_list.end());
    }
    HRESULT RemoveHandle(int handle) override {
        auto it = m_map.find(handle);
        if (it == m_map.end()) return E_FAIL;
        Invalidate();
        m_map.erase(it);
        return S_OK;
    }
    void Clear() override {
        Invalidate();
        m_map.clear();
        m_list.clear();
    }

private:
    // The handle cursor does not survive changes of the map.
    void Invalidate() { m_handleCursorValid = false; }

    std::map<int, std::vector<ISignal*>> m_map;
    std::map<int, std::vector<ISignal*>>::iterator m_handleCursor;
    bool m_handleCursorValid = false;
    std::vector<ISignal*> m_list;  // a copy of the cursor's list
    size_t m_listPos = 0;
};

// ---- container ----

class CSignalContainer;

class CSignalEnum final : public ComBase<ISignalEnum> {
public:
    explicit CSignalEnum(CSignalContainer* c);
    HRESULT QueryInterface(const IID& iid, void** out) override { return Query(iid, IID_ISignalEnum, out); }
    HRESULT Next(uint32_t count, ISignal** signals, uint32_t* fetched) override;
    void Reset() override { m_pos = 0; }

private:
    ComPtr<CSignalContainer> m_container;
    size_t m_pos = 0;
};

class CSignalContainer final : public ComBase<ISignalContainer> {
public:
    explicit CSignalContainer(IHandleManager* manager) : m_manager(manager) {}
    ~CSignalContainer() override { Clear(); }

    HRESULT QueryInterface(const IID& iid, void** out) override { return Query(iid, IID_ISignalContainer, out); }

    HRESULT InsertBefore(ISignal* signal, ISignal* before) override {
        if (!signal) return E_INVALIDARG;
        auto it = Position(before);
        if (it == m_signals.end()) return E_INVALIDARG;
        m_signals.insert(it, ComPtr<ISignal>(signal));
        // The manager's answer is not this operation's (it succeeds once the
        // signal is listed).
        (void)Register(signal);
        return S_OK;
    }
    HRESULT Add(ISignal* signal) override {
        if (!signal) return E_INVALIDARG;
        m_signals.emplace_back(signal);
        return Register(signal);
    }
    HRESULT Remove(ISignal* signal) override {
        auto it = Position(signal);
        if (it == m_signals.end()) return E_FAIL;
        if (m_manager) Unregister(m_manager.get(), signal);
        m_signals.erase(it);
        return S_OK;
    }
    HRESULT Replace(ISignal* old, ISignal* signal) override {
        auto it = Position(old);
        if (it == m_signals.end() || !signal || signal->GetParent()) return E_INVALIDARG;
        signal->SetName(old->GetName());
        if (m_manager) Unregister(m_manager.get(), old);
        *it = ComPtr<ISignal>(signal);  // releases the old signal
        if (m_manager) m_manager->AddSignal(signal);
        return S_OK;
    }
    HRESULT CreateStdSignal(uint32_t kind, ISignal** out) override {
        return wtools::CreateStdSignal(kind, nullptr, out);
    }
    HRESULT CreateSignal(const char* typeInfo, ISignal** out) override {
        return wtools::CreateSignal(typeInfo, nullptr, out);
    }

    void Clear() override {
        std::vector<ComPtr<ISignal>> signals;
        signals.swap(m_signals);
        for (auto& s : signals) {
            // A shared manager must not keep pointers to signals released here.
            if (m_manager) Unregister(m_manager.get(), s.get());
            s.reset();
        }
        // A manager that only this container holds is emptied as well; the
        // count is probed the way the original did (AddRef, then Release).
        if (m_manager) {
            const uint32_t probe = m_manager->AddRef();
            m_manager->Release();
            if (probe == 2) m_manager->Clear();
        }
    }

    int GetCount() override { return static_cast<int>(m_signals.size()); }

    HRESULT SetHandles(const char* path, const int* handles, int count) override {
        if (count < 1 || !handles) return E_INVALIDARG;
        ISignal* found = nullptr;
        HRESULT hr = FindByPath(path, &found);
        if (FAILED(hr)) return hr;
        if (!m_manager) return S_OK;  // nothing to bind handles in
        int used = 0;
        AssignHandles(found, handles, count, &used, 0);
        return S_OK;
    }

    HRESULT FindByPath(const char* path, ISignal** out) override {
        if (!out) return E_POINTER;
        if (!path || !*path) return E_FAIL;
        const char* p = SkipExtendedID(path);
        if (p == path) ++p;
        const char* paren = std::strchr(p, '(');
        const char* dot = std::strchr(p, '.');
        const char* cut = paren && dot ? std::min(paren, dot) : (paren ? paren : dot);
        std::string head(path, cut ? static_cast<size_t>(cut - path) : std::strlen(path));
        for (const auto& s : m_signals) {
            const char* name = s->GetName();
            if (!name || !plat::EqualNoCase(head, name)) continue;
            if (cut && *cut && s->GetChildren()) return s->GetChildren()->FindByPath(cut, out);
            *out = s.get();
            return S_OK;
        }
        return E_FAIL;
    }

    HRESULT EnumSignals(ISignalEnum** out) override {
        if (!out) return E_POINTER;
        auto* e = new (std::nothrow) CSignalEnum(this);
        if (!e) return E_OUTOFMEMORY;
        return e->QueryInterface(IID_ISignalEnum, reinterpret_cast<void**>(out));
    }

    HRESULT GetAt(uint32_t index, ISignal** out) override {
        if (!out || index >= m_signals.size()) return E_INVALIDARG;
        *out = m_signals[index].get();
        return S_OK;
    }

    HRESULT GetHandleManager(IHandleManager** out) override {
        if (!out) return E_POINTER;
        if (!m_manager) return E_FAIL;
        *out = ComPtr<IHandleManager>(m_manager).detach();
        return S_OK;
    }

    HRESULT SetHandleManager(IHandleManager* manager) override {
        m_manager = ComPtr<IHandleManager>(manager);
        for (const auto& s : m_signals)
            if (ISignalContainer* c = s->GetChildren()) c->SetHandleManager(manager);
        return S_OK;
    }

    HRESULT Load(IByteStream* stream, ISignal* parent) override {
        bool empty = false;
        return LoadRecords(stream, parent, &empty);
    }

    HRESULT LoadRecords(IByteStream* stream, ISignal* parent, bool* empty) {
        *empty = false;
        if (!stream) return E_INVALIDARG;
        uint16_t count = 0;
        HRESULT hr = ReadU16(stream, &count);
        if (FAILED(hr)) return hr;
        if (count == 0) {
            *empty = true;
            return E_FAIL;
        }
        if (Depth(parent) > kMaxNesting) return E_FAIL;
        m_maxTime = 0;
        for (uint32_t i = 0; i < count; ++i) {
            ComPtr<ISignal> s;
            hr = wtools::CreateStdSignal(1, nullptr, s.put());
            if (FAILED(hr)) return hr;
            // The stream is out of step after a broken record: stop here.
            hr = s->Load(stream, this, parent);
            if (FAILED(hr)) return hr;
            const int64_t maxTime = s->GetMaxTime();
            if (maxTime > m_maxTime) m_maxTime = maxTime;
            // The loaded signal added itself to this container and dropped the
            // creator's reference itself.
            (void)s.detach();
        }
        return S_OK;
    }

    HRESULT Save(IByteStream* stream) override {
        if (!stream) return E_INVALIDARG;
        if (m_signals.size() > 0xFFFF) return E_FAIL;  // the count has 16 bits
        HRESULT hr = WriteU16(stream, static_cast<uint32_t>(m_signals.size()));
        if (FAILED(hr)) return hr;
        for (const auto& s : m_signals) {
            hr = s->Save(stream);
            if (FAILED(hr)) return hr;
        }
        return hr;
    }

    HRESULT LoadFromReader(eventpipe::IEventsStreamRead* reader) override {
        if (!reader) return E_INVALIDARG;
        int n = reader->GetSignalsCount();
        for (int i = 0; i < n; ++i) {
            ISignal* s = nullptr;
            if (FAILED(AddFromReader(reader, nullptr, i, &s)) || !s) return E_FAIL;
            if (s->GetMaxTime() > m_maxTime) m_maxTime = s->GetMaxTime();
        }
        return S_OK;
    }

    HRESULT WriteDeclarations(eventpipe::IEventsStreamWrite* writer) override {
        if (!writer) return E_FAIL;
        if (!writer->BeginHeader()) return S_OK;
        HRESULT hr = S_OK;
        for (const auto& s : m_signals) {
            hr = s->WriteDeclaration(writer, -1);
            if (FAILED(hr)) return hr;
        }
        return hr;
    }

    HRESULT AddFromReader(eventpipe::IEventsStreamRead* reader, ISignal* parent, int index, ISignal** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!reader) return E_INVALIDARG;
        if (Depth(parent) > kMaxNesting) return E_FAIL;
        int id = parent ? reader->GetChildSignal(parent->GetHandle(), index) : reader->GetSignal(index);
        if (id == -1) return E_FAIL;
        bool bus = false;
        int count = 0;
        std::string name;
        int mode = 0;
        int64_t maxTime = 0;
        if (!reader->GetSignalInfo(id, &bus, &count, name, &mode, &maxTime)) return E_FAIL;
        if (!bus) count = 0;
        if (count < 0) return E_FAIL;
        const char* type = reader->GetSignalTypeString(id);
        if (!type) return E_FAIL;
        ComPtr<ISignal> s;
        if (FAILED(CreateStdSignal(1, s.put())) || !s) return E_FAIL;
        s->SetName(name.c_str());
        s->SetHandle(id);
        s->SetMode(mode);
        s->SetProperty("MaxTime", std::to_string(maxTime).c_str());
        s->SetProperty("Type Info", type);
        if (FAILED(s->LoadFromReader(reader, this, parent, count))) return E_FAIL;
        // The read signal added itself to this container and dropped the
        // creator's reference itself; `out` lends the pointer.
        *out = s.detach();
        return S_OK;
    }

    int64_t GetMaxTime() override { return m_maxTime; }

    std::vector<ComPtr<ISignal>> m_signals;

private:
    std::vector<ComPtr<ISignal>>::iterator Position(ISignal* signal) {
        return std::find_if(m_signals.begin(), m_signals.end(), [&](const auto& s) { return s.get() == signal; });
    }
    HRESULT Register(ISignal* signal) {
        if (ISignalContainer* c = signal->GetChildren()) c->SetHandleManager(m_manager.get());
        if (m_manager) return m_manager->AddSignal(signal);
        return S_OK;
    }

    void AssignHandles(ISignal* s, const int* handles, int count, int* used, int depth) {
        if (depth > 64 || *used >= count) return;
        ComPtr<ISignalEnum> e;
        if (FAILED(s->EnumChildren(e.put())) || !e) {
            int h = handles[(*used)++];
            m_manager->RemoveSignal(s);
            s->SetHandle(h);
            ISignal* first = m_manager->FirstSignal(h);
            s->SetWave(first ? first->GetWave() : nullptr);
            m_manager->AddSignal(s);
            return;
        }
        ISignal* child = nullptr;
        uint32_t n = 0;
        while (*used < count && e->Next(1, &child, &n) == S_OK && n == 1)
            AssignHandles(child, handles, count, used, depth + 1);
    }

    ComPtr<IHandleManager> m_manager;
    int64_t m_maxTime = 0;
};

CSignalEnum::CSignalEnum(CSignalContainer* c) : m_container(c) {}

HRESULT CSignalEnum::Next(uint32_t count, ISignal** signals, uint32_t* fetched) {
    uint32_t n = 0;
    while (n < count && m_pos < m_container->m_signals.size()) {
        if (signals) signals[n] = m_container->m_signals[m_pos].get();
        ++n;
        ++m_pos;
    }
    if (fetched) *fetched = n;
    return n > 0 ? S_OK : S_FALSE;
}

}  // namespace

// ---- helpers shared with the signal ----

void detail::Unregister(IHandleManager* manager, ISignal* signal, int depth) {
    if (!manager || !signal || depth > 64) return;
    if (ISignalContainer* c = signal->GetChildren()) {
        for (int i = 0; i < c->GetCount(); ++i) {
            ISignal* child = nullptr;
            if (SUCCEEDED(c->GetAt(static_cast<uint32_t>(i), &child)) && child) Unregister(manager, child, depth + 1);
        }
        return;
    }
    if (auto* own = dynamic_cast<CHandleManager*>(manager))
        own->Forget(signal);
    else
        manager->RemoveSignal(signal);
}

HRESULT detail::LoadContainer(ISignalContainer* c, IByteStream* s, ISignal* parent, bool* empty) {
    if (auto* own = dynamic_cast<CSignalContainer*>(c)) return own->LoadRecords(s, parent, empty);
    *empty = false;
    return c->Load(s, parent);
}

HRESULT detail::WriteU16(IByteStream* s, uint32_t v) {
    unsigned char b[2] = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>((v >> 8) & 0xFF)};
    int32_t r = s->Write(b, 2);
    return r < 0 ? r : S_OK;
}

HRESULT detail::ReadU16(IByteStream* s, uint16_t* v) {
    unsigned char b[2] = {};
    int32_t r = s->Read(b, 2);
    if (r < 0) return r;
    *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return S_OK;
}

HRESULT detail::WritePropertyBlock(IByteStream* s, const PropertyMap& props) {
    if (props.size() > 0xFFFF) return E_FAIL;  // the count has 16 bits
    for (const auto& [k, v] : props)
        if (k.size() > kMaxPropertyKey || v.size() > kMaxPropertyValue) return E_FAIL;  // could not be read back
    if (FAILED(WriteU16(s, static_cast<uint32_t>(props.size())))) return E_FAIL;
    for (const auto& [k, v] : props) {
        if (FAILED(WriteU16(s, static_cast<uint32_t>(k.size())))) return E_FAIL;
        if (!k.empty() && s->Write(k.data(), static_cast<uint32_t>(k.size())) < 0) return E_FAIL;
        if (FAILED(WriteU16(s, static_cast<uint32_t>(v.size())))) return E_FAIL;
        if (!v.empty() && s->Write(v.data(), static_cast<uint32_t>(v.size())) < 0) return E_FAIL;
    }
    return S_OK;
}

HRESULT detail::ReadPropertyBlock(IByteStream* s, PropertyMap& props) {
    uint16_t n = 0;
    if (FAILED(ReadU16(s, &n))) return E_FAIL;
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t klen = 0;
        if (FAILED(ReadU16(s, &klen)) || klen > kMaxPropertyKey) return E_FAIL;
        std::string key(klen, '\0');
        if (klen && s->Read(key.data(), klen) < 0) return E_FAIL;
        uint16_t vlen = 0;
        if (FAILED(ReadU16(s, &vlen)) || vlen > kMaxPropertyValue) return E_FAIL;
        std::string value(vlen, '\0');
        if (vlen && s->Read(value.data(), vlen) < 0) return E_FAIL;
        props[key] = value;
    }
    return S_OK;
}

HRESULT CreateSignalContainer(ISignalContainer** out, IHandleManager* manager) {
    if (!out) return E_POINTER;
    ComPtr<IHandleManager> own;
    if (!manager && SUCCEEDED(CreateHandleManager(own.put()))) manager = own.get();
    auto* c = new (std::nothrow) CSignalContainer(manager);
    if (!c) return E_OUTOFMEMORY;
    return c->QueryInterface(IID_ISignalContainer, reinterpret_cast<void**>(out));
}

HRESULT CreateHandleManager(IHandleManager** out) {
    if (!out) return E_POINTER;
    auto* m = new (std::nothrow) CHandleManager;
    if (!m) return E_OUTOFMEMORY;
    return m->QueryInterface(IID_IHandleManager, reinterpret_cast<void**>(out));
}

}  // namespace wtools
