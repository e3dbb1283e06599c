// The set bits of a bitmap taken off in order: the gate network's sweep
// reads its marked gates this way in every delta.
#pragma once

#include <cstddef>
#include <cstdint>

namespace builtins::cellproc {

// How the bits are taken: one at a time (a loop over a word's bits, whose
// end is a data-dependent branch), or a byte at a time with the processor's
// vector instructions, with no branch on how many bits a word holds.
enum class MarkWalk : uint8_t { Plain, Avx2 };

// Whether this processor (and build) can take the bits that way.
bool MarkWalkAvailable(MarkWalk way);

// The fastest way available.
MarkWalk MarkWalkNow();

// Writes the place (word * 64 + bit) of every set bit of words[0, count)
// to order[taken, ...), lowest first, clears every word, and returns
// `taken` plus the number of bits.  The vector ways store whole vectors:
// `order` must have room for kMarkWalkSpare places past the last one
// taken, which it may overwrite.
inline constexpr size_t kMarkWalkSpare = 8;
size_t TakeMarks(MarkWalk way, uint64_t* words, size_t count, uint32_t* order, size_t taken);

}  // namespace builtins::cellproc
