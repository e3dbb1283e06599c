// The host on the headless window model with the test plug-in: what it
// registers shows up in the menus, toolbars and categories; clicks and keys
// run its commands; documents open, change, save and close; bad plug-ins
// and unclaimed files are reported and the host goes on.
#include "frame.h"
#include "host.h"
#include "objects.h"

#include "platform_window/uiscript.h"
#include "platform_window/window.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

namespace {

using namespace hdlworks;
namespace pw = plat::win;
namespace fs = std::filesystem;

// Commands are looked up by class and id together, so these values must equal those the test
// plug-in registers. The bridge script further down repeats the document class as text.
constexpr plat::GUID CLSID_Tools{0x7D1E0001, 0x1A2B, 0x4C3D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
constexpr plat::GUID CLSID_Document{0x7D1E0002, 0x1A2B, 0x4C3D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
constexpr uint32_t ID_HELLO = 40001, ID_COUNT = 40002, ID_APPEND = 40010;

// Gives each test its own desktop, host and frame, with a scratch folder as the install folder.
// The plug-in is not loaded here, because some tests need the host without it or load broken ones
// first.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The desktop is replaced before any window is made on it, and scripted dialog answers
        // left by an earlier test are dropped so that they cannot answer this one's questions.
        pw::Desktop::Reset({1024, 768});
        pw::UiScript::Instance().Clear();
        Host::Options options;
        options.installDir = scratch.path();
        host = Host::Make(options);
        frame = std::make_unique<Frame>(*host.get());
        ASSERT_TRUE(frame->Create({0, 0, 800, 600}));
    }
    // The order matters: the host shuts down while the frame's window still exists, and the frame,
    // which was built on a reference to the host, goes before the host is released.
    void TearDown() override {
        host->Shutdown();
        frame->DestroyWindow();
        frame.reset();
        host.reset();
    }
    void LoadTestPlugIn() {
        // The result is the number of classes installed: the tools class and the document class. A
        // library that fails gives 0. Loading does not start anything; StartPlugIns does that, and
        // the pump then delivers messages that were posted meanwhile.
        ASSERT_EQ(host->LoadPlugInLibrary(TEST_PLUGIN), 2) << ConsoleText();
        host->StartPlugIns();
        pw::TheDesktop().PumpMessages();
    }
    std::string ConsoleText() const {
        std::string s;
        for (const ConsoleLine& l : host->Console()) s += l.text + "\n";
        return s;
    }
    // Searches all lines since the last clear, so a text found here may stem from an earlier step
    // of the same test.
    bool ConsoleHas(const std::string& text) const { return ConsoleText().find(text) != std::string::npos; }
    pw::Point Center(const pw::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    testsupport::ScratchDir scratch;
    ComPtr<Host> host;
    std::unique_ptr<Frame> frame;
};

TEST_F(HostTest, PlugInRegistersCategoryMenuAndToolbar) {
    LoadTestPlugIn();
    EXPECT_TRUE(ConsoleHas("Test plug-in started"));  // it asked to start with the system
    const auto categories = host->Categories();
    // The category comes from the plug-in, so it is searched for among the host's own instead of
    // being expected at a fixed place.
    EXPECT_NE(std::find(categories.begin(), categories.end(), "Test Tools"), categories.end());
    const CommandRecord* hello = host->FindCommandRecord(CLSID_Tools, ID_HELLO);
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->description, "Writes a greeting to the console");
    EXPECT_EQ(hello->toolTip, "Say hello");
    // The document command's image names its plug-in by ProgID.
    const CommandRecord* append = host->FindCommandRecord(CLSID_Document, ID_APPEND);
    ASSERT_NE(append, nullptr);
    EXPECT_EQ(append->progId, "HdlWorksTest.Document.1");
    EXPECT_EQ(append->bitmapIndex, 1u);
    // The ProgID kept in the record is the key to the plug-in's resources, from which bitmapIndex
    // picks the image.
    EXPECT_NE(host->ResourcesOf(append->progId), nullptr);

    ASSERT_EQ(host->Toolbars().size(), 2u);
    EXPECT_EQ(host->Toolbars()[0].name, "Test Toolbar");
    EXPECT_EQ(host->Toolbars()[0].ids, (std::vector<uint32_t>{ID_HELLO, 0, ID_COUNT}));

    auto bar = host->MenuBar();
    ASSERT_GE(bar->Items().size(), 3u);
    // The plug-in's menu stands before the host's File menu; the tests that click title 0 rely on
    // this.
    EXPECT_EQ(bar->Items()[0].caption, "&Test");
    EXPECT_EQ(bar->Items()[1].caption, "&File");
    EXPECT_EQ(host->Templates().size(), 1u);
}

TEST_F(HostTest, ClickingTheMenuItemRunsTheCommand) {
    LoadTestPlugIn();
    auto& desk = pw::TheDesktop();
    // Clicks go to the desktop as screen points, so the frame has to find the title and the item
    // itself, as with a real mouse.
    desk.Click(Center(frame->MenuTitleRect(0)));
    ASSERT_NE(frame->OpenMenu(), nullptr);
    EXPECT_TRUE(desk.IsWindowVisible(frame->OpenMenu()->GetSafeHwnd()));
    desk.Click(Center(frame->OpenMenu()->ItemRect(0)));
    EXPECT_EQ(frame->OpenMenu(), nullptr);  // choosing closes the menu
    EXPECT_TRUE(ConsoleHas("Hello from the test plug-in"));
    EXPECT_EQ(host->StatusPanes()[0], "HELLO");

    // A click outside an open menu closes it and runs nothing.
    desk.Click(Center(frame->MenuTitleRect(0)));
    ASSERT_NE(frame->OpenMenu(), nullptr);
    const size_t lines = host->Console().size();
    // The point lies inside the 800 by 600 frame but away from the menu. The line count taken
    // before shows that the click wrote nothing.
    desk.Click({400, 300});
    EXPECT_EQ(frame->OpenMenu(), nullptr);
    EXPECT_EQ(host->Console().size(), lines);
}

TEST_F(HostTest, CommandStateComesFromThePlugIn) {
    LoadTestPlugIn();
    // Count is enabled until it counted three times; the shortcut follows it.
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(frame->Accelerator('T', kHotkeyControl));
    EXPECT_TRUE(ConsoleHas("Count 3"));
    EXPECT_FALSE(ConsoleHas("Count 4"));
    EXPECT_FALSE(host->UpdateCommand(CLSID_Tools, ID_COUNT).enabled);
    EXPECT_TRUE(host->UpdateCommand(CLSID_Tools, ID_HELLO).enabled);
    EXPECT_FALSE(frame->Accelerator('U', kHotkeyControl));  // no such shortcut
    // The disabled item of the open menu does nothing when clicked.
    auto& desk = pw::TheDesktop();
    desk.Click(Center(frame->MenuTitleRect(0)));
    ASSERT_NE(frame->OpenMenu(), nullptr);
    // Item 1 is the count command, disabled by now after three runs.
    desk.Click(Center(frame->OpenMenu()->ItemRect(1)));
    EXPECT_FALSE(ConsoleHas("Count 4"));
    // Host commands follow the documents: nothing to save yet.
    EXPECT_FALSE(host->UpdateCommand(CLSID_HdlWorksHost, ID_FILE_SAVE).enabled);
    EXPECT_TRUE(host->UpdateCommand(CLSID_HdlWorksHost, ID_FILE_OPEN).enabled);
}

// Covers the stages at which loading can fail: the path, the library, the missing export and
// Install itself. Each gives 0 and a console line naming the cause.
TEST_F(HostTest, BadPlugInsAreNamedAndTheHostGoesOn) {
    const fs::path notElf = scratch / "broken.so";
    testsupport::WriteFile(notElf, "not a library\n");
    struct Case {
        fs::path path;
        std::string message;
    };
    // The messages are parts of lines. The third library loads but lacks the export; the last one
    // has the class and gets as far as Install, which is why its message gives the plug-in's name
    // besides its path.
    const Case cases[] = {
        {notElf, "Plug-in " + notElf.string() + " was not loaded: cannot load library " + notElf.string()},
        {scratch / "missing.so", "was not loaded: cannot load library"},
        {ADDINKIT_LIBRARY, "was not loaded: it does not export HdlWorksPlugInClasses"},
        {"relative/plugin.so", "Plug-in relative/plugin.so was not loaded: not an absolute path"},
        {BROKEN_PLUGIN, "Plug-in Test Tools (" + std::string(BROKEN_PLUGIN) +
                            ") was not installed: Install failed with E_FAIL (0x80004005)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(host->LoadPlugInLibrary(c.path), 0);
        EXPECT_TRUE(ConsoleHas(c.message)) << ConsoleText();
    }
    // What the failed Install registered went with it.
    EXPECT_EQ(host->FindCommandRecord(CLSID_Tools, ID_HELLO), nullptr);
    // The good plug-in still loads, with the same class.
    LoadTestPlugIn();
    EXPECT_NE(host->FindCommandRecord(CLSID_Tools, ID_HELLO), nullptr);
    // A second load of the same library installs nothing and gives 0 again, this time with its own
    // message.
    EXPECT_EQ(host->LoadPlugInLibrary(TEST_PLUGIN), 0);
    EXPECT_TRUE(ConsoleHas("it is loaded already"));
}

TEST_F(HostTest, FilesNobodyOpensAreReported) {
    LoadTestPlugIn();
    testsupport::WriteFile(scratch / "a.xyz", "x\n");
    testsupport::WriteFile(scratch / "noext", "x\n");
    // The test document refuses a file by its content, so this one passes the extension check and
    // fails later, after its window was made.
    testsupport::WriteFile(scratch / "refused.hwt", "REFUSE\n");
    struct Case {
        fs::path file;
        std::string message;
    };
    // The cases go from the file type to the file and then to the document: unknown extension, no
    // extension, missing file, folder, and a document that answers with a failure.
    const Case cases[] = {
        {scratch / "a.xyz", "no plug-in opens '.xyz' files (types that open: .hwt)"},
        {scratch / "noext", "no plug-in opens files without an extension"},
        {scratch / "gone.hwt", "gone.hwt: no such file"},
        {scratch.path(), "it is a folder"},
        {scratch / "refused.hwt", "Test Document refused it (E_FAIL (0x80004005))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        EXPECT_FALSE(host->OpenFile(c.file.string()));
        EXPECT_TRUE(ConsoleHas(c.message)) << ConsoleText();
    }
    EXPECT_TRUE(host->Documents().empty());
    EXPECT_TRUE(host->Windows().empty());  // the refusing document's window went with it
}

TEST_F(HostTest, DocumentOpenModifySaveClose) {
    LoadTestPlugIn();
    const fs::path file = scratch / "notes.hwt";
    testsupport::WriteFile(file, "first\n");
    ASSERT_TRUE(host->OpenFile(file.string())) << ConsoleText();
    ASSERT_EQ(host->Documents().size(), 1u);
    // A copy, not a reference: it keeps the state just after opening. Later checks read
    // Documents() again to see changes.
    const DocumentInfo doc = host->Documents()[0];
    EXPECT_EQ(doc.path, file.string());
    EXPECT_FALSE(doc.modified);
    EXPECT_EQ(host->ActiveDocument(), doc.cookie);
    ASSERT_EQ(host->Windows().size(), 1u);
    EXPECT_TRUE(pw::TheDesktop().IsWindowVisible(host->Windows()[0]->Container()));
    EXPECT_EQ(frame->GetWindowText(), "notes.hwt - hdlworks");

    // Opening it again activates the open one.
    EXPECT_TRUE(host->OpenFile(file.string()));
    EXPECT_EQ(host->Documents().size(), 1u);

    // The document's Modified event reaches the host.
    EXPECT_TRUE(host->RunCommand(CLSID_Document, ID_APPEND));
    EXPECT_TRUE(host->Documents()[0].modified);
    EXPECT_EQ(frame->GetWindowText(), "notes.hwt * - hdlworks");

    // Closing a changed document asks; Cancel keeps it.
    pw::UiScript::Instance().messageBoxAnswers.push_back(pw::IDCANCEL);
    // False here means that the user cancelled; the document stays open with its changes.
    EXPECT_FALSE(host->RunCommand(CLSID_HdlWorksHost, ID_FILE_CLOSE));
    ASSERT_EQ(host->Documents().size(), 1u);
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes.back().text, "Save the changes to " + file.string() + "?");

    // Save As through the (scripted) dialog.
    const fs::path copy = scratch / "copy.hwt";
    pw::UiScript::Instance().fileAnswers.push_back(copy.string());
    EXPECT_TRUE(host->RunCommand(CLSID_HdlWorksHost, ID_FILE_SAVE_AS));
    // The copy holds the original line and the appended one. From here on the document belongs to
    // the new path, and the old file keeps its old content because it was never saved.
    EXPECT_EQ(testsupport::ReadFile(copy), "first\nline 2\n");
    EXPECT_FALSE(host->Documents()[0].modified);
    EXPECT_EQ(host->Documents()[0].path, copy.string());
    EXPECT_EQ(testsupport::ReadFile(file), "first\n");  // the original is untouched

    // Unchanged now: closes without asking.
    const size_t asked = pw::UiScript::Instance().messageBoxes.size();
    EXPECT_TRUE(host->RunCommand(CLSID_HdlWorksHost, ID_FILE_CLOSE));
    EXPECT_TRUE(host->Documents().empty());
    EXPECT_TRUE(host->Windows().empty());
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes.size(), asked);
    EXPECT_EQ(frame->GetWindowText(), "hdlworks");
}

TEST_F(HostTest, WindowMenuSwitchesBetweenDocuments) {
    LoadTestPlugIn();
    for (const char* name : {"one.hwt", "two.hwt"}) {
        testsupport::WriteFile(scratch / name, std::string(name) + "\n");
        ASSERT_TRUE(host->OpenFile((scratch / name).string()));
    }
    ASSERT_EQ(host->Windows().size(), 2u);
    // The Window menu lists both; the latest is active and shown.
    auto bar = host->MenuBar();
    const auto& items = bar->Items();
    // Found by caption, since the menus that plug-ins add shift the positions.
    auto window = std::find_if(items.begin(), items.end(), [](auto& i) { return i.caption == "&Window"; });
    ASSERT_NE(window, items.end());
    ASSERT_EQ(window->popup->Items().size(), 2u);
    EXPECT_EQ(window->popup->Items()[0].caption, "&1 " + (scratch / "one.hwt").string());
    // Window commands count from ID_WINDOW_FIRST, so plus 1 is the second window, two.hwt, which
    // was opened last. Captions count from 1: index 0 shows as "&1".
    EXPECT_EQ(host->UpdateCommand(CLSID_HdlWorksHost, ID_WINDOW_FIRST + 1).check, 1);
    auto& desk = pw::TheDesktop();
    EXPECT_FALSE(desk.IsWindowVisible(host->Windows()[0]->Container()));
    // Exactly one container is visible at a time: activating the first window hides the second and
    // moves the active document and the title with it.
    EXPECT_TRUE(host->RunCommand(CLSID_HdlWorksHost, ID_WINDOW_FIRST));
    EXPECT_TRUE(desk.IsWindowVisible(host->Windows()[0]->Container()));
    EXPECT_FALSE(desk.IsWindowVisible(host->Windows()[1]->Container()));
    EXPECT_EQ(host->Documents()[0].cookie, host->ActiveDocument());
    EXPECT_EQ(frame->GetWindowText(), "one.hwt - hdlworks");
    // Commands of the document plug-in go to the active document.
    EXPECT_TRUE(host->RunCommand(CLSID_Document, ID_APPEND));
    EXPECT_TRUE(host->Documents()[0].modified);
    EXPECT_FALSE(host->Documents()[1].modified);
}

TEST_F(HostTest, OpenDialogAndConsoleLog) {
    LoadTestPlugIn();
    const fs::path log = scratch / "console.log";
    host->SetConsoleLog(log);
    const fs::path file = scratch / "b.hwt";
    testsupport::WriteFile(file, "b\n");
    // Ctrl+O asks for a file through the dialog, which takes this queued path instead of showing
    // itself.
    pw::UiScript::Instance().fileAnswers.push_back(file.string());
    EXPECT_TRUE(frame->Accelerator('O', kHotkeyControl));
    EXPECT_EQ(host->Documents().size(), 1u);
    host->Idle();
    EXPECT_NE(testsupport::ReadFile(log).find("Opened " + file.string()), std::string::npos);
    // The filter is pairs of text and pattern parted by bars, ended by a double bar. The document
    // template supplies the first pair, the host the second.
    EXPECT_EQ(host->OpenFilter(), "Test Text Files (*.hwt)|*.hwt|All Files (*.*)|*.*||");
}

TEST_F(HostTest, ServicesAnswerAsTheContractSays) {
    LoadTestPlugIn();
    using namespace hostframe;
    // The framework answers every service, and the connector the console.
    const GUID* services[] = {&IID_IFrameConnector,      &IID_IFrameWindowServer,     &IID_ISystemRegistry,
                              &IID_IFrameCommandServer,  &IID_IFrameCommandSinkServer, &IID_IFrameMenuServer,
                              &IID_IPlugInStartup,       &IID_IFrameWorkspaceRecordServer, &IID_IFrameScriptHost,
                              &IID_IHostVariables,       &IID_IFrameDocTemplateServer, &IID_IFrameToolbarServer,
                              &IID_IFrameStatusBar,      &plat::com::IID_IConnectionPointContainer};
    for (const GUID* iid : services) {
        // Declared inside the loop so that each reference is released before the next service is
        // asked for.
        ComPtr<IUnknown> s;
        EXPECT_EQ(host->QueryInterface(*iid, reinterpret_cast<void**>(s.put())), S_OK) << iid->ToString();
    }
    ComPtr<IFrameConnector> connector;
    ASSERT_EQ(host->QueryInterface(IID_IFrameConnector, reinterpret_cast<void**>(connector.put())), S_OK);
    ComPtr<IDesignVariableSource> vars;
    // The variables are reached like a plug-in, by a class of their own, although the host itself
    // provides them.
    ASSERT_EQ(connector->ConnectPlugIn(&CLSID_DesignVariableProvider, &IID_IDesignVariableSource,
                                       reinterpret_cast<void**>(vars.put())),
              S_OK);
    BSTR value = nullptr;
    // The caller owns the returned string and frees it. An unknown name is an error, not an empty
    // value.
    EXPECT_EQ(vars->GetVariableValue("WorkDir", &value), S_OK);
    plat::com::SysFreeString(value);
    EXPECT_EQ(vars->GetVariableValue("NoSuch", &value), E_INVALIDARG);

    // A running plug-in is reached by class; a document class by file.
    ComPtr<IPlugIn> tools;
    EXPECT_EQ(connector->ConnectPlugIn(&CLSID_Tools, &IID_IPlugIn, reinterpret_cast<void**>(tools.put())), S_OK);
    ComPtr<IPlugIn> none;
    // The document class is registered but has no instance to reach by class, so the connector
    // fails instead of creating one.
    EXPECT_EQ(connector->ConnectPlugIn(&CLSID_Document, &IID_IPlugIn, reinterpret_cast<void**>(none.put())), E_FAIL);

    // The shared key holds InstallDir; the user key of a plug-in opens.
    ComPtr<ISystemRegistry> reg;
    ASSERT_EQ(host->QueryInterface(IID_ISystemRegistry, reinterpret_cast<void**>(reg.put())), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(reg->GetSystemSharedKey(&key), S_OK);
    // The buffer starts zeroed, so the text is terminated whatever length comes back; size goes in
    // as the capacity, 512.
    char dir[512] = {};
    uint32_t type = 0, size = sizeof dir;
    EXPECT_EQ(plat::RegQueryValueEx(key, "InstallDir", &type, reinterpret_cast<uint8_t*>(dir), &size),
              plat::ERROR_SUCCESS);
    EXPECT_EQ(std::string(dir), scratch.path().string());
    // The caller closes each key it was given; the variable is then reused for the next one.
    plat::RegCloseKey(key);
    ASSERT_EQ(reg->GetUserPlugInDataKey(&CLSID_Tools, &key), S_OK);
    plat::RegCloseKey(key);

    // A plug-in that closes itself goes when its call has returned.
    ComPtr<IPlugIn> again;
    ASSERT_EQ(connector->ConnectPlugIn(&CLSID_Tools, &IID_IPlugIn, reinterpret_cast<void**>(again.put())), S_OK);
    uint32_t cookie = 0;
    // The connector does not tell the cookie of a plug-in, so the loop tries 1 to 9 and compares
    // pointers. It stops at the first match; 0 stands for not found.
    for (uint32_t c = 1; c < 10 && !cookie; ++c) {
        ComPtr<IPlugIn> p;
        if (connector->ConnectPlugInWithCookie(c, &IID_IPlugIn, reinterpret_cast<void**>(p.put())) == S_OK &&
            p.get() == again.get())
            cookie = c;
    }
    ASSERT_NE(cookie, 0u);
    // The close is accepted at once but carried out in Idle, so the plug-in can ask for it from
    // inside its own call.
    EXPECT_EQ(connector->ClosePlugIn(cookie), S_OK);
    host->Idle();
    ComPtr<IPlugIn> gone;
    EXPECT_EQ(connector->ConnectPlugIn(&CLSID_Tools, &IID_IPlugIn, reinterpret_cast<void**>(gone.put())), E_FAIL);
    // Its command starts it again.
    EXPECT_TRUE(host->RunCommand(CLSID_Tools, ID_HELLO));
    EXPECT_EQ(connector->ConnectPlugIn(&CLSID_Tools, &IID_IPlugIn, reinterpret_cast<void**>(gone.put())), S_OK);
}

// ---- Scripts: run in the host's own process through scripthost -------------

class HostScripts : public HostTest {
protected:
    // The base part must run first, as it makes the host that is queried here.
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(host->QueryInterface(hostframe::IID_IFrameScriptHost, reinterpret_cast<void**>(scripts.put())), S_OK);
    }
    // Writes and runs a script; RunScriptFile's result.
    HRESULT Run(const std::string& name, const std::string& text, const std::string& arguments = "") {
        testsupport::WriteFile(scratch / name, text);
        return RunFile((scratch / name).string(), arguments);
    }
    HRESULT RunFile(const std::string& file, const std::string& arguments) {
        // Strings passed in stay the caller's, so both are freed after the call, whether it
        // succeeded or not.
        hostframe::BSTR f = MakeBstr(file), a = MakeBstr(arguments);
        const HRESULT hr = scripts->RunScriptFile(f, a, 0, 0);
        plat::com::SysFreeString(f);
        plat::com::SysFreeString(a);
        return hr;
    }
    int32_t Status() {
        // The start value -2 differs from the -1 reported when no script ran, so a call that
        // writes nothing is noticed.
        int32_t status = -2;
        scripts->GetLastExitStatus(&status);
        return status;
    }
    // The console's lines of one kind after the "Running" line.
    std::vector<std::string> Lines(int32_t kind) const {
        std::vector<std::string> lines;
        // Searching backwards from position 0 can match only at the start, so this drops lines
        // that begin with "Running " and keeps those that hold it further on.
        for (const ConsoleLine& l : host->Console())
            if (l.kind == kind && l.text.rfind("Running ", 0) != 0) lines.push_back(l.text);
        return lines;
    }

    ComPtr<hostframe::IFrameScriptHost> scripts;
};

TEST_F(HostScripts, OutputLinesGoToTheConsoleAndInputIsEmpty) {
    // The last line has no line end: it is shown when the script ends.
    EXPECT_EQ(Run("lines.pl",
                  "my $in = <STDIN>; print defined $in ? \"input\\n\" : \"no input\\n\";\n"
                  "print \"one\\ntwo\\n\"; print STDERR \"warned\\n\"; print 'no end'; exit 3;\n"),
              S_OK);
    EXPECT_EQ(Status(), 3);
    EXPECT_EQ(Lines(kConsoleInfo), (std::vector<std::string>{"no input", "one", "two", "no end"}));
    // Standard error becomes error lines, and a status other than 0 adds one from the host.
    EXPECT_EQ(Lines(kConsoleError), (std::vector<std::string>{"warned", "The script ended with status 3"}));
    // Starts at 1 so that the check for 0 fails if the call leaves it alone.
    hostframe::BOOL running = 1;
    EXPECT_EQ(scripts->IsScriptRunning(&running), S_OK);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(scripts->WaitForScripts(), S_OK);
    // A script that ends well leaves status 0 and no error line.
    host->ClearConsole();
    EXPECT_EQ(Run("fine.pl", "print \"fine\\n\";\n"), S_OK);
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(Lines(kConsoleError).empty()) << ConsoleText();
}

TEST_F(HostScripts, DieGivesAnErrorLineAndPerlsFailureStatus) {
    // The message ends in a line break, so Perl adds no file and line to it. A die with no earlier
    // error code gives status 255, and the line after it never runs.
    EXPECT_EQ(Run("dies.pl", "print \"before\\n\";\ndie \"broken here\\n\";\nprint \"after\\n\";\n"), S_OK);
    EXPECT_EQ(Status(), 255);
    EXPECT_EQ(Lines(kConsoleInfo), std::vector<std::string>{"before"});
    EXPECT_EQ(Lines(kConsoleError), (std::vector<std::string>{"broken here", "The script ended with status 255"}));
    // A syntax error is reported the same way, with Perl's message.
    host->ClearConsole();
    EXPECT_EQ(Run("syntax.pl", "print \"x\" +;\n"), S_OK);
    EXPECT_NE(Status(), 0);
    EXPECT_TRUE(ConsoleHas("syntax error")) << ConsoleText();
}

TEST_F(HostScripts, ArgumentsAreSplitAsScripthostSplitsThem) {
    // The script's folder has a blank and a single quote in it.
    const fs::path dir = scratch / "my 'scripts'";
    fs::create_directories(dir);
    // The brackets make blanks and empty arguments visible in the output.
    testsupport::WriteFile(dir / "args.pl", "print \"[$_]\\n\" for @ARGV;\n");
    struct Case {
        std::string arguments;
        std::vector<std::string> argv;
    };
    // In the third case blanks in a row separate once, either quote may enclose the other, ""
    // gives an empty argument, and the quote inside x"y is an ordinary character because it does
    // not start a word.
    const Case cases[] = {
        {"", {}},
        {"a b", {"[a]", "[b]"}},
        {"  \"b c\"  'd \"e\"' \"\" x\"y", {"[b c]", "[d \"e\"]", "[]", "[x\"y]"}},
        {"\"it's\" 'say \"hi\"'", {"[it's]", "[say \"hi\"]"}},
    };
    for (const Case& c : cases) {
        // Each case compares the whole list of lines, so the output of the one before has to go.
        host->ClearConsole();
        EXPECT_EQ(RunFile((dir / "args.pl").string(), c.arguments), S_OK) << c.arguments;
        EXPECT_EQ(Lines(kConsoleInfo), c.argv) << c.arguments;
        EXPECT_EQ(Status(), 0);
    }
    // Redirections are scripthost's too: into the scratch folder.
    const fs::path out = scratch / "out.txt";
    // A word that begins with > names the output file and is not passed on, so the script sees the
    // single argument "one".
    EXPECT_EQ(RunFile((dir / "args.pl").string(), "one \">" + out.string() + "\""), S_OK);
    EXPECT_EQ(testsupport::ReadFile(out), "[one]\n");
    // What cannot be split runs nothing and says why.
    host->ClearConsole();
    // The quote is never closed. The call fails before any script starts, which leaves -1 as the
    // status.
    EXPECT_EQ(RunFile((dir / "args.pl").string(), "\"open"), E_INVALIDARG);
    EXPECT_EQ(Status(), -1);
    EXPECT_TRUE(ConsoleHas("its arguments cannot be split")) << ConsoleText();
    // Any negative result is a failure; the console line carries the reason.
    EXPECT_LT(RunFile((scratch / "none.pl").string(), "a"), 0);
    EXPECT_TRUE(ConsoleHas("Cannot run the script " + (scratch / "none.pl").string() + ": no such file"));
}

TEST_F(HostScripts, ABareNameRunsFromTheScriptFolder) {
    // The script folder lies under the install folder, which the fixture set to the scratch
    // folder. The name has no folder part, so it is looked up there.
    fs::create_directories(scratch / "share" / "hdlworks" / "scripts");
    testsupport::WriteFile(scratch / "share" / "hdlworks" / "scripts" / "installed.pl",
                           "print \"installed: @ARGV\\n\";\n");
    EXPECT_EQ(RunFile("installed.pl", "x"), S_OK);
    EXPECT_EQ(Lines(kConsoleInfo), std::vector<std::string>{"installed: x"}) << ConsoleText();
    EXPECT_LT(RunFile("not-installed.pl", ""), 0);
    EXPECT_TRUE(ConsoleHas("Cannot run the script not-installed.pl: no such file"));
}

TEST_F(HostScripts, ScriptReachesTheFrameThroughHostbridge) {
    LoadTestPlugIn();
    const fs::path doc = scratch / "bridged.hwt";
    testsupport::WriteFile(doc, "from a script\n");
    // The script opens a document by the class also known as CLSID_Document, asking for IUnknown,
    // then fetches it again as document 0 and prints its path. It releases the reference it got
    // from the query.
    const std::string script =
        "use strict; use warnings; use Veltrix::hostbridge;\n"
        "my ($file) = @ARGV;\n"
        "print 'frame=', ($Veltrix::hostbridge::Unknown ? 'yes' : 'no'), \"\\n\";\n"
        "print 'key=', (defined Veltrix__hostbridge::SystemRegistry::GetSystemSharedKey() ? 'yes' : 'no'), \"\\n\";\n"
        "my $d = Veltrix__hostbridge::FrameConnector::OpenDocumentPlugIn('7D1E0002-1A2B-4C3D-8E9F-102132435465', 0,"
        " $file, '', '', '00000000-0000-0000-C000-000000000046') or die \"not opened\\n\";\n"
        "my $doc = Veltrix__hostbridge::FrameConnector::QueryPlugInDocument(0);\n"
        "print 'path=', Veltrix__hostbridge::PlugInDocument::GetPathName($doc), \"\\n\";\n"
        "Veltrix__hostbridge::PlugInDocument::Release($doc);\n";
    host->ClearConsole();
    // Single quotes around the path keep it one argument even if the folder's name has a blank.
    EXPECT_EQ(Run("bridge.pl", script, "'" + doc.string() + "'"), S_OK);
    EXPECT_EQ(Status(), 0) << ConsoleText();
    // The plug-in's own line comes between the script's.
    EXPECT_EQ(Lines(kConsoleInfo),
              (std::vector<std::string>{"frame=yes", "key=yes", "Opened " + doc.string(), "path=" + doc.string()}))
        << ConsoleText();
    const auto docs = host->Documents();
    // The document outlives the script: it is the host's and stays open after the script's
    // references are gone.
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].path, doc.string());
    // The frame was handed over for the run only.
    EXPECT_EQ(std::getenv("VELTRIX_HOSTBRIDGE_UNKNOWN"), nullptr);
}

TEST_F(HostScripts, EscapeStopsARunningScriptAndTheWindowsStayAlive) {
    // The pump stands in for the display: it counts and, the third time,
    // the user presses Escape.  A second script meanwhile is refused.
    int pumped = 0;
    host->SetScriptPump([&] {
        // The second call comes from inside the first, while the script loops. The file exists, as
        // Run wrote it before starting, so the refusal can come only from the running script.
        if (++pumped == 2) {
            EXPECT_LT(RunFile((scratch / "loop.pl").string(), ""), 0);
            EXPECT_TRUE(ConsoleHas("another script is running"));
            hostframe::BOOL running = 0;
            scripts->IsScriptRunning(&running);
            EXPECT_EQ(running, 1);
        }
        if (pumped == 3) {
            // True means that the frame took the key as a stop request.
            EXPECT_TRUE(frame->Accelerator(pw::VK_ESCAPE, 0));
        }
    });
    EXPECT_EQ(Run("loop.pl", "print \"looping\\n\"; my $n = 0; while (1) { $n++ }\n"), S_OK);
    // The pump is not called again after Escape, so the stop takes effect at once. Run still gives
    // S_OK; the stop shows in the status and on the console.
    EXPECT_EQ(pumped, 3);
    EXPECT_NE(Status(), 0);
    EXPECT_TRUE(ConsoleHas("looping"));
    EXPECT_TRUE(ConsoleHas("The script was stopped")) << ConsoleText();
    // Escape with no script running is no stop request for the next one.
    EXPECT_FALSE(frame->Accelerator(pw::VK_ESCAPE, 0));
    host->SetScriptPump(nullptr);
    EXPECT_EQ(Run("after.pl", "print \"after\\n\";\n"), S_OK);
    EXPECT_EQ(Status(), 0);
}

TEST_F(HostScripts, QuitWhileAScriptRunsStopsItThenQuits) {
    int quits = 0;
    frame->SetQuitHandler([&] { ++quits; });
    // SendMessage returns after the close was handled, so the request arrives while Run is still
    // on the stack. Quitting has to wait until the script has been stopped.
    host->SetScriptPump([&] { frame->SendMessage(pw::WM_CLOSE); });
    EXPECT_EQ(Run("loop.pl", "1 while 1;\n"), S_OK);
    EXPECT_TRUE(ConsoleHas("The script was stopped")) << ConsoleText();
    // The handler only counts, so the test goes on after the quit and can check that it came once.
    EXPECT_EQ(quits, 1);
}

// Where the script host or Perl is missing, the console names it and no
// other interpreter stands in.
std::string MissingScriptHostError(const Host::Options& options, const fs::path& folder) {
    pw::Desktop::Reset({1024, 768});
    auto host = Host::Make(options);
    // The script prints a marker no path or message holds by chance.
    testsupport::WriteFile(folder / "x.pl", "print \"stand-in interpreter ran x.pl\\n\";\n");
    hostframe::BSTR f = MakeBstr((folder / "x.pl").string()), a = MakeBstr("");
    const HRESULT hr = host->RunScriptFile(f, a, 0, 0);
    plat::com::SysFreeString(f);
    plat::com::SysFreeString(a);
    std::string errors;
    for (const ConsoleLine& l : host->Console()) {
        // Checks the lines of every kind, since output of a script that ran after all would not be
        // an error line.
        EXPECT_EQ(l.text.find("stand-in interpreter ran"), std::string::npos) << l.text;
        if (l.kind == kConsoleError) errors += l.text;
    }
    host->Shutdown();
    return hr == E_FAIL ? errors : "RunScriptFile answered " + std::to_string(hr);
}

TEST(HostScriptsMissing, NoScriptHostLibrary) {
    testsupport::ScratchDir scratch;
    Host::Options options;
    options.installDir = scratch.path();
    // Nothing creates this folder, so the library cannot be found there; the error must give the
    // full path that was tried.
    options.scriptHostDir = scratch / "lib";
    const std::string error = MissingScriptHostError(options, scratch.path());
    EXPECT_NE(error.find("the script host " + (scratch / "lib" / "libscripthost.so").string() + " was not loaded"),
              std::string::npos)
        << error;
}

TEST(HostScriptsMissing, NoPerlInTheFolder) {
    testsupport::ScratchDir scratch;
    Host::Options options;
    options.installDir = scratch.path();
    // Here the script host keeps its default place and just Perl's folder is missing, so the error
    // has to name Perl with that folder.
    options.perlDir = (scratch / "noperl").string();
    const std::string error = MissingScriptHostError(options, scratch.path());
    EXPECT_NE(error.find("Perl (" + (scratch / "noperl").string()), std::string::npos) << error;
    EXPECT_NE(error.find("was not loaded"), std::string::npos) << error;
}

TEST(HdlWorksProgram, HeadlessRunReportsWhatDidNotOpen) {
    testsupport::ScratchDir scratch;
    testsupport::WriteFile(scratch / "a.hwt", "a\n");
    testsupport::WriteFile(scratch / "b.xyz", "b\n");
    // Runs the real program as a process of its own. Without a window the console lines go to
    // standard error, where the test reads them.
    auto ok = testsupport::Run({HDLWORKS_PROGRAM, "--headless", "--no-plugin-folder", "--plugin", TEST_PLUGIN,
                                (scratch / "a.hwt").string()});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_NE(ok.err.find("Opened " + (scratch / "a.hwt").string()), std::string::npos) << ok.err;
    auto bad = testsupport::Run({HDLWORKS_PROGRAM, "--headless", "--no-plugin-folder", "--plugin", TEST_PLUGIN,
                                 (scratch / "b.xyz").string()});
    // The exit status tells the cases apart: 0 when the files opened, 1 when one did not, 2 when
    // the command line itself is wrong, as with a geometry that is not a size.
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("no plug-in opens '.xyz' files"), std::string::npos) << bad.err;
    auto geometry = testsupport::Run({HDLWORKS_PROGRAM, "--headless", "--geometry", "huge"});
    EXPECT_EQ(geometry.exitCode, 2);
}

}  // namespace
