/*
 * Sends document events to the sinks connected to an object. The constructor looks up the object's
 * connection point for these events, and each public method wraps one sink call in a lambda for
 * Dispatch, which runs it over the connections. An object without such a point leaves the
 * dispatcher empty, and its events then go nowhere without an error.
 */
#include "addinkit/addinkit.h"

namespace Addinkit {

using hostframe::IID_IPlugInDocumentEventSink;
using hostframe::IPlugInDocumentEventSink;
using plat::com::ComPtr;

CDocEventDispatcher::CDocEventDispatcher(IUnknown* container) {
    if (!container) return;
    ComPtr<plat::com::IConnectionPointContainer> cpc;
    if (FAILED(container->QueryInterface(plat::com::IID_IConnectionPointContainer,
                                         reinterpret_cast<void**>(cpc.put()))) ||
        !cpc)
        return;
    cpc->FindConnectionPoint(IID_IPlugInDocumentEventSink, m_pConnectionPoint.put());
}

// An error from a sink does not end the round: with S_OK, E_FAIL, S_OK all three sinks are called.
template <class Call>
void CDocEventDispatcher::Dispatch(const Call& call) {
    if (!m_pConnectionPoint) return;
    // The enumeration starts afresh for each event, so a stop has no effect on the next one.
    ComPtr<plat::com::IEnumConnections> connections;
    if (FAILED(m_pConnectionPoint->EnumConnections(connections.put())) || !connections) return;
    plat::com::CONNECTDATA cd;
    uint32_t fetched = 0;
    while (connections->Next(1, &cd, &fetched) == S_OK && fetched == 1) {
        // Next hands over a reference in pUnk. Adopt takes it without adding another, so it is
        // released on every way out of this pass.
        ComPtr<IUnknown> object = ComPtr<IUnknown>::Adopt(cd.pUnk);
        if (!object) continue;
        ComPtr<IPlugInDocumentEventSink> sink;
        if (FAILED(object->QueryInterface(IID_IPlugInDocumentEventSink, reinterpret_cast<void**>(sink.put()))) ||
            !sink)
            continue;
        // S_FALSE keeps this event from the sinks after this one.
        if (call(sink.get()) == S_FALSE) return;
    }
}

void CDocEventDispatcher::DispatchNewDocEvent(uint32_t templateId) {
    Dispatch([&](IPlugInDocumentEventSink* s) { return s->New(templateId); });
}

void CDocEventDispatcher::DispatchOpenDocEvent(uint32_t templateId, const char* path, const char* extendedId) {
    Dispatch([&](IPlugInDocumentEventSink* s) { return s->Open(templateId, path, extendedId); });
}

void CDocEventDispatcher::DispatchSavedDocEvent(const char* path, const char* extendedId) {
    Dispatch([&](IPlugInDocumentEventSink* s) { return s->Saved(path, extendedId); });
}

void CDocEventDispatcher::DispatchReloadedDocEvent(const char* path, const char* extendedId) {
    Dispatch([&](IPlugInDocumentEventSink* s) { return s->Reloaded(path, extendedId); });
}

void CDocEventDispatcher::DispatchModifiedDocEvent(int32_t modified, const char* path, const char* extendedId) {
    Dispatch([&](IPlugInDocumentEventSink* s) { return s->Modified(modified, path, extendedId); });
}

}  // namespace Addinkit
