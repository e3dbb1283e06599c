// Type conversion across port associations: the driving side (a formal's
// driving value converted into a driver of the actual) and the updating
// side (an actual's effective value converted into the formal).
#pragma once

#include <cstdint>

#include "kernel/model.h"

namespace kpe {

struct ConversionResult;

// On the default engine.
// Calls the record's function on the source's value; false when the kinds
// are refused or the function cannot run (or ended in a run-time error).
[[nodiscard]] bool KP_CallConversionFunction(const KP_Info* source, const KP_FunctionConversion* c,
                                             const S_Type* sourceType, const ConversionResult** result);
// 1 done, 0 refused or the result does not fit the target.
int KP_ApplyDrivingConversion(KP_Info* s);
int KP_ApplyUpdatingConversions(KP_Info* s);
void KP_DeliverDrivingValue(KP_Driver* d, const uint32_t* v, bool oneWord);

}  // namespace kpe
