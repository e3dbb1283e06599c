// Independent checks: the VHDL the converter writes from yosys netlists is
// analysed by ghdl, and the converted counter simulates to the same counts
// as its Verilog source under iverilog.
#include <algorithm>

#include "equiv.h"
#include "nxtest.h"

namespace {

using nxtest::Convert;
using nxtest::DataPath;
using testsupport::ReadFile;

using testsupport::ScratchDir;
using testsupport::SourcePath;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Copies an example into the scratch folder and converts it to VHDL there.
void ConvertExample(const ScratchDir& d, const std::string& name) {
    fs::path ex = SourcePath("examples/netxlate");
    // These two files are shared by the examples, so a test that converts several into one folder
    // copies them only once; copy_file without options fails on a file that is already there.
    for (const char* f : {"map.ini", "cells.vhd"})
        if (!fs::exists(d / f)) fs::copy_file(ex / f, d / f);
    fs::copy_file(ex / (name + ".edf"), d / (name + ".edf"), fs::copy_options::overwrite_existing);
    // An ASSERT leaves only the function it stands in, so after a failure here the calling test
    // still goes on to its next step.
    ASSERT_EQ(Convert({"-v", (d / (name + ".edf")).string(), (d / "map.ini").string()}), 0) << name;
}

// The files are analysed in the order given, and ghdl needs a package analysed before the units
// that use it, so cells.vhd comes first in the callers' lists.
void Analyse(const ScratchDir& d, const std::vector<std::string>& files, const std::string& std = "93c") {
    for (const std::string& f : files) {
        // ghdl keeps its work library in the current folder; running each call in the scratch
        // folder lets later files find the units of earlier ones and leaves nothing in the source
        // tree.
        auto r = testsupport::Run({"ghdl", "-a", "--std=" + std, f}, d.path());
        ASSERT_EQ(r.exitCode, 0) << "ghdl -a " << f << ":\n" << r.err << r.out;
    }
}

TEST(Oracle, ExamplesAnalyseWithGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    ScratchDir d;
    for (const char* name : {"counter", "adder", "alu"}) ConvertExample(d, name);
    // The three converted files go into one work library, together with the cell models they
    // share.
    Analyse(d, {"cells.vhd", "counter.vhd", "adder.vhd", "alu.vhd"});
}

TEST(Oracle, CounterSimulatesLikeItsVerilogSource) {
    HDL_REQUIRE_TOOL("ghdl");
    HDL_REQUIRE_TOOL("iverilog");
    ScratchDir d;
    ConvertExample(d, "counter");
    // The counter is simulated from the converted VHDL on one side and from the original Verilog
    // on the other. Each has a test bench in its own language, and both have to print the same
    // text for the comparison below to hold.
    auto vhdl = testsupport::RunGhdl(d.path(), {"cells.vhd", "counter.vhd", DataPath("tb_counter.vhd")}, "tb_counter",
                                     {"--std=93c"});
    ASSERT_TRUE(vhdl.ok) << "ghdl " << vhdl.step << ":\n" << vhdl.log;
    std::string ver = nxtest::RunVerilog(
        d.path(), {DataPath("tb_counter.v"), SourcePath("examples/netxlate/src/counter.v").string()});
    // Equal outputs alone would also come from two runs that stop early; the step from 15 to 0
    // shows that the count went past its highest value.
    EXPECT_NE(vhdl.out.find("q=15\nq=0\n"), std::string::npos) << vhdl.out;  // it wraps
    EXPECT_EQ(vhdl.out, ver);
}

TEST(Oracle, AluHierarchySimulatesLikeItsVerilogSource) {
    HDL_REQUIRE_TOOL("ghdl");
    HDL_REQUIRE_TOOL("iverilog");
    ScratchDir d;
    ConvertExample(d, "alu");
    auto vhdl =
        testsupport::RunGhdl(d.path(), {"cells.vhd", "alu.vhd", DataPath("tb_alu.vhd")}, "tb_alu", {"--std=93c"});
    ASSERT_TRUE(vhdl.ok) << "ghdl " << vhdl.step << ":\n" << vhdl.log;
    std::string ver =
        nxtest::RunVerilog(d.path(), {DataPath("tb_alu.v"), SourcePath("examples/netxlate/src/alu.v").string()});
    // The fixed number of lines keeps two outputs that are both empty or cut short from passing as
    // equal.
    EXPECT_EQ(std::count(vhdl.out.begin(), vhdl.out.end(), '\n'), 512);
    EXPECT_EQ(vhdl.out, ver);
}

TEST(Oracle, FreshYosysNetlistAnalyses) {
    HDL_REQUIRE_TOOL("yosys");
    HDL_REQUIRE_TOOL("ghdl");
    ScratchDir d;
    // Buses in and out, a sub-module with a vector output partly unused, and
    // a cell with no connections at all.
    WriteFile(d / "shift.v",
              "module stage(input clk, input [1:0] d, output reg [1:0] q, output reg [2:0] spare);\n"
              "  always @(posedge clk) begin q <= d; spare <= {d, 1'b1}; end\n"
              "endmodule\n"
              "module shift(input clk, input [1:0] din, output [1:0] dout, output extra);\n"
              "  wire [1:0] m; wire [2:0] s1, s2;\n"
              "  stage a(.clk(clk), .d(din), .q(m), .spare(s1));\n"
              "  stage b(.clk(clk), .d(m), .q(dout), .spare(s2));\n"
              "  assign extra = s1[2];\n"
              "endmodule\n");
    // synth is run without -flatten, so stage stays a cell of its own and shift holds two
    // instances of it. Of their spare outputs only s1[2] is used, which leaves s1[1:0] and all of
    // s2 without a reader.
    auto y = testsupport::Run({"yosys", "-q", "-p", "read_verilog shift.v; synth -top shift; write_edif shift.edf"},
                              d.path());
    ASSERT_EQ(y.exitCode, 0) << y.err << y.out;
    // The examples' mapping and cell models serve any yosys netlist.
    for (const char* f : {"map.ini", "cells.vhd"}) fs::copy_file(SourcePath("examples/netxlate") / f, d / f);
    ASSERT_EQ(Convert({"-v", (d / "shift.edf").string(), (d / "map.ini").string()}), 0) << ReadFile(d / "shift.log");
    Analyse(d, {"cells.vhd", "shift.vhd"});
}

}  // namespace

namespace {

// A cell with nets but no instances, a component without ports and a leaf
// instance without connections: each used to give VHDL that does not analyse.
TEST(Oracle, CornerCellsGiveValidVhdlAndClosedElb) {
    HDL_REQUIRE_TOOL("ghdl");
    ScratchDir d;
    // In feed one net joins the input straight to the output. noports has an empty interface and
    // holds an SRC whose output is in no net. top connects only member 1 of its two-bit input i.
    WriteFile(d / "corner.edf",
              "(edif corner (edifVersion 2 0 0) (edifLevel 0)\n"
              "(external X (edifLevel 0) (technology (numberDefinition))\n"
              " (cell SRC (cellType GENERIC) (view v (viewType NETLIST) (interface (port O (direction OUTPUT))))))\n"
              "(library W (edifLevel 0) (technology (numberDefinition))\n"
              " (cell feed (cellType GENERIC) (view v (viewType NETLIST)\n"
              "  (interface (port a (direction INPUT)) (port y (direction OUTPUT)))\n"
              "  (contents (net a (joined (portRef a) (portRef y))))))\n"
              " (cell noports (cellType GENERIC) (view v (viewType NETLIST) (interface)\n"
              "  (contents (instance s (viewRef v (cellRef SRC (libraryRef X)))))))\n"
              " (cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
              "  (interface (port (array i 2) (direction INPUT)) (port o (direction OUTPUT)))\n"
              "  (contents (instance f (viewRef v (cellRef feed))) (instance n (viewRef v (cellRef noports)))\n"
              "   (net i1 (joined (portRef (member i 1)) (portRef a (instanceRef f))))\n"
              "   (net o (joined (portRef o) (portRef y (instanceRef f))))))))\n"
              "(design corner (cellRef top (libraryRef W))))\n");
    // SRC comes from an external library, so its component declaration is supplied by the package
    // in cells.vhd; these include lines make it visible in the converted file.
    WriteFile(d / "corner.ini",
              "[$INCLUDE$]\nline1=library ieee;\nline2=use ieee.std_logic_1164.all;\n"
              "line3=use work.corner_cells.all;\n");
    WriteFile(d / "cells.vhd",
              "library ieee;\nuse ieee.std_logic_1164.all;\npackage corner_cells is\n"
              "  component SRC port (O : out std_logic); end component;\nend package;\n");
    ASSERT_EQ(Convert({"-v", (d / "corner.edf").string(), (d / "corner.ini").string()}), 0);
    Analyse(d, {"cells.vhd", "corner.vhd"});
    std::string vhd = ReadFile(d / "corner.vhd");
    // VHDL has no empty port clause, so a component without ports must leave the clause out
    // altogether.
    EXPECT_NE(vhd.find("component noports\nend component;"), std::string::npos) << vhd;
    // For the same reason an instance without connections is written without a port map.
    EXPECT_NE(vhd.find("    s : SRC;\n"), std::string::npos) << vhd;

    std::string dir = d.path().string() + "/";
    // The empty argument holds the place of the mapping file, so that dir is taken as the output
    // folder.
    ASSERT_EQ(Convert({"-e", (d / "corner.edf").string(), "", dir}), 0);
    for (const char* unit : {"feed.elb", "noports.elb", "top.elb"}) {
        std::string elb = ReadFile(d / unit);
        int depth = 0;
        bool quoted = false;
        // Parentheses are counted outside quoted names only, since a name may itself contain them.
        // A doubled backslash inside a name switches quoted twice and so leaves it as it was.
        for (size_t k = 0; k < elb.size(); ++k) {
            char c = elb[k];
            if (c == '\\') quoted = !quoted;  // \...\ quotes names and texts
            if (quoted) continue;
            if (c == '(') ++depth;
            if (c == ')') --depth;
            // The depth is checked at each character because the total alone would accept a text
            // such as )( that closes before it opens.
            ASSERT_GE(depth, 0) << unit << " at " << k << "\n" << elb;
        }
        EXPECT_EQ(depth, 0) << unit << "\n" << elb;
    }
    // Ports a and y of feed share one net with no instance between them, and the .elb file has to
    // express that link as an alias.
    EXPECT_NE(ReadFile(d / "feed.elb").find("(_alias("), std::string::npos) << ReadFile(d / "feed.elb");
}

}  // namespace
