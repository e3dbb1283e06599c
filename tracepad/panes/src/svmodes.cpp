// The base of the signals pane's modes and the select, measurement, zoom
// and item drag modes.
#include "tracepad/panes/svmodes.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "platform_window/menu.h"
#include "tracepad/clipboard.h"
#include "tracepad/panes/clipformats.h"
#include "tracepad/panes/inplace.h"
#include "tracepad/queries.h"
#include "tracepad/undo.h"

namespace tpad {

namespace pd = plat::draw;
namespace pw = plat::win;

namespace {
// Width in pixels of the strip inside the client edge where the pointer can start auto scroll.
constexpr int kMargin = 10;
constexpr uint32_t kAutoScrollTimer = 1;
constexpr uint32_t kBandRop = 0x00A50049;  // pattern XNOR destination: twice restores
constexpr COLORREF kBandColor = 0xC0C0C0;
constexpr uint32_t TPM_RETURNCMD = 0x0100;

// Half open, like a window rectangle: the left and top edges are inside, the right and bottom
// edges are not. With r.right = 200, x = 199 hits and x = 200 misses.
bool InRect(const Rect& r, Point p) { return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom; }

std::string Time3(int64_t t) { return FormatTime(t, true, -1, 3); }
}  // namespace

// Static, so the modes of all panes share it. The drag modes below push paste errors into its
// tips.
KModeFeedback KSVBasicMode::feedback;

KSVBasicMode::KSVBasicMode(KSignalsView* pane, int cursor, int command) : KSignalsMode(pane), pane_(pane) {
    cursorId = cursor;
    commandId = command;
}

KSVBasicMode::~KSVBasicMode() = default;

// Reads the live pointer position in client pixels, not the point of a message. The timer has no
// message point, and this way it uses the same source as the mouse handlers.
Point KSVBasicMode::ClientCursor() const {
    Point p = pane_->GetDesktop().GetCursorPos();
    pane_->ScreenToClient(&p);
    return p;
}

// Packs two scroll codes into one int: horizontal in the low byte, vertical in the high byte, 0xFF
// for an axis that does not move. Direction bits are 8 left, 2 right, 1 up, 4 down. Right by lines
// is 2, which gives h = 1, v = 0xFF, so 0xFF01; by pages it gives 0xFF03.
int KSVBasicMode::ScrollCodeFromDirection(int direction, bool pages) {
    int h = 0xFF, v = 0xFF;
    if (direction & 8)
        h = pages ? 2 : 0;
    else if (direction & 2)
        h = pages ? 3 : 1;
    if (direction & 1)
        v = pages ? 2 : 0;
    else if (direction & 4)
        v = pages ? 3 : 1;
    return h | (v << 8);
}

// Tells which way to scroll for a client point, or 0 for none. In a 200 by 100 client area the
// inner rectangle is 10..190 by 10..90: (195, 50) gives 2, the corner (5, 5) gives 8 | 1 = 9, and
// a point outside the client area gives 0.
int KSVBasicMode::GetAutoScrollDirection(Point p) {
    if (!pane_->GetSafeHwnd()) return 0;
    const Rect client = pane_->GetClientRect();
    const Rect inner(client.left + kMargin, client.top + kMargin, client.right - kMargin, client.bottom - kMargin);
    if (!InRect(client, p) || InRect(inner, p)) return 0;
    int d = 0;
    if (p.x <= inner.left) d |= 8;
    // The test is >= because InRect leaves the right edge out: x = 190 in the example is already
    // outside the inner rectangle and must get a bit.
    if (p.x >= inner.right) d |= 2;
    if (p.y <= inner.top) d |= 1;
    if (p.y >= inner.bottom) d |= 4;
    const KPaneHost& host = pane_->Host();
    const bool ctrl = pane_->GetDesktop().GetKeyState(pw::VK_CONTROL) & 0x8000;
    // Passing false as the last argument makes this a question: if the host answers false, the
    // direction is dropped. OnTimer passes true for the real scroll. Without a handler there is
    // nothing to scroll, so the next line gives 0 as well.
    if (d && host.onScroll && !host.onScroll(ScrollCodeFromDirection(d, ctrl), 0, false)) return 0;
    if (d && !host.onScroll) return 0;
    return d;
}

// Handles the auto scroll part of a mouse message. True means that the press or release belonged
// to scrolling and the calling mode must not act on it, which is why the modes' button handlers
// call this first. The point is ignored in favour of the live pointer.
bool KSVBasicMode::TrackMouse(uint32_t message, const KWVFPoint&) {
    if (!pane_->GetSafeHwnd()) return false;
    const Point client = ClientCursor();
    const int direction = GetAutoScrollDirection(client);
    switch (message) {
    case pw::WM_MOUSEMOVE:
        // The scroll cursors are numbered by direction bits from kAutoScroll. Away from the edges
        // the current mode picks its own cursor through GetCursorID.
        pane_->GetDesktop().SetCursor(uint32_t(direction ? cursor::kAutoScroll + direction : GetCursorID(pane_)));
        if (autoScroll_ && direction == 0) StopAutoScroll();
        return false;
    case pw::WM_LBUTTONDOWN:
        if (direction == 0) return false;
        // Fires every 100 ms while the button is held, so the scroll goes on even when the mouse
        // rests.
        pane_->SetTimer(kAutoScrollTimer, 100);
        autoScroll_ = true;
        return true;
    case pw::WM_LBUTTONUP:
        // A release without a running scroll is left to the mode.
        if (!autoScroll_) return false;
        StopAutoScroll();
        return true;
    default: return false;
    }
}

// Does nothing when no scroll runs, so Deactivate and OnKillFocus can call it without a check. The
// flag and the tip are reset even when the window is gone; only the timer needs a window.
void KSVBasicMode::StopAutoScroll() {
    if (!autoScroll_) return;
    if (pane_->GetSafeHwnd()) pane_->KillTimer(kAutoScrollTimer);
    HideTip();
    autoScroll_ = false;
}

// One scroll step. The direction is worked out again on each tick, so the scroll follows the
// pointer along the edges and Ctrl can change between lines and pages while the button is down.
void KSVBasicMode::OnTimer(Wnd*, uint32_t id) {
    if (id != kAutoScrollTimer || !autoScroll_) return;
    const Point client = ClientCursor();
    const int direction = GetAutoScrollDirection(client);
    if (direction == 0) return;  // the next move or release stops the timer
    const bool ctrl = pane_->GetDesktop().GetKeyState(pw::VK_CONTROL) & 0x8000;
    if (pane_->Host().onScroll) pane_->Host().onScroll(ScrollCodeFromDirection(direction, ctrl), 0, true);
    // Asked again because the step may have reached the end of the range, where the host can
    // refuse the direction; the cursor then changes back at once.
    const int after = GetAutoScrollDirection(client);
    pane_->GetDesktop().SetCursor(uint32_t(after ? cursor::kAutoScroll + after : GetCursorID(pane_)));
    const bool shift = pane_->GetDesktop().GetKeyState(pw::VK_SHIFT) & 0x8000;
    // The range tip needs Shift and a purely horizontal scroll. At a corner, say 8 | 1 = 9, it is
    // hidden.
    if ((after == 8 || after == 2) && shift) {
        const INavigatorSV& nav = pane_->Navigator();
        ShowTip(FormatTime(nav.GetOrigin(), true, -1, 2) + " - " + FormatTime(nav.GetEnd(), true, -1, 2));
    } else {
        HideTip();
    }
}

// Needs an event near the point: without one it returns false and leaves out as it was. With one,
// out is the event's time, preceded by "value at" when the signal has a value text there.
bool KSVBasicMode::GetTipText(const KWVFPoint& point, std::string& out) {
    if (point.signal == 0) return false;
    bool found = false;
    const int64_t t = pane_->SnapToEvent(point, &found);
    if (!found) return false;
    out = Time3(t);
    std::string value;
    if (ValueTextAt(&pane_->Doc(), point.signal, t, value)) out = value + " at " + out;
    return true;
}

void KSVBasicMode::Deactivate(Wnd*, KSignalsMode*) { StopAutoScroll(); }
void KSVBasicMode::OnKillFocus(Wnd*) { StopAutoScroll(); }
void KSVBasicMode::OnLButtonDown(Wnd*, uint32_t, const KWVFPoint& p) { TrackMouse(pw::WM_LBUTTONDOWN, p); }
void KSVBasicMode::OnLButtonUp(Wnd*, uint32_t, const KWVFPoint& p) { TrackMouse(pw::WM_LBUTTONUP, p); }
void KSVBasicMode::OnMouseMove(Wnd*, uint32_t, const KWVFPoint& p) { TrackMouse(pw::WM_MOUSEMOVE, p); }

// Goes through the host when it can, so that other views follow the new range. A pane without that
// callback repaints just itself.
void KSVBasicMode::UpdateViewsAfterZoom() {
    const KPaneHost& host = pane_->Host();
    if (host.updateAllViews) {
        host.updateAllViews(21);
        host.updateAllViews(24);
    } else if (pane_->GetSafeHwnd()) {
        pane_->Invalidate(true);
    }
}

// The order of a and b does not matter, so a drag to the left reads like one to the right. The
// first line holds both ends, the second the distance: 300 and 100 give 100 - 300 and (200), each
// formatted as a time.
std::string KSVBasicMode::RangeTip(int64_t a, int64_t b, int precision) {
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    return fmt::format("{} - {}\r\n({})", FormatTime(lo, true, -1, precision), FormatTime(hi, true, -1, precision),
                       FormatTime(hi - lo, true, -1, precision));
}

// Takes the edges in either order, and draws nothing when they are equal. The old brush goes back
// into the DC because the caller goes on using it.
void KSVBasicMode::DrawBand(pd::DC& dc, int x0, int x1) {
    const int l = std::min(x0, x1), r = std::max(x0, x1);
    const pd::Brush old = dc.SelectBrush(pd::Brush::Solid(kBandColor));
    dc.PatBlt(l, 0, r - l, 1000, kBandRop);
    dc.SelectBrush(old);
}

// Adds a pixel on each side, so even a band with equal edges gives a rectangle that is not empty.
// It marks the area only; the mode's OnDraw paints the band later if it is still shown.
void KSVBasicMode::InvalidateBand(int x0, int x1) {
    if (!pane_->GetSafeHwnd()) return;
    const Rect r(std::min(x0, x1) - 1, 0, std::max(x0, x1) + 1, pane_->GetClientRect().bottom);
    pane_->InvalidateRect(&r, true);
}

void KSVBasicMode::TrackMenu(const std::vector<pw::MenuTemplateItem>& items) {
    pw::HMENU menu = pw::MenuFromTemplate(items, true);
    const Point at = pane_->GetDesktop().GetCursorPos();
    // With TPM_RETURNCMD the chosen id comes back as the result instead of being posted, and 0
    // means the menu was dismissed. The menu can therefore be destroyed before the command runs.
    // The command is sent, not queued, so the mode must store its context time and signal before
    // it calls TrackMenu.
    const uint32_t chosen = pw::TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, pane_->GetSafeHwnd());
    pw::DestroyMenu(menu);
    if (chosen) pane_->SendMessage(pw::WM_COMMAND, chosen, 0);
}

// ---- items ----

KItemUI* HitTestItem(KSignalsView& pane, const KWVFPoint& point, int tolerance) {
    Point p;
    pane.LPtoDP(p, point);
    KItemUI* best = nullptr;
    for (auto& [key, item] : pane.Doc().Items()) {
        // Hidden items and items whose signal has no band in the pane cannot be hit.
        if (item->flags & KItemUI::kHidden) continue;
        if (!pane.HasBand(item->GetPosition().signal)) continue;
        Rect r;
        pane.LPtoDP(r, item->bounds);
        // Converted bounds may come out with swapped edges, and InRect would then match nothing.
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        // The extra 1 makes up for InRect leaving out the right and bottom edges. For an item at x
        // 100..110 and a tolerance of 5, grown runs from 95 to 116, so 95 to 115 hit.
        const Rect grown(r.left - tolerance, r.top - tolerance, r.right + tolerance + 1, r.bottom + tolerance + 1);
        if (InRect(grown, p)) best = item.get();  // the last drawn lies on top
    }
    return best;
}

// ---- select mode ----

void KSelectMode::OnLButtonDown(Wnd*, uint32_t modifiers, const KWVFPoint& point) {
    // A press in the scroll strip must not change the selection.
    if (TrackMouse(pw::WM_LBUTTONDOWN, point)) return;
    KDoc& doc = pane_->Doc();
    KSelectionUI& sel = doc.Selection();
    KItemUI* item = HitTestItem(*pane_, point, 5);
    Point press;
    pane_->LPtoDP(press, point);
    if (item) {
        // Read before the selection changes: the callback below needs to know whether the item was
        // selected before this press.
        const bool wasSelected = item->IsSelected();
        // Bit 8 in the key state of a mouse message is Ctrl, which toggles the item and leaves the
        // rest of the selection alone.
        if (modifiers & 8) {
            if (wasSelected)
                sel.Deselect(item);
            else
                sel.AddItem(item);
        } else if (!wasSelected) {
            // Only a plain press on an unselected item replaces the selection. A press on a
            // selected one keeps it, so a group can be dragged by any of its items.
            sel.Clear();
            sel.Select(item);
        }
        doc.RemoveMarkedItems();
        pane_->Invalidate(true);
        // The callback runs later, when the item may be gone, so it keeps the key and looks the
        // item up again.
        const int key = item->index;
        // Effect 0 means that the button came up without a drag. The switch comes first because
        // the drag may have left another mode current.
        auto afterDrag = [this, key, wasSelected, modifiers](uint32_t effect) {
            if (pane_->Modes().Current() != this) pane_->Modes().SwitchTo(this);
            // A click on a comment that was selected already edits it in place.
            if (!effect && wasSelected && !(modifiers & 8)) EditComment(*pane_, pane_->Doc().FindItem(key), false);
        };
        KDragMode* drag = pane_->Modes().FindMode<KDragMode>();
        if (!sel.Empty() && sel.CanDrag() && drag) {
            // Must come before StartDrag: KDragMode measures its moves from the press point and
            // start positions stored here.
            drag->Prepare(point);
            pane_->StartDrag(drag, press, afterDrag);
        } else {
            // Nothing can be dragged, for example after Ctrl took the last item out of the
            // selection, so the press is finished as a click.
            afterDrag(0);
        }
        return;
    }
    if (!sel.Empty()) {
        sel.Clear();
        pane_->Invalidate(true);
    }
    doc.RemoveMarkedItems();
    if (KCursorManager* cursors = pane_->Host().cursors) {
        // The reach is five pixels turned into time, so it looks the same at each zoom level.
        const int64_t span = pane_->Navigator().PixelsToTime(5);
        const int near = cursors->FindCursorInRange(point.time - span, point.time + span);
        // Zero means no cursor in reach. The one selected before then stays selected, and it jumps
        // to the click or follows the drag.
        if (near) cursors->SelectCursor(near);
        pane_->StartDrag(this, press, [this, point](uint32_t effect) {
            // A real drag has already moved the cursor in OnDragOver; just a plain click still has
            // to place it.
            if (effect) return;
            KCursorManager* c = pane_->Host().cursors;
            if (c->GetSelectedCursor()) c->SetCursorTime(c->GetSelectedCursor(), pane_->GetSnappedTime(point));
            pane_->Invalidate(true);
        });
    }
}

uint32_t KSelectMode::OnDragOver(Wnd*, uint32_t keys, const KWVFPoint& point) {
    if (KCursorManager* c = pane_->Host().cursors; c && c->GetSelectedCursor()) {
        c->SetCursorTime(c->GetSelectedCursor(), pane_->GetSnappedTime(point));
        pane_->Invalidate(true);
    }
    // These are the standard drop effects: Ctrl (8) gives copy (1), Shift (4) gives link (4), no
    // key gives move (2). Ctrl wins when both are down.
    return (keys & 8) ? 1 : (keys & 4) ? 4 : 2;
}

void KSelectMode::OnContextMenu(Wnd*, int, const KWVFPoint& point) {
    // Kept for OnCommand, which runs from inside TrackMenu and has no mouse point of its own.
    contextTime_ = pane_->GetSnappedTime(point);
    contextSignal_ = point.signal;
    if (KCursorManager* c = pane_->Host().cursors; c && c->GetSelectedCursor())
        c->SetCursorTime(c->GetSelectedCursor(), contextTime_);
    std::vector<int> selected;
    pane_->GetSelectedSignals(selected);
    // A right click inside the selected signals keeps them; on another signal it selects that one
    // instead.
    if (point.signal && std::find(selected.begin(), selected.end(), point.signal) == selected.end())
        pane_->SetSelectionRange(KWVFRect{{point.signal, -1, 0, 0, 0}, {point.signal, -3, 0, 0, 0}});
    pane_->Invalidate(true);
    TrackMenu({MenuItem("&Add Cursor", cmd::kAddCursor),
               MenuItem("&Clear All Waveforms After Cursor", cmd::kClearAfterCursor),
               MenuItem(),
               MenuItem("&Select Mode", cmd::kSelectMode),
               MenuItem("&Zoom Mode", cmd::kZoomMode),
               MenuItem("&Measurement Mode", cmd::kMeasurementMode),
               MenuItem("&Edit Mode", cmd::kEditMode),
               MenuItem(),
               MenuItem("Insert Comment", cmd::kInsertComment)});
}

namespace {
// Cuts every row's waveform from the current cursor on: one undo step.
void ClearAfterCursor(KSignalsView& pane) {
    KCursorManager* c = pane.Host().cursors;
    if (!c || !c->GetSelectedCursor()) return;
    KDoc& doc = pane.Doc();
    const int64_t from = c->GetSelectedCursorTime();
    doc.BeginRecord();
    // Loops over a copy of the row list, since the edits inside may change the document's own.
    for (int id : std::vector<int>(doc.Rows())) {
        KSignalRecord* r = doc.GetSignal(id);
        if (!r) continue;
        int64_t end = r->GetEndTime().time;
        // With the cursor past the signal's end there is still an interval to clear. For an end at
        // 1000, a cursor at 400 cuts 400 to 1000, and one at 1500 clears from 1500 to INT64_MAX,
        // which also takes the items there.
        if (from > end) end = INT64_MAX;
        if (from < end) doc.RemoveInterval(from, end, {id});
        doc.RemoveItemsInRange(id, from, end);
    }
    doc.CommitRecord();
    doc.RemoveMarkedItems();
    pane.Invalidate(true);
}

// Decides whether the menu command is enabled. One copied signal in the document rules it out.
// When the simulator is ready, the cursor must also be at or after the simulator's time, so what
// was simulated already is not cut.
bool CanClearAfterCursor(KSignalsView& pane) {
    KDoc& doc = pane.Doc();
    for (auto& [id, r] : doc.Signals())
        if (r->IsCopy()) return false;  // a copy kept for comparison
    KCursorManager* c = pane.Host().cursors;
    if (!c || !c->GetSelectedCursor()) return false;
    return !doc.IsSimulatorReady() || c->GetSelectedCursorTime() >= doc.GetSimulatorTime().time;
}
}  // namespace

bool KSelectMode::OnCommand(Wnd*, uint32_t command) {
    // The id is in the low word of the command. True means handled, even where nothing could be
    // done.
    switch (command & 0xFFFF) {
    case cmd::kAddCursor:
        if (KCursorManager* c = pane_->Host().cursors) {
            c->SelectCursor(c->AddCursor(contextTime_));
            pane_->Invalidate(true);
        }
        return true;
    case cmd::kClearAfterCursor: ClearAfterCursor(*pane_); return true;
    // Swallowed here, in line with OnUpdateCmdUI, which keeps paste disabled in this mode.
    case cmd::kPaste: return true;
    case cmd::kInsertComment: {
        if (!contextSignal_ || !pane_->Doc().GetSignal(contextSignal_)) return true;
        auto comment = std::make_unique<KWaveComment>();
        comment->text = "Comment";
        comment->SetPosition(KWVFPoint{contextSignal_, -1, 0, contextTime_, 0});
        KDoc& doc = pane_->Doc();
        // One undo step takes the new comment and its text: the edit's
        // record joins this one.
        doc.BeginRecord();
        const int key = doc.AddItem(std::move(comment), 0, true);
        pane_->SetSignals(doc.Rows());  // the comment's row moves the bands
        pane_->Invalidate(true);
        // When the editor opens, the record stays open for it. When the item was not added or
        // cannot be edited, nobody else would close the record, so it is committed here.
        if (!key || !EditComment(*pane_, doc.FindItem(key), true)) doc.CommitRecord();
        return true;
    }
    default: return false;
    }
}

bool KSelectMode::OnUpdateCmdUI(Wnd*, uint32_t command, KCmdUI& ui) {
    switch (command) {
    case cmd::kPaste: ui.enabled = false; return true;
    case cmd::kEditMode: ui.enabled = true; return true;
    case cmd::kClearAfterCursor: ui.enabled = CanClearAfterCursor(*pane_); return true;
    default: return false;
    }
}

// ---- measurement mode ----

void KMeasurementMode::Activate(Wnd*, KSignalsMode*) { bandShown_ = false; }

void KMeasurementMode::Deactivate(Wnd* pane, KSignalsMode* next) {
    HideBand();
    KSVBasicMode::Deactivate(pane, next);
}

// The flag goes down before the repaint is asked for, so OnDraw finds no band to draw and the area
// comes back plain.
void KMeasurementMode::HideBand() {
    if (!bandShown_) return;
    bandShown_ = false;
    InvalidateBand(x0_, x1_);
}

void KMeasurementMode::OnLButtonDown(Wnd*, uint32_t, const KWVFPoint& point) {
    if (TrackMouse(pw::WM_LBUTTONDOWN, point)) return;
    // Ctrl on a drop leaves the band standing; the next press takes it away.
    HideBand();
    bool found = false;
    const int64_t t = pane_->SnapToEvent(point, &found);
    if (!found || point.signal == 0) return;  // a press away from every event starts nothing
    startTime_ = t;
    startSignal_ = point.signal;
    Point press;
    pane_->LPtoDP(press, point);
    // The empty callback means that a click without a drag does nothing in this mode.
    pane_->StartDrag(this, press, {});
}

uint32_t KMeasurementMode::OnDragEnter(Wnd*, uint32_t, const KWVFPoint&) {
    bandShown_ = true;
    // Both edges begin at the start event, so the band has no width until the first OnDragOver.
    x0_ = x1_ = pane_->Navigator().TimeToPixel(startTime_);
    return 2;
}

uint32_t KMeasurementMode::OnDragOver(Wnd*, uint32_t, const KWVFPoint& point) {
    bool snapped = false;
    const int64_t t = pane_->SnapToEvent(point, &snapped);
    const int x = pane_->Navigator().TimeToPixel(t);
    const int old0 = x0_, old1 = x1_;
    // The start edge is computed again from its time because the time to pixel mapping can change
    // during a drag.
    x0_ = pane_->Navigator().TimeToPixel(startTime_);
    x1_ = x;
    // The old band is invalidated as well as the new one, otherwise a shrinking band would leave
    // its outer part on the screen.
    InvalidateBand(std::min(old0, old1), std::max(old0, old1));
    InvalidateBand(x0_, x1_);
    ShowTip(RangeTip(startTime_, t, 3));
    return 2;
}

void KMeasurementMode::OnDragLeave(Wnd*) {
    HideBand();
    HideTip();
}

// Turns the drag into a KEventsExtent between two events, which may lie on different signals. It
// creates nothing when the start signal is gone, when either end is not on an event or when both
// have the same time. Those cases still return true, and they leave no undo step because the
// record is opened after the checks.
bool KMeasurementMode::OnDrop(Wnd*, uint32_t, uint32_t modifiers, const KWVFPoint& point) {
    if (modifiers & 8) return true;  // a quick reading: the band stays, no item
    HideBand();
    HideTip();
    KDoc& doc = pane_->Doc();
    if (point.signal == 0 || !doc.GetSignal(startSignal_)) return true;
    bool endSnapped = false, startSnapped = false;
    const int64_t end = pane_->SnapToEvent(point, &endSnapped);
    const int64_t start = pane_->SnapToEvent(KWVFPoint{startSignal_, -1, 0, startTime_, 0}, &startSnapped);
    if (!endSnapped || !startSnapped || start == end) return true;
    doc.BeginRecord();
    doc.AddItem(std::make_unique<KEventsExtent>(start, end, startSignal_, point.signal), 0, true);
    doc.CommitRecord();
    pane_->Invalidate(true);
    return true;
}

int KMeasurementMode::GetCursorID(Wnd*) {
    if (!pane_->GetSafeHwnd()) return cursor::kMeasure;
    KWVFPoint p;
    pane_->DPtoLP(p, ClientCursor());
    bool found = false;
    // The cursor shows whether a press here would find an event to start from, by the same
    // snapping as OnLButtonDown.
    if (p.signal) pane_->SnapToEvent(p, &found);
    return found ? cursor::kMeasureNear : cursor::kMeasure;
}

void KMeasurementMode::OnDraw(Wnd*, pd::DC& dc) {
    if (bandShown_) DrawBand(dc, x0_, x1_);
}

bool KMeasurementMode::OnUpdateCmdUI(Wnd*, uint32_t command, KCmdUI& ui) {
    if (command == cmd::kPaste) {
        ui.enabled = false;
        return true;
    }
    return false;
}

// ---- zoom mode ----

void KZoomMode::Activate(Wnd*, KSignalsMode*) { bandShown_ = false; }

// Shift (4) or Ctrl (8) zooms out around the time, no key zooms in. GetCursorID tests the same two
// keys, so the cursor shows what a click will do.
void KZoomMode::Click(uint32_t modifiers, int64_t time) {
    INavigatorSV& nav = pane_->Navigator();
    if (modifiers & (4 | 8))
        nav.ZoomOut(time);
    else
        nav.ZoomIn(time);
    UpdateViewsAfterZoom();
}

void KZoomMode::OnLButtonDown(Wnd*, uint32_t modifiers, const KWVFPoint& point) {
    if (TrackMouse(pw::WM_LBUTTONDOWN, point)) return;
    // A drag starts from the grid time, while a click zooms around the exact time under the
    // pointer. The callback uses the keys held at the press, not at the release.
    startTime_ = pane_->SnapToGrid(point);
    Point press;
    pane_->LPtoDP(press, point);
    pane_->StartDrag(this, press, [this, modifiers, point](uint32_t effect) {
        if (!effect) Click(modifiers, point.time);
    });
}

void KZoomMode::OnLButtonDblClk(Wnd*, uint32_t modifiers, const KWVFPoint& point) { Click(modifiers, point.time); }

void KZoomMode::OnKeyDown(Wnd*, uint32_t, int, uint32_t) {
    // Pressing or releasing Shift or Ctrl changes the zoom direction without a mouse move, so the
    // cursor is refreshed on each key.
    if (pane_->GetSafeHwnd()) pane_->GetDesktop().SetCursor(uint32_t(GetCursorID(pane_)));
}

void KZoomMode::OnKeyUp(Wnd* pane, uint32_t key, int repeat, uint32_t modifiers) {
    OnKeyDown(pane, key, repeat, modifiers);
}

uint32_t KZoomMode::OnDragEnter(Wnd*, uint32_t, const KWVFPoint& point) {
    bandShown_ = true;
    x0_ = pane_->Navigator().TimeToPixel(startTime_);
    x1_ = pane_->Navigator().TimeToPixel(pane_->SnapToGrid(point));
    InvalidateBand(x0_, x1_);
    return 2;
}

uint32_t KZoomMode::OnDragOver(Wnd*, uint32_t, const KWVFPoint& point) {
    const int64_t t = pane_->SnapToGrid(point);
    const int x = pane_->Navigator().TimeToPixel(t);
    // Small moves that stay on the same pixel after snapping repaint nothing. The tip is still
    // updated, since its time can differ within one pixel.
    if (x != x1_) {
        InvalidateBand(x0_, x1_);
        x1_ = x;
        InvalidateBand(x0_, x1_);
    }
    ShowTip(RangeTip(startTime_, t, 3));
    if (pane_->GetSafeHwnd()) pane_->GetDesktop().SetCursor(cursor::kZoomDrag);
    return 2;
}

void KZoomMode::OnDragLeave(Wnd*) {
    bandShown_ = false;
    InvalidateBand(x0_, x1_);
    HideTip();
}

bool KZoomMode::OnDrop(Wnd*, uint32_t, uint32_t, const KWVFPoint& point) {
    bandShown_ = false;
    InvalidateBand(x0_, x1_);
    HideTip();
    const int64_t t = pane_->SnapToGrid(point);
    // The ends are put in order, so dragging to the left zooms to the same range as dragging to
    // the right.
    pane_->Navigator().ZoomToRange(std::min(startTime_, t), std::max(startTime_, t));
    UpdateViewsAfterZoom();
    return true;
}

int KZoomMode::GetCursorID(Wnd*) {
    const INavigatorSV& nav = pane_->Navigator();
    const bool out = pane_->GetSafeHwnd() && (pane_->GetDesktop().GetKeyState(pw::VK_SHIFT) & 0x8000 ||
                                              pane_->GetDesktop().GetKeyState(pw::VK_CONTROL) & 0x8000);
    // When the navigator cannot go further in the chosen direction, the cursor says so before the
    // click.
    if (out) return nav.CanZoomOut() ? cursor::kZoomOut : cursor::kZoomNo;
    return nav.CanZoomIn() ? cursor::kZoomIn : cursor::kZoomNo;
}

void KZoomMode::OnContextMenu(Wnd*, int, const KWVFPoint& point) {
    // The zoom commands in OnCommand centre on this time, so it must be set before the menu opens.
    contextTime_ = point.time;
    TrackMenu({MenuItem("&Select Mode", cmd::kSelectMode),
               MenuItem("&Zoom Mode", cmd::kZoomMode),
               MenuItem("&Measurement Mode", cmd::kMeasurementMode),
               MenuItem("&Edit Mode", cmd::kEditMode),
               MenuItem(),
               MenuItem("Zoom &In", cmd::kZoomIn),
               MenuItem("Zoom &Out", cmd::kZoomOut),
               MenuItem(),
               MenuItem("Zoom to", 0,
                        {MenuItem("10 ns", cmd::kZoom10ns),
                 MenuItem("100 ns", cmd::kZoom10ns + 1),
                 MenuItem("1 us", cmd::kZoom10ns + 2),
                 MenuItem("10 us", cmd::kZoom10ns + 3),
                 MenuItem("100 us", cmd::kZoom100us)})});
}

void KZoomMode::OnDraw(Wnd*, pd::DC& dc) {
    if (bandShown_) DrawBand(dc, x0_, x1_);
}

bool KZoomMode::OnCommand(Wnd*, uint32_t command) {
    INavigatorSV& nav = pane_->Navigator();
    const int16_t id = int16_t(command & 0xFFFF);
    switch (uint16_t(id)) {
    case cmd::kZoomInLens: nav.ZoomIn(contextTime_); break;
    case cmd::kZoomOutLens: nav.ZoomOut(contextTime_); break;
    case cmd::kZoomIn: nav.ZoomIn(contextTime_); break;
    case cmd::kZoomOut: nav.ZoomOut(contextTime_); break;
    default: {
        const uint32_t c = uint16_t(id);
        if (c < cmd::kZoom10ns || c > cmd::kZoom100us) return false;
        // Half the width of the shortest range, in time units where 10 ns is 10000. Each id after
        // kZoom10ns makes it ten times wider: "1 us" is kZoom10ns + 2, so half becomes 500000 and
        // the range is 1000000 units around the context time.
        int64_t half = 5000;
        for (uint32_t i = cmd::kZoom10ns; i < c; ++i) half *= 10;
        nav.ZoomToRange(contextTime_ - half, contextTime_ + half);
        break;
    }
    }
    UpdateViewsAfterZoom();
    return true;
}

bool KZoomMode::OnUpdateCmdUI(Wnd*, uint32_t command, KCmdUI& ui) {
    if (command == cmd::kPaste) {
        ui.enabled = false;
        return true;
    }
    if (command == cmd::kEditMode) {
        ui.enabled = true;
        return true;
    }
    return false;
}

// ---- item drag ----

void KDragMode::Prepare(const KWVFPoint& press) {
    // Takes a snapshot of where each selected item stands. Later moves start from these positions,
    // not from the last one shown, so they do not add up and can be taken back.
    press_ = press;
    start_.clear();
    for (auto& [key, item] : pane_->Doc().Selection().Items()) start_[key] = item->GetPosition();
}

uint32_t KDragMode::OnDragEnter(Wnd*, uint32_t, const KWVFPoint&) { return 2; }

// Shows the items shifted by dt from their start positions without recording it. Each item stops
// at time 0 by itself: with dt = -500, items at 300 and 800 go to 0 and 300. A dt of 0 puts them
// back, as leaving the pane does. Items deleted meanwhile are skipped.
void KDragMode::MoveTo(int64_t dt) {
    KDoc& doc = pane_->Doc();
    for (auto& [key, pos] : start_)
        if (KItemUI* item = doc.FindItem(key)) {
            KWVFPoint p = pos;
            p.time = std::max<int64_t>(0, p.time + dt);
            item->SetPosition(p);
        }
    pane_->Invalidate(true);
}

uint32_t KDragMode::OnDragOver(Wnd*, uint32_t, const KWVFPoint& point) {
    MoveTo(point.time - press_.time);
    return 2;
}

void KDragMode::OnDragLeave(Wnd*) { MoveTo(0); }

bool KDragMode::OnDrop(Wnd*, uint32_t, uint32_t, const KWVFPoint& point) {
    const int64_t dt = point.time - press_.time;
    // The preview has to be undone first, so that the clones taken as the state before the change
    // hold the start positions. An item moved from 300 by 200 is then recorded as 300 before and
    // 500 after.
    MoveTo(0);
    // A drop at the time of the press changes nothing and leaves no empty undo step.
    if (dt == 0) return true;
    KDoc& doc = pane_->Doc();
    doc.BeginRecord();
    for (auto& [key, pos] : start_) {
        KItemUI* item = doc.FindItem(key);
        if (!item) continue;
        std::unique_ptr<KItemUI> before = item->Clone();
        std::unique_ptr<KItemUI> after = item->Clone();
        KWVFPoint p = pos;
        p.time = std::max<int64_t>(0, p.time + dt);
        after->SetPosition(p);
        doc.UpdateItem(item, *after);
        // The second clone is taken after UpdateItem, so it holds the item as the document now has
        // it.
        if (KWVUndoItem* u = doc.GetOpenRecord()) u->NoteChangedItem(std::move(before), item->Clone());
    }
    doc.CommitRecord();
    doc.SetModified(true);
    pane_->Invalidate(true);
    return true;
}

// ---- the standard set ----

void AddStandardModes(KSignalsView& pane) {
    // The mode manager finds modes by type, and code here depends on that: without KDragMode items
    // cannot be dragged, and without KEditCommentMode EditComment returns false.
    pane.AddMode(std::make_unique<KSelectMode>(&pane));
    pane.AddMode(std::make_unique<KZoomMode>(&pane));
    pane.AddMode(std::make_unique<KMeasurementMode>(&pane));
    pane.AddMode(std::make_unique<KEditMode>(&pane));
    pane.AddMode(std::make_unique<KDragMode>(&pane));
    pane.AddMode(std::make_unique<KEditValueMode>(&pane));
    pane.AddMode(std::make_unique<KEditCommentMode>(&pane));
    pane.AddMode(std::make_unique<KDragWaveMode>(&pane));
    pane.AddMode(std::make_unique<KDragSignalMode>(&pane));
}

// ---- data dragged from other windows ----

KDragWaveMode::KDragWaveMode(KSignalsView* pane)
    : KSignalsMode(pane), pane_(pane), format_(pw::Clipboard::Instance().RegisterFormat(kFormatWaveform)) {}

bool KDragWaveMode::CanAcceptData(Wnd*, const pw::DataObject& data) { return data.Has(format_); }

// Remembered so that the pane can return to this mode when the drag leaves or drops.
void KDragWaveMode::Activate(Wnd*, KSignalsMode* previous) { previous_ = previous; }

// A drag from another window has no mode of this pane to end it: the pane
// goes back to the mode it was in, so the mouse works as before the drag.
void KDragWaveMode::ReturnToPrevious(Wnd* pane) {
    KSignalsMode* back = nullptr;
    // The stored pointer is compared with the manager's current modes and not followed, because
    // that mode may have been removed during the drag. If it is not found, the finish callback
    // ends the drag.
    if (manager && previous_ && previous_ != this)
        for (auto& [key, mode] : manager->Modes())
            if (mode == previous_) back = mode;
    previous_ = nullptr;
    if (back)
        manager->SwitchTo(back);
    else if (finish)
        finish(manager, pane);
}

void KDragWaveMode::OnDragLeave(Wnd* pane) { ReturnToPrevious(pane); }

uint32_t KDragWaveMode::OnDataOver(Wnd*, const pw::DataObject& data, uint32_t keys, const KWVFPoint& point) {
    // Refuses the drop unless the pointer is over a signal of this pane that can take the
    // waveform. The keys choose the effect shown; OnDataDrop itself pastes in the same way for
    // both.
    if (!point.signal || !pane_->HasSignal(point.signal)) return pw::DROPEFFECT_NONE;
    KDataObjectClipboard service(data);
    if (!KDocClipboard(pane_->Doc(), service).CanPasteWaveform(point.signal)) return pw::DROPEFFECT_NONE;
    return (keys & pw::MK_CONTROL) ? pw::DROPEFFECT_COPY : pw::DROPEFFECT_MOVE;
}

bool KDragWaveMode::OnDataDrop(Wnd* pane, const pw::DataObject& data, uint32_t, uint32_t, const KWVFPoint& point) {
    KDoc& doc = pane_->Doc();
    KDataObjectClipboard service(data);
    KDocClipboard clipboard(doc, service);
    // Checked again at the drop, whose point need not be the last one seen by OnDataOver. The
    // refusal too must go back to the previous mode.
    if (!point.signal || !pane_->HasSignal(point.signal) || !clipboard.CanPasteWaveform(point.signal)) {
        ReturnToPrevious(pane);
        return false;
    }
    int64_t from = 0, to = 0;
    std::vector<int> changed;
    std::string error;
    doc.BeginRecord();
    const bool ok = clipboard.PasteWaveform(point.time, point.signal, from, to, changed, &error);
    // Committed whether or not the paste worked, so the record is never left open.
    doc.CommitRecord();
    if (!ok && !error.empty()) KSVBasicMode::feedback.tips.push_back(error);
    pane_->InvalidateSignalsInRange(changed, from, to);
    if (pane_->Host().updateAllViews) pane_->Host().updateAllViews(24);
    ReturnToPrevious(pane_);
    return true;
}

KDragSignalMode::KDragSignalMode(KSignalsView* pane) : KSignalsMode(pane), pane_(pane) {
    pw::Clipboard& c = pw::Clipboard::Instance();
    formats_ = {c.RegisterFormat(kFormatWaveformSignal), c.RegisterFormat(kFormatSignalsType)};
}

bool KDragSignalMode::CanAcceptData(Wnd*, const pw::DataObject& data) {
    for (uint32_t f : formats_)
        if (data.Has(f)) return true;
    return false;
}

void KDragSignalMode::OnDragLeave(Wnd* pane) {
    if (finish) finish(manager, pane);
}

bool KDragSignalMode::OnDataDrop(Wnd* pane, const pw::DataObject& data, uint32_t, uint32_t, const KWVFPoint&) {
    pw::Desktop& d = pane->GetDesktop();
    d.SetCursor(pw::IDC_WAIT);
    // A failed paste is reported through the shared tips, and the drop still counts as handled.
    // The steps below run in both cases, so the wait cursor is taken away again.
    if (!PasteDroppedSignals(pane_->Doc(), data, error_) && !error_.empty())
        KSVBasicMode::feedback.tips.push_back(error_);
    if (pane_->Host().updateAllViews) pane_->Host().updateAllViews(24);
    if (finish) finish(manager, pane);
    d.SetCursor(uint32_t(kArrowCursor));
    return true;
}

// ---- range cut and delete ----

namespace {
// Fills range and rows from the pane's selection. True guarantees that the range has a positive
// length and at least one row, and the cut and delete functions rely on it.
bool RangeRows(KSignalsView& pane, KWVFRect& range, std::vector<int>& rows) {
    pane.GetSelectionRange(range);
    if (range.IsEmpty() || range.bottomRight.time <= range.topLeft.time) return false;
    pane.Doc().GetRowsBetween(range, rows);
    return !rows.empty();
}
}  // namespace

bool CanDeleteRange(KSignalsView& pane) {
    KWVFRect range;
    std::vector<int> rows;
    return RangeRows(pane, range, rows) &&
           pane.Doc().CanEditSignals(range.topLeft.time, range.bottomRight.time, rows);
}

// Takes out the waveforms and the items in the range. The caller must have opened the undo record,
// so that both land in one step.
static bool RemoveRange(KSignalsView& pane, const KWVFRect& range, const std::vector<int>& rows) {
    KDoc& doc = pane.Doc();
    const int64_t from = range.topLeft.time, to = range.bottomRight.time;
    doc.RemoveInterval(from, to, std::set<int>(rows.begin(), rows.end()));
    for (int id : rows) doc.RemoveItemsInRange(id, from, to);
    return true;
}

bool DeleteRange(KSignalsView& pane) {
    KWVFRect range;
    std::vector<int> rows;
    // RangeRows runs a second time because CanDeleteRange keeps its range and rows to itself.
    if (!CanDeleteRange(pane) || !RangeRows(pane, range, rows)) return false;
    KDoc& doc = pane.Doc();
    doc.BeginRecord();
    RemoveRange(pane, range, rows);
    doc.CommitRecord();
    doc.RemoveMarkedItems();
    // Everything after the range moved back: repaint to the visible end.
    pane.InvalidateSignalsWithBuses(rows, range.topLeft.time, -1);
    if (pane.Host().updateAllViews) pane.Host().updateAllViews(24);
    return true;
}

bool CutRange(KSignalsView& pane, pw::Clipboard& clipboard) {
    KWVFRect range;
    std::vector<int> rows;
    if (!CanDeleteRange(pane) || !RangeRows(pane, range, rows)) return false;
    KDoc& doc = pane.Doc();
    doc.BeginRecord();
    // The copy must come before the removal, while the data is still in the document.
    CopyRange(pane, clipboard);
    RemoveRange(pane, range, rows);
    doc.CommitRecord();
    doc.RemoveMarkedItems();
    pane.InvalidateSignalsWithBuses(rows, range.topLeft.time, -1);
    if (pane.Host().updateAllViews) pane.Host().updateAllViews(24);
    return true;
}

bool EditComment(KSignalsView& pane, KItemUI* item, bool isNew) {
    // The cast gives null for a null item as well as for one that is not a comment, so callers can
    // pass the result of FindItem unchecked.
    auto* c = dynamic_cast<KWaveComment*>(item);
    KEditCommentMode* mode = pane.Modes().FindMode<KEditCommentMode>();
    if (!c || !mode) return false;
    // The mode is told which comment to edit before it becomes current, so it has its target when
    // it is activated.
    mode->BeginEdit(c->index, isNew);
    pane.Modes().SwitchTo(mode);
    return true;
}

}  // namespace tpad
