// Signal waveform stores: time-ordered arrays of event records with binary
// searches by time.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "wiretools/signals.h"

namespace wtools {

using plat::com::ComBase;
using plat::com::ComPtr;

const IID IID_ISignalWave = {0x3089B360, 0xFDD0, 0x11D0, {0xA2, 0x29, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const IID IID_IWaveEventIterator = {0x07E56E20, 0xFF99, 0x11D0, {0xA2, 0x29, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};

namespace {

// Fixed-size event record that the store keeps by value in its vectors. V is the number of value
// bytes, so setting takes exactly V bytes while reading accepts any buffer of at least V and
// returns how many bytes were copied, 0 on refusal.
template <uint32_t V>
class WaveEvent final : public IWaveEvent {
public:
    int64_t time = 0;
    unsigned char value[V] = {};
    uint8_t flags = 0;

    int64_t GetTime() const override { return time; }
    uint32_t GetSize() const override { return V; }
    bool SetValue(const void* v, uint32_t size) override {
        if (!v || size != V) return false;
        std::memcpy(value, v, V);
        return true;
    }
    uint32_t GetValue(void* buffer, uint32_t size) const override {
        if (!buffer || size < V) return 0;
        std::memcpy(buffer, value, V);
        return V;
    }
    const unsigned char* GetValueAddress() const override { return value; }
    uint8_t GetFlags() const override { return flags; }
    void SetFlags(uint8_t f) override { flags = f; }
};

template <uint32_t V>
class SignalWave;

// Walks a store by position instead of holding a vector iterator, so the cursor survives a
// reallocation when events are added. The event pointers it hands out do point into the vector and
// go stale once the store grows, merges or erases.
template <uint32_t V>
class WaveIterator final : public ComBase<IWaveEventIterator> {
public:
    explicit WaveIterator(SignalWave<V>* store) : store_(store) {}

    HRESULT QueryInterface(const IID& iid, void** out) override { return Query(iid, IID_IWaveEventIterator, out); }
    HRESULT Current(IWaveEvent** out) override;
    HRESULT Next(uint32_t count, IWaveEvent** events, uint32_t* fetched) override;
    void Reset() override { index_ = 0; }
    bool NotFirst() override { return index_ != 0; }
    bool NotLast() override;
    bool HasEvents() override;
    int64_t GetCurrentTime() override;
    HRESULT Seek(int64_t time, uint32_t mode) override;

private:
    ComPtr<SignalWave<V>> store_;
    size_t index_ = 0;
};

template <uint32_t V>
class SignalWave final : public ComBase<ISignalWave> {
public:
    std::vector<WaveEvent<V>> events;
    // Events waiting for CommitEarlierEvents, in the order they arrived, which has to be latest
    // time first.
    std::vector<WaveEvent<V>> earlier;
    // Delta of the last call that wrote the back event. It only decides between values that share
    // one time.
    uint32_t lastDelta = 0;

    HRESULT QueryInterface(const IID& iid, void** out) override { return Query(iid, IID_ISignalWave, out); }

    // A null value or one shorter than V is ignored without an error: a new event then keeps its
    // zero bytes, an overwritten one its old value. Of a longer value the first V bytes are taken.
    static void CopyIn(WaveEvent<V>& e, const void* value, uint32_t size) {
        if (value && size >= V) std::memcpy(e.value, value, V);
    }

    // Appends without sorting or checking, so callers must deliver times in ascending order or the
    // binary searches break. A repeat of the last time replaces the value instead of adding an
    // event, unless its delta is lower: after time 10, delta 2, a call with delta 1 is dropped
    // with S_OK, while delta 2 or 3 overwrites.
    HRESULT AddEvent(int64_t time, uint32_t delta, const void* value, uint32_t size) override {
        if (!events.empty() && events.back().time == time) {
            if (delta < lastDelta) return S_OK;
            CopyIn(events.back(), value, size);
            lastDelta = delta;
            return S_OK;
        }
        WaveEvent<V> e;
        e.time = time;
        CopyIn(e, value, size);
        events.push_back(e);
        lastDelta = delta;
        return S_OK;
    }

    HRESULT AddMarkedEvent(int64_t time, uint32_t delta, const void* value, uint32_t size) override {
        if (!events.empty() && events.back().time == time) {
            CopyIn(events.back(), value, size);
            // Bit 0 is the mark. A plain event at this time goes from 0 to 3, so it can still be
            // told from one created here with 1; flags that already carry the mark stay as they
            // are.
            if (!(events.back().flags & 1)) events.back().flags = 3;
            lastDelta = delta;
            return S_OK;
        }
        WaveEvent<V> e;
        e.time = time;
        e.flags = 1;
        CopyIn(e, value, size);
        events.push_back(e);
        lastDelta = delta;
        return S_OK;
    }

    HRESULT Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return E_NOTIMPL; }

    HRESULT AddEarlierEvent(int64_t time, const void* value, uint32_t size) override {
        WaveEvent<V> e;
        e.time = time;
        CopyIn(e, value, size);
        earlier.push_back(e);
        return S_OK;
    }

    // Puts the waiting events in front, reversed and unsorted. With 40, 50 stored and 30, 20, 10
    // added in that order, the result is 10, 20, 30, 40, 50. The order holds only if the waiting
    // times descend and lie before the first stored one.
    HRESULT CommitEarlierEvents() override {
        std::vector<WaveEvent<V>> merged(earlier.rbegin(), earlier.rend());
        merged.insert(merged.end(), events.begin(), events.end());
        events.swap(merged);
        earlier.clear();
        return S_OK;
    }

    HRESULT DiscardEarlierEvents() override {
        earlier.clear();
        return S_OK;
    }

    // Waiting earlier events are not touched and can still be committed afterwards.
    HRESULT ClearEvents() override {
        events.clear();
        lastDelta = 0;
        return S_OK;
    }

    HRESULT CreateIterator(IWaveEventIterator** out) override {
        if (!out) return E_POINTER;
        auto* it = new (std::nothrow) WaveIterator<V>(this);
        if (!it) return E_OUTOFMEMORY;
        // This reference belongs to the caller, who has to release it.
        it->AddRef();
        *out = it;
        return S_OK;
    }

    // Index of the event that the search mode selects, or -1.
    long Search(int64_t time, uint32_t mode) const {
        // The lower bound is the first event at or after the time, the upper bound the first one
        // after it. With events at 10, 20, 30 and time 20 they are 1 and 2, so exact gives 1,
        // before 0, after 2, not-after 1 and not-before 1. For time 25 both are 2, and exact gives
        // -1.
        auto less = [](const WaveEvent<V>& e, int64_t t) { return e.time < t; };
        auto greater = [](int64_t t, const WaveEvent<V>& e) { return t < e.time; };
        auto lb = std::lower_bound(events.begin(), events.end(), time, less);
        auto ub = std::upper_bound(events.begin(), events.end(), time, greater);
        switch (mode) {
        case kFindExact: return (lb != events.end() && lb->time == time) ? lb - events.begin() : -1;
        case kFindBefore: return lb != events.begin() ? (lb - events.begin()) - 1 : -1;
        case kFindAfter: return ub != events.end() ? ub - events.begin() : -1;
        case kFindNotAfter: return ub != events.begin() ? (ub - events.begin()) - 1 : -1;
        case kFindNotBefore: return lb != events.end() ? lb - events.begin() : -1;
        default: return -1;
        }
    }

    // A null out only asks whether such an event exists. The pointer returned refers into the
    // vector and lasts until the vector changes.
    HRESULT FindEvent(int64_t time, uint32_t mode, IWaveEvent** out) override {
        long i = Search(time, mode);
        if (i < 0) return E_FAIL;
        if (out) *out = &events[static_cast<size_t>(i)];
        return S_OK;
    }

    HRESULT RemoveEvent(int64_t time) override {
        for (auto it = events.begin(); it != events.end(); ++it) {
            if (it->time == time) {
                events.erase(it);
                return S_OK;
            }
        }
        return E_FAIL;
    }

    // Both ends are inclusive, -1 leaves an end open, and reversed ends are swapped. With 10, 20,
    // 30, 40 stored, a call from 30 to 15 removes 20 and 30. E_FAIL means that nothing lies at or
    // after the start; a range that falls into a gap, such as 12 to 18, removes nothing and still
    // returns S_OK.
    HRESULT RemoveEvents(int64_t from, int64_t to) override {
        if (from != -1 && to != -1 && to < from) std::swap(from, to);
        auto less = [](const WaveEvent<V>& e, int64_t t) { return e.time < t; };
        auto greater = [](int64_t t, const WaveEvent<V>& e) { return t < e.time; };
        auto first = from == -1 ? events.begin() : std::lower_bound(events.begin(), events.end(), from, less);
        auto last = to == -1 ? events.end() : std::upper_bound(events.begin(), events.end(), to, greater);
        if (first == events.end()) return E_FAIL;
        if (last > first) events.erase(first, last);
        return S_OK;
    }

    int GetEventsCount() override { return static_cast<int>(events.size()); }
    uint32_t GetValueSize() override { return V; }
    int64_t GetFirstTime() override { return events.empty() ? -1 : events.front().time; }
    int64_t GetLastTime() override { return events.empty() ? -1 : events.back().time; }

    HRESULT GetEventValueAt(uint32_t index, void* buffer, uint32_t size) override {
        if (index >= events.size() || size < V || !buffer) return E_INVALIDARG;
        return events[index].GetValue(buffer, size) ? S_OK : E_FAIL;
    }

private:
};

template <uint32_t V>
HRESULT WaveIterator<V>::Current(IWaveEvent** out) {
    if (index_ >= store_->events.size()) return E_FAIL;
    if (out) *out = &store_->events[index_];
    return S_OK;
}

// Fetches from the current position and moves past what it fetched. A partial batch is still S_OK:
// with 3 events, position 1 and count 5, fetched becomes 2, and only the next call returns
// S_FALSE. A null events array just skips forward.
template <uint32_t V>
HRESULT WaveIterator<V>::Next(uint32_t count, IWaveEvent** events, uint32_t* fetched) {
    uint32_t n = 0;
    while (n < count && index_ < store_->events.size()) {
        if (events) events[n] = &store_->events[index_];
        ++n;
        ++index_;
    }
    if (fetched) *fetched = n;
    return n > 0 ? S_OK : S_FALSE;
}

template <uint32_t V>
bool WaveIterator<V>::NotLast() {
    // Adding to the index instead of subtracting from the size keeps an empty store from wrapping
    // round to a huge unsigned number.
    return index_ + 1 < store_->events.size();
}

template <uint32_t V>
bool WaveIterator<V>::HasEvents() {
    return !store_->events.empty();
}

template <uint32_t V>
int64_t WaveIterator<V>::GetCurrentTime() {
    return index_ < store_->events.size() ? store_->events[index_].time : -1;
}

// A failed search leaves the position where it was. The sign has to be checked before the cast,
// since -1 would turn into a huge index.
template <uint32_t V>
HRESULT WaveIterator<V>::Seek(int64_t time, uint32_t mode) {
    long i = store_->Search(time, mode);
    if (i < 0) return E_FAIL;
    index_ = static_cast<size_t>(i);
    return S_OK;
}

}  // namespace

// Sizes 1, 2 and 4 share the four-byte store, which reports 4 as its value size and ignores
// shorter input, so callers pass four bytes even for one-byte values. Any other size except 8
// leaves the pointer null and ends in E_OUTOFMEMORY.
HRESULT CreateSignalWave(uint32_t valueSize, ISignalWave** out) {
    if (!out) return E_POINTER;
    ISignalWave* store = nullptr;
    if (valueSize == 1 || valueSize == 2 || valueSize == 4)
        store = new (std::nothrow) SignalWave<4>;
    else if (valueSize == 8)
        store = new (std::nothrow) SignalWave<8>;
    if (!store) return E_OUTOFMEMORY;
    return store->QueryInterface(IID_ISignalWave, reinterpret_cast<void**>(out));
}

}  // namespace wtools
