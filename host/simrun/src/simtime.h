// Times on simrun's command line and in its messages, in the kernel's unit
// (picoseconds).
#pragma once

#include <cstdint>
#include <string>

namespace simrun {

// "100ns", "2 us", "15000" (picoseconds): false for anything else, and for a
// time that does not fit 63 bits.
bool ParseTime(const std::string& text, int64_t& ps);
// The time in the largest unit that shows it exactly ("1500 ps" -> "1500ps",
// "2000000 ps" -> "2us").
std::string FormatTime(int64_t ps);

}  // namespace simrun
