/*
 * Checks that a program either writes its files completely or leaves the old ones alone when
 * writing fails. The folder is held in memory as a map from relative path to contents: one state
 * from before, one from after a clean run, and a fresh one after each run with a limit. The limit
 * is a byte count handed over in the environment, or the room left on a small tmpfs by a filler
 * file. The folder is put back after the clean run and after each limited one, so that the runs
 * don't affect each other. Deviations are reported as gtest failures.
 */
#include "testsupport/faults.h"

#include <platform/files.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "testsupport/testsupport.h"

namespace testsupport {

namespace fs = std::filesystem;

// Keys are paths relative to dir, so states taken at different times compare directly. Folders
// themselves are not recorded. Errors go to ec instead of being thrown: a dir that cannot be
// opened gives an empty state.
FolderState ReadFolder(const fs::path& dir) {
    FolderState state;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) state[fs::relative(it->path(), dir).string()] = ReadFile(it->path());
    }
    return state;
}

// Removes the files the state lacks before writing any back, which on a small disk frees their
// room first. Files whose contents already match are not rewritten.
void RestoreFolder(const fs::path& dir, const FolderState& state) {
    const FolderState now = ReadFolder(dir);
    for (const auto& [name, text] : now)
        if (!state.count(name)) fs::remove(dir / name);
    for (const auto& [name, text] : state) {
        auto it = now.find(name);
        if (it == now.end() || it->second != text) WriteFile(dir / name, text);
    }
}

std::vector<std::string> LeftoverTemporaries(const fs::path& dir) {
    std::vector<std::string> left;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        auto endsWith = [&](const char* s) {
            const size_t n = std::strlen(s);
            // Strictly longer than the suffix, so a file named just ".tmp" does not count.
            return name.size() > n && name.compare(name.size() - n, n, s) == 0;
        };
        if (name.size() > 1 && name[0] == '.' && (endsWith(".tmp") || endsWith(".old")))
            left.push_back(fs::relative(it->path(), dir).string());
    }
    return left;
}

namespace {

// An entry matches as a whole name or as the end of one: ".log" covers "out/run.log" as well as
// ".log" itself.
bool Listed(const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& s : list)
        if (name == s || (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0))
            return true;
    return false;
}

// A text with every run of digits made one '0': outputs that carry the time
// of their run compare equal to a clean run's that way.
std::string DigitsMasked(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        // The look back is at s, not at out, so only the first digit of a run adds a '0': "12:05
        // run 7" becomes "0:0 run 0".
        if (!digit)
            out += s[i];
        else if (i == 0 || s[i - 1] < '0' || s[i - 1] > '9')
            out += '0';
    }
    return out;
}

// Strips leading white space only. That is enough for its caller, which asks just whether anything
// is left.
std::string Trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b);
}

}  // namespace

namespace {

// Fills the disk so that about `free` bytes stay free; false when it cannot.
bool LeaveFree(const fs::path& filler, uint64_t free) {
    // An earlier filler must go first, or its blocks would be missing from the free space measured
    // next.
    fs::remove(filler);
    struct statvfs st {};
    if (::statvfs(filler.parent_path().c_str(), &st) != 0) return false;
    const uint64_t have = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    // Already at or below the wanted room: there is nothing to fill, and no filler is made.
    if (have <= free) return true;
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Reserves real blocks, where merely setting the length would leave a hole that takes no room.
    // The error is the return value, not errno.
    const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(have - free));
    ::close(fd);
    return rc == 0;
}

}  // namespace

// Returns how many limited runs failed; 0 also when the clean run itself fails, since there is
// then nothing to compare with.
int ExpectAllOrNothing(const WriteFaultSweep& sweep) {
    const FolderState before = ReadFolder(sweep.cwd);
    RunOptions options;
    options.cwd = sweep.cwd;
    options.environment = sweep.environment;
    if (!sweep.stdoutFile.empty()) options.stdoutFile = sweep.cwd / sweep.stdoutFile;
    const fs::path filler = sweep.disk ? sweep.disk->path() / ".filler" : fs::path();
    if (sweep.disk) fs::remove(filler);
    const CommandResult clean = Run(sweep.argv, options);
    if (clean.exitCode != 0) {
        ADD_FAILURE() << "the run without faults failed (" << clean.exitCode << "): " << clean.err;
        return 0;
    }
    const FolderState after = ReadFolder(sweep.cwd);
    // Counts the full size of each file the clean run added or changed, as a changed file may be
    // written anew from its start.
    uint64_t total = 0;
    for (const auto& [name, text] : after) {
        auto it = before.find(name);
        if (it == before.end() || it->second != text) total += text.size();
    }
    RestoreFolder(sweep.cwd, before);

    // Every limit up to a few bytes, then steps through what a clean run
    // writes, and one past it; on a disk, every page up to past it.  A
    // sanitized build, whose every run is several times slower and which is
    // there for the memory errors of the failure paths rather than for the
    // place they start at, takes every other limit of those.
#if defined(__SANITIZE_ADDRESS__)
    constexpr uint64_t kStride = 2;
#else
    constexpr uint64_t kStride = 1;
#endif
    // A set, because the ranges overlap for small totals: with 10 bytes, total * k / 24 yields
    // only 0 to 10, mostly values already there.
    std::set<uint64_t> limits;
    if (sweep.disk) {
        // With a total of 5000 and a stride of 1 the bound is 17288, so the limits are 0, 4096,
        // 8192, 12288 and 16384.
        for (uint64_t n = 0; n <= total + 3 * 4096; n += 4096 * kStride) limits.insert(n);
    } else {
        for (uint64_t n = 0; n <= 8; n += kStride) limits.insert(n);
        for (uint64_t k = 1; k <= 24; k += kStride) limits.insert(total * k / 24);
        // The guard keeps the unsigned subtraction from wrapping to a huge limit when the clean
        // run changed nothing.
        if (total > 0) limits.insert(total - 1);
        limits.insert(total + 64);
    }

    int failures = 0;
    for (uint64_t n : limits) {
        // A fresh copy for each limit, so that the variable added below does not pile up from run
        // to run.
        RunOptions o = options;
        if (sweep.disk) {
            if (!LeaveFree(filler, n)) {
                ADD_FAILURE() << "cannot fill the small disk to leave " << n << " bytes";
                break;
            }
        } else {
            o.environment.push_back(std::string(plat::kWriteFaultVariable) + "=" + std::to_string(n));
        }
        const CommandResult r = Run(sweep.argv, o);
        // Removed before the folder is read and restored: the filler must not show up as a file of
        // the run, and putting files back needs the room.
        if (sweep.disk) fs::remove(filler);
        const FolderState state = ReadFolder(sweep.cwd);
        for (const std::string& t : LeftoverTemporaries(sweep.cwd))
            ADD_FAILURE() << "limit " << n << ": temporary left behind: " << t;
        // A run that reports success must match the clean run's files exactly, apart from digits
        // in those listed as unstable.
        if (r.exitCode == 0) {
            for (const auto& [name, text] : after) {
                auto it = state.find(name);
                if (it == state.end())
                    ADD_FAILURE() << "limit " << n << ": the run succeeded without writing " << name;
                else if (Listed(sweep.unstable, name) ? DigitsMasked(it->second) != DigitsMasked(text)
                                                      : it->second != text)
                    ADD_FAILURE() << "limit " << n << ": the run succeeded, but " << name
                                  << " differs from a clean run's (" << it->second.size() << " bytes, not "
                                  << text.size() << ")";
            }
            for (const auto& [name, text] : state)
                if (!after.count(name)) ADD_FAILURE() << "limit " << n << ": unexpected file " << name;
        } else {
            ++failures;
            // A status of 139 is reported as signal 11. A failureStatus of 0 accepts any other
            // non-zero status.
            if (r.exitCode >= 128) ADD_FAILURE() << "limit " << n << ": ended by signal " << r.exitCode - 128;
            else if (sweep.failureStatus && r.exitCode != sweep.failureStatus)
                ADD_FAILURE() << "limit " << n << ": failed with status " << r.exitCode << ", not "
                              << sweep.failureStatus << ": " << r.err;
            if (Trimmed(r.err).empty()) ADD_FAILURE() << "limit " << n << ": failed (" << r.exitCode << ") silently";
            for (const auto& [name, text] : before) {
                // Exempt from both checks below: such a file may be changed or be gone after a
                // failure.
                if (Listed(sweep.mayChangeOnFailure, name)) continue;
                auto it = state.find(name);
                if (it == state.end())
                    ADD_FAILURE() << "limit " << n << ": a failed run removed " << name;
                else if (it->second != text)
                    ADD_FAILURE() << "limit " << n << ": a failed run changed " << name << ": " << r.err;
            }
            for (const auto& [name, text] : state)
                if (!before.count(name) && !Listed(sweep.mayChangeOnFailure, name))
                    ADD_FAILURE() << "limit " << n << ": a failed run wrote " << name << ": " << r.err;
        }
        RestoreFolder(sweep.cwd, before);
    }
    // A sweep in which no run failed has not exercised the failure paths at all, so it counts as a
    // failure itself.
    if (failures == 0)
        ADD_FAILURE() << (sweep.disk ? "no run failed, even on a full disk"
                                     : "no run failed: nothing was written through the platform file layer");
    return failures;
}

// Does not throw when a mount step fails: mounted_ is set only at the very end, and each early
// return leaves the reason in why_.
SmallDisk::SmallDisk(const fs::path& where, size_t bytes) : path_(where) {
    fs::create_directories(where);
    // A mount namespace of this process's own, so that nothing is mounted
    // for anyone else, and nothing stays mounted if the test dies.
    if (::unshare(CLONE_NEWNS) != 0) {
        why_ = std::string("cannot make a mount namespace of its own (unshare: ") + std::strerror(errno) + ")";
        return;
    }
    // A new namespace inherits how mounts propagate. Where "/" is shared, the tmpfs mounted below
    // would still appear outside without this step, so it has to come first.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why_ = std::string("cannot make the mounts private (") + std::strerror(errno) + ")";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("hdl-small-disk", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("cannot mount a tmpfs (") + std::strerror(errno) + ")";
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // Detaching succeeds even while something still has a file open there; the mount goes away
    // once the last user is done. The folder itself stays.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace testsupport
