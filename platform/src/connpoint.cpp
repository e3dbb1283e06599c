/*
 * Implements COM connection points, through which an object keeps the sinks that want its events.
 * Advise asks a sink for the point's interface, stores the answer under a new cookie and returns
 * that cookie, which Unadvise later needs to remove it. Enumerators and Sinks work on copies of
 * the list, so connections may come and go while a caller walks through one.
 */
#include "platform/connpoint.h"

namespace plat::com {

// {B196B284-BAB4-101A-B69C-00AA00341D07}
const GUID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {B196B286-BAB4-101A-B69C-00AA00341D07}
const GUID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {B196B287-BAB4-101A-B69C-00AA00341D07}
const GUID IID_IEnumConnections = {0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

namespace {

// Walks a snapshot taken when it was made. Its ComPtr entries hold the sinks even after an
// Unadvise.
class EnumConnections final : public ComBase<IEnumConnections> {
public:
    explicit EnumConnections(std::vector<std::pair<uint32_t, ComPtr<IUnknown>>> items) : items_(std::move(items)) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override { return Query(iid, IID_IEnumConnections, out); }
    // Copies up to count entries from the current position. With 5 connections and position 3,
    // asking for 3 gives 2, sets fetched to 2 and returns S_FALSE.
    HRESULT Next(uint32_t count, CONNECTDATA* out, uint32_t* fetched) override {
        if (!out && count) return E_POINTER;
        uint32_t n = 0;
        for (; n < count && pos_ < items_.size(); ++n, ++pos_) {
            out[n].dwCookie = items_[pos_].first;
            out[n].pUnk = items_[pos_].second.get();
            // The caller gets its own reference and must release it.
            if (out[n].pUnk) out[n].pUnk->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    // A skip past the end stops at the end and returns S_FALSE; one that lands exactly there is
    // still S_OK.
    HRESULT Skip(uint32_t count) override {
        const size_t left = items_.size() - pos_;
        if (count > left) {
            pos_ = items_.size();
            return S_FALSE;
        }
        pos_ += count;
        return S_OK;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    // The copy has its own list and starts at the same position, then moves independently.
    HRESULT Clone(IEnumConnections** out) override {
        if (!out) return E_POINTER;
        auto* copy = new EnumConnections(items_);
        copy->pos_ = pos_;
        return copy->QueryInterface(IID_IEnumConnections, reinterpret_cast<void**>(out));
    }

private:
    std::vector<std::pair<uint32_t, ComPtr<IUnknown>>> items_;
    size_t pos_ = 0;
};

}  // namespace

ComPtr<ConnectionPoint> ConnectionPoint::Make(const GUID& iid, IConnectionPointContainer* container) {
    return ComPtr<ConnectionPoint>(new ConnectionPoint(iid, container));
}

HRESULT ConnectionPoint::GetConnectionInterface(GUID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

// Without a container the caller gets null and E_UNEXPECTED; otherwise it must release the
// pointer.
HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    *out = container_;
    if (!container_) return E_UNEXPECTED;
    container_->AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    ComPtr<IUnknown> asked;
    // The pointer kept is the one returned for iid_, not the sink passed in, so code that fires
    // events can cast it to that interface. After a refusal the cookie stays 0.
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(asked.put()))) || !asked)
        return CONNECT_E_CANNOTCONNECT;
    *cookie = nextCookie_++;
    sinks_.emplace_back(*cookie, std::move(asked));
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->first == cookie) {
            // Released after it left the list: its Release may call back.
            ComPtr<IUnknown> gone = std::move(it->second);
            sinks_.erase(it);
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    // Qualified because inside this class the plain name means the member function.
    auto* e = new plat::com::EnumConnections(sinks_);
    return e->QueryInterface(IID_IEnumConnections, reinterpret_cast<void**>(out));
}

// Returns ComPtr copies, so the code firing events can loop over them even if a sink calls
// Unadvise from its handler.
std::vector<ComPtr<IUnknown>> ConnectionPoint::Sinks() const {
    std::vector<ComPtr<IUnknown>> out;
    for (const auto& s : sinks_) out.push_back(s.second);
    return out;
}

}  // namespace plat::com
