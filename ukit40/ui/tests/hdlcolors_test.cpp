// Colouring of VHDL and Verilog lines: keywords, comments, strings.
#include "ukit40_ui/hdlcolors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ukit {
namespace {

// Feeds single lines to ColourHdlLine and compares the runs it returns, each a start column, a
// length and a colour; text outside the runs stays uncoloured. The block flag is read and updated
// by each call, so the lines of a Verilog block comment must be coloured in order.
// StartsInBlockComment answers for a line by index instead, fetching text through a callback.
constexpr plat::draw::COLORREF K = 0xFF0000, C = 0x008000, S = 0x000080;

TEST(HdlColours, LinesOfBothLanguages) {
    // Columns count from 0 and a string run includes its quotes: in the second case the opening
    // quote is at 7, so "0000" gives {7, 6}. VHDL keywords match in upper case too, while Verilog
    // MODULE gets no run.
    struct Case {
        HdlLanguage lang;
        const char* line;
        std::vector<HdlColourRun> runs;
    } cases[] = {
        {HdlLanguage::Vhdl, "ENTITY counter IS", {{0, 6, K}, {15, 2, K}}},
        {HdlLanguage::Vhdl, "  q <= \"0000\"; -- reset", {{7, 6, S}, {15, 8, C}}},
        {HdlLanguage::Vhdl, "if clk'event and clk = '1' then", {{0, 2, K}, {13, 3, K}, {27, 4, K}}},
        {HdlLanguage::Vhdl, "signal module_x : bit;", {{0, 6, K}}},
        {HdlLanguage::Verilog, "module top(input clk); // x", {{0, 6, K}, {11, 5, K}, {23, 4, C}}},
        {HdlLanguage::Verilog, "MODULE top; assign a = 4'b1010;", {{12, 6, K}}},
        {HdlLanguage::Verilog, "  $display(\"a \\\" b\"); /* c */ end", {{11, 8, S}, {22, 7, C}, {30, 3, K}}},
        {HdlLanguage::Plain, "entity module", {}},
    };
    for (const Case& c : cases) {
        bool block = false;
        EXPECT_EQ(ColourHdlLine(c.lang, c.line, &block), c.runs) << c.line;
        EXPECT_FALSE(block);
    }
}

TEST(HdlColours, BlockCommentsRunAcrossLines) {
    const std::vector<std::string> lines = {"wire a; /* one", "two", "three */ reg b;", "wire c;"};
    bool block = false;
    EXPECT_EQ(ColourHdlLine(HdlLanguage::Verilog, lines[0], &block),
              (std::vector<HdlColourRun>{{0, 4, K}, {8, 6, C}}));
    EXPECT_TRUE(block);
    EXPECT_EQ(ColourHdlLine(HdlLanguage::Verilog, lines[1], &block), (std::vector<HdlColourRun>{{0, 3, C}}));
    EXPECT_EQ(ColourHdlLine(HdlLanguage::Verilog, lines[2], &block),
              (std::vector<HdlColourRun>{{0, 8, C}, {9, 3, K}}));
    EXPECT_FALSE(block);
    const auto get = [&](int l) -> std::string_view { return lines[size_t(l)]; };
    EXPECT_FALSE(StartsInBlockComment(HdlLanguage::Verilog, 0, get));
    EXPECT_TRUE(StartsInBlockComment(HdlLanguage::Verilog, 1, get));
    EXPECT_TRUE(StartsInBlockComment(HdlLanguage::Verilog, 2, get));
    EXPECT_FALSE(StartsInBlockComment(HdlLanguage::Verilog, 3, get));
    EXPECT_EQ(LanguageOfFile("a/b/top.VHD"), HdlLanguage::Vhdl);
    EXPECT_EQ(LanguageOfFile("top.v"), HdlLanguage::Verilog);
    EXPECT_EQ(LanguageOfFile("notes.txt"), HdlLanguage::Plain);
}

}  // namespace
}  // namespace ukit
