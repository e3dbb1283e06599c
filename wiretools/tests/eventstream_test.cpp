// Stimuli and signal declarations exchanged with text event streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "eventpipe/eventpipe.h"
#include "testsupport/testsupport.h"
#include "wiretools/custom.h"
#include "wiretools/signals.h"
#include "wiretools/stimulus.h"
#include "wiretools/tempfiles.h"

using namespace wtools;

namespace {

using Events = std::vector<std::pair<int64_t, std::string>>;

// A value text as a std_logic letter ("'1'" and "1" alike).
char Letter(const std::string& v) { return v.size() == 3 && v[0] == '\'' ? v[1] : (v.empty() ? '?' : v[0]); }

// Starts at -1 and feeds each time found back in, so it relies on GetNextEventTime giving a
// strictly later time, or -1 at the end. The until bound is what stops a repeating formula, which
// has no last event; an event exactly at until is still taken.
Events Walk(CStimulus& s, int64_t until) {
    Events out;
    for (int64_t t = s.GetNextEventTime(-1); t != -1 && t <= until; t = s.GetNextEventTime(t)) {
        std::string v;
        EXPECT_EQ(s.GetValue(t, v), 1) << "at " << t;
        out.push_back({t, std::string(1, Letter(v))});
    }
    return out;
}

// Gives the expected events of a formula by playing it through a fresh stimulus, so replays from a
// file can be compared with the formula they came from.
Events Walk(const std::string& formula, int64_t until) {
    CStimulus s(1, 1);
    EXPECT_EQ(s.Create(formula.c_str(), 0), 1) << formula;
    return Walk(s, until);
}

// The code is the letter's position in the string: '0' gives 2, '1' gives 3, 'Z' gives 4. A letter
// outside the list gives 1, the same code as 'X'.
uint32_t Code(const std::string& letter) {
    const std::string letters = "UX01ZWLH-";
    size_t p = letters.find(letter[0]);
    return p == std::string::npos ? 1u : static_cast<uint32_t>(p);
}

// Holds the one reference to the stream writer and gives it back at the end of the scope. The
// tests close that scope before they open the same file for reading. w can be null, so it is
// checked before release.
struct Writer {
    eventpipe::IEventsStreamWrite* w;
    explicit Writer(const std::filesystem::path& p) : w(eventpipe::CreateStreamWrite(p.c_str())) {}
    ~Writer() {
        if (w) w->Release();
    }
};

// Writes the events of several stimulated std_logic signals (id -> events).
void WriteEvents(eventpipe::IEventsStreamWrite* w, const std::map<int, Events>& signals) {
    // The input is ordered by signal but the stream is written by time, so the events are
    // regrouped first. The map yields ascending times, and all records of one time share a single
    // SetTime: at 0 the fixture writes clk, both bus elements and noise together.
    std::map<int64_t, std::vector<std::pair<int, uint32_t>>> byTime;
    for (const auto& [id, events] : signals)
        for (const auto& [t, v] : events) byTime[t].push_back({id, Code(v)});
    ASSERT_TRUE(w->BeginEvents());
    // Types are registered for the ids that carry events, before the first SetTime. A bus is left
    // out of the map, since its values are those of its elements.
    for (const auto& [id, events] : signals) ASSERT_TRUE(w->RegisterSignalType(id, eventpipe::kStdLogicType));
    for (const auto& [t, records] : byTime) {
        ASSERT_TRUE(w->SetTime(t));
        for (auto [id, code] : records) ASSERT_TRUE(w->WriteValue(id, &code));
    }
    ASSERT_TRUE(w->End());
}

// Writes one stream file for each test and keeps the events that went into it, so a test can
// compare a replay with clock, element0 or element1. The file holds a clock, a bus of two elements
// and a busier signal that no replay should pick up.
class StimulusStream : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "Stimuli.evs";  // capitals: the path is used as written
        // The level changes every 5000 and the pattern repeats every 10000, so the walk gives 1 at
        // 0, 0 at 5000, 1 at 10000 and so on up to 60000.
        clock = Walk("1 0, 0 5000 -r 10000", 60000);
        std::vector<std::string> parts;
        CFormulaParser p;
        // The vector formula is split into one formula for each element, and each is walked alone
        // to get that element's events. 7ns counts as 7000 in the time unit of the walks.
        ASSERT_EQ(p.Run("\"01\" 0, \"10\" 7ns -r 14ns", parts, 2, 1), 1);
        element0 = Walk(parts[0], 60000);
        element1 = Walk(parts[1], 60000);
        // Changes every 1000, which puts four records of another signal between two neighbouring
        // clock edges. A replay that stopped at foreign records would return extra times.
        for (int64_t t = 0; t <= 60000; t += 1000) noise.push_back({t, (t / 1000) % 2 ? "1" : "0"});
        // Being local to SetUp, the writer is released before the test body opens the file.
        Writer w(path);
        ASSERT_TRUE(w.w);
        int64_t max = 60000;
        ASSERT_TRUE(w.w->BeginHeader());
        ASSERT_TRUE(w.w->DeclareSignal(1, "clk", -1, 0, eventpipe::kModeIn, max));
        // The elements below refer to this bus by its id 2 as their parent, while -1 marks a
        // top-level signal. The number after the parent is the position within it, so clk, data
        // and noise take 0, 1 and 2 and the elements start again at 0.
        ASSERT_TRUE(w.w->DeclareBus(2, 2, "data", -1, 1, eventpipe::kModeOut, max));
        ASSERT_TRUE(w.w->DeclareSignal(3, "(0)", 2, 0, eventpipe::kModeOut, max));
        ASSERT_TRUE(w.w->DeclareSignal(4, "(1)", 2, 1, eventpipe::kModeOut, max));
        ASSERT_TRUE(w.w->DeclareSignal(5, "noise", -1, 2, eventpipe::kModeSignal, max));
        WriteEvents(w.w, {{1, clock}, {3, element0}, {4, element1}, {5, noise}});
    }

    testsupport::ScratchDir dir;
    std::filesystem::path path;
    Events clock, element0, element1, noise;
};

TEST_F(StimulusStream, ReplaysTheSameValues) {
    ASSERT_GT(clock.size(), 10u);
    EXPECT_EQ(clock[0], (std::pair<int64_t, std::string>{0, "1"}));
    EXPECT_EQ(clock[1], (std::pair<int64_t, std::string>{5000, "0"}));

    CStimulus custom(1, 1);
    // The spaces around the comma are dropped and CLK finds the signal declared as clk, so the
    // name is matched without regard to case.
    ASSERT_EQ(custom.Create(("/custom " + path.string() + " , CLK").c_str(), 0), 1);
    EXPECT_TRUE(custom.IsCustom());
    EXPECT_STREQ(custom.GetSignalTypeInfo(), eventpipe::kStdLogicType);
    EXPECT_EQ(Walk(custom, 60000), clock);  // the noise never stops or changes it
    std::string v;
    EXPECT_EQ(custom.GetValue(7000, v), 1);  // the record at 5000 lies after the milestone at 0
    EXPECT_EQ(Letter(v), '0');
    // The last clock edge lies at 60000 itself, so nothing follows it and the answer is -1, the
    // same end mark Walk stops on.
    EXPECT_EQ(custom.GetNextEventTime(60000), -1);

    CStimIterator it(&custom);
    size_t n = 0;
    while (const CSimpleStimulus* item = it.Next()) {
        // Stops the test before clock[n] could be read past its end; the count after the loop
        // catches the opposite case, an iterator that ends too early.
        ASSERT_LT(n, clock.size());
        EXPECT_EQ(item->GetTime(), clock[n].first);
        EXPECT_EQ(Letter(item->Value()), clock[n].second[0]);
        EXPECT_EQ(item->Absolute(), 1);
        ++n;
    }
    EXPECT_EQ(n, clock.size());
    // Rewinding and taking one item leaves the cursor just behind clock[0]. Each copy made from
    // here must therefore deliver clock[1] next.
    it.Reset();
    ASSERT_NE(it.Next(), nullptr);

    // Copies of an iterator walk on their own (each owns its cursor).
    auto copy = std::make_unique<CStimIterator>(it);
    CStimIterator assigned(&custom);
    // Assignment takes over the position too: the iterator was fresh, yet its next item is
    // clock[1]. Destroying the source before that item is read shows that the cursor is not
    // borrowed from it.
    assigned = *copy;
    const CSimpleStimulus* a = copy->Next();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetTime(), clock[1].first);
    copy.reset();
    const CSimpleStimulus* b = assigned.Next();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetTime(), clock[1].first);
    EXPECT_EQ(it.Next()->GetTime(), clock[1].first);
}

TEST_F(StimulusStream, SplitsABusIntoElementReplays) {
    std::vector<std::string> parts;
    CFormulaParser p;
    // The width passed is 99, yet two parts come back, because the number of elements is taken
    // from the bus declared in the file.
    ASSERT_EQ(p.Run(("/custom " + path.string() + ",data").c_str(), parts, 99, 1), 1);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], "/custom " + path.string() + ",data(0)");
    Events replay[2];
    for (int i = 0; i < 2; ++i) {
        CStimulus s(1, 1);
        ASSERT_EQ(s.Create(parts[static_cast<size_t>(i)].c_str(), 0), 1) << parts[static_cast<size_t>(i)];
        replay[i] = Walk(s, 60000);
    }
    EXPECT_EQ(replay[0], element0);
    EXPECT_EQ(replay[1], element1);
    // Success with no parts is how a signal without elements is told apart from an error. The two
    // parts left from the previous call must be cleared for this to hold.
    ASSERT_EQ(p.Run(("/custom " + path.string() + ",clk").c_str(), parts, 1, 1), 1);
    EXPECT_TRUE(parts.empty());  // a signal without elements
}

TEST_F(StimulusStream, RefusedCustomForms) {
    // In order: no comma, an empty name, an empty path, a file that does not exist, and a name the
    // file does not declare. Each makes Create return 0.
    for (const std::string& f : std::vector<std::string>{
             "/custom " + path.string(), "/custom " + path.string() + ",", "/custom ,clk",
             "/custom " + (dir / "missing.evs").string() + ",clk", "/custom " + path.string() + ",nosuch"}) {
        CStimulus s(1, 1);
        EXPECT_EQ(s.Create(f.c_str(), 0), 0) << f;
    }
    std::vector<std::string> parts;
    CFormulaParser p;
    EXPECT_EQ(p.Run(("/custom " + (dir / "missing.evs").string() + ",data").c_str(), parts, 2, 1), 0);
    EXPECT_EQ(p.Run("/custom onlypath", parts, 2, 1), 0);
}

TEST_F(StimulusStream, TheNamedFileIsNeverDeleted) {
    {
        // Neither a successful nor a refused Create may put the user's file on the list of
        // temporary files. Both objects are gone before the removal runs, so no open stream takes
        // part in the check.
        CStimulus s(1, 1);
        ASSERT_EQ(s.Create(("/custom " + path.string() + ",clk").c_str(), 0), 1);
        CStimulus copy(1, 1);
        EXPECT_EQ(copy.Create(("/custom " + path.string() + ",nosuch").c_str(), 0), 0);
    }
    RemoveTemporaryFiles();
    EXPECT_TRUE(std::filesystem::exists(path));
    // A file handed over explicitly is removed, once or twice listed alike.
    auto temp = dir / "copy.tmp";
    testsupport::WriteFile(temp, "x");
    AddTemporaryFile(temp.c_str());
    AddTemporaryFile(temp.c_str());
    RemoveTemporaryFiles();
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(StimulusStream, CustomStimulatorCopiesHoldTheirOwnReferences) {
    auto a = std::make_unique<CCustomStimulus>(0);
    // Takes the path and the signal name separately, without the /custom prefix. The original is
    // destroyed before the copy is used, so the copy must keep the stream alive by itself.
    ASSERT_EQ(a->Create(path.c_str(), "clk"), 1);
    CCustomStimulus b(*a);
    a.reset();
    EXPECT_EQ(b.GetNextEventTime(-1), 0);
    std::string v;
    EXPECT_EQ(b.GetValue(5000, v), 1);
    EXPECT_EQ(Letter(v), '0');
}

// ---- declarations ----

TEST(Declarations, ContainerFromReaderAndBack) {
    testsupport::ScratchDir dir;
    auto first = dir / "decl.evs";
    {
        Writer w(first);
        ASSERT_TRUE(w.w);
        ASSERT_TRUE(w.w->BeginHeader());
        // The bus ends at 500 and the signal s below at 900; the differing limits show later whose
        // time the container and the bus report.
        ASSERT_TRUE(w.w->DeclareBus(10, 2, "b", -1, 0, eventpipe::kModeOut, 500));
        ASSERT_TRUE(w.w->DeclareSignal(11, "(0)", 10, 0, eventpipe::kModeOut, 500));
        ASSERT_TRUE(w.w->DeclareSignal(12, "(1)", 10, 1, eventpipe::kModeOut, 500));
        ASSERT_TRUE(w.w->DeclareSignal(13, "s", -1, 1, eventpipe::kModeIn, 900));
        ASSERT_TRUE(w.w->SetSignalAttribute(13, "Stimulator", "FRM:FRM:Drive:0 0::1:"));
        ASSERT_TRUE(w.w->SetSignalAttribute(10, "VBus", "1"));
        WriteEvents(w.w, {{11, {{0, "1"}}}, {12, {{0, "0"}}}, {13, {{0, "Z"}}}});
    }
    eventpipe::IEventsStreamRead* r = eventpipe::CreateStreamRead(first.c_str());
    ASSERT_TRUE(r) << eventpipe::LastStreamError();
    ISignalContainer* c = nullptr;
    ASSERT_EQ(CreateSignalContainer(&c, nullptr), S_OK);
    // The reader is released right after loading, so the checks that follow rest on what the
    // container has taken over.
    ASSERT_EQ(c->LoadFromReader(r), S_OK);
    r->Release();
    // Elements are not counted: of four declared ids, b and s are at the top. The container's time
    // is the larger of 500 and 900.
    EXPECT_EQ(c->GetCount(), 2);
    EXPECT_EQ(c->GetMaxTime(), 900);
    // Signals found by path are not released here, so they may be used just as long as the
    // container lives.
    ISignal* b = nullptr;
    ASSERT_EQ(c->FindByPath("b", &b), S_OK);
    // A bus does not take its stream id as a handle, while its elements do, as 12 shows below.
    // This is why the manager finds nothing under 10.
    EXPECT_EQ(b->GetHandle(), -1);
    EXPECT_STREQ(b->GetProperty("VBus"), "1");
    EXPECT_STREQ(b->GetProperty("Stimulator"), "");
    ISignal* e1 = nullptr;
    ASSERT_EQ(c->FindByPath("b(1)", &e1), S_OK);
    EXPECT_EQ(e1->GetHandle(), 12);
    EXPECT_EQ(e1->GetParent(), b);
    EXPECT_EQ(e1->GetMode(), eventpipe::kModeOut);
    EXPECT_EQ(e1->GetLogicClass(), 1);
    ISignal* s = nullptr;
    ASSERT_EQ(c->FindByPath("S", &s), S_OK);
    EXPECT_STREQ(s->GetStimulatorString(), "FRM:FRM:Drive:0 0::1:");
    IHandleManager* m = nullptr;
    ASSERT_EQ(c->GetHandleManager(&m), S_OK);
    EXPECT_EQ(m->FirstSignal(12), e1);
    EXPECT_EQ(m->FirstSignal(13), s);
    EXPECT_EQ(m->FirstSignal(10), nullptr);
    m->Release();

    // Written back (the bus given its id first), the declarations read the same.
    b->SetHandle(10);
    auto second = dir / "again.evs";
    {
        Writer w(second);
        // BeginHeader is not called here: WriteDeclarations works on a fresh writer, and the
        // events can follow directly.
        ASSERT_EQ(c->WriteDeclarations(w.w), S_OK);
        WriteEvents(w.w, {{11, {{0, "1"}}}, {12, {{0, "0"}}}, {13, {{0, "Z"}}}});
        // A writer past its header takes no declarations, and that is no error.
        EXPECT_EQ(c->WriteDeclarations(w.w), S_OK);
    }
    eventpipe::IEventsStreamRead* r2 = eventpipe::CreateStreamRead(second.c_str());
    ASSERT_TRUE(r2) << eventpipe::LastStreamError();
    ASSERT_EQ(r2->GetSignalsCount(), 2);
    bool bus = false;
    int count = 0, mode = 0;
    int64_t max = 0;
    std::string name;
    // Id 10 is found because the bus was given that handle before writing. Its time is still its
    // own 500 and not the container's 900.
    ASSERT_TRUE(r2->GetSignalInfo(10, &bus, &count, name, &mode, &max));
    EXPECT_TRUE(bus);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(max, 500);
    ASSERT_TRUE(r2->GetSignalInfo(r2->GetChildSignal(10, 1), &bus, &count, name, &mode, &max));
    EXPECT_EQ(name, "(1)");
    EXPECT_STREQ(r2->GetSignalAttribute(13, "Stimulator"), "FRM:FRM:Drive:0 0::1:");
    EXPECT_STREQ(r2->GetSignalAttribute(10, "VBus"), "1");
    r2->Release();
    // A missing writer is an error, unlike a writer that is merely past its header.
    EXPECT_EQ(c->WriteDeclarations(nullptr), E_FAIL);
    c->Release();
}

TEST(Declarations, ElementsNamedWithTheirBusAndRepeatedNames) {
    testsupport::ScratchDir dir;
    auto p = dir / "names.evs";
    {
        Writer w(p);
        ASSERT_TRUE(w.w->BeginHeader());
        ASSERT_TRUE(w.w->DeclareBus(1, 2, "data", -1, 0, eventpipe::kModeOut, 0));
        // The element names repeat the bus name and run against the positions: position 0 is
        // data(1). Loading has to cope with this as well as with the short form "(0)".
        ASSERT_TRUE(w.w->DeclareSignal(2, "data(1)", 1, 0, eventpipe::kModeOut, 0));
        ASSERT_TRUE(w.w->DeclareSignal(3, "data(0)", 1, 1, eventpipe::kModeOut, 0));
        ASSERT_TRUE(w.w->DeclareSignal(4, "x", -1, 1, eventpipe::kModeIn, 0));
        ASSERT_TRUE(w.w->DeclareSignal(5, "x", -1, 2, eventpipe::kModeIn, 0));
        WriteEvents(w.w, {{2, {{0, "1"}}}, {3, {{0, "0"}}}, {4, {{0, "1"}}}, {5, {{0, "0"}}}});
    }
    eventpipe::IEventsStreamRead* r = eventpipe::CreateStreamRead(p.c_str());
    ASSERT_TRUE(r) << eventpipe::LastStreamError();
    ISignalContainer* c = nullptr;
    ASSERT_EQ(CreateSignalContainer(&c, nullptr), S_OK);
    ASSERT_EQ(c->LoadFromReader(r), S_OK);
    r->Release();
    IHandleManager* m = nullptr;
    ASSERT_EQ(c->GetHandleManager(&m), S_OK);
    // Each id must lead to exactly one signal, so the null from NextSignal matters as much as the
    // match.
    for (int id : {2, 3, 4, 5}) {
        ISignal* s = m->FirstSignal(id);
        ASSERT_NE(s, nullptr) << id;
        EXPECT_EQ(s->GetHandle(), id);
        EXPECT_EQ(m->NextSignal(), nullptr);
    }
    // Two top-level signals named x stay separate; merging them by name would mix their values.
    EXPECT_NE(m->FirstSignal(4), m->FirstSignal(5));
    m->Release();
    c->Release();
}

}  // namespace
