// Starting user tools from the stand-in desktop host: programs get their
// arguments as one vector (blanks and quotes intact) in their folder,
// scripts go to the host's script host, the prompt dialog edits the
// arguments and inserts variables, and nothing starts for a missing tool.
#include "customcmds/customcmds.h"
#include "frame.h"
#include "host.h"

#include "platform_window/controls.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace pw = plat::win;
using hdlworks::Host;
using plat::com::ComPtr;

struct ToolSpec {
    std::string name, command, arguments, dir;
    bool prompt = false;
};

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({1024, 768});
        pw::UiScript::Instance().Clear();
        plat::RegistryStore::UseMemory();
        Host::Options options;
        options.installDir = scratch_.path();
        host_ = Host::Make(options);
        frame_ = std::make_unique<hdlworks::Frame>(*host_.get());
        ASSERT_TRUE(frame_->Create({0, 0, 800, 600}));
        ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "Software\\Tools Test", plat::KEY_ALL_ACCESS, &key_),
                  0);
        fs::create_directories(scratch_ / "work dir");
        // The design folder, as the host's design variables give it.
        ComPtr<hostframe::IFrameConnector> connector;
        ASSERT_EQ(host_->QueryInterface(hostframe::IID_IFrameConnector, reinterpret_cast<void**>(connector.put())),
                  S_OK);
        ComPtr<hostframe::IDesignVariableSource> vars;
        ASSERT_EQ(connector->ConnectPlugIn(&hostframe::CLSID_DesignVariableProvider, &hostframe::IID_IDesignVariableSource,
                                           reinterpret_cast<void**>(vars.put())),
                  S_OK);
        vars->SetValue("DSN", scratch_.path().c_str());
        vars->SetValue("DSNNAME", "counter");
        testsupport::WriteFile(scratch_ / "echo.pl",
                               "use Cwd; open(my $f, '>', shift) or die; print $f getcwd(), \"\\n\";\n"
                               "print $f \"[$_]\\n\" for @ARGV;\n");
    }
    void TearDown() override {
        customcmds::SetPromptUser(nullptr);
        plat::RegCloseKey(key_);
        host_->Shutdown();
        frame_->DestroyWindow();
        frame_.reset();
        host_.reset();
    }
    void SaveTools(const std::vector<ToolSpec>& specs) {
        ComPtr<ICustomcmdsContainer> c;
        ASSERT_EQ(UT_CreateCustomcmdsContainer(key_, c.put()), S_OK);
        for (const ToolSpec& s : specs) {
            ComPtr<IUserTool> t;
            c->CreateTool(t.put());
            t->SetName(s.name.c_str());
            t->SetCommand(s.command.c_str());
            t->SetArguments(s.arguments.c_str());
            t->SetInitDir(s.dir.c_str());
            t->SetArgumentPrompt(s.prompt);
            c->Add(t.get());
        }
        ASSERT_EQ(c->Save(), S_OK);
    }
    int32_t LaunchTool(uint32_t number) {
        ComPtr<plat::com::IUnknown> framework;
        host_->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(framework.put()));
        return UT_LaunchUserTool(framework.get(), key_, number);
    }
    // Waits for the one program a launch started.
    static int WaitForChild() {
        int status = 0;
        return ::waitpid(-1, &status, 0) > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string ConsoleText() const {
        std::string s;
        for (const auto& l : host_->Console()) s += l.text + "\n";
        return s;
    }

    testsupport::ScratchDir scratch_;
    ComPtr<Host> host_;
    std::unique_ptr<hdlworks::Frame> frame_;
    plat::HKEY key_ = nullptr;
};

TEST_F(Launch, ProgramGetsItsArgumentsUnchangedInItsFolder) {
    // Blanks and quotes: split as the parameter text of the original
    // platform, then passed as an argument vector with no shell between.
    SaveTools({{"Echo", "perl",
                "\"$(DSN)/echo.pl\" \"$(DSN)/args.txt\" \"a  b\" \"say \\\"hi\\\"\" 'single' it's $(DSNNAME) "
                "back\\slash \"$(OTHER)\" ;ls",
                "$(DSN)/work dir"}});
    ASSERT_EQ(LaunchTool(0), 1);
    ASSERT_EQ(WaitForChild(), 0);
    EXPECT_EQ(testsupport::ReadFile(scratch_ / "args.txt"),
              fs::canonical(scratch_ / "work dir").string() +
                  "\n[a  b]\n[say \"hi\"]\n['single']\n[it's]\n[counter]\n[back\\slash]\n[$(OTHER)]\n[;ls]\n");
}

TEST_F(Launch, TheFirstArgumentIsSplitLikeTheOthers) {
    // The program is the tool's command itself, so the argument text's
    // first word is an argument, with quotes escaped as in the others.
    const fs::path program = scratch_ / "echo tool";
    testsupport::WriteFile(program, "#!/usr/bin/env perl\nopen(my $f, '>', '" + (scratch_ / "first.txt").string() +
                                        "') or die; print $f \"[$_]\\n\" for @ARGV;\n");
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
    SaveTools({{"First", program.string(), "\"say \\\"hi\\\"\" a\\\"b \"c d\"", ""}});
    ASSERT_EQ(LaunchTool(0), 1);
    ASSERT_EQ(WaitForChild(), 0);
    EXPECT_EQ(testsupport::ReadFile(scratch_ / "first.txt"), "[say \"hi\"]\n[a\"b]\n[c d]\n");
}

TEST_F(Launch, MissingToolsAndProgramsStartNothing) {
    SaveTools({{"Missing", (scratch_ / "no such program").string(), "", ""},
               {"Bad folder", "perl", "-e 1", "$(DSN)/not there"}});
    EXPECT_EQ(LaunchTool(2), S_OK);
    EXPECT_EQ(LaunchTool(0), 0);
    EXPECT_EQ(LaunchTool(1), 0);
    EXPECT_EQ(UT_LaunchUserTool(nullptr, key_, 0), E_FAIL);
}

TEST_F(Launch, ScriptsGoToTheHostsScriptHost) {
    // The script prints its process: the host's own, not a perl of its own.
    testsupport::WriteFile(scratch_ / "show.pl", "print join('|', @ARGV, $$), \"\\n\";\n");
    SaveTools({{"Script", (scratch_ / "show.pl").string(), "$(DSNNAME) two", "$(DSN)/ignored"},
               {"Not a script", (scratch_ / "show.PL").string(), "x", ""},
               {"Just the extension", ".pl", "", ""}});
    ASSERT_EQ(LaunchTool(0), 1);
    ComPtr<hostframe::IFrameScriptHost> scripts;
    host_->QueryInterface(hostframe::IID_IFrameScriptHost, reinterpret_cast<void**>(scripts.put()));
    scripts->WaitForScripts();
    EXPECT_NE(ConsoleText().find("counter|two|" + std::to_string(::getpid()) + "\n"), std::string::npos)
        << ConsoleText();
    // Upper case is no script: it goes to be started, and there is no such
    // file; nor is a command that is only the extension.
    EXPECT_EQ(LaunchTool(1), 0);
    EXPECT_EQ(LaunchTool(2), 0);
    EXPECT_EQ(ConsoleText().find("show.PL"), std::string::npos) << ConsoleText();
}

TEST_F(Launch, PromptEditsTheArgumentsAndInsertsVariables) {
    SaveTools({{"Ask", "perl", "\"$(DSN)/echo.pl\" \"$(DSN)/prompt.txt\"", "", true}});
    auto& ui = pw::UiScript::Instance();
    ui.popupMenuAnswers = {101 + 4};  // "Design Folder"
    std::string shown, caption;
    customcmds::SetPromptUser([&](pw::Dialog& d) {
        shown = d.GetDlgItemText(1000);
        caption = d.GetWindowText();
        d.SendMessage(pw::WM_COMMAND, 1001);  // the ">" button
        d.SendMessage(pw::WM_COMMAND, pw::IDOK);
    });
    ASSERT_EQ(LaunchTool(0), 1);
    ASSERT_EQ(WaitForChild(), 0);
    EXPECT_EQ(caption, "Tool Arguments");
    EXPECT_EQ(shown, "\"$(DSN)/echo.pl\" \"$(DSN)/prompt.txt\"");  // unexpanded
    const std::string text = testsupport::ReadFile(scratch_ / "prompt.txt");
    EXPECT_NE(text.find("[" + scratch_.path().string() + "]\n"), std::string::npos) << text;
    ASSERT_EQ(ui.log.empty(), false);

    // Cancel starts nothing.
    customcmds::SetPromptUser([](pw::Dialog& d) { d.SendMessage(pw::WM_COMMAND, pw::IDCANCEL); });
    EXPECT_EQ(LaunchTool(0), 0);
}

}  // namespace
