/*
 * Runs guest x87 instructions on the host's own x87 unit while keeping the guest's register stack
 * in c.fpu. Handlers that compute call Enter first, check the operands against the empty mask,
 * work on host long doubles and then move the stack top. Exception flags raised by that arithmetic
 * pile up in the host status word until FoldHostFpuFlags merges them into c.fpu.sw, whereas stack
 * faults and condition codes go into c.fpu.sw at once. Rounding and precision come from the host
 * control word, so a change of c.fpu.cw has to be passed on through SetHostFpuControl.
 */
#include "ops_x87.h"

#include <fpu_control.h>

#include <type_traits>

#include "ops_int.h"

namespace kpe::x86::detail {

#if !defined(__x86_64__) && !defined(__i386__)
#error "the x87 unit is modelled on the host's own x87 unit"
#endif

uint16_t HostFpuControl() {
    fpu_control_t cw;
    _FPU_GETCW(cw);
    return uint16_t(cw);
}

// Takes effect on the thread's x87 unit at once: every later long double operation, C++ code's
// included, runs with this rounding, precision and exception mask.
void SetHostFpuControl(uint16_t cw) {
    fpu_control_t v = cw;
    _FPU_SETCW(v);
}

namespace {

uint16_t HostFpuStatus() {
    uint16_t sw;
    __asm__ volatile("fnstsw %0" : "=m"(sw) : : "memory");
    return sw;
}

void HostFpuClear() { __asm__ volatile("fnclex" : : : "memory"); }

// Before the first guest operation after a run start or a gate: the host's
// flags may come from C++ code, so clear them.
inline void Enter(Cpu& c) {
    // Only the first operation clears. Later ones must leave the host flags alone, because they
    // are guest exceptions not yet folded into c.fpu.sw.
    if (!c.fpu.hostDirty) {
        HostFpuClear();
        c.fpu.hostDirty = true;
    }
}

// Stack index to register number, modulo 8: with top 6, ST(3) is register (6 + 3) & 7 = 1.
inline uint32_t Phys(const Cpu& c, int i) { return (c.fpu.top + uint32_t(i)) & 7; }
// A set bit means empty. The mask goes by register number, not by stack index, so it stays right
// when top moves.
inline bool IsEmpty(const Cpu& c, int i) { return (c.fpu.empty >> Phys(c, i)) & 1; }
inline long double& St(Cpu& c, int i) { return c.fpu.st[Phys(c, i)]; }
// Also marks the register as filled. Assigning through St leaves the mask alone, so that is only
// right for a register already known to be in use.
inline void SetSt(Cpu& c, int i, long double v) {
    uint32_t p = Phys(c, i);
    c.fpu.st[p] = v;
    c.fpu.empty &= ~(1u << p);
}

// The bytes are little-endian: sign and exponent 0xFFFF, significand 0xC000000000000000, the
// negative quiet NaN that the processor gives as its masked response.
long double Indefinite() {
    uint8_t b[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF};
    return FromBytes80(b);
}

// C1 tells the two stack faults apart: 0 here for underflow, 1 in FpuPushValue for overflow.
inline void Underflow(Cpu& c) { c.fpu.sw = uint16_t((c.fpu.sw | kFpuIE | kFpuSF) & ~kFpuC1); }

// The register is marked empty under the old top, so the mask must change before top does. The
// value itself stays in st.
inline void Pop(Cpu& c) {
    c.fpu.empty |= 1u << c.fpu.top;
    c.fpu.top = (c.fpu.top + 1) & 7;
}

struct Bits80 {
    // The 80-bit format stores its integer bit explicitly, as bit 63 here.
    uint64_t mant;
    uint16_t se;  // sign and exponent
};
inline Bits80 BitsOf(long double v) {
    uint8_t b[10];
    ToBytes80(v, b);
    Bits80 r;
    std::memcpy(&r.mant, b, 8);
    std::memcpy(&r.se, b + 8, 2);
    return r;
}
// `d` is the destination operand and `o` the other one; 5 and 7 are the reversed forms, so op 5
// with d = 2 and o = 5 gives 3. Ops 2 and 3 are compares and must not get here, as the default
// case would divide.
long double Arith(int op, long double d, long double o) {
    switch (op) {
    case 0: return d + o;
    case 1: return d * o;
    case 4: return d - o;
    case 5: return o - d;
    case 6: return d / o;
    default: return o / d;  // 7
    }
}

// Sets C3 C2 C0 for ST0 compared with `b`; C1 := 0.
void Compare(Cpu& c, long double a, long double b, bool quiet) {
    uint16_t cc;
    // Unordered has to be tested first: with a NaN both isless and isgreater are false, and the
    // last branch would report equality.
    if (__builtin_isunordered(a, b)) {
        cc = kFpuC3 | kFpuC2 | kFpuC0;
        if (!quiet) c.fpu.sw |= kFpuIE;  // a signalling compare raises it for quiet NaNs too
    } else if (__builtin_isless(a, b)) {
        cc = kFpuC0;
    } else if (__builtin_isgreater(a, b)) {
        cc = 0;
    } else {
        cc = kFpuC3;
    }
    c.fpu.sw = uint16_t((c.fpu.sw & ~(kFpuC3 | kFpuC2 | kFpuC1 | kFpuC0)) | cc);
}

template <int F>
long double LoadMem(Cpu& c, uint32_t ea) {
    if constexpr (F == kM32) {
        float f = Load<float>(c, ea);
        return f;
    } else if constexpr (F == kM64) {
        double d = Load<double>(c, ea);
        return d;
    } else if constexpr (F == kM80) {
        uint8_t b[10];
        uint64_t lo = Load<uint64_t>(c, ea);
        uint16_t hi = Load<uint16_t>(c, ea + 8);
        std::memcpy(b, &lo, 8);
        std::memcpy(b + 8, &hi, 2);
        return FromBytes80(b);
    } else if constexpr (F == kI16) {
        // The signed cast comes before the widening, so 0xFFFF loads as -1 and not as 65535.
        return int16_t(Load<uint16_t>(c, ea));
    } else if constexpr (F == kI32) {
        return int32_t(Load<uint32_t>(c, ea));
    } else {
        // Exact as well, since the 64-bit significand has room for any int64_t.
        return int64_t(Load<uint64_t>(c, ea));
    }
}

// Arithmetic and compares with a REAL memory operand are the processor's
// own memory-operand instructions: which exceptions such an instruction
// reports (a denormal operand next to a NaN or a zero divisor) is not that
// of a load followed by the register form.
#define KPX_ARITH_MEM(SUFFIX, TYPE)                                                       \
    inline long double HostArithMem(int op, long double st0, TYPE m) {                    \
        switch (op) {                                                                     \
        case 0: __asm__("fadd" SUFFIX " %1" : "+t"(st0) : "m"(m)); break;                 \
        case 1: __asm__("fmul" SUFFIX " %1" : "+t"(st0) : "m"(m)); break;                 \
        case 4: __asm__("fsub" SUFFIX " %1" : "+t"(st0) : "m"(m)); break;                 \
        case 5: __asm__("fsubr" SUFFIX " %1" : "+t"(st0) : "m"(m)); break;                \
        case 6: __asm__("fdiv" SUFFIX " %1" : "+t"(st0) : "m"(m)); break;                 \
        default: __asm__("fdivr" SUFFIX " %1" : "+t"(st0) : "m"(m)); break;               \
        }                                                                                 \
        return st0;                                                                       \
    }                                                                                     \
    inline uint16_t HostCompareMem(long double st0, TYPE m) {                             \
        uint16_t sw;                                                                      \
        __asm__ volatile("fcom" SUFFIX " %1\n\tfnstsw %0" : "=m"(sw) : "m"(m), "t"(st0)); \
        return sw;                                                                        \
    }
// The suffix sets the operand size of the instruction and must match the type: s reads 4 bytes, l
// reads 8. The overloads let FArithMemH choose by the type of `m`.
KPX_ARITH_MEM("s", float)
KPX_ARITH_MEM("l", double)
#undef KPX_ARITH_MEM

template <int F>
Insn* FArithMemH(Cpu& c, Insn* i) {
    using M = std::conditional_t<F == kM32, float, std::conditional_t<F == kM64, double, long double>>;
    // Memory is read before any FPU state changes, so a faulting load leaves the stack and the
    // flags as they were.
    const uint32_t ea = Ea(c, i);
    M m{};
    long double o = 0;
    if constexpr (F == kM32 || F == kM64)
        m = Load<M>(c, ea);
    else
        o = LoadMem<F>(c, ea);  // integers: exact, never denormal
    Enter(c);
    int op = i->sub;
    // No arithmetic is done on an empty ST0. A compare reports unordered and the other operations
    // leave the indefinite in ST0; op 3 pops even then.
    if (IsEmpty(c, 0)) {
        Underflow(c);
        if (op == 2 || op == 3) {
            c.fpu.sw |= kFpuC3 | kFpuC2 | kFpuC0;
            if (op == 3) Pop(c);
        } else {
            SetSt(c, 0, Indefinite());
        }
        return i + 1;
    }
    if (op == 2 || op == 3) {
        if constexpr (F == kM32 || F == kM64) {
            // Only the condition codes are taken from the host word. Its exception flags stay
            // there until the next fold, and its top field describes the host's stack, not the
            // guest's.
            uint16_t cc = HostCompareMem(St(c, 0), m) & (kFpuC3 | kFpuC2 | kFpuC0);
            c.fpu.sw = uint16_t((c.fpu.sw & ~(kFpuC3 | kFpuC2 | kFpuC1 | kFpuC0)) | cc);
        } else {
            Compare(c, St(c, 0), o, false);
        }
        if (op == 3) Pop(c);
    } else if constexpr (F == kM32 || F == kM64) {
        St(c, 0) = HostArithMem(op, St(c, 0), m);
    } else {
        St(c, 0) = Arith(op, St(c, 0), o);
    }
    return i + 1;
}

// The operations whose library forms do not run the one x87 instruction
// (sqrtl, for one, tests for a negative argument and takes another way, so
// the invalid-operation flag never rises) are the instructions themselves.
inline long double HostSqrt(long double v) {
    __asm__("fsqrt" : "+t"(v));
    return v;
}
inline long double HostRound(long double v) {
    __asm__("frndint" : "+t"(v));
    return v;
}
// The 64-bit store exists only in the popping form, so all three helpers use it; the "st" clobber
// tells the compiler that the host register is gone.
inline int64_t HostFistp64(long double v) {
    int64_t r;
    __asm__("fistpll %0" : "=m"(r) : "t"(v) : "st");
    return r;
}
inline int32_t HostFistp32(long double v) {
    int32_t r;
    __asm__("fistpl %0" : "=m"(r) : "t"(v) : "st");
    return r;
}
inline int16_t HostFistp16(long double v) {
    int16_t r;
    __asm__("fistps %0" : "=m"(r) : "t"(v) : "st");
    return r;
}

// Integer conversion with the current rounding; out of range or NaN gives
// the integer indefinite and IE, as the processor's FIST does.
template <class I>
I ToInt(long double v) {
    // Each width needs its own instruction because the range check depends on it: 40000 stored as
    // 16 bits gives 0x8000 and IE, but passed through the 32-bit form it would be cut down without
    // any flag.
    if constexpr (sizeof(I) == 2) return HostFistp16(v);
    if constexpr (sizeof(I) == 4) return HostFistp32(v);
    return HostFistp64(v);
}

template <int F>
Insn* FStMemH(Cpu& c, Insn* i) {
    uint32_t ea = Ea(c, i);
    constexpr uint32_t n = F == kM32 ? 4 : F == kM64 ? 8 : F == kM80 ? 10 : F == kI16 ? 2 : F == kI32 ? 4 : 8;
    // Checks the whole operand before the conversion can raise flags or the stack can pop. For the
    // 80-bit format it also keeps the first of the two stores from landing when the second would
    // fault.
    CheckWrite(c, ea, n);
    Enter(c);
    long double v;
    if (IsEmpty(c, 0)) {
        Underflow(c);
        // The integer formats then convert this NaN, which yields their own integer indefinite.
        v = Indefinite();
    } else {
        v = St(c, 0);
    }
    if constexpr (F == kM32) {
        Store<float>(c, ea, float(v));
    } else if constexpr (F == kM64) {
        Store<double>(c, ea, double(v));
    } else if constexpr (F == kM80) {
        uint8_t b[10];
        ToBytes80(v, b);
        uint64_t lo;
        uint16_t hi;
        std::memcpy(&lo, b, 8);
        std::memcpy(&hi, b + 8, 2);
        Store<uint64_t>(c, ea, lo);
        Store<uint16_t>(c, ea + 8, hi);
    } else if constexpr (F == kI16) {
        Store<uint16_t>(c, ea, uint16_t(ToInt<int16_t>(v)));
    } else if constexpr (F == kI32) {
        Store<uint32_t>(c, ea, uint32_t(ToInt<int32_t>(v)));
    } else {
        Store<uint64_t>(c, ea, uint64_t(ToInt<int64_t>(v)));
    }
    if (i->aux) Pop(c);
    return i + 1;
}

template <int F>
Insn* FLdMemH(Cpu& c, Insn* i) {
    uint32_t ea = Ea(c, i);
    if constexpr (F == kM80) Load<uint16_t>(c, ea + 8);
    // Has to precede LoadMem: widening a float or double can itself raise guest exceptions, for a
    // signalling NaN or a denormal, and a later clear would lose them.
    Enter(c);
    // The operand is loaded before FpuPushValue runs, so a fault leaves top and the empty mask
    // unchanged.
    FpuPushValue(c, LoadMem<F>(c, ea));
    return i + 1;
}

}  // namespace

void FoldHostFpuFlags(Cpu& c) {
    if (c.fpu.hostDirty) {
        // The low six bits are the exception flags, which are sticky and therefore ORed in. With
        // hostDirty unset, the host's flags are not the guest's and are ignored. hostDirty stays
        // set afterwards, as the cleared host word can go on collecting.
        c.fpu.sw |= HostFpuStatus() & 0x3F;
        HostFpuClear();
    }
}

// Copies exactly ten bytes, because long double is padded beyond them in memory. No conversion
// takes place, so NaN payloads and unusual encodings survive.
long double FromBytes80(const uint8_t* p) {
    long double v = 0;
    std::memcpy(&v, p, 10);
    return v;
}

void ToBytes80(long double v, uint8_t* p) { std::memcpy(p, &v, 10); }

void FpuPushValue(Cpu& c, long double v) {
    // Pushing moves top down and wraps: from 0 the new register is 7. If that register is still in
    // use, as on a ninth push in a row, the stack has overflowed and the indefinite overwrites the
    // old value.
    uint32_t t = (c.fpu.top - 1) & 7;
    if (!((c.fpu.empty >> t) & 1)) {
        c.fpu.sw |= kFpuIE | kFpuSF | kFpuC1;
        v = Indefinite();
    }
    c.fpu.top = t;
    c.fpu.st[t] = v;
    c.fpu.empty &= ~(1u << t);
}

long double FpuPopValue(Cpu& c) {
    long double v;
    if (IsEmpty(c, 0)) {
        Underflow(c);
        v = Indefinite();
    } else {
        v = St(c, 0);
    }
    // Pops after an underflow too, so top moves by one either way.
    Pop(c);
    return v;
}

uint16_t FpuStatusWord(Cpu& c) {
    FoldHostFpuFlags(c);
    // top is kept apart from sw and put into bits 11 to 13 only here: top 5 becomes 0x2800.
    return uint16_t((c.fpu.sw & ~0x3800) | ((c.fpu.top & 7) << 11));
}

// The templates are local to this file; these plain functions are what other code can link to.
Insn* FArithMemH_m32(Cpu& c, Insn* i) { return FArithMemH<kM32>(c, i); }
Insn* FArithMemH_m64(Cpu& c, Insn* i) { return FArithMemH<kM64>(c, i); }
Insn* FArithMemH_i16(Cpu& c, Insn* i) { return FArithMemH<kI16>(c, i); }
Insn* FArithMemH_i32(Cpu& c, Insn* i) { return FArithMemH<kI32>(c, i); }
Insn* FLdMemH_m32(Cpu& c, Insn* i) { return FLdMemH<kM32>(c, i); }
Insn* FLdMemH_m64(Cpu& c, Insn* i) { return FLdMemH<kM64>(c, i); }
Insn* FLdMemH_m80(Cpu& c, Insn* i) { return FLdMemH<kM80>(c, i); }
Insn* FLdMemH_i16(Cpu& c, Insn* i) { return FLdMemH<kI16>(c, i); }
Insn* FLdMemH_i32(Cpu& c, Insn* i) { return FLdMemH<kI32>(c, i); }
Insn* FLdMemH_i64(Cpu& c, Insn* i) { return FLdMemH<kI64>(c, i); }
Insn* FStMemH_m32(Cpu& c, Insn* i) { return FStMemH<kM32>(c, i); }
Insn* FStMemH_m64(Cpu& c, Insn* i) { return FStMemH<kM64>(c, i); }
Insn* FStMemH_m80(Cpu& c, Insn* i) { return FStMemH<kM80>(c, i); }
Insn* FStMemH_i16(Cpu& c, Insn* i) { return FStMemH<kI16>(c, i); }
Insn* FStMemH_i32(Cpu& c, Insn* i) { return FStMemH<kI32>(c, i); }
Insn* FStMemH_i64(Cpu& c, Insn* i) { return FStMemH<kI64>(c, i); }

Insn* FArithSt0H(Cpu& c, Insn* i) {
    Enter(c);
    int op = i->sub, k = i->rs;
    if (IsEmpty(c, 0) || IsEmpty(c, k)) {
        Underflow(c);
        if (op == 2 || op == 3) {
            c.fpu.sw |= kFpuC3 | kFpuC2 | kFpuC0;
            if (op == 3) Pop(c);
        } else {
            SetSt(c, 0, Indefinite());
        }
        return i + 1;
    }
    if (op == 2 || op == 3) {
        Compare(c, St(c, 0), St(c, k), false);
        if (op == 3) Pop(c);
    } else {
        St(c, 0) = Arith(op, St(c, 0), St(c, k));
    }
    return i + 1;
}

// Here ST(k) is both destination and first operand: op 4 with ST(k) = 5 and ST(0) = 2 stores 3 in
// ST(k). The pop comes last, since it changes what every stack index means.
Insn* FArithStiH(Cpu& c, Insn* i) {
    Enter(c);
    int op = i->sub, k = i->rs;
    if (IsEmpty(c, 0) || IsEmpty(c, k)) {
        Underflow(c);
        SetSt(c, k, Indefinite());
    } else {
        St(c, k) = Arith(op, St(c, k), St(c, 0));
    }
    if (i->aux) Pop(c);
    return i + 1;
}

Insn* FLdStH(Cpu& c, Insn* i) {
    Enter(c);
    if (IsEmpty(c, i->rs)) {
        Underflow(c);
        FpuPushValue(c, Indefinite());
    } else {
        // The source is read by value under the old top, before the push renumbers the stack.
        FpuPushValue(c, St(c, i->rs));
    }
    return i + 1;
}

Insn* FStStH(Cpu& c, Insn* i) {
    Enter(c);
    if (IsEmpty(c, 0)) {
        Underflow(c);
        SetSt(c, i->rs, Indefinite());
    } else {
        // SetSt and not St, because the target may be empty and has to become filled. With rs 0
        // and aux set, the whole effect is a pop.
        SetSt(c, i->rs, St(c, 0));
    }
    if (i->aux) Pop(c);
    return i + 1;
}

Insn* FXchH(Cpu& c, Insn* i) {
    Enter(c);
    int k = i->rs;
    if (IsEmpty(c, 0) || IsEmpty(c, k)) {
        Underflow(c);
        // Empty operands are filled first, so the exchange below works on two valid registers.
        // With k = 0 the first line fills the register and the second finds nothing to do.
        if (IsEmpty(c, 0)) SetSt(c, 0, Indefinite());
        if (IsEmpty(c, k)) SetSt(c, k, Indefinite());
    } else {
        c.fpu.sw &= ~kFpuC1;
    }
    long double t = St(c, 0);
    St(c, 0) = St(c, k);
    St(c, k) = t;
    return i + 1;
}

Insn* FConstH(Cpu& c, Insn* i) {
    Enter(c);
    FpuPushValue(c, i->sub == 0 ? 1.0L : 0.0L);
    return i + 1;
}

Insn* FUnaryH(Cpu& c, Insn* i) {
    Enter(c);
    if (IsEmpty(c, 0)) {
        Underflow(c);
        SetSt(c, 0, Indefinite());
        return i + 1;
    }
    long double& v = St(c, 0);
    switch (i->sub) {
    case 0:
    case 1: {
        uint8_t b[10];
        ToBytes80(v, b);
        // Byte 9 holds the sign and the upper exponent bits. Working on the bits raises no
        // exception and treats NaNs like numbers: -1.0 has 0xBF here, and either operation turns
        // it into 0x3F.
        b[9] = i->sub == 0 ? uint8_t(b[9] ^ 0x80) : uint8_t(b[9] & 0x7F);
        v = FromBytes80(b);
        c.fpu.sw &= ~kFpuC1;
        break;
    }
    case 2: v = HostSqrt(v); break;
    default: v = HostRound(v); break;
    }
    return i + 1;
}

Insn* FTstH(Cpu& c, Insn* i) {
    Enter(c);
    if (IsEmpty(c, 0)) {
        Underflow(c);
        c.fpu.sw |= kFpuC3 | kFpuC2 | kFpuC0;
        return i + 1;
    }
    Compare(c, St(c, 0), 0.0L, false);
    return i + 1;
}

Insn* FXamH(Cpu& c, Insn* i) {
    // Read before the empty test because C1 reports the sign bit even of an empty register.
    // Nothing is computed on the host, so Enter is not needed.
    Bits80 b = BitsOf(St(c, 0));
    uint16_t cc;
    uint32_t e = b.se & 0x7FFF;
    bool j = b.mant >> 63;
    // The order matters: emptiness outranks the contents. Shifting the significand left drops the
    // integer bit, so 0x8000000000000000 with the top exponent is an infinity and any other
    // remaining bit makes it a NaN. 1.0 has exponent 0x3FFF and the integer bit set, which gives
    // C2 alone.
    if (IsEmpty(c, 0))
        cc = kFpuC3 | kFpuC0;
    else if (e == 0x7FFF)
        cc = !j ? 0 : (b.mant << 1) == 0 ? (kFpuC2 | kFpuC0) : kFpuC0;
    else if (e == 0)
        cc = b.mant == 0 ? kFpuC3 : (kFpuC3 | kFpuC2);
    else
        cc = j ? kFpuC2 : 0;
    if (b.se & 0x8000) cc |= kFpuC1;
    c.fpu.sw = uint16_t((c.fpu.sw & ~(kFpuC3 | kFpuC2 | kFpuC1 | kFpuC0)) | cc);
    return i + 1;
}

Insn* FComH(Cpu& c, Insn* i) {
    Enter(c);
    if (IsEmpty(c, 0) || IsEmpty(c, i->rs)) {
        Underflow(c);
        c.fpu.sw |= kFpuC3 | kFpuC2 | kFpuC0;
    } else {
        Compare(c, St(c, 0), St(c, i->rs), i->rd == 1);
    }
    // aux is the number of pops, carried out after an underflow as well.
    for (int k = 0; k < i->aux; ++k) Pop(c);
    return i + 1;
}

Insn* FComiH(Cpu& c, Insn* i) {
    Enter(c);
    // The result is written straight into eflags, so flags still held in deferred form must be
    // settled first.
    MakeEager(c);
    uint32_t f;
    if (IsEmpty(c, 0) || IsEmpty(c, i->rs)) {
        Underflow(c);
        f = kZF | kPF | kCF;
    } else {
        long double a = St(c, 0), b = St(c, i->rs);
        if (__builtin_isunordered(a, b)) {
            f = kZF | kPF | kCF;
            if (i->rd != 1) c.fpu.sw |= kFpuIE;
        } else if (__builtin_isless(a, b)) {
            // Less sets CF and equal sets ZF, as an unsigned integer compare does, so the unsigned
            // conditions can test the result.
            f = kCF;
        } else if (__builtin_isgreater(a, b)) {
            f = 0;
        } else {
            f = kZF;
        }
        c.fpu.sw &= ~kFpuC1;
    }
    c.eflags = (c.eflags & ~kArithFlags) | f;
    if (i->aux) Pop(c);
    return i + 1;
}

Insn* FCmovH(Cpu& c, Insn* i) {
    Enter(c);
    // Tested before the condition, so an empty register faults even when no move would take place.
    if (IsEmpty(c, 0) || IsEmpty(c, i->rs)) {
        Underflow(c);
        SetSt(c, 0, Indefinite());
        return i + 1;
    }
    if (CondDyn(c, i->sub)) St(c, 0) = St(c, i->rs);
    return i + 1;
}

Insn* FStackH(Cpu& c, Insn* i) {
    switch (i->sub) {
    // Moves top without touching the empty mask, unlike Pop: the register left behind keeps its
    // value and stays in use.
    case 0: c.fpu.top = (c.fpu.top + 1) & 7; break;
    case 1: c.fpu.top = (c.fpu.top - 1) & 7; break;
    case 2: c.fpu.empty |= 1u << Phys(c, i->rs); break;
    default:
        // Phys depends on top, so the register is freed before Pop moves it.
        c.fpu.empty |= 1u << Phys(c, i->rs);
        Pop(c);
        break;
    }
    c.fpu.sw &= ~kFpuC1;
    return i + 1;
}

Insn* FNclexH(Cpu& c, Insn* i) {
    // Both places must be cleared; flags left in the host word would come back with the next fold.
    // The condition codes in c.fpu.sw are kept.
    HostFpuClear();
    c.fpu.hostDirty = true;
    c.fpu.sw &= uint16_t(~(0x3F | kFpuSF | kFpuES | kFpuB));
    return i + 1;
}

Insn* FNinitH(Cpu& c, Insn* i) {
    HostFpuClear();
    c.fpu.hostDirty = true;
    c.fpu.cw = 0x037F;
    c.fpu.sw = 0;
    c.fpu.top = 0;
    // All eight registers become empty, but their old contents stay in st.
    c.fpu.empty = 0xFF;
    SetHostFpuControl(HostControlFor(c.fpu.cw));
    return i + 1;
}

Insn* FNstswAxH(Cpu& c, Insn* i) {
    RegSet<uint16_t>(c, 0, FpuStatusWord(c));
    return i + 1;
}

Insn* FNstswMemH(Cpu& c, Insn* i) {
    // Folding has already put the host flags into c.fpu.sw, so a faulting store loses none of
    // them.
    Store<uint16_t>(c, Ea(c, i), FpuStatusWord(c));
    return i + 1;
}

Insn* FNstcwH(Cpu& c, Insn* i) {
    // Bit 6 is reserved and reads as 1 on the processor whatever was loaded
    // (the kernel loads 0x033F and reads back 0x037F).
    Store<uint16_t>(c, Ea(c, i), uint16_t(c.fpu.cw | 0x40));
    return i + 1;
}

Insn* FLdcwH(Cpu& c, Insn* i) {
    uint16_t cw = Load<uint16_t>(c, Ea(c, i));
    // All six exception masks must be set: 0x027F passes, while 0x0372 has 0x32 in the low bits
    // and faults. The test comes before the assignment, so a refused word leaves both the guest
    // and the host control word unchanged.
    if ((cw & 0x3F) != 0x3F) ThrowFault(FaultKind::kUnsupported, 0);
    c.fpu.cw = cw;
    SetHostFpuControl(HostControlFor(cw));
    return i + 1;
}

}  // namespace kpe::x86::detail
