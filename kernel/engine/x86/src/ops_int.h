// Handlers of the integer instructions, as templates over the operand size
// (uint8_t, uint16_t, uint32_t) and the operand form.  The decoder
// (decode.cpp) picks the instantiation once per instruction.
#pragma once

#include <type_traits>

#include "cpu.h"

namespace kpe::x86::detail {

// Operand forms of two-operand instructions: destination first.
enum Form : int { kRR, kRM, kRI, kMR, kMI };

// The first eight values match the operation field of the i386 arithmetic opcodes; kTest is added
// after them.
enum AluOp : int { kAdd, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp, kTest };

template <class T>
using SignedOf = std::make_signed_t<T>;

// 0x80, 0x8000 or 0x80000000, depending on the operand size.
template <class T>
constexpr uint32_t kSignBit = uint32_t(1) << (sizeof(T) * 8 - 1);

// Computes the result and records what the flags can be derived from later, instead of computing
// them now. The first operand need not be stored: it is r - b after an addition and r + b after a
// subtraction.
template <AluOp Op, class T>
inline T Alu(Cpu& c, T a, T b) {
    if constexpr (Op == kAdd) {
        T r = T(a + b);
        SetCc<T>(c, kCcAdd, r, b);
        return r;
    } else if constexpr (Op == kAdc) {
        // The carry must be read before SetCc replaces the record it may come from. It is kept in
        // ccAux because r and b do not settle the carry out: for bytes, b = 0 and r = 0 results
        // from 0 + 0 + 0 without a carry and from 0xFF + 0 + 1 with one.
        uint32_t cin = GetCF(c);
        T r = T(a + b + cin);
        c.ccAux = cin;
        SetCc<T>(c, kCcAdc, r, b);
        return r;
    } else if constexpr (Op == kSub || Op == kCmp) {
        T r = T(a - b);
        SetCc<T>(c, kCcSub, r, b);
        return r;
    } else if constexpr (Op == kSbb) {
        uint32_t cin = GetCF(c);
        T r = T(a - b - cin);
        c.ccAux = cin;
        SetCc<T>(c, kCcSbb, r, b);
        return r;
    } else {
        T r = Op == kOr ? T(a | b) : Op == kXor ? T(a ^ b) : T(a & b);
        SetCc<T>(c, kCcLogic, r, 0);
        return r;
    }
}

template <AluOp Op, class T, int F>
Insn* AluH(Cpu& c, Insn* i) {
    // CMP and TEST set the flags and drop the result, so they need no write access to a memory
    // operand.
    constexpr bool kWrites = Op != kCmp && Op != kTest;
    if constexpr (F == kRR || F == kRM || F == kRI) {
        T a = RegGet<T>(c, i->rd);
        T b = F == kRR ? RegGet<T>(c, i->rs) : F == kRM ? Load<T>(c, Ea(c, i)) : T(i->imm);
        T r = Alu<Op, T>(c, a, b);
        if constexpr (kWrites) RegSet<T>(c, i->rd, r);
    } else {
        uint32_t ea = Ea(c, i);
        T a = Load<T>(c, ea);
        T b = F == kMR ? RegGet<T>(c, i->rs) : T(i->imm);
        if constexpr (kWrites) {
            // The write is checked before the flags change, so that a fault leaves them.
            CheckWrite(c, ea, sizeof(T));
            T r = Alu<Op, T>(c, a, b);
            Store<T>(c, ea, r);
        } else {
            Alu<Op, T>(c, a, b);
        }
    }
    // Stepping to i + 1 works because DecodeRun stores a run in one array and closes it with a
    // link, a gate or an instruction that nothing falls through.
    return i + 1;
}

// MOV in every form; MovI to a register is kRI.
template <class T, int F>
Insn* MovH(Cpu& c, Insn* i) {
    if constexpr (F == kRR) RegSet<T>(c, i->rd, RegGet<T>(c, i->rs));
    if constexpr (F == kRM) RegSet<T>(c, i->rd, Load<T>(c, Ea(c, i)));
    if constexpr (F == kRI) RegSet<T>(c, i->rd, T(i->imm));
    if constexpr (F == kMR) Store<T>(c, Ea(c, i), RegGet<T>(c, i->rs));
    if constexpr (F == kMI) Store<T>(c, Ea(c, i), T(i->imm));
    return i + 1;
}

// MOVZX / MOVSX: source S to destination D (a register).
template <class D, class S, bool Signed, bool Mem>
Insn* MovxH(Cpu& c, Insn* i) {
    S v = Mem ? Load<S>(c, Ea(c, i)) : RegGet<S>(c, i->rs);
    // The value is widened from the signed form of S first: byte 0x80 becomes 0xFF80 as a signed
    // word and 0x0080 as an unsigned one.
    D r = Signed ? D(SignedOf<D>(SignedOf<S>(v))) : D(v);
    RegSet<D>(c, i->rd, r);
    return i + 1;
}

// Only the address is computed; memory is not touched, so no address can fault here.
template <class T>
Insn* LeaH(Cpu& c, Insn* i) {
    RegSet<T>(c, i->rd, T(Ea(c, i)));
    return i + 1;
}

template <class T, bool Mem>
Insn* XchgH(Cpu& c, Insn* i) {
    T a = RegGet<T>(c, i->rd);
    if constexpr (Mem) {
        uint32_t ea = Ea(c, i);
        T b = Load<T>(c, ea);
        // The store comes before the register changes, so a write fault leaves both operands as
        // they were.
        Store<T>(c, ea, a);
        RegSet<T>(c, i->rd, b);
    } else {
        T b = RegGet<T>(c, i->rs);
        RegSet<T>(c, i->rs, a);
        RegSet<T>(c, i->rd, b);
    }
    return i + 1;
}

template <class T, bool Mem>
Insn* XaddH(Cpu& c, Insn* i) {
    T s = RegGet<T>(c, i->rs);
    if constexpr (Mem) {
        uint32_t ea = Ea(c, i);
        T d = Load<T>(c, ea);
        // Checked ahead of Alu, so that a write fault leaves flags and registers unchanged.
        CheckWrite(c, ea, sizeof(T));
        T r = Alu<kAdd, T>(c, d, s);
        Store<T>(c, ea, r);
        RegSet<T>(c, i->rs, d);
    } else {
        T d = RegGet<T>(c, i->rd);
        T r = Alu<kAdd, T>(c, d, s);
        // The order matters when both operands are the same register: the sum is written last and
        // stays. A register holding 3 ends up as 6.
        RegSet<T>(c, i->rs, d);
        RegSet<T>(c, i->rd, r);
    }
    return i + 1;
}

// Compares the accumulator with the destination, setting flags as CMP does. If they are equal the
// source goes to the destination, otherwise the destination's value goes to the accumulator.
template <class T, bool Mem>
Insn* CmpxchgH(Cpu& c, Insn* i) {
    T acc = RegGet<T>(c, 0);
    T s = RegGet<T>(c, i->rs);
    if constexpr (Mem) {
        uint32_t ea = Ea(c, i);
        T d = Load<T>(c, ea);
        CheckWrite(c, ea, sizeof(T));
        Alu<kCmp, T>(c, acc, d);
        if (acc == d) {
            Store<T>(c, ea, s);
        } else {
            Store<T>(c, ea, d);  // the processor writes the old value back
            RegSet<T>(c, 0, d);
        }
    } else {
        T d = RegGet<T>(c, i->rd);
        Alu<kCmp, T>(c, acc, d);
        if (acc == d)
            RegSet<T>(c, i->rd, s);
        else
            RegSet<T>(c, 0, d);
    }
    return i + 1;
}

// ---------------------------------------------------------------------------
// Unary: INC DEC NOT NEG

enum UnOp : int { kInc, kDec, kNot, kNeg };

// INC and DEC leave the carry flag alone, so its present value is fetched before SetCc and carried
// along in ccAux. NOT changes no flags. NEG is recorded as the subtraction 0 - v, which borrows
// for every v except 0.
template <UnOp Op, class T>
inline T Unary(Cpu& c, T v) {
    if constexpr (Op == kInc || Op == kDec) {
        uint32_t cf = GetCF(c);
        T r = Op == kInc ? T(v + 1) : T(v - 1);
        c.ccAux = cf;
        SetCc<T>(c, Op == kInc ? kCcInc : kCcDec, r, 0);
        return r;
    } else if constexpr (Op == kNot) {
        return T(~v);
    } else {
        T r = T(0 - v);
        SetCc<T>(c, kCcSub, r, v);
        return r;
    }
}

template <UnOp Op, class T, bool Mem>
Insn* UnaryH(Cpu& c, Insn* i) {
    if constexpr (Mem) {
        uint32_t ea = Ea(c, i);
        T v = Load<T>(c, ea);
        // Unary changes the flags before Store is entered, so the write has to be checked first.
        CheckWrite(c, ea, sizeof(T));
        Store<T>(c, ea, Unary<Op, T>(c, v));
    } else {
        RegSet<T>(c, i->rd, Unary<Op, T>(c, RegGet<T>(c, i->rd)));
    }
    return i + 1;
}

// ---------------------------------------------------------------------------
// Shifts and rotates.  The count is i->imm, or CL when i->sub is 1.

enum ShOp : int { kRol, kRor, kRcl, kRcr, kShl, kShr, kSal, kSar };

// The count must be 1 to 31; ShiftH returns early on 0, for which count - 1 would wrap. SetCc gets
// the operand shifted by one place less than the result, so that it still holds the last bit to
// leave.
template <ShOp Op, class T>
inline T Shift(Cpu& c, T v, uint32_t count) {
    constexpr uint32_t n = sizeof(T) * 8;
    if constexpr (Op == kShl || Op == kSal) {
        uint32_t r = count >= 32 ? 0 : uint32_t(v) << count;
        // The last bit shifted out stands at the operand's top bit: byte 0x81 shifted by 1 gives
        // 0x02 and records 0x81, whose bit 7 is the carry.
        SetCc<T>(c, kCcShl, T(r), uint32_t(v) << (count - 1));
        return T(r);
    } else if constexpr (Op == kShr) {
        uint32_t r = uint32_t(v) >> count;
        // Here the last bit out is bit 0 of the recorded value: 5 shifted by 1 gives 2 and records
        // 5, so the carry is 1.
        SetCc<T>(c, kCcShr, T(r), uint32_t(v) >> (count - 1));
        return T(r);
    } else if constexpr (Op == kSar) {
        // Widening to a signed 32-bit value makes counts beyond the operand size fill with the
        // sign: byte 0x80 shifted by 9 gives 0xFF.
        int32_t sv = SignedOf<T>(v);
        T r = T(sv >> count);
        SetCc<T>(c, kCcShr, r, uint32_t(sv >> (count - 1)));
        return r;
    } else if constexpr (Op == kRol || Op == kRor) {
        uint32_t k = count % n;
        T r = v;
        // A byte rotated by 8 has k = 0 and keeps its value, but its carry and overflow flags are
        // still set below. Skipping k = 0 also avoids a shift by the full 32 bits, which is
        // undefined.
        if (k) r = Op == kRol ? T((v << k) | (v >> (n - k))) : T((v >> k) | (v << (n - k)));
        // Rotates change only CF and OF, so the other flags must be settled in eflags before those
        // two are replaced.
        MakeEager(c);
        uint32_t msb = (r >> (n - 1)) & 1;
        uint32_t cf, of;
        if constexpr (Op == kRol) {
            cf = r & 1;
            of = msb ^ cf;
        } else {
            cf = msb;
            of = msb ^ ((r >> (n - 2)) & 1);
        }
        c.eflags = (c.eflags & ~(kCF | kOF)) | cf | (of << 11);
        return r;
    } else {  // RCL, RCR: rotate through the carry flag
        // The carry takes part as an extra bit, so a byte repeats after 9 steps and a word after
        // 17. For 32 bits the count is at most 31 and needs no reduction.
        uint32_t k = n < 32 ? count % (n + 1) : count;
        if (k == 0) return v;
        MakeEager(c);
        uint64_t cf = c.eflags & 1;
        // For a byte 0x80 with CF clear, RCL by 1 turns the 9-bit value 0x080 into 0x100: the
        // result is 0, the new carry 1 and the overflow 0 ^ 1 = 1.
        uint64_t wide = uint64_t(v) | (cf << n);  // n + 1 bits
        constexpr uint32_t w = n + 1;
        if constexpr (Op == kRcl)
            wide = (wide << k) | (wide >> (w - k));
        else
            wide = (wide >> k) | (wide << (w - k));
        T r = T(wide);
        uint32_t ncf = uint32_t(wide >> n) & 1;
        uint32_t of = Op == kRcl ? (((r >> (n - 1)) & 1) ^ ncf) : (((v >> (n - 1)) & 1) ^ uint32_t(cf));
        c.eflags = (c.eflags & ~(kCF | kOF)) | ncf | (of << 11);
        return r;
    }
}

template <ShOp Op, class T, bool Mem>
Insn* ShiftH(Cpu& c, Insn* i) {
    uint32_t count = (i->sub ? c.r[kEcx] : i->imm) & 0x1F;
    if constexpr (Mem) {
        uint32_t ea = Ea(c, i);
        T v = Load<T>(c, ea);
        // A zero count leaves the flags and the operand alone. The load above has already taken
        // place, so an unreadable address still faults.
        if (count == 0) return i + 1;
        CheckWrite(c, ea, sizeof(T));
        Store<T>(c, ea, Shift<Op, T>(c, v, count));
    } else {
        if (count == 0) return i + 1;
        RegSet<T>(c, i->rd, Shift<Op, T>(c, RegGet<T>(c, i->rd), count));
    }
    return i + 1;
}

// SHLD / SHRD: destination r/m, source register rs, count imm or CL.
template <bool Left, class T, bool Mem>
Insn* ShldH(Cpu& c, Insn* i) {
    constexpr uint32_t n = sizeof(T) * 8;
    uint32_t count = (i->sub ? c.r[kEcx] : i->imm) & 0x1F;
    uint32_t ea = Mem ? Ea(c, i) : 0;
    T d = Mem ? Load<T>(c, ea) : RegGet<T>(c, i->rd);
    if (count == 0) return i + 1;
    T s = RegGet<T>(c, i->rs);
    // 64-bit concatenation: count up to 31 for 16-bit operands takes bits
    // of the source again, as the processor does for 32-bit ones.
    uint64_t r;
    uint64_t before;
    if constexpr (Left) {
        // With 16-bit d = 0x1234, s = 0xABCD and count 4, cat is 0x1234ABCD1234. Shifted left by 4
        // and read from bit 32 up, its low word is 0x234A: d moved up, with the top digit of s
        // coming in.
        uint64_t cat = (uint64_t(d) << n) | s;
        if (n == 16) cat = (cat << 16) | d;  // d:s:d for counts above 16
        uint32_t width = n == 16 ? 48 : 64;
        r = cat << count;
        before = cat << (count - 1);
        T res = T(r >> (width - n));
        // The concatenation shifted by one place less has the last bit to leave at the operand's
        // top bit, the same layout Shift records for SHL.
        uint32_t srcWord = uint32_t(before >> (width - n));
        if (Mem) CheckWrite(c, ea, sizeof(T));
        SetCc<T>(c, kCcShl, res, srcWord);
        if constexpr (Mem)
            Store<T>(c, ea, res);
        else
            RegSet<T>(c, i->rd, res);
    } else {
        uint64_t cat = (uint64_t(s) << n) | d;
        if (n == 16) cat |= uint64_t(d) << 32;  // d:s:d read from the right
        // With the same operands and count as in the left case, the low word is 0xD123: the lowest
        // digit of s enters at the top.
        r = cat >> count;
        before = cat >> (count - 1);
        T res = T(r);
        if (Mem) CheckWrite(c, ea, sizeof(T));
        SetCc<T>(c, kCcShr, res, uint32_t(before));
        if constexpr (Mem)
            Store<T>(c, ea, res);
        else
            RegSet<T>(c, i->rd, res);
    }
    return i + 1;
}

// ---------------------------------------------------------------------------
// Multiply and divide

template <class T>
inline uint64_t AccPair(const Cpu& c) {  // AX, DX:AX, EDX:EAX
    if constexpr (sizeof(T) == 1) return c.r[kEax] & 0xFFFF;
    if constexpr (sizeof(T) == 2) return ((c.r[kEdx] & 0xFFFF) << 16) | (c.r[kEax] & 0xFFFF);
    return (uint64_t(c.r[kEdx]) << 32) | c.r[kEax];
}

// Register numbers passed to RegSet are the register's index times 4, plus 1 for a high byte: 0 is
// AL, AX or EAX, 1 is AH and 8 is DX or EDX.
template <class T>
inline void SetAccPair(Cpu& c, T lo, T hi) {
    if constexpr (sizeof(T) == 1) {
        RegSet<uint8_t>(c, 0, lo);
        RegSet<uint8_t>(c, 1, hi);
    } else {
        RegSet<T>(c, 0, lo);
        RegSet<T>(c, 8, hi);  // DX / EDX
    }
}

enum MulOp : int { kMul, kImul1, kDiv, kIdiv };

// Both factors, or the divisor and the full dividend, are read before the accumulator pair is
// written, so an operand that is itself AH or EDX is used with its old value. The divide faults
// are thrown before any register changes, and division leaves the flags as they are.
template <MulOp Op, class T, bool Mem>
Insn* MulDivH(Cpu& c, Insn* i) {
    constexpr uint32_t n = sizeof(T) * 8;
    T src = Mem ? Load<T>(c, Ea(c, i)) : RegGet<T>(c, i->rd);
    T acc = RegGet<T>(c, 0);
    if constexpr (Op == kMul) {
        uint64_t p = uint64_t(acc) * uint64_t(src);
        T lo = T(p), hi = T(p >> n);
        SetAccPair<T>(c, lo, hi);
        SetCc<T>(c, kCcMul, lo, hi != 0);
    } else if constexpr (Op == kImul1) {
        int64_t p = int64_t(SignedOf<T>(acc)) * int64_t(SignedOf<T>(src));
        T lo = T(p), hi = T(uint64_t(p) >> n);
        SetAccPair<T>(c, lo, hi);
        // Overflow means that the low half alone does not give the signed product: for bytes 0x40
        // * 2 = 128, but 0x80 reads as -128.
        SetCc<T>(c, kCcMul, lo, p != int64_t(SignedOf<T>(lo)));
    } else if constexpr (Op == kDiv) {
        if (src == 0) ThrowFault(FaultKind::kDivide, 0);
        uint64_t dividend = AccPair<T>(c);
        uint64_t q = dividend / src, r = dividend % src;
        // The quotient must fit the operand size: AX = 0x0200 divided by the byte 2 gives 0x100
        // and faults.
        if (q >> n) ThrowFault(FaultKind::kDivide, 0);
        SetAccPair<T>(c, T(q), T(r));
    } else {
        if (src == 0) ThrowFault(FaultKind::kDivide, 0);
        uint64_t raw = AccPair<T>(c);
        // The pair is 2n bits wide and is sign-extended to 64 by shifting it up and back, by 48
        // for bytes and by 32 for words.
        int64_t dividend = sizeof(T) == 4 ? int64_t(raw) : int64_t(raw << (64 - 2 * n)) >> (64 - 2 * n);
        int64_t divisor = SignedOf<T>(src);
        // The host cannot represent this quotient either, so it must be caught before the division
        // is made.
        if (dividend == INT64_MIN && divisor == -1) ThrowFault(FaultKind::kDivide, 0);
        int64_t q = dividend / divisor, r = dividend % divisor;
        // The quotient has to survive being cut to T and sign-extended: for bytes, -128 to 127
        // pass. Division truncates toward zero, so -7 / 2 gives -3 with remainder -1.
        if (q != int64_t(SignedOf<T>(T(q)))) ThrowFault(FaultKind::kDivide, 0);
        SetAccPair<T>(c, T(q), T(r));
    }
    return i + 1;
}

// IMUL r, r/m and IMUL r, r/m, imm: rd := source * (rd or imm).
template <class T, bool Mem, bool Imm>
Insn* Imul2H(Cpu& c, Insn* i) {
    T src = Mem ? Load<T>(c, Ea(c, i)) : RegGet<T>(c, i->rs);
    T other = Imm ? T(i->imm) : RegGet<T>(c, i->rd);
    int64_t p = int64_t(SignedOf<T>(src)) * int64_t(SignedOf<T>(other));
    T lo = T(p);
    RegSet<T>(c, i->rd, lo);
    // The register receives only the low half; the flag record notes whether the full signed
    // product was larger than that.
    SetCc<T>(c, kCcMul, lo, p != int64_t(SignedOf<T>(lo)));
    return i + 1;
}

// ---------------------------------------------------------------------------
// Bit tests and scans

enum BtOp : int { kBt, kBts, kBtr, kBtc };

// Bit offset from the register rs (Reg = true, memory may reach beyond the
// operand) or from the immediate.
template <BtOp Op, class T, bool Mem, bool RegOffset>
Insn* BtH(Cpu& c, Insn* i) {
    constexpr uint32_t n = sizeof(T) * 8;
    uint32_t off = RegOffset ? uint32_t(RegGet<T>(c, i->rs)) : i->imm;
    uint32_t bit = off & (n - 1);
    T v;
    uint32_t ea = 0;
    if constexpr (Mem) {
        ea = Ea(c, i);
        if constexpr (RegOffset) {
            // A register offset is signed and selects the operand-sized unit as well as the bit.
            // For 32 bits, offset 35 means bit 3 at ea + 4, and offset -1 means bit 31 at ea - 4.
            // The mask keeps the sum within the instruction's address size.
            int32_t so = sizeof(T) == 2 ? int32_t(int16_t(off)) : int32_t(off);
            ea = (ea + uint32_t(so >> (sizeof(T) == 2 ? 4 : 5)) * sizeof(T)) & i->amask;
        }
        v = Load<T>(c, ea);
    } else {
        v = RegGet<T>(c, i->rd);
    }
    uint32_t old = (v >> bit) & 1;
    if constexpr (Op != kBt) {
        T m = T(T(1) << bit);
        T r = Op == kBts ? T(v | m) : Op == kBtr ? T(v & ~m) : T(v ^ m);
        if constexpr (Mem)
            Store<T>(c, ea, r);
        else
            RegSet<T>(c, i->rd, r);
    }
    // Done after the store, so that a write fault leaves the flags untouched. Only CF takes the
    // tested bit.
    MakeEager(c);
    c.eflags = (c.eflags & ~kCF) | old;
    return i + 1;
}

template <bool Reverse, class T, bool Mem>
Insn* BsfH(Cpu& c, Insn* i) {
    T v = Mem ? Load<T>(c, Ea(c, i)) : RegGet<T>(c, i->rs);
    // A zero source leaves the destination unchanged; the builtins are undefined for 0. For 0x10
    // both directions give 4, the reverse one as 31 - 27.
    if (v != 0) RegSet<T>(c, i->rd, T(Reverse ? 31 - __builtin_clz(uint32_t(v)) : __builtin_ctz(uint32_t(v))));
    // The flags describe the source, not the index found: ZF is set when there was no bit to find.
    SetCc<T>(c, kCcLogic, v, 0);
    return i + 1;
}

// ---------------------------------------------------------------------------
// Conditional moves and sets

template <int CC, class T, bool Mem>
Insn* CmovH(Cpu& c, Insn* i) {
    // The source is loaded whatever the condition, so a bad address faults even if nothing is
    // moved.
    T v = Mem ? Load<T>(c, Ea(c, i)) : RegGet<T>(c, i->rs);
    if (Cond<CC>(c)) RegSet<T>(c, i->rd, v);
    return i + 1;
}

template <int CC, bool Mem>
Insn* SetccH(Cpu& c, Insn* i) {
    uint8_t v = Cond<CC>(c) ? 1 : 0;
    if constexpr (Mem)
        Store<uint8_t>(c, Ea(c, i), v);
    else
        RegSet<uint8_t>(c, i->rd, v);
    return i + 1;
}

// ---------------------------------------------------------------------------
// Stack

template <class T>
inline void PushT(Cpu& c, T v) {
    // ESP changes only after the store has succeeded, so a faulting push leaves it as it was.
    uint32_t sp = c.r[kEsp] - sizeof(T);
    Store<T>(c, sp, v);
    c.r[kEsp] = sp;
}

template <class T>
Insn* PushRegH(Cpu& c, Insn* i) {
    PushT<T>(c, RegGet<T>(c, i->rd));  // PUSH ESP pushes the value before the push
    return i + 1;
}
template <class T>
Insn* PushImmH(Cpu& c, Insn* i) {
    PushT<T>(c, T(i->imm));
    return i + 1;
}
template <class T>
Insn* PushMemH(Cpu& c, Insn* i) {
    // The operand is loaded first, so an address based on ESP uses its value before the push.
    PushT<T>(c, Load<T>(c, Ea(c, i)));
    return i + 1;
}
template <class T>
Insn* PopRegH(Cpu& c, Insn* i) {
    T v = Load<T>(c, c.r[kEsp]);
    c.r[kEsp] += sizeof(T);
    RegSet<T>(c, i->rd, v);  // POP ESP keeps the value popped
    return i + 1;
}
template <class T>
Insn* PopMemH(Cpu& c, Insn* i) {
    uint32_t sp = c.r[kEsp];
    T v = Load<T>(c, sp);
    // The address is formed with ESP already incremented.
    c.r[kEsp] = sp + sizeof(T);
    uint32_t ea = Ea(c, i);
    // ESP is put back for the store, so that a write fault leaves it unchanged and the instruction
    // can be started again.
    c.r[kEsp] = sp;
    Store<T>(c, ea, v);
    c.r[kEsp] = sp + sizeof(T);
    return i + 1;
}

template <class T>
Insn* PushaH(Cpu& c, Insn* i) {
    uint32_t sp = c.r[kEsp];
    // The whole block is checked first, so a fault leaves no part of it written.
    CheckWrite(c, sp - 8 * sizeof(T), 8 * sizeof(T));
    for (int r = 0; r < 8; ++r) {
        sp -= sizeof(T);
        // c.r[kEsp] is not updated until the loop is over, so the ESP slot receives the value from
        // before the instruction. EAX lands at the highest address.
        Store<T>(c, sp, T(c.r[r]));
    }
    c.r[kEsp] = sp;
    return i + 1;
}
template <class T>
Insn* PopaH(Cpu& c, Insn* i) {
    uint32_t sp = c.r[kEsp];
    // All values are loaded before a register changes, so a fault halfway has no effect. The slot
    // for ESP is read but not used.
    T v[8];
    for (int r = 7; r >= 0; --r) {
        v[r] = Load<T>(c, sp);
        sp += sizeof(T);
    }
    for (int r = 0; r < 8; ++r)
        if (r != kEsp) RegSet<T>(c, uint8_t(r * 4), v[r]);
    c.r[kEsp] = sp;
    return i + 1;
}

// ---------------------------------------------------------------------------
// Control transfer

template <int CC>
Insn* JccH(Cpu& c, Insn* i) {
    if (Cond<CC>(c)) return GotoDirect(c, i);
    return i + 1;
}

inline Insn* JmpH(Cpu& c, Insn* i) { return GotoDirect(c, i); }

inline Insn* CallH(Cpu& c, Insn* i) {
    Push32(c, i->eip + i->len);
    return GotoDirect(c, i);
}

template <bool Mem>
Insn* JmpIndH(Cpu& c, Insn* i) {
    // rd is a register number scaled by 4, so shifting it by 2 gives the index into c.r.
    uint32_t t = Mem ? Load<uint32_t>(c, Ea(c, i)) : c.r[i->rd >> 2];
    return Goto(c, t);
}

template <bool Mem>
Insn* CallIndH(Cpu& c, Insn* i) {
    // The target is fetched before the return address is pushed, since the operand may be ESP or
    // be addressed through it.
    uint32_t t = Mem ? Load<uint32_t>(c, Ea(c, i)) : c.r[i->rd >> 2];
    Push32(c, i->eip + i->len);
    return Goto(c, t);
}

inline Insn* RetH(Cpu& c, Insn* i) {
    uint32_t t = Load<uint32_t>(c, c.r[kEsp]);
    // imm is the number of argument bytes to drop: RET 8 raises ESP by 12 in total.
    c.r[kEsp] += 4 + i->imm;
    return Goto(c, t);
}

// LOOP (sub 0), LOOPE (1), LOOPNE (2), JECXZ (3); aux 1: CX instead of ECX.
template <int Kind>
Insn* LoopH(Cpu& c, Insn* i) {
    uint32_t cx = c.r[kEcx];
    uint32_t mask = i->aux ? 0xFFFF : 0xFFFFFFFF;
    bool take;
    if constexpr (Kind == 3) {
        take = (cx & mask) == 0;
    } else {
        // With a 16-bit count the upper half of ECX is kept: 0x00010000 becomes 0x0001FFFF and the
        // loop goes on. The decrement leaves the flags alone, so the ZF tests below see the flags
        // of an earlier instruction.
        cx = (cx & ~mask) | ((cx - 1) & mask);
        c.r[kEcx] = cx;
        take = (cx & mask) != 0;
        if constexpr (Kind == 1) take = take && GetZF(c);
        if constexpr (Kind == 2) take = take && !GetZF(c);
    }
    if (take) return GotoDirect(c, i);
    return i + 1;
}

}  // namespace kpe::x86::detail
