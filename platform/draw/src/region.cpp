/*
 * Pixel regions held as cairo regions behind the untyped region_ pointer, combined with the
 * Windows modes and result codes. Rectangles go straight into cairo, while polygons and ellipses
 * are drawn without smoothing on an alpha surface and read back as runs of covered pixels. Those
 * runs are joined through FromRect and Combine, so every shape ends up in the same form.
 * Rectangles are half open: left and top belong to them, right and bottom do not. Each Region owns
 * its own cairo region, from constructor to destructor.
 */
#include "platform_draw/bitmap.h"

#include <cairo.h>

#include <cmath>
#include <utility>

namespace plat::draw {

namespace {
cairo_region_t* R(void* p) { return static_cast<cairo_region_t*>(p); }

// Pixels whose centres the path covers, collected row by row into a region.
Region FromMask(const Rect& box, void (*build)(cairo_t*, const void*), const void* arg, int fillRule) {
    Region out;
    if (box.IsEmpty()) return out;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, box.Width(), box.Height());
    cairo_t* cr = cairo_create(s);
    // Without smoothing a pixel is either fully covered or clear, so the 128 threshold below is a
    // plain yes or no.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, fillRule == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    // Puts the corner of box at the surface's origin, so build can draw in region coordinates. The
    // runs get box.left and box.top added back.
    cairo_translate(cr, -box.left, -box.top);
    build(cr, arg);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Cairo may pad its rows, so rows are a stride apart, not Width() bytes.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < box.Height(); ++y) {
        const unsigned char* row = data + size_t(y) * stride;
        int x = 0;
        while (x < box.Width()) {
            while (x < box.Width() && row[x] < 128) ++x;
            const int start = x;
            while (x < box.Width() && row[x] >= 128) ++x;
            // A row that ends in clear pixels yields a last, empty run: clear, set, set, clear
            // gives 1 to 3, then nothing at 4.
            if (x > start)
                out.Combine(Region::FromRect(Rect(box.left + start, box.top + y, box.left + x, box.top + y + 1)),
                            RGN_OR);
        }
    }
    cairo_surface_destroy(s);
    return out;
}
}  // namespace

Region::Region() : region_(cairo_region_create()) {}
Region::~Region() { cairo_region_destroy(R(region_)); }
Region::Region(const Region& other) : region_(cairo_region_copy(R(other.region_))) {}
Region& Region::operator=(const Region& other) {
    if (this != &other) {
        cairo_region_t* copy = cairo_region_copy(R(other.region_));
        cairo_region_destroy(R(region_));
        region_ = copy;
    }
    return *this;
}
// The source is left with a new empty region, so it can still be used and destroyed.
Region::Region(Region&& other) noexcept : region_(cairo_region_create()) { std::swap(region_, other.region_); }
// The old region moves to the source, which frees it later. Moving onto itself changes nothing.
Region& Region::operator=(Region&& other) noexcept {
    std::swap(region_, other.region_);
    return *this;
}

Region Region::FromRect(const Rect& r) {
    Region out;
    const Rect n = r.Normalized();
    if (!n.IsEmpty()) {
        cairo_rectangle_int_t rect{n.left, n.top, n.Width(), n.Height()};
        cairo_region_union_rectangle(R(out.region_), &rect);
    }
    return out;
}

Region Region::FromPolygon(const Point* points, int count, int fillMode) {
    if (!points || count < 3) return {};
    Rect box(points[0].x, points[0].y, points[0].x, points[0].y);
    for (int i = 1; i < count; ++i)
        box = Rect(std::min(box.left, points[i].x), std::min(box.top, points[i].y), std::max(box.right, points[i].x),
                   std::max(box.bottom, points[i].y));
    struct Arg {
        const Point* p;
        int n;
    } arg{points, count};
    return FromMask(
        box.Inflate(1, 1),
        [](cairo_t* cr, const void* a) {
            auto* g = static_cast<const Arg*>(a);
            cairo_move_to(cr, g->p[0].x, g->p[0].y);
            for (int i = 1; i < g->n; ++i) cairo_line_to(cr, g->p[i].x, g->p[i].y);
            cairo_close_path(cr);
        },
        &arg, fillMode);
}

Region Region::FromEllipse(const Rect& r) {
    const Rect n = r.Normalized();
    if (n.IsEmpty()) return {};
    return FromMask(
        n,
        [](cairo_t* cr, const void* a) {
            auto* e = static_cast<const Rect*>(a);
            cairo_save(cr);
            cairo_translate(cr, (e->left + e->right) / 2.0, (e->top + e->bottom) / 2.0);
            cairo_scale(cr, e->Width() / 2.0, e->Height() / 2.0);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            // Undoes only the scaling. The path stays, because cairo stored its points already
            // transformed: for 10,12,50,44 an ellipse around 30,28 with radii 20 and 16.
            cairo_restore(cr);
        },
        &n, ALTERNATE);
}

bool Region::IsEmpty() const { return cairo_region_is_empty(R(region_)); }

Rect Region::GetBox() const {
    if (IsEmpty()) return {};
    cairo_rectangle_int_t e;
    cairo_region_get_extents(R(region_), &e);
    return Rect(e.x, e.y, e.x + e.width, e.y + e.height);
}

bool Region::Contains(Point p) const { return cairo_region_contains_point(R(region_), p.x, p.y); }

// True as soon as one pixel is shared, since a partial overlap also differs from OUT. An empty
// rectangle is never contained.
bool Region::ContainsRect(const Rect& r) const {
    const Rect n = r.Normalized();
    if (n.IsEmpty()) return false;
    cairo_rectangle_int_t rect{n.left, n.top, n.Width(), n.Height()};
    return cairo_region_contains_rectangle(R(region_), &rect) != CAIRO_REGION_OVERLAP_OUT;
}

// This region is the left operand and takes the result, so RGN_DIFF removes other from it. An
// unknown mode leaves it unchanged.
int Region::Combine(const Region& other, int mode) {
    switch (mode) {
    case RGN_AND: cairo_region_intersect(R(region_), R(other.region_)); break;
    case RGN_OR: cairo_region_union(R(region_), R(other.region_)); break;
    case RGN_XOR: cairo_region_xor(R(region_), R(other.region_)); break;
    case RGN_DIFF: cairo_region_subtract(R(region_), R(other.region_)); break;
    case RGN_COPY: *this = other; break;
    default: return RGN_ERROR;
    }
    return Kind();
}

void Region::Offset(int32_t dx, int32_t dy) { cairo_region_translate(R(region_), dx, dy); }

std::vector<Rect> Region::Rects() const {
    std::vector<Rect> out;
    const int n = cairo_region_num_rectangles(R(region_));
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t e;
        cairo_region_get_rectangle(R(region_), i, &e);
        out.emplace_back(e.x, e.y, e.x + e.width, e.y + e.height);
    }
    return out;
}

// Judged by the number of rectangles cairo needs: two that join into one are simple, an L shape is
// complex.
int Region::Kind() const {
    const int n = cairo_region_num_rectangles(R(region_));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool operator==(const Region& a, const Region& b) { return cairo_region_equal(R(a.region_), R(b.region_)); }

}  // namespace plat::draw
