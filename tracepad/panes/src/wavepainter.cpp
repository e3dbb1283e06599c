/*
 * Paints the waveform area into a DC in layers: background with separators and grid, selection
 * pattern, then the signals' value spans. DrawWaveforms turns the pixel range into a time range,
 * registers the visible signals with a KDrawEventsQuery and runs it; its OnValueSpan hands each
 * span whose signal and band are found to DrawSpan, which picks the logic, analog or box drawing
 * by the signal's shape. Pens and colours stay selected in the DC between calls, so a drawing
 * routine sets those it depends on.
 */
#include "tracepad/panes/wavepainter.h"

#include <algorithm>

#include "platform_window/syscolors.h"
#include "tracecore/typeinfo.h"
#include "tracepad/queries.h"

namespace tpad {

namespace pd = plat::draw;

namespace {

// std_logic values by their position in std_ulogic.
enum { kU = 0, kX = 1, k0 = 2, k1 = 3, kZ = 4, kW = 5, kL = 6, kH = 7, kDash = 8 };

// True when the span ends because the query or the signal ran out, not because a new value began.
// DrawSpan then reads no value from the end record.
bool OpenEnd(const KValueBuffer& e) {
    return e.Kind() == KEventsQuery::kKindRangeEnd || e.Kind() == KEventsQuery::kKindSignalEnd;
}

// 0 for 'U' and 'Z', 1 for '0' and 'L', 2 for '1' and 'H', -1 otherwise.
int LevelClass(int v) {
    // Two values of the same class share a line height, so no vertical edge is needed between
    // them. 'X', 'W' and '-' are drawn as boxes and give -1, which DrawLogicTransition takes as no
    // edge.
    switch (v) {
    case kU:
    case kZ: return 0;
    case k0:
    case kL: return 1;
    case k1:
    case kH: return 2;
    default: return -1;
    }
}

// 8 x 8, rows alternating 0x55 and 0xAA from the top.
pd::Bitmap MakePattern() {
    pd::Bitmap b = pd::Bitmap::Create(8, 8, true);
    for (int y = 0; y < 8; ++y) {
        const int bits = (y % 2 == 0) ? 0x55 : 0xAA;
        // Bit 7 is the leftmost pixel. Row 0 (0x55) sets x = 1, 3, 5, 7 and row 1 (0xAA) sets x =
        // 0, 2, 4, 6, which makes a checkerboard.
        for (int x = 0; x < 8; ++x) b.SetPixel(x, y, (bits >> (7 - x)) & 1 ? 0xFFFFFF : 0);
    }
    return b;
}

}  // namespace

void DitherRectangle(DC& dc, int x, int y, int width, int height, COLORREF first, COLORREF second) {
    static const pd::Bitmap pattern = MakePattern();
    // The pattern brush takes its two colours from the DC's text and background colours. Both are
    // put back after the fill, so callers keep theirs, unlike with FillPattern.
    const COLORREF text = dc.SetTextColor(first);
    const COLORREF bk = dc.SetBkColor(second);
    dc.FillRect(Rect(x, y, x + width, y + height), pd::Brush::Pattern(pattern));
    dc.SetTextColor(text);
    dc.SetBkColor(bk);
}

void UkitFastRectangle(DC& dc, int x, int y, int width, int height, COLORREF color) {
    dc.FillSolidRect(Rect(x, y, x + width, y + height), color);
}

void UkitFastRectangle2(DC& dc, int x1, int y1, int x2, int y2, COLORREF color) {
    // The corners may come in either order. DrawAnalogTransition relies on this, since its edge
    // may rise or fall.
    dc.FillSolidRect(Rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)), color);
}

void DrawArrowHead(DC& dc, int x, int y, bool left, COLORREF color) {
    // Draws four columns of 1, 3, 5 and 7 pixels, centred on row y. With left set, x = 10 and y =
    // 20, the tip is pixel (10, 20) and column 13 covers rows 17 to 23; otherwise the tip is at x
    // + 3.
    for (int i = 0; i < 4; ++i) UkitFastRectangle(dc, left ? x + i : x + 3 - i, y - i, 1, 2 * i + 1, color);
}

Font PaneFont(int dpi) {
    Font f;
    // The face alone depends on the dpi; the height stays 13 at each resolution.
    f.faceName = dpi == 96 ? "MS Sans Serif" : "Small Fonts";
    f.height = 13;
    f.weight = 400;
    f.pitchAndFamily = 2;
    return f;
}

KWavePainter::KWavePainter(KDoc& doc, const KWVConfig& config) : doc_(doc), config_(config), pattern_(MakePattern()) {}

COLORREF KWavePainter::SignalColor(const KSignalRecord& record) const {
    // kDefaultColor is a marker, not a colour to paint with. Such a signal follows the configured
    // default at each paint.
    return record.color == KSignalRecord::kDefaultColor ? config_.GetColor(KWVConfig::kSignalDefault) : record.color;
}

// ---- background ----

void KWavePainter::DrawBackground(DC& dc, const Rect& r, const KBandMap& bands, const INavigator& nav) {
    const COLORREF background = config_.GetColor(KWVConfig::kBackground);
    const COLORREF simulation = config_.GetColor(KWVConfig::kSimulationBackground);
    const int h = r.Height();
    // With a simulation active the strip has up to three parts. For r from 0 to 100, x0 = 20 and
    // x1 = 60, pixels 0 to 20 get the plain background, 20 to 60 the simulation colour and 60 to
    // 100 the plain background again.
    if (doc_.IsSimulationActive()) {
        const int x0 = nav.TimeToPixel(doc_.GetSimulationStamp().time);
        const int x1 = nav.TimeToPixel(doc_.GetSimulatorTime().time);
        int left = r.left;
        if (r.left < x0) {
            UkitFastRectangle2(dc, r.left, r.top, x0, r.bottom, background);
            left = x0;
        }
        if (x1 < r.right) {
            if (left < x1) UkitFastRectangle(dc, left, r.top, x1 - left, h, simulation);
            // x1 may lie left of the part still unpainted; the maximum keeps this fill from going
            // back over it.
            const int from = std::max(left, x1);
            UkitFastRectangle(dc, from, r.top, r.right - from, h, background);
        } else {
            UkitFastRectangle(dc, left, r.top, r.right - left, h, simulation);
        }
    } else {
        UkitFastRectangle(dc, r.left, r.top, r.Width(), h, background);
    }
    // Separators and grid come after the fills, which would otherwise cover them.
    DrawSeparators(dc, r, bands);
    if (config_.GetBool(KWVConfig::kGridVisible)) DrawGrid(dc, r, nav);
}

void KWavePainter::DrawSeparators(DC& dc, const Rect& r, const KBandMap& bands) {
    const COLORREF separators = config_.GetColor(KWVConfig::kSeparators);
    const COLORREF background = config_.GetColor(KWVConfig::kBackground);
    // Without bands, bottom would stay INT32_MIN and bottom - 1 below would overflow.
    if (bands.empty()) return;
    int bottom = INT32_MIN;
    for (const auto& [key, band] : bands) {
        DitherRectangle(dc, r.left, band.top - 1, r.Width(), 1, separators, background);
        // The map is ordered by key, not by position, so the lowest edge has to be searched for.
        // The closing line goes on row bottom - 1, the same row a band starting at bottom would
        // use for its own line.
        bottom = std::max(bottom, band.bottom);
    }
    DitherRectangle(dc, r.left, bottom - 1, r.Width(), 1, separators, background);
}

void KWavePainter::DrawGrid(DC& dc, const Rect& r, const INavigator& nav) {
    const int64_t g = config_.GetInt64(KWVConfig::kGridLength);
    if (g <= 0 || nav.TimeDistanceToPixels(g, 0) <= 4) return;
    const COLORREF separators = config_.GetColor(KWVConfig::kSeparators);
    const COLORREF background = config_.GetColor(KWVConfig::kBackground);
    // The first multiple after the origin: a line never lies on the origin.
    for (int64_t t = (nav.GetOrigin() / g + 1) * g; t < nav.GetEnd(); t += g) {
        const int x = nav.TimeToPixel(t);
        if (r.left <= x && x <= r.right) DitherRectangle(dc, x, r.top, 1, r.Height(), separators, background);
    }
}

void KWavePainter::DrawSelection(DC& dc, int64_t from, int64_t to, const std::vector<Rect>& bands,
                                 const std::vector<int>& ids, const INavigator& nav) {
    const COLORREF highlight = plat::win::GetSysColor(plat::win::COLOR_HIGHLIGHT);
    // bands and ids run in parallel, entry i of one belonging to entry i of the other; the shorter
    // one ends the loop.
    for (size_t i = 0; i < ids.size() && i < bands.size(); ++i) {
        const KSignalRecord* r = doc_.GetSignal(ids[i]);
        const int T = bands[i].top + (r ? r->itemRowsHeight : 0);
        // Rows T + 4 to T + 19 are the same ones DrawSpan uses for its box, so the highlight lies
        // exactly behind the waveform. Keep the two in step.
        FillPattern(dc, Rect(nav.TimeToPixel(from), T + 4, nav.TimeToPixel(to), T + 19), highlight);
    }
}

void KWavePainter::FillPattern(DC& dc, const Rect& r, COLORREF color) {
    // The text colour is left changed afterwards, and the background colour is whatever the caller
    // has set. Code that draws text later must choose its own colour, as DrawBusShape does.
    dc.SetTextColor(color);
    for (int y = r.top; y < r.bottom; y += 8)
        for (int x = r.left; x < r.right; x += 8) {
            // The last tile of a row or column is cut to what is left: a width of 20 is drawn as
            // 8, 8 and 4. SRCAND combines the pattern with the pixels already there instead of
            // replacing them.
            const int w = std::min(8, r.right - x), h = std::min(8, r.bottom - y);
            dc.DrawBitmap(x, y, w, h, pattern_, 0, 0, w, h, pd::SRCAND);
        }
}

// ---- waveforms ----

class KDrawEventsQuery : public KEventsQuery {
public:
    // Bands, painter, DC and navigator are kept by reference and must outlive the query.
    // DrawWaveforms meets this by running it as a local object. keyedByRow says whether the keys
    // of bands are row numbers or signal ids.
    KDrawEventsQuery(KWavePainter& painter, DC& dc, const Rect& W, const KBandMap& bands, bool keyedByRow,
                     const INavigator& nav, const int64_t& t1, const int64_t& t2)
        : KEventsQuery(&painter.Doc(), t1, t2),
          painter_(painter),
          dc_(dc),
          W_(W),
          bands_(bands),
          keyedByRow_(keyedByRow),
          nav_(nav) {}

    void OnValueSpan(int id, const KValueBuffer& v, const KValueBuffer& e, bool withEvents) override {
        KSignalRecord* r = painter_.Doc().GetSignal(id);
        if (!r) return;
        auto it = bands_.find(keyedByRow_ ? r->row : id);
        // A signal without a band has no place on the screen, so its span is dropped.
        if (it == bands_.end()) return;
        painter_.DrawSpan(dc_, W_, *r, it->second, v, e, withEvents, nav_);
    }

private:
    KWavePainter& painter_;
    DC& dc_;
    Rect W_;
    const KBandMap& bands_;
    bool keyedByRow_;
    const INavigator& nav_;
};

void KWavePainter::DrawWaveforms(DC& dc, const Rect& p, const KBandMap& bands, int margin, bool keyedByRow,
                                 const INavigator& nav) {
    if (p.left >= p.right || p.top >= p.bottom) return;
    // The query range is wider than p by margin on both sides, so spans and edges just outside p
    // are drawn too.
    const Rect W(p.left - margin, p.top, p.right + margin, p.bottom);
    int64_t t1 = nav.PixelToTime(W.left);
    // Pixels left of time 0 stay inside W but are not queried.
    if (t1 < 0) t1 = 0;
    const int64_t t2 = nav.PixelToTime(W.right);
    KDrawEventsQuery query(*this, dc, W, bands, keyedByRow, nav, t1, t2);
    bool any = false;
    for (const auto& [key, band] : bands) {
        // Bands wholly above or below the painted part cost no query; one that just touches its
        // edge is kept.
        if (band.bottom < p.top || band.top > p.bottom) continue;
        int id = key;
        if (keyedByRow) {
            const std::vector<int>& rows = doc_.Rows();
            // The band map may hold rows that the document does not have; this also guards the
            // index below.
            if (key < 0 || size_t(key) >= rows.size()) continue;
            id = rows[size_t(key)];
        }
        KSignalRecord* r = doc_.GetSignal(id);
        if (!r) continue;
        const int shape = doc_.GetSignalShape(id);
        // Analog signals ask for resolution 0, the other shapes for 4 times the scale.
        const int64_t resolution = shape == KTypesManager::kShapeAnalog ? 0 : 4 * nav.GetScale();
        // Texts of very wide buses are never computed.
        const bool withEvents = !(shape == KTypesManager::kShapeValueBoxes && r->GetTotalSize() >= 1000);
        query.AddSignal(id, withEvents ? resolution : 4 * nav.GetScale(), withEvents);
        any = true;
    }
    if (any) query.Run();
}

void KWavePainter::DrawSpan(DC& dc, const Rect& W, KSignalRecord& r, const Rect& band, const KValueBuffer& v,
                            const KValueBuffer& e, bool withEvents, const INavigator& nav) {
    // The box is 15 pixels high and starts 4 below T. With band.top = 100 and itemRowsHeight = 0,
    // yb is 119 and the box covers rows 104 to 118.
    const int T = band.top + r.itemRowsHeight;
    const int yb = T + 19;
    // A value that began before the range has no edge to show, so it starts at W.left; likewise a
    // span cut by the range's end runs to W.right. A signal's own end keeps its real time.
    const int xl = v.Kind() == KEventsQuery::kKindBefore ? W.left : nav.TimeToPixel(v.stamp.time);
    const int xr = e.Kind() == KEventsQuery::kKindRangeEnd ? W.right : nav.TimeToPixel(e.stamp.time);
    Rect box(xl, yb - 15, xr, yb);
    const COLORREF color = SignalColor(r);
    const bool bold = (r.display & KSignalRecord::kBold) != 0;
    const KTypesManager& types = doc_.Types();
    const bool folded = (v.flags & KValueBuffer::kFolded) != 0;
    // The flag sits on the end record, so the mark is drawn at the right edge of the span.
    const bool glitch = (e.flags & KValueBuffer::kSeveral) != 0;

    switch (doc_.GetSignalShape(r.id)) {
    case KTypesManager::kShapeLogic: {
        if (folded) {
            // A folded stretch may fall within one pixel; it is widened to 1 so that it stays
            // visible.
            if (box.right <= box.left) box.right = box.left + 1;
            UkitFastRectangle2(dc, box.left, box.top, box.right, box.bottom, kMergedColor);
            return;
        }
        const int a = types.ConvertToStdLogic(r.typeId, v.GetData());
        DrawLogicLevel(dc, box, a, color, bold);
        if (glitch) DrawGlitchMark(dc, box, color);
        // A value stamped before time 0 gets its level but no edge.
        if (v.stamp.time < 0) return;
        // At an open end there is no next value. kX stands in because its class is -1, which
        // suppresses the edge.
        const int b = OpenEnd(e) ? kX : types.ConvertToStdLogic(r.typeId, e.GetData());
        // The edge's width follows printing_, not bold: 2 pixels when printing, 1 on the screen.
        DrawLogicTransition(dc, box, a, b, color, printing_);
        return;
    }
    case KTypesManager::kShapeAnalog: {
        if (folded) {
            UkitFastRectangle2(dc, box.left, box.top, box.right, box.bottom, kMergedColor);
            return;
        }
        bool clipped0 = false, clipped1 = false;
        const int y0 = int(r.GetAnalogPosition(types, v, 0, 15, clipped0));
        const int y1 = OpenEnd(e) ? 0 : int(r.GetAnalogPosition(types, e, 0, 15, clipped1));
        bool level = true, edge = true, array = false;
        const tracecore::KTypeInfo* info = types.GetTypeInfo(r.typeId);
        // For arrays a position of -1 means nothing to draw. At the start of the span it drops
        // level and edge, at the end the edge alone.
        if (info && info->GetKind() == tracecore::KTypeInfo::Array) {
            array = true;
            if (y0 == -1) level = edge = false;
            if (!OpenEnd(e) && y1 == -1) edge = false;
        }
        if (level) DrawAnalogLevel(dc, box, y0, color, bold, clipped0, array);
        if (glitch) DrawGlitchMark(dc, box, color);
        if (edge && v.stamp.time >= 0) DrawAnalogTransition(dc, box, y0, OpenEnd(e) ? 1 : y1, color, bold);
        return;
    }
    default: {
        if (folded) {
            UkitFastRectangle2(dc, box.left, box.top, box.right, box.bottom, kMergedColor);
            return;
        }
        const std::string text = withEvents ? doc_.GetSignalValueText(r.id, v) : std::string();
        // Bit 1 leaves the left end open and bit 2 the right. A value that covers the whole range
        // gets 3 and is drawn as two plain lines without tips.
        int flags = 0;
        if (v.Kind() == KEventsQuery::kKindBefore) flags |= 1;
        if (OpenEnd(e)) flags |= 2;
        DrawBusShape(dc, box, text, flags, color, bold);
        if (glitch) DrawGlitchMark(dc, box, color);
        return;
    }
    }
}

void KWavePainter::DrawLogicLevel(DC& dc, const Rect& box, int value, COLORREF color, bool bold) {
    const int w = bold ? 2 : 1;
    const int L = box.left, R = box.right, T = box.top, B = box.bottom;
    // For a box from 104 to 119 this is 112. 'U' is drawn on that row, 'Z' on the row or two above
    // it.
    const int mid = (T + B + 1) / 2;
    const COLORREF simulation = config_.GetColor(KWVConfig::kSimulationBackground);
    switch (value) {
    case kU:
        dc.SetBkColor(simulation);
        dc.SelectPen(pd::MakePen(pd::PS_DOT, 1, color));
        dc.MoveTo(L, mid);
        dc.LineTo(R, mid);
        // Bold is a second dotted line one row lower, not a wider pen, because in GDI a dotted pen
        // wider than 1 draws solid.
        if (bold) {
            dc.MoveTo(L, mid + 1);
            dc.LineTo(R, mid + 1);
        }
        break;
    case kX:
    case kW:
        dc.SetBkColor(simulation);
        FillPattern(dc, box, simulation);
        dc.SelectPen(pd::MakePen(pd::PS_SOLID, w, color));
        // The null brush keeps the outline from painting over the pattern just filled in.
        dc.SelectBrush(pd::Brush::Null());
        dc.Rectangle(box);
        break;
    case k0:
    // Thick lines grow into the box from its lower or upper border, so bold does not reach outside
    // it.
    case kL: UkitFastRectangle2(dc, L, B - w, R, B, color); break;
    case k1:
    case kH: UkitFastRectangle2(dc, L, T, R, T + w, color); break;
    case kZ: UkitFastRectangle2(dc, L, mid - w, R, mid, color); break;
    case kDash:
        dc.SetBkColor(simulation);
        dc.SelectPen(pd::MakePen(pd::PS_SOLID, w, color));
        dc.SelectBrush(pd::Brush::Hatched(pd::HS_FDIAGONAL, color));
        dc.Rectangle(box);
        break;
    default: break;
    }
}

void KWavePainter::DrawLogicTransition(DC& dc, const Rect& box, int from, int to, COLORREF color, bool wide) {
    const int a = LevelClass(from), b = LevelClass(to);
    // No edge is drawn next to a boxed value, nor between equal classes such as '0' and 'L'.
    if (a < 0 || b < 0 || a == b) return;
    const int T = box.top, B = box.bottom, mid = (T + B + 1) / 2;
    int top = T, bottom = B;
    if (a == 0 || b == 0) {
        // Between the middle line and the level that is not 'U' or 'Z'.
        const int other = a == 0 ? b : a;
        // With a box from 104 to 119, '0' to 'Z' fills rows 112 to 118 and 'Z' to '1' rows 104 to
        // 111, while '0' to '1' takes the full height.
        if (other == 1)
            top = mid;
        else
            bottom = mid;
    }
    UkitFastRectangle2(dc, box.right, top, box.right + (wide ? 2 : 1), bottom, color);
}

void KWavePainter::DrawGlitchMark(DC& dc, const Rect& box, COLORREF color) {
    if (!config_.GetBool(KWVConfig::kDisplayGlitches)) return;
    // A tick one pixel wide on the three rows above the box, where it does not touch the waveform.
    UkitFastRectangle2(dc, box.right, box.top - 3, box.right + 1, box.top, color);
}

void KWavePainter::DrawAnalogLevel(DC& dc, const Rect& box, int y, COLORREF color, bool bold, bool clipped,
                                   bool array) {
    const int w = bold ? 2 : 1;
    const int B = box.bottom;
    // y counts upwards from the box's bottom: with bottom 119, y = 15 lands on row 104. A clipped
    // value has no true height, so it shows as a filled box for arrays and as a dotted line
    // otherwise.
    if (!clipped) {
        UkitFastRectangle2(dc, box.left, B - y, box.right, B - y + w, color);
    } else if (array) {
        UkitFastRectangle2(dc, box.left, box.top, box.right, box.bottom, color);
    } else {
        dc.SetBkColor(config_.GetColor(KWVConfig::kSimulationBackground));
        dc.SelectPen(pd::MakePen(pd::PS_DOT, 1, color));
        dc.MoveTo(box.left, B - y);
        dc.LineTo(box.right, B - y);
        if (bold) {
            dc.MoveTo(box.left, B - y + 1);
            dc.LineTo(box.right, B - y + 1);
        }
    }
}

void KWavePainter::DrawAnalogTransition(DC& dc, const Rect& box, int y0, int y1, COLORREF color, bool bold) {
    const int w = bold ? 2 : 1;
    // With bottom 119, y0 = 3 and y1 = 12 the edge covers rows 107 to 115, and the same rows when
    // the two are swapped.
    UkitFastRectangle2(dc, box.right, box.bottom - y0, box.right + w, box.bottom - y1, color);
}

void KWavePainter::DrawBusShape(DC& dc, const Rect& box, const std::string& text, int flags, COLORREF color,
                                bool bold) {
    const int w = bold ? 2 : 1;
    const int L = box.left, R = box.right;
    const int top = box.top - 1, bottom = box.bottom - 1, m = (top + bottom) / 2;
    const bool openLeft = (flags & 1) != 0, openRight = (flags & 2) != 0;
    dc.SelectPen(pd::MakePen(pd::PS_SOLID, w, color));
    dc.SetBkColor(config_.GetColor(KWVConfig::kSimulationBackground));
    // The outline is one path around the shape. Each LineTo starts where the previous call ended,
    // so the calls must keep their order: top side, right end, bottom side, left end.
    if (openLeft) {
        dc.MoveTo(L, top);
    } else {
        dc.MoveTo(L, m);
        dc.LineTo(L + 3, top);
    }
    if (openRight) {
        dc.LineTo(R, top);
        // Jumps to the lower line without drawing, which leaves the right side open.
        dc.MoveTo(R, bottom);
    } else {
        dc.LineTo(R - 3, top);
        dc.LineTo(R, m);
        dc.LineTo(R - 3, bottom);
    }
    if (openLeft) {
        dc.LineTo(L, bottom);
    } else {
        dc.LineTo(L + 3, bottom);
        dc.LineTo(L, m);
    }
    if (text.empty()) return;
    const pd::Size extent = dc.GetTextExtent(text);
    // The 6 pixels are the two slanted ends of 3 each: with L = 50 and R = 100 a text of 43 fits
    // and one of 44 is left out. A box with an open right end gets its text at any width.
    if (extent.cx < R - L - 6 || openRight) {
        // Splits the spare height evenly: a text 13 high in the 15-pixel box gets a pad of 1.
        const int pad = (box.bottom - extent.cy - box.top) / 2;
        Rect r(L + 3, top + pad, R, bottom - pad);
        // Printed values are black (an 'X' pattern fill leaves its own colour).
        dc.SetTextColor(printing_ ? 0 : color);
        dc.SetBkMode(pd::TRANSPARENT);
        dc.DrawText(text, &r, pd::DT_VCENTER);
    }
}

}  // namespace tpad
