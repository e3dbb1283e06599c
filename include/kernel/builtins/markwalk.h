// The set bits of a bitmap taken off in order: the gate network's sweep
// reads its marked gates this way in every delta.  And the marks its commit
// sets there, a changed output's readers, prepared once as byte marks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace builtins::cellproc {

// How the bits are taken: one at a time (a loop over a word's bits, whose
// end is a data-dependent branch), or a byte at a time with the processor's
// vector instructions, with no branch on how many bits a word holds, or a
// word at a time compressed out of a vector of its places (AVX-512 with
// VBMI2), with a branch only for a word of more than sixteen.
enum class MarkWalk : uint8_t { Plain, Avx2, Avx512 };

// Whether this processor (and build) can take the bits that way.
bool MarkWalkAvailable(MarkWalk way);

// The fastest way available.
MarkWalk MarkWalkNow();

// Writes the place (word * 64 + bit) of every set bit of words[0, count)
// to order[taken, ...), lowest first, clears every word, and returns
// `taken` plus the number of bits.  The vector ways store whole vectors:
// `order` must have room for kMarkWalkSpare places past the last one
// taken, which it may overwrite.
inline constexpr size_t kMarkWalkSpare = 16;
size_t TakeMarks(MarkWalk way, uint64_t* words, size_t count, uint32_t* order, size_t taken);

// The same, each place written times 2^kMarkPlaceShift (four): a record of
// 32 bytes, by place, is then at its table's address plus the number
// written times eight, which the processor's addressing takes with no step
// of its own.  The places are to be below kMarkScaledPlaces.
inline constexpr uint32_t kMarkPlaceShift = 2;
inline constexpr uint64_t kMarkScaledPlaces = uint64_t(1) << (32 - kMarkPlaceShift);
size_t TakeScaledMarks(MarkWalk way, uint64_t* words, size_t count, uint32_t* order, size_t taken);

// A byte mark: places of a bitmap of 64-bit words that share one byte of
// it, as that byte's place in memory times 256 plus their bits in it, so
// that setting them is one `or` of a byte, with no shift by a place.  A
// byte mark with no bits marks nothing.
inline constexpr uint32_t kByteMarks = 3;

// The byte in memory that holds bitmap place `place`.
constexpr uint32_t ByteOfPlace(uint32_t place) {
    const uint32_t inWord = (place / 8) % 8;
    return place / 64 * 8 + (std::endian::native == std::endian::little ? inWord : 7 - inWord);
}

// A byte mark's byte is the mark shifted right by this.
inline constexpr uint32_t kByteMarkShift = 8;

// Writes to marks[0, kByteMarks) the byte marks of places[0, count) when
// they lie in at most kByteMarks bytes (each of them below 2^24), the
// marks left over marking nothing in the byte of `spare`, and returns true;
// leaves `marks` as it is and returns false when they do not fit.  A place
// may come more than once.
//
// The gate network's preparation makes them for every gate (a few places
// each): the marks are made in registers, each place's mark compared with
// the three at once by an exclusive or (a mark not made yet lies above
// every mark, so that no test of how many are made comes first).
inline bool ByteMarksOf(const uint32_t* places, size_t count, uint32_t spare, uint32_t* marks) {
    static_assert(kByteMarks == 3);
    // A place's byte is below 2^24 when the place is below 2^27.
    constexpr uint32_t kPlaceLimit = uint32_t(1) << 27;
    constexpr uint64_t kNone = uint64_t(1) << 32;
    auto sameByte = [](uint64_t made, uint64_t mark) { return (made ^ mark) >> kByteMarkShift == 0; };
    uint64_t m0 = kNone, m1 = kNone, m2 = kNone;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t place = places[i];
        if (place >= kPlaceLimit) return false;
        const uint64_t mark = uint64_t(ByteOfPlace(place)) << kByteMarkShift | uint32_t(1) << (place % 8);
        if (sameByte(m0, mark) || m0 == kNone)
            m0 = (m0 & ~kNone) | mark;
        else if (sameByte(m1, mark) || m1 == kNone)
            m1 = (m1 & ~kNone) | mark;
        else if (sameByte(m2, mark) || m2 == kNone)
            m2 = (m2 & ~kNone) | mark;
        else
            return false;
    }
    const uint32_t spareMark = spare < kPlaceLimit ? ByteOfPlace(spare) << kByteMarkShift : 0;
    marks[0] = m0 == kNone ? spareMark : uint32_t(m0);
    marks[1] = m1 == kNone ? spareMark : uint32_t(m1);
    marks[2] = m2 == kNone ? spareMark : uint32_t(m2);
    return true;
}

// Sets the places of byte mark `mark` in `words`.  `shift` is
// kByteMarkShift; a caller may pass it in a register the compiler cannot
// see through, so that a shift of three operands takes the byte's place
// without a copy of the mark.
__attribute__((always_inline)) inline void SetByteMark(uint64_t* words, uint32_t mark, uint32_t shift = kByteMarkShift) {
    reinterpret_cast<unsigned char*>(words)[mark >> shift] |= static_cast<unsigned char>(mark);
}

}  // namespace builtins::cellproc
