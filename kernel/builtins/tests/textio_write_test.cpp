// WRITE of every type with justification and field widths, the REAL and TIME
// texts, and WRITELINE / READLINE through files and the console.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "context.h"
#include "journal/journal.h"
#include "testsupport/testsupport.h"
#include "textio_helpers.h"

using namespace builtins::textio;
using namespace builtins::files;
using kpe::AccessValue;

namespace {
class Write : public tio::TextioTest {};
// Widens each character to the 32-bit element the writers and the open calls take.
std::vector<uint32_t> Words(const std::string& s) { return {s.begin(), s.end()}; }
}  // namespace

TEST_F(Write, FieldsAndJustification) {
    // The writers take different arguments, so each row stores a closure that leaves only the line
    // open.
    struct Row {
        std::function<void(AccessValue*)> write;
        const char* text;
    } rows[] = {
        {[&](AccessValue* L) { WriteInteger(ctx, L, 42, kRight, 5); }, "   42"},
        {[&](AccessValue* L) { WriteInteger(ctx, L, 42, kLeft, 5); }, "42   "},
        {[&](AccessValue* L) { WriteInteger(ctx, L, 42, kRight, 1); }, "42"},
        {[&](AccessValue* L) { WriteInteger(ctx, L, INT32_MIN, kRight, 0); }, "-2147483648"},
        {[&](AccessValue* L) { WriteBoolean(ctx, L, 1, kRight, 0); }, "TRUE"},
        {[&](AccessValue* L) { WriteBoolean(ctx, L, 0, kRight, 7); }, "  FALSE"},
        {[&](AccessValue* L) { WriteBit(ctx, L, 0, kRight, 0); }, "0"},
        {[&](AccessValue* L) { WriteBit(ctx, L, 1, kRight, 3); }, "  1"},
        {[&](AccessValue* L) { WriteCharacter(ctx, L, 'q', kLeft, 3); }, "q  "},
        {[&](AccessValue* L) {
             uint32_t bits[] = {1, 0, 1, 1};
             WriteBitVector(ctx, L, bits, 4, kRight, 6);
         },
         "  1011"},
        {[&](AccessValue* L) {
             auto s = Words("abc");
             WriteString(ctx, L, s.data(), 3, kLeft, 5);
         },
         "abc  "},
        {[&](AccessValue* L) { WriteString(ctx, L, nullptr, 0, kRight, 2); }, "  "},
        {[&](AccessValue* L) { WriteReal(ctx, L, 3.25, kRight, 0, 3); }, "3.250"},
        {[&](AccessValue* L) { WriteTime(ctx, L, 2000, kRight, 8, 1); }, " 2000 ps"},
    };
    // The width is a minimum: 42 in a field of 1 stays "42", and "2000 ps", seven characters, gets
    // one blank in a field of 8. Each row starts from a null L, so the write has to create the
    // line too.
    for (const Row& r : rows) {
        AccessValue L{};
        r.write(&L);
        EXPECT_EQ(LineText(L), r.text);
    }
    // Writes append to the line.
    AccessValue L{};
    WriteInteger(ctx, &L, 1, kRight, 0);
    // The temporary vector lives until the end of this statement, so the pointer is valid for the
    // call but must not be kept.
    WriteString(ctx, &L, Words("|x").data(), 2, kRight, 0);
    WriteBoolean(ctx, &L, 1, kLeft, 5);
    EXPECT_EQ(LineText(L), "1|xTRUE ");
}

TEST_F(Write, RealTexts) {
    struct Row {
        double v;
        int digits;
        const char* text;
    } rows[] = {
        {3.25, 3, "3.250"},
        {3.25, 9, "3.250000000"},
        {3.25, 0, "3.250000e+000"},
        {-2.5, 0, "-2.500000e+000"},
        {1.996, 2, "1.99"},            // cut, not rounded
        {0.00000006, 7, "0.0000001"},  // the seventh decimal rounds
        {-0.5, 1, "-0.5"},
        {1e20, 3, "100000000000000000000.000"},
        {12345.678, 0, "1.234568e+004"},
        {1e-100, 0, "1.000000e-100"},
        {0.0, 0, "0.000000e+000"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "-1.#IND00e+000"},
        {std::numeric_limits<double>::infinity(), 0, "1.#INF00e+000"},
        {-std::numeric_limits<double>::infinity(), 2, "-1.#INF"},
    };
    // Zero digits selects the exponent form, with six decimals and three exponent digits; any
    // other count here gives plain decimals.
    for (const Row& r : rows) EXPECT_EQ(RealText(r.v, r.digits), r.text) << r.v << " " << r.digits;
    // 1e300 has 301 digits before the point; the point and two decimals add 3.
    EXPECT_EQ(RealText(1e300, 2).size(), 301u + 3u);  // no fixed buffer cuts it
}

TEST_F(Write, TimeTexts) {
    // Units are given in picoseconds. fs lies below that resolution and is passed as 0.
    const int64_t fs = 0, ps = 1, ns = 1000, us = 1000000, sec = 1000000000000, min = 60000000000000,
                  hr = 3600000000000000;
    struct Row {
        int64_t value, unit;
        const char* text;
    } rows[] = {
        {1500, ns, "1.5 ns"},
        {5, ns, "0.005 ns"},
        {0, ns, "0 ns"},
        {2000000000000, sec, "2 sec"},
        {1500, ps, "1500 ps"},
        {5, fs, "5 ps"},  // fs selects the base unit
        {-1000, ns, "-1 ns"},
        {123456789, us, "123.456789 us"},
        {90000000000000, min, "1.5 min"},
        {1000000000000, min, "0.0166666666666 min"},
        {5400000000000000, hr, "1.5 hr"},
        {INT64_MIN, ps, "-9223372036854775808 ps"},
    };
    // One second in minutes is 0.01666..., cut after 13 decimals, since rounding would end it in
    // 7. INT64_MIN is there because its magnitude does not fit in a signed 64-bit value, so it
    // cannot simply be negated.
    for (const Row& r : rows) EXPECT_EQ(TimeText(r.value, r.unit), r.text) << r.value << " " << r.unit;
    // A unit that is no unit keeps the last one; before any, ns.
    ResetTextio();
    EXPECT_EQ(TimeText(1500, 7), "1.5 ns");
    // Called only for its side effect: us becomes the remembered unit, which the next line then
    // uses for 2500000.
    TimeText(1, us);
    EXPECT_EQ(TimeText(2500000, 7), "2.5 us");
}

TEST_F(Write, WritelineReleasesAndTheNextWriteStartsAFreshLine) {
    testsupport::ScratchDir dir;
    uint32_t slot = 0;
    xfCreateFileObject(&slot, 1);
    XF_FileObject* f = FileAt(slot);
    ASSERT_NE(f, nullptr);
    std::string name = (dir / "out.txt").string();
    auto chars = Words(name);
    uint32_t status = 9;
    ASSERT_TRUE(xfOpen(chars.data(), uint32_t(chars.size()), kWriteMode, f, &status));
    EXPECT_EQ(status, uint32_t(kOpenOk));
    AccessValue L{};
    WriteString(ctx, &L, Words("hello").data(), 5, kRight, 0);
    // Kept to show that WriteLine empties the line without setting the caller's L to null.
    AccessValue kept = L;
    WriteLine(f, &L);
    EXPECT_EQ(L.index, kept.index);  // L keeps its value
    EXPECT_EQ(LineText(L), "");      // which now designates an empty line
    WriteCharacter(ctx, &L, 'x', kRight, 0);
    EXPECT_EQ(LineText(L), "x");
    WriteLine(f, &L);
    AccessValue none{};
    WriteLine(f, &none);  // a null line writes an empty line
    // The contents reach the named file at closing, so this has to come before the file is read
    // back.
    xfFileClose(f);
    // Each line ends in CR LF, and "x" stands alone because the write after WriteLine did not
    // append to "hello".
    EXPECT_EQ(testsupport::ReadFile(dir / "out.txt"), "hello\r\nx\r\n\r\n");
}

TEST_F(Write, ReadlineLineEnds) {
    testsupport::ScratchDir dir;
    // Exactly 10000 characters, the limit named in the report: the line comes back whole, and the
    // report is still expected.
    std::string big(10000, 'q');
    std::string content = "abc\r\nabc\r\r\nlf only\n" + big + "\nnul";
    // Added separately because a NUL inside the literal would end the text there. On reading it
    // ends a line, so "nul" and "x" arrive as two.
    content.push_back('\0');
    content += "x\nlast";
    testsupport::WriteFile(dir / "in.txt", content);
    uint32_t slot = 0;
    xfCreateFileObject(&slot, 1);
    XF_FileObject* f = FileAt(slot);
    std::string name = (dir / "in.txt").string();
    auto chars = Words(name);
    xfFileOpen(f, chars.data(), uint32_t(chars.size()), kReadMode);  // deferred
    AccessValue L{};
    std::vector<std::string> lines;
    for (int i = 0; i < 7; ++i) {
        ReadLine(ctx, f, &L);
        lines.push_back(LineText(L));
    }
    // Only one CR before the LF belongs to the line end, so "abc\r\r\n" keeps a CR. "last" has no
    // line end and still counts as a line.
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "abc\r", "lf only", big, "nul", "x", "last"}));
    EXPECT_EQ(reporter.lines,
              (std::vector<std::string>{"2 Textio: Truncated input line greater than 10000 characters."}));
    tio::TrapRecorder rec;
    // All seven lines are used up, so the eighth read raises the end-of-file error.
    EXPECT_EQ(tio::TrapOf([&] { ReadLine(ctx, f, &L); }), 50u);
    ASSERT_EQ(rec.errors.size(), 1u);
    // The message names the file without its folder, although it was opened by its full path.
    EXPECT_EQ(rec.errors[0].Text(), "EOF reached while reading file \"in.txt\".");
}

TEST_F(Write, ReadlineIntoAReleasedOrShorterLine) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "in.txt", "a much longer line\n\nxy\n");
    uint32_t slot = 0;
    xfCreateFileObject(&slot, 1);
    XF_FileObject* f = FileAt(slot);
    auto chars = Words((dir / "in.txt").string());
    uint32_t status = 0;
    ASSERT_TRUE(xfOpen(chars.data(), uint32_t(chars.size()), kReadMode, f, &status));
    AccessValue L = Line("old");
    kpe::KP_ReleaseAccessStorage(&L);
    // The line now has to hold 18 characters where "old" had three, and its storage was already
    // released, so ReadLine cannot reuse what was there.
    ReadLine(ctx, f, &L);
    EXPECT_EQ(LineText(L), "a much longer line");
    // An empty line must also shorten L; a stale length would still show the earlier text.
    ReadLine(ctx, f, &L);
    EXPECT_EQ(LineText(L), "");
    ReadLine(ctx, f, &L);
    EXPECT_EQ(LineText(L), "xy");
    // The shared empty object is never written into.
    const uint32_t* empty = kpe::Ptr<uint32_t>(kpe::KP_EmptyAccessObject());
    // Or-ing the three header words checks them at once: a length stored there by one of the reads
    // would make the result nonzero.
    EXPECT_EQ(empty[0] | empty[1] | empty[2], 0u);
}

// The errors tell two cases apart: a file open in the other mode gives 56 for reading and 54 for
// writing, one that is not open gives 55 and 53.
TEST_F(Write, ReadlineAndWritelineRefuseTheWrongMode) {
    tio::TrapRecorder rec;
    XF_FileObject* out = xfOpenSTDOutput();
    XF_FileObject* in = xfOpenSTDInput();
    AccessValue L{};
    EXPECT_EQ(tio::TrapOf([&] { ReadLine(ctx, out, &L); }), 56u);
    EXPECT_EQ(tio::TrapOf([&] { WriteLine(in, &L); }), 54u);
    uint32_t slot = 0;
    xfCreateFileObject(&slot, 1);
    EXPECT_EQ(tio::TrapOf([&] { WriteLine(FileAt(slot), &L); }), 53u);
    EXPECT_EQ(tio::TrapOf([&] { ReadLine(ctx, FileAt(slot), &L); }), 55u);
}

TEST_F(Write, StandardOutputGoesToTheLog) {
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    XF_FileObject* out = xfOpenSTDOutput();
    AccessValue L{};
    WriteString(ctx, &L, Words("to the log").data(), 10, kRight, 0);
    WriteLine(out, &L);
    // Single characters collect into one console line. At 200 it goes to the log by itself, which
    // leaves 50 of the 250 pending.
    for (int i = 0; i < 250; ++i) xfWriteCharacter(out, 1, 'a' + i % 26);
    // A count of -1 ends the console line and sends out those 50 characters.
    xfWriteCharacter(out, -1, 0);
    auto e = sink.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].text, "to the log");
    EXPECT_EQ(e[0].source, "KERNEL");
    EXPECT_EQ(e[0].level, 4);
    EXPECT_EQ(e[1].text.size(), 200u);
    EXPECT_EQ(e[2].text.size(), 50u);
    EXPECT_EQ(xfEndFile(xfOpenSTDInput()), 0u);
}

// What TEXTIO and the file objects keep belongs to the model: the engine's
// reset forgets the remembered TIME unit, a console line left unfinished and
// every file object (a file written but never closed keeps its old
// contents), so the next design writes as in a fresh process.
TEST_F(Write, TheEngineResetLeavesNothingForTheNextDesign) {
    ASSERT_TRUE(InstallTextio());
    testsupport::ScratchDir dir;
    const std::string name = (dir / "left.txt").string();
    // Shows leftovers of both kinds. Unit 7 is no unit, so the text depends on the remembered one:
    // with us kept, 1500 would read "0.0015 us" instead of "1.5 ns", and a pending console
    // character would stand in front of it.
    auto nextDesign = [&] {
        journal::CaptureSink sink;
        journal::ScopedSink scoped(&sink);
        // A console line written character by character, as WRITE of a
        // character file does.
        XF_FileObject* out = xfOpenSTDOutput();
        for (char c : TimeText(1500, 7)) xfWriteCharacter(out, 1, uint32_t(c));
        xfWriteCharacter(out, -1, 0);
        return sink.Texts();
    };
    // Taken before anything is left behind, as the result the run after the reset must repeat.
    const std::vector<std::string> fresh = nextDesign();
    EXPECT_EQ(fresh, std::vector<std::string>{"1.5 ns"});

    // The first design: a TIME in us, a console line begun, a file written.
    TimeText(1, 1000000);
    // No call with -1 follows, so the 'a' is still pending when the engine is reset.
    xfWriteCharacter(xfOpenSTDOutput(), 1, 'a');
    uint32_t slot = 0;
    xfCreateFileObject(&slot, 1);
    auto chars = Words(name);
    uint32_t status = 9;
    ASSERT_TRUE(xfOpen(chars.data(), uint32_t(chars.size()), kWriteMode, FileAt(slot), &status));
    AccessValue L{};
    WriteString(ctx, &L, Words("partial").data(), 7, kRight, 0);
    WriteLine(FileAt(slot), &L);
    kpe::ResetEngine();

    EXPECT_EQ(FileAt(slot), nullptr);
    // The file was never closed, and the reset drops its contents instead of writing them out, so
    // the name does not appear in the folder.
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(nextDesign(), fresh);
}
