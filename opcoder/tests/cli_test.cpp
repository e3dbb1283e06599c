// The opcoder-asm front end, run as a program.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <filesystem>
#include <string>
#include "helpers.h"

namespace {

using opctest::kAsm;

TEST(Cli, ConvertsAndLogs) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "in.asm", ";unit\n  MOV EAX,EBX\n  RET\n");
    // The program runs inside the scratch directory, so the relative names and convert.log all
    // land there.
    const auto r = testsupport::Run({kAsm, "in.asm", "out.bin"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(dir / "out.bin"), 4u + 12u + 24u + 12u);
    // Compared whole: a conversion without errors puts nothing between the two progress lines.
    EXPECT_EQ(testsupport::ReadFile(dir / "convert.log"), "Converting ASM file...\nConversion completed\n");
}

TEST(Cli, ReportsErrorsWithLinesAndWritesNothing) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "in.asm", ";unit\n  MOV EAX,BL\n  JMP nowhere\n");
    const auto r = testsupport::Run({kAsm, "--no-log", "in.asm", "out.bin"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("in.asm:2: ERROR VCMSA_1016 \"Illegal operand used for instruction MOV\""), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("in.asm:3: ERROR VCMSA_1001 \"Unknown symbol nowhere\""), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "convert.log"));
}

TEST(Cli, CommandLineErrors) {
    testsupport::ScratchDir dir;
    // Exit code 2 marks a bad command line: no names, an unknown option, or a name too many.
    // Failures of the conversion itself give 1.
    EXPECT_EQ(testsupport::Run({kAsm}, dir.path()).exitCode, 2);
    EXPECT_EQ(testsupport::Run({kAsm, "--bogus", "a", "b"}, dir.path()).exitCode, 2);
    EXPECT_EQ(testsupport::Run({kAsm, "a", "b", "c"}, dir.path()).exitCode, 2);
    const auto r = testsupport::Run({kAsm, "missing.asm", "out.bin"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("opcoder-asm: cannot open missing.asm: No such file or directory"), std::string::npos)
        << r.err;
    // Logging was not switched off here, yet a missing input must leave no log behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "convert.log"));
}

}  // namespace
