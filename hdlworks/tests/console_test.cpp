// The frame's console: the host's lines in the console view, journal
// messages from other threads, clearing.
#include "console.h"
#include "frame.h"
#include "host.h"

#include "journal/journal.h"
#include "platform_window/clipboard.h"

#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

#include <thread>

namespace hdlworks {
namespace {

namespace pw = plat::win;

// Each test gets a fresh simulated desktop, host and frame; view is borrowed from the frame's
// window tree and is not owned here.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({1024, 768});
        Host::Options options;
        options.installDir = scratch.path();
        host = Host::Make(options);
        frame = std::make_unique<Frame>(*host.get());
        ASSERT_TRUE(frame->Create({0, 0, 800, 600}));
        // The console view is the frame's only view of its class.
        for (pw::HWND top : pw::TheDesktop().TopLevels()) Find(top);
        ASSERT_NE(view, nullptr);
    }
    // Walks the window tree depth first; the cast picks out the console view by its C++ type.
    void Find(pw::HWND h) {
        if (auto* v = dynamic_cast<ConsoleView*>(pw::TheDesktop().FromHandle(h))) view = v;
        for (pw::HWND c : pw::TheDesktop().Children(h)) Find(c);
    }
    void TearDown() override {
        frame->AttachJournal(nullptr);
        // The host shuts down while the frame's window still exists.
        host->Shutdown();
        frame->DestroyWindow();
    }
    testsupport::ScratchDir scratch;
    ComPtr<Host> host;
    std::unique_ptr<Frame> frame;
    ConsoleView* view = nullptr;
};

TEST_F(ConsoleTest, ShowsTheHostLinesWithTheirKinds) {
    host->Write(kConsoleInfo, "one");
    host->Write(kConsoleError, "two\nthree");
    ASSERT_EQ(view->GetLineCount(), 4) << "three lines and the empty prompt line";
    EXPECT_EQ(view->GetLine(0), "one");
    EXPECT_EQ(view->GetLine(2), "three");
    EXPECT_EQ(view->GetLineParam(1), uint32_t(kConsoleError));
    host->ClearConsole();
    // Clearing leaves the prompt line, hence 1 and not 0.
    EXPECT_EQ(view->GetLineCount(), 1);
    host->Write(kConsoleWarning, "again");
    EXPECT_EQ(view->GetLine(0), "again");
    // The selection copies.
    view->SetSel(0, 0, 0, 5);
    view->Copy();
    EXPECT_EQ(pw::Clipboard::Instance().GetData(pw::CF_TEXT).value_or(""), "again");
}

TEST_F(ConsoleTest, JournalMessagesFromOtherThreads) {
    JournalBridge bridge;
    journal::ScopedSink sink(&bridge);
    frame->AttachJournal(&bridge);
    std::thread simulator([] {
        Q27log_PrintFormattedString(journal::kError, "kernel", "KP_0042", "Signal has multiple drivers");
        Q27log_PrintMessage("simrun", "Simulation finished at 3 us");
        Q27log_PrintFormattedString(journal::kDetail, "kernel", "", "a detail");
    });
    // Joining first makes sure that all three messages are sent before the simulated clock moves.
    simulator.join();
    pw::TheDesktop().AdvanceTime(150);  // the console's drain timer
    const auto& lines = host->Console();
    // The kDetail message is dropped, so two of the three arrive.
    ASSERT_EQ(lines.size(), 2u);
    // Origin and code form the prefix; a message without a code has the origin alone, as in the
    // next one.
    EXPECT_EQ(lines[0].text, "kernel KP_0042: Signal has multiple drivers");
    EXPECT_EQ(lines[0].kind, kConsoleError);
    EXPECT_EQ(lines[1].text, "simrun: Simulation finished at 3 us");
    EXPECT_EQ(view->GetLine(1), "simrun: Simulation finished at 3 us");
}

}  // namespace
}  // namespace hdlworks
