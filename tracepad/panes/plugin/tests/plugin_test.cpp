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

// The expected Waveform Editor group in the first test holds the same number as a literal, so a
// change here has to be made there too.
constexpr uint32_t ID_EXPORT = 62112;

// One heading row, then a time, a delta step and a value for each signal in every row. The times
// asked for later in the tests lie between rows: at 7000 top/clk still has the 1 from the row at
// 5000, and at 12000 top/v has the 0011 from the row at 10000. Moving a row can change what those
// checks should find.
const char* const kList =
    "ps delta top/clk top/v\n"
    "0 +0 0 0000\n"
    "5000 +1 1 0001\n"
    "10000 +0 0 0011\n"
    "15000 +0 1 0011\n";

// Gives each test its own desktop, host, frame window and started plug-in, plus a scratch
// directory for its files. The desktop and the UI script are shared by the whole process, so they
// are reset in SetUp rather than held as members.
class PlugIn : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({1024, 768});
        // Message boxes recorded by an earlier test, or file answers it left unused, would upset
        // the exact counts that the tests below compare.
        pw::UiScript::Instance().Clear();
        Host::Options options;
        options.installDir = dir.path();
        host = Host::Make(options);
        // The frame is built on a reference to the host, so the host has to exist first and go
        // last.
        frame = std::make_unique<Frame>(*host.get());
        // A failed ASSERT in SetUp makes the test framework skip the test body but still run
        // TearDown.
        ASSERT_TRUE(frame->Create({0, 0, 1000, 700}));
        ASSERT_EQ(host->LoadPlugInLibrary(WAVEFORM_PLUGIN), 1) << ConsoleText();
        host->StartPlugIns();
    }
    // Runs after the test body has returned, so the interface pointers held in its local variables
    // are already released. The host shuts down while the frame window still exists; then the
    // window goes, and the frame is freed before the host it refers to.
    void TearDown() override {
        host->Shutdown();
        frame->DestroyWindow();
        frame.reset();
        host.reset();
    }
    // Each line ends with a newline, so a text given to ConsoleHas has to stand within one console
    // line unless it contains the break itself. Tests also print this text on failure to show what
    // the host reported.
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
        // The zeroed buffer makes the result an empty string when GetPathName writes nothing, and
        // its return code is not looked at.
        char buffer[1024] = {};
        doc->GetPathName(buffer, sizeof buffer);
        return buffer;
    }

    // Declared first and so destroyed last: the host uses this directory as its installation
    // directory.
    testsupport::ScratchDir dir;
    ComPtr<Host> host;
    std::unique_ptr<Frame> frame;
};

TEST_F(PlugIn, InstallRegistersTemplatesCommandsAndMenu) {
    std::vector<std::string> templates;
    // Filtering by owner keeps the check free of templates registered by others, while comparing
    // whole vectors catches a missing, extra or reordered one.
    for (const DocTemplate& t : host->Templates())
        if (t.owner == CLSID_WaveformPlugIn) templates.push_back(std::to_string(t.id) + " " + t.docName + " " + t.extension);
    EXPECT_EQ(templates, (std::vector<std::string>{"0 Waveform File .sbw", "1 Ostrel Test Vector .osv",
                                                   "2 List file .lst", "3 Event Stream .evs"}));
    // The commands by category, in the order registered (Export stands in
    // one category only: the desktop keeps one a command).
    std::vector<std::pair<std::string, uint32_t>> commands;
    for (const CommandRecord& c : host->Commands())
        if (c.owner == CLSID_WaveformPlugIn) commands.emplace_back(c.category, c.id);
    std::vector<std::pair<std::string, uint32_t>> expected;
    // The position of each number counts, both inside a group and from group to group. The two
    // groups with an empty category are kept apart for reading only; once unrolled they form one
    // run that ends with 57601 and 57603.
    const std::pair<const char*, std::vector<uint32_t>> kOrder[] = {
        {"File", {33007, 1}},
        {"Edit", {2, 3, 4, 5, 8, 7, 6, 32785}},
        {"View", {15, 16, 19, 21}},
        {"Waveform Editor",
         {32783, 32937, 32784, 32916, 32915, 32788, 32950, 32987, 32985, 32789, 62112, 33003, 33010, 32989, 32988}},
        {"",
         {32986, 11,    12,    13,    14,    23,    32899, 32983, 32984, 32960, 32962, 33017, 20,    32997, 32996,
          32914, 33016, 32773, 32774, 32775, 32776, 32777, 32972, 32933, 32796, 32797, 32798, 32799, 32800, 32801,
          32802, 32925, 32926, 32927, 32932, 32929, 32930, 32931, 32974, 32975, 32977, 32978, 32979}},
        {"", {57601, 57603}},
    };
    // Unrolls the groups into pairs like those gathered from the host: the File group becomes File
    // with 33007, then File with 1.
    for (const auto& [category, ids] : kOrder)
        for (uint32_t id : ids) expected.emplace_back(category, id);
    EXPECT_EQ(commands, expected);
    // Both toolbars, hidden until asked for.
    std::vector<std::string> bars;
    for (const ToolbarRecord& t : host->Toolbars())
        if (t.owner == CLSID_WaveformPlugIn) bars.push_back(t.name + (t.visible ? " shown" : " hidden"));
    EXPECT_EQ(bars, (std::vector<std::string>{"Waveform Toolbar 1 hidden", "Waveform Toolbar 2 hidden"}));
    const std::vector<uint32_t> bar1 = {2,     3,     4,     0,     7,     8,     0,     32783, 32937, 32784, 32916,
                                        0,     15,    16,    19,    33010, 0,     32915, 32788, 32950, 33003, 0,
                                        32989, 32988, 0,     32899, 32785, 0,     11,    12,    13,    14};
    std::vector<uint32_t> bar2 = {57601, 57603, 0};
    // The second toolbar is 57601, 57603 and a 0 put in front of the complete first one, so a
    // change to bar1 changes what is expected of both.
    bar2.insert(bar2.end(), bar1.begin(), bar1.end());
    for (const ToolbarRecord& t : host->Toolbars()) {
        if (t.owner == CLSID_WaveformPlugIn) {
            // Any name other than Waveform Toolbar 1 is held against bar2; the check of the names
            // above ensures that there is just one such bar.
            EXPECT_EQ(t.ids, t.name == "Waveform Toolbar 1" ? bar1 : bar2) << t.name;
        }
    }
    const CommandRecord* exportCommand = host->FindCommandRecord(CLSID_WaveformPlugIn, ID_EXPORT);
    // Stops the test here, because the next checks follow the pointer.
    ASSERT_NE(exportCommand, nullptr);
    EXPECT_EQ(exportCommand->category, "Waveform Editor");
    EXPECT_EQ(exportCommand->description, "Export waveform");
    auto bar = host->MenuBar();
    std::vector<std::string> titles;
    for (const auto& item : bar->Items()) titles.push_back(item.caption);
    // Guards the indexing below. The positions matter as well: 0 is used as the File menu and 2 as
    // the Waveform menu when the popups are fetched.
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles[1], "&Edit");
    EXPECT_EQ(titles[2], "&Waveform");
    EXPECT_EQ(host->CommandCaption(CLSID_WaveformPlugIn, ID_EXPORT), "E&xport Waveforms...");
    // The Waveform menu as the editor lists it (the zooms added), and
    // File > New > Waveform.
    ComPtr<IFrameMenu> wave, file, fileNew;
    ASSERT_EQ(bar->GetPopup(2, wave.put()), S_OK);
    std::vector<std::string> items;
    uint32_t n = 0;
    wave->GetItemCount(&n);
    // An item without a caption is noted as a dash, so separators show up in the expected list. If
    // GetItemCount fails, n stays 0 and the comparison fails on an empty list.
    for (uint32_t i = 0; i < n; ++i) {
        char caption[64] = {};
        wave->GetItemCaption(i, caption, sizeof caption);
        items.emplace_back(*caption ? caption : "-");
    }
    EXPECT_EQ(items, (std::vector<std::string>{"&Select Mode", "&Zoom Mode", "&Measurement Mode", "&Edit Mode",
                                               "Zoom &In\t+", "Zoom &Out\t-", "-", "&Add Signals...",
                                               "S&timulators...", "Insert C&omment", "Colori&ze Waveforms",
                                               "C&lear All Waveforms", "Com&pare Waveforms...", "-",
                                               "Co&nnect to Simulator", "-", "E&xport Waveforms..."}));
    // Walks down by position: the first menu of the bar, the first popup in it and the first item
    // of that, which has to carry command 33007. CommandStatesInAWindow runs the same command and
    // expects one more document.
    ASSERT_EQ(bar->GetPopup(0, file.put()), S_OK);
    ASSERT_EQ(file->GetPopup(0, fileNew.put()), S_OK);
    GUID owner{};
    uint32_t id = 0;
    ASSERT_EQ(fileNew->GetItemCommand(0, &owner, &id), S_OK);
    EXPECT_EQ(id, 33007u);
}

TEST_F(PlugIn, NewIsNumberedAndFiresNew) {
    ComPtr<IPlugInDocument> a, b;
    // Template 0 with a null path asks for a new document; the second call repeats this so that
    // the two captions can be compared.
    ASSERT_EQ(host->OpenDocumentPlugIn(&CLSID_WaveformPlugIn, 0, nullptr, nullptr, nullptr, &IID_IPlugInDocument,
                                       reinterpret_cast<void**>(a.put())),
              S_OK);
    ASSERT_EQ(host->OpenDocumentPlugIn(&CLSID_WaveformPlugIn, 0, nullptr, nullptr, nullptr, &IID_IPlugInDocument,
                                       reinterpret_cast<void**>(b.put())),
              S_OK);
    EXPECT_EQ(PathOf(a.get()), "") << "an untitled document has no path";
    // Starts at a value that is not expected, so a GetTemplate that succeeds without writing the
    // number cannot pass for template 0.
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
    // One window for each of the two documents; the check also guards the two index expressions
    // that follow.
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_NE(captions[0], captions[1]);
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // test for a prefix.
    for (const std::string& c : captions) EXPECT_EQ(c.rfind("Waveform Editor ", 0), 0u) << c;
    EXPECT_TRUE(ConsoleHas("New Waveform Editor document")) << ConsoleText();
}

// In a window: the modes check their commands, Connect to Simulator
// follows the document's link, New Waveform opens another window, and a
// command nothing in the window carries out is disabled and refused.
TEST_F(PlugIn, CommandStatesInAWindow) {
    testsupport::WriteFile(dir / "run.lst", kList);
    ComPtr<IPlugInDocument> doc;
    ASSERT_EQ(OpenWith(dir / "run.lst", doc, IID_IPlugInDocument), S_OK) << ConsoleText();
    // Packs the state into two digits, enabled first and check mark second: 11 is enabled and
    // checked, 10 enabled without a mark, 00 disabled without a mark.
    auto state = [&](uint32_t id) {
        const CommandState s = host->UpdateCommand(CLSID_WaveformPlugIn, id);
        return std::to_string(s.enabled) + std::to_string(s.check);
    };
    EXPECT_EQ(state(32783), "11") << "select mode is the current one";
    EXPECT_EQ(state(32937), "10");
    // Select mode and zoom mode exclude each other, so after the switch both are asked again: the
    // mark has to appear on 32937 and leave 32783.
    ASSERT_TRUE(host->RunCommand(CLSID_WaveformPlugIn, 32937));
    EXPECT_EQ(state(32937), "11");
    EXPECT_EQ(state(32783), "10");
    EXPECT_EQ(state(32789), "11") << "a new document follows the simulator";
    // Running the command once more turns the link off, which shows as a lost check mark while the
    // command stays enabled.
    ASSERT_TRUE(host->RunCommand(CLSID_WaveformPlugIn, 32789));
    EXPECT_EQ(state(32789), "10");
    EXPECT_EQ(state(7), "00") << "nothing to undo";
    // The grid window prints; 33003 is a command of the table nothing in
    // the window carries out.
    EXPECT_EQ(state(1), "10");
    EXPECT_EQ(state(33003), "00");
    EXPECT_FALSE(host->RunCommand(CLSID_WaveformPlugIn, 33003));
    // Counted relative to the present number, because the list file opened above is already one of
    // the documents.
    const size_t before = host->Documents().size();
    ASSERT_TRUE(host->RunCommand(CLSID_WaveformPlugIn, 33007));
    EXPECT_EQ(host->Documents().size(), before + 1);
}

TEST_F(PlugIn, BadFilesAreInvalidFileFormatInBoxOrConsole) {
    testsupport::WriteFile(dir / "bad.sbw", "this is no waveform\n");
    testsupport::WriteFile(dir / "bad.lst", "ps delta a\n0 +0 (1)\n");
    testsupport::WriteFile(dir / "t.osv", "vectors\n");
    ComPtr<IPlugInDocument> doc;
    auto& script = pw::UiScript::Instance();
    // This attempt goes through the host's general OpenFile, which answers with a bool; the later
    // ones use OpenWith and its HRESULT. Both routes have to end in the same message with the full
    // path.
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
    // With quiet mode on, the message has to be in the console while the count of boxes stays at
    // the two from before.
    EXPECT_TRUE(FAILED(OpenWith(dir / "t.osv", doc, IID_IPlugInDocument)));
    EXPECT_EQ(script.messageBoxes.size(), 2u) << "quiet mode shows no box";
    EXPECT_TRUE(ConsoleHas("Invalid File Format " + (dir / "t.osv").string())) << ConsoleText();
    // None of the three failed attempts may leave a half-opened document behind in the host.
    EXPECT_TRUE(host->Documents().empty());
}

TEST_F(PlugIn, ListFileOpensThroughTheConverter) {
    testsupport::WriteFile(dir / "run.lst", kList);
    ComPtr<IPlugInDocument> doc;
    ASSERT_EQ(OpenWith(dir / "run.lst", doc, IID_IPlugInDocument), S_OK) << ConsoleText();
    // The document is the converted temporary file.
    const std::string path = PathOf(doc.get());
    // The file name has to begin with wfv, so the path reported is not that of run.lst.
    EXPECT_EQ(fs::path(path).filename().string().rfind("wfv", 0), 0u) << path;
    uint32_t tid = 7;
    doc->GetTemplate(&tid);
    // The list file template is number 2, yet the opened document reports 0, the template of the
    // .sbw waveform, since that is what the conversion produced.
    EXPECT_EQ(tid, 0u);
    ComPtr<IStructureExplorer> explorer;
    ASSERT_EQ(doc->QueryInterface(IID_IStructureExplorer, reinterpret_cast<void**>(explorer.put())), S_OK);
    // The string is handed to the caller, who has to free it with SysFreeString after converting
    // it.
    BSTR list = nullptr;
    explorer->GetSignalsList(&list);
    EXPECT_EQ(plat::com::WideToAnsi(list), "top/clk\ntop/v\n");
    plat::com::SysFreeString(list);
    // Saved and read back, it holds the list's values.
    ASSERT_EQ(doc->Save((dir / "run.sbw").c_str()), S_OK) << ConsoleText();
    // A separate KDoc reads the file without the host, so the checks see what was really written
    // and not the state of the open document.
    tpad::KDoc back;
    std::string error;
    ASSERT_TRUE(back.OnOpenDocument((dir / "run.sbw").string(), &error)) << error;
    // Bit 1 is 0 in the 0001 of time 5000 and 1 in the 0011 of time 10000, so a 1 at 12000 shows
    // that the later row came through.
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
    // The name comes back in memory that the caller frees with CoTaskMemFree, so it is copied into
    // path before that.
    ASSERT_EQ(client->StimEvent3("top/v", &file), S_OK);
    ASSERT_NE(file, nullptr);
    const std::string path = file;
    plat::com::CoTaskMemFree(file);
    tpad::KDoc one;
    std::string error;
    ASSERT_TRUE(one.OnOpenDocument(path, &error)) << error;
    // The total of five also shows that top/clk was left out of the stream file.
    EXPECT_EQ(one.Signals().size(), 5u) << "v and its four bits";
    EXPECT_EQ(tpad::ValueTextAt(&one, one.FindSignal("top/v(0)"), 12000), "1");
    // An unknown signal is no error for this call, unlike StimEvent2, which returns E_FAIL. A
    // caller has to look for the empty name, and still has to free it.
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
    // The command counts as run even though the user cancels in the end, so success has to be
    // judged by the file and the message box.
    ASSERT_TRUE(host->RunCommand(CLSID_WaveformPlugIn, ID_EXPORT));
    ASSERT_EQ(script.messageBoxes.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "tb.VHS"));
    EXPECT_TRUE(script.fileAnswers.empty()) << "the dialog came back";
    // With "All signals" the process is written.
    host->Variables().Set("ExportRange", "All signals");
    script.fileAnswers = {(dir / "tb.VHS").string()};
    ASSERT_TRUE(host->RunCommand(CLSID_WaveformPlugIn, ID_EXPORT));
    // The values come from the list: 0011 is what top/v holds from 10000 on, written as a VHDL
    // assignment.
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
    // Still the one box from the first attempt, so neither of the two later exports complained.
    EXPECT_EQ(script.messageBoxes.size(), 1u);
}

}  // namespace
