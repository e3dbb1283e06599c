// Sessions on a real display for the tests of desktop programs: an Xvfb
// server of the test's own, waiting for a program's output file, and
// xdotool.  Waiting is for another process, always with a deadline.
#pragma once

#include "testsupport/testsupport.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// An X server on the first free display number, ended with the object.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // ":N", or empty when the server did not start (Error says why).
    const std::string& Display() const { return display_; }
    const std::string& Error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string display_, error_;
};

// The caller's environment with DISPLAY set to `display` (no Wayland) and
// the extra "NAME=value" entries.
std::vector<std::string> EnvironmentWithDisplay(const std::string& display, const std::vector<std::string>& extra = {});

// Waits until `file` contains `text`, at most `seconds`.
bool WaitForText(const std::filesystem::path& file, const std::string& text, int seconds);

// Runs xdotool on the display.
CommandResult XdoTool(const std::string& display, std::vector<std::string> args);

// Waits until a window whose name matches `name` (an xdotool pattern) is
// visible; false when `seconds` passed first.
bool WaitForWindow(const std::string& display, const std::string& name, int seconds);

// Clicks at (x, y) until a window whose name matches `name` (an xdotool
// pattern) is visible: a click the program was not ready for yet is made
// again, where `xdotool search --sync` would wait for ever.  False when
// `seconds` passed first.
bool ClickUntilVisible(const std::string& display, int x, int y, const std::string& name, int seconds);

// Clicks at (x, y) while a window whose name matches `name` is visible, for
// an item of a pop-up menu: true once the window is gone (the program took
// the click), false when `seconds` passed first.  A click that reached a
// menu window the program was replacing (after a second click on the title)
// is made again on the new one.  Input meant for the window under a menu
// must wait for this: the program closes the menu on the item's press, so
// its window never gets the release, and GDK keeps that click's implicit
// grab on it until it is hidden; every event the X server made before then
// goes to the closed window and is dropped (a drag's press, for one).
bool ClickUntilGone(const std::string& display, int x, int y, const std::string& name, int seconds);

// Polls `done` every 100 ms until it answers true; false when `seconds`
// passed first.
bool WaitFor(const std::function<bool()>& done, int seconds);

// A program the test started: killed and reaped when the test leaves early
// (pid -1 once the test has collected its status itself).
struct ProgramReaper {
    pid_t pid;
    ~ProgramReaper();
};

// Presses Ctrl+Q on the display until the program ends (a key pressed while
// a pop-up was closing can be lost) and collects its exit status; -1 when
// it did not end within `seconds` (the reaper then kills it).
int QuitWithCtrlQ(const std::string& display, ProgramReaper& program, int seconds);

}  // namespace testsupport
