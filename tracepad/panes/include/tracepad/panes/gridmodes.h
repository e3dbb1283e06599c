// The modes of the panes whose points are pixels: the timers pane's one
// mode (press a marker to make its cursor current, drag to move the
// current cursor, double-click to add a cursor, right-click a marker to
// remove it) and the signal grid's two (signals dragged onto the grid are
// pasted; otherwise nothing happens).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tracepad/doc.h"
#include "tracepad/panes/modes.h"
#include "tracepad/panes/timersview.h"

namespace tpad {

// The time cursors of a document window, as the grid view keeps them: each
// cursor is a line on the signals pane and a marker on the timers pane.
class ITimerCursorManager {
public:
    virtual ~ITimerCursorManager() = default;
    virtual bool CanAddCursor() = 0;
    virtual int AddCursor(int64_t time) = 0;
    virtual void SetCurrentCursor(int key) = 0;
    virtual int GetCurrentCursor() = 0;
    // The first cursor whose time lies from `from` to `to`, or 0.
    virtual int FindCursor(int64_t from, int64_t to) = 0;
    virtual void MoveCursor(int key, int64_t time) = 0;
    virtual bool CanDeleteCursor() = 0;
    // Removes the cursor, then makes current the one nearest to it in time.
    virtual void DeleteCursor(int key) = 0;
    // The cursor a timer marker shows, or 0.
    virtual int CursorFromTimer(int timerKey) = 0;
};

namespace cmd {
inline constexpr uint32_t kRemoveCursor = 32913;
}

class KTimersModeTV : public KTimersMode {
public:
    KTimersModeTV(KTimersView* pane, ITimerCursorManager* cursors) : KTimersMode(pane), pane_(pane), cursors_(cursors) {}
    void OnLButtonDown(Wnd* pane, uint32_t modifiers, const Point& point) override;
    void OnLButtonDblClk(Wnd* pane, uint32_t modifiers, const Point& point) override;
    uint32_t OnDragOver(Wnd* pane, uint32_t keys, const Point& point) override;
    void OnContextMenu(Wnd* pane, int flag, const Point& point) override;
    bool OnCommand(Wnd* pane, uint32_t command) override;
    bool OnUpdateCmdUI(Wnd* pane, uint32_t command, KCmdUI& ui) override;

private:
    KTimersView* pane_;
    ITimerCursorManager* cursors_;
};

// Signals dropped on the grid ("WAVEFORMSIGNAL", else "CF_SIGNALS_TYPE")
// are pasted into the document as one undo step; the grid then returns to
// its default mode.
class KDragSignalToKViewMode : public KTimersMode {
public:
    KDragSignalToKViewMode(Wnd* grid, KDoc& doc, std::function<void(int hint)> updateAllViews);
    bool CanAcceptData(Wnd* pane, const plat::win::DataObject& data) override;
    uint32_t OnDragEnter(Wnd* pane, uint32_t keys, const Point& point) override { return 1; }
    uint32_t OnDragOver(Wnd* pane, uint32_t keys, const Point& point) override { return 1; }
    bool OnDataDrop(Wnd* pane, const plat::win::DataObject& data, uint32_t effect, uint32_t modifiers,
                    const Point& point) override;
    // What the last drop said when it pasted nothing (empty after a paste).
    const std::string& LastError() const { return error_; }

private:
    KDoc& doc_;
    std::function<void(int)> updateAllViews_;
    std::vector<uint32_t> formats_;
    std::string error_;
};

// The grid's mode when nothing is dragged over it: every event gets the
// framework's default.
class KNullMode : public KTimersMode {
public:
    using KTimersMode::KTimersMode;
};

}  // namespace tpad
