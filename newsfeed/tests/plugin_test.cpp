// The news page plug-in in the stand-in desktop host: what Install adds to
// the menus, commands and settings, and the check that the start page asks
// for against an HTTP server of the test's own.
#include "frame.h"
#include "host.h"
#include "newscheck.h"

#include "platform_window/window.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace pw = plat::win;
using hdlworks::Host;
using plat::com::ComPtr;
using namespace hostframe;

// The class id under which the tests look up the plug-in's registry key and command records, and
// by which they recognise its menu items.
constexpr GUID CLSID_News{0xA81FD416, 0xCD5D, 0x11D2, {0xB2, 0x53, 0x00, 0xC0, 0xF0, 0x20, 0x1A, 0x38}};
// Owner of the items the fixture inserts itself. It differs from CLSID_News so that FourthPopup
// can tell a foreign item "News" from the plug-in's own.
constexpr GUID CLSID_Other{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Answers every request with one fixed response, on its own thread; an
// empty response keeps each connection open without answering.
class OneAnswerServer {
public:
    // The address is zeroed, so the port is 0 and the system picks a free one. The socket already
    // listens before the thread starts, so a client that connects straight after construction is
    // queued instead of refused.
    explicit OneAnswerServer(std::string response) : response_(std::move(response)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        // The port that bind chose is known only after getsockname. It comes back in network byte
        // order, and Url needs it as a plain number.
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 4);
        (void)!::pipe(stop_);
        // The thread starts in the body, not in the initializer list, because requests_ and held_
        // are declared after thread_ and must exist before the thread touches them.
        thread_ = std::thread([this] {
            for (;;) {
                // Waits without a timeout on both the listening socket and the stop pipe, so the
                // destructor's byte is enough to end an idle server.
                pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
                if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) return;
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                // One read takes what the client has sent so far; the content is not examined.
                // Connections are handled one after the other.
                char buf[2048];
                (void)!::read(c, buf, sizeof buf);
                // Counted before the answer is written, so a test that has seen the answer's
                // effect also sees the request in Requests().
                ++requests_;
                if (response_.empty()) {
                    // Keeping the descriptor open leaves the client waiting; closing it would end
                    // the client's read and finish the check.
                    held_.push_back(c);
                    continue;
                }
                (void)!::write(c, response_.data(), response_.size());
                ::close(c);
            }
        });
    }
    // The byte wakes poll, and the join comes before the closes, so the thread never polls a
    // closed descriptor and held_ can be read here without a lock.
    ~OneAnswerServer() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        for (int c : held_) ::close(c);
        ::close(fd_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/news.html"; }
    int Requests() const { return requests_; }

private:
    std::string response_;
    int fd_ = -1, stop_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    // Atomic because the server's thread raises it while the test's thread reads it in a wait
    // loop.
    std::atomic<int> requests_{0};
    std::vector<int> held_;
};

// Gives each test a fresh desktop, host and frame, with a scratch directory as the install
// directory. The plug-in is not loaded here: a test first prepares menus and files, then loads it,
// then changes settings, because loading writes the defaults over them.
class NewsPlugIn : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({1024, 768});
        Host::Options options;
        options.installDir = scratch_.path();
        host_ = Host::Make(options);
        frame_ = std::make_unique<hdlworks::Frame>(*host_.get());
        ASSERT_TRUE(frame_->Create({0, 0, 800, 600}));
        ASSERT_EQ(host_->QueryInterface(IID_IFrameMenuServer, reinterpret_cast<void**>(menus_.put())), S_OK);
    }
    // The host shuts down while the frame window still exists, and the frame goes before the host
    // it was built on. Tests that have already shut the host down reach this as a second call.
    void TearDown() override {
        host_->Shutdown();
        frame_->DestroyWindow();
        frame_.reset();
        host_.reset();
    }
    // A popup with the given captions at position 3 of a named menu.
    void AddFourthPopup(const char* menu, const std::vector<std::string>& captions) {
        ComPtr<IFrameMenu> bar, popup;
        ASSERT_EQ(menus_->GetMenu(menu, 0, bar.put()), S_OK);
        uint32_t count = 0;
        bar->GetItemCount(&count);
        // Inserting at position 3 needs three items in front of it. An empty menu gets fillers at
        // 0, 1 and 2; a menu that already has three gets none.
        for (uint32_t i = count; i < 3; ++i) {
            ComPtr<IFrameMenu> filler;
            menus_->CreateMenu(filler.put());
            bar->InsertPopup(i, "Filler", filler.get());
        }
        menus_->CreateMenu(popup.put());
        // The ids start at 500, apart from the plug-in's 21 and 257, and the owner is the foreign
        // class.
        for (uint32_t i = 0; i < captions.size(); ++i) popup->InsertCommand(i, captions[i].c_str(), &CLSID_Other, 500 + i);
        ASSERT_EQ(bar->InsertPopup(3, "View", popup.get()), S_OK);
    }
    // Returns the captions of the popup at zero-based position 3, with "#" and the command id
    // added where the news class owns the item, as in "News#257". A menu without such a popup
    // gives an empty list.
    std::vector<std::string> FourthPopup(const char* menu) {
        ComPtr<IFrameMenu> bar, popup;
        menus_->GetMenu(menu, 0, bar.put());
        std::vector<std::string> items;
        if (FAILED(bar->GetPopup(3, popup.put())) || !popup) return items;
        uint32_t count = 0;
        popup->GetItemCount(&count);
        for (uint32_t i = 0; i < count; ++i) {
            char caption[128] = {};
            CLSID owner{};
            uint32_t id = 0;
            popup->GetItemCaption(i, caption, sizeof caption);
            popup->GetItemCommand(i, &owner, &id);
            items.push_back(std::string(caption) + (owner == CLSID_News ? "#" + std::to_string(id) : ""));
        }
        return items;
    }
    // Opens the plug-in's per-user key anew on each call; the caller has to close it.
    plat::HKEY UserKey() {
        ComPtr<ISystemRegistry> registry;
        host_->QueryInterface(IID_ISystemRegistry, reinterpret_cast<void**>(registry.put()));
        plat::HKEY key = nullptr;
        registry->GetUserPlugInDataKey(&CLSID_News, &key);
        return key;
    }
    std::string TextValue(const char* name) {
        plat::HKEY key = UserKey();
        // Zeroed in advance, so a stored text shorter than the buffer ends properly even if its
        // terminator was not stored.
        char buffer[300] = {};
        uint32_t type = 0, size = sizeof buffer;
        const bool ok = plat::RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(buffer), &size) == 0;
        plat::RegCloseKey(key);
        return ok ? std::string(buffer) : "<none>";
    }
    uint32_t NumberValue(const char* name) {
        plat::HKEY key = UserKey();
        // The 99 stays when the value cannot be read, which keeps a missing value apart from the 0
        // and 1 that the tests expect.
        uint32_t value = 99, type = 0, size = 4;
        (void)plat::RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(&value), &size);
        plat::RegCloseKey(key);
        return value;
    }
    void SetValue(const char* name, const std::string& text) {
        plat::HKEY key = UserKey();
        // The size includes the terminating zero, as registry strings are stored with it.
        ASSERT_EQ(plat::RegSetValueEx(key, name, plat::REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                                      uint32_t(text.size() + 1)),
                  0);
        plat::RegCloseKey(key);
    }
    void SetNumber(const char* name, uint32_t value) {
        plat::HKEY key = UserKey();
        ASSERT_EQ(plat::RegSetValueEx(key, name, plat::REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4), 0);
        plat::RegCloseKey(key);
    }
    void SetFileTime(const char* name, int64_t value) {
        plat::HKEY key = UserKey();
        ASSERT_EQ(plat::RegSetValueEx(key, name, plat::REG_BINARY, reinterpret_cast<const uint8_t*>(&value), 8), 0);
        plat::RegCloseKey(key);
    }
    // An 8-byte binary value; -1 when it is missing or of another form.
    int64_t FileTimeValue(const char* name) {
        plat::HKEY key = UserKey();
        int64_t value = -1;
        uint32_t type = 0, size = 8;
        // The size goes in as the buffer's capacity and comes back as the stored length, so a
        // shorter value that filled only part of the number is turned down.
        const bool ok = plat::RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(&value), &size) == 0 &&
                        type == plat::REG_BINARY && size == 8;
        plat::RegCloseKey(key);
        return ok ? value : -1;
    }
    // A new host and frame over the same settings, the plug-in installed
    // again (which writes its defaults again).
    void Restart() {
        // Same order as in TearDown. "Show" and "Auto" must be set again afterwards, while
        // "Checked" keeps what the last run stored. Callers wrap this in ASSERT_NO_FATAL_FAILURE
        // because an ASSERT in a helper leaves only the helper.
        host_->Shutdown();
        frame_->DestroyWindow();
        frame_.reset();
        host_.reset();
        host_ = Host::Make(Host::Options{scratch_.path()});
        frame_ = std::make_unique<hdlworks::Frame>(*host_.get());
        ASSERT_TRUE(frame_->Create({0, 0, 800, 600}));
        ASSERT_EQ(host_->LoadPlugInLibrary(NEWSFEED_PLUGIN), 1);
    }
    // Depth-first search below the given window; each child is tested before its own children, and
    // null means that no news window exists.
    static pw::Wnd* Find(pw::HWND parent) {
        auto& desk = pw::TheDesktop();
        for (pw::HWND h : desk.Children(parent)) {
            if (desk.GetClassName(h) == "newsfeedWindowClass") return desk.FromHandle(h);
            if (pw::Wnd* w = Find(h)) return w;
        }
        return nullptr;
    }
    pw::Wnd* NewsWindow() { return Find(frame_->GetSafeHwnd()); }
    // Runs the host's timers until the window's text holds `text` (the check
    // runs on its own thread), at most ten seconds.
    bool WaitForPage(const std::string& text) {
        return WaitFor([&] {
            // Looked up again in each round, since the plug-in may close its window while the test
            // waits.
            pw::Wnd* w = NewsWindow();
            return w && w->GetWindowText().find(text) != std::string::npos;
        });
    }
    // Two clocks run here: the deadline is real time, while each round moves the desktop's own
    // time by 100 and then delivers messages. The condition is tested after both, and the yield
    // lets the check's thread get on.
    template <class F>
    bool WaitFor(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pw::TheDesktop().AdvanceTime(100);
            pw::TheDesktop().PumpMessages();
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }
    // Writes the page where the default "Main Page" setting points, below the install directory. A
    // test that skips this runs without a start page.
    void StartPage(const std::string& page) {
        std::filesystem::create_directories(scratch_ / "Dat" / "News");
        testsupport::WriteFile(scratch_ / "Dat" / "News" / "today.html", page);
    }

    // Declared first and so destroyed last, after the frame and host that use the directory.
    testsupport::ScratchDir scratch_;
    ComPtr<Host> host_;
    std::unique_ptr<hdlworks::Frame> frame_;
    // Fetched once in SetUp and not renewed by Restart, so the menu helpers belong before a
    // restart.
    ComPtr<IFrameMenuServer> menus_;
};

TEST_F(NewsPlugIn, InstallAddsNewsToBothMenusAndWritesTheDefaults) {
    // The popups must be in place before the library is loaded, because loading is what edits
    // them.
    AddFourthPopup("Default", {"Toolbars", "Status Bar"});
    AddFourthPopup("Default_Application", {"Toolbars", "News", "Console"});
    ASSERT_EQ(host_->LoadPlugInLibrary(NEWSFEED_PLUGIN), 1);
    // No "News" item: it goes to position 9 (here the end).  An item "News"
    // is replaced in place; each menu keeps its own other items.
    EXPECT_EQ(FourthPopup("Default"), (std::vector<std::string>{"Toolbars", "Status Bar", "News#257"}));
    EXPECT_EQ(FourthPopup("Default_Application"), (std::vector<std::string>{"Toolbars", "News#257", "Console"}));
    // The stored text keeps the "<InstallDir>" placeholder; the scratch path is not written into
    // it.
    EXPECT_EQ(TextValue("Main Page"), "<InstallDir>\\Dat\\News\\today.html");
    EXPECT_EQ(TextValue("News File"), "<InstallDir>\\Dat\\News\\news.html");
    EXPECT_EQ(NumberValue("Show"), 1u);
    EXPECT_EQ(NumberValue("Auto"), 0u);
    const hdlworks::CommandRecord* today = host_->FindCommandRecord(CLSID_News, 257);
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->description, "Displays Veltrix's Today information page");
    EXPECT_EQ(today->scriptFile, "Viewnewsfeed.pl");
    ASSERT_NE(host_->FindCommandRecord(CLSID_News, 21), nullptr);
}

TEST_F(NewsPlugIn, AMenuWithoutAFourthPopupGetsNoItem) {
    ASSERT_EQ(host_->LoadPlugInLibrary(NEWSFEED_PLUGIN), 1);
    EXPECT_TRUE(FourthPopup("Default_Application").empty());
}

TEST_F(NewsPlugIn, StartPageAsksForTheCheckAndShowsNewNews) {
    StartPage("<html><div id=\"msg\"></div><iframe id=\"news\"></iframe><input id=\"autocheck\"></html>");
    OneAnswerServer server("HTTP/1.1 200 OK\r\nLast-Modified: Wed, 01 Jan 2031 00:00:00 GMT\r\nContent-Length: "
                           "0\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(host_->LoadPlugInLibrary(NEWSFEED_PLUGIN), 1);
    // Set after loading, since loading would replace them with the defaults.
    SetValue("News", server.Url());
    SetNumber("Auto", 1);
    host_->StartPlugIns();
    ASSERT_TRUE(WaitForPage("Downloading news...")) << (NewsWindow() ? NewsWindow()->GetWindowText() : "no window");
    EXPECT_NE(NewsWindow()->GetWindowText().find(server.Url()), std::string::npos);
    host_->Shutdown();
    // Read after Shutdown because the page's box is saved when the plug-in closes.
    EXPECT_EQ(NumberValue("Auto"), 1u);  // the page's box, kept at close
}

TEST_F(NewsPlugIn, UnreachableNewsSaysSoOrClosesAHiddenPage) {
    StartPage("<html><div id=msg></div><iframe id=news></iframe></html>");
    // The server can be reached, but a 404 answer counts as no news being available.
    OneAnswerServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(host_->LoadPlugInLibrary(NEWSFEED_PLUGIN), 1);
    SetValue("News", server.Url());
    SetNumber("Auto", 1);
    host_->StartPlugIns();
    ASSERT_TRUE(WaitForPage("News are currently not available."));
    host_->Shutdown();
    frame_->DestroyWindow();
    frame_.reset();
    host_.reset();

    // A hidden page with nothing new closes the plug-in.
    host_ = Host::Make(Host::Options{scratch_.path()});
    frame_ = std::make_unique<hdlworks::Frame>(*host_.get());
    ASSERT_TRUE(frame_->Create({0, 0, 800, 600}));
    ASSERT_EQ(host_->LoadPlugInLibrary(NEWSFEED_PLUGIN), 1);
    SetValue("News", server.Url());
    SetNumber("Auto", 1);
    SetNumber("Show", 0);
    host_->StartPlugIns();
    // Without this, the wait below would succeed at once if the window had never been created.
    ASSERT_NE(NewsWindow(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return NewsWindow() == nullptr; }));
}

// "Checked" is read as the time to compare with and rewritten with the
// time of this start; "Show" and "Auto" are saved at close.
TEST_F(NewsPlugIn, TheStoredCheckTimeRoundTripsAndDecidesWhatIsNew) {
    StartPage("<html><div id=msg></div><iframe id=news></iframe></html>");
    constexpr int64_t k2031 = 1924992000;  // 2031-01-01 00:00:00 UTC
    OneAnswerServer server("HTTP/1.1 200 OK\r\nLast-Modified: Wed, 01 Jan 2031 00:00:00 GMT\r\nContent-Length: "
                           "0\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(host_->LoadPlugInLibrary(NEWSFEED_PLUGIN), 1);
    SetValue("News", server.Url());
    SetNumber("Auto", 1);
    SetNumber("Show", 0);
    // Checked after the page was modified: reachable but not new, so the
    // hidden window closes the plug-in.
    SetFileTime("Checked", newsfeed::FileTimeFromUnix(k2031 + 3600));
    // Taken before the start, so the stored time must lie between this and a reading made
    // afterwards; that shows the value was rewritten by this start.
    const int64_t before = newsfeed::FileTimeNow();
    host_->StartPlugIns();
    ASSERT_NE(NewsWindow(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return NewsWindow() == nullptr; }));
    EXPECT_EQ(server.Requests(), 1);
    const int64_t checked = FileTimeValue("Checked");
    EXPECT_GE(checked, before);
    EXPECT_LE(checked, newsfeed::FileTimeNow());
    EXPECT_EQ(NumberValue("Show"), 0u);
    EXPECT_EQ(NumberValue("Auto"), 1u);

    // The next start compares with the time this one stored, before the
    // page's: new news show the hidden window.
    ASSERT_NO_FATAL_FAILURE(Restart());
    SetNumber("Auto", 1);
    SetNumber("Show", 0);
    host_->StartPlugIns();
    ASSERT_NE(NewsWindow(), nullptr);
    // No messages are pumped between the start and this line, so the window is seen before any
    // answer can show it.
    EXPECT_FALSE(NewsWindow()->IsWindowVisible());
    ASSERT_TRUE(WaitForPage("Downloading news..."));
    EXPECT_TRUE(NewsWindow()->IsWindowVisible());
    // The server counts over both starts, so each start made exactly one request.
    EXPECT_EQ(server.Requests(), 2);
    host_->Shutdown();
    // It was 0 at the start; the window was visible at close, and that is what is saved.
    EXPECT_EQ(NumberValue("Show"), 1u);
}

TEST_F(NewsPlugIn, RefreshDuringACheckReloadsThePageAfterTheCancel) {
    StartPage("<html><div id=msg></div><iframe id=news></iframe></html>");
    OneAnswerServer server("");  // never answers
    ASSERT_EQ(host_->LoadPlugInLibrary(NEWSFEED_PLUGIN), 1);
    SetValue("News", server.Url());
    SetNumber("Auto", 1);
    host_->StartPlugIns();
    // Once the request is counted, the connection is held open, so the check is certain to be
    // still running in the lines below.
    ASSERT_TRUE(WaitFor([&] { return server.Requests() == 1; }));
    EXPECT_NE(NewsWindow()->GetWindowText().find("Checking for news..."), std::string::npos);
    EXPECT_FALSE(host_->UpdateCommand(CLSID_News, 21).enabled) << "Refresh while a check runs";
    EXPECT_TRUE(host_->UpdateCommand(CLSID_News, 257).enabled);
    // The command is accepted although its update reports it as disabled.
    EXPECT_TRUE(host_->RunCommand(CLSID_News, 21));
    // The page loads again when the window hears of the cancel, and asks
    // for a new check.
    EXPECT_EQ(server.Requests(), 1);
    ASSERT_TRUE(WaitFor([&] { return server.Requests() == 2; }));
    EXPECT_NE(NewsWindow()->GetWindowText().find("Checking for news..."), std::string::npos);
    EXPECT_FALSE(host_->UpdateCommand(CLSID_News, 21).enabled);
    host_->Shutdown();  // cancels the second check
}

TEST_F(NewsPlugIn, WithoutTheStartPageNoCheckStarts) {
    ASSERT_EQ(host_->LoadPlugInLibrary(NEWSFEED_PLUGIN), 1);
    // With the check switched on, the absent page is what keeps it from starting.
    SetNumber("Auto", 1);
    host_->StartPlugIns();
    pw::TheDesktop().PumpMessages();
    ASSERT_NE(NewsWindow(), nullptr);
    EXPECT_EQ(NewsWindow()->GetWindowText(), "");
}

}  // namespace
