// Colouring of VHDL and Verilog sources for the text editor: reserved
// words, comments and string literals cut into coloured stretches of a
// line, left to right, as an editor view's GetLineColors hands them on.
#pragma once

#include "platform_draw/types.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace ukit {

enum class HdlLanguage { Plain, Vhdl, Verilog };

// By extension: .vhd, .vhdl, .vho, .vhdp are VHDL; .v, .vh, .vlog, .sv Verilog.
HdlLanguage LanguageOfFile(const std::filesystem::path& file);

// VHDL words compare without regard to case, Verilog words exactly.
bool IsVhdlKeyword(std::string_view word);
bool IsVerilogKeyword(std::string_view word);

struct HdlColours {
    plat::draw::COLORREF keyword = 0xFF0000;  // blue
    plat::draw::COLORREF comment = 0x008000;  // green
    plat::draw::COLORREF string = 0x000080;   // dark red
};

struct HdlColourRun {
    int start = 0;
    int length = 0;
    plat::draw::COLORREF colour = 0;
    friend bool operator==(const HdlColourRun&, const HdlColourRun&) = default;
};

// The coloured stretches of one line.  `inBlock` says whether the line
// starts inside a /* */ comment and is left saying whether the next does.
std::vector<HdlColourRun> ColourHdlLine(HdlLanguage language, std::string_view line, bool* inBlock,
                                        const HdlColours& colours = HdlColours());

// Whether a line starts inside a block comment, judged from the lines
// before it (at most `lookBack` of them): the last "/*" or "*/" outside a
// line comment decides.
template <class GetLine>
bool StartsInBlockComment(HdlLanguage language, int line, GetLine&& get, int lookBack = 500) {
    for (int l = line - 1; l >= 0 && l >= line - lookBack; --l) {
        std::string_view text = get(l);
        const std::string_view lineComment = language == HdlLanguage::Vhdl ? "--" : "//";
        const size_t cut = text.find(lineComment);
        if (cut != std::string_view::npos) text = text.substr(0, cut);
        const size_t open = text.rfind("/*"), close = text.rfind("*/");
        if (open == std::string_view::npos && close == std::string_view::npos) continue;
        if (close == std::string_view::npos) return true;
        if (open == std::string_view::npos) return false;
        return open > close;
    }
    return false;
}

}  // namespace ukit
