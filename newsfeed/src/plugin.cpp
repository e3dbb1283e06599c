// The news page plug-in: a "News" item in the frame's View menu, a refresh
// command, the user's settings (start page, news page, show, check
// automatically) and the news check when the page asks for it.  The page is
// kept as text: its "msg" element, its "news" frame and its "autocheck"
// box, which the window shows.
#include "newscheck.h"

#include "addinkit/addinkit.h"
#include "hostframe/plugin.h"
#include "platform/registry.h"
#include "platform_window/resources.h"
#include "platform_window/window.h"
#include "ukit40/paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace hostframe;
using plat::com::ComPtr;
namespace pw = plat::win;

constexpr GUID CLSID_newsfeedPlugIn{0xA81FD416, 0xCD5D, 0x11D2, {0xB2, 0x53, 0x00, 0xC0, 0xF0, 0x20, 0x1A, 0x38}};
constexpr uint32_t ID_REFRESH = 21, ID_TODAY = 257;
constexpr uint32_t IDS_DOWNLOADING = 126, IDS_NOT_AVAILABLE = 127, IDS_CHECKING = 129;
constexpr uint32_t kPollTimer = 1;
constexpr const char* kWindowClass = "newsfeedWindowClass";

// The string table is built on the first call and never deleted, so the pointers that Text and the
// class table use stay valid until the process ends. String 128 packs five fields separated by
// line breaks, which InstallCommand takes apart.
const pw::Module* Resources() {
    static pw::Module* module = [] {
        auto* m = new pw::Module("newsfeed");
        m->AddString(122, "News");
        m->AddString(123, "Veltrix Web News");
        m->AddString(124, "&Refresh");
        m->AddString(IDS_DOWNLOADING, "Downloading news...");
        m->AddString(IDS_NOT_AVAILABLE, "News are currently not available.");
        m->AddString(128, "Veltrix Today\nDisplays Veltrix's Today information page\nVeltrix Today\nView\nViewnewsfeed.pl");
        m->AddString(IDS_CHECKING,
                     "<marquee direction=down behavior=slide loop=1 scrolldelay=5 scrollamount=3 width=200 "
                     "height=20>Checking for news...</marquee>");
        return m;
    }();
    return module;
}

std::string Text(uint32_t id) {
    const std::string* text = Resources()->FindString(id);
    return text ? *text : std::string();
}

// Asks the framework for one of its services. A null framework or a refused interface gives an
// empty pointer, so callers test the result before use.
template <class I>
ComPtr<I> Service(IUnknown* framework, const GUID& iid) {
    ComPtr<I> s;
    if (framework) framework->QueryInterface(iid, reinterpret_cast<void**>(s.put()));
    return s;
}

// ---- Settings ----------------------------------------------------------------

bool WriteText(plat::HKEY key, const char* name, const std::string& text) {
    return plat::RegSetValueEx(key, name, plat::REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                               uint32_t(text.size() + 1)) == plat::ERROR_SUCCESS;
}
bool WriteNumber(plat::HKEY key, const char* name, uint32_t value) {
    return plat::RegSetValueEx(key, name, plat::REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4) ==
           plat::ERROR_SUCCESS;
}
bool ReadText(plat::HKEY key, const char* name, std::string* text) {
    char buffer[260];
    uint32_t type = 0, size = sizeof buffer;
    if (plat::RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(buffer), &size) != plat::ERROR_SUCCESS)
        return false;
    // strnlen stops at the first zero or at size, so a value stored without its terminator is read
    // without running past the data.
    text->assign(buffer, strnlen(buffer, size));
    return true;
}
// Writes the flag only when a four-byte value is found; otherwise the caller's default stays,
// which is how show_ remains true and auto_ false when the values are absent.
void ReadNumber(plat::HKEY key, const char* name, bool* flag) {
    uint32_t value = 0, type = 0, size = 4;
    if (plat::RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(&value), &size) == plat::ERROR_SUCCESS &&
        size == 4)
        *flag = value != 0;
}

// A path setting with its "<Name>" parts from the shared key, its "\"
// separators as "/"; empty when the result does not fit the 260 bytes of a
// path.
std::string Expanded(const std::string& text, plat::HKEY shared) {
    std::string path = ukit::SubstitutePathElements(text, shared);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.size() < 260 ? path : std::string();
}

// ---- The page ----------------------------------------------------------------

// The start page as far as the plug-in uses it: which of its elements
// exist, the status text, the news frame's address and the check box.
struct Page {
    bool loaded = false, hasMsg = false, hasNews = false, hasAutocheck = false;
    std::string msg, newsSource;
    bool autocheck = false;

    // A file that cannot be opened returns false and leaves the earlier page as it was. Otherwise
    // every field is reset before the new text is examined, so nothing of the former page, its msg
    // and newsSource included, carries over.
    bool Load(const std::string& path) {
        std::ifstream in(path);
        if (!in) return false;
        std::stringstream text;
        text << in.rdbuf();
        const std::string html = text.str();
        // Plain text search, no parsing: id="msg", id=msg> and id=msg followed by a space are
        // recognised. Other spellings, such as single quotes, count as absent.
        auto has = [&](const char* id) {
            return html.find(std::string("id=\"") + id + "\"") != std::string::npos ||
                   html.find(std::string("id=") + id + ">") != std::string::npos ||
                   html.find(std::string("id=") + id + " ") != std::string::npos;
        };
        *this = Page();
        hasMsg = has("msg");
        hasNews = has("news");
        hasAutocheck = has("autocheck");
        autocheck = hasAutocheck && html.find("checked") != std::string::npos;
        loaded = true;
        return true;
    }
};

// ---- The plug-in ----------------------------------------------------------------

class Sink final : public Addinkit::CStdPlugInCommandSink {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
    uint32_t AddRef() override { return InternalAddRef(); }
    uint32_t Release() override { return InternalRelease(); }
};

class NewsPlugIn;

// The desktop creates this window through a factory that passes no arguments, so owner is null
// until CreateView sets it; messages arriving before that are covered by the null checks in
// WindowProc.
class NewsWindow final : public pw::Wnd {
public:
    NewsPlugIn* owner = nullptr;
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;
};

// Install writes default settings and registers commands and menu items. Initialize loads the
// settings and creates the view, which loads the page and may start a check; the window's timer
// then calls Poll until the result reaches OnCheckResult. Close saves the settings and undoes
// Initialize. page_ is changed only in these methods, never by the checker's thread, so it needs
// no lock.
class NewsPlugIn final : public plat::com::ComBase<IPlugIn>, public Addinkit::ICommandSinkEntry {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return Query(iid, IID_IPlugIn, out); }

    HRESULT Install(IUnknown* framework, uint32_t) override {
        auto startup = Service<IPlugInStartup>(framework, IID_IPlugInStartup);
        if (!startup) return E_FAIL;
        startup->SetSecondLoadFlag(&CLSID_newsfeedPlugIn, 0);
        startup->LoadAtSystemStartup(&CLSID_newsfeedPlugIn, 1);
        plat::HKEY user = UserKey(framework);
        if (!user) return E_FAIL;
        const bool written = WriteText(user, "Main Page", "<InstallDir>\\Dat\\News\\today.html") &&
                             WriteText(user, "News File", "<InstallDir>\\Dat\\News\\news.html") &&
                             WriteNumber(user, "Show", 1) && WriteNumber(user, "Auto", 0);
        plat::RegCloseKey(user);
        if (!written) return E_FAIL;
        auto commands = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
        if (!commands || FAILED(InstallCommand(commands.get(), ID_REFRESH, kCommandKindRefresh, 124)) ||
            FAILED(InstallCommand(commands.get(), ID_TODAY, kCommandKindMenu, 128)))
            return E_FAIL;
        const uint32_t key = 0x00020052;  // Ctrl+R
        if (FAILED(commands->AssignShortcut(&CLSID_newsfeedPlugIn, ID_REFRESH, &key))) return E_FAIL;
        return InstallMenus(framework);
    }

    HRESULT Initialize(IUnknown* framework, uint32_t cookie) override {
        framework_ = ComPtr<IUnknown>(framework);
        cookie_ = cookie;
        if (!Service<IFrameWindowServer>(framework, IID_IFrameWindowServer)) return E_FAIL;
        // Without usable settings no command sink is registered, yet the view is still created and
        // Initialize still succeeds.
        if (LoadSettings()) {
            sink_ = ComPtr<Sink>(new Sink);
            sink_->Advise(this);
            auto sinks = Service<IFrameCommandSinkServer>(framework, IID_IFrameCommandSinkServer);
            sinkRegistered_ = sinks && SUCCEEDED(sinks->RegisterSink(cookie, sink_.get()));
        }
        CreateView();
        return S_OK;
    }

    HRESULT Close() override {
        // The check box holds the current choice for automatic checks, so it goes into auto_
        // before that is saved.
        if (page_.hasAutocheck) auto_ = page_.autocheck;
        if (plat::HKEY user = UserKey(framework_.get())) {
            const bool visible = window_ && window_->IsWindowVisible();
            // A plug-in closed with its window hidden or never created stores 0, so the next start
            // keeps the window hidden.
            WriteNumber(user, "Show", window_ && visible ? 1 : 0);
            WriteNumber(user, "Auto", window_ && auto_ ? 1 : 0);
            plat::RegCloseKey(user);
        }
        if (checker_) checker_->Cancel();
        checker_.reset();
        // Unregister while sink_ and framework_ still hold their references: the service is
        // reached through framework_, which is therefore released last.
        if (sinkRegistered_)
            if (auto sinks = Service<IFrameCommandSinkServer>(framework_.get(), IID_IFrameCommandSinkServer))
                sinks->UnregisterSink(cookie_);
        if (sink_) sink_->Unadvise(this);
        sink_.reset();
        if (frameWindow_) frameWindow_->Destroy();
        frameWindow_.reset();
        window_ = nullptr;
        framework_.reset();
        return S_OK;
    }

    bool OnCommand(uint32_t id) override {
        if (id == ID_TODAY) return true;
        if (id != ID_REFRESH) return false;
        if (checker_ && checker_->IsRunning()) {
            // The reload has to wait for the worker: the timer later delivers kCheckCancelled, and
            // OnCheckResult then loads the page and starts anew.
            checker_->Cancel();
            reloadAfterCancel_ = true;
        } else {
            // Cleared because Navigate starts no second check while this is set.
            checkStarted_ = false;
            Navigate();
        }
        return true;
    }
    bool OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) override {
        if (id == ID_REFRESH) ui->Enable(!(checker_ && checker_->IsRunning()));
        else if (id == ID_TODAY) ui->Enable(1);
        else return false;
        return true;
    }

    // The check's result, as the window's timer brings it.
    void OnCheckResult(uint32_t result) {
        if (!window_) return;
        checker_.reset();
        const bool visible = window_->IsWindowVisible();
        switch (result) {
        case newsfeed::kNoNews:
            if (visible) page_.msg = Text(IDS_NOT_AVAILABLE);
            else CloseView();
            break;
        case newsfeed::kNewsAvailable:
            if (visible) ShowNews();
            else CloseView();
            break;
        case newsfeed::kNewNews: ShowNews(); break;
        case newsfeed::kCheckCancelled:
            if (reloadAfterCancel_) {
                reloadAfterCancel_ = false;
                checkStarted_ = false;
                Navigate();
            }
            break;
        }
        ShowPage();
    }
    // The window shows the page's status and news frame (also as its text).
    void ShowPage() {
        if (!window_) return;
        window_->SetWindowText(page_.msg + "\n" + page_.newsSource);
        window_->InvalidateRect(nullptr, true);
    }
    void Poll() {
        if (!checker_ || checker_->IsRunning()) return;
        // The timer must stop before the result is handled: after a cancelled check Navigate may
        // set the same timer for a new checker, and a later KillTimer would leave that one
        // unpolled.
        if (window_) window_->KillTimer(kPollTimer);
        OnCheckResult(checker_->Result());
    }
    void CloseView() {
        if (window_) window_->ShowWindow(pw::SW_HIDE);
        if (auto connector = Service<IFrameConnector>(framework_.get(), IID_IFrameConnector))
            connector->ClosePlugIn(cookie_);
    }
    const Page& GetPage() const { return page_; }

private:
    // The caller owns the returned key and must close it; null means the registry service or the
    // key was not available.
    plat::HKEY UserKey(IUnknown* framework) {
        auto registry = Service<ISystemRegistry>(framework, IID_ISystemRegistry);
        plat::HKEY key = nullptr;
        if (!registry || FAILED(registry->GetUserPlugInDataKey(&CLSID_newsfeedPlugIn, &key))) return nullptr;
        return key;
    }

    // The string's fields are, in order, a first part not used here, description, tool tip,
    // category and script file. String 128 has five, so its category is parts[3], "View"; string
    // 124 is the single part "&Refresh", so none of the four text setters is called for it.
    HRESULT InstallCommand(IFrameCommandServer* commands, uint32_t id, uint32_t kind, uint32_t stringId) {
        ComPtr<IFrameCommand> command;
        if (FAILED(commands->CreateCommand(command.put())) || !command) return E_FAIL;
        command->SetKind(kind);
        std::vector<std::string> parts;
        std::stringstream text(Text(stringId));
        for (std::string part; std::getline(text, part, '\n');) parts.push_back(part);
        if (parts.size() > 1) command->SetDescription(parts[1].c_str());
        if (parts.size() > 2) command->SetToolTip(parts[2].c_str());
        if (parts.size() > 3) command->SetCategory(parts[3].c_str());
        if (parts.size() > 4) command->SetScriptFile(parts[4].c_str());
        command->SetOption(1);
        return commands->RegisterCommand(&CLSID_newsfeedPlugIn, id, command.get());
    }

    // "News" in the fourth popup of a menu: in place of an item captioned
    // "News", else at position 9.
    static void AddNewsItem(IFrameMenu* bar) {
        ComPtr<IFrameMenu> popup;
        // Popups count from 0, so 3 is the fourth. A menu without it is left as it is.
        if (FAILED(bar->GetPopup(3, popup.put())) || !popup) return;
        uint32_t count = 0, position = 9;
        popup->GetItemCount(&count);
        for (uint32_t i = 0; i < count; ++i) {
            char caption[128] = {};
            if (FAILED(popup->GetItemCaption(i, caption, sizeof caption))) continue;
            if (std::string(caption) == "News") {
                // Taking over the old position keeps repeated installs from adding duplicates: a
                // "News" found at 4 is removed and the new one inserted at 4. Without a match the
                // position stays 9.
                popup->RemoveItem(i);
                position = i;
                break;
            }
        }
        popup->InsertCommand(position, "News", &CLSID_newsfeedPlugIn, ID_TODAY);
    }

    // Each of the two menus gets its own item: the application menu keeps
    // its own popups rather than becoming a copy of the document menu.
    HRESULT InstallMenus(IUnknown* framework) {
        auto menus = Service<IFrameMenuServer>(framework, IID_IFrameMenuServer);
        if (!menus) return E_FAIL;
        ComPtr<IFrameMenu> main, application;
        if (FAILED(menus->GetMenu("Default", 0, main.put())) || !main ||
            FAILED(menus->GetMenu("Default_Application", 0, application.put())) || !application)
            return E_FAIL;
        // Both menus are in hand before either is edited, so a missing one fails the install with
        // no menu changed.
        AddNewsItem(main.get());
        AddNewsItem(application.get());
        if (FAILED(menus->SetMenu("Default", 0, main.get())) ||
            FAILED(menus->SetMenu("Default_Application", 0, application.get())))
            return E_FAIL;
        return S_OK;
    }

    // Succeeds only when the start page setting leads to an existing regular file; otherwise the
    // remaining settings keep their defaults and "Checked" is not touched. Once both keys are open
    // they stay so for the whole body and are closed on the way out.
    bool LoadSettings() {
        auto registry = Service<ISystemRegistry>(framework_.get(), IID_ISystemRegistry);
        plat::HKEY user = nullptr, shared = nullptr;
        if (!registry || FAILED(registry->GetUserPlugInDataKey(&CLSID_newsfeedPlugIn, &user)) ||
            FAILED(registry->GetSystemSharedKey(&shared))) {
            if (user) plat::RegCloseKey(user);
            return false;
        }
        std::string text;
        bool ok = ReadText(user, "Main Page", &text);
        if (ok) mainPage_ = Expanded(text, shared);
        std::error_code ec;
        // The overload with an error code returns false for a bad path instead of throwing.
        ok = ok && !mainPage_.empty() && std::filesystem::is_regular_file(mainPage_, ec);
        if (ok) {
            if (ReadText(user, "News File", &text)) newsFile_ = Expanded(text, shared);
            if (!ReadText(user, "News", &newsAddress_)) newsAddress_.clear();
            int64_t checked = 0;
            uint32_t type = 0, size = sizeof checked;
            // A time counts only if it is exactly 8 bytes long. Without one the present time is
            // used, so just a page modified from now on is new.
            storedTime_ = plat::RegQueryValueEx(user, "Checked", &type, reinterpret_cast<uint8_t*>(&checked), &size) ==
                                      plat::ERROR_SUCCESS &&
                                  size == 8
                              ? checked
                              : newsfeed::FileTimeNow();
            ReadNumber(user, "Show", &show_);
            ReadNumber(user, "Auto", &auto_);
            // The old time is in storedTime_ by now, so "Checked" can move on: this session
            // compares with the previous start, the next one with this.
            const int64_t now = newsfeed::FileTimeNow();
            (void)plat::RegSetValueEx(user, "Checked", plat::REG_BINARY, reinterpret_cast<const uint8_t*>(&now), 8);
        }
        plat::RegCloseKey(user);
        plat::RegCloseKey(shared);
        return ok;
    }

    void CreateView() {
        auto& desk = pw::TheDesktop();
        if (!desk.FindClass(kWindowClass)) {
            pw::WndClass c;
            c.name = kWindowClass;
            c.factory = [] { return std::make_unique<NewsWindow>(); };
            desk.RegisterClass(c);
        }
        auto windows = Service<IFrameWindowServer>(framework_.get(), IID_IFrameWindowServer);
        PlugInWindowDesc desc{kWindowClass, 0x50000000, 0x200};
        if (!windows || FAILED(windows->CreateDockedWindow(cookie_, &desc, nullptr, nullptr, frameWindow_.put())) ||
            !frameWindow_)
            return;
        frameWindow_->SetCaption(0, "News");
        frameWindow_->SetCaption(1, "News");
        pw::HWND h = 0;
        frameWindow_->GetWindowHandle(&h);
        // A window of another type gives null, and then neither the page is loaded nor a check
        // started.
        window_ = dynamic_cast<NewsWindow*>(desk.FromHandle(h));
        if (!window_) return;
        window_->owner = this;
        Navigate();
        frameWindow_->Show(show_ ? 1 : 0);
    }

    // Loads the start page; once loaded it asks for a check when it has a
    // news frame and checks are automatic.
    void Navigate() {
        if (!page_.Load(mainPage_)) return;
        if (checkStarted_) {
            page_.msg.clear();
            return;
        }
        if (auto_) page_.autocheck = true;
        if (page_.hasNews && auto_) {
            checker_ = std::make_unique<newsfeed::NewsChecker>(storedTime_);
            checker_->Start(newsAddress_);
            checkStarted_ = true;
            page_.msg = Text(IDS_CHECKING);
            // Polling every 100 ms brings the result to the window's thread instead of calling
            // into the plug-in from the worker.
            if (window_) window_->SetTimer(kPollTimer, 100);
        }
        ShowPage();
    }

    void ShowNews() {
        // A configured address wins over the local news file. The caller still has to call
        // ShowPage to display the change.
        page_.newsSource = newsAddress_.empty() ? newsFile_ : newsAddress_;
        if (frameWindow_) frameWindow_->Show(1);
        page_.msg = Text(IDS_DOWNLOADING);
    }

    ComPtr<IUnknown> framework_;
    uint32_t cookie_ = 0;
    ComPtr<Sink> sink_;
    bool sinkRegistered_ = false;
    ComPtr<IFramePlugInWindow> frameWindow_;
    // Not owned: a plain pointer to the window behind frameWindow_, cleared in Close right after
    // that window is destroyed.
    NewsWindow* window_ = nullptr;
    std::string mainPage_, newsFile_, newsAddress_;
    int64_t storedTime_ = 0;
    bool show_ = true, auto_ = false, checkStarted_ = false, reloadAfterCancel_ = false;
    Page page_;
    std::unique_ptr<newsfeed::NewsChecker> checker_;
};

pw::LRESULT NewsWindow::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_TIMER && wp == kPollTimer) {
        if (owner) owner->Poll();
        return 0;
    }
    // The base class does not see WM_CLOSE; CloseView hides the window and asks the frame to close
    // the plug-in.
    if (msg == pw::WM_CLOSE) {
        if (owner) owner->CloseView();
        return 0;
    }
    if (msg == pw::WM_PAINT && owner) {
        pw::PaintDC dc(this);
        const Page& page = owner->GetPage();
        int y = 4;
        // Two lines at y 4 and 22: the status above the news address. An empty one keeps its row.
        for (const std::string& line : {page.msg, page.newsSource}) {
            dc->TextOut(4, y, line);
            y += 18;
        }
        return 0;
    }
    return pw::Wnd::WindowProc(msg, wp, lp);
}

IUnknown* MakePlugIn() {
    IUnknown* u = nullptr;
    (new NewsPlugIn)->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(&u));
    return u;
}

}  // namespace

extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    // Static, so the table returned to the caller outlives the call; *count must match its number
    // of entries.
    static const PlugInClass classes[] = {
        {CLSID_newsfeedPlugIn, "newsfeed.PlugIn.1", "newsfeedPlugIn Class", MakePlugIn, Resources()},
    };
    *count = 1;
    return classes;
}
