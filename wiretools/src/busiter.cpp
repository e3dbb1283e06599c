// The bus event iterator: merges the waveform stores of the scalar leaves
// below a composite signal into one walk in time order.
#include <memory>
#include <new>
#include <vector>

#include "wiretools/signals.h"

namespace wtools {

using plat::com::ComBase;
using plat::com::ComPtr;

const IID IID_IBusEventIterator = {0x485F9040, 0x0CBC, 0x11D1, {0xA5, 0xBC, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};

namespace {

class BusEventIterator;

class BusEventView final : public IBusEvent {
public:
    explicit BusEventView(BusEventIterator* owner) : owner_(owner) {}
    int64_t GetTime() override;
    uint32_t GetCount() override;
    uint32_t GetValueSize(uint32_t index) override;
    uint32_t GetValue(uint32_t index, void* buffer, uint32_t size) override;
    const unsigned char* GetValueAddress(uint32_t index) override;
    uint32_t GetState() override;
    uint32_t GetLeafCount() override { return GetCount(); }

private:
    BusEventIterator* owner_;
};

class BusEventIterator final : public ComBase<IBusEventIterator> {
public:
    explicit BusEventIterator(ISignal* bus) : bus_(bus), view_(this) {}

    HRESULT QueryInterface(const IID& iid, void** out) override { return Query(iid, IID_IBusEventIterator, out); }

    IBusEvent* GetCurrentEvent() override { return &view_; }

    HRESULT Next() override {
        int64_t next = -1;
        bool anyEmpty = false;
        for (const auto& it : leaves_) {
            if (!it->HasEvents()) {
                anyEmpty = true;
                break;
            }
            int64_t t = it->GetCurrentTime();
            if (t != -1 && (next == -1 || t < next)) next = t;
        }
        if (anyEmpty) next = -1;
        time_ = next;
        if (next == -1) return S_FALSE;
        for (size_t i = 0; i < leaves_.size(); ++i) {
            int64_t t = leaves_[i]->GetCurrentTime();
            if (t != -1 && t <= next) {
                IWaveEvent* event = nullptr;
                uint32_t fetched = 0;
                if (leaves_[i]->Next(1, &event, &fetched) == S_OK && fetched == 1) current_[i] = event;
            }
        }
        return S_OK;
    }

    void Reset() override {
        for (size_t i = 0; i < leaves_.size(); ++i) {
            leaves_[i]->Reset();
            Refresh(i);
        }
        time_ = -1;
    }

    HRESULT Seek(int64_t time, uint32_t mode) override {
        const uint32_t leafMode = mode == 0 ? kFindNotAfter : mode;
        HRESULT last = S_OK;
        for (const auto& it : leaves_) {
            last = it->Seek(time, leafMode);
            if (FAILED(last)) break;
        }
        bool found = false;
        for (size_t i = 0; i < leaves_.size(); ++i) {
            Refresh(i);
            if (current_[i] && current_[i]->GetTime() == time) found = true;
        }
        if (FAILED(last)) return last;
        if (mode != 0) return last;
        return found ? S_OK : E_FAIL;
    }

    uint32_t GetTotalSize() override {
        uint32_t total = 0;
        for (uint32_t s : sizes_) total += s;
        return total;
    }

    // Collects the leaves below `container`, depth first in container order.
    bool Collect(ISignalContainer* container, int depth) {
        if (depth > 64) return false;
        ComPtr<ISignalEnum> e;
        if (FAILED(container->EnumSignals(e.put())) || !e) return false;
        bool ok = true;
        ISignal* child = nullptr;
        uint32_t fetched = 0;
        while (e->Next(1, &child, &fetched) == S_OK && fetched == 1) {
            if (!ok) continue;
            if (child->GetWave()) {
                ComPtr<IWaveEventIterator> it;
                if (FAILED(child->CreateEventIterator(it.put())) || !it) {
                    ok = false;
                    continue;
                }
                leaves_.push_back(std::move(it));
                current_.push_back(nullptr);
                sizes_.push_back(static_cast<uint32_t>(child->GetValueSize()));
            } else if (ISignalContainer* sub = child->GetChildren()) {
                if (!Collect(sub, depth + 1)) ok = false;
            }
        }
        return ok;
    }

    void Refresh(size_t i) {
        IWaveEvent* event = nullptr;
        current_[i] = SUCCEEDED(leaves_[i]->Current(&event)) ? event : nullptr;
    }

    ISignal* bus_;
    int64_t time_ = -1;
    std::vector<ComPtr<IWaveEventIterator>> leaves_;
    std::vector<IWaveEvent*> current_;
    std::vector<uint32_t> sizes_;
    BusEventView view_;
};

int64_t BusEventView::GetTime() { return owner_->time_; }
uint32_t BusEventView::GetCount() { return static_cast<uint32_t>(owner_->leaves_.size()); }
uint32_t BusEventView::GetValueSize(uint32_t index) {
    return index < owner_->sizes_.size() ? owner_->sizes_[index] : 0;
}
uint32_t BusEventView::GetValue(uint32_t index, void* buffer, uint32_t size) {
    if (index >= owner_->current_.size() || !owner_->current_[index]) return 0;
    return owner_->current_[index]->GetValue(buffer, size);
}
const unsigned char* BusEventView::GetValueAddress(uint32_t index) {
    if (index >= owner_->current_.size() || !owner_->current_[index]) return nullptr;
    return owner_->current_[index]->GetValueAddress();
}
uint32_t BusEventView::GetState() {
    bool allMarked = true;
    bool anyBit1 = false;
    for (IWaveEvent* e : owner_->current_) {
        if (!e || e->GetTime() != owner_->time_) continue;
        if (!(e->GetFlags() & 1)) allMarked = false;
        if (e->GetFlags() & 2) anyBit1 = true;
    }
    return (allMarked ? 1u : 0u) | (anyBit1 ? 2u : 0u);
}

}  // namespace

HRESULT CreateBusEventIterator(ISignal* bus, IBusEventIterator** out) {
    if (!out) return E_POINTER;
    if (!bus || !bus->GetChildren()) return E_INVALIDARG;
    auto* it = new (std::nothrow) BusEventIterator(bus);
    if (!it) return E_OUTOFMEMORY;
    if (!it->Collect(bus->GetChildren(), 0)) {
        delete it;
        return E_FAIL;
    }
    it->Reset();
    return it->QueryInterface(IID_IBusEventIterator, reinterpret_cast<void**>(out));
}

}  // namespace wtools
