// Pictures of a real display for the tests of desktop programs: the
// screen's pixels read back, and a comparison with a tolerance.  Header
// only: a test that includes it links GTK 3 and platform_draw.
#pragma once

#include "platform_draw/bitmap.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace testsupport {

// The screen's pixels from the top left corner, as the X server holds them.
inline plat::draw::Bitmap Grab(int width, int height) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    auto bmp = plat::draw::Bitmap::Create(width, height);
    if (!pb) return bmp;
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = px + y * stride + x * n;
            bmp.SetPixel(x, y, plat::draw::RGB(p[0], p[1], p[2]));
        }
    g_object_unref(pb);
    return bmp;
}

// Pixels whose colour differs by more than `level` in some channel.
// Rows [skipFrom, skipTo) are left out: a band whose text holds a path of
// the clone (the console's "Opened /...") differs from one clone to another.
inline int Differing(const plat::draw::Bitmap& a, const plat::draw::Bitmap& b, int level = 40, int skipFrom = 0,
                     int skipTo = 0) {
    if (a.GetSize() != b.GetSize()) return a.Width() * a.Height();
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            if (y >= skipFrom && y < skipTo) break;
            const auto p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > level) {
                    ++n;
                    break;
                }
        }
    return n;
}

}  // namespace testsupport
