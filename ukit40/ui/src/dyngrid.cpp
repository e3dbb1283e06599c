/*
 * Shows a table of rows ordered by time and delta in two side-by-side pieces: a fixed one for the
 * time columns and a horizontally scrolling one for the table's data. Rows sit in the list rows_,
 * which is extended around the view as scrolling needs it and may contain gaps; top_ and topIndex_
 * mark the first shown row and must change together. Columns are owned by columns_, and the pieces
 * refer to them by handle in display order. HitTest turns a mouse position into a piece, column
 * and line; a button press then sets mode_, mouse moves carry it on, and releasing the button ends
 * it. Changes of size or columns go through OnSizeChanged, which refits the pieces and returns to
 * the same top row.
 */
#include "ukit40_ui/dyngrid.h"

#include "platform_window/bitmaptools.h"
#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"
#include "ukit40/format.h"
#include "ukit40/timeunits.h"

#include <algorithm>

namespace ukit {

namespace draw = plat::draw;
using pw::Point;
using pw::Rect;

DynGridViewColumn::DynGridViewColumn(DynGridView* view, int handle, const CGridViewColumnSpec& s)
    : data(s.data), user_width(s.user_width), title(s.title), width(s.width), format(s.format), bkcolor(s.bkcolor),
      textcolor(s.textcolor), extra(s.extra), view_(view), handle_(handle) {}

// The stored widths leave out the vertical grid line, while these accessors include it. With a
// 1-pixel line, a stored 50 is read as 51, and setting 51 stores 50.
int DynGridViewColumn::GetWidth() const { return width + view_->GetVertGridWidth(); }
void DynGridViewColumn::SetWidth(int w) { width = w - view_->GetVertGridWidth(); }
int DynGridViewColumn::GetUserWidth() const { return user_width + view_->GetVertGridWidth(); }
void DynGridViewColumn::SetUserWidth(int w) { user_width = w - view_->GetVertGridWidth(); }

DynGridView::DynGridView() : font_(draw::StockFont(draw::SYSTEM_FONT)) {
    // A piece that does not scroll fits its columns to its own width; the other keeps the column
    // widths and scrolls sideways.
    pieces_[0].scrolls = false;
    pieces_[1].scrolls = true;
    colours_[8] = pw::GetSysColor(pw::COLOR_HIGHLIGHT);
    CalcLineHeight();
}

// Shared by the grid views, so that at most one line in one of them is underlined.
DynGridView* DynGridView::hoverView_ = nullptr;

DynGridView::~DynGridView() {
    // FocusLine goes through this pointer to clear the old underline, so it must not outlive the
    // view.
    if (hoverView_ == this) hoverView_ = nullptr;
}

bool DynGridView::CreateView(pw::HWND parent, const Rect& rect, uint32_t id) {
    if (!Create("Window", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_VSCROLL | pw::WS_CLIPCHILDREN, rect, parent, id))
        return false;
    CalcLineHeight();
    OnSizeChanged();
    return true;
}

// Measures text on a small off-screen surface, so it works before the window exists. A text height
// of 16 with a 1-pixel grid line gives 17 * 3 / 2 = 25. The result is at least 1 because other
// methods divide by it.
void DynGridView::CalcLineHeight() {
    draw::RasterDC dc(draw::Size{4, 4});
    dc.SelectFont(font_);
    lineHeight_ = std::max(1, (int(dc.GetTextExtent("I").cy) + hgrid_) * 3 / 2);
}

void DynGridView::SetFont(const draw::Font& font, bool redraw) {
    font_ = font;
    CalcLineHeight();
    if (GetSafeHwnd()) {
        // A new line height changes how many lines fit, so the layout has to follow.
        OnSizeChanged();
        if (redraw) RedrawWindow();
    }
}

// ---- Columns ----

int DynGridView::GetColumnsCount(int piece) const {
    return piece == 0 || piece == 1 ? int(pieces_[size_t(piece)].handles.size()) : 0;
}

DynGridViewColumn* DynGridView::GetColumn(int handle) {
    // The binary search relies on columns_ being sorted by handle. InsertColumn appends rising
    // handles and removal keeps the order; code that reorders columns_ would break the lookup.
    // Display order belongs in the pieces instead.
    auto it = std::lower_bound(columns_.begin(), columns_.end(), handle,
                               [](const std::unique_ptr<DynGridViewColumn>& c, int h) { return c->GetHandle() < h; });
    return it != columns_.end() && (*it)->GetHandle() == handle ? it->get() : nullptr;
}

bool DynGridView::IsHandleValid(int handle) const { return const_cast<DynGridView*>(this)->GetColumn(handle) != nullptr; }

int DynGridView::GetColumnHandle(int piece, int position) const {
    if (piece != 0 && piece != 1) return -1;
    const auto& h = pieces_[size_t(piece)].handles;
    return position >= 0 && position < int(h.size()) ? h[size_t(position)] : -1;
}

DynGridViewColumn* DynGridView::GetDisplayColumn(int piece, int position) {
    const int h = GetColumnHandle(piece, position);
    return h < 0 ? nullptr : GetColumn(h);
}

int DynGridView::InsertColumn(int piece, int position, const CGridViewColumnSpec& spec, int) {
    const int handle = nextHandle_++;
    CGridViewColumnSpec s = spec;
    // The widths in the spec include the grid line, and the column stores them without it: 80
    // becomes 79 with a 1-pixel line.
    s.width -= vgrid_;
    s.user_width = std::max(0, s.user_width - vgrid_);
    columns_.push_back(std::make_unique<DynGridViewColumn>(this, handle, s));
    // With another piece number the column is created but not shown; it can still be found by its
    // handle. A negative position appends.
    if (piece == 0 || piece == 1) {
        if (position < 0) position = GetColumnsCount(piece);
        AddColumnMapping(piece, position, handle);
    }
    return handle;
}

void DynGridView::AddColumnMapping(int piece, int position, int handle) {
    if (piece != 0 && piece != 1) return;
    Piece& p = pieces_[size_t(piece)];
    position = std::clamp(position, 0, int(p.handles.size()));
    p.handles.insert(p.handles.begin() + position, handle);
    // In the fixed piece the columns share the width equally, and the remainder goes to the first
    // ones: 100 pixels over three columns give 34, 33 and 33.
    if (!p.scrolls) {
        const int n = int(p.handles.size());
        for (int i = 0; i < n; ++i)
            if (DynGridViewColumn* c = GetColumn(p.handles[size_t(i)]))
                c->SetWidth(p.width / n + (i < p.width % n ? 1 : 0));
    }
}

// Moves the selected columns of a piece to an insertion position counted before anything is
// removed. They keep their order and end up next to each other.
void DynGridView::MoveSelectedColumns(int piece, int pos) {
    if (piece != 0 && piece != 1) return;
    Piece& p = pieces_[size_t(piece)];
    pos = std::clamp(pos, 0, int(p.handles.size()));
    std::vector<int> moved;
    int before = 0;
    for (int i = 0; i < int(p.handles.size()); ++i)
        if (GetColumn(p.handles[size_t(i)])->GetState() & 1) {
            moved.push_back(p.handles[size_t(i)]);
            if (i < pos) ++before;
        }
    if (moved.empty()) return;
    // Selected columns left of the target vanish first, so the target shifts by their number. With
    // A B C D, A and C selected and target 3, two lie before it; the columns go in at 1 and 2 and
    // give B A C D.
    pos -= before;
    for (int h : moved) p.handles.erase(std::find(p.handles.begin(), p.handles.end(), h));
    for (size_t i = 0; i < moved.size(); ++i) AddColumnMapping(piece, pos + int(i), moved[i]);
    RecalcLayout(0);
}

// Handles mouse moves after a header press. The press turns into a drag once the pointer is over
// another column header of the same piece; from then on the method keeps the drop marker up to
// date.
void DynGridView::ProceedCaptureColumn(Point pt) {
    SGridViewHitTestInfo info;
    if (mode_ == Mode::PressColumn) {
        const int hit = HitTest(pt, &info);
        DynGridViewColumn* c = GetDisplayColumn(pressPiece_, pressCol_);
        if (!c || !(c->GetState() & 4) || hit != 1 || info.piece != pressPiece_ || info.column == pressCol_ ||
            info.column >= GetColumnsCount(pressPiece_))
            return;
        // The press becomes a drag: of the selected columns when the pressed
        // one is among them, of the pressed one alone when none is selected,
        // and of nothing when others are selected.
        c->SetState(c->GetState() & ~4);
        bool any = false;
        for (int i = 0; i < GetColumnsCount(pressPiece_); ++i)
            any |= (GetDisplayColumn(pressPiece_, i)->GetState() & 1) != 0;
        if (!(c->GetState() & 1) && any) {
            Invalidate(false);
            return;
        }
        // Set when the pressed column was not selected and is selected just for this drag;
        // EndDragColumn then takes that selection away again.
        dragSelectedOnly_ = !(c->GetState() & 1);
        c->SetState(c->GetState() | 1);
        dragPiece_ = pressPiece_;
        pressCol_ = -1;
        mode_ = Mode::DragColumn;
    }
    if (mode_ != Mode::DragColumn) return;
    // Near a scrolling piece's edges the piece scrolls under the drag.
    const Piece& p = pieces_[size_t(dragPiece_)];
    if (p.scrolls && (int(pt.x) - p.left < 20 || p.left + p.width - int(pt.x) < 20)) StartAutoScroll();
    const int after = HitTest(pt, &info);
    // A marker of -1 means that there is no place to drop here, and Paint draws none.
    const int marker = (after == 1 || after == 2) && info.piece == dragPiece_ ? info.insert : -1;
    // Repaints when the marker moves, not on every mouse message.
    if (marker != markerPos_) {
        markerPos_ = marker;
        Invalidate(false);
    }
}

void DynGridView::StartAutoScroll() {
    // The flag keeps repeated calls during a drag from setting the timer again.
    if (autoScroll_ || !GetSafeHwnd()) return;
    SetTimer(kAutoScrollTimer, 50);
    autoScroll_ = true;
}

void DynGridView::StopAutoScroll() {
    if (!autoScroll_) return;
    KillTimer(kAutoScrollTimer);
    autoScroll_ = false;
}

// Stretches the selection from the fixed anchor to the given row, upwards or downwards. A negative
// column keeps the present column range. With the anchor at column 3, column 1 gives the range 1
// to 3.
void DynGridView::ExtendSelection(const ev_time& row, int column) {
    CSelection s = selection_;
    if (row < anchor_.begin) {
        s.begin = row;
        s.end = anchor_.end;
    } else {
        s.begin = anchor_.begin;
        s.end = row;
    }
    if (column >= 0) {
        s.left = std::min(anchor_.left, column);
        s.right = std::max(anchor_.right, column);
    }
    SetSelection(s);
}

void DynGridView::OnAutoScroll() {
    auto& d = GetDesktop();
    // The button may have been released without a message reaching this window, so the timer
    // checks it and ends itself.
    if (d.GetKeyState(pw::VK_LBUTTON) >= 0) {
        StopAutoScroll();
        return;
    }
    // The pointer is read afresh because a mouse held still sends no moves while the scrolling
    // goes on.
    Point pt = d.GetCursorPos();
    ScreenToClient(&pt);
    int scrolled = 0;
    if (mode_ == Mode::Select) {
        const Rect r = GetPieceRect(1);
        const Rect a = GetTableArea();
        if (pt.y >= a.bottom) {
            scrolled = ScrollLinesDown(1, 1);
            // After scrolling, the selection follows the row at the edge. A line without a row
            // gives an invalid time and is skipped.
            const ev_time row = LineToTime(std::max(LinesInWindow() - 1, 0));
            if (row.IsValid()) ExtendSelection(row, -1);
        } else if (pt.y < GetHeaderHeight()) {
            scrolled = ScrollLinesUp(1, 1);
            const ev_time row = LineToTime(0);
            if (row.IsValid()) ExtendSelection(row, -1);
        } else if (pt.x < r.left) {
            scrolled = ScrollLeft(1, 12);
        } else if (pt.x >= r.right) {
            scrolled = ScrollRight(1, 12);
        }
    } else if (mode_ == Mode::DragColumn && dragPiece_ >= 0) {
        const Piece& p = pieces_[size_t(dragPiece_)];
        if (int(pt.x) - p.left < 20)
            scrolled = ScrollLeft(dragPiece_, 12);
        else if (p.left + p.width - int(pt.x) < 20)
            scrolled = ScrollRight(dragPiece_, 12);
        SGridViewHitTestInfo info;
        const int hit = HitTest(pt, &info);
        const int marker = (hit == 1 || hit == 2) && info.piece == dragPiece_ ? info.insert : -1;
        if (marker != markerPos_) {
            markerPos_ = marker;
            Invalidate(false);
        }
    }
    // Ends at the limit of the rows or columns, or when the pointer is back inside; a later mouse
    // move can start it again.
    if (!scrolled) StopAutoScroll();
}

// Drops the dragged columns when the pointer is over a header of the same piece with a valid
// insertion place. Otherwise nothing moves, but the drag state is still cleared, which is how a
// drag is cancelled.
void DynGridView::EndDragColumn(Point pt) {
    SGridViewHitTestInfo info;
    const int hit = HitTest(pt, &info);
    const int piece = dragPiece_;
    if ((hit == 1 || hit == 2) && info.piece == piece && info.insert >= 0) MoveSelectedColumns(piece, info.insert);
    if (dragSelectedOnly_)
        for (int i = 0; i < GetColumnsCount(piece); ++i)
            GetDisplayColumn(piece, i)->SetState(GetDisplayColumn(piece, i)->GetState() & ~1);
    dragPiece_ = markerPos_ = -1;
    dragSelectedOnly_ = false;
    RedrawWindow();
}

void DynGridView::RemoveColumn(int handle, int) {
    auto it = std::find_if(columns_.begin(), columns_.end(), [&](const auto& c) { return c->GetHandle() == handle; });
    if (it == columns_.end()) return;
    columns_.erase(it);
    // The handle must leave the pieces as well, since the layout and painting code uses the column
    // found for a handle without checking for null.
    for (Piece& p : pieces_) p.handles.erase(std::remove(p.handles.begin(), p.handles.end(), handle), p.handles.end());
}

void DynGridView::RemoveColumn(int piece, int position, int) {
    const int h = GetColumnHandle(piece, position);
    if (h >= 0) RemoveColumn(h, 0);
}

// Collects the handles first, because RemoveColumn erases from the list this loop walks.
void DynGridView::RemoveSelectedColumns() {
    std::vector<int> handles;
    for (const auto& c : columns_)
        if (c->GetState() & 1) handles.push_back(c->GetHandle());
    for (int h : handles) RemoveColumn(h, 0);
}

void DynGridView::SelectColumns(int piece, int first, int count, int select, int clearAll) {
    if (piece != 0 && piece != 1) return;
    // Selecting columns drops the cell selection, so that the two kinds are not shown together.
    if (select) {
        selection_.begin.time = selection_.end.time = -1;
    }
    auto& handles = pieces_[size_t(piece)].handles;
    if (clearAll)
        for (int h : handles) GetColumn(h)->SetState(GetColumn(h)->GetState() & ~1);
    // Positions outside the piece are skipped, so the range may start below 0 or run past the end.
    for (int i = first; i < first + count && i < int(handles.size()); ++i) {
        if (i < 0) continue;
        DynGridViewColumn* c = GetColumn(handles[size_t(i)]);
        // Deselecting works on a column of any format, but selecting needs the format value 8.
        if (!select)
            c->SetState(c->GetState() & ~1);
        else if (c->format & 8)
            c->SetState(c->GetState() | 1);
    }
    if (GetSafeHwnd()) {
        Invalidate(false);
        UpdateWindow();
    }
}

// Starts a set of column changes and must be followed by EndColChange. The top row is noted before
// the times are reset, or (0, 0) when there is no valid one. Until the end, colChange_ keeps
// OnSizeChanged from going to a row.
void DynGridView::BeginColChange() {
    savedTop_ = ev_time(0, 0);
    colChange_ = true;
    if (top_ != rows_.end() && top_->IsValid()) savedTop_ = *top_;
    ResetTimes();
}

void DynGridView::EndColChange() {
    colChange_ = false;
    RecalcLayout(1);
    GoToTime(savedTop_.time, savedTop_.delta, 1);
}

int DynGridView::GetTotalWidth(int piece) const {
    int w = 0;
    for (int h : pieces_[size_t(piece)].handles) w += const_cast<DynGridView*>(this)->GetColumn(h)->GetWidth();
    return w;
}

// Fits the columns of the fixed piece into the given width. Spare space first brings narrow
// columns up to 10 pixels, then columns up to their user width, and the rest goes to the last one.
// Missing space is taken from the right, down to 10 pixels per column. Widths 50 and 40 in 30
// pixels are 60 too wide: the last gives 30, the first 30, leaving 20 and 10. The returned total
// can still be larger than asked when the columns are at their minimum.
int DynGridView::ustaw_cz(int piece, int width) {
    Piece& p = pieces_[size_t(piece)];
    if (p.handles.empty()) return 0;
    std::vector<DynGridViewColumn*> cols;
    for (int h : p.handles) cols.push_back(GetColumn(h));
    int total = 0;
    for (auto* c : cols) total += c->GetWidth();
    int d = width - total;
    if (d >= 0) {
        for (auto* c : cols) {
            if (d <= 0) break;
            if (c->GetWidth() < 10) {
                const int add = std::min(d, 10 - c->GetWidth());
                c->SetWidth(c->GetWidth() + add);
                d -= add;
            }
        }
        for (auto* c : cols) {
            if (d <= 0) break;
            if (c->GetWidth() < c->GetUserWidth()) {
                const int add = std::min(d, c->GetUserWidth() - c->GetWidth());
                c->SetWidth(c->GetWidth() + add);
                d -= add;
            }
        }
        if (d > 0) cols.back()->SetWidth(cols.back()->GetWidth() + d);
    } else {
        for (auto it = cols.rbegin(); it != cols.rend() && d < 0; ++it) {
            DynGridViewColumn* c = *it;
            if (c->GetWidth() > 10) {
                const int take = std::min(-d, c->GetWidth() - 10);
                c->SetWidth(c->GetWidth() - take);
                d += take;
            }
        }
    }
    return GetTotalWidth(piece);
}

// ---- Selection ----

bool DynGridView::InSelection(ev_time t, int column) const {
    if (selection_.Empty() || column < selection_.left || column > selection_.right) return false;
    return selection_.begin <= t && t <= selection_.end;
}

// An unchanged selection returns at once, so dragging within one cell does not repaint. A new cell
// selection takes the selection off the columns of the scrolling piece.
void DynGridView::SetSelection(const CSelection& s) {
    if (s == selection_) return;
    selection_ = s;
    if (!s.Empty())
        for (int h : pieces_[1].handles) GetColumn(h)->SetState(GetColumn(h)->GetState() & ~1);
    if (GetSafeHwnd()) {
        Invalidate(false);
        UpdateWindow();
    }
}

// ---- Geometry ----

Rect DynGridView::GetTableArea() const {
    if (!GetSafeHwnd()) return {};
    Rect c = GetClientRect();
    // The strip at the bottom is kept for the scroll bars; the area never gets a negative height
    // in a very low window.
    c.bottom = std::max<int32_t>(c.top, c.bottom - scrollBarHeight_);
    return c;
}

// Counts the line at the bottom that may be cut off. A height of 205 with a header of 25 and lines
// of 20 gives 180 / 20 + 1 = 10, so callers subtract 1 or more when they need whole lines.
int DynGridView::LinesInWindow() const {
    const Rect a = GetTableArea();
    return std::max(1, (int(a.Height()) - GetHeaderHeight()) / lineHeight_ + 1);
}

Rect DynGridView::GetPieceRect(int piece) const {
    if (piece != 0 && piece != 1) return {};
    const Rect a = GetTableArea();
    const Piece& p = pieces_[size_t(piece)];
    return {std::max<int32_t>(a.left, p.left), a.top, std::min<int32_t>(a.right, p.left + p.width), a.bottom};
}

// Splits the width by proportion_, in thousandths, with one pixel between the pieces for the
// dividing line. At 300 and a width of 801, piece 0 is 240 wide, and piece 1 starts at 241 and is
// 560 wide.
void DynGridView::prop_to_szer() {
    const int w = int(GetTableArea().Width());
    pieces_[0].left = 0;
    pieces_[0].width = proportion_ * w / 1000;
    pieces_[1].left = pieces_[0].width + 1;
    pieces_[1].width = std::max(0, w - pieces_[0].width - 1);
}

int DynGridView::KonKolumny(int piece, int index) const {
    if (piece != 0 && piece != 1) return -1;
    const Piece& p = pieces_[size_t(piece)];
    // Adds up widths from the first visible column to reach the wanted column's right edge. With
    // the piece at 101, an offset of 10 and widths of 50 and 60, the edges are at 141 and 201.
    int x = p.left - p.offset;
    for (int i = p.firstCol; i < int(p.handles.size()); ++i) {
        x += const_cast<DynGridView*>(this)->GetColumn(p.handles[size_t(i)])->GetWidth();
        if (i == index) return x;
        if (x > p.left + p.width) return -1;
    }
    return index < p.firstCol ? p.left : -1;
}

// Returns 0 for no target, 1 for a header, 2 for a column edge in the header, 3 for a cell and 4
// for the divider between the pieces. The line is filled in for positions below the header, so
// callers must look at the result before reading it.
int DynGridView::HitTest(Point pt, SGridViewHitTestInfo* info) const {
    SGridViewHitTestInfo local;
    SGridViewHitTestInfo& i = info ? *info : local;
    const Rect a = GetTableArea();
    if (pt.x < a.left || pt.x >= a.right || pt.y < a.top || pt.y >= a.bottom) return 0;
    // Tested before the columns, so that the divider can be gripped 2 pixels to either side
    // although columns lie there.
    if (std::abs(int(pt.x) - (pieces_[0].left + pieces_[0].width)) <= 2) {
        i.piece = 0;
        return 4;
    }
    int piece = -1;
    for (int k = 0; k < 2; ++k)
        if (pt.x >= pieces_[size_t(k)].left && pt.x < pieces_[size_t(k)].left + pieces_[size_t(k)].width) piece = k;
    if (piece < 0) return 0;
    i.piece = piece;
    const Piece& p = pieces_[size_t(piece)];
    const bool header = pt.y < GetHeaderHeight();
    int x = p.left - p.offset;
    for (int c = p.firstCol; c < int(p.handles.size()); ++c) {
        const int b = x;
        const int d = x + const_cast<DynGridView*>(this)->GetColumn(p.handles[size_t(c)])->GetWidth();
        // The edge belongs to the column on its left, which is the one that a resize changes.
        if (header && std::abs(d - int(pt.x)) <= 2) {
            i.column = c;
            i.insert = -1;
            return 2;
        }
        if (pt.x < d) {
            i.column = c;
            // A drop place is given only for a column that is wholly visible, by the nearer side.
            // For column 2 from 100 to 160, a pointer at 120 gives 2 and one at 140 gives 3.
            const bool whole = b >= p.left && d <= p.left + p.width;
            i.insert = whole ? (pt.x - b < d - pt.x ? c : c + 1) : -1;
            if (header) return 1;
            i.line = (int(pt.y) - GetHeaderHeight()) / lineHeight_;
            return 3;
        }
        x = d;
    }
    // Right of the last column the index equals the column count, so callers must compare it
    // before using it. In the header this still allows a drop at the end.
    i.column = int(p.handles.size());
    i.insert = int(p.handles.size());
    if (header) return 1;
    i.line = (int(pt.y) - GetHeaderHeight()) / lineHeight_;
    return 0;
}

// Rebuilds the scroll position from firstCol after columns have changed: firstX is the total width
// of the columns hidden on the left. If that column no longer exists, the piece goes back to its
// start.
void DynGridView::RecalcLayout(int redraw) {
    for (Piece& p : pieces_) {
        if (p.firstCol < int(p.handles.size())) {
            p.firstX = 0;
            for (int i = 0; i < p.firstCol; ++i) p.firstX += GetColumn(p.handles[size_t(i)])->GetWidth();
        } else {
            p.firstCol = 0;
            p.firstX = 0;
        }
        p.offset = 0;
    }
    OnSizeChanged();
    if (redraw && GetSafeHwnd()) RedrawWindow();
}

// The order matters: the line count and the piece widths are set first, as the columns are then
// fitted to those widths. Without a window or a visible area it does nothing.
void DynGridView::OnSizeChanged() {
    if (!GetSafeHwnd()) return;
    const Rect a = GetTableArea();
    if (a.Width() <= 0 || a.Height() <= 0) return;
    SetLinesInWindow(LinesInWindow());
    prop_to_szer();
    for (int k = 0; k < 2; ++k) {
        Piece& p = pieces_[size_t(k)];
        if (!p.scrolls) {
            ustaw_cz(k, p.width);
        } else {
            const int total = GetTotalWidth(k);
            // When the remaining columns no longer fill the piece, it scrolls back to close the
            // blank space. With a total of 500, firstX 300 and a width of 260, delta is 300 - 240
            // = 60.
            if (p.firstX > 0 && total - p.firstX < p.width) {
                int delta = p.firstX - std::max(0, total - p.width);
                CalcFirstVisibleColumn(k, delta);
            }
        }
    }
    // Returns to the same top row, since the new height needs a different number of rows. If the
    // top is a gap, the saved row is used, and failing that the start.
    if (!colChange_ && top_ != rows_.end()) {
        ev_time t = top_->IsValid() ? *top_ : savedTop_;
        if (!t.IsValid()) t = ev_time(0, 0);
        if (table_) GoToTime(t.time, t.delta, 1);
    }
}

std::string DynGridView::TimeText(int64_t time) {
    double v = double(time);
    int unit = 1;  // ps
    ScaleNumberMaxFloat(&v, &unit, 3);
    return UkitFormatString("%.3lf %s ", v, UnitNameFromID(uint32_t(unit)));
}

// ---- Painting ----

void DynGridView::FillCell(draw::DC& dc, const Rect& r, COLORREF c) {
    if (c == 0xFFFFFF)
        dc.FillSolidRect(r, c);
    else
        pw::DrawDitheredRectangle(dc, r, c, 0xFFFFFF);
}

std::string DynGridView::AbbreviateLabel(draw::DC& dc, const std::string& text, int width) {
    return CGridView::Shorten(dc, text, width);
}

void DynGridView::ryskratke(draw::DC& dc, Point origin, pw::Size size, int format, COLORREF text,
                            const std::string& label) {
    Rect r{origin.x, origin.y, origin.x + size.cx - 2, origin.y + size.cy};
    // Format value 1 aligns left, 2 aligns right, and neither means centred.
    const uint32_t align = (format & 1) ? draw::DT_LEFT : (format & 2) ? draw::DT_RIGHT : draw::DT_CENTER;
    dc.SetTextColor(text);
    // The label is shortened to the cell beforehand because DT_NOCLIP does not cut it off.
    const std::string s = label.empty() ? std::string(" ") : AbbreviateLabel(dc, label, int(r.Width()));
    dc.DrawText(s, &r, draw::DT_SINGLELINE | draw::DT_VCENTER | draw::DT_NOPREFIX | draw::DT_NOCLIP | align);
}

void DynGridView::PaintHeader(draw::DC& dc) {
    const int H = GetHeaderHeight();
    if (H == 0) return;
    dc.SetBkMode(draw::TRANSPARENT);
    for (int k = 0; k < 2; ++k) {
        const Piece& p = pieces_[size_t(k)];
        const Rect pr = GetPieceRect(k);
        dc.SaveDC();
        // Keeps a partly scrolled column from painting over the other piece.
        dc.IntersectClipRect(pr);
        int x = p.left - p.offset;
        for (int c = p.firstCol; c < int(p.handles.size()) && x < pr.right; ++c) {
            DynGridViewColumn* col = GetColumn(p.handles[size_t(c)]);
            // State 5 combines selected and pressed, so both give the header the same look.
            PaintGridHeaderCell(dc, x, col->width, vgrid_, H, (col->GetState() & 5) != 0, col->title, col->format);
            x += col->GetWidth();
        }
        dc.RestoreDC(-1);
    }
}

// For the scrolling piece the text is read from the table by column handle alone, so the caller
// must have the table standing on this row. Paint sees to that by moving the table along with the
// list.
void DynGridView::PaintLine(draw::DC& dc, const ev_time& row, int line) {
    const int y = GetHeaderHeight() + line * lineHeight_;
    const bool showSel = focus_ || forced_;
    dc.SetBkMode(draw::TRANSPARENT);
    for (int k = 0; k < 2; ++k) {
        const Piece& p = pieces_[size_t(k)];
        const Rect pr = GetPieceRect(k);
        dc.SaveDC();
        dc.IntersectClipRect(pr);
        int x = p.left - p.offset;
        for (int c = p.firstCol; c < int(p.handles.size()) && x < pr.right; ++c) {
            DynGridViewColumn* col = GetColumn(p.handles[size_t(c)]);
            COLORREF back = col->bkcolor, text = col->textcolor;
            // Selected cells are highlighted while the view has the focus or forced_ is set.
            // Column selection counts in both pieces, cell selection in the scrolling one.
            if (showSel && ((col->GetState() & 1) || (k == 1 && InSelection(row, c)))) {
                back = colours_[2];
                text = colours_[6];
            }
            FillCell(dc, {x, y, x + col->GetWidth() - 1, y + lineHeight_}, back);
            std::string label;
            if (k == 0) {
                // The fixed piece takes its text from the row itself, by column handle: 0 shows
                // the time and 1 the delta.
                if (col->GetHandle() == 0)
                    label = TimeText(row.time);
                else if (col->GetHandle() == 1)
                    label = UkitFormatString("%d ", row.delta);
                else
                    label = "??? ";
            } else {
                const char* t = table_ ? table_->GetCellText(col->GetHandle()) : nullptr;
                label = t ? t : " ";
            }
            ryskratke(dc, {x, y}, {col->GetWidth(), lineHeight_}, col->format, text, label);
            x += col->GetWidth();
        }
        const int total = GetTotalWidth(k);
        // The line under the row ends with the last column and does not run into the blank space
        // beside it.
        pw::DrawDitheredRectangle(
            dc, {p.left, y + lineHeight_ - 1, p.left + std::min(total - p.firstX, p.width), y + lineHeight_},
            colours_[1], colours_[4]);
        dc.RestoreDC(-1);
    }
}

// Fills what the rows leave open: right of the columns, below the last line, the divider and the
// strip at the bottom. It is needed because the window's background is not erased.
void DynGridView::DrawVoidSpace(draw::DC& dc, const Rect& clip, int lines) {
    const int H = GetHeaderHeight();
    const int y0 = H + lines * lineHeight_;
    const Rect a = GetTableArea();
    const bool showSel = focus_ || forced_;
    for (int k = 0; k < 2; ++k) {
        const Piece& p = pieces_[size_t(k)];
        // The end of the last column, taking account of the part scrolled off on the left.
        const int xe = p.left + std::max(GetTotalWidth(k) - p.firstX, 0);
        if (xe < p.left + p.width) {
            dc.FillSolidRect({xe, 0, p.left + p.width + 1, H}, pw::GetSysColor(pw::COLOR_BTNFACE));
            dc.FillSolidRect({xe, H, p.left + p.width + 1, a.bottom + scrollBarHeight_}, colours_[4]);
        }
        const Rect pr = GetPieceRect(k);
        dc.SaveDC();
        dc.IntersectClipRect(pr);
        int x = p.left - p.offset;
        for (int c = p.firstCol; c < int(p.handles.size()) && x < pr.right; ++c) {
            DynGridViewColumn* col = GetColumn(p.handles[size_t(c)]);
            const int right = x + col->GetWidth();
            pw::DrawDitheredRectangle(dc, {right - 1, H, right, a.bottom}, colours_[1], colours_[4]);
            // Below the last row the columns go on in their own background, if that area needs
            // painting.
            if (y0 < clip.bottom) {
                const COLORREF back = showSel && (col->GetState() & 1) ? colours_[2] : col->bkcolor;
                FillCell(dc, {x, y0, right - 1, std::min<int32_t>(clip.bottom, a.bottom)}, back);
            }
            x = right;
        }
        dc.RestoreDC(-1);
        if (k == 0) {
            const int e = p.left + p.width;
            dc.FillSolidRect({e - 1, 0, e, a.bottom}, 0);
            pw::DrawDitheredRectangle(dc, {e, 0, e + 1, a.bottom}, colours_[1], colours_[4]);
        }
    }
    // The strip where the pieces' scroll bars sit.
    const Rect c = GetClientRect();
    dc.FillSolidRect({0, a.bottom, c.right, c.bottom}, pw::GetSysColor(pw::COLOR_BTNFACE));
}

void DynGridView::Paint(draw::DC& dc, const Rect& clip) {
    const auto oldFont = dc.SelectFont(font_);
    dc.SetBkColor(colours_[4]);
    dc.SetTextColor(colours_[5]);
    PaintHeader(dc);
    // Rebuilt on each paint with one entry per shown line, so that its index is the line number.
    painted_.clear();
    int lines = 0;
    if (top_ != rows_.end() && top_->IsValid() && table_) {
        const ev_time top = *top_;
        fillContinues_ = 0;
        // Puts the table on the top row, so that stepping through it matches stepping through the
        // list. If the table does not return exactly that row, no lines are drawn.
        gototime(top, 1);
        ev_time cur = get_time();
        while (cur.IsValid() && cur < top) cur = get_time();
        if (cur == top) {
            int y = GetHeaderHeight();
            for (Iterator it = top_; it != rows_.end() && it->IsValid() && lines < linesInWindow_; ++it) {
                Iterator next = it;
                ++next;
                // When collapsed, of several rows with the same time just the last is shown:
                // (5,0), (5,1), (6,0) give two lines, (5,1) and (6,0).
                const bool skip = collapse_ && next != rows_.end() && next->IsValid() && next->time <= it->time;
                if (!skip) {
                    // Lines above the area to be painted are not drawn but still counted, or the
                    // line numbers would shift.
                    if (y + lineHeight_ > clip.top) PaintLine(dc, *it, lines);
                    painted_.push_back(*it);
                    y += lineHeight_;
                    ++lines;
                    if (y > clip.bottom) break;
                }
                // Runs for skipped rows too; otherwise the table would fall behind the list and
                // show the text of the wrong row.
                get_time();
            }
        }
    }
    DrawVoidSpace(dc, clip, lines);
    // Drawn after the rows, which would cover it.
    if (hoverLine_ >= 0) dc.FillSolidRect(HoverStrip(hoverLine_), 0);
    if (markerPos_ >= 0 && dragPiece_ >= 0) {
        // The drop marker: a bar between the headers with ticks at its ends.
        const int x = KonKolumny(dragPiece_, markerPos_ - 1);
        const int H = GetHeaderHeight();
        dc.FillSolidRect({x - 1, 0, x + 1, H}, 0);
        dc.FillSolidRect({x - 3, 0, x + 3, 2}, 0);
        dc.FillSolidRect({x - 3, H, x + 3, H + 2}, 0);
    }
    dc.SelectFont(oldFont);
}

// ---- Hover underline ----

Rect DynGridView::HoverStrip(int line) const {
    const Rect a = GetTableArea();
    const int y = GetHeaderHeight() + (line + 1) * lineHeight_ - 1;
    return {a.left, y, a.right, y + 1};
}

bool DynGridView::LineShowsRow(int line) {
    // Every row from the top one down to the line must be a fetched row.
    int lines = 0;
    for (Iterator it = top_; it != rows_.end() && it->IsValid();) {
        Iterator next = it;
        ++next;
        // Counts lines by the same rule that Paint uses for collapsed rows; the two must stay in
        // step.
        if (!collapse_ || next == rows_.end() || !next->IsValid() || next->time > it->time) ++lines;
        if (lines > line) return true;
        it = next;
    }
    return false;
}

void DynGridView::FocusCell(int line, int) { FocusLine(line); }

// Moves the underline to a line of this view, taking it off the view that had it. A negative line
// just removes it.
void DynGridView::FocusLine(int line) {
    if (hoverView_ == this && line == hoverLine_) return;
    if (line < 0 && !hoverView_) return;
    if (DynGridView* old = hoverView_) {
        // Cleared before the repaint below, since Paint would otherwise draw the old underline
        // again.
        hoverView_ = nullptr;
        const int was = old->hoverLine_;
        old->hoverLine_ = -1;
        if (old->GetSafeHwnd() && was >= 0) {
            const Rect r = old->HoverStrip(was);
            old->InvalidateRect(&r, false);
            old->UpdateWindow();
        }
    }
    // The bottom line gets no underline, as it may be cut off; nor does a line without a fetched
    // row.
    if (line < 0 || line >= linesInWindow_ - 1 || !GetSafeHwnd() || !LineShowsRow(line)) return;
    hoverLine_ = line;
    hoverView_ = this;
    const Rect r = HoverStrip(line);
    InvalidateRect(&r, false);
    UpdateWindow();
}

void DynGridView::OnRowsMoved() {
    // After the rows have moved, the underlined line may have no row any more.
    if (hoverView_ == this && !LineShowsRow(hoverLine_)) {
        // Repainted below with the rows.
        hoverView_ = nullptr;
        hoverLine_ = -1;
    }
    set_scrollbar();
    if (GetSafeHwnd()) Invalidate(false);
}

// ---- Vertical scrolling ----

int DynGridView::line2vscroll(int line, int count) {
    if (count < 65536) return line;
    if (count < 16777216) return line >> 8;
    return line >> 16;
}

int DynGridView::vscroll2line(int pos, int count) {
    if (count < 65536) return pos;
    if (count < 16777216) return pos << 8;
    return pos << 16;
}

void DynGridView::set_scrollbar() {
    if (!GetSafeHwnd()) return;
    const int count = rows_.size();
    pw::SCROLLINFO si;
    si.fMask = pw::SIF_RANGE | pw::SIF_POS;
    si.nMin = 1;
    // The range is a quarter longer than the known rows, so the thumb does not reach the end at
    // the last one. 1000 rows give a range up to 1250.
    si.nMax = line2vscroll(count * 5 / 4, count);
    si.nPos = line2vscroll(topIndex_, count);
    GetDesktop().SetScrollInfo(hwnd_, pw::SB_VERT, si);
}

// Moves the top row up by at most n lines and returns 1 if it moved, 0 if not; the auto-scroll
// timer uses that to stop.
int DynGridView::ScrollLinesUp(int n, int update) {
    if (top_ == rows_.end() || top_->IsGap()) return 0;
    const ev_time t = *top_;
    // Rows above may not have been fetched yet. The top row is then looked up again by its value,
    // because fetching can change the list and its index.
    try_back(t, linesInWindow_ + n);
    top_ = szukaj(t, &topIndex_);
    int scrolled = 0;
    while (n > 0 && top_ != rows_.begin()) {
        Iterator p = top_;
        --p;
        // A gap stands for rows that are not in the list, so scrolling must not cross it.
        if (p->IsGap()) break;
        // When collapsed, a step counts as a line only if the time changes. Rows of one time are
        // passed together and use up one line.
        const bool newLine = !collapse_ || p->time < top_->time;
        top_ = p;
        --topIndex_;
        if (newLine) {
            --n;
            ++scrolled;
        }
    }
    // Goes on to the first row of that time, so that the top of the view is the start of a group.
    if (collapse_)
        while (top_ != rows_.begin()) {
            Iterator p = top_;
            --p;
            if (p->IsGap() || p->time != top_->time) break;
            top_ = p;
            --topIndex_;
        }
    if (scrolled && GetSafeHwnd()) {
        const Rect a = GetTableArea();
        Rect table{a.left, a.top + GetHeaderHeight(), a.right, a.bottom};
        // Shifts the existing picture, so that just the new strip is repainted. A jump of a whole
        // window has nothing to reuse and repaints the table.
        if (scrolled < linesInWindow_)
            GetDesktop().ScrollWindow(hwnd_, 0, scrolled * lineHeight_, &table, &table);
        else
            InvalidateRect(&table, false);
        if (update) UpdateWindow();
    }
    set_scrollbar();
    return scrolled ? 1 : 0;
}

int DynGridView::ScrollLinesDown(int n, int update) {
    if (top_ == rows_.end() || top_->IsGap()) return 0;
    const ev_time t = *top_;
    // Fetches enough rows for the view after the move before stepping through them.
    FillTimes(t, linesInWindow_ + n);
    top_ = szukaj(t, &topIndex_);
    int scrolled = 0;
    while (n > 0) {
        Iterator next = top_;
        ++next;
        if (next == rows_.end() || next->IsGap()) break;
        const bool newLine = !collapse_ || next->time > top_->time;
        top_ = next;
        ++topIndex_;
        if (newLine) {
            --n;
            ++scrolled;
        }
    }
    if (scrolled && GetSafeHwnd()) {
        const Rect a = GetTableArea();
        Rect table{a.left, a.top + GetHeaderHeight(), a.right, a.bottom};
        if (scrolled < linesInWindow_)
            GetDesktop().ScrollWindow(hwnd_, 0, -scrolled * lineHeight_, &table, &table);
        else
            InvalidateRect(&table, false);
        if (update) UpdateWindow();
    }
    set_scrollbar();
    return scrolled ? 1 : 0;
}

// Moves two lines less than the window holds, so some lines stay in view. It does not repaint;
// callers update the scroll bar and invalidate afterwards.
void DynGridView::ScrollPageDown() {
    if (top_ == rows_.end() || top_->IsGap()) return;
    int n = linesInWindow_ - 2;
    while (n > 0) {
        Iterator next = top_;
        ++next;
        if (next == rows_.end() || next->IsGap()) break;
        if (!collapse_ || next->time > top_->time) --n;
        top_ = next;
        ++topIndex_;
    }
    const ev_time t = *top_;
    // Fetches the rows for the new page once its top is known.
    FillTimes(t, linesInWindow_);
    top_ = szukaj(t, &topIndex_);
}

void DynGridView::ScrollPageUp() {
    if (top_ == rows_.end() || top_->IsGap()) return;
    const ev_time t = *top_;
    // Going up, the fetch comes before the move, since the rows to step over may still be missing.
    try_back(t, linesInWindow_);
    top_ = szukaj(t, &topIndex_);
    int n = linesInWindow_ - 1;
    while (n > 0 && top_ != rows_.begin()) {
        Iterator p = top_;
        --p;
        if (p->IsGap()) break;
        if (!collapse_ || p->time < top_->time) --n;
        top_ = p;
        --topIndex_;
    }
}

// ---- Horizontal scrolling ----

void DynGridView::CalcFirstVisibleColumn(int piece, int& delta) {
    // A positive delta moves the view left and a negative one right. ScrollPane is given the three
    // position fields of the piece to update together.
    Piece& p = pieces_[size_t(piece)];
    std::vector<int> widths;
    for (int h : p.handles) widths.push_back(GetColumn(h)->GetWidth());
    ScrollPane(widths, &p.firstX, &p.firstCol, &p.offset, delta);
}

int DynGridView::ScrollLeft(int piece, int pixels) {
    if ((piece != 0 && piece != 1) || pieces_[size_t(piece)].firstX <= 0 || pixels <= 0) return 0;
    int delta = pixels;
    CalcFirstVisibleColumn(piece, delta);
    if (GetSafeHwnd()) {
        Invalidate(false);
        UpdateWindow();
    }
    return 1;
}

int DynGridView::ScrollRight(int piece, int pixels) {
    if (piece != 0 && piece != 1) return 0;
    const Piece& p = pieces_[size_t(piece)];
    if (GetTotalWidth(piece) - p.firstX <= p.width || pixels <= 0) return 0;
    // Limits the move to the width still hidden on the right. With a total of 500, firstX 180 and
    // a width of 300, 20 pixels are hidden, so a request for 60 moves 20.
    int delta = -std::min(pixels, GetTotalWidth(piece) - p.firstX - p.width);
    CalcFirstVisibleColumn(piece, delta);
    if (GetSafeHwnd()) {
        Invalidate(false);
        UpdateWindow();
    }
    return 1;
}

// ---- Keyboard and mouse ----

void DynGridView::MoveSelectionEnd(int lines) {
    if (selection_.Empty()) return;
    // The end opposite the anchor moves: the lower one if the selection starts at the anchor,
    // otherwise the upper one.
    const bool endMoves = selection_.begin == anchor_.begin;
    ev_time moving = endMoves ? selection_.end : selection_.begin;
    Iterator it = szukaj(moving);
    if (lines > 0) {
        // Fetching can change the list, so the row is found again before stepping from it.
        FillTimes(moving, lines + 1);
        it = szukaj(moving);
        for (int i = 0; i < lines; ++i) {
            Iterator n = it;
            ++n;
            if (n == rows_.end() || n->IsGap()) break;
            it = n;
        }
    } else {
        try_back(moving, -lines + 1);
        it = szukaj(moving);
        for (int i = 0; i < -lines && it != rows_.begin(); ++i) {
            Iterator p = it;
            --p;
            if (p->IsGap()) break;
            it = p;
        }
    }
    const ev_time t = *it;
    ExtendSelection(t, -1);
    // Scrolls only when the new end is out of view.
    if (!TimeVisible(t)) GoToTime(t.time, t.delta, lines > 0 ? 2 : 1);
}

void DynGridView::OnKeyDown(uint32_t vk) {
    // The rows are about to move under the pointer, so the underline is taken away first.
    FocusLine(-1);
    if (top_ == rows_.end() || top_->IsGap()) return;
    auto& d = GetDesktop();
    const bool shift = d.GetKeyState(pw::VK_SHIFT) < 0, ctrl = d.GetKeyState(pw::VK_CONTROL) < 0;
    switch (vk) {
    case pw::VK_RETURN:
        SetCollaps(!collapse_);
        break;
    case pw::VK_PRIOR:
        // With Shift and a cell selection, the key stretches the selection; otherwise it moves the
        // view.
        if (shift && !selection_.Empty()) {
            MoveSelectionEnd(-(linesInWindow_ - 1));
        } else {
            ScrollPageUp();
            set_scrollbar();
            Invalidate(false);
        }
        break;
    case pw::VK_NEXT:
        if (shift && !selection_.Empty()) {
            MoveSelectionEnd(linesInWindow_ - 1);
        } else {
            ScrollPageDown();
            set_scrollbar();
            Invalidate(false);
        }
        break;
    case pw::VK_UP:
        if (shift && !selection_.Empty())
            MoveSelectionEnd(-1);
        else
            ScrollLinesUp(1, 0);
        break;
    case pw::VK_DOWN:
        if (shift && !selection_.Empty())
            MoveSelectionEnd(1);
        else
            ScrollLinesDown(1, 0);
        break;
    case pw::VK_HOME:
        if (ctrl) {
            GoToTime(0, 0, 1);
        }
        break;
    case pw::VK_END:
        if (ctrl) {
            // The last real row fetched so far.
            Iterator it = rows_.end();
            // Steps back over gaps at the end of the list. The loop can also stop at the first
            // entry, so the row is checked once more below.
            while (it != rows_.begin()) {
                --it;
                if (it->IsValid()) break;
            }
            if (it->IsValid()) GoToTime(it->time, it->delta, 2);
        }
        break;
    case pw::VK_LEFT:
        // With Ctrl the step is the full width of the piece, otherwise 6 pixels.
        if (ctrl)
            ScrollLeft(1, pieces_[1].width);
        else
            ScrollLeft(1, 6);
        break;
    case pw::VK_RIGHT:
        if (ctrl)
            ScrollRight(1, pieces_[1].width);
        else
            ScrollRight(1, 6);
        break;
    default:
        break;
    }
    // Line scrolling above passes 0 for its update argument and relies on this call to paint.
    if (GetSafeHwnd()) UpdateWindow();
}

void DynGridView::OnLButtonDown(Point pt, uint32_t flags) {
    SGridViewHitTestInfo info;
    const int hit = HitTest(pt, &info);
    const bool shift = (flags & pw::MK_SHIFT) != 0, ctrl = (flags & pw::MK_CONTROL) != 0;
    switch (hit) {
    case 1:
        if (info.column < GetColumnsCount(info.piece)) {
            DynGridViewColumn* c = GetDisplayColumn(info.piece, info.column);
            // Columns without the format value 8 cannot be selected, so pressing them does
            // nothing.
            if (c->format & 8) {
                mode_ = Mode::PressColumn;
                pressPiece_ = info.piece;
                pressCol_ = info.column;
                c->SetState(c->GetState() | 4);
                if (shift && !ctrl) {
                    // Shift: the range from the anchor column.
                    const int a = colAnchor_[info.piece];
                    // The range works in both directions: anchor 4 and a click on 2 give first 2
                    // and count 3.
                    SelectColumns(info.piece, std::min(a, info.column), std::abs(a - info.column) + 1, 1, 1);
                    c->SetState(c->GetState() & ~4);
                    mode_ = Mode::None;
                } else if (ctrl) {
                    // Ctrl flips the selection of this column and leaves the others. The anchor
                    // moves only when the column becomes selected.
                    c->SetState((c->GetState() & ~4) ^ 1);
                    if (c->GetState() & 1) colAnchor_[info.piece] = info.column;
                    selection_.begin.time = selection_.end.time = -1;
                    mode_ = Mode::None;
                }
                // A plain press is left open: a move can turn it into a drag, and a release treats
                // it as a click.
                if (mode_ == Mode::PressColumn) SetCapture();
                Invalidate(false);
                UpdateWindow();
            }
        }
        break;
    case 2:
        mode_ = Mode::ResizeColumn;
        resizePiece_ = info.piece;
        resizeCol_ = info.column;
        // The edge's position at the start; later moves change the width by the distance from it.
        resizeEdge_ = KonKolumny(info.piece, info.column);
        SetCapture();
        break;
    case 3: {
        // Cells can be selected only in the scrolling piece, and not in the space right of its
        // columns.
        if (info.piece != 1 || info.column >= GetColumnsCount(1)) break;
        const ev_time row = LineToTime(info.line);
        if (!row.IsValid()) break;
        CSelection s;
        // Shift keeps the anchor and stretches from it; a plain click starts a new selection and
        // makes it the anchor.
        if (shift && !selection_.Empty()) {
            s = selection_;
            if (row < anchor_.begin) {
                s.begin = row;
                s.end = anchor_.end;
            } else {
                s.begin = anchor_.begin;
                s.end = row;
            }
            s.left = std::min(anchor_.left, info.column);
            s.right = std::max(anchor_.right, info.column);
        } else {
            s.begin = s.end = row;
            s.left = s.right = info.column;
            anchor_ = s;
        }
        SetSelection(s);
        mode_ = Mode::Select;
        SetCapture();
        break;
    }
    case 4:
        mode_ = Mode::ResizePiece;
        SetCapture();
        break;
    default:
        break;
    }
}

pw::LRESULT DynGridView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    auto& d = GetDesktop();
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        Paint(pdc.dc(), pdc.PaintRect());
        return 0;
    }
    case pw::WM_ERASEBKGND:
        // Paint covers the whole window, so erasing first would just flicker.
        return 1;
    case pw::WM_SIZE:
        Wnd::WindowProc(msg, wp, lp);
        OnSizeChanged();
        Invalidate(false);
        return 0;
    case pw::WM_SETFOCUS:
    case pw::WM_KILLFOCUS:
        focus_ = msg == pw::WM_SETFOCUS;
        FocusLine(-1);
        Invalidate(false);
        return 0;
    case pw::WM_KEYDOWN:
        OnKeyDown(uint32_t(wp));
        return 0;
    case pw::WM_MOUSEWHEEL:
        // Three lines per wheel message; the sign of the high word gives the direction.
        for (int i = 0; i < 3; ++i) {
            if (int16_t(pw::HIWORD(wp)) > 0)
                ScrollLinesUp(1, 1);
            else
                ScrollLinesDown(1, 1);
        }
        return 1;
    case pw::WM_VSCROLL: {
        if (top_ == rows_.end() || top_->IsGap()) return 0;
        switch (int(pw::LOWORD(wp))) {
        case pw::SB_LINEUP: ScrollLinesUp(1, 1); break;
        case pw::SB_LINEDOWN: ScrollLinesDown(1, 1); break;
        case pw::SB_PAGEUP:
            ScrollPageUp();
            set_scrollbar();
            Invalidate(false);
            break;
        case pw::SB_PAGEDOWN:
            ScrollPageDown();
            set_scrollbar();
            Invalidate(false);
            break;
        case pw::SB_THUMBPOSITION:
        case pw::SB_THUMBTRACK: {
            const int count = rows_.size();
            // The position is turned back into a row index and kept inside the list, as the scroll
            // range is longer than the rows.
            const int index = std::clamp(vscroll2line(int(pw::HIWORD(wp)), count), 0, std::max(0, count - 2));
            // The list has no direct access by index, so it is walked; gaps at the target are
            // passed over to reach a real row.
            Iterator it = rows_.begin();
            for (int i = 0; i < index && it != rows_.end(); ++i) ++it;
            while (it != rows_.end() && it->IsGap()) ++it;
            if (it != rows_.end()) GoToTime(it->time, it->delta, 1);
            break;
        }
        default: break;
        }
        return 0;
    }
    case pw::WM_LBUTTONDOWN:
        FocusLine(-1);
        SetFocus();
        OnLButtonDown(pw::PointFromLParam(lp), uint32_t(wp));
        return 0;
    case pw::WM_MOUSEMOVE: {
        const Point pt = pw::PointFromLParam(lp);
        if (mode_ == Mode::PressColumn || mode_ == Mode::DragColumn) {
            ProceedCaptureColumn(pt);
        } else if (mode_ == Mode::ResizeColumn) {
            DynGridViewColumn* c = GetDisplayColumn(resizePiece_, resizeCol_);
            const int w = std::max(10, c->width + int(pt.x) - resizeEdge_);
            if (c && w != c->width) {
                c->width = c->user_width = w;
                OnSizeChanged();
                // OnSizeChanged can change the widths again, so the edge is measured anew and not
                // taken from the pointer.
                resizeEdge_ = KonKolumny(resizePiece_, resizeCol_);
                RedrawWindow();
            }
        } else if (mode_ == Mode::ResizePiece) {
            const int total = pieces_[0].width + pieces_[1].width;
            // Each piece keeps at least 26 pixels in a wide enough window. The +1 below counts the
            // dividing pixel: with 800 for both pieces and the pointer at 200, the proportion is
            // 200000 / 801 = 249.
            const int w0 = std::clamp(int(pt.x), 26, std::max(26, total - 26));
            proportion_ = total > 0 ? w0 * 1000 / (total + 1) : 500;
            OnSizeChanged();
            RedrawWindow();
        } else if (mode_ == Mode::None) {
            // Hovering: the mouse is held while it is over the rows, so that
            // leaving them takes the underline away.
            Point screen = pt;
            ClientToScreen(&screen);
            const Rect a = GetTableArea();
            if (d.WindowFromPoint(screen) == GetSafeHwnd() && a.Contains(pt)) {
                if (d.GetCapture() != GetSafeHwnd()) SetCapture();
                // Windows sends no cursor message while the mouse is captured, so it is sent by
                // hand to keep the resize cursor working.
                SendMessage(pw::WM_SETCURSOR, pw::WPARAM(GetSafeHwnd()), pw::MAKELPARAM(pw::HTCLIENT, pw::WM_MOUSEMOVE));
                SGridViewHitTestInfo info;
                if (HitTest(pt, &info) == 3 && focus_) FocusLine(info.line);
            } else {
                if (d.GetCapture() == GetSafeHwnd() && d.WindowFromPoint(screen) != GetSafeHwnd()) d.ReleaseCapture();
                FocusLine(-1);
            }
        } else if (mode_ == Mode::Select) {
            SGridViewHitTestInfo info;
            if (HitTest(pt, &info) == 3 && info.piece == 1 && info.column < GetColumnsCount(1)) {
                // Back over the cells the pointer itself sets the selection, so the timer is not
                // needed.
                StopAutoScroll();
                const ev_time row = LineToTime(info.line);
                if (row.IsValid()) ExtendSelection(row, info.column);
            } else {
                // Outside the cells the timer takes over and scrolls until the pointer returns.
                StartAutoScroll();
            }
        }
        return 0;
    }
    case pw::WM_TIMER:
        if (wp == kAutoScrollTimer) OnAutoScroll();
        return 0;
    case pw::WM_RBUTTONDOWN:
        StopAutoScroll();
        // A point outside the table hits nothing, so the columns stay where they were and the drag
        // is just cleaned up.
        if (mode_ == Mode::DragColumn) EndDragColumn(pw::Point(-1, -1));
        mode_ = Mode::None;
        d.ReleaseCapture();
        return Wnd::WindowProc(msg, wp, lp);
    case pw::WM_LBUTTONUP:
        StopAutoScroll();
        if (mode_ == Mode::DragColumn) EndDragColumn(pw::PointFromLParam(lp));
        if (mode_ == Mode::PressColumn) {
            // A column no longer pressed (a drag that could not start) keeps
            // the selection as it was.
            DynGridViewColumn* c = GetDisplayColumn(pressPiece_, pressCol_);
            if (c && (c->GetState() & 4)) {
                // Read before SelectColumns clears it: a click on an unselected column leaves it
                // as the only selected one in its piece, and a click on a selected one leaves
                // none.
                const bool wasSelected = c->GetState() & 1;
                SelectColumns(pressPiece_, 0, GetColumnsCount(pressPiece_), 0, 1);
                c->SetState(c->GetState() & ~4);
                if (!wasSelected) {
                    c->SetState(c->GetState() | 1);
                    colAnchor_[pressPiece_] = pressCol_;
                }
                selection_.begin.time = selection_.end.time = -1;
                Invalidate(false);
            }
        }
        // Reset before the capture is released, so later mouse moves count as hovering again.
        mode_ = Mode::None;
        {
            SGridViewHitTestInfo info;
            if (HitTest(pw::PointFromLParam(lp), &info) == 3 && info.piece == 1) FocusLine(info.line);
        }
        d.ReleaseCapture();
        return 0;
    case pw::WM_SETCURSOR:
        if (pw::LOWORD(uint64_t(lp)) == pw::HTCLIENT) {
            Point p = d.GetCursorPos();
            ScreenToClient(&p);
            const int hit = HitTest(p, nullptr);
            // Results 2 and 4 are the places where a drag resizes; returning 1 keeps the default
            // handling from setting another cursor.
            if (hit == 2 || hit == 4) {
                d.SetCursor(pw::IDC_SIZEWE);
                return 1;
            }
        }
        return Wnd::WindowProc(msg, wp, lp);
    default:
        return Wnd::WindowProc(msg, wp, lp);
    }
}

}  // namespace ukit
