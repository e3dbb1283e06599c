// One session in the desktop on a real display: hdlworks, with the waveform
// plug-in built around the signal grid view, opens the main job's stream;
// a click on the "Name" header sorts the rows, a click on a row selects
// it, a click on the ruler sets a bookmark, the mouse over a waveform
// moves the ruler's marker and makes the name bold, and the browse chooser
// opens over its button.  The screen above the console
// is compared with golden/session.png (HDL_UPDATE_GOLDEN=1 rewrites it)
// with a tolerance.  Waiting is for other processes, with deadlines.
#include "testsupport/display.h"
#include "testsupport/screen.h"
#include "platform/process.h"
#include "platform_draw/bitmap.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 800, kHeight = 560;
// The console (from y = 388) names the scratch folder: left out.
constexpr int kConsoleTop = 388;
// The view's place under the menu bar (22 pixels); its header is about 20 high.
constexpr int kTop = 22;

using testsupport::WaitFor;

plat::draw::Bitmap Grab() { return testsupport::Grab(kWidth, kHeight); }

void Xdo(const std::string& display, std::vector<std::string> args) {
    const auto r = testsupport::XdoTool(display, std::move(args));
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(GridSession, TheMainJobStreamInTheGrid) {
    HDL_REQUIRE_TOOL("Xvfb");
    HDL_REQUIRE_TOOL("xdotool");
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    setenv("NETXLATE", NETXLATE_EXE, 1);
    auto flow = testsupport::Run({testsupport::SourcePath("examples/yosys/flow.sh").string(), "upcount", dir.string(),
                                  testsupport::SourcePath("examples/control/netlists/upcount.v").string()});
    ASSERT_EQ(flow.exitCode, 0) << flow.err;
    const fs::path stream = dir / "upcount.evs";
    auto sim = testsupport::Run({SIMRUN_EXE, "-q", "--lib", (dir / "lib").string(), "--top", "upcount", "--time", "3us",
                                 "--stim", "upcount/clk=0 0ns, 1 5ns -r 10ns", "--stim", "upcount/rst=1 0ns, 0 22ns",
                                 "--stim", "upcount/en=1 0ns, 0 83ns, 1 117ns", "--trace", "upcount/clk", "--trace",
                                 "upcount/rst", "--trace", "upcount/en", "--trace", "upcount/q", "--trace",
                                 "upcount/carry", "--events", stream.string()});
    ASSERT_EQ(sim.exitCode, 0) << sim.err;

    testsupport::XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start: " << server.Error();
    const std::string display = server.Display();
    const fs::path log = dir / "console.log";
    plat::SpawnOptions o;
    o.environment = testsupport::EnvironmentWithDisplay(display, {"HDLWORKS_REGISTRY=:memory:"});
    std::string error;
    auto pid = plat::Spawn(HDLWORKS_PROGRAM,
                           {"hdlworks", "--no-plugin-folder", "--plugin", TRACEPAD_PLUGIN, "--geometry",
                            "800x560+0+0", "--console-log", log.string(), stream.string()},
                           o, &error);
    ASSERT_TRUE(pid) << error;
    testsupport::ProgramReaper reaper{*pid};
    auto logged = [&](const std::string& text) {
        std::error_code ec;
        return fs::exists(log, ec) && testsupport::ReadFile(log).find(text) != std::string::npos;
    };
    ASSERT_TRUE(testsupport::WaitForWindow(display, "hdlworks", 60)) << "no window";
    ASSERT_TRUE(WaitFor([&] { return logged("Opened"); }, 20)) << testsupport::ReadFile(log);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    // The "Name" header sorts (clk, carry, en, q, rst become carry, clk, en, q, rst);
    // the second row is selected; a bookmark 200 pixels into the waveforms.
    Xdo(display, {"mousemove", "40", std::to_string(kTop + 8), "click", "1"});
    Xdo(display, {"mousemove", "40", std::to_string(kTop + 20 + 22 + 11), "click", "1"});
    Xdo(display, {"mousemove", std::to_string(225 + 200), std::to_string(kTop + 8), "click", "1"});
    // The browse chooser over the middle button; the mouse over q's
    // waveform: the ruler's marker follows it and the name turns bold; then
    // on the chooser's comment button: the label names it.
    Xdo(display, {"mousemove", "759", "380", "click", "1"});
    Xdo(display, {"mousemove", "500", std::to_string(kTop + 20 + 3 * 22 + 11)});
    Xdo(display, {"mousemove", "501", std::to_string(kTop + 20 + 3 * 22 + 11), "sleep", "0.3"});
    Xdo(display, {"mousemove", "698", "332"});

    const fs::path golden = testsupport::SourcePath("tracepad/grid/tests/golden/session.png");
    const fs::path actualFile = dir / "session.png";
    plat::draw::Bitmap actual, previous;
    if (testsupport::UpdatingGoldens()) {
        WaitFor(
            [&] {
                previous = actual;
                actual = Grab();
                return !previous.IsNull() && testsupport::Differing(previous, actual, 0, kConsoleTop, kHeight) == 0;
            },
            10);
        ASSERT_TRUE(actual.WritePng(golden));
    } else {
        const plat::draw::Bitmap reference = plat::draw::Bitmap::ReadPng(golden);
        ASSERT_FALSE(reference.IsNull()) << golden;
        int diff = 0;
        WaitFor(
            [&] {
                actual = Grab();
                diff = testsupport::Differing(actual, reference, 40, kConsoleTop, kHeight);
                return diff <= kWidth * kHeight / 500;
            },
            10);
        actual.WritePng(actualFile);
        EXPECT_LE(diff, kWidth * kHeight / 500)
            << "the screen differs from " << golden << " in " << diff << " pixels; see " << actualFile;
    }
    EXPECT_EQ(testsupport::QuitWithCtrlQ(display, reaper, 30), 0);
}

}  // namespace
