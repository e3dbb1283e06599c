// The desktop on the headless window model with the simulator and waveform
// plug-ins: Simulate loads the counter from its library folder and opens a
// waveform window with its signals; Run goes in steps that the window
// follows; the saved window equals simrun's stream of the same run up to
// the run's end.  The panel, the menu's command states and the console.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "console.h"
#include "frame.h"
#include "host.h"
#include "objects.h"
#include "hostframe/simulator.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"
#include "simfixture.h"
#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"

namespace {

using namespace hdlworks;
using namespace hostframe;
using namespace simdesk::testing;
namespace pw = plat::win;
namespace fs = std::filesystem;

constexpr uint32_t ID_SIMULATE = 42001, ID_RUN = 42002, ID_BREAK = 42004, ID_RESTART = 42005, ID_END = 42006,
                   ID_RUN_TO = 42007;

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        HDL_REQUIRE_TOOL("yosys");
        ASSERT_NO_FATAL_FAILURE(BuildCounter(dir.path()));
        pw::Desktop::Reset({1024, 768});
        pw::UiScript::Instance().Clear();
        Host::Options options;
        options.installDir = dir.path();
        host = Host::Make(options);
        frame = std::make_unique<Frame>(*host.get());
        ASSERT_TRUE(frame->Create({0, 0, 1000, 700}));
        // The journal goes to the console, as the program sets it up.
        journalSink = std::make_unique<journal::ScopedSink>(&journal);
        // Every run command in this thread: the steps end inside Run.
        host->Variables().Set("SimulationThread", "Off");
        ASSERT_EQ(host->LoadPlugInLibrary(WAVEFORM_PLUGIN), 1) << ConsoleText();
        ASSERT_EQ(host->LoadPlugInLibrary(SIMULATOR_PLUGIN), 1) << ConsoleText();
        host->StartPlugIns();
        pw::TheDesktop().PumpMessages();
        ASSERT_TRUE(SUCCEEDED(host->ConnectPlugIn(&CLSID_SimulatorPlugIn, &IID_IFrameSimulator,
                                                  reinterpret_cast<void**>(sim.put()))))
            << "the simulator starts with the desktop";
    }
    void TearDown() override {
        journalSink.reset();
        sim.reset();
        if (host) host->Shutdown();
        if (frame) frame->DestroyWindow();
        frame.reset();
        host.reset();
    }
    std::string ConsoleText() {
        if (host) journal.Drain(*host.get());
        std::string s;
        for (const ConsoleLine& l : host->Console()) s += l.text + "\n";
        return s;
    }
    bool ConsoleHas(const std::string& text) { return ConsoleText().find(text) != std::string::npos; }
    // The waveform window that Simulate opened.
    std::optional<uint32_t> WaveformDocument() {
        for (const DocumentInfo& d : host->Documents())
            if (d.plugIn == "Waveform Editor") return d.cookie;
        return std::nullopt;
    }
    HRESULT Simulate(const std::string& stimuli = kCounterStimuli) {
        return sim->Simulate((dir / "lib").c_str(), "upcount", stimuli.c_str());
    }

    testsupport::ScratchDir dir;
    JournalBridge journal;
    std::unique_ptr<journal::ScopedSink> journalSink;
    ComPtr<Host> host;
    std::unique_ptr<Frame> frame;
    ComPtr<IFrameSimulator> sim;
};

// Every value span of every signal up to `to`, as "NAME TIME VALUE" lines.
std::string Spans(tpad::KDoc& doc, int64_t to) {
    struct Q : tpad::KEventsQuery {
        Q(tpad::KDoc& d, int64_t end) : KEventsQuery(&d, 0, end), doc(d) {}
        void OnValueSpan(int id, const tpad::KValueBuffer& value, const tpad::KValueBuffer&, bool) override {
            if (value.Kind() == kKindRangeEnd || value.Kind() == kKindSignalEnd) return;
            lines[doc.GetSignalFullName(id)] +=
                std::to_string(value.stamp.time) + " " + doc.GetSignalValueText(id, value) + "\n";
        }
        tpad::KDoc& doc;
        std::map<std::string, std::string> lines;
    } q(doc, to);
    for (const auto& [id, r] : doc.Signals())
        if (r->parentId == 0) q.AddSignal(id, 1, true);
    q.Run();
    std::string out;
    for (const auto& [name, text] : q.lines) out += name + ":\n" + text;
    return out;
}

TEST_F(Desktop, SimulateOpensAWindowThatFollowsEachRun) {
    ASSERT_NO_FATAL_FAILURE(RunSimrun(dir.path(), "2us", dir / "simrun.evs", true));
    tpad::KDoc reference;
    std::string error;
    ASSERT_TRUE(reference.OnOpenDocument((dir / "simrun.evs").string(), &error)) << error;

    EXPECT_FALSE(host->UpdateCommand(CLSID_SimulatorPlugIn, ID_RUN).enabled) << "nothing to run yet";
    ASSERT_EQ(Simulate(), S_OK) << ConsoleText();
    EXPECT_TRUE(ConsoleHas("Simulation of upcount loaded")) << ConsoleText();
    // The kernel's journal reaches the console.
    EXPECT_TRUE(ConsoleHas("Kernel process initialization done")) << ConsoleText();
    const auto cookie = WaveformDocument();
    ASSERT_TRUE(cookie) << "a waveform window opened";
    ComPtr<IStructureExplorer> explorer;
    ASSERT_EQ(host->ConnectPlugInWithCookie(*cookie, &IID_IStructureExplorer, reinterpret_cast<void**>(explorer.put())),
              S_OK);
    BSTR list = nullptr;
    ASSERT_EQ(explorer->GetSignalsList(&list), S_OK);
    const std::string names = plat::com::WideToAnsi(list);
    plat::com::SysFreeString(list);
    EXPECT_NE(names.find("upcount/q\n"), std::string::npos) << names;
    EXPECT_NE(names.find("upcount/clk\n"), std::string::npos) << names;

    ComPtr<IPlugInDocument> document;
    ASSERT_EQ(host->ConnectPlugInWithCookie(*cookie, &IID_IPlugInDocument, reinterpret_cast<void**>(document.put())),
              S_OK);
    EXPECT_TRUE(host->UpdateCommand(CLSID_SimulatorPlugIn, ID_RUN).enabled);
    for (int64_t end : {1000000, 2000000}) {
        ASSERT_EQ(sim->Run("1us"), S_OK) << ConsoleText();
        int64_t now = 0;
        int32_t delta = 0;
        sim->GetTime(&now, &delta);
        ASSERT_EQ(now, end);
        EXPECT_TRUE(ConsoleHas(fmt::format("Simulation stopped at {} us", end / 1000000))) << ConsoleText();
        // What the window holds, saved and read back, is simrun's run so far.
        const fs::path saved = dir / fmt::format("window{}.sbw", end);
        ASSERT_EQ(document->Save(saved.c_str()), S_OK) << ConsoleText();
        tpad::KDoc back;
        ASSERT_TRUE(back.OnOpenDocument(saved.string(), &error)) << error;
        const std::string ours = Spans(back, end), theirs = Spans(reference, end);
        EXPECT_GT(ours.size(), 1000u);
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(back.GetEndTime(), end);
    }
    // The run exported as a testbench process of the input ports.
    pw::UiScript::Instance().fileAnswers = {(dir / "tb.VHS").string()};
    ASSERT_TRUE(host->RunCommand(CLSID_WaveformPlugIn, 62112));
    EXPECT_TRUE(ConsoleHas("Waveforms exported to " + (dir / "tb.VHS").string())) << ConsoleText();
    for (const auto& m : pw::UiScript::Instance().messageBoxes) ADD_FAILURE() << m.text;
    const std::string vhs = testsupport::ReadFile(dir / "tb.VHS");
    EXPECT_NE(vhs.find("rst <= '0';"), std::string::npos) << vhs;
    EXPECT_EQ(vhs.find("q <="), std::string::npos) << "q is no input port\n" << vhs;
    // The end lets the window go of the simulation; its waveforms stay.
    ASSERT_EQ(sim->EndSimulation(), S_OK);
    EXPECT_FALSE(host->UpdateCommand(CLSID_SimulatorPlugIn, ID_END).enabled);
    const fs::path after = dir / "after.sbw";
    ASSERT_EQ(document->Save(after.c_str()), S_OK) << ConsoleText();
    tpad::KDoc kept;
    ASSERT_TRUE(kept.OnOpenDocument(after.string(), &error)) << error;
    EXPECT_EQ(Spans(kept, 2000000), Spans(reference, 2000000));
}

// A window opened after Simulate follows the loaded simulation too, and a
// restart starts the windows again from time 0.
TEST_F(Desktop, LaterWindowsFollowAndRestartStartsAgain) {
    ASSERT_NO_FATAL_FAILURE(RunSimrun(dir.path(), "300ns", dir / "simrun.evs", true));
    tpad::KDoc reference;
    std::string error;
    ASSERT_TRUE(reference.OnOpenDocument((dir / "simrun.evs").string(), &error)) << error;
    ASSERT_EQ(Simulate(), S_OK) << ConsoleText();
    ASSERT_EQ(sim->Run("300ns"), S_OK);
    // A second, empty window, given q by the structure explorer.
    ComPtr<IStructureExplorer> second;
    ASSERT_EQ(host->OpenDocumentPlugIn(&CLSID_WaveformPlugIn, 0, nullptr, nullptr, nullptr, &IID_IStructureExplorer,
                                       reinterpret_cast<void**>(second.put())),
              S_OK);
    second->BeginSignalAdding();
    BSTR q = plat::com::SysAllocString(u"upcount/q");
    second->AddSignal(q, -1, -1, -1, -1);
    second->AddSignal(q, -1, -1, -1, -1);  // once only
    plat::com::SysFreeString(q);
    second->EndSignalAdding();
    ASSERT_EQ(sim->Run("100ns"), S_OK);
    ASSERT_EQ(sim->Restart(), S_OK) << ConsoleText();
    int64_t now = -1;
    int32_t delta = 0;
    sim->GetTime(&now, &delta);
    EXPECT_EQ(now, 0);
    EXPECT_TRUE(ConsoleHas("Simulation restarted at 0 ps")) << ConsoleText();
    ASSERT_EQ(sim->Run("300ns"), S_OK);
    // The first window shows the new run from 0, as simrun's.
    const auto first = WaveformDocument();
    ASSERT_TRUE(first);
    ComPtr<IPlugInDocument> firstDoc;
    ASSERT_EQ(host->ConnectPlugInWithCookie(*first, &IID_IPlugInDocument, reinterpret_cast<void**>(firstDoc.put())),
              S_OK);
    ASSERT_EQ(firstDoc->Save((dir / "first.sbw").c_str()), S_OK) << ConsoleText();
    tpad::KDoc back;
    ASSERT_TRUE(back.OnOpenDocument((dir / "first.sbw").string(), &error)) << error;
    EXPECT_EQ(Spans(back, 300000), Spans(reference, 300000));
    BSTR list = nullptr;
    ASSERT_EQ(second->GetSignalsList(&list), S_OK);
    EXPECT_EQ(plat::com::WideToAnsi(list), "upcount/q\n");
    plat::com::SysFreeString(list);
}

// Bad input is named on the console and changes nothing.
TEST_F(Desktop, RefusedInputIsNamed) {
    EXPECT_EQ(sim->Simulate((dir / "missing").c_str(), "upcount", ""), E_FAIL);
    EXPECT_TRUE(ConsoleHas("missing: no such library folder")) << ConsoleText();
    EXPECT_EQ(sim->Simulate((dir / "lib").c_str(), "upcount", "upcount/clk 0 0ns"), E_FAIL);
    EXPECT_TRUE(ConsoleHas("stimulator line 1: \"upcount/clk 0 0ns\" is not PATH=FORMULA")) << ConsoleText();
    EXPECT_EQ(sim->Simulate((dir / "lib").c_str(), "upcount", "upcount/nosuch=0 0ns"), E_FAIL);
    EXPECT_TRUE(ConsoleHas("stimulator upcount/nosuch=0 0ns: no such signal")) << ConsoleText();
    EXPECT_FALSE(WaveformDocument()) << "no window for a simulation that did not load";
    EXPECT_EQ(sim->Run("1us"), E_FAIL);
    EXPECT_TRUE(ConsoleHas("Run: no simulation is loaded")) << ConsoleText();
    ASSERT_EQ(Simulate(), S_OK) << ConsoleText();
    EXPECT_EQ(sim->Run("1 parsec"), E_FAIL);
    EXPECT_TRUE(ConsoleHas("Run: \"1 parsec\" is not a time to run for")) << ConsoleText();
    int64_t now = -1;
    int32_t delta = 0;
    sim->GetTime(&now, &delta);
    EXPECT_EQ(now, 0);
}

// The panel: its fields come from the host variables, Load simulates with
// the panel's breakpoints, Run (F5) runs for the RunFor control's time and
// stops at a breakpoint; Run To (Ctrl+F5) and breakpoints of the service.
TEST_F(Desktop, PanelLoadsAndRunsForTheRunForTime) {
    host->Variables().Set("SimLibrary", (dir / "lib").string());
    host->Variables().Set("SimTop", "upcount");
    std::string stimuli = kCounterStimuli;
    for (char& c : stimuli)
        if (c == '\n') c = ';';
    host->Variables().Set("SimStimulators", stimuli);
    host->Variables().Set("SimBreakpoints", "upcount/q=00000101");
    ASSERT_TRUE(host->RunCommand(CLSID_SimulatorPlugIn, ID_SIMULATE));
    pw::Desktop& desk = pw::TheDesktop();
    desk.PumpMessages();
    pw::Wnd* panel = nullptr;
    for (PlugInWindow* w : host->Windows()) {
        char caption[64] = {};
        w->GetCaption(0, caption, sizeof caption);
        if (std::string(caption) == "Simulation") panel = desk.FromHandle(w->Inner());
    }
    ASSERT_NE(panel, nullptr) << "the Simulation panel is a docked window";
    pw::Wnd* load = desk.FromHandle(desk.GetDlgItem(panel->GetSafeHwnd(), 104));
    ASSERT_NE(load, nullptr);
    desk.Click(desk.ToScreen(load->GetSafeHwnd(), {5, 5}));
    desk.PumpMessages();
    EXPECT_TRUE(ConsoleHas("Simulation of upcount loaded")) << ConsoleText();
    ASSERT_TRUE(WaveformDocument());
    ASSERT_TRUE(frame->Accelerator(pw::VK_F1 + 4, 0)) << "F5 runs";
    int64_t now = 0;
    int32_t delta = 0;
    sim->GetTime(&now, &delta);
    EXPECT_EQ(now, 65000) << "the panel's breakpoint stopped the run when q became 5";
    EXPECT_TRUE(ConsoleHas("Breakpoint: upcount/q = 00000101 at 65 ns")) << ConsoleText();
    ASSERT_TRUE(frame->Accelerator(pw::VK_F1 + 4, 0)) << "F5 runs";
    sim->GetTime(&now, &delta);
    EXPECT_EQ(now, 1065000) << "the RunFor control's default, 1 us";
    EXPECT_FALSE(host->UpdateCommand(CLSID_SimulatorPlugIn, ID_BREAK).enabled);
    EXPECT_TRUE(host->UpdateCommand(CLSID_SimulatorPlugIn, ID_RESTART).enabled);
    EXPECT_TRUE(host->UpdateCommand(CLSID_SimulatorPlugIn, ID_RUN_TO).enabled);
    // Run To (Ctrl+F5) with an empty RunTo field, a time already past, and
    // the service's own time; a breakpoint set through the service.
    ASSERT_TRUE(frame->Accelerator(pw::VK_F1 + 4, 2));
    EXPECT_TRUE(ConsoleHas("Run To: no time was given")) << ConsoleText();
    EXPECT_EQ(sim->RunTo("1 us"), E_FAIL);
    EXPECT_TRUE(ConsoleHas("Run To: 1 us is not after the present time, 1065 ns")) << ConsoleText();
    int32_t number = -1;
    EXPECT_EQ(sim->SetBreakpoint("upcount/nosuch", nullptr, &number), E_FAIL);
    EXPECT_EQ(number, -1);
    EXPECT_TRUE(ConsoleHas("Breakpoint: breakpoint upcount/nosuch: no such signal")) << ConsoleText();
    ASSERT_EQ(sim->SetBreakpoint("upcount/en", "", &number), S_OK) << ConsoleText();
    ASSERT_EQ(sim->RunTo("2 us"), S_OK) << ConsoleText();
    sim->GetTime(&now, &delta);
    EXPECT_EQ(now, 2000000) << "en has no event after 117 ns";
    ASSERT_EQ(sim->ClearBreakpoint(number), S_OK);
    EXPECT_EQ(sim->ClearBreakpoint(number), S_FALSE);
}

}  // namespace
