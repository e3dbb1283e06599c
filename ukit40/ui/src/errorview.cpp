/*
 * Shows a list of messages as lines of a text view and lets the user step through those that name
 * a file, inside a splitter that stacks two panes with a draggable bar between them. Messages are
 * collected first and reach the screen only on Refresh, which also opens the list if needed and
 * selects the first message with a file. Entry index and text row are the same number, so
 * selection, stepping and double clicks all index the entries directly. Row heights are requested
 * first and take effect at the next recalculation. One frame rectangle and one bar height are
 * shared by all splitters.
 */
#include "ukit40_ui/errorview.h"

#include "platform_window/syscolors.h"

#include <algorithm>
#include <cstdlib>

namespace ukit {

KErrorView::KErrorView() {
    SetFont(plat::draw::StockFont(plat::draw::SYSTEM_FONT), 0);
    SetReadOnly(1);
}

// Null means the view is not a pane of an error splitter, and callers then skip all row handling.
// In that case *row may be untouched or -1, so test the pointer before using it.
KErrorSplitter* KErrorView::splitter_row(int* row) const {
    auto& d = GetDesktop();
    auto* splitter = dynamic_cast<KErrorSplitter*>(d.FromHandle(GetParent()));
    if (!splitter) return nullptr;
    *row = splitter->RowOf(hwnd_);
    return *row >= 0 ? splitter : nullptr;
}

// Only the stored entries go; the text on screen stays until the next Refresh.
void KErrorView::Reset() {
    entries_.clear();
    atStart_ = true;
}

// An entry counts as a duplicate when message, line and column agree. File and code are not
// compared, so the same message at 10:5 in two files is kept once, with the first file.
void KErrorView::AddError(const char* message, const char* file, int code, int line, int column) {
    const std::string m = message ? message : "";
    for (const KErrorInfo& e : entries_)
        if (e.message == m && e.line == line && e.column == column) return;
    entries_.push_back({m, file ? file : "", line, column, code});
}

void KErrorView::AddString(const char* text) { entries_.push_back({text ? text : "", "", 0, 0, 0}); }

// Rows without a file yield one shared empty record, so the caller always gets a valid reference.
// A reference to a real entry does not survive Reset.
const KErrorInfo& KErrorView::GetInfo(int i) const {
    static const KErrorInfo empty;
    return HasFile(i) ? entries_[size_t(i)] : empty;
}

// A negative index means no error is current: the caret returns to the top and no row is selected.
void KErrorView::select_line(int i) {
    if (i >= 0) {
        GotoLine(i, 0);
        caretCol_ = line_length(i);
        extendForward_ = 1;
        SetSel(i, 0, i, line_length(i));
    } else {
        GotoLine(0, 0);
    }
}

void KErrorView::Refresh() {
    if (!GetSafeHwnd()) return;
    if (entries_.empty()) {
        RemoveText();
    } else {
        AddLine(entries_[0].message.c_str(), 1);
        for (size_t i = 1; i < entries_.size(); ++i) AddLine(entries_[i].message.c_str(), 0);
    }
    Invalidate(false);
    int r = -1;
    if (KErrorSplitter* splitter = splitter_row(&r); splitter && r >= 1) {
        // A closed or squeezed list opens to its minimum, taking the room
        // from the pane above.
        int curAbove = 0, minAbove = 0, cur = 0, min = 0;
        splitter->GetRowInfo(r - 1, curAbove, minAbove);
        splitter->GetRowInfo(r, cur, min);
        if (!entries_.empty() && cur < min) {
            // Only the upper row's ideal decides the split, so the list grows by shrinking that
            // row. With 200 above, a closed list and a minimum of 60, the upper row gets 137 and
            // the list the remaining 63, which clears its minimum. With only 50 above, the rest
            // stays under 60 and the list remains closed.
            splitter->SetRowInfo(r - 1, std::max(cur + curAbove - min - 3, 0), 0);
            splitter->SetRowInfo(r, min, min);
            splitter->RecalcWithoutAdjust();
        }
        Invalidate(false);
    }
    for (size_t i = 0; i < entries_.size(); ++i)
        if (HasFile(int(i))) {
            // Restarting makes NextError pick the first entry with a file, wherever the user had
            // stepped before.
            atStart_ = true;
            NextError();
            break;
        }
    UpdateWindow();
}

// Steps from the selected row, or the caret row if nothing is selected, so a click in the list
// changes where stepping resumes. Running off the end returns 0 and rearms atStart_, so the
// following call begins again at the top.
int KErrorView::NextError() {
    int i = -1;
    bool prescroll = false;
    if (atStart_) {
        for (size_t k = 0; k < entries_.size(); ++k)
            if (HasFile(int(k))) {
                i = int(k);
                break;
            }
        if (!entries_.empty()) {
            atStart_ = false;
            prescroll = true;
        }
    } else {
        const int base = IsSelected() ? GetSelStartLine() : GetCurLine();
        i = base + 1;
        for (int k = base + 1; k < int(entries_.size()); ++k)
            if (HasFile(k)) {
                i = k;
                break;
            }
    }
    if (!HasFile(i)) {
        select_line(-1);
        cancel_error();
        atStart_ = true;
        return 0;
    }
    if (prescroll) {
        const int v = VisibleCount();
        // Visiting the last row of the wanted page first brings the following messages into view
        // too. For entry 4 of 20 with 5 visible rows, the caret goes to row 8 before row 4 is
        // selected.
        if (int(entries_.size()) - i >= v) GotoLine(i + v - 1, 0);
    }
    select_line(i);
    show_error(entries_[size_t(i)]);
    return 1;
}

// Mirror of NextError: from the start state it begins at the last entry with a file, and running
// off the top rearms that state.
int KErrorView::PreviousError() {
    int i = -1;
    if (atStart_) {
        for (int k = int(entries_.size()) - 1; k >= 0; --k)
            if (HasFile(k)) {
                i = k;
                break;
            }
        if (!entries_.empty()) atStart_ = false;
    } else {
        const int base = IsSelected() ? GetSelStartLine() : GetCurLine();
        for (int k = base - 1; k >= 0; --k)
            if (HasFile(k)) {
                i = k;
                break;
            }
    }
    if (HasFile(i)) {
        select_line(i);
        show_error(entries_[size_t(i)]);
        return 1;
    }
    select_line(-1);
    cancel_error();
    atStart_ = true;
    return 0;
}

pw::LRESULT KErrorView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_CREATE) {
        // The base class must create the view first; its -1 is passed on so that window creation
        // fails.
        if (KEditView::WindowProc(msg, wp, lp) == -1) return -1;
        // In a splitter the list starts closed, with room for three lines
        // and a scroll bar when it opens.
        int r = -1;
        if (KErrorSplitter* splitter = splitter_row(&r); splitter && r >= 1) {
            const int h = 3 * GetLineHeight() + pw::GetSystemMetrics(pw::SM_CYHSCROLL);
            splitter->SetRowInfo(r - 1, 0, 0);
            splitter->SetRowInfo(r, h, h);
        }
        return 0;
    }
    if (msg == pw::WM_LBUTTONDBLCLK) {
        const int i = GetFirstVisibleLine() + int(pw::GET_Y_LPARAM(lp)) / GetLineHeight();
        if (HasFile(i)) {
            select_line(i);
            show_error(entries_[size_t(i)]);
        }
        return 0;
    }
    if (msg == pw::WM_COMMAND && pw::LOWORD(wp) == 57634) {
        Copy();
        return 0;
    }
    return KEditView::WindowProc(msg, wp, lp);
}

// ---- The error splitter ----

namespace {
// Shared by every error splitter: the frame's rectangle at the last layout
// and the height the bar takes.
struct SplitterShared {
    bool parentSet = false;
    pw::Rect parent;
    // -1 means not measured yet; the first layout fills it in.
    int gap = -1;
};
SplitterShared& ErrorSplitterShared() {
    static SplitterShared shared;
    return shared;
}
}  // namespace

KErrorSplitter::KErrorSplitter() = default;
KErrorSplitter::~KErrorSplitter() = default;

void KErrorSplitter::ForgetSharedLayout() { ErrorSplitterShared() = SplitterShared{}; }

int KErrorSplitter::SharedGap() { return ErrorSplitterShared().gap; }

bool KErrorSplitter::CreateSplitter(pw::HWND parent, const pw::Rect& rect, uint32_t id) {
    return Create("Window", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_CLIPCHILDREN, rect, parent, id);
}

// A pane is recognised by its child id and must be a direct child of this splitter.
int KErrorSplitter::RowOf(pw::HWND pane) const {
    auto& d = GetDesktop();
    if (!pane || d.GetParent(pane) != hwnd_) return -1;
    for (int r = 0; r < kRows; ++r)
        if (d.GetId(pane) == PaneId(r)) return r;
    return -1;
}

pw::HWND KErrorSplitter::GetPane(int row) const {
    return row >= 0 && row < kRows && hwnd_ ? GetDesktop().GetDlgItem(hwnd_, PaneId(row)) : pw::HWND(0);
}

// An invalid row leaves both outputs untouched, so callers should initialise them.
void KErrorSplitter::GetRowInfo(int row, int& current, int& minimum) const {
    if (row < 0 || row >= kRows) return;
    current = rows_[row].current;
    minimum = rows_[row].minimum;
}

// Stores the request only; current heights change in RecalcWithoutAdjust.
void KErrorSplitter::SetRowInfo(int row, int ideal, int minimum) {
    if (row < 0 || row >= kRows) return;
    rows_[row].ideal = std::max(ideal, 0);
    rows_[row].minimum = std::max(minimum, 0);
}

pw::Rect KErrorSplitter::BarRect() const {
    const pw::Rect c = GetClientRect();
    return {c.left, rows_[0].current, c.right, rows_[0].current + kBar};
}

void KErrorSplitter::RecalcWithoutAdjust() {
    if (!hwnd_) return;
    const pw::Rect c = GetClientRect();
    const int H = int(c.Height()), W = int(c.Width());
    // The upper row takes its ideal (none below its minimum), the lower row
    // the rest; a rest below the lower row's minimum closes it.  The bar
    // stays, so that a closed row can be dragged open.
    int h0 = rows_[0].ideal < rows_[0].minimum ? 0 : rows_[0].ideal;
    h0 = std::clamp(h0, 0, std::max(H - kBar, 0));
    int h1 = H - h0 - kBar;
    // With a height of 300, an upper ideal of 250 and a lower minimum of 60, less than 50 remains,
    // so the lower row closes and the upper takes all but the bar. The floor of 1 also closes a
    // row with no minimum when nothing is left.
    if (h1 < std::max(rows_[1].minimum, 1)) {
        h1 = 0;
        h0 = std::max(H - kBar, 0);
    }
    rows_[0].current = h0;
    rows_[1].current = h1;
    auto& d = GetDesktop();
    const int tops[kRows] = {0, h0 + kBar};
    for (int r = 0; r < kRows; ++r) {
        const pw::HWND pane = GetPane(r);
        if (!pane) continue;
        const int h = rows_[r].current;
        d.SetWindowPos(pane, 0, 0, tops[r], W, h, pw::SWP_NOZORDER);
        d.ShowWindow(pane, h > 0 ? pw::SW_SHOW : pw::SW_HIDE);
    }
    Invalidate(true);
}

// Revises the requested heights after a resize, then applies them. Dragging and Refresh bypass
// this step, since it could override the heights they just set.
void KErrorSplitter::RecalcLayout() {
    if (!hwnd_) return;
    SplitterShared& shared = ErrorSplitterShared();
    auto& d = GetDesktop();
    const pw::HWND parent = GetParent();
    if (!shared.parentSet && parent) {
        shared.parent = d.GetWindowRect(parent);
        shared.parentSet = true;
    }
    const pw::Rect R = parent ? d.GetWindowRect(parent) : pw::Rect();
    const int H = int(GetClientRect().Height());
    const int cur0 = rows_[0].current, cur1 = std::max(rows_[1].current, 0);
    const int min0 = rows_[0].minimum, min1 = rows_[1].minimum;
    if (shared.gap > 0) {
        // The whole rectangle is compared, so moving the frame counts as a change as well as
        // resizing it.
        const bool sameFrame = R == shared.parent;
        if (cur1 == 0) {
            if (sameFrame) {
                // A closed list reopens when the splitter is laid out within an unchanged frame;
                // otherwise it stays closed and the upper row is offered the full height.
                SetRowInfo(0, std::max(H - min1 - shared.gap - 3, 0), min0);
                SetRowInfo(1, min1, min1);
            } else {
                SetRowInfo(0, H, min0);
                SetRowInfo(1, 0, min1);
            }
        } else if (!sameFrame || std::abs(cur0 + cur1 + shared.gap - H) > 4) {
            // The upper row takes the rest and the lower row keeps exactly
            // its height (rows here fill their space without borders, so an
            // allowance for them would grow the list at every resize).
            SetRowInfo(0, std::max(H - cur1 - shared.gap, 0), min0);
            SetRowInfo(1, cur1, min1);
        }
    }
    RecalcWithoutAdjust();
    if (shared.gap == -1) shared.gap = H - rows_[0].current - rows_[1].current;
    shared.parent = R;
    shared.parentSet = parent != 0;
}

pw::LRESULT KErrorSplitter::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    auto& d = GetDesktop();
    switch (msg) {
    case pw::WM_SIZE:
        Wnd::WindowProc(msg, wp, lp);
        RecalcLayout();
        return 0;
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        const pw::Rect bar = BarRect();
        pdc.dc().FillSolidRect(bar, pw::GetSysColor(pw::COLOR_BTNFACE));
        pdc.dc().Draw3dRect(bar, pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT), pw::GetSysColor(pw::COLOR_BTNSHADOW));
        return 0;
    }
    case pw::WM_LBUTTONDOWN:
    // A quick second press arrives as a double click, and it must start a drag too.
    case pw::WM_LBUTTONDBLCLK: {
        const pw::Point p = pw::PointFromLParam(lp);
        if (BarRect().Contains(p)) {
            tracking_ = true;
            // Keeps the bar from jumping to the pointer: pressed at 203 with the bar at 200, the
            // offset is 3, and moving to 250 puts the bar at 247.
            trackOffset_ = int(p.y) - rows_[0].current;
            SetCapture();
        }
        return 0;
    }
    case pw::WM_MOUSEMOVE:
        if (tracking_) {
            // The upper row follows the bar; the lower row takes the rest.
            const int H = int(GetClientRect().Height());
            const int top = std::clamp(int(pw::PointFromLParam(lp).y) - trackOffset_, 0, std::max(H - kBar, 0));
            SetRowInfo(0, top, rows_[0].minimum);
            SetRowInfo(1, H - top - kBar, rows_[1].minimum);
            RecalcWithoutAdjust();
            UpdateWindow();
        }
        return 0;
    case pw::WM_LBUTTONUP:
        if (tracking_) {
            tracking_ = false;
            d.ReleaseCapture();
        }
        return 0;
    case pw::WM_SETCURSOR:
        if (pw::LOWORD(uint64_t(lp)) == pw::HTCLIENT) {
            pw::Point p = d.GetCursorPos();
            ScreenToClient(&p);
            if (BarRect().Contains(p)) {
                d.SetCursor(pw::IDC_SIZENS);
                // A nonzero result stops further processing that would replace the cursor.
                return 1;
            }
        }
        return Wnd::WindowProc(msg, wp, lp);
    default:
        return Wnd::WindowProc(msg, wp, lp);
    }
}

}  // namespace ukit
