// hdlworks on a real display: an Xvfb server of the test's own, input from
// xdotool, and the frame's pixels read back from the server and compared
// with a reference picture (golden/frame.png; HDL_UPDATE_GOLDEN=1 rewrites
// it).  Waiting is for another process (the server, the program, its
// repaint), each with a deadline.
#include "platform/process.h"
#include "platform_draw/bitmap.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>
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
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640, kHeight = 480;

extern "C" char** environ;

std::vector<std::string> EnvironmentWith(const std::string& display) {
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
bool WaitForText(const fs::path& file, const std::string& text, int seconds) {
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

testsupport::CommandResult XdoTool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    testsupport::RunOptions o;
    o.environment = {"DISPLAY=" + display};
    return testsupport::Run(args, o);
}

// The frame's pixels as the X server holds them.
plat::draw::Bitmap Grab() {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, kWidth, kHeight);
    auto bmp = plat::draw::Bitmap::Create(kWidth, kHeight);
    if (!pb) return bmp;
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const guchar* p = px + y * stride + x * n;
            bmp.SetPixel(x, y, plat::draw::RGB(p[0], p[1], p[2]));
        }
    g_object_unref(pb);
    return bmp;
}

// Pixels whose colour differs by more than `level` in some channel.
int Differing(const plat::draw::Bitmap& a, const plat::draw::Bitmap& b, int level = 40) {
    if (a.GetSize() != b.GetSize()) return a.Width() * a.Height();
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const auto p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > level) {
                    ++n;
                    break;
                }
        }
    return n;
}

TEST(Display, MenuClickRunsTheCommandAndTheFrameLooksRight) {
    HDL_REQUIRE_TOOL("Xvfb");
    HDL_REQUIRE_TOOL("xdotool");
    testsupport::ScratchDir scratch;
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start: " << server.Error();
    const std::string display = server.Display();

    const fs::path log = scratch / "console.log";
    plat::SpawnOptions o;
    o.environment = EnvironmentWith(display);
    std::string error;
    auto pid = plat::Spawn(HDLWORKS_PROGRAM,
                           {"hdlworks", "--no-plugin-folder", "--plugin", TEST_PLUGIN, "--geometry", "640x480+0+0",
                            "--console-log", log.string()},
                           o, &error);
    ASSERT_TRUE(pid) << error;
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                plat::WaitProcess(pid);
            }
        }
    } reaper{*pid};

    ASSERT_EQ(XdoTool(display, {"search", "--sync", "--onlyvisible", "--name", "^hdlworks$"}).exitCode, 0);
    ASSERT_TRUE(WaitForText(log, "Test plug-in started", 20)) << testsupport::ReadFile(log);

    // The test plug-in's menu is the first on the bar; its first item says hello.
    ASSERT_EQ(XdoTool(display, {"mousemove", "12", "11", "click", "1"}).exitCode, 0);
    ASSERT_EQ(XdoTool(display, {"search", "--sync", "--onlyvisible", "--name", "^hdlworks menu$"}).exitCode, 0);
    ASSERT_EQ(XdoTool(display, {"mousemove", "40", "35", "click", "1"}).exitCode, 0);
    ASSERT_TRUE(WaitForText(log, "Hello from the test plug-in", 20)) << testsupport::ReadFile(log);
    ASSERT_EQ(XdoTool(display, {"mousemove", "500", "200"}).exitCode, 0);

    // The screen, once the program has repainted.
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    const fs::path golden = testsupport::SourcePath("hdlworks/tests/golden/frame.png");
    const fs::path actualFile = scratch / "frame.png";
    plat::draw::Bitmap actual, previous;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    if (testsupport::UpdatingGoldens()) {
        // Two equal grabs in a row: the picture has settled.
        do {
            previous = actual;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            actual = Grab();
        } while ((previous.IsNull() || Differing(previous, actual, 0) != 0) && Clock::now() < deadline);
        ASSERT_TRUE(actual.WritePng(golden));
    } else {
        const plat::draw::Bitmap reference = plat::draw::Bitmap::ReadPng(golden);
        ASSERT_FALSE(reference.IsNull()) << golden;
        int diff = 0;
        do {
            actual = Grab();
            diff = Differing(actual, reference);
            if (diff <= kWidth * kHeight / 500) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < deadline);
        actual.WritePng(actualFile);
        EXPECT_LE(diff, kWidth * kHeight / 500) << "the frame differs from " << golden << " in " << diff
                                                << " pixels; see " << actualFile;
    }

    // Ctrl+Q ends the program.
    ASSERT_EQ(XdoTool(display, {"key", "ctrl+q"}).exitCode, 0);
    EXPECT_EQ(plat::WaitProcess(*pid), 0);
    reaper.pid = -1;
}

}  // namespace
