// Times and frequencies as texts with units, as the waveform tools show and
// read them.  Times are in picoseconds ("fs", "ps", "ns", "us", "ms", "sec",
// "min", "hr"; units 0 to 7), frequencies in megahertz ("Hz", "kHz", "MHz",
// "GHz"; units 0 to 3).
#pragma once

#include <string>

namespace tracecore {

// Reads a number with an optional unit (a time without one is in ps, a
// frequency in MHz).  True with `value` in the base unit and `unit` the unit
// read; false with `unit` -1 for anything else.  `second` and `flag` are 0.
bool StringToVal(const std::string& text, double& value, double& second, int& unit, int& flag, bool isTime);
// The largest unit in which the value is at least 1 (ps or MHz for 0).
int GetBestUnit(double value, bool isTime);
// The value in the unit, with as many decimals as it needs (at most 15
// significant digits), a blank and the unit's name.
std::string GetShiftedString(double value, int digits, int unit, bool isTime);

}  // namespace tracecore
