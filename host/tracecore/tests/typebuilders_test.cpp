/*
 * Checks the functions that write type descriptions as compact texts into caller-supplied buffers.
 * The builders share a two-call protocol: a null buffer asks for the size, then a second call
 * fills a buffer of that size. Expected texts are spelled out exactly, and the results are also
 * fed to KTypeInfo and to ParseTypeText and PrintTypeText, so builder and readers must agree on
 * the format. The last test covers the field and literal items handed to the builders.
 */
#include "tracecore/typebuilders.h"

#include <gtest/gtest.h>

#include <vector>

#include "tracecore/typeinfo.h"
#include "tracecore/typetext.h"

using namespace tracecore;

namespace {

// Runs a builder through both calls and returns the text. The reported size includes the
// terminating zero, which is why the last byte of the buffer must be 0.
std::string Build(const std::function<HRESULT(char*, unsigned*)>& call) {
    unsigned size = 0;
    EXPECT_EQ(call(nullptr, &size), S_OK);
    std::vector<char> buf(size);
    EXPECT_EQ(call(buf.data(), &size), S_OK);
    EXPECT_EQ(buf.back(), 0);
    return std::string(buf.data());
}

TEST(TypeBuilders, StandardTexts) {
    unsigned size = 0;
    EXPECT_EQ(CreateStdTypeInfo(1, nullptr, &size), S_OK);
    // The text has 25 characters, plus one for the terminating zero.
    EXPECT_EQ(size, 26u);
    // One byte short: the text would fit without its terminator, yet the call must refuse it.
    char small[25];
    unsigned smallSize = sizeof small;
    EXPECT_EQ(CreateStdTypeInfo(1, small, &smallSize), E_INVALIDARG);
    char buf[26];
    unsigned bufSize = sizeof buf;
    EXPECT_EQ(CreateStdTypeInfo(1, buf, &bufSize), S_OK);
    EXPECT_STREQ(buf, "e#9#std_logicc9 UX01ZWLH-");
    // Valid ids run from 0 to 8, so the neighbours on both sides are refused even for a size
    // query.
    EXPECT_EQ(CreateStdTypeInfo(9, nullptr, &size), E_INVALIDARG);
    EXPECT_EQ(CreateStdTypeInfo(-1, nullptr, &size), E_INVALIDARG);
    EXPECT_EQ(CreateStdTypeInfo(0, nullptr, nullptr), E_INVALIDARG);

    std::string ch = Build([](char* b, unsigned* s) { return CreateStdTypeInfo(5, b, s); });
    // The name "character" is followed by the form letter s and the count 256. Searching backwards
    // from position 0 makes this a prefix test.
    EXPECT_EQ(ch.rfind("e#9#characters256 NUL SOH ", 0), 0u);
    // The space character is written as a quote and a blank, then the blank that ends each
    // literal, hence two blanks in a row.
    EXPECT_NE(ch.find(" USP '  '! "), std::string::npos);
    EXPECT_NE(ch.find(" '~ DEL C128 "), std::string::npos);
    EXPECT_NE(ch.find(" C159 '\xA0 "), std::string::npos);
}

TEST(TypeBuilders, ArrayText) {
    TArrayRange ranges[] = {{7, 0}, {0, 3}};
    std::string t = Build(
        [&](char* b, unsigned* s) { return CreateArrayTypeInfo("mem", ranges, 2, "e#9#std_logicc9 UX01ZWLH-", b, s); });
    // The builder appends the bounds to the name, and the length 22 counts the whole "mem(7 downto
    // 0,0 to 3)". The direction follows from the bounds: 7 to 0 falls, 0 to 3 rises.
    EXPECT_EQ(t, "a#22#mem(7 downto 0,0 to 3)2 ricd7 0 rict0 3 e#9#std_logicc9 UX01ZWLH-");
    KTypeInfo k(t);
    EXPECT_EQ(k.GetNbOfElements(), 32);

    TArrayRange same[] = {{3, 3}};
    std::string eq =
        Build([&](char* b, unsigned* s) { return CreateArrayTypeInfo("x", same, 1, "e#3#bitc2 01", b, s); });
    // Equal bounds count as downto, both in the name and in the range.
    EXPECT_EQ(eq, "a#13#x(3 downto 3)1 ricd3 3 e#3#bitc2 01");

    unsigned size = 0;
    EXPECT_EQ(CreateArrayTypeInfo(nullptr, ranges, 1, "e#3#bitc2 01", nullptr, &size), E_INVALIDARG);
    EXPECT_EQ(CreateArrayTypeInfo("x", nullptr, 1, "e#3#bitc2 01", nullptr, &size), E_INVALIDARG);
    EXPECT_EQ(CreateArrayTypeInfo("x", ranges, 1, nullptr, nullptr, &size), E_INVALIDARG);
    EXPECT_EQ(CreateArrayTypeInfo("x", ranges, 1, "e#3#bitc2 01", nullptr, nullptr), E_INVALIDARG);
    std::string longName(2000, 'n');
    // An overlong name is already refused by the size query, before any buffer is involved.
    EXPECT_EQ(CreateArrayTypeInfo(longName.c_str(), ranges, 1, "e#3#bitc2 01", nullptr, &size), E_INVALIDARG);
}

TEST(TypeBuilders, RecordAndEnumTexts) {
    TRecordField fields[2];
    fields[0].SetBoth("a", "e#3#bitc2 01");
    fields[1].SetBoth("b", "i#7#integerrict-2147483648 2147483647");
    std::string r = Build([&](char* b, unsigned* s) { return CreateRecordTypeInfo("rec", fields, 2, b, s); });
    // A blank separates the first field's type from the next field name; none is added after the
    // last field.
    EXPECT_EQ(r, "r#3#rec2 a e#3#bitc2 01 b i#7#integerrict-2147483648 2147483647");
    KTypeInfo kr(r);
    ASSERT_EQ(kr.GetNbOfFields(), 2);
    EXPECT_EQ(kr.GetFieldName(1), "b");
    EXPECT_EQ(kr.GetFieldTypeInfo(0), "e#3#bitc2 01");

    TEnumValue ab[] = {TEnumValue("a"), TEnumValue("b")};
    std::string e1 = Build([&](char* b, unsigned* s) { return CreateEnumTypeInfo("ab", ab, 2, b, s); });
    // When all literals are single characters they are packed together after the form letter c.
    // Longer names switch to the form s, where a blank ends each literal.
    EXPECT_EQ(e1, "e#2#abc2 ab");
    TEnumValue states[] = {TEnumValue("IDLE"), TEnumValue("RUN")};
    std::string e2 = Build([&](char* b, unsigned* s) { return CreateEnumTypeInfo("st", states, 2, b, s); });
    EXPECT_EQ(e2, "e#2#sts2 IDLE RUN ");
    unsigned size;
    EXPECT_EQ(CreateRecordTypeInfo(nullptr, fields, 2, nullptr, &size), E_INVALIDARG);
    EXPECT_EQ(CreateEnumTypeInfo("x", nullptr, 2, nullptr, &size), E_INVALIDARG);
}

TEST(TypeBuilders, BuiltTextsParseAndPrintTheSame) {
    TArrayRange r1[] = {{0, 15}};
    TRecordField f[2];
    f[0].SetBoth("valid", "e#9#std_logicc9 UX01ZWLH-");
    f[1].SetBoth("t", "t#4#TIME");
    // Three spellings in one enumeration: a quoted character literal, an extended identifier
    // containing a blank, and a plain one-letter name that must not turn into a character literal.
    TEnumValue lits[] = {TEnumValue("'a"), TEnumValue("\\ext id\\"), TEnumValue("B")};
    std::vector<std::string> texts;
    texts.push_back(Build([&](char* b, unsigned* s) {
        return CreateArrayTypeInfo("new_type_name", r1, 1, StdTypeInfoText(7).c_str(), b, s);
    }));
    texts.push_back(Build([&](char* b, unsigned* s) { return CreateRecordTypeInfo("pair", f, 2, b, s); }));
    texts.push_back(Build([&](char* b, unsigned* s) { return CreateEnumTypeInfo("mixed", lits, 3, b, s); }));
    for (int id = 0; id <= 8; ++id) texts.push_back(StdTypeInfoText(id));
    for (const auto& t : texts) {
        auto d = ParseTypeText(t);
        ASSERT_TRUE(d) << t;
        EXPECT_EQ(PrintTypeText(*d), t);
        EXPECT_TRUE(KTypeInfo::CheckTypeInfo(t));
    }
}

TEST(TypeBuilders, ItemsOwnTheirTexts) {
    TRecordField a("x", "t#4#TIME");
    TRecordField b(a);
    // Renaming the source to something longer and then shorter shows that the copy holds its own
    // text and that the setter copes with both sizes.
    a.SetFieldName("a much longer name than before");
    EXPECT_STREQ(b.GetFieldName(), "x");
    a.SetFieldName("y");
    EXPECT_STREQ(a.GetFieldName(), "y");
    TEnumValue v("IDLE");
    TEnumValue w;
    w = v;
    v.Set("R");
    EXPECT_STREQ(w.Get(), "IDLE");
    EXPECT_EQ(w.GetLen(), 4u);
    EXPECT_EQ(TEnumValue().GetLen(), 0u);
}

}  // namespace
