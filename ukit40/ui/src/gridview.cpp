/*
 * Draws and runs a scrolling grid whose data is stored by column, with line states kept beside it
 * in lines_. Columns are stored in handle order, while mapping_ lists the handles in display
 * order, so moving a column on screen touches mapping_ alone. Vertical scrolling counts whole
 * lines in firstLine_ and horizontal scrolling counts pixels in scrollX_; painting and hit testing
 * both start from these two. WindowProc turns keys, wheel, scroll bars and mouse into calls that
 * change this state, then repaint or invalidate. totalWidth_ must follow each change of a column's
 * width, since the scroll range and the background fill depend on it.
 */
#include "ukit40_ui/gridview.h"

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"

#include <algorithm>

namespace ukit {

namespace draw = plat::draw;
using pw::Point;
using pw::Rect;

// The format is a set of bits: 1 aligns left, 2 aligns right, neither centres, and 8 lets the
// column be selected. The default of 9 is 8 + 1, a selectable column aligned left.
int CGridViewColumnSpec::default_format = 9;
COLORREF CGridViewColumnSpec::default_bkcolor = 0xFFFFFF;
COLORREF CGridViewColumnSpec::default_textcolor = 0;

CGridViewColumn::CGridViewColumn(const CGridView* view, int handle, const CGridViewColumnSpec& s)
    : spec(s), view_(view), handle_(handle) {}

int CGridViewColumn::GetWidth() const { return spec.width + view_->GetVertGridWidth(); }

// The range is cut to the items that exist: with 10 items, first 8 and count 5 remove the last
// two. A negative count removes nothing.
void CGridViewColumn::RemoveItems(int first, int count) {
    first = std::clamp(first, 0, ItemCount());
    const int last = std::clamp(first + count, first, ItemCount());
    items_.erase(items_.begin() + first, items_.begin() + last);
}

// Cuts characters from the end until the rest fits together with the dots. If even one character
// and the dots are too wide, the dots are cut as well, and a blank is returned when no more than
// one character is left. At 8 pixels a character and a width of 40, "abcdefgh" becomes "ab..."; at
// a width of 20 it becomes "a.".
std::string CGridView::Shorten(draw::DC& dc, const std::string& text, int width) {
    if (int(dc.GetTextExtent(text).cx) <= width) return text;
    const int dots = int(dc.GetTextExtent("...").cx);
    std::string s = text;
    while (s.size() > 1 && int(dc.GetTextExtent(s).cx) + dots > width) s.pop_back();
    s += "...";
    while (s.size() > 1 && int(dc.GetTextExtent(s).cx) > width) s.pop_back();
    return s.size() <= 1 ? " " : s;
}

// W is the cell without its divider and G the divider to its right. A pressed cell swaps the light
// and dark edges and moves its text 2 pixels right and down. The edges are drawn after the face,
// which would otherwise cover them.
void PaintGridHeaderCell(draw::DC& dc, int x, int W, int G, int H, bool down, const std::string& title, int format) {
    const COLORREF hl = pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT), sh = pw::GetSysColor(pw::COLOR_BTNSHADOW),
                   face = pw::GetSysColor(pw::COLOR_BTNFACE);
    dc.FillSolidRect({x, 0, x + W, H}, down ? hl : face);
    dc.FillSolidRect({x + W, 0, x + W + G, H}, 0);
    dc.FillSolidRect({x, H - 1, x + W, H}, down ? sh : 0);
    dc.FillSolidRect({x, 0, x + W, 1}, down ? sh : hl);
    dc.FillSolidRect({x, 0, x + 1, H - 1}, down ? sh : hl);
    dc.SetBkMode(draw::TRANSPARENT);
    dc.SetTextColor(0);
    const uint32_t align = (format & 1) ? draw::DT_LEFT : (format & 2) ? draw::DT_RIGHT : draw::DT_CENTER;
    const int o = down ? 2 : 0;
    Rect r{x + o, o, x + o + W + G - 2, o + H};
    const std::string text = title.empty() ? std::string(" ") : CGridView::Shorten(dc, title, int(r.Width()));
    dc.DrawText(text, &r, draw::DT_SINGLELINE | draw::DT_VCENTER | draw::DT_NOPREFIX | draw::DT_NOCLIP | align);
}

// A positive delta moves the view left. On return delta holds the shift really made, which is
// smaller when an end is reached. With widths 50, 80 and 60, a position of 40 and a delta of -30,
// the position becomes 70, which lies 20 pixels into column 1. A delta of 100 from 40 stops at 0
// and comes back as 40.
void ScrollPane(const std::vector<int>& widths, int* scrollX, int* firstCol, int* offset, int& delta) {
    int total = 0;
    for (int w : widths) total += w;
    const int x = std::clamp(*scrollX - delta, 0, std::max(0, total - 1));
    delta = *scrollX - x;
    *scrollX = x;
    int left = 0;
    *firstCol = 0;
    for (size_t c = 0; c < widths.size(); ++c) {
        if (left + widths[c] > x) {
            *firstCol = int(c);
            break;
        }
        left += widths[c];
        *firstCol = int(c) + 1;
    }
    *offset = x - left;
}

// One scroll unit is 6 pixels, the step of the arrow keys. Wide grids are scaled down further, and
// the choice depends on total alone, so position, page and range share one scale. For a total of
// 300000, total / 6 is 50000, above 0x7FFF, so the range is 50000 >> 8 = 195.
int CGridView::XtoHScroll(int x, int total) {
    if (total / 6 > 0x7FFFFF) return (x / 6) >> 16;
    if (total / 6 > 0x7FFF) return (x / 6) >> 8;
    return x / 6;
}

CGridView::CGridView() : font_(draw::StockFont(draw::SYSTEM_FONT)) {
    selFont_ = font_;
    selFont_.weight = draw::FW_BOLD;
    CalcLineHeight();
}

CGridView::~CGridView() = default;

bool CGridView::CreateView(pw::HWND parent, const Rect& rect, uint32_t id) {
    if (!Create("Window", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_VSCROLL | pw::WS_HSCROLL, rect, parent, id))
        return false;
    CalcLineHeight();
    OnSizeChanged();
    return true;
}

// Measures on a small off-screen surface, so it also works in the constructor, before there is a
// window. The minimum of 1 protects the divisions by lineHeight_ elsewhere.
void CGridView::CalcLineHeight() {
    draw::RasterDC dc(draw::Size{4, 4});
    dc.SelectFont(font_);
    lineHeight_ = std::max(1, int(dc.GetTextExtent("I").cy) + hgrid_);
}

void CGridView::SetFont(const draw::Font& font, bool redraw) {
    font_ = font;
    selFont_ = font;
    selFont_.weight = draw::FW_BOLD;
    CalcLineHeight();
    if (GetSafeHwnd() && redraw) RedrawWindow();
}

// Here pos is a place in the display order. The column itself goes to the end of columns_, and
// since handles only grow, that keeps the vector sorted for GetColumnIndex. It is given an empty
// item for each existing line, so that line indices fit all columns.
int CGridView::InsertColumn(int pos, const CGridViewColumnSpec& spec, bool redraw) {
    if (pos < 0 || pos > GetColumnsCount()) return -1;
    const int handle = nextHandle_++;
    CGridViewColumn c(this, handle, spec);
    for (size_t i = 0; i < lines_.size(); ++i) c.PushBackItem({});
    columns_.push_back(std::move(c));
    totalWidth_ += spec.width + vgrid_;
    mapping_.insert(mapping_.begin() + pos, handle);
    if (redraw) RecalcLayout();
    return handle;
}

// Binary search by handle. An unknown handle gives the column count, which is not a valid index,
// so GetColumn must be called with the handle of an existing column.
int CGridView::GetColumnIndex(int handle) const {
    auto it = std::lower_bound(columns_.begin(), columns_.end(), handle,
                               [](const CGridViewColumn& c, int h) { return c.GetHandle() < h; });
    return it != columns_.end() && it->GetHandle() == handle ? int(it - columns_.begin()) : GetColumnsCount();
}

CGridViewColumn& CGridView::GetColumn(int handle) { return columns_[size_t(GetColumnIndex(handle))]; }

// With redraw false the scroll position and bars are left as they were, and the caller has to
// finish with RecalcLayout, as RemoveSelectedColumns does.
void CGridView::RemoveColumn(int handle, bool redraw) {
    const int i = GetColumnIndex(handle);
    if (i >= GetColumnsCount()) return;
    totalWidth_ -= columns_[size_t(i)].spec.width + vgrid_;
    columns_.erase(columns_.begin() + i);
    auto m = std::find(mapping_.begin(), mapping_.end(), handle);
    if (m != mapping_.end()) mapping_.erase(m);
    if (redraw) RecalcLayout();
}

void CGridView::RemoveSelectedColumns() {
    // Handles are collected first because RemoveColumn erases from mapping_, which must not happen
    // while the loop walks it.
    std::vector<int> handles;
    for (int h : mapping_)
        if (GetColumn(h).GetState() & 1) handles.push_back(h);
    for (int h : handles) RemoveColumn(h, false);
    RecalcLayout();
}

// The origin is measured from the left edge of the unscrolled grid; scrollX_ is not taken off.
// With column widths of 50 and 80 and a 1-pixel divider, display column 2 starts at 51 + 81 = 132.
Point CGridView::GetDisplayColumnOrigin(int display) const {
    int x = 0;
    for (int i = 0; i < display; ++i)
        x += columns_[size_t(const_cast<CGridView*>(this)->GetColumnIndex(mapping_[size_t(i)]))].GetWidth();
    return {x, 0};
}

void CGridView::SwapDisplayColumns(int i, int j) {
    if (i == j) return;
    std::swap(mapping_[size_t(i)], mapping_[size_t(j)]);
    if (GetSafeHwnd()) RedrawWindow();
}

// Selecting skips columns without format bit 8, but clearing applies to each column in the range.
void CGridView::SelectColumns(int first, int count, bool select) {
    for (int d = first; d < first + count && d < GetColumnsCount(); ++d) {
        CGridViewColumn& c = GetDisplayColumn(d);
        if (!select)
            c.SetState(c.GetState() & ~1);
        else if (c.spec.format & 8)
            c.SetState(c.GetState() | 1);
    }
    if (GetSafeHwnd()) RedrawWindow();
}

void CGridView::RemoveLines(int first, int count) {
    first = std::clamp(first, 0, GetLinesCount());
    const int last = std::clamp(first + count, first, GetLinesCount());
    // The columns get the same clamped range as lines_, which keeps items and line states in step.
    for (auto& c : columns_) c.RemoveItems(first, last - first);
    lines_.erase(lines_.begin() + first, lines_.begin() + last);
    if (GetSafeHwnd()) {
        Invalidate();
        UpdateWindow();
    }
}

void CGridView::RemoveAllLines() { RemoveLines(0, GetLinesCount()); }

void CGridView::SelectLines(int first, int count) {
    for (int i = first; i < first + count && i < GetLinesCount(); ++i)
        if (i >= 0) lines_[size_t(i)].state |= 1;
    InvalidateLines(first, count, true);
}

// Counts the partly visible line at the bottom too: with a client height of 200, a header of 20
// and lines of 16, 180 / 16 + 1 gives 12. Callers that need whole lines subtract 1.
int CGridView::LinesInWindow() const {
    if (!GetSafeHwnd()) return 1;
    return (int(GetClientRect().bottom) - GetHeaderHeight()) / lineHeight_ + 1;
}

// A point below the last line gives the last line, and an empty grid gives -1, which HitTest
// reports as 0.
int CGridView::GetLineFromPoint(Point p) const {
    const int line = firstLine_ + (int(p.y) - GetHeaderHeight()) / lineHeight_;
    return std::min(line, GetLinesCount() - 1);
}

int CGridView::GetColumnFromPoint(Point p) const {
    int x = -scrollX_;
    for (int d = 0; d < GetColumnsCount(); ++d) {
        x += const_cast<CGridView*>(this)->GetDisplayColumn(d).GetWidth();
        if (x > p.x) return d;
    }
    return -1;
}

// Returns 0 for nothing, 1 for a header cell, 2 for a divider and 3 for a line. The column may be
// out of range: -1 beside the lines, or the column count beside the header cells, so callers must
// check it before use.
int CGridView::HitTest(Point p, SGridViewHitTestInfo* info) const {
    SGridViewHitTestInfo local;
    SGridViewHitTestInfo& i = info ? *info : local;
    if (p.y >= GetHeaderHeight()) {
        i.column = GetColumnFromPoint(p);
        i.line = GetLineFromPoint(p);
        return i.line < 0 ? 0 : 3;
    }
    int x = -scrollX_;
    for (int d = 0; d < GetColumnsCount(); ++d) {
        x += const_cast<CGridView*>(this)->GetDisplayColumn(d).GetWidth();
        // Tested before the cell itself, so the divider can be grabbed from both sides: an edge at
        // 51 answers to 49 through 53.
        if (std::abs(x - int(p.x)) <= 2) {
            i.column = d;
            return 2;
        }
        if (x > p.x) {
            i.column = d;
            return 1;
        }
    }
    i.column = GetColumnsCount();
    return 1;
}

void CGridView::RecalcLayout() {
    scrollX_ = 0;
    OnSizeChanged();
    if (GetSafeHwnd()) RedrawWindow();
}

void CGridView::OnSizeChanged() {
    if (!GetSafeHwnd()) return;
    auto& d = GetDesktop();
    const Rect c = GetClientRect();
    pw::SCROLLINFO h;
    h.fMask = pw::SIF_RANGE | pw::SIF_PAGE | pw::SIF_POS;
    if (totalWidth_ >= c.right) {
        h.nMax = XtoHScroll(totalWidth_, totalWidth_);
        h.nPage = uint32_t(std::max(1, XtoHScroll(int(c.right), totalWidth_)));
        h.nPos = XtoHScroll(scrollX_, totalWidth_);
    } else {
        h.nMax = 0, h.nPage = 0, h.nPos = 0;
    }
    d.SetScrollInfo(hwnd_, pw::SB_HORZ, h);
    pw::SCROLLINFO v;
    v.fMask = pw::SIF_RANGE | pw::SIF_PAGE | pw::SIF_POS;
    const int lines = LinesInWindow();
    if (GetLinesCount() >= lines) {
        v.nMax = GetLinesCount();
        v.nPage = uint32_t(std::max(1, lines));
        v.nPos = firstLine_;
    } else {
        v.nMax = 0, v.nPage = 0, v.nPos = 0;
    }
    d.SetScrollInfo(hwnd_, pw::SB_VERT, v);
    const int old = firstLine_;
    // Pulls the view back when the window has grown or lines have gone, so that no needless blank
    // space is left below. With 20 lines, 12 in the window and a first line of 15, the view moves
    // back to 8.
    if (firstLine_ + lines >= GetLinesCount()) firstLine_ = std::max(0, GetLinesCount() - lines);
    if (old != firstLine_) RedrawWindow();
}

void CGridView::InvalidateLines(int first, int count, bool now) {
    if (!GetSafeHwnd()) return;
    const int top = GetHeaderHeight() + (first - firstLine_) * lineHeight_;
    Rect r{0, top, GetClientRect().right, top + count * lineHeight_};
    if (now) {
        InvalidateRect(&r, false);
        UpdateWindow();
    } else {
        InvalidateRect(&r, true);
    }
}

// State bit 4 marks the focused line. A line out of range, such as -1, just takes the focus away.
// The old index is checked as well, since its line may have been removed in the meantime.
void CGridView::FocusLine(int line, bool now) {
    if (line == focused_) return;
    if (focused_ >= 0 && focused_ < GetLinesCount()) {
        lines_[size_t(focused_)].state &= ~4u;
        InvalidateLines(focused_, 1, false);
    }
    focused_ = line;
    if (line >= 0 && line < GetLinesCount()) {
        lines_[size_t(line)].state |= 4;
        InvalidateLines(line, 1, now);
    }
}

void CGridView::EnsureVisibleLine(int line) {
    const int whole = std::max(1, LinesInWindow() - 1);
    if (line < firstLine_)
        ScrollLines(line - firstLine_);
    else if (line >= firstLine_ + whole)
        ScrollLines(line - (firstLine_ + whole) + 1);
}

void CGridView::ScrollLines(int n) {
    const int lines = LinesInWindow();
    // The + 1 leaves the partial line out of the count, so the last line can be shown whole: 100
    // lines with 12 in the window allow a first line of 89, which shows 89 to 99.
    const int first = std::clamp(firstLine_ + n, 0, std::max(0, GetLinesCount() - lines + 1));
    if (first == firstLine_) return;
    const int moved = first - firstLine_;
    firstLine_ = first;
    if (GetSafeHwnd()) {
        const Rect c = GetClientRect();
        Rect table{0, GetHeaderHeight(), c.right, c.bottom};
        // Short moves shift the pixels already drawn, so only the uncovered strip needs painting;
        // a longer move leaves nothing to reuse. The table rectangle also serves as the clip,
        // which keeps the header in place.
        if (std::abs(moved) < lines)
            GetDesktop().ScrollWindow(hwnd_, 0, -moved * lineHeight_, &table, &table);
        else
            InvalidateRect(&table, false);
        pw::SCROLLINFO v;
        v.fMask = pw::SIF_POS;
        v.nPos = firstLine_;
        GetDesktop().SetScrollInfo(hwnd_, pw::SB_VERT, v);
    }
}

void CGridView::ScrollX(int dx) {
    const int maxX = std::max(0, totalWidth_ - (GetSafeHwnd() ? int(GetClientRect().right) : 0));
    const int x = std::clamp(scrollX_ + dx, 0, maxX);
    if (x == scrollX_) return;
    scrollX_ = x;
    OnSizeChanged();
    if (GetSafeHwnd()) Invalidate(false);
}

// Focus and scrolling only mark areas as invalid, and the single UpdateWindow at the end paints
// them together.
void CGridView::GoToLine(int line) {
    line = std::clamp(line, 0, std::max(0, GetLinesCount() - 1));
    FocusLine(line, false);
    EnsureVisibleLine(line);
    if (GetSafeHwnd()) UpdateWindow();
}

void CGridView::PaintColumn(draw::DC& dc, CGridViewColumn& c, int x, int first, int last) {
    const int W = c.spec.width, G = vgrid_, H = GetHeaderHeight(), h = lineHeight_;
    dc.SetBkMode(draw::TRANSPARENT);
    const uint32_t align = (c.spec.format & 1) ? draw::DT_LEFT : (c.spec.format & 2) ? draw::DT_RIGHT : draw::DT_CENTER;
    const uint32_t flags = draw::DT_SINGLELINE | draw::DT_VCENTER | draw::DT_NOPREFIX | draw::DT_NOCLIP | align;
    // The header looks pressed while the mouse holds it (state 4) and also while the column is
    // selected (state 1), hence the mask 5.
    if (style_ & 8) PaintGridHeaderCell(dc, x, W, G, H, (c.GetState() & 5) != 0, c.Title(), c.spec.format);
    const bool sel = c.GetState() & 1;
    const COLORREF back = sel ? colours_[2] : c.spec.bkcolor, text = sel ? colours_[6] : c.spec.textcolor;
    dc.FillSolidRect({x, H, x + W + 1, H + (last - first) * h}, back);
    dc.SetTextColor(text);
    int y = H;
    for (int l = first; l < last && l < c.ItemCount(); ++l, y += h) {
        // Marked lines, the focused one included, stand out by bold type and not by colour. The
        // font is selected before Shorten runs, so the text is cut to its bold width.
        const bool bold = lines_[size_t(l)].state & 7;
        const auto old = dc.SelectFont(bold ? selFont_ : font_);
        Rect r{x, y, x + W, y + h};
        const std::string& t = c.GetItem(l).text;
        dc.DrawText(t.empty() ? " " : Shorten(dc, t, W), &r, flags);
        dc.SelectFont(old);
    }
    if (style_ & 4) {
        const auto old = dc.SelectPen(draw::MakePen(draw::PS_SOLID, 1, colours_[1]));
        dc.MoveTo(x + W + G / 2, H + 1);
        dc.LineTo(x + W + G / 2, H + (last - first) * h + 1);
        dc.SelectPen(old);
    }
}

void CGridView::Paint(draw::DC& dc, const Rect& clip) {
    const Rect c = GetClientRect();
    const int first = firstLine_, last = std::min(firstLine_ + LinesInWindow(), GetLinesCount());
    const auto oldFont = dc.SelectFont(font_);
    dc.SetBkColor(colours_[4]);
    dc.SetTextColor(colours_[5]);
    int x = -scrollX_;
    for (int d = 0; d < GetColumnsCount(); ++d) {
        CGridViewColumn& col = GetDisplayColumn(d);
        const int right = x + col.GetWidth();
        // Columns wholly left of the clip are skipped, and the loop ends at the first one that
        // passes its right edge.
        if (right > clip.left) PaintColumn(dc, col, x, first, last);
        if (right > clip.right) {
            x = right;
            break;
        }
        x = right;
    }
    const auto oldPen = dc.SelectPen(draw::MakePen(draw::PS_SOLID, 1, colours_[1]));
    for (int k = 1; k <= last - first; ++k) {
        const int y = GetHeaderHeight() - hgrid_ / 2 - 1 + k * lineHeight_;
        dc.MoveTo(clip.left, y);
        dc.LineTo(std::min(totalWidth_ - scrollX_, int(c.right)), y);
    }
    dc.SelectPen(oldPen);
    if (totalWidth_ - scrollX_ < c.right) dc.FillSolidRect({totalWidth_ - scrollX_, 0, c.right + 1, c.bottom + 1}, colours_[4]);
    if (GetLinesCount() < firstLine_ + LinesInWindow())
        dc.FillSolidRect({0, GetHeaderHeight() + (GetLinesCount() - firstLine_) * lineHeight_, c.right + 1, c.bottom + 1},
                         colours_[4]);
    dc.SelectFont(oldFont);
}

pw::LRESULT CGridView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        Paint(pdc.dc(), pdc.PaintRect());
        return 0;
    }
    case pw::WM_ERASEBKGND:
        // Claims the erase without drawing, which avoids flicker. Paint must therefore fill the
        // areas right of the columns and below the lines itself.
        return 1;
    case pw::WM_SIZE:
        Wnd::WindowProc(msg, wp, lp);
        OnSizeChanged();
        return 0;
    case pw::WM_KEYDOWN: {
        const int lines = std::max(1, LinesInWindow() - 1);
        int target = focused_ < 0 ? 0 : focused_;
        switch (uint32_t(wp)) {
        case pw::VK_UP: target -= 1; break;
        case pw::VK_DOWN: target += 1; break;
        case pw::VK_PRIOR: target -= lines; break;
        case pw::VK_NEXT: target += lines; break;
        case pw::VK_HOME: target = 0; break;
        case pw::VK_END: target = GetLinesCount() - 1; break;
        case pw::VK_LEFT: ScrollX(-6); return 0;
        case pw::VK_RIGHT: ScrollX(6); return 0;
        default: return 0;
        }
        if (GetLinesCount() > 0) GoToLine(target);
        return 0;
    }
    case pw::WM_MOUSEWHEEL:
        // The cast restores the sign of the wheel delta, which sits in an unsigned half word.
        ScrollLines(int16_t(pw::HIWORD(wp)) > 0 ? -3 : 3);
        UpdateWindow();
        return 1;
    case pw::WM_VSCROLL: {
        const int lines = std::max(1, LinesInWindow() - 1);
        switch (int(pw::LOWORD(wp))) {
        case pw::SB_LINEUP: ScrollLines(-1); break;
        case pw::SB_LINEDOWN: ScrollLines(1); break;
        case pw::SB_PAGEUP: ScrollLines(-lines); break;
        case pw::SB_PAGEDOWN: ScrollLines(lines); break;
        case pw::SB_THUMBPOSITION:
        // The thumb reports an absolute line, while ScrollLines takes a distance.
        case pw::SB_THUMBTRACK: ScrollLines(int(pw::HIWORD(wp)) - firstLine_); break;
        default: break;
        }
        UpdateWindow();
        return 0;
    }
    case pw::WM_HSCROLL:
        switch (int(pw::LOWORD(wp))) {
        case pw::SB_LINEUP: ScrollX(-6); break;
        case pw::SB_LINEDOWN: ScrollX(6); break;
        case pw::SB_PAGEUP: ScrollX(-int(GetClientRect().right)); break;
        case pw::SB_PAGEDOWN: ScrollX(int(GetClientRect().right)); break;
        default: break;
        }
        return 0;
    case pw::WM_LBUTTONDOWN: {
        SetFocus();
        const Point p = pw::PointFromLParam(lp);
        SGridViewHitTestInfo info;
        switch (HitTest(p, &info)) {
        case 1:
            if (info.column < GetColumnsCount() && (GetDisplayColumn(info.column).spec.format & 8)) {
                captured_ = info.column;
                CGridViewColumn& c = GetDisplayColumn(captured_);
                c.SetState(c.GetState() | 4);
                SetCapture();
                RedrawWindow();
            }
            break;
        case 2:
            resizeCol_ = info.column;
            resizeAnchor_ = p.x;
            SetCapture();
            break;
        case 3:
            FocusLine(info.line, true);
            break;
        default: break;
        }
        return 0;
    }
    case pw::WM_MOUSEMOVE:
        if (resizeCol_ >= 0) {
            const Point p = pw::PointFromLParam(lp);
            CGridViewColumn& c = GetDisplayColumn(resizeCol_);
            // The anchor moves by the width really applied, not by the mouse distance. From width
            // 50 and anchor 100, a drag to 40 stops at width 10 and anchor 60, so the column grows
            // again only once the pointer is back past 60.
            const int w = std::max(10, c.spec.width + int(p.x) - resizeAnchor_);
            if (w != c.spec.width) {
                totalWidth_ += w - c.spec.width;
                resizeAnchor_ += w - c.spec.width;
                c.spec.width = c.spec.user_width = w;
                OnSizeChanged();
                RedrawWindow();
            }
        }
        return 0;
    case pw::WM_LBUTTONUP:
        if (captured_ >= 0) {
            CGridViewColumn& c = GetDisplayColumn(captured_);
            // Ends the pressed look and toggles the selection, so a second click on the header
            // clears it.
            c.SetState((c.GetState() & ~4) ^ 1);
            captured_ = -1;
            RedrawWindow();
        }
        resizeCol_ = -1;
        GetDesktop().ReleaseCapture();
        return 0;
    case pw::WM_SETCURSOR:
        if (pw::LOWORD(uint64_t(lp)) == pw::HTCLIENT) {
            Point p = GetDesktop().GetCursorPos();
            ScreenToClient(&p);
            if (HitTest(p, nullptr) == 2) {
                GetDesktop().SetCursor(pw::IDC_SIZEWE);
                // Returning 1 stops further processing, which would put the normal cursor back.
                return 1;
            }
        }
        return Wnd::WindowProc(msg, wp, lp);
    default:
        return Wnd::WindowProc(msg, wp, lp);
    }
}

}  // namespace ukit
