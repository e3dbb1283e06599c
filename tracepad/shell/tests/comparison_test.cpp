// The comparison's report, marks and mark commands on small documents.
#include <gtest/gtest.h>

#include "streams.h"
#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/items.h"
#include "tracepad/queries.h"
#include "tracepad/shell/comparison.h"
#include "tracepad/wvscript.h"

using namespace tpad;
using namespace tpad::testing;

namespace {

// Records the report as one ordered list, so a test can check text and links together with their
// order. A link is flattened to "text -> command" in lines, and its path goes to paths. Since
// paths grows only on links, its indexes do not match those of lines.
class Console : public IComparisonConsole {
public:
    void Message(const std::string& text) override { lines.push_back(text); }
    void Link(const std::string& text, const std::string& path, const std::string& command) override {
        lines.push_back(text + " -> " + command);
        paths.push_back(path);
    }
    std::vector<std::string> lines, paths;
};

// top/clk, top/en and top/bus(1 downto 0) with elements (1) and (0).
std::vector<TestSignal> Design(int busOneAt = 30, int busZeroAt = 50, int enAt = 0) {
    // In the events, 2 reads as "0" and 3 as "1". With the defaults, clk toggles every 10 up to
    // 30, element (1) rises at 30 and element (0) at 50, and each waveform ends at 100.
    TestSignal clk = MakeSignal(1, "top/clk", 100, {{0, 2}, {10, 3}, {20, 2}, {30, 3}});
    TestSignal en = MakeSignal(2, "top/en", 100, {{0, 3}});
    // Zero means that en stays at its first value. Any other time adds a fall there, which then
    // lasts to the end at 100.
    if (enAt) en.events.push_back({enAt, 2});
    // The bus carries no events of its own. Its values live in the two elements, tied to it by
    // parent, which must equal the bus's id 3.
    TestSignal bus = MakeSignal(3, "top/bus(1 downto 0)", 100, {}, kVec2);
    bus.elements = 2;
    TestSignal one = MakeSignal(4, "(1)", 100, {{0, 2}, {busOneAt, 3}});
    one.parent = 3;
    TestSignal zero = MakeSignal(5, "(0)", 100, {{0, 2}, {busZeroAt, 3}});
    zero.parent = 3;
    // The index is the position within the bus, not the VHDL subscript: in a "1 downto 0" range,
    // (0) comes second and so has index 1.
    zero.index = 1;
    return {clk, en, bus, one, zero};
}

// A test first calls Open for the document, then passes a path from File to Compare, and reads the
// outcome from the console and from Marks. Open has to come first, because it creates both doc and
// comparison.
class Comparison : public ::testing::Test {
protected:
    void Open(const std::vector<TestSignal>& signals) {
        docPath = (dir.path() / "doc.evs").string();
        ASSERT_TRUE(WriteTestStream(docPath, signals));
        // The document needs the host when it is constructed, and the host gets the document
        // afterwards, so the two are joined in two steps.
        doc = std::make_unique<KDoc>(&host);
        host.Attach(doc.get());
        std::string error;
        ASSERT_TRUE(doc->OnOpenDocument(docPath, &error)) << error;
        doc->ShowTopLevelRows();
        comparison = std::make_unique<KWaveformComparison>(*doc, console);
    }
    // The path is the same on each call, so a second call within one test would overwrite the file
    // that the first one wrote.
    std::string File(const std::vector<TestSignal>& signals) {
        std::string p = (dir.path() / "file.evs").string();
        EXPECT_TRUE(WriteTestStream(p, signals));
        return p;
    }
    // Gives a signal's marks as start and end times, in the order MarksOf returns their keys. Keys
    // that do not lead to a KDifferenceMark are skipped, so an empty result means that no mark was
    // found.
    std::vector<std::pair<int64_t, int64_t>> Marks(const std::string& name) {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (int key : comparison->MarksOf(doc->FindSignal(name)))
            if (auto* m = dynamic_cast<KDifferenceMark*>(doc->FindItem(key)))
                out.push_back({m->bounds.topLeft.time, m->bounds.bottomRight.time});
        return out;
    }
    // The order of these members matters, since they are destroyed from the last to the first: the
    // comparison goes before the console and document it was built on, the document before its
    // host, and the scratch folder last.
    testsupport::ScratchDir dir;
    KWvHost host;
    std::unique_ptr<KDoc> doc;
    Console console;
    std::unique_ptr<KWaveformComparison> comparison;
    std::string docPath;
};

using Lines = std::vector<std::string>;

// Only leaves are reported: the bus has no line of its own, but each of its elements has one,
// under the bus's full name followed by the element's. A firstMark of 0 stands for no mark at all.
TEST_F(Comparison, AFileWrittenFromTheDocumentItselfHasNoDifference) {
    Open(Design());
    std::string same = File(Design());
    KComparisonResult r = comparison->Compare(same);
    EXPECT_EQ(r.status, KComparisonResult::kCompared);
    EXPECT_EQ(r.differences, 0);
    EXPECT_EQ(r.firstMark, 0);
    EXPECT_EQ(console.lines, (Lines{"Comparing waveforms:  " + docPath + ", " + same,
                                    "\t\tSignal  top/clk  has identical waveforms",
                                    "\t\tSignal  top/en  has identical waveforms",
                                    "\t\tSignal  top/bus(1 downto 0)(1)  has identical waveforms",
                                    "\t\tSignal  top/bus(1 downto 0)(0)  has identical waveforms",
                                    "Comparing waveforms done: 0 differences"}));
    EXPECT_TRUE(doc->GetLoadedStream() != nullptr) << "the compared file stays open";
}

// The document's elements rise at 30 and 50, the file's at 40 and 60. Each pair therefore differs
// from the earlier rise up to the later one, giving [30,40] for (1) and [50,60] for (0). The bus
// shows both intervals separately because they neither overlap nor touch.
TEST_F(Comparison, TwoDifferingLeavesOfABusAreMarkedAndUnitedOnTheBus) {
    Open(Design());
    std::string other = File(Design(40, 60));
    KComparisonResult r = comparison->Compare(other);
    EXPECT_EQ(r.differences, 2);
    EXPECT_EQ(console.lines, (Lines{"Comparing waveforms:  " + docPath + ", " + other,
                                    "\t\tSignal  top/clk  has identical waveforms",
                                    "\t\tSignal  top/en  has identical waveforms",
                                    "\t\tSignal  top/bus(1 downto 0)(1)  - waveforms differ -> -diffSignal=top/bus(1 downto 0)(1)",
                                    "\t\tSignal  top/bus(1 downto 0)(0)  - waveforms differ -> -diffSignal=top/bus(1 downto 0)(0)",
                                    "Comparing waveforms done: 2 differences"}));
    // Both links carry the document's path, not that of the compared file.
    EXPECT_EQ(console.paths, (Lines{docPath, docPath}));
    using M = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(Marks("top/bus(1 downto 0)(1)"), (M{{30, 40}}));
    EXPECT_EQ(Marks("top/bus(1 downto 0)(0)"), (M{{50, 60}}));
    EXPECT_EQ(Marks("top/bus(1 downto 0)"), (M{{30, 40}, {50, 60}}));
    // The caret goes to the first mark: the bus's row comes before its elements.
    ASSERT_NE(r.firstMark, 0);
    EXPECT_EQ(doc->FindItem(r.firstMark)->GetPosition().signal, doc->FindSignal("top/bus(1 downto 0)"));
    // The compared bus came in as a read-only copy beside it.
    int copy = doc->FindSignal("COMP_top/bus(1 downto 0)");
    // FindSignal gives 0 for an unknown name, so this must hold before the id is used to fetch the
    // signal.
    ASSERT_NE(copy, 0);
    EXPECT_TRUE(doc->GetSignal(copy)->IsCopy());
    EXPECT_EQ(doc->GetSignal(copy)->copiedFromId, doc->FindSignal("top/bus(1 downto 0)"));

    // The link's command string finds the signal, whatever the case of its
    // letters, and the first mark.
    auto target = comparison->ExecuteCommandString("-diffSignal=\"TOP/bus(1 downto 0)(0)\"");
    EXPECT_EQ(target.signal, doc->FindSignal("top/bus(1 downto 0)(0)"));
    // The mark returned is the first of the whole comparison, which sits on the bus, although the
    // command names element (0).
    EXPECT_EQ(target.firstMark, r.firstMark);
    EXPECT_EQ(comparison->ExecuteCommandString("-diffSignal=top/none").signal, 0);
    // The signal top/en exists, so the 0 here comes from the unknown switch and not from the name.
    EXPECT_EQ(comparison->ExecuteCommandString("-other=top/en").signal, 0);

    // Removing the marks takes the copy and the compared file away.
    comparison->RemoveDifferenceMarks();
    EXPECT_TRUE(Marks("top/bus(1 downto 0)(1)").empty());
    EXPECT_EQ(doc->FindSignal("COMP_top/bus(1 downto 0)"), 0);
    EXPECT_EQ(doc->GetLoadedStream(), nullptr);
    // Removing marks leaves no undo step, unlike merging a difference.
    EXPECT_FALSE(doc->CanUndo());
}

// Only en differs: it falls at 70 in the file and stays high in the document, so the mark runs
// from 70 to the end at 100.
TEST_F(Comparison, OneDifferenceIsSingular) {
    Open(Design());
    comparison->Compare(File(Design(30, 50, 70)));
    EXPECT_EQ(console.lines.back(), "Comparing waveforms done: 1 difference");
    using M = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(Marks("top/en"), (M{{70, 100}}));
}

// Names are matched before values. The file's unmatched signals come out in reverse of the order
// they were written, b before a, while the document's keep theirs, and the bus appears without its
// range. In the type line the file's type comes first. A differing type is reported but does not
// count as a difference.
TEST_F(Comparison, UnmatchedNamesAndTypesAreReported) {
    Open(Design());
    TestSignal a = MakeSignal(11, "top/a", 100, {{0, 2}}), b = MakeSignal(12, "top/b", 100, {{0, 2}});
    TestSignal en = MakeSignal(13, "top/en", 100, {{0, 5}}, kInt);
    const std::string p = File({a, b, en});
    KComparisonResult r = comparison->Compare(p);
    EXPECT_EQ(r.differences, 0);
    EXPECT_EQ(console.lines, (Lines{"Comparing waveforms:  " + docPath + ", " + p,
                                    "Signals found only in file: " + p + ":", "\t\ttop/b, ", "\t\ttop/a",
                                    "Signals found only in waveform: " + docPath + ":", "\t\ttop/clk, ",
                                    "\t\ttop/bus", "\t\tSignals differing in type:",
                                    "\t\t\t\ttop/en : type 'integer' and 'std_logic'",
                                    "Comparing waveforms done: 0 differences"}));
}

// The compared copy comes back on demand once it is gone; a signal's marks
// go with those of its elements.
TEST_F(Comparison, ShowingTheComparedSignalAndDroppingASignalsMarks) {
    Open(Design());
    comparison->Compare(File(Design(40, 60)));
    const int bus = doc->FindSignal("top/bus(1 downto 0)");
    const int mark = comparison->MarksOf(doc->FindSignal("top/bus(1 downto 0)(0)")).front();
    EXPECT_FALSE(comparison->CanShowComparedSignal(mark)) << "the copy is there already";
    // Only the copy is removed. The mark's key stays valid, and the copy is brought back through
    // it.
    doc->RemoveSignals({doc->FindSignal("COMP_top/bus(1 downto 0)")}, true, false);
    ASSERT_TRUE(comparison->CanShowComparedSignal(mark));
    EXPECT_TRUE(comparison->ShowComparedSignal(mark));
    EXPECT_NE(doc->FindSignal("COMP_top/bus(1 downto 0)"), 0);
    EXPECT_FALSE(comparison->CanShowComparedSignal(mark));

    // The call names only the bus, yet the marks of its elements go too. As clk and en had none,
    // nothing is left to browse.
    comparison->RemoveSignalDifferenceMarks(bus);
    EXPECT_TRUE(Marks("top/bus(1 downto 0)").empty());
    EXPECT_TRUE(Marks("top/bus(1 downto 0)(0)").empty());
    EXPECT_EQ(doc->FindItem(mark), nullptr);
    EXPECT_TRUE(comparison->MarksInBrowseOrder().empty());
}

TEST_F(Comparison, OneUnmatchedNameHasNoPluralAndNoComma) {
    Open(Design());
    auto signals = Design();
    signals[1].name = "top/enable";
    const std::string p = File(signals);
    comparison->Compare(p);
    EXPECT_EQ(console.lines[1], "Signal found only in file: " + p + ":");
    EXPECT_EQ(console.lines[2], "\t\ttop/enable");
    EXPECT_EQ(console.lines[3], "Signal found only in waveform: " + docPath + ":");
    EXPECT_EQ(console.lines[4], "\t\ttop/en");
}

// The error is the only line: neither the heading nor the closing count is written when the file
// cannot be opened.
TEST_F(Comparison, AFileThatCannotBeReadEndsTheComparison) {
    Open(Design());
    const std::string missing = (dir.path() / "missing.evs").string();
    EXPECT_EQ(comparison->Compare(missing).status, KComparisonResult::kFileError);
    EXPECT_EQ(console.lines, (Lines{"Error in file: " + missing}));
}

// Merging a difference on one element copies the file's values of the
// whole bus over that interval; the bus's united mark is rebuilt from the
// marks that remain.
TEST_F(Comparison, MergingADifferenceCopiesTheFilesValues) {
    Open(Design());
    comparison->Compare(File(Design(40, 60)));
    const int one = doc->FindSignal("top/bus(1 downto 0)(1)");
    std::vector<int> keys = comparison->MarksOf(one);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(ValueTextAt(doc.get(), one, 35), "1");
    // Over [30,40] the file's element (1) is still "0", as it rises only at 40. The merge
    // therefore turns the "1" at 35 into "0", including the start at 30, while 45 was "1" in both.
    // Element (0) is "0" on both sides in that interval, so its own mark at [50,60] stays and is
    // all that the bus's mark is rebuilt from.
    EXPECT_EQ(comparison->MergeDifferences(keys), 1);
    EXPECT_EQ(ValueTextAt(doc.get(), one, 35), "0");
    EXPECT_EQ(ValueTextAt(doc.get(), one, 30), "0");
    EXPECT_EQ(ValueTextAt(doc.get(), one, 45), "1");
    using M = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_TRUE(Marks("top/bus(1 downto 0)(1)").empty());
    EXPECT_EQ(Marks("top/bus(1 downto 0)"), (M{{50, 60}}));
    EXPECT_EQ(Marks("top/bus(1 downto 0)(0)"), (M{{50, 60}}));
    EXPECT_TRUE(doc->CanUndo());
}

}  // namespace
