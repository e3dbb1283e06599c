/*
 * Builds the main window from stacked bands (menu bar, toolbar, client area, console and status
 * line) and connects them to the Host. Menu rows, toolbar buttons and shortcut keys all end in
 * Frame::Choose, which closes the menus, runs the command and refreshes the buttons. In the other
 * direction the host reports changes through a listener, and OnChange turns them into repaints, a
 * rebuilt toolbar, a new title or a new layout. A timer also polls the command states and gives
 * the host idle time. Open menus form a chain of pop-ups starting at the frame, in which the one
 * holding the mouse capture passes mouse messages to the child under the pointer.
 */
#include "frame.h"

#include "console.h"

#include "objects.h"

#include "platform_draw/dc.h"
#include "platform_window/resources.h"
#include "platform_window/syscolors.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace hdlworks {

namespace pw = plat::win;
namespace draw = plat::draw;
using pw::LPARAM;
using pw::LRESULT;
using pw::Point;
using pw::Rect;
using pw::WPARAM;

namespace {

constexpr const char* kFrameClass = "HdlWorksFrame";
constexpr const char* kBandClass = "HdlWorksBand";
constexpr const char* kMenuClass = "HdlWorksMenu";
constexpr int kMenuRowHeight = 20;
constexpr int kSeparatorHeight = 7;
constexpr uint32_t kUpdateTimer = 1;

void RegisterClasses() {
    auto& d = pw::TheDesktop();
    for (const char* name : {kFrameClass, kBandClass, kMenuClass}) {
        // A class that is already registered is left alone, so creating another frame does not
        // register it twice.
        if (d.FindClass(name)) continue;
        pw::WndClass c;
        c.name = name;
        c.style = pw::CS_HREDRAW | pw::CS_VREDRAW;
        // One side is made a std::string so that the texts are compared and not the pointers.
        c.background = draw::Brush::Solid(pw::GetSysColor(name == std::string(kMenuClass) ? pw::COLOR_MENU : pw::COLOR_BTNFACE));
        d.RegisterClass(c);
    }
}

draw::Font GuiFont() { return draw::StockFont(draw::DEFAULT_GUI_FONT); }

// "&Open...\tCtrl+O" -> "Open..." and "Ctrl+O".
std::pair<std::string, std::string> SplitCaption(const std::string& caption) {
    std::string text = caption, accel;
    if (auto tab = text.find('\t'); tab != std::string::npos) {
        accel = text.substr(tab + 1);
        text.resize(tab);
    }
    // Only the first ampersand is dropped, so "A && B" becomes "A & B". The shortcut was cut off
    // before and is not touched.
    if (auto amp = text.find('&'); amp != std::string::npos) text.erase(amp, 1);
    return {text, accel};
}

// Measures with the same font that the bands and menus paint with; another font here would clip or
// misplace their texts. The desktop's DC is used, so no window has to exist yet.
int TextWidth(const std::string& text) {
    auto dc = pw::TheDesktop().GetDC(0);
    dc->SelectFont(GuiFont());
    return dc->GetTextExtent(text).cx;
}

}  // namespace

// ---- The bands of the frame ---------------------------------------------------

class MenuBarWnd final : public pw::Wnd {
public:
    explicit MenuBarWnd(Frame* frame) : frame_(frame) {}
    // Client rectangles of the titles of the bar's pop-ups.
    std::vector<Rect> Titles() const {
        // Worked out afresh on each call, so painting, clicks and MenuTitleRect agree even after
        // the host's bar has changed. A first title with a text 40 pixels wide covers 4 to 60, and
        // the next one starts at 60.
        std::vector<Rect> out;
        auto bar = frame_->GetHost().MenuBar();
        int x = 4;
        for (const auto& item : bar->Items()) {
            const int w = TextWidth(SplitCaption(item.caption).first) + 16;
            out.push_back({x, 1, x + w, kMenuBarHeight - 1});
            x += w;
        }
        return out;
    }
    // An index of -1 takes the highlight away.
    void SetOpen(int index) {
        if (open_ != index) {
            open_ = index;
            Invalidate();
        }
    }
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
        case pw::WM_PAINT: {
            pw::PaintDC pdc(this);
            draw::DC& dc = pdc.dc();
            dc.SelectFont(GuiFont());
            dc.SetBkMode(draw::TRANSPARENT);
            auto bar = frame_->GetHost().MenuBar();
            const auto titles = Titles();
            for (size_t i = 0; i < titles.size(); ++i) {
                const bool open = int(i) == open_;
                if (open) dc.FillSolidRect(titles[i], pw::GetSysColor(pw::COLOR_HIGHLIGHT));
                dc.SetTextColor(pw::GetSysColor(open ? pw::COLOR_HIGHLIGHTTEXT : pw::COLOR_MENUTEXT));
                Rect r = titles[i];
                dc.DrawText(SplitCaption(bar->Items()[i].caption).first, &r, draw::DT_CENTER | draw::DT_VCENTER | draw::DT_SINGLELINE);
            }
            const Rect c = GetClientRect();
            dc.FillSolidRect({0, c.bottom - 1, c.right, c.bottom}, pw::GetSysColor(pw::COLOR_BTNSHADOW));
            return 0;
        }
        case pw::WM_LBUTTONDOWN: {
            const Point p = pw::PointFromLParam(lp);
            const auto titles = Titles();
            for (size_t i = 0; i < titles.size(); ++i)
                if (titles[i].Contains(p)) {
                    frame_->OpenMenuAt(i);
                    return 0;
                }
            frame_->CloseMenus();
            return 0;
        }
        default:
            return Wnd::WindowProc(msg, wp, lp);
        }
    }

private:
    Frame* frame_;
    int open_ = -1;
};

class ToolbarWnd final : public pw::Wnd {
public:
    explicit ToolbarWnd(Frame* frame) : frame_(frame) {}
    // Keeps the owner and id of its command instead of a pointer to the record, so it does not
    // depend on the record staying in place. The state is the last answer that UpdateStates got.
    struct Button {
        Rect rect;
        plat::GUID owner;
        uint32_t id;
        std::string label;  // when the command has no image
        draw::Bitmap image;
        uint32_t imageIndex = 0;
        CommandState state;
    };
    bool Empty() const { return buttons_.empty(); }
    // Lays out the visible toolbars from left to right. It has to run again when the host's
    // toolbars change, since captions and images are read only here.
    void Rebuild() {
        Host& host = frame_->GetHost();
        buttons_.clear();
        separators_.clear();
        int x = 4;
        for (const ToolbarRecord& t : host.Toolbars()) {
            if (!t.visible) continue;
            // x is still 4 while nothing has been placed, so the gap comes between toolbars and
            // not before the first one.
            if (x > 4) {
                separators_.push_back(x + 3);
                x += 8;
            }
            for (uint32_t id : t.ids) {
                // An id of 0 in a toolbar's list marks a separator.
                if (id == 0) {
                    separators_.push_back(x + 3);
                    x += 8;
                    continue;
                }
                Button b;
                b.owner = t.owner;
                b.id = id;
                if (const CommandRecord* c = host.FindCommandRecord(t.owner, id); c && c->bitmapId) {
                    const draw::Bitmap strip = pw::LoadBitmap(host.ResourcesOf(c->progId), c->bitmapId);
                    // The strip holds images 16 pixels wide side by side, so index 2 needs a width
                    // of at least 48. If the strip is missing or too short, the image stays null
                    // and the button shows text.
                    if (!strip.IsNull() && int64_t(c->bitmapIndex + 1) * 16 <= strip.Width()) {
                        b.image = strip;
                        b.imageIndex = c->bitmapIndex;
                    }
                }
                int w = 24;
                if (b.image.IsNull()) {
                    b.label = SplitCaption(host.CommandCaption(t.owner, id)).first;
                    // A command without a caption shows its number, as the button would be blank
                    // otherwise.
                    if (b.label.empty()) b.label = std::to_string(id);
                    w = TextWidth(b.label) + 14;
                }
                // A button with an image placed at 4 covers 4 to 28, and the next one starts at
                // 29.
                b.rect = {x, 3, x + w, kToolbarHeight - 3};
                x += w + 1;
                buttons_.push_back(std::move(b));
            }
        }
        // The new buttons still have default states, so the real ones are fetched before the
        // repaint.
        UpdateStates();
        Invalidate();
    }
    // Asks the plug-ins for the buttons' states; true when one changed.
    bool UpdateStates() {
        // This runs on every tick of the frame's timer, so it repaints only when a button's
        // enabled or check value differs. A new text in the state does not count, because the
        // label was fixed in Rebuild.
        bool changed = false;
        for (Button& b : buttons_) {
            const CommandState s = frame_->GetHost().UpdateCommand(b.owner, b.id);
            if (s.enabled != b.state.enabled || s.check != b.state.check) changed = true;
            b.state = s;
        }
        if (changed) Invalidate();
        return changed;
    }
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
        case pw::WM_PAINT: {
            pw::PaintDC pdc(this);
            Paint(pdc.dc());
            return 0;
        }
        case pw::WM_MOUSEMOVE: {
            const int i = Hit(pw::PointFromLParam(lp));
            // The prompt is looked up only when the pointer reaches another button. Moving off the
            // buttons gives -1, and the empty prompt then clears the status message.
            if (i != hot_) {
                hot_ = i;
                Invalidate();
                std::string prompt;
                if (i >= 0)
                    if (const CommandRecord* c = frame_->GetHost().FindCommandRecord(buttons_[i].owner, buttons_[i].id))
                        prompt = c->description;
                frame_->GetHost().SetMessageText(prompt.c_str());
            }
            return 0;
        }
        case pw::WM_LBUTTONDOWN: {
            frame_->CloseMenus();
            const int i = Hit(pw::PointFromLParam(lp));
            if (i >= 0 && buttons_[i].state.enabled) {
                // A copy, because Choose takes the owner by reference and the command may change
                // the toolbars, which rebuilds buttons_ while it runs.
                const Button b = buttons_[i];
                frame_->Choose(b.owner, b.id);
            }
            return 0;
        }
        default:
            return Wnd::WindowProc(msg, wp, lp);
        }
    }

private:
    int Hit(Point p) const {
        for (size_t i = 0; i < buttons_.size(); ++i)
            if (buttons_[i].rect.Contains(p)) return int(i);
        return -1;
    }
    void Paint(draw::DC& dc) {
        dc.SelectFont(GuiFont());
        dc.SetBkMode(draw::TRANSPARENT);
        const Rect c = GetClientRect();
        for (int x : separators_) dc.FillSolidRect({x, 4, x + 1, c.bottom - 4}, pw::GetSysColor(pw::COLOR_BTNSHADOW));
        for (size_t i = 0; i < buttons_.size(); ++i) {
            const Button& b = buttons_[i];
            if (b.state.check)
                dc.FillSolidRect(b.rect, pw::GetSysColor(pw::COLOR_3DLIGHT));
            // A checked button swaps the light and dark edges and so looks pressed in, while one
            // that is only under the mouse looks raised.
            if (int(i) == hot_ || b.state.check)
                dc.Draw3dRect(b.rect, pw::GetSysColor(b.state.check ? pw::COLOR_BTNSHADOW : pw::COLOR_BTNHIGHLIGHT),
                              pw::GetSysColor(b.state.check ? pw::COLOR_BTNHIGHLIGHT : pw::COLOR_BTNSHADOW));
            if (!b.image.IsNull()) {
                const int x = b.rect.left + (b.rect.Width() - 16) / 2, y = b.rect.top + (b.rect.Height() - 16) / 2;
                // The source x picks the image from the strip: index 2 starts at 32. The images
                // are not greyed for a disabled command; only the text labels below are.
                dc.DrawBitmap(x, y, 16, 16, b.image, 16 * int(b.imageIndex), 0, 16, 16, draw::SRCCOPY);
            } else {
                dc.SetTextColor(pw::GetSysColor(b.state.enabled ? pw::COLOR_BTNTEXT : pw::COLOR_GRAYTEXT));
                Rect r = b.rect;
                dc.DrawText(b.label, &r, draw::DT_CENTER | draw::DT_VCENTER | draw::DT_SINGLELINE);
            }
        }
        dc.FillSolidRect({0, c.bottom - 1, c.right, c.bottom}, pw::GetSysColor(pw::COLOR_BTNSHADOW));
    }
    Frame* frame_;
    std::vector<Button> buttons_;
    std::vector<int> separators_;
    // Index into buttons_ of the button under the mouse, or -1.
    int hot_ = -1;
};

class ClientAreaWnd final : public pw::Wnd {
public:
    explicit ClientAreaWnd(Frame* frame) : frame_(frame) {}
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
        case pw::WM_PAINT: {
            pw::PaintDC pdc(this);
            draw::DC& dc = pdc.dc();
            const Rect c = GetClientRect();
            dc.FillSolidRect(c, draw::RGB(0x80, 0x80, 0x80));
            // The hint is drawn only while the host has no windows. Its list of extensions comes
            // from the host's templates, so it follows what the plug-ins have registered.
            if (frame_->GetHost().Windows().empty()) {
                dc.SelectFont(GuiFont());
                dc.SetBkMode(draw::TRANSPARENT);
                dc.SetTextColor(pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT));
                std::string types;
                for (const DocTemplate& t : frame_->GetHost().Templates())
                    types += (types.empty() ? "" : ", ") + t.extension;
                const std::string text =
                    "Open a file with File > Open, or name it on the command line.\n" +
                    (types.empty() ? std::string("No installed plug-in opens documents yet.")
                                   : "Files that open here: " + types);
                Rect r = c;
                r.top = c.Height() / 2 - 20;
                dc.DrawText(text, &r, draw::DT_CENTER | draw::DT_WORDBREAK);
            }
            return 0;
        }
        case pw::WM_SIZE:
            // The docked windows share this area, so a new size has to reach the host.
            frame_->GetHost().LayoutDocked();
            return 0;
        case pw::WM_LBUTTONDOWN:
            frame_->CloseMenus();
            return 0;
        default:
            return Wnd::WindowProc(msg, wp, lp);
        }
    }

private:
    Frame* frame_;
};

class StatusWnd final : public pw::Wnd {
public:
    explicit StatusWnd(Frame* frame) : frame_(frame) {}
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg != pw::WM_PAINT) return Wnd::WindowProc(msg, wp, lp);
        pw::PaintDC pdc(this);
        draw::DC& dc = pdc.dc();
        const Rect c = GetClientRect();
        dc.FillSolidRect({0, 0, c.right, 1}, pw::GetSysColor(pw::COLOR_BTNSHADOW));
        dc.SelectFont(GuiFont());
        dc.SetBkMode(draw::TRANSPARENT);
        dc.SetTextColor(pw::GetSysColor(pw::COLOR_BTNTEXT));
        Host& host = frame_->GetHost();
        const auto& panes = host.StatusPanes();
        int right = c.right - 4;
        // Places the panes from the right edge leftwards, the last one first, which keeps their
        // order. With c.right = 800 the last pane covers 716 to 796 and the one before it 632 to
        // 712; with just these two, the message ends at 624. The decrement sits in the test
        // because i is unsigned and could not go below zero.
        for (size_t i = panes.size(); i-- > 0;) {
            const Rect r{right - 80, 3, right, c.bottom - 2};
            dc.Draw3dRect(r, pw::GetSysColor(pw::COLOR_BTNSHADOW), pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT));
            Rect t = r;
            dc.DrawText(panes[i], &t, draw::DT_CENTER | draw::DT_VCENTER | draw::DT_SINGLELINE);
            right -= 84;
        }
        Rect m{6, 2, right - 4, c.bottom};
        dc.DrawText(host.StatusMessage().empty() ? std::string("Ready") : host.StatusMessage(), &m,
                    draw::DT_LEFT | draw::DT_VCENTER | draw::DT_SINGLELINE | draw::DT_END_ELLIPSIS);
        return 0;
    }

private:
    Frame* frame_;
};

// ---- Frame -------------------------------------------------------------------------

Frame::Frame(Host& host) : host_(host) {}

Frame::~Frame() {
    // The listener holds a pointer to this frame, so it is removed before anything is torn down.
    // The pop-up goes next, while the bands that its messages may reach still exist.
    host_.SetListener({});
    popup_.reset();
}

bool Frame::Create(const Rect& rect) {
    RegisterClasses();
    RegisterContainerClasses();
    if (!CreateEx(0, kFrameClass, "hdlworks", pw::WS_POPUP | pw::WS_CLIPCHILDREN, rect, 0, 0)) return false;
    const uint32_t child = pw::WS_CHILD | pw::WS_VISIBLE;
    menuBar_ = std::make_unique<MenuBarWnd>(this);
    toolbar_ = std::make_unique<ToolbarWnd>(this);
    client_ = std::make_unique<ClientAreaWnd>(this);
    console_ = std::make_unique<ConsolePane>(host_, [this] { CloseMenus(); });
    status_ = std::make_unique<StatusWnd>(this);
    // The bands start at 10 by 10 and get their real places from Layout below.
    const Rect none{0, 0, 10, 10};
    if (!menuBar_->Create(kBandClass, "", child, none, hwnd_, 1) || !toolbar_->Create(kBandClass, "", child, none, hwnd_, 2) ||
        !client_->Create(kBandClass, "", child | pw::WS_CLIPCHILDREN, none, hwnd_, 3) ||
        !console_->CreatePane(hwnd_, 4) || !status_->Create(kBandClass, "", child, none, hwnd_, 5))
        return false;
    // The listener is set only after every band exists, because OnChange reaches them through
    // their pointers. Toolbar changes made before this point went unreported, so the first Rebuild
    // is called directly.
    host_.AttachFrame(hwnd_, client_->GetSafeHwnd());
    host_.SetListener([this](Change c) { OnChange(c); });
    toolbar_->Rebuild();
    Layout();
    SetTimer(kUpdateTimer, 500);
    ShowWindow(pw::SW_SHOW);
    GetDesktop().SetActiveWindow(hwnd_);
    return true;
}

// Has to come after Create: without a console pane the bridge is not kept.
void Frame::AttachJournal(JournalBridge* bridge) {
    if (console_) console_->SetJournal(bridge);
}

void Frame::Layout() {
    // WM_SIZE comes while the frame is created, before its bands exist.
    if (!hwnd_ || !status_ || !status_->GetSafeHwnd()) return;
    const Rect c = GetClientRect();
    int y = 0;
    menuBar_->MoveWindow({0, y, c.right, y + kMenuBarHeight});
    y += kMenuBarHeight;
    // An empty toolbar takes no height, so the bands below it move up.
    const int tool = toolbar_->Empty() ? 0 : kToolbarHeight;
    toolbar_->MoveWindow({0, y, c.right, y + tool});
    toolbar_->ShowWindow(tool ? pw::SW_SHOW : pw::SW_HIDE);
    y += tool;
    const int statusTop = c.bottom - kStatusHeight;
    // The console gets kConsoleHeight or half of the space below the toolbar, whichever is less:
    // with y = 60 and a height of 200, at most 70. The max leaves the client area 40 pixels, even
    // at the console's expense.
    const int consoleTop = std::max(y + 40, statusTop - std::min(kConsoleHeight, (c.Height() - y) / 2));
    client_->MoveWindow({0, y, c.right, consoleTop});
    console_->MoveWindow({0, consoleTop, c.right, statusTop});
    status_->MoveWindow({0, statusTop, c.right, c.bottom});
    host_.LayoutDocked();
}

void Frame::OnChange(Change c) {
    if (!hwnd_ || !status_ || !status_->GetSafeHwnd()) return;
    switch (c) {
    case Change::Menus:
        menuBar_->Invalidate();
        break;
    case Change::Toolbars: {
        // The toolbar's height depends only on whether it has buttons, so a new layout is needed
        // only when that changes.
        const bool wasEmpty = toolbar_->Empty();
        toolbar_->Rebuild();
        if (wasEmpty != toolbar_->Empty()) Layout();
        break;
    }
    case Change::Console:
        console_->Follow();
        break;
    case Change::Status:
        status_->Invalidate();
        toolbar_->UpdateStates();
        break;
    case Change::Documents:
    case Change::Windows: {
        // A modified document with the path "work/top.v" gives "top.v * - hdlworks", and one
        // without a path is called "Untitled". With no active document the plain name stays.
        std::string title = "hdlworks";
        if (auto active = host_.ActiveDocument())
            for (const DocumentInfo& d : host_.Documents())
                if (d.cookie == *active)
                    title = (d.path.empty() ? "Untitled" : std::filesystem::path(d.path).filename().string()) +
                            (d.modified ? " *" : "") + " - hdlworks";
        if (title != GetWindowText()) SetWindowText(title);
        client_->Invalidate();
        menuBar_->Invalidate();
        toolbar_->UpdateStates();
        break;
    }
    case Change::Quit:
        // CanQuit goes first, so quit_ is not called while a script runs or a document refuses to
        // close.
        if (CanQuit() && quit_) quit_();
        break;
    }
}

bool Frame::CanQuit() {
    // A script still running is stopped first; the quit comes back once it
    // has ended (the script's caller is below us on the stack).
    if (host_.ScriptRunning()) {
        host_.StopScript(true);
        return false;
    }
    // The first document that refuses ends the loop and the quit. Those before it have already
    // gone through CloseDocument and are not brought back.
    for (const DocumentInfo& d : host_.Documents())
        if (!host_.CloseDocument(d.cookie, false)) return false;
    return true;
}

// Returns true when the key is used up. Escape closes an open menu first; with no menu open and no
// modifiers it stops a running script, and otherwise it is looked up like other shortcuts.
bool Frame::Accelerator(uint32_t vk, uint32_t modifiers) {
    if (vk == pw::VK_ESCAPE && popup_) {
        CloseMenus();
        return true;
    }
    if (vk == pw::VK_ESCAPE && modifiers == 0 && host_.ScriptRunning()) {
        host_.StopScript();
        return true;
    }
    const CommandRecord* c = host_.CommandForKey(vk, modifiers);
    if (!c) return false;
    // Copied because asking for the state or running the command may change the records that c
    // points into.
    const plat::GUID owner = c->owner;
    const uint32_t id = c->id;
    // A disabled command still uses up its key, so the key does not go on as ordinary input.
    if (!host_.UpdateCommand(owner, id).enabled) return true;
    Choose(owner, id);
    return true;
}

// Screen coordinates of a title. An index past the last title gives an empty rectangle, which the
// search loop in MenuPopupWnd::WindowProc needs in order to end.
Rect Frame::MenuTitleRect(size_t index) const {
    const auto titles = menuBar_->Titles();
    if (index >= titles.size()) return {};
    Rect r = titles[index];
    menuBar_->ClientToScreen(&r);
    return r;
}

void Frame::OpenMenuAt(size_t index) {
    auto bar = host_.MenuBar();
    CloseMenus();
    // The old menu is closed by now, so choosing a title without a pop-up just leaves no menu
    // open.
    if (index >= bar->Items().size() || !bar->Items()[index].popup) return;
    const Rect title = MenuTitleRect(index);
    popup_ = std::make_unique<MenuPopupWnd>(this, bar->Items()[index].popup);
    // Has to follow CloseMenus, which sets the open title back to -1.
    menuBar_->SetOpen(int(index));
    if (!popup_->Open({title.left, title.bottom + 1}, hwnd_)) {
        popup_.reset();
        menuBar_->SetOpen(-1);
    }
}

void Frame::CloseMenus() {
    // With no menu open this does nothing, so callers need not check first.
    if (!popup_) return;
    // Reset after the window is gone: the pop-up's messages may still run.
    std::unique_ptr<MenuPopupWnd> gone = std::move(popup_);
    // popup_ is already null here, so a CloseMenus call made while the window goes away returns at
    // once.
    gone->DestroyWindow();
    menuBar_->SetOpen(-1);
    // Removes the prompt that the last row under the mouse left in the status line.
    host_.SetMessageText("");
}

void Frame::Choose(const plat::GUID& owner, uint32_t id) {
    // The menus go first because a pop-up holds the mouse capture, which would keep the mouse from
    // a window that the command opens.
    CloseMenus();
    host_.RunCommand(owner, id);
    // Shows the effect on the buttons at once instead of at the next timer tick.
    toolbar_->UpdateStates();
}

LRESULT Frame::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case pw::WM_SIZE:
        Layout();
        return 0;
    case pw::WM_CLOSE:
        // Closing only asks to quit. Returning 0 keeps the default handling from destroying the
        // window when a document refuses.
        if (CanQuit() && quit_) quit_();
        return 0;
    case pw::WM_TIMER:
        if (wp == kUpdateTimer) {
            toolbar_->UpdateStates();
            host_.Idle();
            return 0;
        }
        break;
    case pw::WM_KEYDOWN:
        if (wp == pw::VK_F1) {
            host_.ContextHelp(hwnd_);
            return 0;
        }
        break;
    default:
        break;
    }
    return Wnd::WindowProc(msg, wp, lp);
}

// ---- MenuPopupWnd ------------------------------------------------------------------

MenuPopupWnd::~MenuPopupWnd() {
    // The child goes first, so a chain of pop-ups is taken down from its deepest end.
    child_.reset();
    if (hwnd_) DestroyWindow();
}

// Makes a row for each item, sizes the window to fit them and shifts it to stay on the screen.
// Call it once per object, since rows_ is only appended to. When it returns false there is no
// window, and the callers drop the object.
bool MenuPopupWnd::Open(Point at, pw::HWND owner) {
    Host& host = frame_->GetHost();
    int width = 120, y = 3;
    int accelWidth = 0;
    const auto& items = menu_->Items();
    for (size_t i = 0; i < items.size(); ++i) {
        Row row;
        row.item = i;
        const auto& item = items[i];
        const int h = item.kind == hostframe::kMenuItemSeparator ? kSeparatorHeight : kMenuRowHeight;
        // The right edge stays 0 until all texts are measured; the loop further down sets it.
        row.rect = {3, y, 0, y + h};
        y += h;
        if (item.kind == hostframe::kMenuItemCommand) row.state = host.UpdateCommand(item.owner, item.id);
        // An item disabled in the menu itself stays disabled, even if UpdateCommand reports the
        // command as enabled.
        if (!item.enabled) row.state.enabled = false;
        // A text in the command's state replaces the menu's caption. Paint makes the same choice,
        // so the width measured here fits what is drawn.
        const auto [text, accel] = SplitCaption(row.state.text ? *row.state.text : item.caption);
        width = std::max(width, TextWidth(text) + 48);
        if (!accel.empty()) accelWidth = std::max(accelWidth, TextWidth(accel) + 24);
        rows_.push_back(row);
    }
    // The widest text and the widest shortcut may come from different rows, so both columns fit in
    // every row. Widths of 100 and 40 give 148 + 64 = 212, and a window of 218.
    width += accelWidth;
    for (Row& r : rows_) r.rect.right = 3 + width;
    const int w = width + 6, h = std::max(y + 3, 12);
    const pw::Size screen = GetDesktop().ScreenSize();
    int x = at.x, top = at.y;
    // On a screen 1024 wide, a window of 218 asked for at 1000 moves to 806. One wider than the
    // screen starts at 0.
    if (x + w > screen.cx) x = std::max(0, screen.cx - w);
    if (top + h > screen.cy) top = std::max(0, screen.cy - h);
    if (!CreateEx(pw::WS_EX_TOOLWINDOW, kMenuClass, "hdlworks menu", pw::WS_POPUP | pw::WS_VISIBLE, {x, top, x + w, top + h}, owner, 0))
        return false;
    // With the capture, clicks outside the menu arrive here too, which is how they can close it or
    // switch to another title.
    SetCapture();
    return true;
}

Rect MenuPopupWnd::ItemRect(size_t index) const {
    for (const Row& r : rows_)
        if (r.item == index) {
            Rect s = r.rect;
            ClientToScreen(&s);
            return s;
        }
    return {};
}

int MenuPopupWnd::Hit(Point client) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].rect.Contains(client)) return int(i);
    return -1;
}

void MenuPopupWnd::Activate(int row) {
    // Hit gives -1 for a point outside the rows, and its result is passed on unchecked.
    if (row < 0) return;
    const auto& item = menu_->Items()[rows_[size_t(row)].item];
    // A click on a separator or a disabled row leaves the menu open.
    if (item.kind == hostframe::kMenuItemSeparator || !rows_[size_t(row)].state.enabled) return;
    if (item.kind == hostframe::kMenuItemPopup && item.popup) {
        // Dropping the old child first means that one submenu at most is open below this pop-up.
        child_.reset();
        child_ = std::make_unique<MenuPopupWnd>(frame_, item.popup);
        Rect r = rows_[size_t(row)].rect;
        ClientToScreen(&r);
        // The child's first row starts 3 pixels below its top edge, so opening it 3 higher lines
        // that row up with this one.
        if (!child_->Open({r.right, r.top - 3}, hwnd_)) child_.reset();
        else SetCapture();  // the first pop-up keeps routing the mouse
        return;
    }
    frame_->Choose(item.owner, item.id);  // destroys this pop-up
}

LRESULT MenuPopupWnd::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        Paint(pdc.dc());
        return 0;
    }
    case pw::WM_MOUSEMOVE:
    case pw::WM_LBUTTONDOWN: {
        // The mouse is captured here: find the pop-up under it.
        Point screen = pw::PointFromLParam(lp);
        ClientToScreen(&screen);
        // Children are tested before this pop-up, so one that overlaps it gets the mouse.
        for (MenuPopupWnd* p = child_.get(); p; p = p->child_.get()) {
            Point c = screen;
            p->ScreenToClient(&c);
            // The private messages stand for a move (+ 1) and a click (+ 2), with the point in the
            // receiver's own client coordinates. Sending the original message would start this
            // search again there.
            if (p->GetClientRect().Contains(c)) return p->SendMessage(msg == pw::WM_MOUSEMOVE ? pw::WM_USER + 1 : pw::WM_USER + 2, 0, pw::LParamFromPoint(c));
        }
        Point c = screen;
        ScreenToClient(&c);
        if (!GetClientRect().Contains(c)) {
            // A move outside the menus is ignored and leaves the last row hot; only a click acts.
            if (msg == pw::WM_LBUTTONDOWN) {
                // A click on another title of the bar opens that menu.
                for (size_t i = 0;; ++i) {
                    const Rect t = frame_->MenuTitleRect(i);
                    if (t.IsEmpty()) break;
                    if (t.Contains(screen)) {
                        // This call destroys the first pop-up and its children, as does CloseMenus
                        // below, so no member may be used after either.
                        frame_->OpenMenuAt(i);
                        return 0;
                    }
                }
                frame_->CloseMenus();
            }
            return 0;
        }
        return SendMessage(msg == pw::WM_MOUSEMOVE ? pw::WM_USER + 1 : pw::WM_USER + 2, 0, pw::LParamFromPoint(c));
    }
    case pw::WM_USER + 1: {  // the mouse over this pop-up
        const int i = Hit(pw::PointFromLParam(lp));
        // Changing rows is what triggers the repaint and the lookup. A row whose item has no
        // command record clears the status text.
        if (i != hot_) {
            hot_ = i;
            Invalidate();
            std::string prompt;
            if (i >= 0) {
                const auto& item = menu_->Items()[rows_[size_t(i)].item];
                if (const CommandRecord* c = frame_->GetHost().FindCommandRecord(item.owner, item.id)) prompt = c->description;
            }
            frame_->GetHost().SetMessageText(prompt.c_str());
        }
        return 0;
    }
    case pw::WM_USER + 2:  // a click on this pop-up
        // Choosing a command destroys this pop-up inside Activate, so nothing after the call may
        // touch members.
        Activate(Hit(pw::PointFromLParam(lp)));
        return 0;
    case pw::WM_KEYDOWN:
        if (wp == pw::VK_ESCAPE) frame_->CloseMenus();
        return 0;
    // Losing the capture does not close the menu. It happens whenever a child opens and takes the
    // capture for a moment, and closing here would destroy this pop-up in the middle of Activate.
    case pw::WM_CAPTURECHANGED:
        return 0;
    default:
        return Wnd::WindowProc(msg, wp, lp);
    }
}

void MenuPopupWnd::Paint(draw::DC& dc) {
    const Rect c = GetClientRect();
    dc.Draw3dRect(c, pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT), pw::GetSysColor(pw::COLOR_BTNSHADOW));
    dc.SelectFont(GuiFont());
    dc.SetBkMode(draw::TRANSPARENT);
    const auto& items = menu_->Items();
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        const auto& item = items[row.item];
        if (item.kind == hostframe::kMenuItemSeparator) {
            // With a separator height of 7 the line lies 3 pixels down, leaving 3 above and 3
            // below.
            const int y = row.rect.top + kSeparatorHeight / 2;
            dc.FillSolidRect({row.rect.left + 2, y, row.rect.right - 2, y + 1}, pw::GetSysColor(pw::COLOR_BTNSHADOW));
            continue;
        }
        // hot_ also follows the mouse onto disabled rows, so the enabled state is checked before
        // highlighting.
        const bool hot = int(i) == hot_ && row.state.enabled;
        if (hot) dc.FillSolidRect(row.rect, pw::GetSysColor(pw::COLOR_HIGHLIGHT));
        dc.SetTextColor(pw::GetSysColor(!row.state.enabled ? pw::COLOR_GRAYTEXT
                                        : hot              ? pw::COLOR_HIGHLIGHTTEXT
                                                           : pw::COLOR_MENUTEXT));
        const auto [text, accel] = SplitCaption(row.state.text ? *row.state.text : item.caption);
        if (row.state.check) {
            // A check mark in the text's colour.
            const int x = row.rect.left + 6, y = row.rect.top + row.rect.Height() / 2;
            // The pen takes the colour set just above, so the mark turns grey or highlighted along
            // with the text.
            dc.SelectPen(draw::MakePen(draw::PS_SOLID, 2, dc.GetTextColor()));
            dc.MoveTo(x, y);
            dc.LineTo(x + 3, y + 3);
            dc.LineTo(x + 9, y - 4);
        }
        Rect r = row.rect;
        // Keeps the text clear of the check mark, which spans 6 to 15 pixels from the row's left
        // edge.
        r.left += 22;
        dc.DrawText(text, &r, draw::DT_LEFT | draw::DT_VCENTER | draw::DT_SINGLELINE);
        // Ends the shortcut before the arrow of a submenu, which starts 12 pixels from the right
        // edge.
        r.right -= 16;
        if (!accel.empty()) dc.DrawText(accel, &r, draw::DT_RIGHT | draw::DT_VCENTER | draw::DT_SINGLELINE);
        if (item.kind == hostframe::kMenuItemPopup) dc.TextOut(row.rect.right - 12, row.rect.top + 3, ">");
    }
}

}  // namespace hdlworks
