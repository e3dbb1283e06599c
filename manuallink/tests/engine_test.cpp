// The documentation reference's handlers as a table: for each request, the
// viewer, file, command, topic or keyword it comes to, with the help files
// of the settings present, missing or replaced by their fallbacks.
#include "engine.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace manuallink;

// Writes down every call as one line.
class Recorder final : public Viewer {
public:
    std::vector<std::string> calls;
    void WinHelp(plat::win::HWND owner, const std::string& file, uint32_t command, uint32_t data) override {
        calls.push_back("WinHelp " + file + " " + std::to_string(command) + " " + Hex(data) + Owner(owner));
    }
    void HtmlHelp(plat::win::HWND owner, const std::string& file, uint32_t command, uint32_t data) override {
        calls.push_back("HtmlHelp " + file + " " + std::to_string(command) + " " + Hex(data) + Owner(owner));
    }
    void KeywordLookup(const std::string& file, const std::string& keyword, const std::string& message) override {
        calls.push_back("Keyword " + file + " [" + keyword + "] " + message);
    }
    void ShellOpen(const std::string& target, const std::string& verb, int show) override {
        calls.push_back("Shell " + target + " '" + verb + "' " + std::to_string(show));
    }
    void MessageBox(const std::string& text) override { calls.push_back("Box " + text); }
    void Log(const std::string& text) override { calls.push_back("Log " + text); }

private:
    // Upper-case digits without leading zeros, as in 0x3000120. The longest result, 0x and eight
    // digits with the terminator, takes 11 of the 16 bytes.
    static std::string Hex(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%X", v);
        return b;
    }
    // Adds a word for a non-null window and nothing for null, so an expected line without it also
    // checks that no owner was passed.
    static std::string Owner(plat::win::HWND h) { return h ? " owner" : ""; }
};

// Sets up a registry in memory, with one key for the help files and one for links, tracing and
// prefixes, over a scratch folder where just two of the named files exist.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RegistryStore::UseMemory();
        ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, "Shared", plat::KEY_ALL_ACCESS, &shared_), 0);
        ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "User", plat::KEY_ALL_ACCESS, &user_), 0);
        // The folder ends in a slash and the settings add another after the InstallDir
        // placeholder, yet the expected paths have a single one: /tmp/x/ must come out as
        // /tmp/x/help/contents.hlp.
        dir_ = scratch_.path().string() + "/";
        Text(shared_, "InstallDir", dir_);
        Text(shared_, "HelpContentsFile", "<InstallDir>/help/contents.hlp");
        Text(shared_, "HelpOverviewFile", "<InstallDir>/help/overview.hlp");
        Text(shared_, "HelpLanguageFileHTML", "<InstallDir>/help/vhdl.chm");
        Text(shared_, "HelpContentsFileHTML", "<InstallDir>/help/contents.chm");
        Text(shared_, "HelpContentsFileHTML1", "<InstallDir>/help/contents.html");
        Text(shared_, "HelpOnLineDocFileHTML", "<InstallDir>/help/online.chm");
        Text(shared_, "HelpOnLineDocFileHTML1", "<InstallDir>/help/online.html");
        Text(shared_, "HelpMessageFileHTML", "<InstallDir>/help/messages.chm");
        Text(shared_, "HTMLDocFile", "<InstallDir>/doc/index.html");
        Text(user_, "TechSupport", "mailto:support@example.com");
        Text(user_, "Website", "https://example.com/");
        uint32_t one = 1;
        ASSERT_EQ(plat::RegSetValueEx(user_, "Trace", plat::REG_DWORD, reinterpret_cast<const uint8_t*>(&one), 4), 0);
        plat::HKEY prefixes = nullptr;
        ASSERT_EQ(plat::RegCreateKeyEx(user_, "ContextPrefixes", plat::KEY_ALL_ACCESS, &prefixes), 0);
        uint32_t three = 3;
        // The prefix becomes the top byte of the topic: 3 with topic 0x120 gives 0x3000120, and
        // with topic 5 gives 0x3000005, which the log prints in decimal as 50331653.
        ASSERT_EQ(plat::RegSetValueEx(prefixes, "Waveform", plat::REG_DWORD, reinterpret_cast<const uint8_t*>(&three), 4),
                  0);
        plat::RegCloseKey(prefixes);
        // contents.chm exists, so its fallback is not needed, while online.chm is left out to make
        // online.html take over. Other settings name files that are not created; some, such as
        // overview.hlp, are still passed to the viewer.
        testsupport::WriteFile(scratch_ / "help" / "contents.chm", "");
        testsupport::WriteFile(scratch_ / "help" / "online.html", "");
    }
    void TearDown() override {
        plat::RegCloseKey(shared_);
        plat::RegCloseKey(user_);
    }
    // The size counts the terminating null, as a REG_SZ value should. A failed assertion leaves
    // just this helper, so SetUp goes on, but GoogleTest then skips the test body.
    static void Text(plat::HKEY key, const char* name, const std::string& value) {
        ASSERT_EQ(plat::RegSetValueEx(key, name, plat::REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                                      uint32_t(value.size() + 1)),
                  0);
    }

    testsupport::ScratchDir scratch_;
    plat::HKEY shared_ = nullptr, user_ = nullptr;
    std::string dir_;
};

// The rows also fix the rules for letter case: Signal is looked up as signal and ela0042 as
// ELA0042. mAcRo counts as the macro language, but VHDL must be in upper case: VHDL'93 passes and
// vhdl gives E_FAIL.
TEST_F(Engine, EachRequestReachesItsViewer) {
    const std::string d = scratch_.path().string();
    const plat::win::HWND owner = plat::win::HWND(7);
    const struct {
        const char* what;
        std::function<HRESULT(HelpEngine&)> call;
        // S_OK means the request was answered, not that a document opened: the missing tutorial
        // and the package outside the table put up a message box and still return S_OK.
        HRESULT result;
        std::vector<std::string> calls;
    } cases[] = {
        {"context popup with a prefix", [&](HelpEngine& e) { return e.HelpContextPopup(owner, "Waveform", 0x120); }, S_OK,
         {"WinHelp " + d + "/help/contents.hlp 8 0x3000120 owner"}},
        {"context popup without", [](HelpEngine& e) { return e.HelpContextPopup2(0x120); }, S_OK,
         {"WinHelp " + d + "/help/contents.hlp 8 0x120"}},
        {"HTML context", [&](HelpEngine& e) { return e.HelpContext(owner, "Waveform", 5); }, S_OK,
         {"Log Context help called. File: " + d + "/help/contents.chm, TopicID: 50331653",
          "HtmlHelp " + d + "/help/contents.chm 15 0x3000005 owner"}},
        {"overview", [](HelpEngine& e) { return e.HelpOverview(); }, S_OK, {"WinHelp " + d + "/help/overview.hlp 11 0x0"}},
        {"reference", [](HelpEngine& e) { return e.HelpReference(); }, S_OK, {"HtmlHelp " + d + "/help/vhdl.chm 0 0x0"}},
        {"contents", [](HelpEngine& e) { return e.HelpContents(); }, S_OK, {"HtmlHelp " + d + "/help/contents.chm 0 0x0"}},
        {"on-line documentation falls back", [](HelpEngine& e) { return e.HelpOnLineDoc(); }, S_OK,
         {"Shell " + d + "/help/online.html 'open' 1"}},
        {"HTML documentation", [](HelpEngine& e) { return e.HTMLDocumentation(); }, S_OK,
         {"Shell " + d + "/doc/index.html '' 1"}},
        {"support", [](HelpEngine& e) { return e.ConnectTechSupport(); }, S_OK,
         {"Shell mailto:support@example.com '' 0"}},
        {"website", [](HelpEngine& e) { return e.ConnectWebsite(); }, S_OK, {"Shell https://example.com/ '' 0"}},
        {"tutorial missing", [](HelpEngine& e) { return e.VHDLTutorial(); }, S_OK,
         {"Box Cannot open " + d + "/Brevik\\Brevik_2.exe.\nDocumentation not installed"}},
        {"second tutorial", [](HelpEngine& e) { return e.VHDLTutorial2(); }, S_OK,
         {"Shell " + d + "/BOOKS\\tutkestro.hlp '' 5"}},
        {"keyword", [](HelpEngine& e) { return e.HelpKeyword("Signal"); }, S_OK,
         {"Keyword " + d + "/help/contents.chm [signal] "}},
        {"VHDL keyword", [](HelpEngine& e) { return e.HelpLanguageKeyword("PROCESS", "VHDL'93"); }, S_OK,
         {"Log Language help called. File: " + d + "/help/vhdl.chm, Topic: \"process\"",
          "Keyword " + d + "/help/vhdl.chm [process;] The word you have selected is not a VHDL keyword."}},
        {"macro as a language", [](HelpEngine& e) { return e.HelpLanguageKeyword("Run", "mAcRo"); }, S_OK,
         {"Keyword " + d + "/help/contents.chm [run macro command] The command you are requesting help for is not "
          "recognized"}},
        {"other language", [](HelpEngine& e) { return e.HelpLanguageKeyword("module", "Verilog"); }, E_FAIL, {}},
        {"lower-case vhdl is no VHDL", [](HelpEngine& e) { return e.HelpLanguageKeyword("x", "vhdl"); }, E_FAIL, {}},
        {"message", [](HelpEngine& e) { return e.HelpMessage("ela0042"); }, S_OK,
         {"Log Message help called. File: " + d + "/help/messages.chm, Keyword: ELA0042",
          "Keyword " + d + "/help/messages.chm [ELA0042] No help available for this error message."}},
        {"library", [](HelpEngine& e) { return e.HelpLibrary("ieee", "std_logic_1164", "To_X01"); }, S_OK,
         {"Log Library help called. File: " + d + "/Books\\STDLOGIC.chm, Topic: \"to_x01\"",
          "Keyword " + d + "/Books\\STDLOGIC.chm [to_x01] The library item you are requesting help for is not "
          "described in the help system."}},
        {"library outside the table", [](HelpEngine& e) { return e.HelpLibrary("ieee", "numeric_std", "x"); }, S_OK,
         {"Box Library reference help is only available for the following packages: \"standard\", \"textio\", "
          "\"std_logic_1164\" and \"std_logic_arith\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder and engine for each row keep recorded calls and engine state from
        // reaching the next one.
        Recorder viewer;
        HelpEngine engine(shared_, user_, viewer);
        EXPECT_EQ(c.call(engine), c.result);
        // Comparing whole lists makes the E_FAIL rows check that a refused request reaches no
        // viewer at all, not even the message box or the log.
        EXPECT_EQ(viewer.calls, c.calls);
    }
}

TEST_F(Engine, MissingFilesAndKeys) {
    Recorder viewer;
    HelpEngine engine(shared_, user_, viewer);
    // Neither contents file: the message names the fallback.
    std::filesystem::remove(scratch_ / "help" / "contents.chm");
    EXPECT_EQ(engine.HelpContents(), S_OK);
    ASSERT_EQ(viewer.calls.size(), 1u);
    EXPECT_EQ(viewer.calls[0], "Box Cannot open " + dir_ + "help/contents.html.\nDocumentation not installed");

    // Without the shared key the files are empty: nothing opens, and the two
    // requests that need it fail.
    Recorder none;
    HelpEngine bare(nullptr, nullptr, none);
    EXPECT_EQ(bare.HelpOverview(), S_OK);
    EXPECT_EQ(bare.HelpKeyword("x"), S_OK);
    EXPECT_EQ(bare.HTMLDocumentation(), E_FAIL);
    EXPECT_EQ(bare.HelpLanguageKeyword("x", "VHDL"), E_FAIL);
    EXPECT_TRUE(none.calls.empty());
    // No user key means no prefix, so the topic comes back unchanged, where the fixture's settings
    // would give 0x3000120.
    EXPECT_EQ(bare.PrefixedContext("Waveform", 0x120), 0x120u);
}

// The desktop's opener is started with the target as one argument and not
// waited for: outside a desktop environment xdg-open returns only when the
// viewer closes.  The stand-in opener writes its arguments to a pipe, then
// stays until the test lets it go.
TEST(DesktopViewer, OpensWithoutWaitingForTheViewer) {
    testsupport::ScratchDir dir;
    // Two FIFOs link the processes: args brings the opener's arguments to the test, hold keeps the
    // opener alive until the test opens it for writing.
    const std::string out = (dir / "args").string(), hold = (dir / "hold").string();
    ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    // printf repeats its format for each argument, so a bar ends each one and a path split at its
    // space would show as two pieces. The read then blocks on hold, like a viewer that stays open.
    testsupport::WriteFile(dir / "xdg-open",
                           "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out + "'\nread line < '" + hold + "'\n");
    ::chmod((dir / "xdg-open").c_str(), 0755);
    // Opened before the script starts. Without O_NONBLOCK this open would wait for a writer that
    // does not exist yet; with the reading end in place the script's own open does not block.
    const int args = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(args, 0);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + path).c_str(), 1);

    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    // ShellOpen runs on its own thread so that a call which waits for the viewer shows up as a
    // timeout below.
    std::thread opener([&] {
        DesktopViewer viewer;
        viewer.ShellOpen("C:\\help\\my file.html", "open", 1);
        std::lock_guard<std::mutex> lock(m);
        returned = true;
        cv.notify_all();
    });
    std::string received;
    pollfd p{args, POLLIN, 0};
    // Reads until the first bar arrives. Ten seconds without data end the loop, as does end of
    // file once the script has closed the pipe; the final comparison then reports what is missing.
    while (received.find("|") == std::string::npos && ::poll(&p, 1, 10000) > 0) {
        char buffer[256];
        const ssize_t n = ::read(args, buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, size_t(n));
    }
    {
        std::unique_lock<std::mutex> lock(m);
        // The script is still blocked on hold here, so a return seen now proves the call did not
        // wait for it. An expectation, not an assertion: leaving early would destroy a joinable
        // thread, which ends the process.
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return returned; }))
            << "the viewer held the caller";
    }
    ::setenv("PATH", path.c_str(), 1);
    // Let the stand-in end.
    const int release = ::open(hold.c_str(), O_WRONLY);
    ASSERT_GE(release, 0);
    ::close(release);
    opener.join();
    ::close(args);
    // Backslashes have become slashes, the space has not split the path, and the verb is not
    // passed on.
    EXPECT_EQ(received, "C:/help/my file.html|");
}

}  // namespace
