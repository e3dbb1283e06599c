// Clock parameters of the clock dialog and the formula they give.
#include <cmath>
#include <cstdlib>

#include <ukit40/timeunits.h>

#include <fmt/printf.h>

#include "helpers.h"
#include "wiretools/stimulus.h"

namespace wtools {

using namespace detail;

void CClock::StreamOut(std::string& out) const {
    out = fmt::sprintf("%f;%i;%i;%lld;%i;%i", rateValue_, static_cast<int>(rateUnit_), rateType_ ? 1 : 0,
                       static_cast<long long>(rateOffset_), static_cast<int>(rateCycle_), startLow_ ? 1 : 0);
}

bool CClock::StreamIn(const char* text) {
    if (!text) return false;
    std::vector<std::string> f = SplitSkipEmpty(text, ";");
    if (f.size() < 1) return false;
    rateValue_ = std::atof(f[0].c_str());
    if (f.size() < 2) return false;
    rateUnit_ = static_cast<unsigned char>(std::atoi(f[1].c_str()));
    if (f.size() < 3) return false;
    rateType_ = std::atoi(f[2].c_str()) != 0;
    if (f.size() < 4) return false;
    rateOffset_ = std::atoll(f[3].c_str());
    if (f.size() < 5) return false;
    rateCycle_ = static_cast<unsigned char>(std::atoi(f[4].c_str()));
    if (f.size() < 6) return false;
    startLow_ = std::atoi(f[5].c_str()) != 0;
    return true;
}

namespace {
// Truncated toward zero; times beyond the 64-bit range saturate.
long long WholeTime(double t) {
    t = std::trunc(t);
    if (t >= 9.2233720368547758e18) return INT64_MAX;
    if (t <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<long long>(t);
}
}  // namespace

bool CClock::GenerateFormula(std::string& out, unsigned char unit, int64_t* offset) const {
    out.clear();
    double period =
        rateType_ ? ukit::ChangeTime(rateValue_, rateUnit_, unit) : ukit::PeriodFromFreq(rateValue_, rateUnit_, unit);
    // A frequency of 0 (or a period that is no positive finite time) gives
    // no clock at all rather than a formula with an infinite period.
    if (!std::isfinite(period) || !(period > 0) || period >= 9.2e18) return false;
    double second = static_cast<double>(rateCycle_) * period * 0.01;
    double first = 0;
    if (offset) {
        *offset = rateOffset_;
    } else {
        first = static_cast<double>(rateOffset_);
        second += static_cast<double>(rateOffset_);
    }
    const char level1 = startLow_ ? '0' : '1';
    const char level2 = startLow_ ? '1' : '0';
    out = fmt::sprintf("%c %lld, %c %lld -r %lld", level1, WholeTime(first), level2, WholeTime(second),
                       WholeTime(period));
    return true;
}

}  // namespace wtools
