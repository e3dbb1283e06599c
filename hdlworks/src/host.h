// The host's framework object: every service the plug-in contract lists,
// the plug-ins it loaded, their commands, menus, toolbars and document
// templates, the open documents, the console and the status bar.  It has
// no windows of its own: the frame (frame.h) shows its state and hands the
// user's choices back to it, and tests drive it directly.
#pragma once

#include "menus.h"
#include "variables.h"

#include "hostframe/plugin.h"
#include "platform/dynlib.h"

#include <atomic>
#include <chrono>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hdlworks {

// The owner of the host's own commands.
inline constexpr plat::GUID CLSID_HdlWorksHost{0x6A0C1E40, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};
inline constexpr uint32_t ID_FILE_OPEN = 57601;
inline constexpr uint32_t ID_FILE_CLOSE = 57602;
inline constexpr uint32_t ID_FILE_SAVE = 57603;
inline constexpr uint32_t ID_FILE_SAVE_AS = 57604;
inline constexpr uint32_t ID_APP_ABOUT = 57664;
// The Window menu's items, one per plug-in window.
inline constexpr uint32_t ID_WINDOW_NONE = 0xE8FF;
inline constexpr uint32_t ID_WINDOW_FIRST = 0xE900;
inline constexpr uint32_t ID_APP_EXIT = 57665;
// Modifier flags of a shortcut's high word.
inline constexpr uint32_t kHotkeyShift = 1;
inline constexpr uint32_t kHotkeyControl = 2;
inline constexpr uint32_t kHotkeyAlt = 4;

// The system's shared settings key (under HKEY_LOCAL_MACHINE) and the
// start of every plug-in's data key.
inline constexpr const char* kSharedKey = "Software\\HDL Works\\hdlworks";

// Console message kinds.
inline constexpr int32_t kConsoleError = 1;
inline constexpr int32_t kConsoleWarning = 2;
inline constexpr int32_t kConsoleInfo = 6;

struct ConsoleLine {
    int32_t kind;
    std::string text;
};

struct CommandRecord {
    plat::GUID owner;
    uint32_t id = 0;
    uint32_t kind = 0;
    std::string description, toolTip, category, progId, scriptFile;
    uint32_t bitmapId = 0, bitmapIndex = 0;
    int32_t option = 0;
    uint32_t shortcut = 0;  // key in the low word, HOTKEYF_* flags in the high word
};

// What a command's update gave.
struct CommandState {
    bool enabled = true;
    int32_t check = 0;
    std::optional<std::string> text;
};

struct ToolbarRecord {
    plat::GUID owner;
    std::string name;
    std::vector<uint32_t> ids;  // 0: separator
    bool visible = true;
};

struct DocTemplate {
    plat::GUID owner;
    uint32_t id;  // per owner, from 0
    std::string docName, filter, extension;
};

struct DocumentInfo {
    uint32_t cookie;
    std::string plugIn;  // its name
    std::string path;
    uint32_t templateId;
    bool modified;
};

// What changed, for the frame.
enum class Change { Menus, Toolbars, Console, Status, Documents, Windows, Quit };

using plat::com::IUnknown;

class PlugInWindow;
class ConsoleObject;
class ScriptRunner;

class Host final : public hostframe::IFrameConnector,
                   public hostframe::IFrameWindowServer,
                   public hostframe::ISystemRegistry,
                   public hostframe::IFrameCommandServer,
                   public hostframe::IFrameCommandSinkServer,
                   public hostframe::IFrameMenuServer,
                   public hostframe::IPlugInStartup,
                   public hostframe::IFrameWorkspaceRecordServer,
                   public hostframe::IFrameScriptHost,
                   public hostframe::IHostVariables,
                   public hostframe::IFrameDocTemplateServer,
                   public hostframe::IFrameToolbarServer,
                   public hostframe::IFrameStatusBar,
                   public plat::com::IConnectionPointContainer {
public:
    struct Options {
        std::filesystem::path installDir;  // holds the settings' "InstallDir"
        // Where scripts run: the folder of libscripthost.so, of Perl's
        // library and hostbridge's Perl folder; empty: the build's.
        std::filesystem::path scriptHostDir{};
        std::string perlDir{};
        std::string perl5lib{};
    };
    // A new host with one reference.
    static ComPtr<Host> Make(const Options& options);

    // ---- Plug-ins ----
    // Loads a plug-in library by absolute path and installs its classes;
    // a failure is written to the console and the host goes on.  Answers
    // how many classes were installed.
    int LoadPlugInLibrary(const std::filesystem::path& path);
    // Every "*.so" of a folder, in name order (a missing folder is no error).
    int LoadPlugInFolder(const std::filesystem::path& folder);
    // Initializes the plug-ins that asked to start with the system.
    void StartPlugIns();
    // Closes every plug-in (documents first) and drops what they hold.
    void Shutdown();

    // ---- Commands ----
    const std::vector<CommandRecord>& Commands() const { return commands_; }
    const CommandRecord* FindCommandRecord(const plat::GUID& owner, uint32_t id) const;
    // Starts the owner when needed, then asks its sinks; a command nobody
    // handles runs its script file, or is reported.
    bool RunCommand(const plat::GUID& owner, uint32_t id);
    CommandState UpdateCommand(const plat::GUID& owner, uint32_t id);
    // The command of a key (VK code and HOTKEYF_* modifiers), if any.
    const CommandRecord* CommandForKey(uint32_t vk, uint32_t modifiers) const;
    std::vector<std::string> Categories() const;  // in the order first used

    // ---- Menus and toolbars ----
    // The frame's menu bar: the host's File menu, then what plug-ins put into
    // "Default".
    ComPtr<FrameMenu> MenuBar();
    const std::vector<ToolbarRecord>& Toolbars() const { return toolbars_; }
    // The caption of a command in the menus ("&Run"), else its tool tip.
    std::string CommandCaption(const plat::GUID& owner, uint32_t id);
    // The bitmap of a command's image, from the resources of the plug-in
    // named by its ProgID (null when there is none).
    const plat::win::Module* ResourcesOf(const std::string& progId) const;

    // ---- Documents ----
    const std::vector<DocTemplate>& Templates() const { return templates_; }
    // Opens a file through the plug-in that registered its extension; false
    // (with a console message) when none does or it fails.
    bool OpenFile(const std::string& path);
    bool SaveDocument(uint32_t cookie, const std::string& path);
    // Closes a document; unless `force`, a modified one asks first.
    bool CloseDocument(uint32_t cookie, bool force);
    std::vector<DocumentInfo> Documents() const;
    std::optional<uint32_t> ActiveDocument() const { return activeDocument_; }
    // The filter of the open dialog: every registered type, then all files.
    std::string OpenFilter() const;

    // ---- Console and status ----
    void Write(int32_t kind, const std::string& text);
    const std::vector<ConsoleLine>& Console() const { return console_; }
    void ClearConsole();
    // Every console line also goes to this file (rewritten whole, through a
    // temporary, whenever lines were added).
    void SetConsoleLog(const std::filesystem::path& file) { consoleLog_ = file; }
    // Every console line also goes to standard error (a host without a frame).
    void SetConsoleEcho(bool on) { echo_ = on; }
    // Grows whenever the console changes.
    uint64_t ConsoleGeneration() const { return consoleGeneration_; }
    // The number of lines written before Console()[0] (trimmed or cleared
    // since the start), and of ClearConsole calls.
    uint64_t ConsoleFirstLine() const { return consoleFirst_; }
    uint64_t ConsoleClears() const { return consoleClears_; }
    const std::string& StatusMessage() const { return statusMessage_; }
    const std::vector<std::string>& StatusPanes() const { return statusPanes_; }

    // ---- Windows ----
    // The frame's handle and the area where docked plug-in windows go.
    void AttachFrame(plat::win::HWND frame, plat::win::HWND clientArea);
    plat::win::HWND FrameWindow() const { return frame_; }
    plat::win::HWND ClientArea() const { return clientArea_; }
    plat::win::Rect ClientAreaRect() const;
    // Lays the docked plug-in windows out in the client area (after a resize).
    void LayoutDocked();
    std::vector<PlugInWindow*> Windows() const { return windows_; }
    PlugInWindow* ActiveWindow() const { return activeWindow_; }
    // A plug-in window's caption or menu changed.
    void WindowChanged() {
        RebuildWindowMenu();
        Notify(Change::Windows);
    }

    // ---- Changes ----
    void SetListener(std::function<void(Change)> listener) { listener_ = std::move(listener); }
    // Deferred work: plug-ins closed by their own request, the console log.
    // The frame calls it after each event.
    void Idle();
    // ---- Scripts ----
    // A script runs on the caller's thread; while it runs, `pump` (set by a
    // program with a display: it handles the display's events) keeps the
    // windows alive, by default the window model's messages are dispatched.
    void SetScriptPump(std::function<void()> pump) { scriptPump_ = std::move(pump); }
    bool ScriptRunning() const { return scriptRunning_; }
    // Stops the running script at its next statement; `thenQuit`: the
    // frame is asked to quit again once it has ended.
    void StopScript(bool thenQuit = false) {
        if (!scriptRunning_) return;
        stopScript_ = true;
        quitAfterScript_ = quitAfterScript_ || thenQuit;
    }
    HostVariables& Variables() { return *variables_.get(); }
    // The framework object as plug-ins receive it.
    IUnknown* Framework() { return static_cast<hostframe::IFrameConnector*>(this); }

    // ---- IUnknown (shared by every interface of the object) ----
    HRESULT QueryInterface(const plat::GUID& iid, void** out) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;

    // ---- IFrameConnector ----
    HRESULT OpenPlugIn(const hostframe::CLSID* clsid, const hostframe::IID* iid, void** out) override;
    HRESULT ConnectPlugIn(const hostframe::CLSID* clsid, const hostframe::IID* iid, void** out) override;
    HRESULT OpenDocumentPlugIn(const hostframe::CLSID* clsid, hostframe::BOOL useTemplate, const char* file,
                               const char* extendedId, const char* commandLine, const hostframe::IID* iid,
                               void** out) override;
    HRESULT ConnectDocumentPlugIn(const hostframe::CLSID* clsid, const char* file, const char* extendedId,
                                  const hostframe::IID* iid, void** out) override;
    HRESULT ConnectPlugInWithCookie(uint32_t cookie, const hostframe::IID* iid, void** out) override;
    HRESULT ClosePlugIn(uint32_t cookie) override;
    HRESULT CloseDocumentPlugIn(uint32_t cookie, hostframe::BOOL unconditional) override;

    // ---- IFrameWindowServer ----
    HRESULT CreateDockedWindow(uint32_t cookie, const hostframe::PlugInWindowDesc* desc, hostframe::IFrameMenu* menu,
                               hostframe::IFrameWindowWorkspaceRecord* info,
                               hostframe::IFramePlugInWindow** out) override;
    HRESULT CreateFloatingWindow(uint32_t cookie, uint32_t frameStyle, uint32_t frameExStyle,
                                 const hostframe::PlugInWindowDesc* desc, hostframe::IFrameMenu* menu,
                                 uint32_t reserved, hostframe::IFrameWindowWorkspaceRecord* info,
                                 hostframe::IFramePlugInWindow** out) override;
    HRESULT GetPlugInWindowCount(uint32_t* count) override;
    HRESULT GetActivePlugInWindow(hostframe::IFramePlugInWindow** out) override;
    HRESULT GetPlugInWindow(uint32_t index, hostframe::IFramePlugInWindow** out) override;
    HRESULT GetMainWindow(hostframe::IFrameWindowObject** out) override;
    HRESULT GetTopWindow(hostframe::IFrameWindowObject** out) override;
    HRESULT GetClientArea(hostframe::IFrameWindowObject** out) override;
    HRESULT LoadWindowInfo(hostframe::IFrameWindowWorkspaceRecord* record, const char* key,
                           hostframe::IFrameWindowWorkspaceRecord** out) override;
    HRESULT SaveWindowInfo(hostframe::IFrameWindowWorkspaceRecord* record, const char* key,
                           hostframe::IFramePlugInWindow* window) override;
    HRESULT GetDefaultWindowInfo(hostframe::IFrameWindowWorkspaceRecord** out) override;
    HRESULT MakeDocked(hostframe::IFramePlugInWindow* window, uint32_t frameType,
                       hostframe::IFrameWindowWorkspaceRecord* info) override;
    HRESULT MakeFloating(hostframe::IFramePlugInWindow* window, uint32_t frameStyle, uint32_t frameExStyle,
                         hostframe::IFrameMenu* menu, uint32_t reserved,
                         hostframe::IFrameWindowWorkspaceRecord* info) override;

    // ---- ISystemRegistry ----
    HRESULT GetSystemSharedKey(hostframe::HKEY* out) override;
    HRESULT GetSystemPlugInDataKey(const hostframe::CLSID* clsid, hostframe::HKEY* out) override;
    HRESULT GetUserPlugInDataKey(const hostframe::CLSID* clsid, hostframe::HKEY* out) override;

    // ---- IFrameCommandServer ----
    HRESULT CreateCommand(hostframe::IFrameCommand** out) override;
    HRESULT RegisterCommand(const hostframe::CLSID* owner, uint32_t id, hostframe::IFrameCommand* command) override;
    HRESULT UnregisterCommand(const hostframe::CLSID* owner, uint32_t id) override;
    HRESULT FindCommand(const hostframe::CLSID* owner, uint32_t id, hostframe::IFrameCommand** out) override;
    HRESULT AssignShortcut(const hostframe::CLSID* owner, uint32_t id, const uint32_t* key) override;

    // ---- IFrameCommandSinkServer ----
    HRESULT RegisterSink(uint32_t cookie, hostframe::IPlugInCommandSink* sink) override;
    HRESULT UnregisterSink(uint32_t cookie) override;

    // ---- IFrameMenuServer ----
    HRESULT CreateMenu(hostframe::IFrameMenu** out) override;
    HRESULT GetMenu(const char* name, uint32_t reserved, hostframe::IFrameMenu** out) override;
    HRESULT SetMenu(const char* name, uint32_t reserved, hostframe::IFrameMenu* menu) override;

    // ---- IPlugInStartup ----
    HRESULT LoadAtSystemStartup(const hostframe::CLSID* clsid, hostframe::BOOL load) override;
    HRESULT SetSecondLoadFlag(const hostframe::CLSID* clsid, hostframe::BOOL load) override;

    // ---- IFrameWorkspaceRecordServer ----
    HRESULT GetWorkspaceRecord(hostframe::HKEY key, hostframe::IFrameWindowWorkspaceRecord** out) override;

    // ---- IFrameScriptHost ----
    HRESULT IsScriptRunning(hostframe::BOOL* running) override;
    HRESULT GetScriptFolder(hostframe::BSTR* out) override;
    HRESULT WaitForScripts() override;
    HRESULT GetLastExitStatus(int32_t* status) override;
    HRESULT RunScriptFile(hostframe::BSTR file, hostframe::BSTR arguments, uint32_t, uint32_t) override;

    // ---- IHostVariables (the same table as Variables()) ----
    HRESULT GetCount(uint32_t* count) override;
    HRESULT GetName(uint32_t index, hostframe::BSTR* out) override;
    HRESULT SetValue(const char* name, const char* value) override;
    HRESULT Remove(const char* name) override;
    HRESULT Exists(const char* name, hostframe::BOOL* exists) override;
    HRESULT Expand(const char* text, hostframe::BSTR* out) override;
    HRESULT GetValue(const char* name, hostframe::BSTR* out) override;

    // ---- IFrameDocTemplateServer ----
    HRESULT RegisterDocTemplate(const hostframe::CLSID* owner, const char* docName, const char* filter,
                                const char* extension, uint32_t* templateId) override;
    HRESULT GetTemplateCount(uint32_t* count) override;

    // ---- IFrameToolbarServer ----
    HRESULT RegisterToolbar(const hostframe::CLSID* owner, const char* name, const uint32_t* ids,
                            uint32_t count) override;
    HRESULT ShowToolbar(const char* name, hostframe::BOOL show) override;

    // ---- IFrameStatusBar ----
    HRESULT GetMessageText(char* buffer, int32_t size) override;
    HRESULT GetPaneText(int32_t pane, char* buffer, int32_t size) override;
    HRESULT GetPaneCount(int32_t* count) override;
    HRESULT SetPaneCount(int32_t count) override;
    HRESULT Show(hostframe::BOOL show) override;
    HRESULT SetPaneText(int32_t pane, const char* text) override;
    HRESULT SetMessageText(const char* text) override;

    // ---- IConnectionPointContainer (help callbacks, system, window and
    // workspace events) ----
    HRESULT EnumConnectionPoints(void** out) override;
    HRESULT FindConnectionPoint(const plat::GUID& iid, plat::com::IConnectionPoint** out) override;

    // Called by the document event sink of a document.
    void DocumentEvent(uint32_t cookie, const std::string& what, const char* path, int32_t modified);
    // Called by a plug-in window that is destroyed.
    void WindowGone(PlugInWindow* window);
    void ActivateWindow(PlugInWindow* window);
    // F1: the advised help callbacks show the help of the window.
    void ContextHelp(plat::win::HWND hwnd) {
        Fire<hostframe::IPlugInHelpCallback>(hostframe::IID_IPlugInHelpCallback,
                                             [&](hostframe::IPlugInHelpCallback* s) { return s->OnContextHelp(hwnd, 0); });
    }

private:
    struct Library;
    struct ClassRecord;
    struct Instance;

    explicit Host(const Options& options);
    ~Host();
    void Notify(Change c) {
        if (listener_) listener_(c);
    }
    ClassRecord* FindClass(const plat::GUID& clsid);
    const ClassRecord* FindClassByProgId(const std::string& progId) const;
    Instance* FindInstance(uint32_t cookie);
    Instance* RunningInstance(const plat::GUID& clsid);
    // Creates and initializes an object of the class; null (with a console
    // message) on failure.
    Instance* StartInstance(ClassRecord& cls);
    void StopInstance(uint32_t cookie);
    Instance* OpenDocumentWith(ClassRecord& cls, uint32_t templateId, const char* path, const char* extendedId,
                               const char* commandLine);
    void RemoveOwner(const plat::GUID& owner);
    bool HostCommand(uint32_t id);
    void RebuildWindowMenu();
    std::vector<ComPtr<hostframe::IPlugInCommandSink>> SinksFor(const plat::GUID& owner);
    void ActivateDocumentWindows(uint32_t cookie);
    bool ScriptIdle();
    std::filesystem::path ScriptFolder() const { return options_.installDir / "share" / "hdlworks" / "scripts"; }
    // Calls `call` on every sink advised on the framework's point for `iid`.
    template <class Sink, class Call>
    void Fire(const plat::GUID& iid, const Call& call) {
        for (auto& p : points_) {
            plat::GUID pointIid;
            p->GetConnectionInterface(&pointIid);
            if (pointIid != iid) continue;
            for (auto& unk : p->Sinks()) call(static_cast<Sink*>(static_cast<void*>(unk.get())));
        }
    }
    void FlushConsoleLog();
    std::string PlugInName(const plat::GUID& clsid) const;
    HRESULT Interface(void* object, const hostframe::IID* iid, void** out);

    std::atomic<uint32_t> refs_{0};
    Options options_;
    std::vector<std::unique_ptr<Library>> libraries_;
    std::vector<std::unique_ptr<ClassRecord>> classes_;
    std::vector<std::unique_ptr<Instance>> instances_;
    uint32_t nextCookie_ = 1;
    std::vector<uint32_t> closeRequests_;
    std::vector<CommandRecord> commands_;
    std::map<uint32_t, ComPtr<hostframe::IPlugInCommandSink>> sinks_;
    std::map<std::string, ComPtr<FrameMenu>> namedMenus_;  // lower-case names
    ComPtr<FrameMenu> fileMenu_;
    ComPtr<FrameMenu> windowMenu_;
    ComPtr<FrameMenu> menuBar_;
    uint64_t menuBarGeneration_ = ~0ull;
    std::vector<ToolbarRecord> toolbars_;
    std::vector<DocTemplate> templates_;
    std::optional<uint32_t> activeDocument_;
    std::vector<ConsoleLine> console_;
    std::optional<std::filesystem::path> consoleLog_;
    size_t consoleLogged_ = 0;
    size_t consoleDropped_ = 0;
    uint64_t consoleFirst_ = 0, consoleClears_ = 0;
    uint64_t consoleGeneration_ = 0, consoleLoggedGeneration_ = 0;
    bool echo_ = false;
    std::string statusMessage_;
    std::vector<std::string> statusPanes_ = std::vector<std::string>(3);
    bool statusVisible_ = true;
    ComPtr<HostVariables> variables_;
    ComPtr<HostVariables> designVariables_;
    ComPtr<ConsoleObject> consoleObject_;
    std::vector<ComPtr<plat::com::ConnectionPoint>> points_;
    std::map<std::string, std::pair<uint32_t, plat::win::Rect>> windowInfos_;
    std::vector<PlugInWindow*> windows_;  // not owned: each lives by its references
    PlugInWindow* activeWindow_ = nullptr;
    plat::win::HWND frame_ = 0, clientArea_ = 0;
    std::function<void(Change)> listener_;
    std::unique_ptr<ScriptRunner> scriptRunner_;
    std::function<void()> scriptPump_;
    bool scriptRunning_ = false;
    bool stopScript_ = false;
    bool quitAfterScript_ = false;
    std::chrono::steady_clock::time_point lastScriptPump_;
    int32_t lastScriptStatus_ = 0;
    bool shutDown_ = false;
};

}  // namespace hdlworks
