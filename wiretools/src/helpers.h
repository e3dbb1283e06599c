// Number and text helpers of the stimulator parsers that the foundation
// library does not offer in this form.  Times, units and the text scanners
// are ukit40's (ukit40/timeunits.h, ukit40/scan.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wtools::detail {

// Based literals ("16#FF") and digit strings in base 2, 8, 10 or 16, read
// with ukit40's converter; base 10 is read on 64 bits.
bool ConvertBased(const std::string& text, int64_t* out);
bool ConvertDigits(const std::string& text, int base, int64_t* out);
// Binary digits of a value, highest first; width -1 for no width.
std::string MakeBin(uint64_t value, int width);

// strtok-like splitting: empty fields are skipped.
std::vector<std::string> SplitSkipEmpty(const std::string& text, const std::string& delims);

}  // namespace wtools::detail
