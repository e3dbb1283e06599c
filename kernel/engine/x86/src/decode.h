// Decoding of one i386 instruction into an Insn.
#pragma once

#include "cpu.h"

namespace kpe::x86::detail {

// Handlers that are not operations of the instruction set.
Insn* FaultH(Cpu& c, Insn* i);   // i->sub: FaultKind, i->imm: address or vector
Insn* GateH(Cpu& c, Insn* i);    // i->imm: gate number
Insn* ChainH(Cpu& c, Insn* i);   // continue at i->imm (the end of a decoded run)
Insn* ResyncH(Cpu& c, Insn* i);  // an instruction of discarded code: decode i->eip anew

// Decodes the instruction at `eip`, reading at most the bytes below
// `end` (the end of committed memory).  Returns true when the instruction
// ends a straight run of code: nothing after it is reached by falling
// through (JMP, RET, a fault).
bool DecodeOne(uint32_t eip, uint32_t end, Insn& out);

}  // namespace kpe::x86::detail
