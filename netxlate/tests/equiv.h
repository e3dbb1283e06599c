// Equivalence of converted netlists with a reference: the same random vectors
// drive the VHDL that the converter wrote (simulated by ghdl) and a Verilog
// model (simulated by iverilog), and the outputs must agree after every
// vector.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace nxtest {

namespace fs = std::filesystem;

struct SimPort {
    std::string vhdl;     // as the VHDL entity declares it (an extended identifier keeps its backslashes)
    std::string verilog;  // the same name in Verilog
    char dir = 'i';       // 'i' in, 'o' out, 'b' inout
    int width = 0;        // 0 for std_logic, else the length of the vector
    bool operator==(const SimPort& o) const {
        return vhdl == o.vhdl && verilog == o.verilog && dir == o.dir && width == o.width;
    }
};

// The ports of entity `top` in VHDL text; fails the test when there is none.
std::vector<SimPort> EntityPorts(const std::string& vhdl, const std::string& top);

// The ports of the design's top cell in an EDIF netlist, named as the
// netlist names them (rename texts), each with its direction and array width.
std::vector<SimPort> EdifPorts(const std::string& edif);

struct Stimulus {
    int vectors = 200;
    unsigned seed = 1;
    // Inputs set after the others in every vector, so that their edges see
    // settled data (clocks, asynchronous controls), by Verilog name.
    std::set<std::string> clocks;
    // Values of inputs before the first vector ('0' when not given), by
    // Verilog name: an edge-sensitive input starts at its inactive level, so
    // that the start of the simulation is not taken for an edge.
    std::map<std::string, char> initial;
};

// Applies the same random vectors to `top` as VHDL (`vhdlFiles` analysed in
// `dir` in order, ghdl) and as Verilog (`verilogFiles`, iverilog) and
// expects the same outputs.  Where the Verilog output is x any value is
// accepted; where it is z, the VHDL may show 'U' (a port nothing drives).
void ExpectSimulatesLike(const fs::path& dir, const std::vector<std::string>& vhdlFiles,
                         const std::vector<std::string>& verilogFiles, const std::string& top,
                         const std::vector<SimPort>& ports, const Stimulus& stimulus);

// Standard output of a Verilog simulation of `files` (iverilog and vvp), or
// a failure of the test.
std::string RunVerilog(const fs::path& dir, const std::vector<std::string>& files);

// A netlist, its mapping and leaf cells, and the Verilog that it must
// behave like.
struct NetlistCase {
    fs::path edif;
    fs::path mapping;
    std::vector<fs::path> cells;  // VHDL models of the leaf cells
    std::string package;          // the package that declares their components (e.g. "work.lib.all")
    std::vector<fs::path> verilog;
    std::string top;  // the top entity or module
    Stimulus stimulus;
};

// Converts the netlist with -v, and with -e read back into VHDL by
// elb2vhdl.py, checks that both keep every port of the netlist's interface,
// and expects each to simulate like the Verilog.
void ExpectEquivalentInBothModes(const NetlistCase& c);

// Converts the netlist with -v and -e (read back by elb2vhdl.py) and expects
// ghdl to analyse the cells and each result.
void ExpectAnalysesInBothModes(const NetlistCase& c);

}  // namespace nxtest
