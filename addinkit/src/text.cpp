/*
 * Finds a menu item by its visible caption, and the start of a slice or field in a VHDL name.
 */
#include "addinkit/addinkit.h"

#include "platform/text.h"

#include <cstring>
#include <string>

namespace Addinkit {

int FindMenuPos(IFrameMenu* menu, const char* caption) {
    uint32_t count = 0;
    // E_FAIL and the -1 for a missing caption are both negative, so callers can test for a result
    // below zero.
    if (!menu || FAILED(menu->GetItemCount(&count))) return E_FAIL;
    const std::string wanted = caption ? caption : "";
    for (uint32_t pos = 0; pos < count; ++pos) {
        char buffer[256] = {};
        if (FAILED(menu->GetItemCaption(pos, buffer, sizeof buffer))) continue;
        buffer[sizeof buffer - 1] = '\0';
        std::string text = buffer;
        // "He&lp\tF1" becomes "Help\tF1" here and "Help" after the next step.
        if (auto amp = text.find('&'); amp != std::string::npos) text.erase(amp, 1);
        if (auto tab = text.find('\t'); tab != std::string::npos) text.resize(tab);
        if (plat::EqualNoCase(text, wanted)) return static_cast<int>(pos);
    }
    return -1;
}

const char* FindSliceInVHDLIdent(const char* ident) {
    if (!ident || !*ident) return nullptr;
    const size_t n = std::strlen(ident);
    // A closing backslash at the end leaves no room for a slice.
    if (ident[n - 1] == '\\') return nullptr;
    // Characters inside an extended identifier are its own, not a slice.
    const char* from = std::strrchr(ident, '\\');
    if (!from) from = ident;
    const char* hit = std::strpbrk(from, "(.");
    return hit;
}

}  // namespace Addinkit
