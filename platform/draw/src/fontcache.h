// Font instances shared by every device context: a cairo face and scaled font
// per file and device size, with the metrics and the glyph and advance of
// each of the 256 characters.
#pragma once

#include "platform_draw/fonts.h"

#include <cairo.h>

#include <cstdint>
#include <memory>

namespace plat::draw {

struct FontInstance {
    FontFace face;
    cairo_font_face_t* cairoFace = nullptr;
    cairo_scaled_font_t* scaled = nullptr;  // for measuring (hinted metrics)
    double emX = 0;
    double emY = 0;
    TextMetric tm;
    int32_t underlinePos = 1;
    int32_t underlineThickness = 1;
    int32_t strikeoutPos = 0;
    uint32_t glyph[256] = {};
    int32_t advance[256] = {};

    FontInstance() = default;
    ~FontInstance();
    FontInstance(const FontInstance&) = delete;
    FontInstance& operator=(const FontInstance&) = delete;
};

// `deviceFont.height` and `.width` in device pixels.
std::shared_ptr<FontInstance> GetFontInstance(const LogFont& deviceFont);

}  // namespace plat::draw
