// The one interface through which the engine calls functions of the design
// that have code: resolution functions and type-conversion functions of port
// associations.  A C++ callable is bound per resolution-table entry or per
// conversion record; the execution layer supplies a binder that makes one
// for a record that has none (by running the record's code), so nothing
// else in the engine changes when compiled code can run.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "kernel/model.h"

namespace kpe {

// The arguments of a resolution function: an array of contributions in
// execution form (length, left bound, direction) and the function's frame.
struct ResolutionCall {
    const uint32_t* values;  // `count` contributions of `valueWords` words each
    uint32_t count;
    uint32_t valueWords;
    int32_t left;            // left bound of the parameter's index range
    uint32_t direction;      // 0 ascending, all bits set descending
    uint32_t frame;          // the function's data area (resume-block word 4)
    bool composite = false;  // the value of a composite: code leaves it in ResultBuffer
};
// Writes the resolved value, `valueWords` words, into `result`.
using ResolutionFunction = std::function<void(const ResolutionCall&, uint32_t* result)>;

// One index range in execution form.
struct RangeEx {
    uint32_t length;
    int32_t left;
    uint32_t direction;  // 0 ascending, all bits set descending
};

// The arguments of a conversion function, laid by its argument kind.
struct ConversionCall {
    uint32_t kind;                       // the record's kind byte
    const uint32_t* value;               // the source's value words (kinds 1, 2: a copy; 4, 8: in place)
    const std::vector<RangeEx>* ranges;  // kind 8: the source type's index ranges
    uint32_t frame;
};
struct ConversionResult {
    std::vector<uint32_t> words;  // one, two or the composite's words
    uint32_t length = 0;          // result kind 0x80: the result's length
};
using ConversionFunction = std::function<void(const ConversionCall&, ConversionResult& out)>;

// Make callables for records that have none (the execution layer's).
using ResolutionBinder = std::function<ResolutionFunction(const KP_ResolutionEntry&)>;
using ConversionBinder = std::function<ConversionFunction(const KP_FunctionConversion&)>;

struct FunctionCalls {
    std::unordered_map<const KP_ResolutionEntry*, ResolutionFunction> resolution;
    std::unordered_map<const KP_FunctionConversion*, ConversionFunction> conversion;
    // Work areas: the contributions of one call and a composite result
    // (the role of ResultBuffer for resolution).
    std::vector<uint32_t> contributions;
    std::vector<uint32_t> result;
    ConversionResult converted;
    std::vector<RangeEx> ranges;
};

// On the default engine.  Binding replaces an earlier callable.
void BindResolutionFunction(const KP_ResolutionEntry* entry, ResolutionFunction f);
void BindConversionFunction(const KP_FunctionConversion* record, ConversionFunction f);
// The execution layer's binders; they outlive a model (kept by a reset).
void SetFunctionBinders(ResolutionBinder resolution, ConversionBinder conversion);

namespace detail {
// The callable of a record: bound, or made by the binder.  Null (after a
// notice, with the run-time error flag set) when the record's code cannot run.
const ResolutionFunction* ResolutionFor(const KP_ResolutionEntry* entry);
const ConversionFunction* ConversionFor(const KP_FunctionConversion* record);
}  // namespace detail

}  // namespace kpe
