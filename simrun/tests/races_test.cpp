// Races between deltas and pulses that last one delta, on netlists of the
// built-in cells written by hand (yosys only writes them as EDIF, nothing is
// optimised away): simrun must sample what ghdl does on netxlate's VHDL of
// the same netlist with cell models that follow the cells' state tables,
// with the gate network (exact), with every gate a process of its own, and
// with every wire delay kept.  The levelised network is known to settle
// these races otherwise; the test shows that it does, so that a network
// that hides the races cannot pass as exact.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "eventpipe/eventpipe.h"
#include "helpers.h"

namespace {

namespace fs = std::filesystem;
using simrun_tests::ListRows;
using simrun_tests::NetlistLibrary;
using simrun_tests::VhdlProcess;

struct Race {
    const char* name;
    std::vector<std::pair<std::string, std::string>> stims;  // port, simrun formula
    std::vector<std::string> outputs;
    int samples;  // one every ns, at half past
};

std::string Testbench(const Race& r) {
    std::string tb =
        "library ieee; use ieee.std_logic_1164.all; use std.textio.all;\nentity tb is end;\narchitecture t of tb is\n";
    for (const auto& [port, formula] : r.stims) tb += fmt::format("  signal {} : std_logic;\n", port);
    for (const auto& o : r.outputs) tb += fmt::format("  signal {} : std_logic;\n", o);
    tb += "begin\n";
    std::string map;
    for (const auto& [port, formula] : r.stims) map += fmt::format("{}{} => {}", map.empty() ? "" : ", ", port, port);
    for (const auto& o : r.outputs) map += fmt::format(", {} => {}", o, o);
    tb += fmt::format("  dut : entity work.{} port map ({});\n", r.name, map);
    for (const auto& [port, formula] : r.stims) tb += VhdlProcess(port, formula);
    tb += fmt::format("  process variable l : line; begin\n    wait for 500 ps;\n    for i in 1 to {} loop\n"
                      "      write(l, integer'image(now / 1 ps));\n",
                      r.samples);
    for (const auto& o : r.outputs) tb += fmt::format("      write(l, ' ' & std_logic'image({})(2));\n", o);
    tb += "      writeline(output, l);\n      wait for 1 ns;\n    end loop;\n    wait;\n  end process;\nend;\n";
    return tb;
}

class Races : public ::testing::TestWithParam<Race> {};

TEST_P(Races, SimrunSamplesWhatGhdlDoes) {
    HDL_REQUIRE_TOOL("yosys");
    HDL_REQUIRE_TOOL("ghdl");
    const Race& r = GetParam();
    testsupport::ScratchDir dir;
    const fs::path data = testsupport::SourcePath("simrun/tests/data/races");

    // The netlist as it stands, as EDIF, and its library.
    ASSERT_TRUE(NetlistLibrary(dir.path(), data / (std::string(r.name) + ".v"), r.name));
    testsupport::WriteFile(dir / "vhdl.ini",
                           "[$INCLUDE$]\nline1=library ieee;\nline2=use ieee.std_logic_1164.all;\n"
                           "line3=use work.cells.all;\n[$LIBMAP$]\nLIB=simprim\n");
    auto v = testsupport::Run({NETXLATE_EXE, "-v", "d.edf", "vhdl.ini"}, dir.path());
    ASSERT_EQ(v.exitCode, 0) << v.err << v.out;
    testsupport::WriteFile(dir / "tb.vhd", Testbench(r));
    fs::copy_file(data / "cells.vhd", dir / "cells.vhd");
    auto g = testsupport::RunGhdl(dir.path(), {"cells.vhd", "d.vhd", "tb.vhd"}, "tb", {"--std=08"},
                                    {fmt::format("--stop-time={}ns", r.samples + 1)});
    ASSERT_TRUE(g.ok) << g.step << "\n" << g.log;
    std::map<int64_t, std::string> ghdl;
    {
        std::istringstream in(g.out);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
                std::istringstream w(line);
                int64_t t;
                w >> t;
                std::getline(w, ghdl[t]);
            }
    }
    ASSERT_EQ(int(ghdl.size()), r.samples) << g.out;

    // simrun's samples: the last row at or before each time.
    auto samples = [&](const std::vector<std::string>& options) {
        std::vector<std::string> argv{SIMRUN_EXE, "-q", "--lib", (dir / "lib").string(), "--top", r.name,
                                      "--time", fmt::format("{}ns", r.samples + 1), "--list",
                                      (dir / "out.lst").string()};
        for (const auto& [port, formula] : r.stims) {
            argv.push_back("--stim");
            argv.push_back(fmt::format("{}/{}={}", r.name, port, formula));
        }
        argv.insert(argv.end(), options.begin(), options.end());
        std::map<int64_t, std::string> out;
        auto run = testsupport::Run(argv);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto rows = ListRows(testsupport::ReadFile(dir / "out.lst"));
        for (const auto& [t, expected] : ghdl) {
            auto it = rows.upper_bound(t);
            std::string line;
            if (it != rows.begin())
                for (const auto& o : r.outputs) {
                    auto col = std::prev(it)->second.find(fmt::format("{}/{}", r.name, o));
                    line += " " + (col == std::prev(it)->second.end() ? "?" : col->second);
                }
            out[t] = line;
        }
        return out;
    };
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--keep-gate-processes"}, {"--keep-wire-delays"},
          {"--keep-wire-delays", "--keep-gate-processes"}}) {
        SCOPED_TRACE(fmt::format("simrun {}", fmt::join(options, " ")));
        const auto ours = samples(options);
        int differences = 0;
        for (const auto& [t, expected] : ghdl)
            if (ours.at(t) != expected && ++differences <= 5)
                ADD_FAILURE() << "at " << t << " ps: simrun" << ours.at(t) << ", ghdl" << expected;
    }
    EXPECT_NE(samples({"--levelised-gates"}), ghdl) << "the levelised network settles these races as ghdl does";
}

const std::pair<std::string, std::string> kRaceClock{"clk", "0 0ns, 1 5ns -r 10ns"};
const std::pair<std::string, std::string> kRaceReset{"rst", "1 0ns, 0 2ns"};

INSTANTIATE_TEST_SUITE_P(Designs, Races,
                         ::testing::Values(Race{"gated_clock",
                                                {kRaceClock,
                                                 kRaceReset,
                                                 {"en", "0 0ns, 1 12ns, 0 62ns -r 80ns"},
                                                 {"din", "1 0ns, 0 13ns, 1 33ns -r 40ns"}},
                                                {"q0", "q1", "q2", "q3"},
                                                120},
                                           Race{"shift_skew",
                                                {kRaceClock, kRaceReset, {"din", "1 0ns, 0 23ns, 1 43ns, 0 53ns -r 70ns"}},
                                                {"q0", "q1", "q2", "q3"},
                                                120},
                                           Race{"delta_glitch",
                                                {kRaceClock,
                                                 {"t", "0 0ns, 1 7ns, 0 17ns, 1 37ns -r 50ns"},
                                                 {"hi", "1 0ns"},
                                                 {"set", "1 0ns, 0 2ns"}},
                                                {"qa", "qb", "qc"},
                                                100}),
                         [](const auto& c) { return std::string(c.param.name); });

// Random networks of gates (every kind and width the network takes, nets
// read by several gates, paths of different depths) with flip-flops whose
// clocks and resets pass through gates, driven by inputs that change
// together, also to 'X' and 'Z': the network (exact) must give the list file
// of the run with every gate a process of its own, byte for byte, every net
// and delta included.
struct RandomNetlist {
    std::string verilog;
    std::vector<std::pair<std::string, std::string>> stims;  // port, simrun formula
};

// Seeds past kTwoInputSeeds make gates of two inputs at most (a netlist's,
// as a rule: the network then evaluates them without a test for more).
constexpr uint32_t kTwoInputSeeds = 100;

RandomNetlist MakeRandomNetlist(uint32_t seed) {
    std::mt19937 rng(seed);
    const bool twoAtMost = seed > kTwoInputSeeds;
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    RandomNetlist r;
    std::vector<std::string> nets;
    std::string ports, body;
    const char* values = "0101010101XZ";
    for (int i = 0; i < 6; ++i) {
        const std::string in = fmt::format("in{}", i);
        ports += fmt::format("input {}, ", in);
        nets.push_back(in);
        // Changes at times the other inputs share, so that paths race.
        std::string formula = fmt::format("{} 0ns", values[pick(2)]);
        for (int t = 3 + int(pick(4)); t < 190; t += 3 + int(pick(9)))
            formula += fmt::format(", {} {}ns", values[pick(12)], t);
        r.stims.push_back({in, formula});
    }
    r.stims.push_back({"clk", "0 0ns, 1 5ns -r 10ns"});
    ports += "input clk, ";
    nets.push_back("clk");
    const char* kinds[] = {"AND", "OR", "XOR"};
    const uint32_t widths[] = {2, 2, 2, 3, 4, 5, 6, 7, 8, 16};
    int g = 0;
    for (; g < 90; ++g) {
        const std::string out = fmt::format("n{}", g);
        // Mostly recent nets: deep chains beside short paths.
        auto input = [&]() {
            const uint32_t span = std::min<uint32_t>(uint32_t(nets.size()), 12);
            return pick(3) ? nets[nets.size() - 1 - pick(span)] : nets[pick(uint32_t(nets.size()))];
        };
        body += "  wire " + out + ";\n";
        if (pick(4) == 0) {
            body += fmt::format("  X_{} g{}(.O({}), .I({}));\n", pick(2) ? "BUF" : "INV", g, out, input());
        } else {
            const uint32_t w = twoAtMost ? 2 : widths[pick(10)];
            body += fmt::format("  X_{}{} g{}(.O({})", kinds[pick(3)], w, g, out);
            for (uint32_t j = 0; j < w; ++j) body += fmt::format(", .I{}({})", j, input());
            body += ");\n";
        }
        nets.push_back(out);
        if (g % 15 == 14) {
            // A flip-flop clocked through gates, its reset from a gate; its
            // output feeds the gates after it.
            const std::string q = fmt::format("q{}", g / 15);
            body += fmt::format("  wire {};\n  X_FF f{}(.O({}), .I({}), .CLK({}), .RST({}));\n", q, g / 15, q,
                                nets[nets.size() - 1 - pick(10)], pick(2) ? "clk" : nets[nets.size() - 2 - pick(6)],
                                nets[nets.size() - 1 - pick(20)]);
            nets.push_back(q);
        }
    }
    r.verilog = fmt::format("module rnd({}output y0, output y1);\n{}  assign y0 = {};\n  assign y1 = {};\nendmodule\n",
                            ports, body, nets.back(), nets[nets.size() - 7]);
    return r;
}

class RandomNetworks : public ::testing::TestWithParam<uint32_t> {};

// Each signal's last value at each time (ps) of an event stream, by name
// (empty when the stream cannot be read).
std::map<int64_t, std::map<std::string, std::string>> StreamValues(const fs::path& p) {
    std::map<int64_t, std::map<std::string, std::string>> values;
    eventpipe::IEventsStreamRead* reader = eventpipe::CreateStreamRead(p.c_str());
    if (!reader) return values;
    std::map<int, std::string> names;
    for (int i = 0; i < reader->GetSignalsCount(); ++i) {
        const int id = reader->GetSignal(i);
        bool bus = false;
        int count = 0, mode = 0;
        int64_t maxTime = 0;
        std::string name;
        if (reader->GetSignalInfo(id, &bus, &count, name, &mode, &maxTime)) names[id] = name;
    }
    int64_t zero = 0;
    if (reader->SeekMilestone(zero))
        for (int id; (id = reader->NextEvent()) != -1;) {
            unsigned char v[8] = {};
            if (!reader->GetEventValue(v)) break;
            values[*reader->GetTime()][names[id]] = std::string(reinterpret_cast<const char*>(v), sizeof v);
        }
    reader->Release();
    return values;
}

// Runs a netlist once with its zero-delay gates in the gate network (net.lst)
// and once with every gate a process of its own (full.lst), and gives back
// the two list files.
using ListRun = std::function<std::string(const std::string& list, const std::vector<std::string>& options)>;
std::pair<std::string, std::string> NetworkAndProcessLists(const fs::path& dir, const ListRun& run) {
    const std::string log = run("net.lst", {});
    EXPECT_NE(log.find("Gate network: "), std::string::npos) << log;
    run("full.lst", {"--keep-gate-processes"});
    return {testsupport::ReadFile(dir / "net.lst"), testsupport::ReadFile(dir / "full.lst")};
}

TEST_P(RandomNetworks, ExactNetworkGivesTheListFileOfSeparateProcesses) {
    HDL_REQUIRE_TOOL("yosys");
    const RandomNetlist r = MakeRandomNetlist(GetParam());
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "rnd.v", r.verilog);
    ASSERT_TRUE(NetlistLibrary(dir.path(), dir / "rnd.v", "rnd"));
    auto run = [&](const std::string& list, const std::vector<std::string>& options, bool listAll = true) {
        std::vector<std::string> argv{SIMRUN_EXE, "--lib", (dir / "lib").string(), "--top", "rnd", "--time", "200ns",
                                      "--list", (dir / list).string()};
        if (listAll) argv.push_back("--list-all");
        for (const auto& [port, formula] : r.stims) {
            argv.push_back("--stim");
            argv.push_back(fmt::format("rnd/{}={}", port, formula));
        }
        argv.insert(argv.end(), options.begin(), options.end());
        auto sim = testsupport::Run(argv);
        EXPECT_EQ(sim.exitCode, 0) << sim.err;
        return sim.out + sim.err;
    };
    const auto [net, full] = NetworkAndProcessLists(
        dir.path(), [&](const std::string& list, const std::vector<std::string>& options) { return run(list, options); });
    ASSERT_FALSE(full.empty());
    EXPECT_TRUE(net == full) << "seed " << GetParam() << ": the list files differ; the netlist:\n" << r.verilog;
    // The outputs alone traced: the inner nets (read by up to sixteen gates
    // each) are then the network's own while it runs, and the outputs read
    // the same.
    const std::vector<std::string> outputs{"--trace", "rnd/y0", "--trace", "rnd/y1"};
    run("netout.lst", outputs, false);
    std::vector<std::string> separate = outputs;
    separate.push_back("--keep-gate-processes");
    run("fullout.lst", separate, false);
    const std::string netOut = testsupport::ReadFile(dir / "netout.lst");
    EXPECT_NE(netOut.find("y1"), std::string::npos) << netOut;
    EXPECT_TRUE(netOut == testsupport::ReadFile(dir / "fullout.lst"))
        << "seed " << GetParam() << ": the outputs' list files differ; the netlist:\n" << r.verilog;
    // The same with every signal listed: each row shows the inner nets the
    // network keeps to itself as they are at that time.
    run("netoutall.lst", outputs);
    run("fulloutall.lst", separate);
    EXPECT_TRUE(testsupport::ReadFile(dir / "netoutall.lst") == testsupport::ReadFile(dir / "fulloutall.lst"))
        << "seed " << GetParam() << ": every signal's list files differ; the netlist:\n" << r.verilog;
    // Every signal traced into an event stream: the network writes its
    // outputs' records itself, and each signal's value at the end of each
    // time must be the one of every gate a process of its own.
    run("netev.lst", {"--events", (dir / "net.evs").string()}, false);
    run("fullev.lst", {"--events", (dir / "full.evs").string(), "--keep-gate-processes"}, false);
    const auto netValues = StreamValues(dir / "net.evs");
    EXPECT_FALSE(netValues.empty());
    EXPECT_TRUE(netValues == StreamValues(dir / "full.evs"))
        << "seed " << GetParam() << ": every signal's event streams differ; the netlist:\n" << r.verilog;
    // The levelised network runs the same design to its end.
    run("lev.lst", {"--levelised-gates"});
    EXPECT_FALSE(testsupport::ReadFile(dir / "lev.lst").empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomNetworks, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(TwoInputsAtMost, RandomNetworks,
                         ::testing::Values(kTwoInputSeeds + 1, kTwoInputSeeds + 2, kTwoInputSeeds + 3));

// A delta that changes thousands of the network's outputs at once, with
// every signal traced into an event stream: thousands of records in one
// commit, written as its common loop meets them once the commits before
// were mostly records, and flip-flops read some of the outputs (changes that
// take the engine's steps between the records).  Each signal's value at the
// end of each time must be the one of every gate a process of its own.  (A
// batch handed on in the middle of those records is not reached at this
// size: the benchmark designs' every-signal streams show that case.)
TEST(GateNetworkTrace, EverySignalOfAWideDeltaAsSeparateProcesses) {
    HDL_REQUIRE_TOOL("yosys");
    constexpr int kFirst = 10000, kGates = kFirst + 4000;
    std::string body;
    const char* kinds[] = {"XOR2", "AND2", "OR2", "INV", "BUF"};
    for (int g = 0; g < kGates; ++g) {
        body += fmt::format("  wire n{};\n", g);
        const std::string kind = kinds[g % 5];
        // Of the first kFirst, half read `a` and the other half `b` (a tenth
        // both), so that a delta changes about half of them; the others read
        // two of those (so that each of those wakes the network's process): a
        // second delta of changes.
        const bool second = g >= kFirst;
        const std::string in = g % 2 ? "a" : "b";
        const std::string i0 = second ? fmt::format("n{}", g - kFirst) : in;
        const std::string i1 = second ? fmt::format("n{}", g - kFirst + 1) : g % 10 == 0 ? "b" : in;
        if (kind == "INV" || kind == "BUF")
            body += fmt::format("  X_{} g{}(.O(n{}), .I({}));\n", kind, g, g, i0);
        else
            body += fmt::format("  X_{} g{}(.O(n{}), .I0({}), .I1({}));\n", kind, g, g, i0, i1);
        if (g % 700 == 3)
            body += fmt::format("  wire q{};\n  X_FF f{}(.O(q{}), .I(n{}), .CLK(clk), .RST(n{}));\n", g, g, g, g,
                                (g + 1) % kGates);
    }
    const std::string verilog = fmt::format(
        "module wide(input a, input b, input clk, output y0, output y1);\n{}  assign y0 = n{};\n"
        "  assign y1 = q3;\nendmodule\n",
        body, kGates - 1);
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "wide.v", verilog);
    ASSERT_TRUE(NetlistLibrary(dir.path(), dir / "wide.v", "wide"));
    auto run = [&](const std::string& events, bool separate) {
        std::vector<std::string> argv{SIMRUN_EXE,
                                      "--lib",
                                      (dir / "lib").string(),
                                      "--top",
                                      "wide",
                                      "--time",
                                      "60ns",
                                      "--events",
                                      (dir / events).string(),
                                      "--stim",
                                      "wide/a=0 0ns, 1 3ns, 0 8ns, X 11ns, 1 13ns -r 20ns",
                                      "--stim",
                                      "wide/b=1 0ns, 0 5ns, 1 9ns, Z 14ns -r 20ns",
                                      "--stim",
                                      "wide/clk=0 0ns, 1 5ns -r 10ns"};
        if (separate) argv.push_back("--keep-gate-processes");
        auto sim = testsupport::Run(argv);
        EXPECT_EQ(sim.exitCode, 0) << sim.err;
        return sim.out + sim.err;
    };
    const std::string log = run("net.evs", false);
    EXPECT_NE(log.find("Gate network: "), std::string::npos) << log;
    run("full.evs", true);
    const auto netValues = StreamValues(dir / "net.evs");
    ASSERT_FALSE(netValues.empty());
    // The widest delta's records are all there: the last but one gate's
    // output of the first kFirst changes with the third (both follow `b`).
    size_t both = 0;
    for (const auto& [time, values] : netValues)
        for (const auto& [name, value] : values)
            if (name.ends_with(fmt::format("/n{}", kFirst - 2)))
                both += values.count(name.substr(0, name.rfind('/')) + "/n2");
    EXPECT_GT(both, 0u);
    EXPECT_TRUE(netValues == StreamValues(dir / "full.evs")) << "every signal's event streams differ";
}

// Every kind the network takes, of one, two and three inputs, on every
// combination of the nine values (a new value every nanosecond): the
// network's outputs must be those of every gate a process of its own, in
// every delta.  The random networks above see '0', '1', 'X' and 'Z' only.
TEST(GateNetworkValues, EveryCombinationOfTheNineValuesAsSeparateProcesses) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    std::string body, ports = "input a, input b, input c";
    int g = 0;
    auto gate = [&](const std::string& cell, const std::vector<std::string>& inputs) {
        const std::string out = fmt::format("y{}", g);
        ports += ", output " + out;
        body += fmt::format("  X_{} g{}(.O({})", cell, g, out);
        if (inputs.size() == 1)
            body += fmt::format(", .I({})", inputs[0]);
        else
            for (size_t j = 0; j < inputs.size(); ++j) body += fmt::format(", .I{}({})", j, inputs[j]);
        body += ");\n";
        ++g;
    };
    gate("BUF", {"a"});
    gate("INV", {"b"});
    for (const char* kind : {"AND", "OR", "XOR"}) {
        gate(fmt::format("{}2", kind), {"a", "b"});
        gate(fmt::format("{}2", kind), {"b", "a"});
        gate(fmt::format("{}3", kind), {"a", "b", "c"});
        gate(fmt::format("{}3", kind), {"c", "a", "b"});
    }
    testsupport::WriteFile(dir / "vals.v", fmt::format("module vals({});\n{}endmodule\n", ports, body));
    ASSERT_TRUE(NetlistLibrary(dir.path(), dir / "vals.v", "vals"));
    // a takes the nine values in turn every nanosecond, b every nine, c
    // every 81: every triple once in 729 ns.
    auto cycle = [](int step) {
        const char* values = "UX01ZWLH-";
        std::string f;
        for (int i = 0; i < 9; ++i) f += fmt::format("{}{} {}ns", i ? ", " : "", values[i], i * step);
        return f + fmt::format(" -r {}ns", 9 * step);
    };
    auto run = [&](const std::string& list, const std::vector<std::string>& options) {
        std::vector<std::string> argv{SIMRUN_EXE, "--lib",  (dir / "lib").string(), "--top", "vals",   "--time",
                                      "730ns",    "--list", (dir / list).string(),  "--list-all",
                                      "--stim",   "vals/a=" + cycle(1), "--stim", "vals/b=" + cycle(9),
                                      "--stim",   "vals/c=" + cycle(81)};
        argv.insert(argv.end(), options.begin(), options.end());
        auto sim = testsupport::Run(argv);
        EXPECT_EQ(sim.exitCode, 0) << sim.err;
        return sim.out + sim.err;
    };
    const auto [net, full] = NetworkAndProcessLists(dir.path(), run);
    ASSERT_FALSE(full.empty());
    for (const char v : std::string("UX01ZWLH-")) EXPECT_NE(full.find(v), std::string::npos) << v << "\n" << full;
    EXPECT_TRUE(net == full) << "the list files differ:\n" << net << "\nagainst\n" << full;
}

}  // namespace
