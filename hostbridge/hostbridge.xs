/* hostbridge: the host frame's plug-in services for Perl scripts.  The
   frame is $Veltrix::hostbridge::Unknown, its IUnknown pointer as an
   integer; interfaces asked for by identifier come back as OLE objects,
   windows, documents and registry keys as plain integers. */
/* The C++ headers come before Perl's, whose macros (New, do_open, ...)
   would otherwise rewrite them. */
#include "hostframe/plugin.h"
#include "platform/dispatch.h"
#include "platform_window/uiscript.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define PERL_NO_GET_CONTEXT
#include "EXTERN.h"
#include "perl.h"
#include "XSUB.h"

using namespace hostframe;
using plat::com::IDispatch;
using plat::com::VARIANT;

namespace {

const char kOleKey[] = "___Perl___OLEObject___";

struct KBadGUID {};

/* "33DC78E4-FFD9-11D0-A411-004005596332": groups of 8, 4, 4, 4 and 12 hex
   digits, no braces; anything after the twelfth digit is ignored. */
unsigned long HexField(const char*& p, size_t digits) {
    // Copied up to the text's end: a short text is refused, never read past.
    char buffer[9] = {};
    for (size_t i = 0; i < digits; ++i) {
        if (!p[i]) throw KBadGUID();
        buffer[i] = p[i];
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(buffer, &end, 16);
    if (end != buffer + digits) throw KBadGUID();
    p += digits;
    return value;
}

void Dash(const char*& p) {
    if (*p != '-') throw KBadGUID();
    ++p;
}

GUID ParseGuid(const char* text) {
    GUID g{};
    const char* p = text;
    g.Data1 = uint32_t(HexField(p, 8));
    Dash(p);
    g.Data2 = uint16_t(HexField(p, 4));
    Dash(p);
    g.Data3 = uint16_t(HexField(p, 4));
    Dash(p);
    const unsigned long d4 = HexField(p, 4);
    g.Data4[0] = uint8_t(d4 >> 8);
    g.Data4[1] = uint8_t(d4 & 0xFF);
    Dash(p);
    for (int i = 2; i < 8; ++i) g.Data4[i] = uint8_t(HexField(p, 2));
    return g;
}

/* The frame, or null when the variable does not exist or is 0. */
IUnknown* Frame(pTHX) {
    SV* sv = get_sv("Veltrix::hostbridge::Unknown", 0);
    if (!sv || !SvOK(sv)) return nullptr;
    return reinterpret_cast<IUnknown*>(SvUV(sv));
}

template <class I>
I* Ask(IUnknown* object, const IID& iid) {
    void* p = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &p)) || !p) return nullptr;
    return static_cast<I*>(p);
}

template <class I>
I* FrameService(pTHX_ const IID& iid) {
    return Ask<I>(Frame(aTHX), iid);
}

template <class T>
T* FromInteger(pTHX_ SV* sv) {
    return reinterpret_cast<T*>(SvUV(sv));
}

SV* NewUndef(pTHX) { return newSV(0); }

SV* NewPointer(pTHX_ const void* p) { return newSVuv(UV(reinterpret_cast<uintptr_t>(p))); }

/* An interface as an object of package OLE: a hash tied to a hash of
   package OLEhash that holds the interface under the OLE key.  The object
   owns the reference it is given; OLE::DESTROY gives it back. */
SV* WrapOle(pTHX_ IUnknown* itf) {
    if (!itf) return &PL_sv_undef;
    HV* inner = newHV();
    (void)hv_store(inner, kOleKey, sizeof kOleKey - 1, NewPointer(aTHX_ itf), 0);
    SV* innerRef = sv_bless(newRV_noinc(MUTABLE_SV(inner)), gv_stashpvs("OLEhash", GV_ADD));
    HV* outer = newHV();
    hv_magic(outer, MUTABLE_GV(innerRef), PERL_MAGIC_tied);
    SvREFCNT_dec(innerRef);
    return sv_bless(newRV_noinc(MUTABLE_SV(outer)), gv_stashpvs("OLE", GV_ADD));
}

/* The interface an OLE object holds, or null. */
IUnknown* OleInterface(pTHX_ SV* object, bool take) {
    if (!SvROK(object) || SvTYPE(SvRV(object)) != SVt_PVHV) return nullptr;
    MAGIC* mg = mg_find(SvRV(object), PERL_MAGIC_tied);
    if (!mg || !mg->mg_obj || !SvROK(mg->mg_obj)) return nullptr;
    HV* inner = MUTABLE_HV(SvRV(mg->mg_obj));
    SV** slot = hv_fetch(inner, kOleKey, sizeof kOleKey - 1, 0);
    if (!slot || !SvOK(*slot)) return nullptr;
    IUnknown* itf = reinterpret_cast<IUnknown*>(SvUV(*slot));
    if (take) sv_setuv(*slot, 0);
    return itf;
}

/* The last document plug-in of OpenDocumentPlugIn or ConnectDocumentPlugIn;
   no reference of its own. */
IUnknown* g_lastDocument = nullptr;

using ConnectorCall = HRESULT (*)(IFrameConnector*, const GUID*, const GUID*, void**);

SV* Connect(pTHX_ int entry, SV* clsidText, SV* iidText) {
    IFrameConnector* connector = FrameService<IFrameConnector>(aTHX_ IID_IFrameConnector);
    if (!connector) return &PL_sv_undef;
    void* out = nullptr;
    HRESULT hr = E_FAIL;
    try {
        const GUID clsid = ParseGuid(SvPV_nolen(clsidText));
        const GUID iid = ParseGuid(SvPV_nolen(iidText));
        hr = entry == 3 ? connector->OpenPlugIn(&clsid, &iid, &out) : connector->ConnectPlugIn(&clsid, &iid, &out);
    } catch (const KBadGUID&) {
    }
    connector->Release();
    return SUCCEEDED(hr) ? WrapOle(aTHX_ static_cast<IUnknown*>(out)) : &PL_sv_undef;
}

SV* Document(pTHX_ HRESULT hr, void* out) {
    if (FAILED(hr) || !out) return &PL_sv_undef;
    g_lastDocument = static_cast<IUnknown*>(out);
    return WrapOle(aTHX_ g_lastDocument);
}

SV* RegistryKey(pTHX_ int entry, SV* clsidText) {
    ISystemRegistry* registry = FrameService<ISystemRegistry>(aTHX_ IID_ISystemRegistry);
    if (!registry) return NewUndef(aTHX);
    HKEY key = nullptr;
    HRESULT hr = E_FAIL;
    try {
        if (entry == 3) {
            hr = registry->GetSystemSharedKey(&key);
        } else {
            const GUID clsid = ParseGuid(SvPV_nolen(clsidText));
            hr = entry == 4 ? registry->GetSystemPlugInDataKey(&clsid, &key)
                            : registry->GetUserPlugInDataKey(&clsid, &key);
        }
    } catch (const KBadGUID&) {
    }
    registry->Release();
    return SUCCEEDED(hr) && key ? NewPointer(aTHX_ key) : NewUndef(aTHX);
}

SV* Flag(pTHX_ HRESULT hr) { return newSViv(SUCCEEDED(hr) ? 1 : 0); }

SV* Text(pTHX_ HRESULT hr, const char* buffer) { return SUCCEEDED(hr) ? newSVpv(buffer, 0) : NewUndef(aTHX); }

/* The frame's window, the owner of the message boxes; false when any step
   fails. */
bool OwnerWindow(pTHX_ HWND* owner) {
    IFrameWindowServer* server = FrameService<IFrameWindowServer>(aTHX_ IID_IFrameWindowServer);
    if (!server) return false;
    IFrameWindowObject* window = nullptr;
    bool ok = SUCCEEDED(server->GetTopWindow(&window)) && window;
    if (ok) {
        ok = SUCCEEDED(window->GetWindowHandle(owner));
        window->Release();
    }
    server->Release();
    return ok;
}

/* ---- Values between Perl and automation ---- */

VARIANT ToVariant(pTHX_ SV* sv) {
    if (SvIOK(sv)) return plat::com::VariantFromI4(int32_t(SvIV(sv)));
    if (SvNOK(sv)) return plat::com::VariantFromR8(SvNV(sv));
    if (IUnknown* itf = OleInterface(aTHX_ sv, false)) {
        VARIANT v;
        v.vt = plat::com::VT_UNKNOWN;
        itf->AddRef();
        v.punkVal = itf;
        return v;
    }
    return plat::com::VariantFromString(SvOK(sv) ? SvPV_nolen(sv) : "");
}

SV* FromVariant(pTHX_ VARIANT& v) {
    using namespace plat::com;
    switch (v.vt) {
    case VT_I2: return newSViv(v.iVal);
    case VT_I4: return newSViv(v.lVal);
    case VT_R8: return newSVnv(v.dblVal);
    case VT_BOOL: return newSViv(v.boolVal ? 1 : 0);
    case VT_BSTR: {
        const std::string text = WideToAnsi(v.bstrVal);
        return newSVpvn(text.data(), text.size());
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
        if (v.punkVal) {
            v.punkVal->AddRef();
            return WrapOle(aTHX_ v.punkVal);
        }
        return &PL_sv_undef;
    default: return &PL_sv_undef;
    }
}

}  // namespace

MODULE = Veltrix::hostbridge  PACKAGE = Veltrix__hostbridge::FrameConnector

PROTOTYPES: DISABLE

SV *
OpenPlugIn(...)
    CODE:
        if (items != 2) Perl_croak(aTHX_ "%s", "Usage: FrameConnector::OpenPlugIn(pluginclsid,iid)");
        RETVAL = Connect(aTHX_ 3, ST(0), ST(1));
    OUTPUT:
        RETVAL

SV *
ConnectPlugIn(...)
    CODE:
        if (items != 2) Perl_croak(aTHX_ "%s", "Usage: FrameConnector::ConnectPlugIn(pluginclsid,iid)");
        RETVAL = Connect(aTHX_ 4, ST(0), ST(1));
    OUTPUT:
        RETVAL

SV *
OpenDocumentPlugIn(...)
    CODE:
        if (items != 6)
            Perl_croak(aTHX_ "%s",
                       "Usage: FrameConnector::OpenDocumentPlugIn(pluginclsid,usetemplate,file,exid,cmdline,iid)");
        RETVAL = &PL_sv_undef;
        if (IFrameConnector* c = FrameService<IFrameConnector>(aTHX_ IID_IFrameConnector)) {
            try {
                const GUID clsid = ParseGuid(SvPV_nolen(ST(0)));
                const GUID iid = ParseGuid(SvPV_nolen(ST(5)));
                void* out = nullptr;
                const HRESULT hr = c->OpenDocumentPlugIn(&clsid, BOOL(SvIV(ST(1))), SvPV_nolen(ST(2)),
                                                         SvPV_nolen(ST(3)), SvPV_nolen(ST(4)), &iid, &out);
                RETVAL = Document(aTHX_ hr, out);
            } catch (const KBadGUID&) {
            }
            c->Release();
        }
    OUTPUT:
        RETVAL

SV *
ConnectDocumentPlugIn(...)
    CODE:
        if (items != 4) Perl_croak(aTHX_ "%s", "Usage: FrameConnector::ConnectDocumentPlugIn(pluginclsid,file,exid,iid)");
        RETVAL = &PL_sv_undef;
        if (IFrameConnector* c = FrameService<IFrameConnector>(aTHX_ IID_IFrameConnector)) {
            try {
                const GUID clsid = ParseGuid(SvPV_nolen(ST(0)));
                const GUID iid = ParseGuid(SvPV_nolen(ST(3)));
                void* out = nullptr;
                const HRESULT hr = c->ConnectDocumentPlugIn(&clsid, SvPV_nolen(ST(1)), SvPV_nolen(ST(2)), &iid, &out);
                RETVAL = Document(aTHX_ hr, out);
            } catch (const KBadGUID&) {
            }
            c->Release();
        }
    OUTPUT:
        RETVAL

SV *
ConnectPlugInWithCookie(...)
    CODE:
        if (items != 2) Perl_croak(aTHX_ "%s", "Usage: FrameConnector::ConnectPlugInWithCookie(cookie,iid)");
        RETVAL = &PL_sv_undef;
        if (IFrameConnector* c = FrameService<IFrameConnector>(aTHX_ IID_IFrameConnector)) {
            try {
                const GUID iid = ParseGuid(SvPV_nolen(ST(1)));
                void* out = nullptr;
                if (SUCCEEDED(c->ConnectPlugInWithCookie(uint32_t(SvIV(ST(0))), &iid, &out)))
                    RETVAL = WrapOle(aTHX_ static_cast<IUnknown*>(out));
            } catch (const KBadGUID&) {
            }
            c->Release();
        }
    OUTPUT:
        RETVAL

SV *
ClosePlugIn(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: FrameConnector::ClosePlugIn(cookie)");
        HRESULT hr = E_FAIL;
        if (IFrameConnector* c = FrameService<IFrameConnector>(aTHX_ IID_IFrameConnector)) {
            hr = c->ClosePlugIn(uint32_t(SvIV(ST(0))));
            c->Release();
        }
        RETVAL = Flag(aTHX_ hr);
    OUTPUT:
        RETVAL

SV *
CloseDocumentPlugIn(...)
    CODE:
        if (items != 2) Perl_croak(aTHX_ "%s", "Usage: FrameConnector::CloseDocumentPlugIn(cookie,uncond)");
        HRESULT hr = E_FAIL;
        if (IFrameConnector* c = FrameService<IFrameConnector>(aTHX_ IID_IFrameConnector)) {
            hr = c->CloseDocumentPlugIn(uint32_t(SvIV(ST(0))), BOOL(SvIV(ST(1))));
            c->Release();
        }
        RETVAL = Flag(aTHX_ hr);
    OUTPUT:
        RETVAL

SV *
QueryPlugInDocument(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: FrameConnector::QueryPlugInDocument(magic)");
        (void)SvIV(ST(0));
        IUnknown* last = g_lastDocument;
        g_lastDocument = nullptr;
        IPlugInDocument* document = Ask<IPlugInDocument>(last, IID_IPlugInDocument);
        RETVAL = document ? NewPointer(aTHX_ document) : NewUndef(aTHX);
    OUTPUT:
        RETVAL

MODULE = Veltrix::hostbridge  PACKAGE = Veltrix__hostbridge::FrameWindowServer

SV *
GetActivePlugInWindow(...)
    CODE:
        if (items != 0) Perl_croak(aTHX_ "%s", "Usage: FrameWindowServer::GetActivePlugInWindow()");
        RETVAL = NewUndef(aTHX);
        if (IFrameWindowServer* s = FrameService<IFrameWindowServer>(aTHX_ IID_IFrameWindowServer)) {
            IFramePlugInWindow* window = nullptr;
            if (SUCCEEDED(s->GetActivePlugInWindow(&window)) && window) sv_setuv(RETVAL, UV(uintptr_t(window)));
            s->Release();
        }
    OUTPUT:
        RETVAL

MODULE = Veltrix::hostbridge  PACKAGE = Veltrix__hostbridge::FramePlugInWindow

SV *
Release(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: FramePlugInWindow::Release(pWindow)");
        if (IFramePlugInWindow* w = FromInteger<IFramePlugInWindow>(aTHX_ ST(0))) w->Release();
        RETVAL = NewUndef(aTHX);
    OUTPUT:
        RETVAL

SV *
GetPlugInInterface(...)
    CODE:
        if (items != 2) Perl_croak(aTHX_ "%s", "Usage: FramePlugInWindow::GetPlugInInterface(pWindow,iid)");
        RETVAL = &PL_sv_undef;
        if (IFramePlugInWindow* w = FromInteger<IFramePlugInWindow>(aTHX_ ST(0))) {
            IUnknown* plugIn = nullptr;
            if (SUCCEEDED(w->GetPlugIn(&plugIn)) && plugIn) {
                try {
                    const GUID iid = ParseGuid(SvPV_nolen(ST(1)));
                    RETVAL = WrapOle(aTHX_ Ask<IUnknown>(plugIn, iid));
                } catch (const KBadGUID&) {
                }
                plugIn->Release();
            }
        }
    OUTPUT:
        RETVAL

MODULE = Veltrix::hostbridge  PACKAGE = Veltrix__hostbridge::PlugInDocument

SV *
Release(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::Release(pDocument)");
        if (IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0))) d->Release();
        RETVAL = NewUndef(aTHX);
    OUTPUT:
        RETVAL

SV *
Save(...)
    CODE:
        if (items != 2) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::Save(pDocument,filename)");
        IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0));
        RETVAL = Flag(aTHX_ d ? d->Save(SvPV_nolen(ST(1))) : E_POINTER);
    OUTPUT:
        RETVAL

SV *
Activate(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::Activate(pDocument)");
        IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0));
        RETVAL = Flag(aTHX_ d ? d->Activate() : E_POINTER);
    OUTPUT:
        RETVAL

SV *
GetTemplate(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::GetTemplate(pDocument)");
        IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0));
        uint32_t templ = 0;
        RETVAL = newSViv(d && SUCCEEDED(d->GetTemplate(&templ)) ? IV(templ) : -1);
    OUTPUT:
        RETVAL

SV *
ChangeTemplate(...)
    CODE:
        if (items != 2) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::ChangeTemplate(pDocument,templ)");
        IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0));
        RETVAL = Flag(aTHX_ d ? d->ChangeTemplate(uint32_t(SvIV(ST(1)))) : E_POINTER);
    OUTPUT:
        RETVAL

SV *
IsModified(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::IsModified(pDocument)");
        IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0));
        int32_t modified = 0;
        RETVAL = newSViv(d && SUCCEEDED(d->IsModified(&modified)) ? modified : 0);
    OUTPUT:
        RETVAL

SV *
Reload(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::Reload(pDocument)");
        IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0));
        RETVAL = Flag(aTHX_ d ? d->Reload() : E_POINTER);
    OUTPUT:
        RETVAL

SV *
ExecuteCommandString(...)
    CODE:
        if (items != 2) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::ExecuteCommandString(pDocument,cmdstring)");
        IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0));
        RETVAL = Flag(aTHX_ d ? d->ExecuteCommandString(SvPV_nolen(ST(1))) : E_POINTER);
    OUTPUT:
        RETVAL

SV *
GetPathName(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::GetPathName(pDocument)");
        IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0));
        char buffer[1024] = {};
        RETVAL = Text(aTHX_ d ? d->GetPathName(buffer, sizeof buffer) : E_POINTER, buffer);
    OUTPUT:
        RETVAL

SV *
GetExtendedIdentifier(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::GetExtendedIdentifier(pDocument)");
        IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0));
        char buffer[1024] = {};
        RETVAL = Text(aTHX_ d ? d->GetExtendedIdentifier(buffer, sizeof buffer) : E_POINTER, buffer);
    OUTPUT:
        RETVAL

SV *
Close(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: PlugInDocument::Close(pDocument)");
        IPlugInDocument* d = FromInteger<IPlugInDocument>(aTHX_ ST(0));
        int closed = 0;
        if (IPlugIn* plugIn = Ask<IPlugIn>(d, IID_IPlugIn)) {
            closed = SUCCEEDED(plugIn->Close()) ? 1 : 0;
            plugIn->Release();
            if (closed) d->Release();
        }
        RETVAL = newSViv(closed);
    OUTPUT:
        RETVAL

MODULE = Veltrix::hostbridge  PACKAGE = Veltrix__hostbridge::SystemRegistry

SV *
GetSystemSharedKey(...)
    CODE:
        if (items != 0) Perl_croak(aTHX_ "%s", "Usage: SystemRegistry::GetSystemSharedKey()");
        RETVAL = RegistryKey(aTHX_ 3, nullptr);
    OUTPUT:
        RETVAL

SV *
GetSystemPlugInDataKey(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: SystemRegistry::GetSystemPlugInDataKey(pluginclsid)");
        RETVAL = RegistryKey(aTHX_ 4, ST(0));
    OUTPUT:
        RETVAL

SV *
GetUserPlugInDataKey(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: SystemRegistry::GetUserPlugInDataKey(pluginclsid)");
        RETVAL = RegistryKey(aTHX_ 5, ST(0));
    OUTPUT:
        RETVAL

MODULE = Veltrix::hostbridge  PACKAGE = Veltrix__hostbridge::hostlib

SV *
MessageBoxOK(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: hostlib::MessageBoxOK(txt)");
        HWND owner{};
        if (OwnerWindow(aTHX_ &owner)) plat::win::MessageBox(owner, SvPV_nolen(ST(0)), "Sabrel", plat::win::MB_OK);
        RETVAL = NewUndef(aTHX);
    OUTPUT:
        RETVAL

SV *
MessageBoxYesNo(...)
    CODE:
        if (items != 1) Perl_croak(aTHX_ "%s", "Usage: hostlib::MessageBoxYesNo(txt)");
        RETVAL = NewUndef(aTHX);
        if (get_sv("Veltrix::hostbridge::Unknown", 0)) {
            HWND owner{};
            const int answer = OwnerWindow(aTHX_ &owner)
                                   ? plat::win::MessageBox(owner, SvPV_nolen(ST(0)), "Sabrel", plat::win::MB_YESNO)
                                   : 0;
            sv_setpv(RETVAL, answer == 6 ? "yes" : answer == 7 ? "no" : "error");
        }
    OUTPUT:
        RETVAL

MODULE = Veltrix::hostbridge  PACKAGE = OLE

SV *
Invoke(self, name, ...)
        SV* self
        const char* name
    CODE:
        RETVAL = &PL_sv_undef;
        if (IDispatch* dispatch = Ask<IDispatch>(OleInterface(aTHX_ self, false), plat::com::IID_IDispatch)) {
            std::vector<VARIANT> args;
            for (I32 i = 2; i < items; ++i) args.push_back(ToVariant(aTHX_ ST(i)));
            VARIANT result;
            const HRESULT hr = plat::com::InvokeByName(
                dispatch, name, plat::com::DISPATCH_METHOD | plat::com::DISPATCH_PROPERTYGET, args, &result);
            for (VARIANT& a : args) plat::com::VariantClear(&a);
            if (SUCCEEDED(hr)) RETVAL = FromVariant(aTHX_ result);
            plat::com::VariantClear(&result);
            dispatch->Release();
        }
    OUTPUT:
        RETVAL

void
DESTROY(self)
        SV* self
    CODE:
        if (IUnknown* itf = OleInterface(aTHX_ self, true)) itf->Release();
