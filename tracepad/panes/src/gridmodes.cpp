/*
 * Turns mouse and menu input on a pane of time markers into cursor changes, and accepts signals
 * dropped on the grid. Presses select the current cursor, drags move it and double clicks add one,
 * with pixels converted to time by the pane's navigator. The context menu does not delete anything
 * itself but sends its choice to the pane as a command message, for OnCommand to handle. A drop is
 * pasted into the document first, and the views are updated after that.
 */
#include "tracepad/panes/gridmodes.h"

#include <algorithm>

#include "platform_window/clipboard.h"
#include "platform_window/menu.h"
#include "tracepad/clipboard.h"
#include "tracepad/panes/clipformats.h"

namespace tpad {

namespace pw = plat::win;

// ---- timers pane ----

void KTimersModeTV::OnLButtonDown(Wnd*, uint32_t, const Point& point) {
    if (const int timer = pane_->TimerFromPoint(point))
        if (const int cursor = cursors_->CursorFromTimer(timer)) cursors_->SetCurrentCursor(cursor);
    // Any press drags the current cursor, whether or not it was on a marker.
    pane_->StartDrag(this, point);
}

uint32_t KTimersModeTV::OnDragOver(Wnd*, uint32_t, const Point& point) {
    // Positions left of time zero are held at 0.
    const int64_t t = std::max<int64_t>(pane_->Host().navigator->PixelToTime(point.x), 0);
    if (const int cursor = cursors_->GetCurrentCursor()) cursors_->MoveCursor(cursor, t);
    return pw::DROPEFFECT_MOVE;
}

void KTimersModeTV::OnLButtonDblClk(Wnd*, uint32_t, const Point& point) {
    if (!cursors_->CanAddCursor()) return;
    const int64_t t = std::max<int64_t>(pane_->Host().navigator->PixelToTime(point.x), 0);
    // The new cursor becomes the current one, so a following drag moves it.
    cursors_->SetCurrentCursor(cursors_->AddCursor(t));
}

void KTimersModeTV::OnContextMenu(Wnd*, int, const Point& point) {
    const int timer = pane_->TimerFromPoint(point);
    if (!timer) return;
    // The remove command acts on the current cursor, so the marker under the mouse has to be made
    // current before the menu opens.
    if (const int cursor = cursors_->CursorFromTimer(timer)) cursors_->SetCurrentCursor(cursor);
    pw::HMENU menu = pw::MenuFromTemplate({pw::MenuTemplateItem{"&Remove", cmd::kRemoveCursor, 0, {}}}, true);
    if (!cursors_->CanDeleteCursor()) pw::EnableMenuItem(menu, cmd::kRemoveCursor, pw::MF_GRAYED);
    Point at = point;
    pane_->ClientToScreen(&at);
    // With TPM_RETURNCMD the call returns the chosen id, or 0 if the menu was dismissed, so the
    // menu can be destroyed before the command is sent.
    const uint32_t chosen = pw::TrackPopupMenu(menu, pw::TPM_RETURNCMD, at.x, at.y, pane_->GetSafeHwnd());
    pw::DestroyMenu(menu);
    if (chosen) pane_->SendMessage(pw::WM_COMMAND, chosen, 0);
}

bool KTimersModeTV::OnCommand(Wnd*, uint32_t command) {
    if (command != cmd::kRemoveCursor) return false;
    // Tested again here, because the command need not come from the menu that grays it.
    if (cursors_->CanDeleteCursor()) cursors_->DeleteCursor(cursors_->GetCurrentCursor());
    return true;
}

bool KTimersModeTV::OnUpdateCmdUI(Wnd*, uint32_t command, KCmdUI& ui) {
    if (command != cmd::kRemoveCursor) return false;
    ui.enabled = cursors_->CanDeleteCursor();
    return true;
}

// ---- grid ----

KDragSignalToKViewMode::KDragSignalToKViewMode(Wnd* grid, KDoc& doc, std::function<void(int)> updateAllViews)
    : KTimersMode(grid), doc_(doc), updateAllViews_(std::move(updateAllViews)) {
    pw::Clipboard& c = pw::Clipboard::Instance();
    formats_ = {c.RegisterFormat(kFormatWaveformSignal), c.RegisterFormat(kFormatSignalsType)};
}

bool KDragSignalToKViewMode::CanAcceptData(Wnd*, const pw::DataObject& data) {
    for (uint32_t f : formats_)
        if (data.Has(f)) return true;
    return false;
}

bool KDragSignalToKViewMode::OnDataDrop(Wnd* pane, const pw::DataObject& data, uint32_t, uint32_t, const Point&) {
    pw::Desktop& d = pane->GetDesktop();
    d.SetCursor(pw::IDC_WAIT);
    PasteDroppedSignals(doc_, data, error_);
    if (updateAllViews_) updateAllViews_(24);
    if (finish) finish(manager, pane);
    d.SetCursor(uint32_t(kArrowCursor));
    return true;
}

}  // namespace tpad
