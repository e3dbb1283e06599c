// The evaluation services for elaboration (X_ComputeValue, X_RunFunction,
// the range conversions: kernel/evaluation.h) and the calling machinery
// they share with the conversion functions of port associations.
//
// The register contract of evaluated code (the compiler side's choice,
// fixed here): the unit returns with EAX = the result kind (0 one word,
// 1 two words, 2 words in the result buffer, 3 with 32-bit range records,
// 4 with 64-bit range records), EDX = the value's first word, ECX = its
// second word or the number of range records, ESI = its length in words.
#pragma once

#include <cstdint>

#include "kernel/evaluation.h"

namespace kpe {

// KP_CallWithExchangeValue: lays the argument by its kind (1 one word, 2 two
// words, 4 an address, 8 range records then the data address), calls
// `entry` with `data` as its data area and hands back the result's address
// by the result kind (0x10, 0x20: ScalarResultSlot; 0x40, 0x80: the result
// buffer, and for 0x80 ResultRange's address too).  0 when a kind is
// refused (nothing called, nothing stored); the callee's stop status when it
// did not return (a run-time error); 1 when it returned.
uint32_t KP_CallWithExchangeValue(uint32_t argument, uint32_t* resultAddress, uint32_t entry, uint32_t data,
                                  uint32_t kind, uint32_t ranges, uint32_t rangeCount, uint32_t* rangeAddress);

// The callable entry a subprogram reference word selects: bit 30 the
// integer-to-real conversion, else bit 29 real-to-integer, else bit 28 the
// built-in (word AND 0x8FFFFFFF); 0 for a word without those bits or a
// built-in the binder does not know.
uint32_t KP_ResolveSubprogramEntry(uint32_t selector);

// The conversions as plain functions (their gates return the value in
// EDX:EAX, and EAX).
double KP_IntegerToReal(int32_t v);
int32_t KP_RealToInteger(double v);

// ScalarResultSlot: two words in the run-time heap.
uint32_t* ScalarResultSlot();

// The data area of evaluated units: its own block, so that growing it never
// frees the areas of linked processes.
uint32_t EvaluationDataArea(uint32_t bytes);
void FreeEvaluationDataArea();

}  // namespace kpe
