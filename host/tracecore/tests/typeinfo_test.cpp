/*
 * Checks KTypeInfo, which parses a type text and then answers questions about the type and
 * converts values between raw bytes and readable text. The tests first cover structure: kinds,
 * sizes, ranges, fields and literals. They then send values through GetBytes and GetValueString in
 * both directions, with radix and inversion flags, and try inputs that must be refused.
 * Enumeration values are stored as one-byte literal positions, so the std_logic order UX01ZWLH-
 * gives 0 the byte 2 and 1 the byte 3; many expected bytes below rest on this.
 */
#include "tracecore/typeinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tracecore/typebuilders.h"

using tracecore::KTypeInfo;

namespace {

TEST(KTypeInfo, KindsAndSizes) {
    // For an array, scalarSize is the size of one element and simpleSize that of the whole value,
    // so three 4-byte integers give 4 and 12. Types without a simple value report a simpleSize of
    // 0.
    struct Case {
        const char* text;
        KTypeInfo::EKind kind;
        bool scalar, simple;
        int scalarSize, simpleSize;
    } cases[] = {
        {"e#9#std_logicc9 UX01ZWLH-", KTypeInfo::Enumeration, true, true, 1, 1},
        {"i#7#integerrict-2147483648 2147483647", KTypeInfo::Integer, true, true, 4, 4},
        {"f#4#realrrct-1.79769e+308 1.79769e+308", KTypeInfo::Real, true, true, 8, 8},
        {"t#4#TIME", KTypeInfo::Time, true, true, 8, 8},
        {"h#4#voltrict0 1000 mv 1 v 1000 0 ", KTypeInfo::Physical, true, true, 8, 8},
        {"a#16#std_logic_vector1 ricd7 0 e#9#std_logicc9 UX01ZWLH-", KTypeInfo::Array, false, true, 1, 8},
        {"a#4#ints1 rict0 2 i#7#integerrict0 9 ", KTypeInfo::Array, false, true, 4, 12},
        {"r#3#rec2 a e#3#bitc2 01b i#7#integerrict0 7 ", KTypeInfo::Record, false, false, 0, 0},
        {"p#3#ptr", KTypeInfo::Access, false, true, 8, 8},
        {"l#4#filei#7#integerrict0 9 ", KTypeInfo::File, false, false, 0, 0},
        {"not a type", KTypeInfo::None, false, false, 0, 0},
        // An unconstrained vector has no value of its own.
        {"a#16#std_logic_vector1 riut0 2147483647 estd_logic c9 UX01ZWLH-", KTypeInfo::Array, false, false, 1, 0},
    };
    for (const auto& c : cases) {
        KTypeInfo t(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(t.GetTypeInfoString(), c.text);
        EXPECT_EQ(t.GetKind(), c.kind);
        EXPECT_EQ(t.IsScalar(), c.scalar);
        EXPECT_EQ(t.IsSimple(), c.simple);
        EXPECT_EQ(t.GetScalarSize(), c.scalarSize);
        EXPECT_EQ(t.GetSimpleSize(), c.simpleSize);
        // The static check must agree with the constructor: a text is valid exactly when parsing
        // it gives a kind other than None.
        EXPECT_EQ(KTypeInfo::CheckTypeInfo(c.text), c.kind != KTypeInfo::None);
    }
    KTypeInfo rec("r#3#rec2 a e#3#bitc2 01b i#7#integerrict0 7 ");
    // Fields are packed without padding: one byte for the bit and four for the integer, so the
    // second field starts at offset 1.
    EXPECT_EQ(rec.GetValueSize(), 5);
    EXPECT_EQ(rec.GetFieldOffset(1), 1);
    KTypeInfo big("a#3#big1 rict0 2147483647 i#7#integerrict0 9 ");
    // The range 0 to 2147483647 has one element more than a 32-bit int can count. At four bytes
    // each the value is too large to handle, so its size is reported as 0 and the type is not
    // simple.
    EXPECT_EQ(big.GetNbOfElements(), 2147483648LL);
    EXPECT_EQ(big.GetValueSize(), 0);
    EXPECT_FALSE(big.IsSimple());
}

TEST(KTypeInfo, ArraysRecordsAndEnumerations) {
    KTypeInfo mem("a#22#mem(7 downto 0,0 to 3)2 ricd7 0 rict0 3 e#9#std_logicc9 UX01ZWLH-");
    EXPECT_EQ(mem.GetTypeIdentifier(), "mem(7 downto 0,0 to 3)");
    // The parentheses and blanks belong to the name because the header gives its length as 22; the
    // parser must not stop at the first blank.
    EXPECT_EQ(mem.GetTypeName(), "mem(7 downto 0,0 to 3)");
    EXPECT_EQ(KTypeInfo::GetTypeName("e#9#std_logicc9 UX01ZWLH-"), "std_logic");
    // An unparsable text gives an empty name instead of an error.
    EXPECT_EQ(KTypeInfo::GetTypeName("junk"), "");
    EXPECT_EQ(mem.GetNbOfDimensions(), 2);
    EXPECT_EQ(mem.GetNbOfElements(), 32);
    int l, r;
    KTypeInfo::EDirection dir;
    ASSERT_TRUE(mem.GetArrayDimensionRanges(0, &l, &r, &dir));
    EXPECT_EQ(l, 7);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(dir, KTypeInfo::Downto);
    ASSERT_TRUE(mem.GetArrayDimensionRanges(1, &l, &r, &dir));
    EXPECT_EQ(dir, KTypeInfo::To);
    // Dimensions count from 0, so index 2 is past the end of a two-dimensional array.
    EXPECT_FALSE(mem.GetArrayDimensionRanges(2, &l, &r, &dir));
    EXPECT_EQ(mem.GetArrayElementTypeInfo(), "e#9#std_logicc9 UX01ZWLH-");
    EXPECT_TRUE(mem.GetArrayElementKTypeInfo()->IsStdLogicConversionAllowed());

    KTypeInfo rec("r#3#rec2 a e#3#bitc2 01b i#7#integerrict0 7 ");
    EXPECT_EQ(rec.GetNbOfFields(), 2);
    EXPECT_EQ(rec.GetFieldName(1), "b");
    EXPECT_EQ(rec.GetFieldTypeInfo(1), "i#7#integerrict0 7 ");
    EXPECT_EQ(rec.GetFieldKTypeInfo(0)->GetKind(), KTypeInfo::Enumeration);
    // A field index past the end yields an empty name.
    EXPECT_EQ(rec.GetFieldName(2), "");

    KTypeInfo st("e#5#states3 IDLE RUN 'x ");
    EXPECT_EQ(st.GetNbOfValues(), 3);
    EXPECT_EQ(st.GetValue(0), "IDLE");
    // The leading quote marks a character literal in the type text. GetValue drops it unless the
    // second argument asks for it.
    EXPECT_EQ(st.GetValue(2), "x");
    EXPECT_EQ(st.GetValue(2, true), "'x");
    EXPECT_FALSE(st.IsCharValue(0));
    EXPECT_TRUE(st.IsCharValue(2));
    EXPECT_FALSE(st.IsStdLogicConversionAllowed());

    int il, ir;
    KTypeInfo in("i#7#integerrict-2147483648 2147483647");
    ASSERT_TRUE(in.GetIntRanges(&il, &ir, &dir));
    EXPECT_EQ(il, INT32_MIN);
    EXPECT_EQ(ir, INT32_MAX);
    double dl, dr;
    KTypeInfo re("f#4#realrrcd1.5 -2.5 ");
    ASSERT_TRUE(re.GetRealRanges(&dl, &dr, &dir));
    EXPECT_EQ(dl, 1.5);
    EXPECT_EQ(dir, KTypeInfo::Downto);
    int64_t pl, pr;
    // The range prefix r8 carries bounds wider than 32 bits, here 5000000000, where ri is used for
    // int bounds.
    KTypeInfo ph("h#4#voltr8ct-5 5000000000 mv 1 v 1000 0 ");
    ASSERT_TRUE(ph.GetPhysicalRanges(&pl, &pr, &dir));
    EXPECT_EQ(pr, 5000000000LL);
}

TEST(KTypeInfo, ShortHeaderAndMissingTrailingBlankAreAccepted) {
    for (int id = 0; id <= 8; ++id) {
        std::string text = tracecore::StdTypeInfoText(id);
        KTypeInfo t(text);
        EXPECT_NE(t.GetKind(), KTypeInfo::None) << text;
    }
    KTypeInfo ch(tracecore::StdTypeInfoText(5));
    EXPECT_EQ(ch.GetNbOfValues(), 256);
    EXPECT_EQ(ch.GetValue(0), "NUL");
    // Position 32 is the space literal, stored as a quote and a blank, so a parser that merely
    // splits at blanks would lose it.
    EXPECT_EQ(ch.GetValue(32), " ");
    EXPECT_EQ(ch.GetValue(65), "A");
    EXPECT_EQ(ch.GetValue(127), "DEL");
    // Positions 128 to 159 have names made of C and the number; from 160 on the literal is the
    // byte itself, as position 200 shows.
    EXPECT_EQ(ch.GetValue(130), "C130");
    EXPECT_EQ(ch.GetValue(200), std::string(1, char(200)));
}

// One value in both directions: text must convert to bytes, and bytes must convert back to
// printed. The two texts differ where output is normalised, such as "h" to "H" or "3 ns" to "3000
// ps".
struct RoundTrip {
    const char* type;
    const char* text;  // given to GetBytes
    int radix;
    unsigned flags;
    std::vector<unsigned char> bytes;
    const char* printed;  // GetValueString with the same radix and flags
};

TEST(KTypeInfo, BytesAndValueTextsPerKind) {
    const char* sl = "e#9#std_logicc9 UX01ZWLH-";
    const char* v8 = "a#16#std_logic_vector1 ricd7 0 e#9#std_logicc9 UX01ZWLH-";
    // Multi-byte numbers are little-endian: 3 ns is 3000 ps, or 0x0BB8, stored as B8 0B. Vectors
    // store the leftmost element first, and short input is filled with 0 on the left, so "101"
    // becomes 00000101. The bits 10100101 read as A5, 245 octal, 165, or -91 when signed, since
    // 165 - 256 = -91. With kInverted the text "0" stores the byte for 1 and prints as "0" again.
    const RoundTrip cases[] = {
        {sl, "1", 0, 0, {3}, "1"},
        {sl, "'Z'", 0, 0, {4}, "Z"},
        {sl, "h", 0, 0, {7}, "H"},
        {sl, "0", 0, KTypeInfo::kInverted, {3}, "0"},
        {"e#3#bitc2 01", "1", 0, 0, {1}, "1"},
        {"e#5#states2 IDLE RUN ", "run", 0, 0, {1}, "RUN"},
        {"i#7#integerrict-2147483648 2147483647", "-5", 10, 0, {0xFB, 0xFF, 0xFF, 0xFF}, "-5"},
        {"i#7#integerrict-2147483648 2147483647", "FF", 16, 0, {0xFF, 0, 0, 0}, "FF"},
        {"f#4#realrrct-1e308 1e308 ", "2.5", 0, 0, {0, 0, 0, 0, 0, 0, 4, 0x40}, "2.5"},
        {"t#4#TIME", "3 ns", 0, 0, {0xB8, 0x0B, 0, 0, 0, 0, 0, 0}, "3000 ps"},
        {"h#4#voltrict0 1000 mv 1 v 1000 0 ", "2 v", 0, 0, {0xD0, 0x07, 0, 0, 0, 0, 0, 0}, "2000 mv"},
        {v8, "10100101", 2, 0, {3, 2, 3, 2, 2, 3, 2, 3}, "10100101"},
        {v8, "101", 2, 0, {2, 2, 2, 2, 2, 3, 2, 3}, "00000101"},
        {v8, "A5", 16, 0, {3, 2, 3, 2, 2, 3, 2, 3}, "A5"},
        {v8, "165", 10, 0, {3, 2, 3, 2, 2, 3, 2, 3}, "165"},
        {v8, "-91", 10, KTypeInfo::kSigned, {3, 2, 3, 2, 2, 3, 2, 3}, "-91"},
        {v8, "245", 8, 0, {3, 2, 3, 2, 2, 3, 2, 3}, "245"},
        {v8, "UX01ZWLH", 2, 0, {0, 1, 2, 3, 4, 5, 6, 7}, "UX01ZWLH"},
        {"r#3#rec2 a e#3#bitc2 01b i#7#integerrict0 7 ", "(1,7)", 0, 0, {1, 7, 0, 0, 0}, "(1,7)"},
        {"a#3#arr1 rict0 1 e#5#states2 IDLE RUN ", "(RUN,IDLE)", 0, 0, {1, 0}, "(RUN,IDLE)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " <- " + c.text);
        KTypeInfo t(c.type);
        // Four spare bytes filled with 0xEE follow the expected value, so a write past its end
        // shows up as a changed byte.
        std::vector<unsigned char> out(c.bytes.size() + 4, 0xEE);
        ASSERT_TRUE(t.GetBytes(c.text, out.data(), int(out.size()), c.radix, c.flags));
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + long(c.bytes.size())), c.bytes);
        EXPECT_EQ(out[c.bytes.size()], 0xEE) << "wrote past the value";
        EXPECT_EQ(t.GetValueString(c.bytes.data(), c.radix, c.flags), c.printed);
    }
}

TEST(KTypeInfo, NaNAndUnknownBits) {
    KTypeInfo re("f#4#realrrct-1e308 1e308 ");
    unsigned char b[8];
    // NaN is accepted although it lies in no range, and it survives the way back to text.
    ASSERT_TRUE(re.GetBytes("NaN", b, 8, 0, 0));
    double d;
    std::memcpy(&d, b, 8);
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(re.GetValueString(b), "NaN");

    KTypeInfo v4("a#4#vec41 rict0 3 e#9#std_logicc9 UX01ZWLH-");
    unsigned char x[4] = {3, 1, 2, 3};  // 1X01
    int64_t value = 0;
    // An X has no numeric value, so the decimal conversion fails, while the hex text shows the
    // whole digit as X.
    EXPECT_FALSE(v4.GetDecimalValue(x, 0, &value));
    EXPECT_EQ(v4.GetValueString(x, 16, 0), "X");
    unsigned char k[4] = {3, 2, 6, 7};  // 10LH
    ASSERT_TRUE(v4.GetDecimalValue(k, 0, &value));
    // The weak levels L and H count as 0 and 1, so 10LH is 1001, or 9. Inverted it is 0110, or 6.
    EXPECT_EQ(value, 9);
    ASSERT_TRUE(v4.GetDecimalValue(k, KTypeInfo::kInverted, &value));
    EXPECT_EQ(value, 6);
    // Inversion in text keeps the strength: L turns into H and H into L, not into 1 and 0.
    EXPECT_EQ(v4.GetValueString(k, 2, KTypeInfo::kInverted), "01HL");
}

TEST(KTypeInfo, RefusedTextsAndSmallBuffers) {
    KTypeInfo sl("e#9#std_logicc9 UX01ZWLH-");
    unsigned char b[8] = {};
    EXPECT_FALSE(sl.GetBytes("Q", b, 1, 0, 0));
    EXPECT_FALSE(sl.GetBytes("", b, 1, 0, 0));
    KTypeInfo in("i#7#integerrict-2147483648 2147483647");
    EXPECT_FALSE(in.GetBytes("12x", b, 4, 10, 0));
    // 4294967296 is 2 to the power 32, one more than four bytes can hold.
    EXPECT_FALSE(in.GetBytes("4294967296", b, 4, 10, 0));
    EXPECT_FALSE(in.GetBytes("1", b, 3, 10, 0));  // no room
    KTypeInfo v8("a#16#std_logic_vector1 ricd7 0 e#9#std_logicc9 UX01ZWLH-");
    EXPECT_FALSE(v8.GetBytes("100000000", b, 8, 2, 0));  // nine digits
    // 1FF and 256 both need nine bits, one more than the vector has; the value is refused rather
    // than cut off.
    EXPECT_FALSE(v8.GetBytes("1FF", b, 8, 16, 0));
    EXPECT_FALSE(v8.GetBytes("256", b, 8, 10, 0));
    KTypeInfo rec("r#3#rec2 a e#3#bitc2 01b i#7#integerrict0 7 ");
    // A record text needs its parentheses and a value for each field.
    EXPECT_FALSE(rec.GetBytes("(1)", b, 8, 0, 0));
    EXPECT_FALSE(rec.GetBytes("1,7", b, 8, 0, 0));

    char small[4];
    unsigned char v[8] = {3, 2, 3, 2, 2, 3, 2, 3};
    // The printed value has eight characters, so four bytes of room make the call fail.
    EXPECT_FALSE(v8.GetValueString(small, sizeof small, v, 2, 0));
    char room[512];
    // Radix 0 prints a std_logic vector as its literals, the same text as radix 2 gives here.
    ASSERT_TRUE(v8.GetValueString(room, sizeof room, v, 0, 0));
    EXPECT_STREQ(room, "10100101");

    KTypeInfo none("garbage");
    EXPECT_EQ(none.GetValueString(v), "");
    EXPECT_FALSE(none.GetBytes("1", b, 8, 0, 0));
    // For an invalid type the conversion falls back to 1, the position of X in std_logic.
    EXPECT_EQ(none.ConvertToStdLogicValue(v), 1);
}

TEST(KTypeInfo, StdLogicConversionAndRadix) {
    KTypeInfo bit("e#3#bitc2 01");
    EXPECT_TRUE(bit.IsStdLogicConversionAllowed());
    unsigned char one = 1;
    // Conversion goes by literal, not by position: 1 sits at position 1 in bit and at position 3
    // in std_logic.
    EXPECT_EQ(bit.ConvertToStdLogicValue(&one), 3);
    KTypeInfo x01("e#4#X01Zc4 X01Z");
    EXPECT_TRUE(x01.IsStdLogicConversionAllowed());
    unsigned char z = 3;
    // Z is at position 3 in this type but at 4 in std_logic.
    EXPECT_EQ(x01.ConvertToStdLogicValue(&z), 4);
    KTypeInfo ch(tracecore::StdTypeInfoText(5));
    // The character type contains 0, 1, X and Z too, but its other literals rule out the
    // conversion.
    EXPECT_FALSE(ch.IsStdLogicConversionAllowed());
    // A subtype whose literals start at position 1 keeps the positions.
    KTypeInfo sub("e#3#X01c4 ?X01");
    EXPECT_TRUE(sub.IsStdLogicConversionAllowed());
    unsigned char pos = 0;
    ASSERT_TRUE(sub.GetBytes("1", &pos, 1, 0, 0));
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(sub.ConvertToStdLogicValue(&pos), 3);
    // The same subtype with quoted literals in the s form; the ? placeholder must not block the
    // conversion here either.
    KTypeInfo subId("e#3#X01s4 '? 'X '0 '1 ");
    EXPECT_TRUE(subId.IsStdLogicConversionAllowed());
    EXPECT_TRUE(KTypeInfo("i#7#integerrict0 1 ").IsRadixAllowed());
    EXPECT_TRUE(KTypeInfo("a#3#vec1 rict0 3 e#3#bitc2 01").IsRadixAllowed());
    // A radix needs an integer or a one-dimensional array of bits; a second dimension rules it
    // out.
    EXPECT_FALSE(KTypeInfo("a#3#vec2 rict0 3 rict0 1 e#3#bitc2 01").IsRadixAllowed());
    EXPECT_FALSE(KTypeInfo("f#4#realrrct0 1 ").IsRadixAllowed());
    EXPECT_TRUE(KTypeInfo("a#3#vec1 rict0 3 e#3#bitc2 01").IsInversionAllowed());
    // Inversion is narrower than radix: an integer may be shown in a radix but not inverted.
    EXPECT_FALSE(KTypeInfo("i#7#integerrict0 1 ").IsInversionAllowed());
}

TEST(KTypeInfo, CopiesAreIndependent) {
    KTypeInfo a("e#3#bitc2 01");
    KTypeInfo b(a);
    // Assigning over the source must leave the earlier copy with its own parsed type.
    a = KTypeInfo("t#4#TIME");
    EXPECT_EQ(b.GetKind(), KTypeInfo::Enumeration);
    EXPECT_EQ(a.GetKind(), KTypeInfo::Time);
}

}  // namespace
