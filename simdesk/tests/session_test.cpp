// A simulation of the main job's counter (yosys, netxlate) run in steps by
// a session while a waveform document follows it: after every step the
// document's events equal those of the stream simrun writes for the same
// design and stimulators, up to the step's time.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "simdesk/session.h"
#include "simfixture.h"
#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"
#include "tracepad/simlink.h"

namespace {

namespace fs = std::filesystem;
using namespace simdesk::testing;

// A document that follows a session as the waveform window does.
class Follower : public simdesk::Listener, public tpad::ISimulator {
public:
    Follower() : sink(doc), session(this) { doc.SetSimulator(this); }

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
    tpad::KTimeStamp GetTime() override { return {session.Time(), 0}; }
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

}  // namespace
