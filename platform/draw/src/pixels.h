// Pixel access shared by the bitmap and the device context: rows of a
// Cairo image surface, and the monochrome rule.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>

namespace plat::draw {

inline uint32_t* Row(cairo_surface_t* s, int y) {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + size_t(y) * cairo_image_surface_get_stride(s));
}

// A monochrome device keeps white for colours nearer white and black for the
// rest.
inline uint32_t MonoPixel(uint32_t p) {
    const int lum = int((p >> 16) & 0xFF) * 30 + int((p >> 8) & 0xFF) * 59 + int(p & 0xFF) * 11;
    return lum >= 128 * 100 ? 0xFFFFFF : 0;
}

}  // namespace plat::draw
