// What the fill and stretch dialogs do to the document, apart from their
// windows: fill the selected rows over the selected times with a value, a
// clock or a stimulus formula, and stretch the selected range.  The range is
// a pane selection (rows from its first to its last signal, times from its
// left to its right point).  Each answers false with a message and changes
// nothing when it refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tracepad/doc.h"

namespace tpad {

struct KClockFill {
    int64_t offset = 0;
    int64_t period = 100000;
    int filling = 50;  // percent of the period at the first level
    bool startHigh = true;
};

// One undo step per signal; "Wrong value format for signal: NAME" when the
// text is no value of one of them (then nothing changes).
bool FillValue(KDoc& doc, const KWVFRect& range, const std::string& value, std::string& error);
// One undo step; "Cannot fill this signal(s)." when a type has no '0'/'1'.
bool FillClock(KDoc& doc, const KWVFRect& range, const KClockFill& clock, std::string& error);
// One undo step; the formula check's description when the formula is
// malformed.  unit: the time unit of bare numbers (1 ps).
bool FillFormula(KDoc& doc, const KWVFRect& range, const std::string& formula, std::string& error);
// The (time, value text) pairs a formula gives over [start, end).
std::vector<std::pair<int64_t, std::string>> ExpandFormula(const std::string& formula, int64_t start, int64_t end);
// Stretches the events of the range's rows by percent (1 to 10000); the
// range's new end through newEnd.  One undo step.
bool StretchRange(KDoc& doc, const KWVFRect& range, int percent, int64_t& newEnd, std::string& error);

// A history of at most ten entries joined by '|': the value goes in front
// unless it is an entry already.  Answers whether it changed.
bool AddToHistory(std::string& history, const std::string& value);
std::vector<std::string> SplitHistory(const std::string& history);

}  // namespace tpad
