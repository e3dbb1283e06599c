// The kernel's messages and the results output.
#include "messages.h"

#include <fmt/format.h>

#include "context.h"
#include "journal/journal.h"

namespace kpe {

namespace {
// Turns message numbers into text and reports them either to the journal or to the installed
// results output. Plain and timed messages go through WriteLog to the output, while errors and
// notices go to the journal and so do not need one. KP_RuntimeErrorAtSource and
// KP_StopOnDeltaOverflow also change engine state, the first for the process and the second for
// the run.
constexpr const char* kSource = "KERNEL";
}

const char* MessageText(uint32_t id) {
    // Only the numbers listed have a text. Any other yields an empty string, never null, so the
    // callers' concatenation and formatting still work; KP_PrintError then shows the number with
    // nothing after it.
    switch (id) {
    case msg::kInitFailed: return "Kernel process initialization failed.";
    case msg::kNoMoreVectors: return "Simulation has finished. There are no more test vectors to simulate.";
    case msg::kStoppedAt: return "stopped at time: ";
    case msg::kInitDone: return "Kernel process initialization done.";
    case msg::kInitPhase: return "Kernel process initialization phase.";
    case msg::kNextStepTime: return "Next step will advance time to ";
    case msg::kNegativeWaveformTime: return "Negative waveform time expression.";
    case msg::kWaveformTimeOrder: return "Next waveform time expression is equal to or less then the previous one.";
    case msg::kNegativeTimeout:
        return "The time expression in the wait statement timeout clause cannot be a negative value.";
    case msg::kNoArchitectureMemory: return "Not enough memory to allocate architecture";
    case msg::kStackOverflow: return "Stack Overflow";
    default: return "";
    }
}

// Writes a picosecond count in the largest unit that divides it exactly, so no digits are lost:
// 1500000 becomes "1500 ns", since 1500 is not a multiple of 1000, and 120000000000000 becomes "2
// min".
std::string KP_FormatTimeExact(int64_t t) {
    static const char* const units[] = {" ps", " ns", " us", " ms", " sec", " min", " hr"};
    // Entry u is the factor from unit u to unit u + 1, so this table is one shorter than the
    // units.
    static const int64_t steps[] = {1000, 1000, 1000, 1000, 60, 60};
    int u = 0;
    // Zero is divisible by every step and would climb to " hr"; the test keeps it at "0 ps".
    if (t != 0) {
        // The bound stops at hours, the last unit, and keeps steps[u] inside its array.
        while (u < 6 && t % steps[u] == 0) {
            t /= steps[u];
            ++u;
        }
    }
    return fmt::format("{}{}", t, units[u]);
}

void KP_WriteMessage(uint32_t id) { WriteLog(MessageText(id)); }

void KP_WriteMessageWithTime(uint32_t id, int64_t t) { WriteLog(MessageText(id) + KP_FormatTimeExact(t)); }

void KP_ReportNextStepTime(int64_t t) { KP_WriteMessageWithTime(msg::kNextStepTime, t); }

void KP_PrintError(uint32_t id) {
    // Kernel error numbers are shown 8000 above their string-table number.
    std::string text = fmt::format("E{} : {}", id + 8000, MessageText(id));
    Q27log_PrintFormattedString(1, kSource, "", text.c_str());
}

void KP_SchedulerAssertion() {
    // "asssertion" (sic): the journal line is matched as it is.
    std::string text = fmt::format("Fast scheduler asssertion in Time {}, delta {}", engine.clock.now,
                                   static_cast<int>(engine.clock.delta));
    Q27log_PrintFormattedString(1, kSource, "", text.c_str());
}

void KP_LogChosenKernel(uint32_t mask) {
    std::string text = fmt::format("Chosen kernel: {:08x}", mask);
    Q27log_PrintFormattedString(7, kSource, "", text.c_str());
}

void KP_StopOnDeltaOverflow() {
    // The status is marked before the journal call, and the other bits of the word are kept.
    engine.run.runStatus |= status::Stopped;
    Q27log_PrintFormattedString(
        9, kSource, "",
        "Delta count overflow - stopped. Try to increase the iterations limit in simulator preferences.");
}

// Unlike KP_PrintError, this also puts the process into an error state. The position is not used.
void KP_RuntimeErrorAtSource(uint32_t id, const MacroInstr* /*position*/) {
    // Source positions come with the code linker; until then every error is
    // reported without a file.
    std::string ident = journal::MessageId(kSource, int(id));
    Q27log_PrintFormattedMessage(MessageText(id), kSource, ident.c_str(), 1, "TXED.TXEDPLUGIN.1", "<unknown_source>",
                                 "", "-L=0 -C=0", "", "");
    // Set whatever the number is, even one that has no text.
    engine.process.status = pstatus::ErrorStop;
}

void Notice(const std::string& text) { Q27log_PrintFormattedString(1, kSource, "", text.c_str()); }

// ---------------------------------------------------------------------------
// Results output
// ---------------------------------------------------------------------------
void WriteLog(const std::string& line) {
    // The pointer is tested on each call, so a line written while no output is installed is simply
    // lost.
    if (engine.neighbours.output) engine.neighbours.output->Log(line);
}

void KP_NotifyTimeAdvance(int64_t /*t*/) {
    // The output reads the time through the pointer, as it is given the cell.
    if (engine.neighbours.output) engine.neighbours.output->TimeAdvance(&engine.clock.now);
}

void KP_NotifyDelta(uint32_t delta) {
    if (engine.neighbours.output) engine.neighbours.output->Delta(delta);
}

// A change is forwarded only while slice output is enabled; the other notifications here do not
// look at that flag.
void StoreSignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list) {
    if (engine.run.sliceOutputEnabled && engine.neighbours.output)
        engine.neighbours.output->SignalChange(scalarIndex, time, list);
}

}  // namespace kpe
