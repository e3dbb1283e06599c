// Fonts through fontconfig and FreeType.
//
// The faces that the system's views and dialogs name ("Arial", "MS Sans
// Serif", "Courier New", "Times New Roman") map onto the metric-compatible
// Liberation faces; any other name that fontconfig does not hold falls back by
// pitch and family onto DejaVu.  Text is 8-bit Windows-1252.
#pragma once

#include "platform_draw/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace plat::draw {

struct FontFace {
    std::string family;  // as fontconfig names it, e.g. "Liberation Sans"
    std::string file;
    int index = 0;
    bool bold = false;
    bool italic = false;
};

// The family asked of fontconfig for a face name and pitch and family byte.
std::string SubstituteFaceName(std::string_view faceName, uint8_t pitchAndFamily);
// The face file a logical font resolves to.
FontFace ResolveFontFace(const LogFont& font);

// Metrics and advances of a font at a device size: `font.height` and
// `font.width` are in device pixels here.
struct FontMetrics {
    TextMetric tm;
    double emX = 0;            // horizontal em size in pixels
    double emY = 0;            // vertical em size in pixels
    int32_t underlinePos = 0;  // below the baseline
    int32_t underlineThickness = 1;
    int32_t strikeoutPos = 0;  // above the baseline
};
FontMetrics GetFontMetrics(const LogFont& deviceFont);
// Integer advance in pixels of each character of `text`.
std::vector<int32_t> GetCharAdvances(const LogFont& deviceFont, std::string_view text);
// Glyph index of each character (0 for none).
std::vector<uint32_t> GetGlyphIndexes(const LogFont& deviceFont, std::string_view text);

// The cell height a font of `pointSize` points has at `dpi` (negative, as a
// character height), as font dialogs compute it.
int32_t PointsToHeight(int pointSize, int dpi);

}  // namespace plat::draw
