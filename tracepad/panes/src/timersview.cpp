/*
 * Keeps timers in a map, each on its own row, and paints them as framed time labels with vertical
 * lines and links to neighbours in later rows. UpdateTimer caches each label's rectangle,
 * neighbours and distance texts; painting, erasing and hit testing read that cache. A move
 * therefore erases with the old cache first, then stores the new time, lays out again and
 * repaints. WindowProc hands input to a running drag first and otherwise to the current mode. Key
 * 0 stands for "no timer" throughout.
 */
#include "tracepad/panes/timersview.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform_window/syscolors.h"
#include "tracepad/times.h"

namespace tpad {

namespace pd = plat::draw;
namespace pw = plat::win;

std::string FormatTimerTime(int64_t time, bool withUnit) { return FormatTime(time, withUnit, -1, 3); }

KTimersView::KTimersView(KPaneHost host) : host_(std::move(host)), font_(PaneFont()), modes_(this) {}

KTimersView::~KTimersView() {
    // The window goes while the members still exist, because the WM_NCDESTROY branch of WindowProc
    // uses modes_ and ownedModes_.
    if (GetSafeHwnd()) DestroyWindow();
}

bool KTimersView::CreatePane(HWND parent, const Rect& rect, uint32_t id) {
    pw::Desktop& d = pw::TheDesktop();
    // The class is registered with the desktop once and shared by later panes. CS_DBLCLKS is what
    // makes the window receive WM_LBUTTONDBLCLK.
    if (!d.FindClass("KTimersView")) {
        pw::WndClass cls;
        cls.name = "KTimersView";
        cls.style = pw::CS_DBLCLKS;
        d.RegisterClass(cls);
    }
    const uint32_t style = parent ? pw::WS_CHILD | pw::WS_VISIBLE : pw::WS_POPUP | pw::WS_VISIBLE;
    if (!Create("KTimersView", "", style, rect, parent, id)) return false;
    // The constructor's font was made without a DPI, so it is replaced once the window exists. A
    // failed Create keeps the old one.
    font_ = PaneFont(d.Dpi());
    return true;
}

KTimer* KTimersView::Find(int key) const {
    auto it = timers_.find(key);
    return it == timers_.end() ? nullptr : it->second.get();
}

std::unique_ptr<pd::DC> KTimersView::WindowDC() {
    if (GetSafeHwnd()) return GetDesktop().GetDC(GetSafeHwnd());
    // Without a window, a one-pixel raster stands in, so text can still be measured and timers can
    // be added before CreatePane.
    return std::make_unique<pd::RasterDC>(pd::Size(1, 1));
}

// Mirrors the refusal in RemoveTimer: at least two timers must exist, and the selection must name
// a live one.
bool KTimersView::CanRemoveSelectedTimer() { return selected_ != 0 && Find(selected_) && timers_.size() >= 2; }

int64_t KTimersView::GetTimerTime(int key) {
    const KTimer* t = Find(key);
    return t ? t->time : -1;
}

int KTimersView::TimerFromPoint(Point p) {
    for (const auto& [key, t] : timers_) {
        const Rect& r = t->labelRect;
        // Right and bottom edges are exclusive. Where labels overlap, the first timer in map order
        // wins, whatever its row.
        if (r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom) return key;
    }
    return 0;
}

// ---- neighbours: links only point down, to timers in later rows ----

int KTimersView::FindRightNeighbour(int key) const {
    // The key must exist, since t is used unchecked; the same holds for the three searches below.
    const KTimer* t = Find(key);
    int best = 0;
    int64_t bestD = 0;
    for (const auto& [k, o] : timers_) {
        if (k == key || o->row <= t->row) continue;
        const int64_t d = o->time - t->time;
        // Zero distance counts, so a later-row timer at the same time is both left and right
        // neighbour. With this timer at 100 in row 0 and others at 130 in row 1 and 110 in row 2,
        // the result is the one at 110. Equal distances keep the first one met.
        if (d >= 0 && (!best || d < bestD)) best = k, bestD = d;
    }
    return best;
}

int KTimersView::FindLeftNeighbour(int key) const {
    const KTimer* t = Find(key);
    int best = 0;
    int64_t bestD = 0;
    for (const auto& [k, o] : timers_) {
        if (k == key || o->row <= t->row) continue;
        const int64_t d = o->time - t->time;
        // Distances are zero or negative here, so the greatest one is the closest.
        if (d <= 0 && (!best || d > bestD)) best = k, bestD = d;
    }
    return best;
}

int KTimersView::FindNearestAfter(int key) const {
    const KTimer* t = Find(key);
    int best = 0;
    int64_t bestD = 0;
    for (const auto& [k, o] : timers_) {
        if (k == key) continue;
        const int64_t d = o->time - t->time;
        // Unlike the neighbour searches, this looks at all rows and skips equal times. Repeated
        // calls thus move strictly forward in time, which MoveTimer's walk relies on.
        if (d > 0 && (!best || d < bestD)) best = k, bestD = d;
    }
    return best;
}

int KTimersView::FindNearestBefore(int key) const {
    const KTimer* t = Find(key);
    int best = 0;
    int64_t bestD = 0;
    for (const auto& [k, o] : timers_) {
        if (k == key) continue;
        const int64_t d = o->time - t->time;
        if (d < 0 && (!best || d > bestD)) best = k, bestD = d;
    }
    return best;
}

// Lays out one timer from its time and row. Neighbour keys are renewed for the whole map, but
// rectangle and distance texts only for this key, so a changed time needs UpdateAllTimers to bring
// the other timers' texts up to date.
void KTimersView::UpdateTimer(int key) {
    KTimer* t = Find(key);
    if (!t) return;
    std::unique_ptr<pd::DC> dc = WindowDC();
    dc->SelectFont(font_);
    t->label = FormatTimerTime(t->time, false);
    const pd::Size s = dc->GetTextExtent(t->label);
    const int x = host_.navigator->TimeToPixel(t->time);
    Rect r;
    r.left = x - s.cx / 2;
    r.right = r.left + s.cx;
    r.top = (kRowHeight - s.cy) / 2 + t->row * kRowHeight;
    r.bottom = r.top + s.cy;
    // The two-pixel margin leaves room for the frame. With x = 100 and a text 40 wide, the text
    // spans 80 to 120 and the label 78 to 122.
    t->labelRect = Rect(r.left - 2, r.top - 2, r.right + 2, r.bottom + 2);
    // Moving one timer can change who is nearest to any other, so all links are searched again.
    // The search compares times and rows, not rectangles, so the update order doesn't matter.
    for (auto& [k, o] : timers_) {
        o->left = FindLeftNeighbour(k);
        o->right = FindRightNeighbour(k);
    }
    if (const KTimer* L = Find(t->left)) {
        t->leftText = FormatTimerTime(t->time - L->time, true);
        t->leftSize = dc->GetTextExtent(t->leftText);
    } else {
        t->leftText.clear();
        t->leftSize = {};
    }
    if (const KTimer* R = Find(t->right)) {
        t->rightText = FormatTimerTime(R->time - t->time, true);
        t->rightSize = dc->GetTextExtent(t->rightText);
    } else {
        t->rightText.clear();
        t->rightSize = {};
    }
}

void KTimersView::UpdateAllTimers() {
    for (auto& [k, t] : timers_) UpdateTimer(k);
}

// ---- drawing ----

void KTimersView::DrawTimerLabel(pd::DC& dc, int key) {
    const KTimer* t = Find(key);
    // The selected label is drawn in red: a COLORREF keeps red in its low byte.
    dc.SetTextColor(key == selected_ ? 0xFF : kLinkColor);
    dc.SelectFont(font_);
    dc.SetBkColor(0xFFFFFF);
    dc.SetBkMode(pd::OPAQUE);
    const Rect& r = t->labelRect;
    dc.TextOut(r.left + 2, r.top + 2, t->label);
    dc.SelectPen(pd::MakePen(pd::PS_SOLID, 1, 0));
    const Point frame[] = {
        {r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}, {r.left, r.top}};
    dc.Polyline(frame, 5);
}

// A link from a timer's label to the centre of its left or right
// neighbour's label; the distance text sits on it or beside it.
struct KTimersView::Link {
    // c is the neighbour label's centre and near the edge of this label that faces it. gap is the
    // distance between them, negative when the centre lies beyond that edge.
    int c = 0, near = 0, gap = 0, y = 0, textWidth = 0;
    // Points into the timer's own string, so a Link must not outlive the next UpdateTimer.
    const std::string* text = nullptr;
};

bool KTimersView::LinkOf(const KTimer& t, bool left, Link& link) const {
    const KTimer* n = Find(left ? t.left : t.right);
    if (!n) return false;
    link.c = n->labelRect.left + (n->labelRect.right - n->labelRect.left) / 2;
    link.near = left ? t.labelRect.left : t.labelRect.right;
    // For a right link from a label ending at 120 to one spanning 180 to 240, c is 210 and gap is
    // 90. Swapping the operands for left links keeps a normal gap positive on both sides.
    link.gap = left ? link.near - link.c : link.c - link.near;
    link.y = (t.labelRect.top + t.labelRect.bottom) / 2;
    link.textWidth = left ? t.leftSize.cx : t.rightSize.cx;
    link.text = left ? &t.leftText : &t.rightText;
    return true;
}

void KTimersView::DrawLink(pd::DC& dc, const KTimer& t, bool left) {
    Link l;
    if (!LinkOf(t, left, l)) return;
    const int from = std::min(l.c, l.near), to = std::max(l.c, l.near);
    if (l.gap > 0) {
        dc.FillSolidRect(Rect(from, l.y, to, l.y + 1), kLinkColor);
        if (l.gap > 12) {
            DrawArrowHead(dc, from, l.y, true, kLinkColor);
            DrawArrowHead(dc, to - 1 - 3, l.y, false, kLinkColor);
        }
    }
    dc.SelectFont(font_);
    dc.SetBkColor(background_);
    dc.SetBkMode(pd::OPAQUE);
    int x;
    // The text sits on the line only with more than 12 pixels to spare. With from = 120 and gap =
    // 90, a text 30 wide starts at 120 + 64 / 2 = 152. A text 80 wide fails the test and goes
    // beyond the neighbour's centre, at 214.
    if (l.textWidth + 12 < l.gap)
        x = from + (l.gap - l.textWidth + 4) / 2;
    else
        x = left ? from - l.textWidth - 4 : to + 4;
    dc.TextOut(x, t.labelRect.top + 2, *l.text);
}

void KTimersView::EraseLink(pd::DC& dc, const KTimer& t, bool left) {
    Link l;
    if (!LinkOf(t, left, l)) return;
    const int from = std::min(l.c, l.near), to = std::max(l.c, l.near);
    dc.FillSolidRect(Rect(from, t.labelRect.top, to, t.labelRect.bottom), background_);
    // This is the exact opposite of the test in DrawLink, and the rectangle covers where that text
    // was put. Change the two together, or old distance texts stay on screen.
    if (l.textWidth + 12 >= l.gap) {
        const Rect beside = left ? Rect(from - l.textWidth - 4, t.labelRect.top, l.c, t.labelRect.bottom)
                                 : Rect(l.c, t.labelRect.top, to + l.textWidth + 4, t.labelRect.bottom);
        dc.FillSolidRect(beside, background_);
    }
}

// Links are stored only on the timer in the earlier row, so those arriving at this key are found
// by scanning the others. The cached keys and rectangles must still be the ones last painted.
void KTimersView::EraseLinksAround(pd::DC& dc, int key) {
    const KTimer* s = Find(key);
    if (!s) return;
    EraseLink(dc, *s, true);
    EraseLink(dc, *s, false);
    for (const auto& [k, o] : timers_) {
        if (k == key) continue;
        if (o->left == key) EraseLink(dc, *o, true);
        if (o->right == key) EraseLink(dc, *o, false);
    }
}

void KTimersView::DrawTimerLine(pd::DC& dc, int key, bool erase) {
    const KTimer* t = Find(key);
    COLORREF colour = key == selected_ ? host_.config->GetColor(KWVConfig::kSelectedCursor) : cursorColour_;
    if (erase) colour = background_;
    const int x = host_.navigator->TimeToPixel(t->time);
    for (const auto& [k, o] : timers_) {
        // The line runs through the rows above the timer's own, so a timer in row 0 has none.
        if (o->row >= t->row) continue;
        const Rect seg(x, o->row * kRowHeight + 1, x + 1, o->row * kRowHeight + 21);
        const Rect& l = o->labelRect;
        const bool crosses = std::max(seg.left, l.left) < std::min(seg.right, l.right) &&
                             std::max(seg.top, l.top) < std::min(seg.bottom, l.bottom);
        // A row's segment is left out where that row's label covers x, which keeps the line from
        // cutting through the text. A label from 78 to 122 hides the segment at x = 100.
        if (!crosses) dc.FillSolidRect(seg, colour);
    }
}

void KTimersView::DrawTimer(pd::DC& dc, int key, bool erase) {
    const KTimer* t = Find(key);
    if (!t) return;
    if (erase)
        dc.FillSolidRect(t->labelRect, background_);
    else
        DrawTimerLabel(dc, key);
    dc.SetTextColor(kLinkColor);
    // Links are painted even when erase is set; removing them is left to EraseLinksAround.
    DrawLink(dc, *t, true);
    DrawLink(dc, *t, false);
    DrawTimerLine(dc, key, erase);
}

void KTimersView::EraseBackground(pd::DC& dc, const Rect& client) {
    // Read from the configuration rather than from background_, which is refreshed only in Draw.
    const COLORREF bg = host_.config->GetColor(KWVConfig::kBackground);
    dc.FillSolidRect(client, bg);
    for (size_t i = 0; i < timers_.size(); ++i)
        DitherRectangle(dc, client.left, client.top + int(i) * kRowHeight, client.Width(), 1,
                        host_.config->GetColor(KWVConfig::kSeparators), bg);
}

void KTimersView::Draw(pd::DC& dc) {
    // The label, link and line routines paint with these two cached colours, so they are loaded
    // before any timer is drawn.
    background_ = host_.config->GetColor(KWVConfig::kBackground);
    cursorColour_ = host_.config->GetColor(KWVConfig::kCursor);
    for (const auto& [k, t] : timers_) DrawTimer(dc, k, false);
}

// ---- the manager ----

int KTimersView::AddTimer(const int64_t* time) {
    const int key = ++lastKey_;
    auto t = std::make_unique<KTimer>();
    t->time = *time;
    // The new timer takes the next free row. Together with the shift in RemoveTimer this keeps
    // rows numbered from 0 without gaps.
    t->row = int(timers_.size());
    timers_.emplace(key, std::move(t));
    const int remembered = selected_;
    // Only the selected timer can be moved, so the new one is selected briefly to be laid out and
    // painted. If nothing was selected, remembered is 0, the last SelectTimer returns early and
    // the new timer stays selected.
    SelectTimer(key);
    MoveSelectedTimer(time);
    SelectTimer(remembered);
    return key;
}

void KTimersView::RemoveTimer(int key) {
    KTimer* t = Find(key);
    // The last timer is never removed.
    if (!t || timers_.size() < 2) return;
    const int row = t->row;
    timers_.erase(key);
    for (auto& [k, o] : timers_)
        if (o->row > row) --o->row;
    // Rows have shifted and neighbours may still hold the removed key, so every layout is renewed.
    UpdateAllTimers();
    if (selected_ == key) selected_ = 0;
}

void KTimersView::SelectTimer(int key) {
    if (!Find(key)) return;
    const int previous = selected_;
    // Set before the redraws, because the painting code compares against selected_: the previous
    // timer then gets its normal colours back.
    selected_ = key;
    std::unique_ptr<pd::DC> dc = WindowDC();
    if (previous && Find(previous)) DrawTimer(*dc, previous, false);
    DrawTimer(*dc, key, false);
}

void KTimersView::MoveSelectedTimer(const int64_t* time) {
    if (timers_.empty() || !Find(selected_)) return;
    std::unique_ptr<pd::DC> dc = WindowDC();
    MoveTimer(*dc, *time);
    UpdateAllTimers();
}

void KTimersView::MoveTimer(pd::DC& dc, int64_t time) {
    KTimer* s = Find(selected_);
    // Clears the selected timer's label and line at the old position, so it must run before the
    // time changes.
    for (const auto& [k, t] : timers_) DrawTimer(dc, k, k == selected_);
    EraseLinksAround(dc, selected_);
    // Both starting points are taken from the old time; after the assignment they would describe
    // the new place.
    const int b = FindNearestBefore(selected_), a = FindNearestAfter(selected_);
    s->time = time;
    // Erase the links of the timers the move passed over.
    for (int k = b, guard = 0; k && guard < int(timers_.size()); k = FindNearestBefore(k), ++guard)
        if (Find(k)->time >= s->time) EraseLinksAround(dc, k);
    for (int k = a, guard = 0; k && guard < int(timers_.size()); k = FindNearestAfter(k), ++guard)
        if (Find(k)->time <= s->time) EraseLinksAround(dc, k);
    // Layout waits until here because the erasing above needs the old rectangles.
    UpdateTimer(selected_);
    UpdateAllTimers();
    for (const auto& [k, t] : timers_) DrawTimer(dc, k, false);
}

void KTimersView::ScrollToTime(int64_t t) {
    // Done even without a window, as TimerFromPoint reads the same rectangles.
    UpdateAllTimers();
    if (!GetSafeHwnd()) return;
    const Rect client = GetClientRect();
    const int dx = host_.navigator->TimeDistanceToPixels(host_.navigator->GetOrigin(), t);
    GetDesktop().ScrollWindow(GetSafeHwnd(), dx, 0, &client, &client);
}

void KTimersView::OnUpdate(int hint) {
    if (!GetSafeHwnd()) return;
    if (hint == 0 || hint == 9) Invalidate(true);
    if (hint == 21) {
        // Only this hint renews the layout; the other two repaint from the cache.
        UpdateAllTimers();
        Invalidate(true);
    }
}

KTimersMode* KTimersView::AddMode(std::unique_ptr<KTimersMode> mode) {
    KTimersMode* m = mode.get();
    const bool first = ownedModes_.empty();
    // The view owns the mode, while modes_ and the caller hold plain pointers that are valid until
    // WM_NCDESTROY. The first mode added becomes both default and current.
    ownedModes_.push_back(std::move(mode));
    modes_.Register(m);
    if (first) {
        modes_.SetDefault(m);
        modes_.SwitchTo(m);
    }
    return m;
}

void KTimersView::StartDrag(KTimersMode* mode, Point press) {
    // A running drag is cancelled first, even if the new request is then refused.
    if (drag_.mode) EndDrag(false, press);
    if (!mode || !GetSafeHwnd()) return;
    drag_ = Drag{mode, press, press, false, 0};
    SetCapture();
}

void KTimersView::EndDrag(bool drop, Point client) {
    Drag d = drag_;
    // Reset before the callbacks and the capture release, so a message they trigger finds no drag
    // and can't end it twice.
    drag_ = Drag{};
    // A press that never passed the movement threshold gets neither OnDrop nor OnDragLeave.
    if (d.entered) {
        if (drop && d.effect)
            d.mode->OnDrop(this, d.effect, 0, client);
        else
            d.mode->OnDragLeave(this);
    }
    if (GetDesktop().GetCapture() == GetSafeHwnd()) GetDesktop().ReleaseCapture();
}

pw::LRESULT KTimersView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    KTimersMode* mode = modes_.Current();
    const Point p = pw::PointFromLParam(lp);
    if (drag_.mode) {
        switch (msg) {
        case pw::WM_MOUSEMOVE:
            if (!drag_.entered) {
                // The drag begins once either axis has moved more than 4 pixels: an offset of (4,
                // 4) is ignored, (5, 0) starts it.
                if (std::abs(p.x - drag_.press.x) <= 4 && std::abs(p.y - drag_.press.y) <= 4) return 0;
                drag_.entered = true;
                modes_.SwitchTo(drag_.mode);
                drag_.effect = drag_.mode->OnDragEnter(this, 0, p);
            } else if (p == drag_.last) {
                return 0;
            }
            drag_.last = p;
            drag_.effect = drag_.mode->OnDragOver(this, 0, p);
            return 0;
        case pw::WM_LBUTTONUP: EndDrag(true, p); return 0;
        case pw::WM_KEYDOWN:
            // Modifier keys leave the drag running; any other key cancels it.
            if (wp == pw::VK_SHIFT || wp == pw::VK_CONTROL || wp == pw::VK_MENU) return 0;
            EndDrag(false, p);
            return 0;
        case pw::WM_CAPTURECHANGED:
            // lp holds the window gaining the capture, not a point, so the last drag position is
            // passed on.
            if (HWND(lp) != GetSafeHwnd()) EndDrag(false, drag_.last);
            return 0;
        // Other messages, painting among them, go on to the normal handling below.
        default: break;
        }
    }
    switch (msg) {
    case pw::WM_ERASEBKGND:
        if (wp) EraseBackground(*reinterpret_cast<pd::DC*>(wp), GetClientRect());
        return 1;
    case pw::WM_PAINT: {
        pw::PaintDC dc(this);
        Draw(dc.dc());
        // The mode draws after the timers, so its output lies on top.
        if (mode) mode->OnDraw(this, dc.dc());
        return 0;
    }
    case pw::WM_LBUTTONDOWN:
        SetFocus();
        if (mode) mode->OnLButtonDown(this, 0, p);
        return 0;
    case pw::WM_LBUTTONUP:
        if (mode) mode->OnLButtonUp(this, 0, p);
        return 0;
    case pw::WM_LBUTTONDBLCLK:
        if (mode) mode->OnLButtonDblClk(this, 0, p);
        return 0;
    case pw::WM_RBUTTONDOWN:
        if (mode) mode->OnRButtonDown(this, 0, p);
        return 0;
    case pw::WM_RBUTTONUP:
        if (mode) mode->OnRButtonUp(this, 0, p);
        return 0;
    case pw::WM_MOUSEMOVE:
        if (mode) mode->OnMouseMove(this, 0, p);
        return 0;
    case WM_CONTEXTMENU: {
        Point c = p;
        // This message carries screen coordinates, unlike the mouse messages above.
        ScreenToClient(&c);
        if (mode) mode->OnContextMenu(this, 0, c);
        return 0;
    }
    case pw::WM_SETCURSOR:
        // The low word is the hit-test code, and 1 is the client area. Elsewhere, or if the mode
        // declines, the arrow is set.
        if (!(mode && int(pw::LOWORD(uint64_t(lp))) == 1 && mode->OnSetCursor(this, 1, pw::HIWORD(uint64_t(lp)))))
            GetDesktop().SetCursor(kArrowCursor);
        return 1;
    case pw::WM_COMMAND: return modes_.RouteCommand(pw::LOWORD(wp)) ? 0 : DefWindowProc(msg, wp, lp);
    case pw::WM_NCDESTROY: {
        const pw::LRESULT r = DefWindowProc(msg, wp, lp);
        drag_ = Drag{};
        // The plain pointers in modes_ are dropped before the modes they refer to are destroyed.
        modes_.Clear();
        ownedModes_.clear();
        return r;
    }
    default: return DefWindowProc(msg, wp, lp);
    }
}

}  // namespace tpad
