/*
 * Draws and runs a grid window split into two side-by-side pieces. Columns are stored once in
 * columns_, while each piece's mapping lists their handles in display order, so moving a column
 * changes only the mapping. The first piece fits its columns to its width and the second scrolls
 * sideways; RecalcLayout and OnSizeChanged bring widths, scroll positions and the scroll bar in
 * line before painting. Mouse presses go through HitTest, and its result starts a line focus, a
 * column press, a column resize or a splitter drag, which later moves carry on and the button
 * release ends.
 */
#include "ukit40_ui/splitgrid.h"

#include "platform_draw/raster.h"
#include "platform_window/bitmaptools.h"
#include "platform_window/syscolors.h"

#include <algorithm>

namespace ukit {

namespace draw = plat::draw;
using pw::Point;
using pw::Rect;

CSplitGridViewColumn::CSplitGridViewColumn(const CSplitGridView* view, int handle, const CGridViewColumnSpec& s)
    : spec(s), view_(view), handle_(handle) {
    // spec.width excludes the vertical grid line and GetWidth includes it: with a grid width of 1,
    // a given width of 80 is stored as 79 and reported as 80.
    spec.width = s.width - view->GetVertGridWidth();
}
int CSplitGridViewColumn::GetWidth() const { return spec.width + view_->GetVertGridWidth(); }
void CSplitGridViewColumn::SetWidth(int w) { spec.width = w - view_->GetVertGridWidth(); }
int CSplitGridViewColumn::GetUserWidth() const { return spec.user_width + view_->GetVertGridWidth(); }
void CSplitGridViewColumn::SetUserWidth(int w) { spec.user_width = w - view_->GetVertGridWidth(); }

// There is no window yet, so the font is measured on a small off-screen surface. A text height of
// 16 and hgrid_ of 1 give 17 * 3 / 2 = 25. The height is at least 1 because LinesInWindow and
// HitTest divide by it.
CSplitGridView::CSplitGridView() : font_(draw::StockFont(draw::SYSTEM_FONT)) {
    selFont_ = font_;
    selFont_.weight = draw::FW_BOLD;
    pieces_[0].scrolls = 0;
    pieces_[1].scrolls = 1;
    colours_[8] = pw::GetSysColor(pw::COLOR_HIGHLIGHT);
    draw::RasterDC dc(draw::Size{4, 4});
    dc.SelectFont(font_);
    lineHeight_ = std::max(1, (int(dc.GetTextExtent("I").cy) + hgrid_) * 3 / 2);
}

CSplitGridView::~CSplitGridView() = default;

bool CSplitGridView::CreateView(pw::HWND parent, const Rect& rect, uint32_t id) {
    if (!Create("Window", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_VSCROLL, rect, parent, id)) return false;
    // The layout needs the client area, and OnSizeChanged does nothing without a window, so it
    // runs after Create.
    OnSizeChanged();
    return true;
}

// ---- Columns ----

int CSplitGridView::GetColumnsCount(int piece) const {
    // An unknown piece counts as having no columns, which also makes GetDisplayColumn return null
    // for it.
    return piece == 0 || piece == 1 ? int(pieces_[size_t(piece)].mapping.size()) : 0;
}

// The binary search needs columns_ sorted by handle. That holds because handles only grow, new
// columns go to the end and removal keeps the order.
CSplitGridViewColumn* CSplitGridView::GetColumn(int handle) {
    auto it = std::lower_bound(columns_.begin(), columns_.end(), handle,
                               [](const CSplitGridViewColumn& c, int h) { return c.GetHandle() < h; });
    return it != columns_.end() && it->GetHandle() == handle ? &*it : nullptr;
}

CSplitGridViewColumn* CSplitGridView::GetDisplayColumn(int piece, int index) {
    if (index < 0 || index >= GetColumnsCount(piece)) return nullptr;
    return GetColumn(pieces_[size_t(piece)].mapping[size_t(index)]);
}

int CSplitGridView::InsertColumn(int piece, int pos, const CGridViewColumnSpec& spec, int redraw) {
    pos = std::min(pos, GetColumnsCount(piece));
    const int handle = nextHandle_++;
    CSplitGridViewColumn c(this, handle, spec);
    // Each column needs one item per line, since painting pairs item l with lines_[l].
    for (size_t i = 0; i < lines_.size(); ++i) c.PushBackItem({});
    columns_.push_back(std::move(c));
    // The column must already be in columns_, because AddColumnMapping may look up each mapped
    // handle.
    AddColumnMapping(piece, std::max(pos, 0), handle);
    if (redraw) RecalcLayout(1);
    return handle;
}

void CSplitGridView::AddColumnMapping(int piece, int pos, int handle) {
    if (piece != 0 && piece != 1) return;
    Piece& p = pieces_[size_t(piece)];
    pos = std::clamp(pos, 0, int(p.mapping.size()));
    p.mapping.insert(p.mapping.begin() + pos, handle);
    if (!p.scrolls) {
        const int n = int(p.mapping.size());
        for (int i = 0; i < n; ++i) {
            CSplitGridViewColumn* c = GetColumn(p.mapping[size_t(i)]);
            // Remembers the present width before it is overwritten, so that ustaw_cz can grow the
            // column back to it when there is room.
            c->SetUserWidth(c->GetWidth());
            // Shares the width evenly, giving the remainder to the leftmost columns: 100 over
            // three columns becomes 34, 33 and 33.
            c->SetWidth(p.width / n + (i < p.width % n ? 1 : 0));
        }
    }
}

void CSplitGridView::RemoveColumn(int handle, int redraw) {
    auto it = std::find_if(columns_.begin(), columns_.end(), [&](const auto& c) { return c.GetHandle() == handle; });
    if (it == columns_.end()) return;
    columns_.erase(it);
    // A handle must leave the mappings together with its column, because layout and painting use
    // the result of GetColumn on mapped handles without a null check.
    for (Piece& p : pieces_) p.mapping.erase(std::remove(p.mapping.begin(), p.mapping.end(), handle), p.mapping.end());
    if (redraw) RecalcLayout(1);
}

// Bit 1 of the column state means selected. Format bit 8 is required to select a column but not to
// deselect it, and parts of the range outside the piece are ignored.
void CSplitGridView::SelectColumns(int piece, int first, int count, int select, int clearFirst) {
    if (piece != 0 && piece != 1) return;
    if (clearFirst)
        for (int h : pieces_[size_t(piece)].mapping) GetColumn(h)->SetState(GetColumn(h)->GetState() & ~1);
    for (int i = std::max(first, 0); i < first + count && i < GetColumnsCount(piece); ++i) {
        CSplitGridViewColumn* c = GetDisplayColumn(piece, i);
        if (!select)
            c->SetState(c->GetState() & ~1);
        else if (c->spec.format & 8)
            c->SetState(c->GetState() | 1);
    }
    if (GetSafeHwnd()) RedrawWindow();
}

// pos counts the selected columns as still in place, so those left of it are subtracted first.
// With A B C D, A and C selected and pos 3, two are removed before it, pos becomes 1 and the
// result is B A C D. The moved columns keep their order.
void CSplitGridView::MoveSelectedColumns(int piece, int pos) {
    if (piece != 0 && piece != 1) return;
    Piece& p = pieces_[size_t(piece)];
    pos = std::min(pos, int(p.mapping.size()));
    std::vector<int> moved;
    int before = 0;
    for (int i = 0; i < int(p.mapping.size()); ++i)
        if (GetColumn(p.mapping[size_t(i)])->GetState() & 1) {
            moved.push_back(p.mapping[size_t(i)]);
            if (i < pos) ++before;
        }
    pos -= before;
    for (int h : moved) p.mapping.erase(std::find(p.mapping.begin(), p.mapping.end(), h));
    for (size_t i = 0; i < moved.size(); ++i) AddColumnMapping(piece, pos + int(i), moved[i]);
    RecalcLayout(0);
}

// ---- Lines ----

void CSplitGridView::SelectLines(int first, int count) {
    // Adds to the lines already selected; nothing is cleared first.
    for (int i = std::max(first, 0); i < first + count && i < GetLinesCount(); ++i) lines_[size_t(i)].state |= 1;
    if (GetSafeHwnd()) {
        Invalidate(false);
        UpdateWindow();
    }
}

// Focus uses the same state bit as SelectLines, so the line losing focus also loses its selection.
// A line out of range, such as -1, leaves no line marked by this call.
void CSplitGridView::FocusLine(int line, bool now) {
    if (line == focused_) return;
    if (focused_ >= 0 && focused_ < GetLinesCount()) lines_[size_t(focused_)].state &= ~1u;
    focused_ = line;
    if (line >= 0 && line < GetLinesCount()) lines_[size_t(line)].state |= 1;
    if (GetSafeHwnd()) {
        Invalidate(false);
        if (now) UpdateWindow();
    }
}

int CSplitGridView::LinesInWindow() const {
    // The extra 1 counts a partly visible line: a height of 100 with a header of 20 and lines of
    // 25 gives 80 / 25 + 1 = 4.
    return std::max(1, (int(GetAreaRect().Height()) - GetHeaderHeight()) / lineHeight_ + 1);
}

// ---- Geometry ----

Rect CSplitGridView::GetAreaRect() const {
    if (!GetSafeHwnd()) return {};
    Rect c = GetClientRect();
    // The strip left out at the bottom is filled separately by Paint.
    c.bottom = std::max<int32_t>(c.top, c.bottom - scrollBarHeight_);
    return c;
}

Rect CSplitGridView::GetPieceRect(int piece) const {
    if (piece != 0 && piece != 1) return {};
    const Rect a = GetAreaRect();
    const Piece& p = pieces_[size_t(piece)];
    // The piece is cut to the area so that clipping and scrolling work with what can really be
    // seen.
    return {std::max<int32_t>(a.left, std::min<int32_t>(p.origin, a.right)), a.top,
            std::min<int32_t>(a.right, std::max<int32_t>(a.left, p.origin + p.width)), a.bottom};
}

int CSplitGridView::GetTotalWidth(int piece) const {
    if (piece != 0 && piece != 1) return 0;
    int w = 0;
    for (int h : pieces_[size_t(piece)].mapping) w += const_cast<CSplitGridView*>(this)->GetColumn(h)->GetWidth();
    return w;
}

// proportion_ is the first piece's share in thousandths. With a width of 801 and a share of 500,
// the first piece gets 400, and the second starts at 401 and also gets 400, which leaves one pixel
// between them.
void CSplitGridView::prop_to_szer() {
    const int A = int(GetAreaRect().Width());
    pieces_[0].origin = 0;
    pieces_[0].width = proportion_ * A / 1000;
    pieces_[1].origin = pieces_[0].width + 1;
    pieces_[1].width = std::max(0, A - pieces_[0].width - 1);
}

// The reverse of prop_to_szer: widths of 300 and 500 give 375. An even split stands in when there
// is no width to divide.
void CSplitGridView::szer_to_prop() {
    const int sum = pieces_[0].width + pieces_[1].width;
    proportion_ = sum > 0 ? pieces_[0].width * 1000 / sum : 500;
}

// Fits a piece's columns to W and returns the width reached, which can exceed W once the columns
// are down to 10 pixels.
int CSplitGridView::ustaw_cz(int piece, int W) {
    if ((piece != 0 && piece != 1) || pieces_[size_t(piece)].mapping.empty()) return 0;
    std::vector<CSplitGridViewColumn*> cols;
    for (int h : pieces_[size_t(piece)].mapping) cols.push_back(GetColumn(h));
    int d = W - GetTotalWidth(piece);
    if (d >= 0) {
        // Columns narrowed earlier grow back first, from the left, and the last one takes the
        // rest. For W 200 and widths 60 and 100 with user widths 80 and 100, the 40 spare pixels
        // go 20 to each, giving 80 and 120.
        for (auto* c : cols) {
            if (d <= 0) break;
            if (c->GetWidth() < c->GetUserWidth()) {
                const int add = std::min(d, c->GetUserWidth() - c->GetWidth());
                c->SetWidth(c->GetWidth() + add);
                d -= add;
            }
        }
        cols.back()->SetWidth(cols.back()->GetWidth() + d);
    } else {
        int c = -d;
        // Shrinking starts at the right. Widths 50 and 40 fitted to 50 must lose 40: the last
        // gives 30 and stops at 10, the first gives 10 and ends at 40.
        for (auto it = cols.rbegin(); it != cols.rend() && c > 0; ++it)
            if ((*it)->GetWidth() > 10) {
                const int take = std::min(c, (*it)->GetWidth() - 10);
                (*it)->SetWidth((*it)->GetWidth() - take);
                c -= take;
            }
    }
    return GetTotalWidth(piece);
}

// Returns the x of a column's right edge, or -1 when the walk from the first visible column does
// not reach it inside the piece.
int CSplitGridView::KonKolumny(int piece, int index) const {
    if (piece != 0 && piece != 1) return -1;
    const Piece& p = pieces_[size_t(piece)];
    // The column just before the first visible one ends at the piece's left border. This also
    // covers index -1, which Paint passes for a marker before the first column.
    if (p.offset == 0 && p.firstCol == index + 1) return p.origin;
    int x = p.origin - p.offset;
    for (int c = p.firstCol; c < int(p.mapping.size()); ++c) {
        x += const_cast<CSplitGridView*>(this)->GetColumn(p.mapping[size_t(c)])->GetWidth();
        if (c == index) return x;
        if (x > p.origin + p.width) return -1;
    }
    return -1;
}

// Returns 0 for nothing, 1 for a column header, 2 for a column's right edge, 3 for a line and 4
// for the splitter. The splitter and the edges can be hit only in the header.
int CSplitGridView::HitTest(Point pt, SGridViewHitTestInfo* info) const {
    SGridViewHitTestInfo local;
    SGridViewHitTestInfo& i = info ? *info : local;
    const Rect a = GetAreaRect();
    if (pt.y < a.top || pt.y >= a.bottom) return 0;
    auto* self = const_cast<CSplitGridView*>(this);
    if (pt.y >= GetHeaderHeight()) {
        const int line = firstLine_ + (int(pt.y) - GetHeaderHeight()) / lineHeight_;
        // A point below the last line counts as that line. Without lines this gives -1, and the
        // result is 0.
        i.line = std::min(line, GetLinesCount() - 1);
        i.piece = 0;
        i.column = 0;
        for (int k = 0; k < 2; ++k) {
            const Piece& p = pieces_[size_t(k)];
            if (pt.x < p.origin || pt.x >= p.origin + p.width) continue;
            int x = p.origin - p.offset;
            for (int c = p.firstCol; c < int(p.mapping.size()); ++c) {
                x += self->GetColumn(p.mapping[size_t(c)])->GetWidth();
                if (x > pt.x) {
                    i.piece = k;
                    i.column = c;
                    break;
                }
            }
        }
        return i.line < 0 ? 0 : 3;
    }
    for (int k = 0; k < 2; ++k) {
        const Piece& p = pieces_[size_t(k)];
        // Tested before the column edges, because the last fitted column of the first piece
        // normally ends at the same place and would take the hit.
        if (k == 0 && std::abs(int(pt.x) - (p.origin + p.width)) <= 2) {
            i.piece = 0;
            return 4;
        }
        if (pt.x < p.origin || pt.x > p.origin + p.width) continue;
        i.piece = k;
        int b = p.origin - p.offset;
        for (int c = p.firstCol; c < int(p.mapping.size()); ++c) {
            const int d = b + self->GetColumn(p.mapping[size_t(c)])->GetWidth();
            const bool whole = b >= p.origin && d <= p.origin + p.width;
            // A drop goes before or after the column, whichever edge is nearer: for column 2 from
            // 100 to 160, x 120 gives 2 and x 140 gives 3. A partly hidden column offers no drop
            // place.
            i.insert = whole ? (pt.x - b < d - pt.x ? c : c + 1) : -1;
            if (std::abs(d - int(pt.x)) <= 2) {
                i.column = c;
                return 2;
            }
            if (pt.x < d) {
                i.column = c;
                return 1;
            }
            b = d;
        }
        // Right of the last column there is no column to press, as this index is one past the end,
        // but a drop there appends.
        i.column = int(p.mapping.size());
        i.insert = int(p.mapping.size());
        return 1;
    }
    return 0;
}

// ---- Layout and scrolling ----

void CSplitGridView::CalcFirstVisibleColumn(int piece, int& delta) {
    Piece& p = pieces_[size_t(piece)];
    std::vector<int> widths;
    for (int h : p.mapping) widths.push_back(GetColumn(h)->GetWidth());
    // scrollX, firstCol and offset describe one scroll position and are handed over together.
    // ScrollLeft passes a positive delta and ScrollRight a negative one.
    ScrollPane(widths, &p.scrollX, &p.firstCol, &p.offset, delta);
}

// The piece widths come first, as the column fitting, the sideways scroll and the later steps
// build on them.
void CSplitGridView::OnSizeChanged() {
    if (!GetSafeHwnd()) return;
    prop_to_szer();
    for (int k = 0; k < 2; ++k) {
        Piece& p = pieces_[size_t(k)];
        if (!p.scrolls) ustaw_cz(k, p.width);
        const int total = GetTotalWidth(k);
        // Closes a gap at the right end after the piece grew or columns shrank: with total 500,
        // scrollX 300 and width 250, only 200 is covered, so the piece scrolls back by 50. During
        // a column resize this waits, so the dragged edge does not shift for that reason.
        if (resizeCol_ < 0 && p.scrollX > 0 && total - p.scrollX < p.width) {
            int delta = p.width + p.scrollX - total;
            CalcFirstVisibleColumn(k, delta);
        }
    }
    pw::SCROLLINFO v;
    v.fMask = pw::SIF_RANGE | pw::SIF_PAGE | pw::SIF_POS;
    // LinesInWindow counts a cut-off line, so an equal number of lines already needs the scroll
    // bar.
    if (GetLinesCount() >= LinesInWindow() && vbarAllowed_) {
        v.nMax = GetLinesCount();
        v.nPage = uint32_t(LinesInWindow());
        v.nPos = firstLine_;
    } else {
        firstLine_ = 0;
        v.nMax = 0, v.nPage = 0, v.nPos = 0;
    }
    GetDesktop().SetScrollInfo(hwnd_, pw::SB_VERT, v);
    if (firstLine_ + LinesInWindow() >= GetLinesCount()) firstLine_ = std::max(0, GetLinesCount() - LinesInWindow());
}

// Snaps each piece to the start of its first visible column. With widths 50, 60 and 70 and
// firstCol 2, scrollX becomes 110; if that column no longer exists, the piece returns to its
// beginning.
void CSplitGridView::RecalcLayout(int redraw) {
    for (int k = 0; k < 2; ++k) {
        Piece& p = pieces_[size_t(k)];
        if (p.firstCol < int(p.mapping.size())) {
            p.scrollX = 0;
            for (int c = 0; c < p.firstCol; ++c) p.scrollX += GetColumn(p.mapping[size_t(c)])->GetWidth();
        } else {
            p.firstCol = 0;
            p.scrollX = 0;
        }
        p.offset = 0;
    }
    OnSizeChanged();
    if (redraw && GetSafeHwnd()) RedrawWindow();
}

// Returns 1 if the piece was scrolled and 0 if nothing is hidden on the left or n is not positive.
int CSplitGridView::ScrollLeft(int piece, int n) {
    if ((piece != 0 && piece != 1) || pieces_[size_t(piece)].scrollX <= 0 || n <= 0) return 0;
    CalcFirstVisibleColumn(piece, n);
    if (GetSafeHwnd()) Invalidate(false);
    return 1;
}

int CSplitGridView::ScrollRight(int piece, int n) {
    if (piece != 0 && piece != 1) return 0;
    const Piece& p = pieces_[size_t(piece)];
    // Stops once the right end of the last column is in view.
    if (int(GetPieceRect(piece).Width()) + p.scrollX >= GetTotalWidth(piece) || n <= 0) return 0;
    int delta = -n;
    CalcFirstVisibleColumn(piece, delta);
    if (GetSafeHwnd()) Invalidate(false);
    return 1;
}

void CSplitGridView::ScrollLines(int n) {
    const int first = std::clamp(firstLine_ + n, 0, std::max(0, GetLinesCount() - LinesInWindow() + 1));
    if (first == firstLine_) return;
    firstLine_ = first;
    if (!GetSafeHwnd()) return;
    Invalidate(false);
    pw::SCROLLINFO v;
    v.fMask = pw::SIF_POS;
    v.nPos = firstLine_;
    GetDesktop().SetScrollInfo(hwnd_, pw::SB_VERT, v);
}

// ---- Painting ----

void CSplitGridView::PaintColumn(draw::DC& dc, CSplitGridViewColumn& c, int x, int first, int last) {
    // W is the width without the grid line; the G pixels after it belong to the line drawn at the
    // end.
    const int W = c.spec.width, G = vgrid_, H = GetHeaderHeight(), h = lineHeight_;
    dc.SetBkMode(draw::TRANSPARENT);
    const uint32_t align = (c.spec.format & 1) ? draw::DT_LEFT : (c.spec.format & 2) ? draw::DT_RIGHT : draw::DT_CENTER;
    const uint32_t flags = draw::DT_SINGLELINE | draw::DT_VCENTER | draw::DT_NOPREFIX | draw::DT_NOCLIP | align;
    // Bits 1 and 4 of the column state, selected and held down, are passed on as one flag.
    if (style_ & 8) PaintGridHeaderCell(dc, x, W, G, H, (c.GetState() & 5) != 0, c.Title(), c.spec.format);
    const bool sel = c.GetState() & 1;
    // The column background goes down first, and marked lines are then painted over it.
    dc.FillSolidRect({x, H, x + W + 1, H + (last - first) * h}, sel ? colours_[2] : c.spec.bkcolor);
    int y = H;
    // A column may hold fewer items than there are lines to show, so both limits apply.
    for (int l = first; l < last && l < c.ItemCount(); ++l, y += h) {
        const bool marked = lines_[size_t(l)].state & 3;
        if (marked) dc.FillSolidRect({x, y, x + W, y + h}, colours_[2]);
        dc.SetTextColor(marked || sel ? colours_[6] : c.spec.textcolor);
        const auto old = dc.SelectFont(marked ? selFont_ : font_);
        Rect r{x, y, x + W, y + h};
        const std::string& t = c.GetItem(l).text;
        dc.DrawText(t.empty() ? " " : CGridView::Shorten(dc, t, W), &r, flags);
        dc.SelectFont(old);
    }
    // After the loop y is the bottom of the last line drawn, so the vertical grid line ends there.
    if (style_ & 4) pw::DrawDitheredRectangle(dc, {x + W + G / 2, H + 1, x + W + G / 2 + 1, y + 1}, colours_[1], colours_[4]);
}

void CSplitGridView::Paint(draw::DC& dc, const Rect& clip) {
    const int first = firstLine_, last = std::min(firstLine_ + LinesInWindow(), GetLinesCount());
    const auto oldFont = dc.SelectFont(font_);
    dc.SetBkColor(colours_[4]);
    dc.SetTextColor(colours_[5]);
    const Rect a = GetAreaRect();
    for (int k = 0; k < 2; ++k) {
        const Piece& p = pieces_[size_t(k)];
        const Rect pr = GetPieceRect(k);
        dc.SaveDC();
        // Clipping keeps a partly scrolled column from painting over the other piece; RestoreDC
        // lifts it before the splitter is drawn.
        dc.IntersectClipRect(pr);
        int x = p.origin - p.offset;
        for (int c = p.firstCol; c < int(p.mapping.size()); ++c) {
            CSplitGridViewColumn* col = GetColumn(p.mapping[size_t(c)]);
            const int right = x + col->GetWidth();
            // Columns wholly left of the repaint area are skipped, and the walk stops after the
            // one that crosses its right side.
            if (right > clip.left) PaintColumn(dc, *col, x, first, last);
            if (right > clip.right) break;
            x = right;
        }
        const int total = GetTotalWidth(k);
        // The horizontal lines come after the columns, whose fills would cover them. With a header
        // of 20, hgrid_ 1 and lines of 25, the first is at y 44, the bottom pixel row of the first
        // line.
        for (int i = 1; i <= last - first; ++i) {
            const int y = GetHeaderHeight() - hgrid_ / 2 - 1 + i * lineHeight_;
            pw::DrawDitheredRectangle(dc, {pr.left, y, pr.left + std::min(total - p.scrollX, int(pr.Width())), y + 1},
                                      colours_[1], colours_[4]);
        }
        // The space right of the columns and below the lines must be filled here, because
        // WM_ERASEBKGND is answered without erasing.
        const int xe = p.origin + std::max(total - p.scrollX, 0);
        if (xe < p.origin + p.width) dc.FillSolidRect({xe, 0, p.origin + p.width + 1, a.bottom + 1}, colours_[4]);
        const int bottom = GetHeaderHeight() + (last - first) * lineHeight_;
        if (bottom < a.bottom) dc.FillSolidRect({pr.left, bottom, pr.right + 1, a.bottom + 1}, colours_[4]);
        dc.RestoreDC(-1);
    }
    const int split = pieces_[0].origin + pieces_[0].width;
    dc.FillSolidRect({split, a.top, split + vgrid_, a.bottom}, colours_[7]);
    const Rect c = GetClientRect();
    dc.FillSolidRect({0, a.bottom, c.right, c.bottom}, pw::GetSysColor(pw::COLOR_BTNFACE));
    if (markerPos_ >= 0 && dragPiece_ >= 0) {
        // The marker stands on the right edge of the column before the drop place, a stem through
        // the header with a short bar at each end.
        const int x = KonKolumny(dragPiece_, markerPos_ - 1);
        const int H = GetHeaderHeight();
        dc.FillSolidRect({x - 1, 0, x + 1, H}, 0);
        dc.FillSolidRect({x - 3, 0, x + 3, 2}, 0);
        dc.FillSolidRect({x - 3, H, x + 3, H + 2}, 0);
    }
    dc.SelectFont(oldFont);
}

// ---- Mouse ----

void CSplitGridView::EndCaptureColumn() {
    CSplitGridViewColumn* c = GetDisplayColumn(capPiece_, capCol_);
    if (!c) return;
    if (!(c->GetState() & 4)) {
        // A drag that could not start (other columns were selected): the
        // selection stays as it was.
        capCol_ = -1;
        RedrawWindow();
        return;
    }
    Piece& p = pieces_[size_t(capPiece_)];
    // A plain click clears the other columns but keeps this one's own bit, so that the toggle
    // below still sees its old state: a selected column becomes unselected, and an unselected one
    // becomes the sole selection.
    if (!shift_ && !ctrl_) {
        if (c->GetState() & 1) {
            SelectColumns(capPiece_, 0, GetColumnsCount(capPiece_), 0, 0);
            c->SetState(c->GetState() | 1);
        } else {
            SelectColumns(capPiece_, 0, GetColumnsCount(capPiece_), 0, 0);
        }
    } else if (shift_ && !ctrl_) {
        // The range runs from the anchor to the clicked column in either direction: anchor 1 and a
        // click on 4 select columns 1 to 4. range_ then keeps the toggle below from undoing the
        // clicked column.
        const int a = std::min(p.anchor, capCol_), b = std::max(p.anchor, capCol_);
        SelectColumns(capPiece_, a, b - a + 1, 1, 1);
        range_ = 1;
    }
    if (c->GetState() & 4) {
        if ((c->GetState() & 1) && !range_) {
            c->SetState(c->GetState() & ~1);
        } else if (!(c->GetState() & 1) && !range_) {
            c->SetState(c->GetState() | 1);
            // The anchor moves only when a click selects a column, not when it deselects one or
            // extends a range.
            p.anchor = capCol_;
        }
        range_ = 0;
        c->SetState(c->GetState() & ~4);
    }
    capCol_ = -1;
    RedrawWindow();
}

// ---- Auto-scroll ----

namespace {
constexpr uint32_t kSplitAutoScrollTimer = 1;
}

// Returns 1 in the left scroll zone and 2 in the right one, each 20 pixels wide, and 0 elsewhere
// or when the piece cannot scroll that way. For a piece from 401 with width 400, the zones are x
// up to 420 and from 782.
int CSplitGridView::AutoScrollHitTest(Point pt) const {
    const Rect a = GetAreaRect();
    if (pt.x <= a.left || pt.x >= a.right || pt.y <= a.top || pt.y >= a.bottom) return 0;
    for (int k = 0; k < 2; ++k) {
        const Piece& p = pieces_[size_t(k)];
        if (pt.x < p.origin || pt.x >= p.origin + p.width) continue;
        const bool canLeft = p.scrollX > 0;
        const bool canRight = int(GetPieceRect(k).Width()) + p.scrollX < GetTotalWidth(k);
        if (int(pt.x) - p.origin < 20 && canLeft) return 1;
        if (p.origin + p.width - int(pt.x) < 20 && canRight) return 2;
        return 0;
    }
    return 0;
}

void CSplitGridView::BeginAutoScroll() {
    if (!GetSafeHwnd()) return;
    auto& d = GetDesktop();
    Point pt = d.GetCursorPos();
    ScreenToClient(&pt);
    // A piece is chosen only if the press starts inside a scroll zone; otherwise the timer runs
    // but does nothing.
    autoPiece_ = -1;
    if (AutoScrollHitTest(pt) != 0)
        for (int k = 0; k < 2; ++k)
            if (pt.x >= pieces_[size_t(k)].origin && pt.x < pieces_[size_t(k)].origin + pieces_[size_t(k)].width)
                autoPiece_ = k;
    SetTimer(kSplitAutoScrollTimer, 50);
    autoScroll_ = true;
    SetCapture();
}

// Unlike BeginAutoScroll, the piece is fixed at once, so scrolling can begin when the drag reaches
// an edge later.
void CSplitGridView::BeginDragAutoScroll(int piece) {
    if (!GetSafeHwnd()) return;
    autoPiece_ = piece;
    SetTimer(kSplitAutoScrollTimer, 50);
    autoScroll_ = true;
    SetCapture();
}

// Does nothing when no scrolling is active. The mouse capture stays, and the button-up case
// releases it.
void CSplitGridView::EndAutoScroll() {
    if (!autoScroll_) return;
    KillTimer(kSplitAutoScrollTimer);
    autoScroll_ = false;
    autoPiece_ = -1;
}

void CSplitGridView::OnAutoScrollTimer() {
    auto& d = GetDesktop();
    // A key state of zero or more means the left button is up.
    if (autoPiece_ < 0 || d.GetKeyState(pw::VK_LBUTTON) >= 0) return;
    Point pt = d.GetCursorPos();
    ScreenToClient(&pt);
    const Piece& p = pieces_[size_t(autoPiece_)];
    if (pt.x < p.origin || pt.x >= p.origin + p.width) return;
    const int zone = AutoScrollHitTest(pt);
    if (zone == 0) return;
    // The marker goes while the columns move under it, and comes back at
    // the place now under the cursor.
    markerPos_ = -1;
    if (zone == 1)
        ScrollLeft(autoPiece_, 6);
    else
        ScrollRight(autoPiece_, 6);
    // The columns moved while the pointer may have stood still, so no mouse message would update
    // the marker.
    if (dragPiece_ == autoPiece_) {
        SGridViewHitTestInfo info;
        const int hit = HitTest(pt, &info);
        if ((hit == 1 || hit == 2) && info.piece == dragPiece_) markerPos_ = info.insert;
    }
    RedrawWindow();
}

pw::LRESULT CSplitGridView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    auto& d = GetDesktop();
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        Paint(pdc.dc(), pdc.PaintRect());
        return 0;
    }
    case pw::WM_ERASEBKGND:
        // Reports the background as erased, which avoids flicker; Paint fills the client area
        // itself.
        return 1;
    case pw::WM_SIZE:
        Wnd::WindowProc(msg, wp, lp);
        OnSizeChanged();
        RedrawWindow();
        return 0;
    case pw::WM_MOUSEWHEEL:
        // The wheel amount is signed, hence the cast; a positive value scrolls up.
        ScrollLines(int16_t(pw::HIWORD(wp)) > 0 ? -3 : 3);
        return 1;
    case pw::WM_VSCROLL:
        switch (int(pw::LOWORD(wp))) {
        case pw::SB_LINEUP: ScrollLines(-1); break;
        case pw::SB_LINEDOWN: ScrollLines(1); break;
        // A page keeps one line of overlap: with 5 lines in the window, it moves by 4.
        case pw::SB_PAGEUP: ScrollLines(-LinesInWindow() + 1); break;
        case pw::SB_PAGEDOWN: ScrollLines(LinesInWindow() - 1); break;
        case pw::SB_THUMBPOSITION:
        case pw::SB_THUMBTRACK: ScrollLines(int(pw::HIWORD(wp)) - firstLine_); break;
        default: break;
        }
        return 0;
    case pw::WM_LBUTTONDOWN: {
        SetFocus();
        const Point pt = pw::PointFromLParam(lp);
        SGridViewHitTestInfo info;
        switch (HitTest(pt, &info)) {
        case 1:
            if (CSplitGridViewColumn* c = GetDisplayColumn(info.piece, info.column)) {
                // The keys are stored as they are at the press, because EndCaptureColumn applies
                // them only at the release.
                shift_ = (wp & pw::MK_SHIFT) ? 1 : 0;
                ctrl_ = (wp & pw::MK_CONTROL) ? 1 : 0;
                // Columns without format bit 8 cannot be pressed, so they can be neither selected
                // by a click nor dragged.
                if (c->spec.format & 8) {
                    capPiece_ = info.piece;
                    capCol_ = info.column;
                    c->SetState(c->GetState() | 4);
                    SetCapture();
                    RedrawWindow();
                }
            }
            break;
        case 2:
            resizePiece_ = info.piece;
            resizeCol_ = info.column;
            // Moves are measured from this x, the edge's place at the press.
            resizeEdge_ = KonKolumny(info.piece, info.column);
            SetCapture();
            break;
        case 3:
            FocusLine(info.line, true);
            BeginAutoScroll();
            break;
        case 4:
            resizedPiece_ = 0;
            SetCapture();
            break;
        default: break;
        }
        return 0;
    }
    case pw::WM_MOUSEMOVE: {
        const Point pt = pw::PointFromLParam(lp);
        if (resizedPiece_ == 0) {
            Piece &L = pieces_[0], &R = pieces_[1];
            int dx = int(pt.x) - (L.origin + L.width);
            // Keeps both pieces at 25 pixels or more: if the right piece is 100 wide, a move of 90
            // is cut to 75.
            if (dx > 0 && R.width - dx <= 25) dx = R.width - 25;
            if (dx < 0 && L.width + dx <= 25) dx = 25 - L.width;
            if (dx != 0) {
                L.width += dx;
                R.width -= dx;
                R.origin += dx;
                // The new share must be stored first, since OnSizeChanged starts by computing the
                // widths from proportion_ and would otherwise undo the drag.
                szer_to_prop();
                OnSizeChanged();
                RedrawWindow();
            }
        } else if (resizeCol_ >= 0) {
            CSplitGridViewColumn* c = GetDisplayColumn(resizePiece_, resizeCol_);
            const int w = std::max(10, c->spec.width + int(pt.x) - resizeEdge_);
            if (w != c->spec.width) {
                // Setting the user width as well makes this the width that ustaw_cz grows the
                // column back to.
                c->spec.width = c->spec.user_width = w;
                OnSizeChanged();
                RedrawWindow();
                // Refitting may have put the edge somewhere other than under the pointer, so it is
                // read again.
                resizeEdge_ = KonKolumny(resizePiece_, resizeCol_);
            }
        } else if (capCol_ >= 0 || dragPiece_ >= 0) {
            SGridViewHitTestInfo info;
            const int hit = HitTest(pt, &info);
            if (dragPiece_ < 0 && hit == 1 && info.piece == capPiece_ && info.column != capCol_) {
                // The press becomes a drag of the selected columns.
                CSplitGridViewColumn* c = GetDisplayColumn(capPiece_, capCol_);
                // With the held bit gone, a release without a drag leaves the selection alone in
                // EndCaptureColumn.
                c->SetState(c->GetState() & ~4);
                bool any = false;
                for (int i = 0; i < GetColumnsCount(capPiece_); ++i) any |= (GetDisplayColumn(capPiece_, i)->GetState() & 1) != 0;
                // A selected column drags the whole selection along. If nothing is selected, the
                // pressed column is selected just for the drag, and dragSelectedOnly_ records that
                // the release must undo it. If only others are selected, no drag starts.
                if (c->GetState() & 1 || !any) {
                    dragSelectedOnly_ = !(c->GetState() & 1);
                    c->SetState(c->GetState() | 1);
                    dragPiece_ = capPiece_;
                    capCol_ = -1;
                    // Near the piece's edges it scrolls under the drag on the timer.
                    BeginDragAutoScroll(dragPiece_);
                }
            }
            if (dragPiece_ >= 0) {
                const int marker = (hit == 1 || hit == 2) && info.piece == dragPiece_ ? info.insert : -1;
                if (marker != markerPos_) {
                    markerPos_ = marker;
                    RedrawWindow();
                }
            }
        }
        return 0;
    }
    case pw::WM_LBUTTONUP: {
        const Point pt = pw::PointFromLParam(lp);
        if (resizeCol_ >= 0) resizeCol_ = -1;
        if (dragPiece_ >= 0) {
            SGridViewHitTestInfo info;
            const int hit = HitTest(pt, &info);
            const int piece = dragPiece_;
            // The move comes before the deselection below, because MoveSelectedColumns finds its
            // columns by their selected bit.
            if ((hit == 1 || hit == 2) && info.piece == piece && info.insert >= 0) MoveSelectedColumns(piece, info.insert);
            if (dragSelectedOnly_)
                for (int i = 0; i < GetColumnsCount(piece); ++i)
                    GetDisplayColumn(piece, i)->SetState(GetDisplayColumn(piece, i)->GetState() & ~1);
            dragPiece_ = -1;
            markerPos_ = -1;
            dragSelectedOnly_ = false;
            RedrawWindow();
        } else if (capCol_ >= 0) {
            EndCaptureColumn();
        }
        // Runs whichever action was in progress, so no splitter drag, timer or capture survives
        // the release.
        resizedPiece_ = -1;
        EndAutoScroll();
        d.ReleaseCapture();
        return 0;
    }
    case pw::WM_TIMER:
        if (wp == kSplitAutoScrollTimer && autoScroll_) OnAutoScrollTimer();
        return Wnd::WindowProc(msg, wp, lp);
    case pw::WM_SETCURSOR:
        if (pw::LOWORD(uint64_t(lp)) == pw::HTCLIENT) {
            Point p = d.GetCursorPos();
            ScreenToClient(&p);
            const int hit = HitTest(p, nullptr);
            if (hit == 2 || hit == 4) {
                // Shows the resize cursor over the places where a press starts a resize; returning
                // 1 keeps the base from setting its own.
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
