/*
 * Shows waveforms in a window and turns mouse and key input into calls on the current mode. Pixels
 * are translated to and from positions made of a signal, an anchor row, a time and small offsets.
 * SetSignals caches the band of each signal, and hit testing and most repainting rely on that
 * cache, so it has to be called again when the layout changes. Time mapping comes from the
 * navigator shared through host_. A drag started by StartDrag takes mouse and key messages ahead
 * of the normal handling until EndDrag or CancelDrag finishes it.
 */
#include "tracepad/panes/signalsview.h"

#include <algorithm>
#include <cmath>

#include "platform_window/syscolors.h"
#include "tracepad/panes/itempainter.h"

namespace tpad {

namespace pd = plat::draw;
namespace pw = plat::win;

// Static, so part steps of the wheel add up across all panes.
int KSignalsView::wheelAccumulator = 0;

namespace {
constexpr int kSbLineLeft = 0, kSbLineRight = 1;
const KWVFPoint kNullPoint{};
}  // namespace

KSignalsView::KSignalsView(KPaneHost host)
    : host_(std::move(host)), painter_(*host_.doc, *host_.config), font_(PaneFont()), modes_(this) {}

KSignalsView::~KSignalsView() {
    dropTarget_.reset();
    modes_.Clear();
    if (GetSafeHwnd()) DestroyWindow();
}

bool KSignalsView::CreatePane(HWND parent, const Rect& rect, uint32_t id) {
    pw::Desktop& d = pw::TheDesktop();
    if (!d.FindClass("KSignalsView")) {
        pw::WndClass cls;
        cls.name = "KSignalsView";
        // Without CS_DBLCLKS the window would get no double-click messages and the modes'
        // double-click handlers would never run.
        cls.style = pw::CS_VREDRAW | pw::CS_DBLCLKS;
        d.RegisterClass(cls);
    }
    const uint32_t style = parent ? pw::WS_CHILD | pw::WS_VISIBLE : pw::WS_POPUP | pw::WS_VISIBLE;
    if (!Create("KSignalsView", "", style, rect, parent, id)) return false;
    font_ = PaneFont(d.Dpi());
    dropTarget_ = std::make_unique<KModeDropTarget<KWVFPoint>>(this, modes_, [this](Point client) {
        KWVFPoint w;
        DPtoLP(w, client);
        return w;
    });
    dropTarget_->Register();
    // The navigator's width follows the client width.
    host_.navigator->SetWidth(host_.navigator->GetScale() * GetClientRect().Width());
    return true;
}

// ---- rows ----

bool KSignalsView::GetSignalRect(int id, Rect& out) {
    // Cleared first because LPtoDP ignores the return value and then counts from a band top of 0.
    // The host's answer takes precedence over the cached bands.
    out = Rect();
    if (host_.getSignalRect) return host_.getSignalRect(id, out);
    auto it = bands_.find(id);
    if (it == bands_.end()) return false;
    out = it->second;
    return true;
}

// Expects the ids from top to bottom, since DPtoLP takes the last one as the lowest band. Two
// bands with the same top leave only the later id in bandTops_.
void KSignalsView::SetSignals(const std::vector<int>& ids) {
    order_.clear();
    bands_.clear();
    bandTops_.clear();
    for (int id : ids) {
        Rect r;
        if (host_.getSignalRect) host_.getSignalRect(id, r);
        bands_[id] = r;
        bandTops_[r.top] = id;
        order_.push_back(id);
    }
}

// The time is filled in even when the point misses every signal; only the return value tells
// whether one was hit.
bool KSignalsView::HitTest(Point p, int* id, int64_t* time) {
    KWVFPoint w;
    DPtoLP(w, p);
    if (id) *id = w.signal;
    if (time) *time = w.time;
    return w.signal != 0;
}

// ---- translator ----

void KSignalsView::DPtoLP(KWVFPoint& out, Point p) {
    out = kNullPoint;
    out.time = host_.navigator->PixelToTime(p.x);
    const int c = order_.empty() ? 0 : bands_[order_.back()].bottom;
    if (p.y < 0 || p.y >= c) return;
    // Finds the first band that starts below the point; the one before it holds the point. With
    // tops 0, 40 and 80 and y = 50 the search lands on 80, so the band at 40 is taken.
    auto next = bandTops_.upper_bound(p.y);
    int id;
    if (next == bandTops_.end()) {
        id = order_.back();
    } else {
        if (next == bandTops_.begin()) return;  // above every band
        id = std::prev(next)->second;
    }
    out.signal = id;
    const int o = bands_[id].top;
    int a = o;
    if (KSignalRecord* r = host_.doc->GetSignal(id)) {
        KSignalRowManager& rows = host_.doc->GetRowManager(id);
        // Row offsets count upward from the top of the waveform. With a band top of 100 and
        // itemRowsHeight 30, m is 130; a row with offset 30 and height 15 covers 100 to 114, so y
        // = 107 gives that row as anchor and dy = 7. Outside the item rows dy counts from the band
        // top.
        const int m = o + r->itemRowsHeight;
        for (const auto& [rowId, row] : rows.Rows()) {
            const int top = m - rows.GetRowOffset(rowId);
            if (top <= p.y && p.y < top + row->height) {
                out.anchor = rowId;
                a = top;
                break;
            }
        }
    }
    out.dy = p.y - a;
}

// The anchor says what dy is measured from: an item row if it is 0 or more, the waveform's top for
// -2, its last pixel line for -3, and the band top otherwise. With a band top of 100,
// itemRowsHeight 30 and height 20, -2 gives 130 and -3 gives 149. dx is added in pixels after the
// time is converted.
void KSignalsView::LPtoDP(Point& out, const KWVFPoint& p) {
    Rect band;
    GetSignalRect(p.signal, band);
    int y = band.top + p.dy;
    if (const KSignalRecord* r = p.signal ? host_.doc->GetSignal(p.signal) : nullptr) {
        if (p.anchor >= 0)
            y += r->itemRowsHeight - host_.doc->GetRowManager(p.signal).GetRowOffset(p.anchor);
        else if (p.anchor == -2)
            y += r->itemRowsHeight;
        else if (p.anchor == -3)
            y += r->itemRowsHeight + r->height - 1;
    }
    out = Point(host_.navigator->TimeToPixel(p.time) + p.dx, y);
}

void KSignalsView::DPtoLP(KWVFRect& out, const Rect& r) {
    DPtoLP(out.topLeft, r.TopLeft());
    DPtoLP(out.bottomRight, r.BottomRight());
}

void KSignalsView::LPtoDP(Rect& out, const KWVFRect& r) {
    Point a, b;
    LPtoDP(a, r.topLeft);
    LPtoDP(b, r.bottomRight);
    out = Rect(a.x, a.y, b.x, b.y);
}

namespace {
Rect Normalized(Rect r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}
}  // namespace

bool KSignalsView::PtInRect(const KWVFRect& r, const KWVFPoint& p) {
    Rect pr;
    Point pp;
    LPtoDP(pr, r);
    LPtoDP(pp, p);
    return pr.left <= pp.x && pp.x < pr.right && pr.top <= pp.y && pp.y < pr.bottom;
}

// Corners may come in any order, as both rectangles are normalized in pixels. Touching edges do
// not count: 0 to 10 and 10 to 20 give 10 < 10, which is false.
bool KSignalsView::IntersectRect(const KWVFRect& a, const KWVFRect& b) {
    Rect ra, rb;
    LPtoDP(ra, a);
    LPtoDP(rb, b);
    ra = Normalized(ra);
    rb = Normalized(rb);
    return std::max(ra.left, rb.left) < std::min(ra.right, rb.right) &&
           std::max(ra.top, rb.top) < std::min(ra.bottom, rb.bottom);
}

// Each axis is joined on its own, and a rectangle with no extent on an axis adds nothing there, so
// an empty one does not pull the result toward its position.
void KSignalsView::UnionRect(KWVFRect& out, const KWVFRect& a, const KWVFRect& b) {
    Rect A, B;
    LPtoDP(A, a);
    LPtoDP(B, b);
    Rect u;
    int64_t t0, t1;
    int32_t dx0, dx1;
    if (A.left == A.right) {
        u.left = B.left, u.right = B.right, t0 = b.topLeft.time, t1 = b.bottomRight.time;
        dx0 = b.topLeft.dx, dx1 = b.bottomRight.dx;
    } else if (B.left == B.right) {
        u.left = A.left, u.right = A.right, t0 = a.topLeft.time, t1 = a.bottomRight.time;
        dx0 = a.topLeft.dx, dx1 = a.bottomRight.dx;
    } else {
        u.left = std::min(A.left, B.left), u.right = std::max(A.right, B.right);
        t0 = std::min(a.topLeft.time, b.topLeft.time), t1 = std::max(a.bottomRight.time, b.bottomRight.time);
        dx0 = std::min(a.topLeft.dx, b.topLeft.dx), dx1 = std::max(a.bottomRight.dx, b.bottomRight.dx);
    }
    if (A.top == A.bottom)
        u.top = B.top, u.bottom = B.bottom;
    else if (B.top == B.bottom)
        u.top = A.top, u.bottom = A.bottom;
    else
        u.top = std::min(A.top, B.top), u.bottom = std::max(A.bottom, B.bottom);
    DPtoLP(out, u);
    // The pixel conversion loses precision, so the exact times and offsets of the inputs replace
    // what DPtoLP computed.
    out.topLeft.time = t0, out.bottomRight.time = t1;
    out.topLeft.dx = dx0, out.bottomRight.dx = dx1;
}

// Orders time and rows separately, so a rectangle dragged from top right to bottom left is swapped
// in time only. The comparison includes dx converted to time. Ids 0 and -1 are not real signals,
// and if either corner has one, both signals become 0.
void KSignalsView::NormalizeRect(KWVFRect& r) {
    KWVFPoint& p0 = r.topLeft;
    KWVFPoint& p1 = r.bottomRight;
    const INavigatorSV& nav = *host_.navigator;
    if (p0.time + nav.PixelsToTime(p0.dx) > p1.time + nav.PixelsToTime(p1.dx)) {
        std::swap(p0.time, p1.time);
        std::swap(p0.dx, p1.dx);
    }
    const bool real0 = p0.signal != 0 && p0.signal != -1, real1 = p1.signal != 0 && p1.signal != -1;
    if (real0 && real1) {
        const KSignalRecord* r0 = host_.doc->GetSignal(p0.signal);
        const KSignalRecord* r1 = host_.doc->GetSignal(p1.signal);
        if (r0 && r1 && r1->row < r0->row) {
            std::swap(p0.signal, p1.signal);
            std::swap(p0.anchor, p1.anchor);
            std::swap(p0.dy, p1.dy);
        }
    } else {
        p0.signal = p1.signal = 0;
    }
}

// ---- selection ----

void KSignalsView::SetSelectionRange(const KWVFRect& r) {
    selection_ = r;
    // The old signal list is left in place here; GetSelectedSignals and EraseBackground test
    // selection_ before they use it.
    if (r.topLeft == kNullPoint && r.bottomRight == kNullPoint) return;
    selectedSignals_.clear();
    const KSignalRecord* a = host_.doc->GetSignal(r.topLeft.signal);
    const KSignalRecord* b = host_.doc->GetSignal(r.bottomRight.signal);
    if (!a || !b || a->row < 0 || b->row < 0) return;
    const std::vector<int>& rows = host_.doc->Rows();
    // Both end rows belong to the selection, so rows 2 to 4 select three signals. The top corner
    // has to lie in the upper row, as NormalizeRect arranges, or the list stays empty.
    for (int i = a->row; i <= b->row && size_t(i) < rows.size(); ++i) selectedSignals_.push_back(rows[size_t(i)]);
}

// Without a selection out is left as it came, not emptied.
void KSignalsView::GetSelectedSignals(std::vector<int>& out) const {
    if (selection_.topLeft == kNullPoint && selection_.bottomRight == kNullPoint) return;
    out = selectedSignals_;
}

// ---- scrolling and repainting ----

void KSignalsView::ScrollToTime(int64_t t) {
    // Moves only the pixels: the navigator's origin is read here but not changed. The shift is
    // measured from the old origin, so a caller has to scroll before it sets the new one. A later
    // time gives a negative x and moves the picture left.
    INavigatorSV& nav = *host_.navigator;
    if (t == nav.GetOrigin()) return;
    const int x = nav.TimeDistanceToPixels(nav.GetOrigin() - nav.TruncateTime(t), 0);
    if (!GetSafeHwnd()) return;
    // A shift outside the signed 16-bit range is replaced by a full repaint.
    if (-32768 <= x && x <= 32767) {
        const Rect client = GetClientRect();
        GetDesktop().ScrollWindow(GetSafeHwnd(), x, 0, &client, &client);
    } else {
        Invalidate(true);
    }
}

// A null rectangle stands for the whole pane. Right and bottom grow by one because those edges are
// not part of the invalid area, and the last pixel column and row would stay stale.
void KSignalsView::InvalidateArea(const KWVFRect* r, bool erase) {
    if (!GetSafeHwnd()) return;
    if (!r) {
        Invalidate(erase);
        return;
    }
    Rect px;
    LPtoDP(px, *r);
    px.right += 1;
    px.bottom += 1;
    InvalidateRect(&px, erase);
}

void KSignalsView::InvalidateWaveformRect(const KWVFRect& r, bool erase) {
    if (!GetSafeHwnd()) return;
    Rect px;
    LPtoDP(px, r);
    InvalidateRect(&px, erase);
}

void KSignalsView::InvalidateSignalsInRange(const std::vector<int>& ids, int64_t from, int64_t to) {
    if (!GetSafeHwnd()) return;
    const int x0 = host_.navigator->TimeToPixel(from) - 3, x1 = host_.navigator->TimeToPixel(to) + 3;
    for (int id : ids) {
        auto it = bands_.find(id);
        if (it == bands_.end()) continue;
        const Rect r(x0, it->second.top, x1, it->second.bottom);
        InvalidateRect(&r, true);
    }
}

void KSignalsView::InvalidateSignals(const std::vector<int>& ids) {
    const int right = GetSafeHwnd() ? GetClientRect().right : 0;
    InvalidateSignalsInRange(ids, host_.navigator->PixelToTime(0), host_.navigator->PixelToTime(right));
}

// Extends the ids by their ancestors and, recursively, by their elements, since a change in one
// shows in the others. A bound of 0 or less stands for the visible edge on that side. An id listed
// twice is only invalidated twice.
void KSignalsView::InvalidateSignalsWithBuses(const std::vector<int>& ids, int64_t from, int64_t to) {
    std::vector<int> all = ids;
    std::function<void(const KSignalRecord*)> addElements = [&](const KSignalRecord* r) {
        for (const KSignalRecord* e : r->elements) {
            all.push_back(e->id);
            addElements(e);
        }
    };
    for (int id : ids) {
        const KSignalRecord* r = host_.doc->GetSignal(id);
        if (!r) continue;
        for (const KSignalRecord* p = host_.doc->GetSignal(r->parentId); p && p->id > 0;
             p = host_.doc->GetSignal(p->parentId))
            all.push_back(p->id);
        addElements(r);
    }
    const int right = GetSafeHwnd() ? GetClientRect().right : 0;
    if (from <= 0) from = host_.navigator->PixelToTime(0);
    if (to <= 0) to = host_.navigator->PixelToTime(right);
    InvalidateSignalsInRange(all, from, to);
}

void KSignalsView::OnUpdate(int hint, const std::vector<int>* ids) {
    if (!GetSafeHwnd()) return;
    switch (hint) {
    case 0:
    case 9: Invalidate(true); break;
    case 8:
        if (ids) {
            // The start values are inverted, so if no id has a band, top < bottom fails and
            // nothing is repainted. Otherwise one full-width block covers the listed bands and
            // whatever lies between them.
            int top = INT32_MAX, bottom = INT32_MIN;
            for (int id : *ids)
                if (auto it = bands_.find(id); it != bands_.end()) {
                    top = std::min(top, it->second.top);
                    bottom = std::max(bottom, it->second.bottom);
                }
            if (top < bottom) {
                const Rect r(0, top, GetClientRect().right, bottom);
                InvalidateRect(&r, true);
            }
        }
        break;
    case 24:
        if (ids)
            InvalidateSignals(*ids);
        else
            Invalidate(true);
        break;
    default: break;
    }
}

// ---- snapping ----

int64_t KSignalsView::SnapToEvent(const KWVFPoint& p, bool* found) {
    bool snapped = false;
    const int64_t t = host_.doc->SnapTime(p.time, 2 * host_.navigator->PixelsToTime(kPickTolerance), p.signal, &snapped);
    if (found) *found = snapped;
    return t;
}

int64_t KSignalsView::SnapToGrid(const KWVFPoint& p) {
    const bool alt = GetSafeHwnd() && (GetDesktop().GetKeyState(pw::VK_MENU) & 0x8000);
    if (alt) return p.time;
    const int64_t tolerance = host_.navigator->PixelsToTime(kPickTolerance);
    if (host_.config->GetBool(KWVConfig::kSnapToGrid)) {
        const int64_t g = host_.config->GetInt64(KWVConfig::kGridLength);
        if (g > 0) {
            // Rounds to the nearest grid line: time 1260 with g = 100 gives 13.1, cut to 13, so s
            // = 1300. A tolerance of 50 accepts it, while 30 does not, and the time then goes to
            // RoundTimeToDecade.
            const long double n = std::floor(static_cast<long double>(p.time) / g + 0.5L);
            const int64_t s = int64_t(n) * g;
            if (p.time - tolerance < s && s < p.time + tolerance) return s;
        }
    }
    return RoundTimeToDecade(*host_.navigator, p.time, true);
}

// An event wins over the grid, and the grid over decade rounding. Holding Alt turns all snapping
// off.
int64_t KSignalsView::GetSnappedTime(const KWVFPoint& p) {
    const bool alt = GetSafeHwnd() && (GetDesktop().GetKeyState(pw::VK_MENU) & 0x8000);
    if (alt) return p.time;
    if (host_.config->GetBool(KWVConfig::kSnapToEvent)) {
        bool found = false;
        const int64_t t = SnapToEvent(p, &found);
        if (found) return t;
    }
    return SnapToGrid(p);
}

// ---- widths and drawing ----

int KSignalsView::GetMaxValueTextWidth() {
    // Estimates the width from a count of the wide letter W. A signal with elements counts at
    // least a quarter of their number, so 32 elements ask for 8 letters.
    int count = 0;
    for (const auto& [id, band] : bands_)
        if (const KSignalRecord* r = host_.doc->GetSignal(id))
            count = std::max({count, r->valueTextLength, int(r->elements.size() / 4)});
    if (count == 0) return 0;
    pd::RasterDC dc(pd::Size(1, 1));
    return dc.GetTextExtent(std::string(size_t(count), 'W')).cx;
}

int KSignalsView::GetHierarchyLevel(int id) const {
    if (id == 0 || id == -1) return 0;
    int level = 0;
    const KSignalRecord* r = host_.doc->GetSignal(id);
    // The guard ends the walk should parent links form a loop.
    for (int guard = 0; r && r->parentId > 0 && guard < 4096; ++guard) {
        r = host_.doc->GetSignal(r->parentId);
        ++level;
    }
    return level;
}

// The selection is painted as part of the background, so the waveforms drawn later lie on top of
// it. rects and ids are filled together and must stay parallel.
void KSignalsView::EraseBackground(pd::DC& dc, const Rect& client) {
    painter_.DrawBackground(dc, client, bands_, *host_.navigator);
    if (selection_.topLeft == kNullPoint && selection_.bottomRight == kNullPoint) return;
    std::vector<Rect> rects;
    std::vector<int> ids;
    for (int id : selectedSignals_) {
        Rect r;
        if (!GetSignalRect(id, r)) continue;
        rects.push_back(r);
        ids.push_back(id);
    }
    painter_.DrawSelection(dc, selection_.topLeft.time, selection_.bottomRight.time, rects, ids, *host_.navigator);
}

// The order of calls is the stacking order: waveforms, items, cursors, and last whatever the
// current mode draws, which must stay visible above the rest.
void KSignalsView::DrawPane(pd::DC& dc, const Rect& paint, bool focused) {
    if (paint.left >= paint.right || paint.top >= paint.bottom) return;
    dc.SelectFont(font_);
    painter_.DrawWaveforms(dc, paint, bands_, GetMaxValueTextWidth(), false, *host_.navigator);
    KItemPainter(*host_.doc, *host_.config, *this, dc, focused).DrawAll();
    if (host_.cursors) {
        const INavigatorSV& nav = *host_.navigator;
        const int64_t from = nav.PixelToTime(paint.left), to = nav.PixelToTime(paint.right);
        const int selected = host_.cursors->GetSelectedCursor();
        const int height = GetSafeHwnd() ? GetClientRect().bottom : paint.bottom;
        for (int id : host_.cursors->GetCursorIds()) {
            const int64_t t = host_.cursors->GetCursorTime(id);
            if (t < 0 || t < from || t > to) continue;  // a negative time is never drawn
            const COLORREF c = host_.config->GetColor(id == selected ? KWVConfig::kSelectedCursor : KWVConfig::kCursor);
            UkitFastRectangle(dc, nav.TimeToPixel(t), 0, 1, std::max(height, 2048), c);
        }
    }
    if (KSignalsMode* mode = modes_.Current()) mode->OnDraw(this, dc);
}

// The pane owns the mode, so the returned pointer is good only until WM_NCDESTROY clears
// ownedModes_. The first mode added becomes both the default and the current one.
KSignalsMode* KSignalsView::AddMode(std::unique_ptr<KSignalsMode> mode) {
    KSignalsMode* m = mode.get();
    ownedModes_.push_back(std::move(mode));
    const bool first = modes_.Modes().empty();
    modes_.Register(m);
    if (first) {
        modes_.SetDefault(m);
        modes_.SwitchTo(m);
    }
    return m;
}

// ---- messages ----

uint32_t KSignalsView::Modifiers() const {
    // The bits have the values of the Win32 MK_ flags, with 0x20 for Alt: Shift with the left
    // button gives 5.
    const pw::Desktop& d = GetDesktop();
    uint32_t m = 0;
    if (d.GetKeyState(pw::VK_LBUTTON) & 0x8000) m |= 1;
    if (d.GetKeyState(pw::VK_RBUTTON) & 0x8000) m |= 2;
    if (d.GetKeyState(pw::VK_SHIFT) & 0x8000) m |= 4;
    if (d.GetKeyState(pw::VK_CONTROL) & 0x8000) m |= 8;
    if (d.GetKeyState(pw::VK_MENU) & 0x8000) m |= 0x20;
    return m;
}

int KSignalsView::WaveformTop(int id) {
    Rect band;
    const KSignalRecord* r = host_.doc->GetSignal(id);
    if (!r || !GetSignalRect(id, band)) return INT32_MIN;
    return band.top + r->itemRowsHeight;
}

// Accepts only a strip of the waveform: for a waveform top of 130, y values from 134 to 149 pass.
bool KSignalsView::IsOnWaveformBand(const KWVFPoint& p) {
    if (p.signal == 0) return false;
    const int top = WaveformTop(p.signal);
    if (top == INT32_MIN) return false;
    Point px;
    LPtoDP(px, p);
    return top + 4 <= px.y && px.y <= top + 19;
}

// ---- drags ----

void KSignalsView::StartDrag(KSignalsMode* mode, Point press, std::function<void(uint32_t)> done) {
    // A drag still running is cancelled first, so its done callback is called before the new drag
    // begins. When no drag can start, done gets 0 at once. The mode hears nothing yet; it is
    // entered only after the pointer has moved far enough.
    if (drag_.mode) CancelDrag();
    if (!mode || !GetSafeHwnd()) {
        if (done) done(0);
        return;
    }
    drag_ = Drag{mode, press, false, 0, 0, press, std::move(done)};
    SetCapture();
}

void KSignalsView::CancelDrag() {
    if (!drag_.mode) return;
    // The state is taken out and cleared before anything is called. Releasing the capture brings
    // WM_CAPTURECHANGED, which would otherwise find the drag still active and cancel it a second
    // time.
    Drag d = std::move(drag_);
    drag_ = Drag{};
    if (d.entered) d.mode->OnDragLeave(this);
    if (GetDesktop().GetCapture() == GetSafeHwnd()) GetDesktop().ReleaseCapture();
    if (d.done) d.done(0);
}

// A button released before the drag was entered reports effect 0, as does a drop the mode refuses.
// If the last effect was 0, the mode gets OnDragLeave instead of OnDrop. The mask ~3u removes the
// two mouse button bits.
void KSignalsView::EndDrag(bool drop, Point client) {
    Drag d = std::move(drag_);
    drag_ = Drag{};
    uint32_t effect = 0;
    if (d.entered) {
        if (drop && d.effect) {
            KWVFPoint w;
            DPtoLP(w, client);
            if (d.mode->OnDrop(this, d.effect, Modifiers() & ~3u, w)) effect = d.effect;
        } else {
            d.mode->OnDragLeave(this);
        }
    }
    if (GetDesktop().GetCapture() == GetSafeHwnd()) GetDesktop().ReleaseCapture();
    if (d.done) d.done(effect);
}

void KSignalsView::OnMouseWheel(int delta, uint32_t keys, Point screen) {
    // Small deltas add up until a full step of 120: three of 40 act on the third. What exceeds 120
    // is dropped with the reset at the end, so 200 still makes one step.
    wheelAccumulator += delta;
    if (std::abs(wheelAccumulator) < 120) return;
    const bool up = wheelAccumulator > 0;
    if (keys & pw::MK_SHIFT) {
        // The low byte carries the horizontal scroll code and the high byte the vertical one, with
        // 0xFF in the byte of the axis that stays still.
        if (host_.onScroll) host_.onScroll((up ? kSbLineLeft : kSbLineRight) | 0xFF00, 0, true);
    } else if (keys & pw::MK_CONTROL) {
        Point p = screen;
        ScreenToClient(&p);
        // The time under the pointer is passed on to the zoom, which is why the screen position is
        // converted to client pixels first.
        const int64_t t = host_.navigator->PixelToTime(p.x);
        if (up)
            host_.navigator->ZoomIn(t);
        else
            host_.navigator->ZoomOut(t);
        if (host_.updateAllViews) {
            host_.updateAllViews(21);
            host_.updateAllViews(24);
        }
    } else if (host_.onScroll) {
        host_.onScroll(0xFF | ((up ? pw::SB_LINEUP : pw::SB_LINEDOWN) << 8), 0, true);
    }
    wheelAccumulator = 0;
}

pw::LRESULT KSignalsView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    KSignalsMode* mode = modes_.Current();
    auto point = [&] {
        KWVFPoint p;
        DPtoLP(p, pw::PointFromLParam(lp));
        return p;
    };
    // While a drag runs, these messages are taken before the normal handling; others, such as
    // painting and timers, fall through to the second switch.
    if (drag_.mode) {
        switch (msg) {
        case pw::WM_MOUSEMOVE: {
            const Point p = pw::PointFromLParam(lp);
            const uint32_t keys = Modifiers();
            if (!drag_.entered) {
                if (std::abs(p.x - drag_.press.x) <= kDragDistance && std::abs(p.y - drag_.press.y) <= kDragDistance)
                    return 0;
                drag_.entered = true;
                modes_.SwitchTo(drag_.mode);
                drag_.effect = drag_.mode->OnDragEnter(this, keys, point());
                // OnDragEnter may itself cancel the drag, which clears drag_.mode, so it is tested
                // again before OnDragOver.
                if (!drag_.mode) return 0;
            } else if (p == drag_.last && keys == drag_.keys) {
                return 0;  // the mode hears only of changes
            }
            drag_.last = p;
            drag_.keys = keys;
            drag_.effect = drag_.mode->OnDragOver(this, keys, point());
            return 0;
        }
        case pw::WM_LBUTTONUP: EndDrag(true, pw::PointFromLParam(lp)); return 0;
        case pw::WM_KEYDOWN:
            if (wp == pw::VK_ESCAPE) {
                CancelDrag();
                return 0;
            }
            // The modifier keys do not end the drag, because they can change its effect; the next
            // mouse move passes their new state to the mode.
            if (wp == pw::VK_SHIFT || wp == pw::VK_CONTROL || wp == pw::VK_MENU) return 0;
            // Any other key ends the drag as the keyboard hooks of the modes do.
            CancelDrag();
            break;
        case pw::WM_CAPTURECHANGED:
            if (HWND(lp) != GetSafeHwnd()) CancelDrag();
            return 0;
        default: break;
        }
    }
    switch (msg) {
    case pw::WM_TIMER:
        if (mode) mode->OnTimer(this, uint32_t(wp));
        return 0;
    case pw::WM_ERASEBKGND:
        if (wp) EraseBackground(*reinterpret_cast<pd::DC*>(wp), GetClientRect());
        return 0;
    case pw::WM_PAINT: {
        pw::PaintDC dc(this);
        DrawPane(dc.dc(), dc.PaintRect(), GetDesktop().GetFocus() == GetSafeHwnd());
        return 0;
    }
    case pw::WM_SIZE: {
        const pw::LRESULT r = DefWindowProc(msg, wp, lp);
        host_.navigator->SetWidth(host_.navigator->GetScale() * int(pw::LOWORD(uint64_t(lp))));
        return r;
    }
    case pw::WM_MOUSEWHEEL: OnMouseWheel(int16_t(pw::HIWORD(wp)), pw::LOWORD(wp), pw::PointFromLParam(lp)); return 0;
    case pw::WM_SETFOCUS:
        DefWindowProc(msg, wp, lp);
        if (mode) mode->OnSetFocus(this);
        // DrawPane hands the focus state to the item painter, so gaining or losing the focus
        // repaints the whole pane.
        Invalidate(true);
        GetDesktop().DestroyCaret();
        GetDesktop().CreateCaret(GetSafeHwnd(), 3, 15);
        return 0;
    case pw::WM_KILLFOCUS:
        DefWindowProc(msg, wp, lp);
        if (mode && HWND(wp) != GetSafeHwnd()) mode->OnKillFocus(this);
        Invalidate(true);
        GetDesktop().DestroyCaret();
        return 0;
    case pw::WM_KEYDOWN:
        // The host sees the key first, and the mode gets it only if the host does not take it.
        if (host_.onKey && host_.onKey(uint32_t(wp))) return 0;
        if (mode) mode->OnKeyDown(this, uint32_t(wp), int(lp & 0xFFFF), Modifiers());
        return 0;
    // The bit 0x10000 keeps typed characters apart from the virtual key codes that reach the same
    // callback. Without it '-' would be 0x2D, which is also the code of the Insert key.
    case pw::WM_CHAR:
        // '+' and '-' zoom; they come typed, as characters.
        if ((wp == '+' || wp == '-') && host_.onKey && host_.onKey(0x10000 | uint32_t(wp))) return 0;
        return DefWindowProc(msg, wp, lp);
    case pw::WM_KEYUP:
        if (mode) mode->OnKeyUp(this, uint32_t(wp), int(lp & 0xFFFF), Modifiers());
        return 0;
    case pw::WM_LBUTTONDOWN:
        SetFocus();
        if (mode) mode->OnLButtonDown(this, Modifiers(), point());
        return 0;
    case pw::WM_RBUTTONDOWN:
        SetFocus();
        if (mode) mode->OnRButtonDown(this, Modifiers(), point());
        return 0;
    case pw::WM_LBUTTONUP:
        if (mode) mode->OnLButtonUp(this, Modifiers(), point());
        return 0;
    case pw::WM_RBUTTONUP:
        if (mode) mode->OnRButtonUp(this, Modifiers(), point());
        return 0;
    case pw::WM_LBUTTONDBLCLK:
        if (mode) mode->OnLButtonDblClk(this, Modifiers(), point());
        return 0;
    case pw::WM_RBUTTONDBLCLK:
        if (mode) mode->OnRButtonDblClk(this, Modifiers(), point());
        return 0;
    case pw::WM_MOUSEMOVE:
        if (host_.onMouseMove) host_.onMouseMove();
        if (mode) mode->OnMouseMove(this, Modifiers(), point());
        return 0;
    case pw::WM_CAPTURECHANGED:
        if (mode) mode->OnCaptureChanged(this, HWND(lp));
        return 0;
    case pw::WM_SETCURSOR:
        // The mode is asked only when the pointer is over the client area, hit code 1; if it sets
        // no cursor, the arrow is shown.
        if (!(mode && int(pw::LOWORD(uint64_t(lp))) == 1 && mode->OnSetCursor(this, 1, pw::HIWORD(uint64_t(lp)))))
            GetDesktop().SetCursor(kArrowCursor);
        return 1;
    // This message carries screen coordinates, unlike the button messages, so they are converted
    // before the position is looked up.
    case WM_CONTEXTMENU: {
        Point p = pw::PointFromLParam(lp);
        ScreenToClient(&p);
        KWVFPoint w;
        DPtoLP(w, p);
        if (mode) mode->OnContextMenu(this, 0, w);
        return 0;
    }
    case pw::WM_COMMAND: return modes_.RouteCommand(pw::LOWORD(wp)) ? 0 : DefWindowProc(msg, wp, lp);
    case pw::WM_NCDESTROY: {
        // The pane owns its modes: they go with its window.
        const pw::LRESULT r = DefWindowProc(msg, wp, lp);
        // Modes are registered by plain pointer, so the drop target and the registry let go of
        // them before ownedModes_ destroys them.
        dropTarget_.reset();
        modes_.Clear();
        ownedModes_.clear();
        return r;
    }
    default: return DefWindowProc(msg, wp, lp);
    }
}

}  // namespace tpad
