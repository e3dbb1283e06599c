// The function forms of the VITAL logic primitives.
#include "kernel/builtins/vital_primitives.h"

namespace builtins::vital {

using namespace builtins::sl;

namespace {
// Map lookups: the computed values lie in the map's index set.
inline Word Map4(ResultMap m, Word v) { return m[v < 4 ? v : X]; }
inline Word Map5(ResultMap m, Word v) { return m[v < 5 ? v : X]; }

// Agreement after To_UX01: the common value, or 'X'.
inline Word Agree(Word a, Word b) { return a == b ? a : X; }

// IDENT's reduction: 'W' and '-' give 'X', 'L' '0', 'H' '1'.
inline Word KeepZ(Word v) {
    switch (v) {
    case U:
    case X:
    case O:
    case I:
    case Z: return v;
    case L: return O;
    case H: return I;
    default: return X;
    }
}

enum class Enable { Unknown, Off, On, Conflict };
inline Enable EnableOf(Word e) {
    switch (e) {
    case U: return Enable::Unknown;
    case O:
    case L: return Enable::Off;
    case I:
    case H: return Enable::On;
    default: return Enable::Conflict;
    }
}

// `active`: the enable level that passes the data; `pass` the value then.
inline Word ThreeState(Word enable, bool activeHigh, Word pass) {
    switch (EnableOf(enable)) {
    case Enable::Unknown: return U;
    case Enable::Conflict: return X;
    case Enable::On: return activeHigh ? pass : Z;
    case Enable::Off: return activeHigh ? Z : pass;
    }
    return X;
}

// Selection of MUX: positions counted from the right, 0 .. len-1 real data,
// the rest filled with 'X'.  `bits` select bits remain, the leftmost first;
// the range under consideration starts at position `base`.
Word Select(std::span<const Word> data, const Word* sel, uint32_t bits, uint64_t base) {
    const uint64_t len = data.size();
    if (base >= len) return X;
    if (bits == 0) return UX01(data[len - 1 - base]);
    // The half that a '1' selects starts this far above; a half too large
    // to count lies wholly in the filling.
    const uint32_t below = bits - 1;
    const bool huge = below >= 63;
    const uint64_t half = huge ? 0 : uint64_t(1) << below;
    auto upper = [&] { return huge || half >= len - base ? X : Select(data, sel + 1, below, base + half); };
    switch (X01(sel[0])) {
    case O: return Select(data, sel + 1, below, base);
    case I: return upper();
    default: {
        Word lo = Select(data, sel + 1, below, base);
        if (lo == X) return X;
        return Agree(lo, upper());
    }
    }
}
}  // namespace

Word GateValue(Gate g, std::span<const Word> inputs) {
    Word v = g == Gate::And || g == Gate::Nand ? I : O;
    switch (g) {
    case Gate::And:
    case Gate::Nand:
        for (Word x : inputs) v = And(v, x);
        break;
    case Gate::Or:
    case Gate::Nor:
        for (Word x : inputs) v = Or(v, x);
        break;
    case Gate::Xor:
    case Gate::Xnor:
        for (Word x : inputs) v = Xor(v, x);
        break;
    }
    if (g == Gate::Nand || g == Gate::Nor || g == Gate::Xnor) v = Not(v);
    return v;
}

Word GateMapped(Gate g, std::span<const Word> inputs, ResultMap map) { return Map4(map, GateValue(g, inputs)); }

Word Buf(Word data, ResultMap map) { return Map4(map, UX01(data)); }
Word BufIf1Value(Word data, Word enable) { return ThreeState(enable, true, UX01(data)); }
Word BufIf0(Word data, Word enable, ResultMap zmap) { return Map5(zmap, ThreeState(enable, false, UX01(data))); }
Word BufIf1(Word data, Word enable, ResultMap zmap) { return Map5(zmap, BufIf1Value(data, enable)); }
Word Ident(Word data, ResultMap zmap) { return Map5(zmap, data < 9 ? KeepZ(data) : X); }
Word Inv(Word data, ResultMap map) { return Map4(map, Not(data)); }
Word InvIf0(Word data, Word enable, ResultMap zmap) { return Map5(zmap, ThreeState(enable, false, Not(data))); }
Word InvIf1(Word data, Word enable, ResultMap zmap) { return Map5(zmap, ThreeState(enable, true, Not(data))); }

Word Mux2(Word data1, Word data0, Word dSel, ResultMap map) {
    Word v;
    switch (X01(dSel)) {
    case O: v = UX01(data0); break;
    case I: v = UX01(data1); break;
    default: v = Agree(UX01(data1), UX01(data0)); break;
    }
    return Map4(map, v);
}

Word Mux(std::span<const Word> data, std::span<const Word> dSel, ResultMap map) {
    if (dSel.empty()) return Map4(map, X);
    return Map4(map, Select(data, dSel.data(), uint32_t(dSel.size()), 0));
}

void Decoder2(Word data, Word enable, ResultMap map, Word* out) {
    out[0] = Map4(map, And(enable, data));
    out[1] = Map4(map, And(enable, Not(data)));
}

void Decoder(std::span<const Word> data, Word enable, ResultMap map, Word* out) {
    const uint32_t k = uint32_t(data.size());
    if (k == 0) {
        out[0] = X;
        return;
    }
    const uint64_t m = uint64_t(1) << k;
    for (uint64_t j = 0; j < m; ++j) {
        Word v = enable;
        // Data element 0 (the leftmost) is the most significant bit of j.
        for (uint32_t b = 0; b < k; ++b) {
            bool one = (j >> (k - 1 - b)) & 1;
            v = And(v, one ? data[b] : Not(data[b]));
        }
        out[m - 1 - j] = Map4(map, v);
    }
}

void DecoderResult(Context& ctx, std::span<const Word> data, Word enable, ResultMap map, bool anyLength) {
    const uint32_t k = uint32_t(data.size());
    // More than 2^31 elements cannot be described by the result range.
    if (k >= 31) throw std::bad_alloc();
    const uint32_t m = k == 0 ? 1 : uint32_t(1) << k;
    Decoder(data, enable, map, ctx.Result(m));
    if (anyLength)
        ctx.SetDownto(m);
    else
        ctx.SetOneTo(m);
}

void Decoder2Result(Context& ctx, Word data, Word enable, ResultMap map) {
    Decoder2(data, enable, map, ctx.Result(2));
    ctx.SetOneTo(2);
}

}  // namespace builtins::vital
