// Verilog's four-state values and the kernel's operators on them.  A bit is
// one 32-bit code word: 0, 1, 2 (x) or 3 (z).  A vector is a width and its
// code words, most significant first; operands of different widths align at
// their least significant ends.  Binary operators take the right operand
// before the left one; operators with a vector result take its width and
// words first and write all of them.
#pragma once

#include <cstdint>

namespace kpe::verilog {

constexpr uint32_t k0 = 0, k1 = 1, kX = 2, kZ = 3;

// The one-bit tables compiled code indexes inline: binary tables by
// right * 4 + left, unary ones by the operand.  They stay at one address in
// the run-time heap for the life of the kernel.
enum class Table { Or, And, Xnor, Xor, Not, Eq, CaseEq, Ne, CaseNe, Ge, Gt, Le, Lt, Edge, Add, Sub, Mul, Div, Mod,
                   Buf, Lsh, Rsh, Merge };
constexpr int kTableCount = 23;
const uint8_t* BitTable(Table t);

// Vector results.
void VerilogOpNot(int32_t R, uint32_t* res, int32_t W, const uint32_t* v);
void VerilogOpAnd(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
void VerilogOpOr(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
void VerilogOpXor(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
void VerilogOpXnor(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
void VerilogOpMerge(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
void VerilogOpAdd(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
void VerilogOpSub(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
void VerilogOpNegate(int32_t R, uint32_t* res, int32_t W, const uint32_t* v);
void VerilogOpShiftLeft(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* amount, int32_t Wl, const uint32_t* v);
void VerilogOpShiftRight(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* amount, int32_t Wl, const uint32_t* v);
void VerilogOpZero(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);

// Code results (0, 1 or x) and integers.
uint32_t VerilogOpLogicValue(int32_t W, const uint32_t* v);
uint32_t VerilogOpEq(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
uint32_t VerilogOpNe(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
uint32_t VerilogOpCaseEq(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
uint32_t VerilogOpCaseNe(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
uint32_t VerilogOpGe(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
uint32_t VerilogOpGt(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
uint32_t VerilogOpSignedGe(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
uint32_t VerilogOpSignedGt(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
uint32_t VerilogOpCasezMismatch(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
uint32_t VerilogOpCasexMismatch(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l);
uint32_t VerilogOpToInteger(int32_t W, const uint32_t* v);
uint32_t VerilogOpToIndex(int32_t W, const uint32_t* v);

}  // namespace kpe::verilog
