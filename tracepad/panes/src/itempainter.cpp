/*
 * Draws the items that lie over the waveforms: comments, difference marks and measurements between
 * two events. Draw clears a visibility flag and dispatches the item through Accept to its visit
 * method, which sets the flag once the hidden and row checks are passed; Draw then returns it.
 * Positions are kept in document coordinates and converted by the translator at paint time.
 * Painting a comment or a measurement also writes newly computed bounds back into the item.
 */
#include "tracepad/panes/itempainter.h"

#include <algorithm>

#include "tracepad/panes/wavepainter.h"

namespace tpad {

namespace pd = plat::draw;

namespace {
// COLORREF keeps red in the lowest byte, so this value is pure red and not blue.
constexpr COLORREF kRed = 0x0000FF;
}

bool KItemPainter::Draw(KItemUI& item) {
    visible_ = false;
    item.Accept(*this);
    return visible_;
}

void KItemPainter::DrawAll() {
    for (const auto& [key, item] : doc_.Items()) Draw(*item);
}

void KItemPainter::VisitComment(KWaveComment* c) {
    if (c->flags & KItemUI::kHidden) return;
    const KWVFPoint pos = c->GetPosition();
    if (!tr_.IsRowShown(pos.signal)) return;
    visible_ = true;
    const int32_t tab = c->tabStopWidth;
    const pd::Size extent = dc_.GetTabbedTextExtent(c->text, tab > 0 ? 1 : 0, &tab);
    c->textWidth = extent.cx;
    c->textHeight = extent.cy;
    // The box is rebuilt from its top left corner at each draw, so it follows the text and font:
    // an extent of 50 by 13 pixels adds offsets of 52 and 15.
    c->bounds.bottomRight = c->bounds.topLeft;
    c->bounds.bottomRight.dx += extent.cx + 2;
    c->bounds.bottomRight.dy += extent.cy + 2;
    Point tl, br;
    tr_.LPtoDP(tl, c->bounds.topLeft);
    tr_.LPtoDP(br, c->bounds.bottomRight);
    dc_.SetBkMode(pd::TRANSPARENT);
    dc_.SetBkColor(config_.GetColor(KWVConfig::kBackground));
    if (c->IsSelected() && focused_) {
        dc_.SetTextColor(kRed);
        dc_.SelectPen(pd::MakePen(pd::PS_SOLID, 1, kRed));
        dc_.SelectBrush(pd::Brush::Null());
        dc_.Rectangle(Rect(tl.x, tl.y, br.x, br.y));
    } else {
        const KSignalRecord* r = doc_.GetSignal(pos.signal);
        COLORREF color = 0;
        if (r)
            color = r->color == KSignalRecord::kDefaultColor ? config_.GetColor(KWVConfig::kSignalDefault) : r->color;
        dc_.SetTextColor(color);
    }
    // While a comment is dragged its bounds are still updated, and its frame drawn if selected,
    // but the text is left out.
    if (c->flags & KItemUI::kDragged) return;
    c->tabStopWidth = 10 * dc_.GetTextMetrics().tmAveCharWidth;
    const int32_t stop = c->tabStopWidth;
    dc_.TabbedTextOut(tl.x, tl.y, c->text, stop > 0 ? 1 : 0, &stop, tl.x);
}

void KItemPainter::VisitDifferenceMark(KDifferenceMark* d) {
    if (d->flags & KItemUI::kHidden) return;
    if (!tr_.IsRowShown(d->GetPosition().signal)) return;
    visible_ = true;
    Point tl, br;
    tr_.LPtoDP(tl, d->bounds.topLeft);
    tr_.LPtoDP(br, d->bounds.bottomRight);
    // A selected mark is red whether or not the pane has the focus.
    UkitFastRectangle2(dc_, tl.x, tl.y, br.x, br.y, d->IsSelected() ? kRed : config_.GetColor(KWVConfig::kDiffMark));
}

// Sets the bounds from the two events, ordered by the translator. The vertical offset of 11
// matches the arrow line, which is drawn 11 pixels below the start point.
void KItemPainter::Layout(KEventsExtent& m, ICoordinateTranslator& tr) {
    m.bounds = {m.start, m.end};
    tr.NormalizeRect(m.bounds);
    m.bounds.bottomRight.anchor = -2;
    m.bounds.bottomRight.dy = 11;
    if (m.bounds.topLeft.anchor == -1) {
        m.bounds.topLeft.anchor = -2;
        m.bounds.topLeft.dy = 11;
    }
    m.RecalcBounds();
}

void KItemPainter::VisitEventsExtent(KEventsExtent* m) {
    // A measurement needs its shown flag set and its hidden flag clear.
    if (!(m->flags & KItemUI::kShown) || (m->flags & KItemUI::kHidden)) return;
    if (!tr_.IsRowShown(m->start.signal) || !tr_.HasBand(m->start.signal)) return;
    visible_ = true;
    Layout(*m, tr_);
    const COLORREF color = config_.GetColor(KWVConfig::kMeasurement);
    const pd::Pen pen = pd::MakePen(pd::PS_SOLID, 1, color);
    dc_.SelectPen(pen);
    dc_.SelectBrush(pd::Brush::Null());
    Point ps, pe;
    tr_.LPtoDP(ps, m->start);
    tr_.LPtoDP(pe, m->end);
    const int xl = std::min(ps.x, pe.x), xr = std::max(ps.x, pe.x), y = ps.y;
    Rect band(xl, y, xr + 1, y + 20);
    const bool redFrame = m->IsSelected() && focused_;
    // A span of 8 pixels or less has no room for arrows, connecting lines and label; it gets just
    // the red frame when selected and focused.
    if (xr - xl > 8) {
        UkitFastRectangle(dc_, xl, y + 11, xr - xl + 1, 1, color);
        DrawArrowHead(dc_, xl + 1, y + 11, true, color);
        DrawArrowHead(dc_, xr - 4, y + 11, false, color);
        dc_.SelectPen(redFrame ? pd::MakePen(pd::PS_SOLID, 1, kRed) : pen);
        // The later event is met at the right end, the earlier at the left.
        const KWVFPoint& later = m->start.time > m->end.time ? m->start : m->end;
        // If both times are equal, the end counts as the later event.
        const KWVFPoint& earlier = m->start.time > m->end.time ? m->end : m->start;
        Rect startRow;
        tr_.GetSignalRect(m->start.signal, startRow);
        auto middle = [&](const KWVFPoint& p) {
            Rect row;
            // When the other event's row has no rectangle, or is not shown on screen, the
            // connecting line ends in the start row instead. Printing skips the test for shown
            // rows.
            if (!tr_.GetSignalRect(p.signal, row) || (!tr_.IsPrinting() && !tr_.IsRowShown(p.signal))) row = startRow;
            const KSignalRecord* r = doc_.GetSignal(p.signal);
            // Aims at the middle of the waveform part, which lies at the bottom of the row: with
            // bottom 60 and height 20 the line ends at 50.
            return row.bottom - (r ? r->height / 2 : 0);
        };
        dc_.MoveTo(xr, y + 11);
        dc_.LineTo(xr, middle(later));
        dc_.MoveTo(xl, y + 11);
        dc_.LineTo(xl, middle(earlier));
        dc_.SetTextColor(color);
        dc_.SetBkMode(pd::TRANSPARENT);
        Rect calc = band;
        dc_.DrawText(m->label, &calc, pd::DT_CALCRECT | pd::DT_CENTER);
        // The label is left out unless it fits with more than 8 pixels to spare.
        if (calc.Width() + 8 < band.Width()) dc_.DrawText(m->label, &band, pd::DT_CENTER);
    }
    if (redFrame) {
        dc_.SetTextColor(kRed);
        dc_.SelectPen(pd::MakePen(pd::PS_SOLID, 1, kRed));
        dc_.SelectBrush(pd::Brush::Null());
        dc_.Rectangle(band);
    }
}

// Gives the areas to repaint in three pieces: the band with the arrow line, a one-pixel column
// through the start row, and another at the end event. The last spans both rows, because its
// connecting line runs from the band to the end event's row.
void KItemPainter::GetUpdateRects(KEventsExtent& m, ICoordinateTranslator& tr, std::vector<Rect>& out) {
    Point ps, pe;
    tr.LPtoDP(ps, m.start);
    tr.LPtoDP(pe, m.end);
    const int xl = std::min(ps.x, pe.x), xr = std::max(ps.x, pe.x);
    out.emplace_back(xl, ps.y, xr + 1, ps.y + 20);
    Rect rs, re;
    tr.GetSignalRect(m.start.signal, rs);
    tr.GetSignalRect(m.end.signal, re);
    out.emplace_back(ps.x, rs.top, ps.x + 1, rs.bottom);
    out.emplace_back(pe.x, std::min(rs.top, re.top), pe.x + 1, std::max(rs.bottom, re.bottom));
}

}  // namespace tpad
