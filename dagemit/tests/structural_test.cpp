// Structural Verilog through the back end: yosys maps a design onto the
// built-in cells and writes it as Verilog; dagemit turns that netlist into
// ELB units, simrun elaborates and simulates them, and every sample of the
// top's outputs equals iverilog's simulation of the same netlist (the cells'
// Verilog models) under the same stimulus.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// One stimulus, written once and turned into both a simrun argument and a testbench block. Times
// must ascend and start at 0, because the testbench makes its delays from their differences and
// assigns the first value at once.
struct Input {
    std::string port;
    int width;
    std::vector<std::pair<uint32_t, int>> values;  // value, from time (ns)
    int repeat = 0;                                 // ns, 0: once
};

// A vector of the units is declared with ascending indexes (the element
// written first is the rightmost Verilog bit), so its text is reversed.
std::string Bits(uint32_t v, int width, bool elbOrder) {
    // The loop writes the highest bit first, as Verilog does. For 0xB in four bits that is 1011,
    // and in the units' order 1101.
    std::string s;
    for (int i = width - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
    if (elbOrder) std::reverse(s.begin(), s.end());
    return s;
}

// Reads the simulator's list output into rows keyed by time. The first line with any words gives
// the column names; column 0 is the time and column 1 is passed over.
std::map<int64_t, std::map<std::string, std::string>> ListRows(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> names;
    std::map<int64_t, std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::vector<std::string> f;
        for (std::string x; w >> x;) f.push_back(x);
        if (names.empty()) {
            names = f;
            continue;
        }
        // A line with another number of fields than the header is no complete row and is skipped.
        if (f.size() != names.size()) continue;
        // Several lines with the same time share one row, so the last one's values remain.
        auto& row = rows[std::stoll(f[0])];
        for (size_t i = 2; i < f.size(); ++i) row[names[i]] = f[i];
    }
    return rows;
}

TEST(Structural, MappedNetlistSimulatesLikeIverilog) {
    HDL_REQUIRE_TOOL("yosys");
    HDL_REQUIRE_TOOL("iverilog");
    testsupport::ScratchDir dir;
    // A counter with load, enable and synchronous reset, and an adder.
    testsupport::WriteFile(dir / "design.v",
                           "module dut_top(input clk, input rst, input en, input load, input [3:0] d,\n"
                           "               input [2:0] a, input [2:0] b, output reg [3:0] q, output [3:0] s,\n"
                           "               output odd);\n"
                           "  always @(posedge clk)\n"
                           "    if (rst) q <= 0; else if (load) q <= d; else if (en) q <= q + 1;\n"
                           "  assign s = a + b;\n"
                           "  assign odd = ^q;\n"
                           "endmodule\n");
    const fs::path yosysDir = testsupport::SourcePath("examples/yosys");
    // Run from the folder that holds simprim.ys, since the script is named without a path.
    auto y = testsupport::Run({"yosys", "-q", "-p",
                               fmt::format("read_verilog {}; hierarchy -top dut_top; proc; synth -top dut_top -noabc "
                                           "-flatten; dfflegalize -cell $_DFFSRE_PPPP_ x; script simprim.ys; write_verilog -noattr -renameprefix n {}",
                                           (dir / "design.v").string(), (dir / "mapped.v").string())},
                              yosysDir);
    ASSERT_EQ(y.exitCode, 0) << y.err << y.out;
    auto d = testsupport::Run({DAGEMIT_EXE, (dir / "mapped.v").string(), "--cells",
                               (yosysDir / "simprim_cells.v").string(), "--std-logic", "-o", (dir / "lib").string()});
    ASSERT_EQ(d.exitCode, 0) << d.err;

    // The clock rises at 5, 15, 25 ns and so on. Reset covers the edges at 5 and 205, load the
    // edge at 135 (when d is already 6), and the gap in enable the edges at 75, 85 and 95. No
    // register input changes at a rising edge, so the two simulators cannot differ over which
    // comes first; b changes at 45 but feeds only the adder.
    const std::vector<Input> inputs = {
        {"clk", 1, {{0, 0}, {1, 5}}, 10},
        {"rst", 1, {{1, 0}, {0, 12}, {1, 203}, {0, 214}}},
        {"en", 1, {{1, 0}, {0, 70}, {1, 97}}},
        {"load", 1, {{0, 0}, {1, 131}, {0, 142}}},
        {"d", 4, {{0xB, 0}, {0x6, 120}}},
        {"a", 3, {{0, 0}, {5, 17}, {7, 47}, {3, 77}, {6, 150}}},
        {"b", 3, {{0, 0}, {2, 27}, {7, 45}, {4, 99}}},
    };
    const std::vector<std::pair<std::string, int>> outputs = {{"q", 4}, {"s", 4}, {"odd", 1}};
    // Samples fall at 3, 13, up to 293 ns, each 2 ns before a rising edge, when the outputs have
    // settled. The simrun time of 303 ns reaches past the last one.
    const int first = 3, step = 10, samples = 30;

    std::vector<std::string> argv{SIMRUN_EXE, "-q", "--lib", (dir / "lib").string(), "--top", "dut_top", "--time",
                                  fmt::format("{}ns", first + step * samples), "--list", (dir / "out.lst").string()};
    for (const Input& in : inputs) {
        std::string f;
        // The clock's text becomes "0 0ns, 1 5ns -r 10ns", and that of d "1101 0ns, 0110 120ns".
        for (const auto& [v, t] : in.values)
            f += fmt::format("{}{} {}ns", f.empty() ? "" : ", ", Bits(v, in.width, true), t);
        if (in.repeat) f += fmt::format(" -r {}ns", in.repeat);
        argv.push_back("--stim");
        argv.push_back("dut_top/" + in.port + "=" + f);
    }
    auto sim = testsupport::Run(argv);
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
    auto rows = ListRows(testsupport::ReadFile(dir / "out.lst"));
    ASSERT_FALSE(rows.empty());

    // The testbench drives the same netlist with the same values; the 1 ns time unit lets delays
    // and $time be plain nanoseconds.
    std::string tb = "`timescale 1ns/1ps\nmodule tb;\n";
    for (const Input& in : inputs)
        tb += fmt::format("  reg {}{};\n", in.width > 1 ? fmt::format("[{}:0] ", in.width - 1) : "", in.port);
    std::string conns, fmtText, args;
    for (const Input& in : inputs) conns += fmt::format("{}.{}({})", conns.empty() ? "" : ", ", in.port, in.port);
    for (const auto& [o, w] : outputs) {
        tb += fmt::format("  wire {}{};\n", w > 1 ? fmt::format("[{}:0] ", w - 1) : "", o);
        conns += fmt::format(", .{}({})", o, o);
        fmtText += " %b";
        args += ", " + o;
    }
    tb += "  dut_top dut(" + conns + ");\n";
    for (const Input& in : inputs) {
        std::string body;
        for (size_t i = 0; i < in.values.size(); ++i) {
            // A value lasts until the next one, and the last lasts until the period ends. The
            // clock gets 0, #5, 1, #5. Without a period next is 0 for the last value, so no delay
            // follows and the value stays.
            const int next = i + 1 < in.values.size() ? in.values[i + 1].second : in.repeat;
            body += fmt::format(" {} = {}'b{};", in.port, in.width, Bits(in.values[i].first, in.width, false));
            if (next > in.values[i].second) body += fmt::format(" #{};", next - in.values[i].second);
        }
        // A forever block needs some delay in its body or simulated time would never advance, so a
        // period must be longer than its last change time.
        tb += in.repeat ? fmt::format("  initial forever begin{} end\n", body)
                        : fmt::format("  initial begin{} end\n", body);
    }
    // Prints the time and then the outputs in the order of the outputs list; the comparison below
    // reads them back by position.
    tb += fmt::format("  initial begin #{}; repeat ({}) begin $display(\"%0d{}\", $time{}); #{}; end $finish; end\n",
                      first, samples, fmtText, args, step);
    tb += "endmodule\n";
    testsupport::WriteFile(dir / "tb.v", tb);
    auto comp = testsupport::Run({"iverilog", "-o", (dir / "tb.vvp").string(), (dir / "tb.v").string(),
                                  (dir / "mapped.v").string(), (yosysDir / "simprim_models.v").string()});
    ASSERT_EQ(comp.exitCode, 0) << comp.err;
    auto run = testsupport::Run({"vvp", "-n", (dir / "tb.vvp").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::istringstream out(run.out);
    std::string line;
    int compared = 0;
    while (std::getline(out, line)) {
        std::istringstream w(line);
        int64_t t;
        // Lines that do not begin with a number are not samples.
        if (!(w >> t)) continue;
        // The list's times are in picoseconds. The values in force at a sample are in the last row
        // at or before it, which is the one in front of upper_bound; begin would mean that no such
        // row exists.
        auto it = rows.upper_bound(t * 1000);
        ASSERT_NE(it, rows.begin());
        const auto& row = std::prev(it)->second;
        for (const auto& [o, width] : outputs) {
            std::string expected;
            w >> expected;
            auto v = row.find("dut_top/" + o);
            ASSERT_NE(v, row.end()) << "no column dut_top/" << o;
            std::string got = v->second;
            // The units' vectors are listed with the lowest bit first, while %b prints the highest
            // first.
            std::reverse(got.begin(), got.end());
            if (width == 1) got = v->second;
            // Reduces the std_logic values to Verilog's four: U, X, W and - count as x, and Z as
            // z.
            for (char& c : got) c = c == 'U' || c == 'X' || c == 'W' || c == '-' ? 'x' : c == 'Z' ? 'z' : c;
            EXPECT_EQ(got, expected) << o << " at " << t << " ns";
        }
        ++compared;
    }
    // Without this count a testbench that printed nothing would pass.
    EXPECT_EQ(compared, samples);
}

}  // namespace
