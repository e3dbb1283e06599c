// Clipboard formats: copying signals and waveforms and pasting them back,
// also from damaged data.
#include "tracepad/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tracepad/doc.h"
#include "tracepad/queries.h"
#include "doctexts.h"

using namespace tpad;

namespace {


// Samples the middle of the 10-unit steps that Draw lays down: step 0 is read at 5, step 1 at 15
// and so on. Staying off the step edges means the result does not depend on which side of a change
// an exact time falls.
std::string PlainWave(KDoc& doc, int id, int steps) {
    std::string s;
    for (int i = 0; i < steps; ++i) s += At(doc, id, i * 10 + 5);
    return s;
}

// Writes one change per character, ten units apart, as a single record, so one Undo takes back a
// whole drawing. A '1' becomes code 3 and anything else code 2. The byte vector has the signal's
// total size and is filled with one code, so on a two-bit vector "0011" sets both bits alike.
void Draw(KDoc& doc, int id, const std::string& wave) {
    doc.BeginRecord();
    KEventChangeSet cs(doc, false);
    KSignalRecord* r = doc.GetSignal(id);
    for (size_t i = 0; i < wave.size(); ++i) {
        std::vector<uint8_t> v(size_t(r->GetTotalSize()), wave[i] == '1' ? 3 : 2);
        cs.AddValue(id, int64_t(i) * 10, v.data(), int(v.size()));
    }
    doc.ApplyChanges(0, int64_t(wave.size()) * 10, cs, false);
    doc.CommitRecord();
}

// Appends the new signal to the row order, so rows stand in the order of the Add calls. The
// waveform range test depends on that: a copied block of rows is pasted onto the target row and
// the rows below it.
int Add(KDoc& doc, const std::string& name, int type = 0) {
    auto batch = doc.BeginAddSignals();
    KSignalDescription d{name};
    d.typeId = type;
    KSignalRecord* r = doc.AddSignal(d, *batch);
    doc.EndAddSignals(std::move(batch), 0, true);
    std::vector<int> rows = doc.Rows();
    rows.push_back(r->id);
    doc.SetRowOrder(rows);
    return r->id;
}

}  // namespace

TEST(Clipboard, SignalsTravelWholeBetweenDocuments) {
    KDoc a;
    int x = Add(a, "top/x"), v = Add(a, "top/v(1 downto 0)", a.Types().RegisterType(kVec2));
    Draw(a, x, "0110");
    Draw(a, v, "0011");
    a.GetSignal(x)->color = 0x00FF00;
    KMemoryClipboard clip;
    KDocClipboard ca(a, clip);
    ASSERT_TRUE(ca.CopySignals({x, v}, {}, kCopySignalsType | kCopyWaveformSignal));
    KDoc b;
    KDocClipboard cb(b, clip);
    std::string err;
    // Without a data block and with an empty format name, the paste takes its data from the
    // clipboard that document a filled.
    ASSERT_TRUE(cb.PasteSignals(nullptr, "", false, &err)) << err;
    int bx = b.FindSignal("top/x"), bv = b.FindSignal("top/v(1 downto 0)");
    ASSERT_TRUE(bx && bv);
    EXPECT_EQ(PlainWave(b, bx, 4), "0110");
    // Both bits go high at step 2, and the vector shows in hexadecimal, so binary 11 reads as 3.
    EXPECT_EQ(PlainWave(b, bv, 4), "0033");
    EXPECT_EQ(b.GetSignal(bx)->color, 0x00FF00u);
    // As copies, twice: two sets under different names.
    ASSERT_TRUE(cb.PasteSignals(nullptr, "", true, &err)) << err;
    ASSERT_TRUE(cb.PasteSignals(nullptr, "", true, &err)) << err;
    EXPECT_NE(b.FindSignal("top/COPY_1_OF_x"), 0);
    // The prefix goes on the last part of the name, behind the path, and the number moves on
    // because the first paste already took COPY_1.
    EXPECT_NE(b.FindSignal("top/COPY_2_OF_x"), 0);
    EXPECT_EQ(PlainWave(b, b.FindSignal("top/COPY_2_OF_x"), 4), "0110");
    // A block of another format pastes nothing from it.
    std::vector<uint8_t> other{1, 2, 3};
    EXPECT_FALSE(cb.PasteSignals(&other, "Something", false));
}

TEST(Clipboard, DamagedSignalDataIsRefusedNotTrusted) {
    KDoc a;
    int x = Add(a, "top/x"), v = Add(a, "top/v(1 downto 0)", a.Types().RegisterType(kVec2));
    Draw(a, x, "0110");
    Draw(a, v, "0011");
    KMemoryClipboard clip;
    KDocClipboard ca(a, clip);
    std::vector<uint8_t> good = ca.RenderSignals({x, v});
    // Every cut and a few thousand flipped bytes: never read past the data.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        KDoc b;
        KDocClipboard cb(b, clip);
        // The result is left unchecked; the loop only demands that no shortened block crashes the
        // paste. The full length is not among the cuts.
        cb.PasteSignals(&part, kFormatWaveformSignal, false);
    }
    // A fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 rng(1);
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bad = good;
        // The three writes may hit one position twice or store the byte already there, so a round
        // can leave the block valid. That is why no result is asserted here.
        for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = uint8_t(rng());
        KDoc b;
        KDocClipboard cb(b, clip);
        cb.PasteSignals(&bad, kFormatWaveformSignal, false);
    }
    // A name length beyond the data is reported.
    std::vector<uint8_t> bad = good;
    int32_t huge = 1 << 30;
    // Overwrites the name length with 1073741824, which is still positive as a signed number, so a
    // test for negative lengths alone would let it through. The offset follows the layout
    // RenderSignals writes and has to move with it.
    std::memcpy(bad.data() + 8 + 42, &huge, 4);
    KDoc b;
    KDocClipboard cb(b, clip);
    std::string err;
    EXPECT_FALSE(cb.PasteSignals(&bad, kFormatWaveformSignal, false, &err));
    EXPECT_NE(err.find("do not fit"), std::string::npos) << err;
}

TEST(Clipboard, SignalTypesSkipVariablesAndExistingNames) {
    KDoc a;
    int x = Add(a, "top/x"), y = Add(a, "top/y"), z = Add(a, "top/z");
    a.GetSignal(x)->mode = 1;
    a.GetSignal(y)->mode = 7;
    a.GetSignal(z)->mode = 2;
    KMemoryClipboard clip;
    KDocClipboard ca(a, clip);
    ASSERT_TRUE(ca.CopySignals({x, y, z}, {}, kCopySignalsType));
    KDoc b;
    // The target already owns top/z before the paste. With the copies flag false, the clashing
    // name is left out instead of getting a COPY_1_OF_ name.
    Add(b, "top/z");
    KDocClipboard cb(b, clip);
    ASSERT_TRUE(cb.PasteSignals(nullptr, "", false));
    EXPECT_NE(b.FindSignal("top/x"), 0);
    EXPECT_EQ(b.FindSignal("top/y"), 0);
    EXPECT_EQ(b.FindSignal("top/COPY_1_OF_z"), 0);
    EXPECT_EQ(b.GetSignal(b.FindSignal("top/x"))->mode, 1);
    // As one 32-bit number these bytes are -1 or 4294967295, and nothing follows them, so the
    // paste has to fail.
    std::vector<uint8_t> lying{255, 255, 255, 255};
    EXPECT_FALSE(cb.PasteSignalTypes(lying, false));
}

TEST(Clipboard, WaveformRangePastesOntoRows) {
    KDoc doc;
    int a = Add(doc, "top/a"), b = Add(doc, "top/b"), c = Add(doc, "top/c"), d = Add(doc, "top/d");
    Draw(doc, a, "0110011000");
    Draw(doc, b, "0001110000");
    Draw(doc, c, "0000000000");
    Draw(doc, d, "0000000000");
    auto comment = std::make_unique<KWaveComment>();
    comment->text = "here";
    comment->SetPosition({a, -1, 0, 20, 0});
    int key = doc.AddItem(std::move(comment), 0, true);
    doc.Selection().Select(doc.FindItem(key));
    KMemoryClipboard clip;
    KDocClipboard cl(doc, clip);
    // Covers rows a and b from time 10 to 40, which gives the signal count of 2 and the length of
    // 30 below. The comment at 20 lies 10 units into it.
    KWVFRect range{{a, -1, 0, 10, 0}, {b, -3, 0, 40, 0}};
    ASSERT_TRUE(cl.CopySignals({}, range, kCopyWaveform));
    EXPECT_EQ(cl.GetWaveformSignalCount(), 2);
    EXPECT_EQ(cl.GetWaveformLength(), 30);
    EXPECT_TRUE(cl.CanPasteWaveform(c));
    EXPECT_FALSE(cl.CanPasteWaveform(d));  // two rows do not fit below d
    int64_t from, to;
    std::vector<int> changed;
    std::string err;
    doc.BeginRecord();
    ASSERT_TRUE(cl.PasteWaveform(50, c, from, to, changed, &err)) << err;
    doc.CommitRecord();
    // Steps 1 to 3 of row a are 1, 1, 0. Pasted at 50 they become steps 5 to 7 of row c.
    EXPECT_EQ(PlainWave(doc, c, 10), "0000011000");
    // The value the row had at the end of the stretch comes back there.
    EXPECT_EQ(PlainWave(doc, d, 10), "0000000100");
    EXPECT_EQ(changed, (std::vector<int>{c, d}));
    int comments = 0;
    for (auto& [k, item] : doc.Items())
        if (auto* cm = dynamic_cast<KWaveComment*>(item.get()); cm && cm->GetPosition().signal == c) {
            ++comments;
            // The comment keeps its distance from the start of the range: 50 + (20 - 10) = 60. The
            // original on row a is passed over by the signal test.
            EXPECT_EQ(cm->GetPosition().time, 60);
        }
    EXPECT_EQ(comments, 1);
    doc.Undo();
    EXPECT_EQ(PlainWave(doc, c, 10), "0000000000");
    // Damaged text: every cut of it is read safely.
    std::vector<uint8_t> text;
    clip.GetData(kFormatWaveform, text);
    for (size_t cut = 0; cut < text.size(); ++cut) {
        KMemoryClipboard damaged;
        damaged.Content()[kFormatWaveform] = std::vector<uint8_t>(text.begin(), text.begin() + long(cut));
        KDocClipboard dc(doc, damaged);
        int64_t f, t;
        std::vector<int> ch;
        // The paste needs an open record. Cancelling it keeps a partly read cut from leaving
        // changes behind for the next round.
        doc.BeginRecord();
        dc.PasteWaveform(50, c, f, t, ch);
        doc.CancelRecord();
    }
}
