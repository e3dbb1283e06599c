// Times of the waveform editor: the unit table, the choice of a display unit,
// conversions, formatting with a precision and parsing of typed times; the
// time stamp and the texts of vector type names and index ranges.
//
// A time is a signed 64-bit count of the base unit, ps.
#pragma once

#include <cstdint>
#include <string>

namespace tracecore {
class KTypeInfo;
}

namespace tpad {

// A position in simulated time: ordered by time, then by delta.  Not packed:
// its fields are handed around by reference, which needs them aligned.
struct KTimeStamp {
    int64_t time = 0;
    uint32_t delta = 0;

    friend bool operator==(const KTimeStamp& a, const KTimeStamp& b) { return a.time == b.time && a.delta == b.delta; }
    friend bool operator!=(const KTimeStamp& a, const KTimeStamp& b) { return !(a == b); }
    friend bool operator<(const KTimeStamp& a, const KTimeStamp& b) {
        return a.time < b.time || (a.time == b.time && a.delta < b.delta);
    }
    friend bool operator>(const KTimeStamp& a, const KTimeStamp& b) { return b < a; }
    friend bool operator<=(const KTimeStamp& a, const KTimeStamp& b) { return !(b < a); }
    friend bool operator>=(const KTimeStamp& a, const KTimeStamp& b) { return !(a < b); }
};

inline constexpr int kUnitCount = 8;
inline constexpr int64_t kMaxTime = INT64_MAX;

// "fs", "ps", "ns", "us", "ms", "sec", "min", "hr".
const char* UnitName(int unit);
int GetBaseTimeUnit();
int ChooseTimeUnit(int64_t time);
double ConvertTimeUnits(double value, int from, int to);
// A negative unit is chosen; a negative precision means 3.
std::string FormatTime(const int64_t& time, bool withUnit, int unit, int precision);
bool ParseTime(const std::string& text, int64_t& time, int64_t& unitFactor, int& unit, char& sign, int defaultUnit);
int UnitIndexFromName(const std::string& name, int defaultUnit);

std::string& FormatIndexRange(std::string& text, const tracecore::KTypeInfo* type, int& left, int& right);
bool ParseVectorType(const std::string& text, std::string& name, int& left, int& right);
bool ParseIndexRange(const std::string& text, int& left, int& right);
bool IsVectorTypeName(const std::string& name);

}  // namespace tpad
