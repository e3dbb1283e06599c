/*
 * Measures text on the desktop's device context, once to judge the font scale and once to size a
 * string in a given font.
 */
#include "ukit40_ui/text.h"

#include "platform_window/window.h"

#include <cstdlib>
#include <cstring>

namespace ukit {

namespace pw = plat::win;

int UkitDesktopLargeFonts() {
    pw::Desktop& d = pw::Desktop::Default();
    auto dc = d.GetDC(0);
    plat::draw::Font system = plat::draw::StockFont(plat::draw::SYSTEM_FONT);
    // The system font grows with the screen's logical inch.
    system.height = system.height * d.Dpi() / 96;
    const plat::draw::Font old = dc->SelectFont(system);
    const int width = dc->GetTextExtent("AAAAAAAAAA").cx;
    dc->SelectFont(old);
    return width > 100 ? 1 : 0;
}

KRect UkitCalcStringRect(const std::string& text, const LOGFONTA& font) {
    auto dc = pw::Desktop::Default().GetDC(0);
    dc->SetMapMode(plat::draw::MM_LOMETRIC);
    plat::draw::Font f;
    // One MM_LOMETRIC unit is 0.1 mm, so lfHeight counts hundredths of a millimetre, and the
    // result is multiplied by 10 to return to them. The sign flips too: -500 becomes 50.
    f.height = font.lfHeight / -10;
    f.width = font.lfWidth / 10;
    f.escapement = font.lfEscapement;
    f.orientation = font.lfOrientation;
    f.weight = font.lfWeight;
    f.italic = font.lfItalic;
    f.underline = font.lfUnderline;
    f.strikeOut = font.lfStrikeOut;
    f.charSet = font.lfCharSet;
    f.pitchAndFamily = font.lfPitchAndFamily;
    f.faceName = std::string(font.lfFaceName, strnlen(font.lfFaceName, sizeof font.lfFaceName));
    dc->SelectFont(f);
    plat::draw::Rect r(0, 0, 1, 1);
    dc->DrawText(text, &r,
                 plat::draw::DT_CALCRECT | plat::draw::DT_NOPREFIX | plat::draw::DT_NOCLIP | plat::draw::DT_EXPANDTABS);
    // MM_LOMETRIC counts y upwards, so the measured height can come out negative.
    return KRect(0, 0, r.Width() * 10, std::abs(r.Height()) * 10);
}

}  // namespace ukit
