// Conversion of based number texts (2#1010, 8#777, 16#FF, 10#42) to 64-bit
// integers, and of values to bit strings.
#pragma once

#include <cstdint>
#include <string>

namespace ukit {

class c_decConverter {
public:
    c_decConverter() = default;

    // "<base>#<digits>", blanks around the whole text allowed.  1 when
    // converted.  A closing '#' makes the digits invalid.
    [[nodiscard]] int Convert(const char* text, int64_t* out);
    // Digits in base 2, 8, 10 or 16.  Base 10 reads a 32-bit number the way
    // atoi does (and always succeeds); the other bases use at most 64 bits of
    // digits, taken from the right.
    [[nodiscard]] int Convert(const char* digits, int base, int64_t* out);
    // The bits of `value`, highest first; padded with zeros or cut to the
    // lowest `width` bits unless width is -1.  Always 1.
    int MakeBin(uint64_t value, int width, std::string& out);

    // Digit set of the last base converted (nullptr before any, or base 10).
    const char* Digits() const { return digits_; }

private:
    const char* digits_ = nullptr;
};

}  // namespace ukit
