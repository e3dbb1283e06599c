// A headless window system: windows with handles, parents and children,
// messages sent and posted, invalidation and painting into one screen
// bitmap, focus, capture, activation, caret, cursors, timers on an
// injectable clock, the keyboard state and synthetic mouse and keyboard
// input.  A real window system can host it later: feed it input events and
// show the screen bitmap (a cairo image surface).
//
// Windows are C++ objects derived from Wnd.  An object made with Create
// belongs to its maker, who may keep it as a member; destroying the window
// leaves the object.  Windows made by class name (CreateWindowEx) belong to
// the desktop and are deleted after their last message.
#pragma once

#include "platform_draw/raster.h"
#include "platform_window/types.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::win {

class Desktop;

class Wnd {
public:
    Wnd() = default;
    virtual ~Wnd();
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    // `rect` is in the parent's client coordinates for child windows and in
    // screen coordinates otherwise.  `className` picks the class style,
    // cursor and background; the object itself answers the messages.
    bool CreateEx(uint32_t exStyle, const std::string& className, const std::string& text, uint32_t style,
                  const Rect& rect, HWND parent, uint32_t id);
    bool Create(const std::string& className, const std::string& text, uint32_t style, const Rect& rect, HWND parent,
                uint32_t id) {
        return CreateEx(0, className, text, style, rect, parent, id);
    }
    // Takes over an existing window (subclassing): its messages come here.
    bool Attach(HWND hwnd);
    HWND Detach();
    bool DestroyWindow();

    HWND GetSafeHwnd() const { return hwnd_; }
    explicit operator bool() const { return hwnd_ != 0; }

    // Messages.  The default WindowProc passes everything to DefWindowProc.
    virtual LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp);
    LRESULT DefWindowProc(uint32_t msg, WPARAM wp, LPARAM lp);
    LRESULT SendMessage(uint32_t msg, WPARAM wp = 0, LPARAM lp = 0);
    bool PostMessage(uint32_t msg, WPARAM wp = 0, LPARAM lp = 0);
    // Called after WM_NCDESTROY (the window is gone).
    virtual void PostNcDestroy() {}
    // A notification of a child that the child handles itself first (the
    // class library's reflection); true keeps it from the parent.
    virtual bool ReflectNotify(uint32_t msg, WPARAM wp, LPARAM lp, LRESULT* result) { return false; }

    // Convenience wrappers of the desktop's operations on this window.
    Rect GetClientRect() const;
    Rect GetWindowRect() const;  // screen coordinates
    void ClientToScreen(Point* p) const;
    void ScreenToClient(Point* p) const;
    void ClientToScreen(Rect* r) const;
    void ScreenToClient(Rect* r) const;
    void Invalidate(bool erase = true);
    void InvalidateRect(const Rect* r, bool erase = true);
    void ValidateRect(const Rect* r);
    void UpdateWindow();
    void RedrawWindow();
    std::string GetWindowText() const;
    void SetWindowText(const std::string& text);
    uint32_t GetStyle() const;
    uint32_t GetExStyle() const;
    bool ModifyStyle(uint32_t remove, uint32_t add, uint32_t swpFlags = 0);
    bool ModifyStyleEx(uint32_t remove, uint32_t add, uint32_t swpFlags = 0);
    uint32_t GetDlgCtrlID() const;
    HWND GetParent() const;
    HWND GetDlgItem(uint32_t id) const;
    bool SetWindowPos(HWND after, int x, int y, int cx, int cy, uint32_t flags);
    bool MoveWindow(const Rect& r, bool repaint = true);
    bool ShowWindow(int cmd);
    bool EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    bool IsWindowVisible() const;
    HWND SetFocus();
    HWND SetCapture();
    uint32_t SetTimer(uint32_t id, uint32_t elapseMs);
    bool KillTimer(uint32_t id);
    draw::Font GetFont() const;
    void SetFont(const draw::Font& font, bool redraw = true);
    Desktop& GetDesktop() const;

protected:
    friend class Desktop;
    HWND hwnd_ = 0;
    Desktop* desktop_ = nullptr;
};

// A paint context for WM_PAINT: BeginPaint on construction, EndPaint on
// destruction.  Draws into the screen in client coordinates, clipped to
// what needs painting.
class PaintDC {
public:
    explicit PaintDC(Wnd* wnd);
    ~PaintDC();
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    draw::DC& dc() { return *dc_; }
    draw::DC* operator->() { return dc_.get(); }
    const Rect& PaintRect() const { return paint_; }  // client coordinates
    bool Erase() const { return erase_; }

private:
    Wnd* wnd_;
    std::unique_ptr<draw::RasterDC> dc_;
    Rect paint_;
    bool erase_ = false;
};

// Time for timers and double clicks, in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowMs() const = 0;
};
// A clock that moves only when told (Desktop::AdvanceTime moves it).
class ManualClock : public Clock {
public:
    int64_t NowMs() const override { return now_; }
    void Set(int64_t ms) { now_ = ms; }

private:
    int64_t now_ = 0;
};

using TIMERPROC = std::function<void(HWND, uint32_t msg, uint32_t id, int64_t now)>;

struct WndClass {
    std::string name;
    uint32_t style = 0;
    int cbWndExtra = 0;  // extra window words (pointer-sized each, index in bytes / 8... see GetWindowLongPtr)
    uint32_t cursor = IDC_ARROW;
    std::optional<draw::Brush> background;  // none: WM_ERASEBKGND paints nothing
    // Makes the object for a window created by class name; none gives a
    // plain window answered by DefWindowProc.
    std::function<std::unique_ptr<Wnd>()> factory;
    uintptr_t module = 0;  // the registering module, informational
};

class Desktop {
public:
    explicit Desktop(Size screen = {1024, 768});
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The process-wide desktop; Reset gives a fresh one (tests).
    static Desktop& Default();
    static void Reset(Size screen = {1024, 768});

    // ---- Classes ----
    // The class atom, or 0 when a class of the name exists (names compare
    // without regard to case).
    uint16_t RegisterClass(const WndClass& cls);
    bool UnregisterClass(const std::string& name);
    const WndClass* FindClass(const std::string& name) const;

    // ---- Creation ----
    HWND CreateWindowEx(uint32_t exStyle, const std::string& className, const std::string& text, uint32_t style,
                        const Rect& rect, HWND parent, uint32_t id, void* createParams = nullptr);
    bool DestroyWindow(HWND hwnd);
    bool IsWindow(HWND hwnd) const;
    Wnd* FromHandle(HWND hwnd) const;

    // ---- Messages ----
    LRESULT SendMessage(HWND hwnd, uint32_t msg, WPARAM wp = 0, LPARAM lp = 0);
    bool PostMessage(HWND hwnd, uint32_t msg, WPARAM wp = 0, LPARAM lp = 0);
    // Dispatches posted messages and paints what needs painting, until
    // nothing is left.
    void PumpMessages();
    // WM_COMMAND and WM_NOTIFY to a child's parent (through reflection).
    LRESULT NotifyParent(HWND child, uint32_t code);
    LRESULT SendNotify(HWND from, NMHDR* hdr);

    // ---- Geometry and state ----
    Rect GetClientRect(HWND hwnd) const;  // (0, 0, width, height)
    Rect GetWindowRect(HWND hwnd) const;  // screen
    Point ClientOrigin(HWND hwnd) const;  // screen position of the client's (0, 0)
    bool SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, uint32_t flags);
    bool ShowWindow(HWND hwnd, int cmd);
    bool EnableWindow(HWND hwnd, bool enable);
    bool IsWindowEnabled(HWND hwnd) const;
    bool IsWindowVisible(HWND hwnd) const;
    uint32_t GetStyle(HWND hwnd) const;
    uint32_t GetExStyle(HWND hwnd) const;
    void SetStyle(HWND hwnd, uint32_t style);
    void SetExStyle(HWND hwnd, uint32_t exStyle);
    std::string GetText(HWND hwnd) const;
    void SetTextRaw(HWND hwnd, const std::string& text);  // without messages (DefWindowProc's WM_SETTEXT)
    uint32_t GetId(HWND hwnd) const;
    std::string GetClassName(HWND hwnd) const;
    HWND GetParent(HWND hwnd) const;  // the parent of a child, the owner of a popup
    HWND GetAncestorTop(HWND hwnd) const;
    HWND GetWindow(HWND hwnd, int cmd) const;
    std::vector<HWND> Children(HWND hwnd) const;  // top of the Z order first
    std::vector<HWND> TopLevels() const;
    HWND GetDlgItem(HWND parent, uint32_t id) const;
    bool IsChild(HWND parent, HWND hwnd) const;
    // Extra window words (index in bytes, pointer-sized words).
    intptr_t GetWindowLongPtr(HWND hwnd, int index) const;
    intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);
    draw::Font GetFont(HWND hwnd) const;
    void SetFontRaw(HWND hwnd, const draw::Font& font);
    uint32_t GetClassCursor(HWND hwnd) const;
    uint32_t SetClassCursor(HWND hwnd, uint32_t cursor);
    HWND WindowFromPoint(Point screen) const;
    HWND ChildWindowFromPoint(HWND parent, Point client) const;

    // ---- Painting ----
    void InvalidateRect(HWND hwnd, const Rect* client, bool erase);
    void ValidateRect(HWND hwnd, const Rect* client);
    bool GetUpdateRect(HWND hwnd, Rect* client) const;
    void UpdateWindow(HWND hwnd);
    // Moves the pixels of the client area (or of `scroll`) and invalidates
    // what was uncovered.
    void ScrollWindow(HWND hwnd, int dx, int dy, const Rect* scroll = nullptr, const Rect* clip = nullptr);
    // A context on the screen for the client area (GetDC), clipped to the
    // window's visible part.
    std::unique_ptr<draw::RasterDC> GetDC(HWND hwnd);
    const draw::Bitmap& Screen() const { return screen_; }
    // The window's pixels as they stand on the screen (window rectangle).
    draw::Bitmap Snapshot(HWND hwnd, bool clientOnly = false) const;
    // Paints everything that needs painting now.
    void PaintAll();
    // Grows whenever the screen's pixels may have changed (painting,
    // scrolling, a context handed out), so a host on a real display knows
    // when to show them again.
    uint64_t ScreenGeneration() const { return screenGeneration_; }

    // ---- Focus, capture, activation ----
    HWND SetFocus(HWND hwnd);
    HWND GetFocus() const { return focus_; }
    HWND SetCapture(HWND hwnd);
    bool ReleaseCapture();
    HWND GetCapture() const { return capture_; }
    HWND SetActiveWindow(HWND hwnd);
    HWND GetActiveWindow() const { return active_; }

    // ---- Scroll bars (state only) ----
    int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info);
    bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) const;

    // ---- Caret ----
    bool CreateCaret(HWND hwnd, int width, int height);
    bool DestroyCaret();
    bool SetCaretPos(Point p);
    Point GetCaretPos() const { return caret_.pos; }
    bool ShowCaret(HWND hwnd);
    bool HideCaret(HWND hwnd);
    bool CaretVisible() const { return caret_.owner && caret_.hideCount == 0; }
    HWND CaretOwner() const { return caret_.owner; }

    // ---- Cursor ----
    uint32_t SetCursor(uint32_t cursor);
    uint32_t GetCursor() const { return cursor_; }
    Point GetCursorPos() const { return mouse_; }

    // ---- Timers ----
    // With a window, WM_TIMER messages (or the callback); without one, a
    // thread timer whose new identifier is returned.
    uint32_t SetTimer(HWND hwnd, uint32_t id, uint32_t elapseMs, TIMERPROC proc = {});
    bool KillTimer(HWND hwnd, uint32_t id);
    bool HasTimer(HWND hwnd, uint32_t id) const;
    void SetClock(std::shared_ptr<Clock> clock);
    const Clock& GetClock() const { return *clock_; }
    // Moves the manual clock on, firing every timer as it falls due, in
    // order, with the posted messages of each handled before the next.
    void AdvanceTime(int64_t ms);

    // ---- Keyboard state ----
    // High bit (0x8000) while down, low bit toggled at each press.
    int16_t GetKeyState(uint32_t vk) const;
    int16_t GetAsyncKeyState(uint32_t vk) const { return GetKeyState(vk); }
    void SetKeyDown(uint32_t vk, bool down);

    // ---- Synthetic input (screen coordinates) ----
    void MouseMove(Point screen);
    void MouseDown(Point screen, uint32_t button = VK_LBUTTON);
    void MouseUp(Point screen, uint32_t button = VK_LBUTTON);
    void Click(Point screen, uint32_t button = VK_LBUTTON);
    void DoubleClick(Point screen);
    // Client coordinates of a window.
    Point ToScreen(HWND hwnd, Point client) const;
    void KeyDown(uint32_t vk);
    void KeyUp(uint32_t vk);
    void PressKey(uint32_t vk);
    // WM_CHAR for each character.
    void TypeText(const std::string& text);
    // Broadcasts a system colour change to every window.
    void SysColorChange();

    // Messages as they were sent (for tests): when on, each WindowProc call
    // is noted as "hwnd msg".
    void TraceMessages(bool on) { trace_ = on; }
    const std::vector<std::pair<HWND, uint32_t>>& Trace() const { return traceLog_; }
    void ClearTrace() { traceLog_.clear(); }

    Size ScreenSize() const { return screen_.GetSize(); }
    // Pixels per logical inch of the screen (96 for small fonts, 120 for
    // large ones); contexts on the screen take it.
    int Dpi() const { return dpi_; }
    void SetDpi(int dpi) { dpi_ = dpi > 0 ? dpi : 96; }
    uint32_t DoubleClickTime() const { return doubleClickMs_; }
    void SetDoubleClickTime(uint32_t ms) { doubleClickMs_ = ms; }

private:
    friend class Wnd;
    friend class PaintDC;
    struct Window;
    struct Timer {
        HWND hwnd;
        uint32_t id;
        uint32_t elapse;
        int64_t due;
        TIMERPROC proc;
    };
    struct Caret {
        HWND owner = 0;
        Size size;
        Point pos;
        int hideCount = 1;
    };

    Window* Find(HWND hwnd) const;
    LRESULT Dispatch(HWND hwnd, uint32_t msg, WPARAM wp, LPARAM lp);
    HWND Make(Wnd* object, std::unique_ptr<Wnd> owned, uint32_t exStyle, const std::string& className,
              const std::string& text, uint32_t style, const Rect& rect, HWND parent, uint32_t id, void* params);
    void DestroyTree(HWND hwnd);
    Rect Frame(const Window& w) const;  // border widths as a rectangle of insets
    Rect ClientScreenRect(HWND hwnd) const;
    draw::Region VisibleRegion(HWND hwnd, bool client) const;
    void PaintWindow(HWND hwnd);
    void InvalidateUncovered(HWND hwnd, const Rect& client);
    void PaintTree(HWND hwnd);
    void SendMouse(uint32_t msg, Point screen, uint32_t button);
    uint32_t MouseKeyFlags() const;
    bool DialogKey(uint32_t vk);
    void FireTimer(const Timer& t);

    std::map<HWND, std::unique_ptr<Window>> windows_;
    std::vector<HWND> topLevels_;  // top of the Z order first
    std::vector<WndClass> classes_;
    std::vector<std::tuple<HWND, uint32_t, WPARAM, LPARAM>> posted_;
    std::vector<Timer> timers_;
    std::shared_ptr<Clock> clock_;
    draw::Bitmap screen_;
    HWND nextHandle_ = 0x100;
    uint32_t nextThreadTimer_ = 0x7000;
    HWND focus_ = 0, capture_ = 0, active_ = 0;
    Caret caret_;
    uint32_t cursor_ = IDC_ARROW;
    Point mouse_;
    uint8_t keys_[256] = {};
    int64_t lastClickTime_ = -1000000;
    Point lastClickPos_;
    HWND lastClickWnd_ = 0;
    uint32_t doubleClickMs_ = 500;
    bool trace_ = false;
    std::vector<std::pair<HWND, uint32_t>> traceLog_;
    int paintDepth_ = 0;
    uint64_t screenGeneration_ = 0;
    int dpi_ = 96;
};

// Shorthands on the default desktop.
inline Desktop& TheDesktop() { return Desktop::Default(); }

}  // namespace plat::win
