// The signal-name rule and the command-string options, as tables.
#include <gtest/gtest.h>

#include <random>

#include "tracepad/doc.h"
#include "tracepad/shell/names.h"

using namespace tpad;

namespace {

TEST(SignalNameParser, SplitsPathNameAndRest) {
    struct Case {
        const char* text;
        bool names;
        const char *path, *name, *rest;
    };
    const Case cases[] = {
        {"clk", true, "", "clk", ""},
        {"/top/u1/data(7 downto 0)", true, "top/u1/", "data", "(7 downto 0)"},
        {"top/u1/clk", true, "top/u1/", "clk", ""},
        {"\\my sig\\", true, "", "\\my sig\\", ""},
        {"u1/\\ext\\\\id\\/x(3)", true, "u1/\\ext\\\\id\\/", "x", "(3)"},
        {"\\a\\\\b\\", true, "", "\\a\\\\b\\", ""},
        {"a b", true, "", "a", " b"},
        {"1abc", true, "", "1abc", ""},
        {"_x__y", true, "", "_x__y", ""},
        {"top//y", true, "", "top", "//y"},
        {"top/u1/", true, "top/", "u1", "/"},
        {"", false, "", "", ""},
        {"/", false, "", "", ""},
        {"//top", false, "", "", ""},
        {"(x)", false, "", "", ""},
        {" clk", false, "", "", ""},
        {"\\\\", false, "", "", ""},
    };
    for (const Case& c : cases) {
        KSignalNameParser p;
        EXPECT_EQ(p.Parse(c.text), c.names) << c.text;
        EXPECT_EQ(p.path, c.path) << c.text;
        EXPECT_EQ(p.name, c.name) << c.text;
        EXPECT_EQ(p.rest, c.rest) << c.text;
    }
}

// The document splits names when it adds signals by its own code; both must
// give the same answer for every text.
TEST(SignalNameParser, AgreesWithTheDocumentsSplit) {
    std::mt19937 rng(41);
    const std::string alphabet = "ab1_/\\( )";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int n = int(rng() % 9);
        for (int k = 0; k < n; ++k) text += alphabet[rng() % alphabet.size()];
        KSignalNameParser p;
        const bool names = p.Parse(text);
        KSignalName d = SplitSignalName(text);
        ASSERT_EQ(names, !d.name.empty()) << '"' << text << '"';
        if (!names) continue;
        ASSERT_EQ(p.path, d.path) << '"' << text << '"';
        ASSERT_EQ(p.name, d.name) << '"' << text << '"';
        ASSERT_EQ(p.rest, d.suffix) << '"' << text << '"';
    }
}

TEST(CommandOptions, ReadsBareAndQuotedValues) {
    using Options = std::map<std::string, std::string>;
    struct Case {
        const char* text;
        Options expected;
    };
    const Case cases[] = {
        {"-diffSignal=top/a", {{"diffSignal", "top/a"}}},
        {"-diffSignal=\"top/my sig(1 downto 0)\"", {{"diffSignal", "top/my sig(1 downto 0)"}}},
        {"-diffSignal=top/a -diffSignal=top/b", {{"diffSignal", "top/b"}}},
        {"open -x=1 then -diffSignal= \"a b\"  -y=2", {{"x", "1"}, {"diffSignal", "a b"}, {"y", "2"}}},
        {"-diffSignal=top/a -other=\"x\"", {{"diffSignal", "top/a"}, {"other", "x"}}},
        {"-diffSignal=", {}},
        {"-diffSignal=\"\"", {{"diffSignal", ""}}},
        {"no options here", {}},
        {"-bad name=1", {}},
    };
    for (const Case& c : cases) {
        Options got;
        ParseCommandOptions(c.text, got);
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

}  // namespace
