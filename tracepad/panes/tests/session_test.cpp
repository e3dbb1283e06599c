// One session in the desktop on a real display: hdlworks opens the main
// job's stream in the waveform window, the zoom mode zooms to its start,
// the edit mode selects a range and drags the reset's falling edge, Ctrl+Z
// undoes it and Ctrl+S saves.  The screen is compared with a picture
// (golden/session.png, HDL_UPDATE_GOLDEN=1 rewrites it) with a tolerance,
// and the saved document with what wvdoc saves from the untouched stream.
// Waiting is for other processes (the server, the program, its repaint),
// each with a deadline.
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
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 800, kHeight = 560;
// The signals pane's place on the screen: right of the names column, under
// the menu bar, the timers pane and the ruler; rows of 22 pixels.
constexpr int kPaneX = 160, kPaneY = 68;
constexpr int kRow = 22;
constexpr int kMenuBarHeight = 22;


std::vector<std::string> EnvironmentWith(const std::string& display) {
    return testsupport::EnvironmentWithDisplay(display, {"HDLWORKS_REGISTRY=:memory:"});
}

using testsupport::XServer;

using testsupport::WaitFor;

plat::draw::Bitmap Grab() { return testsupport::Grab(kWidth, kHeight); }

// The console (from y = 388) names the scratch folder, which differs from
// run to run: only the frame's menu and the waveform window are compared.
constexpr int kConsoleTop = 388;

int Differing(const plat::draw::Bitmap& a, const plat::draw::Bitmap& b, int level = 40) {
    return testsupport::Differing(a, b, level, kConsoleTop, kHeight);
}

bool Dark(const plat::draw::Bitmap& b, int x, int y) {
    const auto p = b.GetPixel(x, y);
    return (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF) < 3 * 0x90;
}

// The columns where a signal's waveform has a vertical edge: dark from the
// high level to the low level of row `row`.
std::vector<int> Edges(const plat::draw::Bitmap& b, int row) {
    const int top = kPaneY + 1 + row * kRow;
    std::vector<int> out;
    for (int x = kPaneX + 1; x < kWidth - 1; ++x)
        if (Dark(b, x, top + 6) && Dark(b, x, top + 10) && Dark(b, x, top + 16)) out.push_back(x);
    return out;
}

// Pixels of a row's waveform area between two columns that are neither the
// background nor the waveform's own lines: the selection's pattern.
int Shaded(const plat::draw::Bitmap& b, int x0, int x1, int row) {
    const int top = kPaneY + 1 + row * kRow;
    int n = 0;
    for (int y = top + 6; y < top + 16; ++y)
        for (int x = x0; x < x1; ++x)
            if (b.GetPixel(x, y) != plat::draw::RGB(0xFF, 0xFF, 0xFF)) ++n;
    return n;
}

class Session {
public:
    explicit Session(std::string display) : display_(std::move(display)) {}
    void Do(std::vector<std::string> args) {
        const auto r = testsupport::XdoTool(display_, std::move(args));
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    // The Waveform menu, then its item (20 pixels each from y = 34); returns
    // once the menu is gone, so that what follows reaches the window under it.
    void Menu(int item) {
        EXPECT_TRUE(testsupport::ClickUntilVisible(display_, 104, 11, "^hdlworks menu$", 20)) << "the menu never opened";
        EXPECT_TRUE(testsupport::ClickUntilGone(display_, 120, 34 + 20 * item, "^hdlworks menu$", 20))
            << "the menu's item was never taken";
    }
    void Drag(int x0, int y0, int x1, int y1) {
        Do({"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1"});
        for (int i = 1; i <= 4; ++i)
            Do({"mousemove", std::to_string(x0 + (x1 - x0) * i / 4), std::to_string(y0 + (y1 - y0) * i / 4)});
        Do({"mouseup", "1"});
    }

private:
    std::string display_;
};

TEST(Session, SelectDragUndoSaveOnTheMainJobStream) {
    HDL_REQUIRE_TOOL("Xvfb");
    HDL_REQUIRE_TOOL("xdotool");
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir scratch;
    const fs::path dir = scratch.path();

    // The main job: yosys, netxlate and simrun make the counter's stream.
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
    // What a save of the untouched stream writes.
    auto base = testsupport::Run({WVDOC_PATH, stream.string(), "-o", (dir / "base.sbw").string()});
    ASSERT_EQ(base.exitCode, 0) << base.err;

    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start: " << server.Error();
    const std::string display = server.Display();
    const fs::path log = dir / "console.log";
    plat::SpawnOptions o;
    o.environment = EnvironmentWith(display);
    std::string error;
    auto pid = plat::Spawn(HDLWORKS_PROGRAM,
                           {"hdlworks", "--no-plugin-folder", "--plugin", TRACEPAD_PLUGIN, "--geometry", "800x560+0+0",
                            "--console-log", log.string(), stream.string()},
                           o, &error);
    ASSERT_TRUE(pid) << error;
    testsupport::ProgramReaper reaper{*pid};
    auto logged = [&](const std::string& text) {
        std::error_code ec;
        return fs::exists(log, ec) && testsupport::ReadFile(log).find(text) != std::string::npos;
    };
    Session s(display);
    ASSERT_TRUE(testsupport::WaitForWindow(display, "hdlworks", 60)) << "no window";
    ASSERT_TRUE(WaitFor([&] { return logged("Opened"); }, 20)) << testsupport::ReadFile(log);

    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    // The Waveform menu joins the bar once the document's window is active,
    // which can be a moment after "Opened" is logged: clicking earlier opens
    // whichever menu sits there.  Wait for the bar as the picture shows it.
    const fs::path golden = testsupport::SourcePath("tracepad/panes/tests/golden/session.png");
    const plat::draw::Bitmap reference = plat::draw::Bitmap::ReadPng(golden);
    ASSERT_FALSE(reference.IsNull()) << golden;
    ASSERT_TRUE(WaitFor([&] { return testsupport::Differing(Grab(), reference, 40, kMenuBarHeight, kHeight) <= 40; }, 20))
        << "the menu bar never showed the Waveform menu";

    // Zoom mode: a drag from 70 ns back to the start zooms to about 5..70 ns,
    // which brings the reset's falling edge (22 ns) well into view.
    std::vector<int> edges;
    auto zoomed = [&] { return (edges = Edges(Grab(), 1)).size() == 1 && edges[0] > kPaneX + 100; };
    s.Menu(1);
    s.Drag(kPaneX + 15, 300, kPaneX + 1, 300);
    ASSERT_TRUE(WaitFor(zoomed, 30)) << "the reset's edge is not in view once zoomed";
    // Edit mode: Ctrl+drag over en's row selects a range, shaded there.
    s.Menu(3);
    auto selectRange = [&] {
        s.Do({"keydown", "ctrl"});
        s.Drag(kPaneX + 400, kPaneY + 2 * kRow + 8, kPaneX + 500, kPaneY + 2 * kRow + 14);
        s.Do({"keyup", "ctrl"});
        return WaitFor([&] { return Shaded(Grab(), kPaneX + 420, kPaneX + 480, 2) > 100; }, 10);
    };
    EXPECT_TRUE(selectRange()) << "no range is shown selected";

    // The reset's falling edge, found on the screen, dragged 60 pixels later.
    ASSERT_TRUE(WaitFor(zoomed, 10)) << "the reset's edge left the view";
    const int edge = edges[0];
    s.Drag(edge, kPaneY + kRow + 11, edge + 60, kPaneY + kRow + 11);
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto e = Edges(Grab(), 1);
            return e.size() == 1 && std::abs(e[0] - (edge + 60)) <= 3;
        },
        10))
        << "the edge did not move";

    // Undo puts it back.
    s.Do({"key", "ctrl+z"});
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto e = Edges(Grab(), 1);
            return e.size() == 1 && e[0] == edge;
        },
        10))
        << "undo did not put the edge back";
    // The press on the edge cleared the selection; select it again for the
    // picture.
    EXPECT_TRUE(selectRange()) << "no range is shown selected";
    s.Do({"mousemove", "700", "500"});

    const fs::path actualFile = dir / "session.png";
    plat::draw::Bitmap actual, previous;
    if (testsupport::UpdatingGoldens()) {
        WaitFor(
            [&] {
                previous = actual;
                actual = Grab();
                return !previous.IsNull() && Differing(previous, actual, 0) == 0;
            },
            10);
        ASSERT_TRUE(actual.WritePng(golden));
    } else {
        int diff = 0;
        WaitFor(
            [&] {
                actual = Grab();
                diff = Differing(actual, reference);
                return diff <= kWidth * kHeight / 500;
            },
            10);
        actual.WritePng(actualFile);
        EXPECT_LE(diff, kWidth * kHeight / 500)
            << "the screen differs from " << golden << " in " << diff << " pixels; see " << actualFile;
    }

    // Ctrl+C copies the range; its pictures reach the display's clipboard
    // as PNG and SVG beside the text.
    s.Do({"key", "ctrl+c"});
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    auto offered = [&](const char* target) {
        GdkAtom* targets = nullptr;
        gint n = 0;
        bool found = false;
        if (gtk_clipboard_wait_for_targets(clipboard, &targets, &n))
            for (gint i = 0; i < n; ++i) {
                gchar* name = gdk_atom_name(targets[i]);
                found = found || std::strcmp(name, target) == 0;
                g_free(name);
            }
        g_free(targets);
        return found;
    };
    ASSERT_TRUE(WaitFor([&] { return offered("image/png") && offered("image/svg+xml"); }, 10))
        << "the copied pictures are not on the display's clipboard";
    auto contents = [&](const char* target) {
        std::string bytes;
        if (GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE))) {
            gint length = 0;
            const guchar* p = gtk_selection_data_get_data_with_length(data, &length);
            if (p && length > 0) bytes.assign(reinterpret_cast<const char*>(p), size_t(length));
            gtk_selection_data_free(data);
        }
        return bytes;
    };
    const std::string png = contents("image/png"), svg = contents("image/svg+xml");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.compare(0, 4, "\x89PNG"), 0);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    testsupport::WriteFile(dir / "copied.png", png);
    const plat::draw::Bitmap copied = plat::draw::Bitmap::ReadPng(dir / "copied.png");
    ASSERT_FALSE(copied.IsNull());
    // The one row of en under the ruler, as wide as the range on the screen.
    EXPECT_GE(copied.Height(), kRow);
    EXPECT_GE(copied.Width(), 80);

    // Ctrl+S saves over the stream: the document as it was.
    s.Do({"key", "ctrl+s"});
    ASSERT_TRUE(WaitFor([&] { return logged("Saved"); }, 20)) << testsupport::ReadFile(log);
    EXPECT_EQ(testsupport::ReadFile(stream), testsupport::ReadFile(dir / "base.sbw"))
        << "the saved document differs from a save of the untouched stream";

    EXPECT_EQ(testsupport::QuitWithCtrlQ(display, reaper, 30), 0);
}

}  // namespace
