// VITAL delays (IEEE 1076.4 VITAL_Timing, built-in numbers 1537-1549): the
// delay extension and transition-delay rules, path selection, the glitch
// scheduler and the path-delay procedure, on delays and records laid out in
// 32-bit words as the model keeps them.  Output transactions go through an
// Output (the engine side binds it to the scheduling services); messages go
// through a Reporter.
#pragma once

#include <cstdint>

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
Time CalcDelay01(Word newVal, Word oldVal, const Word* delay01);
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
// reporting glitches against the pending value in the record.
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

}  // namespace builtins::vital
