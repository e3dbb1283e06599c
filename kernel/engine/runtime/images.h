// Scalar images and values: T'IMAGE, T'VALUE, T'LEFTOF, T'RIGHTOF and the
// range check of integer, enumeration and physical types (TIME among them),
// and the image of a REAL.  The type is read from its description (the type
// records, or words inline in the code's constant data) into ScalarType;
// the operations on ScalarType are plain functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/trap.h"

namespace kpe {

// Bits of the operation word.
namespace scalarop {
enum : uint32_t {
    OperationMask = 0xF0000,
    Image = 0x70000,
    Value = 0x80000,
    LeftOf = 0xD0000,
    RightOf = 0xE0000,
    Report = 0xF0000,
    Integer = 0x100000,
    Enumeration = 0x200000,
    Inline = 0x10000000,
    Time = 0x20000000,
};
}

struct EnumLiteral {
    uint32_t character = 0;  // a character literal's code
    std::string name;        // an identifier as stored; empty for a character literal
    bool IsCharacter() const { return name.empty(); }
};

struct PhysicalUnit {
    std::string name;
    int64_t multiplier = 1;  // of the unit it is a multiple of
    uint32_t of = 0;         // that unit's number; 0 for the base unit
};

struct ScalarType {
    int64_t left = 0, right = 0;
    bool descending = false;
    bool integer = false;
    bool enumeration = false;
    bool time = false;
    std::vector<EnumLiteral> literals;
    bool allCharacters = false;
    std::vector<PhysicalUnit> units;  // entry 0 the base unit

    int64_t Low() const { return descending ? right : left; }
    int64_t High() const { return descending ? left : right; }
    bool InRange(int64_t v) const { return v >= Low() && v <= High(); }
};

// The image of an integer (decimal) or enumeration value (the literal as
// stored, or the character between apostrophes); empty for a value beyond
// the literal list.
std::string ScalarImage(const ScalarType& t, int64_t value);
// The literal number that a text names, -1 when none.
int64_t EnumerationValue(const ScalarType& t, const std::string& text);
// The run-time error for a value outside the type: 43 for an integer type;
// 62 with the images of the value and the range for an enumeration type, or
// 63 when one of them has no image.
RuntimeError ScalarRangeError(const ScalarType& t, int64_t value);

// Physical types: the image is the value in base units and the base unit's
// name ("ps" for TIME).
std::string PhysicalImage(const ScalarType& t, int64_t value);
// A physical literal (number, optional fraction, a unit name compared
// exactly); none when the unit is unknown.
std::optional<int64_t> PhysicalValue(const ScalarType& t, const std::string& text);
// TIME's units in picoseconds, as 'VALUE accepts them.
const ScalarType& TimeType();

// The text the C run time's _gcvt makes with 15 significant digits: the
// shorter of fixed and exponent form, trailing zeros dropped but the point
// kept ("1.", "0.5", "5.e-002", "1.e+015").
std::string RealImage(double value);

// Readers of the descriptions.  `literalTable` addresses {count, every
// literal a character, entries} for a type given by its records; `dataBase`
// is the process's data area (inline ranges given by offset).
ScalarType ReadScalarType(uint32_t descriptor, uint32_t literalTable, uint32_t dataBase, uint32_t operation);
ScalarType ReadPhysicalType(uint32_t descriptor, uint32_t dataBase, uint32_t operation);

// The services of process code.  `value` is the value argument's slot: it
// receives the result (an image returns its length, written to the result
// area with ResultRange).  Errors stop the process (KP_RaiseRuntimeError).
uint32_t KP_ScalarAttribute(uint32_t descriptor, uint32_t literalTable, uint32_t dataBase, uint32_t operation,
                            int32_t* value, uint32_t text, uint32_t length);
void KP_PhysicalAttribute(uint32_t descriptor, uint32_t dataBase, uint32_t operation, int64_t* value, uint32_t text,
                          uint32_t length);
// Writes the image as 32-bit characters at `destination` and sets the length
// word of ResultRange.
void KP_RealImage(double value, uint32_t* destination);

// The operations on a type already read, for the services above and tests.
struct ScalarOutcome {
    int64_t value = 0;  // the result, or the length of an image
    std::string image;  // for Image
};
ScalarOutcome ApplyScalarOperation(const ScalarType& t, uint32_t operation, int64_t value, const std::string& text);
ScalarOutcome ApplyPhysicalOperation(const ScalarType& t, uint32_t operation, int64_t value, const std::string& text);

}  // namespace kpe
