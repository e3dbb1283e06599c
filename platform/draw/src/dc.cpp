/*
 * Holds the attributes of a drawing surface, converts between logical and device coordinates,
 * keeps the clip and measures and lays out text. The attributes sit together in s_, so SaveDC and
 * RestoreDC can copy them as one value. Rectangles and points come in as logical units and pass
 * through LPtoDP, while the clip region and the text layout are kept in device units. Text is
 * measured with the font scaled to the device, and the sums are converted back only for callers
 * that want logical sizes. Changing the mapping therefore alters later conversions and
 * measurements but leaves a clip already set where it is.
 */
#include "platform_draw/dc.h"

#include "platform_draw/fonts.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace plat::draw {

namespace {

// a * b / c rounded half away from zero, as the mapping of the system does.
int32_t MulDivRound(int64_t a, int64_t b, int64_t c) {
    // A zero divisor yields 0, so a zero extent maps each coordinate to the origin instead of
    // trapping.
    if (c == 0) return 0;
    int64_t n = a * b;
    const bool neg = (n < 0) != (c < 0);
    // Rounding works on magnitudes and the sign returns at the end, so both directions round
    // alike: -5 * 1 / 2 becomes (5 + 1) / 2 = 3, then -3.
    n = std::llabs(n);
    const int64_t d = std::llabs(c);
    const int64_t q = (n + d / 2) / d;
    return static_cast<int32_t>(neg ? -q : q);
}

}  // namespace

// The dpi divides in GetDeviceCaps and scales the metric mapping modes, so zero or a negative
// value is replaced by 96. A stock font is selected at once so that text can be measured before
// any SelectFont call.
DC::DC(Size deviceSize, int dpi) : deviceSize_(deviceSize), dpi_(dpi > 0 ? dpi : 96) {
    s_.font = StockFont(SYSTEM_FONT);
}

DC::~DC() = default;

// ---- Objects and attributes ----

Pen DC::SelectPen(const Pen& pen) { return std::exchange(s_.pen, pen); }
// Like the other selectors, this hands back the previous value, which the caller can select again
// to undo the change.
Brush DC::SelectBrush(const Brush& brush) { return std::exchange(s_.brush, brush); }
Font DC::SelectFont(const Font& font) { return std::exchange(s_.font, font); }
std::vector<COLORREF> DC::SelectPalette(std::vector<COLORREF> entries) { return std::exchange(s_.palette, entries); }

// A top byte of 0x01 marks a palette index in the low 16 bits: 0x01000002 picks entry 2, and an
// index past the palette gives black. For other values the top byte is dropped, leaving a plain
// 24-bit colour.
COLORREF DC::ResolveColor(COLORREF c) const {
    if ((c >> 24) == 0x01) {
        const size_t i = c & 0xFFFF;
        return i < s_.palette.size() ? (s_.palette[i] & 0xFFFFFF) : 0;
    }
    return c & 0xFFFFFF;
}

int DC::SetROP2(int rop) {
    // An invalid mode leaves the state alone and returns 0, which cannot be mistaken for an old
    // mode because the valid ones start at 1.
    if (rop < R2_BLACK || rop > R2_WHITE) return 0;
    return std::exchange(s_.rop2, rop);
}
int DC::SetBkMode(int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return std::exchange(s_.bkMode, mode);
}
COLORREF DC::SetBkColor(COLORREF c) { return std::exchange(s_.bkColor, c); }
COLORREF DC::SetTextColor(COLORREF c) { return std::exchange(s_.textColor, c); }
uint32_t DC::SetTextAlign(uint32_t align) { return std::exchange(s_.textAlign, align); }
int DC::SetPolyFillMode(int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return std::exchange(s_.polyFillMode, mode);
}
int DC::SetArcDirection(int dir) {
    if (dir != AD_CLOCKWISE && dir != AD_COUNTERCLOCKWISE) return 0;
    return std::exchange(s_.arcDirection, dir);
}
Point DC::SetBrushOrg(Point org) { return std::exchange(s_.brushOrg, org); }

// ---- Mapping ----

int DC::SetMapMode(int mode) {
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    const int old = s_.mapMode;
    // The mode is stored before the extents because SetWindowExt and SetViewportExt look at it to
    // decide whether extents may change. The origins are not touched here.
    s_.mapMode = mode;
    const int d = dpi_;
    switch (mode) {
    case MM_TEXT: s_.windowExt = {1, 1}, s_.viewportExt = {1, 1}; break;
    // The window extent is the number of logical units in one inch and the viewport extent the
    // pixels in one inch. The negative y makes logical y grow upwards: at 96 dpi the point (254,
    // 254) maps to (96, -96) with both origins at zero.
    case MM_LOMETRIC: s_.windowExt = {254, 254}, s_.viewportExt = {d, -d}; break;
    case MM_HIMETRIC: s_.windowExt = {2540, 2540}, s_.viewportExt = {d, -d}; break;
    case MM_LOENGLISH: s_.windowExt = {100, 100}, s_.viewportExt = {d, -d}; break;
    case MM_HIENGLISH: s_.windowExt = {1000, 1000}, s_.viewportExt = {d, -d}; break;
    case MM_TWIPS: s_.windowExt = {1440, 1440}, s_.viewportExt = {d, -d}; break;
    default: break;  // isotropic and anisotropic keep the extents they had
    }
    return old;
}

Point DC::SetWindowOrg(Point org) { return std::exchange(s_.windowOrg, org); }
// The window origin is in logical units and the viewport origin in device units, so the two
// offsets are not interchangeable under a scaled mapping.
Point DC::OffsetWindowOrg(int32_t dx, int32_t dy) { return SetWindowOrg({s_.windowOrg.x + dx, s_.windowOrg.y + dy}); }
Point DC::SetViewportOrg(Point org) { return std::exchange(s_.viewportOrg, org); }
Point DC::OffsetViewportOrg(int32_t dx, int32_t dy) {
    return SetViewportOrg({s_.viewportOrg.x + dx, s_.viewportOrg.y + dy});
}

namespace {
// Isotropic mapping: both axes get the smaller of the two scales.
void AdjustIsotropic(Size& we, Size& ve) {
    if (we.cx == 0 || we.cy == 0 || ve.cx == 0 || ve.cy == 0) return;
    const double sx = std::abs(double(ve.cx) / we.cx);
    const double sy = std::abs(double(ve.cy) / we.cy);
    if (sx < sy) {
        const int32_t cy = MulDivRound(std::abs(int64_t(we.cy)), std::abs(int64_t(ve.cx)), std::abs(int64_t(we.cx)));
        ve.cy = ve.cy < 0 ? -cy : cy;
    } else if (sy < sx) {
        const int32_t cx = MulDivRound(std::abs(int64_t(we.cx)), std::abs(int64_t(ve.cy)), std::abs(int64_t(we.cy)));
        ve.cx = ve.cx < 0 ? -cx : cx;
    }
}
}  // namespace

Size DC::SetWindowExt(Size ext) {
    const Size old = s_.windowExt;
    // Extents are fixed in the other modes, so the call is ignored there. The old extent comes
    // back whether or not the new one was taken, so the result does not reveal a refusal.
    if (s_.mapMode != MM_ISOTROPIC && s_.mapMode != MM_ANISOTROPIC) return old;
    // Both extents serve as divisors, one in LPtoDP and the other in DPtoLP, hence a zero is not
    // accepted.
    if (ext.cx == 0 || ext.cy == 0) return old;
    s_.windowExt = ext;
    if (s_.mapMode == MM_ISOTROPIC) AdjustIsotropic(s_.windowExt, s_.viewportExt);
    return old;
}

Size DC::SetViewportExt(Size ext) {
    const Size old = s_.viewportExt;
    if (s_.mapMode != MM_ISOTROPIC && s_.mapMode != MM_ANISOTROPIC) return old;
    if (ext.cx == 0 || ext.cy == 0) return old;
    s_.viewportExt = ext;
    if (s_.mapMode == MM_ISOTROPIC) AdjustIsotropic(s_.windowExt, s_.viewportExt);
    return old;
}

// Subtracts the window origin, scales by viewport over window extent, then adds the viewport
// origin. The difference is taken in 64 bits so that coordinates far apart do not overflow before
// scaling.
Point DC::LPtoDP(Point p) const {
    return {MulDivRound(int64_t(p.x) - s_.windowOrg.x, s_.viewportExt.cx, s_.windowExt.cx) + s_.viewportOrg.x,
            MulDivRound(int64_t(p.y) - s_.windowOrg.y, s_.viewportExt.cy, s_.windowExt.cy) + s_.viewportOrg.y};
}

// Applies the same steps backwards with the extents swapped. Rounding makes a round trip inexact:
// in MM_LOMETRIC at 96 dpi, logical 1 becomes device 0 and returns as 0.
Point DC::DPtoLP(Point p) const {
    return {MulDivRound(int64_t(p.x) - s_.viewportOrg.x, s_.windowExt.cx, s_.viewportExt.cx) + s_.windowOrg.x,
            MulDivRound(int64_t(p.y) - s_.viewportOrg.y, s_.windowExt.cy, s_.viewportExt.cy) + s_.windowOrg.y};
}

void DC::LPtoDP(Point* points, int count) const {
    for (int i = 0; i < count; ++i) points[i] = LPtoDP(points[i]);
}
void DC::DPtoLP(Point* points, int count) const {
    for (int i = 0; i < count; ++i) points[i] = DPtoLP(points[i]);
}
Rect DC::LPtoDP(const Rect& r) const {
    const Point a = LPtoDP(r.TopLeft()), b = LPtoDP(r.BottomRight());
    // A mapping with a negative extent swaps the edges, so the corners are put back in order
    // before the rectangle is used for clipping or layout.
    return Rect(a.x, a.y, b.x, b.y).Normalized();
}
Rect DC::DPtoLP(const Rect& r) const {
    const Point a = DPtoLP(r.TopLeft()), b = DPtoLP(r.BottomRight());
    return Rect(a.x, a.y, b.x, b.y).Normalized();
}
// These four convert lengths, not positions: origins are left out and the sign is dropped. A
// caller that needs a direction must put the sign back itself, as TabbedPositions does.
int32_t DC::LXtoDX(int32_t lx) const { return std::abs(MulDivRound(lx, s_.viewportExt.cx, s_.windowExt.cx)); }
int32_t DC::LYtoDY(int32_t ly) const { return std::abs(MulDivRound(ly, s_.viewportExt.cy, s_.windowExt.cy)); }
int32_t DC::DXtoLX(int32_t dx) const { return std::abs(MulDivRound(dx, s_.windowExt.cx, s_.viewportExt.cx)); }
int32_t DC::DYtoLY(int32_t dy) const { return std::abs(MulDivRound(dy, s_.windowExt.cy, s_.viewportExt.cy)); }
// Unlike the length conversions, the scale keeps its sign, so callers take the absolute value when
// they want a size.
double DC::ScaleX() const { return s_.windowExt.cx ? double(s_.viewportExt.cx) / s_.windowExt.cx : 1.0; }
double DC::ScaleY() const { return s_.windowExt.cy ? double(s_.viewportExt.cy) / s_.windowExt.cy : 1.0; }

// ---- Clipping and saved states ----

Region DC::DeviceClip() const {
    Region r = Region::FromRect(Rect(0, 0, deviceSize_.cx, deviceSize_.cy));
    if (s_.clip) r.Combine(*s_.clip, RGN_AND);
    return r;
}

// The region is taken in device units and is not mapped, unlike the rectangles given to
// IntersectClipRect and ExcludeClipRect. A null region is accepted only with RGN_COPY, where it
// removes the clip.
int DC::SelectClipRgn(const Region* rgn, int mode) {
    if (!rgn) {
        if (mode != RGN_COPY) return RGN_ERROR;
        s_.clip.reset();
        return DeviceClip().Kind();
    }
    if (mode == RGN_COPY || !s_.clip) {
        if (mode == RGN_COPY || mode == RGN_AND || mode == RGN_OR) {
            s_.clip = *rgn;
        } else {
            // The remaining modes need a shape to work on, so an absent clip is written out as the
            // full surface first; RGN_DIFF then cuts the region out of that.
            Region whole = Region::FromRect(Rect(0, 0, deviceSize_.cx, deviceSize_.cy));
            whole.Combine(*rgn, mode);
            s_.clip = whole;
        }
    } else {
        s_.clip->Combine(*rgn, mode);
    }
    return DeviceClip().Kind();
}

int DC::IntersectClipRect(const Rect& logical) {
    const Region r = Region::FromRect(LPtoDP(logical));
    // With no clip yet, the rectangle alone is enough, because DeviceClip cuts it to the surface
    // later.
    if (!s_.clip)
        s_.clip = r;
    else
        s_.clip->Combine(r, RGN_AND);
    return DeviceClip().Kind();
}

int DC::ExcludeClipRect(const Rect& logical) {
    // Subtracting needs something to subtract from, so an absent clip first becomes the surface
    // rectangle.
    if (!s_.clip) s_.clip = Region::FromRect(Rect(0, 0, deviceSize_.cx, deviceSize_.cy));
    s_.clip->Combine(Region::FromRect(LPtoDP(logical)), RGN_DIFF);
    return DeviceClip().Kind();
}

int DC::OffsetClipRgn(int32_t dx, int32_t dy) {
    // Without a clip there is nothing to move. The surface bounds stay put in either case, since
    // DeviceClip applies them afterwards.
    if (s_.clip) s_.clip->Offset(LXtoDX(dx) * (dx < 0 ? -1 : 1), LYtoDY(dy) * (dy < 0 ? -1 : 1));
    return DeviceClip().Kind();
}

int DC::GetClipBox(Rect* logical) const {
    const Region r = DeviceClip();
    // An empty clip gives a zero rectangle rather than a mapped one, which would be shifted by the
    // origins. A null pointer is allowed for callers that want only the kind.
    if (logical) *logical = r.IsEmpty() ? Rect{} : DPtoLP(r.GetBox());
    return r.Kind();
}

bool DC::PtVisible(Point logical) const { return DeviceClip().Contains(LPtoDP(logical)); }
bool DC::RectVisible(const Rect& logical) const { return DeviceClip().ContainsRect(LPtoDP(logical)); }

// The returned level is the stack depth after the push, so the first saved state is level 1 and
// can be passed to RestoreDC as it is.
int DC::SaveDC() {
    saved_.push_back(s_);
    return static_cast<int>(saved_.size());
}

bool DC::RestoreDC(int level) {
    if (saved_.empty()) return false;
    // Negative levels count back from the newest state: with three saved, -1 becomes 3 + 1 - 1 = 3
    // and -3 becomes 1. Level 0 fails the range check below.
    if (level < 0) level = static_cast<int>(saved_.size()) + 1 + level;
    if (level < 1 || level > static_cast<int>(saved_.size())) return false;
    // The state must be copied out before the resize, which destroys that entry along with those
    // saved after it. Restoring level 1 of 3 therefore empties the stack.
    s_ = saved_[size_t(level - 1)];
    saved_.resize(size_t(level - 1));
    return true;
}

Point DC::MoveTo(Point p) { return std::exchange(s_.position, p); }

// ---- Derived drawing ----

bool DC::FillSolidRect(const Rect& r, COLORREF color) {
    const COLORREF old = SetBkColor(color);
    // Opaque output of an empty string fills the rectangle with the background colour and draws no
    // glyphs, so no brush has to be selected. The previous background colour is put back whatever
    // the result.
    const bool ok = ExtTextOut(r.left, r.top, ETO_OPAQUE, &r, {});
    SetBkColor(old);
    return ok;
}

void DC::Draw3dRect(const Rect& r, COLORREF topLeft, COLORREF bottomRight) {
    const int32_t x = r.left, y = r.top, cx = r.Width(), cy = r.Height();
    // The top and left strips stop one unit short, and the right and bottom strips run full
    // length. For a 10x10 rectangle the top covers x 0 to 8, so the top right and bottom left
    // corners take the bottomRight colour.
    FillSolidRect(Rect(x, y, x + cx - 1, y + 1), topLeft);
    FillSolidRect(Rect(x, y, x + 1, y + cy - 1), topLeft);
    FillSolidRect(Rect(x + cx - 1, y, x + cx, y + cy), bottomRight);
    FillSolidRect(Rect(x, y + cy - 1, x + cx, y + cy), bottomRight);
}

// ---- Fonts and text ----

double DC::DevicePenWidth() const {
    // Widths of 0 and 1 mean one device pixel at any scale. Wider pens follow the horizontal
    // scale: 10 units in MM_LOMETRIC at 96 dpi give 3.78, rounded to 4.
    if (s_.pen.width <= 1) return 1.0;
    return std::max(1.0, std::round(s_.pen.width * std::abs(ScaleX())));
}

Font DC::DeviceFont() const {
    Font f = s_.font;
    // The sign of the height is kept because it selects between cell height and character height;
    // only the magnitude is scaled. In MM_TWIPS at 96 dpi, -240 becomes -16. A height of 0 asks
    // for the default size, so it stays 0 and a scaled height is held to at least 1.
    if (f.height != 0) {
        const int32_t h = static_cast<int32_t>(std::lround(std::abs(f.height * ScaleY())));
        f.height = f.height < 0 ? -std::max(1, h) : std::max(1, h);
    }
    if (f.width != 0) f.width = std::max(1, static_cast<int32_t>(std::lround(std::abs(f.width * ScaleX()))));
    return f;
}

// Advances are in device pixels. TabbedPositions indexes them by position in the text, so it
// relies on one entry for each char, tabs included.
std::vector<int32_t> DC::CharAdvances(std::string_view text) const { return GetCharAdvances(DeviceFont(), text); }

TextMetric DC::GetTextMetrics() const {
    TextMetric tm = GetFontMetrics(DeviceFont()).tm;
    // In MM_TEXT one unit is one pixel, so the metrics are already logical. Elsewhere only the
    // size fields listed here are converted.
    if (s_.mapMode != MM_TEXT) {
        tm.tmHeight = DYtoLY(tm.tmHeight);
        tm.tmAscent = DYtoLY(tm.tmAscent);
        tm.tmDescent = DYtoLY(tm.tmDescent);
        tm.tmInternalLeading = DYtoLY(tm.tmInternalLeading);
        tm.tmExternalLeading = DYtoLY(tm.tmExternalLeading);
        tm.tmAveCharWidth = DXtoLX(tm.tmAveCharWidth);
        tm.tmMaxCharWidth = DXtoLX(tm.tmMaxCharWidth);
    }
    return tm;
}

std::string DC::GetTextFace() const { return ResolveFontFace(s_.font).family; }

Size DC::GetTextExtent(std::string_view text) const {
    int32_t w = 0;
    // Widths are summed in device pixels and converted once, so rounding errors do not pile up per
    // character. The height is that of one line, whatever the text contains.
    for (int32_t a : CharAdvances(text)) w += a;
    return {DXtoLX(w), DYtoLY(GetFontMetrics(DeviceFont()).tm.tmHeight)};
}

// Returns the device offset of each character from the start of the text, while tab stops are
// measured from tabOrigin; x therefore runs from the tab origin and the start is subtracted on
// output. The tab stops, start and tabOrigin are logical, the offsets and the width are device
// units.
std::vector<int32_t> DC::TabbedPositions(std::string_view text, int tabCount, const int32_t* tabs, int32_t start,
                                         int32_t tabOrigin, int32_t* width) const {
    const std::vector<int32_t> adv = CharAdvances(text);
    const int32_t ave = GetFontMetrics(DeviceFont()).tm.tmAveCharWidth;
    // Device positions relative to the tab origin.
    const int32_t origin = LXtoDX(start - tabOrigin) * (start < tabOrigin ? -1 : 1);
    std::vector<int32_t> pos(text.size());
    int32_t x = origin;
    for (size_t i = 0; i < text.size(); ++i) {
        pos[i] = x - origin;
        if (text[i] != '\t') {
            x += adv[i];
            continue;
        }
        int32_t next = -1;
        if (!tabs || tabCount <= 0) {
            // Without tabs the stops lie eight average characters apart. The minimum of 1 guards
            // the division below.
            const int32_t step = std::max(1, 8 * ave);
            // Moves to the next multiple strictly beyond x: with a step of 64, x = 70 goes to 128,
            // and x = 64 also goes to 128 rather than staying put.
            next = (x / step + 1) * step;
        } else if (tabCount == 1) {
            const int32_t step = std::max(1, LXtoDX(std::abs(tabs[0])));
            next = (x / step + 1) * step;
        } else {
            // The first stop beyond x wins, so the list has to be in ascending order.
            for (int k = 0; k < tabCount; ++k) {
                const int32_t stop = LXtoDX(std::abs(tabs[k]));
                if (stop > x) {
                    next = stop;
                    break;
                }
            }
            if (next < 0) next = x + adv[i];  // past the last stop a tab is one character wide
        }
        x = next;
    }
    if (width) *width = x - origin;
    return pos;
}

Size DC::GetTabbedTextExtent(std::string_view text, int tabCount, const int32_t* tabs) const {
    int32_t w = 0;
    TabbedPositions(text, tabCount, tabs, 0, 0, &w);
    return {DXtoLX(w), DYtoLY(GetFontMetrics(DeviceFont()).tm.tmHeight)};
}

namespace {

// "&x" underlines x, "&&" is one "&", a lone "&" at the end goes.
std::string StripPrefix(std::string_view text, int* underline) {
    std::string out;
    *underline = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            } else if (i + 1 < text.size()) {
                *underline = static_cast<int>(out.size());
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

// Splits the text into lines, measures each, wraps or shortens those that are too wide, then
// places them. Positions, widths and heights in the result are device units, and nothing is drawn
// here.
DC::TextLayout DC::LayoutText(std::string_view text, const Rect& rect, uint32_t format) const {
    TextLayout lay;
    lay.clip = LPtoDP(rect);
    const TextMetric tm = GetFontMetrics(DeviceFont()).tm;
    lay.lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    // With DT_TABSTOP the second byte of format carries the tab size in characters; a zero there
    // falls back to 8.
    int tabChars = (format & DT_TABSTOP) ? int((format >> 8) & 0xFF) : 8;
    if (tabChars <= 0) tabChars = 8;
    // The step is computed in pixels but turned into logical units, because TabbedPositions
    // expects logical stops and converts them itself.
    const int32_t tabStep = DXtoLX(std::max(1, tabChars * tm.tmAveCharWidth));

    // Fills the offsets and width from the text of the line, so it has to run again whenever that
    // text changes. The single tab value passed on acts as a repeating step.
    auto measure = [&](TextLine& line) {
        if (format & DT_EXPANDTABS) {
            line.offsets = TabbedPositions(line.text, 1, &tabStep, 0, 0, &line.width);
        } else {
            const std::vector<int32_t> adv = CharAdvances(line.text);
            line.offsets.resize(adv.size());
            int32_t x = 0;
            for (size_t i = 0; i < adv.size(); ++i) line.offsets[i] = x, x += adv[i];
            line.width = x;
        }
    };

    // Lines: a single line, or the text split at its line ends.
    std::vector<std::string> raw;
    if (format & DT_SINGLELINE) {
        raw.emplace_back(text);
    } else {
        std::string cur;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                raw.push_back(cur);
                cur.clear();
                // A CR LF pair counts as one line end. Text that ends in a line end gets an empty
                // last line, and empty text still gives one line.
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                cur += text[i];
            }
        }
        raw.push_back(cur);
    }
    for (const std::string& r : raw) {
        TextLine line;
        // Prefix marks are removed before measuring, so they take up no width.
        line.text = (format & DT_NOPREFIX) ? r : StripPrefix(r, &line.underline);
        measure(line);
        const int32_t avail = lay.clip.Width();
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && line.width > avail && line.text.size() > 1) {
            // Break after the last blank that still fits; a word wider than
            // the rectangle keeps a line of its own.
            std::string rest = line.text;
            int underline = line.underline;
            // Each pass measures what is left from offset 0, emits one line and shortens the rest.
            // With 10-pixel characters and 75 pixels available, "one two three" has blanks at
            // offsets 30 and 70, so it splits into "one two" and "three".
            while (!rest.empty()) {
                TextLine part;
                part.text = rest;
                measure(part);
                if (part.width <= avail) {
                    part.underline = underline;
                    lay.lines.push_back(std::move(part));
                    break;
                }
                size_t cut = std::string::npos;
                for (size_t k = 1; k < part.text.size(); ++k)
                    if (part.text[k] == ' ' && part.offsets[k] <= avail) cut = k;
                // No blank fits when the first word is already too wide, so the break moves to the
                // first blank anywhere. If there is none, the whole rest becomes one overlong
                // line.
                if (cut == std::string::npos) cut = part.text.find(' ');
                if (cut == std::string::npos) {
                    part.underline = underline;
                    lay.lines.push_back(std::move(part));
                    break;
                }
                TextLine head;
                head.text = part.text.substr(0, cut);
                measure(head);
                // The underline index belongs to the whole remaining text, so it is given to the
                // head only if it falls before the cut; otherwise it is shifted for the rest.
                head.underline = (underline >= 0 && size_t(underline) < cut) ? underline : -1;
                lay.lines.push_back(std::move(head));
                // The blanks at the break belong to neither line. Skipping at least the one at the
                // cut also guarantees that the rest gets shorter and the loop ends.
                size_t skip = cut;
                while (skip < part.text.size() && part.text[skip] == ' ') ++skip;
                underline = underline >= int(skip) ? underline - int(skip) : -1;
                rest = part.text.substr(skip);
            }
            continue;
        }
        if ((format & DT_END_ELLIPSIS) && line.width > avail) {
            std::string t = line.text;
            // A character is removed before each try, because the dots need room too. If nothing
            // fits, the line ends up as the dots alone.
            while (!t.empty()) {
                t.pop_back();
                TextLine probe;
                probe.text = t + "...";
                measure(probe);
                if (probe.width <= avail || t.empty()) {
                    line = probe;
                    break;
                }
            }
        }
        lay.lines.push_back(std::move(line));
    }

    lay.height = lay.lineHeight * static_cast<int32_t>(lay.lines.size());
    int32_t y = lay.clip.top;
    // Vertical alignment applies to a single line only; other text starts at the top. A line
    // taller than the rectangle starts above it when centred: heights 20 and 30 give an offset of
    // -5.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = lay.clip.top + (lay.clip.Height() - lay.lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = lay.clip.bottom - lay.lineHeight;
    }
    // Runs after wrapping and shortening because alignment needs the final widths. A line wider
    // than the rectangle sticks out on both sides when centred.
    for (TextLine& line : lay.lines) {
        lay.maxWidth = std::max(lay.maxWidth, line.width);
        if (format & DT_CENTER)
            line.x = lay.clip.left + (lay.clip.Width() - line.width) / 2;
        else if (format & DT_RIGHT)
            line.x = lay.clip.right - line.width;
        else
            line.x = lay.clip.left;
        line.y = y;
        y += lay.lineHeight;
    }
    // For a centred or bottom line the result is the distance from the top of the rectangle to the
    // bottom of the text. A 20-pixel line centred in 100 pixels starts at 40 and gives 60, not 20.
    lay.resultHeight = ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)))
                           ? (lay.lines.empty() ? 0 : lay.lines.back().y + lay.lineHeight - lay.clip.top)
                           : lay.height;
    return lay;
}

Rect DC::CalcRect(const Rect& rect, const TextLayout& layout, uint32_t format) const {
    // The rectangle keeps its left and top; right and bottom follow the text,
    // in the direction the mapping gives the axes.
    const Point tl = LPtoDP(rect.TopLeft());
    Rect out = rect;
    const Point br = DPtoLP(Point(tl.x + (ScaleX() < 0 ? -layout.maxWidth : layout.maxWidth),
                                  tl.y + (ScaleY() < 0 ? -layout.height : layout.height)));
    out.right = br.x;
    out.bottom = br.y;
    (void)format;
    return out;
}

int DC::GetDeviceCaps(int index) const {
    switch (index) {
    case HORZRES: return deviceSize_.cx;
    case VERTRES: return deviceSize_.cy;
    // Converts pixels to millimetres through the dpi: 960 pixels at 96 dpi are 10 inches, or 254
    // mm.
    case HORZSIZE: return static_cast<int>(std::lround(deviceSize_.cx * 25.4 / dpi_));
    case VERTSIZE: return static_cast<int>(std::lround(deviceSize_.cy * 25.4 / dpi_));
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi_;
    case BITSPIXEL: return DeviceBits();
    case PLANES: return 1;
    // Only a one-bit surface reports a count of colours; for deeper ones -1 stands for no colour
    // table size.
    case NUMCOLORS: return DeviceBits() == 1 ? 2 : -1;
    default: return 0;
    }
}

std::string Rop2Name(int rop2) {
    // The names must stay in the numeric order of the codes, since the index is the code minus 1.
    // A code outside 1 to 16 is written as a number, such as "R2_17".
    static const char* const kNames[] = {"R2_BLACK",      "R2_NOTMERGEPEN", "R2_MASKNOTPEN", "R2_NOTCOPYPEN",
                                         "R2_MASKPENNOT", "R2_NOT",         "R2_XORPEN",     "R2_NOTMASKPEN",
                                         "R2_MASKPEN",    "R2_NOTXORPEN",   "R2_NOP",        "R2_MERGENOTPEN",
                                         "R2_COPYPEN",    "R2_MERGEPENNOT", "R2_MERGEPEN",   "R2_WHITE"};
    if (rop2 >= 1 && rop2 <= 16) return kNames[rop2 - 1];
    return fmt::format("R2_{}", rop2);
}

std::string Rop3Name(uint32_t rop) {
    static const std::pair<uint32_t, const char*> kNames[] = {
        {SRCCOPY, "SRCCOPY"},       {SRCPAINT, "SRCPAINT"},     {SRCAND, "SRCAND"},           {SRCINVERT, "SRCINVERT"},
        {SRCERASE, "SRCERASE"},     {NOTSRCCOPY, "NOTSRCCOPY"}, {NOTSRCERASE, "NOTSRCERASE"}, {MERGECOPY, "MERGECOPY"},
        {MERGEPAINT, "MERGEPAINT"}, {PATCOPY, "PATCOPY"},       {PATPAINT, "PATPAINT"},       {PATINVERT, "PATINVERT"},
        {DSTINVERT, "DSTINVERT"},   {BLACKNESS, "BLACKNESS"},   {WHITENESS, "WHITENESS"},
    };
    // The whole 32-bit code has to match an entry. Other codes come out as eight hex digits, so
    // 0x1234 gives "0x00001234".
    for (const auto& [code, name] : kNames)
        if (code == rop) return name;
    return fmt::format("0x{:08X}", rop);
}

}  // namespace plat::draw
