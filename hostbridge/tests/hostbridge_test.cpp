// Scripts drive the stand-in desktop host through hostbridge: they open a
// waveform document, read a signal's value at a time, run an editing command
// and reach the frame's other services, in the host's own process.
#include "host.h"
#include "frame.h"

#include "platform_window/uiscript.h"
#include "platform_window/window.h"
#include "scripthost/scripthost.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace pw = plat::win;
using hdlworks::Host;
using plat::com::ComPtr;

// Class and interface ids in the form hostbridge takes: five hex groups without braces. The first
// has to stay equal to CLSID_TestWave in the wave plug-in, or OpenDocumentPlugIn finds no document
// class; the second is the standard id of IDispatch, which is what lets a script call
// $wave->Value.
const char* const kWave = "5E7B0A11-2C4D-4E6F-8192-A3B4C5D6E7F8";
const char* const kDispatch = "00020400-0000-0000-C000-000000000046";

// Collects what a script prints. The two callbacks are static because the interpreter takes plain
// function pointers, so the Output object travels as the data argument. Text is appended by its
// given length and that length is returned, as a write that took everything would.
struct Output {
    std::string out, err;
    static int Out(const char* text, int length, void* data) {
        static_cast<Output*>(data)->out.append(text, size_t(length));
        return length;
    }
    static int Err(const char* text, int length, void* data) {
        static_cast<Output*>(data)->err.append(text, size_t(length));
        return length;
    }
};

class Bridge : public ::testing::Test {
protected:
    // Order matters here: the host comes before the frame built on it, and the plug-in library is
    // loaded before StartPlugIns. The scripted desktop is a shared instance, so it is cleared
    // first, or message boxes from one test would still be listed in the next.
    void SetUp() override {
        pw::Desktop::Reset({1024, 768});
        pw::UiScript::Instance().Clear();
        Host::Options options;
        options.installDir = scratch_.path();
        host_ = Host::Make(options);
        // The frame is built on a reference to the host, so the host has to outlive it. Both exist
        // before the first ASSERT, which matters because TearDown also runs after a failed SetUp
        // and uses them without a check.
        frame_ = std::make_unique<hdlworks::Frame>(*host_.get());
        ASSERT_TRUE(frame_->Create({0, 0, 800, 600}));
        ASSERT_EQ(host_->LoadPlugInLibrary(WAVE_PLUGIN), 1);
        host_->StartPlugIns();
        ASSERT_TRUE(scripthost::Initialize(nullptr, scratch_.path().c_str(), HOSTBRIDGE_PERL5LIB, true));
        perl_ = scripthost::KPerl::Create();
        ASSERT_NE(perl_, nullptr);
        // The interpreter keeps a pointer to output_, a member of the fixture, so TearDown deletes
        // the interpreter while that member is still alive.
        perl_->StdOut(Output::Out, &output_);
        perl_->StdErr(Output::Err, &output_);
        testsupport::WriteFile(scratch_ / "drawn.tsbw",
                               testsupport::ReadFile(testsupport::SourcePath("benchmaker/tests/data/drawn.sbw")));
    }
    // Undoes SetUp in reverse. Perl goes first, while the host and its objects still exist for
    // anything the interpreter releases; then the plug-ins shut down, the window closes, and the
    // frame is freed before the host it refers to. The null check covers a SetUp that stopped
    // before Create.
    void TearDown() override {
        if (perl_) perl_->Delete();
        host_->Shutdown();
        frame_->DestroyWindow();
        frame_.reset();
        host_.reset();
    }
    // Runs a script with the frame handed over, as the host does.
    int RunWithFrame(const std::string& name, const std::string& text, const std::string& args = "") {
        // The script lands in the scratch folder that SetUp gave to Initialize, and Run then gets
        // its bare name. The args follow after a space as one command line, so callers quote a
        // path themselves.
        testsupport::WriteFile(scratch_ / name, text);
        plat::com::IUnknown* frame = nullptr;
        // The pointer crosses into Perl as a decimal number in an environment variable, which
        // carries no reference of its own. The one taken here keeps the object alive through Run
        // and is given back afterwards. The variable is removed again so that a later run in this
        // process starts without the frame.
        host_->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(&frame));
        ::setenv("VELTRIX_HOSTBRIDGE_UNKNOWN", std::to_string(reinterpret_cast<uintptr_t>(frame)).c_str(), 1);
        const int status = perl_->Run("perl", (name + " " + args).c_str());
        ::unsetenv("VELTRIX_HOSTBRIDGE_UNKNOWN");
        frame->Release();
        return status;
    }

    // Members are destroyed from the bottom up, so the scratch folder, declared first, is removed
    // last, after the host and frame that were given its path.
    testsupport::ScratchDir scratch_;
    ComPtr<Host> host_;
    std::unique_ptr<hdlworks::Frame> frame_;
    // A raw pointer that the fixture owns: it is freed by Delete in TearDown, not by a destructor.
    scripthost::KPerl* perl_ = nullptr;
    Output output_;
};

// Follows one document through reads, a command and its state. Reading leaves modified at 0; the
// set command makes y 1 from 10ns to 20ns, so y at 15ns reads 1 and modified becomes 1. The
// refused command prints 0 without ending the script. While the first document pointer is held, a
// second query for document 0 is expected to give undef.
TEST_F(Bridge, ScriptOpensAWaveformReadsValuesAndRunsACommand) {
    const std::string script = std::string("use strict; use warnings; use Veltrix::hostbridge;\n") +
                               "my ($file) = @ARGV;\n"
                               "my $FC = 'Veltrix__hostbridge::FrameConnector';\n"
                               "my $wave = Veltrix__hostbridge::FrameConnector::OpenDocumentPlugIn('" +
                               kWave + "', 1, $file, '', '', '" + kDispatch +
                               "') or die \"not opened\\n\";\n"
                               "print 'clk@10ns=', $wave->Value('clk', '10ns'), \"\\n\";\n"
                               "print 'clk@15ns=', $wave->Value('clk', '15 ns'), \"\\n\";\n"
                               "my $doc = Veltrix__hostbridge::FrameConnector::QueryPlugInDocument(0);\n"
                               "print 'again=', defined(Veltrix__hostbridge::FrameConnector::QueryPlugInDocument(0)) "
                               "? 'pointer' : 'undef', \"\\n\";\n"
                               "print 'path=', Veltrix__hostbridge::PlugInDocument::GetPathName($doc) eq $file ? 'same' "
                               ": 'other', \"\\n\";\n"
                               "print 'modified=', Veltrix__hostbridge::PlugInDocument::IsModified($doc), \"\\n\";\n"
                               "print 'set=', Veltrix__hostbridge::PlugInDocument::ExecuteCommandString($doc, 'set y "
                               "10ns 20ns 1'), \"\\n\";\n"
                               "print 'bad=', Veltrix__hostbridge::PlugInDocument::ExecuteCommandString($doc, 'nonsense'), "
                               "\"\\n\";\n"
                               "print 'y@15ns=', $wave->Value('y', '15ns'), \"\\n\";\n"
                               "print 'modified=', Veltrix__hostbridge::PlugInDocument::IsModified($doc), \"\\n\";\n"
                               "print 'template=', Veltrix__hostbridge::PlugInDocument::GetTemplate($doc), \"\\n\";\n"
                               "print 'exid=', defined(Veltrix__hostbridge::PlugInDocument::GetExtendedIdentifier($doc)) "
                               "? 'text' : 'undef', \"\\n\";\n"
                               "Veltrix__hostbridge::PlugInDocument::Release($doc);\n";
    // The path goes to the script in single quotes so that it arrives as one argument, and
    // path=same compares it with what the plug-in reports.
    const std::string file = (scratch_ / "drawn.tsbw").string();
    EXPECT_EQ(RunWithFrame("wave.pl", script, "'" + file + "'"), 0) << output_.err;
    EXPECT_EQ(output_.out,
              "clk@10ns=0\nclk@15ns=1\nagain=undef\npath=same\nmodified=0\nset=1\nbad=0\ny@15ns=1\nmodified=1\n"
              "template=0\nexid=undef\n");
    EXPECT_EQ(output_.err, "");
}

TEST_F(Bridge, IdentifiersAreCheckedBeforeAnyHostCall) {
    // Braces, short groups and texts that end early are refused (undef, no
    // call); lower case is accepted, and so is text after the last group.
    const std::string lower = "5e7b0a11-2c4d-4e6f-8192-a3b4c5d6e7f8";
    // Eight class ids are tried in turn. The braced one, the one with a seven-digit first group,
    // the ones that stop early and the one with eleven digits at the end give undef; the
    // lower-case one, the exact one and the one with trailing words give an OLE object. A ninth
    // call has a good class id but an interface that Wave does not answer, so it also ends as
    // undef.
    const std::string script =
        std::string("use Veltrix::hostbridge;\n") + "my ($file) = @ARGV;\n" + "for my $id ('{" + kWave + "}', '" +
        lower + "', '5E7B0A1-2C4D-4E6F-8192-A3B4C5D6E7F8', '" + kWave +
        "', '5E7B0A11-2C4D', '', '5E7B0A11-2C4D-4E6F-8192-A3B4C5D6E7F', '" + kWave +
        " and more') {\n"
        "  my $o = Veltrix__hostbridge::FrameConnector::OpenDocumentPlugIn($id, 1, $file, '', '', '" +
        kDispatch +
        "');\n"
        "  print defined($o) ? ref($o) : 'undef', \"\\n\";\n"
        "}\n"
        "print defined(Veltrix__hostbridge::FrameConnector::OpenDocumentPlugIn('" +
        kWave + "', 1, $file, '', '', '11111111-2222-3333-4444-555555555555')) ? 'object' : 'undef', \"\\n\";\n" +
        "for my $call (sub { Veltrix__hostbridge::FrameWindowServer::GetActivePlugInWindow(1) },\n"
        "              sub { Veltrix__hostbridge::PlugInDocument::Save(1) }) {\n"
        "  eval { $call->() }; (my $e = $@) =~ s/ at .*//s; print \"$e\\n\";\n"
        "}\n";
    const std::string file = (scratch_ / "drawn.tsbw").string();
    EXPECT_EQ(RunWithFrame("ids.pl", script, "'" + file + "'"), 0) << output_.err;
    // The last two lines come from calls with a wrong argument count, one too many and one too
    // few. Each dies with its usage text inside eval, and the substitution cuts Perl's " at file
    // line" ending, so the expected text does not depend on where the script lies.
    EXPECT_EQ(output_.out,
              "undef\nOLE\nundef\nOLE\nundef\nundef\nundef\nOLE\nundef\n"
              "Usage: FrameWindowServer::GetActivePlugInWindow()\n"
              "Usage: PlugInDocument::Save(pDocument,filename)\n");
}

TEST_F(Bridge, RegistryKeysAndMessageBoxesGoThroughTheFrame) {
    auto& ui = pw::UiScript::Instance();
    // Answers are used up in order: 6 reaches the script as yes and 7 as no. The later
    // MessageBoxOK needs none, since its result is not looked at.
    ui.messageBoxAnswers = {6, 7};
    const std::string script =
        "use Veltrix::hostbridge;\n"
        "my $key = Veltrix__hostbridge::SystemRegistry::GetSystemSharedKey();\n"
        "print defined($key) && $key > 0 ? 'key' : 'none', \"\\n\";\n"
        "print Veltrix__hostbridge::hostlib::MessageBoxYesNo('Go on?'), ',',\n"
        "      Veltrix__hostbridge::hostlib::MessageBoxYesNo('Really?'), \"\\n\";\n"
        "Veltrix__hostbridge::hostlib::MessageBoxOK('Done');\n";
    EXPECT_EQ(RunWithFrame("boxes.pl", script), 0) << output_.err;
    EXPECT_EQ(output_.out, "key\nyes,no\n");
    ASSERT_EQ(ui.messageBoxes.size(), 3u);
    EXPECT_EQ(ui.messageBoxes[0].caption, "Sabrel");
    EXPECT_EQ(ui.messageBoxes[0].type, pw::MB_YESNO);
    EXPECT_EQ(ui.messageBoxes[2].text, "Done");
    // A null owner would mean the box was raised without a window behind it, that is, not through
    // the frame.
    EXPECT_NE(ui.messageBoxes[0].owner, pw::HWND{});
}

// Calls Run directly instead of RunWithFrame, so the environment variable is not set. The
// functions then have to fail softly: undef for the box and the key, 0 for ClosePlugIn, and exit
// status 0 for the script.
TEST_F(Bridge, WithoutTheFrameNothingReachesTheHost) {
    testsupport::WriteFile(scratch_ / "alone.pl",
                           "use Veltrix::hostbridge;\n"
                           "print defined(Veltrix__hostbridge::hostlib::MessageBoxYesNo('x')) ? 'def' : 'undef', "
                           "\"\\n\";\n"
                           "print defined(Veltrix__hostbridge::SystemRegistry::GetSystemSharedKey()) ? 'def' : "
                           "'undef', \"\\n\";\n"
                           "print Veltrix__hostbridge::FrameConnector::ClosePlugIn(1), \"\\n\";\n");
    EXPECT_EQ(perl_->Run("perl", "alone.pl"), 0) << output_.err;
    EXPECT_EQ(output_.out, "undef\nundef\n0\n");
    // SetUp cleared this list, so an empty one proves that the script raised no box.
    EXPECT_TRUE(pw::UiScript::Instance().messageBoxes.empty());
}

}  // namespace
