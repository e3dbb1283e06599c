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

// The model tables as the kernel lays them out (arrays of 32-bit words), for
// resolving and edge-testing scalars straight from their records.  Counts
// bound every index read from a record; an index out of range is skipped
// (a driver) or reads as 'U' (a value).
struct ModelView {
    const Word* scalars = nullptr;  // KP_Info, 9 words each
    uint32_t scalarCount = 0;
    const Word* signals = nullptr;  // KP_Signal, 3 words each: flags, typeIndex, firstScalar
    uint32_t signalCount = 0;
    const Word* drivers = nullptr;  // KP_Driver, 14 words each
    uint32_t driverCount = 0;
    const Word* sigIndexes = nullptr;
    uint32_t sigIndexCount = 0;
    const Word* sigValues = nullptr;
    const Word* sigLastValues = nullptr;
    const Word* sigEventFlags = nullptr;
    uint32_t valueCount = 0;
    // The stimulator element `number` of the stimulator manager: true with
    // its value when it is active (element flag 0x10).
    bool (*activeStimulator)(void* self, Word number, Word& value) = nullptr;
    void* stimulatorSelf = nullptr;
};

// Record words and flags read here.
inline constexpr uint32_t kInfoWords = 9, kDriverWords = 14, kSignalWords = 3;
inline constexpr Word kInfoHasStimulator = 0x04, kInfoHasDriverList = 0x100;
inline constexpr Word kDriverDisconnected = 0x8000, kDriverOfNoProcess = 0xFFFFFFFFu;
inline constexpr Word kSignalKeepsValue = 0x2, kEventFlag = 0x08;

// ResolveStdLogicDrivers for scalar `index` of m.scalars.  With no driver
// taking part the signal of the last listed driver decides (flag 0x2); with
// an empty list, the signal whose scalars include this one.
Word ResolveStdLogicDrivers(const ModelView& m, uint32_t index);
// The state an edge test reads of scalar `index`.
SignalState ReadSignalState(const ModelView& m, uint32_t index);

// A SignalReader over a ModelView: `scalarsAddress` is the 32-bit address of
// m.scalars as compiled code sees it.
class ModelSignalReader : public SignalReader {
public:
    ModelSignalReader(const ModelView& m, uint32_t scalarsAddress) : m_(m), base_(scalarsAddress) {}
    bool Read(uint32_t infoAddress, SignalState& out) override;

private:
    ModelView m_;
    uint32_t base_;
};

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
