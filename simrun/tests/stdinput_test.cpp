// simrun's standard input as TEXTIO's standard_input: lines piped in reach
// the file layer's requests; an empty line is an empty line, the end of the
// input the end of the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/builtins/vhdlfiles.h"
#include "stdinput.h"

namespace {

// The line requests of the file layer until it answers the end (count 0),
// each as its text ("\n" for the empty line).
std::vector<std::string> Requests(const std::string& piped, uint32_t maximum) {
    std::FILE* in = fmemopen(const_cast<char*>(piped.data()), piped.size(), "r");
    EXPECT_NE(in, nullptr);
    simrun::TerminalInput terminal(in, nullptr);
    simrun::ScopedStdInput installed(&terminal);
    std::vector<std::string> lines;
    for (int guard = 0; guard < 20; ++guard) {
        std::vector<uint32_t> chars(maximum + 1, 0);
        uint32_t count = 99;
        builtins::files::xfReadStdInputLine(chars.data(), maximum, &count);
        if (count == 0) break;
        std::string text;
        for (uint32_t i = 0; i < count; ++i) text += char(chars[i]);
        lines.push_back(text);
    }
    std::fclose(in);
    return lines;
}

TEST(SimrunStandardInput, PipedLinesReachTheDesign) {
    const struct {
        const char* piped;
        uint32_t maximum;
        std::vector<std::string> lines;
    } cases[] = {
        {"first\nsecond\n", 80, {"first", "second"}},
        {"first\n\nlast", 80, {"first", "\n", "last"}},  // an empty line; no end of line at the end
        {"dos\r\nline\r\n", 80, {"dos", "line"}},
        {"a longer line\nok\n", 4, {"a lo", "ok"}},  // cut to the design's buffer
        {"", 80, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Requests(c.piped, c.maximum), c.lines) << c.piped;
}

// Without simrun's provider every request is a cancel: an empty line, never
// the end of the file.
TEST(SimrunStandardInput, TheProviderIsRemovedAfterwards) {
    static_cast<void>(Requests("x\n", 80));
    uint32_t chars[4] = {};
    uint32_t count = 0;
    builtins::files::xfReadStdInputLine(chars, 4, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(chars[0], uint32_t('\n'));
}

}  // namespace
