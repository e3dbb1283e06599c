/*
 * Writes a small event stream, opens it as a document and checks names, values, declarations and
 * saved files against it. WriteDesign produces the stream, and its timeline is the source of the
 * values expected later on. A save writes the signals placed in the rows, so the tests set the
 * rows before they save. Reopening a saved file must give back values, colours, radixes, markers
 * and comments, and failures must name the file concerned.
 */
#include "tracepad/doc.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "eventpipe/eventpipe.h"
#include "fixture.h"
#include "testsupport/testsupport.h"
#include "tracepad/queries.h"
#include "tracepad/undo.h"
#include "doctexts.h"

using namespace tpad;
using tpadtest::Ev;

namespace {


// top/clk (std_logic), top/d (integer), top/bus(1 downto 0) with two elements.
std::string WriteDesign(const std::string& path) {
    // The stream is built in a fixed order: declarations in the header, then the types, then
    // values at rising times. Parent -1 puts a signal at the top, while handles 4 and 5 name bus 3
    // as their parent.
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    w->BeginHeader();
    w->DeclareSignal(1, "top/clk", -1, 0, 6, 100);
    w->DeclareSignal(2, "top/d", -1, 0, 2, 100);
    w->DeclareBus(3, 2, "top/bus(1 downto 0)", -1, 0, 1, 100);
    w->DeclareSignal(4, "(1)", 3, 0, 1, 100);
    w->DeclareSignal(5, "(0)", 3, 1, 1, 100);
    w->BeginEvents();
    w->RegisterSignalType(1, kSL);
    w->RegisterSignalType(2, kInt);
    w->RegisterSignalType(3, kVec2);
    w->RegisterSignalType(4, kSL);
    w->RegisterSignalType(5, kSL);
    // WriteValue takes an address, so the code is first put into a local 32-bit variable. Code 2
    // reads back as 0 and code 3 as 1.
    auto sl = [&](int id, int code) {
        uint32_t c = uint32_t(code);
        w->WriteValue(id, &c);
    };
    auto in = [&](int id, int32_t v) { w->WriteValue(id, &v); };
    w->SetTime(0);
    sl(1, 2);
    in(2, 0);
    sl(4, 2);
    sl(5, 2);
    // The clock is 1 in the steps that start at 10, 30, 50 and so on. The integer takes the time
    // itself at 20, 40, 60 and 80. Element (1) rises at 30 and (0) at 50, so the bus goes from 00
    // to 10 to 11.
    for (int t = 10; t < 100; t += 10) {
        w->SetTime(t);
        sl(1, (t / 10) % 2 ? 3 : 2);
        if (t % 20 == 0) in(2, t);
        if (t == 30) sl(4, 3);
        if (t == 50) sl(5, 3);
    }
    // Releasing the writer finishes the file, which has to happen before a document opens the
    // path.
    EXPECT_TRUE(w->Release());
    return path;
}

std::string ValueText(KDoc& doc, int id, int64_t t) { return ValueTextAt(&doc, id, t); }

class RecordingHost : public IDocHost {
public:
    void UpdateAllViews(const KHint& h) override { hints.push_back(h.code); }
    bool IsQuietMode() override { return quiet; }
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    void Report(int target, int level, const std::string& text) override { reports.push_back(text); }
    std::vector<int> hints;
    std::vector<std::string> questions, reports;
    bool quiet = false, answer = false;
};

}  // namespace

TEST(Doc, SplitSignalNames) {
    // The path keeps its closing slash but loses a leading one. Slashes between backslashes belong
    // to an extended name and do not split it. The suffix starts at the first bracket, dot or
    // trailing slash after the name, and a text that starts with a bracket gives three empty
    // parts.
    struct Case {
        const char* full;
        const char* path;
        const char* name;
        const char* suffix;
    } cases[] = {
        {"top/u1/data(3)", "top/u1/", "data", "(3)"},
        {"/top/x", "top/", "x", ""},
        {"\\a/b\\/\\c d\\(1)", "\\a/b\\/", "\\c d\\", "(1)"},
        {"a/b/", "a/", "b", "/"},
        {"rec.f", "", "rec", ".f"},
        {"(bad)", "", "", ""},
    };
    for (const Case& c : cases) {
        KSignalName n = SplitSignalName(c.full);
        EXPECT_EQ(n.path, c.path) << c.full;
        EXPECT_EQ(n.name, c.name) << c.full;
        EXPECT_EQ(n.suffix, c.suffix) << c.full;
    }
}

TEST(Doc, OpensAStreamAndAnswersValues) {
    testsupport::ScratchDir dir;
    KDoc doc;
    std::string err;
    ASSERT_TRUE(doc.OnOpenDocument(WriteDesign((dir / "d.evs").string()), &err)) << err;
    // The lookup ignores case: TOP/D finds the signal declared as top/d.
    int clk = doc.FindSignal("top/clk"), d = doc.FindSignal("TOP/D"), bus = doc.FindSignal("top/bus(1 downto 0)");
    ASSERT_TRUE(clk && d && bus);
    EXPECT_EQ(doc.GetSignalPath(clk), "top/");
    // An element is declared as just "(1)"; its full name is put together from the bus name and
    // that suffix.
    EXPECT_EQ(doc.GetSignalFullName(doc.GetSignal(bus)->elements[0]->id), "top/bus(1 downto 0)(1)");
    EXPECT_EQ(ValueText(doc, clk, 15), "1");
    // Between changes a signal holds its last value, here the 40 written at time 40.
    EXPECT_EQ(ValueText(doc, d, 45), "40");
    // Buses show in hexadecimal unless a radix is set.
    EXPECT_EQ(ValueText(doc, bus, 35), "2");
    // The radix affects only how the value is turned into text, so the same time now reads 10
    // instead of 2 without a reload.
    doc.GetSignal(bus)->SetStoredRadix(2);
    EXPECT_EQ(ValueText(doc, bus, 35), "10");
    EXPECT_EQ(ValueText(doc, bus, 55), "11");
    EXPECT_EQ(ValueText(doc, bus, 5), "00");
    EXPECT_EQ(doc.GetDeclarationText(bus), "port ( bus(1 downto 0) : in std_logic_vector)");
    // The last value is written at 90; the end time is the 100 given in the declarations.
    EXPECT_EQ(doc.GetEndTime(), 100);
}

TEST(Doc, SaveAndReloadKeepsValuesMarkersAndComments) {
    testsupport::ScratchDir dir;
    std::string first = (dir / "first.sbw").string(), second = (dir / "second.sbw").string();
    {
        KDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(WriteDesign((dir / "d.evs").string())));
        doc.ShowTopLevelRows();
        int clk = doc.FindSignal("top/clk"), d = doc.FindSignal("top/d");
        auto c = std::make_unique<KWaveComment>();
        c->text = "rising, edge";
        c->SetPosition({clk, 0, 0, 40, 0});
        ASSERT_NE(doc.AddItem(std::move(c), 0, true), 0);
        // A measurement longer than 2^31 time units keeps its length.
        ASSERT_NE(doc.AddItem(std::make_unique<KEventsExtent>(20, 20 + 5000000000LL, clk, d), 0, true), 0);
        doc.GetSignal(clk)->color = 0x123456;
        doc.GetSignal(d)->SetStoredRadix(16);
        std::string err;
        ASSERT_TRUE(doc.OnSaveDocument(first, &err)) << err;
        EXPECT_EQ(ValueText(doc, clk, 15), "1");  // read from the written file now
    }
    KDoc doc;
    std::string err;
    ASSERT_TRUE(doc.OnOpenDocument(first, &err)) << err;
    // Signals are looked up again by name, as ids belong to one document and those of the first
    // must not be carried over.
    int clk = doc.FindSignal("top/clk"), d = doc.FindSignal("top/d");
    // At 65 the integer still holds 60, which is 3 * 16 + 12.
    EXPECT_EQ(ValueText(doc, d, 65), "3C");  // radix 16 kept
    EXPECT_EQ(doc.GetSignal(clk)->color, 0x123456u);
    ASSERT_EQ(doc.Items().size(), 2u);
    int comments = 0, measurements = 0;
    for (auto& [k, item] : doc.Items()) {
        if (auto* c = dynamic_cast<KWaveComment*>(item.get())) {
            ++comments;
            // The comma within the text must survive, although a comma also separates the fields
            // of a stored marker.
            EXPECT_EQ(c->text, "rising, edge");
            EXPECT_EQ(c->GetPosition().time, 40);
            EXPECT_EQ(c->GetPosition().signal, clk);
        }
        if (auto* m = dynamic_cast<KEventsExtent*>(item.get())) {
            ++measurements;
            EXPECT_EQ(m->end.time - m->start.time, 5000000000LL);
            EXPECT_EQ(m->end.signal, d);
        }
    }
    EXPECT_EQ(comments, 1);
    EXPECT_EQ(measurements, 1);
    doc.ShowTopLevelRows();
    ASSERT_TRUE(doc.OnSaveDocument(second, &err)) << err;
    // A second round writes the same bytes.
    EXPECT_EQ(testsupport::ReadFile(first), testsupport::ReadFile(second));
}

TEST(Doc, SignalsOutsideTheRowsAreNotWrittenAndTheFileStaysReadable) {
    testsupport::ScratchDir dir;
    KDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(WriteDesign((dir / "d.evs").string())));
    doc.SetRowOrder({doc.FindSignal("top/clk")});
    std::string out = (dir / "one.sbw").string(), err;
    ASSERT_TRUE(doc.OnSaveDocument(out, &err)) << err;
    KDoc back;
    ASSERT_TRUE(back.OnOpenDocument(out, &err)) << err;
    // The integer, the bus and its two elements are gone, which leaves the clock as the only
    // record.
    EXPECT_EQ(back.Signals().size(), 1u);
    EXPECT_EQ(ValueText(back, back.FindSignal("top/clk"), 75), "1");
}

TEST(Doc, FailedSaveLeavesTheTargetAlone) {
    testsupport::ScratchDir dir;
    KDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(WriteDesign((dir / "d.evs").string())));
    doc.ShowTopLevelRows();
    std::string err;
    EXPECT_FALSE(doc.OnSaveDocument((dir / "missing" / "x.sbw").string(), &err));
    EXPECT_FALSE(err.empty());
    // A failed save must not leave the document pointing to a temporary file.
    EXPECT_TRUE(doc.SavedTempPath().empty());
    std::string target = (dir / "t.sbw").string();
    testsupport::WriteFile(target, "old");
    ASSERT_TRUE(doc.OnSaveDocument(target, &err)) << err;
    std::string firstTemp = doc.SavedTempPath();
    ASSERT_TRUE(doc.OnSaveDocument(target, &err)) << err;
    // After a save the document keeps a temporary file, and the next successful save has to remove
    // it, or one would pile up per save.
    EXPECT_FALSE(std::filesystem::exists(firstTemp));
}

TEST(Doc, BadFilesNameTheFile) {
    testsupport::ScratchDir dir;
    std::string bad = (dir / "bad.sbw").string();
    // Bus 1 has room for one element, but signal 2 claims index 5 in it, so the header contradicts
    // itself and the open fails.
    testsupport::WriteFile(bad, "$WAVE\r\n$BUS 1 1 b -1 0 in 0\r\n$SIGNAL 2 x 1 5 in 0\r\n$EVENTS\r\n$ENDWAVE\r\n");
    KDoc doc;
    std::string err;
    EXPECT_FALSE(doc.OnOpenDocument(bad, &err));
    EXPECT_NE(err.find("bad.sbw"), std::string::npos) << err;
    // The same document is used again after a failed open, and the error text must now name the
    // second file.
    EXPECT_FALSE(doc.OnOpenDocument((dir / "none.sbw").string(), &err));
    EXPECT_NE(err.find("none.sbw"), std::string::npos) << err;
}
