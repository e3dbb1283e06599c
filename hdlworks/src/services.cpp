// The services of the framework object, as plug-ins call them.
#include "host.h"
#include "objects.h"
#include "records.h"
#include "scriptrun.h"

#include "platform/classes.h"
#include "platform_window/uiscript.h"

#include "platform/files.h"
#include "platform/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hdlworks {

namespace fs = std::filesystem;
namespace pw = plat::win;
using namespace hostframe;

namespace {

// hostbridge takes the frame's IUnknown from here (in decimal).
constexpr const char* kHostbridgeFrameVariable = "VELTRIX_HOSTBRIDGE_UNKNOWN";

// Returns an interface pointer with a reference for the caller. T must be named at the call: each
// base interface of Host can have its own address, and once the pointer is stored as void* nothing
// can adjust it any more.
template <class T>
HRESULT HandOut(T* object, void** out) {
    *out = object;
    if (!object) return E_FAIL;
    object->AddRef();
    return S_OK;
}

}  // namespace

HRESULT Host::QueryInterface(const GUID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered through the IFrameConnector base each time, so callers get the same
    // pointer and can compare it to tell whether two interfaces belong to one object.
    if (iid == plat::com::IID_IUnknown || iid == IID_IFrameConnector) return HandOut<IFrameConnector>(this, out);
    if (iid == IID_IFrameWindowServer) return HandOut<IFrameWindowServer>(this, out);
    if (iid == IID_ISystemRegistry) return HandOut<ISystemRegistry>(this, out);
    if (iid == IID_IFrameCommandServer) return HandOut<IFrameCommandServer>(this, out);
    if (iid == IID_IFrameCommandSinkServer) return HandOut<IFrameCommandSinkServer>(this, out);
    if (iid == IID_IFrameMenuServer) return HandOut<IFrameMenuServer>(this, out);
    if (iid == IID_IPlugInStartup) return HandOut<IPlugInStartup>(this, out);
    if (iid == IID_IFrameWorkspaceRecordServer) return HandOut<IFrameWorkspaceRecordServer>(this, out);
    if (iid == IID_IFrameScriptHost) return HandOut<IFrameScriptHost>(this, out);
    if (iid == IID_IHostVariables) return HandOut<IHostVariables>(this, out);
    if (iid == IID_IFrameDocTemplateServer) return HandOut<IFrameDocTemplateServer>(this, out);
    if (iid == IID_IFrameToolbarServer) return HandOut<IFrameToolbarServer>(this, out);
    if (iid == IID_IFrameStatusBar) return HandOut<IFrameStatusBar>(this, out);
    if (iid == plat::com::IID_IConnectionPointContainer)
        return HandOut<plat::com::IConnectionPointContainer>(this, out);
    return E_NOINTERFACE;
}

// The object arrives as void*, so the cast back to IUnknown adjusts nothing: the caller must
// convert to an interface pointer before passing it. A null object gives E_INVALIDARG.
HRESULT Host::Interface(void* object, const IID* iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!iid || !object) return E_INVALIDARG;
    return static_cast<IUnknown*>(object)->QueryInterface(*iid, out);
}

// ---- IFrameConnector ----------------------------------------------------------

HRESULT Host::ConnectPlugIn(const CLSID* clsid, const IID* iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clsid || !iid) return E_INVALIDARG;
    if (*clsid == CLSID_ConsolePlugIn) return Interface(static_cast<IUnknown*>(consoleObject_.get()), iid, out);
    if (*clsid == CLSID_DesignVariableProvider)
        return Interface(static_cast<IHostVariables*>(designVariables_.get()), iid, out);
    Instance* inst = RunningInstance(*clsid);
    // With no running instance, any instance of the class will do. The loop does not stop at a
    // match, so the last one in the list is taken.
    if (!inst)
        for (auto& i : instances_)
            if (i->cls->cls.clsid == *clsid) inst = i.get();
    if (!inst) return E_FAIL;
    return Interface(static_cast<IUnknown*>(inst->plugIn.get()), iid, out);
}

HRESULT Host::OpenPlugIn(const CLSID* clsid, const IID* iid, void** out) {
    if (!out) return E_POINTER;
    // Connecting comes first so that a plug-in already there is reused. Null ids fail in here as
    // well and get their own error code on the next line.
    if (SUCCEEDED(ConnectPlugIn(clsid, iid, out))) return S_OK;
    if (!clsid || !iid) return E_INVALIDARG;
    ClassRecord* cls = FindClass(*clsid);
    if (!cls) return plat::com::REGDB_E_CLASSNOTREG;
    // A document class is opened with no file and without the template flag, which means template
    // 0 and a null path.
    if (cls->document) return OpenDocumentPlugIn(clsid, 0, nullptr, nullptr, nullptr, iid, out);
    Instance* inst = StartInstance(*cls);
    if (!inst) return E_FAIL;
    return Interface(static_cast<IUnknown*>(inst->plugIn.get()), iid, out);
}

HRESULT Host::OpenDocumentPlugIn(const CLSID* clsid, BOOL useTemplate, const char* file, const char* extendedId,
                                 const char* commandLine, const IID* iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clsid || !iid) return E_INVALIDARG;
    ClassRecord* cls = FindClass(*clsid);
    if (!cls) return plat::com::REGDB_E_CLASSNOTREG;
    if (!cls->document) return E_INVALIDARG;
    // With the template flag the file's type picks the template; else the
    // plug-in's first.
    uint32_t templateId = 0;
    // The extension is compared without regard to case among this plug-in's own templates:
    // /w/top.VHD finds a template for ".vhd". If several match, the last registered wins; if none
    // does, the id stays 0, the plug-in's first.
    if (useTemplate && file && *file) {
        const std::string ext = fs::path(file).extension().string();
        for (const DocTemplate& t : templates_)
            if (t.owner == *clsid && plat::EqualNoCase(t.extension, ext)) templateId = t.id;
    }
    // An empty file name is treated like none at all.
    const char* path = file && *file ? file : nullptr;
    Instance* inst = OpenDocumentWith(*cls, templateId, path, extendedId, commandLine);
    if (!inst) return E_FAIL;
    return Interface(static_cast<IUnknown*>(inst->plugIn.get()), iid, out);
}

HRESULT Host::ConnectDocumentPlugIn(const CLSID* clsid, const char* file, const char* extendedId, const IID* iid,
                                    void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clsid || !iid || !file) return E_INVALIDARG;
    for (auto& i : instances_) {
        if (!i->document || i->cls->cls.clsid != *clsid) continue;
        // Equal text is tried first, then whether both names lead to the same file, so another
        // spelling of an open document's path finds it too. Documents without a path skip the
        // second test.
        if (i->path == file || (!i->path.empty() && plat::SameFile(i->path, file)))
            return Interface(static_cast<IUnknown*>(i->plugIn.get()), iid, out);
    }
    (void)extendedId;  // documents here have no extended identifiers
    return E_FAIL;
}

HRESULT Host::ConnectPlugInWithCookie(uint32_t cookie, const IID* iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    Instance* inst = FindInstance(cookie);
    if (!inst) return E_INVALIDARG;
    return Interface(static_cast<IUnknown*>(inst->plugIn.get()), iid, out);
}

HRESULT Host::ClosePlugIn(uint32_t cookie) {
    // Success means that the request was queued, not that the plug-in is gone; its cookie can
    // still be found until the queue is worked off.
    if (!FindInstance(cookie)) return E_INVALIDARG;
    // The plug-in may be asking from inside its own call: closed when that
    // call has returned.
    closeRequests_.push_back(cookie);
    return S_OK;
}

HRESULT Host::CloseDocumentPlugIn(uint32_t cookie, BOOL unconditional) {
    Instance* inst = FindInstance(cookie);
    if (!inst || !inst->document) return E_INVALIDARG;
    // An unconditional close skips the question and drops unsaved changes.
    if (!unconditional) {
        // Starts at 0, so a plug-in that does not fill in an answer counts as unmodified.
        int32_t modified = 0;
        inst->document->IsModified(&modified);
        if (modified) {
            const int answer = pw::MessageBox(frame_, "Save the changes to " + inst->path + "?", "hdlworks",
                                              pw::MB_YESNOCANCEL | pw::MB_ICONQUESTION);
            // S_FALSE tells the caller that the document stays open and nothing was queued.
            if (answer == pw::IDCANCEL) return S_FALSE;
            // After Yes, a document without a path or a failed save also keeps it open, so changes
            // are not lost. No falls through to the close request.
            if (answer == pw::IDYES && (inst->path.empty() || !SaveDocument(cookie, inst->path))) return S_FALSE;
        }
    }
    closeRequests_.push_back(cookie);
    return S_OK;
}

// ---- IFrameWindowServer -------------------------------------------------------

HRESULT Host::CreateDockedWindow(uint32_t cookie, const PlugInWindowDesc* desc, IFrameMenu* menu,
                                 IFrameWindowWorkspaceRecord* info, IFramePlugInWindow** out) {
    // Style 0 is what asks for a docked window, though a layout record can still make it float.
    // Every result other than S_OK is reported as E_FAIL.
    return CreateFloatingWindow(cookie, 0, 0, desc, menu, 0, info, out) == S_OK ? S_OK : E_FAIL;
}

HRESULT Host::CreateFloatingWindow(uint32_t cookie, uint32_t frameStyle, uint32_t frameExStyle,
                                   const PlugInWindowDesc* desc, IFrameMenu* menu, uint32_t,
                                   IFrameWindowWorkspaceRecord* info, IFramePlugInWindow** out) {
    if (!out || !desc) return E_POINTER;
    *out = nullptr;
    Instance* inst = FindInstance(cookie);
    if (!inst) return E_INVALIDARG;
    // Docked unless asked for a frame style (the floating call) or a layout
    // that says floating.
    uint32_t kind = frameStyle ? 1 : 0;
    if (info) info->GetFrameKind(&kind);
    // A frame style forces a floating window whatever the record says. With style 0 the record
    // decides: kind 0 docks, kind 1 floats.
    const bool docked = frameStyle == 0 && kind == 0;
    // The ComPtr owns the window until detach, so the failure return below releases it.
    ComPtr<PlugInWindow> w(new PlugInWindow(this, cookie));
    std::string error;
    if (!w->Create(*desc, docked, frameStyle, frameExStyle, &error)) {
        Write(kConsoleError, fmt::format("Plug-in {} has no window: {}", inst->cls->name, error));
        return E_FAIL;
    }
    if (menu) w->SetMenu(menu);
    // Listed before the event is fired, so a sink that counts or fetches windows from its handler
    // already finds the new one. The local reference is held through the event and the activation
    // and goes to the caller afterwards.
    windows_.push_back(w.get());
    Fire<IPlugInWindowEventSink>(IID_IPlugInWindowEventSink,
                                 [&](IPlugInWindowEventSink* s) { return s->OnWindowCreated(w.get()); });
    ActivateWindow(w.get());
    *out = w.detach();
    return S_OK;
}

HRESULT Host::GetPlugInWindowCount(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<uint32_t>(windows_.size());
    return S_OK;
}

HRESULT Host::GetActivePlugInWindow(IFramePlugInWindow** out) {
    if (!out) return E_POINTER;
    *out = activeWindow_;
    // With no active window the caller gets null and E_FAIL, and no reference is taken.
    if (!activeWindow_) return E_FAIL;
    activeWindow_->AddRef();
    return S_OK;
}

HRESULT Host::GetPlugInWindow(uint32_t index, IFramePlugInWindow** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Indexes follow the current list, so one obtained earlier may name another window after the
    // list has changed.
    if (index >= windows_.size()) return E_INVALIDARG;
    *out = windows_[index];
    (*out)->AddRef();
    return S_OK;
}

HRESULT Host::GetMainWindow(IFrameWindowObject** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!frame_) return E_FAIL;
    // A new wrapper is made on each call, so two calls give different pointers for the same
    // window; compare the windows, not the wrappers.
    return (new WindowObject(frame_))->QueryInterface(IID_IFrameWindowObject, reinterpret_cast<void**>(out));
}

HRESULT Host::GetTopWindow(IFrameWindowObject** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A floating active window counts as the top through its own container. If the active window
    // is docked, or none is active, the main frame is used.
    const pw::HWND top = activeWindow_ && !activeWindow_->Docked() ? activeWindow_->Container() : frame_;
    if (!top) return E_FAIL;
    return (new WindowObject(top))->QueryInterface(IID_IFrameWindowObject, reinterpret_cast<void**>(out));
}

HRESULT Host::GetClientArea(IFrameWindowObject** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clientArea_) return E_FAIL;
    return (new WindowObject(clientArea_))->QueryInterface(IID_IFrameWindowObject, reinterpret_cast<void**>(out));
}

HRESULT Host::LoadWindowInfo(IFrameWindowWorkspaceRecord* record, const char* key, IFrameWindowWorkspaceRecord** out) {
    if (!out) return E_POINTER;
    auto* r = new WorkspaceRecord;
    (void)record;  // layouts are kept by key for this session
    // An unknown key still yields a usable record with its default values; S_FALSE is how the
    // caller can tell it from a saved layout.
    HRESULT hr = S_FALSE;
    if (auto it = windowInfos_.find(Str(key)); it != windowInfos_.end()) {
        r->frameKind = it->second.first;
        r->rect = it->second.second;
        hr = S_OK;
    }
    r->QueryInterface(IID_IFrameWindowWorkspaceRecord, reinterpret_cast<void**>(out));
    return hr;
}

HRESULT Host::SaveWindowInfo(IFrameWindowWorkspaceRecord*, const char* key, IFramePlugInWindow* window) {
    if (!key || !window) return E_INVALIDARG;
    auto* w = dynamic_cast<PlugInWindow*>(window);
    // The cast finds windows this host made, since another implementation of the interface has no
    // container to measure. A window without one has no rectangle to save.
    if (!w || !w->Container()) return E_INVALIDARG;
    // Stored as frame kind and rectangle, with 0 for docked and 1 for floating, the same coding
    // that CreateFloatingWindow reads from a record. Saving again under the key replaces the
    // earlier layout.
    windowInfos_[key] = {w->Docked() ? 0u : 1u, pw::TheDesktop().GetWindowRect(w->Container())};
    return S_OK;
}

HRESULT Host::GetDefaultWindowInfo(IFrameWindowWorkspaceRecord** out) {
    if (!out) return E_POINTER;
    return (new WorkspaceRecord)->QueryInterface(IID_IFrameWindowWorkspaceRecord, reinterpret_cast<void**>(out));
}

HRESULT Host::MakeDocked(IFramePlugInWindow* window, uint32_t, IFrameWindowWorkspaceRecord*) {
    auto* w = dynamic_cast<PlugInWindow*>(window);
    if (!w) return E_INVALIDARG;
    // Moving a window between a frame of its own and the client area is not
    // offered: a plug-in creates its window where it wants it.
    return w->Docked() ? S_OK : E_NOTIMPL;
}

HRESULT Host::MakeFloating(IFramePlugInWindow* window, uint32_t, uint32_t, IFrameMenu*, uint32_t,
                           IFrameWindowWorkspaceRecord*) {
    // A null pointer also ends up here as a failed cast and is refused.
    auto* w = dynamic_cast<PlugInWindow*>(window);
    if (!w) return E_INVALIDARG;
    // The mirror of MakeDocked: a window that already floats needs nothing, and a docked one
    // cannot be moved out.
    return w->Docked() ? E_NOTIMPL : S_OK;
}

// ---- ISystemRegistry ------------------------------------------------------------

HRESULT Host::GetSystemSharedKey(HKEY* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kSharedKey, plat::KEY_ALL_ACCESS, out) != plat::ERROR_SUCCESS)
        return E_FAIL;
    // The values that names in angle brackets refer to.
    const std::string dir = options_.installDir.string();
    uint32_t type = 0, size = 0;
    std::string stored;
    // The first query passes no buffer and only learns the size. A missing value, or one of 65536
    // bytes or more, leaves the text empty, so it is normally written anew below.
    if (plat::RegQueryValueEx(*out, "InstallDir", &type, nullptr, &size) == plat::ERROR_SUCCESS && size < 65536) {
        stored.resize(size);
        if (plat::RegQueryValueEx(*out, "InstallDir", &type, reinterpret_cast<uint8_t*>(stored.data()), &size) !=
            plat::ERROR_SUCCESS)
            stored.clear();
        // The stored size includes the closing zero: "/opt/x" comes back as 7 bytes and is cut to
        // 6, as otherwise it would never equal the directory.
        stored.resize(strnlen(stored.c_str(), stored.size()));
    }
    // Written only when it differs, which spares a registry write on most calls. The result is
    // ignored because the caller asked for the key, which is already open.
    if (stored != dir)
        (void)plat::RegSetValueEx(*out, "InstallDir", plat::REG_SZ, reinterpret_cast<const uint8_t*>(dir.c_str()),
                                  static_cast<uint32_t>(dir.size() + 1));
    return S_OK;
}

HRESULT Host::GetSystemPlugInDataKey(const CLSID* clsid, HKEY* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clsid) return E_INVALIDARG;
    // Each class has its own subkey, created the first time it is asked for. The caller receives
    // an open key.
    const std::string path = std::string(kSharedKey) + "\\PlugIns\\" + clsid->ToString();
    return plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, path.c_str(), plat::KEY_ALL_ACCESS, out) ==
                   plat::ERROR_SUCCESS
               ? S_OK
               : E_FAIL;
}

HRESULT Host::GetUserPlugInDataKey(const CLSID* clsid, HKEY* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clsid) return E_INVALIDARG;
    // The same path as the system key but under the current user, so one user's plug-in data stays
    // apart from the machine-wide data.
    const std::string path = std::string(kSharedKey) + "\\PlugIns\\" + clsid->ToString();
    return plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, path.c_str(), plat::KEY_ALL_ACCESS, out) ==
                   plat::ERROR_SUCCESS
               ? S_OK
               : E_FAIL;
}

// ---- IFrameCommandServer ----------------------------------------------------------

HRESULT Host::CreateCommand(IFrameCommand** out) {
    if (!out) return E_POINTER;
    // The new command belongs to no plug-in yet; RegisterCommand gives it its owner and id.
    return (new FrameCommandObject)->QueryInterface(IID_IFrameCommand, reinterpret_cast<void**>(out));
}

HRESULT Host::RegisterCommand(const CLSID* owner, uint32_t id, IFrameCommand* command) {
    if (!owner || !command) return E_POINTER;
    if (id == 0) return E_INVALIDARG;
    // The data is read from the object's record, not through the interface, so only command
    // objects of the host's own class are accepted.
    auto* mine = dynamic_cast<FrameCommandObject*>(command);
    if (!mine) return E_INVALIDARG;
    // A copy is registered: changing the command object afterwards has no effect until it is
    // registered again.
    CommandRecord r = mine->record;
    r.owner = *owner;
    r.id = id;
    // Registering again replaces the command.
    for (CommandRecord& c : commands_) {
        if (c.owner == *owner && c.id == id) {
            // Keeps the shortcut assigned to the command earlier, which the fresh record would
            // otherwise overwrite.
            r.shortcut = c.shortcut;
            c = r;
            Notify(Change::Toolbars);
            return S_OK;
        }
    }
    commands_.push_back(r);
    Notify(Change::Toolbars);
    return S_OK;
}

HRESULT Host::UnregisterCommand(const CLSID* owner, uint32_t id) {
    if (!owner) return E_POINTER;
    // Counts what was removed, so an unknown command gives S_FALSE rather than an error. The
    // toolbars are told in both cases.
    const size_t n = std::erase_if(commands_, [&](const CommandRecord& c) { return c.owner == *owner && c.id == id; });
    Notify(Change::Toolbars);
    return n ? S_OK : S_FALSE;
}

HRESULT Host::FindCommand(const CLSID* owner, uint32_t id, IFrameCommand** out) {
    if (!owner || !out) return E_POINTER;
    *out = nullptr;
    const CommandRecord* c = FindCommandRecord(*owner, id);
    if (!c) return E_INVALIDARG;
    // The caller gets a copy in a new object, so edits reach the command list only through
    // RegisterCommand.
    auto* object = new FrameCommandObject;
    object->record = *c;
    return object->QueryInterface(IID_IFrameCommand, reinterpret_cast<void**>(out));
}

HRESULT Host::AssignShortcut(const CLSID* owner, uint32_t id, const uint32_t* key) {
    if (!owner || !key) return E_POINTER;
    for (CommandRecord& c : commands_) {
        if (c.owner == *owner && c.id == id) {
            // The shortcut lives in the command's record, so the command must be registered before
            // a key can be assigned to it.
            c.shortcut = *key;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// ---- IFrameCommandSinkServer --------------------------------------------------------

HRESULT Host::RegisterSink(uint32_t cookie, IPlugInCommandSink* sink) {
    if (!sink) return E_POINTER;
    if (!FindInstance(cookie)) return E_INVALIDARG;
    // There is one sink for each cookie; registering again replaces and releases the earlier one.
    sinks_[cookie] = ComPtr<IPlugInCommandSink>(sink);
    return S_OK;
}

HRESULT Host::UnregisterSink(uint32_t cookie) {
    // The sink may be what is calling: released after the map let go of it.
    auto it = sinks_.find(cookie);
    if (it == sinks_.end()) return S_FALSE;
    ComPtr<IPlugInCommandSink> gone = std::move(it->second);
    sinks_.erase(it);
    return S_OK;
}

// ---- IFrameMenuServer -----------------------------------------------------------------

HRESULT Host::CreateMenu(IFrameMenu** out) {
    if (!out) return E_POINTER;
    *out = FrameMenu::Make().detach();
    return S_OK;
}

HRESULT Host::GetMenu(const char* name, uint32_t, IFrameMenu** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name || !*name) return E_INVALIDARG;
    // Names ignore case, so "Tools" and "TOOLS" share a slot. A name asked for the first time gets
    // an empty menu that is kept, so later callers add to the same one.
    auto& slot = namedMenus_[plat::EqualNoCase(name, "default") ? "default" : plat::ToLowerAscii(name)];
    if (!slot) slot = FrameMenu::Make();
    *out = slot.get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT Host::SetMenu(const char* name, uint32_t, IFrameMenu* menu) {
    if (!name || !*name || !menu) return E_INVALIDARG;
    auto* mine = dynamic_cast<FrameMenu*>(menu);
    if (!mine) return E_INVALIDARG;
    // Stored under the lower-case name that GetMenu looks up. Whoever fetched the earlier menu
    // keeps that object, which no longer stands behind the name.
    namedMenus_[plat::ToLowerAscii(name)] = ComPtr<FrameMenu>(mine);
    Notify(Change::Menus);
    return S_OK;
}

// ---- IPlugInStartup -----------------------------------------------------------------------

HRESULT Host::LoadAtSystemStartup(const CLSID* clsid, BOOL load) {
    // A null class id is treated like an unknown class.
    ClassRecord* cls = clsid ? FindClass(*clsid) : nullptr;
    if (!cls) return E_INVALIDARG;
    cls->loadAtStartup = load != 0;
    return S_OK;
}

HRESULT Host::SetSecondLoadFlag(const CLSID* clsid, BOOL load) {
    ClassRecord* cls = clsid ? FindClass(*clsid) : nullptr;
    if (!cls) return E_INVALIDARG;
    cls->secondFlag = load != 0;
    return S_OK;
}

// ---- IFrameWorkspaceRecordServer ------------------------------------------------------------

HRESULT Host::GetWorkspaceRecord(HKEY key, IFrameWindowWorkspaceRecord** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!key) return E_INVALIDARG;
    auto* r = new WorkspaceRecord;
    uint32_t type = 0, kind = 0, size = sizeof kind;
    // The size goes in as the room available and comes back as the length. A value that is missing
    // or of another type leaves the record's default kind.
    if (plat::RegQueryValueEx(key, "FrameKind", &type, reinterpret_cast<uint8_t*>(&kind), &size) ==
            plat::ERROR_SUCCESS &&
        type == plat::REG_DWORD)
        r->frameKind = kind;
    int32_t rect[4];
    // The query above overwrote the size, so it has to be set again for the larger buffer.
    size = sizeof rect;
    // The rectangle must be exactly 16 bytes, four 32-bit numbers; a shorter value would leave
    // part of the array unset.
    if (plat::RegQueryValueEx(key, "Rect", &type, reinterpret_cast<uint8_t*>(rect), &size) == plat::ERROR_SUCCESS &&
        type == plat::REG_BINARY && size == sizeof rect)
        r->rect = {rect[0], rect[1], rect[2], rect[3]};
    return r->QueryInterface(IID_IFrameWindowWorkspaceRecord, reinterpret_cast<void**>(out));
}

// ---- IFrameScriptHost ---------------------------------------------------------------------------

HRESULT Host::IsScriptRunning(BOOL* running) {
    if (!running) return E_POINTER;
    *running = scriptRunning_ ? 1 : 0;
    return S_OK;
}

HRESULT Host::GetScriptFolder(BSTR* out) {
    if (!out) return E_POINTER;
    *out = MakeBstr(ScriptFolder().string());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A script has ended when RunScriptFile returns: there is nothing to wait for.
HRESULT Host::WaitForScripts() { return S_OK; }

HRESULT Host::GetLastExitStatus(int32_t* status) {
    if (!status) return E_POINTER;
    *status = lastScriptStatus_;
    return S_OK;
}

// Asked by the running script now and then: keeps the windows alive at a
// steady pace and answers whether the user stopped the script.
bool Host::ScriptIdle() {
    const auto now = std::chrono::steady_clock::now();
    // At most one pump every 40 ms, about 25 a second, however often the script asks. The steady
    // clock keeps this pace even if the system time is changed.
    if (now - lastScriptPump_ >= std::chrono::milliseconds(40)) {
        lastScriptPump_ = now;
        // A pump that was set replaces the desktop's own. Messages handled here can call back into
        // the host while the script is still running, which is why RunScriptFile checks
        // scriptRunning_.
        if (scriptPump_)
            scriptPump_();
        else
            pw::TheDesktop().PumpMessages();
    }
    // Answered on every call, also between pumps, so a stop request takes effect at the next ask.
    return stopScript_;
}

// Blocks until the script has ended. S_OK means that it ran, even if it failed or was stopped; its
// own result comes from GetLastExitStatus.
HRESULT Host::RunScriptFile(BSTR fileText, BSTR argumentText, uint32_t, uint32_t) {
    const std::string file = fileText ? plat::com::WideToAnsi(fileText) : "";
    const std::string arguments = argumentText ? plat::com::WideToAnsi(argumentText) : "";
    // Reports to the console under the name the caller gave, not the resolved path, and passes the
    // code through so that a refusal fits in one return.
    auto refuse = [&](const std::string& why, HRESULT hr) {
        Write(kConsoleError, fmt::format("Cannot run the script {}: {}", file, why));
        return hr;
    };
    std::error_code ec;
    // A bare "build.pl" is looked for in the current folder and then in the script folder.
    // "./build.pl" holds a slash and is taken as it stands.
    fs::path path = file;
    // A bare name that is not in the current folder is one of the installed scripts.
    if (!file.empty() && file.find('/') == std::string::npos && !fs::exists(path, ec)) path = ScriptFolder() / file;
    // Folders are refused as well as missing files. The error code argument keeps the file system
    // calls from throwing through the interface.
    if (file.empty() || !fs::is_regular_file(path, ec)) return refuse("no such file", E_INVALIDARG);
    // Runs share the interpreter's process-wide state: one at a time.
    if (scriptRunning_) return refuse("another script is running", E_FAIL);
    // An absolute path never starts with a redirection sign.
    const auto line = ScriptCommandLine(fs::absolute(path, ec).lexically_normal().string(), arguments);
    if (!line) return refuse("its path holds both kinds of quote", E_INVALIDARG);
    std::string error;
    // Called ahead of Run to get the reason for a failure, since Run itself only returns status 1.
    if (!scriptRunner_->Ready(&error)) return refuse(error, E_FAIL);

    // The frame goes to hostbridge through the environment of the run.
    ComPtr<IUnknown> frame;
    // The reference is held until this method returns, so the address in the environment stays
    // valid for the whole run.
    QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(frame.put()));
    const char* before = std::getenv(kHostbridgeFrameVariable);
    // Copied because setenv may invalidate the pointer that getenv returned. The optional keeps an
    // unset variable apart from an empty one, so each can be restored exactly.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv(kHostbridgeFrameVariable, std::to_string(reinterpret_cast<uintptr_t>(frame.get())).c_str(), 1);

    // The hooks capture this and live on the stack, which is enough because Run uses them only
    // until it returns.
    ScriptRunner::Hooks hooks;
    hooks.line = [this](bool isError, const std::string& text) { Write(isError ? kConsoleError : kConsoleInfo, text); };
    hooks.stop = [this] { return ScriptIdle(); };
    Write(kConsoleInfo, fmt::format("Running {} (Escape stops it)", file));
    // Saved before the running notice replaces it, and put back after the run.
    const std::string message = statusMessage_;
    SetMessageText(fmt::format("Running {}; Escape stops it", fs::path(file).filename().string()).c_str());
    // Set before the run because a message pumped during it may ask for another script, which must
    // then be refused.
    scriptRunning_ = true;
    // Clears an old stop request, which would otherwise end this script at its first idle call.
    stopScript_ = false;
    lastScriptPump_ = std::chrono::steady_clock::now();
    const std::optional<int> status = scriptRunner_->Run(*line, hooks);
    scriptRunning_ = false;
    // Read before the flag is cleared, as the message about a stopped script comes further down.
    const bool stopped = stopScript_;
    stopScript_ = false;
    SetMessageText(message.c_str());
    // Restored before the result is examined, so the early return below leaves the environment as
    // it was too.
    if (saved)
        ::setenv(kHostbridgeFrameVariable, saved->c_str(), 1);
    else
        ::unsetenv(kHostbridgeFrameVariable);

    if (!status) {
        // Nothing ran, so -1 stands in for a status. The wish to quit is dropped as well, which
        // leaves the desktop open with the error on its console.
        lastScriptStatus_ = -1;
        quitAfterScript_ = false;
        return refuse(fmt::format("its arguments cannot be split (an unbalanced quote, or a redirection without a "
                                  "file name): {}",
                                  arguments),
                      E_INVALIDARG);
    }
    lastScriptStatus_ = *status;
    if (stopped) Write(kConsoleError, "The script was stopped");
    if (lastScriptStatus_ != 0) Write(kConsoleError, fmt::format("The script ended with status {}", lastScriptStatus_));
    // Honoured whatever the script's status, and cleared first so that it applies to one run.
    if (quitAfterScript_) {
        quitAfterScript_ = false;
        Notify(Change::Quit);
    }
    return S_OK;
}

// ---- IHostVariables ----------------------------------------------------------------------------------

HRESULT Host::GetCount(uint32_t* count) { return variables_->GetCount(count); }
// The variable calls are passed on unchanged, so argument checks and result codes are those of
// variables_.
HRESULT Host::GetName(uint32_t index, BSTR* out) { return variables_->GetName(index, out); }
HRESULT Host::SetValue(const char* name, const char* value) { return variables_->SetValue(name, value); }
HRESULT Host::Remove(const char* name) { return variables_->Remove(name); }
HRESULT Host::Exists(const char* name, BOOL* exists) { return variables_->Exists(name, exists); }
HRESULT Host::Expand(const char* text, BSTR* out) { return variables_->Expand(text, out); }
HRESULT Host::GetValue(const char* name, BSTR* out) { return variables_->GetValue(name, out); }

// ---- IFrameDocTemplateServer --------------------------------------------------------------------------

HRESULT Host::RegisterDocTemplate(const CLSID* owner, const char* docName, const char* filter, const char* extension,
                                  uint32_t* templateId) {
    if (!owner) return E_POINTER;
    const std::string ext = Str(extension);
    // Needs a dot and at least one more character, without separators or wildcards: ".v" passes,
    // while "v", "." and ".*" are refused. OpenDocumentPlugIn compares it with a file's extension,
    // which includes the dot.
    if (ext.size() < 2 || ext[0] != '.' || ext.find_first_of("/\\*?") != std::string::npos) return E_INVALIDARG;
    uint32_t id = 0;
    for (const DocTemplate& t : templates_) {
        // Ids count up separately for each plug-in: with two templates already registered, its
        // next one gets 2. The id is thus unique only together with the owner.
        if (t.owner == *owner) ++id;
        // A clash with another plug-in only brings a warning, one for each clashing template, and
        // the new template is still added.
        if (plat::EqualNoCase(t.extension, ext) && t.owner != *owner)
            Write(kConsoleWarning, fmt::format("{} files open with {}, not {}", ext, PlugInName(t.owner), PlugInName(*owner)));
    }
    templates_.push_back({*owner, id, Str(docName), Str(filter), ext});
    if (templateId) *templateId = id;
    return S_OK;
}

HRESULT Host::GetTemplateCount(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<uint32_t>(templates_.size());
    return S_OK;
}

// ---- IFrameToolbarServer --------------------------------------------------------------------------------

HRESULT Host::RegisterToolbar(const CLSID* owner, const char* name, const uint32_t* ids, uint32_t count) {
    // An empty toolbar is allowed, so ids may be null when count is 0.
    if (!owner || (!ids && count)) return E_POINTER;
    if (!name || !*name || count > kToolbarLimit) return E_INVALIDARG;
    // The ids are copied, so the caller's array need not outlive the call. The limit checked above
    // bounds the copy, and a new toolbar starts out visible.
    ToolbarRecord t{*owner, name, std::vector<uint32_t>(ids, ids + count), true};
    // The name alone identifies a toolbar, ignoring case and owner. Registering it again replaces
    // the whole record, so a hidden toolbar becomes visible again.
    for (ToolbarRecord& old : toolbars_) {
        if (plat::EqualNoCase(old.name, name)) {
            old = t;
            Notify(Change::Toolbars);
            return S_OK;
        }
    }
    toolbars_.push_back(std::move(t));
    Notify(Change::Toolbars);
    return S_OK;
}

HRESULT Host::ShowToolbar(const char* name, BOOL show) {
    for (ToolbarRecord& t : toolbars_) {
        // A null name matches nothing and ends in E_INVALIDARG.
        if (name && plat::EqualNoCase(t.name, name)) {
            t.visible = show != 0;
            Notify(Change::Toolbars);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// ---- IFrameStatusBar -----------------------------------------------------------------------------------

HRESULT Host::GetMessageText(char* buffer, int32_t size) { return CopyText(statusMessage_, buffer, size); }

HRESULT Host::GetPaneText(int32_t pane, char* buffer, int32_t size) {
    if (pane < 0 || size_t(pane) >= statusPanes_.size()) return E_INVALIDARG;
    return CopyText(statusPanes_[pane], buffer, size);
}

HRESULT Host::GetPaneCount(int32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<int32_t>(statusPanes_.size());
    return S_OK;
}

HRESULT Host::SetPaneCount(int32_t count) {
    if (count < 0 || count > 16) return E_INVALIDARG;
    // Panes that remain keep their text and new ones start empty. Going from 4 to 2 drops the
    // texts of panes 2 and 3 for good.
    statusPanes_.resize(size_t(count));
    Notify(Change::Status);
    return S_OK;
}

HRESULT Host::Show(BOOL show) {
    // Changes only the visibility; the message and pane texts are kept and can still be set while
    // the bar is hidden.
    statusVisible_ = show != 0;
    Notify(Change::Status);
    return S_OK;
}

HRESULT Host::SetPaneText(int32_t pane, const char* text) {
    if (pane < 0 || size_t(pane) >= statusPanes_.size()) return E_INVALIDARG;
    statusPanes_[pane] = Str(text);
    Notify(Change::Status);
    return S_OK;
}

HRESULT Host::SetMessageText(const char* text) {
    // The text is stored here and the frame is told to update. RunScriptFile relies on this copy
    // to restore the message after a run.
    statusMessage_ = Str(text);
    Notify(Change::Status);
    return S_OK;
}

// ---- IConnectionPointContainer ---------------------------------------------------------------------------

HRESULT Host::EnumConnectionPoints(void** out) {
    // Cleared even though the call is not offered, so the caller is not left with a stale pointer.
    // Points are reached by interface id through FindConnectionPoint.
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

HRESULT Host::FindConnectionPoint(const GUID& iid, plat::com::IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (auto& p : points_) {
        GUID pointIid;
        // Each point is asked for the interface it serves, and the first match is returned with a
        // reference that the caller must release.
        p->GetConnectionInterface(&pointIid);
        if (pointIid == iid) {
            *out = p.get();
            p->AddRef();
            return S_OK;
        }
    }
    return plat::com::CONNECT_E_NOCONNECTION;
}

}  // namespace hdlworks
