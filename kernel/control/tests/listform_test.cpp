// The list-file writer: its layout, its rows over a run of the reference
// counter (checked against ghdl's VCD of examples/control/counter.vhd), and
// the sink calls of the same run as a golden event stream.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <climits>
#include <map>
#include <sstream>

#include "eventpipe/eventpipe.h"
#include "fixture.h"
#include "kernel/control/listform.h"

using namespace kpc::testing;

namespace {

// Only CR LF ends a line here: a bare LF stays inside the text, so a row written with the wrong
// ending would show up as a wrong line count. A final terminator adds no empty entry, while text
// after the last terminator is kept as a line of its own.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// A design of two signals, clk (BIT, '1') and count (INTEGER, 5), in /top.
class ListLayout : public ::testing::Test {
protected:
    ListLayout() {
        SetElaboration(&design);
        uint32_t bit = design.Bit();
        uint32_t integer = design.Integer("integer", INT32_MIN, INT32_MAX);
        design.Signal("top/clk", bit, 1);
        design.Signal("top/count", integer, 5);
    }
    // Runs before the members are destroyed, so the global elaboration pointer is cleared while
    // design still exists.
    ~ListLayout() override { kpc::SetElaboration(nullptr); }
    // The simulator is given the address of sink, so a test keeps the result in a local, which
    // goes away before the fixture's members do.
    std::unique_ptr<BSimul> Make() {
        return std::make_unique<BSimul>("top", "", "lib", "top", "", "sim", 0, 0, 0, "", &sink,
                                        BSimul::kNoThreadPriority, "", nullptr, 0, 100);
    }
    journal::CaptureSink log;
    journal::ScopedSink scoped{&log};
    DesignBuilder design;
    RecordingSink sink;
    testsupport::ScratchDir dir;
};

// Pins the exact text of the header and rows, so any change to padding, sign or column order fails
// here.
TEST_F(ListLayout, HeaderAndRowsAreFixedWidthColumns) {
    auto sim = Make();
    ListformOutput list;
    ASSERT_EQ(list.OpenFile((dir / "out.lst").c_str()), 1);
    list.InitTable();
    list.InitTable();  // no second header
    // The terms are the time, delta, top/clk and top/count columns. The last two include a
    // separating space: "top/clk" is 7 characters and gets 8, while 12 leaves room for a space and
    // the 11 characters of -2147483648.
    EXPECT_EQ(list.LineWidth(), 11 + 7 + 8 + 12);
    list.StoreValues(10, 1);
    list.Put();
    // A time wider than its column keeps the rest of the row whole.
    list.StoreValues(123456789012345, 0);
    list.Put();
    ASSERT_TRUE(list.Close());
    auto lines = Lines(testsupport::ReadFile(dir / "out.lst"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "         ps  delta top/clk   top/count");
    EXPECT_EQ(lines[1], "         10     +1       1           5");
    EXPECT_EQ(lines[2], "123456789012345     +0       1           5");
}

// Five lines are written in all, but only the header and the two rows stored after Restart may
// remain. InitTable is not called again, so the header has to survive the restart itself.
TEST_F(ListLayout, RestartKeepsTheWholeHeader) {
    auto sim = Make();
    ListformOutput list;
    ASSERT_EQ(list.OpenFile((dir / "out.lst").c_str()), 1);
    list.InitTable();
    list.StoreValues(10, 0);
    list.Put();
    list.StoreValues(20, 0);
    list.Put();
    ASSERT_EQ(list.Restart(), 1);
    list.StoreValues(0, 0);
    list.Put();
    // The object moves with its file; nothing is shared or copied.
    ListformOutput moved(std::move(list));
    moved.StoreValues(5, 2);
    moved.Put();
    ASSERT_TRUE(moved.Close());
    auto lines = Lines(testsupport::ReadFile(dir / "out.lst"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "         ps  delta top/clk   top/count");
    EXPECT_EQ(lines[1], "          0     +0       1           5");
    EXPECT_EQ(lines[2], "          5     +2       1           5");
}

TEST_F(ListLayout, AFileThatCannotBeWrittenIsReportedAndLeavesNothing) {
    auto sim = Make();
    ListformOutput list;
    std::string bad = (dir / "no/such/folder/out.lst").string();
    EXPECT_EQ(list.OpenFile(bad.c_str()), 0);
    bool logged = false;
    // Other log messages are tolerated; one must match exactly, path included.
    for (const std::string& t : log.Texts()) logged |= t == "Cannot write to file " + bad;
    EXPECT_TRUE(logged);
    // After a failed open the usual calls must still be harmless, and Close must report success
    // because there is no output to lose.
    list.InitTable();
    list.StoreValues(1, 0);
    list.Put();
    EXPECT_TRUE(list.Close());
}

// The value every signal of a VCD has at each time: name -> (time in ps ->
// value text as the kernel writes it).
std::map<std::string, std::map<int64_t, std::string>> ReadVcd(const std::string& text) {
    std::map<std::string, std::string> names;  // id -> name
    std::map<std::string, std::map<int64_t, std::string>> out;
    std::istringstream in(text);
    std::string line;
    // Values that come before the first time stamp count as changes at time 0.
    int64_t now = 0;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string first;
        w >> first;
        if (first == "$var") {
            std::string kind, width, id, name;
            w >> kind >> width >> id >> name;
            // Drops a vector's index range, so "q[3:0]" becomes "q"; a name without a bracket is
            // kept whole. Scopes are ignored, so equal names in different scopes share one entry.
            names[id] = name.substr(0, name.find('['));
        } else if (!first.empty() && first[0] == '#') {
            // Time stamps are taken as femtoseconds: "#5000000" becomes 5000 ps. When a signal
            // changes more than once at the same picosecond, the last value wins.
            now = std::stoll(first.substr(1)) / 1000;
        } else if (!first.empty() && first[0] == 'b') {
            std::string id;
            w >> id;
            if (!names.count(id)) continue;
            // A vector change reads "b101 id". For count the bits become decimal text, here "5",
            // to match the list file; stoll throws on digits other than 0 and 1. Other vectors
            // keep their bits as written.
            std::string bits = first.substr(1);
            if (names[id] == "count")
                out["count"][now] = std::to_string(std::stoll(bits, nullptr, 2));
            else
                out[names[id]][now] = bits;
        } else if (!first.empty() && (first[0] == '0' || first[0] == '1') && names.count(first.substr(1))) {
            std::string n = names[first.substr(1)];
            // A scalar change has no space between value and id, as in "1!". The signal odd is
            // listed as TRUE or FALSE, so its bit is translated before the comparison.
            out[n][now] = n == "odd" ? (first[0] == '1' ? "TRUE" : "FALSE") : first.substr(0, 1);
        }
    }
    return out;
}

// Gives the value in force at t, which is the last change at or before it. With changes {0: "0",
// 5000: "1"}, 4999 gives "0" and 5000 gives "1". Before the first change, or for an unknown
// signal, the result is "?", which no listed value equals.
std::string At(const std::map<int64_t, std::string>& changes, int64_t t) {
    auto it = changes.upper_bound(t);
    return it == changes.begin() ? std::string("?") : std::prev(it)->second;
}

class CounterRun : public ControlTest {};

TEST_F(CounterRun, ListFileAndEventStreamAgreeWithGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    testsupport::ScratchDir dir;
    auto sim = Make(true);
    Stimulate();
    std::string traced;
    for (const char* s : {"top/clk", "top/rst", "top/count", "top/q", "top/odd"})
        ASSERT_EQ(BSimul::TraceSignal(s, traced), 1) << s;
    ListformOutput list;
    ASSERT_EQ(list.OpenFile((dir / "counter.lst").c_str()), 1);
    list.InitTable();
    // Samples every 1000 ps with both ends included, giving 101 rows; the header makes the 102
    // lines checked below.
    for (int64_t t = 0; t <= 100000; t += 1000) {
        ASSERT_EQ(sim->RunToTime(t), 1);
        int delta;
        BSimul::GetCurrentSimTime(delta);
        list.StoreValues(t, delta);
        list.Put();
    }
    ASSERT_TRUE(list.Close());
    std::string listText = testsupport::ReadFile(dir / "counter.lst");
    testsupport::ExpectGolden(testsupport::SourcePath("kernel/control/tests/golden/counter.lst"), listText);
    std::string calls;
    for (const std::string& l : sink.Lines()) calls += l + "\n";
    testsupport::ExpectGolden(testsupport::SourcePath("kernel/control/tests/golden/counter_sink.txt"), calls);

    auto ghdl = testsupport::RunGhdl(dir.path(), {testsupport::SourcePath("examples/control/counter.vhd").string()},
                                     "top", {}, {"--stop-time=100ns", "--vcd=counter.vcd"});
    ASSERT_TRUE(ghdl.ok) << ghdl.step << "\n" << ghdl.log;
    auto vcd = ReadVcd(testsupport::ReadFile(dir / "counter.vcd"));
    // Must follow the column order of the list file, since the values of a row are read one after
    // another without looking at the header.
    const char* names[] = {"clk", "rst", "count", "q", "odd"};
    auto lines = Lines(listText);
    ASSERT_EQ(lines.size(), 102u);
    for (size_t r = 1; r < lines.size(); ++r) {
        std::istringstream w(lines[r]);
        int64_t t;
        std::string delta;
        // The delta is read only to step over its column; a VCD holds no delta count to compare it
        // with.
        w >> t >> delta;
        for (const char* n : names) {
            std::string v;
            w >> v;
            EXPECT_EQ(v, At(vcd[n], t)) << n << " at " << t << " ps";
        }
    }
}

TEST_F(CounterRun, TheSinkSeesEachTracedScalarDeclaredOnceAndRefusalsReportedOnce) {
    auto sim = Make(true);
    Stimulate();
    std::string first, second;
    ASSERT_EQ(BSimul::TraceSignal("top/q", first), 1);
    ASSERT_EQ(BSimul::TraceSignal("top/q", second), 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [](char c) { return c == ' '; }), 4);
    int declared = 0;
    // Counts the lines that start with "Type ". Tracing top/q twice must leave 4 declarations, not
    // 8.
    for (const std::string& l : sink.Lines()) declared += l.rfind("Type ", 0) == 0;
    EXPECT_EQ(declared, 4);
    // Set only after tracing, so the declarations counted above are unaffected and just the values
    // of the coming runs are refused.
    sink.refuseValues = true;
    ASSERT_EQ(sim->RunToTime(60000), 1);
    ASSERT_EQ(sim->Restart(), 1);
    Stimulate();
    ASSERT_EQ(BSimul::TraceSignal("top/q", first), 1);
    ASSERT_EQ(sim->RunToTime(60000), 1);
    // The log is never cleared, so the count spans both runs: neither repeated refusals nor the
    // restart may produce a second message.
    int messages = 0;
    for (const std::string& t : log.Texts())
        messages += t == "Cannot flush simulation results - possibly out of disk space";
    EXPECT_EQ(messages, 1);
}

}  // namespace
