// A simulation of the main job's counter (yosys, netxlate) run in steps by
// a session while a waveform document follows it: after every step the
// document's events equal those of the stream simrun writes for the same
// design and stimulators, up to the step's time.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/registry.h"
#include "platform_window/window.h"
#include "simdesk/session.h"
#include "simfixture.h"
#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/grid/gridview.h"
#include "tracepad/shell/settings.h"
#include "tracepad/queries.h"
#include "tracepad/simlink.h"

namespace {

namespace fs = std::filesystem;
using namespace simdesk::testing;

// A document that follows a session as the waveform window does.  Like
// the desktop's link to the simulator, it cannot read present values.
class Follower : public simdesk::Listener, public tpad::ISimulator {
public:
    explicit Follower(tpad::IDocHost* host = nullptr) : doc(host), sink(doc), session(this) { doc.SetSimulator(this); }

    void OnStarted() override {
        auto batch = doc.BeginAddSignals();
        for (const simdesk::TracedSignal& s : session.Signals()) doc.AddSignal({s.name}, *batch);
        doc.EndAddSignals(std::move(batch), 0, false);
        doc.ShowTopLevelRows();
        sink.OnLink();
        for (const simdesk::TracedSignal& s : session.Signals()) sink.OnBindHandles(s.name, session.HandlesText(s.name));
    }
    void OnAdvanced() override {
        sink.OnTimeAdvanced();
        steps.push_back(session.Time());
        if (check) check();
    }
    void OnRunEnded() override { ++runsEnded; }
    void OnEnded() override { sink.OnUnlink(); }

    bool IsReady() override { return session.IsStarted(); }
    tpad::KTimeStamp GetTime() override { return {session.Time(), uint32_t(session.Delta())}; }
    std::string GetResultsPath() override { return session.ResultsPath().string(); }
    std::string GetTypeInfo(const std::string& name) override {
        const simdesk::TracedSignal* s = session.FindSignal(name);
        return s ? s->type : std::string();
    }
    int FindSignal(const std::string& name) override { return session.FindSignal(name) ? 1 : 0; }

    tpad::KDoc doc;
    tpad::KDocResultsSink sink;
    std::vector<int64_t> steps;
    int runsEnded = 0;
    std::function<void()> check;
    // Last: it goes first, and tells the document so.
    simdesk::Session session;
};

// Every value span of a signal that begins at or before `to`: its time and text.
std::vector<std::pair<int64_t, std::string>> Spans(tpad::KDoc& doc, int id, int64_t to) {
    struct Q : tpad::KEventsQuery {
        Q(tpad::KDoc& d, int64_t end) : KEventsQuery(&d, 0, end), doc(d) {}
        void OnValueSpan(int id, const tpad::KValueBuffer& value, const tpad::KValueBuffer&, bool) override {
            if (value.Kind() == kKindRangeEnd || value.Kind() == kKindSignalEnd) return;
            out.emplace_back(value.stamp.time, doc.GetSignalValueText(id, value));
        }
        tpad::KDoc& doc;
        std::vector<std::pair<int64_t, std::string>> out;
    } q(doc, to);
    q.AddSignal(id, 1, true);
    q.Run();
    return q.out;
}

class SessionFollow : public ::testing::Test {
protected:
    void SetUp() override {
        HDL_REQUIRE_TOOL("yosys");
        ASSERT_NO_FATAL_FAILURE(BuildCounter(dir.path()));
    }
    testsupport::ScratchDir dir;
};

// Run for 1 us twice, in steps: after every step the document shows what
// simrun's stream of a 2 us run holds up to that time, and no more.
TEST_F(SessionFollow, DocumentEqualsSimrunAfterEveryStep) {
    ASSERT_NO_FATAL_FAILURE(RunSimrun(dir.path(), "2us", dir / "simrun.evs"));
    tpad::KDoc reference;
    std::string error;
    ASSERT_TRUE(reference.OnOpenDocument((dir / "simrun.evs").string(), &error)) << error;

    Follower follow;
    simdesk::Setup setup = CounterSetup(dir.path());
    setup.threaded = false;
    setup.results = dir / "live.evs";
    ASSERT_TRUE(follow.session.Start(setup, error)) << error;
    int checked = 0;
    follow.check = [&] {
        const int64_t t = follow.session.Time();
        for (const simdesk::TracedSignal& s : follow.session.Signals()) {
            const int live = follow.doc.FindSignal(s.name), ref = reference.FindSignal(s.name);
            ASSERT_NE(live, 0) << s.name;
            ASSERT_NE(ref, 0) << s.name;
            EXPECT_EQ(Spans(follow.doc, live, t), Spans(reference, ref, t)) << s.name << " at " << t;
        }
        EXPECT_EQ(follow.doc.GetEndTime(), t);
        ++checked;
    };
    ASSERT_TRUE(follow.session.Run(1000000));
    ASSERT_TRUE(follow.session.Run(1000000));
    EXPECT_TRUE(follow.session.Failure().empty()) << follow.session.Failure();
    EXPECT_EQ(follow.session.Time(), 2000000);
    EXPECT_GE(follow.steps.size(), 4u) << "each run goes in several steps";
    EXPECT_EQ(checked, int(follow.steps.size()));
    EXPECT_EQ(follow.runsEnded, 2);
    const int q = follow.doc.FindSignal("upcount/q");
    ASSERT_NE(q, 0);
    EXPECT_GT(Spans(follow.doc, q, 2000000).size(), 150u) << "the counter counted";
    EXPECT_FALSE(follow.doc.GetSignal(q)->elements.empty()) << "q is a vector of its bits";
    // The counter is one vector in both.
    EXPECT_EQ(tpad::ValueTextAt(&follow.doc, follow.doc.FindSignal("upcount/q"), 1999000),
              tpad::ValueTextAt(&reference, reference.FindSignal("upcount/q"), 1999000));
    follow.session.Stop();
    EXPECT_FALSE(follow.doc.IsSimulationActive());
}

// A design simulated after another one in the same process (its model,
// stimulators, breakpoints and run flags released with its session) runs
// as in a fresh process: the counter's document after the sequence
// detector equals simrun's stream, which a process of its own wrote.
TEST_F(SessionFollow, ADesignAfterAnotherRunsAsInAFreshProcess) {
    ASSERT_NO_FATAL_FAILURE(RunSimrun(dir.path(), "2us", dir / "simrun.evs"));
    tpad::KDoc reference;
    std::string error;
    ASSERT_TRUE(reference.OnOpenDocument((dir / "simrun.evs").string(), &error)) << error;
    const fs::path other = dir / "seqdet";
    auto flow = testsupport::Run({testsupport::SourcePath("examples/yosys/flow.sh").string(), "seqdet",
                                  other.string(),
                                  testsupport::SourcePath("examples/control/netlists/seqdet.v").string()});
    ASSERT_EQ(flow.exitCode, 0) << flow.err;
    {
        Follower first;
        simdesk::Setup setup;
        setup.libraries = {{"work", (other / "lib").string()}};
        setup.top = "seqdet";
        setup.threaded = false;
        ASSERT_TRUE(simdesk::ParseStimulators("seqdet/clk=0 0ns, 1 4ns -r 8ns\nseqdet/rst=1 0ns, 0 13ns\n"
                                              "seqdet/x=1 0ns, 0 20ns, 1 35ns -r 40ns\n",
                                              setup.stimulators, error))
            << error;
        ASSERT_TRUE(simdesk::ParseBreakpoints("seqdet/found=1", setup.breakpoints, error)) << error;
        ASSERT_TRUE(first.session.Start(setup, error)) << error;
        ASSERT_TRUE(first.session.Run(3000000));
        EXPECT_TRUE(first.session.StoppedAtBreakpoint()) << "the detector found its pattern";
        ASSERT_TRUE(first.session.Run(500000));
        first.session.Stop();
    }
    Follower follow;
    simdesk::Setup setup = CounterSetup(dir.path());
    setup.threaded = false;
    ASSERT_TRUE(follow.session.Start(setup, error)) << error;
    ASSERT_TRUE(follow.session.Run(2000000));
    EXPECT_TRUE(follow.session.Failure().empty()) << follow.session.Failure();
    EXPECT_EQ(follow.session.Time(), 2000000);
    ASSERT_EQ(follow.session.Signals().size(), 5u);
    for (const simdesk::TracedSignal& s : follow.session.Signals()) {
        const int live = follow.doc.FindSignal(s.name), ref = reference.FindSignal(s.name);
        ASSERT_NE(live, 0) << s.name;
        ASSERT_NE(ref, 0) << s.name;
        EXPECT_EQ(Spans(follow.doc, live, 2000000), Spans(reference, ref, 2000000)) << s.name;
    }
    EXPECT_GT(Spans(follow.doc, follow.doc.FindSignal("upcount/q"), 2000000).size(), 150u) << "the counter counted";
    follow.session.Stop();
}

// On the simulator's own thread the steps end while the caller polls; the
// document is the same as simrun's at the end.
TEST_F(SessionFollow, ThreadedRunIsFollowedByPolling) {
    ASSERT_NO_FATAL_FAILURE(RunSimrun(dir.path(), "500ns", dir / "simrun.evs"));
    tpad::KDoc reference;
    std::string error;
    ASSERT_TRUE(reference.OnOpenDocument((dir / "simrun.evs").string(), &error)) << error;
    Follower follow;
    simdesk::Setup setup = CounterSetup(dir.path());
    ASSERT_TRUE(follow.session.Start(setup, error)) << error;
    EXPECT_FALSE(follow.session.Run(0)) << "nothing to run";
    ASSERT_TRUE(follow.session.Run(500000));
    EXPECT_TRUE(follow.session.IsRunning());
    EXPECT_FALSE(follow.session.Run(1000)) << "one run at a time";
    follow.session.Wait();
    EXPECT_FALSE(follow.session.IsRunning());
    EXPECT_EQ(follow.session.Time(), 500000);
    EXPECT_EQ(follow.runsEnded, 1);
    for (const simdesk::TracedSignal& s : follow.session.Signals())
        EXPECT_EQ(Spans(follow.doc, follow.doc.FindSignal(s.name), 500000),
                  Spans(reference, reference.FindSignal(s.name), 500000))
            << s.name;
    // A second session of the process is refused while this one lives.
    simdesk::Session other;
    EXPECT_FALSE(other.Start(setup, error));
    EXPECT_EQ(error, "another simulation is running in this program: end it first");
}

// Run To an absolute time, and signal breakpoints: a value breakpoint set
// with the setup, an event breakpoint set while loaded; each run stops at
// the time step of the match and the document holds simrun's events up to
// there.
TEST_F(SessionFollow, RunToAndBreakpointsStopWhereSimrunShowsTheMatch) {
    ASSERT_NO_FATAL_FAILURE(RunSimrun(dir.path(), "4us", dir / "simrun.evs"));
    tpad::KDoc reference;
    std::string error;
    ASSERT_TRUE(reference.OnOpenDocument((dir / "simrun.evs").string(), &error)) << error;
    const int refQ = reference.FindSignal("upcount/q"), refCarry = reference.FindSignal("upcount/carry");
    auto firstTime = [&](int id, const std::string& text) {
        for (const auto& [t, v] : Spans(reference, id, 4000000))
            if (v == text) return t;
        return int64_t(-1);
    };
    const int64_t five = firstTime(refQ, "05"), full = firstTime(refCarry, "1");
    ASSERT_GT(five, 0);
    ASSERT_GT(full, five);

    Follower follow;
    simdesk::Setup setup = CounterSetup(dir.path());
    setup.threaded = false;
    ASSERT_TRUE(simdesk::ParseBreakpoints("upcount/q = 00000101", setup.breakpoints, error)) << error;
    ASSERT_TRUE(follow.session.Start(setup, error)) << error;
    // The ports' modes are the design's (the stream declares signals only).
    EXPECT_EQ(follow.session.FindSignal("upcount/clk")->mode, 1);
    EXPECT_EQ(follow.session.FindSignal("upcount/q")->mode, 2);
    auto sameAsSimrun = [&](int64_t to) {
        for (const simdesk::TracedSignal& s : follow.session.Signals())
            EXPECT_EQ(Spans(follow.doc, follow.doc.FindSignal(s.name), to),
                      Spans(reference, reference.FindSignal(s.name), to))
                << s.name << " up to " << to;
    };
    ASSERT_TRUE(follow.session.Run(1000000));
    EXPECT_TRUE(follow.session.StoppedAtBreakpoint());
    EXPECT_EQ(follow.session.Time(), five);
    EXPECT_EQ(follow.session.BreakpointText().rfind("upcount/q = 00000101", 0), 0u) << follow.session.BreakpointText();
    sameAsSimrun(five);
    // Cleared, it stops nothing; Run To goes to the time asked.
    ASSERT_EQ(follow.session.Breakpoints().size(), 1u);
    EXPECT_TRUE(follow.session.ClearBreakpoint(follow.session.Breakpoints()[0].first));
    EXPECT_FALSE(follow.session.ClearBreakpoint(0)) << "cleared already";
    ASSERT_TRUE(follow.session.RunTo(300000));
    EXPECT_FALSE(follow.session.StoppedAtBreakpoint());
    EXPECT_EQ(follow.session.Time(), 300000);
    EXPECT_FALSE(follow.session.RunTo(200000)) << "a time already past";
    EXPECT_FALSE(follow.session.RunTo(300000));
    // An event breakpoint set while loaded: the carry's first rise.
    EXPECT_EQ(follow.session.SetBreakpoint({"upcount/nosuch", ""}, error), -1);
    EXPECT_EQ(error, "breakpoint upcount/nosuch: no such signal");
    EXPECT_EQ(follow.session.SetBreakpoint({"upcount/q", "2"}, error), -1) << "not a value of q";
    ASSERT_GE(follow.session.SetBreakpoint({"upcount/carry", ""}, error), 0) << error;
    ASSERT_TRUE(follow.session.RunTo(4000000));
    EXPECT_TRUE(follow.session.StoppedAtBreakpoint());
    EXPECT_EQ(follow.session.Time(), full);
    // The stream is complete before the stop time: its own events show
    // with the next run.
    ASSERT_TRUE(follow.session.RunTo(full + 1000));
    EXPECT_FALSE(follow.session.StoppedAtBreakpoint());
    const auto carry = Spans(follow.doc, follow.doc.FindSignal("upcount/carry"), full + 1);
    ASSERT_FALSE(carry.empty());
    EXPECT_EQ(carry.back(), (std::pair<int64_t, std::string>{full, "1"})) << "the rise is shown";
    sameAsSimrun(full);
    // A restart sets the breakpoints of the setup again: the one cleared
    // stays cleared, the one added comes back.
    ASSERT_TRUE(follow.session.Restart(error)) << error;
    ASSERT_EQ(follow.session.Breakpoints().size(), 1u);
    EXPECT_EQ(follow.session.Breakpoints()[0].second.signal, "upcount/carry");
}

// The signal grid of a document that follows the run: its cursor goes to
// the simulator's time after each run and the Value column shows what
// simrun's stream holds up to that time, although the simulator itself
// tells no values.
TEST_F(SessionFollow, GridShowsTheValuesAtTheSimulatorsTime) {
    ASSERT_NO_FATAL_FAILURE(RunSimrun(dir.path(), "2us", dir / "simrun.evs"));
    tpad::KDoc reference;
    std::string error;
    ASSERT_TRUE(reference.OnOpenDocument((dir / "simrun.evs").string(), &error)) << error;

    plat::RegistryStore::UseMemory();
    plat::win::Desktop::Reset({900, 500});
    tpad::settings::KWVConfig::ResetTables();
    tpad::settings::KWVConfig config;
    struct Views : tpad::IDocHost {
        tpad::grid::KView* view = nullptr;
        void UpdateAllViews(const tpad::KHint& h) override {
            if (view) view->OnUpdate(h);
        }
    } host;
    {
        Follower follow(&host);
        tpad::grid::KView view(follow.doc, config);
        ASSERT_TRUE(view.CreateView(0, plat::draw::Rect(0, 0, 800, 400), 0));
        view.OnInitialUpdate();
        host.view = &view;
        simdesk::Setup setup = CounterSetup(dir.path());
        setup.threaded = false;
        ASSERT_TRUE(follow.session.Start(setup, error)) << error;
        plat::win::TheDesktop().PumpMessages();
        for (int64_t end : {1000000, 1999000}) {
            ASSERT_TRUE(follow.session.RunTo(end));
            plat::win::TheDesktop().PumpMessages();
            ASSERT_EQ(view.CursorTime(), end);
            int shown = 0;
            for (const simdesk::TracedSignal& s : follow.session.Signals()) {
                const int id = follow.doc.FindSignal(s.name);
                if (!view.RowOf(id)) continue;
                const std::string cell = view.Grid().CellText(view.RowOf(id), tpad::grid::kColValue);
                // The stream holds the run up to the stop time, not that
                // time's own events: the last values before it.
                EXPECT_EQ(cell, tpad::ValueTextAt(&reference, reference.FindSignal(s.name), end - 1))
                    << s.name << " at " << end;
                EXPECT_FALSE(cell.empty()) << s.name << " at " << end;
                ++shown;
            }
            EXPECT_GE(shown, 4) << "the ports have rows";
        }
        // The counter's value differs between the two times, so the column
        // was filled again.
        EXPECT_NE(tpad::ValueTextAt(&reference, reference.FindSignal("upcount/q"), 1000000),
                  tpad::ValueTextAt(&reference, reference.FindSignal("upcount/q"), 1999000));
        host.view = nullptr;
        follow.session.Stop();
        view.DestroyWindow();
    }
    plat::win::Desktop::Reset();
    tpad::settings::KWVConfig::ResetTables();
}

TEST(Breakpoints, ParsedFromThePanelsText) {
    struct Case {
        const char* text;
        const char* parsed;  // "signal=value|..." or the error
    } const cases[] = {
        {"", ""},
        {"top/a", "top/a=|"},
        {" top/a ; top/q = 0101 \n top/b", "top/a=|top/q=0101|top/b=|"},
        {"top/a=", "breakpoint \"top/a=\" is not PATH or PATH=VALUE"},
        {"=1", "breakpoint \"=1\" is not PATH or PATH=VALUE"},
    };
    for (const Case& c : cases) {
        std::vector<simdesk::Breakpoint> out;
        std::string error, got;
        if (simdesk::ParseBreakpoints(c.text, out, error))
            for (const simdesk::Breakpoint& b : out) got += b.signal + "=" + b.value + "|";
        else
            got = error;
        EXPECT_EQ(got, c.parsed) << c.text;
    }
}

}  // namespace
