/*
 * Base of a plug-in document: it keeps the path, owns one docked view window and offers the
 * connection point for document events. The Fire methods build a CDocEventDispatcher on the
 * document itself, which comes back through QueryInterface and FindConnectionPoint to reach
 * m_pPoint. CreateView fills m_pWindow and DestroyView empties it; Activate and SetPath allow for
 * its being null.
 */
#include "addinkit/addinkit.h"
#include "platform_window/window.h"

#include <cstdio>

namespace Addinkit {

using namespace hostframe;
using plat::com::ComPtr;
namespace pw = plat::win;

CPlugInDocument::CPlugInDocument() {
    m_pPoint = plat::com::ConnectionPoint::Make(IID_IPlugInDocumentEventSink, this);
}

// Sinks still advised hold the point, not the document: they are let go here.
CPlugInDocument::~CPlugInDocument() { m_pPoint->Clear(); }

HRESULT CPlugInDocument::QueryInterface(const GUID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The object has more than one IUnknown base. The IPlugIn one is the fixed answer, since COM
    // compares identity by this pointer.
    if (iid == plat::com::IID_IUnknown || iid == IID_IPlugIn) *out = static_cast<IPlugIn*>(this);
    else if (iid == IID_IPlugInDocument) *out = static_cast<IPlugInDocument*>(this);
    else if (iid == plat::com::IID_IConnectionPointContainer)
        *out = static_cast<plat::com::IConnectionPointContainer*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

uint32_t CPlugInDocument::Release() {
    const uint32_t n = --m_refs;
    if (n == 0) delete this;
    return n;
}

HRESULT CPlugInDocument::Close() {
    DestroyView();
    return S_OK;
}

HRESULT CPlugInDocument::Activate() { return m_pWindow ? m_pWindow->Activate() : E_FAIL; }

HRESULT CPlugInDocument::GetTemplate(uint32_t* id) {
    if (!id) return E_POINTER;
    *id = 0;
    return S_OK;
}

HRESULT CPlugInDocument::IsModified(int32_t* modified) {
    if (!modified) return E_POINTER;
    *modified = Modified() ? 1 : 0;
    return S_OK;
}

HRESULT CPlugInDocument::GetPathName(char* buffer, int32_t size) {
    if (!buffer || size <= 0) return E_INVALIDARG;
    // A long path is cut and the call still succeeds: size 5 turns "a.sbw" into "a.sb" and a
    // terminator.
    std::snprintf(buffer, size_t(size), "%s", m_path.c_str());
    return S_OK;
}

HRESULT CPlugInDocument::FindConnectionPoint(const GUID& iid, plat::com::IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IPlugInDocumentEventSink) return plat::com::CONNECT_E_NOCONNECTION;
    *out = m_pPoint.get();
    m_pPoint->AddRef();
    return S_OK;
}

pw::Wnd* CPlugInDocument::CreateView(IUnknown* framework, uint32_t cookie, const char* windowClass,
                                     const std::function<std::unique_ptr<pw::Wnd>()>& factory, uint32_t style) {
    auto& desk = pw::TheDesktop();
    // A class name is registered once, so a later call with the same name keeps the first factory
    // and ignores its own.
    if (!desk.FindClass(windowClass)) {
        pw::WndClass c;
        c.name = windowClass;
        c.factory = factory;
        desk.RegisterClass(c);
    }
    ComPtr<IFrameWindowServer> windows;
    if (framework) framework->QueryInterface(IID_IFrameWindowServer, reinterpret_cast<void**>(windows.put()));
    PlugInWindowDesc desc{windowClass, style, 0};
    if (!windows || FAILED(windows->CreateDockedWindow(cookie, &desc, nullptr, nullptr, m_pWindow.put())) ||
        !m_pWindow)
        return nullptr;
    pw::HWND h = 0;
    m_pWindow->GetWindowHandle(&h);
    return desk.FromHandle(h);
}

void CPlugInDocument::DestroyView() {
    // A second call finds m_pWindow null and does nothing, so Close may follow an earlier
    // DestroyView.
    if (m_pWindow) m_pWindow->Destroy();
    m_pWindow.reset();
}

void CPlugInDocument::SetPath(const char* path) {
    m_path = path ? path : "";
    if (m_pWindow) m_pWindow->SetCaption(0, m_path.c_str());
}

void CPlugInDocument::FireNew(uint32_t templateId) {
    // The cast chooses one IUnknown base; a direct conversion would be ambiguous.
    CDocEventDispatcher(static_cast<IPlugIn*>(this)).DispatchNewDocEvent(templateId);
}

void CPlugInDocument::FireOpened(uint32_t templateId, const char* path, const char* extendedId) {
    CDocEventDispatcher(static_cast<IPlugIn*>(this)).DispatchOpenDocEvent(templateId, path, extendedId);
}

void CPlugInDocument::FireSaved(const char* path) {
    // m_path is left alone, so saving under a new name also needs SetPath.
    CDocEventDispatcher(static_cast<IPlugIn*>(this)).DispatchSavedDocEvent(path, nullptr);
}

void CPlugInDocument::FireModified(bool modified) {
    CDocEventDispatcher(static_cast<IPlugIn*>(this)).DispatchModifiedDocEvent(modified, m_path.c_str(), nullptr);
}

}  // namespace Addinkit
