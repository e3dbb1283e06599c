// The contract between the host frame (hdlworks) and its plug-ins.
//
// A plug-in is a component object that the host creates by class
// identifier and drives through the interfaces below; every host service is
// obtained by QueryInterface on the framework object that Install and
// Initialize receive.  The method order of every interface is fixed: the
// host's and the plug-ins' objects are used through these positions, so a
// method is never moved, and a position no plug-in calls is still declared
// (its comment says so).  "Position n" counts from IUnknown's three.
// Texts are 8-bit (Windows-1252) strings unless declared BSTR.
//
// The plug-in side, in short:
//  1. A plug-in library exports HdlWorksPlugInClasses (below), listing its
//     classes: identifier, ProgID, name, a creation function and its
//     resource module.  The host loads the library by absolute path from
//     its plug-in folder.
//  2. Install(framework, cookie): register once: commands
//     (IFrameCommandServer, or Addinkit's CCommandCreator), menu items
//     (IFrameMenuServer "Default"), toolbars (IFrameToolbarServer),
//     document templates (IFrameDocTemplateServer), start-up flags.  A
//     failing Install keeps the plug-in out of this session.
//  3. Initialize(framework, cookie): keep both (with a reference), register
//     the command sink under the cookie, advise callbacks, create windows
//     (IFrameWindowServer).
//  4. The host calls IPlugInCommandSink::OnUpdateCommandUI before it shows
//     a command and OnCommand when the user chooses one.
//  5. Document plug-ins (IPlugInDocument): one object per document; the
//     host calls Initialize then New or Open with the template identifier
//     (the order in which the plug-in registered its templates, from 0),
//     Save, IsModified, GetPathName; it advises its IPlugInDocumentEventSink
//     on the object's connection point and keeps the document's state from
//     those events (Modified, Saved).
//  6. Close undoes Initialize in reverse order.  The host releases the
//     object after Close.
//  Console output: ConnectPlugIn(CLSID_ConsolePlugIn, IID_IConsoleOutput)
//  and Write; the status bar: QueryInterface for IFrameStatusBar.
#pragma once

#include "platform/com.h"
#include "platform/connpoint.h"
#include "platform/registry.h"
#include "platform_window/types.h"

#include <cstdint>

namespace plat::win {
class Module;
}

namespace hostframe {

using plat::GUID;
using plat::com::BSTR;
using plat::com::IUnknown;
using CLSID = plat::GUID;
using IID = plat::GUID;
using BOOL = int32_t;
using HWND = plat::win::HWND;
using HKEY = plat::HKEY;
using HICON = uintptr_t;  // a host icon handle (0: none)

// ---- Identifiers --------------------------------------------------------

// Host services, obtained by QueryInterface on the framework object.
inline constexpr GUID IID_IFrameConnector{0x33DC78E4, 0xFFD9, 0x11D0, {0xA4, 0x11, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IFrameWindowServer{0x908F13FB, 0x03A1, 0x11D2, {0xA4, 0x19, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_ISystemRegistry{0x52178782, 0x2672, 0x11D2, {0xA4, 0x64, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IFrameCommandServer{0x908F13FF, 0x03A1, 0x11D2, {0xA4, 0x19, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IFrameCommandSinkServer{0xE1CCCFD2, 0x2C3E, 0x11D2, {0xA4, 0x77, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IFrameMenuServer{0x91746032, 0x0FFC, 0x11D2, {0xA4, 0x38, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IPlugInStartup{0x8B45C3E2, 0x26BA, 0x11D2, {0xA4, 0x65, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IFrameWorkspaceRecordServer{0xCF5E1654, 0x3AC7, 0x11D2, {0xA4, 0xA4, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IFrameScriptHost{0x46882EA2, 0xD6DD, 0x11D0, {0xA3, 0xF0, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
// The host's variables ("QuietMode", ...).
inline constexpr GUID IID_IHostVariables{0x58FDE643, 0x72AA, 0x11D2, {0x9F, 0xFE, 0x00, 0x00, 0xB4, 0x5E, 0x3F, 0x8F}};
// This host's own services (no plug-in of the original environment calls
// them; the registration helpers of plug-ins built here do).
inline constexpr GUID IID_IFrameDocTemplateServer{0x6A0C1E21, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};
inline constexpr GUID IID_IFrameToolbarServer{0x6A0C1E22, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};
inline constexpr GUID IID_IFrameStatusBar{0x6A0C1E23, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};

// Interfaces a plug-in implements or fires.
inline constexpr GUID IID_IPlugIn{0xAD537E05, 0xF7FF, 0x11D1, {0xA3, 0xF8, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IPlugInDocument{0x87B9C291, 0x030F, 0x11D2, {0xA4, 0x18, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IPlugInCommandSink{0x15C80892, 0x0D3C, 0x11D2, {0xA4, 0x31, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IPlugInHelpCallback{0x93E94DC3, 0x9804, 0x11D2, {0xA0, 0x62, 0x00, 0x00, 0xB4, 0x5E, 0x3F, 0x8F}};
inline constexpr GUID IID_IPlugInDocumentEventSink{0xFF5A34E2, 0x481F, 0x11D2, {0x9F, 0x71, 0x00, 0x00, 0xB4, 0x5E, 0x3F, 0x8F}};
inline constexpr GUID IID_IPlugInSystemEventSink{0xAC36AFC3, 0x277D, 0x11D2, {0xA4, 0x6A, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IPlugInWindowEventSink{0x91B3AB63, 0xC977, 0x11D2, {0xA0, 0xEE, 0x00, 0x00, 0xB4, 0x5E, 0x3F, 0x8F}};
inline constexpr GUID IID_IPlugInWorkspaceEventSink{0xAC36AFC4, 0x277D, 0x11D2, {0xA4, 0x6A, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};

// Host objects handed out by the services (identifiers of this host).
inline constexpr GUID IID_IFrameCommand{0x6A0C1E31, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};
inline constexpr GUID IID_IFrameMenu{0x6A0C1E32, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};
inline constexpr GUID IID_IFrameUpdateCommandUI{0x6A0C1E33, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};
inline constexpr GUID IID_IFramePlugInWindow{0x6A0C1E34, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};
inline constexpr GUID IID_IFrameWindowWorkspaceRecord{0x6A0C1E35, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};
inline constexpr GUID IID_IFrameWindowObject{0x6A0C1E36, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};

// Plug-ins of the host reached through IFrameConnector by class identifier.
inline constexpr GUID CLSID_ConsolePlugIn{0x638A1158, 0x3116, 0x11D2, {0x8A, 0x04, 0x00, 0xC0, 0xDF, 0xE2, 0xCA, 0x31}};
inline constexpr GUID IID_IConsoleOutput{0x3BD4A790, 0x31DA, 0x11D2, {0xA2, 0xE2, 0x00, 0xC0, 0xDF, 0xE2, 0xCA, 0x31}};
inline constexpr GUID CLSID_DesignVariableProvider{0x5C3DC173, 0x3CB2, 0x11D2, {0x9A, 0x8A, 0x00, 0x40, 0x33, 0x2E, 0x28, 0x80}};
inline constexpr GUID IID_IDesignVariableSource{0xEE1E86F6, 0x333D, 0x11D2, {0x9A, 0x85, 0x00, 0x40, 0x33, 0x2E, 0x28, 0x80}};

// ---- The command record -------------------------------------------------

// The host's command kinds as plug-ins use them.
inline constexpr uint32_t kCommandKindMenu = 0;
inline constexpr uint32_t kCommandKindRefresh = 1;

// One command as a plug-in installs it.  The three texts lie in one block
// allocated with CoTaskMemAlloc and owned through pszCaption; the others
// point into it.
struct COMMAND_INFO {
    uint32_t nID = 0;          // command identifier (0: a separator in menu lists)
    uint32_t nKind = 0;        // IFrameCommand position 3
    uint32_t nBitmapID = 0;    // image resource (0: none)
    uint32_t nBitmapIndex = 0; // second image word
    int32_t nOption = 0;       // IFrameCommand position 13
    char* pszCaption = nullptr;      // menu caption; owns the block
    char* pszDescription = nullptr;  // status-bar prompt
    char* pszToolTip = nullptr;
};

class IFrameMenu;
class IFrameCommand;
class IFrameUpdateCommandUI;
class IFramePlugInWindow;
class IFrameWindowWorkspaceRecord;

// ---- What a plug-in implements ------------------------------------------

class IPlugIn : public IUnknown {
public:
    virtual HRESULT Install(IUnknown* pFrameworkUnk, uint32_t nCookie) = 0;     // 3
    virtual HRESULT Initialize(IUnknown* pFrameworkUnk, uint32_t nCookie) = 0;  // 4
    virtual HRESULT Close() = 0;                                                // 5
protected:
    ~IPlugIn() = default;
};

// Texts pass as 8-bit strings; buffers are filled with a terminator within
// nBufferLength.
class IPlugInDocument : public IUnknown {
public:
    virtual HRESULT New(uint32_t uTemplateId, const char* pszCommandString) = 0;  // 3
    virtual HRESULT Open(uint32_t nTemplateId, const char* pszPathName, const char* pszExtendedIdentifer,
                         const char* pszCommandString) = 0;                       // 4
    virtual HRESULT Save(const char* pszPathName) = 0;                            // 5
    virtual HRESULT Activate() = 0;                                               // 6
    virtual HRESULT GetTemplate(uint32_t* ppItemplateId) = 0;                     // 7
    virtual HRESULT ChangeTemplate(uint32_t uNewTemplateId) = 0;                  // 8
    virtual HRESULT IsModified(int32_t* pbModified) = 0;                          // 9
    virtual HRESULT Reload() = 0;                                                 // 10
    virtual HRESULT ExecuteCommandString(const char* pszCommandString) = 0;       // 11
    virtual HRESULT GetPathName(char* pszBuffer, int32_t nBufferLength) = 0;      // 12
    virtual HRESULT GetExtendedIdentifier(char* pszBuffer, int32_t nBufferLength) = 0;  // 13
protected:
    ~IPlugInDocument() = default;
};

class IPlugInCommandSink : public IUnknown {
public:
    // S_OK when handled, E_FAIL when the identifier is not the plug-in's.
    virtual HRESULT OnCommand(uint32_t nID) = 0;                                       // 3
    virtual HRESULT OnUpdateCommandUI(uint32_t nID, IFrameUpdateCommandUI* pUI) = 0;   // 4
protected:
    ~IPlugInCommandSink() = default;
};

class IPlugInHelpCallback : public IUnknown {
public:
    virtual HRESULT OnContextHelp(HWND hwnd, uint32_t nTopicId) = 0;  // 3
protected:
    ~IPlugInHelpCallback() = default;
};

// Outgoing events of a document plug-in.  S_FALSE from a sink stops the
// delivery to the sinks after it.
class IPlugInDocumentEventSink : public IUnknown {
public:
    virtual HRESULT New(uint32_t nTemplateId) = 0;                                                    // 3
    virtual HRESULT Open(uint32_t nTemplateId, const char* pszPathName, const char* pszExtendedId) = 0;  // 4
    virtual HRESULT Saved(const char* pszPathName, const char* pszExtendedId) = 0;                     // 5
    virtual HRESULT Reloaded(const char* pszPathName, const char* pszExtendedId) = 0;                  // 6
    virtual HRESULT Modified(int32_t bModified, const char* pszPathName, const char* pszExtendedId) = 0;  // 7
protected:
    ~IPlugInDocumentEventSink() = default;
};

// Host events that plug-ins advise on the framework object.
class IPlugInSystemEventSink : public IUnknown {
public:
    virtual HRESULT OnSystemStarted() = 0;           // 3
    virtual HRESULT OnSystemClosing() = 0;           // 4
    virtual HRESULT OnSettingsChanged() = 0;         // 5
    virtual HRESULT OnPlugInClosed(uint32_t nCookie) = 0;  // 6
protected:
    ~IPlugInSystemEventSink() = default;
};

class IPlugInWindowEventSink : public IUnknown {
public:
    virtual HRESULT OnWindowCreated(IFramePlugInWindow* pWindow) = 0;      // 3
    virtual HRESULT OnWindowDestroyed(IFramePlugInWindow* pWindow) = 0;    // 4
    virtual HRESULT OnWindowActivated(IFramePlugInWindow* pWindow) = 0;    // 5
    virtual HRESULT OnWindowDeactivated(IFramePlugInWindow* pWindow) = 0;  // 6
    virtual HRESULT OnWindowShown(IFramePlugInWindow* pWindow, BOOL bShow) = 0;  // 7
    virtual HRESULT OnWindowDocked(IFramePlugInWindow* pWindow, BOOL bDocked) = 0;  // 8
    virtual HRESULT OnFrameResized() = 0;                                   // 9
protected:
    ~IPlugInWindowEventSink() = default;
};

class IPlugInWorkspaceEventSink : public IUnknown {
public:
    virtual HRESULT OnWorkspaceOpened(const char* pszPath) = 0;   // 3
    virtual HRESULT OnWorkspaceClosing(const char* pszPath) = 0;  // 4
    virtual HRESULT OnWorkspaceSaved(const char* pszPath) = 0;    // 5
    // The moment at which plug-ins store their window layout.
    virtual HRESULT OnStoreWindowLayout() = 0;                    // 6
    virtual HRESULT OnWorkspaceClosed() = 0;                      // 7
protected:
    ~IPlugInWorkspaceEventSink() = default;
};

// ---- Host services ------------------------------------------------------

// Every call returns the requested interface of the target through the last
// argument.
class IFrameConnector : public IUnknown {
public:
    // Loads the plug-in when it does not run yet.
    virtual HRESULT OpenPlugIn(const CLSID* clsid, const IID* iid, void** out) = 0;     // 3
    // Only a plug-in that runs already.
    virtual HRESULT ConnectPlugIn(const CLSID* clsid, const IID* iid, void** out) = 0;  // 4
    virtual HRESULT OpenDocumentPlugIn(const CLSID* clsid, BOOL bUseTemplate, const char* pszFile,
                                       const char* pszExtendedId, const char* pszCommandLine, const IID* iid,
                                       void** out) = 0;                                       // 5
    virtual HRESULT ConnectDocumentPlugIn(const CLSID* clsid, const char* pszFile, const char* pszExtendedId,
                                          const IID* iid, void** out) = 0;                    // 6
    virtual HRESULT ConnectPlugInWithCookie(uint32_t nCookie, const IID* iid, void** out) = 0;  // 7
    // A plug-in may pass its own cookie to unload itself.
    virtual HRESULT ClosePlugIn(uint32_t nCookie) = 0;                                     // 8
    virtual HRESULT CloseDocumentPlugIn(uint32_t nCookie, BOOL bUnconditional) = 0;       // 9
protected:
    ~IFrameConnector() = default;
};

// What a plug-in window is made of: the host creates a window of the class
// inside its container.
struct PlugInWindowDesc {
    const char* pszClassName = nullptr;
    uint32_t dwStyle = 0;
    uint32_t dwExStyle = 0;
};

// An object of the frame whose position 5 gives its window handle.
class IFrameWindowObject : public IUnknown {
public:
    virtual HRESULT GetCaption(char* pszBuffer, int32_t nBufferLength) = 0;  // 3
    virtual HRESULT SetCaption(const char* pszText) = 0;                      // 4
    virtual HRESULT GetWindowHandle(HWND* phwnd) = 0;                         // 5
protected:
    ~IFrameWindowObject() = default;
};

class IFrameWindowServer : public IUnknown {
public:
    virtual HRESULT CreateDockedWindow(uint32_t nCookie, const PlugInWindowDesc* desc, IFrameMenu* pMenu,
                                       IFrameWindowWorkspaceRecord* pInfo, IFramePlugInWindow** out) = 0;  // 3
    virtual HRESULT CreateFloatingWindow(uint32_t nCookie, uint32_t dwFrameStyle, uint32_t dwFrameExStyle,
                                         const PlugInWindowDesc* desc, IFrameMenu* pMenu, uint32_t reserved,
                                         IFrameWindowWorkspaceRecord* pInfo, IFramePlugInWindow** out) = 0;  // 4
    virtual HRESULT GetPlugInWindowCount(uint32_t* pCount) = 0;                  // 5, not called by plug-ins
    virtual HRESULT GetActivePlugInWindow(IFramePlugInWindow** out) = 0;          // 6
    virtual HRESULT GetPlugInWindow(uint32_t nIndex, IFramePlugInWindow** out) = 0;  // 7, not called by plug-ins
    virtual HRESULT GetMainWindow(IFrameWindowObject** out) = 0;                  // 8
    virtual HRESULT GetTopWindow(IFrameWindowObject** out) = 0;                   // 9
    virtual HRESULT GetClientArea(IFrameWindowObject** out) = 0;                  // 10, not called by plug-ins
    virtual HRESULT LoadWindowInfo(IFrameWindowWorkspaceRecord* pRecord, const char* pszKeyName,
                                   IFrameWindowWorkspaceRecord** out) = 0;        // 11
    virtual HRESULT SaveWindowInfo(IFrameWindowWorkspaceRecord* pRecord, const char* pszKeyName,
                                   IFramePlugInWindow* pWindow) = 0;              // 12
    virtual HRESULT GetDefaultWindowInfo(IFrameWindowWorkspaceRecord** out) = 0;  // 13
    virtual HRESULT MakeDocked(IFramePlugInWindow* pWindow, uint32_t nFrameType,
                               IFrameWindowWorkspaceRecord* pInfo) = 0;           // 14
    virtual HRESULT MakeFloating(IFramePlugInWindow* pWindow, uint32_t dwFrameStyle, uint32_t dwFrameExStyle,
                                 IFrameMenu* pMenu, uint32_t reserved, IFrameWindowWorkspaceRecord* pInfo) = 0;  // 15
protected:
    ~IFrameWindowServer() = default;
};

class IFramePlugInWindow : public IUnknown {
public:
    virtual HRESULT Show(BOOL bShow) = 0;                                  // 3
    virtual HRESULT IsVisible(BOOL* pbVisible) = 0;                        // 4
    virtual HRESULT GetCaption(int32_t nWhich, char* pszBuffer, int32_t nBufferLength) = 0;  // 5
    virtual HRESULT SetCaption(int32_t nWhich, const char* pszText) = 0;   // 6: item 0 or 1
    virtual HRESULT GetIcon(HICON* phIcon, BOOL bLarge) = 0;               // 7
    virtual HRESULT SetIcon(HICON hIcon, BOOL bLarge) = 0;                 // 8
    virtual HRESULT IsDocked(BOOL* pbDocked) = 0;                          // 9
    virtual HRESULT GetMenu(IFrameMenu** out) = 0;                         // 10
    virtual HRESULT SetMenu(IFrameMenu* pMenu) = 0;                        // 11
    virtual HRESULT Activate() = 0;                                        // 12
    virtual HRESULT IsActive(BOOL* pbActive) = 0;                          // 13
    virtual HRESULT Destroy() = 0;                                         // 14
    virtual HRESULT GetWindowHandle(HWND* phwnd) = 0;                      // 15
    virtual HRESULT GetPlugIn(IUnknown** out) = 0;                         // 16
protected:
    ~IFramePlugInWindow() = default;
};

// A stored window layout: where and how a plug-in window stands.
class IFrameWindowWorkspaceRecord : public IUnknown {
public:
    virtual HRESULT GetFrameKind(uint32_t* pKind) = 0;                 // 3
    virtual HRESULT SetFrameKind(uint32_t nKind) = 0;                  // 4
    virtual HRESULT GetRect(plat::win::Rect* pRect) = 0;               // 5
    virtual HRESULT SetRect(const plat::win::Rect* pRect) = 0;         // 6
protected:
    ~IFrameWindowWorkspaceRecord() = default;
};

// Every key handed out is closed by the caller with RegCloseKey.
class ISystemRegistry : public IUnknown {
public:
    virtual HRESULT GetSystemSharedKey(HKEY* out) = 0;                        // 3
    virtual HRESULT GetSystemPlugInDataKey(const CLSID* clsid, HKEY* out) = 0;  // 4
    virtual HRESULT GetUserPlugInDataKey(const CLSID* clsid, HKEY* out) = 0;    // 5
protected:
    ~ISystemRegistry() = default;
};

class IFrameCommandServer : public IUnknown {
public:
    virtual HRESULT CreateCommand(IFrameCommand** out) = 0;                                          // 3
    virtual HRESULT RegisterCommand(const CLSID* owner, uint32_t nID, IFrameCommand* pCommand) = 0;  // 4
    virtual HRESULT UnregisterCommand(const CLSID* owner, uint32_t nID) = 0;                        // 5, not called by plug-ins
    virtual HRESULT FindCommand(const CLSID* owner, uint32_t nID, IFrameCommand** out) = 0;          // 6, not called by plug-ins
    // Key code in the low word, modifier flags in the high word.
    virtual HRESULT AssignShortcut(const CLSID* owner, uint32_t nID, const uint32_t* pKey) = 0;     // 7
protected:
    ~IFrameCommandServer() = default;
};

// Results of the setters are not checked by plug-ins.
class IFrameCommand : public IUnknown {
public:
    virtual HRESULT SetKind(uint32_t nKind) = 0;                        // 3
    virtual HRESULT GetKind(uint32_t* pKind) = 0;                       // 4
    virtual HRESULT SetDescription(const char* pszText) = 0;            // 5
    virtual HRESULT GetDescription(char* pszBuffer, int32_t nBufferLength) = 0;  // 6
    virtual HRESULT SetToolTip(const char* pszText) = 0;                // 7
    virtual HRESULT GetToolTip(char* pszBuffer, int32_t nBufferLength) = 0;      // 8
    // The ProgID of the plug-in whose resources hold the bitmap.
    virtual HRESULT SetImage(const char* pszProgId, uint32_t nBitmapID, uint32_t nBitmapIndex) = 0;  // 9
    virtual HRESULT GetImage(char* pszProgId, int32_t nBufferLength, uint32_t* pBitmapID,
                             uint32_t* pBitmapIndex) = 0;               // 10
    virtual HRESULT SetScriptFile(const char* pszFile) = 0;             // 11
    virtual HRESULT GetScriptFile(char* pszBuffer, int32_t nBufferLength) = 0;   // 12
    virtual HRESULT SetOption(int32_t nOption) = 0;                     // 13
    virtual HRESULT GetOption(int32_t* pOption) = 0;                    // 14
    virtual HRESULT SetCategory(const char* pszCategory) = 0;           // 15
    virtual HRESULT GetCategory(char* pszBuffer, int32_t nBufferLength) = 0;     // 16
protected:
    ~IFrameCommand() = default;
};

class IFrameCommandSinkServer : public IUnknown {
public:
    virtual HRESULT RegisterSink(uint32_t nCookie, IPlugInCommandSink* pSink) = 0;  // 3
    virtual HRESULT UnregisterSink(uint32_t nCookie) = 0;                           // 4
protected:
    ~IFrameCommandSinkServer() = default;
};

// The state of one command's items during an update.
class IFrameUpdateCommandUI : public IUnknown {
public:
    virtual HRESULT Enable(BOOL bEnable) = 0;        // 3
    virtual HRESULT SetCheck(int32_t nCheck) = 0;    // 4: 0 clear, 1 checked
    virtual HRESULT SetText(const char* pszText) = 0;  // 5
    virtual HRESULT SetRadio(BOOL bOn) = 0;          // 6
protected:
    ~IFrameUpdateCommandUI() = default;
};

// Named menus: "Default" (the frame's menu bar without a document) and
// "Default_Application".
class IFrameMenuServer : public IUnknown {
public:
    virtual HRESULT CreateMenu(IFrameMenu** out) = 0;                                       // 3
    virtual HRESULT GetMenu(const char* pszName, uint32_t reserved, IFrameMenu** out) = 0;  // 4
    virtual HRESULT SetMenu(const char* pszName, uint32_t reserved, IFrameMenu* pMenu) = 0;  // 5
protected:
    ~IFrameMenuServer() = default;
};

// Positions are from 0; inserting at or beyond the count appends.
class IFrameMenu : public IUnknown {
public:
    virtual HRESULT GetItemCount(uint32_t* pCount) = 0;                                     // 3
    // The owner and identifier of a command item (E_INVALIDARG for others).
    virtual HRESULT GetItemCommand(uint32_t nPos, CLSID* pOwner, uint32_t* pID) = 0;        // 4
    virtual HRESULT GetItemCaption(uint32_t nPos, char* pszBuffer, uint32_t nBufferSize) = 0;  // 5
    virtual HRESULT SetItemCaption(uint32_t nPos, const char* pszCaption) = 0;              // 6
    // 0 command, 1 popup, 2 separator.
    virtual HRESULT GetItemKind(uint32_t nPos, uint32_t* pKind) = 0;                        // 7
    virtual HRESULT EnableItem(uint32_t nPos, BOOL bEnable) = 0;                            // 8
    virtual HRESULT GetPopup(uint32_t nPos, IFrameMenu** out) = 0;                          // 9
    virtual HRESULT InsertCommand(uint32_t nPos, const char* pszCaption, const CLSID* owner, uint32_t nID) = 0;  // 10
    virtual HRESULT InsertPopup(uint32_t nPos, const char* pszCaption, IFrameMenu* pPopup) = 0;  // 11
    virtual HRESULT InsertSeparator(uint32_t nPos) = 0;                                     // 12
    virtual HRESULT RemoveItem(uint32_t nPos) = 0;                                          // 13
protected:
    ~IFrameMenu() = default;
};
inline constexpr uint32_t kMenuItemCommand = 0;
inline constexpr uint32_t kMenuItemPopup = 1;
inline constexpr uint32_t kMenuItemSeparator = 2;

class IPlugInStartup : public IUnknown {
public:
    virtual HRESULT LoadAtSystemStartup(const CLSID* clsid, BOOL bLoad) = 0;  // 3
    // A second load flag of the plug-in, which plug-ins clear.
    virtual HRESULT SetSecondLoadFlag(const CLSID* clsid, BOOL bLoad) = 0;    // 4
protected:
    ~IPlugInStartup() = default;
};

class IFrameWorkspaceRecordServer : public IUnknown {
public:
    virtual HRESULT GetWorkspaceRecord(HKEY hKey, IFrameWindowWorkspaceRecord** out) = 0;  // 3
protected:
    ~IFrameWorkspaceRecordServer() = default;
};

class IFrameScriptHost : public IUnknown {
public:
    virtual HRESULT IsScriptRunning(BOOL* pbRunning) = 0;   // 3, not called by plug-ins
    virtual HRESULT GetScriptFolder(BSTR* out) = 0;         // 4, not called by plug-ins
    virtual HRESULT WaitForScripts() = 0;                   // 5, not called by plug-ins
    virtual HRESULT GetLastExitStatus(int32_t* pStatus) = 0;  // 6, not called by plug-ins
    // A result of 0 or more: the script was started.
    virtual HRESULT RunScriptFile(BSTR bstrFile, BSTR bstrArguments, uint32_t reserved1, uint32_t reserved2) = 0;  // 7
protected:
    ~IFrameScriptHost() = default;
};

// The host's variables, named without decoration.  Position 9 answers a
// value as a BSTR that the caller frees (E_INVALIDARG: no such variable).
class IHostVariables : public IUnknown {
public:
    virtual HRESULT GetCount(uint32_t* pCount) = 0;                               // 3
    virtual HRESULT GetName(uint32_t nIndex, BSTR* out) = 0;                      // 4
    virtual HRESULT SetValue(const char* pszName, const char* pszValue) = 0;      // 5
    virtual HRESULT Remove(const char* pszName) = 0;                              // 6
    virtual HRESULT Exists(const char* pszName, BOOL* pbExists) = 0;              // 7
    virtual HRESULT Expand(const char* pszText, BSTR* out) = 0;                   // 8
    virtual HRESULT GetValue(const char* pszName, BSTR* out) = 0;                 // 9
protected:
    ~IHostVariables() = default;
};

// The design-variable provider: position 9 answers a variable's value.
class IDesignVariableSource : public IUnknown {
public:
    virtual HRESULT GetCount(uint32_t* pCount) = 0;                               // 3
    virtual HRESULT GetName(uint32_t nIndex, BSTR* out) = 0;                      // 4
    virtual HRESULT SetValue(const char* pszName, const char* pszValue) = 0;      // 5
    virtual HRESULT Remove(const char* pszName) = 0;                              // 6
    virtual HRESULT Exists(const char* pszName, BOOL* pbExists) = 0;              // 7
    virtual HRESULT Expand(const char* pszText, BSTR* out) = 0;                   // 8
    virtual HRESULT GetVariableValue(const char* pszName, BSTR* out) = 0;         // 9
protected:
    ~IDesignVariableSource() = default;
};

// The console plug-in's output.  Message kinds: 1 error, 2 warning,
// 6 information.
class IConsoleOutput : public IUnknown {
public:
    virtual HRESULT Clear() = 0;                                                  // 3
    virtual HRESULT GetLineCount(uint32_t* pCount) = 0;                           // 4
    virtual HRESULT GetLine(uint32_t nLine, char* pszBuffer, int32_t nBufferLength) = 0;  // 5
    virtual HRESULT Show(BOOL bShow) = 0;                                         // 6
    // A line that points back into a document (reference), and one that
    // links to a plug-in's document by ProgID and title.
    virtual HRESULT WriteReference(BSTR bstrText, int32_t a1, int32_t a2, int32_t nKind, const char* pszProgId,
                                   const char* pszPath, int32_t a6, const char* pszReference, int32_t a8,
                                   int32_t a9) = 0;                               // 7
    virtual HRESULT WriteLink(BSTR bstrText, int32_t nValue, const char* pszProgId, const char* pszTitle,
                              int32_t a4, BSTR bstrLinkText, int32_t a6, int32_t a7) = 0;  // 8
    virtual HRESULT GetKindCount(int32_t nKind, uint32_t* pCount) = 0;            // 9
    virtual HRESULT SetPrompt(const char* pszPrompt) = 0;                         // 10
    virtual HRESULT SaveToFile(const char* pszPath) = 0;                          // 11
    virtual HRESULT Flush() = 0;                                                  // 12
    virtual HRESULT Write(BSTR bstrText, int32_t nKind) = 0;                      // 13
protected:
    ~IConsoleOutput() = default;
};

// ---- Services of this host for plug-ins built here -----------------------

// Document templates: the file types a document plug-in opens.  Template
// identifiers count from 0 per plug-in in the order of registration.
class IFrameDocTemplateServer : public IUnknown {
public:
    // pszExtension with its dot (".sbw").
    virtual HRESULT RegisterDocTemplate(const CLSID* owner, const char* pszDocName, const char* pszFilter,
                                        const char* pszExtension, uint32_t* pTemplateId) = 0;  // 3
    virtual HRESULT GetTemplateCount(uint32_t* pCount) = 0;                                   // 4
protected:
    ~IFrameDocTemplateServer() = default;
};

// A toolbar: command identifiers of the owner, 0 for a separator.
class IFrameToolbarServer : public IUnknown {
public:
    virtual HRESULT RegisterToolbar(const CLSID* owner, const char* pszName, const uint32_t* pIDs,
                                    uint32_t nCount) = 0;  // 3
    virtual HRESULT ShowToolbar(const char* pszName, BOOL bShow) = 0;  // 4
protected:
    ~IFrameToolbarServer() = default;
};

// The frame's status bar: the message text and numbered panes.
class IFrameStatusBar : public IUnknown {
public:
    virtual HRESULT GetMessageText(char* pszBuffer, int32_t nBufferLength) = 0;                // 3
    virtual HRESULT GetPaneText(int32_t nPane, char* pszBuffer, int32_t nBufferLength) = 0;    // 4
    virtual HRESULT GetPaneCount(int32_t* pCount) = 0;                                         // 5
    virtual HRESULT SetPaneCount(int32_t nCount) = 0;                                          // 6
    virtual HRESULT Show(BOOL bShow) = 0;                                                      // 7
    virtual HRESULT SetPaneText(int32_t nPane, const char* pszText) = 0;                       // 8
    virtual HRESULT SetMessageText(const char* pszText) = 0;                                   // 9
protected:
    ~IFrameStatusBar() = default;
};

// ---- The plug-in library ------------------------------------------------

// One class of a plug-in library.
struct PlugInClass {
    CLSID clsid;
    const char* progId;  // "Library.Class.1"
    const char* name;    // shown in the host's messages
    // A new object with one reference (null: out of memory).
    IUnknown* (*create)();
    // The library's resources (strings, bitmaps), or null.
    const plat::win::Module* resources;
};

// Every plug-in library exports this function: its classes and their
// number.  The host refuses a library without it.
extern "C" using PlugInClassesFn = const PlugInClass* (*)(uint32_t* count);
inline constexpr const char* kPlugInClassesSymbol = "HdlWorksPlugInClasses";

}  // namespace hostframe
