// Gate-level designs of built-in cells (a ripple-carry adder, a counter with
// X_FF, a small state machine with a tri-state output), with zero and with
// non-zero delays, against iverilog simulating the same design as Verilog
// gate primitives and a flip-flop always block, and the counter also against
// ghdl with plain VHDL cell models.  Inputs change away from the active
// clock edge; outputs are compared at sampling points, '0', '1' and 'Z' as
// they are and 'U', 'X', 'W', '-' against iverilog's x.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "cell_helpers.h"
#include "testing/netlist.h"
#include "testsupport/testsupport.h"

namespace {

using namespace ct;
using kpe::standin::Netlist;
using kpe::standin::RunTo;

struct Harness {
    Netlist n;
    std::vector<uint32_t> outputs;
    std::vector<int64_t> samples;
    int64_t stop = 0;

    std::vector<std::string> Kernel() {
        Journal journal;
        Stimuli::Clear();
        ModelBuilder b;
        CellBuilder cb{b};
        std::vector<uint32_t> scalar = n.Build(b, cb);
        cb.Build();
        std::vector<uint32_t> out;
        for (uint32_t o : outputs) out.push_back(scalar[o]);
        std::vector<std::string> lines;
        for (int64_t t : samples) {
            RunTo(t);
            lines.push_back(Netlist::SampleLine(t, out));
        }
        // Glitches (with their position lines) are expected where the
        // delays make hazards; anything else is not.
        for (const std::string& text : journal.Texts())
            if (text.rfind("Chosen kernel", 0) != 0 && text.find("GLITCH") == std::string::npos &&
                text.rfind("Time: ", 0) != 0)
                ADD_FAILURE() << "kernel: " << text;
        return lines;
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) lines.push_back(l);
        return lines;
    }

    std::vector<std::string> Iverilog() {
        testsupport::ScratchDir dir;
        testsupport::WriteFile(dir / "tb.v", n.Verilog(outputs, samples, stop));
        auto c = testsupport::Run({"iverilog", "-o", "tb.vvp", "tb.v"}, dir.path());
        EXPECT_EQ(c.exitCode, 0) << c.err;
        auto r = testsupport::Run({"vvp", "-n", "tb.vvp"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Samples(r.out);
    }

    // The sample lines of a simulator's output (its own messages left out).
    static std::vector<std::string> Samples(const std::string& out) {
        std::vector<std::string> lines;
        for (const std::string& l : Lines(out))
            if (std::isdigit(static_cast<unsigned char>(l[0]))) lines.push_back(l);
        return lines;
    }

    std::vector<std::string> Ghdl() {
        testsupport::ScratchDir dir;
        testsupport::WriteFile(dir / "tb.vhd", n.Vhdl(outputs, samples, stop, false));
        auto r = testsupport::RunGhdl(dir.path(), {"tb.vhd"}, "tb", {"--std=08"},
                                      {"--stop-time=" + std::to_string(stop + 1000) + "ps"});
        EXPECT_TRUE(r.ok) << r.step << "\n" << r.log;
        return Samples(r.out);
    }

    void Compare(const std::vector<std::string>& oracle, const char* name) {
        std::vector<std::string> ours = Kernel();
        ASSERT_EQ(ours.size(), oracle.size()) << name;
        for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], oracle[i]) << name << ", sample " << i;
    }
};

// An n-bit ripple-carry adder: per bit two XOR2, two AND2 and an OR2.
Harness Adder(int bits, Delay01 path, Delay01 wire, int vectors) {
    Harness h;
    Netlist& n = h.n;
    std::vector<uint32_t> a, b, s;
    for (int i = 0; i < bits; ++i) a.push_back(n.Net("a" + std::to_string(i)));
    for (int i = 0; i < bits; ++i) b.push_back(n.Net("b" + std::to_string(i)));
    uint32_t carry = n.Net("cin");
    const int64_t period = 100 * ns;
    std::mt19937 rng(7 + bits);
    auto wave = [&] {
        Wave w;
        for (int v = 0; v < vectors; ++v) w.push_back({v * period, rng() % 2 ? logic::H1 : logic::L0});
        return w;
    };
    for (uint32_t x : a) n.Drive(x, wave());
    for (uint32_t x : b) n.Drive(x, wave());
    n.Drive(carry, wave());
    for (int i = 0; i < bits; ++i) {
        std::string k = std::to_string(i);
        uint32_t p = n.Net("p" + k), g = n.Net("g" + k), t = n.Net("t" + k), sum = n.Net("s" + k), c = n.Net("c" + k);
        n.Cell("X_XOR2", p, {a[i], b[i]}, path, wire);
        n.Cell("X_XOR2", sum, {p, carry}, path);
        n.Cell("X_AND2", g, {a[i], b[i]}, path);
        n.Cell("X_AND2", t, {p, carry}, path);
        n.Cell("X_OR2", c, {g, t}, path);
        s.push_back(sum);
        carry = c;
    }
    h.outputs = s;
    h.outputs.push_back(carry);
    for (int v = 0; v < vectors; ++v) h.samples.push_back(v * period + 90 * ns);
    h.stop = vectors * period;
    return h;
}

// A four-bit counter of X_FF with an asynchronous reset released at a
// falling edge; clock period 20 ns (rising at 10 + 20k ns).
Harness Counter(Delay01 path, Delay01 wire, int cycles) {
    Harness h;
    Netlist& n = h.n;
    uint32_t clk = n.Net("clk"), rst = n.Net("rst"), one = n.Net("one"), zero = n.Net("zero");
    n.Clock(clk, 10 * ns, logic::H1);  // '1' at 0, falling at 10, rising at 20...
    n.Drive(rst, {{0, logic::H1}, {50 * ns, logic::L0}, {250 * ns, logic::H1}, {290 * ns, logic::L0}});
    n.Drive(one, {{0, logic::H1}});
    n.Drive(zero, {{0, logic::L0}});
    std::vector<uint32_t> q, d;
    for (int i = 0; i < 4; ++i) {
        q.push_back(n.Net("q" + std::to_string(i)));
        d.push_back(n.Net("d" + std::to_string(i)));
    }
    uint32_t c1 = n.Net("c1"), c2 = n.Net("c2");
    n.Cell("X_INV", d[0], {q[0]}, path);
    n.Cell("X_XOR2", d[1], {q[1], q[0]}, path);
    n.Cell("X_AND2", c1, {q[1], q[0]}, path);
    n.Cell("X_XOR2", d[2], {q[2], c1}, path);
    n.Cell("X_AND3", c2, {q[2], q[1], q[0]}, path);
    n.Cell("X_XOR2", d[3], {q[3], c2}, path);
    for (int i = 0; i < 4; ++i) n.Cell("X_FF", q[i], {d[i], clk, one, rst, zero}, path, wire);
    h.outputs = q;
    // Sampled 8 ns after each rising edge.
    for (int k = 0; k < cycles; ++k) h.samples.push_back(20 * ns * (k + 1) + 8 * ns);
    h.stop = 20 * ns * (cycles + 1);
    return h;
}

// A Moore machine that detects "101" on x (two X_FF), its output z through
// an X_TRI enabled by oe; x and oe change at falling clock edges.
Harness Detector(Delay01 path, Delay01 wire, int cycles) {
    Harness h;
    Netlist& n = h.n;
    uint32_t clk = n.Net("clk"), x = n.Net("x"), oe = n.Net("oe"), rst = n.Net("rst"), one = n.Net("one"),
             zero = n.Net("zero");
    n.Clock(clk, 10 * ns, logic::H1);
    std::mt19937 rng(101);
    Wave xs, oes;
    for (int k = 0; k < cycles; ++k) {
        xs.push_back({20 * ns * k + 10 * ns, rng() % 2 ? logic::H1 : logic::L0});
        oes.push_back({20 * ns * k + 10 * ns, rng() % 4 ? logic::H1 : logic::L0});
    }
    n.Drive(x, xs);
    n.Drive(oe, oes);
    n.Drive(rst, {{0, logic::H1}, {30 * ns, logic::L0}});
    n.Drive(one, {{0, logic::H1}});
    n.Drive(zero, {{0, logic::L0}});
    uint32_t s0 = n.Net("s0"), s1 = n.Net("s1"), nx = n.Net("nx"), ns0 = n.Net("ns0"), t1 = n.Net("t1"),
             t2 = n.Net("t2"), n1 = n.Net("n1"), n0 = n.Net("n0"), z = n.Net("z"), zo = n.Net("zo");
    n.Cell("X_INV", nx, {x}, path, wire);
    n.Cell("X_INV", ns0, {s0}, path);
    n.Cell("X_AND2", t1, {s0, nx}, path);
    n.Cell("X_AND3", t2, {s1, ns0, x}, path);
    n.Cell("X_OR2", n1, {t1, t2}, path);
    n.Cell("X_BUF", n0, {x}, path);
    n.Cell("X_FF", s1, {n1, clk, one, rst, zero}, path);
    n.Cell("X_FF", s0, {n0, clk, one, rst, zero}, path);
    n.Cell("X_AND2", z, {s1, s0}, path);
    n.Cell("X_TRI", zo, {z, oe}, path);
    h.outputs = {s1, s0, z, zo};
    for (int k = 0; k < cycles; ++k) h.samples.push_back(20 * ns * (k + 1) + 8 * ns);
    h.stop = 20 * ns * (cycles + 1);
    return h;
}

const Delay01 kZero{0, 0};
const Delay01 kPath{1 * ns, 2 * ns};
const Delay01 kWire{300, 500};

TEST(GateLevel, RippleCarryAdderAgainstIverilog) {
    HDL_REQUIRE_TOOL("iverilog");
    for (auto [path, wire] : {std::pair{kZero, kZero}, std::pair{kPath, kWire}}) {
        Harness h = Adder(8, path, wire, 60);
        h.Compare(h.Iverilog(), path.rise ? "with delays" : "zero delay");
    }
}

TEST(GateLevel, CounterAgainstIverilog) {
    HDL_REQUIRE_TOOL("iverilog");
    for (auto [path, wire] : {std::pair{kZero, kZero}, std::pair{kPath, kWire}}) {
        Harness h = Counter(path, wire, 24);
        auto oracle = h.Iverilog();
        h.Compare(oracle, path.rise ? "with delays" : "zero delay");
        // It counts: 0 after the reset, then up, wrapping, reset again.
        ASSERT_GE(oracle.size(), 24u);
        auto value = [&](size_t i) { return oracle[i].substr(oracle[i].find(' ') + 1); };
        EXPECT_EQ(value(2), "1000");   // q0 first: one edge after the reset
        EXPECT_EQ(value(11), "0101");  // ten
        EXPECT_EQ(value(12), "0000");  // reset again
    }
}

TEST(GateLevel, CounterAgainstGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    for (auto [path, wire] : {std::pair{kZero, kZero}, std::pair{kPath, kWire}}) {
        Harness h = Counter(path, wire, 24);
        h.Compare(h.Ghdl(), path.rise ? "with delays" : "zero delay");
    }
}

TEST(GateLevel, DetectorWithTriStateAgainstIverilog) {
    HDL_REQUIRE_TOOL("iverilog");
    for (auto [path, wire] : {std::pair{kZero, kZero}, std::pair{kPath, kWire}}) {
        Harness h = Detector(path, wire, 60);
        auto oracle = h.Iverilog();
        h.Compare(oracle, path.rise ? "with delays" : "zero delay");
        bool detected = false, floating = false;
        for (const std::string& l : oracle) {
            detected |= l.substr(l.size() - 2) == "11";
            floating |= l.back() == 'z';
        }
        EXPECT_TRUE(detected);
        EXPECT_TRUE(floating);
    }
}

}  // namespace
