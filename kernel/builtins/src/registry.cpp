// The built-in number registry: the entry tables of the implemented blocks,
// the lookup rules, the link-time answer and the stack-word shim.
#include "kernel/builtins/registry.h"

#include <array>
#include <cstring>

#include "journal/journal.h"
#include "kernel/builtins/arith.h"
#include "kernel/builtins/std_logic.h"

namespace builtins {

// Number of stack words a call consumes, summed over the shape letters: "vs" gives 4 + 1 = 5, "vv"
// gives 8, and an empty shape gives 0. The widths must agree with the steps by which
// DecodeStackArguments advances its pointer.
uint32_t BuiltinEntry::ArgumentWords() const {
    uint32_t n = 0;
    // The conditional binds looser than the comparisons, so its whole value is what gets added. A
    // letter other than v, a and t counts as one word, which covers both the scalar s and the
    // signal reference g.
    for (const char* p = shape; *p; ++p) n += *p == 'v' || *p == 'a' ? 4 : *p == 't' ? 7 : 1;
    return n;
}

namespace {

using arith::Cmp;
using arith::Kind;
using arith::Operand;

// ---- block 512: std_logic_1164 ---------------------------------------------

template <ieee::Op OP>
Word ScalarOpR(Context&, const Arg* a) {
    // The operator is a template argument, so every instance is a plain function with the common
    // routine signature and can be stored in a table row. A scalar result travels back as the
    // return word.
    return ieee::Apply(OP, a[0].word, a[1].word);
}
template <ieee::Op OP>
Word VectorOpR(Context& c, const Arg* a) {
    // The return value of a vector routine is a plain 0 and carries no result; the work is done
    // through the context, so a caller must not read the returned word as an answer.
    ieee::VectorOp(c, OP, a[0].vec, a[1].vec);
    return 0;
}
Word ResolvedR(Context&, const Arg* a) { return ieee::Resolved(a[0].vec); }
Word NotR(Context&, const Arg* a) { return ieee::Not(a[0].word); }
Word VectorNotR(Context& c, const Arg* a) {
    ieee::VectorNot(c, a[0].vec);
    return 0;
}
// Two scalars are needed here: the value and the word substituted for states that are neither 0
// nor 1. That is why the shape in the table is "ss" although a single value is converted.
Word ToBitR(Context&, const Arg* a) { return ieee::ToBit(a[0].word, a[1].word); }
Word ToBitVectorR(Context& c, const Arg* a) {
    ieee::ToBitVector(c, a[0].vec, a[1].word);
    return 0;
}
Word FromBitR(Context&, const Arg* a) { return ieee::FromBit(a[0].word); }
Word FromBitVectorR(Context& c, const Arg* a) {
    ieee::FromBitVector(c, a[0].vec);
    return 0;
}
// Kept apart from FromBitVectorR because the strength strippers number their result upwards from
// 1. A bit can only be 0 or 1, so the X01, X01Z and UX01 rows for bit vectors can share this one
// routine without a mapping table.
Word FromBitVectorOneToR(Context& c, const Arg* a) {
    ieee::FromBitVectorOneTo(c, a[0].vec);
    return 0;
}
// The two element types share one encoding, so converting between the resolved and the unresolved
// vector type needs no table, and both directions (539 and 541) use this routine.
Word CopyR(Context& c, const Arg* a) {
    ieee::CopyDownto(c, a[0].vec);
    return 0;
}
// The mapping table is bound at compile time by its address, which works because the tables have
// static storage. One body thereby serves the X01, X01Z and UX01 rows.
template <const ieee::Table1* T>
Word MapR(Context& c, const Arg* a) {
    ieee::MapOneTo(c, *T, a[0].vec);
    return 0;
}
template <const ieee::Table1* T>
Word MapScalarR(Context&, const Arg* a) {
    // The table is indexed with a word straight from the caller, so it is bounded first: 8 is the
    // last valid state and is still looked up, while 9 or more yields sl::X instead of reading
    // past the table.
    return a[0].word < 9 ? (*T)[a[0].word] : sl::X;
}
// Takes a signal reference rather than a value, since an edge depends on more than the current
// level. The state is fetched through the context and then judged by the matching edge function.
template <bool RISING>
Word EdgeR(Context& c, const Arg* a) {
    SignalState s;
    // Without a signal source, or when the signal cannot be read, the answer is 0, meaning no
    // edge. The null test must come first because the read goes through the same pointer.
    if (!c.signals || !c.signals->Read(a[0].word, s)) return 0;
    return RISING ? ieee::RisingEdge(c, s) : ieee::FallingEdge(c, s);
}
Word IsXVecR(Context&, const Arg* a) { return ieee::IsX(a[0].vec); }
Word IsXR(Context&, const Arg* a) { return ieee::IsX(a[0].word); }

// Short names for the table addresses, so that they can serve as template arguments in the rows
// below. They must stay constant expressions for that.
constexpr const ieee::Table1* kX01 = &ieee::cvt_to_x01;
constexpr const ieee::Table1* kX01Z = &ieee::cvt_to_x01z;
constexpr const ieee::Table1* kUX01 = &ieee::cvt_to_ux01;

using ieee::Op;

// The position in this table is the number minus 512, and FindBuiltin indexes it without looking
// at the number column: 519 goes to index 7, IEEE_NOT_UL. Rows must therefore stay gapless and in
// ascending order. Rows that differ only in LV or ULV point to the same routine.
const BuiltinEntry kIeee[] = {
    {512, "IEEE_RESOLVED", "v", true, &ResolvedR},
    {513, "IEEE_AND_UL_UL", "ss", true, &ScalarOpR<Op::And>},
    {514, "IEEE_NAND_UL_UL", "ss", true, &ScalarOpR<Op::Nand>},
    {515, "IEEE_OR_UL_UL", "ss", true, &ScalarOpR<Op::Or>},
    {516, "IEEE_NOR_UL_UL", "ss", true, &ScalarOpR<Op::Nor>},
    {517, "IEEE_XOR_UL_UL", "ss", true, &ScalarOpR<Op::Xor>},
    {518, "IEEE_XNOR_UL_UL", "ss", true, &ScalarOpR<Op::Xnor>},
    {519, "IEEE_NOT_UL", "s", true, &NotR},
    {520, "IEEE_AND_LV_LV", "vv", true, &VectorOpR<Op::And>},
    {521, "IEEE_AND_ULV_ULV", "vv", true, &VectorOpR<Op::And>},
    {522, "IEEE_NAND_LV_LV", "vv", true, &VectorOpR<Op::Nand>},
    {523, "IEEE_NAND_ULV_ULV", "vv", true, &VectorOpR<Op::Nand>},
    {524, "IEEE_OR_LV_LV", "vv", true, &VectorOpR<Op::Or>},
    {525, "IEEE_OR_ULV_ULV", "vv", true, &VectorOpR<Op::Or>},
    {526, "IEEE_NOR_LV_LV", "vv", true, &VectorOpR<Op::Nor>},
    {527, "IEEE_NOR_ULV_ULV", "vv", true, &VectorOpR<Op::Nor>},
    {528, "IEEE_XOR_LV_LV", "vv", true, &VectorOpR<Op::Xor>},
    {529, "IEEE_XOR_ULV_ULV", "vv", true, &VectorOpR<Op::Xor>},
    {530, "IEEE_XNOR_LV_LV", "vv", true, &VectorOpR<Op::Xnor>},
    {531, "IEEE_XNOR_ULV_ULV", "vv", true, &VectorOpR<Op::Xnor>},
    {532, "IEEE_NOT_LV", "v", true, &VectorNotR},
    {533, "IEEE_NOT_ULV", "v", true, &VectorNotR},
    {534, "IEEE_TO_BIT_UL_B", "ss", true, &ToBitR},
    {535, "IEEE_TO_BITVECTOR_LV_B", "vs", true, &ToBitVectorR},
    {536, "IEEE_TO_BITVECTOR_ULV_B", "vs", true, &ToBitVectorR},
    {537, "IEEE_TO_STDULOGIC_B", "s", true, &FromBitR},
    {538, "IEEE_TO_STDLOGICVECTOR_BV", "v", true, &FromBitVectorR},
    {539, "IEEE_TO_STDLOGICVECTOR_ULV", "v", true, &CopyR},
    {540, "IEEE_TO_STDULOGICVECTOR_BV", "v", true, &FromBitVectorR},
    {541, "IEEE_TO_STDULOGICVECTOR_LV", "v", true, &CopyR},
    {542, "IEEE_TO_X01_LV", "v", true, &MapR<kX01>},
    {543, "IEEE_TO_X01_ULV", "v", true, &MapR<kX01>},
    {544, "IEEE_TO_X01_UL", "s", true, &MapScalarR<kX01>},
    {545, "IEEE_TO_X01_BV__LV", "v", true, &FromBitVectorOneToR},
    {546, "IEEE_TO_X01_BV__ULV", "v", true, &FromBitVectorOneToR},
    {547, "IEEE_TO_X01_B", "s", true, &FromBitR},
    {548, "IEEE_TO_X01Z_LV", "v", true, &MapR<kX01Z>},
    {549, "IEEE_TO_X01Z_ULV", "v", true, &MapR<kX01Z>},
    {550, "IEEE_TO_X01Z_UL", "s", true, &MapScalarR<kX01Z>},
    {551, "IEEE_TO_X01Z_BV__LV", "v", true, &FromBitVectorOneToR},
    {552, "IEEE_TO_X01Z_BV__ULV", "v", true, &FromBitVectorOneToR},
    {553, "IEEE_TO_X01Z_B", "s", true, &FromBitR},
    {554, "IEEE_TO_UX01_LV", "v", true, &MapR<kUX01>},
    {555, "IEEE_TO_UX01_ULV", "v", true, &MapR<kUX01>},
    {556, "IEEE_TO_UX01_UL", "s", true, &MapScalarR<kUX01>},
    {557, "IEEE_TO_UX01_BV__LV", "v", true, &FromBitVectorOneToR},
    {558, "IEEE_TO_UX01_BV__ULV", "v", true, &FromBitVectorOneToR},
    {559, "IEEE_TO_UX01_B", "s", true, &FromBitR},
    {560, "IEEE_RISING_EDGE", "g", true, &EdgeR<true>},
    {561, "IEEE_FALLING_EDGE", "g", true, &EdgeR<false>},
    {562, "IEEE_IS_X_ULV", "v", true, &IsXVecR},
    {563, "IEEE_IS_X_LV", "v", true, &IsXVecR},
    {564, "IEEE_IS_X_UL", "s", true, &IsXR},
};
// 512 to 564 inclusive is 53 numbers, the range FindBuiltin accepts. The check catches a lost or
// extra row, but two swapped rows would still pass.
static_assert(std::size(kIeee) == 53);

// ---- blocks 2048, 2304, 2560: the arithmetic packages -----------------------

template <Kind K>
Operand Take(const Arg& a) {
    // The choice is made at compile time, so each instance contains a single branch. An integer is
    // reinterpreted as signed, so a word with all bits set becomes -1; the last branch takes the
    // word unchanged as a logic state.
    if constexpr (K == Kind::Unsigned)
        return Operand::U(a.vec);
    else if constexpr (K == Kind::Signed)
        return Operand::S(a.vec);
    else if constexpr (K == Kind::Integer)
        return Operand::Int(static_cast<int32_t>(a.word));
    else
        return Operand::Log(a.word);
}

// Serves both addition and subtraction, with MINUS choosing between them. The operands keep their
// declared order, which matters for subtraction: ARITH_MINUS_IUU is the integer minus the vector,
// not the reverse.
template <Kind L, Kind R, bool MINUS>
Word AddR(Context& c, const Arg* a) {
    arith::Add(c, Take<L>(a[0]), Take<R>(a[1]), MINUS);
    return 0;
}
template <Kind L, Kind R>
Word MultR(Context& c, const Arg* a) {
    arith::Mult(c, Take<L>(a[0]), Take<R>(a[1]));
    return 0;
}
// Unlike the additions and multiplications, a comparison has a scalar answer and gives it back in
// the return word. The context is still passed on to the comparison itself.
template <Cmp OP, Kind L, Kind R>
Word CmpR(Context& c, const Arg* a) {
    return arith::Compare(c, OP, Take<L>(a[0]), Take<R>(a[1]));
}
// No signedness is passed, so the unsigned and signed rows (2096 and 2097, for instance) share
// this routine.
Word UPlusR(Context& c, const Arg* a) {
    arith::UnaryPlus(c, a[0].vec);
    return 0;
}
Word UMinusR(Context& c, const Arg* a) {
    arith::UnaryMinus(c, a[0].vec);
    return 0;
}
Word AbsR(Context& c, const Arg* a) {
    arith::Abs(c, a[0].vec);
    return 0;
}
// A left shift fills from the right whatever the signedness, so no flag is needed and the rows
// 2160 and 2161 share the routine.
Word ShlR(Context& c, const Arg* a) {
    arith::Shl(c, a[0].vec, a[1].vec);
    return 0;
}
// SIGNED describes the shifted value, not the count: it decides what enters from the left. Row
// 2163 passes true for its signed value although its count is unsigned.
template <bool SIGNED>
Word ShrR(Context& c, const Arg* a) {
    arith::Shr(c, a[0].vec, SIGNED, a[1].vec);
    return 0;
}
// Integer to integer is the identity, so the word goes back bit for bit and the context is not
// touched.
Word ConvIntIR(Context&, const Arg* a) { return a[0].word; }
template <bool SIGNED>
Word ConvIntR(Context& c, const Arg* a) {
    // The signed result goes back as its two's complement bits, so -1 is returned as a word with
    // all bits set and the caller has to read it as signed again.
    return static_cast<Word>(arith::ConvInteger(c, a[0].vec, SIGNED));
}
Word ConvIntLR(Context& c, const Arg* a) { return static_cast<Word>(arith::ConvIntegerLogic(c, a[0].word)); }
// The first word is the value and the second the requested width, both read as signed. The bits do
// not depend on the target type, so the UNSIGNED, SIGNED and STD_LOGIC_VECTOR conversions (2168,
// 2172, 2176) share this routine.
Word ConvFromIntR(Context& c, const Arg* a) {
    arith::ConvFromInteger(c, static_cast<int32_t>(a[0].word), static_cast<int32_t>(a[1].word));
    return 0;
}
// SIGNED is the signedness of the source, not of the target: 2170 turns a signed value into an
// unsigned one and passes true, 2173 does the opposite and passes false. The same pair gives EXT
// its zero extension and SXT its sign extension.
template <bool SIGNED>
Word ConvResizeR(Context& c, const Arg* a) {
    arith::ConvResize(c, a[0].vec, SIGNED, static_cast<int32_t>(a[1].word));
    return 0;
}
// The state stays an unconverted word while the width is read as a signed integer; as with
// ConvFromIntR, the three target types share the routine.
Word ConvFromLogicR(Context& c, const Arg* a) {
    arith::ConvFromLogic(c, a[0].word, static_cast<int32_t>(a[1].word));
    return 0;
}

// Indexed by number minus 2048, so order and completeness matter as in kIeee. The shape and the
// template kinds must agree in each row: "sv" goes with a scalar kind first and a vector kind
// second. The result type in the name does not alter the routine, so 2048 and 2060 share the same
// instance.
const BuiltinEntry kArith[] = {
    {2048, "ARITH_PLUS_UUU", "vv", false, &AddR<Kind::Unsigned, Kind::Unsigned, false>},
    {2049, "ARITH_PLUS_SSS", "vv", false, &AddR<Kind::Signed, Kind::Signed, false>},
    {2050, "ARITH_PLUS_USS", "vv", false, &AddR<Kind::Unsigned, Kind::Signed, false>},
    {2051, "ARITH_PLUS_SUS", "vv", false, &AddR<Kind::Signed, Kind::Unsigned, false>},
    {2052, "ARITH_PLUS_UIU", "vs", false, &AddR<Kind::Unsigned, Kind::Integer, false>},
    {2053, "ARITH_PLUS_IUU", "sv", false, &AddR<Kind::Integer, Kind::Unsigned, false>},
    {2054, "ARITH_PLUS_SIS", "vs", false, &AddR<Kind::Signed, Kind::Integer, false>},
    {2055, "ARITH_PLUS_ISS", "sv", false, &AddR<Kind::Integer, Kind::Signed, false>},
    {2056, "ARITH_PLUS_ULU", "vs", false, &AddR<Kind::Unsigned, Kind::Logic, false>},
    {2057, "ARITH_PLUS_LUU", "sv", false, &AddR<Kind::Logic, Kind::Unsigned, false>},
    {2058, "ARITH_PLUS_SLS", "vs", false, &AddR<Kind::Signed, Kind::Logic, false>},
    {2059, "ARITH_PLUS_LSS", "sv", false, &AddR<Kind::Logic, Kind::Signed, false>},
    {2060, "ARITH_PLUS_UUX", "vv", false, &AddR<Kind::Unsigned, Kind::Unsigned, false>},
    {2061, "ARITH_PLUS_SSX", "vv", false, &AddR<Kind::Signed, Kind::Signed, false>},
    {2062, "ARITH_PLUS_USX", "vv", false, &AddR<Kind::Unsigned, Kind::Signed, false>},
    {2063, "ARITH_PLUS_SUX", "vv", false, &AddR<Kind::Signed, Kind::Unsigned, false>},
    {2064, "ARITH_PLUS_UIX", "vs", false, &AddR<Kind::Unsigned, Kind::Integer, false>},
    {2065, "ARITH_PLUS_IUX", "sv", false, &AddR<Kind::Integer, Kind::Unsigned, false>},
    {2066, "ARITH_PLUS_SIX", "vs", false, &AddR<Kind::Signed, Kind::Integer, false>},
    {2067, "ARITH_PLUS_ISX", "sv", false, &AddR<Kind::Integer, Kind::Signed, false>},
    {2068, "ARITH_PLUS_ULX", "vs", false, &AddR<Kind::Unsigned, Kind::Logic, false>},
    {2069, "ARITH_PLUS_LUX", "sv", false, &AddR<Kind::Logic, Kind::Unsigned, false>},
    {2070, "ARITH_PLUS_SLX", "vs", false, &AddR<Kind::Signed, Kind::Logic, false>},
    {2071, "ARITH_PLUS_LSX", "sv", false, &AddR<Kind::Logic, Kind::Signed, false>},
    {2072, "ARITH_MINUS_UUU", "vv", false, &AddR<Kind::Unsigned, Kind::Unsigned, true>},
    {2073, "ARITH_MINUS_SSS", "vv", false, &AddR<Kind::Signed, Kind::Signed, true>},
    {2074, "ARITH_MINUS_USS", "vv", false, &AddR<Kind::Unsigned, Kind::Signed, true>},
    {2075, "ARITH_MINUS_SUS", "vv", false, &AddR<Kind::Signed, Kind::Unsigned, true>},
    {2076, "ARITH_MINUS_UIU", "vs", false, &AddR<Kind::Unsigned, Kind::Integer, true>},
    {2077, "ARITH_MINUS_IUU", "sv", false, &AddR<Kind::Integer, Kind::Unsigned, true>},
    {2078, "ARITH_MINUS_SIS", "vs", false, &AddR<Kind::Signed, Kind::Integer, true>},
    {2079, "ARITH_MINUS_ISS", "sv", false, &AddR<Kind::Integer, Kind::Signed, true>},
    {2080, "ARITH_MINUS_ULU", "vs", false, &AddR<Kind::Unsigned, Kind::Logic, true>},
    {2081, "ARITH_MINUS_LUU", "sv", false, &AddR<Kind::Logic, Kind::Unsigned, true>},
    {2082, "ARITH_MINUS_SLS", "vs", false, &AddR<Kind::Signed, Kind::Logic, true>},
    {2083, "ARITH_MINUS_LSS", "sv", false, &AddR<Kind::Logic, Kind::Signed, true>},
    {2084, "ARITH_MINUS_UUX", "vv", false, &AddR<Kind::Unsigned, Kind::Unsigned, true>},
    {2085, "ARITH_MINUS_SSX", "vv", false, &AddR<Kind::Signed, Kind::Signed, true>},
    {2086, "ARITH_MINUS_USX", "vv", false, &AddR<Kind::Unsigned, Kind::Signed, true>},
    {2087, "ARITH_MINUS_SUX", "vv", false, &AddR<Kind::Signed, Kind::Unsigned, true>},
    {2088, "ARITH_MINUS_UIX", "vs", false, &AddR<Kind::Unsigned, Kind::Integer, true>},
    {2089, "ARITH_MINUS_IUX", "sv", false, &AddR<Kind::Integer, Kind::Unsigned, true>},
    {2090, "ARITH_MINUS_SIX", "vs", false, &AddR<Kind::Signed, Kind::Integer, true>},
    {2091, "ARITH_MINUS_ISX", "sv", false, &AddR<Kind::Integer, Kind::Signed, true>},
    {2092, "ARITH_MINUS_ULX", "vs", false, &AddR<Kind::Unsigned, Kind::Logic, true>},
    {2093, "ARITH_MINUS_LUX", "sv", false, &AddR<Kind::Logic, Kind::Unsigned, true>},
    {2094, "ARITH_MINUS_SLX", "vs", false, &AddR<Kind::Signed, Kind::Logic, true>},
    {2095, "ARITH_MINUS_LSX", "sv", false, &AddR<Kind::Logic, Kind::Signed, true>},
    {2096, "ARITH_UPLUS_UU", "v", false, &UPlusR},
    {2097, "ARITH_UPLUS_SS", "v", false, &UPlusR},
    {2098, "ARITH_UMINUS_SS", "v", false, &UMinusR},
    {2099, "ARITH_UABS_SS", "v", false, &AbsR},
    {2100, "ARITH_UPLUS_UX", "v", false, &UPlusR},
    {2101, "ARITH_UPLUS_SX", "v", false, &UPlusR},
    {2102, "ARITH_UMINUS_SX", "v", false, &UMinusR},
    {2103, "ARITH_UABS_SX", "v", false, &AbsR},
    {2104, "ARITH_MULT_UUU", "vv", false, &MultR<Kind::Unsigned, Kind::Unsigned>},
    {2105, "ARITH_MULT_SSS", "vv", false, &MultR<Kind::Signed, Kind::Signed>},
    {2106, "ARITH_MULT_SUS", "vv", false, &MultR<Kind::Signed, Kind::Unsigned>},
    {2107, "ARITH_MULT_USS", "vv", false, &MultR<Kind::Unsigned, Kind::Signed>},
    {2108, "ARITH_MULT_UUX", "vv", false, &MultR<Kind::Unsigned, Kind::Unsigned>},
    {2109, "ARITH_MULT_SSX", "vv", false, &MultR<Kind::Signed, Kind::Signed>},
    {2110, "ARITH_MULT_SUX", "vv", false, &MultR<Kind::Signed, Kind::Unsigned>},
    {2111, "ARITH_MULT_USX", "vv", false, &MultR<Kind::Unsigned, Kind::Signed>},
    {2112, "ARITH_L_UU", "vv", false, &CmpR<Cmp::Less, Kind::Unsigned, Kind::Unsigned>},
    {2113, "ARITH_L_SS", "vv", false, &CmpR<Cmp::Less, Kind::Signed, Kind::Signed>},
    {2114, "ARITH_L_US", "vv", false, &CmpR<Cmp::Less, Kind::Unsigned, Kind::Signed>},
    {2115, "ARITH_L_SU", "vv", false, &CmpR<Cmp::Less, Kind::Signed, Kind::Unsigned>},
    {2116, "ARITH_L_UI", "vs", false, &CmpR<Cmp::Less, Kind::Unsigned, Kind::Integer>},
    {2117, "ARITH_L_IU", "sv", false, &CmpR<Cmp::Less, Kind::Integer, Kind::Unsigned>},
    {2118, "ARITH_L_SI", "vs", false, &CmpR<Cmp::Less, Kind::Signed, Kind::Integer>},
    {2119, "ARITH_L_IS", "sv", false, &CmpR<Cmp::Less, Kind::Integer, Kind::Signed>},
    {2120, "ARITH_LE_UU", "vv", false, &CmpR<Cmp::LessEqual, Kind::Unsigned, Kind::Unsigned>},
    {2121, "ARITH_LE_SS", "vv", false, &CmpR<Cmp::LessEqual, Kind::Signed, Kind::Signed>},
    {2122, "ARITH_LE_US", "vv", false, &CmpR<Cmp::LessEqual, Kind::Unsigned, Kind::Signed>},
    {2123, "ARITH_LE_SU", "vv", false, &CmpR<Cmp::LessEqual, Kind::Signed, Kind::Unsigned>},
    {2124, "ARITH_LE_UI", "vs", false, &CmpR<Cmp::LessEqual, Kind::Unsigned, Kind::Integer>},
    {2125, "ARITH_LE_IU", "sv", false, &CmpR<Cmp::LessEqual, Kind::Integer, Kind::Unsigned>},
    {2126, "ARITH_LE_SI", "vs", false, &CmpR<Cmp::LessEqual, Kind::Signed, Kind::Integer>},
    {2127, "ARITH_LE_IS", "sv", false, &CmpR<Cmp::LessEqual, Kind::Integer, Kind::Signed>},
    {2128, "ARITH_G_UU", "vv", false, &CmpR<Cmp::Greater, Kind::Unsigned, Kind::Unsigned>},
    {2129, "ARITH_G_SS", "vv", false, &CmpR<Cmp::Greater, Kind::Signed, Kind::Signed>},
    {2130, "ARITH_G_US", "vv", false, &CmpR<Cmp::Greater, Kind::Unsigned, Kind::Signed>},
    {2131, "ARITH_G_SU", "vv", false, &CmpR<Cmp::Greater, Kind::Signed, Kind::Unsigned>},
    {2132, "ARITH_G_UI", "vs", false, &CmpR<Cmp::Greater, Kind::Unsigned, Kind::Integer>},
    {2133, "ARITH_G_IU", "sv", false, &CmpR<Cmp::Greater, Kind::Integer, Kind::Unsigned>},
    {2134, "ARITH_G_SI", "vs", false, &CmpR<Cmp::Greater, Kind::Signed, Kind::Integer>},
    {2135, "ARITH_G_IS", "sv", false, &CmpR<Cmp::Greater, Kind::Integer, Kind::Signed>},
    {2136, "ARITH_GE_UU", "vv", false, &CmpR<Cmp::GreaterEqual, Kind::Unsigned, Kind::Unsigned>},
    {2137, "ARITH_GE_SS", "vv", false, &CmpR<Cmp::GreaterEqual, Kind::Signed, Kind::Signed>},
    {2138, "ARITH_GE_US", "vv", false, &CmpR<Cmp::GreaterEqual, Kind::Unsigned, Kind::Signed>},
    {2139, "ARITH_GE_SU", "vv", false, &CmpR<Cmp::GreaterEqual, Kind::Signed, Kind::Unsigned>},
    {2140, "ARITH_GE_UI", "vs", false, &CmpR<Cmp::GreaterEqual, Kind::Unsigned, Kind::Integer>},
    {2141, "ARITH_GE_IU", "sv", false, &CmpR<Cmp::GreaterEqual, Kind::Integer, Kind::Unsigned>},
    {2142, "ARITH_GE_SI", "vs", false, &CmpR<Cmp::GreaterEqual, Kind::Signed, Kind::Integer>},
    {2143, "ARITH_GE_IS", "sv", false, &CmpR<Cmp::GreaterEqual, Kind::Integer, Kind::Signed>},
    {2144, "ARITH_E_UU", "vv", false, &CmpR<Cmp::Equal, Kind::Unsigned, Kind::Unsigned>},
    {2145, "ARITH_E_SS", "vv", false, &CmpR<Cmp::Equal, Kind::Signed, Kind::Signed>},
    {2146, "ARITH_E_US", "vv", false, &CmpR<Cmp::Equal, Kind::Unsigned, Kind::Signed>},
    {2147, "ARITH_E_SU", "vv", false, &CmpR<Cmp::Equal, Kind::Signed, Kind::Unsigned>},
    {2148, "ARITH_E_UI", "vs", false, &CmpR<Cmp::Equal, Kind::Unsigned, Kind::Integer>},
    {2149, "ARITH_E_IU", "sv", false, &CmpR<Cmp::Equal, Kind::Integer, Kind::Unsigned>},
    {2150, "ARITH_E_SI", "vs", false, &CmpR<Cmp::Equal, Kind::Signed, Kind::Integer>},
    {2151, "ARITH_E_IS", "sv", false, &CmpR<Cmp::Equal, Kind::Integer, Kind::Signed>},
    {2152, "ARITH_NE_UU", "vv", false, &CmpR<Cmp::NotEqual, Kind::Unsigned, Kind::Unsigned>},
    {2153, "ARITH_NE_SS", "vv", false, &CmpR<Cmp::NotEqual, Kind::Signed, Kind::Signed>},
    {2154, "ARITH_NE_US", "vv", false, &CmpR<Cmp::NotEqual, Kind::Unsigned, Kind::Signed>},
    {2155, "ARITH_NE_SU", "vv", false, &CmpR<Cmp::NotEqual, Kind::Signed, Kind::Unsigned>},
    {2156, "ARITH_NE_UI", "vs", false, &CmpR<Cmp::NotEqual, Kind::Unsigned, Kind::Integer>},
    {2157, "ARITH_NE_IU", "sv", false, &CmpR<Cmp::NotEqual, Kind::Integer, Kind::Unsigned>},
    {2158, "ARITH_NE_SI", "vs", false, &CmpR<Cmp::NotEqual, Kind::Signed, Kind::Integer>},
    {2159, "ARITH_NE_IS", "sv", false, &CmpR<Cmp::NotEqual, Kind::Integer, Kind::Signed>},
    {2160, "ARITH_SHL_UUU", "vv", false, &ShlR},
    {2161, "ARITH_SHL_SUS", "vv", false, &ShlR},
    {2162, "ARITH_SHR_UUU", "vv", false, &ShrR<false>},
    {2163, "ARITH_SHR_SUS", "vv", false, &ShrR<true>},
    {2164, "ARITH_CONV_INTEGER_II", "s", false, &ConvIntIR},
    {2165, "ARITH_CONV_INTEGER_UI", "v", false, &ConvIntR<false>},
    {2166, "ARITH_CONV_INTEGER_SI", "v", false, &ConvIntR<true>},
    {2167, "ARITH_CONV_INTEGER_LZ", "s", false, &ConvIntLR},
    {2168, "ARITH_CONV_UNSIGNED_IU", "ss", false, &ConvFromIntR},
    {2169, "ARITH_CONV_UNSIGNED_UU", "vs", false, &ConvResizeR<false>},
    {2170, "ARITH_CONV_UNSIGNED_SU", "vs", false, &ConvResizeR<true>},
    {2171, "ARITH_CONV_UNSIGNED_LU", "ss", false, &ConvFromLogicR},
    {2172, "ARITH_CONV_SIGNED_IS", "ss", false, &ConvFromIntR},
    {2173, "ARITH_CONV_SIGNED_US", "vs", false, &ConvResizeR<false>},
    {2174, "ARITH_CONV_SIGNED_SS", "vs", false, &ConvResizeR<true>},
    {2175, "ARITH_CONV_SIGNED_LS", "ss", false, &ConvFromLogicR},
    {2176, "ARITH_CONV_STD_LOGIC_VECTOR_IX", "ss", false, &ConvFromIntR},
    {2177, "ARITH_CONV_STD_LOGIC_VECTOR_UX", "vs", false, &ConvResizeR<false>},
    {2178, "ARITH_CONV_STD_LOGIC_VECTOR_SX", "vs", false, &ConvResizeR<true>},
    {2179, "ARITH_CONV_STD_LOGIC_VECTOR_LX", "ss", false, &ConvFromLogicR},
    {2180, "ARITH_EXT_XX", "vs", false, &ConvResizeR<false>},
    {2181, "ARITH_SXT_XX", "vs", false, &ConvResizeR<true>},
};
// Indexed by number minus 2304. The plain vectors of this package are treated as signed, so the
// rows reuse the instances of the arithmetic block with Kind::Signed wherever an X operand stands.
const BuiltinEntry kSnd[] = {
    {2304, "SND_PLUS_XXX", "vv", false, &AddR<Kind::Signed, Kind::Signed, false>},
    {2305, "SND_PLUS_XIX", "vs", false, &AddR<Kind::Signed, Kind::Integer, false>},
    {2306, "SND_PLUS_IXX", "sv", false, &AddR<Kind::Integer, Kind::Signed, false>},
    {2307, "SND_PLUS_XLX", "vs", false, &AddR<Kind::Signed, Kind::Logic, false>},
    {2308, "SND_PLUS_LXX", "sv", false, &AddR<Kind::Logic, Kind::Signed, false>},
    {2309, "SND_MINUS_XXX", "vv", false, &AddR<Kind::Signed, Kind::Signed, true>},
    {2310, "SND_MINUS_XIX", "vs", false, &AddR<Kind::Signed, Kind::Integer, true>},
    {2311, "SND_MINUS_IXX", "sv", false, &AddR<Kind::Integer, Kind::Signed, true>},
    {2312, "SND_MINUS_XLX", "vs", false, &AddR<Kind::Signed, Kind::Logic, true>},
    {2313, "SND_MINUS_LXX", "sv", false, &AddR<Kind::Logic, Kind::Signed, true>},
    {2314, "SND_UPLUS_XX", "v", false, &UPlusR},
    {2315, "SND_UMINUS_XX", "v", false, &UMinusR},
    {2316, "SND_ABS_XX", "v", false, &AbsR},
    {2317, "SND_MULT_XX", "vv", false, &MultR<Kind::Signed, Kind::Signed>},
    {2318, "SND_L_XX", "vv", false, &CmpR<Cmp::Less, Kind::Signed, Kind::Signed>},
    {2319, "SND_L_XI", "vs", false, &CmpR<Cmp::Less, Kind::Signed, Kind::Integer>},
    {2320, "SND_L_IX", "sv", false, &CmpR<Cmp::Less, Kind::Integer, Kind::Signed>},
    {2321, "SND_LE_XX", "vv", false, &CmpR<Cmp::LessEqual, Kind::Signed, Kind::Signed>},
    {2322, "SND_LE_XI", "vs", false, &CmpR<Cmp::LessEqual, Kind::Signed, Kind::Integer>},
    {2323, "SND_LE_IX", "sv", false, &CmpR<Cmp::LessEqual, Kind::Integer, Kind::Signed>},
    {2324, "SND_G_XX", "vv", false, &CmpR<Cmp::Greater, Kind::Signed, Kind::Signed>},
    {2325, "SND_G_XI", "vs", false, &CmpR<Cmp::Greater, Kind::Signed, Kind::Integer>},
    {2326, "SND_G_IX", "sv", false, &CmpR<Cmp::Greater, Kind::Integer, Kind::Signed>},
    {2327, "SND_GE_XX", "vv", false, &CmpR<Cmp::GreaterEqual, Kind::Signed, Kind::Signed>},
    {2328, "SND_GE_XI", "vs", false, &CmpR<Cmp::GreaterEqual, Kind::Signed, Kind::Integer>},
    {2329, "SND_GE_IX", "sv", false, &CmpR<Cmp::GreaterEqual, Kind::Integer, Kind::Signed>},
    {2330, "SND_E_XX", "vv", false, &CmpR<Cmp::Equal, Kind::Signed, Kind::Signed>},
    {2331, "SND_E_XI", "vs", false, &CmpR<Cmp::Equal, Kind::Signed, Kind::Integer>},
    {2332, "SND_E_IX", "sv", false, &CmpR<Cmp::Equal, Kind::Integer, Kind::Signed>},
    {2333, "SND_NE_XX", "vv", false, &CmpR<Cmp::NotEqual, Kind::Signed, Kind::Signed>},
    {2334, "SND_NE_XI", "vs", false, &CmpR<Cmp::NotEqual, Kind::Signed, Kind::Integer>},
    {2335, "SND_NE_IX", "sv", false, &CmpR<Cmp::NotEqual, Kind::Integer, Kind::Signed>},
    {2336, "SND_CONV_INTEGER_XI", "v", false, &ConvIntR<true>},
};
// Indexed by number minus 2560, with the X operands taken as unsigned. There are no rows for unary
// minus or absolute value, so offsets do not line up with the signed block: multiplication sits at
// 11 here and at 13 there.
const BuiltinEntry kUsnd[] = {
    {2560, "USND_PLUS_XXX", "vv", false, &AddR<Kind::Unsigned, Kind::Unsigned, false>},
    {2561, "USND_PLUS_XIX", "vs", false, &AddR<Kind::Unsigned, Kind::Integer, false>},
    {2562, "USND_PLUS_IXX", "sv", false, &AddR<Kind::Integer, Kind::Unsigned, false>},
    {2563, "USND_PLUS_XLX", "vs", false, &AddR<Kind::Unsigned, Kind::Logic, false>},
    {2564, "USND_PLUS_LXX", "sv", false, &AddR<Kind::Logic, Kind::Unsigned, false>},
    {2565, "USND_MINUS_XXX", "vv", false, &AddR<Kind::Unsigned, Kind::Unsigned, true>},
    {2566, "USND_MINUS_XIX", "vs", false, &AddR<Kind::Unsigned, Kind::Integer, true>},
    {2567, "USND_MINUS_IXX", "sv", false, &AddR<Kind::Integer, Kind::Unsigned, true>},
    {2568, "USND_MINUS_XLX", "vs", false, &AddR<Kind::Unsigned, Kind::Logic, true>},
    {2569, "USND_MINUS_LXX", "sv", false, &AddR<Kind::Logic, Kind::Unsigned, true>},
    {2570, "USND_UPLUS_XX", "v", false, &UPlusR},
    {2571, "USND_MULT_XX", "vv", false, &MultR<Kind::Unsigned, Kind::Unsigned>},
    {2572, "USND_L_XX", "vv", false, &CmpR<Cmp::Less, Kind::Unsigned, Kind::Unsigned>},
    {2573, "USND_L_XI", "vs", false, &CmpR<Cmp::Less, Kind::Unsigned, Kind::Integer>},
    {2574, "USND_L_IX", "sv", false, &CmpR<Cmp::Less, Kind::Integer, Kind::Unsigned>},
    {2575, "USND_LE_XX", "vv", false, &CmpR<Cmp::LessEqual, Kind::Unsigned, Kind::Unsigned>},
    {2576, "USND_LE_XI", "vs", false, &CmpR<Cmp::LessEqual, Kind::Unsigned, Kind::Integer>},
    {2577, "USND_LE_IX", "sv", false, &CmpR<Cmp::LessEqual, Kind::Integer, Kind::Unsigned>},
    {2578, "USND_G_XX", "vv", false, &CmpR<Cmp::Greater, Kind::Unsigned, Kind::Unsigned>},
    {2579, "USND_G_XI", "vs", false, &CmpR<Cmp::Greater, Kind::Unsigned, Kind::Integer>},
    {2580, "USND_G_IX", "sv", false, &CmpR<Cmp::Greater, Kind::Integer, Kind::Unsigned>},
    {2581, "USND_GE_XX", "vv", false, &CmpR<Cmp::GreaterEqual, Kind::Unsigned, Kind::Unsigned>},
    {2582, "USND_GE_XI", "vs", false, &CmpR<Cmp::GreaterEqual, Kind::Unsigned, Kind::Integer>},
    {2583, "USND_GE_IX", "sv", false, &CmpR<Cmp::GreaterEqual, Kind::Integer, Kind::Unsigned>},
    {2584, "USND_E_XX", "vv", false, &CmpR<Cmp::Equal, Kind::Unsigned, Kind::Unsigned>},
    {2585, "USND_E_XI", "vs", false, &CmpR<Cmp::Equal, Kind::Unsigned, Kind::Integer>},
    {2586, "USND_E_IX", "sv", false, &CmpR<Cmp::Equal, Kind::Integer, Kind::Unsigned>},
    {2587, "USND_NE_XX", "vv", false, &CmpR<Cmp::NotEqual, Kind::Unsigned, Kind::Unsigned>},
    {2588, "USND_NE_XI", "vs", false, &CmpR<Cmp::NotEqual, Kind::Unsigned, Kind::Integer>},
    {2589, "USND_NE_IX", "sv", false, &CmpR<Cmp::NotEqual, Kind::Integer, Kind::Unsigned>},
    {2590, "USND_CONV_INTEGER_XI", "v", false, &ConvIntR<false>},
};
// These counts tie the tables to the literal bounds in FindBuiltin: 2048 + 134 - 1 = 2181. Adding
// a row means changing the count and the bound together.
static_assert(std::size(kArith) == 134);
// 2304 + 33 - 1 = 2336, the upper bound used by the lookup.
static_assert(std::size(kSnd) == 33);
// 2560 + 31 - 1 = 2590, the upper bound used by the lookup.
static_assert(std::size(kUsnd) == 31);

// ---- the package list and the lookup ----------------------------------------

const PackageBlock kPackages[] = {
    {512, "IEEE.STD_LOGIC_1164."},        {768, "STD.TEXTIO."},
    {1024, "VITAL.VITAL_TIMING."},        {1280, "VITAL.VITAL_PRIMITIVES."},
    {1536, "IEEE.VITAL_TIMING."},         {1792, "IEEE.VITAL_PRIMITIVES."},
    {2048, "IEEE.STD_LOGIC_ARITH."},      {2304, "IEEE.STD_LOGIC_SIGNED."},
    {2560, "IEEE.STD_LOGIC_UNSIGNED."},   {2816, "IEEE.NUMERIC_BIT."},
    {3072, "IEEE.NUMERIC_STD."},          {3328, "IEEE.STD_LOGIC_TEXTIO."},
    {3584, "IEEE.STD_LOGIC_MISC."},       {3840, "IEEE.MATH_REAL."},
    {4096, "IEEE.MATH_COMPLEX."},         {4352, "IEEE.WAVES_1164_DECLARATIONS."},
    {4608, "IEEE.WAVES_1164_UTILITIES."}, {4864, "IEEE.WAVES_INTERFACE."},
    {5120, "IEEE.WAVES_1164_FRAMES."},    {5376, "SIMPRIM."},
};

// Blocks whose routines belong to other families and are installed by them.
struct FamilySlot {
    // First number of the block; it is the key for finding the slot and the base for the index
    // into its entries.
    int32_t first;
    // Exact number of entries an installation must bring, covering the numbers first to first +
    // size - 1.
    uint32_t size;
    // Empty while the family is not installed. The span does not own the entries, so the installer
    // must keep its array alive for as long as it is registered.
    std::span<const BuiltinEntry> entries;
};
// Shared, changeable state read by the lookups. The sizes match the ranges in FindBuiltin: 768 to
// 793 is 26 numbers, 1536 to 1553 is 18, and 1792 to 1878 is 87.
std::array<FamilySlot, 3> gFamilies = {{{768, 26, {}}, {1536, 18, {}}, {1792, 87, {}}}};

// Matches the first number of a block exactly, so 770 finds nothing although it lies within the
// block at 768. The result points into gFamilies, which lets the install and uninstall functions
// change the slot in place.
FamilySlot* Family(int32_t first) {
    for (FamilySlot& f : gFamilies)
        if (f.first == first) return &f;
    return nullptr;
}

// Procedure forms of the VITAL primitives, which the kernel does not support.
bool VitalUnsupported(int32_t n) {
    // The ranges are inclusive and cover 39 of the 87 numbers in the block at 1792. Numbers
    // between them, such as 1804 or 1840, remain ordinary family entries.
    return (n >= 1798 && n <= 1803) || (n >= 1822 && n <= 1839) || (n >= 1844 && n <= 1847) ||
           (n >= 1851 && n <= 1853) || (n >= 1858 && n <= 1861) || (n >= 1866 && n <= 1869);
}

const char kVitalUnsupported[] = "BUILT-IN VITAL CONSTRUCT NOT SUPPORTED";
// Used as it stands for unknown numbers and as the beginning of the longer message for a family
// that is not installed.
const char kUnknownNumber[] = "UNKNOWN NUMBER OF BUILTIN FUNCTION";

// Looks a number up in an installable block. The answer is NotProvided, not Unknown, when the
// number is valid but nobody supplies its routine, so that the link step can word its message
// differently.
Lookup FromFamily(int32_t first, int32_t n) {
    const FamilySlot* f = Family(first);
    // The conversion to unsigned lets one comparison cover both ends: a number below first would
    // wrap to a huge index and fail the size test.
    const uint32_t i = static_cast<uint32_t>(n - first);
    // The tests must run in this order, since the later ones dereference the slot and then the
    // entry. An entry with a null routine counts as not provided, so a family can leave holes and
    // still meet the required size.
    if (!f || f->entries.empty() || i >= f->entries.size() || !f->entries[i].routine)
        return {LookupStatus::NotProvided, nullptr};
    // The entry lies in the array of the family, so the pointer is valid only as long as that
    // array exists.
    return {LookupStatus::Found, &f->entries[i]};
}

}  // namespace

// The view refers to static data and stays valid for the whole run. A package being listed does
// not mean that its numbers resolve: 2816 starts a listed block, yet FindBuiltin reports it as
// Unknown.
std::span<const PackageBlock> BuiltinPackageList() { return kPackages; }

// Gives the whole table of one of the four blocks implemented here. The argument must be the first
// number exactly, so 513 yields an empty span, and so does an installable block such as 768 even
// while its family is installed.
std::span<const BuiltinEntry> BuiltinBlock(int32_t first) {
    switch (first) {
    case 512: return kIeee;
    case 2048: return kArith;
    case 2304: return kSnd;
    case 2560: return kUsnd;
    default: return {};
    }
}

// Maps a number to its entry and says why when there is none; the entry is null unless the status
// is Found. The ranges do not overlap, so the order of the tests does not change the answer.
Lookup FindBuiltin(int32_t n) {
    // The bounds guard the index: 2099 gives index 51, which is ARITH_UABS_SS, and 2182 falls
    // through to Unknown.
    if (n >= 2048 && n <= 2181) return {LookupStatus::Found, &kArith[n - 2048]};
    if (n >= 2304 && n <= 2336) return {LookupStatus::Found, &kSnd[n - 2304]};
    if (n >= 2560 && n <= 2590) return {LookupStatus::Found, &kUsnd[n - 2560]};
    if (n >= 512 && n <= 564) return {LookupStatus::Found, &kIeee[n - 512]};
    // From here on the answer depends on what has been installed, so the same number can be
    // NotProvided at first and Found after InstallBuiltinFamily.
    if (n >= 768 && n <= 793) return FromFamily(768, n);
    if (n >= 1536 && n <= 1553) return FromFamily(1536, n);
    if (n >= 1792 && n <= 1797) return FromFamily(1792, n);
    if (n >= 1798 && n <= 1878) {
        // Tested before the family is consulted, so these numbers are refused even when an
        // installed family has entries at their positions.
        if (VitalUnsupported(n)) return {LookupStatus::VitalUnsupported, nullptr};
        // Two gaps inside the block. The family array still has positions for them, 84 and 85, but
        // the lookup never reaches those.
        if (n == 1876 || n == 1877) return {LookupStatus::Unknown, nullptr};
        // The base stays 1792 although this branch starts at 1798, because the family has a single
        // array: 1804 is index 12.
        return FromFamily(1792, n);
    }
    // Reached for negative numbers, for the gaps between blocks such as 565 to 767, and for
    // packages that are listed but have no routines here.
    return {LookupStatus::Unknown, nullptr};
}

// Only the text reaches the log, always at error level; the caption and the type are accepted and
// ignored, so the values callers pass for them have no effect.
void KP_LogKernelError(const char* text, const char* /*caption*/, int32_t /*type*/) {
    Q27log_PrintFormattedString(journal::kError, "Kernel:", "", text);
}

// The quiet lookup: it logs only the unsupported VITAL constructs. An unknown number and a missing
// family both come back as a bare null pointer, so the caller must test the result and report
// those cases itself if needed.
const BuiltinEntry* KP_GetBuiltinFunction(int32_t number) {
    Lookup l = FindBuiltin(number);
    if (l.status == LookupStatus::VitalUnsupported) KP_LogKernelError(kVitalUnsupported, "ERROR !", 0);
    return l.entry;
}

// The lookup for the link step. It differs from KP_GetBuiltinFunction in that every refusal leaves
// a message in the log before null is returned.
const BuiltinEntry* ResolveBuiltinForLink(int32_t number) {
    Lookup l = FindBuiltin(number);
    switch (l.status) {
    case LookupStatus::Found: return l.entry;
    case LookupStatus::VitalUnsupported: KP_LogKernelError(kVitalUnsupported, "ERROR !", 0); return nullptr;
    case LookupStatus::Unknown: KP_LogKernelError(kUnknownNumber, "ERROR !", 0); return nullptr;
    // Also reached when the family is installed but has a null routine at this number.
    case LookupStatus::NotProvided: {
        // A valid number whose family is not part of this kernel: the
        // same refusal, with the number for whoever reads the log.
        std::string text = kUnknownNumber;
        // For 770 without its family the text becomes "UNKNOWN NUMBER OF BUILTIN FUNCTION (770:
        // its package is not built into this kernel)".
        text += " (";
        text += std::to_string(number);
        text += ": its package is not built into this kernel)";
        // The pointer belongs to the local string and is valid only until this case returns.
        KP_LogKernelError(text.c_str(), "ERROR !", 0);
        return nullptr;
    }
    }
    // Reached only if the status is none of the four values handled above.
    return nullptr;
}

// Registers the routines of one installable block, replacing whatever was there. The entries must
// be sorted by number without gaps, because lookups go by position and the number column is not
// checked here.
bool InstallBuiltinFamily(int32_t first, std::span<const BuiltinEntry> entries) {
    FamilySlot* f = Family(first);
    // An unknown block or a wrong count is refused and leaves the slot as it was. The block at
    // 768, for example, accepts exactly 26 entries.
    if (!f || entries.size() != f->size) return false;
    // Only the view is stored, not the entries, so a temporary array must not be passed.
    f->entries = entries;
    return true;
}

void UninstallBuiltinFamily(int32_t first) {
    // An unknown block is ignored and a second call has no further effect. Later lookups report
    // NotProvided, but entry pointers handed out earlier are not revoked and still refer to the
    // array of the family.
    if (FamilySlot* f = Family(first)) f->entries = {};
}

// Splits a reference word into a kind and a number: 0x10000200 becomes Builtin with number 512.
// With none of the three flag bits set the number is forced to 0 and the kind keeps its initial
// value, so 0x00000200 does not pass for number 512.
Reference DecodeReferenceWord(uint32_t word) {
    Reference r;
    // The mask clears the flag bits 28 to 30 and keeps bits 0 to 27 as well as bit 31. A word with
    // bit 31 set therefore gives a negative number, which FindBuiltin reports as Unknown.
    r.number = static_cast<int32_t>(word & 0x8FFFFFFFu);
    // Bit 30 wins over bit 29, which wins over bit 28.
    if (word & 0x40000000u)
        r.kind = ReferenceKind::IntegerToReal;
    else if (word & 0x20000000u)
        r.kind = ReferenceKind::RealToInteger;
    else if (word & 0x10000000u)
        r.kind = ReferenceKind::Builtin;
    else
        r.number = 0;
    return r;
}

// Turns raw stack words into arguments in declared order. The stack must hold at least
// e.ArgumentWords() words and out must have room for kMaxBuiltinArgs. On false, out may already be
// partly filled and must not be used.
bool DecodeStackArguments(Context& ctx, const BuiltinEntry& e, const Word* stack, Arg* out) {
    const size_t count = std::strlen(e.shape);
    // Checked before anything is written, since out has no more than kMaxBuiltinArgs slots.
    if (count > static_cast<size_t>(kMaxBuiltinArgs)) return false;
    // The last declared parameter lies lowest: walk the shape backwards.
    const Word* p = stack;
    // The test comes before the decrement, so the body sees count - 1 down to 0 and an empty shape
    // skips the loop even though k is unsigned. For "vs", the word at stack[0] goes to out[1] and
    // the words 1 to 4 describe the vector in out[0].
    for (size_t k = count; k-- > 0;) {
        Arg& a = out[k];
        // Clears the slot first, so fields that the shape letter does not fill hold defaults and
        // not leftovers from an earlier use of the array.
        a = Arg{};
        // For these two letters the last word is kept raw in a.word and is not translated through
        // ctx.memory, so vec.data stays at its default and the routine has to resolve the location
        // itself.
        if (e.shape[k] == 'a' || e.shape[k] == 't') {
            a.vec.length = p[0];
            a.vec.left = static_cast<int32_t>(p[1]);
            a.vec.direction = p[2];
            // The letter t has a second group of length, left and direction for the columns ahead
            // of its last word, hence 7 words in place of 4.
            if (e.shape[k] == 't') {
                a.columns.length = p[3];
                a.columns.left = static_cast<int32_t>(p[4]);
                a.columns.direction = p[5];
                a.word = p[6];
                p += 7;
            } else {
                a.word = p[3];
                p += 4;
            }
        } else if (e.shape[k] == 'v') {
            // At increasing addresses: length, left, direction, address.
            a.vec.length = p[0];
            // Bounds are signed: a stack word with all bits set is a left bound of -1.
            a.vec.left = static_cast<int32_t>(p[1]);
            a.vec.direction = p[2];
            // A null vector needs no storage, so it decodes even without a memory interface, and
            // its data pointer stays at the default. Routines must look at the length before using
            // the data.
            if (a.vec.length > 0) {
                if (!ctx.memory) return false;
                // The length is passed along with the address so that the request covers the whole
                // vector; a null answer makes the entire decode fail.
                a.vec.data = ctx.memory->Words(p[3], a.vec.length);
                if (!a.vec.data) return false;
            }
            p += 4;
        } else {
            // Scalars and signal references take one word. The word is stored without
            // interpretation, and routines such as EdgeR or ConvFromIntR decide how to read it.
            a.word = p[0];
            p += 1;
        }
    }
    return true;
}

// Decodes the arguments and runs the routine in one step. The entry needs a non-null routine,
// which holds for entries that FindBuiltin reports as Found.
Word CallWithStack(Context& ctx, const BuiltinEntry& e, const Word* stack, bool* ok) {
    Arg args[kMaxBuiltinArgs];
    const bool decoded = DecodeStackArguments(ctx, e, stack, args);
    // A returned 0 is ambiguous, being a valid scalar, the fixed return of vector routines and the
    // value on failure. A caller that needs to tell them apart passes ok; others may pass null.
    if (ok) *ok = decoded;
    // The routine must not run on arguments that are only partly decoded.
    if (!decoded) return 0;
    return e.routine(ctx, args);
}

}  // namespace builtins
