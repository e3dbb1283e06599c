// VITAL delays: transition delays, path selection, glitch handling.
#include "kernel/builtins/vital_delay.h"

#include <algorithm>
#include <string>

namespace builtins::vital {

using namespace builtins::sl;

namespace {
inline bool IsLow(Word v) { return v == O || v == L; }
inline bool IsHigh(Word v) { return v == I || v == H; }

struct TimingRow {
    const char* text;
    int32_t severity;
};
// A row's position is the message code that TimingMessageText and TimingMessageSeverity index
// with, so rows must keep their order. The three texts that end in "Output signal is: " rely on
// TimingMessage adding the name straight after them.
const TimingRow kTimingMessages[] = {
    {"Vector (array) lengths not equal. ", kError},
    {"No Delay Path Condition TRUE.  0-delay used. Output signal is: ", kWarning},
    {"Path Delay less than time since input. 0 delay used. Output signal is: ", kWarning},
    {"Negative delay. New output value not scheduled. Output signal is: ", kWarning},
};
}  // namespace

// d holds six times of two words each, in the order 01, 10, 0z, z1, 1z, z0. A value that is
// neither low, high nor 'Z' counts as unknown, on either side of the transition.
Time CalcDelay01Z(Word newVal, Word oldVal, const Word* d) {
    const Time tr01 = LoadTime(d), tr10 = LoadTime(d + 2), tr0z = LoadTime(d + 4), trz1 = LoadTime(d + 6),
               tr1z = LoadTime(d + 8), trz0 = LoadTime(d + 10);
    // Rows by the old value, columns by the new one.
    if (IsLow(oldVal)) {
        if (IsLow(newVal)) return tr10;
        if (IsHigh(newVal)) return tr01;
        if (newVal == Z) return tr0z;
        // Leaving a known level for an unknown one takes the shorter of the delays away from it,
        // so the output turns unknown as early as it could change. With tr01 = 5 and tr0z = 3 the
        // result is 3.
        return std::min(tr01, tr0z);
    }
    if (IsHigh(oldVal)) {
        if (IsLow(newVal)) return tr10;
        if (IsHigh(newVal)) return tr01;
        if (newVal == Z) return tr1z;
        return std::min(tr10, tr1z);
    }
    if (oldVal == Z) {
        if (IsLow(newVal)) return trz0;
        if (IsHigh(newVal)) return trz1;
        if (newVal == Z) return std::max(tr0z, tr1z);
        return std::min(trz1, trz0);
    }
    // From an unknown value the longer of the delays that end in the new value counts, so a known
    // level is not shown too early. With tr10 = 4 and trz0 = 7 a new '0' takes 7.
    if (IsLow(newVal)) return std::max(tr10, trz0);
    if (IsHigh(newVal)) return std::max(tr01, trz1);
    if (newVal == Z) return std::max(tr1z, tr0z);
    return std::max(tr10, tr01);
}

Time CalcDelay(DelayForm f, Word newVal, Word oldVal, const Word* delay) {
    switch (f) {
    case DelayForm::Simple: return LoadTime(delay);
    case DelayForm::D01: return CalcDelay01(newVal, oldVal, delay);
    case DelayForm::D01Z: return CalcDelay01Z(newVal, oldVal, delay);
    }
    return 0;
}

void ExtendSimple(Time delay, Word* out) {
    for (int i = 0; i < 6; ++i) StoreTime(out + 2 * i, delay);
}

void Fill01ToZ(const Word* d, Word* out) {
    const Time tr01 = LoadTime(d), tr10 = LoadTime(d + 2);
    // tr01, tr10, tr0z := tr01, trz1 := tr01, tr1z := tr10, trz0 := tr10
    const Time v[6] = {tr01, tr10, tr01, tr01, tr10, tr10};
    for (int i = 0; i < 6; ++i) StoreTime(out + 2 * i, v[i]);
}

void Copy01Z(const Word* d, Word* out) { std::copy(d, d + 12, out); }

// A path record is `step` words long: the time of its input in words 0 and 1, the delays from word
// 2 on, and the condition in the last word, where any nonzero value means true.
Time SelectPathDelay(DelayForm f, const Word* paths, uint32_t n, const Word* defaultDelay, Word newVal, Word oldVal) {
    const uint32_t step = PathWords(f);
    const uint32_t conditionWord = step - 1;
    auto path = [&](uint32_t i) { return paths + size_t(i) * step; };
    // The default delay is worked out before SelectDelay runs, even if a path is then chosen, so
    // defaultDelay must be readable on every call.
    return SelectDelay(
        n, [&](uint32_t i) { return path(i)[conditionWord] != 0; }, [&](uint32_t i) { return LoadTime(path(i)); },
        [&](uint32_t i) { return CalcDelay(f, newVal, oldVal, path(i) + 2); },
        CalcDelay(f, newVal, oldVal, defaultDelay));
}

const char* TimingMessageText(int32_t code) {
    if (code < 0 || code >= int32_t(std::size(kTimingMessages))) return "Unknown error message.";
    return kTimingMessages[code].text;
}

int32_t TimingMessageSeverity(int32_t code) {
    if (code < 0 || code >= int32_t(std::size(kTimingMessages))) return kError;
    return kTimingMessages[code].severity;
}

void TimingMessage(Reporter* r, const char* routine, int32_t code, Name name) {
    // The text is put together inside the callable, so no string is built unless ReportStream
    // calls it.
    ReportStream(r, TimingMessageSeverity(code), [&] {
        std::string s = routine;
        s += ": ";
        s += TimingMessageText(code);
        AppendName(s, name);
        return s;
    });
}

std::string GlitchText(Name name, Word preempted, Time preemptedAt, Word scheduled, Time scheduledAt) {
    std::string text = "VitalGlitch: GLITCH Detected on port ";
    AppendName(text, name);
    text += " ; Preempted Future Value := ";
    text.push_back(ToChar(preempted));
    text += " @ ";
    AppendTimeImage(text, preemptedAt);
    text += "; Newly Scheduled Value := ";
    text.push_back(ToChar(scheduled));
    text += " @ ";
    AppendTimeImage(text, scheduledAt);
    text += ";";
    return text;
}

void Glitch(Output& out, Reporter* r, Word* rec, Word n, Time d, Word mode, const GlitchReport& how, Time now) {
    GlitchOn(out, r, rec, n, d, mode, how, now);
}

void PathDelay(Output& out, Reporter* r, Word* rec, Word outTemp, Word mapped, DelayForm f, const Word* paths,
               uint32_t n, const Word* defaultDelay, Word mode, const GlitchReport& how, Time now) {
    // The last scheduled value has already taken effect and is the wanted one, so there is nothing
    // to schedule. LastValue then stays as it was.
    if (LoadTime(rec + glitch::SchedTime) <= now && rec[glitch::SchedValue] == mapped) return;
    // The delay follows the unmapped values, old and new, while the mapped value is what gets
    // scheduled. LastValue may be overwritten only after this selection, which needs the old one.
    const Time d = SelectPathDelay(f, paths, n, defaultDelay, outTemp, rec[glitch::LastValue]);
    rec[glitch::LastValue] = outTemp;
    Glitch(out, r, rec, mapped, d, mode, how, now);
}

}  // namespace builtins::vital
