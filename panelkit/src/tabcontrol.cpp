/*
 * Shows a strip of slanted tabs along one side of a window and lets the mouse choose the active
 * one. The shape of a tab comes from GetTabPts alone, and hit testing, invalidation and painting
 * all build on its points, so they stay in step. Messages arrive in WindowProc: creation measures
 * the text height, sizing recomputes the shared tab width, and a press on an inactive tab
 * activates it. Inserting and removing tabs recompute the width too. Neighbouring tabs overlap, so
 * painting draws the active one last.
 */
#include "panelkit/tabcontrol.h"

#include "panelkit/colors.h"
#include "platform_window/syscolors.h"

#include <algorithm>

namespace pw = plat::win;
using plat::draw::Brush;
using plat::draw::DC;
using plat::draw::Pen;
using plat::draw::Point;
using plat::draw::Rect;
using plat::draw::Region;

namespace {
constexpr const char* kClass = "CTabControl";
// Asks the desktop each time rather than keeping a flag, so a desktop that does not have the class
// yet gets it, and one that has it is left alone.
void EnsureClass() {
    pw::Desktop& d = pw::Desktop::Default();
    if (d.FindClass(kClass)) return;
    pw::WndClass c;
    c.name = kClass;
    c.style = pw::CS_DBLCLKS;
    c.cursor = pw::IDC_ARROW;
    c.background = Brush::Solid(pw::GetSysColor(pw::COLOR_BTNFACE));
    d.RegisterClass(c);
}
}  // namespace

CTabControl::CTabControl()
    : hilitePen_{plat::draw::PS_SOLID, 1, pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT)},
      blackPen_{plat::draw::PS_SOLID, 1, plat::draw::RGB(0, 0, 0)},
      shadowPen_{plat::draw::PS_SOLID, 1, pw::GetSysColor(pw::COLOR_BTNSHADOW)},
      facePen_{plat::draw::PS_SOLID, 1, pw::GetSysColor(pw::COLOR_BTNFACE)} {
    plat::draw::Font f;
    f.faceName = "Arial";
    f.height = 16;
    hFont_ = f;
    vFont_ = f;
    // Angles are in tenths of a degree, so 900 turns the text a quarter turn and it reads upwards
    // on vertical tabs.
    vFont_.escapement = vFont_.orientation = 900;
}

// Destroys the window while this object is still whole, so that messages sent on the way still
// find its members.
CTabControl::~CTabControl() { DestroyWindow(); }

// Reduces the style to one alignment bit and one label bit, because the alignment tests elsewhere
// look at single bits. If several are given, right wins over left, left over bottom, and top is
// the default: left and right together give right. Of the remaining bits only TCS_ICONS and
// TCS_EXTRA are kept.
void CTabControl::SetTabStyle(uint32_t style) {
    uint32_t align = TCS_ALIGN_TOP;
    if (style & TCS_ALIGN_RIGHT)
        align = TCS_ALIGN_RIGHT;
    else if (style & TCS_ALIGN_LEFT)
        align = TCS_ALIGN_LEFT;
    else if (style & TCS_ALIGN_BOTTOM)
        align = TCS_ALIGN_BOTTOM;
    const uint32_t label = (style & TCS_LABEL_2) ? TCS_LABEL_2 : (style & TCS_LABEL_3) ? TCS_LABEL_3 : TCS_LABEL_1;
    style_ = align | label | (style & (TCS_ICONS | TCS_EXTRA));
}

bool CTabControl::Create(uint32_t windowStyle, uint32_t tabStyle, const Rect& rect, pw::HWND parent,
                         const std::string& windowName) {
    // Has to come before CreateEx, since the style picks the window bits below and the size
    // handler reads the alignment.
    SetTabStyle(tabStyle);
    EnsureClass();
    const uint32_t low = (style_ & TCS_EXTRA) ? 0xF094 : 0xF084;
    return CreateEx(0, kClass, windowName, windowStyle | low, rect, parent, 0);
}

bool CTabControl::IsHorizontallyAligned() const { return style_ & (TCS_ALIGN_TOP | TCS_ALIGN_BOTTOM); }

// Turns the alignment bit into the number that the switches in GetTabPts, OnDrawTab and
// OnDrawTabLabel use: 1 bottom, 2 right, 3 top, 4 left. A new alignment needs a case in all three.
int CTabControl::GetAlignment() const {
    if (style_ & TCS_ALIGN_BOTTOM) return 1;
    if (style_ & TCS_ALIGN_RIGHT) return 2;
    if (style_ & TCS_ALIGN_TOP) return 3;
    return 4;
}

void CTabControl::AddTab(const CTabInfo* tab) { InsertTab(GetTabCount(), tab); }

// Puts a copy of the tab at the index and makes it the active one. A null tab is ignored and the
// index is clamped: with three tabs, 9 becomes 3 and -2 becomes 0.
void CTabControl::InsertTab(int index, const CTabInfo* tab) {
    if (!tab) return;
    index = std::clamp(index, 0, GetTabCount());
    tabs_.insert(tabs_.begin() + index, *tab);
    if (hwnd_ && active_ >= 0 && active_ < GetTabCount()) InvalidateTab(active_, false);
    active_ = index;
    // Comes before the new tab is invalidated, because it may change the width from which that
    // rectangle is computed.
    OnSizeChanged();
    if (hwnd_) {
        InvalidateTab(index, false);
        UpdateWindow();
    }
}

void CTabControl::RemoveTab(int index) {
    // Only existing tabs are removed (the count and anything past it do
    // nothing).
    if (index < 0 || index >= GetTabCount()) return;
    // Done before the erase, while the index still names the tab; for the last tab it would be out
    // of range afterwards. The area runs to the end of the window because the later tabs all move
    // up.
    if (hwnd_) InvalidateTab(index, true);
    tabs_.erase(tabs_.begin() + index);
    OnSizeChanged();
    if (hwnd_) UpdateWindow();
}

// Repaints the tab that loses the active state and the one that gains it. The index is stored
// unchecked: one out of range, such as -1, leaves no tab drawn as active.
void CTabControl::ActivateTab(int index) {
    if (hwnd_ && active_ >= 0 && active_ < GetTabCount()) InvalidateTab(active_, false);
    active_ = index;
    if (hwnd_ && index >= 0 && index < GetTabCount()) InvalidateTab(index, false);
    if (hwnd_) UpdateWindow();
}

void CTabControl::OnActivateTab(int index) { ActivateTab(index); }
// An index out of range gives an empty string, and a null target is ignored.
void CTabControl::GetTabLabel(int index, std::string* out) const {
    if (out) *out = (index >= 0 && index < GetTabCount()) ? tabs_[size_t(index)].label : std::string();
}
plat::draw::Bitmap CTabControl::GetTabIcon(int index) const {
    return (index >= 0 && index < GetTabCount()) ? tabs_[size_t(index)].icon : plat::draw::Bitmap();
}
// The tip is the full label, which helps where the painted one has been shortened.
void CTabControl::GetTabToolTip(int index, std::string* out) const { GetTabLabel(index, out); }

// Fills seven points, so the caller needs room for that many. Points 0 and 5 lie on the base edge,
// 2 and 3 on the far edge, and 1 and 4 where the corners are cut. With offset 0, width 60, slant
// 10, corner 3, height 18 and margin 2, tab 1 in case 3 gives (60,2), (70,17), (73,20), (117,20),
// (120,17), (130,2). Tab 2 starts at x = 120, so neighbours overlap by the slant.
void CTabControl::GetTabPts(int index, Point* p) const {
    const int a = firstTabOffset_ + index * tabWidth_, w = tabWidth_, s = slant_, c = corner_, h = textHeight_,
              m = margin_;
    // Only the bottom and right cases use the client area, as they measure back from the far side
    // of the window.
    const Rect cl = hwnd_ ? GetClientRect() : Rect();
    switch (GetAlignment()) {
    case 3:
        p[0] = {a, m}, p[1] = {a + s, m + h - c}, p[2] = {a + s + c, m + h}, p[3] = {a + w - c, m + h};
        p[4] = {a + w, m + h - c}, p[5] = {a + w + s, m};
        break;
    case 1: {
        const int B = cl.bottom - m;
        p[0] = {a, B}, p[1] = {a + s, B - h + c}, p[2] = {a + s + c, B - h}, p[3] = {a + w - c, B - h};
        p[4] = {a + w, B - h + c}, p[5] = {a + w + s, B};
        break;
    }
    case 2: {
        const int R = cl.right - m;
        p[0] = {R, a}, p[1] = {R - h + c, a + s}, p[2] = {R - h, a + s + c}, p[3] = {R - h, a + w - c};
        p[4] = {R - h + c, a + w}, p[5] = {R, a + w + s};
        break;
    }
    default:
        p[0] = {m, a}, p[1] = {m + h - c, a + s}, p[2] = {m + h, a + s + c}, p[3] = {m + h, a + w - c};
        p[4] = {m + h - c, a + w}, p[5] = {m, a + w + s};
        break;
    }
    // Repeats the first point to close the outline.
    p[6] = p[0];
}

// The region is in client coordinates; the painting code moves it to device coordinates before
// use.
Region CTabControl::GetTabRgn(int index) const {
    Point p[7];
    GetTabPts(index, p);
    return Region::FromPolygon(p, 7, plat::draw::ALTERNATE);
}

// Tests the real outline, not its bounding box. Where the slants of two neighbours cross, the
// lower index wins. Returns -1 outside the tabs.
int CTabControl::HitTest(Point pt) const {
    for (int i = 0; i < GetTabCount(); ++i)
        if (GetTabRgn(i).Contains(pt)) return i;
    return -1;
}

void CTabControl::InvalidateTab(int index, bool toEnd) {
    if (!hwnd_ || index < 0 || index >= GetTabCount()) return;
    Point p[7];
    GetTabPts(index, p);
    // Starts at a real point of the tab, so the box does not stretch to the origin.
    Rect r(p[0].x, p[0].y, p[0].x, p[0].y);
    for (const Point& q : p)
        r = Rect(std::min(r.left, q.x), std::min(r.top, q.y), std::max(r.right, q.x), std::max(r.bottom, q.y));
    r.top -= 1;
    // A rectangle leaves out its bottom row, so the extra pixel takes in the lower edge line.
    r.bottom += 1;
    if (toEnd) {
        const Rect c = GetClientRect();
        r.right = c.right;
        r.bottom = c.bottom;
    }
    InvalidateRect(&r, true);
}

void CTabControl::InvalidateAllTabs() {
    Invalidate(true);
    UpdateWindow();
}

// The depth of a tab comes from the unrotated font for vertical tabs as well. It needs a window
// for the DC; without one the old value stays until WM_CREATE calls this again.
void CTabControl::CalcTabHeight() {
    if (!hwnd_) return;
    auto dc = GetDesktop().GetDC(hwnd_);
    dc->SelectFont(hFont_);
    textHeight_ = dc->GetTextExtent("I").cy + 2;
}

// Keeps one upright and one turned copy of the font, overriding any angle the caller set. Before
// the window exists only the fonts are stored.
void CTabControl::SetFont(const plat::draw::Font& font, bool redraw) {
    hFont_ = font;
    hFont_.escapement = hFont_.orientation = 0;
    vFont_ = font;
    vFont_.escapement = vFont_.orientation = 900;
    if (hwnd_) {
        CalcTabHeight();
        if (redraw) InvalidateAllTabs();
    }
}

void CTabControl::OnSizeChanged() {
    if (!hwnd_) return;
    const Rect c = GetClientRect();
    const int length = IsHorizontallyAligned() ? c.Width() : c.Height();
    const int n = GetTabCount();
    // The last tab reaches one slant past its width, so that much is set aside first. With length
    // 310, offset 0, slant 10 and default 80, five tabs get 300 / 5 = 60, while two would get 150
    // and are held to 80. With no tabs the default avoids a division by zero.
    const int w = n ? std::min((length - firstTabOffset_ - slant_) / n, defaultTabWidth_) : defaultTabWidth_;
    // Repaints only on a real change, as a new width moves the tabs.
    if (w != tabWidth_) {
        tabWidth_ = w;
        InvalidateAllTabs();
    }
}

void CTabControl::OnDrawTab(DC& dc, int index) {
    Point p[7];
    GetTabPts(index, p);
    const bool active = index == active_;
    const Brush face =
        active ? CreateDitheredBrush(pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT), pw::GetSysColor(pw::COLOR_BTNFACE))
               : Brush::Solid(pw::GetSysColor(pw::COLOR_BTNFACE));
    Region rgn = GetTabRgn(index);
    // The region is moved by the device position of the logical origin, as in DoPaint.
    rgn.Offset(dc.LPtoDP(Point(0, 0)).x, dc.LPtoDP(Point(0, 0)).y);
    dc.FillRgn(rgn, face);
    // Draws connected segments through the points; the list must hold at least one.
    auto line = [&](const Pen& pen, std::initializer_list<Point> pts) {
        dc.SelectPen(pen);
        auto it = pts.begin();
        dc.MoveTo(*it);
        for (++it; it != pts.end(); ++it) dc.LineTo(*it);
    };
    switch (GetAlignment()) {
    case 3:
        line(shadowPen_, {Point(p[2].x - 1, p[2].y - 1), Point(p[3].x, p[3].y - 1), Point(p[4].x - 1, p[4].y),
                          Point(p[5].x - 1, p[5].y)});
        line(hilitePen_, {p[0], p[1]});
        break;
    case 1:
    case 2:
        line(hilitePen_, {p[0], p[1]});
        line(hilitePen_, {p[2], p[3]});
        line(shadowPen_, {p[3], p[4], p[5]});
        break;
    default:
        line(hilitePen_, {p[0], p[1]});
        line(shadowPen_, {p[2], p[3], p[4], p[5]});
        break;
    }
    // The base line of the active tab takes the face colour, so no shadow line separates it from
    // the page; the others are closed off with a shadow.
    line(active ? facePen_ : shadowPen_, {p[0], p[5]});
}

// Scales the icon to a square and takes its space off the rectangle, so the label is laid out in
// what is left. At text height 18 the side is 14, and a left edge of 73 moves to 87. On vertical
// tabs the icon goes to the bottom, where the upward text begins. A null icon leaves the rectangle
// unchanged.
void CTabControl::OnDrawTabIcon(DC& dc, int index, Rect* rect) {
    const plat::draw::Bitmap icon = GetTabIcon(index);
    if (icon.IsNull() || !rect) return;
    const int side = textHeight_ - 4;
    if (IsHorizontallyAligned()) {
        dc.DrawBitmap(rect->left, rect->top + 2, side, side, icon, 0, 0, icon.Width(), icon.Height(),
                      plat::draw::SRCCOPY);
        rect->left += side;
    } else {
        dc.DrawBitmap(rect->left + 2, rect->bottom - side, side, side, icon, 0, 0, icon.Width(), icon.Height(),
                      plat::draw::SRCCOPY);
        rect->bottom -= side;
    }
}

void CTabControl::OnDrawTabLabel(DC& dc, int index) {
    Point p[7];
    GetTabPts(index, p);
    Rect r;
    switch (GetAlignment()) {
    case 3: r = Rect(p[2].x, p[0].y, p[3].x, p[3].y); break;
    case 1: r = Rect(p[2].x, p[2].y, p[3].x, p[5].y); break;
    case 2: r = Rect(p[2].x, p[2].y, p[5].x, p[3].y); break;
    default: r = Rect(p[0].x, p[2].y, p[3].x, p[3].y); break;
    }
    // On a tab narrower than the slant and two corners, point 2 passes point 3 and the sides would
    // be swapped.
    r = r.Normalized();
    if (style_ & TCS_ICONS) OnDrawTabIcon(dc, index, &r);
    std::string label;
    GetTabLabel(index, &label);
    const bool horizontal = IsHorizontallyAligned();
    dc.SelectFont(hFont_);  // measured unrotated
    // Compares the text with the length along the tab, which is the height on vertical tabs. Each
    // pass of the loop below swaps the last four characters for three dots, one character less:
    // "Settings" becomes "Sett...", then "Set...". It ends at "..." even if that is still too
    // wide.
    auto tooLarge = [&] {
        const plat::draw::Size s = dc.GetTextExtent(label);
        return horizontal ? s.cx > r.Width() : s.cx > r.Height();
    };
    while (label.size() >= 4 && tooLarge()) label = label.substr(0, label.size() - 4) + "...";
    if (label.empty()) return;
    dc.SetTextColor(plat::draw::RGB(0, 0, 0));
    dc.SetBkMode(plat::draw::TRANSPARENT);
    if (horizontal) {
        dc.DrawText(label, &r, plat::draw::DT_CENTER | plat::draw::DT_VCENTER | plat::draw::DT_SINGLELINE);
    } else {
        dc.SelectFont(vFont_);
        const plat::draw::Size s = dc.GetTextExtent(label);
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        dc.SaveDC();
        dc.IntersectClipRect(r);
        // Turned text starts at its lower end and runs up. With the centre at (20,100) and a text
        // 40 long and 14 high, it starts at (13,120) and ends at y = 80. The clip keeps a text
        // that is still too long inside the tab.
        dc.TextOut(cx - s.cy / 2, cy + s.cx / 2, label);
        dc.RestoreDC(-1);
    }
}

// Paints the tabs first and takes each one out of the clip region, then fills what remains of the
// update area. Tab pixels are thus not overpainted by the background.
void CTabControl::DoPaint(DC& dc, const Rect& update) {
    const int oldMode = dc.SetBkMode(plat::draw::OPAQUE);
    const Point org = dc.LPtoDP(Point(0, 0));
    Region clip = Region::FromRect(update.Offset(org.x, org.y));
    for (int i = 0; i < GetTabCount(); ++i) {
        if (i == active_) continue;
        OnDrawTab(dc, i);
        OnDrawTabLabel(dc, i);
        Region r = GetTabRgn(i);
        r.Offset(org.x, org.y);
        clip.Combine(r, plat::draw::RGN_DIFF);
    }
    // Drawn after its neighbours so that its slants cover theirs.
    if (active_ >= 0 && active_ < GetTabCount()) {
        OnDrawTab(dc, active_);
        OnDrawTabLabel(dc, active_);
        Region r = GetTabRgn(active_);
        r.Offset(org.x, org.y);
        clip.Combine(r, plat::draw::RGN_DIFF);
    }
    // Saved so that the narrowed clip and the pen do not outlast the background painting.
    dc.SaveDC();
    dc.SelectClipRgn(&clip, plat::draw::RGN_AND);
    dc.FillRect(update, Brush::Solid(pw::GetSysColor(pw::COLOR_BTNFACE)));
    dc.SelectPen(shadowPen_);
    dc.MoveTo(update.left, 0);
    dc.LineTo(update.right, 0);
    dc.RestoreDC(-1);
    // The labels switch the mode to transparent, so the caller's mode is put back.
    dc.SetBkMode(oldMode);
}

std::string CTabControl::ToolTipText(Point p) const {
    const int i = HitTest(p);
    if (i < 0) return {};
    std::string t;
    GetTabToolTip(i, &t);
    if (t.size() > 79) t.resize(79);  // the request's buffer holds 80 with the terminator
    return t;
}

pw::LRESULT CTabControl::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_CREATE: CalcTabHeight(); return 0;
    case pw::WM_SIZE: OnSizeChanged(); return 0;
    // Reports the background as erased, since DoPaint covers the whole update area; erasing first
    // would make the tabs flicker.
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        Rect update = pdc.PaintRect();
        // An empty paint rectangle is taken as a request for the whole client area.
        if (update.IsEmpty()) update = GetClientRect();
        DoPaint(pdc.dc(), update);
        return 0;
    }
    case pw::WM_LBUTTONDOWN: {
        const int i = HitTest(pw::PointFromLParam(lp));
        // A press on the active tab or beside the tabs changes nothing, and the message still goes
        // on to the base class.
        if (i >= 0 && i != active_) OnActivateTab(i);
        return Wnd::WindowProc(msg, wp, lp);
    }
    default: return Wnd::WindowProc(msg, wp, lp);
    }
}
