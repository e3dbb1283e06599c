// What the tests that compare simrun with ghdl share: stimulator formulas as
// VHDL processes and list files read back.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace simrun_tests {

// A simrun stimulator formula ("0 0ns, 1 5ns -r 10ns") as a VHDL process
// (times in whole ns).
std::string VhdlProcess(const std::string& port, const std::string& formula);

// A list file's rows by time (ps), each the values of its columns.
std::map<int64_t, std::map<std::string, std::string>> ListRows(const std::string& text);

}  // namespace simrun_tests
