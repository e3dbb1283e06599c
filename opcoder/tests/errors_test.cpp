// Bad input: every error gives its message and line, the conversion fails,
// and the output file is left as it was.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <string>
#include <vector>

#include "helpers.h"

namespace {

using opctest::AssembleLines;

// One row of the table: source that must produce exactly one error, and what that error must say.
// The last entry of lines also labels a failing check, so a row of several lines shows up in the
// test output under its final line.
struct BadLine {
    std::vector<std::string> lines;  // the text after ";unit"
    // Compared with the error's numeric field on its own, although the same number also appears
    // inside message, so a row must keep the two in step.
    int number;
    int line;  // counted with the ";unit" line as 1
    // The whole text returned by Message(), which has neither path nor line number; in the log
    // those two follow it. The rows hold string literals, so the pointer stays valid for the whole
    // run.
    const char* message;
};

const BadLine kBad[] = {
    {{"FOO EAX"}, 1001, 2, R"(ERROR VCMSA_1001 "Unknown symbol FOO")"},
    {{"lonely"}, 1001, 2, R"(ERROR VCMSA_1001 "Unknown symbol lonely")"},
    {{"JMP nowhere"}, 1001, 2, R"(ERROR VCMSA_1001 "Unknown symbol nowhere")"},
    {{"CALL nowhere"}, 1001, 2, R"(ERROR VCMSA_1001 "Unknown symbol nowhere")"},
    {{"MOV EAX,(nodata)[EBX]"}, 1001, 2, R"(ERROR VCMSA_1001 "Unknown symbol nodata")"},
    {{"MOV EAX,(xi_4)[EBX]"}, 1001, 2, R"(ERROR VCMSA_1001 "Unknown symbol xi")"},
    {{"EAX:"}, 1002, 2, R"(ERROR VCMSA_1002 "Illegal use of the register name EAX")"},
    {{"here: NOP"}, 1003, 2, R"(ERROR VCMSA_1003 "Expected "end of line" after label declaration")"},
    {{"10h"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol 10h")"},
    {{"MOV EAX,10h"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol 10h")"},
    {{"?"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol ?")"},
    {{"NOP EAX"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol EAX")"},
    {{"INC EAX,EBX"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol ,")"},
    {{"MOV EAX,EBX ECX"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol ECX")"},
    {{"MOV EAX,[EBX+4]"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol +")"},
    {{"PUSH 4294967296"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol 4294967296")"},
    {{"db 0f zz"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol zz")"},
    {{";src 1"}, 1015, 2, R"(ERROR VCMSA_1015 "Unexpected end of instruction")"},
    {{";src 1 0xZZ"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol 0xZZ")"},
    {{";$i_1_2 four"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol four")"},
    {{";$i_99999999999_1 4"}, 1004, 2, R"(ERROR VCMSA_1004 "Illegal symbol i_99999999999_1")"},
    {{"MUL EAX,EBX"}, 1005, 2, R"(ERROR VCMSA_1005 "Unsupported keyword MUL")"},
    {{"LEA EAX,EBX"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction LEA")"},
    {{"TEST EAX,BX"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction TEST")"},
    {{"fadd eax,1"}, 1005, 2, R"(ERROR VCMSA_1005 "Unsupported keyword fadd")"},
    {{"MOV EAX,BYTE [EBX]"}, 1009, 2, R"(ERROR VCMSA_1009 ""PTR" keyword expected after type cast operator BYTE")"},
    {{"MOV EAX"}, 1014, 2, R"(ERROR VCMSA_1014 "Missing operand after symbol EAX")"},
    {{"MOV EAX,"}, 1015, 2, R"(ERROR VCMSA_1015 "Unexpected end of instruction")"},
    {{"PUSH ; nothing"}, 1015, 2, R"(ERROR VCMSA_1015 "Unexpected end of instruction")"},
    {{"MOV EAX,BL"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction MOV")"},
    {{"ADD AL,1000"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction ADD")"},
    {{"ADD AX,70000"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction ADD")"},
    {{"INT 256"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction INT")"},
    {{"PUSH AL"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction PUSH")"},
    {{"MOV EAX,[EBX][ESP]"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction MOV")"},
    {{"MOV EAX,[EBX][ESI*3]"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction MOV")"},
    {{"MOV EAX,[SI][BX]"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction MOV")"},
    {{"MOV EAX,[EBX][SI]"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction MOV")"},
    {{"MOV EAX,[AL]"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction MOV")"},
    {{"MOV [1000],5"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction MOV")"},
    {{"MOV [EBX],[ESI]"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction MOV")"},
    {{"SHL EAX,BL"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction SHL")"},
    {{"MOVZX EAX,[EBX]"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction MOVZX")"},
    {{"JMP EAX"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction JMP")"},
    {{"CALL EAX"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction CALL")"},
    {{"BSWAP AX"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction BSWAP")"},
    {{"MOV AX,(c_1050837_X)[BX]"}, 1016, 2, R"(ERROR VCMSA_1016 "Illegal operand used for instruction MOV")"},
    {{"LOOP 200"}, 1020, 2, R"(ERROR VCMSA_1020 "Jump target out of range 200")"},
    {{"here:", "here:"}, 1021, 3, R"(ERROR VCMSA_1021 "Label here already defined in this code unit")"},
    {{";$i_1_2 4", ";$i_1_2 4"}, 1026, 3, R"(ERROR VCMSA_1026 "Data symbol i_1_2 already declared")"},
    {{"NOP", "NOP", "JMP later", ";unit", "later:", "RET"},
     1022,
     4,
     R"(ERROR VCMSA_1022 "Label later is defined in another code unit")"},
    {{"early:", "NOP", ";unit", "JE early"},
     1022,
     5,
     R"(ERROR VCMSA_1022 "Label early is defined in another code unit")"},
};

// Checks the in-memory path. The ASSERT checks end the whole test at the first row that has no
// error or more than one, since the later checks read errors[0]; the EXPECT checks let the
// remaining rows run.
TEST(Errors, EachBadLineGivesItsMessageAndLine) {
    for (const BadLine& b : kBad) {
        std::vector<std::string> lines{";unit"};
        lines.insert(lines.end(), b.lines.begin(), b.lines.end());
        const opcoder::Assembly a = AssembleLines(lines);
        const std::string what = b.lines.back();
        ASSERT_FALSE(a.ok()) << what;
        ASSERT_EQ(a.errors.size(), 1u) << what << ": first " << a.errors[0].Message() << ", second "
                                       << a.errors[1].Message();
        EXPECT_EQ(a.errors[0].number, b.number) << what;
        EXPECT_EQ(a.errors[0].line, b.line) << what;
        EXPECT_EQ(a.errors[0].Message(), b.message) << what;
    }
}

// Through the file interface no output appears for any of them, and the
// front door reports the failure.
TEST(Errors, NoOutputFileForAnyBadLine) {
    // One folder serves every row: bad.asm is overwritten each time, while bad.bin must never
    // appear, so an output left by one row would also fail the rows after it.
    testsupport::ScratchDir dir;
    for (const BadLine& b : kBad) {
        std::string text = ";unit\n";
        for (const std::string& l : b.lines) text += l + "\n";
        testsupport::WriteFile(dir / "bad.asm", text);
        // The temporary strings behind both c_str() pointers live until the end of the full
        // expression, which covers the call.
        EXPECT_FALSE(Asm2Bin86((dir / "bad.asm").string().c_str(), (dir / "bad.bin").string().c_str()))
            << b.lines.back();
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.bin")) << b.lines.back();
    }
    // Counted after the loop, so a temporary file left by any row is seen here even if it bears
    // neither of the two known names.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);  // bad.asm alone: no temporaries left behind
}

// Each unresolved reference is reported at its own line; no jump is left at
// a distance of zero without a word.
TEST(Errors, EveryUnresolvedReferenceIsReported) {
    const opcoder::Assembly a =
        AssembleLines({";unit", "JE gone", "NOP", "JMP gone", "CALL gone", "JNE missing", "RET"});
    EXPECT_EQ(opctest::ErrorList(a), (std::vector<std::pair<int, int>>{{1001, 2}, {1001, 4}, {1001, 5}, {1001, 6}}));
}

TEST(Errors, ShortJumpAheadOutOfRange) {
    std::vector<std::string> lines{";unit", "JECXZ far"};
    // The 140 bytes are split into two lines of 70 because a single line may emit at most 100; one
    // long line would raise 1017 as well and spoil the expected list.
    for (int i = 0; i < 2; ++i)
        lines.push_back("db " + [] {
            std::string s;
            for (int k = 0; k < 70; ++k) s += "90 ";
            return s;
        }());
    lines.push_back("far:");
    const opcoder::Assembly a = AssembleLines(lines);
    EXPECT_EQ(opctest::ErrorList(a), (std::vector<std::pair<int, int>>{{1020, 2}}));
}

// Each limit is crossed by a small margin, and for names the largest accepted length is tried too,
// so moving a limit by one in the code under test shows up here.
TEST(Errors, FixedLimitsAreChecked) {
    // More than 100 bytes from one line.
    std::string db = "db";
    for (int i = 0; i < 101; ++i) db += " 90";
    EXPECT_EQ(opctest::ErrorList(AssembleLines({";unit", db})), (std::vector<std::pair<int, int>>{{1017, 2}}));

    // A name longer than 1025 characters.
    const std::string longName(1026, 'a');
    // The label is the only thing on the line, so its length alone causes the error. The size
    // check below makes sure that the message does not repeat all 1026 characters.
    opcoder::Assembly a = AssembleLines({";unit", longName + ":"});
    ASSERT_EQ(opctest::ErrorList(a), (std::vector<std::pair<int, int>>{{1019, 2}}));
    EXPECT_LT(a.errors[0].Message().size(), 200u);
    EXPECT_TRUE(AssembleLines({";unit", std::string(1025, 'a') + ":", "NOP"}).ok());

    // An image larger than 32000 bytes: reported once, at the line that
    // crossed the limit.
    std::vector<std::string> lines{";unit"};
    // Exactly 100 bytes per line is still allowed, so these lines raise no 1017 and only the total
    // size can fail.
    std::string hundred = "db";
    for (int i = 0; i < 100; ++i) hundred += " 90";
    // 330 lines go ten past the 320 that fill 32000 bytes; those extra lines would produce further
    // errors if the limit were reported more than once.
    for (int i = 0; i < 330; ++i) lines.push_back(hundred);
    a = AssembleLines(lines);
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].number, 1018);
    EXPECT_EQ(a.errors[0].line, 2 + 319);  // 320 lines make 32000 code bytes, plus the records
}

// Both an instruction and a ";src" line need an open unit. Each is reported at its own line, and
// the RET after ";unit" is accepted, so the early errors do not spread to later code.
TEST(Errors, CodeBeforeTheFirstUnit) {
    const opcoder::Assembly a = AssembleLines({"NOP", ";src 1 1", ";unit", "RET"});
    EXPECT_EQ(opctest::ErrorList(a), (std::vector<std::pair<int, int>>{{1023, 1}, {1023, 2}}));
}

TEST(Errors, RoutineNameNumbersMustFit) {
    // 99999999999 does not fit in 32 bits. The result must be 1004 for the malformed name, not the
    // 1001 given for a name that is merely unknown.
    const opcoder::Assembly a = AssembleLines({";unit", "MOV EAX,(c_99999999999_X)[EBX]"});
    EXPECT_EQ(opctest::ErrorList(a), (std::vector<std::pair<int, int>>{{1004, 2}}));
}

// A file with errors: the old output stays, nothing is left beside it, and
// the log has one line per error with the path given to InitLog.
TEST(Errors, FailedConversionKeepsTheOldOutputAndLogsEachError) {
    testsupport::ScratchDir dir;
    // The sample is copied into the scratch folder because convert.log is created beside the path
    // given to InitLog; using the original path would write into the source tree.
    const auto src = testsupport::SourcePath("opcoder/tests/data/errors.asm");
    const std::string asmPath = (dir / "errors.asm").string();
    testsupport::WriteFile(asmPath, testsupport::ReadFile(src));
    testsupport::WriteFile(dir / "errors.bin", "old contents");

    // The order matters: the log must be open before the conversion for the errors to be recorded,
    // and closed before it is read, because convert.log appears only when EndLog runs.
    ASSERT_TRUE(InitLog(asmPath.c_str()));
    EXPECT_FALSE(Asm2Bin86(asmPath.c_str(), (dir / "errors.bin").string().c_str()));
    EXPECT_TRUE(EndLog());

    EXPECT_EQ(testsupport::ReadFile(dir / "errors.bin"), "old contents");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 3u);  // errors.asm, errors.bin, convert.log

    const std::string q = "\"" + asmPath + "\"";
    const std::string expected =
        "Converting ASM file...\n"
        "ERROR VCMSA_1001 \"Unknown symbol FOO\" " +
        q +
        " 4\n"
        "ERROR VCMSA_1016 \"Illegal operand used for instruction MOV\" " +
        q +
        " 5\n"
        "ERROR VCMSA_1001 \"Unknown symbol nowhere\" " +
        q +
        " 6\n"
        "ERROR VCMSA_1005 \"Unsupported keyword MUL\" " +
        q +
        " 7\n"
        "ERROR VCMSA_1014 \"Missing operand after symbol EAX\" " +
        q +
        " 8\n"
        "ERROR VCMSA_1009 \"\"PTR\" keyword expected after type cast operator BYTE\" " +
        q +
        " 9\n"
        "ERROR VCMSA_1002 \"Illegal use of the register name EAX\" " +
        q +
        " 10\n"
        "ERROR VCMSA_1004 \"Illegal symbol 10h\" " +
        q +
        " 11\n"
        "ERROR VCMSA_1001 \"Unknown symbol nowhere\" " +
        q +
        " 12\n"
        "Conversion failed\n";
    // An exact comparison, so an extra, missing or reordered line fails, as does a change to the
    // opening or closing line.
    EXPECT_EQ(testsupport::ReadFile(dir / "convert.log"), expected);
}

TEST(Errors, MissingInputAndUnwritableOutput) {
    testsupport::ScratchDir dir;
    // ConvertFile is called directly because Asm2Bin86 returns only success or failure, while this
    // test needs the error number and the path named in the message.
    opcoder::Assembly a = opcoder::ConvertFile((dir / "absent.asm").string(), (dir / "out.bin").string());
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].number, 1024);
    EXPECT_NE(a.errors[0].Message().find("absent.asm"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));

    // This source is valid, so the only possible failure is the output: its parent folders
    // "no/such" do not exist and must not be silently created.
    testsupport::WriteFile(dir / "ok.asm", ";unit\nRET\n");
    a = opcoder::ConvertFile((dir / "ok.asm").string(), (dir / "no" / "such" / "out.bin").string());
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].number, 1025);
    EXPECT_NE(a.errors[0].Message().find("out.bin"), std::string::npos);
}

// A log that is not enabled drops its lines; InitLog takes the folder of
// the path it is given, with either kind of separator.
TEST(Errors, LogFollowsInitAndEnd) {
    // The logging functions take no handle and share one state, so these steps depend on their
    // order, and a log opened here must be closed before another test runs. The first LogMsg
    // relies on no earlier test having left a log open.
    testsupport::ScratchDir dir;
    LogMsg("dropped");
    // x.asm is never created: only the folder part of the path is used.
    ASSERT_TRUE(InitLog((dir.path().string() + "/x.asm").c_str()));
    LogMsg("first");
    EXPECT_FALSE(std::filesystem::exists(dir / "convert.log"));  // appears when closed
    EXPECT_TRUE(EndLog());
    LogMsg("after end");
    EXPECT_EQ(testsupport::ReadFile(dir / "convert.log"), "first\n");

    std::filesystem::create_directory(dir / "sub");
    // The last separator is the backslash, so the folder must come out as "sub". If only "/" were
    // recognised, the log would land one level up, over the one holding "first".
    ASSERT_TRUE(InitLog((dir.path().string() + "/sub\\y.asm").c_str()));
    LogMsg("second");
    EXPECT_TRUE(EndLog());
    EXPECT_EQ(testsupport::ReadFile(dir / "sub" / "convert.log"), "second\n");
    // A log that cannot be created leaves logging off.
    EXPECT_FALSE(InitLog((dir.path().string() + "/none/z.asm").c_str()));
    LogMsg("nowhere");
    EXPECT_TRUE(EndLog());  // nothing was open

    // A folder in the log's place is refused at once, saying so.
    std::filesystem::create_directories(dir / "blocked" / "convert.log");
    // The obstacle exists before opening, so the refusal must come from InitLog itself rather than
    // wait until the lines are lost at EndLog.
    EXPECT_FALSE(InitLog((dir.path().string() + "/blocked/w.asm").c_str()));
    EXPECT_NE(opcoder::LogFailure().find("convert.log: it is a folder"), std::string::npos) << opcoder::LogFailure();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "blocked" / "convert.log"));

    // A log that cannot be put in place is reported by EndLog, with the reason.
    std::filesystem::create_directories(dir / "late");
    ASSERT_TRUE(InitLog((dir.path().string() + "/late/w.asm").c_str()));
    LogMsg("lost");
    // The folder is made after InitLog has succeeded, which is possible because nothing stands at
    // the final name until the log closes. The "inside" entry keeps it from being empty, so it
    // cannot be cleared away by a plain remove, and the check below confirms that it survives.
    std::filesystem::create_directories(dir / "late" / "convert.log" / "inside");
    EXPECT_FALSE(EndLog());
    EXPECT_NE(opcoder::LogFailure().find("cannot replace"), std::string::npos) << opcoder::LogFailure();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "late" / "convert.log"));
}

}  // namespace
