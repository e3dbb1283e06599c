// What opcoder-asm writes when files or disks misbehave: the code file and
// convert.log together or neither, never over the input, and a listing that
// could not be written is a failure.
#include <gtest/gtest.h>
#include <platform/files.h>
#include <platform/process.h>
#include <testsupport/faults.h>
#include <testsupport/testsupport.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include "helpers.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

using opctest::kAsm;
const char kText[] = ";unit\n  MOV EAX,EBX\n  RET\n";

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

testsupport::CommandResult Asm(const fs::path& dir, const std::vector<std::string>& args,
                               testsupport::RunOptions o = {}) {
    std::vector<std::string> argv{kAsm};
    argv.insert(argv.end(), args.begin(), args.end());
    o.cwd = dir;
    return testsupport::Run(argv, o);
}

// For every limit on the bytes that can be written: the run succeeds, or it
// fails saying so and leaves the older code file and log as they were.
TEST(Outputs, FailedRunsKeepTheOlderFiles) {
    testsupport::ScratchDir dir;
    WriteFile(dir / "in.asm", kText);
    WriteFile(dir / "out.bin", "older code");
    WriteFile(dir / "convert.log", "older log\n");
    testsupport::WriteFaultSweep sweep;
    sweep.argv = {kAsm, "in.asm", "out.bin"};
    sweep.cwd = dir.path();
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
}

// The output (or the log) is the input, under its own name or another: the
// run is refused and the text stays.
TEST(Outputs, InputIsNeverWrittenOver) {
    testsupport::ScratchDir dir;
    WriteFile(dir / "x.asm", kText);
    fs::create_hard_link(dir / "x.asm", dir / "hard.bin");
    fs::create_symlink("x.asm", dir / "soft.bin");
    for (const char* out : {"x.asm", "hard.bin", "soft.bin"}) {
        const auto r = Asm(dir.path(), {"--no-log", "x.asm", out});
        EXPECT_EQ(r.exitCode, 1) << out;
        EXPECT_TRUE(Contains(r.err, "it is the input file x.asm")) << r.err;
        EXPECT_EQ(ReadFile(dir / "x.asm"), kText) << out;
        EXPECT_TRUE(fs::is_symlink(dir / "soft.bin"));
    }
    // An input named convert.log is not replaced by the log.
    fs::create_directory(dir / "sub");
    WriteFile(dir / "sub" / "convert.log", kText);
    const auto r = Asm(dir.path(), {"sub/convert.log", "sub/out.bin"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "it is the input file")) << r.err;
    EXPECT_EQ(ReadFile(dir / "sub" / "convert.log"), kText);
    EXPECT_FALSE(fs::exists(dir / "sub" / "out.bin"));
}

// A code file named like the log beside the input (the same path, in other
// words, or through a link) would be lost under the log: refused, nothing
// written.  With --no-log the name is free.
TEST(Outputs, CodeFileIsNeverTheLog) {
    testsupport::ScratchDir dir;
    fs::create_directory(dir / "sub");
    WriteFile(dir / "sub" / "x.asm", kText);
    fs::create_symlink("sub/convert.log", dir / "link.bin");
    for (const char* out : {"sub/convert.log", "sub/../sub/convert.log", "link.bin"}) {
        const auto r = Asm(dir.path(), {"sub/x.asm", out});
        EXPECT_EQ(r.exitCode, 1) << out;
        EXPECT_TRUE(Contains(r.err, "it is the log file of sub/x.asm")) << r.err;
        EXPECT_FALSE(fs::exists(dir / "sub" / "convert.log")) << out;
    }
    const auto r = Asm(dir.path(), {"--no-log", "sub/x.asm", "sub/convert.log"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "sub" / "convert.log"));
}

// A log that cannot be written is reported, with the reason, and the run
// fails without writing the code file.
TEST(Outputs, LogThatCannotBeWritten) {
    testsupport::ScratchDir dir;
    WriteFile(dir / "in.asm", kText);
    fs::create_directories(dir / "convert.log" / "inside");
    const auto r = Asm(dir.path(), {"in.asm", "out.bin"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "convert.log: it is a folder")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.bin"));

    // Kept as a link, the log updates the link's target.
    fs::remove_all(dir / "convert.log");
    fs::create_directory(dir / "logs");
    fs::create_symlink("logs/asm.log", dir / "convert.log");
    const auto s = Asm(dir.path(), {"in.asm", "out.bin"});
    EXPECT_EQ(s.exitCode, 0) << s.err;
    EXPECT_TRUE(fs::is_symlink(dir / "convert.log"));
    EXPECT_EQ(ReadFile(dir / "logs" / "asm.log"), "Converting ASM file...\nConversion completed\n");
}

// A listing to a standard output that is full fails the run: here a file
// that may not grow past a few hundred bytes.
TEST(Outputs, ListingToAFullStandardOutputFails) {
    testsupport::ScratchDir dir;
    std::string text = ";unit\n";
    for (int i = 0; i < 60; ++i) text += "  MOV EAX,EBX\n";
    text += "  RET\n";
    WriteFile(dir / "in.asm", text);
    WriteFile(dir / "out.bin", "older code");
    testsupport::RunOptions o;
    o.stdoutFile = dir / "listing.txt";
    o.fileSizeLimit = 1000;  // the code file fits, the listing does not
    const auto r = Asm(dir.path(), {"--no-log", "--listing", "in.asm", "out.bin"}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "cannot write to standard output: File too large")) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.bin"), "older code");
    EXPECT_TRUE(testsupport::LeftoverTemporaries(dir.path()).empty());

    // The same listing fits when the file may grow.
    o.fileSizeLimit = 0;
    fs::remove(dir / "listing.txt");
    const auto s = Asm(dir.path(), {"--no-log", "--listing", "in.asm", "out.bin"}, o);
    EXPECT_EQ(s.exitCode, 0) << s.err;
    EXPECT_TRUE(Contains(ReadFile(dir / "listing.txt"), "line 62: unit 0")) << ReadFile(dir / "listing.txt");
}

// A text that is only a comment gives an empty code file, as it always did,
// and says that nothing was assembled.
TEST(Outputs, NothingAssembledIsSaid) {
    testsupport::ScratchDir dir;
    WriteFile(dir / "in.asm", "; only a comment\n");
    const auto r = Asm(dir.path(), {"--no-log", "in.asm", "out.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "in.asm has no unit directive: nothing was assembled")) << r.err;
    EXPECT_EQ(fs::file_size(dir / "out.bin"), 0u);
}

// SIGTERM and SIGINT remove the run's temporaries.  The input is a FIFO that
// nobody writes: the run waits there with convert.log opened.
TEST(Outputs, SignalsRemoveTheRunsTemporaries) {
    for (int sig : {SIGTERM, SIGINT}) {
        testsupport::ScratchDir dir;
        ASSERT_EQ(::mkfifo((dir / "in.asm").c_str(), 0600), 0);
        plat::SpawnOptions o;
        o.workingDirectory = dir.path();
        const auto pid = plat::Spawn(kAsm, {kAsm, "in.asm", "out.bin"}, o);
        ASSERT_TRUE(pid.has_value());
        for (int i = 0; i < 1000 && testsupport::LeftoverTemporaries(dir.path()).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(testsupport::LeftoverTemporaries(dir.path()).size(), 1u);
        ::kill(*pid, sig);
        EXPECT_EQ(plat::WaitProcess(*pid), 128 + sig);
        EXPECT_TRUE(testsupport::LeftoverTemporaries(dir.path()).empty());
    }
}

}  // namespace
