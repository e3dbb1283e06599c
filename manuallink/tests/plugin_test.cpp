// The documentation reference plug-in in the stand-in desktop host: its
// Help menu entries, with and without a Help menu there before, and a help
// request through its automation interface.
#include "frame.h"
#include "host.h"

#include "platform/dispatch.h"
#include "platform_window/window.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace pw = plat::win;
using hdlworks::Host;
using plat::com::ComPtr;
using namespace hostframe;

// The plug-in's class id. The tests use it to tell its menu entries from others, find its command
// record and connect to it, so it has to match the library's own.
constexpr GUID CLSID_manuallink{0x15D4E480, 0x56DD, 0x11D2, {0xA3, 0x06, 0x00, 0xC0, 0xDF, 0xE2, 0xCA, 0x31}};

class ManualLinkPlugIn : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({1024, 768});
        Host::Options options;
        options.installDir = scratch_.path();
        host_ = Host::Make(options);
        frame_ = std::make_unique<hdlworks::Frame>(*host_.get());
        ASSERT_TRUE(frame_->Create({0, 0, 800, 600}));
        host_->QueryInterface(IID_IFrameMenuServer, reinterpret_cast<void**>(menus_.put()));
    }
    void TearDown() override {
        // The host shuts down while the frame still exists. The frame was built on a reference to
        // the host, so it has to go before the host is released.
        host_->Shutdown();
        frame_->DestroyWindow();
        frame_.reset();
        host_.reset();
    }
    // Position of the first entry that reads Help once its ampersands are removed, so &Help
    // matches too. It is -1 if there is none, which must be ruled out before a cast to an unsigned
    // position.
    static int HelpPos(IFrameMenu* bar) {
        uint32_t count = 0;
        bar->GetItemCount(&count);
        for (uint32_t i = 0; i < count; ++i) {
            char caption[64] = {};
            bar->GetItemCaption(i, caption, sizeof caption);
            std::string c = caption;
            c.erase(std::remove(c.begin(), c.end(), '&'), c.end());
            if (c == "Help") return int(i);
        }
        return -1;
    }
    // Turns a menu into text: a dash for a separator, &Contents#256 for a command of this plug-in,
    // and the bare caption for the rest, such as the &File popup or commands of other owners.
    std::vector<std::string> Items(IFrameMenu* menu) {
        std::vector<std::string> items;
        uint32_t count = 0;
        menu->GetItemCount(&count);
        for (uint32_t i = 0; i < count; ++i) {
            char caption[128] = {};
            // Cleared for each entry, so that a value from the previous one cannot carry over if a
            // call leaves its output unset.
            CLSID owner{};
            uint32_t id = 0, kind = 0;
            menu->GetItemCaption(i, caption, sizeof caption);
            menu->GetItemKind(i, &kind);
            menu->GetItemCommand(i, &owner, &id);
            items.push_back(kind == kMenuItemSeparator ? "-" : std::string(caption) + (owner == CLSID_manuallink
                                                                                        ? "#" + std::to_string(id)
                                                                                        : ""));
        }
        return items;
    }

    testsupport::ScratchDir scratch_;
    ComPtr<Host> host_;
    std::unique_ptr<hdlworks::Frame> frame_;
    ComPtr<IFrameMenuServer> menus_;
};

TEST_F(ManualLinkPlugIn, EntriesGoToTheTopOfTheHelpMenu) {
    ComPtr<IFrameMenu> bar;
    menus_->GetMenu("Default", 0, bar.put());
    uint32_t before = 0;
    bar->GetItemCount(&before);
    // The host's default bar may or may not have Help, so the expected count depends on it:
    // unchanged if the entries went into an existing menu, one more if the menu had to be added.
    const bool hadHelp = HelpPos(bar.get()) >= 0;
    ASSERT_EQ(host_->LoadPlugInLibrary(MANUALLINK_PLUGIN), 1);
    menus_->GetMenu("Default", 0, bar.put());
    uint32_t after = 0;
    bar->GetItemCount(&after);
    EXPECT_EQ(after, hadHelp ? before : before + 1);
    ComPtr<IFrameMenu> help;
    ASSERT_GE(HelpPos(bar.get()), 0);
    bar->GetPopup(uint32_t(HelpPos(bar.get())), help.put());
    ASSERT_TRUE(help);
    const auto items = Items(help.get());
    // Guards the begin() + 4 below. At least four, not exactly four: entries that were in the menu
    // before may follow.
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 4),
              (std::vector<std::string>{"&Contents#256", "&On-line Documentation#264", "-", "Kestro VHDL &Tutorial#261"}));
    const hdlworks::CommandRecord* contents = host_->FindCommandRecord(CLSID_manuallink, 256);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->description, "Displays help contents");
}

TEST_F(ManualLinkPlugIn, WithoutAHelpMenuANewOneIsAppended) {
    // A bar of its own, without Help.
    ComPtr<IFrameMenu> bar, file;
    menus_->CreateMenu(bar.put());
    menus_->CreateMenu(file.put());
    bar->InsertPopup(0, "&File", file.get());
    ASSERT_EQ(menus_->SetMenu("Default", 0, bar.get()), S_OK);
    ASSERT_EQ(host_->LoadPlugInLibrary(MANUALLINK_PLUGIN), 1);
    ComPtr<IFrameMenu> now, help;
    menus_->GetMenu("Default", 0, now.put());
    // The whole bar is compared, so Help must come last; that also settles position 1 for the
    // popup read next.
    EXPECT_EQ(Items(now.get()), (std::vector<std::string>{"&File", "&Help"}));
    now->GetPopup(1, help.put());
    // Compared whole, unlike in the test above: a new menu holds these four entries and nothing
    // after them.
    EXPECT_EQ(Items(help.get()),
              (std::vector<std::string>{"&Contents#256", "&On-line Documentation#264", "-", "Kestro VHDL &Tutorial#261"}));
}

TEST_F(ManualLinkPlugIn, ScriptsReachTheHandlersByName) {
    ASSERT_EQ(host_->LoadPlugInLibrary(MANUALLINK_PLUGIN), 1);
    host_->StartPlugIns();
    ComPtr<IFrameConnector> connector;
    host_->QueryInterface(IID_IFrameConnector, reinterpret_cast<void**>(connector.put()));
    ComPtr<plat::com::IDispatch> help;
    ASSERT_EQ(connector->ConnectPlugIn(&CLSID_manuallink, &plat::com::IID_IDispatch,
                                       reinterpret_cast<void**>(help.put())),
              S_OK);
    // The caller owns the arguments and the result.
    auto call = [&](const char* name, std::vector<plat::com::VARIANT> args) {
        plat::com::VARIANT result;
        const HRESULT hr = plat::com::InvokeByName(help.get(), name, plat::com::DISPATCH_METHOD, args, &result);
        // The string variants were made for this one call, so they are cleared here once it is
        // over, whatever it returned; the status is kept in hr until then.
        for (auto& a : args) plat::com::VariantClear(&a);
        plat::com::VariantClear(&result);
        return hr;
    };
    // No VHDL in the language name: the handler refuses.
    EXPECT_EQ(call("HelpLanguageKeyword",
                   {plat::com::VariantFromString("module"), plat::com::VariantFromString("Verilog")}),
              E_FAIL);
    // No help files are set: nothing opens, and the request is answered.
    EXPECT_EQ(call("HelpKeyword", {plat::com::VariantFromString("signal")}), S_OK);
}

}  // namespace
