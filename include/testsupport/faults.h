// Failing disks for the tests of programs that write files.
//
// WriteFaultSweep runs a program again and again with the platform file
// layer's write limit (plat::SetWriteFaultAfter, through the environment)
// set to N bytes, for N from 0 to past what a clean run writes (every other
// such N in a sanitized build).  For each N
// the run must either succeed with the outputs of a clean run, or fail with a
// message on standard error and leave every file it found as it was (byte for
// byte), with no temporary left behind.
//
// SmallDisk mounts a small tmpfs, so that a run meets a real full disk
// (ENOSPC from the kernel, standard output included).  Mounting needs
// privileges; where it is not permitted the object says why, and the test
// skips with that reason (HDL_REQUIRE_SMALL_DISK), visibly.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Every regular file under `dir` (names relative to it) with its contents.
using FolderState = std::map<std::string, std::string>;
FolderState ReadFolder(const std::filesystem::path& dir);
// Makes `dir` hold exactly `state` again.
void RestoreFolder(const std::filesystem::path& dir, const FolderState& state);
// Hidden temporaries ("." names ending in ".tmp" or ".old") left in `dir`.
std::vector<std::string> LeftoverTemporaries(const std::filesystem::path& dir);

class SmallDisk;

struct WriteFaultSweep {
    std::vector<std::string> argv;  // the program and its arguments
    std::filesystem::path cwd;      // where it runs; the folder watched
    // Files a failed run may write or change (its log, which says why).
    std::vector<std::string> mayChangeOnFailure;
    // Files whose contents differ from run to run (time stamps), by name or
    // ending: on success they are compared with any two numbers taken as
    // equal.
    std::vector<std::string> unstable;
    // Extra arguments for every run's environment ("NAME=value").
    std::vector<std::string> environment;
    // When set, standard output goes to this file (relative to cwd).
    std::filesystem::path stdoutFile;
    // When set, each run meets a really full disk instead of the write
    // limit: a filler file leaves N bytes free on it.  cwd must lie on it
    // (the filler is made at its top, outside cwd).
    const SmallDisk* disk = nullptr;
    // When set, the exit status every failed run must end with.
    int failureStatus = 0;
};

// Runs the sweep; failures are reported with ADD_FAILURE naming N.  Returns
// the number of runs that failed (a sweep in which no run failed did not test
// anything, and is reported too).
int ExpectAllOrNothing(const WriteFaultSweep& sweep);

// A folder on a tmpfs of `bytes` bytes, mounted in a mount namespace of this
// test process's own (unmounted again by the destructor).
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& where, size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool ok() const { return mounted_; }
    const std::string& WhyNot() const { return why_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace testsupport

// Skips the test, saying why, where a small disk cannot be mounted.
#define HDL_REQUIRE_SMALL_DISK(disk)                                                  \
    do {                                                                              \
        if (!(disk).ok()) {                                                           \
            std::fprintf(stderr, "tmpfs run skipped: %s\n", (disk).WhyNot().c_str()); \
            GTEST_SKIP() << "tmpfs run skipped: " << (disk).WhyNot();                 \
        }                                                                             \
    } while (0)
