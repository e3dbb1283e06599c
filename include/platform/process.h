// Starting programs: posix_spawn with an argument vector, never through a
// shell, so no character of an argument is ever interpreted.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct SpawnOptions {
    // Look a program name without a '/' up on PATH (otherwise it is a path).
    bool searchPath = false;
    // The child's environment, "NAME=value" entries; unset: the caller's.
    std::optional<std::vector<std::string>> environment;
    // The child's working folder; empty: the caller's.
    std::filesystem::path workingDirectory;
    // Descriptors that become the child's standard input, output and error;
    // -1 leaves the caller's.
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

// Starts `program` with `args` (args[0] is the name the program sees; an
// empty list passes `program` as it).  The process id, or nothing with
// `error` naming the program and the reason.  The caller waits for it.
[[nodiscard]] std::optional<pid_t> Spawn(const std::string& program, const std::vector<std::string>& args,
                                         const SpawnOptions& options = {}, std::string* error = nullptr);

// Waits for a started process: its exit status, 128 + the signal that ended
// it, or -1 when it cannot be waited for.
int WaitProcess(pid_t pid);

}  // namespace plat
