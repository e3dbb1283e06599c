// hostbridge in a desktop session: hdlworks on an Xvfb server of the test's
// own, with the test's waveform plug-in and a plug-in that hands a script to
// hdlworks' script host; its menu item runs it in hdlworks' own process, and
// the script opens a waveform, reads a value, runs a command and reads the
// change, all through the frame, then waits until Escape stops it.
#include "platform/process.h"

#include <testsupport/display.h>
#include <testsupport/testsupport.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using testsupport::XdoTool;

TEST(Display, ScriptDrivesTheDesktopThroughHostbridge) {
    HDL_REQUIRE_TOOL("Xvfb");
    HDL_REQUIRE_TOOL("xdotool");
    testsupport::ScratchDir scratch;
    testsupport::XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start: " << server.Error();
    const std::string display = server.Display();

    const fs::path wave = scratch / "drawn.tsbw";
    testsupport::WriteFile(wave, testsupport::ReadFile(testsupport::SourcePath("benchmaker/tests/data/drawn.sbw")));
    const fs::path script = scratch / "drive.pl";
    testsupport::WriteFile(script,
                           "use strict; use Veltrix::hostbridge;\n"
                           "print \"process $$\\n\";\n"
                           "my $c = 'Veltrix__hostbridge::FrameConnector';\n"
                           "my $w = Veltrix__hostbridge::FrameConnector::OpenDocumentPlugIn("
                           "'5E7B0A11-2C4D-4E6F-8192-A3B4C5D6E7F8', 1, $ARGV[0], '', '', "
                           "'00020400-0000-0000-C000-000000000046') or die \"no waveform\\n\";\n"
                           "my $d = Veltrix__hostbridge::FrameConnector::QueryPlugInDocument(0);\n"
                           "print 'clk at 15ns: ', $w->Value('clk', '15ns'), \"\\n\";\n"
                           "Veltrix__hostbridge::PlugInDocument::ExecuteCommandString($d, 'set rst 0ns 20ns 0')"
                           " or die \"command refused\\n\";\n"
                           "print 'rst at 10ns: ', $w->Value('rst', '10ns'), \"\\n\";\n"
                           "Veltrix__hostbridge::PlugInDocument::Save($d, \"$ARGV[0].sbw\") or die \"not saved\\n\";\n"
                           "Veltrix__hostbridge::PlugInDocument::Release($d);\n"
                           "print \"waiting\\n\"; my $n = 0; while (1) { $n++ }\n");

    const fs::path log = scratch / "console.log";
    plat::SpawnOptions o;
    o.environment = testsupport::EnvironmentWithDisplay(
        display, {"HDLWORKS_REGISTRY=:memory:", "HOSTBRIDGE_TEST_SCRIPT=" + script.string(),
                  "HOSTBRIDGE_TEST_ARGS='" + wave.string() + "'"});
    std::string error;
    auto pid = plat::Spawn(HDLWORKS_PROGRAM,
                           {"hdlworks", "--no-plugin-folder", "--plugin", WAVE_PLUGIN, "--plugin", RUNNER_PLUGIN,
                            "--geometry", "640x480+0+0", "--console-log", log.string()},
                           o, &error);
    ASSERT_TRUE(pid) << error;
    testsupport::ProgramReaper reaper{*pid};

    ASSERT_TRUE(testsupport::WaitForWindow(display, "^hdlworks$", 60)) << "no window";
    ASSERT_TRUE(testsupport::WaitForText(log, "Script runner started", 20)) << testsupport::ReadFile(log);
    // The Scripts menu is first on the bar; its item runs the script.
    ASSERT_TRUE(testsupport::ClickUntilVisible(display, 16, 11, "^hdlworks menu$", 20)) << "the menu never opened";
    ASSERT_EQ(XdoTool(display, {"mousemove", "40", "35", "click", "1"}).exitCode, 0);
    // The script waits for ever: the console (its log written by the frame's
    // timer) shows its lines while it runs, and Escape stops it.
    ASSERT_TRUE(testsupport::WaitForText(log, "waiting", 30)) << testsupport::ReadFile(log);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            XdoTool(display, {"key", "Escape"});
            return testsupport::WaitForText(log, "Script ended with status", 1);
        },
        30))
        << testsupport::ReadFile(log);
    const std::string text = testsupport::ReadFile(log);
    EXPECT_NE(text.find("The script was stopped"), std::string::npos) << text;
    EXPECT_NE(text.find("clk at 15ns: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("rst at 10ns: 0"), std::string::npos) << text;
    // A stopped script dies: Perl's failure status, never 0.
    EXPECT_EQ(text.find("Script ended with status 0"), std::string::npos) << text;
    // The script ran inside hdlworks, not in a perl of its own.
    EXPECT_NE(text.find("process " + std::to_string(*pid) + "\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(wave.string() + ".sbw"));

    EXPECT_EQ(testsupport::QuitWithCtrlQ(display, reaper, 30), 0);
}

}  // namespace
