// IEEE.STD_LOGIC_1164 inside the kernel: the standard's tables, the
// resolution of std_logic drivers and the built-in subprograms of block 512.
// Vector results go to the context's result area with their range in its
// KP_ResultConstraint; scalar results are returned.
#pragma once

#include <span>

#include "kernel/builtins/builtins.h"

namespace builtins::ieee {

using Table2 = Word[9][9];
using Table1 = Word[9];

// The tables of the IEEE 1164 package body, indexed by positions.
extern const Table2 resolution_table;
extern const Table2 and_table;
extern const Table2 or_table;
extern const Table2 xor_table;
extern const Table1 not_table;
extern const Table1 cvt_to_x01;
extern const Table1 cvt_to_x01z;
extern const Table1 cvt_to_ux01;

// Binary operators of std_ulogic (513-518) and NOT (519).
enum class Op { And, Nand, Or, Nor, Xor, Xnor };
Word Apply(Op op, Word l, Word r);
const char* OpName(Op op);  // "and", "nand", ...
Word Not(Word v);

// One driver of a std_logic scalar as the resolution sees it.
struct DriverView {
    Word value = sl::U;
    bool ofProcess = true;      // false: a driver of no process (process word 0xFFFFFFFF)
    bool disconnected = false;  // flag 0x8000: its current value is the null transaction
};

// What ResolveStdLogicDrivers reads of one scalar.
struct ScalarView {
    std::span<const DriverView> drivers;  // in list order
    bool stimulatorActive = false;        // KP_Info flag 0x04 and stimulator flag 0x10
    Word stimulatorValue = sl::U;
    bool keepsValue = false;  // flag 0x2 of the scalar's KP_Signal
    Word current = sl::U;     // the scalar's present value
};

// The resolved value: every active driver, then an active stimulator, folded
// through resolution_table from 'Z'; with none of them the scalar keeps its
// value (keepsValue) or becomes 'Z'.
Word ResolveStdLogicDrivers(const ScalarView& s);

// 512: the resolution function over a vector.
Word Resolved(Vec s);

// 520-531: element-wise operators, result range 1 to l'length.  Vectors of
// different lengths give a FAILURE report and l'length elements 'U'.
void VectorOp(Context& ctx, Op op, Vec l, Vec r);
// 532, 533: NOT per element, range 1 to length.
void VectorNot(Context& ctx, Vec v);
// 534: '0','L' -> 0; '1','H' -> 1; else xmap.
Word ToBit(Word s, Word xmap);
// 535, 536: range length-1 downto 0.
void ToBitVector(Context& ctx, Vec s, Word xmap);
// 537, 547, 553, 559: bit -> std_ulogic.
Word FromBit(Word b);
// 538, 540: bit vector -> std_logic vector, range length-1 downto 0.
void FromBitVector(Context& ctx, Vec b);
// 545, 546, 551, 552, 557, 558: the same with range 1 to length.
void FromBitVectorOneTo(Context& ctx, Vec b);
// 539, 541: copy, range length-1 downto 0.
void CopyDownto(Context& ctx, Vec v);
// 542-544, 548-550, 554-556: a table per element, range 1 to length.
void MapOneTo(Context& ctx, const Table1& table, Vec v);
// 560, 561.
bool RisingEdge(const Context& ctx, const SignalState& s);
bool FallingEdge(const Context& ctx, const SignalState& s);
// 562-564.
bool IsX(Word s);
bool IsX(Vec v);

}  // namespace builtins::ieee
