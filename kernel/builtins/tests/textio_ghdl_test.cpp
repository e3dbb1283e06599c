// TEXTIO against ghdl: one generated testbench writes the result of every
// WRITE case, and of every READ case (the value read, GOOD, and what is left
// on the line), to a file; the kernel's procedures do the same cases here.
// Lines must be equal, except for the differences the kernel keeps on
// purpose, each listed with its reason and checked to differ:
//   - REAL with DIGITS 0 is the exponent form "3.250000e+000" (ghdl: the
//     shortest form "3.25"), the text the kernel has always written;
//   - DIGITS fewer than 7 cut the seven-decimal text: 1.996 with DIGITS 2 is
//     "1.99" (ghdl rounds to "2.00");
//   - INTEGER reads take underscores and an exponent: "-12_345" reads
//     -12345 and "3E2" reads 300 (ghdl stops at '_' and 'E'); "12_" is not
//     good (ghdl reads 12);
//   - a REAL read takes a literal without a point ("12"); a TIME read takes
//     a unit alone ("ns" is 1 ns) (ghdl refuses both);
//   - TIME counts picoseconds: UNIT fs writes ps, and minutes and hours have
//     13 and 15 decimals (ghdl, counting femtoseconds, three more).
// After a read that is not good VHDL leaves VALUE undefined: the kernel keeps
// a scalar VALUE and has written the first elements of an array, ghdl gives a
// scalar its type's left bound; such lines are compared without the value.
// A read beyond 32 bits stops ghdl; the kernel reads it as not good (tested
// in textio_read_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "testsupport/testsupport.h"
#include "textio_helpers.h"

using namespace builtins::textio;
using kpe::AccessValue;

namespace {
struct Case {
    std::string vhdl;                   // statements that leave the line in `o`
    std::function<std::string()> ours;  // the same line by the kernel
    const char* difference = nullptr;   // why the two differ, when they do
};

std::string VhdlString(const std::string& s) {
    std::string out = "string'(\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\")";
}

class TextioGhdl : public tio::TextioTest {
protected:
    std::vector<uint32_t> W(const std::string& s) { return {s.begin(), s.end()}; }

    // READ cases: "<value> <GOOD>|<rest of the line>".
    Case ReadCase(const std::string& type, const std::string& text, const char* difference = nullptr) {
        Case c;
        c.difference = difference;
        std::string image, var;
        if (type == "integer") var = "vi", image = "integer'image(vi)";
        if (type == "real") var = "vr", image = "integer'image(integer(vr * 1000.0))";
        if (type == "time") var = "vt", image = "time'image(vt)";
        if (type == "bit") var = "vb", image = "bit'image(vb)";
        if (type == "boolean") var = "vo", image = "boolean'image(vo)";
        if (type == "character") var = "vc", image = "character'image(vc)";
        if (type == "string") var = "vs", image = "vs";
        if (type == "bit_vector") var = "vv", image = "";
        c.vhdl = fmt::format(
            "vi := -7; vr := -7.0; vt := 7 ps; vb := '0'; vo := false; vc := '#'; vs := \"#####\"; "
            "vv := \"0000\";\n      l := new {};\n      read(l, {}, good);\n      ",
            VhdlString(text), var);
        c.vhdl += type == "bit_vector" ? "write(o, vv);" : "write(o, " + image + ");";
        c.vhdl += " write(o, ' '); write(o, good); write(o, '|'); write(o, l.all); deallocate(l);";
        c.ours = [this, type, text] {
            AccessValue L = Line(text);
            uint32_t good = 0;
            std::string value;
            if (type == "integer") {
                int32_t v = -7;
                ReadInteger(ctx, &L, &v, &good);
                value = std::to_string(v);
            } else if (type == "real") {
                double v = -7.0;
                ReadReal(ctx, &L, &v, &good);
                value = std::to_string(std::lround(v * 1000.0));
            } else if (type == "time") {
                int64_t v = 7;
                ReadTime(ctx, &L, &v, &good);
                value = std::to_string(v) + (v ? "000 fs" : " fs");  // ghdl's TIME'IMAGE counts femtoseconds
            } else if (type == "bit") {
                uint32_t v = 0;
                ReadBit(ctx, &L, &v, &good);
                value = v ? "'1'" : "'0'";
            } else if (type == "boolean") {
                uint32_t v = 0;
                ReadBoolean(ctx, &L, &v, &good);
                value = v ? "true" : "false";
            } else if (type == "character") {
                uint32_t v = '#';
                ReadCharacter(ctx, &L, &v, &good);
                value = std::string("'") + char(v) + "'";
            } else if (type == "string") {
                uint32_t v[5] = {'#', '#', '#', '#', '#'};
                ReadString(ctx, &L, {v, 5}, &good);
                for (uint32_t ch : v) value.push_back(char(ch));
            } else {
                uint32_t v[4] = {0, 0, 0, 0};
                ReadBitVector(ctx, &L, {v, 4}, &good);
                for (uint32_t b : v) value.push_back(char('0' + b));
            }
            return value + " " + (good ? "TRUE" : "FALSE") + "|" + LineText(L);
        };
        return c;
    }

    Case WriteCase(const std::string& vhdl, std::function<void(AccessValue*)> ours, const char* difference = nullptr) {
        return {vhdl,
                [this, ours] {
                    AccessValue L{};
                    ours(&L);
                    return LineText(L);
                },
                difference};
    }
};

std::vector<std::string> RunTestbench(const std::vector<Case>& cases, std::string* log) {
    std::string v =
        "use std.textio.all;\n"
        "entity textio_tb is end;\n"
        "architecture a of textio_tb is\n"
        "begin\n  process\n"
        "    variable l, o : line;\n"
        "    variable vi : integer; variable vr : real; variable vt : time; variable vb : bit;\n"
        "    variable vo : boolean; variable vc : character; variable vs : string(1 to 5);\n"
        "    variable vv : bit_vector(3 downto 0); variable good : boolean;\n"
        "    file f : text open write_mode is \"cases.txt\";\n"
        "  begin\n";
    for (const Case& c : cases) v += "      " + c.vhdl + "\n      writeline(f, o);\n";
    v += "    wait;\n  end process;\nend;\n";
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "textio_tb.vhd", v);
    testsupport::GhdlResult r = testsupport::RunGhdl(dir.path(), {"textio_tb.vhd"}, "textio_tb", {"--std=93"});
    *log = r.log;
    std::vector<std::string> lines;
    std::istringstream in(r.ok ? testsupport::ReadFile(dir / "cases.txt") : "");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
}  // namespace

TEST_F(TextioGhdl, ReadAndWriteCasesAgainstGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    const int64_t ps = 1, ns = 1000, us = 1000000, sec = 1000000000000, min = 60000000000000;
    std::vector<Case> cases = {
        // WRITE: every form, justification and widths.
        WriteCase("write(o, 42, right, 5);", [&](AccessValue* L) { WriteInteger(ctx, L, 42, kRight, 5); }),
        WriteCase("write(o, 42, left, 5); write(o, '|');",
                  [&](AccessValue* L) {
                      WriteInteger(ctx, L, 42, kLeft, 5);
                      WriteCharacter(ctx, L, '|', kRight, 0);
                  }),
        WriteCase("write(o, 42, right, 1);", [&](AccessValue* L) { WriteInteger(ctx, L, 42, kRight, 1); }),
        WriteCase("write(o, integer'low);", [&](AccessValue* L) { WriteInteger(ctx, L, INT32_MIN, kRight, 0); }),
        WriteCase("write(o, -17, right, 6);", [&](AccessValue* L) { WriteInteger(ctx, L, -17, kRight, 6); }),
        WriteCase("write(o, true); write(o, false, right, 7);",
                  [&](AccessValue* L) {
                      WriteBoolean(ctx, L, 1, kRight, 0);
                      WriteBoolean(ctx, L, 0, kRight, 7);
                  }),
        WriteCase("write(o, bit'('0')); write(o, bit'('1'), right, 3); write(o, bit'('1'), left, 3); write(o, '|');",
                  [&](AccessValue* L) {
                      WriteBit(ctx, L, 0, kRight, 0);
                      WriteBit(ctx, L, 1, kRight, 3);
                      WriteBit(ctx, L, 1, kLeft, 3);
                      WriteCharacter(ctx, L, '|', kRight, 0);
                  }),
        WriteCase("write(o, character'('q'), right, 4);",
                  [&](AccessValue* L) { WriteCharacter(ctx, L, 'q', kRight, 4); }),
        WriteCase("write(o, bit_vector'(\"10110\"), right, 8); write(o, bit_vector'(\"01\"), left, 4); write(o, '|');",
                  [&](AccessValue* L) {
                      uint32_t a[] = {1, 0, 1, 1, 0}, b[] = {0, 1};
                      WriteBitVector(ctx, L, a, 5, kRight, 8);
                      WriteBitVector(ctx, L, b, 2, kLeft, 4);
                      WriteCharacter(ctx, L, '|', kRight, 0);
                  }),
        WriteCase("write(o, string'(\"abc\"), right, 6); write(o, string'(\"de\"), left, 4); write(o, '|');",
                  [&](AccessValue* L) {
                      WriteString(ctx, L, W("abc").data(), 3, kRight, 6);
                      WriteString(ctx, L, W("de").data(), 2, kLeft, 4);
                      WriteCharacter(ctx, L, '|', kRight, 0);
                  }),
        WriteCase("write(o, 3.25, right, 0, 3);", [&](AccessValue* L) { WriteReal(ctx, L, 3.25, kRight, 0, 3); }),
        WriteCase("write(o, 3.25, right, 0, 9);", [&](AccessValue* L) { WriteReal(ctx, L, 3.25, kRight, 0, 9); }),
        WriteCase("write(o, -0.125, left, 10, 4); write(o, '|');",
                  [&](AccessValue* L) {
                      WriteReal(ctx, L, -0.125, kLeft, 10, 4);
                      WriteCharacter(ctx, L, '|', kRight, 0);
                  }),
        WriteCase("write(o, 1.0e20, right, 0, 3);", [&](AccessValue* L) { WriteReal(ctx, L, 1e20, kRight, 0, 3); }),
        WriteCase(
            "write(o, 3.25, right, 0, 0);", [&](AccessValue* L) { WriteReal(ctx, L, 3.25, kRight, 0, 0); },
            "DIGITS 0 writes the exponent form"),
        WriteCase(
            "write(o, 1.996, right, 0, 2);", [&](AccessValue* L) { WriteReal(ctx, L, 1.996, kRight, 0, 2); },
            "fewer than 7 DIGITS cut the seven-decimal text"),
        WriteCase("write(o, 1500 ps, right, 0, ns);", [&](AccessValue* L) { WriteTime(ctx, L, 1500, kRight, 0, ns); }),
        WriteCase("write(o, 5 ps, right, 0, ns);", [&](AccessValue* L) { WriteTime(ctx, L, 5, kRight, 0, ns); }),
        WriteCase("write(o, 0 ps, right, 0, ns);", [&](AccessValue* L) { WriteTime(ctx, L, 0, kRight, 0, ns); }),
        WriteCase("write(o, -1 ns, right, 0, ns);", [&](AccessValue* L) { WriteTime(ctx, L, -1000, kRight, 0, ns); }),
        WriteCase("write(o, 2 sec, right, 0, sec);",
                  [&](AccessValue* L) { WriteTime(ctx, L, 2 * sec, kRight, 0, sec); }),
        WriteCase("write(o, 1500 ps, right, 0, ps);", [&](AccessValue* L) { WriteTime(ctx, L, 1500, kRight, 0, ps); }),
        WriteCase("write(o, 123456789 ps, left, 16, us); write(o, '|');",
                  [&](AccessValue* L) {
                      WriteTime(ctx, L, 123456789, kLeft, 16, us);
                      WriteCharacter(ctx, L, '|', kRight, 0);
                  }),
        WriteCase("write(o, 90 sec, right, 0, min);",
                  [&](AccessValue* L) { WriteTime(ctx, L, 90 * sec, kRight, 0, min); }),
        WriteCase("write(o, 2 ns, right, 8, ps);", [&](AccessValue* L) { WriteTime(ctx, L, 2000, kRight, 8, ps); }),
        WriteCase(
            "write(o, 5 ps, right, 0, fs);", [&](AccessValue* L) { WriteTime(ctx, L, 5, kRight, 0, 0); },
            "TIME counts picoseconds: UNIT fs writes ps"),
        WriteCase(
            "write(o, 1 sec, right, 0, min);", [&](AccessValue* L) { WriteTime(ctx, L, sec, kRight, 0, min); },
            "minutes carry 13 decimals of picoseconds"),
        WriteCase("write(o, 25 ns);", [&](AccessValue* L) { WriteTime(ctx, L, 25000, kRight, 0, ns); }),

        // READ: every form, good and bad input.
        ReadCase("integer", "  42 rest"),
        ReadCase("integer", "-7"),
        ReadCase("integer", "+13x"),
        ReadCase("integer", "abc"),
        ReadCase("integer", ""),
        ReadCase("integer", "2147483647"),
        ReadCase("integer", "-12_345 rest", "underscores between digits are read"),
        ReadCase("integer", "3E2", "an exponent is read"),
        ReadCase("integer", "12_", "a trailing underscore is not good"),
        ReadCase("real", "1.5E3x"),
        ReadCase("real", " -2.25 z"),
        ReadCase("real", "1.E3"),
        ReadCase("real", "-.5"),
        ReadCase("real", "0.125"),
        ReadCase("real", "12", "a literal without a point is a REAL"),
        ReadCase("time", "10 NS"),
        ReadCase("time", "1.5 ns"),
        ReadCase("time", " 25 ps x"),
        ReadCase("time", "5 xs"),
        ReadCase("time", "3 us"),
        ReadCase("time", "ns", "a unit alone reads one unit"),
        ReadCase("bit", "  1x"),
        ReadCase("bit", "2"),
        ReadCase("boolean", "  False!"),
        ReadCase("boolean", "TRUE"),
        ReadCase("boolean", "tru"),
        ReadCase("character", " a"),
        ReadCase("character", "z"),
        ReadCase("string", "abcdefg"),
        ReadCase("string", "abc"),
        ReadCase("bit_vector", " 1010 z"),
        ReadCase("bit_vector", "10x"),
        ReadCase("bit_vector", "101101"),
    };
    std::string log;
    std::vector<std::string> ghdl = RunTestbench(cases, &log);
    ASSERT_EQ(ghdl.size(), cases.size()) << log;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string ours = c.ours();
        // ghdl writes LF line ends; the kernel CR LF (dropped by READLINE).
        std::string theirs = ghdl[i];
        if (!theirs.empty() && theirs.back() == '\r') theirs.pop_back();
        SCOPED_TRACE(c.vhdl);
        auto notGood = [](std::string& line) {
            size_t at = line.find(" FALSE|");
            if (at != std::string::npos) line.erase(0, at);
        };
        notGood(ours);
        notGood(theirs);
        if (c.difference)
            EXPECT_NE(ours, theirs) << c.difference << ": both give " << ours;
        else
            EXPECT_EQ(ours, theirs);
    }
}
