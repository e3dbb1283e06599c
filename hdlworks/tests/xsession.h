// What the sessions of hdlworks on a real display share: an Xvfb server of
// the test's own, xdotool for input, waiting for the console log, and the
// screen's pixels read back and compared with a tolerance.  Waiting is for
// another process (the server, the program, its repaint), each with a
// deadline.
#pragma once

#include "testsupport/display.h"
#include "testsupport/screen.h"

#include "platform/process.h"

#include <testsupport/testsupport.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace xsession {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640, kHeight = 480;

using testsupport::WaitForText;
using testsupport::XdoTool;
using testsupport::XServer;

// The caller's environment on `display`, with a settings store of the
// program's own that no other session sees.
inline std::vector<std::string> EnvironmentWith(const std::string& display) {
    return testsupport::EnvironmentWithDisplay(display, {"HDLWORKS_REGISTRY=:memory:"});
}

// The frame's pixels as the X server holds them.
inline plat::draw::Bitmap Grab(int width = kWidth, int height = kHeight) { return testsupport::Grab(width, height); }
using testsupport::Differing;

}  // namespace xsession
