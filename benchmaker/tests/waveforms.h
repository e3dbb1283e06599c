// Value changes of a waveform, read from an event stream and from a VCD
// file, in one form so that a testbench's dump can be compared with the
// waveform it came from.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bmtest {

// Per top-level signal name: (time in ps, value) at every change, the last
// value of each time only.  Values: one character per std_logic element
// (upper case), integers in decimal.
using Changes = std::map<std::string, std::vector<std::pair<int64_t, std::string>>>;

Changes ReadStreamChanges(const std::string& text);
// Names without their index ranges ("v[3:0]" is "v").
Changes ReadVcdChanges(const std::string& text);

// The changes before `end`, as text for failure messages.
std::string Describe(const std::vector<std::pair<int64_t, std::string>>& changes, int64_t end);

}  // namespace bmtest
