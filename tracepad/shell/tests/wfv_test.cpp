// Old waveform files: a wave stream written here, its signal tree and
// markers appended, converted and opened as a document.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "streams.h"
#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/items.h"
#include "tracepad/queries.h"
#include "tracepad/shell/wfv.h"
#include "tracetape/tracetape.h"

using namespace tpad;

namespace {

// The appended part of a .wfv file.
class Tail {
public:
    // Low byte first: 0x0102 is appended as 02 01.
    Tail& U16(uint16_t v) {
        bytes += char(v & 0xFF);
        bytes += char(v >> 8);
        return *this;
    }
    // The length goes before the text in two bytes, with no terminator, so an empty string is just
    // 00 00.
    Tail& Str(const std::string& s) {
        U16(uint16_t(s.size()));
        bytes += s;
        return *this;
    }
    // A record of key/value pairs.
    Tail& Record(const std::vector<std::pair<std::string, std::string>>& pairs) {
        // The count is of pairs, not of strings or bytes.
        U16(uint16_t(pairs.size()));
        for (auto& [k, v] : pairs) Str(k).Str(v);
        return *this;
    }
    std::string bytes;
};

// clk (handle 1) toggles; data(1), data(0) (handles 2, 3); handle 9 has no signal.
void WriteWaves(const std::string& path) {
    tracetape::icTracetape* t = tracetape::CreateStream(tracetape::kModeWrite, path.c_str());
    // A fatal assertion only leaves this function, so a test that calls it goes on running.
    ASSERT_NE(t, nullptr);
    // A new stream starts at time 0.
    ASSERT_TRUE(t->SetByte(1, 2));
    // Values are positions in the list UX01ZWLH- of the type text: 2 reads as 0 and 3 as 1.
    ASSERT_TRUE(t->SetByte(2, 2));
    ASSERT_TRUE(t->SetByte(3, 3));
    ASSERT_TRUE(t->SetByte(9, 3));
    ASSERT_TRUE(t->SetTime(10));
    ASSERT_TRUE(t->SetByte(1, 3));
    ASSERT_TRUE(t->SetByte(9, 2));
    ASSERT_TRUE(t->SetTime(20));
    ASSERT_TRUE(t->SetByte(1, 2));
    ASSERT_TRUE(t->SetByte(2, 3));
    // The last release closes the stream, which adds the end record and the footer. Only then may
    // the tail be appended, since it has to follow the footer.
    t->Release();
}

// The tree in preorder: a count of top-level nodes, then for each node its record, the number of
// its children and the children themselves. No marker list follows, so tests add their own.
Tail Tree() {
    Tail tail;
    tail.U16(2);  // two top-level nodes
    tail.Record({{"Name", "/top/u1/clk"}, {"Handle", "1"}, {"Type Info", tpad::testing::kSL}, {"Mode", "1"},
                 {"Height", "22"}, {"Radix", "16"}, {"MaxTime", "30"}, {"Unknown", "x"}});
    tail.U16(0);
    // The bus has no handle of its own; its values come from the two elements below it.
    tail.Record({{"Name", "top/data"}, {"Type Info", tpad::testing::kVec2}, {"MaxTime", "30"}, {"Color", "255"},
                 {"Height", "30"}});
    tail.U16(2);
    tail.Record({{"Name", "(1)"}, {"Handle", "2"}, {"Type Info", tpad::testing::kSL}, {"MaxTime", "30"}});
    tail.U16(0);
    tail.Record({{"Name", "(0)"}, {"Handle", "3"}, {"Type Info", tpad::testing::kSL}, {"MaxTime", "30"}});
    tail.U16(0);
    return tail;
}

class Wfv : public ::testing::Test {
protected:
    // Waves first, tail second: the append mode puts the tail right behind the closed stream.
    std::string Make(const Tail& tail) {
        const std::string p = (dir.path() / "old.wfv").string();
        WriteWaves(p);
        std::ofstream(p, std::ios::binary | std::ios::app) << tail.bytes;
        return p;
    }
    testsupport::ScratchDir dir;
};

TEST_F(Wfv, ConvertsTheTreeTheMarkersAndTheValues) {
    Tail tail = Tree();
    // Marker kind 3, a comment: the time, the text and the signal come first, as the checks on the
    // document below show.
    tail.U16(3).Str("15").Str("a note").Str("top/u1/clk").Str("").Str("").Str("1");
    // Marker kind 4, an extent from 5 to 4294967301, which is 2^32 + 5. Its length is exactly
    // 2^32, so a length cut to 32 bits would come out as 0.
    tail.U16(4).Str("5").Str("4294967301").Str("").Str("").Str("").Str("").Str("0").Str("").Str("top/u1/clk").Str(
        "top/data(0)");
    // A kind of 0 ends the marker list.
    tail.U16(0);
    const std::string path = Make(tail);
    const std::string converted = (dir.path() / "new.sbw").string();
    std::string error;
    ASSERT_TRUE(ConvertWfvFile(path, converted, &error)) << error;
    const std::string text = testsupport::ReadFile(converted);
    // The path of a top-level name is not declared; the ids are even.
    EXPECT_NE(text.find("$SIGNAL 2 clk -1 0 IN 30"), std::string::npos) << text;
    EXPECT_NE(text.find("$BUS 4 2 data -1 0"), std::string::npos) << text;
    EXPECT_NE(text.find("2 Radix=\"16\""), std::string::npos) << "radix 16 is written";
    EXPECT_EQ(text.find("2 Height="), std::string::npos) << "the default height is not";
    EXPECT_NE(text.find("4 Height=\"30\""), std::string::npos);

    KDoc doc;
    ASSERT_TRUE(OpenWfvDocument(doc, path, &error)) << error;
    doc.ShowTopLevelRows();
    const int clk = doc.FindSignal("clk"), one = doc.FindSignal("data(1)"), zero = doc.FindSignal("data(0)");
    ASSERT_NE(clk, 0);
    ASSERT_NE(one, 0);
    ASSERT_NE(zero, 0);
    EXPECT_EQ(doc.GetSignal(clk)->StoredRadix(), 16);
    // clk changes at 10 and 20, so 5, 15 and 25 each fall inside a different stretch of its wave.
    EXPECT_EQ(ValueTextAt(&doc, clk, 5), "0");
    EXPECT_EQ(ValueTextAt(&doc, clk, 15), "1");
    EXPECT_EQ(ValueTextAt(&doc, clk, 25), "0");
    EXPECT_EQ(ValueTextAt(&doc, one, 25), "1");
    EXPECT_EQ(ValueTextAt(&doc, zero, 5), "1");
    // The counts matter as much as the checks in the loop, which would pass unseen if no item of
    // the kind existed.
    int comments = 0, measurements = 0;
    for (auto& [key, item] : doc.Items()) {
        if (auto* c = dynamic_cast<KWaveComment*>(item.get())) {
            ++comments;
            EXPECT_EQ(c->text, "a note");
            EXPECT_EQ(c->GetPosition().signal, clk);
            EXPECT_EQ(c->GetPosition().time, 15);
        }
        if (auto* m = dynamic_cast<KEventsExtent*>(item.get())) {
            ++measurements;
            EXPECT_EQ(m->end.time - m->start.time, int64_t(1) << 32) << "the length in full";
            EXPECT_EQ(m->end.signal, zero);
        }
    }
    EXPECT_EQ(comments, 1);
    EXPECT_EQ(measurements, 1);
}

TEST_F(Wfv, AFileThatEndsAfterItsTreeHasNoMarkers) {
    std::string error;
    KDoc doc;
    // The tail stops right after the tree, without even the closing 0 of a marker list, and this
    // still has to open.
    ASSERT_TRUE(OpenWfvDocument(doc, Make(Tree()), &error)) << error;
    EXPECT_TRUE(doc.Items().empty());
}

TEST_F(Wfv, DamagedFilesAreRefusedAndLeaveNoTemporary) {
    struct Case {
        const char* what;
        std::string tail;
        const char* error;
    };
    // Each damaged tail starts from a good tree where it can, so that only the one defect named in
    // its case can cause the refusal.
    Tail unknownName = Tree();
    unknownName.U16(3).Str("1").Str("x").Str("top/nothing").Str("").Str("").Str("0").U16(0);
    Tail unknownKind = Tree();
    unknownKind.U16(7).U16(0);
    Tail noName;
    noName.U16(1).Record({{"Name", ""}}).U16(0);
    Tail cut = Tree();
    // The last five bytes are the final child count, the two digits of "30" and the high byte of
    // their length, so the cut falls inside a string's length field.
    cut.bytes.resize(cut.bytes.size() - 5);
    Tail cutMarker = Tree();
    cutMarker.U16(3).Str("1");
    const Case cases[] = {
        {"a tree cut short", cut.bytes, "Invalid file format."},
        {"a marker cut short", cutMarker.bytes, "Invalid file format."},
        {"no tree at all", "", "Invalid file format."},
        {"an empty name", noName.bytes, "a signal without a name"},
        {"a marker on an unknown signal", unknownName.bytes, "unknown signal \"top/nothing\""},
        {"a marker of another kind", unknownKind.bytes, "unknown kind 7"},
    };
    // Every case runs through both the conversion and the opening, which have to refuse it alike;
    // the opening must also name the file in its error.
    for (const Case& c : cases) {
        Tail t;
        t.bytes = c.tail;
        const std::string path = Make(t);
        const std::string target = (dir.path() / "out.sbw").string();
        std::string error;
        EXPECT_FALSE(ConvertWfvFile(path, target, &error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // A refused conversion may not leave a partial target behind.
        EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
        KDoc doc;
        EXPECT_FALSE(OpenWfvDocument(doc, path, &error)) << c.what;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    // This one fails earlier than the cases above: the wave stream itself is not recognised, so no
    // tail is reached.
    testsupport::WriteFile(dir.path() / "text.wfv", "not a wave stream");
    EXPECT_FALSE(ConvertWfvFile((dir.path() / "text.wfv").string(), (dir.path() / "x.sbw").string(), &error));
    EXPECT_NE(error.find("text.wfv"), std::string::npos) << error;
}

}  // namespace
