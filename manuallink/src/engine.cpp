/*
 * Turns each help request into a file or target taken from registry settings, plus a command or
 * keyword, and hands the result to a Viewer. Requests read the shared key for help files and the
 * install folder, and the user key for contact targets, context prefixes and the trace switch.
 * Settings are read again on each request, so nothing is cached between calls. Most paths keep the
 * backslashes of the settings; they are converted only for existence checks and when the desktop
 * viewer starts the opener. Many requests report S_OK even when a setting is missing and nothing
 * is opened.
 */
#include "engine.h"

#include "platform/process.h"
#include "platform/text.h"
#include "platform_window/uiscript.h"
#include "ukit40/paths.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include <sys/wait.h>

namespace manuallink {

namespace {

namespace fs = std::filesystem;

const char* const kNotInstalled = "Cannot open %s.\nDocumentation not installed";
const char* const kLibraryOnly =
    "Library reference help is only available for the following packages: \"standard\", \"textio\", "
    "\"std_logic_1164\" and \"std_logic_arith\"";

std::string Lower(const std::string& s) { return plat::ToLowerAscii(s); }
std::string Upper(std::string s) {
    // The lambda takes unsigned char because toupper is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Queries twice, first for the size and then for the data, and cuts the result at the first NUL,
// since a stored string may include its terminator. On failure *text is left as it was, which
// InstallDir relies on. An existing value of size zero succeeds with an empty text.
bool ReadText(plat::HKEY key, const char* name, std::string* text) {
    if (!key) return false;
    uint32_t type = 0, size = 0;
    if (plat::RegQueryValueEx(key, name, &type, nullptr, &size) != plat::ERROR_SUCCESS) return false;
    std::string data(size, '\0');
    if (size && plat::RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(data.data()), &size) !=
                    plat::ERROR_SUCCESS)
        return false;
    *text = data.substr(0, data.find('\0'));
    return true;
}

// The error_code overload makes a file system error count as "not there" instead of throwing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// Paths of the settings may separate folders with "\".
std::string Native(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Openers started and not yet ended.  The opener is not waited for: outside
// a desktop environment xdg-open runs the viewer itself and returns only
// when the viewer closes, which would hold the user interface that long.
std::vector<pid_t>& Openers() {
    static std::vector<pid_t> pids;
    return pids;
}

// Clears out ended openers before starting another, so finished children do not pile up as
// zombies. This happens even when the target is empty.
void Open(const std::string& target) {
    auto& openers = Openers();
    std::erase_if(openers, [](pid_t pid) {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child still runs, its pid once it has ended and
        // -1 on error. Anything but 0 therefore drops the entry.
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
    if (target.empty()) return;
    plat::SpawnOptions options;
    // xdg-open is named without a folder, so it has to be looked up on the search path.
    options.searchPath = true;
    if (auto pid = plat::Spawn("xdg-open", {"xdg-open", Native(target)}, options)) openers.push_back(*pid);
}

}  // namespace

// Command and context number are dropped: the opener can only be given a file, so the document
// opens without going to the topic.
void DesktopViewer::WinHelp(plat::win::HWND, const std::string& file, uint32_t, uint32_t) { Open(file); }
void DesktopViewer::HtmlHelp(plat::win::HWND, const std::string& file, uint32_t, uint32_t) { Open(file); }
// The keyword is not looked up here, so the message for a missing keyword is not shown either.
void DesktopViewer::KeywordLookup(const std::string& file, const std::string&, const std::string&) { Open(file); }
void DesktopViewer::ShellOpen(const std::string& target, const std::string&, int) { Open(target); }
void DesktopViewer::MessageBox(const std::string& text) {
    plat::win::MessageBox(plat::win::HWND{}, text, "Sabrel", plat::win::MB_OK | plat::win::MB_ICONEXCLAMATION);
}

std::string HelpEngine::File(const char* name) const {
    std::string text;
    if (!shared_ || !ReadText(shared_, name, &text)) return "";
    return ukit::SubstitutePathElements(text, shared_);
}

// Empty when the key or value is missing. Callers append folder names directly, so the stored
// value has to end with a separator.
std::string HelpEngine::InstallDir() const {
    std::string dir;
    ReadText(shared_, "InstallDir", &dir);
    return dir;
}

std::string HelpEngine::UserText(const char* name) const {
    std::string text;
    return ReadText(user_, name, &text) ? text : "";
}

// Reads the prefix stored under the application's name and shifts it above the topic: prefix 2 and
// topic 5 give 0x02000005. Without a stored four-byte value the prefix is 0 and the topic passes
// unchanged. A topic needs to stay below 0x1000000, or its upper bits mix with the prefix.
uint32_t HelpEngine::PrefixedContext(const std::string& appident, int32_t topic) const {
    uint32_t prefix = 0;
    plat::HKEY prefixes = nullptr;
    // RegCreateKeyEx also creates the subkey when it is not there yet, so a lookup can leave an
    // empty "ContextPrefixes" behind.
    if (user_ && plat::RegCreateKeyEx(user_, "ContextPrefixes", plat::KEY_ALL_ACCESS, &prefixes) == plat::ERROR_SUCCESS) {
        uint32_t type = 0, size = 4, value = 0;
        if (plat::RegQueryValueEx(prefixes, appident.c_str(), &type, reinterpret_cast<uint8_t*>(&value), &size) ==
                plat::ERROR_SUCCESS &&
            size == 4)
            prefix = value;
        plat::RegCloseKey(prefixes);
    }
    return (prefix << 24) | uint32_t(topic);
}

// The switch is read on each call, so changing "Trace" takes effect at the next request. A missing
// value counts as off.
void HelpEngine::Log(const std::string& text) {
    uint32_t trace = 0, type = 0, size = 4;
    if (user_ && plat::RegQueryValueEx(user_, "Trace", &type, reinterpret_cast<uint8_t*>(&trace), &size) ==
                     plat::ERROR_SUCCESS &&
        trace != 0)
        viewer_.Log(text);
}

HRESULT HelpEngine::HelpContextPopup(plat::win::HWND hwnd, const std::string& appident, int32_t topic) {
    viewer_.WinHelp(hwnd, File("HelpContentsFile"), HELP_CONTEXTPOPUP, PrefixedContext(appident, topic));
    return S_OK;
}

HRESULT HelpEngine::HelpContextPopup2(int32_t topic) { return HelpContextPopup(plat::win::HWND{}, "", topic); }

HRESULT HelpEngine::HelpContext(plat::win::HWND hwnd, const std::string& appident, int32_t topic) {
    const std::string file = File("HelpContentsFileHTML");
    const uint32_t context = PrefixedContext(appident, topic);
    // The context is logged as a signed number, so a prefix of 128 or more shows up negative.
    Log(fmt::sprintf("Context help called. File: %s, TopicID: %d", file, int32_t(context)));
    viewer_.HtmlHelp(hwnd, file, HH_HELP_CONTEXT, context);
    return S_OK;
}

HRESULT HelpEngine::HelpOverview() {
    const std::string file = File("HelpOverviewFile");
    if (!file.empty()) viewer_.WinHelp(plat::win::HWND{}, file, HELP_FINDER, 0);
    return S_OK;
}

HRESULT HelpEngine::HelpReference() {
    const std::string file = File("HelpLanguageFileHTML");
    if (!file.empty()) viewer_.HtmlHelp(plat::win::HWND{}, file, HH_DISPLAY_TOPIC, 0);
    return S_OK;
}

// Tries the first setting as an HTML Help file, then the fallback through the shell. If neither
// file exists, the message names the fallback path, not the first one.
HRESULT HelpEngine::ContentsOrFallback(const char* first, const char* fallback) {
    const std::string file = File(first);
    if (Exists(Native(file))) {
        viewer_.HtmlHelp(plat::win::HWND{}, file, HH_DISPLAY_TOPIC, 0);
        return S_OK;
    }
    const std::string second = File(fallback);
    if (Exists(Native(second))) viewer_.ShellOpen(second, "open", 1);
    else viewer_.MessageBox(fmt::sprintf(kNotInstalled, second));
    return S_OK;
}

HRESULT HelpEngine::HelpContents() { return ContentsOrFallback("HelpContentsFileHTML", "HelpContentsFileHTML1"); }
HRESULT HelpEngine::HelpOnLineDoc() { return ContentsOrFallback("HelpOnLineDocFileHTML", "HelpOnLineDocFileHTML1"); }

HRESULT HelpEngine::HTMLDocumentation() {
    // Unlike the contents requests, a missing shared key is reported to the caller as a failure.
    if (!shared_) return E_FAIL;
    viewer_.ShellOpen(File("HTMLDocFile"), "", 1);
    return S_OK;
}

HRESULT HelpEngine::ConnectTechSupport() {
    const std::string target = UserText("TechSupport");
    if (!target.empty()) viewer_.ShellOpen(target, "", 0);
    return S_OK;
}

HRESULT HelpEngine::ConnectWebsite() {
    const std::string target = UserText("Website");
    if (!target.empty()) viewer_.ShellOpen(target, "", 0);
    return S_OK;
}

HRESULT HelpEngine::VHDLTutorial() {
    const std::string dir = InstallDir();
    if (dir.empty()) return S_OK;
    // An install folder of "/opt/s/" gives "/opt/s/Brevik\Brevik_2.exe", which is checked on disk
    // as "/opt/s/Brevik/Brevik_2.exe".
    const std::string path = dir + "Brevik\\Brevik_2.exe";
    if (Exists(Native(path))) viewer_.ShellOpen(path, "", 5);
    else viewer_.MessageBox(fmt::sprintf(kNotInstalled, path));
    return S_OK;
}

HRESULT HelpEngine::VHDLTutorial2() {
    const std::string dir = InstallDir();
    // No existence check here: the path goes straight to the viewer, and no "not installed"
    // message comes from this request.
    if (!dir.empty()) viewer_.ShellOpen(dir + "BOOKS\\tutkestro.hlp", "", 5);
    return S_OK;
}

HRESULT HelpEngine::HelpKeyword(const std::string& keyword) {
    const std::string file = File("HelpContentsFileHTML");
    if (!file.empty()) viewer_.KeywordLookup(file, Lower(keyword), "");
    return S_OK;
}

HRESULT HelpEngine::HelpLanguageKeyword(const std::string& keyword, const std::string& language) {
    // Macro requests branch off before the shared key is tested, so without that key they return
    // S_OK and do nothing, while a VHDL request returns E_FAIL.
    if (plat::EqualNoCase(language, "Macro")) return HelpMacro(keyword);
    // A case-sensitive substring test: "VHDL 93" passes, "vhdl" does not.
    if (language.find("VHDL") == std::string::npos || !shared_) return E_FAIL;
    const std::string file = File("HelpLanguageFileHTML");
    const std::string word = Lower(keyword);
    Log(fmt::sprintf("Language help called. File: %s, Topic: \"%s\"", file, word));
    // The lookup key is the lower-case word with a semicolon, so "Signal" is looked up as
    // "signal;".
    viewer_.KeywordLookup(file, word + ";", "The word you have selected is not a VHDL keyword.");
    return S_OK;
}

// Builds the index entry from the command name: "Run" is looked up as "run macro command".
HRESULT HelpEngine::HelpMacro(const std::string& keyword) {
    const std::string file = File("HelpContentsFileHTML");
    if (!file.empty())
        viewer_.KeywordLookup(file, Lower(fmt::sprintf("%s macro command", keyword)),
                              "The command you are requesting help for is not recognized");
    return S_OK;
}

HRESULT HelpEngine::HelpMessage(const std::string& keyword) {
    const std::string file = File("HelpMessageFileHTML");
    const std::string word = Upper(keyword);
    // Logged before the empty check, so a missing file setting still shows in the trace.
    Log(fmt::sprintf("Message help called. File: %s, Keyword: %s", file, word));
    if (!file.empty()) viewer_.KeywordLookup(file, word, "No help available for this error message.");
    return S_OK;
}

// Maps a library and package pair to one of the shipped books and looks up the object in it. A
// pair outside the table gets the message listing the supported packages and still returns S_OK.
HRESULT HelpEngine::HelpLibrary(const std::string& library, const std::string& package, const std::string& object) {
    static const struct {
        const char* key;
        const char* base;
    } kTable[] = {{"STD_STANDARD", "STANDARD"},
                  {"STD_TEXTIO", "TEXTIO"},
                  {"IEEE_STD_LOGIC_1164", "STDLOGIC"},
                  {"IEEE_STD_LOGIC_ARITH", "STDARITH"}};
    // "ieee" and "std_logic_1164" join to "ieee_std_logic_1164", which matches its row regardless
    // of case and selects STDLOGIC.chm.
    const std::string key = library + "_" + package;
    const char* base = nullptr;
    for (const auto& row : kTable)
        if (plat::EqualNoCase(key, row.key)) base = row.base;
    if (!base) {
        viewer_.MessageBox(kLibraryOnly);
        return S_OK;
    }
    const std::string file = InstallDir() + "Books\\" + base + ".chm";
    const std::string topic = Lower(object);
    Log(fmt::sprintf("Library help called. File: %s, Topic: \"%s\"", file, topic));
    viewer_.KeywordLookup(file, topic, "The library item you are requesting help for is not described in the help system.");
    return S_OK;
}

}  // namespace manuallink
