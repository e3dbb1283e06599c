// IEEE 1076.4 (VITAL, 1995) inside the kernel: what the truth and state
// tables, the delays and glitch handling, the timing checks and the built-in
// cells share: TIME in record words, the reductions of logic values, names
// as VHDL strings, range records, the time image of the reports and the
// report stream.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/builtins/builtins.h"
#include "kernel/builtins/std_logic.h"

namespace builtins::vital {

// TIME: a signed 64-bit count of picoseconds; TIME'HIGH.
using Time = int64_t;
inline constexpr Time kTimeHigh = INT64_MAX;
inline constexpr Time kTimeLow = INT64_MIN;

// A TIME in record words: two words, the low word first.  Records lie in
// value tables of 32-bit words, so a TIME is never read as an aligned int64.
inline Time LoadTime(const Word* w) { return static_cast<Time>(uint64_t(w[0]) | (uint64_t(w[1]) << 32)); }
inline void StoreTime(Word* w, Time t) {
    w[0] = static_cast<Word>(uint64_t(t));
    w[1] = static_cast<Word>(uint64_t(t) >> 32);
}

// Sums and differences of TIMEs that stop at TIME'HIGH and TIME'LOW instead
// of wrapping round.
inline Time AddTime(Time a, Time b) {
    Time r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kTimeHigh : kTimeLow;
    return r;
}
inline Time SubTime(Time a, Time b) {
    Time r;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kTimeHigh : kTimeLow;
    return r;
}

// The IEEE 1164 reductions; a word outside the type reads as 'X'.
inline Word X01(Word v) { return v < 9 ? ieee::cvt_to_x01[v] : sl::X; }
inline Word X01Z(Word v) { return v < 9 ? ieee::cvt_to_x01z[v] : sl::X; }
inline Word UX01(Word v) { return v < 9 ? ieee::cvt_to_ux01[v] : sl::X; }
inline Word Not(Word v) { return v < 9 ? ieee::not_table[v] : sl::X; }
inline Word And(Word a, Word b) { return a < 9 && b < 9 ? ieee::and_table[a][b] : sl::X; }
inline Word Or(Word a, Word b) { return a < 9 && b < 9 ? ieee::or_table[a][b] : sl::X; }
inline Word Xor(Word a, Word b) { return a < 9 && b < 9 ? ieee::xor_table[a][b] : sl::X; }

// A VHDL string: one 32-bit word per character, the character in the low
// byte.
struct Name {
    const Word* chars = nullptr;
    uint32_t length = 0;
};
void AppendName(std::string& out, Name n);

// The cell-side range record {flags, left, right}: bit 0 of the flags set
// for an ascending range.  Its element count, 0 when negative.
struct RangeRecord {
    Word flags;
    int32_t left, right;
};
static_assert(sizeof(RangeRecord) == 12);
uint32_t RangeLength(const RangeRecord& r);
inline constexpr Word kRangeTo = 65;  // "to", as constant records write it

// The time image of the reports: nanoseconds with at most three decimals,
// trailing zeros dropped ("12.345 ns", "12 ns", "0.005 ns", "-1.5 ns").
std::string TimeImage(Time ps);
void AppendTimeImage(std::string& out, Time ps);

// KP_ReportStream: builds the text only when the reporter prints reports of
// this severity; otherwise the reporter still sees the suppressed report
// (it may request a break).
template <class Build>
void ReportStream(Reporter* r, int32_t severity, Build&& build) {
    if (!r) return;
    if (r->Prints(severity))
        r->Report(severity, build());
    else
        r->Suppressed(severity);
}

// The glitch switch: on at load, for the life of the library.
// SetVitalGlitchMessages returns the previous setting.
bool SetVitalGlitchMessages(bool on);
bool VitalGlitchMessages();

}  // namespace builtins::vital
