// The mouse-mode framework: every pane hands its mouse, keyboard, focus,
// cursor, context-menu and drawing events to its current mode; a mode
// manager holds the modes registered for a pane (one per class), the
// current and the default mode, switches between them and routes commands
// whose id is a mode's command to that mode.  P is the pane's logical point:
// KWVFPoint for the signals pane, a pixel point for the timers pane.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <typeindex>
#include <vector>

#include "platform_draw/dc.h"
#include "platform_window/dragdrop.h"
#include "platform_window/window.h"

namespace tpad {

using plat::win::HWND;
using plat::win::Wnd;

// The state a command's menu item or button shows.
struct KCmdUI {
    uint32_t id = 0;
    bool checked = false;
    bool enabled = true;
};

template <class P>
class IModeManager;

inline constexpr int kArrowCursor = 0x7F00;

template <class P>
class KBasicMode {
public:
    using Manager = IModeManager<P>;
    explicit KBasicMode(Wnd* pane) : owner(pane) {}
    virtual ~KBasicMode() = default;
    KBasicMode(const KBasicMode&) = delete;
    KBasicMode& operator=(const KBasicMode&) = delete;

    Wnd* owner;
    int cursorId = kArrowCursor;
    int commandId = -1;
    // Called when the mode ends a gesture: the pane returns to its default.
    void (*finish)(Manager* manager, Wnd* pane) = nullptr;
    Manager* manager = nullptr;

    virtual void Activate(Wnd* pane, KBasicMode* previous) {}
    virtual void Deactivate(Wnd* pane, KBasicMode* next) {}
    virtual void OnSetFocus(Wnd* pane) {}
    virtual void OnKillFocus(Wnd* pane) {}
    virtual bool CancelMode(Wnd* pane) { return false; }
    virtual void OnKeyDown(Wnd* pane, uint32_t key, int repeat, uint32_t modifiers) {}
    virtual void OnKeyUp(Wnd* pane, uint32_t key, int repeat, uint32_t modifiers) {}
    virtual void OnLButtonDblClk(Wnd* pane, uint32_t modifiers, const P& point) {}
    virtual void OnLButtonDown(Wnd* pane, uint32_t modifiers, const P& point) {}
    virtual void OnLButtonUp(Wnd* pane, uint32_t modifiers, const P& point) {}
    virtual void OnMouseMove(Wnd* pane, uint32_t modifiers, const P& point) {}
    virtual void OnRButtonDblClk(Wnd* pane, uint32_t modifiers, const P& point) {}
    virtual void OnRButtonDown(Wnd* pane, uint32_t modifiers, const P& point) {}
    // By default the pane is asked for its context menu at the cursor.
    virtual void OnRButtonUp(Wnd* pane, uint32_t modifiers, const P& point);
    virtual void OnCaptureChanged(Wnd* pane, HWND taker) {}
    // Client area (hit-test code 1): the mode's cursor.
    virtual bool OnSetCursor(Wnd* pane, int hitTest, uint32_t message);
    virtual int GetCursorID(Wnd* pane) { return cursorId; }
    virtual int GetCommandID() { return commandId; }
    virtual void OnContextMenu(Wnd* pane, int flag, const P& point) {}
    virtual void OnDraw(Wnd* pane, plat::draw::DC& dc) {}
    virtual void OnTimer(Wnd* pane, uint32_t id) {}
    // A drag the pane runs for this mode (press, moves, release): entry and
    // each move answer the effect (0 none, 1 copy, 2 move, 4 link); a drop
    // answers whether it was taken; a cancel (Escape, a lost capture) leaves.
    virtual uint32_t OnDragEnter(Wnd* pane, uint32_t keys, const P& point) { return 2; }
    virtual uint32_t OnDragOver(Wnd* pane, uint32_t keys, const P& point) { return 2; }
    virtual void OnDragLeave(Wnd* pane) {}
    virtual bool OnDrop(Wnd* pane, uint32_t effect, uint32_t modifiers, const P& point) { return true; }
    // Data dragged over the pane by the platform's drag and drop (from
    // another window): the pane makes current the first mode that accepts
    // the data, then hands it the drag.  By default the data is ignored and
    // the drag goes to the slots above.
    virtual bool CanAcceptData(Wnd* pane, const plat::win::DataObject& data) { return false; }
    virtual uint32_t OnDataEnter(Wnd* pane, const plat::win::DataObject& data, uint32_t keys, const P& point) {
        return OnDragEnter(pane, keys, point);
    }
    virtual uint32_t OnDataOver(Wnd* pane, const plat::win::DataObject& data, uint32_t keys, const P& point) {
        return OnDragOver(pane, keys, point);
    }
    virtual bool OnDataDrop(Wnd* pane, const plat::win::DataObject& data, uint32_t effect, uint32_t modifiers,
                            const P& point) {
        return OnDrop(pane, effect, modifiers, point);
    }
    // The command handler part: true when handled.
    virtual bool OnCommand(Wnd* pane, uint32_t command) { return false; }
    virtual bool OnUpdateCmdUI(Wnd* pane, uint32_t command, KCmdUI& ui) { return false; }
};

template <class P>
class IModeManager {
public:
    using Mode = KBasicMode<P>;
    explicit IModeManager(Wnd* pane) : pane_(pane) {}

    // Adds a mode unless one of its class is registered; the manager does
    // not own it.
    void Register(Mode* mode) {
        const std::type_index key(typeid(*mode));
        if (modes_.count(key)) return;
        modes_.emplace(key, mode);
        order_.push_back(mode);
        mode->finish = &IModeManager::SwitchMode;
        mode->manager = this;
    }
    template <class M>
    void Unregister() {
        auto it = modes_.find(std::type_index(typeid(M)));
        if (it == modes_.end()) return;
        order_.erase(std::remove(order_.begin(), order_.end(), it->second), order_.end());
        modes_.erase(it);
    }
    template <class M>
    M* FindMode() {
        if (current_ && std::type_index(typeid(*current_)) == std::type_index(typeid(M)))
            return static_cast<M*>(current_);
        auto it = modes_.find(std::type_index(typeid(M)));
        return it == modes_.end() ? nullptr : static_cast<M*>(it->second);
    }
    // Deactivates the current mode, then activates the new one with the
    // old one as its previous mode, and refreshes the cursor.
    void SwitchTo(Mode* next) {
        if (next == current_) return;
        Mode* previous = current_;
        if (previous) previous->Deactivate(pane_, next);
        if (next) next->Activate(pane_, previous);
        current_ = next;
        if (next && pane_ && pane_->GetSafeHwnd()) next->OnSetCursor(pane_, 1, 0);
    }
    static void SwitchMode(IModeManager* manager, Wnd* pane) {
        if (manager->default_ && manager->default_ != manager->current_) manager->SwitchTo(manager->default_);
    }
    void SetDefault(Mode* mode) { default_ = mode; }
    // The mode that takes dragged data: the current one when it accepts it,
    // else the first one that does in the order of registration; null when
    // none does.
    Mode* FindAccepting(const plat::win::DataObject& data) {
        if (current_ && current_->CanAcceptData(pane_, data)) return current_;
        for (Mode* mode : order_)
            if (mode->CanAcceptData(pane_, data)) return mode;
        return nullptr;
    }
    Mode* Current() const { return current_; }
    Mode* Default() const { return default_; }
    const std::map<std::type_index, Mode*>& Modes() const { return modes_; }
    // Drops the registrations (the pane deletes the modes it owns first).
    void Clear() {
        modes_.clear();
        order_.clear();
        current_ = default_ = nullptr;
    }

    // A command: a mode's own command switches to that mode; otherwise the
    // current mode may handle it.  True when handled.
    bool RouteCommand(uint32_t command) {
        for (auto& [key, mode] : modes_)
            if (mode->GetCommandID() == int(command)) {
                SwitchTo(mode);
                return true;
            }
        return current_ && current_->OnCommand(pane_, command);
    }
    // The state of a command's menu item: checked for the current mode's
    // command, which is then handled; else the current mode may handle it.
    bool RouteUpdate(KCmdUI& ui) {
        ui.checked = current_ && current_->GetCommandID() == int(ui.id);
        if (ui.checked) return true;
        return current_ && current_->OnUpdateCmdUI(pane_, ui.id, ui);
    }

private:
    Wnd* pane_;
    std::map<std::type_index, Mode*> modes_;
    std::vector<Mode*> order_;
    Mode* current_ = nullptr;
    Mode* default_ = nullptr;
};

inline constexpr uint32_t WM_CONTEXTMENU = 0x007B;

// A pane's drop target for the platform's drag and drop: routes a drag
// from another window to the mode that accepts its data (`toPoint` turns a
// client pixel into the pane's logical point).  Register it once the
// pane's window exists; it revokes itself when it goes.
template <class P>
class KModeDropTarget final : public plat::win::DropTarget {
public:
    KModeDropTarget(Wnd* pane, IModeManager<P>& modes, std::function<P(plat::draw::Point client)> toPoint)
        : pane_(pane), modes_(modes), toPoint_(std::move(toPoint)) {}
    ~KModeDropTarget() override { Revoke(); }
    bool Register() {
        Revoke();
        hwnd_ = pane_->GetSafeHwnd();
        return hwnd_ && plat::win::DragDrop::Instance().Register(hwnd_, this);
    }
    void Revoke() {
        if (hwnd_) plat::win::DragDrop::Instance().Revoke(hwnd_);
        hwnd_ = 0;
    }
    uint32_t DragEnter(const plat::win::DataObject& data, uint32_t keys, plat::draw::Point screen,
                       uint32_t allowed) override {
        data_ = data;
        mode_ = modes_.FindAccepting(data_);
        effect_ = plat::win::DROPEFFECT_NONE;
        if (!mode_) return effect_;
        modes_.SwitchTo(mode_);
        effect_ = mode_->OnDataEnter(pane_, data_, keys, Logical(screen));
        return effect_;
    }
    uint32_t DragOver(uint32_t keys, plat::draw::Point screen, uint32_t allowed) override {
        if (!Live()) return plat::win::DROPEFFECT_NONE;
        effect_ = mode_->OnDataOver(pane_, data_, keys, Logical(screen));
        return effect_;
    }
    void DragLeave() override {
        if (Live()) mode_->OnDragLeave(pane_);
        mode_ = nullptr;
    }
    uint32_t Drop(const plat::win::DataObject& data, uint32_t keys, plat::draw::Point screen,
                  uint32_t allowed) override {
        if (!Live()) return plat::win::DROPEFFECT_NONE;
        Mode* mode = mode_;
        mode_ = nullptr;
        const uint32_t effect = effect_ & allowed;
        return mode->OnDataDrop(pane_, data, effect, keys, Logical(screen)) ? effect : plat::win::DROPEFFECT_NONE;
    }

private:
    using Mode = KBasicMode<P>;
    // The mode that took the drag, while it is still registered.
    bool Live() {
        if (!mode_) return false;
        for (auto& [key, m] : modes_.Modes())
            if (m == mode_) return true;
        return mode_ == modes_.Current();
    }
    P Logical(plat::draw::Point screen) {
        pane_->ScreenToClient(&screen);
        return toPoint_(screen);
    }
    Wnd* pane_;
    IModeManager<P>& modes_;
    std::function<P(plat::draw::Point)> toPoint_;
    HWND hwnd_ = 0;
    plat::win::DataObject data_;
    Mode* mode_ = nullptr;
    uint32_t effect_ = 0;
};

template <class P>
void KBasicMode<P>::OnRButtonUp(Wnd* pane, uint32_t modifiers, const P& point) {
    if (!pane || !pane->GetSafeHwnd()) return;
    const plat::draw::Point screen = pane->GetDesktop().GetCursorPos();
    pane->SendMessage(WM_CONTEXTMENU, pane->GetSafeHwnd(), plat::win::MAKELPARAM(screen.x, screen.y));
}

template <class P>
bool KBasicMode<P>::OnSetCursor(Wnd* pane, int hitTest, uint32_t message) {
    if (hitTest != 1 || !pane || !pane->GetSafeHwnd()) return false;
    pane->GetDesktop().SetCursor(uint32_t(GetCursorID(pane)));
    return true;
}

}  // namespace tpad
