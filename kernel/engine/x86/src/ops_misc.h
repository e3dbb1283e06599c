// Handlers of the string instructions, flag and conversion instructions,
// decimal adjustment, ENTER/LEAVE and XLAT.
#pragma once

#include "ops_int.h"

namespace kpe::x86::detail {

// ---------------------------------------------------------------------------
// String instructions.  i->sub: 0 no prefix, 1 REP/REPE, 2 REPNE.
// A16: SI, DI and CX instead of ESI, EDI and ECX.  Registers are updated
// after every element, so a fault in the middle leaves them where the
// processor would.

enum StrOp : int { kMovs, kCmps, kStos, kLods, kScas };

template <bool A16>
inline uint32_t StrReg(const Cpu& c, int r) {
    return A16 ? c.r[r] & 0xFFFF : c.r[r];
}
template <bool A16>
inline void StrAdvance(Cpu& c, int r, int32_t step) {
    if constexpr (A16)
        c.r[r] = (c.r[r] & 0xFFFF0000u) | ((c.r[r] + step) & 0xFFFF);
    else
        c.r[r] += step;
}

// Copies `count` elements forward in one go when nothing can go wrong on
// the way: both ranges inside the arena, not overlapping, no decoded code
// below the destination.  Returns false to take the element-by-element path.
template <class T>
inline bool BulkMovs(Cpu& c, uint32_t src, uint32_t dst, uint32_t count) {
    uint64_t bytes = uint64_t(count) * sizeof(T);
    if (bytes > c.limit) return false;
    uint32_t so = src - c.base, dof = dst - c.base;
    if (so > c.limit - bytes || dof > c.limit - bytes) return false;
    if (uint64_t(dst) < uint64_t(src) + bytes && uint64_t(src) < uint64_t(dst) + bytes) return false;
    for (uint32_t p = dof >> 12; p <= (dof + bytes - 1) >> 12; ++p)
        if (c.codePages[p]) return false;
    std::memmove(HostPtr(dst), HostPtr(src), bytes);
    return true;
}

template <StrOp Op, class T, bool A16>
Insn* StrH(Cpu& c, Insn* i) {
    const int32_t step = (c.eflags & kDF) ? -int32_t(sizeof(T)) : int32_t(sizeof(T));
    const bool rep = i->sub != 0;
    if (rep && StrReg<A16>(c, kEcx) == 0) return i + 1;
    if constexpr (Op == kMovs || Op == kStos) {
        if (!A16 && rep && step > 0) {
            uint32_t n = c.r[kEcx];
            if constexpr (Op == kMovs) {
                if (n > 1 && BulkMovs<T>(c, c.r[kEsi], c.r[kEdi], n)) {
                    c.r[kEsi] += n * sizeof(T);
                    c.r[kEdi] += n * sizeof(T);
                    c.r[kEcx] = 0;
                    return i + 1;
                }
            }
        }
    }
    for (;;) {
        if constexpr (Op == kMovs) {
            T v = Load<T>(c, StrReg<A16>(c, kEsi));
            Store<T>(c, StrReg<A16>(c, kEdi), v);
            StrAdvance<A16>(c, kEsi, step);
            StrAdvance<A16>(c, kEdi, step);
        } else if constexpr (Op == kStos) {
            Store<T>(c, StrReg<A16>(c, kEdi), RegGet<T>(c, 0));
            StrAdvance<A16>(c, kEdi, step);
        } else if constexpr (Op == kLods) {
            RegSet<T>(c, 0, Load<T>(c, StrReg<A16>(c, kEsi)));
            StrAdvance<A16>(c, kEsi, step);
        } else if constexpr (Op == kCmps) {
            T a = Load<T>(c, StrReg<A16>(c, kEsi));
            T b = Load<T>(c, StrReg<A16>(c, kEdi));
            Alu<kCmp, T>(c, a, b);
            StrAdvance<A16>(c, kEsi, step);
            StrAdvance<A16>(c, kEdi, step);
        } else {  // kScas
            T b = Load<T>(c, StrReg<A16>(c, kEdi));
            Alu<kCmp, T>(c, RegGet<T>(c, 0), b);
            StrAdvance<A16>(c, kEdi, step);
        }
        if (!rep) break;
        StrAdvance<A16>(c, kEcx, -1);
        if (StrReg<A16>(c, kEcx) == 0) break;
        if constexpr (Op == kCmps || Op == kScas) {
            bool zf = c.ccDst == 0;  // flags of the compare just made
            if (i->sub == 1 ? !zf : zf) break;
        }
    }
    return i + 1;
}

// ---------------------------------------------------------------------------
// Flags

// CLC STC CMC CLD STD (i->sub: 0..4)
template <int Op>
Insn* FlagOpH(Cpu& c, Insn* i) {
    if constexpr (Op <= 2) {
        MakeEager(c);
        if constexpr (Op == 0) c.eflags &= ~kCF;
        if constexpr (Op == 1) c.eflags |= kCF;
        if constexpr (Op == 2) c.eflags ^= kCF;
    } else if constexpr (Op == 3) {
        c.eflags &= ~kDF;
    } else {
        c.eflags |= kDF;
    }
    return i + 1;
}

inline Insn* LahfH(Cpu& c, Insn* i) {
    RegSet<uint8_t>(c, 1, uint8_t((Flags(c) & 0xD5) | 0x02));
    return i + 1;
}
inline Insn* SahfH(Cpu& c, Insn* i) {
    MakeEager(c);
    c.eflags = (c.eflags & ~0xD5u) | (RegGet<uint8_t>(c, 1) & 0xD5u);
    return i + 1;
}

// What POPF may change in user mode: not IF, IOPL, VM, RF.  TF is left
// out too: single-stepping is no part of process code.
constexpr uint32_t kPopfMask = kArithFlags | kDF | 0x4000 | 0x40000 | 0x200000;

template <class T>
Insn* PushfH(Cpu& c, Insn* i) {
    PushT<T>(c, T(Flags(c) & ~0x30000u));
    return i + 1;
}
template <class T>
Insn* PopfH(Cpu& c, Insn* i) {
    T v = Load<T>(c, c.r[kEsp]);
    c.r[kEsp] += sizeof(T);
    uint32_t mask = kPopfMask & (sizeof(T) == 2 ? 0xFFFF : 0xFFFFFFFF);
    c.eflags = (Flags(c) & ~mask) | (uint32_t(v) & mask) | 0x202;
    c.ccOp = kCcEager;
    return i + 1;
}

// CBW/CWDE (sub 0), CWD/CDQ (sub 1)
template <class T, int Op>
Insn* ConvH(Cpu& c, Insn* i) {
    if constexpr (Op == 0) {
        if constexpr (sizeof(T) == 2)
            RegSet<uint16_t>(c, 0, uint16_t(int16_t(int8_t(c.r[kEax]))));
        else
            c.r[kEax] = uint32_t(int32_t(int16_t(c.r[kEax])));
    } else {
        if constexpr (sizeof(T) == 2)
            RegSet<uint16_t>(c, 8, (c.r[kEax] & 0x8000) ? 0xFFFF : 0);
        else
            c.r[kEdx] = (c.r[kEax] & 0x80000000u) ? 0xFFFFFFFFu : 0;
    }
    return i + 1;
}

// ---------------------------------------------------------------------------
// Decimal adjustment, as the processor manual's pseudo-code gives it.

inline void SetBcdFlags(Cpu& c, uint8_t al, uint32_t cf, uint32_t af) {
    c.eflags = (c.eflags & ~kArithFlags) | cf | (af << 4) | (Parity(al) << 2) | (al == 0 ? kZF : 0) | (al & 0x80);
    c.ccOp = kCcEager;
}

template <int Op>  // 0 DAA, 1 DAS, 2 AAA, 3 AAS
Insn* BcdH(Cpu& c, Insn* i) {
    MakeEager(c);
    uint32_t cf = c.eflags & 1, af = (c.eflags >> 4) & 1;
    uint8_t al = uint8_t(c.r[kEax]);
    if constexpr (Op == 0 || Op == 1) {
        uint8_t old = al;
        uint32_t ncf = 0, naf = 0;
        if ((al & 0x0F) > 9 || af) {
            unsigned wide = Op == 0 ? unsigned(al) + 6 : unsigned(al) - 6;
            ncf = cf | ((wide >> 8) & 1);
            al = uint8_t(wide);
            naf = 1;
        }
        if (old > 0x99 || cf) {
            al = Op == 0 ? uint8_t(al + 0x60) : uint8_t(al - 0x60);
            ncf = 1;
        } else if (Op == 0) {
            ncf = 0;
        }
        RegSet<uint8_t>(c, 0, al);
        SetBcdFlags(c, al, ncf, naf);
    } else {
        uint16_t ax = uint16_t(c.r[kEax]);
        if ((al & 0x0F) > 9 || af) {
            ax = Op == 2 ? uint16_t(ax + 0x106) : uint16_t(ax - 6);
            if (Op == 3) ax = uint16_t(ax - 0x100);
            c.eflags |= kCF | kAF;
        } else {
            c.eflags &= ~(kCF | kAF);
        }
        ax &= 0xFF0F;
        RegSet<uint16_t>(c, 0, ax);
    }
    return i + 1;
}

inline Insn* AamH(Cpu& c, Insn* i) {
    uint8_t base = uint8_t(i->imm);
    if (base == 0) ThrowFault(FaultKind::kDivide, 0);
    uint8_t al = uint8_t(c.r[kEax]);
    uint8_t r = al % base;
    RegSet<uint8_t>(c, 1, uint8_t(al / base));
    RegSet<uint8_t>(c, 0, r);
    SetCc<uint8_t>(c, kCcLogic, r, 0);
    return i + 1;
}
inline Insn* AadH(Cpu& c, Insn* i) {
    uint8_t al = uint8_t(uint8_t(c.r[kEax]) + uint8_t(c.r[kEax] >> 8) * uint8_t(i->imm));
    RegSet<uint16_t>(c, 0, al);
    SetCc<uint8_t>(c, kCcLogic, al, 0);
    return i + 1;
}

// ---------------------------------------------------------------------------
// ENTER (32-bit operand size), LEAVE, XLAT

inline Insn* EnterH(Cpu& c, Insn* i) {
    uint32_t level = i->sub & 0x1F;
    uint32_t sp = c.r[kEsp], bp = c.r[kEbp];
    // Check the whole frame first so that a fault leaves the registers.
    uint32_t pushed = 4 * (1 + (level ? level : 0));
    CheckWrite(c, sp - pushed, pushed);
    sp -= 4;
    Store<uint32_t>(c, sp, bp);
    uint32_t frame = sp;
    if (level > 0) {
        for (uint32_t k = 1; k < level; ++k) {
            bp -= 4;
            uint32_t v = Load<uint32_t>(c, bp);
            sp -= 4;
            Store<uint32_t>(c, sp, v);
        }
        sp -= 4;
        Store<uint32_t>(c, sp, frame);
    }
    c.r[kEbp] = frame;
    c.r[kEsp] = sp - i->imm;
    return i + 1;
}

template <class T>
Insn* LeaveH(Cpu& c, Insn* i) {
    uint32_t sp = c.r[kEbp];  // the stack's address size is 32 bits whatever the operand size
    T v = Load<T>(c, sp);
    c.r[kEsp] = sp + sizeof(T);
    RegSet<T>(c, uint8_t(kEbp * 4), v);
    return i + 1;
}

inline Insn* XlatH(Cpu& c, Insn* i) {
    uint32_t a = (c.r[kEbx] + (c.r[kEax] & 0xFF)) & i->amask;
    RegSet<uint8_t>(c, 0, Load<uint8_t>(c, a));
    return i + 1;
}

inline Insn* BswapH(Cpu& c, Insn* i) {
    c.r[i->rd >> 2] = __builtin_bswap32(c.r[i->rd >> 2]);
    return i + 1;
}

inline Insn* Cmpxchg8bH(Cpu& c, Insn* i) {
    uint32_t ea = Ea(c, i);
    uint64_t m = Load<uint64_t>(c, ea);
    CheckWrite(c, ea, 8);
    MakeEager(c);
    uint64_t acc = (uint64_t(c.r[kEdx]) << 32) | c.r[kEax];
    if (m == acc) {
        Store<uint64_t>(c, ea, (uint64_t(c.r[kEcx]) << 32) | c.r[kEbx]);
        c.eflags |= kZF;
    } else {
        Store<uint64_t>(c, ea, m);
        c.r[kEax] = uint32_t(m);
        c.r[kEdx] = uint32_t(m >> 32);
        c.eflags &= ~kZF;
    }
    return i + 1;
}

inline Insn* NopH(Cpu& c, Insn* i) { return i + 1; }

}  // namespace kpe::x86::detail
