/*
 * An ActiveX control that shows one clock as a drawing and as editable fields, with the offset,
 * period, frequency, start level and share of the first level. DoLayout makes the child windows
 * and measures the geometry when the window is created, and DrawPanel draws from that geometry.
 * Property setters write text into a field; the field's change notice reaches OnFieldChange, which
 * parses it and updates the related field and the picture. Period and frequency depend on each
 * other, so a one-shot flag for each stops the echo of a text the control wrote itself. The
 * functions at the end register the classes and create them.
 */
#include "clocks/clocks.h"

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"
#include "tracecore/unittext.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>

namespace clocks {

using plat::GUID;
using plat::draw::Brush;
using plat::draw::DC;
using plat::draw::Pen;
using plat::draw::Point;
using plat::draw::Rect;
using plat::draw::RGB;

// The registration and DllGetClassObject below go by these values, and containers store them, so
// changing one cuts off existing users.
const GUID LIBID_CLOCKSLib = {0x9A16A007, 0x4394, 0x11D1, {0xAF, 0x6D, 0x00, 0xC0, 0xDF, 0xC1, 0xA8, 0x97}};
const GUID DIID__DClocks = {0x9A16A008, 0x4394, 0x11D1, {0xAF, 0x6D, 0x00, 0xC0, 0xDF, 0xC1, 0xA8, 0x97}};
const GUID DIID__DClocksEvents = {0x9A16A009, 0x4394, 0x11D1, {0xAF, 0x6D, 0x00, 0xC0, 0xDF, 0xC1, 0xA8, 0x97}};
const GUID CLSID_Clocks = {0x9A16A00A, 0x4394, 0x11D1, {0xAF, 0x6D, 0x00, 0xC0, 0xDF, 0xC1, 0xA8, 0x97}};
const GUID CLSID_ClocksPropPage = {0x9A16A00B, 0x4394, 0x11D1, {0xAF, 0x6D, 0x00, 0xC0, 0xDF, 0xC1, 0xA8, 0x97}};

namespace {
// The tool tip of the control laid out last: every field relays to it.
pw::HWND gLastToolTip = 0;
// Raised and lowered by the control's constructor and destructor; DllCanUnloadNow refuses to
// unload while it isn't zero.
std::atomic<int> gLiveControls{0};
}  // namespace

// ---- Fields and surface ----

pw::LRESULT KEditbox::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    pw::Desktop& d = GetDesktop();
    switch (msg) {
    case pw::WM_MOUSEMOVE:
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONUP:
    case pw::WM_LBUTTONDBLCLK:
    case pw::WM_RBUTTONDOWN:
    case pw::WM_RBUTTONUP:
    case pw::WM_RBUTTONDBLCLK:
        // The global may still name the tool tip of a control that has been destroyed, so the
        // window is checked before anything is sent to it.
        if (gLastToolTip && d.IsWindow(gLastToolTip)) {
            d.SendMessage(gLastToolTip, pw::TTM_ACTIVATE, 1, 0);
            d.SendMessage(gLastToolTip, pw::TTM_RELAYEVENT, msg, 0);
        }
        break;
    case pw::WM_HELP: {
        auto* info = reinterpret_cast<pw::HELPINFO*>(lp);
        // The parent gets the same HELPINFO through lp, so writing the field's own id into it
        // tells the parent which field help was asked for.
        if (info) info->dwContextId = GetDlgCtrlID();
        const pw::HWND parent = GetParent();
        if (parent) d.SendMessage(parent, pw::WM_HELP, wp, lp);
        return 1;
    }
    default: break;
    }
    return Edit::WindowProc(msg, wp, lp);
}

pw::LRESULT KStatic::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_ERASEBKGND:
        // The message carries the drawing context in wp. Returning 1 says that the background is
        // done.
        if (wp) reinterpret_cast<DC*>(wp)->FillRect(GetClientRect(), Brush::Solid(RGB(255, 255, 255)));
        return 1;
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        // The surface has no picture of its own: its owner draws into it, with the same code that
        // serves OnDraw.
        if (owner_) owner_->DrawPanel(pdc.dc(), GetClientRect());
        return 0;
    }
    default: return Static::WindowProc(msg, wp, lp);
    }
}

// ---- Control ----

CClocksCtrl::CClocksCtrl() {
    ++gLiveControls;
    // Converts whatever the caller passed to a double. On failure the setters answer with a type
    // mismatch and leave the property as it was.
    auto number = [](const com::VARIANT& v, double* out) {
        com::VARIANT d;
        if (FAILED(com::VariantChangeType(&d, &v, com::VT_R8))) return false;
        *out = d.dblVal;
        return true;
    };
    dispatch_.AddProperty(
        1, "Offset",
        [this](com::VARIANT* r) {
            *r = com::VariantFromR8(GetOffset());
            return S_OK;
        },
        [this, number](const com::VARIANT& v) {
            double x;
            if (!number(v, &x)) return com::DISP_E_TYPEMISMATCH;
            // A number outside the range still answers S_OK here; the setter itself marks the
            // value as invalid with -1. The period and frequency do the same.
            SetOffset(x);
            return S_OK;
        });
    dispatch_.AddProperty(
        2, "Period",
        [this](com::VARIANT* r) {
            *r = com::VariantFromR8(GetPeriod());
            return S_OK;
        },
        [this, number](const com::VARIANT& v) {
            double x;
            if (!number(v, &x)) return com::DISP_E_TYPEMISMATCH;
            SetPeriod(x);
            return S_OK;
        });
    dispatch_.AddProperty(
        3, "Frequency",
        [this](com::VARIANT* r) {
            *r = com::VariantFromR8(GetFrequency());
            return S_OK;
        },
        [this, number](const com::VARIANT& v) {
            double x;
            if (!number(v, &x)) return com::DISP_E_TYPEMISMATCH;
            SetFrequency(x);
            return S_OK;
        });
    dispatch_.AddProperty(
        4, "FillingWith1",
        [this](com::VARIANT* r) {
            *r = com::VariantFromI2(GetFillingWith1());
            return S_OK;
        },
        [this](const com::VARIANT& v) {
            com::VARIANT s;
            if (FAILED(com::VariantChangeType(&s, &v, com::VT_I2))) return com::DISP_E_TYPEMISMATCH;
            SetFillingWith1(s.iVal);
            return S_OK;
        });
    dispatch_.AddProperty(
        5, "HighStartValue",
        [this](com::VARIANT* r) {
            *r = com::VariantFromBool(GetHighStartValue());
            return S_OK;
        },
        [this](const com::VARIANT& v) {
            com::VARIANT b;
            if (FAILED(com::VariantChangeType(&b, &v, com::VT_BOOL))) return com::DISP_E_TYPEMISMATCH;
            // A true VARIANT_BOOL is -1 and not 1, so the test is against zero.
            SetHighStartValue(b.boolVal != 0);
            return S_OK;
        });
}

CClocksCtrl::~CClocksCtrl() {
    // Done here while the fields and panel_ still exist, because destroying the window can send
    // messages back to this object.
    DestroyWindow();
    --gLiveControls;
}

std::string CClocksCtrl::Format(double value, bool isTime) {
    return tracecore::GetShiftedString(value, 1, tracecore::GetBestUnit(value, isTime), isTime);
}

void CClocksCtrl::SetOffset(double v) {
    if (v >= 0 && v <= kMaxTime) {
        // The fraction is cut off, so 2.9 becomes 2, and the text is made from the stored value so
        // that the field and the value agree.
        panel_.offsetValue_ = int64_t(v);
        offsetText_ = Format(double(panel_.offsetValue_), true);
        if (panel_.offset_.GetSafeHwnd()) panel_.offset_.SetWindowText(offsetText_);
    } else {
        panel_.offsetValue_ = -1;
        if (panel_.offset_.GetSafeHwnd()) panel_.offset_.SetWindowText("????");
    }
    SetModifiedFlag();
}

void CClocksCtrl::SetPeriod(double v) {
    // Starts at 1 and not at 0 as the offset does, because the frequency is computed by dividing
    // by the period.
    if (v >= 1 && v <= kMaxTime) {
        panel_.periodValue_ = int64_t(v);
        periodText_ = Format(double(panel_.periodValue_), true);
        if (panel_.period_.GetSafeHwnd()) panel_.period_.SetWindowText(periodText_);
    } else {
        panel_.periodValue_ = -1;
        panel_.frequencyValue_ = -1.0;
        panel_.suppressPeriod_ = true;
        if (panel_.period_.GetSafeHwnd())
            panel_.period_.SetWindowText("????");
        else
            panel_.suppressPeriod_ = false;  // no field, no change to skip
    }
    SetModifiedFlag();
}

void CClocksCtrl::SetFrequency(double v) {
    // Zero is excluded, since the period is computed by dividing by the frequency. The value keeps
    // its fraction, unlike the period.
    if (v > 0 && v <= kMaxFrequency) {
        panel_.frequencyValue_ = v;
        frequencyText_ = Format(v, false);
        if (panel_.frequency_.GetSafeHwnd()) panel_.frequency_.SetWindowText(frequencyText_);
    } else {
        panel_.frequencyValue_ = -1.0;
        panel_.periodValue_ = -1;
        panel_.suppressFrequency_ = true;
        if (panel_.frequency_.GetSafeHwnd())
            panel_.frequency_.SetWindowText("????");
        else
            panel_.suppressFrequency_ = false;
    }
    SetModifiedFlag();
}

void CClocksCtrl::SetFillingWith1(int16_t v) {
    panel_.filling_ = v;  // kept as given; drawn at the next repaint
    SetModifiedFlag();
}

void CClocksCtrl::SetHighStartValue(bool v) {
    // Just records the level. SetStartLevel, which the buttons use, repaints as well.
    panel_.highStart_ = v ? 1 : 0;
    SetModifiedFlag();
}

// Runs for an edit by the user and also for a text the control writes itself. The ids are those
// given in DoLayout: 204 offset, 205 period, 206 frequency.
void CClocksCtrl::OnFieldChange(uint32_t id) {
    KClocksPanel& p = panel_;
    double v = 0, second = 0;
    int unit = -1, flag = 0;
    if (id == 204) {
        // The unit starts at -1, and a text that leaves it there is refused even if its number was
        // read.
        const bool ok = tracecore::StringToVal(p.offset_.GetWindowText(), v, second, unit, flag, true) && unit != -1;
        p.offsetValue_ = (ok && v >= 0 && v <= kMaxTime) ? int64_t(v) : -1;
        const ClockLayout& l = p.lay_;
        // The offset changes just the line in front of the first period, so a strip at the
        // starting level is enough to repaint.
        RepaintSurface(p.highStart_ ? Rect(l.X0, l.Y0 - 1, l.Xp(), l.Y0 + 2)
                                    : Rect(l.X0, l.Yb() - 1, l.Xp(), l.Yb() + 1));
        return;
    }
    if (id == 205) {
        // The text was written by the control as a result of the other field. The flag is used up
        // by this one notice, so the next edit counts again.
        if (p.suppressPeriod_) {
            p.suppressPeriod_ = false;
            return;
        }
        const bool ok = tracecore::StringToVal(p.period_.GetWindowText(), v, second, unit, flag, true) && unit != -1;
        if (ok && v >= 1 && v <= kMaxTime) {
            p.periodValue_ = int64_t(v);
            // The pair is kept so that period times frequency is 1e6: a period of 10000 goes with
            // a frequency of 100. If that already holds, the other field is left alone. The flag
            // is set first, or the new frequency text would come back here and change the period
            // the user is typing.
            if (double(p.periodValue_) * p.frequencyValue_ != 1e6) {
                p.suppressFrequency_ = true;
                SetFrequency(1e6 / double(p.periodValue_));
            }
        } else {
            p.frequencyValue_ = -1.0;
            p.periodValue_ = -1;
            p.suppressFrequency_ = true;
            p.frequency_.SetWindowText("????");
        }
        RepaintSurface(GetClientRect());
        return;
    }
    if (id == 206) {
        if (p.suppressFrequency_) {
            p.suppressFrequency_ = false;
            return;
        }
        const bool ok =
            tracecore::StringToVal(p.frequency_.GetWindowText(), v, second, unit, flag, false) && unit != -1;
        if (ok && v > 0 && v <= kMaxFrequency) {
            p.frequencyValue_ = v;
            if (double(p.periodValue_) * p.frequencyValue_ != 1e6) {
                const double q = 1e6 / p.frequencyValue_;
                const double whole = std::floor(q);
                // The period is a whole number, so it is rounded half up: a frequency of 700 gives
                // 1428.57 and a period of 1429. The frequency stays as typed, and the product may
                // then miss 1e6 slightly.
                const double rounded = (q - whole >= 0.5) ? whole + 1 : whole;
                p.suppressPeriod_ = true;
                SetPeriod(rounded);
            }
        } else {
            p.periodValue_ = -1;
            p.frequencyValue_ = -1.0;
            p.suppressPeriod_ = true;
            p.period_.SetWindowText("????");
        }
        RepaintSurface(GetClientRect());
    }
}

int CClocksCtrl::SplitX() const {
    const ClockLayout& l = panel_.lay_;
    const int S = int(double(l.Wp + 2 * l.G) * double(panel_.filling_) * 0.01);
    return l.Xp() + S + 1;
}

// The area where a press starts a drag, around the edge at half height. It reaches one pixel
// further left than the square that DrawPanel draws.
Rect CClocksCtrl::HandleRect() const {
    const ClockLayout& l = panel_.lay_;
    const int xs = SplitX(), yc = l.Y0 + l.H / 2;
    return Rect(xs - 1 - l.R, yc - l.R, xs + l.R, yc + l.R);
}

// UpdateWindow paints at once instead of waiting for the message queue, so the picture keeps up
// during a drag. Without a surface nothing happens, which makes it harmless before the window is
// created.
void CClocksCtrl::RepaintSurface(const Rect& r) {
    if (panel_.surface_.GetSafeHwnd()) {
        panel_.surface_.InvalidateRect(&r, true);
        panel_.surface_.UpdateWindow();
    }
}

void CClocksCtrl::SetStartLevel(int level) {
    KClocksPanel& p = panel_;
    // Pressing the button of the current level neither marks the control as modified nor repaints.
    if ((level != 0) == (p.highStart_ != 0)) return;
    p.highStart_ = level;
    SetModifiedFlag();
    const ClockLayout& l = p.lay_;
    RepaintSurface(Rect(l.X0 - 1, l.Y0 - 1, l.Xe() + 1, l.Yb() + 1));
}

// Measures the geometry in the parent's font, then creates the child windows from it. A false
// result makes WM_CREATE return -1, which cancels the creation of the window.
bool CClocksCtrl::DoLayout() {
    pw::Desktop& d = GetDesktop();
    KClocksPanel& p = panel_;
    ClockLayout& l = p.lay_;
    const pw::HWND parent = GetParent();
    const plat::draw::Font font = d.GetFont(parent);
    {
        auto dc = d.GetDC(parent);
        dc->SelectFont(font);
        const plat::draw::Size six = dc->GetTextExtent("000000");
        l.Wo = six.cx + 2;
        l.Hed = six.cy + 2;
        l.Wp = dc->GetTextExtent("000000000").cx + 2;
        l.Wl = dc->GetTextExtent("Frequency:").cx + 2;
    }
    const Rect c = GetClientRect();
    l.M = 5;
    l.X0 = l.Y0 = l.Hed + 2 * l.M;
    l.H = c.bottom - c.top - 2 * l.Y0;
    // What is left of the width after the margins, the level buttons and the two fields. A sixth
    // goes to the line on each side of the offset field and the rest to the gaps beside the period
    // field.
    const int A = c.right - c.left - l.Hed - 3 * l.M - l.Wp - l.Wo;
    l.L = int(A * 0.16666666666666666);
    const int E = A - 2 * l.L;
    l.G = E / 2;
    // An odd pixel goes to the offset field so that the widths add up. With A = 121, L is 20, E is
    // 81 and G is 40; 40 + 80 + 1 is 121 again.
    if (E % 2 == 1) l.Wo += 1;
    l.R = int((c.bottom - c.top) * 0.04);
    const int Xp = l.Xp();
    const uint32_t field =
        pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER | pw::WS_GROUP | pw::WS_TABSTOP | pw::ES_AUTOHSCROLL;
    // The surface covers the whole client area, and the other windows lie on top of it. The ids
    // 203 to 208 are compared as plain numbers in the message handlers, so they must be changed
    // together.
    if (!p.surface_.Create("", pw::WS_CHILD | pw::WS_VISIBLE, c, hwnd_, 203)) return false;
    if (!p.offset_.Create(field, Rect(l.X0 + l.L, l.M, l.X0 + l.L + l.Wo, l.M + l.Hed), hwnd_, 204)) return false;
    if (!p.period_.Create(field, Rect(Xp + l.G, l.M, Xp + l.G + l.Wp, l.M + l.Hed), hwnd_, 205)) return false;
    if (!p.frequency_.Create(field, Rect(Xp + l.G, 3 * l.M + l.Hed + l.H, Xp + l.G + l.Wp, 3 * l.M + 2 * l.Hed + l.H),
                             hwnd_, 206))
        return false;
    p.tooltip_ = d.CreateWindowEx(0, "tooltips_class32", "", pw::WS_POPUP, Rect(), hwnd_, 0);
    if (!p.tooltip_) return false;
    gLastToolTip = p.tooltip_;
    // The offset and period fields are registered as tools; the frequency field isn't. The
    // callback text makes the tool tip ask for its wording when it is about to show.
    for (const pw::Edit* f : {&p.offset_, &p.period_}) {
        pw::TOOLINFO ti;
        ti.hwnd = f->GetSafeHwnd();
        ti.uId = f->GetDlgCtrlID();
        ti.rect = f->GetClientRect();
        ti.lpszText = pw::LPSTR_TEXTCALLBACK;
        d.SendMessage(p.tooltip_, pw::TTM_ADDTOOL, 0, reinterpret_cast<pw::LPARAM>(&ti));
    }
    if (!p.one_.Create("1",
                       pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_GROUP | pw::WS_TABSTOP | pw::BS_NOTIFY | pw::BS_OWNERDRAW,
                       Rect(l.M, l.Y0 - l.Hed / 2, l.M + l.Hed, l.Y0 + l.Hed / 2 + 1), hwnd_, 207))
        return false;
    if (!p.zero_.Create("0", pw::WS_CHILD | pw::WS_VISIBLE | pw::BS_NOTIFY | pw::BS_OWNERDRAW,
                        Rect(l.M, l.Yb() - l.Hed / 2, l.M + l.Hed, l.Yb() + l.Hed / 2 + 1), hwnd_, 208))
        return false;
    // Lifts the fields and buttons above the surface, which would otherwise be able to cover them.
    // The two flags keep position and size, so the zeros are not used.
    for (pw::Wnd* w : std::initializer_list<pw::Wnd*>{&p.offset_, &p.period_, &p.frequency_, &p.one_, &p.zero_})
        w->SetWindowPos(pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
    p.one_.SendMessage(pw::BM_SETCHECK, 1);
    for (pw::Wnd* w :
         std::initializer_list<pw::Wnd*>{&p.surface_, &p.offset_, &p.period_, &p.frequency_, &p.one_, &p.zero_})
        w->SetFont(font, true);
    return true;
}

void CClocksCtrl::DrawLevelButton(pw::DRAWITEMSTRUCT* dis) {
    DC& dc = *dis->hDC;
    const bool isOne = dis->CtlID == 207;
    // The button of the current start level is grey and the other one white, so both have to be
    // redrawn when the level changes.
    const bool current = isOne ? panel_.highStart_ != 0 : panel_.highStart_ == 0;
    const plat::draw::COLORREF bk = current ? RGB(192, 192, 192) : RGB(255, 255, 255);
    dc.SelectPen(Pen{plat::draw::PS_SOLID, 1, RGB(126, 126, 126)});
    dc.SelectBrush(Brush::Solid(bk));
    dc.Rectangle(dis->rcItem);
    dc.SetBkColor(bk);
    dc.SetBkMode(plat::draw::OPAQUE);
    dc.SelectFont(GetDesktop().GetFont(dis->hwndItem));
    // A copy, because DrawText takes the rectangle by pointer.
    Rect r = dis->rcItem;
    dc.DrawText(isOne ? "1" : "0", &r, plat::draw::DT_CENTER | plat::draw::DT_VCENTER | plat::draw::DT_SINGLELINE);
}

// Used when the container asks for the picture; the bounds may then lie anywhere in its drawing
// context.
void CClocksCtrl::OnDraw(DC& dc, const Rect& bounds, const Rect&) { DrawPanel(dc, bounds); }

void CClocksCtrl::DrawPanel(DC& dc, const Rect& bounds) {
    // Without a window there has been no layout, so there is nothing to draw from.
    if (!hwnd_) return;
    const KClocksPanel& p = panel_;
    const ClockLayout& l = p.lay_;
    const int bx = bounds.left, by = bounds.top;
    // The layout counts from the control's corner; P moves a point to where the bounds start.
    auto P = [&](int x, int y) { return Point(bx + x, by + y); };
    const int Xp = l.Xp(), Xe = l.Xe(), Yb = l.Yb(), Yd = l.M + l.Hed / 2;
    const Pen oldPen = dc.CurrentPen();
    const Brush oldBrush = dc.CurrentBrush();
    const plat::draw::Font oldFont = dc.CurrentFont();
    dc.FillRect(GetClientRect().Offset(bx, by), Brush::Solid(RGB(255, 255, 255)));
    auto seg = [&](Point a, Point b) {
        dc.MoveTo(a);
        dc.LineTo(b);
    };
    // The dimension line is drawn in four pieces, leaving room for the offset and period fields
    // that stand in it.
    seg(P(l.X0, Yd), P(l.X0 + l.L, Yd));
    seg(P(l.X0 + l.L + l.Wo, Yd), P(Xp, Yd));
    seg(P(Xp, Yd), P(Xp + l.G, Yd));
    seg(P(Xp + l.G + l.Wp, Yd), P(Xe, Yd));
    dc.SelectBrush(plat::draw::StockBrush(plat::draw::BLACK_BRUSH));
    // The sign of dx gives the direction: a positive one puts the base to the right, so the arrow
    // points left.
    auto arrow = [&](int tip, int dx) {
        const Point t[3] = {P(tip, Yd), P(tip + dx, Yd - 2), P(tip + dx, Yd + 2)};
        dc.Polygon(t, 3);
    };
    arrow(l.X0, 5);
    arrow(Xp, -5);
    arrow(Xe, -5);
    arrow(Xp, 5);
    dc.SelectFont(GetDesktop().GetFont(GetParent()));
    dc.SetBkMode(plat::draw::TRANSPARENT);
    Rect fr(bx + Xp + l.G - 1 - l.Wl, by + 3 * l.M + l.H + l.Hed, bx + Xp + l.G - 1, by + 3 * l.M + l.H + 2 * l.Hed);
    dc.DrawText("Frequency:", &fr, plat::draw::DT_CENTER | plat::draw::DT_SINGLELINE);
    const int y0 = p.highStart_ ? l.Y0 : Yb;
    // An offset of 0 has no line to draw, and -1 stands for an invalid one.
    if (p.offsetValue_ > 0) {
        dc.SelectPen(Pen{plat::draw::PS_SOLID, 2, RGB(50, 50, 200)});
        seg(P(l.X0, y0), P(Xp, y0));
    }
    const int Xs = SplitX();
    dc.SelectPen(Pen{plat::draw::PS_SOLID, 2, RGB(48, 48, 48)});
    dc.MoveTo(P(Xp, y0));
    dc.LineTo(P(Xs, y0));
    // The line has run at the starting level up to the edge; here it falls or rises to the other
    // level and goes on to the end of the period.
    if (p.highStart_) {
        dc.LineTo(P(Xs, Yb));
        dc.LineTo(P(Xe + 1, Yb));
    } else {
        dc.LineTo(P(Xs, l.Y0 - 1));
        dc.LineTo(P(Xe + 1, l.Y0));
    }
    const std::string pct = fmt::format("{} %", uint32_t(p.filling_));
    const plat::draw::Size ext = dc.GetTextExtent(pct);
    const int S = Xs - 1 - Xp;
    // The percentage goes to the right of the handle if it fits there, else to the left. With Wp
    // 80, G 50 and M 5 the limit is 170 - S: at 50 percent S is 90, and a text of 30 pixels fits
    // in 80; at 90 percent S is 162, and just 8 are left.
    const int tx = ext.cx < l.Wp + 2 * (l.G - l.M) - S ? Xs - 1 + l.R + l.M : Xs - 1 - l.R - l.M - ext.cx;
    const int ty = l.Y0 + (l.H - ext.cy) / 2;
    dc.SetTextColor(RGB(0, 0, 0));
    Rect pr(bx + tx, by + ty, bx + tx + ext.cx + 1, by + ty + ext.cy + 1);
    dc.DrawText(pct, &pr, plat::draw::DT_CENTER | plat::draw::DT_SINGLELINE);
    dc.SelectPen(Pen{plat::draw::PS_DOT, 1, RGB(50, 100, 50)});
    seg(P(l.X0, l.M), P(l.X0, Yb));
    seg(P(Xp, Yb), P(Xp, l.M));
    seg(P(Xe, l.M), P(Xe, Yb));
    const int yc = l.Y0 + l.H / 2;
    dc.SelectPen(Pen{plat::draw::PS_SOLID, 1, RGB(150, 60, 60)});
    dc.SelectBrush(Brush::Solid(RGB(150, 60, 60)));
    dc.Rectangle(Rect(bx + Xs - l.R, by + yc - l.R, bx + Xs + l.R, by + yc + l.R));
    // The context belongs to the caller, so its pen, brush and font are put back.
    dc.SelectPen(oldPen);
    dc.SelectBrush(oldBrush);
    dc.SelectFont(oldFont);
}

pw::LRESULT CClocksCtrl::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    pw::Desktop& d = GetDesktop();
    KClocksPanel& p = panel_;
    switch (msg) {
    case pw::WM_CREATE: {
        ModifyStyle(0, pw::WS_BORDER, pw::SWP_FRAMECHANGED);
        ModifyStyleEx(0, pw::WS_EX_CLIENTEDGE | pw::WS_EX_CONTROLPARENT, pw::SWP_FRAMECHANGED);
        if (!DoLayout()) return -1;
        // Properties may have been set before there was a window, so the texts are made from the
        // stored values now.
        offsetText_ = Format(double(p.offsetValue_), true);
        p.offset_.SetWindowText(offsetText_);
        periodText_ = Format(double(p.periodValue_), true);
        // The change notice of this text runs through OnFieldChange, which fills the frequency
        // field if the pair doesn't match yet. That is why the frequency isn't written here.
        p.period_.SetWindowText(periodText_);
        // Comes last, because filling the fields can set the flag although the user has changed
        // nothing.
        SetModifiedFlag(false);
        return 0;
    }
    // Claims the background as erased, since the surface fills the client area and paints it white
    // itself.
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_COMMAND: {
        const uint32_t id = pw::LOWORD(wp), code = pw::HIWORD(wp);
        if (code == pw::EN_CHANGE && id >= 204 && id <= 206) {
            OnFieldChange(id);
            return 0;
        }
        if (code == pw::BN_CLICKED && (id == 207 || id == 208)) {
            SetStartLevel(id == 207 ? 1 : 0);
            // Both buttons change colour when the level does. Pumping the messages lets them
            // redraw before the handler returns.
            p.one_.Invalidate(true);
            p.zero_.Invalidate(true);
            d.PumpMessages();
            return 0;
        }
        return 0;
    }
    case pw::WM_DRAWITEM: {
        auto* dis = reinterpret_cast<pw::DRAWITEMSTRUCT*>(lp);
        if (dis && (dis->CtlID == 207 || dis->CtlID == 208)) {
            DrawLevelButton(dis);
            return 1;
        }
        return 0;
    }
    case pw::WM_LBUTTONDOWN:
        if (!p.dragging_ && HandleRect().Contains(pw::PointFromLParam(lp))) {
            p.dragging_ = 1;
            // With the capture, moves still arrive here when the pointer leaves the control during
            // the drag.
            SetCapture();
            d.SetClassCursor(hwnd_, pw::IDC_SIZEWE);
        }
        return OleControl::WindowProc(msg, wp, lp);
    case pw::WM_MOUSEMOVE: {
        OleControl::WindowProc(msg, wp, lp);
        const Point pt = pw::PointFromLParam(lp);
        const ClockLayout& l = p.lay_;
        if (p.dragging_ && (wp & pw::MK_LBUTTON)) {
            d.SetClassCursor(hwnd_, pw::IDC_SIZEWE);
            // Measured from the edge as drawn, not from the last pointer position. A move too
            // small to change the percentage isn't lost but counts again with the next one.
            const int D = pt.x - (SplitX() - 1);
            if (D == 0) return 0;
            // At either limit, a pointer beyond that end changes nothing, so the repaint is
            // skipped.
            if (pt.x > GetClientRect().right && p.filling_ == 99) return 0;
            if (pt.x < l.Xp() && p.filling_ == 1) return 0;
            const int before = SplitX() - 1 - l.Xp();
            // With a period of 200 pixels and a filling of 50, moving 10 pixels to the right gives
            // 55. The fraction is cut off and the result held between 1 and 99, so that both
            // levels stay visible.
            double f = double(p.filling_) + double(D) * 100.0 / double(l.Wp + 2 * l.G);
            int64_t n = int64_t(f);
            if (n >= 100) n = 99;
            if (n <= 0) n = 1;
            p.filling_ = n;
            const int after = SplitX() - 1 - l.Xp();
            // Repaints from the old edge to the new one, widened by the handle's radius so that no
            // part of the old handle stays behind. The second call covers the inside of the
            // period, where the percentage text may have moved.
            RepaintSurface(Rect(l.Xp() + std::min(before, after) - l.R - 1, l.Y0 - 1,
                                l.Xp() + std::max(before, after) + l.R + 1, l.Y0 + l.H + 3));
            RepaintSurface(Rect(l.Xp() + 1, l.Y0 + l.M - 1, l.Xe(), l.Y0 + l.H - 1));
        } else {
            d.SetClassCursor(hwnd_, HandleRect().Contains(pt) ? pw::IDC_SIZEWE : pw::IDC_ARROW);
        }
        return 0;
    }
    case pw::WM_LBUTTONUP:
        if (p.dragging_) {
            p.dragging_ = 0;
            d.ReleaseCapture();
        }
        if (HandleRect().Contains(pw::PointFromLParam(lp))) d.SetClassCursor(hwnd_, pw::IDC_SIZEWE);
        return OleControl::WindowProc(msg, wp, lp);
    case pw::WM_SETFOCUS: {
        OleControl::WindowProc(msg, wp, lp);
        const pw::HWND lost = pw::HWND(wp);
        // Gives the focus back to the window that lost it, so that the control's own window
        // doesn't hold it. A window that no longer exists is replaced by 0.
        d.SetFocus(d.IsWindow(lost) ? lost : 0);
        return 0;
    }
    case pw::WM_HELP: {
        const pw::HWND parent = GetParent();
        if (parent) d.SendMessage(parent, pw::WM_HELP, wp, lp);
        return 1;
    }
    default: return OleControl::WindowProc(msg, wp, lp);
    }
}

// ---- Module ----

namespace {
// Used for registering and for unregistering, so that both work on the same entry.
com::ClassEntry ControlEntry() {
    com::ClassEntry e;
    e.clsid = CLSID_Clocks;
    e.progId = "CLOCKS.ClocksCtrl.1";
    e.typeName = "Clocks Control";
    e.modulePath = "clocks";
    e.threadingModel = "Apartment";
    e.control = true;
    e.miscStatus = 0x20191;
    e.toolboxBitmap = 1;
    e.typeLib = LIBID_CLOCKSLib;
    return e;
}
com::ClassEntry PageEntry() {
    com::ClassEntry e;
    e.clsid = CLSID_ClocksPropPage;
    e.progId = "CLOCKS.ClocksPropPage.1";
    e.typeName = "Clocks Property Page";
    e.modulePath = "clocks";
    return e;
}
}  // namespace

// Picks the maker for the class id and asks a new factory for the interface. An unknown class sets
// the result to null and answers that the class isn't available.
HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** object) {
    std::function<com::IUnknown*()> make;
    if (clsid == CLSID_Clocks) make = [] { return static_cast<com::IDispatch*>(new CClocksCtrl); };
    if (clsid == CLSID_ClocksPropPage) make = pw::NewPropertyPageObject;
    if (!make) {
        if (object) *object = nullptr;
        return com::CLASS_E_CLASSNOTAVAILABLE;
    }
    com::IClassFactory* f = com::MakeClassFactory(make);
    const HRESULT hr = f->QueryInterface(iid, object);
    // Drops this function's own reference. If the query succeeded, the caller's reference keeps
    // the factory alive; if it failed, the factory goes away here.
    f->Release();
    return hr;
}

HRESULT DllCanUnloadNow() { return gLiveControls == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
    // The type library comes first and has its own error code, so the caller can tell which part
    // failed.
    if (FAILED(com::RegisterTypeLib(LIBID_CLOCKSLib, "1.0", "clocks ActiveX Control module", "clocks")))
        return com::SELFREG_E_TYPELIB;
    if (FAILED(com::RegisterClassEntry(ControlEntry())) || FAILED(com::RegisterClassEntry(PageEntry())))
        return com::SELFREG_E_CLASS;
    return S_OK;
}

// The results are ignored, so that one missing entry doesn't keep the others from being removed.
HRESULT DllUnregisterServer() {
    com::UnregisterTypeLib(LIBID_CLOCKSLib, "1.0");
    com::UnregisterClassEntry(ControlEntry());
    com::UnregisterClassEntry(PageEntry());
    return S_OK;
}

}  // namespace clocks
