// One session of the desktop on a real display: hdlworks with the simulator
// and waveform plug-ins, the Simulation panel filled from the host
// variables (the main job's library), Load, F5 runs for the RunFor
// control's 1 us on the simulator's thread, and the waveform window shows
// the counter.  The screen above the console is compared with
// golden/simulate.png (HDL_UPDATE_GOLDEN=1 rewrites it) with a tolerance.
// Then the window's waveforms are exported as a testbench (Waveform >
// Export Waveforms..., the real file dialog given a path by typing) and
// simrun's list file of the same run is imported (File > Open, the list
// file template).
// Waiting is for other processes (the server, the program, the run), each
// with a deadline.
#include "testsupport/display.h"
#include "testsupport/screen.h"
#include "platform/process.h"
#include "platform_draw/bitmap.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 800, kHeight = 560;
// The console (from y = 388) names the scratch folder and the results
// stream, which differ from run to run.
constexpr int kConsoleTop = 388;

using testsupport::WaitFor;

TEST(Display, SimulateRunAndTheWaveformWindowShowsTheCounter) {
    HDL_REQUIRE_TOOL("Xvfb");
    HDL_REQUIRE_TOOL("xdotool");
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    setenv("NETXLATE", NETXLATE_EXE, 1);
    auto flow = testsupport::Run({testsupport::SourcePath("examples/yosys/flow.sh").string(), "upcount", dir.string(),
                                  testsupport::SourcePath("examples/control/netlists/upcount.v").string()});
    ASSERT_EQ(flow.exitCode, 0) << flow.err;
    // simrun's list file of the same run, to be imported.
    const fs::path list = dir / "run.lst";
    auto sim = testsupport::Run({SIMRUN_EXE, "-q", "--lib", (dir / "lib").string(), "--top", "upcount", "--time", "1us",
                                 "--stim", "upcount/clk=0 0ns, 1 5ns -r 10ns", "--stim", "upcount/rst=1 0ns, 0 22ns",
                                 "--stim", "upcount/en=1 0ns, 0 83ns, 1 117ns", "--list", list.string()});
    ASSERT_EQ(sim.exitCode, 0) << sim.err;

    testsupport::XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start: " << server.Error();
    const std::string display = server.Display();
    const fs::path log = dir / "console.log";
    plat::SpawnOptions o;
    o.environment = testsupport::EnvironmentWithDisplay(display, {"HDLWORKS_REGISTRY=:memory:"});
    std::string error;
    auto pid = plat::Spawn(
        HDLWORKS_PROGRAM,
        {"hdlworks", "--no-plugin-folder", "--plugin", WAVEFORM_PLUGIN, "--plugin", SIMULATOR_PLUGIN, "--geometry",
         "800x560+0+0", "--console-log", log.string(), "--set", "SimLibrary=" + (dir / "lib").string(), "--set",
         "SimTop=upcount", "--set",
         "SimStimulators=upcount/clk=0 0ns, 1 5ns -r 10ns; upcount/rst=1 0ns, 0 22ns; upcount/en=1 0ns, 0 83ns, 1 "
         "117ns"},
        o, &error);
    ASSERT_TRUE(pid) << error;
    testsupport::ProgramReaper reaper{*pid};
    auto logged = [&](const std::string& text) {
        std::error_code ec;
        return fs::exists(log, ec) && testsupport::ReadFile(log).find(text) != std::string::npos;
    };
    auto xdo = [&](std::vector<std::string> args) {
        auto r = testsupport::XdoTool(display, std::move(args));
        EXPECT_EQ(r.exitCode, 0) << r.err;
    };
    // Gives the keyboard to the window of that name (there is no window
    // manager to do it); true when it has it.
    auto place = [&](const std::string& name) {
        // On the screen (a file dialog is taller than it), then the keyboard.
        testsupport::XdoTool(display, {"search", "--name", "^" + name + "$", "windowsize", "760", "520", "windowmove",
                                       "%@", "0", "0", "windowfocus"});
        const auto r = testsupport::XdoTool(display, {"getwindowfocus", "getwindowname"});
        return r.exitCode == 0 && r.out.rfind(name, 0) == 0;
    };
    // Types `path` into the file dialog `name` (Ctrl+L: the location entry
    // of an Open dialog; Ctrl+A: its text, replaced) and presses Return,
    // until the console says `done`: a key typed before the entry showed is
    // lost, a Return while the completion list shows only closes the list.
    auto choose = [&](const std::string& name, bool save, const std::string& path, const std::string& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(40);
        while (Clock::now() < deadline) {
            if (testsupport::XdoTool(display, {"search", "--name", "^" + name + "$"}).exitCode == 0 && place(name)) {
                if (!save) testsupport::XdoTool(display, {"key", "ctrl+l"});
                testsupport::XdoTool(display, {"key", "ctrl+a"});
                testsupport::XdoTool(display, {"type", "--delay", "4", path});
                for (int i = 0; i < 3 && !logged(done); ++i) {
                    testsupport::XdoTool(display, {"key", "Return"});
                    if (WaitFor([&] { return logged(done); }, 2)) return true;
                }
            }
            if (logged(done)) return true;
        }
        return false;
    };
    ASSERT_TRUE(testsupport::WaitForWindow(display, "hdlworks", 60)) << "no window";
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    // The toolbar's Simulate... shows the panel (which paints the client
    // area in the button face colour); its Load button loads.
    xdo({"mousemove", "35", "36", "click", "1"});
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto p = testsupport::Grab(kWidth, kHeight).GetPixel(600, 300);
            return (p & 0xFF) > 0xA0;
        },
        20))
        << "no Simulation panel";
    xdo({"mousemove", "155", "162", "click", "1"});
    ASSERT_TRUE(WaitFor([&] { return logged("Simulation of upcount loaded"); }, 90)) << testsupport::ReadFile(log);
    // The kernel's journal reaches the console within a tenth of a second.
    EXPECT_TRUE(WaitFor([&] { return logged("Kernel process initialization done"); }, 10));
    xdo({"key", "F5"});
    // Generous: a sanitized run on a loaded machine goes slowly, and the
    // wait ends as soon as the run does.
    ASSERT_TRUE(WaitFor([&] { return logged("Simulation stopped at 1 us"); }, 180)) << testsupport::ReadFile(log);
    EXPECT_TRUE(WaitFor([&] { return logged("stopped at time: 100 ns"); }, 10)) << "the run went in steps";
    xdo({"mousemove", "780", "550"});

    const fs::path golden = testsupport::SourcePath("simdesk/tests/golden/simulate.png");
    const fs::path actualFile = dir / "simulate.png";
    plat::draw::Bitmap actual, previous;
    if (testsupport::UpdatingGoldens()) {
        WaitFor(
            [&] {
                previous = actual;
                actual = testsupport::Grab(kWidth, kHeight);
                return !previous.IsNull() && testsupport::Differing(previous, actual, 0) == 0;
            },
            10);
        ASSERT_TRUE(actual.WritePng(golden));
    } else {
        const plat::draw::Bitmap reference = plat::draw::Bitmap::ReadPng(golden);
        ASSERT_FALSE(reference.IsNull()) << golden;
        int diff = 0;
        WaitFor(
            [&] {
                actual = testsupport::Grab(kWidth, kHeight);
                diff = testsupport::Differing(actual, reference, 40, kConsoleTop, kHeight);
                return diff <= kWidth * kHeight / 500;
            },
            10);
        actual.WritePng(actualFile);
        EXPECT_LE(diff, kWidth * kHeight / 500)
            << "the screen differs from " << golden << " in " << diff << " pixels; see " << actualFile;
    }

    // Export: the Waveform menu's last item (at y = 316), then the file
    // dialog.
    const fs::path bench = dir / "tb.VHS";
    ASSERT_TRUE(testsupport::ClickUntilVisible(display, 104, 11, "^hdlworks menu$", 20)) << "the menu never opened";
    xdo({"mousemove", "145", "316", "click", "1"});
    ASSERT_TRUE(testsupport::WaitForWindow(display, "^Export Waveforms$", 20)) << "no file dialog";
    ASSERT_TRUE(choose("Export Waveforms", true, bench.string(), "Waveforms exported to " + bench.string()))
        << testsupport::ReadFile(log);
    const std::string vhs = testsupport::ReadFile(bench);
    EXPECT_NE(vhs.find("rst <= '0';"), std::string::npos) << vhs;
    // Import: File > Open (Ctrl+O, to the frame, which had not the keyboard
    // while the dialog had) of simrun's list file.
    ASSERT_TRUE(WaitFor(
        [&] {
            testsupport::XdoTool(display, {"search", "--onlyvisible", "--name", "^hdlworks$", "windowfocus"});
            testsupport::XdoTool(display, {"key", "ctrl+o"});
            return testsupport::WaitForWindow(display, "^Open$", 3);
        },
        20))
        << "no Open dialog";
    ASSERT_TRUE(choose("Open", false, list.string(), "Opened " + list.string())) << testsupport::ReadFile(log);
    EXPECT_FALSE(logged("Invalid File Format")) << testsupport::ReadFile(log);
    xdo({"mousemove", "780", "550"});
    // The window follows a simulation, so it is modified: quitting would
    // ask; the reaper ends the program.
}

}  // namespace
