/*
 * Prints assertions and reports to the journal and decides whether their severity stops the
 * process. Assertions return the stop status to their caller, while KP_Report writes it into the
 * current process itself. Filtering and stopping are separate decisions: a message the filter
 * hides can still stop the run. KP_PrintAssertionText takes its severity from the shared settings,
 * so currentSeverity must be set before it is called, as KP_AssertMessage does.
 */
#include "runtime/report.h"

#include <fmt/format.h>

#include "context.h"
#include "cycle/cycle.h"
#include "kernel/enginemessages.h"
#include "journal/journal.h"
#include "kernel/designqueries.h"
#include "runtime/stepping.h"

namespace kpe {

namespace {
constexpr uint32_t kNoProcess = 0xFFFFFFFFu;
// Keeps any severity inside the five-entry label and level tables: -1 is treated as 0 and 7 as 4.
int32_t Clamp(int32_t s) { return s < 0 ? 0 : s > 4 ? 4 : s; }
// Severity 4 and above cannot be filtered. Testing that first also keeps the index within the
// filter's four entries.
bool Printed(int32_t s) { return s >= 4 || ReportSettings().filter[Clamp(s)]; }
}  // namespace

ReportSettingsState& ReportSettings() { return engine.reports; }

bool KP_SetBreakSeverity(int severity) {
    // A value outside 0 to 4 is refused and the previous setting stays.
    if (severity < 0 || severity > 4) return false;
    ReportSettings().breakSeverity = severity;
    return true;
}

void KP_SetFilterSeverity(bool note, bool warning, bool error, bool failure) {
    bool* f = ReportSettings().filter;
    f[0] = note;
    f[1] = warning;
    f[2] = error;
    f[3] = failure;
}

void KP_SetPrintingInfoAboutAssertion(bool on) { ReportSettings().positionLine = on; }

const char* SeverityLabel(int32_t severity) {
    static const char* const labels[] = {"NOTE   :", "WARNING:", "ERROR  :", "FAILURE:", "FATAL  :"};
    return labels[Clamp(severity)];
}

int32_t SeverityJournalLevel(int32_t severity) {
    static const int32_t levels[] = {4, 10, 9, 8, 8};
    return levels[Clamp(severity)];
}

// Always in ps, with two blanks before the unit (not FormatTimeSpaced): the
// journal's assertion position line is matched as it stands.
std::string FormatTimeWithUnit(int64_t ps) { return fmt::format("{} {}", ps, " ps"); }

void KP_PrintAssertionText(const uint32_t* chars, uint32_t length) {
    ReportSettingsState& s = ReportSettings();
    if (!Printed(s.currentSeverity)) return;
    // The whole message: a report is never cut.
    std::string text;
    text.reserve(length);
    for (uint32_t i = 0; i < length; ++i) text.push_back(char(chars[i] & 0xFF));
    std::string line = fmt::format("{} {}", SeverityLabel(s.currentSeverity), text);
    Q27log_PrintFormattedString(SeverityJournalLevel(s.currentSeverity), "EXECUTION:", "", line.c_str());
    // Reached only when the message itself was printed, so a filtered assertion leaves no stray
    // position line.
    if (s.positionLine) KP_PrintAssertionPosition();
}

void KP_PrintAssertionPosition() {
    // With no current process there is no path to look up, and during elaboration the line is left
    // out.
    if (engine.process.current == kNoProcess || engine.run.elaborationFlag) return;
    const char* path = Design().ProcessPath(engine.process.current);
    std::string time = KP_FormatTimeExact(engine.clock.now);
    std::string line = path ? fmt::format("Time: {},  Iteration: {},  Instance: {}.", time, engine.clock.delta, path)
                            : fmt::format("Time: {},  Iteration: {},  TOP instance.", time, engine.clock.delta);
    Q27log_PrintFormattedString(4, "EXECUTION:", "", line.c_str());
}

uint32_t KP_AssertMessage(int32_t severity, uint32_t length, const uint32_t* chars) {
    ReportSettingsState& s = ReportSettings();
    s.currentSeverity = severity;
    // Done before any filtering, so a hidden error still marks the simulation as not passed.
    if (severity >= 2) s.simulationPassed = false;
    // Uses the severity as given, not clamped. With the default break severity 4, severity 3
    // returns 0 and severity 4 returns the stop status. The text is printed before the status is
    // returned, so the journal shows the message before the process is suspended.
    uint32_t status = severity >= s.breakSeverity ? uint32_t(pstatus::ReportStop) : 0u;
    KP_PrintAssertionText(chars, length);
    return status;
}

uint32_t KP_AssertDefault(int32_t severity) {
    static const uint32_t kDefault[] = {'A', 's', 's', 'e', 'r', 't', 'i', 'o', 'n', ' ',
                                        'V', 'i', 'o', 'l', 'a', 't', 'i', 'o', 'n', '.'};
    // 20 is the number of characters in kDefault, which has no terminator; the two must change
    // together.
    return KP_AssertMessage(severity, 20, kDefault);
}

void KP_PrintLine(const std::string& text) { Q27log_PrintFormattedString(4, "KERNEL", "", text.c_str()); }

void KP_PrintPositionLine(int32_t level) {
    int32_t journalLevel = level == 4 ? 4 : 6;
    std::string line;
    // Unlike KP_PrintAssertionPosition, this also prints during elaboration, and a process without
    // a path is shown as "\".
    if (engine.process.current != kNoProcess) {
        const char* path = Design().ProcessPath(engine.process.current);
        line = fmt::format("Time: {},  Iteration: {},  Instance: {}.", FormatTimeWithUnit(engine.clock.now),
                           engine.clock.delta, path ? path : "\\");
    } else if (simCyclePtr && engine.run.commandWord != 0) {
        line = fmt::format("Time: {},  Iteration: {},  Region: \\.", FormatTimeWithUnit(engine.clock.now),
                           engine.clock.delta);
    } else {
        // With neither a process nor an active command the clock is not read. The constant is the
        // lowest int64_t plus one, so the line shows -9223372036854775807 as its time.
        line = fmt::format("Time: {},  Iteration: 0,  Region: \\.", FormatTimeWithUnit(int64_t(0x8000000000000001ull)));
    }
    Q27log_PrintFormattedString(journalLevel, "KERNEL", "", line.c_str());
}

void KP_Report(int32_t severity, const std::string& text) {
    ReportSettingsState& s = ReportSettings();
    // Works from its own argument and leaves currentSeverity and simulationPassed unchanged,
    // unlike KP_AssertMessage.
    if (Printed(severity)) {
        KP_PrintLine(fmt::format("{} {}", SeverityLabel(severity), text));
        if (s.positionLine) KP_PrintPositionLine(4);
    }
    uint32_t command = KP_ActiveCommand();
    // Outside the printing branch, so a filtered report can still stop the process. Only the
    // status is set here; the function returns normally.
    if (severity >= s.breakSeverity && (command == 4 || command == 257)) engine.process.status = pstatus::ReportStop;
}

}  // namespace kpe
