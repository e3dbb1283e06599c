// Value texts checked against model types and converted into value words:
// the integer and enumeration text rules of the stimulator commands, and
// ValueTextConverter, which value breakpoints and variable setting use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "typerecords.h"

namespace kpc {

// Integer texts: 16#, 8#, 2# and 10# prefixes or a plain decimal (C
// conversion: leading blanks and a sign, reading stops at the first other
// character).  False when the text is not a valid integer text.
bool ReadIntegerText(std::string_view text, int64_t* value);
// The position code of the enumeration literal a text names (the left bound
// plus the literal's index); none when it names none.  `strict` adds the
// check pass's rule that a character literal stands alone (or before a
// closing "'").
std::optional<uint32_t> EnumerationCode(std::string_view text, const TypeRef& t, bool strict);
// A TIME text ("10 ns", "5", "2 hr") in picoseconds; none when unreadable.
std::optional<int64_t> ReadTimeText(std::string_view text);
// The zero test of floating-point texts: the text reads as the number 0.
bool ReadsAsZero(std::string_view text);
// KP_ValueTextToCode: integer and enumeration texts to their 32-bit code;
// 0 for other kinds and texts that match nothing.
uint32_t KP_ValueTextToCode(std::string_view text, const TypeRef& t);
// The value words of a scalar text, as a stimulator stores them: time and
// floating point on two words, integers and literals on one; 0 otherwise.
uint64_t ScalarTextToWords(std::string_view text, const TypeRef& t);
// Whether a scalar text belongs to the type (the stimulator check).
bool ScalarTextFits(std::string_view text, const TypeRef& t);

class ValueTextConverter {
public:
    // `out`: where the value words go; null for a check only.
    explicit ValueTextConverter(uint32_t* out = nullptr) : out_(out) {}
    bool Convert(const std::string& text, const TypeRef& type);
    bool ConvertScalar(const std::string& text, const TypeRef& type);
    bool ConvertRecord(const std::string& text, const TypeRef& type);
    bool ConvertArray(const std::string& text, const TypeRef& type);

private:
    bool Dispatch(const std::string& text, const TypeRef& type);
    bool report_ = true;
    uint32_t* out_;
};

}  // namespace kpc
