// The Verilog formatter behind $display, $write and the file tasks: a
// Verilog format whose conversions carry a type letter that says how the
// argument is passed ('L' one bit's code, 'T' a width and its code words,
// 'A' a scalar record), written into one growing text buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kpe::verilog {

// Where the formatter gets its arguments.
class FormatArguments {
public:
    virtual ~FormatArguments() = default;
    // The next argument word.
    virtual uint32_t Next() = 0;
    // The code words of a vector of `width` at `address` (checked).
    virtual const uint32_t* Vector(uint32_t address, int32_t width) = 0;
    // The current value's code of the scalar record at `address`.
    virtual uint32_t ScalarCode(uint32_t address) = 0;
    // The hierarchical name of the running process, or null.
    virtual const char* Hierarchy() = 0;
};

// Formats into the text buffer and returns it (valid until the next call).
std::string_view VerilogFormat(const uint8_t* format, uint32_t length, FormatArguments& args);

}  // namespace kpe::verilog
