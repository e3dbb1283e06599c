/*
 * Keeps a table of system colours and draws the classic three-dimensional edges, buttons, scroll
 * arrows, check marks and window frames with it. The drawing code looks up its colours through
 * GetSysColor as it draws, so a change made by SetSysColors shows the next time something is
 * painted. Edges build on one another: Line fills a strip, Ring makes four strips, and DrawEdge
 * nests up to two rings. DrawWindowFrame works from the outside in and has to use the same
 * thicknesses as Desktop::Frame in window.cpp, or the frame would overlap the client area.
 */
#include "platform_window/syscolors.h"

#include "platform_window/window.h"

#include <array>

namespace plat::win {

using draw::Brush;
using draw::Pen;

namespace {
// The fill comes first so that an index without a line of its own still reads as light grey
// instead of black.
std::array<COLORREF, 31> DefaultColors() {
    std::array<COLORREF, 31> c{};
    c.fill(RGB(192, 192, 192));
    c[COLOR_SCROLLBAR] = RGB(192, 192, 192);
    c[COLOR_DESKTOP] = RGB(0, 128, 128);
    c[COLOR_ACTIVECAPTION] = RGB(0, 0, 128);
    c[COLOR_INACTIVECAPTION] = RGB(128, 128, 128);
    c[COLOR_MENU] = RGB(192, 192, 192);
    c[COLOR_WINDOW] = RGB(255, 255, 255);
    c[COLOR_WINDOWFRAME] = RGB(0, 0, 0);
    c[COLOR_MENUTEXT] = RGB(0, 0, 0);
    c[COLOR_WINDOWTEXT] = RGB(0, 0, 0);
    c[COLOR_CAPTIONTEXT] = RGB(255, 255, 255);
    c[COLOR_HIGHLIGHT] = RGB(0, 0, 128);
    c[COLOR_HIGHLIGHTTEXT] = RGB(255, 255, 255);
    c[COLOR_BTNFACE] = RGB(192, 192, 192);
    c[COLOR_BTNSHADOW] = RGB(128, 128, 128);
    c[COLOR_GRAYTEXT] = RGB(128, 128, 128);
    c[COLOR_BTNTEXT] = RGB(0, 0, 0);
    c[COLOR_BTNHIGHLIGHT] = RGB(255, 255, 255);
    c[COLOR_3DDKSHADOW] = RGB(0, 0, 0);
    c[COLOR_3DLIGHT] = RGB(223, 223, 223);
    c[COLOR_INFOTEXT] = RGB(0, 0, 0);
    c[COLOR_INFOBK] = RGB(255, 255, 225);
    return c;
}
// The table is built on first use and handed out by reference, so a write through one call is seen
// by later ones.
std::array<COLORREF, 31>& Colors() {
    static std::array<COLORREF, 31> c = DefaultColors();
    return c;
}
}  // namespace

// Valid indexes are 0 to 30. Others give 0, which a caller cannot tell from black.
COLORREF GetSysColor(int index) { return (index >= 0 && index < 31) ? Colors()[size_t(index)] : 0; }

// Reads indexes and colors as parallel arrays of count entries. A bad index is skipped and the
// rest still apply; the mask keeps the 24 colour bits. Windows are not told:
// Desktop::SysColorChange is a separate call.
void SetSysColors(int count, const int* indexes, const COLORREF* colors) {
    for (int i = 0; i < count; ++i)
        if (indexes[i] >= 0 && indexes[i] < 31) Colors()[size_t(indexes[i])] = colors[i] & 0xFFFFFF;
}

void ResetSysColors() { Colors() = DefaultColors(); }

// The screen size comes from the default desktop, which is created if there is none yet. The
// caption height of 18 is also written out in DrawWindowFrame and Desktop::Frame, so change them
// together. An unlisted index gives 0.
int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return Desktop::Default().ScreenSize().cx;
    case SM_CYSCREEN: return Desktop::Default().ScreenSize().cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 16;
    case SM_CYCAPTION: return 18;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CYMENU: return 19;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    default: return 0;
    }
}

Size GetDialogBaseUnits() {
    // The average width of the letters and the cell height of the system's
    // dialog font.
    draw::RasterDC dc(Size(1, 1));
    dc.SelectFont(draw::StockFont(draw::DEFAULT_GUI_FONT));
    const Size ext = dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The string has 52 letters, so dividing by 26 gives twice the average width, and adding 1
    // before halving rounds it. A width of 338 gives 13, then 14 / 2 = 7.
    return {(ext.cx / 26 + 1) / 2, ext.cy};
}

namespace {
// Both end points are included, hence the + 1 on the far sides: (2,5) to (6,5) fills
// Rect(2,5,7,6), five pixels. Only level or upright lines work, as a slanted one would fill its
// whole bounding box.
void Line(draw::DC& dc, COLORREF c, int x0, int y0, int x1, int y1) {
    dc.FillSolidRect(Rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1), c);
}
// One ring of an edge: top and left in one colour, bottom and right in the
// other.
void Ring(draw::DC& dc, const Rect& r, uint32_t flags, COLORREF tl, COLORREF br) {
    if (r.IsEmpty()) return;
    if (flags & BF_TOP) Line(dc, tl, r.left, r.top, r.right - 1, r.top);
    if (flags & BF_LEFT) Line(dc, tl, r.left, r.top, r.left, r.bottom - 1);
    // Bottom and right are drawn after top and left, so the top right and bottom left corners take
    // the second colour.
    if (flags & BF_BOTTOM) Line(dc, br, r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
    if (flags & BF_RIGHT) Line(dc, br, r.right - 1, r.top, r.right - 1, r.bottom - 1);
}
}  // namespace

// Draws the outer ring, then the inner one inside it, then the middle if asked. The caller's
// rectangle changes only with BF_ADJUST: EDGE_SUNKEN with BF_RECT turns (0,0,20,20) into
// (2,2,18,18).
bool DrawEdge(draw::DC& dc, Rect* rect, uint32_t edge, uint32_t flags) {
    if (!rect) return false;
    Rect r = *rect;
    const COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), light = GetSysColor(COLOR_3DLIGHT),
                   shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
        if (edge & BDR_RAISEDOUTER)
            Ring(dc, r, flags, light, dark);
        else
            Ring(dc, r, flags, shadow, hi);
        // Only the sides that were drawn move in, so an edge with no left side keeps its left
        // position.
        r = Rect(r.left + ((flags & BF_LEFT) ? 1 : 0), r.top + ((flags & BF_TOP) ? 1 : 0),
                 r.right - ((flags & BF_RIGHT) ? 1 : 0), r.bottom - ((flags & BF_BOTTOM) ? 1 : 0));
    }
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
        if (edge & BDR_RAISEDINNER)
            Ring(dc, r, flags, hi, shadow);
        else
            Ring(dc, r, flags, dark, light);
        r = Rect(r.left + ((flags & BF_LEFT) ? 1 : 0), r.top + ((flags & BF_TOP) ? 1 : 0),
                 r.right - ((flags & BF_RIGHT) ? 1 : 0), r.bottom - ((flags & BF_BOTTOM) ? 1 : 0));
    }
    if (flags & BF_MIDDLE) dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    if (flags & BF_ADJUST) *rect = r;
    return true;
}

// Returns false, with nothing drawn, for a type it does not know.
bool DrawFrameControl(draw::DC& dc, const Rect& rect, uint32_t type, uint32_t state) {
    Rect r = rect;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    if (type == DFC_BUTTON) {
        // The low byte of state tells the kind of button; the pushed, checked and inactive flags
        // lie above it.
        if ((state & 0xFF) == DFCS_BUTTONPUSH) {
            if (state & DFCS_PUSHED) {
                Ring(dc, r, BF_RECT, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DDKSHADOW));
                r = r.Inflate(-1, -1);
                Ring(dc, r, BF_RECT, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
                r = r.Inflate(-1, -1);
                dc.FillSolidRect(r, face);
            } else {
                DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
            }
            return true;
        }
        // Check and radio boxes: a sunken white square, checked with a mark.
        const int side = std::min(r.Width(), r.Height());
        // The box is as large as the shorter side allows, flush left and centred vertically: a 13
        // by 21 area at the origin gives (0,4,13,17).
        Rect box(r.left, r.top + (r.Height() - side) / 2, r.left + side, r.top + (r.Height() - side) / 2 + side);
        DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        dc.FillSolidRect(box, (state & DFCS_INACTIVE) ? face : GetSysColor(COLOR_WINDOW));
        if (state & DFCS_CHECKED) {
            const Pen old = dc.SelectPen(Pen{draw::PS_SOLID, 2, GetSysColor(COLOR_WINDOWTEXT)});
            // The tick goes down to a low point left of the middle, then up to the right. An inner
            // box of (2,6,11,15) gives (4,10), (5,12) and (9,8).
            dc.MoveTo(box.left + 2, box.top + box.Height() / 2);
            dc.LineTo(box.left + box.Width() / 2 - 1, box.bottom - 3);
            dc.LineTo(box.right - 2, box.top + 2);
            dc.SelectPen(old);
        }
        return true;
    }
    if (type == DFC_SCROLL) {
        if (state & DFCS_PUSHED) {
            Ring(dc, r, BF_RECT, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
            dc.FillSolidRect(r.Inflate(-1, -1), face);
        } else {
            DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        }
        // A filled triangle pointing the scroll's way.
        const int off = (state & DFCS_PUSHED) ? 1 : 0;
        const int cx = (rect.left + rect.right) / 2 + off, cy = (rect.top + rect.bottom) / 2 + off;
        // In a 16 by 16 button s is 4 and the centre is (8,8), so the up arrow has its tip at
        // (8,5) and its base from (4,10) to (12,10).
        const int s = std::max(2, std::min(rect.Width(), rect.Height()) / 4);
        Point tri[3];
        switch (state & 0xF) {
        case DFCS_SCROLLUP:
            tri[0] = {cx, cy - s / 2 - 1}, tri[1] = {cx - s, cy + s / 2}, tri[2] = {cx + s, cy + s / 2};
            break;
        case DFCS_SCROLLDOWN:
            tri[0] = {cx, cy + s / 2 + 1}, tri[1] = {cx - s, cy - s / 2}, tri[2] = {cx + s, cy - s / 2};
            break;
        case DFCS_SCROLLLEFT:
            tri[0] = {cx - s / 2 - 1, cy}, tri[1] = {cx + s / 2, cy - s}, tri[2] = {cx + s / 2, cy + s};
            break;
        default: tri[0] = {cx + s / 2 + 1, cy}, tri[1] = {cx - s / 2, cy - s}, tri[2] = {cx - s / 2, cy + s}; break;
        }
        const COLORREF c = (state & DFCS_INACTIVE) ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT);
        const Pen oldPen = dc.SelectPen(Pen{draw::PS_SOLID, 0, c});
        const Brush oldBrush = dc.SelectBrush(Brush::Solid(c));
        dc.Polygon(tri, 3);
        dc.SelectPen(oldPen);
        dc.SelectBrush(oldBrush);
        return true;
    }
    if (type == DFC_MENU) {
        // A check mark, black on white (the caller combines it as a mask).
        dc.FillSolidRect(r, RGB(255, 255, 255));
        if ((state & 0xFF) == DFCS_MENUCHECK) {
            const Pen old = dc.SelectPen(Pen{draw::PS_SOLID, 0, RGB(0, 0, 0)});
            // The mark is 7 pixels wide and centred. Three passes, each one pixel lower, thicken
            // the stroke; in a 13 by 13 area the first runs (3,5), (5,7), (10,2).
            const int x = r.left + (r.Width() - 7) / 2, y = r.top + (r.Height() - 7) / 2;
            for (int k = 0; k < 3; ++k) {
                dc.MoveTo(x, y + 2 + k);
                dc.LineTo(x + 2, y + 4 + k);
                dc.LineTo(x + 7, y - 1 + k);
            }
            dc.SelectPen(old);
        }
        return true;
    }
    return false;
}

// Each step leaves r as the area still free inside. The thicknesses add up as in Desktop::Frame: 4
// for a thick frame, 3 for a dialog frame, 1 for a border, 2 for a client edge, 1 for a static
// edge.
void DrawWindowFrame(draw::DC& dc, const Rect& window, uint32_t style, uint32_t exStyle, const std::string& caption) {
    Rect r = window;
    if (style & WS_THICKFRAME) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        draw::Region inner = draw::Region::FromRect(r);
        // Subtracting the inset rectangle leaves just a band to fill, so the inside of the window
        // is not painted over.
        inner.Combine(draw::Region::FromRect(r.Inflate(-2, -2)), draw::RGN_DIFF);
        dc.FillRgn(inner, Brush::Solid(GetSysColor(COLOR_BTNFACE)));
        r = r.Inflate(-2, -2);
    } else if ((style & WS_CAPTION) == WS_DLGFRAME || (exStyle & WS_EX_DLGMODALFRAME)) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        draw::Region inner = draw::Region::FromRect(r);
        inner.Combine(draw::Region::FromRect(r.Inflate(-1, -1)), draw::RGN_DIFF);
        dc.FillRgn(inner, Brush::Solid(GetSysColor(COLOR_BTNFACE)));
        r = r.Inflate(-1, -1);
    } else if (style & WS_BORDER) {
        dc.FrameRect(r, Brush::Solid(GetSysColor(COLOR_WINDOWFRAME)));
        r = r.Inflate(-1, -1);
    }
    if (exStyle & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    if (exStyle & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the test needs both;
    // WS_DLGFRAME alone means the dialog frame above.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        const Rect bar(r.left, r.top, r.right, r.top + 18);
        dc.FillSolidRect(bar, GetSysColor(COLOR_ACTIVECAPTION));
        draw::Font f = draw::StockFont(draw::DEFAULT_GUI_FONT);
        f.weight = draw::FW_BOLD;
        const draw::Font old = dc.SelectFont(f);
        dc.SetBkMode(draw::TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_CAPTIONTEXT));
        Rect t = bar.Inflate(-3, 0);
        dc.DrawText(caption, &t, draw::DT_SINGLELINE | draw::DT_VCENTER | draw::DT_NOPREFIX);
        dc.SelectFont(old);
    }
}

}  // namespace plat::win
