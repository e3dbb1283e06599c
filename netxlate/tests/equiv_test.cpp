// Converted netlists behave like their Verilog: every netlist of data/golden/
// that has a Verilog model beside it (NAME.v, module top), and every design
// of data/yosys/ put through yosys, is converted with -v and with -e and
// simulated against iverilog on random vectors (see equiv.h).
#include <regex>
#include <sstream>

#include "equiv.h"
#include "nxtest.h"

namespace {

using nxtest::DataPath;
using nxtest::NetlistCase;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::SourcePath;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// The package that a mapping file's $INCLUDE$ lines make visible (use
// work.NAME.all), which declares the leaf cells' components.
std::string PackageOf(const fs::path& mapping) {
    std::smatch m;
    std::string text = ReadFile(mapping);
    if (!std::regex_search(text, m, std::regex(R"(use\s+(work\.\w+\.all)\s*;)", std::regex::icase))) return {};
    return m[1];
}

unsigned SeedOf(const std::string& name) {
    unsigned h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

#define REQUIRE_SIMULATORS()      \
    HDL_REQUIRE_TOOL("ghdl");     \
    HDL_REQUIRE_TOOL("iverilog"); \
    HDL_REQUIRE_TOOL("python3")

// Every netlist of data/golden/: its mapping file names the package of its
// leaf cells (use work.NAME.all), whose models are in NAME.vhd beside it.
// With a Verilog model (NAME.v, module top) it must behave like it in both
// modes; without one, the VHDL of both modes must at least analyse.
TEST(Equivalence, HandWrittenNetlists) {
    REQUIRE_SIMULATORS();
    const fs::path dir = DataPath("golden");
    for (const fs::path& edf : testsupport::ListCases(dir, ".edf")) {
        SCOPED_TRACE(edf.filename().string());
        const std::string name = edf.stem().string();
        NetlistCase c;
        c.edif = edf;
        c.mapping = dir / (name + ".ini");
        if (!fs::exists(c.mapping)) c.mapping = dir / "map.ini";
        c.package = PackageOf(c.mapping);
        ASSERT_FALSE(c.package.empty()) << c.mapping << " makes no package of cells visible";
        c.cells = {dir / (c.package.substr(5, c.package.size() - 9) + ".vhd")};
        c.top = "top";
        c.stimulus.seed = SeedOf(name);
        c.stimulus.vectors = 64;
        if (fs::exists(dir / (name + ".v"))) {
            c.verilog = {dir / (name + ".v")};
            nxtest::ExpectEquivalentInBothModes(c);
        } else {
            nxtest::ExpectAnalysesInBothModes(c);
        }
    }
}

// A design of data/yosys/ names in comment lines of its own what the test
// needs: "// top: NAME" (default top), "// clocks: NAMES" (inputs set after
// the others in every vector) and "// yosys: COMMANDS" (default synth -top
// NAME), run after read_verilog and followed by write_edif.
struct YosysDesign {
    std::string top = "top";
    std::string script;
    nxtest::Stimulus stimulus;
};

YosysDesign ReadHeader(const fs::path& v) {
    YosysDesign y;
    std::string text = ReadFile(v);
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(// top: *(\S+))"))) y.top = m[1];
    y.script = "synth -top " + y.top;
    if (std::regex_search(text, m, std::regex(R"(// yosys: *([^\n]+))"))) y.script = m[1];
    if (std::regex_search(text, m, std::regex(R"(// clocks: *([^\n]+))"))) {
        std::istringstream names(m[1].str());
        for (std::string n; names >> n;) y.stimulus.clocks.insert(n);
    }
    return y;
}

// yosys designs of every kind the converter meets: hierarchy with
// parameters and generate loops, tri-state pads, buses in both directions,
// constants, pass-throughs, and port names that VHDL reserves or cannot
// spell.
TEST(Equivalence, YosysDesignsBehaveLikeTheirVerilog) {
    REQUIRE_SIMULATORS();
    HDL_REQUIRE_TOOL("yosys");
    const fs::path ex = SourcePath("examples/netxlate");
    const auto designs = testsupport::ListCases(DataPath("yosys"), ".v");
    ASSERT_FALSE(designs.empty());
    for (const fs::path& v : designs) {
        SCOPED_TRACE(v.filename().string());
        YosysDesign y = ReadHeader(v);
        ScratchDir d;
        const std::string edif = (d / (v.stem().string() + ".edf")).string();
        auto r = testsupport::Run(
            {"yosys", "-q", "-p", "read_verilog " + v.string() + "; " + y.script + "; write_edif " + edif}, d.path());
        ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
        NetlistCase c;
        c.edif = edif;
        c.mapping = ex / "map.ini";
        c.cells = {ex / "cells.vhd"};
        c.package = PackageOf(c.mapping);
        c.verilog = {v};
        c.top = y.top;
        c.stimulus = y.stimulus;
        c.stimulus.seed = SeedOf(v.stem().string());
        nxtest::ExpectEquivalentInBothModes(c);
    }
}

}  // namespace

namespace {

// The Verilog models of yosys's gate library, where yosys keeps them.
fs::path SimcellsPath() {
    for (const char* p : {"/usr/share/yosys/simcells.v", "/usr/local/share/yosys/simcells.v"})
        if (fs::exists(p)) return p;
    return {};
}

struct SimCell {
    std::string name;
    std::vector<std::pair<std::string, char>> ports;  // name, 'i' or 'o'
    std::map<std::string, char> edges;                // edge-sensitive inputs: '0' for posedge, '1' for negedge
};

std::vector<SimCell> ReadSimcells(const std::string& text) {
    std::vector<SimCell> cells;
    const std::regex module(R"(module \\(\S+) \(([^)]*)\);([\s\S]*?)endmodule)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), module); it != std::sregex_iterator(); ++it) {
        SimCell c;
        c.name = (*it)[1];
        const std::string body = (*it)[3];
        std::istringstream names(std::regex_replace((*it)[2].str(), std::regex(","), " "));
        for (std::string p; names >> p;) {
            bool out = std::regex_search(body, std::regex("output (reg )?([A-Z]+, )*" + p + "[,;]"));
            c.ports.emplace_back(p, out ? 'o' : 'i');
        }
        const std::regex edge(R"((pos|neg)edge (\w+))");
        for (auto e = std::sregex_iterator(body.begin(), body.end(), edge); e != std::sregex_iterator(); ++e)
            c.edges[(*e)[2]] = (*e)[1] == "pos" ? '0' : '1';
        cells.push_back(c);
    }
    return cells;
}

}  // namespace

// The examples' cell models behave like yosys's own models of its gate
// library, cell by cell, so that any yosys netlist converted with the
// example mapping simulates like its source.
TEST(Equivalence, CellModelsBehaveLikeYosysSimcells) {
    REQUIRE_SIMULATORS();
    HDL_REQUIRE_TOOL("yosys");
    const fs::path simcells = SimcellsPath();
    ASSERT_FALSE(simcells.empty()) << "yosys's simcells.v is not installed";
    const fs::path ex = SourcePath("examples/netxlate");
    std::vector<SimCell> cells = ReadSimcells(ReadFile(simcells));
    ASSERT_GT(cells.size(), 100u);
    // One wrapper in each language around every cell but $_FF_, whose clock
    // is the formal global clock; the cells' ports become ports "cN_PORT".
    std::vector<nxtest::SimPort> ports;
    nxtest::Stimulus st;
    st.vectors = 120;
    std::string vh =
        "library ieee;\nuse ieee.std_logic_1164.all;\nuse work.yosys_cells.all;\nentity cells_top is port (\n";
    std::string vl = "module cells_top(\n";
    std::string insts, vinsts;
    int k = 0;
    for (const SimCell& c : cells) {
        if (c.name == "$_FF_") continue;
        ++k;
        std::string vmap, lmap;
        for (const auto& [p, dir] : c.ports) {
            nxtest::SimPort sp;
            sp.vhdl = sp.verilog = fmt::format("c{}_{}", k, p);
            sp.dir = dir;
            vh += fmt::format("{}  {} : {} std_logic", ports.empty() ? "" : ";\n", sp.vhdl, dir == 'i' ? "in" : "out");
            vl += fmt::format("{}  {} {}", ports.empty() ? "" : ",\n", dir == 'i' ? "input" : "output", sp.verilog);
            // The clock port of this flip-flop is called CLK in cells.vhd.
            std::string formal = c.name == "$_SDFFE_PP0P_" && p == "C" ? "CLK" : p;
            vmap += fmt::format("{}{} => {}", vmap.empty() ? "" : ", ", formal, sp.vhdl);
            lmap += fmt::format("{}.{}({})", lmap.empty() ? "" : ", ", p, sp.verilog);
            auto e = c.edges.find(p);
            if (e != c.edges.end()) {
                st.clocks.insert(sp.verilog);
                st.initial[sp.verilog] = e->second;
            }
            ports.push_back(sp);
        }
        insts += fmt::format("  u{} : \\{}\\ port map ({});\n", k, c.name, vmap);
        vinsts += fmt::format("  \\{} u{}({});\n", c.name, k, lmap);
    }
    vh += ");\nend;\narchitecture wrap of cells_top is\nbegin\n" + insts + "end;\n";
    vl += ");\n" + vinsts + "endmodule\n";
    ScratchDir d;
    WriteFile(d / "wrap.vhd", vh);
    WriteFile(d / "wrap.v", vl);
    nxtest::ExpectSimulatesLike(d.path(), {(ex / "cells.vhd").string(), "wrap.vhd"}, {"wrap.v", simcells.string()},
                                "cells_top", ports, st);
}
