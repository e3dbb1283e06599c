// The small host objects that services hand to plug-ins: a command being
// set up, the state of a command during an update, window layouts, frame
// windows, plug-in windows, the console output and a document's event sink.
#pragma once

#include "host.h"

#include "platform_window/window.h"

namespace hdlworks {

// A text the interfaces pass as a C string, null meaning empty.
inline std::string Str(const char* s) { return s ? s : ""; }

// A plug-in fills this through the setters, and the getters read the same record back. Nothing
// here registers the command; the object just holds the data.
class FrameCommandObject final : public plat::com::ComBase<hostframe::IFrameCommand> {
public:
    HRESULT QueryInterface(const plat::GUID& iid, void** out) override {
        return Query(iid, hostframe::IID_IFrameCommand, out);
    }
    HRESULT SetKind(uint32_t kind) override;
    HRESULT GetKind(uint32_t* kind) override;
    HRESULT SetDescription(const char* text) override;
    HRESULT GetDescription(char* buffer, int32_t size) override;
    HRESULT SetToolTip(const char* text) override;
    HRESULT GetToolTip(char* buffer, int32_t size) override;
    HRESULT SetImage(const char* progId, uint32_t bitmapId, uint32_t index) override;
    HRESULT GetImage(char* progId, int32_t size, uint32_t* bitmapId, uint32_t* index) override;
    HRESULT SetScriptFile(const char* file) override;
    HRESULT GetScriptFile(char* buffer, int32_t size) override;
    HRESULT SetOption(int32_t option) override;
    HRESULT GetOption(int32_t* option) override;
    HRESULT SetCategory(const char* category) override;
    HRESULT GetCategory(char* buffer, int32_t size) override;

    // Public, so host code can take the finished record directly instead of asking for one field
    // at a time.
    CommandRecord record;
};

// Collects a plug-in's answers about one command. The calls change only the state below, so
// whoever passed the object in reads the state afterwards and applies it.
class UpdateCommandUI final : public plat::com::ComBase<hostframe::IFrameUpdateCommandUI> {
public:
    HRESULT QueryInterface(const plat::GUID& iid, void** out) override {
        return Query(iid, hostframe::IID_IFrameUpdateCommandUI, out);
    }
    HRESULT Enable(hostframe::BOOL enable) override {
        state.enabled = enable != 0;
        return S_OK;
    }
    HRESULT SetCheck(int32_t check) override {
        // Stored as given, so values other than 0 and 1 are kept.
        state.check = check;
        return S_OK;
    }
    HRESULT SetText(const char* text) override {
        state.text = text ? text : "";
        return S_OK;
    }
    HRESULT SetRadio(hostframe::BOOL on) override {
        // Shares the field with SetCheck, so the later of the two calls wins. Any nonzero value
        // becomes 1.
        state.check = on ? 1 : 0;
        return S_OK;
    }
    CommandState state;
};

// A plain holder for a frame kind and a rectangle. Setting them moves no window.
class WorkspaceRecord final : public plat::com::ComBase<hostframe::IFrameWindowWorkspaceRecord> {
public:
    HRESULT QueryInterface(const plat::GUID& iid, void** out) override {
        return Query(iid, hostframe::IID_IFrameWindowWorkspaceRecord, out);
    }
    HRESULT GetFrameKind(uint32_t* kind) override {
        if (!kind) return E_POINTER;
        *kind = frameKind;
        return S_OK;
    }
    HRESULT SetFrameKind(uint32_t kind) override {
        frameKind = kind;
        return S_OK;
    }
    HRESULT GetRect(plat::win::Rect* r) override {
        if (!r) return E_POINTER;
        *r = rect;
        return S_OK;
    }
    HRESULT SetRect(const plat::win::Rect* r) override {
        if (!r) return E_POINTER;
        // Copies the rectangle, so the caller's need not outlive the call.
        rect = *r;
        return S_OK;
    }
    uint32_t frameKind = 0;
    plat::win::Rect rect;
};

// Gives access to a window by its handle without owning it: releasing this object leaves the
// window open, and the window may go before the object does.
class WindowObject final : public plat::com::ComBase<hostframe::IFrameWindowObject> {
public:
    explicit WindowObject(plat::win::HWND hwnd) : hwnd_(hwnd) {}
    HRESULT QueryInterface(const plat::GUID& iid, void** out) override {
        return Query(iid, hostframe::IID_IFrameWindowObject, out);
    }
    HRESULT GetCaption(char* buffer, int32_t size) override;
    HRESULT SetCaption(const char* text) override;
    HRESULT GetWindowHandle(plat::win::HWND* hwnd) override;

private:
    plat::win::HWND hwnd_;
};

// A plug-in's window in the frame: a container window of the host (a child
// of the client area when docked, a top-level window when floating) that
// holds the window made from the plug-in's description.
class PlugInWindow final : public plat::com::ComBase<hostframe::IFramePlugInWindow> {
public:
    // Makes no window yet. Until Create succeeds the handles are 0, and Show, Activate and
    // GetWindowHandle return E_HANDLE.
    PlugInWindow(Host* host, uint32_t cookie) : host_(host), cookie_(cookie) {}
    // Destroys the container if it still exists and tells the host, unless Detach has cleared the
    // pointer.
    ~PlugInWindow() override;
    // Makes the container and the plug-in's window; false when the class of
    // the description is not registered.
    bool Create(const hostframe::PlugInWindowDesc& desc, bool docked, uint32_t frameStyle, uint32_t frameExStyle,
                std::string* error);
    // Takes the rectangle in the coordinates of the client area, the docked container's parent.
    // The container's size message then resizes the inner window.
    void Fit(const plat::win::Rect& r);

    HRESULT QueryInterface(const plat::GUID& iid, void** out) override {
        return Query(iid, hostframe::IID_IFramePlugInWindow, out);
    }
    HRESULT Show(hostframe::BOOL show) override;
    HRESULT IsVisible(hostframe::BOOL* visible) override;
    HRESULT GetCaption(int32_t which, char* buffer, int32_t size) override;
    HRESULT SetCaption(int32_t which, const char* text) override;
    HRESULT GetIcon(hostframe::HICON* icon, hostframe::BOOL large) override;
    HRESULT SetIcon(hostframe::HICON icon, hostframe::BOOL large) override;
    HRESULT IsDocked(hostframe::BOOL* docked) override;
    HRESULT GetMenu(hostframe::IFrameMenu** out) override;
    HRESULT SetMenu(hostframe::IFrameMenu* menu) override;
    HRESULT Activate() override;
    HRESULT IsActive(hostframe::BOOL* active) override;
    HRESULT Destroy() override;
    HRESULT GetWindowHandle(plat::win::HWND* hwnd) override;
    HRESULT GetPlugIn(plat::com::IUnknown** out) override;

    uint32_t Cookie() const { return cookie_; }
    plat::win::HWND Container() const { return container_; }
    plat::win::HWND Inner() const { return inner_; }
    bool Docked() const { return docked_; }
    std::string Title() const;
    // The host forgets the window (it is shutting down).
    void Detach() { host_ = nullptr; }

private:
    void UpdateTitle();
    // Not owned. Null after Detach, when the object may live on in a plug-in's hands, so check it
    // before use.
    Host* host_;
    // Names the plug-in to the host; GetPlugIn passes it back to reach the plug-in.
    uint32_t cookie_;
    // Set together by a successful Create and zeroed together by Destroy. The inner window is a
    // child of the container.
    plat::win::HWND container_ = 0, inner_ = 0;
    // Create sets this from its argument, and nothing changes it later, so a window does not
    // switch between docked and floating.
    bool docked_ = true;
    // The two parts of the title, picked by the index 0 or 1 that GetCaption and SetCaption
    // accept.
    std::string captions_[2];
    // Small at 0, large at 1. The handles are only stored; this object does not free them.
    hostframe::HICON icons_[2] = {0, 0};
    // Held as the interface, so unlike a pop-up in FrameMenu it is not checked to be one of the
    // host's own menus.
    ComPtr<hostframe::IFrameMenu> menu_;
};

// The console plug-in's output, written into the host's console.
class ConsoleObject final : public plat::com::ComBase<hostframe::IConsoleOutput> {
public:
    // Keeps no lines of its own; reading and writing both go to the host's console, so several
    // such objects would show the same lines.
    explicit ConsoleObject(Host* host) : host_(host) {}
    HRESULT QueryInterface(const plat::GUID& iid, void** out) override {
        return Query(iid, hostframe::IID_IConsoleOutput, out);
    }
    HRESULT Clear() override;
    HRESULT GetLineCount(uint32_t* count) override;
    HRESULT GetLine(uint32_t line, char* buffer, int32_t size) override;
    HRESULT Show(hostframe::BOOL show) override;
    HRESULT WriteReference(hostframe::BSTR text, int32_t, int32_t, int32_t kind, const char* progId,
                           const char* path, int32_t, const char* reference, int32_t, int32_t) override;
    HRESULT WriteLink(hostframe::BSTR text, int32_t value, const char* progId, const char* title, int32_t,
                      hostframe::BSTR linkText, int32_t, int32_t) override;
    HRESULT GetKindCount(int32_t kind, uint32_t* count) override;
    HRESULT SetPrompt(const char* prompt) override;
    HRESULT SaveToFile(const char* path) override;
    HRESULT Flush() override;
    HRESULT Write(hostframe::BSTR text, int32_t kind) override;

    // After this the write calls return E_UNEXPECTED, while GetLineCount and GetKindCount succeed
    // with 0.
    void Detach() { host_ = nullptr; }

private:
    Host* host_;
};

// The host's sink on a document's connection point.
class DocumentSink final : public plat::com::ComBase<hostframe::IPlugInDocumentEventSink> {
public:
    // The cookie is handed back with each event, so the host can tell which document it came from.
    DocumentSink(Host* host, uint32_t cookie) : host_(host), cookie_(cookie) {}
    HRESULT QueryInterface(const plat::GUID& iid, void** out) override {
        return Query(iid, hostframe::IID_IPlugInDocumentEventSink, out);
    }
    // Each event is reduced to its name, a path and a modified value. New has no path and passes
    // null, so the receiver must accept that; only Modified passes a value other than 0.
    HRESULT New(uint32_t) override { return Note("New", nullptr, 0); }
    HRESULT Open(uint32_t, const char* path, const char*) override { return Note("Open", path, 0); }
    HRESULT Saved(const char* path, const char*) override { return Note("Saved", path, 0); }
    HRESULT Reloaded(const char* path, const char*) override { return Note("Reloaded", path, 0); }
    HRESULT Modified(int32_t modified, const char* path, const char*) override {
        return Note("Modified", path, modified);
    }
    void Detach() { host_ = nullptr; }

private:
    HRESULT Note(const char* what, const char* path, int32_t modified) {
        // After Detach events are dropped, yet the answer stays S_OK, so the document sees no
        // error from a host that has gone.
        if (host_) host_->DocumentEvent(cookie_, what, path, modified);
        return S_OK;
    }
    Host* host_;
    uint32_t cookie_;
};

// Window classes of the host's containers.
inline constexpr const char* kDockedContainerClass = "HdlWorksDockedWindow";
// RegisterContainerClasses tells the two kinds apart by this name, and only this one hides on
// close, so the two names must differ.
inline constexpr const char* kFloatingContainerClass = "HdlWorksFloatingWindow";
// May be called again at any time; classes already registered are left as they are.
void RegisterContainerClasses();

}  // namespace hdlworks
