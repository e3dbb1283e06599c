// Measuring texts for layout: whether the desktop uses large fonts, and the
// rectangle a text needs in a logical font (in the font's units).
#pragma once

#include "ukit40/geometry.h"

#include <string>

namespace ukit {

// 1 when ten "A" characters in the system font are wider than 100 pixels on
// the desktop (large fonts), else 0.
int UkitDesktopLargeFonts();
// The text measured in the font on the screen in tenths of millimetres, the
// font's width and height taken as a tenth of its units; the result is
// (0, 0, width * 10, |height| * 10).
KRect UkitCalcStringRect(const std::string& text, const LOGFONTA& font);

}  // namespace ukit
