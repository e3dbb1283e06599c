/*
 * Starts child processes with posix_spawn and waits for them. Spawn turns its strings into the
 * null-terminated pointer arrays the call needs, sets up descriptors and folder, and returns a
 * pid; the caller passes that to WaitProcess, which collects the child and gives its result as one
 * number.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace plat {

namespace {
// The pointers lead into `strings`, which must stay alive and unchanged until the spawn is done.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    p.reserve(strings.size() + 1);
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}
}  // namespace

std::optional<pid_t> Spawn(const std::string& program, const std::vector<std::string>& args,
                           const SpawnOptions& options, std::string* error) {
    if (program.empty()) {
        if (error) *error = "cannot start a program without a name";
        return std::nullopt;
    }
    // By convention argv[0] is the program's name, so it is filled in when no arguments are given;
    // otherwise args must include it.
    std::vector<std::string> argStrings = args.empty() ? std::vector<std::string>{program} : args;
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** env = environ;
    if (options.environment) {
        envStrings = *options.environment;
        envp = Pointers(envStrings);
        env = envp.data();
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor leaves the child with the parent's.
    const int fds[3] = {options.stdinFd, options.stdoutFd, options.stderrFd};
    for (int i = 0; i < 3; ++i)
        if (fds[i] >= 0) posix_spawn_file_actions_adddup2(&actions, fds[i], i);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    pid_t pid = 0;
    const bool search = options.searchPath && program.find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env)
                          : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        if (error) *error = "cannot start " + program + ": " + std::strerror(rc);
        return std::nullopt;
    }
    return pid;
}

// Follows the shell's convention: a child ended by SIGTERM (15) gives 143. -1 means that waiting
// failed.
int WaitProcess(pid_t pid) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace plat
