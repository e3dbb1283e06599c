// EDIF lexer: tokens, strings, numbers, skipping and the keyword table.
#include <cmath>

#include "nxtest.h"

namespace {

using nxtest::Contains;

// src is declared last, so lx could not take it in an initialiser; the lexer is therefore built in
// the constructor body, once src holds the text and run is filled in.
struct Lex {
    nx::Run run;
    std::string log;
    std::unique_ptr<nx::Lexer> lx;
    explicit Lex(const std::string& text) : src(text) {
        // run keeps a pointer to log, so a Lex has to stay where it was built.
        run.capture = &log;
        run.inputOpen = true;
        run.inputName = "c:\\nets\\a.edf";
        lx = std::make_unique<nx::Lexer>(run, src);
    }
    std::string src;
};

// The message of the fatal error that reading all tokens raises, or "".
std::string FatalOf(const std::string& text) {
    Lex l(text);
    try {
        // The tokens are read only for the errors they raise; the loop ends at the end of the text
        // or by the exception.
        while (l.lx->Next() != nx::kTokEof) {}
    } catch (const nx::FatalError& e) {
        return e.what();
    }
    return "";
}

TEST(Lexer, KeywordTableIsCompleteAndOrdered) {
    EXPECT_EQ(nx::KeywordCount(), 272u);
    // Case does not matter in the lookup, but the whole word has to match: "cells" begins with a
    // keyword and is still refused below.
    for (const char* k : {"cell", "CELL", "Cell", "greaterThan", "logicWaveform", "overlapdistance", "e", "written"})
        EXPECT_TRUE(nx::IsKeyword(k)) << k;
    for (const char* k : {"", "foo", "cells", "edif2"}) EXPECT_FALSE(nx::IsKeyword(k)) << k;
}

TEST(Lexer, TokenKinds) {
    Lex l("(Cell &123abc -12 \"s\" )\n(greaterThan");
    EXPECT_EQ(l.lx->Next(), nx::kTokOpen);
    // The parenthesis and the keyword behind it form one token, and the keyword keeps its
    // spelling.
    EXPECT_EQ(l.lx->Text(), "Cell");
    EXPECT_EQ(l.lx->Next(), nx::kTokIdent);
    // The leading & is dropped; it lets an identifier start with a digit.
    EXPECT_EQ(l.lx->Text(), "123abc");
    EXPECT_EQ(l.lx->Next(), nx::kTokInt);
    EXPECT_EQ(l.lx->Int(), -12);
    EXPECT_EQ(l.lx->Next(), nx::kTokString);
    EXPECT_EQ(l.lx->String(), "s");
    EXPECT_EQ(l.lx->Next(), nx::kTokClose);
    EXPECT_EQ(l.lx->Next(), nx::kTokOpen);
    EXPECT_EQ(l.run.line, 2u);
    EXPECT_EQ(l.lx->Next(), nx::kTokEof);
    EXPECT_EQ(l.lx->Text(), "end-of-file");
}

// No delimiter follows the digits, so the end of the text has to finish the number without losing
// it.
TEST(Lexer, IntegerEndsAtEndOfFile) {
    Lex l("42");
    EXPECT_EQ(l.lx->Next(), nx::kTokInt);
    EXPECT_EQ(l.lx->Int(), 42);
    EXPECT_EQ(l.lx->Next(), nx::kTokEof);
}

TEST(Lexer, StringEscapesAndLineBreaks) {
    // Code 34 is the double quote. The line break inside the second string is dropped from its
    // text but still counted as a line.
    Lex l("\"a%34%b\" \"x\ny\" \"c:\\d\" \"%6 5%\"");
    l.lx->Next();
    EXPECT_EQ(l.lx->String(), "a\"b");
    l.lx->Next();
    EXPECT_EQ(l.lx->String(), "xy");
    EXPECT_EQ(l.run.line, 2u);
    l.lx->Next();
    EXPECT_EQ(l.lx->String(), "c:\\\\d");  // a backslash is kept doubled
    l.lx->Next();
    EXPECT_EQ(l.lx->String(), "A");  // digits only count: 65
}

TEST(Lexer, StringLengthLimit) {
    std::string ok(1024, 'x'), over(1025, 'x');
    // The limit is inclusive: 1024 characters pass, and one more is fatal although the message
    // speaks of truncation.
    EXPECT_EQ(FatalOf("\"" + ok + "\""), "");
    std::string m = FatalOf("\"" + over + "\"");
    EXPECT_TRUE(Contains(m, "string token has been truncated to 1024 characters")) << m;
}

TEST(Lexer, FatalErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"\n\n(foo", "c:\\nets\\a.edf(3): \"illegal keyword 'foo'\""},
        {"(1", "c:\\nets\\a.edf(1): \"illegal keyword ''\""},
        {"\"%200%\"", "c:\\nets\\a.edf(1): illegal integertoken in stringtoken '200'"},
        {"\"a\x01\"", "c:\\nets\\a.edf(1): illegal character '0x1' in string token 'a'"},
        {"\"open", "c:\\nets\\a.edf(1): unexpected end of file"},
    };
    for (const auto& c : cases) EXPECT_EQ(FatalOf(c.text), c.want) << c.text;
}

TEST(Lexer, OverlongTokenIsAnErrorWithItsLine) {
    std::string id(2000, 'a');
    std::string m = FatalOf("\n" + id);
    EXPECT_TRUE(Contains(m, "(2): token too long")) << m;
    m = FatalOf("(" + std::string(1500, 'c'));
    EXPECT_TRUE(Contains(m, "(1): token too long")) << m;
    m = FatalOf(std::string(1500, '7'));
    EXPECT_TRUE(Contains(m, "token too long")) << m;
}

TEST(Lexer, WarningsForLongAndIllegalIdentifiers) {
    Lex l("\n\n\n\n\n\nA$B " + std::string(300, 'z'));
    EXPECT_EQ(l.lx->Next(), nx::kTokIdent);
    EXPECT_EQ(l.lx->Text(), "A$B");
    EXPECT_TRUE(Contains(l.log, "WARNING! line(7) - character '$' is not correct for EDIF 200")) << l.log;
    EXPECT_EQ(l.lx->Next(), nx::kTokIdent);
    EXPECT_TRUE(Contains(l.log, "token too long")) << l.log;
}

TEST(Lexer, SkipFormIgnoresParenthesesInStrings) {
    Lex l("(cell \"(((\" (b) ) next");
    EXPECT_EQ(l.lx->Next(), nx::kTokOpen);
    // The opening token is already read, so the skip runs to the parenthesis that closes cell.
    // Counting the three inside the string would carry it past next.
    l.lx->SkipForm();
    EXPECT_EQ(l.lx->Next(), nx::kTokIdent);
    EXPECT_EQ(l.lx->Text(), "next");
    Lex t("(b (c)");
    try {
        t.lx->SkipForm();
        ADD_FAILURE() << "no error at end of file";
    } catch (const nx::FatalError& e) {
        EXPECT_TRUE(Contains(e.what(), "unexpected end of file"));
    }
}

TEST(Lexer, ScaledNumbers) {
    Lex l("(e 15 -1) 7 (e 0 0)");
    // A mantissa and a power of ten: 15 times 10 to the -1 is 1.5. A plain integer is accepted as
    // well.
    EXPECT_DOUBLE_EQ(l.lx->ReadNumber(), 1.5);
    EXPECT_DOUBLE_EQ(l.lx->ReadNumber(), 7.0);
    try {
        l.lx->ReadNumber();
        ADD_FAILURE() << "(e 0 0) accepted";
    } catch (const nx::FatalError& e) {
        EXPECT_TRUE(Contains(e.what(), "exceeded exponent range")) << e.what();
    }
    Lex s("\"x\"");
    try {
        s.lx->ReadNumber();
        ADD_FAILURE();
    } catch (const nx::FatalError& e) {
        EXPECT_TRUE(Contains(e.what(), "Scaled integer expected, found 'x'")) << e.what();
    }
}

}  // namespace
