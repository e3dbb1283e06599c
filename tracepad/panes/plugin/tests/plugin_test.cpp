// The waveform plug-in in the desktop's host on the headless window model:
// what Install registers (templates in identifier order, the command
// category, the Waveform menu), New and Open with their document events, a
// bad file ("Invalid File Format") in a message box or, in quiet mode, on
// the console, list files through the converter, and Export Waveforms
// through the file dialog.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame.h"
#include "host.h"
#include "hostframe/simulator.h"
#include "menus.h"
#include "objects.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"
#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"

namespace {

using namespace hdlworks;
using namespace hostframe;
namespace pw = plat::win;
namespace fs = std::filesystem;

constexpr uint32_t ID_EXPORT = 62112;

const char* const kList =
    "ps delta top/clk top/v\n"
    "0 +0 0 0000\n"
    "5000 +1 1 0001\n"
    "10000 +0 0 0011\n"
    "15000 +0 1 0011\n";

class PlugIn : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({1024, 768});
        pw::UiScript::Instance().Clear();
        Host::Options options;
        options.installDir = dir.path();
        host = Host::Make(options);
        frame = std::make_unique<Frame>(*host.get());
        ASSERT_TRUE(frame->Create({0, 0, 1000, 700}));
        ASSERT_EQ(host->LoadPlugInLibrary(WAVEFORM_PLUGIN), 1) << ConsoleText();
        host->StartPlugIns();
    }
    void TearDown() override {
        host->Shutdown();
        frame->DestroyWindow();
        frame.reset();
        host.reset();
    }
    std::string ConsoleText() const {
        std::string s;
        for (const ConsoleLine& l : host->Console()) s += l.text + "\n";
        return s;
    }
    bool ConsoleHas(const std::string& text) const { return ConsoleText().find(text) != std::string::npos; }
    // Opens a file with one of the plug-in's templates, by its extension.
    template <class I>
    HRESULT OpenWith(const fs::path& file, ComPtr<I>& out, const GUID& iid) {
        return host->OpenDocumentPlugIn(&CLSID_WaveformPlugIn, 1, file.c_str(), nullptr, nullptr, &iid,
                                        reinterpret_cast<void**>(out.put()));
    }
    std::string PathOf(IPlugInDocument* doc) {
        char buffer[1024] = {};
        doc->GetPathName(buffer, sizeof buffer);
        return buffer;
    }

    testsupport::ScratchDir dir;
    ComPtr<Host> host;
    std::unique_ptr<Frame> frame;
};

TEST_F(PlugIn, InstallRegistersTemplatesCommandsAndMenu) {
    std::vector<std::string> templates;
    for (const DocTemplate& t : host->Templates())
        if (t.owner == CLSID_WaveformPlugIn) templates.push_back(std::to_string(t.id) + " " + t.docName + " " + t.extension);
    EXPECT_EQ(templates, (std::vector<std::string>{"0 Waveform File .sbw", "1 Ostrel Test Vector .osv",
                                                   "2 List file .lst", "3 Event Stream .evs"}));
    // The commands by category, in the order registered.
    std::vector<std::string> commands;
    for (const CommandRecord& c : host->Commands())
        if (c.owner == CLSID_WaveformPlugIn) commands.push_back(c.category + " " + std::to_string(c.id));
    EXPECT_EQ(commands, (std::vector<std::string>{"Edit 8", "Edit 7", "View 15", "View 16", "Waveform Editor 32783",
                                                  "Waveform Editor 32937", "Waveform Editor 32784",
                                                  "Waveform Editor 32916", "Waveform Editor 62112", "Edit 41005",
                                                  "Edit 41006", "Edit 41007", "Edit 32899", "Edit 32785",
                                                  "Edit 41008"}));
    const CommandRecord* exportCommand = host->FindCommandRecord(CLSID_WaveformPlugIn, ID_EXPORT);
    ASSERT_NE(exportCommand, nullptr);
    EXPECT_EQ(exportCommand->category, "Waveform Editor");
    EXPECT_EQ(exportCommand->description, "Export waveform");
    auto bar = host->MenuBar();
    std::vector<std::string> titles;
    for (const auto& item : bar->Items()) titles.push_back(item.caption);
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles[1], "&Edit");
    EXPECT_EQ(titles[2], "&Waveform");
    EXPECT_EQ(host->CommandCaption(CLSID_WaveformPlugIn, ID_EXPORT), "E&xport Waveforms...");
}

TEST_F(PlugIn, NewIsNumberedAndFiresNew) {
    ComPtr<IPlugInDocument> a, b;
    ASSERT_EQ(host->OpenDocumentPlugIn(&CLSID_WaveformPlugIn, 0, nullptr, nullptr, nullptr, &IID_IPlugInDocument,
                                       reinterpret_cast<void**>(a.put())),
              S_OK);
    ASSERT_EQ(host->OpenDocumentPlugIn(&CLSID_WaveformPlugIn, 0, nullptr, nullptr, nullptr, &IID_IPlugInDocument,
                                       reinterpret_cast<void**>(b.put())),
              S_OK);
    EXPECT_EQ(PathOf(a.get()), "") << "an untitled document has no path";
    uint32_t tid = 7;
    ASSERT_EQ(a->GetTemplate(&tid), S_OK);
    EXPECT_EQ(tid, 0u);
    // Their windows' captions carry the running number.
    std::vector<std::string> captions;
    for (PlugInWindow* w : host->Windows()) {
        char caption[128] = {};
        w->GetCaption(0, caption, sizeof caption);
        captions.emplace_back(caption);
    }
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_NE(captions[0], captions[1]);
    for (const std::string& c : captions) EXPECT_EQ(c.rfind("Waveform Editor ", 0), 0u) << c;
    EXPECT_TRUE(ConsoleHas("New Waveform Editor document")) << ConsoleText();
}

TEST_F(PlugIn, BadFilesAreInvalidFileFormatInBoxOrConsole) {
    testsupport::WriteFile(dir / "bad.sbw", "this is no waveform\n");
    testsupport::WriteFile(dir / "bad.lst", "ps delta a\n0 +0 (1)\n");
    testsupport::WriteFile(dir / "t.osv", "vectors\n");
    ComPtr<IPlugInDocument> doc;
    auto& script = pw::UiScript::Instance();
    EXPECT_FALSE(host->OpenFile((dir / "bad.sbw").string()));
    ASSERT_EQ(script.messageBoxes.size(), 1u);
    EXPECT_EQ(script.messageBoxes[0].text, "Invalid File Format " + (dir / "bad.sbw").string());
    // "on" is not "On": still a message box.
    host->Variables().Set("QuietMode", "on");
    EXPECT_TRUE(FAILED(OpenWith(dir / "bad.lst", doc, IID_IPlugInDocument)));
    ASSERT_EQ(script.messageBoxes.size(), 2u);
    EXPECT_EQ(script.messageBoxes[1].text, "Invalid File Format " + (dir / "bad.lst").string());
    // The converter's own description reaches the console.
    EXPECT_TRUE(ConsoleHas("bad.lst: column 3 (a)")) << ConsoleText();
    host->Variables().Set("QuietMode", "On");
    EXPECT_TRUE(FAILED(OpenWith(dir / "t.osv", doc, IID_IPlugInDocument)));
    EXPECT_EQ(script.messageBoxes.size(), 2u) << "quiet mode shows no box";
    EXPECT_TRUE(ConsoleHas("Invalid File Format " + (dir / "t.osv").string())) << ConsoleText();
    EXPECT_TRUE(host->Documents().empty());
}

TEST_F(PlugIn, ListFileOpensThroughTheConverter) {
    testsupport::WriteFile(dir / "run.lst", kList);
    ComPtr<IPlugInDocument> doc;
    ASSERT_EQ(OpenWith(dir / "run.lst", doc, IID_IPlugInDocument), S_OK) << ConsoleText();
    // The document is the converted temporary file.
    const std::string path = PathOf(doc.get());
    EXPECT_EQ(fs::path(path).filename().string().rfind("wfv", 0), 0u) << path;
    uint32_t tid = 7;
    doc->GetTemplate(&tid);
    EXPECT_EQ(tid, 0u);
    ComPtr<IStructureExplorer> explorer;
    ASSERT_EQ(doc->QueryInterface(IID_IStructureExplorer, reinterpret_cast<void**>(explorer.put())), S_OK);
    BSTR list = nullptr;
    explorer->GetSignalsList(&list);
    EXPECT_EQ(plat::com::WideToAnsi(list), "top/clk\ntop/v\n");
    plat::com::SysFreeString(list);
    // Saved and read back, it holds the list's values.
    ASSERT_EQ(doc->Save((dir / "run.sbw").c_str()), S_OK) << ConsoleText();
    tpad::KDoc back;
    std::string error;
    ASSERT_TRUE(back.OnOpenDocument((dir / "run.sbw").string(), &error)) << error;
    EXPECT_EQ(tpad::ValueTextAt(&back, back.FindSignal("top/v(1)"), 12000), "1");
    EXPECT_EQ(tpad::ValueTextAt(&back, back.FindSignal("top/clk"), 7000), "1");
}

// The stimulus manager's questions: is a signal there, and its events as a
// stream file of their own.
TEST_F(PlugIn, StimulusManagerAsksForSignalsAndTheirEvents) {
    testsupport::WriteFile(dir / "run.lst", kList);
    ComPtr<IStimManClient> client;
    ASSERT_EQ(OpenWith(dir / "run.lst", client, IID_IStimManClient), S_OK) << ConsoleText();
    EXPECT_EQ(client->StimEvent2("top/clk"), S_OK);
    EXPECT_EQ(client->StimEvent2("TOP/CLK"), S_OK) << "names are found without case too";
    EXPECT_EQ(client->StimEvent2("top/nosuch"), E_FAIL);
    char* file = nullptr;
    ASSERT_EQ(client->StimEvent3("top/v", &file), S_OK);
    ASSERT_NE(file, nullptr);
    const std::string path = file;
    plat::com::CoTaskMemFree(file);
    tpad::KDoc one;
    std::string error;
    ASSERT_TRUE(one.OnOpenDocument(path, &error)) << error;
    EXPECT_EQ(one.Signals().size(), 5u) << "v and its four bits";
    EXPECT_EQ(tpad::ValueTextAt(&one, one.FindSignal("top/v(0)"), 12000), "1");
    ASSERT_EQ(client->StimEvent3("top/nosuch", &file), S_OK);
    EXPECT_STREQ(file, "") << "no signal: an empty name";
    plat::com::CoTaskMemFree(file);
}

TEST_F(PlugIn, ExportThroughTheFileDialog) {
    testsupport::WriteFile(dir / "run.lst", kList);
    ComPtr<IPlugInDocument> doc;
    ASSERT_EQ(OpenWith(dir / "run.lst", doc, IID_IPlugInDocument), S_OK) << ConsoleText();
    EXPECT_TRUE(host->UpdateCommand(CLSID_WaveformPlugIn, ID_EXPORT).enabled);
    auto& script = pw::UiScript::Instance();
    // .VHS takes "All input ports": the waveform has none, the generator
    // says so and the dialog comes back, where the user cancels.
    script.fileAnswers = {(dir / "tb.VHS").string(), std::nullopt};
    ASSERT_TRUE(host->RunCommand(CLSID_WaveformPlugIn, ID_EXPORT));
    ASSERT_EQ(script.messageBoxes.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "tb.VHS"));
    EXPECT_TRUE(script.fileAnswers.empty()) << "the dialog came back";
    // With "All signals" the process is written.
    host->Variables().Set("ExportRange", "All signals");
    script.fileAnswers = {(dir / "tb.VHS").string()};
    ASSERT_TRUE(host->RunCommand(CLSID_WaveformPlugIn, ID_EXPORT));
    const std::string vhs = testsupport::ReadFile(dir / "tb.VHS");
    EXPECT_NE(vhs.find("    stimulus : process"), std::string::npos) << vhs;
    EXPECT_NE(vhs.find("v <= \"0011\";"), std::string::npos) << vhs;
    EXPECT_TRUE(ConsoleHas("Waveforms exported to " + (dir / "tb.VHS").string())) << ConsoleText();
    // .SBW is the document itself.
    script.fileAnswers = {(dir / "copy.SBW").string()};
    ASSERT_TRUE(host->RunCommand(CLSID_WaveformPlugIn, ID_EXPORT));
    tpad::KDoc back;
    std::string error;
    ASSERT_TRUE(back.OnOpenDocument((dir / "copy.SBW").string(), &error)) << error;
    EXPECT_EQ(tpad::ValueTextAt(&back, back.FindSignal("top/clk"), 7000), "1");
    EXPECT_EQ(script.messageBoxes.size(), 1u);
}

}  // namespace
