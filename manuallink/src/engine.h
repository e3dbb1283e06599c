// The documentation reference's help engine: which file, viewer command and
// topic each request of the Imanuallink interface comes to.  The viewers,
// the shell, message boxes and the console are reached through `Viewer`,
// so that a desktop opens files and tests record the calls.
#pragma once

#include "platform/registry.h"
#include "platform/result.h"
#include "platform_window/types.h"

#include <cstdint>
#include <string>

namespace manuallink {

// HTML Help and WinHelp commands as the requests give them.
inline constexpr uint32_t HH_DISPLAY_TOPIC = 0;
inline constexpr uint32_t HH_HELP_CONTEXT = 15;
inline constexpr uint32_t HH_KEYWORD_LOOKUP = 13;
inline constexpr uint32_t HELP_CONTEXTPOPUP = 8;
inline constexpr uint32_t HELP_FINDER = 11;

class Viewer {
public:
    virtual ~Viewer() = default;
    virtual void WinHelp(plat::win::HWND owner, const std::string& file, uint32_t command, uint32_t data) = 0;
    virtual void HtmlHelp(plat::win::HWND owner, const std::string& file, uint32_t command, uint32_t data) = 0;
    // Keyword lookup (the message shows, titled "Sabrel Help System", when
    // the file lacks the keyword).
    virtual void KeywordLookup(const std::string& file, const std::string& keyword, const std::string& message) = 0;
    // The shell opens a file, program or address; verb "" or "open".
    virtual void ShellOpen(const std::string& target, const std::string& verb, int show) = 0;
    virtual void MessageBox(const std::string& text) = 0;
    virtual void Log(const std::string& text) = 0;
};

// Opens help files with the desktop's opener (xdg-open, started with an
// argument vector), message boxes through the window system.  Log goes
// nowhere: the plug-in sends it to the console.
class DesktopViewer : public Viewer {
public:
    void WinHelp(plat::win::HWND, const std::string& file, uint32_t, uint32_t) override;
    void HtmlHelp(plat::win::HWND, const std::string& file, uint32_t, uint32_t) override;
    void KeywordLookup(const std::string& file, const std::string&, const std::string&) override;
    void ShellOpen(const std::string& target, const std::string& verb, int show) override;
    void MessageBox(const std::string& text) override;
    void Log(const std::string&) override {}
};

class HelpEngine {
public:
    // The shared and the user key of the plug-in (either may be null); the
    // engine does not own them.
    HelpEngine(plat::HKEY shared, plat::HKEY user, Viewer& viewer) : shared_(shared), user_(user), viewer_(viewer) {}

    HRESULT HelpContextPopup(plat::win::HWND hwnd, const std::string& appident, int32_t topic);
    HRESULT HelpOverview();
    HRESULT HelpReference();
    HRESULT HelpContents();
    HRESULT ConnectTechSupport();
    HRESULT ConnectWebsite();
    HRESULT VHDLTutorial();
    HRESULT HelpKeyword(const std::string& keyword);
    HRESULT VHDLTutorial2();
    HRESULT HelpLanguageKeyword(const std::string& keyword, const std::string& language);
    HRESULT HTMLDocumentation();
    HRESULT HelpContext(plat::win::HWND hwnd, const std::string& appident, int32_t topic);
    HRESULT HelpContextPopup2(int32_t topic);
    HRESULT HelpMacro(const std::string& keyword);
    HRESULT HelpLibrary(const std::string& library, const std::string& package, const std::string& object);
    HRESULT HelpOnLineDoc();
    HRESULT HelpMessage(const std::string& keyword);

    // A help file setting, "<Name>" parts from the shared key; "" when the
    // shared key or the value is missing.
    std::string File(const char* name) const;
    // The context with the application's prefix in its top eight bits.
    uint32_t PrefixedContext(const std::string& appident, int32_t topic) const;

private:
    HRESULT ContentsOrFallback(const char* first, const char* fallback);
    std::string InstallDir() const;
    std::string UserText(const char* name) const;
    void Log(const std::string& text);

    plat::HKEY shared_, user_;
    Viewer& viewer_;
};

}  // namespace manuallink
