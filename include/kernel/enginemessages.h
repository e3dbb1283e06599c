// The kernel's messages: its string table by number, the journal notices of
// the engine itself, and the fatal error that ends a run.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/model.h"

namespace kpe {

// Numbers of the kernel's string table.
namespace msg {
constexpr uint32_t kInitFailed = 5;
constexpr uint32_t kNoMoreVectors = 9;
constexpr uint32_t kStoppedAt = 18;
constexpr uint32_t kInitDone = 23;
constexpr uint32_t kInitPhase = 24;
constexpr uint32_t kNextStepTime = 26;
constexpr uint32_t kNegativeWaveformTime = 33;
constexpr uint32_t kWaveformTimeOrder = 34;
constexpr uint32_t kNegativeTimeout = 35;
constexpr uint32_t kNoArchitectureMemory = 57;
constexpr uint32_t kStackOverflow = 60;
}  // namespace msg

// Thrown where the engine cannot go on after a reported error.
struct C_FatalError {
    std::string module;
};

// Text of a string-table message; "" for an unknown number.
const char* MessageText(uint32_t id);
// A time with the largest unit that divides it ("5 ns", "0 ps").
std::string KP_FormatTimeExact(int64_t t);

// To the simulator log (the results output).
void KP_WriteMessage(uint32_t id);
void KP_WriteMessageWithTime(uint32_t id, int64_t t);
void KP_ReportNextStepTime(int64_t t);

// To the journal, source "KERNEL".
void KP_PrintError(uint32_t id);
void KP_SchedulerAssertion();
inline void KP_CheckScheduler(uint32_t cond) {
    if (!cond) KP_SchedulerAssertion();
}
void KP_LogChosenKernel(uint32_t mask);
void KP_StopOnDeltaOverflow();
// A run-time error of the running process: reported, and the process stops
// with the error status.  `position` is a position record {-, source number,
// line}; without one (the engine's own checks) the calling statement of the
// process's code gives the source, else the message names the process.
void KP_RuntimeErrorAtSource(uint32_t id, const MacroInstr* position);
// A notice of the engine itself (journal level 1).
void Notice(const std::string& text);

}  // namespace kpe
