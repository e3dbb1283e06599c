// Editing, undo, view items and the simulation link of the document.
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "eventpipe/eventpipe.h"
#include "testsupport/testsupport.h"
#include "tracecore/typebuilders.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"
#include "tracepad/simlink.h"
#include "tracepad/undo.h"
#include "doctexts.h"

using namespace tpad;

namespace {


// A waveform over times 0..: one letter per 10 ps ("0011" is 0 at 0, 1 at 20).
std::string Wave(KDoc& doc, int id, int steps) {
    // The result has steps letters for a scalar signal, one for the middle of each 10 ps slot.
    std::string s;
    for (int i = 0; i < steps; ++i) {
        // Sampling at 5, 15, 25 and so on keeps the reading off the slot borders, so an event at
        // 20 first shows in the third letter, and an event at 25 shows there too.
        std::string v = At(doc, id, i * 10 + 5);
        // Longer texts are bracketed so that a bus value cannot be mistaken for several one-letter
        // slots.
        s += v.size() == 1 ? v : "[" + v + "]";
    }
    return s;
}

// A document with std_logic signals a, b and a bus v(1 downto 0), drawn
// with the events editor from nothing.
struct Drawn {
    // The fixture owns its document, and a, b and v are signal ids, to be looked up with GetSignal
    // when a record is needed.
    KDoc doc;
    int a = 0, b = 0, v = 0;
    Drawn() {
        auto batch = doc.BeginAddSignals();
        // Signals join the document through a batch that EndAddSignals takes over by move, so the
        // ids are copied out here while the records are at hand.
        a = doc.AddSignal({"top/a"}, *batch)->id;
        b = doc.AddSignal({"top/b"}, *batch)->id;
        KSignalDescription d{"top/v(1 downto 0)"};
        d.typeId = doc.Types().RegisterType(kVec2);
        v = doc.AddSignal(d, *batch)->id;
        doc.EndAddSignals(std::move(batch), 0, true);
        doc.ShowTopLevelRows();
        Draw(a, "0011001100");
        Draw(b, "0000111111");
        // Draw takes undo steps of its own. Dropping them here lets a test count its own steps
        // from zero, and lets it expect CanUndo to be false at the start.
        doc.ClearHistory();
    }
    // Replaces the waveform from 0 to ten times the length of the text as one undo step. Letters
    // that repeat are written too, so "0011" stores four events at 0, 10, 20 and 30 and not just
    // two changes.
    void Draw(int id, const std::string& wave) {
        doc.BeginRecord();
        KEventChangeSet cs(doc, false);
        for (size_t i = 0; i < wave.size(); ++i) {
            // The codes are positions in the enumeration text UX01ZWLH-, counted from 0: '0' is at
            // 2 and '1' at 3. Other letters than '1' are drawn as '0'.
            uint8_t code = wave[i] == '1' ? 3 : 2;
            cs.AddValue(id, int64_t(i) * 10, &code, 1);
        }
        doc.ApplyChanges(0, int64_t(wave.size()) * 10, cs, false);
        doc.CommitRecord();
    }
};

}  // namespace

// An overwrite changes its own interval and nothing after it, and undo and redo switch between the
// two waveforms.
TEST(Edit, OverwriteAndUndo) {
    Drawn t;
    EXPECT_EQ(Wave(t.doc, t.a, 10), "0011001100");
    t.doc.BeginRecord();
    KEventChangeSet cs(t.doc, true);
    uint8_t one = 3;
    // The single 1 at 40 has to fill 40 to 60, which was 0. From 60 on the old 1 is stored
    // already, so the ones now run from 20 to 80 and the 0 at 80 survives.
    cs.AddValue(t.a, 40, &one, 1);
    t.doc.ApplyChanges(40, 60, cs, false);
    t.doc.CommitRecord();
    EXPECT_EQ(Wave(t.doc, t.a, 10), "0011111100");
    EXPECT_TRUE(t.doc.HaveEventsChanged());
    t.doc.Undo();
    EXPECT_EQ(Wave(t.doc, t.a, 10), "0011001100");
    t.doc.Redo();
    EXPECT_EQ(Wave(t.doc, t.a, 10), "0011111100");
}

// With its last argument true, ApplyChanges makes room instead of overwriting. Here that is done
// to one element of a bus, and the other element must not shift with it.
TEST(Edit, InsertTimeIntoABus) {
    Drawn t;
    KSignalRecord* bus = t.doc.GetSignal(t.v);
    // v runs from 1 down to 0, so elements[0] is bit 1 and elements[1] is bit 0.
    int hi = bus->elements[0]->id, lo = bus->elements[1]->id;
    t.Draw(hi, "0101010101");
    t.Draw(lo, "0000011111");
    // Drawing ten letters into both elements is enough to give the bus its end, though nothing was
    // drawn on the bus itself.
    EXPECT_EQ(t.doc.GetSignal(t.v)->GetEndTime().time, 100);
    t.doc.BeginRecord();
    KEventChangeSet cs(t.doc, true);
    // The signal is named without a value, so the 20 ps that open up have to be filled from what
    // was there before them.
    cs.AddSignal(hi);
    t.doc.ApplyChanges(30, 50, cs, true);
    t.doc.CommitRecord();
    // hi: the value before 30 (0 at 20) holds again from 50; later events move by 20.
    EXPECT_EQ(Wave(t.doc, hi, 12), "010001010101");
    // Bit 0 is read up to 120 although it was drawn to 100: its last value, 1, is what the two
    // extra letters show.
    EXPECT_EQ(Wave(t.doc, lo, 12), "000001111111");  // not affected
    // The old end of 100 moves by the length of the insertion, 50 - 30 = 20.
    EXPECT_EQ(t.doc.GetSignal(hi)->GetEndTime().time, 120);
    t.doc.Undo();
    EXPECT_EQ(Wave(t.doc, hi, 10), "0101010101");
}

// Removing time is the reverse of inserting it: what follows the interval moves back by its
// length, for the listed signals.
TEST(Edit, RemoveIntervalFromOneElementOfABus) {
    Drawn t;
    KSignalRecord* bus = t.doc.GetSignal(t.v);
    int hi = bus->elements[0]->id, lo = bus->elements[1]->id;
    t.Draw(hi, "0101010101");
    t.Draw(lo, "0000011111");
    t.doc.BeginRecord();
    t.doc.RemoveInterval(20, 40, {hi});
    t.doc.CommitRecord();
    // The value at 40 (0) holds from 20; 50 lands at 30; the other element keeps its events.
    EXPECT_EQ(Wave(t.doc, hi, 8), "01010101");
    EXPECT_EQ(Wave(t.doc, lo, 10), "0000011111");
    t.doc.BeginRecord();
    // The list names hi by itself and again through its bus v, so the removal has to cope with a
    // signal that is reached twice. For a, cutting 0 to 20 from 0011001100 leaves 11001100, of
    // which six letters are compared.
    t.doc.RemoveInterval(0, 20, {t.a, t.v, hi});
    t.doc.CommitRecord();
    EXPECT_EQ(Wave(t.doc, t.a, 6), "110011");
}

// The history holds 256 steps, and a further step pushes out the oldest one while the edit it
// recorded stays in the document.
TEST(Edit, UndoRingKeepsTheLast256Steps) {
    Drawn t;
    for (int i = 0; i < 300; ++i) {
        t.doc.BeginRecord();
        auto c = std::make_unique<KWaveComment>();
        c->text = fmt::format("c{}", i);
        c->SetPosition({t.a, -1, 0, i, 0});
        // The step is open around AddItem, so each comment becomes one undo step and the item
        // count tells how many steps were taken back.
        t.doc.AddItem(std::move(c), 0, true);
        t.doc.CommitRecord();
    }
    EXPECT_EQ(t.doc.Items().size(), 300u);
    int undone = 0;
    while (t.doc.CanUndo()) {
        t.doc.Undo();
        ++undone;
    }
    EXPECT_EQ(undone, 256);
    // 300 comments less the 256 undone leave 44, which are the ones from the oldest steps that
    // fell out of the ring.
    EXPECT_EQ(t.doc.Items().size(), 44u);
    t.doc.Undo();  // refused
    EXPECT_EQ(t.doc.Items().size(), 44u);
    t.doc.Redo();
    t.doc.Redo();
    // Two of the 256 undone steps are done again, 44 + 2 = 46, which leaves 254 for the checks of
    // redo below.
    EXPECT_EQ(t.doc.Items().size(), 46u);
    // A step that holds nothing is not kept: redo stays.
    t.doc.BeginRecord();
    t.doc.CommitRecord();
    EXPECT_TRUE(t.doc.CanRedo());
    // A new step drops the redo of the steps undone.
    t.doc.BeginRecord();
    auto c = std::make_unique<KWaveComment>();
    c->SetPosition({t.a, -1, 0, 7, 0});
    t.doc.AddItem(std::move(c), 0, true);
    t.doc.CommitRecord();
    EXPECT_FALSE(t.doc.CanRedo());
    t.doc.ClearHistory();
    // Empty steps must not fill the ring either, or they would push out real ones and offer an
    // undo without effect.
    for (int i = 0; i < 3; ++i) {
        t.doc.BeginRecord();
        t.doc.CommitRecord();
    }
    EXPECT_FALSE(t.doc.CanUndo());
}

// BeginRecord and CommitRecord nest by depth, and calls without an open step are ignored.
TEST(Edit, UndoRecordMisuseIsHarmless) {
    Drawn t;
    t.doc.CommitRecord();  // nothing open
    t.doc.CancelRecord();
    EXPECT_FALSE(t.doc.CanUndo());
    t.doc.BeginRecord();
    t.doc.BeginRecord();  // nested: joins the open step
    auto c = std::make_unique<KWaveComment>();
    c->SetPosition({t.a, -1, 0, 5, 0});
    int key = t.doc.AddItem(std::move(c), 0, true);
    // This closes the inner level, so the step is still open and there is nothing to undo yet. The
    // next commit closes the outer level and stores the step.
    t.doc.CommitRecord();
    EXPECT_FALSE(t.doc.CanUndo());
    t.doc.CommitRecord();
    EXPECT_TRUE(t.doc.CanUndo());
    t.doc.Undo();
    // The item was added between the nested begins and the first commit, and still belongs to the
    // one outer step that Undo takes back.
    EXPECT_EQ(t.doc.FindItem(key), nullptr);
    // Removing an item without a step frees it (no leak under the sanitizers).
    auto d = std::make_unique<KWaveComment>();
    d->SetPosition({t.a, -1, 0, 5, 0});
    int k2 = t.doc.AddItem(std::move(d), 0, true);
    t.doc.RemoveItem(k2);
    EXPECT_EQ(t.doc.FindItem(k2), nullptr);
}

// The key from AddItem stays valid across removal, undo and redo, so code that kept the key finds
// the same comment again.
TEST(Edit, RemovedCommentComesBackUnderItsIndex) {
    Drawn t;
    auto c = std::make_unique<KWaveComment>();
    c->text = "x";
    c->SetPosition({t.a, -1, 0, 30, 0});
    int key = t.doc.AddItem(std::move(c), 0, true);
    // The removal runs inside a step, so the undo history can bring the item back with its text,
    // unlike a removal made with no step open.
    t.doc.BeginRecord();
    t.doc.RemoveItem(key);
    t.doc.CommitRecord();
    t.doc.Undo();
    ASSERT_NE(t.doc.FindItem(key), nullptr);
    EXPECT_EQ(static_cast<KWaveComment*>(t.doc.FindItem(key))->text, "x");
    t.doc.Redo();
    EXPECT_EQ(t.doc.FindItem(key), nullptr);
}

// Signal names are looked up without regard to case, and an undone removal restores the signal
// under its old id.
TEST(Edit, SignalsAddRemoveRenameWithUndo) {
    Drawn t;
    auto batch = t.doc.BeginAddSignals();
    EXPECT_EQ(t.doc.AddSignal({"TOP/A"}, *batch), nullptr);  // taken, without case
    // The batch is closed even though its one signal was refused.
    t.doc.EndAddSignals(std::move(batch), 0, true);
    t.doc.BeginRecord();
    t.doc.RemoveSignals({t.b}, true, true);
    t.doc.CommitRecord();
    EXPECT_EQ(t.doc.FindSignal("top/b"), 0);
    t.doc.Undo();
    // The same id as before is required, since t.b and other holders of the id would otherwise
    // point at nothing. The events have to come back with it.
    ASSERT_EQ(t.doc.FindSignal("top/b"), t.b);
    EXPECT_EQ(Wave(t.doc, t.b, 10), "0000111111");
    // The new name must replace the old one in the lookup, not stand beside it.
    t.doc.RenameSignal(t.doc.GetSignal(t.v), "top/w(1 downto 0)");
    EXPECT_EQ(t.doc.FindSignal("TOP/W(1 DOWNTO 0)"), t.v);
    EXPECT_EQ(t.doc.FindSignal("top/v(1 downto 0)"), 0);
    // An element's full name is built from its parent's present name, so renaming the bus renames
    // this element: elements[1] of a bus (1 downto 0) has index 0.
    EXPECT_EQ(t.doc.GetSignalFullName(t.doc.GetSignal(t.v)->elements[1]->id), "top/w(1 downto 0)(0)");
    std::string name = "top/a";
    t.doc.MakeCopyName(name);
    // The prefix goes before the last part of the path, and the scope top/ is kept.
    EXPECT_EQ(name, "top/COPY_1_OF_a");
}

// A virtual bus takes existing signals as its elements by setting their parentId, and undo must
// hand them back to the top level.
TEST(Edit, VirtualBusGroupAndUndo) {
    Drawn t;
    t.doc.BeginRecord();
    KSignalRecord* bus = t.doc.CreateVirtualBus({t.doc.GetSignal(t.a), t.doc.GetSignal(t.b)});
    t.doc.CommitRecord();
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->name, "VBUS1");
    EXPECT_EQ(t.doc.GetSignal(t.a)->parentId, bus->id);
    EXPECT_EQ(t.doc.GetDeclarationText(bus->id), "Virtual Bus");
    // At 25 a is 1 and b is 0. The first signal listed is the high bit, so the bits are 10 and the
    // hexadecimal text is 2.
    EXPECT_EQ(At(t.doc, bus->id, 25), "2");  // an array of its members' type, in hexadecimal
    t.doc.Undo();
    EXPECT_EQ(t.doc.GetSignal(t.a)->parentId, 0);
    EXPECT_FALSE(t.doc.HasSignal(bus->id));
}

namespace {

// A simulator that writes its results stream step by step.
class FakeSimulator : public ISimulator {
public:
    // The header and both types are written once, and the stream is then closed with End, so that
    // a reader finds a complete stream without values before the first run.
    explicit FakeSimulator(std::string path) : path_(std::move(path)) {
        w_ = eventpipe::CreateStreamWrite(path_.c_str());
        w_->BeginHeader();
        w_->DeclareSignal(0, "top/a", -1, 0, 6, 0);
        w_->DeclareSignal(1, "top/b", -1, 0, 6, 0);
        w_->BeginEvents();
        w_->RegisterSignalType(0, kSL);
        w_->RegisterSignalType(1, kSL);
        w_->End();
    }
    ~FakeSimulator() override { w_->Release(); }
    // Runs to time, a toggling on every 10 ps, b once at 25.
    void RunTo(int64_t time) {
        // Reopen and End enclose each run, so the file is complete again whenever the document
        // reads it between two runs.
        w_->Reopen();
        // Starting one past now_ keeps a time from being written twice over successive runs.
        // RunTo(0) therefore writes no event, and the signals have no value at 0.
        for (int64_t t = now_ + 1; t <= time; ++t) {
            if (t % 10 == 0) {
                w_->SetTime(t);
                // Odd multiples of ten write 1 and even ones 0: a rises at 10 and 30 and falls at
                // 20 and 40.
                uint32_t c = (t / 10) % 2 ? 3 : 2;
                w_->WriteValue(0, &c);
            }
            if (t == 25) {
                w_->SetTime(t);
                uint32_t c = 3;
                w_->WriteValue(1, &c);
            }
        }
        w_->End();
        now_ = time;
    }
    bool IsReady() override { return true; }
    KTimeStamp GetTime() override { return {now_, 0}; }
    std::string GetResultsPath() override { return path_; }
    std::string GetTypeInfo(const std::string&) override { return kSL; }
    int FindSignal(const std::string& n) override { return n == "top/a" || n == "top/b" ? 1 : 0; }
    bool ReadValue(const std::string& n, std::vector<uint8_t>& bytes) override {
        // A name that is not in present answers false, which makes the document fall back on the
        // values stored in the stream.
        auto it = present.find(n);
        if (it == present.end()) return false;
        bytes = {it->second};
        return true;
    }
    // The present values it can read (by default none, as the desktop's).
    std::map<std::string, uint8_t> present;

private:
    std::string path_;
    eventpipe::IEventsStreamWrite* w_;
    int64_t now_ = 0;
};

}  // namespace

// The document reads the growing stream through the sink. The simulator is set first, then OnLink,
// then the handles are bound, and after each run OnTimeAdvanced takes in the new part.
TEST(SimLink, FollowsTheSimulationStepByStep) {
    testsupport::ScratchDir dir;
    FakeSimulator sim((dir / "results.evs").string());
    // Nothing is drawn here, so the segments checked below come from the simulation alone.
    struct Fresh {
        KDoc doc;
        int a, b;
    } t;
    auto batch = t.doc.BeginAddSignals();
    t.a = t.doc.AddSignal({"top/a"}, *batch)->id;
    t.b = t.doc.AddSignal({"top/b"}, *batch)->id;
    t.doc.EndAddSignals(std::move(batch), 0, true);
    t.doc.SetSimulator(&sim);
    KDocResultsSink sink(t.doc);
    sim.RunTo(0);
    sink.OnLink();
    ASSERT_TRUE(t.doc.IsSimulationActive());
    sink.OnBindHandles("top/a", "0");
    // The first number of the text becomes the signal's handle, here 1, the number under which the
    // stream declares top/b.
    sink.OnBindHandles("top/b", "1 7 8");
    EXPECT_EQ(t.doc.GetSignal(t.b)->simHandle, 1);
    for (int64_t n : {15, 40}) {
        sim.RunTo(n);
        sink.OnTimeAdvanced();
        for (int id : {t.a, t.b}) {
            const KSegments& segs = t.doc.GetSignal(id)->segments;
            // Each advance has to lengthen the one live segment, not add another: it ends at 15
            // after the first run and at 40 after the second.
            ASSERT_EQ(segs.size(), 1u);
            EXPECT_TRUE(segs[0].live);
            EXPECT_EQ(segs[0].start.time, 0);
            EXPECT_EQ(segs[0].end.time, n);
        }
    }
    // Sampled at 5, 15, 25 and 35, a has no value before its first event at 10, and b none before
    // its event at 25, which the third sample just meets.
    EXPECT_EQ(Wave(t.doc, t.a, 4), "-101");
    EXPECT_EQ(Wave(t.doc, t.b, 4), "--11");
    // Values at the simulator's time that it cannot read are the last ones
    // stored before it (a's fall at 40 comes with the next step); those it
    // reads are its own.
    EXPECT_EQ(ValueTextAt(&t.doc, t.a, 40), "1");
    EXPECT_EQ(ValueTextAt(&t.doc, t.b, 40), "1");
    // Time 20 lies before the simulator's present time and before b's first event, so there is no
    // stored value to show.
    EXPECT_EQ(ValueTextAt(&t.doc, t.b, 20), "-");
    // Code 2 is '0'. With a readable now, its own value replaces the stored 1, while b, still
    // unreadable, keeps the stored one.
    sim.present["top/a"] = 2;
    EXPECT_EQ(ValueTextAt(&t.doc, t.a, 40), "0");
    EXPECT_EQ(ValueTextAt(&t.doc, t.b, 40), "1");
    sim.present.clear();
    // Taking in simulation results must not leave undo steps, or an undo would take back results
    // and not the user's edits.
    EXPECT_FALSE(t.doc.CanUndo());
    // Editing the simulated interval is refused; after its end it is not.
    EXPECT_FALSE(t.doc.CanEditSignal(10, 20, t.a));
    EXPECT_FALSE(t.doc.CanEditSignal(0, 40, t.a));
    // The simulated segment runs from 0 up to but not including 40, so an edit that begins at 40
    // does not touch it.
    EXPECT_TRUE(t.doc.CanEditSignal(40, 60, t.a));
    sink.OnUnlink();
    EXPECT_FALSE(t.doc.IsSimulationActive());
    // Unlinking clears the live mark but keeps the segment and its events, so the waveform stays
    // readable without the simulator.
    EXPECT_FALSE(t.doc.GetSignal(t.a)->segments[0].live);
    EXPECT_EQ(Wave(t.doc, t.a, 4), "-101");
}

namespace {
// Holds one text per signal name and counts the calls that set one, so a test can tell an
// unchanged text from one that was set again.
class FakeStimuli : public IStimulusManager {
public:
    bool GetStimulator(const std::string& n, std::string& text) override {
        // An unknown name gives an empty text and still answers true, which is how a signal
        // without a stimulator appears to the document.
        text = current[n];
        return true;
    }
    bool SetStimulator(const std::string& n, const std::string& text) override {
        current[n] = text;
        ++applied;
        return true;
    }
    std::map<std::string, std::string> current;
    int applied = 0;
};

// Gives a preset answer to each question, and records how often it was asked and what was
// reported.
class AskingHost : public IDocHost {
public:
    bool IsQuietMode() override { return quiet; }
    bool AskYesNo(const std::string&) override {
        ++asked;
        return answer;
    }
    void Report(int, int, const std::string& text) override { reports.push_back(text); }
    bool quiet = false, answer = false;
    int asked = 0;
    std::vector<std::string> reports;
};
}  // namespace

// A stimulator text held by the document reaches the manager after a Yes from the user. Quiet mode
// asks nothing and applies nothing, and a text equal to the current one needs neither a question
// nor a call.
TEST(SimLink, FileStimulatorsAreNeverAppliedSilently) {
    struct Case {
        bool quiet, answer;
        std::string current;
        int asked, applied;
    } cases[] = {
        {true, true, "1 0ns", 0, 0},           // quiet: none applied, reported
        {false, false, "1 0ns", 1, 0},         // asked, No
        {false, true, "1 0ns", 1, 1},          // asked, Yes
        {false, false, "", 1, 0},              // the signal has none now: asked too
        {false, true, "0 0ns, 1 10ns", 0, 0},  // the same text: nothing to do
    };
    for (const Case& c : cases) {
        AskingHost host;
        host.quiet = c.quiet;
        host.answer = c.answer;
        KDoc doc(&host);
        auto batch = doc.BeginAddSignals();
        KSignalRecord* r = doc.AddSignal({"top/a"}, *batch);
        doc.EndAddSignals(std::move(batch), 0, false);
        // This is the document's text, compared with the manager's current one. It equals the last
        // case's text, so that case has nothing to apply.
        r->stimulator = "0 0ns, 1 10ns";
        FakeStimuli stim;
        stim.current["top/a"] = c.current;
        doc.SetStimulusManager(&stim);
        doc.ApplyDocumentStimulators();
        EXPECT_EQ(host.asked, c.asked) << c.current;
        EXPECT_EQ(stim.applied, c.applied) << c.current;
        if (c.quiet) {
            ASSERT_EQ(host.reports.size(), 1u);
            EXPECT_NE(host.reports[0].find("not applied"), std::string::npos);
            // The answer is preset to Yes in the quiet case, so an unchanged text shows that the
            // answer was not used.
            EXPECT_EQ(stim.current["top/a"], c.current);
        }
    }
}

// A value box needs a signal drawn as a bus and a value at the time asked for. Its eventTime is
// the start of the value shown.
TEST(Edit, ValueBoxesOfBusRows) {
    Drawn t;
    KSignalRecord* bus = t.doc.GetSignal(t.v);
    t.Draw(bus->elements[0]->id, "0011");
    t.Draw(bus->elements[1]->id, "0101");
    KValueBox box = GetValueBox(t.doc, t.v, 25);
    ASSERT_TRUE(box.found);
    // At 25 the high bit of 0011 is 1 and the low bit of 0101 is 0, so the bits 10 read 2. Both
    // elements have an event at 20, which starts this value.
    EXPECT_EQ(box.text, "2");
    EXPECT_EQ(box.eventTime, 20);
    EXPECT_FALSE(GetValueBox(t.doc, t.a, 25).found);  // drawn as logic levels
    KSignalDescription d{"top/late(1 downto 0)"};
    d.typeId = t.doc.Types().RegisterType(kVec2);
    auto batch = t.doc.BeginAddSignals();
    int late = t.doc.AddSignal(d, *batch)->id;
    t.doc.EndAddSignals(std::move(batch), 0, true);
    EXPECT_FALSE(GetValueBox(t.doc, late, 25).found);  // no value yet
}

// The navigator looks for a value text over the signals added to it, forward or backward from a
// start time, and answers the time and the signal.
TEST(Edit, FindValuesForwardAndBackward) {
    Drawn t;
    KEventValuesNavigator next(&t.doc, "1", 0, 0);
    next.AddSignal(t.a, 0);
    next.AddSignal(t.b, 0);
    int64_t time = -1;
    int id = 0;
    ASSERT_TRUE(next.FindNext(&time, &id));
    EXPECT_EQ(time, 20);  // a rises at 20, b only at 40
    EXPECT_EQ(id, t.a);
    KEventValuesNavigator back(&t.doc, "1", 0, 65);
    back.AddSignal(t.a, 0);
    ASSERT_TRUE(back.FindPrevious(&time, &id));
    // Back from 65, the nearest event that makes a 1 is at 60, inside the high stretch from 60 to
    // 80.
    EXPECT_EQ(time, 60);
    // The call must answer false when it is given no place for the time, even though a is also 1
    // between 20 and 40.
    EXPECT_FALSE(back.FindPrevious(nullptr, &id));
    // Reals match without their trailing zeros.
    auto batch = t.doc.BeginAddSignals();
    KSignalDescription d{"top/r"};
    d.typeId = t.doc.Types().RegisterType(tracecore::StdTypeInfoText(4));
    int r = t.doc.AddSignal(d, *batch)->id;
    t.doc.EndAddSignals(std::move(batch), 0, true);
    t.doc.BeginRecord();
    KEventChangeSet cs(t.doc, false);
    double v = 1.0, w = 2.0;
    // A real is stored as the 8 bytes of a double, so the value is passed as raw bytes with that
    // size.
    cs.AddValue(r, 0, reinterpret_cast<uint8_t*>(&v), 8);
    cs.AddValue(r, 30, reinterpret_cast<uint8_t*>(&w), 8);
    t.doc.ApplyChanges(0, 50, cs, false);
    t.doc.CommitRecord();
    // The value 1.0 at 0 must be passed over and 2.0 at 30 found, however many zeros the search
    // text has. Every text gets a new navigator, since a search moves its own position.
    for (const char* text : {"2", "2.0", "2.000"}) {
        KEventValuesNavigator real(&t.doc, text, 0, 0);
        real.AddSignal(r, 0);
        ASSERT_TRUE(real.FindNext(&time, &id)) << text;
        EXPECT_EQ(time, 30);
    }
}

namespace {

// A stream as simrun wrote it before: every signal declared to end at the
// last time there is.  Inserting time there keeps the end at the last time
// (no wrap), moves the later events, and inserting where nothing follows
// changes nothing and takes no undo step.
TEST(Edit, InsertIntoAWaveformThatRunsToTheLastTime) {
    testsupport::ScratchDir dir;
    const std::string path = (dir / "endless.evs").string();
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    ASSERT_TRUE(w);
    w->BeginHeader();
    w->DeclareSignal(1, "top/a", -1, 0, 6, INT64_MAX);
    w->BeginEvents();
    w->RegisterSignalType(1, kSL);
    for (int64_t t = 0; t < 100; t += 10) {
        // The events are at 0, 10 and so on to 90 and alternate from 0 to 1, so the last one lies
        // far before the declared end.
        w->SetTime(t);
        uint32_t code = (t / 10) % 2 ? 3 : 2;
        w->WriteValue(1, &code);
    }
    // Release finishes the file and tells whether the writing succeeded, so it has to come before
    // the document opens the path.
    ASSERT_TRUE(w->Release());
    KDoc doc;
    std::string err;
    ASSERT_TRUE(doc.OnOpenDocument(path, &err)) << err;
    const int a = doc.FindSignal("top/a");
    ASSERT_EQ(doc.GetEndTime(), INT64_MAX);
    const std::string before = Wave(doc, a, 10);
    EXPECT_EQ(before, "0101010101");

    doc.BeginRecord();
    KEventChangeSet cs(doc, true);
    cs.AddSignal(a);
    // Adding the 20 ps to an end of INT64_MAX would overflow, so the end has to stay at that limit
    // while the events at 30 and later move.
    doc.ApplyChanges(30, 50, cs, true);
    doc.CommitRecord();
    EXPECT_EQ(Wave(doc, a, 12), "010001010101") << "the events from 30 on moved by 20";
    EXPECT_EQ(doc.GetEndTime(), INT64_MAX);
    ASSERT_TRUE(doc.CanUndo());
    doc.Undo();
    EXPECT_EQ(Wave(doc, a, 10), before);
    EXPECT_TRUE(doc.CanRedo());

    // Nothing after the point: the waveform stays as it was, no step.
    doc.ClearHistory();
    doc.BeginRecord();
    KEventChangeSet late(doc, false);
    late.AddSignal(a);
    // The insertion starts long after the last event at 90, so no event has to move and the end is
    // at its limit already.
    doc.ApplyChanges(INT64_MAX - 100, INT64_MAX - 10, late, true);
    doc.CommitRecord();
    EXPECT_EQ(Wave(doc, a, 10), before);
    EXPECT_EQ(doc.GetEndTime(), INT64_MAX);
    EXPECT_FALSE(doc.CanUndo()) << "an edit that changed nothing";

    // A value up to the last time: the step after it stays there.
    doc.BeginRecord();
    KEventChangeSet set(doc, true);
    uint8_t one = 3;
    set.AddValue(a, 55, &one, 1);
    doc.ApplyChanges(55, INT64_MAX, set, false);
    doc.CommitRecord();
    // The slot at 50 was 1 before the edit. The first letter that changes is the one sampled at
    // 65, where the old 0 from 60 is now covered.
    EXPECT_EQ(Wave(doc, a, 10), "0101011111");
    // The end itself is outside the waveform, so the last time that can be read is one before it.
    EXPECT_EQ(At(doc, a, INT64_MAX - 1), "1");
    EXPECT_EQ(doc.GetEndTime(), INT64_MAX);
}

}  // namespace
