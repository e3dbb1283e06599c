// The x87 unit: REAL arithmetic of process code.
//
// Values are the host's 80-bit long double, computed by the host's own x87
// unit with the guest's precision and rounding control loaded, so results
// and exception flags are the processor's.  The stack, tags, TOP and
// condition codes are kept here; the sticky exception flags the host raises
// are folded into the guest's status word when something reads it or a
// gate is entered.  Exceptions stay masked: loading a control word that
// unmasks one is refused as unsupported.
#pragma once

#include <limits>

#include "cpu.h"

namespace kpe::x86::detail {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the x87 unit is modelled with the host's 80-bit long double");

constexpr uint16_t kFpuIE = 0x1, kFpuDE = 0x2, kFpuZE = 0x4, kFpuOE = 0x8, kFpuUE = 0x10, kFpuPE = 0x20, kFpuSF = 0x40,
                   kFpuES = 0x80, kFpuC0 = 0x100, kFpuC1 = 0x200, kFpuC2 = 0x400, kFpuC3 = 0x4000, kFpuB = 0x8000;

// Host x87 control and status.
uint16_t HostFpuControl();
void SetHostFpuControl(uint16_t cw);
// The control word the host runs guest operations with: the guest's
// precision and rounding, every exception masked.
inline uint16_t HostControlFor(uint16_t guestCw) { return uint16_t((guestCw & 0x0F00) | 0x007F); }
// Folds the exception flags the host raised for guest operations into the
// guest status word and clears them on the host.
void FoldHostFpuFlags(Cpu& c);

long double FromBytes80(const uint8_t* p);
void ToBytes80(long double v, uint8_t* p);
void FpuPushValue(Cpu& c, long double v);
long double FpuPopValue(Cpu& c);
uint16_t FpuStatusWord(Cpu& c);

// Memory operand formats of loads, stores and arithmetic.
enum FMem : int { kM32, kM64, kM80, kI16, kI32, kI64 };

// i->sub: the operation 0..7 (add mul com comp sub subr div divr); i->rs: ST(i).
Insn* FArithMemH_m32(Cpu& c, Insn* i);
Insn* FArithMemH_m64(Cpu& c, Insn* i);
Insn* FArithMemH_i16(Cpu& c, Insn* i);
Insn* FArithMemH_i32(Cpu& c, Insn* i);
Insn* FArithSt0H(Cpu& c, Insn* i);  // ST0 := ST0 op ST(i)
Insn* FArithStiH(Cpu& c, Insn* i);  // ST(i) := ST(i) op ST0, aux 1: then pop

Insn* FLdMemH_m32(Cpu& c, Insn* i);
Insn* FLdMemH_m64(Cpu& c, Insn* i);
Insn* FLdMemH_m80(Cpu& c, Insn* i);
Insn* FLdMemH_i16(Cpu& c, Insn* i);
Insn* FLdMemH_i32(Cpu& c, Insn* i);
Insn* FLdMemH_i64(Cpu& c, Insn* i);
// aux 1: pop after the store
Insn* FStMemH_m32(Cpu& c, Insn* i);
Insn* FStMemH_m64(Cpu& c, Insn* i);
Insn* FStMemH_m80(Cpu& c, Insn* i);
Insn* FStMemH_i16(Cpu& c, Insn* i);
Insn* FStMemH_i32(Cpu& c, Insn* i);
Insn* FStMemH_i64(Cpu& c, Insn* i);

Insn* FLdStH(Cpu& c, Insn* i);   // push ST(i)
Insn* FStStH(Cpu& c, Insn* i);   // ST(i) := ST0, aux 1: pop
Insn* FXchH(Cpu& c, Insn* i);    // ST0 <-> ST(i)
Insn* FConstH(Cpu& c, Insn* i);  // sub 0: 1.0, 1: +0.0
Insn* FUnaryH(Cpu& c, Insn* i);  // sub 0 FCHS, 1 FABS, 2 FSQRT, 3 FRNDINT
Insn* FTstH(Cpu& c, Insn* i);
Insn* FXamH(Cpu& c, Insn* i);
// Compare ST0 with ST(i); aux: pops afterwards (0, 1, 2); rd 1: unordered
// (quiet) compare.  The memory forms are FArithMem with operations 2 and 3.
Insn* FComH(Cpu& c, Insn* i);
// FCOMI/FUCOMI: rd 1 quiet, aux 1 pop.
Insn* FComiH(Cpu& c, Insn* i);
Insn* FCmovH(Cpu& c, Insn* i);   // sub: condition (Jcc numbering), rs: ST(i)
Insn* FStackH(Cpu& c, Insn* i);  // sub 0 FINCSTP, 1 FDECSTP, 2 FFREE ST(i), 3 FFREEP ST(i)
Insn* FNclexH(Cpu& c, Insn* i);
Insn* FNinitH(Cpu& c, Insn* i);
Insn* FNstswAxH(Cpu& c, Insn* i);
Insn* FNstswMemH(Cpu& c, Insn* i);
Insn* FNstcwH(Cpu& c, Insn* i);
Insn* FLdcwH(Cpu& c, Insn* i);

}  // namespace kpe::x86::detail
