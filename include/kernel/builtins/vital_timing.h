// VITAL timing checks (IEEE 1076.4 VITAL_Timing, built-in numbers 1536 and
// 1550-1553): setup/hold on a scalar and on a vector, recovery/removal,
// period/pulse width, and the violation report.  The checks schedule
// nothing: they set the Violation variable and report.  All their state is
// in the caller's timing or period record.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kernel/builtins/vital.h"

namespace builtins::vital {

// The timing record (VitalTimingDataType): 13 words, of which the scalar
// checks use the first nine.
namespace timing {
enum : uint32_t {
    NotFirstFlag = 0,
    RefLast = 1,
    RefTime = 2,
    HoldEn = 4,
    TestLast = 5,
    TestTime = 6,
    SetupEn = 8,
    TestLastA = 9,
    TestTimeA = 10,
    HoldEnA = 11,
    SetupEnA = 12,
    kWords = 13,
    kScalarWords = 9,
};
}
// The period record (VitalPeriodDataType): six words.
namespace period {
enum : uint32_t { Last = 0, Rise = 1, Fall = 3, NotFirstFlag = 5, kWords = 6 };
}

// 1536: the record's starting value.
void TimingDataInit(Word* record13);

enum CheckKind : int32_t { kSetup = 0, kHold = 1, kRecovery = 2, kRemoval = 3, kPulseWidth = 4, kPeriod = 5 };

// What a check found, for its report.
struct CheckInfo {
    bool violation = false;
    int32_t kind = kSetup;
    Time obsTime = 0, expTime = 0, detTime = 0;
    Word state = sl::X;
};

// The report text: header, kind, state, " VIOLATION ON ", test name (and
// suffix), " WITH RESPECT TO " and the reference name (when it is not
// empty), ";\n  Expected := ", "; Observed := ", "; At : ".
std::string ViolationText(Name header, const CheckInfo& info, Name test, const std::string& testSuffix, Name ref);
// " SETUP ", " HOLD ", ...; "X", "Low", "High" ("" for anything else).
const char* CheckKindText(int32_t kind);
const char* StateText(Word state);

struct CheckNames {
    Name test, ref, header;
};

// The arguments every check shares.
struct CheckSignals {
    Word testValue = sl::X;  // the test signal's present value
    Time testDelay = 0;
    Word refValue = sl::X;  // the reference signal's present value
    Time refDelay = 0;
    bool enabled = true;
    Word refTransition = 0;  // an edge symbol code
};
struct CheckMessages {
    bool xOn = true;
    bool msgOn = true;
    int32_t severity = kWarning;
};
struct SetupHoldLimits {
    Time setupHigh = 0, setupLow = 0, holdHigh = 0, holdLow = 0;
};

// 1550 and the cell-side check: `violation` is the X01 variable, `record`
// at least nine words.
void SetupHoldCheck(Reporter* r, Word* violation, Word* record, const CheckNames& names, const CheckSignals& s,
                    const SetupHoldLimits& limits, const CheckMessages& m, Time now);
// 1552 and the cell-side check.
void RecoveryRemovalCheck(Reporter* r, Word* violation, Word* record, const CheckNames& names, const CheckSignals& s,
                          Time recovery, Time removal, bool activeLow, const CheckMessages& m, Time now);
// 1553 and the cell-side check: `record` is a period record.
struct PeriodLimits {
    Time period = 0, pulseWidthHigh = 0, pulseWidthLow = 0;
};
void PeriodPulseCheck(Reporter* r, Word* violation, Word* record, Name test, Name header, Word testValue,
                      Time testDelay, const PeriodLimits& limits, bool enabled, const CheckMessages& m, Time now);

// The per-element arrays of the vector check, kept by the caller.
struct VectorState {
    Word* testLast;  // n values
    Word* testTime;  // n TIMEs (2n words)
    Word* holdEn;    // n booleans
    Word* setupEn;   // n booleans
};
// 1551: the setup/hold check of a vector test signal (element 0 the
// leftmost).  `state` holds the arrays; `first` says that the record has not
// been started yet (the caller has just made the arrays).
void SetupHoldCheckVector(Reporter* r, Word* violation, Word* record, const VectorState& state,
                          std::span<const Word> testValues, const CheckNames& names, const CheckSignals& s,
                          const SetupHoldLimits& limits, const CheckMessages& m, Time now);

}  // namespace builtins::vital
