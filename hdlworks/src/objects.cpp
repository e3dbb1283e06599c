/*
 * Carries out what plug-ins ask of commands, windows and the console. Command setters only fill a
 * record, window calls go to the shared desktop by handle, and console calls are passed on to the
 * host. A plug-in window has two layers, a container of a class registered here and the plug-in's
 * own window inside it; PlugInWindow::Create makes both or leaves neither. The host pointer may be
 * cleared by Detach while a plug-in still holds the object, so the interface methods that use it
 * test it first.
 */
#include "objects.h"

#include "platform/files.h"
#include "platform_window/syscolors.h"

#include <fmt/format.h>

namespace hdlworks {

namespace pw = plat::win;

// An overlapped window: caption, system menu, sizing frame, both boxes.
constexpr uint32_t kOverlappedWindow = 0x00CF0000;

// ---- FrameCommandObject ----------------------------------------------------

HRESULT FrameCommandObject::SetKind(uint32_t kind) {
    record.kind = kind;
    return S_OK;
}
HRESULT FrameCommandObject::GetKind(uint32_t* kind) {
    if (!kind) return E_POINTER;
    *kind = record.kind;
    return S_OK;
}
HRESULT FrameCommandObject::SetDescription(const char* text) {
    // Str turns null into an empty text, and the record keeps its own copy, so the caller may free
    // the text after the call.
    record.description = Str(text);
    return S_OK;
}
HRESULT FrameCommandObject::GetDescription(char* buffer, int32_t size) {
    // The signed size is widened for CopyText, so zero and negative sizes come back as
    // E_INVALIDARG instead of turning into huge unsigned ones.
    return CopyText(record.description, buffer, size);
}
HRESULT FrameCommandObject::SetToolTip(const char* text) {
    record.toolTip = Str(text);
    return S_OK;
}
HRESULT FrameCommandObject::GetToolTip(char* buffer, int32_t size) { return CopyText(record.toolTip, buffer, size); }
HRESULT FrameCommandObject::SetImage(const char* progId, uint32_t bitmapId, uint32_t index) {
    record.progId = Str(progId);
    record.bitmapId = bitmapId;
    record.bitmapIndex = index;
    return S_OK;
}
HRESULT FrameCommandObject::GetImage(char* progId, int32_t size, uint32_t* bitmapId, uint32_t* index) {
    // Each output is optional. The two numbers are written before the text is copied, so they are
    // filled in even when the size is refused; with a null progId the size is ignored.
    if (bitmapId) *bitmapId = record.bitmapId;
    if (index) *index = record.bitmapIndex;
    return progId ? CopyText(record.progId, progId, size) : S_OK;
}
HRESULT FrameCommandObject::SetScriptFile(const char* file) {
    record.scriptFile = Str(file);
    return S_OK;
}
HRESULT FrameCommandObject::GetScriptFile(char* buffer, int32_t size) {
    return CopyText(record.scriptFile, buffer, size);
}
HRESULT FrameCommandObject::SetOption(int32_t option) {
    record.option = option;
    return S_OK;
}
HRESULT FrameCommandObject::GetOption(int32_t* option) {
    if (!option) return E_POINTER;
    *option = record.option;
    return S_OK;
}
HRESULT FrameCommandObject::SetCategory(const char* category) {
    record.category = Str(category);
    return S_OK;
}
HRESULT FrameCommandObject::GetCategory(char* buffer, int32_t size) { return CopyText(record.category, buffer, size); }

// ---- WindowObject ----------------------------------------------------------

HRESULT WindowObject::GetCaption(char* buffer, int32_t size) {
    // The object holds just a handle, and the window may have been destroyed since, so each
    // caption call looks it up again.
    if (!pw::TheDesktop().IsWindow(hwnd_)) return E_HANDLE;
    return CopyText(pw::TheDesktop().GetText(hwnd_), buffer, size);
}

HRESULT WindowObject::SetCaption(const char* text) {
    if (!pw::TheDesktop().IsWindow(hwnd_)) return E_HANDLE;
    // Sent as a message, not set directly, so the window's own procedure sees the new caption and
    // can act on it.
    pw::TheDesktop().SendMessage(hwnd_, pw::WM_SETTEXT, 0, reinterpret_cast<pw::LPARAM>(text ? text : ""));
    return S_OK;
}

HRESULT WindowObject::GetWindowHandle(pw::HWND* hwnd) {
    if (!hwnd) return E_POINTER;
    *hwnd = hwnd_;
    // Only a zero handle is an error here. Whether the window still exists is not checked, unlike
    // in the caption methods.
    return hwnd_ ? S_OK : E_HANDLE;
}

// ---- Containers ------------------------------------------------------------

namespace {

// Holds one plug-in window and keeps it filling the container.  A floating
// container that the user closes is hidden: the plug-in decides when its
// window goes.
class Container final : public pw::Wnd {
public:
    explicit Container(bool floating) : floating_(floating) {}
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override {
        switch (msg) {
        case pw::WM_SIZE: {
            // A size message can come before the plug-in's window exists, hence the test for an
            // empty list. Create covers that case by giving the inner window the client rectangle
            // at the start.
            const auto children = GetDesktop().Children(hwnd_);
            if (!children.empty()) {
                const pw::Rect r = GetClientRect();
                GetDesktop().SetWindowPos(children.back(), 0, 0, 0, r.Width(), r.Height(), pw::SWP_NOZORDER);
            }
            return 0;
        }
        case pw::WM_CLOSE:
            // Returning here keeps the message from the base class, so the container and the
            // plug-in's window stay alive and Show can bring them back. A docked container takes
            // the base class's handling.
            if (floating_) {
                ShowWindow(pw::SW_HIDE);
                return 0;
            }
            break;
        default:
            break;
        }
        return Wnd::WindowProc(msg, wp, lp);
    }
    // The class factory hands the object out in a unique_ptr, so it must not delete itself here.
    void PostNcDestroy() override {}

private:
    bool floating_;
};

}  // namespace

void RegisterContainerClasses() {
    auto& desk = pw::TheDesktop();
    for (const char* name : {kDockedContainerClass, kFloatingContainerClass}) {
        // Create calls this for each window, so classes that are already there are skipped.
        if (desk.FindClass(name)) continue;
        pw::WndClass cls;
        cls.name = name;
        cls.background = plat::draw::Brush::Solid(pw::GetSysColor(pw::COLOR_BTNFACE));
        // Compares the text, not the pointers. The lambda captures the result by value because the
        // factory runs after this loop has ended.
        const bool floating = name == std::string(kFloatingContainerClass);
        cls.factory = [floating] { return std::make_unique<Container>(floating); };
        desk.RegisterClass(cls);
    }
}

// ---- PlugInWindow ----------------------------------------------------------

PlugInWindow::~PlugInWindow() {
    auto& desk = pw::TheDesktop();
    // The container may have gone already, for instance along with its parent, so the handle is
    // checked first. Destroying it takes the inner window with it.
    if (container_ && desk.IsWindow(container_)) desk.DestroyWindow(container_);
    // A window that went through Destroy reports here a second time, unless Detach came in
    // between.
    if (host_) host_->WindowGone(this);
}

bool PlugInWindow::Create(const hostframe::PlugInWindowDesc& desc, bool docked, uint32_t frameStyle,
                          uint32_t frameExStyle, std::string* error) {
    auto& desk = pw::TheDesktop();
    RegisterContainerClasses();
    const std::string cls = desc.pszClassName ? desc.pszClassName : "";
    // The plug-in must have registered its class before this call. A null name is treated as an
    // empty one and refused.
    if (cls.empty() || !desk.FindClass(cls)) {
        if (error) *error = "the window class '" + cls + "' is not registered";
        return false;
    }
    docked_ = docked;
    if (docked) {
        // Made without WS_VISIBLE, so a docked window stays unseen until Show is called.
        container_ = desk.CreateWindowEx(0, kDockedContainerClass, "", pw::WS_CHILD | pw::WS_CLIPCHILDREN,
                                         host_->ClientAreaRect(), host_->ClientArea(), 0);
    } else {
        // A style of 0 asks for the default. WS_CHILD is masked out because a floating container
        // is a top-level window, with the frame passed as its owner. The rectangle holds edges, so
        // it starts 500 wide and 400 high at 120, 120.
        const uint32_t style = (frameStyle ? frameStyle : kOverlappedWindow) & ~pw::WS_CHILD;
        container_ = desk.CreateWindowEx(frameExStyle, kFloatingContainerClass, "", style, {120, 120, 620, 520},
                                         host_->FrameWindow(), 0);
    }
    if (!container_) {
        if (error) *error = "the host could not make its container window";
        return false;
    }
    const pw::Rect r = desk.GetClientRect(container_);
    // The plug-in's style is bent to fit: WS_POPUP with WS_BORDER becomes WS_CHILD, WS_VISIBLE and
    // WS_BORDER. The inner window is thus marked visible from the start, and showing or hiding the
    // container is enough to control both.
    inner_ = desk.CreateWindowEx(desc.dwExStyle, cls, "", (desc.dwStyle | pw::WS_CHILD | pw::WS_VISIBLE) & ~pw::WS_POPUP,
                                 r, container_, 0);
    if (!inner_) {
        // Takes the container down again and zeroes its handle, so a failed Create leaves no empty
        // window and the destructor has nothing to destroy.
        desk.DestroyWindow(container_);
        container_ = 0;
        if (error) *error = "the window of class '" + cls + "' could not be created";
        return false;
    }
    return true;
}

void PlugInWindow::Fit(const pw::Rect& r) {
    // A floating window is left alone, as its place is the user's choice.
    if (docked_ && container_) pw::TheDesktop().SetWindowPos(container_, 0, r.left, r.top, r.Width(), r.Height(), pw::SWP_NOZORDER);
}

std::string PlugInWindow::Title() const {
    // "Wave" and "top" give "Wave - top"; with one of them empty the other stands alone without
    // the dash, and two empty ones give an empty title.
    if (captions_[1].empty()) return captions_[0];
    if (captions_[0].empty()) return captions_[1];
    return captions_[0] + " - " + captions_[1];
}

void PlugInWindow::UpdateTitle() {
    // Only a floating container carries the title itself. The host is told in both cases.
    if (!docked_ && container_) pw::TheDesktop().SetTextRaw(container_, Title());
    if (host_) host_->WindowChanged();
}

HRESULT PlugInWindow::Show(hostframe::BOOL show) {
    if (!container_) return E_HANDLE;
    pw::TheDesktop().ShowWindow(container_, show ? pw::SW_SHOW : pw::SW_HIDE);
    // Showing also makes the window the active one; hiding makes no such call to the host.
    if (show && host_) host_->ActivateWindow(this);
    return S_OK;
}

HRESULT PlugInWindow::IsVisible(hostframe::BOOL* visible) {
    if (!visible) return E_POINTER;
    *visible = container_ && pw::TheDesktop().IsWindowVisible(container_) ? 1 : 0;
    return S_OK;
}

HRESULT PlugInWindow::GetCaption(int32_t which, char* buffer, int32_t size) {
    if (which < 0 || which > 1) return E_INVALIDARG;
    return CopyText(captions_[which], buffer, size);
}

HRESULT PlugInWindow::SetCaption(int32_t which, const char* text) {
    // The two captions are set one at a time, and each change rebuilds the joined title.
    if (which < 0 || which > 1) return E_INVALIDARG;
    captions_[which] = Str(text);
    UpdateTitle();
    return S_OK;
}

HRESULT PlugInWindow::GetIcon(hostframe::HICON* icon, hostframe::BOOL large) {
    if (!icon) return E_POINTER;
    *icon = icons_[large ? 1 : 0];
    return S_OK;
}

HRESULT PlugInWindow::SetIcon(hostframe::HICON icon, hostframe::BOOL large) {
    icons_[large ? 1 : 0] = icon;
    return S_OK;
}

HRESULT PlugInWindow::IsDocked(hostframe::BOOL* docked) {
    if (!docked) return E_POINTER;
    *docked = docked_ ? 1 : 0;
    return S_OK;
}

HRESULT PlugInWindow::GetMenu(hostframe::IFrameMenu** out) {
    // No menu gives a null pointer and S_FALSE, which passes a SUCCEEDED test, so callers must
    // look at the pointer. Otherwise they own a reference.
    if (!out) return E_POINTER;
    *out = menu_.get();
    if (!*out) return S_FALSE;
    (*out)->AddRef();
    return S_OK;
}

HRESULT PlugInWindow::SetMenu(hostframe::IFrameMenu* menu) {
    // Assigning releases the menu held before; null takes the menu away. The host is told so that
    // it can follow the change.
    menu_ = ComPtr<hostframe::IFrameMenu>(menu);
    if (host_) host_->WindowChanged();
    return S_OK;
}

HRESULT PlugInWindow::Activate() {
    if (!container_ || !host_) return E_HANDLE;
    host_->ActivateWindow(this);
    return S_OK;
}

HRESULT PlugInWindow::IsActive(hostframe::BOOL* active) {
    if (!active) return E_POINTER;
    *active = host_ && host_->ActiveWindow() == this ? 1 : 0;
    return S_OK;
}

HRESULT PlugInWindow::Destroy() {
    auto& desk = pw::TheDesktop();
    if (container_ && desk.IsWindow(container_)) desk.DestroyWindow(container_);
    // Both handles are cleared before the host is told, so a call back into this object finds no
    // window. The object itself lives on while references to it remain.
    container_ = inner_ = 0;
    if (host_) host_->WindowGone(this);
    return S_OK;
}

HRESULT PlugInWindow::GetWindowHandle(pw::HWND* hwnd) {
    if (!hwnd) return E_POINTER;
    *hwnd = inner_;
    return inner_ ? S_OK : E_HANDLE;
}

HRESULT PlugInWindow::GetPlugIn(plat::com::IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!host_) return E_UNEXPECTED;
    // Only the cookie is stored, so the host finds the plug-in anew at each call and this object
    // holds no reference to it.
    return host_->ConnectPlugInWithCookie(cookie_, &plat::com::IID_IUnknown, reinterpret_cast<void**>(out));
}

// ---- ConsoleObject ---------------------------------------------------------

static std::string Ansi(hostframe::BSTR s) { return s ? plat::com::WideToAnsi(s) : std::string(); }

HRESULT ConsoleObject::Clear() {
    if (!host_) return E_UNEXPECTED;
    host_->ClearConsole();
    return S_OK;
}

HRESULT ConsoleObject::GetLineCount(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = host_ ? static_cast<uint32_t>(host_->Console().size()) : 0;
    return S_OK;
}

HRESULT ConsoleObject::GetLine(uint32_t line, char* buffer, int32_t size) {
    // Lines count from 0. A detached console gives the same error as a line past the end.
    if (!host_ || line >= host_->Console().size()) return E_INVALIDARG;
    return CopyText(host_->Console()[line].text, buffer, size);
}

HRESULT ConsoleObject::Show(hostframe::BOOL) { return host_ ? S_OK : E_UNEXPECTED; }

HRESULT ConsoleObject::WriteReference(hostframe::BSTR text, int32_t, int32_t, int32_t kind, const char*,
                                      const char* path, int32_t, const char* reference, int32_t, int32_t) {
    if (!host_) return E_UNEXPECTED;
    std::string line = Ansi(text);
    // "Latch inferred" with path "top.v" and reference "12" becomes "Latch inferred (top.v: 12)".
    // Without a path the reference is left out too.
    if (path && *path) line += fmt::format(" ({}{}{})", path, reference && *reference ? ": " : "", Str(reference));
    host_->Write(kind, line);
    return S_OK;
}

HRESULT ConsoleObject::WriteLink(hostframe::BSTR text, int32_t, const char*, const char* title, int32_t,
                                 hostframe::BSTR, int32_t, int32_t) {
    if (!host_) return E_UNEXPECTED;
    std::string line = Ansi(text);
    // Just the title is added to the text, and the line goes out as information, since this call
    // has no kind.
    if (title && *title) line += fmt::format(" ({})", title);
    host_->Write(kConsoleInfo, line);
    return S_OK;
}

HRESULT ConsoleObject::GetKindCount(int32_t kind, uint32_t* count) {
    if (!count) return E_POINTER;
    *count = 0;
    // Counts by walking the whole console. With no host the count is 0 and the call still
    // succeeds.
    if (host_)
        for (const ConsoleLine& l : host_->Console()) *count += l.kind == kind;
    return S_OK;
}

HRESULT ConsoleObject::SetPrompt(const char*) { return host_ ? S_OK : E_UNEXPECTED; }

HRESULT ConsoleObject::SaveToFile(const char* path) {
    if (!host_ || !path || !*path) return E_INVALIDARG;
    std::string text;
    // The text is gathered before the write, so an error line added to the console below is not in
    // the file.
    for (const ConsoleLine& l : host_->Console()) text += l.text + "\n";
    std::string error;
    if (!plat::WriteFileAtomic(path, text, &error)) {
        host_->Write(kConsoleError, error);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT ConsoleObject::Flush() {
    if (!host_) return E_UNEXPECTED;
    host_->Idle();
    return S_OK;
}

HRESULT ConsoleObject::Write(hostframe::BSTR text, int32_t kind) {
    if (!host_) return E_UNEXPECTED;
    host_->Write(kind, Ansi(text));
    return S_OK;
}

}  // namespace hdlworks
