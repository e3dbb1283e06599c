/*
 * Checks the text-cutting functions of ukit against literal texts and fixed answers. Many come in
 * several shapes: one changes a std::string, one works inside a char buffer and returns a pointer
 * into it, and one narrows a std::string_view. A cutting function returns the word and leaves the
 * rest in its argument, so the tests check both. The Views tests then hold view and string forms
 * to the same results.
 */
#include <ukit40/scan.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace ukit;

TEST(Trim, StringForms) {
    EXPECT_EQ(LTrim("  #a", "#"), "a");
    // The forms that return a string drop white space as well as the given set, so a null set
    // still trims blanks.
    EXPECT_EQ(RTrim("   ", nullptr), "");
    EXPECT_EQ(RTrim("a;; ", ";"), "a");
    EXPECT_EQ(Trim(" (x) ", "()"), "x");
    EXPECT_EQ(LTrim(static_cast<const char*>(nullptr), "#"), "");
    std::string s = "  ab  ";
    TrimLeft(s, "a");  // white space only when it is in the set
    EXPECT_EQ(s, "  ab  ");
    TrimLeft(s, " a");
    EXPECT_EQ(s, "b  ");
    TrimRight(s, " ");
    EXPECT_EQ(s, "b");
    // One call takes off both layers, while RemoveSurrounds, tested below, turns ((a)) into (a).
    s = "((x))";
    RemoveBraces(s, "(", ")");
    EXPECT_EQ(s, "x");
    s = "abc";
    TrimLeft(s, nullptr);
    EXPECT_EQ(s, "abc");
}

TEST(Trim, InPlaceForms) {
    char a[] = "  x y  ";
    EXPECT_STREQ(Trim(a, nullptr), "x y");
    char b[] = "   ";
    char* r = Trim(b, nullptr);  // all blank: RTrim leaves it, LTrim runs to its end
    EXPECT_EQ(r, b + 3);
    EXPECT_STREQ(b, "   ");
    char c[] = "";
    EXPECT_EQ(RTrim(c, nullptr), c);
    EXPECT_EQ(LTrim(static_cast<char*>(nullptr), nullptr), nullptr);
}

TEST(Skip, CountsAndEnds) {
    EXPECT_EQ(Skip("abcdef", 2), "cdef");
    EXPECT_EQ(Skip("abc", 3), "");
    EXPECT_EQ(SkipRight("abcdef", 2), "abcd");
    EXPECT_EQ(SkipRight("abc", 5), "");
    EXPECT_EQ(CountLeadSpaces("  \tx"), 2);
    EXPECT_EQ(CountLeadSpaces(nullptr), 0);
    EXPECT_EQ(IsValid(""), 1);
    EXPECT_EQ(IsValid(nullptr), 0);
}

TEST(Words, GetNextWordAndNextWord) {
    // Leading white space is dropped, but the delimiter stays at the front of the rest. A caller
    // that wants the following word has to get past that comma first.
    std::string s = "  abc,def";
    EXPECT_EQ(GetNextWord(s, ","), "abc");
    EXPECT_EQ(s, ",def");
    s = "word";
    EXPECT_EQ(GetNextWord(s, ","), "word");
    EXPECT_EQ(s, "");
    s = ",,a b,c";
    EXPECT_EQ(nextWord(s, ","), "a b");  // white space counts only when a delimiter
    EXPECT_EQ(s, ",c");

    // Openers and closers pair up by position. The two failures match the FindMatch results tested
    // below: where the outer closer is missing, the whole rest is the word, and where a nested
    // opener is unmatched, the bracket counts as an ordinary letter and the word ends at the
    // blank.
    struct Case {
        const char* in;
        const char* word;
        const char* rest;
    } cases[] = {
        {"  (a (b) c) d", "(a (b) c)", " d"},
        {"(a b", "(a b", ""},  // no closer: the rest is the word
        {"x y", "x", " y"},
        {"[q] r", "[q]", " r"},
        {"((a b", "((a", " b"},    // unmatched nested opener: a plain word
        {"((a) b", "((a) b", ""},  // outer closer missing: the rest
    };
    for (const auto& c : cases) {
        std::string t = c.in;
        EXPECT_EQ(NextWord(t, "([", ")]", " "), c.word) << c.in;
        EXPECT_EQ(t, c.rest) << c.in;
    }
    std::string e;
    EXPECT_EQ(NextWord(e, "(", ")", " "), "");
    std::string n = "abc";
    EXPECT_EQ(NextWord(n, nullptr, ")", " "), "");
    EXPECT_EQ(n, "abc");
}

TEST(Words, InPlaceNextWordAndSDWord) {
    char buf[] = "  alpha,beta";
    std::string w;
    // The buffer form returns the place of the delimiter inside buf, or null once the word reaches
    // the end of the text, so a loop can stop on null.
    char* p = NextWord(buf, w, ",");
    EXPECT_EQ(w, "alpha");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, ",beta");
    char end[] = "last";
    EXPECT_EQ(NextWord(end, w, ","), nullptr);
    EXPECT_EQ(w, "last");

    char sd[] = "  one two";
    int pos = -1;
    // pos is the offset of the word's end, not its length: two blanks and three letters give 5,
    // the same place as the returned pointer.
    char* q = GetSDWord(sd, w, &pos);
    EXPECT_EQ(w, "one");
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(q, sd + 5);
    char empty[] = "";
    EXPECT_EQ(GetSDWord(empty, w, &pos), empty);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(w, "");
}

TEST(Words, GetBracedWordTable) {
    // GetBracedWord drops the outer pair and _GetBracedWord keeps it, but both must leave the same
    // rest. A blank after a closer is consumed, while a plain word leaves its blank in front of
    // the rest. An empty pair stays () in both columns.
    struct Case {
        const char* in;
        const char* braced;  // GetBracedWord
        const char* keep;    // _GetBracedWord
        const char* rest;
    } cases[] = {
        {"(a b) c", "a b", "(a b)", "c"}, {"((a)) c", "(a)", "((a))", "c"},          {"(a", "(a", "(a", ""},
        {", (x)  y", "x", "(x)", "y"},    {"plain rest", "plain", "plain", " rest"}, {"() z", "()", "()", "z"},
        {"[1 2]k", "1 2", "[1 2]", "k"},
    };
    for (const auto& c : cases) {
        std::string a = c.in, b = c.in;
        EXPECT_EQ(GetBracedWord(a, ",", "([", ")]"), c.braced) << c.in;
        EXPECT_EQ(a, c.rest) << c.in;
        EXPECT_EQ(_GetBracedWord(b, ",", "([", ")]"), c.keep) << c.in;
        EXPECT_EQ(b, c.rest) << c.in;
    }
}

TEST(Words, NextTokenTable) {
    // Words are joined by the first joiner whatever stood between them, so a+b c becomes a+b+c. In
    // x,,y both commas are consumed, while a leading stop still yields an empty token.
    struct Case {
        const char* in;
        const char* stops;
        const char* joiners;
        const char* token;
        const char* rest;
    } cases[] = {
        {"a b (c d), e", ",", " ", "a b (c d)", " e"},
        {"x,,y", ",", " ", "x", "y"},
        // A stop after a blank is swallowed with the blank: the stops are
        // among the delimiters that each word is trimmed of.
        {"  p   q ;r", ";", " ", "p q r", ""},
        {"  p   q; r", ";", " ", "p q", " r"},
        // A word is cut at a stop even inside an unopened bracket.
        {"f(1, 2) g", ",", " ", "f(1", " 2) g"},
        {",lead", ",", " ", "", "lead"},
        {"a+b c", ",", "+ ", "a+b+c", ""},
        {"", ",", " ", "", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(NextToken(s, c.stops, "(", ")", c.joiners), c.token) << c.in;
        EXPECT_EQ(s, c.rest) << c.in;
    }
    std::string s = "a b";
    // Without a joiner nothing is read and the text stays as it was, so a loop that waits for
    // empty text would not end.
    EXPECT_EQ(NextToken(s, ",", "(", ")", ""), "");
    EXPECT_EQ(s, "a b");
    EXPECT_EQ(NextToken(s, nullptr, "(", ")", " "), "");
}

TEST(Lines, GetLineNextLine) {
    std::string s = "one\r\ntwo";
    EXPECT_EQ(GetLine(s), "one\r");
    EXPECT_EQ(s, "two");
    EXPECT_EQ(GetLine(s), "two");
    EXPECT_EQ(s, "");
    char buf[] = "a\nb";
    EXPECT_STREQ(NextLine(buf), "b");
    char one[] = "ab";
    // With no further line the buffer form returns the terminating zero, unlike the buffer form of
    // NextWord, which returns null.
    EXPECT_EQ(NextLine(one), one + 2);
    EXPECT_EQ(NextLine(static_cast<char*>(nullptr)), nullptr);
    EXPECT_EQ(NextLine(static_cast<const char*>("x\ny\nz")), "y\nz");
    EXPECT_EQ(NextLine(static_cast<const char*>("xyz")), "");
}

TEST(Pstrtok, SavedPosition) {
    char buf[] = "a,,b";
    // A null text continues from a position kept between calls, so two texts cannot be split in
    // turns. A run of delimiters counts as one.
    EXPECT_STREQ(pstrtok(buf, ","), "a");
    EXPECT_STREQ(pstrtok(nullptr, ","), "b");
    EXPECT_EQ(pstrtok(nullptr, ","), nullptr);
    EXPECT_EQ(pstrtok(nullptr, ","), nullptr);
    char only[] = ",,,";
    EXPECT_EQ(pstrtok(only, ","), nullptr);
}

TEST(Matching, FindMatchAndFindMatching) {
    EXPECT_EQ(FindMatch("(a(b)c)d", ')'), 6);
    // A missing outer closer gives the length of the text, so a caller must compare the answer
    // with the length before using it as an index.
    EXPECT_EQ(FindMatch("(abc", ')'), 4);
    EXPECT_EQ(FindMatch("((a)", ')'), 4);  // nested pair closed, outer closer missing
    EXPECT_EQ(FindMatch("((a", ')'), -1);  // nested opener unmatched
    EXPECT_EQ(FindMatch(nullptr, ')'), -1);
    EXPECT_EQ(FindMatch("(a)", '\0'), -1);
    char b[] = "[x[y]]z";
    EXPECT_EQ(FindMatching(']', b), b + 5);
    char c[] = "[[x]";
    EXPECT_EQ(FindMatching(']', c), c + 4);  // the terminating zero
    // Deep nesting does not exhaust the stack.
    std::string deep(200000, '(');
    deep += std::string(200000, ')');
    EXPECT_EQ(FindMatch(deep.c_str(), ')'), 399999);
}

TEST(Case, CapitalizeForms) {
    char a[] = "hello big-world 2nd";
    // The dash starts a new word just as a blank does. CapitalizeAlpha below also leaves x2 alone,
    // although it starts with a letter.
    EXPECT_STREQ(Capitalize(a, "-"), "Hello Big-World 2nd");
    char b[] = "hello x2 big-world";
    EXPECT_STREQ(CapitalizeAlpha(b, "-"), "Hello x2 Big-World");
    char c[] = "\xe9t\xe9";  // Windows-1252 e-acute
    EXPECT_STREQ(Capitalize(c, nullptr), "\xc9t\xe9");
}

TEST(Search, SearchStringFlags) {
    std::vector<uint32_t> pos;
    EXPECT_EQ(SearchString("xab ab", "ab", pos, kSearchWholeWord), 1);
    EXPECT_EQ(SearchString("xab ab", "ab", pos, 0), 1);
    ASSERT_EQ(pos.size(), 2u);
    // Positions count from 1: ab at indexes 1 and 4 is reported as 2 and 5. The whole word search
    // ran first and skips the ab inside xab, which is why 5 stands before 2.
    EXPECT_EQ(pos[0], 5u);
    EXPECT_EQ(pos[1], 2u);
    pos.clear();
    EXPECT_EQ(SearchString("xAB ab", "ab", pos, 0), 1);
    EXPECT_EQ(pos.back(), 2u);
    EXPECT_EQ(SearchString("xAB ab", "ab", pos, kSearchCaseSensitive), 1);
    EXPECT_EQ(pos.back(), 5u);
    EXPECT_EQ(SearchString("AB", "ab", pos, kSearchCaseSensitive), 0);
    EXPECT_EQ(SearchString("f(ab)", "ab", pos, kSearchWholeWord), 1);
    EXPECT_EQ(pos.back(), 3u);
    EXPECT_EQ(SearchString(nullptr, "ab", pos, 0), 0);
    EXPECT_EQ(SearchString("abab", "x", pos, 0), 0);
}

TEST(Split, LinesAndSpaces) {
    std::vector<std::string> lines{"old"};
    SplitToLines("a b\nc", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"a b", "c"}));
    SplitToLines("a\n\nb", lines);  // an empty line ends the splitting
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "\nb"}));
    SplitToLines("", lines);
    EXPECT_TRUE(lines.empty());
    // Here a blank line is dropped and the lines after it are still read, whereas in SplitToLines
    // the unread rest becomes the last entry.
    SplitToLinesRemoveSpaces("  a \n   \n b ", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

TEST(Misc, RemoveSurroundsAndFormatToBase) {
    EXPECT_EQ(RemoveSurrounds("(a)", "(", ")"), "a");
    EXPECT_EQ(RemoveSurrounds("((a))", "(", ")"), "(a)");
    EXPECT_EQ(RemoveSurrounds("()", "(", ")"), "()");
    EXPECT_EQ(RemoveSurrounds("a)", "(", ")"), "a");
    EXPECT_EQ(RemoveSurrounds(nullptr, "(", ")"), "");
    // Zeros are added in front: 101 in base 2 grows to eight places, 1011 in base 8 to six and abc
    // in base 16 to four. Base 10 is left as it is.
    struct Case {
        const char* in;
        int base;
        const char* out;
    } cases[] = {{"101", 2, "00000101"}, {"1011", 8, "001011"}, {"abc", 16, "0abc"},
                 {"x", 2, "x"},          {"12", 10, "12"},      {"01234567", 2, "01234567"}};
    for (const auto& c : cases) {
        std::string s = c.in;
        EXPECT_STREQ(FormatToBase(s, c.base), c.out);
    }
}

// The view forms cut the same words as the string forms and leave the same
// rest, over texts that exercise brackets, stops and blanks.
TEST(Views, AgreeWithStringForms) {
    const char* texts[] = {
        "  (a (b) c) d", "(a b",       "x y",       "[q] r", "((a b", "((a) b", "",         "   ",     "a b (c d), e",
        "x,,y",          "  p   q ;r", "f(1, 2) g", ",lead", "() z",  "[1 2]k", ", (x)  y", "'a b' c", "\"q\" \"r s\"",
    };
    // `cut` is called once on a string and once on a view of the same text.
    auto expectSame = [](const char* t, const char* what, auto cut) {
        std::string s = t;
        std::string_view v = t;
        EXPECT_EQ(cut(v), cut(s)) << what << ": " << t;
        EXPECT_EQ(v, s) << what << ": " << t;
    };
    for (const char* t : texts) {
        expectSame(t, "NextWord", [](auto& x) { return NextWord(x, "([", ")]", " ,"); });
        expectSame(t, "GetBracedWord", [](auto& x) { return GetBracedWord(x, ",", "([", ")]"); });
        expectSame(t, "_GetBracedWord", [](auto& x) { return _GetBracedWord(x, ",", "(['\"", ")]'\""); });
        expectSame(t, "NextToken", [](auto& x) { return NextToken(x, ",;", "(", ")", " "); });
        expectSame(t, "GetNextWord", [](auto& x) { return GetNextWord(x, ","); });
        expectSame(t, "nextWord", [](auto& x) { return nextWord(x, ", "); });
        expectSame(t, "Trim", [](auto& x) {
            Trim(x, " ,(");
            return std::string(x);
        });
    }
}

TEST(Views, FindMatchIndex) {
    EXPECT_EQ(FindMatch(std::string_view("(a(b)c)d"), ')'), 6u);
    EXPECT_EQ(FindMatch(std::string_view("(abc"), ')'), 4u);  // no closer: the length
    // The view form answers npos where the pointer form answers -1.
    EXPECT_EQ(FindMatch(std::string_view("((a"), ')'), std::string_view::npos);
    EXPECT_EQ(FindMatch(std::string_view(""), ')'), std::string_view::npos);
    EXPECT_EQ(FindMatch(std::string_view("'a'b'"), '\''), 2u);  // equal brackets do not nest
    // A view may end before the text does.
    EXPECT_EQ(FindMatch(std::string_view("(ab)").substr(0, 3), ')'), 3u);
}

// A text of many items is read to its end through one view, each token cut
// off the front.
TEST(Views, LongTextReadToTheEnd) {
    std::string text;
    const int n = 20000;
    // The comma inside each bracket pair must not end a token, so one item gives one token and
    // count reaches n.
    for (int i = 0; i < n; ++i) text += (i ? ", (v " : "(v ") + std::to_string(i) + ", x) 5ns";
    // A view only moves its start at each cut, whereas a string would have to shift the remaining
    // text each time.
    std::string_view v = text;
    int count = 0;
    std::string last;
    while (!v.empty()) {
        last = NextToken(v, ",", "(", ")", " ");
        ++count;
    }
    EXPECT_EQ(count, n);
    EXPECT_EQ(last, "(v " + std::to_string(n - 1) + ", x) 5ns");
}
