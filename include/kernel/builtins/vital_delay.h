// VITAL delays (IEEE 1076.4 VITAL_Timing, built-in numbers 1537-1549): the
// delay extension and transition-delay rules, path selection, the glitch
// scheduler and the path-delay procedure, on delays and records laid out in
// 32-bit words as the model keeps them.  Output transactions go through an
// Output (the engine side binds it to the scheduling services); messages go
// through a Reporter.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/builtins/vital.h"

namespace builtins::vital {

// Delay forms in words: a simple delay is one TIME (two words), a 01 delay
// tr01, tr10 (four words), a 01Z delay tr01, tr10, tr0z, trz1, tr1z, trz0
// (twelve words).
enum class DelayForm { Simple, D01, D01Z };
constexpr uint32_t DelayWords(DelayForm f) { return f == DelayForm::Simple ? 2 : f == DelayForm::D01 ? 4 : 12; }
// A path record: InputChangeTime, PathDelay, PathCondition (5, 7, 15 words).
constexpr uint32_t PathWords(DelayForm f) { return 2 + DelayWords(f) + 1; }

// The transition delay of a change OldVal -> NewVal.
inline Time CalcDelay01(Word newVal, Word oldVal, const Word* d) {
    // Classes: 0 low ('0','L'), 1 high ('1','H'), 2 'Z', 3 the others.
    static constexpr uint8_t kClass[9] = {3, 3, 0, 1, 2, 3, 0, 1, 3};
    const uint32_t n = newVal < 9 ? kClass[newVal] : 3, o = oldVal < 9 ? kClass[oldVal] : 3;
    const Time tr01 = LoadTime(d), tr10 = LoadTime(d + 2);
    if (n == 0) return tr10;
    if (n == 1) return tr01;
    if (o == 0) return tr01;
    if (o == 1) return tr10;
    // 'Z' after an unknown value, or an unknown after 'Z' or an unknown.
    return (n == 3 && o == 2) ? (tr01 < tr10 ? tr01 : tr10) : (tr01 > tr10 ? tr01 : tr10);
}
Time CalcDelay01Z(Word newVal, Word oldVal, const Word* delay01Z);
Time CalcDelay(DelayForm f, Word newVal, Word oldVal, const Word* delay);

// VitalExtendToFillDelay: a 01Z delay from a simple, 01 or 01Z one.
void ExtendSimple(Time delay, Word* out01Z);
void Fill01ToZ(const Word* delay01, Word* out01Z);
void Copy01Z(const Word* delay01Z, Word* out01Z);

// Path selection: the delay after which the output changes from OldVal to
// NewVal, given `n` path records (the most recently changed enabled input
// wins, the smallest delay among inputs that changed together), else the
// default delay.
Time SelectPathDelay(DelayForm f, const Word* paths, uint32_t n, const Word* defaultDelay, Word newVal, Word oldVal);

// The same selection over paths that a caller reads where they are: for
// path i, enabled(i), changed(i) (InputChangeTime) and delay(i) (its
// transition delay).  SelectPathDelay is this over path records.
// Its steps: a selection starts with no path, takes each enabled path in
// order (Take, with the path's InputChangeTime and a function giving its
// transition delay, called only when the path counts), and gives the delay
// (Delay).
struct PathSelection {
    Time inputAge = kTimeHigh, propDelay = kTimeHigh;
    template <class DelayOf>
    void Take(Time c, DelayOf&& delay) {
        if (c > inputAge) return;
        const Time d = delay();
        propDelay = c < inputAge ? d : (d < propDelay ? d : propDelay);
        inputAge = c;
    }
    Time Delay(Time defaultDelay) const {
        if (propDelay != kTimeHigh && inputAge <= propDelay) return propDelay - inputAge;
        return defaultDelay;
    }
};
template <class Enabled, class Changed, class DelayOf>
Time SelectDelay(uint32_t n, Enabled&& enabled, Changed&& changed, DelayOf&& delay, Time defaultDelay) {
    PathSelection s;
    for (uint32_t i = 0; i < n; ++i)
        if (enabled(i)) s.Take(changed(i), [&] { return delay(i); });
    return s.Delay(defaultDelay);
}

// The glitch record (VitalGlitchDataType, six words).
namespace glitch {
enum : uint32_t { SchedTime = 0, GlitchTime = 2, SchedValue = 4, LastValue = 5, kWords = 6 };
}
// VitalGlitchKindType.
namespace gmode {
enum : Word { OnEvent = 0, OnDetect = 1, Inertial = 2, Transport = 3 };
}

// The scheduling of one output signal by the running process.
class Output {
public:
    virtual ~Output() = default;
    virtual void Inertial(Word value, Time delay) = 0;
    virtual void Transport(Word value, Time delay) = 0;
    // The two-element waveform value1 after delay1, value2 after delay2
    // (inertial).
    virtual void TwoStep(Word value1, Time delay1, Word value2, Time delay2) = 0;
};

// What a glitch scheduler call reports with.
struct GlitchReport {
    Name name;  // the output's name
    bool xOn = true;
    bool msgOn = true;
    int32_t severity = kWarning;
};

// VitalGlitch: schedules `newValue` after `delay` by `mode`, detecting and
// reporting glitches against the pending value in the record.  The template
// takes any type with Output's three operations (a final class, so that the
// calls bind directly).
template <class Out>
void GlitchOn(Out& out, Reporter* r, Word* record, Word newValue, Time delay, Word mode, const GlitchReport& how,
              Time now);
void Glitch(Output& out, Reporter* r, Word* record, Word newValue, Time delay, Word mode, const GlitchReport& how,
            Time now);

// The path-delay procedure: nothing to do when the value in effect is the
// new one; otherwise the delay by path selection (old value: the record's
// LastValue), LastValue := outTemp, and the glitch scheduler with `mapped`
// (OutTemp itself, or OutputMap(OutTemp) for the 01Z form).
void PathDelay(Output& out, Reporter* r, Word* record, Word outTemp, Word mapped, DelayForm f, const Word* paths,
               uint32_t n, const Word* defaultDelay, Word mode, const GlitchReport& how, Time now);

// The timing message table (codes 0..3) and its report: routine, ": ",
// text, name.
const char* TimingMessageText(int32_t code);
int32_t TimingMessageSeverity(int32_t code);
void TimingMessage(Reporter* r, const char* routine, int32_t code, Name name);

// The glitch report: "VitalGlitch: GLITCH Detected on port <name> ;
// Preempted Future Value := <v> @ <time>; Newly Scheduled Value := <n> @
// <time>;".
std::string GlitchText(Name name, Word preempted, Time preemptedAt, Word scheduled, Time scheduledAt);

template <class Out>
void GlitchOn(Out& out, Reporter* r, Word* rec, Word n, Time d, Word mode, const GlitchReport& how, Time now) {
    Time s = LoadTime(rec + glitch::SchedTime);
    Time g = LoadTime(rec + glitch::GlitchTime);
    const Word v = rec[glitch::SchedValue];
    if (d < 0) {
        constexpr int32_t kNegativeDelay = 3;
        if (n != v) TimingMessage(r, "VitalGlitch", kNegativeDelay, how.name);
        return;
    }
    Time dly = d;
    if (mode == gmode::Inertial) {
        out.Inertial(n, d);
    } else if (mode == gmode::Transport) {
        out.Transport(n, d);
    } else {
        const Time t = AddTime(now, d);
        bool isGlitch = false;
        if (s <= now) {  // nothing pending
            if (n == v) return;
            g = t;
        } else if (t <= g && t <= s) {  // sooner than what is pending
            g = t;
        } else if (g <= now) {  // a glitch already happened
            if (v == n && s - now < d) dly = s - now;
        } else if (v == n && s == g) {  // the same value pending
            if (s - now < d) {
                dly = s - now;
                g = s;
            } else {
                g = t;
            }
        } else {
            isGlitch = true;
        }
        if (isGlitch && VitalGlitchMessages()) {
            const Time newTime = AddTime(now, dly);
            if (how.msgOn && g <= newTime)
                ReportStream(r, how.severity, [&] { return GlitchText(how.name, v, g, n, newTime); });
            if (mode == gmode::OnDetect) g = now;
            if (how.xOn) {
                const Time t2 = g - now;
                if (t2 >= dly) {
                    out.Inertial(sl::X, t2);
                    out.Transport(n, dly);
                } else {
                    out.TwoStep(sl::X, t2, n, dly);
                }
            } else {
                out.Inertial(n, dly);
            }
        } else {
            out.Inertial(n, dly);
        }
        StoreTime(rec + glitch::GlitchTime, g);
    }
    rec[glitch::SchedValue] = n;
    StoreTime(rec + glitch::SchedTime, AddTime(now, dly));
}

}  // namespace builtins::vital
