// The frame window: menu bar, toolbars, the client area where docked
// plug-in windows go, the console pane and the status bar, all drawn by the
// window model.  It shows the host's state and hands the user's choices
// back to the host.
#pragma once

#include "host.h"

#include "platform_window/window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hdlworks {

class MenuBarWnd;
class ToolbarWnd;
class ConsolePane;
class JournalBridge;
class StatusWnd;
class ClientAreaWnd;
class MenuPopupWnd;

// Heights of the frame's bands, in pixels.
inline constexpr int kMenuBarHeight = 22;
inline constexpr int kToolbarHeight = 28;
inline constexpr int kStatusHeight = 22;
inline constexpr int kConsoleHeight = 150;

class Frame final : public plat::win::Wnd {
public:
    explicit Frame(Host& host);
    ~Frame() override;

    // A top-level window at `rect` (screen), titled "hdlworks".
    bool Create(const plat::win::Rect& rect);
    // Called when the user asked to quit and every document agreed.
    void SetQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }
    // The frame's answer to a key before the focused window sees it: true
    // when it was a command's shortcut.
    bool Accelerator(uint32_t vk, uint32_t modifiers);
    // Asks every document to close; false when one refused.
    bool CanQuit();

    // The screen rectangle of the menu bar title at `index`, for tests.
    plat::win::Rect MenuTitleRect(size_t index) const;
    // The menu that is open (null when none).
    MenuPopupWnd* OpenMenu() const { return popup_.get(); }
    // Opens the pop-up of the bar's title at `index`.
    void OpenMenuAt(size_t index);
    void CloseMenus();
    // Runs what a pop-up's item chose (after the pop-ups closed).
    void Choose(const plat::GUID& owner, uint32_t id);

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;
    Host& GetHost() { return host_; }
    // Journal messages collected by `bridge` go to the console as they come.
    void AttachJournal(JournalBridge* bridge);

private:
    void Layout();
    void OnChange(Change c);
    Host& host_;
    std::function<void()> quit_;
    std::unique_ptr<MenuBarWnd> menuBar_;
    std::unique_ptr<ToolbarWnd> toolbar_;
    std::unique_ptr<ClientAreaWnd> client_;
    std::unique_ptr<ConsolePane> console_;
    std::unique_ptr<StatusWnd> status_;
    std::unique_ptr<MenuPopupWnd> popup_;
};

// A drop-down menu: a top-level pop-up window owned by the frame, drawn by
// the model; a click on a command chooses it, a click outside closes it.
class MenuPopupWnd final : public plat::win::Wnd {
public:
    MenuPopupWnd(Frame* frame, ComPtr<FrameMenu> menu) : frame_(frame), menu_(std::move(menu)) {}
    ~MenuPopupWnd() override;
    bool Open(plat::win::Point screenTopLeft, plat::win::HWND owner);
    // The screen rectangle of item `index`.
    plat::win::Rect ItemRect(size_t index) const;
    MenuPopupWnd* Child() const { return child_.get(); }
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    struct Row {
        plat::win::Rect rect;  // client
        size_t item;
        CommandState state;
    };
    int Hit(plat::win::Point client) const;
    void Activate(int row);
    void Paint(plat::draw::DC& dc);
    Frame* frame_;
    ComPtr<FrameMenu> menu_;
    std::vector<Row> rows_;
    int hot_ = -1;
    std::unique_ptr<MenuPopupWnd> child_;
};

}  // namespace hdlworks
