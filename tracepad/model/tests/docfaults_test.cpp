// Faults of the document that are mended, each with its case, and the
// golden document file.
#include <gtest/gtest.h>

#include "eventpipe/eventpipe.h"
#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"
#include "tracepad/simlink.h"
#include "doctexts.h"

using namespace tpad;

namespace {


// Lets a test choose the temporary folder and the install directory. An empty temp falls back to
// the base class, so a test that sets only install still gets a usable folder.
class Host : public IDocHost {
public:
    std::filesystem::path TempFolder() override { return temp.empty() ? IDocHost::TempFolder() : temp; }
    std::string InstallDir() override { return install; }
    std::filesystem::path temp;
    std::string install;
};

// A vector of the same name added again is refused (the name test of the
// whole vector is the document's list of names: the refused record is gone
// and no later step reads it).
TEST(DocFaults, AVectorAddedAgainIsRefused) {
    KDoc doc;
    KSignalDescription d{"top/v"};
    d.typeId = doc.Types().RegisterType("a#16#std_logic_vector1 ricd2 0 e#9#std_logicc9 UX01ZWLH-");
    auto batch = doc.BeginAddSignals();
    ASSERT_NE(doc.AddSignal(d, *batch), nullptr);
    // The second add comes while the batch is still open, so names have to be checked against
    // signals added earlier in the same batch, not only against those of finished batches. A
    // refusal is a null record, which callers must test for.
    EXPECT_EQ(doc.AddSignal(d, *batch), nullptr);
    doc.EndAddSignals(std::move(batch), 0, true);
    EXPECT_EQ(doc.Signals().size(), 4u) << "v and its three bits, once";
}

}  // namespace

TEST(DocFaults, StartTimeIsTheLoadedSegmentsStart) {
    testsupport::ScratchDir dir;
    std::string path = (dir / "s.sbw").string();
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    w->BeginHeader();
    w->DeclareSignal(1, "top/late", -1, 0, 6, 500);
    // The signal starts at 200 although its only value is written at 0, so the start of the
    // segment cannot be taken from the first event.
    w->SetSignalAttribute(1, "StartTime", "200");
    w->BeginEvents();
    w->RegisterSignalType(1, kSL);
    w->SetTime(0);
    uint32_t one = 3;
    w->WriteValue(1, &one);
    ASSERT_TRUE(w->Release());
    KDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    KSignalRecord* r = doc.GetSignal(doc.FindSignal("top/late"));
    ASSERT_EQ(r->segments.size(), 1u);
    EXPECT_EQ(r->segments[0].start.time, 200);
    // Before the segment starts there is no value and the text is a dash. At 300 the value written
    // at 0 applies, so it is carried forward to the start instead of being lost.
    EXPECT_EQ(At(doc, r->id, 100), "-");
    EXPECT_EQ(At(doc, r->id, 300), "1");
}

TEST(DocFaults, DataDirectoryHasItsSeparator) {
    // The separator is added only where one is lacking, and a closing backslash counts as one just
    // like a slash. An empty install directory must stay empty: "/DAT" would point to the root of
    // the file system.
    for (auto [install, want] : {std::pair<std::string, std::string>{"C:\\Tools\\", "C:\\Tools\\DAT"},
                                 {"/opt/hdl", "/opt/hdl/DAT"},
                                 {"/opt/hdl/", "/opt/hdl/DAT"},
                                 {"", ""}}) {
        Host h;
        h.install = install;
        KDoc doc(&h);
        EXPECT_EQ(doc.GetDataDirectory(), want);
    }
}

TEST(DocFaults, NoFixedTemporaryNameWhenNoneCanBeMade) {
    testsupport::ScratchDir dir;
    Host h;
    // Several levels of this folder do not exist, so no temporary file can be created in it.
    h.temp = dir / "no" / "such" / "folder";
    KDoc doc(&h);
    auto batch = doc.BeginAddSignals();
    doc.AddSignal({"top/a"}, *batch);
    doc.EndAddSignals(std::move(batch), 0, true);
    doc.ShowTopLevelRows();
    // The target lies in a folder that can be written, so the save can fail only over the
    // temporary file. The old content must still be there afterwards, which requires the temporary
    // file to come first and the target to be touched last.
    testsupport::WriteFile(dir / "t.sbw", "old");
    std::string err;
    EXPECT_FALSE(doc.OnSaveDocument((dir / "t.sbw").string(), &err));
    EXPECT_NE(err.find("cannot create a temporary file"), std::string::npos) << err;
    EXPECT_EQ(testsupport::ReadFile(dir / "t.sbw"), "old");
}

TEST(DocFaults, RenameKeepsTheCaseFreeIndexInStep) {
    KDoc doc;
    auto batch = doc.BeginAddSignals();
    int id = doc.AddSignal({"top/old"}, *batch)->id;
    doc.EndAddSignals(std::move(batch), 0, true);
    // A rename has to drop the old name from the exact and the case-free lookup and enter the new
    // one. If one of them were missed, TOP/OLD would still find the signal or TOP/NEW would not.
    doc.RenameSignal(doc.GetSignal(id), "top/new");
    EXPECT_EQ(doc.FindSignal("TOP/NEW"), id);
    EXPECT_EQ(doc.FindSignal("TOP/OLD"), 0);
    EXPECT_EQ(doc.FindSignal("top/old"), 0);
}

TEST(DocFaults, RelinkingGivesBackTheOpenStreamAndBindsBuses) {
    testsupport::ScratchDir dir;
    std::string path = (dir / "r.evs").string();
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    w->BeginHeader();
    w->BeginEvents();
    // The writer ends the stream but is released only at the close of the test, so the results
    // file is linked while its writer still exists. No signal is declared in it.
    w->End();
    // The least a simulator must offer for linking: it is ready and names the results file. The
    // path is filled in before the document gets the simulator, as linking needs it to open the
    // stream.
    struct Sim : ISimulator {
        std::string path;
        bool IsReady() override { return true; }
        KTimeStamp GetTime() override { return {}; }
        std::string GetResultsPath() override { return path; }
        std::string GetTypeInfo(const std::string&) override { return {}; }
        int FindSignal(const std::string&) override { return 1; }
    } sim;
    sim.path = path;
    KDoc doc;
    auto batch = doc.BeginAddSignals();
    KSignalDescription d{"top/v(2 downto 0)"};
    d.typeId = doc.Types().RegisterType("a#16#std_logic_vector1 ricd2 0 e#9#std_logicc9 UX01ZWLH-");
    int v = doc.AddSignal(d, *batch)->id;
    doc.EndAddSignals(std::move(batch), 0, true);
    doc.SetSimulator(&sim);
    KDocResultsSink sink(doc);
    sink.OnLink();
    sink.OnLink();  // the first stream is released (the sanitizers see no leak)
    ASSERT_TRUE(doc.IsSimulationActive());
    // The handles go to the elements in order, 5 to the first and 7 to the third. The vector
    // itself keeps -1, so its values have to come from its elements.
    sink.OnBindHandles("top/v(2 downto 0)", "5 6 7 8");
    KSignalRecord* r = doc.GetSignal(v);
    EXPECT_EQ(r->simHandle, -1);
    EXPECT_EQ(r->elements[0]->simHandle, 5);
    EXPECT_EQ(r->elements[2]->simHandle, 7);
    // Binding also reaches the results stream: it now has a parent entry for handle 6, though the
    // header declared no signals. The -2 is distinct from the -1 that declarations use for a
    // signal without a parent.
    EXPECT_EQ(eventpipe::GetParent(doc.ResultsStream()->Stream(), 6), -2);
    w->Release();
}

TEST(DocFaults, MarkersOfUnknownHandlesAndKindsInAnyCase) {
    testsupport::ScratchDir dir;
    std::string path = (dir / "m.sbw").string();
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    w->BeginHeader();
    w->DeclareSignal(1, "top/a", -1, 0, 6, 100);
    // The kind is matched without regard to case. In the text, what follows the first comma is the
    // comment, so "0,lower case kind" loads as "lower case kind".
    w->AddTimedAttribute(1, 10, "comment", "0,lower case kind");
    w->AddTimedAttribute(1, 20, "Measurement", "0,99,5");    // the other end is not a signal: dropped
    w->AddTimedAttribute(42, 30, "Comment", "0,no signal");  // not a loaded signal: not read
    w->AddTimedAttribute(1, 40, "Comment", "7");             // no comma: no text
    w->BeginEvents();
    w->RegisterSignalType(1, kSL);
    ASSERT_TRUE(w->Release());
    KDoc doc;
    std::string err;
    // Markers that cannot be used do not make the open fail; the rest of the document still loads.
    ASSERT_TRUE(doc.OnOpenDocument(path, &err)) << err;
    std::vector<std::string> texts;
    for (auto& [k, item] : doc.Items())
        if (auto* c = dynamic_cast<KWaveComment*>(item.get())) texts.push_back(c->text);
    // Of the three comments in the file, two arrive: the one on handle 42 is left out, and the one
    // without a comma is kept with an empty text.
    EXPECT_EQ(texts, (std::vector<std::string>{"lower case kind", ""}));
}

TEST(DocFaults, BusesThatContainThemselvesAreRefused) {
    testsupport::ScratchDir dir;
    std::string path = (dir / "loop.sbw").string();
    // Bus 2 lies in bus 1, and the second line for bus 1 puts it into bus 2. Following parents or
    // elements would then never end, so the open has to refuse the file.
    testsupport::WriteFile(path,
                           "$WAVE\r\n$BUS 1 1 a -1 0 in 0\r\n$BUS 2 1 b 1 0 in 0\r\n$BUS 1 1 a 2 0 in 0\r\n"
                           "$EVENTS\r\n$ENDWAVE\r\n");
    KDoc doc;
    std::string err;
    EXPECT_FALSE(doc.OnOpenDocument(path, &err));
    EXPECT_NE(err.find("loop.sbw"), std::string::npos) << err;
}

// A document written by the document itself, kept as a golden file: a load
// and a save give it back byte for byte, markers and comments included.
TEST(DocFaults, GoldenDocumentRoundTrip) {
    testsupport::ScratchDir dir;
    std::string made = (dir / "made.sbw").string();
    {
        KDoc doc;
        auto batch = doc.BeginAddSignals();
        int a = doc.AddSignal({"top/a"}, *batch)->id;
        KSignalDescription d{"top/v(1 downto 0)"};
        d.typeId = doc.Types().RegisterType("a#16#std_logic_vector1 ricd1 0 e#9#std_logicc9 UX01ZWLH-");
        int v = doc.AddSignal(d, *batch)->id;
        doc.EndAddSignals(std::move(batch), 0, true);
        doc.ShowTopLevelRows();
        doc.BeginRecord();
        KEventChangeSet cs(doc, false);
        // Times rise within each signal but not across the two: the vector gets its value for 3000
        // in round 2, signal a in round 3. In round 4 the vector takes codes 3 and 2 at 6000.
        for (int i = 0; i < 6; ++i) {
            uint8_t x = i % 2 ? 3 : 2;
            cs.AddValue(a, i * 1000, &x, 1);
            uint8_t y[2] = {uint8_t(i > 2 ? 3 : 2), uint8_t(i % 3 ? 2 : 4)};
            cs.AddValue(v, i * 1500, y, 2);
        }
        // The range runs to 9000, past the last change at 7500, so that change lies inside it and
        // its value has a stretch to hold.
        doc.ApplyChanges(0, 9000, cs, false);
        doc.CommitRecord();
        // Bold is added to the display flags that are already set instead of replacing them.
        doc.GetSignal(a)->display |= KSignalRecord::kBold;
        doc.GetSignal(v)->SetStoredRadix(2);
        auto c = std::make_unique<KWaveComment>();
        c->text = "first, with a comma";
        c->SetPosition({a, -1, 0, 2000, 0});
        doc.AddItem(std::move(c), 0, true);
        // The measurement ends on an element of the vector, so the file must also be able to refer
        // to signals below the top level.
        doc.AddItem(std::make_unique<KEventsExtent>(1000, 4500, a, doc.GetSignal(v)->elements[0]->id), 0, true);
        std::string err;
        ASSERT_TRUE(doc.OnSaveDocument(made, &err)) << err;
    }
    std::filesystem::path golden = testsupport::SourcePath("tracepad/model/tests/golden/document.sbw");
    // Checks the writer against stored bytes. A change to the saved format, even one that loads
    // well, fails here until the golden file is renewed.
    testsupport::ExpectGolden(golden, testsupport::ReadFile(made));
    KDoc doc;
    std::string err;
    // The reload starts from the golden file, not from the one just made, so reading is tested
    // against the stored bytes as well.
    ASSERT_TRUE(doc.OnOpenDocument(golden.string(), &err)) << err;
    doc.ShowTopLevelRows();
    ASSERT_TRUE(doc.OnSaveDocument((dir / "again.sbw").string(), &err)) << err;
    EXPECT_EQ(testsupport::ReadFile(dir / "again.sbw"), testsupport::ReadFile(golden));
    // The comment and the measurement, neither lost nor doubled by loading and saving.
    EXPECT_EQ(doc.Items().size(), 2u);
}
