// Time units of VHDL's TIME, the one table every program reads them from,
// the parser of typed times and the two ways times are written.
//
// Units are numbered 0 "fs", 1 "ps", 2 "ns", 3 "us", 4 "ms", 5 "sec",
// 6 "min", 7 "hr" (1000 between neighbours up to sec, then 60 and 60); ELB
// files write them as the codes 240 + number.  The simulator counts time in
// ps (unit 1): a time it cannot hold (1.5 ps) is refused, never rounded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

inline constexpr int kTimeUnitCount = 8;
inline constexpr int kFs = 0, kPs = 1, kNs = 2, kUs = 3, kMs = 4, kSec = 5, kMin = 6, kHr = 7;
// ELB files' code of unit 0; unit u is kElbTimeCodeFs + u.
inline constexpr uint32_t kElbTimeCodeFs = 240;

struct TimeUnit {
    const char* name;
    int64_t fs;  // femtoseconds in one unit (hr: 3.6e18, still inside 63 bits)
};
// Indexed by unit number.
inline constexpr TimeUnit kTimeUnits[kTimeUnitCount] = {
    {"fs", 1},
    {"ps", 1000},
    {"ns", 1000000},
    {"us", 1000000000},
    {"ms", 1000000000000},
    {"sec", 1000000000000000},
    {"min", 60000000000000000},
    {"hr", 3600000000000000000},
};

// The unit's name; nullptr outside 0..7.
constexpr const char* TimeUnitName(int unit) {
    return unit >= 0 && unit < kTimeUnitCount ? kTimeUnits[unit].name : nullptr;
}
// Picoseconds in one unit: 0 for fs, which is below the simulator's count.
constexpr int64_t TimeUnitPs(int unit) {
    return unit >= 0 && unit < kTimeUnitCount ? kTimeUnits[unit].fs / 1000 : 0;
}
// The same as a double (fs: 0.001).  Every factor in fs is a double exactly,
// so the one division gives the nearest double to the factor in ps.
constexpr double TimeUnitPsReal(int unit) {
    return unit >= 0 && unit < kTimeUnitCount ? double(kTimeUnits[unit].fs) / 1000.0 : 0.0;
}
// Units of `unit` in one unit + 1, for unit 0..6 (1000 ... 1000, 60, 60).
constexpr int64_t TimeUnitStep(int unit) {
    return unit >= 0 && unit + 1 < kTimeUnitCount ? kTimeUnits[unit + 1].fs / kTimeUnits[unit].fs : 0;
}
// The unit named by `name` (any letter case unless `exactCase`); -1 for none.
int TimeUnitFromName(std::string_view name, bool exactCase = false);
// The unit of an ELB code 240..247; -1 for any other code.
inline int TimeUnitFromElbCode(uint32_t code) {
    return code >= kElbTimeCodeFs && code < kElbTimeCodeFs + kTimeUnitCount ? int(code - kElbTimeCodeFs) : -1;
}

enum class TimeError {
    None,
    NotATime,      // no digits, or something after the unit
    UnknownUnit,   // letters that name no unit
    NoUnit,        // a bare number where a unit is required
    Negative,      // a minus sign where times cannot be negative
    TooFine,       // a fraction the resolution cannot hold (1.5 ps, 0.25 ps)
    TooLarge,      // beyond 63 bits of the resolution
};

struct TimeSyntax {
    int defaultUnit = kPs;       // unit of a bare number; -1: a unit is required
    int resolution = kPs;        // the unit the result counts
    bool exactCase = false;      // "NS" is refused when set
    bool allowNegative = false;  // a leading '-'
};

// Reads "100ns", "2.5 us", "15000" (a bare number in the default unit),
// with blanks before, between and after.  The number is decimal (digits,
// an optional point and fraction), read exactly: "2.5ns" is 2500 ps, "1.5ps"
// is TooFine.  On success `out` is the time in the resolution's unit and
// `*unit` (when given) the unit written, or the default unit.
TimeError ParseTime(std::string_view text, int64_t& out, const TimeSyntax& syntax = {}, int* unit = nullptr);
// What was wrong, as a phrase for a message: "is not a time such as 100ns",
// "names no time unit (fs, ps, ns, us, ms, sec, min, hr)", ...
std::string TimeErrorText(TimeError error, const TimeSyntax& syntax = {});

// A count of picoseconds in the largest unit that shows it exactly, as
// command lines write times: "1500ps", "2us", "0ps".
std::string FormatTimeCompact(int64_t ps);
// The same with a blank before the unit, as VHDL writes times: "1500 ps",
// "2 us", "0 ps".
std::string FormatTimeSpaced(int64_t ps);

}  // namespace plat
