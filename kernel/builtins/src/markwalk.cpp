// The set bits of a bitmap taken off in order (kernel/builtins/markwalk.h).
//
// In a dense sweep of the gate network a word holds about eight marks, in a
// sparse one none or one: a loop over a word's bits ends after a different
// number of steps from word to word, and its end is mispredicted at almost
// every word.  The vector way takes a word in eight fixed steps, a byte
// each, the count moved on by each byte's bits, so the only data-dependent
// branch left is the test for an empty word.  (Sixteen bits a step,
// compressed out of an AVX-512 vector, was tried and was no faster.)
#include "kernel/builtins/markwalk.h"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace builtins::cellproc {

namespace {

// kShift: each place written shifted left by it (TakeScaledMarks).
template <uint32_t kShift>
size_t TakePlain(uint64_t* words, size_t count, uint32_t* order, size_t taken) {
    for (size_t w = 0; w < count; ++w) {
        uint64_t bits = words[w];
        if (!bits) continue;
        words[w] = 0;
        for (; bits; bits &= bits - 1) order[taken++] = uint32_t(w * 64 + uint32_t(std::countr_zero(bits))) << kShift;
    }
    return taken;
}

#if defined(__x86_64__)
// By byte and by the byte's place in its word: the places in the word of
// its set bits, lowest first, packed a byte each (the rest 0); and by byte,
// how many there are (a whole word, so that the count is moved on by one
// add from memory, with no widening load before it).  A table for each of
// the eight places of a byte (16 KB in all) saves each byte step the add
// that would move the places on to the byte's.
struct BytePlaces {
    uint64_t places[8][256];
    uint64_t count[256];
};
// Each place times 2^shift (a place in a word times four still fits a byte).
constexpr BytePlaces MakeBytePlaces(uint32_t shift) {
    BytePlaces t{};
    for (uint32_t m = 0; m < 256; ++m) {
        uint32_t at = 0;
        for (uint32_t b = 0; b < 8; ++b)
            if ((m >> b) & 1) {
                for (uint32_t in = 0; in < 8; ++in) t.places[in][m] |= uint64_t((in * 8 + b) << shift) << (8 * at);
                ++at;
            }
        t.count[m] = at;
    }
    return t;
}
static_assert((uint32_t(63) << kMarkPlaceShift) <= 0xFF);
constexpr BytePlaces kBytePlaces = MakeBytePlaces(0);
constexpr BytePlaces kScaledBytePlaces = MakeBytePlaces(kMarkPlaceShift);

// Word `w`'s places, a byte at a time read from the word in memory (bits 8b
// to 8b + 7 are byte b on this processor): its places in the word from the
// byte's table, widened to eight words, moved to the word's place in the
// bitmap and stored whole; the count moved on by the table's count (no
// population count, which the compiler would precede with a clearing of
// its target).
// kShift: the places shifted by it, from the table of places shifted so
// (kScaledBytePlaces), in as many steps.
template <uint32_t kShift>
__attribute__((target("avx2"), always_inline)) inline size_t TakeWordAvx2(uint64_t* words, size_t w, uint32_t* order,
                                                                          size_t taken) {
    static_assert(kShift == 0 || kShift == kMarkPlaceShift);
    const BytePlaces& table = kShift == 0 ? kBytePlaces : kScaledBytePlaces;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(words + w);
    const __m256i base = _mm256_set1_epi32(int(uint32_t(w * 64) << kShift));
#pragma GCC unroll 8
    for (uint32_t b = 0; b < 8; ++b) {
        const size_t byte = bytes[b];
        const __m256i places =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&table.places[b][byte])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(order + taken), _mm256_add_epi32(places, base));
        taken += table.count[byte];
    }
    words[w] = 0;
    return taken;
}

// Four words are tested at once before each is: a sparse sweep's empty
// words come in runs.
template <uint32_t kShift>
__attribute__((target("avx2"))) size_t TakeAvx2(uint64_t* words, size_t count, uint32_t* order, size_t taken) {
    size_t w = 0;
    for (; w + 4 <= count; w += 4) {
        const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + w));
        if (_mm256_testz_si256(four, four)) continue;
        // Each word tested on its own (no loop over the four, whose end
        // would be mispredicted as the words' patterns change).
#pragma GCC unroll 4
        for (size_t v = w; v < w + 4; ++v)
            if (words[v]) taken = TakeWordAvx2<kShift>(words, v, order, taken);
    }
    for (; w < count; ++w)
        if (words[w]) taken = TakeWordAvx2<kShift>(words, w, order, taken);
    return taken;
}

#endif

}  // namespace

bool MarkWalkAvailable(MarkWalk way) {
    switch (way) {
    case MarkWalk::Plain: return true;
#if defined(__x86_64__)
    case MarkWalk::Avx2: return __builtin_cpu_supports("avx2");
#else
    case MarkWalk::Avx2: return false;
#endif
    }
    return false;
}

MarkWalk MarkWalkNow() {
    static const MarkWalk way = MarkWalkAvailable(MarkWalk::Avx2) ? MarkWalk::Avx2 : MarkWalk::Plain;
    return way;
}

size_t TakeMarks(MarkWalk way, uint64_t* words, size_t count, uint32_t* order, size_t taken) {
#if defined(__x86_64__)
    if (way == MarkWalk::Avx2) return TakeAvx2<0>(words, count, order, taken);
#endif
    return TakePlain<0>(words, count, order, taken);
}

size_t TakeScaledMarks(MarkWalk way, uint64_t* words, size_t count, uint32_t* order, size_t taken) {
#if defined(__x86_64__)
    if (way == MarkWalk::Avx2) return TakeAvx2<kMarkPlaceShift>(words, count, order, taken);
#endif
    return TakePlain<kMarkPlaceShift>(words, count, order, taken);
}

}  // namespace builtins::cellproc
