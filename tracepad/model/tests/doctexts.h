// Texts the document tests share: type information of the standard types
// their signals carry, and a signal's value text at a time.
#pragma once

#include <cstdint>
#include <string>

#include "tracepad/doc.h"
#include "tracepad/queries.h"

inline constexpr const char* kSL = "e#9#std_logicc9 UX01ZWLH-";
inline constexpr const char* kVec2 = "a#16#std_logic_vector1 ricd1 0 e#9#std_logicc9 UX01ZWLH-";
inline constexpr const char* kVec4 = "a#16#std_logic_vector1 ricd3 0 e#9#std_logicc9 UX01ZWLH-";
inline constexpr const char* kInt = "i#7#integerrict-2147483648 2147483647 ";

inline std::string At(tpad::KDoc& doc, int id, int64_t t) { return tpad::ValueTextAt(&doc, id, t); }
