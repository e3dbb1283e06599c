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
        handleCursor_ = map_.begin();
        handleCursorValid_ = true;
        return NextHandle();
    }
    int NextHandle() override {
        if (!handleCursorValid_ || handleCursor_ == map_.end()) return -1;
        int h = handleCursor_->first;
        ++handleCursor_;
        return h;
    }
    ISignal* FirstSignal(int handle) override {
        list_.clear();
        listPos_ = 0;
        auto it = map_.find(handle);
        if (it != map_.end()) list_ = it->second;
        return NextSignal();
    }
    ISignal* NextSignal() override {
        while (listPos_ < list_.size()) {
            ISignal* s = list_[listPos_++];
            if (s->GetHandle() != -1) return s;
        }
        return nullptr;
    }
    HRESULT AddSignal(ISignal* signal) override {
        if (!signal) return E_INVALIDARG;
        int h = signal->GetHandle();
        if (h == -1 || !signal->GetWave()) return E_INVALIDARG;
        Invalidate();
        auto& list = map_[h];
        if (std::find(list.begin(), list.end(), signal) == list.end()) list.push_back(signal);
        return S_OK;
    }
    HRESULT RemoveSignal(ISignal* signal) override {
        if (!signal) return E_FAIL;
        auto it = map_.find(signal->GetHandle());
        if (it == map_.end()) return E_FAIL;
        auto pos = std::find(it->second.begin(), it->second.end(), signal);
        if (pos == it->second.end()) return E_FAIL;
        Invalidate();
        it->second.erase(pos);
        if (it->second.empty()) map_.erase(it);
        return S_OK;
    }
    // Removes the signal under whatever handle it is listed (its handle may
    // have changed since it was added).
    void Forget(ISignal* signal) {
        for (auto it = map_.begin(); it != map_.end();) {
            auto pos = std::find(it->second.begin(), it->second.end(), signal);
            if (pos != it->second.end()) {
                Invalidate();
                it->second.erase(pos);
            }
            if (it->second.empty())
                it = map_.erase(it);
            else
                ++it;
        }
        list_.erase(std::remove(list_.begin(), list_.end(), signal), list_.end());
    }
    HRESULT RemoveHandle(int handle) override {
        auto it = map_.find(handle);
        if (it == map_.end()) return E_FAIL;
        Invalidate();
        map_.erase(it);
        return S_OK;
    }
    void Clear() override {
        Invalidate();
        map_.clear();
        list_.clear();
    }

private:
    // The handle cursor does not survive changes of the map.
    void Invalidate() { handleCursorValid_ = false; }

    std::map<int, std::vector<ISignal*>> map_;
    std::map<int, std::vector<ISignal*>>::iterator handleCursor_;
    bool handleCursorValid_ = false;
    std::vector<ISignal*> list_;  // a copy of the cursor's list
    size_t listPos_ = 0;
};

// ---- container ----

class CSignalContainer;

class CSignalEnum final : public ComBase<ISignalEnum> {
public:
    explicit CSignalEnum(CSignalContainer* c);
    HRESULT QueryInterface(const IID& iid, void** out) override { return Query(iid, IID_ISignalEnum, out); }
    HRESULT Next(uint32_t count, ISignal** signals, uint32_t* fetched) override;
    void Reset() override { pos_ = 0; }

private:
    ComPtr<CSignalContainer> container_;
    size_t pos_ = 0;
};

class CSignalContainer final : public ComBase<ISignalContainer> {
public:
    explicit CSignalContainer(IHandleManager* manager) : manager_(manager) {}
    ~CSignalContainer() override { Clear(); }

    HRESULT QueryInterface(const IID& iid, void** out) override { return Query(iid, IID_ISignalContainer, out); }

    HRESULT InsertBefore(ISignal* signal, ISignal* before) override {
        if (!signal) return E_INVALIDARG;
        auto it = Position(before);
        if (it == signals_.end()) return E_INVALIDARG;
        signals_.insert(it, ComPtr<ISignal>(signal));
        // The manager's answer is not this operation's (it succeeds once the
        // signal is listed).
        (void)Register(signal);
        return S_OK;
    }
    HRESULT Add(ISignal* signal) override {
        if (!signal) return E_INVALIDARG;
        signals_.emplace_back(signal);
        return Register(signal);
    }
    HRESULT Remove(ISignal* signal) override {
        auto it = Position(signal);
        if (it == signals_.end()) return E_FAIL;
        if (manager_) Unregister(manager_.get(), signal);
        signals_.erase(it);
        return S_OK;
    }
    HRESULT Replace(ISignal* old, ISignal* signal) override {
        auto it = Position(old);
        if (it == signals_.end() || !signal || signal->GetParent()) return E_INVALIDARG;
        signal->SetName(old->GetName());
        if (manager_) Unregister(manager_.get(), old);
        *it = ComPtr<ISignal>(signal);  // releases the old signal
        if (manager_) manager_->AddSignal(signal);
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
        signals.swap(signals_);
        for (auto& s : signals) {
            // A shared manager must not keep pointers to signals released here.
            if (manager_) Unregister(manager_.get(), s.get());
            s.reset();
        }
        // A manager that only this container holds is emptied as well; the
        // count is probed the way the original did (AddRef, then Release).
        if (manager_) {
            const uint32_t probe = manager_->AddRef();
            manager_->Release();
            if (probe == 2) manager_->Clear();
        }
    }

    int GetCount() override { return static_cast<int>(signals_.size()); }

    HRESULT SetHandles(const char* path, const int* handles, int count) override {
        if (count < 1 || !handles) return E_INVALIDARG;
        ISignal* found = nullptr;
        HRESULT hr = FindByPath(path, &found);
        if (FAILED(hr)) return hr;
        if (!manager_) return S_OK;  // nothing to bind handles in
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
        for (const auto& s : signals_) {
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
        if (!out || index >= signals_.size()) return E_INVALIDARG;
        *out = signals_[index].get();
        return S_OK;
    }

    HRESULT GetHandleManager(IHandleManager** out) override {
        if (!out) return E_POINTER;
        if (!manager_) return E_FAIL;
        *out = ComPtr<IHandleManager>(manager_).detach();
        return S_OK;
    }

    HRESULT SetHandleManager(IHandleManager* manager) override {
        manager_ = ComPtr<IHandleManager>(manager);
        for (const auto& s : signals_)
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
        maxTime_ = 0;
        for (uint32_t i = 0; i < count; ++i) {
            ComPtr<ISignal> s;
            hr = wtools::CreateStdSignal(1, nullptr, s.put());
            if (FAILED(hr)) return hr;
            // The stream is out of step after a broken record: stop here.
            hr = s->Load(stream, this, parent);
            if (FAILED(hr)) return hr;
            const int64_t maxTime = s->GetMaxTime();
            if (maxTime > maxTime_) maxTime_ = maxTime;
            // The loaded signal added itself to this container and dropped the
            // creator's reference itself.
            (void)s.detach();
        }
        return S_OK;
    }

    HRESULT Save(IByteStream* stream) override {
        if (!stream) return E_INVALIDARG;
        if (signals_.size() > 0xFFFF) return E_FAIL;  // the count has 16 bits
        HRESULT hr = WriteU16(stream, static_cast<uint32_t>(signals_.size()));
        if (FAILED(hr)) return hr;
        for (const auto& s : signals_) {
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
            if (s->GetMaxTime() > maxTime_) maxTime_ = s->GetMaxTime();
        }
        return S_OK;
    }

    HRESULT WriteDeclarations(eventpipe::IEventsStreamWrite* writer) override {
        if (!writer) return E_FAIL;
        if (!writer->BeginHeader()) return S_OK;
        HRESULT hr = S_OK;
        for (const auto& s : signals_) {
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

    int64_t GetMaxTime() override { return maxTime_; }

    std::vector<ComPtr<ISignal>> signals_;

private:
    std::vector<ComPtr<ISignal>>::iterator Position(ISignal* signal) {
        return std::find_if(signals_.begin(), signals_.end(), [&](const auto& s) { return s.get() == signal; });
    }
    HRESULT Register(ISignal* signal) {
        if (ISignalContainer* c = signal->GetChildren()) c->SetHandleManager(manager_.get());
        if (manager_) return manager_->AddSignal(signal);
        return S_OK;
    }

    void AssignHandles(ISignal* s, const int* handles, int count, int* used, int depth) {
        if (depth > 64 || *used >= count) return;
        ComPtr<ISignalEnum> e;
        if (FAILED(s->EnumChildren(e.put())) || !e) {
            int h = handles[(*used)++];
            manager_->RemoveSignal(s);
            s->SetHandle(h);
            ISignal* first = manager_->FirstSignal(h);
            s->SetWave(first ? first->GetWave() : nullptr);
            manager_->AddSignal(s);
            return;
        }
        ISignal* child = nullptr;
        uint32_t n = 0;
        while (*used < count && e->Next(1, &child, &n) == S_OK && n == 1)
            AssignHandles(child, handles, count, used, depth + 1);
    }

    ComPtr<IHandleManager> manager_;
    int64_t maxTime_ = 0;
};

CSignalEnum::CSignalEnum(CSignalContainer* c) : container_(c) {}

HRESULT CSignalEnum::Next(uint32_t count, ISignal** signals, uint32_t* fetched) {
    uint32_t n = 0;
    while (n < count && pos_ < container_->signals_.size()) {
        if (signals) signals[n] = container_->signals_[pos_].get();
        ++n;
        ++pos_;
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
