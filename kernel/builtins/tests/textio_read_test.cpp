// READ of every type: what is read, GOOD, what is left on the line, and the
// notes and errors reported; the forms without GOOD; READLINE's line ends.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "textio_helpers.h"

using namespace builtins::textio;
using kpe::AccessValue;

namespace {
// Each test hands Case a lambda around one reader. Case builds the line, runs the read, then
// checks GOOD, the text left and the complete list of reports. The value read is checked by the
// test itself, because its type differs from reader to reader.
class Read : public tio::TextioTest {
protected:
    // Runs one read on a line (nullopt: a null L) and reports the result.
    template <class F>
    void Case(const std::optional<std::string>& text, F read, bool wantGood, const std::string& wantLeft,
              std::vector<std::string> wantReports = {}) {
        SCOPED_TRACE(text ? "[" + *text + "]" : "null line");
        reporter.lines.clear();
        // A null L and a line of length zero are different inputs: ReadBitVector gives its note
        // for the first and stays silent for the second.
        AccessValue L = text ? Line(*text) : AccessValue{};
        // Starting at 7, neither 0 nor 1, makes a reader that forgets to store GOOD fail the check
        // whichever result is wanted.
        uint32_t good = 7;
        read(&L, &good);
        EXPECT_EQ(good, wantGood ? 1u : 0u);
        // A failed read must leave the whole text, leading blanks included, so the caller can try
        // another type on it.
        EXPECT_EQ(LineText(L), wantLeft);
        // Comparing the whole list also catches an unexpected extra report; it works because the
        // list was cleared before this read.
        EXPECT_EQ(reporter.lines, wantReports);
    }
};

// The leading digit is the severity as RecordingReporter stores it, here 0 for a note.
std::string Note(const char* type) {
    return std::string("0 TextIO internal note: Attempt to read type \"") + type + "\" from empty line.";
}
// Severity 2. In these tests this text appears only when no GOOD is passed; with GOOD the failure
// shows in the flag instead.
std::string Error(const char* type) {
    return std::string("2 TextIO internal error: Could not read type \"") + type + "\" from line.";
}
}  // namespace

TEST_F(Read, Integer) {
    struct Row {
        std::optional<std::string> text;
        bool good;
        int32_t value;
        const char* left;
    } rows[] = {
        {"  -12_345 rest", true, -12345, " rest"},
        {"12_", false, 99, "12_"},
        {"3E2", true, 300, ""},
        {"3e2x", true, 300, "x"},
        {"3E-2", false, 99, "3E-2"},
        {"3E", true, 3, "E"},
        {"+7", true, 7, ""},
        {"-", false, 99, "-"},
        {"2147483647", true, 2147483647, ""},
        {"-2147483648", true, INT32_MIN, ""},
        // Beyond 32 bits: once wrapped and read as good.
        {"2147483648", false, 99, "2147483648"},
        {"3000000000", false, 99, "3000000000"},
        {"99999999999999999999", false, 99, "99999999999999999999"},
        {"3E9", false, 99, "3E9"},
        {"x1", false, 99, "x1"},
        {"1__2", false, 99, "1__2"},
        {"\t 42 ", true, 42, " "},
    };
    // "3E" gives 3 and leaves "E", because an exponent without digits is not part of the number,
    // while "3E-2" fails as a whole. "  -12_345 rest" skips the blanks, drops the underscore and
    // stops before " rest".
    for (const Row& r : rows) {
        // Preset for every row, so the 99 in the failing rows proves that a failed read leaves the
        // variable alone.
        int32_t v = 99;
        Case(
            r.text, [&](AccessValue* L, uint32_t* g) { ReadInteger(ctx, L, &v, g); }, r.good, r.left);
        EXPECT_EQ(v, r.value);
    }
    // For INTEGER a null line and an empty one behave alike: GOOD is 0 and the same note is given.
    int32_t v = 99;
    Case(std::nullopt, [&](AccessValue* L, uint32_t* g) { ReadInteger(ctx, L, &v, g); }, false, "", {Note("INTEGER")});
    Case(std::string(), [&](AccessValue* L, uint32_t* g) { ReadInteger(ctx, L, &v, g); }, false, "", {Note("INTEGER")});
}

TEST_F(Read, Real) {
    struct Row {
        std::string text;
        bool good;
        double value;
        const char* left;
    } rows[] = {
        {"12", true, 12.0, ""},          {"1.5E3x", true, 1500.0, "x"}, {"1.E3", false, -1, "1.E3"},
        {"-.5", false, -1, "-.5"},       {"1E5", false, -1, "1E5"},     {"12x", false, -1, "12x"},
        {" -2.25 z", true, -2.25, " z"}, {"1_000.5", true, 1000.5, ""}, {"1.5e-3", true, 0.0015, ""},
        {"6.02E+23", true, 6.02e23, ""}, {"0.1", true, 0.1, ""},        {"1._5", true, 1.5, ""},
        {"+3.0", true, 3.0, ""},
    };
    // A number without a point is accepted only when nothing follows it: "12" reads, "12x" and
    // "1E5" do not. Failing rows expect the preset -1.
    for (const Row& r : rows) {
        double v = -1;
        Case(
            r.text, [&](AccessValue* L, uint32_t* g) { ReadReal(ctx, L, &v, g); }, r.good, r.left);
        EXPECT_DOUBLE_EQ(v, r.value) << r.text;
    }
    // An exponent with too many digits: a failure report per extra digit.
    double v = -1;
    // Nine digits of the exponent still fit in 32 bits and the tenth passes 2147483647, so exactly
    // one report is due. It comes although GOOD is passed.
    Case("1.0E2147483649", [&](AccessValue* L, uint32_t* g) { ReadReal(ctx, L, &v, g); }, false, "1.0E2147483649",
         {"3 TextIO internal error: Overflow in Exponent of real number!"});
}

TEST_F(Read, BitBooleanCharacter) {
    uint32_t v = 9;
    Case(
        "  1x", [&](AccessValue* L, uint32_t* g) { ReadBit(ctx, L, &v, g); }, true, "x");
    EXPECT_EQ(v, 1u);
    // A line of blanks is not empty: the read fails without a note, and the blanks stay.
    Case(
        "   ", [&](AccessValue* L, uint32_t* g) { ReadBit(ctx, L, &v, g); }, false, "   ");
    Case(
        "2", [&](AccessValue* L, uint32_t* g) { ReadBit(ctx, L, &v, g); }, false, "2");
    Case(std::string(), [&](AccessValue* L, uint32_t* g) { ReadBit(ctx, L, &v, g); }, false, "", {Note("BIT")});

    Case(
        "  False!", [&](AccessValue* L, uint32_t* g) { ReadBoolean(ctx, L, &v, g); }, true, "!");
    EXPECT_EQ(v, 0u);
    // Only the letters of the word are matched, in either case, so the X directly after it does
    // not spoil the read.
    Case(
        "TRUEX", [&](AccessValue* L, uint32_t* g) { ReadBoolean(ctx, L, &v, g); }, true, "X");
    EXPECT_EQ(v, 1u);
    Case(
        "tru", [&](AccessValue* L, uint32_t* g) { ReadBoolean(ctx, L, &v, g); }, false, "tru");

    // CHARACTER takes the blank itself as the value, where the BIT and BOOLEAN reads above skip
    // it.
    Case(
        " a", [&](AccessValue* L, uint32_t* g) { ReadCharacter(ctx, L, &v, g); }, true, "a");
    EXPECT_EQ(v, uint32_t(' '));
    Case(std::nullopt, [&](AccessValue* L, uint32_t* g) { ReadCharacter(ctx, L, &v, g); }, false, "",
         {Note("CHARACTER")});
}

TEST_F(Read, FailedBooleanAfterAGoodBitIsNotGood) {
    AccessValue L = Line("1 maybe");
    uint32_t v = 0, good = 0;
    ReadBit(ctx, &L, &v, &good);
    EXPECT_EQ(good, 1u);
    // GOOD still holds 1 from the bit, so the failing read has to store 0 rather than leave it
    // untouched.
    ReadBoolean(ctx, &L, &v, &good);
    EXPECT_EQ(good, 0u);
    EXPECT_EQ(LineText(L), " maybe");
}

TEST_F(Read, BitVectorAndString) {
    uint32_t bits[4] = {9, 9, 9, 9};
    Elements bv{bits, 4};
    Case(
        " 1010 z", [&](AccessValue* L, uint32_t* g) { ReadBitVector(ctx, L, bv, g); }, true, " z");
    EXPECT_EQ(bits[0], 1u);
    EXPECT_EQ(bits[3], 0u);
    uint32_t partial[4] = {9, 9, 9, 9};
    // Four elements are wanted but the blank stops the scan after two, so GOOD is 0 and the line
    // keeps its text.
    Case(
        "11 01",
        [&](AccessValue* L, uint32_t* g) {
            ReadBitVector(ctx, L, {partial, 4}, g);
        },
        false, "11 01");
    EXPECT_EQ(partial[0], 1u);  // stored as they were read
    EXPECT_EQ(partial[2], 9u);
    Case(
        std::string(), [&](AccessValue* L, uint32_t* g) { ReadBitVector(ctx, L, bv, g); }, false, "");  // no note
    // A null line always gives the note (it used to depend on an earlier read).
    Case(std::nullopt, [&](AccessValue* L, uint32_t* g) { ReadBitVector(ctx, L, bv, g); }, false, "",
         {Note("BIT_VECTOR")});
    // A vector of no elements succeeds without reading a bit, yet the leading blanks are still
    // taken off the line.
    Case(
        "  x",
        [&](AccessValue* L, uint32_t* g) {
            ReadBitVector(ctx, L, {bits, 0}, g);
        },
        true, "x");

    uint32_t s[5] = {};
    // A string read needs as many characters as the target has elements; three for five fails and
    // consumes nothing.
    Case(
        "abc",
        [&](AccessValue* L, uint32_t* g) {
            ReadString(ctx, L, {s, 5}, g);
        },
        false, "abc");
    Case(
        "abcdefg",
        [&](AccessValue* L, uint32_t* g) {
            ReadString(ctx, L, {s, 5}, g);
        },
        true, "fg");
    EXPECT_EQ(s[0], uint32_t('a'));
    EXPECT_EQ(s[4], uint32_t('e'));
    Case(
        " xy",
        [&](AccessValue* L, uint32_t* g) {
            ReadString(ctx, L, {s, 2}, g);
        },
        true, "y");  // no blank skipping
    Case(std::nullopt,
         [&](AccessValue* L, uint32_t* g) {
             ReadString(ctx, L, {s, 5}, g);
         },
         false, "", {Note("STRING")});
}

TEST_F(Read, Time) {
    struct Row {
        std::string text;
        bool good;
        int64_t value;
        const char* left;
    } rows[] = {
        {"ns", true, 1000, ""},
        {"10 NS", true, 10000, ""},
        {"1 fs", true, 0, ""},
        {"1.5 ns", true, 1500, ""},
        {"5 sec", true, 5000000000000, ""},
        {"2 min x", true, 120000000000000, " x"},
        {"1 hr", true, 3600000000000000, ""},
        {"5 xs", false, -7, "5 xs"},
        {" 3 us", true, 3000000, ""},
        {"3us", false, -7, "3us"},  // a letter right after the number ends the scan
        // Negative times round half away from zero like positive ones.
        {"-1.5 ns", true, -1500, ""},
        {"-0.0005 ns", true, -1, ""},
        {"9999999 hr", false, -7, "9999999 hr"},
    };
    // Values count picoseconds. "ns" without a number means one unit, 1000; "1 fs" is 0.001 and
    // rounds to 0; "-0.0005 ns" is -0.5 and rounds to -1. "9999999 hr" would be about 3.6e22,
    // beyond 64 bits.
    for (const Row& r : rows) {
        int64_t v = -7;
        Case(
            r.text, [&](AccessValue* L, uint32_t* g) { ReadTime(ctx, L, &v, g); }, r.good, r.left);
        EXPECT_EQ(v, r.value) << r.text;
    }
}

// Passing a null GOOD selects these forms. A failure is then reported as an error and the variable
// keeps its value. A null line gives the note first and the error second, while "zz" gives the
// error alone.
TEST_F(Read, FormsWithoutGoodReportAndGoOn) {
    AccessValue L{};
    int32_t v = 5;
    ReadInteger(ctx, &L, &v, nullptr);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(reporter.lines, (std::vector<std::string>{Note("INTEGER"), Error("INTEGER")}));
    reporter.lines.clear();
    L = Line("zz");
    double r = 1;
    ReadReal(ctx, &L, &r, nullptr);
    EXPECT_EQ(reporter.lines, (std::vector<std::string>{Error("REAL")}));
    reporter.lines.clear();
    L = Line("42");
    ReadInteger(ctx, &L, &v, nullptr);
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(reporter.lines.empty());
}

TEST_F(Read, ReadingAReleasedLineSeesAnEmptyLine) {
    AccessValue L = Line("12");
    // Releasing frees the text but leaves L usable, unlike the deallocation in the next test,
    // after which a read traps.
    kpe::KP_ReleaseAccessStorage(&L);
    int32_t v = 0;
    uint32_t good = 1;
    ReadInteger(ctx, &L, &v, &good);
    EXPECT_EQ(good, 0u);
    EXPECT_EQ(reporter.lines, (std::vector<std::string>{Note("INTEGER")}));
}

TEST_F(Read, AStaleLineStopsTheProcess) {
    tio::TrapRecorder rec;
    AccessValue L = Line("12");
    // The copy must be taken before the deallocation, as it is what still refers to the old object
    // afterwards.
    AccessValue copy = L;
    kpe::KP_DeallocateAccess(&L);
    int32_t v = 0;
    uint32_t good = 0;
    EXPECT_EQ(tio::TrapOf([&] { ReadInteger(ctx, &copy, &v, &good); }), 28u);
}
