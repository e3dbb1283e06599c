// Addinkit: the command and document-event side of the plug-in contract,
// written once for the plug-ins: command records from string resources,
// creating and registering commands with the host, a command sink that
// forwards to a list of entries, document events to every advised sink, the
// common part of a document plug-in, and two text helpers.
#pragma once

#include "hostframe/plugin.h"
#include "platform/com.h"
#include "platform/connpoint.h"
#include "platform_window/resources.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::win {
class Wnd;
}

namespace Addinkit {

using hostframe::COMMAND_INFO;
using hostframe::IFrameCommand;
using hostframe::IFrameCommandServer;
using hostframe::IFrameMenu;
using hostframe::IFrameUpdateCommandUI;
using hostframe::IPlugInCommandSink;
using plat::GUID;
using plat::com::IUnknown;

// The size of the text block of a command record.
inline constexpr size_t kCommandTextBlock = 256;

// A COMMAND_INFO filled from a string resource "caption\ndescription\ntip".
// No destructor: the owner frees pszCaption with CoTaskMemFree.
class CCommandInfo : public COMMAND_INFO {
public:
    CCommandInfo() = default;
    // stringId 0 takes the command identifier.
    CCommandInfo(plat::win::HINSTANCE module, uint32_t id, uint32_t kind, int32_t option, uint32_t stringId,
                 uint32_t bitmapId, uint32_t bitmapIndex);
    CCommandInfo(const CCommandInfo&) = delete;
    // A deep copy into a new block; the target's earlier block is not freed
    // (callers that reuse a record free it themselves).
    CCommandInfo& operator=(const COMMAND_INFO& source);
    CCommandInfo& operator=(const CCommandInfo& source) { return *this = static_cast<const COMMAND_INFO&>(source); }
};

// Creates and registers a plug-in's commands.  The plug-in fills both
// members first: the host's command server (QueryInterface of the
// framework object) and its own class identifier.
class CCommandCreator {
public:
    virtual ~CCommandCreator() = default;

    HRESULT CreateInstance(COMMAND_INFO* info, IFrameCommand** out);
    HRESULT RegisterCommand(uint32_t id, IFrameCommand* command);
    // Creates and registers each record in turn; the first failure ends the
    // call with E_FAIL, leaving the earlier records registered.
    HRESULT Install(COMMAND_INFO* infos, uint32_t count);

    plat::com::ComPtr<IFrameCommandServer> m_pCommandServer;
    const GUID* m_pClsid = nullptr;
};

// One handler of a plug-in's commands (not a component object).
class ICommandSinkEntry {
public:
    virtual ~ICommandSinkEntry() = default;
    virtual bool OnCommand(uint32_t id) = 0;
    virtual bool OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) = 0;
};

// The base of a plug-in's command sink: the host's calls go to the advised
// entries in order, the first that handles one ends the search.  The
// concrete class supplies QueryInterface, AddRef and Release (the Internal*
// helpers do the work).  Entries are not owned.  Not copyable.
class CStdPlugInCommandSink : public IPlugInCommandSink {
public:
    CStdPlugInCommandSink() = default;
    CStdPlugInCommandSink(const CStdPlugInCommandSink&) = delete;
    CStdPlugInCommandSink& operator=(const CStdPlugInCommandSink&) = delete;

    HRESULT OnCommand(uint32_t id) override;
    HRESULT OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) override;
    // False when the entry is there already.
    bool Advise(ICommandSinkEntry* entry);
    // False when the entry is not there.
    bool Unadvise(ICommandSinkEntry* entry);
    IUnknown* GetUnknown() { return this; }

protected:
    virtual ~CStdPlugInCommandSink() = default;
    // The interface map: IUnknown and IPlugInCommandSink, both this object.
    HRESULT InternalQueryInterface(const GUID& iid, void** out);
    uint32_t InternalAddRef() { return static_cast<uint32_t>(++m_dwRef); }
    // Deletes the object at the last reference.
    uint32_t InternalRelease();

    int32_t m_dwRef = 0;
    std::vector<ICommandSinkEntry*> m_entries;
};

// Fires a document plug-in's events to every sink advised on its connection
// point for IPlugInDocumentEventSink; a sink's S_FALSE stops that event.
class CDocEventDispatcher {
public:
    explicit CDocEventDispatcher(IUnknown* container);

    void DispatchNewDocEvent(uint32_t templateId);
    void DispatchOpenDocEvent(uint32_t templateId, const char* path, const char* extendedId);
    void DispatchSavedDocEvent(const char* path, const char* extendedId);
    void DispatchReloadedDocEvent(const char* path, const char* extendedId);
    void DispatchModifiedDocEvent(int32_t modified, const char* path, const char* extendedId);

private:
    template <class Call>
    void Dispatch(const Call& call);
    plat::com::ComPtr<plat::com::IConnectionPoint> m_pConnectionPoint;
};

// The part of a document plug-in that is the same for every document: the
// object's interfaces and reference count, the connection point for
// IPlugInDocumentEventSink, the docked view window, the path, and the
// answers of a document without templates, extended identifiers, reload or
// command strings.  The concrete class installs itself (Install), reads and
// writes its file (Open, Save; New where it has one) and says whether it is
// modified; it creates its view in Initialize with CreateView and tells the
// sinks through the Fire* calls.  The object deletes itself at its last
// Release.  Commands go nowhere unless the concrete class handles them.
class CPlugInDocument : public hostframe::IPlugIn,
                        public hostframe::IPlugInDocument,
                        public plat::com::IConnectionPointContainer,
                        public ICommandSinkEntry {
public:
    CPlugInDocument();
    CPlugInDocument(const CPlugInDocument&) = delete;
    CPlugInDocument& operator=(const CPlugInDocument&) = delete;

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override;

    // Destroys the view.
    HRESULT Close() override;

    HRESULT New(uint32_t templateId, const char* commandString) override { return E_NOTIMPL; }
    HRESULT Activate() override;
    // Template 0: the document does not change templates.
    HRESULT GetTemplate(uint32_t* id) override;
    HRESULT ChangeTemplate(uint32_t) override { return E_NOTIMPL; }
    HRESULT IsModified(int32_t* modified) override;
    HRESULT Reload() override { return E_NOTIMPL; }
    HRESULT ExecuteCommandString(const char*) override { return E_NOTIMPL; }
    HRESULT GetPathName(char* buffer, int32_t size) override;
    HRESULT GetExtendedIdentifier(char*, int32_t) override { return E_NOTIMPL; }

    HRESULT EnumConnectionPoints(void**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(const GUID& iid, plat::com::IConnectionPoint** out) override;

    bool OnCommand(uint32_t) override { return false; }
    bool OnUpdateCommandUI(uint32_t, IFrameUpdateCommandUI*) override { return false; }

protected:
    virtual ~CPlugInDocument();

    virtual bool Modified() const { return false; }

    // Registers `windowClass` (made by `factory`) on the desktop once, and
    // docks a window of it in the frame for the plug-in `cookie`.  The view
    // object, or null when the frame has no window server or refuses.
    plat::win::Wnd* CreateView(IUnknown* framework, uint32_t cookie, const char* windowClass,
                               const std::function<std::unique_ptr<plat::win::Wnd>()>& factory, uint32_t style);
    void DestroyView();
    // A new path: remembered, and shown as the view's caption.
    void SetPath(const char* path);

    void FireNew(uint32_t templateId);
    void FireOpened(uint32_t templateId, const char* path, const char* extendedId);
    void FireSaved(const char* path);
    void FireModified(bool modified);

    plat::com::ComPtr<hostframe::IFramePlugInWindow> m_pWindow;
    std::string m_path;

private:
    uint32_t m_refs = 0;
    plat::com::ComPtr<plat::com::ConnectionPoint> m_pPoint;
};

// The position of the item whose caption, without its first '&' and its
// accelerator text after a tab, equals `caption` in any letter case; -1
// when none does; E_FAIL (as an int) when the menu cannot be counted.
int FindMenuPos(IFrameMenu* menu, const char* caption);

// The slice part of a VHDL identifier ("(3)" of "bus(3)", ".field" of
// "rec.field"), looked for after the last backslash; null when there is
// none, for an empty identifier and for one that ends in a backslash.
const char* FindSliceInVHDLIdent(const char* ident);

}  // namespace Addinkit
