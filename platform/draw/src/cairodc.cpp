/*
 * Draws GDI-style figures, transfers and text through cairo, onto bitmaps whose pixels can be
 * combined by raster operations, or onto PDF and SVG pages that keep vectors. Public calls turn
 * logical into device coordinates and mostly end in one of three workers: DrawShape for outlined
 * figures, Blit for areas and images, DrawChars for glyphs. A page can have a shadow bitmap, on
 * which the outermost call runs first. When an operation's result depends on what lies below, the
 * shadow's finished pixels are put on the page, so the shadow must be drawn before the page.
 */
#include "platform_draw/raster.h"

#include "fontcache.h"
#include "pixels.h"
#include "platform_draw/cairo.h"
#include "platform_draw/fonts.h"
#include "platform/files.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <cmath>
#include <cstring>

namespace plat::draw {

namespace {

void SetColor(cairo_t* c, COLORREF col) {
    cairo_set_source_rgb(c, GetRValue(col) / 255.0, GetGValue(col) / 255.0, GetBValue(col) / 255.0);
}

// Binary raster operation: bit (P << 1 | D) of rop - 1 is the result.
inline uint32_t Rop2(int rop, uint32_t p, uint32_t d) {
    // The codes start at 1, so one is taken off to get the truth table. R2_COPYPEN is 13, and 12
    // is binary 1100: the two entries with P set, so the pen wins. R2_XORPEN is 7, and 6 is 0110:
    // the entries where P and D differ.
    const unsigned t = unsigned(rop - 1) & 15;
    uint32_t r = 0;
    if (t & 1) r |= ~p & ~d;
    if (t & 2) r |= ~p & d;
    if (t & 4) r |= p & ~d;
    if (t & 8) r |= p & d;
    // The complements also set the top byte, which is no part of the colour and is cut off here.
    return r & 0xFFFFFF;
}

// Ternary raster operation: bit (P << 2 | S << 1 | D) of the code's byte.
inline uint32_t Rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
    // SRCCOPY is 0x00CC0020, so its table is 0xCC: entries 2, 3, 6 and 7, the ones with S set, and
    // the result equals the source.
    const unsigned t = (rop >> 16) & 0xFF;
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!(t & (1u << i))) continue;
        // An entry of the table selects the bit positions where P, S and D have its combination.
        // The three operands are whole pixels, so 24 bits are worked out at once.
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & 0xFFFFFF;
}

// Whether a binary operation's result depends on the destination.
bool Rop2ReadsDestination(int rop) {
    // Entries 0 and 2 have D clear and their neighbours 1 and 3 have it set; the shift lines up
    // the pairs. For R2_COPYPEN, t is 12 and both sides give 4, so D does not matter. For
    // R2_XORPEN, t is 6 and the sides are 4 and 1, so it does.
    const unsigned t = unsigned(rop - 1) & 15;
    return (t & 5) != ((t >> 1) & 5);
}
// The same comparison of neighbouring entries over eight of them. PATCOPY's byte 0xF0 gives 0x50
// on both sides, while DSTINVERT's 0x55 gives 0x55 against 0.
bool Rop3ReadsDestination(uint32_t rop) {
    const unsigned t = (rop >> 16) & 0xFF;
    return (t & 0x55) != ((t >> 1) & 0x55);
}

// Entries that differ in S alone are two places apart, and 0x33 keeps those with S clear.
// SRCCOPY's 0xCC compares 0x33 with 0, so the source counts; PATCOPY's 0xF0 compares 0x30 with
// 0x30, so it does not, and callers may then pass no bitmap.
bool RopUsesSource(uint32_t rop) {
    const unsigned t = (rop >> 16) & 0xFF;
    return ((t >> 2) & 0x33) != (t & 0x33);
}
// The upper four entries have P set and the lower four have it clear. SRCCOPY's 0xCC has equal
// halves and ignores the brush; PATINVERT's 0x5A does not.
bool RopUsesPattern(uint32_t rop) {
    const unsigned t = (rop >> 16) & 0xFF;
    return ((t >> 4) & 0x0F) != (t & 0x0F);
}

// Tells whether a pixel of the 8 by 8 hatch cell belongs to a line. The mask wraps other
// coordinates into the cell, negative ones too: -1 becomes 7. An unknown hatch has no lines.
bool HatchBit(int hatch, int x, int y) {
    x &= 7, y &= 7;
    switch (hatch) {
    case HS_HORIZONTAL: return y == 7;
    case HS_VERTICAL: return x == 7;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x == 7 - y;
    case HS_CROSS: return x == 7 || y == 7;
    case HS_DIAGCROSS: return x == y || x == 7 - y;
    default: return false;
    }
}

// Dash patterns of the styled cosmetic pens, in pixels.
std::vector<double> Dashes(int style) {
    // Lengths alternate between drawn and skipped, beginning with drawn: PS_DASHDOT repeats after
    // 9 + 6 + 3 + 6 = 24 pixels. An empty list means an unbroken line, which RenderShape tests for
    // before it sets any dash.
    switch (style) {
    case PS_DASH: return {18, 6};
    case PS_DOT: return {3, 3};
    case PS_DASHDOT: return {9, 6, 3, 6};
    case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
    default: return {};
    }
}

// Angle on the ellipse (cairo's convention: y down) of the ray to a point.
double RayAngle(double cx, double cy, double rx, double ry, Point p) {
    // Dividing by the radii turns the ellipse into a unit circle, so the angle fits cairo_arc
    // under a matrix scaled by rx and ry. With radii 20 and 10, a point 20 right of and 10 below
    // the centre gives 45 degrees, not the 27 or so seen on the screen.
    return std::atan2((p.y - cy) / (ry > 0 ? ry : 1), (p.x - cx) / (rx > 0 ? rx : 1));
}

}  // namespace

// Runs the call on the shadow first, when this is the outermost drawing call
// (calls made by others, DrawText's ExtTextOut, are drawn by the shadow's own).
struct CairoDC::MirrorScope {
    template <class F>
    MirrorScope(CairoDC& dc, F&& call) : dc_(dc) {
        if (dc.shadow_ && dc.depth_ == 0) {
            // The state is copied before the call runs on either target, because the call may
            // change it: LineTo moves the current position, and both lines have to start at the
            // same point.
            dc.shadow_->CopyState(dc);
            call(*dc.shadow_);
        }
        // Raised after the forwarding, so the method body that follows runs with a depth above
        // zero. BitBlt's inner StretchBlt is therefore not sent to the shadow a second time.
        ++dc.depth_;
    }
    // The destructor lowers the count on every way out of the method, early returns included.
    ~MirrorScope() { --dc_.depth_; }
    MirrorScope(const MirrorScope&) = delete;
    MirrorScope& operator=(const MirrorScope&) = delete;
    CairoDC& dc_;
};

// Copies the shadow's pixels within box onto the page as an image. The coverage, if given, is a
// layer whose first pixel lies at the top left corner of box; pixels with an alpha below 128 there
// leave the page as it is. Without it the whole clipped box is copied. The call must already have
// run on the shadow, which MirrorScope sees to.
void CairoDC::PaintShadow(const Rect& box, cairo_surface_t* coverage) {
    const Bitmap* pixels = shadow_ ? shadow_->PixelSource() : nullptr;
    // This is just the bounding box of the clip; ApplyClip below cuts the image to the region
    // itself.
    const Rect r = box.Intersect(DeviceClip().GetBox());
    if (!pixels || r.IsEmpty()) return;
    cairo_surface_t* src = CairoSurface(*pixels);
    // Pending drawing has to reach the memory before rows are read directly.
    cairo_surface_flush(src);
    if (coverage) cairo_surface_flush(coverage);
    // Only the covered part, so that the page keeps its vectors elsewhere.
    Rect used;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.Width(), r.Height());
    cairo_surface_flush(img);
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* from = Row(src, y);
        const uint32_t* cov = coverage ? Row(coverage, y - box.top) : nullptr;
        uint32_t* to = Row(img, y - r.top);
        for (int x = r.left; x < r.right; ++x) {
            const bool on = !cov || (cov[x - box.left] >> 24) >= 128;
            // Covered pixels are made opaque whatever their top byte holds, and the others become
            // fully transparent.
            to[x - r.left] = on ? (0xFF000000u | (from[x] & 0xFFFFFF)) : 0;
            // Grows to the bounding box of the covered pixels. It becomes an extra clip below, and
            // if it stays empty nothing is painted.
            if (on) used = used.IsEmpty() ? Rect(x, y, x + 1, y + 1) : used.Union(Rect(x, y, x + 1, y + 1));
        }
    }
    cairo_surface_mark_dirty(img);
    if (!used.IsEmpty()) {
        cairo_save(cr_);
        ApplyClip(cr_, &used);
        cairo_set_source_surface(cr_, img, r.left, r.top);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
        cairo_paint(cr_);
        cairo_restore(cr_);
    }
    cairo_surface_destroy(img);
}

// Surface units per device pixel are put into the context's matrix once, so the drawing code can
// work in device pixels on bitmaps and pages alike. At 144 dpi a page has a scale of 0.5, and
// pixel 100 falls at 50 points. The context takes its own reference to the surface.
CairoDC::CairoDC(cairo_surface_t* surface, Size deviceSize, int dpi, bool pixels, double unitScale)
    : DC(deviceSize, dpi), cr_(cairo_create(surface)), pixels_(pixels), unitScale_(unitScale) {
    if (unitScale_ != 1.0) cairo_scale(cr_, unitScale_, unitScale_);
}

CairoDC::~CairoDC() {
    if (cr_) cairo_destroy(cr_);
}

// Narrows the context's clip to the device clip, and to extra if given. cairo_clip can only shrink
// a clip, so callers either save and restore the context around this or use one they throw away.
// An empty region leaves an empty path, which shuts out all drawing. Coordinates are device
// pixels, so it has to come before any translation meant for the content.
void CairoDC::ApplyClip(cairo_t* c, const Rect* extra) const {
    Region clip = DeviceClip();
    if (extra) clip.Combine(Region::FromRect(*extra), RGN_AND);
    cairo_new_path(c);
    for (const Rect& r : clip.Rects()) cairo_rectangle(c, r.left, r.top, r.Width(), r.Height());
    cairo_clip(c);
}

// Makes the brush the context's source: a plain colour, or a small tile repeated from the brush
// origin. Hatches and monochrome patterns take their colours from the current state, so the source
// has to be set anew after a state change. With opaqueHatch the gaps of a hatch get the background
// colour, otherwise they stay transparent.
void CairoDC::SetBrushSource(cairo_t* c, const Brush& brush, double dx, double dy, bool opaqueHatch) const {
    if (brush.style == BS_SOLID) {
        SetColor(c, ResolveColor(brush.color));
        return;
    }
    cairo_surface_t* tile = nullptr;
    if (brush.style == BS_HATCHED) {
        // The tile needs an alpha channel for the transparent gaps, unlike the pattern tile below,
        // which covers everything.
        tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
        cairo_surface_flush(tile);
        const uint32_t fg = 0xFF000000u | ToPixel(ResolveColor(brush.color));
        const uint32_t bg = opaqueHatch ? (0xFF000000u | ToPixel(ResolveColor(state().bkColor))) : 0u;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) Row(tile, y)[x] = HatchBit(brush.hatch, x, y) ? fg : bg;
        cairo_surface_mark_dirty(tile);
    } else if (brush.style == BS_PATTERN && brush.pattern) {
        const Bitmap& b = brush.pattern;
        tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b.Width(), b.Height());
        cairo_surface_flush(tile);
        const uint32_t text = ToPixel(ResolveColor(state().textColor));
        const uint32_t bk = ToPixel(ResolveColor(state().bkColor));
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const uint32_t p = ToPixel(b.GetPixel(x, y));
                // A monochrome pattern takes the text colour for its zeros
                // and the background colour for its ones.
                Row(tile, y)[x] = b.IsMonochrome() ? (p ? bk : text) : p;
            }
        cairo_surface_mark_dirty(tile);
    } else {
        // Other styles, and a pattern brush without a bitmap, paint black; callers that want
        // nothing drawn test IsNull first.
        SetColor(c, 0);
        return;
    }
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    // A pattern matrix maps from user space to the tile, hence the minus signs. With a brush
    // origin of 3 and no further shift, x = 3 reads tile column 0, and with a tile 8 wide x = 11
    // reads column 0 again.
    cairo_matrix_init_translate(&m, -(state().brushOrg.x + dx), -(state().brushOrg.y + dy));
    cairo_pattern_set_matrix(pat, &m);
    cairo_set_source(c, pat);
    // The context now holds the pattern and the pattern holds the tile, so the local references
    // can go.
    cairo_pattern_destroy(pat);
    cairo_surface_destroy(tile);
}

// Fills first and strokes afterwards, so the outline lies over the interior. The path function is
// called again for each pass, since cairo_fill and cairo_stroke use the path up. Its offset tells
// the figure which form is wanted: 0 for a fill under a pen or for a wide stroke, 0.5 for a stroke
// through pixel centres, -1 for a fill without a pen.
void CairoDC::RenderShape(cairo_t* c, const PathFn& path, bool fill, bool stroke, bool closedFill, bool forLayer) {
    const State& s = state();
    // Without smoothing a pixel is either in the figure or not, which the alpha tests on the
    // layers count on.
    cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
    double dx = 0, dy = 0;
    if (forLayer) {
        cairo_matrix_t m;
        cairo_get_matrix(c, &m);
        dx = m.x0, dy = m.y0;
    }
    const bool hasPen = s.pen.style != PS_NULL;
    if (fill && !s.brush.IsNull()) {
        // Without a pen the figure is one pixel smaller at the right and the
        // bottom, as the outline would have covered those pixels.
        path(c, hasPen ? 0.0 : -1.0);
        cairo_set_fill_rule(c, s.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        SetBrushSource(c, s.brush, forLayer ? dx : 0, forLayer ? dy : 0, s.bkMode == OPAQUE);
        (void)closedFill;
        cairo_fill(c);
    }
    if (stroke && hasPen) {
        const double w = DevicePenWidth();
        // Pens up to one pixel wide follow pixel centres, have square ends that fill the end
        // pixels, and may be dashed. Wider pens get round ends and joins and are drawn unbroken
        // whatever their style.
        const bool cosmetic = w <= 1.0;
        cairo_set_line_width(c, w);
        cairo_set_line_cap(c, cosmetic ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(c, cosmetic ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND);
        const std::vector<double> dashes = cosmetic ? Dashes(s.pen.style) : std::vector<double>{};
        if (!dashes.empty()) {
            // Square caps would lengthen a dash by half a pixel at both ends, so that a gap of 3
            // would shrink to 2.
            cairo_set_line_cap(c, CAIRO_LINE_CAP_BUTT);
            // In opaque mode the gaps show the background colour: the whole line is drawn in it
            // first, before the dash is set, and the dashes go on top.
            if (s.bkMode == OPAQUE) {
                path(c, 0.5);
                SetColor(c, ResolveColor(s.bkColor));
                cairo_stroke(c);
            }
            cairo_set_dash(c, dashes.data(), int(dashes.size()), 0);
        }
        path(c, cosmetic ? 0.5 : 0.0);
        SetColor(c, ResolveColor(s.pen.color));
        cairo_stroke(c);
        cairo_set_dash(c, nullptr, 0, 0);
    }
}

// Draws a figure in one of three ways. On a bitmap, an operation other than R2_COPYPEN or a
// one-bit target needs the figure in a layer and then a pixel by pixel combination. On a page with
// a shadow, an operation that depends on the destination takes the shadow's pixels. Otherwise
// cairo draws straight onto the target.
void CairoDC::DrawShape(const PathFn& path, bool fill, bool stroke, bool closedFill) {
    const State& s = state();
    if (s.rop2 == R2_NOP) return;
    Bitmap* target = TargetBitmap();
    const bool mono = target && target->IsMonochrome();
    if (pixels_ && target && (s.rop2 != R2_COPYPEN || mono)) {
        const Region clip = DeviceClip();
        const Rect box = clip.GetBox();
        if (box.IsEmpty()) return;
        // A new layer is fully transparent, so after rendering its alpha tells which pixels belong
        // to the figure, even black ones. It covers the clip's box, and the translation below lets
        // the path keep its device coordinates.
        cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.Width(), box.Height());
        cairo_t* c = cairo_create(layer);
        cairo_translate(c, -box.left, -box.top);
        RenderShape(c, path, fill, stroke, closedFill, true);
        cairo_destroy(c);
        cairo_surface_flush(layer);
        cairo_surface_t* dst = CairoSurface(*target);
        // Direct writes must come after cairo's pending drawing, and cairo_surface_mark_dirty
        // afterwards tells cairo that the memory has changed.
        cairo_surface_flush(dst);
        // The layer was drawn without a clip, so walking the clip's rectangles is what keeps
        // pixels outside the region unchanged.
        for (const Rect& r : clip.Rects()) {
            for (int y = r.top; y < r.bottom; ++y) {
                const uint32_t* l = Row(layer, y - box.top);
                uint32_t* d = Row(dst, y);
                for (int x = r.left; x < r.right; ++x) {
                    const uint32_t lp = l[x - box.left];
                    if ((lp >> 24) < 128) continue;
                    uint32_t v = Rop2(s.rop2, lp & 0xFFFFFF, d[x] & 0xFFFFFF);
                    if (mono) v = MonoPixel(v);
                    d[x] = v;
                }
            }
        }
        cairo_surface_mark_dirty(dst);
        cairo_surface_destroy(layer);
        return;
    }
    if (!pixels_ && shadow_ && Rop2ReadsDestination(s.rop2)) {
        // The shadow has drawn the figure: its pixels under the figure go on
        // the page, as SVG and PDF readers know no raster operations.
        const Rect box = DeviceClip().GetBox();
        if (box.IsEmpty()) return;
        cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.Width(), box.Height());
        cairo_t* c = cairo_create(layer);
        cairo_translate(c, -box.left, -box.top);
        RenderShape(c, path, fill, stroke, closedFill, true);
        cairo_destroy(c);
        // The layer serves as the coverage alone; its colours are not used. PaintShadow applies
        // the clip itself.
        PaintShadow(box, layer);
        cairo_surface_destroy(layer);
        return;
    }
    cairo_save(cr_);
    ApplyClip(cr_, nullptr);
    if (!pixels_) {
        // Vector pages without a shadow cannot read what lies below: the inverting operations
        // become the difference blend, the others their nearest paint.
        switch (s.rop2) {
        case R2_NOT:
        case R2_XORPEN:
        // Difference with white inverts what lies below. With a pen pixel p it equals XOR over
        // white or black: 0x0000FF over 0xFFFFFF gives 0xFFFF00 both ways. Over other colours it
        // comes near at best.
        case R2_NOTXORPEN: cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE); break;
        // Multiplying stands in for AND and leaves the pen's colour over white; the lighter of two
        // channels stands in for OR and leaves the pen's colour over black.
        case R2_MASKPEN: cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY); break;
        case R2_MERGEPEN: cairo_set_operator(cr_, CAIRO_OPERATOR_LIGHTEN); break;
        default: break;
        }
    }
    if (!pixels_ && s.rop2 != R2_COPYPEN) {
        // Draw with the colour the operation gives against white (black for
        // the blends above), so that the figure shows on paper.
        State& ms = const_cast<State&>(s);
        // RenderShape reads its colours from the state, so they are swapped there for the length
        // of the call. The copies are needed to put the original pen and brush back, as s and ms
        // are the same object.
        const Pen savedPen = ms.pen;
        const Brush savedBrush = ms.brush;
        // Where a blend mode was set above, the blend does the operation and conv gives just its
        // operand: white for R2_NOT, the complement for R2_NOTXORPEN. For the rest the finished
        // colour is worked out over white: R2_NOTCOPYPEN turns a pixel of 0x0000FF into 0xFFFF00.
        auto conv = [&](COLORREF c) {
            const uint32_t p = ToPixel(ResolveColor(c));
            uint32_t v;
            if (s.rop2 == R2_NOT)
                v = 0xFFFFFF;
            else if (s.rop2 == R2_XORPEN)
                v = p;
            else if (s.rop2 == R2_NOTXORPEN)
                v = ~p & 0xFFFFFF;
            else if (s.rop2 == R2_MASKPEN || s.rop2 == R2_MERGEPEN)
                v = p;
            else
                v = Rop2(s.rop2, p, 0xFFFFFF);
            return FromPixel(v);
        };
        ms.pen.color = conv(ms.pen.color);
        // A pattern brush has no single colour to convert and keeps its tile.
        if (ms.brush.style == BS_SOLID || ms.brush.style == BS_HATCHED) ms.brush.color = conv(ms.brush.color);
        RenderShape(cr_, path, fill, stroke, closedFill, false);
        ms.pen = savedPen;
        ms.brush = savedBrush;
    } else {
        RenderShape(cr_, path, fill, stroke, closedFill, false);
    }
    cairo_restore(cr_);
}

// ---- Lines and shapes ----

namespace {
// A cosmetic line leaves out its last pixel: its end moves back one step
// along the longer axis.
Point ShortenedEnd(Point a, Point b) {
    // From (0, 0) to (10, 4) the longer axis has 10 steps; one step is 1 across and 0.4 down,
    // rounded to 0, so the line ends at (9, 4).
    const int dx = b.x - a.x, dy = b.y - a.y;
    const int major = std::max(std::abs(dx), std::abs(dy));
    // Equal points have no direction, and the division below would be by zero.
    if (major == 0) return b;
    return Point(b.x - int(std::lround(double(dx) / major)), b.y - int(std::lround(double(dy) / major)));
}
}  // namespace

bool CairoDC::LineTo(Point p) {
    // The scope needs a name so that it lives until the method returns; a temporary would lower
    // the depth at the end of this statement.
    MirrorScope mirror(*this, [&](CairoDC& s) { s.LineTo(p); });
    // The start has to be read before SetPosition overwrites it. The position moves to p even when
    // nothing is drawn, and to the full p though a cosmetic line stops one pixel short.
    const Point a = LPtoDP(GetCurrentPosition());
    const Point b = LPtoDP(p);
    SetPosition(p);
    if (a == b) return true;
    const bool cosmetic = DevicePenWidth() <= 1.0;
    const Point e = cosmetic ? ShortenedEnd(a, b) : b;
    DrawShape(
        [&](cairo_t* c, double off) {
            cairo_move_to(c, a.x + off, a.y + off);
            cairo_line_to(c, e.x + off, e.y + off);
        },
        false, true);
    return true;
}

bool CairoDC::Polyline(const Point* points, int count) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.Polyline(points, count); });
    // The test comes after the mirror, so the shadow gets the same arguments and turns them down
    // by its own test.
    if (!points || count < 2) return false;
    // LPtoDP converts in place, so it works on a copy and the caller's points stay as they were.
    std::vector<Point> d(points, points + count);
    LPtoDP(d.data(), count);
    const bool cosmetic = DevicePenWidth() <= 1.0;
    // Only the very last pixel is left out, along the direction of the last segment; the inner
    // corners stay whole.
    if (cosmetic) d.back() = ShortenedEnd(d[d.size() - 2], d.back());
    DrawShape(
        [&](cairo_t* c, double off) {
            cairo_move_to(c, d[0].x + off, d[0].y + off);
            for (size_t i = 1; i < d.size(); ++i) cairo_line_to(c, d[i].x + off, d[i].y + off);
        },
        false, true);
    return true;
}

bool CairoDC::Polygon(const Point* points, int count) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.Polygon(points, count); });
    if (!points || count < 2) return false;
    std::vector<Point> d(points, points + count);
    LPtoDP(d.data(), count);
    DrawShape(
        [&](cairo_t* c, double off) {
            // The offset of -1 for a fill without a pen is ignored here: added to all the points
            // it would move the polygon instead of making it smaller.
            const double o = off > 0 ? off : 0;
            cairo_move_to(c, d[0].x + o, d[0].y + o);
            for (size_t i = 1; i < d.size(); ++i) cairo_line_to(c, d[i].x + o, d[i].y + o);
            cairo_close_path(c);
        },
        true, true);
    return true;
}

bool CairoDC::PolyBezier(const Point* points, int count) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.PolyBezier(points, count); });
    // One start point is followed by three points for each curve, so 4, 7 and 10 points are valid,
    // while 5 or 6 are refused.
    if (!points || count < 4 || (count - 1) % 3 != 0) return false;
    std::vector<Point> d(points, points + count);
    LPtoDP(d.data(), count);
    DrawShape(
        [&](cairo_t* c, double off) {
            cairo_move_to(c, d[0].x + off, d[0].y + off);
            // The curve starts where the last one ended; i and i + 1 are its control points and i
            // + 2 its end.
            for (size_t i = 1; i + 2 < d.size(); i += 3)
                cairo_curve_to(c, d[i].x + off, d[i].y + off, d[i + 1].x + off, d[i + 1].y + off, d[i + 2].x + off,
                               d[i + 2].y + off);
        },
        false, true);
    return true;
}

bool CairoDC::Rectangle(const Rect& r) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.Rectangle(r); });
    const Rect d = LPtoDP(r);
    // A rectangle with no pixels is drawn successfully by doing nothing.
    if (d.IsEmpty()) return true;
    const bool inside = state().pen.style == PS_INSIDEFRAME;
    const double w = DevicePenWidth();
    DrawShape(
        [&](cairo_t* c, double off) {
            // With edges at 10 and 20, a cosmetic outline runs from 10.5 to 19.5 and covers pixels
            // 10 to 19, and a fill without a pen stops at 19. A pen 4 wide with PS_INSIDEFRAME on
            // edges 10 and 30 runs from 12 to 28, so its outer side touches the edges instead of
            // going 2 pixels beyond.
            if (off < 0)
                cairo_rectangle(c, d.left, d.top, d.Width() - 1, d.Height() - 1);
            else if (off == 0.0 && w <= 1.0)
                cairo_rectangle(c, d.left, d.top, d.Width(), d.Height());
            else if (off == 0.0 && inside)
                cairo_rectangle(c, d.left + w / 2, d.top + w / 2, d.Width() - w, d.Height() - w);
            else if (off == 0.0)
                cairo_rectangle(c, d.left, d.top, d.Width(), d.Height());
            else
                cairo_rectangle(c, d.left + off, d.top + off, d.Width() - 1, d.Height() - 1);
        },
        true, true);
    return true;
}

bool CairoDC::RoundRect(const Rect& r, Size corner) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.RoundRect(r, corner); });
    const Rect d = LPtoDP(r);
    if (d.IsEmpty()) return true;
    // The corner is given as the full width and height of its ellipse, so it is cut to the size of
    // the rectangle and then halved: a corner 20 wide on a rectangle 12 wide gives a radius of 6,
    // and the arcs meet in the middle.
    const double ex = std::min<double>(LXtoDX(corner.cx), d.Width()) / 2.0;
    const double ey = std::min<double>(LYtoDY(corner.cy), d.Height()) / 2.0;
    DrawShape(
        [&](cairo_t* c, double off) {
            const double o = off > 0 ? off : 0;
            const double l = d.left + o, t = d.top + o;
            // The far edges move in by half a pixel for the cosmetic outline and by a whole one
            // for a fill without a pen; the near edges move only for the outline.
            const double rr = d.right - (off > 0 ? off : (off < 0 ? 1 : 0)),
                         b = d.bottom - (off > 0 ? off : (off < 0 ? 1 : 0));
            // Draws a quarter of a unit circle stretched to the corner's radii. The scale is
            // undone before the stroke, as the pen would otherwise be stretched too, and 1e-3
            // stands in for a zero radius, which would make the matrix unusable to cairo.
            auto corner_arc = [&](double cx, double cy, double a0, double a1) {
                cairo_save(c);
                cairo_translate(c, cx, cy);
                cairo_scale(c, ex > 0 ? ex : 1e-3, ey > 0 ? ey : 1e-3);
                cairo_arc(c, 0, 0, 1, a0, a1);
                cairo_restore(c);
            };
            // The arcs go clockwise from the top right corner. cairo joins one arc to the next
            // with a straight side, and closing the path adds the top side.
            cairo_new_sub_path(c);
            corner_arc(rr - ex, t + ey, -M_PI / 2, 0);
            corner_arc(rr - ex, b - ey, 0, M_PI / 2);
            corner_arc(l + ex, b - ey, M_PI / 2, M_PI);
            corner_arc(l + ex, t + ey, M_PI, 3 * M_PI / 2);
            cairo_close_path(c);
        },
        true, true);
    return true;
}

namespace {
// Adds a full ellipse between the four edges. The radii never drop below 1e-3, because a zero
// scale would put the context into an error state, and the matrix is restored before returning so
// that the stroke keeps an even width.
void EllipsePath(cairo_t* c, double l, double t, double r, double b) {
    cairo_save(c);
    cairo_translate(c, (l + r) / 2, (t + b) / 2);
    cairo_scale(c, std::max(1e-3, (r - l) / 2), std::max(1e-3, (b - t) / 2));
    cairo_new_sub_path(c);
    cairo_arc(c, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(c);
    cairo_restore(c);
}
}  // namespace

bool CairoDC::Ellipse(const Rect& r) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.Ellipse(r); });
    const Rect d = LPtoDP(r);
    if (d.IsEmpty()) return true;
    DrawShape(
        [&](cairo_t* c, double off) {
            // For an outline the four edges move in by half a pixel, to the centres of the
            // outermost pixels.
            if (off > 0)
                EllipsePath(c, d.left + off, d.top + off, d.right - off, d.bottom - off);
            else if (off < 0)
                EllipsePath(c, d.left, d.top, d.right - 1, d.bottom - 1);
            else
                EllipsePath(c, d.left, d.top, d.right, d.bottom);
        },
        true, true);
    return true;
}

namespace {
// Arc leaves the curve open and is not filled, Pie goes on to the centre, and Chord closes
// straight from end to start.
enum class ArcKind { Arc, Pie, Chord };
}

// Builds the path shared by Arc, Pie and Chord and passes it to draw, along with whether the brush
// is used. The points s and e need not lie on the ellipse, since they just give the directions of
// two rays from its centre.
static bool ArcShape(const Rect& dev, Point s, Point e, bool ccw, int kind,
                     const std::function<void(const std::function<void(cairo_t*, double)>&, bool)>& draw) {
    if (dev.IsEmpty()) return true;
    draw(
        [&](cairo_t* c, double off) {
            const double o = off > 0 ? off : 0;
            const double l = dev.left + o, t = dev.top + o, r = dev.right - (off > 0 ? off : (off < 0 ? 1 : 0)),
                         b = dev.bottom - (off > 0 ? off : (off < 0 ? 1 : 0));
            const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::max(1e-3, (r - l) / 2),
                         ry = std::max(1e-3, (b - t) / 2);
            // The angles are worked out anew for each offset, as the centre and radii shift with
            // it. Between equal angles cairo would draw nothing, so in that case the end is put a
            // full turn away from the start, in the drawing direction.
            double a0 = RayAngle(cx, cy, rx, ry, s);
            double a1 = RayAngle(cx, cy, rx, ry, e);
            cairo_new_sub_path(c);
            cairo_save(c);
            cairo_translate(c, cx, cy);
            cairo_scale(c, rx, ry);
            // Start and end on the same ray draw the whole ellipse.
            if (std::abs(a0 - a1) < 1e-12) a1 = ccw ? a0 - 2 * M_PI : a0 + 2 * M_PI;
            // The y axis points down, so cairo's growing angles run clockwise on the screen and
            // the counterclockwise arc needs the negative call.
            if (ccw)
                cairo_arc_negative(c, 0, 0, 1, a0, a1);
            else
                cairo_arc(c, 0, 0, 1, a0, a1);
            // The centre used next is in device pixels, not in units of the radii, so the scale
            // has to be gone by then.
            cairo_restore(c);
            if (kind == int(ArcKind::Pie)) cairo_line_to(c, cx, cy);
            if (kind != int(ArcKind::Arc)) cairo_close_path(c);
        },
        kind != int(ArcKind::Arc));
    return true;
}

bool CairoDC::Arc(const Rect& r, Point start, Point end) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.Arc(r, start, end); });
    // The direction is the one seen on the device, whatever the mapping.
    const bool ccw = GetArcDirection() == AD_COUNTERCLOCKWISE;
    return ArcShape(LPtoDP(r), LPtoDP(start), LPtoDP(end), ccw, int(ArcKind::Arc),
                    [&](const PathFn& p, bool fill) { DrawShape(p, fill, true); });
}

bool CairoDC::Pie(const Rect& r, Point start, Point end) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.Pie(r, start, end); });
    const bool ccw = GetArcDirection() == AD_COUNTERCLOCKWISE;
    return ArcShape(LPtoDP(r), LPtoDP(start), LPtoDP(end), ccw, int(ArcKind::Pie),
                    [&](const PathFn& p, bool fill) { DrawShape(p, fill, true); });
}

bool CairoDC::Chord(const Rect& r, Point start, Point end) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.Chord(r, start, end); });
    const bool ccw = GetArcDirection() == AD_COUNTERCLOCKWISE;
    return ArcShape(LPtoDP(r), LPtoDP(start), LPtoDP(end), ccw, int(ArcKind::Chord),
                    [&](const PathFn& p, bool fill) { DrawShape(p, fill, true); });
}

// ---- Areas ----

bool CairoDC::FillRect(const Rect& r, const Brush& brush) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.FillRect(r, brush); });
    const Rect d = LPtoDP(r);
    if (d.IsEmpty() || brush.IsNull()) return true;
    // The brush given is used instead of the selected one, and no outline is drawn. PATCOPY has no
    // source, so the empty source arguments are not read.
    return Blit(d, nullptr, {}, PATCOPY, 0, brush);
}

bool CairoDC::FrameRect(const Rect& r, const Brush& brush) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.FrameRect(r, brush); });
    const Rect d = LPtoDP(r);
    if (d.IsEmpty() || brush.IsNull()) return true;
    Blit(Rect(d.left, d.top, d.right, d.top + 1), nullptr, {}, PATCOPY, 0, brush);
    Blit(Rect(d.left, d.bottom - 1, d.right, d.bottom), nullptr, {}, PATCOPY, 0, brush);
    // The sides leave out the first and last rows, which already cover the corners. In a rectangle
    // two pixels high they are empty, and Blit returns at once.
    Blit(Rect(d.left, d.top + 1, d.left + 1, d.bottom - 1), nullptr, {}, PATCOPY, 0, brush);
    Blit(Rect(d.right - 1, d.top + 1, d.right, d.bottom - 1), nullptr, {}, PATCOPY, 0, brush);
    return true;
}

bool CairoDC::InvertRect(const Rect& r) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.InvertRect(r); });
    const Rect d = LPtoDP(r);
    if (d.IsEmpty()) return true;
    return Blit(d, nullptr, {}, DSTINVERT, 0, Brush::Null());
}

bool CairoDC::DrawFocusRect(const Rect& r) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.DrawFocusRect(r); });
    const Rect d = LPtoDP(r);
    if (d.IsEmpty()) return true;
    // Every other pixel of the outline, inverted.
    Bitmap checker = Bitmap::Create(2, 2);
    // PATINVERT inverts below white tile pixels and changes nothing below black ones, so on a
    // colour bitmap a second identical call takes the focus rectangle off again.
    checker.SetPixel(0, 0, RGB(255, 255, 255));
    checker.SetPixel(1, 1, RGB(255, 255, 255));
    const Brush b = Brush::Pattern(checker);
    const Point org = GetBrushOrg();
    // Fixing the pattern to the device's origin keeps the dots in step around the corners and from
    // one call to the next. The caller's origin is put back at the end.
    SetBrushOrg({0, 0});
    Blit(Rect(d.left, d.top, d.right, d.top + 1), nullptr, {}, PATINVERT, 0, b);
    // In a rectangle one pixel high the top and bottom are the same row; inverting it twice would
    // wipe it out. The tests on the height and width below guard the sides in the same way.
    if (d.Height() > 1) Blit(Rect(d.left, d.bottom - 1, d.right, d.bottom), nullptr, {}, PATINVERT, 0, b);
    if (d.Height() > 2) {
        Blit(Rect(d.left, d.top + 1, d.left + 1, d.bottom - 1), nullptr, {}, PATINVERT, 0, b);
        if (d.Width() > 1) Blit(Rect(d.right - 1, d.top + 1, d.right, d.bottom - 1), nullptr, {}, PATINVERT, 0, b);
    }
    SetBrushOrg(org);
    return true;
}

bool CairoDC::FillRgn(const Region& deviceRgn, const Brush& brush) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.FillRgn(deviceRgn, brush); });
    if (brush.IsNull()) return true;
    // The region is already in device pixels, so no mapping takes place. Patterns start at the
    // brush origin and not at each rectangle, so they run on across the seams.
    for (const Rect& r : deviceRgn.Rects()) Blit(r, nullptr, {}, PATCOPY, 0, brush);
    return true;
}

bool CairoDC::InvertRgn(const Region& deviceRgn) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.InvertRgn(deviceRgn); });
    // This relies on the region's rectangles not overlapping, as a shared pixel would be inverted
    // twice.
    for (const Rect& r : deviceRgn.Rects()) Blit(r, nullptr, {}, DSTINVERT, 0, Brush::Null());
    return true;
}

COLORREF CairoDC::SetPixel(Point p, COLORREF c) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.SetPixel(p, c); });
    const Point d = LPtoDP(p);
    // A pixel outside the clip is left alone, and CLR_INVALID reports it.
    if (!DeviceClip().Contains(d)) return CLR_INVALID;
    if (Bitmap* t = TargetBitmap()) {
        t->SetPixel(d.x, d.y, ResolveColor(c));
        // Read back, so the caller learns what the bitmap really holds; on a one-bit bitmap that
        // may not be the colour asked for.
        return t->GetPixel(d.x, d.y);
    }
    cairo_save(cr_);
    ApplyClip(cr_, nullptr);
    SetColor(cr_, ResolveColor(c));
    // With no bitmap to write to, the pixel becomes a filled square one device pixel wide.
    cairo_rectangle(cr_, d.x, d.y, 1, 1);
    cairo_fill(cr_);
    cairo_restore(cr_);
    return ResolveColor(c);
}

COLORREF CairoDC::GetPixel(Point p) const {
    const Point d = LPtoDP(p);
    if (!DeviceClip().Contains(d)) return CLR_INVALID;
    const Bitmap* b = PixelSource();
    // CLR_INVALID stands both for a point outside the clip and for a target that has no pixels to
    // read.
    return b ? b->GetPixel(d.x, d.y) : CLR_INVALID;
}

// ---- Block transfers ----

bool CairoDC::Blit(const Rect& dst, const Bitmap* src, const Rect& srcRect, uint32_t rop, COLORREF srcBk,
                   const Brush& brush) {
    // Works in pixels throughout: dst on this target, srcRect in the bitmap src. Pages take the
    // shadow's pixels or let cairo draw the transfer; bitmaps are combined pixel by pixel with
    // Rop3. An empty dst counts as success, but an operation that needs a source and has none
    // fails.
    if (dst.IsEmpty()) return true;
    const bool useSrc = RopUsesSource(rop);
    const bool usePat = RopUsesPattern(rop);
    if (useSrc && (!src || srcRect.IsEmpty())) return false;
    Bitmap* target = TargetBitmap();
    const State& s = state();

    if (!pixels_ && shadow_ && Rop3ReadsDestination(rop)) {
        // The shadow has done the transfer: its pixels go on the page.
        PaintShadow(dst, nullptr);
        return true;
    }
    if (!pixels_ || !target) {
        // Vector pages: copies and the operations whose result does not
        // depend on what lies below are drawn; the rest are approximated.
        cairo_save(cr_);
        ApplyClip(cr_, nullptr);
        cairo_rectangle(cr_, dst.left, dst.top, dst.Width(), dst.Height());
        cairo_clip(cr_);
        if (!useSrc) {
            if (rop == BLACKNESS)
                SetColor(cr_, 0);
            else if (rop == WHITENESS)
                SetColor(cr_, 0xFFFFFF);
            else if (rop == DSTINVERT || rop == PATINVERT) {
                // Difference with white gives 255 minus the channel, which is the inversion; a
                // brush in place of white gives PATINVERT exactly over black and white.
                cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
                if (rop == DSTINVERT || brush.IsNull())
                    SetColor(cr_, 0xFFFFFF);
                else
                    SetBrushSource(cr_, brush, 0, 0, true);
            } else if (usePat && !brush.IsNull())
                SetBrushSource(cr_, brush, 0, 0, true);
            else {
                // There is nothing to paint, as with a null brush, so the page stays as it is and
                // the call still succeeds.
                cairo_restore(cr_);
                return true;
            }
            cairo_paint(cr_);
            cairo_restore(cr_);
            return true;
        }
        // An image of the source with its colours converted as the operation
        // would give them over white.
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, srcRect.Width(), srcRect.Height());
        cairo_surface_flush(img);
        const uint32_t text = ToPixel(ResolveColor(s.textColor));
        const uint32_t bk = ToPixel(ResolveColor(s.bkColor));
        // Only a solid brush takes part here; another style counts as 0, which is black.
        const uint32_t pat = brush.style == BS_SOLID ? ToPixel(ResolveColor(brush.color)) : 0;
        for (int y = 0; y < srcRect.Height(); ++y)
            for (int x = 0; x < srcRect.Width(); ++x) {
                uint32_t sp = ToPixel(src->GetPixel(srcRect.left + x, srcRect.top + y)) & 0xFFFFFF;
                if (src->IsMonochrome()) sp = sp ? bk : text;
                uint32_t v = Rop3(rop, pat, sp, 0xFFFFFF);
                // With SRCAND a white source pixel gives 0 over black and white over white, so the
                // destination shows through and the alpha drops to 0. A black source pixel gives 0
                // over both and stays opaque black.
                uint32_t a = 0xFF;
                // Where the result keeps the destination, leave the page alone.
                if (Rop3(rop, pat, sp, 0) == 0 && v == 0xFFFFFF) a = 0;
                // cairo's colours are premultiplied, so a transparent pixel must have zero colour
                // as well.
                Row(img, y)[x] = (a << 24) | (a ? v : 0);
            }
        cairo_surface_mark_dirty(img);
        // The image has the size of the source; moving first and scaling second puts its corner at
        // dst and stretches it to fit. A source 10 wide on a target 30 wide gets a factor of 3.
        cairo_translate(cr_, dst.left, dst.top);
        cairo_scale(cr_, double(dst.Width()) / srcRect.Width(), double(dst.Height()) / srcRect.Height());
        cairo_set_source_surface(cr_, img, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
        cairo_paint(cr_);
        cairo_surface_destroy(img);
        cairo_restore(cr_);
        return true;
    }

    const bool mono = target->IsMonochrome();
    // Pattern pixels over the rectangle.
    cairo_surface_t* patSurf = nullptr;
    if (usePat && !brush.IsNull()) {
        patSurf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dst.Width(), dst.Height());
        cairo_t* c = cairo_create(patSurf);
        // The pattern keeps device coordinates here, so its phase follows the brush origin and
        // neighbouring transfers fit together.
        cairo_translate(c, -dst.left, -dst.top);
        SetBrushSource(c, brush, 0, 0, true);
        cairo_paint(c);
        cairo_destroy(c);
        cairo_surface_flush(patSurf);
    }
    const uint32_t text = ToPixel(ResolveColor(s.textColor));
    const uint32_t bk = ToPixel(ResolveColor(s.bkColor));
    const uint32_t srcBkPixel = ToPixel(srcBk & 0xFFFFFF);
    cairo_surface_t* dsurf = CairoSurface(*target);
    cairo_surface_t* ssurf = src ? CairoSurface(*src) : nullptr;
    cairo_surface_flush(dsurf);
    if (ssurf) cairo_surface_flush(ssurf);
    const bool selfCopy = src && src->SameAs(*target);
    std::vector<uint32_t> copy;
    if (selfCopy) {
        // Source and destination overlap: read from a snapshot.
        copy.resize(size_t(src->Width()) * src->Height());
        // Copied row by row, because the rows of a surface may be padded while the snapshot is
        // packed. Without it, rows already written would be read again as source.
        for (int y = 0; y < src->Height(); ++y)
            std::memcpy(&copy[size_t(y) * src->Width()], Row(ssurf, y), size_t(src->Width()) * 4);
    }
    // Reads a source pixel in the form the target needs; outside the bitmap it is white. One-bit
    // sources take this target's colours on a colour target: ones the background, zeros the text
    // colour.
    auto srcPixel = [&](int x, int y) -> uint32_t {
        if (x < 0 || y < 0 || x >= src->Width() || y >= src->Height()) return 0xFFFFFF;
        const uint32_t p = (selfCopy ? copy[size_t(y) * src->Width() + x] : Row(ssurf, y)[x]) & 0xFFFFFF;
        if (src->IsMonochrome() && !mono) return p ? bk : text;
        // This makes masks: pixels of exactly the source's background colour turn white and the
        // rest black.
        if (!src->IsMonochrome() && mono) return p == srcBkPixel ? 0xFFFFFF : 0;
        return p;
    };
    // Cutting the clip to dst also keeps the offsets into the pattern surface and the source
    // scaling within range.
    const Region clip = [&] {
        Region r = DeviceClip();
        r.Combine(Region::FromRect(dst), RGN_AND);
        return r;
    }();
    for (const Rect& r : clip.Rects()) {
        for (int y = r.top; y < r.bottom; ++y) {
            uint32_t* d = Row(dsurf, y);
            const uint32_t* prow = patSurf ? Row(patSurf, y - dst.top) : nullptr;
            for (int x = r.left; x < r.right; ++x) {
                // A null brush counts as black in the operation.
                uint32_t p = prow ? (prow[x - dst.left] & 0xFFFFFF) : 0;
                if (mono && prow) p = MonoPixel(p);
                uint32_t sp = 0;
                if (useSrc) {
                    // The division rounds down, picking the nearest earlier source pixel. From 10
                    // to 30 pixels, offsets 0 to 2 read column 0 and offset 29 reads 290 / 30 = 9,
                    // so the index stays inside srcRect. The product is taken in 64 bits so that
                    // large sizes do not overflow.
                    const int sx = srcRect.left + int((int64_t(x - dst.left) * srcRect.Width()) / dst.Width());
                    const int sy = srcRect.top + int((int64_t(y - dst.top) * srcRect.Height()) / dst.Height());
                    sp = srcPixel(sx, sy);
                }
                uint32_t v = Rop3(rop, p, sp, d[x] & 0xFFFFFF);
                if (mono) v = MonoPixel(v);
                d[x] = v;
            }
        }
    }
    cairo_surface_mark_dirty(dsurf);
    if (patSurf) cairo_surface_destroy(patSurf);
    return true;
}

bool CairoDC::PatBlt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.PatBlt(x, y, w, h, rop); });
    const Rect d = LPtoDP(Rect(x, y, x + w, y + h));
    // No source is passed, so an operation that needs one returns false.
    return Blit(d, nullptr, {}, rop, 0, state().brush);
}

bool CairoDC::BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC& src, int32_t sx, int32_t sy, uint32_t rop) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.BitBlt(x, y, w, h, src, sx, sy, rop); });
    // The sizes are equal in logical units only. If the two contexts map differently, the pixel
    // sizes differ and the transfer is scaled.
    return StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

bool CairoDC::StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC& src, int32_t sx, int32_t sy, int32_t sw,
                         int32_t sh, uint32_t rop) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.StretchBlt(x, y, w, h, src, sx, sy, sw, sh, rop); });
    const Rect d = LPtoDP(Rect(x, y, x + w, y + h));
    // An operation without a source leaves src alone, so it works even when src has no pixels.
    if (!RopUsesSource(rop)) return Blit(d, nullptr, {}, rop, 0, state().brush);
    const Bitmap* bmp = src.PixelSource();
    if (!bmp) return false;
    const Rect s = src.LPtoDP(Rect(sx, sy, sx + sw, sy + sh));
    // The source rectangle was mapped by the source's own context. Its background colour goes
    // along for the case of a colour source on a one-bit target.
    return Blit(d, bmp, s, rop, src.ResolveColor(src.GetBkColor()), state().brush);
}

bool CairoDC::DrawBitmap(int32_t x, int32_t y, int32_t w, int32_t h, const Bitmap& bmp, int32_t sx, int32_t sy,
                         int32_t sw, int32_t sh, uint32_t rop) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.DrawBitmap(x, y, w, h, bmp, sx, sy, sw, sh, rop); });
    if (!bmp) return false;
    const Rect d = LPtoDP(Rect(x, y, x + w, y + h));
    // The source rectangle is in the bitmap's pixels and is not mapped. There is no source context
    // to give a background colour, so white takes that part.
    return Blit(d, &bmp, Rect(sx, sy, sx + sw, sy + sh), rop, RGB(255, 255, 255), state().brush);
}

// ---- Text ----

void CairoDC::DrawChars(std::string_view text, const std::vector<int32_t>& offsets, double left, double top,
                        double angle, const Rect* clip, int underline) {
    // Puts one glyph per byte at its offset from (left, top), which is the top left corner of the
    // text in device pixels; offsets must be as long as text. The angle is in degrees,
    // counterclockwise about that corner. A clip narrows the device clip, and underline is the
    // index of one character to underline, or -1.
    const Font f = DeviceFont();
    auto inst = GetFontInstance(f);
    const State& s = state();
    Bitmap* target = TargetBitmap();
    const bool mono = target && target->IsMonochrome();
    cairo_t* c = cr_;
    cairo_surface_t* layer = nullptr;
    Rect box;
    if (pixels_ && mono) {
        // One-bit targets take the glyphs' coverage as black or white.
        box = DeviceClip().GetBox();
        if (box.IsEmpty()) return;
        layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.Width(), box.Height());
        c = cairo_create(layer);
        cairo_translate(c, -box.left, -box.top);
    } else {
        cairo_save(c);
    }
    // The clip is in device pixels, so it is set before the text's translation and rotation.
    ApplyClip(c, clip);
    cairo_translate(c, left, top);
    // cairo turns clockwise for positive angles when y points down, hence the minus sign.
    if (angle != 0) cairo_rotate(c, -angle * M_PI / 180.0);
    cairo_set_font_face(c, inst->cairoFace);
    cairo_matrix_t fm;
    // Separate scales for the two axes let a font be wider or narrower than its design.
    cairo_matrix_init_scale(&fm, inst->emX, inst->emY);
    cairo_set_font_matrix(c, &fm);
    cairo_font_options_t* opts = cairo_font_options_create();
    // Hinting fits glyphs to a pixel grid, which helps on a bitmap; a page may be shown at another
    // size and keeps the plain outlines.
    cairo_font_options_set_hint_metrics(opts, pixels_ ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opts, pixels_ ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(opts, mono ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(c, opts);
    cairo_font_options_destroy(opts);
    std::vector<cairo_glyph_t> glyphs;
    const double baseline = inst->tm.tmAscent;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        // Spaces and bytes without a glyph draw nothing but keep their room, as the offsets are
        // already fixed. Control characters other than the tab show glyph 0, the font's sign for a
        // missing character.
        if (ch == ' ' || inst->glyph[ch] == 0) {
            if (ch < 0x20 && ch != '\t') glyphs.push_back({0, double(offsets[i]), baseline});
            continue;
        }
        glyphs.push_back({inst->glyph[ch], double(offsets[i]), baseline});
    }
    SetColor(c, ResolveColor(s.textColor));
    cairo_show_glyphs(c, glyphs.data(), int(glyphs.size()));
    int32_t width = 0;
    // The last offset is where the last character starts, so its advance is added to reach the
    // end.
    if (!text.empty()) width = offsets.back() + inst->advance[static_cast<unsigned char>(text.back())];
    cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
    if (f.underline) {
        // Drawn under the same matrix as the glyphs, so the line turns with rotated text.
        cairo_rectangle(c, 0, baseline + inst->underlinePos, width, inst->underlineThickness);
        cairo_fill(c);
    }
    if (f.strikeOut) {
        cairo_rectangle(c, 0, baseline - inst->strikeoutPos, width, inst->underlineThickness);
        cairo_fill(c);
    }
    // An index beyond the text is ignored, as is a negative one.
    if (underline >= 0 && size_t(underline) < text.size()) {
        const double x0 = offsets[size_t(underline)];
        const double w = inst->advance[static_cast<unsigned char>(text[size_t(underline)])];
        cairo_rectangle(c, x0, baseline + inst->underlinePos, w, inst->underlineThickness);
        cairo_fill(c);
    }
    if (layer) {
        cairo_destroy(c);
        cairo_surface_flush(layer);
        cairo_surface_t* dst = CairoSurface(*target);
        cairo_surface_flush(dst);
        const uint32_t col = MonoPixel(ToPixel(ResolveColor(s.textColor)));
        // The clip was applied when the layer was drawn, so its whole box can be walked here
        // without going through the clip's rectangles.
        for (int y = box.top; y < box.bottom; ++y) {
            const uint32_t* l = Row(layer, y - box.top);
            uint32_t* d = Row(dst, y);
            for (int x = box.left; x < box.right; ++x)
                if ((l[x - box.left] >> 24) >= 128) d[x] = col;
        }
        cairo_surface_mark_dirty(dst);
        cairo_surface_destroy(layer);
    } else {
        cairo_restore(c);
    }
}

bool CairoDC::TextOut(int32_t x, int32_t y, std::string_view text) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.TextOut(x, y, text); });
    return ExtTextOut(x, y, 0, nullptr, text, nullptr);
}

bool CairoDC::ExtTextOut(int32_t x, int32_t y, uint32_t options, const Rect* rect, std::string_view text,
                         const int32_t* dx) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.ExtTextOut(x, y, options, rect, text, dx); });
    const State& s = state();
    std::optional<Rect> devRect;
    if (rect) devRect = LPtoDP(*rect);
    if ((options & ETO_OPAQUE) && devRect && !devRect->IsEmpty()) {
        // Painted before the test for empty text, so a call with no text can still fill a
        // rectangle.
        Blit(*devRect, nullptr, {}, PATCOPY, 0, Brush::Solid(s.bkColor));
    }
    if (text.empty()) return true;
    const bool updateCp = (s.textAlign & TA_UPDATECP) != 0;
    const Point ref = LPtoDP(updateCp ? GetCurrentPosition() : Point(x, y));
    // An offset is the sum of the advances before it: advances of 5, 7 and 6 give offsets 0, 5 and
    // 12 and a width of 18.
    std::vector<int32_t> offsets(text.size());
    int32_t width = 0;
    if (dx) {
        for (size_t i = 0; i < text.size(); ++i) offsets[i] = width, width += LXtoDX(dx[i]);
    } else {
        const std::vector<int32_t> adv = CharAdvances(text);
        for (size_t i = 0; i < text.size(); ++i) offsets[i] = width, width += adv[i];
    }
    const Font f = DeviceFont();
    const TextMetric tm = GetFontMetrics(f).tm;
    // The escapement is in tenths of a degree, so 900 is a quarter turn.
    const double angle = f.escapement / 10.0;
    double ox = 0, oy = 0;
    // TA_CENTER contains the bit of TA_RIGHT, so the masked value is compared as a whole instead
    // of testing single bits. TA_BASELINE and TA_BOTTOM below work the same way.
    const uint32_t h = s.textAlign & TA_CENTER;
    if (h == TA_CENTER)
        ox = -width / 2;
    else if (h == TA_RIGHT)
        ox = -width;
    const uint32_t v = s.textAlign & TA_BASELINE;
    if (v == TA_BASELINE)
        oy = -tm.tmAscent;
    else if (v == TA_BOTTOM)
        oy = -tm.tmHeight;
    // Offsets turn with the text.
    const double rad = -angle * M_PI / 180.0;
    // With right-aligned text 40 wide and turned by 90 degrees, ox is -40, so left stays at the
    // reference point and top lies 40 below it; the text runs upwards and ends at the point.
    const double left = ref.x + ox * std::cos(rad) - oy * std::sin(rad);
    const double top = ref.y + ox * std::sin(rad) + oy * std::cos(rad);
    // Blit fills upright rectangles, so rotated text gets no background.
    if (s.bkMode == OPAQUE && angle == 0) {
        Rect cell(int32_t(std::lround(left)), int32_t(std::lround(top)), int32_t(std::lround(left)) + width,
                  int32_t(std::lround(top)) + tm.tmHeight);
        if (options & ETO_CLIPPED && devRect) cell = cell.Intersect(*devRect);
        if (!cell.IsEmpty()) Blit(cell, nullptr, {}, PATCOPY, 0, Brush::Solid(s.bkColor));
    }
    DrawChars(text, offsets, left, top, angle, (options & ETO_CLIPPED) && devRect ? &*devRect : nullptr, -1);
    if (updateCp) {
        // Left-aligned text moves the position to its end and right-aligned text to its start, so
        // the next piece joins on; centred text leaves it in place.
        Point cp = GetCurrentPosition();
        const int32_t lw = DXtoLX(width) * (ScaleX() < 0 ? -1 : 1);
        if (h == TA_RIGHT)
            cp.x -= lw;
        else if (h != TA_CENTER)
            cp.x += lw;
        SetPosition(cp);
    }
    return true;
}

int32_t CairoDC::DrawText(std::string_view text, Rect* rect, uint32_t format) {
    MirrorScope mirror(*this, [&](CairoDC& s) {
        // With DT_CALCRECT the call writes to its rectangle. The shadow gets a copy, so the layout
        // below still starts from the caller's values.
        Rect copy = rect ? *rect : Rect();
        s.DrawText(text, rect ? &copy : nullptr, format);
    });
    if (!rect) return 0;
    const TextLayout lay = LayoutText(text, *rect, format);
    // Measuring only: the rectangle is updated and nothing is drawn on this target.
    if (format & DT_CALCRECT) {
        *rect = CalcRect(*rect, lay, format);
        return DYtoLY(lay.height);
    }
    const State& s = state();
    for (const TextLine& line : lay.lines) {
        // An empty line has no glyphs and gets no background cell; its room is already part of the
        // layout.
        if (line.text.empty()) continue;
        if (s.bkMode == OPAQUE) {
            Rect cell(line.x, line.y, line.x + line.width, line.y + lay.lineHeight);
            if (!(format & DT_NOCLIP)) cell = cell.Intersect(lay.clip);
            if (!cell.IsEmpty()) Blit(cell, nullptr, {}, PATCOPY, 0, Brush::Solid(s.bkColor));
        }
        DrawChars(line.text, line.offsets, line.x, line.y, 0, (format & DT_NOCLIP) ? nullptr : &lay.clip,
                  line.underline);
    }
    return DYtoLY(lay.resultHeight);
}

Size CairoDC::TabbedTextOut(int32_t x, int32_t y, std::string_view text, int tabCount, const int32_t* tabs,
                            int32_t tabOrigin) {
    MirrorScope mirror(*this, [&](CairoDC& s) { s.TabbedTextOut(x, y, text, tabCount, tabs, tabOrigin); });
    int32_t width = 0;
    const std::vector<int32_t> pos = TabbedPositions(text, tabCount, tabs, x, tabOrigin, &width);
    const Point ref = LPtoDP(Point(x, y));
    const TextMetric tm = GetFontMetrics(DeviceFont()).tm;
    if (state().bkMode == OPAQUE)
        Blit(Rect(ref.x, ref.y, ref.x + width, ref.y + tm.tmHeight), nullptr, {}, PATCOPY, 0,
             Brush::Solid(state().bkColor));
    // The gaps are already in the positions, so the tabs themselves must leave no mark. Swapping
    // them one for one keeps the text as long as pos.
    std::string shown(text);
    for (char& ch : shown)
        if (ch == '\t') ch = ' ';
    DrawChars(shown, pos, ref.x, ref.y, 0, nullptr, -1);
    return {DXtoLX(width), DYtoLY(tm.tmHeight)};
}

// ---- Raster ----

namespace {
// A bitmap white like paper, at least one pixel in both directions, so that an empty size still
// gives a usable surface.
Bitmap WhiteBitmap(Size size) {
    Bitmap b = Bitmap::Create(std::max(1, size.cx), std::max(1, size.cy));
    b.Fill(RGB(255, 255, 255));
    return b;
}
}  // namespace

// The bitmap sits in a base class that has to be built before CairoDC, since CairoDC's arguments
// already use bitmap_.
RasterDC::RasterDC(Size size, int dpi)
    : BitmapHolder{WhiteBitmap(size)}, CairoDC(CairoSurface(bitmap_), bitmap_.GetSize(), dpi, true, 1.0) {}

// An empty bitmap is replaced by a single white pixel, so drawing has a surface to go to.
RasterDC::RasterDC(const Bitmap& bitmap, int dpi)
    : BitmapHolder{bitmap ? bitmap : WhiteBitmap({1, 1})},
      CairoDC(CairoSurface(bitmap_), bitmap_.GetSize(), dpi, true, 1.0) {}

RasterDC::~RasterDC() {
    // The bitmap may be read after this context is gone, so pending drawing is completed first.
    if (Cairo()) cairo_surface_flush(cairo_get_target(Cairo()));
}

bool RasterDC::WritePng(const std::filesystem::path& file, std::string* error) const {
    // The writer works from the bitmap's pixels, which may still lag behind cairo's drawing.
    cairo_surface_flush(CairoSurface(bitmap_));
    return bitmap_.WritePng(file, error);
}

// ---- Vector ----

namespace {
// cairo calls this with successive pieces of the document. The string behind closure must live
// until the surface is finished, because finishing writes too.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

cairo_surface_t* VectorDC::MakeSurface(Format format, Size pageSize, int dpi, std::string* sink) {
    // cairo measures pages in points, 72 to the inch: 960 pixels at 96 dpi become 720 points. A
    // dpi that is not positive counts as 96, and the constructor must use the same rule for its
    // scale.
    const double pt = 72.0 / (dpi > 0 ? dpi : 96);
    const double w = std::max(1, pageSize.cx) * pt, h = std::max(1, pageSize.cy) * pt;
    if (format == Format::Pdf) return cairo_pdf_surface_create_for_stream(AppendBytes, sink, w, h);
    cairo_surface_t* s = cairo_svg_surface_create_for_stream(AppendBytes, sink, w, h);
    cairo_svg_surface_restrict_to_version(s, CAIRO_SVG_VERSION_1_2);
    return s;
}

namespace {
detail::SinkHolder MakeSink(VectorDC::Format format, Size pageSize, int dpi,
                            cairo_surface_t* (*make)(VectorDC::Format, Size, int, std::string*)) {
    detail::SinkHolder h;
    // The string is on the heap because cairo keeps its address; moving the holder moves the
    // pointer and leaves the string where it is.
    h.sink_ = std::make_unique<std::string>();
    h.surface_ = make(format, pageSize, dpi, h.sink_.get());
    return h;
}
}  // namespace

// The surface must exist before CairoDC opens a context on it, so the holder comes first. The
// shadow has the same size in pixels and the same dpi, so a device coordinate means the same place
// on both.
VectorDC::VectorDC(Format format, Size pageSize, int dpi)
    : SinkHolder(MakeSink(format, pageSize, dpi, &VectorDC::MakeSurface)),
      CairoDC(surface_, pageSize, dpi, false, 72.0 / (dpi > 0 ? dpi : 96)),
      copy_(std::make_unique<RasterDC>(pageSize, dpi)) {
    SetShadow(copy_.get());
}

VectorDC::~VectorDC() {
    // Finishing writes the end of the document into the sink, so it comes while the sink still
    // exists. CairoDC's context holds its own reference to the surface and lets it go later.
    Finish();
    if (surface_) cairo_surface_destroy(surface_);
}

void VectorDC::NewPage() {
    if (finished_) return;
    cairo_show_page(Cairo());
    // A fresh white shadow, or operations that read the destination would bring pixels of the last
    // page onto this one. SetShadow must follow at once, as the old bitmap context has been
    // deleted. No state needs carrying over, since MirrorScope copies it before each forwarded
    // call.
    copy_ = std::make_unique<RasterDC>(DeviceSize(), Dpi());
    SetShadow(copy_.get());
}

bool VectorDC::Finish() {
    // Later calls just repeat the outcome: data_ is empty if the first one failed.
    if (finished_) return !data_.empty();
    finished_ = true;
    cairo_surface_flush(surface_);
    // Finishing writes out the rest of the document, so both the status and the sink are read
    // after it. The surface takes no drawing from then on.
    cairo_surface_finish(surface_);
    const bool ok = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    data_ = ok ? *sink_ : std::string();
    return ok && !data_.empty();
}

bool VectorDC::WriteFile(const std::filesystem::path& file, std::string* error) {
    // Saving ends the document, so it comes after the last page is drawn. It can be repeated for
    // another file, as data_ is kept.
    if (!Finish()) {
        if (error) *error = file.string() + ": the document could not be completed";
        return false;
    }
    return WriteFileAtomic(file, data_, error);
}

}  // namespace plat::draw
