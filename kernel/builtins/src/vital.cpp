// What the VITAL routines share: names, range records, the time image and
// the glitch switch.
#include "kernel/builtins/vital.h"

namespace builtins::vital {

void AppendName(std::string& out, Name n) {
    for (uint32_t i = 0; i < n.length; ++i) out.push_back(static_cast<char>(n.chars[i] & 0xFF));
}

uint32_t RangeLength(const RangeRecord& r) {
    int64_t n = (r.flags & 1) ? int64_t(r.right) - r.left + 1 : int64_t(r.left) - r.right + 1;
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

void AppendTimeImage(std::string& out, Time ps) {
    // The magnitude as unsigned, so that TIME'LOW has one as well.
    uint64_t m = ps < 0 ? 0 - static_cast<uint64_t>(ps) : static_cast<uint64_t>(ps);
    if (ps < 0) out.push_back('-');
    out += std::to_string(m / 1000);
    uint32_t frac = static_cast<uint32_t>(m % 1000);
    if (frac) {
        char digits[4] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
        int n = 3;
        while (digits[n - 1] == '0') --n;
        out.push_back('.');
        out.append(digits, n);
    }
    out += " ns";
}

std::string TimeImage(Time ps) {
    std::string s;
    AppendTimeImage(s, ps);
    return s;
}

namespace {
bool gGlitchMessages = true;
}

bool SetVitalGlitchMessages(bool on) {
    bool previous = gGlitchMessages;
    gGlitchMessages = on;
    return previous;
}

bool VitalGlitchMessages() { return gGlitchMessages; }

}  // namespace builtins::vital
