// The kernel's messages and the results output.
#include "kernel/enginemessages.h"

#include <array>

#include <fmt/format.h>

#include "context.h"
#include "journal/journal.h"
#include "platform/timeunits.h"

namespace kpe {

namespace {
// Looks up numbered kernel texts and sends them to one of two places. Errors, notices and the
// lines on kernel state go to the journal under the source name below. KP_WriteMessage,
// KP_WriteMessageWithTime and KP_ReportNextStepTime build a line that WriteLog hands to the
// results output in engine.neighbours.output. The notifications further down pass simulation
// events to that same output, testing its pointer on every call, so the kernel can run with none
// installed. Signal changes must also pass engine.run.sliceOutputEnabled.
constexpr const char* kSource = "KERNEL";

// The string table, numbers 1 to 69, exactly as stored: quotation marks
// inside a text belong to it, and 18, 26 and 61 end with a blank that the
// time or value written after them relies on.
constexpr std::array<const char*, 70> kTexts = {
    "",
    "NULL transaction is only available for guarded signal.",
    "\"Can't create %s file !\"",
    "\"Can't open %s file !\"",
    "\"Can't close %s file !\"",
    "Kernel process initialization failed.",
    "Unknown RUN SIMULATION option.",
    "Simulation time period is out of range.",
    "Simulation time period is negative.",
    "Simulation has finished. There are no more test vectors to simulate.",
    "BREAK key was pressed.",
    "There is no resolved signal for DRIVING stimulator.",
    "More than one stimulator on that signal.",
    "Restart simulation error.",
    "Simulation restart has finished successfully.",
    "BREAK on assertion.",
    "Delta cycle after execution postponed process.",
    "Unknown error in kernel process module.",
    "stopped at time: ",
    "Simulation has stopped after unknown error.",
    "Trace into",
    "Trace over",
    "Trace out",
    "Kernel process initialization done.",
    "Kernel process initialization phase.",
    "Cannot continue after error during simulation.",
    "Next step will advance time to ",
    "Cannot attach resolution function to compute stimulator/driver ambiguity.",
    "Bad pointer access.",
    "Null pointer access.",
    "Aggregate element overwriting.",
    "Uninitialized aggregate element.",
    "Function terminated without return statement.",
    "Negative waveform time expression.",
    "Next waveform time expression is equal to or less then the previous one.",
    "The time expression in the wait statement timeout clause cannot be a negative value.",
    "Error in argument of attribute \"T'VALUE\".",
    "Error in argument of attribute \"T'VALUE\".",
    "Error in argument of attribute \"T'VALUE\".",
    "Error in argument of attribute \"T'VALUE\".",
    "INTERNAL ERROR: bad enum value.",
    "Floating point division by zero.",
    "Incompatible ranges.",
    "Value %d out of range (%d to %d).",
    "Value %g out of range (%g to %g).",
    "Value %I64d out of range (%I64d to %I64d).",
    "Incompatible ranges; left: %s, right: %s.",
    "Index %d out of range %s.",
    "Cannot open file \"%s\"; no such file or directory.",
    "Attempt to open already associated file \"%s\".",
    "EOF reached while reading file \"%s\".",
    "An error occured while reading data from file.",
    "An error occured while writing data into file.",
    "Cannot write to not open file.",
    "Cannot write to file open for reading.",
    "Cannot read from not open file.",
    "Cannot read from file open for writing.",
    "Not enough memory to allocate architecture",
    "Division by zero.",
    "Internal error Sizeof(KP_Transaction) INCORRECT",
    "Stack Overflow",
    "Invoking CBS at time: ",
    "Enumeration identifier %s does not belong to type range %s.",
    "Bad enum value",
    "S'DRIVING and S'DRIVING_VALUE attributes are available only from within a process.",
    "Unable to compute the DRIVING_VALUE. Current value of the driver is determined by the null transaction.",
    "Value %s out of range %s.",
    "Value %s out of range %s.",
    "$finish called.",
    "$stop called.",
};

}  // namespace

// The number is the array index, so an entry added or removed in the middle renumbers all that
// follow. Number 18 gives "stopped at time: ", while 0 and anything from 70 up give an empty text.
// The result is never null, which lets callers join it to a std::string without a check.
const char* MessageText(uint32_t id) { return id < kTexts.size() ? kTexts[id] : ""; }

// The layout of the time is left to the platform helper; messages with a time get it through here,
// so a change of format shows in all of them.
std::string KP_FormatTimeExact(int64_t t) { return plat::FormatTimeSpaced(t); }

void KP_WriteMessage(uint32_t id) { WriteLog(MessageText(id)); }

// Nothing is put between text and time, so a text used here has to bring its own separator.
void KP_WriteMessageWithTime(uint32_t id, int64_t t) { WriteLog(MessageText(id) + KP_FormatTimeExact(t)); }

void KP_ReportNextStepTime(int64_t t) { KP_WriteMessageWithTime(msg::kNextStepTime, t); }

// Number 60 comes out as "E8060 : Stack Overflow". A number outside the table still gives a line,
// "E8070 : " for 70, so the report is not lost. Only the journal is written; no run or process
// status changes.
void KP_PrintError(uint32_t id) {
    // Kernel error numbers are shown 8000 above their string-table number.
    std::string text = fmt::format("E{} : {}", id + 8000, MessageText(id));
    Q27log_PrintFormattedString(1, kSource, "", text.c_str());
}

// Reports and returns: no status bit is set, so the run is not stopped from here. Time and delta
// are read from the engine's clock at the moment of the call.
void KP_SchedulerAssertion() {
    // "asssertion" (sic): the journal line is matched as it is.
    std::string text = fmt::format("Fast scheduler asssertion in Time {}, delta {}", engine.clock.now,
                                   static_cast<int>(engine.clock.delta));
    Q27log_PrintFormattedString(1, kSource, "", text.c_str());
}

void KP_LogChosenKernel(uint32_t mask) {
    // The mask is padded to eight hex digits, so 0x12 reads "Chosen kernel: 00000012".
    std::string text = fmt::format("Chosen kernel: {:08x}", mask);
    Q27log_PrintFormattedString(7, kSource, "", text.c_str());
}

void KP_StopOnDeltaOverflow() {
    // The bit is ORed in so that others already set, such as Finished, survive. The function then
    // returns normally; the halt itself depends on code that reads runStatus.
    engine.run.runStatus |= status::Stopped;
    Q27log_PrintFormattedString(
        9, kSource, "",
        "Delta count overflow - stopped. Try to increase the iterations limit in simulator preferences.");
}

void Notice(const std::string& text) { Q27log_PrintFormattedString(1, kSource, "", text.c_str()); }

// ---------------------------------------------------------------------------
// Results output
// ---------------------------------------------------------------------------
void WriteLog(const std::string& line) {
    // Without an output the line is dropped; it is neither kept for later nor sent to the journal.
    if (engine.neighbours.output) engine.neighbours.output->Log(line);
}

// The argument is ignored, so engine.clock.now must already hold the new time when this is called.
void KP_NotifyTimeAdvance(int64_t /*t*/) {
    // The output reads the time through the pointer, as it is given the cell.
    if (engine.neighbours.output) engine.neighbours.output->TimeAdvance(&engine.clock.now);
}

void KP_NotifyDelta(uint32_t delta) {
    if (engine.neighbours.output) engine.neighbours.output->Delta(delta);
}

// The output is given the scalar's index instead of its address, and the index is worked out only
// when an output is there to take it.
void KP_NoteSignalEventForBreakpoints(uint32_t source, const KP_Driver* driver, const KP_Info* s, int32_t process,
                                      bool event) {
    if (engine.neighbours.output)
        engine.neighbours.output->SignalTransaction(source, driver, InfoIndex(s), process, event);
}

// With no output the answer is false, and the short circuit keeps the null pointer from being
// followed.
bool KP_NotifyTimeStepEnd() { return engine.neighbours.output && engine.neighbours.output->TimeStepEnds(); }

// Both conditions are needed: the flag can switch change recording off while an output stays
// installed and still receives log lines, time advances and deltas.
void StoreSignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list) {
    if (engine.run.sliceOutputEnabled && engine.neighbours.output)
        engine.neighbours.output->SignalChange(scalarIndex, time, list);
}

// Filled by the inline StoreOneWordChange in output.h, which writes eight bytes per change: the
// scalar index, then the value. It does so only while next is below end and the scalar's bit in
// oneWord is set; scalar 70, for example, is bit 6 of word 1. The record carries no time.
TraceBatch traceBatch;
uint64_t traceTableChanges = 0;

// The slower way for a one-word change, used when the batch is full or does not take the scalar.
// Unlike a batch record, the call passes the time along.
void StoreOneWordChangeByCall(uint32_t scalarIndex, int64_t time, uint32_t value) {
    if (engine.run.sliceOutputEnabled && engine.neighbours.output)
        engine.neighbours.output->OneWordChange(scalarIndex, time, value);
}

}  // namespace kpe
