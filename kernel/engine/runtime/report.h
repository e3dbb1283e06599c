// Reports and assertions of process code, the report printer of the
// built-in packages, the severity settings the host makes, and the position
// lines that follow a report.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/enginecontrol.h"

namespace kpe {

struct ReportSettingsState {
    int32_t breakSeverity = 4;                  // BreakSeverity
    bool filter[4] = {true, true, true, true};  // SeverityFilter: NOTE .. FAILURE printed
    bool positionLine = true;                   // AssertionPositionFlag
    int32_t currentSeverity = 0;                // CurrentSeverity
    bool simulationPassed = true;               // SimulationPassedFlag
};
// The engine's part `reports`: a restart keeps the settings, resetting the
// engine (a new design) starts from these defaults.
ReportSettingsState& ReportSettings();

// "NOTE   :", "WARNING:", "ERROR  :", "FAILURE:", "FATAL  :".
const char* SeverityLabel(int32_t severity);
// Journal level of a printed assertion: 4, 10, 9, 8 (and 8 for FATAL).
int32_t SeverityJournalLevel(int32_t severity);

// The assertion services of process code.  They print as the settings say
// and return 0x200D00 when the process must break (the gate then suspends it
// so that it continues behind the assertion), else 0.
uint32_t KP_AssertDefault(int32_t severity);
uint32_t KP_AssertMessage(int32_t severity, uint32_t length, const uint32_t* chars);
void KP_PrintAssertionText(const uint32_t* chars, uint32_t length);
// "Time: %s,  Iteration: %d,  Instance: %s." for the current process, with
// the exact time text; nothing during elaboration or without a process.
void KP_PrintAssertionPosition();

// The built-in packages' report printer: "%s %s" with the label, journal
// level 4, source "KERNEL", then the position line; a severity at or above
// the break severity under the run command 4 or 257 sets the process status
// to 0x200D00.  The caller goes on.
void KP_Report(int32_t severity, const std::string& text);
// The position line of KP_Report and of run-time errors, at level 4 when
// `level` is 4 and level 6 otherwise.
void KP_PrintPositionLine(int32_t level);
// One line of the simulator log (level 4, source "KERNEL").
void KP_PrintLine(const std::string& text);

// "%I64d %s" with " ps": 1500 gives "1500  ps" (two blanks, as it always
// was; the position lines rely on it).
std::string FormatTimeWithUnit(int64_t ps);

}  // namespace kpe
