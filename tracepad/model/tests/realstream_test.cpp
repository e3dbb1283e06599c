// The main job's own stream: yosys synthesises the 8-bit counter onto the
// built-in cells, netxlate makes its library and simrun simulates it for
// 3 us with the example's stimulators (scripts/run-example.sh); wvdoc and the
// document then open, edit, save and export what simrun wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"
#include "tracepad/vcd.h"
#include "tracepad/wvscript.h"

#if defined(SIMRUN_EXE) && defined(NETXLATE_EXE)

using namespace tpad;

namespace {

namespace fs = std::filesystem;

constexpr int64_t kPsPerNs = 1000;
constexpr int64_t kRunEnd = 3000 * kPsPerNs;

// DIR/upcount.evs: the stream of the example's run.
void MainJobStream(const fs::path& dir) {
    setenv("NETXLATE", NETXLATE_EXE, 1);
    auto flow = testsupport::Run({testsupport::SourcePath("examples/yosys/flow.sh").string(), "upcount", dir.string(),
                                  testsupport::SourcePath("examples/control/netlists/upcount.v").string()});
    ASSERT_EQ(flow.exitCode, 0) << flow.err;
    auto sim = testsupport::Run({SIMRUN_EXE, "-q",
                                 "--lib",    (dir / "lib").string(),
                                 "--top",    "upcount",
                                 "--time",   "3us",
                                 "--stim",   "upcount/clk=0 0ns, 1 5ns -r 10ns",
                                 "--stim",   "upcount/rst=1 0ns, 0 22ns",
                                 "--stim",   "upcount/en=1 0ns, 0 83ns, 1 117ns",
                                 "--trace",  "upcount/clk",
                                 "--trace",  "upcount/rst",
                                 "--trace",  "upcount/en",
                                 "--trace",  "upcount/q",
                                 "--trace",  "upcount/carry",
                                 "--events", (dir / "upcount.evs").string()});
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
}

testsupport::CommandResult WvdocIn(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), WVDOC_PATH);
    return testsupport::Run(args, dir);
}

std::string Value(KDoc& doc, const std::string& name, int64_t t) {
    std::string text;
    return ValueTextAt(&doc, doc.FindSignal(name), t, text) ? text : "(no value)";
}

std::string Command(KDoc& doc, const std::string& line) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(RunWvCommand(doc, line, out, error)) << line << ": " << error;
    return out.str();
}

class RealStream : public ::testing::Test {
protected:
    void SetUp() override {
        HDL_REQUIRE_TOOL("yosys");
        ASSERT_NO_FATAL_FAILURE(MainJobStream(dir.path()));
        doc.reset(new KDoc(&host));
        host.Attach(doc.get());
        std::string error;
        ASSERT_TRUE(doc->OnOpenDocument((dir / "upcount.evs").string(), &error)) << error;
        doc->ShowTopLevelRows();
    }
    testsupport::ScratchDir dir;
    KWvHost host;
    std::unique_ptr<KDoc> doc;
};

// The stream ends where the run ended, so do the document and its VCD; the
// VCD goes through gtkwave's converters and back unchanged; the counter is
// one 8-bit vector there.
TEST_F(RealStream, EndsAtTheRunsEndAndRoundTripsThroughGtkwave) {
    EXPECT_EQ(doc->GetEndTime(), kRunEnd);
    for (auto& [id, r] : doc->Signals()) EXPECT_LE(r->GetEndTime().time, kRunEnd) << doc->GetSignalFullName(id);
    auto r = WvdocIn(dir.path(), {"upcount.evs", "--vcd", "ours.vcd"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string vcd = testsupport::ReadFile(dir / "ours.vcd");
    ASSERT_GT(vcd.size(), 20u);
    EXPECT_EQ(vcd.substr(vcd.rfind('#', vcd.size() - 2)), "#3000000\n");
    EXPECT_NE(vcd.find("$var wire 8 "), std::string::npos) << "q is one vector";
    EXPECT_NE(vcd.find(" q [7:0] $end"), std::string::npos);

    HDL_REQUIRE_TOOL("vcd2fst");
    HDL_REQUIRE_TOOL("fst2vcd");
    auto a = testsupport::Run({"vcd2fst", (dir / "ours.vcd").string(), (dir / "ours.fst").string()});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    auto b = testsupport::Run({"fst2vcd", (dir / "ours.fst").string()});
    ASSERT_EQ(b.exitCode, 0) << b.err;
    testsupport::WriteFile(dir / "back.vcd", b.out);
    auto read = [&](const std::string& file) {
        auto v = testsupport::Run({"python3", testsupport::SourcePath("tracepad/model/tests/vcdread.py").string(),
                                   (dir / file).string(), std::to_string(kRunEnd + 1)});
        EXPECT_EQ(v.exitCode, 0) << v.err;
        return v.out;
    };
    const std::string ours = read("ours.vcd");
    EXPECT_NE(ours.find("q 25000 00000001\nq 35000 00000010\n"), std::string::npos) << ours.substr(0, 400);
    EXPECT_EQ(ours, read("back.vcd"));
    // gtkwave's end is the run's end, not the end of time.
    EXPECT_EQ(b.out.substr(b.out.rfind('#', b.out.size() - 2)), "#3000000\n");
}

// Inserting time moves the counter's later values right and the end with
// them; undo takes it back exactly, redo makes it again.
TEST_F(RealStream, InsertUndoAndRedoOnTheCounter) {
    const std::vector<int64_t> times = {50 * kPsPerNs, 99 * kPsPerNs, 100 * kPsPerNs, 137 * kPsPerNs, 555 * kPsPerNs, 2999 * kPsPerNs};
    std::vector<std::string> before;
    for (int64_t t : times) before.push_back(Value(*doc, "upcount/q", t));
    EXPECT_NE(before[1], before[4]);
    Command(*doc, "insert upcount/q 100 ns 150ns");
    ASSERT_TRUE(doc->CanUndo());
    EXPECT_EQ(doc->GetSignal(doc->FindSignal("upcount/q"))->GetEndTime().time, kRunEnd + 50 * kPsPerNs);
    for (size_t i = 0; i < times.size(); ++i) {
        int64_t t = times[i];
        if (t < 100 * kPsPerNs)
            EXPECT_EQ(Value(*doc, "upcount/q", t), before[i]) << t;
        else
            EXPECT_EQ(Value(*doc, "upcount/q", t + 50 * kPsPerNs), before[i]) << t;
    }
    EXPECT_EQ(Value(*doc, "upcount/q", 120 * kPsPerNs), before[1]) << "the value before the insertion holds over it";
    Command(*doc, "undo");
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(Value(*doc, "upcount/q", times[i]), before[i]) << times[i];
    EXPECT_EQ(doc->GetEndTime(), kRunEnd);
    Command(*doc, "redo");
    EXPECT_EQ(Value(*doc, "upcount/q", 605 * kPsPerNs), before[4]);
    EXPECT_EQ(doc->GetSignal(doc->FindSignal("upcount/q"))->GetEndTime().time, kRunEnd + 50 * kPsPerNs);
}

// The counter is typed as a vector: it prints as one value (hexadecimal),
// takes its bits and X or Z for all of them, and saves that way.
TEST_F(RealStream, TheCounterIsAVectorThatTakesValues) {
    const std::string type = Command(*doc, "list");
    EXPECT_NE(type.find("upcount/q STD_LOGIC_VECTOR(7 downto 0)\n"), std::string::npos) << type;
    EXPECT_EQ(Value(*doc, "upcount/q", 15 * kPsPerNs), "00");
    EXPECT_EQ(Value(*doc, "upcount/q", 255 * kPsPerNs), "14");
    Command(*doc, "set upcount/q 200ns 300ns 10100101");
    EXPECT_EQ(Value(*doc, "upcount/q", 250 * kPsPerNs), "A5");
    Command(*doc, "set upcount/q 300ns 310ns X");
    EXPECT_EQ(Value(*doc, "upcount/q", 305 * kPsPerNs), "XX");
    Command(*doc, "set upcount/q 310ns 320ns z");
    EXPECT_EQ(Value(*doc, "upcount/q", 315 * kPsPerNs), "ZZ");
    Command(*doc, "set upcount/q 320ns 330ns 3C");
    EXPECT_EQ(Value(*doc, "upcount/q", 325 * kPsPerNs), "3C");
    std::string error;
    std::ostringstream out;
    EXPECT_FALSE(RunWvCommand(*doc, "set upcount/q 1ns 2ns 1FF", out, error)) << "nine bits of eight";
    Command(*doc, "save " + QuoteWvWord((dir / "edited.sbw").string()));
    KWvHost h2;
    KDoc back(&h2);
    h2.Attach(&back);
    ASSERT_TRUE(back.OnOpenDocument((dir / "edited.sbw").string(), &error)) << error;
    EXPECT_EQ(Value(back, "upcount/q", 250 * kPsPerNs), "A5");
    EXPECT_EQ(Value(back, "upcount/q", 305 * kPsPerNs), "XX");
    EXPECT_EQ(back.GetEndTime(), kRunEnd);
}

// A signal taken back by undo or made again by redo is a row again: the
// values printed, the VCD and the saved document have it, in its place.
TEST_F(RealStream, SignalsBackByUndoAndRedoKeepTheirRows) {
    auto r = WvdocIn(dir.path(), {"upcount.evs", "-c", "remove upcount/en", "-c", "undo", "-c", "add extra", "-c", "undo",
                                "-c", "redo", "-t", "100 ns", "-o", "out.sbw", "--vcd", "out.vcd"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "@ 100 ns\n"
              "upcount/clk 0\n"
              "upcount/rst 0\n"
              "upcount/en 0\n"
              "upcount/q " +
                  Value(*doc, "upcount/q", 100 * kPsPerNs) +
                  "\n"
                  "upcount/carry 0\n"
                  "extra (no value)\n");
    EXPECT_NE(testsupport::ReadFile(dir / "out.vcd").find(" en $end"), std::string::npos);
    auto back = WvdocIn(dir.path(), {"out.sbw", "-c", "list"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_NE(back.out.find("upcount/en"), std::string::npos) << back.out;
    EXPECT_NE(back.out.find("extra"), std::string::npos) << back.out;
}

}  // namespace

#endif
