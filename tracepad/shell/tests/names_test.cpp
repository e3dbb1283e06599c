// The signal-name rule and the command-string options, as tables.
#include <gtest/gtest.h>

#include <random>
#include <regex>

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
    // One leading slash is dropped, so "/top/u1/..." parses but "//top" does not. The last
    // complete name is the name even when a slash follows: "top/u1/" gives path "top/", name "u1"
    // and rest "/". An empty element ends the split, as in "top//y". A doubled backslash stays
    // inside an extended name, but two backslashes alone enclose nothing and are refused.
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
        // A new parser for each text, so no parts from an earlier case can show up where a refusal
        // should leave them empty.
        KSignalNameParser p;
        EXPECT_EQ(p.Parse(c.text), c.names) << c.text;
        EXPECT_EQ(p.path, c.path) << c.text;
        EXPECT_EQ(p.name, c.name) << c.text;
        EXPECT_EQ(p.rest, c.rest) << c.text;
    }
}

// The rule's own pattern, through a regular-expression engine, on random
// short texts (the engine backtracks, so long texts would exhaust its
// stack): the parser must give the same parts.
TEST(SignalNameParser, AgreesWithThePattern) {
    // The test reads three of the groups, counted by opening parenthesis: 1 is the path with its
    // slashes, 8 the name and 12 the rest. Adding or removing a group moves these numbers.
    const std::regex pattern(
        "^((((([[:alnum:]_])+)|((\\\\[^\\\\]*\\\\){2,}|\\\\[^\\\\]+\\\\))/)*)"
        "(([[:alnum:]_]+)|((\\\\[^\\\\]*\\\\){2,}|\\\\[^\\\\]+\\\\))(.*)$",
        std::regex::extended);
    // A fixed seed, with the remainder operator in place of a library distribution, gives the same
    // texts on each run, so a failure can be repeated.
    std::mt19937 rng(41);
    const std::string alphabet = "ab1_/\\( )";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int n = int(rng() % 10);
        for (int k = 0; k < n; ++k) text += alphabet[rng() % alphabet.size()];
        // The pattern has no leading slash, so one is removed here as the parser does itself. For
        // "/" this leaves an empty text, which does not match.
        const std::string t = !text.empty() && text[0] == '/' ? text.substr(1) : text;
        std::smatch m;
        const bool matched = !text.empty() && std::regex_match(t, m, pattern);
        KSignalNameParser p;
        ASSERT_EQ(p.Parse(text), matched) << '"' << text << '"';
        ASSERT_EQ(p.path, matched ? m[1].str() : "") << '"' << text << '"';
        ASSERT_EQ(p.name, matched ? m[8].str() : "") << '"' << text << '"';
        ASSERT_EQ(p.rest, matched ? m[12].str() : "") << '"' << text << '"';
    }
}

// Names as long as an old waveform file can hold (a 16-bit length).
TEST(SignalNameParser, LongNamesAreSplitToo) {
    std::string path;
    for (int i = 0; i < 20000; ++i) path += "u/";
    KSignalNameParser p;
    // The path is 40000 characters in 20000 elements. The leading slash must be missing from the
    // path that comes back.
    ASSERT_TRUE(p.Parse("/" + path + "clk(0)"));
    EXPECT_EQ(p.path, path);
    EXPECT_EQ(p.name, "clk");
    EXPECT_EQ(p.rest, "(0)");
    // 65535 is the largest length 16 bits can hold.
    const std::string word(65535, 'a');
    ASSERT_TRUE(p.Parse(word));
    EXPECT_EQ(p.name, word);
    const std::string extended = "\\" + std::string(65000, 'x') + "\\";
    // The closing backslash ends the name, and with no slash after it the x belongs to the rest.
    ASSERT_TRUE(p.Parse(extended + "x"));
    EXPECT_EQ(p.name, extended);
    EXPECT_EQ(p.rest, "x");
}

TEST(CommandOptions, ReadsBareAndQuotedValues) {
    using Options = std::map<std::string, std::string>;
    struct Case {
        const char* text;
        Options expected;
    };
    // A repeated option keeps its last value. Blanks after the equals sign are skipped, and quotes
    // let a value contain blanks. An option with nothing after the equals sign makes no entry,
    // while an empty pair of quotes makes one with an empty value. In "-bad name=1" a blank
    // separates the dash's word from the equals sign, so nothing is read.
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

// The two option patterns through a regular-expression engine (the first
// match of either form, the quoted one where both begin) against the
// scanner on random short texts; and a long text.
TEST(CommandOptions, AgreesWithThePatterns) {
    // In both patterns group 1 is the option's name, 2 its value and 3 the text still to be
    // searched.
    const std::regex quoted("-(\\w+)=[[:space:]]*\"([^\"]*)\"[[:space:]]*([^]*)");
    const std::regex bare("-(\\w+)=[[:space:]]*([^\"][^[:space:]]*)[[:space:]]*([^]*)");
    auto byPatterns = [&](std::string remaining) {
        std::map<std::string, std::string> options;
        for (;;) {
            std::smatch q, b;
            const bool hasQuoted = std::regex_search(remaining, q, quoted);
            const bool hasBare = std::regex_search(remaining, b, bare);
            if (!hasQuoted && !hasBare) break;
            // On a tie the quoted form must win. For -x= "a b" the bare pattern also matches at 0:
            // it gives back the blank it skipped, takes that as the value's first character, and
            // would end with a blank, a quote and an a.
            const std::smatch& m = hasQuoted && (!hasBare || q.position(0) <= b.position(0)) ? q : b;
            options[m[1].str()] = m[2].str();
            std::string next = m[3].str();
            // The remaining text has to get shorter on each round, or the loop would not end.
            if (next.size() >= remaining.size()) break;
            remaining = std::move(next);
        }
        return options;
    };
    std::mt19937 rng(161);
    const std::string alphabet = "-=\" a_1\t";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int n = int(rng() % 14);
        for (int k = 0; k < n; ++k) text += alphabet[rng() % alphabet.size()];
        std::map<std::string, std::string> got;
        ParseCommandOptions(text, got);
        ASSERT_EQ(got, byPatterns(text)) << '"' << text << '"';
    }
    std::map<std::string, std::string> got;
    const std::string name(200000, 'n');
    // The long text goes to the scanner alone; the patterns are not run on it.
    ParseCommandOptions("-diffSignal=" + name + " -x=\"" + name + "\"", got);
    EXPECT_EQ(got["diffSignal"], name);
    EXPECT_EQ(got["x"], name);
}

}  // namespace
