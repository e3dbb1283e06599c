// hdlworks: the desktop.  Loads the plug-ins, shows the frame on the
// display and opens the files named on the command line.
#include "console.h"
#include "frame.h"
#include "host.h"

#include "platform/cli.h"
#include "platform/dynlib.h"
#include "platform_window_gtk/display.h"

#include <fmt/format.h>

#include <cstdio>
#include <regex>

namespace fs = std::filesystem;
namespace pw = plat::win;

namespace {

// "WxH" or "WxH+X+Y".
bool ParseGeometry(const std::string& text, pw::Rect* r) {
    // The static pattern is built once, on the first call. The offsets come as a pair or not at
    // all, so "900x650+10" is refused. The digit limits also keep std::stoi from overflowing, as
    // no number has more than five digits.
    static const std::regex form(R"((\d{2,5})x(\d{2,5})(?:\+(\d{1,5})\+(\d{1,5}))?)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return false;
    const int w = std::stoi(m[1]), h = std::stoi(m[2]);
    const int x = m[3].matched ? std::stoi(m[3]) : 0, y = m[4].matched ? std::stoi(m[4]) : 0;
    // A size that is too small returns before *r is written. The result holds edges, not sizes:
    // "900x650+10+20" gives {10, 20, 910, 670}.
    if (w < 200 || h < 150) return false;
    *r = {x, y, x + w, y + h};
    return true;
}

}  // namespace

// The order matters: the command line is checked before anything is opened, the host and frame
// exist before the plug-ins load, and the plug-ins are started before the files they open. A bad
// option value here gives status 2; no display or no frame gives 1.
int main(int argc, char** argv) {
    plat::CliApp app{
        "The HDL Works desktop: a frame that loads the plug-ins (document editors, views, tools) and opens "
        "the files named here.",
        "hdlworks"};
    std::vector<std::string> files, plugIns, settings;
    bool headless = false, noFolder = false;
    std::string geometry = "900x650", consoleLog;
    app.add_option("files", files, "files to open (a plug-in that registered the file's type opens it)");
    // One value for each --plugin, so in "--plugin a.so top.vhd" the second name still counts as a
    // file.
    app.add_option("--plugin", plugIns, "also load this plug-in library (may repeat)")->allow_extra_args(false);
    app.add_flag("--no-plugin-folder", noFolder, "load only the --plugin libraries, not the installed ones");
    app.add_flag("--headless", headless,
                 "no windows: load the plug-ins, open the files, print the console and end (status 1 when a file "
                 "did not open)");
    app.add_option("--geometry", geometry, "size and place of the frame, WxH or WxH+X+Y (default 900x650)");
    app.add_option("--console-log", consoleLog, "also write the console's lines to this file");
    app.add_option("--set", settings, "a host variable, NAME=VALUE (may repeat; QuietMode=On sends plug-in errors "
                                      "to the console)")
        ->allow_extra_args(false);
    // The test is whether there is a status, not what it is, so a status of 0 ends the program
    // too.
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;

    pw::Rect frameRect;
    if (!ParseGeometry(geometry, &frameRect)) {
        fmt::print(stderr, "hdlworks: --geometry {}: expected WxH or WxH+X+Y, at least 200x150\n", geometry);
        return 2;
    }
    // An empty string has no '=', so front() is not reached for it. "NAME=" passes and sets an
    // empty value.
    for (const std::string& s : settings)
        if (s.find('=') == std::string::npos || s.front() == '=') {
            fmt::print(stderr, "hdlworks: --set {}: expected NAME=VALUE\n", s);
            return 2;
        }

    std::unique_ptr<pw::gtk::Display> display;
    if (!headless) {
        std::string error;
        // The toolkit gets an argument list with only the program name, so it does not see this
        // program's options.
        int gargc = 1;
        char* gargvData[] = {argv[0], nullptr};
        char** gargv = gargvData;
        if (!pw::gtk::OpenDisplay(&gargc, &gargv, &error)) {
            fmt::print(stderr, "hdlworks: {}; use --headless to run without windows\n", error);
            return 1;
        }
        // The model's screen is the monitor.
        pw::Desktop::Reset(pw::gtk::MonitorSize());
    }

    const fs::path programDir = plat::ProgramDirectory();
    hdlworks::Host::Options options;
    options.installDir = programDir.parent_path();
    // An installed program runs scripts with the installed script host and
    // hostbridge; one in the build tree with the build's.
    const fs::path libraryDir = options.installDir / HDLWORKS_INSTALL_LIBDIR;
    std::error_code ec;
    // With the error_code a missing file or folder is just false, not an exception, and the two
    // script options keep their defaults.
    if (fs::is_regular_file(libraryDir / "libscripthost.so", ec)) {
        options.scriptHostDir = libraryDir;
        options.perl5lib = (libraryDir / "hdlworks" / "perl5").string();
    }
    auto host = hdlworks::Host::Make(options);
    host->SetConsoleEcho(headless);
    if (!consoleLog.empty()) host->SetConsoleLog(fs::absolute(consoleLog));
    for (const std::string& s : settings) {
        // Splits at the first '=', which the check above made sure of: "A=b=c" sets A to "b=c".
        const size_t eq = s.find('=');
        host->Variables().Set(s.substr(0, eq), s.substr(eq + 1));
    }

    hdlworks::Frame frame(*host.get());
    if (!frame.Create(frameRect)) {
        fmt::print(stderr, "hdlworks: cannot create the frame window\n");
        return 1;
    }
    // The journal (the simulator's messages among them) goes to the console.
    hdlworks::JournalBridge journalBridge;
    // Declared after the bridge it points to, so it is destroyed first.
    journal::ScopedSink journalSink(&journalBridge);
    frame.AttachJournal(&journalBridge);
    // Installed plug-ins, then the ones named here.
    if (!noFolder) {
        // For a program in /opt/x/bin these are /opt/x/lib/hdlworks/plugins and
        // /opt/x/bin/plugins.
        host->LoadPlugInFolder(programDir.parent_path() / "lib" / "hdlworks" / "plugins");
        host->LoadPlugInFolder(programDir / "plugins");
    }
    for (const std::string& p : plugIns) host->LoadPlugInLibrary(fs::absolute(p));
    host->StartPlugIns();

    bool allOpened = true;
    // OpenFile stands left of && so that it runs for each file, even after one has failed.
    for (const std::string& f : files) allOpened = host->OpenFile(f) && allOpened;
    journalBridge.Drain(*host.get());
    host->Idle();

    if (!headless) {
        display = std::make_unique<pw::gtk::Display>(pw::TheDesktop());
        display->SetKeyFilter([&](uint32_t vk, uint32_t mods) { return frame.Accelerator(vk, mods); });
        frame.SetQuitHandler([&] { display->Quit(); });
        host->SetScriptPump([&] { display->Pump(); });
        display->Run();
    }

    // The pump uses the display, so it is cleared before the display goes. The last journal lines
    // are drained while the host still runs. The frame drops its pointer to the bridge because the
    // bridge, declared later, is destroyed before the frame.
    host->SetScriptPump(nullptr);
    journalBridge.Drain(*host.get());
    host->Shutdown();
    frame.AttachJournal(nullptr);
    frame.DestroyWindow();
    display.reset();
    return headless && !allOpened ? 1 : 0;
}
