// Helpers over type records shared by the steps of elaboration.
#pragma once

#include <cstdint>

#include "simprep2/records.h"

namespace e2 {

// A real time literal in the kernel's time count (ps): unit codes 240 fs,
// 241 ps, 242 ns, 243 us, 244 ms, 245 sec, 246 min, 247 hr.  A value whose
// fraction lies within 1e-5 of the next count is rounded up (2.9999999 ps is
// 3); a count beyond 64 bits stays at the range's end.
int64_t RealTimeToCount(double value, uint32_t unitCode);

// The index ranges of an array type (null with count 0 for none).
RangeEntry* RangeEntries(const S_Type& t, uint32_t* count);
// The scalar range of a scalar type, or null.
const ScalarRange* RangeOf(const S_Type& t);

// True when range a lies inside range b (same direction, both bounds in b).
bool RangeWithin(const RangeEntry& a, const RangeEntry& b);

}  // namespace e2
