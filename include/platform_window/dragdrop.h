// Drag and drop inside the process: a data object of formats, drop targets
// registered per window, and a drag that follows a scripted path of pointer
// positions (the user's hand) to a drop or a cancel.
#pragma once

#include "platform_window/types.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plat::win {

inline constexpr uint32_t DROPEFFECT_NONE = 0;
inline constexpr uint32_t DROPEFFECT_COPY = 1;
inline constexpr uint32_t DROPEFFECT_MOVE = 2;
inline constexpr uint32_t DROPEFFECT_LINK = 4;

struct DataObject {
    std::map<uint32_t, std::string> formats;
    bool Has(uint32_t f) const { return formats.count(f) != 0; }
    std::optional<std::string> Get(uint32_t f) const {
        auto it = formats.find(f);
        return it == formats.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

class DropTarget {
public:
    virtual ~DropTarget() = default;
    // Points in screen coordinates; keyState as MK_* flags.  Each returns the
    // effect the target would take.
    virtual uint32_t DragEnter(const DataObject& data, uint32_t keyState, Point screen, uint32_t allowed) = 0;
    virtual uint32_t DragOver(uint32_t keyState, Point screen, uint32_t allowed) = 0;
    virtual void DragLeave() = 0;
    virtual uint32_t Drop(const DataObject& data, uint32_t keyState, Point screen, uint32_t allowed) = 0;
};

// One step of the hand: move to a point (with keys held), then drop or let
// go (Escape) at the end of the path.
struct DragStep {
    Point screen;
    uint32_t keyState = MK_LBUTTON;
};

// A real display's hand: runs until the button that started the drag is
// let go (true: dropped at the last point) or the drag is given up (Escape),
// calling `step` with each pointer position (screen) and MK_* keys.
using LiveDragLoop = std::function<bool(const std::function<void(Point screen, uint32_t keys)>& step)>;

class DragDrop {
public:
    static DragDrop& Instance();
    bool Register(HWND hwnd, DropTarget* target);
    bool Revoke(HWND hwnd);
    DropTarget* TargetOf(HWND hwnd) const;
    // The path the next drag follows, and whether it ends in a drop.
    void ScriptDrag(std::vector<DragStep> path, bool drop = true);
    // Without a scripted path a drag follows the live loop, when a display
    // set one; a drag let go within a few pixels of where it started is no
    // drag.
    void SetLiveDragLoop(LiveDragLoop loop) { live_ = std::move(loop); }
    bool Dragging() const { return dragging_; }
    // Runs a drag: returns the effect of the drop, or DROPEFFECT_NONE when
    // cancelled or dropped where nothing takes it.
    uint32_t DoDragDrop(const DataObject& data, uint32_t allowed);

private:
    LiveDragLoop live_;
    bool dragging_ = false;
    std::map<HWND, DropTarget*> targets_;
    std::deque<std::pair<std::vector<DragStep>, bool>> scripts_;
};

}  // namespace plat::win
