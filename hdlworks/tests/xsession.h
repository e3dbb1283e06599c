// What the sessions of hdlworks on a real display share: an Xvfb server of
// the test's own, xdotool for input, waiting for the console log, and the
// screen's pixels read back and compared with a tolerance.  Waiting is for
// another process (the server, the program, its repaint), each with a
// deadline.
#pragma once

#include "platform/process.h"
#include "platform_draw/bitmap.h"

#include <testsupport/testsupport.h>

#include <gtk/gtk.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" char** environ;

namespace xsession {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640, kHeight = 480;

inline std::vector<std::string> EnvironmentWith(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    env.push_back("HDLWORKS_REGISTRY=:memory:");
    return env;
}

// An X server of our own, on the first free display number.
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        plat::SpawnOptions o;
        o.searchPath = true;
        o.stdoutFd = fds[1];  // -displayfd 1: the number, once it accepts clients
        auto pid = plat::Spawn("Xvfb", {"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                               o, &error_);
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
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            plat::WaitProcess(pid_);
        }
    }
    const std::string& Display() const { return display_; }
    const std::string& Error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string display_, error_;
};

// Waits (with inotify, up to the deadline) until `file` contains `text`.
inline bool WaitForText(const fs::path& file, const std::string& text, int seconds) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(fd, file.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    bool found = false;
    while (!found) {
        std::error_code ec;
        if (fs::exists(file, ec) && testsupport::ReadFile(file).find(text) != std::string::npos) {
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

inline testsupport::CommandResult XdoTool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    testsupport::RunOptions o;
    o.environment = {"DISPLAY=" + display};
    return testsupport::Run(args, o);
}

// The frame's pixels as the X server holds them.
inline plat::draw::Bitmap Grab(int width = kWidth, int height = kHeight) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    auto bmp = plat::draw::Bitmap::Create(width, height);
    if (!pb) return bmp;
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = px + y * stride + x * n;
            bmp.SetPixel(x, y, plat::draw::RGB(p[0], p[1], p[2]));
        }
    g_object_unref(pb);
    return bmp;
}

// Pixels whose colour differs by more than `level` in some channel.
// Rows [skipFrom, skipTo) are left out: a band whose text holds a path of
// the clone (the console's "Opened /...") differs from one clone to another.
inline int Differing(const plat::draw::Bitmap& a, const plat::draw::Bitmap& b, int level = 40, int skipFrom = 0,
                     int skipTo = 0) {
    if (a.GetSize() != b.GetSize()) return a.Width() * a.Height();
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            if (y >= skipFrom && y < skipTo) break;
            const auto p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > level) {
                    ++n;
                    break;
                }
        }
    return n;
}

}  // namespace xsession
