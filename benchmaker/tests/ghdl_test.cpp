// Generated testbenches run by ghdl: each reproduces its waveform's input
// values at every change (ghdl's VCD against the waveform), together with
// the design it drives; and the default template's output as a golden file.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <string>
#include <vector>

#include "waveforms.h"

namespace {

namespace fs = std::filesystem;

fs::path Data(const std::string& name) { return testsupport::SourcePath("benchmaker/tests/data/" + name); }

// benchmaker with a fixed date, so that its output can be compared.
testsupport::CommandResult DatedBenchmaker(const std::vector<std::string>& args) {
    std::vector<std::string> argv{BENCHMAKER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.environment = {"SOURCE_DATE_EPOCH=1700000000"};
    return testsupport::Run(argv, options);
}

// Every change of each named signal before `end` (ps) is in the dump.
void ExpectSameChanges(const bmtest::Changes& wave, const bmtest::Changes& vcd, const std::vector<std::string>& names,
                       int64_t end) {
    for (const std::string& name : names) {
        ASSERT_TRUE(wave.count(name)) << name << " is not in the waveform";
        ASSERT_TRUE(vcd.count(name)) << name << " is not in the dump";
        EXPECT_EQ(bmtest::Describe(vcd.at(name), end), bmtest::Describe(wave.at(name), end)) << name;
    }
}

TEST(DefaultTemplate, GoldenOfTheHandDrawnWaveform) {
    testsupport::ScratchDir dir;
    auto r = DatedBenchmaker({Data("drawn.sbw").string(), "-o", (dir / "tb.vhd").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    testsupport::ExpectGolden(testsupport::SourcePath("benchmaker/tests/golden/drawn_tb.vhd"),
                              testsupport::ReadFile(dir / "tb.vhd"));
}

// The default template alone: every signal of the waveform, clock included,
// takes its waveform values.
TEST(DefaultTemplate, HandDrawnWaveformRunsInGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    testsupport::ScratchDir dir;
    auto r = DatedBenchmaker({Data("drawn.sbw").string(), "-o", (dir / "tb.vhd").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto g = testsupport::RunGhdl(dir.path(), {"tb.vhd"}, "testbench", {}, {"--stop-time=100ns", "--vcd=tb.vcd"});
    ASSERT_TRUE(g.ok) << "ghdl " << g.step << ":\n" << g.log;
    ExpectSameChanges(bmtest::ReadStreamChanges(testsupport::ReadFile(Data("drawn.sbw"))),
                      bmtest::ReadVcdChanges(testsupport::ReadFile(dir / "tb.vcd")), {"clk", "rst", "v", "n", "y"},
                      100000);
}

// With a project template that instantiates a design: the input ports are
// driven as drawn, and the design's output is its own.
TEST(ProjectTemplate, HandDrawnWaveformDrivesADesign) {
    HDL_REQUIRE_TOOL("ghdl");
    testsupport::ScratchDir dir;
    auto r = DatedBenchmaker({Data("drawn.sbw").string(), "--filter", "inputs", "-t", Data("drawn.tpl").string(), "-o",
                         (dir / "tb.vhd").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    fs::copy_file(Data("dut.vhd"), dir / "dut.vhd");
    auto g =
        testsupport::RunGhdl(dir.path(), {"dut.vhd", "tb.vhd"}, "testbench", {}, {"--stop-time=100ns", "--vcd=tb.vcd"});
    ASSERT_TRUE(g.ok) << "ghdl " << g.step << ":\n" << g.log;
    const auto vcd = bmtest::ReadVcdChanges(testsupport::ReadFile(dir / "tb.vcd"));
    ExpectSameChanges(bmtest::ReadStreamChanges(testsupport::ReadFile(Data("drawn.sbw"))), vcd,
                      {"clk", "rst", "v", "n"}, 100000);
    // y is the design's: low in reset, else v(0) while n < 0 and v(3) xor v(0) otherwise.
    ASSERT_TRUE(vcd.count("y"));
    EXPECT_EQ(bmtest::Describe(vcd.at("y"), 100000), "0ps=U 5000ps=0 15000ps=1 35000ps=0 75000ps=1 ");
}

#if defined(SIMRUN_EXE) && defined(NETXLATE_EXE)
// The main job of the README: the counter synthesized with yosys and
// simulated by simrun; its event stream becomes a testbench for the
// counter's VHDL model, which then counts exactly as the netlist did.
TEST(MainJob, CounterEventStreamDrivesTheCounter) {
    HDL_REQUIRE_TOOL("yosys");
    HDL_REQUIRE_TOOL("ghdl");
    testsupport::ScratchDir dir;
    testsupport::RunOptions flowOptions;
    flowOptions.environment = {std::string("NETXLATE=") + NETXLATE_EXE};
    auto flow =
        testsupport::Run({testsupport::SourcePath("examples/yosys/flow.sh").string(), "upcount", dir.path().string(),
                          testsupport::SourcePath("examples/control/netlists/upcount.v").string()},
                         flowOptions);
    ASSERT_EQ(flow.exitCode, 0) << flow.err;
    const fs::path evs = dir / "upcount.evs";
    auto sim = testsupport::Run({SIMRUN_EXE, "-q",
                                 "--lib",    (dir / "lib").string(),
                                 "--top",    "upcount",
                                 "--time",   "400ns",
                                 "--stim",   "upcount/clk=0 0ns, 1 5ns -r 10ns",
                                 "--stim",   "upcount/rst=1 0ns, 0 22ns",
                                 "--stim",   "upcount/en=1 0ns, 0 83ns, 1 117ns",
                                 "--trace",  "upcount/clk",
                                 "--trace",  "upcount/rst",
                                 "--trace",  "upcount/en",
                                 "--trace",  "upcount/q",
                                 "--trace",  "upcount/carry",
                                 "--events", evs.string()});
    ASSERT_EQ(sim.exitCode, 0) << sim.err;

    auto r = DatedBenchmaker({evs.string(), "--scope", "upcount", "--filter", "selected", "-s", "clk", "-s", "rst", "-s",
                         "en", "-t", Data("upcount.tpl").string(), "-o", (dir / "tb.vhd").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    fs::copy_file(Data("upcount.vhd"), dir / "upcount.vhd");
    auto g = testsupport::RunGhdl(dir.path(), {"upcount.vhd", "tb.vhd"}, "testbench", {},
                                  {"--stop-time=400ns", "--vcd=tb.vcd"});
    ASSERT_TRUE(g.ok) << "ghdl " << g.step << ":\n" << g.log;

    // The stream names its signals "upcount/x".
    bmtest::Changes wave;
    for (auto& [name, changes] : bmtest::ReadStreamChanges(testsupport::ReadFile(evs)))
        wave[name.substr(name.find('/') + 1)] = changes;
    const auto vcd = bmtest::ReadVcdChanges(testsupport::ReadFile(dir / "tb.vcd"));
    ExpectSameChanges(wave, vcd, {"clk", "rst", "en"}, 400000);
    // The outputs after the reset (the netlist starts unknown, the model at U).
    for (const char* out : {"q", "carry"}) {
        ASSERT_TRUE(wave.count(out) && vcd.count(out)) << out;
        auto after = [](const std::vector<std::pair<int64_t, std::string>>& c) {
            std::vector<std::pair<int64_t, std::string>> kept;
            for (const auto& e : c)
                if (e.first >= 25000) kept.push_back(e);
            return bmtest::Describe(kept, 400000);
        };
        EXPECT_EQ(after(vcd.at(out)), after(wave.at(out))) << out;
    }
}
#endif

}  // namespace
