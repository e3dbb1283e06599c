// The import command in the stand-in desktop host, with a stand-in import
// wizard and stand-ins of the design browser and the library manager: what
// each kind of import asks of them, in order.
#include "frame.h"
#include "host.h"

#include "platform/dispatch.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

namespace pw = plat::win;
using hdlworks::Host;
using plat::com::ComPtr;
using namespace hostframe;

// Serves to open the plug-in, to look up its command 258 and to recognise menu items that belong
// to it.
constexpr GUID CLSID_quellps{0x2FAE0130, 0x6CC0, 0x11D2, {0xA8, 0xFC, 0x00, 0x40, 0x05, 0x25, 0x11, 0xA3}};

class Import : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment belongs to the process: a value left by an earlier test would otherwise
        // change the answers in this one.
        for (const char* v : {"QUELL_STANDIN", "QUELLPS_DESIGN_OPEN", "QUELLPS_KNOWN_LIBRARY"}) ::unsetenv(v);
        ::setenv("QUELL_STANDIN_LOG", (scratch_ / "wizard.log").c_str(), 1);
        ::setenv("QUELLPS_HOST_LOG", (scratch_ / "host.log").c_str(), 1);
        // Desktop and script are shared by the whole process too, so windows and message box
        // answers of an earlier test are dropped before the host is made.
        pw::Desktop::Reset({1024, 768});
        pw::UiScript::Instance().Clear();
        Host::Options options;
        options.installDir = scratch_.path();
        host_ = Host::Make(options);
        frame_ = std::make_unique<hdlworks::Frame>(*host_.get());
        ASSERT_TRUE(frame_->Create({0, 0, 800, 600}));
        ASSERT_EQ(host_->LoadPlugInLibrary(BROWSER_STANDIN), 2);
        ASSERT_EQ(host_->LoadPlugInLibrary(QUELLPS_PLUGIN), 1);
        host_->StartPlugIns();
        // The import takes its folders from the host's shared settings, so they are written
        // through the host's own key.
        ComPtr<ISystemRegistry> registry;
        host_->QueryInterface(IID_ISystemRegistry, reinterpret_cast<void**>(registry.put()));
        plat::HKEY shared = nullptr;
        registry->GetSystemSharedKey(&shared);
        Text(shared, "ProjectsDir", (scratch_ / "designs").string());
        Text(shared, "InstallDir", scratch_.path().string() + "/");
        // The tests expect this to come out as the scratch folder plus "/Lib": the placeholder is
        // replaced, the backslash becomes a slash, and the slash that ends InstallDir is not
        // doubled.
        Text(shared, "LibDir", "<InstallDir>\\Lib");
        plat::RegCloseKey(shared);
        std::filesystem::create_directories(scratch_ / "src");
        std::filesystem::create_directories(scratch_ / "Lib");
        // notes.txt is there to be left out: the design test expects only the two .bde files to be
        // added, alu before top although top is written first.
        for (const char* f : {"top.bde", "alu.bde", "notes.txt"}) testsupport::WriteFile(scratch_ / "src" / f, "");
    }
    void TearDown() override {
        // The host shuts down while its frame still exists. The frame was built on a reference to
        // the host, so it is dropped before the host is.
        host_->Shutdown();
        frame_->DestroyWindow();
        frame_.reset();
        host_.reset();
    }
    static void Text(plat::HKEY key, const char* name, const std::string& value) {
        // The size of a REG_SZ value includes the ending zero, hence the added one.
        ASSERT_EQ(plat::RegSetValueEx(key, name, plat::REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                                      uint32_t(value.size() + 1)),
                  0);
    }
    // Runs the import through the plug-in's automation interface.
    void RunImport() {
        ComPtr<IFrameConnector> connector;
        host_->QueryInterface(IID_IFrameConnector, reinterpret_cast<void**>(connector.put()));
        ComPtr<plat::com::IDispatch> wizard;
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on to fail at its log comparisons.
        ASSERT_EQ(connector->OpenPlugIn(&CLSID_quellps, &plat::com::IID_IDispatch,
                                        reinterpret_cast<void**>(wizard.put())),
                  S_OK);
        plat::com::VARIANT result;
        ASSERT_EQ(plat::com::InvokeByName(wizard.get(), "vl_import_wizard", plat::com::DISPATCH_METHOD, {}, &result),
                  S_OK);
    }
    // A log that was never written reads as empty text, so a test can state that nothing was
    // called by comparing with "".
    std::string Log(const char* name) {
        std::error_code ec;
        return std::filesystem::exists(scratch_ / name, ec) ? testsupport::ReadFile(scratch_ / name) : "";
    }

    testsupport::ScratchDir scratch_;
    ComPtr<Host> host_;
    std::unique_ptr<hdlworks::Frame> frame_;
};

TEST_F(Import, DesignIsCreatedOpenedAndGetsItsDiagrams) {
    const std::string s = scratch_.path().string();
    ::setenv("QUELL_STANDIN", ("0|counter|" + s + "/src").c_str(), 1);
    RunImport();
    // The order matters: first the question about an open design, then creation with the parent
    // folder, then opening of folder/name/name.adf, and only then the files, since they go into
    // the open design.
    EXPECT_EQ(Log("host.log"), "IsDesignOpen\nCreateDesign counter Generic " + s + "/designs\nOpenDesign " + s +
                                   "/designs/counter/counter.adf\nAddFile " + s + "/src/alu.bde 1\nAddFile " + s +
                                   "/src/top.bde 1\n");
    EXPECT_EQ(Log("wizard.log"),
              "begin\nend 0 counter " + s + "/designs " + s + "/Lib " + s + "/src cleared\n");
    const hdlworks::CommandRecord* command = host_->FindCommandRecord(CLSID_quellps, 258);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->description, "Viewlogic import");
    EXPECT_EQ(command->scriptFile, "quell.PL");
}

TEST_F(Import, ExistingDesignIsOnlyOpenedAndAnOpenOneIsAskedAbout) {
    const std::string s = scratch_.path().string();
    // The description file at the place where a new design would get its own is what turns
    // creation into mere opening.
    testsupport::WriteFile(scratch_ / "designs" / "counter" / "counter.adf", "");
    ::setenv("QUELL_STANDIN", ("0|counter|" + s + "/src").c_str(), 1);
    ::setenv("QUELLPS_DESIGN_OPEN", "1", 1);
    // Used up in order: OK answers the first import's question, Cancel the second's.
    pw::UiScript::Instance().messageBoxAnswers = {pw::IDOK, pw::IDCANCEL};
    RunImport();
    EXPECT_EQ(Log("host.log").find("CreateDesign"), std::string::npos);
    EXPECT_NE(Log("host.log").find("OpenDesign " + s + "/designs/counter/counter.adf"), std::string::npos);
    ASSERT_EQ(pw::UiScript::Instance().messageBoxes.size(), 1u);
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes[0].text, "The current design will be closed.");
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes[0].caption, "Design Browser");

    // Cancel keeps the open design; the wizard still finishes.
    std::filesystem::remove(scratch_ / "host.log");
    std::filesystem::remove(scratch_ / "wizard.log");
    RunImport();
    // Neither OpenDesign nor AddFile may follow the question once it is cancelled.
    EXPECT_EQ(Log("host.log"), "IsDesignOpen\n");
    EXPECT_NE(Log("wizard.log").find("end 0 counter"), std::string::npos);
}

TEST_F(Import, LibraryIsCreatedUnlessKnown) {
    const std::string s = scratch_.path().string();
    ::setenv("QUELL_STANDIN", ("1|gates|" + s + "/src").c_str(), 1);
    RunImport();
    EXPECT_EQ(Log("host.log"),
              "FindLibrary gates\nCreateLibrary gates " + s + "/Lib/gates/gates.lib\nLibraryCreated\n");
    EXPECT_TRUE(std::filesystem::is_directory(scratch_ / "Lib" / "gates"));

    std::filesystem::remove(scratch_ / "host.log");
    ::setenv("QUELLPS_KNOWN_LIBRARY", "cells", 1);
    ::setenv("QUELL_STANDIN", ("1|cells|" + s + "/src").c_str(), 1);
    RunImport();
    EXPECT_EQ(Log("host.log"), "FindLibrary cells\n");
    // For a known library the import leaves the disk alone as well as the manager.
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "Lib" / "cells"));
}

TEST_F(Import, CancelledWizardCallsNothingElse) {
    ::setenv("QUELL_STANDIN", "cancel", 1);
    RunImport();
    // No end call follows a cancelled begin.
    EXPECT_EQ(Log("wizard.log"), "begin\n");
    EXPECT_EQ(Log("host.log"), "");
}

// The command, not only the automation method, runs the import; it is
// always enabled, and Install put no item of its own into the menus.
TEST_F(Import, TheCommandRunsTheImportAndHasNoMenuItem) {
    const std::string s = scratch_.path().string();
    ::setenv("QUELL_STANDIN", ("1|gates|" + s + "/src").c_str(), 1);
    EXPECT_TRUE(host_->UpdateCommand(CLSID_quellps, 258).enabled);
    EXPECT_TRUE(host_->RunCommand(CLSID_quellps, 258));
    EXPECT_EQ(Log("host.log"),
              "FindLibrary gates\nCreateLibrary gates " + s + "/Lib/gates/gates.lib\nLibraryCreated\n");
    EXPECT_EQ(Log("wizard.log"), "begin\nend 1 gates " + s + "/designs " + s + "/Lib " + s + "/src cleared\n");

    ComPtr<IFrameMenuServer> menus;
    ASSERT_EQ(host_->QueryInterface(IID_IFrameMenuServer, reinterpret_cast<void**>(menus.put())), S_OK);
    int owned = 0;
    // Held in a std::function because the lambda calls itself for popups.
    std::function<void(IFrameMenu*)> walk = [&](IFrameMenu* menu) {
        uint32_t count = 0;
        menu->GetItemCount(&count);
        for (uint32_t i = 0; i < count; ++i) {
            CLSID owner{};
            uint32_t id = 0;
            // An item without a command, such as one that opens a popup, is not counted, but its
            // popup is still searched below.
            if (SUCCEEDED(menu->GetItemCommand(i, &owner, &id)) && owner == CLSID_quellps) ++owned;
            ComPtr<IFrameMenu> popup;
            if (SUCCEEDED(menu->GetPopup(i, popup.put())) && popup) walk(popup.get());
        }
    };
    // A menu bar the host doesn't have is passed over.
    for (const char* name : {"Default", "Default_Application"}) {
        ComPtr<IFrameMenu> bar;
        if (SUCCEEDED(menus->GetMenu(name, 0, bar.put())) && bar) walk(bar.get());
    }
    EXPECT_EQ(owned, 0);
}

}  // namespace
