// The set bits of a bitmap taken off in order (kernel/builtins/markwalk.h).
//
// In a dense sweep of the gate network a word holds about eight marks, in a
// sparse one none or one: a loop over a word's bits ends after a different
// number of steps from word to word, and its end is mispredicted at almost
// every word.  The vector way takes a word in eight fixed steps, a byte
// each, the count moved on by each byte's bits, so the only data-dependent
// branch left is the test for an empty word.  (Sixteen bits a step,
// compressed as words out of an AVX-512 vector, four steps a word, was
// tried and was no faster.)  Where the processor compresses bytes (VBMI2),
// a word's places come out of one vector in one step, and its first sixteen
// are widened and stored with no test of how many there are.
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

// Sixteen places of a word, a byte each, widened to words, moved to the
// word's place (`base`) and stored at `at`.  The masked form with every
// lane taken is the same instruction, without the unmasked form's
// undefined source, which this compiler warns of.
__attribute__((target("avx512f"), always_inline)) inline void StoreSixteen(uint32_t* at, __m128i sixteen,
                                                                        __m512i base) {
    _mm512_storeu_si512(at, _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, sixteen), base));
}

// A word's places compressed out of a vector of every place in a word, a
// byte each (VBMI2's byte compression: the set bits' places, lowest first,
// packed at the vector's start), then widened sixteen at a time to words,
// moved to the word's place in the bitmap and stored whole.  A word holds
// about eight marks in a dense sweep: the first sixteen are stored with no
// test, the rest only when the word holds more.
template <uint32_t kShift>
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"), always_inline)) inline size_t TakeWordAvx512(
    uint64_t bits, size_t w, uint32_t* order, size_t taken, __m512i inWord) {
    const __m512i base = _mm512_set1_epi32(int(uint32_t(w * 64) << kShift));
    const __m512i packed = _mm512_maskz_compress_epi8(_cvtu64_mask64(bits), inWord);
    const size_t n = size_t(std::popcount(bits));
    StoreSixteen(order + taken, _mm512_maskz_extracti32x4_epi32(0xF, packed, 0), base);
    if (n > 16) [[unlikely]] {
        StoreSixteen(order + taken + 16, _mm512_maskz_extracti32x4_epi32(0xF, packed, 1), base);
        if (n > 32) {
            StoreSixteen(order + taken + 32, _mm512_maskz_extracti32x4_epi32(0xF, packed, 2), base);
            if (n > 48) StoreSixteen(order + taken + 48, _mm512_maskz_extracti32x4_epi32(0xF, packed, 3), base);
        }
    }
    return taken + n;
}

// Four words tested at once, as TakeAvx2 tests them; a group with marks is
// taken whole, with no test of each word (a word with none stores places
// that the next word's overwrite or that lie past the end, and moves the
// count on by none), and cleared by one store.
template <uint32_t kShift>
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi2,popcnt"))) size_t TakeAvx512(uint64_t* words, size_t count,
                                                                                        uint32_t* order,
                                                                                        size_t taken) {
    static_assert(kShift == 0 || kShift == kMarkPlaceShift);
    alignas(64) static constexpr auto kInWord = [] {
        struct Bytes {
            unsigned char b[64];
        } t{};
        for (uint32_t i = 0; i < 64; ++i) t.b[i] = static_cast<unsigned char>(i << kShift);
        return t;
    }();
    const __m512i inWord = _mm512_loadu_si512(&kInWord);
    size_t w = 0;
    for (; w + 4 <= count; w += 4) {
        const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + w));
        if (_mm256_testz_si256(four, four)) continue;
#pragma GCC unroll 4
        for (size_t v = w; v < w + 4; ++v) taken = TakeWordAvx512<kShift>(words[v], v, order, taken, inWord);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + w), _mm256_setzero_si256());
    }
    for (; w < count; ++w)
        if (const uint64_t bits = words[w]) {
            taken = TakeWordAvx512<kShift>(bits, w, order, taken, inWord);
            words[w] = 0;
        }
    return taken;
}

#endif

}  // namespace

bool MarkWalkAvailable(MarkWalk way) {
    switch (way) {
    case MarkWalk::Plain: return true;
#if defined(__x86_64__)
    case MarkWalk::Avx2: return __builtin_cpu_supports("avx2");
    case MarkWalk::Avx512:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
               __builtin_cpu_supports("popcnt");
#else
    case MarkWalk::Avx2:
    case MarkWalk::Avx512: return false;
#endif
    }
    return false;
}

MarkWalk MarkWalkNow() {
    static const MarkWalk way = MarkWalkAvailable(MarkWalk::Avx512) ? MarkWalk::Avx512
                                : MarkWalkAvailable(MarkWalk::Avx2) ? MarkWalk::Avx2
                                                                    : MarkWalk::Plain;
    return way;
}

size_t TakeMarks(MarkWalk way, uint64_t* words, size_t count, uint32_t* order, size_t taken) {
#if defined(__x86_64__)
    if (way == MarkWalk::Avx512) return TakeAvx512<0>(words, count, order, taken);
    if (way == MarkWalk::Avx2) return TakeAvx2<0>(words, count, order, taken);
#endif
    return TakePlain<0>(words, count, order, taken);
}

size_t TakeScaledMarks(MarkWalk way, uint64_t* words, size_t count, uint32_t* order, size_t taken) {
#if defined(__x86_64__)
    if (way == MarkWalk::Avx512) return TakeAvx512<kMarkPlaceShift>(words, count, order, taken);
    if (way == MarkWalk::Avx2) return TakeAvx2<kMarkPlaceShift>(words, count, order, taken);
#endif
    return TakePlain<kMarkPlaceShift>(words, count, order, taken);
}

}  // namespace builtins::cellproc
