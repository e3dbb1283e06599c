// Converted netlists behave like their Verilog: every netlist of data/golden/
// that has a Verilog model beside it (NAME.v, module top), and every design
// of data/yosys/ put through yosys, is converted with -v and with -e and
// simulated against iverilog on random vectors (see equiv.h).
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
    std::string text = ReadFile(mapping);
    for (char& c : text) c = plat::ToLowerAscii(c);
    size_t at = text.find("use work.");
    if (at == std::string::npos) return {};
    size_t end = text.find(".all", at + 9);
    return end == std::string::npos ? std::string() : "work." + text.substr(at + 9, end - at - 9) + ".all";
}

// The rest of the line behind `key`, or nothing.
std::string After(const std::string& text, const std::string& key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    std::string line = text.substr(at, text.find('\n', at) - at);
    size_t a = line.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : line.substr(a);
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
    const std::string text = ReadFile(v);
    if (!After(text, "// top:").empty()) y.top = After(text, "// top:");
    y.script = After(text, "// yosys:");
    if (y.script.empty()) y.script = "synth -top " + y.top;
    std::istringstream names(After(text, "// clocks:"));
    for (std::string n; names >> n;) y.stimulus.clocks.insert(n);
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

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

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
    for (size_t at = 0; (at = text.find("\nmodule \\", at)) != std::string::npos;) {
        size_t open = text.find('(', at), close = text.find(')', open), end = text.find("endmodule", close);
        if (open == std::string::npos || close == std::string::npos || end == std::string::npos) break;
        SimCell c;
        c.name = Trim(text.substr(at + 9, open - at - 9));
        const std::string body = text.substr(close, end - close);
        std::set<std::string> outputs;
        for (size_t o = 0; (o = body.find("\noutput ", o)) != std::string::npos; ++o) {
            std::string decl = body.substr(o + 8, body.find(';', o) - o - 8);
            if (decl.rfind("reg ", 0) == 0) decl.erase(0, 4);
            std::istringstream names(decl);
            for (std::string n; std::getline(names, n, ',');) outputs.insert(Trim(n));
        }
        std::istringstream ports(text.substr(open + 1, close - open - 1));
        for (std::string p; std::getline(ports, p, ',');)
            c.ports.emplace_back(Trim(p), outputs.count(Trim(p)) ? 'o' : 'i');
        for (const char* kind : {"posedge ", "negedge "}) {
            for (size_t e = 0; (e = body.find(kind, e)) != std::string::npos; ++e) {
                size_t n = e + 8, m = n;
                while (m < body.size() && (std::isalnum(static_cast<unsigned char>(body[m])) || body[m] == '_')) ++m;
                c.edges[body.substr(n, m - n)] = kind[0] == 'p' ? '0' : '1';
            }
        }
        cells.push_back(c);
        at = end;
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
