// printf-style formatting with the original run-time library's conventions,
// and the resource chain of string tables whose entries serve as formats.
#pragma once

#include <platform/strtable.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ukit {

// Longest text UkitFormatString gives (a buffer of 2048 with its zero).
inline constexpr size_t kFormatMax = 2047;

// printf-style formatting as the original run-time library did it: "%I64d",
// "%I64u", "%I64x" take 64-bit arguments, an 'l' size takes 32 bits
// (long was 32 bits), exponents have at least three digits ("1.0e+003"),
// "%S" and "%ls" take UTF-16 text (com::OLECHAR), "%n" writes nothing.
// Output longer than 2047 characters is cut.
std::string UkitFormatString(const char* format, ...);
std::string UkitFormatStringV(const char* format, va_list args);

// String tables that FormatResString searches, most recently added first
// (the resource chain).  The tables must outlive their registration.
void AddResourceTable(const plat::StringTable* table);
void RemoveResourceTable(const plat::StringTable* table);
// The text of a string-table entry from the resource chain ("" when none).
std::string LoadResString(uint32_t id);
// The entry used as the format of UkitFormatString ("" when there is none).
std::string FormatResString(uint32_t id, ...);

}  // namespace ukit
