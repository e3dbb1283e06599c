// The code-unit records of the output: file header, object groups, unit
// headers, source positions, routine references, end records, padding and
// the unit counts at the start of the file.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <string>
#include <vector>

#include "helpers.h"

namespace {

using opcoder::Record;
using opctest::AssembleLines;
using opctest::Hex;
using opctest::RecordsAt;

uint32_t WordAt(const std::vector<uint8_t>& img, size_t at) {
    return img[at] | (img[at + 1] << 8) | (img[at + 2] << 16) | (static_cast<uint32_t>(img[at + 3]) << 24);
}

uint32_t Sum(const std::vector<uint8_t>& bytes) {
    uint32_t s = 0;
    for (uint8_t b : bytes) s += b;
    return s;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    const std::string s = testsupport::ReadFile(p);
    return {s.begin(), s.end()};
}

// Two units with object groups, source records and routine references,
// record by record, and the whole file against its golden copy.
TEST(Records, GoldenStreamWithGroupsSourcesAndRoutines) {
    testsupport::ScratchDir dir;
    const auto src = testsupport::SourcePath("opcoder/tests/data/golden/routines.asm");
    const opcoder::Assembly a = opcoder::ConvertFile(src.string(), (dir / "out.bin").string());
    ASSERT_TRUE(a.ok()) << a.errors[0].Message();
    const std::vector<uint8_t> img = ReadBytes(dir / "out.bin");
    EXPECT_EQ(img, ReadBytes(testsupport::SourcePath("opcoder/tests/data/golden/routines.bin")));

    // Unit counts: the first unit also counts the file header's records.
    EXPECT_EQ(WordAt(img, 0), 18u);
    EXPECT_EQ(WordAt(img, 4), 6u);

    const std::vector<Record> fileHeader{
        {0xF5D5, 0, 4},
        {0xD4D5, 0x4000001, 0},
        {0xF3D5, 1, 0},  // i_0x4000001_16 at offset 0 of the data area
        {0xF2D5, 16, 0},
    };
    EXPECT_EQ(RecordsAt(img, 8, 4), fileHeader);

    const std::vector<uint8_t> code1{0x55, 0x89, 0xE5, 0xE8, 0,    0,    0,    0,    0x8B, 0x83, 0, 0,
                                     0,    0,    0x8B, 0x4D, 0x0C, 0x8B, 0x55, 0x08, 0x5D, 0xC3, 0, 0};
    const std::vector<Record> unit1{
        {0xF4D5, 14, 16},                         // 12 records + 2 of code; data area of 16 bytes
        {0xD4D5, 0x4000002, 0}, {0xF3D5, 1, 12},  // after the file's 4 + 8 bytes
        {0xF2D5, 1, 0},         {0xF9D5, 1, 1},   {0xFAD5, 0, 10},
        {0x1008D5, 4, 0},                          // CALL: its 4-byte target field
        {0xFAD5, 8, 11},        {0xF80D5, 10, 0},  // routine in a displacement: the field's offset
        {0xF9D5, 2, 2},         {0xFAD5, 20, 3},  {0xF6D5, Sum(code1), 2},
    };
    const size_t u1 = 8 + 4 * 12;
    EXPECT_EQ(RecordsAt(img, u1, unit1.size()), unit1);
    const size_t c1 = u1 + 12 * unit1.size();
    EXPECT_EQ(std::vector<uint8_t>(img.begin() + c1, img.begin() + c1 + 24), code1);

    // The second unit starts its source file afresh: the linker forgets the
    // file at each unit's end.
    const std::vector<uint8_t> code2{0xE8, 0, 0, 0, 0, 0xC3, 0, 0, 0, 0, 0, 0};
    const std::vector<Record> unit2{
        {0xF4D5, 6, 16}, {0xF9D5, 2, 2}, {0xFAD5, 0, 7}, {0x1008D5, 1, 0}, {0xF6D5, Sum(code2), 1},
    };
    const size_t u2 = c1 + 24;
    EXPECT_EQ(RecordsAt(img, u2, unit2.size()), unit2);
    const size_t c2 = u2 + 12 * unit2.size();
    EXPECT_EQ(std::vector<uint8_t>(img.begin() + c2, img.end()), code2);
}

// Every golden pair in tests/data/golden: each .asm converts to exactly the
// .bin beside it (a new case is a new pair of files).
TEST(Records, GoldenFiles) {
    testsupport::ScratchDir dir;
    const auto cases = testsupport::ListCases(testsupport::SourcePath("opcoder/tests/data/golden"), ".asm");
    ASSERT_GE(cases.size(), 2u);
    for (const auto& src : cases) {
        const auto out = dir / src.filename().replace_extension(".bin");
        const opcoder::Assembly a = opcoder::ConvertFile(src.string(), out.string());
        ASSERT_TRUE(a.ok()) << src << ": " << a.errors[0].Message();
        testsupport::ExpectGolden(std::filesystem::path(src).replace_extension(".bin"), testsupport::ReadFile(out));
    }
}

// The jumps of the second golden unit, as objdump reads them.
TEST(Records, GoldenJumpsDisassemble) {
    HDL_REQUIRE_TOOL("objdump");
    const opcoder::Assembly a =
        opcoder::Assemble(testsupport::ReadFile(testsupport::SourcePath("opcoder/tests/data/golden/jumps.asm")));
    ASSERT_TRUE(a.ok());
    const auto dis = opctest::Disassemble(a.units.at(0).code);
    EXPECT_EQ(dis.at(0x06), "je 0x1e");
    EXPECT_EQ(dis.at(0x0d), "jne 0x0");
    EXPECT_EQ(dis.at(0x14), "jmp 0x1e");
    EXPECT_EQ(dis.at(0x19), "jmp 0x0");
    EXPECT_EQ(dis.at(0x1e), "ret");
    const std::vector<Record> expect{
        {0xF4D5, 11, 4},      {0xF9D5, 0x10, 0x10}, {0xFAD5, 0, 1},    {0xFAD5, 12, 2},
        {0xF9D5, 0x11, 0x11}, {0xFAD5, 15, 40},     {0x1008D5, 16, 0}, {0xF6D5, Sum(a.units[0].code), 3},
    };
    EXPECT_EQ(a.units[0].records, expect);
}

// A unit's record count in its header runs from the header to the end of
// its padded code, so a reader can step from unit to unit.
TEST(Records, HeadersChainThroughTheFile) {
    const opcoder::Assembly a = AssembleLines({";$i_1_2 4", ";unit", "NOP", ";src 1 1", ";unit", ";$i_5_6 8", "RET",
                                               ";unit", "db 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d"});
    ASSERT_TRUE(a.ok());
    ASSERT_EQ(a.units.size(), 3u);
    const std::vector<uint8_t>& img = a.image;
    size_t at = 4 * a.units.size();
    const Record fh = RecordsAt(img, at, 1)[0];
    ASSERT_EQ(fh.code, 0xF5D5u);
    at += 12 * fh.b;
    for (size_t u = 0; u < a.units.size(); ++u) {
        const Record h = RecordsAt(img, at, 1)[0];
        ASSERT_EQ(h.code, 0xF4D5u);
        EXPECT_EQ(WordAt(img, 4 * u), h.a + (u == 0 ? fh.b : 0));
        // The end record is the last record before the code.
        const size_t records = a.units[u].records.size();
        const Record end = RecordsAt(img, at + 12 * (records - 1), 1)[0];
        EXPECT_EQ(end.code, 0xF6D5u);
        EXPECT_EQ(records + end.b, h.a);
        at += 12 * h.a;
    }
    EXPECT_EQ(at, img.size());
    // The thirteen bytes of the last unit take two records of code.
    EXPECT_EQ(a.units[2].code.size(), 24u);
}

// An independent reader (python3) walks the files and checks lengths,
// counts, end records and checksums.
TEST(Records, IndependentReaderAgrees) {
    HDL_REQUIRE_TOOL("python3");
    const auto script = testsupport::SourcePath("opcoder/tests/check_codefile.py").string();
    auto r = testsupport::Run(
        {"python3", script, testsupport::SourcePath("opcoder/tests/data/golden/routines.bin").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "unit 0: 12 records, 24 code bytes, checksum 0x6a5, data 16\n"
              "unit 1: 5 records, 12 code bytes, checksum 0x1ab, data 16\n");

    // A larger file: many units with groups, positions, frame items and
    // routine calls.
    std::string text = ";$i_0x100_1 4\n;$i_0x200_2 8\n";
    for (int u = 0; u < 20; ++u) {
        text += ";unit\n;$i_0x" + std::to_string(u + 1) + "_3 4\n";
        // A frame item, whose data records are no link records.
        if (u % 2) text += ";item done" + std::to_string(u) + " 0 2 \"T\" 1 2 3 4 5\n";
        for (int k = 0; k < u; ++k) {
            text += ";src " + std::to_string(u % 3) + " " + std::to_string(k) + "\n";
            text += "  MOV EAX,(i_0x" + std::to_string(u + 1) + "_3)[EBP]\n";
            text += "  CALL c_1050837_VerilogProcessLoop\n";
            text += "  JE done" + std::to_string(u) + "\n";
        }
        text += "done" + std::to_string(u) + ":\n  RET\n";
    }
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "many.asm", text);
    const opcoder::Assembly a = opcoder::ConvertFile((dir / "many.asm").string(), (dir / "many.bin").string());
    ASSERT_TRUE(a.ok()) << a.errors[0].Message();
    r = testsupport::Run({"python3", script, (dir / "many.bin").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    size_t lines = 0;
    for (char c : r.out) lines += c == '\n';
    EXPECT_EQ(lines, 20u) << r.out;
}

TEST(Records, PaddingAlwaysAddsZeroBytes) {
    // 24 bytes of code get 12 zero bytes: a code length of 3 records.
    const opcoder::Assembly a =
        AssembleLines({";unit", "db 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18"});
    ASSERT_TRUE(a.ok());
    ASSERT_EQ(a.units.size(), 1u);
    EXPECT_EQ(a.units[0].code.size(), 36u);
    EXPECT_EQ(a.units[0].records.back(), (Record{0xF6D5, 300, 3}));
    for (size_t i = 24; i < 36; ++i) EXPECT_EQ(a.units[0].code[i], 0);
}

TEST(Records, SourceRecords) {
    // The same file twice: one file record, two line records at the code
    // offsets where they stand.
    const opcoder::Assembly a = AssembleLines({";unit", ";src 3 10", "NOP", ";SRC 3 0x0b", "NOP"});
    ASSERT_TRUE(a.ok());
    const std::vector<Record> expect{
        {0xF4D5, 6, 0}, {0xF9D5, 3, 3}, {0xFAD5, 0, 10}, {0xFAD5, 1, 11}, {0xF6D5, 0x120, 1}};
    EXPECT_EQ(a.units[0].records, expect);
}

TEST(Records, CallOfARoutineAtOffsetTen) {
    const opcoder::Assembly a =
        AssembleLines({";unit", "db 90 90 90 90 90 90 90 90 90 90", "CALL c_1050837_VerilogProcessLoop"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.units[0].records.at(1), (Record{0x001008D5, 11, 0}));
    EXPECT_EQ(Hex({a.units[0].code.begin() + 10, a.units[0].code.begin() + 15}), "E8 00 00 00 00");
}

TEST(Records, RoutineInAbsoluteAddressRecordsItsField) {
    const opcoder::Assembly a =
        AssembleLines({";unit", "NOP", "MOV EAX,(c_1016021_Cell)[0]", "MOV EDX,(c_1016021_Cell)[0]"});
    ASSERT_TRUE(a.ok());
    // A1 imm32 at 1 (field at 2); 8B 15 disp32 at 6 (field at 8).
    EXPECT_EQ(a.units[0].records.at(1), (Record{0xF80D5, 2, 0}));
    EXPECT_EQ(a.units[0].records.at(2), (Record{0xF80D5, 8, 0}));
}

// File and unit data symbols share one running offset for the whole text:
// a later unit's symbols follow those of the units before it, so units whose
// processes share one data area never overlap, and each header's data size
// covers every offset the unit may use.
TEST(Records, DataSymbolsShareOneRunningOffset) {
    const opcoder::Assembly a = AssembleLines({";$i_1_0 4", ";unit", ";$i_2_0 8", ";$xi 4", "MOV EAX,(xi_2)[EBX]",
                                               ";unit", ";$i_3_0 4", "MOV EAX,(i_3_0)[EBX]", ";unit", "NOP"});
    ASSERT_TRUE(a.ok());
    ASSERT_EQ(a.units.size(), 3u);
    EXPECT_EQ(a.units[0].records[0], (Record{0xF4D5, 6, 16}));
    EXPECT_EQ(a.units[0].records[2], (Record{0xF3D5, 1, 4}));
    EXPECT_EQ(Hex({a.units[0].code.begin(), a.units[0].code.begin() + 3}), "8B 43 0E");  // 12 + 2
    EXPECT_EQ(a.units[1].records[2], (Record{0xF3D5, 1, 16}));
    EXPECT_EQ(Hex({a.units[1].code.begin(), a.units[1].code.begin() + 3}), "8B 43 10");
    EXPECT_EQ(a.units[1].records[0], (Record{0xF4D5, 6, 20}));
    EXPECT_EQ(a.units[2].records[0], (Record{0xF4D5, 3, 20}));
}

TEST(Records, TextWithoutUnitGivesAnEmptyFile) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "in.asm", "; nothing but a comment\n;$i_1_2 4\n");
    const opcoder::Assembly a = opcoder::ConvertFile((dir / "in.asm").string(), (dir / "out.bin").string());
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(std::filesystem::exists(dir / "out.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir / "out.bin"), 0u);
}

TEST(Records, UnitDirectiveWithoutCodeAddsNoUnit) {
    const opcoder::Assembly a = AssembleLines({";unit", "RET", ";unit"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.units.size(), 1u);
}

// Frame items: ;item writes a header {0x121D5, from, records}, a record
// that readers pass over, then the data words three to a record, zero
// padded; the first operand is a label of the unit (even one further down)
// or a code offset.  ;scope writes the code-position marker.
TEST(Records, FrameItemsAndScopes) {
    const opcoder::Assembly a = AssembleLines({";unit", "  NOP", ";item body 0 2 \"INTEGER\" 'S' 5 -1 0x10", ";scope 3",
                                               ";item 0 2 1", "body:", "  RET"});
    ASSERT_TRUE(a.ok()) << a.errors[0].Message();
    const std::vector<Record> expect{
        {0xF4D5, 14, 0},
        {0x121D5, 1, 7},  // body is at offset 1; 2 + 14 words in 5 records
        {0, 0, 0},
        {0, 2, 'I'},
        {'N', 'T', 'E'},
        {'G', 'E', 'R'},
        {0, 'S', 5},
        {0xFFFFFFFF, 0x10, 0},
        {0x140D5, 0, 3},
        {0x121D5, 0, 3},
        {0, 0, 0},
        {2, 1, 0},
        {0xF6D5, Sum(a.units[0].code), 1},
    };
    EXPECT_EQ(a.units[0].records, expect);

    // A label no unit defines, a word that is no number, too few words.
    auto bad = AssembleLines({";unit", ";item nowhere 0 2", ";item 0 0 x2", ";item 0 1", ";scope", "  RET"});
    EXPECT_EQ(opctest::ErrorList(bad), (std::vector<std::pair<int, int>>{{1001, 2}, {1004, 3}, {1015, 4}, {1015, 5}}));
}

}  // namespace
