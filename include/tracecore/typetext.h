// Type-information text: the one-line description of a VHDL type that the
// kernel, the signal model and the event streams exchange.
//
//   header  := kind '#' length '#' name        (long form)
//            | kind name ' '                   (short form, array elements)
//   t       := "t#4#TIME"
//   i, f    := header range
//   h       := header range unit-list
//   e       := header ('c' count ' ' chars | 's' count ' ' (literal ' ')*)
//   a       := header dims ' ' index-range* element-text
//   r       := header count ' ' (field-name ' ' field-text)*
//   p       := header
//   l       := header element-text
//   range   := 'r' base('i'|'8'|'r') constraint('c'|'u') dir('t'|'d') left ' ' right [' ']
//
// ParseTypeText builds a TypeDesc tree that keeps every detail of the text
// (header form, the tokens of bounds, trailing blanks), so PrintTypeText
// reproduces the text it was given byte for byte.  Trees built in code print
// in the kernel's form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tracecore {

struct TypeDesc;

// A scalar range ("rict0 7 ") or an array index range ("ricd7 0 ", "riu").
struct RangeDesc {
    char base = 'i';                     // 'i' 32-bit, '8' 64-bit, 'r' real
    char constraint = 'c';               // 'c' constrained, 'u' unconstrained
    char dir = 't';                      // 't' to, 'd' downto, 0 none (index range only)
    int64_t left = 0, right = 0;         // integer bounds
    double leftReal = 0, rightReal = 0;  // real bounds
    std::string leftText, rightText;     // bound tokens as read (empty: format the numbers)
    bool trailingBlank = true;           // blank after the right bound
};

struct UnitDesc {
    std::string name;
    int64_t multiplier = 1;
    int32_t definedIn = 0;  // index of the unit it is defined in (0: base unit)
};

struct FieldDesc {
    int separatorBlanks = 0;  // blanks before the name (builders separate fields by one)
    std::string name;
    std::unique_ptr<TypeDesc> type;
};

struct TypeDesc {
    char kind = 0;             // 't' 'i' 'e' 'f' 'h' 'a' 'r' 'p' 'l'
    std::string name;          // display name
    bool shortHeader = false;  // "estd_logic " form
    RangeDesc range;           // i, f, h
    // h: unit list
    std::string baseUnit;
    std::vector<UnitDesc> units;
    // e: literal list; character form holds one character per literal
    bool charForm = false;
    std::vector<std::string> literals;  // identifier form: as written ("'a", "IDLE", "'?")
    bool enumTrailingBlank = true;      // identifier form: blank after the last literal
    // a: index ranges and element; l: element
    std::vector<RangeDesc> indexes;
    std::unique_ptr<TypeDesc> element;
    // r: fields
    std::vector<FieldDesc> fields;

    TypeDesc() = default;
    TypeDesc(const TypeDesc& other);
    TypeDesc& operator=(const TypeDesc& other);
    TypeDesc(TypeDesc&&) noexcept = default;
    TypeDesc& operator=(TypeDesc&&) noexcept = default;
};

// Nesting deeper than this is refused (a text that deep is not a VHDL type).
inline constexpr int kMaxTypeNesting = 64;

struct TypeTextError {
    size_t offset = 0;  // where in the text the problem lies
    std::string message;
};

// Parses a complete text; trailing blanks are allowed, anything else after the
// type is an error.
[[nodiscard]] std::optional<TypeDesc> ParseTypeText(std::string_view text, TypeTextError* error = nullptr);

// Parses one type at pos and advances pos past it (for nested use).
[[nodiscard]] std::optional<TypeDesc> ParseTypeTextAt(std::string_view text, size_t& pos,
                                                      TypeTextError* error = nullptr);

// Writes the text of a type.
std::string PrintTypeText(const TypeDesc& type);

// Range text as the kernel writes it: "ric" dir left ' ' right ' '.
std::string PrintRange(const RangeDesc& range);

// Decodes a model name: drops a leading "~ext"; a name that then starts with
// "~" is cut at its last "~", the first "~" dropped, further "~" become blanks,
// "{" "(" and "}" ")".  Names are limited to 511 characters.
std::string DecodeDisplayName(std::string_view encoded);

// The identifier rule for literals and field names: a leading "~" is dropped;
// an extended identifier is copied through its closing backslash; any other
// identifier up to the end of its run of letters, digits and underscores.
std::string IdentifierForText(std::string_view stored);

// Position behind a VHDL extended identifier starting at p (stepping over
// doubled backslashes), the end of the text when it is not closed, or p itself
// when the text does not start with a backslash.
const char* SkipExtendedID(const char* p);

// Real bound text in the kernel's form ("%.30g").
std::string FormatRealBound(double value);

}  // namespace tracecore
