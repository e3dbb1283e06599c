// IEEE.STD_LOGIC_ARITH, STD_LOGIC_SIGNED and STD_LOGIC_UNSIGNED inside the
// kernel: operand preparation, conversions, adders, multipliers, sign
// operators, comparisons and shifts.  Vectors are std_logic positions, the
// leftmost element most significant; results are written to the context's
// result area with the range length-1 downto 0 (unary "+" keeps its
// argument's range).
#pragma once

#include "kernel/builtins/builtins.h"

namespace builtins::arith {

// "There is an 'U'|'X'|'W'|'Z'|'-' in an arithmetic operand, the result will be 'X'(es)."
extern const char kMetavalueWarning[];
// "CONV_INTEGER: There is an 'U'|'X'|'W'|'Z'|'-' in an arithmetic operand, and it has been converted to 0."
extern const char kConvIntegerWarning[];
// "ARG is too large in CONV_INTEGER"
extern const char kConvIntegerTooLarge[];

// Operand kinds; a STD_LOGIC_VECTOR operand is Unsigned or Signed by its package.
enum class Kind { Unsigned, Signed, Integer, Logic };

struct Operand {
    Kind kind = Kind::Unsigned;
    Vec vec;             // Unsigned, Signed
    int32_t value = 0;   // Integer
    Word logic = sl::O;  // Logic (std_ulogic position)

    static Operand U(Vec v) { return {Kind::Unsigned, v, 0, sl::O}; }
    static Operand S(Vec v) { return {Kind::Signed, v, 0, sl::O}; }
    static Operand Int(int32_t i) { return {Kind::Integer, {}, i, sl::O}; }
    static Operand Log(Word l) { return {Kind::Logic, {}, 0, l}; }
};

// Working width of "+" and "-" for these operand kinds and lengths.
uint32_t AddWidth(const Operand& l, const Operand& r);
// L + R (minus false) or L - R, modulo 2^n.
void Add(Context& ctx, const Operand& l, const Operand& r, bool minus);
// L * R, exact; both operands Unsigned or Signed.
void Mult(Context& ctx, const Operand& l, const Operand& r);
// Unary "+": the argument with its own range.
void UnaryPlus(Context& ctx, Vec a);
// Unary "-" and ABS of a SIGNED.
void UnaryMinus(Context& ctx, Vec a);
void Abs(Context& ctx, Vec a);

enum class Cmp { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
// A comparison of Unsigned, Signed or Integer operands: 1 or 0.
Word Compare(Context& ctx, Cmp op, const Operand& l, const Operand& r);

// SHL and SHR; COUNT is UNSIGNED, ARG UNSIGNED or SIGNED.
void Shl(Context& ctx, Vec arg, Vec count);
void Shr(Context& ctx, Vec arg, bool argSigned, Vec count);

// CONV_INTEGER.
int32_t ConvInteger(Context& ctx, Vec arg, bool argSigned);
int32_t ConvIntegerLogic(Context& ctx, Word arg);
// CONV_UNSIGNED / CONV_SIGNED / CONV_STD_LOGIC_VECTOR / EXT / SXT.
void ConvFromInteger(Context& ctx, int32_t arg, int32_t size);
void ConvResize(Context& ctx, Vec arg, bool signExtend, int32_t size);
void ConvFromLogic(Context& ctx, Word arg, int32_t size);

}  // namespace builtins::arith
