// Connection points: how an object hands its outgoing calls (events) to the
// sinks that advised it.  A container answers FindConnectionPoint with one
// point per outgoing interface; a point keeps the advised sinks under
// cookies and lists them through an enumerator.  `ConnectionPoint` is a
// ready point that containers hold.
#pragma once

#include "platform/com.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace plat::com {

extern const GUID IID_IConnectionPointContainer;
extern const GUID IID_IConnectionPoint;
extern const GUID IID_IEnumConnections;

inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);

class IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk = nullptr;  // one reference, which the receiver releases
    uint32_t dwCookie = 0;
};

class IEnumConnections : public IUnknown {
public:
    // Up to `count` connections; S_FALSE when fewer were left.
    virtual HRESULT Next(uint32_t count, CONNECTDATA* out, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** out) = 0;

protected:
    ~IEnumConnections() = default;
};

class IConnectionPoint : public IUnknown {
public:
    virtual HRESULT GetConnectionInterface(GUID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
    // The sink is asked for the point's interface; its cookie is never 0.
    virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(uint32_t cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** out) = 0;

protected:
    ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
public:
    // Enumerating all points is not offered by our containers (E_NOTIMPL);
    // callers find a point by its interface.
    virtual HRESULT EnumConnectionPoints(void** out) = 0;
    virtual HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** out) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// A connection point for one outgoing interface.  It refers to its
// container without a reference (the container owns the point).  The
// enumerator takes a copy of the connections, so sinks may unadvise while
// an event is delivered.
class ConnectionPoint final : public ComBase<IConnectionPoint> {
public:
    ConnectionPoint(const GUID& iid, IConnectionPointContainer* container) : iid_(iid), container_(container) {}
    // A new point with one reference for the caller.
    static ComPtr<ConnectionPoint> Make(const GUID& iid, IConnectionPointContainer* container);

    HRESULT QueryInterface(const GUID& iid, void** out) override { return Query(iid, IID_IConnectionPoint, out); }
    HRESULT GetConnectionInterface(GUID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
    HRESULT Unadvise(uint32_t cookie) override;
    HRESULT EnumConnections(IEnumConnections** out) override;

    // The advised sinks (as their point interface), in the order advised.
    std::vector<ComPtr<IUnknown>> Sinks() const;
    // Drops every sink (the container is going away).
    void Clear() { sinks_.clear(); }

private:
    GUID iid_;
    IConnectionPointContainer* container_;
    std::vector<std::pair<uint32_t, ComPtr<IUnknown>>> sinks_;
    uint32_t nextCookie_ = 1;
};

}  // namespace plat::com
