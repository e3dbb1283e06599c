/*
 * Starts real programs through Spawn and checks what reaches them and what comes back. RunShell
 * wraps a script as sh -c and waits for it, so one number carries the outcome; the tests that need
 * Spawn's error text call it directly. Output is caught in files inside a scratch directory.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.h"
#include "testsupport/testsupport.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// Runs `sh -c script` with the options and returns its exit status.
int RunShell(const std::string& script, SpawnOptions options = {}, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"sh", "-c", script};
    args.insert(args.end(), extra.begin(), extra.end());
    auto pid = Spawn("/bin/sh", args, options);
    // A failed spawn gives -2, which stays apart from the -1 that WaitProcess gives for a process
    // it cannot wait on.
    return pid ? WaitProcess(*pid) : -2;
}

TEST(Spawn, ArgumentsReachTheProgramUninterpreted) {
    testsupport::ScratchDir dir;
    SpawnOptions o;
    o.workingDirectory = dir.path();
    // $0 of the script is the argument after it, shell characters and all.
    ASSERT_EQ(RunShell("printf '%s' \"$0\" > out.txt", o, {"$(touch pwned);x y"}), 0);
    EXPECT_EQ(testsupport::ReadFile(dir / "out.txt"), "$(touch pwned);x y");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(Spawn, EnvironmentAndStandardStreams) {
    testsupport::ScratchDir dir;
    const fs::path outFile = dir / "out.txt";
    // O_CLOEXEC keeps this descriptor itself out of the child, which must receive the file only as
    // its standard output.
    const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    SpawnOptions o;
    // The list replaces the parent's environment instead of adding to it, so HOME must come out as
    // unset.
    o.environment = std::vector<std::string>{"A_ONE=1", "B_TWO=two words"};
    o.stdoutFd = fd;
    EXPECT_EQ(RunShell("printf '%s|%s|%s' \"$A_ONE\" \"$B_TWO\" \"${HOME-unset}\"", o), 0);
    ::close(fd);
    EXPECT_EQ(testsupport::ReadFile(outFile), "1|two words|unset");
}

TEST(Spawn, ExitStatusAndSignal) {
    EXPECT_EQ(RunShell("exit 7"), 7);
    // Death by a signal is reported as 128 plus its number: SIGTERM is 15, giving 143.
    EXPECT_EQ(RunShell("kill -TERM $$"), 128 + 15);
    EXPECT_EQ(WaitProcess(-12345), -1);
}

TEST(Spawn, MissingProgramsAreReported) {
    std::string error;
    EXPECT_FALSE(Spawn("/no/such/program", {}, {}, &error));
    EXPECT_NE(error.find("/no/such/program"), std::string::npos) << error;
    // A bare name is a path unless PATH is asked for.
    EXPECT_FALSE(Spawn("sh", {"sh", "-c", "exit 0"}, {}, &error));
    SpawnOptions search;
    search.searchPath = true;
    auto pid = Spawn("sh", {"sh", "-c", "exit 3"}, search, &error);
    ASSERT_TRUE(pid) << error;
    EXPECT_EQ(WaitProcess(*pid), 3);
    EXPECT_FALSE(Spawn("", {}, search, &error));
}

}  // namespace
