/*
 * Checks the parser and printer for type texts and the TypeDesc tree between them. ParseTypeText
 * turns a text into a tree or reports a message and an offset; PrintTypeText must give back the
 * identical bytes. Since several spellings of one type are accepted, the tree has to remember
 * details such as a short header or a trailing blank. Other tests read the tree's contents, feed
 * it broken or overly deep texts, print trees built by hand, and check the helpers for names and
 * identifiers.
 */
#include "tracecore/typetext.h"

#include <gtest/gtest.h>

#include "tracecore/typebuilders.h"

using namespace tracecore;

namespace {

// Texts as the kernel, the builders and the fixed tables write them.
const char* const kTexts[] = {
    "t#4#TIME",
    "e#3#bitc2 01",
    "e#9#std_logicc9 UX01ZWLH-",
    "e#10#std_ulogicc9 UX01ZWLH-",
    "i#7#integerrict-2147483648 2147483647",
    "i#7#integerrict-2147483648 2147483647 ",
    "i#8#natural0rict0 2147483647 ",
    "f#4#realrrct-1.79769e+308 1.79769e+308",
    "f#4#realrrct-1.79769313486231570814527423732e+308 1.79769313486231570814527423732e+308 ",
    "a#10#bit_vector1 riut0 2147483647 eBIT c2 01",
    "a#16#std_logic_vector1 riut0 2147483647 estd_logic c9 UX01ZWLH-",
    "a#17#std_ulogic_vector1 riut0 2147483647 estd_ulogic c9 UX01ZWLH-",
    "a#16#std_logic_vector1 ricd7 0 e#9#std_logicc9 UX01ZWLH-",
    "a#22#mem(7 downto 0,0 to 3)2 ricd7 0 rict0 3 e#9#std_logicc9 UX01ZWLH-",
    "a#6#string1 riut1 2147483647 e#9#characters3 NUL '  'a ",
    "a#4#tarr1 rict0 3 t#4#TIME",
    "a#4#tarr1 riut#4#TIME",
    "e#5#states2 IDLE RUN ",
    "e#5#states2 IDLE RUN",
    "e#4#sub4s4 '? '? C D ",
    "e#4#subcc4 ??01",
    "e#3#exts1 \\a b\\ ",
    "e#4#ext2s2 \\a b\\ \\c\\\\d\\ ",
    "h#8#distancer8ct0 1000000 um 2 mm 1000 0 m 1000 1 ",
    "h#4#volt"
    "ric"
    "t0 1000 mv 1 v 1000 0 ",
    "r#3#rec2 a e#3#bitc2 01b i#7#integerrict0 7 ",
    "r#3#rec2 a e#3#bitc2 01 b i#7#integerrict-2147483648 2147483647",
    "r#5#outer1 inner r#5#inner1 x t#4#TIME",
    "p#3#ptr",
    "l#4#filei#7#integerrict0 9 ",
    "a#6#matrix2 rict0 1 ricd3 0 a#3#row1 rict0 1 e#3#bitc2 01",
    "a#6#oddarr1 ricd3 3 estd_logic c9 UX01ZWLH-",
};

// Some listed texts differ in a single detail, such as integer with and without a final blank, or
// a bound with 6 or 30 digits. A printer that normalised such details would fail here.
TEST(TypeText, EveryListedTextParsesAndPrintsBackByteForByte) {
    for (const char* text : kTexts) {
        TypeTextError err;
        auto d = ParseTypeText(text, &err);
        ASSERT_TRUE(d) << text << ": " << err.message << " at " << err.offset;
        EXPECT_EQ(PrintTypeText(*d), text);
    }
    // The built-in texts for ids 0 to 8 must round-trip in the same way.
    for (int id = 0; id <= 8; ++id) {
        std::string text = StdTypeInfoText(id);
        auto d = ParseTypeText(text);
        ASSERT_TRUE(d) << id;
        EXPECT_EQ(PrintTypeText(*d), text);
    }
}

TEST(TypeText, StructureOfNestedTexts) {
    auto d = ParseTypeText("a#22#mem(7 downto 0,0 to 3)2 ricd7 0 rict0 3 e#9#std_logicc9 UX01ZWLH-");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, 'a');
    EXPECT_EQ(d->name, "mem(7 downto 0,0 to 3)");
    ASSERT_EQ(d->indexes.size(), 2u);
    EXPECT_EQ(d->indexes[0].dir, 'd');
    // Bounds keep the order in which they were written, so a downto range has the larger one on
    // the left.
    EXPECT_EQ(d->indexes[0].left, 7);
    EXPECT_EQ(d->indexes[1].right, 3);
    ASSERT_TRUE(d->element);
    EXPECT_EQ(d->element->name, "std_logic");
    EXPECT_EQ(d->element->literals.size(), 9u);

    auto r = ParseTypeText("r#5#outer1 inner r#5#inner1 x t#4#TIME");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->fields.size(), 1u);
    EXPECT_EQ(r->fields[0].name, "inner");
    // The inner record is the type of the outer field, so its own field x is reached through two
    // levels.
    EXPECT_EQ(r->fields[0].type->fields[0].type->kind, 't');

    auto h = ParseTypeText("h#8#distancer8ct0 1000000 um 2 mm 1000 0 m 1000 1 ");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->baseUnit, "um");
    ASSERT_EQ(h->units.size(), 2u);
    // In definedIn, 0 means the base unit and n means units[n-1]. Here m is 1000 times unit 1,
    // which is mm, and mm is 1000 times unit 0, the base um.
    EXPECT_EQ(h->units[1].definedIn, 1);

    auto sp = ParseTypeText("a#6#string1 riut1 2147483647 e#9#characters3 NUL '  'a ");
    ASSERT_TRUE(sp);
    // The text holds a quote and two blanks: the first blank is the character itself, the second
    // ends the literal.
    EXPECT_EQ(sp->element->literals[1], "' ");  // the space character literal
}

TEST(TypeText, BadTextsAreRefusedWithAnOffset) {
    const char* bad[] = {
        "",
        "x#3#abc",
        "i#7#integ",                // name shorter than its length
        "i#7#integerrict0",         // right bound missing
        "i#7#integerric0 1 ",       // no direction
        "i#7#integerrict0 1 junk",  // text after the type
        "e#3#bitc5 01",             // fewer characters than counted
        "e#3#bits2 a",              // fewer literals than counted
        "a#3#arr1 rict0 1 ",        // element missing
        "a#3#arr999999999999 rict0 1 e#3#bitc2 01",
        "r#3#rec2 a e#3#bitc2 01",  // second field missing
        "h#1#hr8ct0 1 u 1 v 5 3 ",  // unit defined in an unknown unit
        "i#-1#x",
        "i#99999999999999999999#x",
        "ebit",       // short header without a blank
        "t#04#TIME",  // numbers have one form
        "e#3#bits02 a b ",
    };
    // Counts, lengths and separators must match the text exactly, and a refusal must come with a
    // message.
    for (const char* text : bad) {
        TypeTextError err;
        EXPECT_FALSE(ParseTypeText(text, &err)) << text;
        EXPECT_FALSE(err.message.empty()) << text;
    }
}

TEST(TypeText, DeepNestingIsRefused) {
    std::string text;
    // An l type holds another type, so each repetition adds one level and the closing p type ends
    // the chain. The text is well formed; it is the depth of 200 that gets it refused, while 10
    // levels pass.
    for (int i = 0; i < 200; ++i) text += "l#1#f";
    text += "p#1#p";
    EXPECT_FALSE(ParseTypeText(text));
    std::string ok;
    for (int i = 0; i < 10; ++i) ok += "l#1#f";
    ok += "p#1#p";
    EXPECT_TRUE(ParseTypeText(ok));
}

TEST(TypeText, TreesBuiltInCodePrintInTheKernelForm) {
    TypeDesc el;
    el.kind = 'e';
    el.name = "std_logic";
    // With charForm set, the literals are single characters printed in one run after c and the
    // count.
    el.charForm = true;
    for (char c : std::string("UX01ZWLH-")) el.literals.emplace_back(1, c);
    TypeDesc arr;
    arr.kind = 'a';
    arr.name = "std_logic_vector(7 downto 0)";
    RangeDesc r;
    r.dir = 'd';
    r.left = 7;
    r.right = 0;
    arr.indexes.push_back(r);
    arr.element = std::make_unique<TypeDesc>(el);
    // A tree built in code gets the long header, with the name length counted by the printer: 28
    // characters including the bounds.
    EXPECT_EQ(PrintTypeText(arr), "a#28#std_logic_vector(7 downto 0)1 ricd7 0 e#9#std_logicc9 UX01ZWLH-");

    TypeDesc f;
    f.kind = 'f';
    f.name = "real";
    f.range.base = 'r';
    f.range.leftReal = -1.5;
    f.range.rightReal = 2.25;
    // The direction was not set, so the range prints with its default t, and the hand-built range
    // ends with a blank.
    EXPECT_EQ(PrintTypeText(f), "f#4#realrrct-1.5 2.25 ");
    // Real bounds use up to 30 significant digits, which exposes the binary value nearest to 0.1;
    // exact values such as 2.25 stay short.
    EXPECT_EQ(FormatRealBound(0.1), "0.100000000000000005551115123126");

    // The element is held through a unique_ptr, so copying a TypeDesc must clone it; otherwise the
    // rename below could not leave the copy unchanged.
    TypeDesc copy = arr;  // deep copy
    arr.element->name = "changed";
    EXPECT_EQ(copy.element->name, "std_logic");
}

TEST(TypeText, DisplayNamesAndIdentifiers) {
    // Tildes between words become blanks, those at the ends disappear, and braces become
    // parentheses.
    EXPECT_EQ(DecodeDisplayName("~a~b{7~downto~0}~"), "a b(7 downto 0)");
    EXPECT_EQ(DecodeDisplayName("~ext~a~"), "a");
    EXPECT_EQ(DecodeDisplayName("plain"), "plain");
    // Decoded names are cut to 511 characters.
    EXPECT_EQ(DecodeDisplayName(std::string(600, 'x')).size(), 511u);
    // The leading tilde is dropped and the identifier ends at the dollar sign.
    EXPECT_EQ(IdentifierForText("~idle$junk"), "idle");
    EXPECT_EQ(IdentifierForText("\\a\\\\b\\rest"), "\\a\\\\b\\");
    const char* text = "\\a\\\\b\\c";
    // A doubled backslash inside an extended identifier stands for one and does not close it, so
    // the skip passes six characters and stops at c.
    EXPECT_EQ(SkipExtendedID(text), text + 6);
    const char* open = "\\abc";
    // Without a closing backslash the skip runs to the end of the string and no further.
    EXPECT_EQ(SkipExtendedID(open), open + 4);
    const char* plain = "abc";
    // Text that does not start with a backslash is not skipped at all.
    EXPECT_EQ(SkipExtendedID(plain), plain);
}

}  // namespace
