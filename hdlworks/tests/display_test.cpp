// hdlworks on a real display: an Xvfb server of the test's own, input from
// xdotool, and the frame's pixels read back from the server and compared
// with a reference picture (golden/frame.png; HDL_UPDATE_GOLDEN=1 rewrites
// it).  Waiting is for another process (the server, the program, its
// repaint), each with a deadline.
#include "xsession.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace xsession;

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
    testsupport::ProgramReaper reaper{*pid};

    ASSERT_TRUE(testsupport::WaitForWindow(display, "^hdlworks$", 60)) << "no window";
    ASSERT_TRUE(WaitForText(log, "Test plug-in started", 20)) << testsupport::ReadFile(log);

    // The test plug-in's menu is the first on the bar; its first item says hello.
    ASSERT_TRUE(testsupport::ClickUntilVisible(display, 12, 11, "^hdlworks menu$", 20)) << "the menu never opened";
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
    EXPECT_EQ(testsupport::QuitWithCtrlQ(display, reaper, 30), 0);
}

}  // namespace
