// S_Type kinds: word 0 of a type record, as elaboration writes it and the
// kernel and simulator control read it.  The one definition of the kinds.
#pragma once

#include <cstdint>

namespace tkind {
enum : uint32_t {
    Time = 1,
    Integer = 2,
    Enumeration = 4,
    Float = 8,
    Physical = 16,
    Array = 32,
    Record = 64,
    Access = 128,
    File = 256,
};
// Scalars of one value word, of two.
constexpr bool OneWord(uint32_t k) { return k == Integer || k == Enumeration || k == File; }
constexpr bool TwoWords(uint32_t k) { return k == Time || k == Float || k == Physical || k == Access; }
}  // namespace tkind
