// Value texts of signals and variables: the value words walked in step with
// the type (records field by field, arrays row-major), as watch windows,
// list files and breakpoint reports show them.
#pragma once

#include <cstdint>
#include <string>

#include "typerecords.h"

namespace kpc {

// Where the next scalar's value is: a signal's scalars by index (each
// scalar's value slot), or a variable's words one after another.
class ValueCursor {
public:
    static ValueCursor Signal(uint32_t firstScalar) { return ValueCursor(firstScalar, nullptr); }
    static ValueCursor Words(const uint32_t* words) { return ValueCursor(0, words); }
    // The next scalar's value (one word, or two low word first) and advance.
    uint64_t Take(bool oneWord);
    // The next scalar's first word, without advancing.
    uint32_t Peek() const;

private:
    ValueCursor(uint32_t scalar, const uint32_t* words) : scalar_(scalar), words_(words) {}
    uint32_t scalar_;
    const uint32_t* words_;
};

// ListformOutput::IsSimpleType: an enumeration whose literals are all
// characters (its arrays print as strings).
bool IsSimpleType(const TypeRef& t);
// ListformOutput::GetRangeSize: elements of one index range.
int64_t GetRangeSize(const TypeRef& t, uint32_t dimension);

void WriteScalar(std::string& text, const TypeRef& t, ValueCursor& c);
void WriteTable(std::string& text, const TypeRef& t, ValueCursor& c);
void WriteOneDimTable(std::string& text, const TypeRef& t, ValueCursor& c, int64_t count);
void WriteMultiDimTable(std::string& text, const TypeRef& t, ValueCursor& c, int64_t level);
void WriteRecord(std::string& text, const TypeRef& t, ValueCursor& c);

// The text of a selection given by its first scalar and its type.
std::string SignalValueText(uint32_t firstScalar, const TypeRef& t);
// The text of a whole signal object.
std::string SignalObjectValueText(uint32_t object);
// The text of a path's selection; empty when the lookup fails.
std::string SignalPathValueText(const std::string& path);
// KP_GetVariableValueText: 1 with the text of a variable.
int KP_GetVariableValueText(uint32_t variable, std::string& text);

}  // namespace kpc
