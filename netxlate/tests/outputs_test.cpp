// How a run writes its files: every output or none, never over an input,
// devices, FIFOs and links written as what they are, and a log that says why
// a run failed.
#include <platform/files.h>
#include <platform/process.h>
#include <testsupport/faults.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "nxtest.h"

namespace {

using nxtest::Contains;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// A design of two cells (so -e writes several units) with its mapping file,
// copied into `dir`.
void CopyDesign(const fs::path& dir) {
    fs::copy_file(nxtest::DataPath("golden/mixed.edf"), dir / "mixed.edf");
    fs::copy_file(nxtest::DataPath("golden/mixed.ini"), dir / "mixed.ini");
}

// Runs the converter as a program in `dir`.
testsupport::CommandResult Netxlate(const fs::path& dir, std::vector<std::string> args,
                                    const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), NETXLATE_EXE);
    testsupport::RunOptions o;
    o.cwd = dir;
    o.environment = env;
    return testsupport::Run(args, o);
}

// A mapping file's text with a LOGFILE line added to its general section.
std::string WithLogFile(std::string ini, const std::string& log) {
    const size_t at = ini.find("[$GENERAL$]\n");
    return ini.insert(at + 12, "LOGFILE=" + log + "\n");
}

// Every file of the folder gets other contents, as if an earlier run had
// written them.
void AgeOutputs(const fs::path& dir) {
    for (const auto& [name, text] : testsupport::ReadFolder(dir))
        if (name != "mixed.edf" && name != "mixed.ini") WriteFile(dir / name, "older " + name + "\n");
}

struct Mode {
    const char* option;
    std::vector<std::string> extra;  // after the EDIF and mapping file
    const char* log;
};
const Mode kModes[] = {{"-v", {}, "mixed.log"}, {"-e", {"out/"}, "out/mixed.log"}, {"-a", {}, "mixed.log"}};

// For every limit on the bytes that can be written, the run either succeeds
// or fails with a message, and a failed run changes no earlier output.
TEST(Outputs, FailedRunsKeepEveryEarlierOutput) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.option);
        ScratchDir d;
        CopyDesign(d.path());
        fs::create_directory(d / "out");
        std::vector<std::string> args{m.option, "mixed.edf", "mixed.ini"};
        args.insert(args.end(), m.extra.begin(), m.extra.end());
        ASSERT_EQ(Netxlate(d.path(), args).exitCode, 0);
        AgeOutputs(d.path());
        testsupport::WriteFaultSweep sweep;
        sweep.argv = {NETXLATE_EXE};
        sweep.argv.insert(sweep.argv.end(), args.begin(), args.end());
        sweep.cwd = d.path();
        sweep.mayChangeOnFailure = {m.log};
        sweep.unstable = {".elb", "mixed.vhd"};  // they carry the time of the run
        EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
    }
}

// A unit that cannot be written stops the run: the units written before it
// are not put in place either, and the log says why.
TEST(Outputs, OneUnitFailingChangesNoUnit) {
    ScratchDir d;
    CopyDesign(d.path());
    fs::create_directory(d / "out");
    ASSERT_EQ(Netxlate(d.path(), {"-e", "mixed.edf", "mixed.ini", "out/"}).exitCode, 0);
    AgeOutputs(d.path());
    fs::remove(d / "out" / "top.elb");
    fs::create_directories(d / "out" / "top.elb" / "x");  // the last unit's file is in the way
    const auto before = testsupport::ReadFolder(d.path());
    const auto r = Netxlate(d.path(), {"-e", "mixed.edf", "mixed.ini", "out/"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "top.elb: it is a folder")) << r.err;
    auto after = testsupport::ReadFolder(d.path());
    const std::string log = after["out/mixed.log"];
    EXPECT_TRUE(Contains(log, "top.elb: it is a folder")) << log;
    EXPECT_FALSE(Contains(log, "Generation completed")) << log;
    after.erase("out/mixed.log");
    auto expected = before;
    expected.erase("out/mixed.log");
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(testsupport::LeftoverTemporaries(d.path()).empty());
}

// When everything but the log could be written, nothing is put in place.
TEST(Outputs, LogThatCannotBeWrittenKeepsTheOutputs) {
    ScratchDir d;
    CopyDesign(d.path());
    ASSERT_EQ(Netxlate(d.path(), {"-v", "mixed.edf", "mixed.ini"}).exitCode, 0);
    const auto vhdSize = fs::file_size(d / "mixed.vhd");
    AgeOutputs(d.path());
    const auto r = Netxlate(d.path(), {"-v", "mixed.edf", "mixed.ini"},
                            {std::string(plat::kWriteFaultVariable) + "=" + std::to_string(vhdSize)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "mixed.log")) << r.err;
    EXPECT_TRUE(Contains(r.err, "No space left on device")) << r.err;
    EXPECT_EQ(ReadFile(d / "mixed.vhd"), "older mixed.vhd\n");
    EXPECT_EQ(ReadFile(d / "mixed.log"), "older mixed.log\n");
    EXPECT_TRUE(testsupport::LeftoverTemporaries(d.path()).empty());
}

// An output, or the log, that is one of the inputs (by device and inode,
// whatever its name) is refused, and the input stays as it was.
TEST(Outputs, InputsAreNeverWrittenOver) {
    ScratchDir d;
    CopyDesign(d.path());
    const std::string edif = ReadFile(d / "mixed.edf");
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<std::string> args;
    } cases[] = {
        {"an EDIF file named like the output",
         [&] { fs::copy_file(d / "mixed.edf", d / "same.vhd"); },
         {"-v", "same.vhd", "mixed.ini"}},
        {"an output that is a hard link to the EDIF file",
         [&] { fs::create_hard_link(d / "mixed.edf", d / "linked.vhd"); },
         {"-v", "linked.edf", "mixed.ini"}},
        {"a log that is the mapping file",
         [&] { WriteFile(d / "own.ini", "[$GENERAL$]\nLOGFILE=own.ini\n"); },
         {"-v", "mixed.edf", "own.ini"}},
    };
    fs::create_symlink("mixed.edf", d / "linked.edf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const auto before = testsupport::ReadFolder(d.path());
        const auto r = Netxlate(d.path(), c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, "it is the input file")) << r.err;
        EXPECT_EQ(testsupport::ReadFolder(d.path()), before);
    }
    EXPECT_EQ(ReadFile(d / "mixed.edf"), edif);
}

TEST(Outputs, ClearMessagesForFoldersAndLogs) {
    ScratchDir d;
    fs::create_directory(d / "x.edf");
    auto r = Netxlate(d.path(), {"-v", "x.edf"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "x.edf: it is a folder")) << r.err;
    EXPECT_FALSE(Contains(r.err, "out of memory")) << r.err;
    EXPECT_TRUE(Contains(ReadFile(d / "x.log"), "x.edf: it is a folder"));

    // The log cannot be created: the message says why.
    CopyDesign(d.path());
    WriteFile(d / "m.ini", "[$GENERAL$]\nLOGFILE=nowhere/run.log\n");
    r = Netxlate(d.path(), {"-v", "mixed.edf", "m.ini"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "run.log: cannot open - No such file or directory")) << r.err;
    EXPECT_FALSE(fs::exists(d / "mixed.vhd"));
}

// Outputs that are links, FIFOs or this process's standard output are
// written as what they are (never replaced by a regular file).
TEST(Outputs, LinksFifosAndStandardOutput) {
    ScratchDir d;
    CopyDesign(d.path());
    fs::create_directory(d / "keep");
    WriteFile(d / "keep" / "design.vhd", "older\n");
    fs::create_symlink("keep/design.vhd", d / "mixed.vhd");
    ASSERT_EQ(::mkfifo((d / "log.fifo").c_str(), 0600), 0);
    WriteFile(d / "fifo.ini", WithLogFile(ReadFile(d / "mixed.ini"), "log.fifo"));
    std::string got;
    std::thread reader([&] {
        int fd = ::open((d / "log.fifo").c_str(), O_RDONLY);
        char buf[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        if (fd >= 0) ::close(fd);
    });
    const auto r = Netxlate(d.path(), {"-v", "mixed.edf", "fifo.ini"});
    reader.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(got, "Generation completed")) << got;
    EXPECT_TRUE(fs::is_symlink(d / "mixed.vhd"));
    EXPECT_TRUE(Contains(ReadFile(d / "keep" / "design.vhd"), "entity")) << ReadFile(d / "keep" / "design.vhd");
    struct stat st {};
    ASSERT_EQ(::lstat((d / "log.fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // The log through a link to the program's own standard output, as
    // /dev/stdout is.
    fs::create_symlink("/proc/self/fd/1", d / "stdout");
    WriteFile(d / "out.ini", WithLogFile(ReadFile(d / "mixed.ini"), "stdout"));
    const auto s = Netxlate(d.path(), {"-v", "mixed.edf", "out.ini"});
    EXPECT_EQ(s.exitCode, 0) << s.err;
    EXPECT_TRUE(Contains(s.out, "Generation completed")) << s.out;
    EXPECT_TRUE(fs::is_symlink(d / "stdout"));
}

// SIGTERM and SIGINT remove the run's temporaries.  The EDIF file is a FIFO
// that nobody writes: the run waits there with its outputs opened.
TEST(Outputs, SignalsRemoveTheRunsTemporaries) {
    for (int sig : {SIGTERM, SIGINT}) {
        ScratchDir d;
        WriteFile(d / "x.vhd", "older\n");
        ASSERT_EQ(::mkfifo((d / "x.edf").c_str(), 0600), 0);
        plat::SpawnOptions o;
        o.workingDirectory = d.path();
        const auto pid = plat::Spawn(NETXLATE_EXE, {NETXLATE_EXE, "-v", "x.edf"}, o);
        ASSERT_TRUE(pid.has_value());
        // Wait (bounded) until the output and the log have their temporaries.
        for (int i = 0; i < 1000 && testsupport::LeftoverTemporaries(d.path()).size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(testsupport::LeftoverTemporaries(d.path()).size(), 2u);
        ::kill(*pid, sig);
        EXPECT_EQ(plat::WaitProcess(*pid), 128 + sig);
        EXPECT_TRUE(testsupport::LeftoverTemporaries(d.path()).empty());
        EXPECT_EQ(ReadFile(d / "x.vhd"), "older\n");
    }
}

}  // namespace
