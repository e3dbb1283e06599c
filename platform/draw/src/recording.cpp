/*
 * Implements a device context that writes its drawing calls down as lines of text and can pass
 * them on to a second context. A drawing method checks its arguments, lets Record append the call
 * with the state that affects it, then obtains the target through Fwd, which first hands over the
 * current state. DrawText and TabbedTextOut forward or measure first, because their lines include
 * the result. Without a target nothing is drawn, and return values are worked out here from
 * layout, extents or the arguments.
 */
#include "platform_draw/recording.h"

#include <fmt/format.h>

namespace plat::draw {

namespace {

// The table is indexed by the style value, so its order must follow the PS_ constants from 0 to 6.
// Other values print as PS_? instead of reading past the end.
const char* PenStyleName(int s) {
    static const char* const kNames[] = {"PS_SOLID",      "PS_DASH", "PS_DOT",        "PS_DASHDOT",
                                         "PS_DASHDOTDOT", "PS_NULL", "PS_INSIDEFRAME"};
    return (s >= 0 && s <= 6) ? kNames[s] : "PS_?";
}

// Works like PenStyleName, for hatch values 0 to 5.
const char* HatchName(int h) {
    static const char* const kNames[] = {"HS_HORIZONTAL", "HS_VERTICAL", "HS_FDIAGONAL",
                                         "HS_BDIAGONAL",  "HS_CROSS",    "HS_DIAGCROSS"};
    return (h >= 0 && h <= 5) ? kNames[h] : "HS_?";
}

// Points are separated by single spaces, as in "0,0 10,5".
std::string Pts(const Point* p, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += fmt::format("{}{},{}", i ? " " : "", p[i].x, p[i].y);
    return out;
}

// Prints the four edges in the order left, top, right, bottom, not a width and height.
std::string R(const Rect& r) { return fmt::format("{},{},{},{}", r.left, r.top, r.right, r.bottom); }

// A text with control characters shown as \xNN, quoted.
std::string Quote(std::string_view t) {
    std::string out = "\"";
    // Reading the bytes as unsigned keeps those from 0x80 up out of the control range, so they are
    // copied unchanged. The quote and the backslash are escaped too, as \x22 and \x5C, so a quote
    // inside the text cannot be taken for its end.
    for (unsigned char c : t) {
        if (c < 0x20 || c == '"' || c == '\\')
            out += fmt::format("\\x{:02X}", c);
        else
            out += char(c);
    }
    return out + "\"";
}

}  // namespace

std::string PenText(const Pen& p) {
    return fmt::format("{}/{}/{}", PenStyleName(p.style), p.width, ColorText(p.color));
}

// A pattern is described by its size alone, so two different patterns of 8x8 give the same text.
// Styles without a case of their own print as BS_NULL.
std::string BrushText(const Brush& b) {
    switch (b.style) {
    case BS_SOLID: return fmt::format("BS_SOLID/{}", ColorText(b.color));
    case BS_HATCHED: return fmt::format("BS_HATCHED/{}/{}", HatchName(b.hatch), ColorText(b.color));
    case BS_PATTERN: return fmt::format("BS_PATTERN/{}x{}", b.pattern.Width(), b.pattern.Height());
    default: return "BS_NULL";
    }
}

// With a target, its size and resolution replace the arguments, so coordinates and measurements
// here agree with it. The pointer is kept but not deleted, so the target must outlive this object.
RecordingDC::RecordingDC(Size deviceSize, int dpi, DC* forward)
    : DC(forward ? forward->DeviceSize() : deviceSize, forward ? forward->Dpi() : dpi), forward_(forward) {}

RecordingDC::~RecordingDC() = default;

// Matches the start of the recorded line, so "Poly" finds Polyline, Polygon and PolyBezier calls,
// while "Polygon(" finds only one kind. The lines come back as copies in call order.
std::vector<std::string> RecordingDC::CallsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls_)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

// State is handed over at each forwarded call, so changes made on this context since the previous
// one reach the target without being forwarded themselves. Returns null when there is no target,
// which callers test.
DC* RecordingDC::Fwd() {
    if (forward_) forward_->CopyState(*this);
    return forward_;
}

// The flags say whether the call draws with the selected pen or brush. Suffixes follow in a fixed
// order, pen, brush, rop, map, clip, and the last three appear only when they differ from the
// plain state, which keeps ordinary lines short.
void RecordingDC::Record(std::string call, bool pen, bool brush) {
    const State& s = state();
    if (pen) call += " pen=" + PenText(s.pen);
    if (brush) call += " brush=" + BrushText(s.brush);
    // The raster operation is tied to the pen flag, so a call that uses only the brush, such as
    // PatBlt, does not show it.
    if (pen && s.rop2 != R2_COPYPEN) call += " rop=" + Rop2Name(s.rop2);
    // A window origin of 10,20 in MM_TEXT, whose value is 1, adds " map=1:10,20:0,0". Window and
    // viewport extents are not printed.
    if (s.mapMode != MM_TEXT || s.windowOrg != Point() || s.viewportOrg != Point())
        call += fmt::format(" map={}:{},{}:{},{}", s.mapMode, s.windowOrg.x, s.windowOrg.y, s.viewportOrg.x,
                            s.viewportOrg.y);
    // Only the bounding box of the clip is shown, so differently shaped regions with one box read
    // alike. It is in device units, unlike the logical coordinates of most shapes.
    if (s.clip) call += " clip=" + R(DeviceClip().GetBox());
    calls_.push_back(std::move(call));
}

bool RecordingDC::LineTo(Point p) {
    // The starting point is the current position, so the line must be recorded before SetPosition
    // moves it.
    Record(fmt::format("LineTo({},{}->{},{})", GetCurrentPosition().x, GetCurrentPosition().y, p.x, p.y), true, false);
    if (DC* f = Fwd()) f->LineTo(p);
    // The position is kept here as well as in the target, because the next LineTo reads it from
    // this context.
    SetPosition(p);
    return true;
}

bool RecordingDC::Polyline(const Point* points, int count) {
    // Refused calls return before Record, so they leave no line and do not reach the target.
    if (!points || count < 2) return false;
    Record(fmt::format("Polyline({})", Pts(points, count)), true, false);
    if (DC* f = Fwd()) f->Polyline(points, count);
    return true;
}

bool RecordingDC::Polygon(const Point* points, int count) {
    if (!points || count < 2) return false;
    // The fill mode is spelled out because it decides which parts of a self-crossing polygon are
    // filled.
    Record(fmt::format("Polygon({}) fill={}", Pts(points, count),
                       state().polyFillMode == WINDING ? "WINDING" : "ALTERNATE"),
           true, true);
    if (DC* f = Fwd()) f->Polygon(points, count);
    return true;
}

bool RecordingDC::PolyBezier(const Point* points, int count) {
    // The list is one start point plus three points for each curve, so 4, 7 or 10 points are
    // accepted, while 6 fails because 5 is not a multiple of 3.
    if (!points || count < 4 || (count - 1) % 3 != 0) return false;
    Record(fmt::format("PolyBezier({})", Pts(points, count)), true, false);
    if (DC* f = Fwd()) f->PolyBezier(points, count);
    return true;
}

bool RecordingDC::Rectangle(const Rect& r) {
    Record(fmt::format("Rectangle({})", R(r)), true, true);
    if (DC* f = Fwd()) f->Rectangle(r);
    return true;
}

bool RecordingDC::RoundRect(const Rect& r, Size corner) {
    Record(fmt::format("RoundRect({},{},{})", R(r), corner.cx, corner.cy), true, true);
    if (DC* f = Fwd()) f->RoundRect(r, corner);
    return true;
}

bool RecordingDC::Ellipse(const Rect& r) {
    Record(fmt::format("Ellipse({})", R(r)), true, true);
    if (DC* f = Fwd()) f->Ellipse(r);
    return true;
}

bool RecordingDC::Arc(const Rect& r, Point start, Point end) {
    // The direction is part of the line because the same two end points describe complementary
    // arcs when it is reversed.
    Record(fmt::format("Arc({},{},{},{},{}) {}", R(r), start.x, start.y, end.x, end.y,
                       GetArcDirection() == AD_CLOCKWISE ? "cw" : "ccw"),
           true, false);
    if (DC* f = Fwd()) f->Arc(r, start, end);
    return true;
}

bool RecordingDC::Pie(const Rect& r, Point start, Point end) {
    Record(fmt::format("Pie({},{},{},{},{}) {}", R(r), start.x, start.y, end.x, end.y,
                       GetArcDirection() == AD_CLOCKWISE ? "cw" : "ccw"),
           true, true);
    if (DC* f = Fwd()) f->Pie(r, start, end);
    return true;
}

bool RecordingDC::Chord(const Rect& r, Point start, Point end) {
    Record(fmt::format("Chord({},{},{},{},{}) {}", R(r), start.x, start.y, end.x, end.y,
                       GetArcDirection() == AD_CLOCKWISE ? "cw" : "ccw"),
           true, true);
    if (DC* f = Fwd()) f->Chord(r, start, end);
    return true;
}

bool RecordingDC::FillRect(const Rect& r, const Brush& brush) {
    // The brush comes as an argument, so it is written into the call itself, and the false flags
    // keep the selected brush out of the line.
    Record(fmt::format("FillRect({}) {}", R(r), BrushText(brush)), false, false);
    if (DC* f = Fwd()) f->FillRect(r, brush);
    return true;
}

bool RecordingDC::FrameRect(const Rect& r, const Brush& brush) {
    Record(fmt::format("FrameRect({}) {}", R(r), BrushText(brush)), false, false);
    if (DC* f = Fwd()) f->FrameRect(r, brush);
    return true;
}

bool RecordingDC::InvertRect(const Rect& r) {
    Record(fmt::format("InvertRect({})", R(r)), false, false);
    if (DC* f = Fwd()) f->InvertRect(r);
    return true;
}

bool RecordingDC::DrawFocusRect(const Rect& r) {
    Record(fmt::format("DrawFocusRect({})", R(r)), false, false);
    if (DC* f = Fwd()) f->DrawFocusRect(r);
    return true;
}

bool RecordingDC::FillRgn(const Region& deviceRgn, const Brush& brush) {
    // A region is summed up by its rectangle count and bounding box; the single rectangles are not
    // listed.
    Record(
        fmt::format("FillRgn({} rects, box {}) {}", deviceRgn.Rects().size(), R(deviceRgn.GetBox()), BrushText(brush)),
        false, false);
    if (DC* f = Fwd()) f->FillRgn(deviceRgn, brush);
    return true;
}

bool RecordingDC::InvertRgn(const Region& deviceRgn) {
    Record(fmt::format("InvertRgn({} rects, box {})", deviceRgn.Rects().size(), R(deviceRgn.GetBox())), false, false);
    if (DC* f = Fwd()) f->InvertRgn(deviceRgn);
    return true;
}

COLORREF RecordingDC::SetPixel(Point p, COLORREF c) {
    Record(fmt::format("SetPixel({},{}) {}", p.x, p.y, ColorText(c)), false, false);
    // The target's answer is returned, since its device may store a different colour. Without one,
    // the resolved form of the requested colour stands in.
    if (DC* f = Fwd()) return f->SetPixel(p, c);
    return ResolveColor(c);
}

// Reads from the target without recording a line or handing over state; being const, it cannot go
// through Fwd.
COLORREF RecordingDC::GetPixel(Point p) const { return forward_ ? forward_->GetPixel(p) : CLR_INVALID; }

bool RecordingDC::PatBlt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
    // The brush flag is set because a pattern blit paints with the selected brush.
    Record(fmt::format("PatBlt({},{},{},{}) {}", x, y, w, h, Rop3Name(rop)), false, true);
    if (DC* f = Fwd()) return f->PatBlt(x, y, w, h, rop);
    return true;
}

bool RecordingDC::BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC& src, int32_t sx, int32_t sy,
                         uint32_t rop) {
    Record(fmt::format("BitBlt({},{},{},{} from {},{}) {}", x, y, w, h, sx, sy, Rop3Name(rop)), false, false);
    if (DC* f = Fwd()) return f->BitBlt(x, y, w, h, src, sx, sy, rop);
    // With no target to report success, the copy counts as done if the source has pixels to read.
    return src.PixelSource() != nullptr;
}

bool RecordingDC::StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC& src, int32_t sx, int32_t sy,
                             int32_t sw, int32_t sh, uint32_t rop) {
    Record(fmt::format("StretchBlt({},{},{},{} from {},{},{},{}) {}", x, y, w, h, sx, sy, sw, sh, Rop3Name(rop)), false,
           false);
    if (DC* f = Fwd()) return f->StretchBlt(x, y, w, h, src, sx, sy, sw, sh, rop);
    return src.PixelSource() != nullptr;
}

bool RecordingDC::DrawBitmap(int32_t x, int32_t y, int32_t w, int32_t h, const Bitmap& bmp, int32_t sx, int32_t sy,
                             int32_t sw, int32_t sh, uint32_t rop) {
    Record(fmt::format("DrawBitmap({},{},{},{} from {}x{} {},{},{},{}) {}", x, y, w, h, bmp.Width(), bmp.Height(), sx,
                       sy, sw, sh, Rop3Name(rop)),
           false, false);
    if (DC* f = Fwd()) return f->DrawBitmap(x, y, w, h, bmp, sx, sy, sw, sh, rop);
    // Without a target, success depends only on the bitmap not being null.
    return !bmp.IsNull();
}

bool RecordingDC::TextOut(int32_t x, int32_t y, std::string_view text) {
    const State& s = state();
    // The coordinates are recorded as passed, even when TA_UPDATECP makes the current position the
    // real origin. The background colour is shown only in opaque mode.
    Record(fmt::format("TextOut({},{},{}) font={}/{} color={} bk={}", x, y, Quote(text), s.font.faceName, s.font.height,
                       ColorText(s.textColor), s.bkMode == OPAQUE ? ColorText(s.bkColor) : std::string("transparent")),
           false, false);
    if (DC* f = Fwd()) f->TextOut(x, y, text);
    // Moves this context's own position past the text, so that chained calls follow on: from x
    // 100, text 40 wide leaves it at 140.
    if (s.textAlign & TA_UPDATECP) {
        Point cp = GetCurrentPosition();
        cp.x += GetTextExtent(text).cx;
        SetPosition(cp);
    }
    return true;
}

bool RecordingDC::ExtTextOut(int32_t x, int32_t y, uint32_t options, const Rect* rect, std::string_view text,
                             const int32_t* dx) {
    const State& s = state();
    // A missing rectangle prints as a dash. The spacing in dx is forwarded but not recorded, so
    // calls that differ only there give equal lines.
    Record(fmt::format("ExtTextOut({},{},{}{}{},{}) color={} bk={}", x, y, options & ETO_OPAQUE ? "opaque " : "",
                       options & ETO_CLIPPED ? "clipped " : "", rect ? R(*rect) : std::string("-"), Quote(text),
                       ColorText(s.textColor), ColorText(s.bkColor)),
           false, false);
    if (DC* f = Fwd()) f->ExtTextOut(x, y, options, rect, text, dx);
    return true;
}

int32_t RecordingDC::DrawText(std::string_view text, Rect* rect, uint32_t format) {
    if (!rect) return 0;
    // DT_CALCRECT overwrites the caller's rectangle, so the input is saved for the record; the
    // changed one is appended after the height.
    const Rect before = *rect;
    int32_t h;
    if (DC* f = Fwd()) {
        h = f->DrawText(text, rect, format);
    } else {
        // The layout is computed here so that callers still get a height, and under DT_CALCRECT a
        // rectangle, when nothing is drawn. The layout heights are converted from device to
        // logical units before they are returned.
        const TextLayout lay = LayoutText(text, *rect, format);
        if (format & DT_CALCRECT) *rect = CalcRect(*rect, lay, format);
        h = DYtoLY((format & DT_CALCRECT) ? lay.height : lay.resultHeight);
    }
    Record(fmt::format("DrawText({},{}) format=0x{:X} -> {}{}", Quote(text), R(before), format, h,
                       (format & DT_CALCRECT) ? " rect=" + R(*rect) : std::string()),
           false, false);
    return h;
}

Size RecordingDC::TabbedTextOut(int32_t x, int32_t y, std::string_view text, int tabCount, const int32_t* tabs,
                                int32_t tabOrigin) {
    Size sz;
    if (DC* f = Fwd()) {
        sz = f->TabbedTextOut(x, y, text, tabCount, tabs, tabOrigin);
    } else {
        int32_t w = 0;
        // The total width comes back through w in device units, so it is converted before it goes
        // into the returned size.
        TabbedPositions(text, tabCount, tabs, x, tabOrigin, &w);
        sz = {DXtoLX(w), GetTextExtent("").cy};
    }
    Record(fmt::format("TabbedTextOut({},{},{},{} tabs) -> {}x{}", x, y, Quote(text), tabCount, sz.cx, sz.cy), false,
           false);
    return sz;
}

}  // namespace plat::draw
