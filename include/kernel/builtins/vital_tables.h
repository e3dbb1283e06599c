// VITAL truth and state tables and VitalResolve (IEEE 1076.4
// VITAL_Primitives, built-in numbers 1870-1875 and 1878): the symbol rules,
// the lookups and their messages.  Scheduling the procedures' signal results
// belongs to the engine side (vital_entries.h); the lookups here compute the
// values.
#pragma once

#include <cstdint>
#include <span>

#include "kernel/builtins/vital.h"

namespace builtins::vital {

// Table symbols, codes 0..22 in the order of VitalTableSymbolType:
// "/\PNrfpnRF^vEAD*X01-BZS"; codes 0..15 are the edge symbols.
namespace sym {
enum : Word {
    Rise = 0,   // '/'
    Fall = 1,   // '\'
    P = 2,      // 'P'
    N = 3,      // 'N'
    r = 4,      // 'r'
    f = 5,      // 'f'
    p = 6,      // 'p'
    n = 7,      // 'n'
    R = 8,      // 'R'
    F = 9,      // 'F'
    Up = 10,    // '^'
    Down = 11,  // 'v'
    E = 12,     // 'E'
    A = 13,     // 'A'
    D = 14,     // 'D'
    Star = 15,  // '*'
    X = 16,     // 'X'
    Zero = 17,  // '0'
    One = 18,   // '1'
    Dash = 19,  // '-'
    B = 20,     // 'B'
    Z = 21,     // 'Z'
    S = 22,     // 'S'
    kCount = 23,
    kEdgeCount = 16,
};
}  // namespace sym

// The character of a symbol code ('?' outside the type).
char SymbolChar(Word symbol);
// The code of a symbol character (sym::kCount when it is none).
Word SymbolFromChar(char c);

// Whether edge symbol `symbol` (0..15) matches the change prev -> present of
// two values reduced To_X01.  No change matches none.
bool EdgeMatches(Word symbol, Word prev, Word present);

// The lookup messages (codes 0..8): text and KP_Report severity.  Any other
// code gives "Unknown error message.".
const char* TableMessageText(int32_t code);
int32_t TableMessageSeverity(int32_t code);
namespace tmsg {
enum : int32_t {
    NegativeDelay = 0,
    IllegalInput = 1,
    IllegalOutput = 2,
    IllegalState = 3,
    LengthsNotEqual = 4,
    TooSmall = 5,
    TooLarge = 6,
    TooManyResults = 7,
    TooFewResults = 8,
};
}

// A table as compiled code passes it: rows of `columns` symbol words, row
// after row.
struct Table {
    const Word* entries = nullptr;
    uint32_t rows = 0;
    uint32_t columns = 0;
    Word At(uint32_t row, uint32_t column) const { return entries[size_t(row) * columns + column]; }
};

// The truth-table lookup shared by 1870-1873: writes the w = columns -
// inputs output values into out[0..w) (out must hold `columns` words) and
// returns w, which is below 1 after the width error.  Reports go to r with
// the routine name "VitalTruthTable".
int32_t TruthTableLookup(Reporter* r, const Table& t, std::span<const Word> dataIn, Word* out);

// 1870: the output values in the result area, range (w, w-1, descending);
// an empty vector after the width error.
void TruthTableVector(Context& ctx, const Table& t, std::span<const Word> dataIn);
// 1871: one value ('X' after the width error; the rightmost output column,
// with message 8, when the table has several).
Word TruthTableScalar(Context& ctx, const Table& t, std::span<const Word> dataIn);
// 1872: the Result'length values to assign (element i of Result takes
// output i; elements beyond the outputs, and all of them after the width
// error, take 'X'), after messages 7 or 8.
void TruthTableSignalVector(Context& ctx, const Table& t, std::span<const Word> dataIn, std::span<Word> values);
// 1873: false when nothing is to be assigned (after the width error);
// otherwise the value (the rightmost output column, with message 8, when
// the table has several).
bool TruthTableSignal(Context& ctx, const Table& t, std::span<const Word> dataIn, Word& value);

// 1874: VitalStateTable on variables.  Reads and rewrites Result and
// PreviousDataIn.  NumStates outside 0..Result'length is refused like
// mismatched lengths (message 4 with "Result<NumStates"), since the state
// columns would have no Result element to compare with.
void StateTable(Reporter* r, const Table& t, std::span<const Word> dataIn, std::span<Word> previousDataIn,
                std::span<Word> result, int32_t numStates);
// 1875: the scalar form (NumStates 1, one Result element).
void StateTableScalar(Reporter* r, const Table& t, std::span<const Word> dataIn, std::span<Word> previousDataIn,
                      Word& result);

// The state-table row scan without symbol checks or messages, for tables
// known to be well formed (the built-in cells'): inputs, previous inputs and
// result already reduced To_X01.  Writes w = columns - inputs - numStates
// values to out; no row matching gives all 'X'.
void StateTableLookupUnchecked(const Table& t, const Word* dataIn, const Word* previousDataIn, uint32_t inputs,
                               const Word* result, uint32_t resultLength, uint32_t numStates, Word* out);

// 1878: the value VitalResolve assigns: one element unchanged, otherwise the
// IEEE 1164 resolution folded from 'Z'.
Word ResolveValue(std::span<const Word> data);

}  // namespace builtins::vital
