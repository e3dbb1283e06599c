/*
 * Converts times and frequencies between units given by index, reads a time and its unit from
 * text, and moves values to larger units. A higher index means a larger unit: entry i of
 * kTimeStepFactors is the number of units i in one unit i + 1, while frequency units are 1000
 * apart. Conversions between period and frequency pass through hertz and seconds, which is time
 * unit 5.
 */
#include <ukit40/timeunits.h>

#include <platform/text.h>
#include <platform/timeunits.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ukit {

// Stops the build if the two unit counts drift apart, since UnitNameFromID checks against one and
// indexes the platform's names with it.
static_assert(kTimeUnitCount == plat::kTimeUnitCount);
const int32_t kTimeStepFactors[7] = {
    int32_t(plat::TimeUnitStep(0)), int32_t(plat::TimeUnitStep(1)), int32_t(plat::TimeUnitStep(2)),
    int32_t(plat::TimeUnitStep(3)), int32_t(plat::TimeUnitStep(4)), int32_t(plat::TimeUnitStep(5)),
    int32_t(plat::TimeUnitStep(6))};

namespace {
const char* const kFreqNames[kFreqUnitCount] = {"Hz", "kHz", "MHz", "GHz"};
}  // namespace

double ChangeTime(double value, uint32_t from, uint32_t to) {
    double factor = 1.0;
    if (from != to) {
        const uint32_t lo = from < to ? from : to;
        const uint32_t hi = from < to ? to : from;
        // Multiplies the steps between the two units: from 2 to 0 these are entries 1 and 0. The
        // test against 7 keeps a unit that is too large from reading past the table.
        for (uint32_t i = lo; i < hi && i < 7; ++i) factor *= kTimeStepFactors[i];
        // Multiplied by the reciprocal, not divided by the product: the last
        // bit differs for some values, and callers truncate the result.
        if (from < to) factor = 1.0 / factor;
    }
    return factor * value;
}

double ChangeFrequency(double value, uint32_t from, uint32_t to) {
    double factor = 1.0;
    // Runs once per step between the units; adding -1 to the unsigned index wraps round and so
    // counts down. From MHz to Hz the factor is 1000 * 1000.
    for (uint32_t i = from; i != to; i += (from < to ? 1 : -1)) factor *= 1000.0;
    if (from < to) factor = 1.0 / factor;
    return value * factor;
}

double PeriodFromFreq(double frequency, uint32_t freqUnit, uint32_t timeUnit) {
    const double hz = ChangeFrequency(frequency, freqUnit, 0);
    // The number of time units in one second; divided by the cycles per second it gives the length
    // of one cycle.
    const double second = ChangeTime(1.0, 5, timeUnit);
    return second / hz;
}

double FreqFromPeriod(double period, uint32_t timeUnit, uint32_t freqUnit) {
    const double seconds = ChangeTime(period, timeUnit, 5);
    return ChangeFrequency(1.0 / seconds, 0, freqUnit);
}

const char* UnitNameFromID(uint32_t unit) { return unit < kTimeUnitCount ? plat::TimeUnitName(int(unit)) : nullptr; }

const char* GetFreqUnitName(uint32_t unit) { return unit < kFreqUnitCount ? kFreqNames[unit] : ""; }

int UnitIDFromName(const char* text) { return text ? plat::TimeUnitFromName(text) : -1; }

// True means that the text was not blank and had at most 127 characters after its leading blanks,
// not that a number was found: "ns" gives the value 0. Either output pointer may be null.
bool TextToTime(const char* text, double* value, int* unit) {
    if (!text) return false;
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    const size_t len = std::strlen(text);
    if (len == 0 || len > 127) return false;
    char copy[128];
    std::memcpy(copy, text, len + 1);
    // No exponent and no '+', and the unit is the whole rest (a trailing
    // blank spoils it): texts typed and stored earlier read this way.
    size_t n = 0;
    while (copy[n] && (std::isdigit(static_cast<unsigned char>(copy[n])) || copy[n] == '.' || copy[n] == '-')) ++n;
    if (unit) {
        const char* rest = copy + n;
        while (*rest && std::isspace(static_cast<unsigned char>(*rest))) ++rest;
        *unit = UnitIDFromName(rest);
    }
    copy[n] = '\0';
    if (value) *value = std::atof(copy);
    return true;
}

namespace {
enum class ScaleForm { Any, NoFloat, MaxFloat };

void Scale(double* value, int* unit, ScaleForm form, int digits) {
    if (!value || !unit || *unit < 0 || *unit > 7) return;
    const double k = form == ScaleForm::MaxFloat ? std::pow(10.0, digits) : 1.0;
    while (*unit < 7) {
        const double factor = kTimeStepFactors[*unit];
        // Written as a negation so that NaN stops the loop too.
        if (!(*value >= factor)) break;
        if (form == ScaleForm::NoFloat && std::fmod(*value, factor) != 0.0) break;
        if (form == ScaleForm::MaxFloat && std::fmod(*value * k, factor) != 0.0) break;
        *value /= factor;
        ++*unit;
    }
}
}  // namespace

void ScaleNumber(double* value, int* unit) { Scale(value, unit, ScaleForm::Any, 0); }
void ScaleNumberNoFloat(double* value, int* unit) { Scale(value, unit, ScaleForm::NoFloat, 0); }
void ScaleNumberMaxFloat(double* value, int* unit, int fractionDigits) {
    Scale(value, unit, ScaleForm::MaxFloat, fractionDigits);
}

}  // namespace ukit
