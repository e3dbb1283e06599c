// The check of a stimulus formula before it is used to fill waveforms: a
// list of items "value [[@]time [unit]]" separated by commas, with an
// optional "-r period" (or "-repeat period") that repeats the list.  Values
// may be quoted ('1', "10") or bracketed ((0,1)); times read as
// platform::ParseTime reads them, in ps without a unit.  Counter, custom
// and schematic formulas ("\counter...", "/custom ...", "/ostr ...") are
// checked by the stimulators that read them and pass here.
#pragma once

#include <cstdint>
#include <string>

namespace tracecore {

enum FormulaError : short {
    kFormulaEmpty = 0,        // nothing but blanks
    kFormulaNoValue = 1,      // an item with no value (", ," or a leading comma)
    kFormulaBadTime = 2,      // a time that does not read
    kFormulaUnclosed = 3,     // a quote or bracket that is never closed
    kFormulaNoPeriod = 4,     // "-r" with a time that does not read
    kFormulaNegative = 5,     // a negative time
};

// -1 when the formula is well formed; otherwise the error code, with the
// 0-based character position of the fault stored through errorPosition.
short CheckFormula(const char* formula, short* errorPosition);

// The message for an error CheckFormula reported, into buffer (at most
// size - 1 characters and a terminating zero).
void GetErrorDescription(short errorPosition, char* buffer, int size, const char* formula, short code);
std::string GetErrorDescription(short errorPosition, const char* formula, short code);

}  // namespace tracecore
