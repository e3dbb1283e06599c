// VITAL timing checks and their violation report.
#include "kernel/builtins/vital_timing.h"

#include <algorithm>
#include <vector>

#include "kernel/builtins/vital_tables.h"

namespace builtins::vital {

using namespace builtins::sl;

namespace {
// A negative delay counts as no delay.
inline Time NonNegative(Time t) { return t < 0 ? 0 : t; }

// The check core (VitalCheckSetupHold) on one test value.
CheckInfo Core(bool refEdge, bool testEvent, Word testX01, Time testTime, Time refTime, Word& setupEn, Word& holdEn,
               const SetupHoldLimits& l, Time testDly, Time refDly, bool msgOn) {
    CheckInfo c;
    // Picks the limit that belongs to the test value; for X the larger one applies. With 3 for low
    // and 5 for high, X gives 5.
    auto limit = [&](Time forLow, Time forHigh) {
        return testX01 == O ? forLow : testX01 == I ? forHigh : std::max(forLow, forHigh);
    };
    // On a reference edge just the setup side is examined, even when the test signal changes in
    // the same call.
    if (refEdge) {
        if (setupEn) {
            c.obsTime = SubTime(refTime, testTime);
            c.state = testX01;
            c.expTime = limit(l.setupLow, l.setupHigh);
            // Example: a test change at 97, a reference edge at 100 and a limit of 5 give an
            // observed time of 3, which is a violation. Equality passes.
            c.violation = c.obsTime < c.expTime;
            c.kind = kSetup;
            // One test change is checked against one reference edge. Further edges skip the check
            // until Start sees a new test event.
            setupEn = 0;
        }
    } else if (testEvent && holdEn) {
        c.obsTime = SubTime(testTime, refTime);
        c.state = testX01;
        // The limits are passed crosswise because the test signal has already changed: a value
        // that is low now was high while it should have been held.
        c.expTime = limit(l.holdHigh, l.holdLow);
        c.violation = c.obsTime < c.expTime;
        c.kind = kHold;
        // After a violation the hold check stays off until the next reference edge; without one,
        // later test events are still checked.
        holdEn = !c.violation;
    }
    if (c.violation && msgOn) {
        // Move the times from the delayed signals to the ports.
        const Time bias = SubTime(testDly, refDly);
        // Compares the order of the two changes at the ports, not at the delayed signals. Test at
        // 97 and reference at 100 with delays 2 and 1 give a bias of 1; -3 is not above it, so
        // this is a setup report. The ports changed at 95 and 99, which matches the observed time
        // of 3 + 1 = 4.
        if (SubTime(testTime, refTime) <= bias) {
            c.kind = kSetup;
            c.obsTime = AddTime(c.obsTime, bias);
            c.expTime = AddTime(c.expTime, bias);
            c.detTime = SubTime(refTime, refDly);
        } else {
            c.kind = kHold;
            c.obsTime = SubTime(c.obsTime, bias);
            // A negative expected time is left unshifted.
            if (c.expTime >= 0) c.expTime = SubTime(c.expTime, bias);
            c.detTime = SubTime(testTime, testDly);
        }
    }
    return c;
}

// The common start of the scalar setup/hold and recovery/removal checks.
struct Started {
    bool enabled;
    bool refEdge;
    bool testEvent;
    Word testX01;
    Time testDly, refDly;
};
// Brings the record up to date and clears the violation flag. It does so even for a disabled
// check, so that edges and times are right once the check is enabled again.
Started Start(Word* violation, Word* rec, const CheckSignals& s, Time now) {
    Started st;
    st.testDly = NonNegative(s.testDelay);
    st.refDly = NonNegative(s.refDelay);
    const Word r = X01(s.refValue);
    // The first call takes the present values as the history, so it cannot see a reference edge.
    if (!rec[timing::NotFirstFlag]) {
        rec[timing::TestLast] = X01(s.testValue);
        rec[timing::RefLast] = r;
        rec[timing::NotFirstFlag] = 1;
    }
    // Must run before RefLast is overwritten in the next step.
    st.refEdge = EdgeMatches(s.refTransition, rec[timing::RefLast], r);
    rec[timing::RefLast] = r;
    if (st.refEdge) {
        StoreTime(rec + timing::RefTime, now);
        // A reference edge arms the hold check, just as a test event below arms the setup check.
        // Core disarms them.
        rec[timing::HoldEn] = 1;
    }
    // X01Z keeps 'Z' apart from 'X', so a change between these two is an event although both
    // reduce to X for the checks.
    const Word t = X01Z(s.testValue);
    st.testEvent = rec[timing::TestLast] != t;
    if (st.testEvent) {
        rec[timing::TestLast] = t;
        StoreTime(rec + timing::TestTime, now);
        rec[timing::SetupEn] = 1;
    }
    st.testX01 = X01(s.testValue);
    *violation = O;
    st.enabled = s.enabled;
    return st;
}

void Report(Reporter* r, const CheckNames& names, const CheckInfo& info, const std::string& suffix, int32_t severity) {
    ReportStream(r, severity, [&] { return ViolationText(names.header, info, names.test, suffix, names.ref); });
}
}  // namespace

void TimingDataInit(Word* rec) {
    // The cleared NotFirstFlag makes the next check replace the two 'X' values with the real
    // signal values.
    std::fill(rec, rec + timing::kWords, 0);
    rec[timing::RefLast] = X;
    rec[timing::TestLast] = X;
}

const char* CheckKindText(int32_t kind) {
    // Indexed by the kind constants, so the order must match them. The spaces around each text are
    // the separators that ViolationText relies on.
    static const char* const kTexts[] = {" SETUP ", " HOLD ", " RECOVERY ", " REMOVAL ", " PULSE WIDTH ", " PERIOD "};
    return kind >= 0 && kind < 6 ? kTexts[kind] : "";
}

// A value outside X, 0 and 1 adds no text to the message.
const char* StateText(Word state) {
    switch (state) {
    case X: return "X";
    case O: return "Low";
    case I: return "High";
    default: return "";
    }
}

std::string ViolationText(Name header, const CheckInfo& info, Name test, const std::string& testSuffix, Name ref) {
    std::string s;
    AppendName(s, header);
    s += CheckKindText(info.kind);
    s += StateText(info.state);
    s += " VIOLATION ON ";
    AppendName(s, test);
    s += testSuffix;
    // An empty reference name drops this phrase; the period and pulse width reports use that.
    if (ref.length > 0) {
        s += " WITH RESPECT TO ";
        AppendName(s, ref);
    }
    s += ";\n  Expected := ";
    AppendTimeImage(s, info.expTime);
    s += "; Observed := ";
    AppendTimeImage(s, info.obsTime);
    s += "; At : ";
    AppendTimeImage(s, info.detTime);
    return s;
}

void SetupHoldCheck(Reporter* r, Word* violation, Word* rec, const CheckNames& names, const CheckSignals& s,
                    const SetupHoldLimits& limits, const CheckMessages& m, Time now) {
    Started st = Start(violation, rec, s, now);
    // Start has already set the violation flag to O, so a disabled check reports none.
    if (!st.enabled) return;
    // The two enable words are passed by reference, so Core changes them directly in the record.
    CheckInfo c =
        Core(st.refEdge, st.testEvent, st.testX01, LoadTime(rec + timing::TestTime), LoadTime(rec + timing::RefTime),
             rec[timing::SetupEn], rec[timing::HoldEn], limits, st.testDly, st.refDly, m.msgOn);
    if (!c.violation) return;
    if (m.msgOn) Report(r, names, c, {}, m.severity);
    // The flag and the message have separate switches; either can be used without the other.
    if (m.xOn) *violation = X;
}

void RecoveryRemovalCheck(Reporter* r, Word* violation, Word* rec, const CheckNames& names, const CheckSignals& s,
                          Time recovery, Time removal, bool activeLow, const CheckMessages& m, Time now) {
    Started st = Start(violation, rec, s, now);
    if (!st.enabled) return;
    // The active level decides which limit of each pair carries the recovery or removal time, and
    // the other one is 0. A limit of 0 is violated only by a negative observed time.
    SetupHoldLimits l = activeLow ? SetupHoldLimits{recovery, 0, 0, removal} : SetupHoldLimits{0, recovery, removal, 0};
    CheckInfo c =
        Core(st.refEdge, st.testEvent, st.testX01, LoadTime(rec + timing::TestTime), LoadTime(rec + timing::RefTime),
             rec[timing::SetupEn], rec[timing::HoldEn], l, st.testDly, st.refDly, m.msgOn);
    if (!c.violation) return;
    // Core knows setup and hold alone, so the kind is renamed afterwards, when Core has settled
    // which of the two applies.
    c.kind = c.kind == kSetup ? kRecovery : kRemoval;
    if (m.msgOn) Report(r, names, c, {}, m.severity);
    if (m.xOn) *violation = X;
}

void PeriodPulseCheck(Reporter* r, Word* violation, Word* rec, Name test, Name header, Word testValue, Time testDelay,
                      const PeriodLimits& l, bool enabled, const CheckMessages& m, Time now) {
    const Time testDly = NonNegative(testDelay);
    const Word v = X01(testValue);
    if (!rec[period::NotFirstFlag]) {
        // Starts both edge times far enough back that the first real edge cannot violate a limit.
        // With period 10 and pulse limits 4 and 6, start is -10; an edge at time 0 then observes
        // 10, which is not below 10.
        const Time mx = std::max(l.period, std::max(l.pulseWidthHigh, l.pulseWidthLow));
        // The lowest Time cannot be negated without overflow.
        const Time start = mx == kTimeLow ? kTimeHigh : -mx;
        StoreTime(rec + period::Rise, start);
        StoreTime(rec + period::Fall, start);
        rec[period::Last] = v;
        rec[period::NotFirstFlag] = 1;
    }
    *violation = O;
    const Word last = rec[period::Last];
    // Without a change there is nothing to measure. The flag was cleared before this return, so a
    // violation shows only in the call that finds it.
    if (last == v) return;
    bool periodTest = false, pulseTest = false;
    Time periodObs = 0;
    CheckInfo pulse;
    // P matches 0 to 1 and X to 1, and the period runs from one such rise to the next. The old
    // time must be read before the new one is stored.
    if (EdgeMatches(vital::sym::P, last, v)) {
        periodTest = true;
        periodObs = SubTime(now, LoadTime(rec + period::Rise));
        StoreTime(rec + period::Rise, now);
    } else if (EdgeMatches(vital::sym::N, last, v)) {
        periodTest = true;
        periodObs = SubTime(now, LoadTime(rec + period::Fall));
        StoreTime(rec + period::Fall, now);
    }
    // p matches 0 to 1 and 0 to X, so a low pulse ends as soon as the signal leaves 0. Its length
    // counts from the last fall: a fall at 20 and a change to X at 23 give 3. Storing the rise
    // above does not disturb this.
    if (EdgeMatches(vital::sym::p, last, v)) {
        pulseTest = true;
        pulse.obsTime = SubTime(now, LoadTime(rec + period::Fall));
        pulse.expTime = l.pulseWidthLow;
    } else if (EdgeMatches(vital::sym::n, last, v)) {
        pulseTest = true;
        pulse.obsTime = SubTime(now, LoadTime(rec + period::Rise));
        pulse.expTime = l.pulseWidthHigh;
    }
    const Name noRef{};
    if (enabled && pulseTest && pulse.obsTime < pulse.expTime) {
        if (m.xOn) *violation = X;
        if (m.msgOn) {
            pulse.violation = true;
            pulse.kind = kPulseWidth;
            pulse.detTime = SubTime(now, testDly);
            // The pulse report names the level that has just ended, while the period report below
            // names the new one.
            pulse.state = last;
            ReportStream(r, m.severity, [&] { return ViolationText(header, pulse, test, {}, noRef); });
        }
    }
    // Separate from the pulse test, because a change from 0 to 1 ends both a low pulse and a
    // period and can give two messages.
    if (enabled && periodTest && periodObs < l.period) {
        if (m.xOn) *violation = X;
        if (m.msgOn) {
            CheckInfo c;
            c.violation = true;
            c.kind = kPeriod;
            c.obsTime = periodObs;
            c.expTime = l.period;
            c.detTime = SubTime(now, testDly);
            c.state = v;
            ReportStream(r, m.severity, [&] { return ViolationText(header, c, test, {}, noRef); });
        }
    }
    rec[period::Last] = v;
}

void SetupHoldCheckVector(Reporter* r, Word* violation, Word* rec, const VectorState& a,
                          std::span<const Word> testValues, const CheckNames& names, const CheckSignals& s,
                          const SetupHoldLimits& limits, const CheckMessages& m, Time now) {
    const uint32_t n = uint32_t(testValues.size());
    const Time testDly = NonNegative(s.testDelay), refDly = NonNegative(s.refDelay);
    const Word ref = X01(s.refValue);
    if (!rec[timing::NotFirstFlag]) {
        for (uint32_t i = 0; i < n; ++i) {
            a.testLast[i] = X01(testValues[i]);
            // Each element's time takes two words, hence the step of 2.
            StoreTime(a.testTime + 2 * i, 0);
            a.holdEn[i] = 0;
            a.setupEn[i] = 0;
        }
        rec[timing::RefLast] = ref;
        rec[timing::NotFirstFlag] = 1;
    }
    const bool refEdge = EdgeMatches(s.refTransition, rec[timing::RefLast], ref);
    rec[timing::RefLast] = ref;
    if (refEdge) {
        StoreTime(rec + timing::RefTime, now);
        // One reference edge arms the hold check of every element; Core later disarms them one by
        // one.
        for (uint32_t i = 0; i < n; ++i) a.holdEn[i] = 1;
    }
    // Test events per element; their flags live only for this call.
    constexpr uint32_t kSmall = 256;
    // Up to 256 flags stay on the stack. This array is not initialised, but the next loop fills
    // the first n entries before eventAt reads them.
    bool small[kSmall];
    std::vector<bool> big;
    if (n > kSmall) big.resize(n);
    auto eventAt = [&](uint32_t i) -> bool { return n > kSmall ? bool(big[i]) : small[i]; };
    for (uint32_t i = 0; i < n; ++i) {
        const Word t = X01Z(testValues[i]);
        const bool ev = a.testLast[i] != t;
        if (n > kSmall)
            big[i] = ev;
        else
            small[i] = ev;
        if (ev) {
            a.testLast[i] = t;
            StoreTime(a.testTime + 2 * i, now);
            a.setupEn[i] = 1;
            // The record keeps the time of the latest change of any element, next to the time of
            // each element.
            StoreTime(rec + timing::TestTime, now);
        }
    }
    const Time recordTestTime = LoadTime(rec + timing::TestTime);
    bool allAtOnce = true;
    // True when every element last changed at the time in the record. Times 50, 50, 50 give one
    // message for the vector; 50, 50, 40 give a message per element.
    for (uint32_t i = 0; i < n && allAtOnce; ++i) allAtOnce = LoadTime(a.testTime + 2 * i) == recordTestTime;
    *violation = O;
    // Placed after the updates, so the history goes on while the check is disabled.
    if (!s.enabled) return;
    const Time refTime = LoadTime(rec + timing::RefTime);
    for (uint32_t i = 0; i < n; ++i) {
        CheckInfo c = Core(refEdge, eventAt(i), X01(testValues[i]), LoadTime(a.testTime + 2 * i), refTime, a.setupEn[i],
                           a.holdEn[i], limits, testDly, refDly, m.msgOn);
        if (!c.violation) continue;
        if (m.msgOn) {
            if (allAtOnce) {
                // Element 0 speaks for the whole vector, with "(...)" in place of an index.
                if (i == 0) Report(r, names, c, "(...)", m.severity);
            } else {
                // The number is the position in testValues, counted from 0.
                Report(r, names, c, "(" + std::to_string(i) + ")", m.severity);
            }
        }
        if (m.xOn) *violation = X;
    }
}

}  // namespace builtins::vital
