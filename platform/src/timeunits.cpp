/*
 * Reads times such as 1.5ns into whole counts of a chosen resolution, and writes picosecond counts
 * back as text. ParseTime splits the text, finds the unit through TimeUnitFromName and computes in
 * femtoseconds, refusing a value that would need rounding. Its TimeError becomes a message in
 * TimeErrorText. The two Format functions share LargestExactUnit and differ only in the space
 * before the unit.
 */
#include "platform/timeunits.h"

#include "platform/text.h"

namespace plat {

int TimeUnitFromName(std::string_view name, bool exactCase) {
    for (int u = 0; u < kTimeUnitCount; ++u)
        if (exactCase ? name == kTimeUnits[u].name : EqualNoCase(name, kTimeUnits[u].name)) return u;
    return -1;
}

namespace {

// These tests know ASCII only and, unlike the <cctype> functions, do not depend on the locale.
bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

TimeError ParseTime(std::string_view s, int64_t& out, const TimeSyntax& syntax, int* unitOut) {
    size_t i = 0;
    while (i < s.size() && Blank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    // The whole and the fraction digits read apart and scaled in integers:
    // exact, where a double would round 0.1 before the unit scales it.
    const size_t wholeStart = i;
    while (i < s.size() && Digit(s[i])) ++i;
    std::string_view whole = s.substr(wholeStart, i - wholeStart), fraction;
    if (i < s.size() && s[i] == '.') {
        const size_t f = ++i;
        while (i < s.size() && Digit(s[i])) ++i;
        fraction = s.substr(f, i - f);
    }
    // One side of the point is enough, so "5." and ".5" pass while "." does not. This must come
    // before the zeros are stripped, since "0" then becomes empty and counts as 0.
    if (whole.empty() && fraction.empty()) return TimeError::NotATime;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    while (i < s.size() && Blank(s[i])) ++i;
    size_t u = i;
    while (i < s.size() && Letter(s[i])) ++i;
    const std::string_view unitName = s.substr(u, i - u);
    while (i < s.size() && Blank(s[i])) ++i;
    if (i != s.size()) return TimeError::NotATime;
    // A negative default means that the text must name its unit, even for zero.
    int unit = syntax.defaultUnit;
    if (!unitName.empty()) {
        unit = TimeUnitFromName(unitName, syntax.exactCase);
        if (unit < 0) return TimeError::UnknownUnit;
    } else if (unit < 0) {
        return TimeError::NoUnit;
    }
    // Goes by the sign and not the value, so "-0ns" is refused too.
    if (negative && !syntax.allowNegative) return TimeError::Negative;
    // 10^19 of the smallest unit is beyond 63 bits of any resolution; no
    // unit (at most 3.6e18 fs) makes 19 or more fraction digits whole fs.
    if (whole.size() >= 20) return TimeError::TooLarge;
    if (fraction.size() >= 20) return TimeError::TooFine;
    __extension__ typedef unsigned __int128 U128;
    auto number = [](std::string_view d) {
        U128 n = 0;
        for (char c : d) n = n * 10 + unsigned(c - '0');
        return n;
    };
    // At most 19 digits times 3.6e18 stays below 3.6e37, and the sum of two such products still
    // fits 128 bits.
    const U128 unitFs = U128(kTimeUnits[unit].fs);
    U128 pow10 = 1;
    for (size_t k = 0; k < fraction.size(); ++k) pow10 *= 10;
    const U128 fractionFs = number(fraction) * unitFs;
    // Half a femtosecond ends here: 5 * 1 is not divisible by 10.
    if (fractionFs % pow10 != 0) return TimeError::TooFine;
    const U128 fs = number(whole) * unitFs + fractionFs / pow10;
    const U128 resolutionFs = U128(kTimeUnits[syntax.resolution].fs);
    // With a resolution of ps, 1.5ns is 1500000 fs and gives 1500, while 1.0005ns is 1000500 fs
    // and leaves 500 over.
    if (fs % resolutionFs != 0) return TimeError::TooFine;
    const U128 v = fs / resolutionFs;
    // The same limit holds for both signs, so the negation below cannot overflow. out and unitOut
    // are written only on success.
    if (v > U128(INT64_MAX)) return TimeError::TooLarge;
    out = negative ? -int64_t(v) : int64_t(v);
    if (unitOut) *unitOut = unit;
    return TimeError::None;
}

// Each text is a predicate, to be put after the time it speaks of.
std::string TimeErrorText(TimeError error, const TimeSyntax& syntax) {
    const char* res = TimeUnitName(syntax.resolution);
    switch (error) {
    case TimeError::None:
        return "is a time";
    case TimeError::NotATime:
        return "is not a time such as 100ns";
    case TimeError::UnknownUnit:
        return "names no time unit (fs, ps, ns, us, ms, sec, min, hr)";
    case TimeError::NoUnit:
        return "has no time unit (such as 100ns)";
    case TimeError::Negative:
        return "is negative";
    case TimeError::TooFine:
        return std::string("is finer than the resolution (") + res + "): it would have to be rounded";
    case TimeError::TooLarge:
        return std::string("is too large (more than 2^63-1 ") + res + ")";
    }
    return "is not a time";
}

namespace {

// The unit from ps upwards in which `ps` shows as a whole number, largest
// first; the count in that unit.
int LargestExactUnit(int64_t& count) {
    int unit = kPs;
    // Zero divides by every step and would otherwise climb to the largest unit.
    if (count == 0) return unit;
    // 1500000 ps becomes 1500 ns and stops there, as 1500 is not a multiple of 1000.
    while (unit + 1 < kTimeUnitCount && count % TimeUnitStep(unit) == 0) {
        count /= TimeUnitStep(unit);
        ++unit;
    }
    return unit;
}

}  // namespace

std::string FormatTimeCompact(int64_t ps) {
    // Also rescales ps through the reference, so it has to run before the number is printed.
    int unit = LargestExactUnit(ps);
    return std::to_string(ps) + kTimeUnits[unit].name;
}

std::string FormatTimeSpaced(int64_t ps) {
    int unit = LargestExactUnit(ps);
    return std::to_string(ps) + " " + kTimeUnits[unit].name;
}

}  // namespace plat
