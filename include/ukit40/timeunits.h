// Time and frequency units: names, parsing, conversion and rescaling of
// times and frequencies held as a double with a unit identifier.
//
// Time units: 0 "fs", 1 "ps", 2 "ns", 3 "us", 4 "ms", 5 "sec", 6 "min",
// 7 "hr" (1000 between neighbours up to sec, then 60 and 60).
// Frequency units: 0 "Hz", 1 "kHz", 2 "MHz", 3 "GHz".
#pragma once

#include <cstdint>

namespace ukit {

inline constexpr int kTimeUnitCount = 8;
inline constexpr int kFreqUnitCount = 4;

// Number of units i in one unit i+1, for i = 0..6.
extern const int32_t kTimeStepFactors[7];

// The time in the to-unit.  Towards a larger unit the value is multiplied by
// the reciprocal of the product of the step factors (not divided by the
// product), so 5 fs in ns is 4.9999999999999996e-06.  Units must be 0..7.
double ChangeTime(double value, uint32_t fromUnit, uint32_t toUnit);
// The frequency in the to-unit (units 0..3).
double ChangeFrequency(double value, uint32_t fromUnit, uint32_t toUnit);
// The period of a frequency, in a time unit (a frequency of 0: infinity).
double PeriodFromFreq(double frequency, uint32_t freqUnit, uint32_t timeUnit);
// The frequency of a period, in a frequency unit.
double FreqFromPeriod(double period, uint32_t timeUnit, uint32_t freqUnit);

// "fs" .. "hr"; nullptr for 8 and above.
const char* UnitNameFromID(uint32_t unit);
// "Hz" .. "GHz"; "" for 4 and above.
const char* GetFreqUnitName(uint32_t unit);
// The time unit whose name equals the text ignoring case (no trimming, no
// prefixes); -1 when none.
int UnitIDFromName(const char* text);

// Reads "<number> <unit>".  False only for a null text, a text that is empty
// or blank, or one whose part after the leading blanks is longer than 127
// characters (outputs then untouched).  The number is the leading run of
// digits, '.' and '-' (read with atof); the unit is the whole rest after the
// blanks that follow the number, -1 when it names no unit.
bool TextToTime(const char* text, double* value, int* unit);

// Rescale a value to the largest unit in which it stays at least 1.
void ScaleNumber(double* value, int* unit);
// ... as long as the value stays a whole number.
void ScaleNumberNoFloat(double* value, int* unit);
// ... as long as the value keeps at most `fractionDigits` decimals.
void ScaleNumberMaxFloat(double* value, int* unit, int fractionDigits);

}  // namespace ukit
