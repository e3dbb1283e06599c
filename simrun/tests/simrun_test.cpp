// simrun from files only: a design (a built-in cell, or Verilog taken
// through yosys onto the cells and netxlate -e) simulated with clock and
// reset stimulators; the list file's values of the top's ports must equal
// iverilog's simulation of the same cells (simprim_models.v) driven the same
// way, sample by sample.  And the program's own behaviour on bad input.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <sstream>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

// One input's waveform: values from time 0 (ns), repeated every `repeat` ns
// when it is not 0.  A value of several bits drives a vector port.
struct Stim {
    std::string port;
    std::vector<std::pair<std::string, int>> items;
    int repeat = 0;

    size_t Width() const { return items.front().first.size(); }
    std::string Formula() const {
        std::string f;
        for (const auto& [v, t] : items) f += fmt::format("{}{} {}ns", f.empty() ? "" : ", ", v, t);
        if (repeat) f += fmt::format(" -r {}ns", repeat);
        return f;
    }
    std::string VerilogProcess() const {
        std::string body;
        for (size_t i = 0; i < items.size(); ++i) {
            int next = i + 1 < items.size() ? items[i + 1].second : repeat;
            body += fmt::format(" {} = {}'b{};", port, Width(), items[i].first);
            if (next > items[i].second) body += fmt::format(" #{};", next - items[i].second);
        }
        return repeat ? fmt::format("  initial forever begin{} end\n", body)
                      : fmt::format("  initial begin{} end\n", body);
    }
};

// No stimulus changes at a sample time, so both simulators sample the same
// settled values.
struct Case {
    const char* name;
    std::vector<std::string> verilog;  // empty: `top` is a cell of simprim
    std::string top;
    std::vector<Stim> stims;
    std::vector<std::string> outputs;  // "name" or "name[width]"
    int firstSample, step, samples;    // ns
    bool rtl = false;                  // iverilog on the Verilog source, not on the mapped netlist
};

std::string SimrunPath() { return SIMRUN_EXE; }

// The value of every column of a list file at time t (ps): the last row at
// or before t.
class ListFile {
public:
    explicit ListFile(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        bool header = true;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::istringstream w(line);
            std::vector<std::string> fields;
            for (std::string f; w >> f;) fields.push_back(f);
            if (header) {
                names_ = fields;
                header = false;
            } else if (fields.size() == names_.size()) {
                rows_[std::stoll(fields[0])] = fields;
            }
        }
    }
    std::string At(const std::string& column, int64_t t) const {
        size_t c = 0;
        while (c < names_.size() && names_[c] != column) ++c;
        if (c == names_.size()) return "no column " + column;
        auto it = rows_.upper_bound(t);
        if (it == rows_.begin()) return "no row";
        return std::prev(it)->second[c];
    }
    const std::vector<std::string>& Names() const { return names_; }
    std::vector<int64_t> Times() const {
        std::vector<int64_t> t;
        for (const auto& [time, row] : rows_) t.push_back(time);
        return t;
    }

private:
    std::vector<std::string> names_;
    std::map<int64_t, std::vector<std::string>> rows_;
};

std::string AsVerilog(std::string v) {
    for (char& c : v) c = c == 'U' || c == 'X' || c == 'W' || c == '-' ? 'x' : c == 'Z' ? 'z' : c;
    return v;
}

// Outputs are "name" or "name[width]".
std::string Name(const std::string& o) { return o.substr(0, o.find('[')); }
std::string Width(const std::string& o) {
    size_t b = o.find('[');
    return b == std::string::npos ? "" : fmt::format("[{}:0] ", std::stoi(o.substr(b + 1)) - 1);
}

// Every column but the delta count of two list files of the same design
// holds the same value at the end of every time either lists.
void ExpectSameValues(const ListFile& ours, const ListFile& full) {
    ASSERT_EQ(full.Names(), ours.Names());
    std::vector<int64_t> times = ours.Times(), more = full.Times();
    times.insert(times.end(), more.begin(), more.end());
    size_t differences = 0;
    for (int64_t t : times)
        for (size_t col = 2; col < ours.Names().size() && differences < 10; ++col) {
            const std::string& n = ours.Names()[col];
            if (ours.At(n, t) != full.At(n, t)) {
                ADD_FAILURE() << n << " at " << t << " ps: " << ours.At(n, t) << ", " << full.At(n, t)
                              << " with every wire delay and gate a process of its own";
                ++differences;
            }
        }
}

// Synthesises the Verilog files (source paths) onto the built-in cells and
// converts them with examples/yosys/flow.sh: the library DIR/lib, the mapped
// netlist DIR/TOP.mapped.v.
void Flow(const fs::path& dir, const std::string& top, const std::vector<std::string>& verilog) {
    std::vector<std::string> argv{testsupport::SourcePath("examples/yosys/flow.sh").string(), top, dir.string()};
    for (const auto& v : verilog) argv.push_back(testsupport::SourcePath(v).string());
    setenv("NETXLATE", NETXLATE_EXE, 1);
    auto r = testsupport::Run(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

void RunCase(const Case& c) {
    testsupport::ScratchDir dir;
    std::string lib, region = c.top;
    std::vector<std::string> models{testsupport::SourcePath("examples/yosys/simprim_models.v").string()};
    if (c.verilog.empty()) {
        lib = "simprim=" + (fs::path(HDL_BINARY_ROOT) / "lib/simprim").string();
        region = c.top;
    } else {
        ASSERT_NO_FATAL_FAILURE(Flow(dir.path(), c.top, c.verilog));
        lib = (dir / "lib").string();
        if (c.rtl) {
            models.clear();
            for (const auto& v : c.verilog) models.push_back(testsupport::SourcePath(v).string());
        } else {
            models.push_back((dir / (c.top + ".mapped.v")).string());
        }
    }
    int endNs = c.firstSample + c.step * c.samples;
    std::vector<std::string> argv{SimrunPath(), "-q",
                                  "--lib",      lib,
                                  "--top",      c.verilog.empty() ? "simprim." + c.top : c.top,
                                  "--time",     fmt::format("{}ns", endNs),
                                  "--list",     (dir / "out.lst").string(),
                                  "--events",   (dir / "out.evs").string(),
                                  "--list-all"};
    for (const Stim& s : c.stims) {
        argv.push_back("--stim");
        argv.push_back(region + "/" + s.port + "=" + s.Formula());
    }
    auto sim = testsupport::Run(argv);
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
    ListFile list(testsupport::ReadFile(dir / "out.lst"));
    EXPECT_NE(testsupport::ReadFile(dir / "out.evs").find("$ENDWAVE"), std::string::npos);

    // With every wire-delay process kept (the gate network then reads the
    // delayed inputs those drive), and with every gate a process of its own
    // too, only the delta counts differ: every column (the delayed inputs
    // too) has the same value at the end of every time either run lists.
    auto after = [&](const char* option) { return std::find(argv.begin(), argv.end(), option) + 1; };
    *after("--events") = (dir / "kept.evs").string();
    argv.push_back("--keep-wire-delays");
    for (const char* run : {"wires.lst", "kept.lst"}) {
        if (run == std::string("kept.lst")) argv.push_back("--keep-gate-processes");
        *after("--list") = (dir / run).string();
        auto kept = testsupport::Run(argv);
        ASSERT_EQ(kept.exitCode, 0) << kept.err;
        ExpectSameValues(list, ListFile(testsupport::ReadFile(dir / run)));
    }

    // The same stimulus for iverilog.
    std::string tb = "`timescale 1ns/1ps\nmodule tb;\n";
    for (const Stim& s : c.stims)
        tb += fmt::format("  reg {}{};\n", s.Width() > 1 ? fmt::format("[{}:0] ", s.Width() - 1) : "", s.port);
    for (const auto& o : c.outputs) tb += fmt::format("  wire {}{};\n", Width(o), Name(o));
    tb += fmt::format("  {} dut(", c.top);
    std::string conns;
    for (const Stim& s : c.stims) conns += fmt::format("{}.{}({})", conns.empty() ? "" : ", ", s.port, s.port);
    for (const auto& o : c.outputs) conns += fmt::format(", .{}({})", Name(o), Name(o));
    tb += conns + ");\n";
    for (const Stim& s : c.stims) tb += s.VerilogProcess();
    std::string fmtText, args;
    for (const auto& o : c.outputs) {
        fmtText += " %b";
        args += ", " + Name(o);
    }
    tb += fmt::format("  initial begin #{}; repeat ({}) begin $display(\"%0d{}\", $time{}); #{}; end $finish; end\n",
                      c.firstSample, c.samples, fmtText, args, c.step);
    tb += "endmodule\n";
    testsupport::WriteFile(dir / "tb.v", tb);
    std::vector<std::string> iv{"iverilog", "-o", (dir / "tb.vvp").string(), (dir / "tb.v").string()};
    iv.insert(iv.end(), models.begin(), models.end());
    auto comp = testsupport::Run(iv);
    ASSERT_EQ(comp.exitCode, 0) << comp.err << tb;
    auto run = testsupport::Run({"vvp", "-n", (dir / "tb.vvp").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::istringstream out(run.out);
    std::string line;
    int compared = 0;
    while (std::getline(out, line)) {
        std::istringstream w(line);
        int64_t t;
        if (!(w >> t)) continue;
        for (const auto& o : c.outputs) {
            std::string expected;
            w >> expected;
            EXPECT_EQ(AsVerilog(list.At(region + "/" + Name(o), t * 1000)), expected) << o << " at " << t << " ns";
        }
        ++compared;
    }
    EXPECT_EQ(compared, c.samples);
}

class Designs : public ::testing::TestWithParam<Case> {};

TEST_P(Designs, ListFileEqualsIverilog) {
    HDL_REQUIRE_TOOL("iverilog");
    if (!GetParam().verilog.empty()) HDL_REQUIRE_TOOL("yosys");
    RunCase(GetParam());
}

const Stim kClockStim{"CLK", {{"0", 0}, {"1", 5}}, 10};

INSTANTIATE_TEST_SUITE_P(Cells, Designs,
                         ::testing::Values(Case{"and2",
                                                {},
                                                "X_AND2",
                                                {{"I0", {{"0", 0}, {"1", 10}}, 20},
                                                 {"I1", {{"1", 0}, {"0", 35}, {"1", 60}}}},
                                                {"O"},
                                                2,
                                                5,
                                                19},
                                           Case{"ff_with_reset",
                                                {},
                                                "X_FF",
                                                {kClockStim,
                                                 {"I", {{"1", 0}, {"0", 17}, {"1", 44}, {"0", 71}}, 90},
                                                 {"RST", {{"1", 0}, {"0", 12}, {"1", 61}, {"0", 68}}},
                                                 {"CE", {{"1", 0}}},
                                                 {"SET", {{"0", 0}}}},
                                                {"O"},
                                                3,
                                                10,
                                                20}),
                         [](const auto& p) { return std::string(p.param.name); });

// Nets with several tri-state drivers resolve as std_logic does: every
// pair of enables (contention, one, none) with data that agree and differ.
const std::vector<Stim> kTriInputs{{"a", {{"0", 0}, {"1", 10}}, 20},
                                   {"b", {{"1", 0}, {"0", 40}}, 80},
                                   {"c", {{"0", 0}, {"1", 80}}, 160},
                                   {"ea", {{"1", 0}, {"0", 160}}, 320},
                                   {"eb", {{"1", 0}, {"0", 320}}, 640},
                                   {"ec", {{"0", 0}, {"1", 640}}, 1280}};
std::vector<Stim> TriInputs(std::initializer_list<const char*> ports) {
    std::vector<Stim> s;
    for (const char* p : ports)
        for (const Stim& t : kTriInputs)
            if (t.port == p) s.push_back(t);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    TriState, Designs,
    ::testing::Values(
        Case{"tri_port", {"simrun/tests/data/tristate.v"}, "tri_port", TriInputs({"a", "b", "ea", "eb"}),
             {"y"}, 5, 10, 64},
        Case{"tri_vec", {"simrun/tests/data/tristate.v"}, "tri_vec",
             TriInputs({"a", "b", "c", "ea", "eb", "ec"}), {"v[2]"}, 5, 10, 128},
        Case{"tri_internal", {"simrun/tests/data/tristate.v"}, "tri_internal",
             TriInputs({"a", "b", "c", "ea", "eb", "ec"}), {"y", "z"}, 5, 10, 128},
        Case{"tri_alias", {"simrun/tests/data/tristate.v"}, "tri_alias", TriInputs({"a", "b", "ea", "eb"}),
             {"y", "v[2]"}, 5, 10, 64}),
    [](const auto& p) { return std::string(p.param.name); });

// Bits of a serial input, one a clock cycle, changing 2 ns after the
// falling edge.
Stim Serial(const std::string& port, const std::string& bits) {
    Stim s{port, {}, int(bits.size()) * 10};
    for (size_t i = 0; i < bits.size(); ++i) s.items.emplace_back(std::string(1, bits[i]), i ? int(i) * 10 + 2 : 0);
    return s;
}

const Stim kNetClock{"clk", {{"0", 0}, {"1", 5}}, 10};

// Random values of an input, one a clock cycle (10 ns), changing 2 ns
// after the falling edge, `cycles` of them repeated.
Stim Random(const std::string& port, int width, int cycles, uint32_t seed) {
    Stim s{port, {}, cycles * 10};
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < cycles; ++i) {
        std::string v;
        for (int b = 0; b < width; ++b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v += (x >> 7) & 1 ? '1' : '0';
        }
        s.items.emplace_back(v, i ? i * 10 + 2 : 0);
    }
    return s;
}

const std::string kRandomRtl = "simrun/tests/data/random.v";
const Stim kRandomReset{"rst", {{"1", 0}, {"0", 3}, {"1", 1503}, {"0", 1506}}};

// Random inputs, compared with iverilog on the Verilog itself.
INSTANTIATE_TEST_SUITE_P(
    RandomRtl, Designs,
    ::testing::Values(Case{"fsm", {kRandomRtl}, "fsm", {kNetClock, kRandomReset, Random("x", 1, 61, 1)},
                           {"state[2]", "found"}, 8, 10, 300, true},
                      Case{"fifo", {kRandomRtl}, "fifo",
                           {kNetClock, kRandomReset, Random("push", 1, 67, 2), Random("pop", 1, 71, 3),
                            Random("din", 4, 59, 4)},
                           {"dout[4]", "empty", "full"}, 8, 10, 300, true},
                      Case{"arith", {kRandomRtl}, "arith",
                           {kNetClock, kRandomReset, Random("a", 4, 53, 5), Random("b", 4, 61, 6),
                            Random("c", 4, 67, 7)},
                           {"y[8]", "less"}, 8, 10, 300, true},
                      Case{"tribus", {kRandomRtl}, "tribus",
                           {kNetClock, kRandomReset, Random("d0", 2, 53, 8), Random("d1", 2, 59, 9),
                            Random("e0", 1, 61, 10), Random("e1", 1, 67, 11)},
                           {"q[2]"}, 8, 10, 300, true},
                      // Two instances of one module with other parameters, not flattened.
                      Case{"params", {"simrun/tests/data/params.v"}, "params",
                           {kNetClock, kRandomReset, Random("a", 4, 57, 12)}, {"y[4]", "z[2]"}, 8, 10, 300, true},
                      // Constant outputs and a register loaded with a constant.
                      Case{"constants", {"simrun/tests/data/constants.v"}, "consts",
                           {kNetClock, kRandomReset, Random("a", 2, 57, 13)},
                           {"one", "zero", "k[4]", "done", "cnt[2]", "p[4]"}, 8, 10, 300, true},
                      // A sub-module joining its ports, read by the parent too.
                      Case{"feedthrough", {"simrun/tests/data/feedthrough.v"}, "feedthrough",
                           {kNetClock, kRandomReset, Random("a", 2, 57, 14), Random("b", 1, 53, 15)},
                           {"cnt[2]", "p[2]", "r", "s", "t"}, 8, 10, 300, true}),
    [](const auto& p) { return std::string(p.param.name); });


INSTANTIATE_TEST_SUITE_P(
    Netlists, Designs,
    ::testing::Values(Case{"upcount",
                           {"examples/control/netlists/upcount.v"},
                           "upcount",
                           {kNetClock,
                            {"rst", {{"1", 0}, {"0", 22}, {"1", 2802}, {"0", 2832}}},
                            {"en", {{"1", 0}, {"0", 83}, {"1", 117}}}},
                           {"q[8]", "carry"},
                           8,
                           10,
                           300},
                      Case{"seqdet",
                           {"examples/control/netlists/seqdet.v"},
                           "seqdet",
                           {kNetClock, {"rst", {{"1", 0}, {"0", 22}}}, Serial("x", "1011011101011001011")},
                           {"found", "state[3]"},
                           8,
                           10,
                           120},
                      Case{"latch_loop",
                           {"simrun/tests/data/latchloop.v"},
                           "latchloop",
                           {kNetClock,
                            {"s_n", {{"0", 0}, {"1", 12}, {"0", 52}, {"1", 56}}},
                            {"r_n", {{"1", 0}, {"0", 31}, {"1", 37}}, 90},
                            {"a", {{"0", 0}, {"1", 22}, {"0", 44}}, 50},
                            {"b", {{"1", 0}, {"0", 17}, {"1", 63}}}},
                           {"y", "z"},
                           8,
                           10,
                           30},
                      // The netlists of examples/yosys, made again by the same flow.
                      Case{"example_counter",
                           {"examples/yosys/src/counter.v"},
                           "counter",
                           {kNetClock,
                            {"rst", {{"1", 0}, {"0", 22}}},
                            {"en", {{"1", 0}, {"0", 133}, {"1", 167}}},
                            {"load", {{"0", 0}, {"1", 42}, {"0", 52}, {"1", 202}, {"0", 212}}},
                            {"d", {{"0101", 0}, {"1100", 40}, {"0011", 190}}},
                            {"aclr", {{"1", 0}, {"0", 3}, {"1", 251}, {"0", 257}}},
                            {"g", {{"1", 0}, {"0", 13}}, 30},
                            {"oe", {{"1", 0}, {"0", 70}, {"1", 90}}}},
                           {"q[4]", "r[4]", "l", "t"},
                           8,
                           10,
                           40},
                      Case{"example_alu",
                           {"examples/yosys/src/alu.v"},
                           "alu",
                           {kNetClock,
                            {"sub", {{"0", 0}, {"1", 62}}, 124},
                            {"x", {{"0011", 0}, {"1110", 32}, {"0111", 52}, {"1000", 92}}, 110},
                            {"y", {{"0101", 0}, {"0001", 22}, {"1111", 72}}, 90}},
                           {"r[4]", "carry"},
                           8,
                           10,
                           40}),
    [](const auto& p) { return std::string(p.param.name); });

// A stimulator on a net between the network's levels (m): the network takes
// the stimulated value from the net's event, and every column equals that
// of the run with every gate a process of its own.  The latch's gates, a
// loop, stay out of the network.
TEST(Simrun, GateNetworkFollowsAStimulatedNet) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(Flow(dir.path(), "latchloop", {"simrun/tests/data/latchloop.v"}));
    std::vector<std::string> argv{SimrunPath(), "--lib",  (dir / "lib").string(),    "--top", "latchloop", "--time",
                                  "100ns",      "--list", (dir / "net.lst").string()};
    for (const char* s : {"clk=0 0ns, 1 5ns -r 10ns", "s_n=0 0ns, 1 12ns, 0 52ns, 1 56ns", "r_n=1 0ns, 0 31ns, 1 37ns",
                          "a=0 0ns, 1 22ns, 0 44ns -r 50ns", "b=1 0ns, 0 17ns, 1 63ns", "m=1 0ns, 0 47ns, 1 77ns"}) {
        argv.push_back("--stim");
        argv.push_back(std::string("latchloop/") + s);
    }
    argv.push_back("--list-all");
    auto net = testsupport::Run(argv);
    ASSERT_EQ(net.exitCode, 0) << net.err;
    const std::string log = net.out + net.err;
    const size_t at = log.find("Gate network: ");
    ASSERT_NE(at, std::string::npos) << log;
    unsigned taken = 0, gates = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "Gate network: %u of %u zero-delay gate processes", &taken, &gates), 2)
        << log;
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(gates - taken, 2u) << "the latch's two gates";

    argv[8] = (dir / "full.lst").string();
    argv.push_back("--keep-gate-processes");
    auto full = testsupport::Run(argv);
    ASSERT_EQ(full.exitCode, 0) << full.err;
    EXPECT_EQ((full.out + full.err).find("Gate network"), std::string::npos);
    ListFile ours(testsupport::ReadFile(dir / "net.lst"));
    ExpectSameValues(ours, ListFile(testsupport::ReadFile(dir / "full.lst")));
    // The stimulator's values reach m and what reads it.
    EXPECT_EQ(ours.At("latchloop/m", 50000), "0");
    EXPECT_EQ(ours.At("latchloop/m", 80000), "1");

    // Tracing some signals only: the nets nothing traces are the network's
    // own while it runs (the stimulated m too when it is not traced), and
    // what is traced (an inner net among them) reads the same as with every
    // gate a process of its own.
    argv.pop_back();  // --keep-gate-processes
    argv.pop_back();  // --list-all
    for (const std::vector<const char*>& traced :
         {std::vector<const char*>{"latchloop/y", "latchloop/z"},
          std::vector<const char*>{"latchloop/y", "latchloop/z", "latchloop/m", "latchloop/q"}}) {
        SCOPED_TRACE(traced.size());
        std::vector<std::string> some = argv;
        for (const char* t : traced) {
            some.push_back("--trace");
            some.push_back(t);
        }
        some[8] = (dir / "some.lst").string();
        auto part = testsupport::Run(some);
        ASSERT_EQ(part.exitCode, 0) << part.err;
        some[8] = (dir / "somefull.lst").string();
        some.push_back("--keep-gate-processes");
        auto partFull = testsupport::Run(some);
        ASSERT_EQ(partFull.exitCode, 0) << partFull.err;
        ListFile partOurs(testsupport::ReadFile(dir / "some.lst"));
        ASSERT_EQ(partOurs.Names().size(), traced.size() + 2);
        ExpectSameValues(partOurs, ListFile(testsupport::ReadFile(dir / "somefull.lst")));
    }
}

// Tracing every signal (no --trace) registers each one; the stream keeps no
// end marker of those registrations (each was written, struck out and
// committed to the disk in turn: minutes for a netlist of 10,000 cells),
// only that of the run.
TEST(Simrun, TracingEverySignalLeavesOneEndMarker) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(Flow(dir.path(), "upcount", {"examples/control/netlists/upcount.v"}));
    auto sim = testsupport::Run({SimrunPath(), "-q", "--lib", (dir / "lib").string(), "--top", "upcount", "--time",
                                 "100ns", "--stim", "upcount/clk=0 0ns, 1 5ns -r 10ns", "--stim",
                                 "upcount/rst=1 0ns, 0 22ns", "--stim", "upcount/en=1 0ns", "--events",
                                 (dir / "all.evs").string(), "--list", (dir / "all.lst").string()});
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
    const std::string evs = testsupport::ReadFile(dir / "all.evs");
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = evs.find(what); at != std::string::npos; at = evs.find(what, at + 1)) ++n;
        return n;
    };
    ASSERT_GT(count("$SIGNAL "), 50u);
    // The end of the run, which struck out the end written when the stream
    // was published.
    EXPECT_EQ(count("$ENDWAVE"), 1u);
    EXPECT_LE(count(";ENDWAVE"), 1u);
    EXPECT_NE(testsupport::ReadFile(dir / "all.lst").find("upcount/carry"), std::string::npos);
}

// The library of data/code in `lib`: the ELB texts and the unit list, and
// the binary code that opcoder-asm makes of each unit's assembly.  Both
// units' processes toggle their signal 0 (blink's clk, toggler's port o):
// one listing, blink.asm, is the code of both.
void CodeLibrary(const fs::path& lib, const std::string& changedBlink = "") {
    const fs::path data = testsupport::SourcePath("simrun/tests/data/code");
    fs::create_directories(lib);
    for (const char* f : {"blink.elb", "toggler.elb", "pair.elb", "blink.mod"}) fs::copy_file(data / f, lib / f);
    for (const char* u : {"blink", "toggler"}) {
        fs::path source = data / "blink.asm";
        if (u == std::string("blink") && !changedBlink.empty()) {
            source = lib.parent_path() / "blink.asm";
            testsupport::WriteFile(source, changedBlink);
        }
        auto as = testsupport::Run(
            {std::string(OPCODER_EXE), "--no-log", source.string(), (lib / (std::string(u) + ".bin")).string()});
        ASSERT_EQ(as.exitCode, 0) << as.err;
    }
}

// Units whose processes are compiled code (data/code: their ELB texts, and
// the assembly that opcoder-asm turns into their binary code), beside a
// built-in inverter cell: the code toggles clk every 5 ns and the cell
// follows.  blink holds the process itself; pair instantiates the cell and
// then toggler, a unit of its own whose code drives its port, so the cell's
// records lie before the code in the model.
TEST(Simrun, RunsCompiledProcessCode) {
    testsupport::ScratchDir dir;
    CodeLibrary(dir / "lib");
    std::string simprim = "simprim=" + (fs::path(HDL_BINARY_ROOT) / "lib/simprim").string();
    for (const char* top : {"blink", "pair"})
        for (bool sync : {true, false}) {
            const std::string mode = fmt::format("{}, {}", top, sync ? "synchronous" : "threaded");
            std::vector<std::string> argv{SimrunPath(), "-q",    "--lib",  (dir / "lib").string(),
                                          "--lib",      simprim, "--top",  top,
                                          "--time",     "47ns",  "--list", (dir / "out.lst").string()};
            if (sync) argv.push_back("--sync");
            auto sim = testsupport::Run(argv);
            ASSERT_EQ(sim.exitCode, 0) << mode << "\n" << sim.err;
            EXPECT_EQ(sim.err, "") << mode;
            ListFile list(testsupport::ReadFile(dir / "out.lst"));
            for (int t = 1; t < 47; t += 2) {
                const bool high = (t / 5) % 2 == 1;
                EXPECT_EQ(list.At(std::string(top) + "/clk", t * 1000), high ? "1" : "0") << mode << " at " << t;
                EXPECT_EQ(list.At(std::string(top) + "/nclk", t * 1000), high ? "0" : "1") << mode << " at " << t;
            }
        }
}

// Code that the kernel cannot link (a statement position with no statement
// hook in front of it) fails the initialisation with the linker's reason.
TEST(Simrun, CodeThatCannotBeLinkedIsReported) {
    testsupport::ScratchDir dir;
    std::string text = testsupport::ReadFile(testsupport::SourcePath("simrun/tests/data/code/blink.asm"));
    const std::string hook = "  db 80 3d 00 00 00 00 00 74 06 ff 15\n";
    ASSERT_NE(text.find(hook), std::string::npos);
    text.erase(text.find(hook), hook.size());
    CodeLibrary(dir / "lib", text);
    std::string simprim = "simprim=" + (fs::path(HDL_BINARY_ROOT) / "lib/simprim").string();
    auto sim = testsupport::Run({SimrunPath(), "-q", "--lib", (dir / "lib").string(), "--lib", simprim, "--top",
                                 "blink", "--time", "47ns", "--list", (dir / "out.lst").string()});
    EXPECT_EQ(sim.exitCode, 1);
    EXPECT_NE(sim.err.find("Linking failed: "), std::string::npos) << sim.err;
    EXPECT_NE(sim.err.find("lies outside the unit's"), std::string::npos) << sim.err;
    EXPECT_NE(sim.err.find("blink: the design could not be elaborated"), std::string::npos) << sim.err;
    EXPECT_FALSE(fs::exists(dir / "out.lst"));
}

TEST(Simrun, BadInputIsReportedWithItsName) {
    testsupport::ScratchDir dir;
    auto r = testsupport::Run({SimrunPath(), "--lib", (dir / "none").string(), "--top", "top"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find((dir / "none").string()), std::string::npos) << r.err;
    std::string simprim = "simprim=" + (fs::path(HDL_BINARY_ROOT) / "lib/simprim").string();
    r = testsupport::Run({SimrunPath(), "--lib", simprim, "--top", "simprim.NO_SUCH_CELL"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("NO_SUCH_CELL"), std::string::npos) << r.err;
    r = testsupport::Run({SimrunPath(), "--lib", simprim, "--top", "simprim.X_AND2", "--time", "soon"});
    EXPECT_EQ(r.exitCode, 2);
    r = testsupport::Run(
        {SimrunPath(), "-q", "--lib", simprim, "--top", "simprim.X_AND2", "--stim", "X_AND2/NOPE=1 0ns"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("X_AND2/NOPE"), std::string::npos) << r.err;
    // The list file is not left behind half written when the run is refused.
    r = testsupport::Run({SimrunPath(), "-q", "--lib", simprim, "--top", "simprim.X_AND2", "--list",
                          (dir / "out.lst").string(), "--trace", "X_AND2/NOPE"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "out.lst"));
}

}  // namespace
