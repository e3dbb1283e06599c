// What the tests that compare simrun with ghdl share: stimulator formulas as
// VHDL processes, list files read back, and a Verilog netlist made a library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace simrun_tests {

// A simrun stimulator formula ("0 0ns, 1 5ns -r 10ns") as a VHDL process
// (times in whole ns).
std::string VhdlProcess(const std::string& port, const std::string& formula);

// A list file's rows by time (ps), each the values of its columns.
std::map<int64_t, std::map<std::string, std::string>> ListRows(const std::string& text);

// Verilog netlist `verilog` (top module `top`, on the cells of
// examples/yosys/simprim_cells.v) written by yosys as EDIF to `dir`/d.edf,
// and that translated by netxlate into the ELB library `dir`/lib.
::testing::AssertionResult NetlistLibrary(const std::filesystem::path& dir, const std::filesystem::path& verilog,
                                          const std::string& top);

}  // namespace simrun_tests
