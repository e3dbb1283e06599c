/*
 * Simulates a windowing system in memory: a Desktop holds window records by handle, a screen
 * bitmap, a message queue, timers and input state, and Wnd objects receive the messages. Input
 * methods update the key state, pick a target window, send to it at once and then pump. Changes to
 * windows mostly just mark areas as invalid; PumpMessages empties the queue and then paints from
 * back to front, with PaintDC consuming the invalid area. Handlers can destroy windows, so code
 * here looks a handle up again after sending a message before it relies on the record.
 */
#include "platform_window/window.h"

#include "platform_draw/cairo.h"
#include "platform/text.h"
#include "platform_window/syscolors.h"

#include <algorithm>
#include <utility>
#include <cstring>

namespace plat::win {

using draw::Region;

// The desktop's record of one window, owned by windows_. It is separate from the Wnd object, which
// may be owned by the record or by the caller.
struct Desktop::Window {
    HWND hwnd = 0;
    // The receiver of the window's messages; it becomes null when the Wnd dies before the record.
    Wnd* object = nullptr;
    // Set only when CreateWindowEx made the object through the class. Wnd::CreateEx leaves it
    // empty, and the caller keeps the object.
    std::unique_ptr<Wnd> owned;
    std::string cls;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint32_t id = 0;
    std::string text;
    // Make sets parent or owner, not both. A nonzero parent means the window is listed in that
    // parent's children; otherwise it is listed in topLevels_.
    HWND parent = 0;             // child windows
    HWND owner = 0;              // popups and top-level windows
    std::vector<HWND> children;  // top of the Z order first
    Rect rect;                   // parent client coordinates, or screen
    Region update;               // client coordinates
    bool erase = false;
    // Starts true so that the first paint draws the border and caption.
    bool frameDirty = true;
    SCROLLINFO scroll[2];
    // Slots of 8 bytes, reached by byte offset through GetWindowLongPtr and SetWindowLongPtr.
    std::vector<intptr_t> extra;
    std::optional<draw::Font> font;
    // Set at the start of DestroyTree; it makes a nested destroy call from a handler return
    // without doing anything.
    bool destroying = false;
};

namespace {
std::unique_ptr<Desktop>& DefaultSlot() {
    static std::unique_ptr<Desktop> d;
    return d;
}
// These indexes are negative, so they cannot clash with byte offsets into a window's extra slots.
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_STYLE = -16;
constexpr int GWL_ID = -12;
}  // namespace

Desktop& Desktop::Default() {
    auto& d = DefaultSlot();
    if (!d) d = std::make_unique<Desktop>();
    return *d;
}

// The old desktop and its windows are destroyed before the new one is built, so a reference taken
// from Default earlier must not be used afterwards.
void Desktop::Reset(Size screen) {
    auto& d = DefaultSlot();
    d.reset();
    d = std::make_unique<Desktop>(screen);
}

Desktop::Desktop(Size screen) : clock_(std::make_shared<ManualClock>()) {
    screen_ = draw::Bitmap::Create(screen.cx, screen.cy);
    screen_.Fill(GetSysColor(COLOR_DESKTOP));
    RegisterStandardClasses(*this);
}

Desktop::~Desktop() {
    // Windows go first so that their objects see a living desktop.
    while (!topLevels_.empty()) DestroyWindow(topLevels_.back());
}

// The record sits behind a unique_ptr, so the pointer survives changes to the map but not the
// destruction of the window.
Desktop::Window* Desktop::Find(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second.get();
}

// ---- Classes ----

uint16_t Desktop::RegisterClass(const WndClass& cls) {
    // Names are compared without regard to case, and a second registration of a name fails with 0
    // rather than replacing the first. The first class registered gets 0xC001.
    if (cls.name.empty() || FindClass(cls.name)) return 0;
    classes_.push_back(cls);
    return static_cast<uint16_t>(0xC000 + classes_.size());
}

// Existing windows keep the class name. Lookups for them then find nothing, so they get the arrow
// cursor and no background erase.
bool Desktop::UnregisterClass(const std::string& name) {
    for (auto it = classes_.begin(); it != classes_.end(); ++it)
        if (EqualNoCase(it->name, name)) {
            classes_.erase(it);
            return true;
        }
    return false;
}

// Points into classes_, so use the result before classes are added or removed.
const WndClass* Desktop::FindClass(const std::string& name) const {
    for (const WndClass& c : classes_)
        if (EqualNoCase(c.name, name)) return &c;
    return nullptr;
}

// ---- Creation and destruction ----

HWND Desktop::CreateWindowEx(uint32_t exStyle, const std::string& className, const std::string& text, uint32_t style,
                             const Rect& rect, HWND parent, uint32_t id, void* createParams) {
    const WndClass* cls = FindClass(className);
    if (!cls) return 0;
    std::unique_ptr<Wnd> obj = cls->factory ? cls->factory() : std::make_unique<Wnd>();
    if (!obj) return 0;
    // Taken before the call below, because obj may already have been moved from when the other
    // arguments are evaluated.
    Wnd* raw = obj.get();
    return Make(raw, std::move(obj), exStyle, className, text, style, rect, parent, id, createParams);
}

// The shared path for CreateWindowEx and Wnd::CreateEx. It links the record in, then sends
// WM_NCCREATE, WM_CREATE and WM_SIZE in that order. It returns 0 for an unknown class, a child
// without a live parent, or a window that was refused or destroyed on the way.
HWND Desktop::Make(Wnd* object, std::unique_ptr<Wnd> owned, uint32_t exStyle, const std::string& className,
                   const std::string& text, uint32_t style, const Rect& rect, HWND parent, uint32_t id, void* params) {
    const WndClass* cls = FindClass(className);
    if (!cls) return 0;
    if ((style & WS_CHILD) && !Find(parent)) return 0;
    auto w = std::make_unique<Window>();
    const HWND h = nextHandle_++;
    w->hwnd = h;
    w->object = object;
    w->owned = std::move(owned);
    w->cls = cls->name;
    w->style = style;
    w->exStyle = exStyle;
    w->id = id;
    w->rect = rect;
    // Rounds the byte count up to whole 8-byte slots: 12 bytes give 19 / 8 = 2 slots, and zero or
    // a negative count gives none.
    w->extra.assign(size_t(std::max(0, cls->cbWndExtra) + 7) / 8, 0);
    if (style & WS_CHILD) {
        w->parent = parent;
        Find(parent)->children.push_back(h);  // new children go to the bottom
    } else {
        // An owner is stored as a top-level window: if a child is passed as parent, its topmost
        // ancestor becomes the owner.
        w->owner = parent && Find(parent) ? GetAncestorTop(parent) : 0;
        topLevels_.insert(topLevels_.begin(), h);
    }
    // Record, handle and desktop must be in place before the first message, since handlers look
    // the window up by its handle.
    windows_[h] = std::move(w);
    object->hwnd_ = h;
    object->desktop_ = this;
    // Lives on the stack and borrows the caller's strings, so a handler must copy what it wants to
    // keep.
    CREATESTRUCT cs;
    cs.lpCreateParams = params;
    cs.hwndParent = parent;
    cs.x = rect.left, cs.y = rect.top, cs.cx = rect.Width(), cs.cy = rect.Height();
    cs.style = style;
    cs.dwExStyle = exStyle;
    cs.lpszName = text.c_str();
    cs.lpszClass = className.c_str();
    // Zero from WM_NCCREATE refuses the window; for WM_CREATE it is -1. The handler may also have
    // destroyed it, in which case the DestroyWindow here finds nothing and returns false.
    if (!SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !IsWindow(h)) {
        DestroyWindow(h);
        return 0;
    }
    if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !IsWindow(h)) {
        DestroyWindow(h);
        return 0;
    }
    const Rect client = GetClientRect(h);
    SendMessage(h, WM_SIZE, 0, MAKELPARAM(client.Width(), client.Height()));
    if (IsWindow(h) && (Find(h)->style & WS_VISIBLE)) InvalidateRect(h, nullptr, true);
    return IsWindow(h) ? h : 0;
}

// Visibility and position are read first because they cannot be worked out once the record is
// gone. They tell which area to repaint in the parent, or in the remaining top-level windows.
bool Desktop::DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w || w->destroying) return false;
    const bool visible = IsWindowVisible(hwnd);
    const HWND parent = w->parent;
    const Rect where = GetWindowRect(hwnd);
    DestroyTree(hwnd);
    if (visible) {
        if (parent && Find(parent)) {
            // Converts from screen coordinates to the parent's client coordinates.
            Rect r = where.Offset(-ClientOrigin(parent).x, -ClientOrigin(parent).y);
            InvalidateRect(parent, &r, true);
        } else {
            for (HWND t : topLevels_) {
                Rect r = where.Offset(-ClientOrigin(t).x, -ClientOrigin(t).y);
                InvalidateUncovered(t, r);
            }
        }
    }
    return true;
}

// Owned popups go first, then WM_DESTROY reaches this window before its children are destroyed,
// and WM_NCDESTROY follows after them. The record stays findable through both messages and is
// removed at the end.
void Desktop::DestroyTree(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w || w->destroying) return;
    w->destroying = true;
    // Owned popups go first.
    std::vector<HWND> ownedPopups;
    // Collected into a list of its own, since destroying a popup changes topLevels_.
    for (HWND t : topLevels_)
        if (Find(t) && Find(t)->owner == hwnd) ownedPopups.push_back(t);
    for (HWND t : ownedPopups) DestroyTree(t);
    if (capture_ == hwnd) ReleaseCapture();
    Dispatch(hwnd, WM_DESTROY, 0, 0);
    w = Find(hwnd);
    // Iterates over a copy because each child erases itself from this window's list.
    for (HWND c : std::vector<HWND>(w->children)) DestroyTree(c);
    // Focus, activation and caret are simply cleared here, without the messages that SetFocus or
    // SetActiveWindow would send.
    if (focus_ == hwnd || (focus_ && !Find(focus_))) focus_ = 0;
    if (active_ == hwnd) active_ = 0;
    if (caret_.owner == hwnd) caret_ = Caret{};
    std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
    Dispatch(hwnd, WM_NCDESTROY, 0, 0);
    w = Find(hwnd);
    if (w->parent) {
        if (Window* p = Find(w->parent)) std::erase(p->children, hwnd);
    } else {
        std::erase(topLevels_, hwnd);
    }
    // Drops what is still queued for the handle, including anything posted during WM_NCDESTROY.
    std::erase_if(posted_, [&](const auto& m) { return std::get<0>(m) == hwnd; });
    // Moving the record out first makes the handle unknown when PostNcDestroy runs, while an owned
    // object stays alive until this function returns.
    std::unique_ptr<Window> record = std::move(windows_[hwnd]);
    windows_.erase(hwnd);
    Wnd* obj = record->object;
    // The object may have been detached or may serve another window by now; only the one still
    // tied to this handle is notified.
    if (obj && obj->hwnd_ == hwnd) {
        obj->hwnd_ = 0;
        obj->PostNcDestroy();
    }
    // An owned object goes with its record.
}

bool Desktop::IsWindow(HWND hwnd) const { return Find(hwnd) != nullptr; }
Wnd* Desktop::FromHandle(HWND hwnd) const {
    Window* w = Find(hwnd);
    return w ? w->object : nullptr;
}

// ---- Messages ----

LRESULT Desktop::Dispatch(HWND hwnd, uint32_t msg, WPARAM wp, LPARAM lp) {
    Window* w = Find(hwnd);
    if (!w || !w->object) return 0;
    if (trace_) traceLog_.emplace_back(hwnd, msg);
    return w->object->WindowProc(msg, wp, lp);
}

// Runs the handler before it returns, so pointers passed in the parameters need to live only as
// long as the call.
LRESULT Desktop::SendMessage(HWND hwnd, uint32_t msg, WPARAM wp, LPARAM lp) { return Dispatch(hwnd, msg, wp, lp); }

bool Desktop::PostMessage(HWND hwnd, uint32_t msg, WPARAM wp, LPARAM lp) {
    if (hwnd && !IsWindow(hwnd)) return false;
    posted_.emplace_back(hwnd, msg, wp, lp);
    return true;
}

// Posted messages go before painting, and the loop goes round again if painting posted more. The
// limit of 10000 rounds stops handlers that keep posting from hanging the caller; what is left
// stays queued.
void Desktop::PumpMessages() {
    for (int round = 0; round < 10000; ++round) {
        if (!posted_.empty()) {
            // Copied and removed before dispatch, since the handler may post or pump again and
            // change the queue.
            auto m = posted_.front();
            posted_.erase(posted_.begin());
            Dispatch(std::get<0>(m), std::get<1>(m), std::get<2>(m), std::get<3>(m));
            continue;
        }
        PaintAll();
        if (posted_.empty()) return;
    }
}

// The child's own object gets the first chance through ReflectNotify, and the parent hears of it
// only if that returns false. The id goes in the low word and the code in the high word: id 5 with
// code 2 gives 0x00020005.
LRESULT Desktop::NotifyParent(HWND child, uint32_t code) {
    Window* w = Find(child);
    if (!w || !w->parent) return 0;
    const WPARAM wp = MAKEWPARAM(int(w->id), int(code));
    LRESULT result = 0;
    if (w->object && w->object->ReflectNotify(WM_COMMAND, wp, LPARAM(child), &result)) return result;
    return SendMessage(w->parent, WM_COMMAND, wp, LPARAM(child));
}

// Fills in the sender's handle and id; the rest of the header is up to the caller. Unlike
// NotifyParent, it falls back to the owner when there is no parent.
LRESULT Desktop::SendNotify(HWND from, NMHDR* hdr) {
    Window* w = Find(from);
    if (!w) return 0;
    hdr->hwndFrom = from;
    hdr->idFrom = w->id;
    LRESULT result = 0;
    if (w->object && w->object->ReflectNotify(WM_NOTIFY, w->id, reinterpret_cast<LPARAM>(hdr), &result)) return result;
    const HWND parent = w->parent ? w->parent : w->owner;
    if (!parent) return 0;
    return SendMessage(parent, WM_NOTIFY, w->id, reinterpret_cast<LPARAM>(hdr));
}

// ---- Geometry ----

Rect Desktop::Frame(const Window& w) const {
    // The result is not a place but four thicknesses, in the order left, top, right, bottom. A
    // captioned window with WS_EX_DLGMODALFRAME and no other edges gives (3,21,3,3).
    // DrawWindowFrame must draw the same widths.
    int b = 0;
    if (w.style & WS_THICKFRAME)
        b += 4;
    else if ((w.style & WS_CAPTION) == WS_DLGFRAME || (w.exStyle & WS_EX_DLGMODALFRAME))
        b += 3;
    else if (w.style & WS_BORDER)
        b += 1;
    if (w.exStyle & WS_EX_CLIENTEDGE) b += 2;
    if (w.exStyle & WS_EX_STATICEDGE) b += 1;
    const int caption = (w.style & WS_CAPTION) == WS_CAPTION ? 18 : 0;
    return Rect(b, b + caption, b, b);
}

Rect Desktop::GetClientRect(HWND hwnd) const {
    Window* w = Find(hwnd);
    if (!w) return {};
    const Rect f = Frame(*w);
    // The client area starts at (0,0) and never gets a negative size. With a frame of (3,21,3,3),
    // a 100 by 60 window has a client area of 94 by 36.
    return Rect(0, 0, std::max(0, w->rect.Width() - f.left - f.right),
                std::max(0, w->rect.Height() - f.top - f.bottom));
}

// A child's rectangle is relative to its parent's client area, so this and ClientOrigin call each
// other up the parent chain until a top-level window gives screen coordinates.
Rect Desktop::GetWindowRect(HWND hwnd) const {
    Window* w = Find(hwnd);
    if (!w) return {};
    if (!w->parent) return w->rect;
    const Point o = ClientOrigin(w->parent);
    return w->rect.Offset(o.x, o.y);
}

Point Desktop::ClientOrigin(HWND hwnd) const {
    Window* w = Find(hwnd);
    if (!w) return {};
    const Rect wr = GetWindowRect(hwnd);
    const Rect f = Frame(*w);
    return {wr.left + f.left, wr.top + f.top};
}

Rect Desktop::ClientScreenRect(HWND hwnd) const {
    const Point o = ClientOrigin(hwnd);
    return GetClientRect(hwnd).Offset(o.x, o.y);
}

Point Desktop::ToScreen(HWND hwnd, Point client) const { return client + ClientOrigin(hwnd); }

// Applies place, size, Z order and style bits first, then sends WM_SIZE, then marks areas for
// repainting. The old visibility and rectangle are read up front to know what the window uncovers.
bool Desktop::SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, uint32_t flags) {
    Window* w = Find(hwnd);
    if (!w) return false;
    const bool wasVisible = IsWindowVisible(hwnd);
    const Rect old = GetWindowRect(hwnd);
    const Size oldClient = GetClientRect(hwnd).GetSize();
    Rect r = w->rect;
    if (!(flags & SWP_NOMOVE)) r = Rect(x, y, x + r.Width(), y + r.Height());
    // Applied after the move, so the new size is measured from the new corner.
    if (!(flags & SWP_NOSIZE)) r.right = r.left + cx, r.bottom = r.top + cy;
    w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
        std::vector<HWND>& list = w->parent ? Find(w->parent)->children : topLevels_;
        std::erase(list, hwnd);
        if (after == HWND_BOTTOM)
            list.push_back(hwnd);
        else if (after == HWND_TOP)
            list.insert(list.begin(), hwnd);
        else {
            // Puts the window directly below after; if that is not among the siblings, the window
            // goes to the bottom.
            auto it = std::find(list.begin(), list.end(), after);
            list.insert(it == list.end() ? list.end() : it + 1, hwnd);
        }
    }
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    if (flags & SWP_FRAMECHANGED) w->frameDirty = true;
    const Size newClient = GetClientRect(hwnd).GetSize();
    // WM_SIZE goes out when the client size really changed, and in any case with SWP_FRAMECHANGED.
    if (!(flags & SWP_NOSIZE) || (flags & SWP_FRAMECHANGED))
        if (newClient != oldClient || (flags & SWP_FRAMECHANGED))
            SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(newClient.cx, newClient.cy));
    // The WM_SIZE handler may have destroyed the window, so from here on the record is looked up
    // anew.
    if (!(flags & SWP_NOREDRAW) && IsWindow(hwnd)) {
        if (wasVisible) {
            const HWND p = Find(hwnd)->parent;
            if (p) {
                Rect pr = old.Offset(-ClientOrigin(p).x, -ClientOrigin(p).y);
                InvalidateRect(p, &pr, true);
            } else {
                for (HWND t : topLevels_)
                    if (t != hwnd) {
                        Rect tr = old.Offset(-ClientOrigin(t).x, -ClientOrigin(t).y);
                        InvalidateUncovered(t, tr);
                    }
            }
        }
        Find(hwnd)->frameDirty = true;
        InvalidateRect(hwnd, nullptr, true);
    }
    return true;
}

// SW_HIDE hides and every other command shows. The result is whether the window was visible
// before, not whether the call worked.
bool Desktop::ShowWindow(HWND hwnd, int cmd) {
    Window* w = Find(hwnd);
    if (!w) return false;
    const bool was = w->style & WS_VISIBLE;
    if (cmd == SW_HIDE) {
        if (!was) return false;
        const Rect where = GetWindowRect(hwnd);
        w->style &= ~WS_VISIBLE;
        SendMessage(hwnd, WM_SHOWWINDOW, 0, 0);
        // Focus must not stay inside a hidden window. It moves to the parent, or is cleared for a
        // top-level window, whose parent is 0.
        if (focus_ && (focus_ == hwnd || IsChild(hwnd, focus_))) SetFocus(w->parent);
        const HWND p = Find(hwnd) ? Find(hwnd)->parent : 0;
        if (p) {
            Rect r = where.Offset(-ClientOrigin(p).x, -ClientOrigin(p).y);
            InvalidateRect(p, &r, true);
        } else {
            for (HWND t : topLevels_) {
                Rect r = where.Offset(-ClientOrigin(t).x, -ClientOrigin(t).y);
                InvalidateUncovered(t, r);
            }
        }
        return true;
    }
    w->style |= WS_VISIBLE;
    if (!was) {
        SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
        if (IsWindow(hwnd)) {
            Find(hwnd)->frameDirty = true;
            InvalidateRect(hwnd, nullptr, true);
        }
    }
    return was;
}

// Returns the earlier disabled state, as the system call of that name does.
bool Desktop::EnableWindow(HWND hwnd, bool enable) {
    Window* w = Find(hwnd);
    if (!w) return false;
    const bool wasDisabled = w->style & WS_DISABLED;
    // Equal values mean a real change: enabling a disabled window, or disabling an enabled one.
    // Otherwise no message is sent.
    if (enable == wasDisabled) {
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        if (!enable && (focus_ == hwnd)) focus_ = 0;
        if (!enable && capture_ == hwnd) ReleaseCapture();
        SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
        InvalidateRect(hwnd, nullptr, true);
    }
    return wasDisabled;
}

// Looks at the window's own bit only; SendMouse walks up the ancestors itself.
bool Desktop::IsWindowEnabled(HWND hwnd) const {
    Window* w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// One hidden ancestor is enough to hide the window. Owners do not count, as the walk follows
// parent links.
bool Desktop::IsWindowVisible(HWND hwnd) const {
    for (Window* w = Find(hwnd); w; w = w->parent ? Find(w->parent) : nullptr)
        if (!(w->style & WS_VISIBLE)) return false;
    return Find(hwnd) != nullptr;
}

uint32_t Desktop::GetStyle(HWND hwnd) const { return Find(hwnd) ? Find(hwnd)->style : 0; }
uint32_t Desktop::GetExStyle(HWND hwnd) const { return Find(hwnd) ? Find(hwnd)->exStyle : 0; }
// Stores the bits without a message or a repaint; Wnd::ModifyStyle with flags adds those through
// SetWindowPos.
void Desktop::SetStyle(HWND hwnd, uint32_t style) {
    if (Window* w = Find(hwnd)) w->style = style;
}
void Desktop::SetExStyle(HWND hwnd, uint32_t exStyle) {
    if (Window* w = Find(hwnd)) w->exStyle = exStyle;
}
std::string Desktop::GetText(HWND hwnd) const { return Find(hwnd) ? Find(hwnd)->text : std::string(); }
// Only stores the text. It serves the default handling of WM_SETTEXT, so sending that message from
// here would recurse.
void Desktop::SetTextRaw(HWND hwnd, const std::string& text) {
    if (Window* w = Find(hwnd)) w->text = text;
}
uint32_t Desktop::GetId(HWND hwnd) const { return Find(hwnd) ? Find(hwnd)->id : 0; }
std::string Desktop::GetClassName(HWND hwnd) const { return Find(hwnd) ? Find(hwnd)->cls : std::string(); }

HWND Desktop::GetParent(HWND hwnd) const {
    Window* w = Find(hwnd);
    if (!w) return 0;
    return w->parent ? w->parent : w->owner;
}

HWND Desktop::GetAncestorTop(HWND hwnd) const {
    Window* w = Find(hwnd);
    while (w && w->parent) w = Find(w->parent);
    return w ? w->hwnd : 0;
}

HWND Desktop::GetWindow(HWND hwnd, int cmd) const {
    Window* w = Find(hwnd);
    if (!w) return 0;
    if (cmd == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
    if (cmd == GW_OWNER) return w->owner;
    // Siblings are held top first, so GW_HWNDNEXT goes down in the Z order and GW_HWNDPREV goes
    // up.
    const std::vector<HWND>& list = w->parent ? Find(w->parent)->children : topLevels_;
    auto it = std::find(list.begin(), list.end(), hwnd);
    switch (cmd) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return (it != list.end() && it + 1 != list.end()) ? *(it + 1) : 0;
    case GW_HWNDPREV: return (it != list.begin() && it != list.end()) ? *(it - 1) : 0;
    default: return 0;
    }
}

std::vector<HWND> Desktop::Children(HWND hwnd) const {
    Window* w = Find(hwnd);
    return w ? w->children : std::vector<HWND>{};
}
std::vector<HWND> Desktop::TopLevels() const { return topLevels_; }

// Searches direct children only; with duplicate ids the one higher in the Z order wins.
HWND Desktop::GetDlgItem(HWND parent, uint32_t id) const {
    Window* w = Find(parent);
    if (!w) return 0;
    for (HWND c : w->children)
        if (Find(c)->id == id) return c;
    return 0;
}

// True at any depth, but a window is not its own child.
bool Desktop::IsChild(HWND parent, HWND hwnd) const {
    for (Window* w = Find(hwnd); w && w->parent; w = Find(w->parent))
        if (w->parent == parent) return true;
    return false;
}

// An index of 0 or more is a byte offset, and offsets 8 to 15 share slot 1. Outside the slots the
// result is 0.
intptr_t Desktop::GetWindowLongPtr(HWND hwnd, int index) const {
    Window* w = Find(hwnd);
    if (!w) return 0;
    if (index == GWL_STYLE) return w->style;
    if (index == GWL_EXSTYLE) return w->exStyle;
    if (index == GWL_ID) return w->id;
    if (index < 0 || size_t(index / 8) >= w->extra.size()) return 0;
    return w->extra[size_t(index / 8)];
}

// Returns the earlier value. An index out of range stores nothing and gives 0, the same as an old
// value of 0.
intptr_t Desktop::SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    intptr_t old = 0;
    if (index == GWL_STYLE) {
        old = w->style;
        w->style = uint32_t(value);
    } else if (index == GWL_EXSTYLE) {
        old = w->exStyle;
        w->exStyle = uint32_t(value);
    } else if (index == GWL_ID) {
        old = w->id;
        w->id = uint32_t(value);
    } else if (index >= 0 && size_t(index / 8) < w->extra.size()) {
        old = std::exchange(w->extra[size_t(index / 8)], value);
    }
    return old;
}

draw::Font Desktop::GetFont(HWND hwnd) const {
    Window* w = Find(hwnd);
    if (w && w->font) return *w->font;
    return draw::StockFont(draw::DEFAULT_GUI_FONT);
}

void Desktop::SetFontRaw(HWND hwnd, const draw::Font& font) {
    if (Window* w = Find(hwnd)) w->font = font;
}

uint32_t Desktop::GetClassCursor(HWND hwnd) const {
    Window* w = Find(hwnd);
    const WndClass* c = w ? FindClass(w->cls) : nullptr;
    return c ? c->cursor : IDC_ARROW;
}

// Changes the class, so other windows of that class get the new cursor too.
uint32_t Desktop::SetClassCursor(HWND hwnd, uint32_t cursor) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    for (WndClass& c : classes_)
        if (EqualNoCase(c.name, w->cls)) return std::exchange(c.cursor, cursor);
    return 0;
}

// Looks one level down and ignores hit testing; it gives 0, not the parent, when no visible child
// holds the point.
HWND Desktop::ChildWindowFromPoint(HWND parent, Point client) const {
    Window* w = Find(parent);
    if (!w) return 0;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if ((cw->style & WS_VISIBLE) && cw->rect.Contains(client)) return c;
    }
    return 0;
}

// Takes the topmost visible top-level window at the point and goes down from child to child until
// none fits.
HWND Desktop::WindowFromPoint(Point screen) const {
    for (HWND t : topLevels_) {
        Window* w = Find(t);
        if (!(w->style & WS_VISIBLE) || !w->rect.Contains(screen)) continue;
        HWND h = t;
        for (;;) {
            const Point o = ClientOrigin(h);
            // A point on the border or caption belongs to this window, so the search goes no
            // deeper.
            if (!GetClientRect(h).Contains(screen - o)) break;
            // The topmost child there that does not let the mouse through.
            HWND c = 0;
            for (HWND k : Find(h)->children) {
                Window* kw = Find(k);
                if (!(kw->style & WS_VISIBLE) || !kw->rect.Contains(screen - o)) continue;
                // Asking the child means sending a message, which a const method can do only
                // through the cast.
                if (const_cast<Desktop*>(this)->SendMessage(k, WM_NCHITTEST, 0, LParamFromPoint(screen)) ==
                    HTTRANSPARENT)
                    continue;
                c = k;
                break;
            }
            if (!c) break;
            h = c;
        }
        return h;
    }
    return 0;
}

// ---- Painting ----

draw::Region Desktop::VisibleRegion(HWND hwnd, bool client) const {
    // The result is in screen coordinates. It starts as the window or client rectangle, and
    // whatever covers or cuts it is taken away; a hidden window gives an empty region.
    if (!IsWindowVisible(hwnd)) return {};
    Region r = Region::FromRect(client ? ClientScreenRect(hwnd) : GetWindowRect(hwnd));
    if (client && (GetStyle(hwnd) & WS_CLIPCHILDREN))
        for (HWND c : Children(hwnd))
            if (Find(c)->style & WS_VISIBLE) r.Combine(Region::FromRect(GetWindowRect(c)), draw::RGN_DIFF);
    // At each level, visible siblings higher in the Z order are cut out, then the region is
    // limited to the parent's client area. The walk ends after the top-level windows have been
    // handled.
    for (HWND h = hwnd;;) {
        Window* w = Find(h);
        const std::vector<HWND>& list = w->parent ? Find(w->parent)->children : topLevels_;
        for (HWND s : list) {
            if (s == h) break;
            if (Find(s)->style & WS_VISIBLE) r.Combine(Region::FromRect(GetWindowRect(s)), draw::RGN_DIFF);
        }
        if (!w->parent) break;
        r.Combine(Region::FromRect(ClientScreenRect(w->parent)), draw::RGN_AND);
        h = w->parent;
    }
    r.Combine(Region::FromRect(Rect(0, 0, screen_.Width(), screen_.Height())), draw::RGN_AND);
    return r;
}

// Adds to the pending area without drawing. A null rectangle means the whole client area and also
// has the frame redrawn.
void Desktop::InvalidateRect(HWND hwnd, const Rect* client, bool erase) {
    Window* w = Find(hwnd);
    if (!w) return;
    const Rect all = GetClientRect(hwnd);
    const Rect r = client ? client->Normalized().Intersect(all) : all;
    if (!client) w->frameDirty = true;
    if (r.IsEmpty()) return;
    w->update.Combine(Region::FromRect(r), draw::RGN_OR);
    // Once asked for, erasing stays due until the area is painted or validated as a whole.
    w->erase = w->erase || erase;
    // Without WS_CLIPCHILDREN the parent paints over its children, so they must be painted again
    // as well.
    if (!(w->style & WS_CLIPCHILDREN))
        for (HWND c : w->children) {
            Window* cw = Find(c);
            const Rect cr = r.Intersect(cw->rect);
            if (cr.IsEmpty()) continue;
            // The child's client origin includes its border. A child at (10,10,50,50) with a
            // 1-pixel border has offset (11,11), so the parent's (0,0,30,30) becomes
            // (-1,-1,19,19), which the nested call clips.
            const Point co = ClientOrigin(c) - ClientOrigin(hwnd);
            Rect local = cr.Offset(-co.x, -co.y);
            if (cr == cw->rect) cw->frameDirty = true;
            InvalidateRect(c, &local, erase);
        }
}

void Desktop::InvalidateUncovered(HWND hwnd, const Rect& client) {
    // A top-level window that goes away or moves uncovers the windows under
    // it, children of a clipping parent included.
    Window* w = Find(hwnd);
    if (!w) return;
    const Rect r = client.Intersect(GetClientRect(hwnd));
    if (r.IsEmpty()) return;
    // For a parent that does not clip, this already reaches the children; the loop below then adds
    // the same area again, which changes nothing in a union.
    InvalidateRect(hwnd, &r, true);
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw) continue;
        const Rect cr = r.Intersect(cw->rect);
        if (cr.IsEmpty()) continue;
        const Point co = ClientOrigin(c) - ClientOrigin(hwnd);
        InvalidateUncovered(c, cr.Offset(-co.x, -co.y));
    }
}

// A partial validation keeps the erase flag, because some area may still be waiting.
void Desktop::ValidateRect(HWND hwnd, const Rect* client) {
    Window* w = Find(hwnd);
    if (!w) return;
    if (!client) {
        w->update = Region();
        w->erase = false;
    } else {
        w->update.Combine(Region::FromRect(*client), draw::RGN_DIFF);
    }
}

// Gives the bounding box, which can be larger than the invalid area itself; the result says
// whether anything needs painting.
bool Desktop::GetUpdateRect(HWND hwnd, Rect* client) const {
    Window* w = Find(hwnd);
    if (!w) return false;
    if (client) *client = w->update.GetBox();
    return !w->update.IsEmpty();
}

void Desktop::PaintWindow(HWND hwnd) {
    ++screenGeneration_;
    Window* w = Find(hwnd);
    if (!w) return;
    // Nothing can be drawn, so the pending area is dropped; ShowWindow invalidates the whole
    // window when it appears again.
    if (!IsWindowVisible(hwnd)) {
        w->update = Region();
        return;
    }
    if (w->frameDirty) {
        w->frameDirty = false;
        const Rect f = Frame(*w);
        if (f != Rect()) {
            auto dc = std::make_unique<draw::RasterDC>(screen_);
            // The region is taken for the whole window, as the client region would clip the frame
            // away.
            const Region vis = VisibleRegion(hwnd, false);
            dc->SelectClipRgn(&vis);
            DrawWindowFrame(*dc, GetWindowRect(hwnd), w->style, w->exStyle, w->text);
        }
    }
    if (w->update.IsEmpty()) return;
    // Tells PaintDC that it is used inside WM_PAINT, where an empty update region means there is
    // nothing to draw.
    ++paintDepth_;
    Dispatch(hwnd, WM_PAINT, 0, 0);
    --paintDepth_;
    // Validates even if the handler made no PaintDC, or the window would count as invalid forever.
    // This also drops areas invalidated during the handler itself.
    if (Window* again = Find(hwnd)) ValidateRect(hwnd, nullptr), (void)again;
}

// The parent is painted first, then its children from the bottom of the Z order up. The list is a
// copy, since paint handlers may create or destroy windows.
void Desktop::PaintTree(HWND hwnd) {
    PaintWindow(hwnd);
    if (!Find(hwnd)) return;
    const std::vector<HWND> kids = Children(hwnd);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (IsWindow(*it)) PaintTree(*it);
}

void Desktop::PaintAll() {
    const std::vector<HWND> tops = topLevels_;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if (IsWindow(*it)) PaintTree(*it);
}

// Paints at once instead of waiting for PumpMessages, and includes all windows below this one.
void Desktop::UpdateWindow(HWND hwnd) {
    if (IsWindow(hwnd)) PaintTree(hwnd);
}

// Moves pixels inside the area by (dx, dy) and invalidates the part that nothing was moved into.
void Desktop::ScrollWindow(HWND hwnd, int dx, int dy, const Rect* scroll, const Rect* clip) {
    ++screenGeneration_;
    Window* w = Find(hwnd);
    if (!w) return;
    const Rect client = GetClientRect(hwnd);
    Rect area = scroll ? scroll->Intersect(client) : client;
    if (clip) area = area.Intersect(*clip);
    if (area.IsEmpty()) return;
    const Point o = ClientOrigin(hwnd);
    // Source and target overlap, so the copy reads from a clone and not from pixels already
    // overwritten.
    const draw::Bitmap before = screen_.Clone();
    draw::RasterDC dc(screen_);
    Region vis = VisibleRegion(hwnd, true);
    vis.Combine(Region::FromRect(area.Offset(o.x, o.y)), draw::RGN_AND);
    dc.SelectClipRgn(&vis);
    const Rect src = area.Offset(o.x, o.y);
    dc.DrawBitmap(src.left + dx, src.top + dy, src.Width(), src.Height(), before, src.left, src.top, src.Width(),
                  src.Height(), draw::SRCCOPY);
    // The update region moves with the pixels; what was uncovered needs
    // painting.
    if (!w->update.IsEmpty()) w->update.Offset(dx, dy);
    Region uncovered = Region::FromRect(area);
    // For an area of (0,0,100,80) and dy = -10, the moved area is (0,-10,100,70), so the strip
    // (0,70,100,80) is left to paint.
    uncovered.Combine(Region::FromRect(area.Offset(dx, dy)), draw::RGN_DIFF);
    for (const Rect& r : uncovered.Rects()) InvalidateRect(hwnd, &r, true);
    // Children move along only when no scroll rectangle was given, that is, when the whole content
    // scrolls.
    if (!scroll)
        for (HWND c : w->children) {
            Window* cw = Find(c);
            cw->rect = cw->rect.Offset(dx, dy);
        }
}

// The DC draws straight to the screen bitmap in client coordinates, clipped to what is visible
// now; later moves do not update the clip. A handle that is no window gives the whole screen.
std::unique_ptr<draw::RasterDC> Desktop::GetDC(HWND hwnd) {
    ++screenGeneration_;
    auto dc = std::make_unique<draw::RasterDC>(screen_, dpi_);
    Region vis =
        IsWindow(hwnd) ? VisibleRegion(hwnd, true) : Region::FromRect(Rect(0, 0, screen_.Width(), screen_.Height()));
    dc->SelectClipRgn(&vis);
    if (IsWindow(hwnd)) {
        dc->SetViewportOrg(ClientOrigin(hwnd));
        dc->SelectFont(GetFont(hwnd));
    }
    return dc;
}

// Copies the screen as it stands: pending painting is not carried out first, and windows lying on
// top are in the picture.
draw::Bitmap Desktop::Snapshot(HWND hwnd, bool clientOnly) const {
    const Rect r = clientOnly ? ClientScreenRect(hwnd) : GetWindowRect(hwnd);
    if (r.IsEmpty()) return {};
    draw::Bitmap out = draw::Bitmap::Create(r.Width(), r.Height());
    draw::RasterDC dc(out);
    dc.DrawBitmap(0, 0, r.Width(), r.Height(), screen_, r.left, r.top, r.Width(), r.Height(), draw::SRCCOPY);
    return out;
}

// ---- Focus, capture, activation ----

HWND Desktop::SetFocus(HWND hwnd) {
    if (hwnd && !IsWindow(hwnd)) return 0;
    const HWND old = focus_;
    if (hwnd == old) return old;
    if (hwnd) {
        const HWND top = GetAncestorTop(hwnd);
        // Activation comes before the focus change, so its handlers still see the old focus.
        if (top != active_) SetActiveWindow(top);
    }
    // Set before either message so that handlers see the new state. If the WM_KILLFOCUS handler
    // moves the focus elsewhere, the check below holds WM_SETFOCUS back.
    focus_ = hwnd;
    if (old && IsWindow(old)) Dispatch(old, WM_KILLFOCUS, hwnd, 0);
    if (hwnd && IsWindow(hwnd) && focus_ == hwnd) Dispatch(hwnd, WM_SETFOCUS, old, 0);
    return old;
}

HWND Desktop::SetCapture(HWND hwnd) {
    const HWND old = capture_;
    capture_ = hwnd;
    if (old && old != hwnd && IsWindow(old)) Dispatch(old, WM_CAPTURECHANGED, 0, LPARAM(hwnd));
    return old;
}

bool Desktop::ReleaseCapture() {
    const HWND old = capture_;
    // Cleared before the message, so a handler that releases again finds no capture and the calls
    // do not loop.
    capture_ = 0;
    if (old && IsWindow(old)) Dispatch(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND Desktop::SetActiveWindow(HWND hwnd) {
    const HWND old = active_;
    if (hwnd == old) return old;
    // Same order as in SetFocus: state first, then the loser's message, then the winner's if it is
    // still the active one.
    active_ = hwnd;
    if (old && IsWindow(old)) Dispatch(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(hwnd));
    if (hwnd && IsWindow(hwnd) && active_ == hwnd) Dispatch(hwnd, WM_ACTIVATE, WA_ACTIVE, LPARAM(old));
    return old;
}

// ---- Scroll bars ----

int Desktop::SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info) {
    Window* w = Find(hwnd);
    if (!w || bar < 0 || bar > 1) return 0;
    SCROLLINFO& s = w->scroll[bar];
    // Only the fields named in the mask are taken over; the others keep their values.
    if (info.fMask & SIF_RANGE) s.nMin = info.nMin, s.nMax = info.nMax;
    if (info.fMask & SIF_PAGE) s.nPage = info.nPage;
    if (info.fMask & SIF_POS) s.nPos = info.nPos;
    // The position stays within the range less the page.
    const int32_t maxPos = std::max(s.nMin, s.nMax - std::max<int32_t>(0, int32_t(s.nPage)) + (s.nPage ? 1 : 0));
    // With a range of 0 to 99 and a page of 10 the last position is 99 - 10 + 1 = 90, so 95
    // becomes 90. The limit is never below nMin, as clamp requires.
    s.nPos = std::clamp(s.nPos, s.nMin, maxPos);
    return s.nPos;
}

bool Desktop::GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) const {
    Window* w = Find(hwnd);
    if (!w || bar < 0 || bar > 1 || !info) return false;
    // All fields are copied whatever the mask says; the caller's mask is put back afterwards.
    const uint32_t mask = info->fMask;
    *info = w->scroll[bar];
    info->fMask = mask;
    return true;
}

// ---- Caret ----

bool Desktop::CreateCaret(HWND hwnd, int width, int height) {
    if (!IsWindow(hwnd)) return false;
    // Replaces any earlier caret. The hide count starts at 1, so the new caret is hidden until
    // ShowCaret is called.
    caret_ = Caret{hwnd, Size(width, height), {}, 1};
    return true;
}
bool Desktop::DestroyCaret() {
    caret_ = Caret{};
    return true;
}
bool Desktop::SetCaretPos(Point p) {
    if (!caret_.owner) return false;
    caret_.pos = p;
    return true;
}
bool Desktop::ShowCaret(HWND hwnd) {
    if (!caret_.owner || (hwnd && hwnd != caret_.owner)) return false;
    // Hides add up, so two HideCaret calls need two of these; extra shows do not go below zero.
    if (caret_.hideCount > 0) --caret_.hideCount;
    return true;
}
bool Desktop::HideCaret(HWND hwnd) {
    if (!caret_.owner || (hwnd && hwnd != caret_.owner)) return false;
    ++caret_.hideCount;
    return true;
}

uint32_t Desktop::SetCursor(uint32_t cursor) { return std::exchange(cursor_, cursor); }

// ---- Timers ----

uint32_t Desktop::SetTimer(HWND hwnd, uint32_t id, uint32_t elapseMs, TIMERPROC proc) {
    if (hwnd && !IsWindow(hwnd)) return 0;
    // A timer without a window gets a fresh id, and the one passed in is ignored.
    if (!hwnd) id = nextThreadTimer_++;
    // Setting an existing timer again replaces it and starts its period anew.
    std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    const uint32_t elapse = std::max<uint32_t>(elapseMs, 10);  // the system's shortest period
    timers_.push_back(Timer{hwnd, id, elapse, clock_->NowMs() + elapse, std::move(proc)});
    // Zero means failure, so a window timer with id 0 reports 1. It is still stored, and must be
    // killed, under id 0.
    return hwnd ? (id ? id : 1) : id;
}

bool Desktop::KillTimer(HWND hwnd, uint32_t id) {
    const size_t n = timers_.size();
    std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    return timers_.size() != n;
}

bool Desktop::HasTimer(HWND hwnd, uint32_t id) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
}

void Desktop::SetClock(std::shared_ptr<Clock> clock) {
    if (clock) clock_ = std::move(clock);
}

// A callback takes the place of the WM_TIMER message; a timer with neither callback nor window
// does nothing.
void Desktop::FireTimer(const Timer& t) {
    if (t.proc)
        t.proc(t.hwnd, WM_TIMER, t.id, clock_->NowMs());
    else if (t.hwnd)
        SendMessage(t.hwnd, WM_TIMER, t.id, 0);
}

// Fires due timers in time order up to the target and pumps after each. A 100 ms timer set at time
// 0 fires at 100 and 200 in AdvanceTime(250), and the clock ends at 250.
void Desktop::AdvanceTime(int64_t ms) {
    auto* manual = dynamic_cast<ManualClock*>(clock_.get());
    const int64_t target = clock_->NowMs() + std::max<int64_t>(0, ms);
    for (int guard = 0; guard < 1000000; ++guard) {
        auto next = std::min_element(timers_.begin(), timers_.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (next == timers_.end() || next->due > target) break;
        // The handler then reads the time at which its timer was due, not the end of the whole
        // step.
        if (manual) manual->Set(next->due);
        // Works on a copy because the callback may set or kill timers and so invalidate the
        // iterator. The next due time is counted from the last one, which avoids drift.
        const Timer fired = *next;
        next->due += next->elapse;
        FireTimer(fired);
        PumpMessages();
    }
    if (manual) manual->Set(target);
    PumpMessages();
}

// ---- Keyboard state and input ----

int16_t Desktop::GetKeyState(uint32_t vk) const {
    // In each key byte, 0x80 means held down and 1 is the toggle state. The held bit becomes the
    // sign bit of the result, so callers test for a value below 0.
    const uint8_t k = keys_[vk & 0xFF];
    return int16_t(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

void Desktop::SetKeyDown(uint32_t vk, bool down) {
    uint8_t& k = keys_[vk & 0xFF];
    // The toggle flips only when the key goes from up to down, so repeated downs leave it alone.
    if (down && !(k & 0x80)) k ^= 1;
    k = uint8_t(down ? (k | 0x80) : (k & ~0x80));
}

uint32_t Desktop::MouseKeyFlags() const {
    uint32_t f = 0;
    if (keys_[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
    if (keys_[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
    if (keys_[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
    if (keys_[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (keys_[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

void Desktop::SendMouse(uint32_t msg, Point screen, uint32_t button) {
    mouse_ = screen;
    // A window with the capture gets the input wherever the pointer is, and skips the check for
    // disabled windows.
    HWND target = capture_ ? capture_ : WindowFromPoint(screen);
    if (!target) return;
    if (!capture_) {
        // Input to a disabled window (or one whose dialog is disabled) goes
        // nowhere.
        for (HWND h = target; h; h = Find(h)->parent)
            if (!IsWindowEnabled(h)) return;
    }
    if (msg == WM_MOUSEMOVE && !capture_) {
        if (!SendMessage(target, WM_SETCURSOR, target, MAKELPARAM(HTCLIENT, int(msg)))) {}
    }
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) {
        const HWND top = GetAncestorTop(target);
        if (top != active_ && !capture_) SetActiveWindow(top);
        // Activation handlers may have closed the window that was clicked.
        if (!IsWindow(target)) return;
    }
    // Worked out after activation, which may have moved the window. Under capture it can lie
    // outside: origin (100,50) and pointer (90,60) give (-10,10).
    const Point client = screen - ClientOrigin(target);
    if (msg == WM_LBUTTONDOWN) {
        const WndClass* cls = FindClass(GetClassName(target));
        const int64_t now = clock_->NowMs();
        // A second press counts as a double click only for a CS_DBLCLKS class, on the same window,
        // in time and within 2 pixels each way.
        if (cls && (cls->style & CS_DBLCLKS) && target == lastClickWnd_ && now - lastClickTime_ <= doubleClickMs_ &&
            std::abs(screen.x - lastClickPos_.x) <= 2 && std::abs(screen.y - lastClickPos_.y) <= 2) {
            msg = WM_LBUTTONDBLCLK;
            // Moves the last click far into the past, so a third press starts a new click.
            lastClickTime_ = -1000000;
        } else {
            lastClickTime_ = now;
            lastClickPos_ = screen;
            lastClickWnd_ = target;
        }
    }
    (void)button;
    SendMessage(target, msg, MouseKeyFlags(), LParamFromPoint(client));
    PumpMessages();
}

void Desktop::MouseMove(Point screen) { SendMouse(WM_MOUSEMOVE, screen, 0); }

void Desktop::MouseDown(Point screen, uint32_t button) {
    // The key state changes before the message, so the flags sent with a press include the button
    // and those sent with a release do not.
    SetKeyDown(button, true);
    SendMouse(button == VK_RBUTTON   ? WM_RBUTTONDOWN
              : button == VK_MBUTTON ? WM_MBUTTONDOWN
                                     : WM_LBUTTONDOWN,
              screen, button);
}

void Desktop::MouseUp(Point screen, uint32_t button) {
    SetKeyDown(button, false);
    SendMouse(button == VK_RBUTTON ? WM_RBUTTONUP : button == VK_MBUTTON ? WM_MBUTTONUP : WM_LBUTTONUP, screen, button);
}

void Desktop::Click(Point screen, uint32_t button) {
    MouseMove(screen);
    MouseDown(screen, button);
    MouseUp(screen, button);
}

// No time is added between the clicks, so on a class with CS_DBLCLKS the second press normally
// arrives as WM_LBUTTONDBLCLK; other classes get two plain clicks.
void Desktop::DoubleClick(Point screen) {
    Click(screen);
    Click(screen);
}

namespace {
// Letters become lower case by adding 32, so 65 turns into 97, unless Shift is held. Digits ignore
// Shift, and -1 means that the key makes no character.
int CharForKey(uint32_t vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') return shift ? int(vk) : int(vk) + 32;
    if (vk >= '0' && vk <= '9') return int(vk);
    switch (vk) {
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_SPACE: return ' ';
    default: return -1;
    }
}
}  // namespace

// Returns true when the key was used up by dialog navigation, in which case KeyDown sends no
// WM_KEYDOWN.
bool Desktop::DialogKey(uint32_t vk) {
    if (vk != VK_TAB && vk != VK_RETURN && vk != VK_ESCAPE) return false;
    const HWND focus = focus_;
    if (!focus) return false;
    // The dialog: the outermost ancestor of the dialog class, or the
    // outermost that takes part in dialog navigation.
    HWND dialog = 0;
    for (HWND h = focus; h; h = Find(h) ? Find(h)->parent : 0)
        if (EqualNoCase(GetClassName(h), "#32770")) dialog = h;
    if (!dialog) return false;
    // The focused control is asked first and can keep all of these keys, or just Tab, for itself.
    const LRESULT code = SendMessage(focus, WM_GETDLGCODE, vk, 0);
    if (code & DLGC_WANTALLKEYS) return false;
    if (vk == VK_TAB) {
        if (code & DLGC_WANTTAB) return false;
        // Tab stops in Z order, entering controls that hold controls.
        std::vector<HWND> stops;
        std::function<void(HWND)> collect = [&](HWND p) {
            for (HWND c : Children(p)) {
                const uint32_t s = GetStyle(c);
                if (!(s & WS_VISIBLE) || (s & WS_DISABLED)) continue;
                // A container is not a stop itself; its children take its place in the order.
                if (GetExStyle(c) & WS_EX_CONTROLPARENT) {
                    collect(c);
                    continue;
                }
                if (s & WS_TABSTOP) stops.push_back(c);
            }
        };
        collect(dialog);
        if (stops.empty()) return true;
        const bool back = GetKeyState(VK_SHIFT) < 0;
        auto it = std::find(stops.begin(), stops.end(), focus);
        size_t i = it == stops.end() ? 0 : size_t(it - stops.begin());
        // Wraps at both ends: with three stops, Tab on index 2 goes to 0 and Shift+Tab on 0 goes
        // to 2. If the focus is on none of them, Tab takes the first and Shift+Tab the last.
        i = back ? (i + stops.size() - 1) % stops.size() : (it == stops.end() ? 0 : (i + 1) % stops.size());
        SetFocus(stops[i]);
        return true;
    }
    // Enter and Escape reach the dialog as a click on OK or Cancel, whether or not such a button
    // exists.
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(vk == VK_RETURN ? IDOK : IDCANCEL, BN_CLICKED), 0);
    return true;
}

void Desktop::KeyDown(uint32_t vk) {
    SetKeyDown(vk, true);
    if (DialogKey(vk)) {
        PumpMessages();
        return;
    }
    const HWND target = focus_ ? focus_ : active_;
    if (!target) return;
    SendMessage(target, WM_KEYDOWN, vk, 1);
    const int ch = CharForKey(vk, GetKeyState(VK_SHIFT) < 0);
    // Characters are made here from the key press. Control suppresses them, and the WM_KEYDOWN
    // handler may have destroyed the target.
    if (ch >= 0 && GetKeyState(VK_CONTROL) >= 0 && IsWindow(target)) SendMessage(target, WM_CHAR, WPARAM(ch), 1);
    PumpMessages();
}

void Desktop::KeyUp(uint32_t vk) {
    SetKeyDown(vk, false);
    const HWND target = focus_ ? focus_ : active_;
    if (target) SendMessage(target, WM_KEYUP, vk, LPARAM(0xC0000001));
    PumpMessages();
}

void Desktop::PressKey(uint32_t vk) {
    KeyDown(vk);
    KeyUp(vk);
}

// Sends WM_CHAR alone, byte by byte, without key state or dialog keys. The target is looked up for
// each byte because a handler may move the focus.
void Desktop::TypeText(const std::string& text) {
    for (unsigned char c : text) {
        const HWND target = focus_ ? focus_ : active_;
        if (!target) return;
        SendMessage(target, WM_CHAR, c, 1);
    }
    PumpMessages();
}

void Desktop::SysColorChange() {
    std::vector<HWND> all;
    // Handles are gathered first, since handlers may create or destroy windows and so change the
    // map. The second pass starts once all have been told, so windows can refresh cached colours
    // before repainting.
    for (const auto& [h, w] : windows_) all.push_back(h);
    for (HWND h : all)
        if (IsWindow(h)) SendMessage(h, WM_SYSCOLORCHANGE, 0, 0);
    for (HWND h : all)
        if (IsWindow(h)) InvalidateRect(h, nullptr, true);
}

// ---- Wnd ----

Wnd::~Wnd() {
    // An object owned by its record gets here with hwnd_ already 0, so it does not destroy its
    // window twice.
    if (hwnd_ && desktop_) {
        // Local copies, because DestroyTree sets hwnd_ to 0 on the way.
        Desktop* d = desktop_;
        const HWND h = hwnd_;
        d->DestroyWindow(h);
        // Destruction went through a base class's table: drop the record's
        // pointer if the window outlived this object.
        if (Desktop::Window* w = d->Find(h)) w->object = nullptr;
    }
}

// Passes no ownership, so the caller must keep this object alive. It fails if the object already
// has a window.
bool Wnd::CreateEx(uint32_t exStyle, const std::string& className, const std::string& text, uint32_t style,
                   const Rect& rect, HWND parent, uint32_t id) {
    if (hwnd_) return false;
    Desktop& d = Desktop::Default();
    return d.Make(this, nullptr, exStyle, className, text, style, rect, parent, id, nullptr) != 0;
}

// Redirects an existing window's messages to this object. An object owned by the record stays
// owned by it.
bool Wnd::Attach(HWND hwnd) {
    Desktop& d = Desktop::Default();
    Desktop::Window* w = d.Find(hwnd);
    if (!w || hwnd_) return false;
    w->object = this;
    hwnd_ = hwnd;
    desktop_ = &d;
    return true;
}

HWND Wnd::Detach() { return std::exchange(hwnd_, 0); }

bool Wnd::DestroyWindow() { return hwnd_ && desktop_ && desktop_->DestroyWindow(hwnd_); }

// Before creation there is no desktop pointer, so calls fall back to the default desktop.
Desktop& Wnd::GetDesktop() const { return desktop_ ? *desktop_ : Desktop::Default(); }

LRESULT Wnd::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) { return DefWindowProc(msg, wp, lp); }

LRESULT Wnd::DefWindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    Desktop& d = GetDesktop();
    switch (msg) {
    // Must return nonzero, or Make would destroy the new window. A class that overrides this
    // without calling the base loses the initial text.
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
        if (cs && cs->lpszName) d.SetTextRaw(hwnd_, cs->lpszName);
        return 1;
    }
    case WM_SETTEXT:
        d.SetTextRaw(hwnd_, lp ? reinterpret_cast<const char*>(lp) : "");
        d.InvalidateRect(hwnd_, nullptr, true);
        return 1;
    case WM_GETTEXT: {
        const std::string t = d.GetText(hwnd_);
        if (!lp || wp == 0) return 0;
        // wp counts the terminating zero as well: a five-letter text with wp = 4 copies three
        // letters and returns 3.
        const size_t n = std::min<size_t>(t.size(), wp - 1);
        std::memcpy(reinterpret_cast<char*>(lp), t.data(), n);
        reinterpret_cast<char*>(lp)[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return LRESULT(d.GetText(hwnd_).size());
    // wp carries a pointer to the drawing DC, not a handle. Zero means that nothing was erased,
    // for instance when the class has no background.
    case WM_ERASEBKGND: {
        const WndClass* cls = d.FindClass(d.GetClassName(hwnd_));
        if (!cls || !cls->background || !wp) return 0;
        reinterpret_cast<draw::DC*>(wp)->FillRect(d.GetClientRect(hwnd_), *cls->background);
        return 1;
    }
    case WM_PAINT: {
        // Making the PaintDC is all that is needed: its constructor clears the update region and
        // erases the background.
        PaintDC dc(this);
        return 0;
    }
    case WM_SETFONT:
        // wp points to a Font, which the record stores as its own copy.
        if (wp) d.SetFontRaw(hwnd_, *reinterpret_cast<const draw::Font*>(wp));
        if (lp) d.InvalidateRect(hwnd_, nullptr, true);
        return 0;
    case WM_GETFONT: return 0;
    case WM_SETCURSOR:
        if (LOWORD(uint64_t(lp)) == HTCLIENT) {
            d.SetCursor(d.GetClassCursor(hwnd_));
            return 1;
        }
        return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_CANCELMODE:
        if (d.GetCapture() == hwnd_) d.ReleaseCapture();
        return 0;
    // Help requests climb to the parent or owner until a window handles them.
    case WM_HELP: {
        const HWND p = d.GetParent(hwnd_);
        return p ? d.SendMessage(p, WM_HELP, wp, lp) : 0;
    }
    default: return 0;
    }
}

LRESULT Wnd::SendMessage(uint32_t msg, WPARAM wp, LPARAM lp) { return GetDesktop().SendMessage(hwnd_, msg, wp, lp); }
bool Wnd::PostMessage(uint32_t msg, WPARAM wp, LPARAM lp) { return GetDesktop().PostMessage(hwnd_, msg, wp, lp); }
Rect Wnd::GetClientRect() const { return GetDesktop().GetClientRect(hwnd_); }
Rect Wnd::GetWindowRect() const { return GetDesktop().GetWindowRect(hwnd_); }
void Wnd::ClientToScreen(Point* p) const { *p = *p + GetDesktop().ClientOrigin(hwnd_); }
void Wnd::ScreenToClient(Point* p) const { *p = *p - GetDesktop().ClientOrigin(hwnd_); }
void Wnd::ClientToScreen(Rect* r) const {
    const Point o = GetDesktop().ClientOrigin(hwnd_);
    *r = r->Offset(o.x, o.y);
}
void Wnd::ScreenToClient(Rect* r) const {
    const Point o = GetDesktop().ClientOrigin(hwnd_);
    *r = r->Offset(-o.x, -o.y);
}
void Wnd::Invalidate(bool erase) { GetDesktop().InvalidateRect(hwnd_, nullptr, erase); }
void Wnd::InvalidateRect(const Rect* r, bool erase) { GetDesktop().InvalidateRect(hwnd_, r, erase); }
void Wnd::ValidateRect(const Rect* r) { GetDesktop().ValidateRect(hwnd_, r); }
void Wnd::UpdateWindow() { GetDesktop().UpdateWindow(hwnd_); }
// Paints before returning, unlike Invalidate, which leaves it to the next pump.
void Wnd::RedrawWindow() {
    Invalidate(true);
    UpdateWindow();
}
// Asks through messages so that a class keeping its own text can answer. The buffer has room for
// the terminating zero, and the final resize trims it to the count reported.
std::string Wnd::GetWindowText() const {
    if (!hwnd_) return {};
    const LRESULT n = GetDesktop().SendMessage(hwnd_, WM_GETTEXTLENGTH, 0, 0);
    std::string buf(size_t(n) + 1, '\0');
    const LRESULT got = GetDesktop().SendMessage(hwnd_, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
    buf.resize(size_t(std::max<LRESULT>(0, got)));
    return buf;
}
void Wnd::SetWindowText(const std::string& text) { SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())); }
uint32_t Wnd::GetStyle() const { return GetDesktop().GetStyle(hwnd_); }
uint32_t Wnd::GetExStyle() const { return GetDesktop().GetExStyle(hwnd_); }
bool Wnd::ModifyStyle(uint32_t remove, uint32_t add, uint32_t swpFlags) {
    Desktop& d = GetDesktop();
    const uint32_t old = d.GetStyle(hwnd_);
    // Bits are removed before others are added, so a bit named in both ends up set.
    d.SetStyle(hwnd_, (old & ~remove) | add);
    // Place, size and Z order are held fixed, so the zeros are ignored; SWP_FRAMECHANGED here
    // brings a WM_SIZE and a new frame.
    if (swpFlags) d.SetWindowPos(hwnd_, 0, 0, 0, 0, 0, swpFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
    return old != d.GetStyle(hwnd_);
}
bool Wnd::ModifyStyleEx(uint32_t remove, uint32_t add, uint32_t swpFlags) {
    Desktop& d = GetDesktop();
    const uint32_t old = d.GetExStyle(hwnd_);
    d.SetExStyle(hwnd_, (old & ~remove) | add);
    if (swpFlags) d.SetWindowPos(hwnd_, 0, 0, 0, 0, 0, swpFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
    return old != d.GetExStyle(hwnd_);
}
uint32_t Wnd::GetDlgCtrlID() const { return GetDesktop().GetId(hwnd_); }
HWND Wnd::GetParent() const { return GetDesktop().GetParent(hwnd_); }
HWND Wnd::GetDlgItem(uint32_t id) const { return GetDesktop().GetDlgItem(hwnd_, id); }
bool Wnd::SetWindowPos(HWND after, int x, int y, int cx, int cy, uint32_t flags) {
    return GetDesktop().SetWindowPos(hwnd_, after, x, y, cx, cy, flags);
}
bool Wnd::MoveWindow(const Rect& r, bool repaint) {
    return GetDesktop().SetWindowPos(hwnd_, 0, r.left, r.top, r.Width(), r.Height(),
                                     SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}
bool Wnd::ShowWindow(int cmd) { return GetDesktop().ShowWindow(hwnd_, cmd); }
bool Wnd::EnableWindow(bool enable) { return GetDesktop().EnableWindow(hwnd_, enable); }
bool Wnd::IsWindowEnabled() const { return GetDesktop().IsWindowEnabled(hwnd_); }
bool Wnd::IsWindowVisible() const { return GetDesktop().IsWindowVisible(hwnd_); }
HWND Wnd::SetFocus() { return GetDesktop().SetFocus(hwnd_); }
HWND Wnd::SetCapture() { return GetDesktop().SetCapture(hwnd_); }
uint32_t Wnd::SetTimer(uint32_t id, uint32_t elapseMs) { return GetDesktop().SetTimer(hwnd_, id, elapseMs); }
bool Wnd::KillTimer(uint32_t id) { return GetDesktop().KillTimer(hwnd_, id); }
draw::Font Wnd::GetFont() const { return GetDesktop().GetFont(hwnd_); }
void Wnd::SetFont(const draw::Font& font, bool redraw) {
    // Passes the address of the caller's font, which is enough because the message is handled
    // before this returns.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(&font), redraw ? 1 : 0);
}

// ---- PaintDC ----

PaintDC::PaintDC(Wnd* wnd) : wnd_(wnd) {
    Desktop& d = wnd->GetDesktop();
    const HWND h = wnd->GetSafeHwnd();
    Desktop::Window* w = d.Find(h);
    dc_ = std::make_unique<draw::RasterDC>(d.screen_, d.dpi_);
    const Point o = d.ClientOrigin(h);
    Region clip = d.VisibleRegion(h, true);
    if (w) {
        Region upd = w->update;
        // Outside WM_PAINT, with nothing invalid, the whole client area is taken so that drawing
        // still shows.
        if (upd.IsEmpty() && d.paintDepth_ == 0) upd = Region::FromRect(d.GetClientRect(h));
        // Kept in client coordinates; the offset on the next line is for the clip region, which is
        // in screen coordinates.
        paint_ = upd.GetBox();
        upd.Offset(o.x, o.y);
        clip.Combine(upd, draw::RGN_AND);
        erase_ = w->erase;
        // The pending area is taken over here, before any drawing, so the window counts as valid
        // from now on.
        w->update = Region();
        w->erase = false;
    }
    dc_->SelectClipRgn(&clip);
    dc_->SetViewportOrg(o);
    dc_->SelectFont(d.GetFont(h));
    // Sent last, because the handler draws with this DC and needs its clip, origin and font in
    // place.
    if (erase_) d.SendMessage(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc_.get()), 0);
}

PaintDC::~PaintDC() = default;

}  // namespace plat::win
