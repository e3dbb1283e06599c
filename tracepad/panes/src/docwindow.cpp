/*
 * Runs the waveform document window, which hosts a signals pane and a timers pane and paints the
 * ruler and the signal names itself. Attach builds the panes, which call back here for scrolling,
 * keys and refreshes; before that, most methods do nothing. The cursor list holds the master
 * times, and SyncTimers copies them into the timers pane through a cursor-to-timer map. Changes to
 * the view or the data generally end in Refresh, which reloads rows, syncs markers and repaints.
 * Dialogs report back through callbacks and are released later by a posted message.
 */
#include "tracepad/panes/docwindow.h"

#include <algorithm>
#include <cstdlib>

#include "platform_window/clipboard.h"
#include "platform_window/syscolors.h"
#include "platform_window/uiscript.h"
#include "tracepad/panes/clipformats.h"
#include "tracepad/panes/picture.h"

namespace tpad {

namespace pd = plat::draw;
namespace pw = plat::win;

namespace {
constexpr int kTimersHeight = KTimersView::kRowHeight;
constexpr int kRulerHeight = 24;
constexpr int kLinePixels = 20;
constexpr uint32_t kRefreshTimer = 7;
// Posted rather than sent, so the dialog is reaped from the message loop after its own end
// callback has returned.
constexpr uint32_t kDialogEnded = pw::WM_USER + 0x71;

}  // namespace

void KWaveDocWindow::RegisterClass() {
    pw::Desktop& d = pw::TheDesktop();
    // Registering again is a no-op, so callers need not track whether it has happened.
    if (d.FindClass(kClassName)) return;
    pw::WndClass c;
    c.name = kClassName;
    c.style = pw::CS_VREDRAW | pw::CS_HREDRAW;
    c.factory = [] { return std::make_unique<KWaveDocWindow>(); };
    d.RegisterClass(c);
}

// The navigator asks for the end time through this callback whenever it needs it, so it follows
// the attached document and sees 0 while there is none.
KWaveDocWindow::KWaveDocWindow() : nav_([this] { return doc_ ? doc_->GetEndTime() : 0; }) {}

KWaveDocWindow::~KWaveDocWindow() {
    // Dialogs go first because their callbacks use the panes. The drop target goes before the mode
    // list it was built on, and that list is emptied while gridOwned_ still owns the modes.
    dialog_.Clear();
    gridDrop_.reset();
    gridModes_.Clear();
    signals_.reset();
    timers_.reset();
}

// The ruler sits below the timers pane, which takes at least one row and pushes the ruler down as
// it grows.
int KWaveDocWindow::RulerTop() const { return std::max(kTimersHeight, timers_ ? timers_->GetPaneHeight() : 0); }

// Sums the full height of the listed rows; ids without a record count as nothing. Needs an
// attached document.
int KWaveDocWindow::RowsHeight() const {
    int h = 0;
    for (int id : doc_->Rows())
        if (const KSignalRecord* r = doc_->GetSignal(id)) h += r->itemRowsHeight + r->height;
    return h;
}

// Without a window handle only the pointer is stored, so the panes appear only if this is called
// again once the window exists. The document must not be null by then, since the setup
// dereferences it.
void KWaveDocWindow::Attach(KDoc* doc) {
    doc_ = doc;
    if (!GetSafeHwnd() || signals_) return;
    // The host's callbacks capture this window, and its pointers refer to members here, so the
    // panes must not outlive it.
    KPaneHost host;
    host.doc = doc_;
    host.config = &config_;
    host.navigator = &nav_;
    host.cursors = &cursors_;
    host.getSignalRect = [this](int id, Rect& out) {
        // Rows stack downwards from one pixel below the top, shifted up by the scroll offset. With
        // top_ at 22, a first row 40 pixels high spans -21 to 19. Scroll counts the same extra
        // pixel in its limit.
        int top = 1 - top_;
        const int width = signals_ && signals_->GetSafeHwnd() ? signals_->GetClientRect().right : 4000;
        for (int row : doc_->Rows()) {
            const KSignalRecord* r = doc_->GetSignal(row);
            if (!r) continue;
            const int bottom = top + r->itemRowsHeight + r->height;
            if (row == id) {
                out = Rect(0, top, width, bottom);
                return true;
            }
            top = bottom;
        }
        return false;
    };
    host.onScroll = [this](int code, int, bool doScroll) { return Scroll(code, doScroll); };
    host.updateAllViews = [this](int) { Refresh(); };
    host.onKey = [this](uint32_t key) { return OnKey(key); };
    signals_ = std::make_unique<KSignalsView>(host);
    timers_ = std::make_unique<KTimersView>(host);
    const Rect c = GetClientRect();
    signals_->CreatePane(GetSafeHwnd(), Rect(kNamesWidth, RulerTop() + kRulerHeight, c.right, c.bottom), 1);
    timers_->CreatePane(GetSafeHwnd(), Rect(kNamesWidth, 0, c.right, kTimersHeight), 2);
    AddStandardModes(*signals_);
    // The edit mode's Fill and Stretch open their dialogs beside the window.
    if (auto* edit = signals_->Modes().FindMode<KEditMode>()) {
        // The dialog is only opened here; the refresh waits for its end callback.
        edit->dialogs.fill = [this](KSignalsView& pane) {
            KWVFRect range;
            pane.GetSelectionRange(range);
            ShowDialog(std::make_unique<KHostedDialog<KFillDialog>>(
                           [this](int) {
                               PostMessage(kDialogEnded, 0, 0);
                               Refresh();
                           },
                           *doc_, config_, range),
                       KFillDialog::Template());
            return false;
        };
        edit->dialogs.stretch = [this](KSignalsView& pane) {
            // Kept in a member because it is read again when the dialog ends, long after this
            // lambda has returned. Only an OK result puts it back as the selection.
            pane.GetSelectionRange(stretchRange_);
            ShowDialog(std::make_unique<KHostedDialog<KStretchDlg>>(
                           [this](int result) {
                               PostMessage(kDialogEnded, 0, 0);
                               if (result == pw::IDOK) signals_->SetSelectionRange(stretchRange_);
                               Refresh();
                           },
                           *doc_, config_, stretchRange_),
                       KStretchDlg::Template());
            return false;
        };
    }
    timers_->AddMode(std::make_unique<KTimersModeTV>(timers_.get(), this));
    // The grid's modes: each made current and default in turn, so the null
    // mode ends current.
    gridOwned_.push_back(std::make_unique<KDragSignalToKViewMode>(this, *doc_, [this](int) { Refresh(); }));
    gridOwned_.push_back(std::make_unique<KNullMode>(this));
    for (auto& mode : gridOwned_) {
        // The mode list gets raw pointers; gridOwned_ keeps the modes alive.
        gridModes_.Register(mode.get());
        gridModes_.SetDefault(mode.get());
        gridModes_.SwitchTo(mode.get());
    }
    gridDrop_ = std::make_unique<KModeDropTarget<Point>>(this, gridModes_, [](Point p) { return p; });
    gridDrop_->Register();
    // The whole run in view, the cursor at its start.
    int64_t start = 0, length = 0;
    // A non-empty initial range from the document wins, then the span from 0 to the end time. With
    // neither, the navigator keeps its own range.
    if (doc_->GetInitialRange(start, length) && length > 0)
        nav_.ZoomToRange(start, start + length);
    else if (doc_->GetEndTime() > 0)
        nav_.ZoomToRange(0, doc_->GetEndTime());
    // AddCursor refreshes the window, so this must come after both panes exist. It does not select
    // the new cursor, hence the outer call.
    SetCurrentCursor(AddCursor(0));
    Layout();
    Refresh();
}

// ---- time cursors ----

void KWaveDocWindow::SyncTimers() {
    if (!timers_) return;
    // A negative time means the cursor no longer exists. Its marker is removed before any are
    // added or moved, and erase supplies the next valid iterator.
    for (auto it = timerOfCursor_.begin(); it != timerOfCursor_.end();)
        if (cursors_.GetCursorTime(it->first) < 0) {
            timers_->RemoveTimer(it->second);
            it = timerOfCursor_.erase(it);
        } else {
            ++it;
        }
    for (int id : cursors_.GetCursorIds()) {
        const int64_t t = cursors_.GetCursorTime(id);
        auto it = timerOfCursor_.find(id);
        if (it == timerOfCursor_.end()) {
            timerOfCursor_[id] = timers_->AddTimer(&t);
        } else if (timers_->GetTimerTime(it->second) != t) {
            // The timers pane moves only its selected timer, so the selection is borrowed for the
            // move and then restored.
            const int selected = timers_->GetSelectedTimer();
            timers_->SelectTimer(it->second);
            timers_->MoveSelectedTimer(&t);
            timers_->SelectTimer(selected);
        }
    }
    // The selection is copied last, when every cursor has its marker, and only if it differs.
    auto current = timerOfCursor_.find(cursors_.GetSelectedCursor());
    if (current != timerOfCursor_.end() && timers_->GetSelectedTimer() != current->second)
        timers_->SelectTimer(current->second);
}

bool KWaveDocWindow::CanAddCursor() { return timers_ && timers_->CanAddTimer(); }

int KWaveDocWindow::AddCursor(int64_t time) {
    // Negative times are raised to 0, because a negative time stands for a missing cursor
    // elsewhere in this class.
    const int id = cursors_.AddCursor(std::max<int64_t>(time, 0));
    Refresh();
    return id;
}

void KWaveDocWindow::SetCurrentCursor(int key) {
    if (cursors_.GetCursorTime(key) < 0) return;
    cursors_.SelectCursor(key);
    SyncTimers();
    if (signals_) signals_->Invalidate(true);
}

void KWaveDocWindow::MoveCursor(int key, int64_t time) {
    if (cursors_.GetCursorTime(key) < 0) return;
    cursors_.SetCursorTime(key, std::max<int64_t>(time, 0));
    SyncTimers();
    if (signals_) signals_->Invalidate(true);
}

bool KWaveDocWindow::CanDeleteCursor() { return timers_ && timers_->CanRemoveSelectedTimer(); }

void KWaveDocWindow::DeleteCursor(int key) {
    // Read before the removal, since the time is needed afterwards to find the nearest neighbour.
    const int64_t t = cursors_.GetCursorTime(key);
    // The last cursor stays: the timers pane always shows one marker.
    if (t < 0 || cursors_.GetCursorIds().size() < 2) return;
    cursors_.RemoveCursor(key);
    SyncTimers();
    // The nearest remaining cursor in time becomes current (the first on a tie).
    int best = 0;
    int64_t bestD = 0;
    // Id 0 means none chosen yet. After deleting a cursor at 100 with others at 80 and 130, the
    // distances are 20 and 30, so the one at 80 becomes current.
    for (int id : cursors_.GetCursorIds()) {
        const int64_t d = std::abs(cursors_.GetCursorTime(id) - t);
        if (!best || d < bestD) best = id, bestD = d;
    }
    if (best) SetCurrentCursor(best);
    Refresh();
}

// Reverse lookup in the map SyncTimers maintains; 0 means no cursor owns that timer.
int KWaveDocWindow::CursorFromTimer(int timerKey) {
    for (const auto& [cursor, timer] : timerOfCursor_)
        if (timer == timerKey) return cursor;
    return 0;
}

// ---- commands and their dialogs ----

std::vector<int> KWaveDocWindow::CommandSignals() {
    // Picks the signals a command works on: the rows in the selection, failing that the signal
    // under the edit caret, and failing that every row.
    std::vector<int> ids;
    if (!signals_) return ids;
    KWVFRect range;
    signals_->GetSelectionRange(range);
    if (!range.IsEmpty()) doc_->GetRowsBetween(range, ids);
    if (ids.empty())
        if (auto* edit = dynamic_cast<KEditMode*>(signals_->Modes().Current()); edit && edit->Caret().signal)
            ids.push_back(edit->Caret().signal);
    if (ids.empty()) ids = doc_->Rows();
    return ids;
}

void KWaveDocWindow::ShowDialog(std::unique_ptr<pw::Dialog> dialog, const pw::DialogTemplate& tmpl) {
    dialog_.Show(std::move(dialog), tmpl, GetSafeHwnd());
}

void KWaveDocWindow::Find(const KFindState& state) {
    // The search starts at the selected cursor, or at 0 without one. As a hit moves that cursor,
    // repeating the search carries on from the last hit.
    const int64_t from = cursors_.GetSelectedCursor() ? cursors_.GetSelectedCursorTime() : 0;
    int64_t found = 0;
    int signal = 0;
    bool ok = false;
    if (state.findValue) {
        // Each signal offers its own hit, and the one nearest in the search direction wins.
        // Searching forward from 100 with hits at 140 and 120 gives 120; backward with hits at 60
        // and 80 gives 80.
        for (int id : CommandSignals()) {
            int64_t t = 0;
            if (FindSignalValue(*doc_, id, from, state.text, state.forward, t) &&
                (!ok || (state.forward ? t < found : t > found)))
                found = t, signal = id, ok = true;
        }
    } else {
        ok = FindCommentText(*doc_, from, state.text, state.forward, found, signal);
    }
    if (!ok) {
        // Owned by the open dialog if there is one, otherwise by this window.
        pw::MessageBox(dialog_.Get() ? dialog_.Get()->GetSafeHwnd() : GetSafeHwnd(),
                       state.findValue ? "Value not found." : "String not found.", "Waveform editor", 0x40);
        return;
    }
    if (int c = cursors_.GetSelectedCursor()) MoveCursor(c, found);
    // The found time in view.
    if (found < nav_.GetOrigin() || found >= nav_.GetOrigin() + nav_.GetWidth())
        nav_.SetOrigin(std::max<int64_t>(found - nav_.GetWidth() / 2, 0));
    (void)signal;
    Refresh();
}

// False means the command was not handled here, and WindowProc then hands it to the signals pane.
bool KWaveDocWindow::OnCommand(uint32_t command) {
    if (!doc_ || !signals_) return false;
    // Wraps a dialog's end callback so that the release message is always queued. Being posted, it
    // waits for the message loop, so the follow-up still runs first.
    const auto ended = [this](std::function<void(int)> then) {
        return [this, then = std::move(then)](int result) {
            PostMessage(kDialogEnded, 0, 0);
            if (then) then(result);
        };
    };
    switch (command) {
    case cmd::kFind: {
        findClosed_ = false;
        auto dlg = std::make_unique<KHostedDialog<KFindSigValDlg>>(ended(nullptr), findState_, findClosed_,
                                                                    [this](const KFindState& s) { Find(s); });
        ShowDialog(std::move(dlg), KFindSigValDlg::Template());
        return true;
    }
    case cmd::kGoTo: {
        // A member, because the end callback reads the time again after this method has returned.
        goToTime_ = cursors_.GetSelectedCursor() ? cursors_.GetSelectedCursorTime() : 0;
        auto dlg = std::make_unique<KHostedDialog<KGoToTime>>(ended([this](int result) {
            if (result != pw::IDOK) return;
            if (int c = cursors_.GetSelectedCursor()) MoveCursor(c, goToTime_);
            // The view moves only if the time lies outside it, the right edge counting as outside.
            // With 1000 to 1400 in view, going to 2000 sets the origin to 1800, which centres the
            // time.
            if (goToTime_ < nav_.GetOrigin() || goToTime_ >= nav_.GetOrigin() + nav_.GetWidth())
                nav_.SetOrigin(std::max<int64_t>(goToTime_ - nav_.GetWidth() / 2, 0));
            Refresh();
        }), goToTime_);
        ShowDialog(std::move(dlg), KGoToTime::Template());
        return true;
    }
    case cmd::kProperties: {
        std::vector<int> ids = CommandSignals();
        // Nothing to show, but the command still counts as handled.
        if (ids.empty()) return true;
        auto dlg = std::make_unique<KHostedDialog<KSignalProperties>>(ended([this](int) { Refresh(); }), *doc_, ids);
        ShowDialog(std::move(dlg), KSignalProperties::Template());
        return true;
    }
    case cmd::kCut: CutRange(*signals_, pw::Clipboard::Instance()); Refresh(); return true;
    case cmd::kDelete: DeleteRange(*signals_); Refresh(); return true;
    case cmd::kCopy: CopyRange(*signals_, pw::Clipboard::Instance()); return true;
    default: return false;
    }
}

void KWaveDocWindow::Layout() {
    if (!signals_) return;
    const Rect c = GetClientRect();
    const int top = RulerTop() + kRulerHeight;
    // The maximums keep each pane at least one pixel wide and high when the window is smaller than
    // the names column or the ruler area.
    signals_->MoveWindow(Rect(kNamesWidth, top, std::max(c.right, kNamesWidth + 1), std::max(c.bottom, top + 1)));
    timers_->MoveWindow(Rect(kNamesWidth, 0, std::max(c.right, kNamesWidth + 1), RulerTop()));
}

void KWaveDocWindow::Refresh() {
    if (!signals_) return;
    signals_->SetSignals(doc_->Rows());
    // Syncing can add or remove markers and so change the timers pane's height, which is why the
    // height check follows it.
    SyncTimers();
    if (timers_->GetClientRect().Height() != RulerTop()) Layout();
    Invalidate(true);
    signals_->Invalidate(true);
    timers_->Invalidate(true);
}

bool KWaveDocWindow::Scroll(int code, bool doScroll) {
    // The low byte steers horizontal movement and the next byte vertical, with 0xFF for none. Even
    // values go back and odd ones forward; 2 and up move by a page. So 0xFF03 is a page right and
    // 0x00FF a line up. Without doScroll the method only reports whether movement is possible.
    const int h = code & 0xFF, v = (code >> 8) & 0xFF;
    const int width = signals_ ? signals_->GetClientRect().Width() : 0;
    const int height = signals_ ? signals_->GetClientRect().Height() : 0;
    bool can = false;
    int64_t origin = nav_.GetOrigin();
    if (h != 0xFF) {
        const int64_t step = h >= 2 ? nav_.GetWidth() * 9 / 10 : nav_.PixelsToTime(kLinePixels);
        // Scrolling right stops with the end time in mid-view: for an end of 1000 and a width of
        // 400, the last origin is 800.
        const int64_t end = std::max<int64_t>(doc_->GetEndTime() - nav_.GetWidth() / 2, 0);
        const int64_t next = (h % 2 == 0) ? std::max<int64_t>(origin - step, 0) : std::min(origin + step, end);
        can = can || next != origin;
        origin = next;
    }
    int top = top_;
    if (v != 0xFF) {
        // A page keeps 22 pixels of overlap, so a pane 300 high moves by 278, and never by less
        // than one line.
        const int step = v >= 2 ? std::max(height - 22, 22) : 22;
        // The furthest offset brings the last row to the pane's bottom: rows totalling 500 in a
        // pane of 300 allow 201. Rows that fit allow none.
        const int most = std::max(RowsHeight() + 1 - height, 0);
        const int next = (v % 2 == 0) ? std::max(top_ - step, 0) : std::min(top_ + step, most);
        can = can || next != top_;
        top = next;
    }
    if (!doScroll || !can) return can;
    nav_.SetOrigin(origin);
    top_ = top;
    (void)width;
    Refresh();
    return true;
}

// Returns true when the key is used up, even if the view was already at its limit.
bool KWaveDocWindow::OnKey(uint32_t key) {
    const bool editing = signals_ && dynamic_cast<KEditMode*>(signals_->Modes().Current());
    const int64_t centre = nav_.GetOrigin() + nav_.GetWidth() / 2;
    switch (key) {
    case 0x6B:   // numeric-pad plus
    case 0x10000 | '+':  // typed
        nav_.ZoomIn(centre);
        Refresh();
        return true;
    case 0x6D:  // numeric-pad minus
    case 0x10000 | '-':
        nav_.ZoomOut(centre);
        Refresh();
        return true;
    // Both page keys move through time, not through the rows: the high byte 0xFF leaves the
    // vertical position alone.
    case 0x21: Scroll(0xFF02, true); return true;  // Page Up
    case 0x22: Scroll(0xFF03, true); return true;  // Page Down
    case 0x25:
    case 0x27:
    case 0x26:
    case 0x28:
        if (editing) return false;  // the edit mode moves its caret
        Scroll(key == 0x25 ? 0xFF00 : key == 0x27 ? 0xFF01 : key == 0x26 ? 0x00FF : 0x01FF, true);
        return true;
    case 0x24:  // Home
        if (editing) return false;
        nav_.SetOrigin(0);
        Refresh();
        return true;
    default: return false;
    }
}

void KWaveDocWindow::Paint(pd::DC& dc) {
    const Rect c = GetClientRect();
    dc.FillSolidRect(Rect(0, 0, c.right, c.bottom), pw::GetSysColor(pw::COLOR_BTNFACE));
    // Until Attach has built the panes, only the plain background is drawn.
    if (!doc_ || !signals_) return;
    const Font font = PaneFont(GetDesktop().Dpi());
    // The ruler over the signals pane.
    dc.SaveDC();
    // Offsets: the paint context's origin is the window's place on the screen.
    dc.OffsetViewportOrg(kNamesWidth, RulerTop());
    const Rect ruler(-5, 0, c.right - kNamesWidth, kRulerHeight);
    // The origin now matches the signals pane's left edge, so the scale's times line up with the
    // waveforms below.
    DrawTimeScale(dc, ruler, pw::GetSysColor(pw::COLOR_WINDOWTEXT), font, GetTimeScaleStep(dc, font, nav_), nav_);
    dc.RestoreDC(-1);
    // The names column beside the pane's bands.
    const int top = RulerTop() + kRulerHeight;
    dc.SaveDC();
    // The clip stops names of partly scrolled rows from spilling over the ruler area or into the
    // pane.
    dc.IntersectClipRect(Rect(0, top, kNamesWidth, c.bottom));
    dc.FillSolidRect(Rect(0, top, kNamesWidth, c.bottom), config_.GetColor(KWVConfig::kBackground));
    dc.OffsetViewportOrg(0, top);
    // The bands come from the signals pane and are measured from its top, hence the offset, and
    // each name sits beside its row.
    DrawSignalNames(dc, *doc_, config_, doc_->Rows(), signals_->Bands(), font, kNamesWidth - 1);
    dc.RestoreDC(-1);
}

pw::LRESULT KWaveDocWindow::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC dc(this);
        Paint(dc.dc());
        return 0;
    }
    // Claims the background as erased, since Paint fills the whole client area; this avoids
    // flicker.
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_SIZE: {
        const pw::LRESULT r = DefWindowProc(msg, wp, lp);
        Layout();
        Invalidate(true);
        return r;
    }
    case pw::WM_MOUSEWHEEL:
        if (signals_) return signals_->SendMessage(msg, wp, lp);
        return 0;
    case pw::WM_SETFOCUS:
        // Focus is passed on so that keys reach the signals pane, which returns them through the
        // onKey callback.
        if (signals_) signals_->SetFocus();
        return 0;
    case pw::WM_COMMAND:
        if (OnCommand(pw::LOWORD(wp))) return 0;
        if (signals_) return signals_->SendMessage(msg, wp, lp);
        return 0;
    case kDialogEnded:
        dialog_.Reap();
        return 0;
    default: return DefWindowProc(msg, wp, lp);
    }
}

}  // namespace tpad
