// The interpreter's machine state, its decoded instructions, and the
// helpers every handler uses: checked memory access and lazily computed
// arithmetic flags.
#pragma once

#include <cstdint>
#include <cstring>

#include "x86/executor.h"

namespace kpe::x86::detail {

class Interpreter;
struct Cpu;
struct Insn;

// A handler runs one decoded instruction and returns the next one, or null
// when the run stops (the reason is then in the Cpu).
using Handler = Insn* (*)(Cpu& c, Insn* i);

// One decoded instruction.  Register operands are byte offsets into Cpu::r
// (so that AH is offset 1); memory operands are base + (index << scale) +
// disp, masked by amask (0xFFFF for 16-bit addressing), with register 8
// standing for "none" (it always holds 0).
struct Insn {
    Handler fn;
    Insn* target;  // decoded branch target, filled on first use
    uint32_t eip;
    uint32_t disp;
    uint32_t imm;
    uint32_t amask;
    uint8_t len;
    uint8_t rd;     // destination (or only) register operand
    uint8_t rs;     // source register operand
    uint8_t base;   // 0..8
    uint8_t index;  // 0..8
    uint8_t scale;
    uint8_t sub;  // handler-specific: condition, repeat prefix, x87 register ...
    uint8_t aux;  // handler-specific
};

// Thrown by the memory helpers and caught by the run loop, which adds the
// instruction's address.
struct FaultSignal {
    FaultKind kind;
    uint32_t address;
};
[[noreturn]] void ThrowFault(FaultKind kind, uint32_t address);

// Arithmetic flags are kept as the last operation's result and operand and
// computed when something reads them.
enum CcKind : uint32_t {
    kCcEager = 0,  // the flags are in Cpu::eflags
    kCcAdd,
    kCcAdc,  // aux: carry in
    kCcSub,
    kCcSbb,  // aux: borrow in
    kCcLogic,
    kCcInc,  // aux: the carry flag before
    kCcDec,
    kCcShl,  // src: the value shifted by count - 1
    kCcShr,  // src: the value shifted by count - 1 (SHR and SAR)
    kCcMul,  // src: non-zero when the high half is significant
};

constexpr uint32_t kCF = 0x1, kPF = 0x4, kAF = 0x10, kZF = 0x40, kSF = 0x80, kTF = 0x100, kIF = 0x200, kDF = 0x400,
                   kOF = 0x800;
constexpr uint32_t kArithFlags = kCF | kPF | kAF | kZF | kSF | kOF;

template <class T>
constexpr uint32_t kSizeIdx = sizeof(T) == 1   ? 0
                              : sizeof(T) == 2 ? 1
                                               : 2;
constexpr uint32_t kMaskOf[3] = {0xFFu, 0xFFFFu, 0xFFFFFFFFu};
constexpr uint32_t kBitsOf[3] = {8, 16, 32};

// The decoded instructions that start in one 4 KB page of the arena, and
// which of its bytes decoded instructions cover (a write there discards
// the decoded code).
struct PageMap {
    Insn* at[4096] = {};
    uint64_t covered[64] = {};
};

struct Fpu {
    long double st[8];  // physical registers
    uint32_t top = 0;
    uint32_t empty = 0xFF;  // bit per physical register
    uint16_t cw = 0x037F;
    uint16_t sw = 0;         // status without TOP
    bool hostDirty = false;  // the host x87 may hold exception flags of guest operations
};

struct Cpu {
    uint32_t r[9] = {};  // r[8] is always 0
    uint32_t eip = 0;
    uint32_t ccOp = kCcEager, ccDst = 0, ccSrc = 0, ccAux = 0;
    uint32_t eflags = 0x202;
    uint32_t base = 0;   // first guest address of the arena
    uint32_t limit = 0;  // committed bytes
    uint32_t span = 0;   // bytes the page maps cover (gates may lie beyond limit)
    // A further window of accessible memory outside [base, base + limit)
    // (the carved top of the arena), as the memory filter last reported it.
    uint64_t extraLo = 0, extraHi = 0;
    const uint8_t* codePages = nullptr;  // per 4 KB page of the arena: decoded code lies there
    PageMap* const* pages = nullptr;     // per 4 KB page of the arena
    Interpreter* owner = nullptr;
    uint64_t budget = ~uint64_t(0);
    Fpu fpu;
};

// ---------------------------------------------------------------------------
// Memory

inline void* HostPtr(uint32_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }

// An access outside the committed prefix: allowed when it lies in the
// cached further window or the memory filter admits it; else a fault.
void CheckOutside(const Cpu& c, uint32_t a, uint32_t n, FaultKind kind);

template <class T>
inline T Load(const Cpu& c, uint32_t a) {
    if (a - c.base > c.limit - sizeof(T)) [[unlikely]]
        CheckOutside(c, a, sizeof(T), FaultKind::kRead);
    T v;
    std::memcpy(&v, HostPtr(a), sizeof(T));
    return v;
}

void NoteCodeWrite(Cpu& c, uint32_t a, uint32_t n);

inline void CheckWrite(const Cpu& c, uint32_t a, uint32_t n) {
    if (a - c.base > c.limit - n) [[unlikely]]
        CheckOutside(c, a, n, FaultKind::kWrite);
}

template <class T>
inline void Store(Cpu& c, uint32_t a, T v) {
    uint32_t off = a - c.base;
    if (off > c.limit - sizeof(T)) [[unlikely]]
        CheckOutside(c, a, sizeof(T), FaultKind::kWrite);
    std::memcpy(HostPtr(a), &v, sizeof(T));
    if ((c.codePages[off >> 12] | c.codePages[(off + sizeof(T) - 1) >> 12])) [[unlikely]]
        NoteCodeWrite(c, a, sizeof(T));
}

inline uint32_t Ea(const Cpu& c, const Insn* i) {
    return (c.r[i->base] + (c.r[i->index] << i->scale) + i->disp) & i->amask;
}

template <class T>
inline T RegGet(const Cpu& c, uint8_t off) {
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(c.r) + off, sizeof(T));
    return v;
}
template <class T>
inline void RegSet(Cpu& c, uint8_t off, T v) {
    std::memcpy(reinterpret_cast<char*>(c.r) + off, &v, sizeof(T));
}

inline void Push32(Cpu& c, uint32_t v) {
    uint32_t sp = c.r[kEsp] - 4;
    Store<uint32_t>(c, sp, v);
    c.r[kEsp] = sp;
}
inline uint32_t Pop32(Cpu& c) {
    uint32_t v = Load<uint32_t>(c, c.r[kEsp]);
    c.r[kEsp] += 4;
    return v;
}

// ---------------------------------------------------------------------------
// Flags

template <class T>
inline void SetCc(Cpu& c, CcKind k, T dst, uint32_t src) {
    c.ccOp = (uint32_t(k) << 2) | kSizeIdx<T>;
    c.ccDst = dst;
    c.ccSrc = src;
}

inline uint32_t Parity(uint32_t v) { return !__builtin_parity(v & 0xFF); }

inline uint32_t GetCF(const Cpu& c) {
    const uint32_t sz = c.ccOp & 3, d = c.ccDst, s = c.ccSrc;
    switch (c.ccOp >> 2) {
    case kCcEager: return c.eflags & 1;
    case kCcAdd: return d < s;
    case kCcAdc: return c.ccAux ? d <= s : d < s;
    case kCcSub: return ((d + s) & kMaskOf[sz]) < s;
    case kCcSbb: {
        uint32_t a = (d + s + c.ccAux) & kMaskOf[sz];
        return c.ccAux ? a <= s : a < s;
    }
    case kCcLogic: return 0;
    case kCcInc:
    case kCcDec: return c.ccAux;
    case kCcShl: return (s >> (kBitsOf[sz] - 1)) & 1;
    case kCcShr: return s & 1;
    default: return s != 0;  // kCcMul
    }
}

inline uint32_t GetZF(const Cpu& c) { return (c.ccOp >> 2) == kCcEager ? (c.eflags >> 6) & 1 : c.ccDst == 0; }
inline uint32_t GetSF(const Cpu& c) {
    return (c.ccOp >> 2) == kCcEager ? (c.eflags >> 7) & 1 : (c.ccDst >> (kBitsOf[c.ccOp & 3] - 1)) & 1;
}
inline uint32_t GetPF(const Cpu& c) { return (c.ccOp >> 2) == kCcEager ? (c.eflags >> 2) & 1 : Parity(c.ccDst); }

inline uint32_t GetAF(const Cpu& c) {
    const uint32_t d = c.ccDst, s = c.ccSrc;
    switch (c.ccOp >> 2) {
    case kCcEager: return (c.eflags >> 4) & 1;
    case kCcAdd: return (((d - s) ^ s ^ d) >> 4) & 1;
    case kCcAdc: return (((d - s - c.ccAux) ^ s ^ d) >> 4) & 1;
    case kCcSub: return (((d + s) ^ s ^ d) >> 4) & 1;
    case kCcSbb: return (((d + s + c.ccAux) ^ s ^ d) >> 4) & 1;
    case kCcInc: return (d & 0xF) == 0;
    case kCcDec: return (d & 0xF) == 0xF;
    default: return 0;
    }
}

inline uint32_t GetOF(const Cpu& c) {
    const uint32_t sz = c.ccOp & 3, d = c.ccDst, s = c.ccSrc, sh = kBitsOf[sz] - 1;
    switch (c.ccOp >> 2) {
    case kCcEager: return (c.eflags >> 11) & 1;
    case kCcAdd: {
        uint32_t a = d - s;
        return (((a ^ d) & (s ^ d)) >> sh) & 1;
    }
    case kCcAdc: {
        uint32_t a = d - s - c.ccAux;
        return (((a ^ d) & (s ^ d)) >> sh) & 1;
    }
    case kCcSub: {
        uint32_t a = d + s;
        return (((a ^ s) & (a ^ d)) >> sh) & 1;
    }
    case kCcSbb: {
        uint32_t a = d + s + c.ccAux;
        return (((a ^ s) & (a ^ d)) >> sh) & 1;
    }
    case kCcLogic: return 0;
    case kCcInc: return d == (1u << sh);
    case kCcDec: return d == (1u << sh) - 1;
    case kCcShl:
    case kCcShr: return ((s ^ d) >> sh) & 1;
    default: return s != 0;  // kCcMul
    }
}

inline uint32_t Flags(const Cpu& c) {
    if ((c.ccOp >> 2) == kCcEager) return c.eflags;
    return (c.eflags & ~kArithFlags) | GetCF(c) | (GetPF(c) << 2) | (GetAF(c) << 4) | (GetZF(c) << 6) |
           (GetSF(c) << 7) | (GetOF(c) << 11);
}

inline void MakeEager(Cpu& c) {
    c.eflags = Flags(c);
    c.ccOp = kCcEager;
}

// Condition codes 0..15 of Jcc, SETcc and CMOVcc.
template <int CC>
inline bool Cond(const Cpu& c) {
    if (c.ccOp == ((kCcSub << 2) | 2)) {  // after a 32-bit CMP or SUB
        const uint32_t b = c.ccSrc, a = c.ccDst + b;
        switch (CC) {
        case 2: return a < b;
        case 3: return a >= b;
        case 4: return a == b;
        case 5: return a != b;
        case 6: return a <= b;
        case 7: return a > b;
        case 12: return int32_t(a) < int32_t(b);
        case 13: return int32_t(a) >= int32_t(b);
        case 14: return int32_t(a) <= int32_t(b);
        case 15: return int32_t(a) > int32_t(b);
        default: break;
        }
    } else if ((c.ccOp >> 2) == kCcLogic) {  // after TEST, AND, OR, XOR
        switch (CC) {
        case 2: return false;
        case 3: return true;
        case 4: return c.ccDst == 0;
        case 5: return c.ccDst != 0;
        case 6: return c.ccDst == 0;
        case 7: return c.ccDst != 0;
        case 12: return GetSF(c);
        case 13: return !GetSF(c);
        case 14: return c.ccDst == 0 || GetSF(c);
        case 15: return c.ccDst != 0 && !GetSF(c);
        default: break;
        }
    }
    switch (CC) {
    case 0: return GetOF(c);
    case 1: return !GetOF(c);
    case 2: return GetCF(c);
    case 3: return !GetCF(c);
    case 4: return GetZF(c);
    case 5: return !GetZF(c);
    case 6: return GetCF(c) || GetZF(c);
    case 7: return !GetCF(c) && !GetZF(c);
    case 8: return GetSF(c);
    case 9: return !GetSF(c);
    case 10: return GetPF(c);
    case 11: return !GetPF(c);
    case 12: return GetSF(c) != GetOF(c);
    case 13: return GetSF(c) == GetOF(c);
    case 14: return GetZF(c) || GetSF(c) != GetOF(c);
    default: return !GetZF(c) && GetSF(c) == GetOF(c);
    }
}

bool CondDyn(const Cpu& c, int cc);

// ---------------------------------------------------------------------------
// Control transfer

// The decoded instruction at `eip` (decoding it on first use); an address
// outside the arena gives an instruction that faults.
Insn* LookupSlow(Cpu& c, uint32_t eip);
inline Insn* LookupInsn(Cpu& c, uint32_t eip) {
    uint32_t off = eip - c.base;
    if (off < c.span) {
        if (PageMap* pm = c.pages[off >> 12])
            if (Insn* p = pm->at[off & 4095]) return p;
    }
    return LookupSlow(c, eip);
}
// Stops the run at `eip` because the transfer budget ran out.
Insn* StopAtLimit(Cpu& c, uint32_t eip);

inline Insn* Goto(Cpu& c, uint32_t eip) {
    if (--c.budget == 0) [[unlikely]]
        return StopAtLimit(c, eip);
    return LookupInsn(c, eip);
}

// A direct transfer to i->imm, remembering the decoded target.
inline Insn* GotoDirect(Cpu& c, Insn* i) {
    if (--c.budget == 0) [[unlikely]]
        return StopAtLimit(c, i->imm);
    if (Insn* t = i->target) return t;
    return i->target = LookupInsn(c, i->imm);
}

}  // namespace kpe::x86::detail
