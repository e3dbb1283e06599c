/*
 * Converts between texts with a unit, such as "1.5 GHz", and plain doubles in a base unit:
 * picoseconds for times, MHz for frequencies. StringToVal parses a text and reports the index of
 * the unit it found. GetShiftedString goes the other way and asks GetBestUnit for a unit when the
 * caller's index is out of range. The isTime flag selects the table, and a unit index is a
 * position in that table, so reordering entries changes what callers' indexes mean.
 */
#include "tracecore/unittext.h"

#include "platform/text.h"
#include "platform/timeunits.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tracecore {

namespace {
struct Unit {
    const char* name;
    double factor;  // base units per unit
};
// Times in ps, from the one table of time units.
constexpr Unit TimeUnitAt(int u) { return {plat::TimeUnitName(u), plat::TimeUnitPsReal(u)}; }
constexpr Unit kTime[] = {TimeUnitAt(0), TimeUnitAt(1), TimeUnitAt(2), TimeUnitAt(3),
                          TimeUnitAt(4), TimeUnitAt(5), TimeUnitAt(6), TimeUnitAt(7)};
static_assert(std::size(kTime) == plat::kTimeUnitCount);
constexpr Unit kFreq[] = {{"Hz", 1e-6}, {"kHz", 1e-3}, {"MHz", 1}, {"GHz", 1e3}};

template <size_t N>
int FindUnit(const Unit (&units)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (plat::EqualNoCase(units[i].name, name)) return int(i);
    return -1;
}
}  // namespace

bool StringToVal(const std::string& text, double& value, double& second, int& unit, int& flag, bool isTime) {
    // The outputs are reset first, so after a failure unit is -1 while value keeps what the caller
    // had in it.
    second = 0;
    flag = 0;
    unit = -1;
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t') ++s;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // strtod also accepts "inf" and "nan" and returns infinity on overflow; the finite check
    // refuses all of these.
    if (end == s || !std::isfinite(v)) return false;
    std::string rest(end);
    const size_t b = rest.find_first_not_of(" \t");
    rest = b == std::string::npos ? std::string() : rest.substr(b, rest.find_last_not_of(" \t") - b + 1);
    int u;
    // A bare number takes a default unit by index, which is MHz for frequencies.
    if (rest.empty())
        u = isTime ? 1 : 2;
    else if (isTime)
        u = rest == "s" ? plat::kSec : plat::TimeUnitFromName(rest);  // "s": texts written so earlier
    else
        u = FindUnit(kFreq, rest);
    if (u < 0) return false;
    long double scaled = static_cast<long double>(v) * (isTime ? kTime[u].factor : kFreq[u].factor);
    // Decimal texts such as "333.333 ns" land a hair off the whole number
    // they name; such values snap to it.
    const long double whole = std::nearbyintl(scaled);
    // The tolerance is relative above 1 and absolute below it, so a result within 1e-9 of zero
    // becomes 0.
    if (std::fabs(scaled - whole) <= 1e-9L * std::max<long double>(1.0L, std::fabs(whole))) scaled = whole;
    value = static_cast<double>(scaled);
    unit = u;
    return true;
}

int GetBestUnit(double value, bool isTime) {
    const double a = std::fabs(value);
    if (a == 0) return isTime ? 1 : 2;
    int best = 0;
    const int n = isTime ? 8 : 4;
    // The last match wins, which is the largest fitting unit only while factors ascend. 0.5 MHz
    // passes Hz and kHz but not MHz, so it shows as "500 kHz".
    for (int i = 0; i < n; ++i)
        if (a >= (isTime ? kTime[i].factor : kFreq[i].factor)) best = i;
    return best;
}

std::string GetShiftedString(double value, int, int unit, bool isTime) {
    const int n = isTime ? 8 : 4;
    if (unit < 0 || unit >= n) unit = GetBestUnit(value, isTime);
    const double shown = value / (isTime ? kTime[unit].factor : kFreq[unit].factor);
    char buf[64];
    // Fifteen significant digits hide binary rounding noise, so 0.1 prints as "0.1".
    std::snprintf(buf, sizeof buf, "%.15g", shown);
    return std::string(buf) + " " + (isTime ? kTime[unit].name : kFreq[unit].name);
}

}  // namespace tracecore
