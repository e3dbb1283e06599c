// The views on a real display: hdlworks under Xvfb opens a list file in the
// time-by-signal grid and sources in the text editor; keys scroll, edit and
// find (the find dialog);
// the screen is compared with reference pictures (golden/*.png, at most 0.2%
// of pixels off; HDL_UPDATE_GOLDEN=1 rewrites them).
#include "../../tests/xsession.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace xsession;

// The console's lines name the opened files by their path in this clone:
// the pictures are compared without them (the log is checked instead).
constexpr int kConsoleTextFrom = 324, kConsoleTextTo = 456;

struct Session {
    testsupport::ScratchDir scratch;
    XServer server;
    pid_t pid = -1;
    fs::path log;

    bool Start(const std::vector<std::string>& files, std::string* error) {
        if (server.Display().empty()) {
            *error = "Xvfb did not start: " + server.Error();
            return false;
        }
        log = scratch / "console.log";
        plat::SpawnOptions o;
        o.environment = EnvironmentWith(server.Display());
        std::vector<std::string> argv = {"hdlworks", "--no-plugin-folder", "--plugin", VIEWS_PLUGIN,
                                         "--geometry", "640x480+0+0", "--console-log", log.string()};
        argv.insert(argv.end(), files.begin(), files.end());
        auto p = plat::Spawn(HDLWORKS_PROGRAM, argv, o, error);
        if (!p) return false;
        pid = *p;
        ::setenv("DISPLAY", server.Display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        return gtk_init_check(nullptr, nullptr);
    }
    ~Session() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            plat::WaitProcess(pid);
        }
    }
    testsupport::CommandResult Xdo(std::vector<std::string> args) { return XdoTool(server.Display(), args); }
    // Compares the screen with a reference, once the program has repainted.
    void Expect(const std::string& name) {
        const fs::path golden = testsupport::SourcePath("hdlworks/views/tests/golden/" + name);
        const fs::path actualFile = scratch / name;
        plat::draw::Bitmap actual, previous;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        if (testsupport::UpdatingGoldens()) {
            do {
                previous = actual;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                actual = Grab();
            } while ((previous.IsNull() || Differing(previous, actual, 0) != 0) && Clock::now() < deadline);
            ASSERT_TRUE(actual.WritePng(golden));
            return;
        }
        const plat::draw::Bitmap reference = plat::draw::Bitmap::ReadPng(golden);
        ASSERT_FALSE(reference.IsNull()) << golden;
        int diff = 0;
        do {
            actual = Grab();
            diff = Differing(actual, reference, 40, kConsoleTextFrom, kConsoleTextTo);
            if (diff <= kWidth * kHeight / 500) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < deadline);
        actual.WritePng(actualFile);
        if (diff > kWidth * kHeight / 500) {
            // Kept for a look when the comparison fails.
            std::error_code ec;
            fs::copy_file(actualFile, fs::path(::testing::TempDir()) / name, fs::copy_options::overwrite_existing, ec);
        }
        EXPECT_LE(diff, kWidth * kHeight / 500) << name << " differs from " << golden << " in " << diff << " pixels";
    }
    void Quit() {
        testsupport::ProgramReaper program{pid};
        pid = -1;
        EXPECT_EQ(testsupport::QuitWithCtrlQ(server.Display(), program, 30), 0);
    }
};

TEST(ViewsDisplay, ListFileInTheTimeBySignalGrid) {
    HDL_REQUIRE_TOOL("Xvfb");
    HDL_REQUIRE_TOOL("xdotool");
    Session s;
    std::string error;
    const auto list = testsupport::SourcePath("hdlworks/views/tests/data/counter.lst");
    ASSERT_TRUE(s.Start({list.string()}, &error)) << error;
    ASSERT_TRUE(testsupport::WaitForWindow(s.server.Display(), "counter.lst - hdlworks", 60)) << "no window " << "counter.lst - hdlworks";
    ASSERT_TRUE(WaitForText(s.log, "5 signals up to 100.000 ns", 20)) << testsupport::ReadFile(s.log);
    s.Expect("list.png");
    // A click on a cell, then Shift+Down twice: three cells selected.
    ASSERT_EQ(s.Xdo({"mousemove", "300", "120", "click", "1"}).exitCode, 0);
    ASSERT_EQ(s.Xdo({"key", "shift+Down", "shift+Down"}).exitCode, 0);
    ASSERT_EQ(s.Xdo({"mousemove", "600", "300"}).exitCode, 0);
    s.Expect("list_selected.png");
    // Page Down: the rows move up by the lines of the window less two.
    ASSERT_EQ(s.Xdo({"key", "Next"}).exitCode, 0);
    s.Expect("list_scrolled.png");
    s.Quit();
}

TEST(ViewsDisplay, SourcesInTheTextEditor) {
    HDL_REQUIRE_TOOL("Xvfb");
    HDL_REQUIRE_TOOL("xdotool");
    Session s;
    std::string error;
    const auto vhdl = testsupport::SourcePath("hdlworks/views/tests/data/counter.vhd");
    ASSERT_TRUE(s.Start({vhdl.string()}, &error)) << error;
    ASSERT_TRUE(testsupport::WaitForWindow(s.server.Display(), "counter.vhd - hdlworks", 60)) << "no window " << "counter.vhd - hdlworks";
    ASSERT_TRUE(WaitForText(s.log, "counter.vhd", 20)) << testsupport::ReadFile(s.log);
    s.Expect("vhdl.png");
    // Ctrl+F opens the find dialog over the editor; Enter finds the next
    // "count" each time (the second one is in the signal's assignment).
    ASSERT_EQ(s.Xdo({"mousemove", "200", "200", "click", "1"}).exitCode, 0);
    ASSERT_EQ(s.Xdo({"key", "ctrl+Home", "ctrl+f"}).exitCode, 0);
    ASSERT_TRUE(testsupport::WaitForWindow(s.server.Display(), "^Find$", 60)) << "no find dialog";
    ASSERT_EQ(s.Xdo({"type", "count"}).exitCode, 0);
    ASSERT_EQ(s.Xdo({"key", "Return", "Return"}).exitCode, 0);
    ASSERT_EQ(s.Xdo({"mousemove", "600", "300"}).exitCode, 0);
    s.Expect("vhdl_find.png");
    ASSERT_EQ(s.Xdo({"key", "Escape"}).exitCode, 0);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return s.Xdo({"search", "--onlyvisible", "--name", "^Find$"}).exitCode != 0; }, 60))
        << "the find dialog stays";
    // Typing marks the document modified (the title gets its star).
    ASSERT_EQ(s.Xdo({"mousemove", "200", "200", "click", "1"}).exitCode, 0);
    ASSERT_EQ(s.Xdo({"key", "ctrl+End", "Return", "minus", "minus", "space", "e", "n", "d"}).exitCode, 0);
    ASSERT_TRUE(testsupport::WaitForWindow(s.server.Display(), "counter.vhd \\* - hdlworks", 60)) << "no window " << "counter.vhd \\* - hdlworks";
    ASSERT_EQ(s.Xdo({"mousemove", "600", "300"}).exitCode, 0);
    s.Expect("vhdl_edited.png");
    // Ctrl+Z takes the edits back one by one; Ctrl+Q then asks about saving,
    // so the session ends by killing the program.
    ::kill(s.pid, SIGTERM);
    plat::WaitProcess(s.pid);
    s.pid = -1;
}

TEST(ViewsDisplay, VerilogSource) {
    HDL_REQUIRE_TOOL("Xvfb");
    HDL_REQUIRE_TOOL("xdotool");
    Session s;
    std::string error;
    const auto verilog = testsupport::SourcePath("hdlworks/views/tests/data/counter.v");
    ASSERT_TRUE(s.Start({verilog.string()}, &error)) << error;
    ASSERT_TRUE(testsupport::WaitForWindow(s.server.Display(), "counter.v - hdlworks", 60)) << "no window " << "counter.v - hdlworks";
    s.Expect("verilog.png");
    s.Quit();
}

}  // namespace
