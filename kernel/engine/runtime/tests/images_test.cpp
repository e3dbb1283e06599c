// Scalar images and values: the operations on a type, the two forms of type
// description, and the services that write the result area.
#include <gtest/gtest.h>

#include <cstring>

#include "context.h"
#include "kernel/enginemessages.h"
#include "helpers.h"
#include "runtime/heap.h"
#include "runtime/images.h"

using namespace kpe;
using rtt::TrapOf;

namespace {
// Scalar types, built by hand or read from descriptions in the arena, are put through the image,
// value and neighbour operations, and the results are compared with fixed answers. Small builders
// make the types and lay out the description words, so a test can feed the same operations from
// either source. Errors arrive as traps: TrapOf turns one into its number, while a TrapRecorder
// keeps the error for a look at its text. The attribute services leave their text in a shared
// result area, so it has to be read back before the next service call overwrites it.
ScalarType Integers(int64_t left, int64_t right, bool descending = false) {
    ScalarType t;
    t.integer = true;
    t.left = left;
    t.right = right;
    t.descending = descending;
    return t;
}

ScalarType Enum(std::vector<EnumLiteral> literals) {
    ScalarType t;
    t.enumeration = true;
    t.literals = std::move(literals);
    t.left = 0;
    // The count comes from the member because the parameter has been moved from. Bounds are
    // positions: three literals give 0 to 2, and an empty list would give a right bound of -1.
    t.right = int64_t(t.literals.size()) - 1;
    return t;
}

ScalarType Distance() {
    ScalarType t;
    t.left = 0;
    t.right = 1000000000;
    // Each unit is {name, multiplier, index of the unit it multiplies}. km is 1000 of unit 1,
    // which is 1000 of unit 0, so 1 km is 1000000 mm.
    t.units = {{"mm", 1, 0}, {"m", 1000, 0}, {"km", 1000, 1}};
    return t;
}

// Words in the arena for descriptions.
class Words {
public:
    // Copies the words into a heap block and returns its address as a word, so one description can
    // hold the address of another. The address is good only while this object lives.
    uint32_t Add(std::vector<uint32_t> w) {
        auto* p = static_cast<uint32_t*>(RuntimeHeap().Allocate(w.size() * 4));
        std::memcpy(p, w.data(), w.size() * 4);
        blocks_.push_back(p);
        return WordOf(p);
    }
    uint32_t Text(const std::string& s) {
        // The extra word guarantees a terminating zero byte: "IDLE" fills one word and needs a
        // second, while "RUN" leaves the top byte of its only word zero.
        std::vector<uint32_t> w(s.size() / 4 + 1, 0);
        // Characters are packed four to a word, lowest byte first. Going through uint8_t keeps a
        // negative char from setting the bits of its neighbours.
        for (size_t i = 0; i < s.size(); ++i) w[i / 4] |= uint32_t(uint8_t(s[i])) << (8 * (i % 4));
        return Add(w);
    }
    // Run-time strings hold one character per word, unlike the packed names that Text makes.
    uint32_t Chars(const std::string& s) {
        std::vector<uint32_t> w(s.begin(), s.end());
        w.push_back(0);
        return Add(w);
    }
    ~Words() {
        for (void* p : blocks_) RuntimeHeap().Free(p);
    }

private:
    std::vector<void*> blocks_;
};

// Names inside an inline description take one word per character and end with a zero word, which
// tells the reader where the next field starts.
void AppendName(std::vector<uint32_t>& w, const std::string& s) {
    w.insert(w.end(), s.begin(), s.end());
    w.push_back(0);
}

// The first word of the result range is the length, and the buffer holds one character per word
// without relying on a terminator.
std::string ResultText() {
    const uint32_t* r = Ptr<uint32_t>(Cells().resultBuffer);
    std::string s;
    for (uint32_t i = 0; i < Cells().resultRange[0]; ++i) s.push_back(char(r[i]));
    return s;
}
}  // namespace

TEST(Images, IntegerAndEnumerationImages) {
    ScalarType colors = Enum({{0, "RED"}, {0, "Green"}, {'x', ""}});
    struct Case {
        const ScalarType t;
        int64_t value;
        const char* image;
    } cases[] = {
        {Integers(-10, 10), 0, "0"},
        {Integers(-10, 10), -5, "-5"},
        {Integers(INT32_MIN, INT32_MAX), INT32_MIN, "-2147483648"},
        {colors, 0, "RED"},
        {colors, 1, "Green"},
        {colors, 2, "'x'"},
        {colors, 3, ""},
        {colors, -1, ""},
    };
    // Images are not range checked: a position without a literal, such as 3 or -1 among three
    // colors, gives an empty text.
    for (const Case& c : cases) EXPECT_EQ(ScalarImage(c.t, c.value), c.image) << c.value;
}

TEST(Images, EnumerationValueLookup) {
    // The name B stands beside the character 'B' to show which wins: quoted 'B' finds position 2,
    // bare B finds the name at position 4. A bare a, which has no such name, falls to the
    // character at position 1.
    ScalarType mixed = Enum({{0, "IDLE"}, {'a', ""}, {'B', ""}, {0, "RUN"}, {0, "B"}});
    ScalarType chars = Enum({{'a', ""}, {'A', ""}, {' ', ""}});
    chars.allCharacters = true;
    struct Case {
        const ScalarType* t;
        const char* text;
        int64_t want;
    } cases[] = {
        {&mixed, "IDLE", 0},
        {&mixed, "idle", 0},
        {&mixed, " run ", 3},
        {&mixed, "'a'", 1},
        {&mixed, "'B'", 2},
        {&mixed, "B", 4},
        {&mixed, " b ", 4},
        {&mixed, "'b'", -1},
        {&mixed, "a", 1},
        {&mixed, "RUNNER", -1},
        {&mixed, "RU", -1},
        {&mixed, "", -1},
        {&mixed, "   ", -1},
        {&mixed, "run x", -1},
        // Character literals compare exactly.
        {&chars, "'A'", 1},
        {&chars, "'a'", 0},
        {&chars, "A", 1},
        {&chars, "' '", 2},
        {&chars, "'z'", -1},
    };
    // The result is a position, or -1 when nothing matches. Names ignore case and surrounding
    // blanks but must match whole, so RU and RUNNER both fail; the blank inside ' ' is kept as the
    // literal itself.
    for (const Case& c : cases) EXPECT_EQ(EnumerationValue(*c.t, c.text), c.want) << "[" << c.text << "]";
}

TEST(Images, OperationsAndRangeErrors) {
    rtt::TrapRecorder rec;
    ScalarType up = Integers(0, 7), down = Integers(7, 0, true);
    ScalarType bits = Enum({{'0', ""}, {'1', ""}});
    ScalarType named = Enum({{0, "LOW"}, {0, "HIGH"}});
    // Enum gives an ascending type, so direction and both bounds are turned together to make HIGH
    // downto LOW, positions 1 downto 0.
    named.descending = true;
    named.left = 1;
    named.right = 0;
    using namespace scalarop;
    EXPECT_EQ(ApplyScalarOperation(up, RightOf | Integer, 3, "").value, 4);
    // Right means one step along the range's direction, so from 3 it is 4 in 0 to 7 but 2 in 7
    // downto 0; left is the reverse.
    EXPECT_EQ(ApplyScalarOperation(down, RightOf | Integer, 3, "").value, 2);
    EXPECT_EQ(ApplyScalarOperation(up, LeftOf | Integer, 3, "").value, 2);
    EXPECT_EQ(ApplyScalarOperation(down, LeftOf | Integer, 3, "").value, 4);
    // For an integer the number itself is the value and the text is not parsed.
    EXPECT_EQ(ApplyScalarOperation(up, Value | Integer, 5, "ignored").value, 5);
    // The check is made on the result, not the operand: 7 is in range, its right neighbour 8 is
    // not.
    EXPECT_EQ(TrapOf([&] { ApplyScalarOperation(up, RightOf | Integer, 7, ""); }), 43u);
    EXPECT_EQ(rec.errors.back().Text(), "Value 8 out of range (0 to 7).");
    EXPECT_EQ(TrapOf([&] { ApplyScalarOperation(down, 0, 9, ""); }), 43u);
    EXPECT_EQ(rec.errors.back().Text(), "Value 9 out of range (0 to 7).");
    // Report raises the error even though 3 lies within 0 to 7.
    EXPECT_EQ(TrapOf([&] { ApplyScalarOperation(up, Report | Integer, 3, ""); }), 43u);
    // The right neighbour of position 1 is 2, which has no literal to name in the message, so the
    // error is 63 and not 62.
    EXPECT_EQ(TrapOf([&] { ApplyScalarOperation(bits, RightOf | Enumeration, 1, ""); }), 63u);  // no image of 2
    EXPECT_EQ(TrapOf([&] { ApplyScalarOperation(named, Report | Enumeration, 0, ""); }), 62u);
    EXPECT_EQ(rec.errors.back().Text(),
              "Enumeration identifier \"LOW\" does not belong to type range (\"HIGH\" downto \"LOW\").");
    EXPECT_EQ(TrapOf([&] { ApplyScalarOperation(named, Value | Enumeration, 0, "MIDDLE"); }), 63u);
    EXPECT_EQ(ApplyScalarOperation(named, Value | Enumeration, 0, "high").value, 1);
    // An image is not range checked.
    EXPECT_EQ(ApplyScalarOperation(up, Image | Integer, 99, "").image, "99");
}

TEST(Images, PhysicalValuesAndImages) {
    const ScalarType& time = TimeType();
    struct Case {
        const char* text;
        std::optional<int64_t> want;
    } cases[] = {
        {"1.5 ns", 1500},
        {"10 ns", 10000},
        {"7", 7},
        {"1 fs", 0},
        {"5 sec", 5000000000000},
        {"2 min", 120000000000000},
        {"1 h", 3600000000000000},
        {"1 hr", 3600000000000000},
        {"  -3 us", -3000000},
        {"0.5ps", 0},
        {"1.5 NS", std::nullopt},
        {"3 xs", std::nullopt},
        {"0.001 ns", 1},
        {"1000000 hr", std::nullopt},
    };
    // An unknown unit and an overflow both give no value: 1000000 hr would be 3.6e21 ps, beyond 64
    // bits. Fractions of the base unit are cut off, so 0.5ps is 0.
    for (const Case& c : cases) EXPECT_EQ(PhysicalValue(time, c.text), c.want) << c.text;
    ScalarType d = Distance();
    EXPECT_EQ(PhysicalValue(d, "1 km"), 1000000);
    EXPECT_EQ(PhysicalValue(d, "2.5 m"), 2500);
    EXPECT_EQ(PhysicalValue(d, "1 KM"), std::nullopt);
    EXPECT_EQ(PhysicalImage(time, 10000), "10000 ps");
    EXPECT_EQ(PhysicalImage(d, -5), "-5 mm");
    rtt::TrapRecorder rec;
    using namespace scalarop;
    // Text that cannot be read is error 39, while a readable value outside the range is 45: 2000
    // km is 2000000000 mm, twice the upper bound.
    EXPECT_EQ(TrapOf([&] { ApplyPhysicalOperation(d, Value, 0, "1 KM"); }), 39u);
    EXPECT_EQ(TrapOf([&] { ApplyPhysicalOperation(d, Value, 0, "2000 km"); }), 45u);
    EXPECT_EQ(TrapOf([&] { ApplyPhysicalOperation(d, LeftOf, 0, ""); }), 45u);
    EXPECT_EQ(ApplyPhysicalOperation(d, RightOf, 0, "").value, 1);
}

TEST(Images, RealImagesAsTheWindowsRunTimeWritesThem) {
    struct Case {
        double v;
        const char* want;
    } cases[] = {
        {1.0, "1."},
        {1.5, "1.5"},
        {-3.25, "-3.25"},
        {0.0, "0."},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {0.05, "5.e-002"},
        {1e15, "1.e+015"},
        {1e14, "100000000000000"},
        {123456.789, "123456.789"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {-1.5e-10, "-1.5e-010"},
        {6.02e23, "6.02e+023"},
        {1e300, "1.e+300"},
    };
    // Fifteen significant digits are kept and the decimal point stays even with nothing after it.
    // 1e14 still fits as plain digits, 1e15 needs a sixteenth and takes an exponent of three
    // digits. 2/3 shows that the last digit is rounded.
    for (const Case& c : cases) EXPECT_EQ(RealImage(c.v), c.want) << c.v;
}

TEST(Images, TypeRecordsAndInlineDescriptions) {
    Words w;
    // Type records: descriptor word 1 -> {kind, left, right}; literal table
    // {count, all characters, entries of {character, name}}.
    uint32_t range = w.Add({'A', 0, 2});
    uint32_t desc = w.Add({0, range, 0, 0, 0});
    // Each entry is a pair: a named literal has character 0 and a name address, a character
    // literal has its code and a zero name.
    uint32_t entries = w.Add({0, w.Text("IDLE"), 'a', 0, 0, w.Text("RUN")});
    uint32_t table = w.Add({3, 0, entries});
    ScalarType t = ReadScalarType(desc, table, 0, scalarop::Enumeration);
    ASSERT_EQ(t.literals.size(), 3u);
    EXPECT_EQ(t.literals[0].name, "IDLE");
    EXPECT_TRUE(t.literals[1].IsCharacter());
    EXPECT_EQ(t.right, 2);
    EXPECT_FALSE(t.descending);

    // Inline: 'S' left, 'S' right, direction, then the literals.
    std::vector<uint32_t> inl = {'S', 0, 'S', 2, 0, 3, 'S'};
    AppendName(inl, "OFF");
    inl.insert(inl.end(), {'C', '?', 'S'});
    AppendName(inl, "ON");
    t = ReadScalarType(w.Add(inl), 0, 0, scalarop::Enumeration | scalarop::Inline);
    ASSERT_EQ(t.literals.size(), 3u);
    EXPECT_EQ(t.literals[2].name, "ON");
    EXPECT_EQ(char(t.literals[1].character), '?');

    // Inline ranges through the data area: 'D' form and a bound by offset.
    uint32_t data = w.Add({0, 0, 0, 5, 10, 0xFFFFFFFF});  // record at offset 12: length 5, left 10, downto
    // The 'D' form takes everything from the record: left 10, length 5, downwards, so the right
    // bound is 10 - 4 = 6.
    t = ReadScalarType(w.Add({'D', 12, 0}), 0, data, scalarop::Integer | scalarop::Inline);
    EXPECT_EQ(t.left, 10);
    EXPECT_EQ(t.right, 6);
    EXPECT_TRUE(t.descending);
    // An 'X' bound takes only the length from the record; the other bound and the direction come
    // from the description. Hence 3 + 4 = 7, and not the record's own left of 10.
    t = ReadScalarType(w.Add({'S', 3, 'X', 12, 0, 0}), 0, data, scalarop::Integer | scalarop::Inline);
    EXPECT_EQ(t.left, 3);
    EXPECT_EQ(t.right, 7);  // 5 values up from 3
    // With the left bound missing the length is counted back from the right one: 20 + 4 = 24.
    t = ReadScalarType(w.Add({'X', 12, 0, 'S', 20, 1}), 0, data, scalarop::Integer | scalarop::Inline);
    EXPECT_EQ(t.left, 24);  // 5 values down to 20
    EXPECT_EQ(t.right, 20);
    // One 'C' ahead of all four characters, instead of a tag for each, makes the type read as all
    // characters.
    t = ReadScalarType(w.Add({'S', 0, 'S', 3, 0, 4, 'C', 'a', 'b', 'c', 'd'}), 0, 0,
                       scalarop::Enumeration | scalarop::Inline);
    EXPECT_TRUE(t.allCharacters);
    EXPECT_EQ(ScalarImage(t, 3), "'d'");

    // Physical inline: range part {tag, offset, pad} into the data area,
    // base unit, then further units {name, multiplier, of}.
    uint32_t pdata = w.Add({0, 0, 0x3B9ACA00, 0, 0});  // left 0, right 1e9, ascending
    std::vector<uint32_t> phys = {'D', 0, 0};
    AppendName(phys, "mm");
    // The count covers the units after the base unit, which has a name but neither multiplier nor
    // reference.
    phys.push_back(2);
    AppendName(phys, "m");
    phys.insert(phys.end(), {1000, 0});
    AppendName(phys, "km");
    phys.insert(phys.end(), {1000, 1});
    t = ReadPhysicalType(w.Add(phys), pdata, scalarop::Inline);
    ASSERT_EQ(t.units.size(), 3u);
    EXPECT_EQ(t.right, 1000000000);
    EXPECT_EQ(PhysicalValue(t, "1 km"), 1000000);

    // Physical by records: descriptor word 1 -> {flags, left64, right64},
    // word 4 -> {count, entries of {name, multiplier, of}}.
    uint32_t prange = w.Add({1, 0, 0, 1000, 0});
    // In the record form the base unit is an ordinary entry with multiplier 1, so it is included
    // in the count of 2.
    uint32_t units = w.Add({w.Text("ohm"), 1, 0, w.Text("kohm"), 1000, 0});
    uint32_t pdesc = w.Add({0, prange, 0, 0, w.Add({2, units})});
    t = ReadPhysicalType(pdesc, 0, 0);
    EXPECT_EQ(PhysicalValue(t, "1 kohm"), 1000);
    EXPECT_EQ(t.right, 1000);
}

TEST(Images, ServicesWriteTheResultArea) {
    Words w;
    uint32_t desc = w.Add({0, w.Add({'A', 0xFFFFFF00, 100}), 0, 0, 0});
    int32_t v = -42;
    // The service returns the length of the text and also overwrites the operand with it, which is
    // why v is set again before the next call.
    EXPECT_EQ(KP_ScalarAttribute(desc, 0, 0, scalarop::Image | scalarop::Integer, &v, 0, 0), 3u);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(ResultText(), "-42");
    EXPECT_EQ(Cells().resultRange[1], 1u);
    v = 100;
    rtt::TrapRecorder rec;
    EXPECT_EQ(TrapOf([&] { KP_ScalarAttribute(desc, 0, 0, scalarop::RightOf | scalarop::Integer, &v, 0, 0); }), 43u);
    EXPECT_EQ(rec.errors.back().Text(), "Value 101 out of range (-256 to 100).");

    // The bounds are the full 64-bit range, so the time values used here cannot fail the range
    // check.
    uint32_t tdesc = w.Add({0, w.Add({1, 0, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF}), 0, 0, 0});
    int64_t t = 10000;
    KP_PhysicalAttribute(tdesc, 0, scalarop::Image | scalarop::Time, &t, 0, 0);
    EXPECT_EQ(ResultText(), "10000 ps");
    uint32_t text = w.Chars("1.5 ns");
    t = 0;
    // The text is passed as an address and a length of 6 words, and the result replaces t.
    KP_PhysicalAttribute(tdesc, 0, scalarop::Value | scalarop::Time, &t, text, 6);
    EXPECT_EQ(t, 1500);
    uint32_t bad = w.Chars("1.5 NS");
    EXPECT_EQ(TrapOf([&] { KP_PhysicalAttribute(tdesc, 0, scalarop::Value | scalarop::Time, &t, bad, 6); }), 39u);

    uint32_t dest[32] = {};
    // The 77 is a marker: the real image service must change only the length word of the range.
    Cells().resultRange[1] = 77;
    // The text goes to the caller's buffer, one character per word, so "2.5" fills dest[0] to
    // dest[2].
    KP_RealImage(2.5, dest);
    EXPECT_EQ(Cells().resultRange[0], 3u);
    EXPECT_EQ(Cells().resultRange[1], 77u);  // left bound and direction stay
    EXPECT_EQ(dest[0], uint32_t('2'));
    EXPECT_EQ(dest[2], uint32_t('5'));
}

TEST(Images, ADescriptionOutsideTheModelIsAFault) {
    rtt::Journal j;
    // 0x10 is not an address in the model's memory, so reading the description ends in a fatal
    // error and not in a numbered run-time error.
    EXPECT_THROW(ReadScalarType(0x10, 0, 0, scalarop::Integer), C_FatalError);
}
