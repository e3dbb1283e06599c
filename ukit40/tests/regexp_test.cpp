// The regular-expression class, checked against the C library's POSIX
// matcher (regcomp/regexec) and its file-name matcher (fnmatch).
//
// What is compared: whether a pattern is found in a text and at which start
// position.  Deliberate differences between the two, and how each row asks
// the oracle the equivalent question:
//  - Our class reports the first start position at which some prefix of the
//    rest of the text matches (the shortest match suffices); POSIX reports
//    the leftmost match (longest there).  The start positions are the same
//    question, so only they are compared, never match lengths.
//  - A reversed range [z-a] is the range [a-z] here; POSIX rejects it.
//  - The empty class [] matches the empty text and [^] any one character
//    but the zero byte; POSIX reads a leading ']' as a member.  Rows compare
//    them with an empty group and with '.'.
//  - '^' and '$' anchor the whole pattern here, only the first or last
//    alternative in POSIX: generated rows give the oracle the inner pattern
//    in a group.
//  - '-' and '^' between ordinary characters are ordinary characters here;
//    for POSIX '^' is escaped.
//  - Ignoring case, a range gains the other case of its letters only when
//    both ends are letters of the same case; POSIX folds every letter.
//  - Wildcard '*' here matches any sequence including the empty one, like
//    fnmatch without FNM_PATHNAME; '.', '(', ')', '+' and '|' are literal.
#include <ukit40/regexp.h>

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <regex.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace ukit;

namespace {

int Ours(const std::string& pattern, int flags, const std::string& text) {
    regexp re;
    if (!re.comp(pattern, flags)) return -2;
    std::vector<uint32_t> pos;
    if (!re.SearchString(text.c_str(), pos, 0)) return -1;
    return static_cast<int>(pos.back());
}

int Posix(const std::string& ere, bool icase, const std::string& text) {
    regex_t re;
    if (regcomp(&re, ere.c_str(), REG_EXTENDED | (icase ? REG_ICASE : 0)) != 0) return -2;
    regmatch_t m;
    const int rc = regexec(&re, text.c_str(), 1, &m, 0);
    regfree(&re);
    return rc == 0 ? static_cast<int>(m.rm_so) : -1;
}

bool Compiles(const std::string& pattern, int flags = 0) {
    regexp re;
    return re.comp(pattern, flags) == 1;
}

}  // namespace

TEST(Regexp, AnchorsAndShortestPrefix) {
    EXPECT_EQ(Ours("^abc$", regexp::kMatchCase, "abc"), 0);
    EXPECT_EQ(Ours("^abc$", regexp::kMatchCase, "abcd"), -1);
    EXPECT_EQ(Ours("^abc$", regexp::kMatchCase, "xabc"), -1);
    EXPECT_EQ(Ours("abc$", regexp::kMatchCase, "xxabc"), 2);
    EXPECT_EQ(Ours("abc$", regexp::kMatchCase, "xxabcx"), -1);
    EXPECT_EQ(Ours("^ab", regexp::kMatchCase, "abcd"), 0);
    EXPECT_EQ(Ours("^ab", regexp::kMatchCase, "xabcd"), -1);
    EXPECT_EQ(Ours("ab", regexp::kMatchCase, "xxaby"), 2);
    EXPECT_EQ(Ours("a*", regexp::kMatchCase, "bbb"), 0);  // the empty prefix matches
    regexp re;
    ASSERT_EQ(re.comp("^ab+", 1), 1);
    EXPECT_EQ(re.AnchorMode(), 1);
    EXPECT_EQ(re.sprawdz(reinterpret_cast<const unsigned char*>("abbbx")), 1);
    EXPECT_EQ(re.sprawdz(nullptr), -1);
    EXPECT_EQ(re.GetRegExp(), "^ab+");
    std::vector<uint32_t> pos;
    EXPECT_EQ(re.SearchString("abc", pos, regexp::kNoSearch), 0);
    EXPECT_TRUE(pos.empty());
}

TEST(Regexp, ClassesAndCase) {
    for (const char* t : {"a", "m", "z"}) EXPECT_EQ(Ours("^[z-a]$", 1, t), Ours("^[a-z]$", 1, t)) << t;
    EXPECT_EQ(Ours("^[z-a]$", 1, "A"), -1);
    EXPECT_EQ(Ours("^[]$", 1, ""), 0);  // the empty class matches the empty text
    EXPECT_EQ(Ours("^[]$", 1, "a"), -1);
    EXPECT_EQ(Ours("^[^]$", 1, "x"), 0);
    EXPECT_EQ(Ours("^[^]$", 1, "\xff"), 0);
    EXPECT_EQ(Ours("^[^]$", 1, ""), -1);
    EXPECT_EQ(Ours("a", 0, "A"), 0);
    EXPECT_EQ(Ours("a", 1, "A"), -1);
    EXPECT_EQ(Ours("^[a-z]$", 0, "Q"), 0);
    EXPECT_EQ(Ours("^[a-c]$", 0, "C"), 0);
    EXPECT_EQ(Ours("^[A-c]$", 0, "z"), -1);  // ends of different case: no other case
    EXPECT_EQ(Ours("^[A-c]$", 0, "Q"), 0);
    EXPECT_EQ(Ours("^[a^b]$", 1, "^"), 0);
    EXPECT_EQ(Ours("^[^abc]$", 0, "B"), -1);
    EXPECT_EQ(Ours("^[*+?().|]+$", 1, "*+?().|"), 0);
}

TEST(Regexp, SyntaxErrors) {
    for (const char* p :
         {"a**", "()", "a|", "|a", "[-a]", "[a-]", "", "^", "$", "^$", "(a", "a)", "]", "a[b", "*a", "a|*", "[^^]"}) {
        regexp re;
        EXPECT_EQ(re.comp(p, 0), 0) << p;
        EXPECT_EQ(re.poprawny(), 0) << p;
        std::vector<uint32_t> pos;
        EXPECT_EQ(re.SearchString("anything", pos, 0), 0);
    }
    EXPECT_EQ(Ours("a-b", 1, "xa-b"), 1);
    EXPECT_EQ(Ours("a^b", 1, "xa^b"), 1);
    EXPECT_EQ(Ours("^-", 1, "-x"), 0);
    // A final '$' anchors even behind a backslash, which then stands for itself.
    regexp re;
    ASSERT_EQ(re.comp("a\\$", 1), 1);
    EXPECT_EQ(re.AnchorMode(), 2);
    std::vector<uint32_t> pos;
    EXPECT_EQ(re.SearchString("xa\\", pos, 0), 1);
    EXPECT_EQ(pos.back(), 1u);
    EXPECT_EQ(re.SearchString("xa$", pos, 0), 0);
    EXPECT_EQ(Ours("\\.", 1, "ab.c"), 2);
}

TEST(Regexp, StackLimitOf500Entries) {
    EXPECT_TRUE(Compiles(std::string(499, 'a')));
    regexp re;
    EXPECT_EQ(re.comp(std::string(500, 'a'), 0), 0);
    EXPECT_EQ(re.LastError(), "yacc stack overflow");
    EXPECT_TRUE(Compiles(std::string(499, '?'), regexp::kWildcard));
    EXPECT_FALSE(Compiles(std::string(500, '?'), regexp::kWildcard));
    // Anchors are not part of the sequence.
    EXPECT_TRUE(Compiles("^" + std::string(499, 'a') + "$"));
    // A class keeps its opening bracket, its members and the empty tail.
    EXPECT_TRUE(Compiles("[" + std::string(497, 'a') + "]"));
    EXPECT_FALSE(Compiles("[" + std::string(498, 'a') + "]"));
    // Nested groups count too.
    // Nested groups count too: each open group keeps its '(' until its ')'
    // is shifted behind the group's contents.
    EXPECT_TRUE(Compiles(std::string(497, '(') + "a" + std::string(497, ')')));
    EXPECT_FALSE(Compiles(std::string(498, '(') + "a" + std::string(498, ')')));
    // Long texts of separate sequences inside alternatives are fine.
    std::string alt;
    for (int i = 0; i < 100; ++i) alt += (i ? "|" : "") + std::string(3, char('a' + i % 26));
    EXPECT_TRUE(Compiles(alt));
}

TEST(Regexp, StateLimit) {
    // (a|b)*a(a|b){n} needs 2^(n+1) deterministic states.
    auto pattern = [](int n) {
        std::string p = "(a|b)*a";
        for (int i = 0; i < n; ++i) p += "(a|b)";
        return p;
    };
    regexp ok;
    ASSERT_EQ(ok.comp(pattern(12), 1), 1);
    EXPECT_GE(ok.StateCount(), 8192u);  // plus the start state (not minimised)
    EXPECT_LE(ok.StateCount(), 8193u);
    std::vector<uint32_t> pos;
    EXPECT_EQ(ok.SearchString("bbbabbbbbbbbbbbb", pos, 0), 1);
    EXPECT_EQ(pos.back(), 0u);
    regexp tooMany;
    EXPECT_EQ(tooMany.comp(pattern(15), 1), 0);
    EXPECT_EQ(tooMany.LastError(), "too many states");
    EXPECT_EQ(tooMany.poprawny(), 0);
}

// Patterns whose automaton would be huge are refused or compiled within a
// fixed amount of work, and searches that may start anywhere cost the text's
// length times the pattern's, not its square.
TEST(Regexp, WorkIsBounded) {
    // A wildcard '*' followed by many '?' (a fuzzer found it): 2^n states.
    const std::string blowup = ")*?0)*?0????????????d";
    regexp wild;
    const int compiled = wild.comp(blowup, regexp::kWildcard);
    if (!compiled) {
        EXPECT_EQ(wild.LastError(), "too many states");
    }
    // Unanchored search on a text where every start runs to its end.
    regexp re;
    ASSERT_EQ(re.comp("(a|b)*c", 1), 1);
    std::string text(200000, 'a');
    std::vector<uint32_t> pos;
    EXPECT_EQ(re.SearchString(text.c_str(), pos, 0), 0);
    text += "c";
    EXPECT_EQ(re.SearchString(text.c_str(), pos, 0), 1);
    EXPECT_EQ(pos.back(), 0u);
    // The leftmost start wins over an earlier end, and an end anchor holds.
    ASSERT_EQ(re.comp("abcd|c", 1), 1);
    EXPECT_EQ(re.SearchString("xabcd", pos, 0), 1);
    EXPECT_EQ(pos.back(), 1u);
    ASSERT_EQ(re.comp("b+$", 1), 1);
    EXPECT_EQ(re.SearchString("abbabb", pos, 0), 1);
    EXPECT_EQ(pos.back(), 4u);
    EXPECT_EQ(re.SearchString("abba", pos, 0), 0);
}

TEST(Regexp, Wildcards) {
    const int W = regexp::kWildcard | regexp::kMatchCase;
    EXPECT_EQ(Ours("a.c", W, "a.c"), 0);
    EXPECT_EQ(Ours("a.c", W, "abc"), -1);
    EXPECT_EQ(Ours("(x)", W, "(x)"), 0);
    EXPECT_EQ(Ours("^a*$", W, "abc"), 0);
    EXPECT_EQ(Ours("^a*$", W, "xbc"), -1);
    EXPECT_EQ(Ours("x", W, "xy"), -1);       // the whole text must match
    EXPECT_EQ(Ours("*.vhd", W, ".vhd"), 0);  // '*' matches the empty sequence
    EXPECT_EQ(Ours("*.VHD", regexp::kWildcard, "top.vhd"), 0);
    EXPECT_EQ(Ours("f?o[0-9]", W, "foo7"), 0);
    EXPECT_EQ(Ours("]", W, "]"), -2);
    regexp re;
    ASSERT_EQ(re.comp("*", W), 1);
    EXPECT_EQ(re.AnchorMode(), 0);
}

TEST(Regexp, AgreesWithPosixOnTable) {
    struct Row {
        const char* ours;
        int flags;
        const char* ere;
        bool icase;
    } rows[] = {
        {"abc", 1, "abc", false},
        {"^abc", 1, "^abc", false},
        {"abc$", 1, "abc$", false},
        {"^abc$", 1, "^abc$", false},
        {"a(b|c)*d", 1, "a(b|c)*d", false},
        {"x+y?", 1, "x+y?", false},
        {"(ab|a)(c|bcd)", 1, "(ab|a)(c|bcd)", false},
        {"[a-c]+z", 1, "[a-c]+z", false},
        {"[z-a]", 1, "[a-z]", false},
        {"[^a-c]", 1, "[^a-c]", false},
        {"a.c", 1, "a.c", false},
        {"^[]$", 1, "^()$", false},
        {"[^]b", 1, ".b", false},
        {"a^b", 1, "a\\^b", false},
        {"a-b", 1, "a-b", false},
        {"AbC", 0, "AbC", true},
        {"[a-c]x", 0, "[a-c]x", true},
        {"\\(a\\)", 1, "\\(a\\)", false},
        {"(a*)*b", 1, "(a*)*b", false},
        {"a|b|c", 1, "a|b|c", false},
        {"colou?r", 0, "colou?r", true},
    };
    const std::vector<std::string> texts = {
        "",
        "abc",
        "xabc",
        "abcx",
        "xxabcxx",
        "abd",
        "abbcbd",
        "ad",
        "xy",
        "yyx",
        "zzz",
        "aaz",
        "bcz",
        "d",
        "axc",
        "a.c",
        "a^b",
        "a-b",
        "ABC",
        "aBc",
        "CX",
        "(a)",
        "aaab",
        "b",
        "c",
        "color",
        "COLOUR",
        "a\xff"
        "b",
    };
    for (const auto& r : rows)
        for (const auto& t : texts)
            EXPECT_EQ(Ours(r.ours, r.flags, t), Posix(r.ere, r.icase, t))
                << "pattern " << r.ours << " text '" << t << "'";
}

TEST(Regexp, AgreesWithPosixOnGeneratedPatterns) {
    std::mt19937 rng(20261212);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::function<std::string(int)> alt, seq, atom;
    atom = [&](int depth) -> std::string {
        switch (pick(depth > 2 ? 5 : 7)) {
        case 0:
        case 1: return std::string(1, "abc"[pick(3)]);
        case 2: return ".";
        case 3: return pick(2) ? "[ab]" : "[^a]";
        case 4: return "[a-c]";
        default: return "(" + alt(depth + 1) + ")";
        }
    };
    seq = [&](int depth) {
        std::string s;
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) {
            s += atom(depth);
            const int q = pick(6);
            if (q == 0)
                s += "*";
            else if (q == 1)
                s += "+";
            else if (q == 2)
                s += "?";
        }
        return s;
    };
    alt = [&](int depth) {
        std::string s = seq(depth);
        while (pick(4) == 0) s += "|" + seq(depth);
        return s;
    };
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string inner = alt(0);
        const int anchor = pick(4);
        // Anchors bind the whole pattern here, only the first or last
        // alternative in POSIX: the oracle gets the inner pattern grouped.
        std::string p = inner, ere = "(" + inner + ")";
        if (anchor & 1) p = "^" + p, ere = "^" + ere;
        if (anchor & 2) p += "$", ere += "$";
        const bool icase = pick(2) == 0;
        regexp re;
        ASSERT_EQ(re.comp(p, icase ? 0 : regexp::kMatchCase), 1) << p;
        for (int k = 0; k < 12; ++k) {
            std::string t;
            const int len = pick(8);
            for (int j = 0; j < len; ++j) t += "abcAx"[pick(5)];
            std::vector<uint32_t> pos;
            const int ours = re.SearchString(t.c_str(), pos, 0) ? static_cast<int>(pos.back()) : -1;
            EXPECT_EQ(ours, Posix(ere, icase, t)) << "pattern " << p << " text '" << t << "'";
            ++compared;
        }
    }
    EXPECT_EQ(compared, 4800);
}

TEST(Regexp, WildcardsAgreeWithFnmatch) {
    struct Row {
        const char* ours;
        const char* glob;
    } rows[] = {
        {"*.vhd", "*.vhd"},   {"a?c", "a?c"},   {"[a-c]*", "[a-c]*"}, {"[^x]*", "[!x]*"},   {"*", "*"},
        {"a(b)+|", "a(b)+|"}, {"\\*x", "\\*x"}, {"*a*b*", "*a*b*"},   {"[z-a]x", "[a-z]x"},
    };
    const std::vector<std::string> texts = {"",       "top.vhd", ".vhd", "abc", "a.c", "xab", "bzz",
                                            "a(b)+|", "*x",      "ab",   "aXb", "zx",  "qx",  "top.vhdl"};
    for (const auto& r : rows)
        for (const auto& t : texts) {
            const int ours = Ours(r.ours, regexp::kWildcard | regexp::kMatchCase, t);
            const int ref = fnmatch(r.glob, t.c_str(), 0) == 0 ? 0 : -1;
            EXPECT_EQ(ours, ref) << "pattern " << r.ours << " text '" << t << "'";
            const int oursI = Ours(r.ours, regexp::kWildcard, t);
            const int refI = fnmatch(r.glob, t.c_str(), FNM_CASEFOLD) == 0 ? 0 : -1;
            EXPECT_EQ(oursI, refI) << "pattern " << r.ours << " text '" << t << "' ignoring case";
        }
}

TEST(Regexp, CopiesAreIndependent) {
    regexp a;
    ASSERT_EQ(a.comp("ab", 1), 1);
    regexp b = a;
    ASSERT_EQ(a.comp("zz", 1), 1);
    EXPECT_EQ(Ours("ab", 1, "xab"), 1);
    std::vector<uint32_t> pos;
    EXPECT_EQ(b.SearchString("xab", pos, 0), 1);
    EXPECT_EQ(a.SearchString("xab", pos, 0), 0);
}
