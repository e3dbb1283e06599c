// Runs generated VHDL through ghdl (-a, -e, -r) and collects what the design
// reports: each `report "R<k> <text>"` line with the assertion warnings that
// came before it since the previous one.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bt {

struct GhdlCase {
    std::string text;                   // what followed "R<k> "
    std::vector<std::string> warnings;  // assertion messages before it
};

struct GhdlRun {
    bool ok = false;
    std::string log;                // everything ghdl printed, for failure messages
    std::map<int, GhdlCase> cases;  // by k
};

// Analyses, elaborates and runs `source` (top entity `top`) in a scratch
// folder with the given options (e.g. {"--std=93", "-fsynopsys"}); runOptions
// go after the top entity of the run (e.g. "--assert-level=none").
// Assertion messages are kept as "<LABEL>: <text>" with the kernel's report
// labels ("WARNING: ", "FAILURE: ", ...).
GhdlRun RunGhdl(const std::string& source, const std::string& top, const std::vector<std::string>& options,
                const std::vector<std::string>& runOptions = {});

// VHDL text shared by the generated designs: a function img(...) that writes
// std_ulogic_vector, std_logic_vector (and, when `arith`, UNSIGNED and SIGNED)
// values as strings of "UX01ZWLH-".
std::string VhdlImageFunctions(bool arith);

}  // namespace bt
