#include "testsupport/display.h"

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern "C" char** environ;

namespace testsupport {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Xvfb's -displayfd picks the first free number, but two servers starting
// at once can both try one number and the loser's clean-up removes the
// winner's socket: starts are taken one at a time, across processes.  A
// server's exit is taken under the same lock, so that no server starts
// while another removes its lock file and socket: one started in between
// could take the number being freed and lose its socket to the old
// server's clean-up (the program under test then cannot open the display).
class StartLock {
public:
    StartLock() : fd_(::open("/tmp/.hdl-test-xvfb.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~StartLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_;
};

// True when the display's socket accepts a connection.
bool Answers(const std::string& number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

XServer::XServer() {
    StartLock lock;
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            plat::WaitProcess(pid_);
            pid_ = -1;
        }
        error_.clear();
        int fds[2];
        if (::pipe(fds) != 0) {
            error_ = "no pipe for Xvfb";
            return;
        }
        plat::SpawnOptions o;
        o.searchPath = true;
        o.stdoutFd = fds[1];  // -displayfd 1: the number, once it accepts clients
        // -noreset: a server resets when its last client goes, and a client
        // that connects meanwhile (the program after the probe below, or after
        // an xdotool command) is refused: "cannot open the display".
        auto pid = plat::Spawn(
            "Xvfb", {"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"}, o,
            &error_);
        ::close(fds[1]);
        if (!pid) {
            ::close(fds[0]);
            return;
        }
        pid_ = *pid;
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) error_ = "Xvfb gave no display number";
        else if (!Answers(number)) error_ = "Xvfb's display :" + number + " does not answer";
        else display_ = ":" + number;
    }
}

XServer::~XServer() {
    if (pid_ > 0) {
        StartLock lock;
        ::kill(pid_, SIGTERM);
        plat::WaitProcess(pid_);
    }
}

std::vector<std::string> EnvironmentWithDisplay(const std::string& display, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

bool WaitForText(const fs::path& file, const std::string& text, int seconds) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(fd, file.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    bool found = false;
    while (!found) {
        std::error_code ec;
        if (fs::exists(file, ec) && ReadFile(file).find(text) != std::string::npos) {
            found = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) > 0) {
            char buf[4096];
            (void)!::read(fd, buf, sizeof buf);
        }
    }
    ::close(fd);
    return found;
}

CommandResult XdoTool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    RunOptions o;
    o.environment = {"DISPLAY=" + display};
    return Run(args, o);
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool WaitForWindow(const std::string& display, const std::string& name, int seconds) {
    return WaitFor([&] { return XdoTool(display, {"search", "--onlyvisible", "--name", name}).exitCode == 0; },
                   seconds);
}

bool ClickUntilVisible(const std::string& display, int x, int y, const std::string& name, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        XdoTool(display, {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        if (WaitForWindow(display, name, 1)) return true;
    }
    return false;
}

bool ClickUntilGone(const std::string& display, int x, int y, const std::string& name, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    auto gone = [&] { return XdoTool(display, {"search", "--onlyvisible", "--name", name}).exitCode != 0; };
    while (Clock::now() < deadline) {
        XdoTool(display, {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        if (WaitFor(gone, 2)) return true;
    }
    return false;
}

ProgramReaper::~ProgramReaper() {
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        // Asked to end first, as a user's session would end it, so that it
        // removes its temporary files; killed if it does not end.
        ::kill(pid, SIGTERM);
        if (!WaitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5)) {
            ::kill(pid, SIGKILL);
            plat::WaitProcess(pid);
        }
    }
}

int QuitWithCtrlQ(const std::string& display, ProgramReaper& program, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    auto ended = [&] { return ::waitpid(program.pid, &status, WNOHANG) == program.pid; };
    while (Clock::now() < deadline) {
        XdoTool(display, {"key", "ctrl+q"});
        if (WaitFor(ended, 2)) {
            program.pid = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        }
    }
    return -1;
}

}  // namespace testsupport
