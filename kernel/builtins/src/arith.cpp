// std_logic_arith and its signed and unsigned relatives: operand preparation,
// conversions, adders, multipliers, sign operators, comparisons and shifts.
#include "kernel/builtins/arith.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace builtins::arith {

using namespace builtins::sl;

const char kMetavalueWarning[] =
    "There is an 'U'|'X'|'W'|'Z'|'-' in an arithmetic operand, the result will be 'X'(es).";
const char kConvIntegerWarning[] =
    "CONV_INTEGER: There is an 'U'|'X'|'W'|'Z'|'-' in an arithmetic operand, and it has been "
    "converted to 0.";
const char kConvIntegerTooLarge[] = "ARG is too large in CONV_INTEGER";

namespace {

// Binary conversion: metavalues give 'X', '0'/'L' give '0', '1'/'H' give '1'.
inline Word Binary(Word v) {
    switch (v) {
    case O:
    case L: return O;
    case I:
    case H: return I;
    default: return X;
    }
}

// A working buffer: on the stack up to N elements, on the heap beyond.
template <typename T, size_t N>
class Scratch {
public:
    // Elements start unset on both paths, so users must write before they read. An instance has to
    // stay where it was made, as p_ may point at its own inline_.
    explicit Scratch(size_t n) : p_(inline_) {
        if (n > N) {
            heap_.reset(new T[n]);
            p_ = heap_.get();
        }
    }
    T* get() { return p_; }
    T& operator[](size_t i) { return p_[i]; }

private:
    T inline_[N];
    std::unique_ptr<T[]> heap_;
    T* p_;
};

using Elems = Scratch<Word, 256>;
using Limbs = Scratch<uint64_t, 16>;

// Converts a vector into dst[0, len) (algorithm 1): true when it held a
// metavalue (after one warning; dst is then all 'X').
bool Convert(Context& ctx, Vec v, Word* dst) {
    // Elements already stored when the metavalue turns up are overwritten too, so after a
    // metavalue a caller may test any one element for X.
    for (uint32_t k = v.length; k-- > 0;) {
        Word b = Binary(v.data[k]);
        if (b == X) {
            ctx.Report(kWarning, kMetavalueWarning);
            for (uint32_t i = 0; i < v.length; ++i) dst[i] = X;
            return true;
        }
        dst[k] = b;
    }
    return false;
}

// Bits(v, n) into dst[0, n), leftmost first.
void Bits(int64_t v, uint32_t n, Word* dst) {
    // Higher bits are dropped, and a negative value goes on giving '1' because the shift keeps the
    // sign: -2 in four elements is 1110, and 100 in five is 00100.
    for (uint32_t k = n; k-- > 0;) {
        dst[k] = (v & 1) ? I : O;
        v >>= 1;
    }
}

// Prepare(operand, n) with elements 'X', '0', '1' (algorithms 1 and 2).
void Prepare(Context& ctx, const Operand& op, uint32_t n, Word* dst) {
    switch (op.kind) {
    case Kind::Integer: Bits(op.value, n, dst); return;
    case Kind::Logic: {
        if (n == 0) return;
        Word b = Binary(op.logic);
        if (b == X) ctx.Report(kWarning, kMetavalueWarning);
        for (uint32_t i = 0; i + 1 < n; ++i) dst[i] = b == X ? X : O;
        dst[n - 1] = b;
        return;
    }
    case Kind::Unsigned:
    case Kind::Signed: {
        uint32_t len = std::min(op.vec.length, n);
        uint32_t pad = n - len;
        Vec v = op.vec;
        v.data += op.vec.length - len;  // an operand longer than n keeps its right part
        v.length = len;
        Convert(ctx, v, dst + pad);
        Word fill = O;
        // Read after Convert, so the sign is already binary or 'X': a signed 10 prepared to four
        // elements gives 1110.
        if (op.kind == Kind::Signed && len > 0) fill = dst[pad];
        for (uint32_t i = 0; i < pad; ++i) dst[i] = fill;
        return;
    }
    }
}

// The packed form of a prepared operand: n bits in two's complement, bit 0
// the rightmost element.  False when it holds 'X' (after the warning).
bool Pack(Context& ctx, const Operand& op, uint32_t n, uint64_t* limbs) {
    const uint32_t words = (n + 63) / 64;
    std::memset(limbs, 0, words * sizeof(uint64_t));
    bool negative = false;
    uint32_t bits = 0;  // bits set from the operand itself
    switch (op.kind) {
    case Kind::Integer:
        // The sign may fill limb 0 above bit n. That does not disturb the result, as sums and
        // products carry only upwards and WritePacked reads just the n low bits.
        if (words) limbs[0] = static_cast<uint64_t>(static_cast<int64_t>(op.value));
        negative = op.value < 0;
        bits = 64;
        break;
    case Kind::Logic: {
        Word b = Binary(op.logic);
        if (b == X) {
            ctx.Report(kWarning, kMetavalueWarning);
            return false;
        }
        if (words) limbs[0] = b == I ? 1 : 0;
        bits = 1;
        break;
    }
    case Kind::Unsigned:
    case Kind::Signed: {
        uint32_t len = std::min(op.vec.length, n);
        // Per position: bit 0 the binary value, bit 1 a metavalue (words
        // outside the type count as metavalues).
        static constexpr uint8_t kBits[16] = {2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2};
        const Word* e = op.vec.data + op.vec.length;  // one past the rightmost
        uint8_t meta = 0;
        for (uint32_t k = 0; k < len; k += 64) {
            const uint32_t end = std::min(len, k + 64);
            uint64_t limb = 0;
            for (uint32_t j = k; j < end; ++j) {
                const Word v = *--e;
                const uint8_t b = kBits[v < 16 ? v : 15];
                meta |= b;
                limb |= static_cast<uint64_t>(b & 1) << (j - k);
            }
            limbs[k / 64] = limb;
        }
        if (meta & 2) {
            ctx.Report(kWarning, kMetavalueWarning);
            return false;
        }
        bits = len;
        // An operand cut to n elements takes its sign from the leftmost one kept; bits then equals
        // n and the extension below is passed over.
        negative = op.kind == Kind::Signed && len > 0 && (limbs[(len - 1) / 64] >> ((len - 1) % 64) & 1);
        break;
    }
    }
    if (negative && bits < n) {
        for (uint32_t k = bits; k < n; ++k)
            if (k % 64 == 0 && k + 64 <= n) {
                // Whole limbs are set at once where they fit below n. For bits = 8 and n = 130,
                // positions 8 to 63 are set singly, limb 1 in one go, then 128 and 129 singly.
                // Adding 63 and the loop's own step make 64.
                limbs[k / 64] = ~uint64_t{0};
                k += 63;
            } else {
                limbs[k / 64] |= uint64_t{1} << (k % 64);
            }
    }
    return true;
}

void WriteAllX(Context& ctx, uint32_t n) {
    Word* out = ctx.Result(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = X;
    ctx.SetDownto(n);
}

void WritePacked(Context& ctx, const uint64_t* limbs, uint32_t n) {
    Word* out = ctx.Result(n);
    for (uint32_t k = 0; k < n; ++k) out[n - 1 - k] = O + static_cast<Word>(limbs[k / 64] >> (k % 64) & 1);
    ctx.SetDownto(n);
}

uint32_t Length(const Operand& op) {
    switch (op.kind) {
    case Kind::Unsigned:
    case Kind::Signed: return op.vec.length;
    default: return 0;
    }
}

}  // namespace

// In a mixed pair the unsigned operand gets one more position, so that its top bit is not taken
// for a sign: unsigned 4 and signed 4 give 5. Beside an integer or a single logic value the
// vector's length alone counts, and the sum wraps there.
uint32_t AddWidth(const Operand& l, const Operand& r) {
    const bool lv = l.kind == Kind::Unsigned || l.kind == Kind::Signed;
    const bool rv = r.kind == Kind::Unsigned || r.kind == Kind::Signed;
    if (lv && rv) {
        uint32_t a = l.vec.length, b = r.vec.length;
        if (l.kind == Kind::Unsigned && r.kind == Kind::Signed) ++a;
        if (l.kind == Kind::Signed && r.kind == Kind::Unsigned) ++b;
        return std::max(a, b);
    }
    return lv ? l.vec.length : Length(r);
}

void Add(Context& ctx, const Operand& l, const Operand& r, bool minus) {
    const uint32_t n = AddWidth(l, r);
    const uint32_t words = (n + 63) / 64;
    Limbs a(words), b(words);
    // Both operands are packed before either result is tested, so each one with a metavalue gives
    // its own warning.
    bool okA = Pack(ctx, l, n, a.get());
    bool okB = Pack(ctx, r, n, b.get());
    if (!okA || !okB) return WriteAllX(ctx, n);
    if (n == 0) return ctx.SetDownto(0);
    // Subtraction adds the inverted operand with a first carry of 1: in four bits, 3 - 5 is 0011 +
    // 1010 + 1 = 1110. The carry out of the last limb is dropped.
    unsigned __int128 carry = minus ? 1 : 0;
    for (uint32_t i = 0; i < words; ++i) {
        uint64_t rb = minus ? ~b[i] : b[i];
        unsigned __int128 t = static_cast<unsigned __int128>(a[i]) + rb + carry;
        a[i] = static_cast<uint64_t>(t);
        carry = t >> 64;
    }
    WritePacked(ctx, a.get(), n);
}

void Mult(Context& ctx, const Operand& l, const Operand& r) {
    uint32_t n = l.vec.length + r.vec.length;
    if (l.kind != r.kind) ++n;
    const uint32_t words = (n + 63) / 64;
    Limbs a(words), b(words), p(words);
    bool okA = Pack(ctx, l, n, a.get());
    bool okB = Pack(ctx, r, n, b.get());
    if (!okA || !okB) return WriteAllX(ctx, n);
    if (words == 1) {
        // Pack has extended both operands to n bits, so the low n bits of an unsigned product also
        // hold for signed ones: -2 times 3 in 8 bits is 0xFE * 3 = 0x2FA, whose low byte 0xFA is
        // -6.
        p[0] = a[0] * b[0];
    } else {
        for (uint32_t i = 0; i < words; ++i) p[i] = 0;
        for (uint32_t i = 0; i < words; ++i) {
            if (a[i] == 0) continue;
            uint64_t carry = 0;
            for (uint32_t j = 0; i + j < words; ++j) {
                // This cannot overflow: the largest product plus two full limbs is exactly 2^128 -
                // 1.
                unsigned __int128 t = static_cast<unsigned __int128>(a[i]) * b[j] + p[i + j] + carry;
                p[i + j] = static_cast<uint64_t>(t);
                carry = static_cast<uint64_t>(t >> 64);
            }
        }
    }
    WritePacked(ctx, p.get(), n);
}

// The elements are copied unconverted, and the operand's left bound and direction are kept.
// UnaryMinus and Abs instead give converted elements and a downto range.
void UnaryPlus(Context& ctx, Vec a) {
    Word* out = ctx.Result(a.length);
    for (uint32_t i = 0; i < a.length; ++i) out[i] = a.data[i];
    ctx.SetRange(a.length, a.left, a.direction);
}

namespace {
// Two's complement negation of a prepared vector in place.
void Negate(Word* e, uint32_t n) {
    // Inverts and adds one, starting from the right: 0110 becomes 1010. The most negative value
    // has no opposite and comes back unchanged, as 1000 does.
    bool carry = true;
    for (uint32_t k = n; k-- > 0;) {
        bool x = e[k] == I;
        bool nb = !x;  // invert
        e[k] = (nb != carry) ? I : O;
        carry = nb && carry;
    }
}

void SignOp(Context& ctx, Vec a, bool negate) {
    const uint32_t n = a.length;
    Elems buf(n);
    // Conversion happens without negation too, so Abs turns 'L' into '0' in a positive vector. A
    // vector with a metavalue must not reach Negate, which would read X as '0'.
    bool meta = Convert(ctx, a, buf.get());
    if (negate && !meta && n > 0) Negate(buf.get(), n);
    Word* out = ctx.Result(n);
    std::memcpy(out, buf.get(), n * sizeof(Word));
    ctx.SetDownto(n);
}
}  // namespace

void UnaryMinus(Context& ctx, Vec a) { SignOp(ctx, a, true); }

void Abs(Context& ctx, Vec a) {
    // A metavalue in the sign place asks for negation here, but SignOp then leaves it out and
    // returns all 'X'.
    bool positive = a.length == 0 || a.data[0] == O || a.data[0] == L;
    SignOp(ctx, a, !positive);
}

namespace {
// Only two unsigned operands are compared without a sign. Otherwise an unsigned operand gets one
// more position for a '0' sign, so unsigned 4 against an integer is compared in 5.
uint32_t CompareWidth(const Operand& l, const Operand& r, bool& sign) {
    const uint32_t a = Length(l), b = Length(r);
    sign = true;
    if (l.kind == Kind::Unsigned && r.kind == Kind::Unsigned) {
        sign = false;
        return std::max(a, b);
    }
    if (l.kind == Kind::Signed && r.kind == Kind::Signed) return std::max(a, b);
    if (l.kind == Kind::Unsigned && r.kind == Kind::Signed) return std::max(a + 1, b);
    if (l.kind == Kind::Signed && r.kind == Kind::Unsigned) return std::max(a, b + 1);
    if (r.kind == Kind::Integer) return l.kind == Kind::Unsigned ? a + 1 : a;
    return r.kind == Kind::Unsigned ? b + 1 : b;
}

// The less step over prepared a and b from the rightmost position down to
// `stop`, starting from s.
Word LessSteps(const Word* a, const Word* b, uint32_t n, uint32_t stop, Word s) {
    // s tells whether a is less in the positions already seen. '0' against '1' sets it, '1'
    // against '0' clears it and equal bits pass it on, so the leftmost difference decides.
    // Starting from 1 turns less into less-or-equal.
    for (uint32_t i = n; i-- > stop;) {
        Word a0 = a[i] == O, b1 = b[i] == I;
        s = (a0 & b1) | (a0 & s) | (b1 & s);
    }
    return s;
}
}  // namespace

Word Compare(Context& ctx, Cmp op, const Operand& l, const Operand& r) {
    bool sign = false;
    const uint32_t n = CompareWidth(l, r, sign);
    Elems pl(n), pr(n);
    Prepare(ctx, l, n, pl.get());
    Prepare(ctx, r, n, pr.get());
    if (op == Cmp::Equal || op == Cmp::NotEqual) {
        bool eq = std::equal(pl.get(), pl.get() + n, pr.get());
        return (op == Cmp::Equal) == eq ? 1 : 0;
    }
    const bool swap = op == Cmp::Greater || op == Cmp::GreaterEqual;
    const Word* a = swap ? pr.get() : pl.get();
    const Word* b = swap ? pl.get() : pr.get();
    const Word start = (op == Cmp::LessEqual || op == Cmp::GreaterEqual) ? 1 : 0;
    if (n == 0) return start;
    if (!sign) return LessSteps(a, b, n, 0, start);
    // With different signs, the operand with '1' is the smaller. With equal signs the other
    // positions order like unsigned numbers: for 1110 and 1111, 110 < 111 agrees with -2 < -1.
    if (a[0] != b[0]) return a[0] == I ? 1 : 0;
    if (n == 1) return start;
    return LessSteps(a, b, n, 1, start);
}

namespace {
// The shift amount of COUNT: false with all 'X' when COUNT holds a
// metavalue; `all` when every element is shifted out.
bool ShiftCount(Context& ctx, Vec count, uint64_t& c) {
    Elems buf(count.length);
    Convert(ctx, count, buf.get());
    c = 0;
    if (count.length == 0) return true;
    // Convert fills the whole buffer with X after a metavalue, so the first element is enough to
    // tell.
    if (buf[0] == X) return false;
    uint32_t k = 0;
    while (k < count.length && buf[k] == O) ++k;
    // With more than 32 digits after the leading zeros, the count exceeds any 32-bit length.
    // UINT64_MAX makes Shl and Shr move everything out, and the loop below cannot overflow c.
    if (count.length - k > 32) {
        c = UINT64_MAX;
        return true;
    }
    for (; k < count.length; ++k) c = c * 2 + (buf[k] == I ? 1 : 0);
    return true;
}
}  // namespace

void Shl(Context& ctx, Vec arg, Vec count) {
    uint64_t c = 0;
    const uint32_t n = arg.length;
    if (!ShiftCount(ctx, count, c)) return WriteAllX(ctx, n);
    Word* out = ctx.Result(n);
    // The clamp keeps n - s from wrapping below zero. A count of 2 turns 1011 into 1100; a count
    // of 4 or more gives 0000.
    uint32_t s = c >= n ? n : static_cast<uint32_t>(c);
    for (uint32_t i = 0; i + s < n; ++i) out[i] = arg.data[i + s];
    for (uint32_t i = n - s; i < n; ++i) out[i] = O;
    ctx.SetDownto(n);
}

void Shr(Context& ctx, Vec arg, bool argSigned, Vec count) {
    uint64_t c = 0;
    const uint32_t n = arg.length;
    if (!ShiftCount(ctx, count, c)) return WriteAllX(ctx, n);
    Word* out = ctx.Result(n);
    // Read before the copy, which may overwrite arg.data[0] when the blocks overlap. Signed 1011
    // shifted by 2 gives 1110.
    const Word fill = argSigned && n > 0 ? arg.data[0] : O;
    uint32_t s = c >= n ? n : static_cast<uint32_t>(c);
    // From the right so that the copy is right even if out overlaps arg.
    for (uint32_t i = n - s; i-- > 0;) out[i + s] = arg.data[i];
    for (uint32_t i = 0; i < s; ++i) out[i] = fill;
    ctx.SetDownto(n);
}

int32_t ConvInteger(Context& ctx, Vec arg, bool argSigned) {
    const uint32_t n = arg.length;
    // Unsigned arguments stop at 31 elements because the result is a signed 32-bit integer. Should
    // Report return, the test n - 1 < 32 below still keeps the shift in range.
    if (n > (argSigned ? 32u : 31u)) ctx.Report(kFailure, kConvIntegerTooLarge);
    uint32_t v = 0;
    uint32_t first = 0;
    uint32_t weight = 0;
    if (argSigned) {
        if (n > 0 && Binary(arg.data[0]) == I && n - 1 < 32) weight = uint32_t{1} << (n - 1);
        if (n < 2) return static_cast<int32_t>(0u - weight);
        first = 1;
    }
    for (uint32_t i = first; i < n; ++i) {
        v <<= 1;
        Word b = Binary(arg.data[i]);
        if (b == I) {
            v += 1;
        } else if (b == X) {
            ctx.Report(kWarning, kConvIntegerWarning);
        }
    }
    // The sign bit counts as minus its weight: for signed 1110, v is 6 and weight is 8, which
    // gives -2. The subtraction is unsigned, so a weight of 2^31 wraps as needed.
    return static_cast<int32_t>(v - weight);
}

int32_t ConvIntegerLogic(Context& ctx, Word arg) {
    Word b = Binary(arg);
    if (b == X) ctx.Report(kWarning, kConvIntegerWarning);
    return b == I ? 1 : 0;
}

void ConvFromInteger(Context& ctx, int32_t arg, int32_t size) {
    // A negative size gives an empty vector instead of a huge unsigned length.
    const uint32_t n = size > 0 ? static_cast<uint32_t>(size) : 0;
    Word* out = ctx.Result(n);
    Bits(arg, n, out);
    ctx.SetDownto(n);
}

void ConvResize(Context& ctx, Vec arg, bool signExtend, int32_t size) {
    const uint32_t n = size > 0 ? static_cast<uint32_t>(size) : 0;
    Elems buf(arg.length);
    // The whole argument is converted before it is cut, so a metavalue in a part that would be
    // dropped still makes the result all 'X'. Prepare cuts first.
    bool meta = Convert(ctx, arg, buf.get());
    if (meta) return WriteAllX(ctx, n);
    Word* out = ctx.Result(n);
    if (n > arg.length) {
        const uint32_t pad = n - arg.length;
        // Signed 1010 resized to 6 gives 111010; resized to 3 it keeps its right end, 010.
        const Word fill = signExtend && arg.length > 0 ? buf[0] : O;
        for (uint32_t i = 0; i < pad; ++i) out[i] = fill;
        std::memcpy(out + pad, buf.get(), arg.length * sizeof(Word));
    } else {
        std::memcpy(out, buf.get() + (arg.length - n), n * sizeof(Word));
    }
    ctx.SetDownto(n);
}

void ConvFromLogic(Context& ctx, Word arg, int32_t size) {
    const uint32_t n = size > 0 ? static_cast<uint32_t>(size) : 0;
    Word* out = ctx.Result(n);
    // A '1' in three elements is 001, while a metavalue sets all three to 'X'.
    if (n > 0) Prepare(ctx, Operand::Log(arg), n, out);
    ctx.SetDownto(n);
}

}  // namespace builtins::arith
