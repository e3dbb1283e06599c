// Two runs of the main job (yosys, netxlate and simrun on the 8-bit
// counter, as scripts/run-example.sh makes it) that differ in one stimulus:
// the comparison must name exactly the signals whose columns differ in the
// two list files, and mark exactly the intervals in which they differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/items.h"
#include "tracepad/shell/comparison.h"
#include "tracepad/wvscript.h"

#if defined(SIMRUN_EXE) && defined(NETXLATE_EXE)

using namespace tpad;

namespace {

namespace fs = std::filesystem;

constexpr int64_t kRunEnd = 3000000;  // ps

void Simulate(const fs::path& dir, const std::string& name, const std::string& enable) {
    auto sim = testsupport::Run({SIMRUN_EXE, "-q", "--lib", (dir / "lib").string(), "--top", "upcount", "--time", "3us",
                                 "--stim", "upcount/clk=0 0ns, 1 5ns -r 10ns", "--stim", "upcount/rst=1 0ns, 0 22ns",
                                 "--stim", "upcount/en=" + enable, "--trace", "upcount/clk", "--trace", "upcount/rst",
                                 "--trace", "upcount/en", "--trace", "upcount/q", "--trace", "upcount/carry",
                                 "--events", (dir / (name + ".evs")).string(), "--list",
                                 (dir / (name + ".lst")).string()});
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
}

// A list file as columns of scalar values: "upcount/q(7)" .. "upcount/q(0)"
// for the vector, each a map from time to the value after that time's
// last delta.
using Column = std::map<int64_t, char>;
std::map<std::string, Column> ReadList(const fs::path& file) {
    std::istringstream in(testsupport::ReadFile(file));
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    {
        std::istringstream h(line);
        std::string w;
        h >> w >> w;  // ps delta
        while (h >> w) names.push_back(w);
    }
    std::map<std::string, Column> columns;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        int64_t ps = 0;
        std::string delta, value;
        if (!(row >> ps >> delta)) continue;
        for (const std::string& n : names) {
            row >> value;
            if (value.size() == 1) {
                columns[n][ps] = value[0];
            } else {
                // Bits from the left: (7) first.
                for (size_t b = 0; b < value.size(); ++b)
                    columns[n + "(" + std::to_string(value.size() - 1 - b) + ")"][ps] = value[b];
            }
        }
    }
    return columns;
}

char At(const Column& c, int64_t t) {
    auto it = c.upper_bound(t);
    return it == c.begin() ? '?' : std::prev(it)->second;
}

// Where two columns differ, as intervals up to the end of the run.
KDifferenceList Differences(const Column& a, const Column& b) {
    std::set<int64_t> times;
    for (auto& [t, v] : a) times.insert(t);
    for (auto& [t, v] : b) times.insert(t);
    KDifferenceList out;
    for (auto it = times.begin(); it != times.end(); ++it) {
        const int64_t t = *it, next = std::next(it) == times.end() ? kRunEnd : *std::next(it);
        if (At(a, t) == At(b, t)) continue;
        if (!out.empty() && out.back().end == t)
            out.back().end = next;
        else
            out.push_back({t, next});
    }
    return out;
}

class ReportLines : public IComparisonConsole {
public:
    void Message(const std::string& text) override { lines.push_back(text); }
    void Link(const std::string& text, const std::string&, const std::string&) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

TEST(MainJob, TheReportNamesWhatTheListFilesShowDiffering) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    setenv("NETXLATE", NETXLATE_EXE, 1);
    auto flow = testsupport::Run({testsupport::SourcePath("examples/yosys/flow.sh").string(), "upcount", dir.string(),
                                  testsupport::SourcePath("examples/control/netlists/upcount.v").string()});
    ASSERT_EQ(flow.exitCode, 0) << flow.err;
    // The enable comes back 40 ns later in the second run.
    ASSERT_NO_FATAL_FAILURE(Simulate(dir, "a", "1 0ns, 0 83ns, 1 117ns"));
    ASSERT_NO_FATAL_FAILURE(Simulate(dir, "b", "1 0ns, 0 83ns, 1 157ns"));

    KWvHost host;
    KDoc doc(&host);
    host.Attach(&doc);
    std::string error;
    ASSERT_TRUE(doc.OnOpenDocument((dir / "a.evs").string(), &error)) << error;
    doc.ShowTopLevelRows();
    ReportLines console;
    KWaveformComparison comparison(doc, console);
    KComparisonResult r = comparison.Compare((dir / "b.evs").string());
    ASSERT_EQ(r.status, KComparisonResult::kCompared);

    auto a = ReadList(dir / "a.lst"), b = ReadList(dir / "b.lst");
    ASSERT_EQ(a.size(), 12u) << "clk, rst, en, eight bits of q, carry";
    std::set<std::string> differing, reported, identical;
    for (auto& [name, column] : a) {
        const KDifferenceList expected = Differences(column, b[name]);
        const int id = doc.FindSignal(name);
        ASSERT_NE(id, 0) << name;
        KDifferenceList marked;
        for (int key : comparison.MarksOf(id)) {
            auto* m = dynamic_cast<KDifferenceMark*>(doc.FindItem(key));
            ASSERT_NE(m, nullptr);
            marked.push_back({m->bounds.topLeft.time, m->bounds.bottomRight.time});
        }
        EXPECT_EQ(marked, expected) << name;
        if (!expected.empty()) differing.insert(name);
    }
    for (const std::string& line : console.lines) {
        const std::string differ = "  - waveforms differ", same = "  has identical waveforms";
        if (line.starts_with("\t\tSignal  ") && line.ends_with(differ))
            reported.insert(line.substr(10, line.size() - 10 - differ.size()));
        if (line.starts_with("\t\tSignal  ") && line.ends_with(same))
            identical.insert(line.substr(10, line.size() - 10 - same.size()));
    }
    EXPECT_GE(differing.size(), 3u) << "en, bits of q and carry";
    EXPECT_EQ(reported, differing);
    EXPECT_EQ(reported.size() + identical.size(), 12u);
    // The enable differs exactly while it is low in one run only.
    EXPECT_EQ(comparison.MarksOf(doc.FindSignal("upcount/en")).size(), 1u);
    EXPECT_TRUE(differing.count("upcount/en"));
    EXPECT_FALSE(differing.count("upcount/clk"));
    EXPECT_EQ(console.lines.back(), KWaveformComparison::DoneLine(int(differing.size())));
    // The vector's mark unites its bits' intervals.
    EXPECT_FALSE(comparison.MarksOf(doc.FindSignal("upcount/q")).empty());

    // wvdoc says the same with its status, and keeps the marks in the saved
    // document.
    auto w = testsupport::Run({WVDOC_PATH, "a.evs", "--compare", "b.evs", "-o", "diff.sbw"}, dir);
    EXPECT_EQ(w.exitCode, 1) << w.err;
    for (const std::string& name : differing)
        EXPECT_NE(w.out.find("Signal  " + name + "  - waveforms differ"), std::string::npos) << name;
    KDoc saved;
    ASSERT_TRUE(saved.OnOpenDocument((dir / "diff.sbw").string(), &error)) << error;
    int marks = 0;
    for (auto& [key, item] : saved.Items()) marks += dynamic_cast<KDifferenceMark*>(item.get()) != nullptr;
    int made = 0;
    for (auto& [key, item] : doc.Items()) made += dynamic_cast<KDifferenceMark*>(item.get()) != nullptr;
    EXPECT_EQ(marks, made);
    auto items = testsupport::Run({WVDOC_PATH, "diff.sbw", "-c", "items"}, dir);
    EXPECT_EQ(items.exitCode, 0) << items.err;
    EXPECT_NE(items.out.find("difference upcount/en 117 ns 157 ns\n"), std::string::npos) << items.out;
    auto same = testsupport::Run({WVDOC_PATH, "a.evs", "--compare", "a.evs"}, dir);
    EXPECT_EQ(same.exitCode, 0) << same.out;
    EXPECT_NE(same.out.find("Comparing waveforms done: 0 differences"), std::string::npos);
    auto bad = testsupport::Run({WVDOC_PATH, "a.evs", "--compare", "missing.evs"}, dir);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.out.find("Error in file: missing.evs"), std::string::npos) << bad.out;
    // Whatever fails when a comparison was asked for is 2, never the 1 of
    // differences: a document that cannot be read, a compare command's file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{WVDOC_PATH, "missing.evs", "--compare", "a.evs"},
          std::vector<std::string>{WVDOC_PATH, "missing.evs", "-c", "compare a.evs"},
          std::vector<std::string>{WVDOC_PATH, "a.evs", "-c", "compare missing.evs"},
          std::vector<std::string>{WVDOC_PATH, "a.evs", "-c", "compare"}}) {
        auto failed = testsupport::Run(args, dir);
        EXPECT_EQ(failed.exitCode, 2) << args[1] << " " << args[3] << ": " << failed.err;
        EXPECT_NE(failed.err, "") << args[3];
    }
    auto script = testsupport::Run({WVDOC_PATH, "a.evs", "-c", "compare b.evs", "-c", "items"}, dir);
    EXPECT_EQ(script.exitCode, 1) << script.err;
    EXPECT_NE(script.out.find("difference upcount/en 117 ns 157 ns"), std::string::npos) << script.out;
}

}  // namespace

#endif
